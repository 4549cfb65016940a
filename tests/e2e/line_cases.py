"""End-to-end cases of the production line: `update --all --jobs N` (a
q7n0-cli process per unit, units written at once), `--sha256`, `--report`
and `station`. With both libraries: the simulated HidDevice.dll, and the
hardware one against the virtual Q7N0 with a device process per unit.

cases.py registers the functions of CASES (at the end); each takes the case's Run.
"""

import csv
import hashlib
import io
import json
import re
import time

from cli_cases import HEX_TEXT, IMAGE, SERIALS, CliRun, events
from device_log import ENTER_UPDATE
from waiting import check
from wine import wine_path

EXPECTED = "1.6"
HEX_SHA256 = hashlib.sha256(HEX_TEXT.encode("latin-1")).hexdigest()
# The columns of --report, in their order.
COLUMNS = ["time", "station", "serial", "before", "after", "expected", "outcome", "reason", "seconds", "restarts",
           "firmware", "sha256"]
ISO_LOCAL_TIME = re.compile(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d$")


def outcomes(output):
    return [(r["serial"], r["ok"], r.get("skipped", False), r.get("reason")) for r in events(output, "result")]


def line_jobs(run):
    """update --all --jobs 4 with 4 units: each through a process of its own,
    written at the same time, each stored image byte for byte; a unit that
    refuses every enter-update command fails alone."""
    refusing = 2
    units = [{"refuse_enter_update": 1000} if place == refusing else {} for place in range(4)]
    with CliRun(run, units) as setup:
        output = setup.expect(1, "update", "--all", "--jobs", "4", "--json")
    results = {r["serial"]: r for r in events(output, "result")}
    check(sorted(results) == sorted(SERIALS[:4]), f"results for {sorted(results)}")
    for place, unit in enumerate(setup.units):
        result = results[unit.serial]
        if place == refusing:
            check(not result["ok"] and result["reason"] == "enter_refused", f"{unit.serial}: {result}")
            check(not unit.packets() and not unit.stored_image.exists(), f"{unit.serial}: data went to it")
        else:
            check(result["ok"] and result["after"] == EXPECTED, f"{unit.serial}: {result}")
            check(unit.stored_image.read_bytes() == IMAGE, f"{unit.serial}: the stored image differs from the file's")
    # At once, not one after another: each unit had its enter-update command
    # before the last of the others had its image stored. Taken one after
    # another, the last unit's command would come after every other store. The
    # command, not the first packet, because on a loaded machine a child
    # process may start seconds late, and a 2 KB transfer is shorter than that.
    written = [unit for place, unit in enumerate(setup.units) if place != refusing]
    stored = {unit.serial: unit.sim_events("store")[0].time for unit in written}
    for unit in written:
        last_other_store = max(at for serial, at in stored.items() if serial != unit.serial)
        check(unit.commands(ENTER_UPDATE)[0].time < last_other_store,
              f"{unit.serial} was sent its enter-update command after every other unit's end")
    check(output[-1] == {"event": "summary", "updated": 3, "failed": 1, "skipped": 0, "exit": 1},
          f"last line {output[-1]}")
    check(all(e["serial"] in results for e in events(output, "progress")), "a progress event without its serial")


def line_sha256(run):
    """--sha256: the right hash updates, and every result carries the file's
    hash; a wrong one is refused before anything is sent (exit 5, reason
    file_refused, both hashes named), with one unit and with --all; one that
    is not 64 hexadecimal digits is a usage error."""
    wrong = "0" * 64
    with CliRun(run, [{}, {}]) as setup:
        setup.expect(2, "update", "--all", "--sha256", HEX_SHA256[:63], "--json")
        refused = setup.expect(5, "update", "--all", "--sha256", wrong, "--json")
        check(outcomes(refused) == [(SERIALS[0], False, False, "file_refused"),
                                    (SERIALS[1], False, False, "file_refused")], f"results {outcomes(refused)}")
        detail = events(refused, "result")[0]["detail"]
        check(HEX_SHA256 in detail and wrong in detail, f"detail {detail!r} names not both hashes")
        check(refused[-1]["exit"] == 5, f"last line {refused[-1]}")
        check(all(not setup.sent_anything(unit) for unit in setup.units), "sent to a unit with the wrong hash")
        setup.expect(5, "station", "--sha256", wrong, "--count", "1", "--json")
        check(all(not setup.sent_anything(unit) for unit in setup.units), "the station sent with the wrong hash")
        passed = setup.expect(0, "update", "--serial", SERIALS[0], "--sha256", HEX_SHA256.upper(), "--json")
    result = events(passed, "result")[0]
    check(result["ok"] and result["sha256"] == HEX_SHA256, f"result {result}")
    check(setup.units[0].stored_image.read_bytes() == IMAGE, "the stored image differs from the file's")


def read_report(path, csv_form):
    text = path.read_text(encoding="utf-8")
    if csv_form:
        rows = list(csv.reader(io.StringIO(text, newline="")))
        check(rows[0] == COLUMNS, f"CSV header {rows[0]}")
        check(rows.count(COLUMNS) == 1, "a second header row in the CSV report")
        return [dict(zip(COLUMNS, row)) for row in rows[1:]]
    rows = [json.loads(line) for line in text.splitlines()]
    for row in rows:
        check(list(row) == COLUMNS, f"JSON row keys {list(row)}")
    return rows


def check_row(row, serial, before, after, expected, outcome, reason, restarts=0):
    none = "" if isinstance(row["restarts"], str) else None
    wanted = {"serial": serial, "before": before if before is not None else none,
              "after": after if after is not None else none, "expected": expected if expected is not None else none,
              "outcome": outcome, "reason": reason, "firmware": "VexlorQ7N0.hex", "sha256": HEX_SHA256}
    for key, value in wanted.items():
        check(row[key] == value, f"{serial}: {key} is {row[key]!r}, expected {value!r} in {row}")
    check(ISO_LOCAL_TIME.match(row["time"]), f"{serial}: time {row['time']!r}")
    check(row["station"] != "", f"{serial}: no station")
    check(float(row["seconds"]) >= 0 and int(row["restarts"]) == restarts, f"{serial}: {row}")


def line_report(run):
    """--report: a row per unit, CSV with one header row (appended to by a
    second run, never truncated), else JSON lines, each field as the unit's
    verdict had it; a report that cannot be opened is a usage error before
    anything is sent."""
    with CliRun(run, [{}, {"refuse_enter_update": 1000}]) as setup:
        report_csv = setup.workdir / "line.csv"
        report_json = setup.workdir / "line.jsonl"
        setup.expect(2, "update", "--all", "--report", wine_path(setup.workdir / "no-such-folder" / "r.csv"), "--json")
        check(all(not setup.sent_anything(unit) for unit in setup.units), "sent with a report that cannot be opened")
        setup.expect(1, "update", "--all", "--jobs", "2", "--report", wine_path(report_csv), "--json")
        setup.expect(0, "update", "--serial", SERIALS[0], "--expect-version", EXPECTED, "--report",
                     wine_path(report_csv), "--json")
        setup.expect(1, "update", "--all", "--jobs", "2", "--expect-version", EXPECTED, "--report",
                     wine_path(report_json), "--json")
    rows = read_report(report_csv, True)
    check(len(rows) == 3, f"{len(rows)} CSV rows, expected 3")
    by_serial = sorted(rows[:2], key=lambda row: row["serial"])
    check_row(by_serial[0], SERIALS[0], "1.0", EXPECTED, None, "passed", "")
    check_row(by_serial[1], SERIALS[1], "1.0", None, None, "failed", "enter_refused")
    check_row(rows[2], SERIALS[0], EXPECTED, EXPECTED, EXPECTED, "skipped", "")
    rows = sorted(read_report(report_json, False), key=lambda row: row["serial"])
    check(len(rows) == 2, f"{len(rows)} JSON rows, expected 2")
    check_row(rows[0], SERIALS[0], EXPECTED, EXPECTED, EXPECTED, "skipped", "")
    check_row(rows[1], SERIALS[1], "1.0", None, EXPECTED, "failed", "enter_refused")


def line_duplicates(run):
    """Two units with the same serial: list says so, and --all and station
    refuse both (exit 4) before anything is sent."""
    shared = "Q7N0-TWIN"
    with CliRun(run, [{"serial": shared}, {"serial": shared}, {}]) as setup:
        listed = events(setup.expect(0, "list", "--json"), "unit")
        twins = [unit for unit in listed if unit["serial"] == shared]
        check(twins and all(unit.get("duplicate") for unit in twins), f"listed {listed}")
        check(not any(unit.get("duplicate") for unit in listed if unit["serial"] != shared), f"listed {listed}")
        setup.expect(4, "update", "--all", "--json")
        setup.expect(4, "station", "--json")
    check(all(not setup.sent_anything(unit) for unit in setup.units), "sent to a unit of a refused run")


def line_station(run):
    """station --count 2 --jobs 2 with two units: PASS for each, summary
    passed 2; then Ctrl+C during a station run while both are written: both
    finish, the station ends with their verdicts and exit 0."""
    with CliRun(run, [{}, {}]) as setup:
        done = setup.cli("station", "--jobs", "2", "--count", "2")
        check(done[0] == 0, f"station exited {done[0]}: {done[2][-400:]}")
        lines = [line for line in done[1] if line.startswith(("PASS", "FAIL", "SKIP"))]
        check(sorted(line.split()[1] for line in lines) == list(SERIALS[:2]), f"verdict lines {lines}")
        check(all(re.match(r"^PASS \S+ 1\.0 -> 1\.6 \(\d+ s\)$", line) for line in lines), f"verdict lines {lines}")
        for unit in setup.units:
            unit.stored_image.unlink()

        def both_sending(text):
            return all(f'"serial":"{serial}","phase":"sending"' in text for serial in SERIALS[:2])
        code, output, stderr = setup.interrupt_when(both_sending, "station", "--jobs", "2", "--json")
    check(code == 0, f"interrupted station: exit {code}")
    check(stderr.count("not stopping now") == 1, f"the refusal is not given once: {stderr[-400:]}")
    check(sorted(outcomes(output)) == [(SERIALS[0], True, False, None), (SERIALS[1], True, False, None)],
          f"results {outcomes(output)}")
    for unit in setup.units:
        check(unit.stored_image.read_bytes() == IMAGE, f"{unit.serial}: written during Ctrl+C, not finished")
    check(output[-1] == {"event": "summary", "passed": 2, "failed": 0, "skipped": 0, "exit": 0},
          f"last line {output[-1]}")


def line_station_replug(run):
    """station --count 3 --jobs 2 with units on plug schedules (ms on the
    run's clock): the first passes, is pulled out and plugged in again, and is
    skipped as passed earlier with nothing sent to it; the second, which
    appears later, refuses its first enter-update command, fails, stays
    plugged in without being tried again, and after it was pulled out and
    plugged in again passes (its state file remembers the refusal); a unit of
    another model, plugged in twice, is reported once and left alone. Three
    verdicts end the run, exit 1 for the failure."""
    # Each step leaves room for an update of about 30 s on a busy machine; the
    # virtual units' clocks start before the station, some 12 s with Wine.
    first_out, first_back = 60000, 66000
    second_in, second_out, second_back = 15000, 54000, 72000
    other_out, other_back = 25000, 30000
    units = [{"plug": f"0-{first_out}, {first_back}-"},
             {"plug": f"{second_in}-{second_out}, {second_back}-", "refuse_enter_update": 1},
             {"product_id": "0x600C", "plug": f"0-{other_out}, {other_back}-"}]
    with CliRun(run, units) as setup:
        started = time.monotonic()
        code, output, stderr = setup.cli("station", "--count", "3", "--jobs", "2", "--json")
        seconds = time.monotonic() - started
    first, second, other = setup.units
    # The logs' times count on the clock of the plug schedules.
    # Nothing for the first unit from its unplug on: not updated again, and
    # its update was over before (else the schedule is too tight here).
    late = [e for e in first.sim_events() if e.kind in ("ord4", "ord5") and e.time >= first_out]
    check(not late, f"{first.serial}: sent to from its unplug at {first_out} ms on: {late[:3]}")
    check(code == 1, f"station exited {code}: {stderr[-400:]}")
    by_serial = {unit.serial: [(ok, skipped, reason) for serial, ok, skipped, reason in outcomes(output)
                               if serial == unit.serial] for unit in setup.units}
    check(by_serial[first.serial] == [(True, False, None), (False, True, "passed_earlier")],
          f"{first.serial}: results {by_serial[first.serial]}")
    check(by_serial[second.serial] == [(False, False, "enter_refused"), (True, False, None)],
          f"{second.serial}: results {by_serial[second.serial]}")
    check(not by_serial[other.serial], f"{other.serial}: results {by_serial[other.serial]}")
    reported = [e for e in events(output, "error") if other.serial in e["message"]]
    check(len(reported) == 1 and reported[0]["code"] == 6, f"the other model reported as {reported}")
    check(output[-1] == {"event": "summary", "passed": 2, "failed": 1, "skipped": 1, "exit": 1},
          f"last line {output[-1]}")
    for unit in (first, second):
        check(unit.stored_image.read_bytes() == IMAGE, f"{unit.serial}: the stored image differs from the file's")
    check(len(first.commands(ENTER_UPDATE)) == 1, f"{first.serial}: enter-update {first.commands(ENTER_UPDATE)}")
    enters = second.commands(ENTER_UPDATE)
    check(len(enters) >= 2 and enters[0]["outcome"] == "refused" and enters[0].time < second_out,
          f"{second.serial}: enter-update commands {enters}")
    check(all(e.time >= second_back for e in enters[1:]), f"{second.serial}: tried again before its replug: {enters}")
    check(not setup.sent_anything(other), f"{other.serial}: the unit of another model got a command")
    print(f"     station --count 3 with a replugged unit: {seconds:.0f} s")


CASES = {"line_jobs": line_jobs, "line_sha256": line_sha256, "line_report": line_report,
         "line_duplicates": line_duplicates, "line_station": line_station,
         "line_station_replug": line_station_replug}
