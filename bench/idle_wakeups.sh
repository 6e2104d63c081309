#!/bin/sh
# How often the viewer wakes while it waits for a key in a window, the
# picture on show: each thread's voluntary context switches (each one a
# sleep or wait that ended) over IDLE_SECONDS (default 10) of waiting, on a
# private Xvfb alone and under openbox, and in a headless sway session
# (tests/wayland/run_under_sway.sh), natively and through XWayland, when
# sway is there. A note for developers, not a test.
#
#   bench/idle_wakeups.sh [BUILD_DIR] [OTHER_BINARY]
#
# OTHER_BINARY (an older build, say) is measured beside the build's, in turn.
# Needs xvfb-run (and openbox, sway, swaymsg, grim, setpriv for the rest;
# scripts/setup.sh installs them).
set -e
ROOT=$(cd "$(dirname "$0")/.." && pwd)
IDLE_SECONDS=${IDLE_SECONDS:-10}

# --measure BINARY PICTURE [NAME=VALUE ...]: one run, as the session's user
# (relative names are of the files the sway session's runner staged).
if [ "$1" = "--measure" ]; then
  BIN=$2
  PICTURE=$3
  shift 3
  case $BIN in /*) ;; *) BIN=$MORVANE_STAGED_DIR/$BIN PICTURE=$MORVANE_STAGED_DIR/$PICTURE ;; esac
  env "$@" MORVANE_DISPLAY=window "$BIN" "$PICTURE" 2>/dev/null &
  PID=$!
  sleep 3  # the picture decoded and on show; the program waits for a key
  counts() {
    for task in /proc/$PID/task/*; do
      printf '%s %s\n' "${task##*/}" "$(sed -n 's/^voluntary_ctxt_switches:[[:space:]]*//p' "$task/status")"
    done
  }
  counts > "${TMPDIR:-/tmp}/idle_wakeups.$$"
  sleep "$IDLE_SECONDS"
  main=0 others=0 threads=0
  while read -r tid now; do
    before=$(sed -n "s/^$tid //p" "${TMPDIR:-/tmp}/idle_wakeups.$$")
    [ -n "$before" ] || before=0
    threads=$((threads + 1))
    if [ "$tid" = "$PID" ]; then main=$((now - before)); else others=$((others + now - before)); fi
  done <<EOF
$(counts)
EOF
  rm -f "${TMPDIR:-/tmp}/idle_wakeups.$$"
  kill -TERM "$PID"
  wait "$PID" || true
  echo "$main $others $threads"
  exit 0
fi

BUILD=${1:-$ROOT/build}
BIN=$BUILD/morvane
OTHER=$2
[ -x "$BIN" ] || { echo "no $BIN: build first (scripts/setup.sh)" >&2; exit 1; }
command -v xvfb-run >/dev/null 2>&1 || { echo "xvfb-run is missing (scripts/setup.sh installs it)" >&2; exit 1; }

WORK=$(mktemp -d)
chmod 755 "$WORK"
trap 'rm -rf "$WORK"' EXIT
cp "$0" "$WORK/idle_wakeups.sh"
cp "$ROOT/share/sample.jpg" "$WORK/picture.jpg"
cp "$BIN" "$WORK/morvane"
BINARIES="morvane"
if [ -n "$OTHER" ]; then
  cp "$OTHER" "$WORK/other"
  BINARIES="morvane other"
fi
chmod -R a+rX "$WORK"
XVFB="-screen 0 1400x1000x24 -nolisten tcp -noreset"

echo "wake-ups in $IDLE_SECONDS s of waiting for a key"
for BINARY in $BINARIES; do
  line=$(xvfb-run -a -s "$XVFB" "$WORK/idle_wakeups.sh" --measure "$WORK/$BINARY" "$WORK/picture.jpg")
  set -- $line
  printf '%-30s %-6s main %5s   other threads %5s   (%s threads)\n' "Xvfb" "$BINARY" "$1" "$2" "$3"
  if command -v openbox >/dev/null 2>&1; then
    line=$(xvfb-run -a -s "$XVFB" sh -c "openbox >/dev/null 2>&1 & sleep 1; \"$WORK/idle_wakeups.sh\" --measure \"$WORK/$BINARY\" \"$WORK/picture.jpg\"")
    set -- $line
    printf '%-30s %-6s main %5s   other threads %5s   (%s threads)\n' "Xvfb, openbox" "$BINARY" "$1" "$2" "$3"
  fi
  for driver in wayland x11; do
    line=$(sh "$ROOT/tests/wayland/run_under_sway.sh" -s "$WORK/$BINARY" -s "$WORK/picture.jpg" \
      "$WORK/idle_wakeups.sh" --measure "$BINARY" picture.jpg SDL_VIDEODRIVER=$driver 2>/dev/null | tail -n 1) || true
    set -- $line
    [ $# -eq 3 ] || { echo "sway ($driver): no session (${line:-nothing})"; continue; }
    printf '%-30s %-6s main %5s   other threads %5s   (%s threads)\n' "sway, SDL_VIDEODRIVER=$driver" "$BINARY" "$1" "$2" "$3"
  done
done
