"""Geometry of the default skin, shared by the pictures and Buttons.xml.

The main window paints its texts and progress bar at fixed client positions;
the pictures leave room for them here. Each button's rectangle is both where
the window places the button and where its looks are cut from the NORMAL,
OVER and DOWN pictures, so the numbers live in this one place.
"""

from dataclasses import dataclass

# Window (and every full-size picture): the NORMAL picture's size sets it.
WINDOW_WIDTH = 435
WINDOW_HEIGHT = 168

# Where the window paints its texts (top-left corners of the text cells).
STATUS_TEXT = (33, 90)          # status line, 15 px cell
FIRMWARE_LABEL = (23, 45)       # "FW_V10", 16 px cell
VERSION_CAPTION = (200, 45)     # "Q7N0 Current FW: V"
VERSION_TEXT = (360, 45)        # the version the device reports

# Progress bar: the window copies the left part of BAR to this area.
BAR_LEFT, BAR_TOP = 23, 67
BAR_WIDTH, BAR_HEIGHT = 389, 13

# The recessed panel behind the texts and the bar, and the groove around the
# bar (one pixel outside the bar's area on every side).
PANEL = (12, 38, 422, 112)      # left, top, right, bottom (inclusive)
GROOVE = (BAR_LEFT - 1, BAR_TOP - 1, BAR_LEFT + BAR_WIDTH, BAR_TOP + BAR_HEIGHT)


@dataclass(frozen=True)
class Button:
    item: str          # element name in Buttons.xml (its label is NAME_ of skin_texts.py)
    name: str          # the description's first field (ignored by the program)
    left: int
    top: int
    width: int
    height: int
    tooltip: str       # no comma, and not the word that makes a toggle
    primary: bool      # drawn in the accent colour

    @property
    def right(self):
        return self.left + self.width

    @property
    def bottom(self):
        return self.top + self.height

    def description(self):
        """The button description: name, x, y, width, height, tooltip, flag."""
        if "," in self.tooltip or "TRUE" in self.tooltip:
            raise ValueError(f"tooltip of {self.item} would break its description")
        return (f"{self.name},{self.left},{self.top},{self.width},{self.height},"
                f"{self.tooltip},FALSE")


BUTTON_ROW_TOP = 124
BUTTON_HEIGHT = 30

BUTTONS = (
    Button("BUTTON_UPDATE", "Update", 213, BUTTON_ROW_TOP, 96, BUTTON_HEIGHT,
           "Write the new firmware into the device", True),
    Button("BUTTON_CANCEL", "Cancel", 317, BUTTON_ROW_TOP, 96, BUTTON_HEIGHT,
           "Close the updater", False),
    Button("BUTTON_OFFSITE", "Offsite", 22, BUTTON_ROW_TOP, 124, BUTTON_HEIGHT,
           "Open the Vexlor web site for news and support", False),
)


def check_layout():
    """Buttons must lie inside the window, clear of each other and the panel."""
    for button in BUTTONS:
        if button.left < 0 or button.top < 0 or button.right > WINDOW_WIDTH \
                or button.bottom > WINDOW_HEIGHT:
            raise ValueError(f"{button.item} leaves the window")
        if button.top <= PANEL[3]:
            raise ValueError(f"{button.item} overlaps the text panel")
    for index, first in enumerate(BUTTONS):
        for second in BUTTONS[index + 1:]:
            if first.left < second.right and second.left < first.right \
                    and first.top < second.bottom and second.top < first.bottom:
                raise ValueError(f"{first.item} overlaps {second.item}")
