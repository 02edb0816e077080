#include "editor/edit_base.h"
#include "editor/edit_host.h"
#include "platform/no_destructor.h"
#include "platform/window_messages.h"
#include "platform/installation_points.h"

#include "editor/compare_alignment.h"

#include "core/global_component.h"
#include "core/memory_pool.h"
#include "platform/code_page.h"
#include "text/dynamic_buffer.h"
#include "text/file_format.h"
#include "text/syntax_record.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <new>

// Created before start-up without a release strategy; the start-up hands it
// the CObject releaser. Never destroyed: the exit empties it once the
// documents are gone, but a process ended by exit() elsewhere (the platform
// when the display is lost) still has documents, views and perhaps a job's
// worker using the trees and buffers registered here, and static
// destruction must not delete them from under those.
namespace {
NoDestructor<CMemoryPool> g_poolEditorStorage;
}  // namespace
CMemoryPool& g_poolEditor = *g_poolEditorStorage;

int64_t g_nReplaceAllInPlaceLimit = INT64_MAX;
int64_t g_nSavedTopOffset = 0;

char g_szRowBytes[ROW_BYTES_SIZE];
char16_t g_szRowText[ROW_TEXT_SIZE];
char g_szRowBytes2[ROW_BYTES_SIZE];
char16_t g_szRowText2[ROW_TEXT_SIZE];

int g_arrPrintCharWidths[CHAR_WIDTH_TABLE_SIZE];
int g_nPrintSpaceWidth = 0;
int g_nPrintTabWidth = 0;
int g_nPrintRowHeight = 0;
int g_nPrintMaxCharWidth = 0;
int g_nPrintMinCharWidth = 1000;
int g_nPrintDigitWidth = 0;
int g_nPrintLeftMargin = 0;
int g_nPrintTopMargin = 0;
int g_nPrintRightMargin = 0;
int g_nPrintBottomMargin = 0;
int g_nPrintTextTop = 0;

int g_anCharWidth[CHAR_WIDTH_TABLE_SIZE];
int g_nRowHeight = 0;
int g_nMaxCharWidth = 0;
int g_nMinCharWidth = 1000;
int g_nDigitWidth = 0;
int g_nSpaceWidth = 0;
int g_nTabPixelWidth = 0;
int g_nSmallRowHeight = 12;

int g_bShowLineNumbers = 1;
int g_bDrawVerticalIndentLines = 1;
int g_bHighlightSelectedWords = 1;
int g_bTextShowHiddenCharacters = 0;

void ReadEditorDisplaySettings()
{
    auto startsWith = [](const char* pszKey, QChar c) {
        return CGlobalComponent::GetConfigValue(QLatin1String(pszKey)).startsWith(c);
    };
    g_bShowLineNumbers = !startsWith("SHOW_LINE_NUMBERS", u'N');
    g_bDrawVerticalIndentLines = !startsWith("DRAW_VERTICAL_INDENT_LINES", u'N');
    g_bHighlightSelectedWords = !startsWith("HIGHLIGHT_SELECTED_WORDS", u'N');
    g_bTextShowHiddenCharacters = startsWith("TEXT_SHOW_HIDDEN_CHARACTERS", u'Y');
}

namespace {

struct struFontMetrics {
    int nMaxCharWidth = 0;
    int nMinCharWidth = 1000;
    int nSpaceWidth = 0;
    int nTabWidth = 0;
    int nDigitWidth = 0;
};

// What a font's width table gives, for the editor and the printer alike;
// pTable (the font's own table, already copied in) gets the tab and the
// units that take no room.
struFontMetrics DeriveFontMetrics(int* pTable, int nTabSize)
{
    struFontMetrics m;
    // A pair is drawn as one glyph whose advance the high unit carries, so
    // row widths stay sums of the table.
    for (int u = 0xDC00; u <= 0xDFFF; ++u)
        pTable[u] = 0;
    for (int u = 0; u < CHAR_WIDTH_TABLE_SIZE; ++u) {
        int w = pTable[u];
        if (u >= 0x4000)
            w /= 2;
        if (w > m.nMaxCharWidth)
            m.nMaxCharWidth = w;
        if (w > 0 && w < m.nMinCharWidth)
            m.nMinCharWidth = w;
    }
    m.nSpaceWidth = pTable[0x20];
    m.nTabWidth = m.nSpaceWidth * nTabSize;
    pTable[0x09] = m.nTabWidth;
    for (char16_t c : u"0123456789ABCDEF")
        if (c != 0)
            m.nDigitWidth = std::max(m.nDigitWidth, pTable[c]);
    pTable[0x0D] = 0;
    pTable[0x0A] = 0;
    pTable[0xFEFF] = 0;
    pTable[0xFFFE] = 0;
    return m;
}

} // namespace

void ApplyCharWidthTable(const int* pWidths, int nRowHeight, int nTabSize)
{
    if (pWidths != g_anCharWidth)
        std::memcpy(g_anCharWidth, pWidths, sizeof(g_anCharWidth));
    const struFontMetrics m = DeriveFontMetrics(g_anCharWidth, nTabSize);
    g_nRowHeight = nRowHeight;
    g_nMaxCharWidth = m.nMaxCharWidth;
    g_nMinCharWidth = m.nMinCharWidth;
    g_nSpaceWidth = m.nSpaceWidth;
    g_nTabPixelWidth = m.nTabWidth;
    g_nDigitWidth = m.nDigitWidth;
    g_nSmallRowHeight = nRowHeight < 12 ? nRowHeight : 12;
}

void ApplyPrintCharWidthTable(const int* pWidths, int nRowHeight, int nTabSize)
{
    if (pWidths != g_arrPrintCharWidths)
        std::memcpy(g_arrPrintCharWidths, pWidths, sizeof(g_arrPrintCharWidths));
    const struFontMetrics m = DeriveFontMetrics(g_arrPrintCharWidths, nTabSize);
    // NUL draws as the glyph of U+0014.
    g_arrPrintCharWidths[0] = g_arrPrintCharWidths[0x14];
    g_nPrintRowHeight = nRowHeight;
    g_nPrintMaxCharWidth = m.nMaxCharWidth;
    g_nPrintMinCharWidth = m.nMinCharWidth;
    g_nPrintSpaceWidth = m.nSpaceWidth;
    g_nPrintTabWidth = m.nTabWidth;
    g_nPrintDigitWidth = m.nDigitWidth;
}

namespace {

bool DefaultShiftQuery() { return false; }
bool (*g_pfnIsLeftShiftDown)() = DefaultShiftQuery;

// -1 when a conversion into a given output came back empty for a text that
// is not empty: the output was too small.
int TooSmallAsFailure(int nResult, int nCount, const char* pOut)
{
    if (nResult == 0 && pOut != nullptr && nCount != 0)
        return -1;
    return nResult;
}

} // namespace

CEditBase::CEditBase() = default;

CEditBase::~CEditBase() = default;

void CEditBase::BeginBusy() { m_bBusy.fetch_add(1); }

void CEditBase::EndBusy()
{
    int n = m_bBusy.load();
    while (n > 0 && !m_bBusy.compare_exchange_weak(n, n - 1)) {
    }
    if (n != 1)
        return;
    TakeIdleClientSize();
    const unsigned nWhat = m_nWhenIdle.exchange(0);
    if (!m_pHost)
        return;
    constexpr uint64_t nBARS = VU_SCROLL_POSITIONS | VU_SCROLL_RANGES | VU_REDRAW;
    if (nWhat & IDLE_REFRESH) {
        m_pHost->SendViewMessage(WM_VIEW_UPDATE, nBARS, 0);
        PostRefreshTitle();
    }
    // The re-wrap waits for the command that ran the job to end: it may
    // hold the text unwrapped around its job (a whole-text rewrite) and wrap
    // it again itself.
    if (nWhat & IDLE_RELAYOUT)
        m_pHost->PostViewMessage(WM_VIEW_UPDATE, nBARS | VU_RELAYOUT, 0);
}

void CEditBase::RefreshViewWhenIdle() { PutOffWhileBusy(IDLE_REFRESH); }

bool CEditBase::PutOffWhileBusy(unsigned nWhat)
{
    if (!IsBusy())
        return false;
    m_nWhenIdle.fetch_or(nWhat);
    return true;
}

int CEditBase::GetUndoVersion() const { return m_pBuffer ? m_pBuffer->GetCurrentVersion() : 0; }

void CEditBase::NoteLostCharacters(const char16_t* pText, int64_t nUnits, const char* pBytes, int64_t nBytes)
{
    // Only the code page has characters it cannot hold, and its "?" is one
    // byte that no other character's bytes contain: each "?" more than the
    // text had is a character lost.
    if (GetEncoding() != ENCODING_ANSI || !pText || !pBytes || nUnits <= 0 || nBytes <= 0)
        return;
    const int64_t nLost = std::count(pBytes, pBytes + nBytes, '?') - std::count(pText, pText + nUnits, u'?');
    if (nLost <= 0)
        return;
    // The document line, not the row: wrapped or folded rows are not lines.
    int64_t nLine = 0;
    GetRowByOffset(PositionToOffset(std::min(m_nAnchorLine, m_nCaretLine), 0), &nLine, nullptr, nullptr);
    if (m_nLostPending == 0) {
        m_nLostPendingBase = GetUndoVersion();
        m_nLostPendingLine = nLine;
    }
    m_nLostPendingLine = std::min(m_nLostPendingLine, nLine);
    m_nLostPending += nLost;
}

void CEditBase::CheckLostCharacters()
{
    // What was noted counts only once its edit made a version: a stopped or
    // refused edit put nothing in.
    const int nVersion = GetUndoVersion();
    if (m_nLostPending > 0 && nVersion <= m_nLostPendingBase) {
        m_nLostPending = 0;
        return;
    }
    const bool bMade = m_nLostPending > 0;
    // An edit from below the first of them replaced the versions that held
    // them (one that noted none is taken as one, as it may be).
    const bool bReplaced = bMade ? m_nLostPendingBase < m_nLostVersion : nVersion <= m_nLostVersion;
    if (m_nLostCount > 0 && (nVersion < m_nLostVersion || bReplaced))
        ForgetLostCharacters();
    if (bMade) {
        if (m_nLostCount == 0) {
            m_nLostVersion = nVersion;
            m_nLostRow = m_nLostPendingLine;
        }
        m_nLostRow = std::min(m_nLostRow, m_nLostPendingLine);
        m_nLostCount += m_nLostPending;
    }
    m_nLostPending = 0;
}

int64_t CEditBase::GetLostCharacters(int64_t* pnFirstRow)
{
    // Undone below the first of them: none is left in the text.
    if (m_nLostCount > 0 && GetUndoVersion() < m_nLostVersion)
        ForgetLostCharacters();
    if (pnFirstRow)
        *pnFirstRow = m_nLostRow;
    return m_nLostCount;
}

void CEditBase::ForgetLostCharacters()
{
    m_nLostCount = 0;
    m_nLostRow = -1;
    m_nLostVersion = 0;
}

void CEditBase::SetShiftKeyQuery(bool (*pfnIsLeftShiftDown)())
{
    g_pfnIsLeftShiftDown = pfnIsLeftShiftDown ? pfnIsLeftShiftDown : DefaultShiftQuery;
}

namespace {
[[maybe_unused]] const bool s_bShiftQueryPoint =
    RegisterInstallationPoint("left Shift query", [] { return g_pfnIsLeftShiftDown != DefaultShiftQuery; });
} // namespace

void CEditBase::UpdateShiftState()
{
    if (g_pfnIsLeftShiftDown())
        m_nEditFlags |= EF_SHIFT_DOWN;
    else
        m_nEditFlags &= ~EF_SHIFT_DOWN;
}

// ---- Encoding and byte-order marks ----

namespace {

// How far a load looks for the first line end when the first 2,000 bytes
// hold none. A longer first line (a dump, a minified file) is taken as no
// line end at all. The bound keeps the read on the UI thread short for a
// file of any size: 64 MiB take some 20 ms from the page cache, and the
// load's indexing reads those pages next anyway.
constexpr int64_t LINE_END_SCAN_LIMIT = int64_t(64) << 20;
constexpr int64_t LINE_END_SCAN_BLOCK = int64_t(1) << 20;
// Read past each block, so a break the block's end cuts is seen whole.
constexpr int64_t LINE_END_SCAN_OVERLAP = 16;

int64_t FindProbe(const unsigned char* p, int64_t n, int nLineEnd)
{
    const struLineBreak& probe = g_LineBreakProbe[nLineEnd];
    if (probe.m_nTerminatorLength <= 0 || n <= 0)
        return -1;
    const char* data = reinterpret_cast<const char*>(p);
    const char* hit = CGlobalComponent::FindBytes(data, 0, n, probe.m_szTerminator, probe.m_nTerminatorLength);
    return hit ? hit - data : -1;
}

// LineEndInBytes' answer for a CR at the end of bytes that are not the
// whole text: its LF may be the first byte past them.
constexpr int LINE_END_UNDECIDED = -2;

// The first line end in the bytes, by the probe row: LF, CR LF, or a CR
// standing alone. -1 when they hold none; LINE_END_UNDECIDED when bWhole
// is false and the first break is a CR whose LF would lie past the bytes.
// *pnAt, when given, receives the break's byte offset.
int LineEndInBytes(const unsigned char* p, int64_t n, bool bWhole, int64_t* pnAt = nullptr)
{
    const int64_t pLF = FindProbe(p, n, LINE_END_UNIX);
    const int64_t pCR = FindProbe(p, n, LINE_END_MAC);
    if (pnAt)
        *pnAt = pLF < 0 ? pCR : pCR < 0 ? pLF : std::min(pLF, pCR);
    if (pCR < 0 && pLF < 0)
        return -1;
    if (pCR < 0 || (pLF >= 0 && pLF < pCR))
        return LINE_END_UNIX;
    if (FindProbe(p + pCR, n - pCR, LINE_END_DOS) == 0)
        return LINE_END_DOS;
    if (!bWhole && pCR + g_LineBreakProbe[LINE_END_DOS].m_nTerminatorLength > n)
        return LINE_END_UNDECIDED;
    return LINE_END_MAC;
}

// The kind of the text's first line end, looked for in blocks up to
// LINE_END_SCAN_LIMIT bytes by the probe row; -1 when none is found there.
int FirstLineEndInText(CDynamicBuffer* pBuffer)
{
    const int64_t nTotal = pBuffer->GetTotalLength();
    const int64_t nEnd = std::min(nTotal, LINE_END_SCAN_LIMIT);
    if (nEnd <= 0)
        return -1;
    std::unique_ptr<unsigned char[]> block(new (std::nothrow)
                                               unsigned char[LINE_END_SCAN_BLOCK + LINE_END_SCAN_OVERLAP]);
    if (!block)
        return -1;
    for (int64_t nAt = 0; nAt < nEnd; nAt += LINE_END_SCAN_BLOCK) {
        const int64_t nRead =
            pBuffer->ReadData(nAt, block.get(), std::min(LINE_END_SCAN_BLOCK, nEnd - nAt) + LINE_END_SCAN_OVERLAP);
        if (nRead <= 0)
            return -1;
        int64_t nFirst = -1;
        const int nLineEnd = LineEndInBytes(block.get(), nRead, nAt + nRead >= nTotal, &nFirst);
        // A break in the overlap is the next block's first.
        if (nLineEnd == -1 || nFirst >= LINE_END_SCAN_BLOCK)
            continue;
        // Read past the block, a CR is undecided only where the bound stops
        // the read: it has no LF that counts.
        return nLineEnd == LINE_END_UNDECIDED ? LINE_END_MAC : nLineEnd;
    }
    return -1;
}

} // namespace


uint32_t CEditBase::DetectEncoding()
{
    unsigned char buf[DETECT_ENCODING_BYTES];
    int64_t n = m_pBuffer ? m_pBuffer->ReadData(0, buf, DETECT_ENCODING_BYTES) : 0;
    return DetectEncodingInBytes(buf, int(std::clamp<int64_t>(n, 0, DETECT_ENCODING_BYTES)));
}

uint32_t CEditBase::DetectEncodingOnLoad()
{
    unsigned char buf[DETECT_ENCODING_BYTES];
    const int64_t nRead = m_pBuffer ? m_pBuffer->ReadData(0, buf, DETECT_ENCODING_BYTES) : 0;
    const int n = int(std::clamp<int64_t>(nRead, 0, DETECT_ENCODING_BYTES));
    if (IsUtf8Locale()) {
        // A character may be cut only where the document goes on.
        const bool bCut = m_pBuffer && m_pBuffer->GetTotalLength() > n;
        if (IsWellFormedUtf8(buf, size_t(n), bCut))
            m_nEditFlags = (m_nEditFlags & ~EF_ENCODING_MASK) | (uint32_t(ENCODING_UTF8) << EF_ENCODING_SHIFT);
    }
    // A mark still decides over the guess.
    uint32_t nFormat = DetectEncodingInBytes(buf, n);
    // No line end in the first 2,000 bytes, or a CR at their end whose LF
    // may follow: the text's first one decides, however far on it lies
    // (within the scan's bound), and a text without one takes the line end
    // of new documents. Edits keep what the load found (DetectLineEnd's
    // nKeep).
    const bool bWhole = !m_pBuffer || m_pBuffer->GetTotalLength() <= n;
    int nLineEnd = LineEndInBytes(buf, n, bWhole);
    if (nLineEnd < 0 && !bWhole)
        nLineEnd = FirstLineEndInText(m_pBuffer);
    if (nLineEnd < 0)
        nLineEnd = GetFormatLineEnd(NewDocumentFormat());
    nFormat = (nFormat & ~EF_LINE_END_MASK) | (uint32_t(nLineEnd) << EF_LINE_END_SHIFT);
    return nFormat;
}

uint32_t CEditBase::DetectEncodingInBytes(const unsigned char* p, int nCount)
{
    uint32_t nFormat = m_nEditFlags & EF_FORMAT_MASK;
    m_nBomLength = 0;
    const int n = std::clamp(nCount, 0, DETECT_ENCODING_BYTES);

    int nEncoding;
    if (n >= 4 && p[0] == 0xFF && p[1] == 0xFE && p[2] == 0 && p[3] == 0) {
        nEncoding = ENCODING_UTF32LE;
        m_nBomLength = 4;
    } else if (n >= 2 && p[0] == 0xFF && p[1] == 0xFE) {
        nEncoding = ENCODING_UTF16LE;
        m_nBomLength = 2;
    } else if (n >= 4 && p[0] == 0 && p[1] == 0 && p[2] == 0xFE && p[3] == 0xFF) {
        nEncoding = ENCODING_UTF32BE;
        m_nBomLength = 4;
    } else if (n >= 2 && p[0] == 0xFE && p[1] == 0xFF) {
        nEncoding = ENCODING_UTF16BE;
        m_nBomLength = 2;
    } else if (n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) {
        nEncoding = ENCODING_UTF8;
        m_nBomLength = 3;
    } else {
        nEncoding = GetEncoding() == ENCODING_UTF8 ? ENCODING_UTF8 : ENCODING_ANSI;
    }

    const uint32_t nEncodingBits = uint32_t(nEncoding) << EF_ENCODING_SHIFT;
    nFormat = (nFormat & ~EF_ENCODING_MASK) | nEncodingBits;
    m_nEditFlags = (m_nEditFlags & ~EF_ENCODING_MASK) | nEncodingBits;

    const int nLineEnd = DetectLineEnd(p, n, GetFormatLineEnd(nFormat));
    nFormat = (nFormat & ~EF_LINE_END_MASK) | (uint32_t(nLineEnd) << EF_LINE_END_SHIFT);
    return nFormat;
}

int CEditBase::DetectLineEnd(const unsigned char* p, int n, int nKeep)
{
    // The probe row holds CR LF, LF and CR (DOS, UNIX, MAC) encoded the way
    // this window converts; the scanners read it too.
    static const char16_t* const s_apBreaks[3] = {u"\r\n", u"\n", u"\r"};
    for (int i = 0; i < 3; ++i) {
        struLineBreak& probe = g_LineBreakProbe[i];
        const int nUnits = i == 0 ? 2 : 1;
        const int nBytes =
            WideToBytes(0, 0, s_apBreaks[i], nUnits, probe.m_szTerminator, 50, nullptr, nullptr, 0);
        probe.m_nTerminatorLength = nBytes > 0 ? nBytes : 0;
    }
    // Fewer bytes than a detection reads are the whole text.
    const int nLineEnd = LineEndInBytes(p, n, n < DETECT_ENCODING_BYTES);
    return nLineEnd >= 0 ? nLineEnd : nKeep;
}

int CEditBase::BomLengthOfBytes(const unsigned char* p, int n)
{
    if (n >= 2 && ((p[0] == 0xFF && p[1] == 0xFE) || (p[0] == 0xFE && p[1] == 0xFF)))
        return 2;
    if (n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF)
        return 3;
    return 0;
}

void CEditBase::UpdateBomLength()
{
    unsigned char buf[DETECT_ENCODING_BYTES];
    int64_t n = m_pBuffer ? m_pBuffer->ReadData(0, buf, DETECT_ENCODING_BYTES) : 0;
    m_nBomLength = BomLengthOfBytes(buf, int(std::clamp<int64_t>(n, 0, DETECT_ENCODING_BYTES)));
}

// ---- Virtual operations: base versions ----

int CEditBase::ReindexRange(int64_t, int64_t*, int64_t*, int, uint32_t nFormat, int)
{
    if (m_pBuffer)
        m_pBuffer->SetVersionFormat(nFormat & EF_FORMAT_MASK);
    m_nEditFlags = ApplyFileFormat(m_nEditFlags, nFormat);
    return 1;
}

int CEditBase::LoadText() { return 1; }

void CEditBase::DrawCompareRows() {}

void CEditBase::SetClientSize(int nWidth, int nHeight)
{
    // A scan on a worker reads the width (the wrap limit) and the scroll
    // range reads it: a resize while busy waits for the last EndBusy.
    if (PutOffWhileBusy(IDLE_CLIENT_SIZE)) {
        m_nIdleClientWidth = nWidth;
        m_nIdleClientHeight = nHeight;
        return;
    }
    ApplyClientSize(nWidth, nHeight);
}

void CEditBase::ApplyClientSize(int nWidth, int nHeight)
{
    std::atomic_ref<int>(m_nClientWidth).store(std::max(0, nWidth), std::memory_order_relaxed);
    m_nClientHeight = std::max(0, nHeight);
    m_nEditFlags |= EF_SIZE_CHANGED;
}

void CEditBase::TakeIdleClientSize()
{
    if (m_nWhenIdle.fetch_and(~unsigned(IDLE_CLIENT_SIZE)) & IDLE_CLIENT_SIZE)
        ApplyClientSize(m_nIdleClientWidth, m_nIdleClientHeight);
}

void CEditBase::DrawSecondCaret(int64_t, CEditDC*) {}
void CEditBase::RedrawRow(int64_t nRow, uint32_t, int) { DrawRows(nRow, nRow, DR_SINGLE_ROW); }

int CEditBase::BytesToWide(uint32_t, uint32_t, const char* pBytes, int nCount, char16_t* pOut, int nOutSize)
{
    return CvMultiByteToWideChar(CP_ACP, pBytes, nCount, pOut, pOut ? nOutSize : 0);
}

int CEditBase::WideToBytes(uint32_t, uint32_t, const char16_t* pText, int nCount, char* pOut, int nOutSize,
                           const char*, int* pUsedDefault, int)
{
    bool bUsedDefault = false;
    int n = CvWideCharToMultiByte(CP_ACP, pText, nCount, pOut, pOut ? nOutSize : 0, &bUsedDefault);
    if (pUsedDefault)
        *pUsedDefault = bUsedDefault ? 1 : 0;
    return TooSmallAsFailure(n, nCount, pOut);
}


int64_t CEditBase::ByteAtX(const char16_t*, int64_t, int) { return 1; }
int64_t CEditBase::CharAtX(const char16_t*, int64_t, int) { return 0; }
int64_t CEditBase::SetCaretByOffset(int64_t, int) { return m_nCaretLine; }
int64_t CEditBase::SetCaretByViewOffset(int64_t, int) { return m_nCaretLine; }
int64_t CEditBase::MeasureCaret(int64_t, int64_t) { return 0; }
int64_t CEditBase::PositionToOffset(int64_t, int64_t) { return 1; }
void CEditBase::SetCaretFromPoint(int64_t, int) {}
int64_t CEditBase::RowToOffset(int64_t) { return 1; }
int64_t CEditBase::GetLineCount() { return 1; }
int64_t CEditBase::GetRowLength(int64_t) { return 0; }
int64_t CEditBase::GetRowTextW(int64_t, char16_t*) { return 0; }
int64_t CEditBase::GetRowBytes(int64_t, char*) { return 0; }
int64_t CEditBase::GetLineTextW(int64_t, char16_t*) { return 0; }
int64_t CEditBase::GetLineBytesAndTextW(int64_t, char*, char16_t*) { return 0; }
int CEditBase::GetRowByOffset(int64_t, int64_t*, int64_t*, int64_t*) { return 1; }


void CEditBase::DrawRow(CEditDC*, int, int, const char*, int64_t, uint32_t, int64_t, uint32_t, int64_t, int) {}

void CEditBase::DrawRowSpan(CEditDC* pDC, int nX, int nY, const char* pBytes, int64_t nCount,
                            uint32_t nBackColor, int64_t nLineNumber, uint32_t nLineAttr, int64_t nRow,
                            int nFlags)
{
    DrawRow(pDC, nX, nY, pBytes, nCount, nBackColor, nLineNumber, nLineAttr, nRow, nFlags);
}

void CEditBase::Paste() {}

int64_t CEditBase::GetRowLineInfo(int64_t nRow, uint32_t* pnAttr)
{
    if (pnAttr && nRow >= GetLineCount())
        *pnAttr |= 0x400;
    return nRow;
}

void CEditBase::OnKeyDownExtra(int, int, int) {}

int CEditBase::TranslateTypedChar(char16_t, char16_t*) { return -1; }
int CEditBase::IsIndentOpenChar(char16_t) { return 0; }
int CEditBase::IsIndentCloseChar(char16_t) { return 0; }
int CEditBase::UseSpacesForTab() { return 0; }
int CEditBase::UseSpacesForIndent() { return 0; }
int CEditBase::UseAutoIndent() { return 1; }

int CEditBase::GetClipboardData(CMemoryPool*, char** ppData, int64_t* pnSize, uint32_t*, int)
{
    if (ppData)
        *ppData = nullptr;
    if (pnSize)
        *pnSize = 0;
    return 0;
}

int CEditBase::InsertAroundSelection(int, QString, QString) { return 1; }

int64_t CEditBase::LinePositionToOffset(int64_t, int64_t) { return 1; }
int CEditBase::ShownToDocPosition(int64_t*, int64_t*) { return 1; }
int CEditBase::ShownToDocPositionRaw(int64_t*, int64_t*) { return 1; }
int CEditBase::DocToShownPosition(int64_t*, int64_t*) { return 1; }
int CEditBase::DocToShownPositionRaw(int64_t*, int64_t*) { return 1; }
int64_t CEditBase::GetRowTextWithEolW(int64_t, char*, char16_t*) { return 0; }
int64_t CEditBase::GetAlignedRowLength(int64_t) { return 0; }
int64_t CEditBase::GetViewLineLength(int64_t) { return 0; }
int64_t CEditBase::SpareQuery1(int64_t, int64_t, int64_t) { return 0; }
int64_t CEditBase::SpareQuery2(int64_t, int64_t, int64_t) { return 0; }
void CEditBase::RewrapAroundLine(int64_t*) {}
void CEditBase::RewrapAroundCaret(int64_t, int) {}
void CEditBase::DrawAfterRows(CEditDC*) {}
int CEditBase::GetCaretRowWidth(int64_t) { return 0; }
int64_t CEditBase::ReloadWordWrap(int, int64_t, int64_t) { return 1; }
void CEditBase::SetFirstVisibleByOffset(int64_t) {}

// Without a compare alignment (or before the compare library installed its
// reader) a line is its own row.
int64_t CEditBase::LineToAlignedRow(int64_t nLine)
{
    CCmpAlignmentReader* pReader = GetCmpAlignmentReader();
    if (!m_pCmpIndex || !pReader)
        return nLine;
    return pReader->GetRowOfLine(m_pCmpIndex, nLine, m_nCmpSide != 0);
}

int64_t CEditBase::AlignedRowToLine(int64_t nRow)
{
    CCmpAlignmentReader* pReader = GetCmpAlignmentReader();
    if (!m_pCmpIndex || !pReader)
        return nRow;
    return pReader->GetNearestLineOfRow(m_pCmpIndex, nRow, m_nCmpSide != 0);
}

namespace {
std::atomic<CCmpAlignmentReader*> g_pCmpAlignmentReader{nullptr};
}

CCmpAlignmentReader* SetCmpAlignmentReader(CCmpAlignmentReader* pReader)
{
    return g_pCmpAlignmentReader.exchange(pReader);
}

CCmpAlignmentReader* GetCmpAlignmentReader() { return g_pCmpAlignmentReader.load(std::memory_order_acquire); }

namespace {
[[maybe_unused]] const bool s_bAlignmentReaderPoint =
    RegisterInstallationPoint("compare alignment reader", [] { return g_pCmpAlignmentReader.load() != nullptr; });
} // namespace

void CEditBase::HighlightCurrentWord() {}
void CEditBase::RefreshHighlights() {}
QString CEditBase::GetSelectedWord() { return QString(); }
int CEditBase::BuildPrintIndex() { return 1; }
int CEditBase::SwapLineTrees() { return 1; }
void CEditBase::PrintRow(CEditDC*, int, int, const char*, int64_t, uint32_t, int64_t, uint32_t, int64_t, int) {}
void CEditBase::PrintAfterRows(CEditDC*) {}
QString CEditBase::GetSelectionStatus() { return QString(); }
void CEditBase::TrackGutterCursor(QPoint) {}
int CEditBase::ToggleFoldAtPoint(QPoint) { return 0; }
QString CEditBase::GetPositionTag() { return QString(); }

// Until typing exists, characters are dropped.
