#pragma once

// Runs a benchmark's own side in a child process, so its peak resident set
// (from wait4) and its time are its alone.

#include "bench/bench_common.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace bench {

struct ChildResult {
    double seconds = -1;
    double peakMB = -1;
    std::string output;
    bool ok = false;  // exited with 0
};

// Runs argv with stdout into a pipe (or the file outFile) and measures it.
inline ChildResult RunChild(const std::vector<std::string>& args, bool bKeepOutput,
                            const std::string& outFile = "/dev/null")
{
    ChildResult result;
    int fds[2];
    if (pipe(fds) != 0)
        return result;
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const auto t = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        int out = bKeepOutput ? fds[1] : open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(out, 1);
        close(fds[0]);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(fds[1]);
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        result.output.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    struct rusage ru {};
    if (pid < 0 || wait4(pid, &status, 0, &ru) != pid)
        return result;
    result.seconds = Since(t);
    result.peakMB = static_cast<double>(ru.ru_maxrss) / 1024.0;
    result.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return result;
}

// This program, to start again as a child.
inline std::string SelfPath()
{
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

} // namespace bench
