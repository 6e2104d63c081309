// The one active mode of the run.
#include "vesa/display_mode.h"

DisplayMode display_mode;
