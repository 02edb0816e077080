/*
 * Shows the directories of an FTP or SFTP site in a dialog and turns the user's commands into
 * server work: browsing, opening, choosing a save target, creating, renaming and batch jobs.
 * Commands start on the UI thread and pass server calls to RunOnServer; control updates made on
 * another thread are queued and run when it returns. The connections, g_pCurrentSite and
 * g_mapRemoteItems are shared by all browsers, so commands call RealignSite and compare
 * s_pLastLister before relying on them. File names come from the exact selection list or from the
 * name box, through PrepareFileNames and then GetNextFileName.
 */
#include "remote/ui/ftp_file_list.h"

#include "core/global_component.h"
#include "platform/no_destructor.h"
#include "platform/temp_file_list.h"
#include "core/ui/dlg_file_select.h"
#include "core/ui/dlg_ftp_transfer_status.h"
#include "core/ui/dlg_password.h"
#include "core/wait_progress.h"
#include "core/xml_parser.h"
#include "platform/app_services.h"
#include "platform/file_io.h"
#include "platform/format.h"
#include "platform/ftp_connection.h"
#include "platform/installation_points.h"
#include "platform/message_box.h"
#include "platform/native_path.h"
#include "platform/ui/window_fit.h"
#include "remote/remote_connection.h"
#include "remote/remote_job.h"
#include "remote/remote_transfer.h"
#include "remote/site_file.h"
#include "remote/ui/dlg_input_prompt.h"
#include "remote/ui/ftp_server_mng.h"
#include "remote/ui/remote_wait.h"

#include <QComboBox>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QScrollBar>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QStyle>
#include <QThread>
#include <QTreeWidget>

// Set by CreateFtpBrowser and cleared when that browser is destroyed; the frame commands at the
// end do nothing while it is null.
CFTPFileList* g_pFtpBrowser = nullptr;

namespace {

CFTPFileListHost* s_pHost = nullptr;
// The browser whose listing g_mapRemoteItems holds.
const CFTPFileList* s_pLastLister = nullptr;

// Exists for its initializer, which registers during static initialization a check that a host has
// been set.
[[maybe_unused]] const bool s_bInstallationPoint =
    RegisterInstallationPoint("remote browser host", [] { return s_pHost != nullptr; });

QString Tr(const char* text)
{
    return CGlobalComponent::TranslateText(QString::fromUtf8(text));
}

const NoDestructor<QString> kCrLfStorage(QStringLiteral("\r\n"));
const QString& kCrLf = *kCrLfStorage;

// A row of the list window: its texts are the listing's own (shared, not
// copied) and nothing else is stored, so a listing of 100,000 entries
// costs a fraction of what the window's general items would.
class CRemoteRowItem : public QTreeWidgetItem {
public:
    CRemoteRowItem(const QString& strName, const QString& strDate, const QString& strSize, const QIcon& icon)
        : QTreeWidgetItem(QTreeWidgetItem::UserType), m_texts{strName, strDate, strSize}, m_icon(icon)
    {
    }

    QVariant data(int nColumn, int nRole) const override
    {
        // A name's bytes that are not UTF-8 show as replacement marks; the
        // listing keeps the name itself.
        if ((nRole == Qt::DisplayRole || nRole == Qt::EditRole) && nColumn >= 0 && nColumn < 3)
            return nColumn == 0 ? DisplayPath(m_texts[0]) : m_texts[nColumn];
        if (nRole == Qt::DecorationRole && nColumn == 0)
            return m_icon;
        return QTreeWidgetItem::data(nColumn, nRole);
    }

private:
    QString m_texts[3];
    QIcon m_icon;
};

// Dialog units of the 8-point dialog font in pixels.
QRect Dlu(int left, int top, int width, int height)
{
    // Integer division drops the fractions: Dlu(240, 5, 70, 14) gives x 360, y 8, width 105 and
    // height 22.
    return QRect(left * 3 / 2, top * 13 / 8, width * 3 / 2, height * 13 / 8);
}

// The caption is the untranslated text. The constructor shows it as it is, and OnInitDialog and
// the context menu pass it through Tr.
struct ButtonSpec {
    int nID;
    const char* caption;
    QRect rect;
};

// Template order (the tab order) of the button column.
const ButtonSpec kButtons[] = {
    {IDC_FTP_ACCOUNTS, "&Accounts", Dlu(240, 5, 70, 14)},
    {IDC_FTP_BROWSE, "B&rowse", Dlu(240, 22, 70, 14)},
    {IDC_FTP_CREATE_DIRECTORY, "Create Direc&tory", Dlu(240, 63, 70, 14)},
    {IDC_FTP_CREATE_FILE, "Create &File", Dlu(240, 79, 70, 14)},
    {IDC_FTP_RENAME, "Re&name", Dlu(240, 95, 70, 14)},
    {IDC_FTP_DELETE_FILES, "&Delete Files", Dlu(240, 111, 70, 14)},
    {IDC_FTP_DOWNLOAD_FILES, "Down&load Files", Dlu(240, 127, 70, 14)},
    {IDC_FTP_UPLOAD_FILES, "&Upload Files", Dlu(240, 144, 70, 14)},
    {IDOK, "&Open", Dlu(240, 161, 70, 14)},
    {IDCANCEL, "&Close", Dlu(240, 177, 70, 14)},
};
constexpr int kButtonCount = int(std::size(kButtons));

// An id outside the table gives -1, which GetButton turns into null. CreateContextMenu uses the
// index unchecked, so every id in kMenuItems must have a row in kButtons.
int ButtonIndex(int nID)
{
    for (int i = 0; i < kButtonCount; ++i)
        if (kButtons[i].nID == nID)
            return i;
    return -1;
}

// The file commands and OK, enabled together.
constexpr int kFileCommands[] = {IDC_FTP_CREATE_DIRECTORY, IDC_FTP_CREATE_FILE, IDC_FTP_RENAME,
                                 IDC_FTP_DELETE_FILES,     IDC_FTP_DOWNLOAD_FILES, IDC_FTP_UPLOAD_FILES,
                                 IDOK};

// The context menu's items, in order.
constexpr int kMenuItems[] = {IDC_FTP_BROWSE,       IDC_FTP_CREATE_DIRECTORY, IDC_FTP_CREATE_FILE,
                              IDC_FTP_RENAME,       IDC_FTP_DELETE_FILES,     IDC_FTP_DOWNLOAD_FILES,
                              IDC_FTP_UPLOAD_FILES, IDOK,                     IDCANCEL};

QString SiteName(const struXMLElement* pSite)
{
    // A null site gives an empty name.
    return pSite ? CXMLParser::GetAttribute(pSite, u"Name") : QString();
}

// CR and LF off both ends. Blanks and tabs stay: a folder's name may end
// in one, and the history must list the folder it was made of.
QString TrimLineEnds(const QString& text)
{
    auto lineEnd = [](QChar c) { return c == u'\r' || c == u'\n'; };
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && lineEnd(text[begin]))
        ++begin;
    while (end > begin && lineEnd(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

void Wipe(QString& text)
{
    // Overwrites the characters first, because clear alone would release the buffer with the text
    // still in it.
    text.fill(QChar(u'\0'));
    text.clear();
}

} // namespace

void SetFTPFileListHost(CFTPFileListHost* pHost)
{
    s_pHost = pHost;
}

CFTPFileListHost* GetFTPFileListHost()
{
    return s_pHost;
}

// ---- Rules ----

bool CFTPFileList::PrepareNames(const QString& strBox, QString& strNames)
{
    // Brings the box to the form NextFileName reads, in which each name ends in one quotation
    // mark. The text "a.txt" "b c.txt" becomes a.txt"b c.txt" and an unquoted a.txt becomes a.txt"
    // as well.
    strNames = strBox;
    // Repeated because one pass takes a single blank from behind each quotation mark; two blanks
    // need a second pass.
    while (strNames.contains(QStringLiteral("\" ")))
        strNames.replace(QStringLiteral("\" "), QStringLiteral("\""));
    while (strNames.contains(QStringLiteral("\"\"")))
        strNames.replace(QStringLiteral("\"\""), QStringLiteral("\""));
    // An empty box, or one that held only quotation marks and blanks between them, names nothing.
    if (strNames.isEmpty() || strNames == QStringLiteral("\""))
        return false;
    if (strNames.startsWith(u'"'))
        strNames.remove(0, 1);
    if (!strNames.endsWith(u'"'))
        strNames += u'"';
    return true;
}

bool CFTPFileList::NextFileName(const QString& strNames, int& nPos, QString& strName)
{
    // Each call takes the text up to the next quotation mark and leaves nPos behind it. In a.txt"b
    // c.txt" the position goes from 0 to 6 and then to 14, where no mark is left and the walk
    // ends.
    const qsizetype nQuote = strNames.indexOf(u'"', nPos);
    if (nQuote < 0)
        return false;
    strName = strNames.mid(nPos, nQuote - nPos);
    nPos = int(nQuote + 1);
    return true;
}

bool CFTPFileList::IsWholeNameBox(const QString& strBox, int nMaxLength)
{
    // A text as long as the edit takes may have been cut inside a name.
    if (strBox.size() >= nMaxLength)
        return false;
    if (!strBox.contains(u'"'))
        return true;
    // Closing an unclosed quote would make another name of a cut one.
    static const NoDestructor<QRegularExpression> quoted(QStringLiteral("^ *(\"[^\"]*\" *)+$"));
    // Accepts "a" "b" but refuses "a" "b without its last mark, and a "b", which mixes both forms.
    return quoted->match(strBox).hasMatch();
}

QString CFTPFileList::BuildRemotePath(const QString& strDir, const QString& strName)
{
    // A name that starts with a slash is a full path and the directory is ignored. Otherwise just
    // one slash joins them: an empty directory with a gives /a, and /pub/ with a gives /pub/a.
    if (strName.startsWith(u'/'))
        return strName;
    const QString dir = strDir.isEmpty() ? QStringLiteral("/") : strDir;
    return dir.endsWith(u'/') ? dir + strName : dir + u'/' + strName;
}

QString CFTPFileList::RemoteDocumentName(const QString& strSite, const QString& strPath)
{
    // SFTP sites use the same prefix: site web and path /a.txt give FTP:\\web:/a.txt.
    return QStringLiteral("FTP:\\\\") + strSite + u':' + strPath;
}

// Puts strDir first in a history whose entries stand between CR LF pairs, and removes its older
// copies. A history of /a, /b to which /b is added becomes /b, /a. An empty strDir adds no line.
QString CFTPFileList::AddToHistory(const QString& strHistory, const QString& strDir)
{
    const QString entry = kCrLf + strDir + kCrLf;
    QString old = strHistory;
    if (old.size() > FTP_HISTORY_LIMIT) {
        // Cuts an over-long history behind the last line feed within the limit, so no half
        // directory name is left at the end. Without a line feed there, all of it goes.
        const qsizetype nLf = old.lastIndexOf(u'\n', FTP_HISTORY_LIMIT);
        old = nLf < 0 ? QString() : old.left(nLf + 1);
    }
    // Older copies of the entry behind the new one go.
    QString tail = old + kCrLf;
    // The line ends in the search text keep /a from matching inside /a/b. Two neighbouring copies
    // share one CR LF, so a single pass misses the second and the loop goes round again.
    while (tail.contains(entry))
        tail.replace(entry, kCrLf);
    QString value = kCrLf + entry + tail;
    const QString doubled = kCrLf + kCrLf;
    while (value.contains(doubled))
        value.replace(doubled, kCrLf);
    return value;
}

QStringList CFTPFileList::HistoryLines(const QString& strHistory)
{
    QStringList lines;
    for (const QString& line : strHistory.split(u'\n')) {
        const QString text = TrimLineEnds(line);
        // The line is trimmed for this test alone; what is added keeps its blanks.
        if (!text.trimmed().isEmpty())
            lines << text;
    }
    return lines;
}

// ---- The dialog ----

// The shared site and connection are left alone: a save browser made while
// the modeless one holds a connection closes it properly when its window
// opens its site.
CFTPFileList::CFTPFileList(QWidget* pParent) : QDialog(pParent)
{
    setObjectName(QString::number(IDD_FTP_FILE_LIST));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                   Qt::WindowCloseButtonHint);
    setSizeGripEnabled(true);
    // Controls exist from here on, so methods such as SetSaveMode and EditSites may be called
    // before the first show. Translation and the site list wait for OnInitDialog.
    CreateControls();
}

CFTPFileList::~CFTPFileList()
{
    Wipe(m_strPassword);
    // A later browser may be created at the same address and would then take this one's listing
    // for its own.
    if (s_pLastLister == this)
        s_pLastLister = nullptr;
}

void CFTPFileList::CreateControls()
{
    auto named = [](QWidget* w, int nID) { w->setObjectName(QString::number(nID)); };
    m_comboSite = new QComboBox(this);
    named(m_comboSite, IDC_FTP_SITE_COMBO);
    m_comboSite->setGeometry(Dlu(70, 6, 164, 12));
    for (const ButtonSpec& spec : kButtons) {
        auto* button = new QPushButton(QString::fromUtf8(spec.caption), this);
        named(button, spec.nID);
        button->setGeometry(spec.rect);
        // Otherwise a focused push button would become the default, and Enter would press it
        // instead of OK.
        button->setAutoDefault(false);
        m_pButtons[ButtonIndex(spec.nID)] = button;
        connect(button, &QPushButton::clicked, this, [this, nID = spec.nID] { OnCommandId(nID); });
    }
    GetButton(IDOK)->setDefault(true);

    m_comboDir = new QComboBox(this);
    named(m_comboDir, IDC_FTP_DIR_COMBO);
    m_comboDir->setEditable(true);
    // Enter in the box would otherwise add the typed text to the drop-down; its entries come from
    // the site's history in OpenSite.
    m_comboDir->setInsertPolicy(QComboBox::NoInsert);
    // Typed text stays as typed: completing it from the history would list
    // (and then act on) another folder. The history stays in the drop-down.
    m_comboDir->setCompleter(nullptr);
    m_comboDir->setGeometry(Dlu(70, 23, 164, 12));
    m_comboDir->lineEdit()->setMaxLength(1045);
    m_editName = new QLineEdit(this);
    named(m_editName, IDC_FTP_NAME_BOX);
    m_editName->setGeometry(Dlu(70, 178, 164, 12));

    m_pListWnd = new QTreeWidget(this);
    named(m_pListWnd, IDC_FTP_FILE_LIST);
    m_pListWnd->setGeometry(Dlu(6, 37, 228, 137));
    m_pListWnd->setColumnCount(3);
    m_pListWnd->setRootIsDecorated(false);
    m_pListWnd->setItemsExpandable(false);
    m_pListWnd->setUniformRowHeights(true);
    // The order is made in m_listFiles by SortRows. Row n of the tree must be row n of
    // m_listFiles, which ReadSelection and ShowRows rely on.
    m_pListWnd->setSortingEnabled(false);
    m_pListWnd->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_pListWnd->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_pListWnd->setIconSize(QSize(16, 16));
    m_pListWnd->header()->setSectionsClickable(true);
    m_pListWnd->header()->setStretchLastSection(false);

    const int labelIds[] = {IDC_FTP_LABEL_SITE, IDC_FTP_LABEL_DIR, IDC_FTP_LABEL_NAME};
    const char* labelTexts[] = {"Account:", "Directory:", "File name:"};
    const QRect labelRects[] = {Dlu(6, 7, 61, 8), Dlu(6, 22, 61, 8), Dlu(6, 180, 61, 8)};
    for (int i = 0; i < 3; ++i) {
        m_pLabels[i] = new QLabel(QString::fromUtf8(labelTexts[i]), this);
        named(m_pLabels[i], labelIds[i]);
        m_pLabels[i]->setGeometry(labelRects[i]);
    }
    resize(316 * 3 / 2, 198 * 13 / 8);

    // activated is raised by the user's choice, not by setCurrentIndex, so filling the boxes from
    // code does not start a listing.
    connect(m_comboSite, &QComboBox::activated, this, [this](int) { OnSiteSelChange(); });
    connect(m_comboDir, &QComboBox::activated, this, [this](int) { OnDirectorySelChange(); });
    connect(m_pListWnd, &QTreeWidget::itemSelectionChanged, this, [this] { OnItemChanged(); });
    connect(m_pListWnd, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem*, int) { OnDoubleClick(); });
    connect(m_pListWnd->header(), &QHeaderView::sectionClicked, this, [this](int column) { OnColumnClick(column); });
}

QPushButton* CFTPFileList::GetButton(int nID) const
{
    const int i = ButtonIndex(nID);
    return i < 0 ? nullptr : m_pButtons[i];
}

// Call before the first show, because OnInitDialog reads the mode and the name once.
void CFTPFileList::SetSaveMode(const QString& strFileName)
{
    m_bSaveMode = 1;
    m_strSaveName = strFileName;
}

void CFTPFileList::ClearPassword()
{
    Wipe(m_strPassword);
}

// RunOK fills both texts in save mode just before it ends the dialog with IDOK. The return value
// is 1 in any case, so go by the result of DoModal.
int CFTPFileList::GetSaveTarget(QString& strSite, QString& strPath) const
{
    strSite = m_strSaveSite;
    strPath = m_strSavePath;
    return 1;
}

int CFTPFileList::DoModal()
{
    return exec() == IDOK ? IDOK : IDCANCEL;
}

void CFTPFileList::ShowBrowser()
{
    show();
    raise();
    activateWindow();
}

void CFTPFileList::showEvent(QShowEvent* pEvent)
{
    // Set-up happens on the first show the program asks for. Spontaneous show events come from the
    // window system, for instance when a minimized window is restored.
    if (!m_bInitialized && !pEvent->spontaneous())
        OnInitDialog();
    QDialog::showEvent(pEvent);
}

int CFTPFileList::OnInitDialog()
{
    // Set first, so that a show during the set-up does not start it again.
    m_bInitialized = 1;
    setWindowTitle(Tr("Open FTP Files"));
    // The site list is the site manager's tree already: start-up and every
    // OK of the manager set it.
    FillSiteCombo(1, m_bSaveMode && !g_strLastSaveSite.isEmpty() ? 1 : 0);

    m_pListWnd->setHeaderLabels({Tr("File Name"), Tr("Date"), Tr("Size")});
    for (int column = 0; column < 3; ++column)
        m_pListWnd->headerItem()->setTextAlignment(column, Qt::AlignLeft | Qt::AlignVCenter);
    // 150, 100 and 100 pixels, but never narrower than a heading, and the
    // date as wide as a date and time ("%Y-%m-%d %H:%M:%S"); a longer name
    // shows whole as its tooltip.
    SetColumnWidths(m_pListWnd, {150, std::max(100, DateTimeColumnWidth(m_pListWnd)), 100});
    ShowCutCellsAsToolTips(m_pListWnd);
    // The window widens, within the screen, until the columns fit beside a
    // scroll bar; centred over its owner with its title bar on the screen.
    const int nLack = m_pListWnd->header()->length() - (m_pListWnd->width() - 2 * m_pListWnd->frameWidth() -
                                                        m_pListWnd->verticalScrollBar()->sizeHint().width());
    // If the columns need 40 pixels more than the list offers, the window grows by 40.
    // LayoutControls hands that width to the list, since the button column keeps its width at the
    // right edge.
    if (nLack > 0)
        resize(width() + nLack, height());
    CentreOverOwner(this, parentWidget());
    for (const ButtonSpec& spec : kButtons)
        GetButton(spec.nID)->setText(Tr(spec.caption));
    const char* labelTexts[] = {"Account:", "Directory:", "File name:"};
    for (int i = 0; i < 3; ++i)
        m_pLabels[i]->setText(Tr(labelTexts[i]));

    // resizeEvent does nothing before this flag is set, so the resize above moved no control and
    // the layout is called here directly.
    m_bLayoutReady = 1;
    LayoutControls(width(), height());

    if (m_bSaveMode) {
        setWindowTitle(Tr("Save As FTP File"));
        GetButton(IDOK)->setText(Tr("&Save"));
        m_editName->setText(m_strSaveName);
    } else {
        setWindowTitle(Tr("Open FTP Files"));
        GetButton(IDOK)->setText(Tr("&Open"));
    }
    m_comboDir->lineEdit()->setMaxLength(1045);
    // No directory has been listed yet, so the file commands start disabled.
    EnableCommands(0);
    return 1;
}

// Returns false on the dialog's own thread, where the caller goes on. On another thread it queues
// fn and returns true, and the caller must return at once. The callers queue a call to themselves
// with copied arguments, which passes this test when RunDeferred makes it.
bool CFTPFileList::DeferToUiThread(std::function<void()> fn)
{
    if (QThread::currentThread() == thread())
        return false;
    std::lock_guard<std::mutex> lock(m_deferredMutex);
    m_deferred.push_back(std::move(fn));
    return true;
}

void CFTPFileList::RunDeferred()
{
    std::vector<std::function<void()>> calls;
    {
        std::lock_guard<std::mutex> lock(m_deferredMutex);
        // The queue is emptied under the lock but run outside it: a queued call that locked the
        // mutex again would otherwise block forever.
        calls.swap(m_deferred);
    }
    for (const auto& fn : calls)
        fn();
}

// Returns false when the operation did not run to its end, for instance after a cancel; callers
// then drop the command. Queued updates run in both cases, so none is left over for the next
// operation.
bool CFTPFileList::RunOnServer(const QString& strTask, const std::function<void()>& fnWork)
{
    const bool bDone = RunRemoteOperation(this, strTask, fnWork);
    RunDeferred();
    return bDone;
}

void CFTPFileList::EnableCommands(int bEnable)
{
    if (DeferToUiThread([this, bEnable] { EnableCommands(bEnable); }))
        return;
    for (int nID : kFileCommands)
        GetButton(nID)->setEnabled(bEnable != 0);
}

void CFTPFileList::SetDirectoryText(const QString& strDir)
{
    if (DeferToUiThread([this, strDir] { SetDirectoryText(strDir); }))
        return;
    // The exact name is kept beside the box, which shows its display form. DirectoryFromCombo
    // needs both.
    m_strShownDir = strDir;
    m_comboDir->setEditText(DisplayPath(strDir));
}

QString CFTPFileList::DirectoryFromCombo() const
{
    const QString strText = m_comboDir->currentText();
    // An untouched box stands for the exact directory, because a display form with replacement
    // marks would not name it on the server. Edited text is taken as it is.
    return strText == DisplayPath(m_strShownDir) ? m_strShownDir : strText;
}

void CFTPFileList::SetNameBoxText(const QString& strNames)
{
    if (DeferToUiThread([this, strNames] { SetNameBoxText(strNames); }))
        return;
    m_editName->setText(strNames);
}

void CFTPFileList::FillSiteCombo(int bOpen, int bRemembered)
{
    m_bComboEvents = 0;
    // Remembers the shown site, so that refilling the list selects it again; a remembered save
    // site takes its place below.
    QString strWanted = CutWhole(m_comboSite->currentText(), 99);
    if (bRemembered && !g_strLastSaveSite.isEmpty()) {
        strWanted = g_strLastSaveSite;
        // Must precede OpenSite, which takes the text in the box and selects it again if the
        // site's history has it.
        SetDirectoryText(g_strLastSaveDir);
    }
    {
        const QSignalBlocker blocker(m_comboSite);
        m_comboSite->clear();
        if (g_pSiteList)
            for (const struXMLElement* pSite = g_pSiteList->m_pFirstChild; pSite; pSite = pSite->m_pNextSibling)
                m_comboSite->addItem(SiteName(pSite));
        // A wanted site that is no longer in the list falls back to the first one; of equal names
        // the first match counts.
        int nIndex = 0;
        for (int i = 0; i < m_comboSite->count(); ++i)
            if (m_comboSite->itemText(i) == strWanted) {
                nIndex = i;
                break;
            }
        if (m_comboSite->count() > 0)
            m_comboSite->setCurrentIndex(nIndex);
    }
    if (m_comboSite->count() == 0) {
        m_comboDir->clear();
        m_comboDir->setEditText(QString());
        // With an empty list OpenSite is not called, so the pointer is cleared here; it could
        // otherwise point into a tree that is gone.
        g_pCurrentSite = nullptr;
    } else if (bOpen) {
        OpenSite(1);
    }
    m_bComboEvents = 1;
}

// With bOpen 1 it switches to the site in the box: the list is emptied and both connections are
// closed. With 0, used after a listing, it keeps them and puts the directory in the site's
// history. In both cases the drop-down is then filled from that history.
void CFTPFileList::OpenSite(int bOpen)
{
    m_bComboEvents = 0;
    if (!bOpen) {
        m_strCurrentDir = DirectoryFromCombo();
        // Changes the site's attribute in memory; nothing is written to disk here.
        if (g_pCurrentSite) {
            struXMLAttribute* pDir = CXMLParser::FindAttribute(g_pCurrentSite, u"Dir");
            const QString strOld = pDir ? CXMLParser::GetAttribute(g_pCurrentSite, u"Dir") : QString();
            if (!pDir) {
                pDir = CXMLParser::CreateAttribute(QStringLiteral("Dir"), QString());
                CXMLParser::AppendAttribute(g_pCurrentSite, pDir);
            }
            // The history holds what the box shows.
            CSiteFile::SetExactValue(pDir, AddToHistory(strOld, m_comboDir->currentText()));
        }
    }
    const QString strSite = CutWhole(m_comboSite->currentText(), 179);
    // Taken before clear, which also empties the edit part of the box.
    const QString strPrevious = m_comboDir->currentText();
    {
        const QSignalBlocker blocker(m_comboDir);
        m_comboDir->clear();
    }
    if (bOpen) {
        m_listFiles.DeleteAllItems();
        ShowRows();
        // Both kinds are closed, because the previous site may have used the other protocol.
        if (g_sftpSession.IsConnected())
            g_sftpSession.Disconnect();
        CloseFtpConnection();
    }
    // Looked up by name in the current tree; null when the list has no such site, and then the
    // drop-down stays empty.
    g_pCurrentSite = FindSite(strSite);
    if (g_pCurrentSite && CXMLParser::FindAttribute(g_pCurrentSite, u"Dir")) {
        const QStringList lines = HistoryLines(CXMLParser::GetAttribute(g_pCurrentSite, u"Dir"));
        const QSignalBlocker blocker(m_comboDir);
        m_comboDir->addItems(lines);
        // Stays on the directory shown before if this site has been there, else takes the newest
        // entry. After bOpen 0 a non-blank directory is found at index 0, where AddToHistory has
        // just put it.
        const qsizetype nIndex = lines.indexOf(strPrevious);
        if (!lines.isEmpty())
            m_comboDir->setCurrentIndex(nIndex >= 0 ? int(nIndex) : 0);
    }
    m_bComboEvents = 1;
    // Read back from the box, so it matches what was selected above. It is empty for a site
    // without history, which the path builders treat as the root.
    m_strCurrentDir = DirectoryFromCombo();
}

int CFTPFileList::ListDirectory(const QString& strPath)
{
    // Set before the server is asked, since the shared map may change from then on, even if the
    // listing does not finish.
    s_pLastLister = this;
    const bool bSftp = IsCurrentSiteSftp();
    int nResult = 0;
    if (!RunOnServer(CvFormat(Tr("Listing %s"), {DisplayPath(strPath)}),
                     [&] { nResult = bSftp ? ListSftpDirectory(strPath) : ListFtpDirectory(strPath); })) {
        // A listing that was broken off counts as failed, and its rows must not be worked on, so
        // the file commands are disabled.
        nResult = 0;
        EnableCommands(0);
    }
    // Rebuilds the tree from m_listFiles in either case, so the window and the rows behind it
    // agree.
    ShowRows();
    ForgetSelectionElsewhere();
    return nResult;
}

// Names are chosen among one directory's rows: in another directory (or
// site) the same names may stand for other files, which a job would then
// delete, download or rename without the user having chosen them.
void CFTPFileList::ForgetSelectionElsewhere()
{
    // An empty directory and "/" are the same folder, so moving between the two spellings keeps
    // the selection.
    const auto folder = [](const QString& strDir) { return strDir.isEmpty() ? QStringLiteral("/") : strDir; };
    if (m_arrSelectedNames.isEmpty()
        || (m_strSelectionSite == m_comboSite->currentText()
            && folder(m_strSelectionDir) == folder(m_strCurrentDir)))
        return;
    // The box is emptied only while it still holds the selection's text; what the user typed
    // instead stays.
    if (m_editName->text() == m_strSelectionBox)
        m_editName->clear();
    m_arrSelectedNames.clear();
    m_strSelectionBox.clear();
}

// Another browser may have moved the shared site and connection. If g_pCurrentSite is not the site
// this browser's box names, that site is opened again, which closes the other connection.
void CFTPFileList::RealignSite()
{
    struXMLElement* pOwn = FindSite(m_comboSite->currentText());
    if (!pOwn || pOwn == g_pCurrentSite)
        return;
    // OpenSite replaces the text in the box with an entry of the history, so the user's directory
    // is saved first and put back after.
    const QString strTyped = DirectoryFromCombo();
    EnableCommands(0);
    OpenSite(1);
    SetDirectoryText(strTyped);
    m_strCurrentDir = strTyped;
}

void CFTPFileList::OnSiteSelChange()
{
    EnableCommands(0);
    OpenSite(1);
    ForgetSelectionElsewhere();
}

void CFTPFileList::OnDirectorySelChange()
{
    if (!m_bComboEvents)
        return;
    // Read before RealignSite and set again after it, so the chosen entry is what gets listed.
    const QString strDir = DirectoryFromCombo();
    RealignSite();
    SetDirectoryText(strDir);
    ListDirectory(strDir);
    // Runs after the listing to add the directory to the site's history and refill the drop-down.
    OpenSite(0);
    show();
}

void CFTPFileList::OnBrowse()
{
    RealignSite();
    m_strCurrentDir = DirectoryFromCombo();
    ListDirectory(m_strCurrentDir);
    OpenSite(0);
    ShowBrowser();
}

// Copies the tree's selection into m_listFiles by row number, so both must hold the same rows in
// the same order.
void CFTPFileList::ReadSelection()
{
    for (int row = 0; row < m_listFiles.GetItemCount(); ++row) {
        const QTreeWidgetItem* item = m_pListWnd->topLevelItem(row);
        m_listFiles.SetItemSelected(row, item && item->isSelected());
    }
}

void CFTPFileList::ShowRows()
{
    // Without this, clearing and selecting rows would call OnItemChanged on a half-filled tree and
    // overwrite the name box and the stored selection.
    const QSignalBlocker blocker(m_pListWnd);
    const QIcon fileIcon = style()->standardIcon(QStyle::SP_FileIcon);
    const QIcon folderIcon = style()->standardIcon(QStyle::SP_DirIcon);
    const QIcon linkIcon = style()->standardIcon(QStyle::SP_FileLinkIcon);
    m_pListWnd->clear();
    QList<QTreeWidgetItem*> items;
    items.reserve(m_listFiles.GetItemCount());
    const int count = m_listFiles.GetItemCount();
    for (int row = 0; row < count; ++row) {
        const int image = m_listFiles.GetItemImage(row);
        items.append(new CRemoteRowItem(
            m_listFiles.GetItemText(row, 0), m_listFiles.GetItemText(row, 1), m_listFiles.GetItemText(row, 2),
            image == REMOTE_IMAGE_DIRECTORY ? folderIcon : image == REMOTE_IMAGE_LINK ? linkIcon : fileIcon));
    }
    // Selecting comes after this, because setSelected has no effect on an item that is in no tree.
    // The tree owns the items from here and deletes them at the next clear.
    m_pListWnd->addTopLevelItems(items);
    for (int row = 0; row < count; ++row)
        if (m_listFiles.IsItemSelected(row))
            items[row]->setSelected(true);
}

void CFTPFileList::OnItemChanged()
{
    ReadSelection();
    QString strBox;
    m_arrSelectedNames.clear();
    for (int row = 0; row < m_listFiles.GetItemCount(); ++row) {
        if (m_listFiles.IsItemSelected(row)) {
            // The list keeps each name exactly; the box shows it.
            m_arrSelectedNames << m_listFiles.GetItemText(row, 0);
            // Rows a.txt and b c.txt give "a.txt" "b c.txt" and a final blank, a form that
            // PrepareNames can take apart again.
            strBox += u'"' + DisplayPath(m_arrSelectedNames.constLast()) + QStringLiteral("\" ");
        }
    }
    m_editName->setText(strBox);
    // What the edit kept of it: a long selection is cut there.
    m_strSelectionBox = m_editName->text();
    // Notes where the names were chosen; ForgetSelectionElsewhere drops them once the site or
    // directory differs.
    m_strSelectionSite = m_comboSite->currentText();
    m_strSelectionDir = m_strCurrentDir;
}

void CFTPFileList::OnColumnClick(int nColumn)
{
    // Saves the selection in the rows before they are sorted, so ShowRows can select the same
    // entries at their new places.
    ReadSelection();
    m_listFiles.ClickColumn(nColumn);
    SortRows(m_listFiles);
    ShowRows();
}

bool CFTPFileList::PrepareFileNames()
{
    m_nNamePos = 0;
    m_arrNames.clear();
    m_bNameBoxRefused = false;
    ForgetSelectionElsewhere();
    const QString strBox = m_editName->text();
    // The selection's names go as a list, never through the edit's limit.
    if (!m_arrSelectedNames.isEmpty() && strBox == m_strSelectionBox) {
        m_arrNames = m_arrSelectedNames;
        return true;
    }
    // A text at the edit's full length skips PrepareNames and is refused below as possibly cut. A
    // false from here therefore means an empty box, which IsNameBoxRefused lets callers tell
    // apart.
    if (strBox.size() < m_editName->maxLength() && !PrepareNames(strBox, m_strNames))
        return false;
    if (!IsWholeNameBox(strBox, m_editName->maxLength())) {
        m_bNameBoxRefused = true;
        return false;
    }
    int nPos = 0;
    QString strName;
    while (NextFileName(m_strNames, nPos, strName))
        m_arrNames << strName;
    return true;
}

bool CFTPFileList::GetNextFileName(QString& strName)
{
    if (m_nNamePos >= m_arrNames.size())
        return false;
    // Walks the list made by PrepareFileNames, not the box, so a listing that clears the box
    // midway does not disturb the caller's loop.
    strName = m_arrNames.at(m_nNamePos++);
    return true;
}

void CFTPFileList::ShowNameBoxRefused()
{
    PlatformMessageBox(Tr("The name box holds a cut name or an unclosed quotation mark. Nothing was done."),
                       Tr("Error"), MB_OK | MB_ICONERROR);
    m_editName->setFocus();
}

void CFTPFileList::ShowInvalidName()
{
    PlatformMessageBox(Tr("File name is empty or invalid!"), Tr("Error"), MB_OK | MB_ICONERROR);
    m_editName->setFocus();
}

// Makes sure the current site has a live connection, reconnecting if needed. With bRelist a new
// connection also lists the directory again, so later checks against g_mapRemoteItems see fresh
// names. A failed listing does not change the result.
bool CFTPFileList::EnsureConnection(bool bRelist)
{
    if (!g_pCurrentSite)
        return false;
    const bool bSftp = IsCurrentSiteSftp();
    bool bAlive = false;
    bool bConnected = false;
    QString strError;
    if (!RunOnServer(CvFormat(Tr("Connecting to %s"), {SiteName(g_pCurrentSite)}), [&] {
            bAlive = bSftp ? IsSftpAlive(&g_sftpSession) : IsFtpAlive(&g_pFtpConnection);
            if (!bAlive)
                bConnected = EnsureSiteConnected(strError);
        }))
        return false;
    if (bAlive)
        return true;
    if (!bConnected) {
        // An empty error text shows no message.
        if (!strError.isEmpty())
            PlatformMessageBox(strError, Tr("Error"), MB_OK | MB_ICONERROR);
        return false;
    }
    if (bRelist)
        ListDirectory(m_strCurrentDir);
    return true;
}

// Whether the server holds the path now: 1 yes (and what, when asked),
// 0 no, -1 it does not say. SFTP: one lstat; FTP: the folder's listing,
// else the path's facts.
static int LookUpRemotePath(bool bSftp, const QString& strPath, RemoteKind* pKind = nullptr)
{
    if (bSftp) {
        CkSFtp::Attributes attributes;
        if (g_sftpSession.GetAttributes(RemotePathBytes(strPath), false, attributes)) {
            if (pKind)
                *pKind = SftpRemoteKind(attributes.type);
            return 1;
        }
        // Only the server's own "no such file" counts as absent. Any other failure, such as a lost
        // connection, gives -1, which a caller must not take for a free name.
        return g_sftpSession.LastFailedAsNoSuchFile() ? 0 : -1;
    }
    FtpListEntry entry;
    const int nFound = LookUpFtpPath(g_pFtpConnection, strPath, entry);
    if (nFound > 0 && pKind)
        *pKind = FtpRemoteKind(entry);
    return nFound;
}

void CFTPFileList::OnOK()
{
    // A cancel left from an earlier operation would otherwise end RunOK's loop after the first
    // name.
    SetCancelRequested(0);
    CFTPFileListHost* pHost = GetFTPFileListHost();
    if (!pHost) {
        RunOK();
        return;
    }
    // An OK pressed while a download runs its progress dialog waits a
    // bounded time, then opens nothing.
    QPointer<CFTPFileList> pSelf(this);
    // The call may come later, after the browser is deleted, so it goes through the guarded
    // pointer.
    pHost->RunWhenNotBusy(
        [pSelf] {
            if (pSelf)
                pSelf->RunOK();
        },
        {});
}

void CFTPFileList::RunOK()
{
    CFTPFileListHost* pHost = GetFTPFileListHost();
    if (pHost)
        pHost->ResetReopenAnswer();
    // Names are fixed before any reconnect, because the relisting it brings may clear the
    // selection and the box.
    if (!PrepareFileNames()) {
        if (IsNameBoxRefused())
            ShowNameBoxRefused();
        else
            ShowInvalidName();
        return;
    }
    RealignSite();
    if (!g_pCurrentSite || !EnsureConnection(true))
        return;
    // The kinds must be this browser's listing, not another one's.
    if (s_pLastLister != this)
        ListDirectory(m_strCurrentDir);
    const QString strSite = SiteName(g_pCurrentSite);
    const bool bSftp = IsCurrentSiteSftp();

    QString strDirToEnter;
    QString strLastDocument;
    QString strName;
    while (GetNextFileName(strName)) {
        if (g_mapRemoteItems.value(strName) == REMOTE_KIND_DIRECTORY) {
            // Entered after the loop, because listing it now would replace the map and the
            // directory the remaining names depend on. If several directories are named, the last
            // one is entered.
            strDirToEnter = strName;
        } else {
            if (m_strCurrentDir.isEmpty())
                m_strCurrentDir = QStringLiteral("/");
            const QString strPath = BuildRemotePath(m_strCurrentDir, strName);
            const QString strDocument = RemoteDocumentName(strSite, strPath);
            // Longer names are refused, never cut: a cut one would name
            // another file.
            if (strDocument.size() > FTP_MAX_NAME) {
                ShowInvalidName();
                return;
            }
            // Save mode ends at the first name that is not a listed directory; further names are
            // ignored.
            if (m_bSaveMode) {
                // Like the upload job: a file the server holds now (not
                // what the listing showed) is replaced only after a Yes;
                // the listing counts only where the server does not tell.
                int nFound = -1;
                RemoteKind kind = RemoteKind::File;
                if (!RunOnServer(CvFormat(Tr("Listing %s"), {strPath}),
                                 [&] { nFound = LookUpRemotePath(bSftp, strPath, &kind); }))
                    return;
                // A folder made since the listing (or a device, pipe,
                // socket) is no file to save over.
                if (nFound > 0 && kind != RemoteKind::File) {
                    PlatformMessageBox(NotARemoteFileText(strPath, kind), Tr("Error"), MB_OK | MB_ICONERROR);
                    return;
                }
                // 1 means taken and 0 means free, whatever the listing showed. At -1 the listing
                // decides.
                const bool bTaken = nFound > 0 || (nFound < 0 && g_mapRemoteItems.contains(strName));
                if (bTaken
                    && PlatformMessageBox(CvFormat(Tr("FTP file \"%s\" already exists. Do you want to overwrite it?"),
                                                   {strPath}),
                                          Tr("Corvantis"), MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
                    return;
                m_bReplaceAgreed = bTaken;
                m_strSaveSite = strSite;
                m_strSavePath = strPath;
                // Keeps resizeEvent from laying out the controls while the dialog closes.
                m_bLayoutReady = 0;
                EndDialog(IDOK);
                return;
            }
            if (pHost) {
                // The connection argument of the other protocol is null, so the host can tell
                // which one to use.
                pHost->OpenOrActivateDocument(strDocument, bSftp ? nullptr : g_pFtpConnection,
                                              bSftp ? &g_sftpSession : nullptr, 1, m_bEncrypted, m_strPassword);
                pHost->UpdateFileTreeIcon(strDocument);
            }
            strLastDocument = strDocument;
        }
        // Stops before the next name; documents opened so far stay open.
        if (IsCancelRequested())
            break;
    }
    if (!strLastDocument.isEmpty() && pHost)
        pHost->ActivateDocumentByPath(strLastDocument);
    // Naming a directory keeps the dialog open, even if files were opened in the same run.
    if (!strDirToEnter.isEmpty()) {
        const QString strPath = BuildRemotePath(m_strCurrentDir, strDirToEnter);
        if (strPath.size() > FTP_MAX_NAME) {
            ShowInvalidName();
            return;
        }
        ListDirectory(strPath);
        OpenSite(0);
        show();
        return;
    }
    if (!m_bSaveMode)
        EndDialog(IDOK);
}

void CFTPFileList::EndDialog(int nResult)
{
    // done hides the window without deleting it, so the list and the connection are still there at
    // the next show.
    done(nResult);
}

void CFTPFileList::OnCancel()
{
    if (m_bSaveMode)
        m_bLayoutReady = 0;
    EndDialog(IDCANCEL);
}

void CFTPFileList::OnDoubleClick()
{
    RealignSite();
    if (!g_pCurrentSite)
        return;
    // A site without a stored password ignores the double click. The password is fetched just to
    // see whether there is one, then wiped.
    QString strPassword = GetSitePassword(g_pCurrentSite);
    const bool bGiven = !strPassword.isEmpty();
    Wipe(strPassword);
    if (!bGiven)
        return;
    ReadSelection();
    bool bSelected = false;
    for (int row = 0; row < m_listFiles.GetItemCount() && !bSelected; ++row)
        bSelected = m_listFiles.IsItemSelected(row);
    // Reconnects without a new listing, which could replace the rows just clicked. RunOK then
    // normally finds the connection alive and has no need to list before it uses the selection.
    if (!bSelected || !EnsureConnection(false))
        return;
    OnOK();
}

// ---- The batch jobs ----

int CFTPFileList::CollectSelectedRemotePaths(QStringList& arrItems)
{
    arrItems.clear();
    // Returns 0 for a refused box only. An empty box returns 1 with an empty list, so RunRemoteJob
    // can show a different message for each.
    if (!PrepareFileNames())
        return IsNameBoxRefused() ? 0 : 1;
    QString strName;
    while (GetNextFileName(strName)) {
        // A job on these would work on the current or the parent directory as a whole.
        if (strName == QStringLiteral(".") || strName == QStringLiteral(".."))
            continue;
        if (m_strCurrentDir.isEmpty())
            m_strCurrentDir = QStringLiteral("/");
        arrItems << BuildRemotePath(m_strCurrentDir, strName);
    }
    return 1;
}

int CFTPFileList::SelectUploadItems(QStringList& arrItems)
{
    CDlgSelectUpload dlg(this);
    dlg.SetResultArray(&arrItems);
    return dlg.DoModal() == IDOK ? 1 : 0;
}

void CFTPFileList::OnDeleteFiles()
{
    RunRemoteJob(JobKind::Delete);
}

void CFTPFileList::OnUploadFiles()
{
    RunRemoteJob(JobKind::Upload);
}

void CFTPFileList::OnDownloadFiles()
{
    RunRemoteJob(JobKind::Download);
}

void CFTPFileList::RunRemoteJob(JobKind kind)
{
    RealignSite();
    PARAM_FTP& job = g_remoteJob;
    // Stop raises the cancel flag that ends the worker's waits on the server.
    SetCancelRequested(0);
    CDlgFTPTransferStatus dlg(this);
    job.BeginJob();
    // An upload takes local items from a dialog; the other two kinds take full remote paths made
    // from the selection or the box.
    if (kind == JobKind::Upload) {
        if (!SelectUploadItems(job.m_arrNames))
            return;
    } else {
        if (!CollectSelectedRemotePaths(job.m_arrNames)) {
            ShowNameBoxRefused();
            return;
        }
        if (job.m_arrNames.isEmpty()) {
            PlatformMessageBox(kind == JobKind::Delete ? Tr("Please select files and directories to delete!")
                                                       : Tr("Please select files and directories to download!"),
                               Tr("Error"), MB_OK | MB_ICONERROR);
            m_editName->setFocus();
            return;
        }
    }

    // The transfers report percentages to the status dialog.
    job.m_pStatusDialog = &dlg;
    g_pTransferStatus = &dlg;
    g_pWaitingProgress = nullptr;
    // Every way out from here leaves no pointer to the dialog behind.
    struct ProgressTarget {
        PARAM_FTP& job;
        // target is declared after dlg and so is destroyed before it: the pointers are cleared
        // while the dialog still exists.
        ~ProgressTarget()
        {
            job.m_pStatusDialog = nullptr;
            g_pTransferStatus = nullptr;
            g_pWaitingProgress = nullptr;
        }
    } target{job};
    dlg.SetOperation(&job);
    if (kind == JobKind::Delete)
        dlg.SetModeDeleteFtpFiles();
    else if (kind == JobKind::Upload)
        dlg.SetModeUpload();
    job.m_pSite = g_pCurrentSite;
    job.m_strRemoteDir = m_strCurrentDir;
    if (kind == JobKind::Delete)
        job.m_strLocalDir.clear();
    if (kind == JobKind::Download) {
        QString strFolder;
        // Asked before any connection is made, so leaving the folder dialog ends the command
        // without contacting the server.
        if (CDlgSelectUpload::PickFolder(Tr("Select Directory"), Tr("Please select a directory:"), strFolder) != IDOK)
            return;
        job.m_strLocalDir = strFolder;
    }
    job.m_pSftp = &g_sftpSession;
    if (IsCurrentSiteSftp()) {
        bool bAlive = false;
        bool bConnected = false;
        if (!RunOnServer(CvFormat(Tr("Connecting to %s"), {SiteName(g_pCurrentSite)}), [&] {
                bAlive = IsSftpAlive(&g_sftpSession);
                // Connects only if the session is dead; a live one is used as it is.
                bConnected = bAlive || ConnectCurrentSiteSftp();
            }))
            return;
        // The connection code has shown why it failed.
        if (!bConnected)
            return;
        // A new connection lists the directory again. The job is not affected, since its paths
        // were collected above.
        if (!bAlive)
            ListDirectory(m_strCurrentDir);
    }

    // RunJob returns only once the worker has ended, also after Esc.
    dlg.RunJob([kind](PARAM_FTP& j) {
        if (kind == JobKind::Delete)
            DeleteJobThread(&j);
        else if (kind == JobKind::Upload)
            UploadJobThread(&j);
        else
            DownloadJobThread(&j);
    });
    job.EndJob();
    // Deleting and uploading change the remote directory, so it is listed again, also after a job
    // that was stopped. A download leaves it as it was.
    if (kind != JobKind::Download)
        ListDirectory(m_strCurrentDir);
}

// ---- Create and rename ----

bool CFTPFileList::HasSitePassword()
{
    // The create and rename commands depend on this call: it is where they get back to this
    // browser's own site.
    RealignSite();
    if (!g_pCurrentSite)
        return false;
    QString strPassword = GetSitePassword(g_pCurrentSite);
    const bool bGiven = !strPassword.isEmpty();
    Wipe(strPassword);
    return bGiven;
}

bool CFTPFileList::IsNameListed(const QString& strName)
{
    // The names must be this browser's listing: another one's would let a
    // listed file be overwritten by an empty one.
    if (s_pLastLister != this)
        ListDirectory(m_strCurrentDir);
    if (!g_mapRemoteItems.contains(strName))
        return false;
    // Unlike IsListedHere, this tells the user, so callers just return on true.
    ShowCommandError("File or directory already exists!");
    return true;
}

bool CFTPFileList::IsListedHere(const QString& strName)
{
    // Another browser's names say nothing about this directory, so it is listed again before the
    // map is asked.
    if (s_pLastLister != this)
        ListDirectory(m_strCurrentDir);
    return g_mapRemoteItems.contains(strName);
}

// A rename onto a taken name, after the user's Yes, goes through the
// replace step of the saves (remote/remote_transfer.h): nothing is removed
// before the new name is in place. Never for a change of case alone (on a
// server that ignores case the target is the file itself).
static bool RenameOnServer(bool bSftp, const QString& strOld, const QString& strNew, bool bOverwrite,
                           QString& strReason)
{
    if (!bSftp && !g_pFtpConnection)
        return false;
    // The plain rename is tried first. When it works, strReason stays empty.
    if (bSftp ? g_sftpSession.RenameFileOrDir(RemotePathBytes(strOld), RemotePathBytes(strNew))
              : g_pFtpConnection->Rename(strOld, strNew) != 0)
        return true;
    strReason = bSftp ? g_sftpSession.LastErrorText() : g_pFtpConnection->GetErrorText();
    // The replace step needs the user's Yes, names that differ in more than case, and a server
    // that still answers. A failed rename of a.txt to A.txt therefore ends here.
    if (!bOverwrite || strOld.compare(strNew, Qt::CaseInsensitive) == 0
        || (bSftp ? !g_sftpSession.IsConnected() : !g_pFtpConnection->LastCommandAnswered()))
        return false;
    return bSftp ? SftpRenameOver(&g_sftpSession, strOld, strNew, strReason) != 0
                 : FtpRenameOver(g_pFtpConnection, strOld, strNew, strReason) != 0;
}

// Unlike BuildRemotePath, it appends the name even if that starts with a slash. An empty directory
// gives /name.
QString CFTPFileList::PathInCurrentDir(const QString& strName) const
{
    // "//name" is another path on some servers.
    return m_strCurrentDir.endsWith(u'/') ? m_strCurrentDir + strName : m_strCurrentDir + u'/' + strName;
}

void CFTPFileList::RefreshAfterSave(const QString& strSite, const QString& strRemotePath)
{
    // A hidden browser, or one at another site, does not show the saved file and is left alone.
    if (!isVisible() || !g_pCurrentSite || SiteName(g_pCurrentSite) != strSite)
        return;
    QString strDir;
    QString strName;
    if (!SplitRemotePath(strRemotePath, strDir, strName))
        return;
    // Takes off trailing slashes, so /pub/ equals /pub, and "/" and an empty directory both become
    // empty.
    const auto folder = [](QString dir) {
        while (dir.endsWith(u'/'))
            dir.chop(1);
        return dir;
    };
    if (folder(strDir) == folder(m_strCurrentDir))
        ListDirectory(m_strCurrentDir);
}

void CFTPFileList::ShowCommandError(const char* text)
{
    PlatformMessageBox(Tr(text), Tr("Error"), MB_OK | MB_ICONERROR);
}

void CFTPFileList::OnCreateDirectory()
{
    if (!HasSitePassword())
        return;
    CDlgInputPrompt dlg(this);
    dlg.SetMode(CDlgInputPrompt::MODE_DIRECTORY, QString());
    // The connection is tested after the prompt, because it may drop while the user types. A
    // reconnect lists the directory, so the name check below sees current names.
    if (dlg.DoModal() != IDOK || !EnsureConnection(true))
        return;
    const QString strName = dlg.GetName();
    if (IsNameListed(strName))
        return;
    const QString strPath = PathInCurrentDir(strName);
    const bool bSftp = IsCurrentSiteSftp();
    bool bCreated = false;
    bool bExists = false;
    if (!RunOnServer(CvFormat(Tr("Creating %s"), {strPath}), [&] {
            bCreated = bSftp ? g_sftpSession.CreateDir(RemotePathBytes(strPath))
                             : g_pFtpConnection && g_pFtpConnection->CreateDirectory(strPath);
            // Made by another user since the listing: the server's word.
            bExists = !bCreated && LookUpRemotePath(bSftp, strPath) > 0;
        }))
        return;
    if (bCreated) {
        ListDirectory(m_strCurrentDir);
    } else if (bExists) {
        ShowCommandError("File or directory already exists!");
        // Lists again so that the entry which took the name shows up.
        ListDirectory(m_strCurrentDir);
    } else {
        ShowCommandError("Fail to create the directory!");
    }
}

void CFTPFileList::OnCreateFile()
{
    if (!HasSitePassword())
        return;
    CDlgInputPrompt dlg(this);
    if (dlg.DoModal() != IDOK || !EnsureConnection(true))
        return;
    const QString strName = dlg.GetName();
    if (IsNameListed(strName))
        return;
    // The empty file stays after the upload; the application deletes it
    // with the other temporary files.
    QString strLocal;
    bool bCreated = false;
    {
        ScopedFd fd(CreatePrivateTempFile(strLocal));
        if (fd.valid()) {
            // Registered before it is closed, so the file is also removed at the end if closing
            // fails.
            RegisterTempFile(strLocal);
            // From here bCreated stands for the local file; the work on the server resets it and
            // reports its own result in it.
            bCreated = fd.close();
        }
    }
    bool bExists = false;
    if (bCreated) {
        const QString strPath = PathInCurrentDir(strName);
        const bool bSftp = IsCurrentSiteSftp();
        // The runner clears a cancel left raised by an earlier transfer.
        if (!RunOnServer(CvFormat(Tr("Creating %s"), {strPath}), [&] {
                QString strError;
                bCreated = false;
                // A file another user made since the listing is never
                // emptied: SFTP opens the name exclusively; FTP looks it up
                // right before and appends nothing to it.
                if (bSftp) {
                    bCreated = SftpUploadNewFile(&g_sftpSession, strLocal, strPath, strError, bExists);
                    return;
                }
                FtpListEntry entry;
                const int nFound = LookUpFtpPath(g_pFtpConnection, strPath, entry);
                bExists = nFound > 0;
                if (bExists)
                    return;
                // Also tried when the lookup gave no answer (-1), since an append leaves existing
                // content in place. The upload below could replace a file, so it needs a clear 0.
                bCreated = FtpCreateEmptyFile(g_pFtpConnection, strPath, strError);
                // A server that does not append: the name was free a moment ago.
                if (!bCreated && nFound == 0)
                    bCreated = FtpUploadFile(g_pFtpConnection, strLocal, strPath, strError);
            }))
            return;
    }
    if (bCreated) {
        ListDirectory(m_strCurrentDir);
    } else if (bExists) {
        ShowCommandError("File or directory already exists!");
        ListDirectory(m_strCurrentDir);
    } else {
        ShowCommandError("Fail to create new file!");
    }
}

void CFTPFileList::OnRename()
{
    if (!HasSitePassword())
        return;
    if (!PrepareFileNames()) {
        if (IsNameBoxRefused())
            ShowNameBoxRefused();
        else
            ShowCommandError("Please select a file to rename!");
        return;
    }
    if (!EnsureConnection(true))
        return;
    const bool bSftp = IsCurrentSiteSftp();
    QString strName;
    while (GetNextFileName(strName)) {
        if (strName == QStringLiteral(".."))
            continue;
        CDlgInputPrompt dlg(this);
        dlg.SetMode(CDlgInputPrompt::MODE_RENAME, strName);
        // Cancel skips this name and goes on to the next one.
        if (dlg.DoModal() != IDOK)
            continue;
        const QString strNewName = dlg.GetName();
        // An unchanged name asks for nothing; some servers refuse it.
        if (strNewName == strName)
            continue;
        const QString strOld = PathInCurrentDir(strName);
        const QString strNew = PathInCurrentDir(strNewName);
        // Most FTP servers replace an existing name without a word, and the
        // SFTP rename refuses it: either way the user decides first.
        bool bTaken = IsListedHere(strNewName);
        // The server is asked only about a name the listing lacks, since another user may have
        // made it meanwhile. For SFTP a non-empty type means that it exists.
        if (!bTaken && !RunOnServer(CvFormat(Tr("Renaming %s"), {DisplayPath(strOld)}), [&] {
                bTaken = bSftp ? !g_sftpSession.GetFileType(RemotePathBytes(strNew), false).isEmpty()
                               : IsFtpRemoteFile(strNew, g_pFtpConnection) != 0;
            }))
            return;
        // The second button, No, is the default, so a quick Enter replaces nothing.
        if (bTaken && PlatformMessageBox(CvFormat(Tr("FTP file \"%s\" already exists. Do you want to overwrite it?"),
                                                  {DisplayPath(strNew)}),
                                         Tr("Corvantis"), MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
            continue;
        bool bRenamed = false;
        QString strReason;
        if (!RunOnServer(CvFormat(Tr("Renaming %s"), {DisplayPath(strOld)}),
                         [&] { bRenamed = RenameOnServer(bSftp, strOld, strNew, bTaken, strReason); }))
            return;  // cancelled: nothing more is sent, no listing either
        // A reason beside a success comes from the replace step, because a plain rename returns
        // before the reason is set. It is shown as information, not as an error.
        if (bRenamed && !strReason.isEmpty())
            PlatformMessageBox(strReason, Tr("Corvantis"), MB_OK | MB_ICONINFORMATION);
        else if (!bRenamed)
            PlatformMessageBox(strReason.isEmpty() ? Tr("Fail to rename file!")
                                                   : Tr("Fail to rename file!") + QStringLiteral("\r\n") + strReason,
                               Tr("Error"), MB_OK | MB_ICONERROR);
    }
    ListDirectory(m_strCurrentDir);
}

void CFTPFileList::OnCommandId(int nID)
{
    // Buttons and context menu entries both arrive here with their id, so a command acts the same
    // from either.
    switch (nID) {
    case IDC_FTP_ACCOUNTS: OnAccounts(); break;
    case IDC_FTP_BROWSE: OnBrowse(); break;
    case IDC_FTP_CREATE_DIRECTORY: OnCreateDirectory(); break;
    case IDC_FTP_CREATE_FILE: OnCreateFile(); break;
    case IDC_FTP_RENAME: OnRename(); break;
    case IDC_FTP_DELETE_FILES: OnDeleteFiles(); break;
    case IDC_FTP_DOWNLOAD_FILES: OnDownloadFiles(); break;
    case IDC_FTP_UPLOAD_FILES: OnUploadFiles(); break;
    case IDOK: OnOK(); break;
    case IDCANCEL: OnCancel(); break;
    default: break;
    }
}

void CFTPFileList::EditSites()
{
    if (g_siteManager.DoModal(this) != IDOK)
        return;
    // The manager's OK replaced the tree: the old sites are gone.
    SetSiteList(g_siteManager.GetDocument());
    // Must open the site (first argument 1): g_pCurrentSite still points into the old tree, and
    // OpenSite(0) would write the history there. OpenSite(1) finds the site by name in the new
    // tree without touching the old pointer.
    FillSiteCombo(1, 0);
    EnableCommands(0);
}

void CFTPFileList::LayoutControls(int cx, int cy)
{
    if (cx == 0 && cy == 0)
        return;
    QPushButton* pAccounts = GetButton(IDC_FTP_ACCOUNTS);
    const int w = pAccounts->width();
    const int h = pAccounts->height();
    // The button column keeps 5 pixels from the right edge: a width of 474 with buttons 105 wide
    // puts it at 364, and the boxes end at 359.
    const int x = cx - 5 - w;
    pAccounts->move(x, pAccounts->y());
    GetButton(IDC_FTP_BROWSE)->setGeometry(x, pAccounts->y() + h + 5, w, h);
    int y = cy - 10 - h;
    const int column[] = {IDCANCEL, IDOK, IDC_FTP_UPLOAD_FILES, IDC_FTP_DOWNLOAD_FILES, IDC_FTP_DELETE_FILES,
                          IDC_FTP_RENAME, IDC_FTP_CREATE_FILE, IDC_FTP_CREATE_DIRECTORY};
    // Places the buttons from the bottom up. With a height of 321 and buttons 22 high, Close is at
    // 289, OK at 262, and each next one 27 higher.
    for (int nID : column) {
        GetButton(nID)->setGeometry(x, y, w, h);
        y -= h + 5;
    }
    const int left = m_comboSite->x();
    const int right = x - 5;
    // The drop-down part is a popup here; only the edit part is placed.
    m_comboSite->setGeometry(left, m_comboSite->y(), right - left, m_comboSite->height());
    // bottom() is the last row inside the rectangle, so 1 is added to get the first row below it,
    // then the gap of 7.
    m_comboDir->setGeometry(left, m_comboSite->geometry().bottom() + 1 + 7, right - left, h);
    m_editName->setGeometry(left, cy - 10 - h, right - left, h);
    const int listTop = m_comboDir->geometry().bottom() + 1 + 5;
    // The list takes what is left between the directory box and the name box.
    m_pListWnd->setGeometry(m_pListWnd->x(), listTop, right - m_pListWnd->x(), m_editName->y() - 5 - listTop);
    QLabel* pNameLabel = m_pLabels[2];
    pNameLabel->setGeometry(pNameLabel->x(), m_editName->y() + 7, pNameLabel->width(), h);
}

void CFTPFileList::resizeEvent(QResizeEvent* pEvent)
{
    QDialog::resizeEvent(pEvent);
    // A minimized window's size is of no use for a layout; the restore brings another resize
    // event.
    if (m_bLayoutReady && !isMinimized()) {
        LayoutControls(pEvent->size().width(), pEvent->size().height());
        update();
    }
}

QMenu* CFTPFileList::CreateContextMenu()
{
    // Built anew for each request, so the captions follow the current mode and language; deleting
    // a null pointer on the first request does nothing.
    delete m_pContextMenu;
    m_pContextMenu = new QMenu(this);
    m_pContextMenu->setObjectName(QString::number(IDR_FTP_LIST_MENU));
    for (int nID : kMenuItems) {
        // The table knows OK as "&Open" only, so the caption for save mode is chosen here.
        const char* caption = nID == IDOK ? (m_bSaveMode ? "&Save" : "&Open") : kButtons[ButtonIndex(nID)].caption;
        QAction* pAction = m_pContextMenu->addAction(Tr(caption));
        pAction->setData(nID);
        connect(pAction, &QAction::triggered, this, [this, nID] { OnCommandId(nID); });
    }
    return m_pContextMenu;
}

void CFTPFileList::contextMenuEvent(QContextMenuEvent* pEvent)
{
    QPoint point = pEvent->globalPos();
    // From the keyboard: at the current row of the list, else its corner.
    if (pEvent->reason() == QContextMenuEvent::Keyboard) {
        const QTreeWidgetItem* pItem = m_pListWnd->currentItem();
        const QRect r = pItem ? m_pListWnd->visualItemRect(pItem) : QRect();
        point = m_pListWnd->viewport()->mapToGlobal(pItem ? r.bottomLeft() : QPoint(0, 0));
    }
    // popup returns at once, so the menu must outlive this call; the dialog owns it until the next
    // request deletes it.
    CreateContextMenu()->popup(point);
}

// ---- The main frame's commands ----

void CreateFtpBrowser(QWidget* pFrame)
{
    // The frame is the parent and deletes the browser with itself.
    auto* pBrowser = new CFTPFileList(pFrame);
    g_pFtpBrowser = pBrowser;
    // The comparison keeps a newer browser in the global pointer if an older one is destroyed
    // later. pBrowser is used as an address here, not dereferenced.
    QObject::connect(pBrowser, &QObject::destroyed, [pBrowser] {
        if (g_pFtpBrowser == pBrowser)
            g_pFtpBrowser = nullptr;
    });
}

void OnOpenFromFtp()
{
    if (!g_pFtpBrowser)
        return;
    g_pFtpBrowser->SetOpenMode();
    g_pFtpBrowser->SetEncryptedMode(0);
    // Drops the password of an earlier encrypted open, which RunOK would otherwise pass on to the
    // host with each document.
    g_pFtpBrowser->ClearPassword();
    g_pFtpBrowser->ShowBrowser();
}

void OnOpenEncryptedFromFtp(const QString& strPassword)
{
    if (!g_pFtpBrowser)
        return;
    // Password and mode are set before the window shows, because RunOK hands both to the host with
    // each document it opens.
    g_pFtpBrowser->SetPassword(strPassword);
    g_pFtpBrowser->SetOpenMode();
    g_pFtpBrowser->SetEncryptedMode(1);
    g_pFtpBrowser->ShowBrowser();
}

void OnFtpAccount()
{
    // Works while the browser is hidden too, since its controls exist from the constructor on.
    if (g_pFtpBrowser)
        g_pFtpBrowser->EditSites();
}
