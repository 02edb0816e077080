// The view's path and file-group commands through the main frame, and the
// dialog that saves open documents under a new root with their old
// directory structure.

#include "app/main_menu.h"
#include "app/ui/child_frame.h"
#include "app/ui/main_frame.h"
#include "app/ui/pane_windows.h"
#include "app/ui/vorlindel_app.h"
#include "core/global_component.h"
#include "core/ui/dlg_file_select.h"
#include "document/ui/dlg_save_as_with_old_directory_structure.h"
#include "document/ui/vorlindel_view.h"
#include "document/view_commands.h"
#include "document/vorlindel_doc.h"
#include "editor/edit_bin.h"
#include "editor/edit_text.h"
#include "panes/file_group.h"
#include "panes/file_tree_pane.h"
#include "platform/native_path.h"
#include "tests/support/file_bytes.h"
#include "tests/support/message_recorder.h"
#include "tests/support/modal_window.h"
#include "tests/support/offscreen_test_main.h"
#include "tests/support/sandbox_settings.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>

#include <memory>

namespace {

// The file group pane: counts the refreshes.
class FakeGroupPane : public QWidget, public CFileGroupPane {
public:
    // The counter belongs to the test and not to the pane, so it can be read whatever becomes of
    // the widget.
    explicit FakeGroupPane(int* pRefreshes) : m_pRefreshes(pRefreshes) {}
    void RefreshGroupList() override { ++*m_pRefreshes; }
    int* m_pRefreshes;
};

// Runs one application per test, started in SetUp and ended in TearDown, with helpers to make
// files, open documents and drive the dialog. Unlike a plain unit test it goes through the real
// main frame and its commands.
class PathCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_tmp.isValid());
        UseSandboxSettings(m_tmp.path());
        QDir().mkpath(m_tmp.path() + "/tmp");
        QDir().mkpath(m_tmp.path() + "/run");
        ::chmod(QFile::encodeName(m_tmp.path() + "/run").constData(), 0700);
        // Set before the application is created, so that it finds the sandbox's directories from
        // the start.
        setenv("TMPDIR", QFile::encodeName(m_tmp.path() + "/tmp").constData(), 1);
        setenv("XDG_RUNTIME_DIR", QFile::encodeName(m_tmp.path() + "/run").constData(), 1);
        // These globals outlast an application, so they are reset to make each test load its
        // settings anew.
        g_mapConfig.clear();
        g_bConfigLoaded = 0;
        QDir().mkpath(m_tmp.path() + "/share/Corvantis");
        m_pApp = std::make_unique<CVorlindelApp>(QStringList());
        ASSERT_TRUE(m_pApp->InitInstance());
        m_pFrame = GetMainFrame();
        ASSERT_NE(m_pFrame, nullptr);
        // Ends a modal window that nothing answers, so a wrong expectation makes the test fail
        // instead of blocking it for good.
        m_watchdog = std::make_unique<QTimer>();
        CloseModalWindowsOnTimeout(*m_watchdog, "a modal window stayed open");
        m_watchdog->start();
    }
    // Hooks go before the application does, as they can capture locals of the finished test body.
    // The application may be missing when SetUp stopped early, hence the check.
    void TearDown() override
    {
        m_watchdog.reset();
        SetPaneWindowFactory(ID_PANE_FILE_GROUP, {});
        CDlgSelectUpload::SetFolderPicker({});
        // A global that one test fills with a translation; left in place, it would change the
        // labels later tests compare.
        g_mapLanguage.clear();
        if (m_pApp)
            m_pApp->ExitInstance();
        m_pApp.reset();
    }
    // Makes the parent folders as well, so a name may contain a path such as "e/p/a/x.txt". An
    // empty text means the default line, so this helper does not make empty files.
    QString File(const QString& name, const QByteArray& text = QByteArray())
    {
        const QString path = m_tmp.path() + "/" + name;
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.isEmpty() ? "text of " + name.toUtf8() + "\n" : text);
        return path;
    }
    // Through the native name, so that a name that is not UTF-8 is written
    // and read as itself.
    static void WriteNative(const QString& path, const QByteArray& text)
    {
        const QByteArray name = PathToNative(path);
        // Makes each parent in turn: for /a/b/c it is /a and then /a/b. The search starts at 1 to
        // pass over the root, and a folder that already exists merely makes mkdir fail, which is
        // ignored.
        for (qsizetype slash = name.indexOf('/', 1); slash > 0; slash = name.indexOf('/', slash + 1))
            ::mkdir(name.left(slash).constData(), 0755);
        WriteNativeFile(name, text);
    }
    // A file that is not there reads as "<missing>", which lets one comparison cover both content
    // and absence.
    static QByteArray Read(const QString& path) { return ReadNativeFile(PathToNative(path)); }
    // Expects a fresh open: a path that is already open is only activated and gives null, which is
    // reported as a failure.
    CVorlindelDoc* Open(const QString& path)
    {
        CVorlindelDoc* pDoc = m_pApp->OpenOrActivateDocument(path, 0);
        EXPECT_NE(pDoc, nullptr) << path.toStdString();
        return pDoc;
    }
    // Null when no child frame has this path, so callers have to pass the path of an open
    // document.
    CVorlindelView* View(const QString& path) const
    {
        CChildFrame* pChild = m_pFrame->FindChildByPath(path);
        return pChild ? pChild->GetView() : nullptr;
    }
    void Edit(const QString& path)
    {
        // The four characters go in at the start, so "y text" becomes "new y text". The file on
        // disk is not touched.
        View(path)->GetTextEdit()->InsertText("new ", 4, 0);
        ASSERT_TRUE(m_pFrame->FindDocumentByPath(path)->IsChanged());
    }
    // The dialog over the sources, shown without a modal loop.
    std::unique_ptr<CDlgSaveAsWithOldDirectoryStructure> Dialog(const QStringList& sources, const QString& folder,
                                                                int level)
    {
        // Follows the order the dialog needs: sources first, then OnInitDialog, which builds the
        // levels from them. It is shown without a modal loop, so the test can work the controls
        // directly.
        auto dlg = std::make_unique<CDlgSaveAsWithOldDirectoryStructure>();
        for (const QString& source : sources)
            dlg->AddSourceFile(source);
        dlg->OnInitDialog();
        dlg->show();
        Folder(dlg.get())->setText(folder);
        Levels(dlg.get())->setCurrentIndex(level);
        // Called outright after both setters, so the list matches folder and level when the dialog
        // is handed back.
        dlg->UpdateDestinationList();
        return dlg;
    }
    static QLineEdit* Folder(QWidget* dlg)
    {
        // The controls carry their numeric ID, written in decimal, as object name.
        return dlg->findChild<QLineEdit*>(QString::number(IDC_OLD_STRUCTURE_FOLDER));
    }
    static QComboBox* Levels(QWidget* dlg)
    {
        return dlg->findChild<QComboBox*>(QString::number(IDC_OLD_STRUCTURE_LEVELS));
    }
    static QStringList Items(QWidget* dlg, int nID)
    {
        // A list that is not found gives no items, which then fails the comparison instead of
        // crashing.
        QStringList items;
        if (auto* list = dlg->findChild<QListWidget*>(QString::number(nID)))
            for (int i = 0; i < list->count(); ++i)
                items << list->item(i)->text();
        return items;
    }
    static QStringList LevelTexts(QWidget* dlg)
    {
        QStringList texts;
        for (int i = 0; i < Levels(dlg)->count(); ++i)
            texts << Levels(dlg)->itemText(i);
        return texts;
    }
    // Clicks a button of every question that shows; counts them.
    void AnswerQuestions(const char* pszButton)
    {
        // Replaces any earlier answerer. The timer is needed because the question blocks inside
        // the save call; tests reset it once that call is back, so it does not answer anything
        // later.
        m_pAnswerer = std::make_unique<QTimer>();
        m_pAnswerer->setInterval(2);
        // The button name is kept as a pointer, so the string must last as long as the timer.
        QObject::connect(m_pAnswerer.get(), &QTimer::timeout, [this, pszButton] {
            QWidget* w = QApplication::activeModalWidget();
            if (!w || !w->isVisible())
                return;
            // Noted on every tick that finds a window, so the list has one entry per question as
            // long as the click closes it at once.
            if (auto* message = w->findChild<QLabel*>(QStringLiteral("message")))
                m_questions << message->text();
            // A window without this button is left open here, and the watchdog then deals with it.
            if (auto* button = w->findChild<QPushButton*>(QString::fromLatin1(pszButton)))
                QTest::mouseClick(button, Qt::LeftButton);
        });
        m_pAnswerer->start();
    }

    // Comes first so that it is destroyed last, after the application and the timers.
    QTemporaryDir m_tmp;
    std::unique_ptr<CVorlindelApp> m_pApp;
    CMainFrame* m_pFrame = nullptr;
    std::unique_ptr<QTimer> m_watchdog;
    std::unique_ptr<QTimer> m_pAnswerer;
    // Texts of the questions in the order they came; tests that count them clear it before saving.
    QStringList m_questions;
};

// ---- The commands ----

TEST_F(PathCommandsTest, CopyFilePathAndNameOfLocalUntitledAndRemoteDocuments)
{
    const QString local = File("d/a.txt");
    Open(local);
    // An empty path makes an untitled document, whose path is its made-up name.
    CVorlindelDoc* pUntitled = m_pApp->OpenOrActivateDocument(QString(), 1);
    ASSERT_NE(pUntitled, nullptr);
    const QString untitled = pUntitled->GetFilePath();
    ASSERT_FALSE(untitled.isEmpty());
    const QString other = File("d/b.txt");
    Open(other);
    const QString remote = "FTP:\\\\site:/dir/a\\b.txt";
    // Renames an open local document, which gives a remote name without any connection.
    m_pFrame->FindDocumentByPath(other)->SetFilePath(remote);

    // An untitled document has no folder part, so both commands copy the same text. In the remote
    // name the backslash separates as well, so a\b.txt comes out as b.txt.
    const struct {
        QString path, name;
    } cases[] = {
        {local, "a.txt"},
        {untitled, untitled},
        {remote, "b.txt"},
    };
    QClipboard* pClipboard = QGuiApplication::clipboard();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        m_pFrame->ActivateDocumentByPath(c.path, 0x1);
        ASSERT_EQ(m_pFrame->GetActiveView()->GetDocument()->GetFilePath(), c.path);
        // Emptied first, so a command that copied nothing cannot pass on the text of the previous
        // case.
        pClipboard->clear();
        EXPECT_EQ(m_pFrame->ExecuteCommand(ID_COPY_FILE_PATH), 1);
        EXPECT_EQ(pClipboard->text(), c.path);
        EXPECT_EQ(m_pFrame->ExecuteCommand(ID_COPY_FILE_NAME), 1);
        EXPECT_EQ(pClipboard->text(), c.name);
    }
}

TEST_F(PathCommandsTest, FileGroupCommandStoresThePositionEntry)
{
    // Two parallel lists: the entry at an index in the second holds the paths of the group named
    // in the first.
    g_arrFileGroupNames = QStringList{"G1", "G2", "G3", "G4"};
    g_arrFileGroupPathLists = QStringList{"/one", "/two", "/old/a.txt\r\n/old/b.txt\r\n", "/four"};
    QByteArray text;
    // Long enough for the line jumped to below to exist.
    for (int i = 1; i <= 300; ++i)
        text += "line " + QByteArray::number(i) + "\n";
    const QString path = File("long.txt", text);
    Open(path);
    CVorlindelView* pView = View(path);

    // Lines count from 0 here and from 1 in the stored tag, so 119 is stored as 120.
    pView->GetTextEdit()->GoToLine(119, 0, 0);
    EXPECT_EQ(m_pFrame->ExecuteCommand(ID_FILE_GROUP_FIRST + 2), 1);
    // The third group's two old paths are replaced as a whole, and its neighbours stay as they
    // were.
    EXPECT_EQ(g_arrFileGroupPathLists, (QStringList{"/one", "/two", path + "<TEXT_MODE:120>", "/four"}));
    QFile data(g_szDataDir + "/FILE_GROUP.DATA");
    // Read from disk to show that the command stores the groups itself, without waiting for the
    // exit.
    ASSERT_TRUE(data.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(data.readAll()).contains(path + "<TEXT_MODE:120><<<>>>"));

    // In hex mode the hex window's tag.
    m_pFrame->ExecuteCommand(ID_EDIT_HEX_MODE);
    ASSERT_EQ(pView->GetActiveEdit(), pView->GetHexEdit());
    // The same step of one as in text mode: row 4 is stored as 5.
    pView->GetHexEdit()->GoToLine(4, 0, 0);
    EXPECT_EQ(m_pFrame->ExecuteCommand(ID_FILE_GROUP_FIRST + 2), 1);
    EXPECT_EQ(g_arrFileGroupPathLists.value(2), path + "<HEX_MODE:5>");
    // A group that does not exist changes nothing.
    EXPECT_EQ(m_pFrame->ExecuteCommand(ID_FILE_GROUP_LAST), 1);
    EXPECT_EQ(g_arrFileGroupPathLists.size(), 4);
}

TEST_F(PathCommandsTest, MoreFileGroupsPresetsTheManagerAndRefreshesThePaneOnOKOnly)
{
    g_arrFileGroupNames = QStringList{"G1"};
    g_arrFileGroupPathLists = QStringList{"/one"};
    int nRefreshes = 0;
    // The factory makes the frame use the counting pane in place of the real one.
    SetPaneWindowFactory(ID_PANE_FILE_GROUP, [&nRefreshes](QWidget*) { return new FakeGroupPane(&nRefreshes); });
    // Shown anew, the pane gets its window.
    if (m_pFrame->GetPane(ID_PANE_FILE_GROUP)->isVisible())
        m_pFrame->OnCommand(ID_PANE_FILE_GROUP);
    // The command toggles the pane, so it was hidden first if it was visible; this call is then
    // certain to show it.
    m_pFrame->OnCommand(ID_PANE_FILE_GROUP);
    // The window may be created a little after the command, so the test waits until the dock
    // really holds the fake.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return dynamic_cast<FakeGroupPane*>(m_pFrame->GetPane(ID_PANE_FILE_GROUP)->widget()) != nullptr;
    }));
    const QString path = File("a.txt");
    Open(path);
    const QString entry = path + View(path)->GetPositionTag();

    // Cancel goes first, while one group and no refresh are still the expected state; Save then
    // changes both.
    for (bool ok : {false, true}) {
        SCOPED_TRACE(ok ? "Save" : "Cancel");
        QString shown;
        // Registered before the command, because ExecuteCommand does not return until the dialog
        // has closed.
        WhenShown([&shown, ok](QWidget* dlg) {
            if (auto* edit = dlg->findChild<QPlainTextEdit*>("1218"))
                shown = edit->toPlainText();
            if (ok)
                dlg->findChild<QLineEdit*>("1216")->setText("Bookmark");
            QTest::mouseClick(dlg->findChild<QPushButton*>(ok ? "1" : "2"), Qt::LeftButton);
        });
        EXPECT_EQ(m_pFrame->ExecuteCommand(ID_FILE_GROUP_MORE), 1);
        // The dialog opens with the document's path and position already filled in, in both
        // rounds.
        EXPECT_EQ(shown, entry);
        EXPECT_EQ(nRefreshes, ok ? 1 : 0);
        EXPECT_EQ(g_arrFileGroupNames.size(), ok ? 2 : 1);
    }
    // Trimmed because the stored list may end with a line break after the entry.
    EXPECT_EQ(g_arrFileGroupPathLists.value(1).trimmed(), entry);
}

// ---- The dialog ----

TEST_F(PathCommandsTest, CommandOpensTheDialogWithTheDocumentAndCancelSavesNothing)
{
    const QString path = File("e/proj/src/main.txt");
    Open(path);
    QStringList sources, levels, targets;
    QString folder;
    // Runs while the dialog is open inside ExecuteCommand. The contents are copied out to locals,
    // since the dialog is gone when the command returns.
    WhenShown([&](QWidget* dlg) {
        sources = Items(dlg, IDC_OLD_STRUCTURE_SOURCE_LIST);
        levels = LevelTexts(dlg);
        targets = Items(dlg, IDC_OLD_STRUCTURE_DESTINATION_LIST);
        folder = Folder(dlg)->text();
        QTest::mouseClick(dlg->findChild<QPushButton*>(QString::number(IDCANCEL)), Qt::LeftButton);
    });
    EXPECT_EQ(m_pFrame->ExecuteCommand(ID_SAVE_AS_OLD_STRUCTURE), 1);
    EXPECT_EQ(sources, QStringList{path});
    EXPECT_EQ(folder, QDir::homePath());
    // With a single source each component of its path is a level, from the topmost folder down to
    // the file name.
    EXPECT_EQ(levels.size(), SplitPathComponents(path).size());
    EXPECT_EQ(levels.mid(levels.size() - 3), (QStringList{"proj", "src", "main.txt"}));
    // At the first level nothing is cut off, so the whole absolute path is appended to the folder.
    EXPECT_EQ(targets, QStringList{QDir::homePath() + path});
    EXPECT_EQ(m_pFrame->FindDocumentByPath(path) != nullptr, true);
    EXPECT_FALSE(QFile::exists(QDir::homePath() + path));
}

TEST_F(PathCommandsTest, LevelsFolderAndBrowse)
{
    // 21 differing levels: the twentieth label is the last entry.
    QString a = "/e", b = "/e";
    // Gives /e/a0/.../a20 and /e/b0/.../b20: one common component and 21 that differ.
    for (int i = 0; i < 21; ++i) {
        a += QStringLiteral("/a%1").arg(i);
        b += QStringLiteral("/b%1").arg(i);
    }
    // The key has to equal the dialog's label letter for letter, this spelling included, or the
    // translation is not found.
    g_mapLanguage.insert("The forth different directory or file name", "Vierte");
    auto dlg = Dialog({a, b}, "/out", 0);
    const QStringList levels = LevelTexts(dlg.get());
    // One common level and 20 labels make 21; the 21st differing component gets no entry.
    EXPECT_EQ(levels.size(), 21);
    EXPECT_EQ(levels.value(0), "e");
    // Index 0 is the common "e", so index 4 is the fourth differing level.
    EXPECT_EQ(levels.value(4), "Vierte");
    EXPECT_EQ(levels.last(), "The twentieth different directory or file name");

    // The list follows the folder as it is typed and the level.
    dlg = Dialog({"/e/p/a/x.txt", "/e/p/b/y.txt"}, "/out/", 2);
    // Level 2 cuts off "e" and "p" and keeps "a/x.txt". The slash at the end of the folder is not
    // doubled.
    EXPECT_EQ(Items(dlg.get(), IDC_OLD_STRUCTURE_DESTINATION_LIST), (QStringList{"/out/a/x.txt", "/out/b/y.txt"}));
    // Selected so that the typed text replaces the old folder. Real key events are sent, as a
    // user's typing would be.
    Folder(dlg.get())->selectAll();
    QTest::keyClicks(Folder(dlg.get()), "/typed");
    EXPECT_EQ(Items(dlg.get(), IDC_OLD_STRUCTURE_DESTINATION_LIST), (QStringList{"/typed/a/x.txt", "/typed/b/y.txt"}));
    // One level further also drops "a" and "b", leaving the bare file names.
    Levels(dlg.get())->setCurrentIndex(3);
    EXPECT_EQ(Items(dlg.get(), IDC_OLD_STRUCTURE_DESTINATION_LIST), (QStringList{"/typed/x.txt", "/typed/y.txt"}));

    QStringList asked;
    // The last argument goes both ways: it arrives empty, although the box holds a folder, and
    // takes the choice back. 1 means that a folder was picked.
    CDlgSelectUpload::SetFolderPicker([&asked](const QString& caption, const QString& text, QString& path) {
        asked << caption << text << path;
        path = "/picked";
        return 1;
    });
    QTest::mouseClick(dlg->findChild<QPushButton*>(QString::number(IDC_OLD_STRUCTURE_BROWSE)), Qt::LeftButton);
    EXPECT_EQ(asked, (QStringList{"Select Directory", "Please select a directory:", ""}));
    EXPECT_EQ(Folder(dlg.get())->text(), "/picked");
    EXPECT_EQ(Items(dlg.get(), IDC_OLD_STRUCTURE_DESTINATION_LIST), (QStringList{"/picked/x.txt", "/picked/y.txt"}));
    // A cancelled picker changes nothing.
    CDlgSelectUpload::SetFolderPicker([](const QString&, const QString&, QString&) { return -1; });
    // The picker returned -1 this time, so the folder chosen before has to stay.
    dlg->OnBrowse();
    EXPECT_EQ(Folder(dlg.get())->text(), "/picked");
}

TEST_F(PathCommandsTest, SaveWritesUnderTheFolderInTheBox)
{
    MessageRecorder boxes;
    // The source's folder name is not UTF-8; its target keeps the bytes.
    const QString odd = PathFromNative("caf\xe9");
    // The ways the folder gets into the box before saving; each has to be the one the files go to.
    enum How { Typed, TypedThenEnter, Picked, Unchanged };
    const struct {
        const char* name;
        How how;
        // Below the case's folder: the folder used for the targets, and an
        // entry made before Save ("" for none, "/" a folder, else a file).
        const char* folder;
        const char* existing;
        // The box's message; empty: saved.
        const char* error;
        // The answer to "already exists" ("" for none asked).
        const char* answer;
    } cases[] = {
        {"typed", Typed, "/typed/new", "", "", ""},
        {"typed, saved by Enter", TypedThenEnter, "/typed", "/typed/", "", ""},
        {"picked", Picked, "/picked", "", "", ""},
        {"unchanged", Unchanged, "/old", "", "", ""},
        {"typed, a file", Typed, "/file", "/file", "\"%1/file\" is not a directory.", ""},
        {"typed, below a file", Typed, "/file/sub", "/file", "\"%1/file\" is not a directory.", ""},
        {"unchanged, target there, No", Unchanged, "/old", "/old/" , "", "no"},
    };
    // Gives each case its own folder, so files left by one do not count as existing targets in the
    // next.
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.Clear();
        const QString dir = m_tmp.path() + QStringLiteral("/case%1").arg(++n);
        // Removes the case's tree at the end of the round, including the folder whose name is not
        // UTF-8.
        const ByteNamedTreeRemover remover{dir};
        const QString source = dir + "/src/" + odd + "/x.txt";
        WriteNative(source, "text");
        Open(source);
        // For the first case the target is <dir>/typed/new/<odd>/x.txt.
        const QString folder = dir + c.folder, target = folder + "/" + odd + "/x.txt";
        // A trailing slash means a folder, made by putting a file named "keep" into it; otherwise
        // a file of that very name is written, to stand in the way.
        if (c.existing[0])
            WriteNative(dir + c.existing + (QString(c.existing).endsWith(u'/') ? "keep" : ""), "other");
        if (c.answer[0])
            WriteNative(target, "old");
        // The index is the component count less 2, the source's own folder, so the last two
        // components are kept. The box starts with "/old", and the cases other than Unchanged then
        // replace it.
        auto dlg = Dialog({source}, dir + "/old", int(SplitPathComponents(source).size()) - 2);
        ASSERT_EQ(Items(dlg.get(), IDC_OLD_STRUCTURE_DESTINATION_LIST), QStringList{dir + "/old/" + odd + "/x.txt"});
        if (c.how == Typed || c.how == TypedThenEnter) {
            // Key events need the focus in the box, and the selection makes the new text replace
            // the old.
            Folder(dlg.get())->setFocus();
            Folder(dlg.get())->selectAll();
            QTest::keyClicks(Folder(dlg.get()), folder);
        } else if (c.how == Picked) {
            CDlgSelectUpload::SetFolderPicker([&folder](const QString&, const QString&, QString& path) {
                path = folder;
                return 1;
            });
            QTest::mouseClick(dlg->findChild<QPushButton*>(QString::number(IDC_OLD_STRUCTURE_BROWSE)), Qt::LeftButton);
        }
        // The list is checked before saving, so it must already follow the folder that was typed
        // or picked.
        EXPECT_EQ(Items(dlg.get(), IDC_OLD_STRUCTURE_DESTINATION_LIST), QStringList{target});
        m_questions.clear();
        if (c.answer[0])
            AnswerQuestions(c.answer);
        // Return pressed in the box has to save straight away, with the text just typed.
        if (c.how == TypedThenEnter)
            QTest::keyClick(Folder(dlg.get()), Qt::Key_Return);
        else
            QTest::mouseClick(dlg->findChild<QPushButton*>(QString::number(IDOK)), Qt::LeftButton);
        m_pAnswerer.reset();
        const bool saved = !c.error[0] && !c.answer[0];
        // The "%1" in the expected message stands for the case's folder.
        EXPECT_EQ(boxes.texts, c.error[0] ? QStringList{QString::fromUtf8(c.error).arg(dir)} : QStringList());
        // Only a refused folder keeps the dialog open for another try; a No to the question closes
        // it like a finished save.
        EXPECT_EQ(dlg->isVisible(), bool(c.error[0]));
        EXPECT_EQ(m_questions.size(), c.answer[0] ? 1 : 0);
        // The three outcomes: the source's text when saved, the earlier content after No, and no
        // file at all when the folder was refused.
        EXPECT_EQ(Read(target), saved ? "text" : c.answer[0] ? "old" : "<missing>");
        // A saved document takes the target as its path; otherwise it stays open under the source.
        EXPECT_EQ(m_pFrame->FindDocumentByPath(saved ? target : source) != nullptr, true);
        EXPECT_EQ(Read(source), "text");
        // The folder shown at first must not be created once another has replaced it, which would
        // show that the save used an outdated value.
        if (c.how != Unchanged) {
            EXPECT_FALSE(QFileInfo::exists(dir + "/old"));
        }
    }
}

TEST_F(PathCommandsTest, SaveMovesEachDocumentUnderTheFolderAndGoesOnAfterAFailure)
{
    MessageRecorder boxes;
    const QString x = File("e/p/a/x.txt", "x text"), y = File("e/p/b/y.txt", "y text");
    const QString z = File("e/p/c/z.txt", "z text");
    Open(x);
    Open(y);
    Open(z);
    // Leaves y with unsaved text, to show that the target gets the document's current content and
    // not a copy of its file.
    Edit(y);
    const QString out = m_tmp.path() + "/out";
    // "a" cannot become a folder.
    File("out/a", "in the way");
    // The count less 2 keeps the last folder and the name, so the three targets lie in three
    // different folders.
    auto dlg = Dialog({x, y, z}, out, int(SplitPathComponents(x).size()) - 2);
    ASSERT_EQ(Items(dlg.get(), IDC_OLD_STRUCTURE_DESTINATION_LIST),
              (QStringList{out + "/a/x.txt", out + "/b/y.txt", out + "/c/z.txt"}));
    dlg->OnSave();
    EXPECT_FALSE(dlg->isVisible());
    // Only x is reported: the file "a" blocks its folder, and the two documents after it are still
    // saved.
    EXPECT_EQ(boxes.texts, QStringList{"Fail to create directory \"" + out + "/a\"!"});
    EXPECT_EQ(Read(out + "/b/y.txt"), "new y text");
    EXPECT_EQ(Read(out + "/c/z.txt"), "z text");
    // The original file keeps its old text; the edit went to the new place alone.
    EXPECT_EQ(Read(y), "y text");
    // x keeps its path after the failure, the others carry their new ones, and the order of the
    // documents is unchanged.
    EXPECT_EQ(m_pFrame->GetDocumentPaths(), (QStringList{x, out + "/b/y.txt", out + "/c/z.txt"}));
    EXPECT_FALSE(m_pFrame->FindDocumentByPath(out + "/b/y.txt")->IsChanged());
}

TEST_F(PathCommandsTest, SaveRefusesAnEmptyFolderSharedTargetsAndDotComponents)
{
    MessageRecorder boxes;
    const QString x1 = File("e/a/x.txt"), x2 = File("e/b/x.txt"), y = File("e/b/y.txt");
    for (const QString& p : {x1, x2, y})
        Open(p);
    const QString out = m_tmp.path() + "/out";
    // Kept to prove after the refusals that no document was moved.
    const QStringList before = m_pFrame->GetDocumentPaths();

    // Nothing saved and the dialog stays open.
    auto dlg = Dialog({x1, x2}, out, int(SplitPathComponents(x1).size()) - 1);
    // At the last level only the file names remain, so both sources would become out/x.txt.
    dlg->OnSave();
    EXPECT_EQ(boxes.texts, QStringList{"More than one file would be saved as \"" + out + "/x.txt\"."});
    EXPECT_TRUE(dlg->isVisible());
    // A relative folder is refused with the same message as an empty one.
    for (const QString& folder : {QString(), QStringLiteral("relative")}) {
        boxes.Clear();
        dlg = Dialog({y}, folder, 0);
        dlg->OnSave();
        EXPECT_EQ(boxes.texts, QStringList{"Please select a directory:"});
        EXPECT_TRUE(dlg->isVisible());
    }
    EXPECT_EQ(m_pFrame->GetDocumentPaths(), before);
    // The check of the targets comes before any folder is made, so a refused save leaves nothing
    // behind.
    EXPECT_FALSE(QFile::exists(out));

    // A remote source with ".." is refused, the other saved.
    boxes.Clear();
    const QString remote = "FTP:\\\\site:/www/../../../etc/x.txt";
    // Only the document's name becomes remote, so the save itself needs no connection.
    m_pFrame->FindDocumentByPath(x1)->SetFilePath(remote);
    dlg = Dialog({remote, y}, out, 0);
    dlg->OnSave();
    EXPECT_FALSE(dlg->isVisible());
    // One box for the remote document alone, and the dialog closes since the other file was saved.
    ASSERT_EQ(boxes.texts.size(), 1);
    EXPECT_TRUE(boxes.texts[0].contains(remote)) << boxes.texts[0].toStdString();
    EXPECT_NE(m_pFrame->FindDocumentByPath(remote), nullptr);
    // At level 0 the whole path of y is kept, so its copy lies at the folder followed by the
    // absolute path.
    EXPECT_EQ(Read(out + y), Read(y));
    // With the site and "www" as folders below "out", three steps up would lead to the sandbox's
    // top, so this is where the file would have landed.
    EXPECT_FALSE(QFile::exists(m_tmp.path() + "/etc/x.txt"));
}

TEST_F(PathCommandsTest, TargetThatExistsOrIsOpenAsAnotherDocumentAsksFirst)
{
    // Answers Yes to message boxes, here the one about losing another document's changes. The
    // question about the existing file is a separate dialog, answered by the timer.
    MessageRecorder boxes(IDYES);
    const QString out = m_tmp.path() + "/out";
    // Each row pairs the answer with whether the target is also open with edits, and says whether
    // the source's text ends up there.
    const struct {
        const char* name;
        const char* button;
        bool otherOpen;
        bool replaced;
    } cases[] = {
        {"open, No", "no", true, false},
        {"open, Yes", "yes", true, true},
        {"file, No", "no", false, false},
        {"file, Yes to all", "yesToAll", false, true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString dir = QStringLiteral("case%1").arg(++n);
        const QString source = File(dir + "/src/x.txt", "source"), target = File(dir + "/out/x.txt", "target");
        Open(source);
        // The target is opened and edited, so saving over it would also drop unsaved text.
        if (c.otherOpen) {
            Open(target);
            Edit(target);
        }
        m_questions.clear();
        boxes.Clear();
        AnswerQuestions(c.button);
        auto dlg = Dialog({source}, m_tmp.path() + "/" + dir + "/out", int(SplitPathComponents(source).size()) - 1);
        ASSERT_EQ(Items(dlg.get(), IDC_OLD_STRUCTURE_DESTINATION_LIST), QStringList{target});
        dlg->OnSave();
        m_pAnswerer.reset();
        EXPECT_EQ(m_questions,
                  QStringList{"Local file \"" + target + "\" already exists. Do you want to overwrite it?"});
        EXPECT_EQ(Read(target), c.replaced ? "source" : "target");
        // A document that was saved has moved to the target, so nothing is found under the source
        // any more.
        EXPECT_EQ(m_pFrame->FindDocumentByPath(source) == nullptr, c.replaced);
        CVorlindelDoc* pAtTarget = m_pFrame->FindDocumentByPath(target);
        if (c.replaced) {
            ASSERT_NE(pAtTarget, nullptr);
            // The document found here is now the moved one, freshly saved, and no longer the tab
            // that held the edits.
            EXPECT_FALSE(pAtTarget->IsChanged());
        } else if (c.otherOpen) {
            ASSERT_NE(pAtTarget, nullptr);
            // After No the other tab keeps its unsaved text as well as its file.
            EXPECT_TRUE(pAtTarget->IsChanged());
        }
        // Replacing the file is one answer, dropping the other tab's edits
        // another.
        if (c.otherOpen && c.replaced)
            EXPECT_EQ(boxes.texts, QStringList{"\"" + target +
                                               "\" is open with unsaved changes, which are lost when it is saved "
                                               "over. Do you want to save over it?"});
        else
            EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join('\n').toStdString();
    }

    // An answer for all holds for the rest of this Save.
    const QString a = File("all/src/a.txt", "a"), b = File("all/src/b.txt", "b");
    File("all/out/a.txt", "old a");
    File("all/out/b.txt", "old b");
    Open(a);
    Open(b);
    m_questions.clear();
    // The last case above answered "yes to all"; that a question is asked again here shows that
    // such an answer ends with its own Save.
    AnswerQuestions("noToAll");
    auto dlg = Dialog({a, b}, m_tmp.path() + "/all/out", int(SplitPathComponents(a).size()) - 1);
    dlg->OnSave();
    m_pAnswerer.reset();
    // Two targets exist but only one question comes, and both files keep their old text.
    EXPECT_EQ(m_questions.size(), 1);
    EXPECT_EQ(Read(m_tmp.path() + "/all/out/a.txt"), "old a");
    EXPECT_EQ(Read(m_tmp.path() + "/all/out/b.txt"), "old b");
}

} // namespace
