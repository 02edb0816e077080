#pragma once

#include <cstdint>
#include <string>

class CDocLineSource;

// What the editor windows use of the pattern engine, which lives above them
// (search/). The engine installs itself here whenever it is bound to a
// window; an editor window searches with it only while it reads that
// window's own text.
class CPatternEngine {
public:
    virtual ~CPatternEngine() = default;

    // The text it reads; null while it is bound to a hex window or none.
    virtual CDocLineSource* GetBoundText() const = 0;
    // From the begin given (document line, column) to the next match: 1 with
    // its begin and end, 0 with the values unchanged. The end pair is passed
    // in as INT64_MAX (no limit). With bAfterMatch the begin is the end of
    // the match found last in the same text; when that match's last segment
    // took the line it ended on (an empty line matched up to its end), a
    // leading ^ does not take that line again, so matches that follow one
    // another never share a line.
    virtual int Find(int64_t& nBeginLine, int64_t& nBeginColumn, int64_t& nEndLine, int64_t& nEndColumn,
                     int bAfterMatch = 0) = 0;
    // After a match: keeps the matched segments for the replacement.
    virtual int ProcessMatch() = 0;
    // The replacement of the current match (UTF-16, NUL-terminated) and its
    // length; the byte buffer has room for 8 bytes a unit plus 800. Both
    // stay the engine's until its next call.
    virtual int64_t GetReplaceString(char** ppBytes, const char16_t** ppText) = 0;
    // 1 when every match is one fixed text, matched exactly and inside a
    // line, replaced by one fixed text, with nothing run per match: then a
    // Replace All may look for the text's bytes instead (both given here).
    virtual int GetFixedReplacement(std::u16string& strFind, std::u16string& strReplace)
    {
        (void)strFind;
        (void)strReplace;
        return 0;
    }
};

// The engine bound last; null before any binding.
void SetPatternEngine(CPatternEngine* pEngine);
CPatternEngine* GetPatternEngine();
