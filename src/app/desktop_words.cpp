// The plain words of a desktop start's end. Nothing here changes what the
// program prints or its exit code: the words are made from what the run
// recorded, at exit, for the message window alone.
#include "app/desktop_words.h"

#include <jerror.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "app/decoder.h"
#include "app/file_source.h"
#include "platform/machine.h"  // the card's own list of modes: the desktop's words, not the program's
#include "platform/pc.h"
#include "platform/quoting.h"
#include "vesa/display_check.h"
#include "vesa/messages.h"
#include "vesa/options.h"

namespace {

using namespace std::literals;

constexpr char USAGE_HINT[] = "Open a JPEG file with Morvane from your file manager, or run: morvane photo.jpg";
// What the library says when the file ends early; every other warning is
// about data that is there but wrong.
constexpr int EOF_WARNING = JWRN_JPEG_EOF;
// The display sink's refusal of an output colour space it cannot store.
constexpr int UNSUPPORTED_OUTPUT = 1003;

// The file's name between quotes, shown as the terminal's messages show it
// (every byte that is no printable character as \xNN), so that the window
// shows it on its line as text.
std::string name_of(const char* name) { return "\xe2\x80\x9c" + pc::printable_name(name ? name : "") + "\xe2\x80\x9d"; }

std::string hex_mode(uint32_t number) {
    char text[16];
    std::snprintf(text, sizeof text, "%Xh", number);
    return text;
}

const char* colours_of(int bits_per_pixel) {
    switch (bits_per_pixel) {
    case 4: return "16 colours";
    case 8: return "256 colours";
    case 15: return "32K colours";
    case 16: return "64K colours";
    default: return "16M colours";
    }
}

// The card's modes, one a line, as the user chooses among them with -m.
// The card's modes as the run started; the machine's own records may be
// gone by the time the words are asked for, at exit.
std::vector<pc::CardMode> card_modes_at_start;

std::string card_modes() {
    std::string list;
    for (const pc::CardMode& mode : card_modes_at_start) {
        char line[64];
        std::snprintf(line, sizeof line, "\n    -m%X:  %u x %u, %s", mode.number, mode.width, mode.height,
                      colours_of(mode.bpp));
        list += line;
    }
    return list;
}

std::string display_words() {
    const std::string mode = "video mode " + hex_mode(static_cast<uint32_t>(options.video_mode));
    switch (display_refusal) {
    case DisplayRefusal::no_vesa_bios:
        return "This PC's video card has no VESA BIOS, so no picture can be shown on it.";
    case DisplayRefusal::mode_not_listed: {
        const std::string modes = card_modes();
        return "The video card has no " + mode + "." +
               (modes.empty() ? std::string(" It has no VESA modes at all.") : "\nIts modes are:" + modes);
    }
    case DisplayRefusal::pixel_layout:
        return "The video card's " + mode + " stores its pixels in a way Morvane cannot draw.";
    case DisplayRefusal::few_colours:
        return "The video card's " + mode + " has fewer than 256 colours; Morvane needs 256 or more.";
    case DisplayRefusal::none: break;
    }
    return "";
}

std::string open_words(const std::string& name) {
    switch (picture_file.open_error) {
    case ENOENT:
    case ENOTDIR: return name + " does not exist.";
    case EISDIR: return name + " is a folder, not a picture file.";
    case EACCES:
    case EPERM: return "You have no permission to read " + name + ".";
    default: return name + " cannot be opened: " + std::strerror(picture_file.open_error) + ".";
    }
}

std::string too_large_words(const std::string& name) {
    if (decoder_end.width == 0) return "There is not enough memory to open " + name + ".";
    return name + " is too large for the memory there is: its picture is " + std::to_string(decoder_end.width) + " x " +
           std::to_string(decoder_end.height) + " pixels.";
}

bool cmyk(J_COLOR_SPACE space) { return space == JCS_CMYK || space == JCS_YCCK; }

std::string decoder_failure_words(const std::string& name) {
    if (cmyk(decoder_end.colour_space)) {
        const char* stored = decoder_end.colour_space == JCS_YCCK ? " (stored as YCCK)" : "";
        return name + " is a CMYK JPEG file" + stored + ". CMYK JPEG files are not supported.";
    }
    switch (decoder_end.fatal_code) {
    case JERR_NO_SOI: {
        const std::string kind = file_kind(picture_file.ahead, picture_file.ahead_count);
        return name + " is not a JPEG file" + (kind.empty() ? std::string(".") : ": it is " + kind + ".");
    }
    case JERR_INPUT_EMPTY: return name + " is empty.";
    case JERR_OUT_OF_MEMORY:
    case JERR_IMAGE_TOO_BIG:
    case JERR_WIDTH_OVERFLOW: return too_large_words(name);
    case UNSUPPORTED_OUTPUT:
    default:
        return name + " cannot be shown: it is damaged, or a kind of JPEG file Morvane does not read.\n(" +
               decoder_end.fatal_text + ")";
    }
}

// A memory failure that did not end the run left a view unshown.
std::string view_memory_words(const std::string& name) {
    const std::string_view site = last_memory_failure;
    const char* view = site == "ZI-1" ? "magnify" : "fit to the screen";
    return "There was not enough memory to " + std::string(view) + " " + name + ".";
}

bool starts_with(const unsigned char* bytes, size_t count, std::string_view mark, size_t at = 0) {
    return count >= at + mark.size() && std::memcmp(bytes + at, mark.data(), mark.size()) == 0;
}

// Printable text, tabs and line ends only, in ASCII or UTF-8.
bool is_text(const unsigned char* bytes, size_t count) {
    if (count == 0) return false;
    const std::string_view text(reinterpret_cast<const char*>(bytes), count);
    for (size_t at = 0; at < count;) {
        if (bytes[at] == '\t' || bytes[at] == '\n' || bytes[at] == '\r') {
            ++at;
            continue;
        }
        const size_t length = pc::printable_length(text, at);
        // The probe's bytes may end inside a character.
        if (length == 0) return count - at < 4 && bytes[at] >= 0xC2;
        at += length;
    }
    return true;
}

}  // namespace

std::string file_kind(const unsigned char* bytes, size_t count) {
    struct Mark {
        std::string_view bytes;
        size_t at;
        const char* kind;
    };
    // clang-format off
    static const Mark MARKS[] = {
        {"\x89PNG\r\n\x1a\n"sv, 0, "a PNG picture"},
        {"GIF87a"sv,            0, "a GIF picture"},
        {"GIF89a"sv,            0, "a GIF picture"},
        {"WEBP"sv,              8, "a WebP picture"},
        {"%PDF-"sv,             0, "a PDF document"},
        {"BM"sv,                0, "a BMP picture"},
        {"II*\0"sv,             0, "a TIFF picture"},
        {"MM\0*"sv,             0, "a TIFF picture"},
    };
    // clang-format on
    for (const Mark& mark : MARKS) {
        if (mark.at == 8 && !starts_with(bytes, count, "RIFF")) continue;
        if (starts_with(bytes, count, mark.bytes, mark.at)) return mark.kind;
    }
    return is_text(bytes, count) ? "a text file" : "";
}

std::string desktop_words(int status) {
    if (options.file_name == nullptr) return USAGE_HINT;
    if (display_refusal != DisplayRefusal::none) return display_words();
    const std::string name = name_of(options.file_name);
    if (picture_file.open_error != 0) return open_words(name);
    if (decoder_end.failed) return decoder_failure_words(name);
    if (last_memory_failure && status == 1) return too_large_words(name);
    if (decoder_end.first_warning_code == EOF_WARNING)
        return name + " is incomplete: the file ends before the picture does, so only its first part was shown.";
    if (decoder_end.first_warning_code >= 0) return name + " is damaged: parts of the picture may look wrong.";
    if (last_memory_failure) return view_memory_words(name);
    return "";
}

void prepare_desktop_words() {
    card_modes_at_start = pc::current_config().card.modes;
    pc::explain_to_desktop(desktop_words);
}
