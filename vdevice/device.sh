#!/usr/bin/env bash
# Starts and stops the virtual Q7N0's device process in the background, in the
# Wine prefix $WINEPREFIX where setup.sh installed the bus driver.
#   bash vdevice/device.sh start <folder> <settings file> [--unit N] [--serial TEXT]
#   bash vdevice/device.sh stop <folder> [--unit N]
#   bash vdevice/device.sh state <folder>
# <folder> is the build folder of vdevice/ (q7n0_device.exe, vdevice_install.exe).
# "start" returns once the unit is plugged in and programs find its collections
# as HID devices; the process's output goes to
# $WINEPREFIX/q7n0_device<N>.out. "stop" asks it to stop and waits for it.
set -euo pipefail
usage() { sed -n '2,9p' "$0" >&2; exit 2; }
[ $# -ge 2 ] || usage
action=$1
bin=$(cd "$2" && pwd)
shift 2
: "${WINEPREFIX:?set WINEPREFIX first, e.g. source scripts/wine-env.sh}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
windows_path() { case $1 in /*) printf 'Z:%s' "$1" | tr / '\\' ;; *) printf '%s' "$1" ;; esac; }

unit=0
case $action in
start)
  [ $# -ge 1 ] || usage
  settings=$(windows_path "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")")
  shift
  extra=()
  while [ $# -gt 0 ]; do
    case $1 in
    --unit) unit=$2; extra+=(--unit "$2"); shift 2 ;;
    --serial) extra+=(--serial "$2"); shift 2 ;;
    *) usage ;;
    esac
  done
  out="$WINEPREFIX/q7n0_device$unit.out"
  : >"$out"
  nohup wine "$bin/q7n0_device.exe" --settings "$settings" "${extra[@]}" >"$out" 2>&1 </dev/null &
  pid=$!
  echo "$pid" >"$WINEPREFIX/q7n0_device$unit.pid"
  # Plugged in once it says so; a process that ended has failed.
  for _ in $(seq 1 600); do
    grep -q "unit $unit running" "$out" && { echo "device.sh: unit $unit running (pid $pid)"; exit 0; }
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "device.sh: the device process did not start:" >&2
  grep -v "wine32\|multiarch\|dpkg --add\|apt-get install" "$out" >&2 || true
  kill "$pid" 2>/dev/null || true
  exit 1
  ;;
stop)
  [ "${1:-}" = --unit ] && unit=${2:?}
  wine "$bin/q7n0_device.exe" --stop --unit "$unit"
  pidfile="$WINEPREFIX/q7n0_device$unit.pid"
  if [ -f "$pidfile" ]; then
    pid=$(cat "$pidfile")
    for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    rm -f "$pidfile"
  fi
  ;;
state)
  wine "$bin/vdevice_install.exe" --state
  ;;
*) usage ;;
esac
