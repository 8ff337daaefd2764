#!/usr/bin/env python3
"""Attacks kelmo with damaged archives and counts how each damage ends.

Makes a few archives from the inputs (a text, a binary, an x86 executable, a JPEG, several files in
one archive), damages copies of each by class (header byte changed, table size changed, truncation,
body byte flipped, padding, trailer and footer bytes flipped, bytes appended), then extracts every
copy into an empty folder and verifies it with --test. Each extraction is one of:

  caught       status 1, every file reported "extracted" is the original, nothing else left behind
  intact       status 0 and every file extracted right (the damage touched nothing that matters,
               for example a trailer cut off whole: such an archive reads as one made without it)
  missed       status 0 with a file wrong or missing
  wrong-ok     status 1 but a file reported "extracted" is wrong
  left-behind  status 1 and every reported file right, but some other file was left behind
  hang/crash   no end within the timeout, a signal, another status, or a sanitizer report

and each --test run is caught (status 1), verified (status 0), or hang/crash; --test must write
nothing. The damages come from --seed alone, so a run is repeatable. Every archive whose outcome is
missed, wrong-ok, left-behind or hang/crash, and every --test that verified an archive whose
extraction was not intact, is kept in the findings folder with what the program printed.

  tools/damage-campaign.py --kelmo build/kelmo --inputs tests/files/golden [--seed 1] [--jobs 8]
"""
import argparse
import concurrent.futures
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile

# label, level, inputs: one archive each.
ARCHIVES = [
    ("text", 2, ["harbour.txt"]),
    ("binary", 2, ["fields.bin"]),
    ("x86", 2, ["program.exe"]),
    ("jpeg", 2, ["photo.jpg"]),
    ("several", 0, ["harbour.txt", "fields.bin", "program.exe", "photo.jpg", "records.dat"]),
    ("several", 4, ["harbour.txt", "program.exe", "photo.jpg"]),
]
CLASSES = [
    "header byte",
    "table size",
    "truncation",
    "body flip",
    "padding flip",
    "trailer flip",
    "footer flip",
    "appended",
]
OUTCOMES = ["caught", "intact", "missed", "wrong-ok", "left-behind", "hang/crash"]
TEST_OUTCOMES = ["caught", "verified", "hang/crash", "wrote"]
FOOTER_SIZE = 24
PADDING_SIZE = 4
# A file time that makes the archives the same on every run.
FIXED_TIME = 1_600_000_000


class Layout:
    """Where the parts of an archive with a trailer lie."""

    def __init__(self, data):
        self.level_end = data.index(b"\r\n") + 2
        self.header_end = data.index(b"\x1a")
        self.body_start = self.header_end + 1
        if data[-8:] != b"KELMOTRL":
            raise ValueError("archive without trailer")
        length = struct.unpack("<I", data[-FOOTER_SIZE : -FOOTER_SIZE + 4])[0]
        self.footer_start = len(data) - FOOTER_SIZE
        self.trailer_start = self.footer_start - length
        self.body_end = self.trailer_start - PADDING_SIZE
        self.size = len(data)
        # Each table line: offset of its first byte, of its TAB, and of its CR.
        self.lines = []
        at = self.level_end
        while at < self.header_end:
            end = data.index(b"\r\n", at)
            self.lines.append((at, data.index(b"\t", at), end))
            at = end + 2


def replaced(data, start, end, new):
    return data[:start] + new + data[end:]


def flipped(data, position, bit):
    return data[:position] + bytes([data[position] ^ (1 << bit)]) + data[position + 1 :]


def damages(data, rng, body_flips):
    """Yields (class, description, damaged bytes) for one archive."""
    layout = Layout(data)
    level = layout.level_end - 3  # the digit of "kelmo -N\r\n"
    for digit in b"0123456789x":
        if digit != data[level]:
            yield "header byte", f"level digit -> {chr(digit)}", replaced(
                data, level, level + 1, bytes([digit])
            )
    yield "header byte", "magic k -> K", replaced(data, 0, 1, b"K")
    yield "header byte", "level line CR -> space", replaced(
        data, layout.level_end - 2, layout.level_end - 1, b" "
    )
    for number, (start, tab, end) in enumerate(layout.lines, 1):
        for at in range(start, tab):
            digit = data[at] - ord("0")
            yield "header byte", f"line {number} size digit {at - start} +1", replaced(
                data, at, at + 1, bytes([ord("0") + (digit + 1) % 10])
            )
        yield "header byte", f"line {number} TAB -> space", replaced(data, tab, tab + 1, b" ")
        for _ in range(3):
            at = rng.randrange(tab + 1, end)
            bit = rng.randrange(8)
            yield "header byte", f"line {number} name byte {at - tab - 1} bit {bit}", flipped(
                data, at, bit
            )
        yield "header byte", f"line {number} name -> ../name", replaced(
            data, tab + 1, tab + 1, b"../"
        )
        yield "header byte", f"line {number} CR LF removed", replaced(data, end, end + 2, b"")
    for new, what in ((b"x", "x"), (b"\n", "LF"), (b"", "removed"), (b"\x1a\x1a", "doubled")):
        yield "header byte", f"0x1A -> {what}", replaced(
            data, layout.header_end, layout.header_end + 1, new
        )

    for number, (start, tab, _) in enumerate(layout.lines, 1):
        size = int(data[start:tab])
        for new, what in (
            (size + 1, "+1"),
            (size - 1, "-1"),
            (size * 10, "x10"),
            (size // 2, "/2"),
            (0, "0"),
            (2**31 - 1, "2^31-1"),
            (2**31, "2^31"),
            (-1, "-1 text"),
            (None, "no number"),
        ):
            if new == size:
                continue
            text = b"" if new is None else str(new).encode()
            yield "table size", f"line {number} size {what}", replaced(data, start, tab, text)

    cuts = {
        "empty": 0,
        "in level line": layout.level_end // 2,
        "after level line": layout.level_end,
        "before 0x1A": layout.header_end,
        "after 0x1A": layout.body_start,
    }
    for start, tab, end in layout.lines:
        cuts[f"in table line at {tab}"] = tab
    body_length = layout.body_end - layout.body_start
    for step in range(1, 25):
        cut = layout.body_start + body_length * step // 25
        cuts[f"body {step}/25"] = cut
    for back in (1, 2, 3):
        cuts[f"body end -{back}"] = layout.body_end - back
    for into in range(PADDING_SIZE + 1):
        cuts[f"padding +{into}"] = layout.body_end + into
    for into in (1, 4, 12, 28):
        if layout.trailer_start + into < layout.footer_start:
            cuts[f"trailer +{into}"] = layout.trailer_start + into
    for into in (0, 4, 8, 16, 23):
        cuts[f"footer +{into}"] = layout.footer_start + into
    for what, cut in sorted(cuts.items(), key=lambda item: item[1]):
        yield "truncation", f"cut at {cut} ({what})", data[:cut]

    for _ in range(body_flips):
        at = rng.randrange(layout.body_start, layout.body_end)
        bit = rng.randrange(8)
        yield "body flip", f"body byte {at} bit {bit}", flipped(data, at, bit)
    for at in range(layout.body_end, layout.trailer_start):
        yield "padding flip", f"padding byte {at} bit 0", flipped(data, at, 0)
    trailer_length = layout.footer_start - layout.trailer_start
    for _ in range(min(16, trailer_length * 2)):
        at = rng.randrange(layout.trailer_start, layout.footer_start)
        bit = rng.randrange(8)
        yield "trailer flip", f"trailer byte {at} bit {bit}", flipped(data, at, bit)
    for at in range(layout.footer_start, layout.size):
        bit = rng.randrange(8)
        yield "footer flip", f"footer byte {at - layout.footer_start} bit {bit}", flipped(
            data, at, bit
        )
    for count in (1, 4, 100):
        yield "appended", f"{count} bytes 0x00 appended", data + b"\x00" * count
    yield "appended", "footer doubled", data + data[layout.footer_start :]


def run(command, cwd, timeout, env):
    try:
        done = subprocess.run(
            command,
            cwd=cwd,
            capture_output=True,
            timeout=timeout,
            env=env,
            stdin=subprocess.DEVNULL,
        )
    except subprocess.TimeoutExpired as expired:
        return None, expired.stdout or b"", expired.stderr or b""
    return done.returncode, done.stdout, done.stderr


def reported_extracted(out):
    """Names whose line says "extracted"."""
    names = []
    for line in out.decode("latin-1").split("\n"):
        line = line.split("\b")[-1] if "\b" in line else line
        tab = line.find("\t")
        colon = line.find(": ", tab + 1)
        if tab < 0 or colon < 0:
            continue
        if "extracted" in line[colon:]:
            names.append(line[tab + 1 : colon])
    return names


def files_below(folder):
    found = []
    for root, folders, files in os.walk(folder):
        for name in files + [f for f in folders if os.path.islink(os.path.join(root, f))]:
            found.append(os.path.relpath(os.path.join(root, name), folder))
    return sorted(found)


def abnormal(status, err):
    text = err.decode("latin-1")
    return (
        status is None
        or status not in (0, 1)
        or "Sanitizer" in text
        or "runtime error" in text
    )


def attack(case, kelmo, originals, timeout, env):
    """Extracts and tests one damaged archive; returns the outcomes and what was printed."""
    index, label, klass, description, data = case
    work = tempfile.mkdtemp(prefix="kelmo-damage-")
    try:
        archive = os.path.join(work, "a.kelmo")
        with open(archive, "wb") as f:
            f.write(data)
        target = os.path.join(work, "x")
        os.mkdir(target)
        status, out, err = run([kelmo, "../a.kelmo"], target, timeout, env)
        reported = reported_extracted(out)
        wrong = [
            name
            for name in reported
            if name not in originals
            or not os.path.isfile(os.path.join(target, name))
            or open(os.path.join(target, name), "rb").read() != originals[name]
        ]
        left = [name for name in files_below(target) if name not in reported]
        left += [name for name in os.listdir(work) if name not in ("a.kelmo", "x")]
        complete = sorted(set(reported) - set(wrong)) == sorted(originals)
        if abnormal(status, err):
            outcome = "hang/crash"
        elif status == 0:
            outcome = "intact" if complete and not wrong and not left else "missed"
        elif wrong:
            outcome = "wrong-ok"
        elif left:
            outcome = "left-behind"
        else:
            outcome = "caught"

        shutil.rmtree(target)
        os.mkdir(target)
        test_status, test_out, test_err = run([kelmo, "--test", "../a.kelmo"], target, timeout, env)
        if abnormal(test_status, test_err):
            test_outcome = "hang/crash"
        elif files_below(target) or sorted(os.listdir(work)) != ["a.kelmo", "x"]:
            test_outcome = "wrote"
        else:
            test_outcome = "verified" if test_status == 0 else "caught"
        details = {
            "extract": (status, out, err, wrong, left),
            "test": (test_status, test_out, test_err),
        }
        return index, label, klass, description, outcome, test_outcome, details
    finally:
        shutil.rmtree(work, ignore_errors=True)


def first_line(err):
    text = err.decode("latin-1").strip().split("\n")
    return text[0] if text and text[0] else "(nothing on stderr)"


def keep_finding(findings, case, result):
    index, label, klass, description, data = case
    _, _, _, _, outcome, test_outcome, details = result
    stem = os.path.join(findings, f"{index:05d}-{label}-{klass.replace(' ', '-')}")
    with open(stem + ".kelmo", "wb") as f:
        f.write(data)
    status, out, err, wrong, left = details["extract"]
    test_status, test_out, test_err = details["test"]
    with open(stem + ".txt", "w", encoding="utf-8", errors="replace") as f:
        f.write(f"archive {label}, class {klass}: {description}\n")
        f.write(f"extraction: {outcome}, status {status}\n")
        f.write(f"  wrong files reported extracted: {wrong}\n  other files left: {left}\n")
        f.write("  stdout:\n" + out.decode("latin-1") + "\n  stderr:\n" + err.decode("latin-1"))
        f.write(f"\n--test: {test_outcome}, status {test_status}\n")
        f.write("  stdout:\n" + test_out.decode("latin-1") + "\n  stderr:\n")
        f.write(test_err.decode("latin-1") + "\n")


def make_archive(kelmo, inputs, level, names, work):
    for name in names:
        shutil.copyfile(os.path.join(inputs, name), os.path.join(work, name))
        os.chmod(os.path.join(work, name), 0o644)
        os.utime(os.path.join(work, name), (FIXED_TIME, FIXED_TIME))
    archive = os.path.join(work, "a.kelmo")
    done = subprocess.run(
        [kelmo, f"-{level}", "a.kelmo"] + names, cwd=work, capture_output=True, check=False
    )
    if done.returncode != 0:
        sys.exit(f"kelmo could not make the archive of {names}: {done.stderr.decode()}")
    with open(archive, "rb") as f:
        data = f.read()
    os.remove(archive)
    return data


def table(title, counts, columns):
    lines = [f"{title:<14}" + "".join(f"{c:>12}" for c in ["tried"] + columns)]
    totals = {c: 0 for c in columns}
    for klass in CLASSES:
        row = counts.get(klass)
        if not row:
            continue
        tried = sum(row.values())
        lines.append(f"{klass:<14}{tried:>12}" + "".join(f"{row.get(c, 0):>12}" for c in columns))
        for c in columns:
            totals[c] += row.get(c, 0)
    all_tried = sum(totals.values())
    lines.append(f"{'all':<14}{all_tried:>12}" + "".join(f"{totals[c]:>12}" for c in columns))
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--kelmo", required=True, help="the built program")
    parser.add_argument("--inputs", required=True, help="folder of the input files")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--body-flips", type=int, default=100, help="body flips per archive")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    parser.add_argument("--timeout", type=float, default=60)
    parser.add_argument("--findings", default="damage-findings", help="folder for the findings")
    parser.add_argument("--messages", action="store_true", help="count stderr first lines")
    args = parser.parse_args()
    kelmo = os.path.abspath(args.kelmo)
    # A sanitizer build reports with statuses that tell its report from a plain failure.
    env = dict(os.environ, ASAN_OPTIONS="exitcode=86", UBSAN_OPTIONS="exitcode=87")

    rng = random.Random(args.seed)
    cases = []
    originals_of = {}
    with tempfile.TemporaryDirectory(prefix="kelmo-damage-") as work:
        for label, level, names in ARCHIVES:
            name = f"{label}.{level}"
            folder = os.path.join(work, name)
            os.mkdir(folder)
            data = make_archive(kelmo, args.inputs, level, names, folder)
            originals_of[name] = {
                n: open(os.path.join(args.inputs, n), "rb").read() for n in names
            }
            for klass, description, damaged in damages(data, rng, args.body_flips):
                if damaged != data:
                    cases.append((len(cases), name, klass, description, damaged))

    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        results = list(
            pool.map(
                lambda case: attack(case, kelmo, originals_of[case[1]], args.timeout, env), cases
            )
        )

    counts, test_counts, messages = {}, {}, {}
    kept = 0
    os.makedirs(args.findings, exist_ok=True)
    for case, result in zip(cases, results):
        _, label, klass, description, outcome, test_outcome, details = result
        counts.setdefault(klass, {}).setdefault(outcome, 0)
        counts[klass][outcome] += 1
        test_counts.setdefault(klass, {}).setdefault(test_outcome, 0)
        test_counts[klass][test_outcome] += 1
        message = f"{klass}: {outcome}: {first_line(details['extract'][2])}"
        messages[message] = messages.get(message, 0) + 1
        suspicious = outcome in ("missed", "wrong-ok", "left-behind", "hang/crash")
        suspicious |= test_outcome in ("hang/crash", "wrote")
        suspicious |= test_outcome == "verified" and outcome != "intact"
        if suspicious:
            keep_finding(args.findings, case, result)
            kept += 1
            print(f"finding {case[0]}: {label} {klass}: {description}: extraction {outcome}, "
                  f"--test {test_outcome}")

    print(f"kelmo {kelmo}, seed {args.seed}, {len(cases)} damaged archives from "
          f"{len(ARCHIVES)} archives")
    print()
    print(table("extraction", counts, OUTCOMES))
    print()
    print(table("--test", test_counts, TEST_OUTCOMES))
    if args.messages:
        print()
        for message, count in sorted(messages.items()):
            print(f"{count:6} {message}")
    print()
    print(f"{kept} findings kept in {args.findings}")
    return 1 if kept else 0


if __name__ == "__main__":
    sys.exit(main())
