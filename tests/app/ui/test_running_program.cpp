// The program as a user runs it: started as main() starts it, used through
// keys sent to the focused widget and through its menus.

#include "app/hand_off.h"
#include "app/main_menu.h"
#include "app/recent_file_list.h"
#include "app/startup_hooks.h"
#include "app/ui/child_frame.h"
#include "app/ui/main_accelerators.h"
#include "app/ui/main_frame.h"
#include "app/ui/vorlindel_app.h"
#include "compare/ui/dlg_dir_compare.h"
#include "core/app_settings.h"
#include "core/ui/list_box_vl.h"
#include "core/search_flags.h"
#include "core/ui/dlg_output_window.h"
#include "core/ui/dlg_waiting_progress.h"
#include "core/wait_progress.h"
#include "document/ui/dlg_change_file_format.h"
#include "document/ui/dlg_goto_line.h"
#include "document/ui/vorlindel_view.h"
#include "document/vorlindel_doc.h"
#include "editor/edit_base.h"
#include "editor/edit_bin.h"
#include "editor/edit_flags.h"
#include "editor/doc_line_source.h"
#include "editor/edit_text.h"
#include "editor/ui/edit_host_widget.h"
#include "platform/installation_points.h"
#include "platform/code_page.h"
#include "platform/message_box.h"
#include "platform/ui/window_fit.h"
#include "remote/ui/ftp_file_list.h"
#include "search/regular_parser.h"
#include "search/ui/dlg_find_replace.h"
#include "tests/support/file_bytes.h"
#include "tests/support/modal_window.h"
#include "tests/support/sandbox_settings.h"
#include "tests/support/text_locale.h"
#include "tests/support/texts_whole.h"
#include "text/dynamic_buffer.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QDockWidget>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QHelpEvent>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QTreeView>
#include <QScreen>
#include <QScrollBar>
#include <QStatusBar>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolTip>
#include <QTreeWidget>

#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }
void PrintTo(const QByteArray& bytes, std::ostream* os) { *os << '"' << bytes.toStdString() << '"'; }

namespace {

// Paint events being handled by the widgets a PaintWatch watches.
int g_nPaintDepth = 0;

// Counts the paint events of the widgets it is installed on while they run.
class PaintWatch : public QObject {
public:
    bool eventFilter(QObject* pObject, QEvent* pEvent) override
    {
        if (pEvent->type() != QEvent::Paint)
            return false;
        ++g_nPaintDepth;
        pObject->event(pEvent);
        --g_nPaintDepth;
        return true;
    }
};

// Answers message boxes in turn from a script (after it, the answer that
// changes nothing) and records their texts and captions.
class BoxScript {
public:
    BoxScript()
    {
        SetMessageBoxHandler([this](const QString& text, const QString& caption, unsigned type) {
            texts << text;
            captions << caption;
            // A box shown from inside a paint would run its event loop there.
            if (g_nPaintDepth > 0)
                inPaint << text;
            if (answers.empty())
                return DefaultMessageBoxAnswer(type);
            const int nAnswer = answers.front();
            answers.pop_front();
            return nAnswer;
        });
    }
    ~BoxScript() { SetMessageBoxHandler({}); }
    void Clear()
    {
        texts.clear();
        captions.clear();
        inPaint.clear();
    }
    std::deque<int> answers;
    QStringList texts;
    QStringList captions;
    QStringList inPaint;
};

// Runs the event loop until done() or 5 s; false on the deadline.
template <class Done>
bool WaitFor(Done done)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > 5000)
            return false;
        QTest::qWait(5);
    }
    return true;
}

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_tmp.isValid());
        UseSandboxSettings(m_tmp.path());
        for (const char* folder : {"/tmp", "/run", "/share/Corvantis"})
            QDir().mkpath(m_tmp.path() + folder);
        ::chmod(QFile::encodeName(m_tmp.path() + "/run").constData(), 0700);
        setenv("TMPDIR", QFile::encodeName(m_tmp.path() + "/tmp").constData(), 1);
        setenv("XDG_RUNTIME_DIR", QFile::encodeName(m_tmp.path() + "/run").constData(), 1);
        // The pinned font, with its width cache in place so nothing is
        // measured at each start.
        WriteFileBytes(DataDir() + "/FONT.XML",
                       "<CV Name=\"DejaVu Sans Mono\" Weight=\"400\" Italic=\"0\" Height=\"-13\" CharSet=\"0\"/>");
        WriteFileBytes(DataDir() + "/FONT_WIDTH.DATA", QByteArray("8|").repeated(65536));
        g_bSearchStarted = 0;
    }
    void TearDown() override
    {
        if (m_pFrame)
            for (CChildFrame* pChild : m_pFrame->DocumentFrames())
                pChild->GetDocument()->CloseWithoutPrompt();
        QApplication::processEvents();
        if (m_pApp)
            m_pApp->ExitInstance();
        m_pApp.reset();
        m_pFrame = nullptr;
        SetOpenFileChooserForTests({});
        g_nSearchFlags = 0;
    }

    QString DataDir() const { return m_tmp.path() + "/share/Corvantis"; }

    // Start-up as main() does it after its QApplication.
    void Start(const QByteArray& config = QByteArray())
    {
        if (!config.isEmpty())
            WriteFileBytes(DataDir() + "/CONFIG.DATA", config);
        g_mapConfig.clear();
        g_bConfigLoaded = 0;
        m_pApp = std::make_unique<CVorlindelApp>(QStringList());
        ASSERT_TRUE(m_pApp->InitInstance());
        m_pFrame = GetMainFrame();
        ASSERT_NE(m_pFrame, nullptr);
        m_pFrame->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_pFrame));
    }

    QString File(const QString& name, const QByteArray& bytes)
    {
        const QString path = m_tmp.path() + "/" + name;
        WriteFileBytes(path, bytes);
        return path;
    }
    // File, Open through its key.
    void OpenByKey(const QString& path)
    {
        SetOpenFileChooserForTests([path] { return QStringList{path}; });
        Key(Qt::Key_O, Qt::ControlModifier);
        SetOpenFileChooserForTests({});
    }
    // A key pressed and released where the system sends it: to the focused
    // widget, or to the active window when nothing in it has the focus
    // (no document open); then what it posted runs.
    static QWidget* KeyTarget()
    {
        return QApplication::focusWidget() ? QApplication::focusWidget() : QApplication::activeWindow();
    }
    static void Key(int nKey, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWidget* pTarget = KeyTarget();
        ASSERT_NE(pTarget, nullptr) << "no window has the keyboard";
        QTest::keyClick(pTarget, Qt::Key(nKey), modifiers);
        QApplication::processEvents();
    }
    static void Type(const QString& text)
    {
        QWidget* pTarget = KeyTarget();
        ASSERT_NE(pTarget, nullptr) << "no window has the keyboard";
        QTest::keyClicks(pTarget, text);
        QApplication::processEvents();
    }
    // The next modal dialog, once it has the keyboard, gets the text and
    // Enter.
    static void AnswerDialog(const QString& text)
    {
        WhenShown([text](QWidget* pDialog) {
            pDialog->activateWindow();
            ASSERT_TRUE(WaitFor([pDialog] { return QApplication::activeWindow() == pDialog; }));
            Type(text);
            Key(Qt::Key_Return);
        });
    }
    // What the window manager does when a dialog closes: the keyboard goes
    // back to the frame (the offscreen platform has none).
    void BackToFrame()
    {
        m_pFrame->activateWindow();
        ASSERT_TRUE(WaitFor([this] { return QApplication::activeWindow() == m_pFrame; }));
    }

    // What a click into the text does to the keyboard: the frame comes to
    // the front with the text window focused.
    void ClickIntoText()
    {
        BackToFrame();
        View()->FocusView();
    }

    CVorlindelView* View() const { return m_pFrame->GetActiveView(); }
    CEditBase* Edit() const { return View() ? View()->GetActiveEdit() : nullptr; }
    QByteArray Text() const
    {
        CDynamicBuffer* pBuffer = View() ? View()->GetBuffer() : nullptr;
        if (!pBuffer)
            return "<no document>";
        QByteArray bytes(pBuffer->GetTotalLength(), '\0');
        pBuffer->ReadData(0, bytes.data(), bytes.size());
        return bytes;
    }
    int64_t Caret() const { return Edit() ? Edit()->m_nCaretOffset : -1; }
    QString Pane(int nPane) const { return m_pFrame->GetStatusPaneText(nPane); }
    QString TabTitle() const
    {
        QMdiSubWindow* pActive = m_pFrame->GetMdiArea()->activeSubWindow();
        return pActive ? pActive->windowTitle() : QString();
    }
    // The state a user sees when the menu of the item opens.
    QAction* MenuItem(int nID) const
    {
        QAction* pAction = m_pFrame->GetCommand(nID);
        if (auto* pMenu = pAction ? qobject_cast<QMenu*>(pAction->parent()) : nullptr)
            emit pMenu->aboutToShow();
        return pAction;
    }

    // Files without a mark open as ANSI, whatever the machine's locale.
    ScopedTextLocale m_locale{"1252"};
    QTemporaryDir m_tmp;
    BoxScript m_boxes;
    std::unique_ptr<CVorlindelApp> m_pApp;
    CMainFrame* m_pFrame = nullptr;
};

// ---- Start-up census ----

// Every installation point the program has, and whether the running
// program fills it. A point whose piece is not built yet stays empty; its
// row changes when that piece lands. A point added without a row here, or
// filled against its row, fails the census.
struct struCensusRow {
    const char* pszName;
    bool bInPlace;
};
const struCensusRow kCensus[] = {
    {"message boxes", true},
    {"text translation", true},
    {"shared image list", true},
    {"main frame services", true},
    {"error processor of the pools", true},
    {"output window calls", true},
    {"output window colours", true},
    {"editor clipboard", true},
    {"editor frame services", true},
    {"edit progress runner", true},
    {"buffer read failure report", true},
    {"compare alignment reader", true},
    {"pattern engine", true},
    {"encoding change host", true},
    {"left Shift query", true},
    {"Caps Lock query", true},
    {"dialog text fitter", true},
    {"document frame services", true},
    {"view frame services", true},
    {"folder picker", true},
    {"start-up hook loadSearchHistories", true},
    {"start-up hook saveSearchHistories", true},
    {"start-up hook freeCompareSlots", true},
    {"start-up hook openInternetSession", true},
    {"start-up hook closeInternetSession", true},
    {"start-up hook loadFtpSites", true},
    {"start-up hook saveFtpSites", true},
    {"start-up hook cleanUpSftp", true},
    {"start-up hook loadStringTable", true},
    {"start-up hook freeStringTable", true},
    {"start-up hook loadFileGroups", true},
    // Steps with their own code: the hooks stay empty.
    {"start-up hook passFileToRunningInstance (own step)", true},
    {"start-up hook acquireOpenLock (own step)", true},
    {"start-up hook probeRunningInstance (own step)", true},
    {"start-up hook createRecentFileList (own step)", true},
    {"start-up hook createDocument (own step)", true},
    {"start-up hook createMainFrame (own step)", true},
    {"start-up hook releaseOpenLock (own step)", true},
    {"start-up hook deleteRegisteredTempFiles (own step)", true},
    {"start-up hook newDocument (own step)", true},
    {"start-up hook processHandOverFiles (own step)", true},
    {"start-up hook saveRecentFileList (own step)", true},
    {"remote files", true},
    {"remote browser host", true},
    {"remote job prompts", true},
    {"start-up hook closeFtpConnection", true},
    {"file tree pane window", true},
    {"string window pane window", true},
    {"start-up hook giveReleasersToLaterPools", true},
    {"start-up hook chooseLanguage", true},
    {"compare launcher", true},
    {"main frame hook openFromFtp", true},
    {"main frame hook openEncryptedFromFtp", true},
    {"main frame hook editFtpAccounts", true},
    {"main frame hook executeScripts", true},
    {"main frame hook encryptLocalFiles", true},
    {"main frame hook chooseLanguageFile", true},
    {"main frame hook editStringTable", true},
    {"main frame hook editFileGroups", true},
    {"main frame hook showOptionsSheet", true},
    {"file group pane window", true},
    {"recent files pane window", true},
    {"main frame hook compareDirectories", true},
    {"main frame hook lineTools", true},
    {"start-up hook loadLineToolHistories", true},
    {"start-up hook saveLineToolHistories", true},
    {"script REM_DUP hook", true},
    {"options setting ranges", true},
};

TEST_F(ProgramTest, StartUpAsMainDoesFillsEveryInstallationPoint)
{
    QTimer watchdog;
    CloseModalWindowsOnTimeout(watchdog, "start-up showed a window");
    watchdog.start();
    PrepareProgram();
    // A language is set, so the chooser the program installs stays away.
    Start("LANGUAGE_NAME<<>>English\r\n");
    std::map<std::string, bool> registered;
    for (const struInstallationPoint& point : InstallationPoints())
        EXPECT_TRUE(registered.emplace(point.pszName, point.pfnInPlace()).second) << "twice: " << point.pszName;
    std::set<std::string> listed;
    for (const struCensusRow& row : kCensus) {
        listed.insert(row.pszName);
        const auto it = registered.find(row.pszName);
        ASSERT_NE(it, registered.end()) << "no such point: " << row.pszName;
        EXPECT_EQ(it->second, row.bInPlace) << row.pszName;
    }
    for (const auto& [name, bInPlace] : registered)
        EXPECT_TRUE(listed.count(name)) << "a point without its census row: " << name;
    SetMessageBoxHandler({});
    // The later tests start without a language.
    g_startupHooks.chooseLanguage = {};
}

// ---- Keys ----

TEST(MainAccelerators, CaptionsAndTheEditorKeysGiveOneActionPerCommandAndEachKeyOnce)
{
    const std::vector<struAccelerator> table = BuildMainAccelerators();
    std::map<int, QList<QKeySequence>> byCommand;
    std::map<QString, int> byKey;
    for (const struAccelerator& accelerator : table) {
        EXPECT_TRUE(byCommand.emplace(accelerator.nID, accelerator.keys).second) << accelerator.nID;
        for (const QKeySequence& key : accelerator.keys)
            EXPECT_TRUE(byKey.emplace(key.toString(), accelerator.nID).second)
                << key.toString().toStdString() << " on " << accelerator.nID << " and " << byKey[key.toString()];
    }
    struct Case {
        int nID;
        QString keys;
    };
    const Case cases[] = {
        {ID_FILE_SAVE, "Ctrl+S"},        // a caption's key
        {ID_EDIT_SELECT_ALL, "Ctrl+A"},  // in both sources, bound once
        {ID_EDIT_COLUMN_MODE, "Alt+C, Ctrl+E"},
        {ID_EDIT_UNDO, "Ctrl+Z, Alt+Backspace"},
        {ID_TEXT_JUMP_LEFT_WORD, "Ctrl+Left"},   // "Ctrl + Left" in the caption
        {ID_TEXT_JUMP_RIGHT_WORD, "Ctrl+Right"},  // the caption's "Ctro + Right" names no key
        {ID_EDIT_DOCUMENT_END, "Ctrl+End"},       // no caption at all
        {ID_EDIT_FIND_PREVIOUS, "Ctrl+F3"},
        {ID_TEXT_REMOVE_RIGHT_WORD, "Ctrl+Del"},
    };
    for (const Case& c : cases) {
        QStringList keys;
        for (const QKeySequence& key : byCommand[c.nID])
            keys << key.toString();
        EXPECT_EQ(keys.join(", "), c.keys) << c.nID;
    }
    EXPECT_TRUE(CaptionKey("Jump to the Right Word\tCtro + Right").isEmpty());
    // How an item shows a key in place of such a text.
    EXPECT_EQ(CaptionKeyText(QKeySequence("Ctrl+Right")), "Ctrl + Right");
    EXPECT_EQ(CaptionKeyText(QKeySequence("Ctrl+Shift+Left")), "Ctrl + Shift + Left");
    EXPECT_EQ(CaptionKeyText(QKeySequence(Qt::CTRL | Qt::Key_Plus)), "Ctrl + +");
    // The English caption decides; a translation's own key names stay.
    const QString strNoKey = "Jump to the Right Word\tCtro + Right";
    EXPECT_EQ(ShownCaption(strNoKey, strNoKey, QKeySequence("Ctrl+Right")), "Jump to the Right Word\tCtrl + Right");
    EXPECT_EQ(ShownCaption("Zum Wort rechts\tStrg + Rechtz", strNoKey, QKeySequence("Ctrl+Right")),
              "Zum Wort rechts\tCtrl + Right");
    EXPECT_EQ(ShownCaption(strNoKey, strNoKey, QKeySequence()), "Jump to the Right Word");
    EXPECT_EQ(ShownCaption("&Speichern\tStrg+S", "&Save\tCtrl + S", QKeySequence("Ctrl+Q")), "&Speichern\tStrg+S");
    EXPECT_EQ(CaptionKeyText(QKeySequence("F1")), "F1");
    EXPECT_TRUE(CaptionKey("Select Line").isEmpty());
}

TEST_F(ProgramTest, KeysReachTheirCommandsWhereverTheFocusIs)
{
    const QByteArray original = "one two\nthree two\n";
    const QByteArray x = "X" + original;
    const QString path = File("keys.txt", original);
    QTimer watchdog;
    CloseModalWindowsOnTimeout(watchdog, "a dialog stayed open");
    watchdog.start();
    Start();
    struct Step {
        const char* what;
        std::function<void()> act;
        QByteArray text;
        int64_t caret;
        QByteArray disk;
    };
    const Step steps[] = {
        {"Ctrl+O", [&] { OpenByKey(path); }, original, 0, original},
        {"type", [] { Type("X"); }, x, 1, original},
        {"Ctrl+Z", [] { Key(Qt::Key_Z, Qt::ControlModifier); }, original, 0, original},
        {"Ctrl+Y", [] { Key(Qt::Key_Y, Qt::ControlModifier); }, x, 1, original},
        {"Ctrl+S", [] { Key(Qt::Key_S, Qt::ControlModifier); }, x, 1, x},
        {"Ctrl+A, Ctrl+C, Ctrl+End, Ctrl+V",
         [] {
             Key(Qt::Key_A, Qt::ControlModifier);
             Key(Qt::Key_C, Qt::ControlModifier);
             Key(Qt::Key_End, Qt::ControlModifier);
             Key(Qt::Key_V, Qt::ControlModifier);
         },
         x + x, 2 * x.size(), x},
        {"Ctrl+Home", [] { Key(Qt::Key_Home, Qt::ControlModifier); }, x + x, 0, x},
        // The find panel takes the word; Enter finds it and the focus stays
        // in the panel, from where F3 repeats.
        {"Ctrl+F, a word, Enter",
         [] {
             Key(Qt::Key_F, Qt::ControlModifier);
             Type("two");
             Key(Qt::Key_Return);
         },
         x + x, 8, x},
        {"F3", [] { Key(Qt::Key_F3); }, x + x, 18, x},
        {"Ctrl+R, a replacement, Enter",
         [this] {
             Key(Qt::Key_R, Qt::ControlModifier);
             Type("three");
             auto* pReplace =
                 qobject_cast<QComboBox*>(m_pFrame->GetFindPanel(FIND_PANEL_REPLACE)->Control(CDlgFindReplace::IDC_REPLACE));
             pReplace->setCurrentText("3");
             Key(Qt::Key_Return);
             Key(Qt::Key_Return);
         },
         x + "Xone two\n3 two\n", 14, x},  // the next hit, from the top again
        // Esc hides the panel; a click puts the keyboard back in the text.
        {"Escape",
         [this] {
             Key(Qt::Key_Escape);
             ClickIntoText();
         },
         x + "Xone two\n3 two\n", 14, x},
        {"Ctrl+G to line 2",
         [this] {
             AnswerDialog("2");
             Key(Qt::Key_G, Qt::ControlModifier);
             BackToFrame();
         },
         x + "Xone two\n3 two\n", 9, x},
        {"Ctrl+S again", [] { Key(Qt::Key_S, Qt::ControlModifier); }, x + "Xone two\n3 two\n", 9,
         x + "Xone two\n3 two\n"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        ASSERT_NE(View(), nullptr);
        EXPECT_EQ(Text(), step.text);
        EXPECT_EQ(Caret(), step.caret);
        EXPECT_EQ(ReadFileBytes(path), step.disk);
    }
    EXPECT_EQ(QApplication::clipboard()->text(), "Xone two\nthree two\n") << "copied with LF";
    EXPECT_TRUE(m_boxes.texts.isEmpty()) << m_boxes.texts.join("|").toStdString();

    // The modes: each key turns its mode on and off again.
    struct Mode {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        std::function<bool()> on;
    };
    const Mode modes[] = {
        {Qt::Key_W, Qt::ControlModifier, [this] { return (View()->GetTextEdit()->m_nEditFlags & EF_WORD_WRAP) != 0; }},
        {Qt::Key_C, Qt::AltModifier, [this] { return (View()->GetTextEdit()->m_nEditFlags & EF_COLUMN_MODE) != 0; }},
        {Qt::Key_E, Qt::ControlModifier, [this] { return (View()->GetTextEdit()->m_nEditFlags & EF_COLUMN_MODE) != 0; }},
        {Qt::Key_H, Qt::ControlModifier, [this] { return View()->GetActiveEdit() == View()->GetHexEdit(); }},
    };
    for (const Mode& mode : modes) {
        SCOPED_TRACE(QKeySequence(mode.modifiers | mode.key).toString().toStdString());
        Key(mode.key, mode.modifiers);
        EXPECT_TRUE(mode.on());
        Key(mode.key, mode.modifiers);
        EXPECT_FALSE(mode.on());
    }
}

TEST_F(ProgramTest, TheCloseKeyAsksAboutAChangedDocument)
{
    struct Case {
        int nAnswer;
        bool bOpen;
        QByteArray disk;
    };
    Start();
    for (const Case& c : {Case{IDYES, false, "Zkept\n"}, Case{IDNO, false, "kept\n"}, Case{IDCANCEL, true, "kept\n"}}) {
        SCOPED_TRACE(c.nAnswer);
        const QString path = File("close.txt", "kept\n");
        OpenByKey(path);
        Type("Z");
        m_boxes.Clear();
        m_boxes.answers = {c.nAnswer};
        Key(Qt::Key_F4, Qt::ControlModifier);
        QApplication::processEvents();
        EXPECT_EQ(m_boxes.texts, QStringList{"Save changes to \"" + path + "\"?"});
        EXPECT_EQ(m_pFrame->FindDocumentByPath(path) != nullptr, c.bOpen);
        EXPECT_EQ(ReadFileBytes(path), c.disk);
        if (CVorlindelDoc* pDoc = m_pFrame->FindDocumentByPath(path))
            pDoc->CloseWithoutPrompt();
        QApplication::processEvents();
    }
}

TEST_F(ProgramTest, SaveAllAndCloseAllFromTheFileMenu)
{
    Start();
    const QStringList paths = {File("1.txt", "one\n"), File("2.txt", "two\n"), File("3.txt", "three\n")};
    for (const QString& path : paths)
        OpenByKey(path);
    m_pFrame->ActivateDocumentByPath(paths[1], ADP_ACTIVATE);
    Type("+");
    const QDateTime untouched = QFileInfo(paths[0]).lastModified();
    QTest::qWait(20);

    QAction* pSaveAll = MenuItem(ID_FILE_SAVE_ALL);
    ASSERT_TRUE(pSaveAll->isEnabled());
    pSaveAll->trigger();
    EXPECT_EQ(ReadFileBytes(paths[1]), "+two\n");
    EXPECT_EQ(ReadFileBytes(paths[0]), "one\n");
    EXPECT_EQ(QFileInfo(paths[0]).lastModified(), untouched) << "an unchanged document is not written";
    EXPECT_FALSE(m_pFrame->FindDocumentByPath(paths[1])->IsChanged());

    // Close All: nothing left to ask about, every document goes.
    Type("-");
    m_pFrame->ActivateDocumentByPath(paths[2], ADP_ACTIVATE);
    QAction* pCloseAll = MenuItem(ID_FILE_CLOSE_ALL);
    ASSERT_TRUE(pCloseAll->isEnabled());
    WhenShown([](QWidget* pQuestion) {
        QTest::mouseClick(pQuestion->findChild<QPushButton*>("no"), Qt::LeftButton);
    });
    pCloseAll->trigger();
    QApplication::processEvents();
    EXPECT_EQ(m_pFrame->GetDocumentCount(), 0);
    EXPECT_TRUE(m_pFrame->GetMdiArea()->subWindowList().isEmpty());
    EXPECT_EQ(ReadFileBytes(paths[1]), "+two\n") << "answered No";
    EXPECT_FALSE(MenuItem(ID_FILE_CLOSE_ALL)->isEnabled());
    EXPECT_FALSE(MenuItem(ID_FILE_SAVE_ALL)->isEnabled());
}

// ---- Enabling ----

TEST_F(ProgramTest, WithNoDocumentOnlyTheCommandsOfFrameAndApplicationAreEnabled)
{
    Start();
    struct Case {
        int nID;
        bool bEnabled;
    };
    const Case cases[] = {
        {ID_FILE_SAVE, false},     {ID_FILE_SAVE_AS, false},     {57607, false} /* Print */,
        {ID_EDIT_UNDO, false},     {ID_EDIT_CUT, false},         {ID_EDIT_COPY, false},
        {ID_EDIT_PASTE, false},    {ID_EDIT_WORD_WRAP, false},   {ID_EDIT_HEX_MODE, false},
        {ID_EDIT_FIND, false},     {ID_EDIT_REPLACE, false},     {ID_EDIT_GO_TO, false},
        {ID_FILE_CLOSE, false},    {ID_FILE_CLOSE_ALL, false},   {ID_FILE_SAVE_ALL, false},
        {ID_EDIT_FIND_NEXT, false}, {32785, true} /* Open From FTP */,
        {ID_FILE_NEW, true},       {ID_FILE_OPEN, true},         {ID_APP_EXIT, true},
        {ID_APP_ABOUT, true},      {ID_VIEW_STATUS_BAR, true},   {ID_PANE_FILE_TREE, true},
        {ID_PANE_OUTPUT, true},    {ID_PANE_RECENT_FILES, true}, {ID_FIND_IN_FILES, true},
        {CVLRecentFileList::FIRST_COMMAND_ID, false},
    };
    for (const Case& c : cases) {
        QAction* pItem = MenuItem(c.nID);
        ASSERT_NE(pItem, nullptr) << c.nID;
        EXPECT_EQ(pItem->isEnabled(), c.bEnabled) << c.nID << " " << pItem->text().toStdString();
    }
    // A key of a disabled command does nothing; a menu tick does not bring
    // the recent-file item back.
    Key(Qt::Key_S, Qt::ControlModifier);
    Key(Qt::Key_F3);
    QTest::qWait(600);
    EXPECT_FALSE(m_pFrame->GetCommand(CVLRecentFileList::FIRST_COMMAND_ID)->isEnabled());
    EXPECT_TRUE(m_boxes.texts.isEmpty());

    // With a document the view's commands are there.
    OpenByKey(File("a.txt", "a\n"));
    for (int nID : {ID_FILE_SAVE_AS, ID_EDIT_COPY, ID_EDIT_WORD_WRAP, ID_EDIT_GO_TO, ID_FILE_CLOSE_ALL})
        EXPECT_TRUE(MenuItem(nID)->isEnabled()) << nID;
    EXPECT_FALSE(MenuItem(ID_FILE_SAVE)->isEnabled()) << "unchanged";
}

// What each command can do in four states: no document; a C++ document
// with the caret inside a block; that document in hex mode; a .txt
// document with all selected (the C++ one still open behind it). One
// letter per state: "-" greyed, "E" enabled, "C" enabled and checked, "c"
// greyed and checked. Every item of the menu bar, the tool bars and the
// view's popup menu must have a row.
struct struStateRow {
    int nID;
    const char* pszStates;
};
const struStateRow kCommandStates[] = {
    // File
    {57600, "EEEE"}, {57601, "EEEE"}, {32785, "EEEE"}, {57603, "----"}, {32782, "-EEE"}, {57604, "-EEE"},
    {32927, "-EEE"}, {32861, "-EEE"}, {57607, "-EEE"}, {57609, "-EEE"}, {57606, "EEEE"}, {32992, "EEEE"},
    {57602, "-EEE"}, {32779, "-EEE"}, {57665, "EEEE"},
    // The recent files: the grey stand-in, then one item a file opened.
    {57616, "-EEE"}, {57617, "---E"},
    // Edit; Select Text Between Start Tag and End Tag needs the tags of a
    // file type around the caret, the hexadecimal encodings the hex window.
    {32963, "-EEE"}, {32775, "-EEE"}, {32981, "-E--"}, {57643, "----"}, {57644, "----"}, {57635, "-EEE"},
    {57634, "-EEE"}, {32959, "--E-"}, {32947, "-EEE"}, {32898, "-EEE"}, {57637, "-EEE"}, {32960, "--E-"},
    {32774, "-E-E"}, {32776, "-E-E"}, {32793, "-ECE"},
    {32994, "-E-E"}, {32995, "-E-E"}, {32996, "-E-E"}, {32997, "-E-E"},
    {32841, "-E-E"}, {32842, "-E-E"}, {33001, "-E-E"}, {33002, "-E-E"},
    {32961, "-E-E"}, {32962, "-E-E"},
    {32965, "-E-E"}, {32966, "-E-E"}, {32967, "-E-E"}, {32970, "-E-E"},
    {33009, "-E-E"}, {33010, "-E-E"}, {33011, "-E-E"}, {33012, "-E-E"}, {33015, "-E-E"}, {33016, "-E-E"},
    {33029, "-E-E"}, {33030, "-E-E"},
    {32844, "-EEE"}, {32847, "-EEE"}, {32926, "-EEE"}, {32987, "-EEE"}, {32985, "-E--"},
    // Search
    {32781, "-EEE"}, {32843, "-EEE"}, {32784, "-EEE"}, {32780, "-EEE"}, {32922, "EEEE"}, {32923, "EEEE"},
    {32845, "-EEE"},
    // View: bars and panes as the first start lays them out.
    {32896, "CCCC"}, {32908, "CCCC"}, {32909, "CCCC"},
    {32825, "CCCC"}, {32883, "CCCC"}, {32917, "CCCC"}, {32826, "CCCC"}, {32910, "CCCC"}, {32864, "CCCC"},
    {59393, "CCCC"}, {33033, "-E--"}, {33037, "-E--"}, {33038, "-E--"}, {33039, "-E--"},
    // Compare (two documents in the last state), Encryption
    {32797, "---E"}, {32846, "EEEE"},
    {32865, "EEEE"}, {32870, "EEEE"}, {32866, "-EEE"}, {32878, "----"}, {32871, "-EEE"}, {32880, "----"},
    {32877, "EEEE"},
    // Configure
    {32833, "EEEE"}, {32789, "EEEE"}, {32832, "EEEE"}, {33027, "EEEE"}, {32851, "EEEE"}, {32863, "EEEE"},
    {32918, "EEEE"}, {32914, "CCCC"}, {32920, "EEEE"}, {32915, "EEEE"}, {32979, "EEEE"}, {35001, "EEEE"},
    {32921, "EEEE"},
    // Window: the tabbed area has no windows to arrange.
    {57650, "----"}, {57651, "----"}, {57649, "----"},
    // Help
    {57670, "EEEE"}, {57664, "EEEE"},
    // The popup menu's file groups (five when none are stored).
    {33061, "-EEE"}, {33062, "-EEE"}, {33063, "-EEE"}, {33064, "-EEE"}, {33065, "-EEE"}, {33071, "-EEE"},
};

char ItemState(const QAction* pAction)
{
    if (pAction->isEnabled())
        return pAction->isChecked() ? 'C' : 'E';
    return pAction->isChecked() ? 'c' : '-';
}

TEST_F(ProgramTest, EveryMenuButtonAndPopupItemFollowsWhatItsCommandCanDo)
{
    WriteFileBytes(DataDir() + "/FILE_TYPE.DATA", ReadFileBytes(CV_SOURCE_DIR "/data/FILE_TYPE.DATA"));
    Start();
    std::map<int, const char*> table;
    for (const struStateRow& row : kCommandStates)
        table[row.nID] = row.pszStates;
    const auto check = [&](int nState, const char* pszState) {
        SCOPED_TRACE(pszState);
        std::set<int> seen;
        const auto compare = [&](const QAction* pAction, const char* pszWhere) {
            const int nID = pAction->data().toInt();
            if (nID <= 0 || pAction->menu() || pAction->isSeparator() || !pAction->isVisible())
                return;
            seen.insert(nID);
            const auto it = table.find(nID);
            if (it == table.end()) {
                ADD_FAILURE() << "no row for " << nID << " " << pAction->text().toStdString() << " (" << pszWhere << ")";
                return;
            }
            EXPECT_EQ(ItemState(pAction), it->second[nState])
                << nID << " " << pAction->text().toStdString() << " (" << pszWhere << ")";
        };
        // The frame's tick updates the bars; a menu updates as it opens.
        m_pFrame->UpdateCommandUI();
        for (QMenu* pMenu : m_pFrame->menuBar()->findChildren<QMenu*>()) {
            emit pMenu->aboutToShow();
            for (const QAction* pAction : pMenu->actions())
                compare(pAction, "menu bar");
        }
        for (int nBar : {128, 238, 240})
            for (const QAction* pAction : m_pFrame->GetToolBar(nBar)->actions())
                compare(pAction, "tool bar");
        if (View()) {
            const std::unique_ptr<QMenu> pPopup = View()->BuildContextMenu();
            std::function<void(const QMenu*)> walk = [&](const QMenu* pMenu) {
                for (const QAction* pAction : pMenu->actions()) {
                    if (pAction->menu())
                        walk(pAction->menu());
                    else
                        compare(pAction, "popup menu");
                }
            };
            walk(pPopup.get());
        }
        for (int nID : {ID_EDIT_HEX_MODE, ID_VIEW_STATUS_BAR, ID_WINDOW_CASCADE, ID_EDIT_COPY_HEX, 32981})
            EXPECT_TRUE(seen.count(nID)) << nID << " was not walked";
    };
    check(0, "no document");

    OpenByKey(File("code.cpp", "int f() {\n  a;\n}\n"));
    ASSERT_NE(View(), nullptr);
    ClickIntoText();
    Key(Qt::Key_Down);
    check(1, "text document");

    Key(Qt::Key_H, Qt::ControlModifier);
    ASSERT_EQ(Edit(), static_cast<CEditBase*>(View()->GetHexEdit()));
    check(2, "hex mode");

    OpenByKey(File("notes.txt", "one\ntwo\n"));
    ClickIntoText();
    Key(Qt::Key_A, Qt::ControlModifier);
    ASSERT_TRUE(Edit()->HasSelection());
    check(3, ".txt file with a selection");
}

// ---- Loading, tabs, status and title ----

// Watches the waiting-progress dialog come and go.
class ProgressWatch : public QObject {
public:
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override
    {
        auto* pDialog = qobject_cast<CDlgWaitingProgress*>(pWatched);
        if (pDialog && pEvent->type() == QEvent::Show) {
            bShown = true;
            bShowing = true;
            // Before the dialog is up the worker waits for it: the job is
            // running, and not on this thread.
            bRunningAtShow = !pDialog->IsDone() && g_pWaitingProgress.load() == pDialog;
            icon = pDialog->windowIcon().pixmap(16, 16).toImage();
        } else if (pDialog && pEvent->type() == QEvent::Hide) {
            bShowing = false;
            strTask = TaskText(pDialog);
        }
        return false;
    }
    static QString TaskText(QWidget* pDialog)
    {
        for (QLabel* pLabel : pDialog->findChildren<QLabel*>())
            if (pLabel->text().startsWith("Loading file: "))
                return pLabel->text();
        return QString();
    }
    bool bShown = false;
    bool bShowing = false;
    bool bRunningAtShow = false;
    QString strTask;
    QImage icon;
};

TEST_F(ProgramTest, ALargeFileLoadsBehindTheProgressDialogWhileTheFrameRuns)
{
    Start();
    QByteArray text;
    while (text.size() < 300 * 1024)
        text += "a line of the large file\n";
    const QString path = File("large.txt", text);
    ProgressWatch watch;
    QApplication::instance()->installEventFilter(&watch);
    int nTicksBehindTheDialog = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { nTicksBehindTheDialog += watch.bShowing ? 1 : 0; });
    tick.start(1);
    OpenByKey(path);
    tick.stop();
    QApplication::instance()->removeEventFilter(&watch);
    EXPECT_TRUE(watch.bShown);
    EXPECT_TRUE(watch.bRunningAtShow);
    EXPECT_EQ(watch.strTask, "Loading file: large.txt");
    EXPECT_FALSE(watch.icon.isNull());
    EXPECT_EQ(watch.icon, m_pFrame->windowIcon().pixmap(16, 16).toImage()) << "the program's icon";
    EXPECT_GT(nTicksBehindTheDialog, 0) << "the frame's events ran meanwhile";
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    ASSERT_NE(View(), nullptr);
    EXPECT_EQ(View()->GetTextEdit()->GetDocLineCount(), text.count('\n') + 1);
    EXPECT_EQ(Pane(5), QStringLiteral("Size: %1").arg(text.size()));
}

TEST_F(ProgramTest, ClosingOneOfTwoTabsLeavesTheOtherMaximised)
{
    Start();
    const QString a = File("a.txt", "a\n"), b = File("b.txt", "b\n");
    OpenByKey(a);
    OpenByKey(b);
    Key(Qt::Key_F4, Qt::ControlModifier);
    QApplication::processEvents();
    const QList<QMdiSubWindow*> children = m_pFrame->GetMdiArea()->subWindowList();
    ASSERT_EQ(children.size(), 1);
    ASSERT_TRUE(WaitFor([&] { return children[0]->isMaximized(); }));
    EXPECT_EQ(children[0]->geometry(), m_pFrame->GetMdiArea()->viewport()->rect());
    EXPECT_EQ(m_pFrame->GetDocumentPath(0), a);
}

TEST_F(ProgramTest, ClosingABackgroundTabKeepsTheActiveDocument)
{
    Start();
    const QString a = File("a.txt", "a\n"), b = File("b.txt", "b\n"), c = File("c.txt", "c\n");
    for (const QString& path : {a, b, c})
        OpenByKey(path);
    const auto Active = [this] { return View() ? View()->GetDocument()->GetFilePath() : QString(); };
    ASSERT_EQ(Active(), c);

    // The close buttons of the tabs before it.
    for (const QString& path : {a, b}) {
        SCOPED_TRACE(path.toStdString());
        QTabBar* pTabs = m_pFrame->GetTabBar();
        ASSERT_NE(pTabs, nullptr);
        int nTab = -1;
        for (int i = 0; i < pTabs->count(); ++i)
            if (pTabs->tabText(i) == path)
                nTab = i;
        ASSERT_GE(nTab, 0);
        auto* pClose = qobject_cast<QAbstractButton*>(pTabs->tabButton(nTab, QTabBar::RightSide));
        ASSERT_NE(pClose, nullptr);
        pClose->click();
        QApplication::processEvents();
        EXPECT_EQ(m_pFrame->FindDocumentByPath(path), nullptr);
        EXPECT_EQ(Active(), c);
        EXPECT_EQ(m_pFrame->windowTitle(), "Corvantis - " + c);
    }
    // The active one closing hands over to the first left.
    OpenByKey(b);
    OpenByKey(a);
    Key(Qt::Key_F4, Qt::ControlModifier);
    QApplication::processEvents();
    EXPECT_EQ(Active(), c);
}

TEST_F(ProgramTest, StatusPanesAndTheTitleFollowEveryCommand)
{
    Start();
    const QString path = File("status.txt", "first\nsecond\nthird\n");
    struct Expect {
        const char* what;
        std::function<void()> act;
        QStringList panes;  // 1, 2, 3, 5, 6, 7
        QString title;
    };
    const Expect steps[] = {
        {"no document", [] {}, {"", "", "", "", "", ""}, ""},
        {"open", [&] { OpenByKey(path); }, {"UNIX", "ANSI", "BOM: NO", "Size: 19", "Line: 1", "Col: 1"}, path},
        {"type", [] { Type("ab"); }, {"UNIX", "ANSI", "BOM: NO", "Size: 21", "Line: 1", "Col: 3"}, path + "*"},
        {"save", [] { Key(Qt::Key_S, Qt::ControlModifier); }, {"UNIX", "ANSI", "BOM: NO", "Size: 21", "Line: 1", "Col: 3"},
         path},
        {"undo", [] { Key(Qt::Key_Z, Qt::ControlModifier); }, {"UNIX", "ANSI", "BOM: NO", "Size: 20", "Line: 1", "Col: 2"},
         path + "*"},
        {"redo", [] { Key(Qt::Key_Y, Qt::ControlModifier); }, {"UNIX", "ANSI", "BOM: NO", "Size: 21", "Line: 1", "Col: 3"},
         path},
        {"go to",
         [this] {
             AnswerDialog("3");
             Key(Qt::Key_G, Qt::ControlModifier);
             BackToFrame();
         },
         {"UNIX", "ANSI", "BOM: NO", "Size: 21", "Line: 3", "Col: 1"}, path},
        {"new", [] { Key(Qt::Key_N, Qt::ControlModifier); }, {"UNIX", "ANSI", "BOM: NO", "Size: 0", "Line: 1", "Col: 1"},
         "File1"},
        {"close both",
         [this] {
             for (CChildFrame* pChild : m_pFrame->DocumentFrames())
                 pChild->GetDocument()->OnCloseDocument();
             QApplication::processEvents();
         },
         {"", "", "", "", "", ""}, ""},
    };
    for (const Expect& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        EXPECT_EQ((QStringList{Pane(1), Pane(2), Pane(3), Pane(5), Pane(6), Pane(7)}), step.panes);
        EXPECT_EQ(TabTitle(), step.title);
        // The frame's title names the active document the way its tab does.
        EXPECT_EQ(m_pFrame->windowTitle(), step.title.isEmpty() ? "Corvantis" : "Corvantis - " + step.title);
    }
}

// ---- What a restart keeps ----

TEST_F(ProgramTest, TheRecentFilesPaneAndTheStatusBarComeBackAfterARestart)
{
    Start();
    QStringList paths;
    for (int i = 0; i < 12; ++i) {
        paths.prepend(File(QStringLiteral("f%1.txt").arg(i), "x\n"));
        OpenByKey(paths.first());
    }
    QAction* pStatusItem = MenuItem(ID_VIEW_STATUS_BAR);
    ASSERT_TRUE(pStatusItem->isChecked());
    pStatusItem->trigger();
    QApplication::processEvents();
    ASSERT_TRUE(m_pFrame->statusBar()->isHidden());

    const auto restart = [this] {
        m_pFrame->close();
        QApplication::processEvents();
        ASSERT_TRUE(m_pFrame->DocumentFrames().empty());
        m_pApp->ExitInstance();
        m_pApp.reset();
        m_pFrame = nullptr;
        Start();
    };
    restart();

    // The File menu lists the twelve, newest first; the pane their newest
    // ten, also when it is first shown now.
    QStringList menu;
    if (auto* pMenu = qobject_cast<QMenu*>(MenuItem(CVLRecentFileList::FIRST_COMMAND_ID)->parent()))
        for (QAction* pAction : pMenu->actions())
            if (pAction->isVisible() && pAction->data().toInt() >= CVLRecentFileList::FIRST_COMMAND_ID &&
                pAction->data().toInt() <= CVLRecentFileList::LAST_COMMAND_ID)
                menu << pAction->text().section(u' ', 1);
    EXPECT_EQ(menu, paths);
    QDockWidget* pPane = m_pFrame->GetPane(ID_PANE_RECENT_FILES);
    pPane->show();
    pPane->raise();
    ASSERT_TRUE(WaitFor([pPane] { return pPane->widget()->findChild<CListBoxVL*>() != nullptr; }));
    const auto paneRows = [pPane] {
        QStringList rows;
        auto* pList = pPane->widget()->findChild<CListBoxVL*>();
        for (int i = 0; i < pList->count(); ++i)
            rows << pList->item(i)->text();
        return rows;
    };
    EXPECT_EQ(paneRows(), paths.mid(0, 10));
    // A file opened in this run goes on top of them.
    OpenByKey(paths[5]);
    EXPECT_EQ(paneRows(), QStringList{paths[5]} + paths.mid(0, 5) + paths.mid(6, 4));

    // The status bar stays hidden, and shown again it stays shown.
    EXPECT_TRUE(m_pFrame->statusBar()->isHidden());
    EXPECT_FALSE(MenuItem(ID_VIEW_STATUS_BAR)->isChecked());
    MenuItem(ID_VIEW_STATUS_BAR)->trigger();
    QApplication::processEvents();
    restart();
    EXPECT_FALSE(m_pFrame->statusBar()->isHidden());
    EXPECT_TRUE(MenuItem(ID_VIEW_STATUS_BAR)->isChecked());
}

// ---- Page keys ----

// Page Down from the top shows the next page with the caret on the same
// screen row; Page Up brings back the first. With word wrap the rows are
// the wrapped rows.
TEST_F(ProgramTest, PageDownFromTheTopMovesAPage)
{
    for (const bool bWrap : {false, true}) {
        SCOPED_TRACE(bWrap ? "word wrap" : "no wrap");
        Start(bWrap ? "ENABLE_WORD_WRAP_BY_DEFAULT<<>>Y\r\n" : "ENABLE_WORD_WRAP_BY_DEFAULT<<>>N\r\n");
        m_pFrame->resize(900, 700);
        QByteArray text;
        for (int i = 0; i < 400; ++i)
            text += "line " + QByteArray::number(i) + (bWrap ? " " + QByteArray(300, 'w') : QByteArray()) + "\n";
        OpenByKey(File(bWrap ? "wrapped.txt" : "plain.txt", text));
        ClickIntoText();
        CEditBase* pEdit = Edit();
        ASSERT_NE(pEdit, nullptr);
        ASSERT_EQ((pEdit->m_nEditFlags & EF_WORD_WRAP) != 0, bWrap);
        const int nPage = pEdit->GetRowsPerPage();
        ASSERT_GT(nPage, 5);
        Key(Qt::Key_Down);
        Key(Qt::Key_Down);
        ASSERT_EQ(pEdit->m_nFirstVisibleLine, 0);
        const int64_t nStart = pEdit->m_nCaretOffset;
        // Row numbers of wrapped text change as the rows around the page are
        // wrapped again: the page is the text that was below the last row.
        for (int i = 0; i < 2; ++i) {
            const int64_t nNextPage = pEdit->RowToOffset(pEdit->m_nFirstVisibleLine + nPage);
            Key(Qt::Key_PageDown);
            EXPECT_EQ(pEdit->RowToOffset(pEdit->m_nFirstVisibleLine), nNextPage) << i;
            EXPECT_EQ(pEdit->m_nCaretLine - pEdit->m_nFirstVisibleLine, 2) << i;
        }
        Key(Qt::Key_PageUp);
        Key(Qt::Key_PageUp);
        EXPECT_EQ(pEdit->m_nFirstVisibleLine, 0);
        EXPECT_EQ(pEdit->m_nCaretOffset, nStart);
        TearDown();
    }
}

// ---- Searching ----

TEST_F(ProgramTest, APatternSearchFromThePanelFindsItsHitAfterAHexSearchInAnotherDocument)
{
    Start();
    const QString a = File("a.bin", "ABCD"), b = File("b.txt", "no match here\nvalue 42\n");
    OpenByKey(a);
    Key(Qt::Key_H, Qt::ControlModifier);
    ASSERT_EQ(View()->GetActiveEdit(), View()->GetHexEdit());
    CDlgFindReplace* pFind = m_pFrame->GetFindPanel(FIND_PANEL_FIND);
    auto* pHex = pFind->findChild<QCheckBox*>(QString::number(CDlgFindReplace::IDC_HEX_MODE));
    auto* pPattern = pFind->findChild<QCheckBox*>(QString::number(CDlgFindReplace::IDC_REGULAR_EXPRESSION));
    ASSERT_TRUE(pHex && pPattern);
    Key(Qt::Key_F, Qt::ControlModifier);
    if (!pHex->isChecked())
        pHex->click();
    ASSERT_TRUE(pHex->isChecked());
    Type("43");
    Key(Qt::Key_Return);
    EXPECT_EQ(Caret(), 3) << "the hex search found C";

    OpenByKey(b);
    ASSERT_EQ(View()->GetActiveEdit(), View()->GetTextEdit());
    Key(Qt::Key_F, Qt::ControlModifier);
    if (pHex->isChecked())
        pHex->click();
    if (!pPattern->isChecked())
        pPattern->click();
    ASSERT_TRUE(pPattern->isChecked());
    pFind->FindBox()->setCurrentText("4[0-9]");
    Key(Qt::Key_Return);
    EXPECT_EQ(g_regularParser.GetBoundText(), static_cast<CDocLineSource*>(View()->GetTextEdit()));
    EXPECT_EQ(Caret(), 22) << "the hit 42 on the second line";
    EXPECT_TRUE(m_boxes.texts.isEmpty()) << m_boxes.texts.join("|").toStdString();
}

// ---- An event that would close or reload a document under its box ----

// A box of each kind is open over a document when a second start hands the
// same file over (answered Yes) or another program changes it (reload
// answered Yes). Nothing is asked and nothing closed under a modal box: the
// second start is answered at once, the box ends as the user ends it, and
// only then the question comes and the file is opened or reloaded once.
// The modeless Find panel stays open over the document that takes the old
// one's place and searches it.
struct struBoxRow {
    const char* pszName;
    int nCommand;
    // The modal box wanted; null for the modeless panel.
    std::function<bool(QWidget*)> isBox;
    // Ends the box as a user does (the panel: searches "second" with it).
    std::function<void(QWidget*, const QString& strNewName)> end;
    // After the box ended: it did its work on the document.
    std::function<bool()> didItsWork;
    // Save As gives the document another name: the event no longer meets it.
    bool bKeepsName;
};

TEST_F(ProgramTest, AnEventThatWouldCloseOrReloadADocumentWaitsForItsOpenBox)
{
    QTimer watchdog;
    CloseModalWindowsOnTimeout(watchdog, "a box stayed open");
    watchdog.start();
    Start();
    const QByteArray text = "first line\nsecond line\n", theirs = text + "third line\n";
    const auto click = [](QWidget* pBox, int nID) {
        auto* pButton = pBox->findChild<QPushButton*>(QString::number(nID));
        ASSERT_NE(pButton, nullptr);
        QTest::mouseClick(pButton, Qt::LeftButton);
    };
    const struBoxRow rows[] = {
        {"Save As", ID_FILE_SAVE_AS, [](QWidget* w) { return qobject_cast<QFileDialog*>(w) != nullptr; },
         [](QWidget* w, const QString& strNewName) {
             // Typed, as a user does (a selection does not reach the box
             // that has the keyboard).
             auto* pName = w->findChild<QLineEdit*>("fileNameEdit");
             ASSERT_NE(pName, nullptr);
             pName->setText(strNewName);
             static_cast<QDialog*>(w)->accept();
         },
         [] { return true; }, false},
        {"Go To", ID_EDIT_GO_TO, [](QWidget* w) { return dynamic_cast<CDlgGoToLine*>(w) != nullptr; },
         [&](QWidget* w, const QString&) {
             auto* pLine = w->findChild<QLineEdit*>(QString::number(IDC_GOTO_LINE));
             ASSERT_NE(pLine, nullptr);
             pLine->setText("2");
             click(w, IDOK);
         },
         [this] { return Edit()->m_nCaretLine == 1; }, true},
        {"Change File Encoding", ID_CHANGE_FILE_ENCODING,
         [](QWidget* w) { return dynamic_cast<CDlgChangeFileFormat*>(w) != nullptr; },
         [&](QWidget* w, const QString&) {
             auto* pEncoding = w->findChild<QComboBox*>(QString::number(IDC_CHANGE_ENCODING));
             ASSERT_NE(pEncoding, nullptr);
             pEncoding->setCurrentIndex(1);
             emit pEncoding->activated(1);
             click(w, IDOK);
         },
         [this] { return View()->GetDocument()->IsChanged(); }, true},
        {"Find", ID_EDIT_FIND, {},
         [&](QWidget* w, const QString&) {
             static_cast<CDlgFindReplace*>(w)->FindBox()->setCurrentText("second");
             click(w, CDlgFindReplace::IDC_FIND_NEXT);
         },
         [this] { return Caret() == 17; }, true},
    };
    int nCase = 0;
    for (const struBoxRow& row : rows) {
        for (const bool bHandOff : {true, false}) {
            SCOPED_TRACE(std::string(row.pszName) + (bHandOff ? ", handed over" : ", changed outside"));
            ++nCase;
            const QString path = File(QString("case%1.txt").arg(nCase), text);
            const QString renamed = m_tmp.path() + QString("/renamed%1.txt").arg(nCase);
            BackToFrame();
            OpenByKey(path);
            const QPointer<CChildFrame> pOld = m_pFrame->FindChildByPath(path);
            ASSERT_NE(pOld, nullptr);

            // Every question answered Yes; those asked with the box open are
            // counted.
            QPointer<QWidget> pBox;
            bool bBoxEnded = false;
            QStringList asked;
            int nUnderBox = 0;
            QTimer answerer;
            answerer.setInterval(5);
            QObject::connect(&answerer, &QTimer::timeout, [&] {
                auto* pQuestion = qobject_cast<QDialog*>(QApplication::activeModalWidget());
                const QLabel* pMessage = pQuestion && pQuestion->isVisible()
                                             ? pQuestion->findChild<QLabel*>("message")
                                             : nullptr;
                auto* pYes = pMessage ? pQuestion->findChild<QPushButton*>("yes") : nullptr;
                if (!pYes)
                    return;
                asked << pMessage->text();
                nUnderBox += pBox && pBox->isVisible() && row.isBox ? 1 : 0;
                QTest::mouseClick(pYes, Qt::LeftButton);
            });
            answerer.start();
            bool bAnswered = false;
            const auto arrive = [&] {
                if (bHandOff) {
                    ASSERT_EQ(PassFileToRunningInstance(path), 1);
                    m_pApp->OnOpenFileRequest([&] { bAnswered = true; });
                    EXPECT_TRUE(bAnswered) << "the second start waits for no box";
                    // The box's loop runs on, as after a request from the socket.
                    QApplication::processEvents();
                } else {
                    WriteFileBytes(path, theirs);
                    // Back from the other program.
                    emit qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
                    QEvent activate(QEvent::WindowActivate);
                    QApplication::sendEvent(m_pFrame, &activate);
                    QApplication::processEvents();
                }
            };
            if (row.isBox) {
                WhenShown(
                    [&](QWidget* w) {
                        pBox = w;
                        arrive();
                        EXPECT_TRUE(asked.isEmpty()) << asked.join("|").toStdString();
                        EXPECT_TRUE(pOld) << "the document stays while its box is open";
                        row.end(w, renamed);
                        bBoxEnded = !w->isVisible();
                    },
                    row.isBox);
                m_pFrame->GetCommand(row.nCommand)->trigger();
                EXPECT_TRUE(bBoxEnded) << "the box ended";
                ASSERT_TRUE(pOld);
                EXPECT_TRUE(row.didItsWork());
            } else {
                m_pFrame->GetCommand(row.nCommand)->trigger();
                pBox = m_pFrame->GetFindPanel(FIND_PANEL_FIND);
                ASSERT_TRUE(pBox && pBox->isVisible());
                arrive();
            }

            const bool bMeets = row.bKeepsName;
            if (bHandOff) {
                // The file opens anew; the old document goes once nothing
                // runs over it any more.
                EXPECT_TRUE(WaitFor([&] {
                    CChildFrame* pNew = m_pFrame->FindChildByPath(path);
                    return pNew && pNew != pOld && (!bMeets || !pOld);
                }));
                EXPECT_EQ(pOld == nullptr, bMeets);
            }
            EXPECT_TRUE(WaitFor([&] { return asked.size() == (bMeets ? 1 : 0); }));
            answerer.stop();
            if (bMeets) {
                EXPECT_TRUE(asked.value(0).startsWith("\"" + path + "\" " +
                                                      (bHandOff ? "has already opened" : "has been modified")))
                    << asked.value(0).toStdString();
            }
            EXPECT_EQ(nUnderBox, 0);
            if (!bMeets) {
                EXPECT_EQ(ReadFileBytes(renamed), text);
                ASSERT_TRUE(pOld);
                EXPECT_EQ(pOld->GetDocument()->GetFilePath(), renamed);
            }
            // The file is open once (handed over) or not at all (the
            // document took another name), with the file's text.
            int nOpen = 0;
            for (CChildFrame* pChild : m_pFrame->DocumentFrames())
                nOpen += pChild->GetDocument()->GetFilePath() == path ? 1 : 0;
            EXPECT_EQ(nOpen, bHandOff || bMeets ? 1 : 0);
            if (nOpen == 1) {
                m_pFrame->ActivateDocumentByPath(path, ACTIVATE_AFTER_OPEN);
                ASSERT_NE(View(), nullptr);
                EXPECT_EQ(Text(), bHandOff ? text : theirs);
                EXPECT_FALSE(View()->GetDocument()->IsChanged());
            }
            if (!row.isBox) {
                // The panel searches the document in the old one's place.
                row.end(pBox, renamed);
                EXPECT_TRUE(row.didItsWork());
                pBox->hide();
            }
            EXPECT_TRUE(m_boxes.texts.isEmpty()) << m_boxes.texts.join("|").toStdString();
            for (CChildFrame* pChild : m_pFrame->DocumentFrames())
                pChild->GetDocument()->CloseWithoutPrompt();
            QApplication::processEvents();
        }
    }
}

// Files handed over one by one while a box is open wait together: once the
// box ended they open in the order they came, the last one active, each
// once; one deleted meanwhile is reported by its name and the others open.
TEST_F(ProgramTest, FilesHandedOverUnderABoxOpenInTheOrderTheyCameOnceItEnded)
{
    QTimer watchdog;
    CloseModalWindowsOnTimeout(watchdog, "a box stayed open");
    watchdog.start();
    Start();
    OpenByKey(File("base.txt", "base\n"));
    ASSERT_NE(View(), nullptr);
    QStringList handed;
    for (int i = 0; i < 8; ++i)
        handed << File(QString("handed%1.txt").arg(i), "text " + QByteArray::number(i) + "\n");
    // One of them handed over twice.
    const QStringList order = QStringList(handed) << handed[2];
    const QString gone = handed[5];
    // The duplicate's "open again?" is answered No.
    QStringList asked;
    QTimer answerer;
    answerer.setInterval(5);
    QObject::connect(&answerer, &QTimer::timeout, [&] {
        QWidget* pQuestion = QApplication::activeModalWidget();
        const QLabel* pMessage = pQuestion ? pQuestion->findChild<QLabel*>("message") : nullptr;
        auto* pNo = pMessage ? pQuestion->findChild<QPushButton*>("no") : nullptr;
        if (!pNo || !pQuestion->isVisible())
            return;
        asked << pMessage->text();
        QTest::mouseClick(pNo, Qt::LeftButton);
    });
    answerer.start();
    bool bBoxEnded = false;
    WhenShown(
        [&](QWidget* w) {
            for (const QString& path : order) {
                bool bAnswered = false;
                ASSERT_EQ(PassFileToRunningInstance(path), 1);
                m_pApp->OnOpenFileRequest([&] { bAnswered = true; });
                ASSERT_TRUE(WaitFor([&] { return bAnswered; }));
            }
            ASSERT_TRUE(QFile::remove(gone));
            EXPECT_EQ(m_pFrame->DocumentFrames().size(), 1u) << "nothing opens under the box";
            static_cast<QDialog*>(w)->reject();
            bBoxEnded = true;
        },
        [](QWidget* w) { return dynamic_cast<CDlgGoToLine*>(w) != nullptr; });
    m_pFrame->GetCommand(ID_EDIT_GO_TO)->trigger();
    ASSERT_TRUE(bBoxEnded);
    QStringList expected = QStringList("base.txt");
    for (const QString& path : handed)
        if (path != gone)
            expected << QFileInfo(path).fileName();
    QStringList open;
    EXPECT_TRUE(WaitFor([&] {
        open.clear();
        for (CChildFrame* pChild : m_pFrame->DocumentFrames())
            open << QFileInfo(pChild->GetDocument()->GetFilePath()).fileName();
        return open.size() == expected.size();
    })) << open.join("|").toStdString();
    EXPECT_TRUE(WaitFor([&] { return !asked.isEmpty() && !QApplication::activeModalWidget(); }));
    answerer.stop();
    ASSERT_EQ(asked.size(), 1) << asked.join("|").toStdString();
    EXPECT_TRUE(asked[0].startsWith("\"" + handed[2] + "\" has already opened")) << asked[0].toStdString();
    EXPECT_EQ(open, expected);
    ASSERT_NE(View(), nullptr);
    EXPECT_EQ(View()->GetDocument()->GetFilePath(), handed[2]) << "the last one handed over is active";
    ASSERT_EQ(m_boxes.texts.size(), 1) << m_boxes.texts.join("|").toStdString();
    EXPECT_TRUE(m_boxes.texts[0].contains(gone)) << m_boxes.texts[0].toStdString();
}

// The window closed right after the box ended (its own "Save changes?"
// answered, say), before the waiting files were opened: they are left for
// the next start, never taken into the closing window and lost with it.
TEST_F(ProgramTest, FilesHandedOverUnderABoxStayForTheNextStartWhenTheWindowClosesFirst)
{
    QTimer watchdog;
    CloseModalWindowsOnTimeout(watchdog, "a box stayed open");
    watchdog.start();
    Start();
    OpenByKey(File("base.txt", "base\n"));
    const QString handed = File("handed.txt", "handed\n");
    WhenShown(
        [&](QWidget* w) {
            bool bAnswered = false;
            ASSERT_EQ(PassFileToRunningInstance(handed), 1);
            m_pApp->OnOpenFileRequest([&] { bAnswered = true; });
            ASSERT_TRUE(WaitFor([&] { return bAnswered; }));
            static_cast<QDialog*>(w)->reject();
        },
        [](QWidget* w) { return dynamic_cast<CDlgGoToLine*>(w) != nullptr; });
    m_pFrame->GetCommand(ID_EDIT_GO_TO)->trigger();
    ASSERT_TRUE(m_pFrame->close());
    // The main loop runs a little longer before it ends.
    QTest::qWait(400);
    EXPECT_TRUE(m_pFrame->isHidden());
    EXPECT_TRUE(m_pFrame->DocumentFrames().empty());
    EXPECT_EQ(ListHandOffFiles().size(), 1) << "the file waits for the next start";
    EXPECT_TRUE(m_boxes.texts.isEmpty()) << m_boxes.texts.join("|").toStdString();
    m_pApp->ExitInstance();
    m_pApp.reset();
    m_pFrame = nullptr;
    Start();
    ASSERT_NE(View(), nullptr);
    EXPECT_EQ(View()->GetDocument()->GetFilePath(), handed);
    EXPECT_TRUE(ListHandOffFiles().isEmpty());
}

// ---- A file read in place changed underneath ----

// Another program cuts the file a large document reads in place, empties it
// and grows it back with zeros while it is shown. Keys, paints, scrolling,
// the hex view and Find go on over what can still be read (the rest reads as
// zeros); one message comes, after the paint and never inside one; the other
// document keeps its edit.
TEST_F(ProgramTest, AFileReadInPlaceCutAndGrownUnderneathIsReportedOnceAfterThePaint)
{
    QTimer watchdog;
    CloseModalWindowsOnTimeout(watchdog, "a window stayed open");
    watchdog.start();
    Start();
    const QString other = File("other.txt", "other text\n");
    OpenByKey(other);
    ClickIntoText();
    Type("my ");
    ASSERT_EQ(Text(), "my other text\n");

    const int64_t nSize = 12 << 20;  // read in place from 10 MiB on
    QByteArray lines;
    while (lines.size() < nSize)
        lines += "a line of the large file\n";  // 25 bytes
    lines.truncate(nSize);
    const QString path = File("large.log", lines);
    const QByteArray name = QFile::encodeName(path);
    OpenByKey(path);
    ClickIntoText();
    ASSERT_EQ(View()->GetDocument()->GetFilePath(), path);
    ASSERT_TRUE(View()->GetDocument()->m_bMapped && !View()->GetDocument()->m_bTempCopy) << "read in place";
    ASSERT_TRUE(m_boxes.texts.isEmpty()) << m_boxes.texts.join("|").toStdString();

    PaintWatch watch;
    View()->GetTextHost()->installEventFilter(&watch);
    View()->GetHexHost()->installEventFilter(&watch);
    const auto paint = [this] {
        View()->GetTextHost()->repaint();
        View()->GetHexHost()->repaint();
    };
    const auto findAll = [this](const QString& what) {
        Key(Qt::Key_F, Qt::ControlModifier);
        CDlgFindReplace* pFind = m_pFrame->GetFindPanel(FIND_PANEL_FIND);
        pFind->FindBox()->setCurrentText(what);
        qobject_cast<QAbstractButton*>(pFind->Control(CDlgFindReplace::IDC_FIND_ALL))->click();
        QApplication::processEvents();
        Key(Qt::Key_Escape);
        ClickIntoText();
        CDlgOutputWindow* pOut = m_pFrame->GetOutputWindow(0);
        return pOut->GetLineCount() ? pOut->GetLine(pOut->GetLineCount() - 1) : QString();
    };
    const QString message =
        "\"" + path + "\" has been changed by another application and is now 1000 bytes long. The text that lay "
        "beyond that in the file cannot be read and shows as zero bytes. Saving takes the unedited text from this "
        "file, so it fails while the file is short; reload the file to see it as it is now.";

    // Cut to 1,000 bytes, then the scroll bar dragged to the middle: the
    // paint is the first to read there. The message waits for it to end.
    ASSERT_EQ(::truncate(name.constData(), 1000), 0);
    QScrollBar* pBar = View()->GetVertBar();
    pBar->setSliderPosition(pBar->maximum() / 2);
    paint();
    EXPECT_TRUE(m_boxes.texts.isEmpty()) << m_boxes.texts.join("|").toStdString();
    ASSERT_TRUE(WaitFor([this] { return !m_boxes.texts.isEmpty(); }));
    EXPECT_EQ(m_boxes.texts, QStringList{message});
    EXPECT_TRUE(m_boxes.inPaint.isEmpty());
    Key(Qt::Key_End, Qt::ControlModifier);
    paint();
    EXPECT_EQ(Caret(), nSize) << "the text keeps its length";
    // From now on the document shows the file as it is: its first 1,000
    // bytes and zeros.
    EXPECT_TRUE(Text() == lines.left(1000) + QByteArray(nSize - 1000, '\0'));
    for (int nKey : {Qt::Key_PageUp, Qt::Key_PageUp, Qt::Key_Home, Qt::Key_PageDown}) {
        Key(nKey, nKey == Qt::Key_Home ? Qt::ControlModifier : Qt::NoModifier);
        paint();
    }
    Key(Qt::Key_H, Qt::ControlModifier);
    ASSERT_EQ(View()->GetActiveEdit(), View()->GetHexEdit());
    Key(Qt::Key_End, Qt::ControlModifier);
    paint();
    Key(Qt::Key_H, Qt::ControlModifier);
    EXPECT_EQ(findAll("line"), "Find 40 occurrences of \"line\" in 1 files.");

    // Emptied, then grown back with zeros: no second message.
    ASSERT_EQ(::truncate(name.constData(), 0), 0);
    Key(Qt::Key_Home, Qt::ControlModifier);
    Key(Qt::Key_PageDown);
    Key(Qt::Key_End, Qt::ControlModifier);
    paint();
    ASSERT_EQ(::truncate(name.constData(), nSize), 0);
    Key(Qt::Key_Home, Qt::ControlModifier);
    paint();
    Key(Qt::Key_End, Qt::ControlModifier);
    paint();
    EXPECT_TRUE(findAll("line").startsWith("Find ")) << "the search ran to its end";
    QApplication::processEvents();
    EXPECT_EQ(m_boxes.texts.size(), 1) << m_boxes.texts.join("|").toStdString();
    EXPECT_TRUE(m_boxes.inPaint.isEmpty());
    EXPECT_EQ(Caret(), nSize);

    CVorlindelDoc* pOther = m_pFrame->FindDocumentByPath(other);
    ASSERT_NE(pOther, nullptr);
    EXPECT_TRUE(pOther->IsChanged());
    QByteArray kept(pOther->GetBuffer()->GetTotalLength(), '\0');
    pOther->GetBuffer()->ReadData(0, kept.data(), kept.size());
    EXPECT_EQ(kept, "my other text\n");
}

// ---- Key state ----

TEST_F(ProgramTest, TheLeftShiftAndCapsLockFollowTheKeyEvents)
{
    Start();
    OpenByKey(File("a.txt", "a\n"));
    CEditBase* pEdit = Edit();
    QWidget* pFocus = QApplication::focusWidget();
    auto send = [pFocus](QEvent::Type type, int nKey, quint32 nScanCode, quint32 nVirtualKey, quint32 nModifiers) {
        QKeyEvent event(type, nKey, Qt::NoModifier, nScanCode, nVirtualKey, nModifiers);
        QApplication::sendEvent(pFocus, &event);
    };
    struct Case {
        const char* what;
        QEvent::Type type;
        int nKey;
        quint32 nScanCode, nVirtualKey, nModifiers;
        bool bShift, bCaps;
    };
    const Case cases[] = {
        {"left Shift down", QEvent::KeyPress, Qt::Key_Shift, 50, 0xFFE1, 0, true, false},
        {"left Shift up", QEvent::KeyRelease, Qt::Key_Shift, 50, 0xFFE1, 1, false, false},
        {"right Shift down", QEvent::KeyPress, Qt::Key_Shift, 62, 0xFFE2, 0, false, false},
        {"right Shift up", QEvent::KeyRelease, Qt::Key_Shift, 62, 0xFFE2, 1, false, false},
        {"Caps Lock pressed while off", QEvent::KeyPress, Qt::Key_CapsLock, 66, 0xFFE5, 0, false, true},
        {"Caps Lock released", QEvent::KeyRelease, Qt::Key_CapsLock, 66, 0xFFE5, 2, false, true},
        {"a key with the lock on", QEvent::KeyPress, Qt::Key_A, 38, 0x41, 2, false, true},
        {"Caps Lock pressed while on", QEvent::KeyPress, Qt::Key_CapsLock, 66, 0xFFE5, 2, false, false},
    };
    for (const Case& c : cases) {
        send(c.type, c.nKey, c.nScanCode, c.nVirtualKey, c.nModifiers);
        pEdit->UpdateShiftState();
        EXPECT_EQ((pEdit->m_nEditFlags & EF_SHIFT_DOWN) != 0, c.bShift) << c.what;
        EXPECT_EQ(CEditBase::IsCapsLockOn(), c.bCaps) << c.what;
    }
    send(QEvent::KeyRelease, Qt::Key_CapsLock, 66, 0xFFE5, 0);
}

// ---- Files, line ends and dialogs as this system has them ----

TEST_F(ProgramTest, TheOpenDialogListsFilesWithoutADot)
{
    File("Makefile", "all:\n");
    File("notes.txt", "notes\n");
    Start();
    g_strStartDir = m_tmp.path();
    QStringList filters;
    QStringList listed;
    WhenShown([&](QWidget* pWindow) {
        auto* pDialog = qobject_cast<QFileDialog*>(pWindow);
        ASSERT_NE(pDialog, nullptr);
        filters = pDialog->nameFilters();
        auto* pView = pDialog->findChild<QListView*>(QStringLiteral("listView"));
        ASSERT_NE(pView, nullptr);
        // The folder is read in the background.
        WaitFor([&] {
            listed.clear();
            const QModelIndex root = pView->rootIndex();
            for (int i = 0; i < pView->model()->rowCount(root); ++i)
                listed << pView->model()->index(i, 0, root).data().toString();
            return listed.contains("Makefile") && listed.contains("notes.txt");
        });
        pDialog->reject();
    });
    Key(Qt::Key_O, Qt::ControlModifier);
    ASSERT_FALSE(filters.isEmpty());
    EXPECT_EQ(filters.first(), "All Files (*)");
    EXPECT_TRUE(listed.contains("Makefile")) << listed.join(", ").toStdString();
    EXPECT_TRUE(listed.contains("notes.txt")) << listed.join(", ").toStdString();
    EXPECT_EQ(View(), nullptr) << "cancelled: nothing opened";
}

// A window lies on its screen with the frame put around it (the platform's,
// or the one expected while it has none yet), title bar included.
void ExpectOnScreen(const QWidget* pWindow, const char* pszName)
{
    const QRect rcArea = pWindow->screen()->availableGeometry();
    const QRect rcFrame = pWindow->geometry().marginsAdded(ExpectedFrameMargins(pWindow));
    EXPECT_GT(ExpectedFrameMargins(pWindow).top(), 0) << pszName;
    EXPECT_TRUE(rcArea.contains(rcFrame)) << pszName << ": " << rcFrame.x() << "," << rcFrame.y() << " "
                                          << rcFrame.width() << "x" << rcFrame.height();
    EXPECT_TRUE(rcArea.contains(pWindow->frameGeometry())) << pszName;
}

// The modeless box of the frame's command, once shown.
template <class Box>
Box* OpenedBox(CMainFrame* pFrame, int nCommand)
{
    pFrame->GetCommand(nCommand)->trigger();
    QApplication::processEvents();
    for (QDialog* pDialog : pFrame->findChildren<QDialog*>())
        if (auto* pBox = dynamic_cast<Box*>(pDialog); pBox && pBox->isVisible())
            return pBox;
    return nullptr;
}

// A small frame at the top of the screen: a box centred over it reaches
// above the screen unless it is kept there.
void PutFrameSmallAtTheTop(CMainFrame* pFrame)
{
    pFrame->showNormal();
    pFrame->setGeometry(0, 0, 700, 240);
    ASSERT_TRUE(WaitFor([pFrame] { return pFrame->geometry().top() == 0 && !pFrame->isMaximized(); }));
    ASSERT_LT(pFrame->height(), 300) << "the frame must be lower than the boxes";
}

// Qt's own Open and Save boxes widen their Size, Type and Date columns to
// the texts of the folder they show (they cut "256 bytes" and a date with
// seconds), and open centred over the frame, or over a small frame at the
// screen's top on the screen with their title bars.
TEST_F(ProgramTest, TheOpenAndSaveBoxesOpenOnTheScreenWithTheirDetailColumnsWhole)
{
    QTimer watchdog;
    CloseModalWindowsOnTimeout(watchdog, "a file dialog stayed open");
    watchdog.start();
    File("two-hundred-fifty-six.bin", QByteArray(256, 'x'));
    File("notes.txt", "notes\n");
    Start();
    g_strStartDir = m_tmp.path();
    int nChecked = 0;
    const auto check = [&](QWidget* pWindow) {
        auto* pDialog = qobject_cast<QFileDialog*>(pWindow);
        ASSERT_NE(pDialog, nullptr);
        pDialog->setDirectory(m_tmp.path());
        pDialog->setViewMode(QFileDialog::Detail);
        auto* pView = pDialog->findChild<QTreeView*>(QStringLiteral("treeView"));
        ASSERT_NE(pView, nullptr);
        // (public in the base class)
        auto* pBase = static_cast<QAbstractItemView*>(pView);
        QHeaderView* pHeader = pView->header();
        const auto fitted = [&] {
            for (int i = 1; i < 4; ++i)
                if (pHeader->sectionSize(i) < pBase->sizeHintForColumn(i))
                    return false;
            return pView->model()->rowCount(pView->rootIndex()) >= 2;
        };
        WaitFor(fitted);
        for (int i = 1; i < 4; ++i)
            EXPECT_GE(pHeader->sectionSize(i), pBase->sizeHintForColumn(i)) << i;
        EXPECT_GE(pView->model()->rowCount(pView->rootIndex()), 2);
        // Grown to its columns, it stays on the screen.
        QApplication::processEvents();
        ExpectOnScreen(pDialog, "file box");
        ExpectHeadingsWhole(pView, "file box");
        if (nChecked == 0) {
            EXPECT_LE((pDialog->frameGeometry().center() - m_pFrame->frameGeometry().center()).manhattanLength(), 8)
                << pDialog->x() << "," << pDialog->y();
        }
        ++nChecked;
        pDialog->reject();
    };
    WhenShown(check);
    Key(Qt::Key_O, Qt::ControlModifier);
    BackToFrame();
    ASSERT_NO_FATAL_FAILURE(PutFrameSmallAtTheTop(m_pFrame));
    Key(Qt::Key_N, Qt::ControlModifier);
    Type("x");
    WhenShown(check);
    Key(Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(nChecked, 2);
}

// On a 1600 x 1000 screen at the first start, the left panes' tabs show
// their titles whole; the directory compare and the remote browser open on
// the screen with their title bars, also over a small frame at the screen's
// top, with their headings whole, a date and time whole and a cut folder
// path whole as its tooltip.
TEST_F(ProgramTest, TheFirstTabsAndTheCompareAndRemoteBoxesShowWholeOnTheScreen)
{
    QTimer watchdog;
    CloseModalWindowsOnTimeout(watchdog, "a box stayed open");
    watchdog.start();
    Start();
    QTabBar* pTabs = nullptr;
    for (QTabBar* pBar : m_pFrame->findChildren<QTabBar*>(Qt::FindDirectChildrenOnly))
        if (pBar->isVisible() && pBar->count() == 3 && pBar->tabText(0) == "File Tree Window")
            pTabs = pBar;
    ASSERT_NE(pTabs, nullptr);
    const auto tabsWhole = [pTabs] {
        for (int i = 0; i < pTabs->count(); ++i)
            if (!pTabs->rect().contains(pTabs->tabRect(i)) ||
                pTabs->tabRect(i).width() < pTabs->fontMetrics().horizontalAdvance(pTabs->tabText(i)))
                return false;
        return true;
    };
    // The first start's sizes come from the event loop (a turn after the
    // frame shows; before it, the group is as wide as Qt's layout makes it).
    QApplication::processEvents();
    EXPECT_TRUE(WaitFor(tabsWhole)) << "left group " << m_pFrame->GetPane(32825)->width();
    EXPECT_LE(m_pFrame->GetPane(32825)->width(), m_pFrame->width() / 3);

    ASSERT_NO_FATAL_FAILURE(PutFrameSmallAtTheTop(m_pFrame));

    // The directory compare, with a folder path far wider than its column.
    QString strDeep = m_tmp.path() + "/first";
    for (int i = 0; i < 6; ++i)
        strDeep += QStringLiteral("/a-folder-with-a-rather-long-name-%1").arg(i);
    QDir().mkpath(strDeep);
    QDir().mkpath(m_tmp.path() + "/second");
    WriteFileBytes(strDeep + "/deep.txt", "deep\n");
    auto* pCompare = OpenedBox<CDlgDirCompare>(m_pFrame, ID_COMPARE_DIRECTORIES);
    ASSERT_NE(pCompare, nullptr);
    ExpectOnScreen(pCompare, "directory compare");
    QTreeWidget* pRows = pCompare->GetResultView();
    ExpectHeadingsWhole(pRows, "directory compare");
    static_cast<QLineEdit*>(pCompare->GetControl(1095))->setText(m_tmp.path() + "/first");
    static_cast<QLineEdit*>(pCompare->GetControl(1096))->setText(m_tmp.path() + "/second");
    pCompare->OnCompare();
    ASSERT_TRUE(WaitFor([&] { return !pCompare->IsComparing() && pRows->topLevelItemCount() > 0; }));
    QTreeWidgetItem* pDeep = nullptr;
    for (int i = 0; i < pRows->topLevelItemCount(); ++i)
        if (pRows->topLevelItem(i)->text(1).endsWith("deep.txt"))
            pDeep = pRows->topLevelItem(i);
    ASSERT_NE(pDeep, nullptr);
    const QModelIndex path = pRows->indexFromItem(pDeep, 1);
    ASSERT_TRUE(IsCellTextCut(pRows, path)) << "the fixture's path must be cut";
    EXPECT_EQ(CellToolTip(pRows, path), pDeep->text(1));
    // "Only in the first directory." shows whole.
    const QModelIndex comment = pRows->indexFromItem(pDeep, 3);
    EXPECT_FALSE(pDeep->text(3).isEmpty());
    EXPECT_FALSE(IsCellTextCut(pRows, comment)) << pDeep->text(3).toStdString();
    pCompare->reject();

    // The remote browser, with a listing row's date and time.
    auto* pBrowser = OpenedBox<CFTPFileList>(m_pFrame, ID_OPEN_FROM_FTP);
    ASSERT_NE(pBrowser, nullptr);
    ExpectOnScreen(pBrowser, "remote browser");
    auto* pFiles = pBrowser->findChild<QTreeWidget*>();
    ASSERT_NE(pFiles, nullptr);
    ExpectHeadingsWhole(pFiles, "remote browser");
    auto* pRow = new QTreeWidgetItem(QStringList{"notes.txt", "2026-12-17 08:58:59", "1234567"});
    pFiles->addTopLevelItem(pRow);
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(IsCellTextCut(pFiles, pFiles->indexFromItem(pRow, i))) << i;
    const QModelIndex date = pFiles->indexFromItem(pRow, 1);
    EXPECT_GE(pFiles->visualRect(date).width(), pFiles->sizeHintForIndex(date).width());
    // Beside a scroll bar, the columns lie within the list.
    EXPECT_LE(pFiles->header()->length(),
              pFiles->width() - 2 * pFiles->frameWidth() - pFiles->verticalScrollBar()->sizeHint().width());
    delete pRow;
    static_cast<QDialog*>(pBrowser)->reject();
}

// A user of each locale starts the program on a file in the locale's legacy
// code page (the ANSI page the language picks, in a UTF-8 locale), selects
// all and copies: the clipboard holds what Python's codec reads from those
// bytes, and the program lives on (949 ended it at the first file shown).
TEST_F(ProgramTest, ALegacyFileOfEachLocaleCopiesAsItsCodePageReadsIt)
{
    struct Case {
        const char* locale;
        int codePage;
        QByteArray bytes;
        std::u16string text;
    };
    const Case cases[] = {
        {"ko_KR.UTF-8", 949, "\xC7\xD1\xB1\xB9\xBE\xEE \xC5\xD8\xBD\xBA\xC6\xAE\n\x8C" "c\xB9\xE6\xB0\xA2\xC7\xCF ABC",
         u"\uD55C\uAD6D\uC5B4 \uD14D\uC2A4\uD2B8\n\uB620\uBC29\uAC01\uD558 ABC"},
        {"ja_JP.UTF-8", 932, "\x93\xFA\x96{\x8C\xEA\x82\xCC\x83" "e\x83L\x83X\x83g\n\x87@\xB6\xC0\xB6\xC5 \x81`",
         u"\u65E5\u672C\u8A9E\u306E\u30C6\u30AD\u30B9\u30C8\n\u2460\uFF76\uFF80\uFF76\uFF85 \uFF5E"},
        {"zh_CN.UTF-8", 936, "\xD6\xD0\xCE\xC4\xCE\xC4\xB1\xBE\n\xA3\xA8\xBA\xBA\xD7\xD6\xA3\xA9 \xB2\xE2\xCA\xD4",
         u"\u4E2D\u6587\u6587\u672C\n\uFF08\u6C49\u5B57\uFF09 \u6D4B\u8BD5"},
        {"zh_TW.UTF-8", 950, "\xA4\xA4\xA4\xE5\xA4\xE5\xA6r\n\xC1" "c\xC5\xE9 \xB4\xFA\xB8\xD5",
         u"\u4E2D\u6587\u6587\u5B57\n\u7E41\u9AD4 \u6E2C\u8A66"},
        {"he_IL.UTF-8", 1255, "\xF9\xEC\xE5\xED \xF2\xE5\xEC\xED\n\xE0\xC8 \xA4",
         u"\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD\n\u05D0\u05B8 \u20AA"},
        {"vi_VN.UTF-8", 1258, "Ti\xEA\xECng Vi\xEA\xF2t\n\xF0 \xF5 \xFD hello",
         u"Ti\u00EA\u0301ng Vi\u00EA\u0323t\n\u0111 \u01A1 \u01B0 hello"},
        {"ru_RU.UTF-8", 1251, "\xCF\xF0\xE8\xE2\xE5\xF2, \xEC\xE8\xF0\n\xA8\xB8 \xB9",
         u"\u041F\u0440\u0438\u0432\u0435\u0442, \u043C\u0438\u0440\n\u0401\u0451 \u2116"},
        {"th_TH.UTF-8", 874, "\xC0\xD2\xC9\xD2\xE4\xB7\xC2\n\xF1\xF2\xF3",
         u"\u0E20\u0E32\u0E29\u0E32\u0E44\u0E17\u0E22\n\u0E51\u0E52\u0E53"},
        {"ar_EG.UTF-8", 1256, "\xE3\xD1\xCD\xC8\xC7 \xC8\xC7\xE1\xDA\xC7\xE1\xE3\n\x90 \x81",
         u"\u0645\u0631\u062D\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645\n\u06AF \u067E"},
        {"el_GR.UTF-8", 1253, "\xCA\xE1\xEB\xE7\xEC\xDD\xF1\xE1 \xEA\xFC\xF3\xEC\xE5\n\xA2 \xC0",
         u"\u039A\u03B1\u03BB\u03B7\u03BC\u03AD\u03C1\u03B1 \u03BA\u03CC\u03C3\u03BC\u03B5\n\u0386 \u0390"},
        {"tr_TR.UTF-8", 1254, "T\xFCrk\xE7" "e metin\n\xD0\xF0 \xDD\xFD \xDE\xFE",
         u"T\u00FCrk\u00E7e metin\n\u011E\u011F \u0130\u0131 \u015E\u015F"},
        {"pl_PL.UTF-8", 1250, "Za\xBF\xF3\xB3\xE6 g\xEA\x9Cl\xB9 ja\x9F\xF1\n\xA3\xF3" "d\x9F",
         u"Za\u017C\u00F3\u0142\u0107 g\u0119\u015Bl\u0105 ja\u017A\u0144\n\u0141\u00F3d\u017A"},
    };
    // LANG decides, as on a user's desktop; m_locale gives LC_ALL and the
    // pinned page back afterwards.
    std::optional<std::string> lang, ctype;
    if (const char* v = std::getenv("LANG"))
        lang = v;
    if (const char* v = std::getenv("LC_CTYPE"))
        ctype = v;
    unsetenv("LC_ALL");
    unsetenv("LC_CTYPE");
    unsetenv("CORVANTIS_ANSI_CODEPAGE");
    QClipboard* pClipboard = QApplication::clipboard();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        setenv("LANG", c.locale, 1);
        ResetAnsiCodePageForTests();
        Start();
        EXPECT_EQ(GetAnsiCodePage(), c.codePage);
        OpenByKey(File("legacy.txt", c.bytes));
        ASSERT_NE(Edit(), nullptr);
        EXPECT_EQ(Edit()->GetEncoding(), ENCODING_ANSI);
        QTest::qWait(20);  // shown and painted
        pClipboard->clear();
        Key(Qt::Key_A, Qt::ControlModifier);
        Key(Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(pClipboard->text(), QString::fromStdU16String(c.text));
        TearDown();
    }
    if (lang)
        setenv("LANG", lang->c_str(), 1);
    else
        unsetenv("LANG");
    if (ctype)
        setenv("LC_CTYPE", ctype->c_str(), 1);
    ResetAnsiCodePageForTests();
}

TEST_F(ProgramTest, CopyAndCutPutLfOnTheClipboardAndPasteTakesTheDocumentsLineEnd)
{
    QClipboard* pClipboard = QApplication::clipboard();
    Start();
    const struct {
        const char* name;
        QByteArray bytes;
    } docs[] = {{"unix.txt", "one\ntwo\n"}, {"dos.txt", "one\r\ntwo\r\n"}, {"mac.txt", "one\rtwo\r"}};
    for (const auto& doc : docs) {
        SCOPED_TRACE(doc.name);
        OpenByKey(File(doc.name, doc.bytes));
        Key(Qt::Key_A, Qt::ControlModifier);
        Key(Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(pClipboard->text(), "one\ntwo\n");
        // Pasted back, the text takes the document's own line end.
        Key(Qt::Key_End, Qt::ControlModifier);
        Key(Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(Text(), doc.bytes + doc.bytes);
    }

    // The private block of the hex window carries the bytes as they are.
    View()->OnHexMode();
    Key(Qt::Key_A, Qt::ControlModifier);
    Key(Qt::Key_C, Qt::ControlModifier);
    const QMimeData* pMime = pClipboard->mimeData();
    ASSERT_NE(pMime, nullptr);
    const QByteArray block = pMime->data(g_nBinaryClipboardFormat);
    EXPECT_EQ(block, QByteArray("\x10\0\0\0", 4) + "one\rtwo\rone\rtwo\r");
    View()->OnHexMode();

    // Cut from a CR LF document, and text of another program with CR LF
    // and CR pasted into it.
    OpenByKey(File("cut.txt", "a\r\nb\r\n"));
    Key(Qt::Key_A, Qt::ControlModifier);
    Key(Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(pClipboard->text(), "a\nb\n");
    EXPECT_EQ(Text(), "");
    pClipboard->setText("x\r\ny\rz");
    Key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(Text(), "x\r\ny\r\nz");
    EXPECT_TRUE(m_boxes.texts.isEmpty()) << m_boxes.texts.join("|").toStdString();
}

TEST_F(ProgramTest, ANewDocumentTypedAndSavedHasLfLineEnds)
{
    QTimer watchdog;
    CloseModalWindowsOnTimeout(watchdog, "the save dialog stayed open");
    watchdog.start();
    Start();
    Key(Qt::Key_N, Qt::ControlModifier);
    Type("hello");
    Key(Qt::Key_Return);
    Type("world");
    const QString path = m_tmp.path() + "/new.txt";
    WhenShown([path](QWidget* pWindow) {
        auto* pDialog = qobject_cast<QFileDialog*>(pWindow);
        ASSERT_NE(pDialog, nullptr);
        pDialog->selectFile(path);
        static_cast<QDialog*>(pDialog)->accept();
    });
    Key(Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(ReadFileBytes(path), "hello\nworld");
}

TEST_F(ProgramTest, TheFileTypeDialogOpenedAndClosedAsksNothing)
{
    WriteFileBytes(DataDir() + "/FILE_TYPE.DATA", ReadFileBytes(CV_SOURCE_DIR "/data/FILE_TYPE.DATA"));
    QTimer watchdog;
    CloseModalWindowsOnTimeout(watchdog, "the file type dialog stayed open");
    watchdog.start();
    Start();
    const QString strQuestion = "You have made change to the file type. Do you want to save your changes?";
    // Esc at once, Cancel at once, and Cancel after each shipped type was
    // shown: no question.
    const std::function<void(QWidget*)> closes[] = {
        [](QWidget* pDialog) { QTest::keyClick(pDialog, Qt::Key_Escape); },
        [](QWidget* pDialog) {
            QTest::mouseClick(pDialog->findChild<QPushButton*>(QStringLiteral("cancel")), Qt::LeftButton);
        },
        [](QWidget* pDialog) {
            auto* pList = pDialog->findChild<QTreeWidget*>();
            ASSERT_NE(pList, nullptr);
            ASSERT_GT(pList->topLevelItemCount(), 5);
            for (int i = 0; i < pList->topLevelItemCount(); ++i)
                pList->setCurrentItem(pList->topLevelItem(i));
            QTest::keyClick(pDialog, Qt::Key_Escape);
        },
    };
    for (const auto& close : closes) {
        WhenShown(close, [](QWidget* w) { return w->objectName() == "CDlgFileType"; });
        m_pFrame->GetCommand(ID_FILE_TYPE)->trigger();
        QApplication::processEvents();
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        EXPECT_TRUE(m_boxes.texts.isEmpty()) << m_boxes.texts.join("|").toStdString();
    }

    // A real change still asks (No closes without saving).
    WhenShown(
        [](QWidget* pDialog) {
            auto* pComment = pDialog->findChild<QLineEdit*>(QStringLiteral("lineComment"));
            ASSERT_NE(pComment, nullptr);
            pComment->setText("#");
            QTest::keyClick(pDialog, Qt::Key_Escape);
        },
        [](QWidget* w) { return w->objectName() == "CDlgFileType"; });
    m_pFrame->GetCommand(ID_FILE_TYPE)->trigger();
    QApplication::processEvents();
    EXPECT_EQ(m_boxes.texts, QStringList{strQuestion});
    EXPECT_EQ(ReadFileBytes(DataDir() + "/FILE_TYPE.DATA"), ReadFileBytes(CV_SOURCE_DIR "/data/FILE_TYPE.DATA"));
}

} // namespace

// The screen the first sizes are checked on.
#define CV_OFFSCREEN_SCREEN 1600, 1000
#include "tests/support/offscreen_test_main.h"
