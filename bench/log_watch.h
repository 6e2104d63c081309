// What the benchmarks that time the viewer through its BIOS log share: the
// viewer started headless with its log on a pipe (descriptor 3), its output
// thrown away, and the log read back line by line, each line stamped as it
// arrives; the log is flushed line by line, so a stamp is the moment the
// viewer made the call.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace log_watch {

using Clock = std::chrono::steady_clock;

inline double ms_since(Clock::time_point start, Clock::time_point end) {
    return std::chrono::duration<double, std::milli>(end - start).count();
}

inline double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Child {
    pid_t pid = -1;
    int log = -1;  // the log's reading end, -1 without one
    Clock::time_point start;
};

// Starts argv; with `watch_log` its BIOS log comes back on a pipe.
inline Child start(const std::vector<std::string>& argv, bool watch_log) {
    int log_pipe[2] = {-1, -1};
    if (watch_log && pipe(log_pipe) != 0) std::exit(2);
    Child child;
    child.start = Clock::now();
    child.pid = fork();
    if (child.pid == 0) {
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        std::FILE* null = std::fopen("/dev/null", "w");
        dup2(fileno(null), 1);
        dup2(fileno(null), 2);
        if (watch_log) {
            dup2(log_pipe[1], 3);
            setenv("MORVANE_BIOS_LOG", "/dev/fd/3", 1);
        }
        execvp(args[0], args.data());
        _exit(127);
    }
    if (watch_log) close(log_pipe[1]);
    child.log = log_pipe[0];
    return child;
}

// Hands each whole line of the child's log, with the moment it came, to
// on_line(line, now), until the log ends; then closes it.
template <typename OnLine>
void read_lines(Child& child, OnLine on_line) {
    if (child.log < 0) return;
    std::string pending;
    char chunk[4096];
    ssize_t got;
    while ((got = read(child.log, chunk, sizeof chunk)) > 0) {
        const Clock::time_point now = Clock::now();
        pending.append(chunk, static_cast<size_t>(got));
        size_t line_end;
        while ((line_end = pending.find('\n')) != std::string::npos) {
            on_line(pending.substr(0, line_end), now);
            pending.erase(0, line_end + 1);
        }
    }
    close(child.log);
    child.log = -1;
}

}  // namespace log_watch
