// The application's remote-file code for the document (opening and saving
// remote documents, Save As FTP File) and the remote hooks of start-up and
// exit, against the loopback FTP and SFTP servers.

#include "app/ui/app_remote_files.h"

#include "app/startup_hooks.h"
#include "app/ui/vorlindel_app.h"
#include "core/app_settings.h"
#include "platform/temp_file_list.h"
#include "core/ui/dlg_waiting_progress.h"
#include "core/wait_progress.h"
#include "core/window_messages.h"
#include "crypt/aes_encrypt.h"
#include "document/doc_frame_services.h"
#include "document/doc_view.h"
#include "document/open_document.h"
#include "document/vorlindel_doc.h"
#include "platform/app_services.h"
#include "platform/file_io.h"
#include "platform/native_path.h"
#include "remote/ui/ftp_file_list.h"
#include "remote/ui/remote_document_transfer.h"
#include "editor/edit_base.h"
#include "remote/remote_connection.h"
#include "remote/ui/dlg_ftp_password.h"
#include "text/dynamic_buffer.h"
#include "tests/editor/editor_pool_environment.h"
#include "tests/remote/remote_fixture.h"
#include "tests/support/file_bytes.h"
#include "tests/support/modal_window.h"
#include "tests/support/open_sockets.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTest>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

class AppRemoteFiles : public RemoteTest {
protected:
    void TearDown() override
    {
        RemoteTest::TearDown();
        SetRemoteFiles(nullptr);
    }
};

// Every file under the folder whose bytes hold the text in UTF-8 or UTF-16.
QStringList FilesHolding(const QString& folder, const QString& text)
{
    QStringList found;
    const QByteArray utf8 = text.toUtf8();
    const QByteArray utf16(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = f.readAll();
        if (bytes.contains(utf8) || bytes.contains(utf16))
            found << f.fileName();
    }
    return found;
}

TEST_F(AppRemoteFiles, DisconnectingTheBorrowedSessionKeepsIt)
{
    CAppRemoteFiles remote;
    SftpPeer& peer = Sftp();
    SiteSpec site = SftpSite();
    site.savePassword = "Y";
    site.password = peer.Password();
    UseSites({site});
    ASSERT_EQ(ConnectCurrentSiteSftp(), 1);

    CkSFtp* borrowed = remote.GetLiveSftpSession(site.name);
    ASSERT_EQ(borrowed, &g_sftpSession);
    remote.DisconnectSftp(borrowed);
    EXPECT_FALSE(g_sftpSession.IsConnected());
    EXPECT_EQ(remote.GetLiveSftpSession(site.name), nullptr);
    EXPECT_EQ(ConnectCurrentSiteSftp(), 1) << "the browser's session connects again";
    EXPECT_EQ(remote.GetLiveSftpSession(site.name), &g_sftpSession);

    // Sessions of its own are freed (the leak check sees the rest).
    CkSFtp* own = remote.ConnectSftp("127.0.0.1", peer.User(), peer.Password(), peer.Port());
    ASSERT_TRUE(own);
    EXPECT_NE(own, &g_sftpSession);
    remote.DisconnectSftp(own);
    EXPECT_EQ(remote.ConnectSftp("127.0.0.1", peer.User(), "wrong", peer.Port()), nullptr);
    EXPECT_TRUE(m_messages->texts.last().startsWith("Failed to open FTP connection:\r\n"));
    EXPECT_TRUE(g_sftpSession.IsConnected());
}

// The document asks the size of a remote file before it opens it.
TEST_F(AppRemoteFiles, FtpFileSizeForTheDocument)
{
    CAppRemoteFiles remote;
    FtpPeer& peer = Ftp();
    WriteFileBytes(peer.Home() + "/a b.txt", "12345");
    FtpException exception;
    CFtpConnection* c = remote.OpenFtpConnection(peer.Host(), peer.User(), peer.Password(), peer.Port(), exception);
    ASSERT_TRUE(c) << exception.m_strText.toStdString();
    int64_t size = -1;
    EXPECT_EQ(remote.GetFtpFileSize(c, "/a b.txt", size, exception), 1);
    EXPECT_EQ(size, 5);
    EXPECT_FALSE(exception.m_bRaised);
    EXPECT_EQ(remote.GetFtpFileSize(c, "/missing/a b.txt", size, exception), 0);
    EXPECT_TRUE(exception.m_bRaised);
    EXPECT_FALSE(exception.m_strText.isEmpty());
    remote.CloseFtpConnection(c);
}

// What the document's open left in its private copy; the copy and its
// buffer are released again.
QByteArray TakeOpenedCopy()
{
    const QString copy = g_PendingOpen.m_strMappedPath;
    const QByteArray bytes = g_PendingOpen.m_pBuffer ? ReadFileBytes(copy) : QByteArray("<not opened>");
    g_poolEditor.DeleteObject(g_PendingOpen.m_pBuffer);
    if (g_PendingOpen.m_hFile >= 0)
        ::close(g_PendingOpen.m_hFile);
    ReleaseTempFile(copy);
    QFile::remove(copy);
    g_PendingOpen.Clear();
    return bytes;
}

// The document opens remote files through the installed code: small FTP
// files directly, larger ones and SFTP behind the progress dialog, also
// over the browser's live session, which is still connected afterwards.
TEST_F(AppRemoteFiles, TheDocumentOpensRemoteFiles)
{
    // The private copies go to the test's folder.
    struct TmpDir {
        QByteArray old = qgetenv("TMPDIR");
        ~TmpDir() { qputenv("TMPDIR", old); }
    } restore;
    qputenv("TMPDIR", QFile::encodeName(m_tmp.path()));
    CAppRemoteFiles remote;
    SetRemoteFiles(&remote);
    FtpPeer& ftp = Ftp();
    SftpPeer& sftp = Sftp();
    SiteSpec ftpSite = FtpSite();
    ftpSite.savePassword = "Y";
    ftpSite.password = ftp.Password();
    SiteSpec sftpSite = SftpSite();
    sftpSite.savePassword = "Y";
    sftpSite.password = sftp.Password();
    UseSites({sftpSite, ftpSite});

    QByteArray bytes(2 * 1000 * 1000, Qt::Uninitialized);
    QRandomGenerator gen(3);
    for (char& c : bytes)
        c = static_cast<char>(gen.generate() & 0xFF);
    WriteFileBytes(ftp.Home() + "/small.bin", bytes.left(100 * 1000));
    WriteFileBytes(ftp.Home() + "/large.bin", bytes);
    WriteFileBytes(sftp.Root() + "/doc.bin", bytes);

    // Each open closes the connection it made: opening again and again
    // holds no more sockets.
    const int nSockets = OpenSockets();
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(OpenDocumentData("FTP:\\\\ftp site:/small.bin"), 1);
        EXPECT_TRUE(TakeOpenedCopy() == bytes.left(100 * 1000));
        ASSERT_EQ(OpenDocumentData("FTP:\\\\ftp site:/large.bin"), 1);
        EXPECT_TRUE(TakeOpenedCopy() == bytes);
        ASSERT_EQ(OpenDocumentData("FTP:\\\\sftp site:/doc.bin"), 1);
        EXPECT_TRUE(TakeOpenedCopy() == bytes);
        EXPECT_EQ(OpenSockets(), nSockets);
    }

    // The browser's session, given or found live, is used and handed back
    // connected: one connection however often the file is opened.
    ASSERT_EQ(ConnectCurrentSiteSftp(), 1);
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(OpenDocumentData("FTP:\\\\sftp site:/doc.bin", nullptr, i % 2 ? &g_sftpSession : nullptr), 1);
        EXPECT_TRUE(TakeOpenedCopy() == bytes);
        EXPECT_EQ(IsSftpAlive(&g_sftpSession), 1);
        EXPECT_EQ(OpenSockets(), nSockets + 1);
    }
    g_sftpSession.Disconnect();
    EXPECT_EQ(OpenSockets(), nSockets);
    EXPECT_EQ(HeldTempFileCount(), 0);
    EXPECT_EQ(g_pWaitingProgress.load(), nullptr);
    const QStringList unexpected = m_messages->texts.filter("could not");
    EXPECT_EQ(unexpected, QStringList());
}

// ---- Saving remote documents ----

class RecordingView : public CDocumentView {
public:
    int LoadDocumentIntoEditors(int) override { return 1; }
    void UpdateTitleAndStatus() override { calls.push_back("title"); }
    void UpdateFileType() override { calls.push_back("filetype"); }
    void ReloadText() override { calls.push_back("reload"); }
    void NotifyMoved() override {}
    void FocusView() override {}
    int64_t OnDocumentMessage(CVorlindelDoc*, uint32_t nMsg, uint64_t, int64_t) override
    {
        calls.push_back("msg" + std::to_string(nMsg));
        return 0;
    }
    std::vector<std::string> calls;
};

class RecordingFrame : public CDocFrameServices {
public:
    int PromptFileName(QString&, int) override { return 0; }
    void CloseDocumentByPath(const QString& p, int bSave) override { calls << QString("close:%1:%2").arg(p).arg(bSave); }
    void RenameDocumentInTree(const QString& a, const QString& b) override { calls << "rename:" + a + ">" + b; }
    void UpdateFileTreeIcon(const QString& p) override { calls << "icon:" + p; }
    void ActivateDocumentByPath(const QString& p, int) override { calls << "activate:" + p; }
    void AddToRecentFileList(const QString& p) override { calls << "recent:" + p; }
    CMessageTarget* GetMainFrameTarget() override { return nullptr; }
    QStringList calls;
};

// The "Saving %s" dialogs a save showed, by their task line.
class SavingDialogs : public QObject {
public:
    SavingDialogs() { qApp->installEventFilter(this); }
    ~SavingDialogs() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* pObject, QEvent* pEvent) override
    {
        if (pEvent->type() == QEvent::Hide)
            if (auto* dlg = qobject_cast<CDlgWaitingProgress*>(pObject))
                tasks << dlg->findChild<QLabel*>("taskLine")->text();
        return false;
    }
    QStringList tasks;
};

class RemoteSave : public AppRemoteFiles {
protected:
    void SetUp() override
    {
        AppRemoteFiles::SetUp();
        m_oldTmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(m_tmp.path()));
        m_private = PrivateTempDir();
        ASSERT_FALSE(m_private.isEmpty());
        SetRemoteFiles(&m_remote);
        SetDocFrameServices(&m_frame);
        g_nBackupOption = BACKUP_NO;
        g_szBackupDir.clear();
        CloseModalWindowsOnTimeout(m_watchdog, "a modal window was left open");
        m_watchdog.setInterval(120000);
        m_watchdog.start();
    }
    void TearDown() override
    {
        m_watchdog.stop();
        m_docs.clear();
        SetDocFrameServices(nullptr);
        g_nBackupOption = BACKUP_NO;
        g_szBackupDir.clear();
        qputenv("TMPDIR", m_oldTmp);
        AppRemoteFiles::TearDown();
    }

    // Both peers with sites that know their passwords.
    void StartPeers(const FtpPeerOptions& ftpOptions = {})
    {
        const QString ftpPassword = Ftp(ftpOptions).Password();
        const QString sftpPassword = Sftp().Password();
        SiteSpec ftp = FtpSite();
        ftp.savePassword = "Y";
        ftp.password = ftpPassword;
        SiteSpec sftp = SftpSite();
        sftp.savePassword = "Y";
        sftp.password = sftpPassword;
        UseSites({ftp, sftp});
        // The host key is known from here on.
        CkSFtp session;
        ASSERT_EQ(::ConnectSftp(&session, "127.0.0.1", m_sftp->User(), m_sftp->Password(), m_sftp->Port()), 1);
        session.Disconnect();
        m_messages->Clear();
    }

    // A document of the local file's bytes with a view; remote when a site
    // is given. The caller edits it so it counts as changed.
    CVorlindelDoc* OpenDoc(const QString& localPath, const QString& site = {}, const QString& remotePath = {})
    {
        EXPECT_EQ(OpenDocumentData(localPath), 1);
        m_docs.push_back(std::make_unique<CVorlindelDoc>());
        m_views.push_back(std::make_unique<RecordingView>());
        CVorlindelDoc* pDoc = m_docs.back().get();
        pDoc->AddWatcher(m_views.back().get());
        m_views.back()->m_nSavedVersion = pDoc->m_pBuffer->GetCurrentVersion();
        m_copies << QFileInfo(pDoc->m_strMappedPath).fileName();
        if (!site.isEmpty()) {
            pDoc->m_bRemote = 1;
            pDoc->m_strSite = site;
            pDoc->m_strRemotePath = remotePath;
            pDoc->m_strPath = "FTP:\\\\" + site + ":" + remotePath;
        }
        return pDoc;
    }
    // One edit that puts text at the start.
    static void Edit(CVorlindelDoc* pDoc, const QByteArray& text)
    {
        CDynamicBuffer* p = pDoc->m_pBuffer;
        const int v = p->PushVersion(0, 0);
        ASSERT_EQ(p->InsertData(v, 0, text.constData(), text.size()), 1);
        p->Recount();
    }
    static QByteArray Content(CVorlindelDoc* pDoc)
    {
        QByteArray out(pDoc->m_pBuffer->GetTotalLength(), '\0');
        out.resize(qMax<int64_t>(0, pDoc->m_pBuffer->ReadData(0, out.data(), out.size())));
        return out;
    }
    RecordingView& View(CVorlindelDoc* pDoc)
    {
        return *static_cast<RecordingView*>(pDoc->GetFirstView());
    }
    QString MakeLocal(const QString& name, qsizetype size)
    {
        const QString path = m_tmp.path() + "/" + name;
        QByteArray bytes(size, 'x');
        for (qsizetype i = 0; i < size; i += 61)
            bytes[i] = '\n';
        WriteFileBytes(path, bytes);
        return path;
    }
    // The files of the private folder but the documents' working copies.
    QStringList PrivateFiles() const
    {
        QStringList files = QDir(m_private).entryList(QDir::Files | QDir::Hidden);
        for (const auto& pDoc : m_docs)
            files.removeAll(QFileInfo(pDoc->m_strMappedPath).fileName());
        for (const QString& copy : m_copies)
            files.removeAll(copy);
        return files;
    }
    QStringList Listed() const
    {
        QStringList uploads;
        for (const QString& path : TempListNames()) {
            bool bCopy = m_copies.contains(QFileInfo(path).fileName());
            for (const auto& pDoc : m_docs)
                bCopy = bCopy || pDoc->m_strMappedPath == path;
            if (!bCopy)
                uploads << path;
        }
        return uploads;
    }
    // What every failed save leaves: the document changed as it was, no
    // upload file.
    void ExpectUnsaved(CVorlindelDoc* pDoc, const QString& path, const QString& site, const QString& remotePath)
    {
        EXPECT_EQ(pDoc->IsChanged(), 1);
        EXPECT_EQ(pDoc->GetFilePath(), path);
        EXPECT_EQ(pDoc->m_strSite, site);
        EXPECT_EQ(pDoc->m_strRemotePath, remotePath);
        EXPECT_EQ(PrivateFiles(), QStringList());
        EXPECT_EQ(Listed(), QStringList());
        EXPECT_EQ(g_bSavingAsRemote, 0);
    }

    CAppRemoteFiles m_remote;
    RecordingFrame m_frame;
    QString m_private;
    QByteArray m_oldTmp;
    QTimer m_watchdog;
    std::vector<std::unique_ptr<CVorlindelDoc>> m_docs;
    std::vector<std::unique_ptr<RecordingView>> m_views;
    QStringList m_copies;  // the documents' working copies, by file name
};

// Over both protocols: the dialogs seen, the server's bytes and what the
// backup option leaves.
TEST_F(RemoteSave, UploadsTheBufferAndKeepsWhatTheBackupOptionSays)
{
    StartPeers();
    const QString backupDir = m_tmp.path() + "/backups";
    struct Case {
        const char* site;
        qsizetype size;  // after the edit
        bool encrypted;
        int backup;
        int dialogs;
    } cases[] = {
        {"ftp site", 1000000, false, BACKUP_NO, 0},
        {"ftp site", 1000001, false, BACKUP_ADD_BAK, 1},
        {"sftp site", 2000, false, BACKUP_TO_DIR, 1},
        {"sftp site", 2000, true, BACKUP_NO, 1},
        {"ftp site", 3000, true, BACKUP_TO_DIR, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString("%1 %2 %3 %4").arg(c.site).arg(c.size).arg(c.encrypted).arg(c.backup).toStdString());
        g_nBackupOption = c.backup;
        g_szBackupDir = backupDir;
        const bool bFtp = QString(c.site) == "ftp site";
        const QString serverDir = (bFtp ? m_ftp->Home() : m_sftp->Root()) + "/dir";
        QDir().mkpath(serverDir);
        CVorlindelDoc* pDoc = OpenDoc(MakeLocal("a.txt", c.size - 5), c.site, "/dir/a.txt");
        Edit(pDoc, "edit\n");
        if (c.encrypted) {
            pDoc->m_bEncrypted = 1;
            pDoc->SetPassword("pw");
        }
        SavingDialogs seen;
        ASSERT_EQ(pDoc->OnFileSave(), 1) << m_messages->texts.join("|").toStdString();
        if (c.dialogs) {
            EXPECT_EQ(seen.tasks, QStringList(c.dialogs, "Saving /dir/a.txt"));
        }
        // A small FTP save's dialog comes only when the server is slow (a
        // loaded machine may be).
        for (const QString& task : seen.tasks)
            EXPECT_TRUE(task == "Saving /dir/a.txt" || task == "Connecting to 127.0.0.1") << task.toStdString();
        EXPECT_EQ(pDoc->IsChanged(), 0);
        EXPECT_EQ(View(pDoc).calls.back(), "title");

        QString uploaded = serverDir + "/a.txt";
        const QByteArray raw = ReadFileBytes(uploaded);
        if (c.encrypted) {
            QString error;
            EXPECT_EQ(CAESEncrypt::DecryptFile(uploaded, uploaded, "pw", error, 0, 0), 1) << error.toStdString();
        }
        EXPECT_TRUE(ReadFileBytes(uploaded) == Content(pDoc)) << "the server's file is the buffer";
        if (c.backup == BACKUP_ADD_BAK) {
            EXPECT_EQ(PrivateFiles(), QStringList{"a.txt.BAK"});
            EXPECT_TRUE(ReadFileBytes(m_private + "/a.txt.BAK") == raw);
            QFile::remove(m_private + "/a.txt.BAK");
        } else if (c.backup == BACKUP_TO_DIR) {
            EXPECT_EQ(QDir(backupDir).entryList(QDir::Files), QStringList{"a.txt"});
            EXPECT_TRUE(ReadFileBytes(backupDir + "/a.txt") == raw);
            QFile::remove(backupDir + "/a.txt");
        }
        EXPECT_EQ(PrivateFiles(), QStringList());
        EXPECT_EQ(Listed(), QStringList()) << "no upload file stays listed";
        EXPECT_EQ(m_messages->texts, QStringList());
        m_docs.clear();
        m_views.clear();
    }
}

// The backup of a remote save takes the remote file's name byte for byte:
// a backslash and a blank at its end stay, a byte that is not UTF-8 is
// kept; the backups of look-alike names beside it stay as they were.
TEST_F(RemoteSave, ABackupIsNamedAfterTheRemoteFileByItsOwnBytes)
{
    StartPeers();
    const QString backupDir = m_tmp.path() + "/backups";
    const QByteArray backups = QFile::encodeName(backupDir);
    ByteNamedTreeRemover cleanUp{backupDir}, cleanUpFtp{m_ftp->Home() + "/dir"};
    ASSERT_TRUE(QDir().mkpath(backupDir));
    const QByteArrayList lookAlikes{"b.txt ", "a\\b.txt", "bad\xC3\xBF.txt"};
    for (const QByteArray& name : lookAlikes)
        WriteNativeFile(backups + "/" + name, "another file's backup");
    g_nBackupOption = BACKUP_TO_DIR;
    g_szBackupDir = backupDir;
    const struct {
        const char* site;
        QByteArray name;
    } cases[] = {{"sftp site", "a\\b.txt "}, {"ftp site", "bad\xFF.txt"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toHex().toStdString());
        const bool bFtp = QString(c.site) == "ftp site";
        QDir().mkpath((bFtp ? m_ftp->Home() : m_sftp->Root()) + "/dir");
        CVorlindelDoc* pDoc = OpenDoc(MakeLocal("a.txt", 100), c.site, "/dir/" + PathFromNative(c.name));
        Edit(pDoc, "edit\n");
        SavingDialogs seen;
        ASSERT_EQ(pDoc->OnFileSave(), 1) << m_messages->texts.join("|").toStdString();
        EXPECT_EQ(ReadNativeFile(backups + "/" + c.name), Content(pDoc));
        m_docs.clear();
        m_views.clear();
    }
    for (const QByteArray& name : lookAlikes)
        EXPECT_EQ(ReadNativeFile(backups + "/" + name), "another file's backup") << name.toStdString();
    EXPECT_EQ(m_messages->texts, QStringList());
}

// Watches the UI thread while an action runs: the longest gap between the
// ticks of a 20 ms timer. The first waiting dialog whose task starts with
// the prefix is cancelled (the stop question is answered Yes) once it has
// been up 300 ms; onShown runs when it shows.
struct CancelWatch {
    qint64 longestGapMs = 0;
    qint64 cancelledAtMs = -1;
    qint64 endedAtMs = -1;

    void Run(const std::function<void()>& action, const QString& taskPrefix, const std::function<void()>& onShown = {})
    {
        QElapsedTimer clock;
        clock.start();
        qint64 last = 0;
        qint64 shownAt = -1;
        QTimer ticker;
        ticker.setInterval(20);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            const qint64 now = clock.elapsed();
            longestGapMs = std::max(longestGapMs, now - last);
            last = now;
            auto* dlg = qobject_cast<CDlgWaitingProgress*>(QApplication::activeModalWidget());
            if (cancelledAtMs >= 0 || !dlg || !dlg->isVisible()
                || !dlg->findChild<QLabel*>("taskLine")->text().startsWith(taskPrefix))
                return;
            if (shownAt < 0) {
                shownAt = now;
                if (onShown)
                    onShown();
            } else if (now - shownAt >= 300) {
                cancelledAtMs = now;
                dlg->reject();
            }
        });
        ticker.start();
        action();
        endedAtMs = clock.elapsed();
        longestGapMs = std::max(longestGapMs, endedAtMs - last);
    }
};

// A server that stops answering during a small FTP save (no progress
// dialog while it answers): the window goes on with its events, Cancel ends
// the save within a couple of seconds, and the server's file is as it was.
TEST_F(RemoteSave, CancellingASmallFtpSaveOnAStoppedServerKeepsTheServersFile)
{
    FtpPeerOptions options;
    options.stallStorAfter = 1000;
    StartPeers(options);
    QDir().mkpath(m_ftp->Home() + "/dir");
    WriteFileBytes(m_ftp->Home() + "/dir/a.txt", "old");
    CVorlindelDoc* pDoc = OpenDoc(MakeLocal("a.txt", 3000), "ftp site", "/dir/a.txt");
    const QString path = pDoc->GetFilePath();
    Edit(pDoc, "edit\n");
    CancelWatch watch;
    int nSaved = -1;
    watch.Run([&] { nSaved = pDoc->OnFileSave(); }, "Saving", [this] { m_ftp->Pause(); });
    m_ftp->Resume();
    EXPECT_EQ(nSaved, 0);
    ASSERT_GE(watch.cancelledAtMs, 0) << "no waiting dialog came up";
    EXPECT_LT(watch.endedAtMs - watch.cancelledAtMs, 5000);
    EXPECT_LT(watch.longestGapMs, 500);
    EXPECT_EQ(ReadFileBytes(m_ftp->Home() + "/dir/a.txt"), "old");
    ExpectUnsaved(pDoc, path, "ftp site", "/dir/a.txt");
    ASSERT_EQ(m_messages->texts.size(), 2) << m_messages->texts.join("|").toStdString();
    // The stopped server could not be asked to remove the hidden copy: the
    // message names it.
    EXPECT_TRUE(m_messages->texts[1].startsWith("Failed to save FTP File \"/dir/a.txt\": \r\nCancelled!"))
        << m_messages->texts[1].toStdString();
    EXPECT_TRUE(m_messages->texts[1].contains("\"/dir/.CVsave")) << m_messages->texts[1].toStdString();
}

// Opening a remote document by its name (the recent-files lists) connects
// behind the waiting dialog: a stopped server never freezes the window, and
// Cancel ends the open.
TEST_F(RemoteSave, OpeningByNameFromAStoppedServerCanBeCancelled)
{
    StartPeers();
    WriteFileBytes(m_ftp->Home() + "/small.txt", "small");
    WriteFileBytes(m_sftp->Root() + "/small.txt", "small");
    for (const bool bSftp : {false, true}) {
        SCOPED_TRACE(bSftp ? "SFTP" : "FTP");
        const auto pause = [&](bool bPause) {
            if (bSftp)
                bPause ? m_sftp->Pause() : m_sftp->Resume();
            else
                bPause ? m_ftp->Pause() : m_ftp->Resume();
        };
        const QString name = bSftp ? "FTP:\\\\sftp site:/small.txt" : "FTP:\\\\ftp site:/small.txt";
        pause(true);
        CancelWatch watch;
        int nOpened = -1;
        watch.Run([&] { nOpened = OpenDocumentData(name); }, "Connecting to 127.0.0.1");
        pause(false);
        EXPECT_EQ(nOpened, 0);
        ASSERT_GE(watch.cancelledAtMs, 0) << "no waiting dialog came up";
        EXPECT_LT(watch.endedAtMs - watch.cancelledAtMs, 5000);
        EXPECT_LT(watch.longestGapMs, 500);
        EXPECT_EQ(g_PendingOpen.m_pBuffer, nullptr);
        g_PendingOpen.Clear();
        EXPECT_EQ(HeldTempFileCount(), 0);

        // The server answers again: the same open works.
        m_messages->Clear();
        ASSERT_EQ(OpenDocumentData(name), 1);
        EXPECT_EQ(TakeOpenedCopy(), "small");
        EXPECT_EQ(m_messages->texts, QStringList());
    }
}

TEST_F(RemoteSave, FailuresLeaveTheDocumentChangedAndNoTemporaryFile)
{
    StartPeers();
    QDir().mkpath(m_ftp->Home() + "/dir/a.txt");
    CVorlindelDoc* pDoc = OpenDoc(MakeLocal("a.txt", 100), "ftp site", "/dir/a.txt");
    const QString path = pDoc->GetFilePath();
    Edit(pDoc, "edit\n");

    // A directory where the file should go: the server's reply is shown.
    EXPECT_EQ(pDoc->OnFileSave(), 0);
    ASSERT_EQ(m_messages->texts.size(), 1);
    EXPECT_TRUE(m_messages->texts[0].startsWith("Failed to save FTP File \"/dir/a.txt\": \r\n"));
    EXPECT_GT(m_messages->texts[0].size(), QString("Failed to save FTP File \"/dir/a.txt\": \r\n").size());
    ExpectUnsaved(pDoc, path, "ftp site", "/dir/a.txt");
    QDir().rmdir(m_ftp->Home() + "/dir/a.txt");
    EXPECT_EQ(pDoc->OnFileSave(), 1) << "the next Save tries again";
    EXPECT_TRUE(ReadFileBytes(m_ftp->Home() + "/dir/a.txt") == Content(pDoc));

    // The server stops while a large document uploads: the client's text.
    m_messages->Clear();
    CVorlindelDoc* pLarge = OpenDoc(MakeLocal("big.txt", 30 << 20), "ftp site", "/big.txt");
    Edit(pLarge, "edit\n");
    WhenShown([this](QWidget*) { m_ftp->Stop(); });
    EXPECT_EQ(pLarge->OnFileSave(), 0);
    ASSERT_EQ(m_messages->texts.size(), 1);
    EXPECT_TRUE(m_messages->texts[0].startsWith("Failed to save FTP File \"/big.txt\": \r\n"))
        << m_messages->texts[0].toStdString();
    ExpectUnsaved(pLarge, "FTP:\\\\ftp site:/big.txt", "ftp site", "/big.txt");

    // Unknown site, and no password given: no message of its own.
    m_messages->Clear();
    SiteSpec asking = SftpSite("asking");
    UseSites({asking});
    for (const char* site : {"nowhere", "asking"}) {
        CVorlindelDoc* pOther = OpenDoc(MakeLocal("b.txt", 10), site, "/b.txt");
        Edit(pOther, "x");
        EXPECT_EQ(pOther->OnFileSave(), 0);
        EXPECT_EQ(m_messages->texts, QStringList()) << site;
        ExpectUnsaved(pOther, QString("FTP:\\\\%1:/b.txt").arg(site), site, "/b.txt");
    }

    // A wrong SFTP password: the connection's message, and the password is
    // asked again at the next try.
    answers = QStringList{"wrong", "wrong"};
    prompts.clear();
    CVorlindelDoc* pSftp = OpenDoc(MakeLocal("c.txt", 10), "asking", "/c.txt");
    Edit(pSftp, "x");
    for (int i = 0; i < 2; ++i) {
        m_messages->Clear();
        EXPECT_EQ(pSftp->OnFileSave(), 0);
        ASSERT_EQ(m_messages->texts.size(), 1);
        EXPECT_TRUE(m_messages->texts[0].startsWith("Failed to open FTP connection:\r\n"));
        EXPECT_FALSE(g_mapSitePasswords.contains("asking"));
    }
    EXPECT_EQ(prompts, QStringList(2, "asking"));
    ExpectUnsaved(pSftp, "FTP:\\\\asking:/c.txt", "asking", "/c.txt");

    // Without a view the save fails, so a close-and-save keeps the text.
    m_messages->Clear();
    CVorlindelDoc* pViewless = OpenDoc(MakeLocal("d.txt", 10), "asking", "/d.txt");
    pViewless->RemoveWatcher(pViewless->GetFirstView());
    EXPECT_EQ(pViewless->SaveRemoteDocument("asking", "/d.txt"), 0);
    EXPECT_EQ(m_messages->texts, QStringList{"Serialize(CArchive& ar) View not found."});
}

// Scripts the save browser: the site, the folder and the name, then OK.
void ChooseInSaveBrowser(const QString& site, const QString& dir, const QString& name)
{
    WhenShown([=](QWidget* w) {
        auto* browser = dynamic_cast<CFTPFileList*>(w);
        ASSERT_TRUE(browser);
        ASSERT_EQ(browser, g_saveAsBrowser);
        EXPECT_EQ(browser->IsSaveMode(), 1);
        const int index = browser->GetSiteCombo()->findText(site);
        browser->GetSiteCombo()->setCurrentIndex(index);
        emit browser->GetSiteCombo()->activated(index);
        browser->GetDirCombo()->setEditText(dir);
        browser->OnBrowse();
        browser->GetNameBox()->setText(name);
        browser->OnOK();
    });
}

// A large local document read in place goes to a site: the name is asked
// first, the text is streamed behind the progress dialog (no copy of the
// file is made), and the document takes the remote name and closes the
// document that had it.
TEST_F(RemoteSave, SaveAsFtpFileMakesTheDocumentThatRemoteFile)
{
    StartPeers();
    QDir().mkpath(m_ftp->Home() + "/up");
    const QString local = MakeLocal("big.txt", 20 << 20);
    CVorlindelDoc* pDoc = OpenDoc(local);
    ASSERT_EQ(pDoc->m_bMapped, 1);
    ASSERT_EQ(pDoc->m_bTempCopy, 0) << "read in place";
    Edit(pDoc, "edit\n");
    // Another document whose file changes meanwhile: no outside change is
    // reported while the upload runs.
    const QString watched = MakeLocal("watched.txt", 10);
    CVorlindelDoc* pWatched = OpenDoc(watched);
    WriteFileBytes(watched, "changed by another program");
    int bReportedDuringUpload = -1;

    // Cancelled: nothing changes, and nothing was copied.
    WhenShown([](QWidget* w) { static_cast<QDialog*>(w)->reject(); });
    EXPECT_EQ(pDoc->OnSaveAsFtpFile(), 0);
    EXPECT_TRUE(pDoc->m_bMapped && !pDoc->m_bTempCopy);
    EXPECT_EQ(pDoc->GetFilePath(), local);
    EXPECT_EQ(pDoc->m_bRemote, 0);
    EXPECT_EQ(m_frame.calls, QStringList());
    EXPECT_EQ(g_bSavingAsRemote, 0);

    ChooseInSaveBrowser("ftp site", "/up", "big.cfg");
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [&] {
        // The upload's dialog, not the save browser's listing.
        auto* dlg = qobject_cast<CDlgWaitingProgress*>(QApplication::activeModalWidget());
        if (dlg && dlg->findChild<QLabel*>("taskLine")->text().startsWith("Saving") && bReportedDuringUpload < 0) {
            int bChanged = 0, bRemoved = 0;
            bReportedDuringUpload = pWatched->CheckChangedOnDisk(bChanged, bRemoved) || bChanged || bRemoved;
        }
    });
    poll->start(1);
    View(pDoc).calls.clear();
    ASSERT_EQ(pDoc->OnSaveAsFtpFile(), 1) << m_messages->texts.join("|").toStdString();
    delete poll;
    EXPECT_EQ(bReportedDuringUpload, 0);
    EXPECT_EQ(g_bSavingAsRemote, 0);
    int bChanged = 0, bRemoved = 0;
    pWatched->CheckChangedOnDisk(bChanged, bRemoved);
    EXPECT_EQ(bChanged, 1) << "reported once the upload is over";

    const QString name = "FTP:\\\\ftp site:/up/big.cfg";
    EXPECT_EQ(pDoc->GetFilePath(), name);
    EXPECT_EQ(pDoc->m_bRemote, 1);
    EXPECT_EQ(pDoc->m_strSite, "ftp site");
    EXPECT_EQ(pDoc->m_strRemotePath, "/up/big.cfg");
    EXPECT_EQ(pDoc->IsChanged(), 0);
    EXPECT_TRUE(ReadFileBytes(m_ftp->Home() + "/up/big.cfg") == Content(pDoc));
    EXPECT_EQ(m_frame.calls, (QStringList{"close:" + name + ":0", "rename:" + local + ">" + name, "icon:" + name,
                                          "activate:" + name, "recent:" + name}));
    const std::vector<std::string>& calls = View(pDoc).calls;
    EXPECT_NE(std::find(calls.begin(), calls.end(), "filetype"), calls.end()) << "the extension changed";
    EXPECT_NE(std::find(calls.begin(), calls.end(), "reload"), calls.end());
    EXPECT_EQ(std::find(calls.begin(), calls.end(), "msg" + std::to_string(WM_TEXT_RELOADED)), calls.end())
        << "no compare window compares again";

    // No copy was made: the document goes on reading the local file
    // through its descriptor, checked before each later save.
    EXPECT_TRUE(pDoc->m_bMapped && !pDoc->m_bTempCopy);
    EXPECT_EQ(pDoc->ReadFileChanged(), 0);

    // A later Save uploads there again.
    Edit(pDoc, "more\n");
    ASSERT_EQ(pDoc->OnFileSave(), 1);
    EXPECT_TRUE(ReadFileBytes(m_ftp->Home() + "/up/big.cfg") == Content(pDoc));
    EXPECT_EQ(m_messages->texts, QStringList());
}

// Another user appends to the file on the server after the open: the Save
// asks, No leaves the server's file, Yes writes over it; a later Save of a
// file nobody else changed asks nothing.
TEST_F(RemoteSave, ASaveAsksWhenTheServersFileChangedSinceTheOpen)
{
    StartPeers();
    for (const QString& site : {QStringLiteral("ftp site"), QStringLiteral("sftp site")}) {
        SCOPED_TRACE(site.toStdString());
        const QString root = site == "ftp site" ? m_ftp->Home() : m_sftp->Root();
        const QString name = "FTP:\\\\" + site + ":/shared.txt";
        WriteFileBytes(root + "/shared.txt", "first\n");
        ASSERT_EQ(OpenDocumentData(name), 1);
        m_docs.push_back(std::make_unique<CVorlindelDoc>());
        m_views.push_back(std::make_unique<RecordingView>());
        CVorlindelDoc* pDoc = m_docs.back().get();
        pDoc->AddWatcher(m_views.back().get());
        m_views.back()->m_nSavedVersion = pDoc->m_pBuffer->GetCurrentVersion();
        m_copies << QFileInfo(pDoc->m_strMappedPath).fileName();
        pDoc->m_strPath = name;
        Edit(pDoc, "mine\n");
        WriteFileBytes(root + "/shared.txt", "first\nanother user's line\n");
        for (int answer : {IDNO, IDYES}) {
            m_messages.reset();
            m_messages = std::make_unique<MessageRecorder>(answer);
            EXPECT_EQ(pDoc->OnFileSave(), answer == IDYES ? 1 : 0);
            EXPECT_EQ(m_messages->texts, QStringList{"\"" + name +
                                                     "\" has been modified on the server since it was opened or last "
                                                     "saved. Do you want to save over it?"});
            EXPECT_EQ(ReadFileBytes(root + "/shared.txt"),
                      answer == IDYES ? QByteArray("mine\nfirst\n") : QByteArray("first\nanother user's line\n"));
        }
        m_messages.reset();
        m_messages = std::make_unique<MessageRecorder>(IDYES);
        Edit(pDoc, "again\n");
        EXPECT_EQ(pDoc->OnFileSave(), 1);
        EXPECT_TRUE(m_messages->texts.isEmpty()) << m_messages->texts.join("|").toStdString();
        EXPECT_EQ(ReadFileBytes(root + "/shared.txt"), "again\nmine\nfirst\n");
    }
}

// A failed Save As keeps the name, and the flag is down again.
TEST_F(RemoteSave, AFailedSaveAsFtpFileChangesNothing)
{
    FtpPeerOptions options;
    options.refuseStor = 1;
    StartPeers(options);
    QDir().mkpath(m_ftp->Home() + "/up");
    const QString local = MakeLocal("x.txt", 100);
    CVorlindelDoc* pDoc = OpenDoc(local);
    Edit(pDoc, "edit\n");
    ChooseInSaveBrowser("ftp site", "/up", "x.txt");
    EXPECT_EQ(pDoc->OnSaveAsFtpFile(), 0);
    ASSERT_EQ(m_messages->texts.size(), 1);
    EXPECT_TRUE(m_messages->texts[0].startsWith("Failed to save FTP File \"/up/x.txt\": \r\n"));
    EXPECT_EQ(m_frame.calls, QStringList());
    EXPECT_EQ(pDoc->m_bRemote, 0);
    ExpectUnsaved(pDoc, local, QString(), QString());
}

// Another user makes the name after the save browser's OK (which found it
// free and asked nothing): the save asks before it replaces that file. No
// keeps it and says nothing more; Yes saves over it.
TEST_F(RemoteSave, SaveAsFtpFileAsksAboutANameMadeAfterTheBrowsersOk)
{
    StartPeers();
    QDir().mkpath(m_ftp->Home() + "/up");
    const QString local = MakeLocal("late.txt", 100);
    CVorlindelDoc* pDoc = OpenDoc(local);
    Edit(pDoc, "edit\n");
    const QString question = "FTP file \"/up/late.txt\" already exists. Do you want to overwrite it?";
    for (const int answer : {IDNO, IDYES}) {
        SCOPED_TRACE(answer);
        QFile::remove(m_ftp->Home() + "/up/late.txt");
        m_messages.reset();
        m_messages = std::make_unique<MessageRecorder>(answer);
        WhenShown([this](QWidget* w) {
            auto* browser = dynamic_cast<CFTPFileList*>(w);
            ASSERT_TRUE(browser);
            const int index = browser->GetSiteCombo()->findText("ftp site");
            browser->GetSiteCombo()->setCurrentIndex(index);
            emit browser->GetSiteCombo()->activated(index);
            browser->GetDirCombo()->setEditText("/up");
            browser->OnBrowse();
            browser->GetNameBox()->setText("late.txt");
            browser->OnOK();
            WriteFileBytes(m_ftp->Home() + "/up/late.txt", "another user's");
        });
        EXPECT_EQ(pDoc->OnSaveAsFtpFile(), answer == IDYES ? 1 : 0);
        EXPECT_EQ(m_messages->texts, QStringList{question});
        if (answer == IDNO) {
            EXPECT_EQ(ReadFileBytes(m_ftp->Home() + "/up/late.txt"), "another user's");
            ExpectUnsaved(pDoc, local, QString(), QString());
        } else {
            EXPECT_TRUE(ReadFileBytes(m_ftp->Home() + "/up/late.txt") == Content(pDoc));
        }
    }
}

// Another user makes a folder under the name after the save browser's OK:
// the save refuses it by name before anything is sent (no question calls
// it an FTP file, nothing is uploaded beside it or written in its place).
TEST_F(RemoteSave, SaveAsFtpFileOntoAFolderMadeAfterTheBrowsersOkSendsNothing)
{
    StartPeers();
    for (const QString& site : {QStringLiteral("ftp site"), QStringLiteral("sftp site")}) {
        SCOPED_TRACE(site.toStdString());
        const bool bFtp = site == "ftp site";
        const QString root = bFtp ? m_ftp->Home() : m_sftp->Root();
        QDir().mkpath(root + "/tree");
        const QString local = MakeLocal(bFtp ? "a.txt" : "b.txt", 100);
        CVorlindelDoc* pDoc = OpenDoc(local);
        Edit(pDoc, "edit\n");
        m_messages->Clear();
        WhenShown([site, root](QWidget* w) {
            auto* browser = dynamic_cast<CFTPFileList*>(w);
            ASSERT_TRUE(browser);
            const int index = browser->GetSiteCombo()->findText(site);
            browser->GetSiteCombo()->setCurrentIndex(index);
            emit browser->GetSiteCombo()->activated(index);
            browser->GetDirCombo()->setEditText("/tree");
            browser->OnBrowse();
            browser->GetNameBox()->setText("dirname");
            browser->OnOK();
            QDir().mkpath(root + "/tree/dirname/inside");
        });
        EXPECT_EQ(pDoc->OnSaveAsFtpFile(), 0);
        EXPECT_EQ(m_messages->texts, QStringList{"Failed to save FTP File \"/tree/dirname\": \r\n\"/tree/dirname\" on "
                                                 "the server is a folder, not a file; it was left as it is."});
        EXPECT_EQ(WritesSent(bFtp), QStringList());
        EXPECT_EQ(QDir(root + "/tree").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{"dirname"});
        EXPECT_EQ(QDir(root + "/tree/dirname").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{"inside"});
        ExpectUnsaved(pDoc, local, QString(), QString());
    }
}

// A remote file in a folder the user may not write: Save asks whether to
// write the file in place; No saves nothing and keeps the document
// changed, Yes writes it in place.
TEST_F(RemoteSave, ASaveIntoAFolderTheUserMayNotWriteAsksToWriteInPlace)
{
    FtpPeerOptions options;
    options.noCreateFolders = {"ro"};
    QDir().mkpath(m_tmp.path() + "/ftp/home/ro");
    StartPeers(options);
    WriteFileBytes(m_ftp->Home() + "/ro/a.txt", "old");
    CVorlindelDoc* pDoc = OpenDoc(MakeLocal("a.txt", 100), "ftp site", "/ro/a.txt");
    Edit(pDoc, "edit\n");
    for (const int answer : {IDNO, IDYES}) {
        SCOPED_TRACE(answer);
        m_messages.reset();
        m_messages = std::make_unique<MessageRecorder>(answer);
        EXPECT_EQ(pDoc->OnFileSave(), answer == IDYES ? 1 : 0);
        ASSERT_FALSE(m_messages->texts.isEmpty());
        EXPECT_TRUE(m_messages->texts[0].startsWith("The server refused to make a new file beside \"/ro/a.txt\":"))
            << m_messages->texts[0].toStdString();
        if (answer == IDNO) {
            ASSERT_EQ(m_messages->texts.size(), 2);
            EXPECT_TRUE(m_messages->texts[1].startsWith("Failed to save FTP File \"/ro/a.txt\": \r\n"));
            EXPECT_TRUE(m_messages->texts[1].endsWith("\r\nThe server's file was not changed."));
            EXPECT_EQ(ReadFileBytes(m_ftp->Home() + "/ro/a.txt"), "old");
            ExpectUnsaved(pDoc, "FTP:\\\\ftp site:/ro/a.txt", "ftp site", "/ro/a.txt");
        } else {
            EXPECT_EQ(m_messages->texts.size(), 1);
            EXPECT_EQ(pDoc->IsChanged(), 0);
            EXPECT_TRUE(ReadFileBytes(m_ftp->Home() + "/ro/a.txt") == Content(pDoc));
        }
    }
    EXPECT_EQ(QDir(m_ftp->Home() + "/ro").entryList(QDir::Files | QDir::Hidden), QStringList{"a.txt"});
}

// The application installs the remote code at start-up; a password typed at
// its prompt lives only in memory and is wiped at exit. Its exit releases
// the SFTP library for good, so this suite runs after every other.
using AppRemoteFilesExit = AppRemoteFiles;
TEST_F(AppRemoteFilesExit, StartUpInstallsItAndTypedPasswordsNeverReachTheDisk)
{
    const QString typed = QStringLiteral("Typed-Secret-4711");
    const QString sites = QStringLiteral("<CV><Node Name=\"asking\" IP=\"127.0.0.1\" User=\"u\" Password=\"\" "
                                         "Port=\"21\" Protocol=\"FTP\" SavePassword=\"N\" Dir=\"\"/></CV>");
    g_pInternetSession = nullptr;
    CStartupHooks saved = g_startupHooks;
    {
        CVorlindelApp app({});
        // The application chose the data folder.
        WriteFileBytes(g_szDataDir + "/FTP_SERVER.XML", sites.toUtf8());
        EXPECT_NE(dynamic_cast<CAppRemoteFiles*>(GetRemoteFiles()), nullptr);
        CallHook(g_startupHooks.giveReleasersToLaterPools);
        CallHook(g_startupHooks.openInternetSession);
        ASSERT_NE(g_pInternetSession, nullptr);
        EXPECT_EQ(g_pInternetSession->GetAgent(), "Corvantis");
        CallHook(g_startupHooks.loadFtpSites);
        ASSERT_NE(g_pSiteList, nullptr);

        QTimer watchdog;
        CloseModalWindowsOnTimeout(watchdog, "the password prompt was left open");
        WhenShown([&](QWidget* w) {
            QTest::keyClicks(w->findChild<QLineEdit*>(QString::number(IDC_FTP_PASSWORD_EDIT)), typed);
            QTest::mouseClick(w->findChild<QPushButton*>("1"), Qt::LeftButton);
        });
        watchdog.start();
        QString host, user, password;
        int port = 0, bSftp = 0;
        EXPECT_EQ(GetRemoteFiles()->GetFtpSiteLogin("asking", host, user, password, port, bSftp), 1);
        watchdog.stop();
        EXPECT_EQ(password, typed);
        password.clear();

        CallHook(g_startupHooks.saveFtpSites);
        EXPECT_EQ(g_pSiteList, nullptr);
        CallHook(g_startupHooks.closeFtpConnection);
        CallHook(g_startupHooks.closeInternetSession);
        EXPECT_EQ(g_pInternetSession, nullptr);
        CallHook(g_startupHooks.cleanUpSftp);
        EXPECT_TRUE(g_mapSitePasswords.isEmpty());
    }
    g_startupHooks = saved;
    EXPECT_TRUE(QFile::exists(g_szDataDir + "/FTP_SERVER.XML")) << "the site list was saved";
    EXPECT_EQ(FilesHolding(m_tmp.path(), typed), QStringList());
}

}  // namespace

#include "tests/support/offscreen_test_main.h"
