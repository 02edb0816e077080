#include "document/vorlindel_doc.h"

#include "core/app_settings.h"
#include "core/global_component.h"
#include "platform/no_destructor.h"
#include "platform/temp_file_list.h"
#include "core/window_messages.h"
#include "document/doc_frame_services.h"
#include "document/doc_view.h"
#include "document/open_document.h"
#include "document/remote_files.h"
#include "platform/app_services.h"
#include "platform/file_io.h"
#include "platform/format.h"
#include "platform/message_box.h"
#include "platform/native_path.h"
#include "text/dynamic_buffer.h"

#include <QRandomGenerator>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

// An FTP upload of up to this many bytes runs on the UI thread.
constexpr int64_t FTP_DIRECT_UPLOAD_LIMIT = 1000000;

QString Translated(const char* english)
{
    return CGlobalComponent::TranslateText(QString::fromUtf8(english));
}

void ShowError(const QString& text)
{
    ShowMessageBox(text, MB_OK | MB_ICONERROR);
}

// A name with bytes that are not UTF-8 (a server's) keeps them.
QByteArray Name(const QString& path)
{
    return PathToNative(path);
}

// The upload file is gone: deleted, and no longer listed for clean-up.
void DeleteUploadFile(const QString& path)
{
    ::unlink(Name(path).constData());
    UnregisterTempFile(path);
}

// Moves the finished file from into the folder of to under a free name
// (copying where the move crosses file systems), then renames it over to,
// so an older copy is replaced only by a complete one. from is gone
// afterwards either way.
bool ReplaceWithFile(const QString& from, const QString& to)
{
    QString temp;
    struct stat st;
    do {
        temp = to + QStringLiteral(".CV%1").arg(QRandomGenerator::global()->generate(), 8, 16, QChar(u'0'));
    } while (::lstat(Name(temp).constData(), &st) == 0);
    bool ok = ::rename(Name(from).constData(), Name(temp).constData()) == 0;
    if (!ok && errno == EXDEV) {
        ScopedFd out(::open(Name(temp).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        ok = out.valid() && CopyFileInto(from, out.get()) && ::fsync(out.get()) == 0 && out.close();
        if (!ok && out.valid())
            out.reset();
        if (!ok)
            ::unlink(Name(temp).constData());
    }
    DeleteUploadFile(from);
    if (!ok)
        return false;
    if (::rename(Name(temp).constData(), Name(to).constData()) != 0) {
        ::unlink(Name(temp).constData());
        return false;
    }
    return true;
}

// The file name a document's path ends in, after a remote name's site and
// after the last "/" only: a server's name, like a local one, may hold a
// backslash, and a path on a server may hold no "/" at all.
QString FileNameOf(const QString& strDocPath)
{
    QString name = strDocPath;
    QString site;
    QString remotePath;
    if (SplitRemoteName(strDocPath, site, remotePath))
        name = remotePath;
    return name.mid(name.lastIndexOf(u'/') + 1);
}

// Keeps the file just uploaded as the backup setting says, named after the
// remote file; else deletes it. 1 or 0 (nobody needs the result).
int BackupRemoteTemp(const QString& strTemp, const QString& strDocPath)
{
    // Cut at a backslash, the name would replace another file's backup.
    const QString name = FileNameOf(strDocPath);
    // The name may come from a server's listing: never a folder's name.
    const bool bNamed = !name.isEmpty() && name != u"." && name != u"..";
    const int nOption = g_nBackupOption;
    if (bNamed && nOption == BACKUP_TO_DIR) {
        QString folder = g_szBackupDir;
        if (folder.isEmpty())
            folder = g_szTempDir.isEmpty() ? PrivateTempDir() : g_szTempDir;
        ::mkdir(Name(folder).constData(), 0700);
        return ReplaceWithFile(strTemp, folder + u'/' + name) ? 1 : 0;
    }
    if (bNamed && nOption == BACKUP_ADD_BAK) {
        const QString folder = PrivateTempDir();
        return !folder.isEmpty() && ReplaceWithFile(strTemp, folder + u'/' + name + QStringLiteral(".BAK")) ? 1 : 0;
    }
    DeleteUploadFile(strTemp);
    return 1;
}

QString RemoteDocumentName(const QString& strSite, const QString& strRemotePath)
{
    return QStringLiteral("FTP:\\\\") + strSite + u':' + strRemotePath;
}

// The target Save As chose where the user agreed, in the browser, to
// replace the file the server held there; set around that save alone.
namespace {
NoDestructor<QString> g_strReplaceAgreedStorage;
}  // namespace
QString& g_strReplaceAgreed = *g_strReplaceAgreedStorage;

// The text after the last '.' of a path; empty without one.
QString ExtensionOf(const QString& path)
{
    const qsizetype dot = path.lastIndexOf(u'.');
    return dot < 0 ? QString() : path.mid(dot + 1);
}

}  // namespace

int CVorlindelDoc::SaveRemoteDocument(const QString& strSite, const QString& strRemotePath)
{
    CDocumentView* pView = GetFirstView();
    if (!pView || !m_pBuffer) {
        // Reported as a failure, so closing never drops unsaved text.
        ShowError(Translated("Serialize(CArchive& ar) View not found."));
        return 0;
    }
    CRemoteFiles* pRemote = GetRemoteFiles();
    if (!pRemote)
        return 0;

    QString temp;
    {
        ScopedFd fd(CreateRegisteredTempFile(temp, 0));
        if (!fd.valid()) {
            // Named, as every save failure is: the document and the step.
            QString reason;
            GetLastErrorText(reason);
            ShowError(CvFormat(Translated("\"%s\" could not be saved: %s. %s"),
                               {m_strPath,
                                CvFormat(Translated("no new file could be made in \"%s\""), {PrivateTempDir()}),
                                AsSentence(reason)}));
            return 0;
        }
    }
    struct stat privateFile = {};
    privateFile.st_mode = 0600;
    privateFile.st_uid = ::geteuid();
    privateFile.st_gid = ::getegid();
    // A large text is written on a worker behind the progress dialog.
    int nWritten = 0;
    RunSaveJob(pView, m_strPath, [&] { nWritten = WriteBufferToFile(temp, &privateFile, m_strPath); });
    if (!nWritten) {
        DeleteUploadFile(temp);
        return 0;
    }
    // Text streamed from a file read in place that another program wrote
    // meanwhile is not the document's.
    if (const QString changed = ChangedReadFile(); !changed.isEmpty()) {
        DeleteUploadFile(temp);
        ShowError(CvFormat(Translated("\"%s\" was changed by another application while it was being saved. It was "
                                      "left as that application left it, and the document was not saved."),
                           {changed}));
        return 0;
    }
    // The write made a new file under the name: hold it again, so no other
    // instance's clean-up takes it meanwhile.
    HoldTempFile(temp);

    CFtpConnection* pFtp = nullptr;
    CkSFtp* pSftp = nullptr;
    bool bOwnSftp = false;
    auto closeConnections = [&] {
        if (pFtp)
            pRemote->CloseFtpConnection(pFtp);
        // The browser's live session stays connected.
        if (pSftp && bOwnSftp)
            pRemote->DisconnectSftp(pSftp);
        pFtp = nullptr;
        pSftp = nullptr;
    };
    auto fail = [&] {
        closeConnections();
        DeleteUploadFile(temp);
        return 0;
    };
    FtpException exception;
    auto failWithException = [&] {
        ShowError(Translated("The FTP file could not be saved because of this error:") + QStringLiteral("\r\n") +
                  CutFailureText(exception.m_strText, 240));
        return fail();
    };

    QString host, user, password;
    int nPort = 0;
    int bSftp = 0;
    if (!pRemote->GetFtpSiteLogin(strSite, host, user, password, nPort, bSftp))
        return fail();
    if (bSftp) {
        pSftp = pRemote->GetLiveSftpSession(strSite);
        if (!pSftp) {
            pSftp = pRemote->ConnectSftp(host, user, password, nPort);
            bOwnSftp = pSftp != nullptr;
        }
        if (!pSftp) {
            pRemote->ForgetSitePassword(strSite);
            return fail();
        }
    } else {
        pFtp = pRemote->OpenFtpConnection(host, user, password, nPort, exception);
        if (exception.m_bRaised || !pFtp)
            return failWithException();
    }
    password.fill(QChar(u'\0'));

    // A Save over the document's own file: a change on the server since the
    // open or the last save is overwritten only when the user agrees.
    if (m_bRemote && strSite == m_strSite && strRemotePath == m_strRemotePath && m_remoteStamp.bKnown) {
        const RemoteFileStamp now = pRemote->GetRemoteFileStamp(pFtp, pSftp, strRemotePath);
        if (now.bKnown && now != m_remoteStamp
            && ShowMessageBox(CvFormat(Translated("\"%s\" has been modified on the server since it was opened or "
                                                  "last saved. Do you want to save over it?"),
                                       {m_strPath}),
                              MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2)
                   != IDYES)
            return fail();
    }

    // Another name than the document's own: whatever the server holds
    // there when the upload starts is replaced only after a Yes, unless
    // the user agreed to replace it in the browser.
    RemoteSaveRequest request;
    request.bAskBeforeReplace = !(m_bRemote && strSite == m_strSite && strRemotePath == m_strRemotePath)
                                && g_strReplaceAgreed != RemoteDocumentName(strSite, strRemotePath);
    QString reply;
    int bUploaded = 0;
    if (pFtp && m_pBuffer->GetTotalLength() <= FTP_DIRECT_UPLOAD_LIMIT)
        bUploaded = pRemote->PutFtpFile(pFtp, temp, strRemotePath, reply, exception, request);
    else
        bUploaded = pRemote->SaveRemoteFileWithProgress(pFtp, pSftp, temp, strRemotePath, reply, request);
    if (exception.m_bRaised)
        return failWithException();
    if (!bUploaded) {
        // The document keeps its text and stays changed, so the save can be
        // tried again.
        if (request.bDeclined)
            return fail();
        if (request.bMaybeSaved)
            ShowError(CvFormat(Translated("It is not known whether FTP file \"%s\" was saved: %s"),
                               {strRemotePath, QStringLiteral("\r\n") + reply}));
        else
            ShowError(CvFormat(Translated("Failed to save FTP File \"%s\": %s"),
                               {strRemotePath, QStringLiteral("\r\n") + reply}));
        return fail();
    }
    // Saved, but the server's old file stayed behind: where it is.
    if (!reply.isEmpty())
        ShowMessageBox(reply, MB_OK | MB_ICONWARNING);
    BackupRemoteTemp(temp, m_strPath);
    m_remoteStamp = pRemote->GetRemoteFileStamp(pFtp, pSftp, strRemotePath);
    closeConnections();
    pRemote->RemoteFileSaved(strSite, strRemotePath);
    CommitSaveForm();
    pView->m_nSavedVersion = m_pBuffer->GetCurrentVersion();
    pView->UpdateTitleAndStatus();
    return 1;
}

int CVorlindelDoc::SaveAsRemote()
{
    CRemoteFiles* pRemote = GetRemoteFiles();
    if (!pRemote)
        return 0;
    QString site, remotePath;
    int bReplaceAgreed = 0;
    if (!pRemote->ChooseSaveTarget(FileNameOf(m_strPath), site, remotePath, bReplaceAgreed))
        return 0;
    const QString name = RemoteDocumentName(site, remotePath);
    if (name != m_strPath && !MayCloseOtherDocument(this, name))
        return 0;

    // No outside change is reported while the document leaves its file.
    struct SavingFlag {
        explicit SavingFlag(const QString& strAgreed)
        {
            g_bSavingAsRemote = 1;
            g_strReplaceAgreed = strAgreed;
        }
        ~SavingFlag()
        {
            g_bSavingAsRemote = 0;
            g_strReplaceAgreed.clear();
        }
    } saving(bReplaceAgreed ? name : QString());
    if (!SaveRemoteDocument(site, remotePath))
        return 0;

    CDocFrameServices* pFrame = GetDocFrameServices();
    if (name != m_strPath) {
        if (pFrame) {
            pFrame->CloseDocumentByPath(name, 0);
            pFrame->RenameDocumentInTree(m_strPath, name);
        }
        SetFilePath(name);
        SetTitle(name);
    }
    m_bRemote = 1;
    m_strSite = site;
    m_strRemotePath = remotePath;
    if (pFrame) {
        pFrame->UpdateFileTreeIcon(name);
        g_bSavingAsRemote = 0;
        pFrame->ActivateDocumentByPath(name, 0x11);
        PostMessage(pFrame->GetMainFrameTarget(), WM_FOCUS_ACTIVE_VIEW);
    }
    return 1;
}

int CVorlindelDoc::OnSaveAsFtpFile()
{
    SetCancelRequested(0);
    // Nothing of the document changes unless the upload is in place.
    const SaveAsScope scope(*this);
    const QString oldExtension = ExtensionOf(m_strPath);
    // The site and name are asked for first; the text, even one read in
    // place, is streamed into the upload file behind the save's progress,
    // so nothing long runs before the choice and a cancel leaves nothing.
    if (RefuseChangedFile(0))
        return 0;
    if (!SaveAsRemote())
        return 0;
    CDocumentView* pView = GetFirstView();
    if (pView && m_pBuffer && pView->m_nSavedVersion != m_pBuffer->GetCurrentVersion()) {
        pView->m_nSavedVersion = m_pBuffer->GetCurrentVersion();
        pView->UpdateTitleAndStatus();
    }
    if (pView && ExtensionOf(m_strPath) != oldExtension) {
        UpdateViewFileType();
        pView->ReloadText();
    }
    if (CDocFrameServices* pFrame = GetDocFrameServices())
        pFrame->AddToRecentFileList(m_strPath);
    // The compare windows are not asked to compare again.
    return 1;
}
