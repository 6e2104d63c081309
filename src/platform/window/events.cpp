// The desktop's events on the presenter's thread: keys and text to the
// PC's codes, the close, and the desktop's requests for the window's
// content.

#include <unistd.h>

#include "platform/window/keys.h"
#include "platform/window/thread.h"

namespace pc::window {
namespace {

constexpr const char* WAYLAND_CONNECTION_LOST = "lost the connection to the Wayland display";

}  // namespace

// Ends a wait of the program's on the thread (see Shared::wake).
void wake_waiting_program(const Shared& shared)
{
    if (shared.wake < 0) return;
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = write(shared.wake, &one, sizeof one);
}

void WindowThread::handle_event(const SDL_Event& event)
{
    switch (event.type) {
    case SDL_QUIT: window_ended(); break;
    case SDL_KEYDOWN:
        if (event.key.keysym.scancode < keys_held_.size()) keys_held_[event.key.keysym.scancode] = true;
        handle_key(event.key);
        break;
    case SDL_KEYUP:
        if (event.key.keysym.scancode < keys_held_.size()) keys_held_[event.key.keysym.scancode] = false;
        break;
    case SDL_TEXTINPUT: handle_text(event.text.text); break;
    case SDL_SYSWMEVENT:
        if (event.syswm.msg) note_desktop_event(*event.syswm.msg, focus_keys_);
        break;
    case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_CLOSE) window_ended();
        else if (event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) window_focus_gained(focus_keys_);
        else if (screen_ready() && !shared_.closed && !ending() &&
                 (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
                  event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)) {
            present_due_ = true;
            if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) surface_new_ = image_stale_ = true;
        }
        break;
    default: break;  // the PC's wake-ups among them
    }
}

// Non-printing keys; printable characters arrive as text.
void WindowThread::handle_key(const SDL_KeyboardEvent& key)
{
    // Down before the focus came, or its repeat.
    if (!take_key_event(focus_keys_, static_cast<unsigned>(key.keysym.scancode), key.repeat != 0)) return;
    if (toggles_full_screen(key.keysym)) {
        if (!key.repeat) toggle_full_screen();
        return;  // never reaches the program
    }
    const KeyCodes codes = key_codes(key.keysym);
    // Together: the scan code waits as soon as the 0 does.
    if (codes.count) deliver(codes.codes, codes.count);
}

void WindowThread::handle_text(const char* text)
{
    if (!take_text_event(focus_keys_)) return;
    int codes[SDL_TEXTINPUTEVENT_TEXT_SIZE];
    const size_t count = text_codes(text, codes, SDL_TEXTINPUTEVENT_TEXT_SIZE);
    if (count) deliver(codes, count);
}

void WindowThread::deliver(const int* codes, size_t count)
{
    if (shared_.closed) return;
    {
        std::lock_guard<std::mutex> hold(shared_.lock);
        shared_.keys.insert(shared_.keys.end(), codes, codes + count);
        shared_.key_count.store(shared_.keys.size(), std::memory_order_release);
    }
    wake_program();
}

// A program that waits for a key or for its picture's bytes hears the key
// or the close at once.
void WindowThread::wake_program() { wake_waiting_program(shared_); }

// SDL tells of the window's end: the user's close, or the compositor gone.
void WindowThread::window_ended()
{
    look_at_display();
    mark_closed();
}

// A compositor that went away (quit, killed) leaves SDL with a connection
// that can never be used again: the loss is told, as X11's is.
void WindowThread::look_at_display()
{
    if (window_ && display_wait_.failed && display_wait_.failed(display_wait_.display))
        connection_lost(shared_, WAYLAND_CONNECTION_LOST);
}

// The user closed the window: hide it at once; the machine ends the program.
void WindowThread::mark_closed()
{
    {
        std::lock_guard<std::mutex> hold(shared_.lock);
        shared_.closed = true;
        shared_.keys.clear();
        shared_.key_count.store(0, std::memory_order_release);
    }
    wake_program();
    if (window_) sdl.SDL_HideWindow(window_);
}

}  // namespace pc::window
