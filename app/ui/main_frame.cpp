/*
 * Builds and runs the main window: menu bar, tool bars, status panes, docking panes and the MDI
 * area with the documents' child frames. LoadFrame creates them in an order that matters and then
 * registers the frame as service object for views and editors, which the destructor takes back
 * before the documents go. OnCommand offers an id to the active view, then to the frame, then to
 * the application. Theme, fonts and colours live in globals; the frame changes those and then
 * pushes them into panes, views and compare windows.
 */
#include "app/ui/main_frame.h"
#include "compare/ui/dlg_dir_compare.h"

#include "app/font_file.h"
#include "app/main_menu.h"
#include "app/startup_settings.h"
#include "app/ui/app_images.h"
#include "app/ui/child_frame.h"
#include "app/ui/main_find_panels.h"
#include "app/ui/pane_windows.h"
#include "app/ui/vorlindel_app.h"
#include "core/app_settings.h"
#include "core/global_component.h"
#include "core/profile.h"
#include "core/ui/command_icon.h"
#include "core/ui/dlg_output_window.h"
#include "core/ui/global_component_fonts.h"
#include "core/ui/translate_menu_bar.h"
#include "document/open_document.h"
#include "document/ui/vorlindel_view.h"
#include "document/vorlindel_doc.h"
#include "editor/edit_bin.h"
#include "editor/edit_colors.h"
#include "editor/edit_text.h"
#include "editor/ui/dlg_hex_input.h"
#include "editor/ui/editor_font.h"
#include "editor/ui/encoding_change_host.h"
#include "panes/file_group.h"
#include "panes/ui/dlg_file_group_manager.h"
#include "panes/ui/dlg_string_table_manager.h"
#include "platform/app_services.h"
#include "platform/format.h"
#include "platform/installation_points.h"
#include "platform/message_box.h"
#include "platform/native_path.h"
#include "platform/no_destructor.h"
#include "platform/window_messages.h"
#include "platform/ui/window_fit.h"
#include "remote/remote_connection.h"
#include "remote/ui/ftp_file_list.h"
#include "search/ui/find_in_files_run.h"
#include "translation/toolkit_resource_file.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDockWidget>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontDialog>
#include <QFontInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QMdiArea>
#include <QMenuBar>
#include <QPointer>
#include <QSettings>
#include <QStatusBar>
#include <QStyle>
#include <QStyleFactory>
#include <QTabBar>
#include <QThread>
#include <QTimer>
#include <QWindow>
#include <QToolBar>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <set>

namespace {

NoDestructor<FontChooser> g_fontChooserStorage;
FontChooser& g_fontChooser = *g_fontChooserStorage;

QString Tr(const char* psz) { return CGlobalComponent::TranslateText(QString::fromUtf8(psz)); }

// What a pane holds until its window is made.
const char* const kPanePlaceholder = "PanePlaceholder";

// Widths of the status panes 1 to 11 (pane 0 stretches).
const int kPaneWidths[12] = {0, 30, 110, 60, 0, 150, 120, 120, 90, 0, 30, 30};

// The main menu's row of a command, or null.
const struMenuRow* CommandRow(int nID)
{
    for (size_t i = 0; i < g_nMainMenuRows; ++i)
        if (g_aMainMenuRows[i].nKind == MENU_COMMAND && g_aMainMenuRows[i].nID == nID)
            return &g_aMainMenuRows[i];
    return nullptr;
}

// The menu caption of a command without its mnemonic and shortcut text.
QString PlainCaption(int nID)
{
    // An id without a menu row gives its number as text, so a button still has a caption.
    const struMenuRow* pRow = CommandRow(nID);
    if (!pRow)
        return QString::number(nID);
    // The whole caption is translated, mnemonic and key text included, and cut afterwards.
    // "&Open...\tCtrl+O" is cut at the tab to "&Open..." and ends as "Open...".
    QString text = Tr(pRow->pszCaption);
    text = text.left(text.indexOf(u'\t') < 0 ? text.size() : text.indexOf(u'\t'));
    return text.remove(u'&');
}

// Tool-bar pictures of the commands the icon theme has none for; within
// one bar no two alike.
struct struToolBarLetters {
    int nID;
    const char* pszLetters;
};
const struToolBarLetters kToolBarLetters[] = {
    {32782, "SA"},  {57602, "C"},   {32779, "CA"},  {32774, "Col"}, {32776, "WW"},  {32793, "Hex"},
    {32865, "OE"},  {32870, "OEF"}, {32866, "SE"},  {32878, "SN"},  {32871, "SEF"}, {32880, "SNF"},
    {32877, "E/D"}, {32981, "<>"},  {32844, "Enc"}, {32847, "Scr"}, {32926, "Srt"}, {32987, "Ext"},
    {32985, "Fmt"}, {32797, "Cmp"}, {33033, "{}"},  {33037, "+"},   {33038, "-"},   {33039, "+/-"},
};

// A theme without the named picture gets the caption's initials.
QString CaptionInitials(int nID)
{
    QString strInitials;
    // Takes the first character of up to three words and skips words that begin with a sign. "Save
    // As Copy Now" gives "SAC": the fourth word finds three letters already there. An id without a
    // menu row gives the first digit of its number.
    for (const QString& strWord : PlainCaption(nID).split(u' ', Qt::SkipEmptyParts))
        if (strWord[0].isLetterOrNumber() && strInitials.size() < 3)
            strInitials += strWord[0].toUpper();
    return strInitials;
}

// Looks for a picture in three steps: the command's own icon, the letters of the table above, the
// initials of the caption. The size matters for the drawn letters alone; an icon that was found is
// returned as it is.
QIcon ToolBarIcon(int nID, int nSize)
{
    QIcon icon = CommandIcon(nID);
    if (!icon.isNull())
        return icon;
    for (const struToolBarLetters& row : kToolBarLetters)
        if (row.nID == nID)
            return LetterIcon(QString::fromLatin1(row.pszLetters), nSize);
    return LetterIcon(CaptionInitials(nID), nSize);
}

struChosenFont ChosenFromQFont(const QFont& font)
{
    struChosenFont chosen;
    chosen.strFace = font.family();
    chosen.nWeight = font.weight();
    chosen.bItalic = font.italic() ? 1 : 0;
    // The height is stored negative and in pixels. A font sized in points has a pixel size of -1
    // and is converted at 96 dots per inch: 10 points are 13.33 pixels, rounded to 13 and stored
    // as -13. A font of 16 pixels is stored as -16.
    chosen.nHeight = font.pixelSize() > 0 ? -font.pixelSize() : -qRound(font.pointSizeF() * 96.0 / 72.0);
    chosen.nCharSet = 0;
    return chosen;
}

// The style of an installed family closest to a stored weight and slant:
// the slant must agree, then the nearest weight.
QString ClosestStyle(const QString& strFamily, int nWeight, int bItalic)
{
    QString strBest;
    int nBest = INT_MAX;
    for (const QString& strStyle : QFontDatabase::styles(strFamily)) {
        const QFont face = QFontDatabase::font(strFamily, strStyle, 12);
        // The penalty for a wrong slant is larger than any difference of weights, so slant decides
        // first. For an upright 400, an upright bold of 700 scores 300 and an italic of 400 scores
        // 100000: the bold wins. On equal scores the earlier style stays, and a family without
        // styles gives an empty name.
        const int nScore = (face.italic() != (bItalic != 0) ? 100000 : 0) + std::abs(face.weight() - nWeight);
        if (nScore < nBest) {
            nBest = nScore;
            strBest = strStyle;
        }
    }
    return strBest;
}

// Returns false on Cancel and leaves chosen untouched, so the caller must not read it then. The
// dialog has no parent while there is no main frame.
bool ShowFontDialog(const struChosenFont& current, struChosenFont& chosen)
{
    bool bOk = false;
    // A face that is not installed is shown as the face the editor really
    // uses, with the stored style named: left to guess, the dialog may land
    // on a slanted style, which OK would then store.
    QFont initial = MakeEditorFont(current.nHeight, current.nWeight, current.bItalic, current.strFace);
    const QString strFamily = QFontInfo(initial).family();
    initial.setFamily(strFamily);
    const QString strStyle = ClosestStyle(strFamily, initial.weight(), current.bItalic);
    if (!strStyle.isEmpty())
        initial.setStyleName(strStyle);
    const QFont font =
        QFontDialog::getFont(&bOk, initial, g_pMainFrame ? g_pMainFrame->GetFrameWindow() : nullptr);
    if (bOk)
        chosen = ChosenFromQFont(font);
    return bOk;
}

// Deletes a width cache: up to ten tries 100 ms apart, a missing file
// counting as deleted. False when it stays.
bool RemoveWidthCache(const QString& strPath)
{
    const QByteArray path = QFile::encodeName(strPath);
    // The tries run in the caller's thread, so a file that cannot be deleted holds it up for about
    // a second before false is returned.
    for (int nTry = 0; nTry < 10; ++nTry) {
        if (::unlink(path.constData()) == 0 || errno == ENOENT)
            return true;
        QThread::msleep(100);
    }
    return false;
}

// The look of a theme: a style and its colours.
void SetThemeStyle(int nTheme)
{
    // The cast fails when there is no application object or one without widgets; style and palette
    // are then left alone.
    auto* pApp = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!pApp)
        return;
    QStyle* pStyle = QStyleFactory::create(nTheme == 4 ? QStringLiteral("Windows") : QStringLiteral("Fusion"));
    // QStyleFactory gives null for a style this Qt does not offer. Fusion takes the place of a
    // missing "Windows" style, and if that is missing too, the style in use stays and just the
    // palette changes.
    if (!pStyle)
        pStyle = QStyleFactory::create(QStringLiteral("Fusion"));
    if (pStyle)
        QApplication::setStyle(pStyle);
    // Taken from the style after it was set, not from the application's current palette, so
    // nothing of the previous theme's colours carries over. Two roles are then replaced, Window
    // and Button; the others stay as the style has them.
    QPalette palette = QApplication::style()->standardPalette();
    QColor window;
    switch (nTheme) {
    case 2:
        window = QColor(0xD7, 0xE4, 0xF2);
        break;
    case 3:
        window = QColor(0xEE, 0xEE, 0xF2);
        break;
    case 4:
        window = QColor(0xD4, 0xD0, 0xC8);
        break;
    default:
        window = QColor(0xDD, 0xE7, 0xF5);
        break;
    }
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::Button, window);
    QApplication::setPalette(palette);
}

} // namespace

// While no chooser is set, SetFontEntry opens ShowFontDialog. A set one is called in its place
// with the stored font, and returning false leaves files and globals as they were. Passing an
// empty chooser brings the dialog back.
void SetFontChooserForTests(FontChooser chooser) { g_fontChooser = std::move(chooser); }

// Null before the frame exists and also when g_pMainFrame points to some other kind of frame, so
// callers have to check.
CMainFrame* GetMainFrame() { return dynamic_cast<CMainFrame*>(g_pMainFrame); }

CMainFrame::CMainFrame()
{
    setObjectName(QStringLiteral("MainFrame"));
}

CMainFrame::~CMainFrame()
{
    // No tick may reach a view or the output queue while the windows below are being taken down.
    if (m_pTimer)
        m_pTimer->stop();
    // Each stops and waits for its worker first.
    for (const QPointer<QWidget>& pWindow : m_listDirCompare)
        delete pWindow.data();
    m_listDirCompare.clear();
    // Withdrawn only if this frame is still the one registered; the services of another frame that
    // took over since are left in place.
    if (GetViewFrameServices() == this)
        SetViewFrameServices(nullptr);
    if (GetEditFrameServices() == this)
        SetEditFrameServices(nullptr);
    // The documents go with their child frames (also those closed but not
    // yet deleted) while the services above are already gone.
    std::vector<QPointer<CChildFrame>> children;
    // Collected as guarded pointers first, since deleting one child may delete another, whose
    // entry then reads null and is skipped. Left to Qt's own deletion of children, the frames
    // would go after this class's members are already destroyed.
    for (CChildFrame* pChild : findChildren<CChildFrame*>())
        children.emplace_back(pChild);
    for (const QPointer<CChildFrame>& pChild : children) {
        if (!pChild)
            continue;
        // The handler calls OnChildFrameClosing on this frame, which must not run for a frame that
        // is being destroyed.
        pChild->SetClosingHandler({});
        delete pChild.data();
    }
}

// Order matters here: bars and panes must exist before RestoreBarState can place them, and they
// must be there before their texts are translated. The frame is registered as a service near the
// end, when the parts that its methods reach are made.
int CMainFrame::LoadFrame()
{
    UpdateFrameTitle();
    setWindowIcon(AppIcon());
    // Windows without an owner (the options sheet, the progress window)
    // take the program's icon as well.
    QApplication::setWindowIcon(windowIcon());
    setDockOptions(QMainWindow::AllowTabbedDocks | QMainWindow::AnimatedDocks);

    m_pMdiArea = new QMdiArea(this);
    m_pMdiArea->setObjectName(QStringLiteral("MDIClient"));
    m_pMdiArea->setViewMode(QMdiArea::TabbedView);
    m_pMdiArea->setTabsClosable(true);
    m_pMdiArea->setTabsMovable(true);
    m_pMdiArea->setDocumentMode(true);
    setCentralWidget(m_pMdiArea);
    connect(m_pMdiArea, &QMdiArea::subWindowActivated, this, &CMainFrame::OnSubWindowActivated);

    CreateMenuBar();
    CreateToolBars();
    CreateStatusBar();
    SetThemeStyle(g_nTheme);
    CreatePanes();
    // Qt's restoreState finds tool bars and docks by object name, so it has to follow
    // CreateToolBars and CreatePanes, which name each one by its id. A renamed or renumbered bar
    // would lose its stored place.
    RestoreBarState();
    TranslateMenus();
    TranslateToolBars();
    WriteToolkitResource();
    TranslatePaneTitles();

    m_pHexInput = new CDlgHexInput(this);
    // The modeless remote browser lives as long as the frame, hidden.
    CreateFtpBrowser(this);
    m_pHexInput->hide();

    m_pTimer = new QTimer(this);
    m_pTimer->setObjectName(QStringLiteral("BlinkTimer"));
    // Each tick, two a second, calls OnTimer, which serves the active view and also empties the
    // output windows' queue.
    m_pTimer->setInterval(500);
    connect(m_pTimer, &QTimer::timeout, this, &CMainFrame::OnTimer);
    m_pTimer->start();

    SetViewFrameServices(this);
    SetEditFrameServices(this);
    InstallCommandRouting();
    InstallMessageHandlers();
    UpdateThemeChecks();
    // A fixed floor: otherwise every pane that fills in later moves the
    // frame's minimum size through its layout, which a platform without
    // size hints (offscreen) reports on stderr each time.
    setMinimumSize(320, 240);
    resize(1000, 700);
    return 1;
}

// ---- Menu bar and tool bars ----

void CMainFrame::CreateMenuBar()
{
    QMenuBar* pBar = menuBar();
    pBar->setObjectName(QStringLiteral("Corvantis"));
    m_pThemeGroup = new QActionGroup(this);
    m_pThemeGroup->setExclusive(true);
    // English texts: TranslateMenus gives the chosen language's.
    BuildMenuBar(pBar, g_aMainMenuRows, g_nMainMenuRows, [this](QAction* pAction, const struMenuRow& row) {
        // The id is copied for the lambda, which runs long after this callback and its row
        // reference are gone.
        const int nID = row.nID;
        connect(pAction, &QAction::triggered, this, [this, nID] { ExecuteCommand(nID); });
        // Theme commands share one exclusive group, so checking one clears the other, and
        // UpdateThemeChecks has just one action to set.
        if (ThemeOfCommand(nID)) {
            pAction->setCheckable(true);
            m_pThemeGroup->addAction(pAction);
        }
        // emplace keeps the first entry: should an id stand in the menu twice, GetCommand gives
        // the action that was built first.
        m_mapCommands.emplace(nID, pAction);
    });
}

void CMainFrame::TranslateMenus()
{
    TranslateMenuBar(menuBar(), g_aMainMenuRows, g_nMainMenuRows);
}

void CMainFrame::TranslateToolBars()
{
    for (const struToolBarText& row : g_aToolBarTexts) {
        QToolBar* pBar = GetToolBar(row.nBar);
        if (!pBar)
            continue;
        // A button removed from its bar is skipped; copies on other bars
        // keep their texts.
        for (QAction* pAction : pBar->actions()) {
            // Buttons are matched by the id CreateToolBars stored as the action's data. Separators
            // carry no data, which would read as 0, and are passed over explicitly. The search
            // ends at the first match.
            if (pAction->isSeparator() || pAction->data().toInt() != row.nID)
                continue;
            pAction->setToolTip(Tr(row.pszTooltip));
            pAction->setStatusTip(Tr(row.pszDescription));
            break;
        }
    }
}

void CMainFrame::WriteToolkitResource()
{
    // With either folder unknown the path would begin at the file system's root ("/" and the
    // name), so nothing is written.
    if (g_szProgramDir.isEmpty() || g_szDataDir.isEmpty())
        return;
    const QString name = ToolkitResourceFileName();
    WriteToolkitResourceFile(g_szProgramDir + u'/' + name, g_szDataDir + u'/' + name, g_aMainMenuRows,
                             g_nMainMenuRows);
}

void CMainFrame::CreateToolBars()
{
    // The loop variable has to stay a reference: the test for the row break compares its address
    // with that of the table's second entry, which a copy would never match.
    for (const struToolBar& bar : g_aToolBars) {
        // The Standard bar has a row of its own: the three bars in one row
        // did not fit even 1400 pixels, and the overflow hid Cut, Copy and
        // Paste at 1024.
        if (&bar == &g_aToolBars[1])
            addToolBarBreak();
        QToolBar* pBar = addToolBar(Tr(bar.pszTitle));
        pBar->setObjectName(QString::number(bar.nID));
        pBar->setIconSize(QSize(22, 22));
        for (size_t i = 0; i < bar.nButtons; ++i) {
            const int nID = bar.pButtons[i];
            // Id 0 in a bar's button list stands for a separator.
            if (nID == 0) {
                pBar->addSeparator();
                continue;
            }
            const QString strCaption = PlainCaption(nID);
            // Letter pictures are drawn at the bar's icon width, so the icon size must be set on
            // the bar before its buttons are added.
            QAction* pAction = pBar->addAction(ToolBarIcon(nID, pBar->iconSize().width()), strCaption);
            // TranslateToolBars finds the button again by this value.
            pAction->setData(nID);
            pAction->setObjectName(QString::number(nID));
            connect(pAction, &QAction::triggered, this, [this, nID] { ExecuteCommand(nID); });
        }
        m_mapToolBars.emplace(bar.nID, pBar);
    }
}

void CMainFrame::CreateStatusBar()
{
    QStatusBar* pBar = statusBar();
    pBar->setObjectName(QStringLiteral("59393"));
    m_apPanes.clear();
    for (int i = 0; i < 12; ++i) {
        auto* pLabel = new QLabel(pBar);
        pLabel->setObjectName(QStringLiteral("Pane%1").arg(i));
        if (i == 0) {
            pBar->addWidget(pLabel, 1);
        } else {
            pLabel->setMinimumWidth(kPaneWidths[i]);
            pLabel->setAlignment(Qt::AlignCenter);
            // Panes 4 and 9 have width 0 and are held closed. They still take their places in
            // m_apPanes, since the setters address panes by fixed numbers: without pane 9, the
            // insert mode meant for pane 10 would land in the wrong label.
            if (kPaneWidths[i] == 0)
                pLabel->setMaximumWidth(0);
            pBar->addWidget(pLabel, 0);
        }
        m_apPanes.push_back(pLabel);
    }
    // Both calls write to panes up to number 11, so they must wait until the loop has made all
    // twelve.
    ClearStatusPanes();
    SetStatusInsertMode(0);
}

QAction* CMainFrame::GetCommand(int nID) const
{
    auto it = m_mapCommands.find(nID);
    return it == m_mapCommands.end() ? nullptr : it->second;
}

QToolBar* CMainFrame::GetToolBar(int nID) const
{
    auto it = m_mapToolBars.find(nID);
    return it == m_mapToolBars.end() ? nullptr : it->second;
}

// ---- Docking panes ----

void CMainFrame::CreatePanes()
{
    // These two windows are made at once, unlike those of the other panes, so GetOutputWindow has
    // something to give before either pane was ever shown.
    m_pOutput1 = new CDlgOutputWindow(this);
    m_pOutput2 = new CDlgOutputWindow(this);
    for (const struPane& pane : g_aPanes) {
        auto* pDock = new QDockWidget(Tr(pane.pszTitle), this);
        pDock->setObjectName(QString::number(pane.nID));
        QWidget* pContent = nullptr;
        if (pane.nID == ID_PANE_OUTPUT)
            pContent = m_pOutput1;
        else if (pane.nID == ID_PANE_OUTPUT2)
            pContent = m_pOutput2;
        else {
            pContent = new QWidget;
            pContent->setObjectName(QLatin1String(kPanePlaceholder));
        }
        pContent->setMinimumSize(0, 0);
        pDock->setWidget(pContent);
        m_mapPanes.emplace(pane.nID, pDock);
        const int nID = pane.nID;
        // Qt sends this also when a tabbed dock comes to the front or goes behind another, so the
        // slot runs many times for one pane. That does no harm, as OnDockingPaneNotify replaces a
        // placeholder once and leaves a finished window alone.
        connect(pDock, &QDockWidget::visibilityChanged, this, [this, nID, pDock](bool bVisible) {
            if (bVisible)
                OnDockingPaneNotify(DPN_SHOW_WINDOW, nID);
            if (bVisible && pDock->isFloating())
                KeepFloatingPaneOnScreen(pDock);
        });
        // A pane floated from a tall dock keeps its height: it may reach
        // past the screen's edge.
        connect(pDock, &QDockWidget::topLevelChanged, this, [this, pDock](bool bFloating) {
            // Back in a dock, the tabs are measured one turn later, when the main window has put
            // the dock into its tab group.
            if (bFloating)
                KeepFloatingPaneOnScreen(pDock);
            else
                QTimer::singleShot(0, this, [this, pDock] { FitPaneTabs(pDock); });
        });
    }
    ApplyPaneColors();
    // The layout of a first start: tree, strings and file groups share one tab group on the left,
    // the two outputs and the recent files another at the bottom. Each tabifyDockWidget call joins
    // a pane to the one before it, so the order gives the order of the tabs. RestoreBarState may
    // replace all of this.
    addDockWidget(Qt::LeftDockWidgetArea, m_mapPanes[ID_PANE_FILE_TREE]);
    tabifyDockWidget(m_mapPanes[ID_PANE_FILE_TREE], m_mapPanes[ID_PANE_STRING]);
    tabifyDockWidget(m_mapPanes[ID_PANE_STRING], m_mapPanes[ID_PANE_FILE_GROUP]);
    addDockWidget(Qt::BottomDockWidgetArea, m_mapPanes[ID_PANE_OUTPUT]);
    tabifyDockWidget(m_mapPanes[ID_PANE_OUTPUT], m_mapPanes[ID_PANE_OUTPUT2]);
    tabifyDockWidget(m_mapPanes[ID_PANE_OUTPUT2], m_mapPanes[ID_PANE_RECENT_FILES]);
    m_mapPanes[ID_PANE_FILE_TREE]->raise();
    m_mapPanes[ID_PANE_OUTPUT]->raise();
}

void CMainFrame::showEvent(QShowEvent* pEvent)
{
    QMainWindow::showEvent(pEvent);
    // RestoreBarState filled this list. The panes wait one more turn, so that the frame's own
    // window is up before they are tied to it.
    if (!m_floatingPanes.empty())
        QTimer::singleShot(0, this, &CMainFrame::ShowFloatingPanes);
    // Docks take sizes only once the frame has its geometry.
    if (m_bSizePanes) {
        // Cleared before the work is queued, so the default sizes are set once and later shows
        // keep what the user dragged. After a successful RestoreBarState the flag is already off
        // and the stored sizes stand.
        m_bSizePanes = false;
        QTimer::singleShot(0, this, [this] {
            // 200 pixels, or what the widest tab of the left group needs
            // beside the tab bar's scroll buttons, so each title shows whole
            // when its pane is in front; and all its tabs where a third of
            // the frame holds them (at 200 the second read "String Wind").
            int nLeft = 200;
            QDockWidget* pTree = m_mapPanes[ID_PANE_FILE_TREE];
            if (QTabBar* pTabs = PaneTabBar(pTree)) {
                // The tab is found by its title, so this relies on the pane titles being set. Were
                // it 90 pixels wide and a scroll button 16, the need would be 90 + 32 + 4 = 126,
                // and the 200 would stay.
                for (int i = 0; i < pTabs->count(); ++i)
                    if (pTabs->tabText(i) == m_mapPanes[ID_PANE_FILE_GROUP]->windowTitle())
                        nLeft = std::max(nLeft, pTabs->tabRect(i).width() +
                                                    2 * pTabs->style()->pixelMetric(QStyle::PM_TabBarScrollButtonWidth,
                                                                                    nullptr, pTabs) + 4);
                nLeft = std::max(nLeft, PaneGroupWidthForTabs(pTree, pTabs));
            }
            // The three panes share one tab group and so one width; giving each the same number
            // keeps the request free of contradictions.
            resizeDocks({m_mapPanes[ID_PANE_FILE_TREE], m_mapPanes[ID_PANE_STRING], m_mapPanes[ID_PANE_FILE_GROUP]},
                        {nLeft, nLeft, nLeft}, Qt::Horizontal);
            resizeDocks({m_mapPanes[ID_PANE_OUTPUT], m_mapPanes[ID_PANE_OUTPUT2], m_mapPanes[ID_PANE_RECENT_FILES]},
                        {120, 120, 120}, Qt::Vertical);
        });
    }
}

void CMainFrame::ApplyPaneColors(int bRepaint)
{
    // Takes the text index first but returns the background first, the order in which SetColors
    // expects them. The bindings below depend on it: swapped, text and background would trade
    // colours.
    const auto colors = [](int nText, int nBackground) {
        return std::pair<uint32_t, uint32_t>(g_crColors[nBackground], g_crColors[nText]);
    };
    for (const struPane& pane : g_aPanes) {
        QDockWidget* pDock = GetPane(pane.nID);
        QWidget* pWindow = pDock ? pDock->widget() : nullptr;
        if (!pWindow)
            continue;
        // A placeholder gets its colours when its window is made.
        switch (pane.nID) {
        case ID_PANE_OUTPUT: {
            const auto [crBack, crText] = colors(COLOR_WINDOW_OUTPUT1_TEXT, COLOR_WINDOW_OUTPUT1_BACKGROUND);
            m_pOutput1->SetColors(crBack, crText);
            break;
        }
        case ID_PANE_OUTPUT2: {
            const auto [crBack, crText] = colors(COLOR_WINDOW_OUTPUT2_TEXT, COLOR_WINDOW_OUTPUT2_BACKGROUND);
            m_pOutput2->SetColors(crBack, crText);
            break;
        }
        case ID_PANE_FILE_TREE:
            // The cast gives null while the pane still holds its placeholder, and the pane is
            // passed over. OnDockingPaneNotify calls this method again once the real window is in
            // place. The three panes below work the same way.
            if (auto* pTree = dynamic_cast<CFileTreePane*>(pWindow)) {
                const auto [crBack, crText] =
                    colors(COLOR_WINDOW_FILE_LIST_TREE_TEXT, COLOR_WINDOW_FILE_LIST_TREE_BACKGROUND);
                pTree->SetColors(crBack, crText);
            }
            break;
        case ID_PANE_STRING:
            if (auto* pStrings = dynamic_cast<CStringPane*>(pWindow)) {
                const auto [crBack, crText] =
                    colors(COLOR_WINDOW_STRING_TABLE_TEXT, COLOR_WINDOW_STRING_TABLE_BACKGROUND);
                pStrings->SetColors(crBack, crText);
            }
            break;
        case ID_PANE_FILE_GROUP:
            if (auto* pGroups = dynamic_cast<CFileGroupPane*>(pWindow)) {
                const auto [crBack, crText] = colors(COLOR_WINDOW_FILE_GROUP_TEXT, COLOR_WINDOW_FILE_GROUP_BACKGROUND);
                pGroups->SetColors(crBack, crText);
            }
            break;
        case ID_PANE_RECENT_FILES:
            if (auto* pRecent = dynamic_cast<CRecentFilesPane*>(pWindow)) {
                const auto [crBack, crText] = colors(COLOR_WINDOW_FILE_MRU_TEXT, COLOR_WINDOW_FILE_MRU_BACKGROUND);
                pRecent->SetColors(crBack, crText);
            }
            break;
        default:
            break;
        }
        if (bRepaint)
            pWindow->update();
    }
}

namespace {

// The output windows take their colours from the settings when they are made.
bool OutputColorsApplied()
{
    // Asked before the frame is made, the check answers false instead of reaching for windows that
    // do not exist.
    CMainFrame* pFrame = GetMainFrame();
    if (!pFrame)
        return false;
    CDlgOutputWindow* pFirst = pFrame->GetOutputWindow(0);
    CDlgOutputWindow* pSecond = pFrame->GetOutputWindow(0x400);
    // The settings are masked to their low 24 bits before the comparison, so a value that differs
    // above them still counts as applied.
    return pFirst && pSecond &&
           pFirst->GetBackgroundColor() == (g_crColors[COLOR_WINDOW_OUTPUT1_BACKGROUND] & 0xFFFFFF) &&
           pFirst->GetTextColor() == (g_crColors[COLOR_WINDOW_OUTPUT1_TEXT] & 0xFFFFFF) &&
           pSecond->GetBackgroundColor() == (g_crColors[COLOR_WINDOW_OUTPUT2_BACKGROUND] & 0xFFFFFF) &&
           pSecond->GetTextColor() == (g_crColors[COLOR_WINDOW_OUTPUT2_TEXT] & 0xFFFFFF);
}

// The variable exists for the call in its initialiser, which registers the check during static
// initialisation, before main runs.
[[maybe_unused]] const bool s_bOutputColorsPoint = RegisterInstallationPoint("output window colours", &OutputColorsApplied);

} // namespace

QDockWidget* CMainFrame::GetPane(int nID) const
{
    auto it = m_mapPanes.find(nID);
    return it == m_mapPanes.end() ? nullptr : it->second;
}

void CMainFrame::TranslatePaneTitles()
{
    // The outer list decides the order in which titles are set. GetPane cannot give null here,
    // because CreatePanes made a dock for each row of g_aPanes and LoadFrame calls it first.
    for (int nID : g_aPaneTitleOrder)
        for (const struPane& pane : g_aPanes)
            if (pane.nID == nID)
                GetPane(nID)->setWindowTitle(Tr(pane.pszTitle));
}

// Swaps a pane's placeholder for its real window the first time the pane is shown. Returns 0 for a
// code other than DPN_SHOW_WINDOW and 1 otherwise, also when there was nothing to swap.
int CMainFrame::OnDockingPaneNotify(int nCode, int nPaneID)
{
    if (nCode != DPN_SHOW_WINDOW)
        return 0;
    QDockWidget* pDock = GetPane(nPaneID);
    QWidget* pOld = pDock ? pDock->widget() : nullptr;
    if (!pOld || pOld->objectName() != QLatin1String(kPanePlaceholder))
        return 1;
    // Without a factory, or when it gives no window, the placeholder stays in the dock and the
    // next show tries again.
    const PaneWindowFactory factory = GetPaneWindowFactory(nPaneID);
    QWidget* pWindow = factory ? factory(this) : nullptr;
    if (!pWindow)
        return 1;
    pWindow->setMinimumSize(0, 0);
    pDock->setWidget(pWindow);
    // A widget put into a parent that is already visible stays hidden until it is shown
    // explicitly.
    pWindow->show();
    // This method runs inside the dock's visibility signal, so the old widget is left to the event
    // loop instead of being deleted under code that may still be using it.
    pOld->deleteLater();
    for (const struPane& pane : g_aPanes)
        if (pane.nID == nPaneID)
            pDock->setWindowTitle(Tr(pane.pszTitle));
    ApplyPaneColors();
    // The filling has to follow setWidget: FileTree and RecentFiles look at the dock's current
    // widget and would still find the placeholder before. Files opened while the pane was closed
    // reach it here.
    if (nPaneID == ID_PANE_FILE_TREE)
        if (CFileTreePane* pTree = FileTree())
            FillFileTree(pTree);
    if (nPaneID == ID_PANE_RECENT_FILES)
        if (CRecentFilesPane* pRecent = RecentFiles())
            FillRecentFiles(pRecent);
    return 1;
}

// Null until the pane was first shown, since the dock then still holds a placeholder of another
// type. Callers test for it and leave the filling to OnDockingPaneNotify.
CFileTreePane* CMainFrame::FileTree() const
{
    QDockWidget* pDock = GetPane(ID_PANE_FILE_TREE);
    return pDock ? dynamic_cast<CFileTreePane*>(pDock->widget()) : nullptr;
}

void CMainFrame::RefreshFileGroupPane()
{
    QDockWidget* pDock = GetPane(ID_PANE_FILE_GROUP);
    if (auto* pGroups = pDock ? dynamic_cast<CFileGroupPane*>(pDock->widget()) : nullptr)
        pGroups->RefreshGroupList();
}

void CMainFrame::SetFileGroupPathList(int nIndex, const QString& strPathList)
{
    ::SetFileGroupPathList(nIndex, strPathList);
}

int CMainFrame::RunFileGroupManager(const QString& strInitialPathList)
{
    return ShowFileGroupManager(this, strInitialPathList) == IDOK ? 1 : 0;
}

void CMainFrame::RefreshStringPane()
{
    QDockWidget* pDock = GetPane(ID_PANE_STRING);
    if (auto* pStrings = pDock ? dynamic_cast<CStringPane*>(pDock->widget()) : nullptr)
        pStrings->RefreshStringTable();
}

void CMainFrame::EditStringTable() { OnCommand(ID_EDIT_STRING_TABLE); }

QStringList CMainFrame::GetFileGroupNames() const { return g_arrFileGroupNames; }

int CMainFrame::RunViewCommand(CVorlindelView* pView, int nID)
{
    // Commands of the frame act on the active window, so the child holding this view is made
    // active before the id goes on. Otherwise a command from one view could hit another document.
    for (CChildFrame* pChild : DocumentFrames()) {
        if (pChild->GetView() != pView)
            continue;
        // "&Close" of a view's menu closes that view's document, whichever
        // is active (the document asks to save it).
        if (nID == ID_FILE_CLOSE) {
            pChild->close();
            return 1;
        }
        if (m_pMdiArea->activeSubWindow() != pChild)
            m_pMdiArea->setActiveSubWindow(pChild);
    }
    // In contrast to OnCommand, the view itself is not asked here; the id goes to the frame and
    // then to the application.
    if (OnFrameCommand(nID))
        return 1;
    return RunApplicationCommand(nID);
}

void CMainFrame::EditFileGroups() { OnCommand(ID_EDIT_FILE_GROUPS); }

QString CMainFrame::GetActiveDocumentPath() const
{
    CVorlindelView* pView = GetActiveView();
    return pView ? pView->GetDocument()->GetFilePath() : QString();
}

CRecentFilesPane* CMainFrame::RecentFiles() const
{
    QDockWidget* pDock = GetPane(ID_PANE_RECENT_FILES);
    return pDock ? dynamic_cast<CRecentFilesPane*>(pDock->widget()) : nullptr;
}

namespace {

// The layout keeps docks and tool bars only; the status bar's shown state
// is kept beside it.
QString StatusBarKey() { return QStringLiteral("%1/StatusBar").arg(QLatin1String(MAIN_FRAME_PROFILE)); }

} // namespace

void CMainFrame::RestoreBarState()
{
    QSettings profile(ProfilePath(), QSettings::IniFormat);
    // With no stored value, as on a first start, the status bar keeps its default state instead of
    // being read as hidden.
    const QVariant statusBarShown = profile.value(StatusBarKey());
    if (statusBarShown.isValid())
        statusBar()->setHidden(!statusBarShown.toBool());
    const QByteArray state = profile.value(QStringLiteral("%1/State").arg(QLatin1String(MAIN_FRAME_PROFILE))).toByteArray();
    // restoreState refuses a state saved under another version number. It then returns false, the
    // layout of CreatePanes stays and showEvent still sets the default sizes.
    if (!state.isEmpty() && restoreState(state, MAIN_FRAME_STATE_VERSION)) {
        m_bSizePanes = false;
        // A pane restored floating is a window of its own. Shown now, before
        // the frame's window, it may get no transient parent, and the window
        // manager stacks it behind the frame: it waits for the frame.
        for (const auto& [nID, pDock] : m_mapPanes)
            if (pDock->isFloating() && !pDock->isHidden()) {
                // isHidden is what counts here, not isVisible, which is false for everything while
                // the frame itself is not shown. Panes the user had closed are therefore left out
                // of the list and stay closed.
                pDock->hide();
                m_floatingPanes.push_back(pDock);
            }
    }
}

void CMainFrame::KeepFloatingPaneOnScreen(QDockWidget* pDock)
{
    // After the turn in which it became a window of its own and got its
    // geometry.
    QTimer::singleShot(0, pDock, [pDock] {
        // Tested again because the pane may have been docked or closed in the meantime. With the
        // dock as context object, Qt drops the call if the dock is deleted first.
        if (pDock->isFloating() && pDock->isVisible())
            KeepOnScreen(pDock);
    });
}

void CMainFrame::FitPaneTabs(QDockWidget* pDock)
{
    if (pDock->isFloating())
        return;
    // Only at the left and right edge is the width the measure that a group of docks sets for
    // itself; at the top and bottom the docks run along the frame's width.
    const Qt::DockWidgetArea area = dockWidgetArea(pDock);
    if (area != Qt::LeftDockWidgetArea && area != Qt::RightDockWidgetArea)
        return;
    // A strip narrower than its tabs scrolls by pixels and keeps its place
    // when a tab comes back: the first tab then showed only the end of its
    // title ("Tree Window"). The group gets the width of all its tabs, up to
    // a third of the frame.
    QTabBar* pTabs = PaneTabBar(pDock);
    if (!pTabs)
        return;
    const int nWant = PaneGroupWidthForTabs(pDock, pTabs);
    // The group is widened if needed and never narrowed, so a width the user chose beyond that
    // stays.
    if (nWant > pDock->width())
        resizeDocks({pDock}, {nWant}, Qt::Horizontal);
    // Where they still do not fit, the pane just docked is in front, so its
    // own tab shows whole.
    pDock->raise();
}

// QMainWindow makes the tab bars of its dock groups itself, as direct children, and keeps each
// dock's address as the tab's data; that is how the group of a dock is found. The tab strip of the
// MDI area sits deeper and is not searched. A dock that shares no group gives null.
QTabBar* CMainFrame::PaneTabBar(const QDockWidget* pDock) const
{
    for (QTabBar* pTabs : findChildren<QTabBar*>(Qt::FindDirectChildrenOnly)) {
        if (!pTabs->isVisible())
            continue;
        for (int i = 0; i < pTabs->count(); ++i)
            if (pTabs->tabData(i).value<quintptr>() == quintptr(pDock))
                return pTabs;
    }
    return nullptr;
}

int CMainFrame::PaneGroupWidthForTabs(const QDockWidget* pDock, const QTabBar* pTabs) const
{
    int nTabs = 0;
    for (int i = 0; i < pTabs->count(); ++i)
        nTabs += pTabs->tabRect(i).width();
    // Just shown maximized, the frame may not have its full width yet.
    const int nFrame = isMaximized() ? std::max(width(), AvailableScreenArea(this).width()) : width();
    // The dock's width less the tab bar's is the margin around the tabs. With tabs of 90, 100 and
    // 95 pixels, a dock of 200 and a bar of 196, the need is 285 + 4 + 4 = 293. A frame of 1200
    // allows 400, so 293 is returned; one of 750 allows 250 and limits it to that.
    return std::min(nTabs + pDock->width() - pTabs->width() + 4, nFrame / 3);
}

void CMainFrame::ShowFloatingPanes()
{
    for (const QPointer<QDockWidget>& pDock : m_floatingPanes) {
        // Between the restoring and this turn a pane may have been deleted or docked; both are
        // skipped.
        if (!pDock || !pDock->isFloating())
            continue;
        // Asking for the id makes Qt create the native window. Before that windowHandle would be
        // null, and the transient parent has to be set before the pane is shown for the window
        // manager to heed it.
        pDock->winId();
        if (QWindow* pWindow = pDock->windowHandle())
            pWindow->setTransientParent(windowHandle());
        pDock->show();
        pDock->raise();
    }
    m_floatingPanes.clear();
}

void CMainFrame::SaveBarState()
{
    QSettings profile(ProfilePath(), QSettings::IniFormat);
    profile.setValue(QStringLiteral("%1/State").arg(QLatin1String(MAIN_FRAME_PROFILE)),
                     saveState(MAIN_FRAME_STATE_VERSION));
    // Stored from isHidden, so a frame that is itself not visible at this moment does not make the
    // status bar count as switched off. RestoreBarState reads the same two keys.
    profile.setValue(StatusBarKey(), !statusBar()->isHidden());
}

void CMainFrame::closeEvent(QCloseEvent* pEvent)
{
    // The documents close first (asking to save); Cancel keeps the window.
    if (!OnClose()) {
        pEvent->ignore();
        return;
    }
    pEvent->accept();
}

// Reacts to ThemeChange alone. ApplyTheme sets a style and a palette, which bring change events of
// other types; answering those as well would start it over and over.
void CMainFrame::changeEvent(QEvent* pEvent)
{
    // The desktop's look changed: the theme in force is applied again,
    // nothing is stored.
    if (pEvent->type() == QEvent::ThemeChange)
        ApplyTheme(g_nTheme);
    QMainWindow::changeEvent(pEvent);
}

// ---- Status bar ----

QString CMainFrame::GetStatusPaneText(int nPane) const
{
    return nPane >= 0 && nPane < int(m_apPanes.size()) ? m_apPanes[nPane]->text() : QString();
}

void CMainFrame::ClearStatusPanes()
{
    // Pane 0 is left out, as it holds the help prompt or selection text, and so are 4 and 9, which
    // have no width and no text.
    for (int i : {1, 2, 3, 5, 6, 7, 8, 10, 11})
        m_apPanes[i]->clear();
}

void CMainFrame::ShowHelpPrompt() { m_apPanes[0]->setText(Tr("Press F1 for help")); }

void CMainFrame::SetStatusText(const QString& strText) { m_apPanes[0]->setText(strText); }

void CMainFrame::SetStatusFormat(uint32_t nFlags, const QString& strBom)
{
    // Bits 25 to 28 hold the line end, and a value other than the two tested shows as DOS. Flags
    // of 0x4030001 give MAC here, the encoding number 3 ("UTF16 Big Endian") from bits 16 to 19,
    // and "Column Mode" from bit 0.
    const uint32_t nLineEnd = nFlags & 0x1E000000;
    m_apPanes[1]->setText(nLineEnd == 0x2000000 ? QStringLiteral("UNIX")
                          : nLineEnd == 0x4000000 ? QStringLiteral("MAC")
                                                  : QStringLiteral("DOS"));
    static const char* const kEncodings[] = {"ANSI", "UTF8", "UTF16", "UTF16 Big Endian", "UTF32", "UTF32 Big Endian"};
    const uint32_t nEncoding = (nFlags & 0xF0000) >> 16;
    // Four bits reach up to 15 but the table has six names, so the test keeps 6 to 15 from reading
    // past its end.
    m_apPanes[2]->setText(nEncoding < 6 ? QString::fromLatin1(kEncodings[nEncoding]) : Tr("Unknown"));
    m_apPanes[3]->setText(strBom.isEmpty() ? QString() : QStringLiteral("BOM: ") + strBom);
    m_apPanes[8]->setText((nFlags & 0x1) ? Tr("Column Mode") : QString());
}

void CMainFrame::ClearStatusFormat()
{
    for (int i : {1, 2, 3, 8})
        m_apPanes[i]->clear();
}

void CMainFrame::ClearStatusEncoding() { m_apPanes[2]->clear(); }

void CMainFrame::SetStatusPosition(int64_t nRow, int64_t nPosition)
{
    // Both numbers are converted in place from the shown position to the one in the document
    // before they are printed. They count from 0, so row 0 appears as "Line: 1".
    if (m_pActiveEdit)
        m_pActiveEdit->ShownToDocPosition(&nRow, &nPosition);
    m_apPanes[6]->setText(CvFormat(Tr("Line: %I64d"), {nRow + 1}).left(100));
    m_apPanes[7]->setText(CvFormat(Tr("Col: %I64d"), {nPosition + 1}).left(100));
    // Each report of a position also rewrites pane 0, so a help prompt or message shown there
    // lasts until the caret next reports.
    m_apPanes[0]->setText(m_pActiveEdit ? m_pActiveEdit->GetSelectionStatus() : QString());
}

void CMainFrame::SetStatusPosition(CEditBase* pEdit, int64_t nRow, int64_t nPosition)
{
    // An editor that is not the active one reports in vain, so it cannot overwrite the numbers of
    // the one being worked in.
    if (pEdit == m_pActiveEdit)
        SetStatusPosition(nRow, nPosition);
}

void CMainFrame::SetStatusInsertMode(int bOverwrite)
{
    m_apPanes[10]->setText(bOverwrite ? Tr("OVR") : Tr("INS"));
    // The caps lock pane is read anew whenever the insert mode is set; there is no separate call
    // for it.
    m_apPanes[11]->setText(CEditBase::IsCapsLockOn() ? Tr("CAP") : QString());
}

void CMainFrame::SetStatusSize(int64_t nLength)
{
    m_apPanes[5]->setText(CvFormat(Tr("Size: %I64d"), {nLength}).left(100));
}

void CMainFrame::SetMainWindowText(const QString& strText)
{
    m_strFrameName = strText;
    UpdateFrameTitle();
    update();
}

void CMainFrame::UpdateFrameTitle()
{
    CVorlindelView* pView = GetActiveView();
    CVorlindelDoc* pDoc = pView ? pView->GetDocument() : nullptr;
    // The window system takes the title as UTF-8 text: a byte of the name that
    // is not UTF-8 would reach it as "?".
    setWindowTitle(pDoc ? m_strFrameName + QStringLiteral(" - ") + DisplayPath(pDoc->GetTitle()) : m_strFrameName);
}

// ---- Services ----

void CMainFrame::LoadChildMaximized()
{
    // The four edges are there because the call wants them; just the maximised state is kept.
    int left = 0, top = 0, right = 0, bottom = 0;
    CGlobalComponent::LoadWindowPlacement(QStringLiteral("View"), m_bChildMaximized, left, top, right, bottom);
}

int CMainFrame::CheckNoPrintPreview()
{
    for (QMdiSubWindow* pWindow : m_pMdiArea->subWindowList()) {
        auto* pChild = qobject_cast<CChildFrame*>(pWindow);
        if (pChild && pChild->GetView() && pChild->GetView()->m_bPrinting) {
            PlatformMessageBox(Tr("Please close the print preview window before perform this operation."), Tr("Error"),
                               MB_OK | MB_ICONERROR);
            return 0;
        }
    }
    return 1;
}

int CMainFrame::OpenFileAtLine(const QString& strPath, int64_t nLine)
{
    if (strPath.isEmpty())
        return 0;
    // An open document is only activated.
    if (CVorlindelApp* pApp = GetVorlindelApp())
        pApp->OpenOrActivateDocument(strPath, 0);
    // Looked up again by path after the opening, since that may have failed or been refused. Only
    // a child with a view counts as success; otherwise 0 is returned and no line is sought.
    CChildFrame* pChild = FindChildByPath(strPath);
    if (!pChild || !pChild->GetView())
        return 0;
    if (pChild->isMinimized())
        pChild->showNormal();
    m_pMdiArea->setActiveSubWindow(pChild);
    uint64_t wParam = 0;
    int64_t lParam = 0;
    // A message carries two parameters, and the 64-bit line number is spread over both of them.
    SplitGotoLine(nLine, wParam, lParam);
    SendToView(pChild->GetView(), WM_GOTO_LINE, wParam, lParam);
    return 1;
}

// Bit 0x400 of the search flags chooses the second output window. ShowOutputPane tests the same
// bit, so results and the pane brought to the front belong together.
CDlgOutputWindow* CMainFrame::GetOutputWindow(int nSearchFlags) { return (nSearchFlags & 0x400) ? m_pOutput2 : m_pOutput1; }

void CMainFrame::ShowOutputPane(int nSearchFlags)
{
    QDockWidget* pDock = GetPane((nSearchFlags & 0x400) ? ID_PANE_OUTPUT2 : ID_PANE_OUTPUT);
    pDock->show();
    pDock->raise();
    pDock->widget()->setFocus();
}

QFont* CMainFrame::GetEditorFont() { return ::GetEditorFont(); }

void CMainFrame::SetActiveEdit(CEditBase* pEdit, CEditText* pText)
{
    m_pActiveEdit = pEdit;
    m_pActiveText = pText;
}

CEditText* CMainFrame::GetActiveEditView()
{
    // The view is told to register its edit before the member is read, so the answer does not
    // depend on which editor last had the focus.
    if (CVorlindelView* pView = GetActiveView())
        pView->WindowProc(WM_REGISTER_ACTIVE_EDIT, 0, 0);
    return m_pActiveText;
}

void CMainFrame::ShowHexInputBar(int nMode, const QString& strText)
{
    if (m_pHexInput)
        m_pHexInput->ShowBar(nMode, strText);
}

CHexInputBar* CMainFrame::GetHexInputBar() { return m_pHexInput; }

void CMainFrame::UpdateChildMaximized()
{
    // With no active window the last known state is kept, so closing the last document does not
    // reset it.
    if (QMdiSubWindow* pWindow = m_pMdiArea ? m_pMdiArea->activeSubWindow() : nullptr)
        m_bChildMaximized = pWindow->isMaximized() ? 1 : 0;
}

CViewCompareFrame* CMainFrame::GetActiveCompareFrame() { return m_pActiveCompareFrame; }

void CMainFrame::ForgetCompareFrame(CViewCompareFrame* pFrame)
{
    if (m_pActiveCompareFrame == pFrame)
        m_pActiveCompareFrame = nullptr;
}

int CMainFrame::RunApplicationCommand(int nID)
{
    CVorlindelApp* pApp = GetVorlindelApp();
    return pApp ? pApp->OnCommand(nID) : 0;
}

// ---- Documents ----

CChildFrame* CMainFrame::FindChildByPath(const QString& strPath) const
{
    // The index is applied to DocumentFrames directly, so FindDocumentIndex has to count the
    // documents in the same order as that list.
    const int nIndex = FindDocumentIndex(strPath);
    return nIndex < 0 ? nullptr : DocumentFrames()[size_t(nIndex)];
}

CVorlindelDoc* CMainFrame::FindDocumentByPath(const QString& strPath) const
{
    CChildFrame* pChild = FindChildByPath(strPath);
    return pChild ? pChild->GetDocument() : nullptr;
}

CChildFrame* CMainFrame::CreateChildFrame(CVorlindelDoc* pDoc)
{
    auto* pChild = new CChildFrame(pDoc);
    pChild->SetClosingHandler([this](CChildFrame* pClosing) { OnChildFrameClosing(pClosing); });
    m_pMdiArea->addSubWindow(pChild);
    // The document's title, and its "*", reach the frame's title too.
    connect(pChild, &QWidget::windowTitleChanged, this, [this, pChild] {
        // A document in the background may change its title too; the frame's title follows the
        // active one alone.
        if (m_pMdiArea->activeSubWindow() == pChild)
            UpdateFrameTitle();
    });
    pChild->ShowNew();
    MaximizeActiveChild();
    // When destroyed is sent, the object is no more than a QObject, so its address is compared and
    // nothing is called on it. Without this, OnSubWindowActivated would later cast a dangling
    // pointer.
    connect(pChild, &QObject::destroyed, this, [this](QObject* pObject) {
        if (m_pLastActive == pObject)
            m_pLastActive = nullptr;
    });
    // The tab strip exists once the first window is in the area.
    WatchTabBar();
    return pChild;
}

void CMainFrame::OnDocumentOpened(const QString& strName)
{
    // If the tree's window is not made yet, nothing is added here; FillFileTree supplies the names
    // on first show.
    if (CFileTreePane* pTree = FileTree())
        pTree->AddFile(strName);
    AddRecentFile(strName);
    ++m_nDocumentCount;
}

CVorlindelView* CMainFrame::GetActiveView() const
{
    auto* pChild = m_pMdiArea ? qobject_cast<CChildFrame*>(m_pMdiArea->activeSubWindow()) : nullptr;
    return pChild ? pChild->GetView() : nullptr;
}

void CMainFrame::ActivateDocumentByPath(const QString& strPath, int nFlags)
{
    const int nIndex = FindDocumentIndex(strPath);
    if (nIndex < 0)
        return;
    ActivateDocumentAt(nIndex, nFlags);
    AddRecentFile(strPath);
}

void CMainFrame::AddRecentFile(const QString& strPath)
{
    // An untitled document has no file to open again.
    if (strPath.isEmpty() || IsUntitledPath(strPath))
        return;
    // More than the pane ever shows, so a replay gives the same rows.
    constexpr qsizetype kKept = 64;
    // Names are compared as the file system does: exactly.
    for (qsizetype i = 0; i < m_recentFiles.size(); ++i)
        if (m_recentFiles[i] == strPath) {
            // One removal is enough: each addition takes out the earlier entry, so a path stands
            // in the list at most once. Adding c to a, b, c gives c, a, b.
            m_recentFiles.removeAt(i);
            break;
        }
    m_recentFiles.prepend(strPath);
    if (m_recentFiles.size() > kKept)
        m_recentFiles.removeLast();
    // The list is kept even while the pane has no window; FillRecentFiles replays it then.
    if (CRecentFilesPane* pRecent = RecentFiles())
        pRecent->AddFile(strPath);
}

void CMainFrame::AddEarlierRecentFiles(const QStringList& paths)
{
    // Oldest first, so each lands on top of the older ones; the rows of
    // this run are put back on top after.
    const QStringList current = m_recentFiles;
    for (qsizetype i = paths.size() - 1; i >= 0; --i)
        if (!paths[i].isEmpty())
            AddRecentFile(paths[i]);
    // The copy taken above is needed because AddRecentFile reorders the list it would otherwise be
    // reading. With x from this run and a, b from earlier, the first loop gives a, b, x and this
    // one ends with x, a, b.
    for (qsizetype i = current.size() - 1; i >= 0; --i)
        AddRecentFile(current[i]);
}

void CMainFrame::FillRecentFiles(CRecentFilesPane* pRecent)
{
    // The window is made when its pane is first shown: it gets the paths
    // opened and activated before, oldest first.
    for (qsizetype i = m_recentFiles.size() - 1; i >= 0; --i)
        pRecent->AddFile(m_recentFiles[i]);
}

// The flags are independent of each other: activating, remembering the folder and marking in the
// tree can be asked for singly or together. An index whose path has no child frame does nothing.
void CMainFrame::ActivateDocumentAt(int nIndex, int nFlags)
{
    const QString strPath = GetDocumentPath(nIndex);
    CChildFrame* pChild = FindChildByPath(strPath);
    if (!pChild)
        return;
    if (nFlags & ADP_ACTIVATE) {
        if (pChild->isMinimized())
            pChild->showNormal();
        m_pMdiArea->setActiveSubWindow(pChild);
        pChild->GetView()->FocusView();
        SendToView(pChild->GetView(), WM_REFRESH_TITLE, 0, 0);
        ShowHexInputBar(0, QString());
    }
    // An FTP path names no local folder, so the start folder is left as it was. For a local file
    // it ends in one slash: "/home/u/a.txt" gives "/home/u/", and a file in the root gives "/"
    // without a second one.
    if ((nFlags & ADP_REMEMBER_FOLDER) && !strPath.startsWith(QStringLiteral("FTP:\\\\"))) {
        const QString strFolder = QFileInfo(strPath).absolutePath();
        g_strStartDir = strFolder.endsWith(u'/') ? strFolder : strFolder + u'/';
    }
    if (nFlags & (ADP_SELECT_IN_TREE | ADP_MARK_MODIFIED | ADP_UNMARK_MODIFIED))
        if (CFileTreePane* pTree = FileTree())
            pTree->SelectFile(strPath, nFlags);
}

void CMainFrame::MaximizeActiveChild()
{
    // Maximising activates, which comes back here.
    if (m_bMaximizing || !m_pMdiArea || m_pMdiArea->viewMode() != QMdiArea::TabbedView)
        return;
    QMdiSubWindow* pActive = m_pMdiArea->activeSubWindow();
    // A hidden window is left alone, since showMaximized would bring it back on screen.
    if (!pActive || pActive->isHidden() || pActive->isMaximized())
        return;
    // Set around the call, because showMaximized sends the activation signal whose slot calls this
    // method again.
    m_bMaximizing = true;
    pActive->showMaximized();
    m_bMaximizing = false;
}

void CMainFrame::OnSubWindowActivated(QMdiSubWindow* pWindow)
{
    // The area may still restore the window it activates after a close:
    // the maximising is done again once it is through.
    MaximizeActiveChild();
    QTimer::singleShot(0, this, &CMainFrame::MaximizeActiveChild);
    UpdateFrameTitle();
    // Activation is signalled again for the same window, for instance through the maximising
    // above. The views hear of real changes only.
    if (pWindow == m_pLastActive)
        return;
    // The old view is told before the new one, so two views are never active at once. With no
    // window left pWindow is null: the old view is still told and the second cast finds nothing.
    if (auto* pOld = qobject_cast<CChildFrame*>(m_pLastActive))
        pOld->GetView()->OnActivateView(false);
    m_pLastActive = pWindow;
    if (auto* pChild = qobject_cast<CChildFrame*>(pWindow))
        pChild->GetView()->OnActivateView(true);
}

void CMainFrame::OnTimer()
{
    if (CVorlindelView* pView = GetActiveView())
        pView->OnTimer();
    // A static call that needs no view, so output still appears with no document open.
    CDlgOutputWindow::FlushQueueOnTimer();
}

void CMainFrame::FindReplaceInFiles(const QString& strDirList, const QString& strFilter, int bFind, uint32_t nFlags)
{
    RunFindReplaceInFiles(this, strDirList, strFilter, bFind, nFlags);
}

// ---- Commands ----

int CMainFrame::OnCommand(int nID)
{
    // The routing: the active view (its document and child frame have no
    // handlers of their own), the frame, the application.
    if (CVorlindelView* pView = GetActiveView(); pView && pView->OnCommand(nID))
        return 1;
    if (OnFrameCommand(nID))
        return 1;
    CVorlindelApp* pApp = GetVorlindelApp();
    return pApp ? pApp->OnCommand(nID) : 0;
}

namespace {

// The tool bar a View > Toolbar command shows and hides; 0 for another id.
int ToolBarOfCommand(int nID)
{
    // These numbers must be the ids of the rows in g_aToolBars, under which CreateToolBars stored
    // the bars. OnFrameCommand uses the bar it finds without a further test.
    switch (nID) {
    case ID_VIEW_TOOLBAR_STANDARD:
        return 128;
    case ID_VIEW_TOOLBAR_ENCRYPTION:
        return 238;
    case ID_VIEW_TOOLBAR_EDIT:
        return 240;
    default:
        return 0;
    }
}

} // namespace

bool CMainFrame::HandlesCommand(int nID) const
{
    // A pane's id is at the same time the command that shows and closes it, so looking up the pane
    // answers the question.
    if (ThemeOfCommand(nID) || ToolBarOfCommand(nID) || GetPane(nID) || HandlesDialogCommand(nID))
        return true;
    // Keep this list in step with the switch in OnFrameCommand, which asks here first: an id with
    // a case there but none here would be turned away before reaching it.
    switch (nID) {
    case ID_APP_EXIT:
    case ID_VIEW_STATUS_BAR:
    case ID_SET_FONT:
    case ID_SET_PRINT_FONT:
    case ID_WINDOW_CASCADE:
    case ID_WINDOW_TILE:
    case ID_FILE_CLOSE:
    case ID_FILE_CLOSE_ALL:
    case ID_FILE_SAVE_ALL:
    case ID_COMPARE_FILES:
    case ID_FIND_IN_FILES:
    case ID_REPLACE_IN_FILES:
        return true;
    default:
        return false;
    }
}

int CMainFrame::OnFrameCommand(int nID)
{
    if (!HandlesCommand(nID))
        return 0;
    if (OnDialogCommand(nID))
        return 1;
    if (const int nTheme = ThemeOfCommand(nID)) {
        WarnOtherInstances();
        ApplyTheme(nTheme);
        RefreshAllViews();
        // The choice is stored here and not in ApplyTheme, which changeEvent also calls when the
        // user has chosen nothing.
        CGlobalComponent::SetConfigValue(QStringLiteral("CORVANTIS_THEME"), QString::fromLatin1(ThemeSettingValue(nTheme)));
        return 1;
    }
    if (const int nBar = ToolBarOfCommand(nID)) {
        QToolBar* pBar = GetToolBar(nBar);
        pBar->setVisible(!pBar->isVisible());
        return 1;
    }
    if (QDockWidget* pDock = GetPane(nID)) {
        // A closed pane is shown with the focus; an open one, even behind
        // another tab, is closed.
        if (pDock->isHidden()) {
            pDock->show();
            pDock->raise();
            if (QWidget* pWindow = pDock->widget())
                pWindow->setFocus();
        } else {
            // Closing hides the dock and keeps its window, so opening it again finds the contents
            // as they were.
            pDock->close();
        }
        return 1;
    }
    switch (nID) {
    case ID_APP_EXIT:
        close();
        break;
    case ID_VIEW_STATUS_BAR:
        // Hidden, not invisible: the frame may not be shown yet.
        statusBar()->setVisible(statusBar()->isHidden());
        break;
    case ID_SET_FONT:
        OnSetFont();
        break;
    case ID_SET_PRINT_FONT:
        OnSetPrintFont();
        break;
    case ID_WINDOW_CASCADE:
    case ID_WINDOW_TILE:
        // Arranging the windows behind the tabs would un-maximise them.
        if (m_pMdiArea->viewMode() != QMdiArea::SubWindowView)
            break;
        if (nID == ID_WINDOW_CASCADE)
            m_pMdiArea->cascadeSubWindows();
        else
            m_pMdiArea->tileSubWindows();
        break;
    case ID_FILE_CLOSE:
        if (QMdiSubWindow* pWindow = m_pMdiArea->activeSubWindow())
            pWindow->close();
        break;
    case ID_FILE_CLOSE_ALL:
        CloseAllDocuments();
        break;
    case ID_FILE_SAVE_ALL:
        SaveAllDocuments();
        break;
    case ID_COMPARE_FILES:
        if (CheckNoPrintPreview())
            CompareAndMergeFiles();
        break;
    default:
        // ID_FIND_IN_FILES and ID_REPLACE_IN_FILES have no case of their own and arrive here.
        OnFindPanelCommand(nID);
        break;
    }
    // Reported as handled even where nothing happened, as with Cascade in the tabbed view, so the
    // id does not travel on to the application.
    return 1;
}

void CMainFrame::OnCompareDirectories()
{
    // The windows may be deleted on their own, which leaves null entries; they are dropped before
    // a new one is added, so the list does not grow with each opening.
    m_listDirCompare.erase(std::remove_if(m_listDirCompare.begin(), m_listDirCompare.end(),
                                          [](const QPointer<QWidget>& p) { return p.isNull(); }),
                           m_listDirCompare.end());
    m_listDirCompare.emplace_back(OpenDirCompareWindow(this));
}

std::vector<QWidget*> CMainFrame::GetDirCompareWindows() const
{
    std::vector<QWidget*> windows;
    for (const QPointer<QWidget>& p : m_listDirCompare)
        if (p)
            windows.push_back(p.data());
    return windows;
}

void CMainFrame::UpdateThemeChecks()
{
    // setChecked sends toggled but not triggered, so marking the theme does not run its command
    // again. A theme without a menu action changes no mark.
    if (QAction* pAction = GetCommand(CommandOfTheme(g_nTheme)))
        pAction->setChecked(true);
}

void CMainFrame::ApplyTheme(int nTheme)
{
    // The desktop's styles are always active here, so no skin is loaded.
    g_nTheme = nTheme;
    // g_nTheme must already hold the new number, as UpdateThemeChecks reads it from there. The
    // compare windows come last, after the colours of the theme were selected. The document views
    // are not refreshed here; OnFrameCommand does that itself.
    SetThemeStyle(nTheme);
    SelectThemeColors(nTheme);
    UpdateThemeChecks();
    // Every open compare window, once, though two views may list it.
    std::set<CViewCompareFrame*> compareFrames;
    for (CChildFrame* pChild : DocumentFrames())
        if (CVorlindelView* pView = pChild->GetView())
            compareFrames.insert(pView->m_listCmpFrames.begin(), pView->m_listCmpFrames.end());
    for (CViewCompareFrame* pCompare : compareFrames)
        pCompare->ApplyTheme();
}

void CMainFrame::OnSetFont() { SetFontEntry(FONT_ENTRY_EDITOR); }

void CMainFrame::OnSetPrintFont() { SetFontEntry(FONT_ENTRY_PRINT); }

// Serves both the editor's and the printer's font; the entry number picks the globals, the font
// file and the width cache. Nothing is changed until the chooser has returned true. After that the
// file is written first, then the cache removed, then the globals set.
void CMainFrame::SetFontEntry(int nEntry)
{
    if (!CheckNoPrintPreview())
        return;
    struChosenFont current;
    current.strFace = g_strFontFace[nEntry].left(31);
    current.nWeight = g_nFontWeight[nEntry];
    current.bItalic = g_bFontItalic[nEntry];
    current.nHeight = g_nFontHeight[nEntry];
    current.nCharSet = g_nFontCharSet[nEntry];
    struChosenFont chosen;
    if (!(g_fontChooser ? g_fontChooser(current, chosen) : ShowFontDialog(current, chosen)))
        return;

    const bool bEditor = nEntry == FONT_ENTRY_EDITOR;
    const QString strFile = bEditor ? QStringLiteral("FONT.XML") : QStringLiteral("PRINT_FONT.XML");
    const QString strCache = bEditor ? QStringLiteral("FONT_WIDTH.DATA") : QStringLiteral("PRINT_FONT_WIDTH.DATA");
    // The face name is escaped, so any name reads back as chosen.
    WriteFontFile(g_szDataDir + u'/' + strFile,
                  {chosen.strFace, chosen.nWeight, chosen.bItalic ? 1 : 0, chosen.nHeight, chosen.nCharSet});
    // The cached widths belong to the previous font and must not be used with the new one. If the
    // file stays, the user is asked to remove it, and the change still goes on.
    if (!RemoveWidthCache(g_szDataDir + u'/' + strCache))
        ShowMessageBox(CvFormat(Tr("IMPORTANT: Corvantis fail to remove file \"%s\". Please remove it before you "
                                   "re-start Corvantis!!"),
                                {strCache}),
                       MB_OK | MB_ICONERROR);

    QApplication::setOverrideCursor(Qt::WaitCursor);
    g_strFontFace[nEntry] = chosen.strFace;
    g_nFontWeight[nEntry] = chosen.nWeight;
    g_bFontItalic[nEntry] = chosen.bItalic ? 1 : 0;
    g_nFontHeight[nEntry] = chosen.nHeight;
    g_nFontCharSet[nEntry] = chosen.nCharSet;
    if (bEditor) {
        // The editor font is made anew from the chosen values before it is handed to the panes,
        // which would otherwise get the old one. Panes still holding a placeholder are included,
        // so GetPane(nID)->widget() must be non-null for each of the six.
        CSetFont(chosen.nHeight, chosen.nWeight, chosen.bItalic, chosen.nCharSet, chosen.strFace);
        if (QFont* pFont = ::GetEditorFont())
            for (int nID : {ID_PANE_OUTPUT, ID_PANE_OUTPUT2, ID_PANE_RECENT_FILES, ID_PANE_FILE_TREE, ID_PANE_STRING,
                            ID_PANE_FILE_GROUP})
                CGlobalComponentFonts::SetFontRecursive(GetPane(nID)->widget(), *pFont);
        RefreshAllViews();
    } else {
        // The printer's font is not made here; clearing the flag marks the one in use as out of
        // date.
        g_bPrinterFontMade = 0;
    }
    // Qt keeps override cursors on a stack, so each one set needs its own restore. A return put
    // between the two calls would leave the wait cursor on.
    QApplication::restoreOverrideCursor();
}

void CMainFrame::ChangeEncodingOfAllDocuments()
{
    for (QMdiSubWindow* pWindow : m_pMdiArea->subWindowList()) {
        auto* pChild = qobject_cast<CChildFrame*>(pWindow);
        CVorlindelView* pView = pChild ? pChild->GetView() : nullptr;
        // Windows that are no child frames, and views without a buffer, have no text to convert.
        if (!pView || !pView->GetBuffer())
            continue;
        pView->WindowProc(WM_APPLY_FILE_FORMAT, 0, 0);
        // A Cancel in the encoding prompt ends the whole run: the documents after this one are not
        // visited, and those before it are not turned back.
        if (g_promptEncodingChange.GetAnswer() & CDlgPrompt::PROMPT_CANCEL)
            break;
    }
}

void CMainFrame::RefreshAllViews()
{
    for (QMdiSubWindow* pWindow : m_pMdiArea->subWindowList()) {
        auto* pChild = qobject_cast<CChildFrame*>(pWindow);
        CVorlindelView* pView = pChild ? pChild->GetView() : nullptr;
        if (!pView || !pView->GetBuffer())
            continue;
        // Read before anything else, because OnWordWrap works as a switch: the first call turns
        // wrapping off so the text is reloaded unwrapped, and the second, after the new layout,
        // turns it on again. Reading the flag later would lose the state to return to.
        const bool bWrap = (pView->GetTextEdit()->m_nEditFlags & EF_WORD_WRAP) != 0;
        if (bWrap)
            pView->OnWordWrap();
        // The file type is settled before the text is loaded again, and the layout is made when
        // both the text and the hex editor have their contents.
        pView->UpdateFileType();
        pView->ReloadText();
        pView->GetHexEdit()->LoadText();
        pView->LayoutEditor();
        pView->update();
        if (bWrap)
            pView->OnWordWrap();
    }
}
