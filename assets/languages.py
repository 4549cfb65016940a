"""The shipped languages, as languages.json beside this script lists them:
the one place a language is added (README.md, "Adding a language")."""

import json
import os

FILE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "languages.json")

with open(FILE, encoding="utf-8") as _file:
    _DATA = json.load(_file)

DEFAULT_LANGUAGE = _DATA["default"]
# Name -> its properties, in file order.
PROPERTIES = {entry["name"]: entry for entry in _DATA["languages"]}
LANGUAGES = tuple(PROPERTIES)


def picture_suffix(language):
    """File name suffix of a language's pictures: none for the default set."""
    return PROPERTIES[language]["picture_suffix"]


def picture_font(language):
    """The ImageMagick font for the words drawn into the language's pictures;
    empty when the default fonts have its letters."""
    return PROPERTIES[language]["picture_font"]
