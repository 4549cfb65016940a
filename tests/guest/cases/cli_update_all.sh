# q7n0-cli update --all: two units one after the other, each followed by its
# serial across its re-enumerations, each stored image the file's byte for
# byte.
. /q7n0/cases/lib.sh
unit_settings main.ini Q7N0V00000001 1.0 "unit = second.ini"
unit_settings second.ini Q7N0V00000002 1.0
start_device main.ini || exit 1
cli update update --all --firmware $firmware --json --log update.log
stop_device
check "exit 0" test $rc -eq 0
for unit in Q7N0V00000001 Q7N0V00000002; do
  check "$unit ok at 1.1" grep -q "\"event\":\"result\",\"serial\":\"$unit\",\"ok\":true,\"before\":\"1.0\",\"after\":\"1.1\"" update.out
  check "$unit: one image stored" test "$(stores $unit.log)" -eq 1
  check "$unit: byte for byte" same_image $unit
done
check "the first unit first" test "$(grep '"event":"result"' update.out | head -1 | grep -c Q7N0V00000001)" -eq 1
check "summary: two updated" has update.out '{"event":"summary","updated":2,"failed":0,"skipped":0,"exit":0}'
[ $failures -eq 0 ] || { show_cli update; show_log Q7N0V00000002.log; }
exit $failures
