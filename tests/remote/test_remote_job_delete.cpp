// The remote jobs' delete items, the tests of what a remote path names, and
// the workers' own rules (statuses, cut items, first connection, upkeep
// between items), against the FTP and SFTP test servers.

#include "remote_fixture.h"

#include "core/batch_job.h"
#include "platform/native_path.h"
#include "platform/remote_list_limits.h"
#include "remote/remote_job.h"

#include "tests/support/file_bytes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <ostream>

void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

// What a worker tells its status dialog.
class ProgressRecorder : public CBatchProgress {
public:
    void SetStatusText(const QString& text) override { statuses << text; }
    void SetProgressPercent(int) override {}
    void RefreshResultList() override
    {
        if (onRow)
            onRow();
    }
    void SetFinished() override { ++finished; }
    void RequestClose() override { ++closeRequests; }

    QStringList statuses;
    int finished = 0;
    int closeRequests = 0;
    std::function<void()> onRow;
};

enum class Proto { Ftp, Sftp };

class RemoteJobTest : public RemoteTest, public ::testing::WithParamInterface<Proto> {
protected:
    void SetUp() override
    {
        RemoteTest::SetUp();
        m_job.BeginJob();
        m_job.m_pStatusDialog = &m_progress;
        m_job.m_pSftp = &g_sftpSession;
        // Like the prompt dialog: the last answer is remembered until reset.
        RemoteJobPrompts prompts;
        prompts.ask = [this](RemoteJobPrompt which, const QString& text) {
            EXPECT_EQ(which, RemoteJobPrompt::Delete);
            questions << text;
            m_remembered = answer ? answer(text) : REMOTE_JOB_CANCEL;
            return m_remembered;
        };
        prompts.remembered = [this](RemoteJobPrompt) { return m_remembered; };
        prompts.reset = [this](RemoteJobPrompt) { m_remembered = 0; };
        SetRemoteJobPrompts(std::move(prompts));
    }
    void TearDown() override
    {
        SetRemoteJobPrompts({});
        m_job.EndJob();
        m_job.m_pStatusDialog = nullptr;
        RemoteTest::TearDown();
    }

    bool IsFtp() const { return GetParam() == Proto::Ftp; }
    QString Served(const QString& rel) const { return (IsFtp() ? m_ftp->Home() : m_sftp->Root()) + rel; }

    // Starts the peer, opens its site (password saved) and connects.
    void StartSite(const FtpPeerOptions& ftp = {}, const SftpPeerOptions& sftp = {})
    {
        SiteSpec site;
        if (IsFtp()) {
            Ftp(ftp);
            site = FtpSite();
            site.password = m_ftp->Password();
        } else {
            Sftp(sftp);
            site = SftpSite();
            site.password = m_sftp->Password();
        }
        site.savePassword = "Y";
        UseSites({site});
        m_job.m_pSite = g_pCurrentSite;
        QString error;
        ASSERT_EQ(EnsureSiteConnected(error), 1) << error.toStdString();
        m_messages->Clear();
    }
    void StopPeer()
    {
        if (IsFtp())
            m_ftp->Stop();
        else
            m_sftp->Stop();
    }

    void MakeFile(const QString& rel)
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(Served(rel)).path()));
        WriteFileBytes(Served(rel), QByteArray("x"));
    }
    void MakeDir(const QString& rel) { ASSERT_TRUE(QDir().mkpath(Served(rel))); }
    bool Exists(const QString& rel) const { return QFileInfo::exists(Served(rel)) || QFileInfo(Served(rel)).isSymLink(); }

    int DeleteFile(const QString& path)
    {
        return IsFtp() ? FtpDeleteJobFile(path, g_pFtpConnection, &m_job) : SftpDeleteJobFile(path, &g_sftpSession, &m_job);
    }
    int DeleteDirectory(const QString& path)
    {
        return IsFtp() ? FtpDeleteJobDirectory(path, g_pFtpConnection, &m_job)
                       : SftpDeleteJobDirectory(path, &g_sftpSession, &m_job);
    }
    int IsRemoteFile(const QString& path)
    {
        return IsFtp() ? IsFtpRemoteFile(path, g_pFtpConnection) : IsSftpRemoteFile(path, &g_sftpSession);
    }

    // "Result|local|remote|comment" of every row.
    QStringList Rows() const
    {
        QStringList rows;
        for (int i = 0; i < m_job.m_lstResults.GetCount(); ++i) {
            const PARAM_FTP_RESULT* r = m_job.m_lstResults.GetAt(i);
            rows << r->m_strResult + "|" + r->m_strLocalFile + "|" + r->m_strRemoteFile + "|" + r->m_strComments;
        }
        return rows;
    }
    const PARAM_FTP_RESULT* Row(int i) const { return m_job.m_lstResults.GetAt(i); }
    // The index of the row about the remote path, -1 when none.
    int RowOf(const QString& remote) const
    {
        for (int i = 0; i < m_job.m_lstResults.GetCount(); ++i)
            if (m_job.m_lstResults.GetAt(i)->m_strRemoteFile == remote)
                return i;
        return -1;
    }
    static QString Question(const QString& path) { return "Are you sure to delete file \"" + path + "\"?"; }

    PARAM_FTP m_job;
    ProgressRecorder m_progress;
    QStringList questions;
    std::function<int(const QString& question)> answer;
    int m_remembered = 0;
};

INSTANTIATE_TEST_SUITE_P(Both, RemoteJobTest, ::testing::Values(Proto::Ftp, Proto::Sftp),
                         [](const auto& info) { return info.param == Proto::Ftp ? "Ftp" : "Sftp"; });

TEST_P(RemoteJobTest, WhatAPathNames)
{
    StartSite();
    MakeDir("/r/file");
    MakeDir("/r/dir");
    MakeFile("/r/File");
    MakeFile("/r/a b");
    MakeFile("/r/a\tc");
    MakeFile("/r/axd");
    struct Case {
        const char* path;
        int file;
    } cases[] = {
        {"/r/File", 1}, {"/r/file", 0},  // the exact name decides, not the case
        {"/r/a b", 1},  {"/r/a\tc", 1}, {"/r/a d", 0}, {"/r/dir", 0}, {"/r/missing", 0}, {"/missing/x", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsRemoteFile(c.path), c.file) << c.path;
    EXPECT_EQ(IsLocalDirectory(Served("/r/dir")), 1);
    EXPECT_EQ(IsLocalDirectory(Served("/r/File")), 0);
    EXPECT_EQ(IsLocalDirectory(Served("/r/missing")), 0);
}

// Names a server may read as patterns, options or URL syntax, or that are
// blanks: each item is the entry of that very name, a file or a folder
// walked, downloaded and then deleted, and nothing beside it that such a
// reading would also name.
TEST_P(RemoteJobTest, NamesThatLookLikePatternsOrOptionsNameThemselves)
{
    // The FTP server expands wildcards in a LIST argument, as many do.
    FtpPeerOptions ftp;
    ftp.globList = true;
    StartSite(ftp);
    const QStringList others{"/n/a/in", "/n/ab", "/n/x", "/n/lead", "/n/b", "/n/%2F", "/n/c"};
    const QStringList files{"/n/a*", "/n/?", "/n/-x", "/n/ lead", "/n/   ", "/n/%2F#;", "/n/c\\"};
    const QStringList inFolders{"/n/[ab]/own", "/n/-l/in"};
    for (const QString& f : others + files + inFolders) {
        MakeFile(f);
        WriteFileBytes(Served(f), f.toUtf8());
    }
    m_job.m_arrNames = files + QStringList{"/n/[ab]", "/n/-l"};

    // Fetched, each is the file of its own name.
    const QString local = m_tmp.path() + "/down";
    ASSERT_TRUE(QDir().mkpath(local));
    m_job.m_strLocalDir = local;
    EXPECT_EQ(DownloadJobThread(&m_job), 0);
    for (const QString& f : files + inFolders)
        EXPECT_EQ(ReadFileBytes(local + f.mid(2)), f.toUtf8()) << f.toStdString();
    EXPECT_EQ(QDir(local).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(), files.size() + 2);

    m_job.m_lstResults.RemoveAll();
    answer = [](const QString&) { return REMOTE_JOB_YES; };
    EXPECT_EQ(DeleteJobThread(&m_job), 0);
    QStringList expected;
    for (const QString& f : files)
        expected << "Success||" + f + "|Deleted!";
    expected << "Success||/n/[ab]/own|Deleted!" << "Success||/n/[ab]|Directory deleted!"
             << "Success||/n/-l/in|Deleted!" << "Success||/n/-l|Directory deleted!";
    EXPECT_EQ(Rows(), expected);
    for (const QString& f : files)
        EXPECT_FALSE(Exists(f)) << f.toStdString();
    for (const QString& f : others)
        EXPECT_TRUE(Exists(f)) << f.toStdString();
}

TEST_P(RemoteJobTest, EachFileIsConfirmedAndNoToAllOrCancelEndTheAsking)
{
    StartSite();
    for (const char* f : {"1", "2", "3", "4", "5", "6"})
        MakeFile(QString("/f/") + f);
    QList<int> script{REMOTE_JOB_YES, REMOTE_JOB_NO, REMOTE_JOB_NO_TO_ALL};
    answer = [&](const QString&) { return script.takeFirst(); };
    for (const char* f : {"/f/1", "/f/2", "/f/3", "/f/4"})
        DeleteFile(f);
    EXPECT_EQ(questions, QStringList({Question("/f/1"), Question("/f/2"), Question("/f/3")}));
    EXPECT_EQ(Rows(), QStringList({"Success||/f/1|Deleted!", "Skipped||/f/2|FTP file not deleted.",
                                   "Skipped||/f/3|FTP file not deleted.", "Skipped||/f/4|FTP file not deleted."}));
    EXPECT_EQ(Row(0)->m_bSuccess, 1);
    EXPECT_EQ(Row(1)->m_bSuccess, 0);
    EXPECT_FALSE(Exists("/f/1"));
    EXPECT_TRUE(Exists("/f/2") && Exists("/f/3") && Exists("/f/4"));
    EXPECT_EQ(m_progress.statuses.value(0), "Deleting: /f/1");

    // Cancel: no row, the job stops, the next item does nothing.
    ResetRemoteJobPrompt(RemoteJobPrompt::Delete);
    questions.clear();
    answer = [](const QString&) { return REMOTE_JOB_CANCEL; };
    DeleteFile("/f/5");
    EXPECT_EQ(m_job.m_bStop.load(), 1);
    DeleteFile("/f/6");
    DeleteDirectory("/f");
    EXPECT_EQ(questions, QStringList({Question("/f/5")}));
    EXPECT_EQ(Rows().size(), 4);
    EXPECT_TRUE(Exists("/f/5") && Exists("/f/6"));
}

TEST_P(RemoteJobTest, ATreeGoesDepthFirstAndAFileKeptKeepsItsDirectories)
{
    StartSite();
    MakeFile("/t/a");
    MakeFile("/t/sub/b");
    MakeFile("/t/sub/deep/c");
    MakeFile("/k/keep");
    MakeFile("/k/in/other");
    answer = [](const QString& q) { return q.contains("keep") ? REMOTE_JOB_NO : REMOTE_JOB_YES; };
    DeleteDirectory("/t/");
    EXPECT_EQ(questions.size(), 3);
    for (const char* f : {"/t/a", "/t/sub/b", "/t/sub/deep/c"}) {
        EXPECT_TRUE(questions.contains(Question(f))) << f;
        EXPECT_GE(RowOf(f), 0) << f;
    }
    for (const char* d : {"/t/sub/deep", "/t/sub", "/t"})
        ASSERT_GE(RowOf(d), 0) << d;
    EXPECT_LT(RowOf("/t/sub/deep/c"), RowOf("/t/sub/deep"));
    EXPECT_LT(RowOf("/t/sub/deep"), RowOf("/t/sub"));
    EXPECT_LT(RowOf("/t/sub"), RowOf("/t"));
    EXPECT_EQ(Rows().last(), "Success||/t|Directory deleted!");
    EXPECT_EQ(Rows().size(), 6);
    EXPECT_FALSE(Exists("/t"));

    DeleteDirectory("/k");
    EXPECT_TRUE(Exists("/k/keep"));
    EXPECT_FALSE(Exists("/k/in"));
    const PARAM_FTP_RESULT* kept = Row(RowOf("/k"));
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->m_strResult, "Failure");
    EXPECT_EQ(kept->m_bSuccess, 0);
    EXPECT_FALSE(kept->m_strComments.isEmpty()) << "the server's reply or the client's error";
    EXPECT_EQ(Row(RowOf("/k/keep"))->m_strResult, "Skipped");
    EXPECT_EQ(Row(RowOf("/k/in"))->m_strComments, "Directory deleted!");
}

TEST_P(RemoteJobTest, ARefusedRemovalIsAFailureWithItsReason)
{
    FtpPeerOptions ftp;
    ftp.readOnlyFolders = {"ro"};
    SftpPeerOptions sftp;
    sftp.refuseDirs = {"/ro"};
    ASSERT_TRUE(QDir().mkpath(m_tmp.path() + "/ftp/home/ro"));  // the peer's folders
    ASSERT_TRUE(QDir().mkpath(m_tmp.path() + "/sftp/root/ro"));
    StartSite(ftp, sftp);
    MakeFile("/ro/f");
    answer = [](const QString&) { return REMOTE_JOB_YES; };
    DeleteFile("/ro/f");
    ASSERT_EQ(Rows().size(), 1);
    EXPECT_TRUE(Rows()[0].startsWith("Failure||/ro/f|"));
    EXPECT_GT(Row(0)->m_strComments.size(), 0);
    EXPECT_TRUE(Exists("/ro/f"));
}

// A folder the server will not let in, will not list, or whose name it
// cannot take: its removal is still tried, and its row is the refusal's
// reply, code and text, not the removal's "not empty".
TEST_P(RemoteJobTest, AFolderTheServerRefusesHasItsReplyInTheRow)
{
    if (!IsFtp())
        GTEST_SKIP() << "the SFTP rows are the status the server sent";
    StartSite(RefusingFolders("p"));
    ByteNamedTreeRemover cleanUp{Served("/p")};
    const QByteArray server = QFile::encodeName(Served("/p"));
    MakeRefusedFolders(server);
    answer = [](const QString&) { return REMOTE_JOB_YES; };
    for (const RefusedFolder& c : RefusedFolders()) {
        const QString name = PathFromNative(c.name);
        SCOPED_TRACE(name.toStdString());
        m_job.m_lstResults.RemoveAll();
        m_job.m_arrNames = QStringList{"/p/" + name};
        EXPECT_EQ(DeleteJobThread(&m_job), 0);
        EXPECT_EQ(Rows(), QStringList{"Failure||/p/" + name + "|" + c.reply});
        EXPECT_TRUE(questions.isEmpty()) << questions.join("|").toStdString();
        EXPECT_EQ(ReadNativeFile(server + '/' + c.name + "/in"), "in");
    }
    EXPECT_TRUE(m_ftp->Commands().contains("RMD /p/shut")) << m_ftp->Commands().join("\n").toStdString();
}

// CWD decides whether a folder was entered: a server that then will not
// name it (PWD refused) still has it listed, emptied and removed, and no
// row gives PWD's reply.
TEST_P(RemoteJobTest, AFolderWhoseNameTheServerWillNotTellIsStillDeleted)
{
    if (!IsFtp())
        GTEST_SKIP() << "PWD is FTP's";
    FtpPeerOptions ftp;
    ftp.refusePwdFolders = {"p/quiet"};
    StartSite(ftp);
    MakeFile("/p/quiet/in");
    answer = [](const QString&) { return REMOTE_JOB_YES; };
    m_job.m_arrNames = QStringList{"/p/quiet"};
    EXPECT_EQ(DeleteJobThread(&m_job), 0);
    EXPECT_EQ(Rows(), QStringList({"Success||/p/quiet/in|Deleted!", "Success||/p/quiet|Directory deleted!"}));
    EXPECT_FALSE(Exists("/p/quiet"));
}

// A row's comment is one line without control characters, cut whole
// characters at a time.
TEST(RemoteJobRows, ACommentIsOneLineOfAtMost1049Units)
{
    const QString bad(QChar::ReplacementCharacter);
    const QString face = QString::fromUcs4(U"\U0001F600");
    const QString x1047(1047, u'x');
    const struct {
        QString text;
        QString shown;
    } cases[] = {
        {"a\rb\nc\r\n\r\nd\n", "a b c d "},
        // The line and paragraph separators break a row as a line end does.
        {QString("a") + QChar::LineSeparator + "b" + QChar::ParagraphSeparator + "c\r\n" + QChar::LineSeparator + "d",
         "a b c d"},
        {QString("t\tu\x01v") + QChar(0x85) + "w" + QChar(0x7F), "t" + bad + "u" + bad + "v" + bad + "w" + bad},
        {"caf\u00E9 " + face, "caf\u00E9 " + face},
        {x1047 + face + "y", x1047 + face},
        {x1047 + "x" + face, x1047 + "x"},  // the pair would not fit whole
    };
    for (const auto& c : cases)
        EXPECT_EQ(RemoteJobComment(c.text), c.shown) << c.text.toStdString();
}

// A server's refusal reaches its row on one line: each line break a blank,
// every other control character U+FFFD, at most 1,049 characters, never
// half a character.
TEST_P(RemoteJobTest, ARefusalReachesItsRowOnOneLine)
{
    const QString bad(QChar::ReplacementCharacter);
    const QString longReply = "550 " + QString(1100, u'x');
    const QString face = QString::fromUcs4(U"\U0001F600");
    const QString faces = "550 " + face.repeated(600);
    const QString sftpPrefix = "Cannot remove the file \"/victim\": SFTP server: ";
    struct Case {
        const char* what;
        QByteArray reply;  // what the server sends (SFTP: its message, without the code)
        QString shown;     // what the row shows of it (SFTP: after the client's words)
        QString sftpShown = {};  // where the SFTP row differs from the FTP one otherwise
    } cases[] = {
        {"several lines", "550-Refused:\r\n550-first\r\n\r\n550 last.", "550-Refused: 550-first 550 last."},
        {"control characters", "550 a\tb\x07" "c\x1b[31md\x7F" "e\xC2\x9B" "f",
         "550 a" + bad + "b" + bad + "c" + bad + "[31md" + bad + "e" + bad + "f"},
        {"line and paragraph separators", "550 a\xE2\x80\xA8" "b\xE2\x80\xA9\xE2\x80\xA8" "c", "550 a b c"},
        {"too long", longReply.toUtf8(), longReply.left(1049)},
        // The row holds whole characters: 522 faces after the code (1,048
        // units); the SFTP client keeps 1,010 bytes of the message (1,023
        // with its "SFTP server: "), 252 faces and half of one, which is
        // left out.
        {"too long in characters of two units", faces.toUtf8(), "550 " + face.repeated(522),
         sftpPrefix + face.repeated(252)},
    };
    answer = [](const QString&) { return REMOTE_JOB_YES; };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FtpPeerOptions ftp;
        ftp.refuseDele = "victim";
        ftp.refuseDeleReply = c.reply;
        SftpPeerOptions sftp;
        sftp.refuseRemove = "victim";
        sftp.deniedText = QString::fromUtf8(c.reply.mid(4));
        StartSite(ftp, sftp);
        MakeFile("/victim");
        m_job.m_lstResults.RemoveAll();
        DeleteFile("/victim");
        ASSERT_EQ(Rows().size(), 1);
        const QString comment = Row(0)->m_strComments;
        const QString sftpShown = c.sftpShown.isEmpty() ? (sftpPrefix + c.shown.mid(4)).left(1049) : c.sftpShown;
        EXPECT_EQ(comment, IsFtp() ? c.shown : sftpShown);
        EXPECT_TRUE(Exists("/victim"));
    }
}

TEST_P(RemoteJobTest, AfterStopTheEnteredDirectoriesAreStillRemoved)
{
    StartSite();
    MakeFile("/s/x/f");
    MakeFile("/other");
    answer = [this](const QString&) {
        m_job.m_bStop.store(1);  // Stop confirmed while the question was open
        return REMOTE_JOB_YES;
    };
    DeleteDirectory("/s");
    DeleteFile("/other");
    EXPECT_EQ(Rows(), QStringList({"Success||/s/x/f|Deleted!", "Success||/s/x|Directory deleted!",
                                   "Success||/s|Directory deleted!"}));
    EXPECT_TRUE(Exists("/other"));
}

TEST_P(RemoteJobTest, ALinkIsRemovedAsALinkAndNeverEntered)
{
    StartSite();
    MakeFile("/target/t");
    MakeDir("/l");
    ASSERT_EQ(symlink("../target", QFile::encodeName(Served("/l/link")).constData()), 0);
    ASSERT_EQ(symlink("target", QFile::encodeName(Served("/top")).constData()), 0);
    answer = [](const QString&) { return REMOTE_JOB_YES; };
    EXPECT_EQ(IsRemoteFile("/top"), 1);
    DeleteDirectory("/l");
    EXPECT_EQ(questions, QStringList({Question("/l/link")}));
    EXPECT_EQ(Rows(), QStringList({"Success||/l/link|Deleted!", "Success||/l|Directory deleted!"}));
    EXPECT_TRUE(Exists("/target/t"));
    EXPECT_FALSE(Exists("/l"));
}

TEST_P(RemoteJobTest, TheWorkerCutsItsItemsAndReportsItsProgress)
{
    StartSite();
    MakeFile("/w/f");
    MakeDir("/w/d");
    // Only the separators are cut: a blank or a backslash at the end is the
    // name's.
    MakeDir("/w/d\\ ");
    const QString longPath = "/w/" + QString(1100, u'n');
    m_job.m_arrNames = QStringList{"/w/f//", "/w/d\\ /", longPath};
    answer = [](const QString&) { return REMOTE_JOB_YES; };
    EXPECT_EQ(DeleteJobThread(&m_job), 0);
    EXPECT_EQ(Rows(), QStringList({"Success||/w/f|Deleted!", "Success||/w/d\\ |Directory deleted!",
                                   "Failure||" + longPath + "|The path is too long!"}));
    EXPECT_TRUE(Exists("/w/d"));
    EXPECT_EQ(m_progress.statuses.first(), "Begin to connect to the FTP server.");
    EXPECT_TRUE(m_progress.statuses.contains("Deleting: /w/f"));
    EXPECT_EQ(m_progress.statuses.last(), "Finish deleting FTP files.");
    EXPECT_EQ(m_progress.finished, 1);
    EXPECT_EQ(m_job.m_bFinished.load(), 1);
    EXPECT_EQ(m_progress.closeRequests, 0);
}

// A stopped job says so: the items never tried get Skipped rows and the
// status counts them, never "Finish ...".
TEST_P(RemoteJobTest, AStoppedJobSaysSoAndListsTheItemsNotDone)
{
    StartSite();
    for (const char* f : {"/s/1", "/s/2", "/s/3"})
        MakeFile(f);
    const QString notDone = "Not done: the job was stopped.";
    // Cancel at the second question stops the delete job.
    QList<int> script{REMOTE_JOB_YES, REMOTE_JOB_CANCEL};
    answer = [&](const QString&) { return script.takeFirst(); };
    m_job.m_arrNames = QStringList{"/s/1", "/s/2", "/s/3"};
    EXPECT_EQ(DeleteJobThread(&m_job), 0);
    EXPECT_EQ(Rows(), QStringList({"Success||/s/1|Deleted!", "Skipped||/s/2|" + notDone, "Skipped||/s/3|" + notDone}));
    EXPECT_EQ(m_progress.statuses.last(), "Stopped. Items not done: 2.");
    EXPECT_TRUE(Exists("/s/2") && Exists("/s/3"));

    // Stop confirmed while the first upload ran: the item in hand is done
    // (its row a success), the two after it are not.
    m_job.m_bStop.store(0);
    MakeDir("/u");
    const QString local = m_tmp.path() + "/up";
    ASSERT_TRUE(QDir().mkpath(local));
    for (const char* f : {"/1", "/2", "/3"})
        WriteFileBytes(local + f, "x");
    m_job.m_arrNames = QStringList{local + "/1", local + "/2", local + "/3"};
    m_job.m_strRemoteDir = "/u";
    m_progress.onRow = [this] {
        m_progress.onRow = nullptr;
        m_job.m_bStop.store(1);
    };
    answer = [](const QString&) { return REMOTE_JOB_YES; };
    EXPECT_EQ(UploadJobThread(&m_job), 0);
    EXPECT_EQ(Rows().mid(3), QStringList({"Success|" + local + "/1|/u/1|", "Skipped|" + local + "/2|/u|" + notDone,
                                          "Skipped|" + local + "/3|/u|" + notDone}));
    EXPECT_EQ(m_progress.statuses.last(), "Stopped. Items not done: 2.");
    EXPECT_TRUE(Exists("/u/1"));
    EXPECT_FALSE(Exists("/u/2"));
}

// A folder the job was stopped in the middle of is not done, though each of
// its rows so far is a success, and gets a row saying so; one whose walk
// was over when Stop came is done.
TEST_P(RemoteJobTest, AFolderStoppedMidwayIsNotDone)
{
    StartSite();
    const QString notDone = "Not done: the job was stopped.";
    const QString local = m_tmp.path() + "/up";
    for (const QString f : {"/top/1", "/top/2", "/top/3", "/one/1", "/single"}) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(local + f).path()));
        WriteFileBytes(local + f, "x");
    }
    MakeDir("/u");
    for (const char* f : {"/d/1", "/d/2", "/d/3"})
        MakeFile(f);
    const QString down = m_tmp.path() + "/down";
    ASSERT_TRUE(QDir().mkpath(down));
    // Stop is confirmed with the first file's row (a folder's row has a
    // comment).
    const auto stopAtFirstFile = [this] {
        m_progress.onRow = [this] {
            if (Row(m_job.m_lstResults.GetCount() - 1)->m_strComments.isEmpty()) {
                m_progress.onRow = nullptr;
                m_job.m_bStop.store(1);
            }
        };
    };
    answer = [](const QString&) { return REMOTE_JOB_YES; };

    stopAtFirstFile();
    m_job.m_arrNames = QStringList{local + "/top"};
    m_job.m_strRemoteDir = "/u";
    EXPECT_EQ(UploadJobThread(&m_job), 0);
    EXPECT_EQ(Rows(),
              QStringList({"Success|" + local + "/top/1|/u/top/1|", "Skipped|" + local + "/top|/u|" + notDone}));
    EXPECT_EQ(m_progress.statuses.last(), "Stopped. Items not done: 1.");
    EXPECT_FALSE(Exists("/u/top/2"));

    // The download's order is the server's listing: a file after the first.
    m_job.m_lstResults.RemoveAll();
    m_job.m_bStop.store(0);
    stopAtFirstFile();
    m_job.m_arrNames = QStringList{"/d"};
    m_job.m_strLocalDir = down;
    EXPECT_EQ(DownloadJobThread(&m_job), 0);
    EXPECT_EQ(Rows().first(), "Success|" + down + "/d||Directory created!");
    EXPECT_EQ(Rows().last(), "Skipped|" + down + "|/d|" + notDone);
    EXPECT_EQ(Rows().filter("Success").size(), Rows().size() - 1);
    EXPECT_EQ(m_progress.statuses.last(), "Stopped. Items not done: 1.");
    EXPECT_LT(QDir(down + "/d").entryList(QDir::Files).size(), 3);

    // The folder's only file was its last step: the folder is done, the
    // item after it is not.
    m_job.m_lstResults.RemoveAll();
    m_job.m_bStop.store(0);
    stopAtFirstFile();
    m_job.m_arrNames = QStringList{local + "/one", local + "/single"};
    m_job.m_strRemoteDir = "/u";
    EXPECT_EQ(UploadJobThread(&m_job), 0);
    EXPECT_EQ(Rows(),
              QStringList({"Success|" + local + "/one/1|/u/one/1|", "Skipped|" + local + "/single|/u|" + notDone}));
    EXPECT_EQ(m_progress.statuses.last(), "Stopped. Items not done: 1.");
}

// "File or folder?" is one look at the item: a folder past the listing's
// bound still lets one of its files be deleted.
TEST_P(RemoteJobTest, AFileInAFolderPastTheListingBoundIsDeleted)
{
    if (IsFtp())
        GTEST_SKIP() << "the FTP test looks the name up in a listing";
    StartSite();
    MakeFile("/many/f5");
    const QByteArray folder = QFile::encodeName(Served("/many/"));
    for (int i = 1; i <= REMOTE_LIST_MAX_ENTRIES; ++i) {
        const int fd = ::open((folder + QByteArray::number(i)).constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    m_job.m_arrNames = QStringList{"/many/f5"};
    answer = [](const QString&) { return REMOTE_JOB_YES; };
    EXPECT_EQ(DeleteJobThread(&m_job), 0);
    EXPECT_EQ(Rows(), QStringList{"Success||/many/f5|Deleted!"});
    EXPECT_FALSE(Exists("/many/f5"));
    EXPECT_TRUE(m_sftp->Log().filter("opendir /many").isEmpty()) << "no listing of the folder";
}

TEST_P(RemoteJobTest, AFailedFirstConnectionEndsTheJobBeforeAnyItem)
{
    StartSite();
    MakeFile("/f");
    CloseFtpConnection();
    g_sftpSession.Disconnect();
    StopPeer();
    m_job.m_arrNames = QStringList{"/f"};
    answer = [](const QString&) { return REMOTE_JOB_YES; };
    const QString name = IsFtp() ? "ftp site" : "sftp site";
    for (auto worker : {&DeleteJobThread, &UploadJobThread, &DownloadJobThread}) {
        m_messages->Clear();
        m_job.m_bFinished.store(0);
        EXPECT_EQ(worker(&m_job), -1);
        EXPECT_TRUE(Rows().isEmpty());
        EXPECT_TRUE(questions.isEmpty());
        EXPECT_EQ(m_messages->texts.last(), "Fail to connect to FTP server " + name + ".");
        EXPECT_EQ(m_messages->types.back(), MB_OK | MB_ICONERROR);
        EXPECT_EQ(m_progress.statuses.last(), "Fail to connect to FTP server " + name + ".");
        EXPECT_EQ(m_job.m_bFinished.load(), 1);
    }
    EXPECT_EQ(m_progress.closeRequests, 3);
    EXPECT_EQ(m_progress.finished, 3);
}

TEST_P(RemoteJobTest, AReconnectionFailingBetweenItemsFailsThatItemAndTheJobGoesOn)
{
    StartSite();
    const QString local = m_tmp.path() + "/up";
    ASSERT_TRUE(QDir().mkpath(local));
    for (const char* f : {"/1", "/2", "/3"})
        WriteFileBytes(local + f, "x");
    m_job.m_arrNames = QStringList{local + "/1", local + "/2", local + "/3"};
    m_job.m_strRemoteDir = "/";
    // The server goes away after the first item's row.
    m_progress.onRow = [this] {
        m_progress.onRow = nullptr;
        if (IsFtp())
            m_ftp->Kill();
        else
            m_sftp->Kill();
    };
    EXPECT_EQ(UploadJobThread(&m_job), 0);
    const QStringList rows = Rows();
    ASSERT_EQ(rows.size(), 3);
    for (int i = 1; i < 3; ++i) {
        EXPECT_EQ(Row(i)->m_strResult, "Failure");
        EXPECT_EQ(Row(i)->m_strLocalFile, local + "/" + QString::number(i + 1));
        EXPECT_FALSE(Row(i)->m_strComments.isEmpty()) << "the reconnection's failure";
    }
    EXPECT_EQ(m_progress.statuses.last(), "Finish uploading files.");
}

// The item's row says why: over SFTP the folder could not be opened.
TEST_P(RemoteJobTest, AMissingPathIsTriedAndTheServersReplyReported)
{
    StartSite();
    m_job.m_arrNames = QStringList{"/nothing here"};
    EXPECT_EQ(DeleteJobThread(&m_job), 0);
    if (!IsFtp()) {
        EXPECT_EQ(Rows(), QStringList({"Failure||/nothing here|Cannot open the directory \"/nothing here\": SFTP "
                                       "server: No such file or directory"}));
        return;
    }
    ASSERT_EQ(Rows().size(), 1);
    EXPECT_TRUE(Rows()[0].startsWith("Failure||/nothing here|550")) << Rows()[0].toStdString();
    EXPECT_TRUE(m_ftp->Commands().contains("RMD /nothing here")) << m_ftp->Commands().join("\n").toStdString();
}

}  // namespace
