// Runs a fuzz target over files and folders of files, for builds without
// libFuzzer: the seed corpus becomes a regression test. Options starting
// with "-" are libFuzzer's and ignored.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

// Returns 1 only when the file cannot be opened. A target that calls abort ends the whole process,
// so the inputs after it are not run.
int RunFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return 1;
    }
    // The extra parentheses keep this from being read as a function declaration. An empty file
    // gives size 0, possibly with a null data pointer.
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    int failures = 0;
    int runs = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (!arg.empty() && arg[0] == '-')
            continue;
        struct stat st;
        if (stat(arg.c_str(), &st) != 0) {
            std::fprintf(stderr, "missing %s\n", arg.c_str());
            ++failures;
            continue;
        }
        if (!S_ISDIR(st.st_mode)) {
            failures += RunFile(arg);
            ++runs;
            continue;
        }
        std::vector<std::string> names;
        if (DIR* d = opendir(arg.c_str())) {
            // Skips "." and "..", and hidden files with them.
            while (dirent* e = readdir(d))
                if (e->d_name[0] != '.')
                    names.emplace_back(e->d_name);
            closedir(d);
        }
        // readdir promises no order; sorting makes runs over the same folder repeatable.
        std::sort(names.begin(), names.end());
        for (const std::string& n : names) {
            failures += RunFile(arg + "/" + n);
            ++runs;
        }
    }
    std::printf("%d inputs run\n", runs);
    // A run with no inputs counts as failed, so an empty corpus folder cannot pass as a success.
    return failures == 0 && runs > 0 ? 0 : 1;
}
