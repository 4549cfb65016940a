#!/usr/bin/env python3
"""Writes the picture fixtures of the skin picture tests: a 6 x 4 grid of
distinct colours as 24-bit BMP and as GIF (ImageMagick's convert), a file
that is no picture, and an empty file."""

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


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    write_bmp(os.path.join(here, "grid.bmp"))
    subprocess.run(["convert", os.path.join(here, "grid.bmp"), os.path.join(here, "grid.gif")], check=True)
    with open(os.path.join(here, "not_a_picture.bmp"), "w") as file:
        file.write("This file only pretends to be a picture.\n")
    open(os.path.join(here, "empty.bmp"), "wb").close()


if __name__ == "__main__":
    main()
