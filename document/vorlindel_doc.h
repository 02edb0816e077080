#pragma once

#include "document/remote_files.h"
#include "document/file_functions.h"
#include "platform/cobject.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

class CDynamicBuffer;
class CDocWatcher;
struct stat;
class CDocumentView;
struct LocalSaveTarget;

// The document of one open file: its bytes (a CDynamicBuffer) and all that
// ties them to a file: path, remote identity, the descriptor the buffer
// reads an unedited file through, encryption, and the last-write time and
// size recorded at open and save. The constructor takes over g_PendingOpen,
// which the open routines prepared. UI thread only, but for the file work of
// a large save, which runs on a worker while the UI thread waits and the
// view's windows are busy (RunSaveJob).
class CVorlindelDoc : public CObject {
public:
    CVorlindelDoc();
    ~CVorlindelDoc() override;
    CVorlindelDoc(const CVorlindelDoc&) = delete;
    CVorlindelDoc& operator=(const CVorlindelDoc&) = delete;

    // The first view loads the buffer into its editor windows, then shows
    // title and status. Without a view: "(CVorlindelDoc::OnNewDocument)
    // View not found." as an error. Returns 1.
    int OnNewDocument(int bBusy);

    QString GetFilePath() const { return m_strPath; }
    int SetFilePath(const QString& path);
    // The title: the whole text, or (SHOW_FULL_PATH_IN_DOCUMENT_TITLE off)
    // the part after the last "/" or "\".
    void SetTitle(const QString& title);
    QString GetTitle() const { return m_strTitle; }
    // 1 when the buffer's version differs from the first view's saved
    // version; 0 without a view.
    int IsChanged() const;
    int IsEncrypted() const { return m_bEncrypted; }
    CDynamicBuffer* GetBuffer() const { return m_pBuffer; }
    // The live document whose buffer that is, or null.
    static CVorlindelDoc* FindByBuffer(const CDynamicBuffer* pBuffer);
    void SetSaveAsFlags(int bSaveAsEncrypted, int bSaveAsNonEncrypted);
    void SetPassword(const QString& password) { m_strPassword = password; }
    // Closes the descriptor and deletes a temporary copy (never the user's
    // own file). Nothing happens while nothing is mapped.
    virtual CVorlindelDoc* CloseFileHandles();
    int NotifyViewMoved();
    void FocusView();
    void UpdateViewFileType();

    // ---- Saving ----

    // Handler of Save: SaveLocalDocument, once the view agrees.
    int OnFileSave();
    // The first view's ConfirmSave; true without a view.
    bool ConfirmSaveByView() const;
    // Saves through "<path>$CV.TMP": the new content is complete and on disk
    // before the old file is backed up (never deleted) and replaced. 1 saved
    // or nothing to save, 0 failed (the document then stays changed).
    int SaveLocalDocument();
    // Saves under a new name (empty: asks with the save dialog) and makes it
    // the document's path. 1 or 0.
    int SaveAs(const QString& strTarget);
    virtual int DoSave(const QString& strTarget, int bReplace);
    // Writes the document to path through a temporary file beside it, so a
    // failure leaves the target as it was. 1 or 0.
    virtual int OnSaveDocument(const QString& path);
    // Writes the whole buffer (encrypted when due) into the file at path, a
    // file of the program's own (made afresh, never through a link), which
    // does not exist afterwards on failure. pLike: the file the new one
    // stands in for, whose mode, owner and group it takes where the process
    // may set them (null: mode 0600); only then is it flushed to disk.
    // Failures name strShown (path when empty), the step and the reason.
    // The document's encryption is left as it is (CommitSaveForm). 1 or 0.
    int WriteBufferToFile(const QString& path, const struct stat* pLike = nullptr,
                          const QString& strShown = QString());
    // Whether the next write encrypts: not a Save As Non-encrypted, and a
    // Save As Encrypted or an encrypted document.
    bool SaveEncrypts() const;
    // After a save put its file in place: the document is encrypted as
    // that file was written, and the Save As choices end.
    void CommitSaveForm();
    // Ends the choices of one Save As however it ends: a failed one leaves
    // the document as it was.
    class SaveAsScope {
    public:
        explicit SaveAsScope(CVorlindelDoc& doc) : m_doc(doc) {}
        ~SaveAsScope();
        SaveAsScope(const SaveAsScope&) = delete;
        SaveAsScope& operator=(const SaveAsScope&) = delete;

    private:
        CVorlindelDoc& m_doc;
    };
    // How the files the text reads stand against what they were when the
    // text was bound to them: the file read in place, or one the document
    // was saved away from that other versions read and the text reads
    // again. Grown: changed, but the bytes the text reads are as they were
    // (an append); Rewritten: those bytes may now be another program's (or
    // cannot be examined). pName: the file's name when it changed.
    // bAsAccepted: a rewritten file the user agreed to save from under
    // another name (for the one Save As) counts as unchanged.
    FileChange TextFileChange(QString* pName = nullptr, bool bAsAccepted = true) const;
    // Whether a file the text reads was rewritten (TextFileChange); 0 for a
    // document that does not read a file in place.
    int ReadFileChanged() const;
    // The name of that file; empty when none.
    QString ChangedReadFile() const;
    // After Save As: text read in place reads the file just written (the
    // text byte for byte, as written stamps it); only versions that need
    // bytes the file left behind alone holds read that one, checked first.
    void ReadFromSavedFile(const QString& target, const FileStamp& written);
    // Runs the file work of a save to path: for a large text on a worker
    // behind the waiting-progress dialog ("Saving %s" with the file name),
    // through the view (CDocumentView::RunLongJob); without a view here.
    void RunSaveJob(CDocumentView* pView, const QString& path, const std::function<void()>& fnWork);
    // Creates every missing folder of an absolute path. 1 or 0 after
    // "Fail to create directory \"%s\"!".
    int CreateDirectories(const QString& path);
    // Uploads the buffer (encrypted when due) to the site's remote path
    // through a new private file, which the backup setting keeps or deletes;
    // the document is then unchanged. 1, or 0 after the message (none for an
    // unknown site or no password): the document stays changed and no
    // temporary file is left.
    virtual int SaveRemoteDocument(const QString& strSite, const QString& strRemotePath);
    // Uploads to the site and path chosen in the remote save browser and
    // makes the document that remote file. 1, or 0 cancelled or failed
    // (nothing changed).
    int SaveAsRemote();
    // "Save As F&TP File...": the document leaves a local file it reads in
    // place first, then SaveAsRemote. 1 saved, 0 not.
    virtual int OnSaveAsFtpFile();

    // ---- Closing, outside changes and reloading ----

    // Closes after the question "Save changes to ...?" when the document is
    // changed (Yes saves; a failed save or Cancel keeps it open); then the
    // main frame forgets it, WM_DOCUMENT_CLOSED is posted to the main frame
    // and the frame closes. The document is gone when it closed.
    virtual void OnCloseDocument();
    // Closes without a question: the main frame forgets it, the remembered
    // top offset is cleared and the compare windows close (with their
    // notice). The document is gone afterwards.
    void CloseWithoutPrompt();
    // Saves, then closes as CloseWithoutPrompt but keeping the remembered
    // top offset. 1 saved and closed (the document is gone), 0 the save
    // failed and the document stays.
    int SaveAndClose();
    // Whether the file at the document's path is no longer the one read,
    // reloaded or saved last (or recorded as changed): its size, last-write
    // time, device or inode differs. 0 when the path names no regular
    // file, for an untitled or remote document, or one whose file was never
    // recorded.
    int FileChangedSinceRecorded() const;
    // Before a save: text still read in place from a file another program
    // changed (ReadFileChanged) is refused with a message; with bOwnFile
    // (the save writes over the document's own file) a file that is not the
    // one recorded gets the question whether to save over it: Yes records
    // the change and lets the save write, No writes nothing (the activation
    // does not ask about it again, the next Save does). Never reloads. 1
    // when nothing may be written.
    int RefuseChangedFile(int bOwnFile);
    // Whether another program changed or removed the file (the caller sets
    // both flags to 0 first). A found change is recorded at once, so each
    // change is reported once; a removed file is reported while the saved
    // version is known. Untitled and remote documents, and every document
    // while Save As FTP File uploads, give 0. 1 when something was found.
    int CheckChangedOnDisk(int& bChanged, int& bRemoved);
    // Reads the file again by the size rule into the same view, keeping its
    // modes, caret and first visible row; the document is then unchanged.
    // 1, or 0 after the document closed and "can't be opened" was shown.
    int ReloadDocument();
    // Takes a Replace All result file (a listed temporary file, or the
    // unnamed one open as hResult, which the caller still closes) over as
    // the document's content; the document then counts as changed and
    // deletes a named file when it closes its handles. When the file cannot
    // be opened it is deleted, the system's text is shown and the document
    // stays as it was, undo history included.
    void ReloadFromResultFile(const QString& strResultPath, int hResult = -1);

    // ---- Views and watchers ----

    // Registers a watcher (a view, a compare frame); the first view
    // registered is the first view. Registering twice changes nothing.
    void AddWatcher(CDocWatcher* pWatcher);
    void RemoveWatcher(CDocWatcher* pWatcher);
    CDocumentView* GetFirstView() const;
    // Passes the message to every watcher, in the order of registration.
    void SendToWatchers(uint32_t nMsg, uint64_t wParam = 0, int64_t lParam = 0);

    // ---- Fields, in declaration order ----

    CDynamicBuffer* m_pBuffer = nullptr;
    int m_bRemote = 0;
    int m_bMapped = 0;
    int m_bTempCopy = 0;
    int m_bEncrypted = 0;
    int m_bSaveAsEncrypted = 0;
    int m_bSaveAsNonEncrypted = 0;
    QString m_strPassword;
    QString m_strSite;
    QString m_strRemotePath;
    // The server's file as seen at the open or the last save.
    RemoteFileStamp m_remoteStamp;
    QString m_strMappedPath;
    int m_hFile = -1;
    int m_hMapping = -1;
    SYSTEMTIME m_stLastWrite;
    int64_t m_nFileSize = -1;
    QString m_strPath;
    // The file at the path as recorded with m_stLastWrite and m_nFileSize,
    // for the save's checks, and a sample of its bytes then.
    FileStamp m_stampFile;
    FileSample m_sampleFile;
    // The last version of the file the user was asked about (activation's
    // check, a declined save), which is not asked about again.
    FileStamp m_stampAsked;
    // The file read in place when the buffer was bound to it, and the
    // sample of its bytes then; CheckChangedOnDisk leaves them.
    FileStamp m_stampBound;
    FileSample m_sampleBound;
    // The user agreed to save, under another name, a text whose file
    // another program wrote over (for the one Save As).
    int m_bAcceptRewritten = 0;
    // Opened encrypted with a password that is probably wrong: a save over
    // the file asks first.
    int m_bWrongPassword = 0;

protected:
    // The file fields (all but the path) from g_PendingOpen.
    void TakePendingFile();
    // Steps shared by the two replacements of the text: the old buffer's
    // contents released and the buffer and its file let go.
    void LetGoOfBuffer(CDocumentView* pView);
    // The main frame forgets the document; the framework's closing.
    void ForgetAndClose(CDocumentView* pView);
    // Records the file a save put at target: last-write time and size, and
    // the stamp of what was written (that of target when not known).
    void RecordSavedFile(const QString& target, const FileStamp& written = FileStamp());
    // Whether st (of the file at the document's path) is the version the
    // document recorded, or one only its change time sets apart.
    bool IsRecordedFile(const struct stat& st) const;
    // Records the file at path as the document's (m_stampFile, given or as
    // it is now) with a sample of its bytes.
    void RecordFileVersion(const QString& path, const FileStamp& stamp = FileStamp());
    // Save of a file that a new file renamed over it would not keep (see
    // WritesInPlace; Save, and Save As over it): its old content is kept first
    // (as the backup, else a copy beside it or in the backup folder, the
    // room checked first), then the text is written into the file itself.
    // Messages name shown. 1 or 0 after the message.
    int SaveInPlace(CDocumentView* pView, const QString& shown, const LocalSaveTarget& target, const struct stat& st);
    // The stamp of the file OnSaveDocument put in place last.
    FileStamp m_stampWritten;
    // Writes the text (encrypted when due) into fd from its position:
    // bFlush flushes it to disk, bStoppable lets the user's Stop end it.
    // False with errno set, strStep the step that failed (folder: where the
    // new file is) and strReason the encryption's own reason when it gave
    // one.
    bool WriteText(int fd, bool bFlush, bool bStoppable, const QString& folder, QString& strStep,
                   QString& strReason);
    // The file work of a Save (bSave: with the backup) or Save As over
    // target (the file and the folder its walk reached): a new file beside
    // it written and renamed over it after the last checks. pOld: the file
    // there now, else null. written: the new file's stamp; lost: the
    // extended attributes of the old file the new one could not take, of
    // those a new file may go without. 1, or 0 after the message, or -1
    // (nothing written, no message) where the new file could not take what
    // the file itself keeps (its owner, group and mode, its access list,
    // its user attributes, also those the process may not read), which is
    // then written in place. A save whose folder could not be flushed after
    // the new file took the name is saved (1), with a warning.
    int WriteThroughNewFile(const LocalSaveTarget& target, const QString& shown, const struct stat* pOld, int bSave,
                            FileStamp& written, QStringList& lost);
    // After a save: the file read in place lost or moved a name through the
    // save itself, which moves its change time, not its bytes.
    void KeepBoundStampAfterSave();

    QString m_strTitle;
    std::vector<CDocWatcher*> m_listWatchers;
};

// At start: tells the user of each in-place save a killed program never
// ended (the file may be cut short) and where its old content is kept.
void ReportUnfinishedSaves();
