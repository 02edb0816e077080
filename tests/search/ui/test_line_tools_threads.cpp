// The line tools' worker behind the progress dialog: the size limit, the
// text replaced and the listing queued from the worker, Cancel, and REM_DUP
// above the limit. Also run under ThreadSanitizer.

#include "tests/search/ui/line_tools_fixture.h"

#include "editor/edit_flags.h"
#include "platform/app_services.h"
#include "tests/support/message_recorder.h"
#include "tests/support/modal_window.h"
#include "tests/support/offscreen_test_main.h"

#include <QTest>
#include <QTimer>

#include <string>
#include <thread>

using namespace linetools;
using namespace textwindow;

namespace {

TEST_F(LineTools, AboveNineHundredNinetyNineThousandNineHundredNinetyNineBytesAWorkerRuns)
{
    // The removal's "nothing found" box tells on which thread it ran.
    for (const int64_t nBytes : {int64_t(999999), int64_t(1000000)}) {
        SCOPED_TRACE(nBytes);
        std::string text = Numbered(nBytes / 10, 10);
        text.resize(size_t(nBytes), 'y');
        LoadUtf8(text);
        std::thread::id boxThread;
        SetMessageBoxHandler([&](const QString&, const QString&, unsigned) {
            boxThread = std::this_thread::get_id();
            return IDOK;
        });
        EXPECT_EQ(Run(LINE_OP_REMOVE, Options(LINE_KEY_WHOLE_LINE)), LINE_TOOL_UNCHANGED);
        SetMessageBoxHandler({});
        EXPECT_EQ(boxThread == std::this_thread::get_id(), nBytes == 999999);
        EXPECT_FALSE(w.IsBusy());
    }
}

TEST_F(LineTools, TheWorkerReplacesTheTextAndListsThroughTheQueue)
{
    // 2 MB: the sort's SetAllText goes to the UI thread.
    std::string text = Numbered(200000, 10);
    LoadUtf8(text);
    EXPECT_EQ(Run(LINE_OP_SORT, Options(LINE_KEY_WHOLE_LINE)), LINE_TOOL_CHANGED);
    EXPECT_EQ(Text().substr(0, 20), std::string("00000001x\n00000002x\n"));
    EXPECT_EQ(Text().size(), text.size());
    EXPECT_EQ(w.Undo(), 1);
    EXPECT_EQ(Text(), text);

    // The listing's lines arrive in the output window in order.
    text += Numbered(3, 10);
    LoadUtf8(text);
    EXPECT_EQ(Run(LINE_OP_FIND, Options(LINE_KEY_WHOLE_LINE)), LINE_TOOL_UNCHANGED);
    const QStringList lines = Lines(frame.out1);
    ASSERT_EQ(lines.size(), 9);
    EXPECT_EQ(lines[0], "/docs/a.txt[200000]: 00000001x");
    EXPECT_EQ(lines[1], "/docs/a.txt[200003]: 00000001x");
}

TEST_F(LineTools, CancelOnTheProgressDialogAsksAndStops)
{
    // Big enough that the dialog is up long before the keys are stored.
    const std::string text = Numbered(1000000, 10);
    LoadUtf8(text);
    MessageRecorder boxes(IDYES);
    QTimer watchdog;
    CloseModalWindowsOnTimeout(watchdog, "the progress dialog stayed");
    watchdog.start();
    WhenShown([](QWidget* pDialog) { QTest::keyClick(pDialog, Qt::Key_Escape); });
    EXPECT_EQ(Run(LINE_OP_SORT, Options(LINE_KEY_WHOLE_LINE)), LINE_TOOL_CANCELLED);
    EXPECT_EQ(boxes.texts, QStringList{"Do you want to stop the operation?"});
    EXPECT_EQ(Text(), text);
    EXPECT_FALSE(IsCancelRequested()) << "the next run starts clear";
}

TEST_F(LineTools, ScriptRemovalKeepsWordWrapAndUsesTheWorkerAboveTheLimit)
{
    for (const int nLines : {5, 200000}) {
        SCOPED_TRACE(nLines);
        std::string text = Numbered(nLines, 10);
        text += "00000001X\n00000001x";
        LoadUtf8(text);
        w.m_nEditFlags |= EF_WORD_WRAP;
        w.ReloadWordWrap(1, 0, w.GetViewLineCount());
        RemoveDuplicateLinesForScript(&w, QStringLiteral("/docs/a.txt"), 0, 0);
        EXPECT_EQ(host.nWrapCommands, 0);
        EXPECT_EQ(w.GetDocLineCount(), nLines) << "the two copies of a line go, case ignored";
        w.m_nEditFlags &= ~EF_WORD_WRAP;
    }
    // As numbers: 7, 07 and 7x are one; -7 and  -07 another.
    LoadUtf8("7\n07\n-7\n8\n7x\n -07");
    RemoveDuplicateLinesForScript(&w, QString(), 1, 1);
    EXPECT_EQ(Text(), "7\n-7\n8");
}

} // namespace
