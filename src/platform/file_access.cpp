// The picture file as the program opens and reads it. A FIFO with no writer
// yet, or a pipe with nothing written, makes the program wait; a user who
// stops it then (SIGINT, SIGTERM, SIGHUP) must not have the wait swallow the
// signal, so no call here sleeps where a stop signal could be missed: the
// open never waits for a writer, and a read first waits in ppoll, which
// takes the signal even while it is held back everywhere else. A regular
// file never makes a read wait, so its reads skip that watch. While the
// picture is decoded the program waits through wait_for_file instead, which
// also ends for a key or a window close and every 10 ms, so that the
// program can listen for Esc while the bytes are slow to come.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <ctime>

#include "platform/machine.h"
#include "platform/machine_state.h"
#include "platform/pc.h"

namespace pc {
namespace {

int regular_file_handle = -1;  // the handle last opened, when it is a regular file

// How long a wait for the file's bytes goes without a key test: short enough
// that a scripted key's after:N count runs on at a known pace.
constexpr long KEYBOARD_SLICE_NS = 10'000'000;

sigset_t stop_signals()
{
    sigset_t set;
    sigemptyset(&set);
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, sig);
    return set;
}

// One wait in ppoll on `fds`, the file's handle first, until it has data or
// its end (ready), a stop signal comes (stopped), or anything else ends the
// wait. The stop signals are let in only while ppoll waits: one that came
// since the test before it is taken there and ends the wait.
FileWait poll_once(pollfd* fds, nfds_t count, const timespec* timeout)
{
    const sigset_t stop = stop_signals();
    sigset_t before;
    sigprocmask(SIG_BLOCK, &stop, &before);
    FileWait result = FileWait::keyboard;
    if (!interrupt_requested()) {
        const int n = ppoll(fds, count, timeout, &before);
        if (n > 0 && fds[0].revents != 0) result = FileWait::ready;
        if (n < 0 && errno != EINTR) result = FileWait::ready;  // let the read itself report the error
    }
    if (interrupt_requested()) result = FileWait::stopped;
    sigprocmask(SIG_SETMASK, &before, nullptr);
    return result;
}

// Waits until `handle` has data or its end, or a stop signal comes (false).
bool wait_for_data(int handle)
{
    pollfd fd = {handle, POLLIN, 0};
    for (;;) {
        // Else a signal of another kind ended the wait.
        const FileWait result = poll_once(&fd, 1, nullptr);
        if (result != FileWait::keyboard) return result == FileWait::ready;
    }
}

// The presenter's wake-up handle, cleared: keys that came before this wait
// are already in its queue, and the caller tests for them as the wait ends.
int cleared_wake_handle()
{
    const Presenter* presenter = detail::machine().presenter.get();
    const int wake = presenter ? presenter->wake_handle() : -1;
    if (wake >= 0) {
        uint64_t count = 0;
        [[maybe_unused]] const ssize_t n = read(wake, &count, sizeof count);
    }
    return wake;
}

}  // namespace

FileWait wait_for_file(int handle)
{
    if (handle == regular_file_handle) return interrupt_requested() ? FileWait::stopped : FileWait::ready;
    pollfd fds[2] = {{handle, POLLIN, 0}, {cleared_wake_handle(), POLLIN, 0}};  // a handle of -1 is passed over
    const timespec slice = {0, KEYBOARD_SLICE_NS};
    return poll_once(fds, 2, &slice);
}

int64_t regular_file_length(int handle)
{
    struct stat status;
    if (handle < 0 || handle != regular_file_handle || fstat(handle, &status) != 0) return -1;
    return status.st_size;
}

int open_file(const char* name, bool& interrupted)
{
    interrupted = interrupt_requested();
    if (interrupted) return -1;
    // Without O_NONBLOCK a FIFO's open waits for a writer; with it the open
    // returns at once and the first read waits instead, where a stop signal
    // is seen.
    const int handle = open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (handle < 0) return -1;
    const int flags = fcntl(handle, F_GETFL);
    if (flags >= 0) fcntl(handle, F_SETFL, flags & ~O_NONBLOCK);
    struct stat status;
    const bool regular = fstat(handle, &status) == 0 && S_ISREG(status.st_mode);
    if (regular) regular_file_handle = handle;
    else if (regular_file_handle == handle) regular_file_handle = -1;
    return handle;
}

int64_t read_file(int handle, void* into, uint32_t bytes, bool& interrupted)
{
    interrupted = false;
    const bool ready = handle == regular_file_handle ? !interrupt_requested() : wait_for_data(handle);
    if (!ready) {
        interrupted = true;
        return -1;
    }
    for (;;) {
        const ssize_t n = read(handle, into, bytes);
        if (n >= 0 || errno != EINTR) return n;
    }
}

}  // namespace pc
