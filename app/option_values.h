#pragma once

#include <QString>

#include <cstdint>
#include <functional>

// The settings of the options sheet that take effect at once, as read back
// after it closed with OK (the line index's mode and node size come from
// LoadDynamicTreeSettings).
struct struOptionValues {
    int bShowLineNumbers = 1;
    int bEnableWordWrapByDefault = 0;
    int bReplaceAllInQuickMode = 0;
    int bCmpCompareMd5Values = 0;
    int bTextShowHiddenCharacters = 0;
    int64_t nCmpPrefetchingLineNumber = 1000000;
    int64_t nMaxFileSizeForCodeCollapse = 1000000;
    int nHexBytesPerLine = 16;
    int64_t nSftpTimeOut = 60;
};

// The value of a setting; empty when missing.
using ConfigLookup = std::function<QString(const QString& strKey)>;

// The values from the settings within their ranges: an out-of-range or
// missing number gives its default, except HEX_BYTES_PER_LINE, which keeps
// nHexBytesPerLineInForce unless it is 1 to 4 characters for 1 to 99.
struOptionValues ReadOptionValues(const ConfigLookup& config, int nHexBytesPerLineInForce);
