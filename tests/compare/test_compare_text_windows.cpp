// Two text windows as the panes of a compare: the engine reads their lines
// through the windows themselves.

#include "compare_test_support.h"

#include "tests/editor/text_window_fixture.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// The left pane w comes with the base fixture; right is a second window on a buffer of its own.
class CompareTextWindows : public textwindow::TextWindowTest {
protected:
    CompareTextWindows()
    {
        right.m_pBuffer = &rightBuffer;
        right.SetTreeBuffer(&rightBuffer);
    }
    ~CompareTextWindows() override
    {
        // The line trees refer to rightBuffer, so they go before the buffer is released.
        right.DeleteLineTrees();
        rightBuffer.Release();
    }

    CDynamicBuffer rightBuffer;
    CEditText right;
};

TEST_F(CompareTextWindows, PanesAreComparedByTheirLinesInTheirEncodings)
{
    Load(u"alpha\r\nbeta\r\ngamma\r\ndelta", ENCODING_UTF8, LINE_END_DOS);
    LoadInto(rightBuffer, right, textwindow::Encode(u"alpha\nBETA\ngamma\ndelta", ENCODING_UTF16LE, false),
             ENCODING_UTF16LE, LINE_END_UNIX);
    ASSERT_EQ(w.GetViewLineCount(), 4);
    ASSERT_EQ(right.GetViewLineCount(), 4);
    struct Case {
        uint32_t flags;
        const char* rows;
    };
    const Case cases[] = {
        {0, "CCCC"},
        {CMP_IGNORE_ENCODING, "ICII"},
        {CMP_IGNORE_ENCODING | CMP_IGNORE_CASE, "IIII"},
    };
    for (const Case& c : cases) {
        CCmpEngine engine;
        RunCompare(engine, w, right, c.flags);
        EXPECT_EQ(RowKinds(engine.m_LineIndex), c.rows) << c.flags;
    }
}

TEST_F(CompareTextWindows, HeldWindowReadsEveryLineAsAnUnheldOneInAnyOrder)
{
    // More lines than one block of held starts, a byte-order mark before
    // the first line, a last line without a line end.
    std::u16string text;
    for (int i = 0; i < 2500; ++i)
        text += u"line " + std::u16string(size_t(i % 37), u'x') + u"\n";
    text += u"last";
    LoadInto(rightBuffer, right, textwindow::Encode(text, ENCODING_UTF16LE, true), ENCODING_UTF16LE, LINE_END_UNIX);
    const int64_t n = right.GetViewLineCount();
    ASSERT_EQ(n, 2501);
    std::vector<std::string> plain(static_cast<size_t>(n));
    for (int64_t v = 0; v < n; ++v)
        right.GetViewLineBytes(v, plain[static_cast<size_t>(v)]);
    // The byte-order mark is no part of the first line, which starts with l and i as two bytes
    // each.
    ASSERT_EQ(plain[0].substr(0, 4), std::string("l\0i\0", 4));

    std::vector<int64_t> order;
    for (int64_t v = 0; v < n; ++v)
        order.push_back(v);
    // Backward steps of 7 and random jumps ask for lines that lie before the last one read, which
    // the forward pass never does.
    for (int64_t v = n - 1; v >= 0; v -= 7)
        order.push_back(v);
    std::mt19937 rng(5);
    for (int k = 0; k < 500; ++k)
        order.push_back(std::uniform_int_distribution<int64_t>(0, n - 1)(rng));
    right.HoldText(1);
    std::string bytes;
    for (int64_t v : order) {
        right.GetViewLineBytes(v, bytes);
        ASSERT_EQ(bytes, plain[static_cast<size_t>(v)]) << "line " << v;
    }
    // n is one past the last line, and the read answers 0 also while the text is held.
    EXPECT_EQ(right.GetViewLineBytes(n, bytes), 0);
    right.HoldText(0);
}

}  // namespace
