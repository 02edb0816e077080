// Two text windows as the panes of a compare: the engine reads their lines
// through the windows themselves.

#include "compare_test_support.h"

#include "tests/editor/text_window_fixture.h"

#include <gtest/gtest.h>

namespace {

class CompareTextWindows : public textwindow::TextWindowTest {
protected:
    CompareTextWindows()
    {
        right.m_pBuffer = &rightBuffer;
        right.SetTreeBuffer(&rightBuffer);
    }
    ~CompareTextWindows() override
    {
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

}  // namespace
