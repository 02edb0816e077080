// Loading a large text behind the real waiting-progress dialog.

#include "../text_window_fixture.h"
#include "../editor_pool_environment.h"
#include "core/ui/dlg_waiting_progress.h"
#include "editor/edit_progress.h"
#include "editor/ui/edit_progress_runner.h"
#include "tests/support/offscreen_test_main.h"

#include <QApplication>
#include <QTimer>

#include <atomic>

using namespace textwindow;

namespace {

class LoadDialog : public TextWindowTest {};

TEST_F(LoadDialog, LargeTextIsIndexedOnAWorkerWhileTheDialogShows)
{
    InstallEditProgressRunner();
    std::string text;
    for (int i = 0; i < 20000; ++i)
        text += "a line of a large text\n";
    LoadBytes(text, ENCODING_ANSI, LINE_END_UNIX);
    w.m_strFilePath = QStringLiteral("/tmp/some/large.txt");

    // What the dialog shows while it is up.
    bool bSeen = false;
    QString strTitle;
    QTimer probe;
    probe.setInterval(5);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        if (auto* pDialog = qobject_cast<CDlgWaitingProgress*>(QApplication::activeModalWidget())) {
            bSeen = true;
            strTitle = pDialog->windowTitle();
        }
    });
    probe.start();
    EXPECT_EQ(w.LoadText(), 1);
    probe.stop();

    EXPECT_TRUE(bSeen) << "the dialog came up";
    EXPECT_EQ(strTitle, QStringLiteral("Progress"));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "and closed again";
    EXPECT_EQ(g_pWaitingProgress.load(), nullptr);
    EXPECT_EQ(g_bWaitingProgressReady.load(), 0);
    EXPECT_FALSE(w.IsBusy());
    EXPECT_TRUE(w.m_nEditFlags & EF_LOADED);
    EXPECT_EQ(w.GetDocLineCount(), 20001);
    EXPECT_EQ(RowText(19999), u"a line of a large text");
    SetEditProgressRunner(nullptr);
}

} // namespace
