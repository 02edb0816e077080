// Whole-file uploads and downloads over FTP and SFTP against the loopback
// peers: progress, cancel, and every failure leaving the local side intact.

#include "remote/remote_transfer.h"

#include "core/batch_progress.h"
#include "core/global_component.h"
#include "platform/temp_file_list.h"
#include "core/stop_gate.h"
#include "core/wait_progress.h"
#include "platform/app_services.h"
#include "platform/file_io.h"
#include "platform/native_path.h"
#include "tests/remote/remote_fixture.h"
#include "tests/support/file_bytes.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QRandomGenerator>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

namespace {

// The registered waiting dialog, as the transfer sees it.
class WaitingRecorder : public CWaitingProgress {
public:
    void SetUnitBytes(int) override {}
    void SetTotal(int64_t n) override { total = n; }
    int64_t GetTotal() const override { return total; }
    void SetPhaseCount(int) override {}
    void SetCurrentPhase(int) override {}
    void SetTaskText(const QString&) override {}
    void SetProgress(int64_t n) override
    {
        done.push_back(n);
        if (onProgress)
            onProgress();
    }

    int64_t total = -1;
    std::vector<int64_t> done;
    std::function<void()> onProgress;
};

class StatusRecorder : public CBatchProgress {
public:
    void SetStatusText(const QString&) override {}
    void SetProgressPercent(int percent) override
    {
        percents.push_back(percent);
        if (onProgress)
            onProgress();
    }
    void RefreshResultList() override {}
    void SetFinished() override {}

    std::vector<int> percents;
    std::function<void()> onProgress;
};

QByteArray RandomBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator gen(static_cast<quint32>(size));
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(gen.generate() & 0xFF);
    return bytes;
}

mode_t ModeOf(const QString& path)
{
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 07777;
}

enum class Proto { Ftp, Sftp };

// The records of old files moved aside, as the file holds them.
QJsonArray Records()
{
    QFile file(RemoteOldFilesPath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).array();
}

// Only the records of old files moved aside, or only those of hidden files
// a save may have left.
QJsonArray Records(bool bPartial)
{
    QJsonArray some;
    for (const QJsonValue& v : Records())
        if (v.toObject().value("partial").toBool() == bPartial)
            some.append(v);
    return some;
}

void WriteRecords(const QJsonArray& records)
{
    WriteFileBytes(RemoteOldFilesPath(), QJsonDocument(records).toJson());
}

QJsonObject Record(const QString& site, const QString& old, const QString& target, bool bStale = false,
                   const QString& temp = {})
{
    QJsonObject o{{"site", site}, {"old", old}, {"target", target}};
    if (bStale)
        o.insert("stale", true);
    if (!temp.isEmpty())
        o.insert("temp", temp);
    return o;
}

class Transfer : public RemoteTest, public ::testing::WithParamInterface<Proto> {
protected:
    void SetUp() override
    {
        RemoteTest::SetUp();
        SetCancelRequested(0);
        m_local = m_tmp.path() + "/local";
        ASSERT_TRUE(QDir().mkpath(m_local));
    }

    void TearDown() override
    {
        g_pWaitingProgress = nullptr;
        g_bWaitingProgressReady = 0;
        g_pTransferStatus = nullptr;
        SetCancelRequested(0);
        ClearWriteFaults();
        m_conn.reset();
        RemoteTest::TearDown();
    }

    bool IsFtp() const { return GetParam() == Proto::Ftp; }

    // A fresh peer (the old one stops) and a connection to it.
    void Connect(const FtpPeerOptions& ftpOptions = {}, const SftpPeerOptions& sftpOptions = {})
    {
        m_conn.reset();
        g_sftpSession.Disconnect();
        if (IsFtp()) {
            FtpPeer& peer = Ftp(ftpOptions);
            QString error;
            m_conn.reset(::OpenFtpConnection(peer.Host(), peer.User(), peer.Password(), peer.Port(), error));
            ASSERT_TRUE(m_conn) << error.toStdString();
        } else {
            SftpPeer& peer = Sftp(sftpOptions);
            ASSERT_EQ(::ConnectSftp(&g_sftpSession, "127.0.0.1", peer.User(), peer.Password(), peer.Port()), 1);
        }
    }

    // Where "/" of the server is on disk.
    QString ServerRoot() const { return IsFtp() ? m_ftp->Home() : m_sftp->Root(); }

    int Upload(const QString& local, const QString& remote, QString& error)
    {
        return IsFtp() ? FtpUploadFile(m_conn.get(), local, remote, error)
                       : SftpUploadFile(&g_sftpSession, local, remote, error);
    }
    int Save(const QString& local, const QString& remote, QString& error, const RemoteSaveQuestions& questions = {},
             RemoteSaveOutcome* pOutcome = nullptr)
    {
        return IsFtp() ? FtpSaveFile(m_conn.get(), local, remote, error, questions, pOutcome)
                       : SftpSaveFile(&g_sftpSession, local, remote, error, questions, pOutcome);
    }
    // The name of the connection's site in the records of old files, of
    // the peer's user or another.
    QString SiteKey(const QString& user = {}) const
    {
        return QStringLiteral("%1://%2@127.0.0.1:%3")
            .arg(IsFtp() ? "ftp" : "sftp", user.isEmpty() ? (IsFtp() ? m_ftp->User() : m_sftp->User()) : user)
            .arg(IsFtp() ? m_ftp->Port() : m_sftp->Port());
    }
    // The peer ended and started again on its port with these options, and
    // a new connection to it (which puts back what the records say).
    void Restart(FtpPeerOptions ftpOptions = {}, SftpPeerOptions sftpOptions = {})
    {
        m_conn.reset();
        g_sftpSession.Disconnect();
        if (IsFtp()) {
            ftpOptions.port = m_ftp->Port();
            m_ftp->Kill();
            ASSERT_TRUE(m_ftp->Start(ftpOptions)) << m_ftp->Error().toStdString();
            QString error;
            m_conn.reset(::OpenFtpConnection(m_ftp->Host(), m_ftp->User(), m_ftp->Password(), m_ftp->Port(), error));
            ASSERT_TRUE(m_conn) << error.toStdString();
        } else {
            sftpOptions.port = m_sftp->Port();
            m_sftp->Kill();
            ASSERT_TRUE(m_sftp->Start(sftpOptions)) << m_sftp->ErrorText().toStdString();
            ASSERT_EQ(::ConnectSftp(&g_sftpSession, "127.0.0.1", m_sftp->User(), m_sftp->Password(), m_sftp->Port()), 1);
        }
    }
    QStringList ServerEntries() const
    {
        return QDir(ServerRoot()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }
    int Download(const QString& remote, const QString& local, QString& error, int bSkip = 0)
    {
        return IsFtp() ? FtpDownloadFile(m_conn.get(), remote, local, bSkip, error)
                       : SftpDownloadFile(&g_sftpSession, remote, local, bSkip, error);
    }
    void KillPeer()
    {
        if (IsFtp())
            m_ftp->Kill();
        else
            m_sftp->Kill();
    }

    QStringList LocalEntries() const
    {
        return QDir(m_local).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

    void UseWaiting(WaitingRecorder& w)
    {
        g_pWaitingProgress = &w;
        g_bWaitingProgressReady = 1;
    }

    QString m_local;
    std::unique_ptr<CFtpConnection> m_conn;
};

INSTANTIATE_TEST_SUITE_P(Protocols, Transfer, ::testing::Values(Proto::Ftp, Proto::Sftp),
                         [](const auto& info) { return info.param == Proto::Ftp ? "Ftp" : "Sftp"; });

TEST_P(Transfer, EmptyFileBothWays)
{
    Connect();
    WriteFileBytes(m_local + "/empty", "");
    WaitingRecorder waiting;
    UseWaiting(waiting);
    QString error;
    ASSERT_EQ(Upload(m_local + "/empty", "/empty", error), 1) << error.toStdString();
    EXPECT_EQ(ReadFileBytes(ServerRoot() + "/empty"), QByteArray());
    if (IsFtp()) {
        EXPECT_TRUE(waiting.done.empty()) << "nothing to report over FTP";
    }

    ASSERT_EQ(Download("/empty", m_local + "/back", error), 1) << error.toStdString();
    EXPECT_EQ(ReadFileBytes(m_local + "/back"), QByteArray());
}

TEST_P(Transfer, SourcesThatCannotBeSentAndPathsTooLong)
{
    Connect();
    const QString fifo = m_local + "/fifo";
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    WriteFileBytes(m_local + "/a", "abc");
    const QString longName = "/" + QString(1049, u'n');
    struct Case {
        QString local;
        QString remote;
        QString expected;
    } cases[] = {
        {m_local + "/missing", "/x", "Fail to read local file!"},
        {fifo, "/x", "Fail to read local file!"},
        {m_local + "/a", longName, "The path is too long!"},
        {m_local + longName, "/x", "The path is too long!"},
    };
    for (const Case& c : cases) {
        QString error;
        EXPECT_EQ(Upload(c.local, c.remote, error), 0) << c.local.left(60).toStdString();
        EXPECT_EQ(error, c.expected);
    }
    QString error;
    EXPECT_EQ(Download("/a", m_local + longName, error), 0);
    EXPECT_EQ(error, "The path is too long!");
    EXPECT_FALSE(QFile::exists(ServerRoot() + "/x"));
}

TEST_P(Transfer, ProgressOfAnUploadOf200000Bytes)
{
    Connect();
    WriteFileBytes(m_local + "/f", RandomBytes(200000));
    QString error;

    WaitingRecorder waiting;
    UseWaiting(waiting);
    ASSERT_EQ(Upload(m_local + "/f", "/f", error), 1) << error.toStdString();
    EXPECT_EQ(waiting.total, 200000);
    if (IsFtp()) {
        EXPECT_EQ(waiting.done, (std::vector<int64_t>{131072, 200000}));
    } else {
        ASSERT_GE(waiting.done.size(), 2u);
        EXPECT_EQ(waiting.done.front(), 0);
        EXPECT_EQ(waiting.done.back(), 200000);
    }

    g_pWaitingProgress = nullptr;
    g_bWaitingProgressReady = 0;
    StatusRecorder status;
    g_pTransferStatus = &status;
    ASSERT_EQ(Upload(m_local + "/f", "/f", error), 1) << error.toStdString();
    if (IsFtp()) {
        EXPECT_EQ(status.percents, (std::vector<int>{65, 100}));
    } else {
        ASSERT_GE(status.percents.size(), 2u);
        EXPECT_EQ(status.percents.front(), 0);
        EXPECT_EQ(status.percents.back(), 100);
    }
    EXPECT_EQ(ReadFileBytes(ServerRoot() + "/f"), ReadFileBytes(m_local + "/f"));
}

TEST_P(Transfer, SkipExistingTransfersNothing)
{
    Connect();
    WriteFileBytes(ServerRoot() + "/r", "remote");
    WriteFileBytes(m_local + "/r", "local");
    QString error = "before";
    EXPECT_EQ(Download("/r", m_local + "/r", error, 1), 0);
    EXPECT_EQ(error, "before");
    EXPECT_EQ(ReadFileBytes(m_local + "/r"), "local");
}

// Both ways, replacing an existing target: the bytes arrive whole, the
// target keeps its mode, a new one gets the default, and a registered
// temporary file is still held afterwards.
TEST_P(Transfer, ThreeMegabytesBothWays)
{
    Connect();
    const QByteArray bytes = RandomBytes(3 * 1000 * 1000);
    WriteFileBytes(m_local + "/src", bytes);
    WriteFileBytes(ServerRoot() + "/big", "old remote");
    QString error;
    ASSERT_EQ(Upload(m_local + "/src", "/big", error), 1) << error.toStdString();
    EXPECT_TRUE(ReadFileBytes(ServerRoot() + "/big") == bytes);

    const QString kept = m_local + "/kept";
    WriteFileBytes(kept, "old local");
    ASSERT_EQ(::chmod(QFile::encodeName(kept).constData(), 0640), 0);
    ASSERT_EQ(RegisterTempFile(kept), 1);
    ASSERT_EQ(Download("/big", kept, error), 1) << error.toStdString();
    EXPECT_TRUE(ReadFileBytes(kept) == bytes);
    EXPECT_EQ(ModeOf(kept), 0640u);
    EXPECT_EQ(IsTempFileHeld(kept), 1);
    EXPECT_EQ(HeldTempFileCount(), 1) << "the hold is on the new file";
    ReleaseTempFile(kept);

    ASSERT_EQ(Download("/big", m_local + "/new", error), 1) << error.toStdString();
    const mode_t mask = ::umask(022);
    ::umask(mask);
    EXPECT_EQ(ModeOf(m_local + "/new"), 0666u & ~mask);
    EXPECT_EQ(LocalEntries(), QStringList({"kept", "new", "src"}));
}

TEST_P(Transfer, CancelEndsTheTransfer)
{
    Connect();
    const QByteArray bytes = RandomBytes(3 * 1000 * 1000);
    WriteFileBytes(m_local + "/src", bytes);
    WriteFileBytes(ServerRoot() + "/big", bytes);
    WriteFileBytes(m_local + "/target", "old local");
    WaitingRecorder waiting;
    UseWaiting(waiting);
    waiting.onProgress = [] { SetCancelRequested(1); };

    QString error;
    EXPECT_EQ(Upload(m_local + "/src", "/up", error), 0);
    EXPECT_EQ(error, "Cancelled!");
    if (IsFtp()) {
        EXPECT_EQ(waiting.done, std::vector<int64_t>{131072}) << "after the current piece";
    }
    EXPECT_TRUE(ReadFileBytes(m_local + "/src") == bytes);

    SetCancelRequested(0);
    error.clear();
    EXPECT_EQ(Download("/big", m_local + "/target", error), 0);
    EXPECT_EQ(error, "Cancelled!");
    EXPECT_EQ(ReadFileBytes(m_local + "/target"), "old local");
    EXPECT_EQ(LocalEntries(), QStringList({"src", "target"}));
}

// A download that fails half-way leaves the existing target and nothing else.
TEST_P(Transfer, FailedDownloadsLeaveTheTargetAlone)
{
    const QByteArray bytes = RandomBytes(24 * 1000 * 1000);
    struct Case {
        const char* name;
        std::function<void(WaitingRecorder&)> arm;
        QString expected;  // empty: any reason
    } cases[] = {
        {"peer killed", [this](WaitingRecorder& w) { w.onProgress = [this, &w] { w.onProgress = {}; KillPeer(); }; }, {}},
        {"disk full", [](WaitingRecorder&) { FailWritesAfter(2); }, QString::fromLocal8Bit(std::strerror(ENOSPC))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Connect();
        WriteFileBytes(ServerRoot() + "/big", bytes);
        WriteFileBytes(m_local + "/target", "old local");
        WaitingRecorder waiting;
        UseWaiting(waiting);
        c.arm(waiting);
        QString error;
        EXPECT_EQ(Download("/big", m_local + "/target", error), 0);
        ClearWriteFaults();
        EXPECT_FALSE(error.isEmpty());
        EXPECT_TRUE(error.contains(c.expected)) << error.toStdString();
        EXPECT_EQ(ReadFileBytes(m_local + "/target"), "old local");
        EXPECT_EQ(LocalEntries(), QStringList({"target"}));
    }
}

// The server refuses at the open, after the data, or goes away: 0 with a
// reason, the source untouched.
TEST_P(Transfer, RefusedUploadsFail)
{
    const QByteArray bytes = RandomBytes(3 * 1000 * 1000);
    struct Case {
        const char* name;
        std::function<void(FtpPeerOptions&, SftpPeerOptions&)> configure;
        QString remote;
        bool kill;
    } cases[] = {
        {"read-only folder",
         [](FtpPeerOptions& f, SftpPeerOptions& s) {
             f.readOnlyFolders = {"ro"};
             s.refuseDirs = {"/ro"};
         },
         "/ro/f", false},
        {"refused at the close",
         [](FtpPeerOptions& f, SftpPeerOptions& s) {
             f.failStorAfterData = true;
             s.failWriteClose = true;
         },
         "/f", false},
        {"peer killed", [](FtpPeerOptions&, SftpPeerOptions&) {}, "/f", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FtpPeerOptions ftpOptions;
        SftpPeerOptions sftpOptions;
        c.configure(ftpOptions, sftpOptions);
        // The FTP peer wants its read-only folder at the start.
        QDir().mkpath(m_tmp.path() + "/ftp/home/ro");
        QDir().mkpath(m_tmp.path() + "/sftp/root/ro");
        Connect(ftpOptions, sftpOptions);
        ASSERT_FALSE(HasFatalFailure());
        WriteFileBytes(m_local + "/src", bytes);
        WaitingRecorder waiting;
        UseWaiting(waiting);
        if (c.kill)
            waiting.onProgress = [this, &waiting] {
                waiting.onProgress = {};
                KillPeer();
            };
        QString error;
        EXPECT_EQ(Upload(m_local + "/src", c.remote, error), 0);
        EXPECT_FALSE(error.isEmpty());
        EXPECT_TRUE(ReadFileBytes(m_local + "/src") == bytes);
    }
}

// A save onto a private file and onto a link: the hidden upload has the
// target's mode from its first byte on, the file keeps its mode, and the
// link stays a link whose target gets the content. An FTP server without
// SITE CHMOD gets the private file written in place rather than widened.
TEST_P(Transfer, SavesKeepModesAndLinks)
{
    Connect();
    const QString root = ServerRoot();
    const QByteArray bytes = RandomBytes(400 * 1000);
    WriteFileBytes(m_local + "/new", bytes);
    WriteFileBytes(root + "/private.txt", "old private");
    ASSERT_EQ(::chmod(QFile::encodeName(root + "/private.txt").constData(), 0600), 0);
    WriteFileBytes(root + "/real.txt", "old real");
    ASSERT_EQ(::chmod(QFile::encodeName(root + "/real.txt").constData(), 0640), 0);
    ASSERT_EQ(::symlink("real.txt", QFile::encodeName(root + "/link.txt").constData()), 0);

    WaitingRecorder waiting;
    UseWaiting(waiting);
    std::vector<mode_t> hiddenModes;
    waiting.onProgress = [&] {
        for (const QString& name : ServerEntries())
            if (name.startsWith(REMOTE_SAVE_PREFIX))
                hiddenModes.push_back(ModeOf(root + "/" + name));
    };
    QString error;
    ASSERT_EQ(Save(m_local + "/new", "/private.txt", error), 1) << error.toStdString();
    EXPECT_TRUE(ReadFileBytes(root + "/private.txt") == bytes);
    EXPECT_EQ(ModeOf(root + "/private.txt"), 0600u);
    ASSERT_FALSE(hiddenModes.empty());
    EXPECT_EQ(hiddenModes, std::vector<mode_t>(hiddenModes.size(), 0600u));

    WriteFileBytes(root + "/readonly.txt", "old read-only");
    ASSERT_EQ(::chmod(QFile::encodeName(root + "/readonly.txt").constData(), 0444), 0);
    ASSERT_EQ(Save(m_local + "/new", "/readonly.txt", error), 1) << error.toStdString();
    EXPECT_TRUE(ReadFileBytes(root + "/readonly.txt") == bytes);
    EXPECT_EQ(ModeOf(root + "/readonly.txt"), 0444u);
    QFile::remove(root + "/readonly.txt");

    ASSERT_EQ(Save(m_local + "/new", "/link.txt", error), 1) << error.toStdString();
    EXPECT_TRUE(QFileInfo(root + "/link.txt").isSymLink());
    EXPECT_EQ(QFile::symLinkTarget(root + "/link.txt"), root + "/real.txt");
    EXPECT_TRUE(ReadFileBytes(root + "/real.txt") == bytes);
    EXPECT_EQ(ModeOf(root + "/real.txt"), 0640u);
    EXPECT_EQ(ServerEntries(), QStringList({"link.txt", "private.txt", "real.txt"}));

    if (IsFtp()) {
        FtpPeerOptions options;
        options.refuseChmod = true;
        Connect(options);
        WriteFileBytes(root + "/private.txt", "old private");
        ASSERT_EQ(::chmod(QFile::encodeName(root + "/private.txt").constData(), 0600), 0);
        ASSERT_EQ(Save(m_local + "/new", "/private.txt", error), 1) << error.toStdString();
        EXPECT_TRUE(ReadFileBytes(root + "/private.txt") == bytes);
        EXPECT_EQ(ModeOf(root + "/private.txt"), 0600u);
        EXPECT_EQ(ServerEntries(), QStringList({"link.txt", "private.txt", "real.txt"}));
        EXPECT_TRUE(m_ftp->Commands().contains("STOR /private.txt")) << "written in place";
    }
}

// The replace: SFTP's in one step (posix-rename), else through the old
// file moved aside and removed; no record of it stays.
TEST_P(Transfer, SavesReplaceInOneStepOrThroughTheOldFileMovedAside)
{
    for (bool bAtomic : {true, false}) {
        SCOPED_TRACE(bAtomic ? "one step" : "moved aside");
        FtpPeerOptions ftpOptions;
        ftpOptions.refuseRenameOver = !bAtomic;
        SftpPeerOptions sftpOptions;
        sftpOptions.noPosixRename = !bAtomic;
        Connect(ftpOptions, sftpOptions);
        const qsizetype nLogged = IsFtp() ? 0 : m_sftp->Log().size();
        WriteFileBytes(ServerRoot() + "/doc.txt", "old");
        WriteFileBytes(m_local + "/new", "new");
        QString error;
        ASSERT_EQ(Save(m_local + "/new", "/doc.txt", error), 1) << error.toStdString();
        EXPECT_EQ(ReadFileBytes(ServerRoot() + "/doc.txt"), "new");
        EXPECT_EQ(ServerEntries(), QStringList{"doc.txt"});
        EXPECT_TRUE(Records().isEmpty());
        if (!IsFtp()) {
            const QStringList renames = m_sftp->Log().mid(nLogged).filter(QRegularExpression("rename "));
            ASSERT_FALSE(renames.isEmpty());
            EXPECT_EQ(renames.size(), bAtomic ? 1 : 3) << renames.join("|").toStdString();
            EXPECT_EQ(renames[0].startsWith("posix-rename "), bAtomic) << renames[0].toStdString();
        }
    }
}

// What a save compares with the open: size and time of the file a link
// names; a line appended on the server shows.
TEST_P(Transfer, TheStampOfAFileShowsAChangeOnTheServer)
{
    Connect();
    const QString real = ServerRoot() + "/real.txt";
    WriteFileBytes(real, "line\n");
    const struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(real).constData(), old, 0), 0);
    ASSERT_EQ(::symlink("real.txt", QFile::encodeName(ServerRoot() + "/link.txt").constData()), 0);
    CFtpConnection* pFtp = IsFtp() ? m_conn.get() : nullptr;
    CkSFtp* pSftp = IsFtp() ? nullptr : &g_sftpSession;
    int64_t nSize = 0;
    int64_t nTime = 0;
    ASSERT_TRUE(GetRemoteFileStamp(pFtp, pSftp, "/link.txt", nSize, nTime));
    EXPECT_EQ(nSize, 5);
    // The listing gives the day of an old file.
    EXPECT_EQ(nTime, IsFtp() ? 1000000000 - 1000000000 % 86400 : 1000000000);
    int64_t nSizeAgain = 0;
    int64_t nTimeAgain = 0;
    ASSERT_TRUE(GetRemoteFileStamp(pFtp, pSftp, "/real.txt", nSizeAgain, nTimeAgain));
    EXPECT_EQ(std::pair(nSizeAgain, nTimeAgain), std::pair(nSize, nTime));

    WriteFileBytes(real, "line\nanother user's line\n");
    ASSERT_TRUE(GetRemoteFileStamp(pFtp, pSftp, "/link.txt", nSizeAgain, nTimeAgain));
    EXPECT_NE(std::pair(nSizeAgain, nTimeAgain), std::pair(nSize, nTime));
    EXPECT_FALSE(GetRemoteFileStamp(pFtp, pSftp, "/missing.txt", nSize, nTime));
}

// A save the server refuses says the server's file was not changed, never
// that it may be incomplete.
TEST_P(Transfer, ARefusedSaveSaysTheServersFileWasNotChanged)
{
    FtpPeerOptions ftpOptions;
    ftpOptions.refuseStor = 1;
    SftpPeerOptions sftpOptions;
    sftpOptions.refuseWrites = 1;
    Connect(ftpOptions, sftpOptions);
    WriteFileBytes(ServerRoot() + "/doc.txt", "old");
    WriteFileBytes(m_local + "/new", "new");
    QString error;
    EXPECT_EQ(Save(m_local + "/new", "/doc.txt", error), 0);
    EXPECT_TRUE(error.endsWith("\r\nThe server's file was not changed.")) << error.toStdString();
    EXPECT_FALSE(error.contains("incomplete")) << error.toStdString();
    EXPECT_EQ(ReadFileBytes(ServerRoot() + "/doc.txt"), "old");
    EXPECT_EQ(ServerEntries(), QStringList{"doc.txt"});
}

// The records of old files left aside, at a new connection of the site's
// account. An old file goes back only while its name is empty because of
// the move aside: the hidden file that was to take the name is still
// there. Once the new content took the name, the old file is removed. A
// name deleted or changed since, or a record that does not say which file
// was to take the name, is left alone and the old file reported. A stale
// one is removed, a record whose old file is gone goes. A connection that
// cannot tell (FTP: no listing, no MLST), and another account's records,
// change nothing.
TEST_P(Transfer, TheNextConnectionPutsBackOnlyWhatItsSaveLeftEmpty)
{
    Connect();
    const QString root = ServerRoot();
    struct Entry {
        QString name;
        QByteArray bytes;
    };
    const Entry entries[] = {
        {"doc.txt.old-0badf00d", "old doc"}, {".CVsave00000001", "new doc"},
        {"deleted.txt.old-22222222", "old deleted"},
        {"changed.txt", "another user's"}, {"changed.txt.old-12345678", "old changed"}, {".CVsave00000003", "new"},
        {"saved.txt", "new saved"}, {"saved.txt.old-33333333", "old saved"},
        {"earlier.txt.old-44444444", "old earlier"},
        {"stale.txt.old-87654321", "stale"}, {"other.txt.old-11111111", "other account's"},
    };
    for (const Entry& e : entries)
        WriteFileBytes(root + "/" + e.name, e.bytes);
    const QJsonObject other = Record(SiteKey("someone"), "/other.txt.old-11111111", "/other.txt", false, "/.CVsave9");
    const QJsonArray records{
        Record(SiteKey(), "/doc.txt.old-0badf00d", "/doc.txt", false, "/.CVsave00000001"),
        Record(SiteKey(), "/deleted.txt.old-22222222", "/deleted.txt", false, "/.CVsave00000002"),
        Record(SiteKey(), "/changed.txt.old-12345678", "/changed.txt", false, "/.CVsave00000003"),
        Record(SiteKey(), "/saved.txt.old-33333333", "/saved.txt", false, "/.CVsave00000004"),
        Record(SiteKey(), "/earlier.txt.old-44444444", "/earlier.txt"),
        Record(SiteKey(), "/stale.txt.old-87654321", "/stale.txt", true),
        Record(SiteKey(), "/gone.txt.old-00000001", "/gone.txt", false, "/.CVsave00000005"),
        other};
    WriteRecords(records);
    QStringList reported;
    SetRemoteOldFileReport([&](const QString& line) { reported << line; });
    if (IsFtp()) {
        FtpPeerOptions untold;
        untold.refuseList = true;
        untold.noMlst = true;
        Restart(untold);
        EXPECT_FALSE(QFile::exists(root + "/doc.txt"));
        EXPECT_TRUE(QFile::exists(root + "/saved.txt.old-33333333"));
        EXPECT_EQ(Records().size(), records.size() - 1) << "only the stale one's old file was removed";
        EXPECT_TRUE(reported.isEmpty());
    }
    Restart();
    SetRemoteOldFileReport({});
    EXPECT_EQ(ReadFileBytes(root + "/doc.txt"), "old doc");
    EXPECT_FALSE(QFile::exists(root + "/deleted.txt"));
    EXPECT_EQ(ReadFileBytes(root + "/changed.txt"), "another user's");
    EXPECT_EQ(ReadFileBytes(root + "/saved.txt"), "new saved");
    EXPECT_FALSE(QFile::exists(root + "/earlier.txt"));
    EXPECT_EQ(ServerEntries(), QStringList({".CVsave00000001", ".CVsave00000003", "changed.txt",
                                            "changed.txt.old-12345678", "deleted.txt.old-22222222", "doc.txt",
                                            "earlier.txt.old-44444444", "other.txt.old-11111111", "saved.txt"}));
    EXPECT_EQ(Records(), QJsonArray({other}));
    const QString line = "%1: \"%2\" was changed or deleted after a save that moved its old file aside; the old "
                         "file was left at \"%3\".";
    EXPECT_EQ(reported, QStringList({line.arg(SiteKey(), "/deleted.txt", "/deleted.txt.old-22222222"),
                                     line.arg(SiteKey(), "/changed.txt", "/changed.txt.old-12345678"),
                                     line.arg(SiteKey(), "/earlier.txt", "/earlier.txt.old-44444444")}));
}

// Records an earlier version kept in the settings move into their own
// file; its FTP records named no user, and the next account of that host
// and port (a user name may hold "@") settles them. They do not say which
// file was to take the name, so an old file is never put back: it is
// reported.
TEST_P(Transfer, RecordsOfAnEarlierVersionAreTakenOver)
{
    Connect();
    const QString root = ServerRoot();
    WriteFileBytes(root + "/legacy.txt.old-0000beef", "old legacy");
    const QString site = IsFtp() ? QStringLiteral("ftp://127.0.0.1:%1").arg(m_ftp->Port()) : SiteKey();
    const QString legacy =
        QString::fromUtf8(QJsonDocument(QJsonArray{QJsonArray{site, "/legacy.txt.old-0000beef", "/legacy.txt"}})
                              .toJson(QJsonDocument::Compact));
    CGlobalComponent::SetConfigValue("REMOTE_OLD_FILES", legacy);
    ImportEarlierOldFileRecords();
    EXPECT_TRUE(CGlobalComponent::GetConfigValue("REMOTE_OLD_FILES").isEmpty());
    EXPECT_EQ(Records(), QJsonArray({Record(site, "/legacy.txt.old-0000beef", "/legacy.txt")}));
    ImportEarlierOldFileRecords();
    EXPECT_EQ(Records().size(), 1);
    QStringList reported;
    SetRemoteOldFileReport([&](const QString& line) { reported << line; });
    FtpPeerOptions domainLogin;
    domainLogin.user = "cv@example.org";
    Restart(domainLogin);
    SetRemoteOldFileReport({});
    EXPECT_FALSE(QFile::exists(root + "/legacy.txt"));
    EXPECT_EQ(ReadFileBytes(root + "/legacy.txt.old-0000beef"), "old legacy");
    EXPECT_EQ(reported.size(), 1);
    EXPECT_TRUE(Records().isEmpty());
}

// A step whose answer never came may have been carried out. The server
// moved the old file aside and then died, or went silent until the
// user's stop or the time-out: the save fails without saying the file was
// not changed, the record stays, and the next connection puts the old
// file back. A one-step replace left unanswered: the new file may be in
// place, and the SFTP session is not used again.
TEST_P(Transfer, AStepWithoutAnAnswerCountsAsMaybeDone)
{
    enum class End { Dies, Stopped, TimedOut };
    struct Case {
        const char* what;
        bool bAtomic;
        End end;
    };
    const Case cases[] = {
        {"moved aside, then the server died", false, End::Dies},
        {"moved aside, then Stop", false, End::Stopped},
        {"moved aside, then the time-out", false, End::TimedOut},
        {"replaced in one step, then the server died", true, End::Dies},
        {"replaced in one step, then the time-out", true, End::TimedOut},
    };
    for (const Case& c : cases) {
        // The FTP layer's own time-outs are minutes long.
        if (IsFtp() && c.end == End::TimedOut)
            continue;
        SCOPED_TRACE(c.what);
        FtpPeerOptions ftpOptions;
        ftpOptions.refuseRenameOver = !c.bAtomic;
        ftpOptions.afterRenameTo = c.bAtomic ? "/doc.txt" : ".old-";
        ftpOptions.afterRename = c.end == End::Dies ? "die" : "stall";
        SftpPeerOptions sftpOptions;
        sftpOptions.noPosixRename = !c.bAtomic;
        sftpOptions.afterRenameTo = ftpOptions.afterRenameTo;
        sftpOptions.afterRename = ftpOptions.afterRename;
        Connect(ftpOptions, sftpOptions);
        const qsizetype nLogged = IsFtp() ? 0 : m_sftp->Log().size();
        const auto unanswered = [&] {
            return IsFtp() ? m_ftp->Commands().contains("(rename unanswered)")
                           : m_sftp->Log().mid(nLogged).contains("rename unanswered");
        };
        const QString root = ServerRoot();
        WriteFileBytes(root + "/doc.txt", "old");
        WriteFileBytes(m_local + "/new", "new");
        QString error;
        int nSaved = -1;
        RemoteSaveOutcome outcome = RemoteSaveOutcome::Saved;
        if (c.end == End::Stopped) {
            std::thread stopper([&] {
                for (int i = 0; i < 6000 && !unanswered(); ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                SetCancelRequested(1);
            });
            {
                ScopedRemoteCancel scope(CkSFtp::kCancelGraceMs);
                nSaved = Save(m_local + "/new", "/doc.txt", error, {}, &outcome);
            }
            stopper.join();
        } else {
            if (c.end == End::TimedOut)
                g_sftpSession.SetIdleTimeoutMs(1000);
            nSaved = Save(m_local + "/new", "/doc.txt", error, {}, &outcome);
        }
        SetCancelRequested(0);
        EXPECT_TRUE(unanswered());
        EXPECT_EQ(nSaved, 0);
        EXPECT_FALSE(error.contains("not changed")) << error.toStdString();
        // What may have happened, never only the client's text.
        EXPECT_TRUE(error.startsWith("The server did not answer whether it renamed \""))
            << error.toStdString();
        EXPECT_TRUE(error.contains("; it may have done so.")) << error.toStdString();
        EXPECT_EQ(outcome, c.bAtomic ? RemoteSaveOutcome::MaybeSaved : RemoteSaveOutcome::Failed);
        if (!IsFtp()) {
            EXPECT_FALSE(g_sftpSession.IsConnected());
        }
        if (c.bAtomic) {
            EXPECT_EQ(ReadFileBytes(root + "/doc.txt"), "new");
            EXPECT_TRUE(Records(false).isEmpty());
            // Whether the hidden file took the name is not known: it is
            // looked for at the next connection.
            const QJsonArray partial = Records(true);
            ASSERT_EQ(partial.size(), 1);
            EXPECT_TRUE(error.endsWith("The server may still hold the unfinished copy \""
                                       + partial[0].toObject().value("old").toString()
                                       + "\"; it is removed at the next connection, listing or save."))
                << error.toStdString();
            Restart();
            EXPECT_TRUE(Records().isEmpty());
            EXPECT_EQ(ServerEntries(), QStringList({"doc.txt"}));
            continue;
        }
        EXPECT_FALSE(QFile::exists(root + "/doc.txt"));
        const QJsonArray records = Records(false);
        ASSERT_EQ(records.size(), 1);
        EXPECT_EQ(records[0].toObject().value("site").toString(), SiteKey());
        EXPECT_EQ(records[0].toObject().value("target").toString(), "/doc.txt");
        EXPECT_EQ(ReadFileBytes(root + records[0].toObject().value("old").toString()), "old");
        EXPECT_TRUE(error.contains("The server's old file may be at \"" + records[0].toObject().value("old").toString()
                                   + "\"."))
            << error.toStdString();
        Restart();
        EXPECT_EQ(ReadFileBytes(root + "/doc.txt"), "old");
        EXPECT_TRUE(Records().isEmpty());
        EXPECT_TRUE(ServerEntries().filter(".old-").isEmpty()) << ServerEntries().join("|").toStdString();
        for (const QString& name : ServerEntries())
            QFile::remove(root + "/" + name);
    }
}

// A save onto a name with a blank at its end or bytes that are not UTF-8,
// in a folder named so too, replaces that file and no look-alike, in one
// step or through the old file moved aside; cut between its renames, the
// next connection puts the old file back under that very name.
TEST_P(Transfer, SavesOfNamesWithBlanksOrBytesNotUtf8TouchThoseFilesOnly)
{
    const QByteArray dir = "/d\xE9 ";
    const QByteArrayList targets{"t.txt ", "b\xFF.txt"};
    const QByteArrayList lookAlikes{"/d\xE9 /t.txt", "/d\xC3\xA9 /b\xFF.txt", "/d\xE9 /b\xC3\xBF.txt", "/d\xE9/t.txt "};
    for (const char* how : {"one step", "moved aside", "cut after the move aside"}) {
        SCOPED_TRACE(how);
        const bool bAtomic = QByteArray(how) == "one step";
        const bool bCut = QByteArray(how) == "cut after the move aside";
        FtpPeerOptions ftpOptions;
        ftpOptions.refuseRenameOver = !bAtomic;
        SftpPeerOptions sftpOptions;
        sftpOptions.noPosixRename = !bAtomic;
        if (bCut) {
            ftpOptions.afterRenameTo = sftpOptions.afterRenameTo = ".old-";
        }
        Connect(ftpOptions, sftpOptions);
        const QByteArray root = QFile::encodeName(ServerRoot());
        ByteNamedTreeRemover cleanUp{ServerRoot()};
        ASSERT_EQ(::mkdir((root + dir).constData(), 0755), 0);
        ASSERT_EQ(::mkdir((root + "/d\xC3\xA9 ").constData(), 0755), 0);
        ASSERT_EQ(::mkdir((root + "/d\xE9").constData(), 0755), 0);
        for (const QByteArray& other : lookAlikes)
            WriteNativeFile(root + other, "look-alike");
        for (const QByteArray& target : targets) {
            SCOPED_TRACE(target.toHex().toStdString());
            WriteNativeFile(root + dir + "/" + target, "old");
            WriteFileBytes(m_local + "/new", "new");
            QString error;
            const int nSaved = Save(m_local + "/new", PathFromNative(dir + "/" + target), error);
            if (bCut) {
                EXPECT_EQ(nSaved, 0);
                Restart(ftpOptions, sftpOptions);
                EXPECT_EQ(ReadNativeFile(root + dir + "/" + target), "old");
            } else {
                EXPECT_EQ(nSaved, 1) << error.toStdString();
                EXPECT_EQ(ReadNativeFile(root + dir + "/" + target), "new");
            }
            EXPECT_TRUE(Records().isEmpty());
        }
        QByteArrayList left;
        if (DIR* pDir = ::opendir((root + dir).constData())) {
            while (const dirent* e = ::readdir(pDir))
                if (e->d_name[0] != '.')
                    left << e->d_name;
            ::closedir(pDir);
        }
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, QByteArrayList({"b\xC3\xBF.txt", "b\xFF.txt", "t.txt", "t.txt "}))
            << left.join('|').toPercentEncoding("|").toStdString();
        for (const QByteArray& other : lookAlikes)
            EXPECT_EQ(ReadNativeFile(root + other), "look-alike") << other.toHex().toStdString();
    }
}

// The last rename of a save (the new file onto the name) got no answer:
// the save may have gone through, and says so and where the old file is.
// The next connection finds the new content under the name, so the record
// ends and the old file goes; a name the user deleted meanwhile stays
// deleted, the old file only reported.
TEST_P(Transfer, AFinalRenameWithoutAnAnswerNeverBringsTheOldFileBack)
{
    for (const bool bDeleted : {false, true}) {
        SCOPED_TRACE(bDeleted ? "the name deleted since" : "the name kept");
        FtpPeerOptions ftpOptions;
        ftpOptions.refuseRenameOver = true;
        ftpOptions.afterRenameTo = "/doc.txt";
        ftpOptions.afterRenameExactly = true;
        SftpPeerOptions sftpOptions;
        sftpOptions.noPosixRename = true;
        sftpOptions.afterRenameTo = "/doc.txt";
        sftpOptions.afterRenameExactly = true;
        Connect(ftpOptions, sftpOptions);
        const QString root = ServerRoot();
        for (const QString& name : ServerEntries())
            QFile::remove(root + "/" + name);
        WriteFileBytes(root + "/doc.txt", "old");
        WriteFileBytes(m_local + "/new", "new");
        QString error;
        RemoteSaveOutcome outcome = RemoteSaveOutcome::Failed;
        EXPECT_EQ(Save(m_local + "/new", "/doc.txt", error, {}, &outcome), 0);
        EXPECT_EQ(outcome, RemoteSaveOutcome::MaybeSaved);
        EXPECT_EQ(ReadFileBytes(root + "/doc.txt"), "new");
        const QStringList left = ServerEntries().filter(".old-");
        ASSERT_EQ(left.size(), 1);
        EXPECT_TRUE(error.startsWith("The server did not answer whether it renamed \"/.CVsave")) << error.toStdString();
        EXPECT_TRUE(error.contains("\" to \"/doc.txt\"; it may have done so.")) << error.toStdString();
        EXPECT_TRUE(error.contains("\r\nThe server's old file is at \"/" + left[0] + "\".")) << error.toStdString();
        EXPECT_EQ(Records(false).size(), 1);

        if (bDeleted)
            QFile::remove(root + "/doc.txt");
        QStringList reported;
        SetRemoteOldFileReport([&](const QString& line) { reported << line; });
        Restart();
        SetRemoteOldFileReport({});
        EXPECT_TRUE(Records().isEmpty());
        if (bDeleted) {
            EXPECT_FALSE(QFile::exists(root + "/doc.txt")) << "the old text never comes back";
            EXPECT_EQ(ServerEntries(), QStringList({left[0]}));
            ASSERT_EQ(reported.size(), 1);
            EXPECT_TRUE(reported[0].contains("\"/" + left[0] + "\"")) << reported[0].toStdString();
        } else {
            EXPECT_EQ(ReadFileBytes(root + "/doc.txt"), "new");
            EXPECT_EQ(ServerEntries(), QStringList({"doc.txt"}));
            EXPECT_TRUE(reported.isEmpty());
        }
    }
}

// A folder the user may not write (a chroot's root, a folder without the
// right to create): the hidden file beside an existing file is refused, so
// the user is asked whether to write the file in place. No keeps the
// server's file; Yes writes it, keeping its mode; a write in place that
// fails says the server's file may be incomplete.
TEST_P(Transfer, AFolderTheUserMayNotWriteIsWrittenInPlaceAfterAQuestion)
{
    struct Case {
        const char* what;
        bool bYes;
        bool bFailAtTheEnd;
    };
    const Case cases[] = {{"No", false, false}, {"Yes", true, false}, {"Yes, the write fails", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FtpPeerOptions ftpOptions;
        ftpOptions.noCreateFolders = {"ro"};
        ftpOptions.failStorAfterData = c.bFailAtTheEnd;
        SftpPeerOptions sftpOptions;
        sftpOptions.noCreateDirs = {"/ro"};
        sftpOptions.failWriteClose = c.bFailAtTheEnd;
        QDir().mkpath(m_tmp.path() + "/ftp/home/ro");
        QDir().mkpath(m_tmp.path() + "/sftp/root/ro");
        Connect(ftpOptions, sftpOptions);
        const QString folder = ServerRoot() + "/ro";
        WriteFileBytes(folder + "/doc.txt", "old");
        ASSERT_EQ(::chmod(QFile::encodeName(folder + "/doc.txt").constData(), 0600), 0);
        WriteFileBytes(m_local + "/new", "new");
        QStringList asked;
        RemoteSaveQuestions questions;
        questions.writeInPlace = [&](const QString& question) {
            asked << question;
            return c.bYes;
        };
        QString error;
        RemoteSaveOutcome outcome = RemoteSaveOutcome::Saved;
        const int nSaved = Save(m_local + "/new", "/ro/doc.txt", error, questions, &outcome);
        ASSERT_EQ(asked.size(), 1);
        EXPECT_TRUE(asked[0].startsWith("The server refused to make a new file beside \"/ro/doc.txt\":\r\n"))
            << asked[0].toStdString();
        EXPECT_TRUE(asked[0].endsWith("\r\n\r\nDo you want to write the file in place? A save cut off midway then "
                                      "leaves the server's file incomplete."))
            << asked[0].toStdString();
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"doc.txt"});
        EXPECT_EQ(ModeOf(folder + "/doc.txt"), 0600u);
        if (!c.bYes) {
            EXPECT_EQ(nSaved, 0);
            EXPECT_EQ(outcome, RemoteSaveOutcome::InPlaceDeclined);
            EXPECT_TRUE(error.endsWith("\r\nThe server's file was not changed.")) << error.toStdString();
            EXPECT_EQ(ReadFileBytes(folder + "/doc.txt"), "old");
        } else if (!c.bFailAtTheEnd) {
            EXPECT_EQ(nSaved, 1) << error.toStdString();
            EXPECT_EQ(outcome, RemoteSaveOutcome::Saved);
            EXPECT_TRUE(error.isEmpty()) << error.toStdString();
            EXPECT_EQ(ReadFileBytes(folder + "/doc.txt"), "new");
        } else {
            EXPECT_EQ(nSaved, 0);
            EXPECT_TRUE(error.endsWith("\r\nThe server's file may be incomplete.")) << error.toStdString();
        }
        QDir(folder).removeRecursively();
    }
}

// Save As onto a name that holds no file (a folder made after the listing,
// a link to one, a pipe) is refused before anything is sent: no question
// calls it a file, nothing is uploaded beside it or written in its place.
TEST_P(Transfer, ASaveOntoAFolderALinkToOneOrAPipeSendsNothing)
{
    Connect();
    const QString root = ServerRoot();
    ASSERT_TRUE(QDir().mkpath(root + "/tree/dirname/inside"));
    ASSERT_TRUE(QDir().mkpath(root + "/tree/real"));
    ASSERT_EQ(::symlink("real", QFile::encodeName(root + "/tree/dirlink").constData()), 0);
    ASSERT_EQ(::mkfifo(QFile::encodeName(root + "/tree/pipe").constData(), 0644), 0);
    WriteFileBytes(m_local + "/new", "new");
    struct Case {
        const char* path;
        const char* error;
    } const cases[] = {
        {"/tree/dirname", "\"/tree/dirname\" on the server is a folder, not a file; it was left as it is."},
        {"/tree/dirlink", "\"/tree/real\" on the server is a folder, not a file; it was left as it is."},
        {"/tree/pipe", "\"/tree/pipe\" on the server is not a regular file (a device, a pipe or a socket); it was "
                       "left as it is."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        QStringList asked;
        RemoteSaveQuestions questions;
        questions.replace = questions.writeInPlace = [&](const QString& question) {
            asked << question;
            return true;
        };
        QString error;
        RemoteSaveOutcome outcome = RemoteSaveOutcome::Saved;
        EXPECT_EQ(Save(m_local + "/new", c.path, error, questions, &outcome), 0);
        EXPECT_EQ(outcome, RemoteSaveOutcome::NotAFile);
        EXPECT_EQ(error, c.error);
        EXPECT_TRUE(asked.isEmpty()) << asked.join(", ").toStdString();
    }
    EXPECT_EQ(WritesSent(IsFtp()), QStringList());
    EXPECT_EQ(QDir(root + "/tree").entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              QStringList({"dirlink", "dirname", "pipe", "real"}));
    EXPECT_EQ(QDir(root + "/tree/dirname").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"inside"});

    // An FTP server that neither lists the folder nor offers MLST: the
    // folder shows itself by letting the connection in.
    if (IsFtp()) {
        FtpPeerOptions options;
        options.refuseList = true;
        options.noMlst = true;
        Connect(options);
        QString error;
        RemoteSaveOutcome outcome = RemoteSaveOutcome::Saved;
        EXPECT_EQ(Save(m_local + "/new", "/tree/dirname", error, {}, &outcome), 0);
        EXPECT_EQ(outcome, RemoteSaveOutcome::NotAFile);
        EXPECT_EQ(error, cases[0].error);
        EXPECT_EQ(WritesSent(true), QStringList());
    }
}

// Where the folder cannot be listed, a replaced file keeps its mode all
// the same: SFTP looks the file up itself, FTP asks for its facts (MLST).
// A server that gives neither saves with its default mode and the save
// says so.
TEST_P(Transfer, AReplacedFileKeepsItsModeWhereTheFolderCannotBeListed)
{
    for (const bool bFacts : {true, false}) {
        if (!IsFtp() && !bFacts)
            continue;
        SCOPED_TRACE(bFacts ? "looked up" : "nothing to learn it from");
        FtpPeerOptions ftpOptions;
        ftpOptions.refuseList = true;
        ftpOptions.noMlst = !bFacts;
        SftpPeerOptions sftpOptions;
        sftpOptions.refuseListDirs = {"/", "/d"};
        QDir().mkpath(m_tmp.path() + "/ftp/home/d");
        QDir().mkpath(m_tmp.path() + "/sftp/root/d");
        Connect(ftpOptions, sftpOptions);
        const QString root = ServerRoot();
        WriteFileBytes(root + "/d/private.txt", "old");
        ASSERT_EQ(::chmod(QFile::encodeName(root + "/d/private.txt").constData(), 0600), 0);
        WriteFileBytes(m_local + "/new", "new");
        QString error;
        ASSERT_EQ(Save(m_local + "/new", "/d/private.txt", error), 1) << error.toStdString();
        EXPECT_EQ(ReadFileBytes(root + "/d/private.txt"), "new");
        if (bFacts) {
            EXPECT_EQ(ModeOf(root + "/d/private.txt"), 0600u);
            EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        } else {
            EXPECT_EQ(error, "The permissions of the server's file could not be read; the saved file has the "
                             "server's default permissions.");
        }
        EXPECT_EQ(QDir(root + "/d").entryList(QDir::Files | QDir::Hidden), QStringList{"private.txt"});
    }
}

// A save asks before it replaces what the server holds under the name at
// that moment (Save As onto a name another user took since the listing):
// No sends nothing; a new name asks nothing.
TEST_P(Transfer, ASaveAsksBeforeReplacingWhatTheServerHoldsNow)
{
    Connect();
    const QString root = ServerRoot();
    WriteFileBytes(m_local + "/new", "new");
    WriteFileBytes(root + "/taken.txt", "another user's");
    for (const bool bYes : {false, true}) {
        QStringList asked;
        RemoteSaveQuestions questions;
        questions.replace = [&](const QString& question) {
            asked << question;
            return bYes;
        };
        QString error;
        RemoteSaveOutcome outcome = RemoteSaveOutcome::Failed;
        EXPECT_EQ(Save(m_local + "/new", "/taken.txt", error, questions, &outcome), bYes ? 1 : 0);
        EXPECT_EQ(asked, QStringList{"FTP file \"/taken.txt\" already exists. Do you want to overwrite it?"});
        EXPECT_EQ(outcome, bYes ? RemoteSaveOutcome::Saved : RemoteSaveOutcome::Declined);
        EXPECT_EQ(ReadFileBytes(root + "/taken.txt"), bYes ? "new" : "another user's");
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        asked.clear();
        EXPECT_EQ(Save(m_local + "/new", bYes ? "/free2.txt" : "/free1.txt", error, questions), 1);
        EXPECT_TRUE(asked.isEmpty());
    }
    EXPECT_EQ(ServerEntries(), QStringList({"free1.txt", "free2.txt", "taken.txt"}));
}

// A new name is never made over a file that appeared since it was looked
// up: SFTP opens it exclusively and says the name is taken; FTP appends
// nothing to it (Create File), which leaves the other user's bytes.
TEST_P(Transfer, ANewFileNeverEmptiesOneThatAppeared)
{
    Connect();
    const QString root = ServerRoot();
    WriteFileBytes(m_local + "/empty", "");
    WriteFileBytes(m_local + "/new", "new");
    WriteFileBytes(root + "/race.txt", "another user's");
    QString error;
    if (IsFtp()) {
        EXPECT_EQ(FtpCreateEmptyFile(m_conn.get(), "/race.txt", error), 1) << error.toStdString();
        EXPECT_EQ(FtpCreateEmptyFile(m_conn.get(), "/free.txt", error), 1) << error.toStdString();
    } else {
        bool bTaken = false;
        EXPECT_EQ(SftpUploadNewFile(&g_sftpSession, m_local + "/new", "/race.txt", error, bTaken), 0);
        EXPECT_TRUE(bTaken);
        EXPECT_EQ(SftpUploadNewFile(&g_sftpSession, m_local + "/empty", "/free.txt", error, bTaken), 1)
            << error.toStdString();
        EXPECT_FALSE(bTaken);
    }
    EXPECT_EQ(ReadFileBytes(root + "/race.txt"), "another user's");
    EXPECT_TRUE(QFile::exists(root + "/free.txt"));
    EXPECT_EQ(QFileInfo(root + "/free.txt").size(), 0);
}

// Over SFTP a replaced file keeps its owner and group where the server
// lets the user give them (here: the tests run as root).
TEST_P(Transfer, ASavedFileKeepsItsOwnerWhereTheServerAllows)
{
    if (IsFtp() || ::geteuid() != 0)
        return;  // FTP cannot give an owner; only root may give another user's
    Connect();
    const QString path = ServerRoot() + "/owned.txt";
    WriteFileBytes(path, "old");
    ASSERT_EQ(::chown(QFile::encodeName(path).constData(), 4321, 4322), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 02640), 0);
    WriteFileBytes(m_local + "/new", "new");
    QString error;
    ASSERT_EQ(Save(m_local + "/new", "/owned.txt", error), 1) << error.toStdString();
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_uid, 4321u);
    EXPECT_EQ(st.st_gid, 4322u);
    EXPECT_EQ(st.st_mode & 07777, 02640u);
    EXPECT_EQ(ReadFileBytes(path), "new");
}

// The old file moved aside could not be removed after a good save: the
// save succeeds and says where the old file is; that file is removed by a
// later connection and never put back, not even over the user's deletion
// of the saved file.
TEST_P(Transfer, AnOldFileLeftAfterAGoodSaveIsNeverPutBack)
{
    FtpPeerOptions ftpOptions;
    ftpOptions.refuseRenameOver = true;
    ftpOptions.refuseDele = ".old-";
    SftpPeerOptions sftpOptions;
    sftpOptions.noPosixRename = true;
    sftpOptions.refuseRemove = ".old-";
    Connect(ftpOptions, sftpOptions);
    const QString root = ServerRoot();
    WriteFileBytes(root + "/doc.txt", "old");
    WriteFileBytes(m_local + "/new", "new");
    QString error;
    ASSERT_EQ(Save(m_local + "/new", "/doc.txt", error), 1) << error.toStdString();
    EXPECT_EQ(ReadFileBytes(root + "/doc.txt"), "new");
    const QStringList left = ServerEntries().filter(".old-");
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(error, "The server's old file is at \"/" + left[0] + "\".");
    EXPECT_EQ(Records(), QJsonArray({Record(SiteKey(), "/" + left[0], "/doc.txt", true)}));

    QFile::remove(root + "/doc.txt");
    Restart();
    EXPECT_TRUE(ServerEntries().isEmpty()) << ServerEntries().join("|").toStdString();
    EXPECT_TRUE(Records().isEmpty());
}

// A rename onto a taken name goes through the save's replace step: on a
// server that renames onto free names only, the file there is moved aside
// and removed once the new name is in place; with the source gone or the
// rename refused the target stays as it was and nothing is left aside.
TEST_P(Transfer, RenameOntoATakenNameNeverRemovesFirst)
{
    struct Case {
        const char* what;
        bool bSource;
        bool bRefused;
    };
    const Case cases[] = {{"replaced", true, false}, {"source gone", false, false}, {"refused", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FtpPeerOptions ftpOptions;
        ftpOptions.refuseRenameOver = true;
        ftpOptions.refuseRename = c.bRefused;
        SftpPeerOptions sftpOptions;
        sftpOptions.noPosixRename = true;
        sftpOptions.refuseRename = c.bRefused;
        Connect(ftpOptions, sftpOptions);
        const QString root = ServerRoot();
        for (const QString& name : ServerEntries())
            QFile::remove(root + "/" + name);
        WriteFileBytes(root + "/target.txt", "target");
        if (c.bSource)
            WriteFileBytes(root + "/source.txt", "source");
        QString error;
        const int nRenamed = IsFtp() ? FtpRenameOver(m_conn.get(), "/source.txt", "/target.txt", error)
                                     : SftpRenameOver(&g_sftpSession, "/source.txt", "/target.txt", error);
        const bool bRenamed = c.bSource && !c.bRefused;
        EXPECT_EQ(nRenamed, bRenamed ? 1 : 0) << error.toStdString();
        EXPECT_EQ(error.isEmpty(), bRenamed) << error.toStdString();
        EXPECT_EQ(ReadFileBytes(root + "/target.txt"), bRenamed ? "source" : "target");
        EXPECT_EQ(ServerEntries(), c.bSource && !bRenamed ? QStringList({"source.txt", "target.txt"})
                                                          : QStringList({"target.txt"}));
        EXPECT_TRUE(Records().isEmpty());
    }
}

// The workers write the records of old files (an FTP save and an SFTP
// save on threads of their own, each moving its old file aside) while the
// window's thread reads and writes the settings and reads the records,
// which are always whole.
TEST_F(RemoteTest, OldFileRecordsOfTwoWorkersWhileTheWindowRuns)
{
    FtpPeerOptions ftpOptions;
    ftpOptions.refuseRenameOver = true;
    FtpPeer& ftp = Ftp(ftpOptions);
    SftpPeerOptions sftpOptions;
    sftpOptions.noPosixRename = true;
    SftpPeer& sftp = Sftp(sftpOptions);
    QString error;
    std::unique_ptr<CFtpConnection> c(::OpenFtpConnection(ftp.Host(), ftp.User(), ftp.Password(), ftp.Port(), error));
    ASSERT_TRUE(c) << error.toStdString();
    ASSERT_EQ(::ConnectSftp(&g_sftpSession, "127.0.0.1", sftp.User(), sftp.Password(), sftp.Port()), 1);
    WriteFileBytes(ftp.Home() + "/doc.txt", "old");
    WriteFileBytes(sftp.Root() + "/doc.txt", "old");
    const QString local = m_tmp.path() + "/new";
    WriteFileBytes(local, "new");
    constexpr int kSaves = 4;
    std::atomic<int> nRunning{2};
    std::atomic<int> nFtpSaved{0};
    std::atomic<int> nSftpSaved{0};
    std::thread ftpWorker([&] {
        QString e;
        for (int i = 0; i < kSaves; ++i)
            nFtpSaved += FtpSaveFile(c.get(), local, "/doc.txt", e);
        --nRunning;
    });
    std::thread sftpWorker([&] {
        QString e;
        for (int i = 0; i < kSaves; ++i)
            nSftpSaved += SftpSaveFile(&g_sftpSession, local, "/doc.txt", e);
        --nRunning;
    });
    int nRead = 0;
    while (nRunning > 0) {
        CGlobalComponent::SetConfigValue("TEST_WINDOW_VALUE", QString::number(++nRead));
        EXPECT_EQ(CGlobalComponent::GetConfigValue("TEST_WINDOW_VALUE"), QString::number(nRead));
        QFile file(RemoteOldFilesPath());
        if (file.open(QIODevice::ReadOnly)) {
            QJsonParseError parsed;
            QJsonDocument::fromJson(file.readAll(), &parsed);
            EXPECT_EQ(parsed.error, QJsonParseError::NoError);
        }
    }
    ftpWorker.join();
    sftpWorker.join();
    g_mapConfig.remove("TEST_WINDOW_VALUE");
    EXPECT_EQ(nFtpSaved.load(), kSaves);
    EXPECT_EQ(nSftpSaved.load(), kSaves);
    EXPECT_EQ(ReadFileBytes(ftp.Home() + "/doc.txt"), "new");
    EXPECT_EQ(ReadFileBytes(sftp.Root() + "/doc.txt"), "new");
    EXPECT_TRUE(Records().isEmpty());
    EXPECT_EQ(QDir(sftp.Root()).entryList(QDir::Files | QDir::Hidden), QStringList({"doc.txt"}));
}

// curl drops the connection over a control byte in a path: such a path is
// refused before it is sent, and the connection goes on working.
TEST_F(RemoteTest, FtpPathsWithControlBytesAreRefusedAndTheConnectionLasts)
{
    FtpPeer& peer = Ftp();
    QString error;
    std::unique_ptr<CFtpConnection> c(
        ::OpenFtpConnection(peer.Host(), peer.User(), peer.Password(), peer.Port(), error));
    ASSERT_TRUE(c) << error.toStdString();
    const QString local = m_tmp.path() + "/src";
    WriteFileBytes(local, "bytes");
    int n = 0;
    for (const char16_t byte : {u'\t', u'\a', u'\x1b', u'\x1f', u'\x7f'}) {
        SCOPED_TRACE(int(byte));
        const QString bad = QStringLiteral("/a") + QChar(byte) + QStringLiteral("b");
        EXPECT_EQ(FtpUploadFile(c.get(), local, bad, error), 0);
        EXPECT_TRUE(error.contains("control character")) << error.toStdString();
        EXPECT_EQ(c->CreateDirectory(bad), 0);
        EXPECT_EQ(c->Rename("/x", bad), 0);
        const QString good = QStringLiteral("/ok%1").arg(++n);
        ASSERT_EQ(FtpUploadFile(c.get(), local, good, error), 1) << error.toStdString();
        EXPECT_EQ(ReadFileBytes(peer.Home() + good), "bytes");
    }
    for (const QString& line : peer.Commands())
        EXPECT_FALSE(line.startsWith("STOR /a") || line.startsWith("MKD") || line.startsWith("RNFR"))
            << line.toStdString();
}

// The server lists no size for the file: it still arrives whole, at 100 %.
TEST_F(RemoteTest, FtpDownloadOfAFileWithoutSize)
{
    FtpPeerOptions options;
    options.listText = QByteArray("-rw-r--r-- 1 u g 5 Jan 01 2020 other\r\n");
    FtpPeer& peer = Ftp(options);
    const QByteArray bytes = RandomBytes(300000);
    WriteFileBytes(peer.Home() + "/f", bytes);
    QString error;
    std::unique_ptr<CFtpConnection> c(::OpenFtpConnection(peer.Host(), peer.User(), peer.Password(), peer.Port(), error));
    ASSERT_TRUE(c) << error.toStdString();
    StatusRecorder status;
    g_pTransferStatus = &status;
    const QString target = m_tmp.path() + "/f";
    EXPECT_EQ(FtpDownloadFile(c.get(), "/f", target, 0, error), 1) << error.toStdString();
    g_pTransferStatus = nullptr;
    EXPECT_TRUE(ReadFileBytes(target) == bytes);
    EXPECT_EQ(status.percents, std::vector<int>(3, 100));
}

}  // namespace

// A save stopped while the server took no more data, and one whose final
// rename the server never answered (it died, or ended the SFTP channel as
// a dead sftp-server does): the text says what is not known and names the
// hidden file, whose record lets the next connection remove it. No hidden
// file stays on the server.
TEST_P(Transfer, AStoppedOrCutSaveLeavesNoHiddenFileBehind)
{
    enum class Cut { StoppedUpload, RenameDied, RenameChannelEnded };
    for (const Cut cut : {Cut::StoppedUpload, Cut::RenameDied, Cut::RenameChannelEnded}) {
        if (IsFtp() && cut == Cut::RenameChannelEnded)
            continue;  // FTP has no channel of its own to end
        SCOPED_TRACE(static_cast<int>(cut));
        FtpPeerOptions ftpOptions;
        SftpPeerOptions sftpOptions;
        if (cut == Cut::StoppedUpload) {
            ftpOptions.stallStorAfter = 200000;
            sftpOptions.stallWritesAfter = 200000;
        } else {
            ftpOptions.afterRenameTo = sftpOptions.afterRenameTo = "/doc.txt";
            ftpOptions.afterRename = sftpOptions.afterRename = cut == Cut::RenameDied ? "die" : "close";
        }
        Connect(ftpOptions, sftpOptions);
        const QString root = ServerRoot();
        WriteFileBytes(root + "/doc.txt", "old");
        WriteFileBytes(m_local + "/new", RandomBytes(1000000));
        const qsizetype nLogged = IsFtp() ? m_ftp->Commands().size() : m_sftp->Log().size();
        const auto logged = [&](const char* ftpLine, const char* sftpLine) {
            return IsFtp() ? m_ftp->Commands().mid(nLogged).contains(ftpLine)
                           : m_sftp->Log().mid(nLogged).contains(sftpLine);
        };
        QString error;
        RemoteSaveOutcome outcome = RemoteSaveOutcome::Saved;
        int nSaved = -1;
        if (cut == Cut::StoppedUpload) {
            std::thread stopper([&] {
                for (int i = 0; i < 6000 && !logged("(upload stalled)", "write stalled"); ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                SetCancelRequested(1);
            });
            {
                ScopedRemoteCancel scope(CkSFtp::kCancelGraceMs);
                nSaved = Save(m_local + "/new", "/doc.txt", error, {}, &outcome);
            }
            stopper.join();
            SetCancelRequested(0);
        } else {
            nSaved = Save(m_local + "/new", "/doc.txt", error, {}, &outcome);
            EXPECT_EQ(outcome, RemoteSaveOutcome::MaybeSaved);
            // One account of what happened: not known, and why.
            EXPECT_FALSE(error.contains("reported a failure")) << error.toStdString();
        }
        EXPECT_EQ(nSaved, 0);
        const QJsonArray partial = Records(true);
        ASSERT_EQ(partial.size(), 1) << error.toStdString();
        const QString hidden = partial[0].toObject().value("old").toString();
        EXPECT_TRUE(hidden.startsWith("/.CVsave")) << hidden.toStdString();
        EXPECT_TRUE(error.contains("The server may still hold the unfinished copy \"" + hidden + "\""))
            << error.toStdString();
        if (cut == Cut::StoppedUpload) {
            EXPECT_TRUE(QFile::exists(root + hidden)) << "the stalled server kept the partial file";
        }

        Restart();
        EXPECT_TRUE(Records().isEmpty());
        EXPECT_TRUE(ServerEntries().filter(".CVsave").isEmpty()) << ServerEntries().join("|").toStdString();
        EXPECT_EQ(ReadFileBytes(root + "/doc.txt").size(), cut == Cut::StoppedUpload ? 3 : 1000000);
        for (const QString& name : ServerEntries())
            QFile::remove(root + "/" + name);
    }
}

// A hidden file another running process is writing is left alone by this
// one's connections; one of a process that ended is removed.
TEST_P(Transfer, AHiddenFileOfARunningSaveIsLeftAlone)
{
    Connect();
    const QString root = ServerRoot();
    WriteFileBytes(root + "/.CVsave0000aaaa", "being written");
    WriteFileBytes(root + "/.CVsave0000bbbb", "left");
    // The process that started this one stands for the other instance
    // still saving (no child is forked: the sanitizers' builds run threads).
    const pid_t otherPid = ::getppid();
    QFile stat(QString("/proc/%1/stat").arg(otherPid));
    ASSERT_TRUE(stat.open(QIODevice::ReadOnly));
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    const QString running = QString("%1:%2").arg(otherPid).arg(QString::fromLatin1(fields.at(19)));
    QJsonObject live = Record(SiteKey(), "/.CVsave0000aaaa", "/doc.txt");
    live.insert("partial", true);
    live.insert("owner", running);
    QJsonObject ended = Record(SiteKey(), "/.CVsave0000bbbb", "/doc.txt");
    ended.insert("partial", true);
    ended.insert("owner", QString("%1:1").arg(::getpid()));
    WriteRecords({live, ended});
    Restart();
    EXPECT_EQ(ServerEntries(), QStringList({".CVsave0000aaaa"}));
    ASSERT_EQ(Records().size(), 1);
    EXPECT_EQ(Records()[0].toObject().value("old").toString(), "/.CVsave0000aaaa");
}

// The SFTP session dies at each step (its server killed, or only its SFTP
// channel ended as when sftp-server dies): the call fails within its
// bounds, the session is let go without using anything libssh freed, and a
// new connection lists again. Run under the sanitizers.
TEST_F(RemoteTest, AnSftpSessionThatDiesAtAnyStepEndsCleanly)
{
    enum class Step { Connect, List, Read, Write, RenameDied, RenameChannelEnded };
    const QString local = m_tmp.path() + "/local";
    ASSERT_TRUE(QDir().mkpath(local));
    WriteFileBytes(local + "/big", QByteArray(600000, 'b'));
    for (const Step step :
         {Step::Connect, Step::List, Step::Read, Step::Write, Step::RenameDied, Step::RenameChannelEnded}) {
        SCOPED_TRACE(static_cast<int>(step));
        SftpPeerOptions options;
        if (step == Step::List) {
            options.readdirBatch = 1;
            options.readdirDelayMs = 200;
        } else if (step == Step::Read) {
            options.readDelayMs = 200;
        } else if (step == Step::Write) {
            options.stallWritesAfter = 131072;
        } else if (step != Step::Connect) {
            options.afterRenameTo = "/doc.txt";
            options.afterRename = step == Step::RenameDied ? "die" : "close";
        }
        SftpPeer& peer = Sftp(options);
        const QString root = peer.Root();
        for (int i = 0; i < 5; ++i)
            WriteFileBytes(root + QString("/f%1").arg(i), "f");
        WriteFileBytes(root + "/doc.txt", QByteArray(600000, 'd'));
        if (step == Step::Connect) {
            // Connected, then the server went away before the next step.
            ASSERT_EQ(ConnectSftp(&g_sftpSession, "127.0.0.1", peer.User(), peer.Password(), peer.Port()), 1);
            peer.Kill();
            EXPECT_TRUE(g_sftpSession.OpenDir("/").isEmpty());
        } else {
            ASSERT_EQ(ConnectSftp(&g_sftpSession, "127.0.0.1", peer.User(), peer.Password(), peer.Port()), 1);
            g_sftpSession.SetIdleTimeoutMs(10000);
            const qsizetype nLogged = peer.Log().size();
            const char* cue = step == Step::List ? "opendir /" : step == Step::Read ? "read" : "write stalled";
            std::thread killer;
            if (step == Step::List || step == Step::Read || step == Step::Write) {
                killer = std::thread([&peer, nLogged, cue] {
                    for (int i = 0; i < 6000; ++i) {
                        const QStringList lines = peer.Log().mid(nLogged);
                        if (std::any_of(lines.begin(), lines.end(),
                                        [cue](const QString& l) { return l.startsWith(cue); }))
                            break;
                        std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    }
                    peer.Kill();
                });
            }
            QString error;
            if (step == Step::List) {
                const QByteArray handle = g_sftpSession.OpenDir("/");
                std::unique_ptr<CkSFtpDir> dir(handle.isEmpty() ? nullptr : g_sftpSession.ReadDir(handle));
                EXPECT_FALSE(dir);
            } else if (step == Step::Read) {
                EXPECT_EQ(SftpDownloadFile(&g_sftpSession, "/doc.txt", local + "/got", 0, error), 0);
            } else if (step == Step::Write) {
                EXPECT_EQ(SftpUploadFile(&g_sftpSession, local + "/big", "/up", error), 0);
            } else {
                RemoteSaveOutcome outcome = RemoteSaveOutcome::Saved;
                EXPECT_EQ(SftpSaveFile(&g_sftpSession, local + "/big", "/doc.txt", error, {}, &outcome), 0);
                EXPECT_EQ(outcome, RemoteSaveOutcome::MaybeSaved);
                EXPECT_TRUE(error.startsWith("The server did not answer whether it renamed")) << error.toStdString();
                EXPECT_FALSE(error.contains("reported a failure")) << error.toStdString();
            }
            if (killer.joinable())
                killer.join();
        }
        EXPECT_FALSE(g_sftpSession.IsConnected());
        // What Browse and the document's clean-up do next.
        g_sftpSession.Disconnect();
        g_sftpSession.Disconnect();
        SftpPeerOptions plain;
        plain.port = peer.Port();
        if (step == Step::RenameChannelEnded)
            peer.Kill();
        ASSERT_TRUE(peer.Start(plain)) << peer.ErrorText().toStdString();
        ASSERT_EQ(ConnectSftp(&g_sftpSession, "127.0.0.1", peer.User(), peer.Password(), peer.Port()), 1);
        const QByteArray handle = g_sftpSession.OpenDir("/");
        ASSERT_FALSE(handle.isEmpty()) << g_sftpSession.LastErrorText().toStdString();
        std::unique_ptr<CkSFtpDir> dir(g_sftpSession.ReadDir(handle));
        EXPECT_TRUE(dir);
        g_sftpSession.CloseHandle(handle);
        g_sftpSession.Disconnect();
        m_messages->Clear();
    }
}

// The browser's rename onto a taken name, on a server that renames onto
// free names only, waits before it moves the old file aside while the stop
// question of its waiting dialog is open: Yes leaves both files as they
// were, No goes on.
TEST_P(Transfer, ARenameOverWaitsWhileItsStopQuestionIsOpen)
{
    FtpPeerOptions ftpOptions;
    ftpOptions.refuseRenameOver = true;
    SftpPeerOptions sftpOptions;
    sftpOptions.noPosixRename = true;
    Connect(ftpOptions, sftpOptions);
    const QString root = ServerRoot();
    for (const bool bStop : {true, false}) {
        SCOPED_TRACE(bStop ? "Yes" : "No");
        WriteFileBytes(root + "/a.txt", "new");
        WriteFileBytes(root + "/b.txt", "old");
        CStopGate gate;
        ASSERT_TRUE(gate.BeginStopQuestion());
        std::atomic<bool> bWaiting{false};
        CStopGate::SetStopGateHookForTests([&bWaiting](bool bWait) {
            if (bWait)
                bWaiting = true;
        });
        int nRenamed = -1;
        QString error;
        std::thread worker([&] {
            ScopedThreadStopGate scope(&gate);
            nRenamed = IsFtp() ? FtpRenameOver(m_conn.get(), "/a.txt", "/b.txt", error)
                               : SftpRenameOver(&g_sftpSession, "/a.txt", "/b.txt", error);
        });
        for (int i = 0; i < 1000 && !bWaiting; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_TRUE(bWaiting);
        EXPECT_EQ(ServerEntries(), QStringList({"a.txt", "b.txt"})) << "nothing moved aside while asked";
        if (bStop)
            SetCancelRequested(1);
        gate.EndStopQuestion();
        worker.join();
        CStopGate::SetStopGateHookForTests({});
        SetCancelRequested(0);
        if (bStop) {
            EXPECT_EQ(nRenamed, 0);
            EXPECT_EQ(error, "Cancelled!");
            EXPECT_EQ(ReadFileBytes(root + "/b.txt"), "old");
            EXPECT_EQ(ReadFileBytes(root + "/a.txt"), "new");
        } else {
            EXPECT_EQ(nRenamed, 1) << error.toStdString();
            EXPECT_EQ(ServerEntries(), QStringList({"b.txt"}));
            EXPECT_EQ(ReadFileBytes(root + "/b.txt"), "new");
        }
        EXPECT_TRUE(Records().isEmpty());
        for (const QString& name : ServerEntries())
            QFile::remove(root + "/" + name);
    }
}

namespace {

// One byte through a pipe between the test and the process it started.
bool SendByte(int fd, char c)
{
    return ::write(fd, &c, 1) == 1;
}

// The byte, or 0 when the other side ended or nothing came within the time.
char ReceiveByte(int fd, int nMs)
{
    pollfd p{fd, POLLIN, 0};
    char c = 0;
    return ::poll(&p, 1, nMs) == 1 && ::read(fd, &c, 1) == 1 ? c : 0;
}

// The download's private files in a folder.
QStringList ReceivingFiles(const QString& folder)
{
    return QDir(folder).entryList({".CVdl.*"}, QDir::Files | QDir::Hidden | QDir::System);
}

}  // namespace

// A download cut off by the end of its process (the display lost, a kill)
// leaves its receiving file to the next start's clean-up, in the private
// temporary folder (an open) as in a batch download's target folder, which
// the job reaches through a descriptor ("/proc/self/fd/N", another folder
// to the next start); the clean-up removes it only while the name holds
// that file. A process that ends after the finished file took its name but
// before its entry went leaves that entry behind: the clean-up never
// removes the finished file.
TEST_P(Transfer, ADownloadCutByTheEndOfTheProcessGoesAtTheNextStart)
{
#if defined(__SANITIZE_THREAD__)
    // The downloading process is a fork of this threaded one, which starts
    // threads of its own: the thread checker cannot follow that. The other
    // builds run it.
    GTEST_SKIP() << "a fork that starts threads";
#endif
    enum class Where { PrivateFolder, TargetFolder };
    enum class End { MidTransfer, NameTakenMeanwhile, AfterTheRename };
    const struct Case {
        const char* name;
        Where where;
        End end;
    } cases[] = {
        {"an open killed mid-transfer", Where::PrivateFolder, End::MidTransfer},
        {"a batch download killed mid-transfer", Where::TargetFolder, End::MidTransfer},
        {"a user's file under the name since", Where::TargetFolder, End::NameTakenMeanwhile},
        {"killed between the rename and the entry's removal", Where::TargetFolder, End::AfterTheRename},
    };
    const QByteArray bytes = RandomBytes(8 * 1000 * 1000);
    if (IsFtp())
        Ftp();
    else
        Sftp();
    WriteFileBytes(ServerRoot() + "/big", bytes);
    const QString targetFolder = m_tmp.path() + "/target";
    ASSERT_TRUE(QDir().mkpath(targetFolder));

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString target = targetFolder + "/big";
        QFile::remove(target);
        if (c.where == Where::PrivateFolder) {
            // As an open makes the copy its download goes to.
            ScopedFd fd(CreatePrivateTempFile(target));
            ASSERT_TRUE(fd.valid());
            ASSERT_EQ(RegisterTempFile(target), 1);
        }
        const QString folder =
            QFileInfo(c.where == Where::PrivateFolder ? PrivateTempDir() : targetFolder).canonicalFilePath();

        int toParent[2], toChild[2];
        ASSERT_EQ(::pipe(toParent), 0);
        ASSERT_EQ(::pipe(toChild), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The process that downloads: it tells the parent once data
            // flows, and waits there for a word to go on.
            ::close(toParent[0]);
            ::close(toChild[1]);
            SetTempListRetriesForTests(600);
            WaitingRecorder waiting;
            UseWaiting(waiting);
            bool bTold = false;
            waiting.onProgress = [&] {
                if (bTold || waiting.done.back() <= 0)
                    return;
                bTold = true;
                SendByte(toParent[1], 'm');
                ReceiveByte(toChild[0], -1);
            };
            QString error;
            std::unique_ptr<CFtpConnection> conn;
            if (IsFtp())
                conn.reset(::OpenFtpConnection(m_ftp->Host(), m_ftp->User(), m_ftp->Password(), m_ftp->Port(), error));
            else if (::ConnectSftp(&g_sftpSession, "127.0.0.1", m_sftp->User(), m_sftp->Password(), m_sftp->Port()) != 1)
                ::_exit(2);
            if (IsFtp() && !conn)
                ::_exit(2);
            // As a batch job names its local file.
            const int dirFd = ::open(QFile::encodeName(targetFolder).constData(), O_RDONLY | O_DIRECTORY);
            const QString local =
                c.where == Where::TargetFolder ? QStringLiteral("/proc/self/fd/%1/big").arg(dirFd) : target;
            const int nDone = IsFtp() ? FtpDownloadFile(conn.get(), "/big", local, 0, error)
                                      : SftpDownloadFile(&g_sftpSession, "/big", local, 0, error);
            SendByte(toParent[1], nDone ? 'd' : 'f');
            ::_exit(3);
        }
        ::close(toParent[1]);
        ::close(toChild[0]);
        const auto kill = [pid] {
            ::kill(pid, SIGKILL);
            int status = 0;
            ::waitpid(pid, &status, 0);
        };
        ASSERT_EQ(ReceiveByte(toParent[0], 60000), 'm') << "the download never got under way";
        const QStringList partial = ReceivingFiles(folder);
        ASSERT_EQ(partial.size(), 1);
        const QString partialPath = folder + "/" + partial[0];

        ScopedFd listLock;
        if (c.end == End::AfterTheRename) {
            // The list busy: the child renames the finished file into
            // place and then waits to take its entry off, where it ends.
            listLock.reset(::open(PathToNative(TempListPath()).constData(), O_RDWR | O_CLOEXEC));
            ASSERT_EQ(::flock(listLock.get(), LOCK_EX), 0);
            SendByte(toChild[1], 'g');
            QElapsedTimer timer;
            timer.start();
            while (QFileInfo(target).size() != bytes.size() && timer.elapsed() < 60000)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        kill();
        ::close(toParent[0]);
        ::close(toChild[1]);
        listLock.reset();

        const QStringList listed = TempListNames();
        EXPECT_TRUE(listed.contains(partialPath)) << "registered from its creation";
        if (c.end == End::AfterTheRename) {
            EXPECT_TRUE(ReadFileBytes(target) == bytes);
            EXPECT_FALSE(QFile::exists(partialPath));
        } else {
            EXPECT_TRUE(QFile::exists(partialPath)) << "what the killed process left";
            EXPECT_LT(QFileInfo(partialPath).size(), bytes.size());
        }
        if (c.end == End::NameTakenMeanwhile) {
            ASSERT_TRUE(QFile::remove(partialPath));
            WriteFileBytes(partialPath, "the user's own");
        }

        // The next start.
        DeleteRegisteredTempFiles();
        EXPECT_FALSE(TempListNames().contains(partialPath));
        switch (c.end) {
        case End::MidTransfer:
            EXPECT_EQ(ReceivingFiles(folder), QStringList());
            break;
        case End::NameTakenMeanwhile:
            EXPECT_EQ(ReadFileBytes(partialPath), "the user's own");
            QFile::remove(partialPath);
            break;
        case End::AfterTheRename:
            EXPECT_TRUE(ReadFileBytes(target) == bytes) << "the finished file stays";
            EXPECT_EQ(ReceivingFiles(folder), QStringList());
            break;
        }
    }
}
