/*
 * Shows the open documents as folder roots with file children and turns choices in that tree into
 * calls on the frame services. SplitPath breaks a path into a folder text and a file text; these
 * form the keys of m_dirs and m_files, which find the nodes again. The node text is for display,
 * while PATH_ROLE keeps the path that commands use. SelectNode moves m_pCurrent for calls from the
 * program and OnCaretChanged does so for the user, unless m_nQuiet is above zero. Menu commands
 * run through OnCommand, which gathers the marked paths at that moment.
 */
#include "panes/ui/dlg_file_list_tree.h"

#include "core/global_component.h"
#include "core/ui/global_component_fonts.h"
#include "core/window_messages.h"
#include "editor/edit_clipboard.h"
#include "document/doc_frame_services.h"
#include "document/open_document.h"
#include "document/ui/dlg_save_as_with_old_directory_structure.h"
#include "document/ui/view_frame_services.h"
#include "document/ui/vorlindel_view.h"
#include "document/vorlindel_doc.h"
#include "editor/ui/editor_font.h"
#include "panes/file_group.h"
#include "panes/ui/dlg_file_group_manager.h"
#include "panes/ui/tree_ctrl_vl.h"
#include "platform/message_box.h"
#include "platform/native_path.h"
#include "platform/no_destructor.h"
#include "platform/ui/color_ref.h"
#include "platform/ui/image_list.h"
#include "platform/window_messages.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QVBoxLayout>

namespace {

// Both bits count as a mark, so clearing uses this mask with state 0 and leaves neither behind.
constexpr int MARK_MASK = CTreeCtrlVL::TVIS_SELECTED | CTreeCtrlVL::TVIS_DROPHILITED;
// The pane's images come from the second strip of the application's list.
constexpr int SECOND_STRIP = 11;
// Shared by OnCaretChanged and OnOK, so that choosing a node and pressing Enter activate a
// document in the same way.
constexpr int ACTIVATE_FROM_TREE = ADP_ACTIVATE | 0x2 | ADP_REMEMBER_FOLDER;
const NoDestructor<QString> kRemotePrefixStorage(QStringLiteral("FTP:\\\\"));
const QString& kRemotePrefix = *kRemotePrefixStorage;

// While no runner is set, OnContextMenu shows the menu itself.
NoDestructor<CDlgFileListTree::MenuRunner> g_menuRunnerStorage;
CDlgFileListTree::MenuRunner& g_menuRunner = *g_menuRunnerStorage;

QString Tr(const char* psz) { return CGlobalComponent::TranslateText(QString::fromUtf8(psz)); }

// The same order on every machine: case-insensitive, then by code unit.
int CompareNodeTexts(const QString& a, const QString& b)
{
    // The second comparison breaks ties: "A.txt" and "a.txt" are equal in the first and then
    // "A.txt" comes first. The result is 0 only for identical texts, so the order does not depend
    // on which was added first.
    const int n = QString::compare(a, b, Qt::CaseInsensitive);
    return n != 0 ? n : QString::compare(a, b, Qt::CaseSensitive);
}

// A file system path cannot hold NUL, so the key shows where the folder ends: "/a/" and "b" give
// "/a/", NUL, "b".
QString FileKey(const QString& strDir, const QString& strFile) { return strDir + QChar(u'\0') + strFile; }

// Roots have no parent, so a folder never counts as a file, not even in the moment before its
// first child is inserted.
bool IsFileNode(const QTreeWidgetItem* pNode) { return pNode->parent() && pNode->childCount() == 0; }

} // namespace

// Qt::Widget takes away the window flag a QDialog normally has, so the pane can sit inside its
// parent.
CDlgFileListTree::CDlgFileListTree(QWidget* pParent) : QDialog(pParent, Qt::Widget)
{
    setObjectName(QStringLiteral("CDlgFileListTree"));
    m_pTree = new CTreeCtrlVL(this);
    m_pTree->setObjectName(QStringLiteral("1045"));
    auto* pLayout = new QVBoxLayout(this);
    pLayout->setContentsMargins(0, 0, 0, 0);
    pLayout->addWidget(m_pTree);
    if (const QFont* pFont = GetEditorFont())
        CGlobalComponentFonts::SetFontRecursive(this, *pFont);
    if (CImageList* pImages = GetAppImageList())
        m_pTree->setIconSize(pImages->GetImageSize());
    connect(m_pTree, &CTreeCtrlVL::CaretChanged, this, [this](QTreeWidgetItem* pNew) { OnCaretChanged(pNew); });
    // The folder's image follows its open state through these two signals, whoever opens or closes
    // it.
    connect(m_pTree, &QTreeWidget::itemExpanded, this,
            [this](QTreeWidgetItem* pNode) { SetImage(pNode, IMAGE_FOLDER); });
    connect(m_pTree, &QTreeWidget::itemCollapsed, this,
            [this](QTreeWidgetItem* pNode) { SetImage(pNode, IMAGE_FOLDER_COLLAPSED); });
    connect(m_pTree, &CTreeCtrlVL::ContextMenuRequested, this, [this](const QPoint& pt) { OnContextMenu(pt); });
    // The tree's own action (a folder opens or closes) runs first; the view
    // takes the focus after it.
    connect(m_pTree, &QTreeWidget::itemDoubleClicked, this, [] {
        if (CDocFrameServices* pFrame = GetDocFrameServices())
            PostMessage(pFrame->GetMainFrameTarget(), WM_FOCUS_ACTIVE_VIEW);
    });
}

CDlgFileListTree::~CDlgFileListTree()
{
    // The tree's item deletions must not reach a half-destroyed pane.
    ++m_nQuiet;
    m_pCurrent = nullptr;
}

void CDlgFileListTree::SetMenuRunnerForTests(MenuRunner runner) { g_menuRunner = std::move(runner); }

// ---- Paths ----

void CDlgFileListTree::SplitPath(const QString& strPath, QString& strDir, QString& strFile)
{
    // "\" separates only in remote names: a local Linux name may hold it.
    qsizetype nSplit = strPath.lastIndexOf(u'/');
    if (nSplit < 0 && strPath.startsWith(kRemotePrefix))
        nSplit = strPath.lastIndexOf(u'\\');
    // The separator stays with the folder: "/home/x/a.txt" gives "/home/x/" and "a.txt". A bare
    // name such as "Untitled" has no separator (nSplit is -1) and takes the other branch.
    if (nSplit > 0) {
        strDir = strPath.left(nSplit + 1);
        strFile = strPath.mid(nSplit + 1);
    } else {
        // The translated label is also the key in m_dirs, so documents without a folder share one
        // root.
        strDir = Tr("New File");
        strFile = strPath;
    }
}

// The leading "::" picks the global function; without it the method would call itself.
QString CDlgFileListTree::FileNameOfPath(const QString& strPath) { return ::FileNameOfPath(strPath); }

QTreeWidgetItem* CDlgFileListTree::FindNode(const QString& strPath, QTreeWidgetItem** ppDir) const
{
    QString strDir, strFile;
    SplitPath(strPath, strDir, strFile);
    // The folder is reported even when the file is not found. value() gives null for an unknown
    // key and adds no entry to the map.
    if (ppDir)
        *ppDir = m_dirs.value(strDir);
    return m_files.value(FileKey(strDir, strFile));
}

// ---- Nodes ----

namespace {

// The index at which a node of that text keeps its siblings sorted.
template <class At>
int SortedPosition(int nCount, const QString& strText, At at)
{
    // Binary search over siblings that must already be sorted. An equal text goes after the
    // existing one: for "c" among "a", "c", "d" the middle 1 moves nLow to 2, then "d" at 2 moves
    // nHigh to 2, and the result is 2.
    int nLow = 0, nHigh = nCount;
    while (nLow < nHigh) {
        const int nMid = (nLow + nHigh) / 2;
        if (CompareNodeTexts(at(nMid)->text(0), strText) <= 0)
            nLow = nMid + 1;
        else
            nHigh = nMid;
    }
    return nLow;
}

} // namespace

void CDlgFileListTree::SetImage(QTreeWidgetItem* pNode, int nImage)
{
    // The index is stored even when there is no image list, so IMAGE_ROLE tells the node's state
    // without an icon. The icon's place in the list is shifted by the strip: IMAGE_FOLDER is 11 +
    // 4 = 15.
    pNode->setData(0, IMAGE_ROLE, nImage);
    if (CImageList* pImages = GetAppImageList())
        pNode->setIcon(0, pImages->GetIcon(SECOND_STRIP + nImage));
}

void CDlgFileListTree::ShowText(QTreeWidgetItem* pNode)
{
    QString strDir, strFile;
    // The text is built afresh from the path and not from the old text, so marking a file as
    // modified twice still shows one "*".
    SplitPath(pNode->data(0, PATH_ROLE).toString(), strDir, strFile);
    strFile = DisplayPath(strFile);
    pNode->setText(0, pNode->data(0, MODIFIED_ROLE).toBool() ? strFile + u'*' : strFile);
}

void CDlgFileListTree::SelectNode(QTreeWidgetItem* pNode)
{
    // The old marks go first. If pNode is already the current node, clearing them later would wipe
    // out the mark set below.
    if (m_pCurrent)
        m_pTree->SetItemState(m_pCurrent, 0, MARK_MASK);
    m_pTree->SetCaretItem(pNode);
    // The mask names both bits but the state only one, so this sets the drop highlight and clears
    // the selected bit.
    m_pTree->SetItemState(pNode, CTreeCtrlVL::TVIS_DROPHILITED, MARK_MASK);
    m_pCurrent = pNode;
    m_pTree->SetAnchorItem(pNode);
}

int CDlgFileListTree::AddFile(const QString& strPath)
{
    QString strDir, strFile;
    SplitPath(strPath, strDir, strFile);
    QTreeWidgetItem* pDir = m_dirs.value(strDir);
    // A root is made with the first file of its folder, and RemoveFile deletes it with the last
    // one.
    if (!pDir) {
        // Nodes show names; the paths stay in the maps and PATH_ROLE.
        pDir = new QTreeWidgetItem(QStringList{DisplayPath(strDir)});
        SetImage(pDir, IMAGE_FOLDER);
        const int nAt = SortedPosition(m_pTree->topLevelItemCount(), pDir->text(0),
                                       [this](int i) { return m_pTree->topLevelItem(i); });
        m_pTree->insertTopLevelItem(nAt, pDir);
        // The map holds plain pointers to nodes the tree owns. Whoever deletes a node must also
        // take its key out, or later lookups would return a dangling pointer.
        m_dirs.insert(strDir, pDir);
    }
    const QString strKey = FileKey(strDir, strFile);
    QTreeWidgetItem* pFile = m_files.value(strKey);
    // A path already in the tree gets no second node; the call then only selects the existing one.
    if (!pFile) {
        pFile = new QTreeWidgetItem(QStringList{DisplayPath(strFile)});
        pFile->setData(0, PATH_ROLE, strPath);
        SetImage(pFile, IMAGE_PAGE);
        // The place is found by the displayed text, the same text the siblings are compared by.
        pDir->insertChild(
            SortedPosition(pDir->childCount(), pFile->text(0), [pDir](int i) { return pDir->child(i); }), pFile);
        m_files.insert(strKey, pFile);
    }
    SelectNode(pFile);
    return 1;
}

int CDlgFileListTree::RemoveFile(const QString& strPath)
{
    QString strDir, strFile;
    SplitPath(strPath, strDir, strFile);
    QTreeWidgetItem* pDir = m_dirs.value(strDir);
    QTreeWidgetItem* pFile = m_files.value(FileKey(strDir, strFile));
    // An unknown path changes nothing and is reported as -1.
    if (!pDir || !pFile)
        return -1;
    // The pane and the tree's anchor must let go of the node before it is deleted below.
    if (pFile == m_pCurrent) {
        m_pCurrent = nullptr;
        m_pTree->SetAnchorItem(nullptr);
    }
    // Qt moves the caret off a deleted node; that is no choice of the user.
    ++m_nQuiet;
    m_files.remove(FileKey(strDir, strFile));
    delete pFile;
    // A folder without files has no place in the tree, and without children it could not be told
    // from an unused root.
    if (pDir->childCount() == 0) {
        if (pDir == m_pCurrent)
            m_pCurrent = nullptr;
        m_dirs.remove(strDir);
        delete pDir;
    }
    // If the current node went away, the caret is cleared too, so the neighbour Qt moved it to
    // does not look chosen. This happens while m_nQuiet is still raised, so no document is
    // activated by it.
    if (!m_pCurrent)
        m_pTree->SetCaretItem(nullptr);
    --m_nQuiet;
    return 1;
}

int CDlgFileListTree::SelectFile(const QString& strPath, int nFlags)
{
    QTreeWidgetItem* pDir = nullptr;
    QTreeWidgetItem* pFile = FindNode(strPath, &pDir);
    if (!pDir || !pFile)
        return -1;
    // The flags work independently: one call can select the node, change its "*", do both or do
    // neither.
    if (nFlags & ADP_SELECT_IN_TREE)
        SelectNode(pFile);
    if (nFlags & (ADP_MARK_MODIFIED | ADP_UNMARK_MODIFIED)) {
        // With both modified flags given, marking wins. With neither, the earlier state stays.
        pFile->setData(0, MODIFIED_ROLE, (nFlags & ADP_MARK_MODIFIED) != 0);
        ShowText(pFile);
    }
    return 1;
}

int CDlgFileListTree::UpdateFileIcon(const QString& strPath)
{
    QTreeWidgetItem* pDir = nullptr;
    QTreeWidgetItem* pFile = FindNode(strPath, &pDir);
    // Here an unknown path gives 0, unlike the -1 of RemoveFile and SelectFile.
    if (!pDir || !pFile)
        return 0;
    CViewFrameServices* pFrame = GetViewFrameServices();
    // Without a frame or an open document for the path the image stays as it was, and the result
    // is still 1.
    if (CVorlindelDoc* pDoc = pFrame ? pFrame->FindDocumentByPath(strPath) : nullptr)
        SetImage(pFile, pDoc->IsEncrypted() ? IMAGE_LOCKED_PAGE : IMAGE_PAGE);
    return 1;
}

void CDlgFileListTree::SetColors(uint32_t crBackground, uint32_t crText)
{
    m_crBackground = crBackground;
    m_crText = crText;
    QPalette palette = m_pTree->palette();
    palette.setColor(QPalette::Base, ColorFromColorRef(crBackground));
    palette.setColor(QPalette::Text, ColorFromColorRef(crText));
    m_pTree->setPalette(palette);
    // The rows are painted on the viewport, so that is the widget to repaint.
    m_pTree->viewport()->update();
}

// ---- Choosing a node ----

void CDlgFileListTree::OnCaretChanged(QTreeWidgetItem* pNew)
{
    // RemoveFile and the destructor raise the counter while nodes are deleted; RemoveFile puts
    // m_pCurrent right by itself.
    if (m_nQuiet)
        return;
    if (m_pCurrent)
        m_pTree->SetItemState(m_pCurrent, 0, MARK_MASK);
    m_pCurrent = pNew;
    m_pTree->SetAnchorItem(pNew);
    // With several files marked the user is marking, not choosing.
    if (!m_pCurrent || MarkedFileCount(2) > 1)
        return;
    // AddFile stores PATH_ROLE on file nodes only. A folder therefore gives an empty path and
    // becomes current without activating anything.
    const QString strPath = m_pCurrent->data(0, PATH_ROLE).toString();
    if (CViewFrameServices* pFrame = GetViewFrameServices(); pFrame && !strPath.isEmpty())
        pFrame->ActivateDocumentByPath(strPath, ACTIVATE_FROM_TREE);
}

void CDlgFileListTree::OnOK()
{
    // Unlike OnCaretChanged, Enter does not look at the number of marked files: it activates the
    // current one even when several are marked.
    const QString strPath = m_pCurrent ? m_pCurrent->data(0, PATH_ROLE).toString() : QString();
    if (CViewFrameServices* pFrame = GetViewFrameServices(); pFrame && !strPath.isEmpty())
        pFrame->ActivateDocumentByPath(strPath, ACTIVATE_FROM_TREE);
}

void CDlgFileListTree::keyPressEvent(QKeyEvent* pEvent)
{
    // QDialog would use Enter for a default button and Escape for closing, so both are handled
    // before it sees them.
    switch (pEvent->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        OnOK();
        pEvent->accept();
        return;
    case Qt::Key_Escape:
        // The pane never closes itself.
        pEvent->accept();
        return;
    default:
        QDialog::keyPressEvent(pEvent);
    }
}

// ---- Marked files ----

void CDlgFileListTree::CollectFiles(const std::function<void(QTreeWidgetItem*, bool)>& fn) const
{
    // Folders are passed over, so the callers below see file nodes only, with their mark as the
    // second argument.
    m_pTree->ForEachVisibleItem([&](QTreeWidgetItem* pNode) {
        if (IsFileNode(pNode))
            fn(pNode, m_pTree->IsItemSelected(pNode) != 0);
        return true;
    });
}

QStringList CDlgFileListTree::MarkedPaths() const
{
    // The result holds path strings and not nodes, so it stays usable if a command causes nodes to
    // be deleted.
    QStringList paths;
    CollectFiles([&](QTreeWidgetItem* pNode, bool bMarked) {
        if (bMarked)
            paths << pNode->data(0, PATH_ROLE).toString();
    });
    return paths;
}

QStringList CDlgFileListTree::UnmarkedPaths() const
{
    QStringList paths;
    CollectFiles([&](QTreeWidgetItem* pNode, bool bMarked) {
        if (!bMarked)
            paths << pNode->data(0, PATH_ROLE).toString();
    });
    return paths;
}

QStringList CDlgFileListTree::MarkedFileNames() const
{
    QStringList names;
    for (const QString& strPath : MarkedPaths())
        if (QString strName = FileNameOfPath(strPath); !strName.isEmpty())
            names << strName;
    return names;
}

int CDlgFileListTree::MarkedFileCount(int nLimit) const
{
    // The marks are few next to the nodes: count them, not the tree.
    int nCount = 0;
    for (QTreeWidgetItem* pNode : m_pTree->GetMarkedItems()) {
        // The count rises only for a visible file node, as && stops at the first false test. The
        // default limit of -1 is never reached, so all are counted.
        if (IsFileNode(pNode) && CTreeCtrlVL::IsItemVisible(pNode) && ++nCount == nLimit)
            break;
    }
    return nCount;
}

// ---- Context menu ----

QMenu* CDlgFileListTree::CreateContextMenu(const QPoint& ptScreen)
{
    // A right click on an unmarked node marks it alone; the caret stays.
    QTreeWidgetItem* pHit = m_pTree->itemAt(m_pTree->viewport()->mapFromGlobal(ptScreen));
    if (pHit && !m_pTree->IsItemSelected(pHit)) {
        // The loop takes marks away, so it walks a copy and not the collection those calls affect.
        const QList<QTreeWidgetItem*> marked(m_pTree->GetMarkedItems().begin(), m_pTree->GetMarkedItems().end());
        for (QTreeWidgetItem* pNode : marked)
            if (IsFileNode(pNode) && CTreeCtrlVL::IsItemVisible(pNode))
                m_pTree->SetItemState(pNode, 0, MARK_MASK);
        m_pTree->SetItemState(pHit, MARK_MASK, MARK_MASK);
    }
    // Counted after the right click has changed the marks, so the items are enabled for what the
    // commands will work on.
    const int nMarked = MarkedFileCount();
    const bool bAnyNode = m_pTree->topLevelItemCount() > 0;

    auto* pMenu = new QMenu(this);
    pMenu->setObjectName(QStringLiteral("184"));
    struct struItem {
        int nID;
        const char* pszText;
        bool bEnabled;
        bool bSeparatorAfter;
    };
    // With one file marked, the copy and close items are enabled but comparing is not, as it needs
    // two. Close All asks only for a node in the tree.
    const struItem items[] = {
        {ID_CLOSE_SELECTED, "Close Selected Files", nMarked >= 1, false},
        {ID_CLOSE_UNSELECTED, "Close All Except the Selected Files", nMarked >= 1, false},
        {ID_CLOSE_ALL, "Close All", bAnyNode, true},
        {ID_SAVE_AS_OLD_STRUCTURE, "Save As with Old Di&rectory Structure...", nMarked >= 1, true},
        {ID_COMPARE_SELECTED, "Compare and Merge Selected Files...", nMarked >= 2, true},
        {ID_COPY_FILE_NAME, "Copy File &Name", nMarked >= 1, false},
        {ID_COPY_FILE_PATH, "C&opy File Path", nMarked >= 1, true},
    };
    for (const struItem& item : items) {
        QAction* pAction = pMenu->addAction(Tr(item.pszText));
        pAction->setData(item.nID);
        pAction->setObjectName(QString::number(item.nID));
        pAction->setEnabled(item.bEnabled);
        // The id is captured by value, because the items array is gone by the time the user picks
        // an action.
        connect(pAction, &QAction::triggered, this, [this, nID = item.nID] { OnCommand(nID); });
        if (item.bSeparatorAfter)
            pMenu->addSeparator();
    }
    QMenu* pGroups = pMenu->addMenu(Tr("Add to File Group/Bookmark"));
    pGroups->setObjectName(QStringLiteral("groups"));
    // Disabling the submenu's own action keeps it from being opened when there is nothing to add.
    pGroups->menuAction()->setEnabled(nMarked >= 1);
    for (const struFileGroupMenuItem& item : FileGroupMenuItems()) {
        // An id of 0 stands for a separator. The other ids go to OnCommand like those of the main
        // menu.
        if (item.nID == 0) {
            pGroups->addSeparator();
            continue;
        }
        QAction* pAction = pGroups->addAction(item.strText);
        pAction->setData(item.nID);
        pAction->setObjectName(QString::number(item.nID));
        connect(pAction, &QAction::triggered, this, [this, nID = item.nID] { OnCommand(nID); });
    }
    return pMenu;
}

void CDlgFileListTree::OnContextMenu(const QPoint& ptScreen)
{
    QMenu* pMenu = CreateContextMenu(ptScreen);
    if (g_menuRunner)
        g_menuRunner(pMenu);
    else
        pMenu->exec(ptScreen);
    // Deletion waits for the event loop, so the menu outlives the action handlers that run while
    // it is shown.
    pMenu->deleteLater();
}

QString CDlgFileListTree::GroupText() const
{
    CViewFrameServices* pFrame = GetViewFrameServices();
    QString strText;
    for (const QString& strPath : MarkedPaths()) {
        CVorlindelDoc* pDoc = pFrame ? pFrame->FindDocumentByPath(strPath) : nullptr;
        auto* pView = pDoc ? dynamic_cast<CVorlindelView*>(pDoc->GetFirstView()) : nullptr;
        // Builds one line per marked file: the path, the view's position tag and CR LF. A file
        // without an open document or without a view of this class adds no line.
        if (pView)
            strText += strPath + pView->GetPositionTag() + QStringLiteral("\r\n");
    }
    return strText;
}

void CDlgFileListTree::CopyToClipboard(const QStringList& entries)
{
    QString strText;
    for (const QString& strEntry : entries)
        strText += strEntry + QString::fromUtf16(CLIPBOARD_LINE_END);
    if (QClipboard* pClipboard = QGuiApplication::clipboard())
        pClipboard->setText(strText);
}

void CDlgFileListTree::OnCommand(int nID)
{
    // May be null. Closing and comparing then do nothing, while copying still works from the tree
    // alone.
    CViewFrameServices* pFrame = GetViewFrameServices();
    switch (nID) {
    case ID_CLOSE_SELECTED:
        if (pFrame)
            pFrame->CloseDocumentsByPath(MarkedPaths());
        return;
    case ID_CLOSE_UNSELECTED:
        if (pFrame)
            pFrame->CloseDocumentsByPath(UnmarkedPaths());
        return;
    case ID_CLOSE_ALL:
        if (pFrame)
            pFrame->CloseAllDocuments();
        return;
    case ID_COMPARE_SELECTED:
        if (pFrame) {
            // The list needs a name of its own, as its address is passed to the call below.
            const QStringList paths = MarkedPaths();
            pFrame->CompareAndMergeFiles(&paths);
        }
        return;
    case ID_SAVE_AS_OLD_STRUCTURE: {
        CDlgSaveAsWithOldDirectoryStructure dlg(this);
        for (const QString& strPath : MarkedPaths())
            dlg.AddSourceFile(strPath);
        dlg.DoModal();
        return;
    }
    case ID_COPY_FILE_NAME:
        CopyToClipboard(MarkedFileNames());
        return;
    case ID_COPY_FILE_PATH:
        CopyToClipboard(MarkedPaths());
        return;
    case ID_FILE_GROUP_MORE:
        // The dialog is shown first and the frame tested after it, so editing works without a
        // frame. The pane is refreshed only after Save, as Cancel changes no group.
        if (ShowFileGroupManager(nullptr, GroupText()) == IDOK && pFrame)
            pFrame->RefreshFileGroupPane();
        return;
    default:
        // Group ids run from ID_FILE_GROUP_FIRST up to, but not including, ID_FILE_GROUP_MORE. The
        // difference is the zero-based group index: the first id gives 0, the third gives 2.
        if (nID >= ID_FILE_GROUP_FIRST && nID < ID_FILE_GROUP_MORE)
            SetFileGroupPathList(nID - ID_FILE_GROUP_FIRST, GroupText());
        return;
    }
}
