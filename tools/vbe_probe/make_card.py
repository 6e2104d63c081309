#!/usr/bin/env python3
"""Turns what VBEPROBE.COM wrote (VBE.BIN) into a card file of the emulated PC.

    make_card.py VBE.BIN "description" > card

The card states what a card line can hold: the VBE version and video
memory of 4F00h, and for each listed mode that 4F01h answers its
resolution, bits per pixel, pitch, window granularity, size and segment,
and its four masks."""
import struct
import sys


def blocks(data):
    """The 4F00h status and block, then (mode, status, block) for each mode."""
    status, = struct.unpack_from("<H", data, 0)
    info = data[2:514]
    modes = []
    at = 514
    while at + 260 <= len(data):
        mode, mode_status = struct.unpack_from("<HH", data, at)
        modes.append((mode, mode_status, data[at + 4:at + 260]))
        at += 260
    return status, info, modes


def mode_line(mode, block):
    gran, winsize, seg = struct.unpack_from("<HHH", block, 4)
    pitch, width, height = struct.unpack_from("<HHH", block, 16)
    bpp = block[25]
    masks = block[31:39]
    names = ("red", "green", "blue", "rsvd")
    fields = " ".join("%s=%d@%d" % (names[i], masks[2 * i], masks[2 * i + 1]) for i in range(4))
    return "mode %X %dx%d bpp=%d pitch=%d gran=%d winsize=%d seg=%04X %s" % (
        mode, width, height, bpp, pitch, gran, winsize, seg, fields)


def main():
    data = open(sys.argv[1], "rb").read()
    status, info, modes = blocks(data)
    if status != 0x004F or info[:4] != b"VESA":
        sys.exit("%s: 4F00h answered %04Xh, not a VESA block" % (sys.argv[1], status))
    version, = struct.unpack_from("<H", info, 4)
    memory, = struct.unpack_from("<H", info, 18)
    print("# %s, captured by tools/vbe_probe/capture.sh" % sys.argv[2])
    print("version %d.%d" % (version >> 8, version & 0xFF))
    print("memory %d" % (memory * 64))
    for mode, mode_status, block in modes:
        if mode_status != 0x004F:
            print("# mode %X: 4F01h answered %04Xh" % (mode, mode_status))
            continue
        print(mode_line(mode, block))


main()
