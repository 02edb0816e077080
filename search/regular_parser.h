#pragma once

#include "editor/pattern_engine.h"
#include "search/regular_line_reader.h"
#include "search/regular_segment.h"

#include <QHash>
#include <QString>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class CDocLineSource;
class CEditBase;
class CMemoryPool;

constexpr int REGULAR_MAX_SEGMENTS = 999;
constexpr int REGULAR_MAX_REPLACE_ITEMS = 999;
// Longest name of a %{name} reference; longer names are cut.
constexpr int REGULAR_MAX_NAME_LENGTH = 1023;

// The search unit's pool: segments are registered in it.
CMemoryPool& GetRegularPool();

// One piece of a compiled replacement: literal text, or a reference to an
// entry of the value map.
struct struReplaceItem {
    bool bLiteral = true;
    std::u16string strText;
    QString strName;
};

// The pattern engine: compiles a pattern into segments, finds the next
// match in a text window, keeps the texts of the matched segments in its
// value map under "01", "02", ... and builds replacements from them. One
// thread at a time; compile, bind, then search.
class CRegularParser : public CPatternEngine {
public:
    CRegularParser();
    ~CRegularParser() override;
    CRegularParser(const CRegularParser&) = delete;
    CRegularParser& operator=(const CRegularParser&) = delete;

    // Binds the window to search (and unbinds the other kind); the editor
    // windows then search with this engine (SetPatternEngine).
    void SetTextEditor(CDocLineSource* pEditor);
    void SetHexEditor(CEditBase* pEditor);
    // Literal text compiles to segments that read nothing while set.
    void SetHexMode(int bHexMode) { m_bHexMode = bHexMode; }

    // Deletes segments and items, frees the replacement and removes the
    // entries "01" to "1000" from the value map; other entries stay.
    int Reset();
    // Appends the pattern's segments. 0 when it needs more than 999 (the
    // segments made so far stay).
    int ParseRegularExpression(const QString& strPattern);
    // Compiles the replacement. 0 when it needs more than 999 items.
    int ParseReplaceString(const QString& strReplace);
    // From the begin given (the end must be the open end) to the next match:
    // 1 with its begin and end, or 0 with the values unchanged. Needs the
    // text window; an empty pattern finds nothing. bAfterMatch as in
    // CPatternEngine.
    int Find(int64_t& nBeginLine, int64_t& nBeginColumn, int64_t& nEndLine, int64_t& nEndColumn,
             int bAfterMatch = 0) override;
    // After a match: the segments' texts into the value map. Returns 1.
    int ProcessMatch() override;
    // The replacement of the current match and its length in units. The text
    // is NUL-terminated; the byte buffer has (length + 100) x 8 bytes of
    // scratch space for the caller's conversion. Both stay the engine's.
    int64_t GetReplaceString(char** ppBytes, const char16_t** ppText) override;
    CDocLineSource* GetBoundText() const override { return m_pTextEditor; }

    // The value map: segment texts and script variables.
    QString GetValue(const QString& strName) const { return m_mapValues.value(strName); }
    bool HasValue(const QString& strName) const { return m_mapValues.contains(strName); }
    void SetValue(const QString& strName, const QString& strValue) { m_mapValues.insert(strName, strValue); }

    int GetSegmentCount() const { return m_nSegmentCount; }
    CRegularBase* GetSegment(int nIndex) const { return m_apSegments[size_t(nIndex)]; }
    int GetReplaceItemCount() const { return int(m_items.size()); }
    const struReplaceItem& GetReplaceItem(int nIndex) const { return m_items[size_t(nIndex)]; }

    // The value-map name of segment nIndex (0-based): "01" to "99", "100"...
    static QString SegmentName(int nIndex);

private:
    enum class Kind { Text, Class, CaseList, NoCaseList, AnyChar };

    CDocLineSource* m_pTextEditor = nullptr;
    CEditBase* m_pHexEditor = nullptr;
    int m_bHexMode = 0;
    std::array<CRegularBase*, REGULAR_MAX_SEGMENTS> m_apSegments{};
    int m_nSegmentCount = 0;
    std::vector<struReplaceItem> m_items;
    std::u16string m_strReplaceText;
    std::vector<char> m_replaceBytes;
    QHash<QString, QString> m_mapValues;
    CRegularLineReader m_reader;

    // The repeated lists among the segments.
    std::vector<CRegularTextMultiple*> m_repeatedLists;

    // Makes, parses and appends one segment; 0 when 999 exist already.
    int AddSegment(Kind kind, const char16_t* pFirst, const char16_t* pLast);
    // Whether the match the segments hold now, beginning at (nLine,
    // nColumn), comes before the other one kept aside.
    bool IsBetterMatch(int64_t nLine, int64_t nColumn, int64_t nOtherLine, int64_t nOtherColumn,
                       const std::vector<CRegularBase::MatchState>& other) const;
    // One pass of the segments from the begin given; see Find.
    int FindChain(int64_t& nBeginLine, int64_t& nBeginColumn, int64_t& nEndLine, int64_t& nEndColumn);
    void DeleteSegments();
};

// The one engine.
extern CRegularParser g_regularParser;
