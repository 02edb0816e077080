// The text window over a quick-mode line index: after every edit every
// query answers as a full index freshly built from the same text.

#include "text_window_fixture.h"

#include "core/global_component.h"
#include "editor_pool_environment.h"
#include "text/dynamic_tree_dummy_nodes.h"
#include "../support/message_recorder.h"

#include <gtest/gtest.h>

#include <random>

using namespace textwindow;

namespace {

// Counts the blocks the quick-mode index has the window fill in.
class CountingText : public CEditText {
public:
    // Counts the call and hands the arguments on unchanged, so the window still behaves as a plain
    // CEditText.
    int RescanBlock(int64_t nFrom, int64_t nTo, int bWrap, int n29, int n28, int n27, int n26, int n25, int n24,
                    int bStartsDocLine, int nWrapWidth) override
    {
        ++m_nRescans;
        return CEditText::RescanBlock(nFrom, nTo, bWrap, n29, n28, n27, n26, n25, n24, bStartsDocLine, nWrapWidth);
    }
    int m_nRescans = 0;
};

// Quick mode with a node size for the windows made while it lives.
class QuickModeScope {
public:
    // The settings take effect when LoadDynamicTreeSettings runs, so both entries go into the map
    // first. A window has to be made after this object to get a quick-mode index; the fixture's w
    // exists before the test body starts and keeps its full one.
    explicit QuickModeScope(int nNodeSize)
    {
        g_bConfigLoaded = 1;
        g_mapConfig.insert(QStringLiteral("DYNAMIC_TREE_IN_QUICK_MODE"), QStringLiteral("Y"));
        g_mapConfig.insert(QStringLiteral("DYNAMIC_TREE_BOOK_MARK_SIZE"), QString::number(nNodeSize));
        LoadDynamicTreeSettings();
    }
    // Sets the mode entry to N and loads again, so that windows made later get a full index.
    ~QuickModeScope()
    {
        g_mapConfig.insert(QStringLiteral("DYNAMIC_TREE_IN_QUICK_MODE"), QStringLiteral("N"));
        LoadDynamicTreeSettings();
    }
};

struct QuickCase {
    int nodeSize;
    int lineEnd;
    int wrap;
    int code;   // the programming-language adapter
};

class QuickIndex : public TextWindowTest, public ::testing::WithParamInterface<QuickCase> {};

// Line comments only without word wrap: see the note on quick mode in
// docs/editor.md.
std::string RandomLine(std::mt19937& rng, bool bCode, int nLongPercent, bool bLineComments)
{
    // Comment marks and quotes are in the list because one of them added or removed can change how
    // the lines after it are read. "//" has to stay last: leaving it out is done by shortening the
    // range by one.
    static const char* const code[] = {"int ", "x", " = ", "1;", "/*", "*/", "\"", "'", "\t", "return ", "//"};
    static const char* const plain[] = {"word ", "more text ", "\t", "xyz", "\xC3\xA9", "  "};
    std::string line;
    // With nLongPercent 10, kinds 0 to 9 give 60 to 139 pieces and the other 90 give 0 to 7; no
    // pieces means an empty line.
    const int kind = int(rng() % 100);
    const int n = kind < nLongPercent ? 60 + int(rng() % 80) : int(rng() % 8);
    for (int i = 0; i < n; ++i)
        line += bCode ? code[rng() % (std::size(code) - (bLineComments ? 0 : 1))] : plain[rng() % std::size(plain)];
    return line;
}

// Two windows share one buffer. qw keeps its quick-mode index through all edits and brings it up
// to date with ReindexRange, while w is scanned again from the start before every comparison and
// supplies the expected answers.
TEST_P(QuickIndex, EveryQueryAnswersAsAFreshFullIndex)
{
    const QuickCase c = GetParam();
    QuickModeScope quick(c.nodeSize);
    std::mt19937 rng(uint32_t(c.nodeSize + 10 * c.lineEnd + 100 * c.wrap + 1000 * c.code));
    const std::string br = c.lineEnd == LINE_END_DOS ? "\r\n" : c.lineEnd == LINE_END_UNIX ? "\n" : "\r";
    std::string text;
    // Several blocks at either node size (96: 98 rows a block, 512: 6,962).
    const int nLines = c.nodeSize >= 512 ? 8000 : 400;
    for (int i = 0; i < nLines; ++i)
        text += RandomLine(rng, c.code, c.nodeSize >= 512 ? 1 : 10, !c.wrap) + br;

    CountingText qw;
    qw.m_pBuffer = &buffer;
    qw.SetTreeBuffer(&buffer);
    qw.m_nClientWidth = 800;
    ASSERT_EQ(qw.m_pLineTree->IsQuickMode(), 1);
    LoadBytes(text, ENCODING_UTF8, c.lineEnd);  // w keeps a full index: the reference
    ASSERT_EQ(w.m_pLineTree->IsQuickMode(), 0) << "made before quick mode was on";
    // Taken over after the load, so both windows scan with the same flags and the same line-break
    // object; a difference here would show as a false mismatch between the two indexes.
    qw.m_nEditFlags = w.m_nEditFlags;
    qw.m_pLineBreak = w.m_pLineBreak;
    struFileType* pType = nullptr;
    if (c.code) {
        pType = AddCodeFileType(0, 4, 0, 4, u"");
        qw.ApplyFileType(QStringLiteral("q.tst"));
        w.ApplyFileType(QStringLiteral("q.tst"));
    }
    auto buildBoth = [&] {
        // The cast gives both list entries one type, which the braced list needs. INT64_MAX as the
        // end lets the scan run to the end of the text.
        for (CEditText* p : {static_cast<CEditText*>(&qw), &w}) {
            p->m_pLineTree->Reset();
            p->m_pActiveAdapter->ScanLines(p, 0, INT64_MAX, c.wrap, 0, 0, 0, 0, 0, 0, 1, 0, 0);
        }
    };
    // Twice: the first scan sets the gutter, and with it the wrap width.
    buildBoth();
    buildBoth();
    MessageRecorder messages;

    // An ASSERT inside a lambda leaves just the lambda, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE to end the test too. Step -1 stands for the text before the first
    // edit.
    auto expectSame = [&](int step) {
        // The reference: a full index of the text as it is now.
        w.m_pLineTree->Reset();
        w.m_pActiveAdapter->ScanLines(&w, 0, INT64_MAX, c.wrap, 0, 0, 0, 0, 0, 0, 1, 0, 0);
        CDynamicTree& full = *w.m_pLineTree;
        CDynamicTree& q = *qw.m_pLineTree;
        ASSERT_EQ(q.GetViewLineCount(), full.GetViewLineCount()) << "step " << step;
        ASSERT_EQ(q.GetDocLineCount(), full.GetDocLineCount()) << "step " << step;
        ASSERT_EQ(q.GetTotalBytes(), full.GetTotalBytes()) << "step " << step;
        for (int nSelector : {nSELECT_VIEW_LINES, nSELECT_DOC_LINES}) {
            const int64_t n = nSelector == nSELECT_VIEW_LINES ? full.GetViewLineCount() : full.GetDocLineCount();
            for (int64_t i = 0; i < n; i += 1 + int64_t(rng() % 3)) {
                int64_t d1 = 0, d2 = 0, v1 = 0, v2 = 0, o1 = 0, o2 = 0;
                int a1 = 0, a2 = 0;
                o1 = full.GetLineAttribute(i, nSelector, d1, a1, v1, o1);
                o2 = q.GetLineAttribute(i, nSelector, d2, a2, v2, o2);
                ASSERT_EQ(o2, o1) << "line " << i << " step " << step;
                ASSERT_EQ(d2, d1) << "line " << i << " step " << step;
                ASSERT_EQ(v2, v1) << "line " << i << " step " << step;
                // Just the top eight bits of the attribute have to agree; the lower 24 are masked
                // out of the comparison.
                ASSERT_EQ(uint32_t(a2) & 0xFF000000u, uint32_t(a1) & 0xFF000000u) << "line " << i << " step " << step;
            }
        }
        for (int k = 0; k < 40; ++k) {
            const int64_t off = int64_t(rng() % uint64_t(full.GetTotalBytes() + 1));
            int64_t d1 = 0, d2 = 0, v1 = 0, v2 = 0, s1 = 0, s2 = 0;
            int a1 = 0, a2 = 0;
            full.GetAttrByOffset(off, d1, a1, v1, s1);
            q.GetAttrByOffset(off, d2, a2, v2, s2);
            ASSERT_EQ(v2, v1) << "offset " << off << " step " << step;
            ASSERT_EQ(d2, d1) << "offset " << off << " step " << step;
            ASSERT_EQ(s2, s1) << "offset " << off << " step " << step;
        }
        // The window's own readers agree too.
        for (int64_t r = 0; r < 30; ++r) {
            const int64_t row = int64_t(rng() % uint64_t(full.GetViewLineCount()));
            ASSERT_EQ(qw.RowToOffset(row), w.RowToOffset(row));
            const int64_t n = qw.GetRowTextW(row, g_szRowText2);
            ASSERT_EQ(std::u16string(g_szRowText2, size_t(n)), RowText(row));
        }
    };
    ASSERT_NO_FATAL_FAILURE(expectSame(-1));

    const int nSteps = c.nodeSize >= 512 ? 10 : 30;
    for (int step = 0; step < nSteps; ++step) {
        const int64_t nTotal = buffer.GetTotalLength();
        // a is at most nTotal - 1 and b is cut to nTotal. The range is up to 399 bytes long in
        // steps 0, 5, 10 and so on, otherwise up to 19; with length 0 nothing is deleted.
        const int64_t a = int64_t(rng() % uint64_t(nTotal));
        const int64_t b = std::min<int64_t>(nTotal, a + int64_t(rng() % (step % 5 == 0 ? 400 : 20)));
        // One draw in three starts with no text, and about half of the steps add a break and a
        // second line. With neither, the step is a plain deletion, or no change at all if b equals
        // a.
        std::string insert = rng() % 3 ? RandomLine(rng, c.code, 10, !c.wrap) : std::string();
        if (rng() % 2)
            insert += br + RandomLine(rng, c.code, 10, !c.wrap);
        if (step % 7 == 3) {
            // An edit in the last lines.
            const int64_t at = nTotal - 3;
            const int64_t nOld = nTotal;
            const int v = buffer.PushVersion(0, 0);
            buffer.InsertData(v, at, "tail", 4);
            buffer.Recount();
            int64_t h = at, t = nOld - at;
            qw.ReindexRange(nOld, &h, &t, c.wrap, qw.m_nEditFlags & EF_FORMAT_MASK, 1);
        } else {
            const int64_t nOld = nTotal;
            // One version takes both the deletion and the insertion. Deleting first leaves a valid
            // as the insertion point, since the bytes before it do not move.
            const int v = buffer.PushVersion(0, 0);
            if (b > a)
                buffer.DeleteRange(v, a, b);
            if (!insert.empty())
                buffer.InsertData(v, a, insert.data(), int64_t(insert.size()));
            buffer.Recount();
            // h counts the unchanged bytes before the edit and t those after it, in terms of the
            // old length: with nOld 1000, a 100 and b 120, h is 100 and t is 880.
            int64_t h = a, t = nOld - b;
            qw.ReindexRange(nOld, &h, &t, c.wrap, qw.m_nEditFlags & EF_FORMAT_MASK, 1);
        }
        ASSERT_NO_FATAL_FAILURE(expectSame(step));
    }
    EXPECT_TRUE(messages.texts.isEmpty()) << messages.texts.join(QStringLiteral("\n")).toStdString();
    qw.DeleteLineTrees();
    if (pType)
        RemoveFileType(pType);
}

// ends is indexed by the line-end constant, so its order must follow their values. QuickCase{96,
// LINE_END_UNIX, 1, 1} becomes node96_unix_wrap_code; Google Test wants unique names of letters,
// digits and underscores.
std::string CaseName(const ::testing::TestParamInfo<QuickCase>& info)
{
    const QuickCase& c = info.param;
    static const char* const ends[] = {"dos", "unix", "mac"};
    return "node" + std::to_string(c.nodeSize) + "_" + ends[c.lineEnd] + (c.wrap ? "_wrap" : "") +
           (c.code ? "_code" : "_plain");
}

// Each line end meets both node sizes, once with word wrap and once without.
INSTANTIATE_TEST_SUITE_P(Cases, QuickIndex,
                         ::testing::Values(QuickCase{96, LINE_END_DOS, 0, 0}, QuickCase{96, LINE_END_UNIX, 1, 1},
                                           QuickCase{96, LINE_END_MAC, 0, 1}, QuickCase{512, LINE_END_DOS, 1, 0},
                                           QuickCase{512, LINE_END_UNIX, 0, 1}, QuickCase{512, LINE_END_MAC, 1, 1}),
                         CaseName);

// At 98 rows a block, rows 500 and 501 both lie in block 5, which covers rows 490 to 587, and row
// 10 lies in block 0. The count must therefore go 0, 1, 1, 2.
TEST_F(TextWindowTest, TwoQueriesInOneBlockRescanItOnce)
{
    QuickModeScope quick(96);
    CountingText qw;
    qw.m_pBuffer = &buffer;
    qw.SetTreeBuffer(&buffer);
    std::string text;
    for (int i = 0; i < 1000; ++i)
        text += "line " + std::to_string(i) + "\n";
    LoadBytes(text, ENCODING_ANSI, LINE_END_UNIX);
    qw.m_nEditFlags = w.m_nEditFlags;
    qw.m_pLineBreak = w.m_pLineBreak;
    qw.m_pLineTree->Reset();
    qw.m_pActiveAdapter->ScanLines(&qw, 0, INT64_MAX, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0);
    EXPECT_EQ(qw.m_nRescans, 0) << "a build fills in nothing";
    EXPECT_EQ(qw.RowToOffset(500), w.RowToOffset(500));
    EXPECT_EQ(qw.m_nRescans, 1);
    EXPECT_EQ(qw.RowToOffset(501), w.RowToOffset(501));
    EXPECT_EQ(qw.m_nRescans, 1) << "the block is still filled in";
    EXPECT_EQ(qw.RowToOffset(10), w.RowToOffset(10));
    EXPECT_EQ(qw.m_nRescans, 2);
    qw.DeleteLineTrees();
}

// A window over a quick-mode index prints from a complete index, the one a
// window over a full index gets; swapping back gives the window its own
// index, and its gutter and widest row are untouched.
TEST_F(TextWindowTest, AQuickModeWindowPrintsFromACompleteIndex)
{
    QuickModeScope quick(96);
    CEditText qw;
    qw.m_pBuffer = &buffer;
    qw.SetTreeBuffer(&buffer);
    qw.m_nClientWidth = 800;
    std::string text;
    for (int i = 0; i < 1000; ++i)
        text += "line " + std::to_string(i) + (i % 7 ? "\n" : " with a tail that wraps on the page\n");
    LoadBytes(text, ENCODING_ANSI, LINE_END_UNIX);
    qw.m_nEditFlags = w.m_nEditFlags;
    qw.m_pLineBreak = w.m_pLineBreak;
    qw.m_pLineTree->Reset();
    qw.m_pActiveAdapter->ScanLines(&qw, 0, INT64_MAX, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0);
    ASSERT_EQ(qw.m_pLineTree->IsQuickMode(), 1);

    std::vector<int> widths(CHAR_WIDTH_TABLE_SIZE, 8);
    ApplyPrintCharWidthTable(widths.data(), 16, 4);
    std::vector<uint32_t> printed[2];
    int i = 0;
    for (CEditText* p : {&qw, &w}) {
        CDynamicTree* pOwn = p->m_pLineTree;
        const int nGutter = p->m_nGutterWidth, nMaxRow = p->m_nMaxRowWidth;
        p->m_nPrintWidth = 8 * 40;
        p->BuildPrintIndex();
        ASSERT_NE(p->m_pLineTree, pOwn);
        EXPECT_EQ(p->m_pLineTree->IsQuickMode(), 0);
        EXPECT_EQ(p->m_pLineTree->GetTotalBytes(), int64_t(text.size()));
        EXPECT_EQ(p->m_pLineTree->GetDocLineCount(), 1001);
        // Copied while the print index is still in place, as the swap below puts the window's own
        // index back in m_pLineTree.
        printed[i++] = Entries(*p->m_pLineTree);
        p->SwapLineTrees();
        EXPECT_EQ(p->m_pLineTree, pOwn);
        EXPECT_EQ(p->m_nGutterWidth, nGutter);
        EXPECT_EQ(p->m_nMaxRowWidth, nMaxRow);
    }
    EXPECT_EQ(printed[0], printed[1]);
    EXPECT_GT(printed[0].size(), 1001u) << "long lines wrap";
    qw.DeleteLineTrees();
}

// A second take of the busy flag by the thread that holds it is reported
// instead of waiting for ever.
TEST(QuickBusyFlag, SecondTakeByTheHolderIsReported)
{
    MessageRecorder messages;
    AcquireTreeBusy();
    AcquireTreeBusy();
    // One release is enough after two takes: the reported take added no hold, so the next
    // AcquireTreeBusy goes through without a message.
    SetTreeBusy(0);
    ASSERT_EQ(messages.texts.size(), 1);
    EXPECT_EQ(messages.texts[0], QStringLiteral("AcquireTreeBusy: the line index is already busy on this thread"));
    AcquireTreeBusy();
    SetTreeBusy(0);
    EXPECT_EQ(messages.texts.size(), 1);
}

} // namespace
