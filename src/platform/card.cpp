// The emulated video card: the built-in `default` card and the card-file
// reader. A card file is refused as a whole at its first bad line, so the
// program never starts on a card the BIOS could not describe.

#include "platform/card.h"

#include "platform/pixel_layout.h"
#include "platform/quoting.h"

#include <cstdio>
#include <sstream>

namespace pc {
namespace {

// Bits 14 and 15 of a mode number. read_mode refuses a number that has either of them, so 112
// passes and 4112 does not.
constexpr uint64_t VBE_MODE_FLAGS = 0xC000;

// Builds a mode from its size and depth alone, for the built-in table and for card-file lines
// alike. Granularity, window size, segment and the rsvd mask keep CardMode's initial values until
// a key on the mode line replaces them.
CardMode make_mode(uint16_t number, uint16_t width, uint16_t height, uint8_t bpp)
{
    CardMode mode;
    mode.number = number;
    mode.width = width;
    mode.height = height;
    mode.bpp = bpp;
    // Whole bytes per pixel, rounded up: 15 bpp gives (15 + 7) / 8 = 2, so a 640-pixel row takes
    // 1280 bytes. The product is held in 32 bits because it can pass 65535; read_mode tests for
    // that once the keys are read.
    mode.pitch = uint32_t{width} * ((bpp + 7u) / 8u);
    // Masks a mode gets when its line names none.
    const ModeMasks masks = default_masks(bpp);
    mode.red_size = masks.red.size;
    mode.red_pos = masks.red.pos;
    mode.green_size = masks.green.size;
    mode.green_pos = masks.green.pos;
    mode.blue_size = masks.blue.size;
    mode.blue_pos = masks.blue.pos;
    return mode;
}

// Unsigned number in `base`, all of `text`, at most `limit`.
bool parse_unsigned(const std::string& text, int base, uint64_t limit, uint64_t& value)
{
    // Empty text is no number, which is how "1." fails as a version and "x480" as a resolution.
    // The length cap counts leading zeros too.
    if (text.empty() || text.size() > 20) return false;
    value = 0;
    for (const char c : text) {
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else return false;
        if (digit >= base) return false;
        // The limit is tested after each digit, so value never exceeds it before the next
        // multiplication. With the limits used here, at most 4194240, the 64-bit sum cannot wrap
        // however many digits follow.
        value = value * base + digit;
        if (value > limit) return false;
    }
    return true;
}

std::vector<std::string> split_words(const std::string& line)
{
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// Reads one card-file line into `card`; false with `what` on a bad line.
class LineReader {
public:
    // A reader lives for one line only. What must outlast it goes into the card and the line list,
    // both held by reference and owned by parse_card.
    LineReader(Card& card, std::vector<int>& mode_lines, int line_number)
        : card_(card), mode_lines_(mode_lines), line_number_(line_number)
    {
    }
    bool read(const std::vector<std::string>& words, std::string& what);

private:
    bool read_vbe(const std::vector<std::string>& words, std::string& what);
    bool read_version(const std::vector<std::string>& words, std::string& what);
    bool read_memory(const std::vector<std::string>& words, std::string& what);
    bool read_start_mode(const std::vector<std::string>& words, std::string& what);
    bool read_mode(const std::vector<std::string>& words, std::string& what);
    bool read_mode_key(const std::string& word, CardMode& mode, std::string& what);

    Card& card_;
    // Runs parallel to card_.modes: entry i is the file line that mode i came from. read_mode must
    // append to both or to neither, or a later memory error would name the wrong line.
    std::vector<int>& mode_lines_;
    int line_number_;
};

// Shared check for statements of the form "name value". It needs at least one word. For "memory
// 512 KB" the message is about the third word, "KB".
bool one_argument(const std::vector<std::string>& words, std::string& what)
{
    if (words.size() == 2) return true;
    what = words.size() < 2 ? quoted(words[0]) + " needs a value"
                            : "unexpected " + quoted(words[2]) + " after " + words[0];
    return false;
}

// Picks the handler by the first word, matched exactly, so "VBE" is unknown. words must not be
// empty; parse_card skips lines without words. A repeated single-value statement replaces the
// earlier value, while each mode line adds a mode.
bool LineReader::read(const std::vector<std::string>& words, std::string& what)
{
    const std::string& statement = words[0];
    if (statement == "vbe") return read_vbe(words, what);
    if (statement == "version") return read_version(words, what);
    if (statement == "memory") return read_memory(words, what);
    if (statement == "start-mode") return read_start_mode(words, what);
    if (statement == "mode") return read_mode(words, what);
    what = "unknown statement " + quoted(statement);
    return false;
}

bool LineReader::read_vbe(const std::vector<std::string>& words, std::string& what)
{
    if (!one_argument(words, what)) return false;
    if (words[1] == "yes") card_.vbe = true;
    else if (words[1] == "no") card_.vbe = false;
    else {
        what = "vbe must be yes or no, not " + quoted(words[1]);
        return false;
    }
    return true;
}

// "1.2" -> 0102h: major and minor version in one byte each.
bool LineReader::read_version(const std::vector<std::string>& words, std::string& what)
{
    if (!one_argument(words, what)) return false;
    const std::string& text = words[1];
    const size_t dot = text.find('.');
    uint64_t major = 0, minor = 0;
    // The split is at the first dot, so "1.2.3" leaves "2.3" as the minor part and fails. The
    // limit of 255 keeps each part within its byte: "1.10" becomes 010Ah, not 0110h.
    if (dot == std::string::npos || !parse_unsigned(text.substr(0, dot), 10, 255, major) ||
        !parse_unsigned(text.substr(dot + 1), 10, 255, minor)) {
        what = "malformed version " + quoted(text) + " (expected like 1.2)";
        return false;
    }
    card_.version = static_cast<uint16_t>(major << 8 | minor);
    return true;
}

// TotalMemory counts 64 KB units in 16 bits.
bool LineReader::read_memory(const std::vector<std::string>& words, std::string& what)
{
    if (!one_argument(words, what)) return false;
    uint64_t kb = 0;
    // The limit is 65535 units of 64 KB, which is 4194240 KB. The number itself need not be a
    // multiple of 64.
    if (!parse_unsigned(words[1], 10, 0xFFFFull * 64, kb)) {
        what = "memory must be a number of KB from 0 to 4194240, not " + quoted(words[1]);
        return false;
    }
    card_.memory_kb = static_cast<uint32_t>(kb);
    return true;
}

bool LineReader::read_start_mode(const std::vector<std::string>& words, std::string& what)
{
    if (!one_argument(words, what)) return false;
    uint64_t mode = 0;
    if (!parse_unsigned(words[1], 16, 0xFF, mode)) {
        what = "start-mode must be a BIOS mode from 00 to FF (hex), not " + quoted(words[1]);
        return false;
    }
    card_.start_mode = static_cast<uint8_t>(mode);
    return true;
}

// "mode 112 640x480 bpp=24 [pitch=] [gran=] [winsize=] [seg=] [red=S@P] ..."
bool LineReader::read_mode(const std::vector<std::string>& words, std::string& what)
{
    uint64_t number = 0, width = 0, height = 0;
    // The number is hex without a prefix: "112" is 112h, and "0x112" fails at its x. The size test
    // comes first so that words[1] is read only when it exists.
    if (words.size() < 2 || !parse_unsigned(words[1], 16, 0xFFFF, number)) {
        what = words.size() < 2 ? "mode needs a number" : "malformed mode number " + quoted(words[1]);
        return false;
    }
    // Bits 14 and 15 of a number passed to 4F02h ask for the linear frame
    // buffer and keep video memory: a mode listed with them could never be set.
    if (number & VBE_MODE_FLAGS) {
        what = "mode number " + quoted(words[1]) +
               " has VBE's flag bits set (bit 15: keep video memory, bit 14: "
               "linear frame buffer); mode numbers go up to 3FFF";
        return false;
    }
    // A missing resolution word is treated like one without an 'x'. The test for npos below then
    // stops before words[2] is touched, and the message tells the two cases apart by the word
    // count.
    const size_t x = words.size() > 2 ? words[2].find('x') : std::string::npos;
    if (x == std::string::npos || !parse_unsigned(words[2].substr(0, x), 10, 0xFFFF, width) ||
        !parse_unsigned(words[2].substr(x + 1), 10, 0xFFFF, height)) {
        what = words.size() > 2 ? "malformed resolution " + quoted(words[2]) + " (expected WIDTHxHEIGHT)"
                                : "mode needs a resolution";
        return false;
    }
    // bpp comes first among the keys in meaning: the defaults depend on it.
    uint64_t bpp = 0;
    bool have_bpp = false;
    // A first pass that looks only for bpp, so it may stand anywhere after the resolution. If it
    // is given twice the last one counts. A bad bpp is reported before any other bad key on the
    // line.
    for (size_t i = 3; i < words.size(); ++i) {
        if (words[i].rfind("bpp=", 0) != 0) continue;
        if (!parse_unsigned(words[i].substr(4), 10, 255, bpp)) {
            what = "bpp must be from 0 to 255, not " + quoted(words[i].substr(4));
            return false;
        }
        have_bpp = true;
    }
    if (!have_bpp) {
        what = "mode needs bpp=";
        return false;
    }
    CardMode mode = make_mode(static_cast<uint16_t>(number), static_cast<uint16_t>(width),
                              static_cast<uint16_t>(height), static_cast<uint8_t>(bpp));
    // The second pass runs after make_mode so that explicit keys overwrite the derived pitch and
    // masks. In the other order the defaults would wipe out what the line asked for.
    for (size_t i = 3; i < words.size(); ++i)
        if (words[i].rfind("bpp=", 0) != 0 && !read_mode_key(words[i], mode, what)) return false;
    // Only a derived pitch can fail here, since a pitch= key is already limited to 65535. A width
    // of 20000 at 32 bpp gives 80000 and is refused, unless the line names a smaller pitch itself.
    if (mode.pitch > 0xFFFF) {
        what = "pitch " + std::to_string(mode.pitch) + " does not fit BytesPerScanLine (at most 65535)";
        return false;
    }
    card_.modes.push_back(mode);
    mode_lines_.push_back(line_number_);
    return true;
}

// Reads "8@16" as size 8 at bit position 16. Both halves must parse before either output is
// written, so a bad value leaves the mask as it was.
bool read_mask(const std::string& key, const std::string& value, uint8_t& size, uint8_t& pos, std::string& what)
{
    const size_t at = value.find('@');
    uint64_t s = 0, p = 0;
    if (at == std::string::npos || !parse_unsigned(value.substr(0, at), 10, 255, s) ||
        !parse_unsigned(value.substr(at + 1), 10, 255, p)) {
        what = key + " must be SIZE@POSITION with both from 0 to 255, not " + quoted(value);
        return false;
    }
    size = static_cast<uint8_t>(s);
    pos = static_cast<uint8_t>(p);
    return true;
}

// Number reader for the mode keys, with the error text built in. The hex wording has FFFF fixed in
// it, so a hex caller must pass FFFFh as the limit, as seg does.
bool read_field(const std::string& key, const std::string& value, int base, uint64_t limit, uint64_t& out,
                std::string& what)
{
    if (parse_unsigned(value, base, limit, out)) return true;
    what = key + " must be " + (base == 16 ? "a hex number" : "a number") + " from 0 to " +
           (base == 16 ? "FFFF" : std::to_string(limit)) + ", not " + quoted(value);
    return false;
}

bool LineReader::read_mode_key(const std::string& word, CardMode& mode, std::string& what)
{
    // Splits at the first '=', so any further one stays in the value and makes it fail to parse.
    // Keys are applied from left to right, and a repeated key overrides the earlier one.
    const size_t eq = word.find('=');
    if (eq == std::string::npos) {
        what = "unexpected " + quoted(word) + " in mode line (expected KEY=VALUE)";
        return false;
    }
    const std::string key = word.substr(0, eq), value = word.substr(eq + 1);
    uint64_t n = 0;
    if (key == "pitch") {
        if (!read_field(key, value, 10, 0xFFFF, n, what)) return false;
        mode.pitch = static_cast<uint32_t>(n);
    } else if (key == "gran") {
        if (!read_field(key, value, 10, 0xFFFF, n, what)) return false;
        mode.gran_kb = static_cast<uint16_t>(n);
    } else if (key == "winsize") {
        if (!read_field(key, value, 10, 0xFFFF, n, what)) return false;
        mode.winsize_kb = static_cast<uint16_t>(n);
    } else if (key == "seg") {
        if (!read_field(key, value, 16, 0xFFFF, n, what)) return false;
        mode.seg = static_cast<uint16_t>(n);
    } else if (key == "red") {
        return read_mask(key, value, mode.red_size, mode.red_pos, what);
    } else if (key == "green") {
        return read_mask(key, value, mode.green_size, mode.green_pos, what);
    } else if (key == "blue") {
        return read_mask(key, value, mode.blue_size, mode.blue_pos, what);
    } else if (key == "rsvd") {
        return read_mask(key, value, mode.rsvd_size, mode.rsvd_pos, what);
    } else {
        what = "unknown key " + quoted(key) + " in mode line";
        return false;
    }
    return true;
}

// Builds the "file:line: message" form that both the line errors and the memory check of
// parse_card report.
std::string located(const std::string& file_name, int line, const std::string& what)
{
    return escaped(file_name) + ":" + std::to_string(line) + ": " + what;
}

}  // namespace

// Sets nothing but the mode list; version, memory and start mode are Card's initial values. The
// table does not pass parse_card's memory check, so a new entry has to fit by itself: the largest
// now, 1920x1080 at 32 bpp, takes 8294400 of 16777216 bytes.
Card default_card()
{
    Card card;
    struct Entry {
        uint16_t number, width, height;
        uint8_t bpp;
    };
    // number  width height bpp
    // clang-format off
    static const Entry entries[] = {
        {0x100, 640, 400, 8},    {0x101, 640, 480, 8},    {0x103, 800, 600, 8},
        {0x105, 1024, 768, 8},   {0x107, 1280, 1024, 8},
        {0x110, 640, 480, 15},   {0x111, 640, 480, 16},   {0x112, 640, 480, 24},
        {0x113, 800, 600, 15},   {0x114, 800, 600, 16},   {0x115, 800, 600, 24},
        {0x116, 1024, 768, 15},  {0x117, 1024, 768, 16},  {0x118, 1024, 768, 24},
        {0x119, 1280, 1024, 15}, {0x11A, 1280, 1024, 16}, {0x11B, 1280, 1024, 24},
        {0x120, 640, 480, 32},   {0x121, 800, 600, 32},   {0x122, 1024, 768, 32},
        {0x123, 1280, 1024, 32},
        {0x124, 1280, 720, 8},   {0x125, 1280, 720, 16},  {0x126, 1280, 720, 24},
        {0x127, 1280, 720, 32},
        {0x128, 1920, 1080, 8},  {0x129, 1920, 1080, 16}, {0x12A, 1920, 1080, 24},
        {0x12B, 1920, 1080, 32},
    };
    // clang-format on
    for (const Entry& e : entries) card.modes.push_back(make_mode(e.number, e.width, e.height, e.bpp));
    return card;
}

// Reads line by line into a private card, then checks every mode against the memory size.
// Statements left out keep Card's initial values, but the modes of default_card are not added, so
// an empty file succeeds with no modes. Only the first error is reported.
bool parse_card(const std::string& text, const std::string& file_name, Card& card, std::string& error)
{
    Card parsed;
    std::vector<int> mode_lines;
    std::istringstream in(text);
    int line_number = 0;
    for (std::string line; std::getline(in, line);) {
        ++line_number;
        const size_t hash = line.find('#');
        // A '#' starts a comment wherever it stands, even inside a word. Lines left blank by this
        // are skipped but still counted, so reported numbers match the file.
        if (hash != std::string::npos) line.erase(hash);
        const std::vector<std::string> words = split_words(line);
        if (words.empty()) continue;
        std::string what;
        LineReader reader(parsed, mode_lines, line_number);
        if (!reader.read(words, what)) {
            error = located(file_name, line_number, what);
            return false;
        }
    }
    // The memory statement may follow the modes, so their fit is checked last.
    const uint64_t memory = uint64_t{parsed.memory_kb} * 1024;
    for (size_t i = 0; i < parsed.modes.size(); ++i) {
        const CardMode& mode = parsed.modes[i];
        // A 640x480 mode at 24 bpp needs 1920 * 480 = 921600 bytes, so "memory 512", which is
        // 524288 bytes, refuses it. An exact fit passes. An explicit pitch counts here in place of
        // the derived one.
        const uint64_t needed = uint64_t{mode.pitch} * mode.height;
        if (needed > memory) {
            char what[160];
            std::snprintf(what, sizeof what, "mode %X needs %llu bytes of video memory but the card has %llu",
                          unsigned{mode.number}, static_cast<unsigned long long>(needed),
                          static_cast<unsigned long long>(memory));
            error = located(file_name, mode_lines[i], what);
            return false;
        }
    }
    // The caller's card is written only here, after all checks, so a failed parse leaves it
    // unchanged.
    card = parsed;
    return true;
}

}  // namespace pc
