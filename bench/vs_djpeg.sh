#!/bin/sh
# The whole program beside the decoder's own floor: `morvane -! FILE`
# (headless: decode, store, draw what is visible, exit) against
# `djpeg -outfile /dev/null FILE` with the same decoder settings (accurate
# integer DCT, fancy upsampling; in 8 bpp 256 colours, two-pass quantising,
# Floyd-Steinberg dithering). The two run in turn, A B A B ..., each run
# timed whole, and the ratio is taken pair by pair: blocks of back-to-back
# runs of one program flatter the one whose fresh memory follows its own
# (the pages it just gave back are still at hand), and a user's machine has
# other programs' memory churn. Pictures: a synthetic 24 MP photograph
# (grain, gradients, hard edges) as a baseline and as a progressive JPEG,
# and every photograph given on the command line. Modes: 112h (640 x 480,
# 24 bpp), 12Ah (1920 x 1080, 24 bpp) and 101h (640 x 480, 8 bpp, against
# djpeg -colors 256). Prints medians of wall, user and system time, the
# median of the pairs' wall-time ratios and both peak resident sizes. A note
# for developers, not a test.
#
#   bench/vs_djpeg.sh [-b BUILD_DIR] [PHOTO.jpg ...]
#   RUNS=20 WARMUP=3 bench/vs_djpeg.sh            (defaults 15 and 3 pairs)
#
# Needs djpeg, cjpeg, rdjpgcom and /usr/bin/time (apt-get install
# libjpeg-turbo-progs time); make_picture is built with the benchmarks
# (cmake -DMORVANE_BENCH=ON).
set -e
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$ROOT/build-bench
if [ "$1" = "-b" ]; then BUILD=$(cd "$2" && pwd); shift 2; fi
BIN=$BUILD/morvane
MAKE_PICTURE=$BUILD/bench/make_picture
RUNS=${RUNS:-15}
WARMUP=${WARMUP:-3}
for program in "$BIN" "$MAKE_PICTURE"; do
  [ -x "$program" ] || { echo "no $program: build with -DMORVANE_BENCH=ON first" >&2; exit 1; }
done
for tool in djpeg cjpeg rdjpgcom; do
  command -v "$tool" >/dev/null 2>&1 || { echo "$tool is missing" >&2; exit 1; }
done
[ -x /usr/bin/time ] || { echo "/usr/bin/time is missing (apt-get install time)" >&2; exit 1; }

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
"$MAKE_PICTURE" 6000 4000 > "$WORK/photo.ppm"
cjpeg -quality 90 "$WORK/photo.ppm" > "$WORK/synthetic-baseline.jpg"
cjpeg -quality 90 -progressive "$WORK/photo.ppm" > "$WORK/synthetic-progressive.jpg"
rm -f "$WORK/photo.ppm"
PICTURES="$WORK/synthetic-baseline.jpg $WORK/synthetic-progressive.jpg"
for photo in "$@"; do
  [ -r "$photo" ] || { echo "cannot read $photo" >&2; exit 1; }
  PICTURES="$PICTURES $(cd "$(dirname "$photo")" && pwd)/$(basename "$photo")"
done

# The viewer on the emulated PC without a window; no key script, and -!
# ends it once the picture is decoded and drawn.
export MORVANE_DISPLAY=headless
unset MORVANE_KEYS MORVANE_SNAPSHOTS MORVANE_BIOS_LOG MORVANE_FAIL_ALLOC MORVANE_MEMORY

# One run of a command: wall seconds (from the clock around it), then user
# and system seconds and the peak resident kilobytes (from /usr/bin/time).
run_once() {
  start=$(date +%s%N)
  /usr/bin/time -f '%U %S %M' -o "$WORK/one" "$@" >/dev/null 2>&1 || true
  end=$(date +%s%N)
  echo "$(( (end - start) / 1000 )) $(cat "$WORK/one")"
}

# A and B in turn: WARMUP pairs not counted, then RUNS pairs, one line per
# pair: A's four figures, then B's.
run_pairs() {
  a=$1 b=$2
  i=0
  while [ $i -lt "$WARMUP" ]; do run_once $a >/dev/null; run_once $b >/dev/null; i=$((i + 1)); done
  i=0
  while [ $i -lt "$RUNS" ]; do echo "$(run_once $a) $(run_once $b)"; i=$((i + 1)); done
}

echo "picture                    mode  djpeg ms  morvane ms  sys ms (djpeg / morvane)  ratio (median of pairs)  target  djpeg MB  morvane MB"
for picture in $PICTURES; do
  name=$(basename "$picture" .jpg)
  for mode in 112 12A 101; do
    case $mode in
      101) djpeg="djpeg -dct int -colors 256 -outfile /dev/null $picture"
           morvane="$BIN -m101 -q1 -d2 -! $picture" target=1.10 ;;
      *) djpeg="djpeg -dct int -outfile /dev/null $picture"
         morvane="$BIN -m$mode -q1 -! $picture" target=1.05 ;;
    esac
    run_pairs "$morvane" "$djpeg" > "$WORK/pairs"
    awk -v name="$name" -v mode="${mode}h" -v target="$target" '
      function median(v, n,   i, j, t) {
        for (i = 2; i <= n; i++) for (j = i; j > 1 && v[j - 1] > v[j]; j--) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
        return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
      }
      { n++; aw[n] = $1; asys[n] = $3; ap[n] = $4; bw[n] = $5; bsys[n] = $7; bp[n] = $8; r[n] = $1 / $5 }
      END {
        printf "%-26s %4s  %8.1f  %10.1f  %11.0f / %-11.0f  %23.3f  %6s  %8.1f  %10.1f\n",
               name, mode, median(bw, n) / 1000, median(aw, n) / 1000, median(bsys, n) * 1000,
               median(asys, n) * 1000, median(r, n), target, median(bp, n) / 1024, median(ap, n) / 1024
      }' "$WORK/pairs"
  done
done
