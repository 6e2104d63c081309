// Settings of the emulated PC said wrongly: a card that is no regular file
// or too large, an allocation site that does not exist, a BIOS log that
// takes no bytes, key-script and card tokens too long, binary or out of
// bounds. Each is refused before the program starts with one short line that
// names the setting and says what is wrong, exit code 1, and promptly (a
// device or a FIFO as a card would otherwise be read or waited on forever).

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

#include "support/viewer.h"

using namespace support;

namespace {

constexpr size_t CARD_LIMIT = 1 << 20;

// The test card padded with a comment to exactly `bytes` bytes.
std::string card_of_size(const TempDir& dir, const std::string& name, size_t bytes)
{
    std::string text = read_text(write_test_card(dir));
    text += "#" + std::string(bytes - text.size() - 2, '-') + "\n";
    const std::string path = dir.file(name);
    write_text(path, text);
    return path;
}

TEST(Settings, WrongSettingsAreRefusedWithOneTrueLine)
{
    TempDir dir;
    const std::string picture = dir.file("photo.jpg");
    write_file(picture, encode_jpeg(make_photo(48, 32, 2)));
    const std::string fifo = dir.file("card.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = dir.file("cards");
    std::filesystem::create_directory(folder);
    const std::string too_large = card_of_size(dir, "large.card", CARD_LIMIT + 1);
    const std::string nul_card = dir.file("nul.card");
    const std::string test_card = read_text(write_test_card(dir));
    write_text(nul_card, test_card + std::string("mode 140 320x240 bpp=8 x\0y=1\n", 30));
    const std::string nul_line = std::to_string(split_lines(test_card).size() + 1);
    const std::string card_error = "morvane: cannot read card file ";
    const std::string long_key(100000, 'k');

    struct Case {
        const char* name;
        Env env;
        std::string err;  // the whole of standard error
    };
    const Case cases[] = {
        {"a device as the card",
         {{"MORVANE_CARD", "/dev/zero"}},
         card_error + "/dev/zero: it is a device, not a regular file\n"},
        {"a FIFO as the card", {{"MORVANE_CARD", fifo}}, card_error + fifo + ": it is a FIFO, not a regular file\n"},
        {"a folder as the card", {{"MORVANE_CARD", folder}}, card_error + folder + ": it is a directory\n"},
        {"a card past 1 MB",
         {{"MORVANE_CARD", too_large}},
         card_error + too_large + ": it is larger than 1 MB (1048576 bytes), the limit for a card file\n"},
        {"no such card",
         {{"MORVANE_CARD", dir.file("none.card")}},
         card_error + dir.file("none.card") + ": No such file or directory\n"},
        {"a NUL inside a card token",
         {{"MORVANE_CARD", nul_card}},
         "morvane: " + nul_card + ":" + nul_line + ": unknown key 'x\\x00y' in mode line\n"},
        {"an allocation site that does not exist",
         {{"MORVANE_FAIL_ALLOC", "V1"}},
         "morvane: MORVANE_FAIL_ALLOC: unknown allocation site 'V1' (the sites are J-1, V-1, V-2, vload-4, Z-1, "
         "Z-2, ZI-1, rotate, message)\n"},
        {"a BIOS log that takes no bytes",
         {{"MORVANE_BIOS_LOG", "/dev/full"}},
         "morvane: cannot write the BIOS log /dev/full: No space left on device\n"},
        {"a key 100 KB long",
         {{"MORVANE_KEYS", "right " + long_key + " q"}},
         "morvane: MORVANE_KEYS: unknown key '" + long_key.substr(0, 40) + "'... (100000 bytes)\n"},
        {"binary for a key",
         {{"MORVANE_KEYS", "\x1b]0;title\x07\x9b"}},
         "morvane: MORVANE_KEYS: unknown key '\\x1b]0;title\\x07\\x9b'\n"},
        {"a count above the limit",
         {{"MORVANE_KEYS", "right*999999999"}},
         "morvane: MORVANE_KEYS: the count in 'right*999999999' is above the limit of 1000000\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Env env = c.env;
        const std::string log = dir.file("bios.log");
        std::filesystem::remove(log);
        const bool own_log =
            std::none_of(env.begin(), env.end(), [](const auto& v) { return v.first == "MORVANE_BIOS_LOG"; });
        if (own_log) env.emplace_back("MORVANE_BIOS_LOG", log);
        if (std::none_of(env.begin(), env.end(), [](const auto& v) { return v.first == "MORVANE_KEYS"; }))
            env.emplace_back("MORVANE_KEYS", "q");
        const RunResult run = run_program({"-m112", picture}, env, 10.0);
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.out, "");
        if (own_log) {
            EXPECT_FALSE(std::filesystem::exists(log)) << "the emulated PC was booted";
        }
    }
}

// The limits themselves are allowed: a card of exactly 1 MB, a count of
// exactly the most, and the sites that do exist.
TEST(Settings, TheLimitsThemselvesAreAccepted)
{
    TempDir dir;
    const std::string picture = dir.file("photo.jpg");
    write_file(picture, encode_jpeg(make_photo(48, 32, 2)));
    const Env env = {{"MORVANE_CARD", card_of_size(dir, "full.card", CARD_LIMIT)},
                     {"MORVANE_KEYS", "after:2147483647 x*1000000"},
                     {"MORVANE_FAIL_ALLOC", "rotate,message"}};
    const RunResult run = run_program({"-m112", "-!", picture}, env);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.err, "");
}

}  // namespace
