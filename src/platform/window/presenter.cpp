// The SDL2 window presenter, the emulated PC's side: shows the emulated VESA
// screen in a desktop window and takes the real keyboard's codes.
//
// All of SDL runs on the presenter's own thread (window/thread.cpp). This
// side only copies the visible screen into a shared frame and takes keys
// from a shared queue, so it does not wait on the display server except in
// a key read that waits, and at start-up to learn that there is one: on X11
// a bare connection to the server answers that, and SDL comes up on its
// thread while the program already runs. The machine sees only
// pc::Presenter.

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>

#include "platform/machine_state.h"
#include "platform/pc.h"
#include "platform/window/presenter.h"

namespace pc {
namespace {

using namespace window;

// How often a wait on the window's thread looks again when it has no
// wake-up handle to wait on (the eventfd could not be made).
constexpr auto UNWOKEN_SLICE = std::chrono::milliseconds(20);
// How long the end waits for the window's thread to let go of the display.
constexpr auto TEARDOWN_LIMIT = std::chrono::seconds(2);
constexpr const char* DISPLAY_SILENT =
    "the display did not answer as the window closed; the window is left to go with the process";

// "Morvane - <file name> - mode 112h 640x480x24".
std::string window_title(const ScreenMode& screen)
{
    const CardMode& mode = *screen.mode;
    char tail[64];
    std::snprintf(tail, sizeof tail, "mode %03Xh %ux%ux%u", static_cast<unsigned>(screen.number), unsigned{mode.width},
                  unsigned{mode.height}, unsigned{mode.bpp});
    // The picture's own name, without the directories on the command line,
    // as text whatever its bytes: a byte that is no printable character (a
    // control byte, one of another encoding) as \xNN.
    std::string file = picture_name();
    file = printable_name(file.substr(file.find_last_of('/') + 1).c_str());
    std::string title = "Morvane - ";
    if (!file.empty()) title += file + " - ";
    return title + tail;
}

class WindowPresenter final : public Presenter {
public:
    explicit WindowPresenter(std::string drivers, DisplayProbe probe) : drivers_(std::move(drivers))
    {
        shared_->probe = probe;
        shared_->wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        shared_->thread_wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    }
    WindowPresenter(const WindowPresenter&) = delete;
    WindowPresenter& operator=(const WindowPresenter&) = delete;
    ~WindowPresenter() override;

    bool start(bool wait_for_sdl, std::string& error);
    void mode_entered() override;
    void mode_left() override;
    void refresh(bool force) override;
    int next_key(bool wait) override;
    bool closed() const override { return shared_->closed; }
    int wake_handle() const override { return shared_->wake; }

private:
    void post(WindowCommand command);
    void copy_frame();
    void wake_thread();
    template <typename Done>
    bool wait_on_thread(std::unique_lock<std::mutex>& hold, const Done& done, Clock::time_point limit);

    // Held by the thread too: one left behind at the end keeps what it uses.
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
    const std::string drivers_;
    std::thread thread_;
    bool window_wanted_ = false;  // a VESA mode is in force
    size_t frame_bytes_ = 0;      // bytes of its visible rows
    uint64_t mode_serial_ = 0;
    uint64_t frame_serial_ = 0;  // the last frame copied
    Clock::time_point next_copy_{};
};

// Starts the thread with every signal blocked, so that SIGINT and SIGTERM
// keep coming to the program's thread, and waits until SDL's library is
// loaded and, with `wait_for_sdl`, until SDL is up or failed.
bool WindowPresenter::start(bool wait_for_sdl, std::string& error)
{
    if (!wait_for_sdl && !keep_own_locale()) wait_for_sdl = true;
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &previous);
    try {
        thread_ = std::thread([shared = shared_, drivers = drivers_] { run_window_thread(*shared, drivers); });
    } catch (const std::system_error&) {
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        error = "cannot start the window's thread";
        return false;
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    std::unique_lock<std::mutex> hold(shared_->lock);
    shared_->changed.wait(hold, [&] { return wait_for_sdl ? shared_->started : shared_->loaded; });
    error = shared_->start_error;
    if (!error.empty()) return false;
    shared_->start_unwatched = !shared_->started;
    return true;
}

// The thread closes the window and ends; the process may be on its way out
// through exit(), which waits here until it has, for at most
// TEARDOWN_LIMIT: a display server that does not answer (stopped, or
// frozen) would keep the thread in a round trip for good. A stop signal in
// that wait ends it at once. A thread that lost its display never ends. A
// thread not waited for is left where it is, the window with it, and the
// process ends around it; what it shares stays with it.
WindowPresenter::~WindowPresenter()
{
    // Never waited for from itself, should something end the process there.
    bool left = thread_.get_id() == std::this_thread::get_id();
    if (!left && thread_.joinable()) {
        std::unique_lock<std::mutex> hold(shared_->lock);
        shared_->quit = true;
        wake_thread();
        const int signals = detail::interrupts_noted();
        wait_on_thread(
            hold, [&] { return shared_->finished || shared_->lost || detail::interrupts_noted() != signals; },
            Clock::now() + TEARDOWN_LIMIT);
        if (!shared_->finished && !shared_->lost) std::fprintf(stderr, "morvane: %s\n", DISPLAY_SILENT);
        left = !shared_->finished;
    }
    if (left) {
        thread_.detach();
        return;  // the thread may still hold the probe
    }
    if (thread_.joinable()) thread_.join();
    release_probe(shared_->probe);  // when the thread never got to it
}

// Opens the window for the new mode, or resizes it when one is already open.
void WindowPresenter::mode_entered()
{
    const ScreenMode screen = screen_mode();
    if (!screen.vesa || !screen.mode) return;
    const CardMode& mode = *screen.mode;
    WindowCommand command;
    command.open = true;
    command.mode_serial = ++mode_serial_;
    command.layout.pixels = pixel_layout(mode);
    command.converter = choose_argb_converter(mode);
    command.title = window_title(screen);
    // Every byte the converter reads: whole rows `pitch` apart, the last one
    // `width` pixels long.
    const PixelLayout& layout = command.layout.pixels;
    const uint64_t step = std::max<uint32_t>(layout.bytes_per_pixel, 1);
    frame_bytes_ =
        layout.height == 0
            ? 0
            : static_cast<size_t>(uint64_t{layout.height - 1} * layout.pitch + uint64_t{layout.width} * step);
    window_wanted_ = true;
    post(std::move(command));
    next_copy_ = Clock::time_point{};
    refresh(true);
}

void WindowPresenter::mode_left()
{
    window_wanted_ = false;
    post(WindowCommand{});
}

void WindowPresenter::post(WindowCommand command)
{
    std::lock_guard<std::mutex> hold(shared_->lock);
    shared_->commands.push_back(std::move(command));
    wake_thread();
}

// Unless forced, a frame goes over only when one is due: one clock read
// otherwise. The thread's own pace (a slow server) can push the next one out.
void WindowPresenter::refresh(bool force)
{
    if (!window_wanted_ || closed()) return;
    const Clock::time_point now = Clock::now();
    if (!force) {
        if (now < next_copy_) return;
        const Clock::time_point due{Clock::duration{shared_->frame_due.load(std::memory_order_relaxed)}};
        if (now < due) {
            next_copy_ = due;
            return;
        }
    }
    next_copy_ = now + FRAME_INTERVAL;
    copy_frame();
}

// Copies the visible rows and the DAC into the shared frame, replacing one
// the thread has not dealt with yet.
void WindowPresenter::copy_frame()
{
    video_memory();  // window A's pending writes folded in
    const size_t size = video_memory_size();
    std::lock_guard<std::mutex> hold(shared_->lock);
    Frame& frame = shared_->frame;
    frame.bytes.resize(frame_bytes_);
    const size_t copied = std::min(frame_bytes_, size);
    detail::read_video(0, frame.bytes.data(), copied);
    // Pixels that run past the card's memory read as zeros.
    std::fill(frame.bytes.begin() + static_cast<std::ptrdiff_t>(copied), frame.bytes.end(), uint8_t{0});
    std::memcpy(frame.dac, dac(), sizeof frame.dac);
    frame.serial = ++frame_serial_;
    frame.mode_serial = mode_serial_;
    frame.waiting = true;
    wake_thread();
}

// Ends the thread's wait; a wake-up that cannot be written leaves the
// thread to its own time-out.
void WindowPresenter::wake_thread()
{
    if (shared_->thread_wake < 0) return;
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = write(shared_->thread_wake, &one, sizeof one);
}

// Waits, the lock held around each test and let go in between, until `done`
// holds (true) or `limit` passes (false). The handle is cleared before each
// test and the window's thread writes it after each change a waiter tests
// (a key, the close, the connection lost, a frame dealt with that a read
// waits for, the thread's end), so that no change made after a test is
// missed; the stop signals come in only inside the wait, so that one noted
// after the test ends it too (`done` tests for those a wait ends at).
template <typename Done>
bool WindowPresenter::wait_on_thread(std::unique_lock<std::mutex>& hold, const Done& done, Clock::time_point limit)
{
    const sigset_t stop = detail::stop_signal_set();
    sigset_t before;
    pthread_sigmask(SIG_BLOCK, &stop, &before);
    const int wake = shared_->wake;
    bool met = false;
    for (;;) {
        if (wake >= 0) {
            uint64_t count = 0;
            [[maybe_unused]] const ssize_t n = read(wake, &count, sizeof count);
        }
        met = done();
        const Clock::time_point now = Clock::now();
        if (met || now >= limit) break;
        // No limit and a handle: no time-out at all.
        const bool timed = limit != Clock::time_point::max() || wake < 0;
        timespec timeout = {};
        if (timed) {
            Clock::duration left = limit - now;
            if (wake < 0) left = std::min<Clock::duration>(left, UNWOKEN_SLICE);
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
            timeout = {static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
        }
        pollfd fd = {wake, POLLIN, 0};
        hold.unlock();
        ppoll(&fd, wake >= 0 ? 1 : 0, timed ? &timeout : nullptr, &before);
        hold.lock();
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return met;
}

int WindowPresenter::next_key(bool wait)
{
    // Polls come once per drawn row: an atomic read when nothing was typed.
    if (!wait && shared_->key_count.load(std::memory_order_acquire) == 0) return -1;
    std::unique_lock<std::mutex> hold(shared_->lock);
    if (wait && window_wanted_) {
        // Returns only once the screen drawn before this read is on show, so
        // that the user (or a test) sees what the program waits on.
        shared_->shown_awaited = frame_serial_;
        wait_on_thread(
            hold,
            [&] {
                return shared_->closed || interrupt_requested() ||
                       (!shared_->keys.empty() && shared_->shown_serial >= frame_serial_);
            },
            Clock::time_point::max());
        shared_->shown_awaited = 0;
    }
    if (shared_->closed || shared_->keys.empty()) return -1;
    const int code = shared_->keys.front();
    shared_->keys.pop_front();
    shared_->key_count.store(shared_->keys.size(), std::memory_order_release);
    return code;
}

}  // namespace

window::Shared::~Shared()
{
    if (wake >= 0) close(wake);
    if (thread_wake >= 0) close(thread_wake);
}

std::unique_ptr<Presenter> make_window_presenter(std::string& error)
{
    // Only the desktops named by the environment are tried: otherwise SDL
    // falls back to the console or to its drivers without a screen. A user
    // who sets SDL_VIDEODRIVER gets that driver.
    std::string drivers;
    DisplayProbe probe;
    // Without an answer from the X server, SDL_Init's own result decides
    // (another driver may still work).
    bool wait_for_sdl = true;
    if (!window::users_video_drivers()) {
        const char* display = std::getenv("DISPLAY");
        const bool x11 = display != nullptr;
        const bool wayland = std::getenv("WAYLAND_DISPLAY") != nullptr;
        if (!x11 && !wayland) {
            error = "no display available (neither DISPLAY nor WAYLAND_DISPLAY is set)";
            return nullptr;
        }
        // A Wayland session's own compositor first: its X server (XWayland)
        // is only a stand-in for X11 programs, started on demand, and the
        // X probe is not made there.
        drivers = wayland && x11 ? "wayland,x11" : wayland ? "wayland" : "x11";
        if (x11 && !wayland) {
            const ProbeResult result = probe_x_display(probe);
            if (result == ProbeResult::refused) {
                error = std::string("cannot connect to the X display \"") + display + "\"";
                return nullptr;
            }
            wait_for_sdl = result != ProbeResult::answered;
        }
    }
    auto presenter = std::make_unique<WindowPresenter>(std::move(drivers), probe);
    if (!presenter->start(wait_for_sdl, error)) return nullptr;
    return presenter;
}

}  // namespace pc
