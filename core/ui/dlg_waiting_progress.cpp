#include "core/ui/dlg_waiting_progress.h"

#include "core/global_component.h"
#include "core/ui/dlg_output_window.h"
#include "core/ui/worker_wait.h"
#include "platform/app_services.h"
#include "platform/format.h"
#include "platform/message_box.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <system_error>
#include <thread>

namespace {

// How often the dialog copies the worker's reports into its controls.
constexpr int nREFRESH_MS = 50;

// The arithmetic runs in 128 bits, so no 64-bit input can overflow it; the
// bars run from 0 to 100 and would ignore a position outside that.
using Wide = __int128;

int BarPosition(Wide n)
{
    return static_cast<int>(std::clamp<Wide>(n, 0, 100));
}

} // namespace

void ShowWorkerNotStarted()
{
    PlatformMessageBox(CGlobalComponent::TranslateText(QStringLiteral("Fail to allocate memory!")),
                       CGlobalComponent::TranslateText(QStringLiteral("Error")), MB_OK | MB_ICONERROR);
}

CDlgWaitingProgress::CDlgWaitingProgress(QWidget* pParent)
    : QDialog(pParent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowCloseButtonHint)
{
    g_bWaitingProgressReady.store(0);
    setModal(true);
    setWindowTitle("Progress");

    m_pIcon = new QLabel(this);
    m_pIcon->setObjectName("icon");
    m_pIcon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(32, 32));
    m_pIcon->setAlignment(Qt::AlignTop);

    m_pTaskLine = new QLabel(this);
    m_pTaskLine->setObjectName("taskLine");
    m_pTaskLine->setTextFormat(Qt::PlainText);
    // A long file name is cut at the edge instead of widening the dialog.
    m_pTaskLine->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_pCountLine = new QLabel(this);
    m_pCountLine->setObjectName("countLine");
    m_pCountLine->setTextFormat(Qt::PlainText);
    m_pCountLine->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    m_pCurrentLabel = new QLabel("Current Task:", this);
    m_pCurrentLabel->setObjectName("currentLabel");
    m_pCurrentLabel->setTextFormat(Qt::PlainText);
    m_ctrlCurrentProgress = new QProgressBar(this);
    m_ctrlCurrentProgress->setObjectName("currentProgress");
    m_ctrlCurrentProgress->setRange(0, 100);
    m_ctrlCurrentProgress->setValue(0);
    m_ctrlCurrentProgress->setTextVisible(false);

    m_pTotalLabel = new QLabel("Total Progress:", this);
    m_pTotalLabel->setObjectName("totalLabel");
    m_pTotalLabel->setTextFormat(Qt::PlainText);
    m_ctrlTotalProgress = new QProgressBar(this);
    m_ctrlTotalProgress->setObjectName("totalProgress");
    m_ctrlTotalProgress->setRange(0, 100);
    m_ctrlTotalProgress->setValue(0);
    m_ctrlTotalProgress->setTextVisible(false);

    m_pCancelButton = new QPushButton("Cancel", this);
    m_pCancelButton->setObjectName("cancelButton");
    m_pCancelButton->setAutoDefault(false);
    m_pCancelButton->setDefault(false);
    connect(m_pCancelButton, &QPushButton::clicked, this, [this] { OnCancel(); });

    auto* pLines = new QVBoxLayout;
    pLines->addWidget(m_pTaskLine);
    pLines->addWidget(m_pCountLine);
    pLines->addStretch();
    auto* pHead = new QHBoxLayout;
    pHead->addWidget(m_pIcon);
    pHead->addLayout(pLines, 1);
    auto* pButtons = new QHBoxLayout;
    pButtons->addStretch();
    pButtons->addWidget(m_pCancelButton);

    auto* pMain = new QVBoxLayout(this);
    pMain->addLayout(pHead);
    pMain->addWidget(m_pCurrentLabel);
    pMain->addWidget(m_ctrlCurrentProgress);
    pMain->addWidget(m_pTotalLabel);
    pMain->addWidget(m_ctrlTotalProgress);
    pMain->addLayout(pButtons);
    // Fixed size, following the controls that OnInitDialog shows or hides.
    pMain->setSizeConstraint(QLayout::SetFixedSize);
    m_pTaskLine->setMinimumWidth(400);
    m_pCountLine->setMinimumWidth(400);

    m_pRefreshTimer = new QTimer(this);
    m_pRefreshTimer->setInterval(nREFRESH_MS);
    connect(m_pRefreshTimer, &QTimer::timeout, this, [this] { Refresh(); });
}

CDlgWaitingProgress::~CDlgWaitingProgress()
{
    if (m_bSetReady)
        g_bWaitingProgressReady.store(0);
    // Reporters must never reach a destroyed dialog.
    CWaitingProgress* pSelf = this;
    g_pWaitingProgress.compare_exchange_strong(pSelf, nullptr);
}

void CDlgWaitingProgress::EnableCancel(const QString& strQuestion)
{
    m_strCancelQuestion = strQuestion;
    m_bCancelEnabled.store(1);
}

void CDlgWaitingProgress::SetUnitBytes(int bBytes)
{
    m_bUnitBytes.store(bBytes);
}

void CDlgWaitingProgress::SetTotal(int64_t nTotal)
{
    m_nTotal.store(nTotal);
}

int64_t CDlgWaitingProgress::GetTotal() const
{
    return m_nTotal.load();
}

void CDlgWaitingProgress::SetPhaseCount(int nCount)
{
    m_nPhaseCount.store(nCount);
}

void CDlgWaitingProgress::SetCurrentPhase(int nPhase)
{
    m_nCurrentPhase.store(nPhase);
}

void CDlgWaitingProgress::SetTaskText(const QString& strText)
{
    std::lock_guard lock(m_mutex);
    m_strTaskText = strText;
    ++m_nTaskSerial;
}

void CDlgWaitingProgress::SetProgress(int64_t nDone)
{
    if (!g_bWaitingProgressReady.load())
        return;
    if (m_bNeverBack) {
        int64_t nMost = m_nMostDone.load();
        do {
            if (nDone < nMost)
                return;
        } while (!m_nMostDone.compare_exchange_weak(nMost, nDone));
    }
    Report r;
    r.nDone = nDone;
    r.nTotal = m_nTotal.load();
    r.bUnitBytes = m_bUnitBytes.load();
    r.nCurrentPos = BarPosition(r.nTotal >= 1 ? Wide(nDone) * 100 / r.nTotal : 100);
    const int nPhases = m_nPhaseCount.load();
    if (nPhases > 1) {
        const Wide nStep = 100 / nPhases;
        const Wide nPhase = m_nCurrentPhase.load();
        r.nTotalPos = BarPosition(r.nTotal >= 1 ? nStep * nPhase + nDone * nStep / r.nTotal
                                                : nStep * (nPhase + 1));
    }
    std::lock_guard lock(m_mutex);
    m_report = r;
    ++m_nReportSerial;
}

void CDlgWaitingProgress::RequestClose()
{
    QMetaObject::invokeMethod(this, [this] { CloseIfFinished(); }, Qt::QueuedConnection);
}

int CDlgWaitingProgress::DoModal()
{
    const int nResult = exec();
    // When the application quits, exec returns with the window still up;
    // it is closed all the same, and takes no more reports.
    if (isVisible())
        hide();
    return nResult;
}

int CDlgWaitingProgress::RunWorker(std::function<void()> fnWork)
{
    // A new job starts with no Stop: one answered for an earlier job has
    // been read by its starter. A job inside this one starts no dialog, so
    // it never clears the Stop of the job around it.
    SetCancelRequested(0);
    auto job = [this, fn = std::move(fnWork)] {
        try {
            if (fn)
                fn();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "Exception in CDlgWaitingProgress worker: %s\n", e.what());
        } catch (...) {
            std::fprintf(stderr, "Exception in CDlgWaitingProgress worker\n");
        }
        FinishWorker();
    };
    std::thread worker;
    try {
        worker = std::thread(job);
    } catch (const std::system_error&) {
        // No thread to be had (memory or the thread limit is used up): the
        // job never ran, and nothing is waited for.
        ShowWorkerNotStarted();
        FinishWorker();
        return WORKER_NOT_STARTED;
    }
    const int nResult = DoModal();
    WaitUntilDone();
    worker.join();
    // What the job wrote is in the output windows when it returns.
    CDlgOutputWindow::MovePendingLinesIn();
    return nResult;
}

void CDlgWaitingProgress::WaitUntilDone()
{
    WaitForWorker([this] { return IsDone() != 0; });
}

void CDlgWaitingProgress::showEvent(QShowEvent* pEvent)
{
    QDialog::showEvent(pEvent);
    if (!pEvent->spontaneous())
        OnInitDialog();
}

void CDlgWaitingProgress::hideEvent(QHideEvent* pEvent)
{
    QDialog::hideEvent(pEvent);
    if (pEvent->spontaneous())
        return;
    m_pRefreshTimer->stop();
    // However the dialog went away, it no longer takes reports.
    if (m_bSetReady) {
        g_bWaitingProgressReady.store(0);
        m_bSetReady = false;
    }
}

void CDlgWaitingProgress::keyPressEvent(QKeyEvent* pEvent)
{
    if (pEvent->key() == Qt::Key_Return || pEvent->key() == Qt::Key_Enter) {
        pEvent->accept();
        return;
    }
    QDialog::keyPressEvent(pEvent);
}

void CDlgWaitingProgress::reject()
{
    OnCancel();
}

void CDlgWaitingProgress::OnInitDialog()
{
    setWindowTitle(CGlobalComponent::TranslateText("Progress"));
    {
        std::lock_guard lock(m_mutex);
        m_pTaskLine->setText(m_strTaskText);
        m_nTaskShown = m_nTaskSerial;
    }
    m_pCurrentLabel->setText(CGlobalComponent::TranslateText("Current Task Progress: "));
    m_pTotalLabel->setText(CGlobalComponent::TranslateText("Total Progress: "));
    const bool bTotal = m_nPhaseCount.load() > 1;
    m_pTotalLabel->setVisible(bTotal);
    m_ctrlTotalProgress->setVisible(bTotal);
    m_pCancelButton->setText(CGlobalComponent::TranslateText("Cancel"));
    m_pCancelButton->setVisible(m_bCancelEnabled.load() != 0);

    g_bWaitingProgressReady.store(1);
    m_bSetReady = true;
    m_pRefreshTimer->start();
    // A worker that finished before the dialog came up could not close it.
    if (IsClosable())
        RequestClose();
}

void CDlgWaitingProgress::Refresh()
{
    bool bTask = false;
    bool bReport = false;
    QString strTask;
    Report r;
    {
        std::lock_guard lock(m_mutex);
        if (m_nTaskShown != m_nTaskSerial) {
            bTask = true;
            strTask = m_strTaskText;
            m_nTaskShown = m_nTaskSerial;
        }
        if (m_nReportShown != m_nReportSerial) {
            bReport = true;
            r = m_report;
            m_nReportShown = m_nReportSerial;
        }
    }
    if (bTask)
        m_pTaskLine->setText(strTask);
    if (bReport) {
        m_ctrlCurrentProgress->setValue(r.nCurrentPos);
        const char* pFormat = r.bUnitBytes ? "%I64d bytes of %I64d bytes finished."
                                           : "%I64d lines of %I64d lines finished.";
        m_pCountLine->setText(
            CvFormat(CGlobalComponent::TranslateText(pFormat), {r.nDone, r.nTotal}));
        if (r.nTotalPos >= 0)
            m_ctrlTotalProgress->setValue(r.nTotalPos);
    }
    // Work past its point of no return can no longer be stopped.
    if (m_pCancelButton->isEnabled() && IsPastPointOfNoReturn())
        m_pCancelButton->setEnabled(false);
    CloseIfFinished();
}

void CDlgWaitingProgress::CloseIfFinished()
{
    if (isVisible() && !m_bAsking && IsClosable())
        EndDialog();
}

void CDlgWaitingProgress::EndDialog()
{
    g_bWaitingProgressReady.store(0);
    m_bSetReady = false;
    done(IDCANCEL);
}

void CDlgWaitingProgress::OnCancel()
{
    if (m_bAsking)
        return;
    if (IsClosable()) {
        EndDialog();
        return;
    }
    if (!m_bCancelEnabled.load())
        return;
    // Work past its point of no return finishes; there is nothing to ask.
    if (!BeginStopQuestion())
        return;
    m_bAsking = true;
    const int nAnswer =
        PlatformMessageBox(CGlobalComponent::TranslateText(m_strCancelQuestion),
                           CGlobalComponent::TranslateText("Corvantis"), MB_YESNOCANCEL);
    m_bAsking = false;
    if (nAnswer == IDYES)
        m_bCancelConfirmed = true;
    // The worker may have finished while the question was open (work that
    // does not wait for the answer): then there is nothing left to stop,
    // and a cancel flag raised now would stop the next job instead.
    if (IsClosable()) {
        EndStopQuestion();
        EndDialog();
        return;
    }
    // The flag stands before the waiting work goes on, so it stops.
    if (nAnswer == IDYES)
        SetCancelRequested(1);
    EndStopQuestion();
    if (nAnswer == IDYES)
        EndDialog();
}
