/*
 * Shared groundwork of the text adapters: choosing an adapter by kind, locating the block around
 * the caret, matching tags one character at a time, and preparing the tables that scans read.
 * FindBlockAtCaret stores the current pair of tags, the two getters read it, and TakeBlockTagLines
 * then turns it into the last pair. BuildFileTagPairs must have filled a pair table before its
 * entries mean anything, and the reset functions clear the match progress kept beside it. The
 * overloads without a target argument work on the global instance, the others on what the caller
 * passes. The comment tags and the code-page tables are built once and afterwards only read.
 */
#include "text/text_adapter.h"

#include "platform/code_page.h"
#include "platform/no_destructor.h"
#include "text/code_block_tree.h"
#include "text/collapse_line_index.h"
#include "text/syntax_record.h"
#include "text/text_adapter_tables.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>

struBlockTagScan g_BlockTagScanUi;
// These references are other names for members of g_BlockTagScanUi, not copies: filling its
// m_pairs also changes g_nFileTagPairs.
char16_t (&g_aFileTagStarts)[nFILE_TAG_PAIRS_MAX][nFILE_TAG_TEXT] = g_BlockTagScanUi.m_pairs.m_aStarts;
char16_t (&g_aFileTagEnds)[nFILE_TAG_PAIRS_MAX][nFILE_TAG_TEXT] = g_BlockTagScanUi.m_pairs.m_aEnds;
int& g_nFileTagPairs = g_BlockTagScanUi.m_pairs.m_nPairs;
struBlockScanState& g_BlockScanState = g_BlockTagScanUi.m_state;
struHtmlCommentTag g_aHtmlCommentStart[4];
struHtmlCommentTag g_aHtmlCommentEnd[4];

// Carries over just the six state bits; other bits of the entry are ignored and no LEX_TOKEN_ bit
// is set, so a row starts without a token class. Example: 0x28000000 (block comment and string 1)
// becomes 0x4 | 0x80 = 0x84.
uint32_t LexStateFromEntry(uint32_t nEntry)
{
    uint32_t n = 0;
    if (nEntry & nIS_IN_BLOCK_COMMENT)
        n |= LEX_BLOCK_COMMENT;
    if (nEntry & nIS_IN_SERVER_CODE)
        n |= LEX_SERVER_CODE;
    if (nEntry & nIS_IN_STRING1)
        n |= LEX_STRING1;
    if (nEntry & nIS_IN_STRING2)
        n |= LEX_STRING2;
    if (nEntry & nIS_IN_TAG)
        n |= LEX_IN_TAG;
    if (nEntry & nIS_IN_SCRIPT)
        n |= LEX_IN_SCRIPT;
    return n;
}

// The order of the tests is the priority when several token bits are set: 0x11 (comment and
// keyword) gives Comment. Carried states such as LEX_BLOCK_COMMENT don't count here; the lexer has
// to set the matching token bit.
TokenClass GetTokenClass(uint32_t nState)
{
    if (nState & LEX_TOKEN_COMMENT)
        return TokenClass::Comment;
    if (nState & (LEX_TOKEN_STRING1 | LEX_TOKEN_STRING2))
        return TokenClass::String;
    if (nState & LEX_TOKEN_KEYWORD)
        return TokenClass::Keyword;
    if (nState & LEX_TOKEN_SERVER)
        return TokenClass::Server;
    return TokenClass::Text;
}

// ---------------------------------------------------------------------------
// Construction and the block around the caret

CTextAdapter::CTextAdapter() = default;
CTextAdapter::~CTextAdapter() = default;
CTextAdapterSimple::CTextAdapterSimple() = default;
CTextAdapterSimple::~CTextAdapterSimple() = default;
CTextAdapterXML::CTextAdapterXML() = default;
CTextAdapterXML::~CTextAdapterXML() = default;

namespace {

// Codes 0 and 1 go through a code-page conversion; code 2 writes the low byte of each unit first,
// any other code the high byte. "<!--" thus has length 4 for codes 0 and 1 and 8 for codes 2 and
// 3, where code 2 begins 3C 00 and code 3 begins 00 3C.
void EncodeCommentTag(struHtmlCommentTag& tag, const char16_t* pText, int nCode)
{
    std::memset(&tag, 0, sizeof(tag));
    const int nUnits = int(std::char_traits<char16_t>::length(pText));
    if (nCode == 0 || nCode == 1) {
        const int n = CvWideCharToMultiByte(nCode == 0 ? CP_ACP : CP_UTF8, pText, nUnits, tag.m_szBytes,
                                            int(sizeof(tag.m_szBytes)));
        // A failed conversion leaves length 0, so m_nLength has to be checked before the bytes are
        // used.
        tag.m_nLength = n > 0 ? n : 0;
        return;
    }
    // Each unit takes two bytes, so the 50-byte field has room for 25 units; the tags passed here
    // have 4 and 3.
    for (int i = 0; i < nUnits; ++i) {
        const unsigned char lo = static_cast<unsigned char>(pText[i] & 0xFF);
        const unsigned char hi = static_cast<unsigned char>(pText[i] >> 8);
        tag.m_szBytes[2 * i] = static_cast<char>(nCode == 2 ? lo : hi);
        tag.m_szBytes[2 * i + 1] = static_cast<char>(nCode == 2 ? hi : lo);
    }
    tag.m_nLength = 2 * nUnits;
}

} // namespace

CTextAdapterWebPage::CTextAdapterWebPage()
{
    // Filled once: windows are made on several threads while other windows'
    // scans read the tags.
    static std::once_flag s_once;
    // A constructor that arrives during the first fill waits until it ends, so no web page or XML
    // adapter is finished before the tags are.
    std::call_once(s_once, [] {
        for (int nCode = 0; nCode < 4; ++nCode) {
            EncodeCommentTag(g_aHtmlCommentStart[nCode], u"<!--", nCode);
            EncodeCommentTag(g_aHtmlCommentEnd[nCode], u"-->", nCode);
        }
    });
}

CTextAdapterWebPage::~CTextAdapterWebPage() = default;

// Only the pointers are stored and the destructor does not free them: the caller keeps ownership
// and both objects must outlive their use here. Either may be null; without a block tree
// FindBlockAtCaret finds nothing.
void CTextAdapter::SetIndexes(CCodeBlockTree* pBlockTree, CCollapseLineIndex* pCollapseIndex)
{
    m_pBlockTree = pBlockTree;
    m_pCollapseIndex = pCollapseIndex;
}

// Takes the caret from shown row to view line, in compare mode on to the aligned row, searches the
// tree there, and maps the lines found back. Returns 0 with both current tags at -1 when there is
// no window, no tree or no enclosing block.
int CTextAdapter::FindBlockAtCaret(CTextAdapterWindow* pWnd)
{
    // Cleared before any early return, so that a failed lookup cannot leave the tags of an earlier
    // block behind.
    ClearBlockTags();
    if (!pWnd || !m_pBlockTree)
        return 0;
    int64_t nLine = pWnd->GetAdapterCaretRow();
    // Folds are undone before the compare alignment, because the alignment takes a document line,
    // not a shown row.
    if (m_pCollapseIndex)
        nLine = m_pCollapseIndex->CollapseShownLineToViewLine(nLine);
    const bool bCompare = pWnd->IsAdapterCompareMode() != 0;
    if (bCompare)
        nLine = pWnd->AdapterLineToAlignedRow(nLine);

    int64_t nStartLine = -1, nStartColumn = -1, nStartAfter = -1;
    int64_t nEndLine = -1, nEndColumn = -1, nEndAfter = -1;
    const int bFound = m_pBlockTree->FindEnclosingBlock(m_pCollapseIndex, nLine, pWnd->GetAdapterCaretColumn(),
                                                        nStartLine, nStartColumn, nStartAfter, nEndLine,
                                                        nEndColumn, nEndAfter);
    if (!bFound)
        return 0;
    // The search ran in aligned rows, so its lines need the reverse mapping before they are
    // stored; columns are the same in both.
    if (bCompare) {
        nStartLine = pWnd->AdapterAlignedRowToLine(nStartLine);
        nEndLine = pWnd->AdapterAlignedRowToLine(nEndLine);
    }
    m_posStartTag = {nStartLine, int32_t(nStartColumn), int32_t(nStartAfter)};
    m_posEndTag = {nEndLine, int32_t(nEndColumn), int32_t(nEndAfter)};
    return 1;
}

int CTextAdapter::GetBlockStartTag(int64_t* pnLine, int* pnColumn, int* pnColumnAfter) const
{
    *pnLine = m_posStartTag.m_nLine;
    *pnColumn = m_posStartTag.m_nColumn;
    *pnColumnAfter = m_posStartTag.m_nColumnAfter;
    // The result is 1 even without a block; the caller recognizes that case by the -1 in all three
    // values.
    return 1;
}

int CTextAdapter::GetBlockEndTag(int64_t* pnLine, int* pnColumn, int* pnColumnAfter) const
{
    *pnLine = m_posEndTag.m_nLine;
    *pnColumn = m_posEndTag.m_nColumn;
    *pnColumnAfter = m_posEndTag.m_nColumnAfter;
    return 1;
}

int CTextAdapter::TakeBlockTagLines(int64_t* pnLastStartLine, int64_t* pnLastEndLine)
{
    *pnLastStartLine = m_posLastStartTag.m_nLine;
    *pnLastEndLine = m_posLastEndTag.m_nLine;
    // Must come before the assignments below, which make both pairs equal. Whole positions are
    // compared, so a tag that moves within its line counts as a change.
    const bool bChanged = !(m_posStartTag == m_posLastStartTag) || !(m_posEndTag == m_posLastEndTag);
    m_posLastStartTag = m_posStartTag;
    m_posLastEndTag = m_posEndTag;
    return bChanged ? 1 : 0;
}

// The last pair stays, so that TakeBlockTagLines can still tell which lines lose their highlight.
void CTextAdapter::ClearBlockTags()
{
    m_posStartTag = {};
    m_posEndTag = {};
}

// The state belongs to the first character of the row. pBuffer needs room for 50,000 units and the
// terminator, the most a window may write.
uint32_t CTextAdapter::GetRowTextAndState(CTextAdapterWindow* pWnd, int64_t nRow, char16_t* pBuffer)
{
    pWnd->GetAdapterRowText(nRow, pBuffer);
    return LexStateFromEntry(pWnd->GetAdapterRowEntry(nRow));
}

// ---------------------------------------------------------------------------
// Support operations

bool CTextAdapter::IsIdentifierChar(char16_t c)
{
    // Units 129 to 255 count as letters, so 233 (é) belongs to an identifier, while 128 and
    // everything above 255 end one.
    return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_' ||
           (c >= 129 && c <= 255);
}

// Called when cNext does not continue a partial match of nMatched bytes; returns how much of the
// tag the text still matches with cNext included. For "-->" with 2 matched and another "-", k = 2
// fits, so "--->" is still recognized; starting again from 0 would miss it.
int CTextAdapter::NextMatchLength(const char* pTag, int nTagLength, int nMatched, unsigned char cNext)
{
    if (nMatched <= 0 || nTagLength <= 0)
        return 0;
    // Keeps the comparison inside the tag and the result below the full length: this function
    // never reports a complete match.
    if (nMatched >= nTagLength)
        nMatched = nTagLength - 1;
    // A byte that occurs nowhere in the tag cannot end a partial match, which settles most
    // ordinary text without the loop.
    if (!std::memchr(pTag, cNext, size_t(nTagLength)))
        return 0;
    // Longest k <= nMatched with tag[0..k) == (tag[0..nMatched) + next)[..k)
    // taken from the end.
    for (int k = nMatched; k > 0; --k) {
        if (static_cast<unsigned char>(pTag[k - 1]) != cNext)
            continue;
        // The first k-1 bytes of the tag must equal the last k-1 bytes matched. For k = 1 nothing
        // is compared and the equal byte alone is enough.
        if (std::memcmp(pTag, pTag + nMatched - (k - 1), size_t(k - 1)) == 0)
            return k;
    }
    return 0;
}

// The same fallback as NextMatchLength on UTF-16 units; memcmp counts bytes, hence the factor on
// the size.
int CTextAdapter::NextMatchLengthWide(const char16_t* pTag, int nTagLength, int nMatched, char16_t cNext)
{
    if (nMatched <= 0 || nTagLength <= 0)
        return 0;
    if (nMatched >= nTagLength)
        nMatched = nTagLength - 1;
    bool bOccurs = false;
    for (int i = 0; i < nTagLength && !bOccurs; ++i)
        bOccurs = pTag[i] == cNext;
    if (!bOccurs)
        return 0;
    for (int k = nMatched; k > 0; --k) {
        if (pTag[k - 1] != cNext)
            continue;
        if (std::memcmp(pTag, pTag + nMatched - (k - 1), size_t(k - 1) * sizeof(char16_t)) == 0)
            return k;
    }
    return 0;
}

// Feeds one character to a match whose progress the caller keeps between calls. *pbFound is set on
// completion and not cleared here, so later calls go on returning 1 until the caller resets it.
// Letter case matters: for a file type that ignores it, text and tag must already agree in case.
int CTextAdapter::MatchTagStep(const char16_t* pTag, char16_t cCurrent, char16_t cFollowing, int* pnMatched,
                               int* pbFound)
{
    if (!pTag || pTag[0] == 0)
        return 0;
    const int nLength = int(std::char_traits<char16_t>::length(pTag));
    // Progress outside this tag restarts at 0, which keeps the index below valid.
    if (*pnMatched < 0 || *pnMatched >= nLength)
        *pnMatched = 0;
    const char16_t t = pTag[*pnMatched];
    if (cCurrent == t || (t == u' ' && cCurrent == u'\t')) {
        // A blank of the tag takes a whole run of blanks and tabs.
        if (!(t == u' ' && (cFollowing == u' ' || cFollowing == u'\t'))) {
            if (++*pnMatched == nLength) {
                *pbFound = 1;
                *pnMatched = 0;
            }
        }
    } else {
        *pnMatched = nLength == 1 ? 0 : NextMatchLengthWide(pTag, nLength, *pnMatched, cCurrent);
    }
    return *pbFound;
}

// C2 or C3 with a continuation byte is the UTF-8 form of U+0080 to U+00FF. True if the ANSI code
// page has that character at the byte of the same value. C3 A9 gives (3 << 6) | 0x29 = 0xE9, which
// holds in code page 1252, where E9 is é.
bool CTextAdapter::IsLatin1InAnsi(const unsigned char* pBytes, int nLength)
{
    if (nLength < 2 || (pBytes[0] != 0xC2 && pBytes[0] != 0xC3) || (pBytes[1] & 0xC0) != 0x80)
        return false;
    char16_t wide[4] = {};
    if (CvMultiByteToWideChar(CP_UTF8, reinterpret_cast<const char*>(pBytes), 2, wide, 4) < 1)
        return false;
    char ansi[8] = {};
    if (CvWideCharToMultiByte(CP_ACP, wide, 1, ansi, 8) < 1)
        return false;
    const unsigned char cLatin1 = static_cast<unsigned char>(((pBytes[0] & 3) << 6) | (pBytes[1] & 0x3F));
    return static_cast<unsigned char>(ansi[0]) == cLatin1;
}

// Returns 1 if the ANSI code page reads both bytes as one character, or if they are not a UTF-8
// character that IsLatin1InAnsi accepts. In code page 1252, C3 A9 gives 0 and C0 80 gives 1.
int CTextAdapter::IsAnsiPair(unsigned char b1, unsigned char b2)
{
    const char bytes[2] = {static_cast<char>(b1), static_cast<char>(b2)};
    char16_t wide[6] = {};
    if (CvMultiByteToWideChar(CP_ACP, bytes, 2, wide, 5) == 1)
        return 1;
    const unsigned char pair[2] = {b1, b2};
    return IsLatin1InAnsi(pair, 2) ? 0 : 1;
}

// ---------------------------------------------------------------------------
// Block-tag scan state and file-tag pairs

void CTextAdapter::ResetBlockScanState() { ResetBlockScanState(g_BlockScanState); }

void CTextAdapter::ResetBlockScanState(struBlockScanState& state) { std::memset(&state, 0, sizeof(state)); }

void CTextAdapter::ResetBlockScanStateExceptStartTags() { ResetBlockScanStateExceptStartTags(g_BlockScanState); }

// Start-tag matches and their found flags survive, so a start tag already under way can still
// complete. The members are listed one by one: a new field of the state has to be added here,
// while the full reset covers it by itself.
void CTextAdapter::ResetBlockScanStateExceptStartTags(struBlockScanState& s)
{
    std::memset(s.m_nEndMatch, 0, sizeof(s.m_nEndMatch));
    std::memset(s.m_bEndFound, 0, sizeof(s.m_bEndFound));
    std::memset(s.m_anMatch, 0, sizeof(s.m_anMatch));
    std::memset(s.m_abFound, 0, sizeof(s.m_abFound));
    std::memset(s.m_anCount, 0, sizeof(s.m_anCount));
}

namespace {

// Copies a name of at most 99 units; a longer one is refused, since a cut
// tag would match text that is not the tag.
bool CopyTagName(char16_t* pOut, const QString& str)
{
    // A refusal leaves pOut untouched.
    if (str.isEmpty() || str.size() >= nFILE_TAG_TEXT)
        return false;
    std::memcpy(pOut, str.utf16(), size_t(str.size()) * sizeof(char16_t));
    pOut[str.size()] = 0;
    return true;
}

// The words of the file-tag map in the order they first appear in the
// file-tags text (groups "^a|b|c$" as the map was parsed from), then any
// others sorted. The map's own order changes from run to run, and the pair
// numbers decide which block a closing word shared by several groups ends.
QStringList FileTagWordsInOrder(const struSyntaxRecord* pRecord)
{
    // The map must not be null; BuildFileTagPairs checks it before calling.
    const CMapStringToString& map = *pRecord->m_pFileTagMap;
    QStringList words;
    QSet<QString> seen;
    if (pRecord->m_pszFileTags) {
        const std::u16string_view text(pRecord->m_pszFileTags);
        size_t nCaret = text.find(u'^');
        while (nCaret != std::u16string_view::npos) {
            const size_t nDollar = text.find(u'$', nCaret + 1);
            // The words of a group without its "$" are not read here; those in the map come later
            // with the sorted rest.
            if (nDollar == std::u16string_view::npos)
                break;
            size_t nWord = nCaret + 1;
            for (;;) {
                const size_t nBar = text.find(u'|', nWord);
                // A bar behind the "$" belongs to a later group. In "^a|b$^c|d$" the search from
                // "b" finds the bar at 7, past the "$" at 4, so the word ends at 4.
                const size_t nEnd = nBar == std::u16string_view::npos || nBar > nDollar ? nDollar : nBar;
                const QString strWord = QString::fromUtf16(text.data() + nWord, qsizetype(nEnd - nWord));
                // A word repeated in several groups keeps its first place, and words unknown to
                // the map are dropped.
                if (map.contains(strWord) && !seen.contains(strWord)) {
                    seen.insert(strWord);
                    words.append(strWord);
                }
                if (nEnd == nDollar)
                    break;
                nWord = nEnd + 1;
            }
            nCaret = text.find(u'^', nDollar + 1);
        }
    }
    QStringList rest;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        if (!seen.contains(it.key()))
            rest.append(it.key());
    std::sort(rest.begin(), rest.end());
    return words + rest;
}

} // namespace

void CTextAdapter::BuildFileTagPairs(const struSyntaxRecord* pRecord)
{
    BuildFileTagPairs(pRecord, g_BlockTagScanUi.m_pairs);
}

// Each map key is a closing word, and its value names the start words as "${*name*}". The key
// "end" with the value "${*if*}${*for*}" gives the pairs if/end and for/end.
void CTextAdapter::BuildFileTagPairs(const struSyntaxRecord* pRecord, struFileTagPairs& pairs)
{
    int& nPairs = pairs.m_nPairs;
    // Only the count is reset, so a missing record or map means no pairs. Old text stays in the
    // arrays; readers must stop at m_nPairs.
    nPairs = 0;
    if (!pRecord || !pRecord->m_pFileTagMap)
        return;
    for (const QString& strTag : FileTagWordsInOrder(pRecord)) {
        if (strTag == QLatin1String("{") || strTag == QLatin1String("}"))
            continue;
        const QString strValue = pRecord->m_pFileTagMap->value(strTag);
        qsizetype nFrom = 0;
        for (;;) {
            const qsizetype nOpen = strValue.indexOf(QLatin1String("{*"), nFrom);
            if (nOpen < 0)
                break;
            const qsizetype nClose = strValue.indexOf(QLatin1String("*}"), nOpen + 2);
            if (nClose < 0)
                break;
            nFrom = nClose + 2;
            // Skips a reference without a "$" before it and the empty name "{**}". The test for 0
            // comes first, since there is no character before position 0 to look at.
            if (nOpen == 0 || nClose == nOpen + 2 || strValue.at(nOpen - 1) != QLatin1Char('$'))
                continue;
            // A full table ends the whole build: the first 1000 pairs in word order are kept.
            if (nPairs >= nFILE_TAG_PAIRS_MAX)
                return;
            const QString strName = strValue.mid(nOpen + 2, nClose - nOpen - 2);
            // The count rises only when both words fit. A start word copied without its end word
            // lies past the count, and the next pair overwrites it.
            if (CopyTagName(pairs.m_aStarts[nPairs], strName) && CopyTagName(pairs.m_aEnds[nPairs], strTag))
                ++nPairs;
        }
    }
}

// ---------------------------------------------------------------------------
// The code-page table

namespace {

std::unique_ptr<struAnsiPairTable> BuildAnsiPairTable(int nCodePage)
{
    auto pTable = std::make_unique<struAnsiPairTable>();
    pTable->m_nCodePage = nCodePage;

    // Single bytes first; a pair whose first byte leads no double-byte
    // character is those two characters.
    char16_t aSingle[128];
    for (int b = 0x80; b <= 0xFF; ++b) {
        const char c = static_cast<char>(b);
        char16_t out[6] = {};
        aSingle[b - 0x80] = CvMultiByteToWideChar(CP_ACP, &c, 1, out, 5) >= 1 ? out[0] : u'?';
    }
    for (int lead = 0x80; lead <= 0xFF; ++lead) {
        const bool bLead = IsDBCSLeadByte(nCodePage, static_cast<unsigned char>(lead));
        for (int trail = 0x80; trail <= 0xFF; ++trail) {
            // Both bytes are 80 to FF, so their low seven bits identify them: lead 81 and trail 82
            // give (1 << 7) | 2 = 130, within 0 to 16383.
            char16_t* pUnits = pTable->m_aUnits[((lead & 0x7F) << 7) | (trail & 0x7F)];
            if (!bLead) {
                pUnits[0] = aSingle[lead - 0x80];
                pUnits[1] = aSingle[trail - 0x80];
                continue;
            }
            const char bytes[2] = {static_cast<char>(lead), static_cast<char>(trail)};
            char16_t out[6] = {};
            const int n = CvMultiByteToWideChar(CP_ACP, bytes, 2, out, 5);
            // A failed conversion shows as "?"; a second unit of 0 means that the pair is a single
            // character.
            pUnits[0] = n >= 1 ? out[0] : u'?';
            pUnits[1] = n >= 2 ? out[1] : 0;
        }
    }
    // Stores the IsAnsiPair answers for first bytes C0 to C3 and second bytes 80 to BF; lookups
    // must subtract C0 and 80 in the same way and stay within these ranges.
    for (int b1 = 0xC0; b1 <= 0xC3; ++b1)
        for (int b2 = 0x80; b2 <= 0xBF; ++b2)
            pTable->m_abAnsiPair[b1 - 0xC0][b2 - 0x80] = uint8_t(
                CTextAdapter::IsAnsiPair(static_cast<unsigned char>(b1), static_cast<unsigned char>(b2)) ? 1 : 0);
    return pTable;
}

} // namespace

// The lock covers lookup and building, so each table is built once and other callers wait
// meanwhile. The reference stays valid after the lock is released, because tables are neither
// removed nor changed once built.
const struAnsiPairTable& GetAnsiPairTable(int nCodePage)
{
    static std::mutex s_mutex;
    // Never destroyed: a worker's scan may still read a table while exit()
    // runs the destructors of static objects.
    static NoDestructor<std::map<int, std::unique_ptr<struAnsiPairTable>>> s_tables;
    std::lock_guard<std::mutex> lock(s_mutex);
    auto& pTable = (*s_tables)[nCodePage];
    if (!pTable)
        pTable = BuildAnsiPairTable(nCodePage);
    return *pTable;
}

// ---------------------------------------------------------------------------
// Adapter choice

CTextAdapter* CTextAdapterSet::ForKind(int nKind, CTextAdapter* pCurrent)
{
    // The result points into this set: it is valid as long as the set lives and is not the
    // caller's to delete.
    switch (nKind) {
    case 100:
        return &m_adapter;
    case 0:
        return &m_adapterSimple;
    case 1:
        return &m_adapterWebPage;
    case 2:
        return &m_adapterXML;
    default:
        return pCurrent ? pCurrent : &m_adapter;
    }
}

// All four adapters share the same indexes, so a change of kind needs no new call. Tag positions
// are kept per adapter and do not move along with the choice.
void CTextAdapterSet::SetIndexes(CCodeBlockTree* pBlockTree, CCollapseLineIndex* pCollapseIndex)
{
    m_adapter.SetIndexes(pBlockTree, pCollapseIndex);
    m_adapterSimple.SetIndexes(pBlockTree, pCollapseIndex);
    m_adapterWebPage.SetIndexes(pBlockTree, pCollapseIndex);
    m_adapterXML.SetIndexes(pBlockTree, pCollapseIndex);
}
