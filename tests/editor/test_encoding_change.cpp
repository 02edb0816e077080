// Change of encoding of the text window: relabelling, the conversion in
// memory with its undo version, the export question and the export's file.

#include "text_window_fixture.h"

#include "editor/encoding_change.h"
#include "editor_pool_environment.h"
#include "../support/message_recorder.h"
#include "platform/app_services.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace textwindow;

namespace {

// Answers the export question as told and hands out the next path.
class FakeHost : public CEncodingChangeHost {
public:
    // A result of 0 means that no answer is remembered yet. This host remembers every answer,
    // including a plain Yes or No, so a test that wants a fresh question has to reset nRemembered.
    int GetAnswer() override { return nRemembered; }
    int Ask(const QString& strMessage) override
    {
        ++nAsked;
        strAsked = strMessage;
        nRemembered = nAnswer;
        return nAnswer;
    }
    bool ChooseExportPath(QString& strPath) override
    {
        // An empty list plays the user who closes the file dialog without choosing.
        if (paths.isEmpty())
            return false;
        strPath = paths.takeFirst();
        return true;
    }
    void RunExport(CEditText* pSource, const QString& strTask, int64_t nTotal,
                   const std::function<void()>& fnWork) override
    {
        // The busy state is sampled before the work runs, and the work runs on the calling thread,
        // so the export is finished when this returns.
        bBusyDuringExport = pSource->IsBusy();
        tasks << strTask;
        nTotalLines = nTotal;
        fnWork();
    }

    int nAnswer = ENCODING_ANSWER_NO;
    int nRemembered = 0;
    int nAsked = 0;
    QString strAsked;
    QStringList paths;
    QStringList tasks;
    int64_t nTotalLines = 0;
    bool bBusyDuringExport = false;
};

std::string ReadFile(const QString& path)
{
    QFile f(path);
    // A marker instead of an empty string keeps a file that was never written apart from one
    // written empty.
    if (!f.open(QIODevice::ReadOnly))
        return "<missing>";
    const QByteArray b = f.readAll();
    return std::string(b.constData(), size_t(b.size()));
}

void WriteFile(const QString& path, const std::string& bytes)
{
    QFile f(path);
    // A fatal assertion leaves only this function, and for that it must return void; the calling
    // test goes on.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes.data(), qint64(bytes.size()));
}

class EncodingChangeTest : public TextWindowTest {
protected:
    EncodingChangeTest()
    {
        // The members are already constructed when this body runs, so the host registered here
        // exists. The destructor body unregisters it before the members are destroyed, which
        // leaves no dangling pointer behind. The two switches are process-wide and may still hold
        // an earlier test's values.
        SetEncodingChangeHost(&host);
        g_bRelabelOnly = 0;
        g_bChangeAllFiles = 0;
    }
    ~EncodingChangeTest() override { SetEncodingChangeHost(nullptr); }

    void Choose(int nEncoding, int nBom, int nLineEnd, int bRelabel = 0)
    {
        // The choice travels in globals that ChangeFileEncoding reads, so it stays in force for
        // later documents until the next Choose.
        g_nFileFormat = MakeFileFormat(nEncoding, nBom, nLineEnd);
        g_bRelabelOnly = bRelabel;
    }
    uint32_t Format() const { return w.m_nEditFlags & EF_FORMAT_MASK; }
    // A document of exactly n bytes in lines of 10,000 (long lines keep
    // the large cases quick).
    static constexpr int64_t LINE = 10000;
    static std::string LongText(int64_t n)
    {
        std::string s;
        s.reserve(size_t(n));
        // Adds full lines while they fit, then fills up with 'y' and no line end.
        // LongText(3000000) is exactly 300 lines, whereas LongText(3000) is 3000 'y' without any
        // break. The number of line feeds is therefore n / LINE.
        while (int64_t(s.size()) + LINE <= n)
            s += std::string(LINE - 1, 'x') + '\n';
        s += std::string(size_t(n - int64_t(s.size())), 'y');
        return s;
    }

    FakeHost host;
    MessageRecorder messages;
    QTemporaryDir dir;
};

TEST_F(EncodingChangeTest, RelabelChangesOnlyTheFormatWord)
{
    struct Case {
        const char* name;
        std::string bytes;
        int nEncoding, nLineEnd;
        int nResult;
        uint32_t nExpectedFormat;
    };
    // The mark and the following "a" are separate literals because a hex escape takes in every hex
    // digit after it; joined, \xBFa would be a single escape that is too large.
    const Case cases[] = {
        {"a marked document is never relabelled", "\xEF\xBB\xBF" "a\r\nb", ENCODING_UTF8, LINE_END_DOS, 0,
         MakeFileFormat(ENCODING_UTF8, BOM_NONE, LINE_END_DOS)},
        {"one line takes the chosen line end", "abc", ENCODING_ANSI, LINE_END_DOS, 1,
         MakeFileFormat(ENCODING_UTF8, BOM_NONE, LINE_END_UNIX)},
        {"several lines keep their own", "a\r\nb", ENCODING_ANSI, LINE_END_DOS, 1,
         MakeFileFormat(ENCODING_UTF8, BOM_NONE, LINE_END_DOS)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoadBytes(c.bytes, c.nEncoding, c.nLineEnd);
        // Cleared so that the last check shows whether the change itself set it: a successful
        // relabel does, a refused one does not.
        w.m_nEditFlags &= ~EF_ENCODING_CHOSEN;
        const int nVersion = buffer.GetCurrentVersion();
        Choose(ENCODING_UTF8, BOM_NONE, LINE_END_UNIX, 1);
        EXPECT_EQ(w.ChangeFileEncoding(), c.nResult);
        EXPECT_EQ(Text(), c.bytes);
        EXPECT_EQ(Format(), c.nExpectedFormat);
        EXPECT_EQ(buffer.GetCurrentVersion(), nVersion) << "no undo version";
        EXPECT_EQ((w.m_nEditFlags & EF_ENCODING_CHOSEN) != 0, c.nResult == 1);
    }
}

TEST_F(EncodingChangeTest, ConversionGivesOneLineEndStyleThroughout)
{
    struct Case {
        int nEncoding, nBom, nLineEnd;
        std::string expected;
    };
    // The source mixes CR LF, CR and LF, and each of them becomes one chosen break. In the last
    // row 2 bytes of mark and 7 units of 2 bytes make 16; the length is given because the text
    // holds zero bytes.
    const Case cases[] = {
        {ENCODING_ANSI, BOM_NONE, LINE_END_UNIX, "a\nb\nc\nd"},
        {ENCODING_ANSI, BOM_NONE, LINE_END_MAC, "a\rb\rc\rd"},
        {ENCODING_ANSI, BOM_NONE, LINE_END_DOS, "a\r\nb\r\nc\r\nd"},
        {ENCODING_UTF8, BOM_WITH_MARK, LINE_END_UNIX, "\xEF\xBB\xBF" "a\nb\nc\nd"},
        {ENCODING_UTF16BE, BOM_WITH_MARK, LINE_END_MAC, std::string("\xFE\xFF\0a\0\r\0b\0\r\0c\0\r\0d", 16)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        LoadBytes("a\r\nb\rc\nd", ENCODING_ANSI, LINE_END_DOS);
        Choose(c.nEncoding, c.nBom, c.nLineEnd);
        EXPECT_EQ(w.ChangeFileEncoding(), 1);
        EXPECT_EQ(Text(), c.expected);
        EXPECT_EQ(Format(), MakeFileFormat(c.nEncoding, c.nBom, c.nLineEnd));
        // Counts the lines of the converted text, so the line tree must have been rebuilt for the
        // new encoding and line end.
        EXPECT_EQ(w.GetDocLineCount(), 4);
    }
    // Line feeds only, to DOS: every one grows, nothing is lost.
    LoadBytes("\n\n\n", ENCODING_UTF8, LINE_END_UNIX);
    Choose(ENCODING_UTF8, BOM_NONE, LINE_END_DOS);
    EXPECT_EQ(w.ChangeFileEncoding(), 1);
    EXPECT_EQ(Text(), "\r\n\r\n\r\n");
    EXPECT_EQ(host.nAsked, 0);
    EXPECT_TRUE(messages.texts.isEmpty());
}

TEST_F(EncodingChangeTest, ConversionToUtf16IsOneUndoVersionThatRestoresTheOldBytesAndFormat)
{
    const std::string utf8 = "\xC3\xA9t\xC3\xA9\nline 2";
    LoadBytes(utf8, ENCODING_UTF8, LINE_END_UNIX);
    const uint32_t nOldFormat = Format();
    // Stores the format with the current version; Undo hands it back below, so the caller can
    // restore the bytes and their meaning together.
    buffer.SetVersionFormat(nOldFormat);
    const int nVersion = buffer.GetCurrentVersion();
    // The caret stands at the end of line 1; the conversion puts it back at
    // the top, where it is drawn too.
    w.m_nCaretLine = w.m_nAnchorLine = 1;
    w.m_nCaretByte = w.m_nAnchorByte = w.MeasureCaret(1, 6);
    // Without a caret away from the left edge, the later check for 0 would prove nothing.
    ASSERT_GT(w.m_nCaretX, 0);
    Choose(ENCODING_UTF16LE, BOM_WITH_MARK, LINE_END_UNIX);
    ASSERT_EQ(w.ChangeFileEncoding(), 1);
    // Ten units of 2 bytes and the mark make 22. The "2" has its own literal because \0 followed
    // by a digit would be read as one octal escape.
    EXPECT_EQ(Text(), std::string("\xFF\xFE\xE9\0t\0\xE9\0\n\0l\0i\0n\0e\0 \0" "2\0", 22));
    EXPECT_EQ(w.m_nBomLength, 2);
    EXPECT_EQ(Format(), MakeFileFormat(ENCODING_UTF16LE, BOM_WITH_MARK, LINE_END_UNIX));
    EXPECT_EQ(buffer.GetCurrentVersion(), nVersion + 1);
    EXPECT_EQ(buffer.GetHighestVersion(), nVersion + 1) << "no redo left";
    EXPECT_EQ(RowText(0), u"\u00e9t\u00e9");
    EXPECT_EQ(RowText(1), u"line 2");
    EXPECT_EQ(w.m_nCaretLine, 0);
    EXPECT_EQ(w.m_nCaretByte, 0);
    EXPECT_EQ(w.m_nCaretX, 0);

    // Undo reports the old format through its argument. Recount follows every Undo and Redo in
    // these tests before the text is read again.
    uint32_t nFormat = 0;
    ASSERT_EQ(buffer.Undo(nFormat), 1);
    buffer.Recount();
    EXPECT_EQ(Text(), utf8);
    EXPECT_EQ(nFormat, nOldFormat);
}

// Over a million units the text is converted piece by piece, the pieces
// ending between view lines: rows cut inside long lines of surrogate pairs
// still give the same bytes, both ways.
TEST_F(EncodingChangeTest, ALongTextOfSurrogatePairsConvertsInPiecesToTheSameBytes)
{
    // Each line has 20000 groups of 4 units, a surrogate pair being two, so 80000 units. Thirty
    // lines with their breaks and the 5 units at the end give 2,400,035, enough for more than one
    // piece. A piece or row ending between the halves of a pair would spoil the character.
    std::u16string line;
    for (int i = 0; i < 20000; ++i)
        line += u"ab\U0001F600";
    std::u16string text;
    for (int i = 0; i < 30; ++i)
        text += line + u"\n";
    text += u"end\U0001F600";
    for (const auto& [nFrom, nTo] : {std::pair{ENCODING_UTF8, ENCODING_UTF16LE}, std::pair{ENCODING_UTF16LE, ENCODING_UTF8}}) {
        SCOPED_TRACE(nFrom);
        Load(text, nFrom, LINE_END_UNIX);
        ASSERT_GT(w.GetViewLineCount(), 30) << "the rows are cut inside the lines";
        const std::string before = Text();
        Choose(nTo, BOM_NONE, LINE_END_UNIX);
        ASSERT_EQ(w.ChangeFileEncoding(), 1);
        // Compared inside EXPECT_TRUE because a failing EXPECT_EQ would print both strings, which
        // are megabytes long.
        EXPECT_TRUE(Text() == Encode(text, nTo, false));
        uint32_t nFormat = 0;
        ASSERT_EQ(buffer.Undo(nFormat), 1);
        buffer.Recount();
        EXPECT_TRUE(Text() == before);
    }
}

// The conversion runs through the job runner it is given; a Stop there,
// seen after the first piece or only at the point where the new text would
// stand, leaves text, format and the whole undo and redo history as they
// were. Without Stop the same runner gives the converted text.
TEST_F(EncodingChangeTest, AConversionStoppedMidwayLeavesTheDocumentAndItsHistoryAsTheyWere)
{
    // Three pieces of a million units and more: the first check comes after
    // the first piece.
    const std::string text = LongText(3000000);
    struct Case {
        const char* name;
        int nEncoding, nBom, nLineEnd;
    };
    const Case cases[] = {
        {"to UTF-16 with a mark", ENCODING_UTF16LE, BOM_WITH_MARK, LINE_END_UNIX},
        {"to UTF-8 with DOS line ends", ENCODING_UTF8, BOM_NONE, LINE_END_DOS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An edit undone: there is a redo to keep.
        LoadBytes(text, ENCODING_ANSI, LINE_END_UNIX);
        Edit(0, 1, "Z");
        uint32_t nIgnored = 0;
        ASSERT_EQ(buffer.Undo(nIgnored), 1);
        buffer.Recount();
        // Taken after the undo, so the highest version lies above the current one. Both numbers
        // have to survive the stopped run.
        const int nVersion = buffer.GetCurrentVersion();
        const int nHighest = buffer.GetHighestVersion();
        const uint32_t nFormat = Format();
        Choose(c.nEncoding, c.nBom, c.nLineEnd);

        QStringList tasks;
        int64_t nJobBytes = 0;
        int nRuns = 0;
        // Runs the work at once on this thread and only notes what it was given, so the conversion
        // is complete or stopped when the call returns.
        auto runner = [&](const QString& strTask, int64_t nBytes, const std::function<void()>& fnWork) {
            ++nRuns;
            tasks << strTask;
            nJobBytes = nBytes;
            fnWork();
            return 0;
        };
        // Stop is requested before the start, which makes the outcome independent of timing. The
        // request is global and must be withdrawn before the second run, which would otherwise
        // stop as well.
        SetCancelRequested(1);
        EXPECT_EQ(w.ChangeFileEncoding(runner), 0);
        SetCancelRequested(0);
        EXPECT_EQ(nRuns, 1);
        EXPECT_EQ(tasks, QStringList{"Changing the encoding"});
        // The size handed to the runner is that of the source in bytes, 3,000,000, not that of the
        // converted text.
        EXPECT_EQ(nJobBytes, int64_t(text.size()));
        EXPECT_TRUE(Text() == text);
        EXPECT_EQ(Format(), nFormat);
        EXPECT_EQ(buffer.GetCurrentVersion(), nVersion);
        EXPECT_EQ(buffer.GetHighestVersion(), nHighest) << "the redo is kept";
        EXPECT_TRUE(messages.texts.isEmpty());
        // Redoing the edit shows that the kept version can really be used and is not merely
        // counted. The Undo after it returns to the starting state for the full run.
        ASSERT_EQ(buffer.Redo(nIgnored), 1);
        buffer.Recount();
        EXPECT_EQ(Text().substr(0, 2), "Zx");
        ASSERT_EQ(buffer.Undo(nIgnored), 1);
        buffer.Recount();

        // Run to the end through the same runner.
        EXPECT_EQ(w.ChangeFileEncoding(runner), 1);
        // Widening byte by byte is correct here because the text is plain ASCII. With DOS line
        // ends the 300 line feeds each gain a CR, giving 3,000,300 units.
        std::u16string expected(text.begin(), text.end());
        if (c.nLineEnd == LINE_END_DOS)
            expected = CEditText::ConvertLineEnds(expected.data(), expected.size(), u"\r\n");
        EXPECT_TRUE(Text() == Encode(expected, c.nEncoding, c.nBom == BOM_WITH_MARK));
        EXPECT_EQ(Format(), MakeFileFormat(c.nEncoding, c.nBom, c.nLineEnd));
        EXPECT_EQ(buffer.GetCurrentVersion(), nVersion + 1);
    }
}

// A document read in place from its file: the text goes to the conversion
// in bounded pieces as it is read, never as a whole, and the result and
// its undo are right.
TEST_F(EncodingChangeTest, ADocumentReadInPlaceIsConvertedPieceByPiece)
{
    const QString path = dir.filePath("in-place.txt");
    std::string text;
    for (int i = 0; text.size() < 5000000; ++i)
        text += "line " + std::to_string(i) + " \xC3\xA9t\xC3\xA9" + std::string(990, '.') + "\r\n";
    WriteFile(path, text);
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    ASSERT_GE(fd, 0);
    // This window is wired by hand: buffer and tree are joined, the file is attached and counted,
    // then format and line break are set, and only then is the tree reset and filled by scanning
    // the whole text. The scan comes last because it works on the buffer and format set up before
    // it.
    CDynamicBuffer mapped;
    CEditText win;
    win.m_pBuffer = &mapped;
    win.SetTreeBuffer(&mapped);
    ASSERT_EQ(mapped.AttachFile(fd), 1);
    mapped.Recount();
    win.m_nEditFlags = ApplyFileFormat(win.m_nEditFlags, MakeFileFormat(ENCODING_UTF8, BOM_NONE, LINE_END_DOS));
    win.m_pLineBreak = &g_LineBreakTable[ENCODING_UTF8][LINE_END_DOS];
    win.m_pLineTree->Reset();
    win.m_pActiveAdapter->ScanLines(&win, 0, INT64_MAX, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0);

    // The expected text is produced by Qt's decoder, so it does not depend on the code under test.
    // CR LF is folded to LF because that is the break asked of ReadTextWithLineBreak below.
    const QString wide = QString::fromUtf8(text.data(), qsizetype(text.size())).replace("\r\n", "\n");
    const std::u16string expected(reinterpret_cast<const char16_t*>(wide.utf16()), size_t(wide.size()));
    std::u16string read;
    size_t nLargest = 0;
    int64_t nLastRead = 0;
    bool bGrows = true;
    // The callback gets each piece together with the source bytes read so far. That count must
    // rise with every piece and end at the file's size, or progress would stall or stop short.
    ASSERT_TRUE(win.ReadTextWithLineBreak(u"\n", [&](const std::u16string& piece, int64_t nRead) {
        nLargest = std::max(nLargest, piece.size());
        bGrows = bGrows && nRead > nLastRead;
        nLastRead = nRead;
        read += piece;
        return true;
    }));
    EXPECT_TRUE(read == expected);
    // The whole text is about five million units, so a single piece holding all of it would fail
    // here.
    EXPECT_LT(nLargest, size_t(1200000)) << "about a million units a piece";
    EXPECT_TRUE(bGrows);
    EXPECT_EQ(nLastRead, int64_t(text.size()));

    Choose(ENCODING_UTF16LE, BOM_NONE, LINE_END_UNIX);
    ASSERT_EQ(win.ChangeFileEncoding(), 1);
    std::string converted(size_t(mapped.GetTotalLength()), '\0');
    mapped.ReadData(0, converted.data(), int64_t(converted.size()));
    EXPECT_TRUE(converted == Encode(expected, ENCODING_UTF16LE, false));
    uint32_t nIgnored = 0;
    ASSERT_EQ(mapped.Undo(nIgnored), 1);
    mapped.Recount();
    std::string back(size_t(mapped.GetTotalLength()), '\0');
    mapped.ReadData(0, back.data(), int64_t(back.size()));
    EXPECT_TRUE(back == text);
    // The line trees go first, then the buffer, and the descriptor it was attached to is closed
    // last.
    win.DeleteLineTrees();
    mapped.Release();
    ::close(fd);
}

TEST_F(EncodingChangeTest, Utf16BigEndianWithoutMarkKeepsItsEncoding)
{
    LoadBytes("one\ntwo", ENCODING_ANSI, LINE_END_UNIX);
    Choose(ENCODING_UTF16BE, BOM_NONE, LINE_END_UNIX);
    ASSERT_EQ(w.ChangeFileEncoding(), 1);
    // Seven units without a mark make 14 bytes. Nothing in the bytes names the encoding, so the
    // window has to keep it in its format bits, as the next check confirms.
    EXPECT_EQ(Text(), std::string("\0o\0n\0e\0\n\0t\0w\0o", 14));
    EXPECT_EQ(w.GetEncoding(), ENCODING_UTF16BE);
    EXPECT_EQ(w.m_nBomLength, 0);
    EXPECT_EQ(RowText(1), u"two");
}

TEST_F(EncodingChangeTest, NulUnitsSurviveAndInvalidUtf8BecomesTheReplacementCharacter)
{
    // Even from UTF-8 to UTF-8 the text is decoded and encoded again, so the bytes can change: the
    // lone FF becomes the three bytes EF BF BD and 5 bytes grow to 7. The zero byte must not end
    // the text early.
    LoadBytes(std::string("a\0b\xFF" "c", 5), ENCODING_UTF8, LINE_END_UNIX);
    Choose(ENCODING_UTF8, BOM_NONE, LINE_END_UNIX);
    ASSERT_EQ(w.ChangeFileEncoding(), 1);
    EXPECT_EQ(Text(), std::string("a\0b\xEF\xBF\xBD" "c", 7));
}

TEST_F(EncodingChangeTest, NoEncodingChosenOrAnUnconvertibleTextChangesNothing)
{
    LoadBytes("abc", ENCODING_ANSI, LINE_END_DOS);
    g_nFileFormat = 0xFFFFFFFFu;  // what a -1 selection would pack
    EXPECT_EQ(w.ChangeFileEncoding(), 0);
    EXPECT_EQ(Text(), "abc");
    EXPECT_EQ(Format(), MakeFileFormat(ENCODING_ANSI, BOM_NONE, LINE_END_DOS));

    // A UTF-32 document: this window cannot read it as text.
    LoadBytes(std::string("\xFF\xFE\0\0a\0\0\0", 8), ENCODING_UTF32LE, LINE_END_DOS);
    const int nVersion = buffer.GetCurrentVersion();
    Choose(ENCODING_UTF8, BOM_NONE, LINE_END_DOS);
    EXPECT_EQ(w.ChangeFileEncoding(), 0);
    EXPECT_EQ(Text(), std::string("\xFF\xFE\0\0a\0\0\0", 8));
    EXPECT_EQ(buffer.GetCurrentVersion(), nVersion);
    // One message in total for the two refused changes above.
    EXPECT_EQ(messages.texts.size(), 1);
}

TEST_F(EncodingChangeTest, OnlyALongerDocumentThanTheLimitIsAskedAndCancelChangesNothing)
{
    // Exactly at the limit no question is due. The answer is already set to Cancel, so asking by
    // mistake would also make the change return 0.
    LoadBytes(LongText(ENCODING_EXPORT_THRESHOLD), ENCODING_ANSI, LINE_END_UNIX);
    Choose(ENCODING_ANSI, BOM_NONE, LINE_END_DOS);
    host.nAnswer = ENCODING_ANSWER_CANCEL;
    EXPECT_EQ(w.ChangeFileEncoding(), 1);
    EXPECT_EQ(host.nAsked, 0);
    // A line has 9999 'x', so the four characters from 9997 are its last two and the new CR LF.
    EXPECT_EQ(Text().substr(LINE - 3, 4), "xx\r\n");

    const std::string big = LongText(ENCODING_EXPORT_THRESHOLD + 1);
    LoadBytes(big, ENCODING_ANSI, LINE_END_UNIX);
    const int nVersion = buffer.GetCurrentVersion();
    // The choice made for the first document still applies. Cancel gives 0 and must leave text and
    // version alone.
    EXPECT_EQ(w.ChangeFileEncoding(), 0);
    EXPECT_EQ(host.nAsked, 1);
    EXPECT_TRUE(host.strAsked.startsWith("The file is too big"));
    EXPECT_EQ(buffer.GetCurrentVersion(), nVersion);
    EXPECT_EQ(Text(), big);
}

TEST_F(EncodingChangeTest, YesWithoutAFileAndNoBothConvertInMemory)
{
    for (int nAnswer : {ENCODING_ANSWER_NO, ENCODING_ANSWER_YES}) {
        SCOPED_TRACE(nAnswer);
        LoadBytes(LongText(ENCODING_EXPORT_THRESHOLD + 1), ENCODING_ANSI, LINE_END_UNIX);
        host.nAnswer = nAnswer;
        // The host would otherwise remember the answer of the first pass and the second would not
        // be asked. Its path list is empty, so Yes yields no file and falls back to converting in
        // memory, without any export task.
        host.nRemembered = 0;
        Choose(ENCODING_UTF8, BOM_WITH_MARK, LINE_END_UNIX);
        EXPECT_EQ(w.ChangeFileEncoding(), 1);
        EXPECT_EQ(Text().substr(0, 4), "\xEF\xBB\xBFx");
        EXPECT_FALSE(w.IsBusy());
        EXPECT_TRUE(host.tasks.isEmpty());
    }
}

TEST_F(EncodingChangeTest, YesToAllAsksOnceAndExportsEachDocumentToItsOwnFile)
{
    const std::string big = LongText(ENCODING_EXPORT_THRESHOLD + 1);
    // The extra bit makes the answer hold for later documents: the second one finds it through
    // GetAnswer, so Ask runs once, while a path is still taken for each document.
    host.nAnswer = ENCODING_ANSWER_YES | ENCODING_ANSWER_FOR_ALL;
    host.paths = {dir.filePath("first.txt"), dir.filePath("second.txt")};
    Choose(ENCODING_ANSI, BOM_NONE, LINE_END_DOS);
    for (int i = 0; i < 2; ++i) {
        LoadBytes(big, ENCODING_ANSI, LINE_END_UNIX);
        w.m_nEditFlags &= ~EF_ENCODING_CHOSEN;
        const int nVersion = buffer.GetCurrentVersion();
        EXPECT_EQ(w.ChangeFileEncoding(), 1);
        EXPECT_EQ(Text(), big) << "the document stays as it was";
        EXPECT_EQ(buffer.GetCurrentVersion(), nVersion);
        // An export counts as a completed choice: the flag is set although the text and version
        // stay the same.
        EXPECT_NE(w.m_nEditFlags & EF_ENCODING_CHOSEN, 0u);
        EXPECT_FALSE(w.IsBusy());
    }
    EXPECT_EQ(host.nAsked, 1);
    // The window is busy while the export runs and idle again once ChangeFileEncoding has
    // returned, as checked in the loop.
    EXPECT_TRUE(host.bBusyDuringExport);
    EXPECT_EQ(host.tasks, QStringList({"Writing file: first.txt", "Writing file: second.txt"}));
    EXPECT_EQ(host.nTotalLines, w.GetLineCount());
    for (const char* name : {"first.txt", "second.txt"}) {
        const std::string out = ReadFile(dir.filePath(name));
        // Each LF gains a CR, so the file grows by one byte per full line, which is big.size() /
        // LINE.
        EXPECT_EQ(out.size(), big.size() + big.size() / LINE);
        EXPECT_EQ(out.substr(LINE - 3, 4), "xx\r\n");
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2) << "no file left beside them";
}

TEST_F(EncodingChangeTest, ExportWritesTheChosenMarkAndBreaksOnlyWhereTheDocumentHasThem)
{
    struct Case {
        std::u16string text;
        int nEncoding, nBom, nLineEnd;
        std::u16string expected;  // in the target's encoding, see below
    };
    // A break is written only where the source has one: the first text ends without it, the second
    // keeps its final one, and the empty line in the first stays empty.
    const Case cases[] = {
        {u"a\r\nb\r\n\r\nc", ENCODING_UTF8, BOM_WITH_MARK, LINE_END_UNIX, u"a\nb\n\nc"},
        {u"a\r\nb\r\n", ENCODING_UTF16LE, BOM_WITH_MARK, LINE_END_MAC, u"a\rb\r"},
        {u"\u00e9\r\n\u00e8", ENCODING_UTF16BE, BOM_NONE, LINE_END_DOS, u"\u00e9\r\n\u00e8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.nEncoding));
        Load(c.text, ENCODING_UTF8, LINE_END_DOS);
        // All cases write to the same path. The third result has 8 bytes after one of 10, so
        // leftovers from the earlier file would show in the comparison.
        const QString path = dir.filePath("out.txt");
        ASSERT_EQ(WriteConvertedFile(&w, path, MakeFileFormat(c.nEncoding, c.nBom, c.nLineEnd)), 0);
        EXPECT_EQ(ReadFile(path), Encode(c.expected, c.nEncoding, c.nBom == BOM_WITH_MARK));
    }

    // One line of 60,000 non-ASCII units: several view lines, written whole.
    const std::u16string line(60000, u'\u00e9');
    Load(line + u"\r\nend", ENCODING_UTF8, LINE_END_DOS);
    // There are two document lines, so more than two rows proves that the long one is cut. The
    // export has to join its rows without putting a break between them.
    ASSERT_GT(w.GetViewLineCount(), 2);
    const QString path = dir.filePath("long.txt");
    ASSERT_EQ(WriteConvertedFile(&w, path, MakeFileFormat(ENCODING_UTF8, BOM_NONE, LINE_END_UNIX)), 0);
    EXPECT_EQ(ReadFile(path), Encode(line + u"\nend", ENCODING_UTF8, false));
}

// LF and CR LF ends, a CR inside a line (no line end in this document), an
// empty line and a line longer than a row can hold: each document line
// once, whole, with the chosen break, and nothing after the last.
TEST_F(EncodingChangeTest, ExportOfMixedLineEndsAndALongLine)
{
    const std::u16string longLine(70000, u'x');
    // A lone CR is kept as text here, unlike in the conversion in memory, where it becomes the
    // chosen break. Line feeds with and without a CR both end a line.
    Load(u"a\rb\nc\r\n" + longLine + u"\r\n\n\u00e9\r\rend", ENCODING_UTF8, LINE_END_DOS);
    // The text has five document lines; a sixth row can only come from cutting the long one.
    ASSERT_GT(w.GetViewLineCount(), 5);
    const QString path = dir.filePath("mixed.txt");
    ASSERT_EQ(WriteConvertedFile(&w, path, MakeFileFormat(ENCODING_UTF16LE, BOM_NONE, LINE_END_DOS)), 0);
    EXPECT_EQ(ReadFile(path),
              Encode(u"a\rb\r\nc\r\n" + longLine + u"\r\n\r\n\u00e9\r\rend", ENCODING_UTF16LE, false));
}

TEST_F(EncodingChangeTest, AFailedExportSaysSoAndLeavesNoFile)
{
    Load(u"some text\r\nmore", ENCODING_UTF8, LINE_END_DOS);
    const uint32_t nFormat = MakeFileFormat(ENCODING_UTF16LE, BOM_WITH_MARK, LINE_END_DOS);
    // The error number of the system is returned as it is; here the directory does not exist.
    EXPECT_EQ(WriteConvertedFile(&w, dir.filePath("missing/out.txt"), nFormat), ENOENT);

    // A file-size limit: the flush fails.
    const std::string big = LongText(3000);
    LoadBytes(big, ENCODING_ANSI, LINE_END_UNIX);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    // By default this signal ends the process when a write passes the limit. Ignored, it lets the
    // write fail with EFBIG, which the export can report.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // Only the soft limit is lowered, so the old value can be set again without special rights.
    // The output would be 2 bytes of mark and 3000 units of 2 bytes, 6002 in all, far above 1000.
    small.rlim_cur = 1000;
    setrlimit(RLIMIT_FSIZE, &small);
    const int nError = WriteConvertedFile(&w, dir.filePath("limited.txt"), nFormat);
    // Limit and signal handler are restored before the first check, so a failure cannot leave them
    // in force for the rest of the run.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(nError, EFBIG);
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());

    // Through the change: the system's text after the export, the document
    // unchanged.
    LoadBytes(LongText(ENCODING_EXPORT_THRESHOLD + 1), ENCODING_ANSI, LINE_END_UNIX);
    host.nAnswer = ENCODING_ANSWER_YES;
    host.paths = {dir.filePath("missing/out.txt")};
    Choose(ENCODING_UTF8, BOM_NONE, LINE_END_DOS);
    messages.Clear();
    // A failed export still returns 1; the user learns of it from the message, and the document
    // keeps its format.
    EXPECT_EQ(w.ChangeFileEncoding(), 1);
    ASSERT_EQ(messages.texts.size(), 1);
    EXPECT_TRUE(messages.texts[0].contains("No such file")) << messages.texts[0].toStdString();
    EXPECT_EQ(Format(), MakeFileFormat(ENCODING_ANSI, BOM_NONE, LINE_END_UNIX));
}

TEST_F(EncodingChangeTest, ExportOverTheDocumentsOwnFileKeepsTheDocumentReadable)
{
    const QString path = dir.filePath("own.txt");
    std::string text;
    // Above the size that is read in place.
    for (int i = 0; text.size() < 11000000; ++i)
        text += "line " + std::to_string(i) + std::string(9990, '.') + "\n";
    WriteFile(path, text);
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    ASSERT_GE(fd, 0);
    CDynamicBuffer mapped;
    CEditText win;
    win.m_pBuffer = &mapped;
    win.SetTreeBuffer(&mapped);
    ASSERT_EQ(mapped.AttachFile(fd), 1);
    mapped.Recount();
    win.m_nEditFlags = ApplyFileFormat(win.m_nEditFlags, MakeFileFormat(ENCODING_ANSI, BOM_NONE, LINE_END_UNIX));
    win.m_pLineBreak = &g_LineBreakTable[ENCODING_ANSI][LINE_END_UNIX];
    win.m_pLineTree->Reset();
    win.m_pActiveAdapter->ScanLines(&win, 0, INT64_MAX, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0);

    // The target is the very file the buffer reads from. Its open descriptor must go on giving the
    // old bytes after the path holds the new text, so the file cannot simply be overwritten in
    // place.
    ASSERT_EQ(WriteConvertedFile(&win, path, MakeFileFormat(ENCODING_UTF16LE, BOM_WITH_MARK, LINE_END_DOS)), 0);
    EXPECT_EQ(ReadFile(path).substr(0, 6), std::string("\xFF\xFEl\0i\0", 6));
    // Reads a row after the export through the line tree built before it: row positions and old
    // bytes still have to match.
    const int64_t n = win.GetRowTextW(1, g_szRowText);
    EXPECT_EQ(std::u16string(g_szRowText, size_t(n)), u"line 1" + std::u16string(9990, u'.'));
    // Zero-filled and longer than the 4 bytes read, so the result is terminated for the string
    // comparison. The end of the file is checked because lost data would show there first if the
    // file had been cut short.
    char last[8] = {};
    EXPECT_EQ(mapped.ReadData(int64_t(text.size()) - 4, last, 4), 4);
    EXPECT_EQ(std::string(last), "...\n");
    win.DeleteLineTrees();
    mapped.Release();
    ::close(fd);
}

} // namespace
