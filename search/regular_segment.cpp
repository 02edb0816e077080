/*
 * Matches single segments of a search pattern, namely fixed texts, character classes and lists of
 * alternatives, against the lines of a document. Parse turns anchors and a quantifier into shared
 * flags, then the segment kinds decode what remains into a text, a bit map or a set of
 * alternatives. Match takes a begin and a target position by reference, prefers a match that ends
 * at the target over one that ends beyond it, and writes the match back into the same variables.
 * The reader must be set before Match, and case sensitivity before a list is parsed.
 * FetchMatchText reads the matched text afterwards.
 */
#include "search/regular_segment.h"

#include "editor/doc_line_source.h"
#include "search/regular_line_reader.h"

#include <QChar>

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Strict order: two equal positions give false, so the callers leave a target that coincides with
// the begin as it is.
bool Before(int64_t nLine1, int64_t nColumn1, int64_t nLine2, int64_t nColumn2)
{
    return nLine1 < nLine2 || (nLine1 == nLine2 && nColumn1 < nColumn2);
}

// Whether the last unit of the text stands alone, not as either half of a
// backslash pair (pairs are taken from the left).
bool IsLastUnitFree(const std::u16string& s)
{
    if (s.empty())
        return false;
    // In \$ the dollar is the second half of a pair and not free; in \\$ the two backslashes pair
    // up and the dollar is free. A lone backslash at the very end counts as free.
    size_t i = 0;
    const size_t n = s.size();
    while (i < n) {
        if (s[i] == u'\\' && i + 1 < n) {
            if (i + 1 == n - 1)
                return false;
            i += 2;
        } else {
            if (i == n - 1)
                return true;
            ++i;
        }
    }
    return true;
}

bool IsDecimalDigit(char16_t ch) { return ch >= u'0' && ch <= u'9'; }

// The unit of a decimal escape whose first digit is chFirst; p points behind
// it and moves past the digits read. In a class every digit counts and the
// number stops at 65,535; in a list at most 103 digits count and the number
// keeps its low 16 bits.
char16_t ReadDecimalEscape(char16_t chFirst, const char16_t*& p, const char16_t* pLast, bool bInList)
{
    uint32_t v = chFirst - u'0';
    for (int nDigits = 1; p < pLast && IsDecimalDigit(*p) && (!bInList || nDigits < 103); ++nDigits, ++p) {
        // The value is cut back after every digit, so the multiplication cannot overflow 32 bits
        // however many digits follow. For \70000 the list gets 70000 - 65536 = 4464, the class
        // 65535.
        const uint32_t nNext = v * 10 + uint32_t(*p - u'0');
        v = bInList ? (nNext & 0xFFFF) : std::min<uint32_t>(nNext, 65535);
    }
    return char16_t(v);
}

int HexValue(char16_t ch)
{
    if (ch >= u'0' && ch <= u'9')
        return ch - u'0';
    if (ch >= u'a' && ch <= u'f')
        return ch - u'a' + 10;
    if (ch >= u'A' && ch <= u'F')
        return ch - u'A' + 10;
    return -1;
}

// The unit of the common escapes \r \n \t (either case), else the unit itself.
char16_t ControlEscape(char16_t ch)
{
    switch (ch) {
    case u'r':
    case u'R':
        return u'\r';
    case u'n':
    case u'N':
        return u'\n';
    case u't':
    case u'T':
        return u'\t';
    default:
        return ch;
    }
}

// One unit in, one unit out: a mapping that leaves the 16-bit range is ignored, so a converted
// alternative keeps its length and its columns still line up with the line.
char16_t UpperUnit(char16_t ch)
{
    if (ch < 0x80)
        return (ch >= u'a' && ch <= u'z') ? char16_t(ch - 0x20) : ch;
    const char32_t u = QChar::toUpper(char32_t(ch));
    return u > 0xFFFF ? ch : char16_t(u);
}

char16_t LowerUnit(char16_t ch)
{
    if (ch < 0x80)
        return (ch >= u'A' && ch <= u'Z') ? char16_t(ch + 0x20) : ch;
    const char32_t u = QChar::toLower(char32_t(ch));
    return u > 0xFFFF ? ch : char16_t(u);
}

// Whether a unit beyond ASCII upper-cases to the ASCII unit ch: a { } list
// takes such a unit for ch where a partial match falls back.
bool IsFoldedIntoAscii(char16_t ch)
{
    // Built once, on the first call, and never deleted, so the reference stays valid until the
    // process ends. U+0131 (dotless i) marks I, for instance, and U+017F (long s) marks S.
    static const std::vector<bool>& s_folded = *[] {
        auto* pFolded = new std::vector<bool>(128, false);
        for (uint32_t u = 0x80; u <= 0xFFFF; ++u) {
            const char16_t up = UpperUnit(char16_t(u));
            if (up < 0x80)
                (*pFolded)[up] = true;
        }
        return pFolded;
    }();
    return ch < 0x80 && s_folded[ch];
}

// The first occurrence of pText (n >= 1 units) in pLine[nFrom, nLength), or
// -1. Candidates are the places where both the first and the last unit fit.
int64_t FindText(const char16_t* pLine, int64_t nFrom, int64_t nLength, const char16_t* pText, int64_t n)
{
    const char16_t chFirst = pText[0];
    const char16_t chLast = pText[n - 1];
    // The last column where n units still fit. If the rest of the line is shorter than the text,
    // nStop lies before nFrom, the loops do not run and the result is -1.
    const int64_t nStop = nLength - n;
    int64_t i = nFrom;
#if defined(__SSE2__)
    const __m128i vFirst = _mm_set1_epi16(static_cast<short>(chFirst));
    const __m128i vLast = _mm_set1_epi16(static_cast<short>(chLast));
    // Tests eight start columns per round. The bound keeps the second load inside the line as
    // well: its last unit is i + n + 6, at most nStop + n - 1 = nLength - 1.
    for (; i + 7 <= nStop; i += 8) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pLine + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pLine + i + n - 1));
        unsigned nMask = unsigned(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi16(a, vFirst),
                                                                  _mm_cmpeq_epi16(b, vLast))));
        while (nMask) {
            // The byte mask holds two bits per unit, so the bit index is halved: bits 6 and 7
            // stand for column offset 3. Taking the lowest bit first yields the leftmost
            // occurrence.
            const int64_t k = i + (__builtin_ctz(nMask) >> 1);
            if (std::memcmp(pLine + k, pText, size_t(n) * sizeof(char16_t)) == 0)
                return k;
            // Cleared twice because a candidate has two set bits; after a single step the same
            // column would be tested again.
            nMask &= nMask - 1;
            nMask &= nMask - 1;
        }
    }
#endif
    // Handles the columns left over from the blocks of eight, or the whole range where SSE2 is not
    // available.
    for (; i <= nStop; ++i)
        if (pLine[i] == chFirst && pLine[i + n - 1] == chLast &&
            std::memcmp(pLine + i, pText, size_t(n) * sizeof(char16_t)) == 0)
            return i;
    return -1;
}

// Where the character that ends at nEnd begins: a surrogate pair counts
// whole when it lies at or after nFloor.
int64_t CharStartBefore(const char16_t* pLine, int64_t nEnd, int64_t nFloor)
{
    // The floor keeps a match from reaching back across its own begin: if just the low half lies
    // at or after it, that half counts as the character. An nEnd of 0 would give -1, so callers
    // pass at least 1.
    if (nEnd >= 2 && nEnd - 2 >= nFloor && QChar::isLowSurrogate(pLine[nEnd - 1]) &&
        QChar::isHighSurrogate(pLine[nEnd - 2]))
        return nEnd - 2;
    return nEnd - 1;
}

// Where the character that begins at i ends, in a line of n units.
int64_t CharEndAt(const char16_t* pLine, int64_t n, int64_t i)
{
    return i + 1 < n && QChar::isHighSurrogate(pLine[i]) && QChar::isLowSurrogate(pLine[i + 1]) ? i + 2 : i + 1;
}

} // namespace

// ---- CRegularBase ----

CRegularBase::~CRegularBase() { FreeBuffers(); }

void CRegularBase::SetEditor(CRegularLineReader*) {}

int64_t CRegularBase::GetTextLength() { return 0; }

int64_t CRegularBase::GetBufferSize() { return m_nBufferSize; }

const char16_t* CRegularBase::GetText() { return nullptr; }

void CRegularBase::FetchMatchText() {}

// Swapping with an empty temporary gives the storage back, which clear() would usually keep. The
// parsed text in m_strText goes too, so a text segment has to be parsed again before it can find
// its text.
void CRegularBase::FreeBuffers()
{
    std::u16string().swap(m_strMatchText);
    std::string().swap(m_strMatchBytes);
    std::u16string().swap(m_strText);
    m_nBufferSize = 0;
    m_nTextLength = 0;
}

// A plain base segment fits anywhere: it reports success, leaves the positions as they came and
// stores no match.
int CRegularBase::Match(int64_t&, int64_t&, int64_t&, int64_t&, uint32_t&) { return 1; }

int CRegularBase::Parse(const char16_t* pFirst, const char16_t* pLast)
{
    m_strBody.assign(pFirst, pLast);
    // Resets just what the pattern decides. The case flag survives, so it can be set before Parse,
    // as a list needs.
    m_nFlags &= ~(RF_ONCE | RF_ZERO_OR_MORE | RF_ONE_OR_MORE | RF_LINE_BEGIN | RF_LINE_END);
    m_bZeroAllowed = 0;
    // An escaped \^ begins with the backslash and therefore stays in the body as text.
    if (!m_strBody.empty() && m_strBody.front() == u'^') {
        m_nFlags |= RF_LINE_BEGIN;
        m_strBody.erase(0, 1);
    }
    // The $ must be removed before the quantifier is looked for, since it stands behind it: ^ab*$
    // loses ^, then $, then *, and leaves ab.
    if (IsLastUnitFree(m_strBody) && m_strBody.back() == u'$') {
        m_nFlags |= RF_LINE_END;
        m_strBody.pop_back();
    }
    uint32_t nQuantifier = RF_ONCE;
    // One quantifier at most is taken, and not an escaped one: a\* keeps its star as text, and a**
    // leaves a* as the body.
    if (IsLastUnitFree(m_strBody)) {
        switch (m_strBody.back()) {
        case u'*':
            nQuantifier = RF_ZERO_OR_MORE;
            m_bZeroAllowed = 1;
            m_strBody.pop_back();
            break;
        case u'+':
            nQuantifier = RF_ONE_OR_MORE;
            m_strBody.pop_back();
            break;
        case u'?':
            m_strBody.pop_back();
            break;
        default:
            break;
        }
    }
    m_nFlags |= nQuantifier;
    return 0;
}

void CRegularBase::SetMatched(int bMatched)
{
    if (bMatched) {
        m_nFlags |= RF_MATCHED;
    } else {
        // The Match methods of texts and classes reset the state this way first, so after a failed
        // search no positions of an earlier match are left behind.
        m_nFlags &= ~RF_MATCHED;
        m_nBeginLine = m_nBeginColumn = m_nEndLine = m_nEndColumn = -1;
    }
}

// Must be set before a list is parsed: AddAlternative builds the compared forms and the start
// units from this flag, and a later change would not rebuild them.
void CRegularBase::SetCaseSensitive(int bCaseSensitive)
{
    if (bCaseSensitive)
        m_nFlags |= RF_CASE_SENSITIVE;
    else
        m_nFlags &= ~RF_CASE_SENSITIVE;
}

// The end is exclusive, the column behind the last matched unit; begin and end are equal for an
// empty match.
void CRegularBase::StoreMatch(int64_t nBeginLine, int64_t nBeginColumn, int64_t nEndLine, int64_t nEndColumn)
{
    m_nBeginLine = nBeginLine;
    m_nBeginColumn = nBeginColumn;
    m_nEndLine = nEndLine;
    m_nEndColumn = nEndColumn;
    m_nFlags |= RF_MATCHED;
}

// ---- CRegularText ----

void CRegularText::SetEditor(CRegularLineReader* pReader) { m_pReader = pReader; }

int64_t CRegularText::GetTextLength() { return m_nTextLength; }

const char16_t* CRegularText::GetText() { return m_strMatchText.c_str(); }

void CRegularText::FetchMatchText()
{
    m_strMatchText.clear();
    m_nTextLength = 0;
    CDocLineSource* pSource = m_pReader ? m_pReader->GetSource() : nullptr;
    if (!IsMatched() || !pSource)
        return;
    // Without buffers the call serves to ask for the size; the second call below reads the text
    // itself.
    int64_t nBytes = pSource->GetTextBetween(nullptr, nullptr, 0, m_nBeginLine, m_nBeginColumn, m_nEndLine,
                                             m_nEndColumn);
    if (nBytes < 0)
        nBytes = 0;
    // Units never outnumber bytes in the four encodings. A text the window
    // cannot hand over in one piece stays empty.
    const int64_t nCapacity = nBytes * m_nSizeFactor + m_nSizeAddend + 100;
    // The capacity is handed on as an int, so a larger value would lose its upper bits in the cast
    // below.
    if (nCapacity > INT32_MAX)
        return;
    try {
        // Grown when too small; what the last match left in them is written
        // over (each match's text is read into them).
        if (m_strMatchBytes.size() < size_t(nCapacity))
            m_strMatchBytes.resize(size_t(nCapacity));
        m_strMatchText.resize(size_t(nCapacity));
    } catch (const std::bad_alloc&) {
        // Either buffer may have grown before the failure, so both are released. The text length
        // is already 0, which makes the match read as empty text.
        std::u16string().swap(m_strMatchText);
        std::string().swap(m_strMatchBytes);
        return;
    }
    m_nBufferSize = nCapacity;
    int64_t nUnits = pSource->GetTextBetween(m_strMatchBytes.data(), m_strMatchText.data(), int(nCapacity),
                                             m_nBeginLine, m_nBeginColumn, m_nEndLine, m_nEndColumn);
    // A negative or too large count is pulled into range, one unit short of the capacity. The
    // string is then cut to that count, so GetText and GetTextLength agree.
    nUnits = std::clamp<int64_t>(nUnits, 0, nCapacity - 1);
    m_strMatchText.resize(size_t(nUnits));
    m_nTextLength = nUnits;
}

int CRegularText::Parse(const char16_t* pFirst, const char16_t* pLast)
{
    CRegularBase::Parse(pFirst, pLast);
    m_strText.clear();
    const size_t n = m_strBody.size();
    // A backslash pair becomes one unit: a\tb gives a, tab, b, and \* gives a plain star. A lone
    // backslash at the end has no partner and stays as text.
    for (size_t i = 0; i < n; ++i) {
        char16_t ch = m_strBody[i];
        if (ch == u'\\' && i + 1 < n)
            ch = ControlEscape(m_strBody[++i]);
        m_strText.push_back(ch);
    }
    m_filter = {};
    // A segment that may match nothing can fit on a line without its text, so no line may be
    // skipped for it.
    m_bFilter = !m_strText.empty() && !m_bZeroAllowed;
    if (m_bFilter)
        m_filter.texts.push_back(m_strText);
    return 1;
}

bool CRegularText::MatchInLine(const char16_t* pLine, int64_t nLength, int64_t nBegin, int64_t nTarget,
                               int64_t& nMatchBegin, int64_t& nMatchEnd)
{
    const int64_t n = int64_t(m_strText.size());
    if (n == 0) {
        // An empty text cannot bridge a gap, so it fits only where begin and target coincide.
        if (nBegin != nTarget)
            return false;
        nMatchBegin = nMatchEnd = nBegin;
        return true;
    }
    // First an occurrence that ends exactly at the target.
    if (nTarget - nBegin >= n &&
        std::memcmp(pLine + nTarget - n, m_strText.data(), size_t(n) * sizeof(char16_t)) == 0 &&
        (!(m_nFlags & RF_LINE_BEGIN) || nTarget - n == 0)) {
        nMatchBegin = nTarget - n;
        nMatchEnd = nTarget;
        return true;
    }
    // Otherwise the first one that ends beyond it.
    int64_t nFrom = nBegin;
    // The occurrence ending at the target has just been ruled out, so the search starts one column
    // later. For ab in abxab with target 3 it starts at 3 - 2 + 1 = 2 and finds 3 to 5. With fewer
    // than n units before the target, whatever is found from nBegin on ends beyond it anyway.
    if (nTarget - nBegin >= n)
        nFrom = nTarget - n + 1;
    const int64_t nAt = FindText(pLine, nFrom, nLength, m_strText.data(), n);
    if (nAt < 0)
        return false;
    nMatchBegin = nAt;
    nMatchEnd = nAt + n;
    return true;
}

// All four positions are in and out: after a match they hold its bounds, after a failure the place
// where the scan stopped. Only the first line is searched from the given columns, later ones from
// column 0. RM_RETRY is set with a match and cleared when the scan steps to another line. Without
// a reader the result is 0.
int CRegularText::Match(int64_t& nBeginLine, int64_t& nBeginColumn, int64_t& nEndLine, int64_t& nEndColumn,
                        uint32_t& nMatchFlags)
{
    SetMatched(0);
    if (!m_pReader)
        return 0;
    if ((nMatchFlags & RM_RETRY) && nBeginLine < nEndLine) {
        nBeginLine = nEndLine;
        nBeginColumn = 0;
    }
    // With an open target, or one that lies before the begin, the begin itself becomes the target,
    // so the nearest match from there on is taken.
    if (nEndLine == REGULAR_OPEN_END || nEndColumn == REGULAR_OPEN_END ||
        Before(nEndLine, nEndColumn, nBeginLine, nBeginColumn)) {
        nEndLine = nBeginLine;
        nEndColumn = nBeginColumn;
    }
    // Text on one line never reaches a target on a later line: it must end
    // at or beyond it, so it is looked for from that line on.
    if (nEndLine > nBeginLine) {
        nBeginLine = nEndLine;
        nBeginColumn = 0;
    }
    const int64_t nLines = m_pReader->GetLineCount();
    bool bFirstLine = true;
    while (nBeginLine < nLines) {
        // Past the first line, lines that lack the text (every one) cannot
        // give a match: the text's byte search passes over them unread.
        if (!bFirstLine && m_bFilter) {
            // The first line is exempt because its begin and target columns still count. Later
            // lines start at column 0, so a jump loses nothing. A result at or past the line count
            // ends the search.
            const int64_t nNext = m_pReader->NextLineWithText(nBeginLine, m_filter);
            if (nNext > nBeginLine) {
                nBeginLine = nEndLine = nNext;
                nBeginColumn = nEndColumn = 0;
                if (nBeginLine >= nLines)
                    break;
            }
        }
        bFirstLine = false;
        int64_t d = 0;
        const char16_t* pLine = m_pReader->ReadLine(nBeginLine, 0, &d);
        // Inside the line end only the empty text fits: a list with * may be
        // empty there when the segments around it need it (between CR and
        // LF, say).
        if (m_bZeroAllowed && !(m_nFlags & (RF_LINE_BEGIN | RF_LINE_END)) && nEndColumn > d &&
            nEndColumn >= nBeginColumn && nEndColumn <= m_pReader->GetLineLength(nBeginLine, 1)) {
            StoreMatch(nBeginLine, nEndColumn, nBeginLine, nEndColumn);
            nBeginColumn = nEndColumn;
            nEndLine = nBeginLine;
            nMatchFlags |= RM_RETRY;
            return 1;
        }
        if ((nBeginColumn == 0 || !(m_nFlags & RF_LINE_BEGIN)) && nBeginColumn <= d && nEndColumn <= d) {
            // Moving the target to the end of the line makes the exact test in MatchInLine check
            // the last units, the one place where $ can hold.
            if (m_nFlags & RF_LINE_END)
                nEndColumn = d;
            int64_t nMatchBegin = 0;
            int64_t nMatchEnd = 0;
            if (nEndColumn >= nBeginColumn &&
                MatchInLine(pLine, d, nBeginColumn, nEndColumn, nMatchBegin, nMatchEnd) &&
                (!(m_nFlags & RF_LINE_BEGIN) || nMatchBegin == 0) &&
                (!(m_nFlags & RF_LINE_END) || nMatchEnd == d)) {
                StoreMatch(nBeginLine, nMatchBegin, nBeginLine, nMatchEnd);
                nBeginColumn = nMatchBegin;
                nEndLine = nBeginLine;
                nEndColumn = nMatchEnd;
                nMatchFlags |= RM_RETRY;
                return 1;
            }
        }
        // Begin and target move together, so on the new line the target again coincides with the
        // begin.
        ++nBeginLine;
        nBeginColumn = 0;
        nEndLine = nBeginLine;
        nEndColumn = 0;
        nMatchFlags &= ~RM_RETRY;
    }
    return 0;
}

// ---- CRegularChar ----

CRegularChar::CRegularChar() { std::memset(m_anAllow, 0, sizeof(m_anAllow)); }

bool CRegularChar::IsAllowedInPair(const char16_t* pLine, int64_t n, int64_t i) const
{
    // A surrogate pair is one character, allowed only if both of its halves are in the map; either
    // half leads to the same answer. An unpaired half is judged alone.
    const char16_t ch = pLine[i];
    if (QChar::isHighSurrogate(ch) && i + 1 < n && QChar::isLowSurrogate(pLine[i + 1]))
        return IsAllowed(ch) && IsAllowed(pLine[i + 1]);
    if (QChar::isLowSurrogate(ch) && i > 0 && QChar::isHighSurrogate(pLine[i - 1]))
        return IsAllowed(pLine[i - 1]) && IsAllowed(ch);
    return IsAllowed(ch);
}

// Works through the map one 64-bit word at a time. For 60 to 70 it takes bits 60 to 63 of word 0,
// then 7 bits of word 1. A range whose first unit is above its last changes nothing.
void CRegularChar::SetRange(uint32_t nFirst, uint32_t nLast, bool bAllow)
{
    for (uint32_t u = nFirst; u <= nLast && u <= 0xFFFF;) {
        const uint32_t nWord = u >> 6;
        const uint32_t nBit = u & 63;
        const uint32_t nTake = std::min<uint32_t>(64 - nBit, nLast - u + 1);
        // A shift by 64 is undefined in C++, so the full word gets its mask separately.
        const uint64_t nMask = (nTake == 64 ? ~uint64_t(0) : ((uint64_t(1) << nTake) - 1)) << nBit;
        if (bAllow)
            m_anAllow[nWord] |= nMask;
        else
            m_anAllow[nWord] &= ~nMask;
        u += nTake;
    }
}

void CRegularChar::SetAnyExceptLineBreak()
{
    // The order matters: everything is allowed first, then the two line break units are taken out
    // again.
    SetRange(0, 0xFFFF, true);
    SetRange(u'\r', u'\r', false);
    SetRange(u'\n', u'\n', false);
}

int CRegularChar::ParseItem(const char16_t* pFirst, const char16_t* pLast)
{
    // An empty item allows every unit, which gives exclusions a base: [|!a] allows all units and
    // then removes a.
    if (pFirst == pLast) {
        SetRange(0, 0xFFFF, true);
        return 1;
    }
    bool bAllow = true;
    if (*pFirst == u'!') {
        bAllow = false;
        ++pFirst;
    }
    std::u16string units;
    // Remembers for each decoded unit whether it was a dash written without a backslash. Thus \-
    // is an ordinary member and cannot form a range.
    std::vector<bool> plainDash;
    bool bHasDash = false;
    for (const char16_t* p = pFirst; p < pLast;) {
        if (*p == u'\\' && p + 1 < pLast) {
            const char16_t ch = p[1];
            p += 2;
            if (IsDecimalDigit(ch)) {
                units.push_back(ReadDecimalEscape(ch, p, pLast, false));
            } else if ((ch == u'u' || ch == u'U') && p < pLast && HexValue(*p) >= 0) {
                uint64_t v = 0;
                for (int nDigits = 0; nDigits < 8 && p < pLast && HexValue(*p) >= 0; ++nDigits, ++p)
                    v = v * 16 + uint64_t(HexValue(*p));
                units.push_back(char16_t(std::min<uint64_t>(v, 0xFFFF)));
            } else {
                units.push_back(ControlEscape(ch));
            }
            plainDash.push_back(false);
            continue;
        }
        if (*p == u'-')
            bHasDash = true;
        units.push_back(*p);
        plainDash.push_back(*p == u'-');
        ++p;
    }
    if (bHasDash) {
        // A bare dash is accepted only as the middle one of exactly three units, as in a-z.
        // Something like a- fails and leaves the map unchanged, while a reversed range such as z-a
        // succeeds without effect.
        if (units.size() != 3 || !plainDash[1])
            return 0;
        if (units[0] <= units[2])
            SetRange(units[0], units[2], bAllow);
        return 1;
    }
    for (char16_t ch : units)
        SetRange(ch, ch, bAllow);
    return 1;
}

// Items are applied from left to right on top of what the map already holds, so a later one can
// take back part of an earlier one: [0-9|!5] allows the digits except 5. An item that fails turns
// the result to 0, but the others still take effect.
int CRegularChar::Parse(const char16_t* pFirst, const char16_t* pLast)
{
    CRegularBase::Parse(pFirst, pLast);
    const std::u16string& s = m_strBody;
    size_t nStart = s.find(u'[');
    nStart = (nStart == std::u16string::npos) ? 0 : nStart + 1;
    int nResult = 1;
    for (size_t i = nStart; i < s.size(); ++i) {
        // Skipping the unit behind a backslash keeps \| and \] from ending the item.
        if (s[i] == u'\\') {
            ++i;
            continue;
        }
        if (s[i] == u'|' || s[i] == u']') {
            if (!ParseItem(s.data() + nStart, s.data() + i))
                nResult = 0;
            nStart = i + 1;
        }
    }
    return nResult;
}

// Moves the begin forward until all units from it to the target are allowed. The begin can end up
// past the target, when ^ sends it to the next line, so the caller has to compare the two again.
void CRegularChar::WalkTowardsTarget(int64_t& nBeginLine, int64_t& nBeginColumn, int64_t nEndLine,
                                     int64_t nEndColumn, int bWithLineEnd)
{
    const bool bAnchored = (m_nFlags & RF_LINE_BEGIN) != 0;
    int64_t nLine = nBeginLine;
    int64_t nColumn = nBeginColumn;
    if (bWithLineEnd && nEndLine - 1 > nLine) {
        // A unit not allowed sets the begin behind it whatever came before:
        // when the line before the target's ends with one, the lines before
        // that one change nothing.
        int64_t nLength = 0;
        const char16_t* pLine = m_pReader->ReadLine(nEndLine - 1, bWithLineEnd, &nLength);
        if (nLength > 0 && !IsAllowedAt(pLine, nLength, nLength - 1)) {
            nLine = nEndLine - 1;
            nColumn = 0;
        }
    }
    while (nLine < nEndLine || (nLine == nEndLine && nColumn < nEndColumn)) {
        int64_t nLength = 0;
        const char16_t* pLine = m_pReader->ReadLine(nLine, bWithLineEnd, &nLength);
        const int64_t nStop = nLine == nEndLine ? std::min(nEndColumn, nLength) : nLength;
        // So too within a line the target lies beyond: its last unit decides.
        if (nLine < nEndLine && nColumn < nLength - 1 && !IsAllowedAt(pLine, nLength, nLength - 1))
            nColumn = nLength - 1;
        for (; nColumn < nStop; ++nColumn) {
            if (IsAllowedAt(pLine, nLength, nColumn))
                continue;
            // Each unit not allowed pushes the begin behind itself, so the last one before the
            // target decides. With a class of digits, the text a12 and target 3, a begin of 0
            // becomes 1.
            nBeginLine = nLine;
            nBeginColumn = nColumn + 1;
            // With ^ a begin within the line is of no use, and at the very end of a line no
            // character is left to match unless * permits none.
            if ((nBeginColumn == nLength && !m_bZeroAllowed) || bAnchored) {
                // The rest of this line cannot be part of the match.
                nBeginLine = nLine + 1;
                nBeginColumn = 0;
                break;
            }
        }
        if (nLine == nEndLine || nLine >= m_pReader->GetLineCount())
            break;
        ++nLine;
        nColumn = 0;
    }
}

// While the target lies on a later line, the class first tries to stretch to it across line ends.
// If that fails, or the target is on the begin's line, single lines are searched from there on.
int CRegularChar::Match(int64_t& nBeginLine, int64_t& nBeginColumn, int64_t& nEndLine, int64_t& nEndColumn,
                        uint32_t& nMatchFlags)
{
    SetMatched(0);
    if (!m_pReader)
        return 0;
    // With $ lines are read without their line end, so the end of the text is the end of the units
    // read. Otherwise CR and LF are units the class itself may match.
    const int bWithLineEnd = !(m_nFlags & RF_LINE_END);
    const bool bLineBegin = (m_nFlags & RF_LINE_BEGIN) != 0;
    const bool bLineEnd = (m_nFlags & RF_LINE_END) != 0;
    const int64_t nLines = m_pReader->GetLineCount();

    // A begin (or target) past its line's end, line end included, stands for
    // the start of the next line.
    if (nBeginLine >= 0 && nBeginLine < nLines - 1) {
        const int64_t nLength = m_pReader->GetLineLength(nBeginLine, 1);
        if (nBeginColumn >= nLength) {
            nBeginColumn -= nLength;
            ++nBeginLine;
        }
    }
    if (nEndLine != REGULAR_OPEN_END && nEndColumn != REGULAR_OPEN_END && nEndLine >= 0 &&
        nEndLine < nLines - 1) {
        const int64_t nLength = m_pReader->GetLineLength(nEndLine, 1);
        if (nEndColumn >= nLength) {
            nEndColumn -= nLength;
            ++nEndLine;
        }
    }
    if (nEndLine == REGULAR_OPEN_END || nEndColumn == REGULAR_OPEN_END ||
        Before(nEndLine, nEndColumn, nBeginLine, nBeginColumn)) {
        nEndLine = nBeginLine;
        nEndColumn = nBeginColumn;
    }

    int64_t nMatchBeginLine = -1;
    int64_t nMatchBeginColumn = 0;
    int64_t nMatchEndLine = 0;
    int64_t nMatchEndColumn = 0;
    bool bFound = false;

    while (!bFound && nBeginLine < nLines) {
        if (nEndLine > nBeginLine && bLineEnd) {
            // Read without line ends, the class never reaches a later line:
            // it can only end at or beyond the target, on the target's line.
            nBeginLine = nEndLine;
            nBeginColumn = nEndColumn;
        }
        if (nEndLine > nBeginLine) {
            // Stretching towards a following segment on a later line.
            if (!m_bZeroAllowed && nBeginColumn == m_pReader->GetLineLength(nBeginLine, bWithLineEnd)) {
                ++nBeginLine;
                nBeginColumn = 0;
            }
            if (!m_bZeroAllowed && nEndLine < nLines - 1 &&
                nEndColumn == m_pReader->GetLineLength(nEndLine, bWithLineEnd)) {
                ++nEndLine;
                nEndColumn = 0;
            }
            WalkTowardsTarget(nBeginLine, nBeginColumn, nEndLine, nEndColumn, bWithLineEnd);
            if (m_nFlags & RF_ZERO_OR_MORE) {
                // The walk can carry the begin past the target; the match then becomes an empty
                // one at the new begin.
                if (Before(nEndLine, nEndColumn, nBeginLine, nBeginColumn)) {
                    nEndLine = nBeginLine;
                    nEndColumn = nBeginColumn;
                }
                nMatchBeginLine = nBeginLine;
                nMatchBeginColumn = nBeginColumn;
                bFound = true;
            } else if (m_nFlags & RF_ONE_OR_MORE) {
                if (Before(nBeginLine, nBeginColumn, nEndLine, nEndColumn)) {
                    nMatchBeginLine = nBeginLine;
                    nMatchBeginColumn = nBeginColumn;
                    bFound = true;
                }
            } else if (nBeginLine < nEndLine) {
                // The single character before the target.
                if (nEndColumn > 0) {
                    int64_t nLength = 0;
                    // After the walk everything between begin and target is allowed, so the
                    // character before the target needs no test of its own. A surrogate pair there
                    // is taken whole.
                    const char16_t* pLine = m_pReader->ReadLine(nEndLine, bWithLineEnd, &nLength);
                    nMatchBeginLine = nEndLine;
                    nMatchBeginColumn = CharStartBefore(pLine, std::min(nEndColumn, nLength), 0);
                    bFound = true;
                } else if (bWithLineEnd) {
                    // The previous line's line end, which the next line's
                    // start then stands for.
                    const int64_t nLength = m_pReader->GetLineLength(nEndLine - 1, 1);
                    // For a previous line ab with CR and LF the length is 4, so the match runs
                    // from 3 to 4 and holds the LF alone.
                    if (nLength > 0) {
                        nMatchBeginLine = nEndLine - 1;
                        nMatchBeginColumn = nLength - 1;
                        nEndLine = nMatchBeginLine;
                        nEndColumn = nLength;
                        bFound = true;
                    }
                }
            }
            if (bFound) {
                nMatchEndLine = nEndLine;
                nMatchEndColumn = nEndColumn;
                if (bLineBegin && nMatchBeginColumn != 0) {
                    // Only a begin at the start of a later line can do.
                    bFound = false;
                    // The target may now lie before the new begin; the next round draws it level
                    // before it searches the line.
                    nBeginLine = nMatchBeginLine + 1;
                    nBeginColumn = 0;
                    continue;
                }
                if (bLineEnd && nMatchEndColumn != m_pReader->GetLineLength(nMatchEndLine, 0)) {
                    // Must end at a line end beyond the target.
                    bFound = false;
                    nBeginLine = nEndLine;
                    nBeginColumn = nEndColumn;
                }
            }
            if (bFound || nBeginLine >= nLines)
                break;
            if (nEndLine > nBeginLine) {
                // Nothing ends at the target: a match must end beyond it.
                nBeginLine = nEndLine;
                nBeginColumn = nEndColumn;
            }
        }

        // One line at a time.
        if (Before(nEndLine, nEndColumn, nBeginLine, nBeginColumn)) {
            nEndLine = nBeginLine;
            nEndColumn = nBeginColumn;
        }
        int64_t e = 0;
        const char16_t* pLine = m_pReader->ReadLine(nBeginLine, bWithLineEnd, &e);
        if ((nBeginColumn == 0 || !bLineBegin) && nBeginColumn <= e && nEndColumn <= e) {
            if (bLineEnd)
                nEndColumn = e;
            if (nEndColumn >= nBeginColumn) {
                // Going back from the target to the nearest unit not allowed leaves b as the start
                // of the longest allowed stretch that touches the target.
                int64_t b = nBeginColumn;
                for (int64_t i = nEndColumn - 1; i >= b; --i) {
                    if (!IsAllowedAt(pLine, e, i)) {
                        b = i + 1;
                        break;
                    }
                }
                const int64_t nBetween = nEndColumn - b;
                int64_t mb = -1;
                int64_t me = -1;
                // With digits, the line x123 and target 4, b is 1 and nBetween is 3: + takes 1 to
                // 4, a single character takes 3 to 4. With * the stretch is taken even when it is
                // empty.
                if (m_nFlags & RF_ZERO_OR_MORE) {
                    mb = b;
                    me = nEndColumn;
                } else if (nBetween >= 2) {
                    mb = (m_nFlags & RF_ONE_OR_MORE) ? b : CharStartBefore(pLine, nEndColumn, b);
                    me = nEndColumn;
                } else if (nBetween == 1) {
                    mb = b;
                    me = nEndColumn;
                } else {
                    // Here b equals the target, with nothing allowed right before it. The first
                    // allowed character further on is taken, and just that one, even for +: with
                    // digits, ab12 and target 2 give 2 to 3.
                    for (int64_t i = b; i < e; ++i) {
                        if (IsAllowedAt(pLine, e, i)) {
                            mb = i;
                            me = CharEndAt(pLine, e, i);
                            break;
                        }
                    }
                }
                // A candidate that breaks an anchor is not replaced by another one on this line;
                // the search goes on with the next line.
                if (mb >= 0 && (!bLineBegin || mb == 0) && (!bLineEnd || me == e)) {
                    nMatchBeginLine = nMatchEndLine = nBeginLine;
                    nMatchBeginColumn = mb;
                    nMatchEndColumn = me;
                    bFound = true;
                    break;
                }
            }
        }
        ++nBeginLine;
        nBeginColumn = 0;
        nEndLine = nBeginLine;
        nEndColumn = 0;
        nMatchFlags &= ~RM_RETRY;
    }
    if (!bFound)
        return 0;
    StoreMatch(nMatchBeginLine, nMatchBeginColumn, nMatchEndLine, nMatchEndColumn);
    // The caller's variables now hold the match, so a later call can start from its bounds.
    nBeginLine = nMatchBeginLine;
    nBeginColumn = nMatchBeginColumn;
    nEndLine = nMatchEndLine;
    nEndColumn = nMatchEndColumn;
    nMatchFlags |= RM_RETRY;
    return 1;
}

// ---- CRegularTextMultiple ----

int CRegularTextMultiple::Parse(const char16_t* pFirst, const char16_t* pLast)
{
    CRegularBase::Parse(pFirst, pLast);
    m_alternatives.clear();
    // 1024 words of 64 bits hold one bit for each of the 65,536 possible units.
    m_anStartUnits.assign(1024, 0);
    const std::u16string& s = m_strBody;
    size_t nStart = s.find_first_of(u"({");
    nStart = (nStart == std::u16string::npos) ? 0 : nStart + 1;
    for (size_t i = nStart; i < s.size(); ++i) {
        // An escaped bracket or bar belongs to the alternative and must not end it.
        if (s[i] == u'\\') {
            ++i;
            continue;
        }
        if (s[i] == u'|' || s[i] == u')' || s[i] == u'}') {
            AddAlternative(s.data() + nStart, s.data() + i);
            nStart = i + 1;
        }
    }
    // Every match holds one of the alternatives: as written, or for { } in
    // ASCII without case (where no other unit can stand for a letter).
    const bool bCase = (m_nFlags & RF_CASE_SENSITIVE) != 0;
    m_filter = {};
    m_filter.bFoldAscii = !bCase;
    m_bFilter = !m_alternatives.empty() && !m_bZeroAllowed;
    for (const Alternative& a : m_alternatives) {
        if (a.strFirst.empty())
            continue;
        // One such unit switches the filter off for the whole list. S, for example, can also be
        // met by U+017F in the fall-back of Offer, and a search that folds only ASCII would pass
        // over that line.
        for (char16_t ch : a.strFirst)
            if (!bCase && (ch >= 0x80 || IsFoldedIntoAscii(ch)))
                m_bFilter = false;
        m_filter.texts.push_back(a.strFirst);
    }
    if (m_filter.texts.empty())
        m_bFilter = false;
    return 1;
}

int CRegularTextMultiple::AddAlternative(const char16_t* pFirst, const char16_t* pLast)
{
    Alternative a;
    if (pFirst < pLast && *pFirst == u'!') {
        a.bInclude = 0;
        ++pFirst;
    }
    std::u16string units;
    for (const char16_t* p = pFirst; p < pLast;) {
        if (*p == u'\\' && p + 1 < pLast) {
            const char16_t ch = p[1];
            p += 2;
            if (IsDecimalDigit(ch)) {
                units.push_back(ReadDecimalEscape(ch, p, pLast, true));
            } else {
                units.push_back(ControlEscape(ch));
            }
            continue;
        }
        units.push_back(*p++);
    }
    // The two forms are equal in a case-sensitive list, so the comparisons need no separate
    // branch. Otherwise Ab is kept as AB and ab, and a unit fits if it equals either form at its
    // place.
    if (m_nFlags & RF_CASE_SENSITIVE) {
        a.strFirst = units;
        a.strSecond = units;
    } else {
        for (char16_t ch : units) {
            a.strFirst.push_back(UpperUnit(ch));
            a.strSecond.push_back(LowerUnit(ch));
        }
    }
    // Borders of the compared form, for the fall-back after a unit that
    // does not fit.
    const std::u16string& f = a.strFirst;
    // Each entry is the length of the longest proper beginning of the form that also ends at that
    // unit: ABAB gives 0, 0, 1, 2. Offer and RestartComplete use it to go on without reading
    // earlier units again.
    a.anBorder.assign(f.size(), 0);
    for (size_t i = 1, k = 0; i < f.size(); ++i) {
        while (k > 0 && f[i] != f[k])
            k = size_t(a.anBorder[k - 1]);
        if (f[i] == f[k])
            ++k;
        a.anBorder[i] = int32_t(k);
    }
    if (!a.strFirst.empty()) {
        if (m_anStartUnits.empty())
            m_anStartUnits.assign(1024, 0);
        // Both forms of the first unit are marked, so a start in either case is seen when
        // MatchInLine skips ahead.
        for (char16_t ch : {a.strFirst[0], a.strSecond[0]})
            m_anStartUnits[ch >> 6] |= uint64_t(1) << (ch & 63);
    }
    m_alternatives.push_back(std::move(a));
    return 1;
}

// Called at the start of each line search, so that a partial match cannot run on from one line
// into another.
void CRegularTextMultiple::ResetProgress()
{
    for (Alternative& a : m_alternatives) {
        a.nMatched = 0;
        a.nStart = -1;
    }
    m_nUnderWay = 0;
}

void CRegularTextMultiple::RestartComplete()
{
    for (Alternative& a : m_alternatives) {
        if (!IsComplete(a))
            continue;
        // Go on from the longest end of the occurrence that begins the
        // alternative again, so an overlapping occurrence is not missed.
        // Repetitions are found from their last occurrence backwards
        // (RunStartEndingAt), so a run is never started on a wrong unit.
        const int32_t nLength = int32_t(a.strFirst.size());
        // Offer compares the unit at index nMatched, so a complete alternative has to drop below
        // its full length before the next unit. For ABA found at column 4 the border is 1: it goes
        // on with one unit matched and start 4 + 3 - 1 = 6.
        const int32_t nBorder = a.anBorder[size_t(nLength - 1)];
        a.nMatched = nBorder;
        a.nStart = nBorder > 0 ? a.nStart + nLength - nBorder : -1;
    }
}

// The caller must make sure that the alternative's whole length lies inside the line from p on.
// Each unit may fit either form, so mixed case fits as well.
bool CRegularTextMultiple::IsAlternativeAt(const Alternative& a, const char16_t* p)
{
    for (size_t j = 0; j < a.strFirst.size(); ++j)
        if (p[j] != a.strFirst[j] && p[j] != a.strSecond[j])
            return false;
    return true;
}

// A run repeats one and the same alternative; different ones are not mixed. For the list ab|b and
// the text xabab with end 5, ab steps back from 5 to 3 to 1 and b only to 4, so the result is 1.
// If nothing ends at nEnd, nEnd itself comes back.
int64_t CRegularTextMultiple::RunStartEndingAt(const char16_t* pLine, int64_t nBegin, int64_t nEnd) const
{
    int64_t nBest = nEnd;
    for (const Alternative& a : m_alternatives) {
        const int64_t n = int64_t(a.strFirst.size());
        if (n == 0)
            continue;
        int64_t s = nEnd;
        while (s - n >= nBegin && IsAlternativeAt(a, pLine + s - n))
            s -= n;
        nBest = std::min(nBest, s);
    }
    return nBest;
}

bool CRegularTextMultiple::MatchRunBack(const char16_t* pLine, int64_t nLength, int64_t nBegin, int64_t nTarget,
                                        int64_t& nMatchBegin, int64_t& nMatchEnd) const
{
    int64_t nBestStart = -1, nBestEnd = -1;
    auto consider = [&](int64_t s, int64_t e) {
        // The earliest start wins, and between equal starts the shorter run.
        if (nBestStart < 0 || s < nBestStart || (s == nBestStart && e < nBestEnd)) {
            nBestStart = s;
            nBestEnd = e;
        }
    };
    if (m_nRunChoice == RUN_EARLIEST) {
        // The run that begins first and reaches the target: it ends at the
        // first of its repetition ends at or past the target.
        for (const Alternative& a : m_alternatives) {
            const int64_t n = int64_t(a.strFirst.size());
            // The n ends tried cover each way a repetition of n units can lie across the target.
            // For ab in ababab with target 3, end 3 does not fit, but end 4 does and steps back to
            // 0, giving 0 to 4.
            for (int64_t e = nTarget; n > 0 && e < nTarget + n; ++e) {
                if (e - n < nBegin || e > nLength || !IsAlternativeAt(a, pLine + e - n))
                    continue;
                int64_t s = e - n;
                while (s - n >= nBegin && IsAlternativeAt(a, pLine + s - n))
                    s -= n;
                consider(s, e);
            }
        }
    } else if (m_nRunChoice == RUN_FROM_BEGIN) {
        // A run from the begin that reaches the target; else one that ends
        // exactly at it.
        for (const Alternative& a : m_alternatives) {
            const int64_t n = int64_t(a.strFirst.size());
            int64_t e = nBegin;
            // Repetitions are added only until the target is reached, so the run does not grow
            // further than needed.
            while (n > 0 && e < nTarget && e + n <= nLength && IsAlternativeAt(a, pLine + e))
                e += n;
            if (n > 0 && e >= nTarget)
                consider(nBegin, e);
        }
    }
    // RUN_EARLIEST has already tried the end at the target itself, so a second look would find
    // nothing new.
    if (nBestStart < 0 && m_nRunChoice != RUN_EARLIEST) {
        const int64_t s = RunStartEndingAt(pLine, nBegin, nTarget);
        if (s < nTarget)
            consider(s, nTarget);
    }
    // Where * is allowed, an empty run at the target is the last resort.
    if (nBestStart < 0 && m_bZeroAllowed)
        consider(nTarget, nTarget);
    if (nBestStart < 0)
        return false;
    nMatchBegin = nBestStart;
    nMatchEnd = nBestEnd;
    return true;
}

// Feeds one unit to all alternatives at once, so a line is read a single time whatever the length
// of the list. No alternative may be complete on entry: callers either run RestartComplete first
// or stop at the first complete one.
void CRegularTextMultiple::Offer(char16_t ch, int64_t nColumn)
{
    const char16_t fold = (m_nFlags & RF_CASE_SENSITIVE) ? ch : UpperUnit(ch);
    int nUnderWay = 0;
    for (Alternative& a : m_alternatives) {
        if (a.strFirst.empty())
            continue;
        const size_t j = size_t(a.nMatched);
        if (ch == a.strFirst[j] || ch == a.strSecond[j]) {
            if (j == 0 && a.nStart < 0)
                a.nStart = nColumn;
            a.nMatched = int32_t(j + 1);
            ++nUnderWay;
            continue;
        }
        if (j == 0) {
            a.nStart = -1;
            continue;
        }
        // The longest suffix of what was read, this unit included, that
        // begins the alternative.
        size_t k = size_t(a.anBorder[j - 1]);
        // For AAB and the text aaab, the third a does not fit B. The border of AA is 1, the a
        // extends it to 2, and the start becomes 2 + 1 - 2 = 1, so the b completes the occurrence
        // 1 to 4.
        while (k > 0 && a.strFirst[k] != fold)
            k = size_t(a.anBorder[k - 1]);
        if (a.strFirst[k] == fold)
            ++k;
        a.nMatched = int32_t(k);
        a.nStart = k > 0 ? nColumn + 1 - int64_t(k) : -1;
        nUnderWay += k > 0;
    }
    m_nUnderWay = nUnderWay;
}

bool CRegularTextMultiple::MatchInLine(const char16_t* pLine, int64_t nLength, int64_t nBegin, int64_t nTarget,
                                       int64_t& nMatchBegin, int64_t& nMatchEnd)
{
    // A list without alternatives takes the whole stretch from begin to target as its match.
    if (m_alternatives.empty()) {
        nMatchBegin = nBegin;
        nMatchEnd = nTarget;
        return true;
    }
    ResetProgress();
    auto smallestCompleteStart = [this]() {
        // All alternatives complete at the same moment end at the same unit, so the smallest start
        // is also the longest occurrence.
        int64_t nStart = -1;
        for (const Alternative& a : m_alternatives)
            if (IsComplete(a) && (nStart < 0 || a.nStart < nStart))
                nStart = a.nStart;
        return nStart;
    };
    if (nBegin < nTarget && IsRepeated()) {
        if (MatchRunBack(pLine, nLength, nBegin, nTarget, nMatchBegin, nMatchEnd))
            return true;
        // Otherwise the first occurrence that ends beyond the target, with
        // the run that ends there.
        for (int64_t i = nBegin; i < nLength; ++i) {
            // Occurrences that end at or before the target are passed over here, so complete
            // alternatives must be restarted before the next unit. Reading from nBegin also
            // catches an occurrence that lies across the target.
            RestartComplete();
            Offer(pLine[i], i);
            if (i >= nTarget && smallestCompleteStart() >= 0) {
                nMatchBegin = RunStartEndingAt(pLine, nBegin, i + 1);
                nMatchEnd = i + 1;
                return true;
            }
        }
        return false;
    }
    if (nBegin < nTarget) {
        // Going back: an occurrence that ends exactly at the target, else
        // the first that ends beyond it.
        for (int64_t i = nBegin; i < nTarget; ++i) {
            // Restarting before the unit, not after it, leaves an occurrence that ends with the
            // last unit before the target complete for the check below. For ab|b in xab with
            // target 3 both are complete, and the smaller start gives 1 to 3.
            RestartComplete();
            Offer(pLine[i], i);
        }
        int64_t nStart = smallestCompleteStart();
        if (nStart >= 0) {
            nMatchBegin = nStart;
            nMatchEnd = nTarget;
            return true;
        }
        for (int64_t i = nTarget; i < nLength; ++i) {
            // No restart is needed: nothing was complete after the loop above, and this loop
            // returns as soon as something is.
            Offer(pLine[i], i);
            nStart = smallestCompleteStart();
            if (nStart >= 0) {
                nMatchBegin = nStart;
                nMatchEnd = i + 1;
                return true;
            }
        }
        return false;
    }
    if (m_bZeroAllowed) {
        // With no stretch to cover, a list that may match nothing does so right at the begin.
        nMatchBegin = nMatchEnd = nBegin;
        return true;
    }
    // The occurrence that ends first; on a tie the first in list order.
    for (int64_t i = nBegin; i < nLength; ++i) {
        // With no partial match open, columns where no alternative can start may be skipped; with
        // one open, a skip would tear it apart.
        if (m_nUnderWay == 0) {
            while (i < nLength && !CanStart(pLine[i]))
                ++i;
            if (i == nLength)
                break;
        }
        Offer(pLine[i], i);
        // Unlike the search back from a target, this takes the first end rather than the longest
        // occurrence: for abc|b in the text abc, b is complete first and gives 1 to 2.
        for (const Alternative& a : m_alternatives) {
            if (IsComplete(a)) {
                nMatchBegin = a.nStart;
                nMatchEnd = i + 1;
                return true;
            }
        }
    }
    return false;
}
