// The text services of the document list: path lists, extension lists and
// writing a buffer out.

#include "app/document_list.h"
#include "core/search_flags.h"
#include "platform/file_io.h"
#include "search/find_in_files.h"
#include "text/dynamic_buffer.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <string>

// Stands in the global namespace, where QString lives, because GoogleTest finds PrintTo by
// argument-dependent lookup.
void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace {

// Blanks go first and one final "/" after them, so "  /home/a/  " gives "/home/a" and "/a//" gives
// "/a/". A backslash is no separator and stays.
TEST(DocumentListText, SplitPathListTrimsAndDropsOneTrailingSeparator)
{
    struct Case {
        const char* text;
        QStringList paths;
    } cases[] = {
        // A padded item with a trailing separator, an empty one, a plain one
        // and one of blanks around "/": the root stays itself.
        {"  /home/a/  ;;plain;  /  ", {"/home/a", "plain", "/"}},
        {"", {}},
        {" ; ;", {}},
        {"/a//", {"/a/"}},
        {"x\\", {"x\\"}},
    };
    for (const Case& c : cases) {
        // Starts with an old entry to show that the call replaces the list and does not append to
        // it.
        QStringList paths{"stale"};
        EXPECT_EQ(SplitPathList(c.text, paths), 1);
        EXPECT_EQ(paths, c.paths) << c.text;
    }
}

// The dot and the type must end the path: "notxt" lacks the dot and "a.txt.bak" ends otherwise. An
// empty type list matches.
TEST(DocumentListText, MatchesExtensionListIgnoresCaseAndNeedsTheDot)
{
    struct Case {
        const char* path;
        QStringList types;
        bool matches;
    } cases[] = {
        {"/d/notes.TXT", {"txt", "c"}, true},
        {"/d/main.c", {"txt", "c"}, true},
        {"/d/anything", {}, true},
        {"/d/notxt", {"txt"}, false},
        {"/d/a.txt.bak", {"txt"}, false},
        {"txt", {"txt"}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MatchesExtensionList(c.path, c.types), c.matches) << c.path;
}

// Holds a buffer of 25,000 lines of six bytes, 150,000 bytes in all, so that writing it takes more
// than one piece.
class WriteBuffer : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_tmp.isValid());
        // More than one piece of 100,000 bytes.
        for (int i = 0; i < 25000; ++i)
            m_text += "line" + std::to_string(i % 10) + "\n";
        m_buffer.Recount();
        const int v = m_buffer.PushVersion(0, 0);
        ASSERT_EQ(m_buffer.InsertData(v, 0, m_text.data(), int64_t(m_text.size())), 1);
        m_buffer.Recount();
    }
    void TearDown() override
    {
        // Also runs after a failed assertion, so a write fault set by one test cannot reach the
        // next.
        ClearWriteFaults();
        m_buffer.Release();
    }
    QTemporaryDir m_tmp;
    std::string m_text;
    CDynamicBuffer m_buffer;
};

TEST_F(WriteBuffer, WritesTheWholeTextOverAnOldFile)
{
    const QString path = m_tmp.path() + "/out.tmp";
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // At 300,000 bytes the old file is twice as long as the new text, so a write that did not
        // truncate it would leave a tail of "z".
        f.write(std::string(300000, 'z').c_str());
    }
    QString error;
    ASSERT_EQ(WriteBufferToTempFile(&m_buffer, path, error), 1);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll().toStdString(), m_text);
    EXPECT_TRUE(error.isEmpty());
}

TEST_F(WriteBuffer, AFailedWriteRemovesTheFileAndSaysSo)
{
    const QString path = m_tmp.path() + "/out.tmp";
    // Leaves room for one successful write. The failure then comes with part of the text already
    // on disk, which is why the file's removal is checked.
    FailWritesAfter(1);
    QString error;
    EXPECT_EQ(WriteBufferToTempFile(&m_buffer, path, error), 0);
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(error, "Failed to write file");

    ClearWriteFaults();
    error.clear();
    EXPECT_EQ(WriteBufferToTempFile(&m_buffer, m_tmp.path() + "/missing/out.tmp", error), 0);
    EXPECT_EQ(error, "Failed to open temporary file");
}

}  // namespace
