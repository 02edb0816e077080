#include "core/ui/dlg_ftp_transfer_status.h"

#include "core/global_component.h"
#include "core/ui/dlg_waiting_progress.h"
#include "core/ui/worker_wait.h"
#include "platform/app_services.h"
#include "platform/message_box.h"
#include "platform/native_path.h"
#include "platform/ui/window_fit.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <cstdio>
#include <system_error>
#include <thread>

namespace {

// How often the dialog carries out the worker's requests.
constexpr int nREFRESH_MS = 50;

// Icon resources of the modes, kept as a property for callers' checks.
constexpr int nICON_TRANSFER = 194;
constexpr int nICON_ENCRYPT = 188;
constexpr int nICON_DECRYPT = 191;

QString Tr(const char* pText)
{
    return CGlobalComponent::TranslateText(pText);
}

QLabel* MakeLabel(QWidget* pParent, const char* pName, const QString& strText)
{
    auto* p = new QLabel(strText, pParent);
    p->setObjectName(pName);
    p->setTextFormat(Qt::PlainText);
    return p;
}

QPushButton* MakeButton(QWidget* pParent, const char* pName, const QString& strText)
{
    auto* p = new QPushButton(strText, pParent);
    p->setObjectName(pName);
    // Enter must never press a button of this dialog.
    p->setAutoDefault(false);
    p->setDefault(false);
    return p;
}

} // namespace

CDlgFTPTransferStatus::CDlgFTPTransferStatus(QWidget* pParent)
    : QDialog(pParent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint)
{
    setModal(true);
    setSizeGripEnabled(true);
    setWindowTitle("Downloading files");

    m_pListTitle = MakeLabel(this, "1160", "Downloaded file list:");
    m_lstResult = new QTreeWidget(this);
    m_lstResult->setObjectName("1092");
    m_lstResult->setRootIsDecorated(false);
    m_lstResult->setSelectionMode(QAbstractItemView::SingleSelection);
    m_lstResult->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_lstResult->setIconSize(QSize(16, 16));
    m_lstResult->setUniformRowHeights(true);
    // The last column (the comments) takes what a wider window gives; a cut
    // cell shows its whole text as its tooltip.
    m_lstResult->header()->setStretchLastSection(true);
    ShowCutCellsAsToolTips(m_lstResult);
    m_pStatusLine = MakeLabel(this, "1093", QString());
    // A long path is cut at the edge instead of widening the dialog.
    m_pStatusLine->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_ctrlProgress = new QProgressBar(this);
    m_ctrlProgress->setObjectName("1206");
    m_ctrlProgress->setTextVisible(false);
    m_pStopButton = MakeButton(this, "1027", "&Stop");
    m_pCloseButton = MakeButton(this, "2", "Close");
    connect(m_pStopButton, &QPushButton::clicked, this, [this] { OnStop(); });
    connect(m_pCloseButton, &QPushButton::clicked, this, [this] { OnCancel(); });

    // The resource's first layout; WM_SIZE-style rules take over once ready.
    m_pListTitle->setGeometry(7, 7, 620, 16);
    m_lstResult->setGeometry(7, 28, 620, 250);
    m_pStatusLine->setGeometry(7, 283, 620, 16);
    m_ctrlProgress->setGeometry(7, 304, 620, 14);
    m_pStopButton->setGeometry(472, 323, 75, 23);
    m_pCloseButton->setGeometry(552, 323, 75, 23);
    resize(632, 353);

    m_pRefreshTimer = new QTimer(this);
    m_pRefreshTimer->setInterval(nREFRESH_MS);
    connect(m_pRefreshTimer, &QTimer::timeout, this, [this] { Refresh(); });
}

CDlgFTPTransferStatus::~CDlgFTPTransferStatus()
{
    // Reporters must never reach a destroyed dialog.
    CBatchProgress* pSelf = this;
    g_pTransferStatus.compare_exchange_strong(pSelf, nullptr);
    if (m_pOwnJob && m_pOwnJob->m_pStatusDialog == this)
        m_pOwnJob->m_pStatusDialog = nullptr;
}

void CDlgFTPTransferStatus::SetStatusText(const QString& strText)
{
    if (!m_bReady.load() || m_bWindowGone.load())
        return;
    std::lock_guard lock(m_mutex);
    m_strStatusRequest = strText;
    ++m_nStatusSerial;
}

void CDlgFTPTransferStatus::SetProgressPercent(int nPercent)
{
    if (!m_bReady.load() || m_bCancelled.load() || m_bWindowGone.load())
        return;
    if (nPercent < 0 || nPercent > 100)
        return;
    m_nPercent.store(nPercent);
}

void CDlgFTPTransferStatus::RefreshResultList()
{
    if (!m_bReady.load() || m_bWindowGone.load())
        return;
    m_bRefreshRows.store(1);
}

void CDlgFTPTransferStatus::SetFinished()
{
    if (!m_bReady.load() || m_bWindowGone.load())
        return;
    m_bFinishRequested.store(1);
}

void CDlgFTPTransferStatus::RequestClose()
{
    if (m_bWindowGone.load())
        return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (isVisible())
                OnCancel();
        },
        Qt::QueuedConnection);
}

int CDlgFTPTransferStatus::DoModal()
{
    const int nResult = exec();
    // When the application quits, exec returns with the window still up;
    // it is closed all the same, and takes no more reports.
    if (isVisible())
        hide();
    return nResult;
}

int CDlgFTPTransferStatus::RunJob(std::function<void(PARAM_FTP&)> fnWorker)
{
    PARAM_FTP* pJob = m_pJob;
    if (!pJob)
        return -1;
    // A new job starts with no Stop: one answered for an earlier job has
    // been read by its starter.
    SetCancelRequested(0);
    std::atomic<int> bDone{0};
    auto job = [pJob, &bDone, fn = std::move(fnWorker)] {
        try {
            if (fn)
                fn(*pJob);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "Exception in batch job worker: %s\n", e.what());
        } catch (...) {
            std::fprintf(stderr, "Exception in batch job worker\n");
        }
        // A worker that left without finishing would keep Close disabled.
        if (!pJob->m_bFinished.load())
            pJob->Finish(QString(), 0);
        bDone.store(1);
    };
    std::thread worker;
    try {
        worker = std::thread(job);
    } catch (const std::system_error&) {
        // No thread to be had: the job never ran, and nothing is waited for.
        ShowWorkerNotStarted();
        return -1;
    }
    const int nResult = DoModal();
    WaitForWorker([&bDone] { return bDone.load() != 0; });
    worker.join();
    return nResult;
}

void CDlgFTPTransferStatus::reject()
{
    OnCancel();
}

void CDlgFTPTransferStatus::showEvent(QShowEvent* pEvent)
{
    QDialog::showEvent(pEvent);
    if (!pEvent->spontaneous() && !m_bReady.load() && !m_bWindowGone.load())
        OnInitDialog();
}

void CDlgFTPTransferStatus::hideEvent(QHideEvent* pEvent)
{
    QDialog::hideEvent(pEvent);
    if (pEvent->spontaneous())
        return;
    // The window is gone for the job: later reports do nothing.
    m_pRefreshTimer->stop();
    m_bWindowGone.store(1);
    m_bReady.store(0);
    m_pJob = nullptr;
}

void CDlgFTPTransferStatus::resizeEvent(QResizeEvent* pEvent)
{
    QDialog::resizeEvent(pEvent);
    if (m_bReady.load() && (width() != 0 || height() != 0))
        LayOut(width(), height());
}

void CDlgFTPTransferStatus::keyPressEvent(QKeyEvent* pEvent)
{
    if (pEvent->key() == Qt::Key_Return || pEvent->key() == Qt::Key_Enter) {
        pEvent->accept();
        return;
    }
    QDialog::keyPressEvent(pEvent);
}

void CDlgFTPTransferStatus::OnInitDialog()
{
    int nIcon = nICON_TRANSFER;
    QStyle::StandardPixmap icon = QStyle::SP_DriveNetIcon;
    if (m_bModeEncrypt) {
        nIcon = nICON_ENCRYPT;
        icon = QStyle::SP_DialogSaveButton;
    } else if (m_bModeDecrypt) {
        nIcon = nICON_DECRYPT;
        icon = QStyle::SP_DialogOpenButton;
    }
    setWindowIcon(style()->standardIcon(icon));
    setProperty("iconResource", nIcon);

    const bool bThree = m_bModeEncrypt || m_bModeDecrypt || m_bModeSearchInFiles ||
                        m_bModeReplaceInFiles;
    QStringList headers{Tr("Result"), Tr("Local file name"), Tr("FTP file name"), Tr("Comments")};
    if (bThree)
        headers.removeAt(2);
    m_lstResult->setColumnCount(static_cast<int>(headers.size()));
    m_lstResult->setHeaderLabels(headers);
    m_lstResult->setColumnWidth(0, 100);
    for (int i = 1; i < headers.size(); ++i)
        m_lstResult->setColumnWidth(i, 250);

    m_pCloseButton->setEnabled(false);
    m_pStatusLine->setText(DisplayPath(m_strStatus));

    const char* pCaption = "Downloading files";
    const char* pTitle = "Downloaded file list:";
    const char* pQuestion = "Do you want to stop downloading files?";
    if (m_bModeUpload) {
        pCaption = "Uploading files";
        pTitle = "Uploaded file list:";
        pQuestion = "Do you want to stop uploading files?";
    } else if (m_bModeDeleteFtpFiles) {
        pCaption = "Deleting FTP files";
        pTitle = "Deleted FTP file list:";
        pQuestion = "Do you want to stop deleting FTP files?";
    } else if (m_bModeEncrypt) {
        pCaption = "Encrypting files";
        pTitle = "Encrypted file list:";
        pQuestion = "Do you want to stop encrypting files?";
    } else if (m_bModeDecrypt) {
        pCaption = "Decrypting files";
        pTitle = "Decrypted file list:";
        pQuestion = "Do you want to stop decrypting files?";
    } else if (m_bModeSearchInFiles) {
        pCaption = "Searching in multiple directories and files";
        pTitle = "Searched file list:";
        pQuestion = "Do you want to stop searching?";
    } else if (m_bModeReplaceInFiles) {
        pCaption = "Replacing in multiple directories and files";
        pTitle = "Replaced file list:";
        pQuestion = "Do you want to stop replacing?";
    }
    setWindowTitle(Tr(pCaption));
    m_pListTitle->setText(Tr(pTitle));
    m_strStopQuestion = Tr(pQuestion);
    m_ctrlProgress->setVisible(!(m_bModeSearchInFiles || m_bModeReplaceInFiles));

    LayOut(width(), height());

    m_pStopButton->setText(Tr("&Stop"));
    m_pCloseButton->setText(Tr("Close"));

    m_ctrlProgress->setRange(0, 100);
    m_ctrlProgress->setValue(0);
    {
        // Reports stored before the dialog was ready are not shown.
        std::lock_guard lock(m_mutex);
        m_nStatusShown = m_nStatusSerial;
    }
    m_bReady.store(1);
    m_pRefreshTimer->start();

    // Read after m_bReady is set: a worker that finished in between either
    // saw the dialog ready (its SetFinished is queued) or is seen here.
    if (!m_pJob || m_pJob->m_bFinished.load()) {
        if (m_pJob && !m_pJob->m_strClosingStatus.isEmpty()) {
            m_strStatus = m_pJob->m_strClosingStatus;
            m_pStatusLine->setText(DisplayPath(m_strStatus));
        }
        ShowFinished();
    }
    ShowNewRows();
}

void CDlgFTPTransferStatus::LayOut(int cx, int cy)
{
    const QSize closeSize = m_pCloseButton->size();
    const int nCloseX = cx - 5 - closeSize.width();
    const int nButtonY = cy - 7 - closeSize.height();
    m_pCloseButton->move(nCloseX, nButtonY);
    const QSize stopSize = m_pStopButton->size();
    m_pStopButton->move(nCloseX - 5 - stopSize.width(), nButtonY);

    const QRect title = m_pListTitle->geometry();
    m_pListTitle->setGeometry(title.x(), title.y(), std::max(0, cx - 5 - title.x()), title.height());

    const QRect bar = m_ctrlProgress->geometry();
    const int nBarY = nButtonY - 5 - bar.height();
    m_ctrlProgress->setGeometry(bar.x(), nBarY, std::max(0, cx - 5 - bar.x()), bar.height());

    const QRect status = m_pStatusLine->geometry();
    const int nStatusY = nBarY - 5 - status.height();
    m_pStatusLine->setGeometry(status.x(), nStatusY, std::max(0, cx - 5 - status.x()),
                               status.height());

    const int nListY = title.y() + title.height() + 5;
    m_lstResult->setGeometry(status.x(), nListY, std::max(0, cx - 5 - status.x()),
                             std::max(0, nStatusY - 5 - nListY));
}

void CDlgFTPTransferStatus::Refresh()
{
    if (!m_bReady.load())
        return;
    QString strStatus;
    bool bStatus = false;
    {
        std::lock_guard lock(m_mutex);
        if (m_nStatusShown != m_nStatusSerial) {
            strStatus = m_strStatusRequest;
            m_nStatusShown = m_nStatusSerial;
            bStatus = true;
        }
    }
    if (bStatus) {
        m_strStatus = strStatus;
        m_pStatusLine->setText(DisplayPath(m_strStatus));
    }
    if (m_bRefreshRows.exchange(0))
        ShowNewRows();
    const int nPercent = m_nPercent.exchange(-1);
    if (nPercent >= 0 && nPercent <= 100 && !m_bCancelled.load()) {
        m_ctrlProgress->setValue(nPercent);
        // Find and replace in files show the bar only while a large file
        // is in hand; its 100 hides it again.
        if (m_bModeSearchInFiles || m_bModeReplaceInFiles)
            m_ctrlProgress->setVisible(nPercent < 100);
    }
    if (m_bFinishRequested.exchange(0))
        ShowFinished();
}

void CDlgFTPTransferStatus::ShowNewRows()
{
    if (!m_bReady.load() || !m_pJob)
        return;
    const bool bEncryption = m_bModeEncrypt || m_bModeDecrypt;
    const int nCount = m_pJob->m_lstResults.GetCount();
    const QIcon success = style()->standardIcon(QStyle::SP_DialogApplyButton);
    const QIcon failure = style()->standardIcon(QStyle::SP_DialogCancelButton);
    for (int i = m_lstResult->topLevelItemCount(); i < nCount; ++i) {
        const PARAM_FTP_RESULT* pRow = m_pJob->m_lstResults.GetAt(i);
        if (!pRow)
            break;
        auto* pItem = new QTreeWidgetItem;
        const int nImage = pRow->m_bSuccess ? IMAGE_SUCCESS : IMAGE_FAILURE;
        pItem->setIcon(0, nImage == IMAGE_SUCCESS ? success : failure);
        pItem->setData(0, Qt::UserRole, nImage);
        pItem->setText(0, pRow->m_strResult);
        pItem->setText(1, DisplayPath(pRow->m_strLocalFile));
        if (bEncryption) {
            pItem->setText(2, pRow->m_strComments);
        } else {
            // Find and replace have no fourth column: the third shows the
            // row's comment kept in m_strRemoteFile.
            pItem->setText(2, DisplayPath(pRow->m_strRemoteFile));
            if (m_lstResult->columnCount() > 3)
                pItem->setText(3, pRow->m_strComments);
        }
        m_lstResult->addTopLevelItem(pItem);
    }
}

void CDlgFTPTransferStatus::ShowFinished()
{
    // A row added after this tick's rows were shown comes before the finish:
    // Close never stands beside a list that still lacks rows.
    ShowNewRows();
    m_pStopButton->setEnabled(false);
    m_pCloseButton->setEnabled(true);
}

int CDlgFTPTransferStatus::IsJobFinished() const
{
    return (!m_pJob || m_pJob->m_bFinished.load()) ? 1 : 0;
}

int CDlgFTPTransferStatus::AskStop()
{
    m_bAsking = true;
    // The file tools wait at their next check until the answer is in, so a
    // late Yes still finds the work in hand undone.
    PARAM_FTP* pJob = m_pJob;
    if (pJob)
        pJob->m_stopGate.BeginStopQuestion();
    const int nAnswer = PlatformMessageBox(m_strStopQuestion, Tr("Corvantis"), MB_YESNOCANCEL);
    m_bAsking = false;
    // The job may have ended while the question was open; a cancel flag
    // raised now would stop the next job instead.
    if (nAnswer == IDYES && !IsJobFinished())
        StopJob();
    if (pJob)
        pJob->m_stopGate.EndStopQuestion();
    // A close request that came while the question was open (a failed
    // connection) is carried out once the answer has been handled.
    if (m_bClosePending) {
        m_bClosePending = false;
        RequestClose();
    }
    return nAnswer;
}

void CDlgFTPTransferStatus::StopJob()
{
    m_pJob->m_bStop.store(1);
    SetCancelRequested(1);
}

void CDlgFTPTransferStatus::EndDialog()
{
    done(IDCANCEL);
    m_bCancelled.store(1);
}

void CDlgFTPTransferStatus::OnStop()
{
    if (m_bAsking || IsJobFinished())
        return;
    AskStop();
}

void CDlgFTPTransferStatus::OnCancel()
{
    if (m_bAsking) {
        m_bClosePending = true;
        return;
    }
    if (IsJobFinished()) {
        EndDialog();
        return;
    }
    if (AskStop() != IDYES)
        return;
    EndDialog();
}
