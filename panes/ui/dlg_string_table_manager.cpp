/*
 * Runs the modal editor of the string table on a working copy, g_StringTableEdit, which Save
 * commits and Cancel leaves uncommitted. DoModal builds the window, fills it and blocks until it
 * closes. Three places hold a string's data: the working copy, the member texts and the controls.
 * ShowString loads the members from the working copy, and UpdateData moves them to the controls or
 * back. Handlers that change the table alter the working copy first, then refill the lists, show a
 * string again and set m_bModified. The indices m_nCurCategory and m_nCurString say which entry
 * the fields belong to.
 */
#include "panes/ui/dlg_string_table_manager.h"

#include "core/global_component.h"
#include "panes/block_move.h"
#include "panes/string_table.h"
#include "panes/ui/manager_controls.h"
#include "platform/message_box.h"
#include "platform/no_destructor.h"

#include <QCheckBox>
#include <QDialog>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

namespace {
NoDestructor<CDlgStringTableManager> g_dlgStringTableManagerStorage;
}  // namespace
// Dynamic initialization within one file runs in order of definition, so the storage above must
// stay defined before this reference.
CDlgStringTableManager& g_dlgStringTableManager = *g_dlgStringTableManagerStorage;

namespace {

// Both text limits bind the user's edits only: a longer text from the table is shown whole and can
// be edited up to its own length. A line break in a multi-line text counts as two.
constexpr int kNameLimit = 100;
constexpr int kTextLimit = 4000;
constexpr int kListExtent = 10000;

QString Tr(const char* psz) { return CGlobalComponent::TranslateText(QString::fromUtf8(psz)); }

QLabel* NewLabel(QWidget* pParent, const char* pszName)
{
    auto* pLabel = new QLabel(pParent);
    pLabel->setObjectName(QString::fromLatin1(pszName));
    // Keeps Qt from detecting rich text, so a translated caption that holds tags is shown
    // literally.
    pLabel->setTextFormat(Qt::PlainText);
    return pLabel;
}

QPushButton* NewButton(QWidget* pParent, const char* pszName, const char* pszText)
{
    auto* pButton = new QPushButton(Tr(pszText), pParent);
    pButton->setObjectName(QString::fromLatin1(pszName));
    return pButton;
}

QLineEdit* NewLineField(QWidget* pParent, const char* pszName)
{
    auto* pEdit = new QLineEdit(pParent);
    pEdit->setObjectName(QString::fromLatin1(pszName));
    LimitLineField(pEdit, kNameLimit);
    return pEdit;
}

} // namespace

CDlgStringTableManager::CDlgStringTableManager() = default;

CDlgStringTableManager::~CDlgStringTableManager() = default;

// The window lives on the stack and owns the controls, so the control pointers are good only until
// this returns, and the next call sets them anew. The texts and indices are members and survive.
// OnInitDialog writes to the controls, so it has to follow BuildWindow.
int CDlgStringTableManager::DoModal(QWidget* pParent)
{
    CManagerWindow window(pParent);
    window.setObjectName(QStringLiteral("CDlgStringTableManager"));
    window.setModal(true);
    // Routes the window's own accept and reject to the handlers of Save and Cancel, which may
    // decline to close it.
    window.m_onAccept = [this] { OnOK(); };
    window.m_onReject = [this] { OnCancel(); };
    m_pWindow = &window;
    BuildWindow();
    OnInitDialog();
    const int nResult = window.exec();
    m_pWindow = nullptr;
    // A result other than IDOK counts as a cancel, so callers see just two values.
    return nResult == IDOK ? IDOK : IDCANCEL;
}

void CDlgStringTableManager::BuildWindow()
{
    QDialog* pWin = m_pWindow;
    m_pCategoryList = new CManagerList(pWin, kListExtent);
    m_pCategoryList->setObjectName(QStringLiteral("1168"));
    m_pStringList = new CManagerList(pWin, kListExtent);
    m_pStringList->setObjectName(QStringLiteral("1464"));
    m_pCategoryName = NewLineField(pWin, "1108");
    m_pStringName = NewLineField(pWin, "1107");
    m_pDeleteSelectedText = new QCheckBox(pWin);
    m_pDeleteSelectedText->setObjectName(QStringLiteral("1179"));
    m_pValueLabel = NewLabel(pWin, "1171");
    m_pStringValue = new CCrLfEdit(pWin, kTextLimit);
    m_pStringValue->setObjectName(QStringLiteral("1172"));
    m_pAfterLabel = NewLabel(pWin, "1180");
    m_pStringAfter = new CCrLfEdit(pWin, kTextLimit);
    m_pStringAfter->setObjectName(QStringLiteral("1178"));

    // The letters after "&" are the keyboard shortcuts and differ from button to button: U and p
    // for the two Move Up buttons, w and n for Move Down, D and l for Delete. A new button needs a
    // letter not yet taken.
    auto* pCategoryUp = NewButton(pWin, "1175", "Move &Up");
    auto* pCategoryDown = NewButton(pWin, "1176", "Move Do&wn");
    auto* pCategoryDelete = NewButton(pWin, "1463", "&Delete");
    auto* pStringUp = NewButton(pWin, "1465", "Move U&p");
    auto* pStringDown = NewButton(pWin, "1466", "Move Dow&n");
    auto* pStringDelete = NewButton(pWin, "1467", "De&lete");
    auto* pAdd = NewButton(pWin, "1173", "&Add");
    auto* pModify = NewButton(pWin, "1174", "&Modify");
    auto* pSave = NewButton(pWin, "1", "&Save");
    auto* pCancel = NewButton(pWin, "2", "Cancel");
    // Enter outside the multi-line fields cancels.
    pCancel->setDefault(true);

    auto* pCategoryColumn = new QVBoxLayout;
    auto* pCategoryLabel = NewLabel(pWin, "1167");
    pCategoryLabel->setText(Tr("Category List:"));
    pCategoryColumn->addWidget(pCategoryLabel);
    pCategoryColumn->addWidget(m_pCategoryList, 1);
    for (QPushButton* p : {pCategoryUp, pCategoryDown, pCategoryDelete})
        pCategoryColumn->addWidget(p);
    auto* pStringColumn = new QVBoxLayout;
    auto* pStringLabel = NewLabel(pWin, "1140");
    pStringLabel->setText(Tr("String List:"));
    pStringColumn->addWidget(pStringLabel);
    pStringColumn->addWidget(m_pStringList, 1);
    for (QPushButton* p : {pStringUp, pStringDown, pStringDelete})
        pStringColumn->addWidget(p);

    auto* pFields = new QGridLayout;
    auto* pCategoryNameLabel = NewLabel(pWin, "1169");
    pCategoryNameLabel->setText(Tr("Category Name:"));
    auto* pStringNameLabel = NewLabel(pWin, "1170");
    pStringNameLabel->setText(Tr("String Name:"));
    m_pDeleteSelectedText->setText(Tr("Delete Selected Text"));
    m_pAfterLabel->setText(Tr("String after Selection:"));
    // nRow advances only after the last widget of a row. The category name goes to row 1, column 0
    // without advancing, then its "*" to row 1, column 1, and the next label starts row 2.
    int nRow = 0;
    pFields->addWidget(pCategoryNameLabel, nRow++, 0);
    pFields->addWidget(m_pCategoryName, nRow, 0);
    pFields->addWidget(new QLabel(QStringLiteral("*"), pWin), nRow++, 1);
    pFields->addWidget(pStringNameLabel, nRow++, 0);
    pFields->addWidget(m_pStringName, nRow, 0);
    pFields->addWidget(new QLabel(QStringLiteral("*"), pWin), nRow++, 1);
    pFields->addWidget(m_pDeleteSelectedText, nRow++, 0, 1, 2);
    pFields->addWidget(m_pValueLabel, nRow++, 0);
    pFields->addWidget(m_pStringValue, nRow++, 0);
    pFields->addWidget(m_pAfterLabel, nRow++, 0);
    pFields->addWidget(m_pStringAfter, nRow++, 0);
    pFields->addWidget(pAdd, nRow++, 0);
    pFields->addWidget(pModify, nRow++, 0);

    auto* pTop = new QHBoxLayout;
    pTop->addLayout(pCategoryColumn);
    pTop->addLayout(pStringColumn);
    pTop->addLayout(pFields);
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

    // setTabOrder links one pair at a time, so the loop hands each widget on as the predecessor of
    // the next. Focus runs from the fields through the buttons and reaches the two lists last.
    QWidget::setTabOrder(m_pCategoryName, m_pStringName);
    QWidget* pPrevious = m_pStringName;
    for (QWidget* p : std::initializer_list<QWidget*>{m_pDeleteSelectedText, m_pStringValue, m_pStringAfter, pAdd,
                                                      pModify, pStringUp, pStringDown, pStringDelete, pCategoryUp,
                                                      pCategoryDown, pCategoryDelete, pSave, pCancel,
                                                      m_pCategoryList, m_pStringList}) {
        QWidget::setTabOrder(pPrevious, p);
        pPrevious = p;
    }

    // SetRows and SetCaretRow do not trigger these callbacks. Code that refills a list must
    // therefore update the fields itself.
    m_pCategoryList->m_onSelectionChanged = [this] { OnCategorySelectionChanged(); };
    m_pStringList->m_onSelectionChanged = [this] { OnStringSelectionChanged(); };
    // The clicked signal comes from the user only, unlike toggled, so setChecked in UpdateData
    // does not run the handler and ShowString applies the rule explicitly. With pWin as context
    // the connections end with the window and do not pile up over several showings.
    QObject::connect(m_pDeleteSelectedText, &QCheckBox::clicked, pWin, [this] { OnDeleteSelectedTextClicked(); });
    QObject::connect(pAdd, &QPushButton::clicked, pWin, [this] { OnAdd(); });
    QObject::connect(pModify, &QPushButton::clicked, pWin, [this] { OnModify(); });
    QObject::connect(pCategoryUp, &QPushButton::clicked, pWin, [this] { OnMoveCategories(true); });
    QObject::connect(pCategoryDown, &QPushButton::clicked, pWin, [this] { OnMoveCategories(false); });
    QObject::connect(pCategoryDelete, &QPushButton::clicked, pWin, [this] { OnDeleteCategories(); });
    QObject::connect(pStringUp, &QPushButton::clicked, pWin, [this] { OnMoveStrings(true); });
    QObject::connect(pStringDown, &QPushButton::clicked, pWin, [this] { OnMoveStrings(false); });
    QObject::connect(pStringDelete, &QPushButton::clicked, pWin, [this] { OnDeleteStrings(); });
    QObject::connect(pSave, &QPushButton::clicked, pWin, [this] { OnOK(); });
    QObject::connect(pCancel, &QPushButton::clicked, pWin, [this] { OnCancel(); });
}

// Puts the texts of the last showing into the controls, then begins a new edit and loads the first
// row of both lists over them. Filling a list is silent, hence the two explicit handler calls. If
// there is no category, ShowString returns early and the old texts stay in the fields.
void CDlgStringTableManager::OnInitDialog()
{
    UpdateData(false);
    m_nCurCategory = 0;
    m_nCurString = 0;
    m_bModified = 0;
    BeginStringTableEdit();
    m_pCategoryList->SetRows(g_StringTableEdit.m_arrCategories);
    m_pStringList->SetRows({});
    OnCategorySelectionChanged();
    OnStringSelectionChanged();
    // Repeats what ShowString does, for the case where it returned early and the labels have not
    // yet been matched to the check box.
    ApplyCheckBoxRule();
    m_pWindow->setWindowTitle(Tr("Edit String Table"));
}

void CDlgStringTableManager::UpdateData(bool bSaveAndValidate)
{
    // Handlers that judge or store the typed texts work on the members, so they must read the
    // controls first; otherwise they would see what was last shown or read.
    if (bSaveAndValidate) {
        m_strCategoryName = m_pCategoryName->text();
        m_strStringName = m_pStringName->text();
        m_strStringValue = m_pStringValue->GetText();
        m_bDeleteSelectedText = m_pDeleteSelectedText->isChecked() ? 1 : 0;
        m_strStringAfter = m_pStringAfter->GetText();
    } else {
        SetLineFieldText(m_pCategoryName, m_strCategoryName);
        SetLineFieldText(m_pStringName, m_strStringName);
        m_pStringValue->SetText(m_strStringValue);
        m_pDeleteSelectedText->setChecked(m_bDeleteSelectedText != 0);
        m_pStringAfter->SetText(m_strStringAfter);
    }
}

void CDlgStringTableManager::FillCategoryList(int nIndex, bool bSelect)
{
    m_pCategoryList->SetRows(g_StringTableEdit.m_arrCategories);
    // With no category left FillStringList finds nothing and returns early, so the string list and
    // the text fields are emptied here.
    if (g_StringTableEdit.GetCategoryCount() == 0) {
        m_pStringList->SetRows({});
        m_strCategoryName.clear();
        m_strStringName.clear();
        m_strStringValue.clear();
        m_strStringAfter.clear();
        UpdateData(false);
    }
    // With bSelect false the caller has already set m_nCurCategory and nIndex is ignored. The
    // caret is put back in both cases because SetRows moved it to row 0.
    if (bSelect && nIndex >= 0)
        m_nCurCategory = nIndex;
    m_pCategoryList->SetCaretRow(m_nCurCategory);
}

void CDlgStringTableManager::FillStringList(int nCategory, int nString, bool bSelect)
{
    const CStringTableCategory* pCategory = g_StringTableEdit.GetCategory(nCategory);
    if (!pCategory)
        return;
    m_pStringList->SetRows(pCategory->m_arrNames);
    // Clamps to the last string: index 5 in a category of 3 becomes 2. An empty category gives -1,
    // which leaves m_nCurString as it was, and SetCaretRow ignores a row the list does not have.
    nString = std::min(nString, pCategory->GetCount() - 1);
    if (bSelect && nString >= 0)
        m_nCurString = nString;
    m_pStringList->SetCaretRow(m_nCurString);
}

// Loads one string into the members and from there into the controls, replacing whatever was
// typed. A missing category or a negative index changes nothing; an index past the end shows the
// last string.
void CDlgStringTableManager::ShowString(int nCategory, int nString)
{
    const CStringTableCategory* pCategory = g_StringTableEdit.GetCategory(nCategory);
    if (!pCategory || nString < 0)
        return;
    m_strCategoryName = g_StringTableEdit.GetCategoryName(nCategory);
    nString = std::min(nString, pCategory->GetCount() - 1);
    // The category exists but is empty: its name stays in the field, ready for a first string,
    // while name and value are cleared and the check box returns to its default. m_nCurString is
    // not touched.
    if (nString < 0) {
        m_strStringName.clear();
        m_strStringValue.clear();
        m_bDeleteSelectedText = 1;
        UpdateData(false);
        ApplyCheckBoxRule();
        return;
    }
    m_strStringName = pCategory->m_arrNames[nString];
    m_strStringValue = pCategory->m_arrValues[nString];
    m_strStringAfter = pCategory->m_arrAfterTexts[nString];
    m_bDeleteSelectedText = pCategory->m_arrFlags[size_t(nString)] ? 1 : 0;
    UpdateData(false);
    // Has to follow UpdateData, since the rule reads the check box control and not the member.
    ApplyCheckBoxRule();
    m_nCurString = nString;
}

void CDlgStringTableManager::ApplyCheckBoxRule()
{
    const bool bChecked = m_pDeleteSelectedText->isChecked();
    m_pValueLabel->setText(bChecked ? Tr("String Value:") : Tr("String before Selection:"));
    m_pAfterLabel->setEnabled(!bChecked);
    m_pStringAfter->setEnabled(!bChecked);
    // The text after the selection has a use only when the selected text is kept. Checking the box
    // discards it, and unchecking does not bring it back.
    if (bChecked)
        m_pStringAfter->SetText(QString());
}

void CDlgStringTableManager::OnDeleteSelectedTextClicked() { ApplyCheckBoxRule(); }

void CDlgStringTableManager::ShowError(const char* pszText)
{
    PlatformMessageBox(Tr(pszText), Tr("Error"), MB_OK | MB_ICONERROR);
}

// Tests the members, so UpdateData(true) must have run. It stops at the first empty text in the
// order category, name, value, reports it and moves the focus there. The text after the selection
// may be empty.
int CDlgStringTableManager::ValidateFields()
{
    const struct {
        const QString& strText;
        QWidget* pField;
        const char* pszMessage;
    } checks[] = {
        {m_strCategoryName, m_pCategoryName, "Category name can't be empty!"},
        {m_strStringName, m_pStringName, "String name can't be empty!"},
        {m_strStringValue, m_pStringValue, "String value can't be empty!"},
    };
    for (const auto& check : checks) {
        if (check.strText.isEmpty()) {
            ShowError(check.pszMessage);
            check.pField->setFocus();
            return 0;
        }
    }
    return 1;
}

int CDlgStringTableManager::CheckMarkers(bool bReport)
{
    // The file has no escapes: such a text would not read back.
    if (!HasStringTableMarker(m_strCategoryName, m_strStringName, m_strStringValue, m_strStringAfter))
        return 1;
    if (bReport)
        ShowError("The string can't contain \"<<>>\" or \"<<<>>>\" at the end of a line!");
    return 0;
}

// Leaves category, name and value all empty, which OnOK takes as nothing pending and saves without
// validating the fields.
void CDlgStringTableManager::ClearFields()
{
    m_strCategoryName.clear();
    m_strStringName.clear();
    m_strStringValue.clear();
    m_strStringAfter.clear();
    m_bDeleteSelectedText = 1;
    UpdateData(false);
    ApplyCheckBoxRule();
}

// The fields follow the caret row, not the selection, so they show one entry even when several
// rows are selected. GetCaretRow gives -1 for an empty list, which becomes 0 here.
void CDlgStringTableManager::OnCategorySelectionChanged()
{
    m_nCurCategory = std::max(0, m_pCategoryList->GetCaretRow());
    FillStringList(m_nCurCategory, 0, true);
    ShowString(m_nCurCategory, 0);
}

void CDlgStringTableManager::OnStringSelectionChanged()
{
    m_nCurString = std::max(0, m_pStringList->GetCaretRow());
    ShowString(m_nCurCategory, m_nCurString);
}

void CDlgStringTableManager::OnAdd() { AddTableString(true); }

void CDlgStringTableManager::OnModify() { ModifyTableString(true); }

// Appends the typed string, creating its category if the name is new. bReport false silences the
// refusals for a duplicate, a full table and markers, but ValidateFields reports in either case.
void CDlgStringTableManager::AddTableString(bool bReport)
{
    UpdateData(true);
    if (!ValidateFields() || !CheckMarkers(bReport))
        return;
    int nCategory = g_StringTableEdit.FindCategory(m_strCategoryName);
    if (nCategory < 0) {
        // The list is refilled after changes to the categories, so its row count stands for the
        // number in the working copy.
        if (m_pCategoryList->GetCount() > nMAX_STRING_CATEGORIES - 1) {
            if (bReport)
                ShowError("Category number has exceeded the maximum number.");
            return;
        }
        nCategory = g_StringTableEdit.AddCategory(m_strCategoryName);
        if (nCategory < 0)
            return;
    }
    m_nCurCategory = nCategory;
    CStringTableCategory* pCategory = g_StringTableEdit.GetCategory(nCategory);
    if (FindStringIndex(pCategory->m_arrNames, m_strStringName) >= 0) {
        if (bReport)
            ShowError("The string to add already exists!");
        return;
    }
    if (pCategory->GetCount() >= nMAX_STRINGS_PER_CATEGORY) {
        if (bReport)
            ShowError("String number has exceeded the maximum number.");
        return;
    }
    // Taken before Append, the count is the index the new string will get: with 5 strings present,
    // the new one is at 5.
    m_nCurString = pCategory->GetCount();
    pCategory->Append(m_strStringName, m_bDeleteSelectedText ? 1 : 0, m_strStringValue, m_strStringAfter);
    FillCategoryList(m_nCurCategory, true);
    FillStringList(m_nCurCategory, m_nCurString, true);
    ShowString(m_nCurCategory, m_nCurString);
    m_bModified = 1;
}

// Finds its target by the typed category and string names, not by the selected row. It therefore
// replaces the value, the text after the selection and the flag but cannot rename: a changed name
// is either not found or means another string.
void CDlgStringTableManager::ModifyTableString(bool bReport)
{
    UpdateData(true);
    if (!ValidateFields() || !CheckMarkers(bReport))
        return;
    const int nCategory = g_StringTableEdit.FindCategory(m_strCategoryName);
    if (nCategory < 0) {
        if (bReport)
            ShowError("The string to modify doesn't exist!");
        return;
    }
    m_nCurCategory = nCategory;
    CStringTableCategory* pCategory = g_StringTableEdit.GetCategory(nCategory);
    const int nString = FindStringIndex(pCategory->m_arrNames, m_strStringName);
    if (nString < 0) {
        if (bReport)
            ShowError("The string to modify doesn't exist!");
        return;
    }
    pCategory->m_arrValues[nString] = m_strStringValue;
    pCategory->m_arrAfterTexts[nString] = m_strStringAfter;
    pCategory->m_arrFlags[size_t(nString)] = m_bDeleteSelectedText ? 1 : 0;
    FillCategoryList(m_nCurCategory, true);
    FillStringList(m_nCurCategory, m_nCurString, true);
    ShowString(m_nCurCategory, m_nCurString);
    m_bModified = 1;
}

void CDlgStringTableManager::OnDeleteCategories()
{
    if (!m_pCategoryList->HasSelection()) {
        ShowError("Please select categories to delete!");
        return;
    }
    if (PlatformMessageBox(Tr("Are you sure to delete the selected categories?"), Tr("Corvantis"), MB_YESNO) != IDYES)
        return;
    const std::vector<char> marks = m_pCategoryList->GetSelectionMarks();
    // Goes from the last row down so that a removal does not shift rows still to be visited. With
    // rows 1 and 3 marked, removing 3 leaves 1 in place; removing 1 first would turn 3 into 2.
    for (int i = int(marks.size()) - 1; i >= 0; --i)
        if (marks[size_t(i)])
            g_StringTableEdit.RemoveCategory(i);
    FillCategoryList(0, true);
    FillStringList(0, 0, true);
    ShowString(0, 0);
    m_bModified = 1;
}

void CDlgStringTableManager::OnDeleteStrings()
{
    if (!m_pStringList->HasSelection()) {
        ShowError("Please select strings to delete!");
        return;
    }
    if (PlatformMessageBox(Tr("Are you sure to delete the selected strings?"), Tr("Corvantis"), MB_YESNO) != IDYES)
        return;
    if (CStringTableCategory* pCategory = g_StringTableEdit.GetCategory(m_nCurCategory)) {
        const std::vector<char> marks = m_pStringList->GetSelectionMarks();
        for (int i = std::min<int>(int(marks.size()), pCategory->GetCount()) - 1; i >= 0; --i)
            if (marks[size_t(i)])
                pCategory->RemoveAt(i);
    }
    FillStringList(m_nCurCategory, 0, true);
    ShowString(m_nCurCategory, 0);
    // Comes after ShowString, which has just loaded the first remaining string, so that the fields
    // end up empty.
    ClearFields();
    m_bModified = 1;
}

void CDlgStringTableManager::OnMoveCategories(bool bUp)
{
    if (!m_pCategoryList->HasSelection()) {
        ShowError("Please select categories to move!");
        return;
    }
    // One mark a row, however many rows the file gave.
    std::vector<char> marks = m_pCategoryList->GetSelectionMarks();
    // Found before the rows move, while the marks still describe the old order. If nothing were
    // marked it would equal the size, but the selection check above rules that out.
    const int nLowest = int(std::find(marks.begin(), marks.end(), 1) - marks.begin());
    MoveMarkedRows(marks, bUp, [](int i, int j) { g_StringTableEdit.SwapCategories(i, j); });
    // The current category follows the topmost selected row by one step and stops at the ends. Of
    // 5 rows, row 3 becomes 2 going up and 4 going down, while row 0 going up stays 0.
    m_nCurCategory = nLowest;
    if (bUp && nLowest > 0)
        m_nCurCategory = nLowest - 1;
    else if (!bUp && nLowest < int(marks.size()) - 1)
        m_nCurCategory = nLowest + 1;
    FillCategoryList(m_nCurCategory, false);
    FillStringList(m_nCurCategory, 0, false);
    ShowString(m_nCurCategory, 0);
    // Refilling the list resets its model and loses the selection, so it is restored last. That
    // lets the user press the button again to move the same rows further.
    m_pCategoryList->SelectRows(marks);
    m_pCategoryList->setFocus();
    m_bModified = 1;
}

void CDlgStringTableManager::OnMoveStrings(bool bUp)
{
    if (!m_pStringList->HasSelection()) {
        ShowError("Please select strings to move!");
        return;
    }
    std::vector<char> marks = m_pStringList->GetSelectionMarks();
    if (CStringTableCategory* pCategory = g_StringTableEdit.GetCategory(m_nCurCategory)) {
        // Brings the marks to exactly one per string of the category, whatever number of rows the
        // list gave.
        marks.resize(size_t(pCategory->GetCount()), 0);
        MoveMarkedRows(marks, bUp, [pCategory](int i, int j) { pCategory->Swap(i, j); });
    }
    // Unlike the category move, this steps the current string itself, not the topmost selected
    // one, and keeps it within the list.
    if (bUp && m_nCurString > 0)
        --m_nCurString;
    else if (!bUp && m_nCurString < int(marks.size()) - 1)
        ++m_nCurString;
    FillCategoryList(m_nCurCategory, false);
    FillStringList(m_nCurCategory, m_nCurString, false);
    ShowString(m_nCurCategory, m_nCurString);
    m_pStringList->SelectRows(marks);
    m_pStringList->setFocus();
    m_bModified = 1;
}

// Also takes over a string that was typed but not yet added. If one of category, name and value is
// filled, all three must be, or the window stays open and nothing is saved.
void CDlgStringTableManager::OnOK()
{
    UpdateData(true);
    if (!m_strCategoryName.isEmpty() || !m_strStringName.isEmpty() || !m_strStringValue.isEmpty()) {
        if (!ValidateFields() || !CheckMarkers(true))
            return;
        // The two silent calls together add or update. For an existing name the first stops at the
        // duplicate and the second overwrites it; for a new name the first appends and the second
        // writes the same values again.
        AddTableString(false);
        ModifyTableString(false);
    }
    // The commit must precede the save, as the edits are in the working copy until then.
    CommitStringTableEdit();
    SaveStringTable();
    m_pWindow->done(IDOK);
}

void CDlgStringTableManager::OnCancel()
{
    // Reads the controls so that typed texts are kept in the members for the next showing. Such
    // texts alone do not raise the question below, which depends on m_bModified. Answering yes
    // returns to the open window, where Save is still to be pressed.
    UpdateData(true);
    if (m_bModified &&
        PlatformMessageBox(Tr("You have made change to the string table. Do you want to save your changes?"),
                           Tr("Corvantis"), MB_YESNO) == IDYES)
        return;
    m_pWindow->done(IDCANCEL);
}

int ShowStringTableManager(QWidget* pParent) { return g_dlgStringTableManager.DoModal(pParent); }
