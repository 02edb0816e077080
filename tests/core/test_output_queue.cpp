/*
 * Checks how output lines are prepared and read back: tabs are expanded in place inside a bounded
 * UTF-16 buffer, line numbers and links are parsed out of the text, and lines pass from writer
 * threads to one taker. The parser tests are tables of input and expected result and share no
 * state. The tab size test and the queue test work on process-wide globals instead: the first
 * fills the settings map itself, the second empties the queue before it starts.
 */
#include "core/output_queue.h"

#include "core/global_component.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace {

// Lays out the text, a terminator and then '#' filler, so that a write beyond the line can be
// seen. The text must be shorter than the capacity, because the terminator goes to index
// text.size().
std::vector<char16_t> Buffer(const std::u16string& text, int capacity = OUTPUT_LINE_CAPACITY)
{
    std::vector<char16_t> buffer(capacity, u'#');
    std::copy(text.begin(), text.end(), buffer.begin());
    buffer[text.size()] = 0;
    return buffer;
}

std::u16string Text(const std::vector<char16_t>& buffer)
{
    return std::u16string(buffer.data());
}

TEST(OutputTabs, ExpandsEachTabWithinTheCapacity)
{
    auto line = Buffer(u"a\tb\t\tc");
    // Three tabs of 3 blanks and three letters make 12 units. The blanks are a fixed count for a
    // tab, not a step to the next tab stop, which would give only two after "a".
    EXPECT_EQ(ExpandOutputTabs(line.data(), OUTPUT_LINE_CAPACITY, 3), 12);
    EXPECT_EQ(Text(line), u"a   b      c");

    // 1 blank, and 0 (tabs dropped): the shrinking path.
    line = Buffer(u"\tx\t");
    EXPECT_EQ(ExpandOutputTabs(line.data(), OUTPUT_LINE_CAPACITY, 1), 3);
    EXPECT_EQ(Text(line), u" x ");

    // Whatever goes past the capacity is cut off; the terminator stays
    // inside the buffer, and a tab that fits in part gives what fits.
    constexpr int kCap = 12;
    // The buffer is 4 units longer than the capacity passed on, so an overrun would hit the filler
    // and not foreign memory.
    line = Buffer(u"ab\tcd\tef", kCap + 4);
    // In full the line would take 2 + 4 + 2 + 4 + 2 = 14 units. Only 11 fit beside the terminator,
    // so the second tab gives 3 of its 4 blanks and "ef" is lost.
    EXPECT_EQ(ExpandOutputTabs(line.data(), kCap, 4), kCap - 1);
    EXPECT_EQ(Text(line), u"ab    cd   ");
    EXPECT_EQ(line[kCap], u'#'); // nothing written past the capacity

    // A line without a terminator inside the capacity is cut to fit.
    std::vector<char16_t> full(kCap, u'z');
    EXPECT_EQ(ExpandOutputTabs(full.data(), kCap, 4), kCap - 1);
    EXPECT_EQ(full[kCap - 1], 0);
}

TEST(OutputTabs, LongLineOfTabsStopsAtFiftyThousand)
{
    auto line = Buffer(std::u16string(1000, u'\t'));
    EXPECT_EQ(ExpandOutputTabs(line.data(), OUTPUT_LINE_CAPACITY, OUTPUT_MAX_TAB_BLANKS),
              OUTPUT_LINE_CAPACITY - 1);
    EXPECT_EQ(Text(line), std::u16string(OUTPUT_LINE_CAPACITY - 1, u' '));
}

TEST(OutputTabs, TabSizeSettingIsCappedAt128)
{
    // A value over 128 is cut to 128, but zero, negative, unreadable and empty values fall back to
    // 4 and are not raised to the nearest limit.
    const struct {
        const char* value;
        int blanks;
    } cases[] = {{"8", 8}, {"128", 128}, {"200", 128}, {"0", 4}, {"-3", 4}, {"x", 4}, {"", 4}};
    // Marked as loaded, the store answers from the map filled below and does not load a settings
    // file over it.
    g_bConfigLoaded = 1;
    for (const auto& c : cases) {
        g_mapConfig.insert(QStringLiteral("TAB_SIZE"), QString::fromLatin1(c.value));
        EXPECT_EQ(GetOutputTabBlanks(), c.blanks) << c.value;
    }
}

TEST(OutputLineNumber, ReadsAsTheRuntimeDoes)
{
    // A result of 0 has several sources: no digits, no text, or a number past the 64-bit maximum,
    // which is not clamped. A caller cannot tell these from a written 0.
    const struct {
        const char16_t* text;
        int64_t value;
    } cases[] = {
        {u"12]: x", 12},
        {u" 7]", 7},
        {u"+5", 5},
        {u"-5]", -5},
        {u"]", 0},
        {u"abc]", 0},
        {u"", 0},
        {u"9223372036854775807]", std::numeric_limits<int64_t>::max()},
        {u"9223372036854775808]", 0},           // does not fit: unreadable
        {u"99999999999999999999999999]", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseOutputLineNumber(QStringView(c.text)), c.value)
            << QString::fromUtf16(c.text).toStdString();
}

TEST(OutputPathLink, ReadsPathAndZeroBasedLine)
{
    const struct {
        const char16_t* text;
        // With 1 only a dash line counts, and a plain path line is refused; with 0 both forms are
        // links.
        int dashOnly;
        bool link;
        const char16_t* path;
        // "[12]" gives 11, while "[1]", "[0]" and no number at all share 0.
        int64_t line;
    } cases[] = {
        {u"/home/u/a.txt[12]: int x;", 0, true, u"/home/u/a.txt", 11},
        {u"/home/u/a.txt: int x;", 0, true, u"/home/u/a.txt", 0},
        {u"/home/u/a.txt[1]: first", 0, true, u"/home/u/a.txt", 0},
        {u"/home/u/a.txt[0]: zero", 0, true, u"/home/u/a.txt", 0},
        // The last "[" before ": " is taken, a "[" after it does not count.
        {u"/tmp/x[2]/b.c[40]: a[i]: b", 0, true, u"/tmp/x[2]/b.c", 39},
        {u"/tmp/b.c[3]: v = w[4]: z", 0, true, u"/tmp/b.c", 2},
        // Only "[digits]" is a line number; other brackets are the name's.
        {u"/tmp/b.c[abc]: t", 0, true, u"/tmp/b.c[abc]", 0},
        {u"/tmp/b.c[12a]: t", 0, true, u"/tmp/b.c[12a]", 0},
        {u"/tmp/b.c[-4]: t", 0, true, u"/tmp/b.c[-4]", 0},
        {u"/tmp/b.c[]: t", 0, true, u"/tmp/b.c[]", 0},
        // Digits too large for 64 bits open at the first line.
        {u"/tmp/b.c[99999999999999999999]: t", 0, true, u"/tmp/b.c", 0},
        // Dash link (the closing line of a Find All run).
        {u"- - - - -  - - - - - /tmp/q.txt: Found 3 occurrences of \"x\". - - - - -  - - - - -        ",
         1, true, u"/tmp/q.txt", 0},
        // A "[" inside a dash link's path is part of the name, also at its end.
        {u"- - - - -  - - - - - /tmp/[old]/q.txt: Found 1 occurrences of \"x\". - - - - -", 0,
         true, u"/tmp/[old]/q.txt", 0},
        {u"- - - - -  - - - - - /x/[old]: Found 2 occurrences of \"x\". - - - - -", 1, true,
         u"/x/[old]", 0},
        {u"/tmp/a.txt[5]: only dashes count", 1, false, u"", 0},
        {u"Found 3 occurrences of \"x\".", 0, false, u"", 0},
        {u"", 0, false, u"", 0},
        {u"no colon-blank:here", 0, false, u"", 0},
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf16(c.text);
        // A new link for each row keeps the result of an earlier row from passing as this one's.
        OutputPathLink link;
        ASSERT_EQ(ParseOutputPathLink(text, c.dashOnly, link), c.link) << text.toStdString();
        if (!c.link)
            continue;
        EXPECT_EQ(link.strPath, QString::fromUtf16(c.path)) << text.toStdString();
        EXPECT_EQ(link.nLine, c.line) << text.toStdString();
    }
}

TEST(OutputPathLink, HugeLineIsReadWhole)
{
    // A link past the first 11,000 units is still followed, and a long line
    // without ": " is simply no link.
    const QString path = QStringLiteral("/tmp/") + QString(20000, u'p');
    OutputPathLink link;
    ASSERT_TRUE(ParseOutputPathLink(path + QStringLiteral("[77]: x"), 0, link));
    EXPECT_EQ(link.strPath, path);
    EXPECT_EQ(link.nLine, 76);
    EXPECT_FALSE(ParseOutputPathLink(QString(OUTPUT_LINE_CAPACITY, u'['), 0, link));
}

TEST(OutputPairLink, ReadsEitherSide)
{
    // Empty or missing brackets give -1, but brackets around something unreadable give 0. The
    // numbers stay as written, so "[12]" is 12 here and not 11 as in a path link.
    const struct {
        const char16_t* text;
        bool link;
        int64_t left;
        int64_t right;
    } cases[] = {
        {u"[12]<-->[15]: a<-->b", true, 12, 15},
        {u"[]<-->[15]: <-->b", true, -1, 15},
        {u"[12]<-->[]: a<-->", true, 12, -1},
        {u"[]<-->[]: ", true, -1, -1},
        {u"[x]<-->[y]: ", true, 0, 0},
        {u"[", true, -1, -1},
        {u"[3]", true, 3, -1},
        {u"[3]<-->[", true, 3, -1},
        {u"/tmp/a[3]: t", false, -1, -1},
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf16(c.text);
        OutputPairLink link;
        ASSERT_EQ(ParseOutputPairLink(text, link), c.link) << text.toStdString();
        if (!c.link)
            continue;
        EXPECT_EQ(link.nLeft, c.left) << text.toStdString();
        EXPECT_EQ(link.nRight, c.right) << text.toStdString();
    }
}

TEST(OutputQueue, KeepsOrderAcrossThreadsAndEmptiesOnTake)
{
    // Lines left in the queue by an earlier test would upset the count and the order checks.
    ClearQueuedOutputLines();
    constexpr int kPerThread = 2000;
    std::vector<std::thread> writers;
    for (int t = 0; t < 2; ++t)
        writers.emplace_back([t] {
            for (int i = 0; i < kPerThread; ++i)
                QueueOutputLine(QStringLiteral("%1:%2").arg(t).arg(i));
        });
    QStringList taken;
    // Takes while both writers may still be adding, until all 4,000 lines have come.
    while (taken.size() < 2 * kPerThread)
        taken += TakeQueuedOutputLines();
    // The joins come before the last take, so nothing can be added after it, and before the first
    // ASSERT, since leaving the test with a joinable thread would end the program.
    for (auto& w : writers)
        w.join();
    taken += TakeQueuedOutputLines();
    ASSERT_EQ(taken.size(), 2 * kPerThread);
    int next[2] = {0, 0};
    for (const QString& line : taken) {
        // Order holds only within one writer. Lines of the two may mix freely, but "1:57" must
        // come when next[1] is 57.
        const int t = line.section(u':', 0, 0).toInt();
        ASSERT_EQ(line.section(u':', 1).toInt(), next[t]++);
    }
    EXPECT_TRUE(TakeQueuedOutputLines().isEmpty());
}

} // namespace
