/*
 * Serves a pattern search with the lines of a text window while keeping repeated conversions low.
 * ReadLine looks at the live line first, then at the kept copies, and only then asks the source;
 * GetLineLength goes the same way, so it too ends the life of an earlier pointer. Bind and Forget
 * drop the remembered lines and the cached line count.
 */
#include "search/regular_line_reader.h"

#include "editor/doc_line_source.h"
#include "text/scan_observer.h"

#include <algorithm>

void CRegularLineReader::Bind(CDocLineSource* pSource)
{
    m_pSource = pSource;
    Forget();
}

void CRegularLineReader::Forget()
{
    // -1 marks the count as unknown; this also undoes the shortening that a stopped search leaves
    // in it.
    m_nLineCount = -1;
    m_nLiveLine = -1;
    m_pLive = nullptr;
    m_nLiveLength = 0;
    m_nLiveUses = 0;
    for (Kept& k : m_kept)
        k.nLine = -1;
}

int64_t CRegularLineReader::GetLineCount()
{
    if (m_nLineCount < 0)
        m_nLineCount = m_pSource ? m_pSource->GetDocLineCount() : 0;
    if (m_nLineCount < 0)
        m_nLineCount = 0;
    return m_nLineCount;
}

const char16_t* CRegularLineReader::ReadLine(int64_t nLine, int bWithLineEnd, int64_t* pnLength)
{
    static const char16_t s_empty[1] = {0};
    const char16_t* pText = s_empty;
    int64_t nLength = 0;
    if (nLine >= 0 && nLine == m_nLiveLine) {
        // The line read last, asked for again and again by the segments.
        ++m_nLiveUses;
        pText = m_pLive;
        nLength = m_nLiveLength;
    } else if (nLine >= 0 && nLine < GetLineCount()) {
        Kept* pKept = nullptr;
        for (Kept& k : m_kept)
            if (k.nLine == nLine)
                pKept = &k;
        if (nLine == m_nLiveLine) {
            ++m_nLiveUses;
            pText = m_pLive;
            nLength = m_nLiveLength;
        } else if (pKept) {
            pKept->nLastUse = ++m_nClock;
            pText = pKept->text.c_str();
            nLength = int64_t(pKept->text.size());
        } else {
            // The copy has to come before the next view is taken, as that may reuse the buffer
            // m_pLive points to. Only a line asked for more than once gets a slot, and the least
            // recently used slot is given up.
            if (m_nLiveLine >= 0 && m_nLiveUses > 1) {
                Kept* pOldest = &m_kept[0];
                for (Kept& k : m_kept)
                    if (k.nLastUse < pOldest->nLastUse)
                        pOldest = &k;
                pOldest->text.assign(m_pLive, size_t(m_nLiveLength));
                pOldest->nLine = m_nLiveLine;
                pOldest->nLastUse = ++m_nClock;
            }
            // A worker's observer may stop a long search: the text then ends here.
            m_nUnitsRead += m_nLiveLength;
            if (m_nUnitsRead >= kStepUnits) {
                m_nUnitsRead = 0;
                if (!ScanStepAllowed(SCAN_PHASE_SEARCH, nLine, GetLineCount())) {
                    // The shortened count turns this line into one past the end, so the search
                    // runs out of text here until Forget.
                    m_nLineCount = nLine;
                    *pnLength = 0;
                    return s_empty;
                }
            }
            pText = m_pSource->ViewDocLineCRLF(nLine, &nLength);
            if (nLength < 0 || !pText) {
                nLength = 0;
                pText = s_empty;
            }
            m_pLive = pText;
            m_nLiveLine = nLine;
            m_nLiveLength = nLength;
            m_nLiveUses = 1;
        }
    }
    // Only the length differs; the pointer still leads to the text with its line end, so callers
    // must go by the length.
    if (!bWithLineEnd)
        nLength = CDocLineSource::LengthWithoutLineEnd(pText, nLength);
    *pnLength = nLength;
    return pText;
}

int64_t CRegularLineReader::GetLineLength(int64_t nLine, int bWithLineEnd)
{
    int64_t nLength = 0;
    ReadLine(nLine, bWithLineEnd, &nLength);
    return nLength;
}

int64_t CRegularLineReader::NextLineWithText(int64_t nLine, struLineTextFilter& filter)
{
    const int64_t nLines = GetLineCount();
    if (!m_pSource || nLine < 0 || nLine >= nLines)
        return nLine;
    // nLine is below nLines here, so the clamp has valid bounds and the result is neither before
    // nLine nor beyond the line count.
    return std::clamp<int64_t>(m_pSource->NextLineWithText(nLine, filter), nLine, nLines);
}
