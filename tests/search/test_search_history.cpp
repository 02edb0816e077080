// Search histories: recording with the editors' conversions, the history
// files byte for byte, and the preparation of a plain search.

#include "search/search_history.h"

#include "editor/edit_text.h"
#include "platform/code_page.h"
#include "platform/file_io.h"
#include "text/buffer_search.h"
#include "text/dynamic_buffer.h"

#include "tests/editor/editor_pool_environment.h"
#include "tests/support/sandbox_home.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// Reads up to the terminating zero unit, so a literal passed here cannot hold an embedded U+0000.
QString Q(const char16_t* s) { return QString::fromUtf16(s); }

// The length comes from m_nByteCount, not from a terminator, because UTF-16 bytes contain zeros. A
// null pointer gives the same empty string as a count of 0, so a test that cares about the
// difference has to look at m_pBytes itself.
std::string Bytes(const struFRData* p) { return p->m_pBytes ? std::string(p->m_pBytes, size_t(p->m_nByteCount)) : ""; }

std::u16string Text(const struFRData* p) { return std::u16string(p->m_pszText, size_t(p->m_nCharCount)); }

// Copies the texts in list order, which is newest first for a recorded history, so one comparison
// checks both the contents and the order.
std::vector<std::u16string> Texts(const CFRDataList& list)
{
    std::vector<std::u16string> out;
    for (const struFRData* p : list)
        out.push_back(Text(p));
    return out;
}

// The result of ReadWholeFile is dropped, so a failed read shows up only in the bytes that the
// caller compares.
QByteArray ReadFile(const QString& path)
{
    QByteArray data;
    ReadWholeFile(path, data);
    return data;
}

// ASSERT_TRUE needs a function that returns void. On failure it leaves this helper alone, and the
// calling test goes on.
void WriteFile(const QString& path, const QByteArray& data) { ASSERT_TRUE(ReplaceFileAtomically(path, data)); }

// Little-endian 32-bit numbers and UTF-16LE text, for building files.
QByteArray I32(int32_t v)
{
    QByteArray b(4, '\0');
    // The cast to unsigned keeps the shifts well defined for negative values, which the damaged
    // files need: -2 becomes FE FF FF FF.
    for (int i = 0; i < 4; ++i)
        b[i] = char((uint32_t(v) >> (8 * i)) & 0xFF);
    return b;
}

// Splits the units by hand so that the expected bytes do not depend on the machine's byte order:
// U+00E9 becomes E9 00.
QByteArray Utf16Le(const std::u16string& s)
{
    QByteArray b;
    for (char16_t u : s) {
        b += char(u & 0xFF);
        b += char(u >> 8);
    }
    return b;
}

// The layout of a find or replace record: a zero marker, the byte count, the character count in
// UTF-16 units, the bytes, then the text. Record("ab", u"ab") is 12 + 2 + 4 = 18 bytes.
QByteArray Record(const std::string& bytes, const std::u16string& text)
{
    return I32(0) + I32(int32_t(bytes.size())) + I32(int32_t(text.size())) + QByteArray::fromStdString(bytes) +
           Utf16Le(text);
}

// The histories and the search flags are globals, so each test starts with empty lists and a data
// directory of its own. An entry left by another test would change the counts and the order
// checked here.
class SearchHistory : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The expected ANSI bytes, such as E9 for U+00E9, hold for code page 1252. The variable is
        // set before the reset so that the next lookup sees it.
        setenv("CORVANTIS_ANSI_CODEPAGE", "1252", 1);
        ResetAnsiCodePageForTests();
    }

    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        UseSandboxHome(m_dir.path());
        FreeSearchHistories();
        FreeHistoryList(g_listRegularExpression);
        g_nSearchFlags = 0;
    }

    void TearDown() override
    {
        // A test that ends early on a failed assertion may leave its write fault installed;
        // clearing it here keeps it away from the next test.
        ClearWriteFaults();
        FreeSearchHistories();
        g_nSearchFlags = 0;
    }

    // A text window of the given encoding and line end (nullptr for none).
    CEditText* Editor(int nEncoding, int nLineEnd = LINE_END_DOS)
    {
        // The fixture owns the editors through pointers, so an editor returned earlier stays at
        // its address when the vector grows, and it lives until the fixture is destroyed.
        m_editors.push_back(std::make_unique<CEditText>());
        CEditText* w = m_editors.back().get();
        w->m_nEditFlags = ApplyFileFormat(w->m_nEditFlags, MakeFileFormat(nEncoding, BOM_NONE, nLineEnd));
        return w;
    }

    QString Path(const char* name) const { return g_szDataDir + "/" + name; }

    // GoogleTest builds a new fixture for each test, so every test gets a fresh directory, which
    // is removed with the fixture after TearDown.
    QTemporaryDir m_dir;
    std::vector<std::unique_ptr<CEditText>> m_editors;
};

TEST_F(SearchHistory, RecordingKeepsOneEntryPerTextAtMostTwenty)
{
    struct EditorCase {
        const char* name;
        int nEncoding;  // -1: no editor (ANSI code page)
        std::string eAcute;
        std::string ab;
    };
    // The UTF-16 strings need an explicit length because their first byte is zero, which would end
    // a plain C string. The literal is split after \x00 because a following "a" or "b" would be
    // read as another hex digit of the escape.
    const std::vector<EditorCase> editors = {
        {"UTF-8", ENCODING_UTF8, "\xC3\xA9", "ab"},
        {"UTF-16 BE", ENCODING_UTF16BE, std::string("\x00\xE9", 2), std::string("\x00" "a\x00" "b", 4)},
        {"none", -1, "\xE9", "ab"},
    };
    for (const EditorCase& e : editors) {
        SCOPED_TRACE(e.name);
        FreeSearchHistories();
        CEditText* w = e.nEncoding < 0 ? nullptr : Editor(e.nEncoding);

        // The text is converted by the editor; the same text twice is one entry.
        RecordSearchHistory(w, 0, Q(u"\u00E9"), Q(u""), Q(u""), Q(u""));
        RecordSearchHistory(w, 0, Q(u"ab"), Q(u""), Q(u""), Q(u""));
        EXPECT_EQ(Bytes(g_listFindData.back()), e.eAcute);
        EXPECT_EQ(Bytes(g_listFindData.front()), e.ab);
        RecordSearchHistory(w, 0, Q(u"\u00E9"), Q(u""), Q(u""), Q(u""));
        EXPECT_EQ(Texts(g_listFindData), (std::vector<std::u16string>{u"\u00E9", u"ab"}));
        // Case counts in text mode.
        RecordSearchHistory(w, 0, Q(u"AB"), Q(u""), Q(u""), Q(u""));
        EXPECT_EQ(g_listFindData.size(), 3u);

        // The 21st distinct text pushes out the oldest.
        for (int i = 0; i < 21; ++i)
            RecordSearchHistory(w, 0, QString::number(i), Q(u""), Q(u""), Q(u""));
        // By now 24 distinct texts have been recorded: three of letters and the numbers 0 to 20.
        // The newest twenty remain, 20 down to 1, so "0" has gone along with the three older ones.
        EXPECT_EQ(g_listFindData.size(), 20u);
        EXPECT_EQ(Text(g_listFindData.front()), u"20");
        EXPECT_EQ(Text(g_listFindData.back()), u"1");

        // In hex mode "41 42" and "4142" are the same bytes.
        FreeSearchHistories();
        // The second argument 1 selects hex mode. Entries are compared by their parsed bytes
        // there, so the space between the digits does not make a second entry.
        RecordSearchHistory(w, 1, Q(u"41 42"), Q(u"43"), Q(u""), Q(u""));
        RecordSearchHistory(w, 1, Q(u"4142"), Q(u"43"), Q(u""), Q(u""));
        ASSERT_EQ(g_listFindData.size(), 1u);
        EXPECT_EQ(Bytes(g_pCurFindData), "AB");
        // The stored text is decoded from the parsed bytes and is not the digits as typed. 41 42
        // is the single unit U+4142 for a big-endian window and the two letters AB for the others.
        EXPECT_EQ(Text(g_pCurFindData), e.nEncoding == ENCODING_UTF16BE ? u"\u4142" : u"AB");
        // No digits, or one byte under UTF-16: no characters.
        RecordSearchHistory(w, 1, Q(u"xyz"), Q(u""), Q(u""), Q(u""));
        EXPECT_EQ(g_pCurFindData->m_nByteCount, 0);
        EXPECT_EQ(g_pCurFindData->m_nCharCount, 0);
        RecordSearchHistory(w, 1, Q(u"41"), Q(u""), Q(u""), Q(u""));
        EXPECT_EQ(g_pCurFindData->m_nByteCount, 1);
        // One byte cannot fill a 16-bit unit, so the entry keeps its byte but has no character
        // under UTF-16.
        EXPECT_EQ(g_pCurFindData->m_nCharCount, e.nEncoding == ENCODING_UTF16BE ? 0 : 1);
    }
}

TEST_F(SearchHistory, LineToolHistoriesRoundTripNewestFirst)
{
    CEditText* w = Editor(ENCODING_UTF8);
    RecordTextEntry(g_listRegularExpression, w, 0, Q(u"old"));
    RecordTextEntry(g_listRegularExpression, w, 0, Q(u"n\u00E9w"));
    RecordTextEntry(g_listTargetString, w, 0, Q(u"%01"));
    SaveLineToolHistories();
    // The lists are emptied before loading, so whatever is found afterwards must have come from
    // the files.
    FreeLineToolHistories();
    EXPECT_TRUE(g_listRegularExpression.empty());
    LoadLineToolHistories();
    EXPECT_EQ(Texts(g_listRegularExpression), (std::vector<std::u16string>{u"n\u00E9w", u"old"}));
    EXPECT_EQ(Bytes(g_listRegularExpression.front()), "n\xC3\xA9w");
    EXPECT_EQ(Texts(g_listTargetString), std::vector<std::u16string>{u"%01"});
    EXPECT_TRUE(QFile::exists(Path("REGULAR_EXPRESSION.DATA")));
    EXPECT_TRUE(QFile::exists(Path("TARGET_STRING.DATA")));
    FreeLineToolHistories();
}

TEST_F(SearchHistory, EachRecordingBecomesTheCurrentEntry)
{
    CEditText* w = Editor(ENCODING_UTF8);
    // An empty Find box records nothing; the Replace box always records.
    RecordSearchHistory(w, 0, Q(u""), Q(u""), Q(u""), Q(u""));
    EXPECT_EQ(g_pCurFindData, nullptr);
    ASSERT_EQ(g_listReplaceData.size(), 1u);
    EXPECT_EQ(g_pCurReplaceData, g_listReplaceData.front());
    EXPECT_EQ(g_pCurReplaceData->m_nCharCount, 0);
    EXPECT_EQ(g_pCurReplaceData->m_nByteCount, 0);

    RecordSearchHistory(w, 0, Q(u"find"), Q(u"repl"), Q(u"/a;/b"), Q(u"*.c"));
    RecordSearchHistory(w, 0, Q(u"find2"), Q(u""), Q(u"/c"), Q(u"*.h"));
    EXPECT_EQ(g_pCurFindData, g_listFindData.front());
    EXPECT_EQ(g_pCurReplaceData, g_listReplaceData.front());
    EXPECT_EQ(g_pCurDirList, g_listDirList.front());
    EXPECT_EQ(g_pCurFileFilter, g_listFileFilter.front());
    // The first call already recorded an empty replacement. The third call records it again, which
    // moves it in front of "repl" and adds no third entry.
    EXPECT_EQ(Texts(g_listReplaceData), (std::vector<std::u16string>{u"", u"repl"}));
    // Directory and filter entries have no bytes.
    for (const CFRDataList* list : {&g_listDirList, &g_listFileFilter})
        for (const struFRData* p : *list) {
            EXPECT_EQ(p->m_pBytes, nullptr);
            EXPECT_EQ(p->m_nByteCount, 0);
        }

    SaveSearchHistories();
    LoadSearchHistories();
    // Loading replaces the entries that the current pointers referred to and selects none of the
    // new ones, so all four pointers are null until something is recorded again.
    EXPECT_EQ(g_pCurFindData, nullptr);
    EXPECT_EQ(g_pCurReplaceData, nullptr);
    EXPECT_EQ(g_pCurDirList, nullptr);
    EXPECT_EQ(g_pCurFileFilter, nullptr);
    // Two entries and not four: loading replaces the contents of a list and does not append to
    // them.
    EXPECT_EQ(Texts(g_listFindData), (std::vector<std::u16string>{u"find2", u"find"}));
    EXPECT_EQ(Texts(g_listDirList), (std::vector<std::u16string>{u"/c", u"/a;/b"}));
}

TEST_F(SearchHistory, FormatHexBytes)
{
    char16_t out[16];
    // Each byte takes three units, two digits and a space, and the last space stays: 3 bytes give
    // 9. The terminator is written but not counted, so the output needs 3 * n + 1 units, and the
    // 16 here are enough for 5 bytes.
    EXPECT_EQ(FormatHexBytes("\x41\x0A\xFF", 3, out), 9);
    EXPECT_EQ(std::u16string(out), u"41 0A FF ");
    EXPECT_EQ(FormatHexBytes("", 0, out), 0);
    EXPECT_EQ(out[0], 0);
}

TEST_F(SearchHistory, FilesHoldRecordsByteForByte)
{
    CEditText* w = Editor(ENCODING_UTF8);
    RecordSearchHistory(w, 0, Q(u"\u00E9"), Q(u"x"), Q(u"/d"), Q(u""));
    RecordSearchHistory(w, 0, Q(u"ab"), Q(u""), Q(u"/e"), Q(u"*.txt"));
    SaveSearchHistories();
    // Most recent first, no header or mark; 12 + B + 2U and 8 + 2U a record.
    EXPECT_EQ(ReadFile(Path("FIND.DATA")), Record("ab", u"ab") + Record("\xC3\xA9", u"\u00E9"));
    // An empty replacement is a real record of 12 zero bytes, because the Replace box is recorded
    // even when it is empty.
    EXPECT_EQ(ReadFile(Path("REPLACE.DATA")), Record("", u"") + Record("x", u"x"));
    // Directory and filter records have no byte count: a zero marker, the character count and the
    // text. "/e" takes 8 + 4 = 12 bytes.
    EXPECT_EQ(ReadFile(Path("DIR_LIST.DATA")), I32(0) + I32(2) + Utf16Le(u"/e") + I32(0) + I32(2) + Utf16Le(u"/d"));
    // The first recording had an empty filter and left no record, so this file holds one entry
    // while the others hold two.
    EXPECT_EQ(ReadFile(Path("FILE_FILTER.DATA")), I32(0) + I32(5) + Utf16Le(u"*.txt"));

    LoadSearchHistories();
    ASSERT_EQ(g_listFindData.size(), 2u);
    EXPECT_EQ(Bytes(g_listFindData.back()), "\xC3\xA9");
    EXPECT_EQ(Text(g_listFindData.back()), u"\u00E9");
    EXPECT_EQ(Texts(g_listReplaceData), (std::vector<std::u16string>{u"", u"x"}));
    EXPECT_EQ(Texts(g_listFileFilter), (std::vector<std::u16string>{u"*.txt"}));
    // Saving again writes the same bytes.
    const QByteArray before = ReadFile(Path("FIND.DATA"));
    SaveSearchHistories();
    EXPECT_EQ(ReadFile(Path("FIND.DATA")), before);
}

TEST_F(SearchHistory, DamagedFilesKeepTheRecordsBeforeTheDamage)
{
    const QByteArray good = Record("ab", u"ab");
    struct Case {
        const char* name;
        QByteArray data;
        size_t expected;
    };
    // Each damaged case but the short ones starts with a good 18-byte record that must survive.
    // Twelve zero bytes are a valid record with both counts 0. With both counts at 0x7FFFFFFF, 12
    // + B + 2U no longer fits in 32 bits, so a wrapped sum must not pass as a small size. In
    // "bytes and text past the end" the 3 bytes are there, but the text needs 4 and finds 3.
    // "Header cut short" has 8 of its 12 bytes.
    const std::vector<Case> cases = {
        {"empty", QByteArray(), 0},
        {"under 12 bytes", QByteArray(11, '\0'), 0},
        {"exactly 12 bytes", QByteArray(12, '\0'), 1},
        {"non-zero marker", good + I32(1) + I32(0) + I32(0), 1},
        {"negative byte count", good + I32(0) + I32(-1) + I32(0), 1},
        {"negative character count", good + I32(0) + I32(0) + I32(-2), 1},
        {"counts near 2^31", good + I32(0) + I32(0x7FFFFFFF) + I32(0x7FFFFFFF) + QByteArray(64, 'x'), 1},
        {"bytes and text past the end", good + I32(0) + I32(3) + I32(2) + QByteArray("abc") + QByteArray(3, 'x'), 1},
        {"header cut short", good + I32(0) + I32(1), 1},
        {"two good records", good + good, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(Path("FIND.DATA"), c.data);
        LoadSearchHistories();
        EXPECT_EQ(g_listFindData.size(), c.expected);
        // The file of exactly 12 bytes is the one case whose record is empty; every record loaded
        // in the other cases must be "ab".
        for (const struFRData* p : g_listFindData)
            EXPECT_TRUE(c.expected == 1 && c.data.size() == 12 ? Text(p).empty() : Text(p) == u"ab");
    }
    // One-count records: the same rules with an 8-byte header.
    WriteFile(Path("DIR_LIST.DATA"), I32(0) + I32(1) + Utf16Le(u"/") + I32(0) + I32(40) + Utf16Le(u"/x"));
    LoadSearchHistories();
    EXPECT_EQ(Texts(g_listDirList), (std::vector<std::u16string>{u"/"}));
    // A file of more than a full history keeps the first twenty.
    QByteArray many;
    for (int i = 0; i < 25; ++i)
        many += Record("", u"x");
    // The 25 records are identical and still 20 are kept, so loading does not merge equal entries
    // the way recording does.
    WriteFile(Path("REPLACE.DATA"), many);
    LoadSearchHistories();
    EXPECT_EQ(g_listReplaceData.size(), 20u);
}

TEST_F(SearchHistory, AFailedSaveLeavesTheOldFiles)
{
    CEditText* w = Editor(ENCODING_UTF8);
    RecordSearchHistory(w, 0, Q(u"old"), Q(u"old"), Q(u"/old"), Q(u"*.old"));
    SaveSearchHistories();
    const QStringList names = {"FIND.DATA", "REPLACE.DATA", "DIR_LIST.DATA", "FILE_FILTER.DATA"};
    std::vector<QByteArray> before;
    for (const QString& n : names)
        before.push_back(ReadFile(g_szDataDir + "/" + n));

    RecordSearchHistory(w, 0, Q(u"new"), Q(u"new"), Q(u"/new"), Q(u"*.new"));
    // Every write stops halfway: the disk is full.
    SetWriteFaultHook([](int, size_t size) -> long { return size > 1 ? long(size / 2) : -ENOSPC; });
    // The hook accepts half of a write and fails once a single byte is left. A writer that carries
    // on after short writes would get 9, 4, 2, 1 and 1 of 18 bytes accepted and then -ENOSPC, so
    // the failure comes with data already in the file being written.
    SaveSearchHistories();
    ClearWriteFaults();
    for (int i = 0; i < names.size(); ++i)
        EXPECT_EQ(ReadFile(g_szDataDir + "/" + names[i]), before[size_t(i)]) << names[i].toStdString();
    EXPECT_EQ(QDir(g_szDataDir).entryList(QDir::Files).size(), names.size()) << "no temporary file stays";

    // Only the first file is written before the disk fills.
    FailWritesAfter(1);
    SaveSearchHistories();
    ClearWriteFaults();
    // The four files are replaced one after another and not as a set. After a failure in between,
    // FIND.DATA is new while the other three still hold the previous state, each of them complete.
    EXPECT_NE(ReadFile(Path("FIND.DATA")), before[0]);
    for (int i = 1; i < names.size(); ++i)
        EXPECT_EQ(ReadFile(g_szDataDir + "/" + names[i]), before[size_t(i)]) << names[i].toStdString();
}

TEST_F(SearchHistory, AFileHeldByAnotherProcessIsSkipped)
{
    CEditText* w = Editor(ENCODING_UTF8);
    RecordSearchHistory(w, 0, Q(u"old"), Q(u"old"), Q(u""), Q(u""));
    SaveSearchHistories();
    const QByteArray before = ReadFile(Path("FIND.DATA"));
    RecordSearchHistory(w, 0, Q(u"new"), Q(u"new"), Q(u""), Q(u""));

    // The holder: a child process that locks FIND.DATA until told to end.
    int pipeToChild[2];
    // Two pipes are needed: on this one the child reports that it has the lock, on the other the
    // parent tells it to end.
    int pipeFromChild[2];
    ASSERT_EQ(pipe(pipeToChild), 0);
    ASSERT_EQ(pipe(pipeFromChild), 0);
    // The path is encoded before the fork, so the child needs nothing but plain system calls.
    const QByteArray path = QFile::encodeName(Path("FIND.DATA"));
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const int fd = open(path.constData(), O_RDONLY);
        // flock works on a descriptor opened for reading, and the lock lasts until the child exits
        // and its descriptor closes.
        const char ok = (fd >= 0 && flock(fd, LOCK_EX) == 0) ? 'y' : 'n';
        if (write(pipeFromChild[1], &ok, 1) != 1)
            _exit(1);
        // Blocks until the parent writes its byte. The child holds a copy of the pipe's write end
        // itself, so closing the parent's end would not wake it.
        char c;
        (void)!read(pipeToChild[0], &c, 1);
        // _exit skips the exit handlers and stream buffers that the child inherited from the test
        // process.
        _exit(0);
    }
    char ok = 0;
    // Waits for the child's answer, since a load or save before the lock is held would succeed and
    // prove nothing.
    ASSERT_EQ(read(pipeFromChild[0], &ok, 1), 1);
    ASSERT_EQ(ok, 'y');

    // A locked file reads as an empty history.
    CFRDataList read;
    // The local list hides the system call read() from here on, so the parent's read from the pipe
    // has to stay above its declaration.
    EXPECT_EQ(LoadHistoryFile(Path("FIND.DATA"), read, 1), 0);
    EXPECT_TRUE(read.empty());

    const auto t = std::chrono::steady_clock::now();
    SaveSearchHistories();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
    // The held file keeps its old bytes, yet REPLACE.DATA is written below: one locked file is
    // skipped and does not stop the save.
    EXPECT_EQ(ReadFile(Path("FIND.DATA")), before);
    EXPECT_EQ(Texts(g_listReplaceData).front(), u"new");
    CFRDataList saved;
    LoadHistoryFile(Path("REPLACE.DATA"), saved, 1);
    EXPECT_EQ(Texts(saved).front(), u"new");
    // The list holds plain pointers, so a local one has to be freed by hand.
    FreeHistoryList(saved);
    // The lower bound shows that the save retries before it gives up on the held file, the upper
    // one that the wait is limited.
    EXPECT_GT(seconds, 0.5) << "tried for a while";
    EXPECT_LT(seconds, 5.0);

    (void)!write(pipeToChild[1], "x", 1);
    int status = 0;
    // Collects the child so that no zombie process stays; by then the lock is gone too.
    waitpid(pid, &status, 0);
    for (int fd : {pipeToChild[0], pipeToChild[1], pipeFromChild[0], pipeFromChild[1]})
        close(fd);
}

// ---- PreparePlainSearch ----

// A buffer holding the bytes, and where the prepared search finds its first hit.
int64_t FirstHit(const std::string& bytes)
{
    CDynamicBuffer b;
    b.Recount();
    const int v = b.PushVersion(0, 0);
    b.InsertData(v, 0, bytes.data(), int64_t(bytes.size()));
    b.Recount();
    // FindNext takes a position and no pattern: the pattern is the global state left by
    // PreparePlainSearch, which therefore has to run first. The result is -1 when nothing matches.
    return b.FindNext(0);
}

// The counterpart of Utf16Le with the high byte first: "a" becomes 00 61.
std::string Utf16Be(const std::u16string& s)
{
    std::string out;
    for (char16_t u : s) {
        out += char(u >> 8);
        out += char(u & 0xFF);
    }
    return out;
}

TEST_F(SearchHistory, PreparePlainSearch)
{
    struct Case {
        const char* name;
        int nEncoding;
        int nLineEnd;
        int nFlags;
        const char16_t* find;
        const char16_t* replace;
        std::string document;
        // A byte offset, not a character index: in "xab" as UTF-16 the x fills bytes 0 and 1, so
        // the hit is at 2.
        int64_t hit;
        std::string findBytes;
        std::string replaceBytes;
        int nWideBits;  // the 16-bit bits of the prepared word
    };
    const int HEX = FR_HEX_MODE | FR_MATCH_CASE;
    const std::vector<Case> cases = {
        // Hex mode: the parsed bytes, whatever the document's encoding.
        {"hex in UTF-16 BE", ENCODING_UTF16BE, LINE_END_DOS, HEX, u"41 42", u"43", "zzAB", 2, "AB", "C", 0},
        // A UTF-16 big-endian document: 16-bit big-endian units.
        {"UTF-16 BE", ENCODING_UTF16BE, LINE_END_UNIX, FR_MATCH_CASE, u"ab", u"\u00E9", Utf16Be(u"xab"), 2,
         Utf16Be(u"ab"), Utf16Be(u"\u00E9"), FR_UTF16 | FR_UTF16_BE},
        // Line ends of the text become the document's.
        {"LF in CR LF", ENCODING_UTF8, LINE_END_DOS, 0, u"a\nb", u"1\n2", "xa\r\nb", 1, "a\r\nb", "1\r\n2", 0},
        {"CR LF in LF", ENCODING_UTF8, LINE_END_UNIX, 0, u"a\r\nb", u"", "xa\nb", 1, "a\nb", "", 0},
        {"ANSI", ENCODING_ANSI, LINE_END_DOS, 0, u"\u00E9t\u00E9", u"\u00E9", "l'\xE9t\xE9", 2, "\xE9t\xE9", "\xE9", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FreeSearchHistories();
        CEditText* w = Editor(c.nEncoding, c.nLineEnd);
        RecordSearchHistory(w, (c.nFlags & FR_HEX_MODE) != 0, Q(c.find), Q(c.replace), Q(u""), Q(u""));
        const std::u16string recorded = Text(g_pCurFindData);
        const std::u16string recordedReplace = Text(g_pCurReplaceData);
        // PreparePlainSearch reads the mode from this global, so it must agree with the hex
        // argument used for recording above.
        g_nSearchFlags = c.nFlags;
        EXPECT_EQ(PreparePlainSearch(w), 1);
        EXPECT_EQ(GetSearchFlags(), c.nFlags) << "the flag word stays";
        // The width and byte order go into the buffer search's own options, not into
        // g_nSearchFlags. Hex mode expects none of these bits even in a UTF-16 window, because its
        // pattern is compared as single bytes.
        EXPECT_EQ(GetBufferSearchOptions() & (FR_UTF16 | FR_UTF16_LE | FR_UTF16_BE), c.nWideBits);
        EXPECT_EQ(FirstHit(c.document), c.hit);
        // After preparation the bytes have the document's line ends while the text keeps those
        // typed: "a\nb" is three characters and, for a CR LF document, four bytes.
        EXPECT_EQ(Bytes(g_pCurFindData), c.findBytes);
        EXPECT_EQ(Bytes(g_pCurReplaceData), c.replaceBytes);
        // The texts stay as recorded.
        EXPECT_EQ(Text(g_pCurFindData), recorded);
        EXPECT_EQ(Text(g_pCurReplaceData), recordedReplace);
    }
}

TEST_F(SearchHistory, PatternsTheBufferSearchWouldCutAreRefused)
{
    // 4,000 CJK characters are 12,000 bytes in UTF-8: more than the buffer
    // search keeps, so nothing is prepared and nothing found.
    const std::u16string cjk(4000, u'\u4E2D');
    QByteArray document = WideToUtf8(QStringView(cjk.data(), qsizetype(cjk.size())));
    CEditText* utf8 = Editor(ENCODING_UTF8);
    RecordSearchHistory(utf8, 0, Q(u"x"), Q(u""), Q(u""), Q(u""));
    // Prepares a short pattern first, so the length 0 checked below shows that a refused call also
    // drops the pattern prepared before it.
    PreparePlainSearch(utf8);
    RecordSearchHistory(utf8, 0, QString::fromStdU16String(cjk), Q(u"r"), Q(u""), Q(u""));
    EXPECT_EQ(PreparePlainSearch(utf8), 0);
    EXPECT_EQ(GetBufferSearchPatternLength(), 0);
    // The document is the same 4,000 characters, so a pattern that had been cut short would be
    // found at 0.
    EXPECT_EQ(FirstHit(document.toStdString()), -1);
    EXPECT_EQ(g_pCurFindData->m_nCharCount, 4000);

    // 10,000 bytes still fit; in UTF-16 20,000 bytes do.
    const std::u16string fits(10000, u'a');
    RecordSearchHistory(utf8, 0, QString::fromStdU16String(fits), Q(u""), Q(u""), Q(u""));
    EXPECT_EQ(PreparePlainSearch(utf8), 1);
    EXPECT_EQ(GetBufferSearchPatternLength(), 10000);
    CEditText* utf16 = Editor(ENCODING_UTF16LE);
    // The entry was recorded for the UTF-8 window and is prepared here for a UTF-16 one: 10,000
    // units become 20,000 bytes. One more unit is refused below.
    EXPECT_EQ(PreparePlainSearch(utf16), 1);
    RecordSearchHistory(utf16, 0, QString::fromStdU16String(fits + u"b"), Q(u""), Q(u""), Q(u""));
    EXPECT_EQ(PreparePlainSearch(utf16), 0);

    // Hex mode: more than 10,000 bytes.
    g_nSearchFlags = FR_HEX_MODE | FR_MATCH_CASE;
    QString hex;
    // 10,001 pairs of digits make one byte more than the limit, which counts parsed bytes and not
    // the 20,002 digits typed.
    for (int i = 0; i < 10001; ++i)
        hex += u"41"_qs;
    RecordSearchHistory(utf8, 1, hex, Q(u""), Q(u""), Q(u""));
    EXPECT_EQ(PreparePlainSearch(utf8), 0);
    EXPECT_EQ(GetBufferSearchPatternLength(), 0);
}

} // namespace
