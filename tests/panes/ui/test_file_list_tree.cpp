// The multi-selection tree's clicks and marks, and the open-documents tree
// pane in the running program's main frame: its nodes, marks, commands and
// context menu.

#include "panes/ui/dlg_file_list_tree.h"
#include "panes/ui/tree_ctrl_vl.h"

#include "app/main_menu.h"
#include "app/ui/child_frame.h"
#include "app/ui/main_frame.h"
#include "app/ui/pane_windows.h"
#include "app/ui/vorlindel_app.h"
#include "document/ui/dlg_save_as_with_old_directory_structure.h"
#include "document/ui/vorlindel_view.h"
#include "document/vorlindel_doc.h"
#include "editor/edit_text.h"
#include "panes/file_group.h"
#include "platform/window_messages.h"
#include "tests/support/text_locale.h"
#include "tests/support/file_bytes.h"
#include "tests/support/message_recorder.h"
#include "tests/support/modal_window.h"
#include "tests/support/offscreen_test_main.h"
#include "tests/support/sandbox_settings.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QDockWidget>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <map>
#include <memory>

// Tests the tree at two levels. The first fixture builds a small tree by hand, clicks it and reads
// the marks back as a string of item names; the second starts the whole program on files in a
// temporary folder and renders the pane's tree as one line of text. Both install hooks that
// outlive a single test (the Shift query, the menu runner, the pane window factory), so their
// TearDown methods have to clear them. Tests set marks, caret and active document first, then act,
// then compare strings, paths or menu texts.
void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace {

// The tests pass a state and a mask to SetItemState: 0 with BOTH clears an item's marks, DROP with
// BOTH leaves it highlighted only.
constexpr int DROP = CTreeCtrlVL::TVIS_DROPHILITED;
constexpr int BOTH = CTreeCtrlVL::TVIS_SELECTED | CTreeCtrlVL::TVIS_DROPHILITED;

// A Shift press as the X server reports it: 0xFFE1 left, 0xFFE2 right.
void PressShift(QWidget* pTarget, quint32 nSymbol)
{
    // Qt::Key_Shift is the same for both keys, so the native symbol in the fifth argument is all
    // that tells left from right.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier, 0, nSymbol, 0);
    QApplication::sendEvent(pTarget, &press);
    // The release is sent before the tests click, so a click has to go by the last Shift pressed
    // and not by one still held.
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Shift, Qt::NoModifier, 0, nSymbol, 0);
    QApplication::sendEvent(pTarget, &release);
}

// R1 {a b c}, R2 {d e}, R3 {f} collapsed, beside a line edit that holds the
// focus.
class TreeCtrlTest : public ::testing::Test {
protected:
    // The window must be exposed before a test clicks, because Click takes its points from the
    // laid-out rows. The line edit gets the focus last, so that a test can see whether a click
    // moves it to the tree.
    void SetUp() override
    {
        auto* pLayout = new QVBoxLayout(&m_window);
        m_pOther = new QLineEdit(&m_window);
        m_pTree = new CTreeCtrlVL(&m_window);
        pLayout->addWidget(m_pOther);
        pLayout->addWidget(m_pTree);
        const std::vector<std::pair<const char*, QStringList>> roots = {
            {"R1", {"a", "b", "c"}}, {"R2", {"d", "e"}}, {"R3", {"f"}}};
        for (const auto& [pszRoot, children] : roots) {
            auto* pRoot = new QTreeWidgetItem(m_pTree, QStringList{pszRoot});
            m_items[pszRoot] = pRoot;
            // Names are appended in tree order from top to bottom, which gives R1 a b c R2 d e R3
            // f.
            m_order << pszRoot;
            for (const QString& child : children) {
                m_items[child] = new QTreeWidgetItem(pRoot, QStringList{child});
                m_order << child;
            }
            // With R3 collapsed, f exists and can carry a mark but has no row to click.
            pRoot->setExpanded(QLatin1String(pszRoot) != QLatin1String("R3"));
        }
        m_window.resize(300, 400);
        m_window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_window));
        m_pOther->setFocus();
    }
    // The query is static and would go on deciding Shift clicks in later tests if it stayed
    // installed.
    void TearDown() override { CTreeCtrlVL::SetShiftKeyQuery({}); }

    // An empty name gives null, which lets a table row say "no caret" or "no anchor". A misspelt
    // name throws from at().
    QTreeWidgetItem* Item(const QString& name) { return name.isEmpty() ? nullptr : m_items.at(name); }
    QString Name(const QTreeWidgetItem* pItem) const { return pItem ? pItem->text(0) : QString(); }
    // Every item counted as selected, collapsed ones included.
    QString Marks() const
    {
        // The result follows tree order and not the order of marking: marking e and then b gives
        // "b e".
        QStringList marks;
        for (const QString& name : m_order)
            if (m_pTree->IsItemSelected(m_items.at(name)))
                marks << name;
        return marks.join(' ');
    }
    void Click(const QString& name, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // "below" stands for a point 4 pixels above the bottom edge of the viewport. It works only
        // while the window is tall enough to leave empty space under the last row.
        const QPoint pt = name == "below" ? QPoint(20, m_pTree->viewport()->height() - 4)
                                          : m_pTree->visualItemRect(Item(name)).center();
        QTest::mouseClick(m_pTree->viewport(), Qt::LeftButton, modifiers, pt);
    }

    // Parent of the line edit and the tree, and so through Qt the owner of both and of the tree's
    // items; the pointers below own nothing.
    QWidget m_window;
    QLineEdit* m_pOther = nullptr;
    CTreeCtrlVL* m_pTree = nullptr;
    // A test that deletes an item must take its name out of here and out of m_order, or Marks
    // would use a dangling pointer.
    std::map<QString, QTreeWidgetItem*> m_items;
    QStringList m_order;
};

// All rows run on the same tree one after another, so the loop restores marks, caret, anchor,
// Shift history and focus before each click.
TEST_F(TreeCtrlTest, ClicksMarkItemsAndMoveTheAnchor)
{
    const Qt::KeyboardModifiers none = Qt::NoModifier, ctrl = Qt::ControlModifier, shift = Qt::ShiftModifier;
    struct Case {
        const char* name;
        const char* caret;  // the caret before, "" none
        const char* marks;  // drop-highlighted before
        const char* anchor;
        const char* click;
        Qt::KeyboardModifiers modifiers;
        quint32 nShiftSymbol;  // the last Shift press, 0 none
        // A range skips roots and clears visible marks outside it. With anchor e and a click on b
        // it crosses b, c, R2, d and e, and the result is "b c d e" without the earlier mark on a.
        const char* expectMarks;
        // The clicked item wherever the click hits one, with Ctrl and Shift too, so the next range
        // starts from the latest click.
        const char* expectAnchor;
        // Only a click that acts as a plain one moves the caret; in the Ctrl and range rows it is
        // the same as before.
        const char* expectCaret;  // "" none
        // True where the click acts as a plain one on an item; otherwise the focus stays in the
        // line edit.
        bool bTakesFocus;
    } cases[] = {
        {"ctrl marks an unmarked child", "", "a", "a", "c", ctrl, 0, "a c", "c", "", false},
        {"ctrl clears a marked child", "", "a b", "b", "a", ctrl, 0, "b", "a", "", false},
        {"ctrl never marks a top-level item", "R1", "", "", "R1", ctrl, 0, "", "R1", "R1", false},
        {"ctrl with shift acts as ctrl", "", "a", "a", "c", ctrl | shift, 0xFFE1, "a c", "c", "", false},
        {"left shift without anchor marks from the top", "", "", "", "d", shift, 0xFFE1, "a b c d", "d", "", false},
        {"left shift above the anchor marks upwards", "", "a", "e", "b", shift, 0xFFE1, "b c d e", "b", "", false},
        {"shift without a press seen counts as left", "", "", "a", "c", shift, 0, "a b c", "c", "", false},
        {"right shift acts as a plain click", "", "a b", "a", "d", shift, 0xFFE2, "d", "d", "d", true},
        {"plain click marks the child alone", "a", "a b e", "a", "d", none, 0, "d", "d", "d", true},
        {"plain click on a top-level item", "a", "a b", "a", "R2", none, 0, "R2", "R2", "R2", true},
        {"a range keeps marks in a collapsed branch", "", "f", "a", "e", shift, 0xFFE1, "a b c d e f", "e", "", false},
        {"a click below the items changes nothing", "", "a", "b", "below", none, 0, "a", "b", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (auto& [name, pItem] : m_items)
            m_pTree->SetItemState(pItem, 0, BOTH);
        // Has to follow the clearing above, because moving the caret also marks the item it lands
        // on.
        m_pTree->SetCaretItem(Item(c.caret));
        // Without SkipEmptyParts an empty string would give one empty name, and SetItemState would
        // be called with a null item.
        for (const QString& name : QString(c.marks).split(' ', Qt::SkipEmptyParts))
            m_pTree->SetItemState(Item(name), DROP, BOTH);
        m_pTree->SetAnchorItem(Item(c.anchor));
        // A press of the other Shift first, so that the last one counts.
        PressShift(m_pOther, c.nShiftSymbol == 0xFFE1 ? 0xFFE2 : 0xFFE1);
        PressShift(m_pOther, c.nShiftSymbol);
        // An earlier row may have left the focus in the tree, which would make the focus check
        // below meaningless.
        m_pOther->setFocus();
        Click(c.click, c.modifiers);
        EXPECT_EQ(Marks(), c.expectMarks);
        EXPECT_EQ(Name(m_pTree->GetAnchorItem()), c.expectAnchor);
        EXPECT_EQ(Name(m_pTree->currentItem()), c.expectCaret);
        // Asking the window and not the application gives the focus child even when the window is
        // not the active one.
        EXPECT_EQ(m_window.focusWidget(), c.bTakesFocus ? static_cast<QWidget*>(m_pTree) : m_pOther);
    }
}

TEST_F(TreeCtrlTest, TheShiftQueryDecidesWhenInstalled)
{
    m_pTree->SetAnchorItem(Item("a"));
    PressShift(m_pOther, 0xFFE1);
    // The left Shift press just sent would make the next click a range from a to c. The query
    // answers false and wins, so c alone is marked.
    CTreeCtrlVL::SetShiftKeyQuery([] { return false; });
    Click("c", Qt::ShiftModifier);
    EXPECT_EQ(Marks(), "c");
    CTreeCtrlVL::SetShiftKeyQuery([] { return true; });
    Click("e", Qt::ShiftModifier);
    // The click before made c the anchor, so the range runs from c to e and leaves out the root R2
    // between them.
    EXPECT_EQ(Marks(), "c d e");
}

// A right click only emits the signal with the global position; marks, caret and anchor stay as
// they were.
TEST_F(TreeCtrlTest, RightClickAsksTheParentAndDeletionForgetsTheAnchor)
{
    m_pTree->SetCaretItem(Item("a"));
    m_pTree->SetItemState(Item("d"), DROP, BOTH);
    m_pTree->SetAnchorItem(Item("d"));
    QSignalSpy spy(m_pTree, &CTreeCtrlVL::ContextMenuRequested);
    const QPoint pt = m_pTree->visualItemRect(Item("b")).center();
    QTest::mouseClick(m_pTree->viewport(), Qt::RightButton, Qt::NoModifier, pt);
    ASSERT_EQ(spy.size(), 1);
    EXPECT_EQ(spy[0][0].toPoint(), m_pTree->viewport()->mapToGlobal(pt));
    // a counts as marked because it holds the caret, d because of its highlight.
    EXPECT_EQ(Marks(), "a d");
    EXPECT_EQ(Name(m_pTree->currentItem()), "a");
    EXPECT_EQ(Name(m_pTree->GetAnchorItem()), "d");

    // Any deletion, of an unrelated item too.
    delete m_items.at("f");
    // The pointer is dangling after the delete, and Marks looks up every name in m_order.
    m_items.erase("f");
    m_order.removeAll("f");
    EXPECT_EQ(m_pTree->GetAnchorItem(), nullptr);
    EXPECT_EQ(Marks(), "a d");
    // Without anchor a range starts at the top again.
    Click("b", Qt::ShiftModifier);
    // The range covers the rows from the top down to b; d lies outside it and loses its mark.
    EXPECT_EQ(Marks(), "a b");
}

// ---- The pane in the running program ----

class FileTreePaneTest : public ::testing::Test {
protected:
    // The order matters. Settings, folders and environment variables must be in place before the
    // application object is created, and the pane window factory before InitInstance, after which
    // the main frame exists.
    void SetUp() override
    {
        ASSERT_TRUE(m_tmp.isValid());
        UseSandboxSettings(m_tmp.path());
        for (const char* pszDir : {"/tmp", "/run", "/share/Corvantis", "/a", "/A", "/b"})
            QDir().mkpath(m_tmp.path() + pszDir);
        // The XDG base directory specification asks for a runtime directory that only its owner
        // can access, mode 0700.
        QFile(m_tmp.path() + "/run").setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        setenv("TMPDIR", QFile::encodeName(m_tmp.path() + "/tmp").constData(), 1);
        setenv("XDG_RUNTIME_DIR", QFile::encodeName(m_tmp.path() + "/run").constData(), 1);
        // A factory that returns null keeps the pane without its tree, so documents can be opened
        // before the tree exists.
        if (DeferTreeWindow())
            SetPaneWindowFactory(ID_PANE_FILE_TREE, [](QWidget*) -> QWidget* { return nullptr; });
        m_pApp = std::make_unique<CVorlindelApp>(QStringList());
        ASSERT_TRUE(m_pApp->InitInstance());
        m_pFrame = GetMainFrame();
        ASSERT_NE(m_pFrame, nullptr);
        // The runner takes the place of showing the menu: it stores the entries' texts and
        // returns, so no test waits for a choice. It captures this fixture and must not outlive
        // it.
        CDlgFileListTree::SetMenuRunnerForTests([this](QMenu* pMenu) { m_menuTexts = MenuTexts(pMenu); });
    }
    // GoogleTest runs this even when SetUp stopped at a failed assertion, so m_pApp may still be
    // null.
    void TearDown() override
    {
        CDlgFileListTree::SetMenuRunnerForTests({});
        SetPaneWindowFactory(ID_PANE_FILE_TREE, {});
        if (m_pApp)
            m_pApp->ExitInstance();
    }
    // Read by SetUp, which runs after construction, so an override in a derived fixture takes
    // effect.
    virtual bool DeferTreeWindow() const { return false; }

    // The folder part must be one that SetUp created. File("a/x.txt") writes "text of a/x.txt" and
    // a line feed, and returns the full path.
    QString File(const QString& strName)
    {
        const QString strPath = m_tmp.path() + "/" + strName;
        WriteFileBytes(strPath, "text of " + strName.toUtf8() + "\n");
        return strPath;
    }
    CVorlindelDoc* Open(const QString& strPath)
    {
        CVorlindelDoc* pDoc = m_pApp->OpenOrActivateDocument(strPath, 0);
        EXPECT_NE(pDoc, nullptr) << strPath.toStdString();
        return pDoc;
    }
    // Inserts the four characters of "new " and then updates the title itself, so the modified
    // marker can be checked right after the call. A failed assertion here leaves only this helper,
    // not the test.
    void Edit(const QString& strPath)
    {
        CChildFrame* pChild = m_pFrame->FindChildByPath(strPath);
        ASSERT_NE(pChild, nullptr);
        pChild->GetView()->GetTextEdit()->InsertText("new ", 4, 0);
        pChild->GetView()->UpdateTitleAndStatus();
    }
    QString ActivePath() const
    {
        CVorlindelView* pView = m_pFrame->GetActiveView();
        return pView ? pView->GetDocument()->GetFilePath() : QString();
    }
    // The dock may not hold the tree yet; the show notification then makes the frame put it in.
    // Shape, Node and Mark all come through here, so merely looking at the tree can create it.
    CDlgFileListTree* Pane()
    {
        QDockWidget* pDock = m_pFrame->GetPane(ID_PANE_FILE_TREE);
        if (!dynamic_cast<CDlgFileListTree*>(pDock->widget()))
            m_pFrame->OnDockingPaneNotify(DPN_SHOW_WINDOW, ID_PANE_FILE_TREE);
        auto* pPane = dynamic_cast<CDlgFileListTree*>(pDock->widget());
        EXPECT_NE(pPane, nullptr);
        return pPane;
    }
    CTreeCtrlVL* Tree() { return Pane()->GetTree(); }
    // The tree as "root[child child] root[...]", "!" before a marked file,
    // "@" before the current node, "-" after a collapsed root.
    QString Shape()
    {
        QStringList roots;
        CTreeCtrlVL* pTree = Tree();
        auto name = [&](QTreeWidgetItem* pNode) {
            QString s = pNode->text(0);
            // The temporary folder has a different name on each run, so it is shortened to "~" to
            // keep the expected strings fixed.
            s.replace(m_tmp.path(), "~");
            // Roots never get the "!" even when the tree counts them as selected; only file nodes
            // do.
            if (pNode->parent() && pTree->IsItemSelected(pNode))
                s.prepend('!');
            // Added after the "!", so a node that is both current and marked reads "@!x.txt".
            if (pNode == Pane()->GetCurrentNode())
                s.prepend('@');
            return s;
        };
        for (int i = 0; i < pTree->topLevelItemCount(); ++i) {
            QTreeWidgetItem* pRoot = pTree->topLevelItem(i);
            QStringList children;
            for (int j = 0; j < pRoot->childCount(); ++j)
                children << name(pRoot->child(j));
            // A collapsed folder holding two files reads "~/a/-[x.txt y.txt]".
            roots << name(pRoot) + (pRoot->isExpanded() ? "" : "-") + "[" + children.join(' ') + "]";
        }
        return roots.join(' ');
    }
    // Compares the stored path and not the label, because a modified document's label ends in an
    // extra "*".
    QTreeWidgetItem* Node(const QString& strPath)
    {
        QString strDir, strFile;
        CDlgFileListTree::SplitPath(strPath, strDir, strFile);
        for (int i = 0; i < Tree()->topLevelItemCount(); ++i)
            if (QTreeWidgetItem* pRoot = Tree()->topLevelItem(i); pRoot->text(0) == strDir)
                for (int j = 0; j < pRoot->childCount(); ++j)
                    if (pRoot->child(j)->data(0, CDlgFileListTree::PATH_ROLE).toString() == strPath)
                        return pRoot->child(j);
        ADD_FAILURE() << "no node for " << strPath.toStdString();
        return nullptr;
    }
    void Mark(std::initializer_list<QString> paths)
    {
        // values() gives the loop a list of its own, so clearing marks does not disturb the
        // iteration.
        for (QTreeWidgetItem* pNode : Tree()->GetMarkedItems().values())
            Tree()->SetItemState(pNode, 0, BOTH);
        for (const QString& strPath : paths)
            Tree()->SetItemState(Node(strPath), DROP, BOTH);
    }
    // Separators take an index of their own, which the tests count on: in the pane's menu entry 6
    // is the compare command and entry 11 the file group submenu.
    static QStringList MenuTexts(QMenu* pMenu)
    {
        QStringList texts;
        for (QAction* pAction : pMenu->actions()) {
            QString s = pAction->isSeparator() ? QStringLiteral("-") : pAction->text();
            if (!pAction->isEnabled())
                s += " (grey)";
            if (QMenu* pSub = pAction->menu())
                s += " {" + MenuTexts(pSub).join(" | ") + "}";
            texts << s;
        }
        return texts;
    }
    QPoint ScreenPoint(QTreeWidgetItem* pNode)
    {
        // A node scrolled out of view has no point inside the viewport to click, so it is brought
        // into view before its rectangle is read.
        Tree()->scrollToItem(pNode);
        return Tree()->viewport()->mapToGlobal(Tree()->visualItemRect(pNode).center());
    }

    // New documents keep the default format, whatever the machine's locale.
    ScopedTextLocale m_locale{"1252"};
    // Declared before m_pApp and so destroyed after it; the folder is still there while the
    // application goes down.
    QTemporaryDir m_tmp;
    MessageRecorder m_boxes;
    std::unique_ptr<CVorlindelApp> m_pApp;
    CMainFrame* m_pFrame = nullptr;
    QStringList m_menuTexts;
};

TEST_F(FileTreePaneTest, DocumentsGiveFolderAndFileNodes)
{
    const QString x = File("a/x.txt"), y = File("a/y.txt"), big = File("A/x.txt");
    Open(y);
    Open(x);
    m_pApp->OnFileNew();
    EXPECT_EQ(Shape(), "~/a/[x.txt y.txt] New File[@!File1]");
    // Folders compare exactly; roots sort case-insensitively, then by code.
    Open(big);
    // The two folders tie when case is ignored, so the codes decide: "A" is 65 and "a" is 97. The
    // leading "/" of a path, 47, comes before the "N" of "New File".
    EXPECT_EQ(Shape(), "~/A/[@!x.txt] ~/a/[x.txt y.txt] New File[File1]");
    EXPECT_EQ(ActivePath(), big);

    // A path added twice is one node, selected and marked again.
    Pane()->AddFile(y);
    EXPECT_EQ(Shape(), "~/A/[x.txt] ~/a/[x.txt @!y.txt] New File[File1]");
    // A path whose only "/" is its first character has no folder.
    Pane()->AddFile("/x.txt");
    EXPECT_EQ(Shape(), "~/A/[x.txt] ~/a/[x.txt y.txt] New File[@!/x.txt File1]");
    EXPECT_EQ(Pane()->RemoveFile("/x.txt"), 1);
    // Results for an unknown path differ by method: RemoveFile and SelectFile give -1,
    // UpdateFileIcon gives 0.
    EXPECT_EQ(Pane()->RemoveFile("/x.txt"), -1);
    EXPECT_EQ(Pane()->SelectFile("/nowhere/x.txt", ADP_SELECT_IN_TREE), -1);
    EXPECT_EQ(Pane()->UpdateFileIcon("/nowhere/x.txt"), 0);

    // Closing: the last document of a folder takes its root; the current
    // node's document leaves no current node.
    m_pFrame->ActivateDocumentByPath(big, ADP_SELECT_IN_TREE);
    ASSERT_EQ(Pane()->GetCurrentNode(), Node(big));
    // This removes the node only. The document stays open, which is why closing it by path still
    // succeeds further down.
    Pane()->RemoveFile(big);
    EXPECT_EQ(Pane()->GetCurrentNode(), nullptr);
    EXPECT_EQ(Tree()->currentItem(), nullptr);
    EXPECT_EQ(Shape(), "~/a/[x.txt y.txt] New File[File1]");
    ASSERT_EQ(m_pFrame->CloseDocumentByPath(big, 0), 1);
    ASSERT_EQ(m_pFrame->CloseDocumentByPath(x, 0), 1);
    ASSERT_EQ(m_pFrame->CloseDocumentByPath(y, 0), 1);
    EXPECT_FALSE(Shape().contains("~/a/"));
}

TEST_F(FileTreePaneTest, ModifiedMarkIconsAndChoosingANode)
{
    // The first name contains an asterisk of its own, so code that strips the modified marker must
    // take only the one at the end.
    const QString star = File("b/a*b.txt"), plain = File("b/c.txt"), other = File("b/d.txt");
    Open(other);
    Open(star);
    Open(plain);
    Edit(star);
    EXPECT_EQ(Node(star)->text(0), "a*b.txt*");
    m_pFrame->ActivateDocumentByPath(star, ADP_UNMARK_MODIFIED);
    EXPECT_EQ(Node(star)->text(0), "a*b.txt");
    m_pFrame->ActivateDocumentByPath(star, ADP_MARK_MODIFIED);
    // Marking a second time must not add a second asterisk to the label.
    m_pFrame->ActivateDocumentByPath(star, ADP_MARK_MODIFIED);
    EXPECT_EQ(Node(star)->text(0), "a*b.txt*");

    // Copy File Name drops the marker only.
    Mark({star});
    Pane()->OnCommand(CDlgFileListTree::ID_COPY_FILE_NAME);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "a*b.txt\n");

    // Enter on the modified node activates its document (with another file
    // marked, moving the caret there chose nothing).
    ASSERT_EQ(ActivePath(), plain);
    Mark({other});
    Tree()->SetCaretItem(Node(star));
    ASSERT_EQ(ActivePath(), plain);
    QTest::keyClick(Tree(), Qt::Key_Return);
    EXPECT_EQ(ActivePath(), star);
    QTest::keyClick(Tree(), Qt::Key_Escape);
    EXPECT_TRUE(Pane()->isVisibleTo(m_pFrame)) << "Esc leaves the pane";

    // Images: a page, a locked page, folders collapsed and expanded.
    auto image = [](QTreeWidgetItem* pNode) { return pNode->data(0, CDlgFileListTree::IMAGE_ROLE).toInt(); };
    EXPECT_EQ(image(Node(star)), 2);
    m_pFrame->FindDocumentByPath(star)->m_bEncrypted = 1;
    // The flag was set directly on the document, so the frame is asked to refresh the icon. Folder
    // images need no such call and follow expanding and collapsing.
    EXPECT_EQ(m_pFrame->UpdateFileTreeIcon(star), 1);
    EXPECT_EQ(image(Node(star)), 9);
    EXPECT_FALSE(Node(star)->icon(0).isNull());
    QTreeWidgetItem* pFolder = Node(star)->parent();
    EXPECT_EQ(image(pFolder), 4);
    pFolder->setExpanded(false);
    EXPECT_EQ(image(pFolder), 3);
    pFolder->setExpanded(true);
    EXPECT_EQ(image(pFolder), 4);
}

TEST_F(FileTreePaneTest, ClickingAndDoubleClickingActivate)
{
    const QString x = File("a/x.txt"), y = File("a/y.txt");
    Open(x);
    Open(y);
    QDockWidget* pDock = m_pFrame->GetPane(ID_PANE_FILE_TREE);
    pDock->show();
    m_pFrame->resize(900, 700);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_pFrame));
    const QPoint pt = Tree()->visualItemRect(Node(x)).center();
    QTest::mouseClick(Tree()->viewport(), Qt::LeftButton, Qt::NoModifier, pt);
    EXPECT_EQ(ActivePath(), x);
    EXPECT_EQ(Shape(), "~/a/[@!x.txt y.txt]");

    // A double click gives the view the focus once the tree is done.
    m_pFrame->activateWindow();
    // hasFocus can only be true in the active window, so the checks below depend on this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_pFrame));
    Tree()->setFocus();
    QTest::mouseDClick(Tree()->viewport(), Qt::LeftButton, Qt::NoModifier, pt);
    EXPECT_TRUE(Tree()->hasFocus()) << "the posted message waits for the tree's own handling";
    CChildFrame* pChild = m_pFrame->FindChildByPath(x);
    // Runs the event loop until the posted message has moved the focus, for at most 2000 ms. It
    // must come after the hasFocus check, which needs the message still waiting.
    QTRY_VERIFY_WITH_TIMEOUT(QApplication::focusWidget() && pChild->isAncestorOf(QApplication::focusWidget()), 2000);
}

TEST_F(FileTreePaneTest, MarksDecideWhatTheCommandsTouch)
{
    const QString x = File("a/x.txt"), y = File("a/y.txt"), z = File("a/z.txt"), u = File("b/u.txt"),
                  v = File("b/v.txt");
    for (const QString& p : {x, y, z, u, v})
        Open(p);
    m_pFrame->resize(900, 700);

    // With two files marked moving the caret chooses nothing.
    Mark({x, y});
    Tree()->SetCaretItem(Node(z));
    EXPECT_EQ(ActivePath(), v);
    // z was never highlighted; it counts because the caret stands on it.
    EXPECT_EQ(Pane()->MarkedPaths(), (QStringList{x, y, z}));

    // A right click on an unmarked node marks it alone; on a marked one the
    // marks stay. The caret does not move.
    Mark({x, y, z});
    Pane()->OnContextMenu(ScreenPoint(Node(u)));
    EXPECT_EQ(Pane()->MarkedPaths(), QStringList{u});
    EXPECT_EQ(Tree()->currentItem(), Node(z));
    Mark({x, y, z});
    Pane()->OnContextMenu(ScreenPoint(Node(y)));
    EXPECT_EQ(Pane()->MarkedPaths(), (QStringList{x, y, z}));

    // Copy File Path: each marked path and LF.
    Mark({x, y});
    Pane()->OnCommand(CDlgFileListTree::ID_COPY_FILE_PATH);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), x + "\n" + y + "\n");

    // Files in a collapsed folder are neither counted, copied nor closed.
    Mark({x, u, v});
    Node(u)->parent()->setExpanded(false);
    EXPECT_EQ(Pane()->MarkedFileCount(), 1);
    Pane()->OnCommand(CDlgFileListTree::ID_COPY_FILE_PATH);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), x + "\n");
    Pane()->OnCommand(CDlgFileListTree::ID_CLOSE_UNSELECTED);
    // y and z are closed. u and v are unmarked as far as the command can see, but their folder is
    // collapsed, so they stay open.
    EXPECT_EQ(m_pFrame->GetDocumentPaths(), (QStringList{x, u, v}));
    Pane()->OnCommand(CDlgFileListTree::ID_CLOSE_SELECTED);
    // Only x is closed, although u and v were marked before their folder was collapsed.
    EXPECT_EQ(m_pFrame->GetDocumentPaths(), (QStringList{u, v}));
    EXPECT_TRUE(m_boxes.texts.isEmpty()) << m_boxes.texts.join('\n').toStdString();
}

TEST_F(FileTreePaneTest, ContextMenuEnablingAndFileGroups)
{
    const QString x = File("a/x.txt"), y = File("a/y.txt");
    Open(x);
    Open(y);
    g_arrFileGroupNames = QStringList{"G1", "G2", "G3"};
    g_arrFileGroupPathLists = QStringList{"", "/old\r\n", ""};
    m_pFrame->resize(900, 700);

    Mark({x});
    Pane()->OnContextMenu(ScreenPoint(Node(x)));
    EXPECT_EQ(m_menuTexts,
              (QStringList{"Close Selected Files", "Close All Except the Selected Files", "Close All", "-",
                           "Save As with Old Di&rectory Structure...", "-",
                           "Compare and Merge Selected Files... (grey)", "-", "Copy File &Name", "C&opy File Path",
                           "-",
                           "Add to File Group/Bookmark {G1 | G2 | G3 | - | More File Group/Bookmark...}"}));
    Mark({x, y});
    Pane()->OnContextMenu(ScreenPoint(Node(x)));
    EXPECT_EQ(m_menuTexts.value(6), "Compare and Merge Selected Files...");
    // No file marked: only Close All, the tree holding nodes.
    Mark({});
    // Collapsing the folder and passing a point far outside the tree make sure that neither a
    // leftover mark nor the click itself supplies a file.
    Node(x)->parent()->setExpanded(false);
    Pane()->OnContextMenu(QPoint(-1000, -1000));
    EXPECT_EQ(m_menuTexts.value(2), "Close All");
    EXPECT_EQ(m_menuTexts.value(0), "Close Selected Files (grey)");
    EXPECT_TRUE(m_menuTexts.value(11).startsWith("Add to File Group/Bookmark (grey)"));
    Node(x)->parent()->setExpanded(true);

    // Adding to group 2 replaces its list with path and position tag lines
    // and writes the file.
    Mark({x, y});
    // Group commands count from ID_FILE_GROUP_FIRST, so adding 1 addresses G2, index 1 in both
    // lists.
    Pane()->OnCommand(ID_FILE_GROUP_FIRST + 1);
    const QString strTag = dynamic_cast<CVorlindelView*>(m_pFrame->FindDocumentByPath(x)->GetFirstView())->GetPositionTag();
    // With an empty tag the expected text would be bare paths, and the comparison would no longer
    // prove that tags are written.
    ASSERT_FALSE(strTag.isEmpty());
    const QString strExpected = x + strTag + "\r\n" + y + strTag + "\r\n";
    EXPECT_EQ(g_arrFileGroupPathLists.value(1), strExpected);
    QFile data(g_szDataDir + "/FILE_GROUP.DATA");
    ASSERT_TRUE(data.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(data.readAll()).contains(strExpected));

    // Save As with Old Directory Structure offers the marked files.
    QStringList sources;
    // Has to be set up before the command, which does not return while the modal dialog is open.
    // The callback reads the list and then presses Cancel, so nothing is saved.
    WhenShown([&sources](QWidget* dlg) {
        // The dialog's controls carry their numeric ID as object name. If the list is not found,
        // sources stays empty and the comparison below fails.
        auto* list = dlg->findChild<QListWidget*>(QString::number(IDC_OLD_STRUCTURE_SOURCE_LIST));
        for (int i = 0; list && i < list->count(); ++i)
            sources << list->item(i)->text();
        QTest::mouseClick(dlg->findChild<QPushButton*>(QString::number(IDCANCEL)), Qt::LeftButton);
    });
    Pane()->OnCommand(CDlgFileListTree::ID_SAVE_AS_OLD_STRUCTURE);
    EXPECT_EQ(sources, (QStringList{x, y}));

    // Close All through the frame.
    Pane()->OnCommand(CDlgFileListTree::ID_CLOSE_ALL);
    EXPECT_TRUE(m_pFrame->GetDocumentPaths().isEmpty());
    EXPECT_EQ(Tree()->topLevelItemCount(), 0);
}

class LateFileTreePaneTest : public FileTreePaneTest {
protected:
    bool DeferTreeWindow() const override { return true; }
};

TEST_F(LateFileTreePaneTest, APaneShownLaterListsTheOpenDocuments)
{
    const QString x = File("a/x.txt"), y = File("a/y.txt");
    Open(x);
    Open(y);
    // Changed while the pane has no tree, so the marker expected at the end must come from the
    // document's state when the tree is filled.
    Edit(x);
    SetPaneWindowFactory(ID_PANE_FILE_TREE, {});
    InstallPaneWindows();
    QDockWidget* pDock = m_pFrame->GetPane(ID_PANE_FILE_TREE);
    // The command toggles the pane. A visible one is hidden first, so the next call always goes
    // from hidden to shown.
    if (pDock->isVisible())
        m_pFrame->OnCommand(ID_PANE_FILE_TREE);
    m_pFrame->OnCommand(ID_PANE_FILE_TREE);
    // Waits for the window before Shape is called, because Shape would create it through Pane and
    // hide a failure of the command.
    QTRY_VERIFY_WITH_TIMEOUT(dynamic_cast<CDlgFileListTree*>(pDock->widget()) != nullptr, 3000);
    EXPECT_EQ(Shape(), "~/a/[x.txt* @!y.txt]");
}

} // namespace
