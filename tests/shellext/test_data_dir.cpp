/*
 * Checks how the data folder's path is tidied, chosen from the environment and created. The tests
 * that touch the environment or the disk work in a sandbox of their own, whose constructor resets
 * HOME and the XDG variables. Folder creation is tested first on single paths, then with several
 * threads racing for the same one.
 */
#include "platform/data_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "tests/shellext/sandbox.h"

namespace {

TEST(DataDir, TidiesLikeTheEditor)
{
    // Tidying works on the text, so none of these paths has to exist. In /a/../../b the first ..
    // cancels a, and the second has nothing left to cancel and stays: /../b.
    const std::pair<const char*, const char*> cases[] = {
        {"/", "/"},           {"/a//b/", "/a/b"},   {"/a/./b", "/a/b"},
        {"/a/b/../c/..", "/a"}, {"/..", "/.."},     {"/a/../../b", "/../b"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(cv_data_dir::TidyPath(in), out) << in;
}

TEST(DataDir, FollowsXdgDataHomeThenHome)
{
    CSandbox box;
    ::setenv("XDG_DATA_HOME", (box.root + "/x//y/").c_str(), 1);
    EXPECT_EQ(cv_data_dir::CorvantisDataDir(), box.root + "/x/y/Corvantis");
    // A relative XDG_DATA_HOME does not count.
    ::setenv("XDG_DATA_HOME", "rel/data", 1);
    // The fallback is built from HOME, which the sandbox set to its own home folder.
    EXPECT_EQ(cv_data_dir::CorvantisDataDir(), box.root + "/home/.local/share/Corvantis");
    ::unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(cv_data_dir::CorvantisDataDir(), box.root + "/home/.local/share/Corvantis");
    ::setenv("XDG_DATA_HOME", "/", 1);
    EXPECT_EQ(cv_data_dir::CorvantisDataDir(), "/Corvantis");
}

// The data folder as the editor and the context-menu library make it: 0700,
// missing parents too; what exists is used as it is.
TEST(DataDir, MakesTheFolderAndItsParentsAsTheEditorDoes)
{
    CSandbox box;
    const std::string r = box.root;
    ::mkdir((r + "/open").c_str(), 0755);
    ::symlink((r + "/open").c_str(), (r + "/to-open").c_str());
    // The sandbox makes data itself. It is removed so that the first case has a parent to create.
    CSandbox::RemoveTree(r + "/data");
    { std::ofstream((r + "/file").c_str()) << "x"; }
    ::symlink((r + "/nowhere").c_str(), (r + "/dangling").c_str());
    const struct {
        std::string path;
        bool bMade;
        int err;
    } cases[] = {
        {r + "/data/Corvantis", true, 0},  // neither exists
        {r + "/a/b/c/Corvantis", true, 0},
        {r + "/open", true, 0},     // exists: its mode stays 0755
        {r + "/to-open", true, 0},  // a link to a folder
        {r + "/to-open/Corvantis", true, 0},
        {r + "/file", false, ENOTDIR},
        {r + "/file/Corvantis", false, ENOTDIR},
        {r + "/dangling", false, ENOTDIR},
    };
    for (const auto& c : cases) {
        // Cleared so that an ENOTDIR left by an earlier case cannot satisfy the check.
        errno = 0;
        EXPECT_EQ(cv_data_dir::MakeFolders(c.path), c.bMade) << c.path;
        if (!c.bMade) {
            EXPECT_EQ(errno, c.err) << c.path;
            continue;
        }
        struct stat st;
        // stat follows links, so a link to a folder passes as a folder.
        ASSERT_EQ(::stat(c.path.c_str(), &st), 0) << c.path;
        EXPECT_TRUE(S_ISDIR(st.st_mode)) << c.path;
    }
    const auto mode = [](const std::string& path) {
        struct stat st;
        // 0 stands for a missing path and matches neither expected mode.
        return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0u;
    };
    // The last path was made through the to-open link, so it turns up under open.
    for (const char* made : {"/data", "/data/Corvantis", "/a", "/a/b", "/a/b/c", "/a/b/c/Corvantis",
                             "/open/Corvantis"})
        EXPECT_EQ(mode(r + made), 0700u) << made;
    EXPECT_EQ(mode(r + "/open"), 0755u);
}

// The editor and kubrix-open may make the same folder at the same moment:
// the one whose mkdir finds it made has it too.
TEST(DataDir, AFolderMadeMeanwhileByAnotherIsMade)
{
    CSandbox box;
    for (int round = 0; round < 50; ++round) {
        // A new path each round, because the race exists only while the folders are missing.
        const std::string path = box.root + "/r" + std::to_string(round) + "/share/Corvantis";
        std::atomic<int> ready{0};
        std::atomic<int> made{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < 4; ++i)
            threads.emplace_back([&] {
                ++ready;
                // Each thread spins until all four have arrived, so that their calls overlap as
                // closely as possible.
                while (ready.load() < 4) {
                }
                made += cv_data_dir::MakeFolders(path) ? 1 : 0;
            });
        for (std::thread& t : threads)
            t.join();
        // All four must report success, whichever of them made the folders.
        EXPECT_EQ(made.load(), 4) << path;
    }
}

}  // namespace
