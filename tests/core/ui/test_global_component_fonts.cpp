/*
 * Checks the character width table and the recursive font setter of CGlobalComponentFonts with
 * real Qt fonts and widgets. Each test points g_szDataDir at its own temporary directory, so the
 * width cache is missing at the start. The cache test then takes the file through three states in
 * order, missing, valid and damaged, and each step compares with the widths measured first.
 */
#include "core/global_component.h"
#include "core/ui/global_component_fonts.h"

#include "platform/app_services.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontMetrics>
#include <QLabel>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWidget>

#include <vector>

namespace {

class FontsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_tmp.isValid());
        QDir(m_tmp.path()).mkpath("data");
        g_szDataDir = m_tmp.path() + "/data";
    }
    QString Cache() const { return g_szDataDir + "/FONT_WIDTH.DATA"; }
    QTemporaryDir m_tmp;
};

TEST_F(FontsTest, MeasuresOnceThenReadsTheCache)
{
    const QFont font("DejaVu Sans Mono", 12);
    // -1 lies outside the range checked below, so an entry left unfilled fails the test.
    std::vector<int> widths(CHAR_WIDTH_COUNT, -1);
    CGlobalComponentFonts::GetCharWidths(font, widths.data());
    ASSERT_TRUE(QFile::exists(Cache()));
    const QFontMetrics metrics(font);
    EXPECT_EQ(widths['M'], metrics.horizontalAdvance(QChar(u'M')));
    EXPECT_GT(widths['M'], 0);
    for (int w : widths)
        ASSERT_TRUE(w >= 0 && w <= 1000);

    // The cache does not name the font: a different font reads it as it is.
    std::vector<int> again(CHAR_WIDTH_COUNT, -1);
    CGlobalComponentFonts::GetCharWidths(QFont("DejaVu Sans Mono", 30), again.data());
    EXPECT_EQ(again, widths);

    // An invalid cache is measured again and rewritten.
    QFile f(Cache());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("1001|");
    f.close();
    CGlobalComponentFonts::GetCharWidths(font, again.data());
    // Units the font lacks come from fallback fonts: the fresh measurement
    // equals the first although those are loaded now.
    for (int unit = 0; unit < CHAR_WIDTH_COUNT; ++unit)
        EXPECT_EQ(again[unit], widths[unit]) << unit;
    // Loading without the measuring step shows that the file itself was mended, not just the array
    // handed back.
    std::vector<int> loaded(CHAR_WIDTH_COUNT, -1);
    EXPECT_NE(CGlobalComponent::LoadCharWidths(loaded.data()), 0);
}

TEST_F(FontsTest, SetFontRecursiveReachesEveryDescendant)
{
    QWidget top;
    auto* layout = new QVBoxLayout(&top);
    auto* inner = new QWidget;
    layout->addWidget(inner);
    auto* label = new QLabel("x", inner);
    const QFont font("DejaVu Sans Mono", 17);
    CGlobalComponentFonts::SetFontRecursive(&top, font);
    EXPECT_EQ(top.font(), font);
    EXPECT_EQ(inner->font(), font);
    EXPECT_EQ(label->font(), font);
    // An inherited font would satisfy the comparison above; this attribute tells that the label
    // was given the font itself.
    EXPECT_TRUE(label->testAttribute(Qt::WA_SetFont));
}

} // namespace

#include "tests/support/offscreen_test_main.h"
