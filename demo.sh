#!/usr/bin/env bash
# Builds the updater and the simulated Q7N0, stages a release folder with the
# simulated HidDevice.dll, and runs the updater under Wine against it.
#   ./demo.sh              the simulated HidDevice.dll (hidsim/)
#   ./demo.sh --cli        the command-line updater, q7n0-cli.exe, with two
#                          simulated units: list, update --all with the shipped
#                          VexlorQ7N0.hex, list again
#   ./demo.sh --hardware   the release's hardware HidDevice.dll (hidlib/) against
#                          the virtual Q7N0 inside Wine's HID stack (vdevice/):
#                          installs its bus driver into a prefix of its own on
#                          first use and runs its device process meanwhile
#   ./demo.sh --linux      the native Linux q7n0-cli in a Linux guest under QEMU
#                          (tests/guest/): updates a virtual Q7N0 made through
#                          /dev/uhid with the shipped VexlorQ7N0.hex
#   With $DISPLAY set the window opens there: click Update yourself.
#   Without a display it runs in a virtual one, clicks Update itself, saves
#   screenshots and prints what happened. The window speaks the language of
#   the locale (LANG=de_DE.UTF-8 ./demo.sh); scripts/install-deps.sh generates
#   the locales of its languages.
# Exits non-zero when the update did not finish.
set -euo pipefail
cd "$(dirname "$0")"
root=$PWD
mode=()
targets=(Q7N0Update hidsim debug_host window_probe list_windows)
case "${1:-}" in
"") what="the simulated device" ;;
--hardware)
  mode=(--hardware)
  targets+=(hidlib q7n0vbus vdevice_install vdevice_device)
  what="the hardware library and the virtual device" ;;
--cli)
  targets=(q7n0_cli hidsim)
  what="the command-line updater and the simulated device" ;;
--linux)
  bash scripts/install-deps.sh
  echo "building the native q7n0-cli and the Linux virtual Q7N0 (first time: a few minutes)"
  cmake -S "$root" -B build/native -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build/native --target q7n0-cli q7n0_vdevice q7n0_probe >/dev/null
  echo "booting the Linux guest (Debian's kernel, downloaded once into build/native/guest/)"
  exec python3 tests/guest/guest.py --build build/native --demo ;;
*) sed -n '2,20p' "$0" >&2; exit 2 ;;
esac

bash scripts/install-deps.sh
echo "building the updater and $what (first time: a few minutes)"
cmake -S "$root" -B build/mingw64 -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-x86_64.cmake" >/dev/null
cmake --build build/mingw64 --target "${targets[@]}" >/dev/null
source scripts/wine-env.sh
if [ "${1:-}" = --cli ]; then
  exec python3 tests/e2e/demo_cli.py --build build/mingw64 --out build/demo
fi
python3 tests/e2e/demo.py --build build/mingw64 --out build/demo "${mode[@]}"
