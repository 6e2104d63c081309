#!/bin/sh
# Builds the Debian package: a release build of the program alone in
# build-package/, laid out under /usr and packed by CPack into
# build-package/morvane_VERSION_ARCH.deb, whose path is printed last.
set -e
ROOT=$(cd "$(dirname "$0")/.." && pwd)
"$ROOT/scripts/setup.sh" package >&2
OUT="$ROOT/build-package"
JOBS=$(nproc 2>/dev/null || echo 2)
# Debian's hardening flags, as its own packages are built with.
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
LDFLAGS="$(dpkg-buildflags --get LDFLAGS)" \
  cmake -S "$ROOT" -B "$OUT" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DMORVANE_TESTS=OFF -DMORVANE_BENCH=OFF >/dev/null
cmake --build "$OUT" -j "$JOBS" --target morvane >&2
rm -f "$OUT"/morvane_*.deb
(cd "$OUT" && cpack -G DEB >&2)
ls "$OUT"/morvane_*.deb
