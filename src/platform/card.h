// The emulated video card: its VBE capabilities and mode list, as a card file
// or the built-in `default` card describes them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pc {

struct CardMode {
    uint16_t number = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    uint8_t bpp = 0;
    uint32_t pitch = 0;        // BytesPerScanLine
    uint16_t gran_kb = 64;     // WinGranularity
    uint16_t winsize_kb = 64;  // WinSize
    uint16_t seg = 0xA000;     // WinASegment
    uint8_t red_size = 0, red_pos = 0;
    uint8_t green_size = 0, green_pos = 0;
    uint8_t blue_size = 0, blue_pos = 0;
    uint8_t rsvd_size = 0, rsvd_pos = 0;
};

struct Card {
    bool vbe = true;
    uint16_t version = 0x0102;
    uint32_t memory_kb = 16384;
    uint8_t start_mode = 0x03;
    std::vector<CardMode> modes;
};

Card default_card();

// Parses card-file text. On failure returns false with `error` holding the one
// message to print, naming `file_name` and the line.
bool parse_card(const std::string& text, const std::string& file_name, Card& card, std::string& error);

}  // namespace pc
