/*
 * Asks for a range of levels to expand, a range to collapse and the kind of tags they apply to.
 * DoModal builds the controls through OnInitDialog and then runs the modal loop. OK passes through
 * OnOK, which copies the choices from the controls into members, and the caller reads them
 * afterwards with GetLevels. SetTagType has to come before the first DoModal, because its value is
 * looked at only while the controls are being built.
 */
#include "text/ui/dlg_expand_collapse.h"

#include "core/global_component.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QString Tr(const char* psz) { return CGlobalComponent::TranslateText(QString::fromUtf8(psz)); }

QLabel* NewLabel(QWidget* pParent, int nID, const char* pszText)
{
    auto* pLabel = new QLabel(Tr(pszText), pParent);
    pLabel->setObjectName(QString::number(nID));
    return pLabel;
}

} // namespace

CDlgExpandCollapse::CDlgExpandCollapse(QWidget* pParent) : QDialog(pParent)
{
    setObjectName(QStringLiteral("9989"));
    setWindowTitle(QStringLiteral("Expand/Collapse"));
}

CDlgExpandCollapse::~CDlgExpandCollapse() = default;

int CDlgExpandCollapse::DoModal()
{
    OnInitDialog();
    return exec();
}

int CDlgExpandCollapse::OnInitDialog()
{
    // Guards against a second DoModal on the same object, which would otherwise create another set
    // of controls and another main layout.
    if (m_bInitialised)
        return 1;
    m_bInitialised = true;
    auto* pText = NewLabel(this, 1135,
                           "Please select expanding level and collapsing level. If the start level is less than the "
                           "end level, the active file will not be expanded or collapsed. If a level is included in "
                           "both expanding levels and collapsing levels, it will be expanded.");
    pText->setWordWrap(true);

    static const int kLevelIds[4] = {1020, 1021, 1022, 1023};
    // Start and end to expand, then start and end to collapse. They match the initial values of
    // the level members, so GetLevels gives the same numbers before any OK.
    static const int kDefaults[4] = {30, 30, 1, 30};
    for (int i = 0; i < 4; ++i) {
        m_apLevels[i] = new QComboBox(this);
        m_apLevels[i]->setObjectName(QString::number(kLevelIds[i]));
        for (int nLevel = 1; nLevel <= 30; ++nLevel)
            m_apLevels[i]->addItem(QString::asprintf("%d", nLevel));
        // The list begins at level 1 and the index at 0, so level 30 sits at index 29.
        m_apLevels[i]->setCurrentIndex(kDefaults[i] - 1);
    }
    m_pTagType = new QComboBox(this);
    m_pTagType->setObjectName(QStringLiteral("1252"));
    m_pTagType->addItem(Tr("Expand/Collapse Both File Tags and Corvantis Tags"));
    m_pTagType->addItem(Tr("Only Expand/Collapse File Tags"));
    m_pTagType->addItem(Tr("Only Expand/Collapse Corvantis Tags"));
    m_pTagType->setCurrentIndex(0);
    m_pTagLabel = NewLabel(this, 1301, "File Tags:");
    // The file type decides which tags count.
    if (m_nFileTagType != 0) {
        // The combo box stays at index 0, both tag classes, so a disabled choice is read by OnOK
        // as 0.
        m_pTagLabel->setEnabled(false);
        m_pTagType->setEnabled(false);
    }

    auto* pGrid = new QGridLayout;
    pGrid->addWidget(NewLabel(this, 1136, "Expand by Levels:"), 0, 0, 1, 4);
    pGrid->addWidget(NewLabel(this, 1297, "Start Level:"), 1, 0);
    pGrid->addWidget(m_apLevels[0], 1, 1);
    pGrid->addWidget(NewLabel(this, 1137, "End Level:"), 1, 2);
    pGrid->addWidget(m_apLevels[1], 1, 3);
    pGrid->addWidget(NewLabel(this, 1138, "Collapse by Levels:"), 2, 0, 1, 4);
    pGrid->addWidget(NewLabel(this, 1298, "Start Level:"), 3, 0);
    pGrid->addWidget(m_apLevels[2], 3, 1);
    pGrid->addWidget(NewLabel(this, 1139, "End Level:"), 3, 2);
    pGrid->addWidget(m_apLevels[3], 3, 3);
    pGrid->addWidget(m_pTagLabel, 4, 0);
    pGrid->addWidget(m_pTagType, 4, 1, 1, 3);

    auto* pButtons = new QDialogButtonBox(this);
    QPushButton* pOK = pButtons->addButton(Tr("OK"), QDialogButtonBox::AcceptRole);
    pOK->setObjectName(QStringLiteral("1"));
    pOK->setDefault(true);
    QPushButton* pCancel = pButtons->addButton(Tr("Cancel"), QDialogButtonBox::RejectRole);
    pCancel->setObjectName(QStringLiteral("2"));
    // OK has to go through OnOK so that the members are filled before the dialog closes. Cancel
    // goes straight to reject() and leaves them untouched.
    connect(pButtons, &QDialogButtonBox::accepted, this, [this] { OnOK(); });
    connect(pButtons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* pMain = new QVBoxLayout(this);
    pMain->addWidget(pText);
    pMain->addLayout(pGrid);
    pMain->addWidget(pButtons);
    return 1;
}

void CDlgExpandCollapse::OnOK()
{
    // Turns the index back into a level, so index 4 gives level 5. A start above the end is
    // accepted here and passed on unchanged.
    m_nExpandStart = m_apLevels[0]->currentIndex() + 1;
    m_nExpandEnd = m_apLevels[1]->currentIndex() + 1;
    m_nCollapseStart = m_apLevels[2]->currentIndex() + 1;
    m_nCollapseEnd = m_apLevels[3]->currentIndex() + 1;
    m_nTagType = m_pTagType->currentIndex();
    accept();
}

// Reads only the members, not the controls, so after Cancel it returns the last accepted values or
// the defaults. The five pointers are written without a check and must not be null.
void CDlgExpandCollapse::GetLevels(int* pnExpandStart, int* pnExpandEnd, int* pnCollapseStart, int* pnCollapseEnd,
                                   int* pnTagType) const
{
    *pnExpandStart = m_nExpandStart;
    *pnExpandEnd = m_nExpandEnd;
    *pnCollapseStart = m_nCollapseStart;
    *pnCollapseEnd = m_nCollapseEnd;
    *pnTagType = m_nTagType;
}
