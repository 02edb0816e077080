#pragma once

#include <QPointer>
#include <QString>

class QDialog;
class QLineEdit;
class QWidget;

// Asks for the password of the encryption commands: typed twice, masked,
// with a warning about lost passwords. The accepted password stays in the
// object only until the caller copies it; it is never shown, logged or
// stored, and the object wipes its copy when destroyed.
class CDlgPassword {
public:
    // Parent may be null: the window then centres over the active window.
    explicit CDlgPassword(QWidget* parent = nullptr);
    virtual ~CDlgPassword();

    CDlgPassword(const CDlgPassword&) = delete;
    CDlgPassword& operator=(const CDlgPassword&) = delete;

    // IDOK when a password was accepted, IDCANCEL when the user cancelled.
    // Runs on the GUI thread; a call from another thread waits there.
    // Without a QApplication nobody can be asked: IDCANCEL.
    int DoModal();

    // A copy of the accepted password; empty until one was accepted.
    QString GetPassword() const;

    QString m_strPassword;

protected:
    virtual int OnInitDialog();
    virtual void OnOK();

private:
    QPointer<QWidget> m_pParent;
    QPointer<QDialog> m_pWindow;
    QPointer<QLineEdit> m_pFirst;
    QPointer<QLineEdit> m_pSecond;
};
