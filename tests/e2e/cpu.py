"""The CPU time the updater and its Wine server use, sampled from /proc while
the device's log gives the device's time beside each sample."""

import os
import threading
import time
from pathlib import Path

CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


def process_cpu_seconds(pid, thread=None):
    """User and system CPU time of a Linux process, all its threads, or of one
    of its threads; None once it is gone."""
    try:
        stat = Path(f"/proc/{pid}/task/{thread}/stat" if thread else f"/proc/{pid}/stat").read_text()
    except OSError:
        return None
    # The fields after the command name, which sits in parentheses: utime and stime are 14 and 15.
    fields = stat.rpartition(")")[2].split()
    return (int(fields[11]) + int(fields[12])) / CLOCK_TICKS


def find_processes(names, environment_entry):
    """Linux processes called one of `names` (a Windows program under Wine runs
    as a process of its file name) whose environment holds `environment_entry`,
    so that another run's processes beside this one are never taken."""
    found = []
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            if (entry / "comm").read_text().strip() not in names:
                continue
            if environment_entry.encode() in (entry / "environ").read_bytes().split(b"\0"):
                found.append(int(entry.name))
        except OSError:
            continue
    return found


class CpuSampler:
    """Samples, every `interval` seconds in a thread of its own, the CPU time
    used so far by the updater (all of it, and its first thread's, which runs
    the window; the update worker is among the others) and by its Wine server,
    beside the newest time stamp in the device's log. The CPU an interval of
    the device's time costs (the packet phase) is read off these samples
    afterwards, with no need to relate the device's clock to ours."""

    def __init__(self, updater, interval=0.05, program="Q7N0Update.exe"):
        self.updater, self.interval, self.program = updater, interval, program
        # (our monotonic seconds, updater CPU s, its first thread's CPU s, server CPU s, newest device time ms)
        self.samples = []
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._log_offset, self._log_rest, self._device_time = 0, b"", None

    def __enter__(self):
        self._thread.start()
        return self

    def __exit__(self, *_):
        self._stop.set()
        self._thread.join()

    def _newest_device_time(self):
        # Reads only what the log gained since the last sample.
        try:
            with open(self.updater.sim_log, "rb") as log:
                log.seek(self._log_offset)
                data = log.read()
        except OSError:
            return self._device_time
        self._log_offset += len(data)
        lines = (self._log_rest + data).split(b"\n")
        self._log_rest = lines.pop()
        for line in reversed(lines):
            try:
                self._device_time = float(line.split(b" ", 1)[0])
                break
            except ValueError:  # an empty or damaged line
                continue
        return self._device_time

    def _run(self):
        updater_pid = server_pid = None
        while not self._stop.wait(self.interval):
            if updater_pid is None:
                updater_pid = next(iter(find_processes({self.program}, self.updater.identity)), None)
                # Debian names the 64-bit server wineserver64.
                server_pid = next(iter(find_processes({"wineserver", "wineserver64"},
                                                      f"WINEPREFIX={self.updater.env['WINEPREFIX']}")), None)
                if updater_pid is None:
                    continue
            device_time = self._newest_device_time()
            updater_cpu = process_cpu_seconds(updater_pid)
            first_thread_cpu = process_cpu_seconds(updater_pid, updater_pid)
            if updater_cpu is None or first_thread_cpu is None:
                break
            server_cpu = process_cpu_seconds(server_pid) if server_pid else None
            if device_time is not None:
                self.samples.append((time.monotonic(), updater_cpu, first_thread_cpu, server_cpu, device_time))

    def during(self, first, last):
        """CPU use between device times `first` and `last` (ms) as fractions of
        one core, taken over the samples that fall inside that interval: a dict
        of updater, window_thread, other_threads, server (None when not found)
        and seconds (covered), or None without two such samples."""
        inside = [s for s in self.samples if first <= s[4] <= last]
        if len(inside) < 2:
            return None
        (start, updater_a, window_a, server_a, _), (end, updater_b, window_b, server_b, _) = inside[0], inside[-1]
        seconds = end - start
        if seconds <= 0:
            return None
        share = lambda a, b: (b - a) / seconds if a is not None and b is not None else None
        return {"updater": share(updater_a, updater_b), "window_thread": share(window_a, window_b),
                "other_threads": share(updater_a - window_a, updater_b - window_b),
                "server": share(server_a, server_b), "seconds": seconds}
