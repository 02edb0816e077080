// The remote listing of a directory of 100,000 files on the test FTP server
// over loopback:
//   SizeByListMemory GetFtpFileSizeByList for the last name (made larger
//                    than 4,000,000,000 bytes): the peak resident growth
//                    while it scans the reply (goal under 1 MB; run first,
//                    before the listing has grown the heap) and its time
//                    against curl's LIST
//   ListVsCurl       ListFtpDirectory (parsing and sorting included) as a
//                    ratio to `curl` fetching the same LIST in the same run
//                    (goal at most 3; the row counts must agree)

#include "bench/bench_common.h"
#include "core/xml_parser.h"
#include "platform/ftp_connection.h"
#include "remote/remote_connection.h"
#include "remote/remote_listing.h"

#include "tests/support/ftp_peer.h"
#include "tests/support/message_recorder.h"
#include "tests/support/sandbox_home.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

constexpr int kFiles = 100000;

class Browser : public CRemoteListing {
public:
    void SetDirectoryText(const QString&) override {}
    void SetNameBoxText(const QString&) override {}
    void EnableCommands(int bEnable) override { enabled = bEnable; }
    int enabled = -1;
};

QString FileName(int i) { return QStringLiteral("file%1.txt").arg(i, 6, 10, QLatin1Char('0')); }

// The server with /big holding the files, the open site, and the session.
struct Server {
    Server()
    {
        UseSandboxHome(tmp.path() + "/sandbox");
        GiveReleasersToRemotePools();
        peer = std::make_unique<FtpPeer>(tmp.path() + "/ftp");
        const QString big = peer->Home() + "/big";
        QDir().mkpath(big);
        const QByteArray dir = QFile::encodeName(big) + '/';
        for (int i = 0; i < kFiles; ++i) {
            const int fd = ::open((dir + FileName(i).toLatin1()).constData(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
            if (fd < 0 || ::write(fd, "0123456789", 10) != 10)
                ok = false;
            if (fd >= 0)
                ::close(fd);
        }
        if (!ok)
            error = "cannot write the files";
        else if (!peer->Start())
            error = peer->Error().toStdString();
        ok = error.empty();
        g_pInternetSession = &session;
        sites = CXMLParser::CreateElement(QStringLiteral("CV"));
        struXMLElement* node = CXMLParser::CreateElement(QStringLiteral("Node"));
        const QStringList pairs{"Name", "bench", "IP", peer->Host(), "User", peer->User(),
                                "Password", peer->Password(), "Port", QString::number(peer->Port()),
                                "Protocol", "FTP", "SavePassword", "Y"};
        for (qsizetype i = 0; i < pairs.size(); i += 2)
            CXMLParser::AppendAttribute(node, CXMLParser::CreateAttribute(pairs[i], pairs[i + 1]));
        CXMLParser::AppendChild(sites, node);
        SetSiteList(sites);
        g_pCurrentSite = sites->m_pFirstChild;
    }
    ~Server()
    {
        CloseFtpConnection();
        SetSiteList(nullptr);
        CXMLParser::DeleteElement(sites);
        g_pInternetSession = nullptr;
        peer->Stop();
    }

    // curl's fetch of the LIST of /big; the lines it got.
    int CurlList(double& seconds) const
    {
        const std::string url = "ftp://" + peer->User().toStdString() + ":" + peer->Password().toStdString() +
                                "@127.0.0.1:" + std::to_string(peer->Port()) + "/big/";
        const bench::Clock::time_point t = bench::Clock::now();
        FILE* p = ::popen(("curl -s " + bench::Quote(url) + " | wc -l").c_str(), "r");
        int nLines = -1;
        if (p) {
            if (std::fscanf(p, "%d", &nLines) != 1)
                nLines = -1;
            ::pclose(p);
        }
        seconds = bench::Since(t);
        return nLines;
    }

    QTemporaryDir tmp;
    std::unique_ptr<FtpPeer> peer;
    CInternetSession session;
    struXMLElement* sites = nullptr;
    MessageRecorder messages;
    bool ok = true;
    std::string error;
};

Server& TheServer()
{
    static Server server;
    return server;
}

void BM_SizeByListMemory(benchmark::State& state)
{
    Server& server = TheServer();
    if (!server.ok) {
        state.SkipWithError(server.error.c_str());
        return;
    }
    // The last file grows (sparse) above 4,000,000,000 bytes, so the scan
    // has a size to find on the reply's last line.
    const QString last = FileName(kFiles - 1);
    const QByteArray lastPath = QFile::encodeName(server.peer->Home() + "/big/" + last);
    constexpr int64_t kLarge = 5000000007;
    if (::truncate(lastPath.constData(), kLarge) != 0) {
        state.SkipWithError("cannot grow the last file");
        return;
    }
    // Connected first, so the connection's own buffers are not counted.
    Browser browser;
    browser.ListFtpDirectory(QStringLiteral("/"));
    for (auto _ : state) {
        bench::ResetPeakResident();
        const int64_t nBefore = bench::PeakResidentBytes();
        int64_t nSize = -1;
        const bench::Clock::time_point t = bench::Clock::now();
        const int bFound = GetFtpFileSizeByList(g_pFtpConnection, "/big/" + last, nSize);
        const double tScan = bench::Since(t);
        state.SetIterationTime(tScan);
        double tCurl = 0;
        server.CurlList(tCurl);
        state.counters["ratio_to_curl"] = tScan / tCurl;
        state.counters["peak_growth_kb"] = double(bench::PeakResidentBytes() - nBefore) / 1024;
        state.counters["result_ok"] = bFound == 1 && nSize == kLarge;
    }
    // Small again: the listing below reads sizes from the search alone.
    if (::truncate(lastPath.constData(), 10) != 0)
        state.SkipWithError("cannot shrink the last file");
}
BENCHMARK(BM_SizeByListMemory)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ListVsCurl(benchmark::State& state)
{
    Server& server = TheServer();
    if (!server.ok) {
        state.SkipWithError(server.error.c_str());
        return;
    }
    for (auto _ : state) {
        double tCurl = 0;
        const int nCurl = server.CurlList(tCurl);
        Browser browser;
        const bench::Clock::time_point t = bench::Clock::now();
        const int bListed = browser.ListFtpDirectory(QStringLiteral("/big"));
        const double tList = bench::Since(t);
        state.SetIterationTime(tList);
        state.counters["ratio_to_curl"] = tList / tCurl;
        state.counters["rows_agree"] =
            bListed == 1 && browser.enabled == 1 && browser.m_listFiles.GetItemCount() == nCurl + 1;
    }
}
BENCHMARK(BM_ListVsCurl)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
