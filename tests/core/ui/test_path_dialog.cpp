// The folder picker over real folders, with scripted answers to its
// questions.

#include "core/ui/path_dialog.h"

#include "core/global_component.h"
#include "core/ui/dlg_file_select.h"
#include "platform/message_box.h"
#include "tests/support/modal_window.h"
#include "tests/support/offscreen_test_main.h"
#include "tests/support/sandbox_home.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>

#include <deque>
#include <functional>
#include <vector>

namespace {

struct Box {
    QString text;
    QString caption;
    unsigned type;
};

// Each test gets a fresh tree, root/old/inner plus the plain file root/file, and a message box
// handler that records every box and answers from m_answers. The dialogs run modally, so a test
// passes its clicks and checks as a lambda that runs while DoModal blocks.
class PathDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_tmp.isValid());
        UseSandboxHome(m_tmp.path());
        // The expected texts are the English ones, so no translation may be loaded.
        g_mapLanguage.clear();
        m_root = m_tmp.path() + "/root";
        ASSERT_TRUE(QDir().mkpath(m_root + "/old/inner"));
        QFile file(m_root + "/file");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        SetMessageBoxHandler([this](const QString& text, const QString& caption, unsigned type) {
            m_boxes.push_back({text, caption, type});
            // With no answer queued a box gets OK, which suits the error boxes; only questions
            // need an entry in m_answers.
            if (m_answers.empty())
                return IDOK;
            const int answer = m_answers.front();
            m_answers.pop_front();
            return answer;
        });
        CloseModalWindowsOnTimeout(m_watchdog, "the folder picker was left open");
    }
    void TearDown() override
    {
        // The handler captures this, so it must go before the fixture is destroyed.
        SetMessageBoxHandler({});
        CDlgSelectUpload::SetFolderPicker({});
    }

    // Runs the dialog, with action on it once it shows.
    int Run(CPathDialog& dialog, std::function<void(CPathDialog*)> action)
    {
        // Registered before DoModal, which does not return until the dialog closes.
        WhenShown([action](QWidget* pWindow) {
            auto* pDialog = dynamic_cast<CPathDialog*>(pWindow);
            // A failed assertion returns from the lambda alone; the dialog is then left for the
            // watchdog to close.
            ASSERT_NE(pDialog, nullptr);
            action(pDialog);
        });
        m_watchdog.start();
        const int result = dialog.DoModal();
        m_watchdog.stop();
        return result;
    }
    static void Type(CPathDialog* pDialog, const QString& path)
    {
        // The box may already hold the initial folder or a tree choice, and key clicks would add
        // to it.
        pDialog->GetEdit()->clear();
        QTest::keyClicks(pDialog->GetEdit(), path);
    }
    // Chooses a folder in the tree as a click would.
    static void Choose(CPathDialog* pDialog, const QString& path)
    {
        // The index is valid only for a path that exists on disk, so the folder must be made
        // first.
        const QModelIndex index = pDialog->GetModel()->index(path);
        ASSERT_TRUE(index.isValid()) << path.toStdString();
        pDialog->GetTree()->setCurrentIndex(index);
    }
    static QString Format(const char* format, const QString& path) { return QString::fromUtf8(format).replace("%s", path); }

    QTemporaryDir m_tmp;
    QString m_root;
    std::vector<Box> m_boxes;
    std::deque<int> m_answers;
    QTimer m_watchdog;
};

// Each text holds one %s, which Format replaces with the path as plain text.
const char kAskCreate[] = "The directory \"%s\" does not exist. Do you want it to be created?";
const char kInvalid[] = "The directory \"%s\" is invalid. Please reenter.";
const char kCannotCreate[] = "The directory \"%s\" can not be created. Please double check.";

TEST_F(PathDialogTest, YesCreatesEveryMissingLevelAfterOneQuestion)
{
    // All three levels are missing, yet a single answer is queued and a single box expected.
    const QString path = m_root + "/one/two/three";
    m_answers = {IDYES};
    CPathDialog dialog("Select Directory", "Please select a directory:", QString());
    EXPECT_EQ(Run(dialog, [&](CPathDialog* p) {
                  Type(p, path);
                  QTest::keyClick(p->GetEdit(), Qt::Key_Return);
              }),
              IDOK);
    EXPECT_EQ(dialog.GetPathName(), path);
    EXPECT_TRUE(QFileInfo(path).isDir());
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].text, Format(kAskCreate, path));
    EXPECT_EQ(m_boxes[0].caption, "Corvantis");
    EXPECT_EQ(m_boxes[0].type, MB_YESNO | MB_ICONQUESTION);
}

TEST_F(PathDialogTest, NoKeepsTheDialogOpenAndCreatesNothing)
{
    const QString path = m_root + "/one/two";
    m_answers = {IDNO};
    CPathDialog dialog("Select Directory", "Please select a directory:", QString());
    EXPECT_EQ(Run(dialog, [&](CPathDialog* p) {
                  Type(p, path);
                  QTest::mouseClick(p->GetOKButton(), Qt::LeftButton);
                  EXPECT_TRUE(p->isVisible());
                  EXPECT_EQ(p->GetEdit()->text(), path);
                  EXPECT_EQ(p->focusWidget(), p->GetEdit());
                  // The dialog is still open after No, and Run returns only once it closes.
                  QTest::keyClick(p, Qt::Key_Escape);
              }),
              -1);
    EXPECT_EQ(m_boxes.size(), 1u);
    EXPECT_FALSE(QFileInfo::exists(m_root + "/one"));
}

TEST_F(PathDialogTest, MalformedOrUncreatablePathsAreRefusedWithTheirMessage)
{
    // answers feeds the boxes in order; texts lists the messages expected, in the same order.
    struct Case {
        QString path;
        std::deque<int> answers;
        std::vector<QString> texts;
    };
    // The first three paths fail on their form and get one message without a question.
    // root/file/sub is well formed, so creation is offered; Yes then fails because root/file is a
    // plain file, which makes two boxes.
    const std::vector<Case> cases = {
        {"relative/dir", {}, {Format(kInvalid, "relative/dir")}},
        {m_root + "/trailing/", {}, {Format(kInvalid, m_root + "/trailing/")}},
        {m_root + "/a?b", {}, {Format(kInvalid, m_root + "/a?b")}},
        {m_root + "/file/sub", {IDYES}, {Format(kAskCreate, m_root + "/file/sub"), Format(kCannotCreate, m_root + "/file/sub")}},
        // An existing file is no folder, and none can be made there.
        {m_root + "/file", {}, {Format(kCannotCreate, m_root + "/file")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        m_boxes.clear();
        m_answers = c.answers;
        CPathDialog dialog("Select Directory", "Please select a directory:", QString());
        EXPECT_EQ(Run(dialog, [&](CPathDialog* p) {
                      Type(p, c.path);
                      QTest::mouseClick(p->GetOKButton(), Qt::LeftButton);
                      EXPECT_TRUE(p->isVisible());
                      EXPECT_EQ(p->focusWidget(), p->GetEdit());
                      p->GetCancelButton()->click();
                  }),
                  -1);
        std::vector<QString> texts;
        for (const Box& box : m_boxes) {
            texts.push_back(box.text);
            EXPECT_EQ(box.caption, "Corvantis");
        }
        EXPECT_EQ(texts, c.texts);
        // The error comes last in each case; for root/file/sub it follows the Yes/No question.
        if (!m_boxes.empty()) {
            EXPECT_EQ(m_boxes.back().type, MB_OK | MB_ICONERROR);
        }
    }
    // No case may leave anything behind: root still holds just what SetUp made, listed by name.
    EXPECT_EQ(QDir(m_root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList({"file", "old"}));
}

TEST_F(PathDialogTest, OKFollowsTheBoxAndTheTreeFillsIt)
{
    CPathDialog dialog("Select Directory", "Please select a directory:", QString());
    EXPECT_EQ(Run(dialog, [&](CPathDialog* p) {
                  EXPECT_TRUE(p->GetEdit()->text().isEmpty());
                  EXPECT_FALSE(p->GetOKButton()->isEnabled());
                  Choose(p, m_root + "/old");
                  EXPECT_EQ(p->GetEdit()->text(), m_root + "/old");
                  EXPECT_TRUE(p->GetOKButton()->isEnabled());
                  // Emptying the box must disable OK even though the tree still has a current
                  // folder.
                  p->GetEdit()->clear();
                  EXPECT_FALSE(p->GetOKButton()->isEnabled());
                  // Enter on an empty box does nothing.
                  QTest::keyClick(p->GetEdit(), Qt::Key_Return);
                  EXPECT_TRUE(p->isVisible());
                  Choose(p, m_root);
                  Choose(p, m_root + "/old/inner");
                  p->GetOKButton()->click();
              }),
              IDOK);
    EXPECT_EQ(dialog.GetPathName(), m_root + "/old/inner");
    EXPECT_TRUE(m_boxes.empty());
}

TEST_F(PathDialogTest, AFolderChosenInTheTreeIsTakenAsItIs)
{
    // A name that a typed path may not hold.
    const QString path = m_root + "/a:b?";
    // The typed path a?b is refused in the test of malformed paths, but this folder exists and
    // comes from the tree, so no box may appear.
    ASSERT_TRUE(QDir().mkpath(path));
    CPathDialog dialog("Select Directory", "Please select a directory:", QString());
    EXPECT_EQ(Run(dialog, [&](CPathDialog* p) {
                  Choose(p, path);
                  p->GetOKButton()->click();
              }),
              IDOK);
    EXPECT_EQ(dialog.GetPathName(), path);
    EXPECT_TRUE(m_boxes.empty());
}

TEST_F(PathDialogTest, ALongTypedPathIsCreatedAndGivenBackWhole)
{
    // Three names of 100 letters and three slashes make 303 characters before the length of root
    // is added. Each name stays below the usual limit of 255 bytes for one name.
    const QString path = m_root + "/" + QString(100, 'a') + "/" + QString(100, 'b') + "/" + QString(100, 'c');
    ASSERT_GT(path.size(), 300);
    m_answers = {IDYES};
    CPathDialog dialog("Select Directory", "Please select a directory:", QString());
    EXPECT_EQ(Run(dialog, [&](CPathDialog* p) {
                  // QLineEdit cuts set text at its maximum length, so a limit below this path
                  // would show up in the result.
                  p->GetEdit()->setText(path);
                  p->GetOKButton()->click();
              }),
              IDOK);
    EXPECT_EQ(dialog.GetPathName(), path);
    EXPECT_TRUE(QFileInfo(path).isDir());
}

TEST_F(PathDialogTest, TheInitialFolderIsSelected)
{
    // Nothing is chosen or typed here: tree, box and OK button must be ready from the
    // constructor's arguments.
    CPathDialog dialog("Select Directory", "Please select a directory:", m_root + "/old/inner");
    EXPECT_EQ(Run(dialog, [&](CPathDialog* p) {
                  EXPECT_EQ(p->windowTitle(), "Select Directory");
                  EXPECT_EQ(p->GetModel()->filePath(p->GetTree()->currentIndex()), m_root + "/old/inner");
                  EXPECT_EQ(p->GetEdit()->text(), m_root + "/old/inner");
                  EXPECT_TRUE(p->GetOKButton()->isEnabled());
                  p->GetOKButton()->click();
              }),
              IDOK);
    EXPECT_EQ(dialog.GetPathName(), m_root + "/old/inner");
}

TEST_F(PathDialogTest, CancelAndEscapeLeaveTheCallersFieldAsItWas)
{
    // Makes PickFolder open CPathDialog; TearDown removes the picker again.
    InstallPathDialog();
    for (const bool bEscape : {false, true}) {
        // Run is not usable here because PickFolder makes the dialog itself, so the action and
        // watchdog are set up by hand.
        WhenShown([&](QWidget* pWindow) {
            auto* p = dynamic_cast<CPathDialog*>(pWindow);
            ASSERT_NE(p, nullptr);
            Type(p, m_root + "/typed");
            if (bEscape)
                QTest::keyClick(p, Qt::Key_Escape);
            else
                p->GetCancelButton()->click();
        });
        // Differs from the typed path, so a write on cancel would be noticed.
        QString field = m_root + "/old";
        m_watchdog.start();
        EXPECT_EQ(CDlgSelectUpload::PickFolder("Select Directory", "Please select a directory:", field), -1);
        m_watchdog.stop();
        EXPECT_EQ(field, m_root + "/old");
    }
    EXPECT_TRUE(m_boxes.empty());
}

TEST_F(PathDialogTest, BrowseOfTheFileSelectionShowsThePicker)
{
    InstallPathDialog();
    g_strSelectDir = m_root;
    // Shares its stem with the folder inner, so the list must show both, folder first.
    QFile(m_root + "/old/inner.txt").open(QIODevice::WriteOnly);
    CDlgSelectUpload select;
    select.show();
    WhenShown([&](QWidget* pWindow) {
        auto* p = dynamic_cast<CPathDialog*>(pWindow);
        ASSERT_NE(p, nullptr);
        Type(p, m_root + "/old");
        p->GetOKButton()->click();
    });
    m_watchdog.start();
    // The click returns only after the picker has closed, so the action must be registered by now.
    select.GetButton(IDC_SELECT_BROWSE)->click();
    m_watchdog.stop();
    EXPECT_EQ(g_strSelectDir, m_root + "/old");
    QTreeWidget* pList = select.GetListWindow();
    QStringList rows;
    for (int i = 0; i < pList->topLevelItemCount(); ++i)
        rows << pList->topLevelItem(i)->text(0);
    // The rows belong to the picked folder, which shows that the list was refilled after the
    // choice.
    EXPECT_EQ(rows, QStringList({"..", "inner", "inner.txt"}));
}

} // namespace
