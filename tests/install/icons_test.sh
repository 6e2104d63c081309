#!/bin/sh
# The icon files in share/icons/hicolor are the ones tools/make_icon draws
# (a changed drawing left unwritten is caught), one PNG a size, each as
# large as its folder says, and the scalable SVG.
#
#   icons_test.sh MAKE_ICON SOURCE_DIR
set -u
MAKE_ICON=${1:?usage: icons_test.sh MAKE_ICON SOURCE_DIR}
SOURCE_DIR=${2:?usage: icons_test.sh MAKE_ICON SOURCE_DIR}
WORK=$(mktemp -d "${TMPDIR:-/tmp}/morvane-icons.XXXXXX")
trap 'rm -rf "$WORK"' EXIT INT TERM
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

"$MAKE_ICON" "$WORK/hicolor" || { echo "FAIL: make_icon" >&2; exit 1; }
diff -r "$WORK/hicolor" "$SOURCE_DIR/share/icons/hicolor" >&2 \
  || fail "share/icons/hicolor is not what make_icon draws (cmake --build build --target icons)"
for size in 16 22 24 32 48 64 128 256; do
  png="$WORK/hicolor/${size}x${size}/apps/morvane.png"
  file -b "$png" 2>/dev/null | grep -q "^PNG image data, $size x $size, 8-bit/color RGBA" \
    || fail "the ${size}x${size} icon is $(file -b "$png" 2>&1)"
done
grep -q '<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256"' "$WORK/hicolor/scalable/apps/morvane.svg" \
  || fail "the scalable icon is no 256-unit SVG"

[ "$failures" -eq 0 ] || exit 1
echo "icon checks passed"
