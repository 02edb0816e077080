/*
 * Carries one batch job from start to clean-up. The starter calls BeginJob; the worker then adds
 * rows with AddResult, polls ShouldStop or WaitForStopAnswer, and ends with Finish. EndJob drops
 * the rows and the password afterwards. Status goes to the dialog GetProgress finds, while the
 * rows cross between the threads under the list's mutex.
 */
#include "core/batch_job.h"

#include "core/global_component.h"
#include "platform/app_services.h"
#include "platform/no_destructor.h"

namespace {
NoDestructor<PARAM_FTP> g_paramBatchJobStorage;
}  // namespace
PARAM_FTP& g_paramBatchJob = *g_paramBatchJobStorage;

void CBatchResultList::AddTail(PARAM_FTP_RESULT* pRow)
{
    if (!pRow)
        return;
    // Owned before the lock and push_back, so the row is freed if either throws.
    std::unique_ptr<PARAM_FTP_RESULT> row(pRow);
    std::lock_guard lock(m_mutex);
    m_rows.push_back(std::move(row));
}

int CBatchResultList::GetCount() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_rows.size());
}

const PARAM_FTP_RESULT* CBatchResultList::GetAt(int nIndex) const
{
    std::lock_guard lock(m_mutex);
    if (nIndex < 0 || static_cast<size_t>(nIndex) >= m_rows.size())
        return nullptr;
    // The pointer outlives the lock: growth of the vector moves the owning pointers, not the rows.
    return m_rows[static_cast<size_t>(nIndex)].get();
}

void CBatchResultList::RemoveAll()
{
    std::vector<std::unique_ptr<PARAM_FTP_RESULT>> rows;
    {
        std::lock_guard lock(m_mutex);
        // Only the swap is locked; the rows are deleted when the local vector goes out of scope,
        // after the lock is released.
        rows.swap(m_rows);
    }
}

PARAM_FTP::~PARAM_FTP()
{
    EndJob();
}

void PARAM_FTP::BeginJob()
{
    m_nFileCount.store(0);
    m_bStop.store(0);
    m_bFinished.store(0);
    m_strClosingStatus.clear();
    m_arrNames.clear();
}

void PARAM_FTP::EndJob()
{
    m_lstResults.RemoveAll();
    // The password is needed no longer than its job; the next job asks.
    CGlobalComponent::WipeText(m_strPassword);
}

CBatchProgress* PARAM_FTP::GetProgress() const
{
    return m_pStatusDialog ? m_pStatusDialog : g_pTransferStatus.load();
}

void PARAM_FTP::SetStatusText(const QString& strText) const
{
    // One fetch serves both test and call, as the global pointer may change between two loads.
    if (CBatchProgress* p = GetProgress())
        p->SetStatusText(strText);
}

void PARAM_FTP::SetProgressPercent(int nPercent) const
{
    if (CBatchProgress* p = GetProgress())
        p->SetProgressPercent(nPercent);
}

const PARAM_FTP_RESULT* PARAM_FTP::AddResult(int bSuccess, const QString& strResult,
                                             const QString& strLocalFile,
                                             const QString& strRemoteFile,
                                             const QString& strComments)
{
    auto* pRow = new PARAM_FTP_RESULT;
    pRow->m_bSuccess = bSuccess ? 1 : 0;
    pRow->m_strResult = CGlobalComponent::TranslateText(strResult);
    pRow->m_strLocalFile = strLocalFile;
    pRow->m_strRemoteFile = strRemoteFile;
    pRow->m_strComments = strComments;
    // The row is complete before it is appended, since the dialog may read it from then on.
    m_lstResults.AddTail(pRow);
    if (CBatchProgress* p = GetProgress())
        p->RefreshResultList();
    return pRow;
}

int PARAM_FTP::ShouldStop(int bAlsoCancelFlag) const
{
    if (m_bStop.load())
        return 1;
    return (bAlsoCancelFlag && IsCancelRequested()) ? 1 : 0;
}

int PARAM_FTP::WaitForStopAnswer(int bAlsoCancelFlag) const
{
    // The wait comes first, so a Yes given during it is seen by ShouldStop.
    m_stopGate.WaitForStopAnswer();
    return ShouldStop(bAlsoCancelFlag);
}

void PARAM_FTP::Finish(const QString& strClosingStatus, int bProgress)
{
    // Stored before the flag, so whoever sees m_bFinished as 1 can read the text.
    m_strClosingStatus = strClosingStatus;
    m_bFinished.store(1);
    CBatchProgress* p = GetProgress();
    if (!p)
        return;
    if (!strClosingStatus.isEmpty())
        p->SetStatusText(strClosingStatus);
    p->SetFinished();
    if (bProgress)
        p->SetProgressPercent(100);
}
