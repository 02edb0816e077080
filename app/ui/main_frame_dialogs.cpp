// The main frame's commands that open dialogs: those of other parts of the
// program through g_mainFrameHooks, File Type, Help, the instance warning
// and the line tools' preparation of the active editor.

#include "app/main_menu.h"
#include "app/single_instance.h"
#include "app/ui/main_frame.h"
#include "app/ui/main_frame_hooks.h"
#include "core/global_component.h"
#include "core/search_flags.h"
#include "core/ui/dlg_password.h"

#include <QDialog>
#include "core/ui/help_file.h"
#include "editor/edit_base.h"
#include "editor/edit_flags.h"
#include "panes/ui/dlg_file_group_manager.h"
#include "panes/ui/dlg_string_table_manager.h"
#include "platform/message_box.h"
#include "platform/window_messages.h"
#include "text/ui/dlg_file_type.h"

namespace {

QString Tr(const char* psz) { return CGlobalComponent::TranslateText(QString::fromUtf8(psz)); }

void ShowRestartNotice()
{
    PlatformMessageBox(Tr("The new setting will take effect after re-start Corvantis!"), Tr("Corvantis"),
                       MB_OK | MB_ICONINFORMATION);
}

} // namespace

// Answers from what the hook record holds at this moment, so a command whose member is empty
// counts as not handled. OnDialogCommand uses the same answer as its guard, and that keeps it from
// calling an empty std::function, which would throw. A new command needs a case in both switches:
// with a case only here it would be reported as handled and do nothing, with a case only there it
// would not be reached.
bool CMainFrame::HandlesDialogCommand(int nID) const
{
    const CMainFrameHooks& hooks = g_mainFrameHooks;
    switch (nID) {
    case ID_OPEN_FROM_FTP:
        return bool(hooks.openFromFtp);
    case ID_OPEN_ENCRYPTED_FROM_FTP:
        return bool(hooks.openEncryptedFromFtp);
    case ID_FTP_ACCOUNT:
        return bool(hooks.editFtpAccounts);
    case ID_COMPARE_DIRECTORIES:
        return bool(hooks.compareDirectories);
    case ID_EXECUTE_SCRIPTS:
        return bool(hooks.executeScripts);
    case ID_SORT_LINES:
    case ID_EXTRACT_STRINGS:
        return bool(hooks.lineTools);
    case ID_ENCRYPT_LOCAL_FILES:
        return bool(hooks.encryptLocalFiles);
    case ID_CHANGE_LANGUAGE:
        return bool(hooks.chooseLanguageFile);
    case ID_EDIT_STRING_TABLE:
        return bool(hooks.editStringTable);
    case ID_EDIT_FILE_GROUPS:
        return bool(hooks.editFileGroups);
    case ID_OPTIONS:
    case ID_PRINT_PAGE_SETUP:
        return bool(hooks.showOptionsSheet);
    // These three go through no hook, so they are handled whatever the record holds.
    case ID_FILE_TYPE:
    case ID_HELP:
    case ID_CUSTOMIZE:
        return true;
    default:
        return false;
    }
}

// The result says whether the command was taken, not how its dialog ended: a cancelled dialog
// still gives 1, and 0 means that nothing ran.
int CMainFrame::OnDialogCommand(int nID)
{
    if (!HandlesDialogCommand(nID))
        return 0;
    const CMainFrameHooks& hooks = g_mainFrameHooks;
    switch (nID) {
    case ID_OPEN_FROM_FTP:
        hooks.openFromFtp(this);
        break;
    case ID_OPEN_ENCRYPTED_FROM_FTP: {
        CDlgPassword password(this);
        // Cancel leaves the hook uncalled. The password is read while its dialog still exists.
        if (password.DoModal() == IDOK)
            hooks.openEncryptedFromFtp(this, password.GetPassword());
        break;
    }
    case ID_FTP_ACCOUNT:
        hooks.editFtpAccounts(this);
        break;
    case ID_COMPARE_DIRECTORIES:
        hooks.compareDirectories(this);
        break;
    case ID_EXECUTE_SCRIPTS:
        // These flags are globals, so values left by an earlier search would still be set when the
        // dialog opens.
        g_bExportDataOnly = 0;
        g_bExportCountOnly = 0;
        g_bSearchInSelection = 0;
        hooks.executeScripts(this);
        break;
    case ID_SORT_LINES:
    case ID_EXTRACT_STRINGS:
        // Both commands share one hook; the comparison makes bExtract 1 for ID_EXTRACT_STRINGS and
        // 0 for ID_SORT_LINES.
        RunLineTool(nID == ID_EXTRACT_STRINGS);
        break;
    case ID_ENCRYPT_LOCAL_FILES:
        hooks.encryptLocalFiles(this);
        break;
    case ID_CHANGE_LANGUAGE:
        // The warning comes before the chooser, while the user can still close the other
        // instances. It has only an OK button, so the chooser opens either way.
        WarnOtherInstances();
        if (hooks.chooseLanguageFile(this) == IDOK)
            ShowRestartNotice();
        break;
    case ID_EDIT_STRING_TABLE:
        if (hooks.editStringTable(this) == IDOK)
            RefreshStringPane();
        break;
    case ID_EDIT_FILE_GROUPS:
        if (hooks.editFileGroups(this) == IDOK)
            RefreshFileGroupPane();
        break;
    case ID_OPTIONS:
    case ID_PRINT_PAGE_SETUP:
        ShowOptionsSheet(nID == ID_PRINT_PAGE_SETUP);
        break;
    case ID_FILE_TYPE:
        if (g_dlgFileType.DoModal(this) == IDOK)
            ShowRestartNotice();
        break;
    case ID_HELP:
        OpenHelpFile();
        break;
    case ID_CUSTOMIZE:
        OnCustomize();
        break;
    default:
        break;
    }
    return 1;
}

// A count of 1 stays silent; from 2 on the warning appears. It only advises: nothing is returned,
// so the caller goes on in both cases.
void CMainFrame::WarnOtherInstances()
{
    // Enumeration here is asking the sockets of the running instances; one
    // that does not answer is not counted.
    g_nOtherInstanceCount = 0;
    if (CountRunningInstances() > 1)
        PlatformMessageBox(Tr("It is recommended that you close any other running Corvantis instances before "
                              "changing this configuration. If there are multiple Corvantis instances running, the "
                              "change you made to the configuration of Corvantis might get lost."),
                           Tr("Corvantis"), MB_OK | MB_ICONWARNING);
}

void CMainFrame::RunLineTool(int bExtract)
{
    // The tools work on the text window out of column mode; each step reads
    // the editor registered at that moment, as leaving hex mode registers
    // the text window.
    if (m_pActiveEdit && (m_pActiveEdit->m_nEditFlags & EF_HEX_WINDOW))
        if (CVorlindelView* pView = GetActiveView())
            SendToView(pView, WM_LEAVE_HEX_MODE, 0, 0);
    // The message toggles the mode, so it goes out only when the flag is set; sent without the
    // test it would switch column mode on.
    if (m_pActiveEdit && (m_pActiveEdit->m_nEditFlags & EF_COLUMN_MODE))
        if (CVorlindelView* pView = GetActiveView())
            SendToView(pView, WM_TOGGLE_COLUMN_MODE, 0, 0);
    // Reached with the hex window still registered when, for instance, there was no active view to
    // send the message to. The tool is then not opened.
    if (!m_pActiveEdit || (m_pActiveEdit->m_nEditFlags & EF_HEX_WINDOW))
        return;
    // The member is not tested here: OnDialogCommand gets this far only if HandlesDialogCommand
    // found lineTools filled.
    g_mainFrameHooks.lineTools(this, bExtract);
}
