// The viewing and scaling records back at their start values.
#pragma once

// The display layer's records, then the image store, the view, the pixel
// form, the reduction and the scaling views' state, as at process start.
// For a run on a freshly booted PC; of what they point to only the held
// messages are released.
void reset_view_records();
