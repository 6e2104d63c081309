// The switch into and out of graphics, with the optional switch of the
// console's code page around it by the external "chev" command.
#include "app/graphics.h"

#include "platform/pc.h"
#include "vesa/bios_services.h"
#include "vesa/display_check.h"
#include "vesa/options.h"

int pre_switch_bios_mode = 0;

// -u: remember the mode, "chev us", then the mode switch (which clears).
void enter_graphics() {
    if (options.switch_code_page) {
        pre_switch_bios_mode = static_cast<int>(vga_get_mode());
        pc::run_command("chev us /f >nul");
    }
    enter_display_mode(static_cast<uint32_t>(options.video_mode));
}

// Exit handler: the text screen back first; with -u, "chev jp" and then the
// mode from before "chev us", which is a BIOS mode and so set both ways.
void leave_graphics() {
    leave_display_mode();
    if (!options.switch_code_page) return;
    pc::run_command("chev jp /f >nul");
    const uint32_t mode = static_cast<uint32_t>(pre_switch_bios_mode);
    vbe_set_mode(mode);
    if (mode < 256) vga_set_mode(mode);
}
