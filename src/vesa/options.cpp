// The one settings record of the run.
#include "vesa/options.h"

Options options;
