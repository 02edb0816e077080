/*
 * Checks how a 64-bit line number is split over two message parameters and joined again, and how
 * sent and posted messages reach a target. Sending calls the target at once; posting waits for the
 * event loop.
 */
#include "core/window_messages.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <vector>

namespace {

TEST(WindowMessages, GotoLineTravelsDividedBy0xFFFFFFFF)
{
    struct Case {
        int64_t line;
        uint64_t w;
        int64_t l;
    };
    // The divisor is 0xFFFFFFFF, not 2^32, so 4294967296 gives quotient 1 and remainder 1.
    // INT64_MAX gives 0x80000000 and 2147483647.
    const Case cases[] = {
        {0, 0, 0},
        {0xFFFFFFFELL, 0, 0xFFFFFFFELL},
        {0xFFFFFFFFLL, 1, 0},
        {4294967296LL, 1, 1},
        {INT64_MAX, 0x80000000u, INT64_MAX % 0xFFFFFFFFLL},
    };
    for (const Case& c : cases) {
        uint64_t w = 0;
        int64_t l = 0;
        SplitGotoLine(c.line, w, l);
        EXPECT_EQ(w, c.w) << c.line;
        EXPECT_EQ(l, c.l) << c.line;
        EXPECT_EQ(JoinGotoLine(w, l), c.line) << c.line;
    }
    // The receiver reads each parameter as 32 bits: stray high bits are ignored.
    EXPECT_EQ(JoinGotoLine(0x100000001ull, 0x100000001ll), 4294967296LL);
}

struct Recorder : CMessageTarget {
    std::vector<uint32_t> seen;
    int64_t WindowProc(uint32_t nMsg, uint64_t, int64_t) override
    {
        seen.push_back(nMsg);
        return 0;
    }
};

TEST(WindowMessages, PostedMessagesArriveLaterAndNeverAtADeadTarget)
{
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name, nullptr};
    // Posted messages are delivered through processEvents, which needs an application object.
    QCoreApplication app(argc, argv);

    Recorder kept;
    auto* gone = new Recorder;
    PostMessage(&kept, WM_REFRESH_TITLE);
    PostMessage(gone, WM_REFRESH_TITLE);
    EXPECT_EQ(SendMessage(&kept, WM_VIEW_UPDATE, VU_REDRAW), 0);
    EXPECT_EQ(kept.seen, std::vector<uint32_t>{WM_VIEW_UPDATE});
    // Deleted while its message is still queued; processing the queue must not call into freed
    // memory.
    delete gone;
    QCoreApplication::processEvents();
    EXPECT_EQ(kept.seen, (std::vector<uint32_t>{WM_VIEW_UPDATE, WM_REFRESH_TITLE}));
    EXPECT_EQ(SendMessage(nullptr, WM_VIEW_UPDATE), 0);
}

}  // namespace
