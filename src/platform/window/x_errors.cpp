// The X server's errors, met inside Xlib on the presenter's thread: a
// protocol error and a lost connection close the window instead of ending
// the process. A lost connection to any display ends here.

#include <unistd.h>

#include <cstdio>

#include "platform/window/thread.h"

namespace pc::window {
namespace {

constexpr const char* CONNECTION_LOST = "lost the connection to the X display";

// The thread's shared record while SDL may call Xlib on it. Xlib met on
// any other thread finds none: a protocol error is passed over there, and a
// lost connection ends the process as Xlib itself does.
thread_local Shared* x_watched = nullptr;

// A protocol error (the window destroyed by another client, a request the
// server refused) leaves the window in doubt: it counts as closed, and the
// program goes its way out as when the user closes it.
void x_error_seen()
{
    if (!x_watched) return;
    Shared& shared = *x_watched;
    std::lock_guard<std::mutex> hold(shared.lock);
    shared.closed = true;
    shared.keys.clear();
    shared.key_count.store(0, std::memory_order_release);
    wake_waiting_program(shared);
}

// A lost connection (xkill, a server that went away): SDL cannot be used
// again, nor left, and Xlib ends the process if this returns.
void x_connection_lost()
{
    if (x_watched) connection_lost(*x_watched, CONNECTION_LOST);
}

}  // namespace

// The window counts as closed and the thread stays here until the process
// ends; the PC's side no longer waits for it.
void connection_lost(Shared& shared, const char* reason)
{
    {
        std::lock_guard<std::mutex> hold(shared.lock);
        // A program that already runs is told why its window went; one that
        // still waits for the start is refused with the reason.
        const bool program_runs = shared.start_unwatched || (shared.started && shared.start_error.empty());
        if (program_runs) std::fprintf(stderr, "morvane: %s\n", reason);
        if (!shared.started) {
            shared.loaded = shared.started = true;
            shared.start_error = reason;
        }
        shared.closed = true;
        shared.lost = true;
        shared.keys.clear();
        shared.key_count.store(0, std::memory_order_release);
        // Under the lock: the PC's side may let go of `shared` once it sees
        // `lost`. A start still waited for hears of it through `changed`.
        shared.changed.notify_all();
        wake_waiting_program(shared);
    }
    for (;;) pause();  // every signal is blocked on this thread
}

void watch_x_errors(Shared* shared) { x_watched = shared; }

void take_over_x_errors_here() { take_over_x_errors(x_error_seen, x_connection_lost); }

}  // namespace pc::window
