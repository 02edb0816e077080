// The upload and download items of the remote batch jobs, run on the test
// thread against the loopback FTP and SFTP peers: questions, attempts,
// directory walks, names a server must not be trusted with, stops and
// faults.

#include "remote/remote_job.h"

#include "core/app_settings.h"
#include "core/batch_job.h"
#include "core/batch_progress.h"
#include "platform/app_services.h"
#include "platform/file_io.h"
#include "platform/native_path.h"
#include "tests/remote/remote_fixture.h"
#include "tests/support/file_bytes.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <ostream>
#include <functional>
#include <thread>
#include <vector>

// Readable failures.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

// A file and the folders it needs.
void Put(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    WriteFileBytes(path, bytes);
}

class StatusRecorder : public CBatchProgress {
public:
    void SetStatusText(const QString& text) override
    {
        texts << text;
        if (onStatus)
            onStatus(text);
    }
    void SetProgressPercent(int percent) override
    {
        lastPercent = percent;
        if (onProgress && percent > 0 && percent < 100)
            onProgress();
    }
    void RefreshResultList() override {}
    void SetFinished() override {}

    QStringList texts;
    std::function<void()> onProgress;
    std::function<void(const QString&)> onStatus;
    int lastPercent = -1;
};

QByteArray RandomBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator gen(static_cast<quint32>(size));
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(gen.generate() & 0xFF);
    return bytes;
}

void Link(const QString& target, const QString& link)
{
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0);
}

QString SysText(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

enum class Proto { Ftp, Sftp };

class JobTransfer : public RemoteTest, public ::testing::WithParamInterface<Proto> {
protected:
    void SetUp() override
    {
        RemoteTest::SetUp();
        SetCancelRequested(0);
        m_nAttempts = g_nRetryTimesWhenUploadDownloadFailure;
        g_nRetryTimesWhenUploadDownloadFailure = 3;
        m_local = m_tmp.path() + "/local";
        m_outside = m_tmp.path() + "/outside";
        ASSERT_TRUE(QDir().mkpath(m_local));
        ASSERT_TRUE(QDir().mkpath(m_outside));
        Put(m_outside + "/secret", "secret");
        m_job.m_pStatusDialog = &m_status;
        g_pTransferStatus = &m_status;
        SetRemoteJobPrompts({[this](RemoteJobPrompt prompt, const QString& text) {
                                 questions << text;
                                 prompts << prompt;
                                 EXPECT_NE(prompt, RemoteJobPrompt::Delete);
                                 const int answer = replies.isEmpty() ? REMOTE_JOB_NO : replies.takeFirst();
                                 if (answer & REMOTE_JOB_TO_ALL)
                                     m_remembered = answer;
                                 return answer;
                             },
                             [this](RemoteJobPrompt) { return m_remembered; },
                             [this](RemoteJobPrompt) {
                                 m_remembered = 0;
                                 if (onPromptReset)
                                     onPromptReset();
                             }});
    }

    void TearDown() override
    {
        SetRemoteJobPrompts({});
        g_pTransferStatus = nullptr;
        g_nRetryTimesWhenUploadDownloadFailure = m_nAttempts;
        SetCancelRequested(0);
        ClearWriteFaults();
        RemoteTest::TearDown();
    }

    bool IsFtp() const { return GetParam() == Proto::Ftp; }

    // A fresh peer with the options and the open site on it, connected.
    void Start(const FtpPeerOptions& ftpOptions = {}, const SftpPeerOptions& sftpOptions = {})
    {
        CloseFtpConnection();
        g_sftpSession.Disconnect();
        SiteSpec site;
        if (IsFtp()) {
            Ftp(ftpOptions);
            site = FtpSite();
            site.password = m_ftp->Password();
        } else {
            Sftp(sftpOptions);
            site = SftpSite();
            site.password = m_sftp->Password();
        }
        site.savePassword = "Y";
        UseSites({site});
        QString error;
        ASSERT_EQ(EnsureSiteConnected(error), 1) << error.toStdString();
    }

    // The peer killed, then started again on the same port.
    void RestartPeer()
    {
        if (IsFtp()) {
            m_ftp->Kill();
            FtpPeerOptions again;
            again.port = m_ftp->Port();
            ASSERT_TRUE(m_ftp->Start(again));
        } else {
            ASSERT_TRUE(m_sftp->Restart(false));
        }
    }
    void KillPeer()
    {
        if (IsFtp())
            m_ftp->Kill();
        else
            m_sftp->Kill();
    }

    QString Server() const { return IsFtp() ? m_ftp->Home() : m_sftp->Root(); }

    int UploadFile(const QString& local, const QString& remoteDir)
    {
        return IsFtp() ? FtpUploadJobFile(local, remoteDir, &m_job)
                       : SftpUploadJobFile(local, remoteDir, &g_sftpSession, &m_job);
    }
    int UploadDir(const QString& pattern, const QString& remoteDir)
    {
        return IsFtp() ? FtpUploadJobDirectory(pattern, remoteDir, &m_job)
                       : SftpUploadJobDirectory(pattern, remoteDir, &g_sftpSession, &m_job);
    }
    int DownloadFile(const QString& localDir, const QString& remote)
    {
        return IsFtp() ? FtpDownloadJobFile(localDir, remote, &m_job)
                       : SftpDownloadJobFile(localDir, remote, &g_sftpSession, &m_job);
    }
    int DownloadDir(const QString& localDir, const QString& remote)
    {
        return IsFtp() ? FtpDownloadJobDirectory(localDir, remote, &m_job)
                       : SftpDownloadJobDirectory(localDir, remote, &g_sftpSession, &m_job);
    }

    // Every row as "Result|local|remote|comments", local paths below the
    // test's folder shortened to "~".
    QStringList Rows() const
    {
        QStringList rows;
        for (int i = 0; i < m_job.m_lstResults.GetCount(); ++i) {
            const PARAM_FTP_RESULT* r = m_job.m_lstResults.GetAt(i);
            QString local = r->m_strLocalFile;
            local.replace(m_tmp.path(), "~");
            rows << QStringList{r->m_strResult, local, r->m_strRemoteFile, r->m_strComments}.join(u'|');
            EXPECT_EQ(r->m_bSuccess, r->m_strResult == "Success" ? 1 : 0) << rows.last().toStdString();
        }
        return rows;
    }
    QStringList SortedRows() const
    {
        QStringList rows = Rows();
        rows.sort();
        return rows;
    }
    void ClearRows()
    {
        m_job.m_lstResults.RemoveAll();
        questions.clear();
        prompts.clear();
        m_status.texts.clear();
    }

    QStringList Entries(const QString& dir) const
    {
        return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

    PARAM_FTP m_job;
    StatusRecorder m_status;
    QString m_local;
    QString m_outside;
    QStringList questions;
    QList<RemoteJobPrompt> prompts;
    QList<int> replies;
    int m_remembered = 0;
    int m_nAttempts = 0;
    std::function<void()> onPromptReset;
};

INSTANTIATE_TEST_SUITE_P(Protocols, JobTransfer, ::testing::Values(Proto::Ftp, Proto::Sftp),
                         [](const auto& info) { return info.param == Proto::Ftp ? "Ftp" : "Sftp"; });

// Attempts against peers that refuse some or all uploads or downloads.
TEST_P(JobTransfer, AttemptsOfOneFile)
{
    struct Case {
        const char* name;
        int attempts;
        std::function<void(FtpPeerOptions&, SftpPeerOptions&)> configure;
        bool bSuccess;
        bool bEmptyComment;
        bool bDownload = true;
    } cases[] = {
        {"no attempt", 0, [](FtpPeerOptions&, SftpPeerOptions&) {}, false, true},
        {"two refused",
         3,
         [](FtpPeerOptions& f, SftpPeerOptions& s) {
             f.refuseStor = f.refuseRetr = 2;
             s.refuseWrites = s.refuseReads = 2;
         },
         true, true},
        {"all refused",
         3,
         [](FtpPeerOptions& f, SftpPeerOptions& s) {
             f.refuseStor = f.refuseRetr = 3;
             s.refuseWrites = s.refuseReads = 3;
         },
         false, false},
        {"upload fails after its data",
         3,
         [](FtpPeerOptions& f, SftpPeerOptions& s) {
             f.failStorAfterData = true;
             s.failWriteClose = true;
         },
         false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FtpPeerOptions ftpOptions;
        SftpPeerOptions sftpOptions;
        c.configure(ftpOptions, sftpOptions);
        if (m_ftp || m_sftp)
            QDir(Server()).removeRecursively();
        Start(ftpOptions, sftpOptions);
        ASSERT_FALSE(HasFatalFailure());
        g_nRetryTimesWhenUploadDownloadFailure = c.attempts;
        ClearRows();
        Put(m_local + "/up", "upload");
        Put(Server() + "/down", "download");
        QFile::remove(m_local + "/down");

        UploadFile(m_local + "/up", "/");
        const QStringList up = Rows();
        ASSERT_EQ(up.size(), 1);
        EXPECT_TRUE(up[0].startsWith(QString(c.bSuccess ? "Success" : "Failure") + "|~/local/up|/up|"))
            << up[0].toStdString();
        EXPECT_EQ(up[0].endsWith(u'|'), c.bEmptyComment) << up[0].toStdString();
        if (c.attempts == 0) {
            EXPECT_FALSE(QFile::exists(Server() + "/up")) << "nothing reaches the server";
        }
        if (c.bSuccess) {
            EXPECT_EQ(ReadFileBytes(Server() + "/up"), "upload");
        }

        if (!c.bDownload)
            continue;
        ClearRows();
        DownloadFile(m_local, "/down");
        const QStringList down = Rows();
        ASSERT_EQ(down.size(), 1);
        EXPECT_TRUE(down[0].startsWith(QString(c.bSuccess ? "Success" : "Failure") + "|~/local/down|/down|"))
            << down[0].toStdString();
        EXPECT_EQ(down[0].endsWith(u'|'), c.bEmptyComment) << down[0].toStdString();
        EXPECT_EQ(QFile::exists(m_local + "/down"), c.bSuccess);
        EXPECT_EQ(Entries(m_local), c.bSuccess ? QStringList({"down", "up"}) : QStringList{"up"})
            << "no temporary file is left";
    }
}

// A refused upload's or download's row ends in a whole character: FTP's
// reply is cut to 239 units, and the SFTP client keeps 1,023 bytes of
// "SFTP server: " and the server's message (252 faces and half of one,
// which is left out).
TEST_P(JobTransfer, ARefusalIsCutBetweenCharacters)
{
    const QString face = QString::fromUcs4(U"\U0001F600");
    FtpPeerOptions ftpOptions;
    ftpOptions.refuseStor = ftpOptions.refuseRetr = 3;
    ftpOptions.refuseTransferReply = ("550 " + face.repeated(600)).toUtf8();
    SftpPeerOptions sftpOptions;
    sftpOptions.refuseWrites = sftpOptions.refuseReads = 3;
    sftpOptions.refusalText = face.repeated(600);
    Start(ftpOptions, sftpOptions);
    Put(m_local + "/up", "upload");
    Put(Server() + "/down", "download");
    UploadFile(m_local + "/up", "/");
    DownloadFile(m_local, "/down");
    ASSERT_EQ(m_job.m_lstResults.GetCount(), 2);
    for (int i = 0; i < 2; ++i) {
        const QString comment = m_job.m_lstResults.GetAt(i)->m_strComments;
        SCOPED_TRACE(comment.toStdString());
        if (IsFtp())
            EXPECT_EQ(comment, "550 " + face.repeated(117));
        else
            EXPECT_TRUE(comment.endsWith("SFTP server: " + face.repeated(252)));
    }
    EXPECT_EQ(Entries(m_local), QStringList{"up"});
}

TEST_P(JobTransfer, OverwriteQuestionsOfUploads)
{
    Start();
    for (const char* name : {"a", "b", "c", "d"})
        Put(m_local + "/" + name, QByteArray("new ") + name);
    Put(Server() + "/a", "old a");
    Put(Server() + "/b", "old b");
    Put(Server() + "/d", "old d");

    // Yes overwrites; No to all skips every later existing file unasked
    // while new files still go.
    replies = {REMOTE_JOB_YES, REMOTE_JOB_NO_TO_ALL};
    for (const char* name : {"a", "b", "c", "d"})
        UploadFile(m_local + "/" + name, "/");
    EXPECT_EQ(questions, QStringList({"FTP file \"/a\" already exists. Do you want to overwrite it?",
                                      "FTP file \"/b\" already exists. Do you want to overwrite it?"}));
    EXPECT_EQ(Rows(), QStringList({"Success|~/local/a|/a|",
                                   "Skipped|~/local/b|/b|FTP file already exists. Skipped.",
                                   "Success|~/local/c|/c|",
                                   "Skipped|~/local/d|/d|FTP file already exists. Skipped."}));
    EXPECT_EQ(ReadFileBytes(Server() + "/a"), "new a");
    EXPECT_EQ(ReadFileBytes(Server() + "/b"), "old b");
    EXPECT_EQ(ReadFileBytes(Server() + "/c"), "new c");
    EXPECT_TRUE(m_status.texts.contains("Uploading: " + m_local + "/c"));

    // No (what Esc answers) and a Cancel that is not offered both skip.
    for (int answer : {REMOTE_JOB_NO, REMOTE_JOB_CANCEL}) {
        m_remembered = 0;
        ClearRows();
        replies = {answer};
        UploadFile(m_local + "/a", "/");
        EXPECT_EQ(Rows(), QStringList{"Skipped|~/local/a|/a|FTP file already exists. Skipped."});
        EXPECT_EQ(questions.size(), 1);
    }

    // A name differing only in case is another file: nothing is asked.
    m_remembered = 0;
    ClearRows();
    Put(Server() + "/Notes.TXT", "other");
    Put(m_local + "/notes.txt", "notes");
    UploadFile(m_local + "/notes.txt", "/");
    EXPECT_TRUE(questions.isEmpty());
    EXPECT_EQ(Rows(), QStringList{"Success|~/local/notes.txt|/notes.txt|"});
    EXPECT_EQ(ReadFileBytes(Server() + "/Notes.TXT"), "other");
    EXPECT_EQ(ReadFileBytes(Server() + "/notes.txt"), "notes");
}

// Another user makes the name between the look-up and the upload: the
// upload never empties that file (SFTP opens the name exclusively) and
// asks the overwrite question; No skips, Yes replaces it through a save.
TEST_P(JobTransfer, ANameMadeAfterTheLookUpIsAskedAbout)
{
    if (IsFtp())
        return;  // FTP has no exclusive open: its look-up comes right before
    for (const int answer : {REMOTE_JOB_NO, REMOTE_JOB_YES}) {
        SftpPeerOptions options;
        options.appearAfterLookUp = "/race";
        Start({}, options);
        ASSERT_FALSE(HasFatalFailure());
        QFile::remove(Server() + "/race");
        ClearRows();
        Put(m_local + "/race", "mine");
        replies = {answer};
        UploadFile(m_local + "/race", "/");
        EXPECT_TRUE(m_sftp->Log().contains("appeared /race"));
        EXPECT_EQ(questions, QStringList{"FTP file \"/race\" already exists. Do you want to overwrite it?"});
        if (answer == REMOTE_JOB_NO) {
            EXPECT_EQ(Rows(), QStringList{"Skipped|~/local/race|/race|FTP file already exists. Skipped."});
            EXPECT_EQ(ReadFileBytes(Server() + "/race"), "another user's");
        } else {
            EXPECT_EQ(Rows(), QStringList{"Success|~/local/race|/race|"});
            EXPECT_EQ(ReadFileBytes(Server() + "/race"), "mine");
        }
        EXPECT_EQ(Entries(Server()), QStringList{"race"});
    }
}

// An upload onto a file in a folder the user may not write: the hidden
// file is refused, so the write-in-place question follows the overwrite
// question; Yes writes the file in place. A 0600 file in a folder that
// cannot be listed keeps its mode (FTP: its own facts); where nothing
// tells the mode, the row says so.
TEST_P(JobTransfer, UploadsOntoFilesInFoldersTheUserMayNotWriteOrList)
{
    {
        FtpPeerOptions ftpOptions;
        ftpOptions.noCreateFolders = {"ro"};
        SftpPeerOptions sftpOptions;
        sftpOptions.noCreateDirs = {"/ro"};
        QDir().mkpath(m_tmp.path() + "/ftp/home/ro");
        QDir().mkpath(m_tmp.path() + "/sftp/root/ro");
        Start(ftpOptions, sftpOptions);
        ASSERT_FALSE(HasFatalFailure());
        Put(Server() + "/ro/doc.txt", "old");
        Put(m_local + "/doc.txt", "new");
        replies = {REMOTE_JOB_YES, REMOTE_JOB_YES};
        UploadFile(m_local + "/doc.txt", "/ro");
        EXPECT_EQ(prompts, QList<RemoteJobPrompt>({RemoteJobPrompt::Transfer, RemoteJobPrompt::InPlace}));
        ASSERT_EQ(questions.size(), 2);
        EXPECT_TRUE(questions[1].startsWith("The server refused to make a new file beside \"/ro/doc.txt\":"))
            << questions[1].toStdString();
        EXPECT_EQ(Rows(), QStringList{"Success|~/local/doc.txt|/ro/doc.txt|"});
        EXPECT_EQ(ReadFileBytes(Server() + "/ro/doc.txt"), "new");
        EXPECT_EQ(Entries(Server() + "/ro"), QStringList{"doc.txt"});
    }
    for (const bool bFacts : {true, false}) {
        if (!IsFtp() && !bFacts)
            continue;
        SCOPED_TRACE(bFacts ? "the file looked up" : "nothing tells the mode");
        FtpPeerOptions ftpOptions;
        ftpOptions.refuseList = true;
        ftpOptions.noMlst = !bFacts;
        SftpPeerOptions sftpOptions;
        sftpOptions.refuseListDirs = {"/d"};
        Start(ftpOptions, sftpOptions);
        ASSERT_FALSE(HasFatalFailure());
        ClearRows();
        Put(Server() + "/d/private.txt", "old");
        ASSERT_EQ(::chmod(QFile::encodeName(Server() + "/d/private.txt").constData(), 0600), 0);
        Put(m_local + "/private.txt", "new");
        replies = {REMOTE_JOB_YES};
        UploadFile(m_local + "/private.txt", "/d");
        EXPECT_EQ(questions.size(), 1);
        EXPECT_EQ(ReadFileBytes(Server() + "/d/private.txt"), "new");
        if (bFacts) {
            EXPECT_EQ(Rows(), QStringList{"Success|~/local/private.txt|/d/private.txt|"});
            struct stat st {};
            ::stat(QFile::encodeName(Server() + "/d/private.txt").constData(), &st);
            EXPECT_EQ(st.st_mode & 07777, 0600u);
        } else {
            EXPECT_EQ(Rows(), QStringList{"Success|~/local/private.txt|/d/private.txt|The permissions of the server's "
                                          "file could not be read; the saved file has the server's default "
                                          "permissions."});
        }
    }
}

// A No to the write-in-place question is the user's choice, not a failure
// to try again: one question, a "Skipped" row, and nothing sent after the
// refused hidden file.
TEST_P(JobTransfer, ANoToWritingInPlaceSkipsTheItem)
{
    FtpPeerOptions ftpOptions;
    ftpOptions.noCreateFolders = {"ro"};
    SftpPeerOptions sftpOptions;
    sftpOptions.noCreateDirs = {"/ro"};
    QDir().mkpath(m_tmp.path() + "/ftp/home/ro");
    QDir().mkpath(m_tmp.path() + "/sftp/root/ro");
    Start(ftpOptions, sftpOptions);
    ASSERT_FALSE(HasFatalFailure());
    Put(Server() + "/ro/f.txt", "old");
    Put(m_local + "/f.txt", "new");
    replies = {REMOTE_JOB_YES, REMOTE_JOB_NO};
    EXPECT_EQ(UploadFile(m_local + "/f.txt", "/ro"), 0);
    EXPECT_EQ(prompts, QList<RemoteJobPrompt>({RemoteJobPrompt::Transfer, RemoteJobPrompt::InPlace}));
    EXPECT_EQ(Rows(), QStringList{"Skipped|~/local/f.txt|/ro/f.txt|FTP file already exists. Skipped."});
    EXPECT_EQ(ReadFileBytes(Server() + "/ro/f.txt"), "old");
    EXPECT_EQ(Entries(Server() + "/ro"), QStringList{"f.txt"});
    // The one try at the hidden file (and its removal), never the file.
    const QStringList writes = WritesSent(IsFtp());
    EXPECT_EQ(writes.filter(QRegularExpression(IsFtp() ? "^STOR " : "^open write ")).size(), 1) << writes.join(", ").toStdString();
    EXPECT_TRUE(writes.filter("/ro/f.txt").isEmpty()) << writes.join(", ").toStdString();
}

// A folder (or a pipe) under the name of an upload is no file to
// overwrite: a "Failure" row naming it, no question, nothing sent.
TEST_P(JobTransfer, AnUploadOntoAFolderOrAPipeIsRefusedBeforeAnythingIsSent)
{
    Start();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(QDir().mkpath(Server() + "/tree/f.txt/inside"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(Server() + "/tree/p.txt").constData(), 0644), 0);
    Put(m_local + "/f.txt", "new");
    Put(m_local + "/p.txt", "new");
    UploadFile(m_local + "/f.txt", "/tree");
    UploadFile(m_local + "/p.txt", "/tree");
    EXPECT_TRUE(questions.isEmpty()) << questions.join(", ").toStdString();
    EXPECT_EQ(Rows(),
              QStringList({"Failure|~/local/f.txt|/tree/f.txt|\"/tree/f.txt\" on the server is a folder, not a file; it "
                           "was left as it is.",
                           "Failure|~/local/p.txt|/tree/p.txt|\"/tree/p.txt\" on the server is not a regular file (a "
                           "device, a pipe or a socket); it was left as it is."}));
    EXPECT_EQ(WritesSent(IsFtp()), QStringList());
    EXPECT_EQ(Entries(Server() + "/tree/f.txt"), QStringList{"inside"});
}

// The server goes away: during a file, then right after a job connected.
// The rows give the lost connection's reason (on one line, as every row's
// comment), no message box comes per item, and a job whose every item
// failed says so.
TEST_P(JobTransfer, ALostServerFailsTheItemsWithItsReason)
{
    Start();
    m_messages->Clear();  // the new host key was accepted
    Put(m_local + "/big", RandomBytes(8 * 1024 * 1024));
    m_status.onProgress = [this] {
        m_status.onProgress = nullptr;
        KillPeer();
    };
    EXPECT_EQ(UploadFile(m_local + "/big", "/"), 0);
    QStringList rows = Rows();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_TRUE(rows[0].startsWith("Failure|~/local/big|/big|Failed to open FTP connection: "))
        << rows[0].toStdString();
    EXPECT_TRUE(m_messages->texts.isEmpty()) << m_messages->texts.join(" / ").toStdString();

    RestartPeer();
    ClearRows();
    Put(m_local + "/a", "a");
    m_job.BeginJob();
    m_job.m_pSite = g_pCurrentSite;
    m_job.m_arrNames = {m_local + "/a", m_local + "/big"};
    m_job.m_strRemoteDir = "/";
    onPromptReset = [this] { KillPeer(); };
    EXPECT_EQ(UploadJobThread(&m_job), 0);
    rows = Rows();
    ASSERT_EQ(rows.size(), 2);
    for (const QString& row : rows) {
        EXPECT_TRUE(row.startsWith("Failure|") && row.contains("|Failed to open FTP connection: "))
            << row.toStdString();
    }
    EXPECT_TRUE(m_messages->texts.isEmpty()) << m_messages->texts.join(" / ").toStdString();
    EXPECT_EQ(m_status.texts.last(), "Failed to upload files: 2 failed, none uploaded.");
    EXPECT_EQ(m_status.lastPercent, 0);
    onPromptReset = nullptr;
}

TEST_P(JobTransfer, OverwriteQuestionsOfDownloads)
{
    Start();
    Put(Server() + "/f", "remote");
    Put(m_local + "/f", "local");
    for (int answer : {REMOTE_JOB_NO, REMOTE_JOB_YES}) {
        ClearRows();
        replies = {answer};
        DownloadFile(m_local + "/", "/f");
        EXPECT_EQ(questions, QStringList{"Local file \"" + m_local + "/f\" already exists. Do you want to overwrite it?"});
        const bool bYes = answer == REMOTE_JOB_YES;
        EXPECT_EQ(Rows(), QStringList{bYes ? "Success|~/local/f|/f|" : "Skipped|~/local/f|/f|Local file already exists. Skipped."});
        EXPECT_EQ(ReadFileBytes(m_local + "/f"), bYes ? "remote" : "local");
    }
    EXPECT_TRUE(m_status.texts.contains("Downloading: /f"));
}

// A link where a downloaded file goes: Yes replaces the link itself, and
// only with the complete file; the file it leads to is never written. A
// refused download leaves the link as it was, dangling or not.
TEST_P(JobTransfer, ADownloadOntoALinkReplacesItOnlyWhenComplete)
{
    const mode_t mask = ::umask(022);
    ::umask(mask);
    ASSERT_EQ(::chmod(QFile::encodeName(m_outside + "/secret").constData(), 0640), 0);
    const struct {
        const char* name;
        bool bDangling;
        bool bRefused;
    } cases[] = {
        {"refused, a link to a file", false, true},
        {"refused, a dangling link", true, true},
        {"done, a link to a file", false, false},
        {"done, a dangling link", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FtpPeerOptions ftpOptions;
        SftpPeerOptions sftpOptions;
        if (c.bRefused) {
            ftpOptions.refuseRetr = 3;
            sftpOptions.refuseReads = 3;
        }
        if (m_ftp || m_sftp)
            QDir(Server()).removeRecursively();
        Start(ftpOptions, sftpOptions);
        ASSERT_FALSE(HasFatalFailure());
        ClearRows();
        Put(Server() + "/f", "remote");
        QFile::remove(m_local + "/f");
        const QByteArray target = QFile::encodeName(m_outside + (c.bDangling ? "/none" : "/secret"));
        ASSERT_EQ(::symlink(target.constData(), QFile::encodeName(m_local + "/f").constData()), 0);

        replies = {REMOTE_JOB_YES};
        DownloadFile(m_local, "/f");
        const QStringList rows = Rows();
        ASSERT_EQ(rows.size(), 1);
        EXPECT_TRUE(rows[0].startsWith(c.bRefused ? "Failure|~/local/f|/f|" : "Success|~/local/f|/f|"))
            << rows[0].toStdString();
        EXPECT_EQ(Entries(m_local), QStringList{"f"}) << "no temporary file is left";
        EXPECT_EQ(Entries(m_outside), QStringList{"secret"});
        EXPECT_EQ(ReadFileBytes(m_outside + "/secret"), "secret");
        struct stat st;
        ASSERT_EQ(::lstat(QFile::encodeName(m_local + "/f").constData(), &st), 0) << "the name holds something";
        if (c.bRefused) {
            ASSERT_TRUE(S_ISLNK(st.st_mode));
            char buf[4096];
            const ssize_t n = ::readlink(QFile::encodeName(m_local + "/f").constData(), buf, sizeof buf);
            EXPECT_EQ(QByteArray(buf, std::max<ssize_t>(n, 0)), target);
        } else {
            ASSERT_TRUE(S_ISREG(st.st_mode));
            EXPECT_EQ(ReadFileBytes(m_local + "/f"), "remote");
            // A new file's mode, not that of the file the link led to.
            EXPECT_EQ(st.st_mode & 07777, 0666 & ~mask);
        }
    }
}

// A tree with a subfolder, a link to a folder outside it and a FIFO: the
// subfolder's creation is reported (the top one is the job's), the link
// and the FIFO are skipped, nothing from outside is sent.
TEST_P(JobTransfer, UploadOfATree)
{
    Start();
    const QString top = m_local + "/top";
    ASSERT_TRUE(QDir().mkpath(top + "/sub"));
    Put(top + "/f1", "one");
    Put(top + "/sub/f2", "two");
    Link(m_outside, top + "/link");
    Link(m_outside + "/secret", top + "/filelink");
    ASSERT_EQ(::mkfifo(QFile::encodeName(top + "/fifo").constData(), 0600), 0);
    ASSERT_TRUE(QDir().mkpath(Server() + "/top"));

    UploadDir(top + "/*.*", "/top/");
    EXPECT_EQ(Rows(), QStringList({"Success|~/local/top/f1|/top/f1|",
                                   "Skipped|~/local/top/fifo|/top/fifo|Not a regular file.",
                                   "Skipped|~/local/top/filelink|/top/filelink|Not a regular file.",
                                   "Skipped|~/local/top/link|/top/link|Not a regular file.",
                                   "Success||/top/sub|Directory created!",
                                   "Success|~/local/top/sub/f2|/top/sub/f2|"}));
    EXPECT_EQ(ReadFileBytes(Server() + "/top/sub/f2"), "two");
    EXPECT_EQ(Entries(Server() + "/top"), QStringList({"f1", "sub"}));
    EXPECT_TRUE(m_status.texts.contains("Uploading: " + top + "/sub/*.*"));
}

// Local names that are not UTF-8 reach the server with their own bytes,
// in a folder walk and chosen by themselves, beside their UTF-8 look-alikes
// there, which are neither asked about nor touched.
TEST_P(JobTransfer, LocalNamesThatAreNotUtf8KeepTheirBytes)
{
    Start();
    const QString top = m_local + "/top";
    const QByteArray native = QFile::encodeName(top);
    const QByteArray server = QFile::encodeName(Server()) + "/top";
    ByteNamedTreeRemover cleanUp{top}, cleanUpServer{Server() + "/top"};
    ASSERT_TRUE(QDir().mkpath(top));
    ASSERT_EQ(::mkdir((native + "/d\xE9").constData(), 0755), 0);
    WriteNativeFile(native + "/d\xE9/in\xFF", "inside");
    WriteNativeFile(native + "/n\xFF", "raw");
    ASSERT_TRUE(QDir().mkpath(Server() + "/top"));
    WriteNativeFile(server + "/n\xC3\xBF", "look-alike");

    UploadDir(top + "/*.*", "/top/");
    const QString d = PathFromNative("d\xE9"), n = PathFromNative("n\xFF"), in = PathFromNative("in\xFF");
    EXPECT_EQ(Rows(), QStringList({"Success||/top/" + d + "|Directory created!",
                                   "Success|~/local/top/" + d + "/" + in + "|/top/" + d + "/" + in + "|",
                                   "Success|~/local/top/" + n + "|/top/" + n + "|"}));
    EXPECT_TRUE(questions.isEmpty()) << questions.join("|").toStdString();
    EXPECT_EQ(ReadNativeFile(server + "/d\xE9/in\xFF"), "inside");
    EXPECT_EQ(ReadNativeFile(server + "/n\xFF"), "raw");
    EXPECT_EQ(ReadNativeFile(server + "/n\xC3\xBF"), "look-alike");

    // The same file chosen by itself: now there, so it is asked about.
    ClearRows();
    WriteNativeFile(native + "/n\xFF", "raw again");
    replies = {REMOTE_JOB_YES};
    UploadFile(top + "/" + n, "/top");
    EXPECT_EQ(Rows(), QStringList({"Success|~/local/top/" + n + "|/top/" + n + "|"}));
    EXPECT_EQ(questions.size(), 1);
    EXPECT_EQ(ReadNativeFile(server + "/n\xFF"), "raw again");
    EXPECT_EQ(ReadNativeFile(server + "/n\xC3\xBF"), "look-alike");
}

// A folder chosen for upload is made on the server under its whole name:
// a backslash in it or a blank at its end is part of a Linux name, never
// a place to cut it (the server's "b" and "t" are left alone).
TEST_P(JobTransfer, AChosenFolderKeepsItsWholeNameOnTheServer)
{
    Start();
    const QStringList names{"a\\b", "t "};
    for (const QString& name : names)
        Put(m_local + "/" + name + "/f", name.toUtf8());
    Put(Server() + "/b/f", "other b");
    Put(Server() + "/t/f", "other t");
    m_job.BeginJob();
    m_job.m_pSite = g_pCurrentSite;
    m_job.m_arrNames = {m_local + "/a\\b", m_local + "/t "};
    m_job.m_strRemoteDir = "/";
    EXPECT_EQ(UploadJobThread(&m_job), 0);
    EXPECT_EQ(Rows(), QStringList({"Success|~/local/a\\b/f|/a\\b/f|", "Success|~/local/t /f|/t /f|"}));
    EXPECT_TRUE(questions.isEmpty()) << questions.join("|").toStdString();
    for (const QString& name : names)
        EXPECT_EQ(ReadFileBytes(Server() + "/" + name + "/f"), name.toUtf8());
    EXPECT_EQ(ReadFileBytes(Server() + "/b/f"), "other b");
    EXPECT_EQ(ReadFileBytes(Server() + "/t/f"), "other t");
}

// A local folder that cannot be opened when its turn comes is a failure
// row naming it, never an empty folder.
TEST_P(JobTransfer, ALocalFolderThatCannotBeOpenedIsAFailure)
{
    Start();
    const QString top = m_local + "/top";
    Put(top + "/sub/f", "f");
    Put(top + "/z.txt", "z");
    ASSERT_TRUE(QDir().mkpath(Server() + "/top"));
    // The folder becomes a file between its listing and its opening.
    m_status.onStatus = [&](const QString& text) {
        if (text == "Uploading: " + top + "/sub/*.*") {
            QDir(top + "/sub").removeRecursively();
            WriteFileBytes(top + "/sub", "now a file");
        }
    };
    UploadDir(top + "/*.*", "/top/");
    m_status.onStatus = nullptr;
    EXPECT_EQ(Rows(), QStringList({"Success||/top/sub|Directory created!",
                                   "Failure|~/local/top/sub|/top/sub|" + SysText(ENOTDIR),
                                   "Success|~/local/top/z.txt|/top/z.txt|"}));
}

// Over FTP the folder's row is the server's reply to entering it; the
// message names the folder.
TEST_P(JobTransfer, UploadIntoAFolderThatCannotBeEntered)
{
    FtpPeerOptions options;
    options.refuseEnterFolders = {"shut"};
    Start(options);
    Put(m_local + "/top/f", "f");
    if (IsFtp()) {
        Put(Server() + "/shut/old", "old");
        const struct {
            QString dir;
            QString reply;
        } cases[] = {
            {"/missing", "550 No such file or directory."},
            {"/shut", "550 Permission denied."},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.dir.toStdString());
            ClearRows();
            m_messages->Clear();
            UploadDir(m_local + "/top/*.*", c.dir + "/");
            EXPECT_EQ(m_messages->texts, QStringList{"Fail to access the directory in FTP server: " + c.dir});
            EXPECT_EQ(Rows(), QStringList{"Failure|~/local/top|" + c.dir + "|" + c.reply});
        }
        EXPECT_EQ(Entries(Server() + "/shut"), QStringList{"old"});
    } else {
        UploadDir(m_local + "/top/*.*", "/missing/");
        // Over SFTP the file's own transfer says why.
        const QStringList rows = Rows();
        ASSERT_EQ(rows.size(), 1);
        EXPECT_TRUE(rows[0].startsWith("Failure|~/local/top/f|/missing/f|")) << rows[0].toStdString();
    }
}

TEST_P(JobTransfer, DownloadOfATree)
{
    Start();
    Put(Server() + "/d/x", "x");
    Put(Server() + "/d/e/y", "y");
    ASSERT_TRUE(QDir().mkpath(m_local + "/d"));  // already there

    DownloadDir(m_local, "/d/");
    // The server's listing order.
    EXPECT_EQ(SortedRows(), QStringList({"Success|~/local/d/e/y|/d/e/y|", "Success|~/local/d/e||Directory created!",
                                         "Success|~/local/d/x|/d/x|", "Success|~/local/d||Directory created!"}));
    EXPECT_EQ(ReadFileBytes(m_local + "/d/e/y"), "y");

    // A file in the way of the folder: its creation fails, then each file.
    ClearRows();
    Put(Server() + "/g/z", "z");
    Put(m_local + "/g", "in the way");
    DownloadDir(m_local, "/g");
    const QString reason = SysText(ENOTDIR);
    EXPECT_EQ(Rows(), QStringList({"Failure|~/local/g||" + reason, "Failure|~/local/g/z|/g/z|" + reason}));
    EXPECT_EQ(ReadFileBytes(m_local + "/g"), "in the way");

    // Nothing of that name on the server.
    ClearRows();
    DownloadDir(m_local, "/none");
    DownloadFile(m_local, "/none");
    const QStringList rows = Rows();
    ASSERT_EQ(rows.size(), 2);
    // Over FTP the server's reply says so.
    EXPECT_EQ(rows[0], IsFtp() ? "Failure|~/local/none|/none|550 No such file or directory."
                               : "Failure|~/local/none|/none|The remote file or directory does not exist.");
    EXPECT_TRUE(rows[1].startsWith("Failure|~/local/none|/none|")) << rows[1].toStdString();
    EXPECT_FALSE(QFileInfo::exists(m_local + "/none"));
}

// A folder the server will not let in, will not list, or whose name it
// cannot take: its one row is the server's reply, code and text.
TEST_P(JobTransfer, AFolderTheServerRefusesHasItsReplyInTheRow)
{
    if (!IsFtp())
        GTEST_SKIP() << "the SFTP rows are the status the server sent";
    Start(RefusingFolders("p"));
    ByteNamedTreeRemover cleanUp{Server() + "/p"};
    MakeRefusedFolders(QFile::encodeName(Server()) + "/p");
    for (const RefusedFolder& c : RefusedFolders()) {
        const QString name = PathFromNative(c.name);
        SCOPED_TRACE(name.toStdString());
        ClearRows();
        EXPECT_EQ(DownloadDir(m_local, "/p/" + name), 0);
        EXPECT_EQ(Rows(), QStringList{"Failure|~/local/" + name + "|/p/" + name + "|" + c.reply});
    }
    EXPECT_TRUE(Entries(m_local).isEmpty()) << "no local folder for a folder never listed";
}

// A remote link to a folder is fetched as a file, which fails; it is never
// walked.
TEST_P(JobTransfer, RemoteLinkToAFolderIsNotWalked)
{
    Start();
    Put(Server() + "/target/inner", "inner");
    Put(Server() + "/d/f", "f");
    Link(Server() + "/target", Server() + "/d/lnk");
    DownloadDir(m_local, "/d");
    const QStringList rows = SortedRows();
    ASSERT_EQ(rows.size(), 3) << rows.join("\n").toStdString();
    EXPECT_TRUE(rows[0].startsWith("Failure|~/local/d/lnk|/d/lnk|")) << rows[0].toStdString();
    EXPECT_EQ(rows[1], "Success|~/local/d/f|/d/f|");
    EXPECT_EQ(rows[2], "Success|~/local/d||Directory created!");
    EXPECT_EQ(Entries(m_local + "/d"), QStringList{"f"});
}

// A listing naming entries outside the folder, and links planted where a
// file and a subfolder go: nothing is written outside the chosen folder.
TEST_P(JobTransfer, HostileListingAndPlantedLinks)
{
    FtpPeerOptions ftpOptions;
    ftpOptions.listText = QByteArray("-rw-r--r-- 1 u g 6 Jan 01 2020 ../secret\r\n"
                                     "-rw-r--r-- 1 u g 6 Jan 01 2020 a/b\r\n"
                                     "-rw-r--r-- 1 u g 6 Jan 01 2020 /x/..\r\n"
                                     "-rw-r--r-- 1 u g 6 Jan 01 2020 good\r\n"
                                     "drwxr-xr-x 2 u g 0 Jan 01 2020 sub\r\n");
    SftpPeerOptions sftpOptions;
    sftpOptions.listings["/d"] = {{"../secret"}, {"a/b"}, {"/x/.."}, {".."}, {""}, {"good"}, {"sub", "directory"}};
    sftpOptions.listings["/d/sub"] = {{"good"}};
    Start(ftpOptions, sftpOptions);
    Put(Server() + "/d/good", "remote");
    Put(Server() + "/d/sub/good", "remote");
    ASSERT_TRUE(QDir().mkpath(Server() + "/d/sub/sub"));  // FTP lists every folder alike
    ASSERT_TRUE(QDir().mkpath(m_local + "/d"));
    Link(m_outside + "/secret", m_local + "/d/good");
    Link(m_outside, m_local + "/d/sub");

    replies = {REMOTE_JOB_YES_TO_ALL};
    DownloadDir(m_local, "/d");
    const QStringList rows = Rows();
    const QString loop = SysText(ENOTDIR);  // O_DIRECTORY refuses the link
    QStringList expected{"Failure||/d/../secret|Invalid file name!", "Failure||/d/a/b|Invalid file name!",
                         "Failure||/d/..|Invalid file name!"};
    if (!IsFtp())
        expected << "Failure||/d/|Invalid file name!";
    expected << "Success|~/local/d/good|/d/good|" << "Failure|~/local/d/sub||" + loop;
    for (const QString& row : expected)
        EXPECT_TRUE(rows.contains(row)) << row.toStdString() << "\n" << rows.join("\n").toStdString();
    EXPECT_TRUE(rows.contains("Failure|~/local/d/sub/good|/d/sub/good|" + loop)) << rows.join("\n").toStdString();
    EXPECT_EQ(rows.filter("Success").size(), 2) << rows.join("\n").toStdString();

    EXPECT_EQ(ReadFileBytes(m_outside + "/secret"), "secret");
    EXPECT_EQ(Entries(m_outside), QStringList{"secret"});
    EXPECT_EQ(Entries(m_tmp.path()).contains("secret"), false);
    EXPECT_FALSE(QFileInfo(m_local + "/d/good").isSymLink()) << "the link itself was replaced";
    EXPECT_EQ(ReadFileBytes(m_local + "/d/good"), "remote");
}

// Stop during a large file: that transfer ends as cancelled, no further
// file is handled, but a subfolder met before the next file is created.
TEST_P(JobTransfer, StopDuringALargeFile)
{
    Start();
    const QByteArray big = RandomBytes(24 * 1000 * 1000);
    const QString top = m_local + "/top";
    Put(top + "/a_sub/big", big);
    Put(top + "/a_sub/later", "later");
    Put(top + "/b_sub/c", "c");
    Put(top + "/d_file", "d");
    ASSERT_TRUE(QDir().mkpath(Server() + "/top"));
    m_status.onProgress = [this] {
        m_job.m_bStop = 1;
        SetCancelRequested(1);
    };
    UploadDir(top + "/*.*", "/top");
    m_status.onProgress = {};
    EXPECT_EQ(Rows(), QStringList({"Success||/top/a_sub|Directory created!",
                                   "Failure|~/local/top/a_sub/big|/top/a_sub/big|Cancelled!",
                                   "Success||/top/b_sub|Directory created!"}));
    EXPECT_EQ(Entries(Server() + "/top/b_sub"), QStringList{});
    EXPECT_FALSE(QFile::exists(Server() + "/top/d_file"));

    // On a worker, as in a job: Stop comes from the test thread while the
    // transfer runs. The download ends cancelled and keeps the old file;
    // the items after it do nothing.
    ClearRows();
    m_job.m_bStop = 0;
    SetCancelRequested(0);
    Put(Server() + "/big", big);
    Put(m_local + "/big", "old");
    replies = {REMOTE_JOB_YES};
    std::atomic<int> nPhase{0};  // 1: the transfer runs, 2: Stop was raised
    m_status.onProgress = [&nPhase] {
        int nIdle = 0;
        if (!nPhase.compare_exchange_strong(nIdle, 1))
            return;
        for (int i = 0; i < 1000 && nPhase.load() != 2; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    };
    std::thread worker([&] {
        DownloadFile(m_local, "/big");
        DownloadFile(m_local, "/top/d_file");
        DownloadDir(m_local, "/top");
        UploadFile(top + "/d_file", "/");
        UploadDir(top + "/*.*", "/");
    });
    for (int i = 0; i < 1000 && nPhase.load() != 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    m_job.m_bStop = 1;
    SetCancelRequested(1);
    nPhase = 2;
    worker.join();
    EXPECT_EQ(Rows(), QStringList{"Failure|~/local/big|/big|Cancelled!"});
    EXPECT_EQ(ReadFileBytes(m_local + "/big"), "old");
    EXPECT_EQ(Entries(m_local), QStringList({"big", "top"}));
}

// An upload onto an existing file asks first and goes through a hidden
// file and a rename, also where the folder cannot be listed (a write-only
// folder, an account without the right to list, a listing over the
// limit): the server stops taking data mid-way, then dies or the user
// stops the job; the server's old file stays byte for byte.
TEST_P(JobTransfer, UploadOverAnExistingFileCutOffKeepsTheOldFile)
{
    const QByteArray old = RandomBytes(300 * 1000);
    const QByteArray bytes = RandomBytes(4 * 1024 * 1024);
    Put(m_local + "/big.txt", bytes);
    enum class Folder { Listed, Unlisted, OverTheLimit };
    struct Case {
        const char* what;
        Folder folder;
        bool bKill;
    };
    const Case cases[] = {
        {"killed", Folder::Listed, true},
        {"stopped", Folder::Listed, false},
        {"not listed, killed", Folder::Unlisted, true},
        {"over the listing limit, killed", Folder::OverTheLimit, true},
    };
    for (const Case& c : cases) {
        // SFTP asks one stat of the item, never the folder's listing.
        if (!IsFtp() && c.folder == Folder::OverTheLimit)
            continue;
        const bool bKill = c.bKill;
        SCOPED_TRACE(c.what);
        FtpPeerOptions ftpOptions;
        ftpOptions.stallStorAfter = 1024 * 1024;
        ftpOptions.refuseList = c.folder == Folder::Unlisted;
        ftpOptions.listEndless = c.folder == Folder::OverTheLimit;
        SftpPeerOptions sftpOptions;
        sftpOptions.stallWritesAfter = 1024 * 1024;
        if (c.folder == Folder::Unlisted)
            sftpOptions.refuseListDirs = {"/"};
        Start(ftpOptions, sftpOptions);
        ASSERT_FALSE(HasFatalFailure());
        Put(Server() + "/big.txt", old);
        ClearRows();
        m_job.m_bStop = 0;
        SetCancelRequested(0);
        replies = {REMOTE_JOB_YES};
        // The SFTP peer's log goes on over restarts.
        const qsizetype nLogged = IsFtp() ? 0 : m_sftp->Log().size();
        const auto stalled = [this, nLogged] {
            return IsFtp() ? m_ftp->Commands().contains("(upload stalled)")
                           : m_sftp->Log().mid(nLogged).contains("write stalled");
        };
        std::thread worker([&] { UploadFile(m_local + "/big.txt", "/"); });
        for (int i = 0; i < 6000 && !stalled(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_TRUE(stalled());
        if (bKill) {
            KillPeer();
        } else {
            m_job.m_bStop = 1;
            SetCancelRequested(1);
        }
        worker.join();
        EXPECT_EQ(questions.size(), 1);
        const QStringList rows = Rows();
        ASSERT_EQ(rows.size(), 1);
        EXPECT_TRUE(rows[0].startsWith("Failure|~/local/big.txt|/big.txt|")) << rows[0].toStdString();
        EXPECT_TRUE(ReadFileBytes(Server() + "/big.txt") == old);
        KillPeer();
    }
    m_job.m_bStop = 0;
    SetCancelRequested(0);
}

// A server that stops answering in mid-job: Stop ends the job's wait
// within a couple of seconds (not the server's time-out), the item in hand
// says "Cancelled!", and the connection is given up, so the next job
// connects again and works.
TEST_P(JobTransfer, StopEndsAWaitOnAServerThatStoppedAnswering)
{
    Start();
    Put(Server() + "/f", "server");
    Put(m_local + "/f", "local");
    struct Case {
        const char* what;
        int (*run)(PARAM_FTP*);
        const char* row;
        const char* notDone;
    };
    // The item never tried is listed as not done.
    const Case cases[] = {
        {"delete", DeleteJobThread, "Failure||/f|Cancelled!", "Skipped||/g|Not done: the job was stopped."},
        {"upload", UploadJobThread, "Failure|~/local/f||Cancelled!", "Skipped|/g||Not done: the job was stopped."},
        {"download", DownloadJobThread, "Failure|~/local|/f|Cancelled!",
         "Skipped|~/local|/g|Not done: the job was stopped."},
    };
    const auto pause = [this](bool bPause) {
        if (IsFtp())
            bPause ? m_ftp->Pause() : m_ftp->Resume();
        else
            bPause ? m_sftp->Pause() : m_sftp->Resume();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClearRows();
        m_messages->Clear();
        m_job.BeginJob();
        m_job.m_pSite = g_pCurrentSite;
        m_job.m_pSftp = &g_sftpSession;
        m_job.m_strRemoteDir = "/";
        m_job.m_strLocalDir = m_local;
        m_job.m_arrNames = {QString(c.run == UploadJobThread ? m_local + "/f" : "/f"), "/g"};
        SetCancelRequested(0);
        // The server stops once the job has connected.
        std::atomic<bool> bPaused{false};
        onPromptReset = [&] {
            pause(true);
            bPaused = true;
        };
        std::atomic<bool> bEnded{false};
        std::thread worker([&] {
            c.run(&m_job);
            bEnded = true;
        });
        for (int i = 0; i < 2000 && !bPaused; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Let the worker reach its wait (the stop works either way).
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        QElapsedTimer clock;
        clock.start();
        m_job.m_bStop = 1;
        SetCancelRequested(1);
        while (!bEnded && clock.elapsed() < 60000)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const qint64 nStopMs = clock.elapsed();
        pause(false);
        worker.join();
        onPromptReset = {};
        EXPECT_LT(nStopMs, 5000);
        EXPECT_EQ(m_job.m_bFinished.load(), 1);
        EXPECT_EQ(Rows(), QStringList({c.row, c.notDone}));
        EXPECT_EQ(m_status.texts.last(), "Stopped. Items not done: 2.");
        EXPECT_EQ(m_status.lastPercent, 0);
        EXPECT_EQ(ReadFileBytes(Server() + "/f"), "server");
        EXPECT_EQ(ReadFileBytes(m_local + "/f"), "local");
        EXPECT_TRUE(m_messages->texts.isEmpty()) << m_messages->texts.join("|").toStdString();
        EXPECT_FALSE(IsFtp() ? g_pFtpConnection != nullptr : g_sftpSession.IsConnected()) << "given up";
    }
    // The next job connects again.
    ClearRows();
    m_job.BeginJob();
    m_job.m_arrNames = {"/f"};
    SetCancelRequested(0);
    replies = {REMOTE_JOB_YES};
    EXPECT_EQ(DownloadJobThread(&m_job), 0);
    EXPECT_EQ(Rows(), QStringList{"Success|~/local/f|/f|"});
    EXPECT_EQ(ReadFileBytes(m_local + "/f"), "server");
}

// The server dies in mid-file: a failure with the reason, the old file
// intact, and the next item connects again. A full disk: the system's text
// and no temporary file.
TEST_P(JobTransfer, FaultsDuringADownload)
{
    Start();
    g_nRetryTimesWhenUploadDownloadFailure = 1;
    const QByteArray big = RandomBytes(24 * 1000 * 1000);
    Put(Server() + "/big", big);
    Put(Server() + "/small", "small");
    Put(m_local + "/big", "old");
    replies = {REMOTE_JOB_YES_TO_ALL};
    m_status.onProgress = [this] {
        m_status.onProgress = {};
        KillPeer();
    };
    DownloadFile(m_local, "/big");
    QStringList rows = Rows();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_TRUE(rows[0].startsWith("Failure|~/local/big|/big|")) << rows[0].toStdString();
    EXPECT_FALSE(rows[0].endsWith(u'|')) << "with the reason";
    EXPECT_EQ(ReadFileBytes(m_local + "/big"), "old");
    EXPECT_EQ(Entries(m_local), QStringList{"big"});

    RestartPeer();
    ClearRows();
    DownloadFile(m_local, "/small");
    EXPECT_EQ(Rows(), QStringList{"Success|~/local/small|/small|"});

    ClearRows();
    FailWritesAfter(2);
    DownloadFile(m_local, "/big");
    ClearWriteFaults();
    rows = Rows();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_TRUE(rows[0].startsWith("Failure|~/local/big|/big|") && rows[0].contains(SysText(ENOSPC)))
        << rows[0].toStdString();
    EXPECT_EQ(ReadFileBytes(m_local + "/big"), "old");
    EXPECT_EQ(Entries(m_local), QStringList({"big", "small"}));
}

// Names that cannot be one component, and a raised stop flag: no transfer.
TEST_P(JobTransfer, ItemsThatNeverReachTheServer)
{
    Start();
    for (const QString& remote : {QString("/"), QString("/d/.."), QString("/.")}) {
        ClearRows();
        DownloadFile(m_local, remote);
        DownloadDir(m_local, remote);
        const QStringList rows = Rows();
        ASSERT_EQ(rows.size(), 2) << remote.toStdString();
        for (const QString& row : rows)
            EXPECT_TRUE(row.startsWith("Failure|") && row.endsWith("|Invalid file name!")) << row.toStdString();
    }
    ClearRows();
    Put(m_local + "/f", "f");
    m_job.m_bStop = 1;
    EXPECT_EQ(UploadFile(m_local + "/f", "/"), 0);
    EXPECT_EQ(UploadDir(m_local + "/*.*", "/"), 0);
    EXPECT_EQ(DownloadFile(m_local, "/f"), 0);
    EXPECT_EQ(DownloadDir(m_local, "/"), 0);
    EXPECT_TRUE(Rows().isEmpty());
    EXPECT_TRUE(Entries(Server()).isEmpty());
}

}  // namespace
