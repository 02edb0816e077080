/*
 * Lets the user choose a folder from a tree or by typing, and stays open until the choice can be
 * used or the user cancels. A tree selection writes its path into the edit box, and a change of
 * that text updates the stored path and the OK button, so the result comes from the box whichever
 * way it was filled. OK accepts a folder picked in the tree at once, while a typed path goes
 * through checks and, if the user agrees, creation.
 */
#include "core/ui/path_dialog.h"

#include "core/check_path.h"
#include "core/global_component.h"
#include "core/ui/dlg_file_select.h"
#include "platform/app_services.h"
#include "platform/format.h"
#include "platform/message_box.h"

#include <QApplication>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

QString Tr(const char* text) { return CGlobalComponent::TranslateText(QString::fromUtf8(text)); }

} // namespace

CPathDialog::CPathDialog(const QString& caption, const QString& instruction, const QString& initialFolder,
                         QWidget* parent)
    : QDialog(parent ? parent : QApplication::activeWindow()), m_strInitial(initialFolder)
{
    setObjectName(QStringLiteral("PathDialog"));
    if (!caption.isEmpty())
        setWindowTitle(caption);
    // A translation has to keep the %s, which CvFormat replaces with the path when the message is
    // shown.
    m_strAskCreate = Tr("The directory \"%s\" does not exist. Do you want it to be created?");
    m_strInvalid = Tr("The directory \"%s\" is invalid. Please reenter.");
    m_strCannotCreate = Tr("The directory \"%s\" can not be created. Please double check.");

    auto* pLabel = new QLabel(instruction, this);
    m_pEdit = new QLineEdit(this);
    m_pEdit->setObjectName(QStringLiteral("14148"));
    m_pModel = new QFileSystemModel(this);
    m_pModel->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
    m_pModel->setReadOnly(true);
    m_pModel->setRootPath(QStringLiteral("/"));
    m_pTree = new QTreeView(this);
    m_pTree->setObjectName(QStringLiteral("FolderTree"));
    m_pTree->setModel(m_pModel);
    m_pTree->setHeaderHidden(true);
    for (int nColumn = 1; nColumn < m_pModel->columnCount(); ++nColumn)
        m_pTree->hideColumn(nColumn);
    m_pTree->expand(m_pModel->index(QStringLiteral("/")));
    m_pBtnOK = new QPushButton(Tr("OK"), this);
    m_pBtnCancel = new QPushButton(Tr("Cancel"), this);
    m_pBtnOK->setDefault(true);
    // The box starts empty and textChanged fires only on a change, so the button's first state is
    // set by hand.
    m_pBtnOK->setEnabled(false);

    auto* pButtons = new QHBoxLayout;
    pButtons->addStretch(1);
    pButtons->addWidget(m_pBtnOK);
    pButtons->addWidget(m_pBtnCancel);
    auto* pLayout = new QVBoxLayout(this);
    pLayout->addWidget(pLabel);
    pLayout->addWidget(m_pEdit);
    pLayout->addWidget(m_pTree, 1);
    pLayout->addLayout(pButtons);
    resize(360, 420);

    connect(m_pEdit, &QLineEdit::textChanged, this, [this] { OnPathChanged(); });
    // The selection, not the current item: a view moves its current item
    // on its own (focus), which must not replace a typed path.
    connect(m_pTree->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { OnSelectionChanged(); });
    connect(m_pBtnOK, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(m_pBtnCancel, &QPushButton::clicked, this, [this] { reject(); });
}

int CPathDialog::DoModal()
{
    // Selecting the folder runs OnSelectionChanged, which fills the box and enables OK. A folder
    // the model cannot find leaves the box empty and OK disabled.
    if (!m_strInitial.isEmpty()) {
        const QModelIndex index = m_pModel->index(m_strInitial);
        if (index.isValid()) {
            m_pTree->setCurrentIndex(index);
            m_pTree->scrollTo(index);
        }
    }
    m_pEdit->setFocus();
    return exec() == QDialog::Accepted ? IDOK : -1;
}

int CPathDialog::AskFolder(const QString& caption, const QString& text, QString& path)
{
    CPathDialog dialog(caption, text, path);
    if (dialog.DoModal() != IDOK)
        return -1;
    path = dialog.GetPathName();
    return 1;
}

void CPathDialog::OnSelectionChanged()
{
    const QModelIndexList selected = m_pTree->selectionModel()->selectedIndexes();
    const QString path = selected.isEmpty() ? QString() : m_pModel->filePath(selected.constFirst());
    // Anything but an absolute path becomes an empty string, which clears the box and so disables
    // OK through OnPathChanged.
    m_strTreePath = path.startsWith(u'/') ? path : QString();
    m_pEdit->setText(m_strTreePath);
}

void CPathDialog::OnPathChanged()
{
    m_strPath = m_pEdit->text();
    m_pBtnOK->setEnabled(!m_strPath.isEmpty());
}

void CPathDialog::OnOK()
{
    m_strPath = m_pEdit->text();
    if (m_strPath.isEmpty())
        return;
    // A folder picked in the tree exists and may hold characters a typed
    // name must not.
    const bool bPicked = m_strPath == m_strTreePath && IsExistingFolder(m_strPath);
    // After picking /home/a and typing /b behind it, the box holds /home/a/b, which differs from
    // m_strTreePath, so it is checked as a typed path.
    if (!bPicked && ConfirmTypedPath(m_strPath) != 0) {
        m_pEdit->setFocus();
        return;
    }
    // The base class is named because this class's accept() calls OnOK, which would recurse
    // without end.
    QDialog::accept();
}

// The path is judged first without creating anything, and CheckPath gets true only after the
// user's Yes. OnOK takes 0 alone as success, so the last return relies on PATH_VALID being 0.
int CPathDialog::ConfirmTypedPath(const QString& path)
{
    int nResult = CheckPath(path, false);
    if (nResult != PATH_VALID) {
        ReportPathError(nResult, path);
        return nResult;
    }
    if (IsExistingFolder(path))
        return 0;
    // A file of that name: no folder can be made there.
    if (QFileInfo::exists(path) || QFileInfo(path).isSymLink()) {
        // exists() follows links and reports false for one whose target is gone; isSymLink catches
        // that case.
        ReportPathError(PATH_CANNOT_CREATE, path);
        return PATH_CANNOT_CREATE;
    }
    if (ShowMessageBox(CvFormat(m_strAskCreate, {path}), MB_YESNO | MB_ICONQUESTION) != IDYES)
        return -1;
    nResult = CheckPath(path, true);
    if (nResult != PATH_VALID)
        ReportPathError(nResult, path);
    return nResult;
}

void CPathDialog::ReportPathError(int nResult, const QString& path)
{
    // A result other than PATH_INVALID gets the cannot-create text, and so would a newly added
    // code.
    ShowMessageBox(CvFormat(nResult == PATH_INVALID ? m_strInvalid : m_strCannotCreate, {path}), MB_OK | MB_ICONERROR);
}

void InstallPathDialog()
{
    CDlgSelectUpload::SetFolderPicker(&CPathDialog::AskFolder);
}
