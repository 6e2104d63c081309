// The switch into and out of graphics, with the optional code-page switch.
#pragma once

extern int pre_switch_bios_mode;

void enter_graphics();
void leave_graphics();
