/*
 * Supplies the dialogs behind the main frame's commands as a record of std::function members,
 * which the frame calls without knowing the search, remote, pane or translation code behind them.
 * MakeMainFrameHooks fills a record, and static initialisation stores one behind g_mainFrameHooks.
 * The same start-up hands the script code its duplicate remover and registers a check for each
 * hook. Statics in one source file are initialised from top to bottom, so the storage has to stay
 * above the reference. The checks read the record when they are called, so a member replaced later
 * changes their answer.
 */
#include "app/ui/main_frame_hooks.h"

#include "app/ui/main_frame.h"
#include "core/global_component.h"
#include "panes/ui/dlg_file_group_manager.h"
#include "panes/ui/dlg_string_table_manager.h"
#include "panes/ui/prop_sheet_options.h"
#include "platform/installation_points.h"
#include "platform/message_box.h"
#include "platform/no_destructor.h"
#include "remote/remote_connection.h"
#include "remote/ui/ftp_file_list.h"
#include "remote/ui/ftp_server_mng.h"
#include "search/regular_parser.h"
#include "search/ui/dlg_fr_advanced_operation.h"
#include "search/ui/dlg_process_scripts.h"
#include "translation/ui/dlg_chg_msg_file.h"

#include <algorithm>
#include <iterator>

namespace {

struOptionsSheetResult RunOptionsSheet(int bPrintPage)
{
    CPropSheetOptions sheet(CGlobalComponent::TranslateText(QStringLiteral("Options")), nullptr, 0);
    sheet.TranslatePageTitles();
    if (bPrintPage)
        sheet.SetOpenOnPrintPage();
    // Reads the sheet at the moment of the call, so the same lambda serves an Apply in mid-dialog
    // and the final result. It holds the sheet by reference and must not outlive this function.
    const auto Result = [&sheet](int nResult) {
        struOptionsSheetResult result;
        result.nResult = nResult;
        result.bColorApplied = sheet.IsColorApplied();
        std::copy(sheet.GetColors(), sheet.GetColors() + COLOR_COUNT, std::begin(result.crColors));
        return result;
    };
    // Apply puts what it stored in force at once, as OK does; a Cancel
    // after it keeps that.
    sheet.m_onApplied = [&Result] {
        // An Apply is reported as IDOK so that the frame treats it like a closing OK; the sheet
        // stays open meanwhile.
        if (CMainFrame* pFrame = GetMainFrame())
            pFrame->ApplyOptionsSheet(Result(IDOK));
    };
    return Result(sheet.DoModal());
}

} // namespace

CMainFrameHooks MakeMainFrameHooks()
{
    CMainFrameHooks hooks;
    hooks.openFromFtp = [](QWidget*) { OnOpenFromFtp(); };
    hooks.openEncryptedFromFtp = [](QWidget*, const QString& strPassword) { OnOpenEncryptedFromFtp(strPassword); };
    hooks.editFtpAccounts = [](QWidget*) { OnFtpAccount(); };
    hooks.compareDirectories = [](QWidget* pParent) {
        // The parent arrives as a plain QWidget; if it is not the main frame the cast gives null
        // and nothing is opened.
        if (auto* pFrame = dynamic_cast<CMainFrame*>(pParent))
            pFrame->OnCompareDirectories();
    };
    hooks.executeScripts = [](QWidget* pParent) {
        return ShowProcessScriptsDialog(pParent, dynamic_cast<CMainFrame*>(pParent));
    };
    hooks.lineTools = [](QWidget* pParent, int bExtract) {
        auto* pFrame = dynamic_cast<CMainFrame*>(pParent);
        // The dialog gets two functions instead of a fixed editor and path, so each call asks the
        // frame what is active then. Without a frame they give null and an empty path.
        CDlgFRAdvancedOperation dlg(
            pParent, [pFrame] { return pFrame ? pFrame->GetActiveEditView() : nullptr; },
            [pFrame] { return pFrame ? pFrame->GetActiveDocumentPath() : QString(); });
        if (bExtract)
            dlg.SetExtractMode();
        return dlg.DoModal();
    };
    hooks.encryptLocalFiles = [](QWidget* pParent) {
        if (auto* pFrame = dynamic_cast<CMainFrame*>(pParent))
            pFrame->OnEncryptLocalFiles();
    };
    hooks.chooseLanguageFile = [](QWidget* pParent) { return CDlgChgMsgFile(pParent).DoModal(); };
    hooks.editStringTable = [](QWidget* pParent) { return ShowStringTableManager(pParent); };
    hooks.editFileGroups = [](QWidget* pParent) { return ShowFileGroupManager(pParent); };
    hooks.showOptionsSheet = &RunOptionsSheet;
    return hooks;
}

namespace {
NoDestructor<CMainFrameHooks> g_mainFrameHooksStorage(MakeMainFrameHooks());
}  // namespace
CMainFrameHooks& g_mainFrameHooks = *g_mainFrameHooksStorage;

namespace {

// A script's REM_DUP works on the main frame's active text window.
[[maybe_unused]] const bool s_bRemoveDuplicatesHook = [] {
    // Only the function is handed over during static initialisation. The main frame is looked up
    // when a script calls it, and with no frame the call does nothing.
    SetScriptRemoveDuplicates([](int bCaseSensitive, int bNumber) {
        if (CMainFrame* pFrame = GetMainFrame())
            RemoveDuplicateLinesForScript(pFrame->GetActiveEditView(), pFrame->GetActiveDocumentPath(),
                                          bCaseSensitive, bNumber);
    });
    return true;
}();

} // namespace

namespace {

// The member pointer is a template argument, so each hook gets a plain function of its own that
// fits pfnInPlace, which could not hold a capturing lambda.
template <auto pHook>
bool HookFilled()
{
    return static_cast<bool>(g_mainFrameHooks.*pHook);
}

struct struHookPoint {
    const char* pszName;
    bool (*pfnInPlace)();
};

// For example, CV_HOOK(lineTools) becomes the name "main frame hook lineTools" with the check
// HookFilled<&CMainFrameHooks::lineTools>. A misspelt member does not compile.
#define CV_HOOK(name) {"main frame hook " #name, &HookFilled<&CMainFrameHooks::name>}

// Every member of CMainFrameHooks, once.
const struHookPoint kHookPoints[] = {
    CV_HOOK(openFromFtp),        CV_HOOK(openEncryptedFromFtp), CV_HOOK(editFtpAccounts),
    CV_HOOK(compareDirectories), CV_HOOK(executeScripts),       CV_HOOK(lineTools),
    CV_HOOK(encryptLocalFiles),  CV_HOOK(chooseLanguageFile),   CV_HOOK(editStringTable),
    CV_HOOK(editFileGroups),     CV_HOOK(showOptionsSheet),
};

#undef CV_HOOK

// A member added to CMainFrameHooks needs its row above (all members are
// std::function objects of one size).
static_assert(sizeof(CMainFrameHooks) == std::size(kHookPoints) * sizeof(std::function<void()>),
              "every main frame hook is an installation point: add its row");

// Returns a value only so that it can initialise the static below, which makes it run at start-up.
bool RegisterHookPoints()
{
    for (const struHookPoint& point : kHookPoints)
        RegisterInstallationPoint(point.pszName, point.pfnInPlace);
    return true;
}

[[maybe_unused]] const bool s_bHookPoints = RegisterHookPoints();

} // namespace
