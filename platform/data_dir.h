// The user's data folders, computed the same way by the editor and by the
// context-menu library (which links nothing of the editor). Plain C++ and
// POSIX only, so both can include it.
#pragma once

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

namespace cv_data_dir {

// The user's home folder: $HOME when absolute, else the password database.
inline std::string HomeDir()
{
    if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        return home;
    std::vector<char> buf(16384);
    struct passwd pw;
    struct passwd* result = nullptr;
    if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &result) == 0 && result && result->pw_dir)
        return result->pw_dir;
    return {};
}

// The XDG base folder for data, uncleaned; a relative XDG_DATA_HOME is
// ignored, as the base-directory rules say. Empty when there is no home.
inline std::string DataHome()
{
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/')
        return xdg;
    const std::string home = HomeDir();
    if (home.empty())
        return {};
    return home + "/.local/share";
}

// Tidies an absolute path the way the editor's Qt side does (QDir::cleanPath):
// repeated and trailing slashes and "." parts go, ".." takes back the part
// before it and is kept when there is none.
inline std::string TidyPath(const std::string& path)
{
    std::vector<std::string> parts;
    size_t i = 0;
    while (i <= path.size()) {
        const size_t slash = path.find('/', i);
        const size_t end = slash == std::string::npos ? path.size() : slash;
        std::string part = path.substr(i, end - i);
        if (part == "..") {
            if (!parts.empty() && parts.back() != "..")
                parts.pop_back();
            else
                parts.push_back(part);
        } else if (!part.empty() && part != ".") {
            parts.push_back(std::move(part));
        }
        i = end + 1;
    }
    std::string out;
    for (const std::string& part : parts)
        out += "/" + part;
    return out.empty() ? std::string("/") : out;
}

// The editor's data folder, "<data home>/Corvantis"; empty without a home.
inline std::string CorvantisDataDir()
{
    const std::string base = DataHome();
    if (base.empty())
        return {};
    const std::string tidy = TidyPath(base);
    return tidy == "/" ? "/Corvantis" : tidy + "/Corvantis";
}

// Makes the folder and any missing parents with mode 0700, as the editor
// makes its data folder. An existing folder, or a link to one, is fine, and
// so is one another process makes meanwhile; an existing mode is left as
// it is. False with errno set (ENOTDIR when something else has the name).
inline bool MakeFolders(const std::string& path)
{
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return true;
        errno = ENOTDIR;
        return false;
    }
    if (errno != ENOENT)
        return false;
    const size_t slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !MakeFolders(path.substr(0, slash)))
        return false;
    if (::mkdir(path.c_str(), 0700) == 0)
        return true;
    if (errno != EEXIST)
        return false;
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return true;
    errno = ENOTDIR;
    return false;
}

}  // namespace cv_data_dir
