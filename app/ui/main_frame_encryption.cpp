// The main frame's Encrypt/Decrypt Local Files: the chosen files and
// folders are converted in place by the worker in crypt/ behind the modal
// batch-status dialog.

#include "app/ui/main_frame.h"
#include "core/batch_job.h"
#include "core/ui/dlg_file_select.h"
#include "core/ui/dlg_ftp_transfer_status.h"
#include "core/ui/dlg_password.h"
#include "crypt/aes_encrypt.h"
#include "crypt/encrypt_local_files.h"
#include "platform/message_box.h"

int CMainFrame::SelectLocalFilesToEncrypt(int& bEncrypt)
{
    CDlgSelectUpload dlg(this);
    dlg.SetModeEncryptDecrypt();
    dlg.SetResultArray(&g_paramBatchJob.m_arrNames);
    if (dlg.DoModal() != IDOK)
        return 0;
    bEncrypt = dlg.IsEncrypt();
    return 1;
}

void CMainFrame::OnEncryptLocalFiles()
{
    PARAM_FTP& job = g_paramBatchJob;
    CDlgFTPTransferStatus dlg(this);
    job.BeginJob();
    int bEncrypt = 1;
    if (!SelectLocalFilesToEncrypt(bEncrypt))
        return;
    {
        // The dialog's own copy is wiped when it goes, before the job runs.
        CDlgPassword password(this);
        if (password.DoModal() != IDOK)
            return;
        // Refused before any file is touched: the key rule would turn its
        // characters into '?'.
        if (!CAESEncrypt::IsPasswordUsable(password.GetPassword())) {
            PlatformMessageBox(CAESEncrypt::UnusablePasswordText(), QString(), MB_OK | MB_ICONERROR);
            return;
        }
        const QString strTyped = password.GetPassword();
        job.m_strPassword = QString(strTyped.constData(), strTyped.size());
    }
    job.m_bEncrypt = bEncrypt;
    job.m_pStatusDialog = &dlg;
    g_pTransferStatus = &dlg;
    dlg.SetOperation(&job);
    if (bEncrypt)
        dlg.SetModeEncrypt();
    else
        dlg.SetModeDecrypt();
    // RunJob returns only once the worker has ended, also after Esc; the
    // rows go and the password is wiped however the job ended.
    dlg.RunJob([](PARAM_FTP& j) { EncryptLocalFilesThreadProc(&j); });
    job.EndJob();
    job.m_pStatusDialog = nullptr;
    g_pTransferStatus = nullptr;
}
