# ./demo.sh --linux: the native q7n0-cli updates one virtual unit with the
# shipped firmware; the versions before and after, the verdict, and whether
# the unit stored the file's image byte for byte.
. /q7n0/cases/lib.sh
unit_settings main.ini Q7N0V00000001 1.0
start_device main.ini > /dev/null || exit 1
echo "== q7n0-cli list"
q7n0-cli list | tee before.out
echo "== q7n0-cli update --firmware VexlorQ7N0.hex"
{ q7n0-cli update --firmware $firmware 2>&1; echo $? > update.rc; } | tee update.out
echo "== q7n0-cli list"
q7n0-cli list | tee after.out
stop_device > /dev/null
rc=$(cat update.rc)
echo "== result"
echo "version before: $(sed -n 's/.*, version //p' before.out)"
echo "version after:  $(sed -n 's/.*, version //p' after.out)"
echo "verdict:        exit $rc, $(grep -h ': updated \|update failed' update.out | head -1)"
if cmp -s Q7N0V00000001.bin "$image"; then
  echo "stored image:   the file's image byte for byte ($(wc -c < "$image") bytes)"
else
  echo "stored image:   differs from the file's image"
  rc=1
fi
exit $rc
