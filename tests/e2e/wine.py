"""Running Windows programs under Wine: paths, the environment, Wine's
output, and the X display the windows appear on."""

import os
import select
import subprocess
from pathlib import Path

from waiting import Failure

ROOT = Path(__file__).resolve().parents[2]


def wine_path(path):
    return "Z:" + str(Path(path).resolve()).replace("/", "\\")


def wine_environment():
    env = dict(os.environ)
    env.setdefault("WINEPREFIX", str(ROOT / "build" / "wineprefix"))
    env.setdefault("WINEDEBUG", "-all")
    env.setdefault("WINEDLLOVERRIDES", "mscoree,mshtml=")
    return env


def quiet_wine_output(text):
    """Wine's output without its advice to install the 32-bit packages."""
    noise = ("wine32", "multiarch", "dpkg --add", "apt-get install")
    return "\n".join(line for line in text.splitlines() if not any(n in line for n in noise))


class Display:
    """An X display: $DISPLAY when `use_existing` and it is set, else a private
    Xvfb, which picks a free display number itself (-displayfd), so that
    several of them start side by side without taking the same one."""

    START_SECONDS = 30

    def __init__(self, use_existing=True):
        self.process = None
        if use_existing and os.environ.get("DISPLAY"):
            self.name = os.environ["DISPLAY"]
            return
        read_end, write_end = os.pipe()
        try:
            self.process = subprocess.Popen(
                ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            os.close(write_end)
            write_end = None
            # Xvfb writes the number once it accepts clients; end of file means it ended.
            number = b""
            while not number.endswith(b"\n"):
                if not select.select([read_end], [], [], self.START_SECONDS)[0]:
                    raise Failure(f"Xvfb gave no display number within {self.START_SECONDS} s")
                chunk = os.read(read_end, 16)
                if not chunk:
                    raise Failure(f"Xvfb ended with exit code {self.process.wait(10)} before it gave a display")
                number += chunk
        except BaseException:
            self.close()
            raise
        finally:
            os.close(read_end)
            if write_end is not None:
                os.close(write_end)
        self.name = f":{int(number)}"

    def close(self):
        if self.process:
            self.process.terminate()
            self.process.wait(10)
            self.process = None

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.close()
