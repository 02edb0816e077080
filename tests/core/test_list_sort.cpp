/*
 * Drives a list of rows through directory listings, column sorts and path collection, and compares
 * the rows with expected ones. Most tests build a temporary folder with fixed modification times,
 * call ListSelectDirectory to fill a CListSort, then read the rows back by index. The listing also
 * writes two globals, g_strSelectDir and g_mapSelectNameKind, so a test lists a folder before it
 * checks them. The remaining tests need no disk: they feed path helpers, the comparison callback,
 * number parsing and SortItems with hand-made values.
 */
#include "core/list_sort.h"
#include "platform/native_path.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::vector<std::string> Names(const CListSort& list)
{
    std::vector<std::string> names;
    for (int row = 0; row < list.GetItemCount(); ++row)
        names.push_back(list.GetItemText(row, 0).toStdString());
    return names;
}

class SelectListTest : public ::testing::Test {
protected:
    // The kind map is global and listings add to it, so without clearing it an entry from an
    // earlier test could satisfy a later lookup.
    void SetUp() override
    {
        ASSERT_TRUE(m_tmp.isValid());
        g_mapSelectNameKind.clear();
    }
    // The name is appended as raw bytes after the encoded folder path, so a name that is not valid
    // UTF-8 reaches the system calls unchanged.
    QByteArray Path(const char* name) const { return QFile::encodeName(m_tmp.path()) + "/" + name; }
    // A failed ASSERT leaves only this helper: the failure is recorded, but the calling test runs
    // on.
    void MakeDir(const char* name, time_t mtime)
    {
        ASSERT_EQ(mkdir(Path(name).constData(), 0755), 0);
        SetTime(name, mtime);
    }
    void MakeFile(const char* name, int size, time_t mtime)
    {
        const int fd = open(Path(name).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        // Sets the length without writing data; the listing needs only the size.
        ASSERT_EQ(ftruncate(fd, size), 0);
        close(fd);
        // The time comes last because creating and resizing the file set its modification time to
        // now.
        SetTime(name, mtime);
    }
    void SetTime(const char* name, time_t mtime)
    {
        const struct timespec times[2] = {{mtime, 0}, {mtime, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, Path(name).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
    }
    int Row(const CListSort& list, const char* name) const
    {
        // Row numbers depend on the sort order, so tests look rows up by name. A result of -1
        // means the name is not listed.
        for (int row = 0; row < list.GetItemCount(); ++row)
            if (list.GetItemText(row, 0) == QString::fromUtf8(name))
                return row;
        return -1;
    }
    QTemporaryDir m_tmp;
};

// Sizes chosen so that text order and number order differ ("10" < "8"), and
// so that two size texts ("8", "2") equal the names of a folder and a file.
TEST_F(SelectListTest, SortOrdersByColumnClicks)
{
    // Each entry gets its own offset, so date order has no ties: x at +5, Alpha +10, alpha.txt
    // +20, 8 +30, 2 +40, beta +50, zed +60, B.log +70.
    const time_t base = 1700000000;
    MakeDir("beta", base + 50);
    MakeDir("Alpha", base + 10);
    MakeDir("8", base + 30);
    MakeFile("alpha.txt", 10, base + 20);
    MakeFile("zed", 1, base + 60);
    MakeFile("2", 2, base + 40);
    MakeFile("x", 8, base + 5);
    MakeFile("B.log", 100, base + 70);

    struct Case {
        const char* what;
        // Column numbers: 0 is the name, 1 the date, 2 the size.
        std::vector<int> clicks;
        std::vector<std::string> expected;
    };
    // A new listing already counts as sorted by name ascending, so a first click on column 0
    // reverses it, while a first click on another column sorts ascending. Names compare without
    // regard to case, with folders ahead of files, and ".." stays on top in both directions.
    const std::vector<Case> cases = {
        {"name ascending (as listed)", {},
         {"..", "8", "Alpha", "beta", "2", "alpha.txt", "B.log", "x", "zed"}},
        {"name descending", {0},
         {"..", "zed", "x", "B.log", "alpha.txt", "2", "beta", "Alpha", "8"}},
        {"name twice is ascending again", {0, 0},
         {"..", "8", "Alpha", "beta", "2", "alpha.txt", "B.log", "x", "zed"}},
        // Folders count 0 and keep their order among themselves.
        {"size ascending", {2},
         {"..", "8", "Alpha", "beta", "zed", "2", "x", "alpha.txt", "B.log"}},
        {"size descending", {2, 2},
         {"..", "B.log", "alpha.txt", "x", "2", "zed", "8", "Alpha", "beta"}},
        {"date ascending mixes folders and files", {1},
         {"..", "x", "Alpha", "alpha.txt", "8", "2", "beta", "zed", "B.log"}},
        {"date descending", {1, 1},
         {"..", "B.log", "zed", "beta", "2", "8", "alpha.txt", "Alpha", "x"}},
        {"another column after size sorts ascending", {2, 2, 0},
         {"..", "8", "Alpha", "beta", "2", "alpha.txt", "B.log", "x", "zed"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new list for each case keeps the clicked column and direction from carrying over.
        CListSort list;
        // The count leaves out the ".." row: three folders and five files give 8.
        ASSERT_EQ(ListSelectDirectory(list, m_tmp.path()), 8);
        for (int column : c.clicks) {
            list.ClickColumn(column);
            SortSelectList(list);
        }
        EXPECT_EQ(Names(list), c.expected);
        // The flag follows the last click only, so {2, 2, 0} must bring it back to 0. The empty
        // test comes first because back() on an empty vector is undefined.
        EXPECT_EQ(list.m_bNumeric, !c.clicks.empty() && c.clicks.back() == 2 ? 1 : 0);
    }
}

TEST_F(SelectListTest, RowsCarryKindDateAndSize)
{
    const time_t when = 1700000000;
    MakeDir("sub", when);
    MakeFile("f", 12345, when);
    CListSort list;
    ASSERT_EQ(ListSelectDirectory(list, m_tmp.path()), 2);
    EXPECT_EQ(g_strSelectDir, m_tmp.path());

    struct tm local {};
    // The expected text is built in local time as well, so the test holds in any time zone.
    localtime_r(&when, &local);
    char expectedTime[32];
    strftime(expectedTime, sizeof expectedTime, "%Y-%m-%d %H:%M:%S", &local);

    EXPECT_EQ(list.GetItemImage(0), SELECT_IMAGE_DIRECTORY);
    // The parent row leaves date and size blank, unlike a real folder, which shows "0" as its
    // size.
    EXPECT_EQ(list.GetItemText(0, 1), "");
    EXPECT_EQ(list.GetItemText(0, 2), "");
    const int sub = Row(list, "sub");
    const int f = Row(list, "f");
    EXPECT_EQ(list.GetItemImage(sub), SELECT_IMAGE_DIRECTORY);
    EXPECT_EQ(list.GetItemText(sub, 2), "0");
    EXPECT_EQ(list.GetItemText(sub, 1), expectedTime);
    EXPECT_EQ(list.GetItemImage(f), SELECT_IMAGE_FILE);
    EXPECT_EQ(list.GetItemText(f, 2), "12345");
    EXPECT_EQ(list.GetItemText(f, 1), expectedTime);

    EXPECT_EQ(g_mapSelectNameKind.value("sub"), SELECT_KIND_DIRECTORY);
    EXPECT_EQ(g_mapSelectNameKind.value("f"), SELECT_KIND_FILE);
    // "." gets a kind although it has no row and is not in the count of 2.
    EXPECT_EQ(g_mapSelectNameKind.value("."), SELECT_KIND_DIRECTORY);
    EXPECT_EQ(g_mapSelectNameKind.value(".."), SELECT_KIND_DIRECTORY);
}

TEST_F(SelectListTest, LinksAndSpecialFilesAreNeverFollowedOrOpened)
{
    MakeDir("real", 1700000000);
    MakeFile("real/inner", 4, 1700000000);
    ASSERT_EQ(symlink("real", Path("dirlink").constData()), 0);
    ASSERT_EQ(symlink("nowhere", Path("dangling").constData()), 0);
    // A link to itself can never be resolved, so its row can come only from the link's own data.
    ASSERT_EQ(symlink("loop", Path("loop").constData()), 0);
    // Listing must not open the FIFO: an open would block forever.
    ASSERT_EQ(mkfifo(Path("pipe").constData(), 0600), 0);

    CListSort list;
    // The five are real, dirlink, dangling, loop and pipe; real/inner is not counted because the
    // listing does not descend.
    ASSERT_EQ(ListSelectDirectory(list, m_tmp.path()), 5);
    for (const char* name : {"dirlink", "dangling", "loop", "pipe"}) {
        SCOPED_TRACE(name);
        const int row = Row(list, name);
        ASSERT_GE(row, 0);
        EXPECT_EQ(list.GetItemImage(row), SELECT_IMAGE_FILE);
        EXPECT_EQ(g_mapSelectNameKind.value(name), SELECT_KIND_FILE);
    }
    // A link's own size (its target's length), not its folder's or file's.
    EXPECT_EQ(list.GetItemText(Row(list, "dirlink"), 2), "4");
    // dirlink sorts among the files although it points to a folder.
    EXPECT_EQ(Names(list), (std::vector<std::string>{"..", "real", "dangling", "dirlink", "loop",
                                                     "pipe"}));
}

TEST_F(SelectListTest, UnreadableFolderShowsOnlyTheParentRow)
{
    g_mapSelectNameKind.insert("old", SELECT_KIND_FILE);
    CListSort list;
    // This row must vanish, while the "old" kind inserted above must survive the same call.
    list.InsertItem(0, "stale", SELECT_IMAGE_FILE);
    const QString missing = m_tmp.path() + "/gone";
    EXPECT_EQ(ListSelectDirectory(list, missing), 0);
    EXPECT_EQ(Names(list), std::vector<std::string>{".."});
    // The current folder is updated even when it cannot be read.
    EXPECT_EQ(g_strSelectDir, missing);
    // Earlier listings' kinds stay.
    EXPECT_EQ(g_mapSelectNameKind.value("old"), SELECT_KIND_FILE);

    MakeFile("plain", 1, 1700000000);
    // A path to a regular file ends like a missing folder: count 0 and a single parent row.
    EXPECT_EQ(ListSelectDirectory(list, m_tmp.path() + "/plain"), 0);
    EXPECT_EQ(list.GetItemCount(), 1);
}

TEST_F(SelectListTest, NamesThatAreNotUtf8AreListedByTheirBytes)
{
    MakeFile("good", 1, 1700000000);
    // The bytes FF and FE never occur in UTF-8 and decode to replacement characters; the second
    // name really contains two of those characters, encoded as EF BF BD. Both therefore look the
    // same on screen.
    for (const char* name : {"bad\xff\xfe", "bad\xef\xbf\xbd\xef\xbf\xbd"}) {
        const int fd = open(Path(name).constData(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        close(fd);
    }
    CListSort list;
    EXPECT_EQ(ListSelectDirectory(list, m_tmp.path()), 3);
    // Two names that show alike stay two items, each giving back its bytes.
    QList<QByteArray> names;
    // Starts at 1 to pass over the ".." row.
    for (int row = 1; row < list.GetItemCount(); ++row)
        names << PathToNative(list.GetItemText(row, 0));
    // Sorting by bytes makes the check independent of how the list orders the two look-alikes; EF
    // comes before FF.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, QList<QByteArray>({"bad\xef\xbf\xbd\xef\xbf\xbd", "bad\xff\xfe", "good"}));
    // QTemporaryDir cannot remove a name it cannot decode.
    EXPECT_EQ(unlink(Path("bad\xff\xfe").constData()), 0);
}

TEST(SelectPaths, ParentJoinAndCollect)
{
    // A trailing slash is ignored, so "/a/b/" gives "/a". An empty result means there is no
    // parent, as for the root, a relative name or an empty path.
    const std::vector<std::pair<QString, QString>> parents = {
        {"/home/user/docs", "/home/user"},
        {"/home", "/"},
        {"/", ""},
        {"/a/b/", "/a"},
        {"relative", ""},
        {"", ""},
    };
    for (const auto& [dir, parent] : parents)
        EXPECT_EQ(SelectParentDirectory(dir), parent) << dir.toStdString();

    // The root already ends in a slash, so no second one is added.
    EXPECT_EQ(JoinSelectPath("/", "etc"), "/etc");
    EXPECT_EQ(JoinSelectPath("/home", "u"), "/home/u");

    CListSort list;
    for (const char* name : {"..", "b", ".", "a"})
        list.InsertItem(list.GetItemCount(), name, SELECT_IMAGE_FILE);
    // Selects all rows but "a". Of "..", "b" and ".", only "b" may come out, since the two dot
    // entries are skipped.
    for (int row = 0; row < list.GetItemCount(); ++row)
        list.SetItemSelected(row, row != 3);
    EXPECT_EQ(CollectSelectedPaths(list, "/d"), QStringList{"/d/b"});
    list.SetItemSelected(3, true);
    // Paths come in row order, not sorted: "b" is in row 1, "a" in row 3.
    EXPECT_EQ(CollectSelectedPaths(list, "/"), (QStringList{"/b", "/a"}));
}

TEST(SelectCompare, ParentRowAgainstItselfIsEqual)
{
    // A sort may compare an element with itself; ".." must not claim to
    // precede itself.
    CListSort list;
    list.InsertItem(0, "..", SELECT_IMAGE_DIRECTORY);
    // The callback takes its list as an integer, so the pointer is passed through a cast.
    const auto param = reinterpret_cast<intptr_t>(&list);
    EXPECT_EQ(CompareSelectItems(0, 0, param), 0);
    // Row 5 does not exist; ".." still has to come first, from either side.
    EXPECT_EQ(CompareSelectItems(0, 5, param), -1);
    EXPECT_EQ(CompareSelectItems(5, 0, param), 1);
    // A zero parameter means no list, and the two items then count as equal.
    EXPECT_EQ(CompareSelectItems(0, 0, 0), 0);
}

TEST(LeadingInt64, ReadsLikeTheCLibrary)
{
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    // Leading spaces and a sign are accepted, and reading stops at the first character that is not
    // a digit, so "12 34" gives 12. Text without leading digits gives 0. Values out of range stick
    // to the nearest limit: 9223372036854775808 is one above the maximum and yields the maximum.
    const std::vector<std::pair<QString, int64_t>> cases = {
        {"123", 123},
        {"  -5x", -5},
        {"+7", 7},
        {"", 0},
        {"abc", 0},
        {"12 34", 12},
        {"9223372036854775807", kMax},
        {"9223372036854775808", kMax},
        {"99999999999999999999", kMax},
        {"-9223372036854775808", kMin},
        {"-99999999999999999999", kMin},
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(LeadingInt64(text), value) << text.toStdString();
}

TEST(ListSortRows, SortItemsSeesFormerIndexesAndKeepsTies)
{
    CListSort list;
    const std::vector<QString> texts = {"c", "a", "b", "a"};
    for (int i = 0; i < 4; ++i) {
        // The image number doubles as a tag for the original row, which tells the two "a" rows
        // apart after sorting.
        list.InsertItem(i, texts[i], i);
        list.SetItemData(i, i);
        list.SetItemSelected(i, i == 2);
    }
    ASSERT_EQ(list.SortItems(
                  [](intptr_t a, intptr_t b, intptr_t p) {
                      // The callback reads texts by row number in the middle of the sort, so the
                      // list must keep showing its old order until all comparisons are done.
                      const auto* l = reinterpret_cast<const CListSort*>(p);
                      return QString::compare(l->GetItemText(static_cast<int>(a), 0),
                                              l->GetItemText(static_cast<int>(b), 0));
                  },
                  reinterpret_cast<intptr_t>(&list)),
              1);
    std::vector<int> images;
    for (int row = 0; row < 4; ++row)
        images.push_back(list.GetItemImage(row));
    // The order is a, a, b, c from rows 1, 3, 2 and 0; the equal texts keep 1 before 3.
    EXPECT_EQ(images, (std::vector<int>{1, 3, 2, 0}));
    // The selected "b" is in row 2 both before and after the sort.
    EXPECT_TRUE(list.IsItemSelected(2));
    // Without a comparison function the sort returns 0 instead of 1. Row 9 is out of range below:
    // reading gives empty text and writing returns 0.
    EXPECT_EQ(list.SortItems(nullptr, 0), 0);
    EXPECT_EQ(list.GetItemText(9, 0), "");
    EXPECT_EQ(list.SetItemText(9, 0, "x"), 0);
}

} // namespace
