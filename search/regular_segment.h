#pragma once

#include "editor/doc_line_source.h"
#include "platform/cobject.h"

#include <cstdint>
#include <string>
#include <vector>

class CRegularLineReader;

// The open end of a search: both values of a position at this number.
constexpr int64_t REGULAR_OPEN_END = INT64_MAX;

// Segment flag word.
constexpr uint32_t RF_ONCE = 0x1;             // exactly one occurrence
constexpr uint32_t RF_ZERO_OR_MORE = 0x2;     // final *
constexpr uint32_t RF_ONE_OR_MORE = 0x4;      // final +
constexpr uint32_t RF_LINE_BEGIN = 0x8;       // leading ^
constexpr uint32_t RF_LINE_END = 0x10;        // final $
constexpr uint32_t RF_CASE_SENSITIVE = 0x20;  // ( ) list
constexpr uint32_t RF_MATCHED = 0x100;        // holds a match

// Bit of the match-flags word: the segment is asked again to end at the
// target (going back); cleared once the search moves to a later line.
constexpr uint32_t RM_RETRY = 0x100;

// One segment of a compiled pattern. A plain CRegularBase is what literal
// text becomes in hex mode: it matches at once and reads nothing.
class CRegularBase : public CObject {
public:
    CRegularBase() = default;
    ~CRegularBase() override;
    CRegularBase(const CRegularBase&) = delete;
    CRegularBase& operator=(const CRegularBase&) = delete;

    virtual void SetEditor(CRegularLineReader* pReader);
    virtual int64_t GetTextLength();
    virtual int64_t GetBufferSize();
    // The matched text after FetchMatchText, NUL-terminated; null for none.
    virtual const char16_t* GetText();
    virtual void FetchMatchText();
    virtual void FreeBuffers();
    // Positions in and out (see the engine). 1 with the match, or 0 when
    // none exists before the end of the text.
    virtual int Match(int64_t& nBeginLine, int64_t& nBeginColumn, int64_t& nEndLine, int64_t& nEndColumn,
                      uint32_t& nMatchFlags);
    // Reads the segment's text [pFirst, pLast): anchors and quantifier.
    virtual int Parse(const char16_t* pFirst, const char16_t* pLast);

    uint32_t GetFlags() const { return m_nFlags; }
    int IsMatched() const { return (m_nFlags & RF_MATCHED) != 0; }
    // Setting marks a match; clearing also forgets the positions.
    void SetMatched(int bMatched);
    void GetBegin(int64_t& nLine, int64_t& nColumn) const
    {
        nLine = m_nBeginLine;
        nColumn = m_nBeginColumn;
    }
    void GetEnd(int64_t& nLine, int64_t& nColumn) const
    {
        nLine = m_nEndLine;
        nColumn = m_nEndColumn;
    }
    void SetBegin(int64_t nLine, int64_t nColumn)
    {
        m_nBeginLine = nLine;
        m_nBeginColumn = nColumn;
    }
    void SetEnd(int64_t nLine, int64_t nColumn)
    {
        m_nEndLine = nLine;
        m_nEndColumn = nColumn;
    }
    int IsZeroAllowed() const { return m_bZeroAllowed; }
    void SetCaseSensitive(int bCaseSensitive);

    // The match state (positions and the matched flag), kept aside while the
    // engine tries another way.
    struct MatchState {
        int64_t nBeginLine, nBeginColumn, nEndLine, nEndColumn;
        uint32_t nFlags;
    };
    MatchState SaveMatch() const { return {m_nBeginLine, m_nBeginColumn, m_nEndLine, m_nEndColumn, m_nFlags}; }
    void RestoreMatch(const MatchState& state)
    {
        m_nBeginLine = state.nBeginLine;
        m_nBeginColumn = state.nBeginColumn;
        m_nEndLine = state.nEndLine;
        m_nEndColumn = state.nEndColumn;
        m_nFlags = state.nFlags;
    }

protected:
    // What remains of the text after the anchors and the quantifier.
    std::u16string m_strBody;

    int32_t m_nSizeAddend = 0;
    int32_t m_nSizeFactor = 1;
    std::u16string m_strMatchText;
    std::string m_strMatchBytes;
    int64_t m_nBufferSize = 0;
    // Literal text after unescaping.
    std::u16string m_strText;
    uint32_t m_nFlags = 0;
    int64_t m_nBeginLine = -1;
    int64_t m_nBeginColumn = -1;
    int64_t m_nEndLine = -1;
    int64_t m_nEndColumn = -1;
    int64_t m_nTextLength = 0;
    int m_bZeroAllowed = 0;

    void StoreMatch(int64_t nBeginLine, int64_t nBeginColumn, int64_t nEndLine, int64_t nEndColumn);
};

// Literal text. Never spans lines; reads lines without their line ends.
class CRegularText : public CRegularBase {
public:
    void SetEditor(CRegularLineReader* pReader) override;
    int64_t GetTextLength() override;
    const char16_t* GetText() override;
    void FetchMatchText() override;
    int Match(int64_t& nBeginLine, int64_t& nBeginColumn, int64_t& nEndLine, int64_t& nEndColumn,
              uint32_t& nMatchFlags) override;
    int Parse(const char16_t* pFirst, const char16_t* pLast) override;

    const std::u16string& GetLiteral() const { return m_strText; }

protected:
    CRegularLineReader* m_pReader = nullptr;
    // What a line must hold for this segment to match on it; lines without
    // it are passed over by the text's own byte search (m_bFilter).
    struLineTextFilter m_filter;
    bool m_bFilter = false;

    // The match inside one qualifying line of nLength units, begin and
    // target on it (nTarget >= nBegin). Anchors are checked by the caller.
    virtual bool MatchInLine(const char16_t* pLine, int64_t nLength, int64_t nBegin, int64_t nTarget,
                             int64_t& nMatchBegin, int64_t& nMatchEnd);
};

// A character class: a set of allowed UTF-16 units.
class CRegularChar : public CRegularText {
public:
    CRegularChar();

    int Match(int64_t& nBeginLine, int64_t& nBeginColumn, int64_t& nEndLine, int64_t& nEndColumn,
              uint32_t& nMatchFlags) override;
    int Parse(const char16_t* pFirst, const char16_t* pLast) override;

    // Applies one item ([pFirst, pLast), without its separator). 0 for a
    // malformed range, which changes nothing.
    int ParseItem(const char16_t* pFirst, const char16_t* pLast);
    // Every unit but CR and LF.
    void SetAnyExceptLineBreak();

    bool IsAllowed(char16_t ch) const { return (m_anAllow[ch >> 6] >> (ch & 63)) & 1; }
    // The unit at i of a line of n units: a surrogate pair is one character,
    // allowed only when both halves are, so a match never splits a pair.
    bool IsAllowedAt(const char16_t* pLine, int64_t n, int64_t i) const
    {
        const char16_t ch = pLine[i];
        if (ch < 0xD800 || ch > 0xDFFF)
            return IsAllowed(ch);
        return IsAllowedInPair(pLine, n, i);
    }

private:
    // One bit per unit (65,536 bits).
    uint64_t m_anAllow[1024];

    void SetRange(uint32_t nFirst, uint32_t nLast, bool bAllow);
    // IsAllowedAt for a surrogate unit.
    bool IsAllowedInPair(const char16_t* pLine, int64_t n, int64_t i) const;
    // Walks the units from the begin to a target on a later line; see Match.
    void WalkTowardsTarget(int64_t& nBeginLine, int64_t& nBeginColumn, int64_t nEndLine, int64_t nEndColumn,
                           int bWithLineEnd);
};

// One of several strings: ( ) compares as written, { } without case.
class CRegularTextMultiple : public CRegularText {
public:
    int Parse(const char16_t* pFirst, const char16_t* pLast) override;
    // Stores one alternative ([pFirst, pLast), without its separator).
    int AddAlternative(const char16_t* pFirst, const char16_t* pLast);

    int GetAlternativeCount() const { return int(m_alternatives.size()); }
    bool IsRepeated() const { return (m_nFlags & (RF_ZERO_OR_MORE | RF_ONE_OR_MORE)) != 0; }
    // How a repeated list asked to end at a later segment chooses its run
    // (the engine tries each; see CRegularParser::Find): one that ends
    // exactly there (with *, else the empty text there); one from the list's
    // begin that reaches it; the one that begins first and reaches it.
    enum RunChoice { RUN_EXACT, RUN_FROM_BEGIN, RUN_EARLIEST, RUN_CHOICES };
    void SetRunChoice(int nChoice) { m_nRunChoice = nChoice; }

protected:
    bool MatchInLine(const char16_t* pLine, int64_t nLength, int64_t nBegin, int64_t nTarget,
                     int64_t& nMatchBegin, int64_t& nMatchEnd) override;

private:
    struct Alternative {
        // The two slots: as written twice, or upper- and lower-cased.
        std::u16string strFirst;
        std::u16string strSecond;
        // Longest proper border of each prefix of strFirst (the fall-back).
        std::vector<int32_t> anBorder;
        int32_t nMatched = 0;
        int64_t nStart = -1;
        int bInclude = 1;
    };
    std::vector<Alternative> m_alternatives;
    // Units that can begin some alternative, one bit each: while no
    // alternative is under way, the scan skips every other unit.
    std::vector<uint64_t> m_anStartUnits;
    // Alternatives under way (count above 0) after the last Offer.
    int m_nUnderWay = 0;

    void ResetProgress();
    bool CanStart(char16_t ch) const { return (m_anStartUnits[ch >> 6] >> (ch & 63)) & 1; }
    // Offers the unit at column nColumn to every alternative.
    void Offer(char16_t ch, int64_t nColumn);
    bool IsComplete(const Alternative& a) const
    {
        return !a.strFirst.empty() && a.nMatched == int32_t(a.strFirst.size());
    }
    // Complete alternatives start again before the next unit.
    void RestartComplete();
    // Whether the units at p are the alternative (either slot a unit).
    static bool IsAlternativeAt(const Alternative& a, const char16_t* p);
    // The earliest start, not before nBegin, of a run of repetitions of one
    // alternative that ends at nEnd; nEnd when none ends there.
    int64_t RunStartEndingAt(const char16_t* pLine, int64_t nBegin, int64_t nEnd) const;
    // A run of + or * going back from nBegin to a target on its line.
    bool MatchRunBack(const char16_t* pLine, int64_t nLength, int64_t nBegin, int64_t nTarget, int64_t& nMatchBegin,
                      int64_t& nMatchEnd) const;

    int m_nRunChoice = RUN_EXACT;
};
