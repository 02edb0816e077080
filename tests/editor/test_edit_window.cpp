/*
 * Exercises the text and hex editor windows without a real display: construction, line tree, file
 * type settings, busy guard, format bits and row metrics. Windows are built as plain locals and
 * probed through their public fields, and a recording host takes the messages where messages
 * matter. Settings, the default syntax record and the character width metrics are process-wide, so
 * tests set them before the calls that read them, and the settings tests remove their keys
 * afterwards. The metric tests feed a known width table through ApplyCharWidthTable first, since
 * the hex window's geometry is derived from its result.
 */
#include "editor/edit_base.h"
#include "editor/edit_bin.h"
#include "editor/edit_host.h"
#include "editor/edit_text.h"
#include "core/memory_pool.h"
#include "core/global_component.h"
#include "platform/window_messages.h"
#include "text/dynamic_tree.h"
#include "text/syntax_record.h"

#include "editor_pool_environment.h"

#include <gtest/gtest.h>

#include <vector>

namespace {


TEST(EditWindow, NewWindowsHaveTheDocumentedDefaults)
{
    CEditText text;
    CEditBin hex;
    // Both kinds go through the base pointer, so one list of expectations covers the fields they
    // share; what differs, the flag word and the wrap offsets, is checked after the loop.
    for (CEditBase* w : {static_cast<CEditBase*>(&text), static_cast<CEditBase*>(&hex)}) {
        EXPECT_EQ(w->m_nTabWidth, 4);
        EXPECT_EQ(w->m_nIndentWidth, 4);
        EXPECT_EQ(w->m_nGutterWidth, 30);
        EXPECT_EQ(w->m_nMinChangeHead, INT64_MAX);
        EXPECT_EQ(w->m_nMinChangeTail, INT64_MAX);
        EXPECT_EQ(w->m_nCaretLine, 0);
        EXPECT_EQ(w->m_nCaretByte, 0);
        EXPECT_EQ(w->m_nAnchorLine, 0);
        EXPECT_EQ(w->m_nAnchorByte, 0);
        EXPECT_EQ(w->m_bIBeamCursor, 1);
        EXPECT_EQ(w->m_nBomLength, 0);
        EXPECT_FALSE(w->IsBusy());
        EXPECT_EQ(w->m_pBuffer, nullptr);
        EXPECT_TRUE(w->m_strFilePath.isEmpty());
        // ANSI, no mark choice, DOS line ends.
        EXPECT_EQ(w->m_nEditFlags & EF_FORMAT_MASK, 0u);
    }
    EXPECT_EQ(text.m_nEditFlags, 0u);
    EXPECT_EQ(hex.m_nEditFlags, EF_HEX_WINDOW);
    EXPECT_EQ(text.m_nWrapHeadOffset, -1);
    EXPECT_EQ(text.m_nWrapTailOffset, -1);
}

TEST(EditWindow, TextWindowOwnsAnEmptyLineTreeInTheEditorPool)
{
    CEditText w;
    ASSERT_NE(w.m_pLineTree, nullptr);
    EXPECT_EQ(w.m_pLineTree->GetOwner(), &w);
    EXPECT_EQ(w.GetViewLineCount(), 0);
    EXPECT_EQ(w.GetDocLineCount(), 0);
    EXPECT_EQ(w.m_pPrintTree, nullptr);
    // Keeps the address because DeleteLineTrees clears the member; afterwards it serves only as a
    // key for asking the pool.
    CDynamicTree* pTree = w.m_pLineTree;
    w.DeleteLineTrees();
    EXPECT_EQ(w.m_pLineTree, nullptr);
    // The pool no longer holds it: deleting it again is refused.
    EXPECT_EQ(g_poolEditor.UnregisterObject(static_cast<CObject*>(pTree)), 0);
    // Deleting with no tree present must do no harm, and the window must still be able to create a
    // new tree.
    w.DeleteLineTrees();
    EXPECT_EQ(w.CreateLineTree(), 1);
    EXPECT_NE(w.m_pLineTree, nullptr);
}

// With no file type the window takes the default record, the line break of
// its encoding and line end, and the widths from the settings.
TEST(EditWindow, FileTypeChoiceTakesLineBreakAndWidths)
{
    InitFileTypeDefaults();
    g_bConfigLoaded = 1;
    g_mapConfig.insert(QStringLiteral("TAB_SIZE"), QStringLiteral("8"));
    g_mapConfig.insert(QStringLiteral("INDENT_SIZE"), QStringLiteral("999"));

    CEditText w;
    EXPECT_EQ(w.m_pSyntaxRecord, &g_DefaultSyntaxRecord);
    EXPECT_EQ(w.m_pLineBreak, &g_LineBreakTable[0][0]);
    EXPECT_EQ(std::u16string(w.GetLineBreakText()), u"\r\n");

    // ApplyFileFormat only changes the flag word. The line break pointer, the record and the
    // widths are checked after ApplyFileType has run on that word, so the format has to be set
    // first.
    const uint32_t nFormat = MakeFileFormat(ENCODING_UTF16BE, BOM_NONE, LINE_END_MAC);
    w.m_nEditFlags = ApplyFileFormat(w.m_nEditFlags, nFormat);
    EXPECT_EQ(w.ApplyFileType(QStringLiteral("/tmp/notes.unknown-extension")), 1);
    EXPECT_EQ(w.m_strFilePath, QStringLiteral("/tmp/notes.unknown-extension"));
    EXPECT_EQ(w.m_pSyntaxRecord, &g_DefaultSyntaxRecord);
    EXPECT_EQ(w.m_pLineBreak, &g_LineBreakTable[ENCODING_UTF16BE][LINE_END_MAC]);
    EXPECT_EQ(std::u16string(w.GetLineBreakText()), u"\r");
    EXPECT_EQ(w.m_nTabWidth, 8);
    EXPECT_EQ(w.m_nIndentWidth, 4) << "an out-of-range setting gives the default";

    char buf[8];
    // A wide line feed is written as the window's own line break in its own encoding: CR in
    // big-endian UTF-16 is the two bytes 00 0D. The compared string needs its explicit length
    // because it starts with a zero byte.
    EXPECT_EQ(w.WideToBytes(0, 0, u"\n", 1, buf, 8, nullptr, nullptr, 1), 2);
    EXPECT_EQ(std::string(buf, 2), std::string("\0\r", 2));

    // The settings map outlives the test, so keys left in it would change the widths other tests
    // see.
    g_mapConfig.remove(QStringLiteral("TAB_SIZE"));
    g_mapConfig.remove(QStringLiteral("INDENT_SIZE"));
}

TEST(EditWindow, TypingSettingsFollowTheFileTypeRules)
{
    g_bConfigLoaded = 1;
    struSyntaxRecord record = g_DefaultSyntaxRecord;
    CEditText w;
    // The window points at a local copy, so the rules can vary without touching the shared default
    // record. The record is declared before the window and therefore outlives it.
    w.m_pSyntaxRecord = &record;
    struct Case {
        int tabRule, indentRule;
        const char* spacesForTab;
        const char* spacesForIndent;
        const char* autoIndent;
        int tab, indent, autoInd;
    };
    // Rule 0 follows the settings, other rules override them. Tab rule 2 gives spaces despite "N"
    // and rule 1 gives none despite "Y". Indent rule 2 turns both spaces and auto-indent on, rule
    // 1 gives auto-indent without spaces, and rule 3 turns both off. With rule 0 an empty setting
    // means no spaces but auto-indent on.
    const Case cases[] = {
        {0, 0, "Y", "Y", "Y", 1, 1, 1},
        {0, 0, "y", "N", "N", 0, 0, 0},   // exactly "Y" turns spaces on, exactly "N" auto-indent off
        {0, 0, "", "", "", 0, 0, 1},
        {2, 2, "N", "N", "N", 1, 1, 1},
        {1, 3, "Y", "Y", "Y", 0, 0, 0},
        {1, 1, "Y", "Y", "N", 0, 0, 1},
    };
    for (const Case& c : cases) {
        record.m_nTabType = c.tabRule;
        record.m_nIndentType = c.indentRule;
        g_mapConfig.insert(QStringLiteral("SPACES_FOR_TAB"), QLatin1String(c.spacesForTab));
        g_mapConfig.insert(QStringLiteral("SPACES_FOR_INDENT"), QLatin1String(c.spacesForIndent));
        g_mapConfig.insert(QStringLiteral("AUTO_INDENT"), QLatin1String(c.autoIndent));
        // One window serves all the cases, so the answers have to be worked out from the record
        // and settings at each call, not kept from an earlier one.
        EXPECT_EQ(w.UseSpacesForTab(), c.tab);
        EXPECT_EQ(w.UseSpacesForIndent(), c.indent);
        EXPECT_EQ(w.UseAutoIndent(), c.autoInd);
    }
    for (const char* key : {"SPACES_FOR_TAB", "SPACES_FOR_INDENT", "AUTO_INDENT"})
        g_mapConfig.remove(QLatin1String(key));
    CEditBin hex;
    EXPECT_EQ(hex.UseSpacesForTab(), 0);
    EXPECT_EQ(hex.UseSpacesForIndent(), 0);
    EXPECT_EQ(hex.UseAutoIndent(), 1);
}

TEST(EditWindow, BusyGuardNestsUntilEveryBeginIsEnded)
{
    CEditText w;
    w.BeginBusy();
    w.BeginBusy();
    w.EndBusy();
    EXPECT_TRUE(w.IsBusy()) << "an inner End must not open the window while the outer job runs";
    w.EndBusy();
    EXPECT_FALSE(w.IsBusy());
    // A stray End never drives the count below zero.
    w.EndBusy();
    // Had the stray End taken the count to -1, this Begin would bring it only to 0 and the window
    // would look idle during a job.
    w.BeginBusy();
    EXPECT_TRUE(w.IsBusy());
}

// What the window's thread asks of a busy window waits for the last End:
// the client size, then the bars (sent) and one lay-out and wrap (posted,
// for after the command that ran the job).
TEST(EditWindow, WhatABusyWindowPutsOffTheLastEndDoes)
{
    // Keeps sent and posted messages in separate lists, because the test is about which of the two
    // ways each request takes.
    struct Host : CEditWindowHost {
        void InvalidateRect(int, int, int, int) override {}
        int HasFocus() override { return 0; }
        int IsControlDown() override { return 0; }
        int64_t SendViewMessage(uint32_t nMessage, uint64_t wParam, int64_t) override
        {
            sent.push_back({nMessage, wParam});
            return 0;
        }
        void PostViewMessage(uint32_t nMessage, uint64_t wParam, int64_t) override
        {
            posted.push_back({nMessage, wParam});
        }
        int64_t SendFrameMessage(uint32_t, uint64_t, int64_t) override { return 0; }
        void UpdateCursor() override {}
        std::vector<std::pair<uint32_t, uint64_t>> sent, posted;
    } host;
    CEditText w;
    w.SetHost(&host);
    w.SetClientSize(800, 600);
    // The first sizing has set this flag; clearing it lets the later checks see only what the
    // postponed sizing does.
    w.m_nEditFlags &= ~EF_SIZE_CHANGED;
    EXPECT_FALSE(w.PutOffWhileBusy(CEditBase::IDLE_RELAYOUT)) << "an idle window does it at once";

    w.BeginBusy();
    w.BeginBusy();
    w.SetClientSize(300, 200);
    // Of two sizes given while busy the later one counts: 320 by 210 is applied at the last End,
    // and 300 by 200 never appears.
    w.SetClientSize(320, 210);
    EXPECT_TRUE(w.PutOffWhileBusy(CEditBase::IDLE_RELAYOUT));
    EXPECT_TRUE(w.PutOffWhileBusy(CEditBase::IDLE_RELAYOUT));
    EXPECT_EQ(w.m_nClientWidth, 800) << "a worker may read the width meanwhile";
    EXPECT_FALSE(w.m_nEditFlags & EF_SIZE_CHANGED);
    w.EndBusy();
    EXPECT_EQ(w.m_nClientWidth, 800) << "an inner End does nothing yet";
    EXPECT_TRUE(host.posted.empty());
    w.EndBusy();
    EXPECT_EQ(w.m_nClientWidth, 320);
    EXPECT_EQ(w.m_nClientHeight, 210);
    EXPECT_TRUE(w.m_nEditFlags & EF_SIZE_CHANGED);
    EXPECT_TRUE(host.sent.empty()) << "nothing asked for the bars alone";
    // Two lay-out requests and a new size merge into a single posted message whose bits cover the
    // lay-out, the bars and the redraw.
    ASSERT_EQ(host.posted.size(), 1u);
    EXPECT_EQ(host.posted[0].first, uint32_t(WM_VIEW_UPDATE));
    EXPECT_EQ(host.posted[0].second, uint64_t(VU_RELAYOUT | VU_SCROLL_POSITIONS | VU_SCROLL_RANGES | VU_REDRAW));

    // Asked once, done once; a refresh alone is sent at once at the End.
    host.posted.clear();
    w.BeginBusy();
    w.RefreshViewWhenIdle();
    w.EndBusy();
    // This second pair has nothing pending. The counts of one below show that the first End also
    // cleared the request it carried out.
    w.BeginBusy();
    w.EndBusy();
    ASSERT_EQ(host.posted.size(), 1u);
    EXPECT_EQ(host.posted[0].first, uint32_t(WM_REFRESH_TITLE)) << "no lay-out asked";
    ASSERT_EQ(host.sent.size(), 1u);
    EXPECT_EQ(host.sent[0].second, uint64_t(VU_SCROLL_POSITIONS | VU_SCROLL_RANGES | VU_REDRAW));
    w.SetHost(nullptr);
}

TEST(EditWindow, SetClientSizeClampsNegativeAndMarksTheResize)
{
    CEditText w;
    w.SetClientSize(-5, -1);
    EXPECT_EQ(w.m_nClientWidth, 0);
    EXPECT_EQ(w.m_nClientHeight, 0);
    EXPECT_TRUE(w.m_nEditFlags & EF_SIZE_CHANGED);
    w.SetClientSize(640, 480);
    EXPECT_EQ(w.m_nClientWidth, 640);
    EXPECT_EQ(w.m_nClientHeight, 480);
}

TEST(EditWindow, FileFormatBitsReplaceOnlyTheFormatFields)
{
    const uint32_t nState = EF_WORD_WRAP | EF_LOADED | EF_ENCODING_CHOSEN | EF_HEX_AREA;
    const uint32_t nFlags = nState | MakeFileFormat(ENCODING_UTF16BE, BOM_WITH_MARK, LINE_END_MAC);
    // The low sixteen bits are set on purpose: they lie outside the format fields, so
    // ApplyFileFormat has to drop them instead of merging them into the window's state.
    const uint32_t nFormat = MakeFileFormat(ENCODING_UTF8, BOM_NONE, LINE_END_UNIX) | 0xFFFF;
    const uint32_t nResult = ApplyFileFormat(nFlags, nFormat);
    EXPECT_EQ(nResult & ~EF_FORMAT_MASK, nState);
    EXPECT_EQ(GetFormatEncoding(nResult), ENCODING_UTF8);
    EXPECT_EQ(GetFormatBom(nResult), BOM_NONE);
    EXPECT_EQ(GetFormatLineEnd(nResult), LINE_END_UNIX);
    EXPECT_EQ(EF_FORMAT_MASK, EF_ENCODING_MASK | EF_BOM_MASK | EF_LINE_END_MASK);
    // The complement fixes the layout: the format fields together take 0x1E6F0000, that is bits 16
    // to 19, 21 to 22 and 25 to 28. State flags must stay out of these bits, or a format change
    // would overwrite them.
    EXPECT_EQ(~EF_FORMAT_MASK, 0xE190FFFFu);
    EXPECT_EQ(MakeFileFormat(ENCODING_UTF16LE, BOM_WITH_MARK, LINE_END_UNIX), 0x20000u | 0x200000u | 0x2000000u);
    EXPECT_EQ(MakeFileFormat(ENCODING_ANSI, BOM_NONE, LINE_END_MAC), 0x4000000u);

    // The base re-index applies the word to the window the same way.
    CEditBin w;
    w.m_nEditFlags |= EF_HEX_AREA;
    int64_t nHead = 0, nTail = 0;
    EXPECT_EQ(w.ReindexRange(0, &nHead, &nTail, 0, nFormat, 1), 1);
    // Exact equality checks both directions: the hex flags survive, and the stray low bits of
    // nFormat do not get in.
    EXPECT_EQ(w.m_nEditFlags, EF_HEX_WINDOW | EF_HEX_AREA | (nFormat & EF_FORMAT_MASK));
}

TEST(EditWindow, BaseOperationsGiveTheirFixedAnswers)
{
    CEditBin w;
    EXPECT_EQ(w.LoadText(), 1);
    EXPECT_TRUE(w.m_nEditFlags & EF_LOADED);
    EXPECT_EQ(w.GetLineCount(), 1);
    EXPECT_EQ(w.UseAutoIndent(), 1);
    EXPECT_EQ(w.InsertAroundSelection(0, QStringLiteral("a"), QStringLiteral("b")), 1);
    // The return value is 0 for a row that exists and 1 for one past the end, where the attribute
    // word is also set.
    uint32_t nAttr = 0;
    EXPECT_EQ(w.GetRowLineInfo(0, &nAttr), 0);
    EXPECT_EQ(nAttr, 0u);
    EXPECT_EQ(w.GetRowLineInfo(1, &nAttr), 1) << "row 1 is past the single row";
    EXPECT_EQ(nAttr, 0x400u);
}

// A fixed table stands in for a font: every width is known.
class CharWidthTable : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Any unit not listed below is 7 wide, so a result other than 7 can be traced to one
        // entry.
        widths.assign(CHAR_WIDTH_TABLE_SIZE, 7);
        widths[u' '] = 6;
        widths[u'\r'] = 5;
        widths[u'\n'] = 5;
        widths[0xFEFF] = 9;
        widths[0xFFFE] = 9;
        widths[u'W'] = 11;      // wide, but not a hex digit
        widths[u'8'] = 8;
        widths[u'D'] = 10;      // widest hex digit
        widths[u'.'] = 2;       // narrowest
        widths[0x4E2D] = 14;    // halved when looking for the widest
        widths[0xD83D] = 16;    // high surrogate: a pair's width
        widths[0xDE00] = 3;     // low surrogate
    }
    std::vector<int> widths;
};

TEST_F(CharWidthTable, DerivedMetricsFollowTheTable)
{
    // With a row height of 17 and a tab of 4, the tab is 4 spaces of 6 = 24 pixels. The digit
    // width is 10 from 'D', since 'W' at 11 is no hex digit, and the small row height stops at 12.
    ApplyCharWidthTable(widths.data(), 17, 4);
    EXPECT_EQ(g_nRowHeight, 17);
    EXPECT_EQ(g_anCharWidth[u'\r'], 0);
    EXPECT_EQ(g_anCharWidth[u'\n'], 0);
    EXPECT_EQ(g_anCharWidth[0xFEFF], 0);
    EXPECT_EQ(g_anCharWidth[0xFFFE], 0);
    EXPECT_EQ(g_nDigitWidth, 10);
    EXPECT_EQ(g_nSpaceWidth, 6);
    EXPECT_EQ(g_nTabPixelWidth, 24);
    EXPECT_EQ(g_anCharWidth[u'\t'], 24);
    EXPECT_EQ(g_nSmallRowHeight, 12);
    EXPECT_EQ(g_nMinCharWidth, 2);
    // U+D83D counts 16 / 2 = 8; the tab was not yet widened when measured.
    EXPECT_EQ(g_nMaxCharWidth, 11);
    EXPECT_EQ(g_anCharWidth[0xD83D], 16);
    EXPECT_EQ(g_anCharWidth[0xDE00], 0) << "a low surrogate adds nothing to a row";
    EXPECT_EQ(g_anCharWidth[u'A'], 7);

    // A second call works everything out afresh: a row of 9 is below the limit of 12 and is kept,
    // and the tab becomes 8 * 6 = 48.
    ApplyCharWidthTable(widths.data(), 9, 8);
    EXPECT_EQ(g_nSmallRowHeight, 9);
    EXPECT_EQ(g_nTabPixelWidth, 48);

    widths[u'W'] = 1;
    widths[0x4E2D] = 30; // 15 after halving beats every other unit
    ApplyCharWidthTable(widths.data(), 12, 4);
    EXPECT_EQ(g_nMaxCharWidth, 15);
    EXPECT_EQ(g_nMinCharWidth, 1);
    EXPECT_EQ(g_nSmallRowHeight, 12);
}

TEST_F(CharWidthTable, HexWindowGeometryUsesTheDigitWidth)
{
    ApplyCharWidthTable(widths.data(), 17, 4);
    // Built after the table is applied, because the geometry is already expected right after
    // construction: 16 * 3 digits of 10 make 480 pixels, and the character area starts one digit
    // further, at 490. The full row width of 880 is checked after LoadText.
    CEditBin w;
    EXPECT_EQ(w.m_nHexAreaWidth, 16 * 3 * 10);
    EXPECT_EQ(w.m_nCharAreaX, (3 * 16 + 1) * 10);
    w.LoadText();
    EXPECT_EQ(w.m_nMaxRowWidth, (4 * 16 + 24) * 10);
}

} // namespace
