// Encrypts a folder tree in place through the Encrypt/Decrypt Local Files
// job (its worker on a thread, a status that records nothing, no dialog) and
// compares the time with `openssl enc -aes-256-cbc` run once per file over
// the same files, each followed by `sync <output>` as bench_aes_encrypt does
// for one file; our conversions fsync each file and its folder.
// time_vs_openssl is our time over openssl's: below 1 means we are faster.
// Argument 0: 10,000 files of 4 to 64 KiB (whole blocks, so openssl -nopad
// reads the same bytes) in 100 folders; 1: four files of 256 MiB.
// TMPDIR says where the tree is; CV_BENCH_ROUNDS (default 2) how many
// interleaved rounds each side runs, the best time of each counting. The
// tree is decrypted back between rounds (not timed), and openssl's output
// folder is removed before each of its runs.

#include "crypt/encrypt_local_files.h"

#include "core/batch_job.h"
#include "core/batch_progress.h"
#include "crypt/aes_cipher.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

class CSilentStatus : public CBatchProgress {
public:
    void SetStatusText(const QString&) override {}
    void SetProgressPercent(int) override {}
    void RefreshResultList() override {}
    void SetFinished() override {}
};

std::string Quote(const std::string& s)
{
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

bool WriteRandom(const std::string& path, size_t size, std::mt19937_64& rng)
{
    std::vector<uint64_t> block(1 << 17);
    std::ofstream f(path, std::ios::binary);
    for (size_t done = 0; done < size && f;) {
        for (uint64_t& w : block)
            w = rng();
        const size_t n = std::min(size - done, block.size() * sizeof(uint64_t));
        f.write(reinterpret_cast<const char*>(block.data()), std::streamsize(n));
        done += n;
    }
    return bool(f);
}

// The whole job over the folder; false when a file failed.
bool RunJob(const QString& root, int bEncrypt, int nFiles, double& seconds)
{
    PARAM_FTP job;
    job.BeginJob();
    job.m_arrNames = {root};
    job.m_bEncrypt = bEncrypt;
    job.m_strPassword = QStringLiteral("bench");
    CSilentStatus status;
    job.m_pStatusDialog = &status;
    g_pTransferStatus = &status;
    const auto start = std::chrono::steady_clock::now();
    std::thread worker([&job] { EncryptLocalFilesThreadProc(&job); });
    worker.join();
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    g_pTransferStatus = nullptr;
    bool ok = job.m_lstResults.GetCount() == nFiles;
    for (int i = 0; ok && i < nFiles; ++i)
        ok = job.m_lstResults.GetAt(i)->m_bSuccess == 1 && job.m_lstResults.GetAt(i)->m_strComments.isEmpty();
    job.EndJob();
    return ok;
}

void BM_TreeVsOpenssl(benchmark::State& state)
{
    const bool bLarge = state.range(0) == 1;
    QTemporaryDir dir;
    const std::string root = dir.filePath(QStringLiteral("tree")).toStdString();
    const std::string out = dir.filePath(QStringLiteral("out")).toStdString();
    const std::string script = dir.filePath(QStringLiteral("openssl.sh")).toStdString();

    // The key our format makes of the password "bench" (zero-filled to 32).
    const std::string enc = "openssl enc -aes-256-cbc -nopad -K 62656e6368" + std::string(54, '0') +
                            " -iv 00000000000000000000000000000000";
    std::mt19937_64 rng(85);
    std::ofstream sh(script);
    sh << "set -e\n";
    int nFiles = 0;
    uint64_t nBytes = 0;
    const int nFolders = bLarge ? 1 : 100;
    const int nPerFolder = bLarge ? 4 : 100;
    for (int d = 0; d < nFolders; ++d) {
        const std::string folder = root + "/d" + std::to_string(d);
        QDir().mkpath(QString::fromStdString(folder));
        for (int f = 0; f < nPerFolder; ++f) {
            const size_t size = bLarge ? size_t(256) << 20 : (4096 + rng() % (65536 - 4096 + 1)) / 16 * 16;
            const std::string path = folder + "/f" + std::to_string(f) + ".bin";
            if (!WriteRandom(path, size, rng)) {
                state.SkipWithError("cannot make the tree");
                return;
            }
            const std::string to = Quote(out + "/" + std::to_string(nFiles));
            sh << enc << " -in " << Quote(path) << " -out " << to << "\nsync " << to << "\n";
            ++nFiles;
            nBytes += size;
        }
    }
    sh.close();
    std::system("sync");

    const char* roundsEnv = std::getenv("CV_BENCH_ROUNDS");
    const int rounds = roundsEnv ? std::max(1, std::atoi(roundsEnv)) : 2;
    const QString qroot = QString::fromStdString(root);
    for (auto _ : state) {
        double ours = 1e9, openssl = 1e9;
        for (int r = 0; r < rounds; ++r) {
            double s = 0, back = 0;
            if (!RunJob(qroot, 1, nFiles, s) || !RunJob(qroot, 0, nFiles, back)) {
                state.SkipWithError("a conversion failed");
                return;
            }
            ours = std::min(ours, s);
            if (std::system(("rm -rf " + Quote(out) + " && mkdir " + Quote(out)).c_str()) != 0) {
                state.SkipWithError("cannot make openssl's folder");
                return;
            }
            const auto start = std::chrono::steady_clock::now();
            if (std::system(("sh " + Quote(script)).c_str()) != 0) {
                state.SkipWithError("openssl failed");
                return;
            }
            openssl = std::min(openssl, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        state.counters["files"] = nFiles;
        state.counters["MiB"] = double(nBytes) / 1048576.0;
        state.counters["ours_s"] = ours;
        state.counters["openssl_s"] = openssl;
        state.counters["time_vs_openssl"] = ours / openssl;
        state.counters["hardware"] = AesUsesHardware() ? 1 : 0;
    }
}

BENCHMARK(BM_TreeVsOpenssl)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
