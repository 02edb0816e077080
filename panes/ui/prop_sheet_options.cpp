/*
 * Drives a tabbed settings dialog in which text typed into a page reaches the store only after a
 * range check. DoModal opens the first page, and OnCurrentChanged loads another page when the user
 * first comes to it, once the page being left has passed KillActive. OK and Apply meet in
 * ApplyPages, which checks the current page alone, since the others were checked when they were
 * left, and then lets the loaded pages write through WriteSetting. Modified marks travel from a
 * control through SetModified to the sheet's Apply button.
 */
#include "panes/ui/prop_sheet_options.h"

#include "core/app_settings.h"
#include "core/global_component.h"
#include "platform/app_services.h"
#include "platform/installation_points.h"
#include "platform/message_box.h"
#include "platform/no_destructor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QVBoxLayout>

#include <optional>

int g_bQuickModeWarned = 0;

namespace {

NoDestructor<OptionsStoreSpy> g_storeSpyStorage;
OptionsStoreSpy& g_storeSpy = *g_storeSpyStorage;
NoDestructor<SettingRangeLookup> g_rangeLookupStorage;
SettingRangeLookup& g_rangeLookup = *g_rangeLookupStorage;

// The constant exists for its initialiser, which registers the check while the program's statics
// are set up. The lambda reads g_rangeLookup when it is called, so it answers for the lookup
// installed by then.
[[maybe_unused]] const bool s_bInstallationPoint =
    RegisterInstallationPoint("options setting ranges", [] { return bool(g_rangeLookup); });

// The number a box's text stores, when it is one within the key's range
// (the range the start accepts); a ranged key's number is put in *pnValue.
bool InRange(const char* pszKey, const QString& strValue, int64_t* pnMin, int64_t* pnMax,
             std::optional<int64_t>* pnValue = nullptr)
{
    // With no lookup, or no range for the key, any text passes and *pnValue stays empty, which
    // tells WriteSetting to store the text as it stands.
    if (!g_rangeLookup || !g_rangeLookup(QString::fromLatin1(pszKey), pnMin, pnMax))
        return true;
    // An emptied box is refused here, before the read, so it fails even for a range that includes
    // 0.
    if (strValue.trimmed().isEmpty())
        return false;
    const int64_t n = ReadWholeNumber(strValue);
    if (pnValue)
        *pnValue = n;
    // Both ends belong to the range: for 1 to 32, the numbers 1 and 32 pass while 0 and 33 fail.
    return n >= *pnMin && n <= *pnMax;
}

QString Tr(const char* psz) { return CGlobalComponent::TranslateText(QString::fromUtf8(psz)); }

template <class T>
T* Named(T* pControl, int nID)
{
    // The id becomes the object name in decimal, so control 1001 can be found as "1001".
    pControl->setObjectName(QString::number(nID));
    return pControl;
}

} // namespace

void SetOptionsStoreSpyForTests(OptionsStoreSpy spy) { g_storeSpy = std::move(spy); }

void SetSettingRangeLookup(SettingRangeLookup lookup) { g_rangeLookup = std::move(lookup); }

// ---- Page conventions ----

CPropPageOptions::CPropPageOptions(const char* pszTitle)
    : m_strTitle(QString::fromUtf8(pszTitle))
    , m_pszTitle(pszTitle)
{
}

void CPropPageOptions::Initialise()
{
    if (m_bInitialised)
        return;
    m_bInitialised = true;
    // The flag must span the whole of OnInitDialog, so that filling the controls marks nothing.
    // The closing SetModified(false) also makes the sheet work out its Apply button again.
    m_bLoading = true;
    OnInitDialog();
    m_bLoading = false;
    SetModified(false);
}

void CPropPageOptions::SetModified(bool bModified)
{
    if (m_bLoading && bModified)
        return;
    m_bModified = bModified;
    if (m_pSheet)
        m_pSheet->OnPageModified();
}

void CPropPageOptions::WriteSetting(const char* pszKey, const QString& strValue)
{
    int64_t nMin = 0, nMax = 0;
    std::optional<int64_t> nValue;
    // With a range of 1 to 32, "40" returns here and leaves the key untouched, while "08" goes on
    // and is stored as "8".
    if (!InRange(pszKey, strValue, &nMin, &nMax, &nValue))
        return;
    // A number goes in as its plain decimal text: blanks or leading zeros
    // could make it longer than the start takes.
    const QString strStored = nValue ? QString::number(*nValue) : strValue;
    const QString strKey = QString::fromLatin1(pszKey);
    if (g_storeSpy)
        g_storeSpy(strKey, strStored);
    CGlobalComponent::SetConfigValue(strKey, strStored);
}

void CPropPageOptions::CheckRangeOf(QLineEdit* pBox, const char* pszKey)
{
    // Only the pointers are kept: the key text and the box must live as long as the page uses
    // them, as a string literal and a child control do. Boxes are checked in the order they are
    // added here.
    m_rangedBoxes.emplace_back(pBox, pszKey);
}

QWidget* CPropPageOptions::CheckRanges()
{
    for (const auto& [pBox, pszKey] : m_rangedBoxes) {
        int64_t nMin = 0, nMax = 0;
        if (!pBox->isEnabled() || InRange(pszKey, pBox->text(), &nMin, &nMax))
            continue;
        ShowMessageBox(QStringLiteral("Enter a number between %1 and %2.").arg(nMin).arg(nMax),
                       MB_OK | MB_ICONEXCLAMATION);
        return pBox;
    }
    return nullptr;
}

void CPropPageOptions::WriteFlag(const char* pszKey, const QCheckBox* pBox)
{
    // Goes through WriteSetting like any other value, so a flag's key must not have a number
    // range: "Y" would then be tested as a number.
    WriteSetting(pszKey, pBox->isChecked() ? QStringLiteral("Y") : QStringLiteral("N"));
}

QLabel* CPropPageOptions::NewLabel(int nID, const char* pszText)
{
    auto* pLabel = Named(new QLabel(Tr(pszText), this), nID);
    // A QLabel otherwise guesses the format, and a translation that looks like markup would be
    // rendered as such.
    pLabel->setTextFormat(Qt::PlainText);
    return pLabel;
}

QCheckBox* CPropPageOptions::NewCheckBox(int nID, const char* pszText)
{
    return Named(new QCheckBox(Tr(pszText), this), nID);
}

QPushButton* CPropPageOptions::NewButton(int nID, const char* pszText)
{
    auto* pButton = Named(new QPushButton(Tr(pszText), this), nID);
    // Push buttons in a QDialog are auto-default, so Enter could press this one instead of the
    // sheet's default button.
    pButton->setAutoDefault(false);
    return pButton;
}

QRadioButton* CPropPageOptions::NewRadioButton(int nID, const char* pszText)
{
    return Named(new QRadioButton(Tr(pszText), this), nID);
}

QLineEdit* CPropPageOptions::NewNumberBox(int nID, int nMaxLength)
{
    auto* pBox = Named(new QLineEdit(this), nID);
    // The pattern also matches no digits at all, so the user can empty the box while typing;
    // CheckRanges catches a box left empty.
    pBox->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), pBox));
    if (nMaxLength > 0)
        pBox->setMaxLength(nMaxLength);
    return pBox;
}

void CPropPageOptions::LoadFlag(QCheckBox* pBox, const char* pszKey, bool bUnlessN)
{
    const QString strValue = CGlobalComponent::GetConfigValue(QString::fromLatin1(pszKey));
    // The two modes differ for any text other than "Y" and "N": it loads as checked with bUnlessN
    // and as unchecked without. The comparison is case-sensitive, so "y" is not "Y".
    pBox->setChecked(bUnlessN ? strValue != u"N" : strValue == u"Y");
}

void CPropPageOptions::MarkOnChange(QCheckBox* pBox)
{
    // The clicked signal comes from the user and not from setChecked, so code that sets the box
    // leaves the mark alone. The textEdited signal used for line edits makes the same distinction.
    connect(pBox, &QCheckBox::clicked, this, [this] { SetModified(); });
}

void CPropPageOptions::MarkOnChange(QLineEdit* pBox)
{
    connect(pBox, &QLineEdit::textEdited, this, [this] { SetModified(); });
}

void CPropPageOptions::MarkOnChange(QComboBox* pList)
{
    // Sent when the user picks an entry, even the one already chosen, so picking the same entry
    // again also marks the page.
    connect(pList, &QComboBox::activated, this, [this] { SetModified(); });
}

// ---- The sheet ----

CPropSheetOptions::CPropSheetOptions(const QString& strCaption, QWidget* pParent, int nFirstPage)
    : QDialog(pParent)
    , m_nFirstPage(nFirstPage)
{
    setObjectName(QStringLiteral("CPropSheetOptions"));
    setWindowTitle(strCaption);
    setModal(true);
    m_pTabs = new QTabWidget(this);
    // Every tab in sight: the sheet widens to its tab bar rather than scroll it.
    m_pTabs->setUsesScrollButtons(false);
    // Pages go in by ascending tab number, so a tab's index equals its OPTIONS_TAB value; GetPage
    // and setCurrentIndex rely on that. A new tab needs its own case in GetPage, or this loop
    // would use a null page.
    for (int nTab = 0; nTab < OPTIONS_TAB_COUNT; ++nTab) {
        CPropPageOptions* pPage = GetPage(nTab);
        pPage->m_pSheet = this;
        m_pTabs->addTab(pPage, pPage->m_strTitle);
    }
    auto* pButtons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Apply, this);
    pButtons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("IDOK"));
    pButtons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("IDCANCEL"));
    m_pApply = pButtons->button(QDialogButtonBox::Apply);
    m_pApply->setObjectName(QStringLiteral("ID_APPLY_NOW"));
    m_pApply->setEnabled(false);
    connect(pButtons, &QDialogButtonBox::accepted, this, &CPropSheetOptions::accept);
    connect(pButtons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_pApply, &QPushButton::clicked, this, [this] { OnApplyNow(); });
    auto* pLayout = new QVBoxLayout(this);
    pLayout->addWidget(m_pTabs);
    pLayout->addWidget(pButtons);
    // Connected once the tabs are in, because adding the first one already changes the current
    // tab.
    connect(m_pTabs, &QTabWidget::currentChanged, this, &CPropSheetOptions::OnCurrentChanged);
}

CPropSheetOptions::~CPropSheetOptions()
{
    // The pages are members: take them out before the tabs would delete them.
    // Each removal moves the current tab; no page is checked or loaded on
    // the way, so a closed sheet shows no message.
    m_bInitialised = false;
    for (int nTab = 0; nTab < OPTIONS_TAB_COUNT; ++nTab)
        GetPage(nTab)->setParent(nullptr);
}

CPropPageOptions* CPropSheetOptions::GetPage(int nTab) const
{
    // One lookup serves const and non-const callers. A number that is no tab gives null, which
    // covers m_nCurrent while it is still -1.
    auto* pThis = const_cast<CPropSheetOptions*>(this);
    switch (nTab) {
    case OPTIONS_TAB_EDIT:
        return &pThis->m_pageEditor;
    case OPTIONS_TAB_HEX_MODE:
        return &pThis->m_pageHexMode;
    case OPTIONS_TAB_COLOR:
        return &pThis->m_pageColor;
    case OPTIONS_TAB_BACKUP:
        return &pThis->m_pageBackup;
    case OPTIONS_TAB_PRINT:
        return &pThis->m_pagePrint;
    case OPTIONS_TAB_COMPARE:
        return &pThis->m_pageCompare;
    case OPTIONS_TAB_CODE_COLLAPSE:
        return &pThis->m_pageCodeCollapse;
    case OPTIONS_TAB_OTHERS:
        return &pThis->m_pageOthers;
    default:
        return nullptr;
    }
}

void CPropSheetOptions::TranslatePageTitles()
{
    for (int nTab = 0; nTab < OPTIONS_TAB_COUNT; ++nTab) {
        CPropPageOptions* pPage = GetPage(nTab);
        // Starts from the English title and not from m_strTitle, so a translated title is never
        // translated again. The result is cut to 1050 characters.
        pPage->m_strTitle = CGlobalComponent::TranslateText(QStringLiteral("%s"))
                                .replace(QStringLiteral("%s"), Tr(pPage->GetEnglishTitle()))
                                .left(1050);
        m_pTabs->setTabText(nTab, pPage->m_strTitle);
    }
}

void CPropSheetOptions::OnInitDialog()
{
    if (m_bInitialised)
        return;
    m_bInitialised = true;
    int nFirst = m_bOpenOnPrintPage ? OPTIONS_TAB_PRINT : m_nFirstPage;
    // With eight tabs, a first page of -1 or 8 falls back to tab 0.
    if (nFirst < 0 || nFirst >= OPTIONS_TAB_COUNT)
        nFirst = 0;
    {
        // The steps below do the handler's work directly. They are needed anyway, as no signal
        // comes when nFirst is the tab already in front.
        const QSignalBlocker blocker(m_pTabs);
        m_pTabs->setCurrentIndex(nFirst);
    }
    m_nCurrent = nFirst;
    GetPage(nFirst)->Initialise();
}

int CPropSheetOptions::DoModal()
{
    OnInitDialog();
    return exec() == QDialog::Accepted ? IDOK : IDCANCEL;
}

void CPropSheetOptions::OnCurrentChanged(int nTab)
{
    if (!m_bInitialised || nTab == m_nCurrent)
        return;
    // The old page stays in front while it refuses to be left.
    if (CPropPageOptions* pOld = GetPage(m_nCurrent)) {
        {
            // The tab widget has already switched when its signal arrives. Going from tab 0 to tab
            // 3, tab 0 is put back first, so that any message appears over the page it concerns
            // and the focus can go to its box.
            const QSignalBlocker blocker(m_pTabs);
            m_pTabs->setCurrentIndex(m_nCurrent);
        }
        if (QWidget* pBox = KillActive(pOld)) {
            pBox->setFocus();
            return;
        }
        // The page may be left, so the requested tab returns to the front, again without calling
        // this handler.
        const QSignalBlocker blocker(m_pTabs);
        m_pTabs->setCurrentIndex(nTab);
    }
    m_nCurrent = nTab;
    if (CPropPageOptions* pNew = GetPage(nTab))
        pNew->Initialise();
}

QWidget* CPropSheetOptions::KillActive(CPropPageOptions* pPage)
{
    if (QWidget* pBox = pPage->CheckRanges())
        return pBox;
    return pPage->OnKillActive();
}

void CPropSheetOptions::OnPageModified()
{
    bool bAny = false;
    // Counts the marks of all pages, so clearing one page's mark keeps Apply enabled while another
    // is still modified.
    for (int nTab = 0; nTab < OPTIONS_TAB_COUNT; ++nTab)
        bAny = bAny || GetPage(nTab)->IsModified();
    m_pApply->setEnabled(bAny);
}

bool CPropSheetOptions::ApplyPages()
{
    if (CPropPageOptions* pPage = GetPage(m_nCurrent)) {
        if (QWidget* pBox = KillActive(pPage)) {
            pBox->setFocus();
            return false;
        }
    }
    for (int nTab = 0; nTab < OPTIONS_TAB_COUNT; ++nTab) {
        CPropPageOptions* pPage = GetPage(nTab);
        // A page not yet opened has no controls to read its values from.
        if (!pPage->IsInitialised())
            continue;
        pPage->OnApply();
        pPage->SetModified(false);
    }
    return true;
}

bool CPropSheetOptions::OnApplyNow()
{
    if (!ApplyPages())
        return false;
    // Runs for Apply only; after OK the caller learns of the change from DoModal's result.
    if (m_onApplied)
        m_onApplied();
    return true;
}

bool CPropSheetOptions::OnOK()
{
    if (!ApplyPages())
        return false;
    // The base version is named on purpose: a plain accept() would come back to OnOK without end.
    QDialog::accept();
    return true;
}

void CPropSheetOptions::accept() { OnOK(); }
