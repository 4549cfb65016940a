"""End-to-end cases of the verdict: what the window and the command line say
after an update must be what happened to the unit. A late answer through the
input report counts; a unit that keeps its old image, never comes back after
command 3 or answers the wrong version fails with that reason; `update` returns
only once the unit is back, so a `version` right after it finds it; the
firmware file is read once; serials are printed as the device gives them, and
nothing a device sends reaches the terminal raw; Ctrl+C keeps its rules.

Both libraries: the simulated HidDevice.dll, and the hardware one against the
virtual Q7N0 (whose device process runs the same model and its faults).

cases.py registers the functions of CASES (at the end); each takes the case's Run.
"""

import time

from cli_cases import HEX_TEXT, IMAGE, NEW_VERSION, CliRun, events
from device_log import COMMAND_3, ENTER_UPDATE, TRANSFER_HEADER, command_byte
from recovery_cases import wait_for_finish
from steps import click_update_until_sent, wait_for_start
from waiting import check, wait_until

EXPECTED = f"{NEW_VERSION[0]}.{NEW_VERSION[1]}"
# A serial that would retitle the terminal, clear it and forge a line, as the
# device's settings spell it (hidsim/README.md).
HOSTILE_SERIAL_SETTING = "\\x1b]0\\x3bowned\\x07\\x1b[2J\\x0d\\x0aFAKE: updated to 99"
HOSTILE_SERIAL = "\x1b]0;owned\x07\x1b[2J\r\nFAKE: updated to 99"


def late_answer(run):
    """The device answers the version query only through the input report, a
    second late. The window counts that answer: one transfer, then
    "Finish!!!", no restart rewriting the flash."""
    settings = {"late_answer_ms": 1000, "version": "1.0"}
    with run.updater(settings=settings, firmware_text=HEX_TEXT) as updater:
        updater.start()
        window = wait_for_start(updater)
        enter = click_update_until_sent(updater, window)
        wait_for_finish(updater, IMAGE, NEW_VERSION)
        headers = [e for e in updater.commands(TRANSFER_HEADER) if e.time > enter.time]
        entries = [e for e in updater.commands(ENTER_UPDATE) if e.time >= enter.time]
        check(len(headers) == 1 and len(entries) == 1,
              f"{len(entries)} enter-update commands and {len(headers)} transfers for one late answer")
    with CliRun(run, [{"late_answer_ms": 1000}], name="cli") as setup:
        result = events(setup.expect(0, "update", "--json"), "result")[0]
    check(result["ok"] and result["restarts"] == 0 and result["after"] == EXPECTED, f"result {result}")
    check(len(setup.units[0].commands(TRANSFER_HEADER)) == 1, "the command line sent a second transfer")


def cli_verdicts(run):
    """One --all run over three units with --expect-version: a plain unit
    passes; a unit whose boot check falls back to its old application answers
    its old version after the restart (wrong_version, exit 1); a unit that
    answers only late through the input report passes without a restart.
    Right after it, `version` finds the passed unit running the new version.
    Then the passed unit is skipped (nothing sent), and --reinstall updates it
    anyway."""
    units = [{}, {"keep_old_application": 1}, {"late_answer_ms": 1000}]
    with CliRun(run, units) as setup:
        output = setup.expect(1, "update", "--all", "--expect-version", EXPECTED, "--json")
        results = {r["serial"]: r for r in events(output, "result")}
        plain, fallback, late = (results[unit.serial] for unit in setup.units)
        check(plain["ok"] and plain["after"] == EXPECTED and "reason" not in plain, f"plain unit: {plain}")
        check(not fallback["ok"] and fallback["reason"] == "wrong_version" and fallback["after"] == "1.0" and
              fallback["expected"] == EXPECTED, f"the unit that kept its old application: {fallback}")
        check(late["ok"] and late["restarts"] == 0, f"the late unit: {late}")
        check(output[-1] == {"event": "summary", "updated": 2, "failed": 1, "skipped": 0, "exit": 1},
              f"summary {output[-1]}")
        for unit in (setup.units[0], setup.units[2]):
            check(unit.stored_image.read_bytes() == IMAGE, f"{unit.serial}: the stored image differs")

        # Back from its restart when `update` returned: found at once.
        shown = events(setup.expect(0, "version", "--serial", setup.units[0].serial, "--json"), "unit")[0]
        check(shown["version"] == EXPECTED and shown["mode"] == "application", f"version right after: {shown}")

        sent_before = len(setup.units[0].sim_events("ord5")) + len(setup.units[0].packets())
        output = setup.expect(0, "update", "--serial", setup.units[0].serial, "--expect-version", EXPECTED, "--json")
        skipped = events(output, "result")[0]
        check(skipped["ok"] and skipped.get("skipped") and skipped["before"] == EXPECTED, f"skip: {skipped}")
        check(not [e for e in setup.units[0].commands(ENTER_UPDATE)][sent_before:] and
              not [e for e in setup.units[0].commands(COMMAND_3)][sent_before:],
              "a unit that runs the expected version was restarted or updated")
        check(output[-1]["skipped"] == 1 and output[-1]["exit"] == 0, f"summary {output[-1]}")

        enters = len(setup.units[0].commands(ENTER_UPDATE))
        output = setup.expect(0, "update", "--serial", setup.units[0].serial, "--expect-version", EXPECTED,
                              "--reinstall", "--json")
        check(events(output, "result")[0]["ok"] and not events(output, "result")[0].get("skipped"), "reinstall")
        check(len(setup.units[0].commands(ENTER_UPDATE)) == enters + 1, "--reinstall sent no enter-update command")


def cli_not_back(run):
    """A unit that takes the whole image and is confirmed, then never comes
    back from its restart: not_back_after_restart, exit 1, never "ok". The
    other unit meanwhile gets its firmware file replaced during the wait for
    update mode: the file was read once, the image stored is the original."""
    with CliRun(run, [{"never_return_after_command3": 1}, {}]) as setup:
        gone, replaced = setup.units

        def waiting_for_update_mode(_):
            return bool(replaced.commands(ENTER_UPDATE))
        code, output, _ = setup.run_when(waiting_for_update_mode,
                                         lambda: (setup.app / "VexlorQ7N0.hex").write_text("not a firmware file\n"),
                                         "update", "--serial", replaced.serial, "--json")
        result = events(output, "result")[0]
        check(code == 0 and result["ok"], f"exit {code}, result {result}")
        check(replaced.stored_image.read_bytes() == IMAGE, "the image stored is not the file's as it was read")
        (setup.app / "VexlorQ7N0.hex").write_bytes(HEX_TEXT.encode("latin-1"))

        output = setup.expect(1, "update", "--serial", gone.serial, "--json")
        result = events(output, "result")[0]
        check(not result["ok"] and result["reason"] == "not_back_after_restart", f"result {result}")
        check(gone.stored_image.read_bytes() == IMAGE, "the unit that never came back did not store the image")
        check(output[-1]["failed"] == 1 and output[-1]["exit"] == 1, f"summary {output[-1]}")


def cli_serial_text(run):
    """A serial with a letter outside ASCII is the same in every event, the
    progress events included. A serial holding ESC, BEL, CR and LF is listed
    with those as \\xNN escapes: no raw control character reaches the terminal."""
    units = [{"serial": "Ä-7"}, {"serial": HOSTILE_SERIAL_SETTING}]
    with CliRun(run, units) as setup:
        output = setup.expect(0, "update", "--serial", "Ä-7", "--json")
        serials = {e["serial"] for e in output if "serial" in e}
        check(serials == {"Ä-7"}, f"serials in the events {serials}")
        check(events(output, "progress") and events(output, "result")[0]["ok"], "no progress or no result")

        listed = events(setup.expect(0, "list", "--json"), "unit")
        check(sorted(u["serial"] for u in listed) == sorted(["Ä-7", HOSTILE_SERIAL]), f"listed {listed}")
        _, lines, stderr = setup.cli("list")
        text = "\n".join(lines) + stderr
        check(not any(c in text for c in "\x1b\x07\r"), "a control character reached the terminal")
        check("\\x1b]0;owned\\x07\\x1b[2J\\x0d\\x0aFAKE: updated to 99: application mode" in text,
              f"the hostile serial is not shown escaped: {lines}")
        check(not any(line.startswith("FAKE") for line in lines), "a forged line")


def cli_interrupt_rules(run):
    """Ctrl+C while the unit restarts from the command 3 that prepares it (it
    stays away six seconds) ends the run with 130, and nothing is sent after
    it: the enter-update command never goes out. Ctrl+C after a unit failed
    keeps the failure: exit 1, and the unit not reached is named as skipped."""
    with CliRun(run, [{"refuse_enter_update": 1000}, {"absent_ms": 6000}]) as setup:
        refuser, other = setup.units

        def restarting(_):
            return any(command_byte(e) == COMMAND_3 for e in other.sim_events("ord5"))
        sent_at_signal = {}

        def count_sent():
            sent_at_signal["count"] = len(other.sim_events("ord5")) + len(other.packets())
        code, _, _ = setup.run_when(restarting, count_sent, "update", "--serial", other.serial, "--json",
                                    interrupt=True)
        check(code == 130, f"Ctrl+C while the unit restarts: exit {code}")
        time.sleep(2)  # anything still to come from the program would be logged by now
        after = len(other.sim_events("ord5")) + len(other.packets())
        check(after == sent_at_signal["count"], f"{after - sent_at_signal['count']} reports sent after Ctrl+C")
        check(not other.commands(ENTER_UPDATE), "the enter-update command went out in an interrupted run")
        if run.hardware:
            wait_until(lambda: len(events(setup.cli("list", "--json")[1], "unit")) == 2, 90,
                       "both units listed again", interval=1)

        code, output, _ = setup.interrupt_when(lambda text: '"reason":"enter_refused"' in text,
                                               "update", "--all", "--json")
    check(code == 1, f"Ctrl+C after a failed unit: exit {code}, expected 1")
    results = [(r["serial"], r["ok"], r.get("skipped", False), r.get("reason")) for r in events(output, "result")]
    check(results == [(refuser.serial, False, False, "enter_refused"), (other.serial, False, True, "interrupted")],
          f"results {results}")
    check(output[-1] == {"event": "summary", "updated": 0, "failed": 1, "skipped": 1, "exit": 1},
          f"summary {output[-1]}")
    check(not other.commands(ENTER_UPDATE), "the unit after the Ctrl+C was written")


CASES = {"late_answer": late_answer, "cli_verdicts": cli_verdicts, "cli_not_back": cli_not_back,
         "cli_serial_text": cli_serial_text, "cli_interrupt_rules": cli_interrupt_rules}
