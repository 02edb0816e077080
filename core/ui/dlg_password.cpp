/*
 * Builds and runs a modal window that takes a password twice and keeps it only when both entries
 * agree. DoModal hands RunPlainDialog two callbacks: OnInitDialog fills the window, and OnOK
 * checks the entries. The two share the edits through m_pFirst and m_pSecond, so the window must
 * be filled before OnOK can accept anything. A failed check leaves the window open for another
 * try; a passed one stores the text in m_strPassword and ends the window with IDOK.
 */
#include "core/ui/dlg_password.h"

#include "core/global_component.h"
#include "platform/message_box.h"
#include "platform/ui/plain_dialog.h"

#include <QDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>

#include <cstring>
#include <functional>

namespace {

constexpr int kIconSize = 32;
constexpr int kWarningWidth = 320;

// The window is the label's parent and deletes it, so callers keep no pointer for cleanup.
QLabel* IconLabel(QWidget* window, QStyle::StandardPixmap which, const char* name)
{
    auto* icon = new QLabel(window);
    icon->setObjectName(QString::fromLatin1(name));
    icon->setPixmap(
        window->style()->standardIcon(which, nullptr, window).pixmap(kIconSize, kIconSize));
    icon->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return icon;
}

QLabel* TextLabel(QWidget* window, const char* text, const char* name)
{
    auto* label = new QLabel(CGlobalComponent::TranslateText(QString::fromLatin1(text)), window);
    label->setObjectName(QString::fromLatin1(name));
    // Without this, QLabel guesses the format, and a translation that looks like markup would be
    // rendered as rich text.
    label->setTextFormat(Qt::PlainText);
    return label;
}

QLineEdit* PasswordEdit(QWidget* window, const char* name)
{
    // Masked, and QLineEdit offers no copy or cut of a masked text.
    auto* edit = new QLineEdit(window);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setEchoMode(QLineEdit::Password);
    return edit;
}

}  // namespace

CDlgPassword::CDlgPassword(QWidget* parent) : m_pParent(parent) {}

CDlgPassword::~CDlgPassword()
{
    CGlobalComponent::WipeText(m_strPassword);
}

// Only OnOK replaces the stored text, so after a cancelled second run this still gives the
// password accepted in the first.
QString CDlgPassword::GetPassword() const
{
    return m_strPassword;
}

int CDlgPassword::DoModal()
{
    return RunPlainDialog(
        m_pParent, QString(), m_pWindow, [this] { OnInitDialog(); }, [this] { OnOK(); });
}

// The return value is dropped by the lambda in DoModal.
int CDlgPassword::OnInitDialog()
{
    QDialog* window = m_pWindow;
    window->setWindowTitle(
        CGlobalComponent::TranslateText(QStringLiteral("Please input your password")));

    m_pFirst = PasswordEdit(window, "password");
    m_pSecond = PasswordEdit(window, "passwordAgain");
    QLabel* firstLabel = TextLabel(window, "Password:", "passwordLabel");
    QLabel* secondLabel = TextLabel(window, "Re-enter Password:", "passwordAgainLabel");
    firstLabel->setBuddy(m_pFirst);
    secondLabel->setBuddy(m_pSecond);

    QLabel* warning = TextLabel(
        window,
        "It is recommended that you backup your original files before encryption/decryption. "
        "If you enter an invalid password, it will be impossible for you to recover your "
        "encrypted files.",
        "warning");
    warning->setWordWrap(true);
    // A wrapping label has no natural width of its own; this minimum keeps the long warning from
    // becoming a narrow, tall column.
    warning->setMinimumWidth(kWarningWidth);

    auto* ok = new QPushButton(CGlobalComponent::TranslateText(QStringLiteral("OK")), window);
    ok->setObjectName(QStringLiteral("ok"));
    auto* cancel =
        new QPushButton(CGlobalComponent::TranslateText(QStringLiteral("Cancel")), window);
    cancel->setObjectName(QStringLiteral("cancel"));

    auto* grid = new QGridLayout(window);
    // The window follows the layout's size hint and cannot be resized, so longer translations
    // widen it.
    grid->setSizeConstraint(QLayout::SetFixedSize);
    grid->addWidget(IconLabel(window, QStyle::SP_MessageBoxInformation, "icon"), 0, 0, 3, 1);
    grid->addWidget(TextLabel(window, "Please enter password:", "heading"), 0, 1, 1, 2);
    grid->addWidget(firstLabel, 1, 1);
    grid->addWidget(m_pFirst, 1, 2);
    grid->addWidget(secondLabel, 2, 1);
    grid->addWidget(m_pSecond, 2, 2);
    grid->addWidget(IconLabel(window, QStyle::SP_MessageBoxWarning, "warningIcon"), 3, 0);
    grid->addWidget(warning, 3, 1, 1, 2);
    AddOkCancelRow(window, grid, 4, 3, ok, cancel);
    m_pFirst->setFocus(Qt::OtherFocusReason);
    return 1;
}

void CDlgPassword::OnOK()
{
    // These are QPointers, which turn null once their widget is deleted.
    if (!m_pWindow || !m_pFirst || !m_pSecond)
        return;
    // Only the edits and these locals hold the text; neither goes into a
    // message.
    QString first = m_pFirst->text();
    QString second = m_pSecond->text();
    // This must come before the comparison, since two empty entries are equal and would pass it.
    if (first.isEmpty()) {
        PlatformMessageBox(CGlobalComponent::TranslateText(QStringLiteral("Please input your password!")),
                           CGlobalComponent::TranslateText(QStringLiteral("Corvantis")),
                           MB_OK | MB_ICONINFORMATION);
        m_pFirst->setFocus(Qt::OtherFocusReason);
        return;
    }
    if (first != second) {
        PlatformMessageBox(CGlobalComponent::TranslateText(
                               QStringLiteral("The passwords you typed do not match! Please try again.")),
                           CGlobalComponent::TranslateText(QStringLiteral("Error")),
                           MB_OK | MB_ICONERROR);
        m_pSecond->setFocus(Qt::OtherFocusReason);
        // The first entry stays, and typing replaces the whole second one: after "abc" and "abd",
        // only the second needs retyping.
        m_pSecond->selectAll();
        return;
    }
    // An earlier run may have left a password here; assigning over it would release the old buffer
    // without overwriting it.
    CGlobalComponent::WipeText(m_strPassword);
    // An own copy, so that the destructor can overwrite it.
    m_strPassword = QString(first.constData(), first.size());
    m_pWindow->done(IDOK);
}
