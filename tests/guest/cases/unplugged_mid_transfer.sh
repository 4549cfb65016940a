# The unit loses its power after 300 packets: both collections leave in the
# middle of the transfer and come back in update mode without an image; the
# update starts again and completes.
. /q7n0/cases/lib.sh
unit_settings main.ini Q7N0V00000001 1.0 "power_loss_after = 300"
start_device main.ini || exit 1
check "update across a unit unplugged mid-transfer" q7n0-probe update --serial Q7N0V00000001 --firmware $firmware --image Q7N0V00000001.bin
stop_device
check "the unit left in the transfer" grep -q 'collection id=[0-9]* state=0' Q7N0V00000001.log
check "one image stored" test "$(stores Q7N0V00000001.log)" -eq 1
[ $failures -eq 0 ] || show_log Q7N0V00000001.log
exit $failures
