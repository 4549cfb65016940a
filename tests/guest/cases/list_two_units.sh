# Two units, each two uhid devices of one serial: listed as two units.
. /q7n0/cases/lib.sh
unit_settings main.ini Q7N0V00000001 1.2 "unit = second.ini"
unit_settings second.ini Q7N0V00000002 3.4
start_device main.ini || exit 1
check "two units listed" q7n0-probe list --expect 2
ls -l /dev/hidraw*
stop_device
exit $failures
