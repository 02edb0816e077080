// The string table: reading and writing STRING_TABLE.DATA, the default copy,
// the working copy, and the block move the managers share.

#include "panes/block_move.h"
#include "panes/string_table.h"
#include "platform/app_services.h"
#include "platform/file_io.h"
#include "tests/support/file_bytes.h"
#include "tests/support/message_recorder.h"
#include "tests/support/sandbox_home.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <QTemporaryDir>

#include <iterator>
#include <string>
#include <vector>

// Follows the string table from raw bytes to categories in memory and back to the file, and checks
// how marked rows are moved and removed. Record builds the bytes of one record, a load puts them
// into the global g_StringTable, and Rows flattens that table so that one list comparison covers
// order, names, flags and texts. The table is a global, so the fixture frees it before and after
// each test. Edits go to a second global, g_StringTableEdit, and reach the first only through a
// commit.
void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

// The table as "category|name|flag|value|after" rows.
QStringList Rows(const CStringTable& table)
{
    QStringList rows;
    for (int c = 0; c < table.GetCategoryCount(); ++c) {
        const CStringTableCategory* p = table.GetCategory(c);
        // One index runs through four parallel arrays of the category, so an entry has to be added
        // to or removed from all four together.
        for (int s = 0; s < p->GetCount(); ++s)
            rows << QStringList{table.GetCategoryName(c), p->m_arrNames[s], QString::number(p->m_arrFlags[size_t(s)]),
                                p->m_arrValues[s], p->m_arrAfterTexts[s]}
                        .join(u'|');
    }
    return rows;
}

QByteArray Record(const char* pszCategory, const char* pszName, const char* pszFlag, const char* pszValue,
                  const char* pszAfter)
{
    // Nothing is escaped or checked, so a caller can pass fields that break the form. There is no
    // mark in front either; a test that wants one adds it before the first record.
    return QByteArray(pszCategory) + "\r\n" + pszName + "\r\n" + pszFlag + "\r\n" + pszValue + "<<>>\r\n" +
           pszAfter + "<<<>>>\r\n";
}

class StringTableTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_tmp.isValid());
        UseSandboxHome(m_tmp.path());
        FreeStringTable();
    }
    void TearDown() override
    {
        ClearWriteFaults();
        // One test counts the live categories of the whole process, so none may be left over from
        // the test before it.
        FreeStringTable();
    }

    QString DataFile() const { return g_szDataDir + "/STRING_TABLE.DATA"; }

    QStringList Load(const QByteArray& bytes)
    {
        // The loader gets a pointer and a size and no file is involved. Freeing first makes the
        // rows come from these bytes alone.
        FreeStringTable();
        LoadStringTableFromData(bytes.constData(), size_t(bytes.size()));
        return Rows(g_StringTable);
    }

    QTemporaryDir m_tmp;
};

TEST_F(StringTableTest, FileContentsLoadAsTheseRecords)
{
    const QByteArray a = Record("Letters", "Greeting", "1", "Hello", "");
    // The flag lines read as a leading number cut to 16 bits: 65537 leaves 1, -1 leaves 65535,
    // "7abc" gives 7 and "x", with no digit, gives 0. Only the number 2 stays 2, so the flag is
    // more than a yes or no.
    const struct {
        const char* pszCase;
        // In the case of the missing separator, the search for <<>> must stop at the record's own
        // end. If it ran on, it would swallow the Greeting record behind it.
        QByteArray bytes;
        // In table order, not file order: A, B, A, B, A loads as a1, a2, a3 and then b1, b2.
        QStringList rows;
    } cases[] = {
        {"with the mark", "\xEF\xBB\xBF" + a, {"Letters|Greeting|1|Hello|"}},
        {"without the mark", a, {"Letters|Greeting|1|Hello|"}},
        {"last record without its end", a + "C\r\nN\r\n0\r\nbefore<<>>\r\nafter", {"Letters|Greeting|1|Hello|", "C|N|0|before|after"}},
        {"trailing bytes without separators", a + "junk\r\nmore", {"Letters|Greeting|1|Hello|"}},
        {"empty value, category or name skipped",
         Record("C", "N", "0", "", "x") + Record("", "N", "0", "v", "") + Record("C", "", "0", "v", "") + a,
         {"Letters|Greeting|1|Hello|"}},
        {"a category far apart joins its first records",
         Record("A", "a1", "0", "1", "") + Record("B", "b1", "0", "2", "") + Record("A", "a2", "0", "3", "") +
             Record("B", "b2", "0", "4", "") + Record("A", "a3", "0", "5", ""),
         {"A|a1|0|1|", "A|a2|0|3|", "A|a3|0|5|", "B|b1|0|2|", "B|b2|0|4|"}},
        {"flag lines", Record("C", "two", "2", "v", "") + Record("C", "x", "x", "v", "") +
                           Record("C", "big", "65537", "v", "") + Record("C", "signed", " -1", "v", "") +
                           Record("C", "tail", "7abc", "v", ""),
         {"C|two|2|v|", "C|x|0|v|", "C|big|1|v|", "C|signed|65535|v|", "C|tail|7|v|"}},
        {"an after-text's last lone CR is kept", Record("C", "N", "0", "v", "a\r"), {"C|N|0|v|a\r"}},
        {"multi-line value and after-text", Record("C", "N", "0", "l1\r\nl2", "\r\nend"), {"C|N|0|l1\r\nl2|\r\nend"}},
        {"a separator missing skips that record only", "C\r\nN\r\n0\r\nno value end<<<>>>\r\n" + a,
         {"Letters|Greeting|1|Hello|"}},
        {"only the mark", "\xEF\xBB\xBF", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszCase);
        EXPECT_EQ(Load(c.bytes), c.rows);
    }
    // Same category, same name twice: both kept.
    EXPECT_EQ(Load(Record("C", "N", "0", "1", "") + Record("C", "N", "0", "2", "")).size(), 2);
}

TEST_F(StringTableTest, SaveWritesTheMarkAndOneRecordAStringAndSkipsEmptyCategories)
{
    // These bytes have no mark and the saved file must have one, so the save is not just an echo
    // of its input.
    const QByteArray bytes = Record("Letters", "Greeting", "1", "Hello", "") +
                             Record("Letters", "Wrap", "2", "<b>\r\n", "</b>") + Record("Other", "o", "0", "v", "a");
    Load(bytes);
    const int nEmpty = g_StringTable.AddCategory("Empty");
    ASSERT_GE(nEmpty, 0);
    MessageRecorder boxes;
    ASSERT_EQ(SaveStringTable(), 1);
    EXPECT_EQ(ReadFileBytes(DataFile()), "\xEF\xBB\xBF" + bytes) << "flag 2 stays 2, no record for Empty";
    EXPECT_TRUE(boxes.texts.isEmpty());

    // A failure halfway leaves the old file whole and says so.
    g_StringTable.GetCategory(0)->m_arrValues[0] = QString(1500000, u'x');   // two 1 MiB writes
    // The long value needs two writes; the first passes and the second fails, with part of the new
    // data already out.
    FailWritesAfter(1);
    EXPECT_EQ(SaveStringTable(), 0);
    ClearWriteFaults();
    EXPECT_EQ(ReadFileBytes(DataFile()), "\xEF\xBB\xBF" + bytes);
    // The recorder has been there since before the good save, so a single text means that only the
    // failed save spoke.
    EXPECT_EQ(boxes.texts, QStringList{"Fail to open and write to the output file."});
    EXPECT_EQ(boxes.captions, QStringList{"Error"});
}

// Every field with CR, LF, quotes, "&amp;" and non-ASCII at either end
// reads back exactly as it was saved. Names are single lines: a CR LF is
// their end, so only the texts take one.
TEST_F(StringTableTest, FieldsWithAwkwardEndsRoundTrip)
{
    const QString ends[] = {QStringLiteral("\r"),   QStringLiteral("\n"),     QStringLiteral("\""),
                            QStringLiteral("'"),    QStringLiteral("&amp;"), QStringLiteral("\u00e9\u4e2d"),
                            QStringLiteral("\r\n")};
    // CR LF is the last of the seven ends, so the first six are the ones a name may take.
    const size_t nNameEnds = std::size(ends) - 1;
    int n = 0;
    for (const QString& a : ends)
        for (const QString& b : ends) {
            // n goes up here, before the flag is taken from it: string 0 gets flag 1, string 1
            // gets flag 0.
            const QString strName = QString::number(n++);
            // a and b refer into the array itself, so their addresses give their indexes. Index 6
            // on either side is the CR LF, and category and name then stay plain.
            const bool bTextsOnly = &a - ends >= ptrdiff_t(nNameEnds) || &b - ends >= ptrdiff_t(nNameEnds);
            const QString strCategory = bTextsOnly ? QStringLiteral("cat") : a + QStringLiteral("cat") + b;
            const QString strShownName = bTextsOnly ? strName : b + strName + a;
            // The flag alternates; value and after-text are kept either way.
            const uint16_t nFlag = uint16_t(n % 2);
            // Of the 49 pairs, 36 have a category of their own and the 13 with a CR LF share
            // "cat", which must be added only once.
            if (g_StringTable.FindCategory(strCategory) < 0)
                g_StringTable.AddCategory(strCategory);
            g_StringTable.GetCategory(g_StringTable.FindCategory(strCategory))
                ->Append(strShownName, nFlag, a + QStringLiteral("value") + b, b + QStringLiteral("after") + a);
        }
    const QStringList saved = Rows(g_StringTable);
    ASSERT_EQ(saved.size(), n);
    MessageRecorder boxes;
    ASSERT_EQ(SaveStringTable(), 1);
    // Without this the rows compared below could be those still in memory instead of those read
    // from the file.
    FreeStringTable();
    LoadStringTable();
    EXPECT_EQ(Rows(g_StringTable), saved);
    EXPECT_TRUE(boxes.texts.isEmpty());
}

TEST_F(StringTableTest, LongRecordsLoadAndSaveWhole)
{
    // The last character takes two bytes in UTF-8, so the value has 60001 characters but 60002
    // bytes. Taking one count for the other would cut the text or shift what follows.
    const QString strValue = QString(60000, u'v') + QString::fromUtf8("\xC3\xA9");
    const QByteArray bytes = "\xEF\xBB\xBF" + Record("C", "long", "1", strValue.toUtf8().constData(), "after");
    WriteFileBytes(DataFile(), bytes);
    LoadStringTable();
    ASSERT_EQ(g_StringTable.GetStringCount(0), 1);
    EXPECT_EQ(g_StringTable.GetCategory(0)->m_arrValues[0], strValue);
    ASSERT_EQ(SaveStringTable(), 1);
    EXPECT_EQ(ReadFileBytes(DataFile()), bytes);
}

TEST_F(StringTableTest, AMissingFileIsCopiedFromTheProgramFolderAndAnExistingOneIsKept)
{
    const QByteArray defaults = "\xEF\xBB\xBF" + Record("Default", "d", "1", "v", "");
    // Only the program folder has a file at this point, so the load has to bring it over, byte for
    // byte.
    WriteFileBytes(g_szProgramDir + "/STRING_TABLE.DATA", defaults);
    LoadStringTable();
    EXPECT_EQ(Rows(g_StringTable), QStringList{"Default|d|1|v|"});
    EXPECT_EQ(ReadFileBytes(DataFile()), defaults);

    const QByteArray mine = Record("Mine", "m", "0", "v", "");
    WriteFileBytes(DataFile(), mine);
    FreeStringTable();
    LoadStringTable();
    EXPECT_EQ(Rows(g_StringTable), QStringList{"Mine|m|0|v|"});
    // These bytes have no mark and a save would add one, so equality shows that the load did not
    // write the file again.
    EXPECT_EQ(ReadFileBytes(DataFile()), mine);

    // Neither file: an empty table and nothing made.
    QFile::remove(DataFile());
    // The copy in the user's folder is gone already; with this one gone too, the load has no
    // source left.
    QFile::remove(g_szProgramDir + "/STRING_TABLE.DATA");
    FreeStringTable();
    LoadStringTable();
    EXPECT_EQ(g_StringTable.GetCategoryCount(), 0);
    EXPECT_FALSE(QFile::exists(DataFile()));
}

TEST_F(StringTableTest, TheWorkingCopyIsDeepAndExitFreesBothTables)
{
    Load(Record("A", "a", "1", "v", "") + Record("B", "b", "0", "w", "x"));
    BeginStringTableEdit();
    g_StringTableEdit.GetCategory(0)->m_arrValues[0] = "changed";
    g_StringTableEdit.RemoveCategory(1);
    EXPECT_EQ(Rows(g_StringTable), (QStringList{"A|a|1|v|", "B|b|0|w|x"}));
    CommitStringTableEdit();
    EXPECT_EQ(Rows(g_StringTable), QStringList{"A|a|1|changed|"});
    // The tables must own separate categories after the commit as well. If the commit handed over
    // pointers, this rename would show up in g_StringTable.
    g_StringTableEdit.GetCategory(0)->m_arrNames[0] = "renamed";
    EXPECT_EQ(Rows(g_StringTable), QStringList{"A|a|1|changed|"});

    // Category A lives once in each table. B left the working copy with RemoveCategory and the
    // committed table with the commit, and both must have been freed for the count to be 2.
    EXPECT_EQ(CStringTableCategory::GetLiveCount(), 2);
    FreeStringTable();
    EXPECT_EQ(CStringTableCategory::GetLiveCount(), 0);
}

TEST_F(StringTableTest, MarkersThatWouldNotReadBackAreFound)
{
    // A marker matters only where a CR LF follows. After a category or a name one does, so <<<>>>
    // is refused there, while <<>> is harmless: the value's end is looked for after the flag line.
    // At the end of a value or after-text the record's own marker comes next, and "v<<>><<>>" CR
    // LF reads back as "v<<>>".
    const struct {
        const char* pszCategory;
        const char* pszName;
        const char* pszValue;
        const char* pszAfter;
        bool bFound;
    } cases[] = {
        {"C", "N", "v<<>>", "a<<<>>>", false},
        {"C", "N", "v<<>>\r\nmore", "", true},
        {"C", "N", "v<<<>>>\r\nmore", "", true},
        {"C", "N", "v", "a<<<>>>\r\nb", true},
        {"C<<<>>>", "N", "v", "", true},
        {"C", "N<<<>>>", "v", "", true},
        {"C<<>>", "N<<>>", "<<<>>>", "<<>>\r\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pszCategory) + "|" + c.pszName + "|" + c.pszValue + "|" + c.pszAfter);
        EXPECT_EQ(HasStringTableMarker(c.pszCategory, c.pszName, c.pszValue, c.pszAfter), c.bFound);
        if (c.bFound)
            continue;
        // What is let through reads back as it was.
        Load(Record(c.pszCategory, c.pszName, "0", c.pszValue, c.pszAfter));
        const QString strRow = QStringList{c.pszCategory, c.pszName, "0", c.pszValue, c.pszAfter}.join(u'|');
        EXPECT_EQ(Rows(g_StringTable), QStringList{strRow});
    }
}

TEST(BlockMove, EachSelectedBlockPassesItsNeighbourAndBlocksAtTheEndStay)
{
    // In "11010" up, rows 1 and 2 are at the top and stay, while 4 passes 3: 12435. In "10011"
    // down, 4 and 5 stay at the bottom and 1 passes 2: 21345.
    const struct {
        const char* pszMarks;
        bool bUp;
        const char* pszOrder;
    } cases[] = {
        {"01100", true, "23145"},
        {"11010", true, "12435"},
        {"00110", false, "12534"},
        {"10011", false, "21345"},
        {"00000", true, "12345"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pszMarks) + (c.bUp ? " up" : " down"));
        std::string order = "12345";
        std::vector<char> marks;
        for (const char* p = c.pszMarks; *p; ++p)
            marks.push_back(*p == '1');
        // MoveMarkedRows changes the marks along with the rows, so the check below needs them as
        // they were.
        const std::vector<char> before = marks;
        // The function knows only marks and indexes; the callback swaps the caller's own data,
        // here two digits. The result says whether anything moved.
        const bool bMoved = MoveMarkedRows(marks, c.bUp, [&](int i, int j) { std::swap(order[size_t(i)], order[size_t(j)]); });
        EXPECT_EQ(order, c.pszOrder);
        EXPECT_EQ(bMoved, order != "12345");
        // The marks went with their rows.
        for (size_t i = 0; i < marks.size(); ++i)
            EXPECT_EQ(marks[i] != 0, before[size_t(order[i] - '1')] != 0) << i;
    }
    // In place, and for a list that shares its data (which stays as it was);
    // rows past the marks are kept.
    QStringList list{"a", "b", "c", "d", "e"};
    RemoveMarkedRows(list, {1, 0, 1, 1, 0});
    EXPECT_EQ(list, (QStringList{"b", "e"}));
    QStringList shared{"a", "b", "c", "d", "e"};
    const QStringList other = shared;
    // Four marks for five rows: b and d go, and e, which has no mark, stays.
    RemoveMarkedRows(shared, {0, 1, 0, 1});
    EXPECT_EQ(shared, (QStringList{"a", "c", "e"}));
    EXPECT_EQ(other.size(), 5);
}

} // namespace
