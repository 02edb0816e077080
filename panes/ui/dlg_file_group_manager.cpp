/*
 * Runs the modal window in which file groups, each a name and a list of paths, are added, changed,
 * deleted and reordered. The handlers work on two parallel edit lists, g_arrFileGroupNamesEdit and
 * g_arrFileGroupPathListsEdit, copied when the window opens; only OnOK commits and saves them.
 * UpdateData moves text between the fields and m_strName and m_strPathList, which the handlers
 * check and use through CheckEdits and FindName. After Add, Modify, Delete or a move the list
 * widget is refilled from the edit lists, and its selection callback puts the chosen group into
 * the fields.
 */
#include "panes/ui/dlg_file_group_manager.h"

#include "core/global_component.h"
#include "panes/block_move.h"
#include "panes/file_group.h"
#include "panes/ui/manager_controls.h"
#include "platform/message_box.h"
#include "platform/native_path.h"
#include "platform/no_destructor.h"

#include <QApplication>
#include <QDialog>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <functional>

namespace {
NoDestructor<CDlgFileGroupManager> g_dlgFileGroupManagerStorage;
}  // namespace
CDlgFileGroupManager& g_dlgFileGroupManager = *g_dlgFileGroupManagerStorage;

namespace {

constexpr int kNameLimit = 100;
constexpr int kPathListLimit = 49000;
constexpr int kListExtent = 1000;

QString Tr(const char* psz) { return CGlobalComponent::TranslateText(QString::fromUtf8(psz)); }

QLabel* NewLabel(QWidget* pParent, const char* pszName, const char* pszText)
{
    auto* pLabel = new QLabel(Tr(pszText), pParent);
    pLabel->setObjectName(QString::fromLatin1(pszName));
    // Without this Qt would guess the format and could render a translation that looks like markup
    // as rich text.
    pLabel->setTextFormat(Qt::PlainText);
    return pLabel;
}

QPushButton* NewButton(QWidget* pParent, const char* pszName, const char* pszText)
{
    auto* pButton = new QPushButton(Tr(pszText), pParent);
    pButton->setObjectName(QString::fromLatin1(pszName));
    return pButton;
}

} // namespace

CDlgFileGroupManager::CDlgFileGroupManager(QWidget* pParent) : m_pParent(pParent) {}

CDlgFileGroupManager::~CDlgFileGroupManager() = default;

int CDlgFileGroupManager::DoModal()
{
    CManagerWindow window(m_pParent ? m_pParent.data() : QApplication::activeWindow());
    window.setObjectName(QStringLiteral("CDlgFileGroupManager"));
    window.setModal(true);
    window.m_onAccept = [this] { OnOK(); };
    window.m_onReject = [this] { OnCancel(); };
    // Has to be set before BuildWindow and OnInitDialog, which both use it. The window and its
    // controls live only for this call, so the control pointers must not be used after it returns.
    m_pWindow = &window;
    BuildWindow();
    OnInitDialog();
    const int nResult = window.exec();
    m_pWindow = nullptr;
    return nResult == IDOK ? IDOK : IDCANCEL;
}

void CDlgFileGroupManager::BuildWindow()
{
    QDialog* pWin = m_pWindow;
    m_pList = new CManagerList(pWin, kListExtent);
    m_pList->setObjectName(QStringLiteral("1224"));
    m_pName = new QLineEdit(pWin);
    m_pName->setObjectName(QStringLiteral("1216"));
    LimitLineField(m_pName, kNameLimit);
    m_pPathList = new CCrLfEdit(pWin, kPathListLimit);
    m_pPathList->setObjectName(QStringLiteral("1218"));
    auto* pUp = NewButton(pWin, "1219", "Move &Up");
    auto* pDown = NewButton(pWin, "1220", "Move Do&wn");
    auto* pAdd = NewButton(pWin, "1221", "&Add");
    auto* pModify = NewButton(pWin, "1222", "&Modify");
    auto* pDelete = NewButton(pWin, "1223", "De&lete");
    auto* pSave = NewButton(pWin, "1", "&Save");
    auto* pCancel = NewButton(pWin, "2", "Cancel");
    pCancel->setDefault(true);

    auto* pLeft = new QVBoxLayout;
    pLeft->addWidget(NewLabel(pWin, "1214", "File Group/Bookmark List:"));
    pLeft->addWidget(m_pList, 1);
    auto* pMoves = new QHBoxLayout;
    pMoves->addWidget(pUp);
    pMoves->addWidget(pDown);
    pLeft->addLayout(pMoves);
    auto* pRight = new QGridLayout;
    pRight->addWidget(NewLabel(pWin, "1215", "File Group/Bookmark Name:"), 0, 0);
    pRight->addWidget(m_pName, 1, 0);
    pRight->addWidget(new QLabel(QStringLiteral("*"), pWin), 1, 1);
    pRight->addWidget(NewLabel(pWin, "1217", "File Path List:"), 2, 0);
    pRight->addWidget(m_pPathList, 3, 0);
    pRight->addWidget(new QLabel(QStringLiteral("*"), pWin), 3, 1, Qt::AlignTop);
    pRight->setRowStretch(3, 1);
    auto* pEditButtons = new QHBoxLayout;
    for (QPushButton* p : {pAdd, pModify, pDelete})
        pEditButtons->addWidget(p);
    pRight->addLayout(pEditButtons, 4, 0);
    auto* pTop = new QHBoxLayout;
    pTop->addLayout(pLeft, 1);
    pTop->addLayout(pRight, 2);
    auto* pLine = new QFrame(pWin);
    pLine->setObjectName(QStringLiteral("1082"));
    pLine->setFrameShape(QFrame::HLine);
    pLine->setFrameShadow(QFrame::Sunken);
    auto* pButtons = new QHBoxLayout;
    pButtons->addStretch();
    pButtons->addWidget(pSave);
    pButtons->addWidget(pCancel);
    auto* pMain = new QVBoxLayout(pWin);
    pMain->addLayout(pTop, 1);
    pMain->addWidget(pLine);
    pMain->addLayout(pButtons);
    pWin->resize(800, 550);

    m_pList->m_onSelectionChanged = [this] { OnSelectionChanged(); };
    QObject::connect(pUp, &QPushButton::clicked, pWin, [this] { OnMove(true); });
    QObject::connect(pDown, &QPushButton::clicked, pWin, [this] { OnMove(false); });
    QObject::connect(pAdd, &QPushButton::clicked, pWin, [this] { OnAdd(); });
    QObject::connect(pModify, &QPushButton::clicked, pWin, [this] { OnModify(); });
    QObject::connect(pDelete, &QPushButton::clicked, pWin, [this] { OnDelete(); });
    QObject::connect(pSave, &QPushButton::clicked, pWin, [this] { OnOK(); });
    QObject::connect(pCancel, &QPushButton::clicked, pWin, [this] { OnCancel(); });
}

void CDlgFileGroupManager::OnInitDialog()
{
    // The fields are filled first from the members, which matters when there are no groups:
    // OnSelectionChanged then returns early and that text stays.
    UpdateData(false);
    CopyFileGroupsToEdit();
    FillList(0);
    OnSelectionChanged();
    // The flag may still be set from an earlier run of the same object.
    m_bModified = 0;
    m_pWindow->setWindowTitle(Tr("Edit File Group/Bookmark"));
    if (!m_strInitialPathList.isEmpty()) {
        // Comes last so that the given paths replace those of the first group; the name is left
        // blank, and CheckEdits refuses to save until one is typed.
        ShowName(QString());
        m_pPathList->SetText(m_strInitialPathList);
    }
}

void CDlgFileGroupManager::UpdateData(bool bSaveAndValidate)
{
    if (bSaveAndValidate) {
        m_strName = TypedName();
        m_strPathList = m_pPathList->GetText();
    } else {
        ShowName(m_strName);
        m_pPathList->SetText(m_strPathList);
    }
}

void CDlgFileGroupManager::ShowName(const QString& strName)
{
    // The field shows DisplayPath(strName), which may differ from the name itself. The original is
    // kept so that TypedName can return it while the field still shows that text; otherwise
    // FindName would search for the displayed form and miss the group.
    m_strShownName = strName;
    SetLineFieldText(m_pName, DisplayPath(strName));
}

QString CDlgFileGroupManager::TypedName() const
{
    const QString strText = m_pName->text();
    return strText == DisplayPath(m_strShownName) ? m_strShownName : strText;
}

void CDlgFileGroupManager::FillList(int nSelect)
{
    m_pList->SetRows(FileGroupDisplayNames(g_arrFileGroupNamesEdit));
    if (nSelect >= 0 && nSelect < m_pList->GetCount())
        m_pList->SelectOnly(nSelect);
}

void CDlgFileGroupManager::OnSelectionChanged()
{
    const int nRow = m_pList->GetCaretRow();
    if (nRow < 0 || nRow >= g_arrFileGroupNamesEdit.size())
        return;
    ShowName(g_arrFileGroupNamesEdit[nRow]);
    m_pPathList->SetText(g_arrFileGroupPathListsEdit[nRow]);
}

void CDlgFileGroupManager::ShowError(const char* pszText)
{
    PlatformMessageBox(Tr(pszText), Tr("Error"), MB_OK | MB_ICONERROR);
}

int CDlgFileGroupManager::CheckEdits()
{
    // Callers rely on this: after a result of 1, m_strName and m_strPathList hold the current text
    // of both fields.
    UpdateData(true);
    if (m_strName.isEmpty()) {
        ShowError("File group/bookmark name can't be empty!");
        m_pName->setFocus();
        return 0;
    }
    if (m_strPathList.isEmpty()) {
        ShowError("File path list can't be empty!");
        m_pPathList->setFocus();
        return 0;
    }
    // The file has no escapes: such a list would not read back.
    if (HasFileGroupMarker(m_strPathList)) {
        ShowError("The file path list can't contain \"<<<>>>\" at the end of a line!");
        m_pPathList->setFocus();
        return 0;
    }
    return 1;
}

// Searches for m_strName, not the selected row, so the fields must have been read first. The match
// is exact and case-sensitive.
int CDlgFileGroupManager::FindName() const { return static_cast<int>(g_arrFileGroupNamesEdit.indexOf(m_strName)); }

void CDlgFileGroupManager::OnAdd()
{
    if (!CheckEdits())
        return;
    if (FindName() >= 0) {
        ShowError("The file group/bookmark to add already exists!");
        return;
    }
    if (g_arrFileGroupNamesEdit.size() >= nMAX_FILE_GROUPS) {
        ShowError("File group/bookmark number has exceeded the maximum number.");
        return;
    }
    g_arrFileGroupNamesEdit.append(m_strName);
    g_arrFileGroupPathListsEdit.append(m_strPathList);
    FillList(int(g_arrFileGroupNamesEdit.size()) - 1);
    m_bModified = 1;
}

void CDlgFileGroupManager::OnModify()
{
    if (!CheckEdits())
        return;
    const int nIndex = FindName();
    if (nIndex < 0) {
        ShowError("The file group/bookmark to modify doesn't exist!");
        return;
    }
    // The typed name picks the group, whatever row is selected, so this changes a path list but
    // never a name.
    g_arrFileGroupPathListsEdit[nIndex] = m_strPathList;
    FillList(nIndex);
    m_bModified = 1;
}

void CDlgFileGroupManager::OnDelete()
{
    if (!m_pList->HasSelection()) {
        ShowError("Please select file group/bookmark to delete!");
        return;
    }
    if (PlatformMessageBox(Tr("Are you sure to delete the selected file groups/bookmarks?"), Tr("Corvantis"),
                           MB_YESNO) != IDYES)
        return;
    // The marks have to be read before SetRows empties the list and the selection with it. Both
    // edit lists are then cut with the same marks, which keeps names and paths paired.
    const std::vector<char> marks = m_pList->GetSelectionMarks();
    // The list lets go of the names first, so they are not copied to be
    // changed.
    m_pList->SetRows({});
    RemoveMarkedRows(g_arrFileGroupNamesEdit, marks);
    RemoveMarkedRows(g_arrFileGroupPathListsEdit, marks);
    FillList(0);
    // FillList may just have put the first group into the fields. Empty fields make OnOK skip its
    // check; the text of a deleted group left there would be added again on Save.
    m_strName.clear();
    m_strPathList.clear();
    UpdateData(false);
    m_bModified = 1;
}

void CDlgFileGroupManager::OnMove(bool bUp)
{
    if (!m_pList->HasSelection()) {
        ShowError("Please select file groups/bookmarks to move!");
        return;
    }
    std::vector<char> marks = m_pList->GetSelectionMarks();
    m_pList->SetRows({});
    // Each swap is done in both lists so that a name keeps its paths.
    MoveMarkedRows(marks, bUp, [](int i, int j) {
        g_arrFileGroupNamesEdit.swapItemsAt(i, j);
        g_arrFileGroupPathListsEdit.swapItemsAt(i, j);
    });
    // Selects nothing, so that SelectRows alone sets the selection from the marks.
    FillList(-1);
    m_pList->SelectRows(marks);
    m_pList->setFocus();
    m_bModified = 1;
}

void CDlgFileGroupManager::OnOK()
{
    UpdateData(true);
    // A group typed but not yet added or modified is taken along: a known name gets the typed
    // paths, a new one is appended. Only two empty fields skip this; with just one filled,
    // CheckEdits shows an error and the window stays open.
    if (!m_strName.isEmpty() || !m_strPathList.isEmpty()) {
        if (!CheckEdits())
            return;
        const int nIndex = FindName();
        if (nIndex >= 0) {
            g_arrFileGroupPathListsEdit[nIndex] = m_strPathList;
        } else if (g_arrFileGroupNamesEdit.size() < nMAX_FILE_GROUPS) {
            g_arrFileGroupNamesEdit.append(m_strName);
            g_arrFileGroupPathListsEdit.append(m_strPathList);
        } else {
            // The typed group would be lost without a word.
            ShowError("File group/bookmark number has exceeded the maximum number.");
            return;
        }
    }
    CommitFileGroupEdits();
    SaveFileGroups();
    m_pWindow->done(IDOK);
}

void CDlgFileGroupManager::OnCancel()
{
    UpdateData(true);
    // Yes only goes back to the window; nothing is saved until Save is pressed. No closes it, and
    // the edit lists are copied afresh the next time it opens.
    if (m_bModified &&
        PlatformMessageBox(Tr("You have made change to the file group/bookmark. Do you want to save your changes?"),
                           Tr("Corvantis"), MB_YESNO) == IDYES)
        return;
    m_pWindow->done(IDCANCEL);
}

int ShowFileGroupManager(QWidget* pParent, const QString& strInitialPathList)
{
    // pParent is used only with an initial path list. A separate object then holds that list, so
    // it does not linger in the shared one for the next opening.
    if (strInitialPathList.isEmpty())
        return g_dlgFileGroupManager.DoModal();
    CDlgFileGroupManager dlg(pParent);
    dlg.SetInitialPathList(strInitialPathList);
    return dlg.DoModal();
}
