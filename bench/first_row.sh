#!/bin/sh
# Time to the first drawn row, to the first screenful and to the end of the
# decode (build/bench/first_row), for the synthetic 24 MP photograph as a
# baseline and as a progressive JPEG and every photograph given, in 112h and
# 101h, beside djpeg's whole decode of the same file. With -B an older build
# of the viewer is measured in the same run. A note for developers, not a test.
#
#   bench/first_row.sh [-b BUILD_DIR] [-B BEFORE_BINARY] [PHOTO.jpg ...]
#   RUNS=9 bench/first_row.sh                      (default 7)
set -e
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$ROOT/build-bench
BEFORE=
while [ $# -gt 0 ]; do
  case $1 in
    -b) BUILD=$(cd "$2" && pwd); shift 2 ;;
    -B) BEFORE=$2; shift 2 ;;
    *) break ;;
  esac
done
for program in "$BUILD/morvane" "$BUILD/bench/make_picture" "$BUILD/bench/first_row"; do
  [ -x "$program" ] || { echo "no $program: build with -DMORVANE_BENCH=ON first" >&2; exit 1; }
done
for tool in djpeg cjpeg; do
  command -v "$tool" >/dev/null 2>&1 || { echo "$tool is missing" >&2; exit 1; }
done
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
"$BUILD/bench/make_picture" 6000 4000 > "$WORK/photo.ppm"
cjpeg -quality 90 "$WORK/photo.ppm" > "$WORK/synthetic-baseline.jpg"
cjpeg -quality 90 -progressive "$WORK/photo.ppm" > "$WORK/synthetic-progressive.jpg"
rm -f "$WORK/photo.ppm"
set -- "$WORK/synthetic-baseline.jpg" "$WORK/synthetic-progressive.jpg" "$@"
if [ -n "$BEFORE" ]; then
  "$BUILD/bench/first_row" -n "${RUNS:-7}" -b "$BEFORE" "$BUILD/morvane" "$@"
  exit
fi
"$BUILD/bench/first_row" -n "${RUNS:-7}" "$BUILD/morvane" "$@"
