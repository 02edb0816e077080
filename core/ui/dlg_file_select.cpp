/*
 * Lets the user walk through local folders and mark entries for a batch job. m_listFiles holds the
 * rows and their selection flags, and the tree widget is only a picture of it: ShowRows rebuilds
 * the widget from the list, and ReadSelection copies the user's marks back before the list is
 * sorted or read. Row numbers must therefore agree on both sides. The mode and the result array
 * are set before DoModal; the first show translates the texts and lists g_strSelectDir, and a
 * confirmed choice passes through CollectSelection before the dialog closes.
 */
#include "core/ui/dlg_file_select.h"
#include "platform/installation_points.h"

#include "core/global_component.h"
#include "platform/app_services.h"
#include "platform/message_box.h"
#include "platform/native_path.h"
#include "platform/no_destructor.h"
#include "platform/ui/window_fit.h"

#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QShowEvent>
#include <QStyle>
#include <QTreeWidget>

#include <algorithm>

namespace {

// Built on first use, so a picker can be set even from another file's static initialiser.
CDlgSelectUpload::FolderPicker& Picker()
{
    static NoDestructor<CDlgSelectUpload::FolderPicker> picker;
    return *picker;
}

int DefaultFolderPicker(const QString& caption, const QString& text, QString& path)
{
    QFileDialog dialog(nullptr, caption);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    // A native dialog need not show the label text set below, so Qt's own is asked for.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setLabelText(QFileDialog::FileName, text);
    FitFileDialogColumns(&dialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return -1;
    path = dialog.selectedFiles().constFirst();
    return 1;
}

QString Tr(const char* text)
{
    return CGlobalComponent::TranslateText(QString::fromUtf8(text));
}

constexpr int kButtonWidth = 85;
constexpr int kButtonHeight = 25;

} // namespace

void CDlgSelectUpload::SetFolderPicker(FolderPicker picker)
{
    Picker() = std::move(picker);
}

namespace {
// Answers false while the default dialog is in use, because an empty std::function converts to
// false.
[[maybe_unused]] const bool s_bInstallationPoint =
    RegisterInstallationPoint("folder picker", [] { return bool(Picker()); });
} // namespace

int CDlgSelectUpload::PickFolder(const QString& caption, const QString& text, QString& path)
{
    const FolderPicker& picker = Picker();
    return picker ? picker(caption, text, path) : DefaultFolderPicker(caption, text, path);
}

CDlgSelectUpload::CDlgSelectUpload(QWidget* parent) : QDialog(parent)
{
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    // The English texts set here stand only until OnInitDialog puts translated ones in their place
    // at the first show.
    setWindowTitle(QStringLiteral("Select the files and directories to upload"));
    setSizeGripEnabled(true);

    m_pStaticDir = new QLabel(QStringLiteral("Directory:"), this);
    m_pStaticDir->setGeometry(10, 13, 70, 20);
    m_pEditDir = new QLineEdit(this);
    m_pEditDir->setReadOnly(true);
    m_pEditDir->setGeometry(85, 10, 330, 24);
    m_pBtnBrowse = new QPushButton(QStringLiteral("&Browse"), this);
    m_pBtnBrowse->setGeometry(425, 9, kButtonWidth, kButtonHeight);

    m_pListWnd = new QTreeWidget(this);
    m_pListWnd->setGeometry(10, 44, 500, 280);
    m_pListWnd->setColumnCount(3);
    m_pListWnd->setRootIsDecorated(false);
    m_pListWnd->setItemsExpandable(false);
    m_pListWnd->setUniformRowHeights(true);
    // The widget must not sort by itself: its row n has to stay row n of m_listFiles. Heading
    // clicks go to OnColumnClick, which sorts the list and redraws.
    m_pListWnd->setSortingEnabled(false);
    m_pListWnd->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_pListWnd->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_pListWnd->setIconSize(QSize(16, 16));
    m_pListWnd->header()->setSectionsClickable(true);
    m_pListWnd->header()->setStretchLastSection(false);

    m_pBtnEncrypt = new QPushButton(QStringLiteral("&Encrypt"), this);
    m_pBtnDecrypt = new QPushButton(QStringLiteral("&Decrypt"), this);
    m_pBtnOK = new QPushButton(QStringLiteral("OK"), this);
    m_pBtnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_pBtnEncrypt->hide();
    m_pBtnDecrypt->hide();
    // Enter on a focused Browse or Cancel presses it (never OK). Encrypt and
    // Decrypt do not take Enter: in that mode Enter does nothing.
    for (QPushButton* button : {m_pBtnEncrypt, m_pBtnDecrypt})
        button->setAutoDefault(false);
    m_pBtnOK->setDefault(true);
    // The places are 90 apart, a button of 85 and a gap of 5. OK and Decrypt share one place
    // because encrypt/decrypt mode hides OK and the other modes leave Decrypt hidden.
    m_pBtnCancel->setGeometry(425, 335, kButtonWidth, kButtonHeight);
    m_pBtnOK->setGeometry(335, 335, kButtonWidth, kButtonHeight);
    m_pBtnDecrypt->setGeometry(335, 335, kButtonWidth, kButtonHeight);
    m_pBtnEncrypt->setGeometry(245, 335, kButtonWidth, kButtonHeight);
    resize(520, 370);
    setMinimumSize(300, 150);

    connect(m_pBtnBrowse, &QPushButton::clicked, this, [this] { OnBrowse(); });
    connect(m_pBtnEncrypt, &QPushButton::clicked, this, [this] { OnEncrypt(); });
    connect(m_pBtnDecrypt, &QPushButton::clicked, this, [this] { OnDecrypt(); });
    connect(m_pBtnOK, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(m_pBtnCancel, &QPushButton::clicked, this, [this] { reject(); });
    connect(m_pListWnd->header(), &QHeaderView::sectionClicked, this,
            [this](int column) { OnColumnClick(column); });
    connect(m_pListWnd, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem*, int) { OnDblclkList(); });
}

QPushButton* CDlgSelectUpload::GetButton(int id) const
{
    switch (id) {
    case IDOK: return m_pBtnOK;
    case IDCANCEL: return m_pBtnCancel;
    case IDC_SELECT_BROWSE: return m_pBtnBrowse;
    case IDC_SELECT_ENCRYPT: return m_pBtnEncrypt;
    case IDC_SELECT_DECRYPT: return m_pBtnDecrypt;
    default: return nullptr;
    }
}

int CDlgSelectUpload::DoModal()
{
    // Closing by Cancel makes exec return QDialog::Rejected, which is turned into IDCANCEL here.
    return exec() == IDOK ? IDOK : IDCANCEL;
}

void CDlgSelectUpload::showEvent(QShowEvent* event)
{
    // Set up at the first show, not in the constructor, because the mode is chosen in between.
    // Spontaneous events, such as a restore from the task bar, do not count as a first show.
    if (!m_bInitialized && !event->spontaneous())
        OnInitDialog();
    QDialog::showEvent(event);
}

void CDlgSelectUpload::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    OnSize(event->size().width(), event->size().height());
}

int CDlgSelectUpload::OnInitDialog()
{
    setWindowTitle(Tr("Please select files and directories to upload"));
    m_pStaticDir->setText(Tr("Directory:"));
    m_pBtnBrowse->setText(Tr("&Browse"));
    m_pBtnOK->setText(Tr("OK"));
    m_pBtnCancel->setText(Tr("Cancel"));
    m_pBtnEncrypt->setText(Tr("&Encrypt"));
    m_pBtnDecrypt->setText(Tr("&Decrypt"));

    m_pListWnd->setHeaderLabels({Tr("File Name"), Tr("Date"), Tr("Size")});
    // 180, 130 and 100 pixels, never narrower than a heading, the date as
    // wide as a date and time with seconds; a longer name shows whole as its
    // tooltip.
    SetColumnWidths(m_pListWnd, {180, std::max(130, DateTimeColumnWidth(m_pListWnd)), 100});
    ShowCutCellsAsToolTips(m_pListWnd);
    for (int column = 0; column < 3; ++column)
        m_pListWnd->headerItem()->setTextAlignment(column, Qt::AlignLeft | Qt::AlignVCenter);

    ListDirectory(g_strSelectDir);

    // If both modes were set, encrypt/decrypt wins.
    if (m_bModeEncryptDecrypt) {
        setWindowTitle(Tr("Please select files and directories to encrypt/decrypt"));
        m_pBtnEncrypt->show();
        m_pBtnDecrypt->show();
        m_pBtnOK->hide();
        m_pBtnOK->setDefault(false);
    } else if (m_bModeFindReplace) {
        setWindowTitle(Tr("Please select files and directories to find/replace"));
    }

    // Must be set before the call below, since OnSize returns at once while it is 0.
    m_bInitialized = 1;
    OnSize(width(), height());
    return 1;
}

void CDlgSelectUpload::ListDirectory(const QString& path)
{
    m_pEditDir->setText(path);
    // The dialog only reads g_strSelectDir, yet OnDblclkList and CollectSelection build paths from
    // it, so after this call it has to name the folder whose rows m_listFiles holds.
    ListSelectDirectory(m_listFiles, path);
    ShowRows();
}

int CDlgSelectUpload::CompareListItems(intptr_t data1, intptr_t data2, intptr_t list)
{
    return CompareSelectItems(data1, data2, list);
}

// Copies the widget's marks into m_listFiles row by row; a row the widget lacks counts as not
// selected.
void CDlgSelectUpload::ReadSelection()
{
    const int count = m_listFiles.GetItemCount();
    for (int row = 0; row < count; ++row) {
        const QTreeWidgetItem* item = m_pListWnd->topLevelItem(row);
        m_listFiles.SetItemSelected(row, item && item->isSelected());
    }
}

void CDlgSelectUpload::ShowRows()
{
    const QIcon fileIcon = style()->standardIcon(QStyle::SP_FileIcon);
    const QIcon folderIcon = style()->standardIcon(QStyle::SP_DirIcon);
    m_pListWnd->clear();
    QList<QTreeWidgetItem*> items;
    const int count = m_listFiles.GetItemCount();
    items.reserve(count);
    for (int row = 0; row < count; ++row) {
        // DisplayPath shapes only what is shown. Code that needs the real name reads it from
        // m_listFiles, not from the widget.
        auto* item = new QTreeWidgetItem({DisplayPath(m_listFiles.GetItemText(row, 0)),
                                          m_listFiles.GetItemText(row, 1),
                                          m_listFiles.GetItemText(row, 2)});
        const int image = m_listFiles.GetItemImage(row);
        if (image == SELECT_IMAGE_DIRECTORY)
            item->setIcon(0, folderIcon);
        else if (image == SELECT_IMAGE_FILE)
            item->setIcon(0, fileIcon);
        items.append(item);
    }
    m_pListWnd->addTopLevelItems(items);
    // Selected only after the items are in the tree, because an item outside a tree ignores
    // setSelected.
    for (int row = 0; row < count; ++row)
        if (m_listFiles.IsItemSelected(row))
            items[row]->setSelected(true);
}

void CDlgSelectUpload::OnColumnClick(int column)
{
    // Has to come before the sort: afterwards row 2 of the widget is no longer row 2 of the list,
    // and the marks would land on other files.
    ReadSelection();
    m_listFiles.ClickColumn(column);
    SortSelectList(m_listFiles);
    ShowRows();
}

void CDlgSelectUpload::OnDblclkList()
{
    ReadSelection();
    int row = 0;
    // Acts on the topmost selected row; the item that the signal reports is not used.
    while (row < m_listFiles.GetItemCount() && !m_listFiles.IsItemSelected(row))
        ++row;
    if (row >= m_listFiles.GetItemCount())
        return;
    const QString name = m_listFiles.GetItemText(row, 0);
    const auto kind = g_mapSelectNameKind.constFind(name);
    // A name that is not in the map is treated as a file.
    if (kind != g_mapSelectNameKind.constEnd() && *kind == SELECT_KIND_DIRECTORY) {
        if (name == QStringLiteral("..")) {
            // An empty parent means there is nowhere further up, and the listing stays as it is.
            const QString parent = SelectParentDirectory(g_strSelectDir);
            if (!parent.isEmpty())
                ListDirectory(parent);
        } else if (name != QStringLiteral(".")) {
            ListDirectory(JoinSelectPath(g_strSelectDir, name));
        }
        return;
    }
    // A file is taken as the final choice together with any other selected rows. In
    // encrypt/decrypt mode OnOK returns early, so the double-click has no effect there.
    OnOK();
}

void CDlgSelectUpload::OnBrowse()
{
    QString path;
    if (PickFolder(Tr("Select Directory"), Tr("Please select a directory:"), path) == 1 && !path.isEmpty())
        ListDirectory(path);
}

// Replaces the whole result array, even with an empty list, so nothing from an earlier attempt
// remains. The count is right without an array too.
int CDlgSelectUpload::CollectSelection()
{
    ReadSelection();
    const QStringList paths = CollectSelectedPaths(m_listFiles, g_strSelectDir);
    if (m_pResultArray)
        *m_pResultArray = paths;
    return static_cast<int>(paths.size());
}

void CDlgSelectUpload::OnOK()
{
    // Clears a stop request left from an earlier job, which would otherwise reach the one about to
    // start.
    SetCancelRequested(0);
    if (m_bModeEncryptDecrypt)
        return;
    if (CollectSelection() == 0) {
        // With nothing selected, find/replace takes the whole folder: the array was just emptied,
        // so the folder becomes its single entry. Upload has no such default and keeps the dialog
        // open after the message.
        if (m_bModeFindReplace) {
            if (m_pResultArray)
                m_pResultArray->append(g_strSelectDir);
        } else {
            PlatformMessageBox(Tr("Please select files and directories to upload"), Tr("Error"),
                               MB_OK | MB_ICONERROR);
            return;
        }
    }
    done(IDOK);
}

void CDlgSelectUpload::EncryptOrDecrypt(int encrypt)
{
    SetCancelRequested(0);
    // Stored before the dialog closes, because the caller asks IsEncrypt afterwards.
    m_bEncrypt = encrypt;
    if (CollectSelection() > 0) {
        done(IDOK);
        return;
    }
    PlatformMessageBox(encrypt ? Tr("Please select files and directories to encrypt!")
                               : Tr("Please select files and directories to decrypt!"),
                       Tr("Error"), MB_OK | MB_ICONERROR);
}

void CDlgSelectUpload::OnEncrypt()
{
    EncryptOrDecrypt(1);
}

void CDlgSelectUpload::OnDecrypt()
{
    EncryptOrDecrypt(0);
}

void CDlgSelectUpload::OnSize(int cx, int cy)
{
    if (!m_bInitialized || (cx == 0 && cy == 0))
        return;
    const QSize button = m_pBtnCancel->size();
    // Buttons keep 10 from the right and bottom edges. At 620 x 470 Cancel goes to 525, 435, OK
    // and Decrypt to 435 and Encrypt to 345.
    const QRect cancel(cx - 10 - button.width(), cy - 10 - button.height(), button.width(),
                       button.height());
    m_pBtnCancel->setGeometry(cancel);
    const QRect second = cancel.translated(-(button.width() + 5), 0);
    m_pBtnOK->setGeometry(second);
    m_pBtnDecrypt->setGeometry(second);
    m_pBtnEncrypt->setGeometry(second.translated(-(button.width() + 5), 0));
    const QRect list = m_pListWnd->geometry();
    // The list keeps its top left corner and takes the rest: at 620 x 470, from 10, 44, it becomes
    // 600 wide and 470 - 40 - 44 = 386 high. The bound of 0 prevents negative sizes in a very
    // small window.
    m_pListWnd->setGeometry(list.left(), list.top(), std::max(0, cx - 10 - list.left()),
                            std::max(0, cy - (button.height() + 15) - list.top()));
}
