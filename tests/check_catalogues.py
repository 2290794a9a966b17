#!/usr/bin/python3
"""Runs lupdate over the client's sources on copies of the translation catalogues and fails when
they and the code disagree: a text that the code translates and a catalogue lacks (new), or a
catalogue message that the code no longer translates (obsolete). Each is named with its catalogue
and context. The catalogues themselves are left as they are.

usage: check_catalogues.py LUPDATE SOURCE_DIR CATALOGUE...
"""

import os
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

# The folders whose sources translate texts, relative to SOURCE_DIR. Whole folders, so that
# files may move or be renamed within them.
SOURCE_FOLDERS = ["app", "meter"]


def messages(path):
    """Every message of a catalogue as (context, source), with its translation's type."""
    found = {}
    for context in ElementTree.parse(path).getroot().iter("context"):
        name = context.findtext("name")
        for message in context.iter("message"):
            translation = message.find("translation")
            kind = translation.get("type", "") if translation is not None else ""
            found[(name, message.findtext("source"))] = kind
    return found


def disagreements(catalogue, updated):
    name = os.path.basename(catalogue)
    before = messages(catalogue)
    after = messages(updated)
    found = []
    for (context, source), kind in after.items():
        if (context, source) not in before:
            found.append(f'{name}: new, the code translates it but the catalogue lacks it: {context} "{source}"')
        elif kind in ("vanished", "obsolete"):
            found.append(f'{name}: obsolete, the code no longer translates it: {context} "{source}"')
    for context, source in before.keys() - after.keys():
        found.append(f'{name}: obsolete, lupdate dropped it: {context} "{source}"')
    return found


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__.strip().splitlines()[-1])
    lupdate, source_dir, catalogues = sys.argv[1], sys.argv[2], sys.argv[3:]
    with tempfile.TemporaryDirectory() as scratch:
        copies = []
        for catalogue in catalogues:
            copy = os.path.join(scratch, os.path.basename(catalogue))
            shutil.copyfile(catalogue, copy)
            copies.append(copy)
        run = subprocess.run([lupdate, "-locations", "none", *SOURCE_FOLDERS, "-ts", *copies],
                             cwd=source_dir, capture_output=True, text=True)
        print(run.stdout + run.stderr, end="")
        if run.returncode != 0:
            sys.exit(f"lupdate failed with exit code {run.returncode}")
        found = [line for catalogue, copy in zip(catalogues, copies) for line in disagreements(catalogue, copy)]
    for line in found:
        print(line)
    if found:
        sys.exit(f"{len(found)} message(s) differ between the code and the catalogues")
    print("every message of the catalogues is in the code, and every text of the code in the catalogues")


if __name__ == "__main__":
    main()
