#!/usr/bin/env bash
# The probe of the virtual Q7N0, as CTest runs it: installs the bus driver
# into a Wine prefix of its own (first time about 20 s; the hardware tests in
# the shared prefix must keep seeing no device), starts the device process
# with fast timings, runs vdevice_probe against the hardware HidDevice.dll and
# stops the device process again.
#   bash vdevice/run_probe.sh <build folder of vdevice> <hardware HidDevice.dll>
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=$(cd "${1:?usage: run_probe.sh <build folder of vdevice> <HidDevice.dll>}" && pwd)
dll=${2:?usage: run_probe.sh <build folder of vdevice> <HidDevice.dll>}
export WINEPREFIX="$bin/wineprefix"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="mscoree,mshtml="

work="$bin/probe_work"
mkdir -p "$work"
rm -f "$work/device.log" "$work/stored.bin"
cat >"$work/probe.ini" <<SETTINGS
# The probe's device: version 1.4, quick to re-enumerate; it refuses the
# write of the first transfer's packet 5.
version = 1.4
leave_ms = 200
collection_gap_ms = 50
absent_ms = 1500
reply_ms = 5
refuse_packets = 5
log = device.log
image = stored.bin
SETTINGS
serial="Q7N0-PROBE-$$"

bash "$here/setup.sh" "$bin" || exit 1
# A device process left over from an interrupted run goes first.
bash "$here/device.sh" stop "$bin" >/dev/null 2>&1
bash "$here/device.sh" start "$bin" "$work/probe.ini" --serial "$serial" || exit 1
trap 'bash "$here/device.sh" stop "$bin" >/dev/null 2>&1' EXIT

wine "$bin/vdevice_probe.exe" "$dll" "$work/probe.ini" "$serial"
status=$?
echo "device log: $work/device.log; driver log: $WINEPREFIX/drive_c/windows/temp/q7n0vbus.log"
exit $status
