"""Decompression bombs as the skin's background picture: tiny files whose
headers claim pictures of gigabytes (tests/skin/data/pictures/bomb_*, made by
make_fixtures.py there). The window measures each picture before decoding it,
so each bomb is a missing picture: the window opens in its plain look, and
the updater's peak memory stays that of a start with the shipped skin.

The peak memory is checked against its bound; the time from the start to the
window is printed, not checked (the window list is polled, and a busy
machine would fail a timed check).

With the simulated library only: it is about the skin's pictures, which no
device library touches.

cases.py registers the functions of CASES (at the end); each takes the case's Run.
"""

import os
import shutil
import subprocess
from pathlib import Path

from cpu import CLOCK_TICKS, find_processes
from steps import wait_for_start
from updater import CANCEL_BUTTON
from waiting import Failure, check, wait_until

BOMBS = Path(__file__).resolve().parents[1] / "skin" / "data" / "pictures"
MEMORY_BOUND_MIB = 100


def updater_pid(updater):
    return wait_until(lambda: find_processes(["Q7N0Update.exe"], updater.identity), 30, "the updater's process")[0]


def peak_memory_mib(pid):
    """A process's peak resident memory so far (VmHWM), in MiB."""
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith("VmHWM:"):
            return int(line.split()[1]) / 1024
    raise Failure("no VmHWM in the updater's status")


def seconds_since_start(pid):
    """Seconds since the process started, by the system's clock since boot."""
    started = int(Path(f"/proc/{pid}/stat").read_text().rpartition(")")[2].split()[19]) / CLOCK_TICKS
    return float(Path("/proc/uptime").read_text().split()[0]) - started


def seconds_to_window(updater, pid):
    """Seconds from the updater's start until X shows a window of its title,
    polled every 50 ms: the window list of list_windows.exe takes a Wine
    start of its own, too slow to time a start by."""
    def shown():
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{updater.text('TITLE')}$"],
                               env={**os.environ, "DISPLAY": updater.display.name}, capture_output=True)
        return found.returncode == 0 and found.stdout.strip()
    wait_until(shown, 60, "the main window on the X display", interval=0.05)
    return seconds_since_start(pid)


def start_and_measure(run, name, bomb=None):
    """A start with `bomb` as normal.bmp (the shipped picture without one):
    the window's rectangle, the updater's peak memory once it is ready for an
    update, and what kept it from being ready (None when it was). It prints
    the memory and the seconds from the updater's start to its window."""
    with run.updater(name=name) as updater:
        if bomb is not None:
            shutil.copy2(BOMBS / bomb, updater.app / "skins" / "normal.bmp")
        updater.start()
        pid = updater_pid(updater)
        seconds = seconds_to_window(updater, pid)
        window = updater.wait_for_main_window()
        try:
            wait_for_start(updater)
            not_ready = None
        except Failure as failure:
            not_ready = failure
        memory = peak_memory_mib(pid)
        run.screenshot(updater, "start")
        if not_ready is None:
            updater.click_child(window, CANCEL_BUTTON)
            check(updater.exit_code(30) == 0, f"{name}: Cancel did not end the program")
    print(f"     {name}: peak memory {memory:.0f} MiB, window within {seconds:.1f} s of the updater's start")
    return window["rect"], memory, not_ready


def picture_bombs(run):
    shipped = start_and_measure(run, "shipped-skin")[1]
    measured = {bomb: start_and_measure(run, bomb.rpartition(".")[0], bomb)
                for bomb in ("bomb_rle8_16000.bmp", "bomb_rle8_23000.bmp", "bomb_30000.jpg")}
    for bomb, (rect, memory, not_ready) in measured.items():
        check(memory < MEMORY_BOUND_MIB, f"{bomb}: peak memory {memory:.0f} MiB, bound {MEMORY_BOUND_MIB} MiB "
                                         f"(the shipped skin's start: {shipped:.0f} MiB)")
        check(rect == (0, 0, 435, 168), f"{bomb}: window at {rect}, expected the plain look's 435 x 168")
        check(not_ready is None, f"{bomb}: {not_ready}")


CASES = {"picture_bombs": picture_bombs}
