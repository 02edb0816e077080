// Search in the text window over the 2 GiB log (bench/bench_log.h), each
// figure against a reference measured in the same run:
//   FindAllCount     Find All of a literal with "only export the count", as
//                    speed against `grep -o -F | wc -l` (goal >= 0.5; the
//                    counts must be equal)
//   FindNextToEnd    Find Next from the top to a literal first found near the
//                    end, as speed against `grep -b -m1 -F` (goal >= 0.5)
//   FindAllUtf16     Find All of a literal in a UTF-16 LE copy of the log's
//                    first CV_BENCH_UTF16_MB MiB (default 256), where every
//                    hit converts its row for the character check, as time
//                    against the same text in UTF-8
//   PatternPrevious  pattern Find Previous with the caret 4 KiB before the
//                    end (windows growing backwards from the caret), as time
//                    against Find Next over the same 4 KiB (goal <= 2) and
//                    over the first window's 1 MiB
//   ReplaceAllBuffer plain Replace All in the buffer of a 1 GiB copy of the
//                    log (about a million hits), as time against `sed
//                    's/x/y/g'` writing the same result to a file (goal <= 2),
//                    with the growth of resident memory; the result is
//                    compared with sed's byte for byte
//   ReplaceAllDense  plain Replace All in the buffer of "e" by "X" over a
//                    10 MB document of lines of 99 "e" (9.9 million hits),
//                    as time against `sed 's/e/X/g'` to a file (goal <= 2),
//                    and the peak resident memory above the open document
//                    against the document's size (goal <= 10); the result is
//                    compared with sed's byte for byte
//   ReplaceAllFile   Replace All to a file over the 2 GiB log (about a
//                    million hits), as speed against the same sed (goal >= 1)
//   PatternLongLine  pattern Find All and Replace All to a file of "a" over
//                    one line "abab..." of 64,000 and 256,000 characters, as
//                    time against the same line of 16,000, divided by the
//                    growth of the length (linear: 1; goal <= 1.5 per 4x);
//                    Replace All in the buffer the same way (goal <= 1.5
//                    per 4x), its buffer compared with the file written
//   FindAllResults   Find All on a worker into an output window over a
//                    document of CV_BENCH_RESULT_LINES lines (default
//                    2,000,000), each a hit, then the window cleared: the
//                    resident memory the results took and what stays after
//                    the clear, against what stays of the same lines in a
//                    list cleared with Qt's clear (the window's way before;
//                    goal: the window keeps <= 0.1 of the growth)
//   ScriptReplaceAll a script's FND: block (INFO by information, no
//                    commands) run as Replace All to a file over a 256 MiB
//                    copy of the log, as the main frame runs it, as time
//                    against `sed 's/INFO/information/g'` to a file (goal
//                    <= 2, the same bytes); and blocks with a command (per
//                    match work: the pattern engine's way) for the record

#include "bench/bench_app.h"
#include "bench/bench_buffer.h"
#include "bench/bench_common.h"
#include "bench/bench_log.h"
#include "bench/bench_text_window.h"
#include "core/buffered_writer.h"
#include "core/ui/dlg_output_window.h"
#include "core/search_flags.h"
#include "core/window_messages.h"
#include "editor/edit_text.h"
#include "search/regular_parser.h"
#include "text/buffer_search.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <QStringList>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

using namespace benchlog;
using bench::SameAsFile;

namespace {

// An ASCII literal as a find entry and the prepared buffer search.
struct Literal {
    std::string bytes;
    std::u16string text;
    struFRData entry{};
    Literal(const std::string& s, int nEncoding, int nBomLength)
    {
        text.assign(s.begin(), s.end());
        int nOptions = FR_MATCH_CASE;
        if (nEncoding == ENCODING_UTF16LE) {
            for (char c : s) {
                bytes.push_back(c);
                bytes.push_back('\0');
            }
            nOptions |= FR_UTF16 | FR_UTF16_LE;
        } else {
            bytes = s;
        }
        entry = {int(bytes.size()), bytes.data(), int(text.size()), text.data()};
        g_pCurFindData = &entry;
        SetBufferSearchPattern(bytes.data(), int(bytes.size()), nOptions, nBomLength);
    }
    ~Literal() { g_pCurFindData = nullptr; }
};

// The replace entry (ASCII, as bytes of UTF-8).
struct Replacement {
    std::string bytes;
    std::u16string text;
    struFRData entry{};
    explicit Replacement(const std::string& s) : bytes(s), text(s.begin(), s.end())
    {
        entry = {int(bytes.size()), bytes.data(), int(text.size()), text.data()};
        g_pCurReplaceData = &entry;
    }
    ~Replacement() { g_pCurReplaceData = nullptr; }
};

IndexedText& TheIndexedLog()
{
    static IndexedText log(TheLog().path, ENCODING_UTF8, LINE_END_UNIX);
    return log;
}

int64_t FindAllCount(CEditText& w)
{
    g_bExportCountOnly = 1;
    const int64_t nBefore = g_nTotalMatches;
    w.FindAll(nullptr, QStringLiteral("log"), 0);
    g_bExportCountOnly = 0;
    return g_nTotalMatches - nBefore;
}

void BM_FindAllCount(benchmark::State& state)
{
    IndexedText& log = TheIndexedLog();
    if (!TheLog().ok || !log.ok) {
        state.SkipWithError("cannot index the log");
        return;
    }
    const std::string lit = "cache miss";
    Literal literal(lit, ENCODING_UTF8, 0);
    for (auto _ : state) {
        long long nGrep = 0;
        const double tGrep = TimeCommand("LC_ALL=C grep -o -F '" + lit + "' '" + TheLog().path + "' | wc -l", &nGrep);
        const double t = Now();
        const int64_t nCount = FindAllCount(*log.w);
        const double tOurs = Now() - t;
        state.SetIterationTime(tOurs);
        state.counters["speed_vs_grep"] = tGrep / tOurs;
        state.counters["counts_equal"] = nCount == nGrep;
        std::printf("Find All \"%s\": %lld hits in %.2f s, grep -o | wc -l %lld in %.2f s: %.2f\n", lit.c_str(),
                    static_cast<long long>(nCount), tOurs, nGrep, tGrep, tGrep / tOurs);
    }
}
BENCHMARK(BM_FindAllCount)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_FindAllResults(benchmark::State& state)
{
    static benchapp::OffscreenApp env("bench_edit_search");
    const char* pszLines = std::getenv("CV_BENCH_RESULT_LINES");
    const int64_t nLines = pszLines ? std::atoll(pszLines) : 2000000;
    const std::string path = env.Path("results.txt");
    {
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) {
            state.SkipWithError("cannot write the document");
            return;
        }
        for (int64_t i = 0; i < nLines; ++i)
            std::fprintf(f, "2026-12-17 01:02:03 INFO request %lld took %lld ms\n", static_cast<long long>(i),
                         static_cast<long long>(i % 997));
        std::fclose(f);
    }
    for (auto _ : state) {
        // The reference: the same lines made on a worker into a list that
        // Qt's clear empties.
        int64_t nListGrown = 0, nListKept = 0;
        {
            const int64_t nBefore = ResidentBytes();
            QStringList lines;
            std::thread worker([&] {
                for (int64_t i = 0; i < nLines; ++i)
                    lines << QStringLiteral("results[%1]: 2026-12-17 01:02:03 INFO request %1 took %2 ms")
                                 .arg(i + 1)
                                 .arg(i % 997);
            });
            worker.join();
            nListGrown = ResidentBytes() - nBefore;
            lines.clear();
            nListKept = ResidentBytes() - nBefore;
            lines = QStringList();
        }
        int64_t nGrown = 0, nKept = 0, nListed = 0;
        double tFind = 0;
        {
            IndexedText text(path, ENCODING_UTF8, LINE_END_UNIX);
            if (!text.ok) {
                state.SkipWithError("cannot index the document");
                return;
            }
            Literal literal("INFO", ENCODING_UTF8, 0);
            CDlgOutputWindow output;
            const int64_t nBefore = ResidentBytes();
            const double t = Now();
            std::thread worker([&] { text.w->FindAll(&output, QStringLiteral("results"), 0); });
            worker.join();
            // The frame's summary line, which moves the worker's last lines in.
            output.AddText(QStringLiteral("Find all"));
            tFind = Now() - t;
            nListed = output.GetLineCount();
            nGrown = ResidentBytes() - nBefore;
            output.ClearLines();
            nKept = ResidentBytes() - nBefore;
        }
        state.SetIterationTime(tFind);
        const double kept = nGrown > 0 ? double(nKept) / double(nGrown) : 0;
        const double listKept = nListGrown > 0 ? double(nListKept) / double(nListGrown) : 0;
        state.counters["kept_vs_grown"] = kept;
        state.counters["list_kept_vs_grown"] = listKept;
        std::printf("Find All of %lld hits into an output window: %lld lines in %.2f s, resident +%.1f MB, after the "
                    "clear +%.1f MB (%.3f of it, goal <= 0.1); a list cleared with clear(): +%.1f MB, then +%.1f "
                    "MB (%.3f)\n",
                    static_cast<long long>(nLines), static_cast<long long>(nListed), tFind, double(nGrown) / 1e6,
                    double(nKept) / 1e6, kept, double(nListGrown) / 1e6, double(nListKept) / 1e6, listKept);
    }
    std::remove(path.c_str());
}
BENCHMARK(BM_FindAllResults)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_FindNextToEnd(benchmark::State& state)
{
    IndexedText& log = TheIndexedLog();
    if (!TheLog().ok || !log.ok) {
        state.SkipWithError("cannot index the log");
        return;
    }
    CEditText& w = *log.w;
    // The id of a line near the end: random, so found there first (or
    // earlier, which grep then finds too).
    const int64_t nTotal = log.buffer.GetTotalLength();
    char tail[4096] = {};
    log.buffer.ReadData(nTotal - 4000, tail, 4000);
    const char* p = std::strstr(tail, "id=");
    const std::string lit = p ? std::string(p, 11) : std::string("id=");
    Literal literal(lit, ENCODING_UTF8, 0);
    for (auto _ : state) {
        long long nGrepLine = 0;
        const double tGrep =
            TimeCommand("LC_ALL=C grep -b -m1 -F '" + lit + "' '" + TheLog().path + "' | cut -d: -f1", &nGrepLine);
        w.SetCaretByOffset(0, 1);
        w.m_nCaretOffset = 0;
        const double t = Now();
        const int r = w.FindNext(nullptr, QString(), FR_SINGLE_STEP);
        const double tOurs = Now() - t;
        const int64_t nHit = w.PositionToOffset(w.m_nAnchorLine, w.m_nAnchorByte);
        const int64_t nLineStart = w.RowToOffset(w.m_nAnchorLine);
        state.SetIterationTime(tOurs);
        state.counters["speed_vs_grep"] = tGrep / tOurs;
        state.counters["same_line"] = r == 1 && nLineStart == nGrepLine;
        std::printf("Find Next \"%s\": hit at %lld (%.1f%% into the log) in %.3f s, grep -b -m1 %.3f s: %.2f\n",
                    lit.c_str(), static_cast<long long>(nHit), 100.0 * double(nHit) / double(nTotal), tOurs, tGrep,
                    tGrep / tOurs);
    }
}
BENCHMARK(BM_FindNextToEnd)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_FindAllUtf16(benchmark::State& state)
{
    if (!TheLog().ok) {
        state.SkipWithError("no log");
        return;
    }
    const char* pMb = std::getenv("CV_BENCH_UTF16_MB");
    const long long nMb = pMb && std::atoll(pMb) > 0 ? std::atoll(pMb) : 256;
    const std::string dir = TheLog().dir.path().toStdString();
    const std::string utf8 = dir + "/head8.txt", utf16 = dir + "/head16.txt";
    // Whole lines only, so both convert alike.
    if (!Run("head -c " + std::to_string(nMb << 20) + " '" + TheLog().path + "' | sed '$d' > '" + utf8 + "'") ||
        !Run("{ printf '\\377\\376'; iconv -f UTF-8 -t UTF-16LE '" + utf8 + "'; } > '" + utf16 + "'")) {
        state.SkipWithError("cannot make the UTF-16 copy");
        return;
    }
    const std::string lit = "cache miss";
    for (auto _ : state) {
        double tSide[2] = {}, tUnchecked = 0;
        int64_t nSide[2] = {};
        for (int k = 0; k < 2; ++k) {
            IndexedText text(k ? utf16 : utf8, k ? ENCODING_UTF16LE : ENCODING_UTF8, LINE_END_UNIX);
            if (!text.ok) {
                state.SkipWithError("cannot index the copies");
                return;
            }
            Literal literal(lit, k ? ENCODING_UTF16LE : ENCODING_UTF8, text.w->m_nBomLength);
            double t = Now();
            nSide[k] = FindAllCount(*text.w);
            tSide[k] = Now() - t;
            if (k) {
                // The same search with the character check off (the hex
                // bit): what the 16-bit byte search alone costs.
                SetBufferSearchPattern(literal.bytes.data(), int(literal.bytes.size()),
                                       FR_MATCH_CASE | FR_HEX_MODE | FR_UTF16 | FR_UTF16_LE, text.w->m_nBomLength);
                t = Now();
                FindAllCount(*text.w);
                tUnchecked = Now() - t;
            }
        }
        state.SetIterationTime(tSide[1]);
        state.counters["utf16_x_utf8"] = tSide[1] / tSide[0];
        state.counters["unchecked_x_utf8"] = tUnchecked / tSide[0];
        state.counters["counts_equal"] = nSide[0] == nSide[1];
        std::printf("Find All \"%s\" in %lld MiB: UTF-8 %lld hits %.2f s, UTF-16 LE %lld hits %.2f s: %.2f x "
                    "(without the check %.2f s: %.2f x)\n",
                    lit.c_str(), nMb, static_cast<long long>(nSide[0]), tSide[0], static_cast<long long>(nSide[1]),
                    tSide[1], tSide[1] / tSide[0], tUnchecked, tUnchecked / tSide[0]);
    }
    std::remove(utf8.c_str());
    std::remove(utf16.c_str());
}
BENCHMARK(BM_FindAllUtf16)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_PatternPrevious(benchmark::State& state)
{
    IndexedText& log = TheIndexedLog();
    if (!TheLog().ok || !log.ok) {
        state.SkipWithError("cannot index the log");
        return;
    }
    CEditText& w = *log.w;
    CRegularParser parser;
    parser.ParseRegularExpression(QStringLiteral("cache miss"));
    parser.SetTextEditor(&w);
    const int64_t nTotal = log.buffer.GetTotalLength();
    const auto timed = [&](int64_t nOffset, bool bPrevious) {
        w.SetCaretByOffset(nOffset, 1);
        w.m_nCaretOffset = nOffset;
        const uint32_t nFlags = FR_REGULAR_EXPRESSION | FR_SINGLE_STEP;
        const double t = Now();
        const int r = bPrevious ? w.FindPrevious(nullptr, QString(), nFlags) : w.FindNext(nullptr, QString(), nFlags);
        return std::make_pair(r, Now() - t);
    };
    for (auto _ : state) {
        const int64_t nCaret = nTotal - 4096;
        const auto [rStart, tStart] = timed(1 << 20, true);
        const auto [rEnd, tEnd] = timed(nCaret, true);
        // Where the match found ends (the caret's offset after the search).
        const int64_t nFrom = w.m_nCaretOffset;
        // Find Next over the same 4 KiB: from 4 KiB before the caret (the
        // match found backwards lies within them here), and over the first
        // window's span.
        const auto [rNext, tNext] = timed(nCaret - 4096, false);
        const auto [rWindow, tWindow] = timed(nCaret - (int64_t(1) << 20), false);
        state.SetIterationTime(tEnd);
        state.counters["previous_x_next_4k"] = tEnd / tNext;
        state.counters["previous_x_next_1m"] = tEnd / tWindow;
        state.counters["found"] = rStart == 1 && rEnd == 1 && rNext == 1 && rWindow == 1;
        std::printf("pattern Find Previous 4 KiB before the end of %.0f MiB: %.4f s (the match ends %lld bytes before "
                    "the caret); 1 MiB into the log %.4f s; Find Next from 4 KiB before the caret %.4f s: %.1f x (goal <= "
                    "2); Find Next from 1 MiB before the caret %.4f s: %.2f x\n",
                    double(nTotal) / 1048576.0, tEnd, static_cast<long long>(nCaret - nFrom), tStart, tNext,
                    tEnd / tNext, tWindow, tEnd / tWindow);
    }
    parser.Reset();
}
BENCHMARK(BM_PatternPrevious)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ReplaceAllBuffer(benchmark::State& state)
{
    if (!TheLog().ok) {
        state.SkipWithError("no log");
        return;
    }
    const std::string dir = TheLog().dir.path().toStdString();
    const std::string copy = dir + "/head1g.txt", sedOut = dir + "/sed1g.txt";
    if (!Run("head -c 1G '" + TheLog().path + "' | sed '$d' > '" + copy + "'")) {
        state.SkipWithError("cannot make the copy");
        return;
    }
    const std::string from = "ERROR", to = "FAULT";
    for (auto _ : state) {
        long long nSedMaxKb = 0;
        const double tSed = TimeCommand("LC_ALL=C /usr/bin/time -f %M sed 's/" + from + "/" + to + "/g' '" + copy +
                                            "' 2>&1 > '" + sedOut + "'",
                                        &nSedMaxKb);
        double tOurs = 0;
        int64_t nCount = 0, nGrowth = 0;
        bool bSame = false;
        {
            IndexedText text(copy, ENCODING_UTF8, LINE_END_UNIX);
            if (!text.ok) {
                state.SkipWithError("cannot index the copy");
                return;
            }
            Literal literal(from, ENCODING_UTF8, 0);
            Replacement replacement(to);
            const int64_t nBefore = g_nTotalMatches, nResident = ResidentBytes();
            const double t = Now();
            text.w->ReplaceAll(nullptr, QStringLiteral("copy"), FR_REPLACE_ALL);
            tOurs = Now() - t;
            nGrowth = ResidentBytes() - nResident;
            nCount = g_nTotalMatches - nBefore;
            bSame = SameAsFile(text.buffer, sedOut);
        }
        state.SetIterationTime(tOurs);
        state.counters["time_vs_sed"] = tOurs / tSed;
        state.counters["same_as_sed"] = bSame;
        std::printf("Replace All \"%s\" in 1 GiB: %lld hits in %.2f s, resident +%.0f MB; sed %.2f s (max %.0f MB "
                    "resident): %.2f x; same bytes as sed: %s\n",
                    from.c_str(), static_cast<long long>(nCount), tOurs, double(nGrowth) / 1e6, tSed,
                    double(nSedMaxKb) / 1e3, tOurs / tSed, bSame ? "yes" : "NO");
    }
    std::remove(copy.c_str());
    std::remove(sedOut.c_str());
}
BENCHMARK(BM_ReplaceAllBuffer)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ReplaceAllDense(benchmark::State& state)
{
    QTemporaryDir dir;
    const std::string path = dir.path().toStdString() + "/dense.txt", sedOut = dir.path().toStdString() + "/sed.txt";
    const int64_t nSize = 10000000;
    {
        std::string line(99, 'e');
        line += '\n';
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) {
            state.SkipWithError("cannot write the document");
            return;
        }
        for (int64_t n = 0; n < nSize; n += int64_t(line.size()))
            std::fwrite(line.data(), 1, line.size(), f);
        std::fclose(f);
    }
    for (auto _ : state) {
        // The file is read once before, so neither side reads it from disk.
        Run("cat '" + path + "' > /dev/null");
        const double tSed = TimeCommand("LC_ALL=C sed 's/e/X/g' '" + path + "' > '" + sedOut + "'", nullptr);
        double tOurs = 0;
        int64_t nCount = 0, nPeak = 0;
        bool bSame = false;
        {
            IndexedText text(path, ENCODING_UTF8, LINE_END_UNIX);
            if (!text.ok) {
                state.SkipWithError("cannot index the document");
                return;
            }
            Literal literal("e", ENCODING_UTF8, 0);
            Replacement replacement("X");
            const int64_t nBefore = g_nTotalMatches, nOpen = ResidentBytes();
            bench::ResetPeakResident();
            const double t = Now();
            text.w->ReplaceAll(nullptr, QStringLiteral("dense"), FR_REPLACE_ALL);
            tOurs = Now() - t;
            nPeak = bench::PeakResidentBytes() - nOpen;
            nCount = g_nTotalMatches - nBefore;
            bSame = SameAsFile(text.buffer, sedOut);
        }
        state.SetIterationTime(tOurs);
        state.counters["time_vs_sed"] = tOurs / tSed;
        state.counters["peak_vs_size"] = double(nPeak) / double(nSize);
        state.counters["same_as_sed"] = bSame;
        std::printf("Replace All \"e\" by \"X\" in 10 MB: %lld hits in %.2f s, peak resident +%.1f MB (%.2f x the "
                    "document, goal <= 10); sed %.2f s: %.2f x (goal <= 2); same bytes as sed: %s\n",
                    static_cast<long long>(nCount), tOurs, double(nPeak) / 1e6, double(nPeak) / double(nSize), tSed,
                    tOurs / tSed, bSame ? "yes" : "NO");
    }
    std::remove(sedOut.c_str());
}
BENCHMARK(BM_ReplaceAllDense)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ReplaceAllFile(benchmark::State& state)
{
    IndexedText& log = TheIndexedLog();
    if (!TheLog().ok || !log.ok) {
        state.SkipWithError("cannot index the log");
        return;
    }
    const std::string dir = TheLog().dir.path().toStdString();
    const std::string ours = dir + "/replaced.txt", sedOut = dir + "/sed.txt";
    const std::string from = "DELETE", to = "REMOVE";
    Literal literal(from, ENCODING_UTF8, 0);
    Replacement replacement(to);
    for (auto _ : state) {
        const double tSed =
            TimeCommand("LC_ALL=C sed 's/" + from + "/" + to + "/g' '" + TheLog().path + "' > '" + sedOut + "'", nullptr);
        const int fd = open(ours.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int64_t nBefore = g_nTotalMatches;
        const double t = Now();
        BeginBufferedWrite();
        int r = log.w->ReplaceAllToFile(nullptr, QStringLiteral("log"), FR_REPLACE_ALL, fd);
        if (EndBufferedWrite(fd) != 1)
            r = 0;
        close(fd);
        const double tOurs = Now() - t;
        const int64_t nCount = g_nTotalMatches - nBefore;
        const bool bSame = r == 1 && Run("cmp -s '" + ours + "' '" + sedOut + "'");
        state.SetIterationTime(tOurs);
        state.counters["speed_vs_sed"] = tSed / tOurs;
        state.counters["same_as_sed"] = bSame;
        std::printf("Replace All to a file \"%s\" over the log: %lld hits in %.2f s (%.0f MB/s); sed %.2f s: %.2f; "
                    "same bytes as sed: %s\n",
                    from.c_str(), static_cast<long long>(nCount), tOurs,
                    double(log.buffer.GetTotalLength()) / tOurs / 1e6, tSed, tSed / tOurs, bSame ? "yes" : "NO");
    }
    std::remove(ours.c_str());
    std::remove(sedOut.c_str());
}
BENCHMARK(BM_ReplaceAllFile)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_PatternLongLine(benchmark::State& state)
{
    // Small files of its own: the log is not needed.
    QTemporaryDir tmp;
    const std::string dir = tmp.path().toStdString();
    CRegularParser parser;
    parser.ParseRegularExpression(QStringLiteral("a"));
    parser.ParseReplaceString(QStringLiteral("x"));
    const std::string replaced = dir + "/long_replaced.txt";
    for (auto _ : state) {
        const int64_t lengths[] = {16000, 64000, 256000};
        double tFind[3] = {}, tReplace[3] = {}, tBuffer[3] = {};
        bool bCounts = true, bSame = true;
        for (int k = 0; k < 3; ++k) {
            const std::string path = dir + "/long" + std::to_string(lengths[k]) + ".txt";
            {
                std::string line;
                for (int64_t i = 0; i < lengths[k] / 2; ++i)
                    line += "ab";
                FILE* f = std::fopen(path.c_str(), "wb");
                if (!f) {
                    state.SkipWithError("cannot write the line");
                    return;
                }
                std::fwrite(line.data(), 1, line.size(), f);
                std::fputs("\n", f);
                std::fclose(f);
            }
            IndexedText text(path, ENCODING_UTF8, LINE_END_UNIX);
            if (!text.ok) {
                state.SkipWithError("cannot index the line");
                return;
            }
            parser.SetTextEditor(text.w.get());
            g_bExportCountOnly = 1;
            const int64_t nBefore = g_nTotalMatches;
            double t = Now();
            text.w->FindAll(nullptr, QStringLiteral("long"), FR_REGULAR_EXPRESSION);
            tFind[k] = Now() - t;
            g_bExportCountOnly = 0;
            bCounts = bCounts && g_nTotalMatches - nBefore == lengths[k] / 2;
            const int fd = open(replaced.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            t = Now();
            BeginBufferedWrite();
            text.w->ReplaceAllToFile(nullptr, QStringLiteral("long"), FR_REGULAR_EXPRESSION | FR_REPLACE_ALL, fd);
            EndBufferedWrite(fd);
            close(fd);
            tReplace[k] = Now() - t;
            // Replace All in the buffer edits the line at every match; "a"
            // by "x" gives what the file got.
            parser.SetTextEditor(text.w.get());
            t = Now();
            text.w->ReplaceAll(nullptr, QStringLiteral("long"), FR_REGULAR_EXPRESSION | FR_REPLACE_ALL);
            tBuffer[k] = Now() - t;
            bSame = bSame && SameAsFile(text.buffer, replaced);
            parser.SetTextEditor(nullptr);
            std::remove(path.c_str());
        }
        state.SetIterationTime(tFind[2]);
        // Time per length against the shortest line; per 4x of the length.
        const double f64 = tFind[1] / tFind[0] / 4, f256 = std::sqrt(tFind[2] / tFind[0] / 16);
        const double r64 = tReplace[1] / tReplace[0] / 4, r256 = std::sqrt(tReplace[2] / tReplace[0] / 16);
        state.counters["find_64k_per_4x"] = f64;
        state.counters["find_256k_per_4x"] = f256;
        state.counters["replace_64k_per_4x"] = r64;
        state.counters["replace_256k_per_4x"] = r256;
        const double b64 = tBuffer[1] / tBuffer[0] / 4, b256 = std::sqrt(tBuffer[2] / tBuffer[0] / 16);
        state.counters["buffer_64k_per_4x"] = b64;
        state.counters["buffer_256k_per_4x"] = b256;
        state.counters["counts_right"] = bCounts;
        state.counters["buffer_equal"] = bSame;
        std::printf("pattern Find All of \"a\" over one line of 16,000 / 64,000 / 256,000 characters: %.4f / %.4f / "
                    "%.4f s; per 4x the length: %.2f (64,000), %.2f (256,000)\n",
                    tFind[0], tFind[1], tFind[2], f64, f256);
        std::printf("pattern Replace All to a file, the same lines: %.4f / %.4f / %.4f s; per 4x the length: %.2f "
                    "(64,000), %.2f (256,000); counts right: %s\n",
                    tReplace[0], tReplace[1], tReplace[2], r64, r256, bCounts ? "yes" : "NO");
        std::printf("pattern Replace All in the buffer, the same lines: %.4f / %.4f / %.4f s; per 4x the length: "
                    "%.2f (64,000), %.2f (256,000); buffer equal to the file: %s\n",
                    tBuffer[0], tBuffer[1], tBuffer[2], b64, b256, bSame ? "yes" : "NO");
    }
    std::remove(replaced.c_str());
    parser.Reset();
}
BENCHMARK(BM_PatternLongLine)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The main frame's part of a script's FND: block: Replace All to a file in
// the text window.
class ScriptToFile : public CMessageTarget {
public:
    ScriptToFile(CEditText& w, std::string path) : m_w(w), m_path(std::move(path)) {}
    int64_t WindowProc(uint32_t nMsg, uint64_t wParam, int64_t) override
    {
        if (nMsg != WM_REPLACE_ALL)
            return 0;
        g_regularParser.SetTextEditor(&m_w);
        const int fd = open(m_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        BeginBufferedWrite();
        result = m_w.ReplaceAllToFile(nullptr, QStringLiteral("log"), uint32_t(wParam), fd);
        if (EndBufferedWrite(fd) != 1)
            result = 0;
        close(fd);
        g_regularParser.SetTextEditor(nullptr);
        return 0;
    }
    int result = 0;

private:
    CEditText& m_w;
    std::string m_path;
};

void BM_ScriptReplaceAll(benchmark::State& state)
{
    if (!TheLog().ok) {
        state.SkipWithError("cannot make the log");
        return;
    }
    const std::string dir = TheLog().dir.path().toStdString();
    const std::string copy = dir + "/head256m.txt", sedOut = dir + "/sed256m.txt", ours = dir + "/script256m.txt";
    if (!Run("head -c 256M '" + TheLog().path + "' | sed '$d' > '" + copy + "'")) {
        state.SkipWithError("cannot copy the log");
        return;
    }
    IndexedText text(copy, ENCODING_UTF8, LINE_END_UNIX);
    if (!text.ok) {
        state.SkipWithError("cannot index the copy");
        return;
    }
    auto writeScript = [&](const char* pszName, const std::string& body) {
        const std::string path = dir + "/" + pszName;
        FILE* f = std::fopen(path.c_str(), "wb");
        if (f) {
            std::fputs(body.c_str(), f);
            std::fclose(f);
        }
        return QString::fromStdString(path);
    };
    const QString plain = writeScript("plain.ZMK", "FND:INFO\nREP:information\n");
    const QString counted = writeScript("counted.ZMK", "set n = 0\nFND:INFO\ncalc n = %{n} + 1\nREP:information\n");
    // A command that changes nothing: the engine's way for the same block,
    // as every script took before the byte search.
    const QString engine = writeScript("engine.ZMK", "FND:INFO\nset z = 1\nREP:information\n");
    ScriptToFile target(*text.w, ours);
    for (auto _ : state) {
        const double tSed =
            TimeCommand("LC_ALL=C sed 's/INFO/information/g' '" + copy + "' > '" + sedOut + "'", nullptr);
        int64_t nBefore = g_nTotalMatches;
        double t = Now();
        const int r = RunScriptFile(plain, 0, &target);
        const double tOurs = Now() - t;
        const int64_t nCount = g_nTotalMatches - nBefore;
        const bool bSame = r == 1 && target.result == 1 && Run("cmp -s '" + ours + "' '" + sedOut + "'");

        // CV_BENCH_FIXED_ONLY=1 skips the engine's blocks (for a profile).
        if (std::getenv("CV_BENCH_FIXED_ONLY")) {
            state.SetIterationTime(tOurs);
            state.counters["time_vs_sed"] = tOurs / tSed;
            state.counters["same_as_sed"] = bSame;
            std::printf("script Replace All over 256 MiB: %lld hits in %.2f s; sed %.2f s: %.2f x; same: %s\n",
                        static_cast<long long>(nCount), tOurs, tSed, tOurs / tSed, bSame ? "yes" : "NO");
            continue;
        }
        nBefore = g_nTotalMatches;
        t = Now();
        const int rCounted = RunScriptFile(counted, 0, &target);
        const double tCounted = Now() - t;
        const bool bCountedSame = rCounted == 1 && target.result == 1 && Run("cmp -s '" + ours + "' '" + sedOut + "'") &&
                                  g_regularParser.GetValue("n") == QString::number(g_nTotalMatches - nBefore);

        t = Now();
        const int rEngine = RunScriptFile(engine, 0, &target);
        const double tEngine = Now() - t;
        const bool bEngineSame = rEngine == 1 && target.result == 1 && Run("cmp -s '" + ours + "' '" + sedOut + "'");

        state.SetIterationTime(tOurs);
        state.counters["time_vs_sed"] = tOurs / tSed;
        state.counters["same_as_sed"] = bSame;
        state.counters["with_command_vs_sed"] = tCounted / tSed;
        state.counters["engine_vs_sed"] = tEngine / tSed;
        std::printf("script Replace All \"INFO\" by \"information\" to a file over 256 MiB: %lld hits in %.2f s; "
                    "sed %.2f s: %.2f x; same bytes as sed: %s\n",
                    static_cast<long long>(nCount), tOurs, tSed, tOurs / tSed, bSame ? "yes" : "NO");
        std::printf("  the same with a calc per match: %.2f s, %.2f x sed; same bytes, count right: %s\n", tCounted,
                    tCounted / tSed, bCountedSame ? "yes" : "NO");
        std::printf("  the same with a set per match (the engine's way): %.2f s, %.2f x sed; same bytes: %s\n",
                    tEngine, tEngine / tSed, bEngineSame ? "yes" : "NO");
    }
    std::remove(copy.c_str());
    std::remove(sedOut.c_str());
    std::remove(ours.c_str());
}
BENCHMARK(BM_ScriptReplaceAll)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
