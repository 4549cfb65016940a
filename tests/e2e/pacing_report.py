"""The pacing report of a full update: how closely the packets kept to the
waits the updater prescribes, and what CPU it spent meanwhile.

The prescribed waits come from the updater itself: right after its
SendFwToDevice debug line it traces them as
    pacing header_ms=500 packet_ms=5 long_ms=15 long_every=32
(the wait after the header, after each packet, and instead after every
long_every-th packet, counted from packet 0)."""

from device_log import TRANSFER_HEADER
from waiting import Failure

PACING_FIELDS = ("header_ms", "packet_ms", "long_ms", "long_every")


def prescribed_pacing(debug_lines):
    """The waits of the first pacing line after SendFwToDevice, as a dict of PACING_FIELDS."""
    if "SendFwToDevice" not in debug_lines:
        raise Failure("no SendFwToDevice debug line")
    for line in debug_lines[debug_lines.index("SendFwToDevice") + 1:]:
        words = line.split(" ")
        if words[0] != "pacing":
            continue
        fields = dict(word.split("=", 1) for word in words[1:] if "=" in word)
        if set(fields) != set(PACING_FIELDS) or not all(value.isdigit() for value in fields.values()) \
                or fields["long_every"] == "0":
            raise Failure(f"pacing debug line {line!r}: expected " + " ".join(f"{f}=<number>" for f in PACING_FIELDS))
        return {name: int(value) for name, value in fields.items()}
    raise Failure("no pacing debug line after SendFwToDevice")


def pacing_report(updater, packets, cpu=None, enter=None):
    """The report of one transfer: the device's time stamps of when the host
    sent each of `packets` (the simulated library's calls; for the hardware
    library the driver's time stamp of each write) against the waits the
    updater traced, the time from the enter-update command `enter` to the
    first packet, and the CPU the updater spent meanwhile (from the CpuSampler
    `cpu`)."""
    pacing = prescribed_pacing(updater.debug_lines())
    packet_ms, long_ms, every = pacing["packet_ms"], pacing["long_ms"], pacing["long_every"]
    times = [p.sent for p in packets]
    waits = [long_ms if k % every == 0 else packet_ms for k in range(len(times))]
    span = times[-1] - times[0]
    prescribed = sum(waits[:-1])  # the waits between the first packet and the last
    gaps = [b - a for a, b in zip(times, times[1:])]
    after_normal = sorted(g for k, g in enumerate(gaps) if k % every != 0)
    after_long = sorted(g for k, g in enumerate(gaps) if k % every == 0)
    library = ("hardware HidDevice.dll, virtual device, times the driver stamped on the writes"
               if updater.hardware else "simulated HidDevice.dll, times of its calls")
    report = (f"{library}\n"
              f"pacing of {len(times)} packets: first to last {span:.1f} ms against {prescribed} ms of "
              f"prescribed waits, ratio {span / prescribed:.4f} (target at most 1.05)\n"
              f"  gap after a normal packet: shortest {after_normal[0]:.3f} ms, median "
              f"{after_normal[len(after_normal) // 2]:.3f}, 90th percentile "
              f"{after_normal[len(after_normal) * 9 // 10]:.3f}, longest {after_normal[-1]:.3f} "
              f"(prescribed {packet_ms})\n"
              f"  gap after packets 0, {every}, {2 * every}, ...: shortest {after_long[0]:.3f} ms, median "
              f"{after_long[len(after_long) // 2]:.3f}, longest {after_long[-1]:.3f} (prescribed {long_ms})\n")
    headers = [e for e in updater.commands(TRANSFER_HEADER) if e.sent < times[0]]
    if headers:
        report += (f"  transfer header to the first data packet: {times[0] - headers[-1].sent:.1f} ms "
                   f"(prescribed {pacing['header_ms']})\n")
    if enter is not None:
        report += (f"  enter-update command to the first data packet: {times[0] - enter.sent:.1f} ms (the device "
                   f"re-enumerates into update mode, then the header)\n")
    used = cpu.during(times[0], times[-1]) if cpu else None
    if used:
        server = f"; its Wine server {100 * used['server']:.1f} %" if used["server"] is not None else ""
        report += (f"  updater CPU during the packet phase: {100 * used['updater']:.1f} % of one core over "
                   f"{used['seconds']:.1f} s (target under 5): window thread {100 * used['window_thread']:.1f} %, "
                   f"the other threads (the update worker's among them) {100 * used['other_threads']:.1f} %"
                   f"{server}\n")
    else:
        report += "  updater CPU during the packet phase: not measured (no samples of its process)\n"
    return report
