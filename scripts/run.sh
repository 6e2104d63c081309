#!/bin/sh
# Sets up and builds the project, then runs the viewer with the given
# arguments; without any, on the bundled test card in mode 118h (1024 x 768,
# 16M colours), where the card shows whole and pixel for pixel.
set -e
ROOT=$(cd "$(dirname "$0")/.." && pwd)
"$ROOT/scripts/setup.sh" run >&2
if [ $# -eq 0 ]; then
  set -- -m118 "$ROOT/share/sample.jpg"
fi
exec "$ROOT/build/morvane" "$@"
