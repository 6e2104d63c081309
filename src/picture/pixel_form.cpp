// The one choice of the pixel form, which the converter tables follow.
#include "picture/pixel_form.h"

#include "vesa/display_mode.h"
#include "vesa/options.h"

PixelForm pixel_form = FORM_COLOUR_24;

bool choose_pixel_form() {
    static constexpr PixelForm forms[4][3] = {
        {FORM_GREY_8, FORM_INDEXED_8, FORM_INDEXED_8},
        {FORM_GREY_16, FORM_COLOUR_16, FORM_COLOUR_16},
        {FORM_GREY_24, FORM_COLOUR_24, FORM_SWAPPED_24},
        {FORM_GREY_32, FORM_COLOUR_32, FORM_SWAPPED_32},
    };
    const uint32_t bytes = display_mode.bytes_per_pixel;
    if (bytes < 1 || bytes > 4) {
        return false;  // the display check refuses such modes
    }
    const int kind = options.grayscale ? 0 : (options.swap_red_blue ? 2 : 1);
    pixel_form = forms[bytes - 1][kind];
    return true;
}
