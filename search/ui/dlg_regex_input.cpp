/*
 * Builds a pattern and its target string from a list of segments. m_rows holds the segments and
 * the tree only shows them. Each command copies the tree's selection into the rows, changes the
 * rows, redraws the tree and rebuilds both strings, in that order. New segments come from
 * CDlgRegexInputSegment. Save builds the pattern from the rows once more but takes the target
 * string from its box, so the caller reads both after DoModal returns IDOK.
 */
#include "search/ui/dlg_regex_input.h"

#include "core/global_component.h"
#include "platform/message_box.h"
#include "search/ui/dialog_units.h"
#include "search/ui/dlg_regex_input_segment.h"

#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

namespace {

// The literal is read as Latin-1, so it must hold no character outside that set.
QString Tr(const char* psz) { return CGlobalComponent::TranslateText(QString::fromLatin1(psz)); }

} // namespace

CDlgRegexInput::CDlgRegexInput(QWidget* pParent) : QDialog(pParent)
{
    resize(DialogUnits(this, 0, 0, 400, 275).size());
    // The object name is what Control() searches for, so each id may be used once in this dialog.
    // The control comes back in its own type, which lets the members be set without a cast.
    const auto place = [this](auto* p, int nId, int x, int y, int cx, int cy) {
        p->setObjectName(QString::number(nId));
        p->setGeometry(DialogUnits(this, x, y, cx, cy));
        return p;
    };
    const auto button = [&](int nId, int x, int y) {
        auto* p = place(new QPushButton(this), nId, x, y, 70, 14);
        p->setAutoDefault(false);
        return p;
    };
    auto* pHelp = place(new QLabel(this), IDC_HELP, 8, 8, 384, 58);
    pHelp->setWordWrap(true);
    pHelp->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    place(new QLabel(this), IDC_LIST_LABEL, 8, 74, 386, 10);
    m_pList = place(new QTreeWidget(this), IDC_SEGMENTS, 8, 91, 304, 119);
    m_pList->setColumnCount(2);
    m_pList->setRootIsDecorated(false);
    m_pList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_pList->setColumnWidth(0, 300);
    m_pList->setColumnWidth(1, 100);
    QPushButton* pAdd = button(IDC_ADD_SEGMENT, 321, 90);
    QPushButton* pDelete = button(IDC_DELETE, 321, 108);
    QPushButton* pUp = button(IDC_MOVE_UP, 321, 126);
    QPushButton* pDown = button(IDC_MOVE_DOWN, 321, 144);
    auto* pLine = place(new QFrame(this), IDC_SEPARATOR, 5, 216, 390, 1);
    pLine->setFrameShape(QFrame::HLine);
    pLine->setFrameShadow(QFrame::Sunken);
    place(new QLabel(this), IDC_PATTERN_LABEL, 8, 225, 100, 10);
    m_pPattern = place(new QLineEdit(this), IDC_PATTERN, 112, 223, 282, 12);
    place(new QLabel(this), IDC_TARGET_LABEL, 8, 241, 100, 10);
    m_pTarget = place(new QLineEdit(this), IDC_TARGET, 112, 238, 282, 12);
    m_pSave = button(IDOK, 252, 255);
    m_pCancel = button(IDCANCEL, 325, 255);
    // Auto-default is off for the buttons, so Enter in an edit box presses Cancel and closes
    // without saving.
    m_pCancel->setDefault(true);

    connect(pAdd, &QPushButton::clicked, this, [this] { OnAddSegment(); });
    connect(pDelete, &QPushButton::clicked, this, [this] { OnDelete(); });
    connect(pUp, &QPushButton::clicked, this, [this] { OnMoveUp(); });
    connect(pDown, &QPushButton::clicked, this, [this] { OnMoveDown(); });
    connect(m_pSave, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(m_pCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Gives null for an id that no control carries.
QWidget* CDlgRegexInput::Control(int nId) const { return findChild<QWidget*>(QString::number(nId)); }

int CDlgRegexInput::DoModal()
{
    OnInitDialog();
    return exec() == QDialog::Accepted ? IDOK : IDCANCEL;
}

void CDlgRegexInput::OnInitDialog()
{
    // A later call keeps the texts, the rows and whatever the boxes hold.
    if (m_bInitialised)
        return;
    m_bInitialised = true;
    setWindowTitle(Tr("Input Regular Expression"));
    // The casts here are unchecked: each id must belong to the kind of control the constructor
    // made for it.
    static_cast<QLabel*>(Control(IDC_HELP))
        ->setText(Tr("Corvantis regular expression is different from the other applications' regular expression. "
                     "The regular expression created here can only be used by Corvantis.") +
                  u'\n' +
                  Tr("For example, the regular expression for string 'ABC', 'ADC' and 'A Any Char Here C' is "
                     "'A*C'. This regular expression includes three segments 'A', '*' and 'C'."));
    static_cast<QLabel*>(Control(IDC_LIST_LABEL))->setText(Tr("Segment List:"));
    m_pList->setHeaderLabels({Tr("Regular Expression"), Tr("Target String")});
    static_cast<QPushButton*>(Control(IDC_ADD_SEGMENT))->setText(Tr("&Add Segment"));
    static_cast<QPushButton*>(Control(IDC_DELETE))->setText(Tr("&Delete"));
    static_cast<QPushButton*>(Control(IDC_MOVE_UP))->setText(Tr("Move &Up"));
    static_cast<QPushButton*>(Control(IDC_MOVE_DOWN))->setText(Tr("Move Do&wn"));
    static_cast<QLabel*>(Control(IDC_PATTERN_LABEL))->setText(Tr("Regular Expression:"));
    static_cast<QLabel*>(Control(IDC_TARGET_LABEL))->setText(Tr("Target String:"));
    m_pSave->setText(Tr("&Save"));
    m_pCancel->setText(Tr("Cancel"));
    m_pPattern->setText(m_strExpression);
    m_pTarget->setText(m_strTargetString);
}

void CDlgRegexInput::ReadSelection()
{
    // Stops at the shorter of the two, so it is harmless when the rows and the tree differ in
    // length.
    for (int i = 0; i < m_rows.GetCount() && i < m_pList->topLevelItemCount(); ++i)
        m_rows.m_rows[size_t(i)].bSelected = m_pList->topLevelItem(i)->isSelected();
}

void CDlgRegexInput::ShowRows()
{
    // Items are reused and only the difference is made or removed at the end: with 5 items and 3
    // rows the last two go, with 3 items and 5 rows two are added. A taken item belongs to the
    // caller, so it is deleted here.
    while (m_pList->topLevelItemCount() > m_rows.GetCount())
        delete m_pList->takeTopLevelItem(m_pList->topLevelItemCount() - 1);
    while (m_pList->topLevelItemCount() < m_rows.GetCount())
        m_pList->addTopLevelItem(new QTreeWidgetItem(m_pList));
    for (int i = 0; i < m_rows.GetCount(); ++i) {
        QTreeWidgetItem* pItem = m_pList->topLevelItem(i);
        pItem->setText(0, m_rows.m_rows[size_t(i)].strText);
        // The reference depends on the position and not on the segment, so it is written anew for
        // each row after a move or a deletion.
        pItem->setText(1, RegexSegmentReference(i));
        pItem->setSelected(m_rows.m_rows[size_t(i)].bSelected);
    }
}

void CDlgRegexInput::OnAddSegment()
{
    // Asked before the segment dialog opens, so no segment is put together that could not be
    // added.
    if (m_rows.IsFull()) {
        PlatformMessageBox(Tr("Regular expression number has exceeded the maximum number."), Tr("Error"),
                           MB_OK | MB_ICONERROR);
        return;
    }
    CDlgRegexInputSegment dlg(this);
    if (dlg.DoModal() != IDOK)
        return;
    // The rows still carry the selection of the last command. Without this, ShowRows would put
    // that old selection back over the user's present one.
    ReadSelection();
    m_rows.Append(dlg.GetSegmentText());
    ShowRows();
    RebuildExpression();
}

void CDlgRegexInput::OnDelete()
{
    ReadSelection();
    m_rows.DeleteSelected();
    ShowRows();
    RebuildExpression();
}

void CDlgRegexInput::OnMoveUp() { MoveSelected(true); }
void CDlgRegexInput::OnMoveDown() { MoveSelected(false); }

void CDlgRegexInput::MoveSelected(bool bUp)
{
    ReadSelection();
    if (bUp)
        m_rows.MoveUp();
    else
        m_rows.MoveDown();
    ShowRows();
    // With nothing selected the index is negative and there is no item to scroll to.
    if (const int n = m_rows.FirstSelected(); n >= 0)
        m_pList->scrollToItem(m_pList->topLevelItem(n));
    // The click may have moved the focus to the button; the tree gets it back.
    m_pList->setFocus();
    RebuildExpression();
}

// Replaces the text of both boxes, so a target string edited by hand lasts only until the next
// change to the rows.
void CDlgRegexInput::RebuildExpression()
{
    m_rows.RebuildExpression(m_strExpression, m_strTargetString);
    m_pPattern->setText(m_strExpression);
    m_pTarget->setText(m_strTargetString);
}

void CDlgRegexInput::OnOK()
{
    // The pattern is always the rows' (its box is for reading); the target
    // string is what the user left in its box.
    m_rows.RebuildExpression(m_strExpression, m_strTargetString);
    // Must follow the rebuild, which has just written the rows' own target string into this
    // member.
    m_strTargetString = m_pTarget->text();
    accept();
}
