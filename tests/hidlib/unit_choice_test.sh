#!/usr/bin/env bash
# Two units of the virtual Q7N0 at once, each run by a device process of its
# own with its own settings, log and stored image, and the hardware
# HidDevice.dll's unit exports against them (unit_choice_host.exe). In the
# Wine prefix of the virtual device's probe, <build folder of vdevice>/wineprefix,
# so that the hardware tests in the shared prefix still see no device.
#   bash tests/hidlib/unit_choice_test.sh <build folder of vdevice> <HidDevice.dll> <unit_choice_host.exe>
set -uo pipefail
usage="usage: unit_choice_test.sh <build folder of vdevice> <HidDevice.dll> <unit_choice_host.exe>"
vdevice=$(cd "$(dirname "$0")/../../vdevice" && pwd)
bin=$(cd "${1:?$usage}" && pwd)
dll=$(cd "$(dirname "${2:?$usage}")" && pwd)/$(basename "$2")
host=${3:?$usage}
export WINEPREFIX="$bin/wineprefix"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="mscoree,mshtml="
windows_path() { printf 'Z:%s' "$1" | tr / '\\'; }

work="$(cd "$(dirname "$host")" && pwd)/unit_choice_work"
mkdir -p "$work"
# unit0.ini describes unit 0 and adds unit 1 (unit1.ini), as for the simulated
# library. Unit 0 answers version 1.2, unit 1 version 3.4; both re-enumerate
# quickly. Unit 0 takes the device process's default serial; unit 1 has one
# as long as a USB string descriptor holds (126 UTF-16 units), with a letter
# outside ASCII and the control characters of a forged terminal line, in the
# settings' escapes.
serial0=Q7N0V00000001
serial1='Z\xc4-7\x1b]0\x3btitle\x07\x1b[2J\x0d\x0aFAKE: updated to 99'$(printf '9%.0s' $(seq 1 86))
for unit in 0 1; do
  rm -f "$work/unit$unit.log" "$work/unit$unit.bin"
  cat >"$work/unit$unit.ini" <<SETTINGS
version = $((unit * 2 + 1)).$((unit * 2 + 2))
leave_ms = 200
collection_gap_ms = 50
absent_ms = 1500
reply_ms = 5
log = unit$unit.log
image = unit$unit.bin
SETTINGS
done
echo "unit = unit1.ini" >>"$work/unit0.ini"
echo "serial = $serial1" >>"$work/unit1.ini"

bash "$vdevice/setup.sh" "$bin" || exit 1
# Device processes left over from an interrupted run go first.
bash "$vdevice/device.sh" stop "$bin" >/dev/null 2>&1
trap 'bash "$vdevice/device.sh" stop "$bin" >/dev/null 2>&1' EXIT
bash "$vdevice/device.sh" start "$bin" "$work/unit0.ini" || exit 1

wine "$host" "$(windows_path "$dll")" "$serial0" "$(windows_path "$work/unit0.log")" \
  "$serial1" "$(windows_path "$work/unit1.log")"
status=$?
echo "device logs: $work/unit0.log, $work/unit1.log"
exit $status
