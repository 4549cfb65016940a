"""Writes the skin description files Skins.xml, Buttons.xml and Strings.xml.

The program reads each value as the text of an item element inside a group
element that is a child of the root element: MAIN for the default (English),
LANG_<language> for another language, whose missing items come from MAIN.
Values are written with nothing around them: a blank or line break inside an
element would become part of a picture's file name.
"""

import os
from xml.sax.saxutils import escape

import languages
import skin_layout as layout
import skin_texts

PICTURES = (("NORMAL", "normal.bmp"), ("OVER", "over.bmp"),
            ("DOWN", "down.bmp"), ("BAR", "bar.bmp"))
# The pictures with words on them; BAR has none and is shared.
WORDED_PICTURES = ("NORMAL", "OVER", "DOWN")


def language_pictures(language):
    suffix = languages.picture_suffix(language)
    return [(item, name.replace(".bmp", f"{suffix}.bmp")) for item, name in PICTURES if item in WORDED_PICTURES]


def group(name, items):
    lines = [f"  <{name}>"]
    lines += [f"    <{item}>{escape(value)}</{item}>" for item, value in items]
    return lines + [f"  </{name}>"]


def document(root, comment, items, languages=()):
    """MAIN with items, then one LANG_ group per (language, items) in languages."""
    lines = ['<?xml version="1.0" encoding="UTF-8"?>', f"<!-- {comment} -->", f"<{root}>"]
    lines += group("MAIN", items)
    for language, language_items in languages:
        lines += group(f"LANG_{language}", language_items)
    lines += [f"</{root}>", ""]
    return "\n".join(lines)


def write(path, text):
    # newline="\r\n": the files are meant to be edited on Windows too.
    with open(path, "w", encoding="utf-8", newline="\r\n") as file:
        file.write(text)


def make_skin_files(folder):
    layout.check_layout()
    others = [language for language in languages.LANGUAGES if language != languages.DEFAULT_LANGUAGE]
    write(os.path.join(folder, "Skins.xml"), document(
        "SKIN", "Pictures of the default skin, in the skins folder beside the program; "
        "LANG_ groups name the pictures with each language's words.",
        PICTURES, [(language, language_pictures(language)) for language in others]))
    write(os.path.join(folder, "Buttons.xml"), document(
        "BUTTONS", "Each button: name,x,y,width,height,tooltip,TRUE for a toggle or FALSE. "
        "The rectangle is also where its looks lie in the NORMAL, OVER and DOWN pictures.",
        [(button.item, button.description()) for button in layout.BUTTONS]))
    write(os.path.join(folder, "Strings.xml"), document(
        "STRINGS", "Texts of the updater: MAIN in English, LANG_ groups in other languages; a missing "
        "text is taken from MAIN, then from the program's built-in English. A TIP_ text replaces the "
        "tooltip Buttons.xml gives the button.",
        skin_texts.texts_of(languages.DEFAULT_LANGUAGE),
        [(language, skin_texts.texts_of(language)) for language in others]))
