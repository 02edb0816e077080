// The file group manager's flows and messages, and opening a group in the
// running program's main frame.

#include "panes/file_group.h"
#include "panes/ui/dlg_file_group_manager.h"
#include "panes/ui/open_file_group.h"

#include "app/ui/child_frame.h"
#include "app/ui/main_frame.h"
#include "app/ui/vorlindel_app.h"
#include "core/ui/dlg_prompt.h"
#include "core/window_messages.h"
#include "document/ui/vorlindel_view.h"
#include "document/vorlindel_doc.h"
#include "editor/edit_flags.h"
#include "platform/app_services.h"
#include "platform/window_messages.h"
#include "tests/panes/ui/manager_test_support.h"
#include "tests/support/file_bytes.h"
#include "tests/support/offscreen_test_main.h"
#include "tests/support/sandbox_settings.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QDir>
#include <QMdiArea>
#include <QTemporaryDir>

#include <memory>
#include <utility>

namespace {

// Runs the file group manager as a modal window and opens groups in the program's main frame, with
// clicks and typing in place of a user. RunModal starts a script once the window shows, and
// ScriptedBoxes answers message boxes from a queue filled beforehand. The window works on its own
// copy of the groups, so the tests look at its controls inside the script and at the global arrays
// and FILE_GROUP.DATA after it. The second fixture starts the application in a sandbox and notes
// the go-to-line messages its views get, which shows where each file was opened.
QStringList Groups()
{
    QStringList rows;
    // value() gives an empty text where a name has no list, so arrays of unequal length show as a
    // wrong row.
    for (qsizetype i = 0; i < g_arrFileGroupNames.size(); ++i)
        rows << g_arrFileGroupNames[i] + "|" + g_arrFileGroupPathLists.value(i);
    return rows;
}

class FileGroupManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_tmp.isValid());
        UseSandboxSettings(m_tmp.path());
        // The groups exist in memory only. If a test finds FILE_GROUP.DATA without having written
        // it, the window saved it.
        SetGroups(5);
    }

    // Groups "G1".."Gn" with the lists "/gi".
    static void SetGroups(int nCount)
    {
        g_arrFileGroupNames.clear();
        g_arrFileGroupPathLists.clear();
        for (int i = 1; i <= nCount; ++i) {
            g_arrFileGroupNames << QStringLiteral("G%1").arg(i);
            g_arrFileGroupPathLists << QStringLiteral("/g%1").arg(i);
        }
    }

    QString DataFile() const { return g_szDataDir + "/FILE_GROUP.DATA"; }

    // The controls go by number: 1224 is the list of groups, 1216 the name and 1218 the path list.
    // 1219 and 1220 move up and down, 1221 adds, 1222 modifies, 1223 deletes, 1 saves and 2
    // cancels.
    int Run(std::function<void(QWidget*)> script, const QString& strPreset = QString())
    {
        // The second lambda may hold strPreset by reference, because RunModal calls it before it
        // returns.
        return RunModal("CDlgFileGroupManager", std::move(script),
                        [&strPreset] { return ShowFileGroupManager(nullptr, strPreset); });
    }

    QTemporaryDir m_tmp;
    // As a member it takes over the message boxes before SetUp and gives them up after TearDown,
    // so no box waits for a user. A box beyond the queued answers gets IDOK.
    ScriptedBoxes m_boxes;
};

TEST_F(FileGroupManagerTest, OpensOnTheFirstGroupAndShowsTheChosenOne)
{
    g_arrFileGroupPathLists[1] = "/a.txt<TEXT_MODE:3>\r\n/b.bin<HEX_MODE:1>\r\n";
    const int nResult = Run([](QWidget* w) {
        EXPECT_EQ(w->windowTitle(), "Edit File Group/Bookmark");
        EXPECT_EQ(Rows(List(w, "1224")), (QStringList{"G1", "G2", "G3", "G4", "G5"}));
        EXPECT_EQ(SelectedRows(List(w, "1224")), std::vector<int>{0});
        EXPECT_EQ(Line(w, "1216")->text(), "G1");
        EXPECT_EQ(Multi(w, "1218")->GetText(), "/g1");
        ClickRow(List(w, "1224"), 1);
        EXPECT_EQ(Line(w, "1216")->text(), "G2");
        // The edit field keeps LF inside; GetText gives back the CR LF that the stored lists use.
        EXPECT_EQ(Multi(w, "1218")->toPlainText(), "/a.txt<TEXT_MODE:3>\n/b.bin<HEX_MODE:1>\n");
        EXPECT_EQ(Multi(w, "1218")->GetText(), "/a.txt<TEXT_MODE:3>\r\n/b.bin<HEX_MODE:1>\r\n");
        // Choosing another group is no change, so Cancel closes without a question.
        Click(w, "2");
    });
    EXPECT_EQ(nResult, IDCANCEL);
    EXPECT_TRUE(m_boxes.texts.isEmpty());
}

TEST_F(FileGroupManagerTest, MovesAddsModifiesDeletesAndSaves)
{
    // For the two clicks on Delete below, in this order; no other step here may raise a box, or it
    // would take one of them.
    m_boxes.answers = {IDNO, IDYES};
    const int nResult = Run([this](QWidget* w) {
        CManagerList* pList = List(w, "1224");
        ClickRow(pList, 1);
        ClickRow(pList, 2, Qt::ControlModifier);
        Click(w, "1219");
        EXPECT_EQ(Rows(pList), (QStringList{"G2", "G3", "G1", "G4", "G5"}));
        EXPECT_EQ(SelectedRows(pList), (std::vector<int>{0, 1}));
        // The two rows are at the top now, so a second click must leave the list as it is, and
        // without a message.
        Click(w, "1219");
        EXPECT_EQ(Rows(pList), (QStringList{"G2", "G3", "G1", "G4", "G5"}));
        ClickRow(pList, 3);
        Click(w, "1220");
        EXPECT_EQ(Rows(pList), (QStringList{"G2", "G3", "G1", "G5", "G4"}));
        EXPECT_EQ(SelectedRows(pList), std::vector<int>{4});

        // A name that differs only in case is another group.
        Type(w, "1216", "g1");
        // Pasted with a plain LF, and expected in the saved list as CR LF.
        Paste(w, "1218", "/x\n/y");
        Click(w, "1221");
        EXPECT_EQ(Rows(pList).last(), "g1");
        EXPECT_EQ(SelectedRows(pList), std::vector<int>{5});
        Type(w, "1216", "G1");
        Paste(w, "1218", "/changed");
        // Modify finds its group by the name in the field and not by the selection: row 5, "g1",
        // is selected, but G1 at row 2 takes the new list and the selection.
        Click(w, "1222");
        EXPECT_EQ(SelectedRows(pList), std::vector<int>{2});

        // Delete G3 and G4: No keeps them, Yes removes both.
        ClickRow(pList, 1);
        ClickRow(pList, 4, Qt::ControlModifier);
        Click(w, "1223");
        EXPECT_EQ(pList->GetCount(), 6);
        // The rows are not clicked again, so the No before must have left both of them selected.
        Click(w, "1223");
        EXPECT_EQ(Rows(pList), (QStringList{"G2", "G1", "G5", "g1"}));
        EXPECT_EQ(Line(w, "1216")->text(), "");
        EXPECT_EQ(Multi(w, "1218")->GetText(), "");
        EXPECT_EQ(m_boxes.texts, (QStringList{"Are you sure to delete the selected file groups/bookmarks?",
                                              "Are you sure to delete the selected file groups/bookmarks?"}));
        EXPECT_EQ(m_boxes.captions, (QStringList{"Corvantis", "Corvantis"}));
        EXPECT_EQ(m_boxes.types, (std::vector<unsigned>{MB_YESNO, MB_YESNO}));
        // Emptied here so that the last check of the test covers Save alone.
        m_boxes.Take();
        EXPECT_EQ(g_arrFileGroupNames.size(), 5) << "the committed list waits for Save";
        // The delete left both fields empty, so Save has no group of its own to add or change and
        // commits the four that remain.
        Click(w, "1");
    });
    EXPECT_EQ(nResult, IDOK);
    EXPECT_EQ(Groups(), (QStringList{"G2|/g2", "G1|/changed", "G5|/g5", "g1|/x\r\n/y"}));
    // G is no hex digit, so the mark and the first name can share one literal here.
    EXPECT_EQ(ReadFileBytes(DataFile()),
              "\xEF\xBB\xBFG2<<>>\r\n/g2<<<>>>\r\nG1<<>>\r\n/changed<<<>>>\r\nG5<<>>\r\n/g5<<<>>>\r\ng1<<>>\r\n/x\r\n/y<<<>>>\r\n");
    EXPECT_TRUE(m_boxes.texts.isEmpty());
}

// A name with a byte that is not UTF-8 shows it as U+FFFD and is saved with
// its bytes, as the path lists are: Save wrote U+FFFD in its place.
TEST_F(FileGroupManagerTest, ANameThatIsNotUtf8IsSavedWithItsBytes)
{
    // The mark is a separate literal because the B and a of "Bad" are hex digits and would be read
    // as part of its last escape.
    const QByteArray file = "\xEF\xBB\xBF" "Bad \xFF name<<>>\r\n/d/n\xFF<<<>>>\r\nG<<>>\r\n/g<<<>>>\r\n";
    WriteFileBytes(DataFile(), file);
    LoadFileGroups();
    const int nResult = Run([](QWidget* w) {
        EXPECT_EQ(Rows(List(w, "1224")), (QStringList{"Bad \uFFFD name", "G"}));
        EXPECT_EQ(Line(w, "1216")->text(), "Bad \uFFFD name");
        // The name field holds U+FFFD where the stored name has the byte FF. Equal bytes below
        // mean that Save neither added a group under the shown text nor wrote that text over the
        // name.
        Click(w, "1");
    });
    EXPECT_EQ(nResult, IDOK);
    EXPECT_EQ(ReadFileBytes(DataFile()), file);
    EXPECT_TRUE(m_boxes.texts.isEmpty()) << m_boxes.texts.join("|").toStdString();
}

TEST_F(FileGroupManagerTest, EveryRefusalShowsItsMessageAndChangesNothing)
{
    // The second row also shows the order of the checks: N is no group, yet Modify complains about
    // the empty list first. The rows for button 1 show that Save tests the fields as Add and
    // Modify do.
    const struct {
        const char* pszName;
        const char* pszList;
        const char* pszButton;
        const char* pszMessage;
    } cases[] = {
        {"", "/a", "1221", "File group/bookmark name can't be empty!"},
        {"N", "", "1222", "File path list can't be empty!"},
        {"", "/a", "1", "File group/bookmark name can't be empty!"},
        {"N", "", "1", "File path list can't be empty!"},
        {"G2", "/a", "1221", "The file group/bookmark to add already exists!"},
        {"N", "/a", "1222", "The file group/bookmark to modify doesn't exist!"},
        {"N", "/a<<<>>>\n/b", "1221", "The file path list can't contain \"<<<>>>\" at the end of a line!"},
        {"G2", "/a<<<>>>\n", "1", "The file path list can't contain \"<<<>>>\" at the end of a line!"},
    };
    const int nResult = Run([&](QWidget* w) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.pszButton) + " " + c.pszMessage);
            Type(w, "1216", c.pszName);
            Paste(w, "1218", c.pszList);
            Click(w, c.pszButton);
            EXPECT_EQ(m_boxes.texts, QStringList{c.pszMessage});
            EXPECT_EQ(m_boxes.captions, QStringList{"Error"});
            EXPECT_EQ(m_boxes.types, std::vector<unsigned>{MB_OK | MB_ICONERROR});
            // Emptied for each case, so that the next one can expect exactly one box.
            m_boxes.Take();
            EXPECT_TRUE(w->isVisible());
            EXPECT_EQ(List(w, "1224")->GetCount(), 5);
        }
        // The window opens with the first group selected, and these three buttons complain only
        // when nothing is.
        List(w, "1224")->clearSelection();
        for (const char* pszButton : {"1223", "1219", "1220"})
            Click(w, pszButton);
        EXPECT_EQ(m_boxes.Take(), (QStringList{"Please select file group/bookmark to delete!",
                                               "Please select file groups/bookmarks to move!",
                                               "Please select file groups/bookmarks to move!"}));
        // Typing alone changes nothing: Enter in the name cancels at once.
        // The name takes the focus first, as a user's Enter goes there: a
        // clicked button keeps it (and the default) once the window is active.
        Line(w, "1216")->setFocus();
        QTest::keyClick(Line(w, "1216"), Qt::Key_Return);
    });
    // No box came with the cancel, so neither the typed text nor the refused clicks count as a
    // change to ask about.
    EXPECT_EQ(nResult, IDCANCEL);
    EXPECT_TRUE(m_boxes.texts.isEmpty());
    EXPECT_EQ(g_arrFileGroupNames.size(), 5);
}

TEST_F(FileGroupManagerTest, The1001stGroupIsRefusedByAddAndBySave)
{
    // Fills the list up to its limit; the last group is then G1000.
    SetGroups(nMAX_FILE_GROUPS);
    const int nResult = Run([this](QWidget* w) {
        Type(w, "1216", "new");
        Paste(w, "1218", "/new");
        Click(w, "1221");
        // Save takes a filled-in new name as a group to add, so it meets the same limit and leaves
        // the window open.
        Click(w, "1");
        EXPECT_EQ(m_boxes.Take(), (QStringList{"File group/bookmark number has exceeded the maximum number.",
                                               "File group/bookmark number has exceeded the maximum number."}));
        EXPECT_TRUE(w->isVisible());
        // An existing name still takes its list.
        Type(w, "1216", "G1000");
        // The list field still holds "/new" from above. G1000 exists, so Save changes its list and
        // the count stays at the limit.
        Click(w, "1");
    });
    EXPECT_EQ(nResult, IDOK);
    EXPECT_EQ(g_arrFileGroupNames.size(), nMAX_FILE_GROUPS);
    EXPECT_EQ(g_arrFileGroupPathLists.last(), "/new");
}

TEST_F(FileGroupManagerTest, SaveWithBothFieldsEmptyOnlyCommits)
{
    const int nResult = Run([](QWidget* w) {
        ClickRow(List(w, "1224"), 0);
        Click(w, "1220");
        // One empty field is refused, as the test of the refusals shows. With both empty there is
        // no group being entered, and Save goes straight to the commit.
        Type(w, "1216", "");
        Paste(w, "1218", "");
        Click(w, "1");
    });
    EXPECT_EQ(nResult, IDOK);
    EXPECT_EQ(Groups(), (QStringList{"G2|/g2", "G1|/g1", "G3|/g3", "G4|/g4", "G5|/g5"}));
    EXPECT_TRUE(QFile::exists(DataFile()));
}

TEST_F(FileGroupManagerTest, CancelAfterDeleteAsksYesKeepsTheDialogNoDropsEveryChange)
{
    // The first Yes confirms the delete. The second answers Cancel and keeps the window open, and
    // the No answers Escape and closes it.
    m_boxes.answers = {IDYES, IDYES, IDNO};
    const int nResult = Run([this](QWidget* w) {
        ClickRow(List(w, "1224"), 0);
        Click(w, "1223");
        Click(w, "2");
        EXPECT_TRUE(w->isVisible());
        EXPECT_EQ(Rows(List(w, "1224")), (QStringList{"G2", "G3", "G4", "G5"}));
        // Escape must ask the same question as the Cancel button instead of closing the window at
        // once.
        QTest::keyClick(w, Qt::Key_Escape);
        // mid(1) leaves out the question about the delete, which came first.
        EXPECT_EQ(m_boxes.texts.mid(1),
                  (QStringList{"You have made change to the file group/bookmark. Do you want to save your changes?",
                               "You have made change to the file group/bookmark. Do you want to save your changes?"}));
        EXPECT_EQ(m_boxes.captions.last(), "Corvantis");
    });
    EXPECT_EQ(nResult, IDCANCEL);
    EXPECT_EQ(g_arrFileGroupNames.size(), 5);
    // The deleted group is back in the global list above, and nothing has been written either.
    EXPECT_FALSE(QFile::exists(DataFile()));
}

TEST_F(FileGroupManagerTest, ALongPresetOpensWholeAndTypingKeepsTheLimit)
{
    QString strPreset;
    while (strPreset.size() < 60000)
        strPreset += QStringLiteral("/home/user/file%1.txt<TEXT_MODE:%1>\r\n").arg(strPreset.size());
    int nResult = Run(
        [&](QWidget* w) {
            // A preset fills only the path list. The name stays empty for the user to choose, even
            // though the first group is selected.
            EXPECT_EQ(Line(w, "1216")->text(), "");
            EXPECT_EQ(Multi(w, "1218")->GetText(), strPreset);
            EXPECT_EQ(SelectedRows(List(w, "1224")), std::vector<int>{0}) << "the list as always";
            Click(w, "2");
        },
        strPreset);
    EXPECT_EQ(nResult, IDCANCEL);
    // A preset that was only looked at is no change, so Cancel asked nothing.
    EXPECT_TRUE(m_boxes.texts.isEmpty());

    nResult = Run(
        [&](QWidget* w) {
            QTest::keyClicks(Multi(w, "1218"), "more");
            EXPECT_EQ(Multi(w, "1218")->GetLength(), strPreset.size()) << "a long preset may not grow";
            // Replaces the whole text with one that is 10 characters longer than the preset; the
            // extra 10 must be cut off.
            Paste(w, "1218", QString(strPreset.size() + 10, u'x'));
            EXPECT_EQ(Multi(w, "1218")->GetLength(), strPreset.size());
            Type(w, "1216", "Preset");
            // "Preset" is a new name, so Save adds it as the last group without a click on Add.
            Click(w, "1");
        },
        strPreset);
    EXPECT_EQ(nResult, IDOK);
    EXPECT_EQ(g_arrFileGroupNames.last(), "Preset");
    EXPECT_EQ(g_arrFileGroupPathLists.last().size(), strPreset.size());
}

// Answers every re-open question with the named button.
class PromptAnswerer {
public:
    explicit PromptAnswerer(const char* pszButton) : m_pszButton(pszButton)
    {
        m_timer.setInterval(5);
        // OpenFileGroup does not return while a question is open, so the test cannot click by
        // itself. The prompt's own event loop keeps this timer running, and the click comes from
        // there. The connection ends with m_timer, a member, so the lambda never outlives the
        // object it captures.
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            QWidget* w = QApplication::activeModalWidget();
            if (!w || !w->isVisible())
                return;
            ++nShown;
            // A window without the named button is rejected so that the test goes on to its checks
            // instead of hanging. The cast needs the modal window to be a QDialog.
            if (auto* p = w->findChild<QPushButton*>(QString::fromLatin1(m_pszButton)))
                QTest::mouseClick(p, Qt::LeftButton);
            else
                static_cast<QDialog*>(w)->reject();
        });
        m_timer.start();
    }
    // Counts the ticks that found a modal window. The click closes each prompt at once, so this is
    // also the number of questions asked.
    int nShown = 0;

private:
    // Only the pointer is kept, so the text must live as long as this object, as a string literal
    // does.
    const char* m_pszButton;
    QTimer m_timer;
};

class OpenFileGroupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_tmp.isValid());
        UseSandboxSettings(m_tmp.path());
        for (const char* pszDir : {"/tmp", "/run", "/share/Corvantis"})
            QDir().mkpath(m_tmp.path() + pszDir);
        // Qt expects the runtime folder to be open to its owner alone, mode 0700, and warns about
        // any other.
        QFile(m_tmp.path() + "/run").setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Both variables must be set before the application is made, so that it starts with the
        // sandbox folders and not the user's own.
        setenv("TMPDIR", QFile::encodeName(m_tmp.path() + "/tmp").constData(), 1);
        setenv("XDG_RUNTIME_DIR", QFile::encodeName(m_tmp.path() + "/run").constData(), 1);
        m_pApp = std::make_unique<CVorlindelApp>(QStringList());
        ASSERT_TRUE(m_pApp->InitInstance());
        m_pFrame = GetMainFrame();
        ASSERT_NE(m_pFrame, nullptr);
        // Keeps each go-to-line message as "file name:line", in the order of arrival. Other
        // messages pass unrecorded.
        SetViewMessageSpyForTests([this](CVorlindelView* pView, uint32_t nMsg, uint64_t wParam, int64_t lParam) {
            if (nMsg == WM_GOTO_LINE)
                m_gotoLines << QStringLiteral("%1:%2").arg(Name(pView)).arg(JoinGotoLine(wParam, lParam));
        });
    }
    void TearDown() override
    {
        // The spy holds a pointer to this fixture, so it comes off before the application shuts
        // down and the members go.
        SetViewMessageSpyForTests({});
        // Null if SetUp stopped before the application was made; TearDown runs even then.
        if (m_pApp)
            m_pApp->ExitInstance();
    }

    // A text file of 30 lines under the sandbox.
    QString File(const QString& strName)
    {
        QByteArray bytes;
        for (int i = 1; i <= 30; ++i)
            bytes += "line " + QByteArray::number(i) + "\n";
        const QString strPath = m_tmp.path() + "/" + strName;
        WriteFileBytes(strPath, bytes);
        return strPath;
    }
    static QString Name(CVorlindelView* pView) { return QFileInfo(pView->GetDocument()->GetFilePath()).fileName(); }
    CVorlindelView* ViewOf(const QString& strPath) const
    {
        CChildFrame* pChild = m_pFrame->FindChildByPath(strPath);
        return pChild ? pChild->GetView() : nullptr;
    }
    // Only for a file that is open: ViewOf gives null for any other path, and the result is used
    // at once.
    bool IsHex(const QString& strPath) const { return (ViewOf(strPath)->GetActiveEditFlags() & EF_HEX_WINDOW) != 0; }
    QString ActiveName() const { return m_pFrame->GetActiveView() ? Name(m_pFrame->GetActiveView()) : QString(); }

    void SetGroup(const QString& strPathList)
    {
        // Replaces the whole list, so 0 is the only valid index afterwards.
        g_arrFileGroupNames = QStringList{"Group"};
        g_arrFileGroupPathLists = QStringList{strPathList};
    }

    // Declared first and so destroyed last: the folder is still there while the application in
    // m_pApp goes.
    QTemporaryDir m_tmp;
    ScriptedBoxes m_boxes;
    std::unique_ptr<CVorlindelApp> m_pApp;
    CMainFrame* m_pFrame = nullptr;
    QStringList m_gotoLines;
};

TEST_F(OpenFileGroupTest, LinesOpenInOrderInTheirModeAtTheirLinesAndTheLastIsActivated)
{
    const QString a = File("a.txt"), b = File("b.txt"), c = File("c.txt");
    // Mixes a blank line, a line of blanks, and spaces and tabs around entries, none of which may
    // reach a path. The last line has neither a tag nor a CR LF.
    SetGroup("\r\n " + a + "<TEXT_MODE:10>\r\n\t" + b + "<HEX_MODE:2>\t\r\n \t\r\n" + c);
    OpenFileGroup(0);
    EXPECT_EQ(m_pFrame->GetDocumentPaths(), (QStringList{a, b, c}));
    // Lines count from 0 here, so the tags 10 and 2 arrive as 9 and 1. c.txt has no tag and gets
    // no message at all.
    EXPECT_EQ(m_gotoLines, (QStringList{"a.txt:9", "b.txt:1"}));
    EXPECT_FALSE(IsHex(a));
    EXPECT_TRUE(IsHex(b));
    EXPECT_FALSE(IsHex(c));
    EXPECT_EQ(ActiveName(), "c.txt");
    EXPECT_TRUE(m_boxes.texts.isEmpty()) << m_boxes.texts.join('\n').toStdString();

    // Open files: each asks once; Yes re-opens and switches back to text.
    m_gotoLines.clear();
    SetGroup(b + "<TEXT_MODE:3>\r\n" + a);
    {
        // The block ends the answerer together with the run, so its timer cannot click in a window
        // that a later step opens.
        PromptAnswerer yes("yes");
        OpenFileGroup(0);
        EXPECT_EQ(yes.nShown, 2);
    }
    // b.txt was open in hex mode; the re-open follows the new tag.
    EXPECT_FALSE(IsHex(b));
    EXPECT_EQ(m_gotoLines, QStringList{"b.txt:2"});
    EXPECT_EQ(ActiveName(), "a.txt");

    // No keeps the open document: activated, neither switched nor moved,
    // and the group's end activates nothing more.
    m_gotoLines.clear();
    SetGroup(a + "\r\n" + b + "<HEX_MODE:4>");
    {
        PromptAnswerer no("no");
        OpenFileGroup(0);
        EXPECT_EQ(no.nShown, 2);
    }
    // The HEX_MODE:4 tag must have no effect once the answer was No.
    EXPECT_FALSE(IsHex(b));
    EXPECT_TRUE(m_gotoLines.isEmpty());
    EXPECT_EQ(m_pFrame->GetDocumentPaths().size(), 3);
}

TEST_F(OpenFileGroupTest, YesToAllHoldsForOneGroupAndMissingFilesAreReportedAndSkipped)
{
    const QString a = File("a.txt"), b = File("b.txt");
    // Both files are open before the group runs, so each of its three lines would ask if the first
    // answer did not hold for the rest.
    ASSERT_NE(m_pApp->OpenOrActivateDocument(a, 1), nullptr);
    ASSERT_NE(m_pApp->OpenOrActivateDocument(b, 1), nullptr);
    SetGroup(a + "\r\n" + b + "<HEX_MODE:1>\r\n" + a);
    for (int nRun = 0; nRun < 2; ++nRun) {
        // Made anew for each run, so that nShown starts at 0 and the second run must ask again by
        // itself.
        PromptAnswerer yesToAll("yesToAll");
        OpenFileGroup(0);
        EXPECT_EQ(yesToAll.nShown, 1) << "once for the group, again for the next group";
        EXPECT_EQ(m_pFrame->GetDocumentPaths().size(), 2);
    }
    // a.txt is listed twice but has one document; as the last line it ends up active.
    EXPECT_EQ(ActiveName(), "a.txt");

    // Missing files: reported, skipped; the others still open.
    const QString strMissing = m_tmp.path() + "/missing.txt";
    const QString c = File("c.txt");
    SetGroup(strMissing + "<TEXT_MODE:2>\r\n" + c);
    OpenFileGroup(0);
    EXPECT_EQ(m_boxes.Take().size(), 1);
    EXPECT_EQ(ActiveName(), "c.txt");

    // Only missing files: each reported, nothing activated.
    SetGroup(strMissing + "\r\n" + m_tmp.path() + "/gone.txt<HEX_MODE:3>");
    // Taken before the run, as neither path exists and the number of open documents must not
    // change.
    const int nBefore = m_pFrame->GetDocumentCount();
    OpenFileGroup(0);
    EXPECT_EQ(m_boxes.Take().size(), 2);
    EXPECT_EQ(m_pFrame->GetDocumentCount(), nBefore);
    EXPECT_EQ(ActiveName(), "c.txt");
    // SetGroup left a single group, so 1 and -1 are out of range. Both calls must do nothing,
    // without a message.
    OpenFileGroup(1);
    OpenFileGroup(-1);
    EXPECT_TRUE(m_boxes.Take().isEmpty());
}

TEST_F(OpenFileGroupTest, TheCommandOfTheRunningProgramEditsTheLoadedGroups)
{
    // Start-up loaded the defaults (no file yet).
    EXPECT_EQ(g_arrFileGroupNames.size(), 5);
    EXPECT_EQ(g_arrFileGroupNames.first(), "File Group/Bookmark 1");
    const int nResult = RunModal("CDlgFileGroupManager", [](QWidget* w) {
        // No group is called "Work" yet, so Save adds it behind the five defaults. The path is
        // made up, and is stored like any other.
        Type(w, "1216", "Work");
        Paste(w, "1218", "/w.txt<TEXT_MODE:4>");
        Click(w, "1");
    }, [this] { return m_pFrame->OnCommand(ID_EDIT_FILE_GROUPS); });
    EXPECT_EQ(nResult, 1);
    EXPECT_EQ(g_arrFileGroupNames.last(), "Work");
    // endsWith, because the records of the five default groups come first in the file.
    EXPECT_TRUE(ReadFileBytes(g_szDataDir + "/FILE_GROUP.DATA").endsWith("Work<<>>\r\n/w.txt<TEXT_MODE:4><<<>>>\r\n"));
}

} // namespace
