// The string window: its variables and the script a real bash runs, and the
// pane in the running program's main frame: listing, insertion, pattern
// search and its context menu.

#include "panes/string_command.h"
#include "panes/string_table.h"
#include "panes/ui/dlg_file_string.h"

#include "app/main_menu.h"
#include "app/ui/child_frame.h"
#include "app/ui/main_frame.h"
#include "app/ui/vorlindel_app.h"
#include "core/ui/dlg_output_window.h"
#include "core/ui/list_box_vl.h"
#include "document/ui/vorlindel_view.h"
#include "editor/edit_text.h"
#include "platform/app_services.h"
#include "platform/file_io.h"
#include "search/search_history.h"
#include "search/ui/dlg_find_replace.h"
#include "tests/panes/ui/manager_test_support.h"
#include "tests/support/file_bytes.h"
#include "tests/support/message_recorder.h"
#include "tests/support/offscreen_test_main.h"
#include "tests/support/sandbox_settings.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QFile>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

namespace {

// Tests the string commands at three levels: splitting a path into variables, running a command
// through RunStringCommand, and driving the pane inside an application started for each test. Both
// fixtures point settings and temporary files into their own QTemporaryDir before any command or
// application starts. The run tests make a small launcher script the terminal and let the command
// write its variables to a file, which WaitForRecords polls. The pane tests fill the global
// g_StringTable in SetUp, call RefreshStringTable to bring it into the widgets, then send commands
// or mouse clicks and read back the document, the output window and the recorded message boxes.
TEST(StringCommandVariables, SplitThePathIntoFolderNameAndFileName)
{
    // The folder comes without its trailing separator, so "/x.txt" gives an empty folder just as
    // the bare name "File1" does. The extension starts at the last dot: "archive.tar.gz" keeps
    // "archive.tar", and ".profile" is left with an empty name.
    const struct {
        const char* path;
        const char* cp;
        const char* cf;
        const char* cff;
    } cases[] = {
        {"/data/notes.txt", "/data", "notes", "notes.txt"},
        {"/data/archive.tar.gz", "/data", "archive.tar", "archive.tar.gz"},
        {"/data/README", "/data", "README", "README"},
        {"/data/.profile", "/data", "", ".profile"},
        {"File1", "", "File1", "File1"},
        {"/x.txt", "", "x", "x.txt"},
        // A local name may hold "\"; a remote one splits at either.
        {"/data/a\\b.txt", "/data", "a\\b", "a\\b.txt"},
        {"FTP:\\\\site:/pub/a.txt", "FTP:\\\\site:/pub", "a", "a.txt"},
        {"FTP:\\\\site:\\pub\\a.txt", "FTP:\\\\site:\\pub", "a", "a.txt"},
        // The last character is never a separator or a dot.
        {"/data/name.", "/data", "name.", "name."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const struCommandVariables vars = CommandVariables(QString::fromUtf8(c.path));
        EXPECT_EQ(vars.strFolder, QString::fromUtf8(c.cp));
        EXPECT_EQ(vars.strName, QString::fromUtf8(c.cf));
        EXPECT_EQ(vars.strFileName, QString::fromUtf8(c.cff));
    }
}

// Runs the terminal as a launcher that hands its command to bash with
// stdin from /dev/null, in a sandbox with its own HOME and temporary folder.
class StringCommandRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_tmp.isValid());
        UseSandboxSettings(m_tmp.path());
        QDir().mkpath(m_tmp.path() + "/tmp");
        QDir().mkpath(m_tmp.path() + "/work");
        setenv("TMPDIR", QFile::encodeName(m_tmp.path() + "/tmp").constData(), 1);
        setenv("HOME", QFile::encodeName(m_tmp.path()).constData(), 1);
        // The variable is not exported and is set nowhere else here, so "rc" in a record's last
        // field shows that the shell running the script has read this startup file from the
        // sandbox HOME.
        WriteFileBytes(m_tmp.path() + "/.bashrc", "FROM_RC=rc\n");
        m_strLauncher = m_tmp.path() + "/launcher";
        // The launcher drops a leading -e, as terminals take it before the command, and moves to
        // the work folder beside itself, so files created under relative names land where the
        // tests look. With stdin at /dev/null a shell that turns to its input meets end of file
        // and exits instead of waiting.
        WriteFileBytes(m_strLauncher, "#!/bin/sh\n[ \"$1\" = -e ] && shift\ncd \"$(dirname \"$0\")/work\" || exit 1\n"
                                      "exec \"$@\" </dev/null >/dev/null 2>&1\n");
        // The file has to be executable, or it could not be started as a program.
        QFile::setPermissions(m_strLauncher, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        setenv("TERMINAL", QFile::encodeName(m_strLauncher).constData(), 1);
        m_strOut = m_tmp.path() + "/out";
    }
    // The environment belongs to the whole process, so a TERMINAL left set would point later tests
    // at a launcher whose folder is deleted with this fixture.
    void TearDown() override { unsetenv("TERMINAL"); }

    // The snippet: one NUL-ended record "$cp|$cf|$cff|$FROM_RC" a document.
    QString Snippet() const
    {
        // NUL ends a record because a path can hold a newline but never a NUL. The append lets
        // each document add its own record, and the closing CR LF makes this a finished line,
        // which is a condition for it to be run.
        return "printf '%s|%s|%s|%s\\0' \"$cp\" \"$cf\" \"$cff\" \"$FROM_RC\" >> '" + m_strOut + "'\r\n";
    }
    // The records once nRecords arrived and the script is gone (bounded).
    QStringList WaitForRecords(int nRecords)
    {
        QElapsedTimer clock;
        clock.start();
        QStringList records;
        // On a timeout the records read so far are returned, so the caller's comparison fails and
        // shows what did arrive.
        while (clock.elapsed() < 10000) {
            QFile f(m_strOut);
            // A record counts once its closing NUL is written: the reader
            // may come between two writes of one printf.
            if (f.open(QIODevice::ReadOnly)) {
                QByteArray bytes = f.readAll();
                // Cuts off a half-written record: "a\0b" has its last NUL at index 1 and is cut to
                // two bytes. Without any NUL the index is -1, and truncating to 0 leaves nothing.
                bytes.truncate(bytes.lastIndexOf('\0') + 1);
                records = QString::fromUtf8(bytes).split(QChar(u'\0'), Qt::SkipEmptyParts);
                // Waiting for the script to vanish as well keeps the callers' later ScriptsLeft
                // checks from racing with its removal.
                if (records.size() >= nRecords && ScriptsLeft() == 0)
                    break;
            }
            QTest::qWait(20);
        }
        return records;
    }
    // Counts all non-hidden files directly in the private temporary folder, so any other file left
    // there would also keep WaitForRecords waiting until its timeout.
    int ScriptsLeft() const { return int(QDir(PrivateTempDir()).entryList(QDir::Files).size()); }

    QTemporaryDir m_tmp;
    MessageRecorder m_boxes;
    QString m_strLauncher;
    QString m_strOut;
};

TEST_F(StringCommandRun, APathIsOnlyEverAValue)
{
    // The last slash stands before the first backtick, so one command substitution falls into the
    // folder and the other into the file name. The newline stays inside the name, and only ".txt"
    // is cut from it.
    const QString strPath = "/da'ta\"$(touch pwned)/`touch pwned2` & ; it's\nb.txt";
    // A result of 1 does not mean the script has finished, so the output has to be waited for.
    ASSERT_EQ(RunStringCommand({strPath}, Snippet()), 1);
    const QStringList records = WaitForRecords(1);
    EXPECT_EQ(records, QStringList{"/da'ta\"$(touch pwned)|`touch pwned2` & ; it's\nb|`touch pwned2` & ; it's\nb.txt|rc"});
    // The launcher changed to the work folder, so a touch that was executed would have left its
    // file exactly here.
    EXPECT_FALSE(QFile::exists(m_tmp.path() + "/work/pwned"));
    EXPECT_FALSE(QFile::exists(m_tmp.path() + "/work/pwned2"));
    EXPECT_EQ(ScriptsLeft(), 0);
    EXPECT_TRUE(m_boxes.texts.isEmpty());
}

TEST_F(StringCommandRun, AllFilesRunInOrderAndAnUnfinishedLineIsNotRun)
{
    // The second printf has no line end after it. Were it run, it would add records reading
    // "unfinished" to the same output file.
    const QString strValue = Snippet() + "printf 'unfinished\\0' >> '" + m_strOut + "'";
    ASSERT_EQ(RunStringCommand({"/a/one.txt", "File2", "/c/three.c"}, strValue), 1);
    const QStringList records = WaitForRecords(3);
    EXPECT_EQ(records, (QStringList{"/a|one|one.txt|rc", "|File2|File2|rc", "/c|three|three.c|rc"}));
    // The script is read before the shell reaches its end.
    EXPECT_EQ(ScriptsLeft(), 0);
    // WaitForRecords returns as soon as three records are there, so this pause gives a late extra
    // one time to arrive. The next call reads the whole file again and would then return more than
    // three.
    QTest::qWait(100);
    EXPECT_EQ(WaitForRecords(3).size(), 3);
}

TEST_F(StringCommandRun, NoTerminalGivesAnErrorAndLeavesNothing)
{
    // PATH is reduced to the empty work folder so that no installed terminal can be found by name
    // once TERMINAL fails. It is put back before the checks, since later tests share the
    // environment.
    const QByteArray oldPath = qgetenv("PATH");
    setenv("TERMINAL", QFile::encodeName(m_tmp.path() + "/missing").constData(), 1);
    setenv("PATH", QFile::encodeName(m_tmp.path() + "/work").constData(), 1);
    EXPECT_EQ(RunStringCommand({"/a/one.txt"}, Snippet()), 0);
    setenv("PATH", oldPath.constData(), 1);
    EXPECT_EQ(m_boxes.texts, QStringList{"Can't start a terminal window!"});
    EXPECT_EQ(m_boxes.captions, QStringList{"Error"});
    EXPECT_EQ(ScriptsLeft(), 0);
    EXPECT_FALSE(QFile::exists(m_strOut));
}

// ---- The pane in the running program ----

class StringPaneTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_tmp.isValid());
        UseSandboxSettings(m_tmp.path());
        for (const char* pszDir : {"/tmp", "/run", "/share/Corvantis"})
            QDir().mkpath(m_tmp.path() + pszDir);
        // The XDG rules require the runtime directory to be accessible to its owner alone, and Qt
        // checks its permissions.
        QFile(m_tmp.path() + "/run").setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        setenv("TMPDIR", QFile::encodeName(m_tmp.path() + "/tmp").constData(), 1);
        setenv("XDG_RUNTIME_DIR", QFile::encodeName(m_tmp.path() + "/run").constData(), 1);
        m_pApp = std::make_unique<CVorlindelApp>(QStringList());
        ASSERT_TRUE(m_pApp->InitInstance());
        m_pFrame = GetMainFrame();
        ASSERT_NE(m_pFrame, nullptr);
        // C1: s1 (flag 1) "X1"; s2 (flag 0) "<" and ">". C2: t1 "ab[0-9]", t2, t3.
        g_StringTable.Clear();
        // The table is filled after InitInstance, so the tests start from these entries whatever
        // the start of the program put there.
        g_StringTable.AddCategory("C1");
        g_StringTable.GetCategory(0)->Append("s1", 1, "X1", QString());
        g_StringTable.GetCategory(0)->Append("s2", 0, "<", ">");
        g_StringTable.AddCategory("C2");
        for (const char* pszName : {"t1", "t2", "t3"})
            g_StringTable.GetCategory(1)->Append(pszName, 0, "ab[0-9]", QString());
        // The runner receives the menu and only notes its entries: separators become "-" and
        // disabled actions get " (grey)". It triggers nothing; the tests send commands through
        // OnCommand instead.
        CDlgFileString::SetMenuRunnerForTests([this](QMenu* pMenu) {
            m_menu.clear();
            for (QAction* pAction : pMenu->actions())
                m_menu << (pAction->isSeparator() ? QStringLiteral("-")
                                                  : pAction->text() + (pAction->isEnabled() ? "" : " (grey)"));
        });
    }
    // Runs even when an assertion in SetUp failed, hence the check for a missing application. The
    // menu runner captures this fixture and must be removed before the fixture is destroyed.
    void TearDown() override
    {
        CDlgFileString::SetMenuRunnerForTests({});
        if (m_pApp)
            m_pApp->ExitInstance();
    }

    // The dock may not hold the string pane yet; the show notification makes the frame put it
    // there. Later calls find it in place and skip that step.
    CDlgFileString* Pane()
    {
        QDockWidget* pDock = m_pFrame->GetPane(ID_PANE_STRING);
        if (!dynamic_cast<CDlgFileString*>(pDock->widget()))
            m_pFrame->OnDockingPaneNotify(DPN_SHOW_WINDOW, ID_PANE_STRING);
        auto* pPane = dynamic_cast<CDlgFileString*>(pDock->widget());
        EXPECT_NE(pPane, nullptr);
        return pPane;
    }
    QStringList Rows()
    {
        QStringList rows;
        for (int i = 0; i < Pane()->GetStringList()->count(); ++i)
            rows << Pane()->GetStringList()->item(i)->text();
        return rows;
    }
    void SelectRow(int nRow) { Pane()->GetStringList()->setCurrentRow(nRow); }
    QString Open(const QString& strName, const QByteArray& text)
    {
        const QString strPath = m_tmp.path() + "/" + strName;
        WriteFileBytes(strPath, text);
        EXPECT_NE(m_pApp->OpenOrActivateDocument(strPath, 0), nullptr);
        return strPath;
    }
    // Reads only the first line, into a buffer of 4096 UTF-16 units, so it suits the short texts
    // used here. A negative count is treated as an empty line. There must be an active view.
    QString ActiveText()
    {
        CEditText* pEdit = m_pFrame->GetActiveView()->GetTextEdit();
        std::vector<char16_t> buffer(4096);
        const int64_t n = pEdit->GetLineTextW(0, buffer.data());
        return QString::fromUtf16(buffer.data(), qsizetype(std::max<int64_t>(n, 0)));
    }

    QTemporaryDir m_tmp;
    MessageRecorder m_boxes;
    std::unique_ptr<CVorlindelApp> m_pApp;
    CMainFrame* m_pFrame = nullptr;
    QStringList m_menu;
};

TEST_F(StringPaneTest, ListsTheCategoriesAndTheChosenOnesStrings)
{
    Pane()->RefreshStringTable();
    QComboBox* pBox = Pane()->GetCategoryBox();
    ASSERT_EQ(pBox->count(), 2);
    EXPECT_EQ(pBox->currentIndex(), 0);
    EXPECT_EQ(Rows(), (QStringList{"s1", "s2"}));
    // A row is selected before the category changes, to show that the selection does not carry
    // over to the row at the same position in the new list.
    SelectRow(1);
    pBox->setCurrentIndex(1);
    EXPECT_EQ(Rows(), (QStringList{"t1", "t2", "t3"}));
    EXPECT_TRUE(Pane()->GetStringList()->selectedItems().isEmpty());

    // Layout: the box at the top, the list one pixel below it to the bottom.
    m_pFrame->GetPane(ID_PANE_STRING)->show();
    m_pFrame->resize(900, 700);
    QApplication::processEvents();
    const QRect box = pBox->geometry(), list = Pane()->GetStringList()->geometry();
    ASSERT_GT(Pane()->height(), box.height() + 20);
    EXPECT_EQ(box.topLeft(), QPoint(0, 0));
    EXPECT_EQ(box.width(), Pane()->width());
    // QRect::bottom() is the last row inside the rectangle, so a box 24 pixels high at 0 ends at
    // 23. Row 24 is the gap and the list starts at 25.
    EXPECT_EQ(list.top(), box.bottom() + 2);
    EXPECT_EQ(list.bottom(), Pane()->height() - 1);
    EXPECT_EQ(list.width(), Pane()->width());

    // Enter and Esc leave the pane as it is.
    QTest::keyClick(Pane()->GetStringList(), Qt::Key_Escape);
    QTest::keyClick(Pane()->GetStringList(), Qt::Key_Return);
    EXPECT_TRUE(Pane()->isVisible());

    // The colours are in COLORREF order, 0x00BBGGRR, so 0x00FF0000 is blue and 0x0000FFFF is
    // yellow.
    Pane()->SetColors(0x00FF0000, 0x0000FFFF);
    EXPECT_EQ(Pane()->GetStringList()->palette().color(QPalette::Base), QColor(0, 0, 255));
    EXPECT_EQ(Pane()->GetStringList()->palette().color(QPalette::Text), QColor(255, 255, 0));

    // A table without categories: both empty, the string commands greyed.
    g_StringTable.Clear();
    Pane()->RefreshStringTable();
    EXPECT_EQ(pBox->count(), 0);
    EXPECT_TRUE(Rows().isEmpty());
    Pane()->OnContextMenu(QPoint());
    EXPECT_EQ(m_menu, (QStringList{"Insert String into the Active File (grey)", "-",
                                   "Run This String Command in Command Window over the Active File (grey)",
                                   "Run This String Command in Command Window over All the Open File (grey)", "-",
                                   "Find This Regular Expression in the Active File (grey)",
                                   "Find This Regular Expression in All the Open Files (grey)", "-",
                                   "Edit String Table"}));
}

TEST_F(StringPaneTest, InsertsTheSelectedStringIntoTheActiveDocument)
{
    Open("a.txt", "abc");
    Pane()->RefreshStringTable();
    // No row: nothing changes, and the commands are greyed.
    Pane()->OnCommand(CDlgFileString::ID_INSERT_STRING);
    EXPECT_EQ(ActiveText(), "abc");
    Pane()->OnContextMenu(QPoint());
    EXPECT_EQ(m_menu.value(0), "Insert String into the Active File (grey)");

    // Flag 0: the value before the selection, the after-text after it.
    m_pFrame->GetActiveView()->GetTextEdit()->SelectAll();
    // Row 1 is s2 with the value "<" and the after-text ">", which turns the selected "abc" into
    // "<abc>".
    SelectRow(1);
    Pane()->OnContextMenu(QPoint());
    EXPECT_EQ(m_menu.value(0), "Insert String into the Active File");
    EXPECT_EQ(m_menu.value(8), "Edit String Table");
    Pane()->OnCommand(CDlgFileString::ID_INSERT_STRING);
    EXPECT_EQ(ActiveText(), "<abc>");

    // Flag not 0, by a double click: the value replaces the selection.
    m_pFrame->GetActiveView()->GetTextEdit()->SelectAll();
    CListBoxVL* pList = Pane()->GetStringList();
    // The pane needs a real size and a finished layout before visualItemRect can give a point that
    // hits the row.
    Pane()->resize(180, 300);
    Pane()->show();
    QApplication::processEvents();
    const QPoint pt = pList->visualItemRect(pList->item(0)).center();
    QTest::mouseClick(pList->viewport(), Qt::LeftButton, Qt::NoModifier, pt);
    QTest::mouseDClick(pList->viewport(), Qt::LeftButton, Qt::NoModifier, pt);
    EXPECT_EQ(ActiveText(), "X1");
}

TEST_F(StringPaneTest, FindsTheValueAsAPattern)
{
    const QString a = Open("a.txt", "ab1\n"), b = Open("b.txt", "ab2\n");
    Pane()->RefreshStringTable();
    Pane()->GetCategoryBox()->setCurrentIndex(1);

    // Nothing selected: an empty value.
    Pane()->OnCommand(CDlgFileString::ID_FIND_ACTIVE_FILE);
    EXPECT_EQ(m_boxes.texts, QStringList{"Searched string can't be empty!"});
    EXPECT_EQ(m_boxes.captions, QStringList{"Error"});

    SelectRow(0);
    CDlgOutputWindow* pOutput = m_pFrame->GetOutputWindow(0);
    std::vector<char16_t> line(OUTPUT_LINE_CAPACITY, 0);
    const QString strOld = "old line";
    // Only the characters are copied; the zero-filled buffer supplies the terminator.
    std::copy(strOld.utf16(), strOld.utf16() + strOld.size(), line.begin());
    pOutput->AddLine(line.data());
    // b.txt was opened last and is therefore the active file, so only "ab2" may be found.
    Pane()->OnCommand(CDlgFileString::ID_FIND_ACTIVE_FILE);
    QStringList lines;
    for (int i = 0; i < pOutput->GetLineCount(); ++i)
        lines << pOutput->GetLine(i);
    EXPECT_FALSE(lines.contains("old line")) << "emptied first";
    EXPECT_EQ(lines.filter("ab2").size(), 1) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.filter("ab1").isEmpty());
    // isVisibleTo asks whether the pane would show if the frame did, so the check does not depend
    // on the frame being on screen.
    EXPECT_TRUE(m_pFrame->GetPane(ID_PANE_OUTPUT)->isVisibleTo(m_pFrame));
    EXPECT_EQ(m_pFrame->GetFindPanel(FIND_PANEL_FIND)->FindBox()->currentText(), "ab[0-9]");
    ASSERT_FALSE(g_listFindData.empty());
    EXPECT_EQ(QString::fromUtf16(g_listFindData.front()->m_pszText, g_listFindData.front()->m_nCharCount), "ab[0-9]");

    // A Stop left over from an earlier job does not end this one.
    SetCancelRequested(1);
    Pane()->OnCommand(CDlgFileString::ID_FIND_ALL_FILES);
    EXPECT_EQ(IsCancelRequested(), 0);
    lines.clear();
    for (int i = 0; i < pOutput->GetLineCount(); ++i)
        lines << pOutput->GetLine(i);
    EXPECT_EQ(lines.filter("ab1").size(), 1) << lines.join('\n').toStdString();
    // One match, not two, also shows that the previous search's result was emptied before this
    // search.
    EXPECT_EQ(lines.filter("ab2").size(), 1);
    // The one box is still the empty-value error from the start of the test; neither search added
    // another.
    EXPECT_EQ(m_boxes.texts.size(), 1);
    (void)a;
    (void)b;
}

TEST_F(StringPaneTest, EditStringTableRefreshesThePaneAfterSave)
{
    Pane()->RefreshStringTable();
    ASSERT_EQ(Pane()->GetCategoryBox()->count(), 2);
    // The second function works on the open dialog: it adds a category to the manager's editing
    // table and presses the save button. The third opens the dialog through the pane's command. No
    // RefreshStringTable call follows here, so the third category can reach the box only through
    // that command.
    const int nResult = RunModal(
        "CDlgStringTableManager",
        [](QWidget* w) {
            g_StringTableEdit.AddCategory("C3");
            Click(w, "1");
        },
        [this] {
            Pane()->OnCommand(CDlgFileString::ID_EDIT_STRING_TABLE);
            return 1;
        });
    EXPECT_EQ(nResult, 1);
    EXPECT_EQ(Pane()->GetCategoryBox()->count(), 3);
    EXPECT_EQ(Pane()->GetCategoryBox()->itemText(2), "C3");
}

} // namespace
