#pragma once

#include "document/file_functions.h"
#include "platform/cobject.h"

#include <QString>

#include <cstdint>
#include <vector>

class CDynamicBuffer;
class CDocWatcher;
class CDocumentView;

// The document of one open file: its bytes (a CDynamicBuffer) and all that
// ties them to a file: path, remote identity, the descriptor the buffer
// reads an unedited file through, encryption, and the last-write time and
// size recorded at open and save. The constructor takes over g_PendingOpen,
// which the open routines prepared. UI thread only.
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
    void SetSaveAsFlags(int bSaveAsEncrypted, int bSaveAsNonEncrypted);
    void SetPassword(const QString& password) { m_strPassword = password; }
    // Closes the descriptor and deletes a temporary copy (never the user's
    // own file). Nothing happens while nothing is mapped.
    virtual CVorlindelDoc* CloseFileHandles();
    int NotifyViewMoved();
    void FocusView();
    void UpdateViewFileType();

    // ---- Saving ----

    // Handler of Save: SaveLocalDocument.
    int OnFileSave() { return SaveLocalDocument(); }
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
    // Writes the whole buffer (encrypted when due) into a new file at path,
    // which must not exist afterwards on failure. nMode: permission bits for
    // the new file, -1 for the default. 1 or 0.
    int WriteBufferToFile(const QString& path, int nMode = -1);
    // A document that reads its own file moves onto a private copy of it, so
    // that the file can be replaced. 1 (also when nothing had to be done) or 0.
    int DetachOriginalMapping();
    // Creates every missing folder of an absolute path. 1 or 0 after
    // "Fail to create directory \"%s\"!".
    int CreateDirectories(const QString& path);
    // Upload of a remote document; the remote-file code overrides it.
    virtual int SaveRemoteDocument(const QString& strSite, const QString& strRemotePath);
    // "Save As F&TP File...": the remote-file code overrides it; here
    // nothing is saved. 1 saved, 0 not.
    virtual int OnSaveAsFtpFile() { return 0; }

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
    QString m_strMappedPath;
    int m_hFile = -1;
    int m_hMapping = -1;
    SYSTEMTIME m_stLastWrite;
    int64_t m_nFileSize = -1;
    QString m_strPath;

protected:
    QString m_strTitle;
    std::vector<CDocWatcher*> m_listWatchers;
};
