#include "core/batch_job.h"

#include "core/global_component.h"
#include "core/stop_gate.h"
#include "platform/app_services.h"

#include <gtest/gtest.h>

#include <QHash>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Records what the worker reported, in order, and the finished flag the
// job had when SetFinished arrived.
class CRecordingProgress : public CBatchProgress {
public:
    explicit CRecordingProgress(const PARAM_FTP* pJob = nullptr) : m_pJob(pJob) {}
    void SetStatusText(const QString& text) override { calls.push_back("status:" + text); }
    void SetProgressPercent(int percent) override
    {
        calls.push_back("percent:" + QString::number(percent));
    }
    void RefreshResultList() override { calls.push_back("refresh"); }
    void SetFinished() override
    {
        calls.push_back("finished");
        finishedFlagAtCall = m_pJob ? m_pJob->m_bFinished.load() : -1;
    }

    std::vector<QString> calls;
    int finishedFlagAtCall = -1;

private:
    const PARAM_FTP* m_pJob;
};

class BatchJob : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_pTransferStatus = nullptr;
        SetCancelRequested(0);
    }
    void TearDown() override
    {
        g_pTransferStatus = nullptr;
        SetCancelRequested(0);
        g_mapLanguage.clear();
    }
};

TEST_F(BatchJob, BeginJobResetsCountersAndItemsOnly)
{
    PARAM_FTP job;
    job.m_nFileCount = 7;
    job.m_bStop = 1;
    job.m_bFinished = 1;
    job.m_arrNames = {"/a", "/b"};
    job.m_strRemoteDir = "/pub";
    job.m_bSearch = 1;
    job.m_nSearchFlags = 0x400;
    job.m_arrFileTypes = {"*.txt"};
    job.AddResult(1, BATCH_RESULT_SUCCESS, "/a", "", "");

    job.BeginJob();
    EXPECT_EQ(job.m_nFileCount.load(), 0);
    EXPECT_EQ(job.m_bStop.load(), 0);
    EXPECT_EQ(job.m_bFinished.load(), 0);
    EXPECT_TRUE(job.m_arrNames.isEmpty());
    // What a kind of job does not use keeps what the last job left.
    EXPECT_EQ(job.m_strRemoteDir, "/pub");
    EXPECT_EQ(job.m_bSearch, 1);
    EXPECT_EQ(job.m_nSearchFlags, 0x400);
    EXPECT_EQ(job.m_arrFileTypes, QStringList{"*.txt"});
    // The rows go only with EndJob, once the worker has ended.
    EXPECT_EQ(job.m_lstResults.GetCount(), 1);
}

TEST_F(BatchJob, AddResultFillsTranslatedRowAndRefreshesTheDialog)
{
    g_mapLanguage.insert("Failure", "Fehler");
    PARAM_FTP job;
    CRecordingProgress dialog;
    job.m_pStatusDialog = &dialog;

    const PARAM_FTP_RESULT* pRow = job.AddResult(5, BATCH_RESULT_FAILURE, "/home/u/a.txt",
                                                 "a.txt.bak", "Permission denied");
    ASSERT_NE(pRow, nullptr);
    EXPECT_EQ(pRow->m_bSuccess, 1); // any non-zero is a success
    EXPECT_EQ(pRow->m_strResult, "Fehler");
    EXPECT_EQ(pRow->m_strLocalFile, "/home/u/a.txt");
    EXPECT_EQ(pRow->m_strRemoteFile, "a.txt.bak");
    EXPECT_EQ(pRow->m_strComments, "Permission denied");
    job.AddResult(0, BATCH_RESULT_SKIPPED, "/b", "", "");
    ASSERT_EQ(job.m_lstResults.GetCount(), 2);
    EXPECT_EQ(job.m_lstResults.GetAt(0), pRow);
    EXPECT_EQ(job.m_lstResults.GetAt(1)->m_bSuccess, 0);
    EXPECT_EQ(job.m_lstResults.GetAt(1)->m_strResult, "Skipped");
    EXPECT_EQ(job.m_lstResults.GetAt(2), nullptr);
    EXPECT_EQ(job.m_lstResults.GetAt(-1), nullptr);
    EXPECT_EQ(dialog.calls, (std::vector<QString>{"refresh", "refresh"}));
}

TEST_F(BatchJob, ReportsGoToTheJobDialogElseTheGlobalElseNowhere)
{
    PARAM_FTP job;
    job.SetStatusText("nobody");
    job.SetProgressPercent(5);
    job.AddResult(1, BATCH_RESULT_SUCCESS, "/a", "", "");
    job.Finish("done", 1);
    EXPECT_EQ(job.m_bFinished.load(), 1);

    CRecordingProgress global;
    CRecordingProgress own;
    g_pTransferStatus = &global;
    job.SetStatusText("to global");
    job.m_pStatusDialog = &own;
    job.SetProgressPercent(40);
    EXPECT_EQ(global.calls, std::vector<QString>{"status:to global"});
    EXPECT_EQ(own.calls, std::vector<QString>{"percent:40"});
}

TEST_F(BatchJob, FinishSetsTheFlagBeforeTellingTheDialog)
{
    struct Case {
        const char* status;
        int progress;
        std::vector<QString> calls;
    };
    const Case cases[] = {
        {"Finish encrypting files.", 1,
         {"status:Finish encrypting files.", "finished", "percent:100"}},
        {"Finish searching", 0, {"status:Finish searching", "finished"}},
        {"", 0, {"finished"}},
    };
    for (const Case& c : cases) {
        PARAM_FTP job;
        CRecordingProgress dialog(&job);
        job.m_pStatusDialog = &dialog;
        job.Finish(c.status, c.progress);
        EXPECT_EQ(dialog.calls, c.calls) << c.status;
        // The dialog checks the flag when it comes up; it must already be
        // set when SetFinished runs, or a dialog that came up in between
        // would never enable Close.
        EXPECT_EQ(dialog.finishedFlagAtCall, 1) << c.status;
    }
}

TEST_F(BatchJob, ShouldStopOnStopAndOptionallyOnTheCancelFlag)
{
    struct Case {
        int stop, cancel, alsoCancel, expected;
    };
    const Case cases[] = {
        {0, 0, 1, 0}, {1, 0, 0, 1}, {1, 0, 1, 1}, {0, 1, 0, 0}, {0, 1, 1, 1},
    };
    for (const Case& c : cases) {
        PARAM_FTP job;
        job.m_bStop = c.stop;
        SetCancelRequested(c.cancel);
        EXPECT_EQ(job.ShouldStop(c.alsoCancel), c.expected)
            << c.stop << c.cancel << c.alsoCancel;
    }
}

TEST_F(BatchJob, EndJobFreesRowsAndForgetsThePassword)
{
    PARAM_FTP job;
    job.m_bEncrypt = 1;
    job.m_strLocalDir = "/tmp/in";
    job.m_strPassword = QString::fromUtf8("secret-42");
    const QString callersCopy = QString::fromUtf8("caller's own");
    for (int i = 0; i < 3; ++i)
        job.AddResult(i % 2, BATCH_RESULT_SUCCESS, "/f", "", "");

    job.EndJob();
    EXPECT_EQ(job.m_lstResults.GetCount(), 0);
    EXPECT_TRUE(job.m_strPassword.isEmpty());
    // Other fields a job does not reset keep what it left.
    EXPECT_EQ(job.m_bEncrypt, 1);
    EXPECT_EQ(job.m_strLocalDir, "/tmp/in");

    // A copy the starter still holds is its own: only the record's goes.
    job.m_strPassword = callersCopy;
    job.EndJob();
    EXPECT_TRUE(job.m_strPassword.isEmpty());
    EXPECT_EQ(callersCopy, QString::fromUtf8("caller's own"));
    // The record is reusable for the next job.
    job.AddResult(1, BATCH_RESULT_SUCCESS, "/g", "", "");
    EXPECT_EQ(job.m_lstResults.GetCount(), 1);
}

TEST_F(BatchJob, ReaderSeesEveryRowWhileTheWorkerAppends)
{
    PARAM_FTP job;
    constexpr int nRows = 3000;
    std::thread worker([&job] {
        for (int i = 0; i < nRows; ++i)
            job.AddResult(i % 3 == 0, BATCH_RESULT_SUCCESS, QString::number(i), "", "");
        job.m_bFinished = 1;
    });
    // As the dialog reads: count first, then only rows below it.
    int nShown = 0;
    while (nShown < nRows) {
        const int nCount = job.m_lstResults.GetCount();
        for (; nShown < nCount; ++nShown) {
            const PARAM_FTP_RESULT* pRow = job.m_lstResults.GetAt(nShown);
            ASSERT_NE(pRow, nullptr);
            ASSERT_EQ(pRow->m_strLocalFile, QString::number(nShown));
            ASSERT_EQ(pRow->m_bSuccess, nShown % 3 == 0 ? 1 : 0);
        }
    }
    worker.join();
    EXPECT_EQ(job.m_lstResults.GetCount(), nRows);
}

TEST_F(BatchJob, NullRowIsIgnored)
{
    CBatchResultList list;
    list.AddTail(nullptr);
    EXPECT_EQ(list.GetCount(), 0);
}

} // namespace

// The pass of the point of no return never waits: where the question is up
// it says so, so that the worker can give up what others wait for (a
// save's turn) before it waits for the answer. Whether the question is up
// and the pass are one step.
TEST(StopGate, APassThatFindsTheQuestionUpNeitherWaitsNorPasses)
{
    SetCancelRequested(0);
    CStopGate gate;
    ASSERT_TRUE(gate.BeginStopQuestion());
    EXPECT_EQ(gate.TryPassPointOfNoReturn(), CStopGate::Pass::Asked);
    EXPECT_FALSE(gate.IsPastPointOfNoReturn());
    // Answered Yes.
    SetCancelRequested(1);
    gate.EndStopQuestion();
    EXPECT_EQ(gate.TryPassPointOfNoReturn(), CStopGate::Pass::Stopped);
    EXPECT_FALSE(gate.IsPastPointOfNoReturn());
    SetCancelRequested(0);
    EXPECT_EQ(gate.TryPassPointOfNoReturn(), CStopGate::Pass::Passed);
    EXPECT_TRUE(gate.IsPastPointOfNoReturn());
    // Past it, nothing is asked.
    EXPECT_FALSE(gate.BeginStopQuestion());
}
