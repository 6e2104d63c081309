// Every record the picture floor keeps for the whole run, started afresh.
#include "picture/picture_records.h"

#include "picture/image_store.h"
#include "picture/pixel_form.h"
#include "picture/upright.h"
#include "picture/viewport.h"

void reset_picture_records() {
    image_store = ImageStore{};
    row_intake = RowIntake{};
    upright_rows = UprightRows{};
    view_state = ViewState{};
    pixel_form = FORM_COLOUR_24;
}
