#include "platform/data_dir.h"

#include <gtest/gtest.h>

#include "tests/shellext/sandbox.h"

namespace {

TEST(DataDir, TidiesLikeTheEditor)
{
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
    EXPECT_EQ(cv_data_dir::CorvantisDataDir(), box.root + "/home/.local/share/Corvantis");
    ::unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(cv_data_dir::CorvantisDataDir(), box.root + "/home/.local/share/Corvantis");
    ::setenv("XDG_DATA_HOME", "/", 1);
    EXPECT_EQ(cv_data_dir::CorvantisDataDir(), "/Corvantis");
}

}  // namespace
