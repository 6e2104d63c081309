// A message window of the desktop, through SDL's message box, which needs
// no SDL_Init: it is shown once the screen's window is gone.
//
// On X11 SDL shows the box from a child it forks and waits for, so a
// program that ended by a signal alone would leave that child and its window
// on the desktop. The box is therefore shown from a child of ours that leads
// a process group of its own, which SDL's child joins: a stop signal to the
// program ends that group first, and the group ends itself when the program
// goes in any other way (SIGKILL too).

#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <iterator>

#include "platform/machine.h"
#include "platform/window/sdl_loader.h"

namespace pc {
namespace {

constexpr int STOP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};
// Sent to the box's group when the program goes without a word.
constexpr int PROGRAM_GONE = SIGTERM;

// The group that shows the box, 0 while there is none. Written before the
// stop signals are let in and after they are held back again.
volatile sig_atomic_t box_group = 0;

sigset_t stop_signals()
{
    sigset_t set;
    sigemptyset(&set);
    for (const int sig : STOP_SIGNALS) sigaddset(&set, sig);
    return set;
}

// A stop signal that the program was started with ignored stays ignored.
void set_stop_handlers(void (*handler)(int), struct sigaction* previous)
{
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < std::size(STOP_SIGNALS); ++i) {
        struct sigaction now = {};
        sigaction(STOP_SIGNALS[i], nullptr, &now);
        if (previous) previous[i] = now;
        if (now.sa_handler != SIG_IGN) sigaction(STOP_SIGNALS[i], &action, nullptr);
    }
}

// In the program: the box goes, then the program, by the signal it got.
void end_box_then_program(int sig)
{
    if (box_group > 0) kill(-box_group, SIGKILL);
    signal(sig, SIG_DFL);
    raise(sig);
}

// In the box's group: every member goes at once, this one too.
void end_box_group(int) { kill(0, SIGKILL); }

// The child's part; its exit status says whether the box was shown.
[[noreturn]] void show_in_group(pid_t program, const std::string& title, const std::string& text, Uint32 flags)
{
    setpgid(0, 0);
    set_stop_handlers(end_box_group, nullptr);
    prctl(PR_SET_PDEATHSIG, PROGRAM_GONE);
    if (getppid() != program) _exit(1);  // it went before the line above
    const sigset_t stop = stop_signals();
    pthread_sigmask(SIG_UNBLOCK, &stop, nullptr);
    _exit(window::sdl.SDL_ShowSimpleMessageBox(flags, title.c_str(), text.c_str(), nullptr) == 0 ? 0 : 1);
}

}  // namespace

bool show_message_window(const std::string& title, const std::string& text, MessageKind kind)
{
    std::string error;
    if (!window::load_sdl(error)) return false;
    const Uint32 flags = kind == MessageKind::information ? SDL_MESSAGEBOX_INFORMATION
                         : kind == MessageKind::warning   ? SDL_MESSAGEBOX_WARNING
                                                          : SDL_MESSAGEBOX_ERROR;
    // Held back until the group is there to be ended with the program.
    const sigset_t stop = stop_signals();
    sigset_t before;
    pthread_sigmask(SIG_BLOCK, &stop, &before);
    struct sigaction previous[std::size(STOP_SIGNALS)];
    set_stop_handlers(end_box_then_program, previous);
    const pid_t program = getpid();
    const pid_t child = fork();
    if (child == 0) show_in_group(program, title, text, flags);
    int status = 1 << 8;
    if (child > 0) {
        setpgid(child, child);  // here as well, so that the group is there whichever runs first
        box_group = child;
        pthread_sigmask(SIG_UNBLOCK, &stop, nullptr);
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {}
        pthread_sigmask(SIG_BLOCK, &stop, nullptr);
        box_group = 0;
    }
    for (size_t i = 0; i < std::size(STOP_SIGNALS); ++i) sigaction(STOP_SIGNALS[i], &previous[i], nullptr);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace pc
