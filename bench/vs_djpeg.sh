#!/bin/sh
# The whole program beside the decoder's own floor: `morvane -! FILE`
# (headless: decode, store, draw what is visible, exit) against
# `djpeg -outfile /dev/null FILE` with the same decoder settings (accurate
# integer DCT, fancy upsampling; in 8 bpp 256 colours, two-pass quantising,
# Floyd-Steinberg dithering), all in one hyperfine run. Pictures: a
# synthetic 24 MP photograph (grain, gradients, hard edges) as a baseline and
# as a progressive JPEG, and every photograph given on the command line.
# Modes: 112h (640 x 480, 24 bpp) and 101h (640 x 480, 8 bpp, against
# djpeg -colors 256). Prints the time ratios and both peak resident sizes.
# A note for developers, not a test.
#
#   bench/vs_djpeg.sh [-b BUILD_DIR] [PHOTO.jpg ...]
#   RUNS=20 WARMUP=3 bench/vs_djpeg.sh            (defaults 15 and 3)
#
# Needs hyperfine, djpeg, cjpeg, rdjpgcom and /usr/bin/time (apt-get install
# hyperfine libjpeg-turbo-progs time); make_picture is built with the
# benchmarks (cmake -DMORVANE_BENCH=ON).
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
for tool in hyperfine djpeg cjpeg rdjpgcom; do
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

# One name per command: PICTURE/MODE/PROGRAM.
set --
for picture in $PICTURES; do
  name=$(basename "$picture" .jpg)
  set -- "$@" -n "$name/24/djpeg" "djpeg -dct int -outfile /dev/null $picture"
  set -- "$@" -n "$name/24/morvane" "$BIN -m112 -q1 -! $picture"
  set -- "$@" -n "$name/8/djpeg" "djpeg -dct int -colors 256 -outfile /dev/null $picture"
  set -- "$@" -n "$name/8/morvane" "$BIN -m101 -q1 -d2 -! $picture"
done
hyperfine -N --warmup "$WARMUP" --runs "$RUNS" --export-csv "$WORK/times.csv" "$@"

# Peak resident set of one run of a command, in kilobytes.
peak_kb() {
  /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F': ' '/Maximum resident set size/ {print $2}'
}

echo
echo "picture                    mode  djpeg ms  morvane ms  ratio(mean)  ratio(median)  target  djpeg MB  morvane MB  memory bound MB"
for picture in $PICTURES; do
  name=$(basename "$picture" .jpg)
  size=$(rdjpgcom -verbose "$picture" | sed -n 's/.*JPEG image is \([0-9]*\)w \* \([0-9]*\)h.*/\1 \2/p')
  case $name in
    synthetic-progressive) target24=1.05 ;;
    *) target24=1.15 ;;
  esac
  for mode in 24 8; do
    if [ "$mode" = 24 ]; then
      target=$target24
      djpeg_kb=$(peak_kb djpeg -dct int -outfile /dev/null "$picture")
      morvane_kb=$(peak_kb "$BIN" -m112 -q1 -! "$picture")
    else
      target=1.10
      djpeg_kb=$(peak_kb djpeg -dct int -colors 256 -outfile /dev/null "$picture")
      morvane_kb=$(peak_kb "$BIN" -m101 -q1 -d2 -! "$picture")
    fi
    awk -F, -v name="$name" -v mode="$mode" -v target="$target" -v size="$size" \
        -v djpeg_kb="$djpeg_kb" -v morvane_kb="$morvane_kb" '
      $1 == name "/" mode "/djpeg" { dm = $2; dmed = $4 }
      $1 == name "/" mode "/morvane" { mm = $2; mmed = $4 }
      END {
        split(size, wh, " ")
        bound = wh[1] * wh[2] * 3 / 1048576 + djpeg_kb / 1024 + 16
        printf "%-26s %4s  %8.1f  %10.1f  %11.3f  %13.3f  %6s  %8.1f  %10.1f  %15.1f\n",
               name, mode, dm * 1000, mm * 1000, mm / dm, mmed / dmed, target,
               djpeg_kb / 1024, morvane_kb / 1024, bound
      }' "$WORK/times.csv"
  done
done
echo
echo "memory bound: the store (W x H x 3) + djpeg's peak + 16 MB"
