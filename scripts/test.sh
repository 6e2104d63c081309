#!/bin/sh
# Sets up and builds the project, runs the whole test suite, then runs it
# again in a build with AddressSanitizer and UndefinedBehaviorSanitizer.
set -e
ROOT=$(cd "$(dirname "$0")/.." && pwd)
"$ROOT/scripts/setup.sh"
JOBS=$(nproc 2>/dev/null || echo 2)
cd "$ROOT/build"
ctest --output-on-failure -j "$JOBS"

echo "== sanitizer build =="
cmake -S "$ROOT" -B "$ROOT/build-sanitize" -DCMAKE_BUILD_TYPE=Debug -DMORVANE_SANITIZE=ON \
  -DMORVANE_BENCH=OFF >/dev/null
cmake --build "$ROOT/build-sanitize" -j "$JOBS"
cd "$ROOT/build-sanitize"
ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --output-on-failure -j "$JOBS"

if [ -x "$ROOT/scripts/fuzz.sh" ]; then
  echo "== bounded fuzz run =="
  "$ROOT/scripts/fuzz.sh" --ci
fi
