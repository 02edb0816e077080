// Folding in the text window on a C file of just under 1,000,000 bytes
// with 20,000 nested blocks (5,000 functions, four levels each):
// - Collapse All, then Expand All, each as a ratio to a full LoadText of
//   the same file (goal at most 0.5);
// - 1,000 caret moves (Down, then Up) with the selected-word and tag
//   highlights on, against the same with them off.

#include "bench/bench_log.h"
#include "core/global_component.h"
#include "editor/edit_host.h"
#include "editor/edit_text.h"
#include "platform/code_page.h"
#include "platform/window_messages.h"
#include "text/dynamic_buffer.h"
#include "text/file_type.h"
#include "text/syntax_record.h"

#include <benchmark/benchmark.h>

#include <QString>

#include <string>
#include <vector>

namespace {

using benchlog::Now;

// Measures folding and caret movement in a text window that runs without a real view. MakeCode's
// generated C text goes into a Window, whose constructor wires buffer, file type and this inert
// host together; Load must then run before anything is folded or moved. The benchmarks take the
// fastest of several self-timed runs through Best and report ratios, so the figures depend less on
// the machine's speed.
class Host : public CEditWindowHost {
public:
    void InvalidateRect(int, int, int, int) override {}
    int HasFocus() override { return 1; }
    int IsControlDown() override { return 0; }
    int64_t SendViewMessage(uint32_t, uint64_t, int64_t) override { return 0; }
    void PostViewMessage(uint32_t, uint64_t, int64_t) override {}
    int64_t SendFrameMessage(uint32_t, uint64_t, int64_t) override { return 0; }
    void UpdateCursor() override {}
};

// A C-like file type for "*.tst": braces as file tags.
void AddCodeType()
{
    static bool bDone = false;
    if (bDone)
        return;
    bDone = true;
    InitFileTypeDefaults();
    const std::u16string lines[] = {u"Bench code", u"*.tst", u"0", u"//", u"/*", u"*/", u"\" \\ \\\"", u"' \\ \\'",
                                    u"NONE", u"", u"", u"//{{", u"//}}", u"0", u"4", u"^{|}$", u"0", u"0", u"4",
                                    u"RESERVED", u"Y", u"_abcdefghijklmnopqrstuvwxyz", u"int", u"return"};
    std::u16string text;
    for (const auto& l : lines)
        text += l + u"\r\n";
    if (struFileType* p = ParseFileTypeRecord(text.data(), 1))
        g_listFileTypes.append(p);
}

// The function count ends the loop, not the size: 5,000 functions of 185 characters plus the
// digits of their number come to 943,890 bytes. The resize then adds 55,110 spaces, which form one
// long last line.
std::string MakeCode()
{
    std::string s;
    for (int f = 0; s.size() < 999000 && f < 5000; ++f) {
        s += "int function" + std::to_string(f) + "(int a) {\n";
        s += "    if (a > 0) {\n";
        s += "        while (a--) {\n";
        s += "            for (int i = 0; i < a; ++i) {\n";
        s += "                total += i * a;\n";
        s += "            }\n";
        s += "        }\n";
        s += "    }\n";
        s += "    return total;\n";
        s += "}\n";
    }
    s.resize(999000, ' ');
    return s;
}

struct Window {
    CDynamicBuffer buffer;
    CEditText win;
    Host host;
    explicit Window(const std::string& text)
    {
        AddCodeType();
        win.m_pBuffer = &buffer;
        win.SetTreeBuffer(&buffer);
        // The name only has to match "*.tst", so the type must be registered by now.
        win.ApplyFileType(QStringLiteral("/tmp/bench.tst"));
        const int v = buffer.PushVersion(0, 0);
        buffer.InsertData(v, 0, text.data(), int64_t(text.size()));
        buffer.Recount();
        win.m_bIndexInForeground = 1;
        win.SetHost(&host);
        win.SetClientSize(1000, 60 * 16);
    }
    ~Window()
    {
        // The host is declared after the window and so is destroyed before it; detaching it here
        // leaves the window no dangling pointer.
        win.SetHost(nullptr);
        win.ResetCodeBlocks();
        win.DeleteLineTrees();
        buffer.Release();
    }
    double Load()
    {
        // Cleared before the clock starts, so that repeated loads all begin from the not-loaded
        // state.
        win.m_nEditFlags &= ~EF_LOADED;
        const double t = Now();
        win.LoadText();
        return Now() - t;
    }
};

// fn returns its own measured seconds, which lets it do untimed setup first. With n of 0 the
// result is the 1e9 seed.
template <class F>
double Best(int n, F fn)
{
    double best = 1e9;
    for (int i = 0; i < n; ++i)
        best = std::min(best, fn());
    return best;
}

void BM_CollapseExpandAll(benchmark::State& state)
{
    setenv("CORVANTIS_ANSI_CODEPAGE", "1252", 1);
    Window w(MakeCode());
    double load = 0, collapse = 0, expand = 0;
    int64_t nBlocks = 0;
    for (auto _ : state) {
        load = Best(3, [&] { return w.Load(); });
        collapse = Best(3, [&] {
            // Undoes the previous round outside the timed part; otherwise the second and third
            // rounds would collapse an already collapsed text and win as the minimum.
            w.win.ExpandAll();
            const double t = Now();
            w.win.CollapseAll();
            return Now() - t;
        });
        expand = Best(3, [&] {
            w.win.CollapseAll();
            const double t = Now();
            w.win.ExpandAll();
            return Now() - t;
        });
    }
    // Counts start tags whose next tag in the tree lies on a later line, to show that the timed
    // calls had blocks to work on.
    for (struBlockTag* p = w.win.GetCodeBlockTree()->GetFirstTag(); p; p = p->m_pNext)
        nBlocks += p->IsStart() && p->m_pNextInTree && p->m_pNextInTree->m_nLine > p->m_nLine ? 1 : 0;
    state.counters["multi_line_blocks"] = double(nBlocks);
    state.counters["load_ms"] = load * 1e3;
    state.counters["collapse_vs_load"] = collapse / load;
    state.counters["expand_vs_load"] = expand / load;
}
// One iteration is enough because Best repeats inside it. The library's own time includes the
// untimed resets, so read the counters instead.
BENCHMARK(BM_CollapseExpandAll)->Iterations(1)->Unit(benchmark::kMillisecond);

// Times 500 moves down and 500 back up from the top. At ten lines a function that spans 50
// functions, far from the end of the text, so no press is stopped there.
double CaretMoves(Window& w)
{
    w.win.GoToDocumentStart();
    const double t = Now();
    for (int i = 0; i < 500; ++i)
        w.win.OnKeyDown(VK_DOWN, 1, 0);
    for (int i = 0; i < 500; ++i)
        w.win.OnKeyDown(VK_UP, 1, 0);
    return Now() - t;
}

void BM_CaretMovesWithHighlights(benchmark::State& state)
{
    Window w(MakeCode());
    w.Load();
    double on = 0, off = 0;
    for (auto _ : state) {
        on = Best(3, [&] { return CaretMoves(w); });
        // Over the size limit the highlights are skipped.
        const int64_t nLimit = g_nMaxFileSizeForCodeCollapse.load();
        // Lowered only after Load, so both runs use the same loaded text. The limit is global and
        // is put back below for whatever runs next.
        g_nMaxFileSizeForCodeCollapse = 0;
        off = Best(3, [&] { return CaretMoves(w); });
        g_nMaxFileSizeForCodeCollapse = nLimit;
    }
    // Seconds for 1,000 moves become microseconds per move: 0.02 s gives 20.
    state.counters["move_us_on"] = on * 1e6 / 1000;
    state.counters["on_vs_off"] = on / off;
}
BENCHMARK(BM_CaretMovesWithHighlights)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
