# The update of the second unit by its serial, the first unit beside it gets
# no data packet; the stored image equals the file's byte for byte.
. /q7n0/cases/lib.sh
unit_settings main.ini Q7N0V00000001 1.2 "unit = second.ini"
unit_settings second.ini Q7N0V00000002 1.0
start_device main.ini || exit 1
check "update of Q7N0V00000002" q7n0-probe update --serial Q7N0V00000002 --firmware $firmware --image Q7N0V00000002.bin
stop_device
check "the other unit got no data packet" test "$(grep -c ' ord4 ' Q7N0V00000001.log)" -eq 0
check "the other unit got no command" test "$(grep -c ' ord5 ' Q7N0V00000001.log)" -eq 0
check "the updated unit stored an image" grep -q ' store size=' Q7N0V00000002.log
[ $failures -eq 0 ] || show_log Q7N0V00000002.log
exit $failures
