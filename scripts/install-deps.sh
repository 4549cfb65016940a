#!/usr/bin/env bash
# Installs, on Debian, the packages the build and the tests need; only those
# missing, so a machine that has them all is left untouched.
set -euo pipefail
packages=(
  cmake ninja-build g++ clang libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev libpugixml-dev
  g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix mingw-w64-tools
  wine wine64 xvfb xauth xdotool x11-utils imagemagick fonts-dejavu-core fonts-wqy-zenhei python3 locales
  # native Linux: the hidraw link, and the guest that tests it (QEMU, a busybox
  # initramfs made with cpio, modules.dep made by depmod)
  libhidapi-dev pkg-config qemu-system-x86 busybox-static cpio kmod
)
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The locale of each language the window speaks (assets/languages.json): Wine
# takes the user's interface language from the locale, and falls back to
# English when the C library lacks it, as on a fresh machine with only C.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
locales=$(python3 -c 'import json, sys
print(" ".join(l["posix_locale"] for l in json.load(open(sys.argv[1]))["languages"]))' "$root/assets/languages.json")
generate=()
for name in $locales; do
  # `locale -a` spells de_DE.UTF-8 as de_DE.utf8.
  locale -a 2>/dev/null | grep -qix "${name%%.*}.utf-\?8" || generate+=("$name")
done
if [ ${#generate[@]} -gt 0 ]; then
  echo "generating the locales: ${generate[*]}"
  for name in "${generate[@]}"; do
    line="$name UTF-8"
    $sudo sed -i "s/^# *$line\$/$line/" /etc/locale.gen
    grep -qx "$line" /etc/locale.gen || echo "$line" | $sudo tee -a /etc/locale.gen >/dev/null
  done
  $sudo locale-gen >/dev/null
fi
