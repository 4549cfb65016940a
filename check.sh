#!/usr/bin/env bash
# Builds everything and runs every test: the native unit tests (plain, with
# AddressSanitizer and UndefinedBehaviorSanitizer, and with ThreadSanitizer),
# the fuzz targets for a short while, the mingw-w64 cross builds for x86_64 and
# i686, the Windows tests under Wine in a virtual display (the end-to-end cases
# with the simulated HidDevice.dll and again with the hardware one against the
# virtual Q7N0), the Linux package and the Linux guest, and the benchmarks.
# Only the x86_64 build comes before the Windows tests; the rest runs beside
# them in two lanes (their logs and phase times in build/lane-*.log, printed
# when they end).
# Installs what is missing first (Debian). Usage: ./check.sh
#   Q7N0_FUZZ_SECONDS  seconds per fuzz target (default 20)
#   Q7N0_JOBS          parallel build jobs (default: number of cores)
#   Q7N0_WINE_JOBS     Windows tests run at once under Wine (default: 3 and
#                      one more for every two cores, at most 12)
# At the end, also when a phase fails, it prints the time each phase took.
set -euo pipefail
cd "$(dirname "$0")"
root=$PWD
jobs=${Q7N0_JOBS:-$(nproc)}
fuzz_seconds=${Q7N0_FUZZ_SECONDS:-20}
# The end-to-end cases spend most of their time waiting for the device (its
# re-enumeration, the paced transfer), so more of them run at once than there
# are cores; each has its own display and Wine prefix.
cores=$(nproc)
default_wine_jobs=$((3 + cores / 2))
[ "$default_wine_jobs" -le 12 ] || default_wine_jobs=12
wine_jobs=${Q7N0_WINE_JOBS:-$default_wine_jobs}

phase_names=()
phase_seconds=()
phase_began=$SECONDS
end_phase() {
  if [ ${#phase_names[@]} -gt ${#phase_seconds[@]} ]; then phase_seconds+=($((SECONDS - phase_began))); fi
}
step() {
  end_phase
  phase_names+=("$*")
  phase_began=$SECONDS
  printf '\n==== %s\n' "$*"
}
print_phase_times() {
  end_phase
  printf '\n==== time of each phase (min:s)\n'
  for i in "${!phase_names[@]}"; do
    printf '%4d:%02d  %s\n' $((phase_seconds[i] / 60)) $((phase_seconds[i] % 60)) "${phase_names[i]}"
  done
  printf '%4d:%02d  in all\n' $((SECONDS / 60)) $((SECONDS % 60))
}
trap print_phase_times EXIT

step "installing what is missing"
bash scripts/install-deps.sh

configure() { # dir, cmake args...
  local dir=$1; shift
  cmake -S "$root" -B "$dir" -G Ninja -DQ7N0_WERROR=ON "$@" >/dev/null
}
configure_and_build() { # dir, cmake args...
  configure "$@"
  cmake --build "$1" -j "$jobs"
}
# The sanitizer builds use clang: it builds them in about half of gcc's time,
# and it is a second compiler whose warnings the whole tree must pass.
clang=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)

# The native build, its unit tests and the Linux package.
native_checks() {
  step "native build and unit tests"
  configure_and_build build/native -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQ7N0_BENCH=ON
  ctest --test-dir build/native --output-on-failure -j "$jobs"

  step "Linux package: q7n0-cli's .deb"
  (cd build/native && cpack -G DEB >/dev/null)
  local deb
  deb=$(ls build/native/q7n0-cli_*_amd64.deb)
  dpkg-deb -f "$deb" Package Version Depends
  # The program, the udev rule and the man page, each where Debian looks for it.
  test "$(dpkg-deb -c "$deb" | grep -cE ' \./usr/(bin/q7n0-cli|lib/udev/rules\.d/70-q7n0\.rules|share/man/man1/q7n0-cli\.1)$')" -eq 3
}

guest_checks() {
  step "Linux guest: q7n0-cli and the hidraw link against the virtual Q7N0 under QEMU"
  # Debian's kernel (downloaded once into build/native/guest/) with a busybox
  # initramfs; the boots run at once, on half the cores.
  python3 tests/guest/guest.py --build build/native
}

sanitizer_checks() {
  step "unit tests with AddressSanitizer and UndefinedBehaviorSanitizer"
  configure_and_build build/asan -DCMAKE_BUILD_TYPE=Debug "${clang[@]}" -DQ7N0_UNITY_TESTS=ON \
    -DQ7N0_SANITIZE=address,undefined
  ctest --test-dir build/asan --output-on-failure -j "$jobs"

  step "unit tests with ThreadSanitizer"
  configure_and_build build/tsan -DCMAKE_BUILD_TYPE=Debug "${clang[@]}" -DQ7N0_UNITY_TESTS=ON \
    -DQ7N0_SANITIZE=thread
  TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build/tsan --output-on-failure -j "$jobs"
}

# Each fuzz target replays its regressions, then fuzzes for a while; the
# targets run at once, each for the same wall time.
fuzz_target() { # fuzzer
  local fuzzer=$1 name corpus seeds=() regressions=()
  name=$(basename "$fuzzer")
  corpus=build/fuzz/corpus/$name
  mkdir -p "$corpus"
  [ -d "fuzz/seeds/${name#fuzz_}" ] && seeds+=("fuzz/seeds/${name#fuzz_}")
  shopt -s nullglob
  regressions=(fuzz/regressions/"${name#fuzz_}"/*)
  shopt -u nullglob
  if [ ${#regressions[@]} -gt 0 ]; then
    "$fuzzer" "${regressions[@]}" >"build/fuzz/$name.regressions.log" 2>&1 \
      || { echo "$name: a regression input fails"; cat "build/fuzz/$name.regressions.log"; return 1; }
  fi
  "$fuzzer" -max_total_time="$fuzz_seconds" -print_final_stats=0 "$corpus" "${seeds[@]}" \
    >"build/fuzz/$name.log" 2>&1 || { echo "$name: a crash"; tail -n 40 "build/fuzz/$name.log"; return 1; }
  echo "$name: $(tail -n 1 "build/fuzz/$name.log")"
}

fuzz_checks() {
  step "fuzz targets, ${fuzz_seconds} s each, at once"
  configure build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo "${clang[@]}" -DQ7N0_FUZZ=ON -DQ7N0_TESTS=OFF
  cmake --build build/fuzz -j "$jobs" --target fuzzers
  local fuzzer pids=() failed=0 pid
  for fuzzer in build/fuzz/fuzz/fuzz_*; do
    [ -x "$fuzzer" ] || continue
    fuzz_target "$fuzzer" &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
  return "$failed"
}

cross_build() { # build dir, toolchain file
  configure_and_build "$1" -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="$root/cmake/$2"
  cmake --build "$1" --target release_zip
}

x86_64_build() {
  step "Windows cross build (x86_64)"
  cross_build build/mingw64 mingw-x86_64.cmake
}

# i686 builds with its tests too, so that every Windows target stays buildable
# for it; they are not run: this machine runs no 32-bit code.
i686_build() {
  step "Windows cross build (i686), built, not run"
  cross_build build/mingw32 mingw-i686.cmake
}

windows_tests() {
  step "Windows tests under Wine, end-to-end tests included, ${wine_jobs} at once"
  source scripts/wine-env.sh
  xvfb-run -a -s "-screen 0 1280x1024x24" ctest --test-dir build/mingw64 --output-on-failure \
    -j "$wine_jobs" --output-junit "$root/build/windows-tests.xml"
}
# The failed Windows tests again, with the end of their output, for a reader
# of the log's last lines.
print_failed_windows_tests() {
  python3 scripts/failed_tests.py build/windows-tests.xml 40
}

# A lane: checks run one after another in the background, niced so that the
# Windows tests keep their pace, with a log and phase times of their own.
start_lane() { # log file, functions...
  local log=$1; shift
  (
    renice -n 10 "$BASHPID" >/dev/null
    phase_names=()
    phase_seconds=()
    SECONDS=0
    trap print_phase_times EXIT
    for check in "$@"; do "$check"; done
  ) >"$log" 2>&1 &
  lane_pids+=($!)
  lane_logs+=("$log")
}

# Only the x86_64 build stands before the Windows tests, which wait on devices
# most of their time; the rest runs beside them in two lanes. The guest's
# emulated device answers the kernel within its time limits only with a core
# of its own: on a machine of fewer than eight cores it runs after the rest.
guest_beside=()
[ "$cores" -lt 8 ] || guest_beside=(guest_checks)
x86_64_build
lane_pids=()
lane_logs=()
start_lane build/lane-linux.log native_checks "${guest_beside[@]}"
start_lane build/lane-checks.log sanitizer_checks i686_build fuzz_checks
printf '\n==== beside the Windows tests: %s\n' "${lane_logs[*]}"
# A failure of the Windows tests waits for the lanes, so that their result is
# printed too.
windows_status=0
windows_tests || windows_status=$?
step "the checks beside the Windows tests, to their end"
lanes_status=0
for i in "${!lane_pids[@]}"; do
  lane_status=0
  wait "${lane_pids[i]}" || lane_status=$?
  printf '\n==== %s\n' "${lane_logs[i]}"
  cat "${lane_logs[i]}"
  if [ "$lane_status" -ne 0 ]; then
    echo "the checks of ${lane_logs[i]} failed (exit $lane_status)"
    lanes_status=1
  fi
done
if [ "$windows_status" -ne 0 ]; then
  print_failed_windows_tests
  echo "the Windows tests failed (exit $windows_status)"
fi
[ "$lanes_status" -eq 0 ] && [ "$windows_status" -eq 0 ] || exit 1
[ ${#guest_beside[@]} -gt 0 ] || guest_checks

step "benchmarks"
for bench in build/native/bench/bench_*; do
  [ -x "$bench" ] && "$bench" --benchmark_min_time=0.2 --benchmark_color=false
done
# Measured during the end-to-end full update with each library: the pacing from
# the simulated library's time stamps and from the virtual device's (the driver's
# stamp of each write), the updater's CPU time from /proc.
cat build/mingw64/e2e/pacing.txt
echo
cat build/mingw64/e2e/pacing_hw.txt
echo
# The production line's throughput (tests/e2e/line_benchmark.py), with the
# simulated library, measured beside the other end-to-end cases.
cat build/mingw64/e2e/throughput/*.txt
printf '\nAll checks passed.\n'
