// Saving a changed remote document of 100 MB (CV_BENCH_REMOTE_SAVE_MIB
// overrides) over loopback against the test peers: the document's Save (the
// buffer written to a private file, uploaded behind the progress dialog)
// against the same bytes copied with `cp` and then uploaded by the usual
// tools ("speed_ratio" = reference time over ours, goal at least 0.7):
//   FtpSave   against `cp` + `curl -T`
//   SftpSave  against `cp` + `sftp -b` put with the peer's client key

#include "app/ui/app_remote_files.h"
#include "bench/bench_app.h"
#include "bench/bench_common.h"
#include "core/memery_releaser.h"
#include "core/memory_pool.h"
#include "core/xml_parser.h"
#include "document/doc_view.h"
#include "document/open_document.h"
#include "document/vorlindel_doc.h"
#include "editor/edit_base.h"
#include "platform/app_services.h"
#include "platform/ck_sftp.h"
#include "platform/ftp_connection.h"
#include "remote/remote_connection.h"
#include "text/dynamic_buffer.h"

#include "tests/support/ftp_peer.h"
#include "tests/support/message_recorder.h"
#include "tests/support/sftp_peer.h"

#include <benchmark/benchmark.h>

#include <QFile>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

// Times OnFileSave on a document whose buffer comes from a local file of random bytes but whose
// path fields point at a server. The first benchmark to call TheSetup builds the one Setup that
// both share: it starts the two peers, registers a site for each and keeps the first failure as
// text. Measure then edits, saves, checks the size of the file on the peer's disk and runs the
// reference, which the benchmark passes in as a lambda. Setup::error has to be tested before a
// peer is used, because a failed start leaves the later pointers null.
int64_t SaveBytes()
{
    const char* mib = std::getenv("CV_BENCH_REMOTE_SAVE_MIB");
    // Unset or empty means 100 MiB, that is 104,857,600 bytes; text that does not start with a
    // number gives 0.
    return (mib && *mib ? std::atoll(mib) : 100) * 1048576;
}

std::string S(const QString& s) { return s.toStdString(); }

// True when the shell could be started and the command ended with status 0.
bool Run(const std::string& command) { return std::system(command.c_str()) == 0; }

// Stands in for the window as the document's watcher. It does no work, so no editor loading or
// redrawing enters the measured time.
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

// The application, both peers with a site each, and the source file.
struct Setup {
    // Start runs in the constructor body, when the members below already exist, since it uses
    // app.dir and session.
    Setup() { error = Start(); }

    // Returns an empty string on success, otherwise the reason, and stops at the first failure.
    std::string Start()
    {
        g_poolEditor.SetObjectReleaser(&g_releaserCObject);
        GiveReleasersToRemotePools();
        g_szDataDir = app.dir.path() + "/share/data";
        QDir().mkpath(g_szDataDir);
        g_pInternetSession = &session;
        SetRemoteFiles(&remote);
        source = app.dir.path() + "/source.txt";
        if (!Run("head -c " + std::to_string(SaveBytes()) + " /dev/urandom > " + bench::Quote(S(source))))
            return "cannot write the source file";
        ftp = std::make_unique<FtpPeer>(app.dir.path() + "/ftp");
        if (!ftp->Start())
            return S(ftp->Error());
        sftp = std::make_unique<SftpPeer>(app.dir.path() + "/sftp");
        SftpPeerOptions options;
        // SftpPut logs in with this key; it runs in batch mode and cannot answer a password
        // prompt.
        options.clientKey = true;
        if (!sftp->Start(options))
            return S(sftp->ErrorText());
        // The sites come after both peers have started, because their port numbers are read here,
        // and the root must exist before AddSite appends to it.
        sites = CXMLParser::CreateElement("CV");
        AddSite("ftp", ftp->User(), ftp->Password(), ftp->Port(), "FTP");
        AddSite("sftp", sftp->User(), sftp->Password(), sftp->Port(), "SFTP");
        SetSiteList(sites);
        g_pCurrentSite = sites->m_pFirstChild;
        return {};
    }
    // Builds one Node under sites. Measure later puts the same name into the document's m_strSite.
    void AddSite(const QString& name, const QString& user, const QString& password, int port, const QString& protocol)
    {
        struXMLElement* node = CXMLParser::CreateElement("Node");
        const QStringList pairs{"Name", name,   "IP",       "127.0.0.1",  "User",         user, "Password", password,
                                "Port", QString::number(port), "Protocol", protocol, "SavePassword", "Y"};
        // The list alternates attribute name and value, hence the step of two.
        for (qsizetype i = 0; i < pairs.size(); i += 2)
            CXMLParser::AppendAttribute(node, CXMLParser::CreateAttribute(pairs[i], pairs[i + 1]));
        CXMLParser::AppendChild(sites, node);
    }

    // Only builds the command; the caller runs it. The path must begin with a slash, as it
    // directly follows the port.
    std::string CurlPut(const std::string& local, const std::string& path) const
    {
        return "curl -s -T " + bench::Quote(local) + " " +
               bench::Quote("ftp://" + S(ftp->User()) + ":" + S(ftp->Password()) + "@127.0.0.1:" +
                            std::to_string(ftp->Port()) + path);
    }
    bool SftpPut(const std::string& local, const std::string& path) const
    {
        const QString batch = app.dir.path() + "/batch.txt";
        QFile f(batch);
        if (!f.open(QIODevice::WriteOnly) || f.write(QByteArray::fromStdString("put " + local + " " + path + "\n")) < 0)
            return false;
        // Closing flushes the batch file before sftp, a separate process, reads it.
        f.close();
        // In batch mode sftp ends with an error status when the put fails, so Run reports it. The
        // host key options avoid both a prompt and an entry in the user's known hosts.
        return Run("sftp -q -b " + bench::Quote(S(batch)) + " -i " + bench::Quote(S(sftp->ClientKeyPath())) +
                   " -P " + std::to_string(sftp->Port()) +
                   " -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -o BatchMode=yes " +
                   S(sftp->User()) + "@127.0.0.1 > /dev/null");
    }

    benchapp::OffscreenApp app{"bench_remote_save"};
    MessageRecorder messages{IDYES};  // the peer's host key is accepted
    CInternetSession session;
    CAppRemoteFiles remote;
    std::unique_ptr<FtpPeer> ftp;
    std::unique_ptr<SftpPeer> sftp;
    struXMLElement* sites = nullptr;
    QString source;
    std::string error;
};

Setup& TheSetup()
{
    static Setup* setup = new Setup;  // never destroyed, as the application
    return *setup;
}

// Saves the document opened from the source as site:/doc.txt once per
// iteration (one edit before each), then times the reference.
template <class Reference>
void Measure(benchmark::State& state, const QString& site, const QString& serverFile, Reference reference)
{
    Setup& s = TheSetup();
    if (!s.error.empty()) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    if (OpenDocumentData(s.source) != 1) {
        state.SkipWithError("cannot open the source");
        return;
    }
    CVorlindelDoc doc;
    BenchView view;
    doc.AddWatcher(&view);
    doc.m_bRemote = 1;
    doc.m_strSite = site;
    doc.m_strRemotePath = "/doc.txt";
    doc.m_strPath = "FTP:\\\\" + site + ":/doc.txt";
    const std::string copy = S(s.app.dir.path() + "/copy.txt");
    for (auto _ : state) {
        CDynamicBuffer* p = doc.m_pBuffer;
        const int v = p->PushVersion(0, 0);
        // One byte more than before: with the default size the first save must leave 104,857,601
        // bytes on the server, so a file of the source's size fails the check below. The edit and
        // the recount stay outside the timed part.
        p->InsertData(v, 0, "x", 1);
        p->Recount();
        // Leaves only this save's messages for the error text below.
        s.messages.Clear();
        const bench::Clock::time_point t = bench::Clock::now();
        const int bSaved = doc.OnFileSave();
        const double tOurs = bench::Since(t);
        if (!bSaved || QFile(serverFile).size() != p->GetTotalLength()) {
            state.SkipWithError(("the save failed: " + S(s.messages.texts.join(" | "))).c_str());
            return;
        }
        const bench::Clock::time_point r = bench::Clock::now();
        // A failed copy skips the upload and fails the reference. It uploads to another name, so
        // the saved /doc.txt is not overwritten.
        const bool bRef = Run("cp " + bench::Quote(S(s.source)) + " " + bench::Quote(copy)) && reference(s, copy);
        const double tRef = bench::Since(r);
        if (!bRef) {
            state.SkipWithError("the reference failed");
            return;
        }
        state.SetIterationTime(tOurs);
        // Above 1 the save is the faster one: 0.7 s for the reference against 1.0 s for the save
        // gives 0.7. The counters are assigned anew in each iteration, so the last one's values
        // are reported.
        state.counters["speed_ratio"] = tRef / tOurs;
        state.counters["ours_s"] = tOurs;
        state.counters["ref_s"] = tRef;
    }
}

void BM_FtpSave(benchmark::State& state)
{
    Setup& s = TheSetup();
    // The peer is null if the setup failed before creating it; the empty path is then never used,
    // as Measure skips on the error first.
    Measure(state, "ftp", s.ftp ? s.ftp->Home() + "/doc.txt" : QString(),
            [](Setup& setup, const std::string& copy) { return Run(setup.CurlPut(copy, "/ref.txt")); });
}

void BM_SftpSave(benchmark::State& state)
{
    Setup& s = TheSetup();
    Measure(state, "sftp", s.sftp ? s.sftp->Root() + "/doc.txt" : QString(),
            [](Setup& setup, const std::string& copy) { return setup.SftpPut(copy, "/ref.txt"); });
}

}  // namespace

BENCHMARK(BM_FtpSave)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SftpSave)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
