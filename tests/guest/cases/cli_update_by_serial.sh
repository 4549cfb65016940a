# q7n0-cli update --serial of the second of two units: it gets the image byte
# for byte; the first gets no report at all.
. /q7n0/cases/lib.sh
unit_settings main.ini Q7N0V00000001 1.0 "unit = second.ini"
unit_settings second.ini Q7N0V00000002 1.0
start_device main.ini || exit 1
cli update update --serial Q7N0V00000002 --firmware $firmware --json --log update.log
stop_device
check "exit 0" test $rc -eq 0
check "Q7N0V00000002 ok at 1.1" grep -q '"event":"result","serial":"Q7N0V00000002","ok":true,"before":"1.0","after":"1.1"' update.out
check "one result only" test "$(grep -c '"event":"result"' update.out)" -eq 1
check "the other unit got no data packet" test "$(count Q7N0V00000001.log ' ord4 ')" -eq 0
check "the other unit got no command" test "$(count Q7N0V00000001.log ' ord5 ')" -eq 0
check "the other unit stored nothing" test "$(count Q7N0V00000001.log ' store ')" -eq 0
check "byte for byte" same_image Q7N0V00000002
pacing Q7N0V00000002.log
[ $failures -eq 0 ] || { show_cli update; show_log Q7N0V00000002.log; }
exit $failures
