#!/bin/sh
# Installs the Debian packages the project needs (when missing), then
# configures and builds into build/. Run by run.sh and test.sh:
#
#   scripts/setup.sh run     what the viewer itself needs; builds the program only
#   scripts/setup.sh test    also what the tests, benchmarks and fuzz run need;
#                            builds everything (the default)
#   scripts/setup.sh package what building the Debian package needs; builds
#                            nothing (scripts/package.sh builds its own tree)
set -e
ROOT=$(cd "$(dirname "$0")/.." && pwd)
PURPOSE=${1:-test}

# Compiler and build tools, the JPEG and PNG libraries, SDL's headers for the window.
RUN_PACKAGES="g++ cmake make pkg-config libjpeg62-turbo-dev libpng-dev libsdl2-dev"
# GoogleTest and Google Benchmark (and libXdamage for the benchmarks' screen
# watcher); Xvfb, xdotool, openbox (the window
# manager of the desktop cases) and tesseract-ocr (which reads the desktop's
# message window) for the window tests; sway (a headless
# Wayland session), XWayland, grim (its screenshots), and libwayland's and
# libxkbcommon's headers with wayland-scanner (the test's own virtual
# keyboard) for the Wayland tests; man,
# groff and the desktop-file checker for the install check; cjpeg, djpeg and
# hyperfine for the benchmark scripts; clang's sanitizer runtime for the
# instrumented fuzz build; clang-format (14 on Debian 12) for the format
# check.
TEST_PACKAGES="googletest libgtest-dev libbenchmark-dev libxdamage-dev xvfb xauth xdotool openbox tesseract-ocr \
sway xwayland grim libwayland-dev libwayland-bin libxkbcommon-dev \
man-db groff-base desktop-file-utils libjpeg-turbo-progs hyperfine clang libclang-rt-14-dev clang-format"
# dpkg-shlibdeps (dpkg-dev) and file, which CPack's DEB generator uses to
# work out the package's dependencies; lintian and appstreamcli check it.
PACKAGE_PACKAGES="dpkg-dev file"
PACKAGE_CHECK_PACKAGES="lintian appstream"

case "$PURPOSE" in
  run) PACKAGES=$RUN_PACKAGES; WITH_TESTS=OFF; TARGET="--target morvane" ;;
  test) PACKAGES="$RUN_PACKAGES $TEST_PACKAGES $PACKAGE_PACKAGES $PACKAGE_CHECK_PACKAGES"; WITH_TESTS=ON; TARGET="" ;;
  package) PACKAGES="$RUN_PACKAGES $PACKAGE_PACKAGES"; WITH_TESTS="" ;;
  *) echo "usage: $0 [run | test | package]" >&2; exit 2 ;;
esac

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

[ -n "$WITH_TESTS" ] || exit 0
JOBS=$(nproc 2>/dev/null || echo 2)
# One build tree for both: each purpose sets the options it needs, so a test
# run after a plain run builds the tests again.
cmake -S "$ROOT" -B "$ROOT/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DMORVANE_TESTS=$WITH_TESTS -DMORVANE_BENCH=$WITH_TESTS >/dev/null
cmake --build "$ROOT/build" -j "$JOBS" $TARGET
