#pragma once

#include "editor/pattern_engine.h"
#include "search/regular_line_reader.h"
#include "search/regular_segment.h"

#include <QHash>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CDocLineSource;
class CEditBase;
class CMemoryPool;
class CMessageTarget;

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

// Kinds of script nodes.
enum : int32_t {
    SCRIPT_NOTHING = 0,
    SCRIPT_FIND_BLOCK = 1,
    SCRIPT_REPLACE = 10,
    SCRIPT_INCREASE = 11,
    SCRIPT_UPPERCASE = 23,
    SCRIPT_LOWERCASE = 24,
    SCRIPT_SET = 30,
    SCRIPT_IF_EQUAL = 40,
    SCRIPT_IF_NOT_EQUAL = 45,
    SCRIPT_CALC_ADD = 60,
    SCRIPT_CALC_SUBTRACT = 61,
    SCRIPT_CALC_MULTIPLY = 62,
    SCRIPT_CALC_DIVIDE = 63,
    SCRIPT_CALC_REMAINDER = 64,
    SCRIPT_LEFT_FILL = 65,
    SCRIPT_RIGHT_FILL = 66,
    SCRIPT_REMOVE_DUPLICATES = 67,
};
// The if node's body has been attached.
constexpr int32_t SCRIPT_HAS_BODY = 0x1;
// How deep if bodies, FND: blocks and %{ references may nest in a script;
// a deeper one refuses the script.
constexpr int SCRIPT_MAX_NESTING = 1000;

// One block or command of a parsed script. A block keeps its pattern and
// replacement in the first two texts and its commands as children; a
// command keeps its parameters; an if node its body as children.
struct struScriptNode {
    int32_t nKind = SCRIPT_NOTHING;
    int32_t nFlags = 0;
    QString strText[3];
    struScriptNode* pChild = nullptr;
    struScriptNode* pNext = nullptr;
};

// What a script's REM_DUP runs on the active text window: the line tools'
// duplicate removal, with case and as numbers. Empty: REM_DUP does nothing.
using ScriptRemoveDuplicates = std::function<void(int bCaseSensitive, int bNumber)>;
void SetScriptRemoveDuplicates(ScriptRemoveDuplicates hook);

// The first occurrence of the keyword at or after pFrom (taken as a line
// start, the text NUL-terminated) with only blanks and tabs before it on
// its line; null when there is none.
const char16_t* FindAtLineStart(const char16_t* pFrom, const char16_t* pszKeyword);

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
    // Whether the last pattern compiled ended inside a class or list.
    int IsPatternUnclosed() const { return m_bPatternUnclosed; }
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
    // One literal segment (no anchor, no quantifier, no line break), a
    // replacement of literal items only and no current block.
    int GetFixedReplacement(std::u16string& strFind, std::u16string& strReplace) override;

    // The value map: segment texts and script variables.
    QString GetValue(const QString& strName) const { return m_mapValues.value(strName); }
    bool HasValue(const QString& strName) const { return m_mapValues.contains(strName); }
    void SetValue(const QString& strName, const QString& strValue) { m_mapValues.insert(strName, strValue); }

    int GetSegmentCount() const { return m_nSegmentCount; }
    CRegularBase* GetSegment(int nIndex) const { return m_apSegments[size_t(nIndex)]; }
    int GetReplaceItemCount() const { return int(m_items.size()); }
    const struReplaceItem& GetReplaceItem(int nIndex) const { return m_items[size_t(nIndex)]; }

    // ---- Scripts ----
    // Where a FND: block sends its Replace All (WM_REPLACE_ALL): the main
    // frame in the program. Without one a block finds nothing.
    void SetScriptTarget(CMessageTarget* pTarget) { m_pScriptTarget = pTarget; }
    // Parses lines from p (NUL-terminated, LF line ends; a CR before an LF
    // is dropped) up to the end or an "end" line, leaving p behind it.
    // Shows the parse-time messages. The list is freed by FreeScript.
    // The whole script is checked first: an unknown command, a pattern or
    // replacement that does not compile or nesting beyond
    // SCRIPT_MAX_NESTING shows one message naming the line, and the top
    // level then returns null with IsScriptRefused set.
    struScriptNode* ParseScript(const char16_t*& p);
    int IsScriptRefused() const { return m_bScriptRefused; }
    // At a "FND:" line: the block up to its REP: line, p left behind it;
    // null (p unchanged) when no REP: line follows.
    struScriptNode* ParseFindBlock(const char16_t*& p);
    // One command line (without its line end).
    struScriptNode* ParseCommand(const QString& strLine);
    // Expands the parameter from nIndex on into strOut (also returned).
    QString& ExpandParameter(QString& strOut, const QString& strParameter, qsizetype& nIndex);
    // Runs the list; nScope is 0 or FR_ALL_OPEN_FILES.
    void ExecuteScript(const struScriptNode* pFirst, int nScope);
    void FreeScript(struScriptNode* pFirst);
    // The commands run for each match of the current block; null outside
    // a block's Replace All.
    const struScriptNode* GetCurrentBlock() const { return m_pCurrentBlock; }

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
    CMessageTarget* m_pScriptTarget = nullptr;
    const struScriptNode* m_pCurrentBlock = nullptr;
    // Inside a FND: block's command lines while parsing.
    int m_nBlockDepth = 0;
    // Lists being parsed, one per open level.
    int m_nParseDepth = 0;
    int m_bScriptRefused = 0;
    int m_bPatternUnclosed = 0;
    // Line numbers while parsing: the text being read, the number of its
    // first line, and the last position counted (counting goes on from it).
    const char16_t* m_pParseBase = nullptr;
    int m_nParseBaseLine = 1;
    const char16_t* m_pLineCursor = nullptr;
    int m_nLineCursor = 1;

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
    struScriptNode* NewScriptNode(int32_t nKind);
    // The script line p lies on, from 1.
    int ParseLineAt(const char16_t* p);
    // Shows the message (error icon) and stops the parse.
    void RefuseScript(const QString& strMessage);
    // The line that ParseCommand names in its message.
    int m_nCommandLine = 0;
    // Expands up to a closing } (bClosed) or the end of the text.
    QString ExpandUntilClose(const QString& strText, qsizetype& nIndex, bool& bClosed);
    QString Expand(const QString& strText);
    void RunFindBlock(const struScriptNode* pNode, int nScope);
    void RunCommand(const struScriptNode* pNode, int nScope);
};

// The one engine.
extern CRegularParser& g_regularParser;

// Runs a script file (UTF-8, with or without a mark, any line ends) on
// g_regularParser: reset, parse, run with the scope (0 or
// FR_ALL_OPEN_FILES), free, reset; its blocks go to pTarget. 0 when the file
// cannot be read (nothing runs), -1 when the script was refused (nothing
// runs) or stopped (the cancel flag), 1 when it ran.
int RunScriptFile(const QString& strPath, int nScope, CMessageTarget* pTarget);
