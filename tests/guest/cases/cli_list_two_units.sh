# q7n0-cli list with two units, one in its application and one waiting in
# update mode: both listed with their mode and version, and neither restarted;
# version --serial of one.
# An update without a choice between them is refused (exit 4) before anything
# is sent.
. /q7n0/cases/lib.sh
unit_settings main.ini Q7N0V00000001 1.2 "unit = second.ini"
unit_settings second.ini Q7N0V00000002 3.4 "start_mode = update"
start_device main.ini || exit 1
cli list list --json
check "list: exit 0" test $rc -eq 0
check "the first unit in its application, version 1.2" \
  has list.out '{"event":"unit","serial":"Q7N0V00000001","mode":"application","version":"1.2"}'
check "the second unit in update mode, without a version" \
  has list.out '{"event":"unit","serial":"Q7N0V00000002","mode":"update","version":null}'
check "two units in the summary" has list.out '{"event":"summary","units":2,"exit":0}'
cli plain list
check "list for people names both" test "$(grep -c 'Q7N0V0000000[12]: ' plain.out)" -eq 2
cli version version --serial Q7N0V00000001 --json
check "version --serial: 1.2" has version.out '{"event":"unit","serial":"Q7N0V00000001","mode":"application","version":"1.2"}'
cli several update --firmware $firmware --json
check "update with two units and no choice: exit 4" test $rc -eq 4
check "the error names --serial and --all" has several.out '--serial, or all with --all'
stop_device
for unit in Q7N0V00000001 Q7N0V00000002; do
  check "$unit got version queries only" test "$(not_queries $unit.log)" -eq 0
  check "$unit got no data" test "$(count $unit.log ' ord4 ')" -eq 0
  check "$unit did not restart" test "$(count $unit.log ' device mode=')" -eq 0
done
[ $failures -eq 0 ] || { show_cli list; show_log Q7N0V00000001.log; }
exit $failures
