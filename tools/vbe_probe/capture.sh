#!/bin/sh
# Captures two real VESA BIOSes, those of DOSBox's machine=svga_s3 (VBE 2.0)
# and machine=vesa_oldvbe (VBE 1.2): runs VBEPROBE.COM under Debian's DOSBox
# without a display, keeps what it wrote in tests/fixtures/vbe/MACHINE.bin
# and turns it into the card file share/cards/dosbox-MACHINE.card.
#
#   tools/vbe_probe/capture.sh            (needs the packages dosbox and nasm)
set -e
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
nasm -f bin -o "$WORK/VBEPROBE.COM" "$ROOT/tools/vbe_probe/probe.asm"
for machine in svga_s3 vesa_oldvbe; do
  mkdir "$WORK/$machine"
  cp "$WORK/VBEPROBE.COM" "$WORK/$machine/"
  printf '[dosbox]\nmachine=%s\n[cpu]\ncycles=max\n' "$machine" >"$WORK/$machine.conf"
  SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy dosbox -conf "$WORK/$machine.conf" -noconsole \
    -c "mount c $WORK/$machine" -c "c:" -c "VBEPROBE.COM" -c "exit" >"$WORK/$machine.log" 2>&1
  if [ ! -s "$WORK/$machine/VBE.BIN" ]; then
    echo "capture.sh: DOSBox ($machine) wrote no VBE.BIN; its output:" >&2
    cat "$WORK/$machine.log" >&2
    exit 1
  fi
  cp "$WORK/$machine/VBE.BIN" "$ROOT/tests/fixtures/vbe/$machine.bin"
  python3 "$ROOT/tools/vbe_probe/make_card.py" "$WORK/$machine/VBE.BIN" \
    "The VESA BIOS of DOSBox $(dosbox -version 2>/dev/null | sed -n 's/.*version \([0-9.]*\).*/\1/p' | head -1) (machine=$machine)" \
    >"$ROOT/share/cards/dosbox-$machine.card"
  echo "captured $machine"
done
