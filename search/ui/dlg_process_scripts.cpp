/*
 * Collects script paths in a list and runs them from top to bottom, each on the active document or
 * on all open ones. Add fills the list from the test chooser if one is set, otherwise from a file
 * dialog. Execute clears the output pane, runs the files with the cancel flag lowered before and
 * after, then shows the pane and closes the dialog. The paths live in the tree items alone, so the
 * list on screen is the run order.
 */
#include "search/ui/dlg_process_scripts.h"

#include "core/global_component.h"
#include "core/main_frame_services.h"
#include "core/search_flags.h"
#include "core/ui/dlg_output_window.h"
#include "platform/app_services.h"
#include "platform/message_box.h"
#include "platform/no_destructor.h"
#include "search/regular_parser.h"
#include "platform/ui/window_fit.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// One chooser for the whole process. While it is an empty function, OnAdd takes the file dialog.
ScriptFileChooser& FileChooser()
{
    static NoDestructor<ScriptFileChooser> s_chooser;
    return *s_chooser;
}

QString Tr(const char* psz) { return CGlobalComponent::TranslateText(QString::fromUtf8(psz)); }

} // namespace

// Stays in force for later dialogs too; passing an empty function brings the file dialog back.
void SetScriptFileChooserForTests(ScriptFileChooser chooser) { FileChooser() = std::move(chooser); }

// The target is kept as a plain pointer and not owned, so it must outlive the dialog.
CDlgProcessScripts::CDlgProcessScripts(QWidget* pParent, CMessageTarget* pTarget) : QDialog(pParent), m_pTarget(pTarget)
{
    setWindowTitle(Tr("Execute scripts"));
    auto* pLabel = new QLabel(Tr("Script files list (Must be encoded in UTF-8):"), this);
    pLabel->setObjectName(QStringLiteral("IDC_LABEL"));
    m_pList = new QTreeWidget(this);
    m_pList->setObjectName(QStringLiteral("IDC_LIST"));
    m_pList->setColumnCount(1);
    m_pList->setHeaderLabels({Tr("Script File Name")});
    // The fixed width of 1000 is more than the dialog's 640, so long paths scroll sideways instead
    // of being squeezed into the window.
    m_pList->header()->setStretchLastSection(false);
    m_pList->setColumnWidth(0, 1000);
    m_pList->setRootIsDecorated(false);
    m_pList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_pAdd = new QPushButton(Tr("&Add"), this);
    m_pRemove = new QPushButton(Tr("&Remove"), this);
    m_pAllFiles = new QCheckBox(Tr("Proce&ss all the open files"), this);
    m_pExecute = new QPushButton(Tr("&Execute"), this);
    m_pExecute->setDefault(true);
    pLabel->setBuddy(m_pList);

    auto* pButtons = new QHBoxLayout;
    pButtons->addWidget(m_pAdd);
    pButtons->addWidget(m_pRemove);
    pButtons->addWidget(m_pAllFiles);
    pButtons->addStretch();
    pButtons->addWidget(m_pExecute);
    auto* pLayout = new QVBoxLayout(this);
    pLayout->addWidget(pLabel);
    pLayout->addWidget(m_pList);
    pLayout->addLayout(pButtons);
    resize(640, 360);

    connect(m_pAdd, &QPushButton::clicked, this, &CDlgProcessScripts::OnAdd);
    connect(m_pRemove, &QPushButton::clicked, this, &CDlgProcessScripts::OnRemove);
    connect(m_pExecute, &QPushButton::clicked, this, &CDlgProcessScripts::OnExecute);
}

// Ids without a case, IDC_LABEL among them, give null.
QWidget* CDlgProcessScripts::Control(int nID) const
{
    switch (nID) {
    case IDC_LIST:
        return m_pList;
    case IDC_ADD:
        return m_pAdd;
    case IDC_REMOVE:
        return m_pRemove;
    case IDC_EXECUTE:
        return m_pExecute;
    case IDC_ALL_OPEN_FILES:
        return m_pAllFiles;
    default:
        return nullptr;
    }
}

void CDlgProcessScripts::OnAdd()
{
    const QString strFolder = g_szProgramDir + QStringLiteral("/ScriptSamples");
    const QString strFilter = Tr("Corvantis Scripts (*.ZMK)");
    QStringList paths;
    if (FileChooser()) {
        paths = FileChooser()(this, strFolder, strFilter);
    } else {
        QFileDialog dialog(this, QString(), strFolder, strFilter);
        dialog.setFileMode(QFileDialog::ExistingFiles);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        // The extension in any case.
        dialog.setFilter(dialog.filter() & ~QDir::CaseSensitive);
        FitFileDialogColumns(&dialog);
        if (dialog.exec() == QDialog::Accepted)
            paths = dialog.selectedFiles();
    }
    // Paths are appended unchecked for duplicates: a file added twice runs twice. After a cancel
    // the list is empty and nothing changes.
    for (const QString& strPath : paths)
        m_pList->addTopLevelItem(new QTreeWidgetItem(QStringList{strPath}));
}

void CDlgProcessScripts::OnRemove()
{
    // selectedItems() returns its own list, so deleting while walking it is sound; a deleted item
    // takes itself out of the tree.
    for (QTreeWidgetItem* pItem : m_pList->selectedItems())
        delete pItem;
}

void CDlgProcessScripts::OnExecute()
{
    // An empty list leaves the dialog open, so files can still be added.
    if (m_pList->topLevelItemCount() == 0) {
        PlatformMessageBox(Tr("Script file list is empty!"), Tr("Error"), MB_OK | MB_ICONERROR);
        return;
    }
    // A Stop left over from earlier work would otherwise still be raised when the first script
    // starts.
    SetCancelRequested(0);
    CMainFrameServices* pServices = GetMainFrameServices();
    if (CDlgOutputWindow* pOutput = pServices ? pServices->GetOutputWindow(0) : nullptr)
        pOutput->ClearLines();
    for (int i = 0; i < m_pList->topLevelItemCount(); ++i) {
        // A missing or locked file is skipped; a refused or stopped script
        // ends the run, as the later ones may build on it.
        if (RunScriptFile(m_pList->topLevelItem(i)->text(0), m_pAllFiles->isChecked() ? FR_ALL_OPEN_FILES : 0,
                          m_pTarget) < 0)
            break;
    }
    // A Stop ends this run only.
    SetCancelRequested(0);
    // Reached after a break as well: the pane is shown and the dialog accepted even if a script
    // ended the run early. The dialog's result therefore tells that a run took place, not that it
    // succeeded.
    if (pServices)
        pServices->ShowOutputPane(0);
    accept();
}

int ShowProcessScriptsDialog(QWidget* pParent, CMessageTarget* pTarget)
{
    CDlgProcessScripts dialog(pParent, pTarget);
    return dialog.exec();
}
