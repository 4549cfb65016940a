# Ctrl+C (SIGINT), and SIGTERM, after the link is open but before the
# enter-update command: the run ends with 130 and nothing more goes to the
# unit, neither the enter-update command nor a packet.
. /q7n0/cases/lib.sh
for signal in INT TERM; do
  mkdir $signal && cd $signal || exit 1
  unit_settings main.ini Q7N0V00000001 1.0
  start_device main.ini || exit 1
  q7n0-cli update --firmware $firmware --json > update.out 2> update.err &
  program=$!
  # Command 3 of the opening: the unit restarts before its update can begin.
  wait_for Q7N0V00000001.log 'data=0703' 20
  kill -$signal $program
  wait $program
  rc=$?
  sleep 3 # what an engine that was not stopped would send comes within this
  stop_device
  check "SIG$signal: exit 130" test $rc -eq 130
  check "SIG$signal: said so" has update.out '{"event":"error","code":130,"message":"interrupted before anything was sent"}'
  check "SIG$signal: the result says skipped, interrupted" grep -q '"skipped":true.*"reason":"interrupted"' update.out
  check "SIG$signal: no enter-update command" test "$(count Q7N0V00000001.log 'data=0730')" -eq 0
  check "SIG$signal: no data" test "$(count Q7N0V00000001.log ' ord4 ')" -eq 0
  [ $failures -eq 0 ] || { show_cli update; show_log Q7N0V00000001.log; }
  cd ..
done
exit $failures
