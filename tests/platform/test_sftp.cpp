/*
 * Runs the SFTP client class against a scratch server on the loopback address and checks results
 * from both ends. The fixture builds a temporary home and an unstarted peer; a test lays out files
 * and options, starts the peer, opens a session and then compares return values, error texts,
 * files on disk and the peer's own log. Order matters: the peer's options are passed when it
 * starts, and the shared open helper sets its own time-outs, so a test that wants others sets them
 * afterwards. Progress callbacks are also the hook by which a test aborts a transfer, or kills or
 * pauses the peer, between two pieces.
 */
#include "platform/ck_sftp.h"

#include "platform/app_services.h"
#include "platform/remote_list_limits.h"

#include "../support/file_bytes.h"
#include "../support/message_recorder.h"
#include "../support/open_sockets.h"
#include "../support/sandbox_home.h"
#include "../support/sftp_peer.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <thread>
#include <vector>

namespace {

// libssh's global state goes at the end of each test program, as at the
// editor's exit; the leak check then sees what is left.
class SftpLibraryEnvironment : public ::testing::Environment {
public:
    void TearDown() override { CleanUpSftpLibrary(); }
};
// The variable is there so that the registration runs during static initialisation, before the
// tests start. GoogleTest takes ownership of the environment object, so nothing here may delete
// it.
const auto* g_sftpEnvironment = ::testing::AddGlobalTestEnvironment(new SftpLibraryEnvironment);

// Records each percentage a transfer reports and can interfere with it: abortAt stops it after
// that many reports, onPiece runs test code in the middle of it. With both left at their defaults
// it only records.
class Progress : public CkSFtpProgress {
public:
    // The bool parameter is left alone, so an abort in these tests can come only from AbortCheck.
    // The percentage is stored before onPiece runs, so a hook that kills the peer still leaves its
    // report counted.
    void PercentDone(int percent, bool&) override
    {
        percents.push_back(percent);
        if (onPiece)
            onPiece();
    }
    // An abort that is already set stays set. With abortAt 2 the check turns true once percents
    // holds two reports; with 0 it never adds an abort of its own.
    void AbortCheck(bool& abort) override { abort = abort || (abortAt > 0 && int(percents.size()) >= abortAt); }

    std::vector<int> percents;
    int abortAt = 0;  // abort at this report
    // Called inside PercentDone, so the transfer waits until it returns; left empty, it is
    // skipped.
    std::function<void()> onPiece;
};

// Random content makes a lost, repeated or swapped piece show in a comparison, which a file of one
// repeated byte would hide. The bytes differ on each run, so a test must keep the array to compare
// with later.
QByteArray RandomBytes(qsizetype size)
{
    // Uninitialised storage is fine here, since the loop below writes every byte before the array
    // is returned.
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char(QRandomGenerator::global()->generate());
    return bytes;
}

// Describes the name itself and follows no link. A value-returning function cannot use ASSERT
// macros, so a failure is recorded with EXPECT and the caller receives a zeroed struct.
struct stat Lstat(const QString& path)
{
    struct stat st {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    return st;
}

// Gives each test its own home, known-hosts file and server root, so a host key accepted in one
// test is unknown in the next.
class SftpClient : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_tmp.isValid());
        UseSandboxHome(m_tmp.path());
        // The peer is only constructed here, not started. Its Root() is already usable, which lets
        // a test place files and choose options before StartPeer.
        m_peer = std::make_unique<SftpPeer>(m_tmp.path() + "/peer");
    }

    // The ASSERT in this helper, like those in Open, ends only the helper and not the calling
    // test; that is also why both return void.
    void StartPeer(const SftpPeerOptions& options = {})
    {
        ASSERT_TRUE(m_peer->Start(options)) << m_peer->ErrorText().toStdString();
    }

    // Connects, accepting the host key when asked, logs in and starts SFTP.
    void Open(CkSFtp& sftp)
    {
        // The recorder lives only as long as this call. It answers Yes to the question about an
        // unknown host key; later sessions in the same test find the key stored.
        MessageRecorder accept(IDYES);
        sftp.SetConnectTimeoutMs(20000);
        // Each Open puts both time-outs back to 20 seconds. A test of a different idle time-out
        // has to set it after this helper, or its value is overwritten.
        sftp.SetIdleTimeoutMs(20000);
        ASSERT_TRUE(sftp.Connect("127.0.0.1", m_peer->Port())) << sftp.LastErrorText().toStdString();
        // The order is fixed: connect and check the host key, log in, then start SFTP. Other tests
        // here show that a login fails on a refused connection and that SFTP does not start
        // without a login.
        ASSERT_TRUE(sftp.AuthenticatePw(m_peer->User().toUtf8(), m_peer->Password().toUtf8()))
            << sftp.LastErrorText().toStdString();
        ASSERT_TRUE(sftp.InitializeSftp()) << sftp.LastErrorText().toStdString();
    }

    // Maps a name in the server's root to its place on disk, so "a.bin" here is "/a.bin" to the
    // client. The name is given without a leading slash.
    QString Served(const QString& name) const { return m_peer->Root() + u'/' + name; }
    QString Local(const QString& name) const { return m_tmp.path() + u'/' + name; }
    QString KnownHosts() const { return g_szDataDir + "/KNOWN_HOSTS"; }

    // Declared before m_peer, so it is destroyed after it: the folder outlasts the server that
    // works inside it.
    QTemporaryDir m_tmp;
    std::unique_ptr<SftpPeer> m_peer;
};

TEST_F(SftpClient, ListingGivesTypesOwnSizesAndTimes)
{
    WriteFileBytes(Served("a file.txt"), "hello");
    QDir().mkpath(Served("sub dir é"));
    // The link targets are relative and are stored as written, so each link's own size is the byte
    // length of its target text.
    ASSERT_EQ(::symlink("a file.txt", QFile::encodeName(Served("link to file")).constData()), 0);
    ASSERT_EQ(::symlink("sub dir é", QFile::encodeName(Served("link to dir")).constData()), 0);
    StartPeer();
    CkSFtp sftp;
    Open(sftp);

    const QByteArray handle = sftp.OpenDir("/");
    ASSERT_FALSE(handle.isEmpty()) << sftp.LastErrorText().toStdString();
    std::unique_ptr<CkSFtpDir> dir(sftp.ReadDir(handle));
    ASSERT_TRUE(dir) << sftp.LastErrorText().toStdString();
    // The listing is used after its handle is closed, so the entries must not depend on the handle
    // staying open.
    EXPECT_TRUE(sftp.CloseHandle(handle));

    // Keyed by name because a folder's order on disk is not fixed. The map also takes ownership of
    // the object that GetFileObject returns, so each index is fetched once.
    std::map<QByteArray, std::unique_ptr<CkSFtpFile>> entries;
    for (int i = 0; i < dir->GetNumFilesAndDirs(); ++i) {
        CkSFtpFile* file = dir->GetFileObject(i);
        entries[file->GetFilename()].reset(file);
    }
    // The index one past the last entry must give null, not an object.
    EXPECT_EQ(dir->GetFileObject(dir->GetNumFilesAndDirs()), nullptr);

    const struct {
        const char* name;
        const char* type;
    } cases[] = {{"a file.txt", "file"},
                 {"sub dir é", "directory"},
                 {"link to file", "symLink"},
                 {"link to dir", "symLink"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(entries.count(c.name));
        const CkSFtpFile& file = *entries[c.name];
        const struct stat st = Lstat(Served(QString::fromUtf8(c.name)));
        EXPECT_EQ(file.GetFileType(), c.type);
        EXPECT_EQ(file.GetSize64(), st.st_size);
        EXPECT_EQ(file.GetLastModifiedTime(), st.st_mtime);
        // The size query follows no link unless told to.
        EXPECT_EQ(sftp.GetFileSize64(QByteArray("/") + c.name, false), st.st_size);
    }
    // The link's own size is 10, the length of "a file.txt"; following it gives 5, the length of
    // "hello". A folder listing reports the first.
    EXPECT_EQ(entries["link to file"]->GetSize64(), 10);
    EXPECT_EQ(sftp.GetFileSize64("/link to file", true), 5);
    // A size query that fails returns -1, which cannot be confused with an empty file's 0.
    EXPECT_EQ(sftp.GetFileSize64("/missing", false), -1);
    EXPECT_FALSE(sftp.LastErrorText().isEmpty());
    EXPECT_FALSE(sftp.CloseHandle(handle)) << "a handle closes once";
}

TEST_F(SftpClient, RealPathOfDotIsTheHome)
{
    QDir().mkpath(Served("home/tester"));
    SftpPeerOptions options;
    options.home = "/home/tester";
    StartPeer(options);
    CkSFtp sftp;
    Open(sftp);
    EXPECT_EQ(sftp.RealPath("."), m_peer->Home().toUtf8());
    // Relative paths start from the home: ".." goes up to /home, "tester" back down, and "."
    // changes nothing, so the result is /home/tester again.
    EXPECT_EQ(sftp.RealPath("../tester/./"), m_peer->Home().toUtf8());
}

// A listing comes from outside: names and sizes are given back as sent.
TEST_F(SftpClient, HostileListingIsGivenBackAsSent)
{
    QDir().mkpath(Served("odd"));
    SftpPeerOptions options;
    // The entries come from the options and not from the disk. The third name is not valid UTF-8,
    // and its size of 2^64 - 1 does not fit a signed 64-bit number, so the client is expected to
    // report INT64_MAX for it.
    options.listings["/odd"] = {{"../x", "file", 1, 1000000000},
                               {"a/b", "directory", 0, 0},
                               {"\xe9t\xe9", "symlink", 18446744073709551615ull, 0},
                               {"pipe", "special", 0, 0}};
    StartPeer(options);
    CkSFtp sftp;
    Open(sftp);
    const QByteArray handle = sftp.OpenDir("/odd");
    std::unique_ptr<CkSFtpDir> dir(sftp.ReadDir(handle));
    ASSERT_TRUE(dir);
    sftp.CloseHandle(handle);
    // This must stop the test on a mismatch, because the loop below fetches indexes 0 to 3 and
    // uses each object without a null check. It also shows that no entry was dropped for its name.
    ASSERT_EQ(dir->GetNumFilesAndDirs(), 4);
    // The order is the order sent. The link type is spelled "symLink" by the client and "symlink"
    // in the peer's options.
    const struct {
        QByteArray name, type;
        int64_t size, mtime;
    } expected[] = {{"../x", "file", 1, 1000000000},
                    {"a/b", "directory", 0, 0},
                    {"\xe9t\xe9", "symLink", INT64_MAX, 0},
                    {"pipe", "special", 0, 0}};
    for (int i = 0; i < 4; ++i) {
        std::unique_ptr<CkSFtpFile> file(dir->GetFileObject(i));
        EXPECT_EQ(file->GetFilename(), expected[i].name);
        EXPECT_EQ(file->GetFileType(), expected[i].type);
        EXPECT_EQ(file->GetSize64(), expected[i].size);
        EXPECT_EQ(file->GetLastModifiedTime(), expected[i].mtime);
    }
}

// A listing past its bound of entries fails with the bound's message; the
// session goes on.
TEST_F(SftpClient, AListingPastItsBoundFailsAndTheSessionLasts)
{
    QDir().mkpath(Served("many"));
    SftpPeerOptions options;
    QList<SftpPeerEntry>& entries = options.listings["/many"];
    // The loop includes the bound itself, so the folder has exactly one entry too many.
    for (int i = 0; i <= REMOTE_LIST_MAX_ENTRIES; ++i)
        entries.append({"f" + QByteArray::number(i), "file", 1, 0});
    StartPeer(options);
    CkSFtp sftp;
    Open(sftp);
    // The peer builds all 100,001 names before it answers the open: under
    // load that takes long, and the bound tested here is not the time-out.
    sftp.SetIdleTimeoutMs(300000);
    const QByteArray handle = sftp.OpenDir("/many");
    ASSERT_FALSE(handle.isEmpty()) << sftp.LastErrorText().toStdString();
    std::unique_ptr<CkSFtpDir> dir(sftp.ReadDir(handle));
    EXPECT_FALSE(dir);
    EXPECT_EQ(sftp.LastErrorText().toStdString(), RemoteListTooManyEntriesText().toStdString());
    // The failed read leaves the handle open and the caller still has to close it. This and the
    // path query after it show that no unread reply upsets later requests.
    EXPECT_TRUE(sftp.CloseHandle(handle)) << sftp.LastErrorText().toStdString();
    EXPECT_EQ(sftp.RealPath("/many"), "/many");
}

TEST_F(SftpClient, FileOperationsWorkAndAreRefusedInTheRefusingFolder)
{
    // Both folders get the same content, so the one difference between the two runs of a case is
    // the peer's refusal.
    for (const QString& base : {QString("open"), QString("locked")}) {
        QDir().mkpath(Served(base + "/old dir ü"));
        WriteFileBytes(Served(base + "/fïle 1.txt"), "x");
        WriteFileBytes(Served(base + "/to move.txt"), "y");
    }
    SftpPeerOptions options;
    options.refuseDirs = {"/locked"};
    StartPeer(options);
    CkSFtp sftp;
    Open(sftp);

    // Each case touches a name of its own, so no case depends on another having run. The run
    // functions take the folder as a server path with a leading slash, the done functions as a
    // name under the root without one.
    const struct {
        const char* what;
        std::function<bool(const QByteArray&)> run;
        std::function<bool(const QString&)> done;  // the change is on disk
    } cases[] = {
        {"create dir", [&](const QByteArray& b) { return sftp.CreateDir(b + "/new dir ß"); },
         [&](const QString& b) { return QFileInfo(Served(b + "/new dir ß")).isDir(); }},
        {"remove dir", [&](const QByteArray& b) { return sftp.RemoveDir(b + "/old dir ü"); },
         [&](const QString& b) { return !QFileInfo::exists(Served(b + "/old dir ü")); }},
        {"remove file", [&](const QByteArray& b) { return sftp.RemoveFile(b + "/fïle 1.txt"); },
         [&](const QString& b) { return !QFileInfo::exists(Served(b + "/fïle 1.txt")); }},
        {"rename", [&](const QByteArray& b) { return sftp.RenameFileOrDir(b + "/to move.txt", b + "/mövéd 2.txt"); },
         [&](const QString& b) { return ReadFileBytes(Served(b + "/mövéd 2.txt")) == "y"; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(c.run("/open")) << sftp.LastErrorText().toStdString();
        // From the second case on, the refused call before it has left an error text, so this also
        // shows that a success clears the old one.
        EXPECT_TRUE(sftp.LastErrorText().isEmpty());
        EXPECT_TRUE(c.done("open"));
        EXPECT_FALSE(c.run("/locked"));
        // Called on the refused folder, done must be false: the new name is absent or the old one
        // is still there.
        EXPECT_FALSE(c.done("locked"));
        EXPECT_TRUE(sftp.LastErrorText().contains("Permission denied")) << sftp.LastErrorText().toStdString();
        EXPECT_TRUE(sftp.LastErrorText().contains("/locked/")) << sftp.LastErrorText().toStdString();
    }
}

TEST_F(SftpClient, TransfersAreByteIdenticalAndProgressRisesTo100)
{
    StartPeer();
    CkSFtp sftp;
    Open(sftp);
    // An empty file, a single byte, one byte more than a 131072-byte piece, and a file of 24 full
    // pieces.
    for (const qsizetype size : {qsizetype(0), qsizetype(1), qsizetype(131073), qsizetype(3 * 1024 * 1024)}) {
        SCOPED_TRACE(size);
        const QByteArray bytes = RandomBytes(size);
        const QString name = QStringLiteral("f %1 é.bin").arg(size);
        WriteFileBytes(Local(name), bytes);

        // Upload has to come first: it puts the file on the server that the download then fetches.
        for (const bool upload : {true, false}) {
            SCOPED_TRACE(upload ? "upload" : "download");
            Progress progress;
            // The session keeps this pointer to a local object between calls, so each pass must
            // set its own before it starts a transfer.
            sftp.SetEventCallbackObject(&progress);
            if (upload) {
                ASSERT_TRUE(sftp.UploadFileByName(("/" + name).toUtf8(), Local(name))) << sftp.LastErrorText().toStdString();
                EXPECT_EQ(ReadFileBytes(Served(name)), bytes);
            } else {
                ASSERT_TRUE(sftp.DownloadFileByName(("/" + name).toUtf8(), Local("back"))) << sftp.LastErrorText().toStdString();
                EXPECT_EQ(ReadFileBytes(Local("back")), bytes);
            }
            // One report per piece, rising, the last one 100.
            ASSERT_FALSE(progress.percents.empty());
            // The number of pieces rounded up, but at least one. Size 131073 gives (131073 +
            // 131071) / 131072 = 2; size 0 gives 0, raised to 1, because an empty file still
            // reports once.
            EXPECT_EQ(progress.percents.size(), size_t(std::max<qsizetype>(1, (size + 131071) / 131072)));
            // Equal neighbours count as sorted, so two pieces may report the same percentage.
            EXPECT_TRUE(std::is_sorted(progress.percents.begin(), progress.percents.end()));
            EXPECT_EQ(progress.percents.back(), 100);
        }
    }
    // The last Progress object went with its loop pass, so the session must not keep pointing at
    // it.
    sftp.SetEventCallbackObject(nullptr);
}

// Downloads keep several reads in flight; a server that answers less than
// asked (here at most 10,000 bytes a read) still gives every byte once, in
// order, sizes on and around the read and piece edges included.
TEST_F(SftpClient, ShortReadsStillDownloadTheWholeFile)
{
    SftpPeerOptions options;
    options.maxRead = 10000;
    StartPeer(options);
    CkSFtp sftp;
    Open(sftp);
    // One byte under the peer's limit, exactly at it, then larger sizes that need several answers.
    // 131072 bytes take at least 14 reads of 10000, the last giving 1072; the final size ends 7
    // bytes past a piece edge.
    for (const qsizetype size : {qsizetype(9999), qsizetype(10000), qsizetype(32768), qsizetype(131072),
                                 qsizetype(2 * 1024 * 1024 + 7)}) {
        SCOPED_TRACE(size);
        const QByteArray bytes = RandomBytes(size);
        WriteFileBytes(Served("short.bin"), bytes);
        ASSERT_TRUE(sftp.DownloadFileByName("/short.bin", Local("back"))) << sftp.LastErrorText().toStdString();
        EXPECT_EQ(ReadFileBytes(Local("back")), bytes);
    }
    // The session still answers: no reply was left behind.
    EXPECT_FALSE(sftp.RealPath(".").isEmpty());
}

TEST_F(SftpClient, AbortEndsTheTransferAtTheNextPieceAsAFailure)
{
    WriteFileBytes(Served("big.bin"), RandomBytes(1024 * 1024));
    WriteFileBytes(Local("big.bin"), RandomBytes(1024 * 1024));
    StartPeer();
    CkSFtp sftp;
    Open(sftp);
    for (const bool upload : {true, false}) {
        SCOPED_TRACE(upload ? "upload" : "download");
        Progress progress;
        // The file has 8 pieces, so stopping at the second report leaves most of it unsent or
        // unfetched.
        progress.abortAt = 2;
        sftp.SetEventCallbackObject(&progress);
        EXPECT_FALSE(upload ? sftp.UploadFileByName("/up.bin", Local("big.bin"))
                            : sftp.DownloadFileByName("/big.bin", Local("down.bin")));
        EXPECT_EQ(progress.percents.size(), 2u);
        EXPECT_TRUE(sftp.LastErrorText().contains("aborted")) << sftp.LastErrorText().toStdString();
    }
    // Two pieces of 131072 bytes are on disk, 262144 of 1048576. This pins down that the abort
    // takes effect between pieces and that the partial file is left in place.
    EXPECT_EQ(QFileInfo(Served("up.bin")).size(), 2 * 131072);
    EXPECT_EQ(QFileInfo(Local("down.bin")).size(), 2 * 131072);
}

TEST_F(SftpClient, RefusedUploadsFailAndLeaveTheSourceUntouched)
{
    const QByteArray bytes = RandomBytes(200000);
    WriteFileBytes(Local("source.bin"), bytes);
    // Taken after the source is written and before the first upload, so a later change of the time
    // can come only from the uploads.
    const struct stat before = Lstat(Local("source.bin"));
    QDir().mkpath(Served("locked"));
    SftpPeerOptions options;
    options.refuseDirs = {"/locked"};
    // A count, not a switch: it is used up by the first upload below, and the second then
    // succeeds. The order of the uploads therefore matters.
    options.refuseWrites = 1;
    options.failWriteClose = false;
    StartPeer(options);
    CkSFtp sftp;
    Open(sftp);

    // The first open for writing is refused, the next one is not.
    EXPECT_FALSE(sftp.UploadFileByName("/first.bin", Local("source.bin")));
    EXPECT_FALSE(sftp.LastErrorText().isEmpty());
    EXPECT_TRUE(sftp.UploadFileByName("/second.bin", Local("source.bin"))) << sftp.LastErrorText().toStdString();
    EXPECT_FALSE(sftp.UploadFileByName("/locked/x.bin", Local("source.bin")));
    EXPECT_TRUE(sftp.LastErrorText().contains("Permission denied")) << sftp.LastErrorText().toStdString();
    EXPECT_FALSE(QFileInfo::exists(Served("locked/x.bin")));

    const struct stat after = Lstat(Local("source.bin"));
    EXPECT_EQ(ReadFileBytes(Local("source.bin")), bytes);
    // The nanoseconds are compared as well, since a rewrite within the same second would leave
    // tv_sec unchanged.
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
}

// The server may refuse a file only when it is closed: the upload must fail.
TEST_F(SftpClient, UploadFailsWhenTheServerRefusesTheClose)
{
    WriteFileBytes(Local("source.bin"), RandomBytes(1000));
    SftpPeerOptions options;
    options.failWriteClose = true;
    StartPeer(options);
    CkSFtp sftp;
    Open(sftp);
    EXPECT_FALSE(sftp.UploadFileByName("/x.bin", Local("source.bin")));
    EXPECT_TRUE(sftp.LastErrorText().contains("close")) << sftp.LastErrorText().toStdString();
    // The peer's log confirms that the failure came at the close and not earlier, at the open or a
    // write.
    EXPECT_TRUE(m_peer->Log().contains("close failed"));
}

TEST_F(SftpClient, RefusedDownloadLeavesTheLocalFileAsItWas)
{
    WriteFileBytes(Served("a.bin"), "remote");
    WriteFileBytes(Local("target"), "mine");
    SftpPeerOptions options;
    options.refuseReads = 1;
    StartPeer(options);
    CkSFtp sftp;
    Open(sftp);
    // The peer refuses one open for reading, which "/a.bin" uses up; "/missing.bin" then fails for
    // its own reason. Swapping them could leave the refusal for the download after the loop, which
    // must succeed.
    for (const char* remote : {"/a.bin", "/missing.bin"}) {
        SCOPED_TRACE(remote);
        EXPECT_FALSE(sftp.DownloadFileByName(remote, Local("target")));
        EXPECT_FALSE(sftp.LastErrorText().isEmpty());
        // The target keeps its bytes only if the client neither creates nor truncates it before
        // the server has granted the read.
        EXPECT_EQ(ReadFileBytes(Local("target")), "mine");
    }
    EXPECT_TRUE(sftp.DownloadFileByName("/a.bin", Local("target"))) << sftp.LastErrorText().toStdString();
    EXPECT_EQ(ReadFileBytes(Local("target")), "remote");
}

// Only a regular file is sent; a FIFO would block the open, and neither
// reaches the server.
TEST_F(SftpClient, OnlyRegularLocalFilesAreUploaded)
{
    ASSERT_EQ(::mkfifo(QFile::encodeName(Local("fifo")).constData(), 0600), 0);
    QDir().mkpath(Local("dir"));
    StartPeer();
    CkSFtp sftp;
    Open(sftp);
    for (const char* name : {"fifo", "dir", "missing"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(sftp.UploadFileByName("/x", Local(name)));
        EXPECT_FALSE(sftp.LastErrorText().isEmpty());
    }
    // The check is made on the server's side: none of the three sources led to a request to open a
    // file there.
    EXPECT_TRUE(m_peer->Log().filter("open").isEmpty());
}

TEST_F(SftpClient, ServerKilledDuringATransferFailsIt)
{
    WriteFileBytes(Served("big.bin"), RandomBytes(3 * 1024 * 1024));
    WriteFileBytes(Local("big.bin"), RandomBytes(3 * 1024 * 1024));
    for (const bool upload : {true, false}) {
        SCOPED_TRACE(upload ? "upload" : "download");
        // The peer was killed in the pass before, so each pass starts it again and uses a new
        // session.
        StartPeer();
        CkSFtp sftp;
        Open(sftp);
        Progress progress;
        // Runs at the first report, with most of the file's 24 pieces still to go, so the transfer
        // cannot have finished by then.
        progress.onPiece = [&] { m_peer->Kill(); };
        sftp.SetEventCallbackObject(&progress);
        EXPECT_FALSE(upload ? sftp.UploadFileByName("/up.bin", Local("big.bin"))
                            : sftp.DownloadFileByName("/big.bin", Local("down.bin")));
        EXPECT_FALSE(sftp.LastErrorText().isEmpty());
        EXPECT_FALSE(sftp.IsConnected());
        EXPECT_LT(progress.percents.back(), 100);
    }
}

TEST_F(SftpClient, WrongPasswordFailsWithAReadableError)
{
    StartPeer();
    CkSFtp sftp;
    MessageRecorder accept(IDYES);
    ASSERT_TRUE(sftp.Connect("127.0.0.1", m_peer->Port())) << sftp.LastErrorText().toStdString();
    EXPECT_FALSE(sftp.AuthenticatePw(m_peer->User().toUtf8(), "wrong"));
    EXPECT_TRUE(sftp.LastErrorText().contains("password")) << sftp.LastErrorText().toStdString();
    // The exact list matters: one password attempt, with no silent retry and no other method
    // tried.
    EXPECT_EQ(m_peer->AuthAttempts(), QStringList{"auth password tester refused"});
    EXPECT_FALSE(sftp.InitializeSftp());
}

TEST_F(SftpClient, FirstContactAsksOnceAndYesStoresTheKey)
{
    StartPeer();
    {
        MessageRecorder accept(IDYES);
        CkSFtp sftp;
        ASSERT_TRUE(sftp.Connect("127.0.0.1", m_peer->Port())) << sftp.LastErrorText().toStdString();
        ASSERT_EQ(accept.texts.size(), 1);
        const QString fingerprint = m_peer->HostKeyFingerprint();
        ASSERT_TRUE(fingerprint.startsWith("SHA256:")) << fingerprint.toStdString();
        EXPECT_EQ(accept.texts[0], QStringLiteral("The SFTP server \"127.0.0.1:%1\" is not known. Its host key "
                                                  "fingerprint is %2. Do you want to trust it and connect?")
                                       .arg(m_peer->Port())
                                       .arg(fingerprint));
        // The mask drops the icon and default-button bits, leaving only which buttons the box
        // offers.
        EXPECT_EQ(accept.types[0] & MB_TYPEMASK, MB_YESNO);
        EXPECT_EQ(Lstat(KnownHosts()).st_mode & 0777, 0600u);
        EXPECT_TRUE(sftp.AuthenticatePw(m_peer->User().toUtf8(), m_peer->Password().toUtf8()));
    }
    // The recorder now answers No, so if the question were asked again the connection would fail
    // too, besides the text being recorded.
    MessageRecorder recorder(IDNO);
    CkSFtp again;
    EXPECT_TRUE(again.Connect("127.0.0.1", m_peer->Port())) << again.LastErrorText().toStdString();
    EXPECT_TRUE(recorder.texts.isEmpty());
}

TEST_F(SftpClient, NoOrNoUserInterfaceRefusesAndStoresNothing)
{
    StartPeer();
    for (const bool ui : {true, false}) {
        SCOPED_TRACE(ui ? "answered No" : "no user interface");
        // A null pointer means no recorder exists for this pass, so there is nobody to answer the
        // question. That must count as a refusal, not as consent.
        std::unique_ptr<MessageRecorder> recorder(ui ? new MessageRecorder(IDNO) : nullptr);
        CkSFtp sftp;
        EXPECT_FALSE(sftp.Connect("127.0.0.1", m_peer->Port()));
        EXPECT_EQ(sftp.LastErrorText(), "The host key of the SFTP server was not accepted.");
        if (recorder) {
            EXPECT_EQ(recorder->texts.size(), 1);
        }
        EXPECT_FALSE(sftp.IsConnected());
        // Nothing can be sent over the refused connection.
        EXPECT_FALSE(sftp.AuthenticatePw(m_peer->User().toUtf8(), m_peer->Password().toUtf8()));
        // This also keeps the passes independent: with nothing stored, the second pass meets an
        // unknown server again.
        EXPECT_FALSE(QFile::exists(KnownHosts()));
    }
    EXPECT_TRUE(m_peer->AuthAttempts().isEmpty());
}

TEST_F(SftpClient, ChangedHostKeyIsRefusedWithoutAQuestionOrAPassword)
{
    StartPeer();
    {
        // This first session accepts and stores the original key, which the restarted peers below
        // no longer match.
        CkSFtp sftp;
        Open(sftp);
    }
    // A key of either type must be reported as a change. Treating one as a first contact would
    // bring up the question.
    for (const char* type : {"ed25519", "rsa"}) {
        SCOPED_TRACE(type);
        ASSERT_TRUE(m_peer->Restart(true, type)) << m_peer->ErrorText().toStdString();
        const int authBefore = m_peer->AuthAttempts().size();
        // Yes is the answer that would let the connection through, so the refusal below can only
        // be the client's own decision.
        MessageRecorder recorder(IDYES);
        CkSFtp sftp;
        EXPECT_FALSE(sftp.Connect("127.0.0.1", m_peer->Port()));
        // The path and the fingerprint are filled in by one arg call, so a percent sign and digit
        // in the path would not be taken for a placeholder.
        EXPECT_EQ(sftp.LastErrorText(),
                  QStringLiteral("The host key of the SFTP server \"127.0.0.1:%1\" has changed. The connection was "
                                 "refused. If the server's key was changed on purpose, remove its line from \"%2\".\r\n"
                                 "The new host key's fingerprint is %3.")
                      .arg(m_peer->Port())
                      .arg(KnownHosts(), m_peer->HostKeyFingerprint()));
        EXPECT_TRUE(recorder.texts.isEmpty());
        EXPECT_FALSE(sftp.AuthenticatePw(m_peer->User().toUtf8(), m_peer->Password().toUtf8()));
        EXPECT_EQ(m_peer->AuthAttempts().size(), authBefore);
    }
}

// Counts the entries of /proc/self/fd. QDir::System is needed to include sockets and pipes, whose
// links point to no ordinary file. The descriptor that reads the folder is counted too, so only
// differences between two calls mean anything.
int OpenDescriptors()
{
    return int(QDir("/proc/self/fd").entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size());
}

// A session closes its connection on Disconnect, on a new Connect and when
// it goes: using the server again and again holds no more sockets.
TEST_F(SftpClient, ConnectionsAreClosedNotLeaked)
{
    StartPeer();
    // Counted after the peer has started, so sockets held for the peer itself are already in the
    // base number.
    const int nBefore = OpenSockets();
    {
        CkSFtp reused;
        for (int i = 0; i < 5; ++i) {
            Open(reused);
            // The count stays one above the base on every pass: a new Connect on the same object
            // closes the connection it replaces.
            EXPECT_EQ(OpenSockets(), nBefore + 1);
        }
        reused.Disconnect();
        EXPECT_EQ(OpenSockets(), nBefore);
        // Left connected on purpose when the block ends, so the count after it tests the
        // destructor and not Disconnect.
        Open(reused);
    }
    EXPECT_EQ(OpenSockets(), nBefore);
    for (int i = 0; i < 5; ++i) {
        CkSFtp sftp;
        Open(sftp);
        EXPECT_FALSE(sftp.RealPath(".").isEmpty());
    }
    EXPECT_EQ(OpenSockets(), nBefore);
}

// A server whose kernel accepts but which never answers: the connection
// ends at the connect time-out, or at once on the user's cancel; the socket
// never stays open.
TEST_F(SftpClient, ConnectToASilentServerEndsAfterTheConnectTimeOutOrOnCancel)
{
    const int sock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    // The port stays 0 from the zeroed struct, which lets the kernel pick a free one; getsockname
    // below reads it back for the client.
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), len), 0);
    ASSERT_EQ(::listen(sock, 4), 0);  // the kernel accepts; nobody answers
    ASSERT_EQ(::getsockname(sock, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    int nDescriptors = -1;  // after the first try: libssh opens files of its own once
    // The time-out pass comes first and sets the descriptor count; the two cancelled passes must
    // then leave that count unchanged.
    for (const bool bCancel : {false, true, true}) {
        SCOPED_TRACE(bCancel ? "cancel" : "time-out");
        CkSFtp sftp;
        // A cancelled pass gets 60 seconds, so ending within the 20 seconds allowed below cannot
        // be the time-out. The other pass gets 1 second, with 30 allowed for a loaded machine.
        sftp.SetConnectTimeoutMs(bCancel ? 60000 : 1000);
        // Starts as true, so the later check holds only if the worker really stored a failed
        // result.
        std::atomic<bool> bConnected{true};
        // Connect blocks until it succeeds or gives up, so it runs in a thread of its own while
        // the test plays the user who cancels.
        std::thread worker([&] {
            ScopedRemoteCancel cancellable;
            bConnected = sftp.Connect("127.0.0.1", ntohs(addr.sin_port));
        });
        auto start = std::chrono::steady_clock::now();
        int accepted = -1;
        if (bCancel) {
            // Cancelled once the client waits on the server: its connection
            // has arrived and its first bytes with it.
            pollfd listening{sock, POLLIN, 0};
            EXPECT_EQ(::poll(&listening, 1, 60000), 1);
            accepted = ::accept4(sock, nullptr, nullptr, SOCK_CLOEXEC);
            EXPECT_GE(accepted, 0);
            pollfd banner{accepted, POLLIN, 0};
            EXPECT_EQ(::poll(&banner, 1, 60000), 1);
            start = std::chrono::steady_clock::now();
            SetCancelRequested(1);
        }
        worker.join();
        // The request outlives the cancelled call; left set, it would reach the next pass or a
        // later test.
        SetCancelRequested(0);
        if (accepted >= 0)
            ::close(accepted);
        // Far below the 60 s connect time-out: the cancel ended the wait.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(bCancel ? 20 : 30));
        EXPECT_FALSE(bConnected);
        EXPECT_FALSE(sftp.LastErrorText().isEmpty());
        // The session must tell the two endings apart, since both return false with an error text.
        EXPECT_EQ(sftp.WasCancelled(), bCancel);
        // The session still exists at this point, so it is closed explicitly before the
        // descriptors are counted.
        sftp.Disconnect();
        if (nDescriptors < 0)
            nDescriptors = OpenDescriptors();
    }
    EXPECT_EQ(OpenDescriptors(), nDescriptors);
    ::close(sock);
}

// Texts reach libssh as C strings: nothing is cut, neither at a NUL nor at
// a length limit, and a port is never cut to 16 bits.
TEST_F(SftpClient, TextsThatWouldBeCutAreRefused)
{
    WriteFileBytes(Served("a"), "keep");
    StartPeer();
    CkSFtp sftp;
    Open(sftp);
    // The length is given because the text holds a NUL. Cut there, it would read "a", the name of
    // the file written above, and the wrong file would be removed.
    const QByteArray withNul("a\0b", 3);
    // With the slash this is 1050 bytes, one more than the client accepts; the first 1049 of them
    // are used further down as the longest path that passes.
    const QByteArray tooLong = "/" + QByteArray(1049, 'x');
    EXPECT_FALSE(sftp.RemoveFile(withNul));
    EXPECT_EQ(ReadFileBytes(Served("a")), "keep");
    EXPECT_FALSE(sftp.CreateDir(tooLong));
    EXPECT_TRUE(sftp.LastErrorText().contains("1049")) << sftp.LastErrorText().toStdString();
    EXPECT_FALSE(sftp.RenameFileOrDir("/a", withNul));
    EXPECT_FALSE(sftp.UploadFileByName(tooLong, Local("x")));
    // All four calls failed on the client's side: the peer logged none of these requests.
    EXPECT_TRUE(m_peer->Log().filter(QRegularExpression("^(remove|mkdir|rename|open)")).isEmpty());
    // 1049 bytes pass (the server then refuses a name that long).
    EXPECT_FALSE(sftp.CreateDir(tooLong.left(1049)));
    // The server did see this one, so the refusal of the shorter path was its own and not the
    // client's.
    EXPECT_FALSE(m_peer->Log().filter("mkdir").isEmpty());

    MessageRecorder recorder(IDYES);
    CkSFtp other;
    // Cut to 16 bits this would be the peer's real port: 65536 + 2222 is 67758, whose low 16 bits
    // are 2222. The connection would then succeed instead of failing.
    EXPECT_FALSE(other.Connect("127.0.0.1", 65536 + m_peer->Port()));
    EXPECT_EQ(other.LastErrorText(), "Invalid port number!");
    // The 14 bytes are 9 of address, the NUL and 4 more. Cut at the NUL, the host would be the
    // running peer itself.
    EXPECT_FALSE(other.Connect(QByteArray("127.0.0.1\0evil", 14), m_peer->Port()));
    EXPECT_TRUE(recorder.texts.isEmpty());
}

// The client key option serves the benchmarks' `sftp -b`, which sends no password.
TEST_F(SftpClient, PeerAcceptsItsClientKey)
{
    WriteFileBytes(Served("a.txt"), "abc");
    SftpPeerOptions options;
    options.clientKey = true;
    StartPeer(options);
    WriteFileBytes(Local("batch"), "get a.txt " + QFile::encodeName(Local("got.txt")) + "\n");
    // The options keep the run apart from the user's setup: no configuration file is read, the
    // host key is stored nowhere, and BatchMode stops the program from waiting at a prompt. Its
    // output goes to a file that is shown if the exit code is not 0.
    EXPECT_EQ(RunProgram({"sftp", "-F", "/dev/null", "-b", Local("batch"), "-i", m_peer->ClientKeyPath(), "-P",
                          QString::number(m_peer->Port()), "-o", "StrictHostKeyChecking=no", "-o",
                          "UserKnownHostsFile=/dev/null", "-o", "BatchMode=yes", m_peer->User() + "@127.0.0.1"},
                         Local("sftp.out")),
              0)
        << ReadFileBytes(Local("sftp.out")).toStdString();
    EXPECT_EQ(ReadFileBytes(Local("got.txt")), "abc");
    // Checks that the line is present and not the whole list, since the program may make other
    // attempts first.
    EXPECT_TRUE(m_peer->AuthAttempts().contains("auth publickey tester accepted"));
}


// A server slow to answer every read, but never silent for the idle
// time-out: each reply has a bound of its own, so the download succeeds; and
// nothing is asked past the size the server gave.
TEST_F(SftpClient, ASlowButSteadyServerIsReadWithinTheIdleTimeOut)
{
    const QByteArray bytes = RandomBytes(100000);
    WriteFileBytes(Served("slow.bin"), bytes);
    WriteFileBytes(Served("empty"), {});
    SftpPeerOptions options;
    // One delay fits well within the 4000 ms idle time-out set below, but four in a row, 4800 ms,
    // do not. A bound on the whole download could therefore fail where a bound on each reply
    // holds.
    options.readDelayMs = 1200;
    StartPeer(options);
    CkSFtp sftp;
    Open(sftp);
    sftp.SetIdleTimeoutMs(4000);
    EXPECT_TRUE(sftp.DownloadFileByName("/empty", Local("empty"))) << sftp.LastErrorText().toStdString();
    // With a size of 0 known beforehand, the client asks for nothing at all, yet the local file
    // must still be created.
    EXPECT_TRUE(m_peer->Log().filter(QRegularExpression("^read ")).isEmpty());
    EXPECT_TRUE(QFileInfo::exists(Local("empty")));
    ASSERT_TRUE(sftp.DownloadFileByName("/slow.bin", Local("slow.bin"))) << sftp.LastErrorText().toStdString();
    EXPECT_TRUE(ReadFileBytes(Local("slow.bin")) == bytes);
    const QStringList reads = m_peer->Log().filter(QRegularExpression("^read "));
    EXPECT_FALSE(reads.isEmpty());
    for (const QString& line : reads) {
        const QStringList fields = line.split(u' ');
        ASSERT_EQ(fields.size(), 3) << line.toStdString();
        // The two numbers are an offset and a length, whose sum may not pass 100000. "read 98304
        // 1696" ends exactly there; "read 98304 32768" would end at 131072 and fail.
        EXPECT_LE(fields[1].toLongLong() + fields[2].toLongLong(), bytes.size()) << line.toStdString();
    }
}

// A server that stops answering must not hold a transfer or a listing
// forever: the idle time-out drops the connection.
TEST_F(SftpClient, ServerSilentLongerThanTheIdleTimeOutIsDropped)
{
    // Far more than the requests in flight, which the server may have
    // answered before it stopped.
    WriteFileBytes(Served("big.bin"), RandomBytes(16 * 1024 * 1024));
    for (const bool transfer : {false, true}) {
        SCOPED_TRACE(transfer ? "download" : "real path");
        StartPeer();
        CkSFtp sftp;
        Open(sftp);
        // Set after Open, which would otherwise put the 20-second value back.
        sftp.SetIdleTimeoutMs(1000);
        Progress progress;
        // The transfer is paused after its first piece, once it is under way; the path query
        // reports no pieces, so for it the peer is paused beforehand.
        progress.onPiece = [&] { m_peer->Pause(); };
        sftp.SetEventCallbackObject(&progress);
        if (!transfer)
            m_peer->Pause();
        const auto start = std::chrono::steady_clock::now();
        // RealPath signals failure by an empty result, so its test is negated: false means failure
        // in both branches.
        EXPECT_FALSE(transfer ? sftp.DownloadFileByName("/big.bin", Local("down.bin")) : !sftp.RealPath(".").isEmpty());
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
        EXPECT_TRUE(sftp.LastErrorText().contains("did not answer within 1000 ms")) << sftp.LastErrorText().toStdString();
        EXPECT_FALSE(sftp.IsConnected());
        // The peer is only paused at this point, so it is ended here before the next pass starts
        // it again.
        m_peer->Kill();
    }
}

}  // namespace
