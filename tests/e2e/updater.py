"""One run of the staged updater under Wine against a Q7N0, driven and watched
from outside, as a user meets it.

One `Updater` is one run of the program in a folder of its own: a copy of the
release stage with a HidDevice.dll, the device's settings, its log and stored
image, and the updater's debug lines collected by debug_host.exe. The library
is either the simulated one (`hidsim/`, which runs the device model itself
and logs the library's calls) or the hardware one the release ships
(`hidlib/`, over Wine's HID stack), which talks to the virtual Q7N0: the bus
driver of `vdevice/` in the run's Wine prefix and a device process per run
with the run's settings, logging the reports it received.
The screen is seen through screenshots, the pointer and keyboard driven
through real X input (xdotool), the window list read through
list_windows.exe, and the device through its log (device_log.py).
"""

import os
import shutil
import signal
import subprocess
import time
import xml.etree.ElementTree as ElementTree
from pathlib import Path

from cpu import CpuSampler
from device_log import DeviceLogReader
from hex_files import image_from_hex_text
from pictures import read_bmp, read_ppm
from prefixes import VDEVICE_SCRIPTS, hardware_prefix, install_virtual_device
from waiting import Failure, try_once_more, wait_until, wait_until_or_none
from wine import quiet_wine_output, wine_environment, wine_path

OFF_WINDOW = (1000, 700)  # where the pointer rests so no hover or tooltip covers the window
BACKGROUND_SPOT = (300, 20)  # a point of the main window's background, clear of text and buttons
# The main window's buttons in the order the skin creates them, which is the
# order its children are listed in.
UPDATE_BUTTON, CANCEL_BUTTON, WEB_SITE_BUTTON = 0, 1, 2
# How long Wine may take to start debug_host.exe on a busy machine.
HOST_START_SECONDS = 30


class Updater(DeviceLogReader):
    """One run of the updater. With `hardware` it runs the hardware library
    against the virtual device (a device process started with this run's
    settings unless `device_process` is false: no unit on the bus at all),
    else the simulated library. It runs in the Wine prefix `prefix` (with the
    hardware library one where the bus driver is installed or may be), by
    default the shared one, or for the hardware library hardware_prefix(). Its
    texts are those the staged Strings.xml gives `language`, English (MAIN)
    without one."""

    def __init__(self, build, workdir, display, settings=None, remove=(), firmware_text=None, hardware=False,
                 device_process=True, prefix=None, language=None):
        self.build = Path(build).resolve()
        self.workdir = Path(workdir).resolve()
        self.app = self.workdir / "app"
        self.display = display
        self.hardware = hardware
        self.device_process = hardware and device_process
        self.language = language
        self.env = wine_environment()
        if prefix is not None:
            self.env["WINEPREFIX"] = str(prefix)
        elif hardware:
            self.env["WINEPREFIX"] = str(hardware_prefix(self.build))
        self.env["DISPLAY"] = display.name
        self.process = None
        self._device_started = False
        self._device_pid = None
        self.device_start_seconds = None
        self._expected = {}
        self._strings = None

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
        def launch():
            self._launch()
            wait_until_or_none(lambda: self.debug_log.exists() or not self.running(), HOST_START_SECONDS)
            if self.debug_log.exists():
                return None
            return (f"Wine did not start debug_host.exe within {HOST_START_SECONDS} s (exit code "
                    f"{self.process.poll()}); Wine's output: {self._wine_output()[-2000:] or '(none)'}")

        try_once_more(launch, before_retry=self._end_process)
        return self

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

    def debug_lines(self):
        return self.debug_log.read_text(errors="replace").splitlines() if self.debug_log.exists() else []

    def firmware_image(self):
        return image_from_hex_text((self.app / "VexlorQ7N0.hex").read_bytes().decode("latin-1"))

    # -- the texts

    def text(self, key):
        """The text of `key` in this run's language as the staged Strings.xml
        gives it (MAIN when the language lacks it), as the window shows it."""
        if self._strings is None:
            self._strings = ElementTree.parse(self.app / "Strings.xml").getroot()
        found = self._strings.find(f"LANG_{self.language}/{key}") if self.language else None
        return (found if found is not None else self._strings.find(f"MAIN/{key}")).text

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
            if window.get("title") == self.text("TITLE") and window["class"] == "#32770" and len(window["children"]) == 3:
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
            # a failure of Wine itself does not hide a fault of the updater.
            def paint():
                probe = subprocess.run(command, env=self.env, timeout=60, capture_output=True, text=True,
                                       errors="replace")
                if probe.returncode == 0:
                    return None
                return f'window_probe for "{status}" exited with {probe.returncode}: {probe.stderr.strip()[-2000:]}'

            try_once_more(paint)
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
