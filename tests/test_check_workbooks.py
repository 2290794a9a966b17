#!/usr/bin/python3
"""The workbook checker's own check of where an archive ends, on archives made here: one whose
stored data holds the end record's signature, alone and with an earlier, longer file's bytes
after it, each placed so that taking the first signature would count wrong; and files in which no
end record closes the archive.

  test_check_workbooks.py
"""

import io
import sys
import tempfile
import unittest
import zipfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import check_workbooks  # noqa: E402 (beside this file)

LEFT_OVER = b"<earlier workbook's last bytes>"


def archive_holding(data):
    """An archive with one member stored as it is, so that its bytes stand in the file."""
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_STORED) as archive:
        archive.writestr("xl/sharedStrings.xml", data)
    return buffer.getvalue()


def archive_with_false_end_record(trailing, comment_to_the_end):
    """An archive whose member holds a false end record, with trailing bytes after the archive.
    The false record's comment length reaches exactly to the end of the file, or is 0, so that
    the record seems to end well before it."""
    false_record = bytearray(check_workbooks.END_RECORD_SIGNATURE + bytes(18))
    if comment_to_the_end:
        archive = archive_holding(bytes(false_record))
        at = archive.find(check_workbooks.END_RECORD_SIGNATURE)
        comment_length = len(archive) + len(trailing) - (at + check_workbooks.END_RECORD_SIZE)
        false_record[20:22] = comment_length.to_bytes(2, "little")
    return archive_holding(bytes(false_record)) + trailing


class TrailingBytes(unittest.TestCase):
    def saved(self, data):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        path = Path(folder.name) / "data.xlsx"
        path.write_bytes(data)
        return path

    def trailing_bytes_of(self, data):
        return check_workbooks.trailing_bytes(self.saved(data))

    def test_false_end_record_in_the_data_alone(self):
        # The archive's own central directory and end record follow the false one.
        self.assertEqual(self.trailing_bytes_of(archive_with_false_end_record(b"", comment_to_the_end=False)), 0)

    def test_false_end_record_with_bytes_after_the_archive(self):
        data = archive_with_false_end_record(LEFT_OVER, comment_to_the_end=True)
        self.assertEqual(self.trailing_bytes_of(data), len(LEFT_OVER))

    def test_archive_over_a_longer_one(self):
        longer = archive_holding(bytes(500))
        shorter = archive_holding(b"short")
        self.assertEqual(self.trailing_bytes_of(shorter + longer[len(shorter):]), len(longer) - len(shorter))

    def test_no_end_record_fails_the_check(self):
        archive = archive_holding(b"short")
        end_record = archive.rfind(check_workbooks.END_RECORD_SIGNATURE)
        cases = {
            # Whose offsets are off by what stands before them; zipfile reads past that.
            "bytes before the archive": LEFT_OVER + archive,
            "cut short inside its end record": archive[:end_record + 10],
            "cut short before its end record": archive[:end_record],
        }
        for name, data in cases.items():
            with self.subTest(name):
                found = check_workbooks.mismatches(self.saved(data), {"rows": [], "columns": []})
                self.assertIn("its archive has no end record", found)


if __name__ == "__main__":
    unittest.main()
