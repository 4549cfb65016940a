"""Firmware files: Intel HEX made for a case, and the image the updater's
reader takes from a file."""


def image_from_hex_text(text):
    """The bytes the updater's reader takes from a firmware file: line 1 dropped,
    the data digits of every 43-character line, then everything after the first
    nine characters of the first other line."""
    lines = text.split("\n")
    lines = [line[:-1] if line.endswith("\r") else line for line in lines]
    digits = ""
    if lines and lines[0]:
        for line in lines[1:] + [""]:
            if len(line) == 43:
                digits += line[9:41]
                continue
            digits += line[9:]
            break
    value = lambda c: int(c, 16) if c in "0123456789abcdefABCDEF" else 15
    return bytes((value(digits[2 * i]) * 16 + value(digits[2 * i + 1])) & 0xFF for i in range(len(digits) // 2))


# The most that one extended linear address record covers: the records' own
# addresses are 16 bits, and the updater refuses a record that wraps.
SEGMENT_SIZE = 0x10000


def make_hex(data, version=None, version_offset=0x100):
    """Well-formed Intel HEX of 16-byte records behind an extended linear address
    record, with `version` (major, minor) placed where the device reads it;
    at most SEGMENT_SIZE bytes."""
    if len(data) > SEGMENT_SIZE:
        raise ValueError(f"{len(data)} bytes do not fit one segment of {SEGMENT_SIZE}")
    data = bytearray(data)
    if version is not None:
        data[version_offset:version_offset + 2] = bytes(version)

    def record(kind, address, payload):
        body = bytes([len(payload), (address >> 8) & 0xFF, address & 0xFF, kind]) + payload
        return ":" + (body + bytes([(-sum(body)) & 0xFF])).hex().upper()

    lines = [record(4, 0, b"\x00\x00")]
    lines += [record(0, a, bytes(data[a:a + 16])) for a in range(0, len(data), 16)]
    lines.append(record(1, 0, b""))
    return "\r\n".join(lines) + "\r\n"
