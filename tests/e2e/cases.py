"""End-to-end tests of the updater under Wine against the Q7N0.

    python3 tests/e2e/cases.py --build BUILD [--out DIR] [--hardware] [CASE ...]

BUILD is the x86_64 cross build (it holds stage/, hidsim/HidDevice.dll,
hidlib/HidDevice.dll, vdevice/ and the helper programs of tests/e2e). Without
--hardware the cases run with the simulated HidDevice.dll; with it, with the
hardware HidDevice.dll the release ships against the virtual Q7N0 (its bus
driver installed into a prepared Wine prefix on first use, a device process
per run). Without CASE every case of that library runs. Each case runs in a
virtual display and a Wine prefix of its own (prefixes.py), so that several
processes of this script can run cases side by side; it leaves its folder
(device log, debug lines, screenshots) under --out, `hw_<case>` for the
hardware library's.
"""

import argparse
import shutil
import signal
import subprocess
import sys
import time
import traceback
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from device_log import COMMAND_3, DATA_USAGE, ENTER_UPDATE, TRANSFER_HEADER, VERSION_QUERY, command_byte  # noqa: E402
from hex_files import SEGMENT_SIZE, make_hex  # noqa: E402
from pacing_report import pacing_report  # noqa: E402
from pictures import read_bmp  # noqa: E402
from prefixes import case_prefix  # noqa: E402
from steps import STATUS_AREA, click_update_until_sent, wait_for_start  # noqa: E402
from updater import CANCEL_BUTTON, UPDATE_BUTTON, Updater  # noqa: E402
from waiting import Failure, check, wait_until  # noqa: E402
from wine import Display, wine_environment  # noqa: E402
import ui_cases  # noqa: E402
import recovery_cases  # noqa: E402
import write_failure_cases  # noqa: E402
import cli_cases  # noqa: E402
import line_cases  # noqa: E402
import line_benchmark  # noqa: E402
import verdict_cases  # noqa: E402
import picture_bomb_cases  # noqa: E402
import planted_library_cases  # noqa: E402

# A small image keeps the cases that are not about the sample file short.
SMALL_FIRMWARE = make_hex(bytes((i * 7) & 0xFF for i in range(1024)), version=(1, 2))
# Long enough to act on the window while it is sent (about 5 s).
MEDIUM_FIRMWARE = make_hex(bytes((i * 7) & 0xFF for i in range(8192)), version=(1, 2))

CASES = {}
# The cases that run with the hardware library against the virtual device too,
# in the order they are defined. The others, from other modules included, run
# with the simulated library only.
HARDWARE_CASES = []


def case(function):
    """A case for both libraries: the same checks on the simulated library and
    on the hardware one against the virtual device, read from either log."""
    CASES[function.__name__] = function
    HARDWARE_CASES.append(function.__name__)
    return function


def simulated_case(function):
    """A case for the simulated library only (each says why where it is defined)."""
    CASES[function.__name__] = function
    return function


def click_update_until_shows(updater, window, status, timeout=30):
    """Clicks Update until the window shows `status` with the version and an
    empty bar: a click only counts once the window has heard that the device
    is back after command 3, which with the hardware library comes a moment
    after the device process made it present."""
    deadline = time.monotonic() + timeout
    while True:
        updater.click_child(window, UPDATE_BUTTON)
        try:
            updater.wait_until_shows(status, "10", 0, 3)
            return
        except Failure:
            if time.monotonic() > deadline:
                raise


def check_transfer(updater, enter, image):
    """The header and every packet after the enter-update command `enter`, byte for byte.
    Times are when the host sent each report (`sent`)."""
    headers = [e for e in updater.commands(TRANSFER_HEADER) if e.sent > enter.sent]
    check(headers, "no transfer header")
    header = headers[0]
    check(header.sent - enter.sent >= 10000, f"header only {header.sent - enter.sent:.0f} ms after enter-update")
    between = [e for e in updater.sim_events() if e.kind in ("ord4", "ord5") and enter.sent < e.sent < header.sent]
    check(not between, f"sent while the device re-enumerated: {between[:3]}")
    size = len(image)
    check(header["data"] == "0732%02x%02x00000000" % ((size >> 8) & 0xFF, size & 0xFF),
          f"header {header['data']} for an image of {size} bytes")
    packets = [e for e in updater.packets() if e.sent > header.sent][:size // 8 + 1]
    padded = image + bytes(8 - size % 8)
    expected = [padded[8 * k:8 * k + 8].hex() for k in range(size // 8 + 1)]
    check([p["data"] for p in packets] == expected, "the data packets differ from the image")
    return packets


# ---------------------------------------------------------------- cases

@case
def start(run):
    with run.updater() as updater:
        updater.start()
        window = wait_for_start(updater)
        left, top, right, bottom = window["rect"]
        normal = read_bmp(updater.app / "skins" / "normal.bmp")
        check((left, top, right - left, bottom - top) == (0, 0, normal.width, normal.height),
              f"window at {window['rect']}, expected (0, 0) and {normal.width} x {normal.height}")
        run.screenshot(updater, "start")
        if not updater.hardware:
            # The library's own calls are in the simulated library's log only: a
            # device sees reports, not calls.
            calls = [e.kind for e in updater.sim_events() if e.kind in ("ord7", "ord8", "ord2")]
            check(calls[:3] == ["ord7", "ord8", "ord2"], f"first calls {calls[:3]}")
        events = updater.sim_events()
        queries = [e for e in events if command_byte(e) == VERSION_QUERY]
        check(queries, "no version query")
        check(updater.reported_versions()[:1] == ["10"], f"versions answered {updater.reported_versions()}")
        first_command3 = updater.commands(COMMAND_3)
        check(len(first_command3) >= 1, "no command 3")
        # Announced to the window (simulated library) or made present by the
        # device (hardware library) before the updater sent command 3.
        arrivals = [e for e in updater.collection_changes() if e["state"] == "1" and e.time < first_command3[0].sent]
        check(len({e["usage"] for e in arrivals}) == 2, "command 3 before both collections arrived")
        opened = [line for line in updater.debug_lines() if line.startswith("MONITOROPEN:dwDeviceID=")]
        check(opened, "no arrival debug line")
        # The first arrivals the window heard of are the two collections.
        check({line.partition(",usage:")[2] for line in opened[:2]} == {"0x1,uagePage:0xff01",
                                                                      "0xff00,uagePage:0xff00"},
              f"first arrival debug lines {opened[:2]}")


@case
def full_update(run):
    with run.updater() as updater, updater.sample_cpu() as cpu:
        updater.start()
        window = wait_for_start(updater)
        image = updater.firmware_image()
        enter = click_update_until_sent(updater, window)
        updater.wait_until_shows(updater.text("STATUS_UPDATING"), "10", 0, 10)
        wait_until(lambda: len(updater.sim_events("ord4")) > 1000, 60, "the transfer")
        run.screenshot(updater, "transfer")
        wait_until(lambda: updater.sim_events("store"), 60, "the stored image")
        updater.wait_until_shows(updater.text("STATUS_FINISHED"), "11", 100, 30)
        run.screenshot(updater, "finished")
        packets = check_transfer(updater, enter, image)
        check(updater.stored_image.read_bytes() == image, "the stored image differs from the file's")
        store = updater.sim_events("store")[0]
        wait_until(lambda: [e for e in updater.commands(COMMAND_3) if e.time > store.time], 20, "command 3")
        check("SendFwToDevice" in updater.debug_lines(), "no SendFwToDevice debug line")
        run.report_pacing(updater, packets, cpu, enter)

        # A second update on the same run succeeds too.
        second = click_update_until_sent(updater, window, after=store.time, timeout=60)
        wait_until(lambda: len(updater.sim_events("store")) >= 2, 90, "the second stored image")
        check_transfer(updater, second, image)
        updater.wait_until_shows(updater.text("STATUS_FINISHED"), "11", 100, 30)


@case
def no_answer_after_transfer(run):
    with run.updater(settings={"silent_version_queries": 10}, firmware_text=SMALL_FIRMWARE) as updater:
        updater.start()
        window = wait_for_start(updater)
        enter = click_update_until_sent(updater, window)
        store = wait_until(lambda: updater.sim_events("store"), 60, "the stored image")[0]
        restart = wait_until(lambda: [e for e in updater.commands(ENTER_UPDATE) if e.time > store.time], 40,
                             "the enter-update command of the restart")[0]
        queries = [e for e in updater.commands(VERSION_QUERY) if store.time < e.time < restart.time]
        check(len(queries) == 10, f"{len(queries)} version queries before the restart, expected 10")
        updater.wait_until_shows(updater.text("STATUS_UPDATING"), "10", 0, 10)
        run.screenshot(updater, "restarted")
        check(enter.time < store.time, "image stored before the enter-update command")


# The program shows this before it has read any of its files, in its built-in English.
LIBRARY_MISSING_TEXT = "HidDevice.dll is missing or damaged"


def staged_text(key):
    """The text of `key` in a run's staged Strings.xml, for warns_and_ends."""
    return lambda updater: updater.text(key)


def warns_and_ends(run, expected_text, name=None, **options):
    """The program shows one warning box with the text `expected_text(updater)`
    gives, and after OK it ends with exit code 0."""
    with run.updater(name=name, **options) as updater:
        updater.start()
        box = wait_until(updater.message_box, 60, "the message box")
        run.screenshot(updater, "message-box")
        check(box["caption"] == updater.text("TITLE"), f"caption {box['caption']!r}")
        check(box["text"] == expected_text(updater), f"text {box['text']!r}")
        left, top, right, bottom = box["buttons"]["OK"]
        updater.click((left + right) // 2, (top + bottom) // 2)
        code = updater.exit_code(30)
        check(code == 0, f"exit code {code}")


@case
def absent_device(run):
    # A unit kept out: the device process runs but plugs nothing in.
    warns_and_ends(run, staged_text("WRONG_DEVICE"), settings={"attached": 0})
    if run.hardware:
        # No device process at all: nothing on the bus, as with no unit plugged in.
        warns_and_ends(run, staged_text("WRONG_DEVICE"), name="not-started", device_process=False)


@case
def wrong_device(run):
    warns_and_ends(run, staged_text("WRONG_DEVICE"), settings={"product_id": "0x600C"})


# Simulated only: it is about the DLL file itself, which is absent; no library
# runs, so which one would have is beside the point.
@simulated_case
def library_missing(run):
    warns_and_ends(run, lambda _: LIBRARY_MISSING_TEXT, remove=["HidDevice.dll"])


@case
def refused_firmware(run):
    good = SMALL_FIRMWARE.split("\r\n")
    files = [
        ("missing", None, "STATUS_FIRMWARE_NOT_FOUND"),
        ("bad checksum", "\r\n".join(good[:3] + [good[3][:-2] + "00"] + good[4:]), "STATUS_FIRMWARE_DAMAGED"),
        ("no end record", "\r\n".join(good[:-2]) + "\r\n", "STATUS_FIRMWARE_DAMAGED"),
        # A whole segment: one byte more than the transfer header's 16-bit size announces.
        ("too large", make_hex(bytes(SEGMENT_SIZE)), "STATUS_FIRMWARE_TOO_LARGE"),
    ]
    for label, text, status_key in files:
        remove = ["VexlorQ7N0.hex"] if text is None else []
        with run.updater(name=label.replace(" ", "-"), remove=remove, firmware_text=text) as updater:
            updater.start()
            window = wait_for_start(updater)
            click_update_until_shows(updater, window, updater.text(status_key))
            time.sleep(1)
            check(not updater.commands(ENTER_UPDATE), f"{label}: enter-update sent")
            check(not updater.sim_events("ord4"), f"{label}: data sent")


@case
def cancel(run):
    with run.updater() as updater:
        updater.start()
        window = wait_for_start(updater)
        updater.click_child(window, CANCEL_BUTTON)
        code = updater.exit_code(30)
        check(code == 0, f"exit code {code} after Cancel")

    # Escape reaches the window: while idle it closes it, as Cancel does.
    with run.updater(name="escape") as updater:
        updater.start()
        window = wait_for_start(updater)
        updater.key(window, "Escape")
        code = updater.exit_code(30)
        check(code == 0, f"exit code {code} after Escape")

    with run.updater(name="during-transfer", firmware_text=MEDIUM_FIRMWARE) as updater:
        updater.start()
        window = wait_for_start(updater)
        click_update_until_sent(updater, window)
        wait_until(lambda: len(updater.sim_events("ord4")) > 20, 60, "the transfer")
        updater.key(window, "Escape")
        updater.wait_until_shows(updater.text("STATUS_BUSY"), "10", 0, 5, area=STATUS_AREA)
        check(updater.running(), "Escape ended the program during the transfer")
        run.screenshot(updater, "close-refused")
        updater.click_child(window, CANCEL_BUTTON)
        time.sleep(1)
        check(updater.running(), "Cancel ended the program during the transfer")
        wait_until(lambda: updater.sim_events("store"), 60, "the stored image")
        updater.wait_until_shows(updater.text("STATUS_FINISHED"), "12", 100, 30)


# Simulated only: it is about the skin's pictures, hover looks and dragging the
# window, none of which touches the device library.
@simulated_case
def skin(run):
    with run.updater() as updater:
        updater.start()
        window = wait_for_start(updater)

        # Hovering a button shows its look from the OVER picture.
        over = read_bmp(updater.app / "skins" / "over.bmp")
        left, top, right, bottom = window["children"][UPDATE_BUTTON]["rect"]
        updater.move_pointer((left + right) // 2, (top + bottom) // 2)
        wait_until(lambda: updater.screenshot().crop(left, top, right - left, bottom - top).differences(
            over.crop(left, top, right - left, bottom - top)) == 0, 10, "the Update button's hover look")
        run.screenshot(updater, "hover")

        # A press on the background drags the window; a second drag starts where the first ended.
        # The pointer moves on only when the window has followed it, so that a
        # busy machine's late drag loop is not taken for none.
        def wait_for_window_at(wanted):
            wait_until(lambda: (updater.main_window() or {}).get("rect", ())[:2] == wanted, 10,
                       f"the window dragged to {wanted}")

        for step, (x, y) in enumerate([(300, 20), (400, 120)]):
            start = 100 * step
            updater.xdotool("mousemove", x, y, "mousedown", 1)
            time.sleep(0.5)
            for moved in (50, 100):
                updater.xdotool("mousemove", x + moved, y + moved)
                wait_for_window_at((start + moved, start + moved))
            updater.xdotool("mouseup", 1)
            time.sleep(0.3)
            wait_for_window_at((start + 100, start + 100))
        run.screenshot(updater, "dragged")

    with run.updater(name="no-pictures", remove=["skins"]) as updater:
        updater.start()
        window = updater.wait_for_main_window()
        check(window["rect"] == (0, 0, 435, 168), f"window at {window['rect']} without the skin's pictures")
        check(updater.screenshot().pixel(5, 5) == (36, 38, 44), "no plain dark background without pictures")
        run.screenshot(updater, "no-pictures")
        updater.click_child(window, CANCEL_BUTTON)
        check(updater.exit_code(30) == 0, "Cancel did not end the program without the skin's pictures")


@case
def lost_collection(run):
    settings = {"lose_data_collection_after": 100}
    with run.updater(settings=settings, firmware_text=MEDIUM_FIRMWARE) as updater:
        updater.start()
        window = wait_for_start(updater)
        image = updater.firmware_image()
        enter = click_update_until_sent(updater, window)
        # The data collection goes during the first transfer: the first packet
        # after it reaches no collection, its write fails, and the update starts
        # again at once from the enter-update command, with no version query.
        restart = wait_until(lambda: [e for e in updater.commands(ENTER_UPDATE) if e.time > enter.time], 120,
                             "the enter-update command of the restart")[0]
        header = [e for e in updater.commands(TRANSFER_HEADER) if enter.time < e.time < restart.time]
        check(header, "no transfer header before the restart")
        losses = [e for e in updater.collection_changes()
                  if e["usage"] == DATA_USAGE and e["state"] == "0" and header[0].time < e.time < restart.time]
        check(losses, "the data collection did not leave during the first transfer")
        taken = [e for e in updater.packets() if header[0].time < e.time < restart.time and e["outcome"] == "accepted"]
        check(len(taken) == settings["lose_data_collection_after"],
              f"the device took {len(taken)} packets of the first transfer, expected "
              f"{settings['lose_data_collection_after']}")
        refusals = [line for line in updater.debug_lines() if line.startswith("write refused: packet ")]
        check(len(refusals) == 1, f"refused writes in the debug lines: {refusals}")
        refused_packet = int(refusals[0].rsplit(" ", 1)[1])
        check(refused_packet >= len(taken), f"packet {refused_packet} refused, but the device took {len(taken)}")
        if not updater.hardware:
            # The simulated library hands the device the one packet to the lost
            # id; the hardware one's writes to a collection that has gone fail in
            # the HID stack and never reach the device.
            lost = [e for e in updater.packets() if header[0].time < e.time < restart.time and
                    e["outcome"] == "unknown-id"]
            check(len(lost) == 1 and lost[0]["result"] == "0",
                  f"{len(lost)} packets went out after the data collection was lost, expected the one refused")
        queries = [e for e in updater.commands(VERSION_QUERY) if header[0].time < e.time < restart.time]
        check(not queries, f"{len(queries)} version queries before the restart, expected none")
        # The device comes back whole after the enter-update command, and the second transfer succeeds.
        wait_until(lambda: updater.sim_events("store"), 90, "the stored image")
        check_transfer(updater, restart, image)
        updater.wait_until_shows(updater.text("STATUS_FINISHED"), "12", 100, 30)
        check(updater.running(), "the program ended")


# The window in each language, and the keyboard.
CASES.update(ui_cases.CASES)
# Decompression bombs as skin pictures: about the pictures, so with the simulated library only.
CASES.update(picture_bomb_cases.CASES)
# Updates cut short (the device keeps its state across runs), and updates in a
# row: about the device, so with both libraries.
CASES.update(recovery_cases.CASES)
HARDWARE_CASES.extend(recovery_cases.CASES)
# Writes the device refuses: with both libraries.
CASES.update(write_failure_cases.CASES)
HARDWARE_CASES.extend(write_failure_cases.CASES)
# The command-line updater with two units: with both libraries.
CASES.update(cli_cases.CASES)
HARDWARE_CASES.extend(cli_cases.CASES)
CASES.update(verdict_cases.CASES)
HARDWARE_CASES.extend(verdict_cases.CASES)
# The production line: units at once, the hash, the report, the station: with both libraries.
CASES.update(line_cases.CASES)
# Under Wine the hardware library lists two virtual units with one serial as
# one unit (seen: `list` shows the serial once), so duplicates are the
# simulated library's case alone.
HARDWARE_CASES.extend(name for name in line_cases.CASES if name != "line_duplicates")
# Its throughput, printed: with both libraries (check.sh runs the simulated one).
CASES.update(line_benchmark.CASES)
HARDWARE_CASES.extend(line_benchmark.CASES)
# A hid.dll planted beside the program: with the hardware library only, the
# one that imports hid.dll.
HARDWARE_ONLY_CASES = list(planted_library_cases.CASES)
CASES.update(planted_library_cases.CASES)
HARDWARE_CASES.extend(planted_library_cases.CASES)


# ---------------------------------------------------------------- running

class Run:
    """One case with one library, in a virtual display and a Wine prefix of
    its own (its folder's `wineprefix`), so that cases can run side by side;
    `name` is its folder under `out`."""

    def __init__(self, build, out, case_name, hardware=False):
        self.build, self.out, self.hardware = build, out, hardware
        self.name = f"hw_{case_name}" if hardware else case_name
        self.prefix = out / self.name / "wineprefix"
        self.display = None

    def __enter__(self):
        case_prefix(self.build, self.prefix, self.hardware)
        self.display = Display(use_existing=False)
        return self

    def __exit__(self, *_):
        self.display.close()

    def updater(self, name=None, **options):
        folder = self.out / self.name / (name or "run")
        return Updater(self.build, folder, self.display, hardware=self.hardware, prefix=self.prefix, **options)

    def screenshot(self, updater, label):
        updater.screenshot().save_png(updater.workdir / f"{label}.png")

    def report_pacing(self, updater, packets, cpu=None, enter=None):
        """Prints the pacing report of `packets` (pacing_report.py) and keeps it
        in <out>/pacing.txt (pacing_hw.txt for the hardware library)."""
        report = pacing_report(updater, packets, cpu, enter)
        print(report, end="")
        (self.out / ("pacing_hw.txt" if self.hardware else "pacing.txt")).write_text(report)


def stop_wine_server(prefix):
    """Ends the Wine server of `prefix` and waits until it is gone."""
    env = wine_environment()
    env["WINEPREFIX"] = str(prefix)
    for flag in ("-k", "-w"):
        subprocess.run(["wineserver", flag], env=env, stderr=subprocess.DEVNULL, timeout=60)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", required=True, type=Path)
    parser.add_argument("--out", type=Path)
    parser.add_argument("--hardware", action="store_true",
                        help="the hardware HidDevice.dll against the virtual device instead of the simulated one")
    parser.add_argument("cases", nargs="*")
    args = parser.parse_args()
    known = HARDWARE_CASES if args.hardware else [name for name in CASES if name not in HARDWARE_ONLY_CASES]
    names = args.cases or known
    unknown = [n for n in names if n not in known]
    if unknown:
        parser.error(f"unknown case{' for the hardware library' if args.hardware else ''}: {', '.join(unknown)} "
                     f"(cases: {', '.join(known)})")
    out = (args.out or args.build / "e2e").resolve()
    # A test runner that gives up sends SIGTERM: end through the runs' cleanup,
    # which stops the device process and the prefix's Wine.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    failed = []
    for name in names:
        began = time.monotonic()
        run = Run(args.build.resolve(), out, name, hardware=args.hardware)
        try:
            with run:
                CASES[name](run)
            # A passing case's prefix is of no more use; a failing one's holds the
            # driver's log. Its Wine server goes first: it writes the registry
            # into the prefix as it ends, which would race the removal.
            stop_wine_server(run.prefix)
            shutil.rmtree(run.prefix)
            print(f"PASS {run.name} ({time.monotonic() - began:.0f} s)")
        except Exception as error:  # one failing case must not hide the others
            failed.append(name)
            print(f"FAIL {run.name}: {error}")
            if not isinstance(error, Failure):
                traceback.print_exc()
            print(f"     its files: {out / run.name}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
