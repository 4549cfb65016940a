#!/usr/bin/env bash
# Starts and stops the virtual Q7N0's device processes in the background, one
# per unit (0 to 15), in the Wine prefix $WINEPREFIX where setup.sh installed
# the bus driver.
#   bash vdevice/device.sh start <folder> <settings file> [--unit N] [--serial TEXT]
#   bash vdevice/device.sh stop <folder> [--unit N]
#   bash vdevice/device.sh state <folder>
# <folder> is the build folder of vdevice/ (q7n0_device.exe, vdevice_install.exe).
# "start" starts unit N, or without --unit unit 0 and one more unit for each
# `unit = FILE` line of the settings file (as for the simulated library), up
# to 16; each unit has its own settings, hence its own log, image, state and
# serial. The processes start side by side; it returns once every unit is
# plugged in and programs find its collections as HID devices; a process's
# output goes to $WINEPREFIX/q7n0_device<N>.out. "stop" asks a unit's process
# to stop and waits for it; without --unit it stops unit 0 and every other
# unit started here.
set -euo pipefail
usage() { sed -n '2,16p' "$0" >&2; exit 2; }
[ $# -ge 2 ] || usage
action=$1
bin=$(cd "$2" && pwd)
shift 2
: "${WINEPREFIX:?set WINEPREFIX first, e.g. source scripts/wine-env.sh}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
windows_path() { case $1 in /*) printf 'Z:%s' "$1" | tr / '\\' ;; *) printf '%s' "$1" ;; esac; }

# Starts the device process of one unit in the background; its pid in
# started[unit].
declare -A started
launch_unit() {
  local unit=$1 settings=$2
  shift 2
  local out="$WINEPREFIX/q7n0_device$unit.out"
  : >"$out"
  nohup wine "$bin/q7n0_device.exe" --settings "$settings" --unit "$unit" "$@" >"$out" 2>&1 </dev/null &
  started[$unit]=$!
}

# Returns once the unit's process says it is plugged in and programs find its
# collections; a process that ended has failed (and leaves the pid file of a
# process already running for the unit alone). Plug and Play starts the
# collections of several units one after another, so the wait is long enough
# for all 16.
await_unit() {
  local unit=$1 pid=${started[$1]}
  local out="$WINEPREFIX/q7n0_device$unit.out"
  for _ in $(seq 1 1200); do
    if grep -q "unit $unit running" "$out"; then
      echo "$pid" >"$WINEPREFIX/q7n0_device$unit.pid"
      echo "device.sh: unit $unit running (pid $pid)"
      return 0
    fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "device.sh: the device process of unit $unit did not start:" >&2
  grep -v "wine32\|multiarch\|dpkg --add\|apt-get install" "$out" >&2 || true
  kill "$pid" 2>/dev/null || true
  return 1
}

case $action in
start)
  [ $# -ge 1 ] || usage
  file="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
  [ -f "$file" ] || { echo "device.sh: there is no settings file $1" >&2; exit 1; }
  settings=$(windows_path "$file")
  shift
  units=() serial=()
  while [ $# -gt 0 ]; do
    case $1 in
    --unit) units=("$2"); shift 2 ;;
    --serial) serial=(--serial "$2"); shift 2 ;;
    *) usage ;;
    esac
  done
  if [ ${#units[@]} -eq 0 ]; then
    # Unit 0, and one more for each `unit = FILE` line of the settings.
    added=$(grep -cE '^[[:space:]]*unit[[:space:]]*=' "$file" || true)
    units=($(seq 0 "$added"))
    [ ${#units[@]} -le 16 ] || { echo "device.sh: $1 describes ${#units[@]} units; the bus has 16" >&2; exit 1; }
    [ ${#units[@]} -eq 1 ] || [ ${#serial[@]} -eq 0 ] || { echo "device.sh: --serial names one unit: add --unit" >&2; exit 1; }
  fi
  for unit in "${units[@]}"; do
    launch_unit "$unit" "$settings" "${serial[@]}"
  done
  failed=0
  for unit in "${units[@]}"; do
    await_unit "$unit" || failed=1
  done
  [ $failed -eq 0 ] || exit 1
  ;;
stop)
  if [ "${1:-}" = --unit ]; then
    units=${2:?}
  else
    units=0
    for pidfile in "$WINEPREFIX"/q7n0_device[1-9]*.pid; do
      [ -f "$pidfile" ] || continue
      other=${pidfile##*/q7n0_device}
      units="$units ${other%.pid}"
    done
  fi
  for unit in $units; do
    wine "$bin/q7n0_device.exe" --stop --unit "$unit"
    pidfile="$WINEPREFIX/q7n0_device$unit.pid"
    if [ -f "$pidfile" ]; then
      pid=$(cat "$pidfile")
      for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
      rm -f "$pidfile"
    fi
  done
  ;;
state)
  wine "$bin/vdevice_install.exe" --state
  ;;
*) usage ;;
esac
