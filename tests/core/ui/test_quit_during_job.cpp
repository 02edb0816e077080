// The program quits while a job runs behind the waiting-progress dialog or
// the batch-status dialog: the worker's later questions must get the answer
// given when nobody can be asked, the job must end and the starter return.
// A control run quits only after the job; its questions are answered.
//
// Every run happens inside QApplication::exec, as in the program: exit()
// ends that loop, and the next run starts a fresh one.

#include "core/batch_job.h"
#include "core/ui/dlg_ftp_transfer_status.h"
#include "core/ui/dlg_prompt.h"
#include "core/ui/dlg_waiting_progress.h"
#include "platform/message_box.h"
#include "platform/ui/qt_message_box.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Ends the program when a run does not come back in time: a hang is the
// fault under test, and nothing else could stop it.
class Watchdog {
public:
    explicit Watchdog(std::chrono::seconds limit)
        : m_thread([this, limit] {
              std::unique_lock lock(m_mutex);
              if (!m_cv.wait_for(lock, limit, [this] { return m_bDone; })) {
                  std::fprintf(stderr, "watchdog: the job did not end after quit\n");
                  std::_Exit(1);
              }
          })
    {
    }
    ~Watchdog()
    {
        {
            std::lock_guard lock(m_mutex);
            m_bDone = true;
        }
        m_cv.notify_one();
        m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_bDone = false;
    std::thread m_thread;
};

// What the worker was told.
struct Answers {
    std::atomic<int> nBox{-1};
    std::atomic<int> nPrompt{-1};
};

// The worker's questions: a message box (Yes/No) and a prompt (Cancel
// offered). In a quit run they come 400 ms after exit was called.
void AskQuestions(Answers& answers, const std::atomic<int64_t>& nQuitAt, bool bQuit)
{
    if (bQuit) {
        while (nQuitAt.load() == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_until(Clock::time_point(Clock::duration(nQuitAt.load())) +
                                      std::chrono::milliseconds(400));
    }
    answers.nBox = PlatformMessageBox("Overwrite \"a.txt\"?", "Corvantis", MB_YESNO);
    CDlgPrompt prompt;
    prompt.SetMessage("Overwrite \"b.txt\"?");
    prompt.DoModal();
    answers.nPrompt = prompt.GetAnswer();
}

// Control runs: answers Yes to whatever question is up, and presses the
// batch-status dialog's Close once it is enabled.
void AnswerYesWhileRunning(QObject* pContext)
{
    auto* pTimer = new QTimer(pContext);
    pTimer->setInterval(5);
    QObject::connect(pTimer, &QTimer::timeout, pContext, [] {
        QWidget* w = QApplication::activeModalWidget();
        if (!w || !w->isVisible())
            return;
        if (auto* box = qobject_cast<QMessageBox*>(w)) {
            box->button(QMessageBox::Yes)->click();
        } else if (auto* yes = w->findChild<QPushButton*>("yes")) {
            yes->click();
        } else if (auto* close = w->findChild<QPushButton*>("2");
                   close && close->isEnabled() && w->findChild<QPushButton*>("1027")) {
            close->click();
        }
    });
    pTimer->start();
}

struct RunResult {
    int nBox = -1;
    int nPrompt = -1;
    bool bJobEnded = false;
    double dSeconds = 0;
};

// Runs job(worker) from inside the application's event loop. In a quit run
// exit(0) is called 150 ms after the job started; otherwise after the job.
RunResult RunInsideEventLoop(bool bQuit,
                             const std::function<bool(std::function<void()>)>& fnJob)
{
    RunResult r;
    Answers answers;
    std::atomic<int64_t> nQuitAt{0};
    QObject context;
    if (bQuit) {
        QTimer::singleShot(150, &context, [&] {
            nQuitAt = Clock::now().time_since_epoch().count();
            QCoreApplication::exit(0);
        });
    } else {
        AnswerYesWhileRunning(&context);
    }
    QTimer::singleShot(0, &context, [&] {
        const auto start = Clock::now();
        {
            Watchdog watchdog(std::chrono::seconds(10));
            r.bJobEnded = fnJob([&] { AskQuestions(answers, nQuitAt, bQuit); });
        }
        r.dSeconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (!bQuit)
            QCoreApplication::exit(0);
    });
    QApplication::exec();
    r.nBox = answers.nBox;
    r.nPrompt = answers.nPrompt;
    return r;
}

struct QuitCase {
    const char* what;
    bool bQuit;
    int nBox;
    int nPrompt;
};

const QuitCase kCases[] = {
    // After quit nobody can be asked: the box says No, the prompt Cancel.
    {"quit during the job", true, IDNO, CDlgPrompt::PROMPT_CANCEL},
    {"quit after the job", false, IDYES, CDlgPrompt::PROMPT_YES},
};

TEST(QuitDuringJob, WaitingProgressWorkerGetsItsAnswersAndEnds)
{
    for (const QuitCase& c : kCases) {
        SCOPED_TRACE(c.what);
        const RunResult r = RunInsideEventLoop(c.bQuit, [](std::function<void()> fnAsk) {
            CDlgWaitingProgress dlg;
            g_pWaitingProgress = &dlg;
            dlg.SetTaskText("Opening a.txt");
            dlg.RunWorker(fnAsk);
            g_pWaitingProgress = nullptr;
            return dlg.IsDone() != 0 && !dlg.isVisible() && g_bWaitingProgressReady.load() == 0;
        });
        EXPECT_TRUE(r.bJobEnded);
        EXPECT_EQ(r.nBox, c.nBox);
        EXPECT_EQ(r.nPrompt, c.nPrompt);
        EXPECT_LT(r.dSeconds, 5.0);
    }
}

TEST(QuitDuringJob, BatchStatusWorkerGetsItsAnswersAndEnds)
{
    for (const QuitCase& c : kCases) {
        SCOPED_TRACE(c.what);
        const RunResult r = RunInsideEventLoop(c.bQuit, [](std::function<void()> fnAsk) {
            PARAM_FTP job;
            job.BeginJob();
            CDlgFTPTransferStatus dlg;
            job.m_pStatusDialog = &dlg;
            g_pTransferStatus = &dlg;
            dlg.SetOperation(&job);
            dlg.SetModeUpload();
            dlg.RunJob([&](PARAM_FTP& j) {
                fnAsk();
                j.AddResult(1, BATCH_RESULT_SUCCESS, "/tmp/a.txt", "/a.txt", "");
                j.Finish("Finish uploading files.", 1);
            });
            const bool bEnded = job.m_bFinished.load() == 1 && !dlg.isVisible();
            job.EndJob();
            g_pTransferStatus = nullptr;
            return bEnded;
        });
        EXPECT_TRUE(r.bJobEnded);
        EXPECT_EQ(r.nBox, c.nBox);
        EXPECT_EQ(r.nPrompt, c.nPrompt);
        EXPECT_LT(r.dSeconds, 5.0);
    }
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The real boxes: after quit they must answer by themselves.
    InstallQtMessageBoxHandler();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
