#include "core/global_component.h"
#include "editor/edit_base.h"
#include "editor/ui/editor_font.h"
#include "platform/app_services.h"

#include <QFile>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

const QString kFace = QStringLiteral("DejaVu Sans Mono");

int TableWidth(const QString& text)
{
    int n = 0;
    for (QChar c : text)
        n += g_anCharWidth[c.unicode()];
    return n;
}

class EditorFont : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_bConfigLoaded = 1;
        g_mapConfig.insert(QStringLiteral("TAB_SIZE"), QStringLiteral("8"));
        QFile::remove(g_szDataDir + QStringLiteral("/FONT_WIDTH.DATA"));
    }
};

// The first test to measure: Qt loads an engine per script once a process.
TEST_F(EditorFont, MeasuringEveryUnitWarnsOfNothing)
{
    static QStringList messages;
    messages.clear();
    const QtMessageHandler old = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& text) { messages << text; });
    const int nMade = CSetFont(-17, 400, 0, 0, QStringLiteral("Courier New"));
    const QFont font = MakeEditorFont(-17, 400, 0, QStringLiteral("Courier New"));
    qInstallMessageHandler(old);
    EXPECT_EQ(nMade, 1);
    EXPECT_EQ(messages.join('\n').toStdString(), "");
    // A unit of a script no installed font shapes (or the one that does)
    // still gets a width, as Qt draws it.
    EXPECT_GT(g_anCharWidth[0x0915], 0); // Devanagari ka
    EXPECT_EQ(g_anCharWidth[0x0941], 0); // a vowel sign drawn on its consonant
    EXPECT_EQ(g_anCharWidth[u'a'], QFontMetrics(font).horizontalAdvance(QChar(u'a')));
    QFile::remove(g_szDataDir + QStringLiteral("/FONT_WIDTH.DATA"));
}

TEST_F(EditorFont, TablesMatchThePinnedFont)
{
    ASSERT_EQ(CSetFont(-14, 400, 0, 0, kFace), 1);
    ASSERT_NE(GetEditorFont(), nullptr);
    EXPECT_EQ(GetEditorFont(), g_fontEditor.get());
    const QFont font = *GetEditorFont();
    EXPECT_EQ(QFontInfo(font).family(), kFace);
    EXPECT_FALSE(font.kerning());
    const QFontMetrics fm(font);

    EXPECT_EQ(g_nRowHeight, fm.height() + std::max(0, fm.leading()));
    EXPECT_EQ(g_anCharWidth[u'a'], fm.horizontalAdvance(QChar(u'a')));
    EXPECT_GT(g_anCharWidth[u'a'], 0);
    EXPECT_EQ(g_nSpaceWidth, fm.horizontalAdvance(QChar(u' ')));
    EXPECT_EQ(g_nTabPixelWidth, 8 * g_nSpaceWidth);
    EXPECT_EQ(g_anCharWidth[u'\t'], g_nTabPixelWidth);
    for (char16_t u : {u'\r', u'\n', char16_t(0xFEFF), char16_t(0xFFFE), char16_t(0xDC00), char16_t(0xDFFF)})
        EXPECT_EQ(g_anCharWidth[u], 0) << int(u);
    int nDigit = 0;
    for (QChar c : QStringLiteral("0123456789ABCDEF"))
        nDigit = std::max(nDigit, fm.horizontalAdvance(c));
    EXPECT_EQ(g_nDigitWidth, nDigit);
    EXPECT_EQ(g_nSmallRowHeight, std::min(12, g_nRowHeight));

    // Drawn widths are the table's sums, also past ASCII and for a pair.
    const QString text = QStringLiteral("int x = 0; // caf\u00E9 \u20AC \u0416\u0436 www.iii");
    EXPECT_EQ(TableWidth(text), fm.horizontalAdvance(text));
    const QString pair = QString::fromUtf16(u"\U0001F600");
    EXPECT_EQ(TableWidth(pair), fm.horizontalAdvance(QString(pair[0]) + QChar(char16_t(0xDC00))));
}

// A proportional face kerns "AV" and joins "ffi" when allowed; the editor
// font must do neither, or drawn rows and the table disagree.
TEST_F(EditorFont, ProportionalFaceNeitherKernsNorJoins)
{
    ASSERT_EQ(CSetFont(-15, 400, 0, 0, QStringLiteral("DejaVu Sans")), 1);
    const QFontMetrics fm(*GetEditorFont());
    for (const QString& text : {QStringLiteral("AVAV To Wo"), QStringLiteral("office fluffy"),
                                QStringLiteral("Tf.y,r. LT\u00C5V")})
        EXPECT_EQ(TableWidth(text), fm.horizontalAdvance(text)) << text.toStdString();
}

TEST_F(EditorFont, WidthsComeFromTheCacheOnTheNextFont)
{
    ASSERT_EQ(CSetFont(-14, 400, 0, 0, kFace), 1);
    EXPECT_TRUE(QFile::exists(g_szDataDir + QStringLiteral("/FONT_WIDTH.DATA")));
    const int nWidthA = g_anCharWidth[u'a'];
    // The cache does not name its font: it is read even for another size
    // (the font command deletes it first).
    ASSERT_EQ(CSetFont(-28, 400, 0, 0, kFace), 1);
    EXPECT_EQ(g_anCharWidth[u'a'], nWidthA);
    EXPECT_GT(g_nRowHeight, 20);
}

TEST_F(EditorFont, HeightsFollowTheStoredForm)
{
    const QFont em = MakeEditorFont(-20, 700, 1, kFace);
    EXPECT_EQ(em.pixelSize(), 20);
    EXPECT_TRUE(em.italic());
    EXPECT_EQ(em.weight(), QFont::Bold);
    const QFont cell = MakeEditorFont(20, 0, 0, kFace);
    EXPECT_NEAR(QFontMetrics(cell).height(), 20, 1);
    EXPECT_EQ(cell.weight(), QFont::Normal);
}

// Missing faces fall back to a fixed-pitch face, CJK to a font that has it;
// an installed proportional face that the user chose stays.
TEST_F(EditorFont, MissingFacesFallBackToFixedPitchAndCjkIsFound)
{
    for (const QString& face : {QStringLiteral("Courier New"), QStringLiteral("No Such Face 42")})
        EXPECT_TRUE(QFontInfo(MakeEditorFont(-14, 400, 0, face)).fixedPitch()) << face.toStdString();
    EXPECT_EQ(QFontInfo(MakeEditorFont(-14, 400, 0, QStringLiteral("DejaVu Sans"))).family(),
              QStringLiteral("DejaVu Sans"));

    const QString line = QStringLiteral("ab \u4E2D\u6587\u5B57 \u65E5\u672C\u8A9E \uD55C\uAE00");
    QTextLayout layout(line, MakeEditorFont(-14, 400, 0, QStringLiteral("Courier New")));
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    int nFound = 0;
    for (const QGlyphRun& run : layout.glyphRuns()) {
        const QFontMetrics fallback(QFont(run.rawFont().familyName()));
        for (quint32 glyph : run.glyphIndexes())
            EXPECT_NE(glyph, 0u) << run.rawFont().familyName().toStdString();
        for (QChar c : line)
            if (c.unicode() >= 0x3000 && run.rawFont().supportsCharacter(c)) {
                EXPECT_TRUE(fallback.inFontUcs4(c.unicode()));
                ++nFound;
            }
    }
    EXPECT_GE(nFound, 6); // the Chinese and Japanese ones at least
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    if (!home.isValid())
        return 2;
    for (const char* var : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"})
        setenv(var, home.path().toLocal8Bit().constData(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    if (!InitAppFolders())
        return 2;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
