/*
 * Checks how a text window turns rows, document lines, positions and byte offsets into one another
 * and which text its readers return. Tests with fixed documents cover the edge cases. RandomText
 * and MakeModel supply a document and its character offsets, worked out without the window's line
 * index, and the random test sends those offsets through the caret and back in plain, folded and
 * compare mode. The tests share the fixture's window w and global text buffers, so a result has to
 * be checked before the next read, and state set on w for one mode is cleared before the next.
 */
#include "text_window_fixture.h"

#include "core/global_component.h"
#include "core/memory_pool.h"
#include "editor_pool_environment.h"
#include "../support/message_recorder.h"

#include <gtest/gtest.h>

#include <random>

using namespace textwindow;

namespace {

class TextRows : public TextWindowTest {};

// ---- The edge cases of the readers, one document each ----

TEST_F(TextRows, ByteOrderMarkStartsLineZeroAfterIt)
{
    struct Case {
        int encoding;
        int bom;
    };
    for (const Case c : {Case{ENCODING_UTF8, 3}, Case{ENCODING_UTF16LE, 2}, Case{ENCODING_UTF16BE, 2}}) {
        Load(u"ab\r\ncd", c.encoding, LINE_END_DOS, true);
        ASSERT_EQ(w.m_nBomLength, c.bom);
        EXPECT_EQ(w.GetDocLineStartOffset(0), c.bom);
        EXPECT_EQ(w.GetViewLineStartOffset(0), c.bom);
        EXPECT_EQ(w.RowToOffset(0), c.bom);
        EXPECT_EQ(RowText(0), u"ab") << "the mark is no character of the first row";
        EXPECT_EQ(DocLine(0, true), u"ab\r\n");
        w.SetCaretByOffset(0, 1);
        EXPECT_EQ(w.m_nCaretLine, 0);
        EXPECT_EQ(w.m_nCaretByte, 0);
        EXPECT_EQ(w.m_nAnchorByte, 0);
        EXPECT_EQ(w.PositionToOffset(0, 0), c.bom);
    }
}

TEST_F(TextRows, ZeroBytesAndInvalidUtf8)
{
    // The length 8 is given because a zero byte would otherwise end the string early. The literal
    // is split after \xFF since the hex escape would take in the following d.
    LoadBytes(std::string("a\0b\r\nc\xFF" "d", 8), ENCODING_UTF8, LINE_END_DOS);
    EXPECT_EQ(RowText(0), u"a b") << "a zero shows as a blank";
    const int64_t n = w.GetViewLineTextW(0, g_szRowText);
    EXPECT_EQ(std::u16string(g_szRowText, size_t(n)), u"a") << "the text with its line end ends at the zero";
    EXPECT_EQ(DocLine(0, true), std::u16string(u"a\0b\r\n", 5)) << "a document line keeps its zero units";
    int64_t nView = 0;
    const char16_t* pView = w.ViewDocLineCRLF(0, &nView);
    EXPECT_EQ(std::u16string(pView, size_t(nView)), std::u16string(u"a\0b\r\n", 5));
    EXPECT_EQ(RowText(1), u"c\uFFFDd");
    EXPECT_EQ(w.GetRowLength(1), 3);
}

TEST_F(TextRows, RowBytesLoseWholeLineEndUnits)
{
    // UTF-16 big-endian: "a" CR LF "b" LF "c".
    const std::string bytes("\0a\0\r\0\n\0b\0\n\0c", 12);
    // Only LF ends a line here, which splits the 12 bytes into rows of 6, 4 and 2 bytes. Taking
    // the line end off row 0 removes the CR as well as the LF, two bytes each, and leaves 2.
    LoadBytes(bytes, ENCODING_UTF16BE, LINE_END_UNIX);
    ASSERT_EQ(w.GetViewLineCount(), 3);
    EXPECT_EQ(RowBytes(0), std::string("\0a", 2)) << "CR LF: four bytes go";
    EXPECT_EQ(w.GetViewLineByIndex(0, g_szRowBytes), 6);
    std::string line;
    EXPECT_EQ(w.GetViewLineBytes(0, line), 6);
    EXPECT_EQ(line, std::string("\0a\0\r\0\n", 6)) << "a compare reads the line with its end";
    EXPECT_EQ(w.GetViewLineBytes(2, line), 2);
    EXPECT_EQ(line, std::string("\0c", 2));
    EXPECT_EQ(w.GetViewLineBytes(3, line), 0);
    EXPECT_TRUE(line.empty());
    EXPECT_EQ(RowBytes(1), std::string("\0b", 2)) << "a lone LF: two bytes go";
    EXPECT_EQ(RowBytes(2), std::string("\0c", 2));
    EXPECT_EQ(RowText(0), u"a");
    EXPECT_EQ(w.GetViewLineBytesNoEol(0, g_szRowBytes), 2);
}

TEST_F(TextRows, DocumentLineWithoutLineEndDropsOneLfThenOneCr)
{
    // The four lines are "a\r\r\n", "b\rc\n", "\n" and an empty one. The first loses its LF and
    // then one CR, and its other CR stays; a CR in the middle of a line is text.
    Load(u"a\r\r\nb\rc\n\n", ENCODING_ANSI, LINE_END_UNIX);
    ASSERT_EQ(w.GetDocLineCount(), 4);
    EXPECT_EQ(DocLine(0, true), u"a\r\r\n");
    EXPECT_EQ(DocLine(0, false), u"a\r");
    EXPECT_EQ(DocLine(1, false), u"b\rc");
    EXPECT_EQ(DocLine(2, false), u"");
    EXPECT_EQ(DocLine(3, false), u"") << "the empty last line";
    EXPECT_EQ(DocLine(4, false), u"") << "past the end";
    Load(u"x\r", ENCODING_ANSI, LINE_END_MAC);
    EXPECT_EQ(DocLine(0, false), u"x");
}

TEST_F(TextRows, WorkBuffersGrowSixteenfoldOnlyForLongLines)
{
    // Start from the size the program starts with.
    g_poolGlobal.Free(g_pWorkBufferA);
    g_poolGlobal.Free(g_pWorkBufferW);
    // The size counts characters for both buffers: 50000 bytes for g_pWorkBufferA and twice that
    // for the two-byte units of g_pWorkBufferW. All three have to change together.
    g_nWorkBufferSize = 50000;
    g_pWorkBufferA = static_cast<char*>(g_poolGlobal.Malloc(50000));
    g_pWorkBufferW = static_cast<char16_t*>(g_poolGlobal.Malloc(100000));

    // The two line lengths lie on either side of the limit: 6001 units with the line feed still
    // fit the starting size, 7000 do not. The new size is 16 * 7000 + 8 = 112008.
    std::u16string text(6000, u'x');
    text += u"\n";
    text += std::u16string(7000, u'y');
    Load(text, ENCODING_ANSI, LINE_END_UNIX);
    EXPECT_EQ(DocLine(0, true).size(), 6001u);
    EXPECT_EQ(g_nWorkBufferSize, 50000);
    EXPECT_EQ(DocLine(1, true), std::u16string(7000, u'y'));
    EXPECT_EQ(g_nWorkBufferSize, 112008);
    char* pBefore = g_pWorkBufferA;
    EXPECT_EQ(DocLine(1, true).size(), 7000u);
    EXPECT_EQ(g_pWorkBufferA, pBefore) << "a line that fits takes the same buffers";
}

// A line index whose rows claim far more bytes than the buffer holds: the
// document line cannot be held in one work buffer of 2^31 - 1 units.
TEST_F(TextRows, LineBeyondTheCapIsRefused)
{
    Load(u"short\n", ENCODING_ANSI, LINE_END_UNIX);
    w.m_pLineTree->Reset();
    // 2^32 / 65535 is 65537 in whole numbers, plus 1 makes 65538 rows, which claim 4295032830
    // bytes, a little over 2^32. The flag goes on row 0 alone, so all rows form one document line.
    const int64_t nRows = (int64_t(1) << 32) / 65535 + 1;
    for (int64_t i = 0; i < nRows; ++i)
        ASSERT_EQ(w.m_pLineTree->AppendEntries(65535, i == 0 ? nIS_DOC_LINE_BEG : 0), 1);
    ASSERT_EQ(w.GetDocLineCount(), 1);
    const int nSizeBefore = g_nWorkBufferSize;
    char* pBefore = g_pWorkBufferA;
    MessageRecorder messages;
    EXPECT_EQ(w.GetDocLineByIndexCRLF(0), 0);
    ASSERT_EQ(messages.texts.size(), 1);
    EXPECT_EQ(messages.texts[0], QStringLiteral("Fail to allocate memory!"));
    EXPECT_EQ(messages.captions[0], QStringLiteral("Error"));
    EXPECT_EQ(g_nWorkBufferSize, nSizeBefore) << "the old buffers stay";
    EXPECT_EQ(g_pWorkBufferA, pBefore);
    EXPECT_EQ(g_pWorkBufferW[0], 0);
}

// A tree whose starts come back negative, as an inconsistent index would.
class NegativeStartTree : public CDynamicTree {
public:
    int64_t GetAttrByLineIndex(int64_t, int, int64_t& nDocLine, int& nAttribute) override
    {
        nDocLine = 0;
        nAttribute = 0;
        return -1;
    }
};

TEST_F(TextRows, NegativeLineStartsAreReportedAndGiveEmptyText)
{
    NegativeStartTree tree;
    // Two entries make index 1 a line that exists; the readers must then fail on the negative
    // start and not on a line number out of range.
    tree.AppendEntries(3, nIS_DOC_LINE_BEG);
    tree.AppendEntries(3, nIS_DOC_LINE_BEG);
    CDynamicTree* pOwn = w.m_pLineTree;
    w.m_pLineTree = &tree;
    MessageRecorder messages;
    EXPECT_EQ(w.GetViewLineByIndex(1, g_szRowBytes), 0);
    EXPECT_EQ(w.GetRowTextW(1, g_szRowText), 0);
    EXPECT_EQ(g_szRowText[0], 0);
    EXPECT_EQ(w.GetDocLineByIndexCRLF(1), 0);
    std::string line = "old";
    EXPECT_EQ(w.GetViewLineBytes(1, line), 0);
    EXPECT_TRUE(line.empty());
    w.m_pLineTree = pOwn;
    // The messages arrive in call order. GetRowTextW and GetViewLineBytes report under the name of
    // GetViewLineByIndex, so entries 0, 1 and 3 are alike and entry 2 comes from the document-line
    // reader.
    ASSERT_EQ(messages.texts.size(), 4);
    EXPECT_EQ(messages.texts[3], QStringLiteral("CEditText::GetViewLineByIndex: nBufferOffsetForLine < 0"));
    EXPECT_EQ(messages.texts[0], QStringLiteral("CEditText::GetViewLineByIndex: nBufferOffsetForLine < 0"));
    EXPECT_EQ(messages.texts[1], QStringLiteral("CEditText::GetViewLineByIndex: nBufferOffsetForLine < 0"));
    EXPECT_EQ(messages.texts[2], QStringLiteral("CEditText::GetDocLineByIndexCRLF: nBufferOffsetForLine < 0"));
    EXPECT_EQ(messages.captions[0], QStringLiteral("Corvantis"));
    EXPECT_EQ(messages.types[0], MB_OK);
}

TEST_F(TextRows, CharAtXStaysBeforeACharacterUpToItsMiddle)
{
    struct Case {
        const char16_t* text;
        int x;
        int64_t pos;
    };
    // 'a' is 8 px, 'W' 12, 'i' 4; a tab reaches the next 32 px stop.
    const Case cases[] = {
        {u"ab", 4, 0},  {u"ab", 5, 1},   {u"ab", 12, 1}, {u"ab", 13, 2}, {u"ab", 500, 2},
        {u"Wa", 6, 0},  {u"Wa", 7, 1},   {u"ia", 2, 0},  {u"ia", 3, 1},  {u"a\tb", 20, 1},
        {u"a\tb", 21, 2}, {u"", 100, 0}, {u"ab", 0, 0},  {u"ab", -5, 0},
    };
    // In "Wa" the W is 12 px wide, so x 6 stays before it and x 7 goes behind it. In "a\tb" the
    // tab runs from 8 to 32 with its middle at 20, so 20 gives 1 and 21 gives 2. A negative x
    // gives 0, one past the end gives the text's length.
    for (const Case& c : cases) {
        const std::u16string text(c.text);
        EXPECT_EQ(w.CharAtX(text.data(), int64_t(text.size()), c.x), c.pos) << std::string(text.begin(), text.end())
                                                                           << " x " << c.x;
    }
    EXPECT_EQ(w.MeasureRowText(u"a\tb", 3), 40);
}

TEST_F(TextRows, CaretFromPointPastTheEndGoesToTheEndOfTheLastRow)
{
    Load(u"one\ntwo\nthree", ENCODING_UTF8, LINE_END_UNIX);
    // For a row past the end x is not used: the caret goes behind the last character of the last
    // row, byte 5. The offset is 4 + 4 + 5 = 13.
    w.SetCaretFromPoint(99, 10);
    EXPECT_EQ(w.m_nCaretLine, 2);
    EXPECT_EQ(w.m_nCaretByte, 5);
    EXPECT_EQ(w.m_nCaretOffset, 13);
    w.SetCaretFromPoint(-3, 12);
    EXPECT_EQ(w.m_nCaretLine, 0);
    EXPECT_EQ(w.m_nCaretByte, 1);
    EXPECT_EQ(w.m_nCaretOffset, 1);
    EXPECT_EQ(w.m_nPrevCaretLine, 2);
}

TEST_F(TextRows, TextBetweenPositions)
{
    // Positions count characters, not bytes. Without buffers the call returns the bytes needed, 10
    // here; with buffers it returns the 7 characters written.
    Load(u"h\u00E9llo\nw\u20ACrld\n", ENCODING_UTF8, LINE_END_UNIX);
    // From line 0 position 1 to line 1 position 2: "éllo\nw€".
    EXPECT_EQ(w.GetTextBetween(nullptr, nullptr, 0, 0, 1, 1, 2), 2 + 3 + 1 + 1 + 3);
    char bytes[64];
    char16_t text[64];
    EXPECT_EQ(w.GetTextBetween(bytes, text, 64, 0, 1, 1, 2), 7);
    EXPECT_EQ(std::u16string(text), u"\u00E9llo\nw\u20AC");
    EXPECT_EQ(w.GetTextBetween(bytes, text, 5, 0, 1, 1, 2), 0) << "too small for the text";
    EXPECT_EQ(text[0], 0);
}

// The pattern engine reads the window as a line source.
TEST_F(TextRows, WindowIsTheLineSourceOfThePatternEngine)
{
    Load(u"first\r\nsecond line\r\n", ENCODING_UTF16LE, LINE_END_DOS, true);
    CDocLineSource& source = w;
    EXPECT_EQ(source.GetDocLineCount(), 3);
    EXPECT_EQ(source.GetDocLineByIndexCRLF(1), 13);
    EXPECT_EQ(std::u16string(source.GetLineBuffer()), u"second line\r\n");
    EXPECT_EQ(source.GetDocLineByIndex(0), 5);
    EXPECT_EQ(std::u16string(source.GetLineBuffer()), u"first");
    char bytes[64];
    char16_t text[64];
    EXPECT_EQ(source.GetTextBetween(nullptr, nullptr, 0, 0, 2, 1, 3), 2 * (3 + 2 + 3));
    EXPECT_EQ(source.GetTextBetween(bytes, text, 64, 0, 2, 1, 3), 8);
    EXPECT_EQ(std::u16string(text), u"rst\r\nsec");
}

// ---- Shown rows, view lines and document lines in random documents ----

struct Model {
    std::u16string text;                 // the document as UTF-16
    std::vector<int64_t> charOffsets;    // byte offset of every code point start
    std::vector<bool> atLineEndMiddle;   // per charOffsets entry: between CR and LF
};

std::u16string RandomText(std::mt19937& rng, int nEncoding, int nLineEnd)
{
    static const char16_t ansiChars[] = u"abcdefghij WXYZ\t\u00E9\u20AC";
    static const char16_t wideChars[] = u"abcdefgh WX\t\u00E9\u20AC\u4E2D\u6587";
    const std::u16string pool = nEncoding == ENCODING_ANSI ? ansiChars : wideChars;
    std::u16string text;
    const int nLines = int(rng() % 12) + 1;
    for (int l = 0; l < nLines; ++l) {
        const int kind = int(rng() % 20);
        const int nChars = kind == 0 ? 5000 + int(rng() % 7000) : int(rng() % 25);
        for (int i = 0; i < nChars; ++i) {
            if (nEncoding != ENCODING_ANSI && rng() % 17 == 0) {
                text += u"\U0001F600";
                continue;
            }
            text.push_back(pool[rng() % (pool.size())]);
        }
        if (l + 1 < nLines || rng() % 2)
            text += LineBreakOf(nLineEnd);
    }
    return text;
}

// Works out the offsets by encoding the text unit by unit, without asking the window, so that an
// error in the line index cannot hide in the expected values.
Model MakeModel(const std::u16string& text, int nEncoding, int nBom)
{
    Model m;
    m.text = text;
    int64_t off = nBom;
    for (size_t i = 0; i <= text.size(); ++i) {
        const bool bLow = i > 0 && i < text.size() && text[i] >= 0xDC00 && text[i] <= 0xDFFF;
        // In UTF-16 the second half of a surrogate pair has its own two bytes, and its offset is
        // entered as well; in UTF-8 the pair is one place.
        if (!bLow || nEncoding >= ENCODING_UTF16LE) {
            m.charOffsets.push_back(off);
            m.atLineEndMiddle.push_back(i > 0 && i < text.size() && text[i - 1] == u'\r' && text[i] == u'\n');
        }
        if (i == text.size())
            break;
        off += int64_t(Encode(text.substr(i, 1), nEncoding, false).size());
        if (nEncoding == ENCODING_UTF8 && text[i] >= 0xD800 && text[i] <= 0xDBFF) {
            // The length added for the lone first half is taken back and replaced by 4, the size
            // of the whole pair in UTF-8. For "a", U+1F600, "b" without a mark the offsets are 0,
            // 1, -1, 5, 6, and dropping the -1 leaves 0, 1, 5, 6.
            off += 4 - int64_t(Encode(text.substr(i, 1), nEncoding, false).size());
            ++i;
            m.charOffsets.push_back(-1);  // placeholder, dropped below
            m.atLineEndMiddle.push_back(false);
        }
    }
    Model clean;
    clean.text = m.text;
    for (size_t k = 0; k < m.charOffsets.size(); ++k)
        if (m.charOffsets[k] >= 0) {
            clean.charOffsets.push_back(m.charOffsets[k]);
            clean.atLineEndMiddle.push_back(m.atLineEndMiddle[k]);
        }
    return clean;
}

// Hides a few runs of whole document lines as collapsed blocks do.
void CollapseSomeLines(CEditText& w, std::mt19937& rng)
{
    std::vector<int64_t> starts;  // first view line of every document line
    for (int64_t d = 0; d < w.GetDocLineCount(); ++d) {
        int64_t nDoc = 0, nView = 0, nStart = 0;
        int nAttr = 0;
        w.m_pLineTree->GetLineAttribute(d, nSELECT_DOC_LINES, nDoc, nAttr, nView, nStart);
        starts.push_back(nView);
    }
    starts.push_back(w.GetViewLineCount());
    w.m_collapseIndex.Reset();
    size_t k = 1 + rng() % 2;
    while (k + 1 < starts.size()) {
        const size_t nEnd = std::min(starts.size() - 1, k + 1 + rng() % 2);
        w.m_collapseIndex.AddHiddenLines(starts[k], starts[nEnd] - starts[k]);
        k = nEnd + 1 + rng() % 2;
    }
    w.m_collapseIndex.AddHiddenLines(w.GetViewLineCount(), 0);
    w.m_collapseIndex.Enable();
}

TEST_F(TextRows, RandomRoundTripsInEveryEncodingAndMode)
{
    FakeAlignment alignment;
    SetCmpAlignmentReader(&alignment);
    std::mt19937 rng(20240517);
    for (int nEncoding = ENCODING_ANSI; nEncoding <= ENCODING_UTF16BE; ++nEncoding) {
        for (int nLineEnd = LINE_END_DOS; nLineEnd <= LINE_END_MAC; ++nLineEnd) {
            for (int nMode = 0; nMode < 3; ++nMode) {  // plain, folded, compare pane
                const bool bBom = nEncoding != ENCODING_ANSI && rng() % 2;
                const std::u16string text = RandomText(rng, nEncoding, nLineEnd);
                Load(text, nEncoding, nLineEnd, bBom);
                const Model model = MakeModel(text, nEncoding, w.m_nBomLength);
                SCOPED_TRACE(testing::Message() << "encoding " << nEncoding << " line end " << nLineEnd
                                                << " mode " << nMode << " mark " << bBom);

                // The window is used again in every round, so folds, compare flag and alignment of
                // the last round are cleared before the mode's own state is set.
                w.m_collapseIndex.RemoveAll();
                w.m_collapseIndex.Reset();
                w.m_nEditFlags &= ~EF_COMPARE_MODE;
                w.SetCompareAlignment(nullptr, 0);
                if (nMode == 1) {
                    CollapseSomeLines(w, rng);
                } else if (nMode == 2) {
                    alignment.Build(w.GetViewLineCount(), rng);
                    w.SetCompareAlignment(alignment.Handle(), 1);
                    w.m_nEditFlags |= EF_COMPARE_MODE;
                    ASSERT_EQ(w.GetLineCount(), int64_t(alignment.rows.size()));
                }

                // Every character boundary on a shown row comes back.
                for (size_t k = 0; k < model.charOffsets.size(); ++k) {
                    if (model.atLineEndMiddle[k])
                        continue;
                    const int64_t off = model.charOffsets[k];
                    int64_t nDoc = 0, nViewLine = 0, nRowStart = 0;
                    w.GetRowByOffset(off, &nDoc, &nViewLine, &nRowStart);
                    // Long rows: a sample, and every place near a row start.
                    if (k % 41 != 0 && off - nRowStart > 8 && model.charOffsets.size() > 2000)
                        continue;
                    // A hidden line maps to some shown line, and that maps back to a different
                    // view line; this is how folded lines are recognised.
                    if (nMode == 1 && w.m_collapseIndex.CollapseShownLineToViewLine(
                                          w.m_collapseIndex.ViewLineToCollapseShownLine(nViewLine)) != nViewLine)
                        continue;  // folded away
                    w.SetCaretByOffset(off, 1);
                    ASSERT_EQ(w.PositionToOffset(w.m_nCaretLine, w.m_nCaretByte), off) << "offset " << off;
                    ASSERT_EQ(w.m_nAnchorLine, w.m_nCaretLine);
                }

                // Shown positions and document positions invert each other,
                // and the two buffer pairs agree.
                const int64_t nRows = w.GetLineCount();
                for (int64_t r = 0; r < nRows; ++r) {
                    if (w.ShownRowToViewLine(r) < 0)
                        continue;  // a gap row shows no text
                    const int64_t nLength = w.GetRowLength(r);
                    uint32_t nAttr = 0;
                    w.GetRowLineInfo(r + 1, &nAttr);
                    // The attribute comes from the next row. If that row does not begin a document
                    // line, it continues this one, and the end of this row is the same offset as
                    // its start.
                    const bool bEndsLine = r + 1 >= nRows || (nAttr & nIS_DOC_LINE_BEG);
                    // Steps of 1 + nLength / 7 test every position in rows shorter than 7 and at
                    // most seven in longer ones: length 70 gives 0, 11, 22 up to 66.
                    for (int64_t p = 0; p <= nLength; p += 1 + nLength / 7) {
                        if (p == nLength && !bEndsLine)
                            continue;  // the same place as the next row's start
                        // The conversions change their arguments in place, so each call gets its
                        // own copies and r and p stay as the values to return to.
                        int64_t d = r, q = p, d2 = r, q2 = p;
                        ASSERT_EQ(w.ShownToDocPosition(&d, &q), 1);
                        w.ShownToDocPositionRaw(&d2, &q2);
                        ASSERT_EQ(d, d2);
                        ASSERT_EQ(q, q2);
                        ASSERT_EQ(d, w.GetRowLineInfo(r, nullptr));
                        int64_t r2 = d, p2 = q, r3 = d, p3 = q;
                        w.DocToShownPosition(&r2, &p2);
                        w.DocToShownPositionRaw(&r3, &p3);
                        ASSERT_EQ(r2, r) << "position " << p;
                        ASSERT_EQ(p2, p);
                        ASSERT_EQ(r3, r2);
                        ASSERT_EQ(p3, p2);
                    }
                }
                w.SetCompareAlignment(nullptr, 0);
            }
        }
    }
}

TEST_F(TextRows, CompareRowsPassGapsForwardsAndStopAtTheLastLine)
{
    Load(u"l0\nl1\nl2\n", ENCODING_ANSI, LINE_END_UNIX);
    ASSERT_EQ(w.GetViewLineCount(), 4);
    // Left lines 0 1 2 3 against right lines 0 x x 1 2 3 y: rows 1, 2 and 6
    // are gaps on the left; row 4 differs.
    FakeAlignment alignment;
    SetCmpAlignmentReader(&alignment);
    const int64_t I = CMP_ALIGNED_ROW_IDENTICAL;
    alignment.rows = {0 | I, -1, -1, 1 | I, 2, 3 | I, -1};
    ASSERT_EQ(w.SetCompareAlignment(alignment.Handle(), 1), 7);
    EXPECT_EQ(w.m_nGutterWidth, g_nDigitWidth + 10);
    w.m_nEditFlags |= EF_COMPARE_MODE;
    EXPECT_EQ(w.GetLineCount(), 7) << "the compare rows, not the document's four lines";

    struct Case {
        int64_t row, docLine, offset;
        const char16_t* text;
    };
    const Case cases[] = {
        {0, 0, 0, u"l0"}, {1, 1, 3, u""}, {2, 1, 3, u""}, {3, 1, 3, u"l1"},
        {5, 3, 9, u""},   {6, 3, 9, u""}, {7, 3, 9, u""}, {100, 3, 9, u""},
    };
    for (const Case& c : cases) {
        uint32_t nAttr = 0;
        EXPECT_EQ(w.GetRowLineInfo(c.row, &nAttr), c.docLine) << "row " << c.row;
        EXPECT_EQ(w.RowToOffset(c.row), c.offset) << "row " << c.row;
        EXPECT_EQ(RowText(c.row), c.text) << "row " << c.row;
    }
    int64_t nIdentical = -1, nDifferent = -1;
    // Rows 0, 3 and 5 are identical and row 4 differs; the three gaps are counted in the total
    // alone, 3 + 1 + 3 = 7.
    EXPECT_EQ(w.CountCompareLines(&nIdentical, &nDifferent), 7);
    EXPECT_EQ(nIdentical, 3);
    EXPECT_EQ(nDifferent, 1);
    EXPECT_EQ(w.GetCompareRowText(3, g_szRowText), 2);
    EXPECT_EQ(w.GetCompareRowText(7, g_szRowText), 0);
    w.SetCaretByOffset(6, 1);
    EXPECT_EQ(w.m_nCaretLine, 4) << "line 2 is compare row 4";
    SetCmpAlignmentReader(nullptr);
}

} // namespace
