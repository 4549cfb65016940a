"""End-to-end cases of the window's languages and of the keyboard, and the
demo in a language other than English.

cases.py registers the functions of CASES (at the end); each takes the case's Run.
"""

import json
import os
import subprocess
import sys
import time
import xml.etree.ElementTree as ElementTree
from pathlib import Path

from device_log import ENTER_UPDATE
from pictures import read_bmp
from steps import STATUS_AREA
from updater import CANCEL_BUTTON, UPDATE_BUTTON, WEB_SITE_BUTTON, Updater
from waiting import check, wait_until

# Each shipped language and a locale of it for the Wine process, from which
# Wine derives the user's interface language: assets/languages.json lists them.
LANGUAGES_FILE = Path(__file__).resolve().parents[2] / "assets" / "languages.json"
LOCALES = {language["name"]: language["posix_locale"]
           for language in json.loads(LANGUAGES_FILE.read_text(encoding="utf-8"))["languages"]}
BUTTON_NAMES = {UPDATE_BUTTON: "NAME_UPDATE", CANCEL_BUTTON: "NAME_CANCEL", WEB_SITE_BUTTON: "NAME_OFFSITE"}


class LocalizedUpdater(Updater):
    """One run of the updater with the locale of `language`, whose texts and
    main window's title are that language's."""

    def __init__(self, run, language, **options):
        super().__init__(run.build, run.out / run.name / language, run.display, prefix=run.prefix,
                         language=language, **options)
        for variable in ("LANG", "LC_ALL", "LC_MESSAGES"):
            self.env[variable] = LOCALES[language]
        self.env["LANGUAGE"] = LOCALES[language].split(".")[0]

    def expected_picture(self, status, version, percent):
        # The probe takes the status line on its command line, which Wine
        # decodes in the locale's character set: one that exists on every
        # machine keeps it UTF-8 whichever language the updater runs in. The
        # language, which picks the fonts, it takes from its own variable.
        locale_env = self.env
        self.env = {**locale_env, "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8", "LC_MESSAGES": "C.UTF-8",
                    "Q7N0_WINDOW_LANGUAGE": self.language}
        try:
            return super().expected_picture(status, version, percent)
        finally:
            self.env = locale_env

    def picture(self, item):
        """The skin picture item (NORMAL, OVER, DOWN) of this run's language."""
        skins = ElementTree.parse(self.app / "Skins.xml").getroot()
        name = skins.find(f"LANG_{self.language}/{item}")
        return read_bmp(self.app / "skins" / (name if name is not None else skins.find(f"MAIN/{item}")).text)


def button_matches(screen, window, index, picture):
    """True when button `index` shows exactly its part of `picture`."""
    left, top, right, bottom = window["children"][index]["rect"]
    w_left, w_top = window["rect"][:2]
    shown = screen.crop(left, top, right - left, bottom - top)
    return shown.differences(picture.crop(left - w_left, top - w_top, right - left, bottom - top)) == 0


def languages(run):
    """The updater in each shipped language: its title, status line, button
    names and button pictures are that language's, and the status lines differ."""
    status_lines = {}
    for language in LOCALES:
        with LocalizedUpdater(run, language) as updater:
            updater.start()
            window = updater.wait_for_main_window()
            ready = updater.text("STATUS_READY")
            updater.wait_until_shows(ready, "10", 0, 30, area=STATUS_AREA)
            screen = updater.screenshot()
            screen.save_png(run.out / run.name / f"start_{language}.png")
            names = [child.get("text", "") for child in window["children"]]
            expected = [updater.text(BUTTON_NAMES[index]) for index in range(3)]
            check(names == expected, f"{language}: button names {names}, expected {expected}")
            normal = updater.picture("NORMAL")
            for index in range(3):
                check(button_matches(screen, window, index, normal),
                      f"{language}: button {index} is not its NORMAL look of the language's picture")
            left, top = window["rect"][:2]
            a_left, a_top, a_right, a_bottom = STATUS_AREA
            status = screen.crop(left + a_left, top + a_top, a_right - a_left, a_bottom - a_top)
            background = normal.crop(a_left, a_top, a_right - a_left, a_bottom - a_top)
            check(status.differences(background) > 50, f"{language}: the status line is empty")
            status_lines[language] = status.rgb
    same = [(a, b) for a in status_lines for b in status_lines if a < b and status_lines[a] == status_lines[b]]
    check(not same, f"the same status line in {same}")


def keyboard_update(run):
    """A whole update with the keyboard alone: Tab moves a visible focus mark
    between the buttons, Space presses Update, and Enter presses Cancel."""
    with LocalizedUpdater(run, "en") as updater:
        updater.start()
        window = updater.wait_for_main_window()
        updater.wait_until_shows(updater.text("STATUS_READY"), "10", 0, 30)
        normal = updater.picture("NORMAL")
        # Before any key no focus mark shows: a mouse user sees the skin as made.
        check(all(button_matches(updater.screenshot(), window, index, normal) for index in range(3)),
              "a focus mark shows before any key was pressed")

        # The focus starts on Update; Tab goes to Cancel, the web-site button, and back to Update.
        for focused in (CANCEL_BUTTON, WEB_SITE_BUTTON, UPDATE_BUTTON):
            updater.key(window, "Tab")
            wait_until(lambda: not button_matches(updater.screenshot(), window, focused, normal), 10,
                       f"the focus mark on button {focused}")
            screen = updater.screenshot()
            others = [index for index in range(3) if index != focused]
            check(all(button_matches(screen, window, index, normal) for index in others),
                  f"a focus mark on another button than {focused}")
            screen.save_png(updater.workdir / f"focus-{focused}.png")

        # Updates are enabled once the device is back after command 3: press Space until one starts.
        deadline = time.monotonic() + 40
        while not updater.commands(ENTER_UPDATE):
            check(time.monotonic() < deadline, "Space on Update sent no enter-update command")
            updater.key(window, "space")
            pressed = time.monotonic()
            while not updater.commands(ENTER_UPDATE) and time.monotonic() - pressed < 3:
                time.sleep(0.25)
        updater.wait_until_shows(updater.text("STATUS_UPDATING"), "10", 0, 10, area=STATUS_AREA)
        wait_until(lambda: updater.sim_events("store"), 90, "the stored image")
        updater.wait_until_shows(updater.text("STATUS_FINISHED"), "11", 100, 30, area=STATUS_AREA)
        check(updater.stored_image.read_bytes() == updater.firmware_image(), "the stored image differs from the file's")
        updater.screenshot().save_png(updater.workdir / "finished.png")

        # Enter presses the focused button: Tab to Cancel, Enter ends the program.
        updater.key(window, "Tab")
        wait_until(lambda: not button_matches(updater.screenshot(), window, CANCEL_BUTTON, normal), 10,
                   "the focus mark on Cancel")
        updater.key(window, "Return")
        code = updater.exit_code(30)
        check(code == 0, f"exit code {code} after Enter on Cancel")


def demo_language(run):
    """demo.sh's run without a display, as `LANG=de_DE.UTF-8 ./demo.sh` starts
    it: the window opens in German (which takes the locale that
    scripts/install-deps.sh generates), the demo finds it by its German
    title, reads its German status lines and ends with the update finished."""
    out = run.out / run.name / "demo"
    env = {key: value for key, value in os.environ.items() if key not in ("DISPLAY", "LC_ALL", "LC_MESSAGES")}
    env.update({"LANG": LOCALES["de"], "WINEPREFIX": str(run.prefix)})
    done = subprocess.run([sys.executable, str(Path(__file__).resolve().parent / "demo.py"), "--build",
                           str(run.build), "--out", str(out)], env=env, capture_output=True, text=True, timeout=400)
    (run.out / run.name / "demo-output.txt").write_text(done.stdout + done.stderr)
    check("the window speaks de " in done.stdout, f"the demo did not find the German window: {done.stdout[-600:]}")
    check(done.returncode == 0 and "update finished" in done.stdout,
          f"the demo exited {done.returncode}: {done.stdout[-600:]}")


CASES = {"languages": languages, "keyboard_update": keyboard_update, "demo_language": demo_language}
