#pragma once

// Runs the pattern engine over texts held in memory.

#include "search/regular_parser.h"
#include "tests/support/vector_line_source.h"

#include <QString>

#include <optional>
#include <string>

struct RegularMatch {
    int64_t nBeginLine = 0;
    int64_t nBeginColumn = 0;
    int64_t nEndLine = 0;
    int64_t nEndColumn = 0;
    bool operator==(const RegularMatch&) const = default;
};

inline QString Q(const std::u16string& s) { return QString::fromStdU16String(s); }

// Compiles the pattern (and replacement) into the engine, resetting it first.
inline int Compile(CRegularParser& parser, const std::u16string& strPattern,
                   const std::u16string* pReplace = nullptr)
{
    parser.Reset();
    int nResult = parser.ParseRegularExpression(Q(strPattern));
    if (pReplace)
        nResult &= parser.ParseReplaceString(Q(*pReplace));
    return nResult;
}

// The next match from a position, or none.
inline std::optional<RegularMatch> FindFrom(CRegularParser& parser, CVectorLineSource& source,
                                            int64_t nLine = 0, int64_t nColumn = 0)
{
    parser.SetTextEditor(&source);
    RegularMatch m{nLine, nColumn, REGULAR_OPEN_END, REGULAR_OPEN_END};
    if (!parser.Find(m.nBeginLine, m.nBeginColumn, m.nEndLine, m.nEndColumn))
        return std::nullopt;
    return m;
}

// Where the search goes on after a match: its end, or one column further
// after an empty match (the next line's start past the line's length).
// False after the last line.
inline bool NextStart(CVectorLineSource& source, const RegularMatch& m, int64_t& nLine, int64_t& nColumn)
{
    nLine = m.nEndLine;
    nColumn = m.nEndColumn;
    if (m.nBeginLine == m.nEndLine && m.nBeginColumn == m.nEndColumn) {
        const int64_t nLength = source.GetDocLineByIndexCRLF(nLine);
        if (++nColumn > nLength) {
            ++nLine;
            nColumn = 0;
        }
    }
    return nLine < source.GetDocLineCount();
}

// Replace all, as the editors do it, into a new text (the source stays).
inline std::u16string ReplaceAll(CRegularParser& parser, CVectorLineSource& source)
{
    std::u16string out;
    const std::u16string all = source.Text();
    int64_t nDone = 0;
    int64_t nLine = 0;
    int64_t nColumn = 0;
    while (auto m = FindFrom(parser, source, nLine, nColumn)) {
        const int64_t b = source.Offset(m->nBeginLine, m->nBeginColumn);
        const int64_t e = source.Offset(m->nEndLine, m->nEndColumn);
        if (b < nDone)
            break;
        out += all.substr(size_t(nDone), size_t(b - nDone));
        parser.ProcessMatch();
        char* pBytes = nullptr;
        const char16_t* pText = nullptr;
        const int64_t n = parser.GetReplaceString(&pBytes, &pText);
        out.append(pText, size_t(n));
        nDone = e;
        if (!NextStart(source, *m, nLine, nColumn))
            break;
    }
    out += all.substr(size_t(std::min<int64_t>(nDone, int64_t(all.size()))));
    return out;
}
