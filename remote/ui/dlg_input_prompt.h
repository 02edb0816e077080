#pragma once

#include <QPointer>
#include <QString>

class QDialog;
class QLineEdit;
class QWidget;

// Control ids of the name prompt (its widgets carry them as object names;
// OK is "1", Cancel "2").
constexpr int IDD_INPUT_PROMPT = 156;
constexpr int IDC_INPUT_PROMPT_EDIT = 1058;
constexpr int IDC_INPUT_PROMPT_LABEL = 1138;
constexpr int IDC_INPUT_PROMPT_ICON = 1198;

// Longest name the user can type (a longer proposed name is shown whole).
constexpr int INPUT_PROMPT_MAX_NAME = 1045;
// Longest text of the label.
constexpr int INPUT_PROMPT_MAX_LABEL = 1049;

// Asks for one name: a new file's (the default), a new directory's or a
// remote file's new name, proposing the old one. A plain object: DoModal
// builds the window, runs it and deletes it; the answer stays in the object.
class CDlgInputPrompt {
public:
    // Mode bits; any other value asks for a new file name.
    static constexpr int MODE_RENAME = 0x2;
    static constexpr int MODE_DIRECTORY = 0x4;

    // Parent may be null: the window then belongs to the active window.
    explicit CDlgInputPrompt(QWidget* pParent = nullptr);
    virtual ~CDlgInputPrompt();
    CDlgInputPrompt(const CDlgInputPrompt&) = delete;
    CDlgInputPrompt& operator=(const CDlgInputPrompt&) = delete;

    // Before DoModal.
    void SetMode(int nMode, const QString& strOldName);

    // IDOK when a name was given, IDCANCEL otherwise. Runs on the GUI
    // thread; a call from another thread waits there for the answer.
    // Without a QApplication nobody can be asked: IDCANCEL.
    int DoModal();

    // After IDOK: the text typed, without white space at either end. An
    // untouched rename proposal gives the old name back.
    QString GetName() const { return m_strName; }

protected:
    virtual int OnInitDialog();
    // A name of blanks only is refused with a message; the prompt stays.
    virtual void OnOK();

private:
    int m_nMode = 0;
    QString m_strOldName;
    QString m_strName;
    QPointer<QWidget> m_pParent;
    QPointer<QDialog> m_pWindow;
    QPointer<QLineEdit> m_pEdit;
};
