/*
 * Supplies the list and the text fields of the manager windows. The common idea is to tell changes
 * by the program from changes by the user: the list notifies its owner only of the latter, and the
 * fields apply their length limits only to the latter. The list and the multi-line field use a
 * plain flag, raised around their own changes, while the single-line field remembers the size of
 * the text it was last given. Text set by the program is thus never cut, even when it exceeds the
 * limit.
 */
#include "panes/ui/manager_controls.h"

#include "core/ui/list_box_vl.h"

#include <QItemSelection>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QStringListModel>
#include <QTextCursor>
#include <QTextDocument>
#include <QValidator>

#include <algorithm>

namespace {

// Dynamic properties on the line edit, written by SetLineFieldText and read by the validator.
// While unset they read as 0, so the plain limit applies.
constexpr const char* kBaseline = "cvBaseline";
constexpr const char* kBaselineBreaks = "cvBaselineBreaks";

qsizetype CountBreaks(const QString& text) { return text.count(u'\r') + text.count(u'\n'); }

class CLineFieldLimit : public QValidator {
public:
    CLineFieldLimit(QLineEdit* pEdit, int nMax) : QValidator(pEdit), m_pEdit(pEdit), m_nMax(nMax) {}

    // With a limit of 100 and a given text of 130 units, edits up to 130 pass; after a text of 3
    // units the limit is 100 again. Line breaks may not exceed those in the given text, so
    // normally none can be pasted.
    State validate(QString& input, int&) const override
    {
        const int nLimit = std::max(m_nMax, m_pEdit->property(kBaseline).toInt());
        if (input.size() > nLimit || CountBreaks(input) > m_pEdit->property(kBaselineBreaks).toInt())
            return Invalid;
        return Acceptable;
    }

private:
    QLineEdit* m_pEdit;
    int m_nMax;
};

} // namespace

// ---- CManagerList ----

CManagerList::CManagerList(QWidget* pParent, int nHorizontalExtent)
    : QListView(pParent), m_pModel(new QStringListModel(this))
{
    setModel(m_pModel);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setUniformItemSizes(true);
    setItemDelegate(new CExtentDelegate(this, [nHorizontalExtent] { return nHorizontalExtent; }));
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Connected after setModel, which installs a new selection model. Both signals are needed
    // because the caret can move without changing the selection; one click may thus notify twice.
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { Notify(); });
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { Notify(); });
}

void CManagerList::Notify()
{
    if (!m_bFilling && m_onSelectionChanged)
        m_onSelectionChanged();
}

void CManagerList::SetRows(const QStringList& rows)
{
    m_bFilling = true;
    m_pModel->setStringList(rows);
    // Lowered before SetCaretRow, which raises and lowers the flag itself; it is not a counter and
    // does not nest.
    m_bFilling = false;
    SetCaretRow(0);
}

int CManagerList::GetCount() const { return static_cast<int>(m_pModel->rowCount()); }

// Gives -1 only for an empty list; rows without a valid current index count as row 0.
int CManagerList::GetCaretRow() const
{
    if (GetCount() == 0)
        return -1;
    const QModelIndex current = currentIndex();
    return current.isValid() ? current.row() : 0;
}

void CManagerList::SetCaretRow(int nRow)
{
    if (nRow < 0 || nRow >= GetCount())
        return;
    m_bFilling = true;
    // NoUpdate moves the caret and leaves the selection alone.
    selectionModel()->setCurrentIndex(m_pModel->index(nRow), QItemSelectionModel::NoUpdate);
    m_bFilling = false;
}

std::vector<char> CManagerList::GetSelectionMarks() const
{
    std::vector<char> marks(size_t(GetCount()), 0);
    for (const QItemSelectionRange& range : selectionModel()->selection())
        for (int r = std::max(0, range.top()); r <= range.bottom() && r < GetCount(); ++r)
            marks[size_t(r)] = 1;
    return marks;
}

bool CManagerList::HasSelection() const { return selectionModel()->hasSelection(); }

void CManagerList::SelectRows(const std::vector<char>& marks)
{
    // One range a run of marked rows, given to the model at once: a call a
    // row would merge each into all ranges before it.
    QItemSelection selection;
    // Surplus marks or rows are ignored. Marks 0,1,1,0,1 give two ranges, rows 1 to 2 and row 4.
    const int nCount = std::min<int>(GetCount(), int(marks.size()));
    for (int r = 0; r < nCount;) {
        if (!marks[size_t(r)]) {
            ++r;
            continue;
        }
        const int nFirst = r;
        while (r < nCount && marks[size_t(r)])
            ++r;
        selection.append(QItemSelectionRange(m_pModel->index(nFirst), m_pModel->index(r - 1)));
    }
    // Cleared first: the model compares an old selection with a new one
    // range by range, in time quadratic when both are large.
    m_bFilling = true;
    selectionModel()->clearSelection();
    selectionModel()->select(selection, QItemSelectionModel::Select);
    m_bFilling = false;
}

void CManagerList::SelectOnly(int nRow)
{
    if (nRow < 0 || nRow >= GetCount())
        return;
    m_bFilling = true;
    selectionModel()->setCurrentIndex(m_pModel->index(nRow), QItemSelectionModel::ClearAndSelect);
    m_bFilling = false;
}

// ---- CCrLfEdit ----

CCrLfEdit::CCrLfEdit(QWidget* pParent, int nLimit) : QPlainTextEdit(pParent), m_nLimit(nLimit), m_nAllowed(nLimit)
{
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setTabChangesFocus(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    connect(document(), &QTextDocument::contentsChange, this,
            [this](int nPosition, int, int nAdded) { TrimToLimit(nPosition, nAdded); });
}

// Raises the allowance to the length of a longer text and suspends trimming while it is inserted.
// Clearing the modified flag last makes GetText return the given string exactly, whatever its line
// ends, until the user edits it.
void CCrLfEdit::SetText(const QString& strText)
{
    m_strSet = strText;
    m_nAllowed = std::max<int>(m_nLimit, int(strText.size()));
    m_bTrimming = true;
    setPlainText(QString(strText).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    m_bTrimming = false;
    document()->setModified(false);
}

QString CCrLfEdit::GetText() const
{
    if (!document()->isModified())
        return m_strSet;
    // The raw text keeps non-breaking spaces; blocks end with U+2029.
    QString text = document()->toRawText();
    text.replace(QChar::LineSeparator, QChar::ParagraphSeparator);
    return text.replace(QChar::ParagraphSeparator, QStringLiteral("\r\n"));
}

int CCrLfEdit::GetLength() const
{
    return document()->isModified() ? DocumentLength() : int(m_strSet.size());
}

// For "ab", a break and "cd", Qt counts 6 characters including the final block end, in 2 blocks: 6
// - 1 + 2 - 1 = 6, the length with CR LF.
int CCrLfEdit::DocumentLength() const
{
    // Each block but the last ends with a line break, two units as CR LF.
    return document()->characterCount() - 1 + document()->blockCount() - 1;
}

void CCrLfEdit::TrimToLimit(int nPosition, int nAdded)
{
    if (m_bTrimming || nAdded <= 0)
        return;
    // The modified flag is set only after this signal.
    int nExcess = DocumentLength() - m_nAllowed;
    if (nExcess <= 0)
        return;
    // Drop the end of what was just inserted; a line break counts as two.
    int nStart = nPosition + nAdded;
    while (nStart > nPosition && nExcess > 0) {
        --nStart;
        nExcess -= document()->characterAt(nStart) == QChar::ParagraphSeparator ? 2 : 1;
    }
    // If the cut would split a surrogate pair, the remaining half goes too.
    if (nStart > nPosition && document()->characterAt(nStart - 1).isHighSurrogate())
        --nStart;
    QTextCursor cursor(document());
    cursor.setPosition(nStart);
    cursor.setPosition(nPosition + nAdded, QTextCursor::KeepAnchor);
    m_bTrimming = true;
    cursor.removeSelectedText();
    m_bTrimming = false;
}

// ---- Single-line fields ----

void LimitLineField(QLineEdit* pEdit, int nMax) { pEdit->setValidator(new CLineFieldLimit(pEdit, nMax)); }

void SetLineFieldText(QLineEdit* pEdit, const QString& strText)
{
    // The baselines must be set before the text, as setText consults the validator. The maximum
    // length is raised first as well, because QLineEdit cuts a longer text to it.
    pEdit->setProperty(kBaseline, int(strText.size()));
    pEdit->setProperty(kBaselineBreaks, int(CountBreaks(strText)));
    if (strText.size() > pEdit->maxLength())
        pEdit->setMaxLength(int(strText.size()));
    pEdit->setText(strText);
}
