// Card files for the emulated video card: the text of one, from mode lines.
#pragma once

#include <string>
#include <vector>

namespace support {

// "mode NNN WxH bpp=B" followed by `rest` (pitch, gran, masks ...).
std::string mode_line(unsigned number, unsigned width, unsigned height, unsigned bpp, const std::string& rest = "");

// A card file: `header` statements (vbe, version, memory ...), then the mode lines.
std::string card_text(const std::vector<std::string>& mode_lines, const std::string& header = "");

// Writes the card file at `path` and returns `path`.
std::string write_card(const std::string& path, const std::vector<std::string>& mode_lines,
                       const std::string& header = "");

}  // namespace support
