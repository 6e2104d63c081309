// The command runner: COMSPEC run as "COMSPEC /c line" without a host shell,
// or, without COMSPEC, a small stand-in for COMMAND.COM that knows the
// console code-page switch "chev" and the ">nul" redirection.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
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

void run_comspec(const char* comspec, const char* line)
{
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = fork();
    if (child < 0) return;
    if (child == 0) {
        // The program ignores SIGPIPE for itself; the command gets the default.
        signal(SIGPIPE, SIG_DFL);
        char slash_c[] = "/c";
        char* argv[] = {const_cast<char*>(comspec), slash_c, const_cast<char*>(line), nullptr};
        execv(comspec, argv);
        _exit(127);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {}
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
