"""Runs the staged updater under Wine against a Q7N0 and watches it.

One `Updater` is one run of the program in a folder of its own: a copy of the
release stage with a HidDevice.dll, the device's settings, its log and stored
image, and the updater's debug lines collected by debug_host.exe. The library
is either the simulated one (`hidsim/`, which runs the device model itself
and logs the library's calls) or the hardware one the release ships
(`hidlib/`, over Wine's HID stack), which talks to the virtual Q7N0: the bus
driver of `vdevice/` in a Wine prefix of its own and a device process per run
with the run's settings, logging the reports it received.
Everything is observed from outside, as a user meets it: the screen through
screenshots, the pointer and keyboard through real X input (xdotool), the
window list through list_windows.exe, and the device through its log.
"""

import os
import shutil
import signal
import struct
import subprocess
import threading
import time
from pathlib import Path

WINDOW_TITLE = "Q7N0 FW Update"
OFF_WINDOW = (1000, 700)  # where the pointer rests so no hover or tooltip covers the window
BACKGROUND_SPOT = (300, 20)  # a point of the main window's background, clear of text and buttons
# The main window's buttons in the order the skin creates them, which is the
# order its children are listed in.
UPDATE_BUTTON, CANCEL_BUTTON, WEB_SITE_BUTTON = 0, 1, 2
ROOT = Path(__file__).resolve().parents[2]
VDEVICE_SCRIPTS = ROOT / "vdevice"
# The collections by usage: one of each is present at a time for one unit.
COMMAND_USAGE, DATA_USAGE = "0001", "ff00"


class Failure(Exception):
    """A check of an end-to-end test did not hold."""


def wine_path(path):
    return "Z:" + str(Path(path).resolve()).replace("/", "\\")


def wine_environment():
    env = dict(os.environ)
    env.setdefault("WINEPREFIX", str(ROOT / "build" / "wineprefix"))
    env.setdefault("WINEDEBUG", "-all")
    env.setdefault("WINEDLLOVERRIDES", "mscoree,mshtml=")
    return env


def wait_until(condition, timeout, what, interval=0.25):
    """Polls `condition` until it gives a true value, which is returned."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure(f"timed out after {timeout:.0f} s waiting for {what}")
        time.sleep(interval)


# ---------------------------------------------------------------- pictures

class Picture:
    """RGB pixels, top row first."""

    def __init__(self, width, height, rgb):
        self.width, self.height, self.rgb = width, height, rgb

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.rgb[i:i + 3])

    def crop(self, left, top, width, height):
        rows = []
        for y in range(top, top + height):
            start = (y * self.width + left) * 3
            rows.append(self.rgb[start:start + width * 3])
        return Picture(width, height, b"".join(rows))

    def differences(self, other, skip=()):
        """Pixels that differ between two pictures of one size, outside the `skip` rectangles."""
        if (self.width, self.height) != (other.width, other.height):
            return self.width * self.height
        count = 0
        row_bytes = self.width * 3
        for y in range(self.height):
            a = self.rgb[y * row_bytes:(y + 1) * row_bytes]
            b = other.rgb[y * row_bytes:(y + 1) * row_bytes]
            if a == b:
                continue
            for x in range(self.width):
                if a[x * 3:x * 3 + 3] != b[x * 3:x * 3 + 3] and not any(
                        l <= x < r and t <= y < btm for (l, t, r, btm) in skip):
                    count += 1
        return count

    def save_png(self, path):
        ppm = b"P6 %d %d 255\n" % (self.width, self.height) + self.rgb
        subprocess.run(["convert", "ppm:-", str(path)], input=ppm, check=True)


def read_ppm(data):
    parts = data.split(maxsplit=4)
    if parts[0] != b"P6" or parts[3] != b"255":
        raise Failure("unexpected screenshot format")
    return Picture(int(parts[1]), int(parts[2]), parts[4][:int(parts[1]) * int(parts[2]) * 3])


def read_bmp(path):
    """A 24-bit uncompressed BMP file, as the skin and the window probe write them."""
    data = Path(path).read_bytes()
    offset, = struct.unpack_from("<I", data, 10)
    width, height, _, bits, compression = struct.unpack_from("<iiHHI", data, 18)
    if bits != 24 or compression != 0:
        raise Failure(f"{path}: not a 24-bit BMP")
    bottom_up = height > 0
    height = abs(height)
    stride = (width * 3 + 3) & ~3
    rows = []
    for y in range(height):
        source = height - 1 - y if bottom_up else y
        row = data[offset + source * stride:offset + source * stride + width * 3]
        rows.append(swap_bgr(row))
    return Picture(width, height, b"".join(rows))


def swap_bgr(row):
    out = bytearray(row)
    out[0::3], out[2::3] = row[2::3], row[0::3]
    return bytes(out)


# ---------------------------------------------------------------- firmware

def image_from_hex_text(text):
    """The bytes the updater's reader takes from a firmware file: line 1 dropped,
    the data digits of every 43-character line, then everything after the first
    nine characters of the first other line."""
    lines = text.split("\n")
    lines = [line[:-1] if line.endswith("\r") else line for line in lines]
    digits = ""
    if lines and lines[0]:
        for line in lines[1:] + [""]:
            if len(line) == 43:
                digits += line[9:41]
                continue
            digits += line[9:]
            break
    value = lambda c: int(c, 16) if c in "0123456789abcdefABCDEF" else 15
    return bytes((value(digits[2 * i]) * 16 + value(digits[2 * i + 1])) & 0xFF for i in range(len(digits) // 2))


def make_hex(data, version=None, version_offset=0x100):
    """Well-formed Intel HEX of 16-byte records behind an extended linear address
    record, with `version` (major, minor) placed where the device reads it."""
    data = bytearray(data)
    if version is not None:
        data[version_offset:version_offset + 2] = bytes(version)

    def record(kind, address, payload):
        body = bytes([len(payload), (address >> 8) & 0xFF, address & 0xFF, kind]) + payload
        return ":" + (body + bytes([(-sum(body)) & 0xFF])).hex().upper()

    lines = [record(4, 0, b"\x00\x00")]
    lines += [record(0, a, bytes(data[a:a + 16])) for a in range(0, len(data), 16)]
    lines.append(record(1, 0, b""))
    return "\r\n".join(lines) + "\r\n"


# ---------------------------------------------------------------- the device log

class SimEvent:
    def __init__(self, line):
        parts = line.split(" ")
        self.time = float(parts[0])
        self.kind = parts[1]
        self.fields = dict(p.split("=", 1) for p in parts[2:] if "=" in p)

    def __getitem__(self, key):
        return self.fields[key]

    def get(self, key, default=None):
        return self.fields.get(key, default)

    @property
    def sent(self):
        """When the host sent a report: the device process's log has the driver's
        time stamp of the write (`written`); the simulated library logs the call
        itself, at the time the host made it."""
        return float(self.fields["written"]) if "written" in self.fields else self.time

    def __repr__(self):
        return f"{self.time:.3f} {self.kind} {self.fields}"


def command_byte(event):
    """The command of an ordinal-5 report (byte 1), or None for other events."""
    return int(event["data"][2:4], 16) if event.kind == "ord5" else None


# ---------------------------------------------------------------- the virtual device

# Prefixes into which the bus driver was installed by this process.
_prefixes_with_driver = set()


def quiet_wine_output(text):
    """Wine's output without its advice to install the 32-bit packages."""
    noise = ("wine32", "multiarch", "dpkg --add", "apt-get install")
    return "\n".join(line for line in text.splitlines() if not any(n in line for n in noise))


def install_virtual_device(build, env):
    """Installs the virtual Q7N0's bus driver into env's prefix, once per
    process (vdevice/setup.sh: makes the prefix, copies the driver, runs the
    installer with the INF and waits until the bus runs; later runs only wait)."""
    prefix = env["WINEPREFIX"]
    if prefix in _prefixes_with_driver:
        return
    began = time.monotonic()
    try:
        result = subprocess.run(["bash", str(VDEVICE_SCRIPTS / "setup.sh"), str(build / "vdevice")], env=env,
                                capture_output=True, text=True, timeout=300)
    except subprocess.TimeoutExpired:
        raise Failure(f"installing the virtual Q7N0's bus driver into {prefix} did not end within 300 s") from None
    if result.returncode != 0:
        raise Failure(f"installing the virtual Q7N0's bus driver into {prefix} failed (vdevice/setup.sh exit "
                      f"{result.returncode}):\n{quiet_wine_output(result.stdout + result.stderr)}")
    print(f"     virtual Q7N0 bus driver ready in {prefix} ({time.monotonic() - began:.1f} s)")
    _prefixes_with_driver.add(prefix)


# ---------------------------------------------------------------- the display

class Display:
    """The X display the tests use: $DISPLAY when set, else a private Xvfb."""

    def __init__(self, use_existing=True):
        self.process = None
        if use_existing and os.environ.get("DISPLAY"):
            self.name = os.environ["DISPLAY"]
            return
        for number in range(90, 140):
            if not Path(f"/tmp/.X11-unix/X{number}").exists() and not Path(f"/tmp/.X{number}-lock").exists():
                break
        self.name = f":{number}"
        self.process = subprocess.Popen(["Xvfb", self.name, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_until(lambda: Path(f"/tmp/.X11-unix/X{number}").exists(), 10, "the virtual display")

    def close(self):
        if self.process:
            self.process.terminate()
            self.process.wait(10)


# ---------------------------------------------------------------- CPU time from /proc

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

    def __init__(self, updater, interval=0.05):
        self.updater, self.interval = updater, interval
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
                updater_pid = next(iter(find_processes({"Q7N0Update.exe"}, self.updater.identity)), None)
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


# ---------------------------------------------------------------- one run of the updater

# How long Wine may take to start debug_host.exe on a busy machine.
HOST_START_SECONDS = 30


def hardware_prefix(build):
    """The Wine prefix of the runs with the hardware library: its own, as the
    hardware library's tests in the shared prefix expect to find no device."""
    return Path(build).resolve() / "wineprefix-hw"


class Updater:
    """One run of the updater. With `hardware` it runs the hardware library
    against the virtual device (a device process started with this run's
    settings unless `device_process` is false: no unit on the bus at all),
    else the simulated library."""

    def __init__(self, build, workdir, display, settings=None, remove=(), firmware_text=None, hardware=False,
                 device_process=True):
        self.build = Path(build).resolve()
        self.workdir = Path(workdir).resolve()
        self.app = self.workdir / "app"
        self.display = display
        self.hardware = hardware
        self.device_process = hardware and device_process
        self.env = wine_environment()
        if hardware:
            self.env["WINEPREFIX"] = str(hardware_prefix(self.build))
        self.env["DISPLAY"] = display.name
        self.process = None
        self._device_started = False
        self._device_pid = None
        self.device_start_seconds = None
        self._expected = {}

        if self.workdir.exists():
            shutil.rmtree(self.workdir)
        shutil.copytree(self.build / "stage", self.app)
        library = self.build / ("hidlib" if hardware else "hidsim") / "HidDevice.dll"
        shutil.copy2(library, self.app / "HidDevice.dll")
        for name in remove:
            target = self.app / name
            shutil.rmtree(target) if target.is_dir() else target.unlink()
        if firmware_text is not None:
            (self.app / "VexlorQ7N0.hex").write_bytes(firmware_text.encode("latin-1"))
        self.sim_log = self.workdir / "device.log"
        self.stored_image = self.workdir / "stored.bin"
        self.debug_log = self.workdir / "debug.log"
        lines = [f"log = {wine_path(self.sim_log)}", f"image = {wine_path(self.stored_image)}"]
        lines += [f"{key} = {value}" for key, value in (settings or {}).items()]
        (self.workdir / "device.ini").write_text("\n".join(lines) + "\n")
        self.env["Q7N0_SIM_SETTINGS"] = wine_path(self.workdir / "device.ini")
        # An entry of this run's environment that its Wine processes inherit, by which they are told apart.
        self.identity = f"Q7N0_SIM_SETTINGS={self.env['Q7N0_SIM_SETTINGS']}"

    # -- the process

    def start(self):
        if self.hardware:
            self.start_device()
        self.move_pointer(*OFF_WINDOW)
        # debug_host.exe creates its log before it starts the updater. No log
        # means Wine never ran it, which says nothing of the updater: that
        # start is printed with Wine's output and tried once more.
        for attempt in (1, 2):
            self._launch()
            wait_until_or_none(lambda: self.debug_log.exists() or not self.running(), HOST_START_SECONDS)
            if self.debug_log.exists():
                return self
            failure = (f"Wine did not start debug_host.exe within {HOST_START_SECONDS} s (exit code "
                       f"{self.process.poll()}); Wine's output: {self._wine_output()[-2000:] or '(none)'}")
            if attempt == 2:
                raise Failure(failure)
            print(f"     {failure}; trying once more", flush=True)
            self._end_process()

    def _launch(self):
        with open(self.workdir / "wine-output.txt", "ab") as output:
            self.process = subprocess.Popen(
                ["wine", str(self.build / "tests" / "e2e" / "debug_host.exe"), wine_path(self.debug_log),
                 wine_path(self.app / "Q7N0Update.exe")],
                cwd=self.app, env=self.env, stdout=output, stderr=subprocess.STDOUT, start_new_session=True)

    def _wine_output(self):
        path = self.workdir / "wine-output.txt"
        return quiet_wine_output(path.read_text(errors="replace")).strip() if path.exists() else ""

    def _end_process(self):
        if self.running():
            os.killpg(self.process.pid, signal.SIGKILL)
            self.process.wait(10)

    def exit_code(self, timeout):
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            raise Failure(f"the updater did not end within {timeout} s") from None

    def sample_cpu(self):
        """A CpuSampler of this run, sampling while its `with` block lasts."""
        return CpuSampler(self)

    def running(self):
        return self.process is not None and self.process.poll() is None

    def stop(self):
        try:
            self._end_process()
        finally:
            # The device process stops whatever happened to the updater, so
            # that its log ends with "close" and no device outlives the run.
            try:
                self.stop_device()
            finally:
                subprocess.run(["wineserver", "-k"], env=self.env, stderr=subprocess.DEVNULL)
                subprocess.run(["wineserver", "-w"], env=self.env, stderr=subprocess.DEVNULL)
                self._kill_device_leftover()

    # -- the device process (hardware library only)

    def _device_script(self, *arguments, timeout):
        return subprocess.run(["bash", str(VDEVICE_SCRIPTS / "device.sh"), *map(str, arguments)], env=self.env,
                              capture_output=True, text=True, timeout=timeout)

    def _device_pid_file(self):
        return Path(self.env["WINEPREFIX"]) / "q7n0_device0.pid"

    def start_device(self):
        install_virtual_device(self.build, self.env)
        # A device process left over from an interrupted run goes first.
        self._device_script("stop", self.build / "vdevice", timeout=60)
        if not self.device_process:
            return
        self._device_started = True
        began = time.monotonic()
        result = self._device_script("start", self.build / "vdevice", self.workdir / "device.ini", timeout=120)
        if result.returncode != 0:
            raise Failure("the virtual Q7N0's device process did not start:\n"
                          + quiet_wine_output(result.stdout + result.stderr))
        self.device_start_seconds = time.monotonic() - began

    def stop_device(self):
        if not self._device_started:
            return
        self._device_started = False
        pid_file = self._device_pid_file()
        self._device_pid = pid_file.read_text().strip() if pid_file.exists() else None
        try:
            self._device_script("stop", self.build / "vdevice", timeout=60)
        except subprocess.TimeoutExpired:
            pass  # ended below, with the prefix's Wine

    def _kill_device_leftover(self):
        """The device process's `wine` if it survived its stop and its Wine server."""
        pid = self._device_pid
        if pid and pid.isdigit() and Path(f"/proc/{pid}").exists():
            try:
                os.kill(int(pid), signal.SIGKILL)
            except OSError:
                pass

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.stop()

    # -- what the device and the debugger saw

    def sim_events(self, kind=None):
        if not self.sim_log.exists():
            return []
        events = [SimEvent(line) for line in self.sim_log.read_text().splitlines() if line.strip()]
        return [e for e in events if kind is None or e.kind == kind]

    def commands(self, command):
        """The reports of one command the device received (ordinal 5)."""
        return [e for e in self.sim_events("ord5") if command_byte(e) == command]

    def packets(self):
        """The data packets the device received (ordinal 4)."""
        return self.sim_events("ord4")

    def collection_changes(self):
        """Arrivals and removals of collections, as events with `state` and
        `usage`: the simulated library's notifications to the window (`notify`),
        or the device process's collections arriving and leaving (`collection`;
        when the window hears of them is up to the hardware library). A unit
        plugged in at the start shows as both collections arriving then."""
        changes = []
        for event in self.sim_events():
            if event.kind == "notify" or (event.kind == "collection" and event["result"] == "1"):
                changes.append(event)
            elif event.kind == "unit" and event["result"] == "1" and event["attached"] == "1":
                command, data = event["generations"].split(",")
                for usage, generation in ((COMMAND_USAGE, command), (DATA_USAGE, data)):
                    if generation != "0":
                        changes.append(SimEvent(f"{event.time:.3f} collection state=1 usage={usage}"))
        return changes

    def collections_present(self, before=None):
        """The usages of the collections present (before device time `before`)."""
        present = set()
        for event in self.collection_changes():
            if before is not None and event.time >= before:
                break
            (present.add if event["state"] == "1" else present.discard)(event["usage"])
        return present

    def reported_versions(self):
        """Each version the device answered, as the window shows it ("%d%d" of
        bytes 1 and 2): the simulated library logs what ordinal 6 read, the
        device process the input reports it sent (report id 7 first in both)."""
        versions = []
        for event in self.sim_events("input" if self.hardware else "ord6"):
            data = event["data"]
            if data != "-" and len(data) >= 6 and event.get("outcome") not in ("failed", "no-reader"):
                versions.append(f"{int(data[2:4], 16)}{int(data[4:6], 16)}")
        return versions

    def debug_lines(self):
        return self.debug_log.read_text(errors="replace").splitlines() if self.debug_log.exists() else []

    def firmware_image(self):
        return image_from_hex_text((self.app / "VexlorQ7N0.hex").read_bytes().decode("latin-1"))

    # -- the windows

    def windows(self):
        """Top-level windows with their children, as list_windows.exe prints them."""
        try:
            result = subprocess.run(["wine", str(self.build / "tests" / "e2e" / "list_windows.exe")],
                                    env=self.env, capture_output=True, text=True, timeout=30)
        except subprocess.TimeoutExpired:
            return []  # a window busy for a moment; the caller polls again
        windows = []
        for line in result.stdout.splitlines():
            entry = parse_window_line(line.strip())
            if line.startswith("window "):
                entry["children"] = []
                windows.append(entry)
            elif line.startswith("  child ") and windows:
                windows[-1]["children"].append(entry)
        return windows

    def main_window(self):
        for window in self.windows():
            if window.get("title") == WINDOW_TITLE and window["class"] == "#32770" and len(window["children"]) == 3:
                return window
        return None

    def wait_for_main_window(self, timeout=60):
        return wait_until(self.main_window, timeout, "the main window", interval=0.5)

    def message_box(self):
        for window in self.windows():
            texts = [c.get("text", "") for c in window["children"] if c["class"] == "Static"]
            if window["class"] == "#32770" and texts and any(t for t in texts):
                return {"caption": window.get("title"), "text": " ".join(t for t in texts if t),
                        "buttons": {c.get("text", "").replace("&", ""): c["rect"]
                                    for c in window["children"] if c["class"] == "Button"}}
        return None

    # -- the screen

    def screenshot(self):
        data = subprocess.run(["import", "-display", self.display.name, "-window", "root", "-depth", "8", "ppm:-"],
                              capture_output=True, check=True, timeout=60).stdout
        return read_ppm(data)

    def window_picture(self):
        window = self.main_window()
        if not window:
            raise Failure("the main window is not there")
        left, top, right, bottom = window["rect"]
        return self.screenshot().crop(left, top, right - left, bottom - top), window

    def expected_picture(self, status, version, percent):
        key = (status, version, percent)
        if key not in self._expected:
            out = self.workdir / f"expected-{len(self._expected)}.bmp"
            skins = self.app / "skins"
            command = ["wine", str(self.build / "tests" / "e2e" / "window_probe.exe"), wine_path(out),
                       wine_path(skins / "normal.bmp"), wine_path(skins / "bar.bmp"), status, version, str(percent)]
            # The probe only paints the expected picture, so a second try after
            # a failure of Wine itself does not hide a fault of the updater;
            # the first failure is printed all the same.
            for attempt in (1, 2):
                probe = subprocess.run(command, env=self.env, timeout=60, capture_output=True, text=True,
                                       errors="replace")
                if probe.returncode == 0:
                    break
                failure = f'window_probe for "{status}" exited with {probe.returncode}: {probe.stderr.strip()[-2000:]}'
                if attempt == 2:
                    raise Failure(failure)
                print(f"     {failure}; trying once more", flush=True)
            self._expected[key] = read_bmp(out)
        return self._expected[key]

    def shows(self, status, version, percent, area=None):
        """True when the window, outside its buttons and within `area` (left, top,
        right, bottom; the whole window without it), shows exactly this status
        line, version and bar."""
        expected = self.expected_picture(status, version, percent)
        picture, window = self.window_picture()
        left, top = window["rect"][:2]
        skip = [(l - left, t - top, r - left, b - top) for (l, t, r, b) in (c["rect"] for c in window["children"])]
        if area:
            a_left, a_top, a_right, a_bottom = area
            skip += [(0, 0, picture.width, a_top), (0, a_bottom, picture.width, picture.height),
                     (0, 0, a_left, picture.height), (a_right, 0, picture.width, picture.height)]
        return picture.differences(expected, skip=skip) == 0

    def wait_until_shows(self, status, version, percent, timeout, area=None):
        return wait_until(lambda: self.shows(status, version, percent, area), timeout,
                          f'the window to show "{status}", version "{version}", bar {percent} %', interval=0.5)

    # -- input

    def xdotool(self, *arguments):
        subprocess.run(["xdotool", *map(str, arguments)], env={**os.environ, "DISPLAY": self.display.name},
                       check=True, timeout=30)

    def move_pointer(self, x, y):
        self.xdotool("mousemove", x, y)

    def click(self, x, y):
        self.xdotool("mousemove", x, y)
        time.sleep(0.2)
        self.xdotool("click", 1)
        time.sleep(0.2)
        self.move_pointer(*OFF_WINDOW)

    def click_child(self, window, index):
        left, top, right, bottom = window["children"][index]["rect"]
        self.click((left + right) // 2, (top + bottom) // 2)

    def key(self, window, name):
        """Presses a key for `window`. Without a window manager nobody moves the
        keyboard focus, and X sends keys to the window under the pointer, so the
        pointer rests on the window's background meanwhile."""
        left, top = window["rect"][:2]
        self.move_pointer(left + BACKGROUND_SPOT[0], top + BACKGROUND_SPOT[1])
        time.sleep(0.3)
        self.xdotool("key", name)
        time.sleep(0.3)
        self.move_pointer(*OFF_WINDOW)


def parse_window_line(line):
    entry = {}
    for key in ("hwnd", "class", "title", "text", "rect", "id"):
        marker = f" {key}="
        padded = " " + line
        start = padded.find(marker)
        if start < 0:
            continue
        start += len(marker)
        ends = [padded.find(f" {k}=", start) for k in ("class", "title", "text", "rect", "id")]
        ends = [e for e in ends if e >= 0]
        entry[key] = padded[start:min(ends) if ends else len(padded)]
    if "rect" in entry:
        entry["rect"] = tuple(int(v) for v in entry["rect"].split(","))
    return entry


# ---------------------------------------------------------------- steps the cases share

ENTER_UPDATE = 0x30
START_STATUS = "Click update to begin"
# The status line's place in the window, clear of the bar above it and the buttons below.
STATUS_AREA = (15, 83, 425, 118)


def check(condition, message):
    if not condition:
        raise Failure(message)


def wait_until_or_none(condition, timeout):
    try:
        return wait_until(condition, timeout, "")
    except Failure:
        return None


def wait_for_start(updater, version="10"):
    """The main window once it shows the start texts and updates are enabled:
    after the first complete arrival has sent command 3 and the device has come
    back from it complete."""
    window = updater.wait_for_main_window()
    updater.wait_until_shows(START_STATUS, version, 0, 30)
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
