# What the cases share: the virtual device started and stopped, checks.
firmware=/q7n0/firmware/VexlorQ7N0.hex

# unit_settings FILE SERIAL VERSION [more settings lines...]
unit_settings() {
  file=$1 serial=$2 version=$3
  shift 3
  {
    echo "serial = $serial"
    echo "version = $version"
    echo "log = $serial.log"
    echo "image = $serial.bin"
    for line in "$@"; do echo "$line"; done
  } > "$file"
}

# start_device SETTINGS: runs the virtual device in the background until
# stop_device, and waits until it says its units run.
start_device() {
  q7n0-vdevice --settings "$1" > vdevice.out 2>&1 &
  device_pid=$!
  for _ in $(seq 1 100); do
    grep -q 'units running' vdevice.out && return 0
    sleep 0.05
  done
  echo "FAIL the virtual device did not start"; cat vdevice.out; return 1
}

stop_device() {
  kill -TERM "$device_pid" && wait "$device_pid"
  cat vdevice.out
}

# check WHAT COMMAND...: runs the check and says OK or FAIL with WHAT.
failures=0
check() {
  what=$1
  shift
  if "$@"; then echo "OK $what"; else echo "FAIL $what"; failures=$((failures + 1)); fi
}

show_log() { echo "---- $1"; cat "$1"; echo "----"; }
