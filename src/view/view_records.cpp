// Every record the viewing layer and the floors below it keep for the whole
// run, started afresh.
#include "view/view_records.h"

#include "picture/picture_records.h"
#include "scale/scale_records.h"
#include "vesa/display_records.h"

void reset_view_records() {
    reset_display_records();
    reset_picture_records();
    reset_scale_records();
}
