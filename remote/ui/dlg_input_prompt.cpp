/*
 * Asks for a file or directory name in a modal window and keeps the answer for the caller. SetMode
 * has to come before DoModal, because OnInitDialog reads the mode while it builds the window. OnOK
 * reads it again to tell an untouched rename proposal from a typed name, then stores the result
 * and closes the window, after which GetName returns it.
 */
#include "remote/ui/dlg_input_prompt.h"

#include "core/global_component.h"
#include "platform/native_path.h"
#include "platform/format.h"
#include "platform/message_box.h"
#include "platform/ui/plain_dialog.h"
#include "text/ui/dlg_file_type_advanced.h"

#include <QDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QStyle>

#include <functional>

namespace {

// The label's width; a longer text wraps at its words.
constexpr int kLabelWidth = 320;
constexpr int kIconSize = 32;

QString Tr(const char* text)
{
    return CGlobalComponent::TranslateText(QString::fromUtf8(text));
}

QString Id(int nID)
{
    return QString::number(nID);
}

}  // namespace

CDlgInputPrompt::CDlgInputPrompt(QWidget* pParent) : m_pParent(pParent) {}

CDlgInputPrompt::~CDlgInputPrompt() = default;

void CDlgInputPrompt::SetMode(int nMode, const QString& strOldName)
{
    m_nMode = nMode;
    m_strOldName = strOldName;
}

int CDlgInputPrompt::DoModal()
{
    return RunPlainDialog(
        m_pParent, Id(IDD_INPUT_PROMPT), m_pWindow, [this] { OnInitDialog(); }, [this] { OnOK(); });
}

int CDlgInputPrompt::OnInitDialog()
{
    // The cast relies on RunPlainDialog having created a CPlainDialogWindow. It is needed for
    // m_pFocus, which QDialog does not have.
    auto* window = static_cast<CPlainDialogWindow*>(m_pWindow.data());
    QString strTitle = Tr("New file name");
    QString strLabel = Tr("New file name:");
    // The directory bit wins: mode 2 is a rename, but 6, with both bits set, asks for a directory
    // and ignores the old name. OnOK repeats this test, and the two must stay alike.
    const bool bRename = !(m_nMode & MODE_DIRECTORY) && (m_nMode & MODE_RENAME);
    if (m_nMode & MODE_DIRECTORY) {
        strTitle = Tr("New Directory Name");
        strLabel = Tr("New Directory Name:");
    } else if (bRename) {
        // The limit applies to the finished text, so the translated wording and the old name share
        // the 1049.
        strLabel = CutWhole(CvFormat(Tr("Please input new name for \"%s\":"), {DisplayPath(m_strOldName)}),
                            INPUT_PROMPT_MAX_LABEL);
        strTitle = Tr("Rename FTP File");
    }
    window->setWindowTitle(strTitle);

    auto* icon = new QLabel(window);
    icon->setObjectName(Id(IDC_INPUT_PROMPT_ICON));
    icon->setPixmap(window->style()->standardIcon(QStyle::SP_MessageBoxQuestion, nullptr, window)
                        .pixmap(kIconSize, kIconSize));

    // A name is shown as it is, never as markup.
    auto* label = new QLabel(strLabel, window);
    label->setObjectName(Id(IDC_INPUT_PROMPT_LABEL));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFixedWidth(kLabelWidth);

    m_pEdit = new QLineEdit(window);
    m_pEdit->setObjectName(Id(IDC_INPUT_PROMPT_EDIT));
    // A proposed name longer than the limit is shown whole: cutting it
    // would rename the file to another name at a bare OK.
    LimitTyping(m_pEdit, INPUT_PROMPT_MAX_NAME);
    if (bRename)
        SetLimitedText(m_pEdit, DisplayPath(m_strOldName));
    label->setBuddy(m_pEdit);

    auto* ok = new QPushButton(Tr("OK"), window);
    ok->setObjectName(QStringLiteral("1"));
    auto* cancel = new QPushButton(Tr("Cancel"), window);
    cancel->setObjectName(QStringLiteral("2"));

    auto* grid = new QGridLayout(window);
    grid->setSizeConstraint(QLayout::SetFixedSize);
    grid->addWidget(icon, 0, 0, 2, 1, Qt::AlignTop);
    grid->addWidget(label, 0, 1);
    grid->addWidget(m_pEdit, 1, 1);
    AddOkCancelRow(window, grid, 2, 2, ok, cancel);
    window->m_pFocus = m_pEdit.data();
    m_pEdit->setFocus(Qt::OtherFocusReason);
    return 1;
}

void CDlgInputPrompt::OnOK()
{
    if (!m_pWindow || !m_pEdit)
        return;
    // The proposed name left as it was is the old name itself, blanks at
    // its ends and bytes that are not UTF-8 included: nothing to rename.
    const bool bRename = !(m_nMode & MODE_DIRECTORY) && (m_nMode & MODE_RENAME);
    // The comparison uses the display form because that is what the edit was filled with, while
    // the stored name goes out unchanged. An old name " a " left alone returns " a ", but typing "
    // b " returns "b".
    if (bRename && m_pEdit->text() == DisplayPath(m_strOldName)) {
        m_strName = m_strOldName;
        m_pWindow->done(IDOK);
        return;
    }
    const QString strName = m_pEdit->text().trimmed();
    // Trimming comes first, so blanks alone count as empty. m_strName is not touched on this path,
    // and the window stays open for another try.
    if (strName.isEmpty()) {
        PlatformMessageBox(Tr("New name can't be empty!"), Tr("Error"), MB_OK | MB_ICONERROR);
        m_pEdit->setFocus(Qt::OtherFocusReason);
        return;
    }
    m_strName = strName;
    m_pWindow->done(IDOK);
}
