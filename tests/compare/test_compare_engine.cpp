/*
 * Runs the compare engine on small in-memory line lists and checks the row alignment it leaves in
 * its line index. Most tests go through a whole RunCompare; the candidate tests stop after one
 * CompareStep and look at the candidate list. The slot arrays, window bounds, candidates and
 * progress pointer are globals shared by all engines, so a test that reads them must do so before
 * the next run. Further tests cover key options, digest keys, progress reports and the size of the
 * slot arrays.
 */
#include "compare_test_support.h"

#include "core/wait_progress.h"
#include "tests/support/message_recorder.h"

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include <cstring>

namespace {

using Lines = std::vector<std::string>;

// Writes the low byte first, so u"one" becomes 6F 00 6E 00 65 00. No byte order mark is added.
std::string Utf16Le(const std::u16string& s)
{
    std::string out;
    for (char16_t c : s) {
        out += static_cast<char>(c & 0xFF);
        out += static_cast<char>(c >> 8);
    }
    return out;
}

struct RowCase {
    const char* name;
    Lines left;
    Lines right;
    uint32_t flags;
    const char* rows;
    bool windows;  // whether a window had to be built
};

TEST(CompareEngine, RowsOfSmallPairs)
{
    // The explicit length keeps the bytes after the NUL; building the string from the bare literal
    // would stop at "ab" and make both lines equal.
    const std::string nul1("ab\0x\n", 5);
    const std::string nul2("ab\0y\n", 5);
    const RowCase cases[] = {
        {"equal files", {"a\n", "b\n", "c"}, {"a\n", "b\n", "c"}, 0, "III", false},
        {"one changed line", {"a\n", "b\n", "c\n", "d\n"}, {"a\n", "x\n", "c\n", "d\n"}, 0, "ICII", true},
        {"crossed pair", {"X\n", "a\n", "b\n", "Z\n"}, {"Y\n", "b\n", "a\n", "Z\n"}, 0, "CRILI", true},
        {"right goes on", {"a\n", "b\n"}, {"a\n", "b\n", "c\n", "d\n"}, 0, "IIRR", false},
        {"left goes on", {"a\n", "b\n", "c\n"}, {"a\n"}, 0, "ILL", false},
        {"blank tail stays one-sided", {"a\n", "  \n", "\t\n"}, {"a\n"}, 3, "ILL", false},
        {"empty left", {}, {"a\n", "b\n"}, 0, "RR", false},
        {"leading blanks differ", {" \ta\n"}, {"a\n"}, 0, "C", true},
        {"leading blanks ignored", {" \ta\n"}, {"a\n"}, 1, "I", false},
        {"trailing blanks and line end differ", {"a \r\n"}, {"a\n"}, 0, "C", true},
        {"trailing blanks and line end ignored", {"a \r\n"}, {"a\n"}, 2, "I", false},
        {"leading option keeps the trailing blank", {"a \n"}, {"a\n"}, 1, "C", true},
        {"case differs", {"Ab\n"}, {"aB\n"}, 0, "C", true},
        {"case ignored", {"Ab\n"}, {"aB\n"}, 4, "I", false},
        {"case option leaves other letters", {"\xC3\xA4\n"}, {"\xC3\x84\n"}, 4, "C", true},
        {"NUL is part of the raw key", {nul1}, {nul2}, 0, "C", true},
        {"NUL ends the key with an option", {nul1}, {nul2}, 4, "I", false},
        {"CR LF against LF", {"a\r\n", "b\r\n"}, {"a\n", "b\n"}, 0, "CC", true},
        {"line ends unified", {"a\r\n", "b\r"}, {"a\n", "b\n"}, 8, "II", false},
    };
    // A new engine serves each case, but the window bounds read at the end are globals. They stay
    // at zero when the files agree line by line up to the end of the shorter one.
    for (const RowCase& c : cases) {
        CByteLineSource left(c.left);
        CByteLineSource right(c.right);
        CCmpEngine engine;
        RunCompare(engine, left, right, c.flags);
        EXPECT_EQ(RowKinds(engine.m_LineIndex), c.rows) << c.name;
        EXPECT_TRUE(EveryLineOnce(engine.m_LineIndex, left.GetViewLineCount(), right.GetViewLineCount()))
            << c.name;
        EXPECT_EQ(g_nCmpLeftEnd > 0 || g_nCmpRightEnd > 0, c.windows) << c.name;
    }
}

TEST(CompareEngine, ChangedRowShowsBothLinesAndTheRestStaysIdentical)
{
    CByteLineSource left({"a\n", "b\n", "c\n", "d\n"});
    CByteLineSource right({"a\n", "x\n", "c\n", "d\n"});
    CCmpEngine engine;
    // The result 3 equals the number of identical rows here: a, c and d.
    EXPECT_EQ(RunCompare(engine, left, right), 3);
    const CCmpLineIndex& index = engine.m_LineIndex;
    EXPECT_EQ(index.GetLineOfRow(1, 1), 1);
    EXPECT_EQ(index.GetLineOfRow(1, 0), 1);
    EXPECT_EQ(index.GetLineOfRow(3, 1), 3 | CMP_ROW_IDENTICAL);
    EXPECT_EQ(index.GetLineOfRow(3, 0), 3 | CMP_ROW_IDENTICAL);
}

TEST(CompareEngine, EncodingOptionComparesTextAcrossEncodings)
{
    const std::u16string text[] = {u"Gr\u00FC\u00DFe\r\n", u"caf\u00E9\r\n", u"end"};
    // The literal is split before the e because a hex escape takes in all hex digits that follow,
    // so \x9Fe would be read as one escape. The left lines end in LF and the right ones in CR LF,
    // so identical rows also show that this option disregards the line end.
    Lines utf8 = {"Gr\xC3\xBC\xC3\x9F" "e\n", "caf\xC3\xA9\n", "end"};
    Lines utf16;
    for (const std::u16string& t : text)
        utf16.push_back(Utf16Le(t));
    CByteLineSource left(utf8, ENCODING_UTF8);
    CByteLineSource right(utf16, ENCODING_UTF16LE);
    CCmpEngine engine;
    RunCompare(engine, left, right, CMP_IGNORE_ENCODING);
    EXPECT_EQ(RowKinds(engine.m_LineIndex), "III");

    // Without the option the bytes decide: the same ASCII text in the code
    // page and in UTF-16 shares no line.
    CByteLineSource ansi({"one\n", "two\n"}, ENCODING_ANSI);
    CByteLineSource wide({Utf16Le(u"one\n"), Utf16Le(u"two\n")}, ENCODING_UTF16LE);
    CCmpEngine plain;
    RunCompare(plain, ansi, wide, CMP_IGNORE_CASE);
    EXPECT_EQ(RowKinds(plain.m_LineIndex), "CC");
}

TEST(CompareEngine, LinesLongerThanTheOldKeyBuffersAreKeyedWhole)
{
    std::string longLine(120000, 'q');
    longLine += "\n";
    std::string upper = longLine;
    for (char& ch : upper)
        if (ch == 'q')
            ch = 'Q';
    std::string changed = longLine;
    // The change lies at byte 110000, so a key cut off earlier would make the third row identical
    // and give "CIII".
    changed[110000] = 'z';
    for (uint32_t flags : {0u, CMP_IGNORE_CASE, CMP_IGNORE_CASE | CMP_IGNORE_ENCODING}) {
        CByteLineSource left({"a\n", longLine, longLine, "b\n"});
        // With an option set the equal partner is in upper case, so the second row matches only if
        // case is folded over the whole length. Without options the same text is used.
        CByteLineSource right({"c\n", flags ? upper : longLine, changed, "b\n"});
        CCmpEngine engine;
        RunCompare(engine, left, right, flags);
        EXPECT_EQ(RowKinds(engine.m_LineIndex), "CICI") << flags;
    }
}

// The first step of a pair that differs in its first lines: it builds the
// windows and leaves its candidates in g_CmpCandidates.
void FirstStep(CCmpEngine& engine, CByteLineSource& left, CByteLineSource& right)
{
    // RunCompare is not used here, so the sources, index, slots and window bounds must be set up
    // by hand before the step. The ASSERT macros leave only this helper when they fail; the
    // calling test goes on.
    engine.m_pLeftSource = &left;
    engine.m_pRightSource = &right;
    engine.m_LineIndex.Clear();
    engine.m_LineIndex.Init();
    ASSERT_EQ(PrepareCompareSlots(left.GetViewLineCount(), right.GetViewLineCount()), 1);
    // Bounds left over from an earlier run would describe other files, so all four go back to
    // zero.
    g_nCmpLeftStart = g_nCmpLeftEnd = g_nCmpRightStart = g_nCmpRightEnd = 0;
    int64_t p = -1;
    int64_t q = -1;
    ASSERT_EQ(engine.CompareStep(left.GetViewLineCount(), p, right.GetViewLineCount(), q), 1);
}

TEST(CompareEngine, CandidatesOfTheCrossedPairTieAndTheFirstFoundWins)
{
    CByteLineSource left({"X\n", "a\n", "b\n", "Z\n"});
    CByteLineSource right({"Y\n", "b\n", "a\n", "Z\n"});
    CCmpEngine engine;
    FirstStep(engine, left, right);
    struct Expected {
        int64_t l, r, score;
    };
    // Left pass a-a, b-b, Z-Z; right pass b-b, a-a, Z-Z; ties in found order.
    const Expected expected[] = {{1, 2, 49999996}, {2, 1, 49999996}, {2, 1, 49999996},
                                 {1, 2, 49999996}, {3, 3, 49999993}, {3, 3, 49999993}};
    ASSERT_EQ(g_nCmpCandidateCount, 6);
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(g_CmpCandidates[k].m_nLeftLine, expected[k].l) << k;
        EXPECT_EQ(g_CmpCandidates[k].m_nRightLine, expected[k].r) << k;
        EXPECT_EQ(g_CmpCandidates[k].m_nRun, 1) << k;
        EXPECT_EQ(g_CmpCandidates[k].m_nScore, expected[k].score) << k;
    }
}

TEST(CompareEngine, ScoresGrowWithTheRunAndLongRunsEndThePasses)
{
    struct Case {
        int run;            // equal lines after the differing first lines
        int64_t bestRun;    // run of the best candidate
        int64_t bestScore;  // base + bonus - 4 (each side one line past the position)
        int count;
    };
    // The base climbs from 50000000 over 75000000 and 87500000 to 100000000 at a run of four,
    // where it stays. The bonus is 1 for a single line and otherwise two per line. Runs are
    // counted up to 1000, so 1200 equal lines score 100000000 + 2000 - 4. Below twenty, each
    // starting line yields a candidate in both passes, hence 19 * 2 = 38; a run of twenty ends its
    // pass at once, leaving one candidate per pass.
    const Case cases[] = {
        {1, 1, 50000001 - 4, 2},
        {2, 2, 75000004 - 4, 4},
        {3, 3, 87500006 - 4, 6},
        {4, 4, 100000008 - 4, 8},
        {5, 5, 100000010 - 4, 10},
        {19, 19, 100000038 - 4, 38},
        {20, 20, 100000040 - 4, 2},
        {1200, 1000, 100002000 - 4, 2},
    };
    for (const Case& c : cases) {
        Lines l = {"X\n"};
        Lines r = {"Z\n"};
        for (int k = 0; k < c.run; ++k) {
            l.push_back("same " + std::to_string(k) + "\n");
            r.push_back("same " + std::to_string(k) + "\n");
        }
        l.push_back("left end\n");
        r.push_back("right end\n");
        CByteLineSource left(l);
        CByteLineSource right(r);
        CCmpEngine engine;
        FirstStep(engine, left, right);
        // The list is ordered by score, so entry 0 is the run that starts right after the
        // differing first lines; later starts have shorter runs and lie farther away.
        EXPECT_EQ(g_CmpCandidates[0].m_nRun, c.bestRun) << c.run;
        EXPECT_EQ(g_CmpCandidates[0].m_nScore, c.bestScore) << c.run;
        EXPECT_EQ(g_nCmpCandidateCount, c.count) << c.run;
    }
}

TEST(CompareEngine, AtMostFiftyCandidatesFromTheLeftAndAHundredInAll)
{
    // Sixty lines that occur on the right in reverse order: runs of one.
    Lines l = {"X\n"};
    Lines r = {"Z\n"};
    for (int k = 1; k <= 60; ++k)
        l.push_back("u" + std::to_string(k) + "\n");
    // Left line k holds u<k> and right line j holds u<61 - j>. No two neighbouring lines follow
    // each other on both sides, which keeps each run at one and stops a long run from ending a
    // pass early.
    for (int k = 60; k >= 1; --k)
        r.push_back("u" + std::to_string(k) + "\n");
    CByteLineSource left(l);
    CByteLineSource right(r);
    CCmpEngine engine;
    FirstStep(engine, left, right);
    ASSERT_EQ(g_nCmpCandidateCount, 100);
    // Left pass: left lines 1..50; right pass: right lines 1..50, which are
    // left lines 60..11.
    auto Count = [](int64_t nLeft) {
        int n = 0;
        for (int k = 0; k < g_nCmpCandidateCount; ++k)
            n += g_CmpCandidates[k].m_nLeftLine == nLeft;
        return n;
    };
    EXPECT_EQ(Count(5), 1);
    EXPECT_EQ(Count(15), 2);
    EXPECT_EQ(Count(50), 2);
    EXPECT_EQ(Count(55), 1);
}

TEST(CompareEngine, BlankLinePairsWithItsFirstFreeOccurrenceBeforeTheNextPair)
{
    // Left: X, K, blank, N0..N19, ten pads, M0..M19. The right blank before
    // K crosses the accepted K pair, so the blank's only candidate fails; the
    // greedy fill then takes the blank's next occurrence if it lies before
    // the N run, the best anchor.
    Lines l = {"X\n", "K\n", "\n"};
    // Two runs of twenty cross each other, so just one can be kept. Both have the same length, and
    // the N run wins by distance: with the free blank it starts at 3-25 and loses 4 + 26 = 30,
    // while M starts at 33-3 and loses 34 + 4 = 38.
    Lines n, m;
    for (int k = 0; k < 20; ++k) {
        n.push_back("n" + std::to_string(k) + "\n");
        m.push_back("m" + std::to_string(k) + "\n");
    }
    l.insert(l.end(), n.begin(), n.end());
    for (int k = 0; k < 10; ++k)
        l.push_back("pad " + std::to_string(k) + "\n");
    l.insert(l.end(), m.begin(), m.end());

    struct Case {
        const char* name;
        bool blankBeforeN;
        int64_t blankRight;  // right line shown beside the left blank
        bool identical;
    };
    const Case cases[] = {{"free blank before the next pair", true, 23, true},
                          {"only blank lies beyond the next pair", false, 2, false}};
    for (const Case& c : cases) {
        Lines r = {"\n", "K\n", "Z\n"};
        r.insert(r.end(), m.begin(), m.end());
        if (c.blankBeforeN)
            r.push_back("\n");
        r.push_back("W\n");
        r.insert(r.end(), n.begin(), n.end());
        if (!c.blankBeforeN)
            r.push_back("\n");
        CByteLineSource left(l);
        CByteLineSource right(r);
        CCmpEngine engine;
        RunCompare(engine, left, right);
        const CCmpLineIndex& index = engine.m_LineIndex;
        ASSERT_TRUE(EveryLineOnce(index, left.GetViewLineCount(), right.GetViewLineCount())) << c.name;
        const int64_t nRow = index.GetRowOfLine(2, 1);
        const int64_t nRight = index.GetLineOfRow(nRow, 0);
        EXPECT_EQ(nRight & CMP_ROW_LINE_MASK, c.blankRight) << c.name;
        EXPECT_EQ((nRight & CMP_ROW_IDENTICAL) != 0, c.identical) << c.name;
        EXPECT_EQ(index.GetLineOfRow(index.GetRowOfLine(1, 1), 0), 1 | CMP_ROW_IDENTICAL) << c.name;
        EXPECT_EQ(index.GetLineOfRow(index.GetRowOfLine(3, 1), 0) & CMP_ROW_IDENTICAL, CMP_ROW_IDENTICAL)
            << c.name;
    }
}

// Keeps task changes and progress values in one sequence, so a test can tell which task a value
// belongs to. Totals and phases are accepted but not recorded.
class RecordingProgress : public CWaitingProgress {
public:
    void SetUnitBytes(int) override {}
    void SetTotal(int64_t) override {}
    int64_t GetTotal() const override { return 0; }
    void SetPhaseCount(int) override {}
    void SetCurrentPhase(int) override {}
    void SetTaskText(const QString& text) override
    {
        m_tasks << text;
        m_progress.push_back(-1);  // marks a task change
    }
    void SetProgress(int64_t nDone) override { m_progress.push_back(nDone); }

    QStringList m_tasks;
    std::vector<int64_t> m_progress;
};

TEST(CompareEngine, ReportsItsTasksAndProgressInStepsOfTenThousand)
{
    Lines l;
    for (int k = 0; k < 25001; ++k)
        l.push_back("line " + std::to_string(k) + "\n");
    Lines r = l;
    // Changing just the first line makes the engine build its windows, which brings in the two
    // scanning tasks.
    r[0] = "first\n";
    CByteLineSource left(l);
    CByteLineSource right(r);
    RecordingProgress progress;
    g_pWaitingProgress = &progress;
    CCmpEngine engine;
    RunCompare(engine, left, right);
    // The pointer refers to a local object, so it must be cleared before the test returns.
    g_pWaitingProgress = nullptr;

    EXPECT_EQ(RowKinds(engine.m_LineIndex), "C" + std::string(25000, 'I'));
    EXPECT_EQ(progress.m_tasks,
              QStringList({"Loading the left file.", "Loading the right file.", "Comparing files.",
                           "Scanning the left file.", "Scanning the right file.", "Comparing files."}));
    // Each -1 starts a task. The two loading tasks report no steps, the first comparing task and
    // both scans report 10000 and 20000, and the last comparing task reports none. With 25001
    // lines the next step, 30000, is not reached.
    const std::vector<int64_t> expected = {-1, -1, -1, 10000, 20000, -1, 10000, 20000, -1, 10000, 20000, -1};
    EXPECT_EQ(progress.m_progress, expected);
}

TEST(CompareEngine, ShortDigestKeysNeverMakeDifferentLinesEqual)
{
    // The two texts differ although their digests begin alike. The binding holds a copy of the
    // pair, so it outlives the temporary list it was taken from.
    const auto [one, two] = DigestPrefixTwins(1).front();
    ASSERT_NE(one, two);
    struct Case {
        int bDigest;
        int nKeyLength;
        Lines right;
        const char* rows;
        bool windows;
    };
    const Case cases[] = {
        {1, 4, {two}, "C", true},          // the tries take them as equal, their texts do not
        {1, 4, {one}, "I", false},         // equal lines never build a window
        {0, 32, {two}, "C", true},         // no digest rule: different keys
        {1, 32, {two}, "C", true},         // keys shorter than the length stay plain
    };
    for (const Case& c : cases) {
        // The first two settings are passed on with their present values; only the digest switch
        // and the key length change from case to case.
        CompareSettingsGuard settings(g_nCmpPrefetchingLineNumber, g_nCmpCapacityToPrefetchingLineNumber, c.bDigest,
                                      c.nKeyLength);
        CByteLineSource left({one});
        CByteLineSource right(c.right);
        CCmpEngine engine;
        RunCompare(engine, left, right);
        EXPECT_EQ(RowKinds(engine.m_LineIndex), c.rows) << c.bDigest << " " << c.nKeyLength;
        EXPECT_EQ(g_nCmpLeftEnd > 0, c.windows) << c.bDigest << " " << c.nKeyLength;
    }
}

TEST(CompareEngine, SlotOutsideTheArraysIsReportedAndReadsEmpty)
{
    MessageRecorder messages;
    ASSERT_EQ(PrepareCompareSlots(3, 3), 1);
    // Valid slots run from 0 to the count less one, so the count itself is the first number past
    // the end. Both bad reads give 0, the same as an unused slot, and each one is reported.
    EXPECT_EQ(CmpFrameThread::GetCmpIndex(g_pCmpLeftSlots, g_nCmpSlotCount), 0u);
    EXPECT_EQ(CmpFrameThread::GetCmpIndex(g_pCmpLeftSlots, -1), 0u);
    EXPECT_EQ(messages.texts, QStringList({"CmpFrameThread::GetCmpIndex: OUT OF RANGE!!!!",
                                           "CmpFrameThread::GetCmpIndex: OUT OF RANGE!!!!"}));
}

TEST(CompareEngine, SlotArraysOnlyGrowAndAreZeroedForEachRun)
{
    CompareSettingsGuard settings(1000, 3);
    // The arrays do not shrink between runs, so larger ones left by an earlier test would hide the
    // expected count of 30.
    FreeCompareSlots();
    ASSERT_EQ(PrepareCompareSlots(10, 20), 1);
    EXPECT_EQ(g_nCmpSlotCount, 30);
    // Marks the last slot, which the smaller run of 5 + 5 lines does not need, to show that the
    // whole array is zeroed and not just the part in use.
    g_pCmpLeftSlots[29] = 7;
    const uint64_t* pBefore = g_pCmpLeftSlots;
    ASSERT_EQ(PrepareCompareSlots(5, 5), 1);
    EXPECT_EQ(g_nCmpSlotCount, 30);
    EXPECT_EQ(g_pCmpLeftSlots, pBefore);
    EXPECT_EQ(g_pCmpLeftSlots[29], 0u);
    // 10000 lines would need as many slots, but the settings limit the count to 1000 * 3 = 3000.
    ASSERT_EQ(PrepareCompareSlots(5000, 5000), 1);
    EXPECT_EQ(g_nCmpSlotCount, 3000);
    FreeCompareSlots();
    EXPECT_EQ(g_nCmpSlotCount, -1);
    EXPECT_EQ(g_pCmpLeftSlots, nullptr);
}

}  // namespace
