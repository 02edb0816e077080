// Line index at the size of a 2 GiB log: 15.8 million rows of 136 bytes on
// average. Each figure is set against a plain reference measured in the same
// run: a std::vector of the same line entries (appends, middle insert and
// erase) and a binary search over prefix sums of it (lookups).

#include "text/dynamic_tree.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int64_t kRows = 15800000;

// Row lengths of a log: mostly 100 to 170 bytes, one document line each,
// every fiftieth line wrapped into two rows.
struct Rows {
    std::vector<uint32_t> entries;
    Rows()
    {
        entries.reserve(static_cast<size_t>(kRows));
        std::mt19937 rng(42);
        std::uniform_int_distribution<int> len(100, 172);
        for (int64_t i = 0; i < kRows; ++i) {
            const bool bWrapped = i % 50 == 1;
            entries.push_back(0x80000000u | (bWrapped ? 0u : 0x40000000u) | static_cast<uint32_t>(len(rng)));
        }
    }
};

const Rows& TheRows()
{
    static Rows rows;
    return rows;
}

int64_t ResidentBytes()
{
    long nPages = 0, nResident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &nPages, &nResident) != 2)
            nResident = 0;
        std::fclose(f);
    }
    return static_cast<int64_t>(nResident) * 4096;
}

int64_t NodeCount(const struTreeNode* p, int nFanOut)
{
    if (p->IsLeaf())
        return 1;
    int64_t n = 1;
    struTreeNode* const* pC = static_cast<struTreeNode* const*>(p->m_pChildArray);
    for (int i = 0; i < nFanOut; ++i)
        if (pC[i])
            n += NodeCount(pC[i], nFanOut);
    return n;
}

void Build(CDynamicTree& tree)
{
    tree.Reset();
    for (uint32_t e : TheRows().entries)
        tree.AppendEntries(static_cast<int>(e & 0xffff), static_cast<int>(e & 0x7fff0000u));
}

// The built tree and the references for the lookups.
struct Built {
    std::unique_ptr<CDynamicTree> tree = std::make_unique<CDynamicTree>();
    std::vector<int64_t> rowStart;   // prefix sums of the lengths
    std::vector<int64_t> docRow;     // first row of each document line
    Built()
    {
        Build(*tree);
        const auto& e = TheRows().entries;
        rowStart.resize(e.size());
        int64_t n = 0;
        for (size_t i = 0; i < e.size(); ++i) {
            rowStart[i] = n;
            n += e[i] & 0xffff;
            if (e[i] & 0x40000000u)
                docRow.push_back(static_cast<int64_t>(i));
        }
    }
};

Built& TheTree()
{
    static Built built;
    return built;
}

template <class F>
double Seconds(F&& f)
{
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_Append(benchmark::State& state)
{
    const auto& rows = TheRows().entries;
    double nTree = 0, nVector = 0;
    int64_t nRss = 0, nNodes = 0;
    int nDepth = 0;
    for (auto _ : state) {
        const int64_t nBefore = ResidentBytes();
        auto pTree = std::make_unique<CDynamicTree>();
        nTree += Seconds([&] { Build(*pTree); });
        // The first build shows what the rows cost; later ones reuse the
        // pool's blocks.
        if (nRss == 0)
            nRss = ResidentBytes() - nBefore;
        nNodes = NodeCount(pTree->GetRoot(), pTree->GetFanOut());
        nDepth = pTree->GetDepth();
        benchmark::DoNotOptimize(pTree->GetTotalBytes());
        pTree.reset();
        std::vector<uint32_t> ref;
        nVector += Seconds([&] {
            for (uint32_t e : rows)
                ref.push_back(e);
        });
        benchmark::DoNotOptimize(ref.data());
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["rows"] = static_cast<double>(kRows);
    state.counters["ns_per_row"] = nTree / n / static_cast<double>(kRows) * 1e9;
    state.counters["vs_vector"] = nTree / nVector;
    // Pool units carry 9 bytes of their own besides the node.
    state.counters["node_bytes_per_row"] =
        static_cast<double>(nNodes) * (GetDynamicTreeNodeSize() + 9) / static_cast<double>(kRows);
    state.counters["rss_bytes_per_row"] = static_cast<double>(nRss) / static_cast<double>(kRows);
    state.counters["depth"] = nDepth;
}
BENCHMARK(BM_Append)->Iterations(2)->Unit(benchmark::kMillisecond);

// Lookups at random positions; the reference is a binary search over the
// same rows.
enum Lookup { BY_VIEW_LINE, BY_DOC_LINE, BY_OFFSET };

void BM_Lookup(benchmark::State& state)
{
    Built& b = TheTree();
    const Lookup kind = static_cast<Lookup>(state.range(0));
    std::mt19937_64 rng(7);
    const int64_t nLimit = kind == BY_VIEW_LINE  ? kRows
                           : kind == BY_DOC_LINE ? static_cast<int64_t>(b.docRow.size())
                                                 : b.rowStart.back();
    std::vector<int64_t> pos(1 << 16);
    for (auto& p : pos)
        p = static_cast<int64_t>(rng() % static_cast<uint64_t>(nLimit));

    int64_t nDoc, nView, nStart, nSink = 0;
    int nAttr;
    size_t i = 0;
    for (auto _ : state) {
        const int64_t p = pos[i++ & (pos.size() - 1)];
        switch (kind) {
        case BY_VIEW_LINE: nSink += b.tree->GetLineAttribute(p, nSELECT_VIEW_LINES, nDoc, nAttr, nView, nStart); break;
        case BY_DOC_LINE: nSink += b.tree->GetAttrByLineIndex(p, nSELECT_DOC_LINES, nDoc, nAttr); break;
        case BY_OFFSET: b.tree->GetAttrByOffset(p, nDoc, nAttr, nView, nStart); nSink += nStart; break;
        }
    }
    benchmark::DoNotOptimize(nSink);

    // Reference: the same number of binary searches.
    const int64_t nIter = static_cast<int64_t>(state.iterations());
    const double nRef = Seconds([&] {
        int64_t s = 0;
        for (int64_t k = 0; k < nIter; ++k) {
            const int64_t p = pos[static_cast<size_t>(k) & (pos.size() - 1)];
            if (kind == BY_OFFSET)
                s += *(std::upper_bound(b.rowStart.begin(), b.rowStart.end(), p) - 1);
            else if (kind == BY_DOC_LINE)
                s += b.rowStart[static_cast<size_t>(b.docRow[static_cast<size_t>(p)])];
            else
                s += b.rowStart[static_cast<size_t>(p)];
        }
        benchmark::DoNotOptimize(s);
    });
    state.counters["ref_ns"] = nRef / static_cast<double>(nIter) * 1e9;
    state.SetLabel(kind == BY_VIEW_LINE ? "view line" : kind == BY_DOC_LINE ? "document line" : "offset");
}
BENCHMARK(BM_Lookup)->Arg(BY_VIEW_LINE)->Arg(BY_DOC_LINE)->Arg(BY_OFFSET);

// One edit in the middle: remove a document line's row and insert it back,
// as the re-index after typing does. Reference: erase and insert of one
// entry in the middle of the vector.
void BM_EditMiddle(benchmark::State& state)
{
    Built& b = TheTree();
    const int64_t nLine = static_cast<int64_t>(b.docRow.size()) / 2;
    int64_t nDoc;
    int nAttr;
    const int64_t nOffset = b.tree->GetAttrByLineIndex(nLine, nSELECT_DOC_LINES, nDoc, nAttr);
    for (auto _ : state) {
        const int64_t nTotal = b.tree->GetTotalBytes();
        int64_t f = nOffset + 1, t = nOffset + 2;
        b.tree->DeleteRange(nTotal, f, t);
        const int nLen = static_cast<int>(t - f);
        b.tree->InsertEntries(f, nLen, nIS_DOC_LINE_BEG);
    }
    std::vector<uint32_t> ref = TheRows().entries;
    const int64_t nIter = std::min<int64_t>(static_cast<int64_t>(state.iterations()), 200);
    const double nRef = Seconds([&] {
        for (int64_t k = 0; k < nIter; ++k) {
            const uint32_t e = ref[ref.size() / 2];
            ref.erase(ref.begin() + static_cast<std::ptrdiff_t>(ref.size() / 2));
            ref.insert(ref.begin() + static_cast<std::ptrdiff_t>(ref.size() / 2), e);
        }
        benchmark::DoNotOptimize(ref.data());
    });
    state.counters["ref_ns"] = nRef / static_cast<double>(nIter) * 1e9;
}
BENCHMARK(BM_EditMiddle);

} // namespace
