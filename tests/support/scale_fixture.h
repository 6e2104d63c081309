// The screen fixture for tests that run the scaling views, alone or from
// the key loop: their buffers given back and their records started afresh
// with the picture floor's.
#pragma once

#include "platform/pc.h"
#include "scale/fit.h"
#include "scale/magnify.h"
#include "scale/reduction.h"
#include "scale/scale_records.h"
#include "support/screen_fixture.h"

namespace view_test {

class ScaleTest : public ScreenTest {
protected:
    void release_buffers() override
    {
        free_keep_mask();
        close_fit_buffers();
        if (magnify_state.mag_line != nullptr) {
            pc::heap_free(magnify_state.mag_line);
            magnify_state.mag_line = nullptr;
        }
        ScreenTest::release_buffers();
    }

    void reset_records() override
    {
        ScreenTest::reset_records();
        reset_scale_records();
    }
};

}  // namespace view_test
