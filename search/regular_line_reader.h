#pragma once

#include <cstdint>
#include <string>

class CDocLineSource;
struct struLineTextFilter;

// The pattern engine's view of its text window during one search. Only the
// form with the line end is read from the window (as a view it hands out):
// the form without it is a prefix of that text. The most recent line stays
// where the window keeps it; a line that was asked for more than once is
// copied aside before the next read, so a segment that goes back to it does
// not convert it again. Forget() before every search: the text may have
// changed in between (the window keeps its last line converted while its
// text stays the same, so a search that comes back to it costs nothing).
class CRegularLineReader {
public:
    void Bind(CDocLineSource* pSource);
    void Forget();
    CDocLineSource* GetSource() const { return m_pSource; }

    int64_t GetLineCount();
    // The line's text and its length, with or without the line end. A line
    // outside the text is empty. The pointer is good until the next call.
    const char16_t* ReadLine(int64_t nLine, int bWithLineEnd, int64_t* pnLength);
    int64_t GetLineLength(int64_t nLine, int bWithLineEnd);
    // A line from nLine on, no later than the first that holds one of the
    // filter's texts (the line count for none): the lines before it are
    // passed over unread.
    int64_t NextLineWithText(int64_t nLine, struLineTextFilter& filter);

private:
    struct Kept {
        int64_t nLine = -1;
        std::u16string text;
        uint64_t nLastUse = 0;
    };
    static constexpr int kKeptLines = 4;
    // Units read between two steps reported to the thread's observer.
    static constexpr int64_t kStepUnits = 1 << 19;

    CDocLineSource* m_pSource = nullptr;
    int64_t m_nLineCount = -1;
    int64_t m_nLiveLine = -1;
    const char16_t* m_pLive = nullptr;
    int64_t m_nLiveLength = 0;
    int m_nLiveUses = 0;
    uint64_t m_nClock = 0;
    int64_t m_nUnitsRead = 0;
    Kept m_kept[kKeptLines];
};
