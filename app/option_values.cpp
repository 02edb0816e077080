/*
 * Turns the text of stored settings into range-checked values. Each setting is fetched by key
 * through the caller's lookup and tested against its own limits, so a number out of range is
 * replaced, not reported. No state is kept between calls; the hex line width alone falls back on a
 * value passed in.
 */
#include "app/option_values.h"

#include "core/app_settings.h"

namespace {

bool StartsWith(const QString& strValue, char16_t c) { return strValue.startsWith(QChar(c)); }

} // namespace

struOptionValues ReadOptionValues(const ConfigLookup& config, int nHexBytesPerLineInForce)
{
    const auto value = [&config](const char* pszKey) { return config(QString::fromLatin1(pszKey)); };
    struOptionValues v;
    // Only a leading capital N turns this off, so a missing value means on; the four flags below
    // need a leading capital Y, so missing means off.
    v.bShowLineNumbers = StartsWith(value("SHOW_LINE_NUMBERS"), u'N') ? 0 : 1;
    v.bEnableWordWrapByDefault = StartsWith(value("ENABLE_WORD_WRAP_BY_DEFAULT"), u'Y') ? 1 : 0;
    v.bReplaceAllInQuickMode = StartsWith(value("REPLACE_ALL_IN_QUICK_MODE"), u'Y') ? 1 : 0;
    v.bCmpCompareMd5Values = StartsWith(value("CMP_COMPARE_MD5_VALUES"), u'Y') ? 1 : 0;
    v.bTextShowHiddenCharacters = StartsWith(value("TEXT_SHOW_HIDDEN_CHARACTERS"), u'Y') ? 1 : 0;

    QString strValue = value("CMP_PREFETCHING_LINE_NUMBER");
    // Compared unsigned: a negative number is out of range too.
    const auto nPrefetch = static_cast<uint64_t>(strValue.isEmpty() ? 1000000 : ReadWholeNumber(strValue));
    v.nCmpPrefetchingLineNumber =
        nPrefetch < 1000 || nPrefetch > 1000000000000000000ULL ? 1000000 : static_cast<int64_t>(nPrefetch);

    strValue = value("MAX_FILE_SIZE_FOR_CODE_COLLAPSE");
    const int64_t nCollapse = strValue.isEmpty() ? 1000000 : ReadWholeNumber(strValue);
    v.nMaxFileSizeForCodeCollapse = nCollapse < 0 || nCollapse > 10000000000LL ? 1000000 : nCollapse;

    v.nHexBytesPerLine = nHexBytesPerLineInForce;
    strValue = value("HEX_BYTES_PER_LINE");
    // The length is tested before the number is read, so "00016" keeps the width in force.
    if (!strValue.isEmpty() && strValue.size() <= 4) {
        const int64_t n = ReadWholeNumber(strValue);
        if (n >= 1 && n <= 99)
            v.nHexBytesPerLine = static_cast<int>(n);
    }

    strValue = value("SFTP_TIME_OUT");
    const int64_t nTimeOut = strValue.isEmpty() ? 60 : ReadWholeNumber(strValue);
    v.nSftpTimeOut = nTimeOut < 1 ? 60 : nTimeOut;
    return v;
}
