"""Writes the sample firmware VexlorQ7N0.hex.

The updater reads the file at fixed character positions: it drops line 1,
takes the data digits of every 43-character line (a record of 16 data
bytes), and from the first line of another length everything after its
ninth character. So the file is:
  line 1         an extended linear address record (never data: it is dropped)
  lines 2 ...    data records of 16 bytes, addresses rising from 0
  maybe a line   a shorter last data record (its checksum byte joins the image)
  last line      the end-of-file record (its 0xFF joins the image when it
                 follows a full record)
The image the device receives is the data followed by that one byte.

The version the simulated device reports after an update is read from the
image: two bytes, major then minor, at a fixed offset (see the simulated
device's README); the generator writes them there.
"""

import struct

RECORD_DATA = 16


def record(record_type, address, data):
    body = struct.pack(">BHB", len(data), address & 0xFFFF, record_type) + bytes(data)
    checksum = (-sum(body)) & 0xFF
    return ":" + (body + bytes((checksum,))).hex().upper()


def firmware_data(size, version, version_offset):
    """Deterministic bytes that look like a small program: a table of reset
    and interrupt vectors, a product string, code-like noise, and the version
    at its offset."""
    data = bytearray()
    for vector in range(32):                      # little-endian vector table
        data += struct.pack("<I", 0x08000101 + vector * 0x40)
    data += b"VEXLOR Q7N0 HID firmware\x00"
    state = 0x2545F491                            # xorshift32: same bytes every run
    while len(data) < size:
        state ^= (state << 13) & 0xFFFFFFFF
        state ^= state >> 17
        state ^= (state << 5) & 0xFFFFFFFF
        data += struct.pack("<I", state)
    del data[size:]
    major, minor = version
    if not (0 <= version_offset and version_offset + 2 <= size):
        raise ValueError("the version offset lies outside the image")
    data[version_offset:version_offset + 2] = bytes((major, minor))
    return bytes(data)


def hex_lines(data):
    lines = [record(4, 0, b"\x00\x00")]            # extended linear address 0
    for offset in range(0, len(data), RECORD_DATA):
        lines.append(record(0, offset, data[offset:offset + RECORD_DATA]))
    lines.append(record(1, 0, b""))
    return lines


def fixed_position_image(lines):
    """The bytes the updater's reader takes from these lines: line 1 dropped,
    the data digits of each 43-character line, then everything after the
    ninth character of the first line of another length."""
    digits = ""
    for line in lines[1:]:
        if len(line) != 43:
            digits += line[9:]
            break
        digits += line[9:41]
    return bytes.fromhex(digits[:len(digits) // 2 * 2])


def make_firmware(path, data_size, version, version_offset):
    if data_size < 1 or data_size + 1 > 0xFFFF:
        raise ValueError("the transfer header announces at most 65,535 image bytes")
    data = firmware_data(data_size, version, version_offset)
    lines = hex_lines(data)
    if fixed_position_image(lines)[:data_size] != data:
        raise AssertionError("the updater would not read the data back as written")
    with open(path, "w", newline="\r\n") as file:
        file.write("\n".join(lines) + "\n")
    # The reader adds one byte after the data: the checksum of a short last
    # record, or the 0xFF of the end-of-file record after a full one.
    return data_size + 1
