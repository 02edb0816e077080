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
//
// BM_DecryptingReadVsPread reads an encrypted file's text through the
// decrypting reader a document uses after Save As Encrypted, in the 1 MiB
// windows the buffer reads, against pread of the plain file in the same
// steps ("read_vs_pread", below 1: the cipher's cost) and against
// `openssl enc -d` into /dev/null ("read_vs_openssl_hw", above 1: we are
// faster). The files are in the page cache for both sides. Argument 1 forces
// the table code (then "read_vs_openssl_sw").

#include "crypt/aes_cipher.h"
#include "crypt/aes_encrypt.h"

#include "core/buffered_writer.h"
#include "platform/file_io.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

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

// Reads the whole text of fd in 1 MiB steps into window, through reader
// when there is one; false when it does not give size bytes.
bool ReadInWindows(int fd, const CFileReader* reader, char* window, int64_t size)
{
    constexpr int64_t kWindow = 1 << 20;
    uint64_t sum = 0;
    for (int64_t at = 0; at < size; at += kWindow) {
        const size_t want = size_t(std::min(kWindow, size - at));
        if (ReadFileText(reader, fd, window, want, off_t(at)) != ssize_t(want))
            return false;
        sum += uint8_t(window[want - 1]);
    }
    benchmark::DoNotOptimize(sum);
    return true;
}

void BM_DecryptingReadVsPread(benchmark::State& state)
{
    const char* mbEnv = std::getenv("CV_BENCH_CRYPT_MB");
    const long long mb = mbEnv ? std::atoll(mbEnv) : 256;
    const int64_t size = mb * 1048576 + 5;  // a last block the text cuts
    QTemporaryDir dir;
    const QString plain = dir.filePath(QStringLiteral("plain"));
    const QString encrypted = dir.filePath(QStringLiteral("encrypted"));
    const std::string p = plain.toStdString();
    const std::string e = encrypted.toStdString();
    QString error;
    if (!Run("head -c " + std::to_string(size) + " /dev/urandom > '" + p + "' && cp '" + p + "' '" + e + "'")
        || CAESEncrypt::EncryptFile(encrypted, encrypted, QStringLiteral("bench"), error, 1, 0) != 1) {
        state.SkipWithError("cannot make the input files");
        return;
    }
    AesUseTablesOnly(state.range(0) == 1);
    const std::string key = "62656e6368" + std::string(54, '0');
    const std::string dec = std::string(state.range(0) == 1 ? "OPENSSL_ia32cap=~0x200000200000000 " : "")
                            + "openssl enc -d -aes-256-cbc -nopad -K " + key
                            + " -iv 00000000000000000000000000000000 -in '" + e + "' -out /dev/null";
    ScopedFd plainFd(::open(p.c_str(), O_RDONLY | O_CLOEXEC));
    ScopedFd encryptedFd(::open(e.c_str(), O_RDONLY | O_CLOEXEC));
    int64_t plainSize = 0;
    const std::shared_ptr<const CFileReader> reader =
        CAESEncrypt::MakeDecryptingReader(encryptedFd.get(), QStringLiteral("bench"), &plainSize);
    std::unique_ptr<char[]> window(new char[1 << 20]);
    const char* roundsEnv = std::getenv("CV_BENCH_CRYPT_ROUNDS");
    const int rounds = roundsEnv ? std::max(1, std::atoi(roundsEnv)) : 3;
    for (auto _ : state) {
        bool ok = reader && plainSize == size;
        Times ours, pread, openssl;
        for (int r = 0; r < rounds && ok; ++r) {
            Measure([&] { return ReadInWindows(plainFd.get(), nullptr, window.get(), size); }, RUSAGE_SELF, pread,
                    ok);
            Measure([&] { return ReadInWindows(encryptedFd.get(), reader.get(), window.get(), size); },
                    RUSAGE_SELF, ours, ok);
            Measure([&] { return Run(dec); }, RUSAGE_CHILDREN, openssl, ok);
        }
        // The text read through the reader is the plain file's.
        for (int64_t at = 0; ok && at < size; at += 1 << 20) {
            std::string a(size_t(std::min<int64_t>(1 << 20, size - at)), '\0'), b(a.size(), '\0');
            ok = ::pread(plainFd.get(), a.data(), a.size(), off_t(at)) == ssize_t(a.size())
                 && reader->ReadAt(encryptedFd.get(), b.data(), b.size(), off_t(at)) == ssize_t(b.size()) && a == b;
        }
        if (!ok) {
            AesUseTablesOnly(false);
            state.SkipWithError("a read failed or gave other bytes");
            return;
        }
        state.counters["MiB"] = double(mb);
        state.counters["read_MiB_s"] = double(mb) / ours.wall;
        state.counters["read_vs_pread"] = pread.wall / ours.wall;
        state.counters[state.range(0) == 1 ? "read_vs_openssl_sw" : "read_vs_openssl_hw"] = openssl.wall / ours.wall;
        state.counters["hardware"] = AesUsesHardware() ? 1 : 0;
    }
    AesUseTablesOnly(false);
}

BENCHMARK(BM_DecryptingReadVsPread)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
