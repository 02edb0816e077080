/*
 * Shows one category of g_StringTable at a time and inserts, runs or searches for the string
 * selected in it. RefreshStringTable fills the combo box and OnCategoryChange the list; their
 * positions serve directly as indexes into the table, so a changed table needs a refresh. Double
 * clicks and menu actions lead to the command methods, which read the selection anew through
 * GetSelectedString. That method checks the indexes before the arrays of a category are used.
 */
#include "panes/ui/dlg_file_string.h"

#include "core/global_component.h"
#include "core/main_frame_services.h"
#include "core/search_flags.h"
#include "core/ui/dlg_output_window.h"
#include "core/ui/global_component_fonts.h"
#include "core/ui/list_box_vl.h"
#include "core/window_messages.h"
#include "document/doc_frame_services.h"
#include "document/ui/view_frame_services.h"
#include "editor/edit_text.h"
#include "editor/ui/editor_font.h"
#include "panes/string_command.h"
#include "panes/string_table.h"
#include "panes/ui/pane_list.h"
#include "platform/app_services.h"
#include "platform/message_box.h"
#include "platform/no_destructor.h"
#include "platform/window_messages.h"
#include "search/regular_parser.h"
#include "search/ui/dlg_find_replace.h"

#include <QComboBox>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QVBoxLayout>

namespace {

// An empty runner means that OnContextMenu shows the menu itself.
NoDestructor<CDlgFileString::MenuRunner> g_menuRunnerStorage;
CDlgFileString::MenuRunner& g_menuRunner = *g_menuRunnerStorage;

QString Tr(const char* psz) { return CGlobalComponent::TranslateText(QString::fromUtf8(psz)); }

} // namespace

CDlgFileString::CDlgFileString(QWidget* pParent) : QDialog(pParent, Qt::Widget)
{
    setObjectName(QStringLiteral("CDlgFileString"));
    m_pCategory = new QComboBox(this);
    m_pCategory->setObjectName(QStringLiteral("1165"));
    m_pStrings = new CListBoxVL(this);
    m_pStrings->setObjectName(QStringLiteral("1164"));
    m_pStrings->setSelectionMode(QAbstractItemView::SingleSelection);
    // The list takes the focus by a click but not by the Tab key.
    m_pStrings->setFocusPolicy(Qt::ClickFocus);
    m_pStrings->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_pStrings->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The combo box at the top, the list from one pixel below it to the
    // bottom.
    auto* pLayout = new QVBoxLayout(this);
    pLayout->setContentsMargins(0, 0, 0, 0);
    pLayout->setSpacing(1);
    pLayout->addWidget(m_pCategory);
    pLayout->addWidget(m_pStrings, 1);
    if (const QFont* pFont = GetEditorFont())
        CGlobalComponentFonts::SetFontRecursive(this, *pFont);
    // The signal's index is dropped, because OnCategoryChange reads the combo box itself and can
    // so be called directly as well.
    connect(m_pCategory, &QComboBox::currentIndexChanged, this, [this] { OnCategoryChange(); });
    connect(m_pStrings, &QListWidget::itemDoubleClicked, this, [this] { OnInsertString(); });
    // Comes last, as it fills both controls.
    RefreshStringTable();
}

CDlgFileString::~CDlgFileString() = default;

void CDlgFileString::SetMenuRunnerForTests(MenuRunner runner) { g_menuRunner = std::move(runner); }

void CDlgFileString::RefreshStringTable()
{
    {
        // Clearing and refilling would otherwise emit index changes and fill the list from a
        // half-built combo box. The inner block ends the blocking before the single call below.
        const QSignalBlocker block(m_pCategory);
        m_pCategory->clear();
        m_pCategory->addItems(g_StringTable.m_arrCategories);
        if (m_pCategory->count() > 0)
            m_pCategory->setCurrentIndex(0);
    }
    // Needed for an empty table too, since it removes the rows of the earlier one.
    OnCategoryChange();
}

void CDlgFileString::OnCategoryChange()
{
    m_pStrings->clear();
    // The index is -1 when the combo box is empty, hence the null test below.
    const CStringTableCategory* pCategory = g_StringTable.GetCategory(m_pCategory->currentIndex());
    if (pCategory)
        for (const QString& strName : pCategory->m_arrNames)
            m_pStrings->AddString(strName);
    // No row is current after a change of category, so a command needs a new choice by the user.
    m_pStrings->setCurrentRow(-1);
}

void CDlgFileString::SetColors(uint32_t crBackground, uint32_t crText)
{
    m_crBackground = crBackground;
    m_crText = crText;
    SetPaneListColors(m_pStrings, crBackground, crText);
    update();
}

bool CDlgFileString::GetSelectedString(int& nCategory, int& nString) const
{
    // Both outputs are written even when the result is false; nString is then -1 or out of range
    // and must not be used.
    nCategory = m_pCategory->currentIndex();
    // The selection is asked and not the current row, since a row can be current without being
    // selected.
    const QModelIndexList selected = m_pStrings->selectionModel()->selectedIndexes();
    nString = selected.isEmpty() ? -1 : selected.first().row();
    // Tested against the table and not the list: if the table has shrunk to 4 strings, row 5 is
    // refused.
    return nString >= 0 && nString < g_StringTable.GetStringCount(nCategory);
}

QString CDlgFileString::GetSelectedStringValue() const
{
    int nCategory = 0, nString = 0;
    if (!GetSelectedString(nCategory, nString))
        return {};
    // No null test is needed: a string count above nString means that the category exists.
    return g_StringTable.GetCategory(nCategory)->m_arrValues.value(nString);
}

bool CDlgFileString::IsStringCommandEnabled() const
{
    CViewFrameServices* pFrame = GetViewFrameServices();
    // Asks for an open document and a selected row, as the string commands work on both.
    return pFrame && !pFrame->GetDocumentPaths().isEmpty() &&
           !m_pStrings->selectionModel()->selectedIndexes().isEmpty();
}

void CDlgFileString::keyPressEvent(QKeyEvent* pEvent)
{
    // A key that IgnorePaneKey takes does not reach QDialog, whose own handling of Enter and
    // Escape suits a dialog and not a docked pane.
    if (!IgnorePaneKey(pEvent))
        QDialog::keyPressEvent(pEvent);
}

// ---- Commands ----

void CDlgFileString::OnCommand(int nID)
{
    switch (nID) {
    case ID_INSERT_STRING:
        OnInsertString();
        return;
    case ID_RUN_ACTIVE_FILE:
    case ID_RUN_ALL_FILES:
        // Two ids share one handler here and in the find case below; the comparison gives the "all
        // files" argument.
        OnRunCommand(nID == ID_RUN_ALL_FILES);
        return;
    case ID_FIND_ACTIVE_FILE:
    case ID_FIND_ALL_FILES:
        OnFindRegex(nID == ID_FIND_ALL_FILES);
        return;
    case ID_EDIT_STRING_TABLE:
        if (CViewFrameServices* pFrame = GetViewFrameServices())
            pFrame->EditStringTable();
        return;
    default:
        return;
    }
}

void CDlgFileString::OnInsertString()
{
    int nCategory = 0, nString = 0;
    CViewFrameServices* pFrame = GetViewFrameServices();
    if (!pFrame || !GetSelectedString(nCategory, nString))
        return;
    const CStringTableCategory* pCategory = g_StringTable.GetCategory(nCategory);
    // Any flag other than 0 is passed as 1. m_arrFlags is indexed directly and must have an entry
    // for the string, while value() gives an empty text past the end.
    pFrame->InsertStringIntoActiveFile(pCategory->m_arrFlags[size_t(nString)] != 0 ? 1 : 0,
                                       pCategory->m_arrValues.value(nString),
                                       pCategory->m_arrAfterTexts.value(nString));
}

void CDlgFileString::OnRunCommand(bool bAllFiles)
{
    CViewFrameServices* pFrame = GetViewFrameServices();
    QStringList paths;
    // Without a frame or an active path the list stays empty, and RunStringCommand is called with
    // it all the same.
    if (pFrame && bAllFiles)
        paths = pFrame->GetDocumentPaths();
    else if (pFrame && !pFrame->GetActiveDocumentPath().isEmpty())
        paths << pFrame->GetActiveDocumentPath();
    RunStringCommand(paths, GetSelectedStringValue());
}

void CDlgFileString::OnFindRegex(bool bAllFiles)
{
    const QString strValue = GetSelectedStringValue();
    // Covers a missing selection as well as an empty value. It returns before the find panel, the
    // parser or the output is touched.
    if (strValue.isEmpty()) {
        PlatformMessageBox(Tr("Searched string can't be empty!"), Tr("Error"), MB_OK | MB_ICONERROR);
        return;
    }
    CViewFrameServices* pFrame = GetViewFrameServices();
    if (CDlgFindReplace* pPanel = pFrame ? pFrame->GetFindPanel(FIND_PANEL_FIND) : nullptr) {
        // The panel gets the text before the history is recorded, so the new expression is already
        // in place for that call.
        pPanel->SetFindText(strValue);
        pPanel->RecordSearchHistory(pFrame->GetActiveEditView());
    }
    // The parser is one shared object, so what an earlier expression left in it is dropped before
    // parsing.
    g_regularParser.Reset();
    g_regularParser.ParseRegularExpression(strValue);
    // The same flags pick the output window to clear, go with the search message and choose the
    // pane to show, so all three agree.
    const int nFlags = bAllFiles ? FR_REGULAR_EXPRESSION | FR_ALL_OPEN_FILES : FR_REGULAR_EXPRESSION;
    CMainFrameServices* pMain = GetMainFrameServices();
    // Old lines are cleared before the search starts; doing it afterwards would clear the new
    // results.
    if (CDlgOutputWindow* pOutput = pMain ? pMain->GetOutputWindow(nFlags) : nullptr)
        pOutput->ClearLines();
    // A new search: a Stop left over from an earlier job must not end it.
    SetCancelRequested(0);
    if (CDocFrameServices* pDocFrame = GetDocFrameServices())
        SendMessage(pDocFrame->GetMainFrameTarget(), WM_FIND_ALL, uint64_t(nFlags), 0);
    if (pMain)
        pMain->ShowOutputPane(nFlags);
}

// ---- Context menu ----

QMenu* CDlgFileString::CreateContextMenu()
{
    auto* pMenu = new QMenu(this);
    pMenu->setObjectName(QStringLiteral("9980"));
    // Worked out once for the whole menu, which is built anew for each opening.
    const bool bEnabled = IsStringCommandEnabled();
    struct struItem {
        int nID;
        const char* pszText;
    };
    // 0: a separator.
    const struItem items[] = {
        {ID_INSERT_STRING, "Insert String into the Active File"},
        {0, nullptr},
        {ID_RUN_ACTIVE_FILE, "Run This String Command in Command Window over the Active File"},
        {ID_RUN_ALL_FILES, "Run This String Command in Command Window over All the Open File"},
        {0, nullptr},
        {ID_FIND_ACTIVE_FILE, "Find This Regular Expression in the Active File"},
        {ID_FIND_ALL_FILES, "Find This Regular Expression in All the Open Files"},
        {0, nullptr},
        {ID_EDIT_STRING_TABLE, "Edit String Table"},
    };
    for (const struItem& item : items) {
        if (item.nID == 0) {
            pMenu->addSeparator();
            continue;
        }
        QAction* pAction = pMenu->addAction(Tr(item.pszText));
        pAction->setObjectName(QString::number(item.nID));
        pAction->setData(item.nID);
        // Editing the table needs neither a document nor a selection, so it stays enabled when the
        // table is empty.
        pAction->setEnabled(item.nID == ID_EDIT_STRING_TABLE || bEnabled);
        // The id is copied into the lambda, as the array does not outlive this method.
        connect(pAction, &QAction::triggered, this, [this, nID = item.nID] { OnCommand(nID); });
    }
    return pMenu;
}

void CDlgFileString::OnContextMenu(const QPoint& ptScreen)
{
    QMenu* pMenu = CreateContextMenu();
    if (g_menuRunner)
        g_menuRunner(pMenu);
    else
        pMenu->exec(ptScreen);
    // Deleted from the event loop, after the handlers of the chosen action have returned.
    pMenu->deleteLater();
}

void CDlgFileString::contextMenuEvent(QContextMenuEvent* pEvent)
{
    // Accepting keeps Qt from passing the event on to the parent widget, which could open a second
    // menu. The position is global, as QMenu::exec expects.
    pEvent->accept();
    OnContextMenu(pEvent->globalPos());
}
