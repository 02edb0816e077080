#pragma once

#include <QDialog>
#include <QString>

class QPlainTextEdit;
class QPushButton;

// Edits a find or replace text over several lines. The text comes and goes
// with CR LF line ends; the box shows them as line breaks.
class CDlgFRString : public QDialog {
public:
    enum { IDC_STRING = 1099 };
    // Typing stops at this many characters (a line break counts two).
    static constexpr int TEXT_LIMIT = 10000;

    explicit CDlgFRString(QWidget* pParent = nullptr);

    // Before the dialog runs.
    void SetText(const QString& strText) { m_strText = strText; }
    // After OK: the box's whole text.
    const QString& GetText() const { return m_strText; }

    // IDOK or IDCANCEL.
    int DoModal();
    // Titles, texts and the box's text (DoModal calls it; tests too).
    void OnInitDialog();
    void OnOK();

    QPlainTextEdit* Box() const { return m_pBox; }

    // Every line end as CR LF: CR LF to LF, then CR to LF, then LF to CR LF.
    static QString ToCRLF(const QString& strText);

private:
    QString m_strText;
    QPlainTextEdit* m_pBox = nullptr;
    QPushButton* m_pOK = nullptr;
    QPushButton* m_pCancel = nullptr;
};
