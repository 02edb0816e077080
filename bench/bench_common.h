#pragma once

// Helpers the benchmarks share: timing, shell quoting, file sizes and the
// default log.

#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

namespace bench {

using Clock = std::chrono::steady_clock;

inline double Since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

inline std::string TempDir()
{
    const char* t = std::getenv("TMPDIR");
    return t && *t ? t : "/tmp";
}

// The text in single quotes for the shell.
inline std::string Quote(const std::string& s)
{
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

inline int64_t FileSize(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// The 20 MB log in $TMPDIR, made by make_log.sh when it is not there yet.
inline std::string DefaultLog()
{
    const std::string path = TempDir() + "/cv_bench_20M.log";
    if (FileSize(path) != 20 * 1048576) {
        std::string script = __FILE__;
        script = script.substr(0, script.find_last_of('/') + 1) + "make_log.sh";
        (void)std::system((Quote(script) + " " + Quote(path) + " 20M").c_str());
    }
    return path;
}

// The process's peak resident size since the last ResetPeakResident.
inline int64_t PeakResidentBytes()
{
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stoll(line.substr(6)) * 1024;
    return 0;
}

inline void ResetPeakResident()
{
    std::ofstream f("/proc/self/clear_refs");
    f << "5";
}

} // namespace bench
