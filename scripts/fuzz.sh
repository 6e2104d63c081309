#!/bin/sh
# Fuzzes the real program path with AFL++: JPEG bytes in, decoded and drawn
# headless in each of the 8, 15, 16, 24 and 32 bpp modes, then a fixed key
# script that turns, fits, magnifies and pans.
#
#   scripts/fuzz.sh --ci          bounded run (about 30 s a mode), fails on a crash
#   scripts/fuzz.sh SECONDS       longer run, SECONDS a mode
#
# Crashing inputs go to build-fuzz/out-<mode>/default/crashes; keep each one
# under tests/fixtures/hostile/ once the fault is fixed.
set -e
ROOT=$(cd "$(dirname "$0")/.." && pwd)
SECONDS_PER_MODE=${1:-30}
[ "$1" = "--ci" ] && SECONDS_PER_MODE=30

if ! command -v afl-fuzz >/dev/null 2>&1; then
  if [ "$(id -u)" = 0 ]; then SUDO=""; else SUDO="sudo"; fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq afl++ libjpeg-turbo-progs
fi

BUILD="$ROOT/build-fuzz"
CC=afl-clang-fast CXX=afl-clang-fast++ AFL_USE_ASAN=1 AFL_USE_UBSAN=1 AFL_QUIET=1 \
  cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVANE_TESTS=OFF \
  -DMORVANE_BENCH=OFF -DMORVANE_WINDOW=OFF >/dev/null
AFL_USE_ASAN=1 AFL_USE_UBSAN=1 AFL_QUIET=1 cmake --build "$BUILD" -j "$(nproc)" --target morvane >/dev/null

# Seeds: small pictures of each kind, made with the library's own encoder.
SEEDS="$BUILD/seeds"
rm -rf "$SEEDS"; mkdir -p "$SEEDS"
awk 'BEGIN { w = 40; h = 24; printf "P6\n%d %d\n255\n", w, h;
  for (y = 0; y < h; y++) for (x = 0; x < w; x++)
    printf "%c%c%c", (x * 6) % 256, (y * 10) % 256, ((x + y) * 5) % 256 }' > "$SEEDS/picture.ppm"
cjpeg -quality 80 "$SEEDS/picture.ppm" > "$SEEDS/baseline.jpg"
cjpeg -quality 60 -progressive "$SEEDS/picture.ppm" > "$SEEDS/progressive.jpg"
cjpeg -grayscale -quality 70 "$SEEDS/picture.ppm" > "$SEEDS/grey.jpg"
cjpeg -quality 75 -restart 1 "$SEEDS/picture.ppm" > "$SEEDS/restart.jpg"
cjpeg -quality 75 -arithmetic "$SEEDS/picture.ppm" > "$SEEDS/arithmetic.jpg" 2>/dev/null || true
rm "$SEEDS/picture.ppm"
for f in "$ROOT"/tests/fixtures/hostile/*; do [ -f "$f" ] && cp "$f" "$SEEDS/"; done

export AFL_SKIP_CPUFREQ=1 AFL_I_DONT_CARE_ABOUT_MISSING_CRASHES=1 AFL_NO_UI=1
export MORVANE_DISPLAY=headless MORVANE_MEMORY=268435456
export MORVANE_KEYS="9 r space 4 right down 8 esc q"
status=0
for mode in 101 110 111 112 120; do
  out="$BUILD/out-$mode"
  rm -rf "$out"
  afl-fuzz -V "$SECONDS_PER_MODE" -t 5000 -m none -i "$SEEDS" -o "$out" -- \
    "$BUILD/morvane" "-m$mode" @@ >"$BUILD/fuzz-$mode.log" 2>&1 || true
  execs=$(sed -n 's/^execs_done *: *//p' "$out/default/fuzzer_stats" 2>/dev/null)
  crashes=$(find "$out/default/crashes" -type f -name 'id:*' 2>/dev/null | wc -l)
  echo "mode $mode: ${execs:-0} executions, $crashes crashes"
  [ "$crashes" -eq 0 ] || status=1
done
exit $status
