/*
 * Compiles a pattern into a chain of segment objects and a replacement string into items, then
 * finds the chain in a line source and builds the replacement text. The order is Reset, the two
 * parse methods, SetTextEditor, Find, ProcessMatch, GetReplaceString. The segments carry the match
 * between these calls: Find leaves the positions in them, ProcessMatch copies their texts into
 * m_mapValues, and GetReplaceString reads the map by name. Find can also use the previous match to
 * decide where to resume.
 */
#include "search/regular_parser.h"

#include "core/memory_pool.h"
#include "editor/doc_line_source.h"
#include "platform/no_destructor.h"

#include <algorithm>
#include <typeinfo>
#include <new>

// Never destroyed, nor is the global engine: a worker may still match with
// its segments while exit() runs the destructors of static objects.
CMemoryPool& GetRegularPool()
{
    static NoDestructor<CMemoryPool> s_pool(0);
    static const bool s_bReleaser = [] {
        s_pool->SetObjectReleaser(&g_releaserCObject);
        return true;
    }();
    (void)s_bReleaser;
    return *s_pool;
}

namespace {
NoDestructor<CRegularParser> g_regularParserStorage;
}  // namespace
CRegularParser& g_regularParser = *g_regularParserStorage;

namespace {

bool IsQuantifier(char16_t ch) { return ch == u'?' || ch == u'*' || ch == u'+'; }

} // namespace

CRegularParser::CRegularParser()
{
    // The pool must outlive every engine, the global one included.
    GetRegularPool();
}

CRegularParser::~CRegularParser()
{
    if (GetPatternEngine() == this)
        SetPatternEngine(nullptr);
    DeleteSegments();
}

// Text and hex sources exclude each other: setting one clears the other. Find works on the text
// source only and returns 0 without it.
void CRegularParser::SetTextEditor(CDocLineSource* pEditor)
{
    m_pTextEditor = pEditor;
    m_pHexEditor = nullptr;
    SetPatternEngine(this);
}

void CRegularParser::SetHexEditor(CEditBase* pEditor)
{
    m_pHexEditor = pEditor;
    m_pTextEditor = nullptr;
    SetPatternEngine(this);
}

// The name is the 1-based number with at least two digits, index 0 giving 01 and 99 giving 100,
// which is how %01 and %{100} find it in the map. The vector is never freed, so it stays readable
// while static objects are destroyed.
QString CRegularParser::SegmentName(int nIndex)
{
    // Made once: every match stores its segments under them.
    static const std::vector<QString>& s_names = *[] {
        auto* pNames = new std::vector<QString>;
        for (int i = 0; i < 1000; ++i)
            pNames->push_back(QString::number(i + 1).rightJustified(2, u'0'));
        return pNames;
    }();
    if (nIndex >= 0 && nIndex < int(s_names.size()))
        return s_names[size_t(nIndex)];
    return QString::number(nIndex + 1).rightJustified(2, u'0');
}

void CRegularParser::DeleteSegments()
{
    for (int i = 0; i < m_nSegmentCount; ++i) {
        GetRegularPool().DeleteObject(m_apSegments[size_t(i)]);
        m_apSegments[size_t(i)] = nullptr;
    }
    m_nSegmentCount = 0;
    // These point at the objects just deleted and would dangle.
    m_repeatedLists.clear();
}

int CRegularParser::Reset()
{
    DeleteSegments();
    m_items.clear();
    std::u16string().swap(m_strReplaceText);
    std::vector<char>().swap(m_replaceBytes);
    // Only the generated names leave the map; a value stored under any other name stays.
    for (int i = 0; i < 1000; ++i)
        m_mapValues.remove(SegmentName(i));
    return 1;
}

// The piece runs from pFirst up to but not including pLast. Returns 0 when the array is full or
// memory is short; segments added before that stay until DeleteSegments.
int CRegularParser::AddSegment(Kind kind, const char16_t* pFirst, const char16_t* pLast)
{
    if (m_nSegmentCount >= REGULAR_MAX_SEGMENTS)
        return 0;
    CRegularBase* pSegment = nullptr;
    switch (kind) {
    case Kind::Text:
        pSegment = m_bHexMode ? new (std::nothrow) CRegularBase : new (std::nothrow) CRegularText;
        break;
    case Kind::Class:
    case Kind::AnyChar:
        pSegment = new (std::nothrow) CRegularChar;
        break;
    case Kind::CaseList:
    case Kind::NoCaseList:
        pSegment = new (std::nothrow) CRegularTextMultiple;
        if (pSegment)
            pSegment->SetCaseSensitive(kind == Kind::CaseList);
        break;
    }
    if (!pSegment)
        return 0;
    GetRegularPool().AddObject(pSegment);
    pSegment->Parse(pFirst, pLast);
    if (kind == Kind::AnyChar)
        static_cast<CRegularChar*>(pSegment)->SetAnyExceptLineBreak();
    if ((kind == Kind::CaseList || kind == Kind::NoCaseList) &&
        static_cast<CRegularTextMultiple*>(pSegment)->IsRepeated())
        m_repeatedLists.push_back(static_cast<CRegularTextMultiple*>(pSegment));
    m_apSegments[size_t(m_nSegmentCount++)] = pSegment;
    return 1;
}

// Cuts the pattern into pieces. nStart is the begin of the pending piece, open its kind, and prev
// the unit before i, or 0 after an escape. In abc[0-9]+$ the bracket at 3 flushes abc as Text, and
// the closer at 7 takes + and $ with it, so units 3 to 9 form one Class piece. New segments are
// added behind existing ones, so Reset comes first.
int CRegularParser::ParseRegularExpression(const QString& strPattern)
{
    m_bPatternUnclosed = 0;
    const char16_t* p = reinterpret_cast<const char16_t*>(strPattern.utf16());
    const size_t n = size_t(strPattern.size());
    size_t nStart = 0;
    Kind open = Kind::Text;
    char16_t prev = 0;
    size_t i = 0;
    while (i < n) {
        if (m_nSegmentCount >= REGULAR_MAX_SEGMENTS)
            return 0;
        const char16_t ch = p[i];
        if (ch == u'\\') {
            // The escaped unit opens, closes, anchors and quantifies nothing.
            i = std::min(i + 2, n);
            // Clearing prev matters for \^[0-9]: the escaped ^ must not stop the bracket from
            // opening a class.
            prev = 0;
            continue;
        }
        // Inside a group ^ is ordinary. Outside, it looks ahead for the kind, so the bracket after
        // it must not cut again: ^[a-z] is one Class piece starting at the ^. Otherwise an
        // unescaped [ ( or { starts a new piece even within an open group.
        if ((ch == u'^' && open == Kind::Text) ||
            ((ch == u'[' || ch == u'(' || ch == u'{') && prev != u'^')) {
            if (i > nStart && !AddSegment(open, p + nStart, p + i))
                return 0;
            nStart = i;
            const char16_t opener = ch == u'^' ? (i + 1 < n ? p[i + 1] : 0) : ch;
            open = opener == u'[' ? Kind::Class
                   : opener == u'(' ? Kind::CaseList
                   : opener == u'{' ? Kind::NoCaseList
                                    : Kind::Text;
            prev = ch;
            ++i;
            continue;
        }
        if (ch == u']' || ch == u')' || ch == u'}') {
            size_t nEnd = i + 1;
            if (nEnd < n && IsQuantifier(p[nEnd]))
                ++nEnd;
            if (nEnd < n && p[nEnd] == u'$')
                ++nEnd;
            if (!AddSegment(open, p + nStart, p + nEnd))
                return 0;
            nStart = nEnd;
            open = Kind::Text;
            prev = p[nEnd - 1];
            i = nEnd;
            continue;
        }
        // Outside a group a quantifier stands for any character by itself instead of repeating
        // what is before it: ab*cd becomes Text ab, AnyChar *, Text cd.
        if (IsQuantifier(ch) && open == Kind::Text) {
            size_t nEnd = i + 1;
            if (nEnd < n && p[nEnd] == u'$')
                ++nEnd;
            if (i >= 1 && nStart == i - 1 && p[nStart] == u'^') {
                // "^*": any character, anchored at the line begin.
                if (!AddSegment(Kind::AnyChar, p + nStart, p + nEnd))
                    return 0;
            } else {
                if (i > nStart && !AddSegment(Kind::Text, p + nStart, p + i))
                    return 0;
                if (!AddSegment(Kind::AnyChar, p + i, p + nEnd))
                    return 0;
            }
            nStart = nEnd;
            prev = p[nEnd - 1];
            i = nEnd;
            continue;
        }
        // The $ goes with the text before it: ab$cd gives ab$ and cd.
        if (ch == u'$' && open == Kind::Text) {
            if (!AddSegment(Kind::Text, p + nStart, p + i + 1))
                return 0;
            nStart = i + 1;
            prev = ch;
            ++i;
            continue;
        }
        prev = ch;
        ++i;
    }
    // An unclosed group is no failure: the rest is added under its kind, and the flag tells the
    // caller.
    m_bPatternUnclosed = open != Kind::Text;
    if (nStart < n && !AddSegment(open, p + nStart, p + n))
        return 0;
    return 1;
}

// Plain units collect in literal until a reference or the end flushes them: a%01b\t gives literal
// a, name 01, and literal b with a tab. Returns 0 when REGULAR_MAX_REPLACE_ITEMS is reached with
// input left, keeping the items made so far.
int CRegularParser::ParseReplaceString(const QString& strReplace)
{
    m_items.clear();
    const char16_t* p = reinterpret_cast<const char16_t*>(strReplace.utf16());
    const size_t n = size_t(strReplace.size());
    std::u16string literal;
    auto addItem = [this](struReplaceItem&& item) {
        if (int(m_items.size()) >= REGULAR_MAX_REPLACE_ITEMS)
            return false;
        m_items.push_back(std::move(item));
        return true;
    };
    size_t i = 0;
    while (i < n) {
        if (int(m_items.size()) >= REGULAR_MAX_REPLACE_ITEMS)
            return 0;
        const char16_t ch = p[i];
        if (ch == u'\\') {
            if (i + 1 < n) {
                const char16_t next = p[i + 1];
                // Another escaped unit stands for itself, so \% is a plain percent sign; a lone
                // backslash at the end is kept.
                literal.push_back(next == u'r' ? u'\r' : next == u'n' ? u'\n' : next == u't' ? u'\t' : next);
                i += 2;
            } else {
                literal.push_back(ch);
                ++i;
            }
            continue;
        }
        if (ch != u'%') {
            literal.push_back(ch);
            ++i;
            continue;
        }
        if (!literal.empty()) {
            if (!addItem({true, literal, QString()}))
                return 0;
            literal.clear();
        }
        QString strName;
        if (i + 1 < n && p[i + 1] == u'{') {
            const size_t nFirst = i + 2;
            size_t nClose = nFirst;
            // Without a closing brace the rest of the string is the name.
            while (nClose < n && p[nClose] != u'}')
                ++nClose;
            strName = QString::fromUtf16(p + nFirst, qsizetype(nClose - nFirst));
            i = nClose < n ? nClose + 1 : n;
        } else {
            // Takes two units whatever they are, so %100 is the name 10 and a literal 0. Fewer may
            // be left at the end of the string, and an empty name adds nothing in
            // GetReplaceString.
            const size_t nTake = std::min<size_t>(2, n - (i + 1));
            strName = QString::fromUtf16(p + i + 1, qsizetype(nTake));
            i += 1 + nTake;
        }
        strName.truncate(REGULAR_MAX_NAME_LENGTH);
        if (!addItem({false, std::u16string(), strName}))
            return 0;
    }
    if (!literal.empty() && !addItem({true, literal, QString()}))
        return 0;
    return 1;
}

// Tells whether find and replace come down to two plain strings: one text segment taken once, with
// no anchor, no script block and no reference among the items. The outputs are written only on
// success.
int CRegularParser::GetFixedReplacement(std::u16string& strFind, std::u16string& strReplace)
{
    if (m_bHexMode || m_nSegmentCount != 1 || m_pCurrentBlock)
        return 0;
    // Classes and lists are segments of other kinds.
    CRegularBase* pSegment = m_apSegments[0];
    if (!pSegment || typeid(*pSegment) != typeid(CRegularText))
        return 0;
    constexpr uint32_t nShape = RF_ONCE | RF_ZERO_OR_MORE | RF_ONE_OR_MORE | RF_LINE_BEGIN | RF_LINE_END;
    if ((pSegment->GetFlags() & nShape) != RF_ONCE)
        return 0;
    const std::u16string& strLiteral = static_cast<CRegularText*>(pSegment)->GetLiteral();
    // Text is matched inside lines, as converted: a line break, the
    // byte-order mark or the mark of an unreadable byte would not be found
    // as bytes the same way.
    if (strLiteral.empty() || strLiteral.find_first_of(u"\r\n\uFEFF\uFFFD") != std::u16string::npos)
        return 0;
    std::u16string strWith;
    for (const struReplaceItem& item : m_items) {
        if (!item.bLiteral)
            return 0;
        strWith += item.strText;
    }
    strFind = strLiteral;
    strReplace = std::move(strWith);
    return 1;
}

// nEndLine and nEndColumn are read too, as the end asked of the first segment, and all four
// positions change only on success. The first chain search uses RUN_EXACT; with repeated lists,
// further choices follow, each from the same start.
int CRegularParser::Find(int64_t& nBeginLine, int64_t& nBeginColumn, int64_t& nEndLine, int64_t& nEndColumn,
                         int bAfterMatch)
{
    if (m_bHexMode || !m_pTextEditor || m_nSegmentCount == 0)
        return 0;
    // The last match ended at column 0 of a line its last segment took: a
    // leading ^ could only take that line again, so it starts on the next.
    bool bSkipLine = false;
    if (bAfterMatch && nBeginLine >= 0 && nBeginColumn == 0 && (m_apSegments[0]->GetFlags() & RF_LINE_BEGIN)) {
        const CRegularBase* pLast = m_apSegments[size_t(m_nSegmentCount - 1)];
        int64_t nLastLine = -1, nLastColumn = -1, nEndL = -1, nEndC = -1;
        pLast->GetBegin(nLastLine, nLastColumn);
        pLast->GetEnd(nEndL, nEndC);
        bSkipLine = pLast->IsMatched() && nLastLine == nBeginLine && nEndL == nBeginLine && nEndC == 0;
    }
    m_reader.Bind(m_pTextEditor);
    const int64_t nFromLine = std::max<int64_t>(nBeginLine, 0) + (bSkipLine ? 1 : 0);
    const int64_t nFromColumn = nBeginLine < 0 ? 0 : std::max<int64_t>(nBeginColumn, 0);
    int64_t r[4] = {nFromLine, nFromColumn, nEndLine, nEndColumn};
    for (CRegularTextMultiple* p : m_repeatedLists)
        p->SetRunChoice(CRegularTextMultiple::RUN_EXACT);
    int bFound = FindChain(r[0], r[1], r[2], r[3]);
    // A repeated list asked to end at the segment after it has several
    // runs to choose from, and no one choice gives the match that begins
    // first: each is tried, and the match that begins first wins; of two
    // that begin together, the one whose first segments end first (as few
    // units as the later segments allow).
    std::vector<CRegularBase::MatchState> kept;
    for (int nChoice = CRegularTextMultiple::RUN_FROM_BEGIN;
         !m_repeatedLists.empty() && nChoice < CRegularTextMultiple::RUN_CHOICES; ++nChoice) {
        // FindChain overwrites the segments' matches, so the best one so far is set aside first.
        if (bFound) {
            kept.clear();
            for (int i = 0; i < m_nSegmentCount; ++i)
                kept.push_back(m_apSegments[size_t(i)]->SaveMatch());
        }
        for (CRegularTextMultiple* p : m_repeatedLists)
            p->SetRunChoice(nChoice);
        int64_t r2[4] = {nFromLine, nFromColumn, nEndLine, nEndColumn};
        const int bFound2 = FindChain(r2[0], r2[1], r2[2], r2[3]);
        if (bFound2 && (!bFound || IsBetterMatch(r2[0], r2[1], r[0], r[1], kept))) {
            std::copy(r2, r2 + 4, r);
            bFound = 1;
        } else if (bFound) {
            // The segments must describe the winning match, since ProcessMatch takes the texts
            // from them.
            for (int i = 0; i < m_nSegmentCount; ++i)
                m_apSegments[size_t(i)]->RestoreMatch(kept[size_t(i)]);
        }
    }
    if (!bFound)
        return 0;
    nBeginLine = r[0];
    nBeginColumn = r[1];
    nEndLine = r[2];
    nEndColumn = r[3];
    return 1;
}

// Compares the segments' present match with the saved one. (3, 4) beats (3, 7) by its begin; with
// equal begins the first differing segment end decides, and a full tie returns false, so the
// earlier choice stays.
bool CRegularParser::IsBetterMatch(int64_t nLine, int64_t nColumn, int64_t nOtherLine, int64_t nOtherColumn,
                                   const std::vector<CRegularBase::MatchState>& other) const
{
    if (nLine != nOtherLine || nColumn != nOtherColumn)
        return nLine < nOtherLine || (nLine == nOtherLine && nColumn < nOtherColumn);
    for (int i = 0; i < m_nSegmentCount; ++i) {
        int64_t nEndLine = 0, nEndColumn = 0;
        m_apSegments[size_t(i)]->GetEnd(nEndLine, nEndColumn);
        const CRegularBase::MatchState& o = other[size_t(i)];
        if (nEndLine != o.nEndLine || nEndColumn != o.nEndColumn)
            return nEndLine < o.nEndLine || (nEndLine == o.nEndLine && nEndColumn < o.nEndColumn);
    }
    return false;
}

// Fits the segments together so that each begins where the one before it ends. If segment 0 ends
// at column 2 and segment 1 is found at column 5, segment 0 is matched again from its own begin
// with end 5 wanted; should it land elsewhere, segment 1 is tried from the new end. The arguments
// are written only when the whole chain fits.
int CRegularParser::FindChain(int64_t& nBeginLine, int64_t& nBeginColumn, int64_t& nEndLine, int64_t& nEndColumn)
{
    for (int i = 0; i < m_nSegmentCount; ++i) {
        // A match left from an earlier search would pass the IsMatched tests below as part of this
        // one.
        m_apSegments[size_t(i)]->SetMatched(0);
        m_apSegments[size_t(i)]->SetEditor(&m_reader);
    }
    const int64_t nLines = m_reader.GetLineCount();
    int64_t bl = nBeginLine;
    int64_t bc = nBeginColumn;
    int64_t el = nEndLine;
    int64_t ec = nEndColumn;
    uint32_t nMatchFlags = 0;
    int k = 0;
    while (k < m_nSegmentCount) {
        CRegularBase* pSegment = m_apSegments[size_t(k)];
        if (!pSegment->Match(bl, bc, el, ec, nMatchFlags))
            return 0;
        nMatchFlags = 0;
        int64_t nSegBeginLine = 0;
        int64_t nSegBeginColumn = 0;
        pSegment->GetBegin(nSegBeginLine, nSegBeginColumn);
        // A begin behind a line's end (an empty class there, or one that met
        // the line end first) is the next line's start: the match begins at
        // its first character.
        if (nSegBeginLine >= 0 && nSegBeginLine < nLines - 1 &&
            nSegBeginColumn >= m_reader.GetLineLength(nSegBeginLine, 1)) {
            ++nSegBeginLine;
            nSegBeginColumn = 0;
            pSegment->SetBegin(nSegBeginLine, nSegBeginColumn);
        }
        if (k > 0) {
            int64_t nPrevEndLine = 0;
            int64_t nPrevEndColumn = 0;
            m_apSegments[size_t(k - 1)]->GetEnd(nPrevEndLine, nPrevEndColumn);
            if (nSegBeginLine != nPrevEndLine || nSegBeginColumn != nPrevEndColumn) {
                // The predecessor must end where this one begins, or move on.
                el = nSegBeginLine;
                ec = nSegBeginColumn;
                // Once matched again, the predecessor has its own begin checked against the
                // segment before it, so a shift can travel back as far as segment 0.
                m_apSegments[size_t(k - 1)]->GetBegin(bl, bc);
                nMatchFlags = RM_RETRY;
                --k;
                continue;
            }
        }
        int64_t nLine = 0;
        int64_t nColumn = 0;
        pSegment->GetEnd(nLine, nColumn);
        // A match through a line end ends at the start of the next line.
        if (nLine >= 0 && nLine < nLines - 1 && nColumn >= m_reader.GetLineLength(nLine, 1)) {
            ++nLine;
            nColumn = 0;
            pSegment->SetEnd(nLine, nColumn);
        }
        ++k;
        // After a step back the following segments may still hold matches; those that begin
        // exactly where this one ends are kept and skipped, and nLine and nColumn follow to the
        // end of the last of them.
        while (k < m_nSegmentCount && m_apSegments[size_t(k)]->IsMatched()) {
            int64_t nKeptLine = 0;
            int64_t nKeptColumn = 0;
            m_apSegments[size_t(k)]->GetBegin(nKeptLine, nKeptColumn);
            if (nKeptLine != nLine || nKeptColumn != nColumn)
                break;
            m_apSegments[size_t(k)]->GetEnd(nLine, nColumn);
            ++k;
        }
        if (k < m_nSegmentCount) {
            bl = nLine;
            bc = nColumn;
            // If the segment after the one to be matched already has a place, the gap up to it is
            // what must be filled; otherwise the end is left open.
            if (k + 1 < m_nSegmentCount && m_apSegments[size_t(k + 1)]->IsMatched()) {
                m_apSegments[size_t(k + 1)]->GetBegin(el, ec);
            } else {
                el = REGULAR_OPEN_END;
                ec = REGULAR_OPEN_END;
            }
        }
    }
    m_apSegments[0]->GetBegin(nBeginLine, nBeginColumn);
    m_apSegments[size_t(m_nSegmentCount - 1)]->GetEnd(nEndLine, nEndColumn);
    return 1;
}

// Publishes the match the segments hold, segment 0 as 01, segment 1 as 02 and so on. The texts are
// copied into the map, so later reads of the source can't change them. It has to run before
// GetReplaceString, which sees only the map.
int CRegularParser::ProcessMatch()
{
    for (int i = 0; i < m_nSegmentCount; ++i) {
        CRegularBase* pSegment = m_apSegments[size_t(i)];
        pSegment->FetchMatchText();
        const char16_t* pText = pSegment->GetText();
        m_mapValues.insert(SegmentName(i), pText ? QString::fromUtf16(pText, qsizetype(pSegment->GetTextLength()))
                                                 : QString());
    }
    // Reading the texts may have used the window's line buffer.
    m_reader.Forget();
    // A script block's commands compute what the replacement reads.
    if (m_pCurrentBlock)
        ExecuteScript(m_pCurrentBlock, 0);
    return 1;
}

// Returns the length in UTF-16 units, not bytes. Both pointers lead into members and hold until
// the next call or Reset.
int64_t CRegularParser::GetReplaceString(char** ppBytes, const char16_t** ppText)
{
    m_strReplaceText.clear();
    for (const struReplaceItem& item : m_items) {
        if (item.bLiteral) {
            m_strReplaceText += item.strText;
        } else if (!item.strName.isEmpty()) {
            // A name with no value in the map adds nothing to the text.
            const auto it = m_mapValues.constFind(item.strName);
            if (it != m_mapValues.cend())
                m_strReplaceText.append(reinterpret_cast<const char16_t*>(it->utf16()), size_t(it->size()));
        }
    }
    const int64_t nLength = int64_t(m_strReplaceText.size());
    m_strReplaceText.reserve(size_t(nLength) + 100);
    // Only zeroed room, with none of the text in it: a length of 20 gives 960 bytes.
    m_replaceBytes.assign(size_t(nLength + 100) * 8, '\0');
    if (ppBytes)
        *ppBytes = m_replaceBytes.data();
    if (ppText)
        *ppText = m_strReplaceText.c_str();
    return nLength;
}
