/*
 * Follows comments and strings byte by byte while lines are indexed, so that a row can carry bits
 * saying what is open where it starts. ScanLines and BuildPrintLineIndex hand a CCodeScanHook to
 * the line scan, and the hook feeds its CTagMatch and CStringTags matchers, which keep partial
 * matches from byte to byte. After ScanLines has scanned, FinishStateScan rescans the block tags,
 * builds the collapse index and sets the gutter width, in this order because the later steps read
 * the tree the first one fills.
 */
#include "text/code_block_tree.h"
#include "text/dynamic_tree.h"
#include "text/dynamic_tree_dummy_nodes.h"
#include "text/syntax_record.h"
#include "text/text_adapter.h"
#include "text/text_adapter_state_scan.h"

#include <algorithm>

// ---- CTagMatch ----

void CTagMatch::Set(const struEncodedMarker& marker)
{
    // The clamp keeps the length within the marker's byte array.
    Set(marker.m_szBytes, std::clamp(marker.m_nLength, 0, nENCODED_MARKER_BYTES));
}

void CTagMatch::Set(const char* pBytes, int nLength)
{
    // Only the pointer is kept, so the bytes must outlive the matcher. A null pointer or negative
    // length gives an empty marker, which Step never completes.
    m_pBytes = pBytes;
    m_nLength = pBytes ? std::max(nLength, 0) : 0;
    m_nMatched = 0;
}

// Takes the next byte and returns true when it completes the marker; the match then starts afresh.
bool CTagMatch::Step(unsigned char b)
{
    if (m_nLength == 0)
        return false;
    if (static_cast<unsigned char>(m_pBytes[m_nMatched]) == b) {
        if (++m_nMatched == m_nLength) {
            m_nMatched = 0;
            return true;
        }
        return false;
    }
    // A mismatch need not mean starting over: in the input "aaab" the marker "aab" begins at the
    // second a. NextMatchLength therefore decides how much stays matched. A one-byte marker has no
    // shorter beginning to fall back to.
    m_nMatched = m_nLength == 1 ? 0 : CTextAdapter::NextMatchLength(m_pBytes, m_nLength, m_nMatched, b);
    return false;
}

// ---- CStringTags ----

void CStringTags::Set(const struEncodedMarker& delimiter, const struEncodedMarker& escapeA,
                      const struEncodedMarker& escapeB)
{
    m_delimiter.Set(delimiter);
    m_escapeA.Set(escapeA);
    m_escapeB.Set(escapeB);
}

// Opening and closing use the same delimiter, so a completed one simply flips bOpen.
void CStringTags::Step(unsigned char b, bool& bOpen)
{
    // Both escapes advance, each on its own; an escape that completes hides
    // the delimiter for this byte.
    const bool bA = m_escapeA.Step(b);
    const bool bB = m_escapeB.Step(b);
    if (bA || bB) {
        // After two backslashes the second one could also begin a backslash-quote escape. Without
        // the reset, the quote that follows would count as escaped and the string would not close.
        ResetEscapes();
        return;
    }
    if (m_delimiter.Step(b)) {
        bOpen = !bOpen;
        ResetEscapes();
    }
}

// ---- The programming-language scan ----

namespace {

uint32_t Bit(bool b, uint32_t nMask) { return b ? nMask : 0u; }

// Holds what is open at the current byte, plus a copy taken at the last possible break point for
// rows that wrap back to it. Its matchers point into the record's encoded markers, so the record
// must outlive the hook.
class CCodeScanHook : public CScanStateHook {
public:
    CCodeScanHook(const struSyntaxRecord* pRecord, bool bBlockComment, bool bString1, bool bString2)
        : m_bBlockComment(bBlockComment), m_bString1(bString1), m_bString2(bString2)
    {
        if (pRecord && pRecord != &g_DefaultSyntaxRecord) {
            const struEncodedMarker* e = pRecord->m_aEncoded;
            m_lineComment.Set(e[ENC_LINE_COMMENT]);
            m_blockStart.Set(e[ENC_BLOCK_COMMENT_START]);
            m_blockEnd.Set(e[ENC_BLOCK_COMMENT_END]);
            m_string1.Set(e[ENC_TEXT_DELIMITER1], e[ENC_TEXT_DELIMITER1 + 1], e[ENC_TEXT_DELIMITER1 + 2]);
            m_string2.Set(e[ENC_TEXT_DELIMITER1 + 3], e[ENC_TEXT_DELIMITER1 + 4], e[ENC_TEXT_DELIMITER1 + 5]);
            m_continuation.Set(e[ENC_LINE_CONTINUATION]);
            m_nContinuationMode = pRecord->m_nLineContinuationMode;
        }
        // Makes the start state the saved one, in case a row breaks before any break point was
        // seen.
        SaveAtBreakPoint();
    }

    void OnRebuild() override { m_bBlockComment = m_bString1 = m_bString2 = false; }
    uint32_t StartBits() override { return Bits(m_bBlockComment, m_bString1, m_bString2); }

    uint32_t OnLineEnd(unsigned char) override
    {
        // A block comment runs on over the line end in any case; an open string does so only if
        // the file type allows it for any line or a continuation mark was seen. A line comment
        // ends here.
        const bool bRunOn = m_nContinuationMode == nLINE_CONTINUATION_ANY || m_bContinuationSeen;
        const uint32_t n = Bits(m_bBlockComment, m_bString1 && bRunOn, m_bString2 && bRunOn);
        m_bLineComment = false;
        if (!bRunOn)
            m_bString1 = m_bString2 = false;
        m_bContinuationSeen = false;
        // No tag runs across a line end; a re-index that starts on the next
        // row could not know a partial match either.
        m_lineComment.Reset();
        m_blockStart.Reset();
        m_blockEnd.Reset();
        m_string1.Reset();
        m_string2.Reset();
        m_continuation.Reset();
        // Comes after the strings have been closed, so that the saved state is the new line's and
        // not the old one's.
        SaveAtBreakPoint();
        return n;
    }

    // Gives the bits for a row begun by wrapping. When the row begins at the break point, bytes
    // behind that point have already changed the state, so the saved strings and block comment are
    // used. A line comment is reported through the block comment bit, as the wrapped rest is still
    // comment text.
    uint32_t OnBreak(bool bAtBreakPoint) override
    {
        uint32_t n;
        if (bAtBreakPoint)
            n = Bits(m_bSavedBlockComment || m_bLineComment, m_bSavedString1, m_bSavedString2);
        else
            n = Bits(m_bBlockComment || m_bLineComment, m_bString1, m_bString2);
        SaveAtBreakPoint();
        return n;
    }

    void OnBreakPoint() override { SaveAtBreakPoint(); }

    void OnContinuation(unsigned char b) override
    {
        // A continuation mark counts only as the last thing on the line: any other byte behind it
        // in a string takes it back, while line-end bytes do not. This comes before Step so that
        // the byte completing the mark is not undone.
        if ((m_bString1 || m_bString2) && m_nContinuationMode == nLINE_CONTINUATION_CHAR && b != '\r' &&
            b != '\n' && b != 0)
            m_bContinuationSeen = false;
        if (m_continuation.Step(b))
            m_bContinuationSeen = true;
    }

    void OnByte(unsigned char b) override
    {
        if (b >= 0x80) {
            // Comment tags never run across other characters; string tags may.
            m_lineComment.Reset();
            m_blockStart.Reset();
            m_blockEnd.Reset();
            return;
        }
        bool bStartedHere = false;
        // Once a line comment is open, no string or block comment can start until OnLineEnd clears
        // the flag.
        if (!m_bBlockComment && !m_bString1 && !m_bString2 && m_lineComment.Step(b))
            m_bLineComment = true;
        if (!m_bLineComment && !m_bBlockComment) {
            // Each string kind is stepped only while the other is closed, so an apostrophe within
            // a double-quoted string opens nothing.
            if (!m_bString2)
                m_string1.Step(b, m_bString1);
            if (!m_bString1)
                m_string2.Step(b, m_bString2);
            if (!m_bString1 && !m_bString2 && m_blockStart.Step(b)) {
                m_bBlockComment = true;
                bStartedHere = true;
            }
        }
        if (!m_bString1 && !m_bString2) {
            // With slash-star and star-slash, the star that completes the start also matches the
            // first byte of the end. Kept, that partial match would let slash-star-slash open and
            // close the comment at once.
            const bool bEnd = m_blockEnd.Step(b);
            if (bStartedHere)
                m_blockEnd.Reset();   // a start tag's last byte never ends the comment
            else if (bEnd)
                m_bBlockComment = false;
        }
    }

private:
    static uint32_t Bits(bool bBlock, bool bString1, bool bString2)
    {
        return Bit(bBlock, nIS_IN_BLOCK_COMMENT) | Bit(bString1, nIS_IN_STRING1) | Bit(bString2, nIS_IN_STRING2);
    }
    void SaveAtBreakPoint()
    {
        m_bSavedBlockComment = m_bBlockComment;
        m_bSavedString1 = m_bString1;
        m_bSavedString2 = m_bString2;
    }

    CTagMatch m_lineComment, m_blockStart, m_blockEnd, m_continuation;
    CStringTags m_string1, m_string2;
    int m_nContinuationMode = nLINE_CONTINUATION_ANY;

    bool m_bLineComment = false;
    bool m_bBlockComment;
    bool m_bString1;
    bool m_bString2;
    bool m_bContinuationSeen = false;
    bool m_bSavedBlockComment = false;
    bool m_bSavedString1 = false;
    bool m_bSavedString2 = false;
};

// Whether a record gives the programming-language scan anything to follow;
// without it every row's state stays 0, as in the plain-text scan.
bool HasCodeStates(const struSyntaxRecord* pRecord)
{
    if (!pRecord || pRecord == &g_DefaultSyntaxRecord)
        return false;
    // Escapes and the continuation mark are not asked for, since without a delimiter they have no
    // string to act on. The 3 added is the second string delimiter.
    for (int n : {int(ENC_LINE_COMMENT), int(ENC_BLOCK_COMMENT_START), int(ENC_BLOCK_COMMENT_END),
                  int(ENC_TEXT_DELIMITER1), int(ENC_TEXT_DELIMITER1) + 3})
        if (pRecord->m_aEncoded[n].m_nLength > 0)
            return true;
    return false;
}

} // namespace

int CTextAdapter::BuildPrintLineIndex(CTextAdapterWindow* pWnd, int64_t nStart, int64_t nEnd, int bWrap,
                                      int nState29, int, int nState27, int nState26, int, int)
{
    if (!pWnd)
        return 1;
    const struSyntaxRecord* pRecord = pWnd->GetAdapterSyntaxRecord();
    CCodeScanHook hook(pRecord, nState29 != 0, nState27 != 0, nState26 != 0);
    // The plain adapter's record has no markers: its rows carry no state,
    // and the scan keeps its bulk paths.
    const bool bStates = HasCodeStates(pRecord) || nState29 || nState27 || nState26;
    ScanPrintLines(pWnd, nStart, nEnd, bWrap, bStates ? &hook : nullptr);
    return 1;
}

void CTextAdapter::FinishStateScan(CTextAdapterWindow* pWnd, int64_t nStart, int64_t nEnd, int bNeverRebuild)
{
    // pWnd and its line tree must exist; ScanLines checks both before scanning.
    CDynamicTree* pTree = pWnd->GetAdapterLineTree();
    // A quick-mode block fill (and its probe, which also never rebuilds)
    // runs inside a query that holds the busy flag: the block tags wait for
    // the next re-index.
    if (IsDynamicTreeQuickMode() && (pTree->IsFillingInBlock() || bNeverRebuild))
        return;
    // Released before the rescan, because that queries the line tree itself.
    SetTreeBusy(0);
    RescanBlockTags(pWnd, nStart, nEnd);
    // The rescan has reset this index. The view-line count it is built with now is what the next
    // rescan takes as the old count.
    if (m_pBlockTree)
        m_pBlockTree->BuildCollapseLineIndex(m_pCollapseIndex, pTree->GetViewLineCount());

    // Counts decimal digits: 1234 lines give 4, and 0 to 9 lines give 1. With a digit width of 8
    // the gutter is 8 * 4 + 12 = 44, plus the fold column if any tag was found.
    int64_t nLines = pTree->GetDocLineCount();
    int nDigits = 1;
    while (nLines >= 10) {
        nLines /= 10;
        ++nDigits;
    }
    int nGutter = pWnd->GetAdapterDigitWidth() * nDigits + 12;
    if (m_pBlockTree && !m_pBlockTree->IsEmpty())
        nGutter += pWnd->GetAdapterFoldColumnWidth();
    pWnd->SetAdapterGutterWidth(nGutter);
}

int CTextAdapterSimple::ScanLines(CTextAdapterWindow* pWnd, int64_t nStart, int64_t nEnd, int bWrap, int nState29,
                                  int, int nState27, int nState26, int, int, int bFirstRow, int bNeverRebuild,
                                  int nWrapWidth)
{
    if (!pWnd || !pWnd->GetAdapterLineTree())
        return 1;
    CCodeScanHook hook(pWnd->GetAdapterSyntaxRecord(), nState29 != 0, nState27 != 0, nState26 != 0);
    // Receives the range the scan really covered; that one, not the requested range, is passed on
    // for the block tags.
    int64_t aScanned[2] = {0, 0};
    ScanPlainLines(pWnd, nStart, nEnd, bWrap, bFirstRow, bNeverRebuild, nWrapWidth, &hook, aScanned);
    FinishStateScan(pWnd, aScanned[0], aScanned[1], bNeverRebuild);
    return 1;
}
