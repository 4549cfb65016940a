"""Draws the default skin's pictures with ImageMagick.

NORMAL, OVER and DOWN are the whole window in three looks: the same
background, with every button drawn in its normal, hover or pressed look at
the rectangle Buttons.xml gives it. They carry words (the header and the
button labels), so each language gets its own three (normal_de.bmp, ...);
the English ones keep the plain names. BAR is the filled progress bar. All
are written as 24-bit BMP, which OleLoadPicture decodes everywhere.
"""

import os
import subprocess
import tempfile

import languages
import skin_layout as layout
import skin_texts

ACCENT = "#ED6D00"              # the orange the window paints its texts in
TITLE_FONT = "DejaVu-Sans-Bold"
LABEL_FONT = "DejaVu-Sans-Bold"
TEXT_FONT = "DejaVu-Sans"
# The Debian package of each font a picture uses; a language whose letters
# DejaVu lacks names its own font in languages.json.
FONT_PACKAGES = {"DejaVu-Sans-Bold": "fonts-dejavu-core", "DejaVu-Sans": "fonts-dejavu-core",
                 "WenQuanYi-Zen-Hei": "fonts-wqy-zenhei"}
LABEL_POINTS = 13       # a label longer than its button is drawn smaller, down to MIN_LABEL_POINTS
MIN_LABEL_POINTS = 9
LABEL_MARGIN = 8        # free pixels left and right of a label

# Button faces: top and bottom of the fill gradient, border, label colour.
FACES = {
    (True, "normal"): ("#F7902A", "#D86400", "#FFA64D", "#FFFFFF"),
    (True, "over"): ("#FFAA55", "#F07A10", "#FFD2A0", "#FFFFFF"),
    (True, "down"): ("#B85400", "#CC6000", "#8A3F00", "#FFE9D4"),
    (False, "normal"): ("#3D434C", "#2C3138", "#4C535E", "#E3E6EA"),
    (False, "over"): ("#4B5360", "#383F49", ACCENT, "#FFFFFF"),
    (False, "down"): ("#202328", "#2A2F36", "#B85400", "#F0F2F4"),
}


def magick(*args):
    subprocess.run(["convert", *[str(a) for a in args]], check=True)


def require_fonts():
    fonts = subprocess.run(["convert", "-list", "font"], check=True,
                           capture_output=True, text=True).stdout
    needed = {TITLE_FONT, LABEL_FONT, TEXT_FONT} | {languages.picture_font(language)
                                                    for language in languages.LANGUAGES} - {""}
    for font in sorted(needed):
        if f"Font: {font}\n" not in fonts:
            package = FONT_PACKAGES.get(font, "a package that provides it")
            raise SystemExit(f"ImageMagick lacks the font {font}: install {package}")


def fonts_for(language):
    """(title font, label font) for a language's words."""
    font = languages.picture_font(language)
    return (font, font) if font else (TITLE_FONT, LABEL_FONT)


def text_width(font, points, text):
    result = subprocess.run(["convert", "-font", font, "-pointsize", str(points), f"label:{text}",
                             "-format", "%w", "info:"], check=True, capture_output=True, text=True)
    return int(result.stdout)


def label_points(font, text, width):
    """The largest size, from LABEL_POINTS down, at which text fits width."""
    for points in range(LABEL_POINTS, MIN_LABEL_POINTS - 1, -1):
        if text_width(font, points, text) <= width - 2 * LABEL_MARGIN:
            return points
    raise SystemExit(f"the label {text!r} does not fit its {width} px button")


def rounded_fill(width, height, radius, top, bottom, border, inside=()):
    """Arguments that push one rounded rectangle with a vertical gradient
    and a one-pixel border, transparent outside its corners; the arguments
    in inside then draw onto it (gravity applies to this rectangle alone)."""
    return [
        "(", "-size", f"{width}x{height}", f"gradient:{top}-{bottom}",
        "(", "-size", f"{width}x{height}", "xc:black", "-fill", "white",
        "-draw", f"roundrectangle 0,0 {width - 1},{height - 1} {radius},{radius}", ")",
        "-alpha", "off", "-compose", "CopyOpacity", "-composite", "-compose", "Over",
        "-fill", "none", "-stroke", border, "-strokewidth", "1",
        "-draw", f"roundrectangle 0.5,0.5 {width - 1.5},{height - 1.5} {radius},{radius}",
        "-stroke", "none", *inside, ")",
    ]


def draw_background(path, language):
    """The window without buttons: gradient, header, text panel, bar groove."""
    title_font = fonts_for(language)[0]
    width, height = layout.WINDOW_WIDTH, layout.WINDOW_HEIGHT
    panel_left, panel_top, panel_right, panel_bottom = layout.PANEL
    groove_left, groove_top, groove_right, groove_bottom = layout.GROOVE
    magick(
        "-size", f"{width}x{height}", "gradient:#2A3038-#121418",
        # Header: logo mark, title, maker's name, and a hairline under it.
        "-fill", ACCENT, "-draw", "roundrectangle 22,11 39,28 4,4",
        "-fill", "#FFFFFF", "-draw", "polygon 30.5,14 36,20.5 32.5,20.5 32.5,25 28.5,25 28.5,20.5 25,20.5",
        "-font", title_font, "-pointsize", "14", "-fill", "#ECEEF1",
        "-annotate", "+47+25", skin_texts.PICTURE_TITLES[language],
        "-font", TITLE_FONT, "-pointsize", "11", "-fill", "#7D8590", "-kerning", "2",
        "-gravity", "NorthEast", "-annotate", f"+{width - 413}+14", "VEXLOR",
        "-gravity", "NorthWest", "-kerning", "0",
        "-fill", "#343A43", "-draw", f"line 12,33 {width - 13},33",
        "-fill", ACCENT, "-draw", "line 12,33 40,33",
        # Text panel: a dark recessed area with a faint rim.
        "-fill", "#0D0F12B0", "-stroke", "#2E343D",
        "-draw", f"roundrectangle {panel_left},{panel_top} {panel_right},{panel_bottom} 6,6",
        "-stroke", "none",
        # Bar groove: darker, with a shadow on top and a light edge below.
        "-fill", "#050607", "-draw", f"rectangle {groove_left},{groove_top} {groove_right},{groove_bottom}",
        "-fill", "#1B1F25", "-draw", f"rectangle {groove_left + 1},{groove_top + 1} {groove_right - 1},{groove_bottom - 1}",
        "-fill", "#0A0B0D", "-draw", f"line {groove_left + 1},{groove_top + 1} {groove_right - 1},{groove_top + 1}",
        "-fill", "#3A414B", "-draw", f"line {groove_left},{groove_bottom} {groove_right},{groove_bottom}",
        # A frame around the captionless window so it stands out on any desktop.
        "-fill", "none", "-stroke", "#444B55",
        "-draw", f"rectangle 0,0 {width - 1},{height - 1}",
        "-stroke", "#1E2227", "-draw", f"rectangle 1,1 {width - 2},{height - 2}",
        "-stroke", "none",
        path)


def button_args(button, state, language):
    """Arguments that draw one button in one look onto the current image."""
    font = fonts_for(language)[1]
    text_label = skin_texts.button_label(button.item, language)
    points = label_points(font, text_label, button.width)
    top, bottom, border, text = FACES[(button.primary, state)]
    shift = 1 if state == "down" else 0
    shadow = "#00000080" if button.primary else "#00000060"
    # A thin highlight along the top edge, except when pressed in.
    gloss = [] if state == "down" else [
        "-fill", "#FFFFFF30", "-draw", f"line 4,1 {button.width - 5},1"]
    label = [
        *gloss, "-font", font, "-pointsize", str(points), "-gravity", "Center",
        "-fill", shadow, "-annotate", f"+{shift}+{shift + 1}", text_label,
        "-fill", text, "-annotate", f"+{shift}+{shift}", text_label,
        "-gravity", "NorthWest",
    ]
    face = rounded_fill(button.width, button.height, 5, top, bottom, border, label)
    return [*face, "-geometry", f"+{button.left}+{button.top}", "-composite"]


def draw_state(background, state, language, path):
    args = [background]
    for button in layout.BUTTONS:
        args += button_args(button, state, language)
    magick(*args, "-alpha", "off", "-type", "TrueColor", f"BMP3:{path}")


def draw_bar(path):
    """The filled bar: an orange gradient with a soft gloss on its upper half."""
    width, height = layout.BAR_WIDTH, layout.BAR_HEIGHT
    magick(
        "-size", f"{height}x{width}", "gradient:#FFA23A-#C24E00", "-rotate", "90",
        "(", "-size", f"{width}x{height // 2}", "gradient:#FFFFFF60-#FFFFFF10", ")",
        "-geometry", "+0+0", "-composite",
        "-fill", "#00000040", "-draw", f"line 0,{height - 1} {width - 1},{height - 1}",
        "-alpha", "off", "-type", "TrueColor", f"BMP3:{path}")


def make_pictures(skins_folder):
    layout.check_layout()
    require_fonts()
    os.makedirs(skins_folder, exist_ok=True)
    with tempfile.TemporaryDirectory() as work:
        for language in languages.LANGUAGES:
            background = os.path.join(work, f"background_{language}.png")
            draw_background(background, language)
            suffix = languages.picture_suffix(language)
            for state in ("normal", "over", "down"):
                draw_state(background, state, language, os.path.join(skins_folder, f"{state}{suffix}.bmp"))
    draw_bar(os.path.join(skins_folder, "bar.bmp"))


def make_mockup(skins_folder, path, version="10", status="Click update to begin", percent=50):
    """NORMAL with sample texts and a partly filled bar, roughly as the window
    paints them, for judging the layout by eye."""
    label_x, label_y = layout.FIRMWARE_LABEL
    caption_x, caption_y = layout.VERSION_CAPTION
    version_x, version_y = layout.VERSION_TEXT
    status_x, status_y = layout.STATUS_TEXT
    bar_width = percent * layout.BAR_WIDTH // 100
    magick(
        os.path.join(skins_folder, "normal.bmp"),
        "(", os.path.join(skins_folder, "bar.bmp"), "-crop", f"{max(bar_width, 1)}x{layout.BAR_HEIGHT}+0+0", "+repage", ")",
        "-geometry", f"+{layout.BAR_LEFT}+{layout.BAR_TOP}", "-composite",
        "-font", TEXT_FONT, "-pointsize", "13", "-fill", ACCENT,
        "-annotate", f"+{status_x}+{status_y + 12}", status,
        "-pointsize", "14", "-annotate", f"+{label_x}+{label_y + 13}", "FW_V10",
        "-fill", "white", "-annotate", f"+{caption_x}+{caption_y + 13}", "Q7N0 Current FW: V",
        "-annotate", f"+{version_x}+{version_y + 13}", version,
        path)
