/*
 * Carries the document's remote-file calls over to the shared FTP and SFTP functions. Server steps
 * run through RunWaiting, whose false answer means the user cancelled; callers turn that into an
 * exception text, a reply text or an empty stamp. Saves take their questions from SaveQuestions
 * and give the result back through TakeOutcome. Sessions made by ConnectSftp are kept in
 * m_ownSessions, by which DisconnectSftp tells them from borrowed ones.
 */
#include "app/ui/app_remote_files.h"

#include "core/global_component.h"
#include "platform/app_services.h"
#include "platform/format.h"
#include "platform/ftp_connection.h"
#include "platform/no_destructor.h"
#include "remote/remote_connection.h"
#include "remote/remote_listing.h"
#include "remote/remote_transfer.h"
#include "remote/ui/dlg_ftp_password.h"
#include "remote/ui/ftp_file_list.h"
#include "remote/ui/remote_document_transfer.h"
#include "remote/ui/remote_job_prompts.h"
#include "remote/ui/remote_wait.h"

#include "core/main_frame_services.h"
#include "core/ui/dlg_output_window.h"
#include "platform/message_box.h"

#include <QApplication>
#include <QMetaObject>

#include <cstdio>

#include <functional>
#include <utility>

namespace {

// The steps of an open that wait on the server run behind the waiting
// dialog with Cancel, so the window keeps going.
bool RunWaiting(const char* taskFormat, const QString& strArgument, const std::function<void()>& fnWork)
{
    // The format is translated before the argument goes in, so the text looked up is the fixed
    // "Opening %s" and not a different one for each path. The callers' work writes to their local
    // variables by reference, so they rely on it having ended when this returns.
    return RunRemoteOperation(QApplication::activeWindow(),
                              CvFormat(CGlobalComponent::TranslateText(QString::fromUtf8(taskFormat)), {strArgument}),
                              fnWork);
}

// The questions of a document's save, asked on the saving thread; the box
// shows on the window's thread while it waits.
RemoteSaveQuestions SaveQuestions(const RemoteSaveRequest& request)
{
    // No is the default button, so a stray Enter does not agree, and any answer but Yes counts as
    // no.
    const auto ask = [](const QString& strQuestion) {
        return PlatformMessageBox(strQuestion, CGlobalComponent::TranslateText(QStringLiteral("Corvantis")),
                                  MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2)
               == IDYES;
    };
    RemoteSaveQuestions questions;
    // The replace question stays unset unless the request wants it; the question about writing in
    // place is set either way.
    if (request.bAskBeforeReplace)
        questions.replace = ask;
    questions.writeInPlace = ask;
    return questions;
}

void TakeOutcome(RemoteSaveOutcome outcome, RemoteSaveRequest& request)
{
    // Both flags are written each time, so a request used again does not keep the answer of an
    // earlier save. Failed, for one, clears both.
    request.bDeclined = outcome == RemoteSaveOutcome::Declined;
    request.bMaybeSaved = outcome == RemoteSaveOutcome::MaybeSaved;
}

// A line for the output window, from any thread: shown on the window's.
void ReportInOutputWindow(const QString& strLine)
{
    QCoreApplication* pApp = QCoreApplication::instance();
    // Without an application object there is no event loop to run a queued call, so the line goes
    // to stderr.
    if (!pApp) {
        std::fprintf(stderr, "%s\n", strLine.toLocal8Bit().constData());
        return;
    }
    // The queued call runs later from the event loop of the application's thread, so the text is
    // captured by value: the caller may have returned by then.
    QMetaObject::invokeMethod(
        pApp,
        [strLine] {
            // The main frame is looked up when the line is shown, not when it was reported, since
            // it can come or go in between.
            CMainFrameServices* pServices = GetMainFrameServices();
            CDlgOutputWindow* pWindow = pServices ? pServices->GetOutputWindow(0) : nullptr;
            if (!pWindow) {
                std::fprintf(stderr, "%s\n", strLine.toLocal8Bit().constData());
                return;
            }
            pWindow->AddText(strLine);
            pServices->ShowOutputPane(0);
        },
        Qt::QueuedConnection);
}

}  // namespace

CAppRemoteFiles::~CAppRemoteFiles()
{
    // What is left in the set are sessions that ConnectSftp made and DisconnectSftp has not been
    // given.
    for (CkSFtp* pSession : m_ownSessions)
        delete pSession;
}

int CAppRemoteFiles::GetFtpSiteLogin(const QString& strSite, QString& strHost, QString& strUser,
                                     QString& strPassword, int& nPort, int& bSftp)
{
    // The leading :: calls the free function of the same name, here and in the methods below;
    // without it the method would call itself.
    return ::GetFtpSiteLogin(strSite, strHost, strUser, strPassword, nPort, bSftp);
}

CkSFtp* CAppRemoteFiles::GetLiveSftpSession(const QString& strSite)
{
    return ::GetLiveSftpSession(strSite);
}

CkSFtp* CAppRemoteFiles::ConnectSftp(const QString& strHost, const QString& strUser, const QString& strPassword,
                                     int nPort)
{
    auto* pSession = new CkSFtp;
    int bConnected = 0;
    // Written on every connect, so a later attempt that is not cancelled clears the mark of an
    // earlier one.
    m_bConnectCancelled = !RunWaiting("Connecting to %s", strHost, [&] {
        bConnected = ::ConnectSftp(pSession, strHost, strUser, strPassword, nPort);
    });
    // A session that did not connect is freed at once and never enters the set, so the caller gets
    // either null or a session to give back through DisconnectSftp.
    if (!bConnected) {
        delete pSession;
        return nullptr;
    }
    m_ownSessions.insert(pSession);
    return pSession;
}

void CAppRemoteFiles::DisconnectSftp(CkSFtp* pSession)
{
    if (!pSession)
        return;
    pSession->Disconnect();
    // The erase answers 1 only for a session that ConnectSftp put in the set. It also takes the
    // pointer out, so the destructor cannot delete it a second time.
    if (m_ownSessions.erase(pSession))
        delete pSession;
}

void CAppRemoteFiles::ForgetSitePassword(const QString& strSite)
{
    // Reads and clears the mark in one step, so a cancel spares the password from one call only.
    // After a cancelled connect the first call keeps the password; the next one forgets it.
    if (std::exchange(m_bConnectCancelled, false))
        return;
    ::ForgetSitePassword(strSite);
}

CFtpConnection* CAppRemoteFiles::OpenFtpConnection(const QString& strHost, const QString& strUser,
                                                   const QString& strPassword, int nPort, FtpException& exception)
{
    QString strError;
    CFtpConnection* pConnection = nullptr;
    if (!RunWaiting("Connecting to %s", strHost,
                    [&] { pConnection = ::OpenFtpConnection(strHost, strUser, strPassword, nPort, strError); })) {
        // The connection may have been made although the user cancelled, so it is freed here and
        // the caller sees a failure like any other.
        delete pConnection;
        pConnection = nullptr;
        strError = CGlobalComponent::TranslateText(QStringLiteral("Cancelled!"));
    }
    if (!pConnection) {
        // The exception is filled in, not thrown: the caller has to look at m_bRaised or at the
        // null result.
        exception.m_bRaised = true;
        exception.m_strText = strError;
    }
    return pConnection;
}

void CAppRemoteFiles::CloseFtpConnection(CFtpConnection* pConnection)
{
    if (!pConnection)
        return;
    // The connection is deleted here, so the caller's pointer is dead afterwards.
    pConnection->Close();
    delete pConnection;
}

int CAppRemoteFiles::GetFtpFileSize(CFtpConnection* pConnection, const QString& strRemotePath, int64_t& nSize,
                                    FtpException& exception)
{
    QString strError;
    int bFound = 0;
    if (!RunWaiting("Opening %s", strRemotePath,
                    [&] { bFound = ::GetFtpFileSize(pConnection, strRemotePath, nSize, &strError); })) {
        // A cancel overrides a size that was already found. nSize may have been written by then,
        // so it counts only when the answer is not 0.
        bFound = 0;
        strError = CGlobalComponent::TranslateText(QStringLiteral("Cancelled!"));
    }
    // No size and no error text is a plain 0 without an exception; only a failure that has a text
    // raises one.
    if (!bFound && !strError.isEmpty()) {
        exception.m_bRaised = true;
        exception.m_strText = strError;
    }
    return bFound;
}

RemoteFileStamp CAppRemoteFiles::GetRemoteFileStamp(CFtpConnection* pConnection, CkSFtp* pSession,
                                                    const QString& strRemotePath)
{
    // The path alone is the waiting text here. On a cancel the whole stamp is reset, so a size or
    // time already filled in does not survive.
    RemoteFileStamp stamp;
    // A cancel leaves it unknown: nothing is compared.
    if (!RunWaiting("%s", strRemotePath, [&] {
            stamp.bKnown = ::GetRemoteFileStamp(pConnection, pSession, strRemotePath, stamp.nSize, stamp.nTime);
        }))
        stamp = RemoteFileStamp();
    return stamp;
}

int CAppRemoteFiles::GetFtpFile(CFtpConnection* pConnection, const QString& strRemotePath,
                                const QString& strLocalPath, QString& strReply, FtpException&)
{
    // A transfer reports its failures as text, never as an exception.
    int bOk = 0;
    // The cancel answer is not used: bOk stays 0 unless the download itself reports success, and
    // strReply holds its text.
    RunWaiting("Opening %s", strRemotePath,
               [&] { bOk = FtpDownloadFile(pConnection, strRemotePath, strLocalPath, 0, strReply); });
    return bOk;
}

int CAppRemoteFiles::OpenRemoteFileWithProgress(CFtpConnection* pConnection, CkSFtp* pSession,
                                                const QString& strRemotePath, const QString& strLocalPath,
                                                QString& strReply)
{
    return ::OpenRemoteFileWithProgress(pConnection, pSession, strRemotePath, strLocalPath, 0, strReply);
}

int CAppRemoteFiles::PutFtpFile(CFtpConnection* pConnection, const QString& strLocalPath,
                                const QString& strRemotePath, QString& strReply, FtpException&,
                                RemoteSaveRequest& request)
{
    // A flag left raised by an earlier transfer must not cut it. The
    // dialog (with Cancel) comes up only when the server is slow; a
    // cancelled save leaves the server's file as it was.
    SetCancelRequested(0);
    int bOk = 0;
    // Starts as Failed, which stands if the work ends without setting an outcome.
    RemoteSaveOutcome outcome = RemoteSaveOutcome::Failed;
    const RemoteSaveQuestions questions = SaveQuestions(request);
    if (!RunWaiting("Saving %s", strRemotePath, [&] {
            bOk = FtpSaveFile(pConnection, strLocalPath, strRemotePath, strReply, questions, &outcome);
        })) {
        // After a cancel the answer is 0 whatever the work returned. A one-line reply with the
        // outcome Failed becomes "Cancelled!", while the text of a declined or possibly finished
        // save is kept.
        bOk = 0;
        // A text of several lines says what may have happened: it stays.
        if (outcome == RemoteSaveOutcome::Failed && !strReply.contains(QStringLiteral("\r\n")))
            strReply = CGlobalComponent::TranslateText(QStringLiteral("Cancelled!"));
    }
    // Runs after a cancel too, so the document still learns that the file may have been saved.
    TakeOutcome(outcome, request);
    return bOk;
}

int CAppRemoteFiles::SaveRemoteFileWithProgress(CFtpConnection* pConnection, CkSFtp* pSession,
                                                const QString& strLocalPath, const QString& strRemotePath,
                                                QString& strReply, RemoteSaveRequest& request)
{
    // The outcome travels as in PutFtpFile, but without RunWaiting, so there is no cancel answer
    // to merge in here.
    RemoteSaveOutcome outcome = RemoteSaveOutcome::Failed;
    const int bOk = ::SaveRemoteFileWithProgress(pConnection, pSession, strLocalPath, strRemotePath, strReply,
                                                 SaveQuestions(request), &outcome);
    TakeOutcome(outcome, request);
    return bOk;
}

void CAppRemoteFiles::RemoteFileSaved(const QString& strSite, const QString& strRemotePath)
{
    // Without a browser there is no list to refresh.
    if (g_pFtpBrowser)
        g_pFtpBrowser->RefreshAfterSave(strSite, strRemotePath);
}

int CAppRemoteFiles::ChooseSaveTarget(const QString& strProposedName, QString& strSite, QString& strRemotePath,
                                      int& bReplaceAgreed)
{
    return ChooseRemoteSaveTarget(QApplication::activeWindow(), strProposedName, strSite, strRemotePath,
                                  bReplaceAgreed);
}

void InstallRemoteFiles()
{
    // Made on the first call and kept, so calling again installs the same object.
    static NoDestructor<CAppRemoteFiles> remoteFiles;
    // One a test installed stays.
    if (!GetRemoteFiles())
        SetRemoteFiles(remoteFiles.get());
    // The prompts and the report are installed even when another remote-file object was already in
    // place.
    InstallFtpPasswordPrompt();
    InstallRemoteJobPrompts();
    SetRemoteOldFileReport(ReportInOutputWindow);
}
