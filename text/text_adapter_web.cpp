/*
 * Follows a web page byte by byte and reports, as state bits at line ends and breaks, whether the
 * text is in a tag, a string, a comment, a script element or server code. A hook built for a
 * single call takes six starting states, the tags of the syntax record and the encoding, and the
 * row scans drive it through its callbacks. On a byte, the server code boundary comes first, then
 * comments and strings, then tags, because the later steps read flags the earlier ones set. Markup
 * and server code share the comment and string flags, so the markup's values are set aside while
 * server code runs.
 */
#include "text/dynamic_tree.h"
#include "text/syntax_record.h"
#include "text/text_adapter.h"
#include "text/text_adapter_state_scan.h"

#include <cstring>

// The scan of web pages with server code, which XML documents use too.

namespace {

uint32_t Bit(bool b, uint32_t nMask) { return b ? nMask : 0u; }

// The longest text looked for is "</SCRIPT>", 9 characters, so 10 places hold it. A longer search
// text needs a larger window.
constexpr int kWindow = 10;

class CWebScanHook : public CScanStateHook {
public:
    // anStates holds, in order: block comment, server code, string 1, string 2, tag, script. Both
    // scan functions below must fill it in that order.
    CWebScanHook(const struSyntaxRecord* pRecord, int nEncoding, const int anStates[6])
        : m_bBlockComment(anStates[0] != 0),
          m_bServerCode(anStates[1] != 0),
          m_bString1(anStates[2] != 0),
          m_bString2(anStates[3] != 0),
          m_bInTag(anStates[4] != 0),
          m_bInScript(anStates[5] != 0)
    {
        // Without a record of its own the matchers stay at length 0 and never match, so only HTML
        // comments, tags and script elements are followed.
        if (pRecord && pRecord != &g_DefaultSyntaxRecord) {
            const struEncodedMarker* e = pRecord->m_aEncoded;
            m_serverStart.Set(e[ENC_WEB_CODE_START]);
            m_serverEnd.Set(e[ENC_WEB_CODE_END]);
            m_lineComment.Set(e[ENC_LINE_COMMENT]);
            m_blockStart.Set(e[ENC_BLOCK_COMMENT_START]);
            m_blockEnd.Set(e[ENC_BLOCK_COMMENT_END]);
            // Six entries in a row from ENC_TEXT_DELIMITER1: a delimiter and its two escapes for
            // string 1, then the same three for string 2.
            m_serverString1.Set(e[ENC_TEXT_DELIMITER1], e[ENC_TEXT_DELIMITER1 + 1], e[ENC_TEXT_DELIMITER1 + 2]);
            m_serverString2.Set(e[ENC_TEXT_DELIMITER1 + 3], e[ENC_TEXT_DELIMITER1 + 4],
                                e[ENC_TEXT_DELIMITER1 + 5]);
            m_htmlString1.Set(e[ENC_MARKUP_DELIMITER1], e[ENC_MARKUP_ESCAPE1], e[ENC_MARKUP_ESCAPE1 + 1]);
            m_htmlString2.Set(e[ENC_MARKUP_DELIMITER2], e[ENC_MARKUP_ESCAPE2], e[ENC_MARKUP_ESCAPE2 + 1]);
            m_continuation.Set(e[ENC_LINE_CONTINUATION]);
            m_nContinuationMode = pRecord->m_nLineContinuationMode;
        }
        // The encoding indexes the HTML comment tables; outside 0 to 3 those two matchers stay
        // empty and no HTML comment is found.
        if (nEncoding >= 0 && nEncoding <= 3) {
            m_htmlStart.Set(g_aHtmlCommentStart[nEncoding].m_szBytes, g_aHtmlCommentStart[nEncoding].m_nLength);
            m_htmlEnd.Set(g_aHtmlCommentEnd[nEncoding].m_szBytes, g_aHtmlCommentEnd[nEncoding].m_nLength);
        }
        ClearWindows();
        SaveAtBreakPoint();
    }

    void OnRebuild() override
    {
        m_bBlockComment = m_bServerCode = m_bString1 = m_bString2 = m_bInTag = m_bInScript = false;
        m_bHtml1Open = m_bHtml2Open = false;
    }
    uint32_t StartBits() override
    {
        return Bits(m_bBlockComment, m_bServerCode, m_bString1, m_bString2) | TagBits();
    }

    uint32_t OnLineEnd(unsigned char) override
    {
        // Tags are followed within a line: the next line starts with empty
        // windows, so its states depend only on the state at its start, as
        // a re-index from there and the lexer of each row need.
        const bool bEnds = m_bServerCode && m_nContinuationMode != nLINE_CONTINUATION_ANY && !m_bContinuationSeen;
        // Taken before the flags below are cleared. A line comment is left out of the bits because
        // it ends with its line.
        const uint32_t n =
            Bits(m_bBlockComment, m_bServerCode, m_bString1 && !bEnds, m_bString2 && !bEnds) | TagBits();
        m_bLineComment = false;
        if (bEnds) {
            m_bString1 = m_bString2 = false;
            m_bHtml1Open = m_bHtml2Open = false;
        }
        m_bContinuationSeen = false;
        // No tag runs across a line end; a re-index that starts on the next
        // row could not know a partial match either.
        for (CTagMatch* pMatch : {&m_serverStart, &m_serverEnd, &m_lineComment, &m_blockStart, &m_blockEnd,
                                  &m_htmlStart, &m_htmlEnd, &m_continuation})
            pMatch->Reset();
        for (CStringTags* pTags : {&m_serverString1, &m_serverString2, &m_htmlString1, &m_htmlString2})
            pTags->Reset();
        ClearWindows();
        SaveAtBreakPoint();
        return n;
    }

    uint32_t OnBreak(bool bAtBreakPoint) override
    {
        uint32_t n;
        // A wrap at a break point lies behind the bytes already read, so the comment, server code
        // and string flags come from the copy taken there. A running line comment is reported as a
        // block comment, which makes the next row of the same line start inside it;
        // m_bBlockComment itself is not changed.
        if (bAtBreakPoint)
            n = Bits(m_bSavedBlock || m_bLineComment, m_bSavedServer, m_bSavedString1, m_bSavedString2);
        else
            n = Bits(m_bBlockComment || m_bLineComment, m_bServerCode, m_bString1, m_bString2);
        // The new row start becomes the saved position, in case the row has no break point of its
        // own.
        SaveAtBreakPoint();
        return n | TagBits();
    }

    void OnBreakPoint() override { SaveAtBreakPoint(); }

    void OnContinuation(unsigned char b) override
    {
        if (!m_bServerCode)
            return;
        // In this mode, later text in the string cancels a continuation tag, so the tag has to
        // stand last on the line. The cancelling comes before the match, or the byte that
        // completes the tag would undo it.
        if ((m_bString1 || m_bString2) && m_nContinuationMode == nLINE_CONTINUATION_CHAR && b != '\r' &&
            b != '\n' && b != 0)
            m_bContinuationSeen = false;
        if (m_continuation.Step(b))
            m_bContinuationSeen = true;
    }

    void OnByte(unsigned char b) override
    {
        if (b >= 0x80) {
            // The windows hold ASCII only: nothing is followed on this byte.
            m_lineComment.Reset();
            m_blockStart.Reset();
            m_blockEnd.Reset();
            return;
        }
        Shift(b);

        // Server code boundary.
        if (m_bServerCode) {
            // Tested whatever comment or string is open, so with an end tag of %> those two
            // characters leave server code even inside a server string.
            if (m_serverEnd.Step(b)) {
                m_bServerCode = false;
                // Back to the markup around the code: in href="<% x %>" string 1 was open at the
                // start tag and is open again here, so the last quote closes it.
                m_bBlockComment = m_bSavedCodeBlock;
                m_bString1 = m_bHtml1Open = m_bSavedCodeString1;
                m_bString2 = m_bHtml2Open = m_bSavedCodeString2;
            }
        } else if (m_serverStart.Step(b)) {
            m_bServerCode = true;
            // One saved set is enough, since a start tag is looked for only while server code is
            // off.
            m_bSavedCodeBlock = m_bBlockComment;
            m_bSavedCodeString1 = m_bString1;
            m_bSavedCodeString2 = m_bString2;
            m_bBlockComment = m_bString1 = m_bString2 = false;
            m_bHtml1Open = m_bHtml2Open = false;
        }

        if (m_bServerCode && !m_bBlockComment && !m_bString1 && !m_bString2 && m_lineComment.Step(b))
            m_bLineComment = true;

        bool bStartedHere = false;
        if (!m_bLineComment && !m_bBlockComment) {
            if (m_bServerCode) {
                if (m_bInTag && !m_bString2)
                    m_serverString1.Step(b, m_bString1);
                if (m_bInTag && !m_bString1)
                    m_serverString2.Step(b, m_bString2);
            } else {
                if (m_bInTag && !m_bString2) {
                    // The open flag is taken afresh from m_bString1, so a scan that starts inside
                    // a string of a tag knows it from the first ASCII byte, although the
                    // constructor is not given this flag.
                    m_bHtml1Open = m_bString1;
                    m_htmlString1.Step(b, m_bHtml1Open);
                    m_bString1 = m_bHtml1Open;
                }
                // Each delimiter is ignored while the other string is open: with quote and
                // apostrophe as delimiters, the apostrophe in title="it's" opens nothing.
                if (m_bInTag && !m_bString1) {
                    m_bHtml2Open = m_bString2;
                    m_htmlString2.Step(b, m_bHtml2Open);
                    m_bString2 = m_bHtml2Open;
                }
            }
            if (!m_bString1 && !m_bString2 && (m_bServerCode ? m_blockStart : m_htmlStart).Step(b)) {
                m_bBlockComment = true;
                bStartedHere = true;
            }
        }
        if (!m_bString1 && !m_bString2) {
            CTagMatch& end = m_bServerCode ? m_blockEnd : m_htmlEnd;
            const bool bEnd = end.Step(b);
            if (bStartedHere)
                end.Reset();   // a start tag's last byte never ends the comment
            else if (bEnd)
                m_bBlockComment = false;
        }

        // Must come last: in "<%" the second character has already switched server code on, so the
        // "<" before it is not taken for a tag.
        FollowTags();
    }

private:
    static uint32_t Bits(bool bBlock, bool bServer, bool bString1, bool bString2)
    {
        return Bit(bBlock, nIS_IN_BLOCK_COMMENT) | Bit(bServer, nIS_IN_SERVER_CODE) | Bit(bString1, nIS_IN_STRING1) |
               Bit(bString2, nIS_IN_STRING2);
    }
    uint32_t TagBits() const { return Bit(m_bInTag, nIS_IN_TAG) | Bit(m_bInScript, nIS_IN_SCRIPT); }

    void SaveAtBreakPoint()
    {
        m_bSavedBlock = m_bBlockComment;
        m_bSavedServer = m_bServerCode;
        m_bSavedString1 = m_bString1;
        m_bSavedString2 = m_bString2;
    }

    void ClearWindows()
    {
        std::memset(m_acRaw, 0, sizeof m_acRaw);
        std::memset(m_acUpper, 0, sizeof m_acUpper);
        m_bCodePrevious = m_bCodeCurrent = false;
    }

    void Shift(unsigned char b)
    {
        std::memmove(m_acRaw, m_acRaw + 1, kWindow - 1);
        std::memmove(m_acUpper, m_acUpper + 1, kWindow - 1);
        m_acRaw[kWindow - 1] = char(b);
        m_acUpper[kWindow - 1] = char(b >= 'a' && b <= 'z' ? b - 'a' + 'A' : b);
    }

    // n must not exceed kWindow, as the comparison starts n places before the window's end.
    bool UpperEndsWith(const char* psz, int n) const
    {
        return std::memcmp(m_acUpper + kWindow - n, psz, size_t(n)) == 0;
    }

    // Tags and script elements, on the windows after a character.
    void FollowTags()
    {
        // The state before this character is kept because the ">" that ends server code or a
        // comment has already switched it off; m_bCodePrevious still tells that this ">" does not
        // close a tag.
        m_bCodePrevious = m_bCodeCurrent;
        m_bCodeCurrent = m_bServerCode || m_bBlockComment || m_bLineComment || m_bInScript;
        const bool bNoHtmlString = !m_bHtml1Open && !m_bHtml2Open;
        char* w = m_acRaw;
        if (bNoHtmlString && !m_bCodeCurrent) {
            // "<" and any character but "!", or a "<" three back ("<!DOCTYPE").
            if (w[kWindow - 2] == '<' && w[kWindow - 1] != '!') {
                m_bInTag = true;
                // Blanked so that the same "<" is not found again two characters later. Only the
                // raw window changes; m_acUpper keeps it for the "<SCRIPT" test.
                w[kWindow - 2] = ' ';
            }
            // For "<!" the decision waits for the fourth character: "<!DO" is a tag, while "<!--"
            // has by then opened a comment and does not get here.
            if (w[kWindow - 4] == '<') {
                m_bInTag = true;
                w[kWindow - 4] = ' ';
            }
        }
        if (bNoHtmlString && !m_bCodePrevious && w[kWindow - 1] == '>') {
            m_bInTag = false;
            m_bString1 = m_bString2 = false;
            m_bHtml1Open = m_bHtml2Open = false;
            m_serverString1.ResetEscapes();
            m_serverString2.ResetEscapes();
            m_htmlString1.ResetEscapes();
            m_htmlString2.ResetEscapes();
            // Drops any "<" still waiting: without this, "<!>x" would open a tag at the x, with
            // the "<" four places from the end.
            std::memset(m_acRaw, 0, sizeof m_acRaw);
        }
        if (bNoHtmlString && !m_bCodeCurrent && UpperEndsWith("<SCRIPT", 7)) {
            m_bInScript = true;
            // Markup strings are followed only in a tag, so quotes in the script, and in the rest
            // of its start tag, open nothing.
            m_bInTag = false;
        }
        // Not tied to m_bCodeCurrent, which is true all through a script and would keep the end
        // tag from being seen.
        if (bNoHtmlString && m_bInScript && UpperEndsWith("</SCRIPT>", 9))
            m_bInScript = false;
    }

    CTagMatch m_serverStart, m_serverEnd, m_lineComment, m_blockStart, m_blockEnd, m_htmlStart, m_htmlEnd,
        m_continuation;
    CStringTags m_serverString1, m_serverString2, m_htmlString1, m_htmlString2;
    int m_nContinuationMode = nLINE_CONTINUATION_ANY;

    bool m_bBlockComment;
    bool m_bServerCode;
    bool m_bString1;
    bool m_bString2;
    bool m_bInTag;
    bool m_bInScript;
    bool m_bLineComment = false;
    // Set for markup strings only, unlike m_bString1 and m_bString2, which server strings use as
    // well. FollowTags ignores tag characters while one of these is set.
    bool m_bHtml1Open = false;
    bool m_bHtml2Open = false;
    bool m_bContinuationSeen = false;
    // Saved when server code begins, restored when it ends.
    bool m_bSavedCodeBlock = false;
    bool m_bSavedCodeString1 = false;
    bool m_bSavedCodeString2 = false;
    // Taken at each break point and row start.
    bool m_bSavedBlock = false;
    bool m_bSavedServer = false;
    bool m_bSavedString1 = false;
    bool m_bSavedString2 = false;

    // The last bytes of the line, newest at the end: one copy as read, in which a used "<" is
    // blanked, and one in capitals, so that script tags match in either case.
    char m_acRaw[kWindow];
    char m_acUpper[kWindow];
    bool m_bCodePrevious = false;
    bool m_bCodeCurrent = false;
};

} // namespace

int CTextAdapterWebPage::ScanLines(CTextAdapterWindow* pWnd, int64_t nStart, int64_t nEnd, int bWrap,
                                   int nState29, int nState28, int nState27, int nState26, int nState25,
                                   int nState24, int bFirstRow, int bNeverRebuild, int nWrapWidth)
{
    if (!pWnd || !pWnd->GetAdapterLineTree())
        return 1;
    const int anStates[6] = {nState29, nState28, nState27, nState26, nState25, nState24};
    CWebScanHook hook(pWnd->GetAdapterSyntaxRecord(), pWnd->GetAdapterEncoding(), anStates);
    // Filled by the scan and passed on to the finishing step, which therefore has to run after it.
    int64_t aScanned[2] = {0, 0};
    ScanPlainLines(pWnd, nStart, nEnd, bWrap, bFirstRow, bNeverRebuild, nWrapWidth, &hook, aScanned);
    FinishStateScan(pWnd, aScanned[0], aScanned[1], bNeverRebuild);
    return 1;
}

int CTextAdapterWebPage::BuildPrintLineIndex(CTextAdapterWindow* pWnd, int64_t nStart, int64_t nEnd, int bWrap,
                                             int nState29, int nState28, int nState27, int nState26, int nState25,
                                             int nState24)
{
    if (!pWnd)
        return 1;
    const int anStates[6] = {nState29, nState28, nState27, nState26, nState25, nState24};
    CWebScanHook hook(pWnd->GetAdapterSyntaxRecord(), pWnd->GetAdapterEncoding(), anStates);
    ScanPrintLines(pWnd, nStart, nEnd, bWrap, &hook);
    return 1;
}
