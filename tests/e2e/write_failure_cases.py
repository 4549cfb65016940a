"""End-to-end cases of writes the device refuses: a refused write is never
confirmed, and the window never shows "Finish!!!" over an image that is not
the file's.

The device refuses through its `refuse_*` settings (hidsim/README.md); with
the hardware library the virtual device's driver fails those writes, so
ordinals 4 and 5 return 0 there as well, and the device process logs them as
refused without handing them to the device.

cases.py registers the functions of CASES (at the end); each takes the case's Run.
"""

from device_log import ENTER_UPDATE, TRANSFER_HEADER, VERSION_QUERY, command_byte
from recovery_cases import firmware, wait_for_finish
from steps import STATUS_AREA, click_update_until_sent, wait_for_start
from waiting import check, wait_until

VERSION = (1, 3)
# 2,048 bytes: 257 packets, about 2 s of transfer.
IMAGE, HEX_TEXT = firmware(2048, 5, VERSION)


def failed_write(run):
    """The device refuses data packet 40 of the first transfer. Nothing after
    it is sent and no version is asked for; the update starts again from the
    enter-update command, and the second, whole transfer ends in "Finish!!!"
    with the file's image stored byte for byte."""
    refused_packet = 40
    settings = {"refuse_packets": refused_packet}
    with run.updater(settings=settings, firmware_text=HEX_TEXT) as updater:
        updater.start()
        window = wait_for_start(updater)
        enter = click_update_until_sent(updater, window)
        restart = wait_until(lambda: [e for e in updater.commands(ENTER_UPDATE) if e.time > enter.time], 120,
                             "the enter-update command after the refused packet")[0]
        header = [e for e in updater.commands(TRANSFER_HEADER) if enter.time < e.time < restart.time]
        check(len(header) == 1, f"{len(header)} transfer headers before the restart, expected 1")
        first = [e for e in updater.packets() if header[0].time < e.time < restart.time]
        outcomes = [e["outcome"] for e in first]
        check(len(first) == refused_packet + 1 and outcomes[-1] == "refused" and "refused" not in outcomes[:-1],
              f"first transfer: {len(first)} packets, outcomes {sorted(set(outcomes))}, last {outcomes[-1:]}; "
              f"expected {refused_packet} taken, then the refused one and nothing after it")
        queries = [e for e in updater.commands(VERSION_QUERY) if header[0].time < e.time < restart.time]
        check(not queries, f"{len(queries)} version queries after a refused packet")
        refusals = [line for line in updater.debug_lines() if line.startswith("write refused:")]
        check(refusals == [f"write refused: packet {refused_packet}"], f"debug lines of refusals {refusals}")
        wait_for_finish(updater, IMAGE, VERSION)
        second = [e for e in updater.commands(TRANSFER_HEADER) if e.time > restart.time]
        check(len(second) == 1, "no second transfer after the restart")
        check(updater.running(), "the program ended")


def failed_enter(run):
    """The device refuses the first enter-update command and stays in
    application mode. No transfer starts; once the wait for the device is
    over the status says the update failed and Update works again: the
    second click updates the device."""
    with run.updater(settings={"refuse_enter_update": 1}, firmware_text=HEX_TEXT) as updater:
        updater.start()
        window = wait_for_start(updater)
        enter = click_update_until_sent(updater, window)
        check(enter["outcome"] == "refused", f"the first enter-update command was {enter['outcome']}")
        updater.wait_until_shows(updater.text("STATUS_FAILED"), "10", 0, 30, area=STATUS_AREA)
        failed_at = updater.sim_events()[-1].time
        sent = [e for e in updater.sim_events() if e.kind in ("ord4", "ord5") and e.time > enter.time and
                command_byte(e) != VERSION_QUERY]
        check(not sent, f"sent after the refused enter-update: {sent[:3]}")
        left = [e for e in updater.collection_changes() if e.time > enter.time and e["state"] == "0"]
        check(not left, "the device re-enumerated after refusing the enter-update command")
        refusals = [line for line in updater.debug_lines() if line.startswith("write refused:")]
        check(refusals == ["write refused: enter-update"], f"debug lines of refusals {refusals}")

        click_update_until_sent(updater, window, after=failed_at)
        wait_for_finish(updater, IMAGE, VERSION)
        check(updater.running(), "the program ended")


CASES = {"failed_write": failed_write, "failed_enter": failed_enter}
