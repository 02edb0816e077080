/*
 * Drives real modal message boxes through PlatformMessageBox and checks what they show and return.
 * The call blocks until the box is answered, so each test that shows one first arms a timer, which
 * fires inside the box's own event loop, records its state and presses a button. Worker tests
 * instead keep the main thread processing events, so that it can serve the worker's request. One
 * test swaps the box for a presenter callback and checks only the thread and the answers.
 */
#include "platform/ui/qt_message_box.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Waits, processing events, until done is set (bounded).
void SpinUntil(const std::atomic<bool>& done)
{
    QElapsedTimer t;
    t.start();
    // Processing events here lets the GUI thread run what workers hand to it; a plain sleep would
    // leave them waiting. The loop gives up after 10 seconds.
    while (!done.load() && t.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

struct SeenBox {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    Qt::TextFormat format = Qt::AutoText;
    bool onGuiThread = false;
};

// Clicks `press` on the next modal message box (NoButton: presses Escape)
// and records what it showed.
void ClickWhenShown(QMessageBox::StandardButton press, SeenBox& seen)
{
    // The timer outlives this function, so the lambda copies the pointer and the button but refers
    // to the caller's SeenBox, which must live until the box is answered.
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, press, &seen] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // No box is up yet, so the timer keeps running and looks again 5 ms later.
        if (!box)
            return;
        seen.title = box->windowTitle();
        seen.text = box->text();
        seen.icon = box->icon();
        seen.buttons = box->standardButtons();
        seen.defaultButton = box->standardButton(box->defaultButton());
        seen.format = box->textFormat();
        seen.onGuiThread = QThread::currentThread() == qApp->thread();
        // Everything is read and the timer stopped before the press, because the press closes the
        // box. deleteLater is needed since the timer is still emitting the signal that runs this
        // lambda.
        timer->stop();
        timer->deleteLater();
        if (press == QMessageBox::NoButton)
            QTest::keyClick(box, Qt::Key_Escape);
        else
            box->button(press)->click();
    });
    timer->start(5);
}

class QtMessageBox : public ::testing::Test {
protected:
    void SetUp() override { InstallQtMessageBoxHandler(); }
    void TearDown() override
    {
        // The presenter may hold references to a finished test's locals, so it is dropped along
        // with the handler.
        SetQtMessageBoxPresenterForTests(nullptr);
        SetMessageBoxHandler(nullptr);
    }
};

TEST_F(QtMessageBox, ButtonsIconsAndAnswers)
{
    struct Case {
        unsigned type;
        QMessageBox::StandardButton press;
        int answer;
        QMessageBox::Icon icon;
        QMessageBox::StandardButtons buttons;
        QMessageBox::StandardButton def;
    };
    // Without an MB_DEFBUTTON flag the first button is the default; MB_DEFBUTTON2 on a Yes/No box
    // moves it to No.
    const std::vector<Case> cases = {
        {MB_OK | MB_ICONERROR, QMessageBox::Ok, IDOK, QMessageBox::Critical, QMessageBox::Ok, QMessageBox::Ok},
        {MB_OKCANCEL | MB_ICONWARNING, QMessageBox::Cancel, IDCANCEL, QMessageBox::Warning,
         QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok},
        {MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, QMessageBox::Yes, IDYES, QMessageBox::Question,
         QMessageBox::Yes | QMessageBox::No, QMessageBox::No},
        {MB_YESNOCANCEL | MB_ICONINFORMATION, QMessageBox::No, IDNO, QMessageBox::Information,
         QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes},
    };
    for (const Case& c : cases) {
        SeenBox seen;
        ClickWhenShown(c.press, seen);
        EXPECT_EQ(PlatformMessageBox(QStringLiteral("<b>not bold</b>"), QStringLiteral("Corvantis"), c.type), c.answer);
        EXPECT_EQ(seen.title, QStringLiteral("Corvantis"));
        EXPECT_EQ(seen.text, QStringLiteral("<b>not bold</b>"));
        EXPECT_EQ(seen.format, Qt::PlainText);
        EXPECT_EQ(seen.icon, c.icon);
        EXPECT_EQ(seen.buttons, c.buttons);
        EXPECT_EQ(seen.defaultButton, c.def);
    }
}

// A name's byte that is not UTF-8 (held as an escape) shows as a
// replacement mark, in the text and the caption, never as nothing.
TEST_F(QtMessageBox, AByteThatIsNotUtf8ShowsAsAReplacementMark)
{
    SeenBox seen;
    ClickWhenShown(QMessageBox::No, seen);
    // 0xDCFF is a low surrogate with no high one before it, so it is not valid UTF-16 text by
    // itself.
    const QString name = QStringLiteral("bad") + QChar(0xDCFF) + QStringLiteral(".txt");
    EXPECT_EQ(PlatformMessageBox("\"" + name + "\" exists. Replace it?", name, MB_YESNO), IDNO);
    EXPECT_EQ(seen.text, QString::fromUtf8("\"bad\uFFFD.txt\" exists. Replace it?"));
    EXPECT_EQ(seen.title, QString::fromUtf8("bad\uFFFD.txt"));
}

TEST_F(QtMessageBox, EscapeGivesTheAnswerThatChangesNothing)
{
    // Where there is a Cancel button Escape means Cancel; Yes/No has none, so it answers No, and a
    // lone OK answers OK.
    const std::vector<std::pair<unsigned, int>> cases = {
        {MB_OK, IDOK}, {MB_OKCANCEL, IDCANCEL}, {MB_YESNO, IDNO}, {MB_YESNOCANCEL | MB_DEFBUTTON1, IDCANCEL}};
    for (const auto& [type, answer] : cases) {
        SeenBox seen;
        ClickWhenShown(QMessageBox::NoButton, seen);
        EXPECT_EQ(PlatformMessageBox(QStringLiteral("Close?"), QStringLiteral("Corvantis"), type), answer) << type;
    }
}

TEST_F(QtMessageBox, WorkerCallShowsBoxOnGuiThread)
{
    SeenBox seen;
    ClickWhenShown(QMessageBox::Yes, seen);
    std::atomic<bool> done{false};
    int answer = 0;
    std::thread worker([&] {
        answer = PlatformMessageBox(QStringLiteral("Replace?"), QStringLiteral("Corvantis"), MB_YESNO);
        // Set after answer is written, so the main thread leaves its loop only once the result is
        // ready or time runs out.
        done = true;
    });
    // Must come before join: joining first would block the GUI thread that the worker needs to
    // show its box.
    SpinUntil(done);
    worker.join();
    EXPECT_EQ(answer, IDYES);
    EXPECT_TRUE(seen.onGuiThread);
    EXPECT_EQ(seen.text, QStringLiteral("Replace?"));
}

TEST_F(QtMessageBox, PresenterSeamRunsOnGuiThreadForEveryWorker)
{
    // Needs no lock as long as the presenter runs on the GUI thread alone, which is what the test
    // checks.
    std::vector<bool> onGui;
    SetQtMessageBoxPresenterForTests([&](const QString& text, const QString&, unsigned) {
        onGui.push_back(QThread::currentThread() == qApp->thread());
        return text == QStringLiteral("a") ? IDYES : IDNO;
    });
    std::atomic<int> finished{0};
    std::atomic<bool> done{false};
    int answers[2] = {};
    std::vector<std::thread> workers;
    for (int i = 0; i < 2; ++i) {
        workers.emplace_back([&, i] {
            answers[i] = PlatformMessageBox(i == 0 ? QStringLiteral("a") : QStringLiteral("b"), {}, MB_YESNO);
            // The atomic increment returns the new count, so just one worker sees 2 and sets done,
            // whichever finishes last.
            if (++finished == 2)
                done = true;
        });
    }
    SpinUntil(done);
    for (auto& w : workers)
        w.join();
    EXPECT_EQ(answers[0], IDYES);
    EXPECT_EQ(answers[1], IDNO);
    EXPECT_EQ(onGui, (std::vector<bool>{true, true}));
    // On the GUI thread itself the presenter is called directly.
    EXPECT_EQ(PlatformMessageBox(QStringLiteral("a"), {}, MB_YESNO), IDYES);
    // Two worker calls plus this direct one make three.
    EXPECT_EQ(onGui.size(), 3u);
}

}  // namespace

int main(int argc, char** argv)
{
    // Created before the tests run, since widgets need it and its thread is the GUI thread they
    // compare against.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
