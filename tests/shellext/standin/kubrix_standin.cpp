// Stands in for a program that the shell extension starts (the editor, or
// kubrix-open): records its argument vector and its open descriptors in
// the file named by $KUBRIX_STANDIN_OUT, as NUL-ended items:
//   "ARGS", each argument, "FDS", each descriptor number.
// The file appears whole (written aside, then renamed).
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    const char* out = std::getenv("KUBRIX_STANDIN_OUT");
    if (!out || !*out)
        return 2;
    std::string record("ARGS", 5);
    for (int i = 0; i < argc; ++i)
        record.append(argv[i], std::char_traits<char>::length(argv[i]) + 1);
    record.append("FDS", 4);
    // Listed before anything else is opened; the listing's own descriptor
    // is left out.
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir)
        return 3;
    const int own = ::dirfd(dir);
    while (dirent* e = ::readdir(dir)) {
        if (e->d_name[0] == '.')
            continue;
        if (std::atoi(e->d_name) == own)
            continue;
        record.append(e->d_name, std::char_traits<char>::length(e->d_name) + 1);
    }
    ::closedir(dir);
    const std::string tmp = std::string(out) + ".tmp";
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return 4;
    const bool ok = ::write(fd, record.data(), record.size()) == static_cast<ssize_t>(record.size());
    ::close(fd);
    return ok && ::rename(tmp.c_str(), out) == 0 ? 0 : 5;
}
