// Whole-file transfers of 1 GiB (CV_BENCH_TRANSFER_MIB overrides) over
// loopback against the test peers, each as the reference's time over ours
// (speed ratio, goal at least 0.7), with the peak resident growth during
// our transfer (it must not grow with the file):
//   FtpUpload / FtpDownload    FtpUploadFile / FtpDownloadFile against
//                              `curl -T` / `curl -o`
//   SftpUpload / SftpDownload  SftpUploadFile / SftpDownloadFile against
//                              `sftp -b` with the peer's client key

#include "bench/bench_common.h"
#include "platform/ck_sftp.h"
#include "platform/ftp_connection.h"
#include "remote/remote_connection.h"
#include "remote/remote_transfer.h"

#include "tests/support/ftp_peer.h"
#include "tests/support/message_recorder.h"
#include "tests/support/sandbox_home.h"
#include "tests/support/sftp_peer.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

// Runs four benchmarks, one per protocol and direction, that share one lazily built set of
// servers, connections and source data. Each passes three callables to a common routine: our
// transfer, a byte comparison of its result, and the reference command. The first is timed and
// watched for memory growth, the second is untimed, and the third is timed for the ratio. A setup
// failure is kept as text in the shared object, so each benchmark skips with that reason instead
// of running.
int64_t TransferBytes()
{
    const char* mib = std::getenv("CV_BENCH_TRANSFER_MIB");
    // An unset or empty variable gives 1024 MiB, that is 1024 * 1048576 = 1073741824 bytes. atoll
    // makes the product long long, so 2048 gives 2147483648 without overflowing an int.
    return (mib && *mib ? std::atoll(mib) : 1024) * 1048576;
}

std::string S(const QString& s) { return s.toStdString(); }

// True only for exit status 0, so a command that fails or cannot be found counts as a failure.
bool Run(const std::string& command) { return std::system(command.c_str()) == 0; }

bool SameFiles(const QString& a, const QString& b)
{
    return Run("cmp -s " + bench::Quote(S(a)) + " " + bench::Quote(S(b)));
}

// Both peers, a source file, a connection to each, and the SFTP client key.
struct Peers {
    // The members are initialized before this body runs, so Start can use all of them, and its
    // result replaces the empty error. A failed start still leaves a complete object that the
    // destructor can tear down.
    Peers() { error = Start(); }

    // "" when both peers run and are connected, else the reason.
    std::string Start()
    {
        UseSandboxHome(tmp.path() + "/sandbox");
        GiveReleasersToRemotePools();
        g_pInternetSession = &session;
        source = tmp.path() + "/source.bin";
        if (!Run("head -c " + std::to_string(TransferBytes()) + " /dev/urandom > " + bench::Quote(S(source))))
            return "cannot write the source file";
        ftp = std::make_unique<FtpPeer>(tmp.path() + "/ftp");
        if (!ftp->Start())
            return S(ftp->Error());
        sftp = std::make_unique<SftpPeer>(tmp.path() + "/sftp");
        // What the downloads fetch: the source itself, hard-linked.
        const QByteArray src = QFile::encodeName(source);
        // A hard link adds a name, not a second copy of the data, and works only within one file
        // system; both peers' folders lie under tmp, as the source does.
        if (::link(src.constData(), QFile::encodeName(ftp->Home() + "/src.bin").constData()) != 0 ||
            ::link(src.constData(), QFile::encodeName(sftp->Root() + "/src.bin").constData()) != 0)
            return "cannot link the source";
        SftpPeerOptions options;
        options.clientKey = true;
        if (!sftp->Start(options))
            return S(sftp->ErrorText());
        QString reason;
        connection.reset(::OpenFtpConnection(ftp->Host(), ftp->User(), ftp->Password(), ftp->Port(), reason));
        if (!connection)
            return S(reason);
        if (!::ConnectSftp(&g_sftpSession, "127.0.0.1", sftp->User(), sftp->Password(), sftp->Port()))
            return "cannot connect over SFTP";
        return {};
    }
    ~Peers()
    {
        // Both clients close here, while the peers they talk to still exist, since members are
        // destroyed only after this body. g_sftpSession is a global that outlives this object, and
        // g_pInternetSession would otherwise point at a destroyed member.
        connection.reset();
        g_sftpSession.Disconnect();
        g_pInternetSession = nullptr;
    }

    std::string FtpUrl(const std::string& path) const
    {
        return "ftp://" + S(ftp->User()) + ":" + S(ftp->Password()) + "@127.0.0.1:" + std::to_string(ftp->Port()) +
               path;
    }
    bool Sftp(const std::string& batchLine) const
    {
        const QString batch = tmp.path() + "/batch.txt";
        QFile f(batch);
        if (!f.open(QIODevice::WriteOnly) || f.write(QByteArray::fromStdString(batchLine + "\n")) < 0)
            return false;
        // Closing flushes QFile's buffer, so the sftp process reads the whole batch line.
        f.close();
        // With -b, sftp exits with an error when a put or get fails, which Run turns into false.
        // BatchMode stops it from waiting for a prompt, and the null known-hosts file keeps the
        // peer's key from being remembered.
        return Run("sftp -q -b " + bench::Quote(S(batch)) + " -i " + bench::Quote(S(sftp->ClientKeyPath())) +
                   " -P " + std::to_string(sftp->Port()) +
                   " -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -o BatchMode=yes " +
                   S(sftp->User()) + "@127.0.0.1 > /dev/null");
    }

    // Declared first and therefore destroyed last, after the peers whose folders are inside it.
    QTemporaryDir tmp{QString::fromStdString(bench::TempDir()) + "/cv_bench_transfer-XXXXXX"};
    MessageRecorder messages{IDYES};  // the peer's host key is accepted
    CInternetSession session;
    std::unique_ptr<FtpPeer> ftp;
    std::unique_ptr<SftpPeer> sftp;
    std::unique_ptr<CFtpConnection> connection;
    QString source;
    std::string error;
};

Peers& ThePeers()
{
    // Built on the first call and kept until the program exits, so the source is written once and
    // all benchmarks reuse the same connections.
    static Peers peers;
    return peers;
}

// Times ours and the reference in turn; the counters the figures come from.
template <class Ours, class Check, class Reference>
void Measure(benchmark::State& state, Ours ours, Check check, Reference reference)
{
    Peers& peers = ThePeers();
    if (!peers.error.empty()) {
        state.SkipWithError(peers.error.c_str());
        return;
    }
    for (auto _ : state) {
        bench::ResetPeakResident();
        // Read straight after the reset, this is the baseline; the growth is how far the peak
        // rises above it during our transfer.
        const int64_t nBefore = bench::PeakResidentBytes();
        const bench::Clock::time_point t = bench::Clock::now();
        QString error;
        const bool bOk = ours(peers, error);
        const double tOurs = bench::Since(t);
        const int64_t nGrowth = bench::PeakResidentBytes() - nBefore;
        // The comparison is skipped when our transfer failed, and it falls outside both timed
        // spans.
        const bool bSame = bOk && check(peers);
        const bench::Clock::time_point r = bench::Clock::now();
        // This span also covers starting the reference program, connecting and logging in, whereas
        // ours uses a connection that is already open.
        const bool bRef = reference(peers);
        const double tRef = bench::Since(r);
        if (!bOk || !bSame || !bRef) {
            state.SkipWithError(!bOk ? S(error).c_str() : !bSame ? "the bytes differ" : "the reference failed");
            return;
        }
        state.SetIterationTime(tOurs);
        // For example, 2.0 s for ours and 1.5 s for the reference give 0.75. Each iteration
        // overwrites the counters, so the last one's figures are reported.
        state.counters["speed_ratio"] = tRef / tOurs;
        state.counters["ours_s"] = tOurs;
        state.counters["ref_s"] = tRef;
        state.counters["peak_growth_kb"] = double(nGrowth) / 1024;
    }
}

void BM_FtpUpload(benchmark::State& state)
{
    // Ours and curl write to different names, so the comparison can only see the file we uploaded.
    Measure(
        state,
        [](Peers& p, QString& error) { return FtpUploadFile(p.connection.get(), p.source, "/up.bin", error) == 1; },
        [](Peers& p) { return SameFiles(p.source, p.ftp->Home() + "/up.bin"); },
        [](Peers& p) { return Run("curl -s -T " + bench::Quote(S(p.source)) + " " + bench::Quote(p.FtpUrl("/ref.bin"))); });
}

void BM_FtpDownload(benchmark::State& state)
{
    Measure(
        state,
        [](Peers& p, QString& error) {
            return FtpDownloadFile(p.connection.get(), "/src.bin", p.tmp.path() + "/down.bin", 0, error) == 1;
        },
        [](Peers& p) { return SameFiles(p.source, p.tmp.path() + "/down.bin"); },
        [](Peers& p) {
            return Run("curl -s -o " + bench::Quote(S(p.tmp.path() + "/ref_down.bin")) + " " +
                       bench::Quote(p.FtpUrl("/src.bin")));
        });
}

void BM_SftpUpload(benchmark::State& state)
{
    Measure(
        state,
        [](Peers& p, QString& error) { return SftpUploadFile(&g_sftpSession, p.source, "/up.bin", error) == 1; },
        [](Peers& p) { return SameFiles(p.source, p.sftp->Root() + "/up.bin"); },
        [](Peers& p) { return p.Sftp("put " + S(p.source) + " /ref.bin"); });
}

void BM_SftpDownload(benchmark::State& state)
{
    Measure(
        state,
        [](Peers& p, QString& error) {
            return SftpDownloadFile(&g_sftpSession, "/src.bin", p.tmp.path() + "/down.bin", 0, error) == 1;
        },
        [](Peers& p) { return SameFiles(p.source, p.tmp.path() + "/down.bin"); },
        [](Peers& p) { return p.Sftp("get /src.bin " + S(p.tmp.path() + "/ref_down.bin")); });
}

// UseManualTime reports what SetIterationTime was given, which is our transfer alone, without the
// comparison or the reference.
BENCHMARK(BM_FtpUpload)->Iterations(2)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_FtpDownload)->Iterations(2)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_SftpUpload)->Iterations(2)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_SftpDownload)->Iterations(2)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace
