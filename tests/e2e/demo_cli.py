"""The command-line updater shown to a newcomer: two simulated units, `list`,
then `update --all` with its progress, then `list` again with the new
versions. Each unit keeps its state across the runs, as a device keeps its
flash. The update sends the shipped VexlorQ7N0.hex, as the release folder
holds it: about 35 s a unit.

    python3 tests/e2e/demo_cli.py --build BUILD [--out DIR]

Exits non-zero when a step does not end as it should.
"""

import argparse
import subprocess
import sys
from pathlib import Path
from types import SimpleNamespace

sys.path.insert(0, str(Path(__file__).resolve().parent))
from cli_cases import CliRun  # noqa: E402
from hex_files import image_from_hex_text  # noqa: E402
from wine import wine_path  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", required=True, type=Path)
    parser.add_argument("--out", type=Path)
    args = parser.parse_args()
    build = args.build.resolve()
    out = (args.out or build / "demo").resolve()
    run = SimpleNamespace(build=build, out=out, name="cli", prefix=Path(build / "wineprefix"), hardware=False)
    folder = out / "cli" / "units"
    folder.mkdir(parents=True, exist_ok=True)
    states = [folder / "first.state", folder / "second.state"]
    for state in states:
        state.unlink(missing_ok=True)  # fresh from the factory
    units = [{"version": "1.0", "state": wine_path(states[0])}, {"version": "1.0", "state": wine_path(states[1])}]
    firmware = (build / "stage" / "VexlorQ7N0.hex").read_bytes().decode("latin-1")
    image = image_from_hex_text(firmware)
    setup = CliRun(run, units, firmware_text=firmware)
    print(f"release folder: {setup.app}\ntwo simulated units, settings in {setup.workdir / 'device.ini'}\n"
          f"firmware: the shipped VexlorQ7N0.hex, an image of {len(image)} bytes (about 35 s a unit)\n")
    failed = False
    for arguments in (["list"], ["update", "--all"], ["list"]):
        print(f"$ q7n0-cli {' '.join(arguments)}", flush=True)
        code = subprocess.run(["wine", str(setup.app / "q7n0-cli.exe"), *arguments], cwd=setup.app,
                              env=setup.env).returncode
        print(f"(exit code {code})\n", flush=True)
        failed = failed or code != 0
    for unit in setup.units:
        same = unit.stored_image.exists() and unit.stored_image.read_bytes() == image
        print(f"{unit.serial}: stored image {'equals' if same else 'DIFFERS FROM'} the file's, byte for byte")
        failed = failed or not same
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
