#!/usr/bin/env python3
"""Measures what dictionaries gain: archive sizes of a folder of texts with each set of dictionaries.

For every text file in the folder (one archive per file), the program compresses it once with no
dictionary at all and once with each candidate set. A candidate is NAME=FOLDER: the vok-*.dic files
of FOLDER become the Lexomat/ of a private copy of the program (the program looks for its
dictionaries beside its own file). Example, the shipped dictionaries against those of 0.1.0 (the
files whose name part has two letters):

    mkdir -p /tmp/old && cp Lexomat/vok-??.dic Lexomat/vok-short-en.dic /tmp/old
    python3 tools/dictionary_gain.py --kelmo build/kelmo --texts /path/to/german \\
        new=Lexomat old=/tmp/old

For each file and set the table shows the archive size, its ratio to the archive without
dictionaries (below 1 is a gain), the transformed size with the kind the analysis chose, and the
whole run's time. The last lines sum each set over all files. The sizes do not depend on the
machine; the times do (run with --jobs 1 and pin with taskset for figures worth comparing).
"""

import argparse
import concurrent.futures
import os
import re
import shutil
import subprocess
import sys
import tempfile

KIND_LINE = re.compile(r"-> (\d+) \(([a-z+]+)\)")
TIME_LINE = re.compile(r"in (\d+\.\d+) sec")


def install(scratch, name, folder, kelmo):
    """A copy of the program whose Lexomat/ holds the dictionaries of folder (none when None)."""
    home = os.path.join(scratch, name)
    os.makedirs(os.path.join(home, "Lexomat"))
    shutil.copy2(kelmo, os.path.join(home, "kelmo"))
    if folder is not None:
        for entry in sorted(os.listdir(folder)):
            if entry.startswith("vok-") and entry.endswith(".dic"):
                shutil.copy2(os.path.join(folder, entry), os.path.join(home, "Lexomat", entry))
    return os.path.join(home, "kelmo")


def compress(program, text, level):
    """(archive size, transformed size, kind, seconds) of one file in an archive of its own."""
    with tempfile.TemporaryDirectory() as work:
        name = os.path.basename(text)
        shutil.copy2(text, os.path.join(work, name))
        run = subprocess.run(
            [program, f"-{level}", "archive", name],
            cwd=work,
            capture_output=True,
            text=True,
            errors="replace",
            check=False,
        )
        if run.returncode != 0:
            raise RuntimeError(f"{program} failed on {text}: {run.stderr.strip()}")
        kind = KIND_LINE.search(run.stdout)
        seconds = TIME_LINE.search(run.stdout)
        size = os.path.getsize(os.path.join(work, "archive"))
        return (
            size,
            int(kind.group(1)) if kind else os.path.getsize(text),
            kind.group(2) if kind else "none",
            float(seconds.group(1)) if seconds else 0.0,
        )


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--kelmo", required=True, help="the built program")
    parser.add_argument("--texts", required=True, help="folder of text files")
    parser.add_argument("--level", type=int, default=4)
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    parser.add_argument("candidates", nargs="+", metavar="NAME=FOLDER")
    args = parser.parse_args()

    if not os.path.isfile(args.kelmo) or not os.access(args.kelmo, os.X_OK):
        parser.error(f"no program at {args.kelmo}")
    if not os.path.isdir(args.texts):
        parser.error(f"no folder {args.texts}")
    candidates = [("none", None)]
    for candidate in args.candidates:
        name, sep, folder = candidate.partition("=")
        if not sep or not name or name == "none" or not os.path.isdir(folder):
            parser.error(f"not NAME=FOLDER with an existing folder: {candidate}")
        candidates.append((name, folder))
    texts = sorted(
        os.path.join(args.texts, f)
        for f in os.listdir(args.texts)
        if os.path.isfile(os.path.join(args.texts, f))
    )
    if not texts:
        parser.error(f"no files in {args.texts}")

    with tempfile.TemporaryDirectory() as scratch:
        programs = {name: install(scratch, name, folder, args.kelmo) for name, folder in candidates}
        with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
            runs = {
                (text, name): pool.submit(compress, programs[name], text, args.level)
                for text in texts
                for name, _ in candidates
            }
            results = {key: run.result() for key, run in runs.items()}

    names = [name for name, _ in candidates]
    print(f"Level {args.level}; per set: archive bytes (ratio to none), transformed bytes kind, seconds")
    print()
    print("| file | bytes | " + " | ".join(names) + " |")
    print("|---|---:|" + "---:|" * len(names))
    totals = {name: 0 for name in names}
    for text in texts:
        base = results[(text, "none")][0]
        cells = []
        for name in names:
            size, transformed, kind, seconds = results[(text, name)]
            totals[name] += size
            cells.append(f"{size} ({size / base:.3f}), {transformed} {kind}, {seconds:.2f} s")
        print(f"| {os.path.basename(text)} | {os.path.getsize(text)} | " + " | ".join(cells) + " |")
    line = " | ".join(f"{totals[name]} ({totals[name] / totals['none']:.3f})" for name in names)
    print(f"| all | {sum(os.path.getsize(t) for t in texts)} | {line} |")
    return 0


if __name__ == "__main__":
    sys.exit(main())
