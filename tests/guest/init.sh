#!/bin/busybox sh
# /init of the Linux guest: mounts what the programs need, loads the HID
# modules, runs the cases named on the kernel command line (q7n0.cases=a,b)
# between markers on the serial console, and powers the guest off.
/bin/busybox --install -s /bin
export PATH=/bin:/usr/local/bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mount -t tmpfs tmpfs /tmp
echo "Q7N0-GUEST-READY uptime=$(cut -d' ' -f1 /proc/uptime)"

cases=$(sed -n 's/.*q7n0\.cases=\([^ ]*\).*/\1/p' /proc/cmdline | tr ',' ' ')
modules=$(sed -n 's/.*q7n0\.modules=\([^ ]*\).*/\1/p' /proc/cmdline)
# Each module list holds the .ko files in load order (dependencies first) and
# the options of some, as "path option=value".
while read -r module options; do
  insmod "/lib/modules/$module" $options || echo "Q7N0-MODULE-FAILED $module"
done < "/etc/q7n0/modules-$modules"
mount -t configfs none /sys/kernel/config 2>/dev/null
echo "Q7N0-MODULES-LOADED uptime=$(cut -d' ' -f1 /proc/uptime)"

for name in $cases; do
  echo "Q7N0-CASE-BEGIN $name"
  began=$(cut -d' ' -f1 /proc/uptime)
  mkdir -p "/tmp/$name"
  (cd "/tmp/$name" && sh "/q7n0/cases/$name.sh")
  rc=$?
  # A program that crashed: the kernel's line says where (below the console's level).
  [ $rc -eq 0 ] || dmesg | grep -E ' segfault at | trap ' | tail -n 5
  ended=$(cut -d' ' -f1 /proc/uptime)
  echo "Q7N0-CASE-END $name rc=$rc began=$began ended=$ended"
done
echo "Q7N0-GUEST-DONE uptime=$(cut -d' ' -f1 /proc/uptime)"
poweroff -f
