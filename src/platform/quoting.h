// Quoting what a user wrote into a message of the emulated PC's set-up: a
// token of a key script or card file, or a variable's value, shown short and
// as text whatever bytes it holds; and a name shown whole the same way (a
// file name in a message, the window's title). The test of a printable
// character is the message window's too.
#pragma once

#include <string>
#include <string_view>

namespace pc {

// How many bytes the printable character at `text[at]` takes: 1 for
// printable ASCII, 2 to 4 for well-formed UTF-8; 0 when it is no such
// character (a control byte, a broken, overlong or surrogate sequence, past
// U+10FFFF, a C1 control, a line or paragraph separator, a direction mark).
size_t printable_length(std::string_view text, size_t at);

// The most characters of a token a message shows; a longer one is cut there.
constexpr size_t QUOTED_CHARACTERS = 40;

// `text` between single quotes: printable ASCII and well-formed UTF-8 as they
// are (but for controls, separators and direction marks), a backslash as
// \\, every other byte as \xNN. Past QUOTED_CHARACTERS
// characters it is cut, and the quote is followed by "... (N bytes)".
std::string quoted(std::string_view text);

// `text` whole, in the same form as quoted() gives but without the quotes:
// printable characters as they are, a backslash as \\, every other byte as
// \xNN, so that the terminal or a title shows it on one line as written.
// With `most`, it stops before a character or escape that would pass that
// many bytes.
std::string escaped(std::string_view text, size_t most = std::string::npos);

}  // namespace pc
