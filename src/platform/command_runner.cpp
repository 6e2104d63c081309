// The command runner: COMSPEC run as "COMSPEC /c line" without a host shell,
// or, without COMSPEC, a small stand-in for COMMAND.COM that knows the
// console code-page switch "chev" and the ">nul" redirection. A stop signal
// while COMSPEC runs ends the command, and the program goes its way out;
// a command started after one is given a second, not waited for unbounded.

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "platform/machine_state.h"

namespace pc {
namespace {

std::string lower(std::string text)
{
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// A command that a stop signal has ended gets this long to go before the
// rest of its process group is killed outright.
constexpr int END_GRACE_MS = 1000;

int64_t now_ms()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1000000;
}

// Waits for `child`, the leader of its own process group, with the stop
// signals held back except inside ppoll (mask `unblocked`), so that none is
// missed between a test and the wait. A stop signal that comes meanwhile
// (more than the `seen` noted when the command began) ends the whole group:
// SIGTERM, then SIGKILL when it has not gone within the grace. A command
// started after a stop signal (the way out's "chev jp") runs on the same
// grace from its start, then its group is killed: the user has asked the
// program to end, and a command that hangs must not keep it.
void wait_for_command(pid_t child, const sigset_t& unblocked, int seen)
{
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
    // When SIGKILL goes, once SIGTERM has gone or a stop signal came before.
    int64_t kill_at = seen > 0 ? now_ms() + END_GRACE_MS : -1;
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child || (done < 0 && errno != EINTR)) break;
        if (kill_at < 0 && detail::interrupts_noted() != seen) {
            kill(-child, SIGTERM);
            kill_at = now_ms() + END_GRACE_MS;
        }
        if (kill_at >= 0 && now_ms() >= kill_at) {
            kill(-child, SIGKILL);
            kill_at = INT64_MAX;
        }
        // Without a pidfd (an old kernel) the end of the child is looked
        // for in short slices.
        int64_t wait_ms = pidfd >= 0 ? -1 : 10;
        if (kill_at >= 0 && kill_at != INT64_MAX) {
            const int64_t left = std::max<int64_t>(kill_at - now_ms(), 0);
            wait_ms = wait_ms < 0 ? left : std::min(wait_ms, left);
        }
        const timespec slice{static_cast<time_t>(wait_ms / 1000), static_cast<long>(wait_ms % 1000) * 1000000};
        pollfd fd{pidfd, POLLIN, 0};
        ppoll(pidfd >= 0 ? &fd : nullptr, pidfd >= 0 ? 1 : 0, wait_ms < 0 ? nullptr : &slice, &unblocked);
    }
    if (pidfd >= 0) close(pidfd);
}

// Started with posix_spawn: the program has threads (the window's, the
// heap's workers), and a fork would copy one of them in the middle of
// whatever it holds. The command leads a process group of its own, so that
// ending it ends whatever it started; it gets the default for SIGPIPE, which
// the program ignores, and the signal mask the program had.
void run_comspec(const char* comspec, const char* line)
{
    std::fflush(stdout);
    std::fflush(stderr);
    const sigset_t stop = detail::stop_signal_set();
    sigset_t before;
    pthread_sigmask(SIG_BLOCK, &stop, &before);
    const int seen = detail::interrupts_noted();
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &before);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
    char slash_c[] = "/c";
    char* argv[] = {const_cast<char*>(comspec), slash_c, const_cast<char*>(line), nullptr};
    pid_t child = -1;
    if (posix_spawn(&child, comspec, nullptr, &attributes, argv, environ) == 0) wait_for_command(child, before, seen);
    posix_spawnattr_destroy(&attributes);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

// Strips a trailing ">nul" (any case, spaces allowed after '>'); true if found.
bool strip_nul_redirection(std::string& line)
{
    const size_t gt = line.rfind('>');
    if (gt == std::string::npos) return false;
    std::istringstream rest(line.substr(gt + 1));
    std::string target, more;
    rest >> target;
    if (lower(target) != "nul" || (rest >> more)) return false;
    line.erase(gt);
    return true;
}

void run_builtin(const char* text)
{
    std::string line = text;
    const bool to_nul = strip_nul_redirection(line);
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    if (words.empty()) return;
    if (lower(words[0]) == "chev" && words.size() >= 2) {
        const std::string which = lower(words[1]);
        if (which == "us" || which == "jp") {
            detail::machine().code_page = which == "us" ? 437 : 932;
            return;
        }
    }
    if (!to_nul) {
        std::fputs("Bad command or file name\n", stdout);
        std::fflush(stdout);
    }
}

}  // namespace

void run_command(const char* line)
{
    if (!line) line = "";
    detail::log_line("EXEC %s", line);
    const char* comspec = std::getenv("COMSPEC");
    if (comspec && *comspec) run_comspec(comspec, line);
    else run_builtin(line);
}

}  // namespace pc
