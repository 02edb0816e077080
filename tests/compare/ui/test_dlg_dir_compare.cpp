// The Compare Directories window over real folders: the refusals, the
// filters, the export, the pair command, the running state and two windows
// comparing at once. Workers are held at a read where a test needs them
// running.

#include "compare/ui/dlg_dir_compare.h"
#include "core/ui/dlg_file_select.h"
#include "platform/code_page.h"
#include "platform/native_path.h"
#include "tests/document/ui/view_fakes.h"
#include "tests/support/message_recorder.h"
#include "tests/support/file_bytes.h"
#include "tests/support/offscreen_test_main.h"
#include "tests/support/sandbox_home.h"
#include "tests/support/texts_whole.h"
#include "tests/support/thread_start_failure.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QScopeGuard>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

// Records the pair command's calls; no document is ever open.
class PairFrame : public FakeFrame {
public:
    // Each call is kept as the path, a space and bAsk, such as "/a/newer1 0". The null return
    // stands for a document that did not open, which makes the pair command give up after its
    // first path.
    CVorlindelDoc* OpenOrActivateDocument(const QString& path, int bAsk) override
    {
        opened << QString("%1 %2").arg(path).arg(bAsk);
        return nullptr;
    }
    // A null list is recorded as an empty one, so the size of compared still counts every call.
    void CompareAndMergeFiles(const QStringList* pPaths) override { compared.push_back(pPaths ? *pPaths : QStringList()); }
    QStringList opened;
    std::vector<QStringList> compared;
};

// Replaces the export path prompt with a preset path, so an export click runs through without
// waiting for a user.
class Dialog : public CDlgDirCompare {
public:
    // An empty exportPath acts as a cancelled choice, since the result is false whenever there is
    // no path.
    bool ChooseExportPath(QString& strPath) override
    {
        strPath = exportPath;
        return !strPath.isEmpty();
    }
    QString exportPath;
};

class DirCompareWindowTest : public ::testing::Test {
protected:
    // The sandbox home is set before a test body builds its first window. Both compared folders
    // exist but are empty, and they sit beside home under one temporary root.
    void SetUp() override
    {
        ASSERT_TRUE(m_tmp.isValid());
        UseSandboxHome(m_tmp.path() + "/home");
        m_a = m_tmp.path() + "/a";
        m_b = m_tmp.path() + "/b";
        QDir().mkpath(m_a);
        QDir().mkpath(m_b);
    }

    // Creates missing parent folders, then writes the file with a fixed time. Without that, two
    // files written one after the other could differ in age and change the expected result text;
    // by default both sides get time 1000.
    static void Write(const QString& path, const QByteArray& bytes, time_t nTime = 1000)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        // A failed assertion here returns from Write alone; the calling test is marked failed but
        // carries on.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        // The first entry is the access time and the second the modification time, both in whole
        // seconds. They are set after the close so that the write cannot move them again.
        const struct timespec times[2] = {{nTime, 0}, {nTime, 0}};
        utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0);
    }

    // The cast is unchecked, so the caller must pass the id of a control that really is a push
    // button; Edit has the same rule for line edits.
    static QPushButton* Button(CDlgDirCompare& dlg, int nID) { return static_cast<QPushButton*>(dlg.GetControl(nID)); }
    static QLineEdit* Edit(CDlgDirCompare& dlg, int nID) { return static_cast<QLineEdit*>(dlg.GetControl(nID)); }

    // Drives the window as a user would: 1095 and 1096 take the two folders and 1026 starts the
    // compare. It returns while the worker may still be running, so tests call WaitDone before
    // they look at finished rows.
    static void Start(CDlgDirCompare& dlg, const QString& first, const QString& second)
    {
        Edit(dlg, 1095)->setText(first);
        Edit(dlg, 1096)->setText(second);
        QTest::mouseClick(Button(dlg, 1026), Qt::LeftButton);
    }
    // Waits by running the event loop, not by sleeping, so work the window has queued on this
    // thread can be handled. False means the compare was still running after 30 seconds.
    static bool WaitDone(CDlgDirCompare& dlg) { return QTest::qWaitFor([&] { return !dlg.IsComparing(); }, 30000); }

    // Lists one column's text in the order shown, with an empty string where a row has nothing in
    // that column.
    static QStringList Column(CDlgDirCompare& dlg, int nColumn)
    {
        QStringList out;
        for (int i = 0; i < dlg.GetResultView()->topLevelItemCount(); ++i)
            out << dlg.GetResultView()->topLevelItem(i)->text(nColumn);
        return out;
    }

    // Holds the job's reads until released or stopped (bounded).
    static void HoldReads(CDlgDirCompare& dlg, std::atomic<bool>& release)
    {
        PARAM_DIR_COMPARE& job = dlg.GetJob();
        // Must be installed before Start, so that the worker's first read already goes through it.
        // The lambda keeps references to the job and to release, and both have to outlive the
        // worker.
        job.m_fnRead = [&job, &release](int fd, void* buf, size_t n, off_t off) {
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            // The stop flag is polled along with release, so a stopped job leaves the hold within
            // a few milliseconds. The 20 second limit keeps a failing test from hanging.
            while (!release.load() && !job.m_bStop.load() && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            // The real read still happens after the hold, so a stopped job sees normal data here
            // and has to notice the stop itself.
            return pread(fd, buf, n, off);
        };
    }

    QTemporaryDir m_tmp;
    QString m_a, m_b;
    MessageRecorder m_boxes;
};

// A finished compare puts a row in the list first; otherwise an empty list after the refusal would
// prove nothing.
TEST_F(DirCompareWindowTest, EmptyDirectoriesAreRefusedAfterTheOldRowsAreGone)
{
    Write(m_a + "/f", "1");
    Write(m_b + "/f", "1");
    Dialog dlg;
    dlg.show();
    Start(dlg, m_a, m_b);
    ASSERT_TRUE(WaitDone(dlg));
    ASSERT_EQ(dlg.GetResultView()->topLevelItemCount(), 1);

    struct Case {
        QString first, second;
        const char* pszMessage;
        int nFocus;
    };
    for (const Case& c : {Case{"", m_b, "The first directory can't be empty!", 1095},
                          Case{m_a, "", "The second directory can't be empty!", 1096}}) {
        SCOPED_TRACE(c.pszMessage);
        // The previous case emptied the list, so it is filled again before each refusal.
        Start(dlg, m_a, m_b);
        ASSERT_TRUE(WaitDone(dlg));
        m_boxes.Clear();
        Start(dlg, c.first, c.second);
        // There is no wait here: the refusal has to be complete by the time the click returns,
        // with no worker started.
        EXPECT_FALSE(dlg.IsComparing());
        EXPECT_EQ(dlg.GetResultView()->topLevelItemCount(), 0);
        EXPECT_EQ(m_boxes.texts, QStringList{c.pszMessage});
        EXPECT_EQ(m_boxes.captions, QStringList{"Error"});
        ASSERT_EQ(m_boxes.types.size(), 1u);
        // The mask leaves just the icon bits, so the buttons chosen for the box do not matter.
        EXPECT_EQ(m_boxes.types[0] & MB_ICONMASK, MB_ICONERROR);
        // Asks the window for its own focus widget, which is known even when the window is not the
        // active one.
        EXPECT_EQ(dlg.focusWidget(), dlg.GetControl(c.nFocus));
    }
}

// At its first size the window shows its labels and buttons whole and the
// four columns within the list, with rows and a scroll bar too, in the
// default font and in a wider one; widened, the columns share the room. A
// column the user sized keeps its width.
TEST_F(DirCompareWindowTest, AtItsFirstSizeTextsAndColumnsShowWhole)
{
    // The files exist in the first folder alone, so each gives a one-sided row; 40 of them make
    // the list long enough to scroll.
    for (int i = 0; i < 40; ++i)
        Write(m_a + QString("/a-file-with-a-longer-name-%1.txt").arg(i), "1");
    const QFont appFont = QApplication::font();
    QFont wide(QStringLiteral("DejaVu Sans Mono"));
    wide.setPointSizeF(appFont.pointSizeF() + 1);
    // The font belongs to the whole application, so the guard puts it back even when an assertion
    // leaves the test early.
    const auto restore = qScopeGuard([&] { QApplication::setFont(appFont); });
    for (const QFont& font : {appFont, wide}) {
        SCOPED_TRACE(font.family().toStdString());
        // Set before the window is built, so that its first size is worked out from this font.
        QApplication::setFont(font);
        Dialog dlg;
        dlg.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
        ExpectTextsWhole(&dlg);
        ExpectColumnsInView(dlg.GetResultView());
        Start(dlg, m_a, m_b);
        ASSERT_TRUE(WaitDone(dlg));
        ASSERT_EQ(dlg.GetResultView()->topLevelItemCount(), 40);
        QCoreApplication::processEvents();
        ExpectColumnsInView(dlg.GetResultView());
        QHeaderView* header = dlg.GetResultView()->header();
        const int nPath = header->sectionSize(1);
        dlg.resize(dlg.width() + 300, dlg.height());
        QCoreApplication::processEvents();
        ExpectColumnsInView(dlg.GetResultView());
        // An even split of the 300 added pixels over four columns would give 75 each. Asking for
        // 90 means the path column must take more than an even share.
        EXPECT_GE(header->sectionSize(1), nPath + 90);

        // Resizing the section from code stands in for dragging its edge. The window then shrinks
        // by 100 pixels, and the column must stay at 40 while the others adapt.
        header->resizeSection(2, 40);
        dlg.resize(dlg.width() - 100, dlg.height());
        QCoreApplication::processEvents();
        EXPECT_EQ(header->sectionSize(2), 40);
    }
}

TEST_F(DirCompareWindowTest, TheRootIsSearchedAsTheRoot)
{
    Dialog dlg;
    // The checks below accept direct children of the root alone, so this box is cleared before the
    // walk starts.
    static_cast<QCheckBox*>(dlg.GetControl(1101))->setChecked(false);
    Start(dlg, "/", m_a + "/");
    ASSERT_TRUE(WaitDone(dlg));
    const QStringList first = Column(dlg, 1);
    ASSERT_FALSE(first.isEmpty());  // the root's links
    for (const QString& path : first) {
        // Joining "/" and a name must give "/name" and not "//name". The single slash also shows
        // that nothing below the first level was listed.
        EXPECT_TRUE(path.startsWith('/') && !path.startsWith("//")) << path.toStdString();
        EXPECT_EQ(path.count('/'), 1) << path.toStdString();
    }
}

TEST_F(DirCompareWindowTest, FiltersExportAndThePairCommand)
{
    // Each pair covers one outcome: equal files, a newer first file, a newer second file, equal
    // size and time with different bytes, and a file missing on either side.
    Write(m_a + "/same", "s");
    Write(m_b + "/same", "s");
    Write(m_a + "/newer1", "11", 3000);
    Write(m_b + "/newer1", "1", 2000);
    Write(m_a + "/newer2", "2", 2000);
    Write(m_b + "/newer2", "22", 3000);
    Write(m_a + "/samet", "x", 2000);
    Write(m_b + "/samet", "y", 2000);
    Write(m_a + "/only1\u6587", "1");
    Write(m_b + "/only2", "2");
    Dialog dlg;
    dlg.show();
    Start(dlg, m_a, m_b);
    ASSERT_TRUE(WaitDone(dlg));
    // The five differences are newer1, newer2, samet, only1 and only2. Files found on one side
    // count as different.
    EXPECT_EQ(dlg.GetStatusLine()->text(), "Comparison finished successfully. Identical: 1. Different: 5.");
    EXPECT_EQ(dlg.GetProgressBar()->value(), 100);

    auto* pFilter = static_cast<QComboBox*>(dlg.GetControl(1084));
    auto names = [&] {
        QStringList out;
        for (int i = 0; i < dlg.GetResultView()->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* pItem = dlg.GetResultView()->topLevelItem(i);
            // A file that exists only in the second folder has no text in column 1, so its name
            // comes from column 2.
            out << QFileInfo(pItem->text(1).isEmpty() ? pItem->text(2) : pItem->text(1)).fileName();
        }
        return out;
    };
    // The position in this list is the filter index. Differing rows come before identical ones,
    // which is why samet precedes same under filter 0. Filters 3 and 4 take the files newer or
    // present only on the first or second side; samet has equal times and is in neither.
    const std::vector<QStringList> expected = {
        {"newer1", "newer2", "only1\u6587", "only2", "samet", "same"},
        {"same"},
        {"newer1", "newer2", "only1\u6587", "only2", "samet"},
        {"newer1", "only1\u6587"},
        {"newer2", "only2"},
    };
    for (int i = 0; i < 5; ++i) {
        pFilter->setCurrentIndex(i);
        // The handler is called directly with the same index, so the check does not depend on the
        // combo box reporting a change made from code.
        dlg.OnFilterChange(i);
        EXPECT_EQ(names(), expected[size_t(i)]) << i;
    }

    // Export what filter 3 shows, in the ANSI code page.
    pFilter->setCurrentIndex(3);
    dlg.OnFilterChange(3);
    setenv("CORVANTIS_ANSI_CODEPAGE", "1252", 1);
    // The reset follows the change of the variable, so that the export works with 1252. That page
    // has no U+6587, hence the "?" in the expected file name.
    ResetAnsiCodePageForTests();
    dlg.exportPath = m_tmp.path() + "/out.txt";
    QTest::mouseClick(Button(dlg, 1094), Qt::LeftButton);
    QFile out(dlg.exportPath);
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    // Fields are separated by tabs and rows end in CR LF. The one-sided row keeps its empty second
    // path, which shows as two tabs in a row.
    EXPECT_EQ(out.readAll(),
              QByteArray("Different\t" + m_a.toUtf8() + "/newer1\t" + m_b.toUtf8() +
                         "/newer1\tFile in the first directory is more recent!\r\n" + "Different\t" + m_a.toUtf8() +
                         "/only1?\t\tOnly in the first directory.\r\n"));
    EXPECT_TRUE(m_boxes.texts.isEmpty());
    // An unwritable target: the message and no file.
    dlg.exportPath = m_tmp.path() + "/missing/out.txt";
    QTest::mouseClick(Button(dlg, 1094), Qt::LeftButton);
    EXPECT_EQ(m_boxes.texts, QStringList{"Fail to open and write to the output file."});
    // Hidden files are listed too, so a leftover working file would also be caught. The out.txt
    // seen here is the one from the earlier successful export.
    EXPECT_EQ(QDir(m_tmp.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"out.txt"});
    unsetenv("CORVANTIS_ANSI_CODEPAGE");
    ResetAnsiCodePageForTests();

    // The pair command follows the selection; a document that does not open
    // ends it before the compare.
    PairFrame frame;
    // The frame is a local object behind a shared pointer, so the pointer is set back to null
    // before the test ends.
    SetViewFrameServices(&frame);
    QTreeWidget* pList = dlg.GetResultView();
    QPushButton* pPair = Button(dlg, 1028);
    pList->setCurrentItem(pList->topLevelItem(1));  // only1: one side
    EXPECT_FALSE(pPair->isEnabled());
    pList->setCurrentItem(pList->topLevelItem(0));  // newer1: a pair
    ASSERT_TRUE(pPair->isEnabled());
    QTest::mouseClick(pPair, Qt::LeftButton);
    // A single entry shows that the second file was not tried once the first failed to open. The
    // trailing 0 is bAsk.
    EXPECT_EQ(frame.opened, QStringList{m_a + "/newer1 0"});
    EXPECT_TRUE(frame.compared.empty());
    SetViewFrameServices(nullptr);
}

// A name that is not UTF-8 is shown with U+FFFD but opened by its bytes; a
// directory that cannot be read is an error row naming it, and the summary
// says the comparison had errors.
TEST_F(DirCompareWindowTest, UndecodableNamesAndUnreadableDirectories)
{
    // These run when the test body ends, before the fixture's temporary folder is destroyed, and
    // take away the trees holding names that Qt cannot spell.
    const ByteNamedTreeRemover removeA{m_a}, removeB{m_b};
    // In UTF-8 the byte E9 starts a three-byte sequence, but a dot follows it, so the name does
    // not decode. It is built as bytes because a QString could not carry it plainly.
    const QByteArray first = QFile::encodeName(m_a) + "/caf\xE9.txt";
    const QByteArray second = QFile::encodeName(m_b) + "/caf\xE9.txt";
    WriteNativeFile(first, "1");
    WriteNativeFile(second, "2");
    Dialog dlg;
    dlg.show();
    Start(dlg, m_a, m_b);
    ASSERT_TRUE(WaitDone(dlg));
    EXPECT_EQ(Column(dlg, 1), QStringList{m_a + "/caf\uFFFD.txt"});
    EXPECT_EQ(Column(dlg, 2), QStringList{m_b + "/caf\uFFFD.txt"});
    PairFrame frame;
    SetViewFrameServices(&frame);
    dlg.GetResultView()->setCurrentItem(dlg.GetResultView()->topLevelItem(0));
    QTest::mouseClick(Button(dlg, 1028), Qt::LeftButton);
    SetViewFrameServices(nullptr);
    ASSERT_EQ(frame.opened.size(), 1);
    // The shown path has to turn back into the exact bytes on disk, E9 included. The frame's " 0"
    // suffix is plain ASCII and passes through unchanged.
    EXPECT_EQ(PathToNative(frame.opened[0]), first + " 0");

    // A file given as the first directory cannot be listed (root reads any
    // folder, so this is the error a test can make).
    Write(m_tmp.path() + "/plain", "x");
    Start(dlg, m_tmp.path() + "/plain", m_b);
    ASSERT_TRUE(WaitDone(dlg));
    // The second folder still holds a file, yet the failed listing is the one row: its contents
    // are not reported as present only on that side.
    EXPECT_EQ(Column(dlg, 1), QStringList{m_tmp.path() + "/plain"});
    EXPECT_EQ(Column(dlg, 2), QStringList{""});
    EXPECT_EQ(Column(dlg, 3), QStringList{"Cannot read the directory: Not a directory"});
    EXPECT_EQ(dlg.GetStatusLine()->text(),
              "Comparison finished with errors. Identical: 0. Different: 0. Unreadable directories: 1.");

    // A mistyped folder: its error, nothing one-sided.
    Start(dlg, m_tmp.path() + "/missing", m_b);
    ASSERT_TRUE(WaitDone(dlg));
    EXPECT_EQ(Column(dlg, 3), QStringList{"Cannot read the directory: No such file or directory"});
    EXPECT_EQ(dlg.GetStatusLine()->text(),
              "Comparison finished with errors. Identical: 0. Different: 0. Unreadable directories: 1.");

    // A link that leads nowhere: a row naming it, no box, and the summary
    // says so.
    const QString c = m_tmp.path() + "/c", d = m_tmp.path() + "/d";
    Write(c + "/same", "s");
    Write(d + "/same", "s");
    Write(d + "/gone", "g");
    ASSERT_TRUE(QDir().mkpath(c));
    // symlink does not check its target, so the call succeeds and the failure comes later, when
    // the link is followed. The second folder has a real file named gone, so the link is compared
    // as one half of a pair.
    ASSERT_EQ(symlink("nowhere", QFile::encodeName(c + "/gone").constData()), 0);
    m_boxes.Clear();
    Start(dlg, c, d);
    ASSERT_TRUE(WaitDone(dlg));
    EXPECT_EQ(Column(dlg, 1), QStringList({c + "/gone", c + "/same"}));
    EXPECT_EQ(Column(dlg, 3), QStringList({"Cannot read the file in the first directory: No such file or directory", ""}));
    EXPECT_TRUE(m_boxes.texts.isEmpty());
    EXPECT_EQ(dlg.GetStatusLine()->text(), "Comparison finished with errors. Identical: 1. Different: 0. Unreadable "
                                           "directories: 0. Unreadable files: 1.");
}

TEST_F(DirCompareWindowTest, RunningStateStopAndTwoWindowsAtOnce)
{
    // The file is 393216 bytes, with equal size and time on both sides, so the job has to read the
    // contents and runs into the hold.
    const QByteArray big(3 * 0x20000, 'b');
    for (const QString& dir : {m_a, m_b})
        Write(dir + "/big", big);
    const QString c = m_tmp.path() + "/c", d = m_tmp.path() + "/d";
    Write(c + "/x", "x");
    Write(d + "/y", "y");

    Dialog first, second;
    first.show();
    second.show();
    std::atomic<bool> release{false};
    // Nothing in this test sets release, so the first window stays held until it is stopped.
    HoldReads(first, release);
    Start(first, m_a, m_b);
    Start(second, c, d);
    EXPECT_TRUE(first.IsComparing());
    for (int nID : {1026, IDCANCEL, 1084})
        EXPECT_FALSE(first.GetControl(nID)->isEnabled()) << nID;
    EXPECT_TRUE(first.GetControl(1027)->isEnabled());

    // The second window finishes on its own rows while the first is held.
    ASSERT_TRUE(WaitDone(second));
    EXPECT_EQ(Column(second, 3), QStringList({"Only in the first directory.", "Only in the second directory."}));
    EXPECT_EQ(second.GetStatusLine()->text(), "Comparison finished successfully. Identical: 0. Different: 2.");
    // The status text arrives through the event loop while the worker is held, so it is waited
    // for. The list is still empty then, because rows are not shown before the end.
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.GetStatusLine()->text().startsWith("Comparing files"); }, 5000));
    EXPECT_EQ(first.GetResultView()->topLevelItemCount(), 0);

    QTest::mouseClick(Button(first, 1027), Qt::LeftButton);
    // Checked straight after the click, before the event loop runs again: the stop button is
    // disabled by the click itself, not by the worker's end.
    EXPECT_FALSE(first.GetControl(1027)->isEnabled());
    ASSERT_TRUE(WaitDone(first));
    EXPECT_EQ(first.GetStatusLine()->text(), "Comparison stopped.");
    // A stopped compare shows no partial rows.
    EXPECT_EQ(first.GetResultView()->topLevelItemCount(), 0);
    for (int nID : {1026, IDCANCEL, 1084})
        EXPECT_TRUE(first.GetControl(nID)->isEnabled()) << nID;

    // Cancel hides the window and keeps it.
    QTest::mouseClick(Button(first, IDCANCEL), Qt::LeftButton);
    EXPECT_FALSE(first.isVisible());
    EXPECT_EQ(first.GetStatusLine()->text(), "Comparison stopped.");

    // A window destroyed mid-walk stops its worker before its rows go; the
    // other window's rows stay.
    auto pThird = std::make_unique<Dialog>();
    std::atomic<bool> never{false};
    HoldReads(*pThird, never);
    Start(*pThird, m_a, m_b);
    ASSERT_TRUE(pThird->IsComparing());
    const auto start = std::chrono::steady_clock::now();
    pThird.reset();
    // The hold would last up to 20 seconds if nobody stopped it, so finishing within 10 shows that
    // the destructor asked the worker to stop and did not sit out the hold.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(second.GetResultView()->topLevelItemCount(), 2);
}

// A compare whose thread cannot be started says so and leaves the window
// idle, ready to try again.
TEST_F(DirCompareWindowTest, ACompareWhoseThreadCannotStartSaysSoAndStaysIdle)
{
    Write(m_a + "/x", "x");
    Write(m_b + "/x", "y");
    Dialog dlg;
    dlg.show();
    {
        // The block limits the failure to this one Start; the guard is gone before the second
        // attempt below.
        NoThreadStarts none;
        Start(dlg, m_a, m_b);
    }
    // With no worker running there is nothing to wait for, so the idle state must hold as soon as
    // Start returns.
    EXPECT_FALSE(dlg.IsComparing());
    EXPECT_EQ(m_boxes.texts, QStringList{"Fail to allocate memory!"});
    for (int nID : {1026, IDCANCEL, 1084})
        EXPECT_TRUE(dlg.GetControl(nID)->isEnabled()) << nID;
    EXPECT_FALSE(dlg.GetControl(1027)->isEnabled());
    EXPECT_EQ(dlg.GetResultView()->topLevelItemCount(), 0);

    // The same window is used again, which shows that the failed start left nothing behind that
    // blocks a new compare.
    Start(dlg, m_a, m_b);
    ASSERT_TRUE(WaitDone(dlg));
    EXPECT_EQ(dlg.GetStatusLine()->text(), "Comparison finished successfully. Identical: 0. Different: 1.");
}

TEST_F(DirCompareWindowTest, BrowseFillsTheEditFromThePicker)
{
    QStringList asked;
    // The picker is static and captures a local list by reference, so it has to be cleared before
    // the test returns.
    CDlgSelectUpload::SetFolderPicker([&](const QString& caption, const QString& text, QString& path) {
        // path works both ways: it arrives holding the edit's current text, "/start", and leaves
        // with the choice. Returning 1 accepts it.
        asked << caption << text << path;
        path = "/picked";
        return 1;
    });
    Dialog dlg;
    Edit(dlg, 1096)->setText("/start");
    // Button 1025 belongs to the second folder's edit, 1096, so that is the edit whose text is
    // offered and then replaced.
    QTest::mouseClick(Button(dlg, 1025), Qt::LeftButton);
    EXPECT_EQ(asked, QStringList({"Select Directory", "Please select a directory:", "/start"}));
    EXPECT_EQ(Edit(dlg, 1096)->text(), "/picked");
    CDlgSelectUpload::SetFolderPicker({});
}

} // namespace
