// Line keys, their trie and the writers of the line tools: key tables, the
// order both ways against std::stable_sort, the digest, the text and file
// writers, the duplicate listing and the progress count.

#include "search/line_key_tree.h"
#include "search/line_keys.h"

#include "core/app_settings.h"
#include "core/buffered_writer.h"
#include "core/global_component.h"
#include "core/output_queue.h"
#include "core/search_flags.h"
#include "core/wait_progress.h"
#include "editor/edit_text.h"
#include "platform/app_services.h"
#include "tests/editor/editor_pool_environment.h"
#include "search/regular_parser.h"
#include "tests/support/file_bytes.h"
#include "tests/support/message_recorder.h"
#include "tests/support/sandbox_home.h"
#include "tests/support/vector_line_source.h"

#include <cryptopp/sha.h>

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using Lines = std::vector<std::u16string>;

// A missing flag here means folding, so tests that compare keys with the lines themselves have to
// pass it; integer options add it to LINE_KEY_INTEGER.
constexpr uint32_t kCase = LINE_KEY_CASE_SENSITIVE;

// Delimiters go in as a pair, so the string must hold two units. The same unit twice means one
// delimiter, and two different units split at either: with tab and blank, "a b\tc" has the columns
// a, b and c.
struLineKeyOptions Options(int32_t nKind = LINE_KEY_WHOLE_LINE, uint32_t nFlags = kCase, int32_t nColumn = 0,
                           const char16_t* pszDelimiters = u"\t\t")
{
    struLineKeyOptions opt;
    opt.m_nLineKeyKind = nKind;
    opt.m_nKeyFlags = nFlags;
    opt.m_nColumnIndex = nColumn;
    opt.m_szDelimiters[0] = pszDelimiters[0];
    opt.m_szDelimiters[1] = pszDelimiters[1];
    return opt;
}

// Turns a key into UTF-8 so that a failed comparison prints readable text. The length is carried
// along, so a zero unit does not cut the string short.
std::string Show(const std::u16string& s)
{
    return QString::fromStdU16String(s).toStdString();
}

// The key BuildLineKey leaves for one line.
std::u16string KeyOf(struLineKeyOptions opt, const std::u16string& line, int* pnResult = nullptr)
{
    // The line is the whole document here, at index 0. The options come in by value because
    // building a key can write to them, as the match lines of a pattern key show further down.
    CVectorLineSource source({line});
    uint32_t nSpanned = 0;
    int64_t n = -1;
    const int r = BuildLineKey(opt, &source, 0, &nSpanned, &n);
    if (pnResult)
        *pnResult = r;
    // No kind of key tested through here reaches beyond its own line; only a pattern match can
    // span more.
    EXPECT_EQ(nSpanned, 1u);
    EXPECT_EQ(g_pWorkBufferW[n], 0) << "the key is zero-terminated";
    // The copy is needed because the next BuildLineKey call writes its key into the same shared
    // work buffer.
    return std::u16string(g_pWorkBufferW, size_t(n));
}

// Every line's key stored, as the three operations do; a removal's
// digests confirmed afterwards or, with bConfirmNow, as each key comes.
void Store(CLineKeyTree& tree, CDocLineSource& source, struLineKeyOptions& opt, int bRemoval = 0, int bDigest = 0,
           bool bConfirmNow = false)
{
    // Init comes first on each call, so a test may store a second document in a tree it has
    // already used. A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_EQ(tree.Init(source.GetDocLineCount(), bRemoval, bDigest), 1);
    // The reader lets the tree fetch an earlier line's key again while a new one is being added,
    // which it needs to tell a real duplicate from a shared digest. Without it that comparison
    // waits for ConfirmDigestDuplicates.
    const LineKeyReader read = MakeLineKeyReader(opt, &source);
    for (int64_t n = 0; n < source.GetDocLineCount(); ++n) {
        uint32_t nSpanned = 0;
        int64_t nUnits = 0;
        BuildLineKey(opt, &source, n, &nSpanned, &nUnits);
        // The key is taken straight from the work buffer, so it must be added before the next one
        // is built. The answer is 1 for a stored key and 0 for a duplicate met by a removal; a
        // negative one fails the test.
        ASSERT_GE(tree.AddLineKey(g_pWorkBufferW, nUnits, n, bConfirmNow ? &read : nullptr), 0);
    }
    // The confirmation also runs when no digests were asked for and when they were confirmed key
    // by key, and it has to report success in those cases too.
    if (bRemoval) {
        ASSERT_EQ(tree.ConfirmDigestDuplicates(opt, &source), LINE_WRITE_DONE);
    }
}

// A key as the tree stores it (each unit's high byte first) and its digest.
std::string StoredKey(const std::u16string& key)
{
    // With the high byte first, comparing bytes gives the same order as comparing these units. For
    // example "A" followed by U+0100 is stored as 00 41 01 00.
    std::string stored;
    for (char16_t u : key) {
        stored += char(u >> 8);
        stored += char(u & 0xFF);
    }
    return stored;
}

// The full 32 bytes are returned; callers cut them to the configured length. The input is the
// stored byte form, not the UTF-16 units as they lie in memory, or lookups in the tree would miss.
std::string KeyDigest(const std::string& stored)
{
    std::string digest(CryptoPP::SHA256::DIGESTSIZE, '\0');
    CryptoPP::SHA256().CalculateDigest(reinterpret_cast<uint8_t*>(digest.data()),
                                       reinterpret_cast<const uint8_t*>(stored.data()), stored.size());
    return digest;
}

// Two distinct "line N" keys whose first nBytes digest bytes agree, found
// by trying numbers until two meet (some 80,000 for 4 bytes).
std::pair<std::u16string, std::u16string> DigestTwins(int nBytes)
{
    // Maps each digest prefix to the first key that had it. A refused emplace leaves the old entry
    // in place, so the iterator then gives the earlier key of the pair.
    std::map<std::string, std::u16string> seen;
    // The loop has no bound and ends at the first meeting. Each further digest byte multiplies the
    // expected number of tries, and the keys held in the map, by about 16, so nBytes must stay
    // small.
    for (int i = 0;; ++i) {
        const std::u16string key = u"line " + QString::number(i).toStdU16String();
        const auto [it, bNew] = seen.emplace(KeyDigest(StoredKey(key)).substr(0, size_t(nBytes)), key);
        if (!bNew)
            return {it->second, key};
    }
}

// Undoes the line ends of a text writer. A line that itself held CR LF would come back as two, so
// the test lines must not contain that pair.
Lines SplitCrLf(const std::u16string& text)
{
    Lines lines;
    size_t nStart = 0;
    // The bound is written as i + 1 < size() so that an empty text does not wrap around; it gives
    // no lines and passes the check below.
    for (size_t i = 0; i + 1 < text.size(); ++i)
        if (text[i] == u'\r' && text[i + 1] == u'\n') {
            lines.push_back(text.substr(nStart, i - nStart));
            nStart = i + 2;
        }
    // A tail without its line end is caught here: "a\r\nb" leaves the start at 3 while the text
    // has 4 units.
    EXPECT_EQ(nStart, text.size()) << "every line ends with CR LF";
    return lines;
}

// Two units are added per line for CR LF, since the text writers end the last line as well: "a"
// and "bb" need 3 + 4 = 7.
size_t TextUnits(const Lines& lines)
{
    size_t n = 0;
    for (const auto& s : lines)
        n += s.size() + 2;
    return n;
}

// The text a sort writes: the key writers when the keys are the lines.
std::u16string SortedText(const Lines& lines, struLineKeyOptions opt, bool bDescending)
{
    // The line source must outlive the tree's use below, because the line writers fetch the text
    // from it again by line number.
    CVectorLineSource source(lines);
    CLineKeyTree tree;
    Store(tree, source, opt);
    // The buffer has exactly the size of the result, so a writer that needs one unit more than it
    // should reports no room instead of passing unnoticed.
    std::u16string text(TextUnits(lines), u'?');
    int64_t nUsed = 0;
    int r;
    // When key and line are the same text, the output can be rebuilt from the tree alone. Folded,
    // column, integer and pattern keys lose part of the line, so those sorts read the source
    // again.
    if (tree.KeysAreLines(opt))
        r = bDescending ? tree.WriteKeysDescendingToText(text.data(), int64_t(text.size()), &nUsed)
                        : tree.WriteKeysAscendingToText(text.data(), int64_t(text.size()), &nUsed);
    else
        r = bDescending ? tree.WriteLinesDescendingToText(&source, text.data(), int64_t(text.size()), &nUsed)
                        : tree.WriteLinesAscendingToText(&source, text.data(), int64_t(text.size()), &nUsed);
    EXPECT_EQ(r, LINE_WRITE_DONE);
    // A sort neither drops nor adds a line, so the units used must equal the size computed from
    // the input.
    EXPECT_EQ(size_t(nUsed), text.size());
    return text.substr(0, size_t(nUsed));
}

Lines Sorted(const Lines& lines, struLineKeyOptions opt, bool bDescending)
{
    return SplitCrLf(SortedText(lines, opt, bDescending));
}

// Lines that reach the output queue while fn runs on a worker thread.
template <class Fn>
QStringList QueuedLines(Fn&& fn)
{
    // Lines left by an earlier test would otherwise be counted as output of this one.
    ClearQueuedOutputLines();
    g_bQueueOutputLines.store(1);
    // Joining before the flag is cleared and the queue taken means that everything fn wrote is in
    // the result, and that objects fn captured by reference outlive the thread.
    std::thread worker(std::forward<Fn>(fn));
    worker.join();
    g_bQueueOutputLines.store(0);
    return TakeQueuedOutputLines();
}

// Holds the settings shared by all tests of the suite and puts the globals back after each of
// them, so the tests do not depend on their order.
class LineKeys : public ::testing::Test {
protected:
    // The output queue reads the tab size from the settings. A small write
    // buffer saves taking 100 MB for every file.
    static void SetUpTestSuite()
    {
        s_pHome = new QTemporaryDir;
        UseSandboxHome(s_pHome->path());
        // Set once for the suite, before any FileOutput starts a buffered write.
        SetBufferedWriteCapacityForTests(4096);
    }
    static void TearDownTestSuite()
    {
        SetBufferedWriteCapacityForTests(0);
        delete s_pHome;
        s_pHome = nullptr;
    }
    static inline QTemporaryDir* s_pHome = nullptr;

    // Runs after each test, also when an ASSERT ended it early. The progress pointer and the
    // parser's text source may point at locals of the test body, which are gone by now, so both
    // must be cleared before another test starts.
    ~LineKeys() override
    {
        g_bExportDataOnly = 0;
        // 32 is the full length of a SHA-256 digest; several tests shorten it to make digests meet
        // or to move the length at which they are used.
        g_nCmpMd5KeyLength = 32;
        g_pWaitingProgress = nullptr;
        g_regularParser.Reset();
        g_regularParser.SetTextEditor(nullptr);
    }
};

TEST_F(LineKeys, KeysOfOneLine)
{
    struct Case {
        const char* name;
        struLineKeyOptions opt;
        std::u16string line;
        std::u16string key;
    };
    const uint32_t kNoCase = 0;
    const uint32_t kNumber = kCase | LINE_KEY_INTEGER;
    // Integer keys are made so that plain text order is number order. A minus sorts before the
    // digits, and complementing each digit puts larger magnitudes first: -12 ends in 87 and -3 in
    // 96, so -12 comes first. The mark ':' sorts after '9' and '/' before '0', which places longer
    // numbers outside the shorter ones on either side.
    const Case cases[] = {
        {"whole line", Options(), u"a\tb c", u"a\tb c"},
        {"column 1 without delimiters is the line", Options(LINE_KEY_COLUMN, kCase, 0), u"abc", u"abc"},
        {"column 2 without delimiters is empty", Options(LINE_KEY_COLUMN, kCase, 1), u"abc", u""},
        {"tab: x", Options(LINE_KEY_COLUMN, kCase, 0), u"x\t\ty", u"x"},
        {"tab: two tabs make an empty column", Options(LINE_KEY_COLUMN, kCase, 1), u"x\t\ty", u""},
        {"tab: y", Options(LINE_KEY_COLUMN, kCase, 2), u"x\t\ty", u"y"},
        {"tab: fewer columns give the empty key", Options(LINE_KEY_COLUMN, kCase, 3), u"x\t\ty", u""},
        {"blank only splits at blanks", Options(LINE_KEY_COLUMN, kCase, 1, u"  "), u"a\tb c", u"c"},
        {"tab and blank splits at either", Options(LINE_KEY_COLUMN, kCase, 1, u"\t "), u"a b\tc", u"b"},
        {"tab and blank, third column", Options(LINE_KEY_COLUMN, kCase, 2, u"\t "), u"a b\tc", u"c"},
        {"a trailing delimiter leaves an empty column", Options(LINE_KEY_COLUMN, kCase, 1), u"x\t", u""},
        {"case folds ASCII only", Options(LINE_KEY_WHOLE_LINE, kNoCase), u"apple \u00e9z", u"APPLE \u00e9Z"},
        {"case kept", Options(), u"Apple", u"Apple"},
        {"integer", Options(LINE_KEY_WHOLE_LINE, kNumber), u"10", u"00000000000000000010"},
        {"integer: no digits read as 0", Options(LINE_KEY_WHOLE_LINE, kNumber), u"abc", u"00000000000000000000"},
        {"integer: a sign, no digits, reads as 0", Options(LINE_KEY_WHOLE_LINE, kNumber), u"-x",
         u"00000000000000000000"},
        {"integer: the sign first, then the nines' complement of the digits", Options(LINE_KEY_WHOLE_LINE, kNumber),
         u"-3", u"-9999999999999999996"},
        {"integer: blanks before the sign", Options(LINE_KEY_WHOLE_LINE, kNumber), u" \t-0042x", u"-9999999999999999957"},
        {"integer: blanks, plus, stop at a non-digit", Options(LINE_KEY_WHOLE_LINE, kNumber), u" \t+42x7",
         u"00000000000000000042"},
        {"integer: the smallest", Options(LINE_KEY_WHOLE_LINE, kNumber), u"-9223372036854775808",
         u"-0776627963145224191"},
        {"integer: the largest", Options(LINE_KEY_WHOLE_LINE, kNumber), u"9223372036854775807",
         u"09223372036854775807"},
        {"integer: below the 64-bit range, 19 digits still", Options(LINE_KEY_WHOLE_LINE, kNumber),
         u"-9223372036854775809", u"-0776627963145224190"},
        {"integer: 20 digits from 0 up are their own key", Options(LINE_KEY_WHOLE_LINE, kNumber),
         u"99999999999999999999", u"99999999999999999999"},
        {"integer: leading zeros do not count", Options(LINE_KEY_WHOLE_LINE, kNumber),
         u"0000000000000000000000000042", u"00000000000000000042"},
        {"integer: 21 digits: the mark, the count of digits, the digits", Options(LINE_KEY_WHOLE_LINE, kNumber),
         u"100000000000000000000", u":0000000000000000021100000000000000000000"},
        {"integer: 20 negative digits: sign, mark, count and digits complemented",
         Options(LINE_KEY_WHOLE_LINE, kNumber), u"-10000000000000000000",
         u"-/999999999999999997989999999999999999999"},
        {"integer of a column, no case", Options(LINE_KEY_COLUMN, LINE_KEY_INTEGER, 1), u"a\t-12\tb",
         u"-9999999999999999987"},
    };
    // The result is 1 even where the key is empty, as for a column the line does not have. Only a
    // pattern key without a match answers 0, as its own test shows.
    for (const Case& c : cases) {
        int r = 0;
        EXPECT_EQ(Show(KeyOf(c.opt, c.line, &r)), Show(c.key)) << c.name;
        EXPECT_EQ(r, 1) << c.name;
    }
}

// What a listing shows of an integer key: "%020I64d" within 64 bits (the
// nines' complement undone), the number itself beyond.
TEST_F(LineKeys, IntegerKeysShowAsTheNumber)
{
    // The "-0" row shows that zero has no negative form: its key is the same as that of "0". From
    // 21 digits up, or 20 negative ones, the mark and the digit count disappear and only the
    // number is shown.
    const struct {
        std::u16string line;
        std::u16string shown;
    } cases[] = {
        {u"42", u"00000000000000000042"},
        {u"-12", u"-0000000000000000012"},
        {u"-0", u"00000000000000000000"},
        {u"-9223372036854775808", u"-9223372036854775808"},
        {u"9223372036854775807", u"09223372036854775807"},
        {u"9223372036854775808", u"09223372036854775808"},
        {u"-9999999999999999999", u"-9999999999999999999"},
        {u"-10000000000000000000", u"-10000000000000000000"},
        {u" 000100000000000000000000x", u"100000000000000000000"},
        {u"-123456789012345678901234567890", u"-123456789012345678901234567890"},
    };
    const struLineKeyOptions number = Options(LINE_KEY_WHOLE_LINE, kCase | LINE_KEY_INTEGER);
    for (const auto& c : cases) {
        std::u16string key = KeyOf(number, c.line);
        // The conversion works in place and returns the new length, so the string has to be cut to
        // it. The key of -12, a minus and digits ending in 87, becomes a minus and digits ending
        // in 12.
        key.resize(size_t(IntegerKeyToText(key.data(), int64_t(key.size()))));
        EXPECT_EQ(Show(key), Show(c.shown)) << Show(c.line);
    }
}

TEST_F(LineKeys, OrderOfKeysBothWays)
{
    struct Case {
        const char* name;
        struLineKeyOptions opt;
        Lines lines;
        Lines ascending;
    };
    const uint32_t kNumber = kCase | LINE_KEY_INTEGER;
    // Several rows contain ties on purpose, such as "-0100000000000000000000" and
    // "-100000000000000000000", which have one value. Their order in the result can only come from
    // the document, so a walk that reversed equal keys would fail.
    const Case cases[] = {
        {"code units: B before a, a key before its longer keys, the empty key first", Options(),
         {u"ab", u"a", u"B", u"", u"a"},
         {u"", u"B", u"a", u"a", u"ab"}},
        {"no case: apple and Apple tie in document order", Options(LINE_KEY_WHOLE_LINE, 0),
         {u"b", u"apple", u"Apple", u"APPLE"},
         {u"apple", u"Apple", u"APPLE", u"b"}},
        {"no case folds ASCII only", Options(LINE_KEY_WHOLE_LINE, 0), {u"\u00e9", u"\u00c9"}, {u"\u00c9", u"\u00e9"}},
        {"integers", Options(LINE_KEY_WHOLE_LINE, kNumber), {u"10", u"9", u"abc", u"-3"}, {u"-3", u"abc", u"9", u"10"}},
        {"negative integers by their value", Options(LINE_KEY_WHOLE_LINE, kNumber),
         {u"-1", u"-5", u"-10", u"3", u"-2", u"20", u"-99999999999999999999", u"-0"},
         {u"-99999999999999999999", u"-10", u"-5", u"-2", u"-1", u"-0", u"3", u"20"}},
        {"integers of any length by their value", Options(LINE_KEY_WHOLE_LINE, kNumber),
         {u"100000000000000000000", u"-100000000000000000000", u"9223372036854775807", u"99999999999999999999",
          u"-99999999999999999999", u"-9223372036854775808", u"-9223372036854775809", u"1000000000000000000000",
          u"-1000000000000000000000", u"-0100000000000000000000"},
         {u"-1000000000000000000000", u"-100000000000000000000", u"-0100000000000000000000",
          u"-99999999999999999999", u"-9223372036854775809", u"-9223372036854775808", u"9223372036854775807",
          u"99999999999999999999", u"100000000000000000000", u"1000000000000000000000"}},
        {"column keys tie in document order", Options(LINE_KEY_COLUMN, kCase, 1),
         {u"1\tb", u"2\ta", u"3\tb", u"4", u"5\ta"},
         {u"4", u"2\ta", u"5\ta", u"1\tb", u"3\tb"}},
        {"high units after low ones", Options(), {u"\uffff", u"\u0100", u"z"}, {u"z", u"\u0100", u"\uffff"}},
        {"code points: a surrogate pair after U+E000-U+FFFF", Options(),
         {u"\U0001F600smile", u"\uFF21wide", u"\uE000", u"\uD7FF", u"\U00010000"},
         {u"\uD7FF", u"\uE000", u"\uFF21wide", u"\U00010000", u"\U0001F600smile"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Sorted(c.lines, c.opt, false), c.ascending) << c.name;
        // Descending reverses the keys, ties staying in document order.
        std::vector<std::pair<std::u16string, size_t>> keyed;
        // Each key is paired with its document position, so the sorted keys can be turned back
        // into the original lines. The position takes no part in the comparison.
        for (size_t i = 0; i < c.lines.size(); ++i)
            keyed.emplace_back(KeyOf(c.opt, c.lines[i]), i);
        // Compared as code points because UTF-16 units would give another order: the first unit of
        // U+10000 is D800, below E000, although the character comes after it. The stable sort
        // keeps equal keys in document order.
        std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
            return QString::fromStdU16String(a.first).toUcs4() > QString::fromStdU16String(b.first).toUcs4();
        });
        Lines descending;
        for (const auto& k : keyed)
            descending.push_back(c.lines[k.second]);
        EXPECT_EQ(Sorted(c.lines, c.opt, true), descending) << c.name;
    }
    // A fixed answer beside the computed one: "abc" counts as 0, so falling values give 10, 9,
    // abc, -3, which is also the order of the input.
    EXPECT_EQ(Sorted({u"10", u"9", u"abc", u"-3"}, Options(LINE_KEY_WHOLE_LINE, kNumber), true),
              (Lines{u"10", u"9", u"abc", u"-3"}));
}

// A match spanning lines keys its first line; lines on which no match
// starts have the empty key, first ascending and last descending.
TEST_F(LineKeys, PatternTargetsKeyTheLinesMatchesStartOn)
{
    const Lines lines = {u"x <b> y", u"nothing", u"<a", u"c>", u"<b> <z>"};
    CVectorLineSource source(CVectorLineSource::SplitLines(u"x <b> y\nnothing\n<a\nc>\n<b> <z>"));
    g_regularParser.Reset();
    // The key of a pattern target is what the replace string makes of the match. Here it is the
    // text between the brackets, so "<b>" gives b.
    ASSERT_EQ(g_regularParser.ParseRegularExpression(u"<[|!>]*>"_qs), 1);
    ASSERT_EQ(g_regularParser.ParseReplaceString(u"%02"_qs), 1);
    // The parser reads its text from this source and not from an argument, so it must be attached
    // before the first key is built. The source is a local, and the fixture detaches it
    // afterwards.
    g_regularParser.SetTextEditor(&source);
    struLineKeyOptions opt = Options(LINE_KEY_PATTERN);

    struct Expect {
        int result;
        std::u16string key;
        uint32_t spanned;
    };
    // The match that starts on "<a" runs into the next line and reports two lines spanned. "c>"
    // then has result 0, because the match ending there belongs to the line before. In "<b> <z>"
    // the first of the two matches gives the key.
    const Expect expected[] = {{1, u"b", 1}, {0, u"", 1}, {1, u"a\nc", 2}, {0, u"", 1}, {1, u"b", 1}};
    for (int64_t n = 0; n < 5; ++n) {
        uint32_t nSpanned = 0;
        int64_t nUnits = 0;
        EXPECT_EQ(BuildLineKey(opt, &source, n, &nSpanned, &nUnits), expected[n].result) << n;
        EXPECT_EQ(Show(std::u16string(g_pWorkBufferW, size_t(nUnits))), Show(expected[n].key)) << n;
        EXPECT_EQ(nSpanned, expected[n].spanned) << n;
    }
    // The options remember where the last match was found, which is why they are passed by
    // reference from one line to the next.
    EXPECT_EQ(opt.m_nMatchStartLine, 4);

    for (bool bDescending : {false, true}) {
        opt.m_nMatchStartLine = opt.m_nMatchEndLine = -1;
        CLineKeyTree tree;
        Store(tree, source, opt);
        std::u16string text(100, u'?');
        int64_t nUsed = 0;
        // A pattern key is only a piece of the line, so the writers that rebuild lines from keys
        // must not be chosen here.
        ASSERT_FALSE(tree.KeysAreLines(opt));
        const int r = bDescending ? tree.WriteLinesDescendingToText(&source, text.data(), 100, &nUsed)
                                  : tree.WriteLinesAscendingToText(&source, text.data(), 100, &nUsed);
        ASSERT_EQ(r, LINE_WRITE_DONE);
        // The empty keys of "nothing" and "c>" tie, as do the two b keys, and both pairs keep
        // their document order in either direction. The two lines of the spanning match are placed
        // separately.
        const Lines want = bDescending ? Lines{u"x <b> y", u"<b> <z>", u"<a", u"nothing", u"c>"}
                                       : Lines{u"nothing", u"c>", u"<a", u"x <b> y", u"<b> <z>"};
        EXPECT_EQ(SplitCrLf(text.substr(0, size_t(nUsed))), want) << bDescending;
    }
}

TEST_F(LineKeys, OnlyRemovalDigestsKeysOfTheDigestLength)
{
    struct Case {
        int nSetting;
        int nUnits;
        int bRemoval;
        bool digested;
    };
    // The setting is a length in bytes, and a key has two per unit. With 32, sixteen units reach
    // the limit and fifteen, 30 bytes, do not; with 5, three units give 6 bytes and are digested
    // while two give 4 and are not.
    const Case cases[] = {
        {32, 16, 1, true}, {32, 15, 1, false}, {32, 16, 0, false}, {5, 3, 1, true}, {5, 2, 1, false},
    };
    for (const Case& c : cases) {
        g_nCmpMd5KeyLength = c.nSetting;
        std::u16string key;
        for (int i = 0; i < c.nUnits; ++i)
            key += char16_t(0x3041 + i);
        const std::string stored = StoredKey(key);
        const std::string digest = KeyDigest(stored);

        CLineKeyTree tree;
        // Digests are requested in every case, so the third row shows that the request has no
        // effect unless the tree is also set up for a removal.
        ASSERT_EQ(tree.Init(2, c.bRemoval, 1), 1);
        EXPECT_EQ(tree.AddLineKey(key.data(), int64_t(key.size()), 0), 1);
        // The same key for a second line is reported as a duplicate only by a removal. A sort has
        // to keep both lines and answers 1 again.
        EXPECT_EQ(tree.AddLineKey(key.data(), int64_t(key.size()), 1), c.bRemoval ? 0 : 1);
        // The setting is also the number of digest bytes kept as the key, so the lookup uses that
        // many. Exactly one of the two forms may be in the tree.
        const bool bDigest = tree.GetTree().GetKeyValue(digest.data(), c.nSetting) != nullptr;
        const bool bRaw = tree.GetTree().GetKeyValue(stored.data(), int32_t(stored.size())) != nullptr;
        EXPECT_EQ(bDigest, c.digested) << c.nSetting << " " << c.nUnits << " " << c.bRemoval;
        EXPECT_EQ(bRaw, !c.digested) << c.nSetting << " " << c.nUnits << " " << c.bRemoval;
        if (c.bRemoval) {
            EXPECT_EQ(TestBit(tree.GetBitset(), 1), 1);
        }
    }
}

// Keys that share a short digest are still different keys: only the same
// text makes a duplicate, whether the digest is confirmed at once or after
// the keys, and a line equal to the second of the two is still removed.
TEST_F(LineKeys, KeysSharingADigestAreComparedByTheirText)
{
    g_nCmpMd5KeyLength = 4;
    // At 4 bytes the limit is low enough for every key used here to be digested, and two such keys
    // are quickly found.
    const auto [a, b] = DigestTwins(4);
    ASSERT_NE(a, b);
    // The second line meets the digest of the first but must stay. The fourth equals the second
    // and not the first, so comparing it only with the first holder of the digest would wrongly
    // keep it.
    const Lines lines = {a, b, u"x" + a, b, a, b};
    CVectorLineSource source(lines);
    for (const bool bConfirmNow : {false, true}) {
        SCOPED_TRACE(bConfirmNow);
        struLineKeyOptions opt = Options();
        CLineKeyTree tree;
        // With the reader, differing texts are told apart while the keys come in; without it, this
        // happens in the pass after the last key. Both must leave the same lines.
        Store(tree, source, opt, 1, 1, bConfirmNow);
        std::u16string text(TextUnits(lines), u'?');
        int64_t nUsed = 0;
        EXPECT_EQ(tree.WriteUniqueLinesToText(&source, text.data(), int64_t(text.size()), &nUsed), LINE_WRITE_DONE);
        EXPECT_EQ(SplitCrLf(text.substr(0, size_t(nUsed))), (Lines{a, b, u"x" + a}));
    }
}

// Random BMP lines of a key column and a payload: sorted both ways, the
// kept lines of a removal (with and without digests) and the duplicate
// groups, against the standard algorithms on the same keys.
TEST_F(LineKeys, RandomLinesMatchTheStandardAlgorithms)
{
    // The fixed seed repeats the generator's sequence on every run. How the distribution below
    // maps it to units is up to the standard library, so another library may produce other lines.
    std::mt19937 rng(60);
    // Tab is left out because it ends the key column, CR and LF because the output is split at
    // them. Without surrogates, comparing UTF-16 units gives the same order as comparing code
    // points, so the plain string comparisons below are valid.
    auto unit = [&rng]() -> char16_t {
        for (;;) {
            const char16_t u = char16_t(std::uniform_int_distribution<int>(1, 0xFFFF)(rng));
            if (u != u'\t' && u != u'\r' && u != u'\n' && (u < 0xD800 || u > 0xDFFF))
                return u;
        }
    };
    for (int round = 0; round < 20; ++round) {
        Lines pool = {u""};
        for (int i = 0; i < 12; ++i) {
            // About a third of the entries begin with a copy of an earlier one. That yields keys
            // that are the beginning of others, and repeated keys when no unit is added.
            std::u16string s = i > 0 && rng() % 3 == 0 ? pool[rng() % pool.size()] : std::u16string();
            const int n = int(rng() % 6);
            for (int k = 0; k < n; ++k)
                s += rng() % 4 ? char16_t(u'a' + rng() % 3) : unit();
            // Three of four units come from a, b and c, so that keys share long beginnings; the
            // rest are spread over the whole range.
            pool.push_back(s);
        }
        Lines lines, keys;
        const int nLines = 1 + int(rng() % 300);
        for (int i = 0; i < nLines; ++i) {
            // At most 13 different keys for up to 300 lines, so most rounds have large groups of
            // equal keys.
            keys.push_back(pool[rng() % pool.size()]);
            // The line number as payload makes every line unique. Two lines with the same key that
            // changed places would therefore show up in the comparison.
            lines.push_back(keys.back() + u"\t" + QString::number(i).toStdU16String());
        }
        SCOPED_TRACE(round);
        const std::vector<bool> bOrders = {false, true};
        for (bool bDescending : bOrders) {
            std::vector<size_t> order(lines.size());
            for (size_t i = 0; i < order.size(); ++i)
                order[i] = i;
            std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
                return bDescending ? keys[a] > keys[b] : keys[a] < keys[b];
            });
            Lines byColumn;
            for (size_t i : order)
                byColumn.push_back(lines[i]);
            EXPECT_EQ(Sorted(lines, Options(LINE_KEY_COLUMN), bDescending), byColumn) << bDescending;

            Lines whole = lines;
            std::stable_sort(whole.begin(), whole.end(),
                             [&](const auto& a, const auto& b) { return bDescending ? a > b : a < b; });
            EXPECT_EQ(Sorted(lines, Options(), bDescending), whole) << bDescending;
        }

        Lines firsts;
        std::map<std::u16string, std::vector<int64_t>> groups;
        for (size_t i = 0; i < lines.size(); ++i) {
            // Looking up the key creates its group, so an empty group means that this is the first
            // line with the key, the one a removal keeps.
            if (groups[keys[i]].empty())
                firsts.push_back(lines[i]);
            groups[keys[i]].push_back(int64_t(i));
        }
        CVectorLineSource source(lines);
        for (int bDigest : {0, 1}) {
            // With a limit of 4 bytes, keys of two or more units go in as digests in the second
            // pass while shorter ones stay as text, so one tree holds both forms.
            g_nCmpMd5KeyLength = 4;
            struLineKeyOptions opt = Options(LINE_KEY_COLUMN);
            CLineKeyTree tree;
            Store(tree, source, opt, 1, bDigest);
            std::u16string text(TextUnits(lines), u'?');
            int64_t nUsed = 0;
            // Starts at -1 so that a writer which never sets it cannot pass; the answer has to be
            // 1 if some line was removed and 0 if none was.
            int bMet = -1;
            EXPECT_EQ(tree.WriteUniqueLinesToText(&source, text.data(), int64_t(text.size()), &nUsed, &bMet),
                      LINE_WRITE_DONE);
            EXPECT_EQ(SplitCrLf(text.substr(0, size_t(nUsed))), firsts) << bDigest;
            EXPECT_EQ(bMet, firsts.size() < lines.size() ? 1 : 0);
        }

        // Kept as a set because only the membership and inner order of the groups are compared
        // here, not the order in which the groups are listed.
        std::set<std::vector<int64_t>> expectedGroups;
        for (const auto& g : groups)
            if (g.second.size() > 1)
                expectedGroups.insert(g.second);
        struLineKeyOptions opt = Options(LINE_KEY_COLUMN);
        CLineKeyTree tree;
        // Stored as for a sort, because the listing needs all line numbers of a key, which a
        // removal does not report.
        Store(tree, source, opt);
        const QStringList listed = QueuedLines([&] { tree.ListDuplicateLineGroups(opt, &source, nullptr, u"f"_qs); });
        std::set<std::vector<int64_t>> listedGroups;
        std::vector<int64_t> group;
        for (const QString& s : listed) {
            // The summary comes after its lines and closes the group. A listed line cannot be
            // mistaken for one, since it begins with the file name "f".
            if (s.startsWith(u"- - - - -")) {
                listedGroups.insert(group);
                group.clear();
                continue;
            }
            OutputPathLink link;
            ASSERT_TRUE(ParseOutputPathLink(s, 0, link)) << s.toStdString();
            // The listing shows line numbers from 1, the parsed link gives them from 0, like the
            // positions collected above.
            group.push_back(link.nLine);
        }
        // Lines left over would mean a group without its closing summary.
        EXPECT_TRUE(group.empty());
        EXPECT_EQ(listedGroups, expectedGroups);
    }
}

// Writes through the file writers into a file and reads it back.
class FileOutput {
public:
    // Opens the file and starts the buffered write, so a test can hand m_out to a writer at once.
    // Finish must be called once afterwards, because until then output may still be in the buffer.
    explicit FileOutput(const LineEncoder& encoder, int nLineEnd)
    {
        m_path = m_dir.filePath(u"out.txt"_qs);
        m_out.m_nFd = open(QFile::encodeName(m_path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        m_out.m_nLineEnd = nLineEnd;
        m_out.m_encoder = encoder;
        EXPECT_GE(m_out.m_nFd, 0);
        BeginBufferedWrite();
    }
    QByteArray Finish()
    {
        // The order matters: the buffer is written out through the descriptor, then the file is
        // closed, and only then read back.
        EXPECT_EQ(EndBufferedWrite(m_out.m_nFd), 1);
        close(m_out.m_nFd);
        return ReadFileBytes(m_path);
    }
    struLineFileOutput m_out;

private:
    QTemporaryDir m_dir;
    QString m_path;
};

// Follows the two-step use of an encoder: with a null output it returns the number of bytes
// needed, otherwise it writes them and returns the count, or -1 if they do not fit. One unit such
// as U+00E9 can need more than one byte.
LineEncoder Utf8Encoder()
{
    return [](const char16_t* p, int n, char* pOut, int nSize) {
        const QByteArray b = QString::fromUtf16(p, n).toUtf8();
        if (!pOut)
            return int(b.size());
        if (b.size() > nSize)
            return -1;
        std::memcpy(pOut, b.constData(), size_t(b.size()));
        return int(b.size());
    };
}

TEST_F(LineKeys, FileWritersEndEveryLineButTheLastInTheDocumentsForm)
{
    CEditText window;
    struct Case {
        int nEncoding;
        int nLineEnd;
        QByteArray bytes;
    };
    // The UTF-16 rows give their length because a zero byte would end the literal early: 7 units
    // make 14 bytes and 5 make 10. The format asks for a byte-order mark, yet none is expected,
    // since the line writers put out only lines.
    const Case cases[] = {
        {ENCODING_UTF8, LINE_END_UNIX, QByteArray("a\nb\n\xC3\xA9")},
        {ENCODING_UTF8, LINE_END_MAC, QByteArray("a\rb\r\xC3\xA9")},
        {ENCODING_UTF8, LINE_END_DOS, QByteArray("a\r\nb\r\n\xC3\xA9")},
        {ENCODING_UTF16LE, LINE_END_DOS, QByteArray("a\0\r\0\n\0b\0\r\0\n\0\xE9\0", 14)},
        {ENCODING_UTF16BE, LINE_END_UNIX, QByteArray("\0a\0\n\0b\0\n\0\xE9", 10)},
    };
    CVectorLineSource source({u"\u00e9", u"b", u"a"});
    for (const Case& c : cases) {
        // The encoder is made from the window's format flags, so these have to be set before
        // MakeLineEncoder is called.
        window.m_nEditFlags = ApplyFileFormat(window.m_nEditFlags, MakeFileFormat(c.nEncoding, BOM_WITH_MARK, c.nLineEnd));
        for (bool bKeys : {true, false}) {
            struLineKeyOptions opt = Options();
            CLineKeyTree tree;
            Store(tree, source, opt);
            FileOutput file(MakeLineEncoder(&window), c.nLineEnd);
            // Set to the number of lines the sort will write; the unique writer further down is
            // used without it.
            file.m_out.m_nTotal = 3;
            const int r = bKeys ? tree.WriteKeysAscendingToFile(file.m_out)
                                : tree.WriteLinesAscendingToFile(&source, file.m_out);
            EXPECT_EQ(r, LINE_WRITE_DONE);
            EXPECT_EQ(file.m_out.m_nWritten, 3);
            EXPECT_EQ(file.Finish().toHex(), c.bytes.toHex()) << c.nEncoding << " " << c.nLineEnd << " " << bKeys;
        }
    }

    // Descending, and the unique lines of a removal ending at the last kept
    // line although removed lines follow it.
    CVectorLineSource dups({u"a", u"b", u"a", u"b", u"a"});
    struLineKeyOptions opt = Options();
    CLineKeyTree tree;
    Store(tree, dups, opt);
    FileOutput down(Utf8Encoder(), LINE_END_UNIX);
    down.m_out.m_nTotal = 5;
    EXPECT_EQ(tree.WriteKeysDescendingToFile(down.m_out), LINE_WRITE_DONE);
    EXPECT_EQ(down.Finish(), QByteArray("b\nb\na\na\na"));
    // The same tree is filled again, now for a removal, which also shows that Init leaves nothing
    // of the sort behind.
    Store(tree, dups, opt, 1);
    FileOutput unique(Utf8Encoder(), LINE_END_DOS);
    int bMet = 0;
    EXPECT_EQ(tree.WriteUniqueLinesToFile(&dups, unique.m_out, &bMet), LINE_WRITE_DONE);
    EXPECT_EQ(bMet, 1);
    // The last kept line is the second of five. The writer must see that only duplicates follow
    // and put no line end after b.
    EXPECT_EQ(unique.Finish(), QByteArray("a\r\nb"));
}

TEST_F(LineKeys, FileWriterReportsAnEncodingItCannotWrite)
{
    CVectorLineSource source({u"a", u"b"});
    struLineKeyOptions opt = Options();
    CLineKeyTree tree;
    Store(tree, source, opt);
    // Refuses both the size question and the writing, like an encoding that has no form for the
    // text.
    FileOutput file([](const char16_t*, int, char*, int) { return -1; }, LINE_END_UNIX);
    file.m_out.m_nTotal = 2;
    EXPECT_EQ(tree.WriteKeysAscendingToFile(file.m_out), LINE_WRITE_FAILED);
    // The first line already fails, so not even a line end may reach the file.
    EXPECT_EQ(file.Finish(), QByteArray());
}

// Lines that are whole only when written from the document: one empty
// line, lines holding a zero unit, and a line just under the work buffer.
TEST_F(LineKeys, EveryLineComesOutWhole)
{
    MessageRecorder boxes;
    // The length is given because a string made from the literal alone would end at the zero unit.
    // The two differ only after the zero, so a key cut there would make them tie.
    const std::u16string zeroX(u"b\0x", 3), zeroY(u"b\0y", 3);
    // Both have 49,998 units and differ only in the last one. A key that lost its end would make
    // them equal and leave longA, which comes first in the document, in front.
    const std::u16string longA(49998, u'x'), longB = std::u16string(49997, u'x') + u"a";
    struct Case {
        const char* name;
        Lines lines;
        Lines ascending;
        bool keysAreLines;
    };
    const Case cases[] = {
        {"one empty line", {u""}, {u""}, true},
        {"zero units", {zeroY, u"c", zeroX, u"a"}, {u"a", zeroX, zeroY, u"c"}, true},
        {"a line of 49,998 units", {longA, u"y", longB}, {longB, longA, u"y"}, true},
    };
    for (const Case& c : cases) {
        // Fixes the buffer at the size the long lines are measured against, whatever an earlier
        // test left.
        if (g_nWorkBufferSize != 50000) {
            ASSERT_EQ(CGlobalComponent::GrowWorkBuffers(50000), 1);
        }
        CVectorLineSource source(c.lines);
        struLineKeyOptions opt = Options();
        CLineKeyTree tree;
        Store(tree, source, opt);
        EXPECT_EQ(bool(tree.KeysAreLines(opt)), c.keysAreLines) << c.name;
        EXPECT_EQ(Sorted(c.lines, opt, false), c.ascending) << c.name;

        FileOutput file(Utf8Encoder(), LINE_END_UNIX);
        file.m_out.m_nTotal = int64_t(c.lines.size());
        EXPECT_EQ(c.keysAreLines ? tree.WriteKeysAscendingToFile(file.m_out)
                                 : tree.WriteLinesAscendingToFile(&source, file.m_out),
                  LINE_WRITE_DONE);
        QByteArray want;
        for (const auto& s : c.ascending)
            want += QString::fromStdU16String(s).toUtf8() + "\n";
        // The last line has no line end in a file; for the single empty line this leaves an empty
        // file.
        want.chop(1);
        EXPECT_EQ(file.Finish(), want) << c.name;
    }
    // A key or line that did not fit must not have been reported to the user either, so no message
    // box may have been shown.
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(u'|').toStdString();
}

TEST_F(LineKeys, TextWritersStopAtTheFirstLineThatDoesNotFit)
{
    const Lines lines = {u"ccc", u"a", u"bb"};
    CVectorLineSource source(lines);
    struLineKeyOptions opt = Options();
    CLineKeyTree tree;
    Store(tree, source, opt);
    // The lines need 5, 3 and 4 units with their ends, 12 in all.
    const int64_t nAll = int64_t(TextUnits(lines));
    for (bool bKeys : {true, false}) {
        std::u16string text(size_t(nAll), u'?');
        int64_t nUsed = 0;
        auto write = [&](int64_t nCapacity) {
            nUsed = 0;
            return bKeys ? tree.WriteKeysAscendingToText(text.data(), nCapacity, &nUsed)
                         : tree.WriteLinesAscendingToText(&source, text.data(), nCapacity, &nUsed);
        };
        EXPECT_EQ(write(nAll), LINE_WRITE_DONE);
        EXPECT_EQ(nUsed, nAll);
        // The full run has filled the buffer, so it is reset; otherwise the check for untouched
        // units below would see old text.
        text.assign(size_t(nAll), u'?');
        // With 11 units, "a" and "bb" use 7 and leave 4, while "ccc" needs 5. The writer stops
        // before it and nUsed stays at the end of the last whole line.
        EXPECT_EQ(write(nAll - 1), LINE_WRITE_NO_ROOM);
        EXPECT_EQ(Show(text.substr(0, size_t(nUsed))), Show(u"a\r\nbb\r\n"));
        EXPECT_EQ(text[size_t(nUsed)], u'?') << "nothing of the line that does not fit";
    }
    Store(tree, source, opt, 1);
    std::u16string text(4, u'?');
    int64_t nUsed = 0;
    // A removal writes in document order, so "ccc" comes first, does not fit in 4 units, and
    // nothing is written at all.
    EXPECT_EQ(tree.WriteUniqueLinesToText(&source, text.data(), 4, &nUsed), LINE_WRITE_NO_ROOM);
    EXPECT_EQ(nUsed, 0);
}

TEST_F(LineKeys, RebuildChecksLeaveThePositionAlone)
{
    MessageRecorder boxes;
    uint8_t buffer[32] = {};
    uint64_t nPos = 100;
    // The size is in bits, and 80 bits must remain beyond the new one: 100 + 1 + 80 = 181, so 180
    // is refused.
    EXPECT_EQ(GetDocLineValueFromZTreeBranchIndex(buffer, 180, &nPos, 1), 0);
    EXPECT_EQ(nPos, 100u);
    EXPECT_EQ(GetDocLineValueFromZTreeBranchIndex(buffer, 181, &nPos, 1), 1);
    EXPECT_EQ(nPos, 101u);
    // Bit 100 is bit 4 of byte 12 counted from the high end, which is the value 0x08.
    EXPECT_EQ(buffer[12], 0x08);

    uint8_t key[2] = {0xAB, 0xCD};
    ZTREE_KEY_NODE run{};
    // The run covers bits 5 up to 16 of the key, 11 in all. It starts at bit 5 of a byte, as does
    // position 101 (12 * 8 + 5), so the bits can be joined without shifting.
    run.m_pSharedKeys = key;
    run.m_nBitLevelStart = 5;
    run.m_nBitLevelEnd = 16;
    EXPECT_EQ(GetDocLineValueFromZTreeSharedKeys(buffer, 191, &nPos, &run), 0);  // 11 bits + 80 from 101
    EXPECT_EQ(GetDocLineValueFromZTreeSharedKeys(buffer, 192, &nPos, &run), 1);
    EXPECT_EQ(nPos, 112u);
    // The low three bits of 0xAB, 0x03, join the branch bit written before and give 0x0B; the next
    // eight bits fill byte 13.
    EXPECT_EQ(buffer[12], 0x08 | (0xAB & 0x07));
    EXPECT_EQ(buffer[13], 0xCD);
    // Position 112 is at the start of a byte and the run now claims to start at bit 1. The buffer
    // is large enough for it, so the refusal comes from this mismatch alone.
    run.m_nBitLevelStart = 1;
    EXPECT_EQ(GetDocLineValueFromZTreeSharedKeys(buffer, 8 * sizeof(buffer), &nPos, &run), 0);
    EXPECT_EQ(nPos, 112u);
    // One message for each of the three refused calls, in the order they were made.
    EXPECT_EQ(boxes.texts.join(u'|').toStdString(),
              (QStringList{u"GetDocLineValueFromZTreeBranchIndex: Buffer size too small"_qs,
                           u"GetDocLineValueFromZTreeSharedKeys: Buffer size too small"_qs,
                           u"GetDocLineValueFromZTreeSharedKeys: p_nZTreeShareKeys->m_nBitLevelStart doesn't match!"_qs})
                  .join(u'|')
                  .toStdString());
    EXPECT_EQ(boxes.captions, (QStringList{u"Error"_qs, u"Error"_qs, u"Error"_qs}));
}

TEST_F(LineKeys, DuplicateGroupsAreListedWithTheirSummaries)
{
    const std::u16string longLine(1500, u'L');
    const Lines lines = {u"b 1", u"a 2", longLine, u"b 3", u"c 4", longLine, u"a 5", u"b 6"};
    CVectorLineSource source(lines);
    const QString strLong1000 = QString(1000, u'L');
    // The blanks at the end belong to the summary line and are compared as well.
    auto summary = [](int n, const QString& key) {
        return u"- - - - -  - - - - - /d/f.txt: Found %1 occurrences of \"%2\". - - - - -  - - - - -        "_qs
            .arg(n)
            .arg(key);
    };

    // Whole lines: the keys are the lines.
    struLineKeyOptions opt = Options();
    CLineKeyTree tree;
    Store(tree, source, opt);
    ASSERT_TRUE(tree.KeysAreLines(opt));
    // Only the long line occurs twice as a whole. The listing shows 1000 of its 1500 units, in the
    // lines as well as in the summary.
    EXPECT_EQ(QueuedLines([&] { tree.ListDuplicateKeyGroups(opt, &source, nullptr, u"/d/f.txt"_qs); }),
              (QStringList{u"/d/f.txt[3]: "_qs + strLong1000, u"/d/f.txt[6]: "_qs + strLong1000,
                           summary(2, strLong1000)}));

    // A column: the lines listed whole, the summary naming the column.
    opt = Options(LINE_KEY_COLUMN, kCase, 0, u"  ");
    Store(tree, source, opt);
    // Groups come in key order and not by first appearance: L before a before b in code units. The
    // key c has a single line and is left out.
    const QStringList byColumn = {u"/d/f.txt[3]: "_qs + strLong1000, u"/d/f.txt[6]: "_qs + strLong1000,
                                  summary(2, strLong1000), u"/d/f.txt[2]: a 2"_qs, u"/d/f.txt[7]: a 5"_qs, summary(2, u"a"_qs),
                                  u"/d/f.txt[1]: b 1"_qs, u"/d/f.txt[4]: b 3"_qs, u"/d/f.txt[8]: b 6"_qs,
                                  summary(3, u"b"_qs)};
    EXPECT_EQ(QueuedLines([&] { tree.ListDuplicateLineGroups(opt, &source, nullptr, u"/d/f.txt"_qs); }), byColumn);

    // Without case: the summary names the folded key.
    CVectorLineSource apples({u"apple", u"x", u"Apple"});
    struLineKeyOptions noCase = Options(LINE_KEY_WHOLE_LINE, 0);
    Store(tree, apples, noCase);
    EXPECT_EQ(QueuedLines([&] { tree.ListDuplicateLineGroups(noCase, &apples, nullptr, u"/d/f.txt"_qs); }),
              (QStringList{u"/d/f.txt[1]: apple"_qs, u"/d/f.txt[3]: Apple"_qs, summary(2, u"APPLE"_qs)}));

    // Numbers: the summary names the key as "%020I64d" writes the number,
    // beyond 64 bits as the number.
    CVectorLineSource numbers({u"-12", u"7", u" -012x", u"07", u"100000000000000000000", u"0100000000000000000000",
                               u"100000000000000000001"});
    struLineKeyOptions number = Options(LINE_KEY_WHOLE_LINE, kCase | LINE_KEY_INTEGER);
    Store(tree, numbers, number);
    // "7" and "07" share a key but are different texts, so the lines have to be fetched from the
    // document.
    ASSERT_FALSE(tree.KeysAreLines(number));
    EXPECT_EQ(QueuedLines([&] { tree.ListDuplicateLineGroups(number, &numbers, nullptr, u"/d/f.txt"_qs); }),
              (QStringList{u"/d/f.txt[1]: -12"_qs, u"/d/f.txt[3]:  -012x"_qs, summary(2, u"-0000000000000000012"_qs),
                           u"/d/f.txt[2]: 7"_qs, u"/d/f.txt[4]: 07"_qs, summary(2, u"00000000000000000007"_qs),
                           u"/d/f.txt[5]: 100000000000000000000"_qs, u"/d/f.txt[6]: 0100000000000000000000"_qs,
                           summary(2, u"100000000000000000000"_qs)}));

    // The tree still holds the numbers, so the column keys are stored anew.
    Store(tree, source, opt);
    // With this flag the path and line number in front of each line are dropped, while the
    // summaries stay as they are. The fixture clears it again.
    g_bExportDataOnly = 1;
    EXPECT_EQ(QueuedLines([&] { tree.ListDuplicateLineGroups(opt, &source, nullptr, u"/d/f.txt"_qs); }),
              (QStringList{strLong1000, strLong1000, summary(2, strLong1000), u"a 2"_qs, u"a 5"_qs, summary(2, u"a"_qs), u"b 1"_qs, u"b 3"_qs, u"b 6"_qs,
                           summary(3, u"b"_qs)}));
}

// Keeps the values passed to SetProgress so that a test can check when progress was reported; the
// other calls have no effect.
class RecordingProgress : public CWaitingProgress {
public:
    void SetUnitBytes(int) override {}
    void SetTotal(int64_t) override {}
    int64_t GetTotal() const override { return 0; }
    void SetPhaseCount(int) override {}
    void SetCurrentPhase(int) override {}
    void SetTaskText(const QString&) override {}
    void SetProgress(int64_t nDone) override { m_progress.push_back(nDone); }
    std::vector<int64_t> m_progress;
};

// Lines taken by number are read in blocks in document order; the order
// they come out in and the progress count cross the blocks' bounds.
TEST_F(LineKeys, LargeTextsComeOutInOrderAndReportProgress)
{
    Lines lines, keys;
    for (int i = 0; i < 12000; ++i) {
        // 7919 and 3000 have no common factor, so any 3000 lines in a row use each key once. In
        // 12,000 lines every key therefore occurs four times, 3000 lines apart.
        keys.push_back(QString::number((i * 7919) % 3000).toStdU16String());
        lines.push_back(keys.back() + u" " + QString::number(i).toStdU16String());
    }
    std::vector<size_t> order(lines.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // The keys are compared as text, so "999" sorts above "2999" only because of its first digit.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return keys[a] > keys[b]; });
    Lines expected;
    for (size_t i : order)
        expected.push_back(lines[i]);

    CVectorLineSource source(lines);
    struLineKeyOptions opt = Options(LINE_KEY_COLUMN, kCase, 0, u"  ");
    CLineKeyTree tree;
    Store(tree, source, opt);
    RecordingProgress progress;
    g_pWaitingProgress = &progress;
    std::u16string text(TextUnits(lines), u'?');
    int64_t nUsed = 0;
    // The count keeps running across walks, so it is reset to make the 10,000th item fall inside
    // this one.
    g_nLineToolItemCount = 0;
    EXPECT_EQ(tree.WriteLinesDescendingToText(&source, text.data(), int64_t(text.size()), &nUsed), LINE_WRITE_DONE);
    EXPECT_EQ(SplitCrLf(text.substr(0, size_t(nUsed))), expected);
    EXPECT_EQ(g_nLineToolItemCount, 12000);
    // Progress is reported at full steps of 10,000 items, so 12,000 lines give one report and none
    // at the end.
    EXPECT_EQ(progress.m_progress, std::vector<int64_t>{10000});

    // Every line is in a group of four: each listed once, and the
    // listing counts every line it lists.
    progress.m_progress.clear();
    g_nLineToolItemCount = 0;
    const QStringList listed =
        QueuedLines([&] { tree.ListDuplicateLineGroups(opt, &source, nullptr, u"f"_qs); });
    EXPECT_EQ(listed.size(), 12000 + 3000);
    EXPECT_EQ(listed.filter(u"- - - - -"_qs).size(), 3000);
    // Only the lines count as items; the 3000 summaries in the output do not.
    EXPECT_EQ(g_nLineToolItemCount, 12000);
    EXPECT_EQ(progress.m_progress, std::vector<int64_t>{10000});
}

// Once the user asks to cancel, every walk stops at its next 10,000th item
// (with the writers' own answer), and a listing leaves out the summary of
// the group it stopped in.
TEST_F(LineKeys, WalksStopAtTheNextStepOnceCancelIsRequested)
{
    Lines lines;
    // Each of the 12,500 numbers occurs twice. Even the removal has 12,500 lines to write, enough
    // to pass the 10,000th item at which a walk looks for a cancel.
    for (int i = 0; i < 25000; ++i)
        lines.push_back(QString::number(i % 12500).toStdU16String());
    CVectorLineSource source(lines);
    std::u16string text(TextUnits(lines), u'?');
    int64_t nUsed = 0;
    auto toFile = [](const std::function<int(struLineFileOutput&)>& write) {
        FileOutput file(Utf8Encoder(), LINE_END_UNIX);
        file.m_out.m_nTotal = 25000;
        const int r = write(file.m_out);
        // The buffered write is ended even after a cancelled walk, so that the next FileOutput can
        // begin a new one.
        file.Finish();
        return r;
    };
    // None of the lines has a blank, so both options give the same keys. The column kind is there
    // for the walks that take their lines from the source.
    const struLineKeyOptions whole = Options(), column = Options(LINE_KEY_COLUMN, kCase, 0, u"  ");
    struct Case {
        const char* name;
        struLineKeyOptions opt;
        int bRemoval;
        // The walk's answer, or the lines a listing gave.
        std::function<int(CLineKeyTree&, struLineKeyOptions&)> walk;
        int nExpected;
    };
    // With two lines to a group, 10,000 lines fill 5000 groups. The walk stops inside the last of
    // them, before its summary, which leaves 4999.
    const int nListed = 10000 + 4999;
    const Case cases[] = {
        {"keys to text", whole, 0,
         [&](CLineKeyTree& t, struLineKeyOptions&) {
             return t.WriteKeysAscendingToText(text.data(), int64_t(text.size()), &nUsed);
         },
         LINE_WRITE_CANCELLED},
        {"keys to file", whole, 0,
         [&](CLineKeyTree& t, struLineKeyOptions&) {
             return toFile([&](struLineFileOutput& out) { return t.WriteKeysDescendingToFile(out); });
         },
         LINE_WRITE_CANCELLED},
        {"lines to text", column, 0,
         [&](CLineKeyTree& t, struLineKeyOptions&) {
             return t.WriteLinesAscendingToText(&source, text.data(), int64_t(text.size()), &nUsed);
         },
         LINE_WRITE_CANCELLED},
        {"lines to file", column, 0,
         [&](CLineKeyTree& t, struLineKeyOptions&) {
             return toFile([&](struLineFileOutput& out) { return t.WriteLinesDescendingToFile(&source, out); });
         },
         LINE_WRITE_CANCELLED},
        {"unique lines to file", whole, 1,
         [&](CLineKeyTree& t, struLineKeyOptions&) {
             return toFile([&](struLineFileOutput& out) { return t.WriteUniqueLinesToFile(&source, out); });
         },
         LINE_WRITE_CANCELLED},
        {"key groups", whole, 0,
         [&](CLineKeyTree& t, struLineKeyOptions& opt) {
             return int(QueuedLines([&] { t.ListDuplicateKeyGroups(opt, &source, nullptr, u"f"_qs); }).size());
         },
         nListed},
        {"line groups", column, 0,
         [&](CLineKeyTree& t, struLineKeyOptions& opt) {
             return int(QueuedLines([&] { t.ListDuplicateLineGroups(opt, &source, nullptr, u"f"_qs); }).size());
         },
         nListed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A copy per case, because storing and listing take the options by reference and may
        // change them, while the table is constant.
        struLineKeyOptions opt = c.opt;
        CLineKeyTree tree;
        Store(tree, source, opt, c.bRemoval);
        g_nLineToolItemCount = 0;
        // Requested only after the keys are stored, so that the walk is what gets stopped, and
        // withdrawn before the next case fills its tree.
        SetCancelRequested(1);
        EXPECT_EQ(c.walk(tree, opt), c.nExpected);
        SetCancelRequested(0);
        // Exactly one full step: the walk neither stops before its first check nor goes on after
        // it.
        EXPECT_EQ(g_nLineToolItemCount, 10000);
    }
}

}  // namespace
