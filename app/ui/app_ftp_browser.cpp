/*
 * Connects the remote file list to the application by passing its requests to the application
 * object or the main frame. Both are looked up at the time of the call, and a request is dropped
 * when its target does not exist. One shared host object is installed on demand.
 */
#include "app/ui/app_ftp_browser.h"

#include "app/ui/main_frame.h"
#include "app/ui/vorlindel_app.h"
#include "crypt/aes_encrypt.h"
#include "document/open_document.h"
#include "document/ui/view_frame_services.h"
#include "platform/no_destructor.h"
#include "remote/ui/ftp_file_list.h"

namespace {

class CAppFtpBrowserHost : public CFTPFileListHost {
public:
    void OpenOrActivateDocument(const QString& strName, CFtpConnection* pFtp, CkSFtp* pSftp, int bAsk,
                                int bEncrypted, const QString& strPassword) override
    {
        CVorlindelApp* pApp = GetVorlindelApp();
        if (!pApp)
            return;
        // The open call has no password parameter, so flag and password travel in globals. They
        // must be set before the call and reset after it, or the next plain open would still find
        // them.
        if (bEncrypted) {
            g_bOpenEncrypted = 1;
            g_strOpenPassword = strPassword;
        }
        pApp->OpenOrActivateDocument(strName, pFtp, pSftp, bAsk);
        if (bEncrypted) {
            g_bOpenEncrypted = 0;
            // Each document keeps its own copy; the shared one goes at once.
            g_strOpenPassword.fill(QChar(u'\0'));
            g_strOpenPassword.clear();
        }
    }

    void RunWhenNotBusy(std::function<void()> work, std::function<void()> giveUp) override
    {
        // Without a main frame neither function is called, not even giveUp.
        if (CMainFrame* pFrame = GetMainFrame())
            pFrame->RunWhenNotBusy(std::move(work), std::move(giveUp));
    }

    void ResetReopenAnswer() override { g_promptReopen.ResetAnswer(); }

    void UpdateFileTreeIcon(const QString& strName) override
    {
        if (CMainFrame* pFrame = GetMainFrame())
            pFrame->UpdateFileTreeIcon(strName);
    }

    void ActivateDocumentByPath(const QString& strName) override
    {
        if (CMainFrame* pFrame = GetMainFrame())
            // A remote folder is no folder for the Open dialog.
            pFrame->ActivateDocumentByPath(strName, ACTIVATE_AFTER_OPEN & ~ADP_REMEMBER_FOLDER);
    }
};

} // namespace

void InstallFtpBrowserHost()
{
    static NoDestructor<CAppFtpBrowserHost> host;
    // A host installed earlier stays in place, so repeated calls change nothing.
    if (!GetFTPFileListHost())
        SetFTPFileListHost(host.get());
}
