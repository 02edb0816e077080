// The options sheet's commands: the sheet, then the settings it edits read
// back into memory with their ranges.

#include "app/option_values.h"
#include "app/startup_settings.h"
#include "app/ui/child_frame.h"
#include "app/ui/main_frame.h"
#include "app/ui/main_frame_hooks.h"
#include "core/app_settings.h"
#include "core/global_component.h"
#include "document/ui/vorlindel_view.h"
#include "editor/edit_base.h"
#include "editor/edit_bin.h"
#include "editor/edit_colors.h"
#include "editor/edit_flags.h"
#include "editor/edit_text.h"
#include "platform/message_box.h"
#include "text/dynamic_tree_dummy_nodes.h"

#include <QApplication>

#include <algorithm>
#include <iterator>

namespace {

// Plain copies with no range check here; the values come from ReadOptionValues, and no view
// redraws until RefreshAllViews runs.
void ApplyOptionValues(const struOptionValues& v)
{
    g_bShowLineNumbers = v.bShowLineNumbers;
    g_bEnableWordWrapByDefault = v.bEnableWordWrapByDefault;
    g_bReplaceAllInQuickMode = v.bReplaceAllInQuickMode;
    g_bCmpCompareMd5Values = v.bCmpCompareMd5Values;
    g_bTextShowHiddenCharacters = v.bTextShowHiddenCharacters;
    g_nCmpPrefetchingLineNumber = v.nCmpPrefetchingLineNumber;
    g_nMaxFileSizeForCodeCollapse = v.nMaxFileSizeForCodeCollapse;
    g_nHexBytesPerLine = v.nHexBytesPerLine;
    g_nSftpTimeOut = v.nSftpTimeOut;
}

} // namespace

// Without an installed sheet hook, or when CheckNoPrintPreview refuses, nothing happens. Any
// result other than IDOK leaves the settings in memory as they were.
void CMainFrame::ShowOptionsSheet(int bPrintPage)
{
    if (!g_mainFrameHooks.showOptionsSheet || !CheckNoPrintPreview())
        return;
    WarnOtherInstances();
    const struOptionsSheetResult sheet = g_mainFrameHooks.showOptionsSheet(bPrintPage);
    if (sheet.nResult == IDOK)
        ApplyOptionsSheet(sheet);
}

void CMainFrame::ApplyOptionsSheet(const struOptionsSheetResult& sheet)
{
    // Nothing is drawn while the settings change.
    std::vector<CVorlindelView*> views;
    // The list is built once, so the views that get EndBusy are exactly those that got BeginBusy.
    // Views without a buffer are left out.
    for (CChildFrame* pChild : DocumentFrames())
        if (CVorlindelView* pView = pChild->GetView(); pView && pView->GetBuffer())
            views.push_back(pView);
    for (CVorlindelView* pView : views) {
        pView->GetTextEdit()->BeginBusy();
        pView->GetHexEdit()->BeginBusy();
    }
    // Qt stacks override cursors, so this needs the one restore at the end. A return added in
    // between would leave the wait cursor on and the views busy.
    QApplication::setOverrideCursor(Qt::WaitCursor);

    // Derived from two other globals: a space of 8 pixels and a tab size of 4 give 32.
    g_nTabPixelWidth = g_nSpaceWidth * g_nTabSize;
    // The current hex width is passed in before ApplyOptionValues overwrites it.
    ApplyOptionValues(ReadOptionValues([](const QString& strKey) { return CGlobalComponent::GetConfigValue(strKey); },
                                       g_nHexBytesPerLine));
    if (LoadDynamicTreeSettings()) {
        // The trees of the old mode go, with the compare windows that share
        // them; each text window indexes again into a tree of the new mode.
        for (CVorlindelView* pView : views) {
            if (pView->GetTextEdit()->m_nEditFlags & EF_WORD_WRAP)
                pView->OnWordWrap();
            // Must come before DeleteLineTrees, or an open compare window would keep using deleted
            // trees.
            pView->CloseCompareFrames();
            pView->GetTextEdit()->DeleteLineTrees();
        }
        // A second loop, so every view has dropped its old trees before the first new one is made.
        for (CVorlindelView* pView : views)
            pView->GetTextEdit()->CreateLineTree();
    }
    if (sheet.bColorApplied) {
        // std::copy checks no bounds: g_crColors must be at least as long as the sheet's array.
        std::copy(std::begin(sheet.crColors), std::end(sheet.crColors), std::begin(g_crColors));
        ApplyPaneColors(1);
        SelectThemeColors(g_nTheme);
    }

    RefreshAllViews();
    for (CVorlindelView* pView : views) {
        pView->GetTextEdit()->EndBusy();
        pView->GetHexEdit()->EndBusy();
    }
    QApplication::restoreOverrideCursor();
}
