"""A hid.dll planted beside the program (tests/e2e/planted_hid_win.cpp), as
one would be in a downloads folder: the window and the command line load the
hardware HidDevice.dll beside them, but its imports only from System32, so
the planted DLL never runs (its DllMain would leave a marker file beside it),
and the updater still finds, lists and updates the units.

With the hardware library only: it is the one that imports hid.dll; the
simulated library imports nothing a planted DLL could stand in for.

cases.py registers the functions of CASES (at the end); each takes the case's Run.
"""

import shutil

from cli_cases import IMAGE, SERIALS, CliRun, events
from steps import wait_for_start
from updater import CANCEL_BUTTON
from waiting import check

MARKER = "planted-hid-loaded.txt"


def plant(build, folder):
    shutil.copy2(build / "tests" / "e2e" / "planted" / "hid.dll", folder / "hid.dll")


def check_not_loaded(folder, after):
    check(not (folder / MARKER).exists(), f"the hid.dll beside the program was loaded by {after}")


def planted_hid_dll(run):
    with run.updater() as updater:
        plant(run.build, updater.app)
        updater.start()
        updater.wait_for_main_window()
        check_not_loaded(updater.app, "the window")
        window = wait_for_start(updater)
        check_not_loaded(updater.app, "the window")
        updater.click_child(window, CANCEL_BUTTON)
        check(updater.exit_code(30) == 0, "Cancel did not end the program")

    with CliRun(run, [{}, {}]) as setup:
        plant(run.build, setup.app)
        listed = [e["serial"] for e in events(setup.expect(0, "list", "--json"), "unit")]
        check(listed == list(SERIALS[:2]), f"listed {listed}")
        check_not_loaded(setup.app, "q7n0-cli list")
        results = events(setup.expect(0, "update", "--serial", SERIALS[0], "--json"), "result")
        check(len(results) == 1 and results[0]["ok"], f"results {results}")
        check(setup.units[0].stored_image.read_bytes() == IMAGE, "the stored image differs from the file's")
        check_not_loaded(setup.app, "q7n0-cli update")


CASES = {"planted_hid_dll": planted_hid_dll}
