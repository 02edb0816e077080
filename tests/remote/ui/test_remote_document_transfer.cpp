// Opening and saving remote documents behind the waiting dialog, against the
// loopback peers.

#include "remote/ui/remote_document_transfer.h"

#include "core/app_settings.h"
#include "core/batch_progress.h"
#include "core/ui/dlg_waiting_progress.h"
#include "platform/app_services.h"
#include "platform/message_box.h"
#include "remote/remote_transfer.h"
#include "tests/remote/remote_fixture.h"
#include "tests/support/file_bytes.h"
#include "tests/support/modal_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTest>
#include <QThread>
#include <QTimer>

namespace {

QByteArray RandomBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator gen(7);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(gen.generate() & 0xFF);
    return bytes;
}

// What a waiting dialog showed when it went away.
struct Seen {
    int dialogs = 0;
    QString task;
    bool cancelShown = false;
    int64_t total = -1;
};

class DialogWatcher : public QObject {
public:
    DialogWatcher() { qApp->installEventFilter(this); }
    ~DialogWatcher() override { qApp->removeEventFilter(this); }

    bool eventFilter(QObject* pObject, QEvent* pEvent) override
    {
        if (pEvent->type() == QEvent::Hide)
            if (auto* dlg = qobject_cast<CDlgWaitingProgress*>(pObject)) {
                ++seen.dialogs;
                seen.task = dlg->findChild<QLabel*>("taskLine")->text();
                seen.cancelShown = !dlg->findChild<QPushButton*>("cancelButton")->isHidden();
                seen.total = dlg->GetTotal();
            }
        return false;
    }

    Seen seen;
};

class NullStatus : public CBatchProgress {
public:
    void SetStatusText(const QString&) override {}
    void SetProgressPercent(int) override {}
    void RefreshResultList() override {}
    void SetFinished() override {}
};

bool AnyWaitingDialogVisible()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<CDlgWaitingProgress*>(w) && w->isVisible())
            return true;
    return false;
}

class DocumentTransfer : public RemoteTest {
protected:
    void SetUp() override
    {
        RemoteTest::SetUp();
        m_local = m_tmp.path() + "/local";
        ASSERT_TRUE(QDir().mkpath(m_local));
        CloseModalWindowsOnTimeout(m_watchdog, "a waiting dialog was left open");
        // A transfer's dialog is rightly open when a tick comes on a slow
        // machine: only a dialog left open for minutes is a fault.
        m_watchdog.setInterval(120000);
        m_watchdog.start();
    }
    void TearDown() override
    {
        m_watchdog.stop();
        m_conn.reset();
        SetCancelRequested(0);
        RemoteTest::TearDown();
    }

    CFtpConnection* ConnectFtp(const FtpPeerOptions& options = {})
    {
        FtpPeer& peer = Ftp(options);
        QString error;
        m_conn.reset(::OpenFtpConnection(peer.Host(), peer.User(), peer.Password(), peer.Port(), error));
        EXPECT_TRUE(m_conn) << error.toStdString();
        return m_conn.get();
    }
    CkSFtp* ConnectSftp(const SftpPeerOptions& options = {})
    {
        SftpPeer& peer = Sftp(options);
        EXPECT_EQ(::ConnectSftp(&g_sftpSession, "127.0.0.1", peer.User(), peer.Password(), peer.Port()), 1);
        m_messages->Clear();  // the new host key was accepted
        return &g_sftpSession;
    }

    QString m_local;
    std::unique_ptr<CFtpConnection> m_conn;
    QTimer m_watchdog;
};

// Both directions over both protocols, each with a cancel flag left raised
// before it: the dialog names the task, counts bytes, offers Cancel only
// when opening, and the file arrives whole.
TEST_F(DocumentTransfer, OpenAndSaveRunToTheirEnd)
{
    const QByteArray bytes = RandomBytes(2 * 1000 * 1000);
    for (bool bSftp : {false, true}) {
        SCOPED_TRACE(bSftp ? "SFTP" : "FTP");
        CFtpConnection* pFtp = bSftp ? nullptr : ConnectFtp();
        CkSFtp* pSftp = bSftp ? ConnectSftp() : nullptr;
        const QString root = bSftp ? m_sftp->Root() : m_ftp->Home();
        WriteFileBytes(root + "/doc.txt", bytes);
        WriteFileBytes(m_local + "/copy", "old");
        NullStatus status;

        DialogWatcher open;
        SetCancelRequested(1);
        g_pTransferStatus = &status;
        QString error;
        EXPECT_EQ(OpenRemoteFileWithProgress(pFtp, pSftp, "/doc.txt", m_local + "/copy", 0, error), 1)
            << error.toStdString();
        EXPECT_TRUE(ReadFileBytes(m_local + "/copy") == bytes);
        EXPECT_EQ(open.seen.dialogs, 1);
        EXPECT_EQ(open.seen.task, "Opening /doc.txt");
        EXPECT_TRUE(open.seen.cancelShown);
        EXPECT_EQ(open.seen.total, bytes.size());
        EXPECT_EQ(g_pWaitingProgress.load(), nullptr);
        EXPECT_EQ(g_pTransferStatus.load(), nullptr);

        DialogWatcher save;
        SetCancelRequested(1);
        WriteFileBytes(m_local + "/copy", bytes + "more");
        EXPECT_EQ(SaveRemoteFileWithProgress(pFtp, pSftp, m_local + "/copy", "/doc.txt", error), 1)
            << error.toStdString();
        EXPECT_TRUE(ReadFileBytes(root + "/doc.txt") == bytes + "more");
        EXPECT_EQ(save.seen.dialogs, 1);
        EXPECT_EQ(save.seen.task, "Saving /doc.txt");
        EXPECT_TRUE(save.seen.cancelShown);
        EXPECT_EQ(save.seen.total, bytes.size() + 4);
        EXPECT_EQ(g_pWaitingProgress.load(), nullptr);
        EXPECT_TRUE(m_messages->texts.isEmpty());
    }
}

TEST_F(DocumentTransfer, ATransferThatFailsAtOnceClosesItsDialog)
{
    CFtpConnection* pFtp = ConnectFtp();
    CkSFtp* pSftp = ConnectSftp();
    QString error;
    EXPECT_EQ(OpenRemoteFileWithProgress(pFtp, nullptr, "/missing", m_local + "/copy", 0, error), 0);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(QFile::exists(m_local + "/copy"));
    EXPECT_EQ(SaveRemoteFileWithProgress(nullptr, pSftp, m_local + "/missing", "/x", error), 0);
    EXPECT_EQ(error, "Fail to read local file!");
    EXPECT_FALSE(AnyWaitingDialogVisible());
    EXPECT_EQ(g_pWaitingProgress.load(), nullptr);
}

// The peer is frozen, so the download is surely under way when the user
// cancels; the question is answered Yes, and the open ends "Cancelled!"
// once the peer answers again, the old local file as it was.
TEST_F(DocumentTransfer, CancellingAnOpenAsksAndEndsIt)
{
    CkSFtp* pSftp = ConnectSftp();
    WriteFileBytes(m_sftp->Root() + "/big", RandomBytes(3 * 1000 * 1000));
    WriteFileBytes(m_local + "/copy", "old");
    m_sftp->Pause();
    WhenShown([this](QWidget* w) {
        QTest::mouseClick(w->findChild<QPushButton*>("cancelButton"), Qt::LeftButton);
        m_sftp->Resume();
    });
    QString error;
    EXPECT_EQ(OpenRemoteFileWithProgress(nullptr, pSftp, "/big", m_local + "/copy", 0, error), 0);
    EXPECT_EQ(error, "Cancelled!");
    EXPECT_EQ(m_messages->texts.size(), 1) << "the stop question";
    EXPECT_EQ(ReadFileBytes(m_local + "/copy"), "old");
    EXPECT_EQ(QDir(m_local).entryList(QDir::Files | QDir::Hidden), QStringList{"copy"});
    EXPECT_FALSE(AnyWaitingDialogVisible());
}


// Polls until the condition holds, then acts once (on the UI thread, also
// while a modal dialog runs). The poll ends with the returned timer.
std::unique_ptr<QTimer> WhenTrue(std::function<bool()> condition, std::function<void()> action)
{
    auto poll = std::make_unique<QTimer>();
    poll->setInterval(5);
    QTimer* p = poll.get();
    QObject::connect(p, &QTimer::timeout, [p, condition, action] {
        if (!condition())
            return;
        p->stop();
        action();
    });
    poll->start();
    return poll;
}

QStringList HiddenSaveFiles(const QString& folder)
{
    return QDir(folder).entryList({QString::fromLatin1(REMOTE_SAVE_PREFIX) + "*"}, QDir::Files | QDir::Hidden);
}

// The server stops taking the upload after 1 MiB; then it is killed or the
// user cancels. The server's old file stays byte for byte, and the save
// fails. No idle time-out bounds the SFTP waits: only the cancel ends them.
TEST_F(DocumentTransfer, ASaveCutOffKeepsTheServersOldFile)
{
    const QByteArray old = RandomBytes(300 * 1000);
    const QByteArray bytes = RandomBytes(4 * 1024 * 1024);
    WriteFileBytes(m_local + "/copy", bytes);
    struct Case {
        bool bSftp;
        bool bCancel;
    };
    struct TimeOut {
        int64_t old = g_nSftpTimeOut;
        ~TimeOut() { g_nSftpTimeOut = old; }
    } restore;
    g_nSftpTimeOut = 0;
    for (const Case c : {Case{false, false}, Case{true, false}, Case{false, true}, Case{true, true}}) {
        SCOPED_TRACE(std::string(c.bSftp ? "SFTP" : "FTP") + (c.bCancel ? " cancel" : " kill"));
        CFtpConnection* pFtp = nullptr;
        CkSFtp* pSftp = nullptr;
        QString root;
        std::function<bool()> stalled;
        std::function<void()> kill;
        if (c.bSftp) {
            SftpPeerOptions options;
            options.stallWritesAfter = 1024 * 1024;
            pSftp = ConnectSftp(options);
            root = m_sftp->Root();
            stalled = [this] { return m_sftp->Log().contains("write stalled"); };
            kill = [this] { m_sftp->Kill(); };
        } else {
            FtpPeerOptions options;
            options.stallStorAfter = 1024 * 1024;
            pFtp = ConnectFtp(options);
            root = m_ftp->Home();
            stalled = [this] { return m_ftp->Commands().contains("(upload stalled)"); };
            kill = [this] { m_ftp->Kill(); };
        }
        WriteFileBytes(root + "/doc.txt", old);
        std::unique_ptr<QTimer> poll = WhenTrue(stalled, c.bCancel ? std::function<void()>([] {
            QTest::mouseClick(QApplication::activeModalWidget()->findChild<QPushButton*>("cancelButton"),
                              Qt::LeftButton);
        }) : kill);
        QString error;
        EXPECT_EQ(SaveRemoteFileWithProgress(pFtp, pSftp, m_local + "/copy", "/doc.txt", error), 0);
        EXPECT_TRUE(ReadFileBytes(root + "/doc.txt") == old);
        // A hidden file the stopped server still holds is named: the next
        // connection removes it.
        if (c.bCancel)
            EXPECT_TRUE(error == "Cancelled!" || error.startsWith("Cancelled!\r\nThe server may still hold the "
                                                                  "unfinished copy \"/.CVsave"))
                << error.toStdString();
        else
            EXPECT_FALSE(error.isEmpty());
        EXPECT_FALSE(error.contains("incomplete")) << error.toStdString();
        EXPECT_FALSE(AnyWaitingDialogVisible());
        m_conn.reset();
        g_sftpSession.Disconnect();
        SetCancelRequested(0);
    }
}

// The server carries out the save's rename and never answers it. Stop
// (Cancel, then Yes) ends the save within a few seconds, its own session
// included, long before the idle time-out. The text says the rename may
// have been done.
TEST_F(DocumentTransfer, StopEndsASaveWhoseRenameNeverAnswers)
{
    struct TimeOut {
        int64_t old = g_nSftpTimeOut;
        ~TimeOut() { g_nSftpTimeOut = old; }
    } restore;
    g_nSftpTimeOut = 20;
    WriteFileBytes(m_local + "/copy", "new");
    for (const bool bSftp : {false, true}) {
        SCOPED_TRACE(bSftp ? "SFTP" : "FTP");
        FtpPeerOptions ftpOptions;
        ftpOptions.afterRenameTo = "/doc.txt";
        ftpOptions.afterRename = "stall";
        SftpPeerOptions sftpOptions;
        sftpOptions.afterRenameTo = "/doc.txt";
        sftpOptions.afterRename = "stall";
        CFtpConnection* pFtp = bSftp ? nullptr : ConnectFtp(ftpOptions);
        CkSFtp* pSftp = bSftp ? ConnectSftp(sftpOptions) : nullptr;
        const QString root = bSftp ? m_sftp->Root() : m_ftp->Home();
        WriteFileBytes(root + "/doc.txt", "old");
        const auto unanswered = [&] {
            return bSftp ? m_sftp->Log().contains("rename unanswered")
                         : m_ftp->Commands().contains("(rename unanswered)");
        };
        QElapsedTimer clock;
        clock.start();
        qint64 nStoppedAt = -1;
        std::unique_ptr<QTimer> poll = WhenTrue(unanswered, [&] {
            nStoppedAt = clock.elapsed();
            QTest::mouseClick(QApplication::activeModalWidget()->findChild<QPushButton*>("cancelButton"),
                              Qt::LeftButton);
        });
        QString error;
        RemoteSaveOutcome outcome = RemoteSaveOutcome::Failed;
        EXPECT_EQ(SaveRemoteFileWithProgress(pFtp, pSftp, m_local + "/copy", "/doc.txt", error, {}, &outcome), 0);
        const qint64 nEndedAt = clock.elapsed();
        ASSERT_GE(nStoppedAt, 0);
        EXPECT_LT(nEndedAt - nStoppedAt, 5000);
        EXPECT_EQ(outcome, RemoteSaveOutcome::MaybeSaved);
        EXPECT_TRUE(error.contains("; it may have done so.")) << error.toStdString();
        EXPECT_EQ(ReadFileBytes(root + "/doc.txt"), "new");
        EXPECT_FALSE(AnyWaitingDialogVisible());
        if (bSftp) {
            EXPECT_FALSE(pSftp->IsConnected()) << "the connection was given up";
        }
        m_conn.reset();
        g_sftpSession.Disconnect();
        SetCancelRequested(0);
    }
}

// A save replaces the file under its name and keeps its permission bits;
// a server that refuses renames gets the file written in place. Nothing
// hidden is left behind.
TEST_F(DocumentTransfer, ASaveRenamesOverTheTargetOrWritesInPlace)
{
    const QByteArray bytes = RandomBytes(700 * 1000);
    WriteFileBytes(m_local + "/copy", bytes);
    for (bool bRefuse : {false, true}) {
        for (bool bSftp : {false, true}) {
            SCOPED_TRACE(std::string(bSftp ? "SFTP" : "FTP") + (bRefuse ? " rename refused" : ""));
            CFtpConnection* pFtp = nullptr;
            CkSFtp* pSftp = nullptr;
            QString root;
            if (bSftp) {
                SftpPeerOptions options;
                options.refuseRename = bRefuse;
                pSftp = ConnectSftp(options);
                root = m_sftp->Root();
            } else {
                FtpPeerOptions options;
                options.refuseRename = bRefuse;
                pFtp = ConnectFtp(options);
                root = m_ftp->Home();
            }
            WriteFileBytes(root + "/doc.txt", "old");
            QFile::setPermissions(root + "/doc.txt", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            QString error;
            EXPECT_EQ(SaveRemoteFileWithProgress(pFtp, pSftp, m_local + "/copy", "/doc.txt", error), 1)
                << error.toStdString();
            EXPECT_TRUE(ReadFileBytes(root + "/doc.txt") == bytes);
            EXPECT_EQ(HiddenSaveFiles(root), QStringList());
            EXPECT_EQ(QFile::permissions(root + "/doc.txt") & 0x7077,
                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            // A new name needs no rename over anything.
            if (!bRefuse) {
                EXPECT_EQ(SaveRemoteFileWithProgress(pFtp, pSftp, m_local + "/copy", "/new.txt", error), 1)
                    << error.toStdString();
                EXPECT_TRUE(ReadFileBytes(root + "/new.txt") == bytes);
            }
            m_conn.reset();
            g_sftpSession.Disconnect();
        }
    }
}

// The server is stopped for good: a confirmed Cancel ends the open within a
// couple of seconds (no time-out of the transfer's), the old local file
// stays, and the connection is given up. No idle time-out bounds the wait.
TEST_F(DocumentTransfer, CancellingAnOpenFromAStoppedServerEndsIt)
{
    struct TimeOut {
        int64_t old = g_nSftpTimeOut;
        ~TimeOut() { g_nSftpTimeOut = old; }
    } restore;
    g_nSftpTimeOut = 0;
    for (const bool bSftp : {false, true}) {
        SCOPED_TRACE(bSftp ? "SFTP" : "FTP");
        CFtpConnection* pFtp = bSftp ? nullptr : ConnectFtp();
        CkSFtp* pSftp = bSftp ? ConnectSftp() : nullptr;
        const QString root = bSftp ? m_sftp->Root() : m_ftp->Home();
        WriteFileBytes(root + "/big", RandomBytes(3 * 1000 * 1000));
        WriteFileBytes(m_local + "/copy", "old");
        bSftp ? m_sftp->Pause() : m_ftp->Pause();
        QElapsedTimer clock;
        clock.start();
        qint64 nCancelledAt = -1;
        WhenShown([&](QWidget* w) {
            nCancelledAt = clock.elapsed();
            QTest::mouseClick(w->findChild<QPushButton*>("cancelButton"), Qt::LeftButton);
        });
        QString error;
        EXPECT_EQ(OpenRemoteFileWithProgress(pFtp, pSftp, "/big", m_local + "/copy", 0, error), 0);
        const qint64 nEndedAt = clock.elapsed();
        ASSERT_GE(nCancelledAt, 0);
        EXPECT_LT(nEndedAt - nCancelledAt, 5000);
        EXPECT_EQ(error, "Cancelled!");
        EXPECT_EQ(ReadFileBytes(m_local + "/copy"), "old");
        EXPECT_EQ(QDir(m_local).entryList(QDir::Files | QDir::Hidden), QStringList{"copy"});
        if (bSftp)
            EXPECT_FALSE(pSftp->IsConnected()) << "the connection was given up";
        else
            EXPECT_TRUE(pFtp->WasCancelled()) << "the connection was given up";
        bSftp ? m_sftp->Resume() : m_ftp->Resume();
    }
}

// The download ends while the stop question is open; the Yes still stops
// the open.
TEST_F(DocumentTransfer, ACancelConfirmedWhileTheOpenEndedStopsIt)
{
    CkSFtp* pSftp = ConnectSftp();
    const QByteArray bytes = RandomBytes(1000 * 1000);
    WriteFileBytes(m_sftp->Root() + "/doc.txt", bytes);
    m_sftp->Pause();
    int nAsked = 0;
    SetMessageBoxHandler([&](const QString&, const QString&, unsigned) {
        ++nAsked;
        m_sftp->Resume();
        // The worker finishes while the question is on screen.
        while (!g_pWaitingProgress.load()->IsClosable())
            QThread::msleep(5);
        return IDYES;
    });
    WhenShown([](QWidget* w) { QTest::mouseClick(w->findChild<QPushButton*>("cancelButton"), Qt::LeftButton); });
    QString error;
    EXPECT_EQ(OpenRemoteFileWithProgress(nullptr, pSftp, "/doc.txt", m_local + "/copy", 0, error), 0);
    EXPECT_EQ(error, "Cancelled!");
    EXPECT_EQ(nAsked, 1);
    EXPECT_FALSE(AnyWaitingDialogVisible());
    SetMessageBoxHandler({});
}
}  // namespace

#include "tests/support/offscreen_test_main.h"
