#!/usr/bin/env python3
"""Writes the picture fixtures of the skin picture tests: a 6 x 4 grid of
distinct colours as 24-bit BMP and as GIF (ImageMagick's convert), a file
that is no picture, an empty file, and three decompression bombs: tiny files
whose headers claim pictures of gigabytes, an RLE8 BMP of 64 bytes at
16000 x 16000 and at 23000 x 23000, and a JPEG of 159 bytes at 30000 x 30000
(its scan cut short, which a decoder fills in)."""

import os
import struct
import subprocess

WIDTH, HEIGHT = 6, 4


def colour(x, y):
    """Red, green, blue of the grid's pixel at (x, y), top row 0."""
    return (40 * x + 10, 60 * y + 20, 200 - 30 * x)


def write_bmp(path):
    stride = (WIDTH * 3 + 3) // 4 * 4
    rows = b""
    for y in reversed(range(HEIGHT)):                 # bottom-up
        row = b"".join(bytes((b, g, r)) for r, g, b in (colour(x, y) for x in range(WIDTH)))
        rows += row + b"\0" * (stride - len(row))
    header = struct.pack("<IiiHHIIiiII", 40, WIDTH, HEIGHT, 1, 24, 0, len(rows), 2835, 2835, 0, 0)
    with open(path, "wb") as file:
        file.write(b"BM" + struct.pack("<IHHI", 14 + len(header) + len(rows), 0, 0, 14 + len(header)))
        file.write(header + rows)


def write_rle8_bomb(path, side):
    """64 bytes: a two-colour palette and an RLE8 stream that ends at once."""
    pixels = b"\x00\x01"                              # end of bitmap
    palette = b"\x00\x00\x00\x00\xff\xff\xff\x00"
    header = struct.pack("<IiiHHIIiiII", 40, side, side, 1, 8, 1, len(pixels), 2835, 2835, 2, 0)
    offset = 14 + len(header) + len(palette)
    with open(path, "wb") as file:
        file.write(b"BM" + struct.pack("<IHHI", offset + len(pixels), 0, 0, offset))
        file.write(header + palette + pixels)


def segment(marker, body):
    return bytes((0xFF, marker)) + struct.pack(">H", len(body) + 2) + body


def write_jpeg_bomb(path, side):
    """159 bytes: a grey baseline JPEG whose Huffman tables give each block two
    bits, all of them zero, with 19 bytes of its scan and the end marker."""
    quantisation = segment(0xDB, b"\x00" + bytes([1] * 64))
    frame = segment(0xC0, struct.pack(">BHHB", 8, side, side, 1) + b"\x01\x11\x00")
    one_code = bytes([1] + [0] * 15) + b"\x00"        # one code of one bit, for symbol 0
    dc_table = segment(0xC4, b"\x00" + one_code)
    ac_table = segment(0xC4, b"\x10" + one_code)       # symbol 0: end of block
    scan = segment(0xDA, b"\x01\x01\x00\x00\x3f\x00")
    with open(path, "wb") as file:
        file.write(b"\xff\xd8" + quantisation + frame + dc_table + ac_table + scan + bytes(19) + b"\xff\xd9")


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    write_bmp(os.path.join(here, "grid.bmp"))
    subprocess.run(["convert", os.path.join(here, "grid.bmp"), os.path.join(here, "grid.gif")], check=True)
    with open(os.path.join(here, "not_a_picture.bmp"), "w") as file:
        file.write("This file only pretends to be a picture.\n")
    open(os.path.join(here, "empty.bmp"), "wb").close()
    write_rle8_bomb(os.path.join(here, "bomb_rle8_16000.bmp"), 16000)
    write_rle8_bomb(os.path.join(here, "bomb_rle8_23000.bmp"), 23000)
    write_jpeg_bomb(os.path.join(here, "bomb_30000.jpg"), 30000)


if __name__ == "__main__":
    main()
