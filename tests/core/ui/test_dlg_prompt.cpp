/*
 * Checks the question box with its five answers: which code each button, key or close box stores,
 * and how the answer controls a series of questions. As in a real session DoModal blocks, so each
 * test registers an action that runs when the window shows and answers it. The answer stays in the
 * CDlgPrompt object after the window is gone, and callers read its bits to skip, stop or act. The
 * remaining tests cover layout with and without Cancel, translation, long questions and a call
 * from a worker thread.
 */
#include "core/ui/dlg_prompt.h"

#include "core/global_component.h"
#include "platform/message_box.h"
#include "platform/ui/window_fit.h"
#include "tests/support/modal_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Object names in the order of the row from left to right. The layout test relies on that order:
// index 4 is Cancel.
const char* const kButtons[] = {"yes", "yesToAll", "no", "noToAll", "cancel"};

// Gives null when there is no such button; Click checks for that before using it.
QPushButton* Button(QWidget* window, const char* name)
{
    return window->findChild<QPushButton*>(QString::fromLatin1(name));
}

// Runs action on the modal window as soon as it shows. A watchdog closes any
// window left open, so a broken test fails instead of waiting forever.
class PromptTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_mapLanguage.clear();
        CloseModalWindowsOnTimeout(m_watchdog, "a question was left open");
    }
    void TearDown() override { g_mapLanguage.clear(); }

    // Shows the prompt and runs the action on its window. The action has to end the window, or the
    // watchdog does.
    int Ask(CDlgPrompt& prompt, std::function<void(QWidget*)> action)
    {
        // Has to come first, because DoModal holds this thread until the window closes.
        WhenShown(std::move(action));
        m_watchdog.start();
        const int result = prompt.DoModal();
        m_watchdog.stop();
        return result;
    }

    // Answers the question with one button and returns the result of DoModal.
    int Click(CDlgPrompt& prompt, const char* button)
    {
        return Ask(prompt, [button](QWidget* w) {
            QPushButton* b = Button(w, button);
            // A failed ASSERT leaves only this lambda, not the test. The window then stays open
            // until the watchdog closes it.
            ASSERT_NE(b, nullptr) << button;
            ASSERT_TRUE(b->isVisible()) << button;
            QTest::mouseClick(b, Qt::LeftButton);
        });
    }

    QTimer m_watchdog;
};

TEST_F(PromptTest, StartsWithCancelShownAndNoAnswer)
{
    CDlgPrompt prompt;
    EXPECT_EQ(prompt.GetAnswer(), 0);
    EXPECT_EQ(prompt.m_bShowCancel, 1);
    EXPECT_TRUE(prompt.m_strMessage.isEmpty());
    // Both codes are the single answer plus the bit 0x10: 0x01 for Yes becomes 0x11, and 0x02 for
    // No becomes 0x12. Callers test these bits separately.
    EXPECT_EQ(CDlgPrompt::PROMPT_YES_TO_ALL, 0x11);
    EXPECT_EQ(CDlgPrompt::PROMPT_NO_TO_ALL, 0x12);
}

struct ButtonCase {
    const char* button;
    int answer;
    int result;
};

TEST_F(PromptTest, EachButtonStoresItsCode)
{
    // IDOK means that the question was answered, not that the answer was yes: No returns it as
    // well, and only Cancel gives IDCANCEL.
    const ButtonCase cases[] = {
        {"yes", 0x001, IDOK},   {"yesToAll", 0x011, IDOK},    {"no", 0x002, IDOK},
        {"noToAll", 0x012, IDOK}, {"cancel", 0x100, IDCANCEL},
    };
    // One object for all the cases without a reset in between, so each answer must replace the
    // last one and not be combined with it.
    CDlgPrompt prompt;
    for (const ButtonCase& c : cases) {
        SCOPED_TRACE(c.button);
        prompt.SetMessage(QStringLiteral("Overwrite \"a.txt\"?"));
        EXPECT_EQ(Click(prompt, c.button), c.result);
        EXPECT_EQ(prompt.GetAnswer(), c.answer);
    }
    // The answer outlives the window until it is reset.
    EXPECT_EQ(prompt.GetAnswer(), 0x100);
    // Nothing but this call or a new answer changes the stored code, so a series has to begin with
    // it.
    prompt.ResetAnswer();
    EXPECT_EQ(prompt.GetAnswer(), 0);
}

// One way to answer by keyboard or close box, with the Cancel setting it is tried under.
struct KeyCase {
    const char* what;
    int showCancel;
    std::function<void(QWidget*)> act;
    int answer;
    int result;
};

TEST_F(PromptTest, EnterEscCloseBoxAndUnderlinedLettersAnswer)
{
    const auto enter = [](QWidget* w) { QTest::keyClick(w, Qt::Key_Return); };
    const auto esc = [](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); };
    const auto close = [](QWidget* w) { w->close(); };
    // Builds an action for one key. The key goes to the focused widget, as it would from a real
    // keyboard, or to the window if nothing has the focus.
    const auto letter = [](Qt::Key key) {
        return [key](QWidget* w) {
            QWidget* pFocus = w->focusWidget() ? w->focusWidget() : w;
            QTest::keyClick(pFocus, key);
        };
    };
    // The letters follow the underlined ones in the button texts: "Yes to &all" gives A and "No to
    // a&ll" gives L.
    const KeyCase cases[] = {
        {"Enter, Cancel shown", 1, enter, 0x001, IDOK},
        {"Enter, Cancel hidden", 0, enter, 0x001, IDOK},
        {"Esc, Cancel shown", 1, esc, 0x100, IDCANCEL},
        // Without Cancel, Yes is the destructive answer: Esc is not Yes.
        {"Esc, Cancel hidden", 0, esc, 0x002, IDOK},
        {"close box, Cancel shown", 1, close, 0x100, IDCANCEL},
        {"close box, Cancel hidden", 0, close, 0x002, IDOK},
        // An underlined letter answers without Alt, from the focused button.
        {"n", 1, letter(Qt::Key_N), 0x002, IDOK},
        {"y", 1, letter(Qt::Key_Y), 0x001, IDOK},
        {"a, Cancel hidden", 0, letter(Qt::Key_A), 0x011, IDOK},
        {"l", 1, letter(Qt::Key_L), 0x012, IDOK},
        {"a letter of no answer, then Esc", 1,
         [letter, esc](QWidget* w) {
             // Q belongs to no button, so the window must still be there; Esc then ends the case
             // with Cancel.
             letter(Qt::Key_Q)(w);
             ASSERT_TRUE(w->isVisible());
             esc(w);
         },
         0x100, IDCANCEL},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A new prompt for each case, so no answer or setting is carried over from the one before.
        CDlgPrompt prompt;
        prompt.SetShowCancel(c.showCancel);
        EXPECT_EQ(Ask(prompt, c.act), c.result);
        EXPECT_EQ(prompt.GetAnswer(), c.answer);
    }
}

TEST_F(PromptTest, FocusStartsOnYes)
{
    CDlgPrompt prompt;
    Ask(prompt, [](QWidget* w) {
        EXPECT_EQ(w->focusWidget(), Button(w, "yes"));
        // Tab away: Enter then presses the focused button, as a click would.
        QTest::keyClick(w->focusWidget(), Qt::Key_Tab);
        // The first Tab goes from Yes to Yes to all, the second on to No.
        QTest::keyClick(w->focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(w->focusWidget(), Button(w, "no"));
        QTest::keyClick(w->focusWidget(), Qt::Key_Return);
    });
    EXPECT_EQ(prompt.GetAnswer(), 0x002);
}

// A question whose Yes is risky starts on No, so Enter declines; the
// setting lasts until it is set again.
TEST_F(PromptTest, ARiskyYesLeavesTheFocusAndEnterOnNo)
{
    CDlgPrompt prompt;
    prompt.SetShowCancel(0);
    prompt.SetDefaultNo(1);
    // Asked twice with a single SetDefaultNo, which shows that the setting is not used up by the
    // first window.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(Ask(prompt,
                      [](QWidget* w) {
                          EXPECT_EQ(w->focusWidget(), Button(w, "no"));
                          // Sent to the window and not to the button, so this tests what Enter
                          // does by default as well as where the focus is.
                          QTest::keyClick(w, Qt::Key_Return);
                      }),
                  IDOK);
        EXPECT_EQ(prompt.GetAnswer(), 0x002);
    }
}

// The caller's protocol: reset, skip once a "for all" answer is held, stop
// on Cancel, act on the Yes bit.
struct Series {
    // The items whose answer held the Yes bit, whether asked for each or given for all.
    std::vector<int> acted;
    // How many questions were really shown; also the index of the next scripted answer.
    int asked = 0;
};

TEST_F(PromptTest, ForAllAnswerEndsTheQuestionsOfTheSeries)
{
    CDlgPrompt prompt;
    // Plays one series: script holds the buttons to click, one for each question that is shown.
    const auto run = [&](int items, std::vector<const char*> script, int showCancel) {
        Series s;
        // Without the reset, a 0x11 or 0x12 left from the last series would skip all the questions
        // of this one.
        prompt.ResetAnswer();
        for (int item = 0; item < items; ++item) {
            // Once a "for all" answer is held, the item is not asked about and the old answer is
            // used again below.
            if (!(prompt.GetAnswer() & CDlgPrompt::PROMPT_FOR_ALL)) {
                prompt.SetMessage(QStringLiteral("Item %1?").arg(item));
                prompt.SetShowCancel(showCancel);
                // Stops the series with a failure before the script is read past its end.
                if (s.asked >= static_cast<int>(script.size())) {
                    ADD_FAILURE() << "asked more often than scripted";
                    break;
                }
                Click(prompt, script[s.asked++]);
            }
            // Ends the whole series, not just this item, so later items are neither asked about
            // nor acted on.
            if (prompt.GetAnswer() & CDlgPrompt::PROMPT_CANCEL)
                break;
            // Yes (0x001) and Yes to all (0x011) share this bit, so one test covers both.
            if (prompt.GetAnswer() & CDlgPrompt::PROMPT_YES)
                s.acted.push_back(item);
        }
        return s;
    };

    // Item 0 gets No and item 1 Yes to all; items 2 to 4 reuse that answer. Two questions, and
    // four items acted on.
    Series s = run(5, {"no", "yesToAll"}, 1);
    EXPECT_EQ(s.asked, 2);
    EXPECT_EQ(s.acted, (std::vector<int>{1, 2, 3, 4}));

    // A new series asks again.
    s = run(3, {"noToAll"}, 0);
    EXPECT_EQ(s.asked, 1);
    EXPECT_TRUE(s.acted.empty());

    // Yes acts on item 0, and Cancel at item 1 breaks off, so items 2 and 3 are never reached.
    s = run(4, {"yes", "cancel"}, 1);
    EXPECT_EQ(s.asked, 2);
    EXPECT_EQ(s.acted, (std::vector<int>{0}));
}

TEST_F(PromptTest, ShowCancelKeepsTheLastValue)
{
    CDlgPrompt prompt;
    prompt.SetShowCancel(0);
    // Two windows after one call: the setting must hold beyond the first.
    for (int i = 0; i < 2; ++i)
        Ask(prompt, [](QWidget* w) {
            EXPECT_FALSE(Button(w, "cancel")->isVisible());
            QTest::mouseClick(Button(w, "no"), Qt::LeftButton);
        });
    prompt.SetShowCancel(1);
    Ask(prompt, [](QWidget* w) {
        EXPECT_TRUE(Button(w, "cancel")->isVisible());
        QTest::mouseClick(Button(w, "cancel"), Qt::LeftButton);
    });
    EXPECT_EQ(prompt.GetAnswer(), 0x100);
}

// What one showing of the window measured: the button places in the order of kButtons, and the
// window size.
struct Row {
    QList<QRect> buttons;
    QSize window;
};

TEST_F(PromptTest, HiddenCancelSpreadsFourButtonsOverTheRow)
{
    // On the screen (800 x 600): a window centred over it stays there.
    QWidget owner;
    owner.setGeometry(50, 60, 700, 500);
    owner.show();
    // Builds a new prompt for the given setting, measures it while it is shown, and closes it.
    const auto layout = [&](int showCancel) {
        CDlgPrompt prompt(&owner);
        prompt.SetShowCancel(showCancel);
        Row row;
        Ask(prompt, [&](QWidget* w) {
            // Cancel is recorded even when it is hidden, so both rows have five entries and the
            // indexes match.
            for (const char* name : kButtons)
                row.buttons.append(Button(w, name)->geometry());
            row.window = w->size();
            EXPECT_EQ(Button(w, "cancel")->isVisible(), showCancel != 0);
            // Its frame, with the title bar a window manager adds (none is
            // known offscreen: the expected one).
            EXPECT_LE((w->geometry().marginsAdded(ExpectedFrameMargins(w)).center() -
                       owner.frameGeometry().center())
                          .manhattanLength(),
                      4);
            w->close();
        });
        return row;
    };
    const Row shown = layout(1);
    const Row hidden = layout(0);
    ASSERT_EQ(shown.buttons.size(), 5);
    ASSERT_EQ(hidden.buttons.size(), 5);
    // Hiding Cancel must not shrink the window; the free space goes to the other buttons.
    EXPECT_EQ(hidden.window, shown.window);

    const int width = shown.buttons[0].width();
    // A fifth of the button width. Cancel's width is shared out over the five gaps around the four
    // buttons that are left.
    const int d = shown.buttons[4].width() / 5;
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(shown.buttons[i].width(), width) << i;
        EXPECT_EQ(shown.buttons[i].top(), shown.buttons[0].top()) << i;
    }
    for (int i = 1; i < 5; ++i)
        EXPECT_GT(shown.buttons[i].left(), shown.buttons[i - 1].right()) << "overlap at " << i;
    EXPECT_LE(shown.buttons[4].right(), shown.window.width());
    // Button i moves right by (i + 1) * d. With a width of 100, d is 20 and the four move by 20,
    // 40, 60 and 80, so each gap between neighbours grows by 20.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(hidden.buttons[i].topLeft(), shown.buttons[i].topLeft() + QPoint((i + 1) * d, 0))
            << i;
    // The four reach into Cancel's place and stay inside the window.
    EXPECT_GT(hidden.buttons[3].right(), shown.buttons[3].right() + d * 3);
    EXPECT_LE(hidden.buttons[3].right(), shown.window.width());
}

TEST_F(PromptTest, TextsTranslatedAndQuestionShownAsGiven)
{
    g_mapLanguage.insert(QStringLiteral("Attention"), QStringLiteral("Achtung"));
    g_mapLanguage.insert(QStringLiteral("&Yes"), QStringLiteral("&Ja"));
    g_mapLanguage.insert(QStringLiteral("Yes to &all"), QStringLiteral("Ja f\u00fcr &alle"));
    g_mapLanguage.insert(QStringLiteral("&No"), QStringLiteral("&Nein"));
    g_mapLanguage.insert(QStringLiteral("No to a&ll"), QStringLiteral("Nein f\u00fcr a&lle"));
    g_mapLanguage.insert(QStringLiteral("Cancel"), QStringLiteral("Abbrechen"));
    // The caller translates the question; the box shows it unchanged, and
    // never as markup (file names may hold anything).
    const QString question = QStringLiteral("Overwrite \"<b>R&D</b>.txt\"?");
    // If the box translated the question itself, this text would appear and the comparison below
    // would fail.
    g_mapLanguage.insert(question, QStringLiteral("translated twice"));

    CDlgPrompt prompt;
    prompt.SetMessage(question);
    Ask(prompt, [&](QWidget* w) {
        EXPECT_EQ(w->windowTitle(), QStringLiteral("Achtung"));
        EXPECT_EQ(Button(w, "yes")->text(), QStringLiteral("&Ja"));
        EXPECT_EQ(Button(w, "yesToAll")->text(), QStringLiteral("Ja f\u00fcr &alle"));
        EXPECT_EQ(Button(w, "no")->text(), QStringLiteral("&Nein"));
        EXPECT_EQ(Button(w, "noToAll")->text(), QStringLiteral("Nein f\u00fcr a&lle"));
        EXPECT_EQ(Button(w, "cancel")->text(), QStringLiteral("Abbrechen"));
        auto* message = w->findChild<QLabel*>(QStringLiteral("message"));
        ASSERT_NE(message, nullptr);
        EXPECT_EQ(message->text(), question);
        // As plain text the <b> in the file name is shown as it stands and is not read as bold.
        EXPECT_EQ(message->textFormat(), Qt::PlainText);
        // Longer translations widen the buttons, which stay equal.
        for (const char* name : kButtons)
            EXPECT_GE(Button(w, name)->width(), Button(w, name)->sizeHint().width()) << name;
        w->close();
    });
}

TEST_F(PromptTest, LongQuestionGetsAllItsLines)
{
    QString question;
    // Thirty words are meant to be more than fits on one line, so the label has to wrap.
    for (int i = 0; i < 30; ++i)
        question += QStringLiteral("word%1 ").arg(i);
    CDlgPrompt prompt;
    prompt.SetMessage(question);
    Ask(prompt, [](QWidget* w) {
        auto* message = w->findChild<QLabel*>(QStringLiteral("message"));
        // The label must be at least as tall as its wrapped text needs at the width it was given;
        // otherwise the last lines would be cut off.
        EXPECT_GE(message->height(), message->heightForWidth(message->width()));
        // The taller label pushes the buttons down, and the window has to grow with it so that
        // they stay inside.
        EXPECT_GT(Button(w, "yes")->y(), message->geometry().bottom());
        EXPECT_LE(Button(w, "yes")->geometry().bottom(), w->height());
        w->close();
    });
}

TEST_F(PromptTest, WorkerThreadWaitsForTheAnswerAskedOnTheGuiThread)
{
    CDlgPrompt prompt;
    prompt.SetMessage(QStringLiteral("Delete \"x\"?"));
    std::atomic<int> result{0};
    std::atomic<bool> done{false};
    QThread* shownOn = nullptr;
    // Runs on the GUI thread, where the window is shown; the check on shownOn further down
    // confirms it.
    WhenShown([&](QWidget* w) {
        shownOn = w->thread();
        QTest::mouseClick(Button(w, "noToAll"), Qt::LeftButton);
    });
    m_watchdog.start();
    std::thread worker([&] {
        result = prompt.DoModal();
        done = true;
    });
    // Keeps events going for up to ten seconds, so the GUI thread can show the question while the
    // worker is blocked in DoModal.
    const bool finished = QTest::qWaitFor([&] { return done.load(); }, 10000);
    m_watchdog.stop();
    // The worker has to be joined before an ASSERT can leave the test; its thread object must not
    // be destroyed while joinable.
    worker.join();
    ASSERT_TRUE(finished);
    EXPECT_EQ(shownOn, QApplication::instance()->thread());
    EXPECT_EQ(result.load(), IDOK);
    // The answer is stored in the prompt, so it can be read from this thread once the worker has
    // finished.
    EXPECT_EQ(prompt.GetAnswer(), 0x012);
}

}  // namespace

#include "tests/support/offscreen_test_main.h"
