// Drawing one row of the text window: line number, coloured tokens with
// tabs expanded, selection, zero-width selection mark, block-tag frames,
// indent guides, the selected word, fold marks and hidden characters.

#include "editor/edit_colors.h"
#include "editor/edit_dc.h"
#include "editor/edit_text.h"

#include "core/global_component.h"

#include <QChar>

#include <algorithm>

namespace {

// The row being drawn (the largest row the index makes, and a
// terminator), the lexer's token buffer, and the line-number digits. Only
// one row is drawn at a time, on the UI thread.
constexpr int nDRAW_TEXT_UNITS = 65536;
// Steps 2 and 13 of DrawTextRow both write here, so step 13 destroys the row text that the steps
// before it read. The two extra units leave room for the terminator at index 65536 when a row
// fills the buffer.
char16_t s_szDrawText[nDRAW_TEXT_UNITS + 2];
char16_t s_szToken[nTOKEN_BUFFER_UNITS + 1];

// A bit of nLineAttr. A row without it gets an empty number cell, which is still painted.
constexpr uint32_t nDOC_LINE_START = 0x40000000;

// Walks a row text from its start, measuring as MeasureRowText does; the
// positions asked for only grow, so a row is walked once.
class CRowMeasure {
public:
    // Keeps the pointers and copies nothing, so the text and the width table must stay unchanged
    // while the object is in use. The default table holds the screen widths. The table is indexed
    // by the raw 16-bit unit, so the two halves of a surrogate pair are measured separately.
    CRowMeasure(const char16_t* pText, int64_t nLength, int nTab, const int* pWidths = g_anCharWidth)
        : m_pText(pText), m_nLength(nLength), m_nTab(nTab), m_pWidths(pWidths)
    {
    }
    int At(int64_t n)
    {
        // Positions outside the row are pulled to its ends, so a column of -1 measures 0 and one
        // past the end gives the full width.
        n = std::clamp<int64_t>(n, 0, m_nLength);
        // A smaller position than the last one starts again from zero, because the width of a tab
        // depends on what stands before it and cannot be subtracted. The result is the same, at
        // the cost of a new walk.
        if (n < m_nPos) {
            m_nPos = 0;
            m_nWidth = 0;
        }
        for (; m_nPos < n; ++m_nPos) {
            const char16_t c = m_pText[m_nPos];
            // A tab moves to the next stop, and by a full tab when already on one: with stops
            // every 32 pixels, 10 becomes (10 + 32) / 32 * 32 = 32, and 32 becomes 64. A tab width
            // of 0 gives tabs no width and avoids a division by zero.
            if (c == u'\t')
                m_nWidth = m_nTab > 0 ? (m_nWidth + m_nTab) / m_nTab * m_nTab : m_nWidth;
            else
                m_nWidth += m_pWidths[c];
        }
        return m_nWidth;
    }

private:
    const char16_t* m_pText;
    int64_t m_nLength;
    int m_nTab;
    const int* m_pWidths;
    int64_t m_nPos = 0;
    int m_nWidth = 0;
};

// Upper case of one unit, as an upper-cased copy of the row would hold it.
inline char32_t UpperUnit(char16_t c)
{
    // One unit gives one value, so offsets found in the comparison are also offsets in the row.
    // Halves of surrogate pairs come back unchanged.
    if (c < 0x80)
        return c >= u'a' && c <= u'z' ? char32_t(c - 32) : char32_t(c);
    return QChar::toUpper(char32_t(c));
}

// Writes the decimal digits without a terminator and returns their count. The output needs room
// for 20 units: a sign and 19 digits.
int FormatLineNumber(int64_t n, char16_t* pOut)
{
    char16_t digits[24];
    int k = 0;
    // Adding 1 before negating keeps the smallest int64_t from overflowing: it becomes the largest
    // positive value, and the final + 1 is done unsigned.
    uint64_t u = n < 0 ? uint64_t(-(n + 1)) + 1 : uint64_t(n);
    // The body runs once even for 0, which gives one digit. Digits come out lowest first, 305 as
    // 5, 0, 3, and the last loop turns them round.
    do {
        digits[k++] = char16_t(u'0' + u % 10);
        u /= 10;
    } while (u != 0);
    int len = 0;
    if (n < 0)
        pOut[len++] = u'-';
    while (k > 0)
        pOut[len++] = digits[--k];
    return len;
}

} // namespace

// Distance between tab stops on the screen: a space of 8 pixels and a tab of 4 give 32. Printing
// works out its own value in DrawTextRow.
int CEditText::TabPixelWidth() const
{
    return g_nSpaceWidth * m_nTabWidth;
}

// For a tab this is the full distance between stops, not the room it takes at a given column. Use
// MeasureRowText for a position inside a row.
int CEditText::GetCharWidth(char16_t nUnit)
{
    return nUnit == u'\t' ? TabPixelWidth() : g_anCharWidth[nUnit];
}

// Stops at n units or at a zero unit, whichever comes first, so n may lie past the end of a
// terminated text. It uses the screen widths and is not for printed rows.
int CEditText::MeasureRowText(const char16_t* pText, int64_t n)
{
    int64_t nLength = 0;
    while (nLength < n && pText[nLength] != 0)
        ++nLength;
    return CRowMeasure(pText, nLength, TabPixelWidth()).At(nLength);
}

// Every row of a compare pane can change with the alignment: the paint
// draws them all as compare rows.
void CEditText::DrawCompareRows()
{
    m_vPaintRequests.clear();
    InvalidateAll();
}

// The three entry points share one signature and differ in the mode they pass on. The unnamed
// uint32_t argument is ignored in each of them.
void CEditText::DrawRow(CEditDC* pDC, int nX, int nY, const char* pBytes, int64_t nCount, uint32_t,
                        int64_t nLineNumber, uint32_t nLineAttr, int64_t nRow, int nFlags)
{
    DrawTextRow(pDC, nX, nY, pBytes, nCount, nLineNumber, nLineAttr, nRow, nFlags, RowMode::Draw);
}

// Repaints the part of a row between m_nPaintSpanFrom and m_nPaintSpanTo, which must be set before
// the call. The collapsed shading, the rest of the row, the zero-width mark and the word
// highlights are left out in this mode.
void CEditText::DrawRowSpan(CEditDC* pDC, int nX, int nY, const char* pBytes, int64_t nCount, uint32_t,
                            int64_t nLineNumber, uint32_t nLineAttr, int64_t nRow, int nFlags)
{
    DrawTextRow(pDC, nX, nY, pBytes, nCount, nLineNumber, nLineAttr, nRow, nFlags, RowMode::Span);
}

// Draws with the printer metrics and ends after the background to the right of the text, so
// frames, guides, fold marks and hidden characters do not reach the paper.
void CEditText::PrintRow(CEditDC* pDC, int nX, int nY, const char* pBytes, int64_t nCount, uint32_t,
                         int64_t nLineNumber, uint32_t nLineAttr, int64_t nRow, int nFlags)
{
    DrawTextRow(pDC, nX, nY, pBytes, nCount, nLineNumber, nLineAttr, nRow, nFlags, RowMode::Print);
}

// Backgrounds and text go out first and the marks are laid over them, so the numbered steps must
// keep their order. nX shifts the text and what is aligned to it, while the number cell and the
// fold marks stay in place. nRow counts shown rows, without the lines hidden in collapsed blocks.
void CEditText::DrawTextRow(CEditDC* pDC, int nX, int nY, const char* pBytes, int64_t nCount, int64_t nLineNumber,
                            uint32_t nLineAttr, int64_t nRow, int nFlags, RowMode nMode)
{
    const bool bSpan = nMode == RowMode::Span;
    const bool bPrint = nMode == RowMode::Print;
    // The metrics of the screen or of the printer; a printed row reaches
    // from the left margin to the margin's right of the print width.
    const int rh = bPrint ? g_nPrintRowHeight : g_nRowHeight;
    const int* const pnWidths = bPrint ? g_arrPrintCharWidths : g_anCharWidth;
    const int nMaxCharWidth = bPrint ? g_nPrintMaxCharWidth : g_nMaxCharWidth;
    const int cw = bPrint ? g_nPrintLeftMargin + m_nPrintWidth : m_nClientWidth;
    if (bPrint) {
        // Set again for each printed row, so that a change of the space width or of m_nTabWidth
        // takes effect.
        g_nPrintTabWidth = g_nPrintSpaceWidth * m_nTabWidth;
        g_arrPrintCharWidths[0x09] = g_nPrintTabWidth;
    }
    const int T = bPrint ? g_nPrintTabWidth : TabPixelWidth();
    const bool bFolds = !bPrint && m_collapseIndex.IsInUse() != 0;

    // 1. The first row of a collapsed block is shaded.
    bool bCollapsedHead = false;
    // The block tree is asked by view line, so the shown row has to be converted first.
    if (bFolds && !bSpan) {
        int bStarts = 0, bCollapsed = 0, nBits = 0;
        m_codeBlockTree.GetBlockStateAtLine(m_collapseIndex.CollapseShownLineToViewLine(nRow), bStarts, bCollapsed,
                                            nBits);
        bCollapsedHead = (nBits & nBLOCK_COLLAPSED) != 0;
    }
    // On the screen the caret row wins over a compare difference, and that wins over a collapsed
    // head. In print, a differing row that is also the caret row keeps the plain background.
    uint32_t crRow = g_crColors[COLOR_EDITOR_BACKGROUND];
    if (bPrint) {
        if ((nFlags & DR_CMP_DIFFERENT) && !(nFlags & DR_CARET_ROW))
            crRow = g_crColors[COLOR_CMP_DIFFERENT_BACKGROUND];
    } else if (nFlags & DR_CARET_ROW)
        crRow = g_crColors[COLOR_EDITOR_ACTIVE_LINE_BACKGROUND];
    else if (nFlags & DR_CMP_DIFFERENT)
        crRow = g_crColors[COLOR_CMP_DIFFERENT_BACKGROUND];
    else if (bCollapsedHead)
        crRow = COLOR_COLLAPSED_HEAD;

    // 2. The text; a failed conversion shows an empty row.
    char16_t* text = s_szDrawText;
    int64_t nLength = 0;
    if (!(nFlags & DR_NO_LINE) && nCount > 0) {
        // The byte count is cut to what an int can hold, and the result is clamped so that a
        // negative return counts as an empty row.
        const int n = BytesToWide(0, 0, pBytes, int(std::min<int64_t>(nCount, INT32_MAX)), text, nDRAW_TEXT_UNITS);
        nLength = std::clamp(n, 0, nDRAW_TEXT_UNITS);
    }
    // Zero units inside the row become spaces one for one, so positions do not move. Without this
    // MeasureRowText would stop at the first of them and place the selection mark too far left.
    text[nLength] = 0;
    for (int64_t i = 0; i < nLength; ++i)
        if (text[i] == 0)
            text[i] = u' ';

    // 3. The line-number cell. A printed number stands at the margin, and
    // the text starts 10 pixels after its column.
    int nTextLeft = m_nGutterWidth;
    if (bPrint) {
        const int L = g_nPrintLeftMargin;
        if (g_bShowLineNumbers) {
            char16_t digits[24];
            const int nDigits = (nLineAttr & nDOC_LINE_START) ? FormatLineNumber(nLineNumber, digits) : 0;
            pDC->TextOut(L, nY, L, nY, L + m_nPrintGutterWidth - 2, nY + rh, digits, nDigits,
                         g_crColors[COLOR_EDITOR_LINE_INDEX_TEXT], g_crLineIndexBackground);
        } else {
            m_nPrintGutterWidth = 0;
        }
        nTextLeft = L + m_nPrintGutterWidth + 10;
    } else if (g_bShowLineNumbers || bSpan) {
        // A span redraw also comes here with line numbers off, and uses m_nGutterWidth as it
        // stands.
        char16_t digits[24];
        const int nDigits = (nLineAttr & nDOC_LINE_START) ? FormatLineNumber(nLineNumber, digits) : 0;
        pDC->TextOut(2, nY, 0, nY, m_nGutterWidth - 2, nY + rh, digits, nDigits,
                     g_crColors[COLOR_EDITOR_LINE_INDEX_TEXT], g_crLineIndexBackground);
    } else {
        // Drawing changes the member itself, so code that later reads the gutter width sees 3
        // while line numbers are off.
        m_nGutterWidth = 3;
        nTextLeft = m_nGutterWidth;
        // The column left of the strip would otherwise never be painted.
        pDC->FillSolidRect(0, nY, m_nGutterWidth - 2, nY + rh, g_crLineIndexBackground);
    }
    // The x of the row's first unit, which can lie left of the text area. Tab stops, frames and
    // guides are counted from here.
    const int x0 = nX + nTextLeft;

    // 4. The selected positions of the row; nothing is selected while a
    // print job runs.
    int64_t nFrom = 0, nTo = -1;
    if (!bPrint)
        GetSelectionInRow(nRow, &nFrom, &nTo, nLength);

    // 5. and 6. Tokens, each cut into at most three pieces at the selection.
    const int64_t nSpanFrom = m_nPaintSpanFrom, nSpanTo = m_nPaintSpanTo;
    // The lexer resumes from the state stored with the row, so a row can be coloured without
    // lexing the rows above it.
    uint32_t nState = LexStateFromEntry(nLineAttr);
    int64_t nPos = 0;
    int cx = x0;
    bool bEnd = false;
    // Text waiting to be output: units a to b, with x the position of unit a and l to r the
    // clipped rectangle. It holds no tabs, so its widths can simply be added up.
    struct struRun {
        bool bActive;
        int64_t a, b;
        int x, l, r;
        uint32_t crText, crBack;
    } run{};
    auto flushRun = [&] {
        if (!run.bActive)
            return;
        run.bActive = false;
        // Units wholly left of the rectangle are skipped and the walk stops
        // at the first unit past it.
        int64_t i = run.a;
        int xs = run.x;
        // With units of 8 pixels, x at -30 and the rectangle starting at 50, nine units are
        // skipped and output starts at 42, so a glyph cut by the left edge is still drawn.
        while (i < run.b && xs + pnWidths[text[i]] < run.l) {
            xs += pnWidths[text[i]];
            ++i;
        }
        int64_t e = i;
        for (int xe = xs; e < run.b && xe < run.r + nMaxCharWidth; ++e)
            xe += pnWidths[text[e]];
        pDC->TextOut(xs, nY, run.l, nY, run.r, nY + rh, text + i, int(e - i), run.crText, run.crBack);
    };
    // Measures units a to b from cx, outputs what is visible and moves cx on. The text colour
    // comes from nState as the lexer left it after the token, so a piece must be drawn before the
    // next token is fetched.
    auto drawPiece = [&](int64_t a, int64_t b, bool bSelected) {
        int w = 0;
        bool bTabs = false;
        for (int64_t i = a; i < b; ++i) {
            if (text[i] == u'\t') {
                const int g = w + cx - x0;
                // The stop is found from the row start and turned back into a width from cx. With
                // x0 = 40, T = 32 and cx = 60, the tab starts 20 pixels into the row, its stop is
                // at 72 and w becomes 12.
                w = T > 0 ? x0 + (T + g) / T * T - cx : w;
                bTabs = true;
            } else {
                w += pnWidths[text[i]];
            }
        }
        if (cx >= cw) {
            bEnd = true;
            return;
        }
        // A drag redraw outputs only the pieces that end inside its span.
        const bool bOutput = !bSpan || b > nSpanFrom;
        // The left limit keeps scrolled text out of the number cell. A piece that is wholly
        // clipped draws nothing but still moves cx, as later pieces depend on it.
        const int l = std::max(cx, nTextLeft), r = std::min(cx + w, cw);
        if (bOutput && cx + w >= nTextLeft && r > l) {
            uint32_t crText, crBack = crRow;
            if (bSelected) {
                crText = g_crColors[COLOR_EDITOR_SELECTED_TEXT];
                crBack = g_crColors[COLOR_EDITOR_SELECTED_TEXT_BACKGROUND];
            } else {
                switch (GetTokenClass(nState)) {
                case TokenClass::Comment:
                    crText = g_crColors[COLOR_EDITOR_COMMENTS];
                    break;
                case TokenClass::String:
                    crText = g_crColors[COLOR_EDITOR_TEXT_IN_QUOTATION_MARK];
                    break;
                case TokenClass::Keyword:
                    crText = g_crColors[COLOR_EDITOR_KEY_WORDS];
                    break;
                case TokenClass::Server:
                    crText = g_crColors[COLOR_EDITOR_WEB_SERVER_PAGE_TEXT];
                    break;
                default:
                    crText = g_crColors[COLOR_EDITOR_TEXT];
                    break;
                }
            }
            if (!bTabs) {
                // Neighbouring pieces of the same colours go out as one
                // run: the glyphs land where the width table puts them.
                if (run.bActive && run.b == a && run.r == l && run.crText == crText && run.crBack == crBack) {
                    // Only the end moves; x and l stay those of the first piece, because flushRun
                    // counts the widths from there.
                    run.b = b;
                    run.r = r;
                } else {
                    flushRun();
                    run = {true, a, b, cx, l, r, crText, crBack};
                }
            } else {
                // A tab is drawn as blank room up to its stop; the runs
                // between tabs start at their own x.
                flushRun();
                // The background of the whole piece is filled first, which also colours the room
                // of the tabs; the text between them then goes on top.
                pDC->FillSolidRect(l, nY, r, nY + rh, crBack);
                int xs = cx;
                int64_t i = a;
                while (i < b && xs < r) {
                    if (text[i] == u'\t') {
                        const int g = xs - x0;
                        xs = T > 0 ? x0 + (T + g) / T * T : xs;
                        ++i;
                        continue;
                    }
                    int64_t e = i;
                    int xe = xs;
                    while (e < b && text[e] != u'\t') {
                        xe += pnWidths[text[e]];
                        ++e;
                    }
                    if (xe >= l)
                        pDC->TextOut(xs, nY, std::max(xs, l), nY, std::min(xe, r), nY + rh, text + i, int(e - i),
                                     crText, crBack);
                    xs = xe;
                    i = e;
                }
            }
        }
        cx += w;
    };
    while (!bEnd && cx < cw) {
        const int64_t nStart = nPos;
        // Without an adapter no text is drawn and the row shows its background alone. The test
        // that nPos has grown keeps a lexer that makes no progress from looping for ever.
        if (m_pActiveAdapter == nullptr ||
            !m_pActiveAdapter->GetNextToken(this, text, nLength, &nPos, s_szToken, &nState) || nPos <= nStart)
            break;
        const int64_t nEndTok = nPos;
        int64_t p = nStart;
        auto piece = [&](int64_t a, int64_t b, bool bSel) {
            // A drag redraw walks only the pieces that start before its end.
            if (bSpan && a >= nSpanTo && a < b)
                bEnd = true;
            if (bEnd)
                return false;
            if (a < b)
                drawPiece(a, b, bSel);
            return !bEnd;
        };
        // For a token at 4 to 12 and a selection of 6 to 9, the pieces are 4 to 6 plain, 6 to 9
        // selected and 9 to 12 plain. If the selection runs on to 20, the second cut is skipped
        // and 6 to 12 goes out selected by the last test.
        if (nStart < nFrom && nFrom <= nEndTok) {
            if (!piece(nStart, nFrom, false))
                break;
            p = nFrom;
        }
        if (p <= nTo && nTo <= nEndTok) {
            if (!piece(p, nTo, true))
                break;
            p = nTo;
        }
        if (p < nEndTok && !piece(p, nEndTok, p >= nFrom && nTo >= nEndTok))
            break;
    }

    // The last run is still waiting here. It must go out before the marks, or its background would
    // cover them.
    flushRun();

    if (bPrint) {
        // 7. The rest of the row; a printed row has nothing more.
        cx = std::max(cx, nTextLeft);
        if (cx < cw)
            pDC->FillSolidRect(cx, nY, cw, nY + rh, crRow);
        return;
    }

    if (!bSpan) {
        // 7. The rest of the row.
        cx = std::max(cx, m_nGutterWidth);
        if (cx < cw)
            pDC->FillSolidRect(cx, nY, cw, nY + rh, crRow);

        // 8. The zero-width selection mark.
        if (nFrom == nTo || nFrom > nLength) {
            const int m = MeasureRowText(text, nFrom);
            const int mx = m_nGutterWidth + m + nX;
            bool bDraw = true;
            // The caret's row gets no mark at its left edge when the selection was dragged
            // downwards, nor in a column selection over several rows whose two sides coincide.
            if (nRow == m_nCaretLine) {
                if (m == 0 && m_nCaretLine > m_nAnchorLine)
                    bDraw = false;
                if ((m_nEditFlags & EF_COLUMN_MODE) && m_nAnchorLine != m_nCaretLine &&
                    m_nAnchorByte == m_nCaretByte)
                    bDraw = false;
            }
            if (bDraw && m_nGutterWidth <= mx && mx <= cw - 2) {
                uint32_t cr = g_crColors[COLOR_EDITOR_SELECTED_TEXT_BACKGROUND];
                // With this flag the bar takes a background colour, so on an otherwise plain row
                // it leaves nothing visible.
                if (nFlags & DR_SINGLE_ROW)
                    cr = bCollapsedHead ? COLOR_COLLAPSED_HEAD : g_crColors[COLOR_EDITOR_BACKGROUND];
                pDC->FillSolidRect(mx, nY, mx + 2, nY + rh, cr);
            }
        }
    }

    // Shared by the tag frames and the word highlights; it reads s_szDrawText and loses its
    // meaning once step 13 refills that buffer.
    CRowMeasure measure(text, nLength, T);

    // 9. Frames around the block tags of the block holding the caret.
    if (m_pActiveAdapter) {
        for (int k = 0; k < 2; ++k) {
            // The -1 stays if the adapter reports no tag, and then no frame is drawn. With folds,
            // the tag's line is converted to a shown row before it is compared with nRow.
            int64_t nTagLine = -1;
            int nCol = -1, nColAfter = -1;
            if (k == 0)
                m_pActiveAdapter->GetBlockStartTag(&nTagLine, &nCol, &nColAfter);
            else
                m_pActiveAdapter->GetBlockEndTag(&nTagLine, &nCol, &nColAfter);
            if (nTagLine >= 0 && bFolds)
                nTagLine = m_collapseIndex.ViewLineToCollapseShownLine(nTagLine);
            if (nTagLine < 0 || nTagLine != nRow)
                continue;
            const int l = x0 + measure.At(nCol), r = x0 + measure.At(nColAfter);
            if (l >= m_nGutterWidth)
                pDC->FrameRect(l, nY, r, nY + rh, 0x808080);
        }
    }

    // 10. Indent guides at the tab stops strictly inside the indentation.
    if (g_bDrawVerticalIndentLines && m_nTabWidth > 0) {
        int64_t c = 0;
        for (int64_t i = 0; i < nLength; ++i) {
            if (text[i] == u' ')
                ++c;
            else if (text[i] == u'\t')
                c = (c + m_nTabWidth) / m_nTabWidth * m_nTabWidth;
            else
                break;
        }
        // Counted in columns, not pixels. With a tab of 4, an indentation of 8 gives (8 - 1) / 4 =
        // 1 guide, at column 4, and one of 9 gives guides at 4 and 8. The column where the text
        // starts never gets one.
        const int64_t nLevels = c > 0 ? (c - 1) / m_nTabWidth : 0;
        for (int64_t n = 1; n <= nLevels; ++n) {
            const int64_t gx = n * T + x0;
            if (gx >= cw)
                break;
            if (gx >= m_nGutterWidth)
                pDC->Line(int(gx), nY, int(gx), nY + rh, PEN_LIGHT_GREY_DOTTED);
        }
    }

    // 11. Other occurrences of the selected word.
    const int64_t L = m_strSelectedWord.size();
    if (!bSpan && g_bHighlightSelectedWords && L > 0) {
        // The row is upper-cased unit by unit but the word is compared as it is, so
        // m_strSelectedWord must already be in upper case to match.
        const char16_t* word = reinterpret_cast<const char16_t*>(m_strSelectedWord.utf16());
        for (int64_t s = 0; s + L <= nLength;) {
            int64_t i = s;
            for (; i + L <= nLength; ++i) {
                int64_t j = 0;
                while (j < L && UpperUnit(text[i + j]) == char32_t(word[j]))
                    ++j;
                if (j == L)
                    break;
            }
            if (i + L > nLength)
                break;
            int64_t e = i + L;
            // The unit after a match is passed over: a word of 3 found at 4 continues at 8. An
            // occurrence starting at 7 would directly follow the word's last unit and, if that is
            // a word character, would be rejected anyway.
            s = i + L + 1;
            // Only whole words count, and on the caret row a match that starts at the anchor or
            // the caret is left alone, as it is the selection itself.
            if ((i > 0 && CGlobalComponent::IsWordChar(text[i - 1])) ||
                (e < nLength && CGlobalComponent::IsWordChar(text[e])) ||
                (nRow == m_nCaretLine && (i == m_nAnchorByte || i == m_nCaretByte)))
                continue;
            int x1 = x0 + measure.At(i);
            int x2 = x0 + measure.At(e);
            if (x1 > cw)
                break;
            if (x2 < m_nGutterWidth)
                continue;
            // Trims whole units at both edges, so a glyph that is cut by an edge is not
            // highlighted. Stepping e back makes the measure walk the row again.
            while (x1 < m_nGutterWidth && i < e)
                x1 = x0 + measure.At(++i);
            while (x2 > cw && e > i)
                x2 = x0 + measure.At(--e);
            // Draws the word anew in the plain text colour, over its syntax colour.
            pDC->TextOut(x1, nY, x1, nY, x2, nY + rh, text + i, int(e - i), g_crColors[COLOR_EDITOR_TEXT],
                         g_crColors[COLOR_HIGHLIGHTED_SELECTED_WORDS_BACKGROUND]);
        }
    }

    // 12. Fold marks.
    if (bFolds) {
        // Step 3 has just repainted the gutter, also in a span redraw, so the marks must be drawn
        // again each time.
        int bStarts = 0, bCollapsed = 0, d = 0, k = 0, nBits = 0;
        m_codeBlockTree.GetBlockInfoAtLine(m_collapseIndex.CollapseShownLineToViewLine(nRow), bStarts, bCollapsed,
                                           d, k, nBits);
        // A box with its own mark is filled in grey below, so its sign needs the lighter pen to
        // show.
        const int nPen = (nBits & nBLOCK_STARTS_HERE) && (nBits & nBLOCK_OWN_MARK) ? PEN_LIGHT_GREY : PEN_GREY;
        const int s = g_nSmallRowHeight;
        // Rounded to an odd size so that the sign has a middle pixel: 9 stays 9 and 10 becomes 11,
        // with the middle at s / 2 = 5.
        const int o = (s / 2) * 2 + 1;
        const int left = m_nGutterWidth - o - 4, right = m_nGutterWidth - 4;
        const int top = nY + (rh - o) / 2 + 1, bottom = top + o;
        if (nBits & nBLOCK_STARTS_HERE) {
            pDC->FrameRect(left, top, right, bottom, 0x808080);
            if (nBits & nBLOCK_OWN_MARK)
                pDC->FillSolidRect(left, top, right, bottom, 0x808080);
            pDC->Line(left + 2, top + s / 2, right - 2, top + s / 2, nPen);
            // The second stroke turns the minus of an open block into the plus of a collapsed one.
            if (nBits & nBLOCK_COLLAPSED)
                pDC->Line(left + s / 2, top + 2, left + s / 2, bottom - 2, nPen);
        } else {
            // Lines stand 2 pixels apart. The first k run through the whole row and the others end
            // at half height, the one at k turning right towards the text. With d = 3 and k = 1
            // that is one full line, one with a corner and one short line.
            for (int i = 0; i < d; ++i) {
                const int gx = left + 2 * i;
                if (gx > right)
                    break;
                if (i < k) {
                    pDC->Line(gx, nY, gx, nY + rh, nPen);
                } else {
                    pDC->Line(gx, nY, gx, nY + rh / 2, nPen);
                    if (i == k)
                        pDC->Line(gx, nY + rh / 2, right, nY + rh / 2, nPen);
                }
            }
        }
    }

    // 13. Hidden characters, on the row's text with its line end.
    if (g_bTextShowHiddenCharacters) {
        int64_t nIndex = nRow;
        if (!(m_nEditFlags & EF_COMPARE_MODE) && bFolds)
            nIndex = m_collapseIndex.CollapseShownLineToViewLine(nRow);
        // Overwrites the buffer that text points to, so nothing after this may use text, nLength
        // or measure. This step has to stay last.
        const int64_t n = std::clamp<int64_t>(GetAlignedLineTextW(nIndex, s_szDrawText), 0, nDRAW_TEXT_UNITS);
        const char16_t* line = s_szDrawText;
        // A new measure is needed, because the earlier one remembers a width that belongs to the
        // replaced text.
        CRowMeasure lineMeasure(line, n, T);
        for (int64_t i = 0; i < n; ++i) {
            const char16_t c = line[i];
            if (c == u' ' || c == u'\t') {
                const int x1 = x0 + lineMeasure.At(i);
                const int x2 = x0 + lineMeasure.At(i + 1);
                if (x1 < m_nGutterWidth || x2 >= cw)
                    continue;
                // A flat bracket under the space, open at the top. A tab gets a second one inside
                // it, one pixel in, so the two can be told apart.
                pDC->Line(x1 + 2, nY + rh - 5, x1 + 2, nY + rh - 2, PEN_GREY);
                pDC->Line(x1 + 2, nY + rh - 2, x2 - 2, nY + rh - 2, PEN_GREY);
                pDC->Line(x2 - 2, nY + rh - 2, x2 - 2, nY + rh - 6, PEN_GREY);
                if (c == u'\t') {
                    pDC->Line(x1 + 3, nY + rh - 5, x1 + 3, nY + rh - 3, PEN_GREY);
                    pDC->Line(x1 + 3, nY + rh - 3, x2 - 3, nY + rh - 3, PEN_GREY);
                    pDC->Line(x2 - 3, nY + rh - 3, x2 - 3, nY + rh - 6, PEN_GREY);
                }
            } else if (c == u'\r' || c == u'\n') {
                int x = x0 + lineMeasure.At(i) + 2;
                // The second unit of a line end is moved right by the width of one mark, so that
                // with a row height of 20 the two arrows start 16 pixels further apart and do not
                // overlap.
                if (i > 0 && (line[i - 1] == u'\r' || line[i - 1] == u'\n'))
                    x += rh - 4;
                const int ex = x + rh - 4;
                if (x < m_nGutterWidth || ex >= cw)
                    continue;
                if (c == u'\r') {
                    pDC->Line(x, nY + rh - 2, ex, nY + 2, PEN_GREY);
                    pDC->Line(x, nY + rh - 2, x, nY + rh - 6, PEN_GREY);
                    pDC->Line(x, nY + rh - 2, x + 4, nY + rh - 2, PEN_GREY);
                } else {
                    // Three parallel strokes make this arrow thicker than the one for a carriage
                    // return, which has the same direction.
                    pDC->Line(x, nY + rh - 2, ex, nY + 2, PEN_GREY);
                    pDC->Line(x, nY + rh - 3, ex, nY + 1, PEN_GREY);
                    pDC->Line(x + 1, nY + rh - 2, ex + 1, nY + 2, PEN_GREY);
                    pDC->Line(x, nY + rh - 2, x, nY + rh - 7, PEN_GREY);
                    pDC->Line(x, nY + rh - 2, x + 5, nY + rh - 2, PEN_GREY);
                }
            }
        }
    }
}
