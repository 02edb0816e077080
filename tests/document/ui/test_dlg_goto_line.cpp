// The go-to-line dialog: what the typed text gives, the empty box, the
// translated texts.

#include "../../support/offscreen_test_main.h"
#include "core/global_component.h"
#include "document/ui/dlg_goto_line.h"
#include "platform/message_box.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// What one message box was asked to show, kept for the checks.
struct Box {
    QString text, caption;
    unsigned type;
};

// Catches message boxes in a list and answers them with OK, so no real box opens and blocks a
// test.
class GoToLineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The translation map is global. Emptied, it leaves the English texts as they are, which
        // the tests compare with.
        g_mapLanguage.clear();
        SetMessageBoxHandler([this](const QString& t, const QString& c, unsigned type) {
            boxes.push_back({t, c, type});
            return IDOK;
        });
    }
    void TearDown() override
    {
        // The handler holds a pointer to this fixture, so it has to be removed before the fixture
        // is destroyed.
        SetMessageBoxHandler({});
        g_mapLanguage.clear();
    }
    std::vector<Box> boxes;
};

TEST_F(GoToLineTest, TypedTextGivesTheZeroBasedLine)
{
    // Typed text and the line it gives. Leading digits count and the rest is ignored, so "12abc"
    // is 12 and gives 11. Text without a number reads as 0, and results below zero become 0. A
    // number too large stops at INT64_MAX, from which 1 is then taken.
    const struct {
        const char* text;
        int64_t line;
    } cases[] = {
        {"1", 0},
        {"0", 0},
        {"-5", 0},
        {"12abc", 11},
        {"  7", 6},
        {"+3", 2},
        {"abc", 0},
        {"99999999999999999999", INT64_MAX - 1},
        {"-99999999999999999999", 0},
        {"9223372036854775807", INT64_MAX - 1},
    };
    for (const auto& c : cases) {
        // A value the constructor has to overwrite; starting from 0 would hide a missing reset.
        g_nGoToLine = -1;
        // Starts at 0 so that the 1 checked below comes from the ticked box.
        g_bGoToSelectLines = 0;
        CDlgGoToLine dlg;
        EXPECT_EQ(g_nGoToLine, 0) << "the constructor resets the line";
        dlg.OnInitDialog();
        dlg.show();
        auto* edit = dlg.findChild<QLineEdit*>(QString::number(IDC_GOTO_LINE));
        ASSERT_NE(edit, nullptr);
        QTest::keyClicks(edit, QString::fromLatin1(c.text));
        auto* select = dlg.findChild<QCheckBox*>(QString::number(IDC_GOTO_SELECT_LINES));
        select->setChecked(true);
        QTest::mouseClick(dlg.findChild<QPushButton*>(QString::number(IDOK)), Qt::LeftButton);
        EXPECT_EQ(dlg.result(), QDialog::Accepted) << c.text;
        EXPECT_EQ(CDlgGoToLine::GetLine(), c.line) << c.text;
        EXPECT_EQ(CDlgGoToLine::GetSelectLines(), 1) << c.text;
    }
    // Odd or overflowing text is accepted without a message; only an empty box is refused.
    EXPECT_TRUE(boxes.empty());
    // The box takes at most 20 characters.
    CDlgGoToLine dlg;
    dlg.OnInitDialog();
    auto* edit = dlg.findChild<QLineEdit*>(QString::number(IDC_GOTO_LINE));
    QTest::keyClicks(edit, QString(30, QLatin1Char('1')));
    EXPECT_EQ(edit->text().size(), 20);
}

TEST_F(GoToLineTest, EmptyBoxIsRefusedAndTheDialogStays)
{
    // Preset to 1 so that the check after Cancel can tell that the value was kept.
    g_bGoToSelectLines = 1;
    CDlgGoToLine dlg;
    dlg.OnInitDialog();
    dlg.show();
    QTest::mouseClick(dlg.findChild<QPushButton*>(QString::number(IDOK)), Qt::LeftButton);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Line number can't be empty!");
    EXPECT_EQ(boxes[0].caption, "Error");
    // The type also holds the button bits, so the icon is masked out before it is compared.
    EXPECT_EQ(boxes[0].type & MB_ICONMASK, MB_ICONERROR);
    EXPECT_TRUE(dlg.isVisible());
    // Cancel keeps the last box value for the next dialog.
    QTest::mouseClick(dlg.findChild<QPushButton*>(QString::number(IDCANCEL)), Qt::LeftButton);
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    EXPECT_EQ(CDlgGoToLine::GetSelectLines(), 1);
}

TEST_F(GoToLineTest, TitleTextsAndMessageAreTranslated)
{
    const char* const texts[] = {"Go to", "Please input line number:",
                                 "Select lines between current line and the target line", "OK", "Cancel",
                                 "Line number can't be empty!", "Error"};
    // Maps each English text to itself with "T:" in front, so a text that skipped translation is
    // missing the prefix. The map is filled before OnInitDialog, which sets the texts.
    for (const char* psz : texts)
        g_mapLanguage.insert(QString::fromLatin1(psz), QStringLiteral("T:") + QString::fromLatin1(psz));
    CDlgGoToLine dlg;
    dlg.OnInitDialog();
    dlg.show();
    EXPECT_EQ(dlg.windowTitle(), "T:Go to");
    EXPECT_EQ(dlg.findChild<QLabel*>(QString::number(IDC_GOTO_PROMPT))->text(), "T:Please input line number:");
    EXPECT_EQ(dlg.findChild<QCheckBox*>(QString::number(IDC_GOTO_SELECT_LINES))->text(),
              "T:Select lines between current line and the target line");
    EXPECT_EQ(dlg.findChild<QPushButton*>(QString::number(IDOK))->text(), "T:OK");
    EXPECT_EQ(dlg.findChild<QPushButton*>(QString::number(IDCANCEL))->text(), "T:Cancel");
    // Called directly with the box still empty, to bring up the error message in its translated
    // form.
    dlg.OnOK();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "T:Line number can't be empty!");
    EXPECT_EQ(boxes[0].caption, "T:Error");
}

} // namespace
