#pragma once

#include <QDialog>

#include <cstdint>

class QCheckBox;
class QLineEdit;
class QPushButton;

// Control ids of the go-to-line dialog (its widgets carry them as object
// names).
constexpr int IDC_GOTO_LINE = 1089;
constexpr int IDC_GOTO_PROMPT = 1059;
constexpr int IDC_GOTO_SELECT_LINES = 1312;
constexpr int IDC_GOTO_ICON = 1205;

// The results, read by the view after the dialog closed: the 0-based target
// line and the "select lines" box. The box's value outlives the dialog until
// the next OK.
extern int64_t g_nGoToLine;
extern int g_bGoToSelectLines;

// The 0-based line of what the user typed (1-based): read as a signed 64-bit
// decimal as strtoll does, 0 for anything up to 1 and for no digits.
int64_t ParseGoToLine(const QString& strText);

// Asks for a line number ("Go to", Ctrl+G).
class CDlgGoToLine : public QDialog {
    Q_OBJECT
public:
    explicit CDlgGoToLine(QWidget* pParent = nullptr);

    // IDOK or IDCANCEL.
    int DoModal();
    // Titles and texts, translated (DoModal calls it; tests too).
    void OnInitDialog();
    // An empty box is refused with a message and the dialog stays open.
    void OnOK();

    static int64_t GetLine() { return g_nGoToLine; }
    static int GetSelectLines() { return g_bGoToSelectLines; }

private:
    bool m_bInitialised = false;
    QLineEdit* m_pLine = nullptr;
    QCheckBox* m_pSelectLines = nullptr;
    QPushButton* m_pOK = nullptr;
    QPushButton* m_pCancel = nullptr;
};
