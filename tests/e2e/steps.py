"""Steps that many cases share: the start of a run and the click that starts an update."""

import time

from device_log import ENTER_UPDATE
from updater import UPDATE_BUTTON
from waiting import Failure, wait_until, wait_until_or_none

# The status line's place in the window, clear of the bar above it and the buttons below.
STATUS_AREA = (15, 83, 425, 118)


def wait_for_start(updater, version="10"):
    """The main window once it shows the start texts and updates are enabled:
    after the first complete arrival has sent command 3 and the device has come
    back from it complete."""
    window = updater.wait_for_main_window()
    updater.wait_until_shows(updater.text("STATUS_READY"), version, 0, 30)
    wait_until(lambda: len(updater.sim_events("device")) >= 1 and len(updater.collections_present()) == 2, 30,
               "the device back after command 3")
    return window


def click_update_until_sent(updater, window, after=0.0, timeout=30):
    """Clicks Update until the device receives an enter-update command later
    than device time `after`, and returns that command: a click only starts an
    update once the device is enabled again."""
    def sent():
        return [e for e in updater.commands(ENTER_UPDATE) if e.time > after]
    deadline = time.monotonic() + timeout
    while not sent():
        if time.monotonic() > deadline:
            raise Failure("no enter-update command after clicking Update")
        updater.click_child(window, UPDATE_BUTTON)
        wait_until_or_none(sent, 3)
    return sent()[0]
