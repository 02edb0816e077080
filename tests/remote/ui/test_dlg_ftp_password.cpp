#include "remote/ui/dlg_ftp_password.h"

#include "core/global_component.h"
#include "core/xml_parser.h"
#include "platform/message_box.h"
#include "remote/remote_connection.h"
#include "tests/support/modal_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <thread>
#include <vector>

namespace {

struct Box {
    QString text;
    QString caption;
    unsigned type;
};

template <typename T>
T* Child(QWidget* window, int nID)
{
    T* child = window->findChild<T*>(QString::number(nID));
    EXPECT_NE(child, nullptr) << nID;
    return child;
}

void Click(QWidget* w, int nID)
{
    QTest::mouseClick(Child<QPushButton>(w, nID), Qt::LeftButton);
}

class FtpPasswordTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_mapLanguage.clear();
        SetMessageBoxHandler([this](const QString& text, const QString& caption, unsigned type) {
            m_boxes.push_back({text, caption, type});
            return IDOK;
        });
        CloseModalWindowsOnTimeout(m_watchdog, "the password prompt was left open");
    }
    void TearDown() override
    {
        SetMessageBoxHandler({});
        SetSitePasswordPrompt({});
    }

    std::vector<Box> m_boxes;
    QTimer m_watchdog;
};

TEST_F(FtpPasswordTest, AsksForTheSitesPasswordAndRefusesAnEmptyOne)
{
    CDlgFTPPassword dlg;
    dlg.SetSiteName(QStringLiteral("my site"));
    QStringList texts;
    bool bStillOpen = false;
    WhenShown([&](QWidget* w) {
        texts << w->windowTitle() << Child<QLabel>(w, IDC_FTP_PASSWORD_PROMPT)->text()
              << Child<QLabel>(w, IDC_FTP_PASSWORD_LABEL)->text();
        QLineEdit* edit = Child<QLineEdit>(w, IDC_FTP_PASSWORD_EDIT);
        EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
        Click(w, 1);
        bStillOpen = w->isVisible();
        QTest::keyClicks(edit, QStringLiteral(" pass word "));
        Click(w, 1);
    });
    m_watchdog.start();
    EXPECT_EQ(dlg.DoModal(), IDOK);
    m_watchdog.stop();
    EXPECT_EQ(texts, QStringList({"Please input your password", "Please enter password for FTP server: my site",
                                  "Password:"}));
    EXPECT_TRUE(bStillOpen);
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].text, "Please input your password!");
    EXPECT_EQ(m_boxes[0].caption, "Corvantis");
    EXPECT_EQ(m_boxes[0].type, MB_OK | MB_ICONINFORMATION);
    EXPECT_EQ(dlg.GetPassword(), " pass word ") << "kept as typed";
}

TEST_F(FtpPasswordTest, LongSiteNameIsCutAtAWord)
{
    CDlgFTPPassword dlg;
    const QString name = QStringLiteral("a very long site name ").repeated(20) + "end";
    dlg.SetSiteName(name);
    QString shown;
    WhenShown([&](QWidget* w) {
        shown = Child<QLabel>(w, IDC_FTP_PASSWORD_PROMPT)->text();
        Click(w, 2);
    });
    m_watchdog.start();
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    m_watchdog.stop();
    EXPECT_EQ(dlg.GetPassword(), QString());
    ASSERT_TRUE(shown.endsWith("...")) << shown.toStdString();
    const QString kept = shown.chopped(3);
    EXPECT_TRUE(("Please enter password for FTP server: " + name).startsWith(kept + " "))
        << "whole words only: " << shown.toStdString();
}

// A job's worker asks through the installed prompt: the window shows on the
// UI thread and the worker gets the typed text.
TEST_F(FtpPasswordTest, WorkerGetsThePasswordAskedOnTheUiThread)
{
    InstallFtpPasswordPrompt();
    struXMLElement* site = CXMLParser::CreateElement(QStringLiteral("Node"));
    CXMLParser::AppendAttribute(site, CXMLParser::CreateAttribute(QStringLiteral("Name"), QStringLiteral("job site")));
    QThread* shownOn = nullptr;
    QString prompt;
    WhenShown([&](QWidget* w) {
        shownOn = w->thread();
        prompt = Child<QLabel>(w, IDC_FTP_PASSWORD_PROMPT)->text();
        QTest::keyClicks(Child<QLineEdit>(w, IDC_FTP_PASSWORD_EDIT), QStringLiteral("s3cret"));
        Click(w, 1);
    });
    m_watchdog.start();
    QString result;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        result = GetSitePassword(site);
        done = true;
    });
    const bool finished = QTest::qWaitFor([&] { return done.load(); }, 10000);
    m_watchdog.stop();
    worker.join();
    ASSERT_TRUE(finished);
    EXPECT_EQ(shownOn, QApplication::instance()->thread());
    EXPECT_EQ(prompt, "Please enter password for FTP server: job site");
    EXPECT_EQ(result, "s3cret");
    EXPECT_EQ(g_mapSitePasswords.value("job site"), "s3cret");
    g_mapSitePasswords.clear();
    CXMLParser::DeleteElement(site);
}

}  // namespace

#include "tests/support/offscreen_test_main.h"
