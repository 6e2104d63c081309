#!/bin/sh
# Installs the Debian packages the project needs (when missing), then
# configures and builds into build/. Sourced by run.sh and test.sh.
set -e
ROOT=$(cd "$(dirname "$0")/.." && pwd)

PACKAGES="g++ cmake make pkg-config libjpeg62-turbo-dev libsdl2-dev libpng-dev \
googletest libgtest-dev libbenchmark-dev libjpeg-turbo-progs xvfb xauth xdotool x11-apps \
hyperfine desktop-file-utils man-db groff-base clang libclang-rt-14-dev"

missing=""
for p in $PACKAGES; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed"; then
    missing="$missing $p"
  fi
done
if [ -n "$missing" ]; then
  echo "Installing:$missing"
  if [ "$(id -u)" = 0 ]; then SUDO=""; else SUDO="sudo"; fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq $missing
fi

JOBS=$(nproc 2>/dev/null || echo 2)
cmake -S "$ROOT" -B "$ROOT/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$ROOT/build" -j "$JOBS"
