# q7n0-cli as a user without access to the root-only hidraw nodes: exit 7,
# and the message names the node and the udev rule; the unit gets nothing.
. /q7n0/cases/lib.sh
unit_settings main.ini Q7N0V00000001 1.0
start_device main.ini || exit 1
chmod 777 .
su -s /bin/sh -c "q7n0-cli list > list.out 2> list.err; echo \$? > list.rc" tester
su -s /bin/sh -c "q7n0-cli update --firmware $firmware --json > update.out 2> update.err; echo \$? > update.rc" tester
stop_device
check "list: exit 7" test "$(cat list.rc)" -eq 7
check "list: names the node" grep -q 'cannot open /dev/hidraw[0-9]*, the .* collection of the unit Q7N0V00000001' list.err
check "list: names the udev rule" has list.err '70-q7n0.rules'
check "update: exit 7" test "$(cat update.rc)" -eq 7
check "update: the error event names the rule" grep -q '"event":"error","code":7,"message":"cannot open /dev/hidraw.*70-q7n0.rules' update.out
check "update: summary" has update.out '"exit":7}'
check "the unit got nothing" test "$(reports Q7N0V00000001.log)" -eq 0
[ $failures -eq 0 ] || { show_cli list; show_cli update; }
exit $failures
