#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <cstdint>

// Program-wide values that the start-up sets once (and the options sheet
// again) and every layer reads. They live here, below every user; the
// application's start-up fills them.
//
// Settings kept elsewhere: HEX_BYTES_PER_LINE in g_nHexBytesPerLine and
// REPLACE_ALL_IN_QUICK_MODE_FILE_SIZE in g_nReplaceAllInPlaceLimit
// (editor), MAX_FILE_SIZE_FOR_CODE_COLLAPSE in g_nMaxFileSizeForCodeCollapse
// and DYNAMIC_TREE_IN_QUICK_MODE / DYNAMIC_TREE_BOOK_MARK_SIZE in the line
// index (text); SHOW_LINE_NUMBERS, DRAW_VERTICAL_INDENT_LINES,
// HIGHLIGHT_SELECTED_WORDS, TEXT_SHOW_HIDDEN_CHARACTERS and the colours in
// the editor library (edit_base.h, edit_colors.h).

extern int g_nTabSize;                              // TAB_SIZE, 1 to 128
extern int g_nIndentSize;                           // INDENT_SIZE, 1 to 128
// BACKUP_OPTION: 0 no backup, 1 rename with ".BAK" added, 2 into a folder.
constexpr int BACKUP_NO = 0;
constexpr int BACKUP_ADD_BAK = 1;
constexpr int BACKUP_TO_DIR = 2;
extern int g_nBackupOption;
// BACKUP_TO_DIRECTORY without trailing blanks and "/".
extern QString& g_szBackupDir;
// The folder without trailing blanks and "/"; the root stays "/".
QString TrimFolder(const QString& strDir);
// The backup folder a BACKUP_TO_DIRECTORY text names: trimmed; an empty,
// blank-only or over-long (above 1048 characters) text gives the private
// temporary folder.
QString BackupFolder(const QString& strValue);
extern int g_bEnableWordWrapByDefault;              // ENABLE_WORD_WRAP_BY_DEFAULT
extern int g_bMouseWheelOverHorizontalBar;          // MOUSE_WHEEL_OVER_HORIZONTAL_BAR
extern int g_bReplaceAllInQuickMode;                // REPLACE_ALL_IN_QUICK_MODE
extern int g_nCmpMd5KeyLength;                      // CMP_MD5_KEY_LENGTH, bytes of a line digest
extern int g_bCmpCompareMd5Values;                  // CMP_COMPARE_MD5_VALUES
extern int64_t g_nCmpPrefetchingLineNumber;         // CMP_PREFETCHING_LINE_NUMBER
extern int g_nCmpCapacityToPrefetchingLineNumber;   // CMP_CAPACITY_TO_PREFETCHING_LINE_NUMBER
extern int g_bShowFullPathInDocumentTitle;          // SHOW_FULL_PATH_IN_DOCUMENT_TITLE
extern int g_nRetryTimesWhenUploadDownloadFailure;  // RETRY_TIMES_WHEN_UPLOAD_DOWNLOAD_FAILURE
extern int g_bDoubleClickTabToCloseFile;            // DOUBLE_CLICK_TAB_TO_CLOSE_FILE
extern int g_bAdjustInputEncodingInHexMode;         // ADJUST_INPUT_ENCODING_IN_HEX_MODE
extern int64_t g_nSftpTimeOut;                      // SFTP_TIME_OUT, seconds
extern int g_bKeepFocusOnFindPanel;                 // KEEP_FOCUS_ON_FIND_REPLACE_DIALOG

// The theme in force: 1 Office 2003, 2 Office 2007, 3 Visual Studio,
// 4 Windows Classic (CORVANTIS_THEME).
constexpr int THEME_OFFICE2003 = 1;
constexpr int THEME_OFFICE2007 = 2;
constexpr int THEME_VISUAL_STUDIO = 3;
constexpr int THEME_WINDOWS_CLASSIC = 4;
extern int g_nTheme;

// The editor font (entry 0, FONT.XML) and the print font (entry 1,
// PRINT_FONT.XML): face, weight, italic flag, height as the font dialogs
// store it (negative: character height) and character set.
constexpr int FONT_ENTRY_EDITOR = 0;
constexpr int FONT_ENTRY_PRINT = 1;
extern std::array<QString, 2>& g_strFontFace;
extern int g_nFontWeight[2];
extern int g_bFontItalic[2];
extern int g_nFontHeight[2];
extern int g_nFontCharSet[2];
// 0 until a print job has made the printer font from entry 1; a new print
// font clears it so the next job makes the font again.
extern int g_bPrinterFontMade;

// The shared scratch buffer for formatting and converting long texts, from
// g_poolGlobal; null outside the program's run.
constexpr int64_t SCRATCH_BUFFER_SIZE = 11001500;
extern char* g_pScratchBuffer;

// 1 when the processor stores the low byte of a 16-bit value first.
extern int g_bLittleEndianHost;

// The clipboard type of the hex window's binary copies, a private MIME type
// (set at start-up; the name is kept from the registered format).
extern QString& g_nBinaryClipboardFormat;
inline constexpr const char* BINARY_CLIPBOARD_MIME_TYPE = "application/x-corvantis-clipboard-binary";

// Readers of stored texts, shared by start-up and the options sheet.
// Leading blanks, an optional sign and the digits up to the first other
// character; 0 when there are none. Saturates at the 64-bit limits.
int64_t ReadWholeNumber(QStringView text);
// The same for a decimal fraction with an optional exponent, "." as the
// point whatever the locale; 0 when the text does not start with a number
// (*pbNumber, when given, tells which).
double ReadDecimalFraction(QStringView text, bool* pbNumber = nullptr);
// Equal when only the case of ASCII letters differs.
bool EqualsIgnoringAsciiCase(QStringView text, const char* pszAscii);

// Puts the settings variables and font values above back to their values
// before start-up (the start-up does so before it reads them).
void ResetAppSettings();
