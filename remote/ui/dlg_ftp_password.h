#pragma once

#include <QPointer>
#include <QString>

class QDialog;
class QLineEdit;
class QWidget;

// Control ids of the site password prompt (its widgets carry them as
// object names; OK is "1", Cancel "2").
constexpr int IDD_FTP_PASSWORD = 9991;
constexpr int IDC_FTP_PASSWORD_PROMPT = 1182;
constexpr int IDC_FTP_PASSWORD_LABEL = 1183;
constexpr int IDC_FTP_PASSWORD_EDIT = 1185;

// Asks for the password of one FTP or SFTP site when it is not saved. A
// plain object: DoModal builds the window, runs it and deletes it. The
// typed password stays in the object until the caller copies it; it is
// never shown or logged, and the object wipes its copy when destroyed.
class CDlgFTPPassword {
public:
    // Parent may be null: the window then belongs to the active window.
    explicit CDlgFTPPassword(QWidget* pParent = nullptr);
    virtual ~CDlgFTPPassword();
    CDlgFTPPassword(const CDlgFTPPassword&) = delete;
    CDlgFTPPassword& operator=(const CDlgFTPPassword&) = delete;

    void SetSiteName(const QString& strName) { m_strSiteName = strName; }

    // IDOK when a password was typed, IDCANCEL otherwise. Runs on the GUI
    // thread; a call from another thread waits there for the answer.
    // Without a QApplication nobody can be asked: IDCANCEL.
    int DoModal();

    // After IDOK: the password as typed (not trimmed).
    QString GetPassword() const { return m_strPassword; }

protected:
    virtual int OnInitDialog();
    // An empty password is refused with a message; the dialog stays open.
    virtual void OnOK();

private:
    QString m_strSiteName;
    QString m_strPassword;
    QPointer<QWidget> m_pParent;
    QPointer<QDialog> m_pWindow;
    QPointer<QLineEdit> m_pEdit;
};

// Installs the prompt as the remote connections' password prompt (start-up).
void InstallFtpPasswordPrompt();
