// Card files and key scripts, the two texts the emulated PC reads from
// outside. Byte 0 chooses: even, the rest is a card file; odd, a key script.
//
// A card the reader accepts (and that is small enough to stay quick) is put
// in the machine and the whole program is run in its first mode on a small
// picture, so that the display check and the drawing meet every layout the
// reader lets through. A key script the reader accepts is typed into the
// keyboard and read back, against a model of the key-script rules: the reads
// give the script's codes in order and then q, and a key with after:N is
// waiting from the (N+1)-th key-waiting test after the last read.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "harness.h"
#include "platform/machine.h"
#include "platform/pc.h"

namespace {

constexpr uint32_t LARGEST_CARD_RUN_KB = 2048;
constexpr size_t READS = 2048;
constexpr size_t MODEL_KEYS = READS + 16;

std::vector<uint8_t> small_picture()
{
    constexpr uint32_t W = 24, H = 16;
    std::vector<uint8_t> samples(W * H * 3);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint8_t>(i * 7);
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long out_size = 0;
    jpeg_mem_dest(&cinfo, &out, &out_size);
    cinfo.image_width = W;
    cinfo.image_height = H;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < H) {
        JSAMPROW row = &samples[size_t{cinfo.next_scanline} * W * 3];
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::vector<uint8_t> jpeg(out, out + out_size);
    std::free(out);
    return jpeg;
}

void run_card(const std::string& text)
{
    pc::Card card;
    std::string error;
    if (!pc::parse_card(text, "card", card, error)) {
        if (error.rfind("card:", 0) != 0) harness::fail("a card-file message that does not name the file");
        return;
    }
    if (card.memory_kb > LARGEST_CARD_RUN_KB) return;
    static const std::vector<uint8_t> picture = small_picture();
    harness::write_picture(picture.data(), picture.size());
    pc::Config config;
    config.card = card;
    config.key_script = "r 2 right 9 q";
    config.memory_limit = 16u << 20;
    config.keep_bios_log = false;
    const uint16_t number = card.modes.empty() ? 0x112 : card.modes.front().number;
    harness::run_program_once(config, {harness::mode_option(number), harness::picture_path()});
}

// ---- the key-script model ----

struct ModelKey {
    std::vector<int> codes;
    long long after = -1;
};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

bool decimal(const std::string& text, unsigned long long& value)
{
    // Leading zeros count nothing: "after:0004" is 4, however many there are.
    size_t lead = 0;
    while (lead + 1 < text.size() && text[lead] == '0') ++lead;
    if (text.empty() || text.size() - lead > 18) return false;
    value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<unsigned long long>(c - '0');
    }
    return true;
}

bool model_codes(const std::string& name, std::vector<int>& codes)
{
    struct Named {
        const char* name;
        int code;
        bool extended;
    };
    static const Named NAMED[] = {
        {"enter", 13, false}, {"lf", 10, false}, {"esc", 27, false}, {"space", 32, false}, {"tab", 9, false},
        {"bs", 8, false},     {"up", 72, true},  {"down", 80, true}, {"left", 75, true},   {"right", 77, true},
        {"home", 71, true},   {"end", 79, true}, {"pgup", 73, true}, {"pgdn", 81, true},   {"ins", 82, true},
        {"del", 83, true},    {"f1", 59, true},  {"f2", 60, true},   {"f3", 61, true},     {"f4", 62, true},
        {"f5", 63, true},     {"f6", 64, true},  {"f7", 65, true},   {"f8", 66, true},     {"f9", 67, true},
        {"f10", 68, true},
    };
    if (name.size() == 1 && name[0] > ' ' && name[0] < 127) {
        codes = {static_cast<unsigned char>(name[0])};
        return true;
    }
    for (const Named& key : NAMED)
        if (name == key.name) {
            codes = key.extended ? std::vector<int>{0, key.code} : std::vector<int>{key.code};
            return true;
        }
    unsigned long long n = 0;
    if (name.rfind("code:", 0) == 0 && decimal(name.substr(5), n) && n <= 255) {
        codes = {static_cast<int>(n)};
        return true;
    }
    if (name.rfind("ext:", 0) == 0 && decimal(name.substr(4), n) && n <= 255) {
        codes = {0, static_cast<int>(n)};
        return true;
    }
    return false;
}

// The keys of a script the reader accepted, at most `limit` of them.
std::vector<ModelKey> model_keys(const std::string& text, size_t limit)
{
    std::vector<ModelKey> keys;
    long long pending_after = -1;
    size_t i = 0;
    while (i < text.size() && keys.size() < limit) {
        while (i < text.size() && is_space(text[i])) ++i;
        size_t end = i;
        while (end < text.size() && !is_space(text[end])) ++end;
        if (end == i) break;
        const std::string token = text.substr(i, end - i);
        i = end;
        unsigned long long n = 0;
        if (token.rfind("after:", 0) == 0) {
            if (!decimal(token.substr(6), n)) harness::fail("the reader took a bad after: count");
            pending_after = static_cast<long long>(n);
            continue;
        }
        std::string name = token;
        unsigned long long count = 1;
        const size_t star = token.rfind('*');
        if (star != std::string::npos && star != 0) {
            name = token.substr(0, star);
            if (!decimal(token.substr(star + 1), count) || count == 0)
                harness::fail("the reader took a bad repeat count");
        }
        ModelKey key;
        if (!model_codes(name, key.codes)) harness::fail("the reader took an unknown key");
        for (unsigned long long k = 0; k < count && keys.size() < limit; ++k) {
            key.after = k == 0 ? pending_after : -1;
            keys.push_back(key);
        }
        pending_after = -1;
    }
    return keys;
}

struct ModelKeyboard {
    std::vector<ModelKey> keys;
    size_t next = 0;
    std::deque<int> queue;
    unsigned long long tests = 0;

    void type_next()
    {
        for (const int code : keys[next].codes) queue.push_back(code);
        ++next;
    }
    bool waiting()
    {
        ++tests;
        if (queue.empty() && next < keys.size() && keys[next].after >= 0 &&
            tests >= static_cast<unsigned long long>(keys[next].after) + 1)
            type_next();
        return !queue.empty();
    }
    int read()
    {
        tests = 0;
        if (queue.empty() && next < keys.size()) type_next();
        if (queue.empty()) return 'q';
        const int code = queue.front();
        queue.pop_front();
        return code;
    }
};

void run_key_script(const std::string& text)
{
    std::vector<pc::ScriptKey> parsed;
    std::string error;
    if (!pc::parse_key_script(text, parsed, error)) {
        if (error.rfind("MORVANE_KEYS: ", 0) != 0)
            harness::fail("a key-script message that does not name the variable");
        return;
    }
    pc::Config config;
    config.key_script = text;
    config.keep_bios_log = false;
    pc::boot(config);
    ModelKeyboard model;
    model.keys = model_keys(text, MODEL_KEYS);
    for (size_t read = 0; read < READS; ++read) {
        // A varying number of tests between reads, so that after:N counts
        // are met early, exactly and late.
        const size_t tests = (read * 7 + text.size()) % 13;
        for (size_t t = 0; t < tests; ++t)
            if (pc::key_waiting() != model.waiting()) harness::fail("a key waiting at the wrong test");
        if (pc::key_read() != model.read()) harness::fail("a key read gave the wrong code");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    if (data[0] % 2 == 0) run_card(text);
    else run_key_script(text);
    return 0;
}
