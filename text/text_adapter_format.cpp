// Format Selection: the new text of whole lines, each indented to the
// nesting depth of the blocks around it.

#include "text/text_adapter.h"

#include "core/memory_pool.h"
#include "text/code_block_tree.h"
#include "text/dynamic_tree.h"

#include <algorithm>
#include <string>

// Both line numbers are inclusive and may come in either order. The result is allocated from pPool
// and ends in a null unit that *pnLength does not count. A missing window or pool, or a failed
// allocation, returns null with the length left at 0.
char16_t* CTextAdapter::FormatSelection(CTextAdapterWindow* pWnd, CMemoryPool* pPool, int64_t nFirst,
                                        int64_t nLast, int64_t* pnLength)
{
    if (pnLength)
        *pnLength = 0;
    if (!pWnd || !pPool)
        return nullptr;
    if (nLast < nFirst)
        std::swap(nFirst, nLast);
    nFirst = std::max<int64_t>(nFirst, 0);

    const std::u16string strUnit = pWnd->UseAdapterSpacesForIndent()
                                       ? std::u16string(size_t(std::clamp(pWnd->GetAdapterIndentWidth(), 1, 128)), u' ')
                                       : std::u16string(1, u'\t');
    const std::u16string strBreak = pWnd->GetAdapterLineBreakText();
    const bool bCompare = pWnd->IsAdapterCompareMode() != 0;
    std::u16string strOut;
    std::u16string strLine;
    for (int64_t k = nFirst; k <= nLast; ++k) {
        pWnd->GetAdapterLineWithEnd(k, strLine);
        size_t nLength = strLine.size();
        bool bLineEnd = false;
        // The line feed is taken off before the carriage return, so a CR LF pair loses both: "ab"
        // with CR LF goes from length 4 to 2.
        if (nLength > 0 && strLine[nLength - 1] == u'\n') {
            --nLength;
            bLineEnd = true;
        }
        if (nLength > 0 && strLine[nLength - 1] == u'\r') {
            --nLength;
            bLineEnd = true;
        }
        const uint32_t nEntry = pWnd->GetAdapterRowEntry(k);
        const uint32_t nState = LexStateFromEntry(nEntry);
        if ((nState & (LEX_STRING1 | LEX_STRING2)) || !(nEntry & uint32_t(nIS_DOC_LINE_BEG))) {
            // The row continues a string, or a line the scan cut into rows:
            // its white space is text, and no indent goes inside a line.
            strOut.append(strLine, 0, nLength);
        } else {
            size_t nStart = 0;
            while (nStart < nLength && (strLine[nStart] == u' ' || strLine[nStart] == u'\t'))
                ++nStart;
            // A line of nothing but spaces and tabs comes out empty, without indent.
            if (nStart < nLength) {
                // In compare mode k is an aligned row and has to be mapped to a line before the
                // block tree is asked. A negative line gets level 0.
                const int64_t nBlockLine = bCompare ? pWnd->AdapterAlignedRowToLine(k) : k;
                const int nLevel = m_pBlockTree && nBlockLine >= 0 ? m_pBlockTree->GetIndentLevel(nBlockLine) : 0;
                for (int i = 0; i < nLevel; ++i)
                    strOut += strUnit;
                strOut.append(strLine, nStart, nLength - nStart);
            }
        }
        // A row without a line end adds no break, so the pieces of a cut line join up again. The
        // last row's break is left out, and the text ends with that row's content.
        if (bLineEnd && k != nLast)
            strOut += strBreak;
    }

    const int64_t n = int64_t(strOut.size());
    auto* pText = static_cast<char16_t*>(pPool->Malloc(uint64_t(n + 1) * sizeof(char16_t)));
    if (!pText)
        return nullptr;
    std::copy(strOut.begin(), strOut.end(), pText);
    pText[n] = 0;
    if (pnLength)
        *pnLength = n;
    return pText;
}
