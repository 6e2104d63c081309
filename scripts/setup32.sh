#!/bin/sh
# The 32-bit i486 build beside the native one: installs Debian's i386
# libraries (when missing), then configures and builds into build32/ with
# cmake/i486.cmake. Run by test.sh after the native build, whose program
# build32's no-SIMD table compares itself with:
#
#   scripts/setup32.sh [NATIVE_BINARY]     (default build/morvane)
set -e
ROOT=$(cd "$(dirname "$0")/.." && pwd)
NATIVE=${1:-$ROOT/build/morvane}

# The multilib compiler, the libraries of the program and its tests for
# i386, and qemu's user-mode emulator for the processor without SIMD.
PACKAGES="g++-multilib libjpeg62-turbo-dev:i386 libpng-dev:i386 libgtest-dev:i386 libbenchmark-dev:i386 \
libsdl2-dev:i386 qemu-user"

if [ "$(id -u)" = 0 ]; then SUDO=""; else SUDO="sudo"; fi
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
  UPDATE=1
fi
missing=""
for p in $PACKAGES; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed"; then
    missing="$missing $p"
  fi
done
if [ -n "$missing" ] || [ -n "$UPDATE" ]; then
  echo "Installing:$missing"
  $SUDO apt-get update -qq
  [ -z "$missing" ] || DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq $missing
fi

JOBS=$(nproc 2>/dev/null || echo 2)
cmake -S "$ROOT" -B "$ROOT/build32" -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/i486.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVANE_TESTS=ON -DMORVANE_BENCH=OFF \
  -DMORVANE_NATIVE_BINARY="$NATIVE" >/dev/null
cmake --build "$ROOT/build32" -j "$JOBS"
