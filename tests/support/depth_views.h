// The viewer run once in each display depth of a list, on the test card,
// with the same keys, beside a fresh model of the screens for that depth:
// the part every per-depth viewer test shares, so that a test only replays
// its keys into the model and checks what its keys are about.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/view_model.h"
#include "support/viewer.h"

namespace support {

// One depth's run and the model a test replays its keys into.
struct DepthView {
    const DepthCase& depth;
    VideoMode mode;
    ViewerRun run;
    ViewModel model;  // a blank screen; the decode the viewer makes in `mode`
};

// For each depth of `depths`: views `grey` (a grey-file depth) or `colour`
// with the depth's options, its mode and `keys`; expects exit code 0 and
// nothing on the error stream; hands the run and a fresh model to `check`,
// inside a trace that names the depth; then expects the snapshots to be the
// model's shots, pixel for pixel.
void view_in_every_depth(const std::vector<DepthCase>& depths, const std::vector<uint8_t>& colour,
                         const std::vector<uint8_t>& grey, const std::string& keys,
                         const std::function<void(DepthView&)>& check);

}  // namespace support
