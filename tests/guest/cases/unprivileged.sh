# A user without access to the root-only hidraw nodes: the link refuses and
# names the node and the udev rule.
. /q7n0/cases/lib.sh
unit_settings main.ini Q7N0V00000001 1.0
start_device main.ini || exit 1
ls -l /dev/hidraw*
check "refused as user 1000, naming the node and the rule" su -s /bin/sh -c "q7n0-probe access" tester
stop_device
exit $failures
