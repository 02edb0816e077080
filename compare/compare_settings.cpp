/*
 * Loads the compare settings from the configuration into global variables and writes the values
 * used back to the configuration map, so that both agree. The globals start with defaults, which
 * hold until ReadCompareSettings has run.
 */
#include "compare/compare_settings.h"

#include "core/global_component.h"

#include <QString>

int64_t g_nCmpPrefetchingLineNumber = CMP_DEFAULT_PREFETCHING_LINE_NUMBER;
int64_t g_nCmpCapacityToPrefetching = CMP_DEFAULT_CAPACITY_TO_PREFETCHING;
int g_bCmpCompareMd5Values = 0;
int g_nCmpMd5KeyLength = CMP_DEFAULT_MD5_KEY_LENGTH;

namespace {

// A decimal value within [nMin, nMax], or nDefault; the value used goes
// back into the map.
int64_t ReadNumber(const char* pszKey, int64_t nDefault, int64_t nMin, int64_t nMax)
{
    const QString strKey = QLatin1String(pszKey);
    bool bOk = false;
    int64_t nValue = CGlobalComponent::GetConfigValue(strKey).trimmed().toLongLong(&bOk);
    // Missing or malformed text fails the conversion and gives the default. So does a number out
    // of range; it is not clamped to the nearer limit.
    if (!bOk || nValue < nMin || nValue > nMax)
        nValue = nDefault;
    g_mapConfig.insert(strKey, QString::number(nValue));
    return nValue;
}

}  // namespace

void ReadCompareSettings()
{
    g_nCmpPrefetchingLineNumber =
        ReadNumber("CMP_PREFETCHING_LINE_NUMBER", CMP_DEFAULT_PREFETCHING_LINE_NUMBER,
                   CMP_MIN_PREFETCHING_LINE_NUMBER, CMP_MAX_PREFETCHING_LINE_NUMBER);
    g_nCmpCapacityToPrefetching =
        ReadNumber("CMP_CAPACITY_TO_PREFETCHING_LINE_NUMBER", CMP_DEFAULT_CAPACITY_TO_PREFETCHING,
                   CMP_MIN_CAPACITY_TO_PREFETCHING, CMP_MAX_CAPACITY_TO_PREFETCHING);

    const QString strMd5Key = QStringLiteral("CMP_COMPARE_MD5_VALUES");
    const QString strMd5 = CGlobalComponent::GetConfigValue(strMd5Key);
    // The test is case sensitive: "Yes" turns the option on, "y" leaves it off and is stored as
    // "N".
    g_bCmpCompareMd5Values = strMd5.startsWith(QLatin1Char('Y')) ? 1 : 0;
    if (!g_bCmpCompareMd5Values)
        g_mapConfig.insert(strMd5Key, QStringLiteral("N"));

    // The value is narrowed to int, so its upper limit must fit one.
    g_nCmpMd5KeyLength = int(ReadNumber("CMP_MD5_KEY_LENGTH", CMP_DEFAULT_MD5_KEY_LENGTH,
                                        CMP_MIN_MD5_KEY_LENGTH, CMP_MAX_MD5_KEY_LENGTH));
}
