/*
 * Runs the modal prompt that supplies a remote connection with a site's password.
 * InstallFtpPasswordPrompt registers a callback, and each call of it makes a new dialog, sets the
 * site name and runs DoModal. RunPlainDialog is given OnInitDialog, which fills the window, and
 * OnOK, which stores the password and ends the dialog. The result code and, on IDOK, the password
 * go back through the callback.
 */
#include "remote/ui/dlg_ftp_password.h"

#include "core/global_component.h"
#include "platform/message_box.h"
#include "platform/ui/plain_dialog.h"
#include "remote/remote_connection.h"

#include <QDialog>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <functional>

namespace {

// The prompt line's width; a long site name is cut to it.
constexpr int kPromptWidth = 360;

QString Tr(const char* text)
{
    return CGlobalComponent::TranslateText(QString::fromUtf8(text));
}

// Object names are the control ids in decimal: 1185 gives "1185".
QString Id(int nID)
{
    return QString::number(nID);
}

// Whole words are taken off the end, and "..." put there, until the text
// fits the width; a single word too long for it is cut by characters.
QString ElideAtWord(const QFontMetrics& metrics, const QString& strText, int nWidth)
{
    if (metrics.horizontalAdvance(strText) <= nWidth)
        return strText;
    const QString ellipsis = QStringLiteral("...");
    QString cut = strText;
    for (;;) {
        // "FTP server: My Site" is tried as "FTP server: My..." and then as "FTP server:...", the
        // blank going with the word it precedes. A blank at index 0 ends the loop too, since
        // cutting there would leave nothing but the dots.
        const qsizetype blank = cut.lastIndexOf(u' ');
        if (blank <= 0)
            break;
        cut.truncate(blank);
        if (metrics.horizontalAdvance(cut + ellipsis) <= nWidth)
            return cut + ellipsis;
    }
    return metrics.elidedText(strText, Qt::ElideRight, nWidth);
}

}  // namespace

CDlgFTPPassword::CDlgFTPPassword(QWidget* pParent) : m_pParent(pParent) {}

CDlgFTPPassword::~CDlgFTPPassword()
{
    CGlobalComponent::WipeText(m_strPassword);
}

int CDlgFTPPassword::DoModal()
{
    // Both lambdas call virtual methods, so an override in a derived class is the one that runs.
    // OnInitDialog uses m_pWindow straight away, so it has to be set before that callback.
    return RunPlainDialog(
        m_pParent, Id(IDD_FTP_PASSWORD), m_pWindow, [this] { OnInitDialog(); }, [this] { OnOK(); });
}

int CDlgFTPPassword::OnInitDialog()
{
    QDialog* window = m_pWindow;
    window->setWindowTitle(Tr("Please input your password"));

    auto* prompt = new QLabel(window);
    prompt->setObjectName(Id(IDC_FTP_PASSWORD_PROMPT));
    prompt->setTextFormat(Qt::PlainText);
    prompt->setFixedWidth(kPromptWidth);
    const QString strPrompt = Tr("Please enter password for FTP server: ") + m_strSiteName;
    prompt->setText(ElideAtWord(prompt->fontMetrics(), strPrompt, kPromptWidth));
    prompt->setToolTip(strPrompt);

    auto* label = new QLabel(Tr("Password:"), window);
    label->setObjectName(Id(IDC_FTP_PASSWORD_LABEL));
    label->setTextFormat(Qt::PlainText);

    // Masked; a masked QLineEdit offers no copy or cut.
    m_pEdit = new QLineEdit(window);
    m_pEdit->setObjectName(Id(IDC_FTP_PASSWORD_EDIT));
    m_pEdit->setEchoMode(QLineEdit::Password);
    m_pEdit->setText(m_strPassword);
    label->setBuddy(m_pEdit);

    auto* ok = new QPushButton(Tr("OK"), window);
    ok->setObjectName(QStringLiteral("1"));
    auto* cancel = new QPushButton(Tr("Cancel"), window);
    cancel->setObjectName(QStringLiteral("2"));

    auto* grid = new QGridLayout(window);
    // The window takes its size from the layout and cannot be resized by the user.
    grid->setSizeConstraint(QLayout::SetFixedSize);
    grid->addWidget(prompt, 0, 0, 1, 2);
    grid->addWidget(label, 1, 0);
    grid->addWidget(m_pEdit, 1, 1);
    AddOkCancelRow(window, grid, 2, 2, ok, cancel);
    m_pEdit->setFocus(Qt::OtherFocusReason);
    return 1;
}

void CDlgFTPPassword::OnOK()
{
    // A QPointer turns null once its widget is deleted, so a call after that ends here.
    if (!m_pWindow || !m_pEdit)
        return;
    const QString typed = m_pEdit->text();
    // Tested without trimming, so a password made of blanks is accepted.
    if (typed.isEmpty()) {
        PlatformMessageBox(Tr("Please input your password!"), Tr("Corvantis"), MB_OK | MB_ICONINFORMATION);
        m_pEdit->setFocus(Qt::OtherFocusReason);
        return;
    }
    CGlobalComponent::WipeText(m_strPassword);
    // An own copy, so that the destructor can overwrite it.
    m_strPassword = QString(typed.constData(), typed.size());
    m_pWindow->done(IDOK);
}

void InstallFtpPasswordPrompt()
{
    SetSitePasswordPrompt([](const QString& strSiteName, QString& strPassword) {
        CDlgFTPPassword dlg;
        dlg.SetSiteName(strSiteName);
        const int result = dlg.DoModal();
        // On any other result the caller's string is left as it was.
        if (result == IDOK)
            strPassword = dlg.GetPassword();
        return result;
    });
}
