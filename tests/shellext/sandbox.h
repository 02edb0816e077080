// A temporary HOME/XDG sandbox for the shell extension tests.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// Owns a folder under /tmp and removes it with its contents at the end. The environment belongs to
// the whole process, so the box made last decides where HOME and the XDG folders point.
class CSandbox {
public:
    CSandbox()
    {
        char tmpl[] = "/tmp/kubrix-test-XXXXXX";
        // mkdtemp writes the chosen name into its argument, so the template must be a writable
        // array.
        root = ::mkdtemp(tmpl);
        ::setenv("HOME", (root + "/home").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
        ::mkdir((root + "/home").c_str(), 0700);
        ::mkdir((root + "/data").c_str(), 0700);
    }
    ~CSandbox() { RemoveTree(root); }

    static void RemoveTree(const std::string& path)
    {
        struct stat st;
        // lstat looks at a link itself, so a link is unlinked and the folder it points to is not
        // emptied through it.
        if (::lstat(path.c_str(), &st) != 0)
            return;
        if (S_ISDIR(st.st_mode)) {
            ::chmod(path.c_str(), 0700);
            for (const std::string& name : List(path))
                RemoveTree(path + "/" + name);
            ::rmdir(path.c_str());
        } else {
            ::unlink(path.c_str());
        }
    }
    // The order is whatever readdir gives, and a folder that cannot be opened looks empty.
    static std::vector<std::string> List(const std::string& dir)
    {
        std::vector<std::string> names;
        if (DIR* d = ::opendir(dir.c_str())) {
            while (dirent* e = ::readdir(d)) {
                const std::string n = e->d_name;
                if (n != "." && n != "..")
                    names.push_back(n);
            }
            ::closedir(d);
        }
        return names;
    }
    // A missing file reads as an empty string; Exists tells the two apart.
    static std::string Read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static bool Exists(const std::string& path)
    {
        struct stat st;
        return ::lstat(path.c_str(), &st) == 0;
    }

    std::string root;
};
