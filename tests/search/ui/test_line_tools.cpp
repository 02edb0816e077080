// The line tools over a text window: the operations as one table, undo,
// the export and its failures, cancel, and the dialog's forms, checks and
// refusals. The worker's runs are in test_line_tools_threads.cpp.

#include "tests/search/ui/line_tools_fixture.h"

#include "tests/document/doc_test_support.h"
#include "tests/document/ui/view_fakes.h"

#include "core/app_settings.h"
#include "core/buffered_writer.h"
#include "core/search_flags.h"
#include "core/wait_progress.h"
#include "editor/edit_flags.h"
#include "platform/app_services.h"
#include "platform/file_io.h"
#include "search/search_history.h"
#include "editor/ui/editor_font.h"
#include "text/syntax_record.h"
#include "tests/support/message_recorder.h"
#include "tests/support/offscreen_test_main.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QGuiApplication>
#include <QMenu>
#include <QProcess>
#include <QRadioButton>
#include <QStringDecoder>
#include <QStringEncoder>

#include <cryptopp/sha.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace linetools;
using namespace textwindow;

namespace {

// ---- The operations ----

TEST_F(LineTools, OperationsOverSmallDocuments)
{
    // A row is one load, one run and one undo. The comparison with after is exact, so a row also
    // fixes whether the result ends with a line end: none is added to a text that had none.
    struct Case {
        const char* name;
        std::string before;
        int nOperation;
        struLineKeyOptions opt;
        int nOrder;
        const char* pszPattern;  // pattern kind: pattern and target "%01"
        std::string after;
    };
    // Flags are passed whole, so a row that adds LINE_KEY_INTEGER has to name the case flag again.
    // Rows that pass 0 compare without case, and rows that leave the flags out still tell "a" from
    // "A".
    const uint32_t kCase = LINE_KEY_CASE_SENSITIVE;
    // Two rows worth tracing. By number, "-5", "-05" and "  -5x" all have the value -5, and " 5"
    // and "5" the value 5, so only "-5", " 5" and "-50" stay. In the descending column row the
    // empty line comes last, after "y", so the result ends in a line feed that is really the start
    // of that empty line.
    const Case cases[] = {
        {"code unit order, equal lines in document order", "b\na\nB\nA\na", LINE_OP_SORT,
         Options(LINE_KEY_WHOLE_LINE), 1, nullptr, "A\nB\na\na\nb"},
        {"a and A tie without case", "a\nB\nA\nb\na", LINE_OP_SORT, Options(LINE_KEY_WHOLE_LINE, 0), 1, nullptr,
         "a\nA\na\nB\nb"},
        {"integers", "10\n9\n-1\n100\n-10", LINE_OP_SORT, Options(LINE_KEY_WHOLE_LINE, kCase | LINE_KEY_INTEGER), 1,
         nullptr, "-10\n-1\n9\n10\n100"},
        {"descending: empty and keyless lines last, in order", "x\t2\ny\n\nz\t1\nw\t3", LINE_OP_SORT,
         Options(LINE_KEY_COLUMN, kCase, 1), 2, nullptr, "w\t3\nx\t2\nz\t1\ny\n"},
        {"descending by pattern: no-match lines last", "n\nk5\nm\nk7", LINE_OP_SORT, Options(LINE_KEY_PATTERN), 2,
         "[0-9]", "k7\nk5\nn\nm"},
        {"remove keeps the first of each key", "b\na\nb\nc\na", LINE_OP_REMOVE, Options(LINE_KEY_WHOLE_LINE), 1,
         nullptr, "b\na\nc"},
        {"remove without case", "a\nA\nb", LINE_OP_REMOVE, Options(LINE_KEY_WHOLE_LINE, 0), 1, nullptr, "a\nb"},
        {"remove by number: equal values, negatives too", "-5\n 5\n-05\n  -5x\n5\n-50", LINE_OP_REMOVE,
         Options(LINE_KEY_WHOLE_LINE, kCase | LINE_KEY_INTEGER), 1, nullptr, "-5\n 5\n-50"},
        {"remove by column", "1\tx\n2\tx\n3\ty", LINE_OP_REMOVE, Options(LINE_KEY_COLUMN, kCase, 1), 1, nullptr,
         "1\tx\n3\ty"},
        {"remove by pattern: only the first no-match line stays", "x1\nfoo\ny1\nbar\nz2", LINE_OP_REMOVE,
         Options(LINE_KEY_PATTERN), 1, "[0-9]", "x1\nfoo\nz2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoadUtf8(c.before);
        // Options() only says that the key comes from the pattern; the pattern and target are set
        // here, before the run. For "y1" the target "%01" yields the key "1", which "x1" already
        // had, so the line goes.
        if (c.pszPattern)
            Pattern(QString::fromLatin1(c.pszPattern), QStringLiteral("%01"));
        // Read after loading, so the load itself is no part of the comparison at the end of the
        // pass.
        const int nVersion = buffer.GetCurrentVersion();
        EXPECT_EQ(Run(c.nOperation, c.opt, c.nOrder), LINE_TOOL_CHANGED);
        EXPECT_EQ(Text(), c.after);
        // One undo step gives the document back exactly.
        EXPECT_EQ(w.Undo(), 1);
        EXPECT_EQ(Text(), c.before);
        // Undo goes back to the old version number instead of making a new version with the old
        // text.
        EXPECT_EQ(buffer.GetCurrentVersion(), nVersion);
    }
}

TEST_F(LineTools, TheResultTakesTheDocumentsLineEnd)
{
    // Two lines, not three. If the last CR LF opened an empty third line, that line would sort
    // first and the result would be "\r\na\r\nb".
    LoadUtf8("b\r\na\r\n", LINE_END_DOS);
    EXPECT_EQ(Run(LINE_OP_SORT, Options(LINE_KEY_WHOLE_LINE)), LINE_TOOL_CHANGED);
    EXPECT_EQ(Text(), "a\r\nb\r\n") << "the final line end is no line of its own";
}

TEST_F(LineTools, RemovingWithoutDuplicatesSaysSoAndChangesNothing)
{
    // "a" and "A" are different keys because the default options compare with case; without it the
    // third line would be a duplicate and go.
    LoadUtf8("a\nb\nA");
    const int nVersion = buffer.GetCurrentVersion();
    // Has to exist before the run, so that the box the run raises is recorded here.
    MessageRecorder boxes;
    EXPECT_EQ(Run(LINE_OP_REMOVE, Options(LINE_KEY_WHOLE_LINE)), LINE_TOOL_UNCHANGED);
    EXPECT_EQ(boxes.texts, QStringList{"No duplicate lines were found!"});
    EXPECT_EQ(boxes.captions, QStringList{"Error"});
    EXPECT_EQ(Text(), "a\nb\nA");
    EXPECT_EQ(buffer.GetCurrentVersion(), nVersion);
}

TEST_F(LineTools, FindListsGroupsWithTheirSummaries)
{
    // Head and tail frame every group's summary. Only the count and the key's value between them
    // change from group to group.
    const QString strSummaryHead = QStringLiteral("- - - - -  - - - - - /docs/a.txt: ");
    const QString strSummaryTail = QStringLiteral(" - - - - -  - - - - -        ");
    // A column key lists the whole lines; the summary names the value.
    LoadUtf8("1\tx\n2\ty\n3\tx\n4\tz");
    EXPECT_EQ(Run(LINE_OP_FIND, Options(LINE_KEY_COLUMN, LINE_KEY_CASE_SENSITIVE, 1)), LINE_TOOL_UNCHANGED);
    // The number in brackets counts lines from 1, and the tab between the columns shows as four
    // spaces in the output window.
    EXPECT_EQ(Lines(frame.out1), (QStringList{"/docs/a.txt[1]: 1    x", "/docs/a.txt[3]: 3    x",
                                              strSummaryHead + "Found 2 occurrences of \"x\"." + strSummaryTail}));
    EXPECT_EQ(Text(), "1\tx\n2\ty\n3\tx\n4\tz");

    // Data only: the bare texts, the summary still.
    frame.out1.ClearLines();
    g_bExportDataOnly = 1;
    LoadUtf8("q\nr\nq");
    Run(LINE_OP_FIND, Options(LINE_KEY_WHOLE_LINE));
    EXPECT_EQ(Lines(frame.out1), (QStringList{"q", "q", strSummaryHead + "Found 2 occurrences of \"q\"." +
                                                             strSummaryTail}));

    // No duplicates: nothing at all.
    frame.out1.ClearLines();
    LoadUtf8("q\nr");
    Run(LINE_OP_FIND, Options(LINE_KEY_WHOLE_LINE));
    EXPECT_EQ(frame.out1.GetLineCount(), 0);
}

TEST_F(LineTools, CancelLeavesTheDocumentAndNoFile)
{
    const std::string text = Numbered(30000, 10);
    LoadUtf8(text);
    // A yes is ready for any question, yet the list must still be empty at the end: a cancelled
    // run asks and reports nothing in a box.
    MessageRecorder boxes(IDYES);
    for (int nOperation : {LINE_OP_SORT, LINE_OP_REMOVE}) {
        struLineToolJob job;
        job.m_pEdit = &w;
        job.m_opt = Options(LINE_KEY_WHOLE_LINE, 0);
        // The request stands before the operation starts, so this covers a cancel at the earliest
        // moment. The text must come back untouched from both editing operations.
        SetCancelRequested(1);
        EXPECT_EQ(nOperation == LINE_OP_SORT ? SortLines(job) : RemoveDuplicateLines(job), LINE_TOOL_CANCELLED);
        EXPECT_EQ(Text(), text);
    }
    // A listing says it stopped.
    struLineToolJob job;
    job.m_pEdit = &w;
    job.m_pOutput = &frame.out1;
    // The request is not made again for this call. It still has to be seen, so a cancelled
    // operation leaves the flag standing and whoever set it has to clear it.
    EXPECT_EQ(ListDuplicateLines(job), LINE_TOOL_CANCELLED);
    EXPECT_EQ(Lines(frame.out1), QStringList{"The operation was stopped unfinished."});
    // Cleared so that the next listing gets through its search; otherwise it would stop before
    // writing a single line, as above.
    SetCancelRequested(0);

    // Cancelled once the listing runs: it stops within 10,000 items and says
    // so, instead of listing all 60,000 lines and 30,000 summaries.
    struct CancelOnListing : CWaitingProgress {
        // Only the task text matters for this test, so the other overrides do nothing.
        void SetUnitBytes(int) override {}
        void SetTotal(int64_t) override {}
        int64_t GetTotal() const override { return 0; }
        void SetPhaseCount(int) override {}
        void SetCurrentPhase(int) override {}
        // The text announces each stage of the work. Waiting for the one about writing puts the
        // cancel after the search for duplicates and at the start of the output.
        void SetTaskText(const QString& strText) override
        {
            if (strText.startsWith(QStringLiteral("Writing the duplicate lines")))
                SetCancelRequested(1);
        }
        void SetProgress(int64_t) override {}
    } progress;
    // The numbered text ends with a line feed, so it can be put after itself. Each of its 30,000
    // lines then occurs exactly twice.
    LoadUtf8(text + text);
    frame.out1.ClearLines();
    g_pWaitingProgress = &progress;
    EXPECT_EQ(ListDuplicateLines(job), LINE_TOOL_CANCELLED);
    // The pointer is global and the object lives on this stack, so it is taken back before the
    // test returns.
    g_pWaitingProgress = nullptr;
    SetCancelRequested(0);
    const QStringList listed = Lines(frame.out1);
    // Each group is two lines and one summary, so 10,000 listed lines bring at most 5,000
    // summaries, and the message about the stop is the one line more.
    EXPECT_LE(listed.size(), 10000 + 5000 + 1);
    EXPECT_EQ(listed.last(), "The operation was stopped unfinished.");
    EXPECT_EQ(Text(), text + text);
    EXPECT_TRUE(boxes.texts.isEmpty());
}

// ---- Against the standard tools ----

// The operations on documents opened in a view, each against the tool that
// does the same on the lines (run with LC_ALL=C on the text as UTF-8 with
// LF): the document's bytes after Sort and Remove, the listed lines after
// Find, and the view's title mark, tree mark and Size pane.
class LineToolsInView : public DocTest {
protected:
    void SetUp() override
    {
        DocTest::SetUp();
        InitFileTypeDefaults();
        ASSERT_EQ(CSetFont(-14, 400, 0, 0, QStringLiteral("DejaVu Sans Mono")), 1);
        // Both services point to members of this fixture. They are set before Open() builds a
        // document or view, and TearDown() removes them after both are gone.
        SetViewFrameServices(&m_frame);
        SetMainFrameServices(&m_main);
        g_bEnableWordWrapByDefault = 0;
        g_bShowFullPathInDocumentTitle = 0;
        // With bare texts in the output window, what Find lists can be compared with what uniq
        // prints, without paths and line numbers to strip.
        g_bExportDataOnly = 1;
        // Digests are cut to 4 bytes. That is short enough for the digest test below to find two
        // different lines that share one within a moment.
        g_nCmpMd5KeyLength = 4;
    }
    void TearDown() override
    {
        // The view was built on the document's pointer, so it goes first. Open() keeps the same
        // order when it replaces the pair.
        m_view.reset();
        m_doc.reset();
        g_regularParser.Reset();
        SetMainFrameServices(nullptr);
        SetViewFrameServices(nullptr);
        g_bExportDataOnly = 0;
        DocTest::TearDown();
    }
    // Only bytes are handed over. Nothing here names the encoding or the line end, so a mark or CR
    // LF has to be recognised from the file itself.
    void Open(const QByteArray& bytes)
    {
        const QString path = Path("doc.txt");
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
        m_view.reset();
        m_doc.reset();
        // Assigned in place, not made anew: the registered address stays valid, while marks and
        // size from the previous document are forgotten. The checks for exactly one mark depend on
        // this.
        m_frame = FakeFrame();
        ASSERT_EQ(OpenDocumentData(path), 1);
        m_doc = std::make_unique<CVorlindelDoc>();
        m_view = std::make_unique<CVorlindelView>(m_doc.get());
        m_view->resize(400, 300);
        m_doc->SetTitle(path);
        m_doc->OnNewDocument(0);
        // Lets queued work from the opening run before a caller reads the frame's size.
        QCoreApplication::processEvents();
    }
    QByteArray Bytes() const
    {
        CDynamicBuffer* b = m_view->GetBuffer();
        QByteArray bytes(qsizetype(b->GetTotalLength()), '\0');
        b->ReadData(0, bytes.data(), bytes.size());
        return bytes;
    }
    // For a pattern key the caller has already parsed the expression and the target. The result is
    // one of the LINE_TOOL_ values, and a listing goes to m_main.output.
    int Run(int nOperation, const struLineKeyOptions& opt, int nOrder = LINE_SORT_ASCENDING)
    {
        struLineToolJob job;
        job.m_pEdit = m_view->GetTextEdit();
        job.m_opt = opt;
        job.m_nSortOrder = nOrder;
        job.m_strPath = m_doc->GetFilePath();
        job.m_pOutput = &m_main.output;
        // The parser is global, so it borrows the editor for this run only. It is given back below
        // whatever the kind, because the next Open() destroys the view it belongs to.
        if (opt.m_nLineKeyKind == LINE_KEY_PATTERN)
            g_regularParser.SetTextEditor(job.m_pEdit);
        const int r = RunLineToolJob(nullptr, nOperation, job);
        g_regularParser.SetTextEditor(nullptr);
        return r;
    }
    // The tool's output for the text (UTF-8, LF).
    static QByteArray Tool(const QString& strCommand, const QByteArray& input)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // In the C locale sort compares bytes, and the byte order of UTF-8 is the order of the
        // code points. The language of the machine running the test then makes no difference.
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral("sh"), {QStringLiteral("-c"), strCommand});
        p.write(input);
        // sort can't print anything until its input ends, so without this it would wait for more
        // until the timeout.
        p.closeWriteChannel();
        // EXPECT instead of ASSERT, because a gtest ASSERT can only be used in a function that
        // returns nothing.
        EXPECT_TRUE(p.waitForFinished(30000)) << strCommand.toStdString();
        EXPECT_EQ(p.exitCode(), 0) << strCommand.toStdString();
        return p.readAllStandardOutput();
    }

    FakeFrame m_frame;
    FakeMainFrame m_main;
    std::unique_ptr<CVorlindelDoc> m_doc;
    std::unique_ptr<CVorlindelView> m_view;
};

// The bytes of a literal, zero bytes included.
template <size_t N>
QByteArray Literal(const char (&text)[N])
{
    // N counts the literal's closing zero, hence the minus one. A QByteArray made from the plain
    // pointer would end at the first zero byte, and "b\na\0z" would shrink to "b\na".
    return QByteArray(text, qsizetype(N - 1));
}

TEST_F(LineToolsInView, OperationsAgreeWithSortAwkAndUniqByteForByte)
{
    struct Doc {
        const char* name;
        QByteArray text;  // as UTF-8 with LF
        const char* encoding;
        const char* lineEnd;
        QByteArray bom;
    };
    // Each text is kept as the tools read it, in UTF-8 with LF; encoding, line end and mark
    // describe the file made from it. Together the rows cover empty lines, zero units, a single
    // line and characters where UTF-16 unit order and code point order differ.
    const Doc docs[] = {
        {"NUL, no final line end", Literal("b\na\0z\nc\nb\na\0y\na\0z"), "UTF-8", "\n", {}},
        {"final line end, empty lines", "b\n\na\nb\n\nc\n", "UTF-8", "\n", {}},
        {"CR LF, NUL, final line end", Literal("b\na\0\nb\n\xC3\xA9\na\0\n"), "UTF-8", "\r\n", {}},
        {"UTF-16 with its mark, no final line end", "z\xC3\xA9\nb\n\xE4\xB8\xAD\nz\xC3\xA9\nb", "UTF-16LE", "\n",
         "\xFF\xFE"},
        {"UTF-16 CR LF, final line end", "k\nj\nk\n", "UTF-16LE", "\r\n", "\xFF\xFE"},
        {"only line ends", "\n\n\n", "UTF-8", "\n", {}},
        // Code-point order: a surrogate pair comes after U+E000-U+FFFF.
        {"an emoji, U+FF21 and U+E000", "\xEF\xBC\xA1wide\n\xF0\x9F\x98\x80smile\n\xEE\x80\x80pua\nabc\n\xF0\x9F\x98\x80smile\n",
         "UTF-8", "\n", {}},
        {"an emoji, U+FF21 and U+E000 in UTF-16", "\xF0\x9F\x98\x80smile\n\xEF\xBC\xA1wide\n\xEE\x80\x80pua\nabc",
         "UTF-16LE", "\r\n", "\xFF\xFE"},
        {"one line", "x", "UTF-8", "\n", {}},
    };
    enum { SORT_UP, SORT_DOWN, REMOVE, FIND };
    struct Op {
        const char* tool;
        int nOperation;
        int nOrder;
        int bDigest;
    };
    // The awk program prints a line only while its count is still zero, so the first of each stays
    // in document order. It is used twice, since digests must not change the result. uniq -D
    // prints every line of a repeated group, but only sees neighbours, so its input is sorted
    // first.
    const Op ops[] = {{"sort -s", LINE_OP_SORT, LINE_SORT_ASCENDING, 0},
                      {"sort -s -r", LINE_OP_SORT, LINE_SORT_DESCENDING, 0},
                      {"awk '!seen[$0]++'", LINE_OP_REMOVE, 0, 0},
                      {"awk '!seen[$0]++'", LINE_OP_REMOVE, 0, 1},
                      {"sort | uniq -D", LINE_OP_FIND, 0, 0}};
    // Line ends are replaced before encoding, so in UTF-16 the CR and the LF each become a full
    // unit. The encoder writes no mark of its own, so it is put in front: "k\n" as UTF-16 with CR
    // LF becomes FF FE 6B 00 0D 00 0A 00.
    const auto toDocument = [](const Doc& d, QByteArray utf8) {
        utf8.replace("\n", d.lineEnd);
        QStringEncoder encode(d.encoding);
        const QString text = QString::fromUtf8(utf8);
        return d.bom + QByteArray(encode(text));
    };
    for (const Doc& d : docs) {
        for (const Op& op : ops) {
            SCOPED_TRACE(std::string(d.name) + " / " + op.tool + (op.bDigest ? " (digests)" : ""));
            Open(toDocument(d, d.text));
            const qint64 nBefore = m_frame.size;
            // The Size pane shows the file's size in bytes, mark included, before anything is run.
            // It is checked so that the same comparison after the run means something.
            ASSERT_EQ(nBefore, toDocument(d, d.text).size());
            MessageRecorder boxes;
            QByteArray want = Tool(QString::fromLatin1(op.tool), d.text);
            // The tools end the last line; the document keeps its own ending.
            if (!d.text.endsWith('\n') && want.endsWith('\n'))
                want.chop(1);
            struLineKeyOptions opt = Options(LINE_KEY_WHOLE_LINE);
            opt.m_bLineKeyDigest = op.bDigest;
            // Every listing is read back whole, so lines from the previous operation must not be
            // left in the window.
            m_main.output.ClearLines();
            const int r = Run(op.nOperation, opt, op.nOrder);
            if (op.nOperation == LINE_OP_FIND) {
                // The texts listed, each group's summary left out; a zero
                // unit shows as its symbol.
                QByteArray listed;
                for (const QString& strLine : Lines(m_main.output))
                    if (!strLine.startsWith(QStringLiteral("- - - - -")))
                        listed += strLine.toUtf8() + "\n";
                // Done on the tool's output and not its input, so the sorting still sees the real
                // zero byte. The one-byte array is needed because "\0" as a plain string would be
                // empty.
                want.replace(QByteArray(1, '\0'), QByteArray("\xE2\x90\x80"));
                // Puts back the line feed chopped off above, since listed has one after every
                // line. With no duplicates, as for "x", both sides stay empty.
                if (!d.text.endsWith('\n') && !want.isEmpty())
                    want += "\n";
                EXPECT_EQ(listed, want);
                EXPECT_EQ(r, LINE_TOOL_UNCHANGED);
                continue;
            }
            EXPECT_EQ(Bytes(), toDocument(d, want));
            // The view shows the new version: "*" on the tab and in the
            // tree, the new size, once the line tool lets the window go.
            const bool bChanged = r == LINE_TOOL_CHANGED;
            // A sort counts as a change even when the lines were in order already, as with the
            // single line "x". A removal counts only if it took something out.
            EXPECT_EQ(bChanged, op.nOperation == LINE_OP_SORT || want != d.text) << r;
            // Polls for up to five seconds, 500 times 10 ms, and stops as soon as the star
            // appears. An unchanged document gets no star, so there the loop doesn't wait.
            for (int i = 0; i < 500 && bChanged && !m_doc->GetTitle().endsWith(u'*'); ++i)
                QTest::qWait(10);
            QCoreApplication::processEvents();
            EXPECT_EQ(m_doc->GetTitle().endsWith(u'*'), bChanged);
            // Exactly one mark for the whole operation, not one for each edit it is made of.
            EXPECT_EQ(m_frame.Count(ADP_MARK_MODIFIED), bChanged ? 1 : 0);
            EXPECT_EQ(m_frame.size, Bytes().size());
        }
    }
}

// "Integer Number" keys in both orders against sort -s -n: negative
// numbers, blanks before a sign, lines without digits (0, ties in document
// order), leading zeros, and numbers of any length beside and beyond the
// 64-bit limits. Removal keeps the first line of every value: sorted, what
// it leaves is what sort -s -n -u leaves.
TEST_F(LineToolsInView, IntegerKeysSortAsSortNumeric)
{
    // "abc", "-", "-0" and the empty line all count as 0 and tie with "0", and " 12x" is 12.
    // 9223372036854775808 is the first value past the signed 64-bit range and 18446744073709551616
    // the first past the unsigned one; a key forced into 64 bits would put them in the wrong
    // place.
    const QByteArray text = "-1\n-5\n-10\n3\n-2\n20\n0\n  -7\n\t-30\nabc\n-\n-0\n99999999999999999999\n"
                            "-99999999999999999999\n9223372036854775806\n-9223372036854775807\n 12x\n\n-9\n"
                            "100000000000000000000\n9223372036854775807\n9223372036854775808\n-9223372036854775808\n"
                            "-9223372036854775809\n-100000000000000000000\n18446744073709551616\n"
                            "-18446744073709551616\n0009223372036854775807\n-9999999999999999999\n"
                            "-10000000000000000000\n1000000000000000000000000000000\n999999999999999999999999999999\n"
                            "-1000000000000000000000000000000\n-999999999999999999999999999999\n"
                            "-000100000000000000000000\n100000000000000000001\n9223372036854775807\n"
                            "-9223372036854775806\n10000000000000000000\n";
    const struct {
        const char* tool;
        int nOrder;
    } ops[] = {{"sort -s -n", LINE_SORT_ASCENDING}, {"sort -s -n -r", LINE_SORT_DESCENDING}};
    const struLineKeyOptions number = Options(LINE_KEY_WHOLE_LINE, LINE_KEY_CASE_SENSITIVE | LINE_KEY_INTEGER);
    for (const auto& op : ops) {
        SCOPED_TRACE(op.tool);
        Open(text);
        const QByteArray want = Tool(QString::fromLatin1(op.tool), text);
        // Guards the expected value: a sort only moves lines, and the text ends with a line feed,
        // so the tool has neither dropped nor added a byte.
        ASSERT_EQ(want.size(), text.size());
        EXPECT_EQ(Run(LINE_OP_SORT, number, op.nOrder), LINE_TOOL_CHANGED);
        EXPECT_EQ(Bytes(), want);
    }
    Open(text);
    EXPECT_EQ(Run(LINE_OP_REMOVE, number), LINE_TOOL_CHANGED);
    const QByteArray kept = Bytes();
    // Removal leaves document order, so its result is sorted before the two can be compared. The
    // zeros show the rule: "0" comes first in the text, so "abc", "-", "-0" and the empty line are
    // the ones that go.
    EXPECT_EQ(Tool(QStringLiteral("sort -s -n"), kept), Tool(QStringLiteral("sort -s -n -u"), text));
    EXPECT_TRUE(kept.startsWith("-1\n-5\n-10\n3\n")) << "the first of each value, in document order";
}

// Above 999,999 bytes the text is replaced while the worker still holds
// the window: the mark and the Size pane come when it lets go.
TEST_F(LineToolsInView, ALargeDocumentIsMarkedAfterTheWorker)
{
    // Nine digits and a line feed make 10 bytes a line, so 120,000 lines are 1,200,000 bytes,
    // above the limit. They count down, so a result left in sorted order would not match.
    QByteArray text;
    for (int i = 120000; i > 0; --i)
        text += QByteArray::number(i).rightJustified(9, '0') + "\n";
    Open(text + "tail");
    EXPECT_EQ(Run(LINE_OP_REMOVE, Options(LINE_KEY_WHOLE_LINE)), LINE_TOOL_UNCHANGED) << "nothing to remove";
    // Every line is there twice, 2,400,000 bytes in all. Removal must leave exactly the first
    // half, which is the text compared below.
    Open(text + text);
    EXPECT_EQ(Run(LINE_OP_REMOVE, Options(LINE_KEY_WHOLE_LINE)), LINE_TOOL_CHANGED);
    for (int i = 0; i < 500 && !m_doc->GetTitle().endsWith(u'*'); ++i)
        QTest::qWait(10);
    EXPECT_TRUE(m_doc->GetTitle().endsWith(u'*'));
    EXPECT_EQ(m_frame.Count(ADP_MARK_MODIFIED), 1);
    EXPECT_EQ(m_frame.size, text.size());
    EXPECT_EQ(Bytes(), text);
}

// Two lines whose 4-byte digests agree, found now: both stay with the
// digest rule on, and their repeats go.
TEST_F(LineToolsInView, RemoveWithDigestsKeepsLinesThatOnlyShareADigest)
{
    std::map<QByteArray, QByteArray> seen;
    QByteArray a, b;
    // Runs until a digest comes up a second time. With 4 bytes there are 2^32 of them, so a repeat
    // is expected after some tens of thousands of numbers, not billions.
    for (int i = 0; a.isEmpty(); ++i) {
        const QByteArray line = QByteArray::number(i);
        QByteArray stored;
        // Each digit is hashed as a zero byte and the character, so "1" is 00 31, its UTF-16 form
        // with the high byte first. The form must match the one the tool hashes, or the pair found
        // here would not collide there.
        for (char c : line)
            stored += '\0', stored += c;
        uint8_t digest[CryptoPP::SHA256::DIGESTSIZE];
        CryptoPP::SHA256().CalculateDigest(digest, reinterpret_cast<const uint8_t*>(stored.constData()),
                                           size_t(stored.size()));
        // When the digest is known, emplace() adds nothing and returns the earlier entry, so
        // it->second is the first line of the pair. The two always differ, because every number is
        // tried once.
        const auto [it, bNew] = seen.emplace(QByteArray(reinterpret_cast<char*>(digest), 4), line);
        if (!bNew) {
            a = it->second;
            b = line;
        }
    }
    // The pattern kind confirms as each key comes, the others afterwards.
    for (const int nKind : {LINE_KEY_WHOLE_LINE, LINE_KEY_COLUMN, LINE_KEY_PATTERN}) {
        // The lines are plain digits, so all three kinds see the same key. Taking equal digests
        // for equal lines would leave only the first line; ignoring repeats would leave all four.
        Open(a + "\n" + b + "\n" + a + "\n" + b + "\n");
        struLineKeyOptions opt = Options(nKind);
        opt.m_bLineKeyDigest = 1;
        if (nKind == LINE_KEY_PATTERN) {
            // The parser is global, so what an earlier test left in it is dropped before the new
            // expression and target are read.
            g_regularParser.Reset();
            g_regularParser.ParseRegularExpression(QStringLiteral("^[0-9]+$"));
            g_regularParser.ParseReplaceString(QStringLiteral("%01"));
        }
        EXPECT_EQ(Run(LINE_OP_REMOVE, opt), LINE_TOOL_CHANGED);
        EXPECT_EQ(Bytes(), a + "\n" + b + "\n") << nKind;
    }
}

// ---- Export ----

class LineToolsExport : public LineTools {
protected:
    // 110,000 lines of 100 units: an estimate of 11,220,010 units.
    void SetUp() override
    {
        // Big enough for the operations to offer a file instead of editing in memory. Every test
        // on this fixture starts from that question.
        m_text = Numbered(110000, 100);
        LoadUtf8(m_text);
        m_strExport = m_dir.filePath("out.txt");
    }
    QByteArray Exported() const
    {
        QFile f(m_strExport);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<none>");
    }
    // The expected result, worked out without the line tools: split at line feeds, sort by bytes,
    // join again. nFrom reaches the end only if the text ended with a line feed, so "b\na\n" gives
    // "a\nb\n" and "b\na" gives "a\nb".
    static std::string Sorted(const std::string& text)
    {
        std::vector<std::string> lines;
        size_t nFrom = 0;
        for (size_t n; (n = text.find('\n', nFrom)) != std::string::npos; nFrom = n + 1)
            lines.push_back(text.substr(nFrom, n - nFrom));
        if (nFrom < text.size())
            lines.push_back(text.substr(nFrom));
        std::stable_sort(lines.begin(), lines.end());
        std::string out;
        for (size_t i = 0; i < lines.size(); ++i)
            out += (i ? "\n" : "") + lines[i];
        return nFrom == text.size() ? out + "\n" : out;
    }
    std::string m_text;
};

TEST_F(LineToolsExport, YesWritesTheFileAndLeavesTheDocument)
{
    MessageRecorder boxes(IDYES);
    const int nVersion = buffer.GetCurrentVersion();
    EXPECT_EQ(Run(LINE_OP_SORT, Options(LINE_KEY_WHOLE_LINE)), LINE_TOOL_EXPORTED);
    // ASSERT, since the next line reads the first box and would fail badly on an empty list.
    ASSERT_EQ(boxes.texts.size(), 1);
    EXPECT_TRUE(boxes.texts[0].startsWith("The file is too big and huge memory is required"));
    EXPECT_EQ(boxes.captions, QStringList{"Corvantis"});
    EXPECT_EQ(Exported().toStdString(), Sorted(m_text)) << "the final line end kept";
    EXPECT_EQ(Text(), m_text);
    EXPECT_EQ(buffer.GetCurrentVersion(), nVersion);

    // Removal writes the kept lines in document order, in the document's
    // encoding and line end.
    std::string doubled = m_text;
    // Without its final line feed the text can be joined to itself by a single one. The document
    // then has no final line end, and the exported file must have none either.
    doubled.pop_back();
    std::string dos;
    for (char c : doubled + "\n" + doubled)
        dos += c == '\n' ? std::string("\r\n") : std::string(1, c);
    // The text already holds CR LF, so it is loaded as bytes together with the encoding and line
    // end it is in. The export goes to the same path as the sort above and has to replace that
    // file completely.
    LoadBytes(dos, ENCODING_UTF8, LINE_END_DOS);
    EXPECT_EQ(Run(LINE_OP_REMOVE, Options(LINE_KEY_WHOLE_LINE)), LINE_TOOL_EXPORTED);
    std::string kept = m_text;
    kept.pop_back();
    std::string keptDos;
    for (char c : kept)
        keptDos += c == '\n' ? std::string("\r\n") : std::string(1, c);
    EXPECT_EQ(Exported().toStdString(), keptDos);
}

TEST_F(LineToolsExport, NoOrACancelledFileDialogGiveTheResultInMemory)
{
    {
        MessageRecorder boxes(IDNO);
        EXPECT_EQ(Run(LINE_OP_SORT, Options(LINE_KEY_WHOLE_LINE)), LINE_TOOL_CHANGED);
        EXPECT_EQ(Text(), Sorted(m_text));
    }
    // The run above sorted the document, so the unsorted text is loaded again; otherwise the
    // second sort would prove nothing.
    LoadUtf8(m_text);
    // An empty path is what the chooser returns when the user cancels the file dialog.
    m_strExport.clear();
    MessageRecorder boxes(IDYES);
    EXPECT_EQ(Run(LINE_OP_SORT, Options(LINE_KEY_WHOLE_LINE)), LINE_TOOL_CHANGED);
    EXPECT_EQ(Text(), Sorted(m_text));
}

TEST_F(LineToolsExport, FailuresLeaveNoFileAndTheDocumentAsItWas)
{
    // A file that can't be made: the message, then the result in memory.
    {
        // The folder "missing" was never made, so opening the file fails before anything is
        // written.
        m_strExport = m_dir.filePath("missing/out.txt");
        MessageRecorder boxes(IDYES);
        EXPECT_EQ(Run(LINE_OP_SORT, Options(LINE_KEY_WHOLE_LINE)), LINE_TOOL_CHANGED);
        EXPECT_EQ(boxes.texts.last(), "Fail to open and write to the output file.");
        EXPECT_EQ(Text(), Sorted(m_text));
    }
    // A write failing halfway: no file, the document unchanged.
    LoadUtf8(m_text);
    m_strExport = m_dir.filePath("out.txt");
    // The export is about 11 MB, so a small buffer splits it into well over a hundred writes. The
    // fault set next then strikes in the middle of the file.
    SetBufferedWriteCapacityForTests(64 * 1024);
    FailWritesAfter(3);
    {
        MessageRecorder boxes(IDYES);
        const int nVersion = buffer.GetCurrentVersion();
        // Unlike a file that can't be opened, a broken write doesn't fall back to a result in
        // memory: the run fails and the version stays as it was.
        EXPECT_EQ(Run(LINE_OP_SORT, Options(LINE_KEY_WHOLE_LINE)), LINE_TOOL_FAILED);
        EXPECT_EQ(boxes.texts.last(), "Fail to open and write to the output file.");
        EXPECT_FALSE(QFile::exists(m_strExport));
        EXPECT_EQ(Text(), m_text);
        EXPECT_EQ(buffer.GetCurrentVersion(), nVersion);
    }
    // The faults and the buffer size outlast the block, so both are undone before the next export.
    ClearWriteFaults();
    SetBufferedWriteCapacityForTests(0);

    // Cancelled while the file is written: it goes.
    MessageRecorder boxes(IDYES);
    struLineToolJob job;
    job.m_pEdit = &w;
    job.m_opt = Options(LINE_KEY_WHOLE_LINE);
    // The chooser is called after the user's yes and before the file is written, which makes it
    // the place to ask for a cancel between the two. It still returns a path, so the export goes
    // on with the request pending.
    job.m_fnChooseExportPath = [this] {
        SetCancelRequested(1);
        return m_strExport;
    };
    // Comes before the sort, while no cancel is pending. With nothing to remove the chooser is
    // never reached; if it were, the result would be a cancel.
    EXPECT_EQ(RemoveDuplicateLines(job), LINE_TOOL_UNCHANGED) << "nothing to remove";
    EXPECT_EQ(SortLines(job), LINE_TOOL_CANCELLED);
    SetCancelRequested(0);
    EXPECT_FALSE(QFile::exists(m_strExport));
    EXPECT_EQ(Text(), m_text);
}

// ---- The dialog ----

TEST_F(LineTools, DialogFormsAndKeyControls)
{
    auto d = MakeDialog();
    EXPECT_EQ(d->windowTitle(), "Sort and find/remove duplicate lines");
    EXPECT_TRUE(Get<QRadioButton>(*d, Dlg::IDC_WHOLE_LINE)->isChecked());
    EXPECT_TRUE(Get<QCheckBox>(*d, Dlg::IDC_CASE)->isChecked());
    EXPECT_FALSE(Get<QCheckBox>(*d, Dlg::IDC_DIGEST)->isChecked());
    EXPECT_EQ(Get<QComboBox>(*d, Dlg::IDC_INDEX)->count(), 99);
    EXPECT_EQ(Get<QComboBox>(*d, Dlg::IDC_DELIMITER)->currentText(), "Tab");
    EXPECT_EQ(Get<QComboBox>(*d, Dlg::IDC_COMPARE_AS)->currentText(), "Text");
    EXPECT_TRUE(d->Control(Dlg::IDC_COPY_TARGET)->isHidden());

    // One digit for each control, in the order given, so a failed comparison shows at once which
    // one is wrong.
    const auto enabled = [&](std::initializer_list<int> ids) {
        QString s;
        for (int nId : ids)
            s += d->Control(nId)->isEnabled() ? u'1' : u'0';
        return s;
    };
    const std::initializer_list<int> keyControls = {Dlg::IDC_DELIMITER, Dlg::IDC_INDEX, Dlg::IDC_PATTERN,
                                                    Dlg::IDC_TARGET, Dlg::IDC_COPY_TARGET};
    EXPECT_EQ(enabled(keyControls), "00000");
    Click(*d, Dlg::IDC_COLUMN);
    // Delimiter and index belong to the column key, pattern and target to the pattern key. The
    // copy button is on for both, even though this form hides it: being enabled and being visible
    // are separate.
    EXPECT_EQ(enabled(keyControls), "11001");
    Click(*d, Dlg::IDC_PATTERN_KEY);
    EXPECT_EQ(enabled(keyControls), "00111");
    Click(*d, Dlg::IDC_WHOLE_LINE);
    EXPECT_EQ(enabled(keyControls), "00000");

    auto x = MakeDialog(true);
    EXPECT_EQ(x->windowTitle(), "Extract strings");
    EXPECT_EQ(Get<QRadioButton>(*x, Dlg::IDC_COLUMN)->text(), "Copy a &Column");
    EXPECT_EQ(Get<QRadioButton>(*x, Dlg::IDC_PATTERN_KEY)->text(), "Copy Strings Defined By &Regular Expression");
    EXPECT_TRUE(Get<QRadioButton>(*x, Dlg::IDC_PATTERN_KEY)->isChecked());
    EXPECT_FALSE(x->Control(Dlg::IDC_COPY_TARGET)->isHidden());
    EXPECT_TRUE(x->Control(Dlg::IDC_COPY_TARGET)->isEnabled());
    for (int nId : {Dlg::IDC_WHOLE_LINE, Dlg::IDC_SORT_ASCENDING, Dlg::IDC_SORT_DESCENDING, Dlg::IDC_FIND_DUPLICATES,
                    Dlg::IDC_REMOVE_DUPLICATES, Dlg::IDC_OPTIONS, Dlg::IDC_CASE, Dlg::IDC_COMPARE_AS_LABEL,
                    Dlg::IDC_COMPARE_AS})
        EXPECT_TRUE(x->Control(nId)->isHidden()) << nId;
    // Hidden controls must not leave gaps, so the form with fewer of them has to be shorter.
    EXPECT_LT(x->sizeHint().height(), d->sizeHint().height());
}

TEST_F(LineTools, OptionsMenuChecksAndCommands)
{
    auto d = MakeDialog();
    // The menu is built anew on every call, so the digits show the current settings and not those
    // from when the dialog was made. In order they are window 1, window 2, data only and count
    // only.
    const auto checks = [&] {
        std::unique_ptr<QMenu> pMenu(d->CreateOptionsMenu());
        QString s;
        for (QAction* p : pMenu->actions())
            s += p->isChecked() ? u'1' : u'0';
        EXPECT_FALSE(pMenu->actions().last()->isEnabled()) << "count only has no meaning here";
        return s;
    };
    EXPECT_EQ(checks(), "1000");
    // The two windows exclude each other, so choosing the second unchecks the first, while data
    // only is a switch of its own. "1000" therefore becomes "0110".
    d->OnOptionsCommand(Dlg::ID_OUTPUT_WINDOW_2);
    d->OnOptionsCommand(Dlg::ID_EXPORT_DATA_ONLY);
    EXPECT_EQ(checks(), "0110");
    EXPECT_EQ(g_nLineToolOutput, FR_OUTPUT_WINDOW_2);

    // Find writes to the window chosen and shows its pane.
    LoadUtf8("a\na");
    Click(*d, Dlg::IDC_FIND_DUPLICATES);
    EXPECT_EQ(frame.out1.GetLineCount(), 0);
    EXPECT_EQ(Lines(frame.out2).first(), "a");
    EXPECT_EQ(frame.nShown, FR_OUTPUT_WINDOW_2);
    // Both settings are kept outside the dialog. Choosing window 1 and sending the data only
    // command a second time brings back the state at the start.
    d->OnOptionsCommand(Dlg::ID_OUTPUT_WINDOW_1);
    d->OnOptionsCommand(Dlg::ID_EXPORT_DATA_ONLY);
    EXPECT_EQ(checks(), "1000");
}

TEST_F(LineTools, EmptyPatternOrTargetIsRefusedWithFocusOnTheBox)
{
    auto d = MakeDialog();
    d->show();
    LoadUtf8("b\na");
    Click(*d, Dlg::IDC_PATTERN_KEY);
    struct Case {
        const char* pattern;
        const char* target;
        const char* message;
        int nFocus;
    };
    // Each row leaves one box empty and fills the other, so the message and the focus can only
    // come from the box under test.
    for (const Case& c : {Case{"", "x", "Regular expression can't be empty!", Dlg::IDC_PATTERN},
                          Case{"a", "", "Target string can't be empty!", Dlg::IDC_TARGET}}) {
        Get<QComboBox>(*d, Dlg::IDC_PATTERN)->setEditText(c.pattern);
        Get<QComboBox>(*d, Dlg::IDC_TARGET)->setEditText(c.target);
        MessageRecorder boxes;
        Click(*d, Dlg::IDC_SORT_ASCENDING);
        EXPECT_EQ(boxes.texts, QStringList{c.message});
        EXPECT_EQ(boxes.captions, QStringList{"Error"});
        QWidget* pFocus = d->focusWidget();
        // An editable combo box may pass the focus to the line edit inside it, so a child of the
        // expected control counts as well.
        EXPECT_TRUE(pFocus == d->Control(c.nFocus) || d->Control(c.nFocus)->isAncestorOf(pFocus)) << c.message;
        EXPECT_EQ(Text(), "b\na");
    }
    EXPECT_TRUE(g_listRegularExpression.empty()) << "nothing recorded for a refused run";
}

TEST_F(LineTools, HistoriesNewestFirstRecordedOnUseNotRefilledWhileOpen)
{
    // Recorded before the dialog is made, because it fills its boxes when it is built. The entry
    // recorded last comes first and is also the text shown.
    RecordTextEntry(g_listRegularExpression, nullptr, 0, "old");
    RecordTextEntry(g_listRegularExpression, nullptr, 0, "new");
    auto d = MakeDialog();
    auto* pPattern = Get<QComboBox>(*d, Dlg::IDC_PATTERN);
    ASSERT_EQ(pPattern->count(), 2);
    EXPECT_EQ(pPattern->itemText(0), "new");
    EXPECT_EQ(pPattern->currentText(), "new");

    LoadUtf8("k2\nk1");
    Click(*d, Dlg::IDC_PATTERN_KEY);
    pPattern->setEditText("[0-9]");
    Get<QComboBox>(*d, Dlg::IDC_TARGET)->setEditText("%01");
    Click(*d, Dlg::IDC_SORT_ASCENDING);
    EXPECT_EQ(Text(), "k1\nk2");
    // Two recorded above and one from this run. Only a run that was accepted records its pattern
    // and target.
    ASSERT_EQ(g_listRegularExpression.size(), 3u);
    // An entry is a pointer with a count of units, so the string is made from both and doesn't
    // rely on a closing zero.
    EXPECT_EQ(QString::fromUtf16(g_listRegularExpression.front()->m_pszText, g_listRegularExpression.front()->m_nCharCount), "[0-9]");
    EXPECT_EQ(QString::fromUtf16(g_listTargetString.front()->m_pszText, g_listTargetString.front()->m_nCharCount), "%01");
    EXPECT_EQ(pPattern->count(), 2) << "the box is not refilled while the dialog is open";
}

TEST_F(LineTools, EveryDialogOperationTurnsWordWrapOff)
{
    auto d = MakeDialog();
    // The text holds one repeat, so each of the three buttons has something to do.
    for (int nButton : {Dlg::IDC_SORT_ASCENDING, Dlg::IDC_FIND_DUPLICATES, Dlg::IDC_REMOVE_DUPLICATES}) {
        LoadUtf8("b\na\nb");
        // Set again in every pass, because the pass before has just turned it off.
        w.m_nEditFlags |= EF_WORD_WRAP;
        MessageRecorder boxes;
        Click(*d, nButton);
        EXPECT_FALSE(w.m_nEditFlags & EF_WORD_WRAP) << nButton;
    }
    auto x = MakeDialog(true);
    w.m_nEditFlags |= EF_WORD_WRAP;
    // The last pass removed the repeat and left "b\na", so this pattern still finds a line to
    // copy.
    Get<QComboBox>(*x, Dlg::IDC_PATTERN)->setEditText("b");
    Get<QComboBox>(*x, Dlg::IDC_TARGET)->setEditText("%01");
    Click(*x, Dlg::IDC_COPY_TARGET);
    EXPECT_FALSE(w.m_nEditFlags & EF_WORD_WRAP);
}

TEST_F(LineTools, ExtractCopiesColumnsAndPatternTargets)
{
    auto x = MakeDialog(true);
    QClipboard* pClipboard = QGuiApplication::clipboard();
    pClipboard->setText("before");

    // One column value a line, empty where there is none; no final break.
    LoadUtf8("a\tb\tc\nd\ne\tf\n");
    Click(*x, Dlg::IDC_COLUMN);
    // The list counts from 0, so this picks the second column.
    Get<QComboBox>(*x, Dlg::IDC_INDEX)->setCurrentIndex(1);
    Click(*x, Dlg::IDC_COPY_TARGET);
    // The second line has no second column and still gets its empty place. What follows the last
    // line feed counts as one more empty value, and that is why the copied text ends with a break.
    EXPECT_EQ(pClipboard->text(), "b\n\nf\n");

    // Pattern targets: one line per line with matches.
    LoadUtf8("k1 k2\nnone\nk3");
    Click(*x, Dlg::IDC_PATTERN_KEY);
    Get<QComboBox>(*x, Dlg::IDC_PATTERN)->setEditText("[0-9]");
    Get<QComboBox>(*x, Dlg::IDC_TARGET)->setEditText("<%01>");
    Click(*x, Dlg::IDC_COPY_TARGET);
    // Matches on one line follow each other with nothing between them. "none" adds no line at all,
    // unlike a line without the wanted column.
    EXPECT_EQ(pClipboard->text(), "<1><2>\n<3>");

    // Nothing found: the box, the clipboard as it was.
    pClipboard->setText("kept");
    Get<QComboBox>(*x, Dlg::IDC_PATTERN)->setEditText("zz");
    MessageRecorder boxes;
    Click(*x, Dlg::IDC_COPY_TARGET);
    EXPECT_EQ(boxes.texts, QStringList{"No match strings were found!"});
    EXPECT_EQ(pClipboard->text(), "kept");
}

TEST_F(LineTools, PatternBuilderFillsBothBoxes)
{
    auto d = MakeDialog();
    // Stands in for the builder window. It hands its strings back through the references, and IDOK
    // tells the dialog to take them into both boxes.
    Dlg::SetPatternBuilder([](QWidget*, QString& strPattern, QString& strTarget) {
        strPattern = "p{x}";
        strTarget = "%01";
        return IDOK;
    });
    Click(*d, Dlg::IDC_PATTERN_BUILDER);
    EXPECT_EQ(Get<QComboBox>(*d, Dlg::IDC_PATTERN)->currentText(), "p{x}");
    EXPECT_EQ(Get<QComboBox>(*d, Dlg::IDC_TARGET)->currentText(), "%01");
}

} // namespace
