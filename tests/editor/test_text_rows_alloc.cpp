// Reading rows must not allocate: this program counts every operator new
// while a test asks it to.

#include "text_window_fixture.h"

#include "editor_pool_environment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
// Replaces the global allocation operators with versions over malloc and free that count calls
// while g_bCounting is set, then reads 10,000 rows in each encoding and expects a count of zero.
// Counting starts after the load and a first row read, so what those allocate stays out of the
// count.
std::atomic<bool> g_bCounting{false};
std::atomic<int64_t> g_nAllocations{0};

void* CountedAlloc(std::size_t n)
{
    if (g_bCounting.load(std::memory_order_relaxed))
        g_nAllocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would be taken for a failure here, so a request for zero
    // bytes asks for one.
    if (void* p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new(std::size_t n) { return CountedAlloc(n); }
void* operator new[](std::size_t n) { return CountedAlloc(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

using namespace textwindow;

namespace {

class RowAllocations : public TextWindowTest {};

TEST_F(RowAllocations, ReadingTenThousandRowsAllocatesNothing)
{
    std::u16string text;
    for (int i = 0; i < 10000; ++i)
        text += u"row \u00E9\u20AC\t" + std::u16string(size_t(i % 40), u'x') + u"\r\n";
    for (int nEncoding = ENCODING_ANSI; nEncoding <= ENCODING_UTF16BE; ++nEncoding) {
        Load(text, nEncoding, LINE_END_DOS);
        // Each of the 10,000 rows ends in a line break, which leaves an empty row after the last.
        ASSERT_EQ(w.GetLineCount(), 10001);
        RowText(0);  // first use of the code page builds its table
        int64_t nUnits = 0;
        g_nAllocations = 0;
        g_bCounting = true;
        for (int64_t r = 0; r < 10000; ++r) {
            uint32_t nAttr = 0;
            nUnits += w.GetRowTextW(r, g_szRowText);
            nUnits += w.GetRowBytes(r, g_szRowBytes) > 0;
            nUnits += w.RowToOffset(r) > 0;
            nUnits += w.GetRowLineInfo(r, &nAttr) == r;
            nUnits += w.PositionToOffset(r, 3) > 0;
        }
        g_bCounting = false;
        EXPECT_EQ(g_nAllocations.load(), 0) << "encoding " << nEncoding;
        // The four comparisons add at most 4 per row, 40,000 in all, so passing 80,000 needs real
        // text from GetRowTextW.
        EXPECT_GT(nUnits, 10000 * 8);
    }
}

} // namespace
