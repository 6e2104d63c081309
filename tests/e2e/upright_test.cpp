// Option -a end to end: a photo whose Exif block names an orientation is
// shown as the camera held it, at full size, in the fit view and reduced
// while decoding, in every depth, against the library's decode of the
// stored file turned or mirrored here; key 9, the fit view and the
// magnified view on an upright portrait; hostile blocks change nothing; and
// without -a the same files show as they are stored.

#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "support/depth_views.h"
#include "support/exif_block.h"
#include "support/view_model.h"
#include "support/viewer.h"

using namespace support;

namespace {

const VideoMode test_24{320, 240, 24, false};

// Where upright pixel (x, y) comes from in a stored picture of W x H, as
// the Exif tag defines the eight orientations: 2 mirrors left and right, 3
// turns by half, 4 mirrors top and bottom, 5 mirrors about the falling
// diagonal, 6 turns clockwise (the stored top row becomes the right-hand
// column), 7 mirrors about the rising diagonal, 8 turns anticlockwise.
struct Source {
    uint32_t x, y;
};
Source stored_source(int orientation, uint32_t x, uint32_t y, uint32_t w, uint32_t h)
{
    switch (orientation) {
    case 2: return {w - 1 - x, y};
    case 3: return {w - 1 - x, h - 1 - y};
    case 4: return {x, h - 1 - y};
    case 5: return {y, x};
    case 6: return {y, h - 1 - x};
    case 7: return {w - 1 - y, h - 1 - x};
    case 8: return {w - 1 - y, x};
    }
    return {x, y};
}

// The decoded picture turned or mirrored into the upright one; a colour
// map stays as it is, each pixel keeps its index.
Decoded upright(const Decoded& stored, int orientation)
{
    const bool transposed = orientation >= 5;
    Decoded turned = stored;
    turned.width = transposed ? stored.height : stored.width;
    turned.height = transposed ? stored.width : stored.height;
    const size_t size = stored.colour_mapped ? 1 : static_cast<size_t>(stored.components);
    for (uint32_t y = 0; y < turned.height; ++y)
        for (uint32_t x = 0; x < turned.width; ++x) {
            const Source s = stored_source(orientation, x, y, stored.width, stored.height);
            for (size_t b = 0; b < size; ++b)
                turned.samples[(size_t{y} * turned.width + x) * size + b] =
                    stored.samples[(size_t{s.y} * stored.width + s.x) * size + b];
        }
    return turned;
}

std::vector<uint8_t> tagged(const std::vector<uint8_t>& jpeg, int orientation, bool big_endian = false)
{
    return with_app1(jpeg, exif_payload(exif_with(camera_entries(static_cast<uint32_t>(orientation)), big_endian)));
}

uint32_t pan_step(uint32_t picture, uint32_t screen)
{
    return picture > screen ? std::min<uint32_t>(32, picture - screen) : 0;
}

// The eight orientations of a baseline and a progressive photo, at full
// size (panned to the far corner's way), in the fit view of -l and Space
// after it, and reduced while decoding (-z -!): the snapshots are those of
// the upright picture as if it had been stored so. The photo is wider than
// the screen and taller, so that each way the crop, the fit and the pan
// limits follow the upright size; orientation 1 and a file without -a
// show the picture as stored.
TEST(Upright, EveryOrientationAtFullSizeFittedAndReduced)
{
    TempDir dir;
    const std::string card = write_test_card(dir);
    const Picture photo = make_bright(400, 270, 61);
    EncodeOptions progressive;
    progressive.progressive = true;
    const struct {
        const char* name;
        std::vector<uint8_t> jpeg;
    } codings[] = {{"baseline", encode_jpeg(photo)}, {"progressive", encode_jpeg(photo, progressive)}};
    enum class View { full, fitted, reduced };
    for (const auto& coding : codings) {
        const Decoded stored = decode_for(coding.jpeg, 24);
        for (int orientation = 1; orientation <= 8; ++orientation)
            for (const View view : {View::full, View::fitted, View::reduced})
                for (const bool asked : {true, false}) {
                    if (!asked && view == View::reduced) continue;
                    SCOPED_TRACE(std::string(coding.name) + ", orientation " + std::to_string(orientation) +
                                 (view == View::full     ? ", full size"
                                  : view == View::fitted ? ", -l"
                                                         : ", -z -!") +
                                 (asked ? ", -a" : ", without -a"));
                    std::vector<std::string> args = {"-m112"};
                    if (asked) args.push_back("-a");
                    if (view == View::fitted) args.push_back("-l");
                    if (view == View::reduced) args.insert(args.end(), {"-z", "-!"});
                    const std::string keys = view == View::full     ? "right down q"
                                             : view == View::fitted ? "space q"
                                                                    : "";
                    const ViewerRun run = view_file(dir, tagged(coding.jpeg, orientation, orientation % 2 == 0), args,
                                                    keys, {{"MORVANE_CARD", card}});
                    EXPECT_EQ(run.result.exit_code, 0);
                    EXPECT_EQ(run.result.err, "");
                    const Decoded shown = asked ? upright(stored, orientation) : stored;
                    ViewModel model(shown, test_24);
                    if (view == View::reduced) {
                        EXPECT_TRUE(same_image(model.reduced().screen(), run.final_screen));
                        continue;
                    }
                    if (view == View::fitted) model.shrink().shot().clear();
                    const uint32_t dx = pan_step(shown.width, test_24.width);
                    const uint32_t dy = pan_step(shown.height, test_24.height);
                    model.normal(0, 0).shot();
                    if (view == View::full) model.normal(dx, 0).shot().normal(dx, dy).shot();
                    EXPECT_TRUE(same_snapshots(model.shots, run.snapshots));
                }
    }
}

// A transposing and a row-keeping orientation in every depth, 8 bits with
// the two-pass quantiser's own colours and -g included: the quantiser works
// through the stored rows in their order, as the library's decode of the
// stored file does, and its indexes are what is turned.
TEST(Upright, EveryDepth)
{
    const std::vector<DepthCase> depths = with_wide_depths({
        {"8 bpp colour, palette indexes", 0x101, {}},
        {"8 bpp -g", 0x101, {"-g"}, false, true},
        {"8 bpp grey file", 0x101, {}, true},
    });
    for (const int orientation : {6, 3}) {
        SCOPED_TRACE("orientation " + std::to_string(orientation));
        EncodeOptions progressive;
        progressive.progressive = true;
        const std::vector<uint8_t> colour = tagged(encode_jpeg(make_photo(300, 200, 62), progressive), orientation);
        const std::vector<uint8_t> grey = tagged(encode_jpeg(make_grey(300, 200, 63)), orientation);
        std::vector<DepthCase> asked = depths;
        for (DepthCase& d : asked) d.options.push_back("-a");
        view_in_every_depth(asked, colour, grey, "down r q", [&](DepthView& v) {
            const Decoded stored = decode_for(v.depth.grey_file ? grey : colour, v.mode.bpp, v.depth.grey_option);
            const Decoded shown = upright(stored, orientation);
            v.model = ViewModel(shown, v.mode, v.depth.swap);
            ViewModel& m = v.model;
            m.normal(0, 0).shot().normal(0, pan_step(shown.height, v.mode.height)).shot();
            // A colour picture held as palette indexes has no fit view: R does nothing.
            const bool fit_offered = v.mode.bpp != 8 || v.depth.grey_file || v.depth.grey_option;
            if (!fit_offered) m.shot();
            else if (shown.width > v.mode.width || shown.height > v.mode.height) m.clear().shrink().shot();
            else m.clear().enlarge().shot();
        });
    }
}

// The early view of a progressive stream stands upright as well: stopped
// while the rest of the file is read, the screen holds the first scan's
// decode turned, of it what the window shows (the stored rows it needs all
// came in before, the others skipped), at full size and reduced.
TEST(Upright, TheEarlyViewStandsUpright)
{
    TempDir dir;
    const std::string card = write_test_card(dir);
    EncodeOptions progressive;
    progressive.progressive = true;
    const std::vector<uint8_t> jpeg = encode_jpeg(make_bright(400, 300, 66), progressive);
    DecodeParams first_scan = params_for(24);
    first_scan.dither = JDITHER_ORDERED;
    first_scan.first_scan_only = true;
    const Decoded early = reference_decode(jpeg, first_scan);
    const Decoded final_decode = decode_for(jpeg, 24);
    for (const int orientation : {3, 5, 6, 8})
        for (const bool reduced : {false, true}) {
            SCOPED_TRACE("orientation " + std::to_string(orientation) + (reduced ? ", -z" : ""));
            std::vector<std::string> args = {"-a", "-m112"};
            if (reduced) args.push_back("-z");
            // At most 300 stored rows and skips, each with its key test, then the rest of the file.
            const ViewerRun run =
                view_stream(dir, tagged(jpeg, orientation), args, "after:303 esc", {{"MORVANE_CARD", card}});
            EXPECT_EQ(run.result.exit_code, 255);
            ViewModel model(upright(early, orientation), test_24);
            ViewModel final_model(upright(final_decode, orientation), test_24);
            const RgbImage& expected = reduced ? model.reduced().screen() : model.normal(0, 0).screen();
            const RgbImage& final_view = reduced ? final_model.reduced().screen() : final_model.normal(0, 0).screen();
            ASSERT_FALSE(same_image(expected, final_view)) << "the case cannot tell the views apart";
            EXPECT_TRUE(same_image(expected, run.final_screen));
        }
}

// Key 9 turns the upright portrait a further quarter, and the fit view and
// the pan that follow work on what the turn left.
TEST(Upright, KeyNineAndTheFitViewOnAnUprightPortrait)
{
    TempDir dir;
    const std::string card = write_test_card(dir);
    // Stored 420 x 250, upright 250 x 420: a portrait, taller than the
    // screen, narrower than it; turned by 9 a landscape wider than it.
    const std::vector<uint8_t> jpeg = encode_jpeg(make_bright(420, 250, 64));
    for (const int orientation : {6, 8}) {
        SCOPED_TRACE("orientation " + std::to_string(orientation));
        const ViewerRun run = view_file(dir, tagged(jpeg, orientation), {"-a", "-m112"}, "r x down 9 right r q",
                                        {{"MORVANE_CARD", card}});
        EXPECT_EQ(run.result.exit_code, 0);
        ViewModel model(upright(decode_for(jpeg, 24), orientation), test_24);
        model.normal(0, 0).shot().clear().shrink().shot().clear().normal(0, 0).shot().normal(0, 32).shot();
        model.clear().rotate().normal(0, 0).shot().normal(32, 0).shot().clear().shrink().shot();
        EXPECT_TRUE(same_snapshots(model.shots, run.snapshots));
    }
}

// The magnified view works on the upright portrait: it opens about the
// centre of the view it came from, pans within the upright size, and
// leaving brings back the normal view about its centre.
TEST(Upright, MagnifiedUprightPortrait)
{
    TempDir dir;
    const std::string card = write_test_card(dir);
    // Upright 250 x 420 on 320 x 240: factor 3 shows 106 x 80. From the pan
    // (0, 32) it opens at 125 - 53 = 72 (narrower than the screen: about
    // its middle) and 32 + 120 - 40 = 112; a step is 10; leaving from
    // (82, 122) gives y 122 + 40 - 120 = 42, x centred.
    const std::vector<uint8_t> jpeg = encode_jpeg(make_bright(420, 250, 68));
    for (const int orientation : {6, 7}) {
        SCOPED_TRACE("orientation " + std::to_string(orientation));
        const ViewerRun run = view_file(dir, tagged(jpeg, orientation), {"-a", "-m112"}, "down 3 right down 1 q",
                                        {{"MORVANE_CARD", card}});
        EXPECT_EQ(run.result.exit_code, 0);
        ViewModel model(upright(decode_for(jpeg, 24), orientation), test_24);
        model.normal(0, 0).shot().normal(0, 32).shot().clear().magnified(3, 72, 112).shot();
        model.magnified(3, 82, 112).shot().magnified(3, 82, 122).shot().clear().normal(0, 42).shot();
        EXPECT_TRUE(same_snapshots(model.shots, run.snapshots));
    }
}

// Hostile blocks cost bounded work and say nothing: the picture as stored,
// or as the first directory soundly says.
TEST(Upright, HostileBlocksAreHarmless)
{
    TempDir dir;
    const std::string card = write_test_card(dir);
    const std::vector<uint8_t> jpeg = encode_jpeg(make_bright(200, 120, 65));
    const Decoded stored = decode_for(jpeg, 24);
    std::vector<HostileExif> cases = hostile_exif_blocks();
    // Two APP1 blocks: the first with no sound tag, the second sound.
    const std::vector<uint8_t> second = with_app1(jpeg, orientation_payload(5, true));
    for (const HostileExif& c : cases) {
        SCOPED_TRACE(c.name);
        const ViewerRun run =
            view_file(dir, with_app1(jpeg, c.payload), {"-a", "-m112", "-!"}, "", {{"MORVANE_CARD", card}});
        EXPECT_EQ(run.result.exit_code, 0);
        EXPECT_EQ(run.result.err, "");
        const Decoded shown = c.orientation == 0 ? stored : upright(stored, c.orientation);
        EXPECT_TRUE(same_image(ViewModel(shown, test_24).normal(0, 0).screen(), run.final_screen));
        if (c.orientation != 0) continue;
        const ViewerRun two =
            view_file(dir, with_app1(second, c.payload), {"-a", "-m112", "-!"}, "", {{"MORVANE_CARD", card}});
        EXPECT_EQ(two.result.exit_code, 0);
        EXPECT_TRUE(same_image(ViewModel(upright(stored, 5), test_24).normal(0, 0).screen(), two.final_screen))
            << "a sound second block behind it";
    }
}

// A file that carries hundreds of large APP1 segments costs no memory for
// them: the first few are read into one buffer, the rest skipped. 500
// segments of 64 KB in front of a small picture, under 8 MB of memory.
TEST(Upright, ManyLargeApp1SegmentsCostNoMemory)
{
    TempDir dir;
    const std::string card = write_test_card(dir);
    const std::vector<uint8_t> jpeg = encode_jpeg(make_bright(200, 120, 67));
    std::vector<uint8_t> filler(65533, 0x20);
    const std::string xmp = "http://ns.adobe.com/xap/1.0/";
    std::copy(xmp.begin(), xmp.end(), filler.begin());
    // Built in one go: the segments behind SOI, the Exif block first.
    std::vector<uint8_t> file(jpeg.begin(), jpeg.begin() + 2);
    auto add_segment = [&file](const std::vector<uint8_t>& payload) {
        const size_t length = payload.size() + 2;
        file.insert(file.end(), {0xFF, 0xE1, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)});
        file.insert(file.end(), payload.begin(), payload.end());
    };
    add_segment(orientation_payload(8));
    for (int i = 0; i < 500; ++i) add_segment(filler);
    file.insert(file.end(), jpeg.begin() + 2, jpeg.end());
    const ViewerRun run = view_file(dir, file, {"-a", "-m112", "-!"}, "",
                                    {{"MORVANE_CARD", card}, {"MORVANE_MEMORY", std::to_string(8 << 20)}});
    EXPECT_EQ(run.result.exit_code, 0);
    EXPECT_EQ(run.result.err, "");
    EXPECT_TRUE(
        same_image(ViewModel(upright(decode_for(jpeg, 24), 8), test_24).normal(0, 0).screen(), run.final_screen));
}

}  // namespace
