// Encrypts and decrypts a large file in place and compares the throughput
// with `openssl enc -aes-256-cbc -nopad` on the same data, once with
// openssl's hardware AES switched off (its table/vector code) and once with
// it. Ratios above 1 mean we are faster. Both sides end with the output on
// disk (we fsync, openssl is followed by `sync <file>`), and our output must
// equal openssl's byte for byte (the trailer aside).
// Besides wall time ("_vs_"), the processor time of each side is compared
// ("_cpu_vs_": ours from getrusage of this process, openssl's from its
// children's), which moves far less when other work shares the machine.
// CV_BENCH_CRYPT_MB sets the size (default 512); TMPDIR where the files
// are (/dev/shm leaves the disk out). On a shared machine single runs vary by
// a third, so every side runs CV_BENCH_CRYPT_ROUNDS times (default 3),
// interleaved, and the best time of each counts; openssl's output file is
// removed before each of its runs, as ours is new too.
// The first argument is the shared write buffer's size in MiB (0: the
// normal 100,000,000 bytes); the second, when 1, forces our table code
// (compare it with "_vs_sw", openssl without AES-NI), else we use the
// processor's AES instructions when it has them (compare with "_vs_hw").

#include "crypt/aes_cipher.h"
#include "crypt/aes_encrypt.h"

#include "core/buffered_writer.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include <sys/resource.h>

namespace {

struct Times {
    double wall = 1e9;
    double cpu = 1e9;
};

double CpuSeconds(int who)
{
    rusage ru{};
    getrusage(who, &ru);
    auto sec = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return sec(ru.ru_utime) + sec(ru.ru_stime);
}

// Runs fn and keeps the best wall and processor time in best; who is
// RUSAGE_SELF for our side, RUSAGE_CHILDREN for a command.
void Measure(const std::function<bool()>& fn, int who, Times& best, bool& ok)
{
    const double cpu = CpuSeconds(who);
    const auto start = std::chrono::steady_clock::now();
    ok = fn() && ok;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    best.wall = std::min(best.wall, wall);
    best.cpu = std::min(best.cpu, CpuSeconds(who) - cpu);
}

bool Run(const std::string& cmd) { return std::system(cmd.c_str()) == 0; }

void BM_FileConversionVsOpenssl(benchmark::State& state)
{
    const char* mbEnv = std::getenv("CV_BENCH_CRYPT_MB");
    const long long mb = mbEnv ? std::atoll(mbEnv) : 512;
    QTemporaryDir dir;
    const QString plain = dir.filePath(QStringLiteral("plain"));
    const std::string p = plain.toStdString();
    const std::string out = dir.filePath(QStringLiteral("out")).toStdString();
    const std::string back = dir.filePath(QStringLiteral("back")).toStdString();
    // Whole blocks, so openssl -nopad takes the same bytes.
    if (!Run("head -c " + std::to_string(mb * 1048576) + " /dev/urandom > '" + p + "' && sync")) {
        state.SkipWithError("cannot make the input file");
        return;
    }
    // The key our format makes of the password "bench" (zero-filled to 32).
    const std::string key = "62656e6368" + std::string(54, '0');
    const std::string enc = "openssl enc -aes-256-cbc -nopad -K " + key +
                            " -iv 00000000000000000000000000000000";
    const std::string noAesNi = "OPENSSL_ia32cap=~0x200000200000000 ";

    SetBufferedWriteCapacityForTests(uint64_t(state.range(0)) * 1048576);
    AesUseTablesOnly(state.range(1) == 1);
    const char* roundsEnv = std::getenv("CV_BENCH_CRYPT_ROUNDS");
    const int rounds = roundsEnv ? std::max(1, std::atoi(roundsEnv)) : 3;
    for (auto _ : state) {
        bool ok = true;
        bool same = true;
        QString error;
        Times ours, oursDec, swEnc, swDec, hwEnc, hwDec;
        auto openssl = [&](const std::string& prefix, const std::string& args,
                           const std::string& in, const std::string& to, Times& best) {
            std::remove(to.c_str());
            Measure([&] {
                        return Run(prefix + enc + args + " -in '" + in + "' -out '" + to +
                                   "' && sync '" + to + "'");
                    },
                    RUSAGE_CHILDREN, best, ok);
        };
        for (int r = 0; r < rounds && ok; ++r) {
            openssl(noAesNi, "", p, out, swEnc);
            openssl(noAesNi, " -d", out, back, swDec);
            openssl("", "", p, out, hwEnc);
            openssl("", " -d", out, back, hwDec);
            Measure([&] {
                        return CAESEncrypt::EncryptFile(plain, plain, QStringLiteral("bench"),
                                                        error, 1, 0) == 1;
                    },
                    RUSAGE_SELF, ours, ok);
            same = same && Run("cmp -s -n " + std::to_string(mb * 1048576) + " '" + p + "' '" +
                               out + "'");
            Measure([&] {
                        return CAESEncrypt::DecryptFile(plain, plain, QStringLiteral("bench"),
                                                        error, 0, 0) == 1;
                    },
                    RUSAGE_SELF, oursDec, ok);
            same = same && Run("cmp -s '" + p + "' '" + back + "'");
        }
        if (!ok || !same) {
            SetBufferedWriteCapacityForTests(0);
            AesUseTablesOnly(false);
            state.SkipWithError(ok ? "our bytes differ from openssl's" : "a conversion failed");
            return;
        }
        state.counters["MiB"] = double(mb);
        state.counters["enc_MiB_s"] = double(mb) / ours.wall;
        state.counters["dec_MiB_s"] = double(mb) / oursDec.wall;
        state.counters["enc_vs_sw"] = swEnc.wall / ours.wall;
        state.counters["dec_vs_sw"] = swDec.wall / oursDec.wall;
        state.counters["enc_vs_hw"] = hwEnc.wall / ours.wall;
        state.counters["dec_vs_hw"] = hwDec.wall / oursDec.wall;
        state.counters["enc_cpu_vs_sw"] = swEnc.cpu / ours.cpu;
        state.counters["dec_cpu_vs_sw"] = swDec.cpu / oursDec.cpu;
        state.counters["enc_cpu_vs_hw"] = hwEnc.cpu / ours.cpu;
        state.counters["dec_cpu_vs_hw"] = hwDec.cpu / oursDec.cpu;
        state.counters["hardware"] = AesUsesHardware() ? 1 : 0;
    }
    SetBufferedWriteCapacityForTests(0);
    AesUseTablesOnly(false);
}

BENCHMARK(BM_FileConversionVsOpenssl)->Args({0, 0})->Args({0, 1})->Args({1, 0})->Args({1, 1})->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
