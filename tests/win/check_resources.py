#!/usr/bin/python3
"""Checks the Windows resources of the built client, as the resource compiler reads them back
out of the executable:

  check_resources.py x86_64-w64-mingw32-windres meterclient.exe

- every resource in US English (language 9, sublanguage 1);
- the group icon "IDI_ICON1", one 128 x 128 image of 32 bits;
- the version record: file and product versions 0.0.0.0 as numbers and as texts, the product
  and file names, every other text empty, in US English with the Unicode code page;
- the manifest, which puts the process in the UTF-8 code page.
"""

import re
import subprocess
import sys
import xml.etree.ElementTree as ElementTree

VERSION_TEXTS = {
    "Comments": "",
    "CompanyName": "",
    "FileDescription": "",
    "FileVersion": "0.0.0.0",
    "InternalName": "",
    "LegalCopyright": "",
    "LegalTrademarks": "",
    "OriginalFilename": "meterclient.exe",
    "ProductName": "Resistance Meter Client",
    "ProductVersion": "0.0.0.0",
}
WINDOWS_SETTINGS = "{http://schemas.microsoft.com/SMI/2019/WindowsSettings}"


def resources(script):
    """The resources of a script that windres wrote, by the type its comment names, each with
    its text."""
    by_type = {}
    for kind, text in re.findall(r"/\* Type: ([^\n]*)\n\s*Name: [^\n]*\*/\n(.*?)(?=\n/\* Type: |\Z)",
                                 script, re.DOTALL):
        by_type.setdefault(kind.strip(), []).append(text.strip())
    return by_type


def rc_string(text):
    """The bytes of the rc string literals in text, joined, as one UTF-8 text."""
    literals = re.findall(r'"((?:[^"]|"")*)"', text)
    joined = "".join(literal.replace('""', '"') for literal in literals)
    return joined.encode("latin-1", "backslashreplace").decode("unicode_escape").encode("latin-1").decode("utf-8")


def problems(windres, executable):
    found = []
    script = subprocess.run([windres, "-i", executable, "-O", "rc"], capture_output=True, text=True,
                            check=True).stdout
    languages = set(re.findall(r"^LANGUAGE (\d+), (\d+)$", script, re.MULTILINE))
    if languages != {("9", "1")}:
        found.append(f"resource languages {sorted(languages)}, not US English (9, 1) only")
    by_type = resources(script)

    icons = by_type.get("group icon", [])
    if len(icons) != 1 or '"IDI_ICON1" 14' not in icons[0]:
        found.append(f"{len(icons)} group icons, not the one \"IDI_ICON1\"")
    elif not re.search(r'Has 1 elements.*"\\200\\200\\000\\000", 1, 32,', icons[0], re.DOTALL):
        found.append("the icon is not one 128 x 128 image of 32 bits")

    versions = by_type.get("version", [])
    if len(versions) != 1:
        found.append(f"{len(versions)} version records, not one")
    else:
        version = versions[0]
        for field in ("FILEVERSION", "PRODUCTVERSION"):
            # windres leaves out a version of all zeros.
            numbers = re.search(rf"^\s*{field}\s+(.*)$", version, re.MULTILINE)
            if numbers and re.sub(r"\s", "", numbers.group(1)) != "0,0,0,0":
                found.append(f"{field} {numbers.group(1)}, not 0,0,0,0")
        blocks = re.findall(r'BLOCK "([0-9A-Fa-f]{8})"', version)
        if blocks != ["040904B0"]:
            found.append(f"string blocks {blocks}, not 040904B0 (US English, Unicode)")
        texts = dict(re.findall(r'VALUE "(\w+)", "((?:[^"]|"")*)"', version))
        for name in sorted(set(texts) | set(VERSION_TEXTS)):
            if texts.get(name) != VERSION_TEXTS.get(name):
                found.append(f"version text {name} is {texts.get(name)!r}, not {VERSION_TEXTS.get(name)!r}")
        if not re.search(r'VALUE "Translation", 0x409, 1200', version):
            found.append("no translation entry 0x409, 1200")

    manifests = by_type.get("24", [])
    if len(manifests) != 1 or not manifests[0].startswith("1 24"):
        found.append(f"{len(manifests)} manifests, not one of ID 1")
    else:
        manifest = ElementTree.fromstring(rc_string(manifests[0].split("BEGIN", 1)[1]).encode("utf-8"))
        pages = [element.text for element in manifest.iter(WINDOWS_SETTINGS + "activeCodePage")]
        if pages != ["UTF-8"]:
            found.append(f"the manifest's activeCodePage is {pages}, not ['UTF-8']")
    return found


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: check_resources.py WINDRES EXECUTABLE")
    found = problems(sys.argv[1], sys.argv[2])
    for line in found:
        print(line)
    print(f"{sys.argv[2]}: {'FAILED' if found else 'resources as they should be'}")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
