// The options sheet's commands: the sheet, then the settings it edits read
// back into memory with their ranges.

#include "app/startup_settings.h"
#include "app/ui/main_frame.h"
#include "core/app_settings.h"
#include "core/global_component.h"
#include "editor/edit_base.h"
#include "editor/edit_bin.h"
#include "editor/edit_colors.h"
#include "panes/ui/prop_sheet_options.h"
#include "platform/message_box.h"
#include "text/text_adapter.h"

#include <QApplication>

#include <algorithm>
#include <iterator>

namespace {

QString Config(const char* pszKey) { return CGlobalComponent::GetConfigValue(QString::fromLatin1(pszKey)); }

int StartsWith(const char* pszKey, char16_t c) { return Config(pszKey).startsWith(QChar(c)) ? 1 : 0; }

// The settings of the sheet that take effect after OK.
void ReadOptionsBack()
{
    g_nTabPixelWidth = g_nSpaceWidth * g_nTabSize;
    g_bShowLineNumbers = StartsWith("SHOW_LINE_NUMBERS", u'N') ? 0 : 1;
    g_bEnableWordWrapByDefault = StartsWith("ENABLE_WORD_WRAP_BY_DEFAULT", u'Y');
    g_bReplaceAllInQuickMode = StartsWith("REPLACE_ALL_IN_QUICK_MODE", u'Y');
    g_bCmpCompareMd5Values = StartsWith("CMP_COMPARE_MD5_VALUES", u'Y');
    g_bTextShowHiddenCharacters = StartsWith("TEXT_SHOW_HIDDEN_CHARACTERS", u'Y');

    QString strValue = Config("CMP_PREFETCHING_LINE_NUMBER");
    // Compared unsigned: a negative number is out of range too.
    const auto nPrefetch = static_cast<uint64_t>(strValue.isEmpty() ? 1000000 : ReadWholeNumber(strValue));
    g_nCmpPrefetchingLineNumber =
        nPrefetch < 1000 || nPrefetch > 1000000000000000000ULL ? 1000000 : static_cast<int64_t>(nPrefetch);

    strValue = Config("MAX_FILE_SIZE_FOR_CODE_COLLAPSE");
    const int64_t nCollapse = strValue.isEmpty() ? 1000000 : ReadWholeNumber(strValue);
    g_nMaxFileSizeForCodeCollapse = nCollapse < 0 || nCollapse > 10000000000LL ? 1000000 : nCollapse;

    strValue = Config("HEX_BYTES_PER_LINE");
    if (!strValue.isEmpty() && strValue.size() <= 4) {
        const int64_t n = ReadWholeNumber(strValue);
        if (n >= 1 && n <= 99)
            g_nHexBytesPerLine = static_cast<int>(n);
    }

    strValue = Config("SFTP_TIME_OUT");
    const int64_t nTimeOut = strValue.isEmpty() ? 60 : ReadWholeNumber(strValue);
    g_nSftpTimeOut = nTimeOut < 1 ? 60 : nTimeOut;
}

} // namespace

void CMainFrame::ShowOptionsSheet(int bPrintPage)
{
    if (!CheckNoPrintPreview())
        return;
    CPropSheetOptions sheet(CGlobalComponent::TranslateText(QStringLiteral("Options")), nullptr, 0);
    sheet.TranslatePageTitles();
    if (bPrintPage)
        sheet.SetOpenOnPrintPage();
    if (sheet.DoModal() != IDOK)
        return;

    QApplication::setOverrideCursor(Qt::WaitCursor);
    ReadOptionsBack();
    if (sheet.IsColorApplied()) {
        std::copy(sheet.GetColors(), sheet.GetColors() + COLOR_COUNT, std::begin(g_crColors));
        SelectThemeColors(g_nTheme);
    }
    RefreshAllViews();
    QApplication::restoreOverrideCursor();
}
