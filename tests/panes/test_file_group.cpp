// File groups: FILE_GROUP.DATA, the path-list lines and their tags, and the
// submenu rule.

#include "panes/file_group.h"
#include "platform/app_services.h"
#include "platform/file_io.h"
#include "platform/native_path.h"
#include "tests/support/file_bytes.h"
#include "tests/support/message_recorder.h"
#include "tests/support/sandbox_home.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QStringList>
#include <QTemporaryDir>

#include <cerrno>
#include <string>

// Checks the file group list held in memory against the bytes on disk and the message boxes raised
// on the way. A test either fills g_arrFileGroupNames and g_arrFileGroupPathLists, two arrays
// paired by index, or writes FILE_GROUP.DATA itself; then it saves or loads and compares the other
// side. Both arrays are globals that outlive a test, so the fixture moves the home to a new
// temporary folder and loads once before each test body. Line parsing and menu building need no
// file and run without the fixture.
void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

class FileGroupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes gtest skip the test body, so no test works on a folder
        // that was never made.
        ASSERT_TRUE(m_tmp.isValid());
        // The home has to move before the load below, which must find the empty sandbox.
        UseSandboxHome(m_tmp.path());
        LoadFileGroups();   // no file yet: forgets an unreadable one of an earlier test
    }
    void TearDown() override
    {
        // A test that stops at a failed ASSERT never reaches its own clearing calls, so both
        // faults are taken off here for the next test.
        ClearWriteFaults();
        SetReadFaultHook(nullptr);
    }

    QString DataFile() const { return g_szDataDir + "/FILE_GROUP.DATA"; }

    // The committed list after loading these bytes as the file (none: no
    // file), as "name|path list" rows.
    QStringList LoadRows(const QByteArray* pBytes)
    {
        // The old file goes first. A null pBytes then means no file at all, while a pointer to
        // empty bytes makes a file of length 0; the tests expect five default groups from the
        // first and none from the second.
        QFile::remove(DataFile());
        if (pBytes)
            WriteFileBytes(DataFile(), *pBytes);
        LoadFileGroups();
        QStringList rows;
        // The names set the count and the path lists are read at the same index, so a load has to
        // leave both arrays equally long.
        for (qsizetype i = 0; i < g_arrFileGroupNames.size(); ++i)
            rows << g_arrFileGroupNames[i] + u'|' + g_arrFileGroupPathLists[i];
        return rows;
    }

    QTemporaryDir m_tmp;
};

TEST_F(FileGroupTest, FileContentsLoadAsTheseGroups)
{
    // The CR LF in front of <<<>>> belongs to the list, so the expected rows below end in it.
    const QByteArray work = "Work<<>>\r\n/x/a.txt<TEXT_MODE:3>\r\n/y/b.bin<HEX_MODE:1>\r\n<<<>>>\r\n";
    // The last case in steps: A ends at its <<<>>> and gives "/a"; B has nothing between its
    // markers and stays as a group with an empty list; "not a group" has no <<>> and is dropped
    // alone; C runs to the end of the file, which stands in for its missing end.
    const struct {
        const char* pszCase;
        QByteArray bytes;
        QStringList rows;
    } cases[] = {
        {"empty file", "", {}},
        {"only the mark", "\xEF\xBB\xBF", {}},
        {"with the mark", "\xEF\xBB\xBF" + work, {"Work|/x/a.txt<TEXT_MODE:3>\r\n/y/b.bin<HEX_MODE:1>\r\n"}},
        {"without the mark", work, {"Work|/x/a.txt<TEXT_MODE:3>\r\n/y/b.bin<HEX_MODE:1>\r\n"}},
        {"no final CR LF, an empty list, a record without separator, a last record without end",
         "A<<>>\r\n/a<<<>>>\r\nB<<>>\r\n<<<>>>\r\nnot a group<<<>>>\r\nC<<>>\r\n/c",
         {"A|/a", "B|", "C|/c"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszCase);
        EXPECT_EQ(LoadRows(&c.bytes), c.rows);
        // Broken records do not make a file unreadable. That state is kept for a file whose bytes
        // cannot be had at all.
        EXPECT_FALSE(IsFileGroupFileUnreadable());
    }
}

TEST_F(FileGroupTest, NoFileGivesTheFiveDefaultsAndWritesNothingUntilASave)
{
    EXPECT_EQ(LoadRows(nullptr), (QStringList{"File Group/Bookmark 1|", "File Group/Bookmark 2|",
                                              "File Group/Bookmark 3|", "File Group/Bookmark 4|",
                                              "File Group/Bookmark 5|"}));
    EXPECT_FALSE(QFile::exists(DataFile()));

    // A bookmark replaces one group's list and writes them all; an empty
    // list is the name, "<<>>" CR LF, "<<<>>>" CR LF.
    MessageRecorder boxes;
    SetFileGroupPathList(2, "/x/a.txt<TEXT_MODE:7>");
    // Indexes 5 and -1 lie just outside the five groups. Neither call may change the file or raise
    // a box.
    SetFileGroupPathList(5, "/nowhere");
    SetFileGroupPathList(-1, "/nowhere");
    // Indexes count from 0 and the default names from 1, so the list set at index 2 belongs in the
    // record of "File Group/Bookmark 3".
    QByteArray expected = "\xEF\xBB\xBF";
    for (int i = 1; i <= 5; ++i)
        expected += "File Group/Bookmark " + QByteArray::number(i) + "<<>>\r\n" +
                    (i == 3 ? "/x/a.txt<TEXT_MODE:7>" : "") + "<<<>>>\r\n";
    EXPECT_EQ(ReadFileBytes(DataFile()), expected);
    EXPECT_TRUE(boxes.texts.isEmpty());
}

// A folder in the file's place and a read that ends in EIO must both give an empty list and set
// the unreadable flag. A later change must then be refused, since writing the short list would
// wipe out groups that were never read.
TEST_F(FileGroupTest, AFileThatCannotBeReadGivesNoGroupsAndIsNeverWrittenOver)
{
    MessageRecorder boxes;
    const QByteArray mine = "Mine<<>>\r\n/m<<<>>>\r\n";
    for (const char* pszCase : {"folder", "read error"}) {
        SCOPED_TRACE(pszCase);
        boxes.Clear();
        // The first pass leaves a folder under the very name the second needs for a file, so the
        // whole data folder is made anew.
        QDir(g_szDataDir).removeRecursively();
        QDir().mkpath(g_szDataDir);
        if (std::string(pszCase) == "folder") {
            QDir().mkpath(DataFile());
        } else {
            WriteFileBytes(DataFile(), mine);
            SetReadFaultHook([](const QString&) { return EIO; });
        }
        LoadFileGroups();
        // With the hook off again, the save below can only be refused because of the failed load,
        // not because reads still fail.
        SetReadFaultHook(nullptr);
        EXPECT_TRUE(g_arrFileGroupNames.isEmpty());
        EXPECT_TRUE(IsFileGroupFileUnreadable());
        // Index 0 must exist, as an index out of range is ignored without a box and would hide the
        // refusal.
        g_arrFileGroupNames << "New";
        g_arrFileGroupPathLists << "";
        SetFileGroupPathList(0, "/bookmark");
        EXPECT_EQ(boxes.texts, QStringList{"Fail to open and write to the output file."});
        EXPECT_EQ(boxes.captions, QStringList{"Error"});
        if (std::string(pszCase) == "folder")
            EXPECT_TRUE(QFileInfo(DataFile()).isDir());
        else
            EXPECT_EQ(ReadFileBytes(DataFile()), mine);
    }
}

TEST_F(FileGroupTest, ListsRoundTripWholeAndAFailedSaveLeavesTheOldFile)
{
    QString strLong;
    // Each line carries the offset it starts at, 0 for the first and 37 for the second, so a line
    // lost, doubled or moved shows in the compare.
    while (strLong.size() < 100000)
        strLong += QStringLiteral("/home/user/a<b>/f%1.txt<TEXT_MODE:%1>\r\n").arg(strLong.size());
    g_arrFileGroupNames = QStringList{"Long", QString::fromUtf8("Gr\xC3\xBC\xC3\x9F"), "Ends in CR LF"};
    g_arrFileGroupPathLists = QStringList{strLong, "/a", "/b\r\n"};
    // CR, LF, quotes, "&amp;" and non-ASCII at both ends of names and lists.
    const QString ends[] = {QStringLiteral("\r"), QStringLiteral("\n"),     QStringLiteral("\r\n"),
                            QStringLiteral("\""), QStringLiteral("&amp;"), QStringLiteral("\u00e9\u4e2d")};
    // Six ends by six give 36 more groups. The list has a and b the other way round from the name,
    // so each end gets to stand at the front and at the back of both.
    for (const QString& a : ends)
        for (const QString& b : ends) {
            g_arrFileGroupNames << a + QStringLiteral("group") + b;
            g_arrFileGroupPathLists << b + QStringLiteral("/p<TEXT_MODE:1>\r\n/q") + a;
        }
    MessageRecorder boxes;
    ASSERT_EQ(SaveFileGroups(), 1);
    const QByteArray saved = ReadFileBytes(DataFile());
    const QStringList names = g_arrFileGroupNames, lists = g_arrFileGroupPathLists;
    LoadFileGroups();
    EXPECT_EQ(g_arrFileGroupNames, names);
    EXPECT_EQ(g_arrFileGroupPathLists, lists);

    g_arrFileGroupPathLists[1] = QString(1500000, u'x');   // two 1 MiB writes
    // The first write takes 1048576 bytes and passes; the rest needs a second, which fails. The
    // save is thus cut off when part of the data is already out.
    FailWritesAfter(1);
    EXPECT_EQ(SaveFileGroups(), 0);
    ClearWriteFaults();
    EXPECT_EQ(ReadFileBytes(DataFile()), saved);
    EXPECT_EQ(boxes.texts, QStringList{"Fail to open and write to the output file."});
    EXPECT_EQ(g_arrFileGroupPathLists[1].size(), 1500000) << "the list in memory keeps the change";
}

// A file name that is not UTF-8 is written as its bytes and reads back as
// that name, not as the U+FFFD name beside it; so is a group's name.
TEST_F(FileGroupTest, NamesThatAreNotUtf8KeepTheirBytes)
{
    const QString e9 = PathFromNative("/d/caf\xE9.txt");
    const QString fffd = QString::fromUtf8("/d/caf\uFFFD.txt");
    g_arrFileGroupNames = QStringList{"G"};
    // The stray bytes stand in the middle of the list and at its very end, right before <<<>>>,
    // with a real U+FFFD name between them.
    g_arrFileGroupPathLists = QStringList{e9 + "<TEXT_MODE:3>\r\n" + fffd + "\r\n" + PathFromNative("/d/n\xFF")};
    MessageRecorder boxes;
    ASSERT_EQ(SaveFileGroups(), 1);
    const QByteArray saved = ReadFileBytes(DataFile());
    // EF BF BD is U+FFFD in UTF-8, so on disk the first two names must differ.
    EXPECT_TRUE(saved.contains("/d/caf\xE9.txt<TEXT_MODE:3>\r\n/d/caf\xEF\xBF\xBD.txt\r\n/d/n\xFF")) << saved.toStdString();
    const QStringList lists = g_arrFileGroupPathLists;
    LoadFileGroups();
    EXPECT_EQ(g_arrFileGroupPathLists, lists);
    // If the load gave no group, value(0) yields an empty string instead of an index out of range,
    // and the size check below stops the test.
    const std::vector<struFileGroupLine> lines = ParseFileGroupPathList(g_arrFileGroupPathLists.value(0));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(PathToNative(lines[0].strPath), QByteArray("/d/caf\xE9.txt"));
    EXPECT_EQ(lines[1].strPath, fffd);

    // A group's name keeps its bytes as its paths do: it was written back
    // with U+FFFD in place of the byte.
    const QByteArray file = "\xEF\xBB\xBF" "Bad \xFF name<<>>\r\n/d/n\xFF<<<>>>\r\n"
                            "Bad \xEF\xBF\xBD name<<>>\r\n/d/m<<<>>>\r\n";
    // In the bytes above, the mark is a literal of its own: a hex escape goes on as long as hex
    // digits follow, and would take in the B and a of "Bad".
    WriteFileBytes(DataFile(), file);
    LoadFileGroups();
    ASSERT_EQ(g_arrFileGroupNames.size(), 2);
    EXPECT_NE(g_arrFileGroupNames[0], g_arrFileGroupNames[1]) << "two names, not one";
    EXPECT_EQ(FileGroupMenuItems()[0].strText, QString::fromUtf8("Bad \uFFFD name")) << "shown as before";
    ASSERT_EQ(SaveFileGroups(), 1);
    EXPECT_EQ(ReadFileBytes(DataFile()), file);
    EXPECT_TRUE(boxes.texts.isEmpty());
}

TEST_F(FileGroupTest, TheWorkingCopyIsCommittedOnlyOnRequest)
{
    g_arrFileGroupNames = QStringList{"A"};
    g_arrFileGroupPathLists = QStringList{"/a"};
    CopyFileGroupsToEdit();
    // The append goes to the working copy alone; the committed names are checked before
    // CommitFileGroupEdits and must still lack B.
    g_arrFileGroupNamesEdit << "B";
    g_arrFileGroupPathListsEdit << "/b";
    EXPECT_EQ(g_arrFileGroupNames, QStringList{"A"});
    CommitFileGroupEdits();
    EXPECT_EQ(g_arrFileGroupNames, (QStringList{"A", "B"}));
    EXPECT_EQ(g_arrFileGroupPathLists, (QStringList{"/a", "/b"}));
}

TEST(FileGroupLine, PathsAndTagsReadAsTheseEntries)
{
    const struct {
        const char* pszLine;
        // False for a line that is empty or all blanks; the remaining columns are then not
        // compared.
        bool bEntry;
        const char* pszPath;
        // A tag counts only if its > ends the line and a path stands before it. So "/x/a<b.txt"
        // and a bare "<HEX_MODE:3>" are paths as a whole.
        bool bTag;
        // Only HEX_MODE in capitals sets it: "hex_mode:5" keeps its line number but is text mode.
        bool bHex;
        // Counted from 0 where the tag counts from 1: tag 10 gives 9. A tag of 0, below 0 or
        // without a number gives 0, and one too large for 64 bits is held at INT64_MAX before the
        // 1 comes off.
        int64_t nLine;
    } cases[] = {
        {"/x/a.txt<TEXT_MODE:1>", true, "/x/a.txt", true, false, 0},
        {"/x/a.txt<TEXT_MODE:10>", true, "/x/a.txt", true, false, 9},
        {"/x/a.txt<:10>", true, "/x/a.txt", true, false, 9},
        {"/x/a.txt<HEX_MODE:5>", true, "/x/a.txt", true, true, 4},
        {"/x/a.txt<TEXT_MODE>", true, "/x/a.txt", true, false, 0},
        {"/x/a.txt<hex_mode:5>", true, "/x/a.txt", true, false, 4},
        {"/x/a.txt<TEXT_MODE:0>", true, "/x/a.txt", true, false, 0},
        {"/x/a.txt<TEXT_MODE:-3>", true, "/x/a.txt", true, false, 0},
        {"/x/a.txt<TEXT_MODE:99999999999999999999>", true, "/x/a.txt", true, false, INT64_MAX - 1},
        {" \t/x/a.txt\t ", true, "/x/a.txt", false, false, 0},
        {" \t \t", false, "", false, false, 0},
        {"", false, "", false, false, 0},
        {"/x/a<b.txt", true, "/x/a<b.txt", false, false, 0},
        {"/x/a<b>/f.txt<TEXT_MODE:3>", true, "/x/a<b>/f.txt", true, false, 2},
        {"<HEX_MODE:3>", true, "<HEX_MODE:3>", false, false, 0},
        {"FTP:\\\\site:/r/f.txt<HEX_MODE:2>", true, "FTP:\\\\site:/r/f.txt", true, true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszLine);
        struFileGroupLine line;
        ASSERT_EQ(ParseFileGroupLine(QString::fromUtf8(c.pszLine), line), c.bEntry);
        if (!c.bEntry)
            continue;
        EXPECT_EQ(line.strPath, QString::fromUtf8(c.pszPath));
        EXPECT_EQ(line.bTag, c.bTag);
        EXPECT_EQ(line.bHexMode, c.bHex);
        EXPECT_EQ(line.nLine, c.nLine);
    }
    // A list: CR LF separates, blank lines are skipped, the last line needs
    // no CR LF.
    const auto lines = ParseFileGroupPathList("\r\n/a<TEXT_MODE:2>\r\n \t\r\n/b\r\n/c");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].strPath, "/a");
    EXPECT_EQ(lines[1].strPath, "/b");
    EXPECT_EQ(lines[2].strPath, "/c");
    // The marker does harm only with a CR LF behind it, where a load would end the record early.
    // At the end of a list it is saved as "<<<>>><<<>>>" CR LF, and the second one is the record's
    // own end.
    EXPECT_TRUE(HasFileGroupMarker("/a<<<>>>\r\n/b"));
    EXPECT_FALSE(HasFileGroupMarker("/a<<<>>>"));
}

TEST(FileGroupMenu, HoldsTheFirstTenGroupsASeparatorAndMore)
{
    for (int nGroups : {0, 3, 12}) {
        SCOPED_TRACE(nGroups);
        g_arrFileGroupNames.clear();
        for (int i = 0; i < nGroups; ++i)
            g_arrFileGroupNames << QStringLiteral("G%1").arg(i + 1);
        const auto items = FileGroupMenuItems();
        const int nShown = std::min(nGroups, 10);
        // The separator and the last entry are there for any number of groups: 0 groups give 2
        // items, 3 give 5 and 12 give 12.
        ASSERT_EQ(int(items.size()), nShown + 2);
        for (int k = 0; k < nShown; ++k) {
            // Ten groups take the IDs 33061 to 33070. The last entry keeps 33071 even when fewer
            // are shown.
            EXPECT_EQ(items[size_t(k)].nID, 33061 + k);
            EXPECT_EQ(items[size_t(k)].strText, QStringLiteral("G%1").arg(k + 1));
        }
        EXPECT_EQ(items[size_t(nShown)].nID, 0);
        EXPECT_EQ(items.back().nID, 33071);
        EXPECT_EQ(items.back().strText, "More File Group/Bookmark...");
    }
}

} // namespace
