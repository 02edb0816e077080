#include "core/app_settings.h"

#include <cstdint>

int g_nTabSize;
int g_nIndentSize;
int g_nBackupOption;
QString g_szBackupDir;
int g_bEnableWordWrapByDefault;
int g_bMouseWheelOverHorizontalBar;
int g_bReplaceAllInQuickMode;
int g_nCmpMd5KeyLength;
int g_bCmpCompareMd5Values;
int64_t g_nCmpPrefetchingLineNumber;
int g_nCmpCapacityToPrefetchingLineNumber;
int g_bShowFullPathInDocumentTitle;
int g_nRetryTimesWhenUploadDownloadFailure;
int g_bDoubleClickTabToCloseFile;
int g_bAdjustInputEncodingInHexMode;
int64_t g_nSftpTimeOut;
int g_bKeepFocusOnFindPanel;

QString g_strFontFace[2];
int g_nFontWeight[2];
int g_bFontItalic[2];
int g_nFontHeight[2];
int g_nFontCharSet[2];

int g_nTheme = THEME_OFFICE2003;
int g_bPrinterFontMade = 0;
char* g_pScratchBuffer = nullptr;
int g_bLittleEndianHost = 0;
QString g_nBinaryClipboardFormat;

void ResetAppSettings()
{
    g_nTabSize = 4;
    g_nIndentSize = 4;
    g_nBackupOption = BACKUP_NO;
    g_szBackupDir.clear();
    g_bEnableWordWrapByDefault = 0;
    g_bMouseWheelOverHorizontalBar = 0;
    g_bReplaceAllInQuickMode = 0;
    g_nCmpMd5KeyLength = 32;
    g_bCmpCompareMd5Values = 0;
    g_nCmpPrefetchingLineNumber = 1000000;
    g_nCmpCapacityToPrefetchingLineNumber = 3;
    g_bShowFullPathInDocumentTitle = 1;
    g_nRetryTimesWhenUploadDownloadFailure = 3;
    g_bDoubleClickTabToCloseFile = 1;
    g_bAdjustInputEncodingInHexMode = 0;
    g_nSftpTimeOut = 60;
    g_bKeepFocusOnFindPanel = 0;
    for (int i = 0; i < 2; ++i) {
        g_strFontFace[i] = QStringLiteral("Courier New");
        g_nFontWeight[i] = 400;
        g_bFontItalic[i] = 0;
        g_nFontHeight[i] = -13;
        g_nFontCharSet[i] = 0;
    }
}

namespace {
// The values before start-up; set once here so that they are written down
// only in ResetAppSettings.
const bool s_bInitialised = (ResetAppSettings(), true);
}  // namespace
