/*
 * Runs the dialog that picks two paths and four ignore options. The constructor creates the
 * controls with English texts; the first show fills both path boxes, translates the texts and fits
 * the boxes to the width. Accepting copies the choice into members, which the getters return after
 * DoModal. A file list has to be set before the first show, because the boxes are filled just that
 * once.
 */
#include "compare/ui/dlg_cmp_selection.h"

#include "core/global_component.h"
#include "document/ui/view_frame_services.h"
#include "platform/app_services.h"
#include "platform/ui/window_fit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

namespace {

QString Tr(const char* psz) { return CGlobalComponent::TranslateText(QString::fromUtf8(psz)); }

// Dialog units of the template at 8 points: 1.5 pixels across, 1.625 down.
QRect Units(int x, int y, int cx, int cy) { return QRect(x * 3 / 2, y * 13 / 8, cx * 3 / 2, cy * 13 / 8); }

template <class T>
T* Place(T* p, int nID, const QRect& rect)
{
    p->setObjectName(QString::number(nID));
    p->setGeometry(rect);
    return p;
}

} // namespace

CDlgCmpSelection::CDlgCmpSelection(QWidget* pParent) : QDialog(pParent)
{
    setObjectName(QStringLiteral("159"));
    setWindowTitle(QStringLiteral("Select two files to compare and merge"));
    setSizeGripEnabled(true);
    // 355 by 167 units round down to 532 by 271 pixels.
    resize(Units(0, 0, 355, 167).size());

    auto* pIcon = Place(new QLabel(this), IDC_ICON, Units(11, 11, 20, 20));
    pIcon->setAlignment(Qt::AlignCenter);
    pIcon->setPixmap(style()
                         ->standardIcon(IsOldWindows() ? QStyle::SP_FileDialogContentsView : QStyle::SP_FileDialogDetailedView)
                         .pixmap(24, 24));
    Place(new QLabel(QStringLiteral("First File:"), this), IDC_FIRST_LABEL, Units(44, 12, 227, 10));
    // A combo box's rectangle in the template includes its drop-down list;
    // the box itself is one line high.
    m_cbFirstFile = Place(new QComboBox(this), IDC_FIRST_FILE, Units(44, 27, 297, 12));
    Place(new QLabel(QStringLiteral("Second File:"), this), IDC_SECOND_LABEL, Units(44, 43, 227, 10));
    m_cbSecondFile = Place(new QComboBox(this), IDC_SECOND_FILE, Units(44, 57, 297, 12));
    // The position in this array is also the option's bit in the compare flags, as accept sets bit
    // i for box i. Reordering the ids would change what callers receive.
    const int aOptionIDs[4] = {IDC_IGNORE_LEADING, IDC_IGNORE_TRAILING, IDC_IGNORE_CASE, IDC_IGNORE_ENCODING};
    const int aOptionY[4] = {77, 92, 107, 121};
    for (int i = 0; i < 4; ++i)
        m_apOptions[i] = Place(new QCheckBox(this), aOptionIDs[i], Units(44, aOptionY[i], 297, 12));
    auto* pCompare = Place(new QPushButton(QStringLiteral("&Compare"), this), IDC_COMPARE, Units(197, 142, 70, 14));
    pCompare->setDefault(true);
    pCompare->setAutoDefault(true);
    auto* pCancel = Place(new QPushButton(QStringLiteral("Cancel"), this), IDC_CANCEL, Units(271, 142, 70, 14));
    // Keeps Enter on Compare even when Cancel has the focus; an auto-default button would take the
    // key over.
    pCancel->setAutoDefault(false);
    connect(pCompare, &QPushButton::clicked, this, &CDlgCmpSelection::accept);
    connect(pCancel, &QPushButton::clicked, this, &CDlgCmpSelection::reject);
}

QWidget* CDlgCmpSelection::Control(int nID) const { return findChild<QWidget*>(QString::number(nID)); }

// Closing the window or pressing Esc ends in a result other than Accepted, so both return 2.
int CDlgCmpSelection::DoModal() { return exec() == QDialog::Accepted ? 1 : 2; }

void CDlgCmpSelection::showEvent(QShowEvent* pEvent)
{
    // Filled before the base class handles the show, so the dialog appears with its paths and
    // translated texts. A later show of the same object keeps its lists and ticks.
    if (!m_bInitialized)
        OnInitDialog();
    QDialog::showEvent(pEvent);
}

void CDlgCmpSelection::OnInitDialog()
{
    setWindowTitle(Tr("Select two files to compare and merge"));
    m_cbFirstFile->clear();
    m_cbSecondFile->clear();
    // A list that was given but is empty leaves both boxes empty; the open documents are used only
    // when no list was set.
    if (m_pFileList) {
        for (const QString& strPath : *m_pFileList)
            AddPath(strPath);
    } else if (CViewFrameServices* pServices = GetViewFrameServices()) {
        for (const QString& strPath : pServices->GetDocumentPaths())
            AddPath(strPath);
    }
    m_cbFirstFile->setCurrentIndex(m_cbFirstFile->count() > 0 ? 0 : -1);
    // Prefers two different entries: with three paths the boxes start at 0 and 1, with one path
    // both start at 0, and with none both have no selection (-1).
    m_cbSecondFile->setCurrentIndex(m_cbSecondFile->count() > 1 ? 1 : (m_cbSecondFile->count() > 0 ? 0 : -1));
    if (QWidget* pOwner = parentWidget())
        CentreOverOwner(this, pOwner);

    // The check boxes were created without a text, so this table is what gives them their
    // captions.
    static const struct {
        int nID;
        const char* pszText;
    } kTexts[] = {
        {IDC_FIRST_LABEL, "First File:"},
        {IDC_SECOND_LABEL, "Second File:"},
        {IDC_IGNORE_LEADING, "Ignore Leading Blanks, Tabs and CR/LF"},
        {IDC_IGNORE_TRAILING, "Ignore Trailing Blanks, Tabs and CR/LF"},
        {IDC_IGNORE_CASE, "Ignore Case"},
        {IDC_IGNORE_ENCODING, "Ignore File Encoding"},
        {IDC_COMPARE, "&Compare"},
        {IDC_CANCEL, "Cancel"},
    };
    // Check boxes and push buttons both take the QAbstractButton branch. An id without a control
    // gives null, fails both casts and is skipped.
    for (const auto& text : kTexts) {
        QWidget* p = Control(text.nID);
        if (auto* pLabel = qobject_cast<QLabel*>(p))
            pLabel->setText(Tr(text.pszText));
        else if (auto* pButton = qobject_cast<QAbstractButton*>(p))
            pButton->setText(Tr(text.pszText));
    }
    // Resize events before this point are ignored, so the layout call that follows applies
    // whatever size the dialog has by now.
    m_bInitialized = 1;
    LayoutControls();
}

// Both boxes get the same items in the same order, so an index means the same path in either.
void CDlgCmpSelection::AddPath(const QString& strPath)
{
    m_cbFirstFile->addItem(strPath);
    m_cbSecondFile->addItem(strPath);
}

void CDlgCmpSelection::resizeEvent(QResizeEvent* pEvent)
{
    QDialog::resizeEvent(pEvent);
    if (m_bInitialized)
        LayoutControls();
}

void CDlgCmpSelection::LayoutControls()
{
    const QRect client = rect();
    // Skips the work when the size is the one last laid out.
    if (client.width() == m_nLastWidth && client.height() == m_nLastHeight)
        return;
    m_nLastWidth = client.width();
    m_nLastHeight = client.height();
    // Only the two path boxes follow the dialog's width.
    for (QComboBox* pBox : {m_cbFirstFile, m_cbSecondFile}) {
        QRect r = pBox->geometry();
        // At the template width of 532 a box starting at 66 becomes 532 - 15 - 66 = 451 pixels
        // wide. The lower bound of 1 keeps the width positive in a very narrow dialog.
        r.setWidth(std::max(1, client.width() - PATH_RIGHT_MARGIN - r.x()));
        pBox->setGeometry(r);
    }
}

// Cancelling doesn't pass through here, so the members then keep their earlier values.
void CDlgCmpSelection::accept()
{
    m_strFirstFile = m_cbFirstFile->currentText();
    m_strSecondFile = m_cbSecondFile->currentText();
    // Cleared first, so bits from an earlier acceptance don't remain. Ticking the first and third
    // boxes gives 1 | 4 = 5.
    m_nCompareFlags = 0;
    for (int i = 0; i < 4; ++i)
        if (m_apOptions[i]->isChecked())
            m_nCompareFlags |= 1 << i;
    // Comes last because it ends the modal loop, after which the caller reads the members.
    QDialog::accept();
}
