#pragma once

#include "core/global_component.h"

#include <QChar>

#include <cstdint>
#include <string>
#include <vector>

// Texts one of which a line must hold (inside the line) for a segment of a
// pattern to match on it: lines without any can be passed over unread. The
// engine fills in the texts; a source keeps what it prepared of them here.
struct struLineTextFilter {
    // Each non-empty.
    std::vector<std::u16string> texts;
    // ASCII letters of the texts match in either case (the texts are ASCII).
    bool bFoldAscii = false;
    // The source's: the texts' bytes in the encoding (and code page) they
    // were made for, or none where the bytes would not find every line that
    // holds them.
    int nPreparedFor = -1;
    bool bBytesUsable = false;
    std::vector<std::string> bytes;
};

// What the pattern engine reads of a text: document lines as UTF-16 and the
// text between two positions. A position is (document line from 0, column
// in UTF-16 units of that line as converted); end columns are exclusive.
// The text window implements it; tests also use lines held in memory.
class CDocLineSource {
public:
    virtual ~CDocLineSource() = default;

    // Number of document lines.
    virtual int64_t GetDocLineCount() const = 0;
    // Converts the line with its line end into the line buffer
    // (GetLineBuffer), NUL-terminated; returns its length in units. A line
    // at or beyond the count gives 0 and an empty text. May move the buffer.
    virtual int64_t GetDocLineByIndexCRLF(int64_t nLine) = 0;
    // The same without the line end (one LF, then one CR, removed).
    virtual int64_t GetDocLineByIndex(int64_t nLine) = 0;
    // With a null pText: the byte length of the document text between the two
    // positions. Otherwise that text as document bytes into pBytes and as
    // NUL-terminated UTF-16 into pText (nCapacity units); returns the units,
    // 0 when they do not fit.
    virtual int64_t GetTextBetween(char* pBytes, char16_t* pText, int64_t nCapacity, int64_t nBeginLine,
                                   int64_t nBeginColumn, int64_t nEndLine, int64_t nEndColumn) = 0;

    // Where the last line read lies. Read it again after every line read:
    // the buffer may have moved.
    virtual const char16_t* GetLineBuffer() const { return g_pWorkBufferW; }

    // The line with its line end as a view, good until the next call of any
    // reader of this source or a change of the text. A source may keep the
    // line it converted last and hand it out again while its text stays the
    // same, so a search that comes back to a long line does not convert it
    // again; by default the line is read into the line buffer.
    virtual const char16_t* ViewDocLineCRLF(int64_t nLine, int64_t* pnLength)
    {
        *pnLength = GetDocLineByIndexCRLF(nLine);
        return GetLineBuffer();
    }

    // A line from nLine on, no later than the first line that holds one of
    // the filter's texts: every line before it lacks them all. The line
    // count when no line from nLine on holds one, or when the thread's
    // observer stopped the search. By default nLine: every line is read.
    virtual int64_t NextLineWithText(int64_t nLine, struLineTextFilter& filter)
    {
        (void)filter;
        return nLine;
    }

    // The position one unit after (line, column), a surrogate pair stepped
    // over whole; past the line's text the next line's start. False past
    // the last line.
    bool StepDocPosition(int64_t& nLine, int64_t& nColumn)
    {
        int64_t n = 0;
        const char16_t* p = ViewDocLineCRLF(nLine, &n);
        n = LengthWithoutLineEnd(p, n);
        if (nColumn + 1 > n) {
            if (nLine + 1 >= GetDocLineCount())
                return false;
            ++nLine;
            nColumn = 0;
            return true;
        }
        nColumn +=
            nColumn + 1 < n && QChar::isHighSurrogate(p[nColumn]) && QChar::isLowSurrogate(p[nColumn + 1]) ? 2 : 1;
        return true;
    }

    // The length of a line's text without its line end: one LF, then one CR,
    // dropped from the end.
    static int64_t LengthWithoutLineEnd(const char16_t* pLine, int64_t nLength)
    {
        if (nLength > 0 && pLine[nLength - 1] == u'\n')
            --nLength;
        if (nLength > 0 && pLine[nLength - 1] == u'\r')
            --nLength;
        return nLength;
    }
};
