/*
 * Tests the batch status dialog with real worker threads and no person at the screen. A typical
 * test links a dialog to the shared job with Start, sets timers that will click or sample on the
 * UI thread, then calls RunJob, which returns after both the dialog and the worker are done. The
 * two threads keep step through atomics polled about every 5 ms, so each side acts once the other
 * has been seen to get there. Message boxes go to a recorder that notes the question and returns
 * the answer the test chose. Global flags, the recorder and the job are shared by all tests, so
 * init resets them before each one.
 */
#include "core/ui/dlg_ftp_transfer_status.h"

#include "core/batch_job.h"
#include "core/global_component.h"
#include "platform/app_services.h"
#include "platform/message_box.h"
#include "platform/ui/window_fit.h"
#include "tests/support/texts_whole.h"
#include "tests/support/thread_start_failure.h"
#include "tests/support/worker_thread_checks.h"

#include <QApplication>
#include <QHash>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <functional>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// Takes the place of the message box for the whole run. The question is recorded before the answer
// function is called, so an answer function that runs the event loop for a while finds its own
// question already counted. With no answer function set the reply is IDCANCEL, even for a box that
// has an OK button alone.
int AnswerOnGuiThread(const QString& text, const QString& caption, unsigned type)
{
    auto ask = [&] {
        // The thread flag tells where the question was put, not who asked for it: a worker's
        // question is carried over first, so it is recorded as true as well.
        g_questions.push_back({text, caption, type, QThread::currentThread() == qApp->thread()});
        return g_fnAnswer ? g_fnAnswer() : IDCANCEL;
    };
    // The UI thread must ask directly, because a blocking queued call to one's own thread would
    // wait for itself forever.
    if (QThread::currentThread() == qApp->thread())
        return ask();
    // A worker's question waits for the UI thread, as the real boxes do.
    int nAnswer = IDCANCEL;
    // The lambda may use the locals by reference because the worker stays blocked here until it
    // has run. The UI thread has to be handling events, or the worker never gets on.
    QMetaObject::invokeMethod(qApp, [&] { nAnswer = ask(); }, Qt::BlockingQueuedConnection);
    return nAnswer;
}

// Set when a fail-safe fired: the test's workers give up waiting.
std::atomic<int> g_bAbort{0};

// Polls pred for 2000 rounds of 5 ms, so about 10 seconds, which is half of what FailSafe allows:
// a stuck worker gives up before the dialog is forced shut. The pred is asked once more at the
// end, so the result is its latest state and not just whether time ran out. It handles no events,
// so it is for workers alone, and pred must read only what a worker may read.
template <class Pred>
bool WaitOnWorker(Pred pred)
{
    for (int i = 0; i < 2000 && !pred() && !g_bAbort.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return pred();
}

// Looks a control up by type and object name together. A miss ends the whole program through
// qFatal, so callers use the pointer without a null test.
template <class T>
T* Child(QWidget& dlg, const char* pName)
{
    T* p = dlg.findChild<T*>(pName);
    if (!p)
        qFatal("no control %s", pName);
    return p;
}

// The dialog's controls carry numbers as their object names. The label above the list, "1160", has
// no helper here and is fetched with Child where it is needed.
QTreeWidget* List(QWidget& dlg) { return Child<QTreeWidget>(dlg, "1092"); }
QPushButton* StopButton(QWidget& dlg) { return Child<QPushButton>(dlg, "1027"); }
QPushButton* CloseButton(QWidget& dlg) { return Child<QPushButton>(dlg, "2"); }
QLabel* StatusLine(QWidget& dlg) { return Child<QLabel>(dlg, "1093"); }
QProgressBar* Progress(QWidget& dlg) { return Child<QProgressBar>(dlg, "1206"); }

// Runs action once on the UI thread as soon as pred holds (checked every
// 5 ms while a modal loop or a wait runs).
void WhenUi(QObject* pContext, std::function<bool()> pred, std::function<void()> action)
{
    // The dialog owns the timer, so a condition that never comes true leaves nothing behind once
    // the dialog is destroyed.
    auto* pTimer = new QTimer(pContext);
    pTimer->setInterval(5);
    // The connection keeps its own copies of pred and action, so the caller's temporaries may go.
    // Locals they captured by reference must still outlive the wait, which holds while the caller
    // sits in RunJob.
    QObject::connect(pTimer, &QTimer::timeout, pContext, [pTimer, pred, action] {
        if (!pred())
            return;
        // The timer stops before the action runs, because the action may click a button whose
        // question handles events in a nested loop, and a running timer would then start the same
        // action again. It is deleted later since this code runs inside its own signal.
        pTimer->stop();
        pTimer->deleteLater();
        action();
    });
    pTimer->start();
}

// Ends a modal loop that should have ended by itself, so that a fault
// fails the test instead of hanging it.
void FailSafe(QDialog& dlg, bool* pFired)
{
    // Having the dialog as context drops the shot if the dialog is destroyed first, and a dialog
    // that is already hidden is left alone, so a test that ends normally never sees the flag set.
    QTimer::singleShot(20000, &dlg, [&dlg, pFired] {
        if (dlg.isVisible()) {
            *pFired = true;
            // Raised before the dialog ends, since RunJob goes on to wait for the worker and the
            // worker may still be in WaitOnWorker; the flag ends that wait at its next round.
            g_bAbort = 1;
            dlg.done(-1);
        }
    });
}

// A row that does not exist gives an empty list, so a comparison with the expected cells fails
// instead of reading through a null item.
QStringList Row(QTreeWidget* pList, int nRow)
{
    QStringList cells;
    const QTreeWidgetItem* pItem = pList->topLevelItem(nRow);
    for (int i = 0; pItem && i < pList->columnCount(); ++i)
        cells << pItem->text(i);
    return cells;
}

// The image number is read from the user data of the first column. A missing row gives -1, which
// no expected image equals, while an item without that data would read as 0.
int Image(QTreeWidget* pList, int nRow)
{
    const QTreeWidgetItem* pItem = pList->topLevelItem(nRow);
    return pItem ? pItem->data(0, Qt::UserRole).toInt() : -1;
}

// The offscreen platform warns each time a tooltip is raised; any other
// warning still fails the test.
class IgnoreToolTipRaise {
public:
    // Qt takes a plain function as its handler, which has no object to look in, so the previous
    // handler is kept in a static. For that reason one instance may live at a time: a second would
    // save Handle as the previous handler and make it call itself.
    IgnoreToolTipRaise() { s_pPrevious = qInstallMessageHandler(&Handle); }
    ~IgnoreToolTipRaise() { qInstallMessageHandler(s_pPrevious); }

private:
    // The text must match exactly. Everything else goes on to the handler that was there before,
    // so the rule that warnings fail a test still applies.
    static void Handle(QtMsgType type, const QMessageLogContext& context, const QString& strText)
    {
        if (strText != QLatin1String("This plugin does not support raise()"))
            s_pPrevious(type, context, strText);
    }
    static inline QtMessageHandler s_pPrevious = nullptr;
};

// The cell's tooltip once any tooltip shown before has gone (a hidden tip
// fades out, and counts as shown meanwhile).
QString ToolTipAfterHiding(QAbstractItemView* pView, const QModelIndex& index)
{
    QToolTip::hideText();
    // Without this wait a tip left over from the cell checked before could be taken for this
    // cell's own. If it does not go, the text returned matches neither an empty tooltip nor a
    // cell's text, so the comparison in the test fails and names the cause.
    if (!QTest::qWaitFor([] { return !QToolTip::isVisible(); }))
        return QStringLiteral("<a tooltip stays>");
    return CellToolTip(pView, index);
}

QStringList Headers(QTreeWidget* pList)
{
    QStringList headers;
    for (int i = 0; i < pList->columnCount(); ++i)
        headers << pList->headerItem()->text(i);
    return headers;
}

} // namespace

// Qt Test runs the private slots in order, with init and cleanup around each test and around each
// data row. Tests declare their dialogs as locals, so these are gone before the next init touches
// the job.
class TestDlgFTPTransferStatus : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // A filter on the application object covers the widgets of dialogs made later, so no test
        // has to install it for its own.
        qApp->installEventFilter(&m_guard);
        // The handler is set once for the run; what changes from test to test is g_fnAnswer, which
        // it looks up at each question.
        SetMessageBoxHandler(AnswerOnGuiThread);
    }

    void init()
    {
        // Any warning fails the test (a control touched from the worker
        // makes Qt warn).
        QTest::failOnWarning(QRegularExpression(".*"));
        SetCancelRequested(0);
        g_questions.clear();
        g_fnAnswer = nullptr;
        g_pTransferStatus = nullptr;
        g_mapLanguage.clear();
        // The tests append names to the one shared job and count its results from zero, so they
        // rely on this pair to leave it empty and without a stop. The link to the dialog is
        // cleared separately below.
        m_job.BeginJob();
        m_job.EndJob();
        m_job.m_pStatusDialog = nullptr;
    }

    void cleanup()
    {
        // A failed comparison returns from the function at once and skips the resets below; the
        // next init repeats them, so the following test still starts clean.
        QCOMPARE(g_nForeignWidgetEvents.load(), 0);
        g_pTransferStatus = nullptr;
        g_mapLanguage.clear();
        SetCancelRequested(0);
    }

    // Items handled one by one on the worker: each row appears with its
    // result and image, the status line and the bar follow the worker, and
    // the dialog stays open on the results until Close.
    void jobOverItemsReportsRowsAndStaysOpen()
    {
        CDlgFTPTransferStatus dlg;
        m_job.m_arrNames = {"a.txt", "b.txt", "c.txt", "d.txt"};
        Start(dlg);
        dlg.SetInitialStatus("Begin to connect to the FTP server.");

        // These three are shared with the worker and so are atomic. The plain variables after them
        // are touched on the UI thread alone, by the sampler and by the checks after RunJob.
        std::atomic<int> nRowsSeen{0};
        std::atomic<int> nHalfSeen{0};
        std::atomic<int> bReadyAtStart{0};
        QStringList statusSeen;
        std::set<int> percentsSeen;
        bool bCloseEnabledEarly = false;
        bool bStopEnabledWhileRunning = false;
        QTimer sampler;
        sampler.setInterval(5);
        connect(&sampler, &QTimer::timeout, &dlg, [&] {
            if (!dlg.isVisible())
                return;
            const int nRows = List(dlg)->topLevelItemCount();
            const int nValue = Progress(dlg)->value();
            percentsSeen.insert(nValue);
            if (statusSeen.isEmpty() || statusSeen.last() != StatusLine(dlg)->text())
                statusSeen << StatusLine(dlg)->text();
            // Samples count only while the job is unfinished, because Close is meant to become
            // enabled afterwards and one late sample would look like an early one.
            if (!m_job.m_bFinished.load()) {
                bCloseEnabledEarly |= CloseButton(dlg)->isEnabled();
                bStopEnabledWhileRunning |= StopButton(dlg)->isEnabled();
            }
            // Text and bar are sent as separate reports, so both are tested before the half-way
            // point counts as seen. For a.txt the list is still empty, so 0 + 1 = 1 is stored,
            // which is the value the worker waits for at i = 0.
            if (nValue == 50 && StatusLine(dlg)->text().startsWith("Downloading: "))
                nHalfSeen.store(nRows + 1);
            // Stored last: the worker moves on when it sees this count, and by then the status
            // text and percentage of this sample have been noted.
            nRowsSeen.store(nRows);
        });
        sampler.start();
        bool bFailSafe = false;
        // The fail-safe and the click on Close have to be arranged before RunJob, as this thread
        // does not come back from it until the dialog has closed.
        FailSafe(dlg, &bFailSafe);
        WhenUi(&dlg, [&] { return CloseButton(dlg)->isEnabled(); },
               [&] { QTest::mouseClick(CloseButton(dlg), Qt::LeftButton); });

        std::thread::id workerId;
        const int nResult = dlg.RunJob([&](PARAM_FTP& job) {
            workerId = std::this_thread::get_id();
            // Reports sent before the dialog is ready are dropped, so without this wait the first
            // status texts could be lost and the checks below would depend on timing.
            bReadyAtStart = WaitOnWorker([&] { return dlg.IsReady() != 0; });
            for (int i = 0; i < job.m_arrNames.size(); ++i) {
                const QString& strName = job.m_arrNames[i];
                job.SetStatusText("Downloading: " + strName);
                job.SetProgressPercent(0);
                job.SetProgressPercent(50);
                WaitOnWorker([&] { return nHalfSeen.load() == i + 1; });
                static const char* const results[] = {BATCH_RESULT_SUCCESS, BATCH_RESULT_FAILURE,
                                                      BATCH_RESULT_SKIPPED, BATCH_RESULT_SUCCESS};
                // Items 0 and 3 succeed, giving a file count of 2 and the images 0, 1, 1, 0. A
                // skipped item is passed as no success, so it gets the same image as a failure and
                // is told apart by its text.
                const int bSuccess = (i == 0 || i == 3) ? 1 : 0;
                if (bSuccess)
                    ++job.m_nFileCount;
                job.AddResult(bSuccess, results[i], "/tmp/" + strName, "/pub/" + strName,
                              bSuccess ? "226 Transfer complete" : "550 No such file");
                WaitOnWorker([&] { return nRowsSeen.load() == i + 1; });
                if (job.ShouldStop(0) || g_bAbort.load())
                    break;
            }
            job.Finish("Finish downloading files.", 1);
        });
        sampler.stop();

        QVERIFY(!bFailSafe);
        QCOMPARE(nResult, IDCANCEL);
        QVERIFY(workerId != std::this_thread::get_id());
        QVERIFY(bReadyAtStart.load());
        QVERIFY(!dlg.isVisible());
        // Here the flag means that the dialog has been closed, not that the job was broken off: it
        // is set after an ordinary Close too, while the job's stop flag stays 0.
        QVERIFY(dlg.IsCancelled());
        QVERIFY(!bCloseEnabledEarly);
        QVERIFY(bStopEnabledWhileRunning);
        QCOMPARE(m_job.m_nFileCount.load(), 2);
        QCOMPARE(m_job.m_bStop.load(), 0);
        QVERIFY(g_questions.empty());

        QTreeWidget* pList = List(dlg);
        QCOMPARE(pList->topLevelItemCount(), 4);
        QCOMPARE(Row(pList, 0), (QStringList{"Success", "/tmp/a.txt", "/pub/a.txt",
                                             "226 Transfer complete"}));
        QCOMPARE(Row(pList, 1),
                 (QStringList{"Failure", "/tmp/b.txt", "/pub/b.txt", "550 No such file"}));
        QCOMPARE(Row(pList, 2).first(), QString("Skipped"));
        const int images[] = {0, 1, 1, 0};
        for (int i = 0; i < 4; ++i)
            QCOMPARE(Image(pList, i), images[i]);

        // The first text sampled must be the one from SetInitialStatus. The later texts are looked
        // up anywhere in the list, because the sampler stores a text each time it differs from the
        // last one seen.
        QCOMPARE(statusSeen.first(), QString("Begin to connect to the FTP server."));
        for (const char* pName : {"a.txt", "b.txt", "c.txt", "d.txt"})
            QVERIFY2(statusSeen.contains(QString("Downloading: ") + pName), pName);
        QCOMPARE(StatusLine(dlg)->text(), QString("Finish downloading files."));
        QVERIFY(percentsSeen.count(50));
        // The worker's last percentage was 50, so the full bar comes from finishing the job.
        QCOMPARE(Progress(dlg)->value(), 100);
        QVERIFY(!StopButton(dlg)->isEnabled());
    }

    // The modes: caption, list title, columns, bar, icon, the stop
    // question, and which field the third column shows.
    void modesBuildTheirDialog_data()
    {
        // Each row below streams its values in the order of these columns, and the QFETCH lines of
        // the test must use the same names and types. Adding a column means changing all three
        // places.
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("question");
        QTest::addColumn<int>("icon");
        QTest::addColumn<bool>("bar");
        QTest::addColumn<QStringList>("headers");
        QTest::addColumn<QStringList>("row");

        const QStringList four{"Result", "Local file name", "FTP file name", "Comments"};
        const QStringList three{"Result", "Local file name", "Comments"};
        const QStringList rowFour{"Success", "local", "remote", "comment"};
        QTest::newRow("download")
            << 0 << "Downloading files" << "Downloaded file list:"
            << "Do you want to stop downloading files?" << 194 << true << four << rowFour;
        QTest::newRow("upload") << 1 << "Uploading files" << "Uploaded file list:"
                                << "Do you want to stop uploading files?" << 194 << true << four
                                << rowFour;
        QTest::newRow("delete") << 2 << "Deleting FTP files" << "Deleted FTP file list:"
                                << "Do you want to stop deleting FTP files?" << 194 << true
                                << four << rowFour;
        // The backup name kept in the remote field is not shown.
        QTest::newRow("encrypt") << 3 << "Encrypting files" << "Encrypted file list:"
                                 << "Do you want to stop encrypting files?" << 188 << true
                                 << three << QStringList{"Success", "local", "comment"};
        QTest::newRow("decrypt") << 4 << "Decrypting files" << "Decrypted file list:"
                                 << "Do you want to stop decrypting files?" << 191 << true
                                 << three << QStringList{"Success", "local", "comment"};
        // Find and replace keep their comment in the remote field.
        QTest::newRow("search")
            << 5 << "Searching in multiple directories and files" << "Searched file list:"
            << "Do you want to stop searching?" << 194 << false << three
            << QStringList{"Success", "local", "remote"};
        QTest::newRow("replace")
            << 6 << "Replacing in multiple directories and files" << "Replaced file list:"
            << "Do you want to stop replacing?" << 194 << false << three
            << QStringList{"Success", "local", "remote"};
    }

    void modesBuildTheirDialog()
    {
        QFETCH(int, mode);
        QFETCH(QString, caption);
        QFETCH(QString, title);
        QFETCH(QString, question);
        QFETCH(int, icon);
        QFETCH(bool, bar);
        QFETCH(QStringList, headers);
        QFETCH(QStringList, row);

        CDlgFTPTransferStatus dlg;
        // Mode 0 calls no setter, which checks that a fresh dialog is set up for downloading.
        switch (mode) {
        case 1: dlg.SetModeUpload(); break;
        case 2: dlg.SetModeDeleteFtpFiles(); break;
        case 3: dlg.SetModeEncrypt(); break;
        case 4: dlg.SetModeDecrypt(); break;
        case 5: dlg.SetModeSearchInFiles(); break;
        case 6: dlg.SetModeReplaceInFiles(); break;
        default: break;
        }
        dlg.SetOperation(&m_job);
        // The job has no link to the dialog in this test and the dialog is not shown yet, so the
        // row can reach the list only if the dialog takes over the results the job already holds.
        m_job.AddResult(1, BATCH_RESULT_SUCCESS, "local", "remote", "comment");
        dlg.show();
        QCOMPARE(dlg.windowTitle(), caption);
        QCOMPARE(Child<QLabel>(dlg, "1160")->text(), title);
        QCOMPARE(dlg.property("iconResource").toInt(), icon);
        QCOMPARE(Progress(dlg)->isVisible(), bar);
        QTreeWidget* pList = List(dlg);
        QCOMPARE(Headers(pList), headers);
        QCOMPARE(pList->columnWidth(0), 100);
        // The loop leaves out the first and the last column: with four columns it checks 1 and 2,
        // with three just column 1. The last may be wider than 250 because it takes up the space
        // left over.
        for (int i = 1; i < pList->columnCount() - 1; ++i)
            QCOMPARE(pList->columnWidth(i), 250);
        QVERIFY(pList->columnWidth(pList->columnCount() - 1) >= 250);
        QCOMPARE(Row(pList, 0), row);
        QCOMPARE(StopButton(dlg)->text(), QString("&Stop"));
        QCOMPARE(CloseButton(dlg)->text(), QString("Close"));

        // Stop while the job runs asks the mode's question.
        g_fnAnswer = [] { return IDNO; };
        QTest::mouseClick(StopButton(dlg), Qt::LeftButton);
        QCOMPARE(int(g_questions.size()), 1);
        QCOMPARE(g_questions[0].strText, question);
        QCOMPARE(g_questions[0].strCaption, QString("Corvantis"));
        // The mask keeps the bits that choose the buttons, so the icon of the question may change
        // without breaking the test.
        QCOMPARE(g_questions[0].nType & MB_TYPEMASK, MB_YESNOCANCEL);
        QCOMPARE(m_job.m_bStop.load(), 0);
        // Marks the job as over so that reject closes the dialog. Otherwise it would ask the stop
        // question again, get the No set above and leave the window open.
        m_job.m_bFinished = 1;
        dlg.reject();
        QVERIFY(!dlg.isVisible());
    }

    // The comments column takes the width a wider window gives it and keeps
    // its own in a narrow one; a cut cell shows its whole text as its
    // tooltip, a whole one none. Encryption keeps the comment in its own
    // field, replace in the remote one.
    void cutCellsShowTheirWholeText_data()
    {
        QTest::addColumn<bool>("encrypt");
        QTest::newRow("encrypt") << true;
        QTest::newRow("replace") << false;
    }

    void cutCellsShowTheirWholeText()
    {
        QFETCH(bool, encrypt);
        IgnoreToolTipRaise ignoreRaise;
        // The path has 5 + 60 + 10 = 75 characters, enough not to fit a column of 250 pixels,
        // while the result text beside it does fit.
        const QString strPath = "/srv/" + QString(60, u'p') + "/notes.txt";
        const QString strComment = "The file was left as it was: its access list could not be given to the "
                                   "new file (Operation not permitted).";
        CDlgFTPTransferStatus dlg;
        if (encrypt)
            dlg.SetModeEncrypt();
        else
            dlg.SetModeReplaceInFiles();
        dlg.SetOperation(&m_job);
        m_job.AddResult(0, BATCH_RESULT_FAILURE, strPath, encrypt ? "" : strComment, encrypt ? strComment : "");
        m_job.m_bFinished = 1;
        dlg.show();
        // Column widths and cut cells depend on the real layout, so the window has to be on screen
        // before they are measured.
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        QTreeWidget* pList = List(dlg);
        QCOMPARE(pList->columnCount(), 3);
        const QModelIndex result = pList->model()->index(0, 0);
        const QModelIndex path = pList->model()->index(0, 1);
        const QModelIndex comment = pList->model()->index(0, 2);
        QCOMPARE(comment.data().toString(), strComment);

        QVERIFY(IsCellTextCut(pList, path));
        QCOMPARE(CellToolTip(pList, path), strPath);
        QVERIFY(IsCellTextCut(pList, comment));
        QCOMPARE(CellToolTip(pList, comment), strComment);
        QVERIFY(!IsCellTextCut(pList, result));
        // The check before this one raised a tooltip, which has to be gone before an empty text
        // can mean that this cell has none.
        QCOMPARE(ToolTipAfterHiding(pList, result), QString());

        // Wide: the comments reach the list's right edge and show whole.
        dlg.resize(1500, 400);
        // The new layout settles through the event loop, hence the retry. Equal lengths mean the
        // columns fill the view exactly, with neither a gap at the right nor a need to scroll.
        QTRY_COMPARE(pList->header()->length(), pList->viewport()->width());
        // The added width goes to the comments alone: the path column stays too narrow for its
        // text, as its tooltip below shows.
        QVERIFY(pList->columnWidth(2) > 250);
        QVERIFY(!IsCellTextCut(pList, comment));
        QCOMPARE(ToolTipAfterHiding(pList, comment), QString());
        QCOMPARE(CellToolTip(pList, path), strPath);

        // Narrow again: the column keeps its own width; the list scrolls.
        dlg.resize(400, 300);
        // The columns need 100 + 250 + 250 = 600 pixels and the window has 400, so the last one
        // must stop at its own width instead of shrinking to fit.
        QTRY_COMPARE(pList->columnWidth(2), 250);
        QCOMPARE(pList->columnWidth(1), 250);
        dlg.reject();
    }

    void textsAreTranslated()
    {
        // The table is filled before the dialog is created, so a text is found whether it is
        // looked up in the constructor, in the mode setter or on showing.
        g_mapLanguage.insert("Encrypting files", "Verschluesseln");
        g_mapLanguage.insert("Encrypted file list:", "Verschluesselt:");
        g_mapLanguage.insert("Result", "Ergebnis");
        g_mapLanguage.insert("&Stop", "&Halt");
        g_mapLanguage.insert("Close", "Schliessen");
        g_mapLanguage.insert("Do you want to stop encrypting files?", "Anhalten?");
        CDlgFTPTransferStatus dlg;
        dlg.SetModeEncrypt();
        dlg.SetOperation(&m_job);
        dlg.show();
        QCOMPARE(dlg.windowTitle(), QString("Verschluesseln"));
        QCOMPARE(Child<QLabel>(dlg, "1160")->text(), QString("Verschluesselt:"));
        QCOMPARE(List(dlg)->headerItem()->text(0), QString("Ergebnis"));
        QCOMPARE(StopButton(dlg)->text(), QString("&Halt"));
        QCOMPARE(CloseButton(dlg)->text(), QString("Schliessen"));
        g_fnAnswer = [] { return IDNO; };
        // With the job unfinished, reject is a request to stop: it asks the translated question,
        // and after a No the window must still be there.
        dlg.reject();
        QCOMPARE(g_questions.at(0).strText, QString("Anhalten?"));
        QVERIFY(dlg.isVisible());
        m_job.m_bFinished = 1;
        dlg.reject();
    }

    // A job that finished before the dialog came up: Close at once, all
    // rows shown, the reports sent before ready dropped but the closing
    // status shown.
    void jobFinishedBeforeTheDialogShowsEverything()
    {
        CDlgFTPTransferStatus dlg;
        Start(dlg);
        dlg.SetInitialStatus("Begin searching");
        m_job.SetStatusText("dropped: not ready");
        m_job.SetProgressPercent(70);
        // Row 1 is given the success text but a 0 as its flag, so the check for image 1 below
        // shows that the image follows the flag and not the text.
        for (int i = 0; i < 3; ++i)
            m_job.AddResult(i != 1, BATCH_RESULT_SUCCESS, QString::number(i), "", "");
        m_job.Finish("Finish searching", 1);

        bool bFailSafe = false;
        FailSafe(dlg, &bFailSafe);
        bool bCloseAtOnce = false;
        int nRowsAtOnce = -1;
        QString strStatus;
        int nBar = -1;
        // A shot with no delay runs as soon as the modal loop starts handling events, so it sees
        // the dialog as it first came up, before anything else could change it.
        QTimer::singleShot(0, &dlg, [&] {
            bCloseAtOnce = CloseButton(dlg)->isEnabled() && !StopButton(dlg)->isEnabled();
            nRowsAtOnce = List(dlg)->topLevelItemCount();
            strStatus = StatusLine(dlg)->text();
            nBar = Progress(dlg)->value();
            // Enter never closes.
            QTest::keyClick(&dlg, Qt::Key_Return);
            QTest::keyClick(&dlg, Qt::Key_Enter);
            // Close is clicked 30 ms later and only if the dialog is still open. Had Enter closed
            // it, DoModal would have returned sooner and the check on the elapsed time would fail.
            QTimer::singleShot(30, &dlg, [&] {
                if (dlg.isVisible())
                    QTest::mouseClick(CloseButton(dlg), Qt::LeftButton);
            });
        });
        QElapsedTimer timer;
        timer.start();
        // No worker is needed, as the job is already over; the dialog is run directly in place of
        // RunJob.
        dlg.DoModal();
        QVERIFY(!bFailSafe);
        QVERIFY(timer.elapsed() >= 30); // still open after Enter
        QVERIFY(bCloseAtOnce);
        QCOMPARE(nRowsAtOnce, 3);
        QCOMPARE(strStatus, QString("Finish searching"));
        // The early 70 is lost and the bar is not filled either, unlike when Finish reaches a
        // dialog that is already up.
        QCOMPARE(nBar, 0);
        QCOMPARE(Image(List(dlg), 1), 1);
        QVERIFY(g_questions.empty());
    }

    // Stop, No: the job goes on. Stop, Yes: both stop flags, the worker
    // ends early, the dialog stays with the rows so far and the closing
    // status, and Close becomes enabled.
    void stopAsksThenStopsTheWorkerEarly()
    {
        CDlgFTPTransferStatus dlg;
        dlg.SetModeEncrypt();
        // Fifty names against the two that get handled make it plain that the worker broke off and
        // did not simply run out of work.
        for (int i = 0; i < 50; ++i)
            m_job.m_arrNames << QString("/f%1").arg(i);
        Start(dlg);

        std::atomic<int> nReleased{0};
        bool bFailSafe = false;
        FailSafe(dlg, &bFailSafe);
        int nRowsAfterNo = -1;
        int nStopAfterNo = -1;
        bool bOpenAfterYes = false;
        // The steps are chained, each setting the timer for the next: the first row brings a No,
        // the second a Yes, and an enabled Close gets the click that ends the dialog. The
        // references they capture stay valid because this function is waiting in RunJob.
        WhenUi(&dlg, [&] { return List(dlg)->topLevelItemCount() == 1; }, [&] {
            g_fnAnswer = [] { return IDNO; };
            QTest::mouseClick(StopButton(dlg), Qt::LeftButton);
            // Adds the job's stop flag and the global cancel flag, so 0 proves that neither was
            // raised by the No.
            nStopAfterNo = m_job.m_bStop.load() + IsCancelRequested();
                nReleased = 1;
            WhenUi(&dlg, [&] { return List(dlg)->topLevelItemCount() == 2; }, [&] {
                nRowsAfterNo = 2;
                g_fnAnswer = [] { return IDYES; };
                QTest::mouseClick(StopButton(dlg), Qt::LeftButton);
                bOpenAfterYes = dlg.isVisible();
                WhenUi(&dlg, [&] { return CloseButton(dlg)->isEnabled(); },
                       [&] { QTest::mouseClick(CloseButton(dlg), Qt::LeftButton); });
            });
        });
        int nHandled = 0;
        dlg.RunJob([&](PARAM_FTP& job) {
            WaitOnWorker([&] { return dlg.IsReady() != 0; });
            for (int i = 0; i < job.m_arrNames.size(); ++i) {
                job.SetStatusText("Encrypting " + job.m_arrNames[i]);
                job.AddResult(1, BATCH_RESULT_SUCCESS, job.m_arrNames[i], "", "");
                ++nHandled;
                // Holds the worker after each row so the UI steps cannot be overtaken. At i = 0 it
                // goes on once nReleased is 1, since 1 > 0; at i = 1 the test 1 > 1 fails and only
                // the stop flag frees it, so exactly two items are handled.
                WaitOnWorker([&] { return job.m_bStop.load() || nReleased.load() > i; });
                if (job.ShouldStop(1) || g_bAbort.load())
                    break;
            }
            job.Finish("Finish encrypting files.", 1);
        });
        QVERIFY(!bFailSafe);
        QCOMPARE(nStopAfterNo, 0);
        QCOMPARE(nRowsAfterNo, 2);
        QVERIFY(bOpenAfterYes);
        // A plain int is enough for this count, because RunJob returns after the worker has ended
        // and nothing writes to it any more.
        QCOMPARE(nHandled, 2);
        QCOMPARE(m_job.m_bStop.load(), 1);
        QCOMPARE(IsCancelRequested(), 1);
        QCOMPARE(List(dlg)->topLevelItemCount(), 2);
        QCOMPARE(StatusLine(dlg)->text(), QString("Finish encrypting files."));
        QCOMPARE(int(g_questions.size()), 2);
        QVERIFY(g_questions[0].bGuiThread && g_questions[1].bGuiThread);
    }

    // Esc or the close box while the job runs asks the stop question; No
    // keeps the dialog, Yes closes it at once and the starter waits for the
    // worker, whose later reports do nothing.
    void closeWhileRunningStopsAndWaitsForTheWorker()
    {
        CDlgFTPTransferStatus dlg;
        m_job.m_arrNames = {"/x"};
        Start(dlg);
        bool bFailSafe = false;
        FailSafe(dlg, &bFailSafe);
        bool bOpenAfterNo = false;
        bool bCloseDisabled = false;
        WhenUi(&dlg, [&] { return List(dlg)->topLevelItemCount() == 1; }, [&] {
            bCloseDisabled = !CloseButton(dlg)->isEnabled();
            // Cancel is answered here where other tests answer No; both must leave the job running
            // and the dialog open.
            g_fnAnswer = [] { return IDCANCEL; };
            QTest::keyClick(&dlg, Qt::Key_Escape);
            bOpenAfterNo = dlg.isVisible() && m_job.m_bStop.load() == 0;
            g_fnAnswer = [] { return IDYES; };
            // Closing the window takes the same path as Esc and asks again. This time the Yes
            // closes the dialog while the worker is still busy, in contrast to Stop, which keeps
            // it open.
            dlg.close();
        });
        std::atomic<int> bWorkerEnded{0};
        dlg.RunJob([&](PARAM_FTP& job) {
            WaitOnWorker([&] { return dlg.IsReady() != 0; });
            job.AddResult(0, BATCH_RESULT_FAILURE, "/x", "", "");
            WaitOnWorker([&] { return job.m_bStop.load() != 0; });
            // The window has gone: none of this may reach it.
            WaitOnWorker([&] { return dlg.IsCancelled() != 0; });
            job.AddResult(1, BATCH_RESULT_SUCCESS, "/y", "", "");
            job.SetStatusText("late");
            job.SetProgressPercent(30);
            // Keeps the worker going well after the window has closed. If RunJob did not wait for
            // it, bWorkerEnded would still be 0 at the check below.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            job.Finish("Finish downloading files.", 1);
            bWorkerEnded = 1;
        });
        QVERIFY(!bFailSafe);
        QCOMPARE(bWorkerEnded.load(), 1);
        QVERIFY(bCloseDisabled);
        QVERIFY(bOpenAfterNo);
        QCOMPARE(int(g_questions.size()), 2);
        QCOMPARE(g_questions[1].strText, QString("Do you want to stop downloading files?"));
        QVERIFY(dlg.IsCancelled());
        QVERIFY(!dlg.isVisible());
        QCOMPARE(IsCancelRequested(), 1);
        // The dialog has let go of the job by now, so nothing reported later can lead it back to
        // the results.
        QCOMPARE(dlg.GetOperation(), nullptr);
        QCOMPARE(List(dlg)->topLevelItemCount(), 1);
        QVERIFY(StatusLine(dlg)->text() != "late");
        QVERIFY(Progress(dlg)->value() != 30);
        // The late result is still kept by the job, giving two there against the one row in the
        // list: closing the dialog cuts off the display, not the record.
        QCOMPARE(m_job.m_lstResults.GetCount(), 2);
    }

    // A remote job whose connection fails: finished, asks the dialog to
    // close, shows its error from the worker; the dialog goes by itself.
    void failedConnectionClosesTheDialog()
    {
        CDlgFTPTransferStatus dlg;
        dlg.SetModeUpload();
        m_job.m_arrNames = {"/a"};
        Start(dlg);
        bool bFailSafe = false;
        FailSafe(dlg, &bFailSafe);
        int nAnswer = 0;
        dlg.RunJob([&](PARAM_FTP& job) {
            WaitOnWorker([&] { return dlg.IsReady() != 0; });
            // The job is marked as finished before the close request, because a dialog closing on
            // an unfinished job would ask the stop question, and this test allows no question but
            // the error.
            job.m_bFinished = 1;
            job.m_pStatusDialog->RequestClose();
            WaitOnWorker([&] { return dlg.IsCancelled() != 0; });
            const QString strError = "Fail to connect to FTP server ftp.example.org.";
            // The dialog has closed, yet the box still needs the UI thread. RunJob therefore has
            // to keep handling events while it waits for the worker; a bare join could leave each
            // thread waiting for the other.
            nAnswer = PlatformMessageBox(strError, "Error", MB_OK | MB_ICONERROR);
            // The job still points at the closed dialog here, which works because the dialog
            // object lives until the end of the test; both calls have to accept a window that has
            // gone.
            job.SetStatusText(strError);
            job.m_pStatusDialog->SetFinished();
        });
        QVERIFY(!bFailSafe);
        QVERIFY(dlg.IsCancelled());
        QCOMPARE(int(g_questions.size()), 1); // only the error, no stop question
        QCOMPARE(g_questions[0].strText, QString("Fail to connect to FTP server ftp.example.org."));
        QVERIFY(g_questions[0].bGuiThread);
        QCOMPARE(nAnswer, IDCANCEL);
        QCOMPARE(m_job.m_bStop.load(), 0);
        QCOMPARE(IsCancelRequested(), 0);
    }

    // The failed connection's close request arrives while the user has the
    // stop question open: once the question is answered the dialog closes.
    void closeRequestDuringTheStopQuestionIsKept()
    {
        CDlgFTPTransferStatus dlg;
        dlg.SetModeUpload();
        m_job.m_arrNames = {"/a"};
        Start(dlg);
        bool bFailSafe = false;
        FailSafe(dlg, &bFailSafe);
        std::atomic<int> bAsked{0};
        std::atomic<int> bRequested{0};
        // Behaves like a real box by handling events while it is open, which lets the close
        // request arrive in the middle of the question.
        g_fnAnswer = [&] {
            bAsked = 1;
            while (!bRequested.load() && !g_bAbort.load())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            // Let the posted close request reach the dialog.
            for (int i = 0; i < 20; ++i)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            // With No as the answer the dialog cannot be closing because of the reply, so the
            // close must come from the request that was kept.
            return IDNO;
        };
        WhenUi(&dlg, [&] { return dlg.IsReady() != 0; },
               [&] { QTest::mouseClick(StopButton(dlg), Qt::LeftButton); });
        dlg.RunJob([&](PARAM_FTP& job) {
            WaitOnWorker([&] { return bAsked.load() != 0; });
            job.m_bFinished = 1;
            job.m_pStatusDialog->RequestClose();
            // Set after the request has been made, so the 20 rounds of event handling in the
            // answer function begin with the request already on its way.
            bRequested = 1;
            WaitOnWorker([&] { return dlg.IsCancelled() != 0; });
            job.m_pStatusDialog->SetFinished();
        });
        QVERIFY(!bFailSafe);
        QVERIFY(dlg.IsCancelled());
        QCOMPARE(int(g_questions.size()), 1);
        QCOMPARE(m_job.m_bStop.load(), 0);
    }

    // The job ends while the stop question is open: a Yes then leaves no
    // stop or cancel flag behind for the next operation.
    void yesAfterTheJobEndedRaisesNoFlag()
    {
        CDlgFTPTransferStatus dlg;
        dlg.SetModeDecrypt();
        m_job.m_arrNames = {"/a"};
        Start(dlg);
        bool bFailSafe = false;
        FailSafe(dlg, &bFailSafe);
        std::atomic<int> bAsked{0};
        // Holds the answer back until the worker has finished the job, so the Yes always comes too
        // late to stop anything.
        g_fnAnswer = [&] {
            bAsked = 1;
            while (!m_job.m_bFinished.load() && !g_bAbort.load())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            return IDYES;
        };
        WhenUi(&dlg, [&] { return dlg.IsReady() != 0; },
               [&] { QTest::mouseClick(StopButton(dlg), Qt::LeftButton); });
        // Prepared before RunJob like the click on Stop, because the dialog stays open after the
        // late Yes until someone presses Close.
        WhenUi(&dlg, [&] { return CloseButton(dlg)->isEnabled(); },
               [&] { QTest::mouseClick(CloseButton(dlg), Qt::LeftButton); });
        dlg.RunJob([&](PARAM_FTP& job) {
            WaitOnWorker([&] { return bAsked.load() != 0; });
            job.Finish("Finish decrypting files.", 1);
        });
        QVERIFY(!bFailSafe);
        QCOMPARE(int(g_questions.size()), 1);
        QCOMPARE(m_job.m_bStop.load(), 0);
        QCOMPARE(IsCancelRequested(), 0);
    }

    // A worker that throws still ends the job, so Close becomes usable.
    void throwingWorkerStillFinishes()
    {
        CDlgFTPTransferStatus dlg;
        Start(dlg);
        bool bFailSafe = false;
        FailSafe(dlg, &bFailSafe);
        WhenUi(&dlg, [&] { return CloseButton(dlg)->isEnabled(); },
               [&] { QTest::mouseClick(CloseButton(dlg), Qt::LeftButton); });
        dlg.RunJob([&](PARAM_FTP&) {
            WaitOnWorker([&] { return dlg.IsReady() != 0; });
            // An exception that leaves a thread's function would end the program, so RunJob must
            // catch it on the worker and mark the job finished in its place; the worker never
            // calls Finish itself.
            throw std::runtime_error("disk gone");
        });
        QVERIFY(!bFailSafe);
        QCOMPARE(m_job.m_bFinished.load(), 1);
    }

    void progressOutsideTheRangeIsIgnored()
    {
        CDlgFTPTransferStatus dlg;
        Start(dlg);
        dlg.show();
        dlg.SetProgressPercent(40);
        // Reports reach the controls through the event loop even when sent from the UI thread, so
        // the value is waited for.
        QTRY_COMPARE(Progress(dlg)->value(), 40);
        // The first two values lie just outside the range of 0 to 100 and the others at the ends
        // of int, where careless arithmetic would overflow.
        for (int n : {-1, 101, INT_MIN, INT_MAX})
            dlg.SetProgressPercent(n);
        // Reports are handled in the order they were sent, so once the marker shows, the four bad
        // values have been dealt with. Checking the bar without it could pass simply because they
        // had not arrived.
        dlg.SetStatusText("marker");
        QTRY_COMPARE(StatusLine(dlg)->text(), QString("marker"));
        QCOMPARE(Progress(dlg)->value(), 40);
        // Zero is a valid value and must move the bar back, not be taken for no value.
        dlg.SetProgressPercent(0);
        QTRY_COMPARE(Progress(dlg)->value(), 0);
        m_job.m_bFinished = 1;
        dlg.reject();
    }

    void resizingKeepsTheEdges()
    {
        CDlgFTPTransferStatus dlg;
        Start(dlg);
        dlg.show();
        // The positions are read straight after the resize with no event handling between, so the
        // dialog has to lay out its controls within the resize itself.
        dlg.resize(900, 600);
        const QRect close = CloseButton(dlg)->geometry();
        const QRect stop = StopButton(dlg)->geometry();
        const QRect bar = Progress(dlg)->geometry();
        const QRect status = StatusLine(dlg)->geometry();
        const QRect list = List(dlg)->geometry();
        const QRect title = Child<QLabel>(dlg, "1160")->geometry();
        // Position plus size is used because the right edge QRect reports is one pixel less. Close
        // must end at 895 and 593 in the 900 by 600 window; Stop, the bar, the status line and the
        // list are then placed from it with gaps of 5, and the list takes the height that remains.
        QCOMPARE(close.x() + close.width(), 900 - 5);
        QCOMPARE(close.y() + close.height(), 600 - 7);
        QCOMPARE(stop.x() + stop.width(), close.x() - 5);
        QCOMPARE(stop.y(), close.y());
        QCOMPARE(title.x() + title.width(), 900 - 5);
        QCOMPARE(bar.y() + bar.height(), close.y() - 5);
        QCOMPARE(bar.x() + bar.width(), 900 - 5);
        QCOMPARE(status.y() + status.height(), bar.y() - 5);
        QCOMPARE(list.x(), status.x());
        QCOMPARE(list.y(), title.y() + title.height() + 5);
        QCOMPARE(list.y() + list.height(), status.y() - 5);
        QCOMPARE(list.x() + list.width(), 900 - 5);
        m_job.m_bFinished = 1;
        dlg.reject();
    }

    // The dialog never outlives its registrations.
    void destructorClearsWhatNamesIt()
    {
        CDlgFTPTransferStatus other;
        {
            CDlgFTPTransferStatus dlg;
            Start(dlg);
        }
        // The inner block has destroyed the dialog by this point, so a pointer still set would
        // name a dead object.
        QCOMPARE(g_pTransferStatus.load(), nullptr);
        QCOMPARE(m_job.m_pStatusDialog, nullptr);
        {
            CDlgFTPTransferStatus dlg;
            // Another dialog has taken over the global here. The one being destroyed must clear it
            // only if it is named there itself, or it would cut off its successor.
            g_pTransferStatus = &other;
        }
        // The global holds the base type, and QCOMPARE needs both sides to have the same type,
        // hence the cast.
        QCOMPARE(g_pTransferStatus.load(), static_cast<CBatchProgress*>(&other));
    }

    // Every job starts with no Stop: one raised for an earlier job stops no
    // later one. With no thread to be had the job never runs: the
    // memory-failure message, no dialog, nothing waited for.
    void aJobStartsWithoutAnEarlierStopAndNeverRunsWithoutAThread()
    {
        SetCancelRequested(1);
        {
            CDlgFTPTransferStatus dlg;
            Start(dlg);
            bool bFailSafe = false;
            FailSafe(dlg, &bFailSafe);
            WhenUi(&dlg, [&] { return CloseButton(dlg)->isEnabled(); },
                   [&] { QTest::mouseClick(CloseButton(dlg), Qt::LeftButton); });
            // Starts at -1 so that a worker that never ran is not mistaken for one that found the
            // flag cleared.
            int nSeen = -1;
            dlg.RunJob([&](PARAM_FTP& job) {
                nSeen = IsCancelRequested();
                job.Finish("Finish decrypting files.", 1);
            });
            QVERIFY(!bFailSafe);
            QCOMPARE(nSeen, 0);
        }
        // The first run left the job finished; this opens it again for the second attempt.
        m_job.BeginJob();
        CDlgFTPTransferStatus dlg;
        Start(dlg);
        bool bRan = false;
        int nResult = 0;
        {
            // Limited to the one call, so that threads can be started again as soon as RunJob has
            // returned.
            NoThreadStarts none;
            nResult = dlg.RunJob([&](PARAM_FTP&) { bRan = true; });
        }
        QCOMPARE(nResult, -1);
        QVERIFY(!bRan);
        QVERIFY(!dlg.isVisible());
        // The memory message is the only entry, so the first run, which ended by an ordinary
        // Close, asked nothing.
        QCOMPARE(int(g_questions.size()), 1);
        QCOMPARE(g_questions[0].strText, QStringLiteral("Fail to allocate memory!"));
    }

    void runJobWithoutAJobRunsNothing()
    {
        CDlgFTPTransferStatus dlg;
        bool bRan = false;
        // This dialog was never given a job through SetOperation, so there is nothing to pass to
        // the function; RunJob returns -1 without calling it or showing the window.
        QCOMPARE(dlg.RunJob([&](PARAM_FTP&) { bRan = true; }), -1);
        QVERIFY(!bRan);
        QVERIFY(!dlg.isVisible());
    }

private:
    // The starter's steps before RunJob.
    void Start(CDlgFTPTransferStatus& dlg)
    {
        // Sets the links in both directions: the job and the global point at the dialog for
        // reports, and the dialog points at the job for its results and flags. The dialog's
        // destructor has to undo the first two.
        m_job.m_pStatusDialog = &dlg;
        g_pTransferStatus = &dlg;
        dlg.SetOperation(&m_job);
    }

    ThreadGuard m_guard;
    // Outlives the dialogs, which are locals of the tests and hold a pointer to it.
    PARAM_FTP m_job;
};

int main(int argc, char** argv)
{
    // Must come before the QApplication is created, since the platform is chosen there. It
    // replaces a value already set, so the tests need no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Created after the application and destroyed before it, so the event filter it holds never
    // outlasts its object while events are still being handled.
    TestDlgFTPTransferStatus test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_dlg_ftp_transfer_status.moc"
