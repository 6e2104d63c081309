#!/bin/sh
# Fuzzes the real program path with AFL++: JPEG bytes in, decoded and drawn
# headless in each of the 8, 15, 16, 24 and 32 bpp modes (101h, 110h, 111h,
# 112h, 120h of the default card), then a fixed key script that turns, fits,
# magnifies and pans. The program is built with afl-clang-fast and
# AddressSanitizer + UndefinedBehaviorSanitizer, so a write outside a buffer
# or undefined arithmetic ends the run as a crash.
#
#   scripts/fuzz.sh --ci          bounded run, about 30 s a mode (the modes run
#                                 side by side); fails on any crash
#   scripts/fuzz.sh SECONDS       longer run, SECONDS a mode, e.g. 300 or 3600;
#                                 also fails on a crash
#
# AFL++ (Debian package afl++), clang's sanitizer runtime and cjpeg are
# installed with apt-get when missing (through sudo when not root).
# Everything goes to build-fuzz/:
# out-<mode>/default/crashes holds crashing inputs, fuzz-<mode>.log each
# fuzzer's output. Keep each crashing input, once its fault is fixed, under
# tests/fixtures/hostile/: the end-to-end test hostile_test replays every
# file there in every mode, and this script seeds the fuzzers with them.
set -e
ROOT=$(cd "$(dirname "$0")/.." && pwd)
case "${1:-}" in
  --ci) SECONDS_PER_MODE=30 ;;
  '') SECONDS_PER_MODE=30 ;;
  *[!0-9]*) echo "usage: $0 [--ci | SECONDS]" >&2; exit 2 ;;
  *) SECONDS_PER_MODE=$1 ;;
esac
MODES="101 110 111 112 120"

if ! command -v afl-fuzz >/dev/null 2>&1 || ! command -v afl-clang-fast >/dev/null 2>&1 \
   || ! command -v cjpeg >/dev/null 2>&1; then
  if [ "$(id -u)" = 0 ]; then SUDO=""; else SUDO="sudo"; fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq afl++ libclang-rt-14-dev libjpeg-turbo-progs >/dev/null
fi

BUILD="$ROOT/build-fuzz"
if [ ! -f "$BUILD/CMakeCache.txt" ]; then
  CC=afl-clang-fast CXX=afl-clang-fast++ cmake -S "$ROOT" -B "$BUILD" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVANE_TESTS=OFF -DMORVANE_BENCH=OFF \
    -DMORVANE_WINDOW=OFF >/dev/null
fi
AFL_USE_ASAN=1 AFL_USE_UBSAN=1 AFL_QUIET=1 cmake --build "$BUILD" -j "$(nproc)" --target morvane >/dev/null

# Seeds: small pictures of each kind, made with the library's own encoder,
# and the inputs of faults found before.
SEEDS="$BUILD/seeds"
rm -rf "$SEEDS"; mkdir -p "$SEEDS"
awk 'BEGIN { w = 40; h = 24; printf "P6\n%d %d\n255\n", w, h;
  for (y = 0; y < h; y++) for (x = 0; x < w; x++)
    printf "%c%c%c", (x * 6) % 256, (y * 10) % 256, ((x + y) * 5) % 256 }' > "$SEEDS/picture.ppm"
cjpeg -quality 80 "$SEEDS/picture.ppm" > "$SEEDS/baseline.jpg"
cjpeg -quality 60 -progressive "$SEEDS/picture.ppm" > "$SEEDS/progressive.jpg"
cjpeg -grayscale -quality 70 "$SEEDS/picture.ppm" > "$SEEDS/grey.jpg"
cjpeg -quality 75 -restart 1 "$SEEDS/picture.ppm" > "$SEEDS/restart.jpg"
cjpeg -quality 75 -sample 1x1 -optimize "$SEEDS/picture.ppm" > "$SEEDS/444.jpg"
cjpeg -quality 75 -arithmetic "$SEEDS/picture.ppm" > "$SEEDS/arithmetic.jpg" 2>/dev/null \
  || rm -f "$SEEDS/arithmetic.jpg"
rm "$SEEDS/picture.ppm"
for f in "$ROOT"/tests/fixtures/hostile/*; do [ -f "$f" ] && cp "$f" "$SEEDS/"; done

export AFL_SKIP_CPUFREQ=1 AFL_I_DONT_CARE_ABOUT_MISSING_CRASHES=1 AFL_NO_UI=1 AFL_NO_AFFINITY=1
export MORVANE_DISPLAY=headless MORVANE_MEMORY=268435456
export MORVANE_KEYS="9 r space 4 right down 8 esc q"
unset MORVANE_BIOS_LOG MORVANE_SNAPSHOTS MORVANE_CARD MORVANE_FAIL_ALLOC

# One fuzzer a mode, side by side.
for mode in $MODES; do
  out="$BUILD/out-$mode"
  rm -rf "$out"
  afl-fuzz -V "$SECONDS_PER_MODE" -t 5000 -m none -i "$SEEDS" -o "$out" -- \
    "$BUILD/morvane" "-m$mode" @@ >"$BUILD/fuzz-$mode.log" 2>&1 &
done
wait

status=0
total_execs=0
total_crashes=0
for mode in $MODES; do
  stats="$BUILD/out-$mode/default/fuzzer_stats"
  if [ ! -f "$stats" ]; then
    echo "mode $mode: the fuzzer did not run (see $BUILD/fuzz-$mode.log)"
    status=1
    continue
  fi
  execs=$(sed -n 's/^execs_done *: *//p' "$stats")
  paths=$(sed -n 's/^corpus_count *: *//p' "$stats")
  hangs=$(find "$BUILD/out-$mode/default/hangs" -type f -name 'id:*' 2>/dev/null | wc -l)
  crashes=$(find "$BUILD/out-$mode/default/crashes" -type f -name 'id:*' 2>/dev/null | wc -l)
  echo "mode $mode: $execs executions, $paths corpus entries, $crashes crashes, $hangs hangs"
  total_execs=$((total_execs + execs))
  total_crashes=$((total_crashes + crashes))
  [ "$crashes" -eq 0 ] || status=1
done
echo "all modes: $total_execs executions, $total_crashes crashes"
exit $status
