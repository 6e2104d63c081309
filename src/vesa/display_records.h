// The display layer's process-wide records back at their start values.
#pragma once

// Options, the display mode, the info blocks, the palette, the pixel packing
// and the held-back messages, as at process start, for a run on a freshly
// booted PC; the bank cache is the mode switch's to forget. Only the
// messages' copies are released (the heap takes blocks from before a boot
// back); the picture's and the views' buffers are their owners' to free, and
// a test may point the records at buffers of its own.
void reset_display_records();
