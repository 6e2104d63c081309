// The per-depth viewer runs, each beside its model.
#include "support/depth_views.h"

#include <gtest/gtest.h>

namespace support {

// Runs the viewer once for each depth against one shared card file and compares its snapshots with
// a model that starts afresh each time.
void view_in_every_depth(const std::vector<DepthCase>& depths, const std::vector<uint8_t>& colour,
                         const std::vector<uint8_t>& grey, const std::string& keys,
                         const std::function<void(DepthView&)>& check)
{
    TempDir dir;
    const std::string card = write_test_card(dir);
    for (const DepthCase& depth : depths) {
        SCOPED_TRACE(depth.name);
        const VideoMode mode = test_mode(depth.mode);
        const std::vector<uint8_t>& jpeg = depth.grey_file ? grey : colour;
        std::vector<std::string> args = depth.options;
        args.push_back(mode_option(depth.mode));
        // The view refers to the depth rather than copying it, so it must not outlive `depths`.
        DepthView view{depth, mode, view_file(dir, jpeg, args, keys, {{"MORVANE_CARD", card}}),
                       ViewModel(decode_for(jpeg, mode.bpp, depth.grey_option), mode, depth.swap)};
        EXPECT_EQ(view.run.result.exit_code, 0);
        EXPECT_EQ(view.run.result.err, "");
        check(view);
        // The shots come from the keys that `check` replays into the model, so the comparison has
        // to follow it.
        EXPECT_TRUE(same_snapshots(view.model.shots, view.run.snapshots));
    }
}

}  // namespace support
