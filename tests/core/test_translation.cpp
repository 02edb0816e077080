/*
 * Checks translation from a "<<>>" separated properties file, from choosing the language to
 * lookup, format checking and XML escaping. Each test writes its language files into the sandbox
 * program folder, calls LoadLanguageFile and then looks texts up. The settings, the language map
 * and the translator hook are process-wide, so the fixture resets them around each test.
 */
#include "core/global_component.h"
#include "tests/support/sandbox_home.h"

#include "platform/app_services.h"
#include "platform/message_box.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>


namespace {

class TranslationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_tmp.isValid());
        UseSandboxHome(m_tmp.path());
        g_mapConfig.clear();
        // The flag is cleared along with the map, so that settings from an earlier test do not
        // count as loaded.
        g_bConfigLoaded = 0;
        g_mapLanguage.clear();
        Write(g_szDataDir + "/CONFIG.DATA", "");
    }

    void TearDown() override
    {
        // Both hooks outlive a test. A translator left installed would break the test that expects
        // platform texts to be unchanged before loading.
        SetMessageBoxHandler({});
        SetTextTranslator(nullptr);
    }

    static void Write(const QString& path, const QByteArray& bytes)
    {
        QFile f(path);
        // A failed ASSERT returns only from this helper, so the calling test carries on.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }

    void WriteLanguage(const QString& name, const QByteArray& bytes)
    {
        Write(g_szProgramDir + "/" + name + ".properties", bytes);
    }

    QTemporaryDir m_tmp;
};

TEST_F(TranslationTest, EmptyLanguageSettingReadsEnglish)
{
    // SetUp left CONFIG.DATA empty, so no language is chosen and the French file must be ignored.
    WriteLanguage("English", "Open<<>>Open...\r\n");
    WriteLanguage("French", "Open<<>>Ouvrir\r\n");
    EXPECT_EQ(CGlobalComponent::TranslateText("Open"), "Open");  // nothing loaded yet
    CGlobalComponent::LoadLanguageFile();
    EXPECT_EQ(CGlobalComponent::TranslateText("Open"), "Open...");
}

TEST_F(TranslationTest, ChosenLanguageIsReadFromProgramFolder)
{
    WriteLanguage("French", "Open<<>>Ouvrir\r\n");
    CGlobalComponent::SetConfigValue(g_strLanguageKey, "French");
    EXPECT_EQ(g_strLanguageKey, "LANGUAGE_NAME");
    CGlobalComponent::LoadLanguageFile();
    EXPECT_EQ(CGlobalComponent::TranslateText("Open"), "Ouvrir");
}

TEST_F(TranslationTest, LookupIsExactAndFallsBackToEnglish)
{
    // The byte order mark must not become part of the key "Open". "Split" is cut at its first
    // separator, and the line without one does not stop "Exit" from loading.
    WriteLanguage("English",
                  "\xEF\xBB\xBF"
                  "Open<<>>Ouvrir\r\n"
                  "Close<<>>\r\n"
                  "Save<<>>Sauver\r\n"
                  "Save<<>>Enregistrer\r\n"
                  "Split<<>>a<<>>b\r\n"
                  "no separator line\r\n"
                  "Exit<<>>Quitter");
    CGlobalComponent::LoadLanguageFile();
    const struct {
        const char* english;
        QString expected;
    } cases[] = {
        {"Open", "Ouvrir"},
        {"open", "open"},
        {"Open ", "Open "},
        {"Close", "Close"},  // empty translation
        {"Save", "Enregistrer"},  // the later line wins
        {"Split", "a<<>>b"},
        {"Exit", "Quitter"},  // last line without line end
        {"Unknown", "Unknown"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CGlobalComponent::TranslateText(c.english), c.expected) << c.english;
}

TEST_F(TranslationTest, TranslatedFormatsMustKeepTheConversions)
{
    // A translation counts only if its conversions match the source in kind and order: %d then %s
    // stays valid after rewording, but %s in place of %d, or an added %s, makes the lookup return
    // the source text.
    WriteLanguage("English",
                  "Invalid XML file \"%s\"!<<>>Fichier XML \"%s\" invalide !\n"
                  "Line %d of %s<<>>%d: %s\n"
                  "Found %d items<<>>Trouve %s elements\n"
                  "Done<<>>Fini %s\n"
                  "%I64d bytes<<>>%I64d octets\n");
    CGlobalComponent::LoadLanguageFile();
    EXPECT_EQ(CGlobalComponent::TranslateText("Invalid XML file \"%s\"!"),
              "Fichier XML \"%s\" invalide !");
    EXPECT_EQ(CGlobalComponent::TranslateText("Line %d of %s"), "%d: %s");
    EXPECT_EQ(CGlobalComponent::TranslateText("Found %d items"), "Found %d items");
    EXPECT_EQ(CGlobalComponent::TranslateText("Done"), "Done");
    EXPECT_EQ(CGlobalComponent::TranslateText("%I64d bytes"), "%I64d octets");
}

TEST_F(TranslationTest, TextForXmlIsEscapedOnce)
{
    // The "&lt;" here is plain text, so its ampersand is escaped too and the result is "&amp;lt;".
    WriteLanguage("English", "Find<<>>Cherche \"&\" <ici>\nKeep<<>>a &lt; b\n");
    CGlobalComponent::LoadLanguageFile();
    EXPECT_EQ(CGlobalComponent::TranslateTextForXml("Find"),
              "Cherche &quot;&amp;&quot; &lt;ici&gt;");
    EXPECT_EQ(CGlobalComponent::TranslateTextForXml("Keep"), "a &amp;lt; b");
    // A text without a translation is escaped as well.
    EXPECT_EQ(CGlobalComponent::TranslateTextForXml("R&D \"x\""), "R&amp;D &quot;x&quot;");
}

TEST_F(TranslationTest, PlatformTextsGoThroughTheLookupAfterLoading)
{
    WriteLanguage("English", "Error<<>>Erreur\n");
    EXPECT_EQ(::TranslateText("Error"), "Error");
    CGlobalComponent::LoadLanguageFile();
    EXPECT_EQ(::TranslateText("Error"), "Erreur");
}

TEST_F(TranslationTest, MissingLanguageFileLeavesEnglish)
{
    // No such file is written, so the map stays empty and lookups return their own key.
    CGlobalComponent::SetConfigValue(g_strLanguageKey, "Klingon");
    CGlobalComponent::LoadLanguageFile();
    EXPECT_TRUE(g_mapLanguage.isEmpty());
    EXPECT_EQ(CGlobalComponent::TranslateText("Open"), "Open");
}

} // namespace
