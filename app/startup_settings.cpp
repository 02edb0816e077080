/*
 * Turns the stored configuration texts into the variables the program runs with, driven by a table
 * that gives a key its rule, range, default and setter. A pass first resets the variables, then
 * takes the rows in order, and the rule decides whether the value is used, replaced by the default
 * or written back to the in-memory map. Colours and theme have their own readers, and the colours
 * must be read before the theme, because choosing a theme copies two of them. Two lookups let
 * other code find a row and the range its key accepts.
 */
#include "app/startup_settings.h"

#include "core/app_settings.h"
#include "core/global_component.h"
#include "editor/edit_base.h"
#include "editor/edit_bin.h"
#include "editor/edit_colors.h"
#include "platform/app_services.h"
#include "platform/code_page.h"
#include "text/file_format.h"
#include "text/text_adapter.h"

#include <QByteArray>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>

namespace {

// Serves both as an open upper bound in the table and as a limit that stands for no limit.
constexpr int64_t kMax64 = std::numeric_limits<int64_t>::max();

// Narrows without a check. The rows that use it have ranges and defaults that fit an int, for
// example at most 128 for TAB_SIZE; a new row must keep to that.
int ToInt(int64_t n)
{
    return static_cast<int>(n);
}

void SetFlag(int& variable, int64_t n)
{
    variable = n ? 1 : 0;
}

void Store(const char* pszKey, const QString& value)
{
    // In memory only: CONFIG.DATA is rewritten with the next setting set.
    CGlobalComponent::PutConfigValueInMemory(QLatin1String(pszKey), value);
}

// The variables that other libraries keep, before start-up.
void ResetLibrarySettings()
{
    // These values matter beyond the reset: a row with FALLBACK_NOTHING leaves them standing. A
    // HEX_BYTES_PER_LINE of "200" is refused, for instance, and the 16 set here stays in use.
    g_bShowLineNumbers = 1;
    g_bDrawVerticalIndentLines = 1;
    g_bHighlightSelectedWords = 1;
    g_bTextShowHiddenCharacters = 0;
    g_nHexBytesPerLine = 16;
    g_nMaxFileSizeForCodeCollapse = nDEFAULT_MAX_FILE_SIZE_FOR_CODE_COLLAPSE;
    g_nReplaceAllInPlaceLimit = kMax64;
}

// Applies a Number row in one of three ways: accepted, missing or refused. CMP_MD5_KEY_LENGTH "64"
// is above 32 and so refused; its fallback sets the variable to the default 32, and the write-back
// stores "32" in the map.
void ApplyNumber(const struStartupSetting& row, const QString& value)
{
    // A value that is too long counts as missing, not as refused, so it takes the m_nOnMissing
    // fallback and is not parsed. With a length of 4, SFTP_TIME_OUT "12345" stores "60" in the map
    // and leaves the variable alone. A length of 0 means no limit.
    const bool bMissing = value.isEmpty() || (row.m_nMaxLength > 0 && value.size() > row.m_nMaxLength);
    const int64_t n = bMissing ? 0 : ReadWholeNumber(value);
    if (!bMissing && n >= row.m_nMin && n <= row.m_nMax) {
        // Rows without a variable, such as PRINT_HEADER_LEFT_TOP, are still range-checked for the
        // sake of the map.
        if (row.m_pfnSet)
            row.m_pfnSet(n);
        // Writing the parsed number back also tidies the text: "12ab" for CMP_MD5_KEY_LENGTH is
        // used as 12 and stored as "12".
        if (row.m_bWriteBack)
            Store(row.m_pszKey, QString::number(n));
        return;
    }
    // The two fallbacks are separate bits, so a row can reset the variable, the map, both or
    // neither.
    const uint8_t nFallback = bMissing ? row.m_nOnMissing : row.m_nOnRefused;
    const int64_t nDefault = ReadWholeNumber(QString::fromLatin1(row.m_pszDefault));
    if ((nFallback & FALLBACK_VARIABLE) && row.m_pfnSet)
        row.m_pfnSet(nDefault);
    if (nFallback & FALLBACK_STORE)
        Store(row.m_pszKey, QLatin1String(row.m_pszDefault));
    // The map receives the default here whatever the fallback bits say. The write-back rows
    // therefore also use FALLBACK_VARIABLE; without it the map would show a number the variable
    // does not hold.
    if (row.m_bWriteBack)
        Store(row.m_pszKey, QString::number(nDefault));
}

}  // namespace

// clang-format off
const struStartupSetting g_aStartupSettings[] = {
    // key, default, rule, length, min, max, missing, refused, write back, variable
    {"LANGUAGE_NAME", "", SettingRule::OtherStep, 0, 0, 0, 0, 0, false, nullptr},
    {"TAB_SIZE", "4", SettingRule::Number, 9, 1, 128, FALLBACK_NOTHING, FALLBACK_NOTHING, false,
     [](int64_t n) { g_nTabSize = ToInt(n); }},
    {"INDENT_SIZE", "4", SettingRule::Number, 9, 1, 128, FALLBACK_NOTHING, FALLBACK_NOTHING, false,
     [](int64_t n) { g_nIndentSize = ToInt(n); }},
    {"HEX_BYTES_PER_LINE", "16", SettingRule::Number, 4, 1, 99, FALLBACK_NOTHING, FALLBACK_NOTHING, false,
     [](int64_t n) { g_nHexBytesPerLine = ToInt(n); }},
    // A 64-bit size: up to the 10,000,000,000 bytes the Options label
    // announces and the sheet's apply takes (11 characters).
    {"MAX_FILE_SIZE_FOR_CODE_COLLAPSE", "1000000", SettingRule::Number, 11, 0, 10000000000LL, FALLBACK_STORE,
     FALLBACK_NOTHING, false, [](int64_t n) { g_nMaxFileSizeForCodeCollapse = n; }},
    {"BACKUP_OPTION", "BACKUP_NO", SettingRule::BackupOption, 0, 0, 2, 0, 0, false,
     [](int64_t n) { g_nBackupOption = ToInt(n); }},
    {"BACKUP_TO_DIRECTORY", "", SettingRule::BackupFolder, 1048, 0, 0, 0, 0, false, nullptr},
    {"DRAW_VERTICAL_INDENT_LINES", "Y", SettingRule::FlagOn, 0, 0, 1, 0, 0, false,
     [](int64_t n) { SetFlag(g_bDrawVerticalIndentLines, n); }},
    {"HIGHLIGHT_SELECTED_WORDS", "Y", SettingRule::FlagOn, 0, 0, 1, 0, 0, false,
     [](int64_t n) { SetFlag(g_bHighlightSelectedWords, n); }},
    {"SHOW_LINE_NUMBERS", "Y", SettingRule::FlagOn, 0, 0, 1, 0, 0, false,
     [](int64_t n) { SetFlag(g_bShowLineNumbers, n); }},
    {"ENABLE_WORD_WRAP_BY_DEFAULT", "N", SettingRule::FlagOff, 0, 0, 1, 0, 0, false,
     [](int64_t n) { SetFlag(g_bEnableWordWrapByDefault, n); }},
    {"MOUSE_WHEEL_OVER_HORIZONTAL_BAR", "N", SettingRule::FlagOff, 0, 0, 1, 0, 0, false,
     [](int64_t n) { SetFlag(g_bMouseWheelOverHorizontalBar, n); }},
    {"REPLACE_ALL_IN_QUICK_MODE", "N", SettingRule::FlagOff, 0, 0, 1, 0, 0, false,
     [](int64_t n) { SetFlag(g_bReplaceAllInQuickMode, n); }},
    // A negative size leaves the limit at the largest number, so no file
    // reaches it.
    {"REPLACE_ALL_IN_QUICK_MODE_FILE_SIZE", "10000000", SettingRule::Number, 9, 0, kMax64, FALLBACK_BOTH,
     FALLBACK_NOTHING, false, [](int64_t n) { g_nReplaceAllInPlaceLimit = n; }},
    // The ranges of these three are unsigned; their minimums are positive,
    // so a negative number is refused by the signed test as well.
    {"CMP_MD5_KEY_LENGTH", "32", SettingRule::Number, 0, 4, 32, FALLBACK_VARIABLE, FALLBACK_VARIABLE, true,
     [](int64_t n) { g_nCmpMd5KeyLength = ToInt(n); }},
    {"CMP_COMPARE_MD5_VALUES", "N", SettingRule::FlagOff, 0, 0, 1, 0, 0, false,
     [](int64_t n) { SetFlag(g_bCmpCompareMd5Values, n); }},
    {"TEXT_SHOW_HIDDEN_CHARACTERS", "N", SettingRule::FlagOff, 0, 0, 1, 0, 0, false,
     [](int64_t n) { SetFlag(g_bTextShowHiddenCharacters, n); }},
    {"CMP_PREFETCHING_LINE_NUMBER", "1000000", SettingRule::Number, 0, 1000, 1000000000000000000LL,
     FALLBACK_VARIABLE, FALLBACK_VARIABLE, true, [](int64_t n) { g_nCmpPrefetchingLineNumber = n; }},
    {"CMP_CAPACITY_TO_PREFETCHING_LINE_NUMBER", "3", SettingRule::Number, 0, 2, 100, FALLBACK_VARIABLE,
     FALLBACK_VARIABLE, true, [](int64_t n) { g_nCmpCapacityToPrefetchingLineNumber = ToInt(n); }},
    {"PRINT_LEFT_MARGIN", "0.30", SettingRule::Fraction, 0, 0, 10, 0, 0, false, nullptr},
    {"PRINT_TOP_MARGIN", "0.30", SettingRule::Fraction, 0, 0, 10, 0, 0, false, nullptr},
    {"PRINT_RIGHT_MARGIN", "0.30", SettingRule::Fraction, 0, 0, 10, 0, 0, false, nullptr},
    {"PRINT_BOTTOM_MARGIN", "0.30", SettingRule::Fraction, 0, 0, 10, 0, 0, false, nullptr},
    {"PRINT_HEADER", "Y", SettingRule::Text, 0, 0, 0, 0, 0, false, nullptr},
    {"PRINT_FOOTER", "Y", SettingRule::Text, 0, 0, 0, 0, 0, false, nullptr},
    {"PRINT_HEADER_LEFT_TOP", "1", SettingRule::Number, 0, 0, 3, FALLBACK_STORE, FALLBACK_STORE, false, nullptr},
    {"PRINT_HEADER_RIGHT_TOP", "0", SettingRule::Number, 0, 0, 3, FALLBACK_STORE, FALLBACK_STORE, false, nullptr},
    {"PRINT_HEADER_LEFT_BOTTOM", "0", SettingRule::Number, 0, 0, 3, FALLBACK_STORE, FALLBACK_STORE, false,
     nullptr},
    {"PRINT_HEADER_RIGHT_BOTTOM", "3", SettingRule::Number, 0, 0, 3, FALLBACK_STORE, FALLBACK_STORE, false,
     nullptr},
    {"NEW_FILE_ENCODING", "0", SettingRule::Text, 0, 0, 0, 0, 0, false, nullptr},
    {"SHOW_FULL_PATH_IN_DOCUMENT_TITLE", "Y", SettingRule::FullPathFlag, 0, 0, 1, 0, 0, false,
     [](int64_t n) { SetFlag(g_bShowFullPathInDocumentTitle, n); }},
    {"RETRY_TIMES_WHEN_UPLOAD_DOWNLOAD_FAILURE", "3", SettingRule::Number, 9, 0, 9, FALLBACK_BOTH, FALLBACK_BOTH,
     false, [](int64_t n) { g_nRetryTimesWhenUploadDownloadFailure = ToInt(n); }},
    {"DOUBLE_CLICK_TAB_TO_CLOSE_FILE", "Y", SettingRule::FlagOn, 0, 0, 1, 0, 0, false,
     [](int64_t n) { SetFlag(g_bDoubleClickTabToCloseFile, n); }},
    {"ADJUST_INPUT_ENCODING_IN_HEX_MODE", "N", SettingRule::FlagOff, 0, 0, 1, 0, 0, false,
     [](int64_t n) { SetFlag(g_bAdjustInputEncodingInHexMode, n); }},
    {"SFTP_TIME_OUT", "60", SettingRule::Number, 4, 0, kMax64, FALLBACK_STORE, FALLBACK_NOTHING, false,
     [](int64_t n) { g_nSftpTimeOut = n; }},
    {"KEEP_FOCUS_ON_FIND_REPLACE_DIALOG", "N", SettingRule::FlagOff, 0, 0, 1, 0, 0, false,
     [](int64_t n) { SetFlag(g_bKeepFocusOnFindPanel, n); }},
    // The 39 COLOR_ keys follow here (ReadColorSettings).
    {"CORVANTIS_THEME", "", SettingRule::OtherStep, 0, 0, 0, 0, 0, false, nullptr},
    {"DYNAMIC_TREE_IN_QUICK_MODE", "N", SettingRule::OtherStep, 0, 0, 0, 0, 0, false, nullptr},
    {"DYNAMIC_TREE_BOOK_MARK_SIZE", "512", SettingRule::OtherStep, 0, 96, 65536, 0, 0, true, nullptr},
    {"CREATE_NEW_FILE_ON_STARTUP", "", SettingRule::OtherStep, 0, 0, 0, 0, 0, false, nullptr},
    {"MainFrm_Maximized", "Y", SettingRule::OtherStep, 0, 0, 0, 0, 0, false, nullptr},
    {"MainFrm_Rect", "", SettingRule::OtherStep, 0, 0, 0, 0, 0, false, nullptr},
    {"View_Maximized", "Y", SettingRule::OtherStep, 0, 0, 0, 0, 0, false, nullptr},
    {"View_Rect", "", SettingRule::OtherStep, 0, 0, 0, 0, 0, false, nullptr},
};
// clang-format on
const int g_nStartupSettingCount = static_cast<int>(std::size(g_aStartupSettings));

// Compares keys exactly, including case, and walks the table from the start. The result points
// into the static table, so the caller does not own it and must expect null for a key without a
// row, such as a COLOR_ key.
const struStartupSetting* FindStartupSetting(QStringView key)
{
    for (const struStartupSetting& row : g_aStartupSettings) {
        if (key == QLatin1String(row.m_pszKey))
            return &row;
    }
    return nullptr;
}

// Combines the range of the row with what its text length allows. For SFTP_TIME_OUT the length of
// 4 cuts the open maximum to 9999, while the minimum stays 0. The two outputs are left untouched
// when the answer is false.
bool FindSettingRange(QStringView key, int64_t* pnMin, int64_t* pnMax)
{
    const struStartupSetting* pRow = FindStartupSetting(key);
    if (!pRow || pRow->m_nRule != SettingRule::Number)
        return false;
    *pnMin = pRow->m_nMin;
    *pnMax = pRow->m_nMax;
    // The start refuses a value longer than the row's length: the range is
    // the numbers whose decimal text fits (a minus sign takes one place).
    if (pRow->m_nMaxLength > 0 && pRow->m_nMaxLength <= 18) {
        // Computes ten to the power of the length, less one. The bound of 18 digits keeps this
        // within 64 bits, since ten to the power of 19 would overflow. For a length of 4 the loop
        // reaches 10000, giving 9999 as the largest number and -999 as the smallest, because the
        // sign uses one character.
        int64_t nLargest = 1;
        for (int i = 0; i < pRow->m_nMaxLength; ++i)
            nLargest *= 10;
        --nLargest;
        *pnMax = std::min(*pnMax, nLargest);
        *pnMin = std::max(*pnMin, -(nLargest / 10));
    }
    return true;
}

void ApplyStartupSetting(const struStartupSetting& row, const QString& value)
{
    // The flag and backup rules call the setter without testing it, so rows with those rules must
    // have one. Number rows may leave it null.
    switch (row.m_nRule) {
    case SettingRule::OtherStep:
        break;
    case SettingRule::Number:
        ApplyNumber(row, value);
        break;
    case SettingRule::FlagOn:
        // The test is for a capital N at the start, so "No" is off, while "n", an empty value and
        // other text are on and become "Y" in the map. An off value keeps its stored text.
        if (value.startsWith(u'N')) {
            row.m_pfnSet(0);
        } else {
            row.m_pfnSet(1);
            Store(row.m_pszKey, QStringLiteral("Y"));
        }
        break;
    case SettingRule::FlagOff:
        // The mirror image: "Yes" is on and keeps its text, while "y", an empty value and other
        // text are off and become "N".
        if (value.startsWith(u'Y')) {
            row.m_pfnSet(1);
        } else {
            row.m_pfnSet(0);
            Store(row.m_pszKey, QStringLiteral("N"));
        }
        break;
    case SettingRule::FullPathFlag: {
        // Differs from FlagOn for unknown text: "1" is off here but would be on there. Both
        // outcomes are written back, so the map ends up holding a plain "Y" or "N".
        const bool bOn = value.isEmpty() || value.startsWith(u'Y');
        row.m_pfnSet(bOn ? 1 : 0);
        Store(row.m_pszKey, bOn ? QStringLiteral("Y") : QStringLiteral("N"));
        break;
    }
    case SettingRule::BackupOption:
        // Unknown or empty text means no backup. The map is not corrected, so the stored text
        // stays as it was.
        if (EqualsIgnoringAsciiCase(value, "BACKUP_TO_DIR"))
            row.m_pfnSet(BACKUP_TO_DIR);
        else if (EqualsIgnoringAsciiCase(value, "BACKUP_ADD_BAK"))
            row.m_pfnSet(BACKUP_ADD_BAK);
        else
            row.m_pfnSet(BACKUP_NO);
        break;
    case SettingRule::BackupFolder:
        // The variable is a string, which the numeric setter cannot carry, so it is assigned
        // directly.
        g_szBackupDir = BackupFolder(value);
        break;
    case SettingRule::Fraction: {
        // The -1 stands for an empty value: it lies below the minimum of 0 in the margin rows and
        // so leads to the default.
        const double d = value.isEmpty() ? -1 : ReadDecimalFraction(value);
        // Written as a negated range test so that a NaN, for which both comparisons are false, is
        // replaced too. A margin of "12" exceeds 10 and becomes "0.30"; "0.5" is kept as typed.
        // There is no variable to set.
        if (!(d >= double(row.m_nMin) && d <= double(row.m_nMax)))
            Store(row.m_pszKey, QLatin1String(row.m_pszDefault));
        break;
    }
    case SettingRule::Text:
        if (std::strcmp(row.m_pszKey, "NEW_FILE_ENCODING") == 0) {
            // Stored only as the user's choice: each start without one takes
            // its own locale's default. A default an earlier version stored
            // goes, so it is not written again.
            if (!value.isEmpty() && !NewFileEncodingIsChosen())
                CGlobalComponent::RemoveConfigValueInMemory(QLatin1String(row.m_pszKey));
        } else if (value.isEmpty()) {
            // Non-empty text is accepted unchecked; an empty PRINT_HEADER becomes "Y".
            Store(row.m_pszKey, QLatin1String(row.m_pszDefault));
        }
        break;
    }
}

// The resets must precede the loop, because several rows leave the variable alone when the value
// is missing or refused. Without them a second pass would keep numbers from the first.
void ReadStartupSettings()
{
    ResetAppSettings();
    ResetLibrarySettings();
    for (const struStartupSetting& row : g_aStartupSettings) {
        // These rows have no setter and are handled elsewhere, so their values are not even
        // fetched.
        if (row.m_nRule == SettingRule::OtherStep)
            continue;
        ApplyStartupSetting(row, CGlobalComponent::GetConfigValue(QLatin1String(row.m_pszKey)));
    }
}

void ReadColorSettings()
{
    // The keys, the defaults and the current colours are parallel arrays sharing this index.
    for (int i = 0; i < COLOR_COUNT; ++i) {
        const QString value = CGlobalComponent::GetConfigValue(QLatin1String(g_szColorKeys[i]));
        if (value.isEmpty()) {
            g_crColors[i] = g_crDefaultColors[i];
            continue;
        }
        // A COLORREF is written with "%d": keep the low 32 bits of the
        // number as the system's conversion to int would.
        const int64_t n = ReadWholeNumber(value);
        // Clamping comes before the narrowing: -1 is in range and ends as 0xFFFFFFFF, while
        // 4294967295 is cut to 2147483647, which is 0x7FFFFFFF.
        const int64_t nClamped = std::clamp<int64_t>(n, std::numeric_limits<int32_t>::min(),
                                                     std::numeric_limits<int32_t>::max());
        g_crColors[i] = static_cast<uint32_t>(static_cast<int32_t>(nClamped));
    }
}

struThemeChoice ChooseTheme(QStringView value)
{
    if (EqualsIgnoringAsciiCase(value, "WINDOWS_CLASSIC"))
        return {THEME_WINDOWS_CLASSIC, ""};
    if (EqualsIgnoringAsciiCase(value, "VISUAL_STUDIO"))
        return {THEME_VISUAL_STUDIO, "Vista.cjstyles"};
    if (EqualsIgnoringAsciiCase(value, "OFFICE2007"))
        return {THEME_OFFICE2007, "Vista.cjstyles"};
    // An empty or unknown name ends here, so the caller gets a valid theme without having to
    // check.
    return {THEME_OFFICE2003, "WinXP.Luna.cjstyles"};
}

// Needs g_crColors to be filled already, since the last call copies from it.
void ReadThemeSetting()
{
    const struThemeChoice choice = ChooseTheme(CGlobalComponent::GetConfigValue(QStringLiteral("CORVANTIS_THEME")));
    g_nTheme = choice.m_nTheme;
    SelectThemeColors(g_nTheme);
}

// Works by offset, so the theme numbers must be consecutive and the colour constants must follow
// the same order from Office 2003 on. The range test keeps the result inside this group of
// colours.
int ThemeLineIndexColor(int nTheme)
{
    if (nTheme < THEME_OFFICE2003 || nTheme > THEME_WINDOWS_CLASSIC)
        nTheme = THEME_OFFICE2003;
    return COLOR_EDITOR_LINE_INDEX_BACKGROUND_OFFICE2003 + (nTheme - THEME_OFFICE2003);
}

int ThemeHexTextColor(int nTheme)
{
    if (nTheme < THEME_OFFICE2003 || nTheme > THEME_WINDOWS_CLASSIC)
        nTheme = THEME_OFFICE2003;
    return COLOR_EDITOR_HEX_MODE_TEXT_BACKGROUND_OFFICE2003 + (nTheme - THEME_OFFICE2003);
}

// The two results are copies, so this must run again after the theme or either source colour
// changes.
void SelectThemeColors(int nTheme)
{
    g_crLineIndexBackground = g_crColors[ThemeLineIndexColor(nTheme)];
    g_crHexTextBackground = g_crColors[ThemeHexTextColor(nTheme)];
}
