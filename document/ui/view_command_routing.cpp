// The view's commands that do more than forward to one editor operation,
// and the update handlers that enable and check the view's commands.

#include "document/doc_frame_services.h"
#include "document/open_document.h"
#include "document/ui/dlg_save_as_with_old_directory_structure.h"
#include "document/ui/view_frame_services.h"
#include "document/ui/vorlindel_view.h"
#include "document/view_commands.h"
#include "document/vorlindel_doc.h"

#include "core/date_time_format.h"
#include "core/global_component.h"
#include "core/main_frame_services.h"
#include "core/search_flags.h"
#include "core/ui/dlg_output_window.h"
#include "core/ui/dlg_password.h"
#include "crypt/aes_encrypt.h"
#include "editor/edit_bin.h"
#include "editor/edit_clipboard.h"
#include "editor/edit_text.h"
#include "platform/app_services.h"
#include "platform/cmd_ui.h"
#include "platform/message_box.h"
#include "search/regular_parser.h"
#include "text/dynamic_buffer.h"
#include "text/syntax_record.h"

#include <algorithm>
#include <iterator>

namespace {

// The commands of the text window that OnUpdateCommand switches off together in hex mode. A new
// command of this kind belongs here as well as in the table of HandlesCommand.
bool IsTextWindowCommand(int nID)
{
    switch (nID) {
    case ID_TEXT_JUMP_LEFT_WORD:
    case ID_TEXT_JUMP_RIGHT_WORD:
    case ID_TEXT_SELECT_LEFT_WORD:
    case ID_TEXT_SELECT_RIGHT_WORD:
    case ID_TEXT_REMOVE_LEFT_WORD:
    case ID_TEXT_REMOVE_RIGHT_WORD:
    case ID_TEXT_INCREASE_INDENT:
    case ID_TEXT_DECREASE_INDENT:
    case ID_TEXT_UPPERCASE:
    case ID_TEXT_LOWERCASE:
    case ID_TEXT_CAPITALIZE:
    case ID_TEXT_INVERT_CASE:
    case ID_TEXT_REMOVE_LEADING_SPACES:
    case ID_TEXT_REMOVE_LEADING_TABS_AND_SPACES:
    case ID_TEXT_REMOVE_TRAILING_SPACES:
    case ID_TEXT_REMOVE_TRAILING_TABS_AND_SPACES:
    case ID_TEXT_DATE:
    case ID_TEXT_TIME:
    case ID_TEXT_DATE_AND_TIME:
    case ID_TEXT_CUSTOM_DATE_AND_TIME:
    case ID_TEXT_REMOVE_BLANK_LINES:
    case ID_TEXT_REMOVE_REDUNDANT_BLANK_LINES:
        return true;
    default:
        return false;
    }
}

} // namespace

// Looks the id up in a fixed table, plus the range of file group ids. OnUpdateCommand relies on it
// while a job runs: an id the view runs but that is absent here would not be greyed then, so the
// table and OnCommand must stay in step.
bool CVorlindelView::HandlesCommand(int nID)
{
    // The view's message map: OnCommand runs exactly these.
    static const int kCommands[] = {
        ID_EDIT_COPY, ID_EDIT_CUT, ID_EDIT_PASTE, ID_EDIT_SELECT_ALL, ID_EDIT_SELECT_LINE,
        ID_EDIT_DOCUMENT_START, ID_EDIT_DOCUMENT_END, ID_EDIT_SELECT_TO_START, ID_EDIT_SELECT_TO_END,
        ID_EDIT_COPY_DIFFERENT_LINES, ID_EDIT_COPY_IDENTICAL_LINES, ID_EDIT_COPY_HEX, ID_EDIT_PASTE_HEX,
        ID_EDIT_UNDO, ID_EDIT_REDO, ID_EDIT_COLUMN_MODE, ID_EDIT_WORD_WRAP, ID_EDIT_HEX_MODE, ID_EDIT_GO_TO,
        ID_CHANGE_FILE_ENCODING, ID_FILE_SAVE, ID_FILE_SAVE_AS, ID_FILE_SAVE_AS_FTP, ID_FILE_SAVE_AS_ENCRYPTED,
        ID_FILE_SAVE_AS_NON_ENCRYPTED, ID_FILE_SAVE_AS_ENCRYPTED_FTP, ID_FILE_SAVE_AS_NON_ENCRYPTED_FTP,
        ID_FILE_CLOSE_ALL_BUT_THIS, ID_FILE_PRINT, ID_FILE_PRINT_DIRECT, ID_FILE_PRINT_PREVIEW, ID_EDIT_FIND,
        ID_EDIT_REPLACE, ID_EDIT_FIND_NEXT, ID_EDIT_FIND_PREVIOUS, ID_COPY_FILE_PATH, ID_COPY_FILE_NAME,
        ID_SAVE_AS_OLD_STRUCTURE, ID_FILE_GROUP_MORE,
        ID_TEXT_FORMAT_SELECTION, ID_FOLD_SELECT_BETWEEN_TAGS, ID_FOLD_MARK_AS_CODE_BLOCK, ID_FOLD_EXPAND_ALL,
        ID_FOLD_COLLAPSE_ALL, ID_FOLD_EXPAND_COLLAPSE, ID_TEXT_NO_OPERATION, ID_TEXT_JUMP_LEFT_WORD,
        ID_TEXT_JUMP_RIGHT_WORD, ID_TEXT_SELECT_LEFT_WORD, ID_TEXT_SELECT_RIGHT_WORD, ID_TEXT_REMOVE_LEFT_WORD,
        ID_TEXT_REMOVE_RIGHT_WORD, ID_TEXT_INCREASE_INDENT, ID_TEXT_DECREASE_INDENT, ID_TEXT_UPPERCASE,
        ID_TEXT_LOWERCASE, ID_TEXT_CAPITALIZE, ID_TEXT_INVERT_CASE, ID_TEXT_REMOVE_LEADING_SPACES,
        ID_TEXT_REMOVE_LEADING_TABS_AND_SPACES, ID_TEXT_REMOVE_TRAILING_SPACES,
        ID_TEXT_REMOVE_TRAILING_TABS_AND_SPACES, ID_TEXT_DATE, ID_TEXT_TIME, ID_TEXT_DATE_AND_TIME,
        ID_TEXT_CUSTOM_DATE_AND_TIME, ID_TEXT_REMOVE_BLANK_LINES, ID_TEXT_REMOVE_REDUNDANT_BLANK_LINES,
    };
    // Both ends belong to the range; OnSetFileGroup turns the same range into an index from 0.
    if (nID >= ID_FILE_GROUP_FIRST && nID <= ID_FILE_GROUP_LAST)
        return true;
    return std::find(std::begin(kCommands), std::end(kCommands), nID) != std::end(kCommands);
}

// Returns 1 when this view answers for the item and 0 to let the caller ask the next handler, as
// BuildContextMenu does with the frame. A 1 does not imply that a state was set: some cases answer
// and leave the item as it is.
int CVorlindelView::OnUpdateCommand(int nID, CCmdUI* pCmdUI)
{
    if (!m_pActiveEdit)
        return 0;
    // While a job on a worker has the text, nothing of it is read here and
    // the view's commands are off.
    if (IsBusy()) {
        // Commands of other owners stay available during the job, so they are passed on and not
        // greyed.
        if (!HandlesCommand(nID))
            return 0;
        pCmdUI->Enable(0);
        return 1;
    }
    const bool bHex = (m_pActiveEdit->m_nEditFlags & EF_HEX_WINDOW) != 0;
    if (IsTextWindowCommand(nID)) {
        bool bOn = !bHex;
        // In column mode only this one command of the group goes off; the others still depend on
        // hex mode alone.
        if (nID == ID_TEXT_REMOVE_LEFT_WORD && (m_pActiveEdit->m_nEditFlags & EF_COLUMN_MODE))
            bOn = false;
        pCmdUI->Enable(bOn);
        return 1;
    }
    switch (nID) {
    case ID_EDIT_COPY_HEX:
    case ID_EDIT_PASTE_HEX:
        pCmdUI->Enable(bHex);
        return 1;
    case ID_EDIT_UNDO:
        // The buffer's versions form a range with the current one as a position in it. With lowest
        // 0, current 3 and highest 5 both Undo and Redo are on; at 0 Undo goes off, at 5 Redo
        // does.
        pCmdUI->Enable(m_pBuffer && m_pBuffer->GetCurrentVersion() > m_pBuffer->GetLowestVersion());
        return 1;
    case ID_EDIT_REDO:
        pCmdUI->Enable(m_pBuffer && m_pBuffer->GetCurrentVersion() < m_pBuffer->GetHighestVersion());
        return 1;
    case ID_TEXT_FORMAT_SELECTION:
        // The default syntax record is recognised by its address, so a text that has no record or
        // the shared default one cannot be formatted.
        pCmdUI->Enable(!bHex && m_pTextEdit->m_pSyntaxRecord && m_pTextEdit->m_pSyntaxRecord != &g_DefaultSyntaxRecord);
        return 1;
    case ID_FOLD_SELECT_BETWEEN_TAGS:
    case ID_FOLD_MARK_AS_CODE_BLOCK:
    case ID_FOLD_EXPAND_ALL:
    case ID_FOLD_COLLAPSE_ALL:
    case ID_FOLD_EXPAND_COLLAPSE:
        pCmdUI->Enable(!bHex && IsFoldCommandEnabled(nID));
        return 1;
    case ID_TEXT_NO_OPERATION:
        return 1;
    case ID_EDIT_COLUMN_MODE:
        pCmdUI->SetCheck((m_pActiveEdit->m_nEditFlags & EF_COLUMN_MODE) ? 1 : 0);
        pCmdUI->Enable(!bHex);
        return 1;
    case ID_EDIT_WORD_WRAP:
        // In a compare pane the item is answered but not touched, which also keeps later handlers
        // from setting it.
        if (IsComparePaneView())
            return 1;
        pCmdUI->SetCheck((m_pActiveEdit->m_nEditFlags & EF_WORD_WRAP) ? 1 : 0);
        pCmdUI->Enable(!bHex);
        return 1;
    case ID_EDIT_HEX_MODE:
        if (IsComparePaneView())
            return 1;
        pCmdUI->SetCheck(bHex ? 1 : 0);
        return 1;
    case ID_FILE_SAVE: {
        // A pane saves its source view's document.
        const CVorlindelView* pView = IsComparePaneView() && m_pSourceView ? m_pSourceView : this;
        // The test is for a different version, not a higher one, because undoing past the last
        // save is a change too. Saved at version 4, both 3 and 5 enable Save, and returning to 4
        // disables it.
        pCmdUI->Enable(m_pBuffer && m_pBuffer->GetCurrentVersion() != pView->m_nSavedVersion);
        return 1;
    }
    case ID_FILE_SAVE_AS_ENCRYPTED:
        pCmdUI->Enable(1);
        return 1;
    case ID_FILE_SAVE_AS_NON_ENCRYPTED:
    case ID_FILE_SAVE_AS_NON_ENCRYPTED_FTP:
        // Saving without encryption is offered only for a document that is encrypted now.
        pCmdUI->Enable(m_pDocument && m_pDocument->IsEncrypted());
        return 1;
    default:
        return 0;
    }
}

void CVorlindelView::OnEditCopy()
{
    if (m_pActiveEdit)
        m_pActiveEdit->CopyToClipboard(COPY_SELECTION);
}

void CVorlindelView::OnEditCut()
{
    if (m_pActiveEdit)
        m_pActiveEdit->Cut();
}

void CVorlindelView::OnEditPaste()
{
    if (m_pActiveEdit)
        m_pActiveEdit->Paste();
}

void CVorlindelView::OnEditFind(int bReplace)
{
    // These three are globals shared by searches, so values left by an earlier one are cleared
    // before a panel opens.
    g_bExportDataOnly = 0;
    g_bExportCountOnly = 0;
    g_bSearchInSelection = 0;
    if (m_pActiveEdit)
        g_nFindPresetFlags = m_pActiveEdit->GetSelectionForSearch();
    // A pane uses the panels of its compare window. It returns even when there is no such window,
    // so the main frame's panel does not open for a pane.
    if (IsComparePaneView()) {
        if (m_pCmpFrame)
            m_pCmpFrame->ShowFindPanel(bReplace);
        return;
    }
    if (CViewFrameServices* pFrame = GetViewFrameServices())
        pFrame->ShowFindPanel(bReplace ? FIND_PANEL_REPLACE : FIND_PANEL_FIND);
}

void CVorlindelView::OnFindNextCommand(int bPrevious)
{
    // Before the first search there is nothing to repeat, so both directions open the find panel
    // instead.
    if (!g_bSearchStarted) {
        OnEditFind(0);
        return;
    }
    if (!m_pActiveEdit)
        return;
    // The cast to 32 bits comes before the widening: if the flags are a signed value with the top
    // bit set, 0x80000000 stays that and does not become 0xFFFFFFFF80000000.
    const uint64_t nFlags = uint32_t(GetSearchFlags());
    // The parser is one global object for all views, so it is pointed at this view's editor before
    // Prepare. The hex flag of the search decides which editor, not the one that is active.
    if (nFlags & FR_REGULAR_EXPRESSION) {
        if (nFlags & FR_HEX_MODE)
            g_regularParser.SetHexEditor(m_pHexEdit);
        else
            g_regularParser.SetTextEditor(m_pTextEdit);
    }
    if (!Prepare(nFlags, 1))
        return;
    CDlgOutputWindow* pOutput = SearchOutputWindow(0);
    const QString strPath = SearchFilePath();
    const uint32_t nStep = uint32_t(nFlags) | FR_SINGLE_STEP | FR_SHOW_CARET | FR_REPORT_NOT_FOUND;
    {
        // The braces end the life of this object before the redraw and the status update below, so
        // both run after its destructor.
        WordWrapOff off([this] { return IsWordWrap() != 0; }, [this] { OnWordWrap(); });
        ExpandAroundCaret();
        if (bPrevious)
            m_pActiveEdit->FindPrevious(pOutput, strPath, nStep);
        else
            m_pActiveEdit->FindNext(pOutput, strPath, nStep);
    }
    InvalidateActive();
    UpdateTitleAndStatus();
}

void CVorlindelView::OnSaveAsEncryption(int bEncrypt, int bFtp)
{
    CVorlindelDoc* pDoc = m_pDocument;
    if (!pDoc)
        return;
    // The password and the encryption of the last save stay in force unless
    // this Save As writes the file: a plain Save must never use a password
    // the user abandoned.
    const QString strOldPassword = pDoc->m_strPassword;
    const int bOldEncrypted = pDoc->m_bEncrypted;
    if (bEncrypt) {
        CDlgPassword dlg(this);
        // Cancel leaves before the document is touched, so there is nothing to restore.
        if (dlg.DoModal() == IDCANCEL)
            return;
        // Refused at the box, before a name is asked or a file made: the
        // key rule would turn its characters into '?'.
        if (!CAESEncrypt::IsPasswordUsable(dlg.GetPassword())) {
            ShowMessageBox(CAESEncrypt::UnusablePasswordText(), MB_OK | MB_ICONERROR);
            return;
        }
        // The save calls below take neither password nor mode as an argument, so both are put into
        // the document first.
        pDoc->SetPassword(dlg.GetPassword());
        pDoc->SetSaveAsFlags(1, 0);
    } else {
        pDoc->SetSaveAsFlags(0, 1);
    }
    const int bSaved = bFtp ? pDoc->OnSaveAsFtpFile() : pDoc->SaveAs(QString());
    // Cleared after success and failure alike, so the flags hold for this one save only.
    pDoc->SetSaveAsFlags(0, 0);
    if (!bSaved) {
        // Only the encrypting path put in a new password. Its characters are overwritten with
        // zeros before the old password takes its place.
        if (bEncrypt)
            pDoc->m_strPassword.fill(QChar(u'\0'));
        pDoc->SetPassword(strOldPassword);
        pDoc->m_bEncrypted = bOldEncrypted;
    }
    // Runs after a failed save too. The path is read only now, so the icon updated is that of the
    // path the document has after the save.
    if (CDocFrameServices* pFrame = GetDocFrameServices())
        pFrame->UpdateFileTreeIcon(pDoc->GetFilePath());
}

void CVorlindelView::OnCloseAllButThis()
{
    CViewFrameServices* pFrame = GetViewFrameServices();
    // Without a document there is no path to spare, and every open document would land in the
    // list.
    if (!pFrame || !m_pDocument)
        return;
    const QString strPath = m_pDocument->GetFilePath();
    QStringList others;
    // Paths are compared exactly. They are gathered first and closed in one call, so no document
    // closes while the list is being walked.
    for (const QString& strOther : pFrame->GetDocumentPaths())
        if (strOther != strPath)
            others.append(strOther);
    pFrame->CloseDocumentsByPath(others);
}

// ---- Date, time and blank lines ----

void CVorlindelView::InsertCurrentDateTime(const QString& strFormat)
{
    // Does nothing while the hex window is the active one.
    if (m_pActiveEdit != m_pTextEdit)
        return;
    const QString strText = FormatCurrentDateTime(strFormat);
    // A format that gives no text opens no version.
    if (strText.isEmpty())
        return;
    m_pTextEdit->InsertAroundSelection(1, strText, QString());
    UpdateTitleAndStatus();
}

// The strftime codes %x, %X and %c stand for the locale's date, its time and both, so the three
// commands differ only in the format they pass.
void CVorlindelView::OnInsertDate() { InsertCurrentDateTime(QStringLiteral("%x")); }

void CVorlindelView::OnInsertTime() { InsertCurrentDateTime(QStringLiteral("%X")); }

void CVorlindelView::OnInsertDateTime() { InsertCurrentDateTime(QStringLiteral("%c")); }

void CVorlindelView::OnInsertCustomDateTime()
{
    // The spelling is part of the stored configuration: with another one, a format the user has
    // already set would no longer be found.
    const QString strKey = QStringLiteral("COSTOMIZED_DATE_AND_TIME");
    // An emptied value counts as a missing one, so the default is written back over it.
    QString strFormat = CGlobalComponent::GetConfigValue(strKey);
    if (strFormat.isEmpty()) {
        // Stored so that users find the key to change in CONFIG.DATA.
        strFormat = QStringLiteral("%Y-%m-%d %H:%M:%S");
        CGlobalComponent::SetConfigValue(strKey, strFormat);
    }
    InsertCurrentDateTime(strFormat);
}

void CVorlindelView::OnRemoveBlankLines() { RemoveBlankLines(false); }

void CVorlindelView::OnRemoveRedundantBlankLines() { RemoveBlankLines(true); }

// Turns the job into a regular expression and runs it as a Replace All. With bRedundant false
// every blank line goes; with true only a blank line followed by another one is matched.
void CVorlindelView::RemoveBlankLines(bool bRedundant)
{
    if (m_pActiveEdit != m_pTextEdit || !m_pBuffer)
        return;
    // Only the redundant variant adds FR_KEEP_CARET.
    const uint64_t nFlags =
        FR_REGULAR_EXPRESSION | FR_REPLACE_ALL | FR_BLANK_LINES | (bRedundant ? FR_KEEP_CARET : 0);
    // The window the report goes to, cleared so that it holds the report
    // alone.
    if (CDlgOutputWindow* pOutput = SearchOutputWindow(nFlags))
        pOutput->ClearLines();
    // A pane reports in the output window of its compare window, any other view in the main
    // frame's pane.
    if (IsComparePaneView()) {
        if (m_pCmpFrame)
            m_pCmpFrame->ShowOutputWindow();
    } else if (CMainFrameServices* pMain = GetMainFrameServices()) {
        pMain->ShowOutputPane(int(nFlags));
    }
    // A MAC document (CR alone) gets the LF patterns too and keeps its
    // blank lines.
    const bool bDos = m_pTextEdit->GetLineEndStyle() == LINE_END_DOS;
    // With LF ends the plain pattern is ^[ \t]*[\n], replaced by nothing: "a\n \nb" becomes
    // "a\nb". The redundant one goes on with [ \t]*$, so the line after the break must be blank
    // too; in "a\n\nb" that line is "b" and nothing matches.
    const QString strEnd = bDos ? QStringLiteral("[\\r][\\n]") : QStringLiteral("[\\n]");
    // The parser still holds the last search's expression, so it is reset before the new one is
    // parsed.
    g_regularParser.Reset();
    // The replacement is parsed only when the expression was accepted; if either fails, the text
    // stays unchanged, though the output window has already been cleared and shown.
    if (!g_regularParser.ParseRegularExpression(QStringLiteral("^[ \\t]*") + strEnd +
                                                (bRedundant ? QStringLiteral("[ \\t]*$") : QString())) ||
        !g_regularParser.ParseReplaceString(bRedundant ? QStringLiteral("%01") : QString()))
        return;
    // A new job: a Stop left over from an earlier one must not end it.
    SetCancelRequested(0);
    // A direct call, not a posted message, so the handler has returned before this method does.
    WindowProc(WM_REPLACE_ALL, nFlags, 0);
}

QString CVorlindelView::GetPathWithPosition()
{
    // The position tag is appended to the path; both file group commands store this form, while
    // OnCopyFilePath copies the bare path.
    return m_pDocument ? m_pDocument->GetFilePath() + GetPositionTag() : QString();
}

void CVorlindelView::OnCopyFilePath()
{
    CEditClipboard* pClipboard = GetEditClipboard();
    if (m_pDocument && pClipboard)
        pClipboard->SetText(m_pDocument->GetFilePath());
}

void CVorlindelView::OnCopyFileName()
{
    CEditClipboard* pClipboard = GetEditClipboard();
    if (m_pDocument && pClipboard)
        pClipboard->SetText(FileNameOfPath(m_pDocument->GetFilePath()));
}

void CVorlindelView::OnSetFileGroup(int nID)
{
    CViewFrameServices* pFrame = GetViewFrameServices();
    // The id becomes an index from 0: ID_FILE_GROUP_FIRST gives 0, the first group, and
    // ID_FILE_GROUP_FIRST + 2 gives 2, the third. The range check keeps other ids from producing
    // an index outside the groups' range.
    if (pFrame && m_pDocument && nID >= ID_FILE_GROUP_FIRST && nID <= ID_FILE_GROUP_LAST)
        pFrame->SetFileGroupPathList(nID - ID_FILE_GROUP_FIRST, GetPathWithPosition());
}

void CVorlindelView::OnMoreFileGroups()
{
    CViewFrameServices* pFrame = GetViewFrameServices();
    // The pane is refreshed only when the manager closed with OK; after Cancel the groups shown
    // still hold.
    if (pFrame && m_pDocument && pFrame->RunFileGroupManager(GetPathWithPosition()))
        pFrame->RefreshFileGroupPane();
}

void CVorlindelView::OnSaveAsWithOldDirectoryStructure()
{
    if (!m_pDocument)
        return;
    CDlgSaveAsWithOldDirectoryStructure dlg(this);
    // The source must be added before DoModal, which fills the dialog's lists from it. Here it is
    // just this view's document.
    dlg.AddSourceFile(m_pDocument->GetFilePath());
    // The result is not needed, because the dialog does the saving itself before it closes.
    dlg.DoModal();
}
