#pragma once

#include <QHash>
#include <QString>

#include <cstdint>

class CMemoryPool;

// Program-wide scratch space for formatting messages and passing paths and
// lines. Content lasts only until the next user fills them.
constexpr int SCRATCH_SIZE = 50000;
extern char16_t g_szScratchW[SCRATCH_SIZE];
extern char g_szScratchA[SCRATCH_SIZE];

// The helper unit's pool; the work buffers come from it.
extern CMemoryPool& g_poolGlobal;

// Shared work buffers: g_nWorkBufferSize bytes (narrow) and units (wide),
// 50,000 at start. The text window's line reader may return both to
// g_poolGlobal and allocate larger ones, so read the pointers and the size
// again after every call that may regrow them.
extern char* g_pWorkBufferA;
extern char16_t* g_pWorkBufferW;
extern int g_nWorkBufferSize;

// Settings, key to value. Filled by GetConfigValue's first load. Read and
// written by the store's functions, which lock it, from any thread; direct
// use is for one thread before any worker exists (tests, benchmarks).
extern QHash<QString, QString>& g_mapConfig;
extern int g_bConfigLoaded;
// Set once the user was told that the user's CONFIG.DATA cannot be read
// (once a run), and when no copy of such a file could be kept beside it:
// the file is then left as it is for the run, values live in memory.
extern int g_bConfigUnreadableTold;
extern int g_bConfigLeftAlone;
// Set once the user was told that a change could not be written to the
// user's CONFIG.DATA (once a run).
extern int g_bConfigUnwritableTold;

// Translations, English text to the chosen language's text.
extern QHash<QString, QString>& g_mapLanguage;
// The settings key of the language name: "LANGUAGE_NAME".
extern const QString& g_strLanguageKey;

// Number of character widths in FONT_WIDTH.DATA (one per UTF-16 unit).
constexpr int CHAR_WIDTH_COUNT = 65536;

// The program's shared helpers. Only static members; never instantiated.
class CGlobalComponent {
public:
    virtual ~CGlobalComponent() = default;

    // ---- Settings store (CONFIG.DATA in the data folder) ----

    // The value, or "" for an unknown key. Loads the files while
    // g_bConfigLoaded is 0: once, also when the user's file does not exist
    // yet; a file that exists but cannot be read is tried again. Any thread.
    static QString GetConfigValue(const QString& key);
    // Stores the pair and rewrites the user's CONFIG.DATA from the whole
    // map (atomically). Always 1; a file that cannot be written is told
    // once a run. Any thread.
    static int SetConfigValue(const QString& key, const QString& value);
    // Puts a value into the map, or takes a key out of it, in memory only
    // (a missing or out-of-range value's default): the file gets it with
    // the next SetConfigValue. Any thread.
    static void PutConfigValueInMemory(const QString& key, const QString& value);
    static void RemoveConfigValueInMemory(const QString& key);
    // Overlays the program folder's CONFIG.DATA and sets g_bConfigLoaded.
    static void LoadProgramConfig();
    // "<name>_Maximized" = "Y"/"N", "<name>_Rect" = "l|t|r|b|". Returns 1.
    static int SaveWindowPlacement(const QString& name, int maximized, int left, int top,
                                   int right, int bottom);
    // Maximized is 1 unless the stored value is exactly "N"; an empty or
    // invalid rectangle gives 0, 0, 100, 100. Returns 1.
    static int LoadWindowPlacement(const QString& name, int& maximized, int& left, int& top,
                                   int& right, int& bottom);
    // Reads a "key<<>>value" file (UTF-8) into map, later lines winning.
    // 1 when the file could be opened, else 0.
    static int ReadKeyValueFile(const QString& path, QHash<QString, QString>& map);
    // The same reader over bytes already in memory. A line holding a NUL or
    // bytes that are not UTF-8 is skipped alone. Returns the entries read.
    static int64_t ParseKeyValueData(const char* data, int64_t size,
                                     QHash<QString, QString>& map);

    // ---- Translation ----

    // Reads "<program folder>/<LANGUAGE_NAME or English>.properties" into
    // g_mapLanguage and routes the platform layer's texts through
    // TranslateText.
    static void LoadLanguageFile();
    // The translation of exactly this text, or the text itself when there
    // is none, it is empty, or its printf conversions differ from the
    // English text's. Safe from any thread once loaded.
    static QString TranslateText(const QString& text);
    // TranslateText, then "&" -> "&amp;", '"' -> "&quot;", "<" -> "&lt;" and
    // ">" -> "&gt;" for use inside a double-quoted XML attribute.
    static QString TranslateTextForXml(const QString& text);

    // ---- Text helpers (NUL-terminated UTF-16 unless a length is given) ----
    // "Blank" is space, TAB, CR and LF.

    static int Trim(char16_t* text);
    static int TrimLeft(char16_t* text);
    static int TrimRight(char16_t* text);
    // A trailing CR LF or lone CR becomes LF. Returns the new length.
    static int NormalizeLineEnd(char16_t* text);
    static int ToLowerAscii(char16_t* text, int count);
    static int ToUpperAscii(char16_t* text, int count);
    static int IsWordChar(char16_t ch);
    // Overwrites the characters of a secret (when this string is their only
    // holder; a copy held elsewhere is its holder's), then empties it.
    static void WipeText(QString& text);

    // First occurrence of pattern starting at an offset in [start, end -
    // patternLength]; null when none or the pattern is empty.
    static const char* FindBytes(const char* data, int64_t start, int64_t end,
                                 const char* pattern, int64_t patternLength);

    // Replaces every occurrence in place within capacity units (terminator
    // included). New length; 0 for an empty pattern; -1 (after a message)
    // when the result would not fit.
    static int Replace(char16_t* text, const char16_t* pattern, const char16_t* replacement,
                       int capacity);
    // New length; 0 for an empty pattern or when a growing result does not
    // fit (text unchanged); -1 when the work copy cannot be allocated.
    static int ReplaceInBuffer(char16_t* text, const char16_t* pattern,
                               const char16_t* replacement, int capacity);
    static int ReplaceInBufferA(char* text, const char* pattern, const char* replacement,
                                int capacity);
    // Byte replacement; new length, -1 for invalid arguments (a zero-length
    // replacement included).
    static int ReplaceBytes(char* data, int length, int capacity, const char* pattern,
                            int patternLength, const char* replacement, int replacementLength);

    // ---- Files ----

    // Deletes the folder and everything in it without following symbolic
    // links. Non-zero when the folder itself was removed.
    static int DeleteDirectory(const QString& path);
    // Extracts every entry of a ZIP archive into destination. Entries with
    // absolute names, drive prefixes, ".." components or links are skipped.
    // 1 when the archive was opened and held at least one entry, else 0;
    // *pbOpened (when given) tells whether the archive could be opened.
    static int ShellUnzip(const QString& archivePath, const QString& destinationPath,
                          int* pbOpened = nullptr);

    static int IsSupportedOsVersion();
    static int IsThemeActive();

    // ---- Character widths (FONT_WIDTH.DATA) ----

    // Reads FONT_WIDTH.DATA: non-zero only when all 65,536 items were
    // present and each is 0..1000.
    static int LoadCharWidths(int* widths);
    // Writes FONT_WIDTH.DATA ("%d|" per item, atomically). Non-zero when
    // written.
    static int SaveCharWidths(const int* widths);
    // GetCharWidths and SetFontRecursive measure and set Qt fonts: they are
    // in core/ui/global_component_fonts.h.

    // Replaces both work buffers by new ones of nSize bytes and units from
    // g_poolGlobal (contents not kept). 1, or 0 after "Fail to allocate
    // memory!" with the old buffers kept (nSize outside 1 to INT_MAX too).
    static int GrowWorkBuffers(int64_t nSize);
    // Returns both work buffers to g_poolGlobal (at exit).
    static void FreeWorkBuffers();
};
