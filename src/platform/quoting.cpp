// A token quoted for a message: one line of text on the terminal, however
// long the token or whatever bytes it holds (a NUL, an escape sequence, a
// stray byte of another encoding).

#include "platform/quoting.h"

#include "platform/pc.h"

#include <cstdint>
#include <cstring>

namespace pc {

size_t printable_length(std::string_view text, size_t at)
{
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned lead = byte(at);
    if (lead >= 0x20 && lead < 0x7F) return 1;
    size_t length;
    uint32_t code;
    if (lead >= 0xC2 && lead <= 0xDF) length = 2, code = lead & 0x1F;
    else if (lead >= 0xE0 && lead <= 0xEF) length = 3, code = lead & 0x0F;
    else if (lead >= 0xF0 && lead <= 0xF4) length = 4, code = lead & 0x07;
    else return 0;
    if (text.size() - at < length) return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
        code = code << 6 | (byte(at + i) & 0x3F);
    }
    static const uint32_t SHORTEST[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < SHORTEST[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    if (code < 0xA0) return 0;  // C1 controls
    // Characters that break the line or turn its direction round.
    if (code == 0x200E || code == 0x200F || (code >= 0x2028 && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069))
        return 0;
    return length;
}

namespace {

// The shown form of the character at `text[at]`, at most 4 bytes, in
// `form`; returns the bytes of `text` it takes.
struct Shown {
    char form[4];
    size_t length;
    size_t taken;
};

Shown shown_form(std::string_view text, size_t at)
{
    Shown shown{};
    const unsigned char c = static_cast<unsigned char>(text[at]);
    shown.taken = 1;
    if (c == '\\') {
        shown.form[0] = shown.form[1] = '\\';
        shown.length = 2;
    } else if (const size_t length = printable_length(text, at)) {
        text.copy(shown.form, length, at);
        shown.length = shown.taken = length;
    } else {
        static const char HEX[] = "0123456789abcdef";
        shown.form[0] = '\\';
        shown.form[1] = 'x';
        shown.form[2] = HEX[c >> 4];
        shown.form[3] = HEX[c & 15];
        shown.length = 4;
    }
    return shown;
}

}  // namespace

std::string quoted(std::string_view text)
{
    std::string out = "'";
    size_t at = 0;
    for (size_t count = 0; at < text.size() && count < QUOTED_CHARACTERS; ++count) {
        const Shown shown = shown_form(text, at);
        out.append(shown.form, shown.length);
        at += shown.taken;
    }
    out += "'";
    if (at < text.size()) out += "... (" + std::to_string(text.size()) + " bytes)";
    return out;
}

std::string escaped(std::string_view text, size_t most)
{
    std::string out;
    for (size_t at = 0; at < text.size();) {
        const Shown shown = shown_form(text, at);
        if (most != std::string::npos && out.size() + shown.length > most) break;
        out.append(shown.form, shown.length);
        at += shown.taken;
    }
    return out;
}

size_t printable_name(const char* name, char* into, size_t room)
{
    if (room == 0) return 0;
    const std::string_view text = name ? name : "";
    size_t length = 0;
    for (size_t at = 0; at < text.size();) {
        const Shown shown = shown_form(text, at);
        if (length + shown.length >= room) break;
        std::memcpy(into + length, shown.form, shown.length);
        length += shown.length;
        at += shown.taken;
    }
    into[length] = '\0';
    return length;
}

std::string printable_name(const char* name) { return escaped(name ? name : ""); }

}  // namespace pc
