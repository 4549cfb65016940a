"""The production line's throughput, printed, never judged: the wall time of
`update --all` with 1, 4 and 8 units at --jobs 1 and at --jobs N, units per
hour for each, and the shortest and median packet gaps of the slowest unit
of 8 at once against the prescribed minimums; and the pacing of one unit by
the command line (ratio to the prescribed waits, CPU share of q7n0-cli during
its packets).

Three cases, so that the runs one unit after another (the longest) go on
beside the rest: line_throughput (1 unit alone, 4 and 8 at once, the pacing of
one unit), line_throughput_4_in_turn and line_throughput_8_in_turn (4 and 8
units at --jobs 1). Each keeps its lines in <out>/throughput/ (throughput_hw/
for the hardware library), in files named so that they read in that order.

The 4- and 8-unit runs send a small image (2 KiB, 256 packets), so that the
sixteen minutes the runs at --jobs 1 would take with the shipped firmware
shrink to about four; the wait of 10 s after the enter-update command and
the restarts, which the units at once overlap, stay as they are. The pacing
of one unit sends 8 KiB (1024 packets).
"""

import time

from cli_cases import CliRun, events
from cpu import CpuSampler
from hex_files import make_hex
from pacing_report import prescribed_pacing
from waiting import check
from wine import wine_path

PACING_HEX = make_hex(bytes((i * 13 + 5) & 0xFF for i in range(8192)), version=(1, 6))
UNIT_COUNTS = (1, 4, 8)


class CliSampled:
    """What CpuSampler looks at of a CliRun: its first unit's log, and the
    environment entry that tells its q7n0-cli processes from others'."""

    def __init__(self, setup):
        self.sim_log = setup.units[0].sim_log
        self.env = setup.env
        self.identity = f"Q7N0_SIM_SETTINGS={setup.env['Q7N0_SIM_SETTINGS']}"


def gaps_by_kind(packets, every):
    """The gaps after each packet: after a normal one, and after packets 0, every, 2*every, ..."""
    times = [p.sent for p in packets]
    gaps = [b - a for a, b in zip(times, times[1:])]
    normal = sorted(g for k, g in enumerate(gaps) if k % every != 0)
    long = sorted(g for k, g in enumerate(gaps) if k % every == 0)
    return normal, long


def timed_all(run, units, jobs):
    with CliRun(run, [{} for _ in range(units)], name=f"all-{units}-jobs-{jobs}") as setup:
        started = time.monotonic()
        output = setup.expect(0, "update", "--all", "--jobs", str(jobs), "--json", "--log",
                              wine_path(setup.workdir / "support.log"))
        seconds = time.monotonic() - started
    check(all(r["ok"] for r in events(output, "result")) and len(events(output, "result")) == units,
          f"{units} units at --jobs {jobs}: {events(output, 'result')}")
    return setup, output, seconds


def library_name(run):
    return "hardware HidDevice.dll, virtual units" if run.hardware else "simulated HidDevice.dll"


def keep(run, piece, report):
    """Prints a piece of the report and keeps it for check.sh, which prints them all."""
    print(report, end="")
    folder = run.out / ("throughput_hw" if run.hardware else "throughput")
    folder.mkdir(exist_ok=True)
    (folder / f"{piece}.txt").write_text(report)


def wall_line(units, jobs, seconds, alone=None):
    against = f", {seconds / alone:.2f} times one unit alone" if alone else f", {seconds / units:.1f} s a unit"
    return (f"  {units} unit{'s' if units > 1 else ' '} at --jobs {jobs}: {seconds:6.1f} s wall, "
            f"{3600 * units / seconds:6.0f} units per hour{against}\n")


def line_throughput(run):
    report = f"throughput of update --all ({library_name(run)}; 2 KiB image)\n"
    _, _, alone = timed_all(run, 1, 1)
    report += wall_line(1, 1, alone, alone)
    for units in UNIT_COUNTS[1:]:
        setup, output, seconds = timed_all(run, units, units)
        report += wall_line(units, units, seconds, alone)
        if units == 8:
            report += slowest_unit_gaps(setup, output)
    keep(run, "1-alone-and-at-once", report)
    keep(run, "4-pacing-of-one-unit", one_unit_pacing(run))


def in_turn(units):
    """A case that updates the units one after another (--jobs 1)."""
    def case(run):
        _, _, seconds = timed_all(run, units, 1)
        keep(run, f"{UNIT_COUNTS.index(units) + 1}-{units}-in-turn",
             wall_line(units, 1, seconds))
    case.__name__ = f"line_throughput_{units}_in_turn"
    return case


def slowest_unit_gaps(setup, output):
    """The packet gaps of the unit of 8 at once that took longest."""
    slowest = max(events(output, "result"), key=lambda r: r["seconds"])
    unit = next(u for u in setup.units if u.serial == slowest["serial"])
    debug_lines = (setup.workdir / "support.log").read_text(errors="replace").splitlines()
    pacing = prescribed_pacing([line.split(" ", 2)[-1] for line in debug_lines])
    header = unit.commands(0x32)[-1]
    packets = [p for p in unit.packets() if p.sent > header.sent]
    normal, long = gaps_by_kind(packets, pacing["long_every"])
    return (f"  slowest unit of 8 at once ({unit.serial}, {slowest['seconds']:.1f} s): gap after a "
            f"normal packet shortest {normal[0]:.3f} ms, median {normal[len(normal) // 2]:.3f} "
            f"(prescribed {pacing['packet_ms']}); after packets 0, {pacing['long_every']}, ... shortest "
            f"{long[0]:.3f} ms, median {long[len(long) // 2]:.3f} (prescribed {pacing['long_ms']}); "
            f"header to the first packet {packets[0].sent - header.sent:.1f} ms "
            f"(prescribed {pacing['header_ms']})\n")


def one_unit_pacing(run):
    """The command line's pacing of one unit: first to last packet against
    the prescribed waits, and q7n0-cli's CPU during the packets."""
    with CliRun(run, [{}], firmware_text=PACING_HEX, name="pacing") as setup:
        with CpuSampler(CliSampled(setup), program="q7n0-cli.exe") as cpu:
            log = wine_path(setup.workdir / "support.log")
            setup.expect(0, "update", "--json", "--log", log)
    unit = setup.units[0]
    debug_lines = [line.split(" ", 2)[-1] for line in (setup.workdir / "support.log").read_text().splitlines()]
    pacing = prescribed_pacing(debug_lines)
    header = unit.commands(0x32)[-1]
    packets = [p for p in unit.packets() if p.sent > header.sent]
    times = [p.sent for p in packets]
    every = pacing["long_every"]
    prescribed = sum(pacing["long_ms"] if k % every == 0 else pacing["packet_ms"] for k in range(len(times) - 1))
    span = times[-1] - times[0]
    used = cpu.during(times[0], times[-1])
    share = f"{100 * used['updater']:.1f} % of one core over {used['seconds']:.1f} s" if used else "not measured"
    return (f"pacing of one unit by q7n0-cli ({len(times)} packets): first to last {span:.1f} ms against "
            f"{prescribed} ms of prescribed waits, ratio {span / prescribed:.4f} (target at most 1.05); "
            f"q7n0-cli CPU during the packets {share} (target under 5); the window's is in pacing.txt\n")


CASES = {case.__name__: case for case in (line_throughput, in_turn(4), in_turn(8))}
