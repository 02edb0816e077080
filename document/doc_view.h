#pragma once

#include <QString>

#include <cstdint>
#include <functional>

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

    // ---- Replacing the text in place and closing ----

    // The main frame's hex-input popup is hidden (a pending digit is given
    // up with the old text).
    virtual void HideHexInputBar() {}
    // The active editor remembers its first visible row for the next load.
    virtual void SaveTopOffset() {}
    // Both skip-blink flags (the view's and its active editor's).
    virtual void SetSkipBlink(int) {}
    // The buffer's contents are released; no editor window keeps using the
    // buffer object, which the document deletes next.
    virtual int ReleaseBuffer() { return 1; }
    // The flag word of the active editor.
    virtual uint32_t GetActiveEditFlags() { return 0; }
    // Hex mode, word wrap and column mode as the flag word says.
    virtual void RestoreEditModes(uint32_t) {}
    // After a Replace All inside the selection: that selection again.
    virtual void RestoreReplaceSelection(uint32_t) {}
    // The text window's caret offset.
    virtual int64_t GetCaretOffset() { return 0; }
    // After a reload: the caret at nOffset (at most the end of the text)
    // with the anchor, then title mark, status, repaint and the current-word
    // highlight.
    virtual void PlaceCaretAfterReload(int64_t) {}
    // Title mark, status, repaint and the current-word highlight.
    virtual void RefreshAfterReload() {}
    // False once the view's window is being destroyed.
    virtual bool HasWindow() { return true; }
    // Closes the compare windows that show the document, with a notice when
    // there are any.
    virtual void CloseCompareFrames() {}
    // Runs fnWork, a long job over the document's text of nBytes bytes (a
    // save, a Replace All): for a large text on a worker behind the
    // waiting-progress dialog with strTask, while the view's editor windows
    // are busy and the UI thread keeps processing events; otherwise here.
    // Returns 1 when a worker ran it; the caller then brings the view up to
    // date (RefreshAfterJob). Under a CEditJobStopOffer the dialog offers
    // Cancel, which raises the cancel flag (IsCancelRequested) for the job
    // to stop on.
    virtual int RunLongJob(const QString&, int64_t, const std::function<void()>& fnWork)
    {
        fnWork();
        return 0;
    }
    // Scroll bars, status, repaint and the current-word highlight after a
    // job that ran on a worker.
    virtual void RefreshAfterJob() {}
    // The framework's closing: the frame that shows the view is destroyed
    // with the view, and the document with it when the frame owns it.
    // Nothing of the document may be used afterwards.
    virtual void DestroyFrame() {}
    // Asked before a save writes the text (Save, Save As, the save at
    // closing); false stops the save and leaves the document as it is.
    virtual bool ConfirmSave() { return true; }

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
