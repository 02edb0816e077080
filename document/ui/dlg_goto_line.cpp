/*
 * Asks for a line number and leaves the answer in two globals. The constructor builds the widgets
 * at fixed positions; DoModal fills in the translated texts once and runs the dialog. OK passes
 * the typed text through ParseGoToLine, stores both results and only then accepts, so a caller may
 * read them as soon as DoModal gives IDOK.
 */
#include "document/ui/dlg_goto_line.h"

#include "core/global_component.h"
#include "platform/message_box.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>

#include <cerrno>
#include <cstdlib>

int64_t g_nGoToLine = 0;
int g_bGoToSelectLines = 0;

namespace {

QString Tr(const char* psz) { return CGlobalComponent::TranslateText(QString::fromLatin1(psz)); }

// Dialog units of the template at 8 points: 1.5 pixels across, 1.625 down.
QRect Units(int x, int y, int cx, int cy)
{
    // The product comes before the division, so whole numbers suffice: 156 units across give 234
    // pixels, 8 units down give 13, and a fraction is dropped.
    return QRect(x * 3 / 2, y * 13 / 8, cx * 3 / 2, cy * 13 / 8);
}

} // namespace

int64_t ParseGoToLine(const QString& strText)
{
    // At most 50 characters are read; strtoll clamps to the 64-bit limits.
    const QByteArray bytes = strText.left(50).toUtf8();
    errno = 0;
    const long long n = std::strtoll(bytes.constData(), nullptr, 10);
    // Typed "12" gives 11, and "12abc" does too, as strtoll stops at the first non-digit. Testing
    // for n <= 0 first keeps the subtraction from overflowing at the lowest value.
    return n <= 0 ? 0 : static_cast<int64_t>(n) - 1;
}

CDlgGoToLine::CDlgGoToLine(QWidget* pParent) : QDialog(pParent)
{
    // A cancelled dialog thus leaves 0; the select box's global is not reset.
    g_nGoToLine = 0;
    resize(Units(0, 0, 200, 75).size());
    auto named = [](QWidget* p, int nID) {
        p->setObjectName(QString::number(nID));
        return p;
    };
    m_pLine = new QLineEdit(this);
    m_pSelectLines = new QCheckBox(this);
    m_pOK = new QPushButton(this);
    m_pCancel = new QPushButton(this);
    auto* pPrompt = new QLabel(this);
    auto* pIcon = new QLabel(this);
    named(pIcon, IDC_GOTO_ICON)->setGeometry(Units(8, 8, 20, 20));
    named(pPrompt, IDC_GOTO_PROMPT)->setGeometry(Units(36, 8, 156, 8));
    // A row of 8 units can come out shorter than the font's line, cutting
    // the descenders; the field below leaves room for the full line.
    if (pPrompt->height() < fontMetrics().height())
        pPrompt->resize(pPrompt->width(), fontMetrics().height());
    named(m_pLine, IDC_GOTO_LINE)->setGeometry(Units(36, 20, 156, 12));
    named(m_pSelectLines, IDC_GOTO_SELECT_LINES)->setGeometry(Units(36, 37, 156, 10));
    named(m_pOK, IDOK)->setGeometry(Units(68, 55, 60, 14));
    named(m_pCancel, IDCANCEL)->setGeometry(Units(132, 55, 60, 14));
    pIcon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(32, 32));
    m_pOK->setDefault(true);
    connect(m_pOK, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(m_pCancel, &QPushButton::clicked, this, &QDialog::reject);
}

int CDlgGoToLine::DoModal()
{
    OnInitDialog();
    return exec() == QDialog::Accepted ? IDOK : IDCANCEL;
}

void CDlgGoToLine::OnInitDialog()
{
    if (m_bInitialised)
        return;
    m_bInitialised = true;
    setWindowTitle(Tr("Go to"));
    findChild<QLabel*>(QString::number(IDC_GOTO_PROMPT))->setText(Tr("Please input line number:"));
    m_pSelectLines->setText(Tr("Select lines between current line and the target line"));
    m_pOK->setText(Tr("OK"));
    m_pCancel->setText(Tr("Cancel"));
    // Room for a sign and the 19 digits of the largest 64-bit number.
    m_pLine->setMaxLength(20);
    m_pLine->setFocus();
}

void CDlgGoToLine::OnOK()
{
    const QString strText = m_pLine->text();
    if (strText.isEmpty()) {
        // Only an empty box is refused; blanks or letters go on and parse to 0.
        PlatformMessageBox(Tr("Line number can't be empty!"), Tr("Error"), MB_OK | MB_ICONERROR);
        return;
    }
    g_nGoToLine = ParseGoToLine(strText);
    g_bGoToSelectLines = m_pSelectLines->isChecked() ? 1 : 0;
    accept();
}
