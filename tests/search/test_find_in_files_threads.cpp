// The find-in-files worker on its own thread while this thread does what the
// user-interface thread does during a job: it drains the output queue, reads
// the result rows and the progress as they come, indexes a document of its
// own (the shared pool, width table and file types) and presses Stop. The
// ThreadSanitizer build of test.sh runs this file.

#include "search/find_in_files.h"

#include "core/batch_job.h"
#include "core/output_queue.h"
#include "core/search_flags.h"
#include "platform/message_box.h"
#include "search/search_history.h"

#include "tests/editor/editor_pool_environment.h"
#include "tests/editor/text_window_fixture.h"
#include "tests/support/sandbox_home.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

namespace {

// Qt is not built with ThreadSanitizer, so the counts of its shared string
// data are invisible to it: this fake copies every text deeply, and no
// string data it holds is shared between the two threads.
class AtomicProgress : public CBatchProgress {
public:
    void SetStatusText(const QString& text) override
    {
        QString copy(text.constData(), text.size());
        std::lock_guard lock(m_mutex);
        m_strStatus.swap(copy);
    }
    void SetProgressPercent(int nPercent) override { m_nPercent.store(nPercent); }
    void RefreshResultList() override { m_nRefreshes.fetch_add(1); }
    void SetFinished() override {}
    QString Status()
    {
        std::lock_guard lock(m_mutex);
        return QString(m_strStatus.constData(), m_strStatus.size());
    }

    std::mutex m_mutex;
    QString m_strStatus;
    std::atomic<int> m_nPercent{-1};
    std::atomic<int> m_nRefreshes{0};
};

struct Seen {
    QStringList lines;
    int nRows = 0;
    int nSuccessRows = 0;
    QStringList rows;  // "path | comment"
    bool bTimedOut = false;
};

class FindInFilesThreads : public textwindow::TextWindowTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        UseSandboxHome(m_dir.path() + "/home");
        m_root = m_dir.path() + "/t";
        for (int i = 0; i < 24; ++i)
            Write(QString("d%1/f%2.txt").arg(i % 3).arg(i), QByteArray("alpha\nbeta ") + QByteArray::number(i) +
                                                                 "\r\nbeta\n");
        SetMessageBoxHandler([](const QString&, const QString&, unsigned) { return IDOK; });
        SetCancelRequested(0);
    }
    void TearDown() override
    {
        SetMessageBoxHandler({});
        g_bQueueOutputLines.store(0);
        ClearQueuedOutputLines();
        FreeSearchHistories();
        g_nSearchFlags = 0;
        SetCancelRequested(0);
    }

    void Write(const QString& rel, const QByteArray& data)
    {
        const QString path = m_root + "/" + rel;
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(data), data.size());
    }

    // Runs the worker on a thread of its own, as the dialog's RunJob does;
    // bStopInBigFile presses Stop once the large file reports progress.
    // A replacement (bFind false) by "gamma"; onTick plays the dialog.
    Seen RunAlongside(const QString& strItems, bool bStopInBigFile, bool bFind = true,
                      const std::function<void(PARAM_FTP&, int nPercent)>& onTick = {})
    {
        FreeSearchHistories();
        RecordSearchHistory(nullptr, 0, "beta", bFind ? QString() : QString("gamma"), strItems, "*.*");
        g_nSearchFlags = FR_MATCH_CASE;
        PARAM_FTP job;
        job.BeginJob();
        SetUpFindReplaceJob(job, strItems, "*.*", bFind ? 1 : 0,
                            bFind ? FR_MATCH_CASE : FR_MATCH_CASE | FR_REPLACE_ALL);
        AtomicProgress progress;
        job.m_pStatusDialog = &progress;
        g_nTotalMatches = 0;
        g_bQueueOutputLines.store(1);
        ClearQueuedOutputLines();

        Seen seen;
        auto readNewRows = [&] {
            for (; seen.nRows < job.m_lstResults.GetCount(); ++seen.nRows) {
                const PARAM_FTP_RESULT* p = job.m_lstResults.GetAt(seen.nRows);
                seen.nSuccessRows += p->m_bSuccess && !p->m_strLocalFile.isEmpty() ? 1 : 0;
                seen.rows << QString(p->m_strLocalFile.constData(), p->m_strLocalFile.size()) + " | " +
                                 QString(p->m_strComments.constData(), p->m_strComments.size());
            }
        };
        std::thread worker([&job] { FindReplaceInFilesThread(&job); });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        int nLoads = 0;
        while (!job.m_bFinished.load()) {
            seen.lines << TakeQueuedOutputLines();
            readNewRows();
            (void)progress.Status();
            if (nLoads < 8) {
                LoadBytes(std::string(5000 + nLoads, 'x') + "\nbeta\n", ENCODING_ANSI, LINE_END_UNIX);
                ++nLoads;
            }
            const int nPercent = progress.m_nPercent.load();
            if (onTick)
                onTick(job, nPercent);
            if (bStopInBigFile && nPercent > 0 && nPercent < 100 && !job.m_bStop.load()) {
                job.m_bStop.store(1);
                SetCancelRequested(1);
            }
            if (std::chrono::steady_clock::now() > deadline) {
                seen.bTimedOut = true;
                job.m_bStop.store(1);
                SetCancelRequested(1);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        worker.join();
        SetCancelRequested(0);
        seen.lines << TakeQueuedOutputLines();
        readNewRows();
        g_bQueueOutputLines.store(0);
        job.EndJob();
        return seen;
    }

    QTemporaryDir m_dir;
    QString m_root;
};

TEST_F(FindInFilesThreads, QueueRowsAndProgressWhileTheWorkerRuns)
{
    const Seen seen = RunAlongside(m_root, false);
    EXPECT_FALSE(seen.bTimedOut);
    EXPECT_EQ(seen.nRows, 24);
    EXPECT_EQ(seen.nSuccessRows, 24);
    EXPECT_EQ(g_nTotalMatches, 48);
    ASSERT_FALSE(seen.lines.isEmpty());
    EXPECT_EQ(seen.lines.last(), "Find 48 occurrences of \"beta\" in 24 files.");
}

TEST_F(FindInFilesThreads, StopInsideALargeFileFromThisThread)
{
    // Sparse, just over the size that reports progress; the hit at its end
    // is never reached.
    const QString big = m_root + "/big.bin";
    const int fd = open(QFile::encodeName(big).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, FIND_IN_FILES_PROGRESS_SIZE + 4096), 0);
    ASSERT_EQ(pwrite(fd, "beta\n", 5, FIND_IN_FILES_PROGRESS_SIZE), 5);
    close(fd);
    const Seen seen = RunAlongside(big + ";" + m_root + "/d0", true);
    EXPECT_FALSE(seen.bTimedOut);
    // The file in hand ends the run; the folder's files are only listed.
    EXPECT_EQ(seen.nRows, 9);
    EXPECT_EQ(seen.nSuccessRows, 1);
    EXPECT_TRUE(seen.lines.contains("The operation was stopped unfinished."));
    const qsizetype nSummary = seen.lines.indexOf("Find 0 occurrences of \"beta\" in 1 files.");
    ASSERT_GE(nSummary, 0);
    EXPECT_EQ(seen.lines.mid(nSummary + 1, 1), QStringList{"The run was stopped: 8 files not done."});
    EXPECT_EQ(seen.lines.size(), nSummary + 2 + 8);
}

// The stop question goes up while a large file is being replaced and is
// answered Yes only once the worker waits at its gate: the file in hand and
// every file after it keep their bytes, and the summary lists them.
TEST_F(FindInFilesThreads, ReplaceWaitsForALateStopAnswer)
{
    const QString big = m_root + "/big.bin";
    const int fd = open(QFile::encodeName(big).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, "beta\n", 5, 0), 5);
    ASSERT_EQ(ftruncate(fd, FIND_IN_FILES_PROGRESS_SIZE + 4096), 0);
    ASSERT_EQ(pwrite(fd, "beta\n", 5, FIND_IN_FILES_PROGRESS_SIZE), 5);
    close(fd);
    struct stat before;
    ASSERT_EQ(stat(QFile::encodeName(big).constData(), &before), 0);
    std::atomic<int> bWaiting{0};
    CStopGate::SetStopGateHookForTests([&](bool bWait) {
        if (bWait)
            bWaiting.store(1);
    });
    bool bAsked = false, bAnswered = false;
    const Seen seen = RunAlongside(big + ";" + m_root + "/d0", false, false, [&](PARAM_FTP& job, int nPercent) {
        if (!bAsked && nPercent > 0 && nPercent < 100) {
            job.m_stopGate.BeginStopQuestion();
            bAsked = true;
        }
        if (bAsked && !bAnswered && bWaiting.load()) {
            job.m_bStop.store(1);
            SetCancelRequested(1);
            job.m_stopGate.EndStopQuestion();
            bAnswered = true;
        }
    });
    CStopGate::SetStopGateHookForTests({});
    EXPECT_FALSE(seen.bTimedOut);
    ASSERT_TRUE(bAnswered);
    struct stat after;
    ASSERT_EQ(stat(QFile::encodeName(big).constData(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    for (int i = 0; i < 24; i += 3) {
        QFile f(m_root + QString("/d0/f%1.txt").arg(i));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), QByteArray("alpha\nbeta ") + QByteArray::number(i) + "\r\nbeta\n");
    }
    EXPECT_EQ(seen.nRows, 9);
    EXPECT_EQ(seen.nSuccessRows, 0);
    EXPECT_EQ(seen.rows.filter(" | Not done: the run was stopped.").size(), 9);
    const qsizetype nSummary =
        seen.lines.indexOf("0 occurrences of \"beta\" have been replaced to \"gamma\" in 0 files.");
    ASSERT_GE(nSummary, 0);
    ASSERT_EQ(seen.lines.size(), nSummary + 2 + 9);
    EXPECT_EQ(seen.lines[nSummary + 1], "The run was stopped: 9 files not done.");
    EXPECT_EQ(seen.lines[nSummary + 2], big);
}

} // namespace
