// The application's remote-file code for the document and the remote hooks
// of start-up and exit, against the SFTP test server.

#include "app/ui/app_remote_files.h"

#include "app/startup_hooks.h"
#include "app/ui/vorlindel_app.h"
#include "core/temp_file_list.h"
#include "core/wait_progress.h"
#include "document/open_document.h"
#include "editor/edit_base.h"
#include "remote/remote_connection.h"
#include "remote/ui/dlg_ftp_password.h"
#include "text/dynamic_buffer.h"
#include "tests/editor/editor_pool_environment.h"
#include "tests/remote/remote_fixture.h"
#include "tests/support/file_bytes.h"
#include "tests/support/modal_window.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QLineEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTest>
#include <QTimer>

#include <unistd.h>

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

    ASSERT_EQ(OpenDocumentData("FTP:\\\\ftp site:/small.bin"), 1);
    EXPECT_TRUE(TakeOpenedCopy() == bytes.left(100 * 1000));
    ASSERT_EQ(OpenDocumentData("FTP:\\\\ftp site:/large.bin"), 1);
    EXPECT_TRUE(TakeOpenedCopy() == bytes);
    ASSERT_EQ(OpenDocumentData("FTP:\\\\sftp site:/doc.bin"), 1);
    EXPECT_TRUE(TakeOpenedCopy() == bytes);

    ASSERT_EQ(ConnectCurrentSiteSftp(), 1);
    ASSERT_EQ(OpenDocumentData("FTP:\\\\sftp site:/doc.bin", nullptr, &g_sftpSession), 1);
    EXPECT_TRUE(TakeOpenedCopy() == bytes);
    EXPECT_EQ(IsSftpAlive(&g_sftpSession), 1);
    EXPECT_EQ(HeldTempFileCount(), 0);
    EXPECT_EQ(g_pWaitingProgress.load(), nullptr);
    const QStringList unexpected = m_messages->texts.filter("could not");
    EXPECT_EQ(unexpected, QStringList());
}

// The application installs the remote code at start-up; a password typed at
// its prompt lives only in memory and is wiped at exit.
TEST_F(AppRemoteFiles, StartUpInstallsItAndTypedPasswordsNeverReachTheDisk)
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
