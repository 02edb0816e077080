/*
 * Drives the password dialog as a user would: an action is registered to run when the window
 * shows, DoModal blocks, and the action types into the two fields and presses a button or key to
 * end it. Message boxes go to a handler that records them and answers OK, so a refusal can be
 * checked by its text, caption and type. The fixture's Ask holds this sequence together and guards
 * it with a watchdog. The worker thread test repeats the steps by hand, because there DoModal has
 * to run off the GUI thread.
 */
#include "core/ui/dlg_password.h"

#include "core/global_component.h"
#include "platform/message_box.h"
#include "tests/support/modal_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace {

// The exclamation mark matters: the window title is the same sentence without it and has a
// translation entry of its own.
const QString kEmpty = QStringLiteral("Please input your password!");
const QString kMismatch = QStringLiteral("The passwords you typed do not match! Please try again.");

// One message box as the handler received it.
struct Box {
    QString text;
    QString caption;
    unsigned type;
};

// Looks a widget up by object name and type. A miss is reported with the name and gives null, but
// does not end the test by itself, because EXPECT is not fatal.
template <typename T>
T* Child(QWidget* window, const char* name)
{
    T* child = window->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(child, nullptr) << name;
    return child;
}

QLineEdit* First(QWidget* w) { return Child<QLineEdit>(w, "password"); }
QLineEdit* Second(QWidget* w) { return Child<QLineEdit>(w, "passwordAgain"); }

// Key by key, non-ASCII letters included.
void TypeInto(QLineEdit* edit, const QString& text)
{
    for (QChar ch : text)
        QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(ch), Qt::NoModifier);
}

// Adds to what the fields already hold; nothing is cleared first.
void Type(QWidget* w, const QString& first, const QString& second)
{
    TypeInto(First(w), first);
    TypeInto(Second(w), second);
}

void Click(QWidget* w, const char* button)
{
    QTest::mouseClick(Child<QPushButton>(w, button), Qt::LeftButton);
}

// Message boxes are recorded (and answered OK) instead of shown; a watchdog
// closes any window left open, so a broken test fails instead of hanging.
class PasswordTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_mapLanguage.clear();
        // Answers at once without opening a window, so a click on "ok" that is refused returns to
        // the action with the dialog still up.
        SetMessageBoxHandler([this](const QString& text, const QString& caption, unsigned type) {
            m_boxes.push_back({text, caption, type});
            return IDOK;
        });
        CloseModalWindowsOnTimeout(m_watchdog, "the password dialog was left open");
    }
    void TearDown() override
    {
        // The handler captures this fixture, so it has to go before the fixture does.
        SetMessageBoxHandler({});
        g_mapLanguage.clear();
    }

    // Shows the dialog and runs the action on it. The action must close the window, otherwise
    // DoModal returns only after the watchdog steps in.
    int Ask(CDlgPassword& dlg, std::function<void(QWidget*)> action)
    {
        // Registered before DoModal, which does not return until the window is closed.
        WhenShown(std::move(action));
        m_watchdog.start();
        const int result = dlg.DoModal();
        // Stopped right away, so that time left over from this dialog cannot close a later one.
        m_watchdog.stop();
        return result;
    }

    std::vector<Box> m_boxes;
    QTimer m_watchdog;
};

TEST_F(PasswordTest, MatchingPairIsReturnedExactly)
{
    // No trimming or normalising: blanks, non-ASCII letters and lengths
    // beyond the key's prefix come back as typed.
    const QString passwords[] = {
        QStringLiteral("Secret"),
        QStringLiteral("  p\u00e4ss w\u00f6rd  "),
        QString(100, QLatin1Char('k')) + QStringLiteral("!"),
    };
    // The third password is 101 characters long and differs from a run of k only in its last one,
    // so a cut at 100 would be noticed.
    for (const QString& password : passwords) {
        SCOPED_TRACE(password.toStdString());
        CDlgPassword dlg;
        EXPECT_EQ(Ask(dlg, [&](QWidget* w) {
                      Type(w, password, password);
                      Click(w, "ok");
                  }),
                  IDOK);
        EXPECT_EQ(dlg.GetPassword(), password);
        // An accepted pair must not bring up any box.
        EXPECT_TRUE(m_boxes.empty());
    }
}

TEST_F(PasswordTest, EnterInTheSecondFieldAccepts)
{
    CDlgPassword dlg;
    EXPECT_EQ(Ask(dlg, [](QWidget* w) {
                  Type(w, QStringLiteral("abc"), QStringLiteral("abc"));
                  // Return in the field does the work of the OK button; no button is clicked here.
                  QTest::keyClick(Second(w), Qt::Key_Return);
              }),
              IDOK);
    EXPECT_EQ(dlg.GetPassword(), QStringLiteral("abc"));
}

// A pair the dialog must turn down, with the box it should raise.
struct RefusedCase {
    const char* first;
    const char* second;
    QString text;
    const char* caption;
    unsigned type;
};

TEST_F(PasswordTest, RefusedPairsKeepTheDialogOpen)
{
    // The first field decides which box comes: empty and "abc" is reported as no password, "abc"
    // and empty as a mismatch. The comparison is exact, so a different case or one blank at the
    // end is enough to refuse the pair.
    const RefusedCase cases[] = {
        {"", "", kEmpty, "Corvantis", MB_OK | MB_ICONINFORMATION},
        {"", "abc", kEmpty, "Corvantis", MB_OK | MB_ICONINFORMATION},
        {"abc", "", kMismatch, "Error", MB_OK | MB_ICONERROR},
        {"Secret", "secret", kMismatch, "Error", MB_OK | MB_ICONERROR},
        {"abc", "abc ", kMismatch, "Error", MB_OK | MB_ICONERROR},
    };
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(std::string(c.first) + "|" + c.second);
        m_boxes.clear();
        CDlgPassword dlg;
        bool stayed = false;
        EXPECT_EQ(Ask(dlg, [&](QWidget* w) {
                      Type(w, QString::fromLatin1(c.first), QString::fromLatin1(c.second));
                      Click(w, "ok");
                      // Read before Cancel is clicked: OK must have left the window open. Cancel
                      // then ends DoModal, which is why the result is IDCANCEL.
                      stayed = w->isVisible();
                      Click(w, "cancel");
                  }),
                  IDCANCEL);
        EXPECT_TRUE(stayed);
        ASSERT_EQ(m_boxes.size(), 1u);
        EXPECT_EQ(m_boxes[0].text, c.text);
        EXPECT_EQ(m_boxes[0].caption, QString::fromLatin1(c.caption));
        EXPECT_EQ(m_boxes[0].type, c.type);
        // What was typed in a refused attempt must not come out of GetPassword.
        EXPECT_TRUE(dlg.GetPassword().isEmpty());
    }
}

TEST_F(PasswordTest, CorrectedPairIsAcceptedAfterAMismatch)
{
    CDlgPassword dlg;
    EXPECT_EQ(Ask(dlg, [](QWidget* w) {
                  Type(w, QStringLiteral("Secret"), QStringLiteral("secret"));
                  Click(w, "ok");
                  // The second field is selected for typing it again.
                  EXPECT_EQ(w->focusWidget(), Second(w));
                  // The first field keeps "Secret" after the refusal, so typing the second one
                  // again is enough to make the pair match.
                  Second(w)->clear();
                  TypeInto(Second(w), QStringLiteral("Secret"));
                  Click(w, "ok");
              }),
              IDOK);
    // The one box is from the first attempt; the second OK adds none.
    EXPECT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(dlg.GetPassword(), QStringLiteral("Secret"));
}

TEST_F(PasswordTest, CancelEscAndCloseBoxReturnNothing)
{
    // Three ways to leave without accepting. A matching pair is typed before each, so an empty
    // result cannot come from empty fields.
    const std::function<void(QWidget*)> ways[] = {
        [](QWidget* w) { Click(w, "cancel"); },
        [](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); },
        [](QWidget* w) { w->close(); },
    };
    for (const auto& way : ways) {
        CDlgPassword dlg;
        EXPECT_EQ(Ask(dlg, [&](QWidget* w) {
                      Type(w, QStringLiteral("abc"), QStringLiteral("abc"));
                      way(w);
                  }),
                  IDCANCEL);
        EXPECT_TRUE(dlg.GetPassword().isEmpty());
        EXPECT_TRUE(m_boxes.empty());
    }
}

TEST_F(PasswordTest, FieldsAreMaskedAndGoWithTheWindow)
{
    CDlgPassword dlg;
    Ask(dlg, [](QWidget* w) {
        EXPECT_EQ(First(w)->echoMode(), QLineEdit::Password);
        EXPECT_EQ(Second(w)->echoMode(), QLineEdit::Password);
        // The user can start typing without choosing a field first.
        EXPECT_EQ(w->focusWidget(), First(w));
        // No label shows what was typed.
        Type(w, QStringLiteral("TopSecret"), QStringLiteral("TopSecret"));
        for (QLabel* label : w->findChildren<QLabel*>())
            EXPECT_FALSE(label->text().contains(QStringLiteral("TopSecret")));
        Click(w, "ok");
    });
    // The password is kept by the dialog object, so it can still be read when the window and its
    // fields are gone.
    EXPECT_EQ(dlg.GetPassword(), QStringLiteral("TopSecret"));
    // No field holding the text is left behind once the question is over.
    for (QWidget* widget : QApplication::allWidgets())
        EXPECT_EQ(qobject_cast<QLineEdit*>(widget), nullptr);
}

TEST_F(PasswordTest, TextsAreTranslated)
{
    // The keys are the English texts themselves, so one changed letter in the dialog's wording
    // would make its entry miss and the matching check below fail.
    const std::pair<const char*, const char*> entries[] = {
        {"Please input your password", "Bitte Passwort eingeben"},
        {"Please enter password:", "Passwort eingeben:"},
        {"Password:", "Passwort:"},
        {"Re-enter Password:", "Passwort wiederholen:"},
        {"It is recommended that you backup your original files before encryption/decryption. "
         "If you enter an invalid password, it will be impossible for you to recover your "
         "encrypted files.",
         "Warnung"},
        {"OK", "Gut"},
        {"Cancel", "Abbrechen"},
        {"Please input your password!", "Kein Passwort!"},
        {"Corvantis", "Corvantis DE"},
        {"The passwords you typed do not match! Please try again.", "Ungleich!"},
        {"Error", "Fehler"},
    };
    for (const auto& [english, translated] : entries)
        g_mapLanguage.insert(QString::fromLatin1(english), QString::fromLatin1(translated));

    CDlgPassword dlg;
    Ask(dlg, [](QWidget* w) {
        EXPECT_EQ(w->windowTitle(), QStringLiteral("Bitte Passwort eingeben"));
        EXPECT_EQ(Child<QLabel>(w, "heading")->text(), QStringLiteral("Passwort eingeben:"));
        EXPECT_EQ(Child<QLabel>(w, "passwordLabel")->text(), QStringLiteral("Passwort:"));
        EXPECT_EQ(Child<QLabel>(w, "passwordAgainLabel")->text(),
                  QStringLiteral("Passwort wiederholen:"));
        EXPECT_EQ(Child<QLabel>(w, "warning")->text(), QStringLiteral("Warnung"));
        EXPECT_EQ(Child<QPushButton>(w, "ok")->text(), QStringLiteral("Gut"));
        EXPECT_EQ(Child<QPushButton>(w, "cancel")->text(), QStringLiteral("Abbrechen"));
        // OK on two empty fields raises the first box, OK on "a" and "b" the second. Cancel then
        // closes the window, so the order of m_boxes is known.
        Click(w, "ok");
        Type(w, QStringLiteral("a"), QStringLiteral("b"));
        Click(w, "ok");
        Click(w, "cancel");
    });
    ASSERT_EQ(m_boxes.size(), 2u);
    EXPECT_EQ(m_boxes[0].text, QStringLiteral("Kein Passwort!"));
    EXPECT_EQ(m_boxes[0].caption, QStringLiteral("Corvantis DE"));
    EXPECT_EQ(m_boxes[1].text, QStringLiteral("Ungleich!"));
    EXPECT_EQ(m_boxes[1].caption, QStringLiteral("Fehler"));
}

// DoModal may be called from another thread: the window still appears on the GUI thread, and the
// caller waits there for the answer.
TEST_F(PasswordTest, WorkerThreadGetsThePasswordAskedOnTheGuiThread)
{
    CDlgPassword dlg;
    std::atomic<int> result{0};
    std::atomic<bool> done{false};
    QThread* shownOn = nullptr;
    // Ask cannot be used here, since it calls DoModal on the thread it runs on. The same steps are
    // spread over both threads instead.
    WhenShown([&](QWidget* w) {
        shownOn = w->thread();
        Type(w, QStringLiteral("xyz"), QStringLiteral("xyz"));
        Click(w, "ok");
    });
    m_watchdog.start();
    std::thread worker([&] {
        result = dlg.DoModal();
        done = true;
    });
    // Waits for up to ten seconds while processing events. Blocking in join at this point would
    // keep the GUI thread from showing the window the worker is waiting for.
    const bool finished = QTest::qWaitFor([&] { return done.load(); }, 10000);
    m_watchdog.stop();
    // Joined before the ASSERT below, because a failed ASSERT returns from the test, and
    // destroying a thread that is still joinable ends the program.
    worker.join();
    ASSERT_TRUE(finished);
    EXPECT_EQ(shownOn, QApplication::instance()->thread());
    EXPECT_EQ(result.load(), IDOK);
    EXPECT_EQ(dlg.GetPassword(), QStringLiteral("xyz"));
}

}  // namespace

#include "tests/support/offscreen_test_main.h"
