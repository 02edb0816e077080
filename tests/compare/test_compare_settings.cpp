/*
 * Checks how ReadCompareSettings turns four stored settings into the globals of the compare, and
 * what it puts back into the settings. A test writes CONFIG.DATA in the sandbox, or leaves it out,
 * calls ReadCompareSettings and looks at the globals and at GetConfigValue. A value out of range
 * gives way to its default in both places, but the file itself changes only with the next
 * SetConfigValue.
 */
#include "compare/compare_settings.h"
#include "core/global_component.h"
#include "tests/support/config_sandbox.h"

#include <gtest/gtest.h>

#include <QFile>

namespace {

class CompareSettingsTest : public ConfigSandboxTest {
protected:
    void WriteConfig(const QByteArray& text)
    {
        QFile f(g_szDataDir + "/CONFIG.DATA");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }

    QByteArray ReadConfig() const
    {
        // A file that cannot be opened reads as empty.
        QFile f(g_szDataDir + "/CONFIG.DATA");
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

TEST_F(CompareSettingsTest, MissingSettingsTakeTheDefaults)
{
    ReadCompareSettings();
    EXPECT_EQ(g_nCmpPrefetchingLineNumber, 1000000);
    EXPECT_EQ(g_nCmpCapacityToPrefetching, 3);
    EXPECT_EQ(g_bCmpCompareMd5Values, 0);
    EXPECT_EQ(g_nCmpMd5KeyLength, 32);
    EXPECT_EQ(CGlobalComponent::GetConfigValue("CMP_PREFETCHING_LINE_NUMBER"), "1000000");
    EXPECT_EQ(CGlobalComponent::GetConfigValue("CMP_CAPACITY_TO_PREFETCHING_LINE_NUMBER"), "3");
    EXPECT_EQ(CGlobalComponent::GetConfigValue("CMP_COMPARE_MD5_VALUES"), "N");
    EXPECT_EQ(CGlobalComponent::GetConfigValue("CMP_MD5_KEY_LENGTH"), "32");
}

TEST_F(CompareSettingsTest, ValuesInRangeAreUsedAndOthersTakeTheDefault)
{
    struct Case {
        const char* prefetch;
        const char* capacity;
        const char* md5;
        const char* keyLength;
        int64_t nPrefetch, nCapacity;
        int bDigest, nKeyLength;
        const char* storedMd5;
    };
    // The first two rows sit on the limits that are still accepted, 1000 to 10^18, 2 to 100 and 4
    // to 32; the next two are one step outside them. Text such as 12abc or an empty value counts
    // as out of range, while blanks around 5000 are ignored. Y and Yes switch the digests on and
    // keep their spelling; y, N, no and an empty value give N.
    const Case cases[] = {
        {"1000", "2", "Y", "4", 1000, 2, 1, 4, "Y"},
        {"1000000000000000000", "100", "Yes", "32", 1000000000000000000LL, 100, 1, 32, "Yes"},
        {"999", "1", "y", "3", 1000000, 3, 0, 32, "N"},
        {"1000000000000000001", "101", "N", "33", 1000000, 3, 0, 32, "N"},
        {"12abc", "-3", "", "", 1000000, 3, 0, 32, "N"},
        {" 5000 ", "7", "no", "16", 5000, 7, 0, 16, "N"},
    };
    for (const Case& c : cases) {
        // Clearing the map and the loaded flag makes the next read take the file of this pass;
        // otherwise the values of the pass before would remain.
        g_mapConfig.clear();
        g_bConfigLoaded = 0;
        WriteConfig(QByteArray("CMP_PREFETCHING_LINE_NUMBER<<>>") + c.prefetch +
                    "\r\nCMP_CAPACITY_TO_PREFETCHING_LINE_NUMBER<<>>" + c.capacity +
                    "\r\nCMP_COMPARE_MD5_VALUES<<>>" + c.md5 + "\r\nCMP_MD5_KEY_LENGTH<<>>" + c.keyLength + "\r\n");
        ReadCompareSettings();
        EXPECT_EQ(g_nCmpPrefetchingLineNumber, c.nPrefetch) << c.prefetch;
        EXPECT_EQ(g_nCmpCapacityToPrefetching, c.nCapacity) << c.capacity;
        EXPECT_EQ(g_bCmpCompareMd5Values, c.bDigest) << c.md5;
        EXPECT_EQ(g_nCmpMd5KeyLength, c.nKeyLength) << c.keyLength;
        // The values used go back into the settings.
        EXPECT_EQ(CGlobalComponent::GetConfigValue("CMP_PREFETCHING_LINE_NUMBER"),
                  QString::number(c.nPrefetch));
        EXPECT_EQ(CGlobalComponent::GetConfigValue("CMP_CAPACITY_TO_PREFETCHING_LINE_NUMBER"),
                  QString::number(c.nCapacity));
        EXPECT_EQ(CGlobalComponent::GetConfigValue("CMP_COMPARE_MD5_VALUES"), c.storedMd5);
        EXPECT_EQ(CGlobalComponent::GetConfigValue("CMP_MD5_KEY_LENGTH"), QString::number(c.nKeyLength));
    }
}

TEST_F(CompareSettingsTest, CorrectedValuesReachTheFileWithTheNextWrite)
{
    // 5 is below the smallest accepted value of 1000 and "maybe" is neither Y nor Yes, so both are
    // corrected; the other two settings are missing and get their defaults.
    WriteConfig("CMP_PREFETCHING_LINE_NUMBER<<>>5\r\nCMP_COMPARE_MD5_VALUES<<>>maybe\r\n");
    ReadCompareSettings();
    // Nothing is written at start-up...
    EXPECT_EQ(ReadConfig(), "CMP_PREFETCHING_LINE_NUMBER<<>>5\r\nCMP_COMPARE_MD5_VALUES<<>>maybe\r\n");
    // ...but the next setting that is stored takes them along.
    CGlobalComponent::SetConfigValue("TAB_SIZE", "8");
    const QByteArray file = ReadConfig();
    EXPECT_TRUE(file.contains("CMP_PREFETCHING_LINE_NUMBER<<>>1000000\r\n")) << file.constData();
    EXPECT_TRUE(file.contains("CMP_CAPACITY_TO_PREFETCHING_LINE_NUMBER<<>>3\r\n")) << file.constData();
    EXPECT_TRUE(file.contains("CMP_COMPARE_MD5_VALUES<<>>N\r\n")) << file.constData();
    EXPECT_TRUE(file.contains("CMP_MD5_KEY_LENGTH<<>>32\r\n")) << file.constData();
}

}  // namespace
