"""Writes the skin description files Skins.xml, Buttons.xml and Strings.xml.

The program reads each value as the text of an item element inside the
group element MAIN, which is a child of the root element. Values are written
with nothing around them: a blank or line break inside an element would
become part of a picture's file name.
"""

import os
from xml.sax.saxutils import escape

import skin_layout as layout

PICTURES = (("NORMAL", "normal.bmp"), ("OVER", "over.bmp"),
            ("DOWN", "down.bmp"), ("BAR", "bar.bmp"))

# Texts the program shows, kept here for translators; the program itself
# does not read them.
STRINGS = (
    ("TITLE", "Q7N0 FW Update"),
    ("STATUS_READY", "Click update to begin"),
    ("STATUS_UPDATING", "Updating"),
    ("STATUS_FINISHED", "Finish!!!"),
    ("FIRMWARE_LABEL", "FW_V10"),
    ("VERSION_CAPTION", "Q7N0 Current FW: V"),
    ("WRONG_DEVICE", "Please plug in correct device model"),
)


def document(root, comment, items):
    lines = ['<?xml version="1.0" encoding="UTF-8"?>',
             f"<!-- {comment} -->",
             f"<{root}>",
             "  <MAIN>"]
    lines += [f"    <{name}>{escape(value)}</{name}>" for name, value in items]
    lines += ["  </MAIN>", f"</{root}>", ""]
    return "\n".join(lines)


def write(path, text):
    # newline="\r\n": the files are meant to be edited on Windows too.
    with open(path, "w", encoding="utf-8", newline="\r\n") as file:
        file.write(text)


def make_skin_files(folder):
    layout.check_layout()
    write(os.path.join(folder, "Skins.xml"), document(
        "SKIN", "Pictures of the default skin, in the skins folder beside the program.",
        PICTURES))
    write(os.path.join(folder, "Buttons.xml"), document(
        "BUTTONS", "Each button: name,x,y,width,height,tooltip,TRUE for a toggle or FALSE. "
        "The rectangle is also where its looks lie in the NORMAL, OVER and DOWN pictures.",
        [(button.item, button.description()) for button in layout.BUTTONS]))
    write(os.path.join(folder, "Strings.xml"), document(
        "STRINGS", "Texts of the updater.", STRINGS))
