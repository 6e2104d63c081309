#!/bin/sh
# How soon Esc is heard while the decode waits or reads long, against the
# goal of 100 ms. A note for developers, not a test.
#
#   bench/escape_wait.sh [BUILD_DIR]      (default: build)
#
# Headless, with a key script: the time between two of the decode's key
# tests, from two runs whose scripted Esc comes after A and after B tests
# (the runs' difference over B - A), for
#   - a progressive file's first scan followed by 8 GB of zeros (a hole),
#     which the library skips in one step;
#   - a FIFO holding half a picture whose writer never goes on.
# With xvfb-run and xdotool, also the time from a real Esc, typed into the
# window while the program waits on the FIFO, to the program's end.
#
# Needs jpegtran (libjpeg-turbo-progs) and python3.
set -e
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$ROOT/build}
BIN=$BUILD/morvane
[ -x "$BIN" ] || { echo "no $BIN: build first (scripts/setup.sh)" >&2; exit 1; }
for tool in jpegtran python3; do
  command -v "$tool" >/dev/null 2>&1 || { echo "$tool is missing" >&2; exit 1; }
done

WORK=$(mktemp -d)
HOLDER=""
trap '[ -n "$HOLDER" ] && kill "$HOLDER" 2>/dev/null; rm -rf "$WORK"' EXIT
SAMPLE=$ROOT/share/sample.jpg
jpegtran -progressive "$SAMPLE" > "$WORK/progressive.jpg"
# The first scan ends where the second scan's tables or start begin.
python3 - "$WORK/progressive.jpg" "$WORK/junk.jpg" <<'EOF'
import sys
data = open(sys.argv[1], 'rb').read()
first = data.find(b'\xff\xda')
at = first + 2 + (data[first + 2] << 8 | data[first + 3])
while not (data[at] == 0xff and data[at + 1] != 0 and not 0xd0 <= data[at + 1] <= 0xd7):
    at += 1
with open(sys.argv[2], 'wb') as out:
    out.write(data[:at])
    out.truncate(at + (8 << 30))
EOF
SIZE=$(wc -c < "$SAMPLE")
head -c $((SIZE / 2)) "$SAMPLE" > "$WORK/half.jpg"

now_ms() { echo $(($(date +%s%N) / 1000000)); }

# Milliseconds until the program ends when its Esc comes after $2 tests, on $1.
run_ms() {
  start=$(now_ms)
  MORVANE_DISPLAY=headless MORVANE_KEYS="after:$2 esc" "$BIN" "$1" 2>/dev/null || true
  echo $(( $(now_ms) - start ))
}

# A FIFO that always holds half the picture and is never closed.
fifo() {
  rm -f "$WORK/picture.fifo"
  mkfifo "$WORK/picture.fifo"
  [ -n "$HOLDER" ] && kill "$HOLDER" 2>/dev/null
  (exec 3<>"$WORK/picture.fifo"; cat "$WORK/half.jpg" >&3; exec sleep 3600) &
  HOLDER=$!
  sleep 0.2
}

gap() {  # name file A B
  [ "$2" = fifo ] && fifo
  a=$(run_ms "$WORK/$([ "$2" = fifo ] && echo picture.fifo || echo "$2")" "$3")
  [ "$2" = fifo ] && fifo
  b=$(run_ms "$WORK/$([ "$2" = fifo ] && echo picture.fifo || echo "$2")" "$4")
  python3 -c "print('%-36s after:%-5s %6d ms  after:%-5s %6d ms  %.2f ms a test' % ('$1', $3, $a, $4, $b, ($b - $a) / ($4 - $3)))"
}

# The early view draws 480 rows, one test each, before the junk or the wait.
gap "first scan, then 8 GB of zeros" junk.jpg 600 5600
gap "FIFO stalled half-way" fifo 1000 1200

if command -v xvfb-run >/dev/null 2>&1 && command -v xdotool >/dev/null 2>&1; then
  fifo
  cat > "$WORK/window.sh" <<EOF
#!/bin/sh
MORVANE_DISPLAY=window "$BIN" "$WORK/picture.fifo" 2>/dev/null &
pid=\$!
for i in \$(seq 200); do
  id=\$(xdotool search --name '^Morvane' 2>/dev/null | head -1)
  [ -n "\$id" ] && break
  sleep 0.05
done
sleep 1
start=\$((\$(date +%s%N) / 1000000))
xdotool windowfocus --sync "\$id" key Escape
wait \$pid
code=\$?
end=\$((\$(date +%s%N) / 1000000))
echo "window, Esc on the stalled FIFO: exit \$code, \$((end - start)) ms from the key (xdotool's focus included)"
EOF
  chmod +x "$WORK/window.sh"
  xvfb-run -a -s "-screen 0 1400x1000x24 -nolisten tcp" "$WORK/window.sh"
fi
