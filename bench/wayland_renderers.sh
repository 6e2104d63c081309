#!/bin/sh
# The window's renderers under Wayland, in a headless sway session
# (tests/wayland/run_under_sway.sh, a 1920 x 1080 output): SDL's OpenGL
# renderer on the software GL driver (what SDL falls back to there, as
# SDL2's Wayland driver has no window surface of its own), its OpenGL ES 2
# renderer, and its software renderer drawing into a window surface that
# SDL itself shows through GL; beside them, the same through XWayland
# (SDL's X11 driver, its software renderer). For each, `-l -m12A` on each photo, the
# variants taking turns run by run: time from the start to the final
# picture's present and a present's cost (from a build whose window thread
# prints "PRESENT <epoch us> <cost us>" after each present, when given
# one: see bench/README.md), then over 4 s idle in the key loop the CPU
# time, the window thread's wake-ups, the threads and the resident size.
# A note for developers, not a test.
#
#   bench/wayland_renderers.sh [BUILD_DIR] [PHOTO.jpg ...]   (default: build; RUNS=7)
set -e
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$ROOT/build}
[ $# -gt 0 ] && shift
BIN=$BUILD/morvane
[ -x "$BIN" ] || { echo "no $BIN: build first (scripts/setup.sh)" >&2; exit 1; }
RUNS=${RUNS:-7}

if [ -z "$SWAYSOCK" ]; then
  # Again inside a session of its own; the photos made here first.
  WORK=$(mktemp -d /tmp/morvane-renderers-XXXXXX)
  chmod 755 "$WORK"
  trap 'rm -rf "$WORK"' EXIT
  # Readable by the session's user (nobody, when this runs as root).
  for photo in "$@"; do cp "$photo" "$WORK/"; done
  if [ $# -eq 0 ] && [ -x "$BUILD/bench/make_picture" ]; then
    "$BUILD/bench/make_picture" 2560 1600 | cjpeg -quality 90 > "$WORK/baseline.jpg"
    "$BUILD/bench/make_picture" 2560 1600 | cjpeg -quality 90 -progressive > "$WORK/progressive.jpg"
  elif [ $# -eq 0 ]; then
    cp "$ROOT/share/sample.jpg" "$WORK/"
  fi
  chmod 644 "$WORK"/*
  set --
  for photo in "$WORK"/*.jpg; do set -- "$@" "$photo"; done
  # The script and the program run from there too: the session's user
  # (nobody, for root) may not reach the tree.
  mkdir "$WORK/bin"
  cp "$0" "$BIN" "$WORK/bin/"
  chmod -R a+rX "$WORK/bin"
  MORVANE_SWAY_OUTPUT=1920x1080 sh "$ROOT/tests/wayland/run_under_sway.sh" env RUNS="$RUNS" \
    sh "$WORK/bin/$(basename "$0")" "$WORK/bin" "$@"
  exit $?
fi

now_us() { date +%s%6N; }
median() { sort -n | awk '{a[NR]=$1} END {if (NR) print a[int((NR+1)/2)]; else print "-"}'; }
# name and environment of each variant (its settings apart by commas)
VARIANTS="opengl:SDL_RENDER_DRIVER=opengl opengles2:SDL_RENDER_DRIVER=opengles2 \
software:SDL_RENDER_DRIVER=software,SDL_FRAMEBUFFER_ACCELERATION=1 xwayland:SDL_VIDEODRIVER=x11"

for photo in "$@"; do
  OUT=$(mktemp -d /tmp/morvane-renderer-runs-XXXXXX)
  run=0
  while [ $run -lt "$RUNS" ]; do
    for variant in $VARIANTS; do
      name=${variant%%:*}
      start=$(now_us)
      env SDL_VIDEODRIVER=wayland MORVANE_DISPLAY=window $(echo "${variant#*:}" | tr , ' ') "$BIN" -l -m12A "$photo" \
        2>"$OUT/$name.err" >/dev/null &
      pid=$!
      sleep 2
      task=$(ls /proc/$pid/task | sed -n 2p)  # the window's thread, started first
      a=$(awk '/^voluntary_ctxt/ {print $2}' /proc/$pid/task/$task/status)
      c0=$(awk '{print $14 + $15}' /proc/$pid/stat)
      sleep 4
      b=$(awk '/^voluntary_ctxt/ {print $2}' /proc/$pid/task/$task/status)
      c1=$(awk '{print $14 + $15}' /proc/$pid/stat)
      echo "$((b - a))" >> "$OUT/$name.wakeups"
      echo "$(((c1 - c0) * 10))" >> "$OUT/$name.cpu_ms"
      ls /proc/$pid/task | wc -l >> "$OUT/$name.threads"
      awk '/^VmRSS/ {print $2}' /proc/$pid/status >> "$OUT/$name.rss_kb"
      grep -m1 '^RENDERER' "$OUT/$name.err" | cut -d' ' -f2 > "$OUT/$name.renderer" || true
      last=$(grep '^PRESENT' "$OUT/$name.err" | tail -n 1 | cut -d' ' -f2)
      [ -n "$last" ] && echo "$(((last - start) / 1000))" >> "$OUT/$name.final_ms"
      grep '^PRESENT' "$OUT/$name.err" | sed -n '2,$p' | cut -d' ' -f3 >> "$OUT/$name.present_us"
      kill "$pid"
      wait "$pid" 2>/dev/null || true
    done
    run=$((run + 1))
  done
  echo "$(basename "$photo"), $RUNS runs each, medians:"
  echo "variant (renderer)  final picture ms  present us  idle CPU ms/4s  wake-ups/4s  threads  RSS MB"
  for variant in $VARIANTS; do
    name=${variant%%:*}
    final=$( [ -f "$OUT/$name.final_ms" ] && median < "$OUT/$name.final_ms" || echo -)
    present=$( [ -f "$OUT/$name.present_us" ] && median < "$OUT/$name.present_us" || echo -)
    echo "$name ($(cat "$OUT/$name.renderer" 2>/dev/null))  $final  $present  $(median < "$OUT/$name.cpu_ms")" \
      " $(median < "$OUT/$name.wakeups")  $(median < "$OUT/$name.threads")  $(($(median < "$OUT/$name.rss_kb") / 1024))"
  done
  rm -rf "$OUT"
done
