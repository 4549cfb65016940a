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

# start_device SETTINGS [--gadget]: runs the virtual device in the background
# until stop_device, and waits until it says its units run.
start_device() {
  settings=$1
  shift
  q7n0-vdevice --settings "$settings" "$@" > vdevice.out 2>&1 &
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

# The image the updater's reader takes from $firmware, made by the harness.
image=/q7n0/firmware/VexlorQ7N0.image

# cli NAME ARGS...: runs q7n0-cli; its stdout in NAME.out, stderr in NAME.err,
# its exit code in $rc.
cli() {
  name=$1
  shift
  q7n0-cli "$@" > "$name.out" 2> "$name.err"
  rc=$?
  echo "q7n0-cli $* -> exit $rc"
}

# has FILE TEXT: the file holds the text (a JSON line, a message).
has() { grep -qF -- "$2" "$1"; }

# same_image SERIAL: the unit's stored image equals the file's byte for byte.
same_image() { cmp "$1.bin" "$image" && echo "stored image $1.bin: $(wc -c < "$1.bin") bytes, the file's image byte for byte"; }

# count LOG PATTERN: how many lines of the device's log match.
count() { grep -c -- "$2" "$1"; }

# What the unit's log shows: data packets taken, transfer headers (0x32),
# images stored, reports of any kind, and commands other than the version
# query (0x80).
packets() { count "$1" ' ord4 .* result=1 '; }
headers() { count "$1" ' ord5 id=[0-9]* data=0732'; }
stores() { count "$1" ' store size='; }
reports() { count "$1" ' ord[45] '; }
not_queries() { grep ' ord5 ' "$1" | grep -vc 'data=0780'; }

# pacing LOG: the gaps between the data packets of the last transfer as the
# device took them (their "written" times), after the 5 ms and after the
# 15 ms waits. Reported, not judged: under emulation the guest's clock and
# scheduler set them as much as the program does.
pacing() {
  awk '
    / ord5 .*data=0732/ { started = 1; k = 0; ns = 0; nl = 0; next }
    started && / ord4 .* result=1 / {
      split($0, f, "written="); t = f[2] + 0
      if (k > 0) { if ((k - 1) % 32 == 0) long[nl++] = t - last; else short[ns++] = t - last }
      last = t; k++
    }
    END {
      for (i = 0; i < ns; i++) print "short", short[i] > "pacing.short"
      for (i = 0; i < nl; i++) print "long", long[i] > "pacing.long"
    }' "$1"
  for kind in short long; do
    [ "$kind" = short ] && wait=5 || wait=15
    cut -d' ' -f2 "pacing.$kind" | sort -n | awk -v kind=$kind -v wait=$wait '
      { v[NR] = $1; s += $1 }
      END { if (NR) printf "pacing %s wait=%d ms gaps=%d mean=%.3f min=%.3f median=%.3f p99=%.3f max=%.3f ms\n",
                           kind, wait, NR, s / NR, v[1], v[int(NR / 2) + 1], v[int(NR * 99 / 100) + 1], v[NR] }'
  done
}

# wait_for FILE TEXT SECONDS: until the file holds the text; false after SECONDS.
wait_for() {
  for _ in $(seq 1 $(($3 * 20))); do
    grep -qF -- "$2" "$1" 2>/dev/null && return 0
    sleep 0.05
  done
  return 1
}

# show_cli NAME: what a run of q7n0-cli said, for a case that failed, and the
# last of its debug lines when it ran with --log NAME.log.
show_cli() {
  echo "---- $1.out"; cat "$1.out"; echo "---- $1.err"; cat "$1.err"
  [ -f "$1.log" ] && { echo "---- $1.log (the end)"; grep -v 'SendFwToDevice\|packet' "$1.log" | tail -n 40; }
  echo "----"
}
