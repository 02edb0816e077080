#include "core/search_flags.h"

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
