/*
 * Exercises a progress dialog together with the worker thread that feeds it: how reports reach the
 * screen, when the dialog may close, how a Cancel question interacts with running work, and how
 * other work is held back while a modal loop runs. In most tests a job is handed to RunWorker,
 * which keeps the UI thread in an event loop until the job is over, while zero-delay timers act as
 * the user inside that loop. Message boxes are replaced by a handler that logs each question and
 * takes its answer from g_fnAnswer. The Stop flag, question log, dialog pointer and ready flag are
 * global, so init resets them before each test and cleanup checks the ready flag afterwards.
 */
#include "core/ui/dlg_waiting_progress.h"
#include "core/ui/modal_loops.h"

#include "core/global_component.h"
#include "platform/app_services.h"
#include "platform/message_box.h"
#include "tests/support/thread_start_failure.h"
#include "tests/support/worker_thread_checks.h"

#include <QApplication>
#include <QEventLoop>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <climits>
#include <functional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// Polls every 5 ms, up to 2000 times, so it gives up after roughly 10 seconds. It sleeps without
// processing events, so it belongs on a worker; on the UI thread it would block the very events
// the condition may depend on.
template <class Pred>
bool WaitOnWorker(Pred pred)
{
    for (int i = 0; i < 2000 && !pred(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Asked once more after the loop, so a condition that turned true during the last sleep still
    // counts as success.
    return pred();
}

// Looks a control up by its Qt object name, which ties these tests to the names set in the dialog.
// A missing name ends the process through qFatal, so callers use the result without a null check.
template <class T>
T* Child(CDlgWaitingProgress& dlg, const char* pName)
{
    T* p = dlg.findChild<T*>(pName);
    if (!p)
        qFatal("no control %s", pName);
    return p;
}

// Ends a modal loop that should have ended by itself, so that a fault
// fails the test instead of hanging it.
void FailSafe(CDlgWaitingProgress& dlg)
{
    // The dialog is also the timer's context object: if it is destroyed within the 20 seconds, Qt
    // drops the callback and the captured reference is never used after its end.
    QTimer::singleShot(20000, &dlg, [&dlg] {
        if (dlg.isVisible())
            dlg.done(-1);
    });
}

} // namespace

// Qt Test calls the private slots as tests, with init and cleanup around each one and around each
// data row. A slot whose name ends in _data supplies the rows for the slot of the same name. A
// failing QCOMPARE or QVERIFY returns from its function at once, so the lines after it do not run.
class TestDlgWaitingProgress : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        qApp->installEventFilter(&m_guard);
        // Stands in for real message boxes in all tests. It logs the text, caption, type and
        // whether the call came on the GUI thread, then returns what g_fnAnswer gives, or IDCANCEL
        // when no answer is set. An answer function may run its own event wait, which is how tests
        // keep a question open.
        SetMessageBoxHandler([](const QString& text, const QString& caption, unsigned type) {
            g_questions.push_back({text, caption, type, QThread::currentThread() == qApp->thread()});
            return g_fnAnswer ? g_fnAnswer() : IDCANCEL;
        });
    }

    void init()
    {
        // Any warning fails the test (a control touched from the worker
        // makes Qt warn), except the offscreen plugin's note on fixed sizes.
        QTest::failOnWarning(QRegularExpression("^(?!This plugin does not support propagateSizeHints)"));
        // These globals outlive a single test; a Stop flag or question left from the previous one
        // would change the counts and results of the next.
        SetCancelRequested(0);
        g_questions.clear();
        g_fnAnswer = nullptr;
        g_pWaitingProgress = nullptr;
        g_bWaitingProgressReady = 0;
    }

    void cleanup()
    {
        QCOMPARE(g_nForeignWidgetEvents.load(), 0);
        // Whatever way a test ended its dialog, the ready flag must be back at 0 here, since
        // workers take it as the sign that a dialog is up.
        QCOMPARE(g_bWaitingProgressReady.load(), 0);
        g_pWaitingProgress = nullptr;
    }

    void jobOnWorkerFinishesAndClosesTheDialog()
    {
        CDlgWaitingProgress dlg;
        // Set before RunWorker, because the job reads this pointer as soon as its thread starts.
        g_pWaitingProgress = &dlg;
        dlg.m_strOutputPath = "/tmp/out.txt";
        dlg.SetTotal(3000);
        dlg.SetTaskText("Loading file: big.txt");
        // Plain variables suffice for what the worker writes here: they are read only after
        // RunWorker has returned, when the job is over.
        std::thread::id workerId;
        QString strSeenPath;
        bool bSawReady = false;
        FailSafe(dlg);
        const int nResult = dlg.RunWorker([&] {
            workerId = std::this_thread::get_id();
            CWaitingProgress* p = g_pWaitingProgress.load();
            strSeenPath = p->m_strOutputPath;
            // The thread may run before the dialog is shown, and progress reported before that is
            // ignored, so the job waits for the ready flag first.
            bSawReady = WaitOnWorker([] { return g_bWaitingProgressReady.load() != 0; });
            for (int64_t n = 0; n <= 3000; n += 1000)
                p->SetProgress(n);
        });
        // IDCANCEL is also the result of a job that ran to its normal end, so callers cannot tell
        // from it whether the user stopped the work.
        QCOMPARE(nResult, IDCANCEL);
        QVERIFY(dlg.IsDone());
        QVERIFY(!dlg.isVisible());
        QVERIFY(workerId != std::this_thread::get_id());
        QCOMPARE(strSeenPath, QString("/tmp/out.txt"));
        QVERIFY(bSawReady);
        QCOMPARE(Child<QLabel>(dlg, "taskLine")->text(), QString("Loading file: big.txt"));
        QVERIFY(g_questions.empty());
    }

    void showsPhasesUnitsAndTotals_data()
    {
        QTest::addColumn<int>("phases");
        QTest::addColumn<int>("phase");
        QTest::addColumn<int>("bytes");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<qint64>("done");
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("whole"); // -1: the total bar is hidden
        QTest::addColumn<QString>("count");

        // 250 of 1000 gives 25 on the current bar. With a single phase there is no total bar,
        // hence -1.
        QTest::newRow("bytes") << 1 << 0 << 1 << qint64(1000) << qint64(250) << 25 << -1
                               << "250 bytes of 1000 bytes finished.";
        QTest::newRow("lines") << 1 << 0 << 0 << qint64(10) << qint64(5) << 50 << -1
                               << "5 lines of 10 lines finished.";
        // The total bar gives each phase a whole-number share: 100 / 3 is 33, so three finished
        // phases show 3 * 33 = 99, not 100.
        QTest::newRow("three phases end at 99")
            << 3 << 2 << 0 << qint64(10) << qint64(10) << 100 << 99 << "10 lines of 10 lines finished.";
        QTest::newRow("two phases reach 100")
            << 2 << 1 << 1 << qint64(10) << qint64(10) << 100 << 100 << "10 bytes of 10 bytes finished.";
        // One finished phase counts 33 and half of the second adds 16 (16.5 cut down), giving 49
        // where rounding at the end would give 50.
        QTest::newRow("middle of the second of three")
            << 3 << 1 << 1 << qint64(200) << qint64(100) << 50 << 49 << "100 bytes of 200 bytes finished.";
        // A total of 0 cannot be divided by, so the phase counts as finished: the current bar
        // shows 100 and the total bar 33 + 33 = 66. The text still prints the raw numbers.
        QTest::newRow("total 0 shows the phase ended")
            << 3 << 1 << 1 << qint64(0) << qint64(7) << 100 << 66 << "7 bytes of 0 bytes finished.";
        QTest::newRow("negative total") << 1 << 0 << 1 << qint64(-5) << qint64(3) << 100 << -1
                                        << "3 bytes of -5 bytes finished.";
        // Only the bars are limited to 0 to 100; the count line keeps the reported 150 of 100, and
        // likewise -50 in the next row.
        QTest::newRow("done beyond the total clamps")
            << 2 << 1 << 1 << qint64(100) << qint64(150) << 100 << 100 << "150 bytes of 100 bytes finished.";
        QTest::newRow("negative done clamps") << 2 << 0 << 1 << qint64(100) << qint64(-50) << 0 << 0
                                              << "-50 bytes of 100 bytes finished.";
        // Multiplying the done count by 100 before dividing would overflow 64 bits here, so this
        // row guards the order of the percentage arithmetic.
        QTest::newRow("largest values") << 2 << 1 << 1 << qint64(LLONG_MAX) << qint64(LLONG_MAX) << 100
                                        << 100
                                        << "9223372036854775807 bytes of 9223372036854775807 bytes finished.";
    }

    // Shows the dialog without a modal loop, so events are handled only where the test lets them.
    // That separates the moment a worker stores its reports from the moment the UI thread displays
    // them.
    void showsPhasesUnitsAndTotals()
    {
        QFETCH(int, phases);
        QFETCH(int, phase);
        QFETCH(int, bytes);
        QFETCH(qint64, total);
        QFETCH(qint64, done);
        QFETCH(int, current);
        QFETCH(int, whole);
        QFETCH(QString, count);

        CDlgWaitingProgress dlg;
        dlg.SetPhaseCount(phases);
        dlg.show();
        // The flag has to be up before the worker starts, or its SetProgress call would be
        // ignored.
        QCOMPARE(g_bWaitingProgressReady.load(), 1);
        auto* pTask = Child<QLabel>(dlg, "taskLine");
        auto* pCount = Child<QLabel>(dlg, "countLine");
        auto* pCurrent = Child<QProgressBar>(dlg, "currentProgress");
        auto* pWhole = Child<QProgressBar>(dlg, "totalProgress");
        QCOMPARE(pWhole->isVisible(), whole >= 0);
        QCOMPARE(Child<QLabel>(dlg, "totalLabel")->isVisible(), whole >= 0);

        std::thread worker([&] {
            dlg.SetUnitBytes(bytes);
            dlg.SetTotal(total);
            dlg.SetCurrentPhase(phase);
            dlg.SetTaskText("Sorting file: a.txt");
            dlg.SetProgress(done);
        });
        // The UI thread handles no events while it joins, so a setter that waited for the UI
        // thread would deadlock here.
        worker.join();
        // The worker only stored its reports: nothing changed on screen
        // before the UI thread ran.
        QCOMPARE(pTask->text(), QString());
        QCOMPARE(pCount->text(), QString());
        QCOMPARE(pCurrent->value(), 0);

        // Waiting on the count line alone is enough only if one refresh updates all controls: the
        // task text and both bars are compared right after it, without a further wait.
        QTRY_COMPARE_WITH_TIMEOUT(pCount->text(), count, 10000);
        QCOMPARE(pTask->text(), QString("Sorting file: a.txt"));
        QCOMPARE(pCurrent->value(), current);
        if (whole >= 0)
            QCOMPARE(pWhole->value(), whole);
        dlg.hide();
    }

    void opensWithTranslatedTextsAndIgnoresEarlyReports()
    {
        g_mapLanguage.insert("Progress", "Fortschritt");
        g_mapLanguage.insert("Current Task Progress: ", "Aktuelle Aufgabe: ");
        g_mapLanguage.insert("Total Progress: ", "Gesamt: ");
        // The whole untranslated format string is the lookup key, placeholders included. The
        // translated format is filled with the same two numbers, so 60 of 100 becomes "60 von 100
        // Bytes fertig."
        g_mapLanguage.insert("%I64d bytes of %I64d bytes finished.", "%I64d von %I64d Bytes fertig.");
        // Clears the translations by destructor, because a failing check returns early and would
        // otherwise leave German texts for the tests that follow.
        struct Forget {
            ~Forget() { g_mapLanguage.clear(); }
        } forget;
        g_bWaitingProgressReady = 1; // left over: the constructor clears it
        CDlgWaitingProgress dlg;
        QCOMPARE(g_bWaitingProgressReady.load(), 0);
        // Total and task text given before the dialog is up are kept and appear once it is shown;
        // only the progress value is dropped.
        dlg.SetTotal(100);
        // The markup and ampersand must appear literally, as they could in a file name; the check
        // for Qt::PlainText below covers the same rule.
        dlg.SetTaskText("Opening a<b>&c");
        dlg.SetProgress(50); // not up yet: ignored
        QCOMPARE(dlg.GetTotal(), qint64(100));
        dlg.show();
        QCOMPARE(dlg.windowTitle(), QString("Fortschritt"));
        QCOMPARE(Child<QLabel>(dlg, "taskLine")->text(), QString("Opening a<b>&c"));
        QCOMPARE(Child<QLabel>(dlg, "taskLine")->textFormat(), Qt::PlainText);
        QCOMPARE(Child<QLabel>(dlg, "currentLabel")->text(), QString("Aktuelle Aufgabe: "));
        QCOMPARE(Child<QLabel>(dlg, "totalLabel")->text(), QString("Gesamt: "));
        QVERIFY(!Child<QPushButton>(dlg, "cancelButton")->isVisible());
        QVERIFY(!Child<QProgressBar>(dlg, "totalProgress")->isVisible());
        // Gives a wrongly stored 50 time to reach the screen; without the wait the empty count
        // line would prove nothing.
        QTest::qWait(200); // several refreshes
        QCOMPARE(Child<QLabel>(dlg, "countLine")->text(), QString());
        QCOMPARE(Child<QProgressBar>(dlg, "currentProgress")->value(), 0);
        dlg.SetProgress(60);
        QTRY_COMPARE_WITH_TIMEOUT(Child<QLabel>(dlg, "countLine")->text(),
                                  QString("60 von 100 Bytes fertig."), 10000);
        dlg.hide();
    }

    void closesOnlyWhenAllowed_data()
    {
        QTest::addColumn<bool>("cancel");
        QTest::newRow("without Cancel") << false;
        QTest::newRow("with Cancel, question answered No") << true;
    }

    // Tries each way a user could close the dialog, first without and then with Cancel enabled,
    // and then lets SetClosable close it from the program's side.
    void closesOnlyWhenAllowed()
    {
        QFETCH(bool, cancel);
        g_fnAnswer = [] { return IDNO; };
        CDlgWaitingProgress dlg;
        if (cancel)
            dlg.EnableCancel();
        dlg.show();
        auto* pButton = Child<QPushButton>(dlg, "cancelButton");
        QCOMPARE(pButton->isVisible(), cancel);
        // Enter never closes and never asks, on the dialog or on the button.
        QTest::keyClick(&dlg, Qt::Key_Return);
        QTest::keyClick(&dlg, Qt::Key_Enter);
        // With the focus on the button, Enter would normally be the key to press it, so this case
        // is tried separately from Enter on the dialog.
        pButton->setFocus();
        QTest::keyClick(pButton, Qt::Key_Return);
        QVERIFY(dlg.isVisible());
        QVERIFY(g_questions.empty());
        // Esc and the close box ask (with Cancel) or do nothing.
        QTest::keyClick(&dlg, Qt::Key_Escape);
        dlg.close();
        QVERIFY(dlg.isVisible());
        QCOMPARE(g_bWaitingProgressReady.load(), 1);
        // With Cancel enabled, Esc and the close box ask once each, which makes 2; without it
        // neither asks.
        QCOMPARE(int(g_questions.size()), cancel ? 2 : 0);
        QCOMPARE(IsCancelRequested(), 0);
        // Once the worker allows it the dialog closes by itself.
        dlg.SetClosable();
        // SetClosable does not close the dialog on the spot. The close comes through the event
        // loop, so the test has to keep processing events until it happens.
        QTRY_VERIFY_WITH_TIMEOUT(!dlg.isVisible(), 10000);
        QCOMPARE(dlg.result(), IDCANCEL);
        QCOMPARE(g_bWaitingProgressReady.load(), 0);
        QCOMPARE(IsCancelRequested(), 0);
    }

    // Plays a user who first answers No and then Yes, while the job reports progress and watches
    // the Stop flag. The No must leave everything running; the Yes must end the dialog and let the
    // job stop by itself.
    void cancelAsksAndTheWorkerStops()
    {
        // Used up in order: the Esc key gets IDNO, the click on the button gets IDYES.
        std::vector<int> answers{IDNO, IDYES};
        g_fnAnswer = [&] {
            const int n = answers.front();
            answers.erase(answers.begin());
            return n;
        };
        CDlgWaitingProgress dlg;
        g_pWaitingProgress = &dlg;
        dlg.EnableCancel();
        dlg.SetTotal(1000000);
        std::atomic<int> nReports{0};
        bool bUpAfterNo = false;
        int nCancelAfterNo = -1;
        // Queued before RunWorker blocks, so it runs inside the modal loop. It waits for a first
        // report to be sure the job is really running when the user acts.
        QTimer::singleShot(0, &dlg, [&] {
            if (!QTest::qWaitFor([&] { return nReports.load() > 0; }, 10000))
                return; // the fail-safe ends the dialog and the checks below fail
            QTest::keyClick(&dlg, Qt::Key_Escape);
            // The question is answered within the key event itself, so the state after No can be
            // read as soon as keyClick returns.
            bUpAfterNo = dlg.isVisible() && g_bWaitingProgressReady.load() == 1;
            nCancelAfterNo = IsCancelRequested();
            QTest::mouseClick(Child<QPushButton>(dlg, "cancelButton"), Qt::LeftButton);
        });
        FailSafe(dlg);
        std::atomic<bool> bStopped{false};
        bool bUiCallOnGui = false;
        const int nResult = dlg.RunWorker([&] {
            CWaitingProgress* p = g_pWaitingProgress.load();
            // Stopping is cooperative: the loop sees the flag at its next pass. The upper bound
            // lets the thread end even if no Stop ever arrives.
            for (int i = 0; i < 100000 && !IsCancelRequested(); ++i) {
                p->SetProgress(i);
                ++nReports;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            bStopped = IsCancelRequested() != 0;
            // The dialog is gone; a call that needs the UI thread must
            // still be served while the starter waits.
            QMetaObject::invokeMethod(
                qApp, [&] { bUiCallOnGui = QThread::currentThread() == qApp->thread(); },
                Qt::BlockingQueuedConnection);
        });
        QCOMPARE(nResult, IDCANCEL);
        QVERIFY(dlg.IsDone());
        QVERIFY(bStopped.load());
        QVERIFY(bUiCallOnGui);
        QVERIFY(bUpAfterNo);
        QCOMPARE(nCancelAfterNo, 0);
        // The flag stays raised after the job has stopped; it is not lowered when RunWorker
        // returns.
        QCOMPARE(IsCancelRequested(), 1);
        QCOMPARE(int(g_questions.size()), 2);
        for (const Question& q : g_questions) {
            QCOMPARE(q.strText, QString("Do you want to stop opening files?"));
            QCOMPARE(q.strCaption, QString("Corvantis"));
            QCOMPARE(q.nType, MB_YESNOCANCEL);
            QVERIFY(q.bGuiThread);
        }
    }

    // Covers the race in which the job ends while the user is still looking at the question. The
    // job ends once the question has been asked, and the answer function holds the question open
    // until the dialog is closable, so the Yes comes too late on purpose.
    void workerFinishingDuringTheQuestionRaisesNoCancel()
    {
        CDlgWaitingProgress dlg;
        dlg.EnableCancel();
        std::atomic<bool> bAsked{false};
        g_fnAnswer = [&] {
            bAsked = true;
            // qWaitFor keeps handling events, so requests from the finished worker reach the
            // dialog while the question is still open.
            const bool bEnded = QTest::qWaitFor([&] { return dlg.IsClosable() != 0; }, 10000);
            QTest::qWait(100); // let the worker's close request arrive meanwhile
            return bEnded ? IDYES : IDNO;
        };
        QTimer::singleShot(0, &dlg, [&] { QTest::keyClick(&dlg, Qt::Key_Escape); });
        FailSafe(dlg);
        const int nResult = dlg.RunWorker([&] { WaitOnWorker([&] { return bAsked.load(); }); });
        QCOMPARE(nResult, IDCANCEL);
        QVERIFY(dlg.IsDone());
        QCOMPARE(int(g_questions.size()), 1);
        // The job had ended: a raised flag would only stop the next one.
        QCOMPARE(IsCancelRequested(), 0);
    }

    // While the stop question is on screen, work at its point of no return
    // waits for the answer: a late Yes stops it, a No lets it pass; past
    // that point Cancel is greyed and Esc asks nothing.
    void theQuestionHoldsTheWorkAtItsPointOfNoReturn()
    {
        // Both answers run within one test function, so init does not run between them and the
        // Stop flag and question log are reset by hand.
        for (const int nAnswer : {IDYES, IDNO}) {
            SetCancelRequested(0);
            g_questions.clear();
            CDlgWaitingProgress dlg;
            dlg.EnableCancel(QStringLiteral("Do you want to stop saving?"));
            std::atomic<bool> bAsked{false};
            std::atomic<bool> bWaiting{false};
            std::atomic<bool> bPassed{false};
            std::atomic<bool> bChecked{false};
            // Tells the test that the worker is held at the gate, which cannot be seen from
            // outside. The hook captures locals of this round by reference, so it must be removed
            // before they go out of scope.
            CWaitingProgress::SetStopGateHookForTests([&](bool bWaits) {
                if (bWaits)
                    bWaiting = true;
            });
            // Answers only once the worker is known to be waiting, so the answer truly arrives
            // during the wait and not before it.
            g_fnAnswer = [&] {
                bAsked = true;
                // A worker that never waits fails the checks below.
                return QTest::qWaitFor([&] { return bWaiting.load(); }, 20000) ? nAnswer : IDCANCEL;
            };
            bool bGreyed = false;
            QTimer::singleShot(0, &dlg, [&] { QTest::keyClick(&dlg, Qt::Key_Escape); });
            QTimer poll;
            poll.setInterval(5);
            // Acts only after the worker has passed the gate and a refresh has greyed the button.
            // It then presses Esc, which must ask nothing, and releases the worker through
            // bChecked.
            connect(&poll, &QTimer::timeout, &dlg, [&] {
                if (!bPassed.load() || bChecked.load())
                    return;
                if (Child<QPushButton>(dlg, "cancelButton")->isEnabled())
                    return; // greyed at the next refresh
                bGreyed = true;
                QTest::keyClick(&dlg, Qt::Key_Escape);
                bChecked = true;
            });
            poll.start();
            FailSafe(dlg);
            bool bResult = false;
            dlg.RunWorker([&] {
                WaitOnWorker([&] { return bAsked.load(); });
                // Blocks while the question is open. After No it returns true and the work may go
                // on; after Yes it returns false and the job must leave its final step undone.
                bResult = dlg.PassPointOfNoReturn();
                bPassed = bResult;
                // Keeps the job, and with it the dialog, alive until the timer has looked at the
                // greyed button.
                if (bResult)
                    WaitOnWorker([&] { return bChecked.load(); });
            });
            poll.stop();
            CWaitingProgress::SetStopGateHookForTests({});
            QVERIFY(bWaiting.load());
            // Still 1 after No, although Esc was pressed a second time: that press came past the
            // gate.
            QCOMPARE(int(g_questions.size()), 1);
            QCOMPARE(g_questions[0].strText, QString("Do you want to stop saving?"));
            QCOMPARE(bResult, nAnswer == IDNO);
            QCOMPARE(IsCancelRequested(), nAnswer == IDYES ? 1 : 0);
            QCOMPARE(bGreyed, nAnswer == IDNO);
        }
        SetCancelRequested(0);
    }

    void dialogUpAfterTheWorkerEndedClosesItself()
    {
        {
            CDlgWaitingProgress dlg;
            // Both states are set before the modal loop starts, so DoModal must notice them
            // itself; no later call will come to end the loop.
            dlg.SetClosable();
            dlg.SetDone();
            FailSafe(dlg);
            QCOMPARE(dlg.DoModal(), IDCANCEL);
        }
        // The worker often ends before the dialog is up.
        for (int i = 0; i < 20; ++i) {
            // Whether the empty job ends before or after the dialog appears depends on timing, so
            // the run is repeated with a new dialog each time.
            CDlgWaitingProgress dlg;
            FailSafe(dlg);
            QCOMPARE(dlg.RunWorker([] {}), IDCANCEL);
            QVERIFY(dlg.IsDone());
        }
    }

    // The exception has to be caught on the worker's side, as one that leaves a C++ thread
    // function ends the whole process. The result equals that of a normal end, so the caller does
    // not learn of the failure from it.
    void throwingWorkerStillEndsTheJob()
    {
        CDlgWaitingProgress dlg;
        FailSafe(dlg);
        QCOMPARE(dlg.RunWorker([] { throw std::runtime_error("disk gone"); }), IDCANCEL);
        QVERIFY(dlg.IsDone());
    }

    // Every job starts with no Stop: one raised for an earlier job stops no
    // later one. With no thread to be had the job never runs: the
    // memory-failure message, no dialog, nothing waited for.
    void aJobStartsWithoutAnEarlierStopAndNeverRunsWithoutAThread()
    {
        SetCancelRequested(1);
        {
            CDlgWaitingProgress dlg;
            FailSafe(dlg);
            // Starts at -1 so that a job that never ran cannot be mistaken for one that saw the
            // flag at 0.
            int nSeen = -1;
            dlg.RunWorker([&] { nSeen = IsCancelRequested(); });
            QCOMPARE(nSeen, 0);
        }
        CDlgWaitingProgress dlg;
        FailSafe(dlg);
        bool bRan = false;
        int nResult = 0;
        {
            // Kept in its own block so that it covers just this one RunWorker call.
            NoThreadStarts none;
            nResult = dlg.RunWorker([&] { bRan = true; });
        }
        QCOMPARE(nResult, WORKER_NOT_STARTED);
        QVERIFY(!bRan);
        // Done is reported although the job never ran, so code that waits for it is not left
        // hanging.
        QVERIFY(dlg.IsDone());
        QVERIFY(!dlg.isVisible());
        QCOMPARE(int(g_questions.size()), 1);
        QCOMPARE(g_questions[0].strText, QStringLiteral("Fail to allocate memory!"));
        QCOMPARE(g_questions[0].strCaption, QStringLiteral("Error"));
        QVERIFY(g_questions[0].bGuiThread);
    }

    // A dialog may serve as a plain report target without ever being shown. When destroyed it
    // clears g_pWaitingProgress only if the pointer still refers to it, so it cannot wipe out a
    // dialog registered later.
    void inlineUseNeverShowsAndForgetsItself()
    {
        CDlgWaitingProgress other;
        {
            CDlgWaitingProgress dlg;
            g_pWaitingProgress = &dlg;
            dlg.SetTotal(10);
            dlg.SetProgress(5);
            QCOMPARE(g_bWaitingProgressReady.load(), 0);
            QVERIFY(!dlg.isVisible());
        }
        QCOMPARE(g_pWaitingProgress.load(), nullptr);
        {
            CDlgWaitingProgress dlg;
            // Points at another dialog when this one is destroyed; the pointer must come through
            // unchanged.
            g_pWaitingProgress = &other;
        }
        QCOMPARE(g_pWaitingProgress.load(), static_cast<CWaitingProgress*>(&other));
    }

    // Work that must not run under a box or a job (a hand-over, a reload, a
    // frame's delete) waits through the job's wait and dialog, and through a
    // plain nested loop, and runs once after them; work whose context goes
    // first never runs. The main loop's own level is not nested.
    void workKeptOutOfModalLoopsRunsOnceAfterThem()
    {
        int nRan = 0, nDropped = 0;
        // With no nested loop active the work runs at once, within the call, which is why the
        // count is checked without any wait.
        RunOutsideModalLoops(qApp, [&] { ++nRan; });
        QCOMPARE(nRan, 1);

        bool bInside = false, bRanInside = false;
        std::atomic<bool> bQueued{false};
        auto* pContext = new QObject;
        {
            CDlgWaitingProgress dlg;
            g_pWaitingProgress = &dlg;
            FailSafe(dlg);
            // The worker posts a call to the UI thread, which RunWorker's own loop handles; work
            // handed over there must therefore be held back until that loop has ended.
            dlg.RunWorker([&] {
                QMetaObject::invokeMethod(
                    qApp,
                    [&] {
                        bInside = IsInModalLoop();
                        RunOutsideModalLoops(qApp, [&] {
                            ++nRan;
                            bRanInside = IsInModalLoop();
                        });
                        RunOutsideModalLoops(pContext, [&] { ++nDropped; });
                        bQueued = true;
                    },
                    Qt::QueuedConnection);
                WaitOnWorker([&] { return bQueued.load(); });
                // Long enough for the waiting work to look a few times.
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
            });
        }
        // Deleted before the test handles events again, so the held work tied to this context is
        // dropped while the work tied to qApp survives.
        delete pContext;
        QVERIFY(bInside);
        // Leaving the modal loop does not run the work by itself: the count is still 1 here and
        // reaches 2 once events are processed below.
        QCOMPARE(nRan, 1);
        QTRY_COMPARE(nRan, 2);
        QVERIFY(!bRanInside);

        // An ordinary QEventLoop, with no dialog or job involved, counts as nested as well.
        QEventLoop loop;
        QTimer::singleShot(0, &loop, [&] {
            bInside = IsInModalLoop();
            RunOutsideModalLoops(qApp, [&] { ++nRan; });
            // Keeps the loop going for 300 ms after the work was handed over, time in which work
            // let through too early would show up in the count.
            QTimer::singleShot(300, &loop, &QEventLoop::quit);
        });
        loop.exec();
        QVERIFY(bInside);
        QCOMPARE(nRan, 2);
        QTRY_COMPARE(nRan, 3);
        // Further time for events, so that work wrongly run a second time would raise the count to
        // 4.
        QTest::qWait(300);
        QCOMPARE(nRan, 3);
        QCOMPARE(nDropped, 0);

        {
            // Marks the loop started within this scope as the main one, so IsInModalLoop is false
            // inside it. bInside was true from the step before, so the final check proves that the
            // lambda ran.
            const CMainEventLoopScope mainLoop;
            QEventLoop main;
            QTimer::singleShot(0, &main, [&] {
                bInside = IsInModalLoop();
                main.quit();
            });
            main.exec();
        }
        QVERIFY(!bInside);
    }

private:
    // Installed as an event filter on the application in initTestCase. As a member it lasts for
    // all tests, and Qt removes a filter object by itself when it is destroyed.
    ThreadGuard m_guard;
};

int main(int argc, char** argv)
{
    // Must come before QApplication is constructed, which is when Qt picks its platform plugin. It
    // replaces any value already in the environment, so the tests need no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TestDlgWaitingProgress test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_dlg_waiting_progress.moc"
