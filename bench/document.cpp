// Document figures, each as a ratio against a reference measured in the same
// run:
//   OpenMapped   open a 4 GiB file (read where it lies) and read its first
//                screen, against the same for a 20 MB file ("ratio", goal 1)
//   OpenCopied   open a 10 MB file (copied into the private folder) against
//                `cp` of the file ("cp_over_open", goal near 1)
//   Save         save a 2 GiB log after a few edits, against `cp` of the file
//                ("speed_vs_cp", goal >= 0.8; "speed_vs_cp_sync" against
//                `cp` and `sync` of the copy, as the save flushes too). The
//                log is read where it lies; this is a later save.
//   FirstSave    a first save of a file read in place against a second save
//                ("ratio")
//   SaveAs       Save As of an edited 2 GiB log read in place, from the name
//                chosen to the file closed, and a later Save, each against
//                `cp` of the same file ("saveas_vs_cp", "save_vs_cp", goals
//                <= 1.5), with the file system as label; "..._vs_cp_sync"
//                against `cp` and `sync` of the copy
//
// Save (its first and its later save) and SaveAs (Save As and the later
// Save) also give the peak extra disk of each save, the lowest free space
// of the file system seen while it ran against the free space just before
// ("..._peak_extra_disk_bytes"; "..._peak_extra_vs_file" over the size of
// the file written, goal <= 1; "..._peak_beyond_file_blocks_bytes" beyond
// the blocks that file takes). Other writers to the same disk count too: an
// upper bound, exact on a file system of its own (TMPDIR on a loop mount).
//
// The save log: CV_BENCH_SAVE_FILE (make it with bench/make_log.sh OUT 2G),
// else a 2 GiB log is generated in $TMPDIR. Sizes of generated files:
// CV_BENCH_SAVE_SIZE (bytes). Everything is written under $TMPDIR.

#include "core/memery_releaser.h"
#include "core/memory_pool.h"
#include "document/doc_view.h"
#include "document/open_document.h"
#include "platform/save_faults.h"
#include "document/vorlindel_doc.h"
#include "editor/edit_base.h"
#include "platform/app_services.h"
#include "platform/message_box.h"
#include "text/dynamic_buffer.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QString>

#include <fcntl.h>
#include <sys/statfs.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <utility>

namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point t)
{
    return std::chrono::duration<double>(Clock::now() - t).count();
}

std::string TempDir()
{
    const char* t = std::getenv("TMPDIR");
    return t && *t ? t : "/tmp";
}

std::string Quote(const std::string& s)
{
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

double TimeCommand(const std::string& cmd)
{
    const auto t = Clock::now();
    if (std::system(cmd.c_str()) != 0)
        return -1;
    return Since(t);
}

// A file of size bytes: 1 MiB of text lines, then (sparse) zeros.
std::string MakeFile(const std::string& name, int64_t size, bool bSparse)
{
    const std::string path = TempDir() + "/" + name;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::string block;
    while (block.size() < (1u << 20))
        block += "2026-01-01 12:00:00 INFO a line of the benchmark file\n";
    block.resize(1u << 20);
    int64_t written = 0;
    while (written < size && (!bSparse || written == 0)) {
        const int64_t n = std::min<int64_t>(int64_t(block.size()), size - written);
        if (::write(fd, block.data(), size_t(n)) != n)
            break;
        written += n;
    }
    if (::ftruncate(fd, size) != 0)
        std::abort();
    ::close(fd);
    return path;
}

struct Setup {
    Setup()
    {
        g_poolEditor.SetObjectReleaser(&g_releaserCObject);
        g_szDataDir = QString::fromStdString(TempDir()) + "/cv_bench_data";
        QDir().mkpath(g_szDataDir);
        SetMessageBoxHandler([](const QString& text, const QString&, unsigned) {
            std::fprintf(stderr, "message: %s\n", text.toUtf8().constData());
            return IDOK;
        });
    }
};

class BenchView : public CDocumentView {
public:
    int LoadDocumentIntoEditors(int) override { return 1; }
    void UpdateTitleAndStatus() override {}
    void UpdateFileType() override {}
    void ReloadText() override {}
    void NotifyMoved() override {}
    void FocusView() override {}
    int64_t OnDocumentMessage(CVorlindelDoc*, uint32_t, uint64_t, int64_t) override { return 0; }
};

// Opens path and reads the first screen (60 rows of about 200 bytes).
double OpenAndReadScreen(const std::string& path)
{
    const auto t = Clock::now();
    if (!OpenDocumentData(QString::fromStdString(path)))
        std::abort();
    CVorlindelDoc doc;
    char screen[12000];
    benchmark::DoNotOptimize(doc.m_pBuffer->ReadData(0, screen, sizeof screen));
    return Since(t);
}

void BM_OpenMapped(benchmark::State& state)
{
    static Setup setup;
    const std::string big = MakeFile("cv_bench_4g.txt", int64_t(4) << 30, true);
    // Both sparse past their first MiB, so only the size differs.
    const std::string small = MakeFile("cv_bench_20m.txt", 20000000, true);
    double tBig = 0;
    double tSmall = 0;
    // Alternate the order, so neither file profits from coming second.
    bool bBigFirst = true;
    for (auto _ : state) {
        if (bBigFirst) {
            tBig += OpenAndReadScreen(big);
            tSmall += OpenAndReadScreen(small);
        } else {
            tSmall += OpenAndReadScreen(small);
            tBig += OpenAndReadScreen(big);
        }
        bBigFirst = !bBigFirst;
    }
    state.counters["big_us"] = tBig / double(state.iterations()) * 1e6;
    state.counters["small_us"] = tSmall / double(state.iterations()) * 1e6;
    state.counters["ratio"] = tBig / tSmall;
    ::unlink(big.c_str());
    ::unlink(small.c_str());
}

void BM_OpenCopied(benchmark::State& state)
{
    static Setup setup;
    const std::string path = MakeFile("cv_bench_10m.txt", 10000000, false);
    const std::string dst = TempDir() + "/cv_bench_10m.cp";
    double tOpen = 0;
    double tCp = 0;
    for (auto _ : state) {
        const auto t = Clock::now();
        if (!OpenDocumentData(QString::fromStdString(path)))
            std::abort();
        { CVorlindelDoc doc; }
        tOpen += Since(t);
        tCp += TimeCommand("cp " + Quote(path) + " " + Quote(dst));
        ::unlink(dst.c_str());
    }
    state.counters["open_ms"] = tOpen / double(state.iterations()) * 1e3;
    state.counters["cp_ms"] = tCp / double(state.iterations()) * 1e3;
    state.counters["cp_over_open"] = tCp / tOpen;
    ::unlink(path.c_str());
}

// The file system of path, by name where known.
std::string FileSystemOf(const std::string& path)
{
    struct statfs fs;
    if (::statfs(path.c_str(), &fs) != 0)
        return "?";
    switch (static_cast<unsigned long>(fs.f_type)) {
    case 0xEF53: return "ext4";
    case 0x58465342: return "xfs";
    case 0x9123683E: return "btrfs";
    case 0x01021994: return "tmpfs";
    case 0x794C7630: return "overlayfs";
    default: {
        char hex[32];
        std::snprintf(hex, sizeof hex, "0x%lx", static_cast<unsigned long>(fs.f_type));
        return hex;
    }
    }
}

// Free bytes of the file system of path, as an unprivileged writer sees
// them.
int64_t FreeBytes(const std::string& path)
{
    struct statvfs vfs;
    if (::statvfs(path.c_str(), &vfs) != 0)
        std::abort();
    return int64_t(vfs.f_bavail) * int64_t(vfs.f_frsize);
}

// The most disk a step takes beyond what was in use when it began: a thread
// polls the free space every 2 ms and keeps the lowest. Other programs'
// writes to the same disk count too, so the figure is an upper bound.
class PeakDiskUse {
public:
    explicit PeakDiskUse(std::string path)
        : m_path(std::move(path)), m_before(FreeBytes(m_path)), m_lowest(m_before),
          m_thread([this] {
              while (!m_bStop.load()) {
                  Sample();
                  std::this_thread::sleep_for(std::chrono::milliseconds(2));
              }
          })
    {
    }
    ~PeakDiskUse() { Stop(); }

    // Bytes taken at the peak.
    int64_t Stop()
    {
        if (m_thread.joinable()) {
            m_bStop = true;
            m_thread.join();
            Sample();
        }
        return m_before - m_lowest;
    }

private:
    void Sample() { m_lowest = std::min(m_lowest, FreeBytes(m_path)); }

    const std::string m_path;
    const int64_t m_before;
    int64_t m_lowest;  // written by the thread until Stop joins it
    std::atomic<bool> m_bStop{false};
    std::thread m_thread;
};

// The peak extra disk of a save against the file it wrote, the largest
// ratio of all iterations.
struct SavePeak {
    int64_t peak = 0;
    int64_t size = 1;
    int64_t allocated = 0;  // the file's blocks, its own metadata included

    void Keep(int64_t bytes, const std::string& written)
    {
        struct stat st;
        if (::stat(written.c_str(), &st) != 0)
            std::abort();
        if (double(bytes) / double(st.st_size) >= double(peak) / double(size)) {
            peak = bytes;
            size = st.st_size;
            allocated = int64_t(st.st_blocks) * 512;
        }
    }

    // Bytes, over the size of the file written (goal <= 1), and bytes beyond
    // the disk space that file takes.
    void SetCounters(benchmark::State& state, const std::string& prefix) const
    {
        state.counters[prefix + "peak_extra_disk_bytes"] =
            benchmark::Counter(double(peak), benchmark::Counter::kDefaults, benchmark::Counter::kIs1024);
        state.counters[prefix + "peak_extra_vs_file"] = double(peak) / double(size);
        state.counters[prefix + "peak_beyond_file_blocks_bytes"] = double(peak - allocated);
    }
};

int64_t SaveSize()
{
    const char* s = std::getenv("CV_BENCH_SAVE_SIZE");
    return s && *s ? std::atoll(s) : (int64_t(2) << 30);
}

// `cp` of from to to, timed after a `sync`; the copy is deleted again and
// synced away. The saves compare against one right before and one right
// after them: on a virtual machine, pages never used or given back to the
// host cost several times the pages just freed, and whichever copy runs
// first after a delete gets those.
double TimeCpBetweenSyncs(const std::string& from, const std::string& to)
{
    TimeCommand("sync");
    const double t = TimeCommand("cp " + Quote(from) + " " + Quote(to));
    ::unlink(to.c_str());
    TimeCommand("sync");
    return t;
}

// Opens path into a document with a view and makes a few edits.
std::unique_ptr<CVorlindelDoc> OpenEdited(const std::string& path, BenchView& view)
{
    if (!OpenDocumentData(QString::fromStdString(path)))
        std::abort();
    auto doc = std::make_unique<CVorlindelDoc>();
    doc->AddWatcher(&view);
    view.m_nSavedVersion = 0;
    CDynamicBuffer* p = doc->m_pBuffer;
    for (int64_t at : {int64_t(0), p->GetTotalLength() / 2, p->GetTotalLength()}) {
        const int v = p->PushVersion(0, 0);
        p->InsertData(v, at, "edit\n", 5);
        p->Recount();
    }
    return doc;
}

void BM_Save(benchmark::State& state)
{
    static Setup setup;
    const char* given = std::getenv("CV_BENCH_SAVE_FILE");
    const std::string source = given && *given ? given : MakeFile("cv_bench_save_src.log", SaveSize(), false);
    const std::string work = TempDir() + "/cv_bench_save.log";
    const std::string dst = TempDir() + "/cv_bench_save.cp";
    double tSave = 0;
    double tCpBefore = 0;
    double tCp = 0;
    double tCpSync = 0;
    SavePeak firstPeak;
    SavePeak laterPeak;
    for (auto _ : state) {
        if (TimeCommand("cp " + Quote(source) + " " + Quote(work)) < 0)
            std::abort();
        BenchView view;
        auto doc = OpenEdited(work, view);
        // The copy's own blocks are on the disk before the free space is read.
        TimeCommand("sync");
        PeakDiskUse firstUse(TempDir());
        if (doc->SaveLocalDocument() != 1)
            std::abort();
        firstPeak.Keep(firstUse.Stop(), work);
        CDynamicBuffer* p = doc->m_pBuffer;
        for (int64_t at : {int64_t(10), p->GetTotalLength() / 3, p->GetTotalLength() - 10}) {
            const int v = p->PushVersion(0, 0);
            p->InsertData(v, at, "more\n", 5);
            p->Recount();
        }
        // `cp` right before and right after the save (see TimeCpBetweenSyncs).
        tCpBefore += TimeCpBetweenSyncs(work, dst);
        PeakDiskUse laterUse(TempDir());
        auto t = Clock::now();
        if (doc->SaveLocalDocument() != 1)
            std::abort();
        tSave += Since(t);
        laterPeak.Keep(laterUse.Stop(), work);
        tCp += TimeCpBetweenSyncs(work, dst);
        doc.reset();
        tCpSync += TimeCommand("cp " + Quote(work) + " " + Quote(dst) + " && sync " + Quote(dst));
        ::unlink(dst.c_str());
    }
    state.counters["save_s"] = tSave / double(state.iterations());
    state.counters["cp_before_s"] = tCpBefore / double(state.iterations());
    state.counters["cp_after_s"] = tCp / double(state.iterations());
    state.counters["speed_vs_cp"] = (tCpBefore + tCp) / 2 / tSave;
    state.counters["speed_vs_cp_before"] = tCpBefore / tSave;
    state.counters["speed_vs_cp_sync"] = tCpSync / tSave;
    firstPeak.SetCounters(state, "first_");
    laterPeak.SetCounters(state, "later_");
    state.SetLabel(FileSystemOf(TempDir()));
    ::unlink(work.c_str());
    if (!(given && *given))
        ::unlink(source.c_str());
}

void BM_FirstSave(benchmark::State& state)
{
    static Setup setup;
    const std::string path = MakeFile("cv_bench_first.log", 200000000, false);
    double tFirst = 0;
    double tSecond = 0;
    for (auto _ : state) {
        BenchView view;
        auto doc = OpenEdited(path, view);
        auto t = Clock::now();
        if (doc->SaveLocalDocument() != 1)
            std::abort();
        tFirst += Since(t);
        const int v = doc->m_pBuffer->PushVersion(0, 0);
        doc->m_pBuffer->InsertData(v, 0, "more\n", 5);
        doc->m_pBuffer->Recount();
        t = Clock::now();
        if (doc->SaveLocalDocument() != 1)
            std::abort();
        tSecond += Since(t);
    }
    state.counters["first_s"] = tFirst / double(state.iterations());
    state.counters["second_s"] = tSecond / double(state.iterations());
    state.counters["ratio"] = tFirst / tSecond;
    ::unlink(path.c_str());
}

void AddLines(CDynamicBuffer* p)
{
    for (int64_t at : {int64_t(10), p->GetTotalLength() / 3, p->GetTotalLength() - 10}) {
        const int v = p->PushVersion(0, 0);
        p->InsertData(v, at, "more\n", 5);
        p->Recount();
    }
}

void BM_SaveAs(benchmark::State& state)
{
    static Setup setup;
    const char* given = std::getenv("CV_BENCH_SAVE_FILE");
    const std::string source = given && *given ? given : MakeFile("cv_bench_saveas_src.log", SaveSize(), false);
    const std::string work = TempDir() + "/cv_bench_saveas.log";
    const std::string target = TempDir() + "/cv_bench_saveas.out";
    const std::string dst = TempDir() + "/cv_bench_saveas.cp";
    double tSaveAs = 0;
    double tSave = 0;
    // Of Save As, then of the later Save.
    double tCpBefore[2] = {};
    double tCpAfter[2] = {};
    double tCpSync = 0;
    // Each timed step starts with nothing left to write back, so none pays
    // for the one before.
    auto settle = [] { TimeCommand("sync"); };
    // `cp` of the same file right before and right after each timed save.
    auto timeCp = [&] { return TimeCpBetweenSyncs(work, dst); };
    SavePeak saveAsPeak;
    SavePeak savePeak;
    for (auto _ : state) {
        if (TimeCommand("cp " + Quote(source) + " " + Quote(work)) < 0)
            std::abort();
        {
            BenchView view;
            auto doc = OpenEdited(work, view);
            tCpBefore[0] += timeCp();
            PeakDiskUse saveAsUse(TempDir());
            auto t = Clock::now();
            if (doc->SaveAs(QString::fromStdString(target)) != 1)
                std::abort();
            tSaveAs += Since(t);
            saveAsPeak.Keep(saveAsUse.Stop(), target);
            tCpAfter[0] += timeCp();
            AddLines(doc->m_pBuffer);
            tCpBefore[1] += timeCp();
            PeakDiskUse saveUse(TempDir());
            t = Clock::now();
            if (doc->SaveLocalDocument() != 1)
                std::abort();
            tSave += Since(t);
            savePeak.Keep(saveUse.Stop(), target);
            tCpAfter[1] += timeCp();
        }
        settle();
        tCpSync += TimeCommand("cp " + Quote(work) + " " + Quote(dst) + " && sync " + Quote(dst));
        ::unlink(dst.c_str());
        ::unlink(target.c_str());
    }
    const double n = double(state.iterations());
    state.counters["saveas_s"] = tSaveAs / n;
    state.counters["save_s"] = tSave / n;
    state.counters["cp_before_s"] = (tCpBefore[0] + tCpBefore[1]) / (2 * n);
    state.counters["cp_after_s"] = (tCpAfter[0] + tCpAfter[1]) / (2 * n);
    state.counters["saveas_vs_cp"] = tSaveAs / ((tCpBefore[0] + tCpAfter[0]) / 2);
    state.counters["saveas_vs_cp_before"] = tSaveAs / tCpBefore[0];
    state.counters["save_vs_cp"] = tSave / ((tCpBefore[1] + tCpAfter[1]) / 2);
    state.counters["save_vs_cp_before"] = tSave / tCpBefore[1];
    // A save flushes its file before it replaces the old one; `cp` does not.
    state.counters["saveas_vs_cp_sync"] = tSaveAs / tCpSync;
    state.counters["save_vs_cp_sync"] = tSave / tCpSync;
    saveAsPeak.SetCounters(state, "saveas_");
    savePeak.SetCounters(state, "save_");
    state.SetLabel(FileSystemOf(TempDir()));
    ::unlink(work.c_str());
    if (!(given && *given))
        ::unlink(source.c_str());
}

}  // namespace

BENCHMARK(BM_OpenMapped)->Iterations(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCopied)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Save)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_FirstSave)->Iterations(2)->Unit(benchmark::kSecond);
BENCHMARK(BM_SaveAs)->Iterations(1)->Unit(benchmark::kSecond);
