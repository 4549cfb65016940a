# One full update across usbhid, the kernel's real USB HID driver: the unit
# is a configfs HID gadget on dummy_hcd with two interfaces of one serial,
# re-enumerating by unbinding and binding its gadget controller; the guest
# loads usbhid without the uhid cases' quirk, so writes go over the interrupt
# OUT endpoints as to a real Q7N0.
. /q7n0/cases/lib.sh
unit_settings main.ini Q7N0G00000001 1.0
start_device main.ini --gadget || exit 1
# The host enumerates the gadget on its own time after the binding.
for _ in $(seq 1 100); do
  [ "$(ls /sys/class/hidraw | wc -l)" -eq 2 ] && break
  sleep 0.1
done
for node in /sys/class/hidraw/hidraw*; do
  echo "$(basename $node) $(grep -h HID_PHYS= $node/device/uevent) interface-driver=$(basename "$(readlink $node/device/../driver)")"
done > nodes.txt
cat nodes.txt
cli update update --firmware $firmware --wait 10 --json
stop_device
check "exit 0" test $rc -eq 0
check "ok from 1.0 to 1.1 without a restart" \
  grep -q '"event":"result","serial":"Q7N0G00000001","ok":true,"before":"1.0","after":"1.1","restarts":0' update.out
check "two hidraw nodes behind usbhid on dummy_hcd" \
  test "$(grep -c 'HID_PHYS=usb-dummy_hcd.*interface-driver=usbhid' nodes.txt)" -eq 2
check "every packet taken once (3249)" test "$(packets Q7N0G00000001.log)" -eq 3249
check "one image stored" test "$(count Q7N0G00000001.log ' store size=25991 version=1.1')" -eq 1
check "byte for byte" same_image Q7N0G00000001
pacing Q7N0G00000001.log
[ $failures -eq 0 ] || { show_cli update; show_log Q7N0G00000001.log; }
exit $failures
