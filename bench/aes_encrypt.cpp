// Encrypts and decrypts a large file in place and compares the throughput
// with `openssl enc -aes-256-cbc` on the same data, once with openssl's
// hardware AES switched off (its table/vector code) and once with it.
// Ratios above 1 mean we are faster. Both sides end with the output on
// disk (we fsync, openssl is followed by `sync <file>`).
// CV_BENCH_CRYPT_MB sets the size (default 1024); TMPDIR where the files
// are (/dev/shm leaves the disk out). On a shared machine single runs vary by
// a third, so every side runs CV_BENCH_CRYPT_ROUNDS times (default 3),
// interleaved, and the best time of each counts; openssl's output file is
// removed before each of its runs, as ours is new too.
// The first argument is the shared write buffer's size in MiB (0: the
// normal 100,000,000 bytes), to show what the large buffer costs against
// writing in small pieces; the second, when 1, forces our table code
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

namespace {

double Seconds(const std::function<bool()>& fn, bool& ok)
{
    const auto start = std::chrono::steady_clock::now();
    ok = fn() && ok;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool Run(const std::string& cmd) { return std::system(cmd.c_str()) == 0; }

void BM_FileConversionVsOpenssl(benchmark::State& state)
{
    const char* mbEnv = std::getenv("CV_BENCH_CRYPT_MB");
    const long long mb = mbEnv ? std::atoll(mbEnv) : 1024;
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
        QString error;
        double ours = 1e9, oursDec = 1e9, swEnc = 1e9, swDec = 1e9, hwEnc = 1e9, hwDec = 1e9;
        auto openssl = [&](const std::string& prefix, const std::string& args,
                           const std::string& in, const std::string& to) {
            std::remove(to.c_str());
            return Seconds(
                [&] {
                    return Run(prefix + enc + args + " -in '" + in + "' -out '" + to +
                               "' && sync '" + to + "'");
                },
                ok);
        };
        for (int r = 0; r < rounds && ok; ++r) {
            ours = std::min(ours, Seconds(
                [&] {
                    return CAESEncrypt::EncryptFile(plain, plain, QStringLiteral("bench"), error,
                                                    1, 0) == 1;
                },
                ok));
            oursDec = std::min(oursDec, Seconds(
                [&] {
                    return CAESEncrypt::DecryptFile(plain, plain, QStringLiteral("bench"), error,
                                                    0, 0) == 1;
                },
                ok));
            swEnc = std::min(swEnc, openssl(noAesNi, "", p, out));
            swDec = std::min(swDec, openssl(noAesNi, " -d", out, back));
            hwEnc = std::min(hwEnc, openssl("", "", p, out));
            hwDec = std::min(hwDec, openssl("", " -d", out, back));
        }
        if (!ok) {
            SetBufferedWriteCapacityForTests(0);
            AesUseTablesOnly(false);
            state.SkipWithError("a conversion failed");
            return;
        }
        state.counters["MiB"] = double(mb);
        state.counters["enc_MiB_s"] = double(mb) / ours;
        state.counters["dec_MiB_s"] = double(mb) / oursDec;
        state.counters["enc_vs_sw"] = swEnc / ours;
        state.counters["dec_vs_sw"] = swDec / oursDec;
        state.counters["enc_vs_hw"] = hwEnc / ours;
        state.counters["dec_vs_hw"] = hwDec / oursDec;
        state.counters["hardware"] = AesUsesHardware() ? 1 : 0;
    }
    SetBufferedWriteCapacityForTests(0);
    AesUseTablesOnly(false);
}

BENCHMARK(BM_FileConversionVsOpenssl)->Args({0, 0})->Args({0, 1})->Args({1, 0})->Args({1, 1})->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
