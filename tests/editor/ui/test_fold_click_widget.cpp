// Fold clicks through the widget host, with QTest: a click on a fold mark
// folds and unfolds, and the pointer is the hand over a mark.

#include "editor/edit_text.h"
#include "editor/ui/edit_host_widget.h"

#include "../editor_pool_environment.h"
#include "../text_window_fixture.h"
#include "../../support/offscreen_test_main.h"

#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace textwindow;

namespace {

// Loads a five-line text with one brace block into a real editor window and sends mouse events to
// its host widget. SetUp goes from the bottom up: file type, buffer, encoding and line end, line
// tree, scan for blocks, and last the widget that shows the result. The tests aim at fold marks
// through Mark, then read the line count or the cursor shape. TearDown runs the other way, so the
// host is gone before the window data and the buffer it draws from.
class FoldClicks : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        setenv("CORVANTIS_ANSI_CODEPAGE", "1252", 1);
        ResetAnsiCodePageForTests();
        InitFileTypeDefaults();
    }
    void SetUp() override
    {
        UseTestWidths();
        m_pType = AddCodeFileType();
        ASSERT_TRUE(m_pType);
        win.m_pBuffer = &buffer;
        win.SetTreeBuffer(&buffer);
        win.ApplyFileType(QStringLiteral("/tmp/a.tst"));
        const std::string text = "f {\r\n  a;\r\n  b;\r\n}\r\nx;";
        const int v = buffer.PushVersion(0, 0);
        buffer.InsertData(v, 0, text.data(), int64_t(text.size()));
        buffer.Recount();
        win.m_nEditFlags = ApplyFileFormat(win.m_nEditFlags, MakeFileFormat(ENCODING_ANSI, BOM_NONE, LINE_END_DOS)) |
                           EF_ENCODING_CHOSEN | EF_LOADED;
        win.m_pLineBreak = &g_LineBreakTable[ENCODING_ANSI][LINE_END_DOS];
        win.m_pLineTree->Reset();
        win.m_pActiveAdapter->ScanLines(&win, 0, INT64_MAX, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0);
        host = std::make_unique<CEditHostWidget>(&win);
        host->resize(400, 10 * g_nRowHeight);
        host->show();
        QApplication::processEvents();
        // The first move after the window got its size is ignored.
        Move(QPoint(200, 1));
    }
    void TearDown() override
    {
        host.reset();
        win.ResetCodeBlocks();
        win.DeleteLineTrees();
        buffer.Release();
        RemoveFileType(m_pType);
    }
    void Move(QPoint pt)
    {
        QMouseEvent event(QEvent::MouseMove, QPointF(pt), QPointF(host->mapToGlobal(pt)), Qt::NoButton,
                          Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(host.get(), &event);
    }
    QPoint Mark(int row) const { return QPoint(win.m_nGutterWidth - 6, row * g_nRowHeight + g_nRowHeight / 2); }

    struFileType* m_pType = nullptr;
    CDynamicBuffer buffer;
    CEditText win;
    std::unique_ptr<CEditHostWidget> host;
};

TEST_F(FoldClicks, AClickOnAMarkFoldsAndASecondUnfolds)
{
    ASSERT_TRUE(win.GetCollapseIndex()->IsInUse());
    ASSERT_EQ(win.GetLineCount(), 5);
    QTest::mouseClick(host.get(), Qt::LeftButton, Qt::NoModifier, Mark(0));
    EXPECT_EQ(win.GetLineCount(), 2);
    EXPECT_EQ(win.ShownRowToViewLine(1), 4);
    QTest::mouseClick(host.get(), Qt::LeftButton, Qt::NoModifier, Mark(0));
    EXPECT_EQ(win.GetLineCount(), 5);
    // The end mark folds the same block.
    QTest::mouseClick(host.get(), Qt::LeftButton, Qt::NoModifier, Mark(3));
    EXPECT_EQ(win.GetLineCount(), 2);
    // With the block folded only rows 0 and 1 are left, so row 3 has no mark and the unfolding
    // click goes to the opening line.
    QTest::mouseClick(host.get(), Qt::LeftButton, Qt::NoModifier, Mark(0));
    EXPECT_EQ(win.GetLineCount(), 5);
}

TEST_F(FoldClicks, TheHandOverAMarkAndTheIBeamElsewhere)
{
    EXPECT_EQ(host->cursor().shape(), Qt::IBeamCursor);
    // Row 1 is inside the block but has no mark, so the same x gives the I-beam there. The last
    // point is on a marked row, but right of the gutter.
    const struct {
        QPoint pt;
        Qt::CursorShape shape;
    } moves[] = {
        {Mark(0), Qt::PointingHandCursor}, {Mark(1), Qt::IBeamCursor}, {Mark(3), Qt::PointingHandCursor},
        {QPoint(win.m_nGutterWidth + 4, g_nRowHeight / 2), Qt::IBeamCursor},
    };
    for (const auto& m : moves) {
        Move(m.pt);
        EXPECT_EQ(host->cursor().shape(), m.shape) << m.pt.x() << "," << m.pt.y();
    }
}

} // namespace
