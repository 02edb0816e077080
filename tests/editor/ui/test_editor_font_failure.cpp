#include "editor/edit_base.h"
#include "editor/ui/editor_font.h"
#include "platform/message_box.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Without the GUI application no font can be made: the error is shown and
// the font and tables in use stay.
TEST(EditorFontFailure, KeepsTheOldFontAndTables)
{
    std::vector<int> widths(CHAR_WIDTH_TABLE_SIZE, 9);
    ApplyCharWidthTable(widths.data(), 15, 4);

    QString strShown;
    unsigned nType = 0;
    SetMessageBoxHandler([&](const QString& text, const QString&, unsigned type) {
        strShown = text;
        nType = type;
        return IDOK;
    });
    EXPECT_EQ(CSetFont(-14, 400, 0, 0, QStringLiteral("DejaVu Sans Mono")), 0);
    SetMessageBoxHandler(nullptr);

    EXPECT_EQ(strShown, QStringLiteral("Exception in CSetFont()."));
    EXPECT_EQ(nType & MB_ICONMASK, MB_ICONERROR);
    EXPECT_EQ(GetEditorFont(), nullptr);
    EXPECT_EQ(g_anCharWidth[u'a'], 9);
    EXPECT_EQ(g_nRowHeight, 15);
    EXPECT_EQ(g_nTabPixelWidth, 36);
}

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
