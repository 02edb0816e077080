/*
 * Checks the recent file list in memory and through the profile. A path added goes to index 0, a
 * path already present moves there, and what passes the sixteenth slot drops out; Remove closes
 * the gap. The helpers build the expected lists, newest first. The tests that write the profile
 * set up a sandbox home before they touch it, so the user's own list stays as it is.
 */
#include "core/profile.h"
#include "app/recent_file_list.h"
#include "platform/native_path.h"
#include "tests/support/sandbox_home.h"

#include <gtest/gtest.h>

#include <QSettings>
#include <QTemporaryDir>

#include <algorithm>

namespace {

// Stops at the first empty slot: used slots lie together at the front, and GetSize also covers the
// unused ones.
QStringList Entries(const CVLRecentFileList& list)
{
    QStringList out;
    for (int i = 0; i < list.GetSize() && !list[i].isEmpty(); ++i)
        out << list[i];
    return out;
}

// Counts down, as the list runs from newest to oldest: Paths(17, 2) is "/f17" to "/f2", sixteen
// paths. It is empty when nFrom is below nTo.
QStringList Paths(int nFrom, int nTo)
{
    QStringList out;
    for (int i = nFrom; i >= nTo; --i)
        out << QStringLiteral("/f%1").arg(i);
    return out;
}

// The order of opening: Up(1, 17) is "/f1" to "/f17".
QStringList Up(int nFrom, int nTo)
{
    QStringList out = Paths(nTo, nFrom);
    std::reverse(out.begin(), out.end());
    return out;
}

TEST(RecentFileList, KeepsTheSixteenNewestAndMovesAReopenedPathUp)
{
    struct Case {
        const char* name;
        QStringList adds;
        QStringList expected;
    };
    // After "/f1" to "/f16", "/f7" is at index 9. Opening it again gives "/f7", then nine paths
    // from 16 to 8 and six from 6 to 1, still sixteen.
    const Case cases[] = {
        {"seventeen opens keep the sixteen newest", Up(1, 17), Paths(17, 2)},
        {"the tenth entry moves to the top, the last stays", Up(1, 16) << "/f7",
         QStringList{"/f7"} + Paths(16, 8) + Paths(6, 1)},
        {"case differs: two entries", {"/a/File.txt", "/a/file.txt"}, {"/a/file.txt", "/a/File.txt"}},
        {"same path twice: one entry", {"/a", "/b", "/a"}, {"/a", "/b"}},
    };
    for (const Case& c : cases) {
        CVLRecentFileList list;
        for (const QString& p : c.adds)
            list.Add(p);
        EXPECT_EQ(Entries(list), c.expected) << c.name;
    }
}

TEST(RecentFileList, MenuItemsAndRemoval)
{
    CVLRecentFileList list;
    // Added downwards, so "/f1" ends on top and "/f16" last. The next Add pushes "/f16" out and
    // leaves "/f15" in slot 15.
    for (int i = 16; i >= 1; --i)
        list.Add(QStringLiteral("/f%1").arg(i));
    list.Add("/a&b");
    const std::vector<CVLRecentFileList::MenuItem> items = list.MenuItems();
    ASSERT_EQ(items.size(), 16u);
    // The shortcut digit is the last digit of the position: the tenth item gets 0 and the eleventh
    // 1 again.
    const char* const numbers = "1234567890123456";
    for (size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i].nID, 57616 + int(i));
        EXPECT_TRUE(items[i].strText.startsWith(QStringLiteral("&%1 ").arg(numbers[i]))) << i;
    }
    // In menu text a single "&" marks the shortcut key, so one that belongs to the path is
    // doubled.
    EXPECT_EQ(items[0].strText, "&1 /a&&b");
    EXPECT_EQ(items[15].strText, "&6 /f15");

    list.Remove(0);
    EXPECT_EQ(list[0], "/f1");
    EXPECT_TRUE(list[15].isEmpty());
    QString name;
    EXPECT_FALSE(list.GetDisplayName(name, 15));
    EXPECT_TRUE(list.GetDisplayName(name, 14));
    EXPECT_EQ(name, "/f15");
}

TEST(RecentFileList, ProfileSectionIsRewrittenWhole)
{
    QTemporaryDir dir;
    UseSandboxHome(dir.path());
    {
        // The inner scope ends this QSettings, which writes its values to the file before ReadList
        // looks at it.
        QSettings profile(ProfilePath(), QSettings::IniFormat);
        for (int i = 1; i <= 16; ++i)
            profile.setValue(QStringLiteral("Recent File List/File%1").arg(i), QStringLiteral("/old%1").arg(i));
    }
    CVLRecentFileList list;
    list.ReadList();
    EXPECT_EQ(list[15], "/old16");
    // Leaves "/old15" and "/old16". With "/new" that makes three entries, so keys File4 to File16
    // of the old section must be gone after WriteList.
    for (int i = 0; i < 14; ++i)
        list.Remove(0);
    list.Add("/new");
    list.WriteList();

    QSettings profile(ProfilePath(), QSettings::IniFormat);
    profile.beginGroup("Recent File List");
    EXPECT_EQ(profile.childKeys(), (QStringList{"File1", "File2", "File3"}));
    EXPECT_EQ(profile.value("File1").toString(), "/new");
    EXPECT_EQ(profile.value("File3").toString(), "/old16");
}

TEST(RecentFileList, NamesThatAreNotUtf8ComeBackAsTheirBytes)
{
    QTemporaryDir dir;
    UseSandboxHome(dir.path());
    // caf\xE9 and n\xFF must not come back as the U+FFFD name beside them.
    const QStringList paths{PathFromNative("/d/caf\xE9.txt"), PathFromNative("/d/caf\xEF\xBF\xBD.txt"),
                            PathFromNative("/d/n\xFF"), "/d/@at", "/d/plain.txt"};
    {
        CVLRecentFileList list;
        // Added from last to first, so that the list ends in the order of paths.
        for (auto it = paths.rbegin(); it != paths.rend(); ++it)
            list.Add(*it);
        list.WriteList();
        const std::vector<CVLRecentFileList::MenuItem> items = list.MenuItems();
        ASSERT_EQ(items.size(), 5u);
        // The label shows U+FFFD for the byte that cannot be decoded; the entry itself still keeps
        // that byte.
        EXPECT_EQ(items[0].strText, QString::fromUtf8("&1 /d/caf\uFFFD.txt"));
        EXPECT_EQ(items[2].strText, QString::fromUtf8("&3 /d/n\uFFFD"));
    }
    // A fresh list, so what it holds can come from the profile alone.
    CVLRecentFileList list;
    list.ReadList();
    EXPECT_EQ(Entries(list), paths);
    EXPECT_EQ(PathToNative(list[0]), QByteArray("/d/caf\xE9.txt"));
}

}  // namespace
