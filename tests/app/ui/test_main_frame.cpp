// The main frame: its bars and panes against their tables, the saved
// layout, themes and fonts.

#include "app/main_menu.h"
#include "core/profile.h"
#include "app/startup_settings.h"
#include "app/ui/child_frame.h"
#include "app/ui/main_frame.h"
#include "core/ui/command_icon.h"
#include "panes/file_group.h"
#include "app/ui/main_frame_hooks.h"
#include "app/ui/pane_windows.h"
#include "app/instance_channel.h"
#include "app/single_instance.h"
#include "platform/app_services.h"
#include "platform/cmd_ui.h"
#include "platform/ui/shell_open.h"
#include "platform/window_messages.h"
#include "text/dynamic_tree_dummy_nodes.h"
#include "core/search_flags.h"
#include "document/ui/view_frame_services.h"
#include "document/view_commands.h"
#include "search/ui/dlg_find_replace.h"
#include "text/dynamic_buffer.h"
#include "app/ui/vorlindel_app.h"
#include "core/app_settings.h"
#include "core/global_component.h"
#include "core/ui/dlg_output_window.h"
#include "document/open_document.h"
#include "document/ui/vorlindel_view.h"
#include "document/vorlindel_doc.h"
#include "editor/edit_colors.h"
#include "editor/edit_bin.h"
#include "editor/edit_flags.h"
#include "editor/edit_text.h"
#include "editor/encoding_change.h"
#include "editor/ui/dlg_hex_input.h"
#include "editor/ui/editor_font.h"
#include "editor/ui/encoding_change_host.h"
#include "tests/editor/editor_pool_environment.h"
#include "tests/support/menu_table_checks.h"
#include "tests/support/message_recorder.h"
#include "tests/support/modal_window.h"
#include "tests/support/offscreen_test_main.h"
#include "tests/support/sandbox_settings.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QComboBox>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QCheckBox>
#include <QKeySequenceEdit>
#include <QListWidget>
#include <QFontDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QSettings>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QWindow>
#include <QMenuBar>

#include <map>
#include <memory>
#include <atomic>
#include <cstring>
#include <thread>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

// Builds a real CMainFrame in a temporary profile and checks its menus, bars, panes, fonts and
// commands against the tables and globals behind them. Frame() makes the frame on first use, so a
// test fills languages, settings, hooks or factories before it; dropping m_frame and calling
// Frame() again stands for a restart. Documents come from OpenDocument, message texts collect in
// m_boxes, and a dialog is answered by a WhenShown callback queued before the command that opens
// it. FrameCommandTest adds empty frame hooks that each test fills as it needs. Much of the state
// is process-wide, so the fixtures reset it and tests clear what they insert.
void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace {

// Holds one sandbox, one message recorder and at most one frame per test. The sandbox is declared
// first, so it is destroyed last and the folder outlives whatever still refers to files in it.
class FrameTest : public ::testing::Test {
protected:
    // Runs before any frame exists, because LoadFrame reads the settings, fonts and colours
    // prepared here. A failed ASSERT in SetUp keeps the test body from running, so no test goes on
    // with the real profile folder when the temporary one could not be made.
    void SetUp() override
    {
        ASSERT_TRUE(m_tmp.isValid());
        UseSandboxSettings(m_tmp.path());
        // The data folder lies inside the sandbox. Data() builds its paths from this global, so
        // FONT.XML, the width caches and the rest are looked up in the temporary folder and go
        // away with it.
        g_szDataDir = m_tmp.path() + "/share/Corvantis";
        QDir().mkpath(g_szDataDir);
        QDir().mkpath(m_tmp.path() + "/tmp");
        // The environment variable outlives the test; the next SetUp overwrites it with its own
        // folder, which is what the last argument, 1, permits.
        setenv("TMPDIR", QFile::encodeName(m_tmp.path() + "/tmp").constData(), 1);
        ResetAppSettings();
        g_bShowFullPathInDocumentTitle = 0;
        // Each test starts from one known editor font, height -14, weight 400, upright, so that a
        // font left by an earlier test cannot decide a result.
        ASSERT_EQ(CSetFont(-14, 400, 0, 0, QStringLiteral("DejaVu Sans Mono")), 1);
        // Tests overwrite g_crColors with patterns of their own, so the default table is copied
        // back each time.
        std::copy(std::begin(g_crDefaultColors), std::end(g_crDefaultColors), g_crColors);
    }
    void TearDown() override
    {
        // The frame is destroyed first and the global pointer cleared next, so no later test finds
        // a pointer to a dead frame. The font chooser goes too: the choosers set by tests are
        // lambdas that may hold references to locals of the finished test body.
        m_frame.reset();
        g_pMainFrame = nullptr;
        SetFontChooserForTests({});
    }
    // Creates and loads the frame on the first call and returns the same one afterwards. A test
    // that resets m_frame gets a second frame from the next call, and that one reads whatever the
    // first stored in the sandbox. LoadFrame is checked with EXPECT because ASSERT cannot be used
    // in a function that returns a value.
    CMainFrame* Frame()
    {
        if (!m_frame) {
            m_frame = std::make_unique<CMainFrame>();
            EXPECT_EQ(m_frame->LoadFrame(), 1);
            g_pMainFrame = m_frame.get();
        }
        return m_frame.get();
    }
    QString Data(const QString& name) const { return g_szDataDir + "/" + name; }
    // Gives the marker text for a file that cannot be opened, so a missing file differs from an
    // empty one and shows up readably in a failed comparison.
    static QByteArray Read(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // Replaces the whole content of an existing file. It returns void because ASSERT needs that; a
    // failure here ends only this helper, and the caller runs on with the failure recorded.
    static void Write(const QString& path, const QByteArray& bytes)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // Goes through the steps in order: the file is put on disk, its data opened, the document and
    // child frame made, the path set, and the new document announced, since the later steps build
    // on the path and the data. It neither counts the document through OnDocumentOpened nor
    // activates it by path; OpenActive does that. Two documents in one test need different names,
    // as the name is the path.
    CVorlindelView* OpenDocument(const QByteArray& text, const QString& name = QStringLiteral("doc.txt"))
    {
        const QString path = m_tmp.path() + "/" + name;
        Write(path, text);
        EXPECT_EQ(OpenDocumentData(path), 1);
        auto* pDoc = new CVorlindelDoc;
        CChildFrame* pChild = Frame()->CreateChildFrame(pDoc);
        pDoc->SetTitle(path);
        pDoc->OnNewDocument(0);
        return pChild->GetView();
    }

    QTemporaryDir m_tmp;
    // Collects the texts and captions of message boxes. Tests compare the whole list, so a box too
    // many fails as surely as a missing one; a test with several steps calls Clear between them.
    MessageRecorder m_boxes;
    std::unique_ptr<CMainFrame> m_frame;
};

// Walks the live menu for each table row instead of comparing two lists, so a row at the wrong
// place fails with its own path or ID in the message.
TEST_F(FrameTest, MenuBarFollowsTheCaptionTable)
{
    QMenuBar* pBar = Frame()->menuBar();
    // Walk the bar as the table counts it: separators take no position.
    auto controls = [](const QList<QAction*>& actions) {
        QList<QAction*> out;
        for (QAction* a : actions)
            if (!a->isSeparator())
                out << a;
        return out;
    };
    // Counts the rows that were really compared. The total is checked after the loop, so a table
    // that lost rows cannot pass merely because the remaining ones match.
    size_t nRows = 0;
    for (size_t i = 0; i < g_nMainMenuRows; ++i) {
        const struMenuRow& row = g_aMainMenuRows[i];
        if (row.nKind == MENU_SEPARATOR)
            continue;
        ++nRows;
        // The popup at the row's path.
        const QStringList steps = QString(row.pszPosition).split('.');
        QList<QAction*> level = controls(pBar->actions());
        QMenu* pMenu = nullptr;
        // Each step indexes the controls of the level reached so far and then descends. For "1.15"
        // that is control 1 of the bar, then control 15 of its menu. A popup row's path leads to
        // the popup itself, a command row's path to the popup that holds the command, so every
        // step must land on a menu.
        for (const QString& step : steps) {
            const int pos = step.toInt();
            ASSERT_LT(pos, level.size()) << row.pszPosition;
            pMenu = level[pos]->menu();
            ASSERT_NE(pMenu, nullptr) << row.pszPosition;
            level = controls(pMenu->actions());
        }
        if (row.nKind == MENU_POPUP) {
            EXPECT_EQ(pMenu->title(), QString::fromUtf8(row.pszCaption)) << row.pszPosition;
            continue;
        }
        QAction* pFound = nullptr;
        // Actions that open a submenu are passed over; only real commands are compared by the ID
        // in their data.
        for (QAction* a : level)
            if (!a->menu() && a->data().toInt() == row.nID)
                pFound = a;
        ASSERT_NE(pFound, nullptr) << row.nID;
        // A caption whose key text names no key shows the key that runs it.
        EXPECT_EQ(pFound->text(), row.nID == 33010 ? QString("Jump to the Right Word\tCtrl + Right")
                                                   : QString::fromUtf8(row.pszCaption))
            << row.nID;
        EXPECT_EQ(pFound->statusTip(), QString::fromUtf8(row.pszDescription)) << row.nID;
    }
    EXPECT_EQ(nRows, 124u);
    ASSERT_EQ(controls(pBar->actions()).size(), 9);
    EXPECT_EQ(controls(pBar->actions())[6]->menu()->title(), "Confi&gure");
    // Popups and commands sit at their positions: 1.15 is the sixteenth
    // control of Edit.
    EXPECT_EQ(controls(controls(pBar->actions())[1]->menu()->actions())[15]->menu()->title(), "Tabs and Spaces");
    // Looks the command up by ID, without a path, to show that the lookup and the menu agree.
    EXPECT_EQ(Frame()->GetCommand(32851)->text(), "Change &Language...");
}

// The shared cases get two callbacks: one that builds a fresh, untranslated bar and one that
// translates it.
TEST_F(FrameTest, MenuTranslationCases)
{
    ExpectMenuTranslationCases(
        [this] {
            // The old frame must go, or Frame() would hand back the bar the previous case has
            // already translated.
            m_frame.reset();
            g_pMainFrame = nullptr;
            return Frame()->menuBar();
        },
        [this](QMenuBar*) { Frame()->TranslateMenus(); });
}

TEST_F(FrameTest, FrameCreationTranslatesMenuAndButtonsAlike)
{
    // Loaded before the first call of Frame(), because the translation under test happens while
    // the frame is created; nothing here calls TranslateMenus or TranslateToolBars.
    LoadMenuTestLanguage();
    // Without a TAB the English shortcut text stays.
    EXPECT_EQ(Frame()->GetCommand(57600)->text(), "&Neu\tCtrl+N");
    EXPECT_EQ(Frame()->GetCommand(57603)->text(), "&Speichern\tStrg+S");
    EXPECT_EQ(MenuAtPath(Frame()->menuBar(), "1")->title(), "&Bearbeiten");
    // The buttons take the table's translated caption and description, as
    // the menu has them.
    QAction* pSave = nullptr;
    // Several bars may carry a command, so the button is looked for on the Standard bar by the ID
    // in its data.
    for (QAction* pAction : Frame()->GetToolBar(128)->actions())
        if (pAction->data().toInt() == 57603)
            pSave = pAction;
    ASSERT_NE(pSave, nullptr);
    // The button text is the translated menu caption without its ampersand and without the key
    // after the tab: "&Speichern\tStrg+S" becomes "Speichern".
    EXPECT_EQ(pSave->text(), "Speichern");
    EXPECT_EQ(pSave->toolTip(), "Save");  // the button's own text, untranslated here
    EXPECT_EQ(pSave->statusTip(), "Speichert das Dokument");
}

TEST_F(FrameTest, ToolBarButtonsTakeTheirOwnTooltipsAndDescriptions)
{
    // Finds a button by bar and ID, the same pair that keys the text table. Separators are passed
    // over, and a missing button gives null, which the callers assert on.
    auto button = [this](int nBar, int nID) -> QAction* {
        for (QAction* pAction : Frame()->GetToolBar(nBar)->actions())
            if (!pAction->isSeparator() && pAction->data().toInt() == nID)
                return pAction;
        return nullptr;
    };
    // Counts the table rows for each bar, so that the loop is known to have covered 23, 7 and 11
    // buttons and not a shortened table.
    std::map<int, int> perBar;
    for (const struToolBarText& row : g_aToolBarTexts) {
        ++perBar[row.nBar];
        QAction* pButton = button(row.nBar, row.nID);
        ASSERT_NE(pButton, nullptr) << row.nID;
        EXPECT_EQ(pButton->toolTip(), row.pszTooltip) << row.nID;
        EXPECT_EQ(pButton->statusTip(), row.pszDescription) << row.nID;
    }
    EXPECT_EQ(perBar, (std::map<int, int>{{128, 23}, {238, 7}, {240, 11}}));
    EXPECT_EQ(button(128, 57600)->toolTip(), "New file");
    EXPECT_EQ(button(128, 57600)->statusTip(), "Create a new document");
    // The menu and the bar describe one command differently.
    EXPECT_EQ(button(238, 32866)->statusTip(), "Save the active file as encrypted file");
    EXPECT_EQ(Frame()->GetCommand(32866)->statusTip(), "Save as encrypted file");

    // A removed button is skipped; a copy on another bar keeps its texts.
    QAction* pUndo = button(128, 57643);
    // removeAction takes the action off the bar without deleting it. The translation below must
    // then pass over the table row that finds no button.
    Frame()->GetToolBar(128)->removeAction(pUndo);
    // The copy carries the ID of New on the Edit bar, while the table has that ID under the
    // Standard bar. Since rows go by bar and ID together, its tooltip must stay "mine" and its
    // description empty.
    QAction* pCopy = Frame()->GetToolBar(240)->addAction(QStringLiteral("copy"));
    pCopy->setData(57600);
    pCopy->setToolTip(QStringLiteral("mine"));
    g_mapLanguage.insert(QStringLiteral("New file"), QStringLiteral("Neue Datei"));
    g_mapLanguage.insert(QStringLiteral("Create a new document"), QStringLiteral("Erstellt ein neues Dokument"));
    // Called directly, because the frame already exists and the translations were added after its
    // creation. The language map is keyed by the English text.
    Frame()->TranslateToolBars();
    EXPECT_EQ(button(128, 57600)->toolTip(), "Neue Datei");
    EXPECT_EQ(button(128, 57600)->statusTip(), "Erstellt ein neues Dokument");
    EXPECT_EQ(pCopy->toolTip(), "mine");
    EXPECT_EQ(pCopy->statusTip(), "");
    // The language map is global; left filled, it would translate the frames of later tests.
    g_mapLanguage.clear();
}

TEST_F(FrameTest, ToolBarsHoldTheirButtonsAndTheStatusBarTwelvePanes)
{
    // The order matters: the same index b picks the expected title here and the button table in
    // g_aToolBars.
    const std::vector<std::pair<int, QString>> bars = {{128, "Standard"}, {238, "Encryption/Decryption"}, {240, "Edit"}};
    for (size_t b = 0; b < bars.size(); ++b) {
        QToolBar* pBar = Frame()->GetToolBar(bars[b].first);
        ASSERT_NE(pBar, nullptr);
        EXPECT_EQ(pBar->windowTitle(), bars[b].second);
        EXPECT_EQ(Frame()->toolBarArea(pBar), Qt::TopToolBarArea);
        std::vector<int> ids;
        // The tables write a separator as 0, so the bar's separators are turned into 0 before the
        // sequences are compared. This checks the grouping as well as the order of the buttons.
        for (QAction* a : pBar->actions())
            ids.push_back(a->isSeparator() ? 0 : a->data().toInt());
        const struToolBar& table = g_aToolBars[b];
        EXPECT_EQ(ids, std::vector<int>(table.pButtons, table.pButtons + table.nButtons)) << table.nID;
    }
    // The 29 actions include the separators, unlike the button counts of the tooltip table.
    EXPECT_EQ(Frame()->GetToolBar(128)->actions().size(), 29);
    // The labels are found by object name, "Pane" followed by digits only, so other labels in the
    // frame do not count.
    EXPECT_EQ(Frame()->findChildren<QLabel*>(QRegularExpression("^Pane\\d+$")).size(), 12);
    EXPECT_EQ(Frame()->GetStatusPaneText(10), "INS");

    // The status panes of a format word, and the size and position.
    Frame()->SetStatusFormat(MakeFileFormat(ENCODING_UTF16BE, 0, LINE_END_UNIX) | EF_COLUMN_MODE, "YES");
    EXPECT_EQ(Frame()->GetStatusPaneText(1), "UNIX");
    EXPECT_EQ(Frame()->GetStatusPaneText(2), "UTF16 Big Endian");
    EXPECT_EQ(Frame()->GetStatusPaneText(3), "BOM: YES");
    EXPECT_EQ(Frame()->GetStatusPaneText(8), "Column Mode");
    // An encoding value without a name shows as Unknown, and an empty BOM text leaves the pane
    // wholly empty, without the "BOM: " label.
    Frame()->SetStatusFormat(0x60000, "");
    EXPECT_EQ(Frame()->GetStatusPaneText(2), "Unknown");
    EXPECT_EQ(Frame()->GetStatusPaneText(3), "");
    // The size is above 4294967295, so it would come out wrong if any step kept it in 32 bits.
    // Line and column are passed from zero and shown from one.
    Frame()->SetStatusSize(12345678901LL);
    Frame()->SetStatusPosition(0, 0);
    EXPECT_EQ(Frame()->GetStatusPaneText(5), "Size: 12345678901");
    EXPECT_EQ(Frame()->GetStatusPaneText(6), "Line: 1");
    EXPECT_EQ(Frame()->GetStatusPaneText(7), "Col: 1");
}

// Buttons take their pictures from the icon theme (the fallback theme when
// the desktop names none); a command without a fitting icon shows a picture
// of a few letters, so every button is icon-sized.
TEST_F(FrameTest, ToolBarButtonsShowAThemeIconOrLettersAndNoTwoOfABarLookAlike)
{
    for (int nBar : {128, 238, 240}) {
        QToolBar* pBar = Frame()->GetToolBar(nBar);
        ASSERT_NE(pBar, nullptr);
        // Maps the pixels of each picture to the button that showed them first. The map is new for
        // each bar, so the same picture may appear on two bars but not twice on one.
        std::map<QByteArray, QString> looks;
        for (QAction* a : pBar->actions()) {
            if (a->isSeparator())
                continue;
            auto* pButton = qobject_cast<QToolButton*>(pBar->widgetForAction(a));
            ASSERT_NE(pButton, nullptr) << a->text().toStdString();
            ASSERT_FALSE(a->icon().isNull()) << a->text().toStdString();
            // A button that fell back to its caption would be much wider than its icon; 16 pixels
            // are allowed for the button's own margins.
            EXPECT_LE(pButton->sizeHint().width(), pBar->iconSize().width() + 16) << a->text().toStdString();
            const QImage img = a->icon().pixmap(pBar->iconSize()).toImage();
            EXPECT_FALSE(img.isNull());
            // The byte array copies the pixels, so the key stays valid after the image is gone.
            const QByteArray look(reinterpret_cast<const char*>(img.constBits()), img.sizeInBytes());
            // emplace leaves an existing entry in place and reports false; the iterator then
            // points at the earlier button, whose name goes into the failure text.
            const auto [it, bNew] = looks.emplace(look, a->text());
            EXPECT_TRUE(bNew) << nBar << ": " << a->text().toStdString() << " looks like " << it->second.toStdString();
        }
    }
    // The common commands have their pictures, here from the fallback theme.
    for (int nID : {57600, 57601, 57603, 57643, 57644, 57635, 57634, 57637, 32781, 32780, 32845}) {
        // The actions carry their command ID as object name, so they can be found without walking
        // the bar.
        QAction* pButton = Frame()->GetToolBar(128)->findChild<QAction*>(QString::number(nID));
        ASSERT_NE(pButton, nullptr) << nID;
        EXPECT_FALSE(pButton->icon().isNull()) << nID << " " << CommandIconName(nID);
    }
    // The menus show the same pictures.
    for (int nID : {57600, 57607, 57643}) {
        const QList<QAction*> items = Frame()->menuBar()->findChildren<QAction*>(QString::number(nID));
        ASSERT_FALSE(items.isEmpty()) << nID;
        // Compares the icon's theme name, not its pixels, so the menu and CommandIconName must
        // agree whatever theme supplies the picture.
        EXPECT_EQ(items.first()->icon().name(), QString::fromLatin1(CommandIconName(nID)));
    }
}

TEST_F(FrameTest, FirstStartLayoutAndTheLayoutSavedUnderThisVersion)
{
    // The frame has to be on the screen: the checks below use visible regions and widths, which
    // mean nothing for a window that was never shown.
    Frame()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Frame()));
    QApplication::processEvents();
    // Two groups of three tabbed panes, one at the left and one at the bottom. In each group
    // exactly one pane is in front.
    const struct {
        int id;
        Qt::DockWidgetArea area;
        bool front;
    } panes[] = {
        {32825, Qt::LeftDockWidgetArea, true},    {32883, Qt::LeftDockWidgetArea, false},
        {32917, Qt::LeftDockWidgetArea, false},   {32826, Qt::BottomDockWidgetArea, true},
        {32910, Qt::BottomDockWidgetArea, false}, {32864, Qt::BottomDockWidgetArea, false},
    };
    for (const auto& p : panes) {
        QDockWidget* pDock = Frame()->GetPane(p.id);
        ASSERT_NE(pDock, nullptr);
        EXPECT_EQ(pDock->objectName(), QString::number(p.id));
        EXPECT_EQ(Frame()->dockWidgetArea(pDock), p.area) << p.id;
        // A pane behind another tab still belongs to the layout but has an empty visible region,
        // which tells it from the one in front.
        EXPECT_EQ(!pDock->visibleRegion().isEmpty(), p.front) << p.id;
        // The list leaves out the pane asked about, so a group of three gives 2.
        EXPECT_EQ(Frame()->tabifiedDockWidgets(pDock).size(), 2) << p.id;
    }
    EXPECT_EQ(Frame()->GetPane(32825)->windowTitle(), "File Tree Window");
    // 200, or more where its tabs' titles need it, up to a third of the
    // frame.
    EXPECT_GE(Frame()->GetPane(32825)->width(), 200);
    EXPECT_LE(Frame()->GetPane(32825)->width(), Frame()->width() / 3);
    // The 120 rows of the bottom group include its tab strip.
    EXPECT_LE(Frame()->GetPane(32826)->height(), 120);
    EXPECT_GT(Frame()->GetPane(32826)->height(), 80);

    // A layout saved on close under 8.7.0 comes back; one under another
    // version is not read.
    Frame()->addDockWidget(Qt::RightDockWidgetArea, Frame()->GetPane(32864));
    Frame()->close();
    m_frame.reset();
    EXPECT_EQ(Frame()->dockWidgetArea(Frame()->GetPane(32864)), Qt::RightDockWidgetArea);
    // A pane left floating comes back a window that stays above the frame,
    // on the screen though it was left reaching past its bottom.
    Frame()->GetPane(32883)->setFloating(true);
    // The pane would reach down to 2300, past the bottom of an ordinary screen, so bringing it
    // back needs more than restoring its numbers.
    Frame()->GetPane(32883)->setGeometry(40, 300, 200, 2000);
    Frame()->close();
    m_frame.reset();
    QDockWidget* pFloating = Frame()->GetPane(32883);
    QApplication::processEvents();
    EXPECT_FALSE(pFloating->isVisible()) << "it waits for the frame's window";
    Frame()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Frame()));
    ASSERT_TRUE(QTest::qWaitFor([pFloating] { return pFloating->isVisible(); }));
    EXPECT_TRUE(pFloating->isFloating());
    // Waits, because the window gets its final place from the event loop. The frame geometry is
    // used, so the title bar and borders must fit on the screen too.
    QTRY_VERIFY(pFloating->screen()->availableGeometry().contains(pFloating->frameGeometry()));
    ASSERT_NE(pFloating->windowHandle(), nullptr);
    // The transient parent is what makes the window system keep the floating pane above the frame.
    EXPECT_EQ(pFloating->windowHandle()->transientParent(), Frame()->windowHandle());
    m_frame.reset();
    {
        // The saved state moves to another version's key and the current group is removed, so the
        // next frame finds nothing of its own and pane 32864 is back at the bottom. The inner
        // block ends the settings object, which writes the file before that frame reads it.
        QSettings profile(ProfilePath(), QSettings::IniFormat);
        profile.setValue("Corvantis 8.6.0/State", profile.value("Corvantis 8.7.0/State"));
        profile.remove("Corvantis 8.7.0");
    }
    EXPECT_EQ(Frame()->dockWidgetArea(Frame()->GetPane(32864)), Qt::BottomDockWidgetArea);
}

// At the common screen sizes the Standard bar shows its editing buttons
// (the bars overflowed into the extension menu), the left panes' tabs show
// their whole titles (all at once where the frame has room), and nothing
// was elided to "F...".
TEST_F(FrameTest, AtCommonSizesTheEditButtonsShowAndThePaneTabsAreReadable)
{
    // A third of the frame, the limit for the left group, is 341 pixels at the first size and 466
    // at the second.
    for (const QSize size : {QSize(1024, 768), QSize(1400, 900)}) {
        SCOPED_TRACE(size.width());
        // Each size gets a frame of its own, resized before it is shown, so the layout is worked
        // out for that size and not adjusted from the other.
        m_frame.reset();
        Frame()->resize(size);
        Frame()->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Frame()));
        QToolBar* pStandard = Frame()->GetToolBar(128);
        for (int nID : {57635, 57634, 57637}) {
            QWidget* pButton = pStandard->widgetForAction(pStandard->findChild<QAction*>(QString::number(nID)));
            ASSERT_NE(pButton, nullptr) << nID;
            QTRY_VERIFY2(pButton->isVisible(), qPrintable(QString::number(nID)));
            // The button's geometry is relative to its bar, so this finds a button cut off by the
            // bar. The next check maps it into the frame, which finds a bar that itself runs past
            // the frame's edge.
            EXPECT_TRUE(pStandard->rect().contains(pButton->geometry())) << nID;
            EXPECT_TRUE(Frame()->rect().contains(QRect(pButton->mapTo(Frame(), QPoint()), pButton->size()))) << nID;
        }
        // Every bar fits its row: nothing went into an extension menu.
        for (int nBar : {128, 238, 240}) {
            QToolBar* pBar = Frame()->GetToolBar(nBar);
            for (QAction* a : pBar->actions()) {
                if (!a->isSeparator()) {
                    EXPECT_TRUE(pBar->widgetForAction(a)->isVisible()) << nBar << " " << a->text().toStdString();
                }
            }
        }
        QTabBar* pTabs = nullptr;
        // The tab bars of docked panes are children of the main window without a name to look for,
        // so the left group is known by its parent, its three tabs and its first title.
        for (QTabBar* pBar : Frame()->findChildren<QTabBar*>())
            if (pBar->parentWidget() == Frame() && pBar->isVisible() && pBar->count() == 3 &&
                pBar->tabText(0) == "File Tree Window")
                pTabs = pBar;
        ASSERT_NE(pTabs, nullptr);
        // The first start's sizes come from the event loop: the group widens
        // to hold all its tabs, up to a third of the frame; where that holds
        // them (1400), every title shows whole with the first tab in front.
        QTRY_VERIFY(Frame()->GetPane(32825)->width() > 200 &&
                    Frame()->GetPane(32825)->width() <= Frame()->width() / 3);
        for (int i = 0; i < pTabs->count(); ++i) {
            // A tab narrower than its title would have to shorten the text, so the tab must be at
            // least as wide as the text drawn in the bar's font.
            EXPECT_GE(pTabs->tabRect(i).width(), pTabs->fontMetrics().horizontalAdvance(pTabs->tabText(i)))
                << pTabs->tabText(i).toStdString();
            // At the smaller size a third of the frame may not hold three titles, so there only
            // the width of each tab is required, not that all are in view together.
            if (size.width() >= 1400) {
                EXPECT_TRUE(pTabs->rect().contains(pTabs->tabRect(i))) << pTabs->tabText(i).toStdString();
            }
        }
        // Each tab in front is whole in view.
        for (int i = 0; i < pTabs->count(); ++i) {
            // Selecting a tab makes the bar scroll to it, so even a group too narrow for all
            // titles must show the selected one whole.
            pTabs->setCurrentIndex(i);
            QApplication::processEvents();
            EXPECT_TRUE(pTabs->rect().contains(pTabs->tabRect(i))) << pTabs->tabText(i).toStdString();
        }
    }
}

TEST_F(FrameTest, OutputWindowByBit0x400AndTheBlinkTimer)
{
    Frame()->show();
    EXPECT_NE(Frame()->GetOutputWindow(0), Frame()->GetOutputWindow(0x400));
    // 0x3FF sets every bit below 0x400, so this shows that only the one bit chooses the window and
    // the other flags do not disturb it.
    EXPECT_EQ(Frame()->GetOutputWindow(0x3FF), Frame()->GetOutputWindow(0));
    EXPECT_EQ(Frame()->GetPane(32910)->widget(), Frame()->GetOutputWindow(0x400));
    // Both output panes are tabs of the bottom group, so bringing one to the front must hide the
    // other.
    Frame()->ShowOutputPane(0x400);
    EXPECT_FALSE(Frame()->GetPane(32910)->visibleRegion().isEmpty());
    EXPECT_TRUE(Frame()->GetPane(32826)->visibleRegion().isEmpty());

    auto* pTimer = Frame()->findChild<QTimer*>("BlinkTimer");
    ASSERT_NE(pTimer, nullptr);
    EXPECT_TRUE(pTimer->isActive());
    EXPECT_EQ(pTimer->interval(), 500);
}

TEST_F(FrameTest, HexInputPopupIsTheFramesAndStartsHidden)
{
    Frame()->show();
    auto* pPopup = dynamic_cast<CDlgHexInput*>(Frame()->GetHexInputBar());
    ASSERT_NE(pPopup, nullptr);
    EXPECT_FALSE(pPopup->isVisible());
    auto* pEdit = pPopup->findChild<QLineEdit*>(QStringLiteral("1053"));
    ASSERT_NE(pEdit, nullptr);

    // A first digit in a hex window waits in the frame's popup; the second
    // takes it, and activating a document from the lists drops it.
    CEditBin bin;
    // The flag puts this loose editor into the hex area, where typed characters are taken as
    // digits of a byte. It belongs to no document, yet its digit shows in the frame's popup.
    bin.m_nEditFlags |= EF_HEX_AREA;
    char16_t out[4];
    // -1 means that the digit waits and there is nothing to insert yet. The second digit returns
    // 2, the number of characters put into the buffer, which ends with a zero so that it can be
    // read as a string.
    EXPECT_EQ(bin.TranslateTypedChar(u'4', out), -1);
    EXPECT_TRUE(pPopup->isVisible());
    EXPECT_EQ(pEdit->text(), QStringLiteral("4"));
    EXPECT_EQ(bin.TranslateTypedChar(u'F', out), 2);
    EXPECT_EQ(std::u16string(out), u"4F");
    EXPECT_FALSE(pPopup->isVisible());
    EXPECT_TRUE(pEdit->text().isEmpty());

    bin.TranslateTypedChar(u'7', out);
    // With the waiting 7 dropped, the 1 is again a first digit and returns -1. Had the 7 been
    // kept, the two would have made the byte 71.
    Frame()->ShowHexInputBar(0, QString());
    EXPECT_FALSE(pPopup->isVisible());
    EXPECT_EQ(bin.TranslateTypedChar(u'1', out), -1);
    EXPECT_EQ(pEdit->text(), QStringLiteral("1"));
    // Drops the digit still waiting, so that it cannot pair up with a later one.
    Frame()->ShowHexInputBar(0, QString());
}

TEST_F(FrameTest, ThemeCommandsStoreTheThemeAndSetItsColours)
{
    // Each row gives the command, the stored value, the theme number and the two colour entries
    // the theme uses. The entries follow the number: theme 2 takes 2 + 8 = 10 for the margin and 2
    // + 15 = 17 for the hex text.
    const struct {
        int command;
        const char* value;
        int theme;
        int margin;
        int hex;
    } cases[] = {
        {32920, "OFFICE2007", 2, 10, 17},
        {32915, "VISUAL_STUDIO", 3, 11, 18},
        {32979, "WINDOWS_CLASSIC", 4, 12, 19},
        {32914, "OFFICE2003", 1, 9, 16},
    };
    // Gives each entry its own grey, 0x0B0B0B for entry 11 for example, so a colour taken from the
    // wrong entry cannot match by chance.
    for (int i = 0; i < COLOR_COUNT; ++i)
        g_crColors[i] = uint32_t(0x010101 * i);
    for (const auto& c : cases) {
        EXPECT_EQ(Frame()->OnCommand(c.command), 1);
        EXPECT_EQ(CGlobalComponent::GetConfigValue("CORVANTIS_THEME"), c.value);
        EXPECT_EQ(g_nTheme, c.theme);
        EXPECT_EQ(g_crLineIndexBackground, g_crColors[c.margin]);
        EXPECT_EQ(g_crHexTextBackground, g_crColors[c.hex]);
        // The right item adds 1 and a wrong one 100, so the sum is 1 only when the chosen theme is
        // checked and the other three are not.
        int checked = 0;
        for (int id : {32914, 32920, 32915, 32979})
            checked += Frame()->GetCommand(id)->isChecked() ? (id == c.command ? 1 : 100) : 0;
        EXPECT_EQ(checked, 1) << c.value;
    }
    // The desktop's look changed: applied again, not stored.
    Frame()->OnCommand(32915);
    // The stored name is made to differ from the theme in force, and the margin colour is cleared.
    // After the event the theme is still 3 and its colour is back, which shows that the frame
    // reapplied the running theme and neither read nor wrote the stored one.
    CGlobalComponent::SetConfigValue("CORVANTIS_THEME", "OFFICE2003");
    g_crLineIndexBackground = 0;
    QEvent change(QEvent::ThemeChange);
    QApplication::sendEvent(Frame(), &change);
    EXPECT_EQ(g_nTheme, 3);
    EXPECT_EQ(g_crLineIndexBackground, g_crColors[11]);
    EXPECT_EQ(CGlobalComponent::GetConfigValue("CORVANTIS_THEME"), "OFFICE2003");
}

TEST_F(FrameTest, ThemeReachesEveryCompareWindowOnceAndTheActiveOneIsForgotten)
{
    // A compare window reduced to a counter of ApplyTheme calls; the rest of the interface does
    // nothing.
    struct Compare : CViewCompareFrame {
        void CloseFrame() override {}
        void Recompare(CVorlindelView*) override {}
        void SyncScroll(CVorlindelView*, int, int64_t, int, int) override {}
        void SetActiveCmpView(CVorlindelView*) override {}
        CVorlindelView* GetActiveCmpView() override { return nullptr; }
        void UpdateFindPanels() override {}
        void ShowFrame(int) override {}
        void ApplyTheme() override { ++applied; }
        int applied = 0;
    } a, b;
    CVorlindelView* pFirst = OpenDocument("one\r\n", "first.txt");
    CVorlindelView* pSecond = OpenDocument("two\r\n", "second.txt");
    // a compares the two documents, b one document with itself.
    pFirst->m_listCmpFrames = {&a, &b, &b};
    pSecond->m_listCmpFrames = {&a};
    Frame()->OnCommand(32915);
    EXPECT_EQ(a.applied, 1);
    EXPECT_EQ(b.applied, 1);

    Frame()->SetActiveCompareFrame(&a);
    // Forgetting a window that is not the active one leaves the active one alone.
    Frame()->ForgetCompareFrame(&b);
    EXPECT_EQ(Frame()->GetActiveCompareFrame(), &a);
    Frame()->ForgetCompareFrame(&a);
    EXPECT_EQ(Frame()->GetActiveCompareFrame(), nullptr);
    // The lists hold pointers to locals of this test. They are emptied here because the views live
    // on until TearDown, when a and b are already gone.
    pFirst->m_listCmpFrames.clear();
    pSecond->m_listCmpFrames.clear();
}

TEST_F(FrameTest, CloseFromAViewsPopupMenuClosesThatViewsDocument)
{
    CVorlindelView* pFirst = OpenDocument("one\r\n", "first.txt");
    OpenDocument("two\r\n", "second.txt");
    ASSERT_EQ(Frame()->GetDocumentPaths().size(), 2);
    // The second document is the active one; the menu was the first's.
    EXPECT_EQ(pFirst->RunContextCommand(ID_FILE_CLOSE), 1);
    // The test runs no event loop of its own, so deletions put off by the close are carried out by
    // hand before the documents are counted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(Frame()->GetDocumentPaths(), QStringList{m_tmp.path() + "/second.txt"});

    g_arrFileGroupNames = {"G1", "G2"};
    EXPECT_EQ(Frame()->GetFileGroupNames(), (QStringList{"G1", "G2"}));
    // The group names are global and would appear in later frames if they stayed.
    g_arrFileGroupNames.clear();
}

TEST_F(FrameTest, SetFontWritesTheFileAndDropsTheWidthCache)
{
    // Each file gets content that no real run would write, so a file that was rewritten or removed
    // can be told from one left alone.
    Write(Data("FONT_WIDTH.DATA"), "cache");
    Write(Data("PRINT_FONT.XML"), "print");
    Write(Data("PRINT_FONT_WIDTH.DATA"), "print cache");
    SetFontChooserForTests([](const struChosenFont&, struChosenFont& chosen) {
        // The face name holds an ampersand and quotes, which must be escaped in the XML attribute
        // and come back unescaped in the global. The values are face, weight, italic, height and
        // character set.
        chosen = {"Deja&Vu \"Mono\"", 700, 1, -16, 0};
        return true;
    });
    Frame()->OnCommand(ID_SET_FONT);
    EXPECT_EQ(Read(Data("FONT.XML")),
              "<CV Name=\"Deja&amp;Vu &quot;Mono&quot;\" Weight=\"700\" Italic=\"1\" Height=\"-16\" CharSet=\"0\"/>");
    // Dropped, then written again by the new font's measuring.
    EXPECT_NE(Read(Data("FONT_WIDTH.DATA")), "cache");
    EXPECT_EQ(g_strFontFace[FONT_ENTRY_EDITOR], "Deja&Vu \"Mono\"");
    EXPECT_EQ(g_nFontHeight[FONT_ENTRY_EDITOR], -16);
    EXPECT_EQ(Read(Data("PRINT_FONT.XML")), "print");
    EXPECT_EQ(Read(Data("PRINT_FONT_WIDTH.DATA")), "print cache");
    EXPECT_TRUE(m_boxes.texts.isEmpty());

    // Set Print Font touches only the print font's files.
    const QByteArray editorFile = Read(Data("FONT.XML"));
    Write(Data("FONT_WIDTH.DATA"), "cache");
    const QString editorFace = GetEditorFont()->family();
    // Set as if a print font had been made. The command must clear it, as that font no longer
    // matches the chosen one.
    g_bPrinterFontMade = 1;
    SetFontChooserForTests([](const struChosenFont&, struChosenFont& chosen) {
        chosen = {"Courier", 400, 0, -12, 0};
        return true;
    });
    Frame()->OnCommand(ID_SET_PRINT_FONT);
    EXPECT_EQ(Read(Data("PRINT_FONT.XML")),
              "<CV Name=\"Courier\" Weight=\"400\" Italic=\"0\" Height=\"-12\" CharSet=\"0\"/>");
    EXPECT_FALSE(QFile::exists(Data("PRINT_FONT_WIDTH.DATA")));
    EXPECT_EQ(Read(Data("FONT.XML")), editorFile);
    EXPECT_EQ(Read(Data("FONT_WIDTH.DATA")), "cache");
    EXPECT_EQ(GetEditorFont()->family(), editorFace);
    EXPECT_EQ(g_strFontFace[FONT_ENTRY_PRINT], "Courier");
    EXPECT_EQ(g_bPrinterFontMade, 0);

    // Cancelled: nothing changes.
    SetFontChooserForTests([](const struChosenFont&, struChosenFont&) { return false; });
    // With the chooser answering false the command must write nothing, even though it ran as far
    // as asking.
    Frame()->OnCommand(ID_SET_FONT);
    EXPECT_EQ(Read(Data("FONT.XML")), editorFile);
}

// The font dialog itself, for a stored face that is not installed: it opens
// on the stored style, so changing only the size keeps it.
TEST_F(FrameTest, SetFontWithAMissingFaceKeepsTheStoredStyle)
{
    // An empty chooser gives way to the real dialog, which the other font tests avoid.
    SetFontChooserForTests({});
    QTimer watchdog;
    CloseModalWindowsOnTimeout(watchdog, "the font dialog stayed open");
    watchdog.start();
    const struct {
        int nWeight;
        int bItalic;
    } cases[] = {{400, 0}, {700, 0}, {400, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.nWeight << " " << c.bItalic);
        g_strFontFace[FONT_ENTRY_EDITOR] = "No Such Face Anywhere";
        g_nFontWeight[FONT_ENTRY_EDITOR] = c.nWeight;
        g_bFontItalic[FONT_ENTRY_EDITOR] = c.bItalic;
        g_nFontHeight[FONT_ENTRY_EDITOR] = -13;
        bool bShown = false;
        // Registered before the command, since the dialog runs its own event loop and OnCommand
        // returns only once it has closed. An ASSERT in here leaves only the callback, so bShown
        // is checked afterwards to prove that the dialog came up.
        WhenShown([&](QWidget* pWindow) {
            auto* pDialog = qobject_cast<QFontDialog*>(pWindow);
            ASSERT_NE(pDialog, nullptr);
            bShown = true;
            EXPECT_EQ(pDialog->currentFont().italic(), c.bItalic != 0);
            EXPECT_EQ(pDialog->currentFont().weight(), c.nWeight);
            // The size box is the one field that takes typing.
            for (QLineEdit* pEdit : pDialog->findChildren<QLineEdit*>())
                if (!pEdit->isReadOnly()) {
                    // The new size is typed over the old one, so the height -13 must be gone from
                    // the file while weight and italic are those the dialog opened with.
                    pEdit->selectAll();
                    QTest::keyClicks(pEdit, "20");
                }
            pDialog->accept();
        });
        Frame()->OnCommand(ID_SET_FONT);
        ASSERT_TRUE(bShown);
        const QByteArray file = Read(Data("FONT.XML"));
        EXPECT_TRUE(file.contains(QStringLiteral("Weight=\"%1\" Italic=\"%2\"").arg(c.nWeight).arg(c.bItalic).toUtf8()))
            << file.constData();
        EXPECT_FALSE(file.contains("Height=\"-13\"")) << file.constData();
        EXPECT_EQ(g_bFontItalic[FONT_ENTRY_EDITOR], c.bItalic);
    }
}

TEST_F(FrameTest, AWidthCacheThatCannotBeRemovedIsReported)
{
    // A folder in its place cannot be unlinked.
    QFile::remove(Data("FONT_WIDTH.DATA"));
    // The subfolder keeps the folder from being empty, so it cannot be removed as an empty
    // directory either.
    ASSERT_TRUE(QDir().mkpath(Data("FONT_WIDTH.DATA/keep")));
    // Accepts the current font unchanged: choosing a font drops the cache even when nothing
    // differs.
    SetFontChooserForTests([](const struChosenFont& current, struChosenFont& chosen) {
        chosen = current;
        return true;
    });
    Frame()->OnCommand(ID_SET_FONT);
    ASSERT_EQ(m_boxes.texts.size(), 1);
    EXPECT_EQ(m_boxes.texts[0], "IMPORTANT: Corvantis fail to remove file \"FONT_WIDTH.DATA\". Please remove it before "
                                "you re-start Corvantis!!");
    // The failed removal is reported but does not undo the choice; the font file is there.
    EXPECT_TRUE(QFile::exists(Data("FONT.XML")));
}

TEST_F(FrameTest, WordWrapSurvivesAFontAndAThemeChange)
{
    CVorlindelView* pView = OpenDocument("one two three four five six seven eight nine ten\nnext\n");
    // Wrapping depends on the character widths, so both the new font and the theme redo the view's
    // display. The flag must come through each of them.
    pView->OnWordWrap();
    ASSERT_TRUE(pView->GetTextEdit()->m_nEditFlags & EF_WORD_WRAP);
    SetFontChooserForTests([](const struChosenFont& current, struChosenFont& chosen) {
        chosen = current;
        chosen.strFace = "DejaVu Sans Mono";
        chosen.nHeight = -18;
        return true;
    });
    Frame()->OnCommand(ID_SET_FONT);
    EXPECT_TRUE(pView->GetTextEdit()->m_nEditFlags & EF_WORD_WRAP);
    Frame()->OnCommand(ID_THEME_VISUAL_STUDIO);
    EXPECT_TRUE(pView->GetTextEdit()->m_nEditFlags & EF_WORD_WRAP);
    EXPECT_EQ(Frame()->FindDocumentByPath(m_tmp.path() + "/doc.txt"), pView->GetDocument());
}

// "Print Pre&view" of the File menu reaches the active view, whose job runs
// while the preview is open; meanwhile "Set Print Font..." is refused.
TEST_F(FrameTest, PrintPreviewFromTheFileMenuBlocksSetPrintFont)
{
    Frame()->show();
    CVorlindelView* pView = OpenDocument("one\ntwo\n");
    Frame()->ActivateDocumentByPath(pView->GetDocument()->GetFilePath(), ADP_ACTIVATE);
    ASSERT_EQ(Frame()->GetActiveView(), pView);
    bool bChooserAsked = false;
    SetFontChooserForTests([&](const struChosenFont&, struChosenFont&) {
        bChooserAsked = true;
        return false;
    });
    // Starts at -1, a value the flag never takes here, so a callback that was never reached cannot
    // be mistaken for one that saw 0.
    int nPrinting = -1;
    QTimer watchdog;
    CloseModalWindowsOnTimeout(watchdog, "the preview stayed open");
    // Counted from the preview's event loop: making the print font before
    // it takes long on a loaded machine.
    QTimer::singleShot(0, &watchdog, [&watchdog] { watchdog.start(); });
    // Runs inside the preview's event loop, while the view is printing. It tries the font command
    // there and then dismisses the preview, which lets the trigger below return.
    WhenShown([&](QWidget* w) {
        nPrinting = pView->m_bPrinting;
        Frame()->OnCommand(ID_SET_PRINT_FONT);
        static_cast<QDialog*>(w)->reject();
    });
    // The items are brought up to date as the File menu opens.
    Frame()->UpdateCommandUI();
    // A disabled action ignores trigger, which is why the items are updated first. The call blocks
    // until the preview has closed.
    Frame()->GetCommand(57609)->trigger();
    watchdog.stop();
    EXPECT_EQ(nPrinting, 1);
    EXPECT_FALSE(bChooserAsked);
    EXPECT_EQ(m_boxes.texts, QStringList{"Please close the print preview window before perform this operation."});
    // The printing mark goes away with the preview; left set, it would block the view's commands
    // for good.
    EXPECT_EQ(pView->m_bPrinting, 0);
    EXPECT_FALSE(pView->GetTextEdit()->IsBusy());
}

TEST_F(FrameTest, ChangeOfAllDocumentsStopsAfterTheDocumentWhoseQuestionWasCancelled)
{
    CVorlindelView* pFirst = OpenDocument("one\r\ntwo\r\n", "first.txt");
    CVorlindelView* pSecond = OpenDocument("three\r\n", "second.txt");
    g_nFileFormat = MakeFileFormat(ENCODING_ANSI, BOM_NONE, LINE_END_UNIX);
    g_bRelabelOnly = 0;
    // The prompt is global and keeps its answer, so it starts clean here and is reset again at the
    // end of the test.
    g_promptEncodingChange.ResetAnswer();
    Frame()->ChangeEncodingOfAllDocuments();
    for (CVorlindelView* pView : {pFirst, pSecond})
        EXPECT_EQ(pView->GetTextEdit()->GetLineEndStyle(), LINE_END_UNIX);

    // A Cancel answer ends the series after the document that got it.
    g_nFileFormat = MakeFileFormat(ENCODING_ANSI, BOM_NONE, LINE_END_MAC);
    // The answer is filled in beforehand, as if the user had chosen Cancel at the first question.
    g_promptEncodingChange.m_nAnswer = CDlgPrompt::PROMPT_CANCEL;
    Frame()->ChangeEncodingOfAllDocuments();
    // The order in which the documents are visited is not part of the check, so the changed ones
    // are counted: the first visited is converted, the other keeps its UNIX line ends.
    const int nChanged = int(pFirst->GetTextEdit()->GetLineEndStyle() == LINE_END_MAC) +
                         int(pSecond->GetTextEdit()->GetLineEndStyle() == LINE_END_MAC);
    EXPECT_EQ(nChanged, 1);
    g_promptEncodingChange.ResetAnswer();
}

TEST_F(FrameTest, FindAndReplaceShowOneOfTheFourPanels)
{
    CMainFrame* pFrame = Frame();
    // Row i says what panel i must be: whether it only finds or also replaces, and whether it
    // works on the document or on files.
    const struct {
        int bFindOnly, bInFiles;
    } layouts[] = {{1, 0}, {0, 0}, {1, 1}, {0, 1}};
    for (int i = 0; i < 4; ++i) {
        CDlgFindReplace* pPanel = pFrame->GetFindPanel(i);
        ASSERT_NE(pPanel, nullptr);
        EXPECT_FALSE(pPanel->isVisible()) << i;
        EXPECT_EQ(pPanel->m_bFindOnly, layouts[i].bFindOnly) << i;
        EXPECT_EQ(pPanel->m_bInFiles, layouts[i].bInFiles) << i;
    }
    pFrame->show();
    CVorlindelView* pView = OpenDocument("alpha beta\r\n");
    pFrame->ActivateDocumentByPath(pView->GetDocument()->GetFilePath(), ADP_ACTIVATE);
    ASSERT_EQ(pFrame->GetActiveView(), pView);
    // Puts the caret at column 6 and then extends the selection to column 10. In "alpha beta" that
    // covers columns 6 to 9, the word "beta".
    pView->GetTextEdit()->GoToLine(0, 6, 0);
    pView->GetTextEdit()->GoToLine(0, 10, 1);
    const auto visible = [pFrame] {
        std::vector<int> shown;
        for (int i = 0; i < 4; ++i)
            if (pFrame->GetFindPanel(i)->isVisible())
                shown.push_back(i);
        return shown;
    };
    // Each step starts with another panel showing, so opening one must also hide the last. Find
    // comes twice to show that its panel can be returned to.
    const struct {
        int id;
        int panel;
    } steps[] = {{ID_EDIT_REPLACE, FIND_PANEL_REPLACE},
                 {ID_EDIT_FIND, FIND_PANEL_FIND},
                 {32922, FIND_PANEL_FIND_IN_FILES},
                 {32923, FIND_PANEL_REPLACE_IN_FILES},
                 {ID_EDIT_FIND, FIND_PANEL_FIND}};
    for (const auto& step : steps) {
        // Set again before each command, because opening a panel must turn the selection option
        // off every time and not just the first.
        g_bSearchInSelection = 1;
        pFrame->OnCommand(step.id);
        EXPECT_EQ(visible(), std::vector<int>{step.panel}) << step.id;
        EXPECT_EQ(g_bSearchInSelection, 0) << step.id;
    }
    // The panel took the selection as its Find text.
    EXPECT_EQ(pFrame->GetFindPanel(FIND_PANEL_REPLACE)->FindBox()->currentText(), "beta");
    pFrame->GetFindPanel(FIND_PANEL_FIND)->hide();
}

TEST_F(FrameTest, UpdateWalkEnablesAndChecksTheItemsOfTheActiveView)
{
    CMainFrame* pFrame = Frame();
    QAction* pSave = pFrame->GetCommand(ID_FILE_SAVE);
    QAction* pFindNext = pFrame->GetCommand(ID_EDIT_FIND_NEXT);
    QAction* pWrap = pFrame->GetCommand(ID_EDIT_WORD_WRAP);
    QAction* pWrapButton = nullptr;
    for (QAction* pAction : pFrame->GetToolBar(128)->actions())
        if (pAction->data().toInt() == ID_EDIT_WORD_WRAP)
            pWrapButton = pAction;
    ASSERT_TRUE(pSave && pFindNext && pWrap && pWrapButton);
    // No document: the frame's rules hold, and an item no target of the walk
    // handles is disabled (the view's Save), while one the frame handles is
    // enabled.
    pFrame->UpdateCommandUI();
    EXPECT_FALSE(pFindNext->isEnabled());
    EXPECT_FALSE(pSave->isEnabled());
    EXPECT_TRUE(pFrame->GetCommand(ID_SET_FONT)->isEnabled());

    pFrame->show();
    CVorlindelView* pView = OpenDocument("one\r\ntwo\r\n");
    pFrame->OnDocumentOpened(pView->GetDocument()->GetFilePath());
    pFrame->ActivateDocumentByPath(pView->GetDocument()->GetFilePath(), ADP_ACTIVATE);
    ASSERT_EQ(pFrame->GetActiveView(), pView);
    // The menu about to show updates its items.
    auto* pFileMenu = qobject_cast<QMenu*>(pSave->parent());
    ASSERT_NE(pFileMenu, nullptr);
    // Sent by hand in place of opening the menu, which is enough to make its items update.
    emit pFileMenu->aboutToShow();
    EXPECT_FALSE(pSave->isEnabled());

    // An edit shows on the frame's tick.
    CDynamicBuffer* pBuffer = pView->GetBuffer();
    // Changes the buffer directly, past the editor and its notifications, so only the frame's
    // periodic update can notice. The insertion needs the version that PushVersion opens, and
    // Recount brings the totals in line afterwards.
    pBuffer->InsertData(pBuffer->PushVersion(0, 0), 0, "x", 1);
    pBuffer->Recount();
    QElapsedTimer clock;
    clock.start();
    // Polls for up to three seconds, letting the event loop run 20 milliseconds at a time so that
    // the frame's tick can fire.
    while (!pSave->isEnabled() && clock.elapsed() < 3000)
        QTest::qWait(20);
    EXPECT_TRUE(pSave->isEnabled());
    EXPECT_TRUE(pFindNext->isEnabled());

    // After a command its item and button show the new state.
    pWrap->trigger();
    // The new state is shown from the event loop after the command, so the events are handled
    // before item and button are read.
    QCoreApplication::processEvents();
    EXPECT_TRUE(pView->GetTextEdit()->m_nEditFlags & EF_WORD_WRAP);
    EXPECT_TRUE(pWrap->isChecked());
    EXPECT_TRUE(pWrapButton->isChecked());
    // The same command from the button switches wrapping off again and must clear the menu item
    // too.
    pWrapButton->trigger();
    QCoreApplication::processEvents();
    EXPECT_FALSE(pView->GetTextEdit()->m_nEditFlags & EF_WORD_WRAP);
    EXPECT_FALSE(pWrap->isChecked());
}

// ---- Commands ----

// Another running instance: answers every "Corvantis Validation" on its
// socket until it goes.
class OtherInstance {
public:
    // Binds and listens before the thread starts, so a client can connect as soon as the
    // constructor has returned. The address starts zeroed, which also ends the copied path; the
    // path has to fit into sun_path.
    explicit OtherInstance(const QString& path)
    {
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        std::memcpy(addr.sun_path, name.constData(), size_t(name.size()));
        EXPECT_EQ(::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        EXPECT_EQ(::listen(m_fd, 8), 0);
        m_thread = std::thread([this] {
            for (;;) {
                // Serves one connection at a time and waits here between them. A negative result
                // means that the destructor has shut the socket down, and the thread ends.
                const int c = ::accept(m_fd, nullptr, nullptr);
                if (c < 0)
                    return;
                char buf[256];
                std::string line;
                // A stream may deliver the line in pieces, so reading goes on until the newline
                // comes, the client closes or an error occurs.
                while (line.find('\n') == std::string::npos) {
                    const ssize_t n = ::read(c, buf, sizeof buf);
                    if (n <= 0)
                        break;
                    line.append(buf, size_t(n));
                }
                // Answers only a line that begins with the greeting. The 21 bytes of the reply are
                // its 20 characters and the newline.
                if (line.rfind("Corvantis Validation", 0) == 0)
                    (void)!::write(c, "Corvantis Validation\n", 21);
                ::close(c);
            }
        });
    }
    ~OtherInstance()
    {
        ::shutdown(m_fd, SHUT_RDWR);
        // The shutdown before this wakes the thread from accept, without which the join would wait
        // for ever. The descriptor is closed only after the join, so the thread never works on a
        // number that has been given to something else.
        m_thread.join();
        ::close(m_fd);
    }

private:
    int m_fd = -1;
    std::thread m_thread;
};

// A pane window that records the colours the frame gives it.
class ColorPane : public QWidget, public CFileGroupPane, public CRecentFilesPane {
public:
    explicit ColorPane(QWidget* pParent) : QWidget(pParent) {}
    void RefreshGroupList() override {}
    int AddFile(const QString&) override { return 1; }
    // Takes the background first and the text colour second, and keeps both for the test to read.
    void SetColors(uint32_t crBackground, uint32_t crText) override
    {
        m_crBackground = crBackground;
        m_crText = crText;
    }
    uint32_t m_crBackground = 0;
    uint32_t m_crText = 0;
};

// Starts every test with no hooks at all, so a command that depends on one is off until the test
// supplies it.
class FrameCommandTest : public FrameTest {
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        m_savedHooks = g_mainFrameHooks;
        g_mainFrameHooks = CMainFrameHooks();
    }
    void TearDown() override
    {
        // The spies, handlers and factories may hold references to the test's locals, so they are
        // dropped first. The saved hooks return last, once the base class has destroyed the frame.
        SetViewMessageSpyForTests({});
        SetShellOpenHandlerForTests({});
        for (int id : {ID_PANE_FILE_GROUP, ID_PANE_RECENT_FILES})
            SetPaneWindowFactory(id, {});
        FrameTest::TearDown();
        g_mainFrameHooks = m_savedHooks;
    }
    // The view of a document the frame counts and shows active.
    CVorlindelView* OpenActive(const QByteArray& text, const QString& name)
    {
        CVorlindelView* pView = OpenDocument(text, name);
        Frame()->OnDocumentOpened(pView->GetDocument()->GetFilePath());
        Frame()->ActivateDocumentByPath(pView->GetDocument()->GetFilePath(), ADP_ACTIVATE);
        return pView;
    }
    // Asks the frame's update rules directly, without the menu. A rule that leaves the enabled
    // state untouched counts as enabled.
    bool Enabled(int nID)
    {
        CCmdUI cmdUI(nID);
        Frame()->RouteUpdateCommand(nID, &cmdUI);
        return !cmdUI.m_bEnableChanged || cmdUI.m_bEnabled;
    }

    CMainFrameHooks m_savedHooks;
};

TEST_F(FrameCommandTest, EachHookIsReachedByItsCommandAndAnEmptyOneDisablesIt)
{
    CMainFrame* pFrame = Frame();
    QStringList calls;
    QWidget* pSeenParent = nullptr;
    // Makes a hook that notes its name and the parent window it was given. The name is captured by
    // value because the hook outlives this call.
    auto record = [&](const QString& what) {
        return [&, what](QWidget* pParent) {
            calls << what;
            pSeenParent = pParent;
        };
    };
    auto recordResult = [&](const QString& what, int nResult) {
        return [&, what, nResult](QWidget* pParent) {
            calls << what;
            pSeenParent = pParent;
            return nResult;
        };
    };
    // One row for each command: its ID, the step that fills its hook and the name the hook must
    // record. Filling is put off so that the empty state can be checked first.
    struct Case {
        int nID;
        std::function<void()> fill;
        const char* call;
    };
    CMainFrameHooks& hooks = g_mainFrameHooks;
    const Case cases[] = {
        {32785, [&] { hooks.openFromFtp = record("open"); }, "open"},
        {32833, [&] { hooks.editFtpAccounts = record("accounts"); }, "accounts"},
        {32846, [&] { hooks.compareDirectories = record("dirs"); }, "dirs"},
        {32877, [&] { hooks.encryptLocalFiles = record("encrypt"); }, "encrypt"},
        {32863, [&] { hooks.editStringTable = recordResult("strings", IDCANCEL); }, "strings"},
        {32918, [&] { hooks.editFileGroups = recordResult("groups", IDCANCEL); }, "groups"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nID);
        EXPECT_FALSE(pFrame->HandlesCommand(c.nID));
        EXPECT_FALSE(Enabled(c.nID));
        // Without its hook the command is not handled and returns 0; with the hook it returns 1,
        // even where the hook's own answer was Cancel.
        EXPECT_EQ(pFrame->OnCommand(c.nID), 0);
        c.fill();
        EXPECT_TRUE(Enabled(c.nID));
        EXPECT_EQ(pFrame->OnCommand(c.nID), 1);
        EXPECT_EQ(calls, QStringList{c.call});
        EXPECT_EQ(pSeenParent, pFrame);
        calls.clear();
    }

    // Execute Scripts clears the export and selection flags first.
    hooks.executeScripts = [&](QWidget*) {
        // Reads the flags at the moment the hook runs. All three were set to 1 before the command,
        // so "000" shows that they were cleared before the scripts and not after them.
        calls << QStringLiteral("scripts %1%2%3").arg(g_bExportDataOnly).arg(g_bExportCountOnly).arg(g_bSearchInSelection);
        return IDOK;
    };
    // Execute Scripts needs an open document, so one is made before the command.
    OpenActive("x\n", "a.txt");
    g_bExportDataOnly = g_bExportCountOnly = g_bSearchInSelection = 1;
    pFrame->OnCommand(32847);
    EXPECT_EQ(calls, QStringList{"scripts 000"});
    calls.clear();

    // Encrypted files: the password asked first; Cancel asks nothing more.
    QString strPassword;
    hooks.openEncryptedFromFtp = [&](QWidget*, const QString& strTyped) {
        calls << "encrypted";
        strPassword = strTyped;
    };
    // Cancel comes first, then OK. Both rounds fill in the same password twice, so only the button
    // decides, and exactly one call may be recorded.
    for (const bool bOk : {false, true}) {
        WhenShown([bOk](QWidget* pWindow) {
            for (const char* name : {"password", "passwordAgain"})
                pWindow->findChild<QLineEdit*>(name)->setText("s3cret");
            pWindow->findChild<QPushButton*>(bOk ? "ok" : "cancel")->click();
        });
        pFrame->OnCommand(32870);
    }
    EXPECT_EQ(calls, QStringList{"encrypted"});
    EXPECT_EQ(strPassword, "s3cret");
}

TEST_F(FrameCommandTest, EnableRulesOverZeroOneAndTwoDocumentsWithAndWithoutPrinting)
{
    // The test's line tools and scripts exist, so only the rules decide.
    g_mainFrameHooks.lineTools = [](QWidget*, int) { return IDOK; };
    g_mainFrameHooks.executeScripts = [](QWidget*) { return IDOK; };
    // These commands need a document and no preview on the active view; the next group needs only
    // a document. 32797 compares two documents' worth of state and stays enabled with two open,
    // printing or not.
    const int noPreview[] = {32784, 32843, 32847, 32926, 32987};
    const int open[] = {32779, 32782, 57602};
    CMainFrame* pFrame = Frame();
    pFrame->show();
    std::vector<CVorlindelView*> views;
    for (int nDocuments = 0; nDocuments <= 2; ++nDocuments) {
        if (nDocuments > 0)
            views.push_back(OpenActive("x\n", QStringLiteral("d%1.txt").arg(nDocuments)));
        // Each count is tried without and with the printing mark on the newest view, which is the
        // active one. With no document there is no view to mark, so that half is skipped.
        for (const int bPrinting : {0, 1}) {
            if (!views.empty())
                views.back()->m_bPrinting = bPrinting;
            else if (bPrinting)
                continue;
            SCOPED_TRACE(testing::Message() << nDocuments << " documents, printing " << bPrinting);
            EXPECT_EQ(Enabled(32797), nDocuments == 2);
            for (int nID : noPreview)
                EXPECT_EQ(Enabled(nID), nDocuments > 0 && !bPrinting) << nID;
            for (int nID : open)
                EXPECT_EQ(Enabled(nID), nDocuments > 0) << nID;
        }
        // The mark is taken off before the next document opens, so it stays on the active view
        // only for its own round.
        if (!views.empty())
            views.back()->m_bPrinting = 0;
    }

    // Checks: panes by being closed, bars by being shown.
    for (int nID : {32825, 32883, 32917, 32826, 32910, 32864}) {
        for (const bool bShown : {true, false}) {
            pFrame->GetPane(nID)->setVisible(bShown);
            CCmdUI cmdUI(nID);
            pFrame->RouteUpdateCommand(nID, &cmdUI);
            EXPECT_EQ(cmdUI.m_nCheck != 0, bShown) << nID;
        }
    }
    for (const auto& [nID, nBar] : {std::pair{32896, 128}, {32908, 238}, {32909, 240}}) {
        for (const bool bShown : {true, false}) {
            pFrame->GetToolBar(nBar)->setVisible(bShown);
            CCmdUI cmdUI(nID);
            pFrame->RouteUpdateCommand(nID, &cmdUI);
            EXPECT_EQ(cmdUI.m_nCheck != 0, bShown) << nID;
        }
    }
}

TEST_F(FrameCommandTest, APrintingViewStopsItsCommandsWithTheError)
{
    int nSheets = 0, nFonts = 0;
    g_mainFrameHooks.showOptionsSheet = [&](int) {
        ++nSheets;
        return struOptionsSheetResult();
    };
    SetFontChooserForTests([&](const struChosenFont&, struChosenFont&) {
        ++nFonts;
        return false;
    });
    OpenActive("x\n", "a.txt");
    // The second document is the active one, and it alone is marked as printing.
    OpenActive("y\n", "b.txt")->m_bPrinting = 1;
    for (int nID : {32797, 32921, 32992, 32832, 33027}) {
        m_boxes.Clear();
        Frame()->OnCommand(nID);
        EXPECT_EQ(m_boxes.texts, QStringList{"Please close the print preview window before perform this operation."}) << nID;
        EXPECT_EQ(m_boxes.captions, QStringList{"Error"}) << nID;
    }
    // The command is refused before it shows anything: neither the options sheet nor the font
    // chooser was asked for.
    EXPECT_EQ(nSheets, 0);
    EXPECT_EQ(nFonts, 0);
}

TEST_F(FrameCommandTest, AnotherRunningInstanceIsWarnedOfBeforeTheCommandGoesOn)
{
    QDir().mkpath(m_tmp.path() + "/run");
    // The runtime folder is made accessible to its owner alone, as is required of an XDG runtime
    // directory.
    QFile(m_tmp.path() + "/run").setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    setenv("XDG_RUNTIME_DIR", QFile::encodeName(m_tmp.path() + "/run").constData(), 1);
    SetInstanceBoundsForTests(3, 300, 300, 300);
    int nSheets = 0, nLanguages = 0;
    g_mainFrameHooks.showOptionsSheet = [&](int) {
        ++nSheets;
        return struOptionsSheetResult();
    };
    g_mainFrameHooks.chooseLanguageFile = [&](QWidget*) {
        ++nLanguages;
        return IDCANCEL;
    };
    const int commands[] = {32921, 32992, 32851, 32914, 32920, 32915, 32979};
    const QString warning = "It is recommended that you close any other running Corvantis instances before changing "
                            "this configuration. If there are multiple Corvantis instances running, the change you "
                            "made to the configuration of Corvantis might get lost.";
    // This process is itself an instance, so its own server must run and must not be taken for
    // another one in the first round.
    ASSERT_TRUE(StartInstanceServer([](std::function<void()> answer) { answer(); }));
    for (const bool bOther : {false, true}) {
        // Lives for one round of the loop, so its thread and socket are gone before the server is
        // stopped.
        std::unique_ptr<OtherInstance> pOther;
        if (bOther)
            pOther = std::make_unique<OtherInstance>(InstanceSocketDir() + "/" + InstanceSocketKey(g_szDataDir) + "." +
                                                     QString::number(::getppid()));
        for (int nID : commands) {
            m_boxes.Clear();
            Frame()->OnCommand(nID);
            EXPECT_EQ(m_boxes.texts, bOther ? QStringList{warning} : QStringList()) << nID;
            if (bOther) {
                EXPECT_EQ(m_boxes.captions, QStringList{"Corvantis"}) << nID;
            }
        }
    }
    StopInstanceServer();
    SetInstanceBoundsForTests(0, 0, 0, 0);
    // The warning does not stop the command. The two commands that open the sheet ran in both
    // rounds, which makes 4, and the language command ran twice.
    EXPECT_EQ(nSheets, 4);
    EXPECT_EQ(nLanguages, 2);
}

TEST_F(FrameCommandTest, LineToolsLeaveHexAndColumnModeFirst)
{
    std::vector<int> tools;
    g_mainFrameHooks.lineTools = [&](QWidget*, int bExtract) {
        tools.push_back(bExtract);
        return IDOK;
    };
    std::vector<uint32_t> messages;
    // Keeps only the two messages that leave a mode, so other traffic to the views does not
    // disturb the comparison.
    SetViewMessageSpyForTests([&](CVorlindelView*, uint32_t nMsg, uint64_t, int64_t) {
        if (nMsg == WM_LEAVE_HEX_MODE || nMsg == WM_TOGGLE_COLUMN_MODE)
            messages.push_back(nMsg);
    });
    // No editor registered: nothing.
    Frame()->OnCommand(32926);
    EXPECT_TRUE(tools.empty());

    Frame()->show();
    CVorlindelView* pView = OpenActive("one\ntwo\n", "a.txt");
    CEditText* pText = pView->GetTextEdit();
    CEditBin* pHex = pView->GetHexEdit();
    Frame()->SetActiveEdit(pText, pText);
    Frame()->OnCommand(32926);
    Frame()->OnCommand(32987);
    // Both commands share one hook and differ in its argument: 32926 passes 0 and 32987 passes 1.
    EXPECT_EQ(tools, (std::vector<int>{0, 1}));
    EXPECT_TRUE(messages.empty());

    // From column mode.
    tools.clear();
    pView->OnCommand(ID_EDIT_COLUMN_MODE);
    ASSERT_TRUE(pText->m_nEditFlags & EF_COLUMN_MODE);
    // The editor is registered again after the change of mode, so the command is sure to find the
    // text window as the active one.
    Frame()->SetActiveEdit(pText, pText);
    Frame()->OnCommand(32987);
    EXPECT_EQ(messages, std::vector<uint32_t>{WM_TOGGLE_COLUMN_MODE});
    EXPECT_FALSE(pText->m_nEditFlags & EF_COLUMN_MODE);
    EXPECT_EQ(tools, std::vector<int>{1});

    // From the hex window, which hands the registration to the text window.
    tools.clear();
    messages.clear();
    pView->OnCommand(ID_EDIT_HEX_MODE);
    Frame()->SetActiveEdit(pHex, nullptr);
    Frame()->OnCommand(32926);
    ASSERT_FALSE(messages.empty());
    // Only the first message is fixed, since leaving the hex window may set off others after it.
    EXPECT_EQ(messages.front(), uint32_t(WM_LEAVE_HEX_MODE));
    EXPECT_EQ(tools, std::vector<int>{0});

    // A hex window that stays one: the tool does not run.
    tools.clear();
    messages.clear();
    SetViewMessageSpyForTests([&](CVorlindelView*, uint32_t nMsg, uint64_t, int64_t) { messages.push_back(nMsg); });
    // This hex window belongs to no view, so nothing takes it out of hex mode when the command
    // asks.
    CEditBin stray;
    stray.m_nEditFlags |= EF_HEX_WINDOW;
    Frame()->SetActiveEdit(&stray, nullptr);
    Frame()->OnCommand(32926);
    // The registration is taken back before the local editor goes out of scope.
    Frame()->SetActiveEdit(nullptr, nullptr);
    EXPECT_TRUE(tools.empty());
}

TEST_F(FrameCommandTest, HelpOpensTheNamedFileOnlyFromTheProgramFolder)
{
    const QString saved = g_szProgramDir;
    g_szProgramDir = m_tmp.path() + "/program";
    QDir().mkpath(g_szProgramDir + "/sub");
    // These files exist outside the program folder and in a folder below it, so when the names
    // that lead to them are passed over it is because of their form and not because the file is
    // missing.
    Write(m_tmp.path() + "/x.chm", "x");
    Write(g_szProgramDir + "/other.chm", "o");
    Write(g_szProgramDir + "/sub/x.chm", "x");
    QStringList opened;
    bool bOpenWorks = true;
    SetShellOpenHandlerForTests([&](const QUrl& url) {
        opened << url.toLocalFile();
        return bOpenWorks;
    });
    const QString box = "Can't open file \"%1\"! Please open Corvantis User Manual from Windows start menu.";
    // The help file's name may be translated. A row gives that name, whether the default file
    // exists and whether opening works, then the file expected to be opened and the one named in
    // the error box.
    struct Case {
        const char* translated;  // null: no translation
        bool bDefaultThere;
        bool bOpenWorks;
        const char* opened;      // null: nothing
        const char* boxName;     // null: no box
    };
    // A translated name counts only if it is a plain file name present in the program folder;
    // otherwise Corvantis.chm is tried. So "sub/x.chm" opens Corvantis.chm, and "missing.chm"
    // without the default opens nothing and reports Corvantis.chm. When opening itself fails, the
    // box names the file that was tried.
    const Case cases[] = {
        {"other.chm", false, true, "other.chm", nullptr},
        {"other.chm", false, false, "other.chm", "other.chm"},
        {"../x.chm", true, true, "Corvantis.chm", nullptr},
        {"sub/x.chm", true, true, "Corvantis.chm", nullptr},
        {"sub\\x.chm", true, true, "Corvantis.chm", nullptr},
        {"missing.chm", true, true, "Corvantis.chm", nullptr},
        {nullptr, false, true, nullptr, "Corvantis.chm"},
        {"missing.chm", false, true, nullptr, "Corvantis.chm"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.translated ? c.translated : "(none)");
        g_mapLanguage.clear();
        if (c.translated)
            g_mapLanguage.insert("Corvantis.chm", c.translated);
        // Each row starts without the default file and puts it back only where the row says so.
        QFile::remove(g_szProgramDir + "/Corvantis.chm");
        if (c.bDefaultThere)
            Write(g_szProgramDir + "/Corvantis.chm", "help");
        bOpenWorks = c.bOpenWorks;
        opened.clear();
        m_boxes.Clear();
        Frame()->OnCommand(57670);
        EXPECT_EQ(opened, c.opened ? QStringList{g_szProgramDir + "/" + c.opened} : QStringList());
        EXPECT_EQ(m_boxes.texts, c.boxName ? QStringList{box.arg(c.boxName)} : QStringList());
        if (c.boxName) {
            EXPECT_EQ(m_boxes.captions, QStringList{"Error"});
        }
    }
    g_mapLanguage.clear();
    g_szProgramDir = saved;
}

TEST_F(FrameCommandTest, FileTypeAndChangeLanguageAnnounceTheRestartAfterOk)
{
    const QString notice = "The new setting will take effect after re-start Corvantis!";
    // Cancel is tried first and must stay silent; only an accepted choice announces the restart.
    for (const int nAnswer : {IDCANCEL, IDOK}) {
        g_mainFrameHooks.chooseLanguageFile = [nAnswer](QWidget*) { return nAnswer; };
        m_boxes.Clear();
        Frame()->OnCommand(32851);
        EXPECT_EQ(m_boxes.texts, nAnswer == IDOK ? QStringList{notice} : QStringList());

        // File Type saves a new type, or is cancelled.
        WhenShown([nAnswer](QWidget* pWindow) {
            if (nAnswer == IDOK) {
                pWindow->findChild<QLineEdit*>("typeName")->setText("Lua");
                pWindow->findChild<QLineEdit*>("extensions")->setText("*.lua");
                pWindow->findChild<QPushButton*>("add")->click();
                pWindow->findChild<QPushButton*>("save")->click();
            } else {
                pWindow->findChild<QPushButton*>("cancel")->click();
            }
        });
        m_boxes.Clear();
        Frame()->OnCommand(32789);
        EXPECT_EQ(m_boxes.texts, nAnswer == IDOK ? QStringList{notice} : QStringList());
        if (nAnswer == IDOK) {
            EXPECT_EQ(m_boxes.captions, QStringList{"Corvantis"});
        }
    }
}

TEST_F(FrameCommandTest, ColoursOfTheSheetReachThePanesAndTheThemePairOnlyWhenApplied)
{
    // The factories are set before the first call of Frame(), so the panes are filled with the
    // recording windows.
    for (int id : {ID_PANE_FILE_GROUP, ID_PANE_RECENT_FILES})
        SetPaneWindowFactory(id, [](QWidget* pParent) -> QWidget* { return new ColorPane(pParent); });
    CMainFrame* pFrame = Frame();
    pFrame->show();
    for (int id : {ID_PANE_FILE_GROUP, ID_PANE_RECENT_FILES}) {
        // The command is a toggle. An open pane is closed first, so that the second call opens it
        // in every case, whatever the first layout showed.
        if (!pFrame->GetPane(id)->isHidden())
            pFrame->OnCommand(id);
        pFrame->OnCommand(id);
    }
    auto* pGroups = dynamic_cast<ColorPane*>(pFrame->GetPane(ID_PANE_FILE_GROUP)->widget());
    auto* pRecent = dynamic_cast<ColorPane*>(pFrame->GetPane(ID_PANE_RECENT_FILES)->widget());
    ASSERT_TRUE(pGroups && pRecent);
    // Made with the colours in force.
    EXPECT_EQ(pGroups->m_crBackground, g_crColors[COLOR_WINDOW_FILE_GROUP_BACKGROUND]);
    EXPECT_EQ(pRecent->m_crText, g_crColors[COLOR_WINDOW_FILE_MRU_TEXT]);

    // Theme 3 takes its margin colour from entry 11 and its hex colour from entry 18, the two read
    // below.
    g_nTheme = 3;
    struOptionsSheetResult sheet;
    sheet.nResult = IDOK;
    // Gives every entry its own colour and none of them 0: entry 11 becomes 0x020202 * 12 =
    // 0x181818.
    for (int i = 0; i < COLOR_COUNT; ++i)
        sheet.crColors[i] = uint32_t(0x020202 * (i + 1));
    g_mainFrameHooks.showOptionsSheet = [&sheet](int) { return sheet; };
    const std::vector<uint32_t> before(std::begin(g_crColors), std::end(g_crColors));
    // The sheet was closed with OK, but its colours are not marked as applied, so the colour table
    // must stay as it was.
    pFrame->OnCommand(32921);
    EXPECT_EQ(std::vector<uint32_t>(std::begin(g_crColors), std::end(g_crColors)), before) << "not applied";

    sheet.bColorApplied = 1;
    pFrame->OnCommand(32921);
    EXPECT_EQ(g_crColors[0], sheet.crColors[0]);
    EXPECT_EQ(g_crLineIndexBackground, sheet.crColors[11]);
    EXPECT_EQ(g_crHexTextBackground, sheet.crColors[18]);
    EXPECT_EQ(pGroups->m_crBackground, sheet.crColors[26]);
    EXPECT_EQ(pGroups->m_crText, sheet.crColors[25]);
    EXPECT_EQ(pRecent->m_crBackground, sheet.crColors[32]);
    EXPECT_EQ(pRecent->m_crText, sheet.crColors[31]);
    // The output windows keep the low 24 bits of a colour, so the expected value is masked in the
    // same way.
    EXPECT_EQ(pFrame->GetOutputWindow(0)->GetBackgroundColor(), sheet.crColors[28] & 0xFFFFFF);
    EXPECT_EQ(pFrame->GetOutputWindow(0)->GetTextColor(), sheet.crColors[27] & 0xFFFFFF);
    EXPECT_EQ(pFrame->GetOutputWindow(0x400)->GetBackgroundColor(), sheet.crColors[30] & 0xFFFFFF);
    EXPECT_EQ(pFrame->GetOutputWindow(0x400)->GetTextColor(), sheet.crColors[29] & 0xFFFFFF);
    // The theme number is global and is set back for the tests that follow.
    g_nTheme = 1;
}

// The real sheet: Apply puts the tab size into the open views while the
// sheet stays open; Cancel then keeps what Apply stored and shows.
TEST_F(FrameCommandTest, OptionsApplyReachesTheViewsAtOnceAndCancelAfterItKeepsIt)
{
    CVorlindelView* pView = OpenActive("a\tb\n", "tabs.txt");
    CGlobalComponent::SetConfigValue("TAB_SIZE", "4");
    g_nTabSize = 4;
    // SetUp emptied the hooks, so the program's own sheet is put in for this test.
    g_mainFrameHooks.showOptionsSheet = MakeMainFrameHooks().showOptionsSheet;
    QTimer watchdog;
    CloseModalWindowsOnTimeout(watchdog, "the options sheet stayed open");
    watchdog.start();
    const auto Shown = [pView] { return pView->GetTextEdit()->m_nTabWidth; };
    ASSERT_EQ(Shown(), 4);

    // The rows build on each other. The view starts at 4, Apply makes it 2 and Cancel keeps that;
    // the 6 typed next is cancelled alone, so 2 remains; the last row applies 8 and confirms it.
    const struct {
        const char* what;
        const char* typed;
        bool bApply;
        const char* close;
        int nAfterApply;  // what the view shows with the sheet still open
        const char* stored;
    } cases[] = {
        {"Apply, then Cancel", "2", true, "IDCANCEL", 2, "2"},
        {"Cancel alone", "6", false, "IDCANCEL", 2, "2"},
        {"Apply, then OK", "8", true, "IDOK", 8, "8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        bool bShown = false;
        WhenShown([&](QWidget* pSheet) {
            bShown = true;
            EXPECT_EQ(pSheet->windowIcon().pixmap(16, 16).toImage(), Frame()->windowIcon().pixmap(16, 16).toImage())
                << "a window without an owner shows the program's icon";
            auto* pTab = pSheet->findChild<QLineEdit*>("1107");
            ASSERT_NE(pTab, nullptr);
            pTab->selectAll();
            QTest::keyClicks(pTab, c.typed);
            if (c.bApply) {
                auto* pApply = pSheet->findChild<QPushButton*>("ID_APPLY_NOW");
                ASSERT_TRUE(pApply && pApply->isEnabled());
                pApply->click();
            }
            // Read while the sheet is still open, which separates what Apply did from what closing
            // does.
            EXPECT_EQ(Shown(), c.nAfterApply);
            QTest::mouseClick(pSheet->findChild<QPushButton*>(c.close), Qt::LeftButton);
        });
        Frame()->ShowOptionsSheet(0);
        ASSERT_TRUE(bShown);
        EXPECT_EQ(CGlobalComponent::GetConfigValue("TAB_SIZE"), c.stored);
        EXPECT_EQ(Shown(), QString(c.stored).toInt()) << "the views show what is stored";
        EXPECT_FALSE(pView->GetTextEdit()->IsBusy());
    }
    // Removes the stored size and restores the one in force, as both outlive the test.
    g_mapConfig.remove("TAB_SIZE");
    g_nTabSize = 4;
}

TEST_F(FrameCommandTest, QuickModeAfterTheSheetGivesEveryTextWindowANewTree)
{
    std::vector<CVorlindelView*> views;
    for (int i = 0; i < 2; ++i) {
        QByteArray text;
        // The two documents differ by one line, 300 against 301 written, so mixed-up trees would
        // show in the line counts.
        for (int n = 0; n < 300 + i; ++n)
            text += "line " + QByteArray::number(n) + "\n";
        views.push_back(OpenActive(text, QStringLiteral("q%1.txt").arg(i)));
    }
    std::vector<int64_t> counts;
    for (CVorlindelView* pView : views)
        counts.push_back(pView->GetTextEdit()->GetDocLineCount());
    struOptionsSheetResult ok;
    ok.nResult = IDOK;
    g_mainFrameHooks.showOptionsSheet = [&ok](int) { return ok; };

    // In quick mode 95 and a missing size both give 512, while 65536 is taken as it stands. With
    // quick mode off the node size is 1024 and the configured 200 plays no part.
    const struct {
        const char* quick;
        const char* size;  // null: missing
        int node;
    } cases[] = {{"Y", "95", 512}, {"Y", "65536", 65536}, {"Y", nullptr, 512}, {"N", "200", 1024}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size ? c.size : "(missing)");
        CGlobalComponent::SetConfigValue("DYNAMIC_TREE_IN_QUICK_MODE", c.quick);
        // Removed before each row, so that the row without a size really finds none and not the
        // one from the row before.
        g_mapConfig.remove("DYNAMIC_TREE_BOOK_MARK_SIZE");
        if (c.size)
            CGlobalComponent::SetConfigValue("DYNAMIC_TREE_BOOK_MARK_SIZE", c.size);
        Frame()->OnCommand(32921);
        EXPECT_EQ(GetDynamicTreeNodeSize(), c.node);
        for (size_t i = 0; i < views.size(); ++i) {
            CEditText* pText = views[i]->GetTextEdit();
            // Quick mode uses a tree class of its own, so the type of the tree shows which mode
            // built it. The counts after it show that the new tree still describes the whole
            // document.
            EXPECT_EQ(dynamic_cast<CDynamicTreeDummyNodes*>(pText->GetAdapterLineTree()) != nullptr, *c.quick == 'Y');
            EXPECT_EQ(pText->GetDocLineCount(), counts[i]);
            EXPECT_FALSE(pText->IsBusy());
            EXPECT_FALSE(views[i]->GetHexEdit()->IsBusy());
        }
    }
    // Removing the entries is not enough, since the node size is already in force; the settings
    // are loaded again for later tests.
    g_mapConfig.remove("DYNAMIC_TREE_IN_QUICK_MODE");
    LoadDynamicTreeSettings();
}

TEST_F(FrameCommandTest, PaneToggleShowsAndFocusesAClosedPaneAndClosesAnOpenOne)
{
    CMainFrame* pFrame = Frame();
    pFrame->show();
    // Only a widget in the active window can hold the focus, so the frame is made active before
    // the pane is opened.
    QApplication::setActiveWindow(pFrame);
    QDockWidget* pOutput = pFrame->GetPane(ID_PANE_OUTPUT);
    pOutput->close();
    pFrame->OnCommand(ID_PANE_OUTPUT);
    EXPECT_FALSE(pOutput->isHidden());
    // The focus arrives through the event loop. It may sit on the pane's window itself or on a
    // widget inside it, and both count.
    QTRY_VERIFY_WITH_TIMEOUT(pOutput->isAncestorOf(QApplication::focusWidget()) || pOutput->widget()->hasFocus(), 2000);
    pFrame->OnCommand(ID_PANE_OUTPUT);
    EXPECT_TRUE(pOutput->isHidden());
}

TEST_F(FrameCommandTest, AKeyChangedInCustomizeHoldsAfterARestartAndItsOldKeyIsGone)
{
    const QString saved = g_szProgramDir;
    g_szProgramDir = m_tmp.path();
    Write(g_szProgramDir + "/Corvantis.chm", "help");
    int nHelps = 0;
    // Help opens a file through the shell, so counting the calls tells whether a key ran the
    // command.
    SetShellOpenHandlerForTests([&](const QUrl&) {
        ++nHelps;
        return true;
    });
    // Goes through Frame() at each press, so after a restart the key reaches the new frame.
    auto press = [this](QKeyCombination key) {
        CMainFrame* pFrame = Frame();
        pFrame->show();
        QApplication::setActiveWindow(pFrame);
        pFrame->activateWindow();
        QTest::keyClick(pFrame, key.key(), key.keyboardModifiers());
        QApplication::processEvents();
    };
    press(Qt::Key_F1);
    ASSERT_EQ(nHelps, 1) << "F1 is Help";

    // Help: F1 removed, Ctrl+Shift+H assigned; the Standard bar hidden.
    QStringList categories;
    // Works the Customize dialog in the order its lists depend on: the category fills the
    // commands, and the command fills its keys. The key count goes from 1 to 0 and back to 1 as F1
    // is removed and the new key assigned.
    WhenShown([&categories](QWidget* pWindow) {
        auto* pCategories = pWindow->findChild<QListWidget*>("categories");
        for (int i = 0; i < pCategories->count(); ++i)
            categories << pCategories->item(i)->text();
        pCategories->setCurrentRow(categories.indexOf("Help"));
        auto* pCommands = pWindow->findChild<QListWidget*>("commands");
        for (int i = 0; i < pCommands->count(); ++i)
            if (pCommands->item(i)->text() == "Help")
                pCommands->setCurrentRow(i);
        auto* pKeys = pWindow->findChild<QListWidget*>("currentKeys");
        EXPECT_EQ(pKeys->count(), 1);
        pKeys->setCurrentRow(0);
        pWindow->findChild<QPushButton*>("remove")->click();
        EXPECT_EQ(pKeys->count(), 0);
        pWindow->findChild<QKeySequenceEdit*>("newKey")->setKeySequence(QKeySequence("Ctrl+Shift+H"));
        pWindow->findChild<QPushButton*>("assign")->click();
        EXPECT_EQ(pKeys->count(), 1);
        pWindow->findChild<QCheckBox*>("bar128")->setChecked(false);
        pWindow->findChild<QPushButton*>("close")->click();
    });
    Frame()->OnCommand(35001);
    ASSERT_GE(categories.size(), 4);
    EXPECT_EQ(categories.first(), "File");
    EXPECT_EQ(categories.mid(categories.size() - 3), (QStringList{"All Commands", "Built-in Menus", "New Menu"}));

    // A new start of the frame reads them back.
    m_frame.reset();
    g_pMainFrame = nullptr;
    nHelps = 0;
    press(Qt::Key_F1);
    EXPECT_EQ(nHelps, 0) << "the old key does nothing";
    press(Qt::CTRL | Qt::SHIFT | Qt::Key_H);
    EXPECT_EQ(nHelps, 1);
    // The caption shows the new key after the tab, written as the platform writes it, so menu and
    // shortcut agree after the restart.
    EXPECT_TRUE(Frame()->GetCommand(57670)->text().endsWith("\t" + QKeySequence("Ctrl+Shift+H").toString(QKeySequence::NativeText)));
    EXPECT_FALSE(Frame()->GetToolBar(128)->isVisible());
    g_szProgramDir = saved;
}

TEST_F(FrameCommandTest, SaveAllStopsAfterTheDocumentWhoseSaveAskedToStop)
{
    std::vector<CVorlindelView*> views;
    for (const char* name : {"s1.txt", "s2.txt", "s3.txt"}) {
        views.push_back(OpenActive("old\n", name));
        CDynamicBuffer* pBuffer = views.back()->GetBuffer();
        // Puts "new " before the stored text, so each file shows by its content whether it was
        // saved.
        pBuffer->InsertData(pBuffer->PushVersion(0, 0), 0, "new ", 4);
        pBuffer->Recount();
        ASSERT_TRUE(views.back()->GetDocument()->IsChanged());
    }
    // The second file's place is taken by a folder: its save fails, and
    // the answer to its error box asks to stop.
    QFile::remove(m_tmp.path() + "/s2.txt");
    // A folder of the same name cannot be opened for writing, so the save of the second document
    // has to fail.
    QDir().mkpath(m_tmp.path() + "/s2.txt");
    // Stands for the user's answer to the error box. The request to stop is a flag of its own,
    // separate from the returned button.
    SetMessageBoxHandler([](const QString&, const QString&, unsigned) {
        SetCancelRequested(1);
        return IDOK;
    });
    Frame()->OnCommand(ID_FILE_SAVE_ALL);
    // The documents are saved in the order they were opened: the first is written, the second
    // stays changed because its save failed, and the third is never reached.
    EXPECT_EQ(Read(m_tmp.path() + "/s1.txt"), "new old\n");
    EXPECT_TRUE(views[1]->GetDocument()->IsChanged());
    EXPECT_EQ(Read(m_tmp.path() + "/s3.txt"), "old\n");
    EXPECT_TRUE(views[2]->GetDocument()->IsChanged());
    // Two documents still hold unsaved changes, so all are closed without asking and no question
    // comes up while the frame is taken down.
    for (CVorlindelView* pView : views)
        pView->GetDocument()->CloseWithoutPrompt();
}

} // namespace
