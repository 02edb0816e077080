// Saving under a new root with the old directory structure: the components
// of local, remote and untitled paths, the levels several sources share and
// the targets of a folder and level.

#include "document/old_directory_structure.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Join(const QStringList& list) { return list.join(u'|').toStdString(); }

COldDirectoryStructure Of(const QStringList& sources)
{
    COldDirectoryStructure s;
    for (const QString& source : sources)
        s.AddSourceFile(source);
    return s;
}

TEST(OldDirectoryStructure, ComponentsOfLocalRemoteAndUntitledPaths)
{
    const struct {
        const char* path;
        const char* components;
    } cases[] = {
        {"/e/proj/src/main.txt", "e|proj|src|main.txt"},
        {"/e//proj/", "e|proj"},
        // A local name may hold a backslash; a remote path splits there too.
        {"/e/a\\b.txt", "e|a\\b.txt"},
        {"FTP:\\\\site:/www/docs/a.html", "www|docs|a.html"},
        {"FTP:\\\\site:/www\\docs/a.html", "www|docs|a.html"},
        {"FTP:\\\\site", ""},
        {"File1", "File1"},
        {"/", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Join(SplitPathComponents(QString::fromUtf8(c.path))), c.components) << c.path;
}

TEST(OldDirectoryStructure, LevelsAndTargets)
{
    const struct {
        QStringList sources;
        const char* common;
        int levels;
        QString folder;
        int level;
        const char* targets;
    } cases[] = {
        {{"/e/proj/src/main.txt"}, "e|proj|src|main.txt", 4, "/out", 2, "/out/src/main.txt"},
        {{"/e/proj/src/main.txt"}, "e|proj|src|main.txt", 4, "/out/", 2, "/out/src/main.txt"},
        {{"/e/proj/src/main.txt"}, "e|proj|src|main.txt", 4, "/out", 3, "/out/main.txt"},
        {{"/e/proj/src/main.txt"}, "e|proj|src|main.txt", 4, "/out", 0, "/out/e/proj/src/main.txt"},
        {{"/e/p/a/x.txt", "/e/p/b/y.txt"}, "e|p", 4, "/out", 2, "/out/a/x.txt|/out/b/y.txt"},
        // Shared without regard to case, in the first path's letters; each
        // target keeps its own.
        {{"/e/Proj/x.txt", "/e/proj/y.txt"}, "e|Proj", 3, "/out", 1, "/out/Proj/x.txt|/out/proj/y.txt"},
        // Only A to Z fold.
        {{"/e/\u00c4/x.txt", "/e/\u00e4/x.txt"}, "e", 3, "/out", 1, "/out/\u00c4/x.txt|/out/\u00e4/x.txt"},
        // The shortest source bounds the levels; a prefix of another is shared.
        {{"/e/p/x.txt", "/e/p/q/r/y.txt"}, "e|p", 3, "/out", 2, "/out/x.txt|/out/q/r/y.txt"},
        {{"FTP:\\\\site:/www/docs/a.html"}, "www|docs|a.html", 3, "/out", 1, "/out/docs/a.html"},
        // A source without components gets no target and no say in the levels.
        {{"/", "/e/p/x.txt"}, "e|p|x.txt", 3, "/out", 1, "|/out/p/x.txt"},
        {{"FTP:\\\\site"}, "", 0, "/out", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Join(c.sources));
        const COldDirectoryStructure s = Of(c.sources);
        EXPECT_EQ(Join(s.GetCommonLevels()), c.common);
        EXPECT_EQ(s.GetLevelCount(), c.levels);
        QStringList targets;
        for (int i = 0; i < c.sources.size(); ++i)
            targets << s.GetTarget(i, c.folder, c.level);
        EXPECT_EQ(Join(targets), c.targets);
    }
}

TEST(OldDirectoryStructure, AtMostTwentyDifferingLevels)
{
    QString a = "/e", b = "/e";
    for (int i = 0; i < 25; ++i) {
        a += QStringLiteral("/a%1").arg(i);
        b += QStringLiteral("/b%1").arg(i);
    }
    const COldDirectoryStructure s = Of({a, b});
    EXPECT_EQ(s.GetMinLevels(), 26);
    EXPECT_EQ(s.GetLevelCount(), 1 + COldDirectoryStructure::MAX_DIFFERENT_LEVELS);
    EXPECT_STREQ(COldDirectoryStructure::DifferentLevelLabel(3), "The forth different directory or file name");
    EXPECT_STREQ(COldDirectoryStructure::DifferentLevelLabel(19), "The twentieth different directory or file name");
    EXPECT_STREQ(COldDirectoryStructure::DifferentLevelLabel(20), "");
}

TEST(OldDirectoryStructure, DotComponentsFromTheLevelOnLeaveTheFolder)
{
    const COldDirectoryStructure s =
        Of({"FTP:\\\\site:/www/../../etc/passwd", "FTP:\\\\site:/www/./a.html", "/e/p/x.txt", "FTP:\\\\s:/../w/a"});
    EXPECT_TRUE(s.LeavesFolder(0, 0));
    EXPECT_TRUE(s.LeavesFolder(0, 2));
    EXPECT_FALSE(s.LeavesFolder(0, 3));
    EXPECT_TRUE(s.LeavesFolder(1, 0));
    EXPECT_FALSE(s.LeavesFolder(2, 0));
    // A ".." before the level is not part of the target.
    EXPECT_TRUE(s.LeavesFolder(3, 0));
    EXPECT_FALSE(s.LeavesFolder(3, 1));
}

} // namespace
