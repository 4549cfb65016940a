# Ctrl+C (SIGINT) while the first of two units is written with --all: refused
# with the reason, that unit's update goes on to its end (byte for byte), the
# second unit is skipped and gets nothing; exit 130.
. /q7n0/cases/lib.sh
unit_settings main.ini Q7N0V00000001 1.0 "unit = second.ini"
unit_settings second.ini Q7N0V00000002 1.0
start_device main.ini || exit 1
q7n0-cli update --all --firmware $firmware --json > update.out 2> update.err &
program=$!
wait_for update.out '"phase":"sending","percent":2' 60
kill -INT $program
wait $program
rc=$?
stop_device
check "exit 130" test $rc -eq 130
check "the refusal gives the reason" has update.err 'not stopping now: the unit is being written'
check "the first unit finished" grep -q '"event":"result","serial":"Q7N0V00000001","ok":true,"before":"1.0","after":"1.1"' update.out
check "the second unit skipped" grep -q '"event":"result","serial":"Q7N0V00000002","ok":false,"skipped":true.*"reason":"interrupted"' update.out
check "summary" has update.out '{"event":"summary","updated":1,"failed":0,"skipped":1,"exit":130}'
check "the first unit: byte for byte" same_image Q7N0V00000001
check "the second unit got nothing" test "$(reports Q7N0V00000002.log)" -eq 0
[ $failures -eq 0 ] || { show_cli update; show_log Q7N0V00000001.log; }
exit $failures
