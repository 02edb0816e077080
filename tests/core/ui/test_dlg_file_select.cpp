/*
 * Tests the file selection dialog in its upload, find/replace and encrypt/decrypt modes, and a
 * list box that tracks its widest item. The fixture builds a small folder tree and replaces
 * message boxes and the folder picker with recorders, so nothing waits for a user. Each dialog
 * test then drives rows, buttons or keys and reads the outcome from the dialog, the result list
 * and the global g_strSelectDir. That global outlives a dialog, which is how a folder is
 * remembered, so SetUp resets it. The widgets need the QApplication that main creates before the
 * tests run.
 */
#include "core/ui/dlg_file_select.h"
#include "core/ui/list_box_vl.h"

#include "core/global_component.h"
#include "platform/app_services.h"
#include "platform/message_box.h"
#include "platform/ui/window_fit.h"
#include "tests/support/texts_whole.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

// Readable failure messages.
void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

// The arguments of one intercepted message box, kept for later checks.
struct Box {
    QString text;
    QString caption;
    unsigned type;
};

class SelectDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_tmp.isValid());
        // Points the home and settings folders into the temporary directory, so a run does not
        // touch the user's own.
        for (const char* var : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"})
            qputenv(var, QFile::encodeName(m_tmp.path()));
        m_root = m_tmp.path() + "/root";
        QDir dir(m_tmp.path());
        ASSERT_TRUE(dir.mkpath("root/sub"));
        // The sizes 3, 20 and 5 differ on purpose: the test of column sorting depends on their
        // order.
        Write("root/sub/inner.txt", 3);
        Write("root/b.txt", 20);
        Write("root/A.txt", 5);
        // The target is the relative text "sub", so the link's own length is 3. That places it
        // between A.txt with 5 and the entries that count 0.
        ASSERT_EQ(symlink("sub", QFile::encodeName(m_root + "/link").constData()), 0);
        // Opening a FIFO to read normally blocks until a writer comes, so a listing that opened
        // its entries could hang here.
        ASSERT_EQ(mkfifo(QFile::encodeName(m_root + "/pipe").constData(), 0600), 0);

        g_mapSelectNameKind.clear();
        g_mapLanguage.clear();
        g_strSelectDir = m_root;
        // Starts at 1 so that a test can see OK set it back to 0.
        SetCancelRequested(1);
        m_boxes.clear();
        // Answers at once with IDOK; a real box would block the test.
        SetMessageBoxHandler([this](const QString& text, const QString& caption, unsigned type) {
            m_boxes.push_back({text, caption, type});
            return IDOK;
        });
        // Hands out the path even when the result is a refusal, so the tests can check that the
        // dialog goes by the result.
        CDlgSelectUpload::SetFolderPicker([this](const QString& caption, const QString& text,
                                                 QString& path) {
            m_pickerAsked.push_back(caption + "|" + text);
            path = m_pickerPath;
            return m_pickerResult;
        });
    }
    void TearDown() override
    {
        // Both handlers capture this fixture, so they must be gone before it is destroyed.
        SetMessageBoxHandler({});
        CDlgSelectUpload::SetFolderPicker({});
    }
    // The name is relative to the temporary directory, so it needs the "root/" prefix to appear in
    // the listed folder.
    void Write(const char* name, int size)
    {
        QFile f(m_tmp.path() + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(size, 'x'));
    }
    static std::vector<std::string> Rows(const CDlgSelectUpload& dlg)
    {
        std::vector<std::string> rows;
        QTreeWidget* list = dlg.GetListWindow();
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            rows.push_back(list->topLevelItem(i)->text(0).toStdString());
        return rows;
    }
    // A modal run that the script failed to end fails instead of hanging.
    static void CloseIfLeftOpen(CDlgSelectUpload& dlg)
    {
        // The dialog is the timer's context object: if it is destroyed first, the callback is
        // dropped and its reference cannot dangle.
        QTimer::singleShot(5000, &dlg, [&dlg] {
            if (!dlg.isVisible())
                return;
            ADD_FAILURE() << "the dialog was left open";
            dlg.reject();
        });
    }
    // Replaces the selection rather than adding to it. Each name must match exactly one row; a
    // failed assertion ends this helper but not the calling test.
    static void Select(CDlgSelectUpload& dlg, std::initializer_list<const char*> names)
    {
        QTreeWidget* list = dlg.GetListWindow();
        list->clearSelection();
        for (const char* name : names) {
            const auto found = list->findItems(QString::fromUtf8(name), Qt::MatchExactly, 0);
            ASSERT_EQ(found.size(), 1) << name;
            found.front()->setSelected(true);
        }
    }

    QTemporaryDir m_tmp;
    QString m_root;
    std::vector<Box> m_boxes;
    std::vector<QString> m_pickerAsked;
    QString m_pickerPath;
    // The tests use -1 for a cancelled picker and 1 for an accepted one.
    int m_pickerResult = -1;
};

TEST_F(SelectDialogTest, UploadReturnsSelectedPathsInRowOrder)
{
    // The old entry must vanish, which shows that OK replaces the list instead of appending.
    QStringList result{"stale"};
    CDlgSelectUpload dlg;
    dlg.SetResultArray(&result);
    dlg.show();
    EXPECT_EQ(dlg.windowTitle(), "Please select files and directories to upload");
    EXPECT_EQ(dlg.GetDirectoryEdit()->text(), m_root);
    // The real folder comes before the files, while the link to a folder is sorted among them by
    // name.
    EXPECT_EQ(Rows(dlg), (std::vector<std::string>{"..", "sub", "A.txt", "b.txt", "link", "pipe"}));
    EXPECT_EQ(dlg.GetListWindow()->headerItem()->text(2), "Size");
    EXPECT_TRUE(dlg.GetButton(IDOK)->isVisible());
    EXPECT_FALSE(dlg.GetButton(IDC_SELECT_ENCRYPT)->isVisible());

    // Selected out of row order and with "..", to show that the result follows the rows and leaves
    // the parent entry out.
    Select(dlg, {"b.txt", "..", "sub"});
    dlg.OnOK();
    EXPECT_EQ(dlg.result(), IDOK);
    EXPECT_EQ(result, (QStringList{m_root + "/sub", m_root + "/b.txt"}));
    EXPECT_EQ(IsCancelRequested(), 0);
    EXPECT_TRUE(m_boxes.empty());
}

// Enter presses the button that has the focus; only elsewhere does it mean
// OK. Tabbing to Cancel and pressing Enter must not start the job.
TEST_F(SelectDialogTest, EnterOnAFocusedButtonPressesThatButton)
{
    QStringList result;
    CDlgSelectUpload dlg;
    dlg.SetResultArray(&result);
    dlg.show();
    // Key presses and focus are dependable only once the window is active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
    Select(dlg, {"A.txt"});

    m_pickerResult = -1;
    QPushButton* browse = dlg.GetButton(IDC_SELECT_BROWSE);
    browse->setFocus();
    QTest::keyClick(browse, Qt::Key_Return);
    // The recorded picker call proves that Enter pressed Browse; the empty result proves that it
    // did not also mean OK.
    EXPECT_EQ(m_pickerAsked.size(), 1u);
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_TRUE(result.isEmpty());

    QPushButton* cancel = dlg.GetButton(IDCANCEL);
    cancel->setFocus();
    QTest::keyClick(cancel, Qt::Key_Return);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_NE(dlg.result(), IDOK);
    EXPECT_TRUE(result.isEmpty());
}

TEST_F(SelectDialogTest, EmptySelectionIsRefusedOrMeansTheWholeFolder)
{
    for (const bool findReplace : {false, true}) {
        SCOPED_TRACE(findReplace ? "find/replace" : "upload");
        m_boxes.clear();
        QStringList result;
        CDlgSelectUpload dlg;
        dlg.SetResultArray(&result);
        if (findReplace)
            dlg.SetModeFindReplace();
        dlg.show();
        Select(dlg, {".."}); // ".." alone counts as nothing
        dlg.OnOK();
        if (findReplace) {
            EXPECT_EQ(dlg.windowTitle(), "Please select files and directories to find/replace");
            EXPECT_EQ(dlg.result(), IDOK);
            // With nothing chosen, find/replace returns the listed folder itself as the one path.
            EXPECT_EQ(result, QStringList{m_root});
            EXPECT_TRUE(m_boxes.empty());
        } else {
            EXPECT_NE(dlg.result(), IDOK);
            // After the refusal the dialog stays open, so a selection can still be made.
            EXPECT_TRUE(dlg.isVisible());
            EXPECT_TRUE(result.isEmpty());
            ASSERT_EQ(m_boxes.size(), 1u);
            EXPECT_EQ(m_boxes[0].text, "Please select files and directories to upload");
            EXPECT_EQ(m_boxes[0].caption, "Error");
            // The type may also carry button flags, so the icon bits are masked out before
            // comparing.
            EXPECT_EQ(m_boxes[0].type & MB_ICONMASK, MB_ICONERROR);
        }
    }
}

TEST_F(SelectDialogTest, EncryptDecryptModeEndsOnlyByItsButtons)
{
    QStringList result;
    CDlgSelectUpload dlg;
    dlg.SetResultArray(&result);
    dlg.SetModeEncryptDecrypt();
    dlg.show();
    EXPECT_EQ(dlg.windowTitle(), "Please select files and directories to encrypt/decrypt");
    EXPECT_FALSE(dlg.GetButton(IDOK)->isVisible());
    EXPECT_TRUE(dlg.GetButton(IDC_SELECT_ENCRYPT)->isVisible());
    EXPECT_TRUE(dlg.GetButton(IDC_SELECT_DECRYPT)->isVisible());

    Select(dlg, {"A.txt"});
    // A file is selected, so a working OK would close the dialog here; in this mode it must do
    // nothing.
    dlg.OnOK();
    // Browse held the focus before: Enter in the list still does nothing.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
    dlg.GetButton(IDC_SELECT_BROWSE)->setFocus();
    dlg.GetListWindow()->setFocus();
    QTest::keyClick(dlg.GetListWindow(), Qt::Key_Return);
    // Key_Enter is the keypad key, a different code from Key_Return, so both are tried.
    QTest::keyClick(&dlg, Qt::Key_Enter);
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_TRUE(result.isEmpty());
    // Browse had the focus earlier; an empty record shows that Enter did not press it from the
    // list.
    EXPECT_TRUE(m_pickerAsked.empty());

    // With nothing selected, each button must refuse with its own text and leave the dialog open.
    dlg.GetListWindow()->clearSelection();
    dlg.GetButton(IDC_SELECT_ENCRYPT)->click();
    EXPECT_TRUE(dlg.isVisible());
    dlg.GetButton(IDC_SELECT_DECRYPT)->click();
    ASSERT_EQ(m_boxes.size(), 2u);
    EXPECT_EQ(m_boxes[0].text, "Please select files and directories to encrypt!");
    EXPECT_EQ(m_boxes[1].text, "Please select files and directories to decrypt!");

    Select(dlg, {"A.txt", "sub"});
    dlg.GetButton(IDC_SELECT_DECRYPT)->click();
    EXPECT_EQ(dlg.result(), IDOK);
    EXPECT_EQ(dlg.IsEncrypt(), 0);
    EXPECT_EQ(result, (QStringList{m_root + "/sub", m_root + "/A.txt"}));

    // A second dialog covers the other button. It reuses the result list, whose two old paths must
    // give way to one.
    CDlgSelectUpload again;
    again.SetResultArray(&result);
    again.SetModeEncryptDecrypt();
    again.show();
    Select(again, {"b.txt"});
    again.GetButton(IDC_SELECT_ENCRYPT)->click();
    EXPECT_EQ(again.result(), IDOK);
    EXPECT_EQ(again.IsEncrypt(), 1);
    EXPECT_EQ(result, QStringList{m_root + "/b.txt"});
}

TEST_F(SelectDialogTest, DoubleClickWalksFoldersButNotLinks)
{
    QStringList result;
    CDlgSelectUpload dlg;
    dlg.SetResultArray(&result);
    dlg.show();

    dlg.GetListWindow()->clearSelection();
    dlg.OnDblclkList(); // nothing selected: nothing happens
    EXPECT_EQ(g_strSelectDir, m_root);

    Select(dlg, {"sub"});
    dlg.OnDblclkList();
    EXPECT_EQ(g_strSelectDir, m_root + "/sub");
    EXPECT_EQ(dlg.GetDirectoryEdit()->text(), m_root + "/sub");
    EXPECT_EQ(Rows(dlg), (std::vector<std::string>{"..", "inner.txt"}));

    Select(dlg, {".."});
    dlg.OnDblclkList();
    EXPECT_EQ(g_strSelectDir, m_root);

    // A real double click replaces the rows from inside the list's own
    // mouse handling.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    QTreeWidget* list = dlg.GetListWindow();
    const auto sub = list->findItems("sub", Qt::MatchExactly, 0);
    ASSERT_EQ(sub.size(), 1);
    list->clearSelection();
    // The position is taken before the clicks, because entering the folder replaces the rows and
    // the old item must not be used afterwards.
    const QPoint subAt = list->visualItemRect(sub[0]).center();
    // A plain click comes first, as in a real double click, and selects the row that was just
    // deselected.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, subAt);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, subAt);
    EXPECT_EQ(g_strSelectDir, m_root + "/sub");
    // The rows are new now, so ".." has to be looked up again.
    const auto up = list->findItems("..", Qt::MatchExactly, 0);
    ASSERT_EQ(up.size(), 1);
    const QPoint upAt = list->visualItemRect(up[0]).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, upAt);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, upAt);
    EXPECT_EQ(g_strSelectDir, m_root);

    // A link to a folder is not entered: it is picked like a file.
    Select(dlg, {"link"});
    dlg.OnDblclkList();
    EXPECT_EQ(dlg.result(), IDOK);
    EXPECT_EQ(result, QStringList{m_root + "/link"});
    EXPECT_EQ(g_strSelectDir, m_root);
}

TEST_F(SelectDialogTest, ParentOfTheRootDoesNothing)
{
    CDlgSelectUpload dlg;
    dlg.show();
    // One step up from /tmp reaches the root; the second attempt below has no parent to go to.
    dlg.ListDirectory("/tmp");
    Select(dlg, {".."});
    dlg.OnDblclkList();
    EXPECT_EQ(g_strSelectDir, "/");
    EXPECT_EQ(Rows(dlg).front(), "..");
    EXPECT_GT(Rows(dlg).size(), 1u);
    Select(dlg, {".."});
    dlg.OnDblclkList();
    EXPECT_EQ(g_strSelectDir, "/");
    EXPECT_TRUE(dlg.isVisible());
}

TEST_F(SelectDialogTest, ColumnClicksSortAndKeepTheSelection)
{
    QStringList result;
    CDlgSelectUpload dlg;
    dlg.SetResultArray(&result);
    dlg.show();
    Select(dlg, {"A.txt"});
    // Sent through the header's signal, so the connection to the dialog is tested too. The second
    // click on the same column reverses the order.
    emit dlg.GetListWindow()->header()->sectionClicked(2);
    emit dlg.GetListWindow()->header()->sectionClicked(2);
    // Size descending; folders count 0, the link its own length, the FIFO 0.
    EXPECT_EQ(Rows(dlg), (std::vector<std::string>{"..", "b.txt", "A.txt", "link", "sub", "pipe"}));
    dlg.OnColumnClick(0);
    EXPECT_EQ(Rows(dlg), (std::vector<std::string>{"..", "sub", "A.txt", "b.txt", "link", "pipe"}));
    // A.txt was selected before three sorts and has moved between rows, yet it must still be the
    // one returned.
    dlg.OnOK();
    EXPECT_EQ(result, QStringList{m_root + "/A.txt"});
}

TEST_F(SelectDialogTest, ModalRunWithScriptedActionsAndRememberedFolder)
{
    QStringList result;
    {
        CDlgSelectUpload dlg;
        dlg.SetResultArray(&result);
        CloseIfLeftOpen(dlg);
        // A zero timer fires once DoModal runs its event loop, so the script acts on the open
        // dialog while the call below blocks.
        QTimer::singleShot(0, &dlg, [&] {
            Select(dlg, {"sub"});
            dlg.OnDblclkList();
            Select(dlg, {"inner.txt"});
            dlg.GetButton(IDOK)->click();
        });
        EXPECT_EQ(dlg.DoModal(), IDOK);
        EXPECT_EQ(result, QStringList{m_root + "/sub/inner.txt"});
    }
    {
        CDlgSelectUpload dlg;
        dlg.SetResultArray(&result);
        CloseIfLeftOpen(dlg);
        QTimer::singleShot(0, &dlg, [&] {
            // The first dialog is gone; its last folder comes back through g_strSelectDir, which
            // the new one starts from.
            EXPECT_EQ(dlg.GetDirectoryEdit()->text(), m_root + "/sub");
            dlg.GetButton(IDCANCEL)->click();
        });
        EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    }
}

TEST_F(SelectDialogTest, BrowseListsTheAcceptedFolderOnly)
{
    // The map is keyed by the English text. The picker's prompt has no entry, so it is expected
    // unchanged below.
    g_mapLanguage.insert("Select Directory", "Ordner");
    g_mapLanguage.insert("File Name", "Dateiname");
    CDlgSelectUpload dlg;
    dlg.show();
    EXPECT_EQ(dlg.GetListWindow()->headerItem()->text(0), "Dateiname");

    // The picker supplies a valid folder but reports a cancel, so the listing must stay where it
    // was.
    m_pickerResult = -1;
    m_pickerPath = m_root + "/sub";
    dlg.GetButton(IDC_SELECT_BROWSE)->click();
    EXPECT_EQ(g_strSelectDir, m_root);
    ASSERT_EQ(m_pickerAsked.size(), 1u);
    EXPECT_EQ(m_pickerAsked[0], "Ordner|Please select a directory:");

    m_pickerResult = 1;
    dlg.GetButton(IDC_SELECT_BROWSE)->click();
    EXPECT_EQ(g_strSelectDir, m_root + "/sub");
    EXPECT_EQ(Rows(dlg), (std::vector<std::string>{"..", "inner.txt"}));
}

// The Date column shows a date and time with seconds whole (130 pixels cut
// it), the headings show whole, and a name wider than its column shows
// whole as its tooltip.
TEST_F(SelectDialogTest, DatesShowWholeAndALongNameAsItsTooltip)
{
    const QString strLong = QStringLiteral("a-file-with-a-name-far-wider-than-its-column-of-the-list.txt");
    Write(qPrintable("root/" + strLong), 1);
    CDlgSelectUpload dlg;
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    QTreeWidget* pList = dlg.GetListWindow();
    ExpectHeadingsWhole(pList, "file selection");
    const auto found = pList->findItems(strLong, Qt::MatchExactly, 0);
    ASSERT_EQ(found.size(), 1);
    const QModelIndex date = pList->indexFromItem(found.front(), 1);
    // 19 characters fit a date of 10, one separator and a time of 8 with seconds. The length check
    // keeps an empty cell from passing as uncut.
    ASSERT_EQ(date.data().toString().size(), 19) << date.data().toString().toStdString();
    EXPECT_FALSE(IsCellTextCut(pList, date));
    const QModelIndex name = pList->indexFromItem(found.front(), 0);
    // The name must really be cut here, or the tooltip check would prove nothing.
    ASSERT_TRUE(IsCellTextCut(pList, name));
    EXPECT_EQ(CellToolTip(pList, name), strLong);
}

TEST_F(SelectDialogTest, ResizingKeepsButtonsAtTheCorner)
{
    for (const bool encrypt : {false, true}) {
        CDlgSelectUpload dlg;
        if (encrypt)
            dlg.SetModeEncryptDecrypt();
        dlg.show();
        dlg.resize(700, 450);
        // Lets pending resize and layout events run before positions are read.
        QApplication::processEvents();
        const QRect cancel = dlg.GetButton(IDCANCEL)->geometry();
        // QRect::right() is left + width - 1, so adding 1 gives the true edge: 690 for a window
        // 700 wide with a margin of 10.
        EXPECT_EQ(cancel.right() + 1, 700 - 10);
        EXPECT_EQ(cancel.bottom() + 1, 450 - 10);
        const QRect second = dlg.GetButton(encrypt ? IDC_SELECT_DECRYPT : IDOK)->geometry();
        EXPECT_EQ(second.size(), cancel.size());
        EXPECT_EQ(second.right() + 1, cancel.left() - 5);
        EXPECT_EQ(second.top(), cancel.top());
        if (encrypt) {
            EXPECT_EQ(dlg.GetButton(IDC_SELECT_ENCRYPT)->geometry().right() + 1, second.left() - 5);
        }
        const QRect list = dlg.GetListWindow()->geometry();
        EXPECT_EQ(list.right() + 1, 700 - 10);
        // The 15 is the margin of 10 below the buttons plus a gap of 5 above them. With buttons 23
        // high the list ends at 412 and they start at 417.
        EXPECT_EQ(list.bottom() + 1, 450 - (cancel.height() + 15));
    }
}

TEST(ListBoxVL, ExtentFollowsTheWidestItem)
{
    CListBoxVL box;
    // Far narrower than the long item, so that a scroll range is needed.
    box.resize(80, 100);
    EXPECT_EQ(box.GetHorizontalExtent(), 0);
    const QFontMetrics metrics(box.font());
    const QString longText = QString(60, u'W');
    EXPECT_EQ(box.AddString("short"), 0);
    EXPECT_EQ(box.AddString(longText), 1);
    EXPECT_EQ(box.AddString("mid text"), 2);
    // The shorter item added last must not shrink the extent. One average character is added to
    // the widest text.
    EXPECT_EQ(box.GetHorizontalExtent(),
              metrics.horizontalAdvance(longText) + metrics.averageCharWidth());
    box.show();
    QApplication::processEvents();
    EXPECT_GE(box.horizontalScrollBar()->maximum(),
              box.GetHorizontalExtent() - box.viewport()->width());

    box.clear();
    // The extent is recomputed explicitly after clear(), and an empty box must give 0.
    box.UpdateHorizontalExtent();
    EXPECT_EQ(box.GetHorizontalExtent(), 0);

    CListBoxVL sorted;
    sorted.setSortingEnabled(true);
    EXPECT_EQ(sorted.AddString("m"), 0);
    // AddString answers the row after sorting: "a" lands at 0 and pushes "m" to 1, so "z" gets 2.
    EXPECT_EQ(sorted.AddString("a"), 0);
    EXPECT_EQ(sorted.AddString("z"), 2);
}

} // namespace

int main(int argc, char** argv)
{
    // Must be set before QApplication is constructed, which picks the platform plugin. Offscreen
    // lets the tests run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // A fixed font and size keep text widths comparable between runs, which the checks for cut
    // text and extents measure.
    app.setFont(QFont("DejaVu Sans Mono", 10));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
