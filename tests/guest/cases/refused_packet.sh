# Packet 40 of the first transfer is refused (the write fails in the kernel's
# SET_REPORT); the update starts again and completes.
. /q7n0/cases/lib.sh
unit_settings main.ini Q7N0V00000001 1.0 "refuse_packets = 40"
start_device main.ini || exit 1
check "update after a refused packet" q7n0-probe update --serial Q7N0V00000001 --firmware $firmware --image Q7N0V00000001.bin
stop_device
check "the device refused one packet" test "$(count Q7N0V00000001.log 'outcome=refused')" -eq 1
check "two transfer headers" test "$(headers Q7N0V00000001.log)" -eq 2
[ $failures -eq 0 ] || show_log Q7N0V00000001.log
exit $failures
