// Pattern engine figures, each against a reference measured in the same run:
//   Count      the lines of a log with a match, for four patterns, against
//              `grep -c` with the equivalent ERE ("speed_vs_grep", goal
//              >= 0.25; "counts_equal" must be 1)
//   Adversary  a pattern of 21 segments whose predecessors must move on at
//              every near miss, over 100 and 1,000 lines of 50,000 units
//              ("growth_1000_over_100", goal <= 11: linear in the lines)
//
// The log: CV_BENCH_LOG=FILE (make it with bench/make_log.sh, e.g. 2G); by
// default a 20 MB log is generated in $TMPDIR. Lines are read through a
// mapped-file line source that converts each line from UTF-8 as the text
// window would.

#include "bench/bench_common.h"
#include "editor/doc_line_source.h"
#include "search/regular_parser.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using bench::Clock;
using bench::FileSize;
using bench::Quote;
using bench::Since;

double ThreadSeconds()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// UTF-8 into UTF-16 (the log is ASCII; other bytes are decoded leniently).
int64_t Widen(const unsigned char* p, int64_t n, char16_t* out)
{
    int64_t k = 0;
    for (int64_t i = 0; i < n;) {
        // Eight ASCII bytes at a time.
        uint64_t w;
        if (i + 8 <= n && (std::memcpy(&w, p + i, 8), (w & 0x8080808080808080ull) == 0)) {
            for (int j = 0; j < 8; ++j)
                out[k + j] = p[i + j];
            i += 8;
            k += 8;
            continue;
        }
        const unsigned char b = p[i];
        if (b < 0x80) {
            out[k++] = b;
            ++i;
            continue;
        }
        int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
        uint32_t cp = b & (0x3F >> extra);
        ++i;
        for (; extra > 0 && i < n && (p[i] & 0xC0) == 0x80; --extra, ++i)
            cp = (cp << 6) | (p[i] & 0x3F);
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out[k++] = char16_t(0xD800 + (cp >> 10));
            out[k++] = char16_t(0xDC00 + (cp & 0x3FF));
        } else {
            out[k++] = char16_t(cp);
        }
    }
    return k;
}

class MappedLineSource : public CDocLineSource {
public:
    explicit MappedLineSource(const std::string& path)
    {
        m_fd = open(path.c_str(), O_RDONLY);
        m_size = FileSize(path);
        m_pData = static_cast<const unsigned char*>(
            mmap(nullptr, size_t(m_size), PROT_READ, MAP_PRIVATE, m_fd, 0));
        // The line index, as the text window has it after loading.
        m_starts.reserve(size_t(m_size / 64));
        m_starts.push_back(0);
        for (const unsigned char* p = m_pData; p < m_pData + m_size;) {
            const void* lf = std::memchr(p, '\n', size_t(m_pData + m_size - p));
            if (!lf)
                break;
            p = static_cast<const unsigned char*>(lf) + 1;
            m_starts.push_back(p - m_pData);
        }
        if (m_starts.back() != m_size)
            m_starts.push_back(m_size);
        m_buffer.resize(4096);
    }
    ~MappedLineSource() override
    {
        munmap(const_cast<unsigned char*>(m_pData), size_t(m_size));
        close(m_fd);
    }

    int64_t GetDocLineCount() const override { return int64_t(m_starts.size()) - 1; }
    int64_t GetDocLineByIndexCRLF(int64_t nLine) override
    {
        if (nLine < 0 || nLine >= GetDocLineCount()) {
            m_buffer[0] = 0;
            return 0;
        }
        const int64_t b = m_starts[size_t(nLine)];
        const int64_t n = m_starts[size_t(nLine) + 1] - b;
        if (size_t(n) + 1 > m_buffer.size())
            m_buffer.resize(size_t(n) * 2 + 1);
        const int64_t k = Widen(m_pData + b, n, m_buffer.data());
        m_buffer[size_t(k)] = 0;
        return k;
    }
    int64_t GetDocLineByIndex(int64_t nLine) override
    {
        return LengthWithoutLineEnd(m_buffer.data(), GetDocLineByIndexCRLF(nLine));
    }
    int64_t GetTextBetween(char*, char16_t* pText, int64_t, int64_t, int64_t, int64_t, int64_t) override
    {
        if (pText)
            pText[0] = 0;
        return 0;
    }
    const char16_t* GetLineBuffer() const override { return m_buffer.data(); }

private:
    int m_fd = -1;
    int64_t m_size = 0;
    const unsigned char* m_pData = nullptr;
    std::vector<int64_t> m_starts;
    std::vector<char16_t> m_buffer;
};

// Lines held as UTF-16 in memory.
class MemoryLineSource : public CDocLineSource {
public:
    explicit MemoryLineSource(std::vector<std::u16string> lines) : m_lines(std::move(lines)) {}
    int64_t GetDocLineCount() const override { return int64_t(m_lines.size()); }
    int64_t GetDocLineByIndexCRLF(int64_t nLine) override
    {
        m_pLine = &m_lines[size_t(nLine)];
        return int64_t(m_pLine->size());
    }
    int64_t GetDocLineByIndex(int64_t nLine) override { return GetDocLineByIndexCRLF(nLine) - 1; }
    int64_t GetTextBetween(char*, char16_t*, int64_t, int64_t, int64_t, int64_t, int64_t) override { return 0; }
    const char16_t* GetLineBuffer() const override { return m_pLine->c_str(); }

private:
    std::vector<std::u16string> m_lines;
    const std::u16string* m_pLine = nullptr;
};

// Lines with a match: each counted once, the next search on the next line.
int64_t CountMatchingLines(CRegularParser& parser, CDocLineSource& source)
{
    parser.SetTextEditor(&source);
    int64_t nCount = 0;
    int64_t nLine = 0;
    const int64_t nLines = source.GetDocLineCount();
    while (nLine < nLines) {
        int64_t bl = nLine, bc = 0, el = REGULAR_OPEN_END, ec = REGULAR_OPEN_END;
        if (!parser.Find(bl, bc, el, ec))
            break;
        ++nCount;
        nLine = bl + 1;
    }
    return nCount;
}

int64_t GrepCount(const std::string& flags, const std::string& ere, const std::string& path, double* pSeconds)
{
    const std::string cmd = "LC_ALL=C grep -c " + flags + " " + Quote(ere) + " " + Quote(path);
    const auto t = Clock::now();
    FILE* p = popen(cmd.c_str(), "r");
    if (!p)
        return -1;
    long long n = -1;
    if (std::fscanf(p, "%lld", &n) != 1)
        n = -1;
    pclose(p);
    *pSeconds += Since(t);
    return n;
}

void BM_Count(benchmark::State& state, std::string path, std::string pattern, std::string grepFlags,
              std::string ere)
{
    MappedLineSource source(path);
    CRegularParser parser;
    parser.ParseRegularExpression(QString::fromStdString(pattern));
    double mine = 0, grep = 0;
    int64_t nMine = 0, nGrep = 0;
    for (auto _ : state) {
        nGrep = GrepCount(grepFlags, ere, path, &grep);
        const auto t = Clock::now();
        nMine = CountMatchingLines(parser, source);
        mine += Since(t);
    }
    const double bytes = double(FileSize(path)) * double(state.iterations());
    state.counters["lines"] = double(nMine);
    state.counters["counts_equal"] = nMine == nGrep ? 1 : 0;
    state.counters["MB_per_s"] = bytes / mine / 1e6;
    state.counters["speed_vs_grep"] = grep / mine;
}

// Near misses of a chain of 11 letters with a digit class between each two:
// the digit class finds two digits before "k", so every segment moves on
// to the next repetition. Each line ends in one full match.
std::vector<std::u16string> AdversaryLines(int nLines)
{
    const std::u16string nearMiss = u"a1b1c1d1e1f1g1h1i1j12k";
    const std::u16string hit = u"a1b1c1d1e1f1g1h1i1j1k";
    std::u16string line;
    while (line.size() + nearMiss.size() + hit.size() < 50000)
        line += nearMiss;
    line += hit;
    line.resize(50000 - 1, u'z');
    line += u'\n';
    return std::vector<std::u16string>(size_t(nLines), line);
}

void BM_Adversary(benchmark::State& state)
{
    CRegularParser parser;
    parser.ParseRegularExpression(QStringLiteral("a[0-9]b[0-9]c[0-9]d[0-9]e[0-9]f[0-9]g[0-9]h[0-9]i[0-9]j[0-9]k"));
    MemoryLineSource small(AdversaryLines(100));
    MemoryLineSource large(AdversaryLines(1000));
    // The best of several runs each, in thread CPU time: the machine is
    // shared.
    double tSmall = 1e9, tLarge = 1e9;
    int64_t nSmall = 0, nLarge = 0;
    for (auto _ : state) {
        for (int i = 0; i < 6; ++i) {
            const double t = ThreadSeconds();
            nSmall = CountMatchingLines(parser, small);
            tSmall = std::min(tSmall, ThreadSeconds() - t);
        }
        for (int i = 0; i < 3; ++i) {
            const double t = ThreadSeconds();
            nLarge = CountMatchingLines(parser, large);
            tLarge = std::min(tLarge, ThreadSeconds() - t);
        }
    }
    state.counters["segments"] = parser.GetSegmentCount();
    state.counters["ms_100_lines"] = tSmall * 1e3;
    state.counters["ms_1000_lines"] = tLarge * 1e3;
    state.counters["growth_1000_over_100"] = tLarge / tSmall;
    state.counters["counts_ok"] = (nSmall == 100 && nLarge == 1000) ? 1 : 0;
}

std::string BenchLog()
{
    if (const char* p = std::getenv("CV_BENCH_LOG"); p && *p)
        return p;
    return bench::DefaultLog();
}

const bool g_registered = [] {
    const std::string path = BenchLog();
    const std::string name = path.substr(path.find_last_of('/') + 1);
    struct Case {
        const char* label;
        const char* pattern;
        const char* grepFlags;
        const char* ere;
    };
    const Case cases[] = {
        {"literal", "cache miss", "-E", "cache miss"},
        {"A*C", "A*C", "-E", "A.*C"},
        {"a[0-9]+;", "a[0-9]+;", "-E", "a[0-9]+;"},
        {"{error|warn}", "{error|warn}", "-iE", "error|warn"},
    };
    for (const Case& c : cases)
        benchmark::RegisterBenchmark(("Count/" + name + "/" + c.label).c_str(), BM_Count, path,
                                     std::string(c.pattern), std::string(c.grepFlags), std::string(c.ere))
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    benchmark::RegisterBenchmark("Adversary", BM_Adversary)->Iterations(1)->Unit(benchmark::kMillisecond);
    return true;
}();

} // namespace
