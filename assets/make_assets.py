#!/usr/bin/env python3
"""Regenerates every asset of the default skin and the sample firmware.

  assets/skins/normal.bmp, over.bmp, down.bmp, bar.bmp   skin pictures
  assets/Skins.xml, Buttons.xml, Strings.xml             skin description files
  assets/VexlorQ7N0.hex                                  sample firmware
  src/res/app.ico                                        program icon 128

Needs python3 and ImageMagick's convert with the DejaVu fonts
(scripts/install-deps.sh installs them). Run from anywhere:
  python3 assets/make_assets.py [--mockup PATH]
The output is committed; run this again after changing a script.
"""

import argparse
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import app_icon       # noqa: E402
import firmware       # noqa: E402
import skin_files     # noqa: E402
import skin_pictures  # noqa: E402

# The sample firmware: its size and the version the simulated device reports
# once it holds the image (major and minor, shown as "%d%d"; the simulated
# device starts at 1.0, so an update visibly changes "10" to "11").
FIRMWARE_DATA_SIZE = 25990
FIRMWARE_VERSION = (1, 1)
# Where the simulated device reads the version from the image.
DEVICE_MODEL = os.path.join(HERE, os.pardir, "hidsim", "q7n0_model.h")


def device_version_offset():
    with open(DEVICE_MODEL, encoding="utf-8") as file:
        found = re.search(r"IMAGE_VERSION_OFFSET\s*=\s*(0x[0-9A-Fa-f]+|\d+)", file.read())
    if not found:
        raise SystemExit(f"no IMAGE_VERSION_OFFSET in {DEVICE_MODEL}; pass --version-offset")
    return int(found.group(1), 0)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--mockup", metavar="PATH",
                        help="also write NORMAL with sample texts to PATH (PNG) for review")
    parser.add_argument("--version-offset", type=lambda text: int(text, 0),
                        help="image offset of the firmware's version bytes "
                             "(default: IMAGE_VERSION_OFFSET of hidsim/q7n0_model.h)")
    arguments = parser.parse_args()
    if arguments.version_offset is None:
        arguments.version_offset = device_version_offset()

    skins = os.path.join(HERE, "skins")
    skin_pictures.make_pictures(skins)
    skin_files.make_skin_files(HERE)
    image_size = firmware.make_firmware(os.path.join(HERE, "VexlorQ7N0.hex"), FIRMWARE_DATA_SIZE,
                                        FIRMWARE_VERSION, arguments.version_offset)
    app_icon.make_icon(os.path.join(HERE, os.pardir, "src", "res", "app.ico"))
    if arguments.mockup:
        skin_pictures.make_mockup(skins, arguments.mockup)
    print(f"assets written; firmware image {image_size} bytes, version "
          f"{FIRMWARE_VERSION[0]}.{FIRMWARE_VERSION[1]} at offset {arguments.version_offset:#x}")


if __name__ == "__main__":
    main()
