"""End-to-end cases of the command-line updater, q7n0-cli.exe, with two units:
listing them, updating one by serial or all of them one after another, and
each way a run is refused, with its exit code. With both libraries: the
simulated HidDevice.dll, and the hardware one against two units of the
virtual Q7N0.

One settings file describes the units (a `unit = FILE` line per further
unit, each with its own log, stored image and serial): the simulated library
reads it itself, and vdevice/device.sh starts a device process per unit from
it. The program lists and chooses the units through the library's named
exports.

cases.py registers the functions of CASES (at the end); each takes the case's Run.
"""

import json
import shutil
import signal
import subprocess
import time

from device_log import ENTER_UPDATE, VERSION_QUERY, DeviceLogReader, command_byte
from hex_files import image_from_hex_text, make_hex
from prefixes import VDEVICE_SCRIPTS, install_virtual_device
from waiting import Failure, check, try_once_more, wait_until
from wine import quiet_wine_output, wine_environment, wine_path

# The serials the units take unless their settings name one.
SERIALS = tuple(f"Q7N0SIM{number:08d}" for number in range(1, 17))
NEW_VERSION = (1, 6)
HEX_TEXT = make_hex(bytes((i * 11 + 3) & 0xFF for i in range(2048)), version=NEW_VERSION)
IMAGE = image_from_hex_text(HEX_TEXT)
RUN_SECONDS = 600


class Unit(DeviceLogReader):
    """One simulated unit: its settings, its log and the image it stored."""

    def __init__(self, folder, serial, settings):
        # Files are named after the unit's place, whatever serial its settings give it.
        self.serial = settings.get("serial", serial)
        self.sim_log = folder / f"{serial}.log"
        self.stored_image = folder / f"{serial}.bin"
        # The device's memory: every process that serves the unit finds it as the last one left it.
        self.state_file = folder / f"{serial}.state"
        self.settings = {"serial": serial, "log": wine_path(self.sim_log), "image": wine_path(self.stored_image),
                         "state": wine_path(self.state_file), **settings}

    def lines(self):
        return "".join(f"{key} = {value}\n" for key, value in self.settings.items())


class CliRun:
    """A release folder with q7n0-cli.exe and a HidDevice.dll whose units are
    `units` (a list of settings, one per unit), run in the case's Wine prefix:
    the simulated library, or with the case's `hardware` the hardware one
    against the virtual device, whose device processes run while the CliRun
    is entered (none for no units)."""

    def __init__(self, run, units, firmware_text=HEX_TEXT, name="cli"):
        self.build = run.build
        self.hardware = run.hardware
        self.workdir = run.out / run.name / name
        if self.workdir.exists():
            shutil.rmtree(self.workdir)
        self.app = self.workdir / "app"
        shutil.copytree(run.build / "stage", self.app)
        library = "hidlib" if self.hardware else "hidsim"
        shutil.copy2(run.build / library / "HidDevice.dll", self.app / "HidDevice.dll")
        (self.app / "VexlorQ7N0.hex").write_bytes(firmware_text.encode("latin-1"))
        self.units = [Unit(self.workdir, SERIALS[i], settings) for i, settings in enumerate(units)]
        text = self.units[0].lines() if self.units else ""
        for place, unit in enumerate(self.units[1:], start=1):
            unit_file = self.workdir / f"{SERIALS[place]}.ini"
            unit_file.write_text(unit.lines(), encoding="utf-8")
            text += f"unit = {wine_path(unit_file)}\n"
        (self.workdir / "device.ini").write_text(text, encoding="utf-8")
        self.env = wine_environment()
        self.env["WINEPREFIX"] = str(run.prefix)
        self.env["Q7N0_SIM_SETTINGS"] = wine_path(self.workdir / "device.ini")
        self.calls = 0

    def __enter__(self):
        if self.hardware:
            install_virtual_device(self.build, self.env)
            self._device_script("stop")  # a leftover of an interrupted run goes first
            if self.units:
                result = self._device_script("start", self.workdir / "device.ini")
                if result.returncode != 0:
                    raise Failure("the virtual units did not start:\n" +
                                  quiet_wine_output(result.stdout + result.stderr))
        return self

    def __exit__(self, *_):
        if self.hardware:
            self._device_script("stop")

    def _device_script(self, *arguments):
        return subprocess.run(["bash", str(VDEVICE_SCRIPTS / "device.sh"), arguments[0], str(self.build / "vdevice"),
                               *map(str, arguments[1:])], env=self.env, capture_output=True, text=True, timeout=180)

    def cli(self, *arguments):
        """Runs q7n0-cli.exe with `arguments`; its exit code, its stdout (JSON
        objects with --json, else lines) and its stderr. The program prints
        something on every way it ends; a run that ends in failure having
        printed nothing at all was never started by Wine, and is tried once more."""
        done = {}

        def attempt():
            done["result"] = self._cli_once(arguments)
            code, stdout, stderr = done["result"]
            if code != 0 and not stdout and not stderr.strip():
                return f"q7n0-cli {' '.join(arguments)} ended with {code} before it printed anything"
            return None
        try_once_more(attempt)
        code, stdout, stderr = done["result"]
        output = [json.loads(line) for line in stdout.splitlines() if line.strip()] if "--json" in arguments \
            else stdout.splitlines()
        return code, output, stderr

    def _cli_once(self, arguments):
        self.calls += 1
        started = time.monotonic()
        done = subprocess.run(["wine", str(self.app / "q7n0-cli.exe"), *arguments], cwd=self.app, env=self.env,
                              capture_output=True, timeout=RUN_SECONDS)
        stdout = done.stdout.decode("utf-8", errors="replace").replace("\r\n", "\n")
        stderr = quiet_wine_output(done.stderr.decode("utf-8", errors="replace"))
        (self.workdir / f"call-{self.calls}.txt").write_text(
            f"q7n0-cli {' '.join(arguments)}\nexit {done.returncode} after {time.monotonic() - started:.1f} s\n"
            f"--- stdout\n{stdout}--- stderr\n{stderr}\n")
        return done.returncode, stdout, stderr

    def interrupt_when(self, ready, *arguments):
        """Runs q7n0-cli.exe with `arguments` and sends it Ctrl+C (Wine makes
        SIGINT a console's Ctrl+C) once `ready(stdout so far)` holds; its exit
        code, its stdout (JSON objects) and its stderr."""
        return self.run_when(ready, lambda: None, *arguments, interrupt=True)

    def run_when(self, ready, action, *arguments, interrupt=False):
        """Runs q7n0-cli.exe with `arguments` and calls `action()` once
        `ready(stdout so far)` holds, then, with `interrupt`, sends it Ctrl+C;
        its exit code, its stdout (JSON objects) and its stderr."""
        self.calls += 1
        output = self.workdir / f"call-{self.calls}-stdout.txt"
        with open(output, "wb") as stdout:
            process = subprocess.Popen(["wine", str(self.app / "q7n0-cli.exe"), *arguments], cwd=self.app,
                                       env=self.env, stdout=stdout, stderr=subprocess.PIPE, start_new_session=True)
            deadline = time.monotonic() + RUN_SECONDS
            while not ready(output.read_text(errors="replace")) and process.poll() is None:
                check(time.monotonic() < deadline, "the moment to act never came")
                time.sleep(0.2)
            action()
            if interrupt:
                # To Wine's process only, not its server or the process group's others.
                process.send_signal(signal.SIGINT)
            _, stderr = process.communicate(timeout=RUN_SECONDS)
        lines = output.read_text(encoding="utf-8", errors="replace").splitlines()
        return process.returncode, [json.loads(line) for line in lines if line.strip()], stderr.decode(errors="replace")

    def expect(self, code, *arguments):
        exit_code, output, stderr = self.cli(*arguments)
        check(exit_code == code, f"q7n0-cli {' '.join(arguments)} exited {exit_code}, expected {code}: {stderr}")
        return output

    def sent_anything(self, unit):
        """Whether the unit got an enter-update command or any data packet."""
        return any(command_byte(e) == ENTER_UPDATE for e in unit.sim_events("ord5")) or bool(unit.packets())


def events(output, kind):
    return [e for e in output if e["event"] == kind]


def cli_list(run):
    """list --json: both units, one running its application, one waiting in
    update mode with nothing stored (no version)."""
    with CliRun(run, [{"version": "1.4"}, {"start_mode": "update"}]) as setup:
        output = setup.expect(0, "list", "--json")
    units = [(e["serial"], e["mode"], e["version"]) for e in events(output, "unit")]
    check(units == [(SERIALS[0], "application", "1.4"), (SERIALS[1], "update", None)], f"listed {units}")
    check(output[-1] == {"event": "summary", "units": 2, "exit": 0}, f"last line {output[-1]}")
    check(all(not setup.sent_anything(unit) for unit in setup.units), "list sent an update command")


def cli_update_serial(run):
    """update --serial: the chosen unit gets the image byte for byte, the other
    not one data packet."""
    with CliRun(run, [{}, {}]) as setup:
        output = setup.expect(0, "update", "--serial", SERIALS[1], "--json")
    results = events(output, "result")
    check(len(results) == 1 and results[0]["serial"] == SERIALS[1] and results[0]["ok"], f"results {results}")
    check(results[0]["before"] == "1.0" and results[0]["after"] == "1.6", f"versions {results[0]}")
    check(setup.units[1].stored_image.read_bytes() == IMAGE, "the chosen unit's stored image differs from the file's")
    check(not setup.units[0].packets() and not setup.units[0].stored_image.exists(), "the other unit got data")
    check(output[-1] == {"event": "summary", "updated": 1, "failed": 0, "skipped": 0, "exit": 0},
          f"last line {output[-1]}")
    phases = [e["phase"] for e in events(output, "progress")]
    check(phases and phases[0] == "waiting" and "sending" in phases and phases[-1] == "confirming",
          f"progress phases {sorted(set(phases))}")


def cli_update_all(run):
    """update --all: one unit after the other, each stored image byte for byte;
    a unit in update mode with nothing stored is restored on the way."""
    with CliRun(run, [{}, {"start_mode": "update"}]) as setup:
        started = time.monotonic()
        output = setup.expect(0, "update", "--all", "--json", "--log", wine_path(setup.workdir / "support.log"))
        seconds = time.monotonic() - started
    results = events(output, "result")
    check([(r["serial"], r["ok"], r["before"], r["after"]) for r in results] ==
          [(SERIALS[0], True, "1.0", "1.6"), (SERIALS[1], True, None, "1.6")], f"results {results}")
    for unit in setup.units:
        check(unit.stored_image.read_bytes() == IMAGE, f"{unit.serial}: the stored image differs from the file's")
    # One after the other: the second unit's enter-update command comes after the first unit's image is stored.
    first_store = setup.units[0].sim_events("store")[0]
    second_enter = [e for e in setup.units[1].sim_events("ord5") if command_byte(e) == ENTER_UPDATE][0]
    check(first_store.time < second_enter.time, "the two units were written at the same time")
    check(output[-1] == {"event": "summary", "updated": 2, "failed": 0, "skipped": 0, "exit": 0},
          f"last line {output[-1]}")
    log = (setup.workdir / "support.log").read_text()
    check("SendFwToDevice" in log and log[:4].isdigit(), "the support log lacks the debug lines or their time stamps")
    # Each unit's lines between a header that pins the file and the unit, and its result.
    for unit in setup.units:
        check("q7n0-cli update: firmware " in log and f"unit {unit.serial}, version before" in log and
              f"q7n0-cli result: unit {unit.serial} passed" in log, f"{unit.serial}: no header or result in the log")
    check(log.count("sha256 ") == 2, "the log's headers lack the firmware's SHA-256")
    print(f"     update --all of two units: {seconds:.0f} s")
    (run.out / run.name / "update_all_seconds.txt").write_text(f"{seconds:.1f}\n")


def cli_refusals(run):
    """Each run that cannot go ahead ends with its exit code before anything is
    sent: no unit (3), two units and no choice (4), a damaged firmware file (5),
    a unit of another model (6), usage (2)."""
    with CliRun(run, [{}, {}]) as setup:
        check(events(setup.expect(4, "update", "--json"), "error")[0]["code"] == 4, "no error event for two units")
        setup.expect(3, "version", "--serial", "NO-SUCH-UNIT")
        setup.expect(2, "update", "--serial", SERIALS[0], "--all")
        setup.expect(2, "update", "--retries")
        # A script that asked for JSON reads a usage error as JSON too.
        check(events(setup.expect(2, "update", "--retries", "--json"), "error")[0]["code"] == 2,
              "no error event for a usage error under --json")
        # The log would append to the very file that is sent.
        setup.expect(2, "update", "--log", "VexlorQ7N0.hex")
        # A device is no firmware file: its reading would never end.
        _, output, _ = setup.cli("update", "--firmware", "Z:\\dev\\zero", "--json")
        error = events(output, "error")[0]
        check(error["code"] == 5 and "not a regular file" in error["message"], f"a device as firmware: {error}")
    check(all(not setup.sent_anything(unit) for unit in setup.units), "sent to a unit of a refused run")

    with CliRun(run, [{}], firmware_text=HEX_TEXT.replace(":10", ":11", 1), name="damaged") as damaged:
        check(damaged.expect(5, "update", "--json")[-1]["exit"] == 5, "no summary after a damaged file")
    check(not damaged.sent_anything(damaged.units[0]), "sent to the unit with a damaged file")

    # No unit: the virtual device runs no device process, the simulated one has none attached.
    with CliRun(run, [] if run.hardware else [{"attached": 0}], name="absent") as absent:
        absent.expect(3, "update")
        check(absent.expect(0, "list", "--json") == [{"event": "summary", "units": 0, "exit": 0}],
              "list --json with no unit")
    with CliRun(run, [{"product_id": "0x600C"}], name="other") as other:
        other.expect(6, "update")
    check(not other.units[0].packets(), "sent data to a unit of another model")


def cli_failed_writes(run):
    """A refused packet that recovers by itself (exit 0, one restart), and a
    unit that refuses every enter-update command (exit 1, no endless loop)."""
    with CliRun(run, [{"refuse_packets": 40}]) as recovers:
        result = events(recovers.expect(0, "update", "--json"), "result")[0]
    check(result["ok"] and result["restarts"] == 1, f"result {result}")
    check(recovers.units[0].stored_image.read_bytes() == IMAGE, "the stored image differs from the file's")

    with CliRun(run, [{"refuse_enter_update": 1000}], name="refuses") as refuses:
        output = refuses.expect(1, "update", "--json")
    check(not events(output, "result")[0]["ok"] and output[-1]["exit"] == 1, f"output {output[-2:]}")
    check(not refuses.units[0].packets(), "data went to a unit that never entered update mode")


def cli_interrupt(run):
    """Ctrl+C: before anything is sent it ends the run with 130 and nothing
    sent; while a unit is written it is refused with the reason, that unit's
    update goes on to its end, and with --all the unit after it is skipped
    (exit 130)."""
    with CliRun(run, [{}, {}]) as setup:
        # The link is open (the first version query went out) and the program
        # waits for the unit to come back from command 3: nothing of the update sent.
        def link_open(_):
            return any(command_byte(e) == VERSION_QUERY for e in setup.units[0].sim_events("ord5"))
        code, output, _ = setup.interrupt_when(link_open, "update", "--serial", SERIALS[0], "--json")
        check(code == 130, f"interrupted before anything was sent: exit {code}")
        check(all(not setup.sent_anything(unit) for unit in setup.units), "sent to a unit of an interrupted run")
        if run.hardware:
            # The virtual unit outlives the run: it is back from the command 3
            # of the opening, and the host sees it again, before --all lists
            # the units.
            wait_until(lambda: len(setup.units[0].collections_present()) == 2, 60,
                       "the first unit back after command 3")
            wait_until(lambda: len(events(setup.cli("list", "--json")[1], "unit")) == 2, 90,
                       "both units listed again", interval=1)

        code, output, stderr = setup.interrupt_when(lambda text: '"phase":"sending","percent":2' in text,
                                                    "update", "--all", "--json")
    check(code == 130, f"interrupted while writing with --all: exit {code}")
    check("not stopping now" in stderr, f"no reason given for the refused Ctrl+C: {stderr[-300:]}")
    results = events(output, "result")
    check([(r["serial"], r["ok"], r.get("skipped", False), r.get("reason")) for r in results] ==
          [(SERIALS[0], True, False, None), (SERIALS[1], False, True, "interrupted")], f"results {results}")
    check(setup.units[0].stored_image.read_bytes() == IMAGE, "the unit written during Ctrl+C was not finished")
    check(not setup.sent_anything(setup.units[1]), "the unit after the Ctrl+C was not skipped")
    check(output[-1] == {"event": "summary", "updated": 1, "failed": 0, "skipped": 1, "exit": 130},
          f"last line {output[-1]}")


def cli_list_plug(run):
    """A unit on a plug schedule (`plug = 0-45000, 65000-`, hidsim/README.md)
    is listed while it is plugged in and not while it is pulled out, beside a
    unit that stays: each `list` is a process of its own, on the run's clock
    (Q7N0_SIM_EPOCH, the harness's start, for the simulated library; the
    device process's start, a little later, for the virtual one)."""
    # Wide enough that the first listing comes before the unplug on a loaded machine.
    out_ms, back_ms = 45000, 65000
    setup = CliRun(run, [{}, {"plug": f"0-{out_ms}, {back_ms}-"}], name="plug")
    start = time.monotonic()
    # Wine's steady clock is the machine's monotonic clock, in microseconds here.
    setup.env["Q7N0_SIM_EPOCH"] = str(time.monotonic_ns() // 1000)

    def listed():
        code, output, stderr = setup.cli("list", "--json")
        check(code == 0, f"list exited {code}: {stderr}")
        return tuple(e["serial"] for e in events(output, "unit")), time.monotonic() - start

    def first_listing(expected, what, timeout):
        """Lists until `expected` is listed; the seconds since the start when it was."""
        return wait_until(lambda: (lambda seen: seen[1] if seen[0] == expected else None)(listed()), timeout, what,
                          interval=0.5)

    with setup:
        units, seconds = listed()
        check(units == SERIALS[:2] and seconds < out_ms / 1000,
              f"listed {units} at {seconds:.1f} s, before the unplug")
        alone = first_listing(SERIALS[:1], "the second unit pulled out", back_ms / 1000 + 60)
        check(alone >= out_ms / 1000, f"the second unit was gone at {alone:.1f} s, before its unplug")
        both = first_listing(SERIALS[:2], "the second unit plugged in again", back_ms / 1000 + 90)
        check(both >= back_ms / 1000, f"the second unit was back at {both:.1f} s, before it was plugged in")
    print(f"     pulled out seen at {alone:.1f} s (at {out_ms / 1000:.0f} s), back at {both:.1f} s "
          f"(at {back_ms / 1000:.0f} s)")


CASES = {"cli_list": cli_list, "cli_list_plug": cli_list_plug, "cli_update_serial": cli_update_serial, "cli_update_all": cli_update_all,
         "cli_refusals": cli_refusals, "cli_failed_writes": cli_failed_writes, "cli_interrupt": cli_interrupt}
