// The viewing and scaling records back at their start values.
#pragma once

// The display layer's records, then the picture floor's (the image store,
// the view, the pixel form) and the scaling views', as at process start.
// For a run on a freshly booted PC; of what they point to only the held
// messages are released.
void reset_view_records();
