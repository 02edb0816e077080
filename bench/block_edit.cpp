// Edits over every row of a file read in place, each done twice: Increase
// Indent of the whole text, and Delete of a column block (columns 0 to 5)
// over every row. The first run leaves a piece a row, which the second has
// to find its way through. Figures, each against one in the same run:
//   second_over_first   the second run's time over the first's (goal <= 3)
//   second_over_100k    the second run's time over the same at 100,000
//                       lines (goal: 200,000 <= 2.5, 1,000,000 <= 12)
//   second_over_awk     the second run over `awk` doing the same edit on
//                       the file into another one
// Times are the thread's processor time (the edit runs on it alone), so a
// loaded machine moves them less than wall-clock time; awk's is its
// wall-clock time.
// CV_BENCH_BLOCK_ROWS="a:b:c" sets the line counts (default 100000,
// 200000, 1000000; the first is the reference for the others).
//
// Memory of a column block edit (BM_ColumnBlockMemory): a 5-column block
// (columns 5 to 10) over every row of a file of 3,000,000 rows
// (CV_BENCH_BLOCK_MEMORY_ROWS), typed over with one character and deleted,
// each then undone and redone, then the document closed. Short rows are the
// 17 bytes of "line 0000001 abc"; long rows hold 120 bytes, so the text
// between two rows' edits is longer than an edit copies. Figures:
//   peak_per_row, kept_per_row   bytes a changed row above the open
//                                document: the peak during the edit and
//                                what stays resident after it (goal <= 200)
//   heap_kept_per_row            the same as bytes the heap handed out and
//                                did not get back (the heap keeps freed room
//                                resident for later use)
//   heap_left_after_close        bytes in use on the heap after the close
//                                against before the open (goal about 0)
//   undo_over_edit, close_over_edit, redo_over_edit   wall-clock times
//                                against the edit's (goal <= 1)
//
// The whole of a log changed by one command (BM_WholeLogRewrite): To Upper
// Case (/0) and Remove Trailing Spaces (/1) after Ctrl+A, on a 1 GiB log
// (CV_BENCH_REWRITE_SIZE, as make_log.sh takes it) read in place, each in a
// child of its own. The log is make_log.sh's with LF line ends and 0 to 4
// blanks at the end of each line, so that `tr a-z A-Z` and `sed 's/ *$//'`
// make exactly the command's result; each writes the same file into another
// in the same run. Figures:
//   over_tool          the command's wall-clock time, its re-index
//                      included, over the tool's (goal <= 2)
//   peak_less_text_MiB the child's peak resident size less the text's
//                      size (goal <= 256); open_less_text_MiB the same
//                      before the command
//   goal_met           1 when both goals are met
//   same_as_tool       1 when the text afterwards is the tool's output
//
// One line of double-byte text (BM_DoubleByteLineRewrite): To Upper Case
// after Ctrl+A of a 100 MiB line (CV_BENCH_DOUBLE_BYTE_MIB) of Shift-JIS
// (code page 932) read in place: hiragana and ASCII letters, no byte below
// 0x30, so no byte after which a character surely starts; against the same
// line with a blank after every 16 characters. Each in a child of its own.
// Figures:
//   over_spaced        the command's wall-clock time on the line without
//                      blanks over the one with them (goal <= 2)
//   same_as_expected   1 when both texts afterwards are their letters
//                      upper-cased and nothing else

#include "bench/bench_common.h"
#include "bench/bench_text_window.h"
#include "editor/edit_flags.h"
#include "platform/code_page.h"
#include "platform/window_messages.h"
#include "text/file_format.h"

#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using bench::Clock;
using bench::Quote;
using bench::Since;
using bench::TempDir;

std::vector<int64_t> RowCounts()
{
    std::vector<int64_t> rows;
    const char* p = std::getenv("CV_BENCH_BLOCK_ROWS");
    std::string s = p && *p ? p : "100000:200000:1000000";
    for (size_t at = 0; at <= s.size();) {
        const size_t end = std::min(s.find(':', at), s.size());
        if (end > at)
            rows.push_back(std::atoll(s.substr(at, end - at).c_str()));
        at = end + 1;
    }
    return rows;
}

// Lines like "line 000123 some text here".
std::string MakeFile(int64_t nRows)
{
    const std::string path = TempDir() + "/cv_bench_block_" + std::to_string(nRows) + ".txt";
    const std::string cmd = "awk 'BEGIN{for(i=1;i<=" + std::to_string(nRows) +
                            ";i++) printf \"line %06d some text here\\n\", i}' > " + Quote(path);
    (void)std::system(cmd.c_str());
    return path;
}

double TimeAwk(const std::string& program, const std::string& path)
{
    const auto t = Clock::now();
    (void)std::system(("awk " + Quote(program) + " " + Quote(path) + " > " + Quote(path + ".awk")).c_str());
    return Since(t);
}

// The whole text selected, as Ctrl+A leaves it.
void SelectAll(CEditText& w, bool bColumn, int64_t nLeft, int64_t nRight)
{
    const int64_t nLast = w.GetLineCount() - 1;
    if (bColumn) {
        w.m_nEditFlags |= EF_COLUMN_MODE;
        w.m_nAnchorLine = 0;
        w.m_nAnchorColumn = nLeft;
        w.m_nAnchorByte = w.ColumnToChar(0, nLeft);
        w.m_nCaretLine = nLast;
        w.m_nCaretColumn = nRight;
        w.m_nCaretByte = w.ColumnToChar(nLast, nRight);
    } else {
        w.m_nEditFlags &= ~EF_COLUMN_MODE;
        w.m_nAnchorLine = w.m_nAnchorByte = w.m_nAnchorColumn = 0;
        w.m_nCaretLine = nLast;
        w.m_nCaretByte = std::max<int64_t>(0, w.GetRowLength(nLast));
        w.m_nCaretColumn = w.CharToColumn(nLast, w.m_nCaretByte);
    }
    w.m_nCaretOffset = w.PositionToOffset(w.m_nCaretLine, w.m_nCaretByte);
}

double ThreadSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

std::map<std::pair<int, int64_t>, double> g_second;

void Run(benchmark::State& state, int nJob)
{
    const std::vector<int64_t> rows = RowCounts();
    const int64_t nRows = rows.at(size_t(state.range(0)));
    const std::string path = MakeFile(nRows);
    benchlog::IndexedText text(path, ENCODING_ANSI, LINE_END_UNIX);
    if (!text.ok) {
        state.SkipWithError("cannot load the file");
        return;
    }
    CEditText& w = *text.w;
    double aTimes[2] = {0, 0};
    for (auto _ : state) {
        for (double& t : aTimes) {
            const double start = ThreadSeconds();
            if (nJob == 0) {
                SelectAll(w, false, 0, 0);
                w.IncreaseIndent();
            } else {
                SelectAll(w, true, 0, 5);
                w.OnKeyDown(VK_DELETE, 1, 0);
            }
            t = ThreadSeconds() - start;
        }
        state.SetIterationTime(aTimes[0] + aTimes[1]);
    }
    const double awk = TimeAwk(nJob == 0 ? "{print \"\\t\\t\" $0}" : "{print substr($0, 11)}", path);
    g_second[{nJob, nRows}] = aTimes[1];
    state.counters["first_s"] = aTimes[0];
    state.counters["second_s"] = aTimes[1];
    state.counters["second_over_first"] = aTimes[1] / aTimes[0];
    state.counters["second_over_awk"] = aTimes[1] / awk;
    if (const auto it = g_second.find({nJob, rows.front()}); it != g_second.end() && it->second > 0)
        state.counters["second_over_100k"] = aTimes[1] / it->second;
    std::remove((path + ".awk").c_str());
    std::remove(path.c_str());
}

void BM_IndentAllTwice(benchmark::State& state) { Run(state, 0); }
void BM_ColumnDeleteTwice(benchmark::State& state) { Run(state, 1); }

void Sizes(benchmark::internal::Benchmark* b)
{
    for (size_t i = 0; i < RowCounts().size(); ++i)
        b->Arg(int64_t(i));
}

// ---- Memory of one block edit ----

int64_t MemoryRows()
{
    const char* p = std::getenv("CV_BENCH_BLOCK_MEMORY_ROWS");
    return p && *p ? std::max<int64_t>(1, std::atoll(p)) : 3000000;
}

// What the heap has handed out and not got back (its free room excluded).
int64_t HeapInUse()
{
    const struct mallinfo2 m = mallinfo2();
    return int64_t(m.uordblks + m.hblkhd);
}

int64_t ResidentBytes()
{
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stoll(line.substr(6)) * 1024;
    return 0;
}

// Rows of 17 bytes ("line 0000001 abc") or of 120 bytes.
std::string MakeMemoryFile(int64_t nRows, bool bLong)
{
    const std::string path = TempDir() + "/cv_bench_block_memory_" + std::to_string(nRows) + (bLong ? "_long" : "") +
                             ".txt";
    const std::string tail = bLong ? std::string(106, 'a') : std::string("abc");
    const std::string cmd = "awk 'BEGIN{for(i=1;i<=" + std::to_string(nRows) + ";i++) printf \"line %07d " + tail +
                            "\\n\", i}' > " + Quote(path);
    (void)std::system(cmd.c_str());
    return path;
}

// Whether the text is the file's bytes.
bool SameAsFile(CDynamicBuffer& buffer, const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::string file((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (int64_t(file.size()) != buffer.GetTotalLength())
        return false;
    int64_t nAt = 0;
    bool bSame = true;
    buffer.ReadRuns(0, buffer.GetTotalLength(), [&](const char* p, int64_t n) {
        bSame = std::memcmp(p, file.data() + nAt, size_t(n)) == 0;
        nAt += n;
        return bSame;
    });
    return bSame && nAt == int64_t(file.size());
}

struct MemoryFigures {
    double tEdit = 0, tUndo = 0, tRedo = 0, tClose = 0;
    int64_t nPeak = 0, nKept = 0, nLeft = 0, nHeapKept = 0, nHeapLeft = 0, nEditedLength = 0, nRedoneLength = 0;
    bool bOk = false, bUndone = false;
};

// One edit, its undo and redo and the close, in this process.
MemoryFigures MeasureBlockEdit(const std::string& path, bool bDelete)
{
    MemoryFigures r;
    const int64_t nBeforeOpen = ResidentBytes(), nHeapBeforeOpen = HeapInUse();
    auto text = std::make_unique<benchlog::IndexedText>(path, ENCODING_ANSI, LINE_END_UNIX);
    if (!text->ok)
        return r;
    CEditText& w = *text->w;
    SelectAll(w, true, 5, 10);
    const int64_t nOpen = ResidentBytes(), nHeapOpen = HeapInUse();
    bench::ResetPeakResident();
    auto t = Clock::now();
    if (bDelete)
        w.OnKeyDown(VK_DELETE, 1, 0);
    else
        w.OnChar(u'x', 1, 0);
    r.tEdit = Since(t);
    r.nPeak = bench::PeakResidentBytes() - nOpen;
    r.nKept = ResidentBytes() - nOpen;
    r.nHeapKept = HeapInUse() - nHeapOpen;
    r.nEditedLength = text->buffer.GetTotalLength();
    t = Clock::now();
    w.OnUndo();
    r.tUndo = Since(t);
    r.bUndone = SameAsFile(text->buffer, path);
    t = Clock::now();
    w.OnRedo();
    r.tRedo = Since(t);
    r.nRedoneLength = text->buffer.GetTotalLength();
    t = Clock::now();
    text.reset();
    r.tClose = Since(t);
    r.nLeft = ResidentBytes() - nBeforeOpen;
    r.nHeapLeft = HeapInUse() - nHeapBeforeOpen;
    r.bOk = true;
    return r;
}

// fnMeasure's figures, taken in a child process of their own, so that no
// memory an earlier case freed (and the heap kept) hides what this one
// takes; false when they could not be had.
template <class Figures, class Measure>
bool MeasureInChild(Figures& r, const Measure& fnMeasure)
{
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const Figures mine = fnMeasure();
        const bool bWritten = write(fds[1], &mine, sizeof mine) == ssize_t(sizeof mine);
        _exit(bWritten ? 0 : 1);
    }
    close(fds[1]);
    const bool bRead = pid > 0 && read(fds[0], &r, sizeof r) == ssize_t(sizeof r);
    close(fds[0]);
    if (pid > 0)
        waitpid(pid, nullptr, 0);
    return bRead;
}

// state.range(0): 0 types "x" over the block, 1 deletes it; range(1): long
// rows. Each case runs in a child of its own, so no memory an earlier case
// freed (and the heap kept) hides what this one takes.
void BM_ColumnBlockMemory(benchmark::State& state)
{
    const bool bDelete = state.range(0) == 1, bLong = state.range(1) == 1;
    const int64_t nRows = MemoryRows();
    const std::string path = MakeMemoryFile(nRows, bLong);
    for (auto _ : state) {
        MemoryFigures r;
        const bool bRead = MeasureInChild(r, [&] { return MeasureBlockEdit(path, bDelete); });
        if (!bRead || !r.bOk) {
            state.SkipWithError("the edit could not be measured");
            break;
        }
        state.SetIterationTime(r.tEdit);
        const double rows = double(nRows);
        state.counters["peak_per_row"] = double(r.nPeak) / rows;
        state.counters["kept_per_row"] = double(r.nKept) / rows;
        state.counters["heap_kept_per_row"] = double(r.nHeapKept) / rows;
        state.counters["heap_left_after_close"] = double(r.nHeapLeft);
        state.counters["undo_over_edit"] = r.tUndo / r.tEdit;
        state.counters["redo_over_edit"] = r.tRedo / r.tEdit;
        state.counters["close_over_edit"] = r.tClose / r.tEdit;
        std::printf("%s a 5-column block over %lld rows of %d bytes: edit %.2f s, peak +%.1f MB (%.0f B a row), kept "
                    "+%.1f MB (%.0f B a row; in use on the heap %.0f B a row); undo %.2f s (%.2f x the edit), the "
                    "file's bytes back: %s; redo %.2f s (%.2f x)%s; close %.2f s (%.2f x), then resident %+.1f MB, in "
                    "use on the heap %+.2f MB against before the open\n",
                    bDelete ? "Delete of" : "Typing over", static_cast<long long>(nRows), bLong ? 120 : 17, r.tEdit,
                    double(r.nPeak) / 1e6, double(r.nPeak) / rows, double(r.nKept) / 1e6, double(r.nKept) / rows,
                    double(r.nHeapKept) / rows, r.tUndo, r.tUndo / r.tEdit, r.bUndone ? "yes" : "NO", r.tRedo,
                    r.tRedo / r.tEdit, r.nRedoneLength == r.nEditedLength ? "" : " (LENGTH DIFFERS)", r.tClose,
                    r.tClose / r.tEdit, double(r.nLeft) / 1e6, double(r.nHeapLeft) / 1e6);
        std::fflush(stdout);
    }
    std::remove(path.c_str());
}

// ---- One command over a whole log ----

// make_log.sh's log with LF line ends and 0 to 4 blanks after each line,
// made once in $TMPDIR.
const std::string& RewriteLog()
{
    static const std::string path = [] {
        const char* p = std::getenv("CV_BENCH_REWRITE_SIZE");
        const std::string size = p && *p ? p : "1G";
        const std::string out = TempDir() + "/cv_bench_rewrite_" + size + ".log";
        // The same size always gives the same bytes: a log left by an
        // earlier run is taken as it is.
        if (bench::FileSize(out) > 0)
            return out;
        std::string script = __FILE__;
        script = script.substr(0, script.find_last_of('/') + 1) + "make_log.sh";
        const std::string base = Quote(out + ".base");
        const std::string cmd = "bash " + Quote(script) + " " + base + " " + size + " && tr -d '\\r' < " + base +
                                " | awk '{ printf \"%s%s\\n\", $0, substr(\"    \", 1, NR % 5) }' > " + Quote(out) +
                                " && rm -f " + base;
        (void)std::system(cmd.c_str());
        return out;
    }();
    return path;
}

// Whether the buffer's text is the file's bytes, read a block at a time.
bool SameAsFileStreamed(CDynamicBuffer& buffer, const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    if (!f || bench::FileSize(path) != buffer.GetTotalLength())
        return false;
    std::vector<char> block;
    bool bSame = true;
    buffer.ReadRuns(0, buffer.GetTotalLength(), [&](const char* p, int64_t n) {
        block.resize(size_t(n));
        f.read(block.data(), n);
        bSame = f.gcount() == n && std::memcmp(p, block.data(), size_t(n)) == 0;
        return bSame;
    });
    return bSame;
}

struct RewriteFigures {
    double tCommand = 0;
    int64_t nOpen = 0, nPeak = 0;
    bool bOk = false, bSame = false;
};

RewriteFigures MeasureRewrite(const std::string& path, bool bTrailing, const std::string& toolOutput)
{
    RewriteFigures r;
    benchlog::IndexedText text(path, ENCODING_UTF8, LINE_END_UNIX);
    if (!text.ok)
        return r;
    CEditText& w = *text.w;
    SelectAll(w, false, 0, 0);
    r.nOpen = ResidentBytes();
    const auto t = Clock::now();
    if (bTrailing)
        w.RemoveTrailingSpaces();
    else
        w.MakeUppercase();
    r.tCommand = Since(t);
    r.nPeak = bench::PeakResidentBytes();
    r.bSame = SameAsFileStreamed(text.buffer, toolOutput);
    r.bOk = true;
    return r;
}

void BM_WholeLogRewrite(benchmark::State& state)
{
    const bool bTrailing = state.range(0) == 1;
    const std::string& path = RewriteLog();
    const int64_t nSize = bench::FileSize(path);
    if (nSize <= 0) {
        state.SkipWithError("no log");
        return;
    }
    const std::string toolOutput = path + ".tool";
    for (auto _ : state) {
        const auto t = Clock::now();
        const std::string cmd = bTrailing ? "sed 's/ *$//' " + Quote(path) + " > " + Quote(toolOutput)
                                          : "tr a-z A-Z < " + Quote(path) + " > " + Quote(toolOutput);
        (void)std::system(cmd.c_str());
        const double tTool = Since(t);
        RewriteFigures r;
        const bool bRead = MeasureInChild(r, [&] { return MeasureRewrite(path, bTrailing, toolOutput); });
        std::remove(toolOutput.c_str());
        if (!bRead || !r.bOk) {
            state.SkipWithError("the command could not be measured");
            break;
        }
        state.SetIterationTime(r.tCommand);
        const double overTool = r.tCommand / tTool;
        const double peakLess = double(r.nPeak - nSize) / 1048576.0, openLess = double(r.nOpen - nSize) / 1048576.0;
        state.counters["over_tool"] = overTool;
        state.counters["peak_less_text_MiB"] = peakLess;
        state.counters["open_less_text_MiB"] = openLess;
        state.counters["goal_met"] = overTool <= 2 && peakLess <= 256 ? 1 : 0;
        state.counters["same_as_tool"] = r.bSame ? 1 : 0;
        std::printf("%s of a %.0f MiB log: %.2f s against %s %.2f s (%.2f x, goal <= 2); peak resident %.0f MiB, the "
                    "text's size %+.0f MiB (goal <= +256; after the open %+.0f MiB); the tool's bytes: %s\n",
                    bTrailing ? "Remove Trailing Spaces" : "To Upper Case", double(nSize) / 1048576.0, r.tCommand,
                    bTrailing ? "sed 's/ *$//'" : "tr a-z A-Z", tTool, overTool, double(r.nPeak) / 1048576.0,
                    peakLess, openLess, r.bSame ? "yes" : "NO");
        std::fflush(stdout);
    }
}

// ---- A double-byte line without a byte below 0x30 ----

// Hiragana (trail bytes 0x9F to 0xF1, so no letter's byte is a trail) with
// an ASCII letter as every seventh character, upper-cased when asked, and
// a blank after every 16 characters when asked; nMiB MiB or a little more.
std::string MakeDoubleByteLine(int64_t nMiB, bool bSpaced, bool bUpper)
{
    const std::string path = TempDir() + "/cv_bench_sjis_" + std::to_string(nMiB) + (bSpaced ? "_spaced" : "") +
                             (bUpper ? "_upper" : "") + ".txt";
    if (bench::FileSize(path) > 0)
        return path;
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    std::string chunk;
    int64_t nWritten = 0, nChar = 0;
    while (nWritten < (nMiB << 20)) {
        chunk.clear();
        while (chunk.size() < (1u << 20)) {
            if (nChar % 7 == 6) {
                chunk.push_back(char((bUpper ? 'A' : 'a') + nChar % 26));
            } else {
                chunk.push_back('\x82');
                chunk.push_back(char(0x9F + nChar % 83));
            }
            if (bSpaced && nChar % 16 == 15)
                chunk.push_back(' ');
            ++nChar;
        }
        f.write(chunk.data(), std::streamsize(chunk.size()));
        nWritten += int64_t(chunk.size());
    }
    return f ? path : std::string();
}

struct DoubleByteFigures {
    double tCommand = 0;
    bool bOk = false, bSame = false;
};

DoubleByteFigures MeasureDoubleByteLine(const std::string& path, const std::string& expected)
{
    DoubleByteFigures r;
    setenv("CORVANTIS_ANSI_CODEPAGE", "932", 1);
    ResetAnsiCodePageForTests();
    benchlog::IndexedText text(path, ENCODING_ANSI, LINE_END_UNIX);
    if (!text.ok)
        return r;
    CEditText& w = *text.w;
    SelectAll(w, false, 0, 0);
    const auto t = Clock::now();
    w.MakeUppercase();
    r.tCommand = Since(t);
    r.bSame = SameAsFileStreamed(text.buffer, expected);
    r.bOk = true;
    return r;
}

void BM_DoubleByteLineRewrite(benchmark::State& state)
{
    const char* p = std::getenv("CV_BENCH_DOUBLE_BYTE_MIB");
    const int64_t nMiB = p && *p ? std::max<int64_t>(1, std::atoll(p)) : 100;
    std::string paths[2][2];
    for (int nSpaced = 0; nSpaced < 2; ++nSpaced)
        for (int nUpper = 0; nUpper < 2; ++nUpper)
            paths[nSpaced][nUpper] = MakeDoubleByteLine(nMiB, nSpaced == 1, nUpper == 1);
    for (auto _ : state) {
        DoubleByteFigures r[2];
        bool bOk = true;
        for (int nSpaced = 0; nSpaced < 2 && bOk; ++nSpaced)
            bOk = !paths[nSpaced][0].empty() && !paths[nSpaced][1].empty() &&
                  MeasureInChild(r[nSpaced],
                                 [&] { return MeasureDoubleByteLine(paths[nSpaced][0], paths[nSpaced][1]); }) &&
                  r[nSpaced].bOk;
        if (!bOk) {
            state.SkipWithError("the command could not be measured");
            break;
        }
        state.SetIterationTime(r[0].tCommand);
        const double overSpaced = r[0].tCommand / r[1].tCommand;
        state.counters["over_spaced"] = overSpaced;
        state.counters["same_as_expected"] = r[0].bSame && r[1].bSame ? 1 : 0;
        std::printf("To Upper Case of a %lld MiB Shift-JIS line without a byte below 0x30: %.2f s against %.2f s with "
                    "blanks (%.2f x, goal <= 2); the expected bytes: %s\n",
                    static_cast<long long>(nMiB), r[0].tCommand, r[1].tCommand, overSpaced,
                    r[0].bSame && r[1].bSame ? "yes" : "NO");
        std::fflush(stdout);
    }
    for (auto& row : paths)
        for (const std::string& path : row)
            std::remove(path.c_str());
}

} // namespace

BENCHMARK(BM_ColumnBlockMemory)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WholeLogRewrite)->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DoubleByteLineRewrite)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IndentAllTwice)->Apply(Sizes)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColumnDeleteTwice)->Apply(Sizes)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
