// The scaling views' records back at their start values.
#pragma once

// The magnified view, the fit views with the shrink's plan, and the
// reduction, as at process start. Nothing they point to is freed.
void reset_scale_records();
