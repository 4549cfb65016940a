"""The Wine prefixes the updater runs in, and the virtual Q7N0's bus driver in them.

Each end-to-end case runs in a prefix of its own, so that cases can run side
by side with nothing of one in another's way: its own Wine server, registry,
devices and, with the hardware library, its own virtual bus. Making a prefix
takes Wine about a minute and installing the bus driver another 20 s, so
both are done once per build, into prepared prefixes under
<build>/e2e-prefixes/ (`plain` for the simulated library, `hardware` with the
bus driver installed), and a case's prefix is made from one of them in a
moment: the files of the Windows system folders, which Wine only reads, are
hard links to the prepared prefix's, everything else (the registry, the
drivers folder, temp, the user's folders) is copied.
"""

import fcntl
import hashlib
import os
import shutil
import subprocess
import time
from contextlib import contextmanager
from pathlib import Path

from waiting import Failure, try_once_more
from wine import ROOT, quiet_wine_output, wine_environment

VDEVICE_SCRIPTS = ROOT / "vdevice"
# What vdevice/setup.sh installs: a prepared prefix with another build of these is made again.
DRIVER_FILES = ("q7n0vbus.sys", "q7n0vbus.inf", "vdevice_install.exe")
# Folders of a prefix, below drive_c/windows, that nothing writes to once the prefix is made.
LINKED_FOLDERS = ("system32", "winsxs")
# ... except these below them: setup.sh copies the driver into drivers.
COPIED_FOLDERS = ("system32/drivers",)
SETUP_SECONDS = 300

# Prefixes into which the bus driver was installed by this process.
_prefixes_with_driver = set()


def install_virtual_device(build, env):
    """Installs the virtual Q7N0's bus driver into env's prefix, once per
    process (vdevice/setup.sh: makes the prefix, copies the driver, runs the
    installer with the INF and waits until the bus runs; in a prefix that has
    it already, only waits)."""
    prefix = env["WINEPREFIX"]
    if prefix in _prefixes_with_driver:
        return
    began = time.monotonic()

    def attempt():
        try:
            result = subprocess.run(["bash", str(VDEVICE_SCRIPTS / "setup.sh"), str(build / "vdevice")], env=env,
                                    capture_output=True, text=True, timeout=SETUP_SECONDS)
        except subprocess.TimeoutExpired:
            return (f"installing the virtual Q7N0's bus driver into {prefix} did not end within "
                    f"{SETUP_SECONDS} s")
        if result.returncode != 0:
            return (f"installing the virtual Q7N0's bus driver into {prefix} failed (vdevice/setup.sh exit "
                    f"{result.returncode}):\n{quiet_wine_output(result.stdout + result.stderr)}")
        return None

    def end_the_session():
        subprocess.run(["wineserver", "-k"], env=env)
        _end_wine(env)

    # The driver starts with the prefix's Wine session; on a loaded machine
    # that session has been seen not to start it at all, so a new one is tried.
    try_once_more(attempt, before_retry=end_the_session)
    print(f"     virtual Q7N0 bus driver ready in {prefix} ({time.monotonic() - began:.1f} s)")
    _prefixes_with_driver.add(prefix)


def hardware_prefix(build):
    """The Wine prefix of the demo with the hardware library: its own, as the
    hardware library's tests in the shared prefix expect to find no device."""
    return Path(build).resolve() / "wineprefix-hw"


def case_prefix(build, folder, hardware):
    """A fresh prefix at `folder` for one case, made from the prepared prefix
    of its library (prepared first when there is none yet, or an outdated one)."""
    build = Path(build).resolve()
    with _prepared_prefixes_locked(build) as prepared:
        template = _prepared_hardware(build, prepared) if hardware else _prepared_plain(build, prepared)
        if folder.exists():
            shutil.rmtree(folder)
        _copy_prefix(template, folder)
    return folder


@contextmanager
def _prepared_prefixes_locked(build):
    """The folder of the prepared prefixes, held for this process alone: cases
    that start side by side wait while one of them prepares."""
    prepared = build / "e2e-prefixes"
    prepared.mkdir(exist_ok=True)
    with open(prepared / "lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        try:
            yield prepared
        finally:
            fcntl.flock(lock, fcntl.LOCK_UN)


def _wine_version():
    result = subprocess.run(["wine", "--version"], capture_output=True, text=True)
    return result.stdout.strip()


def _prepared_plain(build, prepared):
    prefix = prepared / "plain"
    stamp = _wine_version()
    if not _is_current(prefix, stamp):
        began = time.monotonic()
        _remove(prefix)
        prefix.mkdir()
        env = _environment(prefix)
        _run_wine(["wineboot", "-i"], env, f"making the Wine prefix {prefix}")
        _end_wine(env)
        _stamp(prefix, stamp)
        print(f"     prepared the Wine prefix {prefix} ({time.monotonic() - began:.1f} s)")
    return prefix


def _prepared_hardware(build, prepared):
    plain = _prepared_plain(build, prepared)
    prefix = prepared / "hardware"
    stamp = "\n".join([_wine_version()] + [hashlib.sha256((build / "vdevice" / name).read_bytes()).hexdigest()
                                            for name in DRIVER_FILES])
    if not _is_current(prefix, stamp):
        _remove(prefix)
        _copy_prefix(plain, prefix)
        env = _environment(prefix)
        install_virtual_device(build, env)
        _end_wine(env)
        _stamp(prefix, stamp)
    return prefix


def _copy_prefix(template, folder):
    windows = template / "drive_c" / "windows"
    linked = [windows / name for name in LINKED_FOLDERS]
    copied = [windows / name for name in COPIED_FOLDERS]

    def link_or_copy(source, target):
        source = Path(source)
        if any(source.is_relative_to(f) for f in linked) and not any(source.is_relative_to(f) for f in copied):
            os.link(source, target)
        else:
            shutil.copy2(source, target)

    shutil.copytree(template, folder, symlinks=True, copy_function=link_or_copy,
                    ignore=lambda directory, names: ["stamp"] if Path(directory) == template else [])


def _environment(prefix):
    env = wine_environment()
    env["WINEPREFIX"] = str(prefix)
    # The prefix's programs need no display while it is prepared.
    env.pop("DISPLAY", None)
    return env


def _run_wine(command, env, what):
    try:
        result = subprocess.run(command, env=env, capture_output=True, text=True, timeout=SETUP_SECONDS)
    except subprocess.TimeoutExpired:
        raise Failure(f"{what} did not end within {SETUP_SECONDS} s") from None
    if result.returncode != 0:
        raise Failure(f"{what} failed (exit code {result.returncode}):\n"
                      f"{quiet_wine_output(result.stdout + result.stderr)}")


def _end_wine(env):
    """Waits until the prefix's Wine server has written the registry and
    ended, so that the prefix is whole on disk before it is copied."""
    try:
        subprocess.run(["wineserver", "-w"], env=env, timeout=60)
    except subprocess.TimeoutExpired:
        subprocess.run(["wineserver", "-k"], env=env)
        subprocess.run(["wineserver", "-w"], env=env, timeout=60)


def _is_current(prefix, stamp):
    stamp_file = prefix / "stamp"
    return stamp_file.exists() and stamp_file.read_text() == stamp


def _stamp(prefix, stamp):
    (prefix / "stamp").write_text(stamp)


def _remove(prefix):
    if prefix.exists():
        shutil.rmtree(prefix)
