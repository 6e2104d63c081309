#!/bin/sh
# Runs the Wayland tests in a private headless sway session (pixman
# renderer, no input devices, one 1280 x 800 output unless
# MORVANE_SWAY_OUTPUT names another size, XWayland on demand):
# the test program ($1 and its arguments) gets WAYLAND_DISPLAY, SWAYSOCK and
# DISPLAY (sway's XWayland) and nothing of an outer desktop. sway refuses to
# run as root: as root, sway and the tests run as nobody (setpriv), with a
# private XDG_RUNTIME_DIR. Skipped (exit 77), saying why, when sway, swaymsg,
# grim or setpriv is missing or sway cannot start; scripts/setup.sh installs
# them.
for tool in sway swaymsg grim setpriv; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "wayland tests skipped: $tool is not installed (scripts/setup.sh installs it)"
    exit 77
  fi
done

WORK=$(mktemp -d /tmp/morvane-sway-XXXXXX) || exit 1
RUNTIME=$WORK/runtime
mkdir -p "$RUNTIME" "$WORK/home"
chmod 755 "$WORK"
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
  LSAN_OPTIONS="$LSAN_OPTIONS" $AS "$@"
