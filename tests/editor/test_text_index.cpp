/*
 * Tests the line index that a text window keeps over its buffer, mostly by comparing the index
 * after an edit with one built from scratch. An edit follows a fixed order: push a version, change
 * the buffer, recount, then hand ReindexRange the old length with the byte counts before and after
 * the change, which it may widen. Around this core the tests cover the progress dialog for large
 * jobs, tab widths, replacing the whole text, word wrap and the compare gutter. Several of them
 * set process-wide state such as the progress runner, configuration values or the alignment
 * reader, and put it back at their end.
 */
#include "text_window_fixture.h"

#include "core/global_component.h"
#include "editor/edit_bin.h"
#include "editor/edit_host.h"
#include "editor/edit_progress.h"
#include "platform/window_messages.h"
#include "core/wait_progress.h"
#include "editor_pool_environment.h"
#include "../support/message_recorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using namespace textwindow;

namespace {

// Counts the re-indexes the walk makes itself (notify 0) and those of them
// that start before m_nCountHeadsBefore.
class CountingText : public CEditText {
public:
    // The tests call this with notify 1, while the walk inside the base class comes back through
    // the virtual call with notify 0, so the two can be told apart.
    int ReindexRange(int64_t nOldTotal, int64_t* pnHead, int64_t* pnTail, int bWrap, uint32_t nFormat,
                     int bNotify) override
    {
        if (!bNotify) {
            ++m_nWalkSteps;
            // Must be read before the base call, which may move the head to the start of the range
            // it really rescans.
            m_nWalkStepsBefore += *pnHead < m_nCountHeadsBefore;
        }
        return CEditText::ReindexRange(nOldTotal, pnHead, pnTail, bWrap, nFormat, bNotify);
    }
    int m_nWalkSteps = 0;
    int m_nWalkStepsBefore = 0;
    int64_t m_nCountHeadsBefore = 0;
};

class TextIndex : public TextWindowTest {
protected:
    void TearDown() override
    {
        // The type is registered outside the window and would otherwise still be there for later
        // tests.
        if (m_pType)
            RemoveFileType(m_pType);
    }
    // The C-like file type on a window (its record for the window's
    // encoding, the programming-language adapter).
    void UseCodeType(CEditText& window)
    {
        // Created once per test and shared, so the window under test and the reference window are
        // scanned by the same rules.
        if (!m_pType)
            m_pType = AddCodeFileType();
        ASSERT_TRUE(m_pType);
        window.ApplyFileType(QStringLiteral("/tmp/sample.tst"));
        ASSERT_EQ(window.m_pActiveAdapter, &window.m_adapters.m_adapterSimple);
    }
    // The index a full load of the same buffer gives.
    std::vector<uint32_t> FullIndex(int bWrap = 0)
    {
        // A second window over the same buffer, so both see identical bytes. Format, width and
        // line break are copied from w because they decide where rows end. A test that edits
        // through another window must first copy that window's flags into w.
        CEditText ref;
        ref.m_pBuffer = &buffer;
        ref.SetTreeBuffer(&buffer);
        ref.m_nEditFlags = w.m_nEditFlags;
        ref.m_nClientWidth = w.m_nClientWidth;
        ref.m_pLineBreak = w.m_pLineBreak;
        if (m_pType)
            UseCodeType(ref);
        // The tree starts empty and one scan covers the text from offset 0 without an upper limit,
        // so nothing of an earlier index can leak into the reference.
        ref.m_pLineTree->Reset();
        ref.m_pActiveAdapter->ScanLines(&ref, 0, INT64_MAX, bWrap, 0, 0, 0, 0, 0, 0, 1, 0, 0);
        std::vector<uint32_t> entries = Entries(*ref.m_pLineTree);
        ref.DeleteLineTrees();
        return entries;
    }

    struFileType* m_pType = nullptr;
};

// A runner that records what it was asked and runs the job at once.
class RecordingRunner : public CEditProgressRunner {
public:
    void Run(CEditText* pWindow, const QString& strTask, int64_t nTotalBytes,
             const std::function<void()>& fnWork) override
    {
        windows.push_back(pWindow);
        tasks << strTask;
        totals.push_back(nTotalBytes);
        // Runs the work before returning, on the calling thread. When the loading call comes back
        // the index is complete and can be checked without waiting.
        fnWork();
    }
    std::vector<CEditText*> windows;
    QStringList tasks;
    std::vector<int64_t> totals;
};

TEST_F(TextIndex, LargeTextsLoadBehindTheProgressDialog)
{
    RecordingRunner runner;
    SetEditProgressRunner(&runner);
    struct Case {
        int64_t bytes;
        const char* path;
        int foreground;
        int dialogs;
        const char* name;
    };
    // The dialog starts at exactly 100000 bytes: 99999 loads without it, and the foreground flag
    // suppresses it even at 250000. In the path with both separators the shown name starts after
    // the backslash, not after the slash.
    const Case cases[] = {
        {99999, "/home/u/small.txt", 0, 0, ""},
        {100000, "/home/u/big.log", 0, 1, "big.log"},
        {100000, "C:\\data\\win/x.txt", 0, 1, "win/x.txt"},
        {250000, "/home/u/hidden.txt", 1, 0, ""},
    };
    for (const Case& c : cases) {
        runner.tasks.clear();
        std::string text;
        while (int64_t(text.size()) < c.bytes)
            text += "line of text\n";
        // The loop overshoots by up to a line; cutting the text gives the exact size on which the
        // threshold depends.
        text.resize(size_t(c.bytes));
        LoadBytes(text, ENCODING_ANSI, LINE_END_UNIX);
        w.m_strFilePath = QString::fromLatin1(c.path);
        w.m_bIndexInForeground = c.foreground;
        // Cleared so that the EF_LOADED check after LoadText proves that this call set it.
        w.m_nEditFlags &= ~EF_LOADED;
        EXPECT_EQ(w.LoadText(), 1);
        EXPECT_TRUE(w.m_nEditFlags & EF_LOADED);
        EXPECT_FALSE(w.IsBusy());
        // A line is 13 bytes, and the division rounds up to count the cut last line. 99999 bytes
        // are 7692 whole lines and 3 bytes, so 7693. None of the sizes divides by 13; if one did,
        // an empty line would follow the last line feed.
        EXPECT_EQ(w.GetDocLineCount(), (c.bytes + 12) / 13) << c.bytes;
        ASSERT_EQ(runner.tasks.size(), c.dialogs) << c.path;
        if (c.dialogs) {
            EXPECT_EQ(runner.tasks[0], QStringLiteral("Loading file: ") + QString::fromLatin1(c.name));
            EXPECT_EQ(runner.totals.back(), c.bytes);
            EXPECT_EQ(runner.windows.back(), &w);
        }
    }
    // The runner is a local object, so the global pointer to it must not outlive the test.
    w.m_bIndexInForeground = 0;
    SetEditProgressRunner(nullptr);
}

// A host that only has to be there.
class NullHost : public CEditWindowHost {
public:
    void InvalidateRect(int, int, int, int) override {}
    int HasFocus() override { return 0; }
    int IsControlDown() override { return 0; }
    int64_t SendViewMessage(uint32_t, uint64_t, int64_t) override { return 0; }
    void PostViewMessage(uint32_t, uint64_t, int64_t) override {}
    int64_t SendFrameMessage(uint32_t, uint64_t, int64_t) override { return 0; }
    void UpdateCursor() override {}
};

TEST_F(TextIndex, LargeJobsBorrowTheWindowsBusyAndWithoutHostOnlyBehindTheDialog)
{
    // RunEditJob returns 1 only when the job went through the runner. During such a job both
    // windows are busy and have no host; afterwards both are idle and have their hosts back. In
    // the other cases the job still runs, but directly.
    RecordingRunner runner;
    NullHost host;
    CEditBin hex;
    w.SetHost(&host);
    hex.SetHost(&host);
    struct Case {
        int64_t bytes;
        bool runner;
        int dialogShowing;
        int worker;
    };
    const Case cases[] = {
        {99999, true, 0, 0},
        {100000, true, 0, 1},
        {100000, false, 0, 0},
        // A job inside another job (a dialog is up) stays where it is.
        {100000, true, 1, 0},
    };
    for (const Case& c : cases) {
        SetEditProgressRunner(c.runner ? &runner : nullptr);
        g_bWaitingProgressReady.store(c.dialogShowing);
        runner.tasks.clear();
        bool bBusy = false, bHex = false, bHostless = false;
        // The states are only noted inside the job and checked after it, because they exist only
        // while it runs.
        const int nWorker = RunEditJob({&w, &hex}, QStringLiteral("Saving a.txt"), c.bytes, [&] {
            bBusy = w.IsBusy();
            bHex = hex.IsBusy();
            bHostless = w.GetHost() == nullptr && hex.GetHost() == nullptr;
        });
        EXPECT_EQ(nWorker, c.worker) << c.bytes;
        EXPECT_EQ(runner.tasks.size(), c.worker);
        EXPECT_EQ(bBusy && bHex && bHostless, c.worker != 0) << c.bytes;
        EXPECT_FALSE(w.IsBusy());
        EXPECT_FALSE(hex.IsBusy());
        EXPECT_EQ(w.GetHost(), &host);
        EXPECT_EQ(hex.GetHost(), &host);
        if (c.worker) {
            EXPECT_EQ(runner.tasks[0], QStringLiteral("Saving a.txt"));
            // Of the windows passed in, the runner gets the first.
            EXPECT_EQ(runner.windows.back(), &w);
            EXPECT_EQ(runner.totals.back(), c.bytes);
        }
    }
    g_bWaitingProgressReady.store(0);
    SetEditProgressRunner(nullptr);
    // The window belongs to the fixture and outlives the local host, so it has to let go of it
    // here.
    w.SetHost(nullptr);
    hex.SetHost(nullptr);
}

TEST_F(TextIndex, FormatChangesRescanTheRangeOrTheWholeText)
{
    struct Case {
        int fromEncoding, fromEnd, toEncoding, toEnd;
        bool whole;
    };
    // Only the given range is rescanned when the old index still fits outside it: DOS to Unix, or
    // ANSI to UTF-8. Going to or from Mac line ends, or between one-byte and two-byte units,
    // changes where rows end everywhere.
    const Case cases[] = {
        {ENCODING_ANSI, LINE_END_DOS, ENCODING_ANSI, LINE_END_UNIX, false},
        {ENCODING_ANSI, LINE_END_DOS, ENCODING_ANSI, LINE_END_MAC, true},
        {ENCODING_ANSI, LINE_END_MAC, ENCODING_ANSI, LINE_END_UNIX, true},
        {ENCODING_ANSI, LINE_END_UNIX, ENCODING_UTF8, LINE_END_UNIX, false},
        {ENCODING_UTF8, LINE_END_UNIX, ENCODING_UTF16LE, LINE_END_UNIX, true},
        {ENCODING_UTF16BE, LINE_END_UNIX, ENCODING_UTF8, LINE_END_UNIX, true},
    };
    for (const Case& c : cases) {
        std::u16string text;
        for (int i = 0; i < 30; ++i)
            text += u"some words on a line\r\n";
        Load(text, c.fromEncoding, c.fromEnd);
        const int64_t nTotal = buffer.GetTotalLength();
        // Leaves ten bytes in the middle as the changed range. The ANSI text has 30 lines of 22
        // bytes, 660 in all, so the head is 330 and the tail 320.
        int64_t nHead = nTotal / 2, nTail = nTotal / 2 - 10;
        // Nothing was edited, so the old total is the current one. Head and tail are in and out:
        // both at 0 afterwards means that the whole text was rescanned.
        w.ReindexRange(nTotal, &nHead, &nTail, 0, MakeFileFormat(c.toEncoding, BOM_NONE, c.toEnd), 1);
        EXPECT_EQ(nHead == 0 && nTail == 0, c.whole) << c.fromEncoding << "/" << c.fromEnd << " to " << c.toEncoding
                                                      << "/" << c.toEnd;
        EXPECT_EQ(w.GetEncoding(), c.toEncoding);
        EXPECT_EQ(w.GetLineEndStyle(), c.toEnd);
        EXPECT_EQ(w.m_pLineBreak, &g_LineBreakTable[c.toEncoding][c.toEnd]) << "the file type follows the format";
    }
}

TEST_F(TextIndex, CommentStartWalksWhileTheStatesChange)
{
    CountingText window;
    window.m_pBuffer = &buffer;
    window.SetTreeBuffer(&buffer);
    CEditText* pSaved = nullptr;
    (void)pSaved;
    struct Case {
        int closeAt;     // line holding "*/", or -1
        int minSteps, maxSteps;
    };
    for (const Case c : {Case{-1, 36, 40}, Case{12, 9, 16}}) {
        std::string text;
        for (int i = 0; i < 40; ++i)
            text += i == c.closeAt ? "x */ y\n" : "int a = 1;\n";
        buffer.Recount();
        const int v = buffer.PushVersion(0, 0);
        // The second case finds the text of the first in the shared buffer and has to remove it.
        if (buffer.GetTotalLength() > 0)
            buffer.DeleteRange(v, 0, buffer.GetTotalLength());
        buffer.InsertData(v, 0, text.data(), int64_t(text.size()));
        buffer.Recount();
        window.m_nEditFlags = MakeFileFormat(ENCODING_ANSI, BOM_NONE, LINE_END_UNIX) | EF_ENCODING_CHOSEN;
        UseCodeType(window);
        window.m_pLineTree->Reset();
        // The index from before the edit has to exist first, since ReindexRange updates an index
        // and does not build one.
        window.m_pActiveAdapter->ScanLines(&window, 0, INT64_MAX, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0);

        // "/*" typed at the start of the third line.
        const int64_t nOldTotal = buffer.GetTotalLength();
        const int v2 = buffer.PushVersion(0, 0);
        // Lines are 11 bytes long, so offset 22 is the start of the third.
        buffer.InsertData(v2, 22, "/*", 2);
        buffer.Recount();
        // Head and tail count the untouched bytes on both sides of the change in the old text. An
        // insertion removes nothing, so together they make up the old total.
        int64_t nHead = 22, nTail = nOldTotal - 22;
        window.m_nWalkSteps = 0;
        window.ReindexRange(nOldTotal, &nHead, &nTail, 0, window.m_nEditFlags & EF_FORMAT_MASK, 1);
        EXPECT_GE(window.m_nWalkSteps, c.minSteps) << "closed at " << c.closeAt;
        EXPECT_LE(window.m_nWalkSteps, c.maxSteps) << "closed at " << c.closeAt;

        // The same as a full load.
        w.m_nEditFlags = window.m_nEditFlags;
        // FullIndex takes its format from w, hence the copied flags.
        EXPECT_EQ(Entries(*window.m_pLineTree), FullIndex());
        uint32_t nAttr = 0;
        window.GetRowLineInfo(20, &nAttr);
        EXPECT_EQ((nAttr & nIS_IN_BLOCK_COMMENT) != 0, c.closeAt < 0);
        window.GetRowLineInfo(5, &nAttr);
        EXPECT_NE(nAttr & nIS_IN_BLOCK_COMMENT, 0u);

        // Under word wrap only the widened range is rescanned.
        const int64_t nOld2 = buffer.GetTotalLength();
        const int v3 = buffer.PushVersion(0, 0);
        buffer.DeleteRange(v3, 22, 24);
        buffer.Recount();
        nHead = 22;
        // The deletion covers 22 up to but not including 24, so what is left behind it is the old
        // total less 24.
        nTail = nOld2 - 24;
        window.m_nWalkSteps = 0;
        window.ReindexRange(nOld2, &nHead, &nTail, 1, window.m_nEditFlags & EF_FORMAT_MASK, 1);
        EXPECT_EQ(window.m_nWalkSteps, 0);
        window.GetRowLineInfo(8, &nAttr);
        EXPECT_NE(nAttr & nIS_IN_BLOCK_COMMENT, 0u) << "rows past the range keep their old state";
    }
    window.DeleteLineTrees();
}

TEST_F(TextIndex, EditInALongLineRescansItOnceAndWalksOnAfterIt)
{
    // A line of 65,000 bytes is seven rows; the edit goes into the second
    // or the last. The walk goes on after what the rescan has just written
    // (from the row before, which gives the next its state), so the line is
    // read again once at most, and the rows after it get their new states.
    const std::string a(65000, 'a');
    struct Case {
        std::string line;
        int64_t at;
        std::string insert;
        bool bCommentAfter;
    };
    // Offsets count from the start of the long line. The cases open a comment, close one, or type
    // inside one that ends in the line or stays open, so the state handed to the following rows
    // changes in some and not in others.
    const Case cases[] = {
        {a, 12000, "/*", true},
        {a, 62000, "/*", true},
        {"/*" + a + "*/", 62000, "b", false},
        {"/*" + a, 12000, "*/", false},
        {"/*" + a, 12000, "b", true},
    };
    CountingText window;
    window.m_pBuffer = &buffer;
    window.SetTreeBuffer(&buffer);
    window.m_nClientWidth = w.m_nClientWidth;
    for (const Case& c : cases) {
        std::string text = "int a;\n" + c.line + "\n";
        // Taken before the short lines are added, so this is the offset just behind the long line.
        const int64_t nLineEnd = int64_t(text.size());
        for (int i = 0; i < 30; ++i)
            text += "int a = 1;\n";
        LoadInto(buffer, window, text, ENCODING_ANSI, LINE_END_UNIX);
        UseCodeType(window);
        window.m_pLineTree->Reset();
        window.m_pActiveAdapter->ScanLines(&window, 0, INT64_MAX, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0);
        // One row for "int a;", seven for the long line, thirty short lines and the empty row
        // after the last line feed.
        ASSERT_EQ(window.GetViewLineCount(), 1 + 7 + 30 + 1);

        // The first line "int a;" and its line feed are 7 bytes, which turns an offset in the long
        // line into one in the text.
        const int64_t nAt = 7 + c.at, nOldTotal = buffer.GetTotalLength();
        const int v = buffer.PushVersion(0, 0);
        buffer.InsertData(v, nAt, c.insert.data(), int64_t(c.insert.size()));
        buffer.Recount();
        int64_t nHead = nAt, nTail = nOldTotal - nAt;
        window.m_nWalkSteps = 0;
        window.m_nWalkStepsBefore = 0;
        // The end of the long line after the insertion. Walk steps that start before it read the
        // long line again, and at most one of those is allowed.
        window.m_nCountHeadsBefore = nLineEnd + int64_t(c.insert.size());
        window.ReindexRange(nOldTotal, &nHead, &nTail, 0, window.m_nEditFlags & EF_FORMAT_MASK, 1);

        EXPECT_GE(window.m_nWalkSteps, 3) << c.insert << " at " << c.at;
        EXPECT_LE(window.m_nWalkStepsBefore, 1) << c.insert << " at " << c.at;
        w.m_nEditFlags = window.m_nEditFlags;
        EXPECT_EQ(Entries(*window.m_pLineTree), FullIndex()) << c.insert << " at " << c.at;
        uint32_t nAttr = 0;
        // The long line takes rows 1 to 7, so row 20 is one of the short lines and shows the state
        // the long line hands on.
        window.GetRowLineInfo(20, &nAttr);
        EXPECT_EQ((nAttr & nIS_IN_BLOCK_COMMENT) != 0, c.bCommentAfter) << c.insert << " at " << c.at;
    }
    window.DeleteLineTrees();
}

TEST_F(TextIndex, EditInTheLastThreeViewLinesRescansToTheEnd)
{
    Load(u"a\nbb\nccc\ndddd\neeeee\nffffff\n", ENCODING_ANSI, LINE_END_UNIX);
    ASSERT_EQ(w.GetViewLineCount(), 7);
    struct Case {
        int64_t at;
        bool toEnd;
    };
    // The lines start at 0, 2, 5, 9, 14, 20 and 27. Offset 9 is in the fourth row and still
    // rescans a limited range; 14, 20 and 27 are the last three rows, where the tail becomes 0 and
    // the scan runs to the end.
    for (const Case c : {Case{2, false}, Case{9, false}, Case{14, true}, Case{20, true}, Case{27, true}}) {
        const auto [nHead, nTail] = Edit(c.at, c.at, "x");
        EXPECT_EQ(nHead, c.at);
        EXPECT_EQ(nTail == 0, c.toEnd) << "edit at " << c.at;
        EXPECT_EQ(Entries(*w.m_pLineTree), FullIndex());
        // Takes the x out again, so that the offsets of the next case still point at the same
        // lines.
        Edit(c.at, c.at + 1, "");
    }
}

TEST_F(TextIndex, RandomEditsIndexAsAFullLoadDoes)
{
    // The fixed seed makes a failing step repeatable. The pieces are chosen to flip states over
    // many lines (comment marks, quotes, backslashes) and to make and break line ends.
    std::mt19937 rng(99);
    static const char* const pieces[] = {"int ", "x", " = ", "1;", "/*", "*/", "\"", "'", "\\", "//", "\n",
                                         "\r\n", "\t", "{", "}", "return", " \xC3\xA9"};
    for (int nEncoding : {ENCODING_ANSI, ENCODING_UTF8}) {
        for (int nLineEnd : {LINE_END_DOS, LINE_END_UNIX}) {
            std::string text;
            for (int i = 0; i < 250; ++i)
                text += pieces[rng() % std::size(pieces)];
            LoadBytes(text, nEncoding, nLineEnd);
            UseCodeType(w);
            // Indexed again after the file type is applied, since the edits below must start from
            // an index made with its adapter.
            Index();
            for (int step = 0; step < 40; ++step) {
                const int64_t nTotal = buffer.GetTotalLength();
                // Any offset is allowed, including the very end. An edit may therefore split a CR
                // LF pair or the two bytes of the accented letter.
                const int64_t a = nTotal ? int64_t(rng() % uint64_t(nTotal + 1)) : 0;
                const int64_t b = std::min<int64_t>(nTotal, a + int64_t(rng() % 12));
                std::string insert;
                for (int k = int(rng() % 4); k > 0; --k)
                    insert += pieces[rng() % std::size(pieces)];
                // Half of the steps only insert; the others also remove up to 11 bytes, fewer near
                // the end of the text.
                Edit(a, rng() % 2 ? b : a, insert);
                // Stops at the first difference, because an index that is already wrong would make
                // all later steps fail as well.
                ASSERT_EQ(Entries(*w.m_pLineTree), FullIndex())
                    << "encoding " << nEncoding << " line end " << nLineEnd << " step " << step;
            }
        }
    }
}

TEST_F(TextIndex, TabAndIndentWidthsComeFromTheFileTypeOnlyForBlanks)
{
    // The two values are put into the configuration map by hand, and the map is marked as loaded.
    g_bConfigLoaded = 1;
    g_mapConfig.insert(QStringLiteral("TAB_SIZE"), QStringLiteral("6"));
    g_mapConfig.insert(QStringLiteral("INDENT_SIZE"), QStringLiteral("3"));
    struct Case {
        int type, size, width;
    };
    // The file type's size counts only with the blanks type and only from 1 to 128. Sizes 0 and
    // 129, the tab type and the default type all fall back to the configured 6.
    for (const Case c : {Case{nTAB_TYPE_TAB, 8, 6}, Case{nTAB_TYPE_BLANKS, 8, 8}, Case{nTAB_TYPE_BLANKS, 0, 6},
                         Case{nTAB_TYPE_BLANKS, 129, 6}, Case{nTAB_TYPE_BLANKS, 128, 128},
                         Case{nTAB_TYPE_DEFAULT, 2, 6}}) {
        struFileType* p = AddCodeFileType(c.type, c.size, c.type, c.size);
        ASSERT_TRUE(p);
        w.ApplyFileType(QStringLiteral("a.tst"));
        EXPECT_EQ(w.m_nTabWidth, c.width) << c.type << " " << c.size;
        // No case uses 6 as its own size, so a tab width of 6 always means the fallback, for which
        // the configured indent is 3.
        EXPECT_EQ(w.m_nIndentWidth, c.width == 6 ? 3 : c.width) << c.type << " " << c.size;
        RemoveFileType(p);
    }
    g_mapConfig.remove(QStringLiteral("TAB_SIZE"));
    g_mapConfig.remove(QStringLiteral("INDENT_SIZE"));
}

TEST_F(TextIndex, ReplacementTextTakesTheDocumentsLineBreak)
{
    struct Case {
        int lineEnd;
        const char16_t* in;
        const char16_t* out;
    };
    const Case cases[] = {
        {LINE_END_MAC, u"a\r\nb\nc\rd\n", u"a\rb\rc\rd\r"},
        {LINE_END_UNIX, u"\n\n\n\n", u"\n\n\n\n"},
        {LINE_END_DOS, u"a\nb\r\n\r", u"a\r\nb\r\n\r\n"},
    };
    for (const Case& c : cases) {
        // The content does not matter; loading gives the window the line end under test.
        Load(u"x", ENCODING_UTF8, c.lineEnd);
        const std::u16string in(c.in);
        EXPECT_EQ(w.TextForSetAllText(in.data(), in.size()), c.out);
    }
}

TEST_F(TextIndex, ATextTheEncodingCannotTakeIsRefusedAndTheDocumentKept)
{
    // The text window takes no UTF-32: its conversion refuses the text.
    Load(u"kept\n", ENCODING_UTF8, LINE_END_UNIX);
    // Switched after loading, so the buffer holds valid UTF-8 and only the conversion of the new
    // text fails.
    w.m_nEditFlags = ApplyFileFormat(w.m_nEditFlags, MakeFileFormat(ENCODING_UTF32LE, BOM_NONE, LINE_END_UNIX));
    const int nVersion = buffer.GetCurrentVersion();
    MessageRecorder boxes;
    const std::u16string text = u"replacement\n";
    EXPECT_EQ(w.SetAllText(text.c_str(), int64_t(text.size())), 0);
    EXPECT_EQ(boxes.texts, QStringList{"The text cannot be converted."});
    EXPECT_EQ(boxes.captions, QStringList{"Error"});
    EXPECT_EQ(Text(), "kept\n");
    // The conversion has to come before the version is pushed; otherwise the refused call would
    // leave an empty undo step.
    EXPECT_EQ(buffer.GetCurrentVersion(), nVersion) << "no undo version";
}

TEST_F(TextIndex, SetAllTextTakesZeroUnitsAndRefreshesTheViewOnceIdle)
{
    // Records the view messages: a busy window's view refreshes nothing, so
    // the title and status refresh must come again when the guard ends.
    struct Recorder : public CEditWindowHost {
        std::vector<uint32_t> sent, posted;
        void InvalidateRect(int, int, int, int) override {}
        int HasFocus() override { return 0; }
        int IsControlDown() override { return 0; }
        int64_t SendViewMessage(uint32_t n, uint64_t, int64_t) override
        {
            sent.push_back(n);
            return 0;
        }
        void PostViewMessage(uint32_t n, uint64_t, int64_t) override { posted.push_back(n); }
        int64_t SendFrameMessage(uint32_t, uint64_t, int64_t) override { return 0; }
        void UpdateCursor() override {}
    } host;
    Load(u"old\n", ENCODING_UTF8, LINE_END_UNIX);
    w.SetHost(&host);
    // The explicit length 6 keeps both zero units, and the one at the very end must arrive as text
    // and not be taken as a terminator.
    const std::u16string text(u"a\0z\nb\0", 6);
    w.BeginBusy();
    EXPECT_EQ(w.SetAllText(text.data(), int64_t(text.size())), 1);
    EXPECT_EQ(Text(), std::string("a\0z\nb\0", 6));
    // The check for the saved version is sent even while the window is busy; only the title and
    // view refresh are made up for later.
    EXPECT_EQ(std::count(host.sent.begin(), host.sent.end(), uint32_t(WM_CHECK_SAVED_VERSION)), 1);
    // Emptied so that the next two checks see only what EndBusy sends.
    host.sent.clear();
    host.posted.clear();
    w.EndBusy();
    EXPECT_EQ(host.posted, std::vector<uint32_t>{WM_REFRESH_TITLE});
    EXPECT_EQ(host.sent, std::vector<uint32_t>{WM_VIEW_UPDATE});
    // Only once, and not for a window that was idle.
    w.BeginBusy();
    w.EndBusy();
    EXPECT_EQ(host.posted.size(), 1u);
    w.SetAllText(u"x", 1);
    w.BeginBusy();
    w.EndBusy();
    // The first title refresh came from the guarded call and the second from SetAllText on the
    // idle window. The last begin and end pair had nothing to make up for and added none.
    EXPECT_EQ(host.posted, (std::vector<uint32_t>{WM_REFRESH_TITLE, WM_REFRESH_TITLE}));
    w.SetHost(nullptr);
}

// ---- Word wrap ----

class WordWrap : public TextIndex {
protected:
    // Forty document lines of 300 'x' (2,400 px at 8 px a unit) in a window
    // 800 px wide and 20 rows high.
    void LoadLongLines()
    {
        // Each line is 301 bytes with its line feed, so line n starts at n * 301. Neighbouring
        // lines use different letters, so a comparison of row texts notices a wrong line.
        std::u16string text;
        for (int i = 0; i < 40; ++i)
            text += std::u16string(300, char16_t(u'a' + i % 26)) + u"\n";
        w.m_nClientWidth = 800;
        w.m_nClientHeight = 20 * g_nRowHeight;
        w.m_nGutterWidth = 30;
        Load(text, ENCODING_ANSI, LINE_END_UNIX);
        // Set only after loading, so the index still has one row per line: 40 lines and the empty
        // one behind the last line feed.
        w.m_nEditFlags |= EF_WORD_WRAP;
        ASSERT_EQ(w.GetViewLineCount(), 41);
    }
};

TEST_F(WordWrap, OnlyTheWrappedRangeIsSplit)
{
    LoadLongLines();
    w.ReloadWordWrap(1, 0, 5);
    EXPECT_EQ(w.m_nWrapHeadOffset, 0);
    // Lines 0 to 5 are split, the others whole.
    EXPECT_GT(w.GetViewLineCount(), 41 + 6);
    EXPECT_EQ(w.GetDocLineCount(), 41);
    int64_t nRow = 30, nPos = 0;
    w.DocToShownPosition(&nRow, &nPos);
    EXPECT_EQ(w.GetRowLength(nRow), 300) << "a line outside the range is one row";
    nRow = 2;
    nPos = 0;
    w.DocToShownPosition(&nRow, &nPos);
    EXPECT_LT(w.GetRowLength(nRow), 300);

    // Un-wrapping gives the plain index back.
    const int64_t nTop = w.ReloadWordWrap(0, 0, 0);
    EXPECT_EQ(nTop, 0);
    // -1 in both offsets means that no range is wrapped; the second call below runs into exactly
    // this.
    EXPECT_EQ(w.m_nWrapHeadOffset, -1);
    EXPECT_EQ(w.m_nWrapTailOffset, -1);
    EXPECT_EQ(w.GetViewLineCount(), 41);

    // A second un-wrap has no range to un-wrap.
    MessageRecorder messages;
    // With no range to undo, the call reports an error box and returns the length of the text
    // instead of a top offset.
    EXPECT_EQ(w.ReloadWordWrap(0, 0, 0), buffer.GetTotalLength());
    ASSERT_EQ(messages.texts.size(), 1);
    EXPECT_EQ(messages.texts[0],
              QStringLiteral("(CEditText::ReloadWordWrap)m_nWrapHeadOffset(-1) < 0 || m_nWrapTailOffset(-1) < 0"));
    EXPECT_EQ(messages.captions[0], QStringLiteral("Error"));
    EXPECT_EQ(messages.types[0], MB_OK | MB_ICONERROR);
}

TEST_F(WordWrap, WrapPastTheEndStartsTenViewLinesBefore)
{
    LoadLongLines();
    w.ReloadWordWrap(1, 500, 600);
    EXPECT_EQ(w.m_nWrapHeadOffset, 31 * 301);
    EXPECT_EQ(w.m_nWrapTailOffset, 0);
}

TEST_F(WordWrap, RewrapKeepsTheCaretAndTheTopRow)
{
    LoadLongLines();
    w.ReloadWordWrap(1, 0, 40);
    // Caret on screen: the 7th row shows it, on its character.
    w.m_nFirstVisibleLine = 10;
    w.SetCaretByOffset(5 * 301 + 150, 1);
    w.m_nCaretOffset = 5 * 301 + 150;
    // The distance from the top row is what the re-wrap has to keep. The two asserts make sure
    // that the caret really is among the 20 visible rows, or the other rule would apply.
    const int64_t nDistance = w.m_nCaretLine - w.m_nFirstVisibleLine;
    ASSERT_GE(nDistance, 0);
    ASSERT_LT(nDistance, 20);
    const std::u16string before = RowText(w.m_nCaretLine).substr(size_t(w.m_nCaretByte));
    w.RewrapAroundCaret(w.m_nFirstVisibleLine, 0);
    EXPECT_EQ(w.PositionToOffset(w.m_nCaretLine, w.m_nCaretByte), 5 * 301 + 150);
    EXPECT_EQ(w.m_nCaretLine - w.m_nFirstVisibleLine, nDistance);
    EXPECT_EQ(RowText(w.m_nCaretLine).substr(size_t(w.m_nCaretByte)), before);

    // Caret far away: the first visible row keeps its text.
    w.SetCaretByOffset(0, 1);
    // The caret is at offset 0 and the view starts at row 60, so the caret is off screen. Now the
    // top row is the fixed point, while the caret keeps its own offset.
    w.m_nFirstVisibleLine = 60;
    const int64_t nTopOffset = w.RowToOffset(60);
    const std::u16string top = RowText(60);
    w.RewrapAroundCaret(w.m_nFirstVisibleLine, 1);
    EXPECT_EQ(w.RowToOffset(w.m_nFirstVisibleLine), nTopOffset);
    EXPECT_EQ(RowText(w.m_nFirstVisibleLine), top);
    EXPECT_EQ(w.PositionToOffset(w.m_nCaretLine, w.m_nCaretByte), 0);
}

TEST_F(WordWrap, PositionTagNamesTheCaretLineOrTheMiddle)
{
    LoadLongLines();
    // With the flag cleared, a view row is a document line and the numbers can be read off
    // directly.
    w.m_nEditFlags &= ~EF_WORD_WRAP;
    w.m_nFirstVisibleLine = 0;
    w.SetCaretByOffset(3 * 301, 1);
    // Offset 3 * 301 is the line with index 3; the tag counts from 1 and so says 4.
    EXPECT_EQ(w.GetPositionTag(), QStringLiteral("<TEXT_MODE:4>"));
    w.SetCaretByOffset(0, 1);
    EXPECT_EQ(w.GetPositionTag(), QStringLiteral("<TEXT_MODE:1>"));
    w.m_nFirstVisibleLine = 25;
    // The window shows 20 rows from row 25 on. Its middle is 25 + 10 = 35, which is 36 counted
    // from 1.
    EXPECT_EQ(w.GetPositionTag(), QStringLiteral("<TEXT_MODE:36>")) << "the caret is off screen";
}

TEST_F(WordWrap, CompareGutterHoldsTheSidesLineNumbers)
{
    FakeAlignment alignment;
    SetCmpAlignmentReader(&alignment);
    for (const auto& [lines, digits] : {std::pair{1234, 4}, std::pair{9, 1}, std::pair{10, 2}}) {
        alignment.rows.assign(size_t(lines), 0);
        for (int i = 0; i < lines; ++i)
            alignment.rows[size_t(i)] = i;
        // A row without a line on this side. It counts as a row in the result but not for the
        // digits: 9 lines and this one make ten rows, and the gutter still has room for one digit.
        alignment.rows.push_back(-1);
        EXPECT_EQ(w.SetCompareAlignment(alignment.Handle(), 0), lines + 1);
        EXPECT_EQ(w.m_nGutterWidth, digits * g_nDigitWidth + 10) << lines;
    }
    // Window and reader both point at the local alignment object, so both are detached before it
    // goes away.
    w.SetCompareAlignment(nullptr, 0);
    SetCmpAlignmentReader(nullptr);
}

} // namespace
