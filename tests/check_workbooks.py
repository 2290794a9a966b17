#!/usr/bin/python3
"""Checks workbooks that the tests saved against what each test expects of it, reading them with
Debian's openpyxl and with the archive's own XML, so that what is checked is what another
program finds in the file:

  check_workbooks.py WORKBOOK            the expectation comes as JSON on stdin
  check_workbooks.py --kept FOLDER...    every workbook that a test kept in these folders, each
                                         beside its expectation (NAME.xlsx and NAME.json); each
                                         folder must hold at least one

An expectation is {"rows": [[text, ...], ...], "columns": [column, ...]}, with "test" naming the
test that kept it and "sameAs" naming another workbook where one is given. Every workbook must
have:

  - the one sheet "Sheet1" and the shared strings part;
  - the rows of text: each cell a shared-string text cell, an empty text a blank cell;
  - every cell, blank ones included, centred horizontally and vertically, and no other format;
  - the column elements of xl/worksheets/sheet1.xml, each written "MIN..MAX width W custom C"
    with the attributes as they stand in the file;
  - with sameAs, every part byte for byte as in that workbook, but for docProps/core.xml, which
    holds the time the workbook was made;
  - an end record that closes its archive, and nothing after it.

Prints what differs and exits with 1 when anything does. Run it with /usr/bin/python3, whose
openpyxl is Debian's (python3-openpyxl).
"""

import hashlib
import json
import sys
import xml.etree.ElementTree as ElementTree
import zipfile
from pathlib import Path

MAIN_NS = "{http://schemas.openxmlformats.org/spreadsheetml/2006/main}"
SHEET_PART = "xl/worksheets/sheet1.xml"
CREATION_TIME_PART = "docProps/core.xml"
END_RECORD_SIGNATURE = b"PK\x05\x06"
END_RECORD_SIZE = 22


def raw_parts(archive):
    return {name: hashlib.sha256(archive.read(name)).hexdigest() for name in archive.namelist()}


def raw_sheet_names(archive):
    workbook = ElementTree.fromstring(archive.read("xl/workbook.xml"))
    return [sheet.get("name") for sheet in workbook.iter(MAIN_NS + "sheet")]


def raw_columns(sheet):
    return ["{min}..{max} width {width} custom {customWidth}".format_map(
        {"min": None, "max": None, "width": None, "customWidth": None, **col.attrib})
        for col in sheet.iter(MAIN_NS + "col")]


def raw_cell_types(sheet):
    return {cell.get("r"): cell.get("t") for cell in sheet.iter(MAIN_NS + "c")}


def format_of(cell):
    """The cell's alignment, then the names of any further format settings."""
    style = cell._style
    settings = [str(cell.alignment.horizontal), str(cell.alignment.vertical)]
    settings += [name for name, index in (("font", style.fontId), ("fill", style.fillId),
                                          ("border", style.borderId), ("protection", style.protectionId))
                 if index != 0]
    if cell.font.b:
        settings.append("bold")
    if cell.number_format != "General":
        settings.append("number format " + cell.number_format)
    if style.quotePrefix:
        settings.append("quote prefix")
    alignment = cell.alignment
    for name in ("wrap_text", "shrink_to_fit", "indent", "text_rotation", "relativeIndent",
                 "justifyLastLine", "readingOrder"):
        if getattr(alignment, name):
            settings.append(name)
    return " ".join(settings)


def content_of(cell, raw_type):
    """The cell as a person finds it: its text for a text cell, "" for a blank one, or all that
    openpyxl and the XML say of it."""
    if cell.value is None:
        return ""
    if isinstance(cell.value, str) and cell.data_type == "s" and raw_type == "s":
        return cell.value
    return {"value": str(cell.value), "type": cell.data_type, "rawType": raw_type}


def read_sheet(path, cell_types):
    import openpyxl

    # From an open file, so that openpyxl does not go by the name's extension.
    with open(path, "rb") as file:
        workbook = openpyxl.load_workbook(file)
    return [[(cell.coordinate, content_of(cell, cell_types.get(cell.coordinate)), format_of(cell))
             for cell in row] for row in workbook.worksheets[0].iter_rows()]


def mismatches(path, expected):
    """What the workbook at path holds that it should not, one line each."""
    found = []
    try:
        left_over = trailing_bytes(path)
        if left_over is None:
            found.append("its archive has no end record")
        elif left_over:
            found.append(f"{left_over} bytes after the end of its archive")
        return found + archive_mismatches(path, expected)
    except (OSError, KeyError, zipfile.BadZipFile, ElementTree.ParseError) as error:
        return found + [f"cannot read it: {error}"]


def trailing_bytes(path):
    """How many bytes follow the end of the file's first archive: those of an earlier, longer
    file that a write over it left behind. The archive's end record is the first whose central
    directory ends where the record stands; compressed data may hold its signature by chance.
    None when no record does: the archive has no end of its own to count from."""
    data = Path(path).read_bytes()
    end_record = data.find(END_RECORD_SIGNATURE)
    while end_record >= 0:
        record = data[end_record:end_record + END_RECORD_SIZE]
        if len(record) == END_RECORD_SIZE:
            directory_size = int.from_bytes(record[12:16], "little")
            directory_offset = int.from_bytes(record[16:20], "little")
            if directory_offset + directory_size == end_record:
                comment_length = int.from_bytes(record[20:22], "little")
                return len(data) - (end_record + END_RECORD_SIZE + comment_length)
        end_record = data.find(END_RECORD_SIGNATURE, end_record + 1)
    return None


def archive_mismatches(path, expected):
    found = []
    with zipfile.ZipFile(path) as archive:
        sheets = raw_sheet_names(archive)
        if sheets != ["Sheet1"]:
            found.append(f"sheets {sheets}, not ['Sheet1']")
        if "xl/sharedStrings.xml" not in archive.namelist():
            found.append("no shared strings part")
        parts = raw_parts(archive)
        sheet = ElementTree.fromstring(archive.read(SHEET_PART))
    columns = raw_columns(sheet)
    if columns != expected["columns"]:
        found.append(f"column elements {columns}, not {expected['columns']}")
    if expected.get("sameAs"):
        with zipfile.ZipFile(expected["sameAs"]) as other:
            other_parts = raw_parts(other)
        for name in sorted(set(parts) | set(other_parts)):
            if name != CREATION_TIME_PART and parts.get(name) != other_parts.get(name):
                found.append(f"part {name} differs from that of {expected['sameAs']}")
    try:
        rows = read_sheet(path, raw_cell_types(sheet))
    except (TypeError, ValueError) as error:
        return found + [f"openpyxl cannot load it: {error}"]
    if len(rows) != len(expected["rows"]):
        found.append(f"{len(rows)} rows, not {len(expected['rows'])}")
    misformatted = {}
    for number, (row, texts) in enumerate(zip(rows, expected["rows"]), start=1):
        contents = [content for _, content, _ in row]
        if contents != texts:
            found.append(f"row {number} holds {json.dumps(contents, ensure_ascii=False)}, "
                         f"not {json.dumps(texts, ensure_ascii=False)}")
    for row in rows:
        for coordinate, _, cell_format in row:
            if cell_format != "center center":
                misformatted.setdefault(cell_format, []).append(coordinate)
    for cell_format, cells in misformatted.items():
        found.append(f"{len(cells)} cells ({', '.join(cells[:3])}{', ...' if len(cells) > 3 else ''}) "
                     f"are formatted \"{cell_format}\", not \"center center\"")
    return found


def check_kept(folders):
    failed = False
    for folder in map(Path, folders):
        expectations = sorted(folder.glob("*.json"))
        if not expectations:
            print(f"{folder}: no workbooks kept")
            failed = True
        for expectation in expectations:
            expected = json.loads(expectation.read_text(encoding="utf-8"))
            if expected.get("sameAs"):
                expected["sameAs"] = str(folder / expected["sameAs"])
            workbook = expectation.with_suffix(".xlsx")
            found = mismatches(workbook, expected)
            print(f"{'FAIL' if found else 'ok  '} {expected['test']}: {workbook}")
            for line in found:
                print(f"       {line}")
            failed |= bool(found)
    return 1 if failed else 0


def main():
    if len(sys.argv) >= 3 and sys.argv[1] == "--kept":
        return check_kept(sys.argv[2:])
    if len(sys.argv) != 2:
        sys.exit("usage: check_workbooks.py WORKBOOK < EXPECTED.json | check_workbooks.py --kept FOLDER...")
    found = mismatches(sys.argv[1], json.load(sys.stdin))
    for line in found:
        print(line)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
