#!/bin/sh
# Runs the Wayland tests in a private headless sway session (pixman
# renderer, no input devices, one 1280 x 800 output unless
# MORVANE_SWAY_OUTPUT names another size, XWayland on demand):
#
#   run_under_sway.sh [-s FILE]... PROGRAM [ARG...]
#
# PROGRAM gets WAYLAND_DISPLAY, SWAYSOCK and DISPLAY (sway's XWayland) and
# nothing of an outer desktop. sway refuses to run as root: as root, sway
# and PROGRAM run as nobody (setpriv), with a private XDG_RUNTIME_DIR. So
# that nobody can run them from a tree it cannot enter (a clone in a
# private directory), PROGRAM and each FILE given with -s are copied into a
# directory of the session's own, named to PROGRAM by MORVANE_STAGED_DIR,
# and PROGRAM runs from there, as does LSAN_OPTIONS's suppressions file.
# Skipped (exit 77), saying why, when sway, swaymsg, grim or setpriv is
# missing or sway cannot start; scripts/setup.sh installs them.
for tool in sway swaymsg grim setpriv; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "wayland tests skipped: $tool is not installed (scripts/setup.sh installs it)"
    exit 77
  fi
done

WORK=$(mktemp -d /tmp/morvane-sway-XXXXXX) || exit 1
RUNTIME=$WORK/runtime
mkdir -p "$RUNTIME" "$WORK/home" "$WORK/staged"
chmod 755 "$WORK" "$WORK/staged"
while [ "$1" = "-s" ]; do
  cp "$2" "$WORK/staged/" || exit 1
  shift 2
done
[ $# -gt 0 ] || { echo "usage: $0 [-s FILE]... PROGRAM [ARG...]" >&2; exit 2; }
PROGRAM=$1
shift
if [ -f "$PROGRAM" ]; then
  cp "$PROGRAM" "$WORK/staged/" || exit 1
  PROGRAM=$WORK/staged/$(basename "$PROGRAM")
fi
chmod -R a+rX "$WORK/staged"
SUPPRESSIONS=$(printf '%s' "$LSAN_OPTIONS" | sed -n 's/.*suppressions=\([^:]*\).*/\1/p')
if [ -n "$SUPPRESSIONS" ] && [ -f "$SUPPRESSIONS" ]; then
  cp "$SUPPRESSIONS" "$WORK/staged/lsan.supp"
  chmod 644 "$WORK/staged/lsan.supp"
  LSAN_OPTIONS=$(printf '%s' "$LSAN_OPTIONS" | sed "s|suppressions=[^:]*|suppressions=$WORK/staged/lsan.supp|")
fi
chmod 700 "$RUNTIME"
AS=""
if [ "$(id -u)" = 0 ]; then
  chown 65534:65534 "$RUNTIME" "$WORK/home"
  AS="setpriv --reuid=65534 --regid=65534 --clear-groups"
fi
# The viewer's windows float, as on a stacking desktop; `exec` hands the
# session's environment (with XWayland's DISPLAY) back to this script.
cat > "$WORK/config" <<CONFIG
output HEADLESS-1 resolution ${MORVANE_SWAY_OUTPUT:-1280x800} position 0 0
xwayland enable
for_window [title="^Morvane"] floating enable
exec env > $WORK/home/session.env
CONFIG
chmod 644 "$WORK/config"

env -i PATH="$PATH" HOME="$WORK/home" XDG_RUNTIME_DIR="$RUNTIME" WLR_BACKENDS=headless \
  WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 $AS sway -c "$WORK/config" >"$WORK/sway.log" 2>&1 &
SWAY=$!
cleanup() {
  kill "$SWAY" 2>/dev/null
  wait "$SWAY" 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

tries=0
until [ -s "$WORK/home/session.env" ] && grep -q '^DISPLAY=' "$WORK/home/session.env"; do
  tries=$((tries + 1))
  if [ $tries -gt 100 ] || ! kill -0 "$SWAY" 2>/dev/null; then
    echo "wayland tests skipped: sway could not start a headless session:"
    tail -n 5 "$WORK/sway.log"
    exit 77
  fi
  sleep 0.1
done
value() { sed -n "s/^$1=//p" "$WORK/home/session.env" | head -n 1; }
SOCKET=$(ls "$RUNTIME" | grep '^sway-ipc' | head -n 1)

env -i PATH="$PATH" HOME="$WORK/home" XDG_RUNTIME_DIR="$RUNTIME" WAYLAND_DISPLAY="$(value WAYLAND_DISPLAY)" \
  DISPLAY="$(value DISPLAY)" SWAYSOCK="$RUNTIME/$SOCKET" ASAN_OPTIONS="$ASAN_OPTIONS" UBSAN_OPTIONS="$UBSAN_OPTIONS" \
  LSAN_OPTIONS="$LSAN_OPTIONS" MORVANE_STAGED_DIR="$WORK/staged" $AS "$PROGRAM" "$@"
