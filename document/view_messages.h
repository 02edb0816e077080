#pragma once

#include "document/doc_view.h"

#include <QString>

#include <cstdint>
#include <functional>

// Turns the text window's word wrap off for the time of an operation that
// needs unwrapped rows.
class WordWrapOff {
public:
    WordWrapOff(const std::function<bool()>& isOn, std::function<void()> toggle)
        : m_toggle(std::move(toggle)), m_bWasOn(isOn())
    {
        if (m_bWasOn)
            m_toggle();
    }
    ~WordWrapOff()
    {
        if (m_bWasOn)
            m_toggle();
    }
    WordWrapOff(const WordWrapOff&) = delete;
    WordWrapOff& operator=(const WordWrapOff&) = delete;

private:
    std::function<void()> m_toggle;
    bool m_bWasOn;
};

// The view's handling of the private window messages, built on the few
// operations the view's window code provides. The window's message handler
// passes every message of the private range to HandleViewMessage.
class CViewMessages : public CDocumentView {
public:
    // Does the work of the message and returns 0. bDefault tells whether the
    // message must then go to the default handling as well (2018, 2021 and
    // every number this view does not handle, 2004, 2009, 2011 and 2015
    // among them).
    int64_t HandleViewMessage(uint32_t nMsg, uint64_t wParam, int64_t lParam, bool& bDefault);

protected:
    // ---- What the view provides ----

    // WM_VIEW_UPDATE: scroll bars, caret and redraw by the VU_* bits.
    virtual void UpdateScrollBars(uint64_t nBits) = 0;
    virtual void ApplyFileFormat() = 0;
    // Registers the active editor and the text window with the main frame.
    virtual void RegisterActiveEdit() = 0;
    // The compare windows of the document compare again.
    virtual void Recompare() = 0;
    // The active editor's buffer version.
    virtual int GetActiveUndoVersion() = 0;
    virtual int IsHexActive() = 0;
    virtual void OnHexMode() = 0;
    virtual void OnColumnMode() = 0;
    // Word wrap of the text window.
    virtual int IsWordWrap() = 0;
    virtual void OnWordWrap() = 0;
    // Unfolds around the caret when the text window is active.
    virtual void ExpandAroundCaret() = 0;
    // Binds the pattern engine by the flags and, with bPlain, prepares the
    // plain search from the panels' entries. 0 when the find text is longer
    // than the buffer search keeps: nothing is then searched.
    virtual int PrepareSearch(uint64_t nFlags, int bPlain) = 0;
    virtual void FindAllInActive(uint64_t nFlags) = 0;
    virtual void FindNextInActive(uint64_t nFlags) = 0;
    virtual void FindPreviousInActive(uint64_t nFlags) = 0;
    virtual void ReplaceNextInActive(uint64_t nFlags) = 0;
    // Replace All inside the buffer, as one undo version.
    virtual void ReplaceAllInActive(uint64_t nFlags) = 0;
    // Replace All of the active editor into the open file (through the
    // shared write buffer): the number of replacements, -1 on a write error.
    virtual int64_t ReplaceAllToFileInActive(uint64_t nFlags, int fd) = 0;
    // The path the view's searches name in their report lines.
    virtual QString SearchFilePath() const { return QString(); }
    // The document takes the Replace All result file over as its content:
    // the file at strPath, or the unnamed one open as hResult (>= 0; the
    // caller closes it afterwards).
    virtual void TakeOverResultFile(const QString& strPath, int hResult) = 0;
    virtual int64_t GetActiveTextLength() = 0;
    // Whether the active text is an encrypted document's: its plain text
    // never goes to a file, so Replace All stays in the buffer.
    virtual int IsActiveTextEncrypted() const { return 0; }
    virtual void GoToLineInActive(int64_t nLine) = 0;
    virtual void FocusActiveEdit() = 0;
    virtual void InvalidateActive() = 0;
    virtual int IsComparePane() = 0;
    virtual void SetWaitCursor(int bOn) = 0;

    // PrepareSearch, and "Searched string is too long!" when it refuses.
    bool Prepare(uint64_t nFlags, int bPlain);

private:
    // A job's task line: the format (untranslated) with the file's name.
    QString JobTaskText(const char* pszFormat) const;
    void FindAll(uint64_t nFlags);
    void ReplaceAll(uint64_t nFlags);
};

// Search flag bits the view adds or reads.
constexpr uint64_t VIEW_FIND_NEXT_EXTRA = 0x140;  // show the hit, report "not found"
constexpr uint64_t VIEW_REPLACE_EXTRA = 0x1C0;
constexpr uint64_t VIEW_SEARCH_FROM_SCRIPT = 0x800;   // the sender prepared the search
constexpr uint64_t VIEW_SEARCH_BLANK_LINES = 0x2000;  // the sender prepared the search
