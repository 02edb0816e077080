/*
 * Runs one batch find or replace through process-wide state: the job record and the status pointer
 * are shared, so two runs must not overlap. Setup fills both before RunJob starts the worker, a
 * timer drains queued output meanwhile, and teardown runs in a fixed order.
 */
#include "search/ui/find_in_files_run.h"

#include "core/batch_job.h"
#include "core/global_component.h"
#include "core/search_flags.h"
#include "core/ui/dlg_ftp_transfer_status.h"
#include "core/ui/dlg_output_window.h"
#include "platform/app_services.h"
#include "search/find_in_files.h"

#include <QTimer>

void RunFindReplaceInFiles(QWidget* pParent, const QString& strDirList, const QString& strFilter, int bFind,
                           uint32_t nFlags)
{
    SetCancelRequested(0);
    g_bSearchInSelection = 0;
    PARAM_FTP& job = g_paramBatchJob;
    CDlgFTPTransferStatus dlg(pParent);
    job.BeginJob();
    SetUpFindReplaceJob(job, strDirList, strFilter, bFind, nFlags);
    job.m_pStatusDialog = &dlg;
    g_pTransferStatus = &dlg;
    dlg.SetOperation(&job);
    if (bFind)
        dlg.SetModeSearchInFiles();
    else
        dlg.SetModeReplaceInFiles();
    dlg.SetInitialStatus(CGlobalComponent::TranslateText(bFind ? QStringLiteral("Begin searching") : QStringLiteral("Begin replacing")));

    g_nTotalMatches = 0;
    CDlgOutputWindow::BeginQueuedOutput(int(nFlags));
    QTimer timer;
    timer.setInterval(500);
    QObject::connect(&timer, &QTimer::timeout, [] { CDlgOutputWindow::FlushQueueOnTimer(); });
    timer.start();
    dlg.RunJob([](PARAM_FTP& j) { FindReplaceInFilesThread(&j); });
    // Stopped first, so no tick can flush the queue once EndQueuedOutput has closed it.
    timer.stop();
    // The worker has ended: the rest of the lines, then the rows.
    CDlgOutputWindow::EndQueuedOutput();
    job.EndJob();
    // The dialog is a local, so both global routes to it are cleared before it is destroyed.
    job.m_pStatusDialog = nullptr;
    g_pTransferStatus = nullptr;
}
