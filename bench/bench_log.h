#pragma once

// The 2 GiB log the benchmarks read, made once per run by bench/make_log.sh
// (deterministic, never committed). CV_BENCH_LOG_SIZE sets its size
// (default 2G), CV_BENCH_LOG names an existing file to use instead.

#include <QTemporaryDir>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

namespace benchlog {

inline double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Resident memory of this process in bytes.
inline int64_t ResidentBytes()
{
    long nPages = 0, nResident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &nPages, &nResident) != 2)
            nResident = 0;
        std::fclose(f);
    }
    return int64_t(nResident) * 4096;
}

inline bool Run(const std::string& cmd) { return std::system(cmd.c_str()) == 0; }

// Seconds of a shell command's run, and its first output line as a number.
inline double TimeCommand(const std::string& cmd, long long* pnOut)
{
    const double t = Now();
    FILE* p = popen(cmd.c_str(), "r");
    long long n = -1;
    if (p) {
        if (std::fscanf(p, "%lld", &n) != 1)
            n = -1;
        pclose(p);
    }
    if (pnOut)
        *pnOut = n;
    return Now() - t;
}

struct LogFile {
    QTemporaryDir dir;
    std::string path;
    bool ok = false;
    LogFile()
    {
        if (const char* p = std::getenv("CV_BENCH_LOG")) {
            path = p;
            ok = access(p, R_OK) == 0;
            return;
        }
        const char* size = std::getenv("CV_BENCH_LOG_SIZE");
        path = dir.filePath(QStringLiteral("log.txt")).toStdString();
        // The script sits beside this header.
        std::string script = __FILE__;
        script = script.substr(0, script.find_last_of('/') + 1) + "make_log.sh";
        ok = Run("bash '" + script + "' '" + path + "' " + (size ? size : "2G"));
    }
};

inline LogFile& TheLog()
{
    static LogFile log;
    return log;
}

} // namespace benchlog
