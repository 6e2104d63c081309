#!/usr/bin/env python3
"""Writes the message window's font, src/platform/window/message_font.cpp.

The glyphs are those of the X Window System's "fixed" 10 x 20 font
(-Misc-Fixed-Medium-R-Normal--20-200-75-75-C-100-ISO10646-1, in the public
domain: "Public domain font. Share and enjoy."), for the characters a
message of the program may hold: Latin with its accents, Greek, Cyrillic,
punctuation and a few signs. Debian ships it in xfonts-base as a PCF file;
pcf2bdf turns it into the BDF text read here:

    pcf2bdf -o 10x20.bdf /usr/share/fonts/X11/misc/10x20.pcf.gz
    tools/make_message_font.py 10x20.bdf > src/platform/window/message_font.cpp
"""
import sys

WIDTH, HEIGHT = 10, 20
RANGES = [
    (0x0020, 0x007E),  # ASCII
    (0x00A0, 0x024F),  # Latin-1, Latin Extended-A and -B
    (0x0370, 0x03FF),  # Greek
    (0x0400, 0x04FF),  # Cyrillic
    (0x2010, 0x205E),  # dashes, quotes, bullets, ellipsis
    (0x20A0, 0x20BF),  # currency signs
    (0x2122, 0x2122),  # trade mark
    (0x2190, 0x2193),  # arrows
    (0xFFFD, 0xFFFD),  # the replacement character, for every other one
]


def wanted(code):
    return any(low <= code <= high for low, high in RANGES)


def read_glyphs(path):
    ascent = None
    glyphs = {}
    code = None
    box = None
    rows = None
    for line in open(path, encoding="latin-1"):
        words = line.split()
        if not words:
            continue
        if words[0] == "FONT_ASCENT":
            ascent = int(words[1])
        elif words[0] == "ENCODING":
            code = int(words[1])
        elif words[0] == "BBX":
            box = [int(w) for w in words[1:5]]
        elif words[0] == "BITMAP":
            rows = []
        elif words[0] == "ENDCHAR":
            if code is not None and wanted(code):
                glyphs[code] = cell(rows, box, ascent)
            code, box, rows = None, None, None
        elif rows is not None:
            rows.append(words[0])
    return glyphs


# The glyph placed in its 10 x 20 cell, one 16-bit row each, the leftmost
# pixel in bit 15.
def cell(rows, box, ascent):
    width, height, x_offset, y_offset = box
    out = [0] * HEIGHT
    top = ascent - (y_offset + height)
    for i, text in enumerate(rows):
        r = top + i
        if 0 <= r < HEIGHT:
            bits = int(text, 16) << (16 - 4 * len(text))
            out[r] = (bits >> x_offset) & 0xFFFF & ~((1 << (16 - WIDTH)) - 1)
    return out


def main():
    glyphs = read_glyphs(sys.argv[1])
    print("// The message window's font, written by tools/make_message_font.py: the")
    print("// X Window System's \"fixed\" 10 x 20 font (public domain), for Latin,")
    print("// Greek, Cyrillic, punctuation and a few signs. Each glyph is 20 rows of")
    print("// four hex digits, the leftmost pixel in the highest bit.")
    print()
    print('#include "platform/window/message_font.h"')
    print()
    print("namespace pc::window {")
    print()
    print("// clang-format off")
    print("const MessageGlyph MESSAGE_GLYPHS[] = {")
    for code in sorted(glyphs):
        rows = "".join("%04x" % row for row in glyphs[code])
        print('    {0x%04X, "%s"},' % (code, rows))
    print("};")
    print("// clang-format on")
    print("const size_t MESSAGE_GLYPH_COUNT = sizeof MESSAGE_GLYPHS / sizeof MESSAGE_GLYPHS[0];")
    print()
    print("}  // namespace pc::window")


if __name__ == "__main__":
    main()
