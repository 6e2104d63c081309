#!/bin/sh
# Builds the Debian package with scripts/package.sh, checks it with lintian
# (no error) and its AppStream file and desktop entry with their validators,
# installs it with dpkg -i, runs the installed program headless on the
# installed test card, and removes the package again.
#
#   package_test.sh SOURCE_DIR [BUILD_DIR]
#
# With BUILD_DIR (as scripts/test.sh passes it) the package is packed from
# that build, the binary the test suite has just run, which costs no second
# build; without it scripts/package.sh makes its release build.
#
# Needs root (or sudo) for dpkg. A morvane package already on the system is
# left alone: the check stops before it would replace it. Every failed check
# is reported; the exit status is 1 if any failed.
set -u

SOURCE_DIR=$(cd "${1:?usage: package_test.sh SOURCE_DIR [BUILD_DIR]}" && pwd)
BUILD_DIR=${2:-}
WORK=$(mktemp -d "${TMPDIR:-/tmp}/morvane-package.XXXXXX")
if [ "$(id -u)" = 0 ]; then SUDO=""; else SUDO="sudo"; fi
installed=0
cleanup() {
  [ "$installed" = 1 ] && $SUDO dpkg -r morvane >/dev/null 2>&1
  rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 1' INT TERM
failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

for tool in cpack lintian appstreamcli desktop-file-validate dpkg-deb file; do
  command -v "$tool" >/dev/null 2>&1 || { echo "FAIL: $tool is not installed (scripts/setup.sh installs it)" >&2; exit 1; }
done
if dpkg-query -W -f='${Status}' morvane 2>/dev/null | grep -q "ok installed"; then
  echo "FAIL: a morvane package is installed already; remove it to run this check" >&2
  exit 1
fi

if [ -n "$BUILD_DIR" ]; then
  rm -f "$BUILD_DIR"/morvane_*.deb
  (cd "$BUILD_DIR" && cpack -G DEB) >"$WORK/package.out" 2>&1 \
    || { tail -40 "$WORK/package.out" >&2; echo "FAIL: cpack in $BUILD_DIR" >&2; exit 1; }
  DEB=$(ls "$BUILD_DIR"/morvane_*.deb)
else
  "$SOURCE_DIR/scripts/package.sh" >"$WORK/package.out" 2>"$WORK/package.err" \
    || { tail -40 "$WORK/package.err" >&2; echo "FAIL: scripts/package.sh" >&2; exit 1; }
  DEB=$(tail -n 1 "$WORK/package.out")
fi
VERSION=$(sed -n 's/^project(morvane VERSION \([0-9.]*\) .*/\1/p' "$SOURCE_DIR/CMakeLists.txt")
[ "$(basename "$DEB")" = "morvane_${VERSION}_$(dpkg --print-architecture).deb" ] || fail "the package is named $DEB"

# --- what lintian says: no error, and none of the notes of a package built
# otherwise than Debian builds its own (lazy binding, the compiler's notes
# left in, the README's pictures in a folder named as one above) ---
lintian --fail-on error "$DEB" >"$WORK/lintian.out" 2>&1 || { cat "$WORK/lintian.out" >&2; fail "lintian reported errors"; }
grep '^[EW]: ' "$WORK/lintian.out" >&2
lintian -I --pedantic "$DEB" >"$WORK/lintian-all.out" 2>&1
for tag in hardening-no-bindnow binary-has-unneeded-section repeated-path-segment; do
  grep ": $tag " "$WORK/lintian-all.out" >&2 && fail "lintian -I --pedantic reports $tag"
done

# --- the dependencies come from the binary, and SDL2, which it loads ---
dpkg-deb -f "$DEB" Depends | grep -q 'libjpeg62-turbo' || fail "Depends lacks the JPEG library"
dpkg-deb -f "$DEB" Depends | grep -q 'libpng16-16' || fail "Depends lacks libpng"
dpkg-deb -f "$DEB" Depends | grep -q 'libsdl2-2.0-0' || fail "Depends lacks SDL2"

# --- the files in it, each where the desktop looks for it ---
dpkg-deb -x "$DEB" "$WORK/tree" || fail "dpkg-deb -x"
T="$WORK/tree/usr"
for f in bin/morvane share/man/man1/morvane.1.gz share/applications/morvane.desktop \
         share/icons/hicolor/scalable/apps/morvane.svg share/metainfo/org.morvane.Morvane.metainfo.xml \
         share/morvane/sample.jpg share/doc/morvane/README.md share/doc/morvane/copyright \
         share/doc/morvane/changelog.gz share/doc/morvane/NOTICE; do
  [ -f "$T/$f" ] || fail "the package lacks /usr/$f"
done
for size in 16 22 24 32 48 64 128 256; do
  png="$T/share/icons/hicolor/${size}x${size}/apps/morvane.png"
  file -b "$png" 2>/dev/null | grep -q "^PNG image data, $size x $size," || fail "no ${size}x${size} PNG icon"
done
grep -qx 'Icon=morvane' "$T/share/applications/morvane.desktop" || fail "the desktop entry names no icon morvane"
# The user's README, with every picture it shows at the path it gives, and
# the installed paths in it and in the manual page.
grep -q '^# Morvane: a JPEG viewer' "$T/share/doc/morvane/README.md" || fail "the installed README is not the user's"
zcat "$T/share/man/man1/morvane.1.gz" | grep -q '/usr/share/morvane/sample.jpg' \
  || fail "the manual page does not name /usr/share/morvane/sample.jpg"
for image in $(sed -n 's/^!\[[^]]*\](\([^)]*\))$/\1/p' "$T/share/doc/morvane/README.md"); do
  [ -f "$T/share/doc/morvane/$image" ] || fail "the installed README's picture $image is missing"
done
appstreamcli validate --no-net "$T/share/metainfo/org.morvane.Morvane.metainfo.xml" >"$WORK/appstream.out" 2>&1 \
  || { cat "$WORK/appstream.out" >&2; fail "appstreamcli validate refused the metainfo file"; }
desktop-file-validate "$T/share/applications/morvane.desktop" || fail "desktop-file-validate refused the entry"

# --- installed, it shows its own test card; removed, it is gone ---
$SUDO dpkg -i "$DEB" >"$WORK/dpkg.out" 2>&1 && installed=1 || { cat "$WORK/dpkg.out" >&2; fail "dpkg -i"; }
if [ "$installed" = 1 ]; then
  MORVANE_DISPLAY=headless MORVANE_KEYS=q MORVANE_SNAPSHOTS="$WORK/shots" \
    /usr/bin/morvane -m118 /usr/share/morvane/sample.jpg >"$WORK/run.out" 2>&1
  status=$?
  [ "$status" -eq 0 ] || { cat "$WORK/run.out" >&2; fail "the installed program exited with $status on the installed sample"; }
  file -b "$WORK/shots/0001.png" 2>/dev/null | grep -q '^PNG image data, 1024 x 768,' \
    || fail "the installed program showed no 1024 x 768 screen"
  [ -s "$WORK/run.out" ] && { cat "$WORK/run.out" >&2; fail "the installed program printed something"; }
  man -w morvane >/dev/null 2>&1 || fail "man finds no page for the installed program"
  $SUDO dpkg -r morvane >"$WORK/dpkg.out" 2>&1 && installed=0 || { cat "$WORK/dpkg.out" >&2; fail "dpkg -r"; }
  [ -e /usr/bin/morvane ] && fail "/usr/bin/morvane is still there after dpkg -r"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures package check(s) failed" >&2
  exit 1
fi
echo "package checks passed: $(basename "$DEB")"
