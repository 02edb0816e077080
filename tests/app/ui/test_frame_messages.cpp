// The main frame's messages and its services on the open documents: Find
// All and Replace All over every document, closing with the save question,
// the outside-change check on activation, dropped files, the tab strip, the
// lookups by path, Compare and Merge Files and the panes made on first show.

#include "app/hand_off.h"
#include "app/main_menu.h"
#include "app/startup_hooks.h"
#include "app/ui/child_frame.h"
#include "app/ui/compare_launcher.h"
#include "app/ui/main_frame.h"
#include "app/ui/pane_windows.h"
#include "app/ui/vorlindel_app.h"
#include "compare/compare_engine.h"
#include "compare/ui/cmp_frame.h"
#include "compare/ui/dlg_cmp_detail_bar.h"
#include "compare/ui/dlg_cmp_selection.h"
#include "compare/ui/dlg_dir_compare.h"
#include "core/app_settings.h"
#include "core/global_component.h"
#include "core/profile.h"
#include "core/search_flags.h"
#include "core/ui/dlg_output_window.h"
#include "document/ui/vorlindel_view.h"
#include "document/view_commands.h"
#include "remote/ui/ftp_file_list.h"
#include "remote/ui/remote_document_transfer.h"
#include "document/vorlindel_doc.h"
#include "editor/edit_bin.h"
#include "editor/edit_text.h"
#include "platform/app_services.h"
#include "platform/file_io.h"
#include "search/search_history.h"
#include "search/regular_parser.h"
#include "search/ui/dlg_find_replace.h"
#include "search/ui/dlg_process_scripts.h"
#include "tests/support/message_recorder.h"
#include "tests/support/modal_window.h"
#include "tests/support/offscreen_test_main.h"
#include "tests/support/sandbox_settings.h"
#include "text/dynamic_buffer.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QDialog>
#include <QDir>
#include <QDockWidget>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QMdiArea>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

// Drives a real main frame, started in a sandbox folder, by window messages, commands and direct
// calls, then checks the open documents, the files on disk, the output pane and the boxes shown.
// Modal dialogs block the call that opens them, so each script that answers one is set up
// beforehand and runs from the event loop inside that call. PromptScript answers dialogs that
// carry a message label, while MessageRecorder catches message boxes. Compare and pane windows are
// replaced by fakes that log their calls. Globals such as the search flags, history and parser
// outlast a test, so the tests that set them reset them.
void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace {

// Answers the questions that show while it lives with the given buttons in
// turn and records their texts; a question beyond the script is cancelled
// and fails the test.
class PromptScript {
public:
    // Must be built before the call that asks, because that call returns only after the dialog
    // closes. The buttons are object names, used one for each question. An empty list therefore
    // states that no question may come at all.
    explicit PromptScript(QStringList buttons) : m_buttons(std::move(buttons))
    {
        m_timer.setInterval(5);
        // The timer also fires inside the nested event loop of a modal dialog, which is what lets
        // the script act while the tested call is still waiting. The lambda holds this, and the
        // connection ends with m_timer, so it cannot run after the script is gone.
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            auto* w = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!w || !w->isVisible() || w == m_pLast)
                return;
            const QLabel* message = w->findChild<QLabel*>("message");
            // A dialog without a message (the progress of a reload) asks nothing.
            if (!message)
                return;
            // Marked as handled before the click, so that a tick arriving while the same dialog is
            // still up neither answers it again nor records its text twice.
            m_pLast = w;
            texts << message->text();
            // The text is already added, so the size is the number of this question. With two
            // buttons, the second question gives size 2 and uses index 1, and a third gives size 3
            // and is rejected, so that the tested call can return instead of waiting for an
            // answer.
            if (texts.size() > m_buttons.size()) {
                ADD_FAILURE() << "unexpected question: " << texts.last().toStdString();
                w->reject();
                return;
            }
            QTest::mouseClick(w->findChild<QPushButton*>(m_buttons[texts.size() - 1]), Qt::LeftButton);
        });
        m_timer.start();
    }
    // Texts in the order asked, including one beyond the script, so the size is the number of
    // questions shown.
    QStringList texts;

private:
    QStringList m_buttons;
    QTimer m_timer;
    // Only compared, never dereferenced, since the dialog may be destroyed by the next tick.
    QDialog* m_pLast = nullptr;
};

// Runs the event loop until done() or the deadline; false on the deadline.
template <class Done>
bool WaitFor(Done done, int ms = 3000)
{
    // The condition is tested before the clock, so one that already holds returns true without
    // running any events, and one that comes true during the last wait still counts. The limit is
    // checked between waits of 10 ms, so the real time can run a little over ms.
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        QTest::qWait(10);
    }
    return true;
}

// Runs the event loop for the whole time, with no early end. It is for showing that something does
// not happen, so ms has to be longer than the retries or timers that could still make it happen.
void Pump(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms)
        QTest::qWait(10);
}

// The members are destroyed in reverse order, so the application goes first, then the box
// recorder, and the temporary folder last. m_pFrame is a plain pointer taken from GetMainFrame and
// must not be used once m_pApp is reset.
class FrameMessagesTest : public ::testing::Test {
protected:
    // Everything that directs paths and settings to the temporary folder comes before the
    // application is built, because InitInstance already works with them. A failed assertion here
    // skips the test body, but TearDown still runs.
    void SetUp() override
    {
        ASSERT_TRUE(m_tmp.isValid());
        UseSandboxSettings(m_tmp.path());
        QDir().mkpath(m_tmp.path() + "/tmp");
        // The runtime folder is set to mode 0700 because the XDG rules demand that only its owner
        // can reach it, and programs may refuse one that is open to others.
        QDir().mkpath(m_tmp.path() + "/run");
        ::chmod(QFile::encodeName(m_tmp.path() + "/run").constData(), 0700);
        // The environment belongs to the whole process, so these values stay set after the test.
        // The next SetUp overwrites them with its own folder, which is why the last argument is 1.
        setenv("TMPDIR", QFile::encodeName(m_tmp.path() + "/tmp").constData(), 1);
        setenv("XDG_RUNTIME_DIR", QFile::encodeName(m_tmp.path() + "/run").constData(), 1);
        // The settings cache outlives a test in the same process. It is emptied and marked as not
        // loaded so that values stored by an earlier test do not reach this application.
        g_mapConfig.clear();
        g_bConfigLoaded = 0;
        QDir().mkpath(m_tmp.path() + "/share/Corvantis");
        // The tree pane keeps its placeholder until a test gives it a window.
        SetPaneWindowFactory(ID_PANE_FILE_TREE, [](QWidget*) -> QWidget* { return nullptr; });
        m_pApp = std::make_unique<CVorlindelApp>(QStringList());
        ASSERT_TRUE(m_pApp->InitInstance());
        m_pFrame = GetMainFrame();
        ASSERT_NE(m_pFrame, nullptr);
    }
    // The hooks are cleared before ExitInstance because the launcher, the pane factories and the
    // spies may refer to locals of a test body that has already ended, and closing the frame could
    // still call them. Write faults are lifted first too, so that the exit can write its files.
    void TearDown() override
    {
        SetCompareLauncher(nullptr);
        for (int nID : {ID_PANE_FILE_TREE, ID_PANE_STRING, ID_PANE_FILE_GROUP, ID_PANE_RECENT_FILES})
            SetPaneWindowFactory(nID, {});
        g_startupHooks.closeFtpConnection = {};
        SetViewMessageSpyForTests({});
        ClearWriteFaults();
        g_mapLanguage.clear();
        if (m_pApp)
            m_pApp->ExitInstance();
        m_pApp.reset();
    }
    // Creates the file or replaces its whole content, so calling it again for an open document
    // acts as a change by another program. With no text, File("a.txt") writes "text of a.txt" and
    // a line end. An empty file cannot be made this way, since empty text selects that default.
    QString File(const QString& name, const QByteArray& text = QByteArray())
    {
        const QString path = m_tmp.path() + "/" + name;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.isEmpty() ? "text of " + name.toUtf8() + "\n" : text);
        return path;
    }
    // A file that cannot be opened gives a marker text, so a comparison tells a missing file from
    // an empty one.
    static QByteArray Read(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // Goes through the same call for a new and an already open path. A null result is recorded as
    // a failure but still returned, so a caller that goes on to use the pointer has to check it.
    CVorlindelDoc* Open(const QString& path)
    {
        CVorlindelDoc* pDoc = m_pApp->OpenOrActivateDocument(path, 0);
        EXPECT_NE(pDoc, nullptr) << path.toStdString();
        return pDoc;
    }
    // An edit at the start of the document.
    void Edit(const QString& path)
    {
        // The text goes into the buffer at offset 0 and not into the file. A file that later
        // starts with "new " was therefore saved, and one that does not was left alone. The
        // assertions leave only this helper, not the calling test.
        CChildFrame* pChild = m_pFrame->FindChildByPath(path);
        ASSERT_NE(pChild, nullptr);
        pChild->GetView()->GetTextEdit()->InsertText("new ", 4, 0);
        ASSERT_TRUE(pChild->GetDocument()->IsChanged());
    }
    // Untitled documents and indexes past the end both give an empty path and are left out. The
    // two extra rounds would reveal a path the frame still lists beyond the number of documents it
    // reports.
    QStringList Paths() const
    {
        QStringList paths;
        for (int i = 0; i < m_pFrame->GetDocumentCount() + 2; ++i)
            if (!m_pFrame->GetDocumentPath(i).isEmpty())
                paths << m_pFrame->GetDocumentPath(i);
        return paths;
    }
    // Empty in two cases: there is no active view, or the active document has no path yet.
    QString ActivePath() const
    {
        CVorlindelView* pView = m_pFrame->GetActiveView();
        return pView ? pView->GetDocument()->GetFilePath() : QString();
    }
    // Find and replace write their summary after the hits, so the last line is the one to check. A
    // window without lines gives an empty string instead of an index of -1.
    static QString LastLine(CDlgOutputWindow* pOutput)
    {
        return pOutput->GetLineCount() ? pOutput->GetLine(pOutput->GetLineCount() - 1) : QString();
    }

    QTemporaryDir m_tmp;
    MessageRecorder m_boxes;
    std::unique_ptr<CVorlindelApp> m_pApp;
    CMainFrame* m_pFrame = nullptr;
};

// ---- Find All and Replace All ----

TEST_F(FrameMessagesTest, FindAllAndReplaceAllOverOpenDocumentsWriteOneSummaryLine)
{
    CDlgOutputWindow* pOut1 = m_pFrame->GetOutputWindow(0);
    CDlgOutputWindow* pOut2 = m_pFrame->GetOutputWindow(FR_OUTPUT_WINDOW_2);
    // No document: the line still comes, with 0 and 0.
    m_pFrame->WindowProc(WM_FIND_ALL, FR_MATCH_CASE | FR_ALL_OPEN_FILES, 0);
    EXPECT_EQ(LastLine(pOut1), "Find 0 occurrences of \"\" in 0 files.");

    const QString a = File("a.txt", "x\nx\nx\n"), b = File("b.txt", "x x\nx x\n"), c = File("c.txt", "xxxxx\n");
    for (const QString& p : {a, b, c})
        Open(p);
    // The messages carry flags but no search text. The text x and its replacement yz come from
    // this history entry, so it has to be recorded before the first message that is to find
    // something.
    RecordSearchHistory(m_pFrame->GetActiveEditView(), 0, "x", "yz", QString(), QString());

    // Kept to show that a search sent to the second window adds nothing to the first.
    const int nLines1 = pOut1->GetLineCount();
    g_nSearchFlags = FR_MATCH_CASE | FR_ALL_OPEN_FILES | FR_OUTPUT_WINDOW_2;
    m_pFrame->WindowProc(WM_FIND_ALL, uint64_t(g_nSearchFlags), 0);
    // The total is the sum over the files: 3 in a.txt, 4 in b.txt and 5 in c.txt make 12.
    EXPECT_EQ(LastLine(pOut2), "Find 12 occurrences of \"x\" in 3 files.");
    EXPECT_EQ(pOut1->GetLineCount(), nLines1) << "the first window is not written";

    // Without the scope only the active document is searched.
    g_nSearchFlags = FR_MATCH_CASE;
    // Run before the replacement, which would leave no x to find. c.txt was opened last and is
    // active, so its 5 hits in 1 file are what the summary must show.
    m_pFrame->WindowProc(WM_FIND_ALL, FR_MATCH_CASE, 0);
    EXPECT_EQ(LastLine(pOut1), "Find 5 occurrences of \"x\" in 1 files.");

    g_nSearchFlags = FR_MATCH_CASE | FR_ALL_OPEN_FILES | FR_REPLACE_ALL;
    m_pFrame->WindowProc(WM_REPLACE_ALL, uint64_t(g_nSearchFlags), 0);
    EXPECT_EQ(LastLine(pOut1), "12 occurrences of \"x\" have been replaced to \"yz\" in 3 files.");
    // The replacement works on the buffers and marks each document as changed. It is not a save,
    // so the files on disk play no part in this check.
    for (const QString& p : {a, b, c})
        EXPECT_TRUE(m_pFrame->FindDocumentByPath(p)->IsChanged()) << p.toStdString();
    g_nSearchFlags = 0;
    FreeSearchHistories();
}

// A Stop in one document's Find All ends the search over the open
// documents: the next ones are not searched, and the summary counts the
// documents searched.
TEST_F(FrameMessagesTest, AStoppedFindAllSearchesNoFurtherDocument)
{
    CDlgOutputWindow* pOut = m_pFrame->GetOutputWindow(0);
    // Both documents hold two hits. The summary of 1 hit in 1 file can then only come from a
    // search that stopped inside one document and did not go on to the other.
    for (const char* name : {"a.txt", "b.txt"})
        Open(File(name, "x\nx\n"));
    RecordSearchHistory(m_pFrame->GetActiveEditView(), 0, "x", QString(), QString(), QString());
    // The first listed line asks to stop, as the progress dialog's Yes does.
    InstallOutputWindowCalls({[](CDlgOutputWindow* pWindow, char16_t* pszLine) {
                                  // The request is made from inside the listing of a hit, so the
                                  // search is certain to be running when it arrives. The line is
                                  // still added, which keeps the number of output lines
                                  // predictable.
                                  SetCancelRequested(1);
                                  return pWindow->AddLine(pszLine);
                              },
                              [](CDlgOutputWindow* pWindow, int b) { pWindow->SetDashLinksOnly(b); }});
    const int nBefore = pOut->GetLineCount();
    g_nSearchFlags = FR_MATCH_CASE | FR_ALL_OPEN_FILES;
    // The flag is global. Cleared just before the search, it makes sure that the stop comes from
    // the listed line and not from something left over.
    SetCancelRequested(0);
    m_pFrame->WindowProc(WM_FIND_ALL, uint64_t(g_nSearchFlags), 0);
    CDlgOutputWindow restore; // a new window installs the plain calls again
    // The stop request would otherwise still be set for the next operation that looks at it,
    // including one in a later test.
    SetCancelRequested(0);
    g_nSearchFlags = 0;
    FreeSearchHistories();
    QStringList lines;
    for (int i = nBefore; i < pOut->GetLineCount(); ++i)
        lines << pOut->GetLine(i);
    ASSERT_EQ(lines.size(), 5) << lines.join('|').toStdString();
    EXPECT_EQ(lines[1], "The operation was stopped unfinished.");
    EXPECT_EQ(lines[4], "Find 1 occurrences of \"x\" in 1 files.");
}

// The panel's boxes search with the text typed, not a history entry it
// begins: typed into the real panel, run on a document, read back from its
// buffer, the output and the history file.
TEST_F(FrameMessagesTest, PanelBoxesSearchWithTheTextTypedNotTheHistorys)
{
    const QString path = File("h.txt", "aaa a APP app\n");
    Open(path);
    // Both entries are longer than, or differ in case from, what is typed later: "a" begins "aaa",
    // and "app" matches "APP" without regard to case. A box that completed the typed text from its
    // history would search for the wrong word.
    RecordSearchHistory(m_pFrame->GetActiveEditView(), 0, "aaa", "aaa", QString(), QString());
    RecordSearchHistory(m_pFrame->GetActiveEditView(), 0, "APP", "APP", QString(), QString());
    CDlgOutputWindow* pOut = m_pFrame->GetOutputWindow(0);
    // Types by key events, because completion in an editable combo box reacts to typing and
    // setText would not put it to the test. The old text is selected and deleted first so that
    // nothing of it joins the new.
    const auto type = [](CDlgFindReplace* pPanel, int nId, const QString& text) {
        QLineEdit* pEdit = qobject_cast<QComboBox*>(pPanel->Control(nId))->lineEdit();
        pEdit->setFocus();
        pEdit->selectAll();
        QTest::keyClick(pEdit, Qt::Key_Backspace);
        QTest::keyClicks(pEdit, text);
    };
    const auto click = [](CDlgFindReplace* pPanel, int nId) {
        qobject_cast<QAbstractButton*>(pPanel->Control(nId))->click();
    };

    // "app" with Match Case finds "app" alone, not the history's "APP".
    m_pFrame->OnCommand(ID_EDIT_FIND);
    CDlgFindReplace* pFind = m_pFrame->GetFindPanel(FIND_PANEL_FIND);
    ASSERT_TRUE(pFind->isVisible());
    type(pFind, CDlgFindReplace::IDC_FIND, "app");
    qobject_cast<QCheckBox*>(pFind->Control(CDlgFindReplace::IDC_MATCH_CASE))->setChecked(true);
    click(pFind, CDlgFindReplace::IDC_FIND_ALL);
    EXPECT_EQ(LastLine(pOut), "Find 1 occurrences of \"app\" in 1 files.");
    pFind->hide();

    // "a" replaced with "aa": every a, nothing else.
    m_pFrame->OnCommand(ID_EDIT_REPLACE);
    CDlgFindReplace* pReplace = m_pFrame->GetFindPanel(FIND_PANEL_REPLACE);
    ASSERT_TRUE(pReplace->isVisible());
    qobject_cast<QCheckBox*>(pReplace->Control(CDlgFindReplace::IDC_MATCH_CASE))->setChecked(true);
    type(pReplace, CDlgFindReplace::IDC_FIND, "a");
    type(pReplace, CDlgFindReplace::IDC_REPLACE, "aa");
    click(pReplace, CDlgFindReplace::IDC_REPLACE_ALL);
    EXPECT_EQ(LastLine(pOut), "5 occurrences of \"a\" have been replaced to \"aa\" in 1 files.");
    CDynamicBuffer* pBuffer = m_pFrame->FindChildByPath(path)->GetView()->GetTextEdit()->m_pBuffer;
    std::string text(size_t(pBuffer->GetTotalLength()), '\0');
    pBuffer->ReadData(0, text.data(), int64_t(text.size()));
    // Five small a's are doubled: three in "aaa", one in "a" and one in "app". The result is
    // "aaaaaa", "aa" and "aapp", while "APP" stays because Match Case is on. The inserted letters
    // are not searched again, or the replacement would never end.
    EXPECT_EQ(text, "aaaaaa aa APP aapp\n");
    pReplace->hide();

    SaveSearchHistories();
    // The newest entry stands at the front of each list. Finding "a" and "aa" there shows that the
    // typed text was recorded, not an older entry that it begins.
    for (const auto& [name, typed] : {std::pair{"FIND.DATA", "a"}, std::pair{"REPLACE.DATA", "aa"}}) {
        CFRDataList list;
        ASSERT_GT(LoadHistoryFile(g_szDataDir + "/" + name, list, 1), 0) << name;
        EXPECT_EQ(QString::fromUtf16(list.front()->m_pszText, list.front()->m_nCharCount), typed) << name;
        FreeHistoryList(list);
    }
    FreeSearchHistories();
}

// ---- Scripts ----

namespace {

// The text of the document open at path.
std::string DocumentText(CMainFrame* pFrame, const QString& path)
{
    // Reads the live buffer, so edits not yet saved are included. The document must be open, since
    // the child frame found by path is used without a null check.
    CDynamicBuffer* pBuffer = pFrame->FindChildByPath(path)->GetView()->GetTextEdit()->m_pBuffer;
    std::string text(size_t(pBuffer->GetTotalLength()), '\0');
    pBuffer->ReadData(0, text.data(), int64_t(text.size()));
    return text;
}

// Runs Execute Scripts from its command; drive gets the dialog once shown.
void ExecuteScripts(CMainFrame* pFrame, std::function<void(CDlgProcessScripts*)> drive)
{
    // The command returns only after the dialog is closed, so the watchdog and the callback are
    // set up before it. The callback refers to drive and bShown, which stay alive because this
    // function is still inside OnCommand. If the shown window is of another type, bShown stays
    // false and the check at the end fails.
    QTimer watchdog;
    CloseModalWindowsOnTimeout(watchdog, "the Execute scripts dialog stayed open");
    watchdog.start();
    bool bShown = false;
    WhenShown([&](QWidget* w) {
        auto* pDialog = qobject_cast<CDlgProcessScripts*>(w);
        bShown = pDialog != nullptr;
        if (pDialog)
            drive(pDialog);
    });
    pFrame->OnCommand(ID_EXECUTE_SCRIPTS);
    EXPECT_TRUE(bShown);
}

void Click(CDlgProcessScripts* pDialog, int nID) { qobject_cast<QAbstractButton*>(pDialog->Control(nID))->click(); }

} // namespace

TEST_F(FrameMessagesTest, ExecuteScriptsRunsTheListInOrderOverTheActiveDocument)
{
    // For "cat dog cat" this script counts each match and writes its capital form with the number,
    // giving "CAT-1 DOG-2 CAT-3" and leaving n at 3. The second script then sets n to "3!" and
    // turns "DOG" into "dog3!", so the text ends as "CAT-1 dog3!-2 CAT-3". Swapping the two would
    // give another text, which is how the order is proved.
    const QString worked = File("number.ZMK", "# numbers each match\nset n = 0\nFND:(cat|dog)\ncalc n = %{n} + 1\n"
                                              "uppercase 01\nREP:%01-%{n}\n");
    // Sees the first script's variable, and its result.
    const QString second = File("second.ZMK", "\xEF\xBB\xBFset n = %{n}!\r\nFND:DOG\r\nREP:dog%{n}\r\n");
    QString folder;
    SetScriptFileChooserForTests([&](QWidget*, const QString& strFolder, const QString&) {
        folder = strFolder;
        // The missing script stands between the two real ones on purpose. The list must go on past
        // it, and the later check finds that no box was shown for it.
        return QStringList{worked, m_tmp.path() + "/missing.ZMK", second};
    });
    for (int bQuick : {0, 1}) {
        SCOPED_TRACE(bQuick ? "through a result file" : "in place");
        g_bReplaceAllInQuickMode = bQuick;
        // Each mode gets a file of its own name. The document of the first round is still open
        // with its replaced text, and opening the same path again would not give a fresh start.
        const QString doc = File(QString("animals%1.txt").arg(bQuick), "cat dog cat\n");
        Open(doc);
        CDlgOutputWindow* pOut = m_pFrame->GetOutputWindow(0);
        // This line and the hidden pane are the state the command must change: the summary has to
        // stand at index 0, so the old line is gone, and the pane has to be visible again.
        pOut->AddText("an older line");
        m_pFrame->GetPane(ID_PANE_OUTPUT)->hide();
        ExecuteScripts(m_pFrame, [&](CDlgProcessScripts* pDialog) {
            EXPECT_EQ(pDialog->windowTitle(), "Execute scripts");
            EXPECT_EQ(pDialog->List()->headerItem()->text(0), "Script File Name");
            EXPECT_EQ(pDialog->List()->columnWidth(0), 1000);
            EXPECT_EQ(pDialog->List()->topLevelItemCount(), 0);
            Click(pDialog, CDlgProcessScripts::IDC_ADD);
            Click(pDialog, CDlgProcessScripts::IDC_EXECUTE);
            EXPECT_FALSE(pDialog->isVisible());
        });
        // The chooser only records the folder it is offered, so the check belongs after the dialog
        // has run. It is the sample folder below the program's own folder.
        EXPECT_EQ(folder, g_szProgramDir + "/ScriptSamples");
        EXPECT_EQ(DocumentText(m_pFrame, doc), "CAT-1 dog3!-2 CAT-3\n");
        EXPECT_TRUE(m_boxes.texts.isEmpty()) << m_boxes.texts.join('|').toStdString();
        ASSERT_GT(pOut->GetLineCount(), 0);
        // The first script replaces 3 places and the second 1, yet the line says 3. The number is
        // not the sum over the scripts.
        EXPECT_EQ(pOut->GetLine(0), doc + ": 3 occurrences have been processed.");
        EXPECT_EQ(pOut->GetLine(1), "3 occurrences have been processed in 1 files.");
        EXPECT_TRUE(m_pFrame->GetPane(ID_PANE_OUTPUT)->isVisible());
    }
    g_bReplaceAllInQuickMode = 0;
    SetScriptFileChooserForTests({});
}

TEST_F(FrameMessagesTest, ExecuteScriptsOverAllOpenFilesRemovesSelectedRowsAndRefusesAnEmptyList)
{
    // The first block turns three a's into b's, two in one document and one in the other. The
    // second block finds those three b's, counts them in seen and turns them into c's.
    const QString a = File("a.txt", "a a\n"), b = File("b.txt", "a\n");
    Open(a);
    Open(b);
    // The second block finds what the first replaced in both documents.
    const QString script = File("all.ZMK", "FND:a\nREP:b\nset seen = 0\nFND:b\ncalc seen = %{seen} + 1\nREP:c\n");
    // This script stands before and after the real one in the list. If the last row were not
    // removed, it would run last and leave seen as "wrong" instead of the count.
    const QString other = File("other.ZMK", "set seen = wrong\n");
    SetScriptFileChooserForTests([&](QWidget*, const QString&, const QString&) {
        return QStringList{other, script, other};
    });
    // A script replaces in the text, also of a document shown in hex.
    m_pFrame->GetActiveView()->OnHexMode();
    ExecuteScripts(m_pFrame, [&](CDlgProcessScripts* pDialog) {
        // Execute with an empty list shows an error box and leaves the dialog open, so the same
        // dialog can go on to be filled and run below.
        Click(pDialog, CDlgProcessScripts::IDC_EXECUTE);
        EXPECT_EQ(m_boxes.texts, QStringList{"Script file list is empty!"});
        EXPECT_EQ(m_boxes.captions, QStringList{"Error"});
        EXPECT_EQ(m_boxes.types[0] & MB_ICONMASK, MB_ICONERROR);
        EXPECT_TRUE(pDialog->isVisible());

        Click(pDialog, CDlgProcessScripts::IDC_ADD);
        QTreeWidget* pList = pDialog->List();
        ASSERT_EQ(pList->topLevelItemCount(), 3);
        // The first and last rows are selected together, so removing one shifts the index of the
        // other. Only the middle row may be left.
        pList->topLevelItem(0)->setSelected(true);
        pList->topLevelItem(2)->setSelected(true);
        Click(pDialog, CDlgProcessScripts::IDC_REMOVE);
        ASSERT_EQ(pList->topLevelItemCount(), 1);
        EXPECT_EQ(pList->topLevelItem(0)->text(0), script);
        qobject_cast<QAbstractButton*>(pDialog->Control(CDlgProcessScripts::IDC_ALL_OPEN_FILES))->setChecked(true);
        Click(pDialog, CDlgProcessScripts::IDC_EXECUTE);
    });
    EXPECT_EQ(DocumentText(m_pFrame, a), "c c\n");
    EXPECT_EQ(m_pFrame->GetActiveView()->GetActiveEdit(), static_cast<CEditBase*>(m_pFrame->GetActiveView()->GetHexEdit()));
    EXPECT_EQ(DocumentText(m_pFrame, b), "c\n");
    // 2 matches in one document and 1 in the other make 3. The assignment of 0 at the start of the
    // block therefore ran once for both documents. Run anew for each of them, it would leave 1 or
    // 2.
    EXPECT_EQ(g_regularParser.GetValue("seen"), "3");
    EXPECT_EQ(LastLine(m_pFrame->GetOutputWindow(0)), "3 occurrences have been processed in 2 files.");
    SetScriptFileChooserForTests({});
}

TEST_F(FrameMessagesTest, APatternFindAllSentToTheFrameFindsItsHitsWithoutAnEarlierSearch)
{
    Open(File("p.txt", "cat dog\ncatalog\n"));
    // The global parser is set up by hand with the pattern alone, with no history entry or earlier
    // search behind it. The hits are "cat" in the first line and the start of "catalog" in the
    // second. The reset afterwards keeps the pattern from later tests.
    g_regularParser.Reset();
    g_regularParser.ParseRegularExpression("cat");
    m_pFrame->WindowProc(WM_FIND_ALL, FR_MATCH_CASE | FR_REGULAR_EXPRESSION, 0);
    EXPECT_EQ(g_nTotalMatches, 2);
    g_regularParser.Reset();
}

// ---- Closing ----

TEST_F(FrameMessagesTest, CloseAllAsksForEachChangedDocumentUntilAnAnswerForAllOrCancel)
{
    // saved and open hold one value for each of the three documents, in the order they were
    // opened. questions is the number of dialogs expected, which is lower than three as soon as
    // one answer covers the rest or cancels.
    struct Case {
        const char* name;
        QStringList buttons;
        int result;
        int questions;
        std::vector<bool> saved, open;
    } cases[] = {
        {"no to all", {"noToAll"}, 1, 1, {false, false, false}, {false, false, false}},
        {"yes to all", {"yesToAll"}, 1, 1, {true, true, true}, {false, false, false}},
        {"cancel on the second", {"no", "cancel"}, 0, 2, {false, false, false}, {false, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList paths = {File("1.txt"), File("2.txt"), File("3.txt")};
        for (const QString& p : paths) {
            Open(p);
            Edit(p);
        }
        PromptScript script(c.buttons);
        // In the cancel case the first document is closed with No, the second is asked about and
        // kept, and the third is never reached. The result is 0 and two documents stay open,
        // although one has already gone: what was closed before a cancel is not brought back.
        EXPECT_EQ(m_pFrame->CloseAllDocuments(), c.result);
        EXPECT_EQ(script.texts.size(), c.questions);
        EXPECT_EQ(script.texts.value(0), "Save changes to \"" + paths[0] + "\"?");
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(Read(paths[i]).startsWith("new "), c.saved[i]) << i;
            EXPECT_EQ(m_pFrame->FindDocumentByPath(paths[i]) != nullptr, c.open[i]) << i;
        }
        EXPECT_EQ(m_pFrame->GetDocumentCount(), int(std::count(c.open.begin(), c.open.end(), true)));
        // The cases use the same three paths, so documents left open by a cancel are closed here
        // without a question. File then writes fresh text for the next case, free of any "new "
        // from a save.
        for (const QString& p : paths)
            if (CVorlindelDoc* pDoc = m_pFrame->FindDocumentByPath(p))
                pDoc->CloseWithoutPrompt();
        QApplication::processEvents();
    }
    EXPECT_TRUE(m_boxes.texts.isEmpty()) << m_boxes.texts.join("|").toStdString();
}

TEST_F(FrameMessagesTest, AFailedSaveAbandonsCloseAllAndCloseDocumentsSkipsPathsNotOpen)
{
    const QString a = File("a.txt"), b = File("b.txt"), c = File("c.txt");
    for (const QString& p : {a, b, c})
        Open(p);
    Edit(b);
    {
        // With a limit of 0 the first write already fails. a.txt has no edits and closes without a
        // question. b.txt is answered Yes but cannot be saved, so it stays open, and the loop ends
        // before c.txt.
        FailWritesAfter(0);
        PromptScript script({"yes"});
        EXPECT_EQ(m_pFrame->CloseAllDocuments(), 0);
        ClearWriteFaults();
        EXPECT_EQ(Paths(), QStringList({b, c})) << "a closed, b kept after its failed save, c not reached";
        EXPECT_FALSE(m_boxes.texts.isEmpty()) << "the save failure was shown";
    }
    {
        PromptScript script({"no"});
        // The path that is not open comes first in the list, so skipping it must neither use up
        // the answer nor end the loop. b.txt still carries its edit from the failed save, which is
        // why it is asked about again.
        m_pFrame->CloseDocuments({m_tmp.path() + "/missing.txt", b});
        EXPECT_EQ(script.texts.size(), 1);
        EXPECT_EQ(Paths(), QStringList({c}));
        EXPECT_EQ(Read(b), "text of b.txt\n");
    }
    EXPECT_EQ(m_pFrame->CloseDocumentByPath(c, 0), 1);
    // Closing the same path again finds no document and returns 0. That tells "not open" apart
    // from the successful close just before.
    EXPECT_EQ(m_pFrame->CloseDocumentByPath(c, 0), 0);
    EXPECT_EQ(m_pFrame->GetDocumentCount(), 0);
}

TEST_F(FrameMessagesTest, CloseAllButThisKeepsTheActiveDocumentAndAsksForTheOthers)
{
    const QString a = File("a.txt"), b = File("b.txt"), c = File("c.txt");
    for (const QString& p : {a, b, c})
        Open(p);
    Edit(a);
    // b.txt is made active because the command keeps the active document. Without this it would be
    // c.txt, the last one opened.
    m_pFrame->ActivateDocumentByPath(b, 1);
    ASSERT_EQ(m_pFrame->GetActiveView()->GetDocument()->GetFilePath(), b);
    // A document already closing is not one of the others.
    m_pFrame->OnDocumentClosed(c);
    EXPECT_EQ(m_pFrame->GetDocumentPaths(), QStringList({a, b}));
    PromptScript script({"no"});
    EXPECT_EQ(m_pFrame->GetActiveView()->OnCommand(ID_FILE_CLOSE_ALL_BUT_THIS), 1);
    QApplication::processEvents();
    // One question only: a.txt is changed and is asked about, b.txt is the one kept, and c.txt was
    // already taken off the list.
    EXPECT_EQ(script.texts, QStringList({"Save changes to \"" + a + "\"?"}));
    EXPECT_EQ(Paths(), QStringList({b}));
    EXPECT_EQ(Read(a), "text of a.txt\n");
}

// "Save As F&TP File..." reaches the document through the active view and
// shows the save browser; cancelled, the document keeps its file.
TEST_F(FrameMessagesTest, SaveAsFtpFileShowsTheSaveBrowser)
{
    const QString a = File("a.txt");
    Open(a);
    CVorlindelView* pView = m_pFrame->GetActiveView();
    ASSERT_TRUE(pView->HandlesCommand(ID_FILE_SAVE_AS_FTP));
    QString proposed;
    // Set before the command, which returns only once the browser is closed. The window is
    // rejected whatever it is, so a wrong window leaves proposed empty and fails the check instead
    // of blocking the test.
    WhenShown([&proposed](QWidget* w) {
        if (w == g_saveAsBrowser && g_saveAsBrowser->IsSaveMode())
            proposed = g_saveAsBrowser->GetNameBox()->text();
        static_cast<QDialog*>(w)->reject();
    });
    EXPECT_EQ(pView->OnCommand(ID_FILE_SAVE_AS_FTP), 1);
    EXPECT_EQ(proposed, "a.txt");
    EXPECT_EQ(g_saveAsBrowser, nullptr);
    EXPECT_EQ(pView->GetDocument()->GetFilePath(), a);

    // An encrypted Save As FTP File that does not save leaves no password
    // behind: the next Save writes plain text.
    WhenShown([](QWidget* w) {
        for (const char* name : {"password", "passwordAgain"})
            w->findChild<QLineEdit*>(name)->setText("pw");
        // The click only accepts the password dialog. The browser opens after this callback has
        // returned to the command, so setting up the next callback after the click is still early
        // enough.
        QTest::mouseClick(w->findChild<QPushButton*>("ok"), Qt::LeftButton);
        WhenShown([](QWidget* browser) { static_cast<QDialog*>(browser)->reject(); });
    });
    EXPECT_EQ(pView->OnCommand(ID_FILE_SAVE_AS_ENCRYPTED_FTP), 1);
    CVorlindelDoc* pDoc = pView->GetDocument();
    // The password and the encrypted state must not stay with the document after a cancelled save.
    // If they did, the plain Save below would write encrypted bytes instead of "new text of
    // a.txt".
    EXPECT_EQ(pDoc->IsEncrypted(), 0);
    EXPECT_TRUE(pDoc->m_strPassword.isEmpty());
    Edit(a);
    EXPECT_EQ(pDoc->OnFileSave(), 1);
    EXPECT_EQ(Read(a), "new text of a.txt\n");
}

TEST_F(FrameMessagesTest, ClosingTheProgramSavesPlacementOnlyWhenEveryDocumentClosed)
{
    const QString a = File("a.txt");
    Open(a);
    Edit(a);
    const QString state = QStringLiteral("Corvantis 8.7.0/State");
    int nFtpCloses = 0;
    g_startupHooks.closeFtpConnection = [&] { ++nFtpCloses; };
    {
        // A cancelled close must have no effect at all: the window stays, the connection hook is
        // not called, and neither the placement values nor the saved state are written.
        PromptScript script({"cancel"});
        m_pFrame->close();
        EXPECT_EQ(script.texts.size(), 1);
        EXPECT_EQ(nFtpCloses, 0);
        EXPECT_TRUE(m_pFrame->isVisible());
        EXPECT_NE(m_pFrame->FindDocumentByPath(a), nullptr);
        EXPECT_EQ(CGlobalComponent::GetConfigValue("MainFrm_Maximized"), "");
        EXPECT_EQ(CGlobalComponent::GetConfigValue("View_Rect"), "");
        EXPECT_FALSE(QSettings(ProfilePath(), QSettings::IniFormat).contains(state));
    }
    m_pFrame->showMinimized();
    {
        PromptScript script({"no"});
        // The frame is closed while minimised. It then stores Y for maximised and a rectangle of
        // zeros, not the geometry of a minimised window.
        m_pFrame->close();
        EXPECT_EQ(script.texts.size(), 1);
    }
    EXPECT_EQ(m_pFrame->GetDocumentCount(), 0);
    EXPECT_EQ(CGlobalComponent::GetConfigValue("MainFrm_Maximized"), "Y");
    EXPECT_EQ(CGlobalComponent::GetConfigValue("View_Rect"), "0|0|0|0|");
    EXPECT_TRUE(QSettings(ProfilePath(), QSettings::IniFormat).contains(state));
    // Counted over both attempts, so the value 1 also confirms that the cancelled close did not
    // run the hook.
    EXPECT_EQ(nFtpCloses, 1) << "the remote browser's connection";
    EXPECT_EQ(Read(a), "text of a.txt\n");
}

// ---- Activation ----

TEST_F(FrameMessagesTest, ActivationAsksAboutOutsideChangesOnceForAllAndNotOnAClick)
{
    const QString a = File("a.txt"), b = File("b.txt");
    Open(a);
    Open(b);
    auto length = [this](const QString& p) { return m_pFrame->FindDocumentByPath(p)->GetBuffer()->GetTotalLength(); };
    int nRound = 0;
    // The length grows with each round: 11 and 21 bytes in the first, 12 and 22 in the second. The
    // length of a buffer therefore tells which round's text it holds, and the files differ from
    // the loaded ones by size as well as by time.
    auto changeBoth = [&] {
        ++nRound;
        File("a.txt", QByteArray(10 + nRound, 'a'));
        File("b.txt", QByteArray(20 + nRound, 'b'));
    };

    changeBoth();
    {
        // A click activation and a busy frame skip the check.
        PromptScript none({});
        m_pFrame->OnActivate(WA_CLICKACTIVE, 0);
        m_pFrame->OnActivate(WA_ACTIVE, 1);
        // Returns the former value while setting the flag, so 0 means it was free and is now held
        // by the test. It has to be released again, or the checks that follow would be skipped as
        // well.
        ASSERT_EQ(m_pFrame->TestAndSetBusy(), 0);
        m_pFrame->OnActivate(WA_ACTIVE, 0);
        m_pFrame->SetBusy(0);
        EXPECT_EQ(none.texts.size(), 0);
    }
    {
        PromptScript script({"yesToAll"});
        m_pFrame->OnActivate(WA_ACTIVE, 0);
        // Two files have changed but one question comes, for the first document in the list. Yes
        // to all then reloads the second without asking, as the two lengths show.
        ASSERT_EQ(script.texts.size(), 1);
        EXPECT_EQ(script.texts[0], "\"" + a + "\" has been modified by another application. Do you want to reload it?");
        EXPECT_EQ(length(a), 10 + nRound);
        EXPECT_EQ(length(b), 20 + nRound);
    }
    changeBoth();
    {
        PromptScript script({"noToAll"});
        m_pFrame->OnActivate(WA_ACTIVE, 0);
        EXPECT_EQ(script.texts.size(), 1);
        // The files now hold 12 and 22 bytes. The buffers keep 11 and 21 because the answer was no
        // for all.
        EXPECT_EQ(length(a), 11);
        EXPECT_EQ(length(b), 21);
    }
    // A removed file answered No stays open and counts as changed.
    ASSERT_TRUE(QFile::remove(b));
    {
        PromptScript script({"no"});
        m_pFrame->OnActivate(WA_ACTIVE, 0);
        // Only the removed file is asked about. a.txt still differs from its buffer since the
        // round before, but that change was already declined and is not raised again.
        ASSERT_EQ(script.texts.size(), 1);
        EXPECT_EQ(script.texts[0], "\"" + b + "\" has been removed by other application. Do you want to close it?");
        ASSERT_NE(m_pFrame->FindDocumentByPath(b), nullptr);
        EXPECT_TRUE(m_pFrame->FindDocumentByPath(b)->IsChanged());
    }
    // The activation event itself runs the check.
    File("a.txt", "changed once more\n");
    {
        PromptScript script({"yes"});
        // Back from another program.
        emit qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
        // Sent as an event, not by calling OnActivate, to cover the path from the window system to
        // the check. The check need not finish within sendEvent, hence the wait for the 18 bytes
        // of the new text.
        QEvent activate(QEvent::WindowActivate);
        QApplication::sendEvent(m_pFrame, &activate);
        EXPECT_TRUE(WaitFor([&] { return length(a) == 18; }));
        EXPECT_EQ(script.texts.size(), 1);
    }
}

// Text read in place from a file another program rewrote cannot be saved:
// the Save says so and writes nothing; the activation then offers the
// reload, saying that the unsaved edits are lost with it.
TEST_F(FrameMessagesTest, SaveOverAFileReadInPlaceThatAnotherProgramRewroteIsRefusedAndActivationOffersTheReload)
{
    // 12 << 20 is 12582912 bytes, big enough here for the document to read its text from the file
    // instead of copying it, as the flags checked after opening confirm. A smaller file would test
    // the other kind of save.
    const int64_t nSize = 12 << 20;
    QByteArray lines;
    while (lines.size() < nSize)
        lines += "line of the file as it was opened\n";
    lines.truncate(nSize);
    const QString path = File("big.log", lines);
    // Sets the file's time far into the past before it is opened, so that the rewrite below is
    // certain to give it a different one, however fast the test runs.
    const struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), old, 0), 0);
    CVorlindelDoc* pDoc = Open(path);
    ASSERT_NE(pDoc, nullptr);
    ASSERT_TRUE(pDoc->m_bMapped && !pDoc->m_bTempCopy) << "read in place";
    Edit(path);

    // Another program cuts the file and grows it back with new lines.
    ASSERT_EQ(::truncate(QFile::encodeName(path).constData(), 100), 0);
    {
        // Cutting and then appending keeps the same file under the open document. The loop fills
        // it to at least its old length, so each offset the document still reads lies inside the
        // file. Reading a mapped page beyond the end would stop the process with SIGBUS.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::Append));
        QByteArray more;
        while (more.size() < nSize - 100)
            more += "a line the other program wrote\n";
        ASSERT_EQ(f.write(more), more.size());
    }
    const QByteArray theirs = Read(path);
    {
        // The refusal comes as a message box, not as a question, so this empty script also shows
        // that the save offers no choice.
        PromptScript none({});
        EXPECT_EQ(pDoc->OnFileSave(), 0);
        EXPECT_TRUE(none.texts.isEmpty());
    }
    EXPECT_EQ(Read(path), theirs);
    // No temporary file beside the original shows that the save was refused before it began to
    // write.
    EXPECT_FALSE(QFile::exists(path + "$CV.TMP"));
    EXPECT_EQ(m_boxes.texts, QStringList{"\"" + path +
                                         "\" was changed by another program, and the document still reads its text "
                                         "from it, so its text may now hold that program's bytes. It is not saved "
                                         "over that file; use Save As to keep it under another name. Nothing was "
                                         "written."});
    {
        PromptScript script({"yes"});
        m_pFrame->OnActivate(WA_ACTIVE, 0);
        ASSERT_EQ(script.texts.size(), 1);
        EXPECT_EQ(script.texts[0], "\"" + path + "\" has been modified by another application. Do you want to reload "
                                                  "it? Your unsaved changes to it will be lost.");
    }
    // Reloaded: the new bytes, nothing to save, and no second question.
    ASSERT_EQ(m_pFrame->FindDocumentByPath(path), pDoc);
    EXPECT_FALSE(pDoc->IsChanged());
    CDynamicBuffer* pBuffer = pDoc->GetBuffer();
    // 200 bytes reach past the 100 that were kept when the file was cut, so the comparison covers
    // both the old beginning and the other program's lines.
    QByteArray head(200, '\0');
    ASSERT_EQ(pBuffer->ReadData(0, head.data(), head.size()), head.size());
    EXPECT_EQ(head, theirs.left(200));
    EXPECT_EQ(pBuffer->GetTotalLength(), theirs.size());
    PromptScript none({});
    m_pFrame->OnActivate(WA_ACTIVE, 0);
    EXPECT_TRUE(none.texts.isEmpty());
}

// A document read whole: a line another program appended is not saved over
// without the question whether to save over it. No keeps that program's
// file and the edits, the activation does not ask again and the next Save
// asks again; Yes writes. Nothing is ever reloaded.
TEST_F(FrameMessagesTest, SaveOverASmallFileAnotherProgramChangedAsksFirst)
{
    QByteArray lines;
    for (int i = 1; i <= 20; ++i)
        lines += "line " + QByteArray::number(i) + "\n";
    // The run for "no" goes on to answer Yes on a second save, so both runs end with the file
    // written. Each uses its own file name to start from an unchanged document.
    for (const char* answer : {"no", "yes"}) {
        SCOPED_TRACE(answer);
        const QString path = File(QString("twenty-%1.txt").arg(answer), lines);
        CVorlindelDoc* pDoc = Open(path);
        ASSERT_NE(pDoc, nullptr);
        Edit(path);
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::Append));
            ASSERT_EQ(f.write("x\n"), 2);
        }
        const QString question = "\"" + path + "\" was changed by another program since it was opened or last "
                                              "saved. Do you want to save over it?";
        QStringList asked;
        int nAnswer = std::string(answer) == "yes" ? IDYES : IDNO;
        // Replaces the recorder's handler, and holds nAnswer by reference so that the answer can
        // be changed to Yes later in the same round.
        SetMessageBoxHandler([&](const QString& text, const QString&, unsigned) {
            asked << text;
            return nAnswer;
        });
        PromptScript none({});
        if (nAnswer == IDNO) {
            EXPECT_EQ(pDoc->OnFileSave(), 0);
            EXPECT_EQ(asked, QStringList{question});
            EXPECT_EQ(Read(path), lines + "x\n");
            EXPECT_FALSE(QFile::exists(path + "$CV.TMP"));
            EXPECT_TRUE(pDoc->IsChanged());
            // The file still differs from the document, but the question was answered at the save.
            // The empty script fails the test if the activation raises it again as a reload.
            m_pFrame->OnActivate(WA_ACTIVE, 0);
            asked.clear();
            nAnswer = IDYES;
        }
        EXPECT_EQ(pDoc->OnFileSave(), 1);
        EXPECT_EQ(asked, QStringList{question});
        EXPECT_TRUE(none.texts.isEmpty());
        EXPECT_FALSE(pDoc->IsChanged());
        // The appended line is gone and the inserted text is in front, so the file is the
        // document's text in full and not a mix of both.
        EXPECT_EQ(Read(path), "new " + lines);
        // The handler set above refers to locals of this round, so it must not stay installed.
        // This one records into m_boxes again, and the check after the loop relies on that.
        SetMessageBoxHandler([this](const QString& text, const QString& caption, unsigned type) {
            m_boxes.texts << text;
            m_boxes.captions << caption;
            m_boxes.types.push_back(type);
            return IDOK;
        });
    }
    EXPECT_TRUE(m_boxes.texts.isEmpty()) << m_boxes.texts.join("|").toStdString();
}

// ---- Dropped files ----

TEST_F(FrameMessagesTest, DroppedFilesOpenInOrderAskingOncePerOpenPath)
{
    const QString x = File("x.txt"), y = File("y.txt"), z = File("z.txt");
    m_pFrame->OnDropFiles({x, y, z});
    EXPECT_EQ(Paths(), QStringList({x, y, z}));
    EXPECT_EQ(ActivePath(), z);

    // An answer for all of an earlier series does not carry over.
    g_promptReopen.m_nAnswer = CDlgPrompt::PROMPT_NO_TO_ALL;
    const QString w = File("w.txt");
    CVorlindelDoc* pY = m_pFrame->FindDocumentByPath(y);
    {
        // x.txt is answered Yes, so it is closed and opened anew, and moves behind z.txt. y.txt is
        // answered No and keeps its place and its document object. w.txt is not open and needs no
        // answer.
        PromptScript script({"yes", "no"});
        m_pFrame->OnDropFiles({x, y, w});
        ASSERT_EQ(script.texts.size(), 2);
        EXPECT_TRUE(script.texts[0].startsWith("\"" + x + "\" has already opened."));
        EXPECT_TRUE(script.texts[1].startsWith("\"" + y + "\" has already opened."));
    }
    QApplication::processEvents();
    EXPECT_EQ(Paths(), QStringList({y, z, x, w})) << "x re-opened, y kept";
    EXPECT_EQ(m_pFrame->FindDocumentByPath(y), pY);
    EXPECT_EQ(ActivePath(), w);
    {
        // No to all: one question for the rest of the drop.
        PromptScript script({"noToAll"});
        // All three paths are open, yet one question is enough, because No to all holds for the
        // rest of the same drop. The count of four documents shows that nothing was opened twice.
        m_pFrame->OnDropFiles({x, y, z});
        EXPECT_EQ(script.texts.size(), 1);
    }
    EXPECT_EQ(m_pFrame->GetDocumentCount(), 4);

    // The drop event of the window.
    const QString v = File("v.txt");
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(v)});
    // A drop comes after an accepted enter.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m_pFrame, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m_pFrame, &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_EQ(Paths().last(), v);
    EXPECT_EQ(ActivePath(), v);
}

TEST_F(FrameMessagesTest, ADropWhileBusyIsIgnoredAfterThreeTries)
{
    const QString a = File("a.txt"), b = File("b.txt");
    ASSERT_EQ(m_pFrame->TestAndSetBusy(), 0);
    m_pFrame->OnDropFiles({a});
    // Long enough for all tries to run out while the flag is held. The shorter wait after the
    // release then shows that no further try is pending.
    Pump(800);
    EXPECT_EQ(m_pFrame->GetDocumentCount(), 0);
    m_pFrame->SetBusy(0);
    Pump(300);
    EXPECT_EQ(m_pFrame->GetDocumentCount(), 0) << "the ignored drop stays ignored";

    // Freed before the last try: the drop goes through.
    ASSERT_EQ(m_pFrame->TestAndSetBusy(), 0);
    // The flag is freed while the drop is still being retried, so a later try finds it clear. The
    // timer is set before the drop so that the release does not depend on when OnDropFiles
    // returns.
    QTimer::singleShot(250, m_pFrame, [this] { m_pFrame->SetBusy(0); });
    m_pFrame->OnDropFiles({b});
    EXPECT_TRUE(WaitFor([&] { return m_pFrame->GetDocumentCount() == 1; }));
    EXPECT_EQ(ActivePath(), b);
    // A result of 0 shows that the drop gave the flag back after its work. The call takes it
    // again, hence the release on the next line.
    EXPECT_EQ(m_pFrame->TestAndSetBusy(), 0) << "the drop cleared the flag";
    m_pFrame->SetBusy(0);
}

// A hand-over while the frame is busy is answered at once; its files wait in
// the data folder while the flag holds and open once it is cleared, with no
// other hand-over to bring them.
TEST_F(FrameMessagesTest, AHandOverUnderTheBusyFlagIsAnsweredAtOnceAndOpensOnceTheFlagClears)
{
    const QString a = File("a.txt");
    // The path is first written to a hand-off file. That file must exist before the request, since
    // the request itself carries no path.
    ASSERT_EQ(PassFileToRunningInstance(a), 1);
    ASSERT_EQ(ListHandOffFiles().size(), 1);
    ASSERT_EQ(m_pFrame->TestAndSetBusy(), 0);
    bool bAnswered = false;
    m_pApp->OnOpenFileRequest([&] { bAnswered = true; });
    EXPECT_TRUE(bAnswered);
    // Past the frame's three tries and the next round.
    Pump(1500);
    EXPECT_EQ(m_pFrame->GetDocumentCount(), 0);
    // The file is still in the folder after the tries have run out, so the hand-over is kept,
    // unlike a drop, which is given up under the same flag.
    EXPECT_EQ(ListHandOffFiles().size(), 1);
    m_pFrame->SetBusy(0);

    EXPECT_TRUE(WaitFor([&] { return m_pFrame->GetDocumentCount() == 1; }));
    EXPECT_EQ(Paths(), QStringList({a}));
    EXPECT_TRUE(ListHandOffFiles().isEmpty());
}

// ---- Tab strip ----

TEST_F(FrameMessagesTest, TabMenuAndDoubleClickOnTabs)
{
    const QString a = File("a.txt"), b = File("b.txt"), c = File("c.txt");
    for (const QString& p : {a, b, c})
        Open(p);
    QTabBar* pBar = m_pFrame->GetTabBar();
    ASSERT_NE(pBar, nullptr);
    ASSERT_EQ(pBar->count(), 3);
    // Only this one caption gets a translation. The check can then show a translated entry and an
    // untranslated one in the same menu.
    g_mapLanguage.insert("Close A&ll", "Alles s&chliessen");

    // A point outside the tabs is not handled and returns 0. Over a tab the call returns 1,
    // activates that tab's document first and then shows the menu, so the menu's commands apply to
    // the tab clicked.
    EXPECT_EQ(m_pFrame->OnTabClientNotify(WM_RBUTTONDOWN, QPoint(-5, -5)), 0);
    EXPECT_EQ(m_pFrame->OnTabClientNotify(WM_RBUTTONDOWN, pBar->tabRect(0).center()), 1);
    EXPECT_EQ(ActivePath(), a);
    QMenu* pMenu = m_pFrame->GetTabMenu();
    ASSERT_NE(pMenu, nullptr);
    QStringList captions;
    QList<int> ids;
    for (QAction* pAction : pMenu->actions()) {
        captions << pAction->text();
        ids << pAction->data().toInt();
    }
    EXPECT_EQ(ids, QList<int>({57603, 57602, 32986, 32779, 32782, 57604, 32927, 32861, 32947, 32898}));
    EXPECT_EQ(captions[3], "Alles s&chliessen");
    EXPECT_EQ(captions[9], "C&opy File Path");
    pMenu->hide();

    // A right click as the system delivers it, the press and then the
    // context menu event: the program's menu alone is shown.
    QStringList shown;
    // Runs when the event loop next turns, after both events have been sent. It collects all
    // visible menus, so a second menu beside the program's own would show up as a second name.
    QTimer::singleShot(0, [&shown] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<QMenu*>(w) && w->isVisible()) {
                shown << w->objectName();
                w->hide();
            }
    });
    const QPoint at = pBar->tabRect(2).center();
    QMouseEvent press(QEvent::MouseButtonPress, at, pBar->mapToGlobal(at), Qt::RightButton, Qt::RightButton,
                      Qt::NoModifier);
    QApplication::sendEvent(pBar, &press);
    QContextMenuEvent context(QContextMenuEvent::Mouse, at, pBar->mapToGlobal(at));
    QApplication::sendEvent(pBar, &context);
    EXPECT_TRUE(WaitFor([&] { return !shown.isEmpty(); }));
    EXPECT_EQ(shown, QStringList{"218"});
    EXPECT_EQ(ActivePath(), c);

    // A double click closes the tab's document only under the setting.
    g_bDoubleClickTabToCloseFile = 0;
    QTest::mouseDClick(pBar, Qt::LeftButton, Qt::NoModifier, pBar->tabRect(1).center());
    EXPECT_EQ(m_pFrame->GetDocumentCount(), 3);
    g_bDoubleClickTabToCloseFile = 1;
    // The single click makes b.txt active first, so the double click that follows is on the active
    // tab and its document is the one to close.
    QTest::mouseClick(pBar, Qt::LeftButton, Qt::NoModifier, pBar->tabRect(1).center());
    ASSERT_EQ(ActivePath(), b);
    QTest::mouseDClick(pBar, Qt::LeftButton, Qt::NoModifier, pBar->tabRect(1).center());
    EXPECT_EQ(m_pFrame->FindDocumentByPath(b), nullptr);
    EXPECT_EQ(m_pFrame->GetDocumentCount(), 2);
    // The closed document's message activates the first one left.
    EXPECT_TRUE(WaitFor([&] { return ActivePath() == a; }));

    // A child frame's own close (its tab's button) asks to save first.
    Edit(c);
    {
        // This recorder answers Cancel for this block only. The question comes as a message box
        // here, not as the dialog that PromptScript answers, and Cancel must keep the document
        // open.
        MessageRecorder cancel(IDCANCEL);
        m_pFrame->FindChildByPath(c)->close();
        EXPECT_EQ(cancel.texts, QStringList({"Save changes to \"" + c + "\"?"}));
    }
    EXPECT_NE(m_pFrame->FindDocumentByPath(c), nullptr);
}

// ---- Lookups and activation ----

TEST_F(FrameMessagesTest, LookupsTakePathsExactlyAndActivationFlagsDoTheirPart)
{
    // The untitled document takes index 0, which moves the two files to 1 and 2. It also has an
    // empty path, so looking up an empty path could match it if the frame did not rule that out.
    m_pApp->OnCommand(ID_FILE_NEW);
    const QString lower = File("a.txt"), upper = File("A.txt");
    Open(lower);
    Open(upper);
    EXPECT_EQ(m_pFrame->GetDocumentCount(), 3);
    EXPECT_EQ(m_pFrame->FindDocumentIndex(""), -1) << "even with an untitled document open";
    EXPECT_EQ(m_pFrame->FindDocumentIndex(lower), 1);
    EXPECT_EQ(m_pFrame->FindDocumentIndex(upper), 2);
    // Differs from both files only in the case of some letters and must not be found. The pair
    // a.txt and A.txt needs a file system that keeps such names apart.
    EXPECT_EQ(m_pFrame->FindDocumentIndex(m_tmp.path() + "/a.TXT"), -1);
    EXPECT_NE(m_pFrame->FindDocumentByPath(lower), m_pFrame->FindDocumentByPath(upper));
    EXPECT_EQ(m_pFrame->GetDocumentPath(3), "");
    EXPECT_EQ(m_pFrame->GetDocumentPath(-1), "");

    // 0x1 activates; 0x10 alone remembers the folder and activates nothing.
    m_pFrame->ActivateDocumentAt(1, 0x1);
    EXPECT_EQ(ActivePath(), lower);
    g_strStartDir = "/start/";
    m_pFrame->ActivateDocumentByPath(upper, 0x10);
    EXPECT_EQ(ActivePath(), lower);
    EXPECT_EQ(g_strStartDir, m_tmp.path() + "/");
    // A remote document leaves the folder alone; a path not open does nothing.
    const QString remote = "FTP:\\\\site:/remote/b.txt";
    // Changes only the path the document carries and opens no connection. The folder set on the
    // next line must then stay as it is, because it is meant for local files.
    m_pFrame->FindDocumentByPath(upper)->SetFilePath(remote);
    g_strStartDir = "/start/";
    m_pFrame->ActivateDocumentByPath(remote, 0x10);
    EXPECT_EQ(g_strStartDir, "/start/");
    m_pFrame->ActivateDocumentByPath(m_tmp.path() + "/none.txt", 0x11);
    EXPECT_EQ(ActivePath(), lower);
}

TEST_F(FrameMessagesTest, OpenFileAtLineOpensAndSendsTheLineInTwoParts)
{
    const QString a = File("a.txt", "1\n2\n3\n4\n5\n");
    std::vector<std::pair<uint64_t, int64_t>> sent;
    SetViewMessageSpyForTests([&](CVorlindelView*, uint32_t nMsg, uint64_t wParam, int64_t lParam) {
        if (nMsg == WM_GOTO_LINE)
            sent.emplace_back(wParam, lParam);
    });
    EXPECT_EQ(m_pFrame->OpenFileAtLine(a, 4294967295LL), 1);
    EXPECT_EQ(m_pFrame->OpenFileAtLine(a, 3), 1) << "the open document";
    EXPECT_EQ(m_pFrame->GetDocumentCount(), 1);
    // The line number is sent as quotient and remainder by 4294967295, not by 2 to the power of
    // 32. 4294967295 gives 1 and 0, and 3 gives 0 and 3. With the other divisor the first pair
    // would be 0 and 4294967295.
    EXPECT_EQ(sent, (std::vector<std::pair<uint64_t, int64_t>>{{1, 0}, {0, 3}}));
    EXPECT_EQ(m_pFrame->GetActiveView()->GetTextEdit()->m_nCaretLine, 3);
    EXPECT_EQ(m_pFrame->OpenFileAtLine(m_tmp.path() + "/missing.txt", 1), 0);
    EXPECT_EQ(m_pFrame->OpenFileAtLine("", 1), 0);
    EXPECT_EQ(m_pFrame->GetDocumentCount(), 1);
}

TEST_F(FrameMessagesTest, InsertingAStringLeavesHexModeFirst)
{
    Open(File("a.txt", "tail\n"));
    CVorlindelView* pView = m_pFrame->GetActiveView();
    pView->OnHexMode();
    ASSERT_EQ(pView->GetActiveEdit(), static_cast<CEditBase*>(pView->GetHexEdit()));
    // The view is in hex mode at this point. The insert has to switch it to the text edit, and the
    // frame's own idea of the active edit view must follow.
    m_pFrame->InsertStringIntoActiveFile(1, "head ", QString());
    EXPECT_EQ(pView->GetActiveEdit(), static_cast<CEditBase*>(pView->GetTextEdit()));
    EXPECT_EQ(m_pFrame->GetActiveEditView(), pView->GetTextEdit());
}

TEST_F(FrameMessagesTest, TheFirstDocumentAfterAMaximisedLastOneOpensMaximised)
{
    // Tabs show every child maximised; the windows view shows the rule.
    m_pFrame->GetMdiArea()->setViewMode(QMdiArea::SubWindowView);
    const QString a = File("a.txt"), b = File("b.txt"), c = File("c.txt");
    Open(a);
    CChildFrame* pA = m_pFrame->FindChildByPath(a);
    // Restored first and then maximised, so the state the frame has to remember comes from this
    // explicit change and not from the way the area opened the window.
    pA->showNormal();
    pA->showMaximized();
    m_pFrame->FindDocumentByPath(a)->CloseWithoutPrompt();
    ASSERT_EQ(m_pFrame->GetDocumentCount(), 0);
    Open(b);
    EXPECT_TRUE(m_pFrame->FindChildByPath(b)->isMaximized());
    // With one open the next one is left as the area makes it.
    m_pFrame->FindChildByPath(b)->showNormal();
    // b.txt is open and restored, so the rule for a first document does not apply and c.txt must
    // not be maximised.
    Open(c);
    EXPECT_FALSE(m_pFrame->FindChildByPath(c)->isMaximized());
}

// ---- Compare and Merge Files ----

// The compare code as the frame drives it: a scripted selection and one
// window that records its calls.
class FakeCompare : public CCompareLauncher, public CCompareWindow {
public:
    // A null list is logged as plain "select", so the log tells the menu command from a caller
    // that passes paths. On cancel the selection is left untouched, as with a dialog that was
    // dismissed.
    int SelectFiles(const QStringList* pCandidates, struCmpSelection& selection) override
    {
        calls << (pCandidates ? "select " + pCandidates->join(',') : QString("select"));
        if (!bOk)
            return IDCANCEL;
        selection = choice;
        return IDOK;
    }
    // The fake is launcher and window in one and returns itself, so both sets of calls land in one
    // log in their order. It lives on the test's stack, so the frame must not delete it.
    CCompareWindow* CreateCompareWindow() override
    {
        calls << "create";
        return bCanCreate ? this : nullptr;
    }
    void SetCompareFlags(int nFlags) override { calls << QString("flags %1").arg(nFlags); }
    void StartCompare(CVorlindelView* pFirst, CVorlindelView* pSecond) override
    {
        calls << "start";
        views = {pFirst, pSecond};
    }
    void ShowCompareWindow() override { calls << "show"; }

    bool bOk = true;
    bool bCanCreate = true;
    struCmpSelection choice;
    QStringList calls;
    std::pair<CVorlindelView*, CVorlindelView*> views{};
};

TEST_F(FrameMessagesTest, CompareAndMergeFilesComparesTheTwoChosenDocumentsViews)
{
    FakeCompare fake;
    SetCompareLauncher(&fake);
    const QString a = File("a.txt"), b = File("b.txt"), c = File("c.txt");
    Open(a);
    // One document: not even the selection.
    const QStringList candidates{c, a};
    m_pFrame->OnCommand(ID_COMPARE_FILES);
    // A list of two candidates is passed although only one document is open. The number of open
    // documents decides, not the number of candidates.
    m_pFrame->CompareAndMergeFiles(&candidates);
    EXPECT_TRUE(fake.calls.isEmpty());

    Open(b);
    Open(c);
    auto view = [this](const QString& p) { return m_pFrame->FindChildByPath(p)->GetView(); };
    // The menu command offers the open documents; the first file goes left.
    fake.choice = {c, a, 4 | 8};
    m_pFrame->OnCommand(ID_COMPARE_FILES);
    EXPECT_EQ(fake.calls, QStringList({"select", "create", "flags 12", "start", "show"}));
    // The choice names c.txt first, so its view must be the left one, although a.txt comes earlier
    // in the document list. The flags 4 | 8 arrive unchanged as 12.
    EXPECT_EQ(fake.views, std::make_pair(view(c), view(a)));

    // The file tree's way in hands its paths to the selection; nothing is
    // compared after Cancel, a choice that is not open or a window that
    // cannot be made.
    struct Case {
        // The expected calls show how far each case gets. Cancel, an empty choice and a file that
        // is not open all end after the selection. A window that cannot be made ends after
        // "create", with no flags set and nothing started.
        const char* name;
        bool bOk, bCanCreate;
        struCmpSelection choice;
        QStringList calls;
    } cases[] = {
        {"cancel", false, true, {a, b, 1}, {"select " + c + "," + a}},
        {"empty choice", true, true, {"", "", 0}, {"select " + c + "," + a}},
        {"closed file", true, true, {a, m_tmp.path() + "/none.txt", 0}, {"select " + c + "," + a}},
        {"no window", true, false, {a, b, 2}, {"select " + c + "," + a, "create"}},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        fake.calls.clear();
        fake.bOk = t.bOk;
        fake.bCanCreate = t.bCanCreate;
        fake.choice = t.choice;
        GetViewFrameServices()->CompareAndMergeFiles(&candidates);
        EXPECT_EQ(fake.calls, t.calls);
    }

    // A print preview stops the command before the selection.
    fake.calls.clear();
    // Set by hand on one view to stand for an open print preview, and cleared right after the
    // command so that it does not affect the closing of the document.
    view(a)->m_bPrinting = 1;
    m_pFrame->OnCommand(ID_COMPARE_FILES);
    view(a)->m_bPrinting = 0;
    EXPECT_TRUE(fake.calls.isEmpty());
    EXPECT_EQ(m_boxes.texts.value(0), "Please close the print preview window before perform this operation.");
    EXPECT_EQ(m_boxes.captions.value(0), "Error");
}

TEST_F(FrameMessagesTest, CompareCommandThroughTheInstalledLauncherOpensAComparedWindow)
{
    // The start-up installed the real launcher.
    ASSERT_NE(GetCompareLauncher(), nullptr);
    const QString a = File("a.txt", "a\nb\nc\n"), b = File("b.txt", "a\nx\nc\n");
    Open(a);
    Open(b);
    QStringList first, second;
    WhenShown([&](QWidget* w) {
        auto* dlg = qobject_cast<CDlgCmpSelection*>(w);
        ASSERT_NE(dlg, nullptr);
        for (auto [id, items] : {std::pair{int(CDlgCmpSelection::IDC_FIRST_FILE), &first},
                                 std::pair{int(CDlgCmpSelection::IDC_SECOND_FILE), &second}}) {
            auto* box = static_cast<QComboBox*>(dlg->Control(id));
            *items << box->currentText();
            // Each list starts with the current text and then holds the items. One comparison can
            // then check both the preselected file and the order offered.
            for (int i = 0; i < box->count(); ++i)
                *items << box->itemText(i);
        }
        QTest::mouseClick(static_cast<QPushButton*>(dlg->Control(CDlgCmpSelection::IDC_COMPARE)), Qt::LeftButton);
    });
    m_pFrame->OnCommand(ID_COMPARE_FILES);
    // The current item, then the items in the document list's order.
    EXPECT_EQ(first, QStringList({a, a, b}));
    EXPECT_EQ(second, QStringList({b, a, b}));

    CCmpFrame* frame = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* f = qobject_cast<CCmpFrame*>(w); f && f->isVisible())
            frame = f;
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->GetLeftSourceView(), m_pFrame->FindChildByPath(a)->GetView());
    EXPECT_EQ(frame->GetRightSourceView(), m_pFrame->FindChildByPath(b)->GetView());
    // The empty last lines after the final line ends count as no line.
    EXPECT_EQ(static_cast<QLabel*>(frame->GetDetailBar()->Control(CDlgCmpDetailBar::IDC_SUMMARY))->text(),
              "These two files are different. Left File: 2 identical lines, 1 different lines. Right File: 2 "
              "identical lines, 1 different lines.");
    frame->close();

    // Exit frees the compare slot arrays.
    m_pApp->ExitInstance();
    // The test ends the application itself to look at a global after the exit. TearDown finds
    // m_pApp empty and does not end it a second time.
    m_pApp.reset();
    EXPECT_EQ(g_nCmpSlotCount, -1);
}

// ---- Compare Directories ----

TEST_F(FrameMessagesTest, CompareDirectoriesWindowsComeFromTheMenuAndGoWithTheFrame)
{
    FakeCompare fake;
    SetCompareLauncher(&fake);
    QDir().mkpath(m_tmp.path() + "/one");
    QDir().mkpath(m_tmp.path() + "/two");
    const QString a = File("one/f.txt", "left\n"), b = File("two/f.txt", "right\n");
    const QString open = File("open.txt");
    Open(open);

    QAction* pCommand = m_pFrame->GetCommand(ID_COMPARE_DIRECTORIES);
    ASSERT_NE(pCommand, nullptr);
    pCommand->trigger();
    // Triggered twice to show that each call makes a window of its own instead of raising the
    // first.
    pCommand->trigger();
    const std::vector<QWidget*> windows = m_pFrame->GetDirCompareWindows();
    ASSERT_EQ(windows.size(), 2u);
    auto* pFirst = static_cast<CDlgDirCompare*>(windows[0]);
    auto* pSecond = static_cast<CDlgDirCompare*>(windows[1]);
    EXPECT_TRUE(pFirst->isVisible() && pSecond->isVisible());

    // Compare/Merge Files opens both files and hands both paths, in order,
    // to the compare command.
    static_cast<QLineEdit*>(pFirst->GetControl(1095))->setText(m_tmp.path() + "/one");
    static_cast<QLineEdit*>(pFirst->GetControl(1096))->setText(m_tmp.path() + "/two");
    pFirst->OnCompare();
    // The comparison runs outside the UI thread, so the event loop is kept going until it reports
    // its end. The result list is read only after that.
    ASSERT_TRUE(WaitFor([&] { return !pFirst->IsComparing(); }, 20000));
    QTreeWidget* pList = pFirst->GetResultView();
    ASSERT_EQ(pList->topLevelItemCount(), 1);
    pList->setCurrentItem(pList->topLevelItem(0));
    fake.choice = {a, b, 0};
    QTest::mouseClick(static_cast<QPushButton*>(pFirst->GetControl(1028)), Qt::LeftButton);
    EXPECT_NE(m_pFrame->FindDocumentByPath(a), nullptr);
    EXPECT_NE(m_pFrame->FindDocumentByPath(b), nullptr);
    EXPECT_EQ(fake.calls, QStringList({"select " + a + "," + b, "create", "flags 0", "start", "show"}));

    // Closing the frame destroys every window, one of them mid-walk: its
    // worker is stopped first.
    const QByteArray big(4 * 0x20000, 'x');
    File("one/big", big);
    File("two/big", big);
    std::atomic<bool> bHeld{false};
    PARAM_DIR_COMPARE& job = pSecond->GetJob();
    // Holds the second window's worker inside a read until the job is told to stop, so the frame
    // is certain to close in the middle of a comparison. The limit of 20 seconds lets the test end
    // even if no stop arrives. The lambda refers to bHeld, so the worker must have ended before
    // this function returns.
    job.m_fnRead = [&job, &bHeld](int fd, void* buf, size_t n, off_t off) {
        bHeld = true;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!job.m_bStop.load() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return pread(fd, buf, n, off);
    };
    static_cast<QLineEdit*>(pSecond->GetControl(1095))->setText(m_tmp.path() + "/one");
    static_cast<QLineEdit*>(pSecond->GetControl(1096))->setText(m_tmp.path() + "/two");
    pSecond->OnCompare();
    ASSERT_TRUE(WaitFor([&] { return bHeld.load(); }, 10000));
    // A QPointer becomes null when its object is destroyed, so it can be checked after the exit,
    // when pFirst and pSecond must no longer be used.
    QPointer<QWidget> first(pFirst), second(pSecond);
    const auto start = std::chrono::steady_clock::now();
    m_pApp->ExitInstance();
    m_pApp.reset();
    EXPECT_TRUE(first.isNull());
    EXPECT_TRUE(second.isNull());
    // 15 seconds is below the 20 seconds for which the read can hold out. A pass therefore means
    // that the stop request freed the worker, not that the limit ran out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
}

// ---- Panes made on first show ----

struct PaneLog {
    // Shared between the test, the factories and the fake panes. The frame keeps the panes beyond
    // the end of the test body, so the log is held by shared pointers and not as a local of the
    // test.
    QStringList calls;
    int nTrees = 0;
    int nRecents = 0;
};

// A path without a slash is returned whole, since the index is then -1 and the copy starts at 0.
QString Name(const QString& path) { return path.mid(path.lastIndexOf('/') + 1); }

class FakeTree : public QWidget, public CFileTreePane {
public:
    explicit FakeTree(std::shared_ptr<PaneLog> log) : m_log(std::move(log)) {}
    int AddFile(const QString& p) override { return Note("add", p); }
    int RemoveFile(const QString& p) override { return Note("remove", p); }
    int SelectFile(const QString& p, int nFlags) override { return Note(QString("select %1").arg(nFlags), p); }
    int UpdateFileIcon(const QString& p) override { return Note("icon", p); }

private:
    // Writes one line such as "tree select 8 b.txt" and reports success. The flags are logged in
    // decimal, so 0x40 appears as 64.
    int Note(const QString& what, const QString& p)
    {
        m_log->calls << "tree " + what + " " + Name(p);
        return 1;
    }
    std::shared_ptr<PaneLog> m_log;
};

class FakeRecent : public QWidget, public CRecentFilesPane {
public:
    explicit FakeRecent(std::shared_ptr<PaneLog> log) : m_log(std::move(log)) {}
    int AddFile(const QString& p) override
    {
        m_log->calls << "recent add " + Name(p);
        return 1;
    }

private:
    std::shared_ptr<PaneLog> m_log;
};

TEST_F(FrameMessagesTest, PanesGetTheirWindowOnFirstShowAndFollowTheDocuments)
{
    const QString a = File("a.txt"), b = File("b.txt"), c = File("c.txt");
    Open(a);
    Open(b);
    Edit(b);
    QDockWidget* pTreePane = m_pFrame->GetPane(ID_PANE_FILE_TREE);
    QDockWidget* pRecentPane = m_pFrame->GetPane(ID_PANE_RECENT_FILES);
    QWidget* pOutput = m_pFrame->GetPane(ID_PANE_OUTPUT)->widget();
    // The placeholder from SetUp is still in the pane, so there is no tree to tell and the result
    // is 0. The same call returns 1 further down, once the tree exists.
    EXPECT_EQ(m_pFrame->UpdateFileTreeIcon(a), 0) << "no tree window yet";

    auto log = std::make_shared<PaneLog>();
    SetPaneWindowFactory(ID_PANE_FILE_TREE, [log](QWidget*) {
        ++log->nTrees;
        return new FakeTree(log);
    });
    SetPaneWindowFactory(ID_PANE_RECENT_FILES, [log](QWidget*) {
        ++log->nRecents;
        return new FakeRecent(log);
    });
    g_mapLanguage.insert("File Tree Window", "Dateibaum");

    // The View > Windows toggle, so that the pane is shown anew.
    auto showAgain = [this](int nID) {
        // The command toggles the pane. A visible pane is hidden first, so the second call is the
        // one that shows it, and a hidden pane needs only that second call.
        if (m_pFrame->GetPane(nID)->isVisible())
            m_pFrame->OnCommand(nID);
        m_pFrame->OnCommand(nID);
    };
    // The tree pane was shown at start, before its factory: shown again it
    // gets its window, which learns of the documents already open.
    showAgain(ID_PANE_FILE_TREE);
    ASSERT_TRUE(WaitFor([&] { return log->nTrees == 1; }));
    EXPECT_NE(dynamic_cast<FakeTree*>(pTreePane->widget()), nullptr);
    EXPECT_EQ(pTreePane->windowTitle(), "Dateibaum");
    // The new tree first gets each open document with its icon, then two selections for b.txt, the
    // active one. It must get the same picture as if it had been there from the start.
    EXPECT_EQ(log->calls, QStringList({"tree add a.txt", "tree icon a.txt", "tree add b.txt", "tree icon b.txt",
                                       "tree select 32 b.txt", "tree select 8 b.txt"}));
    // Shown again it keeps its window and title.
    g_mapLanguage.insert("File Tree Window", "Baum");
    // The translation was changed beforehand, so a pane that was set up a second time would show
    // the new title and raise the count of trees.
    showAgain(ID_PANE_FILE_TREE);
    Pump(50);
    EXPECT_EQ(log->nTrees, 1);
    EXPECT_EQ(pTreePane->windowTitle(), "Dateibaum");
    EXPECT_EQ(m_pFrame->OnDockingPaneNotify(DPN_SHOW_WINDOW, ID_PANE_OUTPUT), 1);
    EXPECT_EQ(m_pFrame->GetPane(ID_PANE_OUTPUT)->widget(), pOutput);
    EXPECT_EQ(m_pFrame->OnDockingPaneNotify(DPN_SHOW_WINDOW + 1, ID_PANE_RECENT_FILES), 0);
    EXPECT_EQ(log->nRecents, 0);

    // The recent-files window, made later, gets the opens and activations
    // it missed, oldest first, each path once.
    log->calls.clear();
    m_pFrame->ActivateDocumentByPath(b, 0x8);
    m_pFrame->ActivateDocumentByPath(a, 0x8);
    EXPECT_EQ(log->calls, QStringList({"tree select 8 b.txt", "tree select 8 a.txt"}));
    log->calls.clear();
    showAgain(ID_PANE_RECENT_FILES);
    ASSERT_TRUE(WaitFor([&] { return log->nRecents == 1; }));
    EXPECT_NE(dynamic_cast<FakeRecent*>(pRecentPane->widget()), nullptr);
    // The opens came as a.txt, b.txt and the activations as b.txt, a.txt. Keeping only the latest
    // entry for each path leaves b.txt before a.txt.
    EXPECT_EQ(log->calls.filter("recent "), QStringList({"recent add b.txt", "recent add a.txt"}));

    // The views tell the frame of their own activations too, so a step that
    // activates a document is checked for its calls in order among others.
    const QString d = m_tmp.path() + "/d.txt";
    struct Step {
        const char* name;
        std::function<void()> run;
        QStringList calls;
        // True asks for exactly the listed calls and no others. False asks only that they appear
        // in this order, with others allowed between them.
        bool bOnlyThese;
        QString strAbsent;
    } steps[] = {
        {"open", [&] { Open(c); }, {"tree add c.txt", "recent add c.txt", "tree select 27 c.txt", "recent add c.txt"},
         false, {}},
        {"activate only", [&] { m_pFrame->ActivateDocumentByPath(a, 0x1); }, {"recent add a.txt"}, false,
         "tree select 1 a.txt"},
        {"unmark", [&] { m_pFrame->ActivateDocumentByPath(b, 0x40); }, {"tree select 64 b.txt", "recent add b.txt"},
         true, {}},
        {"not open", [&] { m_pFrame->ActivateDocumentByPath(d, 27); }, {}, true, {}},
        {"icon", [&] { EXPECT_EQ(m_pFrame->UpdateFileTreeIcon(b), 1); }, {"tree icon b.txt"}, true, {}},
        {"rename", [&] { m_pFrame->RenameDocumentInTree(a, d); }, {"tree remove a.txt", "tree add d.txt"}, true, {}},
        {"close", [&] { m_pFrame->CloseDocumentByPath(c, 0); }, {"tree remove c.txt"}, false, {}},
        {"close a path not open", [&] { m_pFrame->OnDocumentClosed(c); }, {}, true, {}},
    };
    // The steps build on each other and cannot be reordered: the first opens c.txt, which a later
    // one closes, and the last reports the close of a path that is no longer open.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        log->calls.clear();
        step.run();
        if (step.bOnlyThese) {
            EXPECT_EQ(log->calls, step.calls);
            continue;
        }
        qsizetype nAt = 0;
        for (const QString& call : step.calls) {
            // The search continues behind the last match, so "recent add c.txt", listed twice for
            // the open step, needs two separate calls and cannot match the same one twice.
            nAt = log->calls.indexOf(call, nAt);
            EXPECT_GE(nAt, 0) << call.toStdString() << " in " << log->calls.join(" | ").toStdString();
            // Without the break, the next search would start from -1, which counts from the end of
            // the list and could report a match that is out of order.
            if (nAt < 0)
                break;
            ++nAt;
        }
        EXPECT_FALSE(!step.strAbsent.isEmpty() && log->calls.contains(step.strAbsent));
    }
}

}  // namespace
