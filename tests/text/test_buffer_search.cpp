/*
 * Checks the buffer's search against hand-made cases and a brute-force oracle, for 8-bit text and
 * both byte orders of 16-bit text. The pattern is set apart from the buffer, so a check sets it
 * with its options first and then calls FindNext, FindPrevious or FindInRange; FindBytes takes a
 * pattern of its own instead. Texts are cut into pieces, some behind a file, since matches have to
 * be found across piece borders and read windows. Results are byte offsets, with -1 for no match
 * and -2 for a search the observer stopped.
 */
#include "text/buffer_search.h"

#include "core/global_component.h"
#include "platform/message_box.h"
#include "text/dynamic_buffer.h"
#include "text/scan_observer.h"

#include "tests/support/temp_file.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// The large tests place their matches relative to the window size, so that they lie on a window
// border by construction.
constexpr int64_t MB = DYNAMIC_BUFFER_WINDOW_SIZE;

// A buffer holding text in the given pieces (each inserted on its own).
void Fill(CDynamicBuffer& b, const std::vector<std::string>& pieces)
{
    // This first count takes in a file that is already attached, so the pieces below are appended
    // behind the file's text.
    b.Recount();
    const int v = b.PushVersion(0, 0);
    for (const std::string& p : pieces)
        b.InsertData(v, b.GetTotalLength(), p.data(), static_cast<int64_t>(p.size()));
    b.Recount();
}

// Splits units by arithmetic, which makes the result independent of the machine's byte order:
// U+4E2D becomes 2D 4E, or 4E 2D with bigEndian.
std::string Utf16(const std::u16string& s, bool bigEndian)
{
    std::string out;
    for (char16_t u : s) {
        const char lo = static_cast<char>(u & 0xFF), hi = static_cast<char>(u >> 8);
        out += bigEndian ? hi : lo;
        out += bigEndian ? lo : hi;
    }
    return out;
}

int WideOptions(int options, bool bigEndian)
{
    return options | BUFFER_SEARCH_UTF16 | (bigEndian ? BUFFER_SEARCH_UTF16_BE : BUFFER_SEARCH_UTF16_LE);
}

// ---------------------------------------------------------------------------

TEST(BufferSearch, MatchesAcrossPiecesWithCaseAndWholeWord)
{
    struct Case {
        std::vector<std::string> pieces;
        const char* pattern;
        int options;
        int64_t start;
        int64_t next;      // FindNext(start)
        int64_t previous;  // FindPrevious(total)
    };
    const int MC = BUFFER_SEARCH_MATCH_CASE, WW = BUFFER_SEARCH_WHOLE_WORD;
    // In "aaab aab" the bytes at 1 match the pattern but follow another "a", so a whole-word
    // search has to carry on to 5 instead of giving up at the first hit.
    const Case cases[] = {
        {{"hel", "lo wo", "rld"}, "lowo", MC, 0, -1, -1},
        {{"hel", "lo wo", "rld"}, "lo wor", MC, 0, 3, 3},              // straddles three pieces
        {{"Hello ", "HELLO"}, "hello", 0, 1, 6, 6},                    // case folded
        {{"Hello ", "HELLO"}, "hello", MC, 0, -1, -1},
        {{"\xC9t\xE9"}, "\xE9T\xC9", 0, 0, -1, -1},                    // only ASCII letters fold
        {{"word", " x ", "word"}, "word", WW, 0, 0, 7},                // whole word at start and end
        {{"swordy word"}, "word", WW, 0, 7, 7},
        {{"swordy wordy"}, "word", WW, 0, -1, -1},
        {{"a_word word_ w\xE9word"}, "word", WW, 0, -1, -1},           // "_" and 0xE9 are word bytes
        {{"x-word-x"}, "word", WW, 0, 2, 2},
        {{"aaab aab"}, "aab", WW, 0, 5, 5},                            // not the "aab" inside "aaab"
        {{"ab ab"}, "ab", WW, 1, 3, 3},                                // start inside a word
        {{"abab"}, "ab", 0, 1, 2, 2},
        {{"aaaa"}, "aa", 0, 0, 0, 2},                                  // overlapping matches
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        CDynamicBuffer b;
        Fill(b, c.pieces);
        SetBufferSearchPattern(c.pattern, static_cast<int>(std::strlen(c.pattern)), c.options, 0);
        EXPECT_EQ(b.FindNext(c.start), c.next);
        EXPECT_EQ(b.FindPrevious(b.GetTotalLength()), c.previous);
        b.Release();
    }
}

TEST(BufferSearch, LimitsAndEmptyCases)
{
    CDynamicBuffer b;
    Fill(b, {"abc abc"});
    SetBufferSearchPattern("abc", 3, 0, 0);
    // FindPrevious gives the last match that starts before its offset, even one that runs beyond
    // it: offset 1 already finds 0, offset 4 does not yet count the match at 4, and offset 5 does.
    EXPECT_EQ(b.FindPrevious(0), -1);
    EXPECT_EQ(b.FindPrevious(1), 0);
    EXPECT_EQ(b.FindPrevious(4), 0);
    EXPECT_EQ(b.FindPrevious(5), 4);
    // A start below 0 is refused and not moved up to 0, where there would be a match.
    EXPECT_EQ(b.FindNext(-1), -1);
    EXPECT_EQ(b.FindNext(5), -1);
    EXPECT_EQ(b.FindNext(100), -1);
    // The end of the range is exclusive and applies to where a match starts, so the match at 4 is
    // inside 1 to 5 but outside 1 to 4.
    EXPECT_EQ(b.FindInRange(0, 4), 0);
    EXPECT_EQ(b.FindInRange(1, 5), 4);  // a match may run past the end of the range
    EXPECT_EQ(b.FindInRange(1, 4), -1);
    EXPECT_EQ(b.FindInRange(1, 3), -1);
    EXPECT_EQ(b.FindInRange(4, 4), -1);
    // An empty pattern finds nothing (a hit of length 0 would never move on).
    SetBufferSearchPattern("", 0, 0, 0);
    EXPECT_EQ(b.FindNext(0), -1);
    EXPECT_EQ(b.FindPrevious(7), -1);
    b.Release();

    CDynamicBuffer empty;
    empty.Recount();
    SetBufferSearchPattern("a", 1, 0, 0);
    EXPECT_EQ(empty.FindNext(0), -1);
    EXPECT_EQ(empty.FindPrevious(0), -1);
    empty.Release();

    // The text begins after a byte-order mark: no look-behind into it.
    CDynamicBuffer bom;
    Fill(bom, {"\xEF\xBB\xBFword"});
    // The last argument is the offset where the text begins. A search from there takes a match at
    // 3 as the start of a word without looking at byte 2.
    SetBufferSearchPattern("word", 4, BUFFER_SEARCH_WHOLE_WORD, 3);
    EXPECT_EQ(bom.FindNext(3), 3);
    bom.Release();
}

// A 12000-byte pattern can match here only if its tail is ignored, because the text departs from
// it right behind the limit. Checking the hit as well as the reported length means that a pattern
// refused outright would fail too.
TEST(BufferSearch, PatternsAreCutAtTheirLimits)
{
    std::mt19937 rng(5);
    std::string pattern(12000, '\0');
    for (auto& c : pattern)
        c = static_cast<char>('a' + rng() % 26);
    // The text holds the first 10000 bytes of the pattern, then differs.
    std::string text = "xx" + pattern.substr(0, 10000) + "#" + pattern.substr(10001) + "yy";
    CDynamicBuffer b;
    // The match covers bytes 2 to 10002, so this cut at 5000 makes it cross a piece border as
    // well.
    Fill(b, {text.substr(0, 5000), text.substr(5000)});
    SetBufferSearchPattern(pattern.data(), 12000, BUFFER_SEARCH_MATCH_CASE, 0);
    EXPECT_EQ(GetBufferSearchPatternLength(), BUFFER_SEARCH_MAX_BYTES);
    EXPECT_EQ(b.FindNext(0), 2);
    b.Release();

    // 16-bit form: 24000 bytes are cut to 20000 (10000 units).
    std::u16string units(12000, u'\0');
    for (auto& u : units)
        u = static_cast<char16_t>(0x4E00 + rng() % 200);
    // The two units of "zz" put the match at byte 4. The "#" lies outside U+4E00 to U+4EC7, the
    // range the units are drawn from, so the text is sure to differ there.
    std::u16string wideText = u"zz" + units.substr(0, 10000) + u"#" + units.substr(10001);
    CDynamicBuffer w;
    Fill(w, {Utf16(wideText, false)});
    const std::string bytes = Utf16(units, false);
    SetBufferSearchPatternWide(bytes.data(), 24000, WideOptions(0, false), 0);
    EXPECT_EQ(GetBufferSearchPatternLength(), BUFFER_SEARCH_MAX_WIDE_BYTES);
    EXPECT_EQ(w.FindNext(0), 4);
    w.Release();
}

// Expected offsets count bytes up to a whole unit and are therefore the same in both byte orders,
// so one table serves both.
TEST(BufferSearch, Utf16RunsOnWholeUnits)
{
    struct Case {
        std::u16string text;
        std::u16string pattern;
        int options;
        int64_t next;      // FindNext(0)
        int64_t previous;  // FindPrevious(total)
    };
    const int WW = BUFFER_SEARCH_WHOLE_WORD;
    // In the first case the bytes 6E and 4E are "n" and "N" in ASCII, so folding byte by byte
    // would make U+6E2D equal to U+4E2D. In the fourth, U+0161 has the low byte 61, which is "a",
    // yet only the real "a" at byte 2 may match.
    const Case cases[] = {
        {u"\u6E2D", u"\u4E2D", 0, -1, -1},          // the low bytes must not be folded
        {u"x\u4E2D", u"\u4E2D", 0, 2, 2},
        {u"\u4100\u0100\u0041", u"A", 0, 4, 4},    // LE bytes 41 00 at offset 1 are no unit
        {u"\u0161a", u"A", 0, 2, 2},                 // U+0161 is not "a"
        {u"ab AB", u"ab", 0, 0, 6},
        {u"xab AB", u"ab", WW, 8, 8},
        {u"\u4E2Dab ab", u"ab", WW, 8, 8},           // CJK units are word characters
        {u"\uFEFFab", u"ab", WW, 2, 2},              // the byte-order mark is not
    };
    for (bool bigEndian : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "BE " << bigEndian << " expected " << c.next);
            CDynamicBuffer b;
            const std::string bytes = Utf16(c.text, bigEndian);
            // Split into pieces at an odd offset so units straddle pieces.
            Fill(b, {bytes.substr(0, 1), bytes.substr(1)});
            const std::string pattern = Utf16(c.pattern, bigEndian);
            SetBufferSearchPattern(pattern.data(), static_cast<int>(pattern.size()),
                                   WideOptions(c.options, bigEndian), 0);
            EXPECT_EQ(b.FindNext(0), c.next);
            EXPECT_EQ(b.FindPrevious(b.GetTotalLength()), c.previous);
            b.Release();
        }
    }
}

TEST(BufferSearch, MatchesStraddleOneMegabyteWindows)
{
    std::string bytes(static_cast<size_t>(3 * MB), '.');
    // The first match has three bytes on either side of the first window border; the second has a
    // single byte before the next border and five after it.
    const int64_t first = MB - 3, second = 2 * MB - 1;
    std::memcpy(&bytes[first], "NEEDLE", 6);
    std::memcpy(&bytes[second], "NeEdLe", 6);
    std::memcpy(&bytes[10], "NEEDLE", 6);
    TempFile file(bytes);
    CDynamicBuffer b;
    ASSERT_EQ(b.AttachFile(file.m_fd), 1);
    b.Recount();
    SetBufferSearchPattern("needle", 6, 0, 0);
    // Starting at 11 leaves out the match at 10, so the search has to run on to the first border.
    EXPECT_EQ(b.FindNext(11), first);
    EXPECT_EQ(b.FindNext(first + 1), second);
    EXPECT_EQ(b.FindInRange(first + 1, second), -1);
    EXPECT_EQ(b.FindPrevious(b.GetTotalLength()), second);
    EXPECT_EQ(b.FindPrevious(second), first);
    // Walks back window by window over hundreds of kilobytes.
    EXPECT_EQ(b.FindPrevious(first), 10);
    SetBufferSearchPattern("NEEDLE", 6, BUFFER_SEARCH_MATCH_CASE | BUFFER_SEARCH_WHOLE_WORD, 0);
    EXPECT_EQ(b.FindNext(11), first);  // dots are no word characters
    SetBufferSearchPattern("NeEdLe", 6, BUFFER_SEARCH_MATCH_CASE | BUFFER_SEARCH_WHOLE_WORD, 0);
    EXPECT_EQ(b.FindNext(0), second);
    // FindBytes brings its pattern and case choice along and leaves the prepared "NeEdLe" in
    // place, which the search after the edit further down still uses.
    for (int64_t from : {int64_t(11), first - 1, first + 1}) {
        const int64_t want = from <= first ? first : second;
        EXPECT_EQ(b.FindBytes(from, INT64_MAX, "needle", 6, true), want) << from;
        EXPECT_EQ(b.FindBytes(from, INT64_MAX, "NeEdLe", 6, false), second) << from;
    }
    EXPECT_EQ(b.FindBytes(first + 1, second, "needle", 6, true), -1);
    // The thread's observer stops a long search: not "none" but stopped.
    struct Refuse : CScanObserver {
        // Returning false asks the search to end. The result -2 keeps this apart from -1, which
        // would say that the whole text had been looked at.
        bool OnScanStep(int, int64_t, int64_t) override { return false; }
    } refuse;
    CScanObserver* pOld = SetThreadScanObserver(&refuse);
    EXPECT_EQ(b.FindBytes(0, INT64_MAX, "absent", 6, false), -2);
    // The observer is a local object, so the old one must be back before this function ends.
    SetThreadScanObserver(pOld);

    // After an edit the match straddles a file piece and a memory piece.
    const int v = b.PushVersion(0, 0);
    // Removes "EdLe" and then inserts the same four bytes, so the text stays equal while "Ne"
    // comes from the file and the rest from memory.
    ASSERT_EQ(b.DeleteRange(v, second + 2, second + 6), 1);
    ASSERT_EQ(b.InsertData(v, second + 2, "EdLe", 4), 1);
    EXPECT_EQ(b.FindNext(0), second);
    b.Release();

    // 16-bit units across the window boundary.
    std::u16string units(static_cast<size_t>(MB), u'.');
    const int64_t at = MB / 2 - 1;  // unit index: its bytes run over the first megabyte
    // The first of the three units fills the last two bytes of the first window and "ab" the first
    // four of the next, so the match starts at byte MB - 2.
    units.replace(static_cast<size_t>(at), 3, u"\u4E2Dab");
    TempFile wide(Utf16(units, true));
    CDynamicBuffer w;
    ASSERT_EQ(w.AttachFile(wide.m_fd), 1);
    w.Recount();
    const std::string pattern = Utf16(u"\u4E2DAB", true);
    SetBufferSearchPattern(pattern.data(), 6, WideOptions(0, true), 0);
    EXPECT_EQ(w.FindNext(0), 2 * at);
    EXPECT_EQ(w.FindPrevious(w.GetTotalLength()), 2 * at);
    w.Release();
}

// The file shrinks under the buffer: what is gone reads as zeros (a zero is
// no word character, so "word" now ends a word), the search runs to the end
// of the text, and no message interrupts it.
TEST(BufferSearch, TruncatedFileIsSearchedWithZerosForTheBytesGone)
{
    std::string bytes(static_cast<size_t>(2 * MB), '.');
    // "word" fills the last four bytes that survive the truncation and "y" is the first one lost.
    // The same place is therefore a whole word afterwards, but no longer "wordy".
    std::memcpy(&bytes[MB - 4], "wordy", 5);
    bytes.replace(bytes.size() - 3, 3, "end");
    TempFile file(bytes);
    QStringList messages;
    // Collecting messages lets the test require that there were none. The handler refers to a
    // local list, which is why it is removed at the end.
    SetMessageBoxHandler([&](const QString& text, const QString&, unsigned) {
        messages << text;
        return IDOK;
    });
    CDynamicBuffer b;
    ASSERT_EQ(b.AttachFile(file.m_fd), 1);
    b.Recount();
    // Truncating after the attach and the count leaves the buffer with its old length of 2 * MB,
    // so it goes on asking for bytes that the file no longer has.
    ASSERT_EQ(ftruncate(file.m_fd, MB), 0);
    SetBufferSearchPattern("word", 4, BUFFER_SEARCH_WHOLE_WORD, 0);
    EXPECT_EQ(b.FindNext(0), MB - 4);
    SetBufferSearchPattern("wordy", 5, 0, 0);
    EXPECT_EQ(b.FindNext(0), -1);
    SetBufferSearchPattern("end", 3, 0, 0);
    EXPECT_EQ(b.FindPrevious(b.GetTotalLength()), -1);
    // The last place where three zeros fit is 2 * MB - 3, which shows that the backward search
    // begins at the old end of the text.
    const std::string zeros(3, '\0');
    SetBufferSearchPattern(zeros.data(), 3, 0, 0);
    EXPECT_EQ(b.FindPrevious(b.GetTotalLength()), 2 * MB - 3);
    EXPECT_TRUE(messages.isEmpty()) << messages.join("|").toStdString();
    EXPECT_TRUE(b.GetReadFailure().m_bFailed);
    b.Release();
    SetMessageBoxHandler(nullptr);
}

// ---------------------------------------------------------------------------
// Brute-force oracle over random texts on small alphabets.

struct Oracle {
    std::vector<unsigned> text;     // units (bytes in the 8-bit form)
    std::vector<unsigned> pattern;
    bool wide = false;
    bool matchCase = false;
    bool wholeWord = false;
    // Byte offset where the text proper begins; a search starting at or below it may take its
    // first unit as the start of a word.
    int64_t lowest = 0;

    bool Word(unsigned u) const
    {
        // An 8-bit value is widened with its sign, so 0xE9 is looked up as 0xFFE9 and not as
        // 0x00E9.
        const char16_t unit = wide ? static_cast<char16_t>(u)
                                   : static_cast<char16_t>(static_cast<int16_t>(static_cast<signed char>(u)));
        return CGlobalComponent::IsWordChar(unit) != 0;
    }
    static unsigned Fold(unsigned u) { return (u >= 'a' && u <= 'z') ? u - 32 : u; }
    int64_t Byte(size_t k) const { return wide ? 2 * static_cast<int64_t>(k) : static_cast<int64_t>(k); }
    // Tests for a match at unit k, where k0 is the unit the search began at and start0 the byte
    // offset of that unit.
    bool At(size_t k, size_t k0, int64_t start0) const
    {
        const size_t n = pattern.size();
        if (k + n > text.size())
            return false;
        for (size_t i = 0; i < n; ++i) {
            const unsigned t = text[k + i], p = pattern[i];
            if (t != p && (matchCase || Fold(t) != Fold(p)))
                return false;
        }
        if (!wholeWord)
            return true;
        // With lowest 2 and a search from 1, a match at 1 is accepted whatever stands at 0.
        // Reached from 0, the same match needs a non-word unit before it, since k then differs
        // from k0.
        const bool before = (k == k0 && start0 <= lowest) || (k > 0 && !Word(text[k - 1]));
        const bool after = k + n == text.size() || !Word(text[k + n]);
        return before && after;
    }
    // Tries one unit after the other and returns the first hit. The bound `to` limits where a
    // match starts and not where it ends. An odd start in 16-bit text is rounded down: 5 becomes
    // byte 4, which is unit 2.
    int64_t Next(int64_t start, int64_t to) const
    {
        if (pattern.empty() || start < 0)
            return -1;
        const int64_t start0 = wide ? (start & ~int64_t(1)) : start;
        const size_t k0 = static_cast<size_t>(wide ? start0 / 2 : start0);
        for (size_t k = k0; k < text.size() && Byte(k) < to; ++k)
            if (At(k, k0, start0))
                return Byte(k);
        return -1;
    }
    // Every window of the backward search starts a new look at the text
    // (with lowest offset 0 this is the same test everywhere).
    int64_t Previous(int64_t offset) const
    {
        // Scans forward and keeps the last hit before the offset, so it has no step in common with
        // a search that walks backward.
        int64_t last = -1;
        for (size_t k = 0; k < text.size() && Byte(k) < offset; ++k)
            if (At(k, 0, 0))
                last = Byte(k);
        return last;
    }
};

TEST(BufferSearch, AgreesWithABruteForceOracle)
{
    // The alphabets hold values that a careless comparison would mix up: 0x4E2D and 0x6E2D differ
    // only in a byte that folds, and 0x0161 and 0x6100 both contain the byte of "a".
    const std::vector<unsigned> narrow = {'a', 'A', 'b', 'B', ' ', '-', '_', 0xE9, 0x80};
    const std::vector<unsigned> units = {'a', 'A', 'b', ' ', '-', 0x4E2D, 0x6E2D, 0x0161, 0x6100, 0x00E9, 0xFEFF};
    std::mt19937 rng(12345);
    int found = 0, checks = 0;
    for (int form = 0; form < 3; ++form) {  // 8-bit, UTF-16LE, UTF-16BE
        const bool wide = form > 0, bigEndian = form == 2;
        const auto& alphabet = wide ? units : narrow;
        for (int round = 0; round < 1000; ++round) {
            Oracle o;
            o.wide = wide;
            // Uses between 2 and all of the alphabet's entries. With 2, only "a" and "A" occur,
            // which makes matches and near matches frequent.
            const size_t alpha = 2 + rng() % (alphabet.size() - 1);
            const size_t len = rng() % 100;
            for (size_t i = 0; i < len; ++i)
                o.text.push_back(alphabet[rng() % alpha]);
            const size_t plen = 1 + rng() % 3;
            // About half the patterns are copied out of the text so that they are sure to occur in
            // it; requiring len > plen keeps the modulus above 0.
            if (len > plen && rng() % 2) {
                const size_t at = rng() % (len - plen);
                o.pattern.assign(o.text.begin() + at, o.text.begin() + at + plen);
            } else {
                for (size_t i = 0; i < plen; ++i)
                    o.pattern.push_back(alphabet[rng() % alpha]);
            }
            std::string bytes, pattern;
            for (unsigned u : o.text)
                bytes += wide ? Utf16(std::u16string(1, static_cast<char16_t>(u)), bigEndian)
                              : std::string(1, static_cast<char>(u));
            if (wide && rng() % 4 == 0)
                bytes += 'z';  // an odd byte at the end is no unit
            for (unsigned u : o.pattern)
                pattern += wide ? Utf16(std::u16string(1, static_cast<char16_t>(u)), bigEndian)
                                : std::string(1, static_cast<char>(u));
            // Random pieces, some over a file.
            std::vector<std::string> pieces;
            for (size_t at = 0; at < bytes.size();) {
                const size_t n = 1 + rng() % (round % 2 ? 9 : 64);  // long runs use the vector scan
                pieces.push_back(bytes.substr(at, n));
                at += n;
            }
            // Holds the first piece. If the file gets attached, that piece leaves the list and
            // Fill appends the others behind it.
            TempFile file(pieces.empty() ? std::string() : pieces.front());
            CDynamicBuffer b;
            if (!pieces.empty() && rng() % 2) {
                ASSERT_EQ(b.AttachFile(file.m_fd), 1);
                pieces.erase(pieces.begin());
            }
            Fill(b, pieces);
            ASSERT_EQ(b.GetTotalLength(), static_cast<int64_t>(bytes.size()));
            const int64_t total = b.GetTotalLength();

            // Bit 0 selects match case, bit 1 whole word and bit 2 a lowest offset of 2, so each
            // text is searched under all eight combinations.
            for (int opt = 0; opt < 8; ++opt) {
                o.matchCase = opt & 1;
                o.wholeWord = opt & 2;
                o.lowest = (opt & 4) ? 2 : 0;
                const int options = (o.matchCase ? BUFFER_SEARCH_MATCH_CASE : 0) |
                                    (o.wholeWord ? BUFFER_SEARCH_WHOLE_WORD : 0);
                if (!wide)
                    SetBufferSearchPattern(pattern.data(), static_cast<int>(pattern.size()), options, static_cast<int>(o.lowest));
                else if (rng() % 2)
                    SetBufferSearchPattern(pattern.data(), static_cast<int>(pattern.size()), WideOptions(options, bigEndian), static_cast<int>(o.lowest));
                else
                    SetBufferSearchPatternWide(pattern.data(), static_cast<int>(pattern.size()), WideOptions(options, bigEndian), static_cast<int>(o.lowest));
                SCOPED_TRACE(testing::Message() << "form " << form << " round " << round << " opt " << opt);
                for (int q = 0; q < 4; ++q) {
                    // Ranges from 0 to total + 2, so a start can lie past the end or, in 16-bit
                    // text, in the middle of a unit.
                    const int64_t start = static_cast<int64_t>(rng() % (total + 3));
                    const int64_t want = o.Next(start, INT64_MAX);
                    ASSERT_EQ(b.FindNext(start), want) << "FindNext " << start;
                    found += want >= 0;
                    // This can equal the start, and such an empty range has to give -1.
                    const int64_t to = start + static_cast<int64_t>(rng() % 12);
                    ASSERT_EQ(b.FindInRange(start, to), o.Next(start, to)) << "FindInRange " << start << " " << to;
                    // The search of its own, beside the prepared one.
                    if (!wide && !o.wholeWord) {
                        ASSERT_EQ(b.FindBytes(start, INT64_MAX, pattern.data(), int(pattern.size()), !o.matchCase), want)
                            << "FindBytes " << start;
                        ASSERT_EQ(b.FindBytes(start, to, pattern.data(), int(pattern.size()), !o.matchCase),
                                  o.Next(start, to))
                            << "FindBytes " << start << " " << to;
                    }
                    ++checks;
                }
                // The oracle's backward search knows no lowest offset, so it is compared only
                // where that offset is 0.
                if (o.lowest == 0) {
                    for (int q = 0; q < 3; ++q) {
                        const int64_t offset = static_cast<int64_t>(rng() % (total + 3));
                        ASSERT_EQ(b.FindPrevious(offset), o.Previous(offset)) << "FindPrevious " << offset;
                    }
                }
            }
            b.Release();
        }
    }
    // Without matches both sides would agree on -1 throughout and the comparison would prove
    // little.
    EXPECT_GT(found, checks / 10);  // the texts do hold matches
}

}  // namespace
