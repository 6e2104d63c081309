// Where the screen goes when MORVANE_DISPLAY is not set and there is no
// desktop: a run with a key script is headless; a run without keys, which
// nobody could see or type to, is refused with one message and exit code 1
// before the program starts.

#include <filesystem>

#include <gtest/gtest.h>

#include "support/pictures.h"
#include "support/run_program.h"

namespace {

TEST(NoDisplay, RefusedWithoutKeysHeadlessWithThem)
{
    struct Case {
        const char* name;
        support::Env env;  // run_program passes no DISPLAY or WAYLAND_DISPLAY
        int exit_code;
        bool runs;
    };
    // MORVANE_DISPLAY empty counts as unset (run_program would otherwise ask
    // for headless).
    const Case cases[] = {
        {"nothing asked, no keys", {{"MORVANE_DISPLAY", ""}}, 1, false},
        {"nothing asked, a key script", {{"MORVANE_DISPLAY", ""}, {"MORVANE_KEYS", "right q"}}, 0, true},
        {"headless asked, no keys", {{"MORVANE_DISPLAY", "headless"}}, 0, true},
    };
    support::TempDir dir;
    const std::string picture = dir.file("picture.jpg");
    support::write_file(picture, support::encode_jpeg(support::make_photo(64, 48, 3)));
    const std::string log = dir.file("bios.log");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(log);
        support::Env env = c.env;
        env.emplace_back("MORVANE_BIOS_LOG", log);
        const support::RunResult result = support::run_program({picture}, env);
        EXPECT_EQ(result.exit_code, c.exit_code) << result.err;
        EXPECT_EQ(result.out, "");
        const bool ran = std::filesystem::exists(log) && !support::read_text(log).empty();
        EXPECT_EQ(ran, c.runs);
        if (c.runs) {
            EXPECT_EQ(result.err, "");
        } else {
            EXPECT_EQ(result.err,
                      "morvane: there is no display to show the screen on (neither DISPLAY nor "
                      "WAYLAND_DISPLAY is set); to run without one, set MORVANE_DISPLAY=headless and "
                      "give the keys in MORVANE_KEYS\n");
        }
    }
}

}  // namespace
