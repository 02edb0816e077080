#pragma once

// A job runner for the editor's logic tests (editor/edit_progress.h): the job
// runs where it is, behind a progress object of its own, on which Stop can
// be pressed and answered Yes at the job's first report or at its point of
// no return.

#include "core/wait_progress.h"
#include "editor/edit_progress.h"
#include "platform/app_services.h"

#include <QStringList>

#include <functional>
#include <utility>

// Stop at the first report, or at the point of no return through the stop
// gate's test hook.
class StoppingRunner : public CEditProgressRunner {
public:
    enum class Stop { None, DuringRun, Late };
    Stop stop = Stop::None;
    QStringList questions;

    void Run(CEditText*, const QString&, int64_t nTotalBytes, const std::function<void()>& fnWork) override
    {
        questions << CEditJobStopOffer::Question();
        Progress progress;
        progress.SetTotal(nTotalBytes);
        if (stop == Stop::DuringRun)
            progress.onReport = [&progress] {
                if (progress.BeginStopQuestion()) {
                    SetCancelRequested(1);
                    progress.EndStopQuestion();
                }
            };
        if (stop == Stop::Late)
            CWaitingProgress::SetStopGateHookForTests([](bool bWaiting) {
                if (!bWaiting)
                    SetCancelRequested(1);
            });
        g_pWaitingProgress.store(&progress);
        fnWork();
        g_pWaitingProgress.store(nullptr);
        CWaitingProgress::SetStopGateHookForTests({});
        SetCancelRequested(0);
    }

private:
    class Progress : public CWaitingProgress {
    public:
        std::function<void()> onReport;
        void SetUnitBytes(int) override {}
        void SetTotal(int64_t n) override { m_nTotal = n; }
        int64_t GetTotal() const override { return m_nTotal; }
        void SetPhaseCount(int) override {}
        void SetCurrentPhase(int) override {}
        void SetTaskText(const QString&) override {}
        void SetProgress(int64_t) override
        {
            if (auto f = std::exchange(onReport, nullptr))
                f();
        }

    private:
        int64_t m_nTotal = 0;
    };
};

