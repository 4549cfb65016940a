#!/usr/bin/env python3
"""Writes the small files that the text decoding tests read, one per encoding
path, into decoding/ beside this script. Run it again after changing a case;
the files are committed so the tests need no Python."""
import pathlib

HERE = pathlib.Path(__file__).resolve().parent / "decoding"

BOM_UTF8 = b"\xef\xbb\xbf"
BOM_UTF16LE = b"\xff\xfe"
BOM_UTF16BE = b"\xfe\xff"

FIXTURES = {
    # The mark wins over the declaration, which is not even read.
    "utf8_bom_declares_latin1.xml":
        BOM_UTF8 + '<?xml version="1.0" encoding="ISO-8859-1"?><r>é</r>'.encode("utf-8"),
    # First byte "<": UTF-8 without detection.
    "utf8_plain.xml": "<r>€</r>".encode("utf-8"),
    # A blank first: UTF-8 found by detection.
    "utf8_detected.xml": " <r>ä</r>".encode("utf-8"),
    # Not UTF-8 and nothing declared: the ANSI code page.
    "ansi_fallback.xml": b" <r>\xe4</r>",
    "utf16le_bom.xml": BOM_UTF16LE + "<r>ä€</r>".encode("utf-16-le"),
    "utf16be_bom.xml": BOM_UTF16BE + "<r>ä€</r>".encode("utf-16-be"),
    "utf16le_bom_zero_unit.xml": BOM_UTF16LE + "<r>a\0b</r>".encode("utf-16-le"),
    # An odd byte count: the last byte belongs to no unit.
    "utf16le_bom_odd_length.xml": BOM_UTF16LE + "<r/>".encode("utf-16-le") + b"x",
    # UTF-16 without a mark reads as bytes; its zero bytes are removed.
    "utf16le_no_bom.xml": "<r>ab</r>".encode("utf-16-le"),
    "byte_nulls.xml": b"<r>a\0b\0</r>",
    "declared_windows1252.xml":
        b'<?xml version="1.0" encoding="windows-1252"?><r>\x80\xe9</r>',
    "declared_encoding_first.xml":
        b"<?xml encoding='iso-8859-1' version='1.0'?><r>\xe9</r>",
    "declared_shift_jis.xml":
        '<?xml version="1.0" encoding="Shift_JIS"?><r>日本</r>'.encode("shift_jis"),
    "declared_unknown.xml": b'<?xml version="1.0" encoding="x-no-such"?><r>\xe9</r>',
    "html_meta_koi8r.html":
        b'<html><head><meta http-equiv="content-type" content="text/html; charset=koi8-r">'
        b"</head><body>\xf0\xd2\xc9</body></html>",
    "empty.xml": b"",
    "bom_only.xml": BOM_UTF8,
    # A declaration that starts past the first kilobyte is not seen.
    "declaration_too_late.xml":
        b" " * 1100 + b'<?xml version="1.0" encoding="windows-1252"?><r>\xe9</r>',
    # A three-byte character cut by the end of the first kilobyte.
    "utf8_split_at_1024.xml":
        b"<r>" + b"a" * 1019 + "€</r>".encode("utf-8"),
    # Declared UTF-32 without a mark: the bytes read are all that is converted.
    "declared_utf32.xml": b'<?xml version="1.0" encoding="UTF-32"?><r/>',
}


def main():
    HERE.mkdir(exist_ok=True)
    for name, data in FIXTURES.items():
        (HERE / name).write_bytes(data)


if __name__ == "__main__":
    main()
