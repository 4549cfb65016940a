# q7n0-cli update of the one unit attached, with the firmware beside the
# program (no --firmware): 1.0 to the file's 1.1, no restart, the stored image
# the file's byte for byte, the --log file with the run's debug lines.
. /q7n0/cases/lib.sh
unit_settings main.ini Q7N0V00000001 1.0
start_device main.ini || exit 1
cp $firmware /usr/local/bin/VexlorQ7N0.hex
cli update update --json --log update.log
rm /usr/local/bin/VexlorQ7N0.hex
stop_device
check "exit 0" test $rc -eq 0
check "ok from 1.0 to 1.1 without a restart" \
  grep -q '"event":"result","serial":"Q7N0V00000001","ok":true,"before":"1.0","after":"1.1","restarts":0' update.out
check "summary: one updated" has update.out '{"event":"summary","updated":1,"failed":0,"skipped":0,"exit":0}'
check "stdout has JSON lines only" test "$(grep -vc '^{"event":' update.out)" -eq 0
check "the firmware beside the program" has update.log 'firmware /usr/local/bin/VexlorQ7N0.hex'
check "every packet taken once (25991 bytes: 3249 packets)" test "$(packets Q7N0V00000001.log)" -eq 3249
check "one image stored" test "$(count Q7N0V00000001.log ' store size=25991 version=1.1')" -eq 1
check "byte for byte" same_image Q7N0V00000001
pacing Q7N0V00000001.log
[ $failures -eq 0 ] || { show_cli update; show_log Q7N0V00000001.log; }
exit $failures
