/*
 * Sets up the text window for a file and turns the document's bytes into UTF-16 and back. Choosing
 * a file type by path picks the syntax record, the line break, the active adapter and the tab and
 * indent widths. RescanBlock then has that adapter scan a range, and the adapter reads and writes
 * the window through the GetAdapter and SetAdapter methods. Both conversions go by the window's
 * own encoding, so a change through SetAdapterEncoding alters how the same bytes read from then
 * on.
 */
#include "editor/edit_text.h"

#include "core/global_component.h"
#include "core/memory_pool.h"
#include "platform/code_page.h"
#include "text/dynamic_tree.h"
#include "text/dynamic_tree_dummy_nodes.h"
#include "text/file_type.h"
#include "text/syntax_record.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

// Units before the terminating zero, which is not counted; p must not be null.
size_t WideLength(const char16_t* p)
{
    size_t n = 0;
    while (p[n] != 0)
        ++n;
    return n;
}

// Units of a zero-terminated UTF-16 text held as bytes (either order).
int64_t ZeroTerminatedUnits(const char* pBytes)
{
    // Steps by whole units, so a zero pair that straddles two units does not end the text: 41 00
    // 00 42 00 00 gives 2. A zero unit looks the same in both byte orders, so the order need not
    // be known.
    int64_t n = 0;
    while (pBytes[2 * n] != 0 || pBytes[2 * n + 1] != 0)
        ++n;
    return n;
}

// The code page conversion answers 0 when the output is too small. That becomes -1 only where text
// was given and an output exists; a size query (null pOut) and an empty text keep their honest 0.
int TooSmallAsFailure(int nResult, int nCount, const char* pOut)
{
    if (nResult == 0 && pOut != nullptr && nCount != 0)
        return -1;
    return nResult;
}

} // namespace

CEditText::CEditText()
    : m_pSyntaxRecord(&g_DefaultSyntaxRecord), m_pLineBreak(&g_LineBreakTable[0][0])
{
    m_pCmpIndex = nullptr;
    m_nCmpRowCount = 0;
    m_nTabWidth = 4;
    m_nIndentWidth = 4;
    m_bIBeamCursor = 1;
    m_nEditFlags &= ~EF_HEX_WINDOW;
    m_adapters.SetIndexes(&m_codeBlockTree, &m_collapseIndex);
    // Points into this object's own adapter set, so it is never to be deleted.
    m_pActiveAdapter = &m_adapters.m_adapter;
    CreateLineTree();
}

CEditText::~CEditText() = default;

// Overwrites m_pLineTree without releasing the tree it pointed at, so a window that owns one calls
// DeleteLineTrees first.
int CEditText::CreateLineTree()
{
    // The quick-mode index when DYNAMIC_TREE_IN_QUICK_MODE is on.
    m_pLineTree = g_poolEditor.AddObject(NewLineTree());
    m_pLineTree->SetBuffer(m_pBuffer);
    m_pLineTree->SetOwner(this);
    return 1;
}

void CEditText::DeleteLineTrees()
{
    for (CDynamicTree** pp : {&m_pLineTree, &m_pPrintTree}) {
        if (*pp == nullptr)
            continue;
        (*pp)->FreeSubtree((*pp)->GetRoot());
        g_poolEditor.DeleteObject(*pp);
        *pp = nullptr;
    }
}

// Rebinds the line tree only; the print tree keeps the buffer it has.
void CEditText::SetTreeBuffer(CDynamicBuffer* pBuffer)
{
    if (m_pLineTree)
        m_pLineTree->SetBuffer(pBuffer);
}

int64_t CEditText::GetDocLineCount() const { return m_pLineTree ? m_pLineTree->GetDocLineCount() : 0; }

int64_t CEditText::GetViewLineCount() const { return m_pLineTree ? m_pLineTree->GetViewLineCount() : 0; }

int CEditText::ApplyFileType(const QString& strPath) { return ApplyFileTypeForFormat(strPath, m_nEditFlags); }

namespace {

// A setting that should hold a width of 1 to 128; nDefault otherwise.
int WidthSetting(const char* pszKey, int nDefault)
{
    bool bOk = false;
    const int n = CGlobalComponent::GetConfigValue(QLatin1String(pszKey)).trimmed().toInt(&bOk);
    // Text that is no number fails the same way as a number out of range: with a default of 4,
    // "abc", "0" and "129" all give 4, while "128" stands.
    return bOk && n >= 1 && n <= 128 ? n : nDefault;
}

} // namespace

// Read at every use: the options page may change them at any time.
int CEditText::UseSpacesForTab()
{
    // Rule 0 leaves the choice to the user's setting, where anything but "Y" means a real tab.
    // Otherwise the file type decides: 2 gives blanks, every other value a tab.
    const int nRule = m_pSyntaxRecord ? m_pSyntaxRecord->m_nTabType : 0;
    if (nRule == 0)
        return CGlobalComponent::GetConfigValue(QStringLiteral("SPACES_FOR_TAB")) == QLatin1String("Y");
    return nRule == 2;
}

int CEditText::UseSpacesForIndent()
{
    const int nRule = m_pSyntaxRecord ? m_pSyntaxRecord->m_nIndentType : 0;
    if (nRule == 0)
        return CGlobalComponent::GetConfigValue(QStringLiteral("SPACES_FOR_INDENT")) == QLatin1String("Y");
    return nRule == 2;
}

int CEditText::UseAutoIndent()
{
    // Shares the indent rule with UseSpacesForIndent: 3 turns auto-indent off, other non-zero
    // rules turn it on. Under rule 0 it stays on unless the setting is "N", so a missing setting
    // means on, the opposite of the two blanks settings.
    const int nRule = m_pSyntaxRecord ? m_pSyntaxRecord->m_nIndentType : 0;
    if (nRule == 0)
        return CGlobalComponent::GetConfigValue(QStringLiteral("AUTO_INDENT")) != QLatin1String("N");
    return nRule != 3;
}

// The record, the line break, the adapter of the type's kind and the widths
// are taken here.
int CEditText::ApplyFileTypeForFormat(const QString& strPath, uint32_t nFormat)
{
    m_strFilePath = strPath;
    struSyntaxRecord* pRecord = &g_DefaultSyntaxRecord;
    struLineBreak* pLineBreak = &g_LineBreakTable[0][0];
    const int nKind = FindFileTypeForFile(strPath, nFormat, pRecord, pLineBreak);
    // The lookup may leave either pointer null; the defaults step in because the lines below read
    // the record unchecked.
    m_pSyntaxRecord = pRecord ? pRecord : &g_DefaultSyntaxRecord;
    m_pLineBreak = pLineBreak ? pLineBreak : &g_LineBreakTable[0][0];
    m_pActiveAdapter = m_adapters.ForKind(nKind, m_pActiveAdapter);
    m_pActiveAdapter->SetIndexes(&m_codeBlockTree, &m_collapseIndex);
    m_codeBlockTree.SetTagType(m_pSyntaxRecord->m_nTagType);

    m_nTabWidth = WidthSetting("TAB_SIZE", 4);
    // The type's own size wins only under rule 2 and within 1 to 128. With TAB_SIZE 8, a type with
    // rule 2 and size 2 gives 2; with size 0, or under another rule, the width stays 8.
    if (m_pSyntaxRecord->m_nTabType == 2 && m_pSyntaxRecord->m_nTabSize >= 1 && m_pSyntaxRecord->m_nTabSize <= 128)
        m_nTabWidth = m_pSyntaxRecord->m_nTabSize;
    m_nIndentWidth = WidthSetting("INDENT_SIZE", 4);
    if (m_pSyntaxRecord->m_nIndentType == 2 && m_pSyntaxRecord->m_nIndentSize >= 1 &&
        m_pSyntaxRecord->m_nIndentSize <= 128)
        m_nIndentWidth = m_pSyntaxRecord->m_nIndentSize;
    return 1;
}

int CEditText::RescanBlock(int64_t nFrom, int64_t nTo, int bWrap, int nState29, int nState28, int nState27,
                           int nState26, int nState25, int nState24, int bStartsDocLine, int nWrapWidth)
{
    if (!m_pActiveAdapter)
        return 0;
    return m_pActiveAdapter->ScanLines(this, nFrom, nTo, bWrap, nState29, nState28, nState27, nState26, nState25,
                                       nState24, bStartsDocLine, 1, nWrapWidth);
}

const char16_t* CEditText::GetLineBreakText() const
{
    // The table is filled at start-up; before that the flags decide.
    if (m_pLineBreak && m_pLineBreak->m_szLineBreak[0] != 0)
        return m_pLineBreak->m_szLineBreak;
    switch (GetLineEndStyle()) {
    case LINE_END_UNIX:
        return u"\n";
    case LINE_END_MAC:
        return u"\r";
    default:
        return u"\r\n";
    }
}

std::u16string CEditText::ConvertLineEnds(const char16_t* pText, size_t nLength, const char16_t* pLineBreak)
{
    // Counts the breaks first so the result is built without growing. A CR before an LF is not
    // counted, so a pair counts once. For "a", CR LF, "b", CR, "c", LF that is 3 breaks in 7
    // units; with CR LF as the new break 13 units are reserved and 9 used, as the replaced units
    // are not deducted.
    const size_t nBreak = WideLength(pLineBreak);
    size_t nBreaks = 0;
    for (size_t i = 0; i < nLength; ++i)
        if (pText[i] == u'\n' || (pText[i] == u'\r' && (i + 1 >= nLength || pText[i + 1] != u'\n')))
            ++nBreaks;
    std::u16string out;
    out.reserve(nLength + nBreaks * nBreak);
    for (size_t i = 0; i < nLength; ++i) {
        const char16_t c = pText[i];
        if (c == u'\r' && i + 1 < nLength && pText[i + 1] == u'\n')
            continue; // the LF that follows stands for the pair
        if (c == u'\r' || c == u'\n')
            out.append(pLineBreak, nBreak);
        else
            out.push_back(c);
    }
    return out;
}

int CEditText::BytesToWide(uint32_t, uint32_t, const char* pBytes, int nCount, char16_t* pOut, int nOutSize)
{
    // The code page and flags arguments are ignored. ANSI and UTF-8 results are passed on as the
    // conversion gives them, so callers must treat 0 as well as -1 as no text.
    const int nEncoding = GetEncoding();
    if (nEncoding == ENCODING_ANSI || nEncoding == ENCODING_UTF8)
        return CvMultiByteToWideChar(nEncoding == ENCODING_UTF8 ? CP_UTF8 : CP_ACP, pBytes, nCount, pOut,
                                     pOut ? nOutSize : 0);
    if (nEncoding != ENCODING_UTF16LE && nEncoding != ENCODING_UTF16BE)
        return -1;
    if (pBytes == nullptr)
        return -1;

    // 64-bit counts, so that a long text is refused by the INT_MAX test instead of wrapping round.
    int64_t nUnits, nResult, nNeed;
    if (nCount < 0) {
        // A negative count means a zero-terminated text, and the terminator is part of the result:
        // "Hi" gives 3. With a count it is not: 5 bytes give 2 units.
        nUnits = ZeroTerminatedUnits(pBytes);
        nResult = nNeed = nUnits + 1;
    } else {
        // An odd last byte is no unit.
        nUnits = nResult = nNeed = nCount / 2;
    }
    if (nResult > INT_MAX)
        return -1;
    if (pOut == nullptr)
        return int(nResult);
    // Too small an output fails before anything is written, so there is never a partial text.
    if (nOutSize < nNeed)
        return -1;

    const unsigned char* p = reinterpret_cast<const unsigned char*>(pBytes);
    // Units are put together from single bytes, so neither the alignment of pBytes nor the
    // machine's byte order matters: 41 00 is 0x0041 in little endian and 0x4100 in big endian.
    if (nEncoding == ENCODING_UTF16LE) {
        for (int64_t i = 0; i < nUnits; ++i)
            pOut[i] = char16_t(p[2 * i] | (p[2 * i + 1] << 8));
    } else {
        for (int64_t i = 0; i < nUnits; ++i)
            pOut[i] = char16_t((p[2 * i] << 8) | p[2 * i + 1]);
    }
    // The terminator only where the output has room for it.
    if (nUnits < nOutSize)
        pOut[nUnits] = 0;
    return int(nResult);
}

int CEditText::WideToBytes(uint32_t, uint32_t, const char16_t* pText, int nCount, char* pOut, int nOutSize,
                           const char*, int* pUsedDefault, int bConvertLineEnds)
{
    // Cleared before any return, so the caller reads a defined value even on failure. Only the
    // ANSI and UTF-8 path can set it.
    if (pUsedDefault)
        *pUsedDefault = 0;
    const int nEncoding = GetEncoding();
    if (nEncoding > ENCODING_UTF16BE)
        return -1;
    if (pText == nullptr)
        return nEncoding <= ENCODING_UTF8 ? 0 : -1;

    // Declared outside the block because pText points into it until the function returns.
    std::u16string converted;
    if (bConvertLineEnds) {
        const size_t nLength = nCount < 0 ? WideLength(pText) : size_t(nCount);
        converted = ConvertLineEnds(pText, nLength, GetLineBreakText());
        // Leaves room for the terminator within an int.
        if (converted.size() > size_t(INT_MAX - 1))
            return -1;
        pText = converted.c_str();
        // A given count must follow the new length: "a", LF, "b" grows from 3 to 4 units with CR
        // LF. A negative count stays as it is, so the conversion still runs to the terminator.
        if (nCount >= 0)
            nCount = int(converted.size());
    }

    if (nEncoding == ENCODING_ANSI || nEncoding == ENCODING_UTF8) {
        bool bUsedDefault = false;
        int n = CvWideCharToMultiByte(nEncoding == ENCODING_UTF8 ? CP_UTF8 : CP_ACP, pText, nCount, pOut,
                                      pOut ? nOutSize : 0, &bUsedDefault);
        if (pUsedDefault)
            *pUsedDefault = bUsedDefault ? 1 : 0;
        return TooSmallAsFailure(n, nCount, pOut);
    }

    int64_t nUnits, nResult, nNeed;
    if (nCount < 0) {
        nUnits = int64_t(WideLength(pText));
        nResult = nNeed = 2 * nUnits + 1;
    } else {
        nUnits = nCount;
        nResult = nNeed = 2 * nUnits;
    }
    if (nResult > INT_MAX)
        return -1;
    if (pOut == nullptr)
        return int(nResult);
    if (nOutSize < nNeed)
        return -1;

    unsigned char* p = reinterpret_cast<unsigned char*>(pOut);
    const bool bLittle = nEncoding == ENCODING_UTF16LE;
    // The low byte goes first in little endian, second in big endian: U+20AC becomes AC 20 or 20
    // AC. Surrogate halves are written like any other unit.
    for (int64_t i = 0; i < nUnits; ++i) {
        const char16_t c = pText[i];
        p[2 * i + (bLittle ? 0 : 1)] = static_cast<unsigned char>(c & 0xFF);
        p[2 * i + (bLittle ? 1 : 0)] = static_cast<unsigned char>(c >> 8);
    }
    if (2 * nUnits < nOutSize)
        p[2 * nUnits] = 0;
    return int(nResult);
}

// ---------------------------------------------------------------------------
// The window as the text adapters see it

CDynamicBuffer* CEditText::GetAdapterBuffer() { return m_pBuffer; }
CDynamicTree* CEditText::GetAdapterLineTree() { return m_pLineTree; }
const struSyntaxRecord* CEditText::GetAdapterSyntaxRecord()
{
    // Adapters always get a record, so they need no null check of their own.
    return m_pSyntaxRecord ? m_pSyntaxRecord : &g_DefaultSyntaxRecord;
}
const struLineBreak* CEditText::GetAdapterLineBreak() { return m_pLineBreak; }
int CEditText::GetAdapterEncoding() { return GetEncoding(); }
int CEditText::IsAdapterEncodingChosen() { return (m_nEditFlags & EF_ENCODING_CHOSEN) != 0; }
void CEditText::SetAdapterEncoding(int nEncoding)
{
    // Replaces the encoding field alone: the other flags stay, EF_ENCODING_CHOSEN included, and no
    // text is converted.
    m_nEditFlags = (m_nEditFlags & ~EF_ENCODING_MASK) | ((uint32_t(nEncoding) << EF_ENCODING_SHIFT) & EF_ENCODING_MASK);
}
int CEditText::IsAdapterCompareMode() { return (m_nEditFlags & EF_COMPARE_MODE) != 0; }
// A scan on a worker reads the width and sets the widest row; the window's
// thread reads both for the scroll range (never while busy, see
// PutOffWhileBusy), so they are atomic where they meet.
int CEditText::GetAdapterClientWidth() { return std::atomic_ref<int>(m_nClientWidth).load(std::memory_order_relaxed); }
int CEditText::GetAdapterGutterWidth() { return m_nGutterWidth; }
void CEditText::SetAdapterGutterWidth(int nWidth) { m_nGutterWidth = nWidth; }
int CEditText::GetAdapterTabWidth() { return m_nTabWidth; }
int CEditText::GetAdapterFoldColumnWidth() { return g_nSmallRowHeight; }
int CEditText::GetAdapterMaxRowWidth() { return std::atomic_ref<int>(m_nMaxRowWidth).load(std::memory_order_relaxed); }
void CEditText::SetAdapterMaxRowWidth(int nWidth)
{
    // Relaxed order is enough because the width stands alone; no other data is published by this
    // store.
    std::atomic_ref<int>(m_nMaxRowWidth).store(nWidth, std::memory_order_relaxed);
}
const int* CEditText::GetAdapterCharWidths() { return g_anCharWidth; }
int CEditText::GetAdapterMaxCharWidth() { return g_nMaxCharWidth; }
int CEditText::GetAdapterDigitWidth() { return g_nDigitWidth; }
// The scan's tab width is the one TabPixelWidth gives; g_nTabPixelWidth stays
// CSetFont's, so a scan on another thread writes nothing shared.
void CEditText::SetAdapterTabPixelWidth(int) {}
int64_t CEditText::GetAdapterRowText(int64_t nRow, char16_t* pOut)
{
    // The adapters' buffers hold 50,000 units and the terminator.
    constexpr int64_t kAdapterRowUnits = 50000;
    // Read into the shared row buffer first, since a row may be longer than pOut can hold. Each
    // call overwrites g_szRowText. A row of 60,000 units is cut to 50,000, and pOut needs room for
    // 50,001.
    int64_t n = GetRowTextW(nRow, g_szRowText);
    n = std::min(n, kAdapterRowUnits);
    std::memcpy(pOut, g_szRowText, size_t(n) * sizeof(char16_t));
    pOut[n] = 0;
    return n;
}
uint32_t CEditText::GetAdapterRowEntry(int64_t nRow)
{
    // Starts at 0, so a row for which no attribute is filled in reads as having no bits set.
    uint32_t nAttr = 0;
    GetRowLineInfo(nRow, &nAttr);
    return nAttr;
}
int64_t CEditText::GetAdapterCaretRow() { return m_nCaretLine; }
int64_t CEditText::GetAdapterCaretColumn() { return m_nCaretColumn; }
int64_t CEditText::AdapterLineToAlignedRow(int64_t nLine) { return LineToAlignedRow(nLine); }
int64_t CEditText::AdapterAlignedRowToLine(int64_t nRow) { return AlignedRowToLine(nRow); }
void CEditText::GetAdapterLineWithEnd(int64_t nLine, std::u16string& strText)
{
    // Exactly the line's bytes, so NUL units stay what they are.
    static char s_aBytes[ROW_BYTES_SIZE];
    // In compare mode nLine counts aligned rows, and a gap row leaves strText empty.
    const int64_t nCount = (m_nEditFlags & EF_COMPARE_MODE) ? GetAlignedLineBytes(nLine, s_aBytes)
                                                            : GetViewLineByIndex(nLine, s_aBytes);
    strText.clear();
    // The first call only asks for the size, the second converts with one spare unit for a
    // terminator. The last resize drops that unit again: "ab" with CR LF in UTF-8 is 4 units,
    // converted in a string of 5 and returned as 4. A failed conversion gives an empty text.
    const int nUnits = nCount > 0 ? BytesToWide(0, 0, s_aBytes, int(nCount), nullptr, 0) : 0;
    if (nUnits <= 0)
        return;
    strText.resize(size_t(nUnits) + 1);
    const int n = BytesToWide(0, 0, s_aBytes, int(nCount), strText.data(), nUnits + 1);
    strText.resize(size_t(std::max(n, 0)));
}
int CEditText::UseAdapterSpacesForIndent() { return UseSpacesForIndent(); }
int CEditText::GetAdapterIndentWidth() { return m_nIndentWidth; }
const char16_t* CEditText::GetAdapterLineBreakText() { return GetLineBreakText(); }
