// The picture floor's records back at their start values.
#pragma once

// The image store, the view and the pixel form, as at process start. Nothing they point to is freed: the store's
// buffers are its exit handler's, and a test may point them at its own.
void reset_picture_records();
