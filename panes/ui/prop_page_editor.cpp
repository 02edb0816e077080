// The Edit, HEX Mode and Others pages of the options sheet.

#include "core/app_settings.h"
#include "core/global_component.h"
#include "document/ui/dlg_change_file_format.h"
#include "text/file_format.h"
#include "panes/ui/prop_sheet_options.h"
#include "platform/app_services.h"
#include "platform/message_box.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {

QString Tr(const char* psz) { return CGlobalComponent::TranslateText(QString::fromUtf8(psz)); }

QString Config(const char* pszKey) { return CGlobalComponent::GetConfigValue(QString::fromLatin1(pszKey)); }

QGroupBox* NewGroup(QWidget* pParent, int nID, const char* pszText)
{
    auto* pGroup = new QGroupBox(Tr(pszText), pParent);
    pGroup->setObjectName(QString::number(nID));
    return pGroup;
}

// SelectBlockSize looks a size up by this text and OnApply stores the same text, so the entries
// must be plain decimal numbers. "512" has to remain, as it is the fallback.
constexpr const char* kBlockSizes[] = {"128", "256", "512", "1024", "2048", "4096", "8192"};

constexpr const char* kQuickModeWarning =
    "It is recommended to open file in quick mode ONLY when you run out of memory. Selecting quick mode and a big "
    "memory block size will reduce the time and memory spent in opening a huge file but slow down some other "
    "operations. Please change to a small memory block size if you find some operations too slow.";

// TAB_SIZE and INDENT_SIZE take effect in memory when they are 1 to 128.
void ApplySize(const QString& strText, int& nSize)
{
    // A text that is empty, too long or out of range leaves nSize as it was. "8" sets 8, while
    // "0", "129" and a text of ten digits change nothing.
    if (strText.isEmpty() || strText.size() > 9)
        return;
    const int64_t n = ReadWholeNumber(strText);
    if (n >= 1 && n <= 128)
        nSize = static_cast<int>(n);
}

} // namespace

// ---- Edit ----

CPropPageEditor::CPropPageEditor() : CPropPageOptions("Edit") {}

// The order matters: create the controls, load the settings, watch for changes, connect the
// handlers, and finally call two handlers directly to set the dependent controls.
void CPropPageEditor::OnInitDialog()
{
    auto* pTabGroup = NewGroup(this, 1230, "Tab");
    // Three characters: the sizes run from 1 to 128.
    m_pTabSize = NewNumberBox(1107, 3);
    m_pSpacesForTab = NewCheckBox(1231, "Use spaces for tab");
    auto* pTabLayout = new QGridLayout(pTabGroup);
    pTabLayout->addWidget(NewLabel(1228, "Tab size:"), 0, 0);
    pTabLayout->addWidget(m_pTabSize, 0, 1);
    pTabLayout->addWidget(m_pSpacesForTab, 1, 0, 1, 2);

    auto* pIndentGroup = NewGroup(this, 1232, "Indent");
    m_pAutoIndent = NewCheckBox(1233, "Auto indent");
    m_pSpacesForIndent = NewCheckBox(1227, "Use spaces for indent");
    m_pIndentSize = NewNumberBox(1108, 3);
    auto* pIndentLayout = new QGridLayout(pIndentGroup);
    pIndentLayout->addWidget(m_pAutoIndent, 0, 0, 1, 2);
    pIndentLayout->addWidget(m_pSpacesForIndent, 1, 0, 1, 2);
    pIndentLayout->addWidget(NewLabel(1229, "Indent size:"), 2, 0);
    pIndentLayout->addWidget(m_pIndentSize, 2, 1);

    m_pCreateNewFile = NewCheckBox(1274, "Create new file on startup");
    QPushButton* pEncoding = NewButton(1212, "Set New File Encoding");
    m_pShowLineNumbers = NewCheckBox(1275, "Show line numbers");
    m_pWordWrap = NewCheckBox(1276, "Enable word wrap by default");
    m_pQuickMode = NewCheckBox(1021, "Open files in quick mode");
    m_pBlockSizeLabel = NewLabel(1294, "Memory block size (in bytes):");
    m_pBlockSize = new QComboBox(this);
    m_pBlockSize->setObjectName(QStringLiteral("1295"));
    for (const char* pszSize : kBlockSizes)
        m_pBlockSize->addItem(QString::fromLatin1(pszSize));
    m_pReplaceInQuickMode = NewCheckBox(1020, "Replace all or execute script in quick mode (can't undo)");

    auto* pLayout = new QGridLayout(this);
    pLayout->addWidget(pTabGroup, 0, 0);
    pLayout->addWidget(pIndentGroup, 0, 1);
    pLayout->addWidget(m_pCreateNewFile, 1, 0);
    pLayout->addWidget(pEncoding, 1, 1);
    pLayout->addWidget(m_pShowLineNumbers, 2, 0);
    pLayout->addWidget(m_pWordWrap, 2, 1);
    pLayout->addWidget(m_pQuickMode, 3, 0);
    auto* pBlockRow = new QHBoxLayout;
    pBlockRow->addWidget(m_pBlockSizeLabel);
    pBlockRow->addWidget(m_pBlockSize);
    pLayout->addLayout(pBlockRow, 3, 1);
    pLayout->addWidget(m_pReplaceInQuickMode, 4, 0, 1, 2);
    pLayout->setRowStretch(5, 1);

    m_pTabSize->setText(Config("TAB_SIZE"));
    m_pIndentSize->setText(Config("INDENT_SIZE"));
    LoadFlag(m_pSpacesForTab, "SPACES_FOR_TAB");
    LoadFlag(m_pAutoIndent, "AUTO_INDENT", true);
    LoadFlag(m_pSpacesForIndent, "SPACES_FOR_INDENT");
    LoadFlag(m_pCreateNewFile, "CREATE_NEW_FILE_ON_STARTUP");
    LoadFlag(m_pShowLineNumbers, "SHOW_LINE_NUMBERS", true);
    LoadFlag(m_pWordWrap, "ENABLE_WORD_WRAP_BY_DEFAULT");
    LoadFlag(m_pQuickMode, "DYNAMIC_TREE_IN_QUICK_MODE");
    LoadFlag(m_pReplaceInQuickMode, "REPLACE_ALL_IN_QUICK_MODE");
    // The starting point for the encoding dialog. It is not written back unless the user confirms
    // a choice there.
    m_nNewFileFormat = NewDocumentFormat();

    for (QCheckBox* pBox : {m_pSpacesForTab, m_pAutoIndent, m_pSpacesForIndent, m_pCreateNewFile, m_pShowLineNumbers,
                            m_pWordWrap, m_pQuickMode, m_pReplaceInQuickMode})
        MarkOnChange(pBox);
    MarkOnChange(m_pTabSize);
    MarkOnChange(m_pIndentSize);
    CheckRangeOf(m_pTabSize, "TAB_SIZE");
    CheckRangeOf(m_pIndentSize, "INDENT_SIZE");
    connect(m_pAutoIndent, &QCheckBox::clicked, this, [this] { OnAutoIndentClicked(); });
    connect(m_pSpacesForIndent, &QCheckBox::clicked, this, [this] { OnSpacesForIndentClicked(); });
    connect(m_pQuickMode, &QCheckBox::clicked, this, [this] { OnQuickModeClicked(); });
    // Connected only after the sizes were added: the first item added moves the index from -1 to
    // 0, which would otherwise show the quick mode warning and mark the page.
    connect(m_pBlockSize, &QComboBox::currentIndexChanged, this, [this] { OnBlockSizeChanged(); });
    connect(pEncoding, &QPushButton::clicked, this, [this] { OnSetNewFileEncoding(); });

    // The argument 0 holds back the warning, so a page that opens with quick mode already on stays
    // silent. The call also selects the stored block size.
    OnQuickModeClicked(0);
    // Sets the state of the indent controls as a chain: auto indent first, then spaces for indent,
    // then the size box.
    OnAutoIndentClicked();
}

// Without auto indent, spaces for indent is unchecked and disabled, which in turn disables the
// size box. The next handler is called directly because setChecked() emits no clicked signal.
void CPropPageEditor::OnAutoIndentClicked()
{
    const bool bAuto = m_pAutoIndent->isChecked();
    if (!bAuto)
        m_pSpacesForIndent->setChecked(false);
    m_pSpacesForIndent->setEnabled(bAuto);
    OnSpacesForIndentClicked();
}

// Only the box is disabled; OnApply still reads and stores its text.
void CPropPageEditor::OnSpacesForIndentClicked() { m_pIndentSize->setEnabled(m_pSpacesForIndent->isChecked()); }

// Selects the stored block size, with 512 as the fallback at two points. An empty setting or one
// outside 96 to 8192 becomes 512 at once. A number in range that is not offered, such as 100, is
// not found in the list and then also ends at 512. A stored 2048 selects item 4.
void CPropPageEditor::SelectBlockSize()
{
    const QString strValue = Config("DYNAMIC_TREE_BOOK_MARK_SIZE");
    int64_t nSize = strValue.isEmpty() ? 512 : ReadWholeNumber(strValue);
    if (nSize < 96 || nSize > 8192)
        nSize = 512;
    int nItem = m_pBlockSize->findText(QString::number(nSize));
    if (nItem < 0)
        nItem = m_pBlockSize->findText(QStringLiteral("512"));
    // Without the blocker, setting the index would run OnBlockSizeChanged, which warns and marks
    // the page although the user changed nothing.
    const QSignalBlocker blocker(m_pBlockSize);
    m_pBlockSize->setCurrentIndex(nItem);
}

// Shown at most once while g_bQuickModeWarned stays set; ticking the mode and changing the block
// size share that flag.
void CPropPageEditor::ShowQuickModeWarning()
{
    if (g_bQuickModeWarned)
        return;
    // Set before the message appears, so another call made while it is open returns at once.
    g_bQuickModeWarned = 1;
    ShowMessageBox(Tr(kQuickModeWarning), MB_OK | MB_ICONWARNING);
}

// Selects the block size from the setting again on each click, so a size picked but not yet
// applied is dropped when quick mode is switched. The size controls are enabled only in quick
// mode, and the warning appears only when the mode is on and bWarn is not 0.
void CPropPageEditor::OnQuickModeClicked(int bWarn)
{
    SelectBlockSize();
    const bool bQuick = m_pQuickMode->isChecked();
    m_pBlockSizeLabel->setEnabled(bQuick);
    m_pBlockSize->setEnabled(bQuick);
    if (bQuick && bWarn)
        ShowQuickModeWarning();
}

// Reached when the user picks another size; SelectBlockSize blocks the signal for its own changes.
void CPropPageEditor::OnBlockSizeChanged()
{
    ShowQuickModeWarning();
    SetModified();
}

// The format travels through the dialog class's static functions: it is set before the dialog is
// created and read back after OK. Any other result leaves the format and the chosen mark as they
// were.
void CPropPageEditor::OnSetNewFileEncoding()
{
    CDlgChangeFileFormat::SetFormat(m_nNewFileFormat);
    CDlgChangeFileFormat dlg;
    dlg.setObjectName(QStringLiteral("CDlgChangeFileFormat"));
    dlg.HideChangeAllFiles();
    if (dlg.DoModal() != IDOK)
        return;
    m_nNewFileFormat = CDlgChangeFileFormat::GetFormat();
    // Set on every OK, even if the same format was confirmed; OnApply then stores it as a
    // deliberate choice.
    m_bNewFileFormatChosen = true;
    SetModified();
}

// Writes every control's setting except the block size and the encoding, which have conditions of
// their own. For the tab and indent sizes the text is stored as typed, and ApplySize then carries
// it over to memory if it lies within 1 to 128.
void CPropPageEditor::OnApply()
{
    const QString strTab = m_pTabSize->text();
    WriteSetting("TAB_SIZE", strTab);
    ApplySize(strTab, g_nTabSize);
    WriteFlag("SPACES_FOR_TAB", m_pSpacesForTab);
    WriteFlag("AUTO_INDENT", m_pAutoIndent);
    WriteFlag("SPACES_FOR_INDENT", m_pSpacesForIndent);
    WriteFlag("CREATE_NEW_FILE_ON_STARTUP", m_pCreateNewFile);
    WriteFlag("SHOW_LINE_NUMBERS", m_pShowLineNumbers);
    WriteFlag("ENABLE_WORD_WRAP_BY_DEFAULT", m_pWordWrap);
    WriteFlag("DYNAMIC_TREE_IN_QUICK_MODE", m_pQuickMode);
    WriteFlag("REPLACE_ALL_IN_QUICK_MODE", m_pReplaceInQuickMode);
    // With quick mode off the stored size is left alone, so the earlier one is selected again when
    // the mode is next switched on.
    if (m_pQuickMode->isChecked())
        WriteSetting("DYNAMIC_TREE_BOOK_MARK_SIZE", m_pBlockSize->currentText());
    const QString strIndent = m_pIndentSize->text();
    WriteSetting("INDENT_SIZE", strIndent);
    ApplySize(strIndent, g_nIndentSize);
    // Only a choice is stored: otherwise every start takes its locale's
    // default. The mark goes first, so a value is never left unmarked.
    if (m_bNewFileFormatChosen) {
        WriteSetting("NEW_FILE_ENCODING_CHOSEN", QStringLiteral("Y"));
        WriteSetting("NEW_FILE_ENCODING", QString::number(static_cast<int32_t>(m_nNewFileFormat)));
    }
}

// ---- HEX Mode ----

CPropPageHexMode::CPropPageHexMode() : CPropPageOptions("HEX Mode") {}

void CPropPageHexMode::OnInitDialog()
{
    auto* pGroup = NewGroup(this, 1237, "HEX Mode");
    // Two characters leave no room for a number above 99; the range itself is checked through the
    // setting's key below.
    m_pBytesPerLine = NewNumberBox(1236, 2);
    m_pLineNumInHex = NewCheckBox(1234, "Line Number in Hexadecimal");
    auto* pGroupLayout = new QGridLayout(pGroup);
    pGroupLayout->addWidget(NewLabel(1235, "Bytes per Line:"), 0, 0);
    pGroupLayout->addWidget(m_pBytesPerLine, 0, 1);
    pGroupLayout->addWidget(m_pLineNumInHex, 1, 0, 1, 2);
    auto* pLayout = new QVBoxLayout(this);
    pLayout->addWidget(pGroup);
    pLayout->addStretch(1);

    // Both controls are filled before MarkOnChange, so loading does not mark the page.
    m_pBytesPerLine->setText(Config("HEX_BYTES_PER_LINE"));
    LoadFlag(m_pLineNumInHex, "EDIT_HEX_LINE_NUM_IN_HEX");
    MarkOnChange(m_pBytesPerLine);
    CheckRangeOf(m_pBytesPerLine, "HEX_BYTES_PER_LINE");
    MarkOnChange(m_pLineNumInHex);
}

// Stores both values as the controls show them; no variable in memory is assigned here.
void CPropPageHexMode::OnApply()
{
    WriteFlag("EDIT_HEX_LINE_NUM_IN_HEX", m_pLineNumInHex);
    WriteSetting("HEX_BYTES_PER_LINE", m_pBytesPerLine->text());
}

// ---- Others ----

CPropPageOthers::CPropPageOthers() : CPropPageOptions("Others") {}

// The check box comes from its setting and the time-out from memory. As on the other pages, the
// values are in place before changes are watched.
void CPropPageOthers::OnInitDialog()
{
    m_pShowHidden = NewCheckBox(1304, "Show hidden characters");
    m_pSftpTimeOut = NewNumberBox(1306, 0);
    auto* pLayout = new QGridLayout(this);
    pLayout->addWidget(m_pShowHidden, 0, 0, 1, 2);
    pLayout->addWidget(NewLabel(1305, "SFTP timeout (seconds):"), 1, 0);
    pLayout->addWidget(m_pSftpTimeOut, 1, 1);
    pLayout->setRowStretch(2, 1);

    LoadFlag(m_pShowHidden, "TEXT_SHOW_HIDDEN_CHARACTERS");
    // The time-out in force, which may differ from the stored text.
    m_pSftpTimeOut->setText(QString::number(g_nSftpTimeOut));
    MarkOnChange(m_pShowHidden);
    MarkOnChange(m_pSftpTimeOut);
    CheckRangeOf(m_pSftpTimeOut, "SFTP_TIME_OUT");
}

// Writes the time-out as text; g_nSftpTimeOut, which OnInitDialog shows, is not assigned by this
// method.
void CPropPageOthers::OnApply()
{
    WriteFlag("TEXT_SHOW_HIDDEN_CHARACTERS", m_pShowHidden);
    WriteSetting("SFTP_TIME_OUT", m_pSftpTimeOut->text());
}
