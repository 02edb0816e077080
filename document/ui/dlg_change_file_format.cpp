/*
 * Lets the user pick an encoding, a byte order mark and a line ending, and exchanges the choice
 * with callers through globals that outlive the dialog. The packed format is read from its global
 * when DoModal first fills the lists, and OnOK alone writes the results back, so a cancel leaves
 * them as they were. In between, the encoding and the relabel box decide which BOM settings are
 * open, and OK stays disabled while a list has no selection.
 */
#include "document/ui/dlg_change_file_format.h"

#include "core/global_component.h"
#include "core/ui/dialog_text_fit.h"
#include "editor/encoding_change.h"
#include "platform/message_box.h"
#include "text/file_format.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

#include <functional>

namespace {

QString Tr(const char* psz) { return CGlobalComponent::TranslateText(QString::fromLatin1(psz)); }

// Dialog units of the template at 8 points: 1.5 pixels across, 1.625 down.
QRect Units(int x, int y, int cx, int cy)
{
    // Each value is cut to whole pixels on its own: Units(144, 10, 100, 12) gives x 216, y 16,
    // width 150 and height 19.
    return QRect(x * 3 / 2, y * 13 / 8, cx * 3 / 2, cy * 13 / 8);
}

// The position in this list is used directly as the encoding field of the format, so the order
// must match the ENCODING_ constants. The first two entries are also the ones FillEncodings(false)
// offers.
const char* const kEncodings[] = {"ANSI", "UTF-8", "UTF-16", "UTF-16 Big Endian"};

} // namespace

CDlgChangeFileFormat::CDlgChangeFileFormat(QWidget* pParent) : QDialog(pParent)
{
    resize(Units(0, 0, 250, 130).size());
    // The number becomes the object name, by which OnInitDialog later finds the three labels that
    // have no member.
    auto named = [](QWidget* p, int nID) {
        p->setObjectName(QString::number(nID));
        return p;
    };
    m_pEncoding = new QComboBox(this);
    m_pBom = new QComboBox(this);
    m_pLineEnd = new QComboBox(this);
    m_pChangeAll = new QCheckBox(this);
    m_pRelabel = new QCheckBox(this);
    m_pOK = new QPushButton(this);
    m_pCancel = new QPushButton(this);
    auto* pEncodingLabel = new QLabel(this);
    auto* pBomLabel = new QLabel(this);
    auto* pLineEndLabel = new QLabel(this);
    auto* pIcon = new QLabel(this);
    named(m_pEncoding, IDC_CHANGE_ENCODING)->setGeometry(Units(144, 10, 100, 12));
    named(m_pBom, IDC_CHANGE_BOM)->setGeometry(Units(144, 25, 100, 12));
    named(m_pLineEnd, IDC_CHANGE_LINE_END)->setGeometry(Units(144, 40, 100, 12));
    named(m_pChangeAll, IDC_CHANGE_ALL_FILES)->setGeometry(Units(45, 56, 186, 12));
    // A check box draws its text on one line: the long text is a wrapped
    // label beside the box, and a click on it clicks the box.
    const QRect relabel = Units(45, 72, 198, 39);
    const int nBox = style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, m_pRelabel) + 4;
    named(m_pRelabel, IDC_RELABEL_ONLY)->setGeometry(relabel.x(), relabel.y(), nBox, fontMetrics().height() + 2);
    // click() toggles the box and emits clicked, so OnRelabelOnly runs just as it does for a click
    // on the box itself.
    m_pRelabelText = new CClickLabel(this, [this] { m_pRelabel->click(); });
    m_pRelabelText->setObjectName(QStringLiteral("RelabelText"));
    m_pRelabelText->setWordWrap(true);
    m_pRelabelText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_pRelabelText->setGeometry(relabel.x() + nBox, relabel.y() + 1, relabel.width() - nBox, relabel.height());
    named(m_pOK, IDOK)->setGeometry(Units(100, 113, 70, 14));
    named(m_pCancel, IDCANCEL)->setGeometry(Units(174, 113, 70, 14));
    // Each label takes its box's row, centred in it: a row of 8 units is
    // shorter than the font's line and cuts the descenders ("g").
    named(pEncodingLabel, 1122)->setGeometry(Units(45, 10, 95, 12));
    named(pBomLabel, 1060)->setGeometry(Units(45, 25, 95, 12));
    named(pLineEndLabel, 1061)->setGeometry(Units(45, 40, 95, 12));
    for (QLabel* pLabel : {pEncodingLabel, pBomLabel, pLineEndLabel}) {
        pLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        if (pLabel->height() < fontMetrics().height())
            pLabel->resize(pLabel->width(), fontMetrics().height());
    }
    named(pIcon, 1197)->setGeometry(Units(11, 11, 20, 20));
    pIcon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(32, 32));
    m_pOK->setDefault(true);
    // activated is emitted for a user's choice only. Code that calls setCurrentIndex has to run
    // OnSelChangeEncoding and UpdateOkButton itself.
    connect(m_pEncoding, &QComboBox::activated, this, [this] {
        OnSelChangeEncoding();
        UpdateOkButton();
    });
    connect(m_pRelabel, &QCheckBox::clicked, this, [this] { OnRelabelOnly(); });
    connect(m_pOK, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(m_pCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void CDlgChangeFileFormat::SetFormat(uint32_t nFormat) { g_nFileFormat = nFormat; }
uint32_t CDlgChangeFileFormat::GetFormat() { return g_nFileFormat; }
int CDlgChangeFileFormat::IsChangeAllFiles() { return g_bChangeAllFiles; }
int CDlgChangeFileFormat::IsRelabelOnly() { return g_bRelabelOnly; }

int CDlgChangeFileFormat::DoModal()
{
    OnInitDialog();
    return exec() == QDialog::Accepted ? IDOK : IDCANCEL;
}

void CDlgChangeFileFormat::FillEncodings(bool bAll)
{
    // Clearing loses the selection and the first item added becomes current, so callers restore
    // the index afterwards.
    m_pEncoding->clear();
    for (int i = 0; i < (bAll ? 4 : 2); ++i)
        m_pEncoding->addItem(Tr(kEncodings[i]));
}

void CDlgChangeFileFormat::OnInitDialog()
{
    // A second pass would append the BOM and line-end entries again, as only the encoding list is
    // cleared before filling. A dialog shown again therefore keeps its earlier selections and does
    // not reread the global format.
    if (m_bInitialised)
        return;
    m_bInitialised = true;
    setWindowTitle(Tr("Change file encoding"));
    FillEncodings(true);
    for (const char* psz : {"NO", "YES"})
        m_pBom->addItem(Tr(psz));
    for (const char* psz : {"DOS (CR/LF)", "UNIX (LF)", "MAC (CR)"})
        m_pLineEnd->addItem(Tr(psz));
    // A field the lists do not offer (the 32-bit encodings) selects nothing.
    auto select = [](QComboBox* p, int n) { p->setCurrentIndex(n < p->count() ? n : -1); };
    select(m_pEncoding, GetFormatEncoding(g_nFileFormat));
    select(m_pBom, GetFormatBom(g_nFileFormat));
    select(m_pLineEnd, GetFormatLineEnd(g_nFileFormat));
    // Runs after the BOM is selected, because the encoding overrides it: ANSI forces none and
    // UTF-16 forces a mark, whatever the format said.
    OnSelChangeEncoding();

    // These strings must equal the numbers given to the labels in the constructor, or the lookup
    // returns null.
    findChild<QLabel*>(QStringLiteral("1122"))->setText(Tr("Encoding:"));
    findChild<QLabel*>(QStringLiteral("1060"))->setText(Tr("BOM:"));
    findChild<QLabel*>(QStringLiteral("1061"))->setText(Tr("Carriage Return:"));
    m_pChangeAll->setText(Tr("Change &all the open files"));
    m_pRelabelText->setText(Tr("Change file encoding without changing file content. Please select this option to "
                               "change file encoding when Corvantis fails to recognize ANSI or UTF-8 files. Only files "
                               "without BOM will be changed."));
    // The box has no text of its own, so assistive tools get the label's wording from here.
    m_pRelabel->setAccessibleName(m_pRelabelText->text());
    m_pOK->setText(Tr("OK"));
    m_pCancel->setText(Tr("Cancel"));
    if (m_bHideChangeAll)
        m_pChangeAll->hide();
    UpdateOkButton();
}

void CDlgChangeFileFormat::OnSelChangeEncoding()
{
    switch (m_pEncoding->currentIndex()) {
    case ENCODING_ANSI:
        m_pBom->setCurrentIndex(BOM_NONE);
        m_pBom->setEnabled(false);
        break;
    // Both BOM settings are valid here, so the current one is kept: coming from UTF-16 it stays at
    // YES. Relabelling keeps the list locked.
    case ENCODING_UTF8:
        if (!m_pRelabel->isChecked())
            m_pBom->setEnabled(true);
        break;
    case ENCODING_UTF16LE:
    case ENCODING_UTF16BE:
        m_pBom->setCurrentIndex(BOM_WITH_MARK);
        m_pBom->setEnabled(false);
        break;
    default:
        break;
    }
}

void CDlgChangeFileFormat::OnRelabelOnly()
{
    // Read before the refill, which resets it. With UTF-16 (2) selected, ticking the box falls
    // back to ANSI (0), and unticking it then stays at ANSI, since the earlier choice is not
    // remembered.
    const int nSelected = m_pEncoding->currentIndex();
    if (m_pRelabel->isChecked()) {
        FillEncodings(false);
        m_pEncoding->setCurrentIndex(nSelected == 0 || nSelected == 1 ? nSelected : 0);
        m_pBom->setCurrentIndex(BOM_NONE);
        m_pBom->setEnabled(false);
    } else {
        FillEncodings(true);
        // The short list is the start of the full one, so index 0 or 1 means the same encoding in
        // both.
        m_pEncoding->setCurrentIndex(nSelected);
        m_pBom->setEnabled(true);
        OnSelChangeEncoding();
    }
    UpdateOkButton();
}

void CDlgChangeFileFormat::UpdateOkButton()
{
    // Without an encoding there is nothing valid to pack.
    m_pOK->setEnabled(m_pEncoding->currentIndex() >= 0 && m_pBom->currentIndex() >= 0 &&
                      m_pLineEnd->currentIndex() >= 0);
}

void CDlgChangeFileFormat::OnOK()
{
    if (!m_pOK->isEnabled())
        return;
    // List positions serve as the field values, which is why a list at -1 must not get this far.
    g_nFileFormat = MakeFileFormat(m_pEncoding->currentIndex(), m_pBom->currentIndex(), m_pLineEnd->currentIndex());
    g_bChangeAllFiles = m_pChangeAll->isChecked() ? 1 : 0;
    g_bRelabelOnly = m_pRelabel->isChecked() ? 1 : 0;
    accept();
}
