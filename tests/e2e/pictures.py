"""Pictures: screenshots of the virtual display and the BMP files of the skin
and of the window probe, compared pixel by pixel."""

import struct
import subprocess
from pathlib import Path

from waiting import Failure


class Picture:
    """RGB pixels, top row first."""

    def __init__(self, width, height, rgb):
        self.width, self.height, self.rgb = width, height, rgb

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.rgb[i:i + 3])

    def crop(self, left, top, width, height):
        rows = []
        for y in range(top, top + height):
            start = (y * self.width + left) * 3
            rows.append(self.rgb[start:start + width * 3])
        return Picture(width, height, b"".join(rows))

    def differences(self, other, skip=()):
        """Pixels that differ between two pictures of one size, outside the `skip` rectangles."""
        if (self.width, self.height) != (other.width, other.height):
            return self.width * self.height
        count = 0
        row_bytes = self.width * 3
        for y in range(self.height):
            a = self.rgb[y * row_bytes:(y + 1) * row_bytes]
            b = other.rgb[y * row_bytes:(y + 1) * row_bytes]
            if a == b:
                continue
            for x in range(self.width):
                if a[x * 3:x * 3 + 3] != b[x * 3:x * 3 + 3] and not any(
                        l <= x < r and t <= y < btm for (l, t, r, btm) in skip):
                    count += 1
        return count

    def save_png(self, path):
        ppm = b"P6 %d %d 255\n" % (self.width, self.height) + self.rgb
        subprocess.run(["convert", "ppm:-", str(path)], input=ppm, check=True)


def read_ppm(data):
    parts = data.split(maxsplit=4)
    if parts[0] != b"P6" or parts[3] != b"255":
        raise Failure("unexpected screenshot format")
    return Picture(int(parts[1]), int(parts[2]), parts[4][:int(parts[1]) * int(parts[2]) * 3])


def read_bmp(path):
    """A 24-bit uncompressed BMP file, as the skin and the window probe write them."""
    data = Path(path).read_bytes()
    offset, = struct.unpack_from("<I", data, 10)
    width, height, _, bits, compression = struct.unpack_from("<iiHHI", data, 18)
    if bits != 24 or compression != 0:
        raise Failure(f"{path}: not a 24-bit BMP")
    bottom_up = height > 0
    height = abs(height)
    stride = (width * 3 + 3) & ~3
    rows = []
    for y in range(height):
        source = height - 1 - y if bottom_up else y
        row = data[offset + source * stride:offset + source * stride + width * 3]
        rows.append(swap_bgr(row))
    return Picture(width, height, b"".join(rows))


def swap_bgr(row):
    out = bytearray(row)
    out[0::3], out[2::3] = row[2::3], row[0::3]
    return bytes(out)
