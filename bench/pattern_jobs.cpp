// Pattern Find All and Replace All in the text window over generated logs,
// each against the Unix tool run on the same file in the same run:
//   PatternFindAll     Find All (the listed lines formatted, as the window
//                      lists them) of patterns over the log of CV_BENCH_LOG
//                      (default: a 1 GiB log made by bench/make_log.sh), as
//                      time against `grep -E` of the same pattern written
//                      as an ERE (goal <= 3); the number of hits must equal
//                      `grep -o -E | wc -l`
//   PatternReplaceAll  Replace All in the buffer over a copy of the log's
//                      first CV_BENCH_REPLACE_MB MiB (default 300), as time
//                      against `sed -E 's/ERE/.../g'` writing the same
//                      result to a file (goal <= 3), and Replace All to a
//                      file the same way; the buffer and the file must
//                      equal sed's output byte for byte
// CV_BENCH_PATTERN_ONLY=N runs only the Nth pattern of each table (from 0).

#include "bench/bench_common.h"
#include "bench/bench_buffer.h"
#include "bench/bench_log.h"
#include "bench/bench_text_window.h"
#include "core/buffered_writer.h"
#include "core/search_flags.h"
#include "editor/edit_text.h"
#include "search/regular_parser.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

using namespace benchlog;
using bench::SameAsFile;

namespace {

struct PatternCase {
    const char* pszPattern;  // the window's pattern language
    const char* pszEre;      // the same for grep -E and sed -E
    const char* pszReplace;  // the window's replacement
    const char* pszSed;      // the same for sed -E
};

// Find All: a sparse pattern, frequent ones of the same shapes, one whose
// text lies inside, and one that has no text every match holds.
const PatternCase kFind[] = {
    {"id=[0-9]*77 ", "id=[0-9]*77 ", "", ""},
    {"took [0-9]+ms", "took [0-9]+ms", "", ""},
    {"(GET|PUT) /api", "(GET|PUT) /api", "", ""},
    {"{error}", "[Ee][Rr][Rr][Oo][Rr]", "", ""},
    {"[0-9]*77 ", "[0-9]*77 ", "", ""},
    {"[A-Z][A-Z][A-Z][A-Z][A-Z]", "[A-Z][A-Z][A-Z][A-Z][A-Z]", "", ""},
};

// Replace All: a fixed replacement and one made of a segment's text.
const PatternCase kReplace[] = {
    {"took [0-9]+ms", "took [0-9]+ms", "took some time", "took some time"},
    {"took [0-9]+ms", "took ([0-9]+)ms", "%02 ms", "\\1 ms"},
};

bool Selected(size_t nIndex)
{
    const char* p = std::getenv("CV_BENCH_PATTERN_ONLY");
    return !p || size_t(std::atoi(p)) == nIndex;
}

const std::string& FindLog()
{
    static const std::string path = [] {
        if (const char* p = std::getenv("CV_BENCH_LOG"))
            return std::string(p);
        if (!std::getenv("CV_BENCH_LOG_SIZE"))
            setenv("CV_BENCH_LOG_SIZE", "1G", 1);
        return TheLog().path;
    }();
    return path;
}

void BM_PatternFindAll(benchmark::State& state)
{
    const std::string& log = FindLog();
    IndexedText text(log, ENCODING_UTF8, LINE_END_UNIX);
    if (!text.ok) {
        state.SkipWithError("cannot index the log");
        return;
    }
    CRegularParser parser;
    for (auto _ : state) {
        double tOursAll = 0, tGrepAll = 0;
        bool bEqual = true;
        for (size_t k = 0; k < std::size(kFind); ++k) {
            if (!Selected(k))
                continue;
            const PatternCase& c = kFind[k];
            // grep -E listing the lines, as Find All lists them.
            const std::string ere = bench::Quote(c.pszEre);
            const double tGrep =
                TimeCommand("LC_ALL=C grep -E " + ere + " " + bench::Quote(log) + " | wc -l", nullptr);
            long long nHits = 0, nLines = 0;
            TimeCommand("LC_ALL=C grep -o -E " + ere + " " + bench::Quote(log) + " | wc -l", &nHits);
            TimeCommand("LC_ALL=C grep -c -E " + ere + " " + bench::Quote(log), &nLines);
            parser.Reset();
            parser.ParseRegularExpression(QString::fromUtf8(c.pszPattern));
            parser.SetTextEditor(text.w.get());
            const int64_t nBefore = g_nTotalMatches;
            const double t = Now();
            text.w->FindAll(nullptr, QStringLiteral("log"), FR_REGULAR_EXPRESSION);
            const double tOurs = Now() - t;
            const int64_t nCount = g_nTotalMatches - nBefore;
            parser.SetTextEditor(nullptr);
            const bool bSame = nCount == nHits;
            bEqual = bEqual && bSame;
            tOursAll += tOurs;
            tGrepAll += tGrep;
            std::printf("Find All %-16s %lld hits in %.2f s; grep -E %.2f s (%lld hits, %lld lines): %.2f x grep; "
                        "hits equal: %s\n",
                        c.pszPattern, static_cast<long long>(nCount), tOurs, tGrep, nHits, nLines, tOurs / tGrep,
                        bSame ? "yes" : "NO");
            std::fflush(stdout);
            state.counters[std::string("time_vs_grep_") + std::to_string(k)] = tOurs / tGrep;
        }
        state.SetIterationTime(tOursAll);
        state.counters["hits_equal"] = bEqual;
    }
    parser.Reset();
}
BENCHMARK(BM_PatternFindAll)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_PatternReplaceAll(benchmark::State& state)
{
    const std::string& log = FindLog();
    const char* pszMb = std::getenv("CV_BENCH_REPLACE_MB");
    const long long nMb = pszMb && std::atoll(pszMb) > 0 ? std::atoll(pszMb) : 300;
    QTemporaryDir dir;
    const std::string copy = dir.filePath(QStringLiteral("copy.txt")).toStdString();
    const std::string sedOut = dir.filePath(QStringLiteral("sed.txt")).toStdString();
    const std::string ours = dir.filePath(QStringLiteral("ours.txt")).toStdString();
    // Whole lines only.
    if (!Run("head -c " + std::to_string(nMb << 20) + " " + bench::Quote(log) + " | sed '$d' > " +
             bench::Quote(copy))) {
        state.SkipWithError("cannot copy the log");
        return;
    }
    CRegularParser parser;
    for (auto _ : state) {
        double tOursAll = 0;
        bool bEqual = true;
        for (size_t k = 0; k < std::size(kReplace); ++k) {
            if (!Selected(k))
                continue;
            const PatternCase& c = kReplace[k];
            Run("cat " + bench::Quote(copy) + " > /dev/null");
            const double tSed = TimeCommand("LC_ALL=C sed -E " +
                                                bench::Quote(std::string("s/") + c.pszEre + "/" + c.pszSed + "/g") +
                                                " " + bench::Quote(copy) + " > " + bench::Quote(sedOut),
                                            nullptr);
            double tOurs = 0, tFile = 0;
            int64_t nCount = 0;
            bool bSame = false, bFileSame = false;
            {
                IndexedText text(copy, ENCODING_UTF8, LINE_END_UNIX);
                if (!text.ok) {
                    state.SkipWithError("cannot index the copy");
                    return;
                }
                parser.Reset();
                parser.ParseRegularExpression(QString::fromUtf8(c.pszPattern));
                parser.ParseReplaceString(QString::fromUtf8(c.pszReplace));
                parser.SetTextEditor(text.w.get());
                // The form that writes a new file (quick mode, or above the
                // size set for replacing in place).
                const int fd = open(ours.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                double t = Now();
                BeginBufferedWrite();
                int r = text.w->ReplaceAllToFile(nullptr, QStringLiteral("copy"),
                                                 FR_REGULAR_EXPRESSION | FR_REPLACE_ALL, fd);
                if (EndBufferedWrite(fd) != 1)
                    r = 0;
                close(fd);
                tFile = Now() - t;
                bFileSame = r == 1 && Run("cmp -s " + bench::Quote(ours) + " " + bench::Quote(sedOut));
                const int64_t nBefore = g_nTotalMatches;
                t = Now();
                text.w->ReplaceAll(nullptr, QStringLiteral("copy"), FR_REGULAR_EXPRESSION | FR_REPLACE_ALL);
                tOurs = Now() - t;
                nCount = g_nTotalMatches - nBefore;
                parser.SetTextEditor(nullptr);
                bSame = SameAsFile(text.buffer, sedOut);
            }
            bEqual = bEqual && bSame && bFileSame;
            tOursAll += tOurs;
            std::printf("Replace All %-14s by %-15s in %lld MiB: %lld hits in %.2f s; sed -E %.2f s: %.2f x sed; "
                        "same bytes as sed: %s; to a file %.2f s: %.2f x sed, same bytes: %s\n",
                        c.pszPattern, c.pszReplace, nMb, static_cast<long long>(nCount), tOurs, tSed, tOurs / tSed,
                        bSame ? "yes" : "NO", tFile, tFile / tSed, bFileSame ? "yes" : "NO");
            std::fflush(stdout);
            state.counters[std::string("time_vs_sed_") + std::to_string(k)] = tOurs / tSed;
            state.counters[std::string("file_vs_sed_") + std::to_string(k)] = tFile / tSed;
        }
        state.SetIterationTime(tOursAll);
        state.counters["bytes_equal"] = bEqual;
    }
    parser.Reset();
}
BENCHMARK(BM_PatternReplaceAll)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
