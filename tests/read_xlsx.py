#!/usr/bin/python3
"""Reads an .xlsx workbook back with openpyxl and with the archive's own XML, and prints on
stdout, as JSON, what the tests of the exported workbooks look at:

  sheets         the sheet names in xl/workbook.xml
  sharedStrings  whether the archive holds xl/sharedStrings.xml
  parts          every part of the archive with the SHA-256 of its bytes
  columns        the raw <col> elements of xl/worksheets/sheet1.xml, attributes as written
  widths         openpyxl's column widths by column letter
  cells          the first sheet's rows as openpyxl reads them: per cell its value, openpyxl's
                 data_type, the raw t attribute of the <c> element, the horizontal and vertical
                 alignment and "others", the names of any further format settings
  loadError      set instead of widths and cells when openpyxl could not load the workbook

Debian's openpyxl is needed (python3-openpyxl), so run it with /usr/bin/python3.
"""

import hashlib
import json
import sys
import xml.etree.ElementTree as ElementTree
import zipfile

MAIN_NS = "{http://schemas.openxmlformats.org/spreadsheetml/2006/main}"
SHEET_PART = "xl/worksheets/sheet1.xml"


def raw_parts(archive):
    return {name: hashlib.sha256(archive.read(name)).hexdigest() for name in archive.namelist()}


def raw_sheet_names(archive):
    workbook = ElementTree.fromstring(archive.read("xl/workbook.xml"))
    return [sheet.get("name") for sheet in workbook.iter(MAIN_NS + "sheet")]


def raw_columns(sheet):
    return [dict(col.attrib) for col in sheet.iter(MAIN_NS + "col")]


def raw_cell_types(sheet):
    return {cell.get("r"): cell.get("t") for cell in sheet.iter(MAIN_NS + "c")}


def other_format_settings(cell):
    style = cell._style
    others = [name for name, index in (("font", style.fontId), ("fill", style.fillId),
                                       ("border", style.borderId), ("protection", style.protectionId))
              if index != 0]
    if cell.font.b:
        others.append("bold")
    if cell.number_format != "General":
        others.append("number format " + cell.number_format)
    if style.quotePrefix:
        others.append("quote prefix")
    alignment = cell.alignment
    for name in ("wrap_text", "shrink_to_fit", "indent", "text_rotation", "relativeIndent",
                 "justifyLastLine", "readingOrder"):
        if getattr(alignment, name):
            others.append(name)
    return others


def read_cells(path, cell_types):
    import openpyxl

    # From an open file, so that openpyxl does not go by the name's extension.
    with open(path, "rb") as file:
        workbook = openpyxl.load_workbook(file)
    sheet = workbook.worksheets[0]
    widths = {letter: dimension.width for letter, dimension in sheet.column_dimensions.items()
              if dimension.customWidth}
    cells = [[{
        "value": cell.value,
        "type": cell.data_type,
        "rawType": cell_types.get(cell.coordinate),
        "horizontal": cell.alignment.horizontal,
        "vertical": cell.alignment.vertical,
        "others": other_format_settings(cell),
    } for cell in row] for row in sheet.iter_rows()]
    return widths, cells


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: read_xlsx.py FILE.xlsx")
    path = sys.argv[1]
    with zipfile.ZipFile(path) as archive:
        sheet = ElementTree.fromstring(archive.read(SHEET_PART))
        result = {
            "sheets": raw_sheet_names(archive),
            "sharedStrings": "xl/sharedStrings.xml" in archive.namelist(),
            "parts": raw_parts(archive),
            "columns": raw_columns(sheet),
        }
    try:
        result["widths"], result["cells"] = read_cells(path, raw_cell_types(sheet))
    except (TypeError, ValueError) as error:
        result["loadError"] = str(error)
    json.dump(result, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main()
