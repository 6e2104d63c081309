// Every record the display layer keeps for the whole run, started afresh.
#include "vesa/display_records.h"

#include "vesa/display_check.h"
#include "vesa/display_mode.h"
#include "vesa/messages.h"
#include "vesa/options.h"
#include "vesa/palette.h"

void reset_display_records() {
    options = Options{};
    display_mode = DisplayMode{};
    controller_block = RealBlock{};
    mode_block = RealBlock{};
    palette = Palette{};
    pixel_packing = PixelPacking{};
    display_refusal = DisplayRefusal::none;
    last_memory_failure = nullptr;
    drop_held_messages();  // the copies are the host's memory, whatever machine held them
}
