// Card-file text for the tests that need a video card of their own.

#include "support/card_file.h"

#include <cstdio>

#include "support/run_program.h"

namespace support {

// Builds the text of a card file in three layers: a line for each mode, the whole text with its
// header, and the file written from it.
std::string mode_line(unsigned number, unsigned width, unsigned height, unsigned bpp, const std::string& rest)
{
    char head[64];
    // The mode number is written in hexadecimal without a prefix: 0x112 gives "mode 112 640x480
    // bpp=24".
    std::snprintf(head, sizeof head, "mode %x %ux%u bpp=%u", number, width, height, bpp);
    return rest.empty() ? std::string(head) : std::string(head) + " " + rest;
}

std::string card_text(const std::vector<std::string>& mode_lines, const std::string& header)
{
    std::string text = "# card made by the end-to-end tests\n" + header;
    if (!header.empty() && header.back() != '\n') text += "\n";
    for (const auto& line : mode_lines) text += line + "\n";
    return text;
}

std::string write_card(const std::string& path, const std::vector<std::string>& mode_lines, const std::string& header)
{
    write_text(path, card_text(mode_lines, header));
    return path;
}

}  // namespace support
