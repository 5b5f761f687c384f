#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests and the tools need,
# only those that are missing. Runs apt through sudo when not root.
set -euo pipefail

packages=(
  cmake ninja-build g++ g++-multilib binutils pkg-config file
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  libgif-dev libgif-dev:i386 giflib-tools libcgif-dev
  libpng-dev libpng-dev:i386 libimagequant-dev libimagequant-dev:i386
  libdeflate-dev libdeflate-dev:i386
  imagemagick gifsicle strace valgrind libc6-dbg:i386
  netpbm python3-pil graphicsmagick libstb-dev libgd-perl apng2gif giftrans
  g++-mingw-w64-i686 wine wine32:i386
)

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  as_root dpkg --add-architecture i386
  need_update=1
fi

# A name without an architecture means the machine's own (or arch-independent).
native=$(dpkg --print-architecture)
installed() {
  local wanted="$native|all"
  case "$1" in *:*) wanted="${1#*:}" ;; esac
  dpkg-query -W -f='${db:Status-Abbrev}${Architecture}\n' "$1" 2>/dev/null | grep -qE "^ii +($wanted)\$"
}

missing=()
for package in "${packages[@]}"; do
  installed "$package" || missing+=("$package")
done

if [ ${#missing[@]} -gt 0 ] || [ -n "${need_update:-}" ]; then
  as_root apt-get update
fi
if [ ${#missing[@]} -gt 0 ]; then
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi
# A lean run (KELGIF_LEAN, see scripts/test.sh) also drops the downloaded
# packages once they are installed.
if [ -n "${KELGIF_LEAN:-}" ]; then
  as_root apt-get clean
fi
