#!/bin/sh
# Runs the window tests on a private X server. Skipped (exit 77) only when
# xvfb-run or xdotool is missing; scripts/setup.sh installs both. The cases
# under a window manager start openbox themselves and skip without it.
for tool in xvfb-run xdotool; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "window tests skipped: $tool is not installed (scripts/setup.sh installs it)"
    exit 77
  fi
done
# 1400 x 1000: a 640 x 480 screen fits twice, an 800 x 600 one once. The
# server must not reset between the tests (it does when its last client goes).
exec xvfb-run -a -s "-screen 0 1400x1000x24 -nolisten tcp -noreset" "$@"
