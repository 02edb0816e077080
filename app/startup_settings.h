#pragma once

#include "core/app_settings.h"

#include <QString>
#include <QStringView>

#include <cstdint>

// The settings the start-up reads, in the order it reads them: each key's
// default, what it accepts, what a missing or refused value does, and the
// variable it lands in (core/app_settings.h and the libraries' own).

// How a value is checked.
enum class SettingRule : uint8_t {
    // Read by another start-up step (language, colours, theme, line index,
    // untitled document, window placements); listed for completeness.
    OtherStep,
    // A whole number: 1 to m_nMaxLength characters (0: any non-empty
    // value), read as leading blanks, sign and digits ("12ab" reads 12,
    // "ab" 0), then tested against m_nMin..m_nMax.
    Number,
    FlagOn,          // on unless the first character is "N"; on puts "Y" back
    FlagOff,         // off unless the first character is "Y"; off puts "N" back
    FullPathFlag,    // on when empty or the first character is "Y" ("Y" back), else off ("N" back)
    BackupOption,    // "BACKUP_TO_DIR" 2, "BACKUP_ADD_BAK" 1, ignoring ASCII case; else 0
    BackupFolder,    // 1 to 1048 characters, else the temporary folder
    Fraction,        // non-empty decimal fraction from m_nMin to m_nMax; else the default is stored
    Text,            // any non-empty value; empty: the default is stored
};

// What a missing (empty or too long) or refused (out of range) number does.
enum SettingFallback : uint8_t {
    FALLBACK_NOTHING = 0,     // the variable keeps its value from before start-up
    FALLBACK_VARIABLE = 1,    // the variable takes the default
    FALLBACK_STORE = 2,       // the default goes into the settings map (memory only)
    FALLBACK_BOTH = 3,
};

struct struStartupSetting {
    const char* m_pszKey;
    const char* m_pszDefault;
    SettingRule m_nRule;
    int m_nMaxLength;
    int64_t m_nMin;
    int64_t m_nMax;
    uint8_t m_nOnMissing;
    uint8_t m_nOnRefused;
    // The value in use always goes back into the map as its decimal text.
    bool m_bWriteBack;
    // Sets the variable; null for keys kept in the store only.
    void (*m_pfnSet)(int64_t);
};

// Every key except the 39 COLOR_ keys (g_szColorKeys, editor/edit_colors.h),
// in order.
extern const struStartupSetting g_aStartupSettings[];
extern const int g_nStartupSettingCount;

// The row of a key, or null.
const struStartupSetting* FindStartupSetting(QStringView key);
// The range of a whole-number key (a Number row); false for other keys.
bool FindSettingRange(QStringView key, int64_t* pnMin, int64_t* pnMax);

// The number readers (ReadWholeNumber, ReadDecimalFraction) and
// EqualsIgnoringAsciiCase are in core/app_settings.h.

// The settings of the first start-up pass (TAB_SIZE to
// KEEP_FOCUS_ON_FIND_REPLACE_DIALOG), in table order, after every variable
// was put back to its value from before start-up.
void ReadStartupSettings();
// Checks one value by its row (the value is not read from the store);
// writes the variable and what the rule puts into the map.
void ApplyStartupSetting(const struStartupSetting& row, const QString& strValue);

// The 39 COLOR_ keys into g_crColors: an empty value is the default, any
// other value its whole number (text that is no number reads 0).
void ReadColorSettings();

// A CORVANTIS_THEME value: the theme number and the skin file the theme
// would load (the visual styles of the desktop are always in use here, so
// none is loaded).
struct struThemeChoice {
    int m_nTheme;
    const char* m_pszSkinFile;   // "" for Windows Classic
};
struThemeChoice ChooseTheme(QStringView value);
// CORVANTIS_THEME into g_nTheme and the theme's two background colours.
void ReadThemeSetting();
// The colour numbers of a theme's line-number margin and hex text panel
// backgrounds (Office 2003's for a number out of range), and the copying of
// both from g_crColors into the copies the drawing code reads.
int ThemeLineIndexColor(int nTheme);
int ThemeHexTextColor(int nTheme);
void SelectThemeColors(int nTheme);
