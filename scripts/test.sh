#!/bin/sh
# Sets up and builds the project, checks the format of the sources, runs the
# whole test suite, builds and checks the Debian package (installed and
# removed again), runs the suite in the 32-bit i486 build, then again in a
# build with AddressSanitizer and UndefinedBehaviorSanitizer, then the
# bounded fuzz runs: AFL++ over the whole program, and libFuzzer's in-process
# harnesses over pictures, keys, card files and key scripts.
set -e
ROOT=$(cd "$(dirname "$0")/.." && pwd)
"$ROOT/scripts/setup.sh" test
JOBS=$(nproc 2>/dev/null || echo 2)

echo "== format =="
# Every source as clang-format lays it out, so that no change carries a
# reformat beside its real lines. It takes seconds, so it runs first; a
# failure fails the whole run, but only at the end, so that the same run
# still reports every suite below.
format_status=0
"$ROOT/scripts/format_check.sh" || format_status=$?

cd "$ROOT/build"
ctest --output-on-failure -j "$JOBS"

echo "== Debian package =="
# Packed from the build just tested, checked with lintian, installed with
# dpkg -i, run on its own test card, removed.
started=$(date +%s)
sh "$ROOT/tests/install/package_test.sh" "$ROOT" "$ROOT/build"
echo "Debian package checked in $(($(date +%s) - started)) s"

echo "== 32-bit i486 build =="
# Its whole suite, with the no-SIMD table: the program on qemu's Pentium II
# against the native build's screens.
started=$(date +%s)
"$ROOT/scripts/setup32.sh" "$ROOT/build/morvane"
cd "$ROOT/build32"
ctest --output-on-failure -j "$JOBS"
echo "32-bit build and suite in $(($(date +%s) - started)) s"

echo "== sanitizer build =="
cmake -S "$ROOT" -B "$ROOT/build-sanitize" -DCMAKE_BUILD_TYPE=Debug -DMORVANE_SANITIZE=ON \
  -DMORVANE_BENCH=OFF >/dev/null
cmake --build "$ROOT/build-sanitize" -j "$JOBS"
cd "$ROOT/build-sanitize"
# Leaks count as failures, except the blocks the desktop libraries behind the
# window keep until the process ends.
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  LSAN_OPTIONS=suppressions="$ROOT/tests/lsan.supp" \
  ctest --output-on-failure -j "$JOBS"

if [ -x "$ROOT/scripts/fuzz.sh" ]; then
  echo "== bounded fuzz run =="
  "$ROOT/scripts/fuzz.sh" --ci
fi
if [ -x "$ROOT/scripts/fuzz_inprocess.sh" ]; then
  echo "== bounded in-process fuzz run =="
  "$ROOT/scripts/fuzz_inprocess.sh" --ci
fi

if [ "$format_status" -ne 0 ]; then
  echo "== format check failed: see the files it names under == format == above ==" >&2
  exit "$format_status"
fi
