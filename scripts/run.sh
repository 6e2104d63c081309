#!/bin/sh
# Sets up and builds the project, then runs the viewer with the given
# arguments (on the bundled sample picture when there are none).
set -e
ROOT=$(cd "$(dirname "$0")/.." && pwd)
"$ROOT/scripts/setup.sh" run >&2
if [ $# -eq 0 ]; then
  set -- "$ROOT/share/sample.jpg"
fi
exec "$ROOT/build/morvane" "$@"
