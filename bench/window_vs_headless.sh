#!/bin/sh
# Decoding a large picture with the window (on a private X server) and
# headless, side by side. The window's refresh is throttled to about 60 a
# second, so the two should be close; a wide gap means the window slows the
# decoding down. A note for developers, not a test.
#
#   bench/window_vs_headless.sh [BUILD_DIR]      (default: build)
#
# Needs hyperfine, xvfb-run, djpeg and cjpeg (scripts/setup.sh installs them).
set -e
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$ROOT/build}
BIN=$BUILD/morvane
[ -x "$BIN" ] || { echo "no $BIN: build first (scripts/setup.sh)" >&2; exit 1; }
for tool in hyperfine xvfb-run djpeg cjpeg; do
  command -v "$tool" >/dev/null 2>&1 || { echo "$tool is missing (scripts/setup.sh installs it)" >&2; exit 1; }
done

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
# The bundled test card (1024 x 768) enlarged three times by djpeg's 2x
# scaling: 8192 x 6144, 50 megapixels, far larger than every screen, so the
# run is about decoding, storing and drawing the visible rows, and the
# window's fixed costs (opening, closing) are set against a real decode.
djpeg -scale 16/8 -ppm "$ROOT/share/sample.jpg" | cjpeg -quality 90 > "$WORK/2x.jpg"
djpeg -scale 16/8 -ppm "$WORK/2x.jpg" | cjpeg -quality 90 > "$WORK/4x.jpg"
djpeg -scale 16/8 -ppm "$WORK/4x.jpg" | cjpeg -quality 90 > "$WORK/large.jpg"

# Photographs of 24 megapixels, baseline and progressive, as vs_djpeg.sh
# makes them (grain and edges, so the decode costs what a photograph costs),
# when the build has the picture generator.
PHOTOS=""
if [ -x "$BUILD/bench/make_picture" ]; then
  "$BUILD/bench/make_picture" 6000 4000 | cjpeg -quality 90 > "$WORK/photo.jpg"
  "$BUILD/bench/make_picture" 6000 4000 | cjpeg -quality 90 -progressive > "$WORK/photo-progressive.jpg"
  PHOTOS="photo photo-progressive"
fi

# -noreset: a desktop's X server does not reset when its last client goes;
# without it every window run would first wait for the reset that the end
# of the previous run caused. -N: no shell between hyperfine and the program.
set --
for picture in large $PHOTOS; do
  set -- "$@" -n "window $picture" "env MORVANE_DISPLAY=window $BIN -! $WORK/$picture.jpg" \
              -n "headless $picture" "env MORVANE_DISPLAY=headless $BIN -! $WORK/$picture.jpg"
done
set -- "$@" -n "window large -m118" "env MORVANE_DISPLAY=window $BIN -m118 -! $WORK/large.jpg" \
            -n "headless large -m118" "env MORVANE_DISPLAY=headless $BIN -m118 -! $WORK/large.jpg"
xvfb-run -a -s "-screen 0 1400x1000x24 -nolisten tcp -noreset" \
  hyperfine -N --warmup 2 --min-runs 15 "$@"
