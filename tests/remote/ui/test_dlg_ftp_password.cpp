/*
 * Drives the password prompt and the name prompt as a user would and checks their texts, their
 * refusals and the value they hand back. DoModal blocks in its own event loop, so a test first
 * registers a WhenShown callback that works the open window, then starts the watchdog and calls
 * DoModal. Message boxes are recorded and answered at once instead of being shown. One test asks
 * from a worker thread, where the main thread has to keep handling events for the prompt to
 * appear.
 */
#include "remote/ui/dlg_ftp_password.h"
#include "remote/ui/dlg_input_prompt.h"

#include "core/global_component.h"
#include "core/xml_parser.h"
#include "platform/native_path.h"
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

// Widgets are found by their control number, which serves as the object name. A missing child is
// recorded as a failure, but the null pointer is still returned and callers use it unchecked.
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
        // The map is global. Emptying it keeps the expected texts independent of entries left by
        // another test.
        g_mapLanguage.clear();
        // Boxes land in m_boxes and are answered with OK immediately, so a refusal returns to the
        // prompt without a second modal window to close.
        SetMessageBoxHandler([this](const QString& text, const QString& caption, unsigned type) {
            m_boxes.push_back({text, caption, type});
            return IDOK;
        });
        CloseModalWindowsOnTimeout(m_watchdog, "the password prompt was left open");
    }
    void TearDown() override
    {
        // The handler captures this fixture, so it has to be gone before the fixture is destroyed.
        // The password prompt is global too and is reset here even if a test ended early.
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
        // The edit is still empty, so this OK must be refused. The box is answered inside the
        // click, and visibility can be read right after it.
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
    // The size is asserted before the element is used. It also shows that the second OK, with a
    // password typed, raised no box.
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].text, "Please input your password!");
    EXPECT_EQ(m_boxes[0].caption, "Corvantis");
    EXPECT_EQ(m_boxes[0].type, MB_OK | MB_ICONINFORMATION);
    EXPECT_EQ(dlg.GetPassword(), " pass word ") << "kept as typed";
}

TEST_F(FtpPasswordTest, LongSiteNameIsCutAtAWord)
{
    CDlgFTPPassword dlg;
    // 20 times 22 characters plus "end" makes a name of 443 characters, too long for the label.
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
    // The full text must go on with a blank right after the kept part. A cut inside a word, such
    // as "site na", would be followed by "me" and fail.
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
    // The worker blocks in GetSitePassword until the prompt is answered on this thread, so joining
    // it straight away would deadlock. qWaitFor below handles events meanwhile, which lets the
    // window open.
    std::thread worker([&] {
        result = GetSitePassword(site);
        done = true;
    });
    const bool finished = QTest::qWaitFor([&] { return done.load(); }, 10000);
    m_watchdog.stop();
    // Joined before the assertion: leaving the test with a joinable std::thread would call
    // std::terminate. The join also makes result and site free to use here.
    worker.join();
    ASSERT_TRUE(finished);
    EXPECT_EQ(shownOn, QApplication::instance()->thread());
    EXPECT_EQ(prompt, "Please enter password for FTP server: job site");
    EXPECT_EQ(result, "s3cret");
    EXPECT_EQ(g_mapSitePasswords.value("job site"), "s3cret");
    // The typed password is remembered under the site's name in a global map; left there, it could
    // answer for a later test's site.
    g_mapSitePasswords.clear();
    CXMLParser::DeleteElement(site);
}

// ---- The name prompt ----

using InputPromptTest = FtpPasswordTest;

TEST_F(InputPromptTest, TextsFollowTheModeAndCancelChecksNothing)
{
    struct Case {
        int mode;
        QString title, label, edit;
    };
    // Quotes and a tag-like part show that the name goes into the label as it is, with nothing
    // escaped.
    const QString old = QStringLiteral("a <b>\"c\"");
    const Case cases[] = {
        {0, "New file name", "New file name:", ""},
        {4, "New Directory Name", "New Directory Name:", ""},
        {6, "New Directory Name", "New Directory Name:", ""},
        {2, "Rename FTP File", "Please input new name for \"a <b>\"c\"\":", old},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        CDlgInputPrompt dlg;
        dlg.SetMode(c.mode, old);
        QStringList shown;
        bool bEditFocused = false;
        WhenShown([&](QWidget* w) {
            QLineEdit* edit = Child<QLineEdit>(w, IDC_INPUT_PROMPT_EDIT);
            shown << w->windowTitle() << Child<QLabel>(w, IDC_INPUT_PROMPT_LABEL)->text() << edit->text();
            // focusWidget() names the window's own focus child, so the check does not depend on
            // the window being the active one.
            bEditFocused = w->focusWidget() == edit;
            // An empty name is what OK would refuse, so Cancel is pressed in exactly that state
            // and must raise no box.
            edit->clear();
            Click(w, 2);
        });
        m_watchdog.start();
        EXPECT_EQ(dlg.DoModal(), IDCANCEL);
        m_watchdog.stop();
        EXPECT_EQ(shown, QStringList({c.title, c.label, c.edit}));
        EXPECT_TRUE(bEditFocused);
        EXPECT_EQ(dlg.GetName(), QString());
        EXPECT_TRUE(m_boxes.empty());
    }
}

TEST_F(InputPromptTest, OkRefusesBlanksAndTrimsTheName)
{
    CDlgInputPrompt dlg;
    bool bStillOpen = false;
    bool bEditFocused = false;
    qsizetype nTyped = 0;
    WhenShown([&](QWidget* w) {
        QLineEdit* edit = Child<QLineEdit>(w, IDC_INPUT_PROMPT_EDIT);
        QTest::keyClicks(edit, QStringLiteral(" \t "));
        Click(w, 1);
        bStillOpen = w->isVisible();
        bEditFocused = w->focusWidget() == edit;
        edit->clear();
        // Typing five characters past the limit shows that the edit drops the surplus; the length
        // left is compared with 1045 below.
        QTest::keyClicks(edit, QString(INPUT_PROMPT_MAX_NAME + 5, u'n'));
        nTyped = edit->text().size();
        // Blanks at the ends are trimmed while the inner one stays, giving "a b".
        edit->setText(QStringLiteral("  a b  "));
        Click(w, 1);
    });
    m_watchdog.start();
    EXPECT_EQ(dlg.DoModal(), IDOK);
    m_watchdog.stop();
    EXPECT_TRUE(bStillOpen);
    EXPECT_TRUE(bEditFocused) << "the focus goes back to the edit";
    EXPECT_EQ(nTyped, 1045);
    EXPECT_EQ(dlg.GetName(), "a b");
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].text, "New name can't be empty!");
    EXPECT_EQ(m_boxes[0].caption, "Error");
    EXPECT_EQ(m_boxes[0].type, MB_OK | MB_ICONERROR);
}

// OK on the proposal gives the old name back exactly: blanks at its ends
// and bytes that are not UTF-8 (shown as replacement marks) stay, so an
// unchanged name is never renamed to another. A proposal longer than the
// typing limit is kept whole, never cut to another name.
TEST_F(InputPromptTest, AnUntouchedProposalGivesTheOldName)
{
    const QString longName = QString(1100, u'x');
    // The byte FF cannot occur in UTF-8. The name has to come back with that byte intact although
    // the label can show only a replacement mark for it.
    const QString notUtf8 = PathFromNative("a\xFF ");
    struct Case {
        QString old, name, shown;
    };
    for (const Case& c : {Case{"  x y ", "  x y ", "  x y "}, Case{longName, longName, longName},
                          Case{notUtf8, notUtf8, QString::fromUtf8("a\uFFFD ")}}) {
        CDlgInputPrompt dlg;
        dlg.SetMode(CDlgInputPrompt::MODE_RENAME, c.old);
        QString label;
        WhenShown([&](QWidget* w) {
            label = Child<QLabel>(w, IDC_INPUT_PROMPT_LABEL)->text();
            // Return is pressed with the proposal untouched. An edited name would be trimmed, so "
            // x y " keeps its blanks only on this path.
            QTest::keyClick(Child<QLineEdit>(w, IDC_INPUT_PROMPT_EDIT), Qt::Key_Return);
        });
        m_watchdog.start();
        EXPECT_EQ(dlg.DoModal(), IDOK);
        m_watchdog.stop();
        EXPECT_EQ(dlg.GetName(), c.name);
        EXPECT_LE(label.size(), INPUT_PROMPT_MAX_LABEL);
        // The label has a length limit, so only the first 100 characters of the 1100-character
        // name are looked for; the shorter names are checked whole.
        EXPECT_TRUE(label.contains(c.shown.left(100))) << label.toStdString();
    }
}

}  // namespace

#include "tests/support/offscreen_test_main.h"
