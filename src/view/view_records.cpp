// Every record the viewing and scaling layer keeps for the whole run, started afresh.
#include "view/view_records.h"

#include "scale/fit.h"
#include "scale/magnify.h"
#include "scale/reduction.h"
#include "vesa/display_records.h"
#include "view/image_store.h"
#include "view/pixel_form.h"
#include "view/viewport.h"

void reset_view_records() {
    reset_display_records();
    image_store = ImageStore{};
    escape_tests = 0;
    view_state = ViewState{};
    pixel_form = FORM_COLOUR_24;
    magnify_state = MagnifyState{};
    reset_fit_records();
    keep_mask = nullptr;
    rows_kept = 0;
    compact_row = nullptr;
}
