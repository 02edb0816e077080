/*
 * Runs the font settings code on FONT.XML and PRINT_FONT.XML in a temporary home, then compares
 * the files left on disk and the values read from them. The tests put down good, bad or no files
 * and see whether they are kept or replaced by the default font. FONT_WIDTH.DATA acts as a
 * witness: it is written beforehand and must vanish when the editor font is reset. The font
 * globals outlive a test, so TearDown resets the settings.
 */
#include "app/font_file.h"

#include "core/app_settings.h"
#include "core/xml_parser.h"
#include "platform/app_services.h"
#include "tests/support/file_bytes.h"
#include "tests/support/message_recorder.h"
#include "tests/support/sandbox_home.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

// Global like QString itself, so that GoogleTest's argument-dependent lookup finds it.
void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

// Compared byte for byte, so attribute order, quoting and the absence of a final line end all
// count.
const QByteArray kDefaultFile = "<CV Name=\"Courier New\" Weight=\"400\" Italic=\"0\" Height=\"-13\" CharSet=\"0\"/>";

class FontFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_tmp.isValid());
        UseSandboxHome(m_tmp.path());
    }
    void TearDown() override { ResetAppSettings(); }

    // Reads g_szDataDir at the time of the call, so the name follows the sandbox set up for the
    // current test.
    static QString Data(const char* name) { return g_szDataDir + u'/' + QLatin1String(name); }
    // Its element name and its face, weight, italic and character set differ from the default
    // file's, so a kept file cannot be mistaken for a rewritten one.
    static QByteArray FontFile(int height)
    {
        return "<FONT Name=\"DejaVu Sans Mono\" Weight=\"700\" Italic=\"1\" Height=\"" + QByteArray::number(height) +
               "\" CharSet=\"2\"/>";
    }

    QTemporaryDir m_tmp;
};

TEST_F(FontFileTest, MissingFilesAreWrittenWithTheDefaultFont)
{
    WriteFileBytes(Data("FONT_WIDTH.DATA"), "8|");
    ReadFontSettings();
    EXPECT_EQ(ReadFileBytes(Data("FONT.XML")), kDefaultFile);
    EXPECT_EQ(ReadFileBytes(Data("PRINT_FONT.XML")), kDefaultFile);
    EXPECT_FALSE(QFile::exists(Data("FONT_WIDTH.DATA")));
    for (int entry : {FONT_ENTRY_EDITOR, FONT_ENTRY_PRINT}) {
        EXPECT_EQ(g_strFontFace[entry], QStringLiteral("Courier New"));
        EXPECT_EQ(g_nFontWeight[entry], 400);
        EXPECT_EQ(g_bFontItalic[entry], 0);
        EXPECT_EQ(g_nFontHeight[entry], -13);
        EXPECT_EQ(g_nFontCharSet[entry], 0);
    }
}

// A height in the range replaces the whole font, not the height alone: 7 gives Courier New, weight
// 400 and height -13, while 8 and -8 keep all their values.
TEST_F(FontFileTest, HeightsFromMinusSevenToSevenAreReplaced)
{
    const struct {
        int height;
        bool kept;
    } cases[] = {{7, false}, {-7, false}, {0, false}, {8, true}, {-8, true}, {-20, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.height);
        WriteFileBytes(Data("FONT.XML"), FontFile(c.height));
        WriteFileBytes(Data("PRINT_FONT.XML"), FontFile(c.height));
        // Written again in each round because a reset removes it; otherwise the kept heights that
        // follow would find it gone.
        WriteFileBytes(Data("FONT_WIDTH.DATA"), "8|");
        ReadFontSettings();
        EXPECT_EQ(QFile::exists(Data("FONT_WIDTH.DATA")), c.kept);
        EXPECT_EQ(ReadFileBytes(Data("FONT.XML")), c.kept ? FontFile(c.height) : kDefaultFile);
        EXPECT_EQ(ReadFileBytes(Data("PRINT_FONT.XML")), c.kept ? FontFile(c.height) : kDefaultFile);
        for (int entry : {FONT_ENTRY_EDITOR, FONT_ENTRY_PRINT}) {
            EXPECT_EQ(g_nFontHeight[entry], c.kept ? c.height : -13);
            EXPECT_EQ(g_strFontFace[entry], c.kept ? QStringLiteral("DejaVu Sans Mono") : QStringLiteral("Courier New"));
            EXPECT_EQ(g_nFontWeight[entry], c.kept ? 700 : 400);
            EXPECT_EQ(g_bFontItalic[entry], c.kept ? 1 : 0);
            EXPECT_EQ(g_nFontCharSet[entry], c.kept ? 2 : 0);
        }
    }
}

TEST_F(FontFileTest, OnlyTheEditorFontResetDropsTheWidthCache)
{
    // Height -16 is outside the replaced range, so the editor font stays and its width cache with
    // it.
    WriteFileBytes(Data("FONT.XML"), FontFile(-16));
    WriteFileBytes(Data("FONT_WIDTH.DATA"), "8|");
    ReadFontSettings();   // PRINT_FONT.XML is missing and reset
    EXPECT_TRUE(QFile::exists(Data("FONT_WIDTH.DATA")));
    EXPECT_EQ(ReadFileBytes(Data("PRINT_FONT.XML")), kDefaultFile);
}

TEST_F(FontFileTest, AnUnreadableFileIsReportedAndReset)
{
    MessageRecorder boxes;
    // The element is never closed. Although the height -16 can be read, the result must be the
    // default -13, with nothing taken from the broken file.
    WriteFileBytes(Data("FONT.XML"), "<CV Name=\"x\" Height=\"-16\"");
    struFontValues values;
    EXPECT_EQ(ReadFontFile(Data("FONT.XML"), values, QString()), 0);
    EXPECT_EQ(values.m_nHeight, -13);
    EXPECT_EQ(ReadFileBytes(Data("FONT.XML")), kDefaultFile);
    ASSERT_EQ(boxes.texts.size(), 1);
    EXPECT_TRUE(boxes.texts[0].startsWith(QStringLiteral("Invalid XML file"))) << boxes.texts[0].toStdString();
}

TEST_F(FontFileTest, FaceNamesAreEscapedAndReadBack)
{
    // The face holds the characters that XML needs escaped. Escaping "&" after the quotes would
    // turn "&quot;" into "&amp;quot;" and the name would not read back.
    const struFontValues face{QStringLiteral("A&B \"Mono\" <1>"), 400, 0, -12, 0};
    EXPECT_EQ(FontFileText(face),
              QStringLiteral("<CV Name=\"A&amp;B &quot;Mono&quot; &lt;1&gt;\" Weight=\"400\" Italic=\"0\" "
                             "Height=\"-12\" CharSet=\"0\"/>"));
    ASSERT_EQ(WriteFontFile(Data("PRINT_FONT.XML"), face), 1);
    struFontValues back;
    EXPECT_EQ(ReadFontFile(Data("PRINT_FONT.XML"), back, QString()), 1);
    EXPECT_EQ(back.m_strFace, face.m_strFace);
    EXPECT_EQ(back.m_nHeight, -12);
}

}  // namespace
