"""Runs the updater under Wine against a Q7N0, as demo.sh starts it.

    python3 tests/e2e/demo.py --build BUILD [--out DIR] [--hardware]

Without --hardware the release folder holds the simulated HidDevice.dll; with
it the hardware HidDevice.dll the release ships, which talks to the virtual
Q7N0 inside Wine's HID stack (its bus driver installed into BUILD/wineprefix-hw
on first use, its device process running while the updater does).

With a display ($DISPLAY) the window opens there and you click Update
yourself; the demo ends when you close the program. Without one it runs in a
virtual display, clicks Update itself and saves screenshots at start, during
the transfer and at the end. Either way it prints the version before and
after, the status line's last text, and whether the image the device stored
equals the file's image byte for byte; it exits non-zero when the update did
not finish.
"""

import argparse
import os
import sys
import xml.etree.ElementTree as ElementTree
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from prefixes import hardware_prefix  # noqa: E402
from steps import STATUS_AREA, click_update_until_sent  # noqa: E402
from updater import Updater  # noqa: E402
from waiting import Failure, wait_until  # noqa: E402
from wine import Display  # noqa: E402

# The status lines the window may end on, by their Strings.xml keys.
STATUS_KEYS = ["STATUS_FINISHED", "STATUS_UPDATING", "STATUS_READY", "STATUS_BUSY", "STATUS_FIRMWARE_NOT_FOUND",
               "STATUS_FIRMWARE_DAMAGED", "STATUS_FIRMWARE_TOO_LARGE"]


class DemoUpdater(Updater):
    """The updater in whichever of its languages the user's locale picks: the
    window is found by any title the staged Strings.xml gives, and from then
    on the texts and the fonts of the expected pictures are that language's."""

    def main_window(self):
        if self.language is not None:
            return super().main_window()
        titles = {self.text("TITLE"): None}
        for element in ElementTree.parse(self.app / "Strings.xml").getroot():
            title = element.find("TITLE")
            if element.tag.startswith("LANG_") and title is not None:
                titles.setdefault(title.text, element.tag[len("LANG_"):])
        for window in self.windows():
            title = window.get("title")
            if title in titles and window["class"] == "#32770" and len(window["children"]) == 3:
                if titles[title] is not None:
                    self.language = titles[title]
                    self.env["Q7N0_WINDOW_LANGUAGE"] = self.language
                return window
        return None


def status_shown(updater, version):
    for key in STATUS_KEYS:
        for percent in (100, 0):
            if updater.shows(updater.text(key), version, percent, area=STATUS_AREA):
                return updater.text(key)
    return "(not one of the program's texts)"


def summary(updater, interactive):
    versions = updater.reported_versions()
    stores = updater.sim_events("store")
    image = updater.firmware_image()
    stored = updater.stored_image.read_bytes() if updater.stored_image.exists() else None
    print(f"version before: {versions[0] if versions else '(none reported)'}")
    print(f"version after:  {versions[-1] if stores and versions else '(no update stored)'}")
    if not interactive and updater.running():
        print(f"status line:    {status_shown(updater, versions[-1] if versions else '')}")
    if stored is None:
        print("stored image:   none: the device stored no image")
    else:
        same = "equals" if stored == image else "DIFFERS FROM"
        print(f"stored image:   {len(stored)} bytes, {same} the file's image ({len(image)} bytes)")
    return bool(stores) and stored == image


def run_interactive(build, out, display, hardware):
    with DemoUpdater(build, out / "run", display, hardware=hardware) as updater:
        updater.start()
        updater.wait_for_main_window()
        print(f"The updater is open on your display: click Update, wait for \"{updater.text('STATUS_FINISHED')}\", "
              "then Cancel.")
        updater.process.wait()
        finished = summary(updater, interactive=True)
    return finished


def run_unattended(build, out, display, hardware):
    shots = out / "screenshots"
    shots.mkdir(parents=True, exist_ok=True)
    with DemoUpdater(build, out / "run", display, hardware=hardware) as updater:
        updater.start()
        window = updater.wait_for_main_window()
        print(f"the window speaks {updater.language or 'English'} (its title: {window.get('title')})")
        wait_until(lambda: len(updater.sim_events("device")) >= 1, 30, "the device ready after command 3")
        # The status line alone: outside it the window shows the pictures of
        # its language, which the expected picture is not drawn from.
        updater.wait_until_shows(updater.text("STATUS_READY"), updater.reported_versions()[0], 0, 30,
                                 area=STATUS_AREA)
        updater.screenshot().save_png(shots / "1-start.png")
        print("clicking Update; the device re-enumerates, then about 18 s of transfer follow")
        click_update_until_sent(updater, window, timeout=60)
        wait_until(lambda: len(updater.packets()) > 1600, 90, "the transfer")
        updater.screenshot().save_png(shots / "2-transfer.png")
        wait_until(lambda: updater.sim_events("store"), 60, "the stored image")
        try:
            updater.wait_until_shows(updater.text("STATUS_FINISHED"), updater.reported_versions()[-1], 100, 30,
                                     area=STATUS_AREA)
        except Failure:
            pass  # the summary says what the window shows instead
        updater.screenshot().save_png(shots / "3-end.png")
        finished = summary(updater, interactive=False)
    print(f"screenshots:    {shots}")
    return finished


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", required=True, type=Path)
    parser.add_argument("--out", type=Path)
    parser.add_argument("--hardware", action="store_true",
                        help="the release's hardware HidDevice.dll against the virtual device")
    args = parser.parse_args()
    build = args.build.resolve()
    out = (args.out or build / "demo").resolve()
    interactive = bool(os.environ.get("DISPLAY"))
    display = Display(use_existing=interactive)
    if args.hardware:
        out = out / "hardware"
        print(f"release folder with the hardware HidDevice.dll: {out / 'run' / 'app'}")
        print(f"the virtual Q7N0 runs in the Wine prefix {hardware_prefix(build)}")
    else:
        print(f"release folder with the simulated device: {out / 'run' / 'app'}")
    try:
        finished = (run_interactive if interactive else run_unattended)(build, out, display, args.hardware)
    except Failure as error:
        print(f"demo failed: {error}")
        finished = False
    finally:
        display.close()
    print("update finished" if finished else "update did NOT finish")
    return 0 if finished else 1


if __name__ == "__main__":
    sys.exit(main())
