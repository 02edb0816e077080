// One find-in-files run through the batch-status dialog on the offscreen
// platform: the dialog's texts and rows, the lines in the output window
// that bit 0x400 picks, in order, and the rows freed after the run.

#include "search/ui/find_in_files_run.h"

#include "core/batch_job.h"
#include "core/main_frame_services.h"
#include "core/output_queue.h"
#include "core/search_flags.h"
#include "core/ui/dlg_ftp_transfer_status.h"
#include "core/ui/dlg_output_window.h"
#include "search/search_history.h"

#include "tests/editor/editor_pool_environment.h"
#include "tests/editor/text_window_fixture.h"
#include "tests/support/offscreen_test_main.h"
#include "tests/support/sandbox_home.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

namespace {

class Frame : public CMainFrameServices {
public:
    int OpenFileAtLine(const QString&, int64_t) override { return 1; }
    CDlgOutputWindow* GetOutputWindow(int nFlags) override { return (nFlags & FR_OUTPUT_WINDOW_2) ? &second : &first; }
    void ShowOutputPane(int nFlags) override { shown << nFlags; }
    QFont* GetEditorFont() override { return nullptr; }
    CDlgOutputWindow first;
    CDlgOutputWindow second;
    QList<int> shown;
};

QStringList Lines(const CDlgOutputWindow& w)
{
    QStringList out;
    for (int i = 0; i < w.GetLineCount(); ++i)
        out << w.GetLine(i);
    return out;
}

TEST(FindInFilesRun, DialogRowsAndOrderedLinesInTheChosenWindow)
{
    setenv("CORVANTIS_ANSI_CODEPAGE", "1252", 1);
    ResetAnsiCodePageForTests();
    InitFileTypeDefaults();
    textwindow::UseTestWidths();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    UseSandboxHome(dir.path() + "/home");
    const QString root = dir.path() + "/t";
    QDir().mkpath(root + "/sub");
    for (const auto& [name, text] : {std::pair{"/a.txt", "beta 1\nno\nbeta 2\n"}, std::pair{"/sub/b.txt", "x beta\n"}}) {
        QFile f(root + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }

    Frame frame;
    SetMainFrameServices(&frame);
    RecordSearchHistory(nullptr, 0, "beta", "", root, "*.txt");
    g_nSearchFlags = FR_MATCH_CASE | FR_OUTPUT_WINDOW_2;

    QStringList rows;
    QString status, title;
    bool bStopEnabled = true, bBarVisible = true;
    QTimer closer;
    closer.setInterval(20);
    int nTicks = 0;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        auto* pDlg = dynamic_cast<CDlgFTPTransferStatus*>(g_pTransferStatus.load());
        if (!pDlg || !pDlg->IsReady())
            return;
        // After a minute the run is stopped and the dialog read as it is,
        // so that a fault fails the checks below instead of hanging.
        const bool bGiveUp = ++nTicks > 3000;
        if (bGiveUp)
            g_paramBatchJob.m_bStop.store(1);
        if (!g_paramBatchJob.m_bFinished.load())
            return;
        // Stop is disabled once the dialog has shown the finish, which
        // comes after the closing status and the last rows.
        for (QPushButton* b : pDlg->findChildren<QPushButton*>())
            if (b->text().contains("Stop"))
                bStopEnabled = b->isEnabled();
        auto* pList = pDlg->findChild<QTreeWidget*>();
        if ((bStopEnabled || !pList) && !bGiveUp)
            return;
        // The closing status may reach the label a tick after Stop is off.
        for (QLabel* pLabel : pDlg->findChildren<QLabel*>())
            if (pLabel->text().startsWith("Finish"))
                status = pLabel->text();
        if (status.isEmpty() && !bGiveUp)
            return;
        for (int i = 0; pList && i < pList->topLevelItemCount(); ++i)
            rows << pList->topLevelItem(i)->text(0) + " " + pList->topLevelItem(i)->text(1).mid(root.size());
        title = pDlg->windowTitle();
        for (QWidget* w : pDlg->findChildren<QWidget*>())
            if (w->objectName() == "1206")
                bBarVisible = w->isVisible();
        closer.stop();
        pDlg->reject();
    });
    closer.start();
    RunFindReplaceInFiles(nullptr, root + " ; ", "*.txt", 1, uint32_t(FR_MATCH_CASE | FR_OUTPUT_WINDOW_2));

    rows.sort();
    EXPECT_EQ(rows, QStringList({"Success /a.txt", "Success /sub/b.txt"}));
    EXPECT_EQ(status, "Finish searching");
    EXPECT_EQ(title, "Searching in multiple directories and files");
    EXPECT_FALSE(bStopEnabled);
    EXPECT_FALSE(bBarVisible);

    EXPECT_EQ(frame.first.GetLineCount(), 0);
    const QStringList lines = Lines(frame.second);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.last(), "Find 3 occurrences of \"beta\" in 2 files.");
    // Each file's lines stay together and in order, its summary after them.
    const qsizetype a1 = lines.indexOf(root + "/a.txt[1]: beta 1");
    ASSERT_GE(a1, 0);
    EXPECT_EQ(lines[a1 + 1], root + "/a.txt[3]: beta 2");
    EXPECT_TRUE(lines[a1 + 2].contains("/a.txt: Found 2 occurrences of \"beta\"."));
    EXPECT_TRUE(lines.contains(root + "/sub/b.txt[1]: x beta"));
    EXPECT_TRUE(frame.shown.contains(FR_MATCH_CASE | FR_OUTPUT_WINDOW_2));

    // After the run: rows freed, queueing off, no dialog.
    EXPECT_EQ(g_paramBatchJob.m_lstResults.GetCount(), 0);
    EXPECT_EQ(g_bQueueOutputLines.load(), 0);
    EXPECT_EQ(g_pTransferStatus.load(), nullptr);
    SetMainFrameServices(nullptr);
    FreeSearchHistories();
    g_nSearchFlags = 0;
}

} // namespace
