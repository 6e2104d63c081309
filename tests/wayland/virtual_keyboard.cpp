// A keyboard for the Wayland tests: a client of the compositor's virtual
// keyboard protocol with the standard US keymap (libxkbcommon's evdev rules),
// so that native and XWayland windows alike get the keys a real keyboard
// gives. It reads commands from standard input, one a line, and answers
// each with "ok" once the compositor has taken it:
//
//   down CODE | up CODE    a key pressed or let go, by its evdev code
//   tap CODE...            each key pressed and let go in turn
//
// Modifiers (Shift 42, Ctrl 29, Alt 56) are keys like the others: their
// state goes to the compositor with each change, as a keyboard's does.

#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include "virtual-keyboard-unstable-v1-client-protocol.h"

namespace {

struct Globals {
    wl_seat* seat = nullptr;
    zwp_virtual_keyboard_manager_v1* manager = nullptr;
};

void global_added(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
    Globals& globals = *static_cast<Globals*>(data);
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && !globals.seat)
        globals.seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    else if (std::strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0)
        globals.manager = static_cast<zwp_virtual_keyboard_manager_v1*>(
            wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
}

void global_removed(void*, wl_registry*, uint32_t) {}

const wl_registry_listener REGISTRY_LISTENER = {global_added, global_removed};

uint32_t now_ms() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<uint32_t>(t.tv_sec * 1000 + t.tv_nsec / 1000000);
}

class Keyboard {
public:
    Keyboard(zwp_virtual_keyboard_v1* keyboard, xkb_state* state) : keyboard_(keyboard), state_(state) {}

    void key(uint32_t code, bool down) {
        zwp_virtual_keyboard_v1_key(keyboard_, now_ms(), code,
                                    down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
        // xkb key codes are the evdev ones plus 8.
        if (xkb_state_update_key(state_, code + 8, down ? XKB_KEY_DOWN : XKB_KEY_UP) != 0)
            zwp_virtual_keyboard_v1_modifiers(keyboard_, xkb_state_serialize_mods(state_, XKB_STATE_MODS_DEPRESSED),
                                              xkb_state_serialize_mods(state_, XKB_STATE_MODS_LATCHED),
                                              xkb_state_serialize_mods(state_, XKB_STATE_MODS_LOCKED),
                                              xkb_state_serialize_layout(state_, XKB_STATE_LAYOUT_EFFECTIVE));
    }

private:
    zwp_virtual_keyboard_v1* keyboard_;
    xkb_state* state_;
};

// The keymap as the compositor reads it: a sealed-off file of its text.
bool send_keymap(zwp_virtual_keyboard_v1* keyboard, xkb_keymap* keymap) {
    char* text = xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
    if (!text) return false;
    const size_t size = std::strlen(text) + 1;
    const int fd = memfd_create("keymap", MFD_CLOEXEC);
    const bool written = fd >= 0 && write(fd, text, size) == static_cast<ssize_t>(size);
    std::free(text);
    if (!written) return false;
    zwp_virtual_keyboard_v1_keymap(keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, static_cast<uint32_t>(size));
    return true;
}

}  // namespace

int main() {
    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        std::fprintf(stderr, "virtual_keyboard: no Wayland display\n");
        return 1;
    }
    Globals globals;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &REGISTRY_LISTENER, &globals);
    wl_display_roundtrip(display);
    if (!globals.seat || !globals.manager) {
        std::fprintf(stderr, "virtual_keyboard: the compositor offers no seat or no virtual keyboards\n");
        return 1;
    }
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    const xkb_rule_names names = {"evdev", "pc105", "us", "", ""};
    xkb_keymap* keymap = context ? xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS) : nullptr;
    if (!keymap) {
        std::fprintf(stderr, "virtual_keyboard: no US keymap from libxkbcommon\n");
        return 1;
    }
    zwp_virtual_keyboard_v1* device =
        zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(globals.manager, globals.seat);
    if (!send_keymap(device, keymap)) {
        std::fprintf(stderr, "virtual_keyboard: cannot hand over the keymap\n");
        return 1;
    }
    xkb_state* state = xkb_state_new(keymap);
    Keyboard keyboard(device, state);
    if (wl_display_roundtrip(display) < 0) return 1;
    std::cout << "ok" << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream words(line);
        std::string command;
        words >> command;
        uint32_t code = 0;
        if (command == "down" || command == "up") {
            if (words >> code) keyboard.key(code, command == "down");
        } else if (command == "tap") {
            while (words >> code) {
                keyboard.key(code, true);
                keyboard.key(code, false);
                // Apart in time, as typed: XWayland takes presses of one
                // moment for the server's own repeats.
                wl_display_roundtrip(display);
                usleep(20000);
            }
        } else if (!command.empty()) {
            std::fprintf(stderr, "virtual_keyboard: unknown command %s\n", command.c_str());
            return 2;
        }
        if (wl_display_roundtrip(display) < 0) return 1;
        std::cout << "ok" << std::endl;
    }
    zwp_virtual_keyboard_v1_destroy(device);
    wl_display_roundtrip(display);
    xkb_state_unref(state);
    xkb_keymap_unref(keymap);
    xkb_context_unref(context);
    wl_display_disconnect(display);
    return 0;
}
