#include "document/view_messages.h"

#include "core/global_component.h"
#include "core/window_messages.h"
#include "platform/app_services.h"
#include "platform/format.h"
#include "platform/message_box.h"
#include "document/replace_all_file.h"
#include "editor/edit_progress.h"

#include <unistd.h>

#include <algorithm>

int64_t CViewMessages::HandleViewMessage(uint32_t nMsg, uint64_t wParam, int64_t lParam, bool& bDefault)
{
    bDefault = false;
    auto isWrap = [this] { return IsWordWrap() != 0; };
    auto toggleWrap = [this] { OnWordWrap(); };
    switch (nMsg) {
    case WM_VIEW_UPDATE:
        // The last EndBusy of a window resized meanwhile.
        if (wParam & VU_RELAYOUT)
            NotifyMoved();
        UpdateScrollBars(wParam & ~uint64_t(VU_RELAYOUT));
        break;
    case WM_FIND_ALL:
        if (!Prepare(wParam, 1))
            break;
        ExpandAroundCaret();
        FindAll(wParam);
        break;
    case WM_FIND_NEXT:
    case WM_FIND_PREVIOUS:
        if (!Prepare(wParam, 1))
            break;
        {
            WordWrapOff off(isWrap, toggleWrap);
            ExpandAroundCaret();
            if (nMsg == WM_FIND_NEXT)
                FindNextInActive(wParam | VIEW_FIND_NEXT_EXTRA);
            else
                FindPreviousInActive(wParam | VIEW_FIND_NEXT_EXTRA);
        }
        InvalidateActive();
        FocusView();
        // The caret moved: Line and Col now, not with the next key.
        UpdateTitleAndStatus();
        break;
    case WM_REPLACE:
        if (!Prepare(wParam, 1))
            break;
        {
            WordWrapOff off(isWrap, toggleWrap);
            ExpandAroundCaret();
            ReplaceNextInActive(wParam | VIEW_REPLACE_EXTRA);
        }
        InvalidateActive();
        if (!IsComparePane())
            FocusView();
        UpdateTitleAndStatus();
        break;
    case WM_GOTO_LINE: {
        const int64_t nLine = JoinGotoLine(wParam, lParam);
        {
            WordWrapOff off(isWrap, toggleWrap);
            GoToLineInActive(nLine);
        }
        FocusActiveEdit();
        UpdateTitleAndStatus();
        break;
    }
    case WM_REPLACE_ALL:
        ReplaceAll(wParam);
        break;
    case WM_REFRESH_TITLE:
        UpdateTitleAndStatus();
        break;
    case WM_APPLY_FILE_FORMAT:
        ApplyFileFormat();
        break;
    case WM_MARK_MODIFIED:
        MarkModified();
        break;
    case WM_REGISTER_ACTIVE_EDIT:
        RegisterActiveEdit();
        break;
    case WM_LEAVE_HEX_MODE:
        if (IsHexActive())
            OnHexMode();
        bDefault = true;
        break;
    case WM_TOGGLE_COLUMN_MODE:
        OnColumnMode();
        bDefault = true;
        break;
    case WM_COMMAND:
        // The commands an editor window gives as the user would.
        if (wParam == CMD_EDIT_WORD_WRAP)
            OnWordWrap();
        else if (wParam == CMD_EDIT_COLUMN_MODE)
            OnColumnMode();
        else
            bDefault = true;
        break;
    case WM_TEXT_RELOADED:
        // A load or reload compares again; an edit's re-index (wParam 1)
        // does not: save, undo and redo do, once each.
        if (wParam == 0)
            Recompare();
        break;
    case WM_CHECK_SAVED_VERSION:
        CheckSavedVersion(GetActiveUndoVersion());
        break;
    default:
        bDefault = true;
        break;
    }
    return 0;
}

bool CViewMessages::Prepare(uint64_t nFlags, int bPlain)
{
    if (PrepareSearch(nFlags, bPlain))
        return true;
    ShowMessageBox(CGlobalComponent::TranslateText(QStringLiteral("Searched string is too long!")),
                   MB_OK | MB_ICONERROR);
    return false;
}

QString CViewMessages::JobTaskText(const char* pszFormat) const
{
    const QString strPath = SearchFilePath();
    const qsizetype cut = std::max(strPath.lastIndexOf(u'/'), strPath.lastIndexOf(u'\\'));
    return CvFormat(CGlobalComponent::TranslateText(QString::fromLatin1(pszFormat)), {strPath.mid(cut + 1)});
}

void CViewMessages::FindAll(uint64_t nFlags)
{
    // A large text is searched on a worker behind the progress dialog, whose
    // Stop ends the listing with the hits found so far.
    const int bWorker = [&] {
        const CEditJobStopOffer stop(QStringLiteral("Do you want to stop the operation?"));
        return RunLongJob(JobTaskText("Searching %s"), GetActiveTextLength(), [&] { FindAllInActive(nFlags); });
    }();
    if (bWorker)
        RefreshAfterJob();
}

void CViewMessages::ReplaceAll(uint64_t nFlags)
{
    SetWaitCursor(1);
    if (!Prepare(nFlags, (nFlags & (VIEW_SEARCH_FROM_SCRIPT | VIEW_SEARCH_BLANK_LINES)) ? 0 : 1)) {
        SetWaitCursor(0);
        return;
    }
    {
        WordWrapOff off([this] { return IsWordWrap() != 0; }, [this] { OnWordWrap(); });
        ExpandAroundCaret();
        // The replacing runs on a worker for a large text; the result file
        // is taken over afterwards, on this thread.
        const int64_t nLength = GetActiveTextLength();
        const bool bToFile = ReplaceAllUsesFile(nLength) && !IsActiveTextEncrypted();
        QString result;
        int hResult = -1;
        int bResult = 0;
        const QString strPath = SearchFilePath();
        const QString strTask = JobTaskText("Replacing %s");
        const int nVersion = GetActiveUndoVersion();
        const int bWorker = [&] {
            // Stopped, each form leaves the text as it was. The offer ends
            // with this job: taking over the result file is a load, which
            // cannot stop.
            const CEditJobStopOffer stop(QStringLiteral("Do you want to stop the operation?"));
            return RunLongJob(strTask, nLength, [&] {
                if (bToFile)
                    bResult = ReplaceAllThroughFile(
                        [this, nFlags](int fd) { return ReplaceAllToFileInActive(nFlags, fd); }, result,
                        &hResult, strPath, nLength);
                else
                    ReplaceAllInActive(nFlags);
            });
        }();
        if (bWorker) {
            // The windows sent nothing while the worker had them.
            if (GetActiveUndoVersion() != nVersion)
                CheckSavedVersion(GetActiveUndoVersion());
            RefreshAfterJob();
        }
        if (bResult)
            TakeOverResultFile(result, hResult);
        if (hResult >= 0)
            ::close(hResult);
    }
    InvalidateActive();
    SetWaitCursor(0);
    UpdateTitleAndStatus();
}
