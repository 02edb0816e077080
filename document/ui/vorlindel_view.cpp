#include "document/ui/vorlindel_view.h"
#include "platform/installation_points.h"

#include "core/app_settings.h"
#include "core/global_component.h"
#include "core/main_frame_services.h"
#include "core/search_flags.h"
#include "core/ui/modal_loops.h"
#include "document/ui/dlg_change_file_format.h"
#include "document/ui/lost_characters.h"
#include "text/file_format.h"
#include "document/ui/dlg_goto_line.h"
#include "document/open_document.h"
#include "document/ui/view_frame_services.h"
#include "document/view_commands.h"
#include "document/vorlindel_doc.h"
#include "editor/edit_bin.h"
#include "editor/edit_clipboard.h"
#include "editor/edit_progress.h"
#include "editor/edit_text.h"
#include "editor/ui/edit_host_widget.h"
#include "editor/ui/encoding_change_host.h"
#include "platform/app_services.h"
#include "platform/message_box.h"
#include "platform/native_path.h"
#include "search/regular_parser.h"
#include "search/search_history.h"
#include "text/dynamic_buffer.h"
#include "text/dynamic_tree.h"
#include "text/syntax_record.h"
#include "text/ui/dlg_expand_collapse.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QEvent>
#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPrinter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <vector>

namespace {

CViewFrameServices* g_pViewFrameServices = nullptr;

QString YesNo(int bYes)
{
    return CGlobalComponent::TranslateText(bYes ? QStringLiteral("YES") : QStringLiteral("NO"));
}

constexpr int64_t NO_CHANGE = INT64_MAX;

} // namespace

void SetViewFrameServices(CViewFrameServices* pServices) { g_pViewFrameServices = pServices; }
CViewFrameServices* GetViewFrameServices() { return g_pViewFrameServices; }

namespace {
[[maybe_unused]] const bool s_bInstallationPoint =
    RegisterInstallationPoint("view frame services", [] { return g_pViewFrameServices != nullptr; });
} // namespace

CVorlindelView::CVorlindelView(CVorlindelDoc* pDoc, QWidget* pParent) : QWidget(pParent), m_pDocument(pDoc)
{
    // The bars and both editors cover the view; what is left is the small
    // square between the bars.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    OnCreate();
    if (m_pDocument)
        m_pDocument->AddWatcher(this);
}

CVorlindelView::~CVorlindelView()
{
    OnDestroy();
    // The hosts go before their windows: a host unhooks itself from its
    // window when it is destroyed.
    delete m_pHexHost;
    m_pHexHost = nullptr;
    delete m_pHexEdit;
    m_pHexEdit = nullptr;
    delete m_pTextHost;
    m_pTextHost = nullptr;
    // A compare pane shares its source view's line trees.
    if (!IsComparePaneView())
        m_pTextEdit->DeleteLineTrees();
    delete m_pTextEdit;
    m_pTextEdit = nullptr;
    m_pActiveEdit = nullptr;
    m_listCmpFrames.clear();
}

void CVorlindelView::OnCreate()
{
    m_wndHorzBar = new QScrollBar(Qt::Horizontal, this);
    m_wndVertBar = new QScrollBar(Qt::Vertical, this);
    for (QScrollBar* pBar : {m_wndHorzBar, m_wndVertBar}) {
        pBar->setObjectName(QStringLiteral("57600"));
        pBar->setFocusPolicy(Qt::NoFocus);
        pBar->setGeometry(5, 5, 95, 75);
        SetBarRange(pBar, 1, 0, true);
        SetBarPos(pBar, 0);
        pBar->installEventFilter(this);
        connect(pBar, &QAbstractSlider::actionTriggered, this, [this, pBar](int nAction) { OnBarAction(pBar, nAction); });
        pBar->show();
    }

    m_pTextEdit = new CEditText;
    m_pTextHost = new CEditHostWidget(m_pTextEdit, this);
    m_pHexEdit = new CEditBin;
    m_pHexEdit->SetTextTwin(m_pTextEdit);
    m_pHexHost = new CEditHostWidget(m_pHexEdit, this);
    for (CEditHostWidget* pHost : {m_pTextHost, m_pHexHost}) {
        pHost->setObjectName(QStringLiteral("1234"));
        pHost->setGeometry(0, 0, 20, 20);
        pHost->SetViewMessageHandler(
            [this](uint32_t nMsg, uint64_t wParam, int64_t lParam) { return WindowProc(nMsg, wParam, lParam); });
        pHost->installEventFilter(this);
    }
    // Only the active editor is ever shown.
    m_pTextHost->show();
    m_pHexHost->hide();
    m_pActiveEdit = m_pTextEdit;
}

void CVorlindelView::OnDestroy()
{
    if (m_bDestroyed)
        return;
    m_bDestroyed = true;
    if (CViewFrameServices* pFrame = GetViewFrameServices()) {
        CEditText* pRegistered = pFrame->GetActiveEditView();
        if (pRegistered && (pRegistered == m_pTextEdit || static_cast<CEditBase*>(pRegistered) == m_pHexEdit))
            pFrame->SetActiveEdit(nullptr, nullptr);
        pFrame->ShowHexInputBar(0, QString());
    }
    CloseCompareFrames();
    if (!IsComparePaneView()) {
        ReleaseBuffer();
        if (m_pDocument)
            m_pDocument->CloseFileHandles();
    }
    if (m_pDocument)
        m_pDocument->RemoveWatcher(this);
}

CEditHostWidget* CVorlindelView::HostOf(CEditBase* pEdit) const
{
    if (pEdit == m_pTextEdit)
        return m_pTextHost;
    if (pEdit == m_pHexEdit)
        return m_pHexHost;
    return nullptr;
}

// ---- Loading ----

int CVorlindelView::LoadDocumentIntoEditors(int bBusy)
{
    if (!m_pBuffer && m_pDocument)
        m_pBuffer = m_pDocument->GetBuffer();
    const QString strPath = m_pDocument ? m_pDocument->GetFilePath() : QString();

    m_pTextEdit->m_pBuffer = m_pBuffer;
    // An untitled document has no text to read its format from: it takes
    // NEW_FILE_ENCODING whole, whichever way it was made (New, a name that
    // does not exist, a stale recent entry). Loaded again with text of its
    // own, it keeps its encoding and takes only the line end.
    const bool bUntitled = IsUntitledPath(strPath);
    const bool bFresh = bUntitled && m_pBuffer && m_pBuffer->GetTotalLength() == 0 &&
                        m_pBuffer->GetCurrentVersion() == 0 && m_pBuffer->GetHighestVersion() == 0;
    if (bFresh)
        m_pTextEdit->m_nEditFlags = ::ApplyFileFormat(m_pTextEdit->m_nEditFlags, NewDocumentFormat());
    else if (bUntitled)
        m_pTextEdit->m_nEditFlags = (m_pTextEdit->m_nEditFlags & ~EF_LINE_END_MASK) |
                                    (NewDocumentFormat() & EF_LINE_END_MASK);
    const uint32_t nFormat = bUntitled ? m_pTextEdit->DetectEncoding() : m_pTextEdit->DetectEncodingOnLoad();
    m_pTextEdit->m_nEditFlags = ::ApplyFileFormat(m_pTextEdit->m_nEditFlags, nFormat);
    m_pTextEdit->ApplyFileType(strPath);
    m_pTextEdit->SetTreeBuffer(m_pBuffer);

    m_pHexEdit->m_pBuffer = m_pBuffer;
    m_pHexEdit->m_nEditFlags = m_pTextEdit->m_nEditFlags;
    m_pActiveEdit = m_pTextEdit;

    if (bBusy) {
        m_pTextEdit->BeginBusy();
        m_pHexEdit->BeginBusy();
    }
    const int bLoaded = m_pTextEdit->LoadText();
    if (!bLoaded) {
        // The text window refused the text: the hex window takes over as a
        // switch to hex would leave it, loaded, shown and flagged.
        m_pHexEdit->m_nEditFlags |= EF_HEX_WINDOW | EF_HEX_AREA;
        m_pActiveEdit = m_pHexEdit;
        m_pHexEdit->LoadText();
        m_pTextHost->hide();
        m_pHexHost->show();
    } else if (HostOf(m_pActiveEdit) != m_pTextHost || m_pHexHost->isVisible()) {
        m_pHexHost->hide();
        m_pTextHost->show();
    }
    if (bBusy) {
        m_pTextEdit->EndBusy();
        m_pHexEdit->EndBusy();
    }

    // Its mark, if the format has one, is part of the text it starts with.
    if (bFresh && bLoaded && m_pTextEdit->TakeNewDocumentFormat(NewDocumentFormat()))
        m_pHexEdit->m_nEditFlags = ::ApplyFileFormat(m_pHexEdit->m_nEditFlags, m_pTextEdit->m_nEditFlags);

    LayoutEditor();
    CViewFrameServices* pFrame = GetViewFrameServices();
    if (pFrame) {
        pFrame->SetStatusSize(m_pBuffer ? m_pBuffer->GetTotalLength() : 0);
        pFrame->SetStatusPosition(0, 0);
        pFrame->SetStatusFormat(m_pTextEdit->m_nEditFlags, YesNo(m_pTextEdit->m_nBomLength > 0));
    }
    UpdateScrollBars(VU_SCROLL_RANGES);
    m_pActiveEdit->RestoreTopOffset();
    HostOf(m_pActiveEdit)->setFocus();

    if (g_bEnableWordWrapByDefault && m_listCmpFrames.empty() && m_pActiveEdit == m_pTextEdit)
        OnWordWrap();
    return 1;
}

void CVorlindelView::ReloadText()
{
    m_pTextEdit->LoadText();
}

void CVorlindelView::UpdateFileType()
{
    m_pTextEdit->ApplyFileType(m_pDocument ? m_pDocument->GetFilePath() : QString());
}

void CVorlindelView::NotifyMoved() { OnSize(); }

void CVorlindelView::FocusView() { OnSetFocus(); }

void CVorlindelView::OnTitleChanged()
{
    if (m_pDocument)
        setWindowTitle(DisplayPath(m_pDocument->GetTitle()));
}

int64_t CVorlindelView::OnDocumentMessage(CVorlindelDoc*, uint32_t nMsg, uint64_t wParam, int64_t lParam)
{
    return WindowProc(nMsg, wParam, lParam);
}

int64_t CVorlindelView::WindowProc(uint32_t nMsg, uint64_t wParam, int64_t lParam)
{
    bool bDefault = false;
    return HandleViewMessage(nMsg, wParam, lParam, bDefault);
}

// ---- Layout ----

void CVorlindelView::LayoutEditor()
{
    // Only widgets here while busy: the window's size and the bars wait
    // for the last EndBusy (SetClientSize, UpdateScrollBars).
    const int nWidth = width(), nHeight = height();
    m_nScrollBarSize = m_wndHorzBar->sizeHint().height();
    const int S = m_nScrollBarSize;
    if (m_pActiveEdit) {
        CEditHostWidget* pHost = HostOf(m_pActiveEdit);
        const int w = std::max(0, nWidth - S), h = std::max(0, nHeight - S);
        pHost->setGeometry(0, 0, w, h);
        // A hidden widget gets its resize event only when shown.
        m_pActiveEdit->SetClientSize(w, h);
        pHost->update();
    }
    m_wndHorzBar->setGeometry(0, nHeight - S, std::max(0, nWidth - S), S);
    m_wndVertBar->setGeometry(nWidth - S, 0, S, std::max(0, nHeight - S));
    UpdateScrollBars(VU_SCROLL_RANGES);
    m_wndHorzBar->update();
    m_wndVertBar->update();
}

void CVorlindelView::resizeEvent(QResizeEvent* pEvent)
{
    QWidget::resizeEvent(pEvent);
    OnSize();
}

void CVorlindelView::OnSize()
{
    if (CViewFrameServices* pFrame = GetViewFrameServices())
        pFrame->UpdateChildMaximized();
    // A worker may have the text (or the print job its index): the widgets
    // take the new size now, the window and its wrap after the last EndBusy.
    if (PutOffWhileBusy(CEditBase::IDLE_RELAYOUT)) {
        LayoutEditor();
        return;
    }
    CEditBase* pEdit = m_pActiveEdit;
    const bool bWrap = pEdit && (pEdit->m_nEditFlags & EF_WORD_WRAP) && pEdit->m_pBuffer;
    int64_t nOffset = 0;
    // Nothing wrapped, nothing to take off: a command that unwraps around
    // its work may have a box up (no memory, characters lost) before it
    // wraps the page again, and this may come inside that box's loop.
    if (bWrap && pEdit == m_pTextEdit && m_pTextEdit->m_nWrapHeadOffset < 0)
        nOffset = pEdit->RowToOffset(pEdit->m_nFirstVisibleLine);
    else if (bWrap)
        nOffset = pEdit->ReloadWordWrap(0, 0, 0);
    LayoutEditor();
    if (bWrap) {
        const int64_t nRows = pEdit->GetRowsPerPage();
        const int64_t nFirst = pEdit->m_nFirstVisibleLine;
        pEdit->ReloadWordWrap(1, nFirst - nRows, nFirst + nRows);
        m_pTextEdit->SetFirstVisibleByOffset(nOffset);
    }
    UpdateScrollBars(VU_SCROLL_RANGES);
}

void CVorlindelView::paintEvent(QPaintEvent*)
{
    // Only the corner between the bars shows the view itself.
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
}

// ---- Focus and activation ----

void CVorlindelView::focusInEvent(QFocusEvent* pEvent)
{
    QWidget::focusInEvent(pEvent);
    OnSetFocus();
}

void CVorlindelView::ShowStatusFormat()
{
    CViewFrameServices* pFrame = GetViewFrameServices();
    if (!pFrame || !m_pActiveEdit)
        return;
    if (m_pActiveEdit == m_pHexEdit)
        pFrame->ClearStatusFormat();
    else
        pFrame->SetStatusFormat(m_pActiveEdit->m_nEditFlags, YesNo(m_pActiveEdit->m_nBomLength > 0));
}

void CVorlindelView::RegisterActiveEdit()
{
    if (CViewFrameServices* pFrame = GetViewFrameServices())
        pFrame->SetActiveEdit(m_pActiveEdit, m_pTextEdit);
}

void CVorlindelView::OnSetFocus()
{
    CViewFrameServices* pFrame = GetViewFrameServices();
    if (m_pActiveEdit && m_pActiveEdit->m_pBuffer) {
        HostOf(m_pActiveEdit)->setFocus();
        ShowStatusFormat();
        RegisterActiveEdit();
    }
    if (g_bKeepFocusOnFindPanel && pFrame && pFrame->FocusVisibleFindPanel())
        return;
    if (m_pTextEdit->m_nEditFlags & EF_COMPARE_MODE) {
        if (m_pCmpFrame)
            m_pCmpFrame->UpdateFindPanels();
    } else if (pFrame) {
        pFrame->RefreshFindDialogs();
    }
}

bool CVorlindelView::eventFilter(QObject* pWatched, QEvent* pEvent)
{
    // The wheel over the bars or the editors is the view's: the bars would
    // scroll themselves, and an event sent to an editor never reaches its
    // parent.
    if (pEvent->type() == QEvent::Wheel && (pWatched == m_wndHorzBar || pWatched == m_wndVertBar ||
                                            pWatched == m_pTextHost || pWatched == m_pHexHost)) {
        wheelEvent(static_cast<QWheelEvent*>(pEvent));
        return true;
    }
    // A press in a pane's editor makes the pane its compare window's focused
    // pane before the editor handles the press.
    if (pEvent->type() == QEvent::MouseButtonPress && (pWatched == m_pTextHost || pWatched == m_pHexHost) &&
        static_cast<QMouseEvent*>(pEvent)->button() == Qt::LeftButton &&
        !static_cast<CEditHostWidget*>(pWatched)->GetEdit()->IsBusy())
        ActivateInCompareFrame();
    // A right click in either editor window (the window placed the caret
    // on the press).
    if (pEvent->type() == QEvent::ContextMenu && (pWatched == m_pTextHost || pWatched == m_pHexHost)) {
        OnContextMenu(static_cast<QContextMenuEvent*>(pEvent)->globalPos());
        return true;
    }
    // A click into the editor gives it the focus directly: it still becomes
    // the main frame's active editor.
    if (pEvent->type() == QEvent::FocusIn && (pWatched == m_pTextHost || pWatched == m_pHexHost) &&
        HostOf(m_pActiveEdit) == pWatched && m_pActiveEdit->m_pBuffer) {
        ShowStatusFormat();
        RegisterActiveEdit();
    }
    return QWidget::eventFilter(pWatched, pEvent);
}

void CVorlindelView::OnActivateView(bool bActivate)
{
    if (bActivate && m_pBuffer && !IsComparePaneView() && m_pDocument) {
        if (CViewFrameServices* pFrame = GetViewFrameServices())
            pFrame->ActivateDocumentByPath(m_pDocument->GetFilePath(),
                                           ADP_SELECT_IN_TREE | ADP_REMEMBER_FOLDER | 0x2);
        UpdateTitleAndStatus();
    }
}

// ---- Modes ----

void CVorlindelView::OnHexMode()
{
    if (m_pTextEdit->m_nEditFlags & EF_COMPARE_MODE)
        return;
    CViewFrameServices* pFrame = GetViewFrameServices();
    if (pFrame)
        pFrame->ShowHexInputBar(0, QString());
    if (m_pActiveEdit->m_nEditFlags & EF_HEX_WINDOW) {
        m_pTextEdit->m_nTotalAtSwitch = m_pHexEdit->m_nTotalAtSwitch;
        m_pTextEdit->m_nMinChangeHead = m_pHexEdit->m_nMinChangeHead;
        m_pTextEdit->m_nMinChangeTail = m_pHexEdit->m_nMinChangeTail;
        m_pActiveEdit = m_pTextEdit;
        m_pTextEdit->m_nCaretOffset = m_pHexEdit->m_nCaretOffset;
        m_pHexHost->hide();
        m_pTextHost->show();
        m_pTextHost->setFocus();
        if ((m_pTextEdit->m_nEditFlags & EF_ENCODING_MASK) != (m_pHexEdit->m_nEditFlags & EF_ENCODING_MASK))
            m_pTextEdit->ApplyFileType(m_pDocument ? m_pDocument->GetFilePath() : QString());
    } else {
        m_pHexEdit->m_nTotalAtSwitch = m_pTextEdit->m_nTotalAtSwitch;
        m_pHexEdit->m_nMinChangeHead = m_pTextEdit->m_nMinChangeHead;
        m_pHexEdit->m_nMinChangeTail = m_pTextEdit->m_nMinChangeTail;
        m_pHexEdit->m_nEditFlags |= EF_HEX_AREA;
        m_pActiveEdit = m_pHexEdit;
        m_pHexEdit->LoadText();
        m_pHexEdit->m_nCaretOffset = m_pTextEdit->m_nCaretOffset;
        m_pTextHost->hide();
        m_pHexHost->show();
        m_pHexHost->setFocus();
        m_pHexEdit->m_nEditFlags |= EF_HEX_WINDOW;
        if (pFrame)
            pFrame->ClearStatusEncoding();
    }
    if (m_pActiveEdit == m_pTextEdit && m_pTextEdit->m_nMinChangeHead < NO_CHANGE &&
        m_pTextEdit->m_nMinChangeTail < NO_CHANGE) {
        // Only what the hex window changed is indexed again.
        const uint32_t nFormat = m_pTextEdit->DetectEncoding();
        int64_t nHead = m_pTextEdit->m_nMinChangeHead, nTail = m_pTextEdit->m_nMinChangeTail;
        m_pTextEdit->ReindexRange(m_pTextEdit->m_nTotalAtSwitch, &nHead, &nTail,
                                  (m_pTextEdit->m_nEditFlags & EF_WORD_WRAP) ? 1 : 0, nFormat, 1);
    }
    LayoutEditor();
    m_pActiveEdit->SetCaretByOffset(m_pActiveEdit->m_nCaretOffset, 1);
    m_pActiveEdit->UpdateCaret(15);
    UpdateScrollBars(VU_SCROLL_RANGES);
    m_pActiveEdit->m_nTotalAtSwitch = m_pBuffer ? m_pBuffer->GetTotalLength() : 0;
    m_pActiveEdit->m_nMinChangeHead = NO_CHANGE;
    m_pActiveEdit->m_nMinChangeTail = NO_CHANGE;
    if (m_pActiveEdit == m_pTextEdit)
        m_pTextEdit->HighlightCurrentWord();
    RegisterActiveEdit();
    UpdateTitleAndStatus();
}

void CVorlindelView::OnWordWrap()
{
    if (m_pTextEdit->m_nEditFlags & EF_COMPARE_MODE)
        return;
    if (m_pTextEdit->m_nEditFlags & EF_WORD_WRAP) {
        m_pTextEdit->m_nEditFlags &= ~EF_WORD_WRAP;
        m_pTextEdit->ReloadWordWrap(0, 0, 0);
    } else {
        CloseCompareFrames();
        if (m_pTextEdit->m_nEditFlags & EF_COLUMN_MODE)
            OnColumnMode();
        m_pTextEdit->m_nEditFlags |= EF_WORD_WRAP;
        const int64_t nRows = m_pTextEdit->GetRowsPerPage();
        const int64_t nFirst = m_pTextEdit->m_nFirstVisibleLine;
        m_pTextEdit->ReloadWordWrap(1, nFirst - 1, nFirst + nRows);
        m_pTextEdit->SetScrollPosition(0, -1);
    }
    m_pTextEdit->HighlightCurrentWord();
    UpdateScrollBars(VU_SCROLL_RANGES | VU_SCROLL_POSITIONS | VU_SHOW_CARET | VU_REDRAW);
}

void CVorlindelView::OnColumnMode()
{
    if (m_pTextEdit->m_nEditFlags & EF_WORD_WRAP)
        OnWordWrap();
    m_pActiveEdit->ToggleColumnMode();
    CViewFrameServices* pFrame = GetViewFrameServices();
    if (pFrame) {
        pFrame->SetStatusFormat(m_pActiveEdit->m_nEditFlags, YesNo(m_pActiveEdit->m_nBomLength > 0));
        pFrame->SetStatusText(GetSelectionStatusText());
    }
    if (m_pTextEdit->m_nEditFlags & EF_COMPARE_MODE) {
        if (m_pCmpFrame)
            m_pCmpFrame->UpdateFindPanels();
    } else if (pFrame) {
        pFrame->RefreshFindDialogs();
    }
}

int CVorlindelView::IsFoldCommandEnabled(int nID)
{
    if (m_pActiveEdit != m_pTextEdit)
        return 0;
    CCodeBlockTree* pTree = m_pTextEdit->GetCodeBlockTree();
    switch (nID) {
    case ID_FOLD_SELECT_BETWEEN_TAGS: {
        int64_t nStart = -1, nEnd = -1;
        int nColumn = 0, nAfter = 0;
        if (!m_pTextEdit->m_pActiveAdapter)
            return 0;
        m_pTextEdit->m_pActiveAdapter->GetBlockStartTag(&nStart, &nColumn, &nAfter);
        m_pTextEdit->m_pActiveAdapter->GetBlockEndTag(&nEnd, &nColumn, &nAfter);
        return nStart >= 0 && nEnd >= 0 ? 1 : 0;
    }
    case ID_FOLD_MARK_AS_CODE_BLOCK:
        if (!pTree->UsesOwnTags())
            return 0;
        [[fallthrough]];
    default:
        return !pTree->IsEmpty() && m_pTextEdit->GetCollapseIndex()->IsInUse() ? 1 : 0;
    }
}

int CVorlindelView::OnFoldCommand(int nID)
{
    if (!IsFoldCommandEnabled(nID))
        return 0;
    switch (nID) {
    case ID_FOLD_EXPAND_COLLAPSE: {
        CDlgExpandCollapse dlg(this);
        dlg.SetTagType(m_pTextEdit->GetCodeBlockTree()->GetTagType());
        if (dlg.DoModal() != QDialog::Accepted)
            return 1;
        int a = 30, b = 30, c = 1, d = 30, t = 0;
        dlg.GetLevels(&a, &b, &c, &d, &t);
        m_pTextEdit->ExpandCollapse(a, b, c, d, t);
        break;
    }
    case ID_FOLD_EXPAND_ALL:
        m_pTextEdit->ExpandAll();
        break;
    case ID_FOLD_COLLAPSE_ALL:
        m_pTextEdit->CollapseAll();
        break;
    case ID_FOLD_MARK_AS_CODE_BLOCK:
        m_pTextEdit->MarkAsCodeBlock();
        break;
    case ID_FOLD_SELECT_BETWEEN_TAGS:
        m_pTextEdit->SelectBetweenTags();
        break;
    default:
        return 0;
    }
    return 1;
}

void CVorlindelView::LeaveHexAndWordWrap()
{
    if (m_pActiveEdit == m_pHexEdit)
        OnHexMode();
    if (m_pTextEdit->m_nEditFlags & EF_WORD_WRAP)
        OnWordWrap();
}

void CVorlindelView::ApplyFileFormat() { ApplyFileFormatAsked(); }

bool CVorlindelView::ApplyFileFormatAsked()
{
    LeaveHexAndWordWrap();
    if (m_pTextEdit->m_nEditFlags & EF_COLUMN_MODE)
        OnColumnMode();
    // The count of what would become "?" and the conversion run as the
    // view's other long jobs do: on a worker behind the progress dialog,
    // with Stop, both windows busy. A new job: a Stop left over from an
    // earlier one must not end it.
    SetCancelRequested(0);
    const auto runJob = [this](const QString& strTask, int64_t nBytes, const std::function<void()>& fnWork) {
        return RunLongJob(strTask, nBytes, fnWork);
    };
    // A relabel keeps the bytes: nothing becomes "?".
    const LostCharactersAnswer answer = CDlgChangeFileFormat::IsRelabelOnly()
                                            ? LostCharactersAnswer::GoOn
                                            : ConfirmFormatKeepsCharacters(m_pTextEdit,
                                                                           CDlgChangeFileFormat::GetFormat(), runJob);
    if (answer == LostCharactersAnswer::KeepText)
        return false;
    // Stopped while counting: nothing was done, and the user asked for
    // nothing more.
    SetCancelRequested(0);
    if (answer == LostCharactersAnswer::GoOn)
        m_pTextEdit->ChangeFileEncoding(runJob);
    UpdateScrollBars(VU_SCROLL_RANGES | VU_SCROLL_POSITIONS | VU_REDRAW);
    UpdateTitleAndStatus();
    return true;
}

void CVorlindelView::OnChangeFileEncoding()
{
    if (m_pActiveEdit == m_pHexEdit)
        OnHexMode();
    CDlgChangeFileFormat::SetFormat(m_pTextEdit->m_nEditFlags);
    // Kept text (No to losing characters) brings the dialog back, with the
    // choice made, for another encoding.
    for (;;) {
        CDlgChangeFileFormat dlg(this);
        if (dlg.DoModal() != IDOK)
            return;
        g_promptEncodingChange.ResetAnswer();
        CViewFrameServices* pFrame = GetViewFrameServices();
        if (CDlgChangeFileFormat::IsChangeAllFiles() && pFrame) {
            pFrame->ChangeEncodingOfAllDocuments();
            break;
        }
        if (ApplyFileFormatAsked())
            break;
    }
    update();
}

void CVorlindelView::OnGoTo()
{
    CDlgGoToLine dlg(this);
    if (dlg.DoModal() != IDOK || !m_pActiveEdit)
        return;
    const int64_t nLine = CDlgGoToLine::GetLine();
    // The line is a document line: jump unwrapped, then wrap again.
    const bool bWrapped = (m_pTextEdit->m_nEditFlags & EF_WORD_WRAP) != 0;
    if (bWrapped)
        OnWordWrap();
    m_pActiveEdit->GoToLine(nLine, 0, CDlgGoToLine::GetSelectLines());
    FocusActiveEdit();
    if (bWrapped)
        OnWordWrap();
    UpdateTitleAndStatus();
}

int CVorlindelView::OnCommand(int nID)
{
    if (!m_pActiveEdit || !HandlesCommand(nID))
        return 0;
    // A job on a worker has the text: the command is refused.
    if (IsBusy())
        return 1;
    const bool bHex = m_pActiveEdit == m_pHexEdit;
    switch (nID) {
    case ID_EDIT_COPY:
        OnEditCopy();
        return 1;
    case ID_EDIT_CUT:
        OnEditCut();
        return 1;
    case ID_EDIT_PASTE:
        OnEditPaste();
        return 1;
    case ID_EDIT_SELECT_ALL:
        m_pActiveEdit->SelectAll();
        return 1;
    case ID_EDIT_SELECT_LINE:
        m_pActiveEdit->OnSelectLine();
        return 1;
    case ID_EDIT_DOCUMENT_START:
        m_pActiveEdit->GoToDocumentStart();
        return 1;
    case ID_EDIT_DOCUMENT_END:
        m_pActiveEdit->GoToDocumentEnd();
        return 1;
    case ID_EDIT_SELECT_TO_START:
        m_pActiveEdit->SelectToDocumentStart();
        return 1;
    case ID_EDIT_SELECT_TO_END:
        m_pActiveEdit->SelectToDocumentEnd();
        return 1;
    case ID_EDIT_COPY_DIFFERENT_LINES:
        m_pActiveEdit->CopyToClipboard(COPY_DIFFERENT_LINES);
        return 1;
    case ID_EDIT_COPY_IDENTICAL_LINES:
        m_pActiveEdit->CopyToClipboard(COPY_IDENTICAL_LINES);
        return 1;
    // The hex commands and the text window's modes are disabled outside
    // their window; an accelerator must not run them either.
    case ID_EDIT_COPY_HEX:
        if (bHex)
            m_pHexEdit->CopyHexEncoding();
        return 1;
    case ID_EDIT_PASTE_HEX:
        if (bHex)
            m_pHexEdit->PasteHexEncoding();
        return 1;
    case ID_EDIT_UNDO:
        OnEditUndo();
        return 1;
    case ID_EDIT_REDO:
        OnEditRedo();
        return 1;
    case ID_EDIT_COLUMN_MODE:
        if (!bHex)
            OnColumnMode();
        return 1;
    case ID_EDIT_WORD_WRAP:
        if (!bHex && !IsComparePaneView())
            OnWordWrap();
        return 1;
    case ID_EDIT_HEX_MODE:
        if (!IsComparePaneView())
            OnHexMode();
        return 1;
    case ID_EDIT_GO_TO:
        OnGoTo();
        return 1;
    case ID_CHANGE_FILE_ENCODING:
        OnChangeFileEncoding();
        return 1;
    case ID_FILE_SAVE:
        OnFileSave();
        return 1;
    case ID_FILE_SAVE_AS:
        if (m_pDocument && ConfirmSave())
            m_pDocument->SaveAs(QString());
        return 1;
    case ID_FILE_SAVE_AS_FTP:
        if (m_pDocument)
            m_pDocument->OnSaveAsFtpFile();
        return 1;
    case ID_FILE_SAVE_AS_ENCRYPTED:
    case ID_FILE_SAVE_AS_NON_ENCRYPTED:
    case ID_FILE_SAVE_AS_ENCRYPTED_FTP:
    case ID_FILE_SAVE_AS_NON_ENCRYPTED_FTP:
        // Non-encrypted Save As is disabled for a plain document.
        if ((nID == ID_FILE_SAVE_AS_NON_ENCRYPTED || nID == ID_FILE_SAVE_AS_NON_ENCRYPTED_FTP) &&
            !(m_pDocument && m_pDocument->IsEncrypted()))
            return 1;
        OnSaveAsEncryption(nID == ID_FILE_SAVE_AS_ENCRYPTED || nID == ID_FILE_SAVE_AS_ENCRYPTED_FTP,
                           nID == ID_FILE_SAVE_AS_ENCRYPTED_FTP || nID == ID_FILE_SAVE_AS_NON_ENCRYPTED_FTP);
        return 1;
    case ID_FILE_CLOSE_ALL_BUT_THIS:
        OnCloseAllButThis();
        return 1;
    case ID_FILE_PRINT:
    case ID_FILE_PRINT_DIRECT:
        OnFilePrint(nID == ID_FILE_PRINT_DIRECT);
        return 1;
    case ID_FILE_PRINT_PREVIEW:
        OnFilePrintPreview();
        return 1;
    case ID_EDIT_FIND:
    case ID_EDIT_REPLACE:
        OnEditFind(nID == ID_EDIT_REPLACE);
        return 1;
    case ID_EDIT_FIND_NEXT:
    case ID_EDIT_FIND_PREVIOUS:
        OnFindNextCommand(nID == ID_EDIT_FIND_PREVIOUS);
        return 1;
    case ID_TEXT_FORMAT_SELECTION:
        if (bHex || m_pTextEdit->m_pSyntaxRecord == &g_DefaultSyntaxRecord)
            return 1;
        {
            WordWrapOff off([this] { return IsWordWrap() != 0; }, [this] { OnWordWrap(); });
            m_pTextEdit->FormatSelection();
        }
        UpdateTitleAndStatus();
        return 1;
    case ID_FOLD_SELECT_BETWEEN_TAGS:
    case ID_FOLD_MARK_AS_CODE_BLOCK:
    case ID_FOLD_EXPAND_ALL:
    case ID_FOLD_COLLAPSE_ALL:
    case ID_FOLD_EXPAND_COLLAPSE:
        OnFoldCommand(nID);
        return 1;
    case ID_TEXT_NO_OPERATION:
        return 1;
    // Disabled in hex mode; the date commands check it themselves.
    case ID_TEXT_DATE:
        OnInsertDate();
        return 1;
    case ID_TEXT_TIME:
        OnInsertTime();
        return 1;
    case ID_TEXT_DATE_AND_TIME:
        OnInsertDateTime();
        return 1;
    case ID_TEXT_CUSTOM_DATE_AND_TIME:
        OnInsertCustomDateTime();
        return 1;
    case ID_TEXT_REMOVE_BLANK_LINES:
        if (!bHex)
            OnRemoveBlankLines();
        return 1;
    case ID_TEXT_REMOVE_REDUNDANT_BLANK_LINES:
        if (!bHex)
            OnRemoveRedundantBlankLines();
        return 1;
    case ID_COPY_FILE_PATH:
        OnCopyFilePath();
        return 1;
    case ID_COPY_FILE_NAME:
        OnCopyFileName();
        return 1;
    case ID_SAVE_AS_OLD_STRUCTURE:
        OnSaveAsWithOldDirectoryStructure();
        return 1;
    case ID_FILE_GROUP_MORE:
        OnMoreFileGroups();
        return 1;
    default:
        if (nID >= ID_FILE_GROUP_FIRST && nID <= ID_FILE_GROUP_LAST) {
            OnSetFileGroup(nID);
            return 1;
        }
        return OnTextCommand(nID, bHex);
    }
}

int CVorlindelView::OnTextCommand(int nID, bool bHex)
{
    using Command = void (CEditText::*)();
    static const std::pair<int, Command> commands[] = {
        {ID_TEXT_JUMP_LEFT_WORD, &CEditText::JumpLeftWord},
        {ID_TEXT_JUMP_RIGHT_WORD, &CEditText::JumpRightWord},
        {ID_TEXT_SELECT_LEFT_WORD, &CEditText::SelectLeftWord},
        {ID_TEXT_SELECT_RIGHT_WORD, &CEditText::SelectRightWord},
        {ID_TEXT_REMOVE_LEFT_WORD, &CEditText::RemoveLeftWord},
        {ID_TEXT_REMOVE_RIGHT_WORD, &CEditText::RemoveRightWord},
        {ID_TEXT_INCREASE_INDENT, &CEditText::IncreaseIndent},
        {ID_TEXT_DECREASE_INDENT, &CEditText::DecreaseIndent},
        {ID_TEXT_UPPERCASE, &CEditText::MakeUppercase},
        {ID_TEXT_LOWERCASE, &CEditText::MakeLowercase},
        {ID_TEXT_CAPITALIZE, &CEditText::Capitalize},
        {ID_TEXT_INVERT_CASE, &CEditText::InvertCase},
        {ID_TEXT_REMOVE_LEADING_SPACES, &CEditText::RemoveLeadingSpaces},
        {ID_TEXT_REMOVE_LEADING_TABS_AND_SPACES, &CEditText::RemoveLeadingTabsAndSpaces},
        {ID_TEXT_REMOVE_TRAILING_SPACES, &CEditText::RemoveTrailingSpaces},
        {ID_TEXT_REMOVE_TRAILING_TABS_AND_SPACES, &CEditText::RemoveTrailingTabsAndSpaces},
    };
    for (const auto& [nCommand, fn] : commands) {
        if (nCommand != nID)
            continue;
        // Disabled in hex mode (Remove to the Left Word also in column
        // mode); an accelerator must not run them either.
        if (bHex || (nID == ID_TEXT_REMOVE_LEFT_WORD && (m_pTextEdit->m_nEditFlags & EF_COLUMN_MODE)))
            return 1;
        (m_pTextEdit->*fn)();
        UpdateTitleAndStatus();
        return 1;
    }
    return 0;
}

void CVorlindelView::OnEditUndo()
{
    if (IsComparePaneView()) {
        if (m_pSourceView)
            m_pSourceView->OnEditUndo();
        return;
    }
    m_pActiveEdit->OnUndo();
    // Size and the title's mark follow at once, not with the next key.
    UpdateTitleAndStatus();
    Recompare();
}

void CVorlindelView::OnEditRedo()
{
    if (IsComparePaneView()) {
        if (m_pSourceView)
            m_pSourceView->OnEditRedo();
        return;
    }
    m_pActiveEdit->OnRedo();
    UpdateTitleAndStatus();
    Recompare();
}

bool CVorlindelView::ConfirmSave()
{
    if (!ConfirmSaveOfLostCharacters(m_pTextEdit))
        return false;
    // Asked once: the user knows of them now.
    m_pTextEdit->ForgetLostCharacters();
    return true;
}

void CVorlindelView::OnFileSave()
{
    if (IsComparePaneView()) {
        if (m_pSourceView)
            m_pSourceView->OnFileSave();
        return;
    }
    if (m_pDocument)
        m_pDocument->OnFileSave();
    Recompare();
}

int CVorlindelView::ReleaseBuffer()
{
    m_pTextEdit->ResetCodeBlocks();
    if (m_pBuffer)
        m_pBuffer->Release();
    m_pBuffer = nullptr;
    // The document deletes the buffer object next: until the next load the
    // windows show their background and touch no text (a message box may
    // paint them meanwhile).
    if (!IsComparePaneView()) {
        m_pTextEdit->SetTreeBuffer(nullptr);
        for (CEditBase* pEdit : {static_cast<CEditBase*>(m_pTextEdit), static_cast<CEditBase*>(m_pHexEdit)}) {
            pEdit->m_pBuffer = nullptr;
            pEdit->m_nEditFlags &= ~EF_LOADED;
        }
    }
    return 1;
}

void CVorlindelView::HideHexInputBar()
{
    if (CViewFrameServices* pFrame = GetViewFrameServices())
        pFrame->ShowHexInputBar(0, QString());
}

uint32_t CVorlindelView::GetActiveEditFlags() { return m_pActiveEdit ? m_pActiveEdit->m_nEditFlags : 0; }

int64_t CVorlindelView::GetCaretOffset() { return m_pTextEdit->m_nCaretOffset; }

void CVorlindelView::PlaceCaretAfterReload(int64_t nOffset)
{
    const CDynamicTree* pTree = m_pTextEdit->m_pLineTree;
    const int64_t nTotal = pTree ? pTree->GetTotalBytes() : 0;
    nOffset = std::clamp<int64_t>(nOffset, 0, nTotal);
    m_pTextEdit->m_nCaretOffset = nOffset;
    m_pTextEdit->SetCaretByOffset(nOffset, 1);
    RefreshAfterReload();
}

void CVorlindelView::RefreshAfterReload()
{
    UpdateTitleAndStatus();
    UpdateScrollBars(VU_SCROLL_RANGES | VU_SCROLL_POSITIONS | VU_SHOW_CARET | VU_REDRAW);
    update();
    m_pTextEdit->HighlightCurrentWord();
}

bool CVorlindelView::IsBusy() const { return m_pTextEdit->IsBusy() || m_pHexEdit->IsBusy(); }

bool CVorlindelView::PutOffWhileBusy(unsigned nWhat)
{
    // Once is enough: in the active window when it is busy, else in the
    // other (the two end their jobs together).
    CEditBase* pOther = m_pActiveEdit == m_pHexEdit ? static_cast<CEditBase*>(m_pTextEdit) : m_pHexEdit;
    return (m_pActiveEdit && m_pActiveEdit->PutOffWhileBusy(nWhat)) || pOther->PutOffWhileBusy(nWhat);
}

int CVorlindelView::RunLongJob(const QString& strTask, int64_t nBytes, const std::function<void()>& fnWork)
{
    // A compare window reads the text through windows of its own, which the
    // job cannot make busy: with one open, the job runs here.
    if (IsComparePaneView() || !m_listCmpFrames.empty()) {
        fnWork();
        return 0;
    }
    return RunEditJob({m_pTextEdit, m_pHexEdit}, strTask, nBytes, fnWork);
}

void CVorlindelView::RefreshAfterJob()
{
    // What the windows would have sent while the worker had them: scroll
    // bars, status, repaint.
    RefreshAfterReload();
}

void CVorlindelView::DestroyFrame()
{
    auto* pFrame = qobject_cast<QMdiSubWindow*>(parentWidget());
    if (!pFrame)
        return;
    // The tab goes at once; the frame, with this view and the document it
    // owns, when the event loop next runs: the close may come from inside
    // an event of one of its own windows. Parked under the main window, it
    // goes with it should the loop not run again.
    pFrame->hide();
    if (QMdiArea* pArea = pFrame->mdiArea()) {
        QWidget* pMain = pArea->window();
        pArea->removeSubWindow(pFrame);
        // A frame given back to the area would be one of its tabs again.
        if (pMain != pArea) {
            pFrame->setParent(pMain);
            pFrame->hide();
        }
    }
    // Never under a box's or a job's loop: one of this view's boxes may be
    // on the stack below (Qt would delete it with the view, its parent),
    // and the code after that loop still uses the view and the document.
    RunOutsideModalLoops(pFrame, [pFrame] { pFrame->deleteLater(); });
}

void CVorlindelView::SaveTopOffset()
{
    if (m_pActiveEdit)
        m_pActiveEdit->SaveTopOffset();
}

void CVorlindelView::SetSkipBlink(int bSkip)
{
    if (bSkip) {
        m_nViewFlags |= VF_SKIP_BLINK;
        if (m_pActiveEdit)
            m_pActiveEdit->m_nEditFlags |= EF_SKIP_BLINK;
    } else {
        m_nViewFlags &= ~VF_SKIP_BLINK;
        if (m_pActiveEdit)
            m_pActiveEdit->m_nEditFlags &= ~EF_SKIP_BLINK;
    }
}

void CVorlindelView::RestoreEditModes(uint32_t nOldFlags)
{
    if (QWidget* pGrabber = QWidget::mouseGrabber(); pGrabber == m_pTextHost || pGrabber == m_pHexHost)
        pGrabber->releaseMouse();
    for (CEditBase* pEdit : {static_cast<CEditBase*>(m_pTextEdit), static_cast<CEditBase*>(m_pHexEdit)}) {
        pEdit->m_nEditFlags &= ~EF_DRAGGING;
        pEdit->m_nCaretLine = pEdit->m_nCaretByte = 0;
        pEdit->m_nAnchorLine = pEdit->m_nAnchorByte = 0;
        pEdit->m_nPrevCaretLine = pEdit->m_nPrevAnchorLine = 0;
        pEdit->m_nCaretColumn = pEdit->m_nAnchorColumn = 0;
        QPointer<CEditHostWidget> pHost(HostOf(pEdit));
        QTimer::singleShot(0, this, [pHost, pEdit] {
            if (pHost)
                pEdit->OnLButtonUp(QPoint(0, 0));
        });
    }
    if (nOldFlags & EF_HEX_WINDOW)
        OnHexMode();
    // The load may have wrapped the text by the default: wrap ends as the
    // old word says, the wrapped text wrapped anew.
    const bool bWrapped = (m_pTextEdit->m_nEditFlags & EF_WORD_WRAP) != 0;
    if (nOldFlags & EF_WORD_WRAP) {
        if (bWrapped)
            OnWordWrap();
        OnWordWrap();
    } else if (bWrapped) {
        OnWordWrap();
    }
    if (nOldFlags & EF_COLUMN_MODE) {
        OnColumnMode();
        OnColumnMode();
    }
}

void CVorlindelView::RestoreReplaceSelection(uint32_t nFlags)
{
    if (!g_bSearchInSelection)
        return;
    if (nFlags & EF_HEX_WINDOW)
        m_pHexEdit->RestoreSavedSelection();
    else
        m_pTextEdit->RestoreSavedSelection();
}

QString CVorlindelView::GetSelectionStatusText() { return m_pActiveEdit ? m_pActiveEdit->GetSelectionStatus() : QString(); }

QString CVorlindelView::GetPositionTag() { return m_pActiveEdit ? m_pActiveEdit->GetPositionTag() : QString(); }

// ---- Compare windows ----

void CVorlindelView::AddCompareFrame(CViewCompareFrame* pFrame)
{
    if (pFrame)
        m_listCmpFrames.push_back(pFrame);
    MarkReadBeside(!m_listCmpFrames.empty());
}

int CVorlindelView::RemoveCompareFrame(CViewCompareFrame* pFrame)
{
    for (auto it = m_listCmpFrames.begin(); it != m_listCmpFrames.end(); ++it) {
        if (*it == pFrame) {
            m_listCmpFrames.erase(it);
            MarkReadBeside(!m_listCmpFrames.empty());
            return 1;
        }
    }
    return 0;
}

void CVorlindelView::MarkReadBeside(bool bReadBeside)
{
    // A compare pane reads the text beside its source and the other panes
    // for as long as it is one.
    bReadBeside = bReadBeside || IsComparePaneView();
    m_pTextEdit->SetReadBeside(bReadBeside);
    m_pHexEdit->SetReadBeside(bReadBeside);
}

void CVorlindelView::CloseCompareFrames()
{
    if (m_listCmpFrames.empty())
        return;
    ShowMessage(CGlobalComponent::TranslateText(
                    QStringLiteral("Since you have changed or closed this file, the compare window will also be closed.")),
                QStringLiteral("Corvantis."), MB_OK | MB_ICONINFORMATION);
    while (!m_listCmpFrames.empty()) {
        CViewCompareFrame* pFrame = m_listCmpFrames.front();
        m_listCmpFrames.pop_front();
        pFrame->CloseFrame();
    }
    MarkReadBeside(false);
}

void CVorlindelView::ShowCompareFrames()
{
    for (CViewCompareFrame* pFrame : m_listCmpFrames)
        pFrame->ShowFrame(1);
}

void CVorlindelView::HideCompareFrames()
{
    for (CViewCompareFrame* pFrame : m_listCmpFrames)
        pFrame->ShowFrame(0);
}

// ---- The view as a compare pane ----

void CVorlindelView::AttachToSourceView(CVorlindelView* pSource, CViewCompareFrame* pFrame)
{
    if (!pSource || pSource == this)
        return;
    CEditText* pText = m_pTextEdit;
    const CEditText* pSourceText = pSource->m_pTextEdit;
    m_pBuffer = pSource->m_pBuffer;
    m_pHexEdit->m_pBuffer = pSource->m_pHexEdit->m_pBuffer;
    pText->m_pBuffer = pSourceText->m_pBuffer;
    // From now on the source's index serves; a later attachment must not
    // free it.
    if (!m_bAttachedToSource)
        pText->DeleteLineTrees();
    pText->m_pLineTree = pSourceText->m_pLineTree;
    pText->m_nMaxRowWidth = pSourceText->m_nMaxRowWidth;
    pText->m_nTabWidth = pSourceText->m_nTabWidth;
    pText->m_nEditFlags = pSourceText->m_nEditFlags;
    pText->m_pSyntaxRecord = pSourceText->m_pSyntaxRecord;
    pText->m_pLineBreak = pSourceText->m_pLineBreak;
    pText->m_pActiveAdapter = pSourceText->m_pActiveAdapter;
    pText->m_nBomLength = pSourceText->m_nBomLength;
    pText->m_nIndentWidth = pSourceText->m_nIndentWidth;
    pText->m_strFilePath = pSourceText->m_strFilePath;
    // Loading and re-indexing go to the window that owns the index.
    pText->m_pCmpSourceText = pSource->m_pTextEdit;
    m_nSavedVersion = pSource->m_nSavedVersion;
    m_pActiveEdit = pText;
    pText->m_nEditFlags |= EF_LOADED;
    m_pHexEdit->m_nEditFlags |= EF_LOADED;
    m_pCmpFrame = pFrame;
    if (!m_bAttachedToSource)
        pSource->AddCompareFrame(pFrame);
    m_nViewFlags |= VF_COMPARE_PANE;
    MarkReadBeside(true);
    m_pSourceView = pSource;
    m_bAttachedToSource = 1;
}

void CVorlindelView::ActivateInCompareFrame()
{
    if (IsComparePaneView() && m_pCmpFrame)
        m_pCmpFrame->SetActiveCmpView(this);
}

void CVorlindelView::GoToRow(int64_t nRow) { m_pTextEdit->SetCaretPosition(nRow, 0); }

int64_t CVorlindelView::CountCompareRows(int64_t* pnIdentical, int64_t* pnDifferent)
{
    return m_pTextEdit->CountCompareLines(pnIdentical, pnDifferent);
}

QString CVorlindelView::GetCaretRowText()
{
    QString strText(ROW_TEXT_SIZE, Qt::Uninitialized);
    const int64_t n =
        m_pTextEdit->GetCompareRowText(m_pTextEdit->m_nCaretLine, reinterpret_cast<char16_t*>(strText.data()));
    strText.truncate(qsizetype(std::clamp<int64_t>(n, 0, ROW_TEXT_SIZE - 1)));
    return strText;
}

QByteArray CVorlindelView::GetCaretViewLine()
{
    QByteArray bytes(ROW_BYTES_SIZE, Qt::Uninitialized);
    const int64_t n = m_pTextEdit->GetCompareRowBytes(m_pTextEdit->m_nCaretLine, bytes.data());
    bytes.truncate(qsizetype(std::clamp<int64_t>(n, 0, ROW_MAX_BYTES)));
    return bytes;
}

void CVorlindelView::Recompare()
{
    SetWaitCursor(1);
    if (m_pTextEdit->m_nEditFlags & EF_COMPARE_MODE) {
        if (m_pSourceView)
            m_pSourceView->Recompare();
    } else {
        // A recompare may close a window of the list: walk a copy, and
        // compare each window once (one document on both sides lists it
        // twice) while it is still listed.
        const std::list<CViewCompareFrame*> frames = m_listCmpFrames;
        std::vector<CViewCompareFrame*> done;
        for (CViewCompareFrame* pFrame : frames) {
            if (std::find(done.begin(), done.end(), pFrame) != done.end() ||
                std::find(m_listCmpFrames.begin(), m_listCmpFrames.end(), pFrame) == m_listCmpFrames.end())
                continue;
            done.push_back(pFrame);
            pFrame->Recompare(this);
        }
    }
    SetWaitCursor(0);
}

// ---- What the message handling works on ----

int CVorlindelView::GetActiveUndoVersion() { return m_pActiveEdit ? m_pActiveEdit->GetUndoVersion() : 0; }

int CVorlindelView::IsHexActive() { return m_pActiveEdit && m_pActiveEdit == m_pHexEdit ? 1 : 0; }

int CVorlindelView::IsWordWrap() { return (m_pTextEdit->m_nEditFlags & EF_WORD_WRAP) ? 1 : 0; }

void CVorlindelView::ExpandAroundCaret()
{
    if (m_pActiveEdit == m_pTextEdit)
        m_pTextEdit->ExpandAroundCaret();
}

int CVorlindelView::PrepareSearch(uint64_t nFlags, int bPlain)
{
    // A pattern matches in the window the search runs in, this view's
    // active one; left bound elsewhere it would search another document.
    if (nFlags & FR_REGULAR_EXPRESSION) {
        if (m_pActiveEdit == m_pHexEdit && !(nFlags & FR_FROM_SCRIPT))
            g_regularParser.SetHexEditor(m_pHexEdit);
        else
            g_regularParser.SetTextEditor(m_pTextEdit);
    }
    // A pattern search does not use the prepared bytes.
    if (bPlain && !PreparePlainSearch(m_pTextEdit) && !(nFlags & FR_REGULAR_EXPRESSION))
        return 0;
    return 1;
}

CDlgOutputWindow* CVorlindelView::SearchOutputWindow(uint64_t nFlags) const
{
    if (IsComparePaneView())
        return m_pCmpFrame ? m_pCmpFrame->GetOutputWindow() : nullptr;
    CMainFrameServices* pServices = GetMainFrameServices();
    return pServices ? pServices->GetOutputWindow(int(nFlags)) : nullptr;
}

QString CVorlindelView::SearchFilePath() const
{
    // A pane has no document of its own.
    if (IsComparePaneView())
        return m_pTextEdit->m_strFilePath;
    return m_pDocument ? m_pDocument->GetFilePath() : QString();
}

void CVorlindelView::FindAllInActive(uint64_t nFlags)
{
    if (m_pActiveEdit)
        m_pActiveEdit->FindAll(SearchOutputWindow(nFlags), SearchFilePath(), uint32_t(nFlags));
}

void CVorlindelView::FindNextInActive(uint64_t nFlags)
{
    if (m_pActiveEdit)
        m_pActiveEdit->FindNext(SearchOutputWindow(nFlags), SearchFilePath(), uint32_t(nFlags));
}

void CVorlindelView::FindPreviousInActive(uint64_t nFlags)
{
    if (m_pActiveEdit)
        m_pActiveEdit->FindPrevious(SearchOutputWindow(nFlags), SearchFilePath(), uint32_t(nFlags));
}

void CVorlindelView::ReplaceNextInActive(uint64_t nFlags)
{
    if (m_pActiveEdit)
        m_pActiveEdit->ReplaceNext(SearchOutputWindow(nFlags), SearchFilePath(), nullptr, uint32_t(nFlags));
}

CEditBase* CVorlindelView::ReplaceAllEdit(uint64_t nFlags) const
{
    // A script's block replaces in the text, whichever window shows it.
    return (nFlags & FR_FROM_SCRIPT) ? m_pTextEdit : m_pActiveEdit;
}

void CVorlindelView::ReplaceAllInActive(uint64_t nFlags)
{
    if (CEditBase* pEdit = ReplaceAllEdit(nFlags))
        pEdit->ReplaceAll(SearchOutputWindow(nFlags), SearchFilePath(), uint32_t(nFlags));
}

int64_t CVorlindelView::ReplaceAllToFileInActive(uint64_t nFlags, int fd)
{
    CEditBase* pEdit = ReplaceAllEdit(nFlags);
    if (!pEdit)
        return 0;
    // The editor reports its count into the search total only.
    const int64_t nBefore = g_nTotalMatches;
    if (!pEdit->ReplaceAllToFile(SearchOutputWindow(nFlags), SearchFilePath(), uint32_t(nFlags), fd))
        return -1;
    return g_nTotalMatches - nBefore;
}

void CVorlindelView::TakeOverResultFile(const QString& strPath, int hResult)
{
    // A pane's text is its source view's document.
    CVorlindelDoc* pDoc = IsComparePaneView() && m_pSourceView ? m_pSourceView->GetDocument() : m_pDocument;
    if (pDoc) {
        pDoc->ReloadFromResultFile(strPath, hResult);
        return;
    }
    if (hResult < 0)
        QFile::remove(strPath);
}

int64_t CVorlindelView::GetActiveTextLength() { return m_pBuffer ? m_pBuffer->GetTotalLength() : 0; }

int CVorlindelView::IsActiveTextEncrypted() const
{
    // A pane's text is its source view's document.
    const CVorlindelDoc* pDoc = IsComparePaneView() && m_pSourceView ? m_pSourceView->GetDocument() : m_pDocument;
    return pDoc && pDoc->IsEncrypted() ? 1 : 0;
}

void CVorlindelView::GoToLineInActive(int64_t nLine)
{
    if (m_pActiveEdit)
        m_pActiveEdit->GoToLine(nLine, 0, 0);
}

void CVorlindelView::FocusActiveEdit()
{
    if (CEditHostWidget* pHost = HostOf(m_pActiveEdit))
        pHost->setFocus();
}

void CVorlindelView::InvalidateActive()
{
    if (CEditHostWidget* pHost = HostOf(m_pActiveEdit))
        pHost->update();
}

int CVorlindelView::IsComparePane() { return IsComparePaneView() ? 1 : 0; }

void CVorlindelView::SetWaitCursor(int bOn)
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    if (bOn)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}
