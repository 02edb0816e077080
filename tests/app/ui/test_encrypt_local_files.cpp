// Encrypt/Decrypt Local Files from the main frame's menu: the selection,
// the password typed twice, the batch-status dialog in its mode, and what
// is left of the job once the command returns.

#include "app/ui/main_frame.h"
#include "app/ui/vorlindel_app.h"
#include "core/app_settings.h"
#include "core/batch_job.h"
#include "core/ui/dlg_file_select.h"
#include "core/ui/dlg_ftp_transfer_status.h"
#include "crypt/aes_encrypt.h"
#include "editor/ui/editor_font.h"
#include "platform/app_services.h"
#include "platform/code_page.h"
#include "platform/message_box.h"
#include "tests/support/file_bytes.h"
#include "tests/support/message_recorder.h"
#include "tests/support/offscreen_test_main.h"
#include "tests/support/sandbox_settings.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>

#include <unistd.h>

void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace {

const char kMagic[] = "ENCRYPTED BY Corvantis 1.5.";

bool IsEncrypted(const QByteArray& bytes)
{
    return bytes.size() >= 64 && std::memcmp(bytes.constData() + bytes.size() - 64, kMagic, sizeof kMagic - 1) == 0;
}

// Runs action once on the UI thread as soon as the active modal window is
// one that match accepts.
void WhenModal(std::function<bool(QWidget*)> match, std::function<void(QWidget*)> action)
{
    auto* poll = new QTimer;
    poll->setInterval(2);
    QObject::connect(poll, &QTimer::timeout, [poll, match, action] {
        QWidget* w = QApplication::activeModalWidget();
        if (!w || !w->isVisible() || !match(w))
            return;
        poll->stop();
        poll->deleteLater();
        action(w);
    });
    poll->start();
}

// Runs action once as soon as pred holds.
void WhenTrue(std::function<bool()> pred, std::function<void()> action)
{
    auto* poll = new QTimer;
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, [poll, pred, action] {
        if (!pred())
            return;
        poll->stop();
        poll->deleteLater();
        action();
    });
    poll->start();
}

bool IsSelection(QWidget* w) { return dynamic_cast<CDlgSelectUpload*>(w) != nullptr; }
bool IsPassword(QWidget* w) { return w->findChild<QLineEdit*>("passwordAgain") != nullptr; }
bool IsStatus(QWidget* w) { return dynamic_cast<CDlgFTPTransferStatus*>(w) != nullptr; }

template <class T>
T* Child(QWidget* w, const char* name)
{
    T* p = w->findChild<T*>(name);
    EXPECT_NE(p, nullptr) << name;
    return p;
}

// What the script saw of the windows.
struct Seen {
    bool bPasswordTwice = false;
    bool bStatusShown = false;
    QString caption;
    QString listTitle;
    QStringList headers;
    QList<QStringList> rows;
    bool bCloseEnabled = false;
};

// Where the command ends early; Refused: the password is typed and refused,
// so no status dialog is waited for.
enum class CancelAt { Nothing, Selection, Password, Refused };

class EncryptCommand : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_tmp.isValid());
        UseSandboxSettings(m_tmp.path());
        g_szDataDir = m_tmp.path() + "/share/Corvantis";
        QDir().mkpath(g_szDataDir);
        ResetAppSettings();
        ASSERT_EQ(CSetFont(-14, 400, 0, 0, QStringLiteral("DejaVu Sans Mono")), 1);
        m_root = m_tmp.path() + "/root";
        ASSERT_TRUE(QDir().mkpath(m_root + "/tree/sub"));
        g_strSelectDir = m_root;
        m_frame = std::make_unique<CMainFrame>();
        ASSERT_EQ(m_frame->LoadFrame(), 1);
        g_pMainFrame = m_frame.get();
    }
    void TearDown() override
    {
        m_frame.reset();
        g_pMainFrame = nullptr;
        SetCancelRequested(0);
    }

    QString Make(const QString& rel, const QByteArray& bytes)
    {
        const QString path = m_root + "/" + rel;
        WriteFileBytes(path, bytes);
        return path;
    }

    // Chooses names in the selection dialog, presses Encrypt or Decrypt,
    // types the password twice and hands the status dialog to onStatus,
    // through the menu item of command 32877; returns once the command has.
    Seen RunCommand(const QStringList& names, bool bEncrypt, CancelAt cancel,
                    std::function<void(CDlgFTPTransferStatus*, Seen&)> onStatus,
                    const QString& password = QStringLiteral("pw"))
    {
        Seen seen;
        WhenModal(IsSelection, [&](QWidget* w) {
            auto* dlg = static_cast<CDlgSelectUpload*>(w);
            if (cancel == CancelAt::Selection) {
                dlg->GetButton(IDCANCEL)->click();
                return;
            }
            QTreeWidget* list = dlg->GetListWindow();
            for (const QString& name : names) {
                const auto found = list->findItems(name, Qt::MatchExactly, 0);
                ASSERT_EQ(found.size(), 1) << name.toStdString();
                found.front()->setSelected(true);
            }
            WhenModal(IsPassword, [&](QWidget* p) {
                auto* first = Child<QLineEdit>(p, "password");
                auto* second = Child<QLineEdit>(p, "passwordAgain");
                seen.bPasswordTwice = first->isVisible() && second->isVisible();
                if (cancel == CancelAt::Password) {
                    Child<QPushButton>(p, "cancel")->click();
                    return;
                }
                if (cancel != CancelAt::Refused) {
                    WhenModal(IsStatus, [&](QWidget* s) {
                        auto* status = static_cast<CDlgFTPTransferStatus*>(s);
                        seen.bStatusShown = true;
                        seen.caption = status->windowTitle();
                        seen.listTitle = Child<QLabel>(status, "1160")->text();
                        auto* rows = Child<QTreeWidget>(status, "1092");
                        for (int i = 0; i < rows->columnCount(); ++i)
                            seen.headers << rows->headerItem()->text(i);
                        onStatus(status, seen);
                    });
                }
                first->setText(password);
                second->setText(password);
                Child<QPushButton>(p, "ok")->click();
            });
            dlg->GetButton(bEncrypt ? IDC_SELECT_ENCRYPT : IDC_SELECT_DECRYPT)->click();
        });
        // A script that went wrong fails instead of hanging.
        QTimer watchdog;
        watchdog.setInterval(60000);
        QObject::connect(&watchdog, &QTimer::timeout, [] {
            ADD_FAILURE() << "a window was left open";
            while (QWidget* w = QApplication::activeModalWidget())
                static_cast<QDialog*>(w)->done(-1);
        });
        watchdog.start();
        m_frame->GetCommand(ID_ENCRYPT_LOCAL_FILES)->trigger();
        return seen;
    }

    // Waits for Close, reads the rows and closes.
    static void CloseWhenDone(CDlgFTPTransferStatus* status, Seen& seen)
    {
        auto* close = status->findChild<QPushButton*>("2");
        WhenTrue([close] { return close->isEnabled(); }, [status, close, &seen] {
            seen.bCloseEnabled = true;
            auto* rows = status->findChild<QTreeWidget*>("1092");
            for (int i = 0; i < rows->topLevelItemCount(); ++i) {
                QStringList cells;
                for (int c = 0; c < rows->columnCount(); ++c)
                    cells << rows->topLevelItem(i)->text(c);
                seen.rows << cells;
            }
            QTest::mouseClick(close, Qt::LeftButton);
        });
    }

    // Nothing of the job outlives the command.
    static void ExpectJobCleared()
    {
        EXPECT_EQ(g_paramBatchJob.m_lstResults.GetCount(), 0);
        EXPECT_TRUE(g_paramBatchJob.m_strPassword.isEmpty());
        EXPECT_EQ(g_pTransferStatus.load(), nullptr);
        EXPECT_EQ(g_paramBatchJob.m_pStatusDialog, nullptr);
    }

    QTemporaryDir m_tmp;
    QString m_root;
    MessageRecorder m_boxes{IDYES};
    std::unique_ptr<CMainFrame> m_frame;
};

// Encrypt, then decrypt, a folder and a file: the dialog's mode, one row a
// file, and the files back as they were.
TEST_F(EncryptCommand, EncryptThenDecryptAFolderAndAFile)
{
    const QString top = Make("top.txt", "top\n");
    const QString inner = Make("tree/sub/inner.txt", QByteArray(5000, 'i'));
    const QString other = Make("tree/other.txt", "other\n");
    const QString untouched = Make("untouched.txt", "untouched\n");

    const struct {
        bool bEncrypt;
        const char* caption;
        const char* title;
    } modes[] = {{true, "Encrypting files", "Encrypted file list:"}, {false, "Decrypting files", "Decrypted file list:"}};
    for (const auto& mode : modes) {
        SCOPED_TRACE(mode.caption);
        const Seen seen = RunCommand({"tree", "top.txt"}, mode.bEncrypt, CancelAt::Nothing, CloseWhenDone);
        EXPECT_TRUE(seen.bPasswordTwice);
        ASSERT_TRUE(seen.bStatusShown);
        EXPECT_EQ(seen.caption, mode.caption);
        EXPECT_EQ(seen.listTitle, mode.title);
        EXPECT_EQ(seen.headers, QStringList({"Result", "Local file name", "Comments"}));
        EXPECT_TRUE(seen.bCloseEnabled);
        ASSERT_EQ(seen.rows.size(), 3);
        QStringList files;
        for (const QStringList& row : seen.rows) {
            EXPECT_EQ(row.value(0), "Success");
            EXPECT_EQ(row.value(2), "");
            files << row.value(1);
        }
        files.sort();
        EXPECT_EQ(files, QStringList({top, other, inner}));
        for (const QString& file : {top, inner, other})
            EXPECT_EQ(IsEncrypted(ReadFileBytes(file)), mode.bEncrypt) << file.toStdString();
        ExpectJobCleared();
    }
    EXPECT_EQ(ReadFileBytes(top), "top\n");
    EXPECT_EQ(ReadFileBytes(inner), QByteArray(5000, 'i'));
    EXPECT_EQ(ReadFileBytes(other), "other\n");
    EXPECT_EQ(ReadFileBytes(untouched), "untouched\n");
    EXPECT_TRUE(m_boxes.texts.isEmpty()) << m_boxes.texts.join('\n').toStdString();
}

// Cancel in the selection or in the password dialog: no status dialog and
// nothing changed.
TEST_F(EncryptCommand, CancelBeforeTheJobChangesNothing)
{
    const QString top = Make("top.txt", "top\n");
    for (const CancelAt cancel : {CancelAt::Selection, CancelAt::Password}) {
        SCOPED_TRACE(int(cancel));
        const Seen seen = RunCommand({"top.txt"}, true, cancel, [](CDlgFTPTransferStatus* s, Seen&) {
            ADD_FAILURE() << "the job started";
            s->done(-1);
        });
        EXPECT_FALSE(seen.bStatusShown);
        EXPECT_EQ(ReadFileBytes(top), "top\n");
        ExpectJobCleared();
    }
    EXPECT_EQ(QDir(m_root).entryList(QDir::Files), QStringList{"top.txt"});
}

// A password the key rule cannot hold (Cyrillic in code page 1252) is
// refused with a box once typed: no status dialog, nothing touched.
TEST_F(EncryptCommand, APasswordOutsideTheCodePageIsRefusedBeforeTheJob)
{
    qputenv("CORVANTIS_ANSI_CODEPAGE", "1252");
    ResetAnsiCodePageForTests();
    const QString top = Make("top.txt", "top\n");
    const Seen seen = RunCommand(
        {"top.txt"}, true, CancelAt::Refused,
        [](CDlgFTPTransferStatus* s, Seen&) {
            ADD_FAILURE() << "the job started";
            s->done(-1);
        },
        QString::fromUtf8("\xD0\xBF\xD0\xB0\xD1\x80\xD0\xBE\xD0\xBB\xD1\x8C"));
    qunsetenv("CORVANTIS_ANSI_CODEPAGE");
    ResetAnsiCodePageForTests();
    EXPECT_FALSE(seen.bStatusShown);
    EXPECT_EQ(m_boxes.texts, QStringList{CAESEncrypt::UnusablePasswordText()});
    EXPECT_EQ(ReadFileBytes(top), "top\n");
    EXPECT_EQ(QDir(m_root).entryList(QDir::Files), QStringList{"top.txt"});
    ExpectJobCleared();
}

// Stop (answered Yes) and Esc (answered Yes) while a large file is in hand,
// the answer given only once the worker waits for it: the command returns
// only after the worker ended, the file is whole (untouched, or converted if
// the job was faster than the click), nothing after it is converted, the
// files not done are listed, and nothing of the job is left.
TEST_F(EncryptCommand, StopOrEscapeDuringALargeFile)
{
    const QString big = m_root + "/big.bin";
    const qint64 nBig = qint64(32) << 20;
    for (const bool bEscape : {false, true}) {
        SCOPED_TRACE(bEscape ? "Esc" : "Stop");
        {
            QFile f(big);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            ASSERT_TRUE(f.resize(nBig));
        }
        const QString after = Make("later.txt", "later\n");
        std::atomic<bool> bWaiting{false};
        CStopGate::SetStopGateHookForTests([&bWaiting](bool bWait) {
            if (bWait)
                bWaiting.store(true);
        });
        QStringList questions;
        SetMessageBoxHandler([&](const QString& text, const QString&, unsigned) {
            questions << text;
            // The worker holds still while the question is up; the answer
            // comes late.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (!bWaiting.load() && std::chrono::steady_clock::now() < deadline)
                std::this_thread::yield();
            return IDYES;
        });
        const Seen seen = RunCommand({"big.bin", "later.txt"}, true, CancelAt::Nothing,
                                     [bEscape](CDlgFTPTransferStatus* s, Seen& seen) {
                                         // Once the bar shows the large file under way.
                                         auto* bar = s->findChild<QProgressBar*>("1206");
                                         WhenTrue([bar] { return bar->value() > 0; }, [s, bEscape, &seen] {
                                             if (bEscape) {
                                                 QTest::keyClick(s, Qt::Key_Escape);
                                                 return;
                                             }
                                             QTest::mouseClick(s->findChild<QPushButton*>("1027"), Qt::LeftButton);
                                             CloseWhenDone(s, seen);
                                         });
                                     });
        CStopGate::SetStopGateHookForTests({});
        ASSERT_TRUE(seen.bStatusShown);
        EXPECT_TRUE(bWaiting.load());
        EXPECT_EQ(g_paramBatchJob.m_bFinished.load(), 1);
        ExpectJobCleared();
        const QByteArray bytes = ReadFileBytes(big);
        const bool bCancelled = bytes == QByteArray(nBig, '\0');
        if (!bCancelled) {
            EXPECT_TRUE(IsEncrypted(bytes));
            EXPECT_EQ(bytes.size(), nBig + 64);
        }
        EXPECT_EQ(ReadFileBytes(after), "later\n");
        if (!bEscape) {
            EXPECT_TRUE(seen.bCloseEnabled);
            const QStringList notDone = {"Skipped", after, "Not done: the run was stopped."};
            if (bCancelled) {
                EXPECT_EQ(seen.rows, QList<QStringList>({{"Skipped", big, "Not done: the run was stopped."}, notDone}));
            } else {
                EXPECT_EQ(seen.rows, QList<QStringList>({{"Success", big, ""}, notDone}));
            }
        }
        EXPECT_FALSE(QFile::exists(big + "$CV$ENC"));
        EXPECT_EQ(questions, QStringList{"Do you want to stop encrypting files?"});
        ASSERT_TRUE(QFile::remove(big));
        ASSERT_TRUE(QFile::remove(after));
    }
}

} // namespace
