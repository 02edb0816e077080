// The recent-files pane and the file group pane in the main frame: the rows
// that opens and activations leave, reopening from a row, opening groups,
// the context menu, refreshing after the manager, colours, layout and keys.

#include "app/main_menu.h"
#include "app/recent_file_list.h"
#include "app/ui/child_frame.h"
#include "app/ui/main_frame.h"
#include "app/ui/pane_windows.h"
#include "app/ui/vorlindel_app.h"
#include "core/profile.h"
#include "core/ui/list_box_vl.h"
#include "document/ui/vorlindel_view.h"
#include "document/view_commands.h"
#include "document/vorlindel_doc.h"
#include "editor/edit_text.h"
#include "panes/file_group.h"
#include "panes/ui/dlg_file_group.h"
#include "panes/ui/dlg_file_list_tree.h"
#include "panes/ui/dlg_file_mru.h"
#include "panes/ui/dlg_file_string.h"
#include "panes/ui/tree_ctrl_vl.h"
#include "platform/app_services.h"
#include "platform/native_path.h"
#include "platform/ui/color_ref.h"
#include "platform/window_messages.h"
#include "tests/support/file_bytes.h"
#include "tests/support/hang_watchdog.h"
#include "tests/support/message_recorder.h"
#include "tests/support/modal_window.h"
#include "tests/support/offscreen_test_main.h"
#include "tests/support/sandbox_settings.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QDockWidget>
#include <QFileDialog>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTabBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace {

class FilePanesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_tmp.isValid());
        UseSandboxSettings(m_tmp.path());
        for (const char* pszDir : {"/tmp", "/run", "/share/Corvantis", "/d"})
            QDir().mkpath(m_tmp.path() + pszDir);
        QFile(m_tmp.path() + "/run").setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        setenv("TMPDIR", QFile::encodeName(m_tmp.path() + "/tmp").constData(), 1);
        setenv("XDG_RUNTIME_DIR", QFile::encodeName(m_tmp.path() + "/run").constData(), 1);
        // Three groups in the file the program reads at start.
        x = File("x.txt"), y = File("y.txt"), a = File("a.txt"), b = File("b.txt");
        WriteFileBytes(m_tmp.path() + "/share/Corvantis/FILE_GROUP.DATA",
                       FormatFileGroupData({"G1", "G2", "G3"}, {x + "\r\n", y + "\r\n", a + "\r\n" + b + "\r\n"}));
        m_pApp = std::make_unique<CVorlindelApp>(QStringList());
        ASSERT_TRUE(m_pApp->InitInstance());
        m_pFrame = GetMainFrame();
        ASSERT_NE(m_pFrame, nullptr);
        CDlgFileGroup::SetMenuRunnerForTests([this](QMenu* pMenu) {
            m_menu.clear();
            for (QAction* pAction : pMenu->actions())
                m_menu << pAction->text() + (pAction->isEnabled() ? "" : " (grey)");
            if (QAction* pAction = pMenu->findChild<QAction*>(m_strChoose))
                pAction->trigger();
        });
        m_watchdog = std::make_unique<QTimer>();
        CloseModalWindowsOnTimeout(*m_watchdog, "a modal window stayed open");
        m_watchdog->start();
    }
    void TearDown() override
    {
        m_watchdog.reset();
        CDlgFileGroup::SetMenuRunnerForTests({});
        if (m_pApp)
            m_pApp->ExitInstance();
    }
    QString File(const QString& strName)
    {
        const QString strPath = m_tmp.path() + "/" + strName;
        WriteFileBytes(strPath, "text of " + strName.toUtf8() + "\n");
        return strPath;
    }
    CVorlindelDoc* Open(const QString& strPath) { return m_pApp->OpenOrActivateDocument(strPath, 0); }
    QString ActivePath() const
    {
        CVorlindelView* pView = m_pFrame->GetActiveView();
        return pView ? pView->GetDocument()->GetFilePath() : QString();
    }
    template <class T>
    T* Pane(int nID)
    {
        QDockWidget* pDock = m_pFrame->GetPane(nID);
        if (!dynamic_cast<T*>(pDock->widget()))
            m_pFrame->OnDockingPaneNotify(DPN_SHOW_WINDOW, nID);
        auto* pPane = dynamic_cast<T*>(pDock->widget());
        EXPECT_NE(pPane, nullptr);
        return pPane;
    }
    CDlgFileMRU* Recent() { return Pane<CDlgFileMRU>(ID_PANE_RECENT_FILES); }
    CDlgFileGroup* Groups() { return Pane<CDlgFileGroup>(ID_PANE_FILE_GROUP); }
    // The rows, with the sandbox folder as "~".
    static QStringList Rows(QListWidget* pList)
    {
        QStringList rows;
        for (int i = 0; i < pList->count(); ++i)
            rows << pList->item(i)->text();
        return rows;
    }
    QStringList RecentRows()
    {
        QStringList rows;
        for (int i = 0; i < Recent()->GetList()->count(); ++i)
            rows << Recent()->GetList()->item(i)->text().mid(m_tmp.path().size() + 1);
        return rows;
    }
    static void DoubleClickRow(QListWidget* pList, int nRow)
    {
        const QPoint pt = pList->visualItemRect(pList->item(nRow)).center();
        QTest::mouseClick(pList->viewport(), Qt::LeftButton, Qt::NoModifier, pt);
        QTest::mouseDClick(pList->viewport(), Qt::LeftButton, Qt::NoModifier, pt);
    }
    int Documents() const { return int(m_pFrame->GetDocumentPaths().size()); }

    QTemporaryDir m_tmp;
    std::unique_ptr<CVorlindelApp> m_pApp;
    CMainFrame* m_pFrame = nullptr;
    std::unique_ptr<QTimer> m_watchdog;
    QString x, y, a, b;
    QStringList m_menu;
    QString m_strChoose;
};

// ---- Recent files ----

TEST_F(FilePanesTest, RecentFilesFollowOpensAndActivations)
{
    EXPECT_EQ(Recent()->GetList()->count(), 0) << "empty at start";
    QStringList names;
    for (int i = 0; i < 11; ++i)
        names << QStringLiteral("f%1.txt").arg(i);
    const QString lower = File("d/a.txt");
    const QString upper = File("d/A.TXT");
    for (const QString& name : names)
        File(name);

    enum Kind { OPEN, ACTIVATE, CLOSE };
    const struct {
        const char* what;
        Kind kind;
        QString path;
        QStringList rows;
    } steps[] = {
        {"open d/a.txt", OPEN, lower, {"d/a.txt"}},
        {"open f0", OPEN, m_tmp.path() + "/f0.txt", {"f0.txt", "d/a.txt"}},
        {"open f1", OPEN, m_tmp.path() + "/f1.txt", {"f1.txt", "f0.txt", "d/a.txt"}},
        {"activate d/a.txt", ACTIVATE, lower, {"d/a.txt", "f1.txt", "f0.txt"}},
        {"activate f0", ACTIVATE, m_tmp.path() + "/f0.txt", {"f0.txt", "d/a.txt", "f1.txt"}},
        // Names are compared as the file system does.
        {"d/A.TXT is another file", OPEN, upper, {"d/A.TXT", "f0.txt", "d/a.txt", "f1.txt"}},
        {"closing keeps the row", CLOSE, m_tmp.path() + "/f1.txt", {"d/A.TXT", "f0.txt", "d/a.txt", "f1.txt"}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.kind == OPEN)
            ASSERT_NE(Open(step.path), nullptr);
        else if (step.kind == ACTIVATE)
            m_pFrame->ActivateDocumentByPath(step.path, 0x1);
        else
            m_pFrame->FindDocumentByPath(step.path)->CloseWithoutPrompt();
        QApplication::processEvents();
        EXPECT_EQ(RecentRows(), step.rows);
    }
    // Eleven different opens keep ten rows; the first is gone.
    for (const QString& name : names)
        Open(m_tmp.path() + "/" + name);
    QStringList expected;
    for (int i = 10; i >= 1; --i)
        expected << names[i];
    EXPECT_EQ(RecentRows(), expected);
}

// An untitled document has no file to open again: it enters neither the
// pane nor the File menu's list; saved under a name, the name does.
TEST_F(FilePanesTest, AnUntitledDocumentEntersTheRecentListsOnlyByItsSavedName)
{
    ASSERT_NE(Open(a), nullptr);
    CVorlindelDoc* pDoc = m_pApp->OpenOrActivateDocument(QString(), 0);
    ASSERT_NE(pDoc, nullptr);
    const QString untitled = pDoc->GetFilePath();
    ASSERT_FALSE(untitled.startsWith(u'/')) << untitled.toStdString();
    m_pFrame->ActivateDocumentByPath(untitled, 0x1);
    QApplication::processEvents();
    EXPECT_EQ(RecentRows(), QStringList{"a.txt"});
    auto menuList = [this] {
        QStringList names;
        const CVLRecentFileList* pList = m_pApp->GetRecentFileList();
        for (int i = 0; pList && i < pList->GetSize() && !(*pList)[i].isEmpty(); ++i)
            names << (*pList)[i];
        return names;
    };
    EXPECT_EQ(menuList(), QStringList{a});

    const QString saved = m_tmp.path() + "/saved.txt";
    WhenShown([&](QWidget* pWindow) {
        auto* pDialog = qobject_cast<QFileDialog*>(pWindow);
        ASSERT_NE(pDialog, nullptr);
        pDialog->selectFile(saved);
        static_cast<QDialog*>(pDialog)->accept();
    });
    EXPECT_EQ(m_pFrame->GetActiveView()->OnCommand(ID_FILE_SAVE_AS), 1);
    ASSERT_EQ(pDoc->GetFilePath(), saved);
    pDoc->CloseWithoutPrompt();
    QApplication::processEvents();
    // a.txt is active again after the close.
    EXPECT_EQ(RecentRows(), (QStringList{"a.txt", "saved.txt"}));
    EXPECT_EQ(menuList(), (QStringList{saved, a}));

    // Untitled names an earlier run kept are left out when the list is read.
    {
        QSettings profile(ProfilePath(), QSettings::IniFormat);
        profile.setValue("Recent File List/File1", untitled);
        profile.setValue("Recent File List/File2", a);
    }
    CVLRecentFileList list;
    list.ReadList();
    EXPECT_EQ(list[0], a);
    EXPECT_TRUE(list[1].isEmpty());
}

TEST_F(FilePanesTest, DoubleClickActivatesOrOpensAgain)
{
    MessageRecorder boxes;
    CListBoxVL* pList = Recent()->GetList();
    const QString c = File("c.txt");
    Open(a);
    m_pFrame->FindChildByPath(a)->GetView()->GetTextEdit()->InsertText("new ", 4, 0);
    Open(b);
    Open(c);
    ASSERT_EQ(RecentRows(), (QStringList{"c.txt", "b.txt", "a.txt"}));

    // An open, changed document comes to the front without a question.
    DoubleClickRow(pList, 2);
    EXPECT_EQ(ActivePath(), a);
    EXPECT_TRUE(m_pFrame->FindDocumentByPath(a)->IsChanged());
    EXPECT_EQ(RecentRows(), (QStringList{"a.txt", "c.txt", "b.txt"}));
    const auto Selected = [pList] {
        const QList<QListWidgetItem*> items = pList->selectedItems();
        return items.size() == 1 ? items.first()->text() : QString("%1 rows").arg(items.size());
    };
    EXPECT_EQ(Selected(), a) << "the selection moves with the row";
    // A closed one opens again.
    m_pFrame->FindDocumentByPath(b)->CloseWithoutPrompt();
    DoubleClickRow(pList, 2);
    EXPECT_NE(m_pFrame->FindDocumentByPath(b), nullptr);
    EXPECT_EQ(ActivePath(), b);
    EXPECT_EQ(Selected(), b);
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join('\n').toStdString();
    // A missing file: the open routine's message, and the row stays.
    m_pFrame->FindDocumentByPath(c)->CloseWithoutPrompt();
    QFile::remove(c);
    const int nRow = RecentRows().indexOf("c.txt");
    DoubleClickRow(pList, nRow);
    EXPECT_EQ(boxes.texts.size(), 1);
    EXPECT_TRUE(RecentRows().contains("c.txt"));
    EXPECT_EQ(m_pFrame->FindDocumentByPath(c), nullptr);
    // No selection: nothing.
    const int nDocuments = Documents();
    const QString strActive = ActivePath();
    pList->clearSelection();
    Recent()->OnOpenFile();
    EXPECT_EQ(Documents(), nDocuments);
    EXPECT_EQ(ActivePath(), strActive);
}

QStringList TreeFiles(CDlgFileListTree* pTree)
{
    QStringList files;
    for (QTreeWidgetItemIterator it(pTree->GetTree()); *it; ++it)
        if ((*it)->childCount() == 0)
            files << (*it)->text(0);
    return files;
}

TEST_F(FilePanesTest, NamesThatAreNotUtf8ShowDecodedAndOpenTheirOwnFile)
{
    // caf\xE9.txt and the file named by its decoded form lie side by side.
    const QString strDir = m_tmp.path() + "/u";
    ASSERT_TRUE(QDir().mkpath(strDir));
    ByteNamedTreeRemover remover{strDir};
    const QString e9 = PathFromNative(QFile::encodeName(strDir) + "/caf\xE9.txt");
    const QString fffd = strDir + QString::fromUtf8("/caf\uFFFD.txt");
    for (const QString& path : {e9, fffd}) {
        const int fd = ::open(PathToNative(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "x\n", 2), 2);
        ::close(fd);
    }
    ASSERT_NE(Open(fffd), nullptr);
    ASSERT_NE(Open(e9), nullptr);
    ASSERT_EQ(ActivePath(), e9);

    // Both show U+FFFD, in two rows and two nodes, and the title carries no "?".
    EXPECT_EQ(RecentRows(), (QStringList{fffd.mid(m_tmp.path().size() + 1), fffd.mid(m_tmp.path().size() + 1)}));
    auto* pTree = Pane<CDlgFileListTree>(ID_PANE_FILE_TREE);
    ASSERT_NE(pTree, nullptr);
    EXPECT_EQ(TreeFiles(pTree), (QStringList{"caf\uFFFD.txt", "caf\uFFFD.txt"}));
    EXPECT_EQ(m_pFrame->windowTitle(), "Corvantis - " + fffd);

    // The row of caf\xE9.txt opens that file again, not its look-alike.
    m_pFrame->FindDocumentByPath(e9)->CloseWithoutPrompt();
    QApplication::processEvents();
    ASSERT_EQ(m_pFrame->FindDocumentByPath(e9), nullptr);
    m_pFrame->ActivateDocumentByPath(fffd, 0x1);
    QApplication::processEvents();
    DoubleClickRow(Recent()->GetList(), 1);
    EXPECT_NE(m_pFrame->FindDocumentByPath(e9), nullptr);
    EXPECT_EQ(ActivePath(), e9);
    EXPECT_EQ(Documents(), 2);
}

// ---- File groups ----

TEST_F(FilePanesTest, FileGroupListOpensGroupsAndKeepsTheSelectionOnRightClick)
{
    CListBoxVL* pList = Groups()->GetList();
    EXPECT_EQ(Rows(pList), (QStringList{"G1", "G2", "G3"}));

    // A double click on the third entry, and Open from the menu.
    DoubleClickRow(pList, 2);
    EXPECT_EQ(m_pFrame->GetDocumentPaths(), (QStringList{a, b}));
    m_pFrame->CloseAllDocuments();
    ASSERT_EQ(Documents(), 0);
    m_strChoose = QString::number(CDlgFileGroup::ID_OPEN_FILE_GROUP);
    Groups()->OnContextMenu(QPoint());
    EXPECT_EQ(m_menu, (QStringList{"Open File Group/Bookmark", "Edit File Group/Bookmark..."}));
    EXPECT_EQ(m_pFrame->GetDocumentPaths(), (QStringList{a, b}));

    // A right click leaves the selection where it was.
    pList->setCurrentRow(0);
    QTest::mouseClick(pList->viewport(), Qt::RightButton, Qt::NoModifier,
                      pList->visualItemRect(pList->item(2)).center());
    EXPECT_EQ(pList->selectedItems().value(0), pList->item(0));

    // Replacing a group's path list changes no entry.
    SetFileGroupPathList(0, y);
    EXPECT_EQ(Rows(pList), (QStringList{"G1", "G2", "G3"}));

    // No groups: Open is grey, Edit is not.
    g_arrFileGroupNames.clear();
    g_arrFileGroupPathLists.clear();
    Groups()->RefreshGroupList();
    EXPECT_EQ(pList->count(), 0);
    m_strChoose.clear();
    Groups()->OnContextMenu(QPoint());
    EXPECT_EQ(m_menu, (QStringList{"Open File Group/Bookmark (grey)", "Edit File Group/Bookmark..."}));

    // The range is the widest name's: a long name widens it, and it shrinks
    // again when the name goes.
    g_arrFileGroupNames << "G1";
    g_arrFileGroupPathLists << x;
    Groups()->RefreshGroupList();
    const int nExtent = pList->GetHorizontalExtent();
    EXPECT_LT(nExtent, 200);
    g_arrFileGroupNames << QString(300, u'W');
    g_arrFileGroupPathLists << x;
    Groups()->RefreshGroupList();
    EXPECT_GE(pList->GetHorizontalExtent(), pList->fontMetrics().horizontalAdvance(QString(300, u'W')));
    g_arrFileGroupNames.removeLast();
    g_arrFileGroupPathLists.removeLast();
    Groups()->RefreshGroupList();
    EXPECT_EQ(pList->GetHorizontalExtent(), nExtent);
}

TEST_F(FilePanesTest, ManagerFromThePaneRefreshesItOnOKOnly)
{
    MessageRecorder boxes(IDNO);  // Cancel: the changes are not saved
    CListBoxVL* pList = Groups()->GetList();
    m_strChoose = QString::number(CDlgFileGroup::ID_EDIT_FILE_GROUP);
    for (const char* pszButton : {"2", "1"}) {
        SCOPED_TRACE(pszButton);
        // The first group moves down, then Cancel or Save.
        WhenShown([pszButton](QWidget* w) {
            QTest::mouseClick(w->findChild<QPushButton*>("1220"), Qt::LeftButton);
            QTest::mouseClick(w->findChild<QPushButton*>(pszButton), Qt::LeftButton);
        });
        Groups()->OnContextMenu(QPoint());
        EXPECT_EQ(Rows(pList), QString(pszButton) == "1" ? (QStringList{"G2", "G1", "G3"})
                                                         : (QStringList{"G1", "G2", "G3"}));
    }
}

// ---- Every pane in the frame ----

// Runs the event loop until the windows stop laying themselves out: a
// layout that keeps asking for another one never gets there, and the
// watchdog ends the program.
void Settle(HangWatchdog& watchdog, const std::string& strWhat)
{
    watchdog.Arm(strWhat);
    // Layouts and shows arrive as posted events and zero timers; a few
    // rounds with a short pause let each round's follow-ups run.
    for (int i = 0; i < 5; ++i) {
        QApplication::processEvents();
        QTest::qWait(10);
    }
    watchdog.Disarm();
}

TEST_F(FilePanesTest, EveryPaneShowsAndFloatsAtItsDefaultSizeAndListsWhatIsAlreadyOpen)
{
    HangWatchdog watchdog;
    // Documents open before any pane but the first is shown.
    ASSERT_NE(Open(a), nullptr);
    ASSERT_NE(Open(b), nullptr);
    m_pFrame->ActivateDocumentByPath(a, 0x1);
    Settle(watchdog, "the first layout");

    const int panes[] = {ID_PANE_FILE_TREE,  ID_PANE_STRING,     ID_PANE_FILE_GROUP,
                         ID_PANE_OUTPUT,     ID_PANE_OUTPUT2,    ID_PANE_RECENT_FILES};
    for (int nID : panes) {
        QDockWidget* pDock = m_pFrame->GetPane(nID);
        const std::string strName = pDock->windowTitle().toStdString();
        SCOPED_TRACE(strName);
        pDock->show();
        pDock->raise();
        Settle(watchdog, "showing " + strName);
        EXPECT_TRUE(pDock->widget()->isVisible());
        if (nID == ID_PANE_FILE_TREE || nID == ID_PANE_STRING || nID == ID_PANE_FILE_GROUP) {
            // Its tabs, up to a third of the frame's first width (1000).
            EXPECT_LE(pDock->width(), 1000 / 3) << "the default width";
        }
        // Short group names need no horizontal scroll bar.
        if (nID == ID_PANE_FILE_GROUP) {
            EXPECT_FALSE(Groups()->GetList()->horizontalScrollBar()->isVisible());
        }
    }
    // Floated, a pane lies on the screen, however tall its dock was. Docked
    // again, its tab shows its whole title, also where the strip was
    // scrolled to its last tab meanwhile.
    for (int nID : panes) {
        QDockWidget* pDock = m_pFrame->GetPane(nID);
        const QString strTitle = pDock->windowTitle();
        const std::string strName = strTitle.toStdString();
        SCOPED_TRACE(strName);
        pDock->setFloating(true);
        Settle(watchdog, "floating " + strName);
        EXPECT_TRUE(pDock->isFloating());
        EXPECT_TRUE(pDock->screen()->availableGeometry().contains(pDock->frameGeometry()))
            << pDock->frameGeometry().y() << "+" << pDock->frameGeometry().height();
        for (QTabBar* pTabs : m_pFrame->findChildren<QTabBar*>(Qt::FindDirectChildrenOnly))
            if (pTabs->isVisible() && pTabs->count() > 1)
                pTabs->setCurrentIndex(pTabs->count() - 1);
        Settle(watchdog, "the last tabs in front");
        pDock->setFloating(false);
        Settle(watchdog, "docking " + strName + " again");
        QTabBar* pStrip = nullptr;
        int nTab = -1;
        for (QTabBar* pTabs : m_pFrame->findChildren<QTabBar*>(Qt::FindDirectChildrenOnly))
            for (int i = 0; i < pTabs->count(); ++i)
                if (pTabs->isVisible() && pTabs->tabData(i).value<quintptr>() == quintptr(pDock))
                    pStrip = pTabs, nTab = i;
        ASSERT_NE(pStrip, nullptr);
        EXPECT_EQ(pStrip->tabText(nTab), strTitle);
        EXPECT_TRUE(pStrip->rect().contains(pStrip->tabRect(nTab))) << pStrip->tabRect(nTab).x();
    }

    auto* pTree = dynamic_cast<CDlgFileListTree*>(m_pFrame->GetPane(ID_PANE_FILE_TREE)->widget());
    ASSERT_NE(pTree, nullptr);
    EXPECT_EQ(TreeFiles(pTree), (QStringList{"a.txt", "b.txt"}));
    EXPECT_EQ(RecentRows(), (QStringList{"a.txt", "b.txt"})) << "opened, then a activated";
    EXPECT_EQ(Rows(Groups()->GetList()), (QStringList{"G1", "G2", "G3"}));
    EXPECT_NE(dynamic_cast<CDlgFileString*>(m_pFrame->GetPane(ID_PANE_STRING)->widget()), nullptr);
}

// ---- Both panes ----

TEST_F(FilePanesTest, ColoursLayoutAndKeys)
{
    for (QDialog* pPane : std::initializer_list<QDialog*>{Recent(), Groups()}) {
        SCOPED_TRACE(pPane->objectName().toStdString());
        auto* pList = pPane->findChild<CListBoxVL*>();
        ASSERT_NE(pList, nullptr);
        if (auto* pRecent = dynamic_cast<CRecentFilesPane*>(pPane))
            pRecent->SetColors(0x00112233, 0x00445566);
        else
            dynamic_cast<CFileGroupPane*>(pPane)->SetColors(0x00112233, 0x00445566);
        EXPECT_EQ(pList->palette().color(QPalette::Base), ColorFromColorRef(0x00112233));
        EXPECT_EQ(pList->palette().color(QPalette::Text), ColorFromColorRef(0x00445566));

        QDockWidget* pDock = qobject_cast<QDockWidget*>(pPane->parentWidget());
        ASSERT_NE(pDock, nullptr);
        pDock->setFloating(true);
        pDock->resize(333, 222);
        QApplication::processEvents();
        EXPECT_EQ(pList->geometry(), pPane->rect());

        for (int nKey : {Qt::Key_Return, Qt::Key_Escape}) {
            QTest::keyClick(pPane, Qt::Key(nKey));
            EXPECT_TRUE(pPane->isVisible());
        }
    }
}

} // namespace
