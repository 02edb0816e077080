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
#include <unistd.h>

#include <atomic>
#include <chrono>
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
    Seen RunAlongside(const QString& strItems, bool bStopInBigFile)
    {
        FreeSearchHistories();
        RecordSearchHistory(nullptr, 0, "beta", QString(), strItems, "*.*");
        g_nSearchFlags = FR_MATCH_CASE;
        PARAM_FTP job;
        job.BeginJob();
        SetUpFindReplaceJob(job, strItems, "*.*", 1, FR_MATCH_CASE);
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
    EXPECT_EQ(seen.nRows, 1) << "the run ends after the file in hand";
    EXPECT_TRUE(seen.lines.contains("The operation was stopped unfinished."));
    EXPECT_EQ(seen.lines.last(), "Find 0 occurrences of \"beta\" in 1 files.");
}

} // namespace
