"""End-to-end cases of updates cut short and of updates in a row.

The simulated device lives inside the updater's process (it is its
HidDevice.dll), so what it keeps across runs, as a real device keeps its
flash, goes through its state file (hidsim/README.md, "The state file").

cases.py registers the functions of CASES (at the end); each takes the case's Run.
"""

import struct
import zlib

from device_log import ENTER_UPDATE
from hex_files import image_from_hex_text, make_hex
from steps import STATUS_AREA, click_update_until_sent, wait_for_start
from waiting import Failure, check, wait_until
from wine import wine_path


def firmware(size, step, version):
    """Intel HEX of `size` bytes carrying `version` where the device reads it,
    and the image the updater's reader takes from it (what the device must store)."""
    hex_text = make_hex(bytes((i * step + size) & 0xFF for i in range(size)), version=version)
    return image_from_hex_text(hex_text), hex_text


# Long enough (about 5 s of packets) to cut the transfer in its middle.
MEDIUM_VERSION = (1, 2)
MEDIUM_IMAGE, MEDIUM_HEX = firmware(8192, 7, MEDIUM_VERSION)


def shown_version(version):
    """The version as the window shows it: "%d%d" of major and minor."""
    return f"{version[0]}{version[1]}"


def read_state(path):
    """(mode, (major, minor), image or None) of a state file, checked as the
    device checks it (hidsim/README.md)."""
    data = path.read_bytes()
    check(len(data) >= 31 and data[:8] == b"Q7N0STAT" and data[8] == 2, f"{path} is not a state file")
    mode, major, minor, has_image, length = struct.unpack_from("<BBBBI", data, 9)
    check(len(data) == 31 + length, f"{path}: {len(data)} bytes for an image of {length}")
    check(struct.unpack_from("<I", data, 27 + length)[0] == zlib.crc32(data[:27 + length]), f"{path}: bad checksum")
    return ("application", "update")[mode], (major, minor), data[27:27 + length] if has_image else None


def wait_for_kept_state(state, expected, what):
    """Waits until the state file holds `expected` (mode, version, image): after
    "Finish!!!" the updater's command 3 restarts the device in application mode."""
    wait_until(lambda: read_state(state) == expected, 30, f"{what}: the device keeping {expected[:2]} and the image")


def state_settings(run, **settings):
    """Settings with a state file for the whole case, which outlives each run's
    folder; it starts absent, as for a device fresh from the factory."""
    state = run.out / run.name / "device-state.bin"
    state.parent.mkdir(parents=True, exist_ok=True)
    state.unlink(missing_ok=True)
    return state, {"state": wine_path(state), **settings}


def wait_for_finish(updater, image, version, stores_before=0):
    """The device stores one more image than `stores_before`, exactly the
    file's, and the window shows "Finish!!!" with its version and a full bar;
    returns the store event."""
    wait_until(lambda: len(updater.sim_events("store")) > stores_before, 120, "the stored image")
    updater.wait_until_shows(updater.text("STATUS_FINISHED"), shown_version(version), 100, 60)
    check(updater.stored_image.read_bytes() == image, "the stored image differs from the file's")
    return updater.sim_events("store")[-1]


def finish_update(updater, window, image, version, after=0.0):
    """Update from the click to "Finish!!!"."""
    stores_before = len(updater.sim_events("store"))
    click_update_until_sent(updater, window, after, timeout=60)
    return wait_for_finish(updater, image, version, stores_before)


def recover(run, state, image, hex_text, version):
    """A new run of the updater against a device that kept update mode and no
    image: it shows the recovery text and a dash, and Update restores the
    firmware byte for byte."""
    mode, _, kept = read_state(state)
    check(mode == "update" and kept is None, f"the device kept mode {mode} and image {kept is not None}")
    with run.updater(name="recovery", settings={"state": wine_path(state)}, firmware_text=hex_text) as updater:
        updater.start()
        window = updater.wait_for_main_window()
        opened = updater.sim_events("open")
        check(opened and opened[0]["mode"] == "update", f"the device started as {opened[:1]}")
        updater.wait_until_shows(updater.text("STATUS_FIRMWARE_MISSING"), "-", 0, 60)
        updater.screenshot().save_png(updater.workdir / "recovery.png")
        finish_update(updater, window, image, version)
        updater.screenshot().save_png(updater.workdir / "finished.png")
        wait_for_kept_state(state, ("application", version, image), "after the recovery")


def interrupted_update(run):
    """The updater's process is killed in the middle of the transfer; the
    device keeps update mode with no image, and the next run restores it."""
    state, settings = state_settings(run)
    image, version = MEDIUM_IMAGE, MEDIUM_VERSION
    with run.updater(name="interrupted", settings=settings, firmware_text=MEDIUM_HEX) as updater:
        updater.start()
        window = wait_for_start(updater)
        click_update_until_sent(updater, window, timeout=60)
        wait_until(lambda: len(updater.packets()) > len(image) // 8 // 3, 90, "a third of the transfer")
        updater.stop()
        check(not updater.sim_events("store"), "the image was stored before the updater was killed")
    recover(run, state, image, MEDIUM_HEX, version)


def power_lost(run):
    """The power goes in the middle of the transfer: both collections leave
    and the device comes back in update mode with nothing stored. The updater,
    finding no version after the transfer, starts the update again by itself
    and finishes it; the user never has to click twice."""
    packets_before_loss = 300
    state, settings = state_settings(run, power_loss_after=packets_before_loss)
    image, version = MEDIUM_IMAGE, MEDIUM_VERSION
    with run.updater(settings=settings, firmware_text=MEDIUM_HEX) as updater:
        updater.start()
        window = wait_for_start(updater)
        enter = click_update_until_sent(updater, window, timeout=60)
        lost = wait_until(lambda: [e for e in updater.sim_events("state") if e.time > enter.time and
                                   e["image"] == "-" and e["mode"] == "update" and
                                   len([p for p in updater.packets() if p.time < e.time]) >= packets_before_loss],
                          90, "the device back in update mode after the power loss")[0]
        check(not updater.sim_events("store"), "an image was stored before the power loss")
        mode, _, kept = read_state(state)
        check(mode == "update" and kept is None, f"after the power loss the device kept {mode}, image {kept}")
        updater.wait_until_shows(updater.text("STATUS_UPDATING"), "10", 0, 30, area=STATUS_AREA)
        # The updater starts again from the enter-update command, and the
        # second transfer stores the whole image.
        wait_until(lambda: [e for e in updater.commands(ENTER_UPDATE) if e.time > lost.time], 120,
                   "the enter-update command of the restart")
        wait_for_finish(updater, image, version)
        updater.screenshot().save_png(updater.workdir / "finished.png")
        check(updater.running(), "the program ended")


def five_updates(run):
    """Five updates in a row in one run, each with its own image and version:
    each ends with "Finish!!!" and its version, the device holding exactly
    that image."""
    state, settings = state_settings(run)
    # Images that differ in length and from the first byte on.
    updates = [(firmware(1024 + 16 * k, 3 + 2 * k, (2, k)), (2, k)) for k in range(5)]
    with run.updater(settings=settings, firmware_text=updates[0][0][1]) as updater:
        updater.start()
        window = wait_for_start(updater)
        after = 0.0
        for number, ((image, hex_text), version) in enumerate(updates, 1):
            (updater.app / "VexlorQ7N0.hex").write_bytes(hex_text.encode("latin-1"))
            try:
                after = finish_update(updater, window, image, version, after).time
            except Failure as error:
                raise Failure(f"update {number}: {error}") from None
            updater.screenshot().save_png(updater.workdir / f"finished-{number}.png")
            wait_for_kept_state(state, ("application", version, image), f"update {number}")
        check(len(updater.sim_events("store")) == len(updates), "not one stored image per update")


CASES = {"interrupted_update": interrupted_update, "power_lost": power_lost, "five_updates": five_updates}
