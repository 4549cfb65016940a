#!/usr/bin/env bash
# Installs the virtual Q7N0 bus driver into the Wine prefix $WINEPREFIX.
#   source scripts/wine-env.sh          # or export WINEPREFIX=... yourself
#   bash vdevice/setup.sh <folder>      # the build folder of vdevice/: q7n0vbus.sys,
#                                       # q7n0vbus.inf, vdevice_install.exe
# First run in a prefix: makes the prefix if it is not there (wineboot -i, then
# wineserver -w: installing before Wine has finished setting the prefix up
# fails), copies the driver to system32\drivers, installs the root device with
# the INF and waits until the bus driver runs. Later runs only check that it
# runs: Wine loads it in every session of the prefix by itself (start type 2).
# A rebuilt driver is copied over, and Wine in that prefix restarted to load it.
set -euo pipefail
bin=$(cd "${1:?usage: setup.sh <build folder of vdevice>}" && pwd)
: "${WINEPREFIX:?set WINEPREFIX first, e.g. source scripts/wine-env.sh}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
for file in q7n0vbus.sys q7n0vbus.inf vdevice_install.exe; do
  [ -f "$bin/$file" ] || { echo "setup.sh: $bin/$file is missing (build the vdevice targets)" >&2; exit 1; }
done

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "setup.sh: making the Wine prefix $WINEPREFIX"
  mkdir -p "$WINEPREFIX"
  wineboot -i >/dev/null 2>&1 || true
  wineserver -w || true
fi

drivers="$WINEPREFIX/drive_c/windows/system32/drivers"
if [ -f "$drivers/q7n0vbus.sys" ] && ! cmp -s "$bin/q7n0vbus.sys" "$drivers/q7n0vbus.sys"; then
  echo "setup.sh: a rebuilt q7n0vbus.sys: restarting Wine in $WINEPREFIX to load it"
  wineserver -k 2>/dev/null || true
  wineserver -w || true
fi
mkdir -p "$drivers"
cp "$bin/q7n0vbus.sys" "$drivers/q7n0vbus.sys"

# Wine maps / to drive Z:.
inf="Z:$(printf '%s' "$bin/q7n0vbus.inf" | tr / '\\')"
wine "$bin/vdevice_install.exe" --inf "$inf" --wait 60
