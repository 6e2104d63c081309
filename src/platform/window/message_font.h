// The message window's font: fixed cells of 10 x 20 pixels, one glyph for
// each character of Latin, Greek and Cyrillic text and common punctuation,
// and the replacement character's for every other one.
#pragma once

#include <cstddef>

namespace pc::window {

constexpr int GLYPH_WIDTH = 10;
constexpr int GLYPH_HEIGHT = 20;

struct MessageGlyph {
    char32_t code;
    const char* rows;  // GLYPH_HEIGHT rows of four hex digits, the leftmost pixel in the highest bit
};

// In order of `code`.
extern const MessageGlyph MESSAGE_GLYPHS[];
extern const size_t MESSAGE_GLYPH_COUNT;

// The glyph of `code`, or the replacement character's.
const MessageGlyph& message_glyph(char32_t code);

// Row `row` of `glyph`, the leftmost pixel in bit 15.
unsigned glyph_row(const MessageGlyph& glyph, int row);

}  // namespace pc::window
