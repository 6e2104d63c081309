// The screen form of a stored pixel: what every table of row converters is
// indexed by, worked out once per run from the mode and the options.
#pragma once

#include <cstdint>

// By bytes per pixel, then grey, colour, and colour with red and blue
// exchanged. 8-bit modes show the stored byte either way, and 15- and 16-bit
// modes pack red into the high bits whatever the exchange flag says.
enum PixelForm : uint8_t {
    FORM_INDEXED_8,  // palette indexes of a colour picture
    FORM_GREY_8,     // grey levels under the grey ramp
    FORM_GREY_16,
    FORM_COLOUR_16,
    FORM_GREY_24,
    FORM_COLOUR_24,
    FORM_SWAPPED_24,
    FORM_GREY_32,
    FORM_COLOUR_32,
    FORM_SWAPPED_32,
    PIXEL_FORM_COUNT
};

// The form in force; chosen when the image store is opened, before it is sized.
extern PixelForm pixel_form;

// Sets pixel_form from the display mode, `grayscale` and `swap_red_blue`;
// false, with the form left as it was, for a mode of no 1 to 4 bytes a pixel.
bool choose_pixel_form();

constexpr bool is_grey_form(PixelForm form) {
    return form == FORM_GREY_8 || form == FORM_GREY_16 || form == FORM_GREY_24 || form == FORM_GREY_32;
}
