"""Draws the program icon and writes it as an .ico with one 256 x 256 image
of 32 bits per pixel (BGRA rows bottom-up, then the 1-bit AND mask), the
form the resource compiler and LoadIcon take on every Windows version."""

import struct
import subprocess

SIZE = 256


def draw_rgba():
    """The icon as raw RGBA bytes, top row first: an orange up-arrow on a
    chip, on a dark rounded tile."""
    pins = []
    for index in range(5):
        offset = 78 + index * 25
        pins += ["-draw", f"roundrectangle {offset},40 {offset + 10},64 3,3",
                 "-draw", f"roundrectangle {offset},192 {offset + 10},216 3,3",
                 "-draw", f"roundrectangle 40,{offset} 64,{offset + 10} 3,3",
                 "-draw", f"roundrectangle 192,{offset} 216,{offset + 10} 3,3"]
    return subprocess.run([
        "convert", "-size", f"{SIZE}x{SIZE}", "xc:none",
        # Tile: dark gradient clipped to a rounded square, with a faint rim.
        "(", "-size", f"{SIZE}x{SIZE}", "gradient:#363D47-#15181C",
        "(", "-size", f"{SIZE}x{SIZE}", "xc:black", "-fill", "white",
        "-draw", "roundrectangle 8,8 247,247 44,44", ")",
        "-alpha", "off", "-compose", "CopyOpacity", "-composite", ")",
        "-compose", "Over", "-composite",
        "-fill", "none", "-stroke", "#5A626E", "-strokewidth", "3",
        "-draw", "roundrectangle 9.5,9.5 245.5,245.5 43,43", "-stroke", "none",
        # Chip: pins, body, and an arrow pointing up out of it.
        "-fill", "#8C96A3", *pins,
        "-fill", "#23272E", "-stroke", "#8C96A3", "-strokewidth", "4",
        "-draw", "roundrectangle 60,60 196,196 14,14", "-stroke", "none",
        "-fill", "#ED6D00",
        "-draw", "polygon 128,76 176,128 146,128 146,180 110,180 110,128 80,128",
        "-fill", "#FFB066", "-draw", "polygon 128,76 176,128 168,128 128,86 88,128 80,128",
        "-depth", "8", "RGBA:-",
    ], check=True, capture_output=True).stdout


def ico_bytes(rgba):
    if len(rgba) != SIZE * SIZE * 4:
        raise ValueError("unexpected icon pixel data size")
    rows = [rgba[y * SIZE * 4:(y + 1) * SIZE * 4] for y in range(SIZE)]
    pixels = bytearray()
    mask = bytearray()
    for row in reversed(rows):              # DIB rows run bottom-up
        bits = 0
        for x in range(SIZE):
            red, green, blue, alpha = row[x * 4:x * 4 + 4]
            pixels += bytes((blue, green, red, alpha))
            bits = (bits << 1) | (1 if alpha == 0 else 0)   # 1 = transparent
            if x % 8 == 7:
                mask.append(bits)
                bits = 0
    # BITMAPINFOHEADER: height counts the colour image and the mask.
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE * 2, 1, 32, 0,
                         len(pixels) + len(mask), 0, 0, 0, 0)
    image = header + bytes(pixels) + bytes(mask)
    directory = struct.pack("<HHH", 0, 1, 1)
    # Width and height 0 mean 256.
    entry = struct.pack("<BBBBHHII", 0, 0, 0, 0, 1, 32, len(image), 6 + 16)
    return directory + entry + image


def make_icon(path):
    with open(path, "wb") as file:
        file.write(ico_bytes(draw_rgba()))
