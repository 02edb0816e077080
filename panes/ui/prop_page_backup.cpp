// The Backup, Print, Compare and Code Collapse pages of the options sheet.

#include "core/app_settings.h"
#include "core/global_component.h"
#include "core/ui/dialog_text_fit.h"
#include "panes/ui/prop_sheet_options.h"
#include "platform/app_services.h"
#include "platform/message_box.h"
#include "text/text_adapter.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// Used twice: as the field's maximum length and in the check in OnKillActive.
constexpr int kBackupDirLimit = 256;

QString Config(const char* pszKey) { return CGlobalComponent::GetConfigValue(QString::fromLatin1(pszKey)); }

QString Tr(const char* psz) { return CGlobalComponent::TranslateText(QString::fromUtf8(psz)); }

// The framework's check of a margin: the text must begin with a decimal
// number ("." as the point, whatever the locale: the stored "0.30" is
// written so).
bool ReadMargin(const QString& strText, double& dValue)
{
    // The reader reports through bNumber whether it found a number. dValue is overwritten even
    // when the result is false, so callers must look at the result first.
    bool bNumber = false;
    dValue = ReadDecimalFraction(strText, &bNumber);
    return bNumber;
}

// The framework's own messages: never translated.
void ShowDataExchangeError(const QString& strText) { ShowMessageBox(strText, MB_OK | MB_ICONEXCLAMATION); }

QGroupBox* NewGroup(QWidget* pParent, int nID, const char* pszText)
{
    auto* pGroup = new QGroupBox(Tr(pszText), pParent);
    pGroup->setObjectName(QString::number(nID));
    return pGroup;
}

} // namespace

// ---- Backup ----

CPropPageBackup::CPropPageBackup() : CPropPageOptions("Backup") {}

// Builds the controls, fills them, and connects the change handlers last, so that loading the
// stored values does not count as a change by the user.
void CPropPageBackup::OnInitDialog()
{
    m_pNoBackup = NewRadioButton(1276, "Don't create backup files");
    // The long option wraps in a label beside its button.
    m_pAddBak = NewRadioButton(1277, "");
    // The callback uses click() and not setChecked(), because only click() emits clicked, and that
    // signal runs the handler connected below.
    auto* pAddBakText = new CClickLabel(this, [this] { m_pAddBak->click(); });
    pAddBakText->setObjectName(QStringLiteral("1277Text"));
    // Plain text keeps Qt from treating a translation that contains markup characters as rich
    // text.
    pAddBakText->setTextFormat(Qt::PlainText);
    pAddBakText->setWordWrap(true);
    pAddBakText->setText(
        Tr("Add .BAK to the end of the files (The backup for FTP files will be saved in Temp directory)"));
    // The button itself has an empty caption, so assistive tools need the label's text as its
    // name.
    m_pAddBak->setAccessibleName(pAddBakText->text());
    m_pToDir = NewRadioButton(1278, "Save backup files to this directory");
    m_pFolder = new QLineEdit(this);
    m_pFolder->setObjectName(QStringLiteral("1275"));
    m_pFolder->setMaxLength(kBackupDirLimit);
    // The group makes the three buttons exclusive: checking one unchecks the other two.
    auto* pGroup = new QButtonGroup(this);
    for (QRadioButton* pButton : {m_pNoBackup, m_pAddBak, m_pToDir})
        pGroup->addButton(pButton);
    auto* pLayout = new QVBoxLayout(this);
    pLayout->addWidget(m_pNoBackup);
    auto* pAddBakRow = new QHBoxLayout;
    pAddBakRow->addWidget(m_pAddBak, 0, Qt::AlignTop);
    pAddBakRow->addWidget(pAddBakText, 1);
    pLayout->addLayout(pAddBakRow);
    pLayout->addWidget(m_pToDir);
    pLayout->addWidget(m_pFolder);
    pLayout->addStretch(1);

    // The comparison ignores ASCII case. An empty or unknown option falls through to "no backup".
    const QString strOption = Config("BACKUP_OPTION");
    if (EqualsIgnoringAsciiCase(strOption, "BACKUP_TO_DIR"))
        m_pToDir->setChecked(true);
    else if (EqualsIgnoringAsciiCase(strOption, "BACKUP_ADD_BAK"))
        m_pAddBak->setChecked(true);
    else
        m_pNoBackup->setChecked(true);
    // The folder in force, which start-up has trimmed.
    m_strBackupDir = g_szBackupDir;
    m_pFolder->setText(m_strBackupDir);
    // setChecked() emits no clicked signal, so the folder box gets its first enabled state from
    // this direct call.
    OnBackupToDirClicked();

    for (QRadioButton* pButton : {m_pNoBackup, m_pAddBak, m_pToDir})
        connect(pButton, &QRadioButton::clicked, this, [this] {
            OnBackupToDirClicked();
            SetModified();
        });
    MarkOnChange(m_pFolder);
}

// The folder can be edited only while the directory option is checked; its text stays in the box
// when it is disabled.
void CPropPageBackup::OnBackupToDirClicked() { m_pFolder->setEnabled(m_pToDir->isChecked()); }

// Returns the field that fails its check, or null when there is nothing to object to. With no
// folder box created there is nothing to check either.
QWidget* CPropPageBackup::OnKillActive()
{
    if (!m_pFolder)
        return nullptr;
    m_strBackupDir = m_pFolder->text();
    if (m_strBackupDir.size() > kBackupDirLimit) {
        ShowDataExchangeError(QStringLiteral("Enter no more than %1 characters.").arg(kBackupDirLimit));
        return m_pFolder;
    }
    return nullptr;
}

// Sets the option in memory and in the settings together. The three stored words must stay the
// ones OnInitDialog compares with, or the choice would come back as "no backup".
void CPropPageBackup::OnApply()
{
    if (m_pToDir->isChecked()) {
        g_nBackupOption = BACKUP_TO_DIR;
        WriteSetting("BACKUP_OPTION", QStringLiteral("BACKUP_TO_DIR"));
    } else if (m_pAddBak->isChecked()) {
        g_nBackupOption = BACKUP_ADD_BAK;
        WriteSetting("BACKUP_OPTION", QStringLiteral("BACKUP_ADD_BAK"));
    } else {
        g_nBackupOption = BACKUP_NO;
        WriteSetting("BACKUP_OPTION", QStringLiteral("BACKUP_NO"));
    }
    // Written in every mode, also from the disabled box.
    g_szBackupDir = BackupFolder(m_pFolder->text());
    // Stores what BackupFolder returned and not the raw text of the box, so the setting and
    // g_szBackupDir agree.
    WriteSetting("BACKUP_TO_DIRECTORY", g_szBackupDir);
}

// ---- Print ----

namespace {

// The order left, top, right, bottom is shared with the margins table in OnInitDialog and with
// m_apMargins: one index stands for the same margin in all three.
constexpr const char* kMarginKeys[4] = {"PRINT_LEFT_MARGIN", "PRINT_TOP_MARGIN", "PRINT_RIGHT_MARGIN",
                                        "PRINT_BOTTOM_MARGIN"};
// Indexes 0 and 1 belong to the header check box, 2 and 3 to the footer check box. The slotRows
// table and m_apSlots follow the same order.
constexpr const char* kSlotKeys[4] = {"PRINT_HEADER_LEFT_TOP", "PRINT_HEADER_RIGHT_TOP", "PRINT_HEADER_LEFT_BOTTOM",
                                      "PRINT_HEADER_RIGHT_BOTTOM"};

} // namespace

CPropPagePrint::CPropPagePrint() : CPropPageOptions("Print") {}

// Lays out both groups from tables, then fills the controls from the settings by the same index.
// MarkOnChange comes after each control has its value, so filling it does not mark the page.
void CPropPagePrint::OnInitDialog()
{
    auto* pMarginGroup = NewGroup(this, 1281, "Margins (inches)");
    auto* pMarginLayout = new QGridLayout(pMarginGroup);
    const struct {
        int nLabel;
        const char* pszLabel;
        int nBox;
    } margins[4] = {{1282, "Left:", 1283}, {1234, "Top:", 1109}, {1231, "Right:", 1110}, {1235, "Bottom:", 1111}};
    for (int i = 0; i < 4; ++i) {
        m_apMargins[i] = new QLineEdit(this);
        m_apMargins[i]->setObjectName(QString::number(margins[i].nBox));
        // Two label and box pairs fit in a grid row. For i = 3, "Bottom:", the row is 3 / 2 = 1,
        // the label goes to column 2 and the box to column 3.
        pMarginLayout->addWidget(NewLabel(margins[i].nLabel, margins[i].pszLabel), i / 2, (i % 2) * 2);
        pMarginLayout->addWidget(m_apMargins[i], i / 2, (i % 2) * 2 + 1);
    }

    auto* pSlotGroup = NewGroup(this, 1280, "Header and Footer");
    auto* pSlotLayout = new QGridLayout(pSlotGroup);
    m_pHeader = NewCheckBox(1284, "Print header");
    m_pFooter = NewCheckBox(1237, "Print footer");
    const struct {
        int nLabel;
        const char* pszLabel;
        int nList;
    } slotRows[4] = {{1285, "Left top:", 1084},
                     {1236, "Right top:", 1085},
                     {1238, "Left bottom:", 1086},
                     {1239, "Right bottom:", 1087}};
    pSlotLayout->addWidget(m_pHeader, 0, 0, 1, 4);
    pSlotLayout->addWidget(m_pFooter, 2, 0, 1, 4);
    for (int i = 0; i < 4; ++i) {
        m_apSlots[i] = new QComboBox(this);
        m_apSlots[i]->setObjectName(QString::number(slotRows[i].nList));
        // The position of an item is the value that is stored: 0 for the empty item, 1 for the
        // file name, 2 for date and time, 3 for the page number. Reordering the items would change
        // the meaning of stored settings.
        for (const char* pszItem : {"", "File name", "Date and time", "Page number"})
            m_apSlots[i]->addItem(Tr(pszItem));
        // The check boxes take rows 0 and 2, so each pair of lists sits right below its own box.
        const int nRow = i < 2 ? 1 : 3;
        pSlotLayout->addWidget(NewLabel(slotRows[i].nLabel, slotRows[i].pszLabel), nRow, (i % 2) * 2);
        pSlotLayout->addWidget(m_apSlots[i], nRow, (i % 2) * 2 + 1);
    }
    auto* pLayout = new QVBoxLayout(this);
    pLayout->addWidget(pMarginGroup);
    pLayout->addWidget(pSlotGroup);
    pLayout->addStretch(1);

    for (int i = 0; i < 4; ++i) {
        m_apMargins[i]->setText(Config(kMarginKeys[i]));
        const int64_t nSlot = ReadWholeNumber(Config(kSlotKeys[i]));
        // Start-up keeps the slots within 0 to 3; anything else shows the
        // empty item rather than writing a character that is no digit.
        m_apSlots[i]->setCurrentIndex(nSlot >= 0 && nSlot <= 3 ? static_cast<int>(nSlot) : 0);
        MarkOnChange(m_apMargins[i]);
        MarkOnChange(m_apSlots[i]);
    }
    LoadFlag(m_pHeader, "PRINT_HEADER");
    LoadFlag(m_pFooter, "PRINT_FOOTER");
    // LoadFlag may leave either box checked or not; these two calls bring the enabled state of the
    // lists into line with it.
    OnPrintHeaderClicked();
    OnPrintFooterClicked();
    connect(m_pHeader, &QCheckBox::clicked, this, [this] { OnPrintHeaderClicked(); });
    connect(m_pFooter, &QCheckBox::clicked, this, [this] { OnPrintFooterClicked(); });
}

// Slots 0 and 1 follow the header box; disabling them keeps their selection.
void CPropPagePrint::OnPrintHeaderClicked()
{
    m_apSlots[0]->setEnabled(m_pHeader->isChecked());
    m_apSlots[1]->setEnabled(m_pHeader->isChecked());
    SetModified();
}

void CPropPagePrint::OnPrintFooterClicked()
{
    m_apSlots[2]->setEnabled(m_pFooter->isChecked());
    m_apSlots[3]->setEnabled(m_pFooter->isChecked());
    SetModified();
}

// Goes through the margins in index order and stops at the first bad one, so only one message
// appears at a time. Margins that passed before it are already in m_dMargins.
QWidget* CPropPagePrint::OnKillActive()
{
    if (!m_pHeader)
        return nullptr;
    for (int i = 0; i < 4; ++i) {
        double dValue = 0;
        if (!ReadMargin(m_apMargins[i]->text(), dValue)) {
            ShowDataExchangeError(QStringLiteral("Enter a number."));
            return m_apMargins[i];
        }
        // Written as a negated range test so that NaN, for which both comparisons are false, is
        // refused as well. The bounds 0 and 10 themselves pass.
        if (!(dValue >= 0 && dValue <= 10)) {
            ShowDataExchangeError(QStringLiteral("Enter a number between %1 and %2.").arg(0).arg(10));
            return m_apMargins[i];
        }
        m_dMargins[i] = dValue;
    }
    return nullptr;
}

// Stores the margin texts as typed, not the numbers parsed into m_dMargins, so "0.30" stays
// "0.30". There is no range check here; that is the work of OnKillActive. Each slot is stored as
// one digit, its list index added to '0': index 2 gives "2".
void CPropPagePrint::OnApply()
{
    for (int i = 0; i < 4; ++i)
        WriteSetting(kMarginKeys[i], m_apMargins[i]->text());
    WriteFlag("PRINT_HEADER", m_pHeader);
    WriteFlag("PRINT_FOOTER", m_pFooter);
    // Written also while their lists are disabled.
    for (int i = 0; i < 4; ++i)
        WriteSetting(kSlotKeys[i], QString(QChar(u'0' + m_apSlots[i]->currentIndex())));
}

// ---- Compare ----

CPropPageCompare::CPropPageCompare() : CPropPageOptions("Compare") {}

// The number box shows the value from memory, while the check box is loaded from its setting. Both
// are filled before they are watched for changes.
void CPropPageCompare::OnInitDialog()
{
    m_pPrefetch = NewNumberBox(1107, 0);
    m_pCompareMd5 = NewCheckBox(1287, "Compare MD5 values to reduce memory usage");
    auto* pLayout = new QVBoxLayout(this);
    pLayout->addWidget(NewLabel(1296, "Prefetching line number (1000 - 1000000000000000000)"));
    pLayout->addWidget(m_pPrefetch);
    pLayout->addWidget(m_pCompareMd5);
    pLayout->addStretch(1);

    // The value in force, which may differ from the stored text.
    m_pPrefetch->setText(QString::number(g_nCmpPrefetchingLineNumber));
    LoadFlag(m_pCompareMd5, "CMP_COMPARE_MD5_VALUES");
    MarkOnChange(m_pPrefetch);
    // The check is given only the setting's key, while the label above spells out the range as
    // fixed text. A change of the range has to be made in both places.
    CheckRangeOf(m_pPrefetch, "CMP_PREFETCHING_LINE_NUMBER");
    MarkOnChange(m_pCompareMd5);
}

// Stores the text of the box as it stands; this method neither checks it nor assigns
// g_nCmpPrefetchingLineNumber.
void CPropPageCompare::OnApply()
{
    WriteSetting("CMP_PREFETCHING_LINE_NUMBER", m_pPrefetch->text());
    WriteFlag("CMP_COMPARE_MD5_VALUES", m_pCompareMd5);
}

// ---- Code Collapse ----

CPropPageCodeCollapse::CPropPageCodeCollapse() : CPropPageOptions("Code Collapse") {}

void CPropPageCodeCollapse::OnInitDialog()
{
    m_pMaxSize = NewNumberBox(1299, 0);
    auto* pLayout = new QVBoxLayout(this);
    pLayout->addWidget(
        NewLabel(1298, "Maximum file size to enable code collapsing and formatting (0 - 10000000000 bytes):"));
    pLayout->addWidget(m_pMaxSize);
    pLayout->addStretch(1);

    // Shows the limit in force, taken from memory and not from the stored text.
    m_pMaxSize->setText(QString::number(g_nMaxFileSizeForCodeCollapse));
    MarkOnChange(m_pMaxSize);
    CheckRangeOf(m_pMaxSize, "MAX_FILE_SIZE_FOR_CODE_COLLAPSE");
}

// Like the Compare page, it stores the text and assigns no variable in memory itself.
void CPropPageCodeCollapse::OnApply() { WriteSetting("MAX_FILE_SIZE_FOR_CODE_COLLAPSE", m_pMaxSize->text()); }
