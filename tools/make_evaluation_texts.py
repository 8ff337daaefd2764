#!/usr/bin/env python3
"""Makes the evaluation texts of doc/dictionaries.md: real UTF-8 running text in each language.

The texts come from openly licensed Debian packages (fetched with apt-get download, unpacked into
a scratch folder, never installed) and are written as OUT/<language>/<source>.txt, at most
350 000 bytes each, cut at a line end. They are not part of the project: dictionary_gain.py
takes such a folder.

    python3 tools/make_evaluation_texts.py --out /work/evaltexts

Sources per language: the Dasher training text (dasher-data), the fortunes (fortunes-de, -es,
-it, -pl, -ru), the GNOME help (gnome-user-docs, text of its Mallard pages, pages left in
English dropped), for French the Developer's Reference and for Italian the New Maintainers'
Guide and the Developer's Reference (developers-reference-fr, -it, maint-guide-it; paragraphs
left in English dropped). English takes the Dasher text and the GNOME help.
"""

import argparse
import glob
import html
import os
import re
import subprocess
import sys
import tempfile

LIMIT = 350000
PACKAGES = [
    "dasher-data",
    "gnome-user-docs",
    "fortunes-de",
    "fortunes-es",
    "fortunes-it",
    "fortunes-pl",
    "fortunes-ru",
    "developers-reference-fr",
    "developers-reference-it",
    "maint-guide-it",
]
# language: (Dasher text, fortunes package part or None, GNOME help folder or None)
LANGUAGES = {
    "de": ("german_DE", "de", "de"),
    "fr": ("french_FR", None, "fr"),
    "es": ("spanish_ES", "es", "es"),
    "it": ("italian_IT", "it", None),  # the Italian GNOME help is mostly untranslated
    "pl": ("polish_PL", "pl", "pl"),
    "ru": ("russian_RU", "ru", "ru"),
    "en": ("english_GB", None, "C"),
}
ENGLISH_WORDS = re.compile(r"\b(the|you|and)\b", re.I)
ENGLISH_PARAGRAPH = re.compile(r"\b(the|and|you|of|to)\b", re.I)


def cut(text):
    data = text.encode("utf-8")
    if len(data) <= LIMIT:
        return data
    data = data[:LIMIT]
    return data[: data.rfind(b"\n") + 1]


def fortunes(root, lang):
    files = sorted(
        f
        for f in glob.glob(f"{root}/fortunes-{lang}/usr/share/games/fortunes/**/*", recursive=True)
        if os.path.isfile(f) and not os.path.islink(f) and not f.endswith((".dat", ".u8"))
    )
    legacy = {"ru": "koi8-r", "pl": "iso8859-2"}.get(lang, "latin-1")
    parts = []
    for f in files:
        raw = open(f, "rb").read()
        try:
            text = raw.decode("utf-8")
        except UnicodeDecodeError:
            text = raw.decode(legacy)
        parts.append(text.replace("\n%\n", "\n\n"))
    return "".join(parts)


def plain(markup):
    """The text of an XML or HTML page: tags, scripts and preformatted blocks removed."""
    text = re.sub(r"<(script|style)[^>]*>.*?</\1>", "", markup, flags=re.S)
    text = re.sub(r"<pre.*?</pre>", "", text, flags=re.S)
    text = re.sub(r"<[^>]+>", "", text)
    text = html.unescape(text)
    text = "\n".join(line.strip() for line in text.split("\n"))
    return re.sub(r"\n{3,}", "\n\n", text)


def gnome_help(root, folder):
    parts = []
    for f in sorted(glob.glob(f"{root}/gnome-user-docs/usr/share/help/{folder}/gnome-help/*.page")):
        page = re.sub(r"<info>.*?</info>", "", open(f, encoding="utf-8").read(), flags=re.S)
        text = plain(page)
        if folder != "C" and len(ENGLISH_WORDS.findall(text)) > 5:
            continue  # a page left in English
        parts.append(text.strip() + "\n\n")
    return "".join(parts)


def debian_guides(root, lang):
    files = []
    if lang == "it":
        files += sorted(glob.glob(f"{root}/maint-guide-it/usr/share/doc/maint-guide-it/html/*.html"))
    files += [
        f
        for f in sorted(glob.glob(f"{root}/developers-reference-{lang}/usr/share/developers-reference/{lang}/*.html"))
        if not any(k in f for k in ("search", "index", "developers-reference.html"))
    ]
    parts = []
    for f in files:
        text = plain(open(f, encoding="utf-8").read())
        if lang == "it":
            text = "\n\n".join(
                p for p in text.split("\n\n") if len(ENGLISH_PARAGRAPH.findall(p)) <= 1
            )
        parts.append(text)
    return "".join(parts)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", required=True, help="folder for the texts")
    parser.add_argument("--packages", help="folder with the .deb files (else apt-get download)")
    args = parser.parse_args()

    with tempfile.TemporaryDirectory() as scratch:
        debs = args.packages
        if debs is None:
            debs = os.path.join(scratch, "debs")
            os.makedirs(debs)
            subprocess.run(["apt-get", "download", *PACKAGES], cwd=debs, check=True)
        root = os.path.join(scratch, "x")
        for package in PACKAGES:
            found = sorted(glob.glob(os.path.join(debs, package + "_*.deb")))
            if not found:
                sys.exit(f"no {package}_*.deb in {debs}")
            target = os.path.join(root, package)
            os.makedirs(target)
            subprocess.run(["dpkg-deb", "-x", found[-1], target], check=True)

        for lang, (dasher, fortune, help_folder) in LANGUAGES.items():
            texts = {}
            path = f"{root}/dasher-data/usr/share/dasher/training_{dasher}.txt"
            texts["dasher"] = open(path, encoding="utf-8").read()
            if fortune:
                texts["fortunes"] = fortunes(root, fortune)
            if help_folder:
                texts["gnomehelp"] = gnome_help(root, help_folder)
            if lang == "fr":
                texts["devref"] = debian_guides(root, "fr")
            if lang == "it":
                texts["debiandocs"] = debian_guides(root, "it")
            os.makedirs(os.path.join(args.out, lang), exist_ok=True)
            for name, text in texts.items():
                data = cut(text)
                with open(os.path.join(args.out, lang, name + ".txt"), "wb") as out:
                    out.write(data)
                print(f"{lang}/{name}.txt: {len(data)} bytes")
    return 0


if __name__ == "__main__":
    sys.exit(main())
