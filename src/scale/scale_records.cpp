// Every record the scaling views keep for the whole run, started afresh.
#include "scale/scale_records.h"

#include "scale/fit.h"
#include "scale/magnify.h"
#include "scale/reduction.h"

void reset_scale_records() {
    magnify_state = MagnifyState{};
    reset_fit_records();
    reset_shrink_plan();
    keep_mask = nullptr;
    reduction_ratio = 0;
    rows_kept = 0;
    compact_row = nullptr;
}
