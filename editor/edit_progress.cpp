// Long jobs of the text windows behind the waiting-progress dialog.

#include "editor/edit_progress.h"

#include "core/wait_progress.h"
#include "editor/edit_base.h"
#include "editor/edit_text.h"
#include "platform/app_services.h"
#include "platform/installation_points.h"
#include "platform/no_destructor.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <vector>

namespace {

std::atomic<CEditProgressRunner*> g_pEditProgressRunner{nullptr};

CV_THREAD_LOCAL(QString t_strStopQuestion);
// Set on the worker of a job RunEditJob started: its dialog takes the
// reports, not one of another kind of job the text happens to run inside.
thread_local bool t_bEditJobWorker = false;

// Reports closer than this cost more than they show.
constexpr int64_t nPROGRESS_MIN_STEP = 4096;

[[maybe_unused]] const bool s_bInstallationPoint =
    RegisterInstallationPoint("edit progress runner", [] { return g_pEditProgressRunner.load() != nullptr; });

// Busy and without a host while the worker has the windows; both come back
// on every path, on the thread that took them.
class CWindowsLent {
public:
    explicit CWindowsLent(std::initializer_list<CEditBase*> windows)
    {
        for (CEditBase* pWindow : windows) {
            if (!pWindow)
                continue;
            pWindow->BeginBusy();
            m_windows.push_back({pWindow, pWindow->GetHost()});
            pWindow->SetHost(nullptr);
        }
    }
    ~CWindowsLent()
    {
        for (const Lent& lent : m_windows) {
            lent.pWindow->SetHost(lent.pHost);
            lent.pWindow->EndBusy();
        }
    }
    CWindowsLent(const CWindowsLent&) = delete;
    CWindowsLent& operator=(const CWindowsLent&) = delete;

private:
    struct Lent {
        CEditBase* pWindow;
        CEditWindowHost* pHost;
    };
    std::vector<Lent> m_windows;
};

} // namespace

CEditJobStopOffer::CEditJobStopOffer(const QString& strQuestion) : m_strPrevious(t_strStopQuestion)
{
    t_strStopQuestion = strQuestion;
}

CEditJobStopOffer::~CEditJobStopOffer() { t_strStopQuestion = m_strPrevious; }

QString CEditJobStopOffer::Question() { return t_strStopQuestion; }

void CEditJobProgress::Report(int64_t nDone)
{
    if (nDone < m_nNext)
        return;
    CWaitingProgress* pProgress = t_bEditJobWorker ? g_pWaitingProgress.load() : nullptr;
    if (!pProgress) {
        m_nNext = INT64_MAX;
        return;
    }
    // About once per step of the bar.
    m_nNext = nDone + std::max<int64_t>(pProgress->GetTotal() / 200, nPROGRESS_MIN_STEP);
    pProgress->SetProgress(nDone);
}

CEditJobScanWatch::CEditJobScanWatch()
{
    if (!t_bEditJobWorker || !g_pWaitingProgress.load())
        return;
    m_pPrevious = SetThreadScanObserver(this);
    m_bInstalled = true;
}

CEditJobScanWatch::~CEditJobScanWatch()
{
    if (m_bInstalled)
        SetThreadScanObserver(m_pPrevious);
}

bool CEditJobScanWatch::OnScanStep(int nPhase, int64_t nDone, int64_t nTotal)
{
    if (nPhase == SCAN_PHASE_INDEX)
        return true;
    // The pattern engine counts lines: scaled to the job's total in bytes.
    // A page layout reports its bytes itself.
    if (CWaitingProgress* pProgress = g_pWaitingProgress.load();
        nPhase == SCAN_PHASE_SEARCH && pProgress && nTotal > 0)
        m_progress.Report(int64_t(static_cast<long double>(pProgress->GetTotal()) * nDone / nTotal));
    return !EditJobStopped();
}

bool EditJobStopped()
{
    CWaitingProgress* pProgress = t_bEditJobWorker ? g_pWaitingProgress.load() : nullptr;
    return pProgress ? pProgress->WaitForStopAnswer() : IsCancelRequested() != 0;
}

bool EditJobCommits()
{
    CWaitingProgress* pProgress = t_bEditJobWorker ? g_pWaitingProgress.load() : nullptr;
    return !pProgress || pProgress->PassPointOfNoReturn();
}

CEditProgressRunner* SetEditProgressRunner(CEditProgressRunner* pRunner) { return g_pEditProgressRunner.exchange(pRunner); }

CEditProgressRunner* GetEditProgressRunner() { return g_pEditProgressRunner.load(); }

bool EditJobRunsOnWorker(int64_t nBytes)
{
    return nBytes >= nFOREGROUND_JOB_LIMIT && GetEditProgressRunner() && !g_bWaitingProgressReady.load();
}

bool EditJobRunsOnWorker(const CEditBase* pWindow, int64_t nBytes)
{
    return !(pWindow && pWindow->IsReadBeside()) && EditJobRunsOnWorker(nBytes);
}

int RunEditJob(std::initializer_list<CEditBase*> windows, const QString& strTask, int64_t nBytes,
               const std::function<void()>& fnWork)
{
    const bool bReadBeside =
        std::any_of(windows.begin(), windows.end(), [](const CEditBase* p) { return p && p->IsReadBeside(); });
    if (bReadBeside || !EditJobRunsOnWorker(nBytes)) {
        fnWork();
        return 0;
    }
    CEditText* pText = nullptr;
    for (CEditBase* pWindow : windows)
        if (!pText && pWindow)
            pText = dynamic_cast<CEditText*>(pWindow);
    CWindowsLent lent(windows);
    bool bRan = false;
    GetEditProgressRunner()->Run(pText, strTask, nBytes, [&fnWork, &bRan] {
        bRan = true;
        t_bEditJobWorker = true;
        fnWork();
        t_bEditJobWorker = false;
    });
    return bRan ? 1 : -1;
}
