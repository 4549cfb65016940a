# Packet 40 of the first transfer is refused (the write fails in the kernel's
# SET_REPORT): q7n0-cli starts the update again, once, and it completes.
. /q7n0/cases/lib.sh
unit_settings main.ini Q7N0V00000001 1.0 "refuse_packets = 40"
start_device main.ini || exit 1
cli update update --firmware $firmware --json --log update.log
stop_device
check "exit 0" test $rc -eq 0
check "ok after one restart" grep -q '"event":"result","serial":"Q7N0V00000001","ok":true,"before":"1.0","after":"1.1","restarts":1' update.out
check "the device refused one packet" test "$(count Q7N0V00000001.log 'outcome=refused')" -eq 1
check "two transfer headers" test "$(headers Q7N0V00000001.log)" -eq 2
check "byte for byte" same_image Q7N0V00000001
[ $failures -eq 0 ] || { show_cli update; show_log Q7N0V00000001.log; }
exit $failures
