/*
 * Saves a set of open documents below a chosen folder while keeping part of their old directory
 * paths. m_structure supplies the source files, the directory levels to choose from and each
 * file's target; the destination list is rebuilt from it when the folder or level changes. Row i
 * of both lists and file i of m_structure are the same file, and OnSave relies on that. OnSave
 * first checks the folder and looks for clashing targets without saving anything, then saves row
 * by row, skipping files that can't be placed or that the user declines to overwrite.
 */
#include "document/ui/dlg_save_as_with_old_directory_structure.h"

#include "document/ui/view_frame_services.h"
#include "document/vorlindel_doc.h"

#include "core/global_component.h"
#include "core/ui/dlg_file_select.h"
#include "core/ui/dlg_prompt.h"
#include "core/ui/list_box_vl.h"
#include "platform/app_services.h"
#include "platform/format.h"
#include "platform/message_box.h"
#include "platform/native_path.h"

#include <QComboBox>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>

#include <sys/stat.h>

#include <vector>

namespace {

QString Tr(const char* psz) { return CGlobalComponent::TranslateText(QString::fromUtf8(psz)); }

template <typename T>
T* Named(T* p, int nID)
{
    // The labels have no members; OnInitDialog finds them by these names.
    p->setObjectName(QString::number(nID));
    return p;
}

// Whether anything, a dangling link included, has the name.
bool EntryExists(const QString& strPath)
{
    struct stat st;
    return ::lstat(PathToNative(strPath).constData(), &st) == 0;
}

// The first entry on the way to the folder, or the folder itself, that
// exists and is not a directory (links followed): no file can be saved
// below it. Empty when the folder is there or can be made.
QString EntryBlockingFolder(const QString& strFolder)
{
    // For "/home/a/b" the prefixes tried are "/home", "/home/a" and "/home/a/b". Starting at 1
    // steps over the root's slash, and a prefix of only "/" is not tested. A prefix that stat
    // can't find doesn't block.
    for (qsizetype nFrom = 1;;) {
        const qsizetype nSlash = strFolder.indexOf(u'/', nFrom);
        const QString strPrefix = nSlash < 0 ? strFolder : strFolder.left(nSlash);
        struct stat st;
        if (strPrefix.size() > 1 && ::stat(PathToNative(strPrefix).constData(), &st) == 0 && !S_ISDIR(st.st_mode))
            return strPrefix;
        if (nSlash < 0)
            return {};
        nFrom = nSlash + 1;
    }
}

} // namespace

CDlgSaveAsWithOldDirectoryStructure::CDlgSaveAsWithOldDirectoryStructure(QWidget* pParent) : QDialog(pParent)
{
    auto* pLayout = new QGridLayout(this);
    m_pSourceList = Named(new CListBoxVL(this), IDC_OLD_STRUCTURE_SOURCE_LIST);
    m_pFolder = Named(new QLineEdit(this), IDC_OLD_STRUCTURE_FOLDER);
    m_pBrowse = Named(new QPushButton(this), IDC_OLD_STRUCTURE_BROWSE);
    m_pLevels = Named(new QComboBox(this), IDC_OLD_STRUCTURE_LEVELS);
    m_pDestinationList = Named(new CListBoxVL(this), IDC_OLD_STRUCTURE_DESTINATION_LIST);
    m_pSave = Named(new QPushButton(this), IDOK);
    m_pCancel = Named(new QPushButton(this), IDCANCEL);
    pLayout->addWidget(Named(new QLabel(this), 1137), 0, 0, 1, 2);
    pLayout->addWidget(m_pSourceList, 1, 0, 1, 2);
    pLayout->addWidget(Named(new QLabel(this), 1139), 2, 0, 1, 2);
    pLayout->addWidget(m_pFolder, 3, 0);
    pLayout->addWidget(m_pBrowse, 3, 1);
    pLayout->addWidget(Named(new QLabel(this), 1267), 4, 0, 1, 2);
    pLayout->addWidget(m_pLevels, 5, 0, 1, 2);
    pLayout->addWidget(Named(new QLabel(this), 1138), 6, 0, 1, 2);
    pLayout->addWidget(m_pDestinationList, 7, 0, 1, 2);
    auto* pButtons = new QHBoxLayout;
    pButtons->addStretch();
    pButtons->addWidget(m_pSave);
    pButtons->addWidget(m_pCancel);
    pLayout->addLayout(pButtons, 8, 0, 1, 2);
    resize(480, 420);
    m_pSave->setDefault(true);
    connect(m_pSave, &QPushButton::clicked, this, [this] { OnSave(); });
    connect(m_pCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_pBrowse, &QPushButton::clicked, this, [this] { OnBrowse(); });
    connect(m_pLevels, &QComboBox::currentIndexChanged, this, [this] { UpdateDestinationList(); });
    // Every change, not only a finished edit: Save by Enter or a shortcut
    // comes without one, and the list must show where Save writes.
    connect(m_pFolder, &QLineEdit::textChanged, this, [this] { UpdateDestinationList(); });
}

int CDlgSaveAsWithOldDirectoryStructure::DoModal()
{
    OnInitDialog();
    return exec() == QDialog::Accepted ? IDOK : IDCANCEL;
}

void CDlgSaveAsWithOldDirectoryStructure::OnInitDialog()
{
    if (m_bInitialised)
        return;
    m_bInitialised = true;
    setWindowTitle(Tr("Save As with Old Directory Structure"));
    const std::pair<int, const char*> labels[] = {
        {1137, "Source File List:"},
        {1139, "Destination Directory:"},
        {1267, "Copy Directory Start From:"},
        {1138, "Destination File List:"},
    };
    for (const auto& [nID, pszText] : labels)
        findChild<QLabel*>(QString::number(nID))->setText(Tr(pszText));
    m_pBrowse->setText(Tr("&Browse"));
    m_pSave->setText(Tr("&Save"));
    m_pCancel->setText(Tr("Cancel"));
    for (const QString& strPath : m_structure.GetSourceFiles())
        m_pSourceList->AddString(strPath);
    m_pFolder->setText(QDir::homePath());
    // Filling the box changes its index, which would rebuild the destination list from a
    // half-filled box; the one call at the end does it instead.
    const QSignalBlocker block(m_pLevels);
    const QStringList& common = m_structure.GetCommonLevels();
    m_pLevels->addItems(common);
    // The common levels come first, then numbered labels for the rest: with 5 levels of which 3
    // are common, n runs over 0 and 1. The box index is thereby the level number that GetTarget
    // takes.
    for (int n = 0; n < m_structure.GetLevelCount() - int(common.size()); ++n)
        m_pLevels->addItem(Tr(COldDirectoryStructure::DifferentLevelLabel(n)));
    m_pLevels->setCurrentIndex(m_pLevels->count() > 0 ? 0 : -1);
    UpdateDestinationList();
}

void CDlgSaveAsWithOldDirectoryStructure::UpdateDestinationList()
{
    const QString strFolder = m_pFolder->text();
    const int nLevel = m_pLevels->currentIndex();
    m_pDestinationList->clear();
    // A file with an empty target is added too, or the rows after it would no longer match their
    // sources.
    for (int i = 0; i < m_structure.GetSourceFiles().size(); ++i)
        m_pDestinationList->AddString(m_structure.GetTarget(i, strFolder, nLevel));
    m_pDestinationList->UpdateHorizontalExtent();
}

void CDlgSaveAsWithOldDirectoryStructure::OnBrowse()
{
    QString strFolder;
    // Any result but 1 leaves the folder as it was.
    if (CDlgSelectUpload::PickFolder(Tr("Select Directory"), Tr("Please select a directory:"), strFolder) != 1)
        return;
    m_pFolder->setText(strFolder);
    UpdateDestinationList();
}

bool CDlgSaveAsWithOldDirectoryStructure::ConfirmReplace(const QString& strTarget, CDlgPrompt& prompt)
{
    // The caller's one prompt carries the answer from file to file: once it was given for all, no
    // more questions are asked and its yes or no decides for the remaining files.
    if (!(prompt.GetAnswer() & CDlgPrompt::PROMPT_FOR_ALL)) {
        prompt.SetShowCancel(0);
        prompt.SetMessage(CvFormat(Tr("Local file \"%s\" already exists. Do you want to overwrite it?"), {strTarget}));
        prompt.DoModal();
    }
    return !(prompt.GetAnswer() & CDlgPrompt::PROMPT_NO);
}

void CDlgSaveAsWithOldDirectoryStructure::OnSave()
{
    // What the folder box holds now is where the files go.
    UpdateDestinationList();
    const QString strFolder = m_pFolder->text();
    // A folder that is empty or relative would put the files where the user
    // did not choose.
    if (!strFolder.startsWith(u'/')) {
        ShowMessageBox(Tr("Please select a directory:"), MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    // Missing folders are made by each save; a file in the way would fail
    // every one of them.
    const QString strBlocking = EntryBlockingFolder(strFolder);
    if (!strBlocking.isEmpty()) {
        ShowMessageBox(CvFormat(Tr("\"%s\" is not a directory."), {DisplayPath(strBlocking)}), MB_OK | MB_ICONERROR);
        return;
    }
    const int nLevel = m_pLevels->currentIndex();
    const int nCount = m_pDestinationList->count();
    QSet<QString> targets;
    // The targets are compared before the first save, so a clash stops the run with nothing
    // written and the dialog open. Rows that the saving loop would skip for their target don't
    // count as clashes.
    for (int i = 0; i < nCount; ++i) {
        const QString strTarget = m_pDestinationList->item(i)->text();
        if (strTarget.isEmpty() || m_structure.LeavesFolder(i, nLevel))
            continue;
        if (targets.contains(strTarget)) {
            ShowMessageBox(CvFormat(Tr("More than one file would be saved as \"%s\"."), {strTarget}),
                           MB_OK | MB_ICONERROR);
            return;
        }
        targets.insert(strTarget);
    }
    CViewFrameServices* pFrame = GetViewFrameServices();
    // The documents as they are now: a save that closes another document, or
    // moves one onto a later source's path, must not make that source name
    // another document.
    std::vector<CVorlindelDoc*> docs;
    for (int i = 0; i < nCount; ++i)
        docs.push_back(pFrame ? pFrame->FindDocumentByPath(m_pSourceList->item(i)->text()) : nullptr);
    CDlgPrompt prompt(this);
    for (int i = 0; i < nCount; ++i) {
        const QString strSource = m_pSourceList->item(i)->text();
        const QString strTarget = m_pDestinationList->item(i)->text();
        if (strTarget.isEmpty())
            continue;
        // Only this file is left out; the rows after it are still gone through.
        if (m_structure.LeavesFolder(i, nLevel)) {
            ShowMessageBox(CvFormat(Tr("\"%s\" is not saved: its path has a \".\" or \"..\" directory name."),
                                    {strSource}),
                           MB_OK | MB_ICONERROR);
            continue;
        }
        CVorlindelDoc* pDoc = docs[size_t(i)];
        // The pointer kept from the start may belong to a document closed since, so it is only
        // compared until the lookup returns the same one. Past this test pFrame can't be null,
        // because without it every entry of docs is null.
        if (!pDoc || pFrame->FindDocumentByPath(strSource) != pDoc)
            continue;
        CVorlindelDoc* pOther = pFrame->FindDocumentByPath(strTarget);
        // An open document with the target path counts as well, even if no such file exists on
        // disk yet. Saving a file onto its own existing path asks too.
        if ((EntryExists(strTarget) || (pOther && pOther != pDoc)) && !ConfirmReplace(strTarget, prompt))
            continue;
        pDoc->SaveAs(strTarget);
    }
    // Reached even when files were skipped or declined; only the returns further up keep the
    // dialog open.
    accept();
}
