#!/bin/sh
# Checks what `cmake --install` lays out: the program, the manual page, the
# desktop entry with its icon and AppStream file, the test card and the
# documents with the README's pictures, each in its place and each usable.
#
#   install_test.sh SOURCE_DIR [BUILD_DIR]
#
# With BUILD_DIR (as CTest passes it) that build is installed; without it a
# fresh build of the program alone is configured in a temporary directory.
# Every failed check is reported; the exit status is 1 if any failed.
set -u

SOURCE_DIR=$(cd "${1:?usage: install_test.sh SOURCE_DIR [BUILD_DIR]}" && pwd)
BUILD_DIR=${2:-}

WORK=$(mktemp -d "${TMPDIR:-/tmp}/morvane-install.XXXXXX")
trap 'rm -rf "$WORK"' EXIT INT TERM
PREFIX="$WORK/prefix"
failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

need_tool() {
  command -v "$1" >/dev/null 2>&1 || { echo "FAIL: $1 is not installed (scripts/setup.sh installs it)" >&2; exit 1; }
}
need_tool cmake
need_tool man
need_tool groff
need_tool desktop-file-validate
need_tool appstreamcli

if [ -z "$BUILD_DIR" ]; then
  BUILD_DIR="$WORK/build"
  cmake -S "$SOURCE_DIR" -B "$BUILD_DIR" -DMORVANE_TESTS=OFF -DMORVANE_BENCH=OFF >"$WORK/configure.log" 2>&1 \
    || { cat "$WORK/configure.log" >&2; echo "FAIL: configure" >&2; exit 1; }
  cmake --build "$BUILD_DIR" --target morvane -j "$(nproc 2>/dev/null || echo 2)" >"$WORK/build.log" 2>&1 \
    || { tail -40 "$WORK/build.log" >&2; echo "FAIL: build" >&2; exit 1; }
fi

cmake --install "$BUILD_DIR" --prefix "$PREFIX" >"$WORK/install.log" 2>&1 \
  || { cat "$WORK/install.log" >&2; echo "FAIL: cmake --install" >&2; exit 1; }

# --- every file in its place, and the very file of the source tree ---
# installed path | source path ("-" for a built file)
while read -r installed source; do
  [ -n "$installed" ] || continue
  if [ ! -f "$PREFIX/$installed" ]; then
    fail "$installed is not installed"
  elif [ "$source" != "-" ] && ! cmp -s "$PREFIX/$installed" "$SOURCE_DIR/$source"; then
    fail "$installed differs from $source"
  fi
done <<EOF
bin/morvane -
share/man/man1/morvane.1 -
share/applications/morvane.desktop share/morvane.desktop
share/morvane/cards/dosbox-svga_s3.card share/cards/dosbox-svga_s3.card
share/morvane/cards/dosbox-vesa_oldvbe.card share/cards/dosbox-vesa_oldvbe.card
share/doc/morvane/README.md -
share/doc/morvane/LICENSE LICENSE
share/doc/morvane/NOTICE share/NOTICE
share/doc/morvane/copyright share/copyright
share/doc/morvane/screenshot.png share/screenshot.png
share/doc/morvane/screenshot-photo.png share/screenshot-photo.png
share/metainfo/org.morvane.Morvane.metainfo.xml share/org.morvane.Morvane.metainfo.xml
share/morvane/sample.jpg share/sample.jpg
share/icons/hicolor/scalable/apps/morvane.svg share/icons/hicolor/scalable/apps/morvane.svg
$(for size in 16 22 24 32 48 64 128 256; do
  echo "share/icons/hicolor/${size}x${size}/apps/morvane.png share/icons/hicolor/${size}x${size}/apps/morvane.png"
done)
EOF
[ -x "$PREFIX/bin/morvane" ] || fail "bin/morvane is not executable"

# --- the manual page and the user's README are their sources, with the data
# folder of this prefix where the sources name /usr/share/morvane ---
for pair in "share/man/man1/morvane.1 share/morvane.1" "share/doc/morvane/README.md share/README.md"; do
  set -- $pair
  [ -f "$PREFIX/$1" ] || continue
  sed "s|/usr/share/morvane|$PREFIX/share/morvane|g" "$SOURCE_DIR/$2" | cmp -s - "$PREFIX/$1" \
    || fail "$1 is not $2 with the installed data folder"
  grep -q "$PREFIX/share/morvane/cards" "$PREFIX/$1" || fail "$1 does not name the installed cards"
done
grep -q "$PREFIX/share/morvane/sample.jpg" "$PREFIX/share/man/man1/morvane.1" \
  || fail "the manual page does not name the installed test card"

# --- the installed cards of real BIOSes are cards the installed program runs on ---
for card in "$PREFIX"/share/morvane/cards/*.card; do
  [ -f "$card" ] || continue
  MORVANE_DISPLAY=headless MORVANE_KEYS=q MORVANE_CARD="$card" \
    "$PREFIX/bin/morvane" -m112 -! "$SOURCE_DIR/share/sample.jpg" >/dev/null 2>"$WORK/card.err" \
    || { cat "$WORK/card.err" >&2; fail "the program does not run on $card"; }
done

# --- the manual page renders without a single warning ---
PAGE="$PREFIX/share/man/man1/morvane.1"
if [ -f "$PAGE" ]; then
  MANWIDTH=80 man -l --warnings "$PAGE" >"$WORK/man.out" 2>"$WORK/man.err" || fail "man -l failed"
  [ -s "$WORK/man.err" ] && { cat "$WORK/man.err" >&2; fail "man -l --warnings reported warnings"; }
  groff -ww -man -z "$PAGE" 2>"$WORK/groff.err" || fail "groff failed"
  [ -s "$WORK/groff.err" ] && { cat "$WORK/groff.err" >&2; fail "groff -ww reported warnings"; }
  MANWIDTH=80 man -l "$PAGE" 2>/dev/null | col -b >"$WORK/page.txt"

  # Sections a reader looks for, each as a heading at the left margin.
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS KEYS "EXIT STATUS" ENVIRONMENT "CARD FILES" EXAMPLES LIMITS; do
    grep -qx "$section" "$WORK/page.txt" || fail "manual page has no $section section"
  done
  # Every option of the command line as an entry of its own (-! included,
  # which the usage text leaves out): the tag stands at the entry indent.
  for option in -m -z -l -r -g -o -n -f -d0 -d1 -d2 -q0 -q1 -q2 -c -s -u -!; do
    grep -q "^       $option" "$WORK/page.txt" || fail "manual page has no entry for option $option"
  done
  for variable in MORVANE_DISPLAY MORVANE_DESKTOP MORVANE_CARD MORVANE_KEYS MORVANE_SNAPSHOTS MORVANE_BIOS_LOG \
                  MORVANE_FAIL_ALLOC MORVANE_DOS_MEMORY MORVANE_MEMORY COMSPEC JPEGMEM; do
    grep -qx "       $variable" "$WORK/page.txt" || fail "manual page has no entry for $variable"
  done
  for code in 0 1 2 255; do
    sed -n '/^EXIT STATUS$/,/^ENVIRONMENT$/p' "$WORK/page.txt" | grep -q "^       $code  " \
      || fail "manual page does not explain exit status $code"
  done
fi

# --- the desktop entry is valid and opens JPEG files with the program ---
ENTRY="$PREFIX/share/applications/morvane.desktop"
if [ -f "$ENTRY" ]; then
  desktop-file-validate "$ENTRY" >"$WORK/desktop.out" 2>&1 || fail "desktop-file-validate refused the entry"
  [ -s "$WORK/desktop.out" ] && { cat "$WORK/desktop.out" >&2; fail "desktop-file-validate reported problems"; }
  while read -r line; do
    [ -n "$line" ] || continue
    grep -qx "$line" "$ENTRY" || fail "desktop entry lacks the line $line"
  done <<EOF
Type=Application
Exec=env MORVANE_DESKTOP=1 morvane -a -l -m12A %f
Terminal=false
Icon=morvane
MimeType=image/jpeg;
EOF
fi

# --- the AppStream file is valid and launches the desktop entry ---
META="$PREFIX/share/metainfo/org.morvane.Morvane.metainfo.xml"
if [ -f "$META" ]; then
  appstreamcli validate --no-net "$META" >"$WORK/appstream.out" 2>&1 \
    || { cat "$WORK/appstream.out" >&2; fail "appstreamcli validate refused the metainfo file"; }
  grep -q '<launchable type="desktop-id">morvane.desktop</launchable>' "$META" \
    || fail "the metainfo file does not launch morvane.desktop"
fi

# --- every picture the installed README shows is beside it, at its path ---
for image in $(sed -n 's/^!\[[^]]*\](\([^)]*\))$/\1/p' "$PREFIX/share/doc/morvane/README.md"); do
  [ -f "$PREFIX/share/doc/morvane/$image" ] || fail "the installed README's picture $image is not installed"
done

# --- licence notes carry the JPEG library's acknowledgement ---
for doc in NOTICE README.md; do
  f="$PREFIX/share/doc/morvane/$doc"
  [ -f "$f" ] && ! grep -qx "This software is based in part on the work of the Independent JPEG Group." "$f" \
    && fail "$doc lacks the Independent JPEG Group acknowledgement"
done
f="$PREFIX/share/doc/morvane/LICENSE"
[ -f "$f" ] && ! grep -qx "Copyright (c) 2026 The Morvane developers" "$f" && fail "LICENSE lacks the copyright line"

# --- the installed program starts: without a file name it prints its usage
# text on the standard output stream and exits with code 1 ---
if [ -x "$PREFIX/bin/morvane" ]; then
  MORVANE_DISPLAY=headless "$PREFIX/bin/morvane" >"$WORK/usage.out" 2>"$WORK/usage.err" </dev/null
  status=$?
  [ "$status" -eq 1 ] || fail "installed morvane without arguments exited with $status, not 1"
  grep -q "^Usage: morvane \[-mVideoMode\] \[-options\] filename.jpg$" "$WORK/usage.out" \
    || fail "installed morvane without arguments printed no usage line"
  [ -s "$WORK/usage.err" ] && fail "installed morvane without arguments wrote to the standard error stream"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures install check(s) failed" >&2
  exit 1
fi
echo "install checks passed"
