// The viewer on the cards of two real VESA BIOSes (share/cards, captured
// from DOSBox): their 112h and 115h are 32 bits a pixel with a wide pitch,
// their 15-bit modes report a reserved bit, their 8-bit modes all-zero
// masks. Each screen of a viewing, normal, fitted and magnified, against the
// independent model of the reference decode.

#include <gtest/gtest.h>

#include "support/view_model.h"

using namespace support;

namespace {

struct Case {
    unsigned mode;
    VideoMode video;
    bool grey;  // an 8-bit mode offers the fit view for a grey picture only
};

TEST(RealBiosCards, ViewingInTheirModes)
{
    const Case cases[] = {
        {0x101, {640, 480, 8, false}, true},   {0x110, {640, 480, 15, false}, false},
        {0x111, {640, 480, 16, false}, false}, {0x112, {640, 480, 32, false}, false},
        {0x115, {800, 600, 32, false}, false},
    };
    TempDir dir;
    const std::vector<uint8_t> colour = encode_jpeg(make_bright(1000, 700, 11));
    const std::vector<uint8_t> grey = encode_jpeg(make_bright_grey(1000, 700, 12));
    for (const char* machine : {"svga_s3", "vesa_oldvbe"}) {
        const std::string card = std::string(MORVANE_SOURCE_DIR) + "/share/cards/dosbox-" + machine + ".card";
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << machine << " mode " << std::hex << c.mode);
            const std::vector<uint8_t>& jpeg = c.grey ? grey : colour;
            const ViewerRun run = view_file(dir, jpeg, {mode_option(c.mode)}, "r x 2 right", {{"MORVANE_CARD", card}});
            EXPECT_EQ(run.result.exit_code, 0);
            EXPECT_EQ(run.result.err, "");
            ViewModel model(decode_for(jpeg, c.video.bpp), c.video);
            model.normal(0, 0).shot().clear().shrink().shot().normal(0, 0).shot();
            // 2 keeps the centre of the view: a quarter of the screen in from the
            // picture's corner; the arrow moves it by 32 screen pixels.
            const uint32_t left = c.video.width / 4, top = c.video.height / 4;
            model.clear().magnified(2, left, top).shot().magnified(2, left + 16, top).shot();
            EXPECT_TRUE(same_snapshots(model.shots, run.snapshots));
        }
    }
}

}  // namespace
