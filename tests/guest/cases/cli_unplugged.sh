# The unit loses its power after 300 packets: both collections leave in the
# middle of the transfer and come back in update mode without an image;
# q7n0-cli starts the update again and it completes.
. /q7n0/cases/lib.sh
unit_settings main.ini Q7N0V00000001 1.0 "power_loss_after = 300"
start_device main.ini || exit 1
cli update update --firmware $firmware --json --log update.log
stop_device
check "exit 0" test $rc -eq 0
check "ok after a restart" grep -q '"event":"result","serial":"Q7N0V00000001","ok":true,"before":"1.0","after":"1.1","restarts":[1-9]' update.out
check "the unit left in the transfer" grep -q 'collection id=[0-9]* state=0' Q7N0V00000001.log
check "two transfer headers" test "$(headers Q7N0V00000001.log)" -eq 2
check "one image stored" test "$(stores Q7N0V00000001.log)" -eq 1
check "byte for byte" same_image Q7N0V00000001
[ $failures -eq 0 ] || { show_cli update; show_log Q7N0V00000001.log; }
exit $failures
