// Filling a CListBoxVL with AddString on the offscreen platform: the time
// per add when the list ends with N items, against the time per add of a
// 1,000-item fill (the best of five) measured in the same run. "ratio" near 1 means an add
// costs the same however full the list is (linear fill).

#include "core/ui/list_box_vl.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <chrono>

namespace {

constexpr int kReferenceItems = 1000;

// Texts of varied width, so the extent grows now and then as a real list's
// does.
QStringList MakeTexts(int n)
{
    QStringList texts;
    texts.reserve(n);
    for (int i = 0; i < n; ++i)
        texts << QStringLiteral("/home/user/project/file_%1.txt").arg(i) +
                     QString((i * 7919) % 61, u'x');
    return texts;
}

// Seconds per add for a fill of the texts into a new, shown list box.
double SecondsPerAdd(const QStringList& texts)
{
    CListBoxVL box;
    box.resize(300, 200);
    box.show();
    const auto start = std::chrono::steady_clock::now();
    for (const QString& text : texts)
        benchmark::DoNotOptimize(box.AddString(text));
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return seconds / static_cast<double>(texts.size());
}

void BM_AddString(benchmark::State& state)
{
    const QStringList texts = MakeTexts(static_cast<int>(state.range(0)));
    const QStringList reference = MakeTexts(kReferenceItems);
    double perAdd = 0;
    double referencePerAdd = 0;
    for (auto _ : state) {
        perAdd += SecondsPerAdd(texts);
        // The reference is short: the best of a few fills evens out noise.
        double best = SecondsPerAdd(reference);
        for (int i = 0; i < 4; ++i)
            best = std::min(best, SecondsPerAdd(reference));
        referencePerAdd += best;
    }
    const double rounds = static_cast<double>(state.iterations());
    state.counters["ns_per_add"] = perAdd / rounds * 1e9;
    state.counters["ref_ns_per_add"] = referencePerAdd / rounds * 1e9;
    state.counters["ratio"] = perAdd / referencePerAdd;
}
BENCHMARK(BM_AddString)->Arg(kReferenceItems)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
