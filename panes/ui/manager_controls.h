#pragma once

#include <QDialog>
#include <QListView>
#include <QPlainTextEdit>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class QLineEdit;
class QStringListModel;

// The managers' window: OK, Cancel, Enter and Esc go to the manager, which
// decides whether the window closes.
class CManagerWindow : public QDialog {
public:
    using QDialog::QDialog;
    std::function<void()> m_onAccept;
    std::function<void()> m_onReject;

    void accept() override { m_onAccept(); }
    void reject() override { m_onReject(); }
};

// The list box of the string-table and file-group managers: one column of
// names, several rows selectable (click, Shift, Ctrl), every row as wide as
// the list's horizontal extent. Filling and selecting take time in
// proportion to the rows, so a list of 100,000 names stays quick.
class CManagerList : public QListView {
public:
    CManagerList(QWidget* pParent, int nHorizontalExtent);

    // Replaces the rows; no row is selected and the focus mark is on row 0.
    void SetRows(const QStringList& rows);
    int GetCount() const;
    // The row with the focus mark; 0 when none is marked, -1 for an empty
    // list.
    int GetCaretRow() const;
    // Moves the focus mark without touching the selection.
    void SetCaretRow(int nRow);
    // One mark per row, set for the selected ones.
    std::vector<char> GetSelectionMarks() const;
    bool HasSelection() const;
    // Selects exactly the marked rows (the focus mark stays).
    void SelectRows(const std::vector<char>& marks);
    // Makes the row the only selected one and the caret row.
    void SelectOnly(int nRow);

    // Called when the user changes the selection or the focus mark; never
    // for the changes above.
    std::function<void()> m_onSelectionChanged;

private:
    void Notify();

    QStringListModel* m_pModel;
    bool m_bFilling = false;
};

// A multi-line field that shows CR LF as line breaks and gives CR LF back.
// A text that was set and not edited comes back exactly as it was set (lone
// CR or LF included). Typing stops at the limit, counted as the CR LF text;
// a longer text that was set stays whole and may shrink but not grow.
class CCrLfEdit : public QPlainTextEdit {
public:
    CCrLfEdit(QWidget* pParent, int nLimit);

    void SetText(const QString& strText);
    QString GetText() const;
    // Length of the CR LF text.
    int GetLength() const;

private:
    void TrimToLimit(int nPosition, int nAdded);
    int DocumentLength() const;

    int m_nLimit;
    int m_nAllowed;
    QString m_strSet;
    bool m_bTrimming = false;
};

// A single-line field: typing stops at nMax characters (a longer text that
// was set may shrink but not grow) and never adds a line break.
void LimitLineField(QLineEdit* pEdit, int nMax);
void SetLineFieldText(QLineEdit* pEdit, const QString& strText);
