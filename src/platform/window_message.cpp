// A message window of the desktop, through SDL's message box, which needs
// no SDL_Init: it is shown once the screen's window is gone.

#include "platform/machine.h"
#include "platform/window_sdl_loader.h"

namespace pc {

bool show_message_window(const std::string& title, const std::string& text, MessageKind kind)
{
    std::string error;
    if (!window::load_sdl(error)) return false;
    const Uint32 flags = kind == MessageKind::information ? SDL_MESSAGEBOX_INFORMATION
                         : kind == MessageKind::warning   ? SDL_MESSAGEBOX_WARNING
                                                          : SDL_MESSAGEBOX_ERROR;
    return window::sdl.SDL_ShowSimpleMessageBox(flags, title.c_str(), text.c_str(), nullptr) == 0;
}

}  // namespace pc
