#pragma once

#include "core/batch_progress.h"
#include "core/stop_gate.h"
#include "platform/cobject.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class CkSFtp;
struct struXMLElement;

// One result row of a batch job.
class PARAM_FTP_RESULT : public CObject {
public:
    ~PARAM_FTP_RESULT() override = default;

    int m_bSuccess = 0;        // 1 success; picks the row's image
    QString m_strResult;       // translated "Success", "Failure" or "Skipped"
    QString m_strLocalFile;
    QString m_strRemoteFile;   // also the backup name (encryption) or a comment (find/replace)
    QString m_strComments;     // server reply, error text or another comment
};

// The result rows of a job in the order the worker produced them. The
// worker appends while the dialog reads, so every access is locked; a row
// once appended never moves or changes, so a reader may keep its pointer
// until the list is emptied, which happens only after the worker ended.
// The list owns its rows.
class CBatchResultList {
public:
    CBatchResultList() = default;
    CBatchResultList(const CBatchResultList&) = delete;
    CBatchResultList& operator=(const CBatchResultList&) = delete;
    ~CBatchResultList() { RemoveAll(); }

    // Takes ownership; a null row is ignored.
    void AddTail(PARAM_FTP_RESULT* pRow);
    int GetCount() const;
    // The row at nIndex, or null outside 0..count-1.
    const PARAM_FTP_RESULT* GetAt(int nIndex) const;
    // Deletes every row.
    void RemoveAll();

private:
    mutable std::mutex m_mutex;
    std::vector<std::unique_ptr<PARAM_FTP_RESULT>> m_rows;
};

// The record of one batch job. The starter fills it on the UI thread before
// the worker starts; the worker writes only m_nFileCount, m_bFinished,
// m_strClosingStatus (before m_bFinished) and m_lstResults, the dialog only
// m_bStop.
struct PARAM_FTP {
    CBatchProgress* m_pStatusDialog = nullptr;
    struXMLElement* m_pSite = nullptr;  // remote jobs: the site element ("Name", "Port")
    QString m_strLocalDir;              // download: folder receiving the files
    QStringList m_arrNames;             // the items chosen
    QString m_strRemoteDir;
    std::atomic<int> m_nFileCount{0};   // find/replace: files with a hit (success count)
    std::atomic<int> m_bStop{0};        // the user asked to stop
    std::atomic<int> m_bFinished{0};    // the worker has finished its list
    // Kept for a dialog that becomes ready only after the worker finished:
    // the status reports sent before that never reach it.
    QString m_strClosingStatus;
    CBatchResultList m_lstResults;
    int m_bEncrypt = 0;                 // encrypt (1) or decrypt (0)
    QString m_strPassword;              // encrypt/decrypt
    int m_bSearch = 0;                  // find (1) or replace (0) in files
    int m_nSearchFlags = 0;             // bit 0x400 picks the second output window
    QStringList m_arrFileTypes;         // find/replace: the filter's file types
    CkSFtp* m_pSftp = nullptr;
    // Open while the dialog asks its stop question; the file tools wait at
    // their checks meanwhile (WaitForStopAnswer), so a late Yes still
    // finds the work in hand undone.
    mutable CStopGate m_stopGate;

    PARAM_FTP() = default;
    PARAM_FTP(const PARAM_FTP&) = delete;
    PARAM_FTP& operator=(const PARAM_FTP&) = delete;
    ~PARAM_FTP();

    // The starter's reset before each job: counters and flags 0, no items.
    // Other fields keep what an earlier job left.
    void BeginJob();
    // The starter's clean-up once the dialog has closed and the worker has
    // ended: the rows are deleted and the password wiped (overwritten, then
    // emptied); the other fields stay.
    void EndJob();

    // Worker side. Reports to m_pStatusDialog, else to g_pTransferStatus;
    // nothing when neither is set.
    CBatchProgress* GetProgress() const;
    void SetStatusText(const QString& strText) const;
    void SetProgressPercent(int nPercent) const;
    // Appends a row (texts as given; the result text is translated) and
    // refreshes the dialog's list. Returns the row.
    const PARAM_FTP_RESULT* AddResult(int bSuccess, const QString& strResult,
                                      const QString& strLocalFile, const QString& strRemoteFile,
                                      const QString& strComments);
    // 1 when the worker should stop after the item in hand: Stop was
    // confirmed, or (bAlsoCancelFlag) the global cancel flag is set.
    int ShouldStop(int bAlsoCancelFlag) const;
    // ShouldStop once a stop question on screen has been answered.
    int WaitForStopAnswer(int bAlsoCancelFlag) const;
    // The worker's end: m_bFinished, the closing status (when not empty),
    // SetFinished, and 100 % when bProgress.
    void Finish(const QString& strClosingStatus, int bProgress);
};

// The job record of the main frame's batch jobs (encrypt or decrypt local
// files, find or replace in files).
extern PARAM_FTP& g_paramBatchJob;

// Result texts of a row, before translation.
inline constexpr const char* BATCH_RESULT_SUCCESS = "Success";
inline constexpr const char* BATCH_RESULT_FAILURE = "Failure";
inline constexpr const char* BATCH_RESULT_SKIPPED = "Skipped";
