/*
 * Lets the user pick the program's language from the ".properties" files in the program folder and
 * stores the choice in the configuration under g_strLanguageKey. RunLanguageChooser creates the
 * dialog, DoModal has OnInitDialog build the controls once and then runs it, and OnOK or OnCancel
 * updates the configuration before closing. The result therefore travels through the
 * configuration, not through a return value.
 */
#include "translation/ui/dlg_chg_msg_file.h"

#include "core/global_component.h"
#include "core/ui/list_box_vl.h"
#include "platform/app_services.h"
#include "platform/message_box.h"
#include "platform/ui/window_fit.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QStringDecoder>
#include <QStyle>
#include <QVBoxLayout>

#include <dirent.h>
#include <sys/stat.h>

#include <cstring>
#include <memory>

namespace {

QString Tr(const char* psz) { return CGlobalComponent::TranslateText(QString::fromUtf8(psz)); }

// The number becomes the object name, by which the label can be found. Plain text makes a language
// name with markup characters appear literally.
QLabel* NewLabel(QWidget* pParent, int nID, const QString& text)
{
    auto* pLabel = new QLabel(text, pParent);
    pLabel->setObjectName(QString::number(nID));
    pLabel->setTextFormat(Qt::PlainText);
    return pLabel;
}

constexpr char kExtension[] = ".properties";
// The terminator is not counted: 12 bytes of array give 11.
constexpr size_t kExtensionLength = sizeof(kExtension) - 1;

// The language names of the program folder in the order the file system
// gives them. A name that is not valid UTF-8 could not be stored back, so
// it is left out.
QStringList LanguageNames()
{
    QStringList names;
    const QByteArray dir = QFile::encodeName(g_szProgramDir);
    // Closes the folder on every return path; the deleter is not run for a null pointer, so a
    // folder that can't be opened simply gives an empty list.
    std::unique_ptr<DIR, int (*)(DIR*)> pDir(opendir(dir.constData()), closedir);
    if (!pDir)
        return names;
    while (const dirent* pEntry = readdir(pDir.get())) {
        const size_t nLength = std::strlen(pEntry->d_name);
        // The length is tested first, since a shorter name would put the comparison before its
        // start. "German.properties" has 17 bytes, so the comparison begins at byte 6 and "German"
        // is what remains as the name.
        if (nLength < kExtensionLength || std::strcmp(pEntry->d_name + nLength - kExtensionLength, kExtension) != 0)
            continue;
        struct stat st {};
        const QByteArray path = dir + '/' + pEntry->d_name;
        // stat follows symbolic links, so a link to a file counts as a file and a link leading
        // nowhere is left out.
        if (::stat(path.constData(), &st) != 0 || S_ISDIR(st.st_mode))
            continue;
        // A new decoder for each name, because an error from one name would otherwise still be
        // reported for the next. The error is asked for after the conversion to QString, which is
        // when the decoding happens.
        QStringDecoder decoder(QStringDecoder::Utf8);
        const QString name = decoder.decode(QByteArrayView(pEntry->d_name, qsizetype(nLength - kExtensionLength)));
        if (decoder.hasError())
            continue;
        names << name;
    }
    return names;
}

// An empty setting counts as "English", both in the label and for the row selected at the start.
QString CurrentLanguage()
{
    const QString name = CGlobalComponent::GetConfigValue(g_strLanguageKey);
    return name.isEmpty() ? QStringLiteral("English") : name;
}

}  // namespace

CDlgChgMsgFile::CDlgChgMsgFile(QWidget* pParent) : QDialog(pParent)
{
    setObjectName(QStringLiteral("186"));
    setWindowTitle(QStringLiteral("Choose your message file"));
}

CDlgChgMsgFile::~CDlgChgMsgFile() = default;

int CDlgChgMsgFile::DoModal()
{
    OnInitDialog();
    // exec returns the number given to done; anything but IDOK is reported as a cancel.
    return exec() == IDOK ? IDOK : IDCANCEL;
}

int CDlgChgMsgFile::OnInitDialog()
{
    // A second DoModal on the same object reuses the controls; building them again would add a
    // second set and a second layout.
    if (m_bInitialised)
        return 1;
    m_bInitialised = true;
    setWindowTitle(Tr("Please Choose Corvantis Language"));
    const QString current = CurrentLanguage();

    auto* pIcon = new QLabel(this);
    pIcon->setObjectName(QStringLiteral("1200"));
    // Without an application icon the style's question mark is shown.
    const QIcon icon = QApplication::windowIcon().isNull() ? style()->standardIcon(QStyle::SP_MessageBoxQuestion)
                                                           : QApplication::windowIcon();
    pIcon->setPixmap(icon.pixmap(32, 32));
    pIcon->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    m_pList = new CListBoxVL(this);
    m_pList->setObjectName(QStringLiteral("1102"));
    m_pList->setSelectionMode(QAbstractItemView::SingleSelection);
    m_pList->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_pList->setMinimumSize(240, 180);
    // Stays -1 when no listed file matches the current language exactly, upper and lower case
    // included.
    int nCurrent = -1;
    for (const QString& name : LanguageNames()) {
        const int nIndex = m_pList->AddString(name);
        if (nCurrent < 0 && name == current)
            nCurrent = nIndex;
    }
    if (nCurrent >= 0)
        m_pList->setCurrentRow(nCurrent);
    else
        m_pList->setCurrentRow(-1);
    // A double click acts like "Change".
    connect(m_pList, &QListWidget::itemDoubleClicked, this, [this] { OnOK(); });

    auto* pButtons = new QDialogButtonBox(this);
    QPushButton* pOK = pButtons->addButton(Tr("Change"), QDialogButtonBox::AcceptRole);
    pOK->setObjectName(QStringLiteral("1"));
    pOK->setDefault(true);
    QPushButton* pCancel = pButtons->addButton(Tr("Cancel"), QDialogButtonBox::RejectRole);
    pCancel->setObjectName(QStringLiteral("2"));
    connect(pButtons, &QDialogButtonBox::accepted, this, [this] { OnOK(); });
    connect(pButtons, &QDialogButtonBox::rejected, this, [this] { OnCancel(); });

    auto* pGrid = new QGridLayout;
    // The icon spans the two rows of the current language, and the list sits below them in the
    // third column.
    pGrid->addWidget(pIcon, 0, 0, 2, 1);
    pGrid->addWidget(NewLabel(this, 1149, Tr("This is your current language:")), 0, 1, 1, 2);
    pGrid->addWidget(NewLabel(this, 1110, current), 1, 1, 1, 2);
    pGrid->addWidget(NewLabel(this, 1150, Tr("Language List:")), 2, 0, 1, 2, Qt::AlignTop);
    pGrid->addWidget(m_pList, 2, 2);
    auto* pMain = new QVBoxLayout(this);
    pMain->addLayout(pGrid);
    pMain->addWidget(pButtons);

    // Over the owner, else over the active window, else on the screen.
    adjustSize();
    CentreOverOwner(this, parentWidget());
    return 1;
}

void CDlgChgMsgFile::OnOK()
{
    QListWidgetItem* pItem = m_pList ? m_pList->currentItem() : nullptr;
    // In Qt the current item need not be selected; a list can gain a current item just by
    // receiving the focus. Without a selected row the dialog stays open and nothing is stored.
    if (!pItem || !pItem->isSelected())
        return;
    // Stored before closing, so the caller finds the new language in the configuration as soon as
    // DoModal returns.
    CGlobalComponent::SetConfigValue(g_strLanguageKey, pItem->text());
    done(IDOK);
}

void CDlgChgMsgFile::OnCancel()
{
    // Cancelling with no language stored settles on "English", so the key is no longer empty
    // afterwards; a language chosen earlier is kept.
    if (CGlobalComponent::GetConfigValue(g_strLanguageKey).isEmpty())
        CGlobalComponent::SetConfigValue(g_strLanguageKey, QStringLiteral("English"));
    done(IDCANCEL);
}

// Runs without an owner window and drops the result, because the choice is already in the
// configuration.
void RunLanguageChooser()
{
    CDlgChgMsgFile dlg(nullptr);
    dlg.DoModal();
}
