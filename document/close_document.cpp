#include "document/vorlindel_doc.h"

#include "core/global_component.h"
#include "core/memory_pool.h"
#include "core/window_messages.h"
#include "document/doc_frame_services.h"
#include "document/doc_view.h"
#include "document/open_document.h"
#include "document/remote_files.h"
#include "editor/edit_base.h"
#include "platform/app_services.h"
#include "platform/file_io.h"
#include "platform/format.h"
#include "platform/message_box.h"
#include "platform/native_path.h"
#include "text/dynamic_buffer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

QString Translated(const char* english)
{
    return CGlobalComponent::TranslateText(QString::fromUtf8(english));
}

// Activated (0x1), selected in the file tree (0x8), its folder remembered
// (0x10).
constexpr int kActivateAfterReload = 0x19;

void ActivateAfterReload(const QString& strPath)
{
    if (CDocFrameServices* pFrame = GetDocFrameServices())
        pFrame->ActivateDocumentByPath(strPath, kActivateAfterReload);
}

}  // namespace

void CVorlindelDoc::TakePendingFile()
{
    m_pBuffer = g_PendingOpen.m_pBuffer;
    m_bRemote = g_PendingOpen.m_bRemote;
    m_bMapped = g_PendingOpen.m_bMapped;
    m_bTempCopy = g_PendingOpen.m_bTempCopy;
    m_strSite = g_PendingOpen.m_strSite;
    m_strRemotePath = g_PendingOpen.m_strRemotePath;
    m_remoteStamp = g_PendingOpen.m_remoteStamp;
    m_strMappedPath = g_PendingOpen.m_strMappedPath;
    m_hFile = g_PendingOpen.m_hFile;
    m_hMapping = g_PendingOpen.m_hMapping;
    m_stLastWrite = g_PendingOpen.m_stLastWrite;
    m_nFileSize = g_PendingOpen.m_nFileSize;
    m_stampFile = g_PendingOpen.m_stamp;
    m_sampleFile = g_PendingOpen.m_sample;
    m_stampBound = m_stampFile;
    m_sampleBound = m_sampleFile;
    m_bWrongPassword = g_PendingOpen.m_bWrongPassword;
}

void CVorlindelDoc::ForgetAndClose(CDocumentView* pView)
{
    if (CDocFrameServices* pFrame = GetDocFrameServices())
        pFrame->OnDocumentClosed(m_strPath);
    if (!pView)
        return;
    pView->CloseCompareFrames();
    pView->DestroyFrame();
}

void CVorlindelDoc::OnCloseDocument()
{
    if (IsChanged()) {
        const int nAnswer =
            ShowMessageBox(CvFormat(Translated("Save changes to \"%s\"?"), {m_strPath}), MB_YESNOCANCEL);
        if (nAnswer == IDCANCEL)
            return;
        if (nAnswer == IDYES) {
            OnFileSave();
            if (IsChanged())
                return;
        }
    }
    CDocFrameServices* pFrame = GetDocFrameServices();
    if (pFrame) {
        pFrame->OnDocumentClosed(m_strPath);
        PostMessage(pFrame->GetMainFrameTarget(), WM_DOCUMENT_CLOSED);
    }
    // The view's destruction closes the compare windows, releases the
    // buffer and closes the file.
    if (CDocumentView* pView = GetFirstView())
        pView->DestroyFrame();
}

void CVorlindelDoc::CloseWithoutPrompt()
{
    // The next document opened starts at its top.
    g_nSavedTopOffset = 0;
    ForgetAndClose(GetFirstView());
}

int CVorlindelDoc::SaveAndClose()
{
    if (!ConfirmSaveByView() || !SaveLocalDocument())
        return 0;
    ForgetAndClose(GetFirstView());
    return 1;
}

int CVorlindelDoc::CheckChangedOnDisk(int& bChanged, int& bRemoved)
{
    if (g_bSavingAsRemote || IsRemotePath(m_strPath) || IsUntitledPath(m_strPath)) {
        bChanged = 0;
        return 0;
    }
    struct stat st;
    if (::stat(PathToNative(m_strPath).constData(), &st) != 0) {
        // Once the document is marked changed the removal is not asked
        // about again.
        const CDocumentView* pView = GetFirstView();
        bRemoved = pView && pView->m_nSavedVersion != -1 ? 1 : 0;
        return 1;
    }
    bChanged = 0;
    SYSTEMTIME stWrite;
    if (!TimespecToSystemTime(st.st_mtim, stWrite))
        stWrite = SYSTEMTIME();
    if (m_stampFile.IsKnown()) {
        // The version recorded, or one the user was already asked about, is
        // no news; any other is judged as every check of the file judges it
        // (a same-size rewrite with its time put back included).
        m_stLastWrite = stWrite;
        m_nFileSize = int64_t(st.st_size);
        const FileStamp now = StampOfStat(st);
        if (now == m_stampFile || now == m_stampAsked)
            return 0;
        m_stampAsked = now;
        bChanged = FileChangedSinceRecorded();
    } else if (!(stWrite == m_stLastWrite)) {
        m_stLastWrite = stWrite;
        bChanged = 1;
    }
    if (int64_t(st.st_size) != m_nFileSize) {
        m_nFileSize = int64_t(st.st_size);
        bChanged = 1;
    }
    // A change asked about is not asked about again by the save either.
    if (bChanged)
        RecordFileVersion(m_strPath);
    return bChanged;
}

void CVorlindelDoc::RecordFileVersion(const QString& path, const FileStamp& stamp)
{
    ScopedFd fd(::open(PathToNative(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    m_stampFile = stamp.IsKnown() ? stamp : StampOfOpenFile(fd.get());
    m_sampleFile = fd.valid() && m_stampFile.IsKnown() ? SampleFile(fd.get(), m_stampFile.nSize) : FileSample();
}

int CVorlindelDoc::FileChangedSinceRecorded() const
{
    if (!m_stampFile.IsKnown() || IsRemotePath(m_strPath) || IsUntitledPath(m_strPath))
        return 0;
    // A path that names no file now (removed, a folder in its place) is no
    // change to reload: the save makes the file anew or fails on its own.
    const QByteArray name = PathToNative(m_strPath);
    struct stat st;
    if (::stat(name.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return 0;
    if (StampOfStat(st) == m_stampFile)
        return 0;
    // A rename, a link or a change of mode moves only the change time: the
    // sampled bytes tell (a file that cannot be read counts as changed).
    ScopedFd fd(::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    return fd.valid() && IsRecordedVersion(fd.get(), m_stampFile, m_sampleFile) ? 0 : 1;
}

void CVorlindelDoc::LetGoOfBuffer(CDocumentView* pView)
{
    pView->HideHexInputBar();
    pView->SaveTopOffset();
    pView->SetSkipBlink(1);
    pView->ReleaseBuffer();
}

int CVorlindelDoc::ReloadDocument()
{
    CDocumentView* pView = GetFirstView();
    if (!pView)
        return 0;
    const int64_t nCaret = pView->GetCaretOffset();
    LetGoOfBuffer(pView);
    pView->m_nSavedVersion = 0;
    CloseFileHandles();
    if (m_pBuffer) {
        g_poolEditor.DeleteObject(m_pBuffer);
        m_pBuffer = nullptr;
    }

    if (m_bEncrypted)
        g_bOpenEncrypted = 1;
    const QString strPath = m_strPath;
    const QString strPassword = m_strPassword;
    if (!OpenLocalFile(strPath, 0, &strPassword)) {
        g_PendingOpen.Clear();
        g_bOpenEncrypted = 0;
        CloseWithoutPrompt();
        // The document is gone: only the copies above are used.
        ShowMessageBox(CvFormat(Translated("\"%s\" can't be opened. This file will be closed automatically."),
                                {strPath}),
                       MB_OK | MB_ICONERROR);
        return 0;
    }
    TakePendingFile();
    g_PendingOpen.Clear();
    g_bOpenEncrypted = 0;

    const uint32_t nFlags = pView->GetActiveEditFlags();
    OnNewDocument(0);
    pView->SetSkipBlink(0);
    pView->RestoreEditModes(nFlags);
    pView->PlaceCaretAfterReload(nCaret);
    ActivateAfterReload(m_strPath);
    return 1;
}

void CVorlindelDoc::ReloadFromResultFile(const QString& strResultPath, int hResult)
{
    CDocumentView* pView = GetFirstView();
    // An unnamed result goes with its last descriptor: nothing to delete.
    const QByteArray name = hResult >= 0 ? QByteArray() : PathToNative(strResultPath);
    // Text read in place from a file another program wrote while Replace
    // All read it: the result may hold that program's bytes, so it is not
    // taken over.
    if (const QString changed = ChangedReadFile(); !changed.isEmpty()) {
        if (!name.isEmpty())
            ::unlink(name.constData());
        ShowMessageBox(CvFormat(Translated("\"%s\" was changed by another program while Replace All read it. The "
                                           "result was not taken over, and the document is as it was."),
                                {changed}),
                       MB_OK | MB_ICONERROR);
        return;
    }
    // The result is opened before the old text is let go: a result that
    // cannot be read leaves the document, its undo history and its saved
    // version as they were.
    int fd = -1;
    CDynamicBuffer* pNewBuffer = !pView                ? nullptr
                                 : hResult >= 0 ? MapOpenFileForReading(hResult, fd)
                                                : MapFileForReading(strResultPath, fd);
    if (!pNewBuffer) {
        const int err = pView ? errno : EINVAL;
        if (!name.isEmpty())
            ::unlink(name.constData());
        errno = err;
        ShowLastError();
        return;
    }

    LetGoOfBuffer(pView);
    pView->m_nSavedVersion = -1;
    CloseFileHandles();
    if (m_pBuffer)
        g_poolEditor.DeleteObject(m_pBuffer);
    m_pBuffer = pNewBuffer;
    m_hFile = fd;
    m_hMapping = -1;
    m_bMapped = 1;
    m_bTempCopy = 1;
    m_strMappedPath = hResult >= 0 ? QString() : strResultPath;
    // The file's size, time and stamp stay as the open or the last save
    // recorded them: only what the program wrote itself is recorded, so a
    // change another program made meanwhile is asked about at activation
    // and at the next Save.

    const uint32_t nFlags = pView->GetActiveEditFlags();
    OnNewDocument(1);
    pView->SetSkipBlink(0);
    pView->RestoreEditModes(nFlags);
    pView->RestoreReplaceSelection(nFlags);
    if (!pView->HasWindow())
        return;
    pView->RefreshAfterReload();
    ActivateAfterReload(m_strPath);
}
