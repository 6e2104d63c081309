// Quoting what a user wrote into a message of the emulated PC's set-up: a
// token of a key script or card file, or a variable's value, shown short and
// as text whatever bytes it holds.
#pragma once

#include <string>
#include <string_view>

namespace pc {

// The most characters of a token a message shows; a longer one is cut there.
constexpr size_t QUOTED_CHARACTERS = 40;

// `text` between single quotes: printable ASCII and well-formed UTF-8 as they
// are (but for controls, separators and direction marks), a backslash as
// \\, every other byte as \xNN. Past QUOTED_CHARACTERS
// characters it is cut, and the quote is followed by "... (N bytes)".
std::string quoted(std::string_view text);

}  // namespace pc
