/*
 * Walks the parsed path list of one group and opens its lines one after another. Only a line with
 * a position tag goes on to the mode check and the jump to its line; the others are just opened.
 * The frame is fetched once and used throughout, and without it nothing happens.
 */
#include "panes/ui/open_file_group.h"

#include "core/main_frame_services.h"
#include "document/ui/view_frame_services.h"
#include "document/ui/vorlindel_view.h"
#include "document/vorlindel_doc.h"
#include "editor/edit_flags.h"
#include "panes/file_group.h"

void OpenFileGroup(int nIndex)
{
    if (nIndex < 0 || nIndex >= g_arrFileGroupPathLists.size())
        return;
    CViewFrameServices* pFrame = GetViewFrameServices();
    if (!pFrame)
        return;
    // Must come before the loop, so that an answer from an earlier group is not reused here.
    pFrame->ResetReopenAnswer();
    // The group's text may change while documents open; work on this copy.
    const QString strPathList = g_arrFileGroupPathLists[nIndex];
    CVorlindelDoc* pLastDoc = nullptr;
    for (const struFileGroupLine& line : ParseFileGroupPathList(strPathList)) {
        pLastDoc = pFrame->OpenOrActivateDocument(line.strPath, 1);
        if (!pLastDoc || !line.bTag)
            continue;
        // A first view of another type leaves the cast null, and the mode stays as it is.
        if (auto* pView = dynamic_cast<CVorlindelView*>(pLastDoc->GetFirstView())) {
            const bool bHex = (pView->GetActiveEditFlags() & EF_HEX_WINDOW) != 0;
            if (bHex != line.bHexMode)
                pView->OnHexMode();
        }
        if (CMainFrameServices* pMain = GetMainFrameServices())
            pMain->OpenFileAtLine(line.strPath, line.nLine);
    }
    if (pLastDoc) {
        // Activate and focus (0x2), select in the tree, remember the folder.
        pFrame->ActivateDocumentByPath(pLastDoc->GetFilePath(), ADP_ACTIVATE | 0x2 | ADP_SELECT_IN_TREE | ADP_REMEMBER_FOLDER);
    }
}
