#pragma once

#include <cstdint>

class CVorlindelDoc;
class CDocumentView;

// Something that follows a document: its views, and the compare frames that
// show it. The document passes it the private window messages that concern
// it (WM_REFRESH_TITLE after a save, WM_TEXT_RELOADED when the text must be
// compared again, ...). Handlers return 0; unknown messages are ignored.
class CDocWatcher {
public:
    virtual ~CDocWatcher() = default;
    virtual int64_t OnDocumentMessage(CVorlindelDoc* pDoc, uint32_t nMsg, uint64_t wParam, int64_t lParam) = 0;
    // The view behind this watcher, or null for other watchers.
    virtual CDocumentView* AsDocumentView() { return nullptr; }
};

// What the document needs of a view of it. The window code implements it;
// the first view registered is the document's first view.
class CDocumentView : public CDocWatcher {
public:
    CDocumentView* AsDocumentView() override { return this; }

    // Binds the document's buffer to the editor windows and loads them;
    // bBusy keeps both windows busy while they load. Returns 1.
    virtual int LoadDocumentIntoEditors(int bBusy) = 0;
    // Title mark "*" and status bar from the current state.
    virtual void UpdateTitleAndStatus() = 0;
    // The text window picks the file type again from the document's path.
    virtual void UpdateFileType() = 0;
    // The text window loads (indexes) its text again.
    virtual void ReloadText() = 0;
    // The window moved (the frame asked for a new layout).
    virtual void NotifyMoved() = 0;
    // The view takes the keyboard focus.
    virtual void FocusView() = 0;
    // The document's title changed; the view's frame shows it.
    virtual void OnTitleChanged() {}

    // WM_MARK_MODIFIED: the saved version is forgotten, so the document
    // counts as changed until it is saved; then the title and status.
    void MarkModified()
    {
        m_nSavedVersion = -1;
        UpdateTitleAndStatus();
    }
    // WM_CHECK_SAVED_VERSION, after every version push with the buffer's
    // new version: a new version numbered like the saved one replaced it
    // (an edit after an undo below it), so the saved version is forgotten.
    void CheckSavedVersion(int nUndoVersion)
    {
        if (nUndoVersion == m_nSavedVersion && m_nSavedVersion > 0)
            m_nSavedVersion = -1;
    }

    // The buffer version at the last open or save; -1 when forgotten.
    int m_nSavedVersion = 0;
};
