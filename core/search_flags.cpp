/*
 * Holds the state shared by searches and turns it into report text. The summary takes its texts
 * from the current find and replace entries at the moment of the call, and hex display follows
 * g_nSearchFlags, not the flags passed in. The hex parser uses none of this state.
 */
#include "core/search_flags.h"

#include "core/global_component.h"
#include "platform/format.h"

int g_nSearchFlags = 0;
int g_bSearchStarted = 0;
int g_bSearchInSelection = 0;
int g_bExportDataOnly = 0;
int g_bExportCountOnly = 0;
int g_nZipFileOption = 0;
struFRData* g_pCurFindData = nullptr;
struFRData* g_pCurReplaceData = nullptr;
struFRData* g_pCurDirList = nullptr;
struFRData* g_pCurFileFilter = nullptr;
int64_t g_nTotalMatches = 0;
int g_nFindPresetBytes = 0;
int g_nFindPresetChars = 0;
uint32_t g_nFindPresetFlags = 0;

int GetSearchFlags() { return g_nSearchFlags; }

int IsHexDigit(char16_t ch)
{
    return (ch >= u'0' && ch <= u'9') || (ch >= u'A' && ch <= u'F') || (ch >= u'a' && ch <= u'f');
}

namespace {

// Valid only for units that pass IsHexDigit. Setting bit 0x20 turns "A" to "F" into lower case, so
// one subtraction serves both.
int HexValue(char16_t ch) { return ch <= u'9' ? ch - u'0' : (ch | 0x20) - u'a' + 10; }

} // namespace

int ParseHexText(const char16_t* pszText, char* pOut)
{
    int nCount = 0;
    for (const char16_t* p = pszText; *p;) {
        if (!IsHexDigit(*p)) {
            ++p;
            continue;
        }
        int v = HexValue(*p);
        // Reading p[1] is within the text, as *p is not the terminator. "414" gives 41 and 04;
        // "4G1" gives 04 and 01, the G being used up.
        if (IsHexDigit(p[1]))
            v = v * 16 + HexValue(p[1]);
        pOut[nCount++] = char(v);
        // The unit after the digit is used up, digit or not; the terminator
        // ends the walk.
        p += p[1] ? 2 : 1;
    }
    pOut[nCount] = 0;
    return nCount;
}

namespace {

QString Tr(const char* psz) { return CGlobalComponent::TranslateText(QString::fromUtf8(psz)); }

} // namespace

QString ReportEntryText(const struFRData* pEntry)
{
    if (!pEntry || !pEntry->m_pszText || pEntry->m_nCharCount <= 0)
        return QString();
    const QString strText = QString::fromUtf16(pEntry->m_pszText, pEntry->m_nCharCount);
    if (!(GetSearchFlags() & FR_HEX_MODE) || !strText.contains(QChar(u'\0')) || !pEntry->m_pBytes)
        return strText;
    QString strHex;
    // The cast to unsigned char stops a byte such as FF from being sign-extended and printed as
    // FFFFFFFF.
    for (int i = 0; i < pEntry->m_nByteCount; ++i)
        strHex += QString::asprintf(i ? " %02X" : "%02X", unsigned(static_cast<unsigned char>(pEntry->m_pBytes[i])));
    return strHex;
}

QString FormatFanOutSummary(bool bFind, uint32_t nSearchFlags, int64_t nTotal, int nFiles)
{
    const long long n = static_cast<long long>(nTotal);
    if (bFind)
        return CvFormat(Tr("Find %I64d occurrences of \"%s\" in %d files."), {n, ReportEntryText(g_pCurFindData), nFiles});
    // Looked at only for replacements: a find from a script still names its text.
    if (nSearchFlags & FR_FROM_SCRIPT)
        return CvFormat(Tr("%I64d occurrences have been processed in %d files."), {n, nFiles});
    return CvFormat(Tr("%I64d occurrences of \"%s\" have been replaced to \"%s\" in %d files."),
                    {n, ReportEntryText(g_pCurFindData), ReportEntryText(g_pCurReplaceData), nFiles});
}
