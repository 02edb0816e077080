// Indexing a 2 GiB log with the plain-text adapter (word wrap off, then on,
// then on over the log with lines joined by three, which are longer than the
// wrap width; and 512 MiB of it as UTF-16 LE), each also byte by byte,
// against `wc -l` on the same file, and lexing a screen of C source. The
// joined and UTF-16 copies are kept beside the log.
// The log comes from bench/make_log.sh (deterministic, never committed);
// CV_BENCH_LOG_SIZE sets its size (default 2G), CV_BENCH_LOG an existing
// file to use instead, CV_BENCH_LONG_LOG an existing joined copy. Ratios
// above 1 mean we are faster than `wc -l`.

#include "bench/bench_log.h"
#include "tests/text/test_text_adapter_window.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <unistd.h>

using namespace adaptertest;
using namespace benchlog;

namespace {

// The log with every three lines joined into one of about 315 bytes, longer
// than the wrap width, beside the log (CV_BENCH_LONG_LOG names an existing
// copy instead).
const std::string& JoinedLog()
{
    static std::string path = [] {
        if (const char* p = std::getenv("CV_BENCH_LONG_LOG"))
            return std::string(p);
        const std::string out = TheLog().path + ".joined";
        if (access(out.c_str(), R_OK) != 0)
            Run("paste -d ' ' - - - < '" + TheLog().path + "' > '" + out + "'");
        return out;
    }();
    return path;
}

// The log's first 512 MiB as UTF-16 LE (1 GiB), beside the log.
const std::string& Utf16Log()
{
    static std::string path = [] {
        const std::string out = TheLog().path + ".utf16";
        if (access(out.c_str(), R_OK) != 0)
            Run("head -c 536870912 '" + TheLog().path + "' | iconv -f UTF-8 -t UTF-16LE > '" + out + "'");
        return out;
    }();
    return path;
}

// Arguments: wrap; the text (0 the log, 1 its joined lines, 2 UTF-16 LE);
// the vector level of the scan (SetPlainScanVectorLevel, -1 the best the
// processor has, 0 byte by byte).
void BM_IndexLog(benchmark::State& state)
{
    const int bWrap = int(state.range(0));
    const int nText = int(state.range(1));
    const bool bJoined = nText == 1;
    SetPlainScanVectorLevel(int(state.range(2)));
    LogFile& log = TheLog();
    if (!log.ok) {
        state.SkipWithError("cannot make the log");
        return;
    }
    const std::string path = nText == 1 ? JoinedLog() : nText == 2 ? Utf16Log() : log.path;
    // Warm the page cache, then the reference.
    Run("cat '" + path + "' > /dev/null");
    double tWc = Now();
    Run("wc -l '" + path + "' > /dev/null");
    tWc = Now() - tWc;

    const int fd = open(path.c_str(), O_RDONLY);
    for (auto _ : state) {
        TestWindow w;
        std::fill(w.m_widths.begin(), w.m_widths.end(), 7);
        w.m_nClientWidth = 1200;
        w.m_nMaxCharWidth = 7;
        w.m_bChosen = 1;
        w.SetFormat(nText == 2 ? 2 : 0, 0);
        w.m_buffer.AttachFile(fd);
        w.m_buffer.Recount();
        CTextAdapter adapter;
        const int64_t nResident = ResidentBytes();
        const double t = Now();
        w.m_pTree->Reset();
        adapter.ScanLines(&w, 0, INT64_MAX, bWrap, 0, 0, 0, 0, 0, 0, 1, 0, 0);
        const double tScan = Now() - t;
        const int64_t nBytes = w.m_buffer.GetTotalLength();
        const int64_t nRows = w.m_pTree->GetViewLineCount();
        state.SetIterationTime(tScan);
        state.counters["GB/s"] = double(nBytes) / tScan / 1e9;
        state.counters["x_wc_l"] = tWc / tScan;
        state.counters["rows"] = double(nRows);
        state.counters["bytes/row_mem"] = double(ResidentBytes() - nResident) / double(nRows);
        std::printf("%s%s%s, level %d: %.2f GB/s, %.3f of wc -l (wc %.2f s, scan %.2f s), %lld rows\n",
                    bWrap ? "wrap" : "no wrap", bJoined ? " (joined lines)" : "", nText == 2 ? " (UTF-16 LE)" : "",
                    GetPlainScanVectorLevel(),
                    double(nBytes) / tScan / 1e9, tWc / tScan, tWc, tScan, static_cast<long long>(nRows));
    }
    SetPlainScanVectorLevel(-1);
    close(fd);
}
BENCHMARK(BM_IndexLog)
    ->Args({0, 0, -1})
    ->Args({1, 0, -1})
    ->Args({1, 1, -1})
    ->Args({0, 0, 0})
    ->Args({1, 1, 0})
    ->Args({0, 2, -1})
    ->Args({0, 2, 0})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// A screen: 60 rows of 200 characters of C source.
void BM_LexScreen(benchmark::State& state)
{
    static const char16_t kChars[] = u"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_";
    struSyntaxRecord record{};
    for (auto& p : record.m_apszMarkers)
        p = u"";
    record.m_apszMarkers[MARKER_LINE_COMMENT] = u"//";
    record.m_apszMarkers[MARKER_BLOCK_COMMENT_START] = u"/*";
    record.m_apszMarkers[MARKER_BLOCK_COMMENT_END] = u"*/";
    record.m_apszMarkers[MARKER_TEXT_DELIMITER1] = u"\"";
    record.m_apszMarkers[MARKER_TEXT_DELIMITER1 + 1] = u"\\\"";
    record.m_apszMarkers[MARKER_TEXT_DELIMITER1 + 3] = u"'";
    record.m_bCaseSensitive = 1;
    record.m_pszKeywordChars = kChars;
    CMapStringToString keywords;
    for (const char* k : {"int", "char", "return", "if", "else", "for", "while", "static", "const", "void",
                          "struct", "unsigned", "sizeof", "break", "case", "switch"})
        keywords.insert(QString::fromLatin1(k), QString::fromLatin1(k));
    record.m_pKeywordMap = &keywords;

    const std::u16string pieces[] = {u"static int count_items(const struct item *p, unsigned n) ",
                                     u"{ if (p == 0) return -1; ", u"for (unsigned i = 0; i < n; ++i) ",
                                     u"total += p[i].size * 2; ", u"/* sizes are in bytes */ ",
                                     u"printf(\"%d items\\n\", n); ", u"// done\t"};
    std::vector<std::u16string> rows;
    for (int r = 0; r < 60; ++r) {
        std::u16string row;
        for (int k = r; row.size() < 200; ++k)
            row += pieces[size_t(k) % std::size(pieces)];
        row.resize(200);
        rows.push_back(row);
    }
    TestWindow w;
    w.m_record = &record;
    CTextAdapterSimple adapter;
    static char16_t token[nTOKEN_BUFFER_UNITS];
    int64_t nTokens = 0;
    for (auto _ : state) {
        for (const std::u16string& row : rows) {
            uint32_t nState = 0;
            int64_t nPos = 0;
            while (adapter.GetNextToken(&w, row.c_str(), int64_t(row.size()), &nPos, token, &nState))
                ++nTokens;
        }
        benchmark::DoNotOptimize(nTokens);
    }
    state.counters["tokens/screen"] = double(nTokens) / double(state.iterations());
}
BENCHMARK(BM_LexScreen)->Unit(benchmark::kMicrosecond);

} // namespace
