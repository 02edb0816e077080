#pragma once

#include <QString>

class CMessageTarget;
class CVorlindelDoc;

// What the document asks of the main frame and the application when it is
// saved under a new name. The main frame installs it; without it the save
// dialog cannot be shown and the rest is skipped. UI thread only.
class CDocFrameServices {
public:
    virtual ~CDocFrameServices() = default;

    // The modal save dialog with the file-type filters, the translated title
    // string nTitleId and a question before overwriting; path in and out.
    // 1 on OK.
    virtual int PromptFileName(QString& strPath, int nTitleId) = 0;
    // Closes another open document of that path without a question.
    virtual void CloseDocumentByPath(const QString& strPath, int bSave) = 0;
    virtual void RenameDocumentInTree(const QString& strOldPath, const QString& strNewPath) = 0;
    // The file tree sets the node's icon (encrypted or not).
    virtual void UpdateFileTreeIcon(const QString& strPath) = 0;
    virtual void ActivateDocumentByPath(const QString& strPath, int nFlags) = 0;
    virtual void AddToRecentFileList(const QString& strPath) = 0;
    // The main frame, for posted messages; may be null.
    virtual CMessageTarget* GetMainFrameTarget() = 0;
    // The main frame forgets a document that is closing (its lists, the
    // file tree's mark).
    virtual void OnDocumentClosed(const QString& strPath) { (void)strPath; }
    // The open document of that path; null when none.
    virtual CVorlindelDoc* FindOpenDocument(const QString& strPath)
    {
        (void)strPath;
        return nullptr;
    }
};

// The string of the save dialog's title, "Save As".
constexpr int AFX_IDS_SAVEFILE = 61441;

// Before pSaving is saved as strPath, which closes another document open
// under that name: 1 when there is none, it holds no unsaved changes, or
// the user agreed to lose them; 0 when the user said No.
int MayCloseOtherDocument(const CVorlindelDoc* pSaving, const QString& strPath);

void SetDocFrameServices(CDocFrameServices* pServices);
CDocFrameServices* GetDocFrameServices();
