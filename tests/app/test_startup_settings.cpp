/*
 * Checks how settings kept as text in g_mapConfig become the program's global variables, and which
 * texts are written back to the map. A typical test fills the map by hand, calls a reader such as
 * ReadStartupSettings, ReadColorSettings or ReadThemeSetting, and then compares the globals and
 * the stored text. Map and globals are shared by the whole process, so the fixture empties the map
 * before and after a test, and some tests read once more from an empty map to put defaults back.
 * Parsing rules and the values read back after the options sheet need no fixture and get their
 * input directly.
 */
#include "app/startup_settings.h"
#include "app/option_values.h"

#include "core/app_settings.h"
#include "editor/edit_colors.h"
#include "core/global_component.h"
#include "editor/edit_base.h"
#include "editor/edit_bin.h"
#include "platform/app_services.h"
#include "text/dynamic_tree.h"
#include "text/file_format.h"
#include "text/dynamic_tree_dummy_nodes.h"
#include "text/text_adapter.h"
#include "tests/support/text_locale.h"

#include <gtest/gtest.h>

#include <QHash>
#include <QSet>
#include <QString>

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

// GoogleTest finds this overload through the namespace of its argument, so it has to stand in the
// global namespace beside QString and not in the unnamed one below. Without it a failed comparison
// of two strings would not print readable text.
void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

// Expected where REPLACE_ALL_IN_QUICK_MODE_FILE_SIZE holds -1, and where a number too long for 64
// bits stops at the upper limit.
constexpr int64_t kMax64 = std::numeric_limits<int64_t>::max();
// Marks a missing key on both sides: as an input it means that nothing is inserted, as a result it
// is what Stored returns. The input is recognised by its pointer, so a case must name this
// constant and not repeat its text.
const char* const kAbsent = "<absent>";

class StartupSettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The map stands for the loaded CONFIG.DATA; no file is read.
        g_mapConfig.clear();
        // The flag goes with the map that a test fills by hand, since no loading step runs here to
        // set it.
        g_bConfigLoaded = 1;
        // The slash at the end matters: the default backup folder is expected to be this path
        // without it.
        g_szTempDir = QStringLiteral("/tmp/Corvantis-test/");
    }
    void TearDown() override
    {
        g_mapConfig.clear();
        g_bConfigLoaded = 0;
        // The readers leave their results in process-wide globals, so values set by one test must
        // not become the starting point of the next.
        ResetAppSettings();
    }

    static QString Stored(const char* pszKey)
    {
        // An absent key gives kAbsent and not an empty string, so a test can tell a key that was
        // never stored from one stored with an empty text.
        return g_mapConfig.value(QLatin1String(pszKey), QLatin1String(kAbsent));
    }
};

// One key with the text it starts from and the two results of a reading. The global and the stored
// text are checked apart because a refused text can stay in the map, as with TAB_SIZE 129, or be
// replaced by the default, as with SFTP_TIME_OUT 12345.
struct NumberCase {
    const char* key;
    const char* value;        // kAbsent: the key is not in the store
    // A function and not a pointer, because the globals differ in type and one is read through
    // load(); the results come out as int64_t.
    std::function<int64_t()> variable;
    int64_t expected;
    const char* stored;       // null: the stored text is left as it was
};

// A bad text does not lead to the default for each kind of key. SHOW_FULL_PATH_IN_DOCUMENT_TITLE
// is on when absent, yet "yes" with a small y turns it off and stores N, while "no" leaves
// DRAW_VERTICAL_INDENT_LINES on and stores Y. A margin of "abc" reads as 0, which is within the
// range, so the text stays; 11 and -0.5 are outside it and are replaced by 0.30.
TEST_F(StartupSettingsTest, NumbersFlagsAndTextsTakeTheirValueOrFallBack)
{
    // These run after ReadStartupSettings, not while the table is built. A plain value in the
    // table would hold what the global was before the reading.
    auto tab = [] { return int64_t(g_nTabSize); };
    auto hex = [] { return int64_t(g_nHexBytesPerLine); };
    auto md5 = [] { return int64_t(g_nCmpMd5KeyLength); };
    auto prefetch = [] { return g_nCmpPrefetchingLineNumber; };
    auto capacity = [] { return int64_t(g_nCmpCapacityToPrefetchingLineNumber); };
    auto collapse = [] { return int64_t(g_nMaxFileSizeForCodeCollapse.load()); };
    auto inPlace = [] { return g_nReplaceAllInPlaceLimit; };
    auto retry = [] { return int64_t(g_nRetryTimesWhenUploadDownloadFailure); };
    auto sftp = [] { return g_nSftpTimeOut; };
    auto fullPath = [] { return int64_t(g_bShowFullPathInDocumentTitle); };
    auto indentLines = [] { return int64_t(g_bDrawVerticalIndentLines); };
    auto wrap = [] { return int64_t(g_bEnableWordWrapByDefault); };
    auto backup = [] { return int64_t(g_nBackupOption); };
    // For keys whose global is not looked at here: the first check then compares 0 with 0, and the
    // stored text alone decides.
    auto none = [] { return int64_t(0); };

    // The length limit counts characters, not the size of the number. HEX_BYTES_PER_LINE "0032"
    // has four and gives 32, while "00032" has five and gives 16. In the same way "000000000001"
    // has twelve characters and gives 1000000 for MAX_FILE_SIZE_FOR_CODE_COLLAPSE. That refusal
    // also rewrites the stored text, whereas 10000000001, which is short enough but one above the
    // range, gives the same default and leaves the text alone.
    const std::vector<NumberCase> cases = {
        // Rule L with 9: length first, then the range; refusals change nothing.
        {"TAB_SIZE", "0", tab, 4, nullptr},
        {"TAB_SIZE", "129", tab, 4, nullptr},
        {"TAB_SIZE", "1234567890", tab, 4, nullptr},
        {"TAB_SIZE", "  8", tab, 8, nullptr},
        {"TAB_SIZE", "12ab", tab, 12, nullptr},
        {"TAB_SIZE", kAbsent, tab, 4, kAbsent},
        {"HEX_BYTES_PER_LINE", "100", hex, 16, nullptr},
        {"HEX_BYTES_PER_LINE", "00032", hex, 16, nullptr},
        {"HEX_BYTES_PER_LINE", "0032", hex, 32, nullptr},
        // "ab" reads 0, which this key accepts.
        {"MAX_FILE_SIZE_FOR_CODE_COLLAPSE", "ab", collapse, 0, nullptr},
        {"MAX_FILE_SIZE_FOR_CODE_COLLAPSE", kAbsent, collapse, 1000000, "1000000"},
        // A 64-bit size up to the 10,000,000,000 the Options label shows.
        {"MAX_FILE_SIZE_FOR_CODE_COLLAPSE", "1234567890", collapse, 1234567890, nullptr},
        {"MAX_FILE_SIZE_FOR_CODE_COLLAPSE", "10000000000", collapse, 10000000000LL, nullptr},
        {"MAX_FILE_SIZE_FOR_CODE_COLLAPSE", "10000000001", collapse, 1000000, nullptr},
        {"MAX_FILE_SIZE_FOR_CODE_COLLAPSE", "000000000001", collapse, 1000000, "1000000"},
        {"MAX_FILE_SIZE_FOR_CODE_COLLAPSE", "-5", collapse, 1000000, nullptr},
        {"REPLACE_ALL_IN_QUICK_MODE_FILE_SIZE", kAbsent, inPlace, 10000000, "10000000"},
        {"REPLACE_ALL_IN_QUICK_MODE_FILE_SIZE", "-1", inPlace, kMax64, nullptr},
        {"REPLACE_ALL_IN_QUICK_MODE_FILE_SIZE", "500", inPlace, 500, nullptr},
        {"RETRY_TIMES_WHEN_UPLOAD_DOWNLOAD_FAILURE", "10", retry, 3, "3"},
        {"RETRY_TIMES_WHEN_UPLOAD_DOWNLOAD_FAILURE", "0", retry, 0, nullptr},
        {"SFTP_TIME_OUT", "12345", sftp, 60, "60"},
        {"SFTP_TIME_OUT", "-3", sftp, 60, nullptr},
        {"SFTP_TIME_OUT", "30", sftp, 30, nullptr},
        // Unsigned ranges, the value in use always written back.
        {"CMP_MD5_KEY_LENGTH", "-1", md5, 32, "32"},
        {"CMP_MD5_KEY_LENGTH", " 16", md5, 16, "16"},
        {"CMP_MD5_KEY_LENGTH", "99999999999999999999", md5, 32, "32"},
        {"CMP_PREFETCHING_LINE_NUMBER", "999", prefetch, 1000000, "1000000"},
        {"CMP_PREFETCHING_LINE_NUMBER", "1000000000000000000", prefetch, 1000000000000000000LL,
         "1000000000000000000"},
        {"CMP_PREFETCHING_LINE_NUMBER", "1000000000000000001", prefetch, 1000000, "1000000"},
        {"CMP_CAPACITY_TO_PREFETCHING_LINE_NUMBER", kAbsent, capacity, 3, "3"},
        {"CMP_CAPACITY_TO_PREFETCHING_LINE_NUMBER", "100", capacity, 100, "100"},
        // Flags.
        {"SHOW_FULL_PATH_IN_DOCUMENT_TITLE", "yes", fullPath, 0, "N"},
        {"SHOW_FULL_PATH_IN_DOCUMENT_TITLE", "Yes", fullPath, 1, "Y"},
        {"SHOW_FULL_PATH_IN_DOCUMENT_TITLE", kAbsent, fullPath, 1, "Y"},
        {"DRAW_VERTICAL_INDENT_LINES", "no", indentLines, 1, "Y"},
        {"DRAW_VERTICAL_INDENT_LINES", "No", indentLines, 0, nullptr},
        {"ENABLE_WORD_WRAP_BY_DEFAULT", "Yes", wrap, 1, nullptr},
        {"ENABLE_WORD_WRAP_BY_DEFAULT", "yes", wrap, 0, "N"},
        {"BACKUP_OPTION", "backup_add_bak", backup, BACKUP_ADD_BAK, nullptr},
        {"BACKUP_OPTION", "Backup_To_Dir", backup, BACKUP_TO_DIR, nullptr},
        {"BACKUP_OPTION", "BACKUP_NO", backup, BACKUP_NO, nullptr},
        // Only ASCII letters match without case: not the Kelvin sign.
        {"BACKUP_OPTION", "BACKUP_ADD_BA\u212A", backup, BACKUP_NO, nullptr},
        // Kept in the store only.
        {"PRINT_LEFT_MARGIN", "11", none, 0, "0.30"},
        {"PRINT_LEFT_MARGIN", "abc", none, 0, nullptr},
        {"PRINT_TOP_MARGIN", kAbsent, none, 0, "0.30"},
        {"PRINT_RIGHT_MARGIN", "10", none, 0, nullptr},
        {"PRINT_BOTTOM_MARGIN", "-0.5", none, 0, "0.30"},
        {"PRINT_HEADER", kAbsent, none, 0, "Y"},
        {"PRINT_FOOTER", "N", none, 0, nullptr},
        {"PRINT_HEADER_RIGHT_BOTTOM", "4", none, 0, "3"},
        {"PRINT_HEADER_LEFT_TOP", "2", none, 0, nullptr},
        {"PRINT_HEADER_LEFT_BOTTOM", "", none, 0, "0"},
    };
    for (const NumberCase& c : cases) {
        // Puts the key and its text into failure messages, since all rows share the same two
        // expectations.
        SCOPED_TRACE(std::string(c.key) + " = " + c.value);
        // A reading stores defaults under many keys. Without this step the next row would find
        // them, and a row for an absent key would no longer test an absent key.
        g_mapConfig.clear();
        // Compares pointers on purpose. An empty text is a case of its own and is inserted, as for
        // PRINT_HEADER_LEFT_BOTTOM.
        if (c.value != kAbsent)
            g_mapConfig.insert(QLatin1String(c.key), QString::fromUtf8(c.value));
        // The globals are not reset between rows, so the reading itself has to start from the
        // defaults: TAB_SIZE is 12 after "12ab", and the next row, with the key absent, expects 4
        // again.
        ReadStartupSettings();
        EXPECT_EQ(c.variable(), c.expected);
        // With no stored text given, the input is expected back unchanged. Both are taken as UTF-8
        // because one BACKUP_OPTION row holds a character outside ASCII.
        EXPECT_EQ(Stored(c.key), QString::fromUtf8(c.stored ? c.stored : c.value));
    }
}

// A stored word that equals a former default is ambiguous: it may have been written unasked or
// picked by the user. NEW_FILE_ENCODING_CHOSEN set to Y settles it, and the test takes the same
// words through both states.
TEST_F(StartupSettingsTest, NewFileEncodingIsTheLocalesUnlessTheUserChoseOne)
{
    const QString kKey = QStringLiteral("NEW_FILE_ENCODING"), kChosen = QStringLiteral("NEW_FILE_ENCODING_CHOSEN");
    // Differs from each of the four earlier defaults listed below, so it has to be kept without a
    // mark.
    const uint32_t nUtf16 = MakeFileFormat(ENCODING_UTF16LE, BOM_WITH_MARK, LINE_END_DOS);
    // Null is the UTF-8 run and "1252" the ANSI one. The two expect different defaults from the
    // same calls, so a default that ignored the locale would fail one of them.
    for (const char* pinned : {static_cast<const char*>(nullptr), "1252"}) {
        SCOPED_TRACE(pinned ? pinned : "UTF-8");
        // Lives for one turn of the loop, so it has to be declared before the readings of that
        // turn and is gone before the next locale is set.
        ScopedTextLocale locale(pinned);
        // The two defaults differ in the encoding alone; both have no byte order mark and Unix
        // line ends.
        const uint32_t nDefault = MakeFileFormat(pinned ? ENCODING_ANSI : ENCODING_UTF8, BOM_NONE, LINE_END_UNIX);
        // Absent: nothing is stored, so the next start takes its own locale.
        g_mapConfig.clear();
        ReadStartupSettings();
        // Storing the default here would tie later starts to the present locale.
        EXPECT_FALSE(g_mapConfig.contains(kKey));
        EXPECT_EQ(NewDocumentFormat(), nDefault);
        // The defaults earlier versions stored unasked go.
        for (const uint32_t nEarlier :
             {0u, MakeFileFormat(ENCODING_UTF8, BOM_NONE, LINE_END_DOS),
              MakeFileFormat(ENCODING_ANSI, BOM_NONE, LINE_END_UNIX), MakeFileFormat(ENCODING_UTF8, BOM_NONE, LINE_END_UNIX)}) {
            // This also removes the Y that the previous turn stored under
            // NEW_FILE_ENCODING_CHOSEN. If it stayed, the word would count as chosen and the
            // removal checked below would not happen.
            g_mapConfig.clear();
            g_mapConfig.insert(kKey, QString::number(nEarlier));
            // Asked before ReadStartupSettings has cleaned the map, so NewDocumentFormat has to
            // pass over an unmarked earlier default by itself.
            EXPECT_EQ(NewDocumentFormat(), nDefault) << nEarlier;
            ReadStartupSettings();
            EXPECT_FALSE(g_mapConfig.contains(kKey)) << nEarlier;
            // Marked as the user's choice, it stays: ANSI with CR LF included.
            g_mapConfig.insert(kKey, QString::number(nEarlier));
            // The mark must be in the map before the reading, or the word would be removed again
            // as just checked.
            g_mapConfig.insert(kChosen, QStringLiteral("Y"));
            ReadStartupSettings();
            EXPECT_EQ(Stored("NEW_FILE_ENCODING"), QString::number(nEarlier));
            // This holds for 0 as well: once marked, a stored 0 is a real format and does not mean
            // that nothing was stored.
            EXPECT_EQ(NewDocumentFormat(), nEarlier);
        }
        // A value no default ever had is a choice, marked or not.
        g_mapConfig.clear();
        // The map was emptied just before, so no mark is present and the word has to be kept on
        // its own merit.
        g_mapConfig.insert(kKey, QString::number(nUtf16));
        ReadStartupSettings();
        EXPECT_EQ(Stored("NEW_FILE_ENCODING"), QString::number(nUtf16));
        EXPECT_EQ(NewDocumentFormat(), nUtf16);
        // A word no document can have gives the default.
        g_mapConfig.insert(kChosen, QStringLiteral("Y"));
        g_mapConfig.insert(kKey, QString::number(MakeFileFormat(ENCODING_UTF8, BOM_NONE, LINE_END_COUNT)));
        // No reading comes in between, so NewDocumentFormat has to check the word itself, and the
        // mark does not save one that is out of range.
        EXPECT_EQ(NewDocumentFormat(), nDefault);
    }
}

// Reads from an empty map and compares the full set of keys that appear. A key that starts to be
// written back, or stops being so, fails this test until the list is changed with it.
TEST_F(StartupSettingsTest, MissingValuesGiveTheDefaultsAndOnlyTheNamedKeysAreStored)
{
    ReadStartupSettings();
    // The tab size and the hex width get their defaults although TAB_SIZE and HEX_BYTES_PER_LINE
    // are not in the set below: a default in a global does not mean that its key is stored.
    EXPECT_EQ(g_nTabSize, 4);
    EXPECT_EQ(g_nIndentSize, 4);
    EXPECT_EQ(g_nHexBytesPerLine, 16);
    EXPECT_EQ(g_nBackupOption, BACKUP_NO);
    EXPECT_EQ(g_szBackupDir, QStringLiteral("/tmp/Corvantis-test"));
    EXPECT_EQ(g_bShowLineNumbers, 1);
    EXPECT_EQ(g_bHighlightSelectedWords, 1);
    EXPECT_EQ(g_bDoubleClickTabToCloseFile, 1);
    EXPECT_EQ(g_bKeepFocusOnFindPanel, 0);
    EXPECT_EQ(g_bMouseWheelOverHorizontalBar, 0);
    EXPECT_EQ(g_bReplaceAllInQuickMode, 0);
    EXPECT_EQ(g_bCmpCompareMd5Values, 0);
    EXPECT_EQ(g_bTextShowHiddenCharacters, 0);
    EXPECT_EQ(g_bAdjustInputEncodingInHexMode, 0);
    EXPECT_EQ(g_nSftpTimeOut, 60);

    // What the first pass puts into the map, and nothing else: the keys of
    // the other steps and those whose refusal changes nothing stay out.
    const QSet<QString> expected = {
        "MAX_FILE_SIZE_FOR_CODE_COLLAPSE", "DRAW_VERTICAL_INDENT_LINES", "HIGHLIGHT_SELECTED_WORDS",
        "SHOW_LINE_NUMBERS", "ENABLE_WORD_WRAP_BY_DEFAULT", "MOUSE_WHEEL_OVER_HORIZONTAL_BAR",
        "REPLACE_ALL_IN_QUICK_MODE", "REPLACE_ALL_IN_QUICK_MODE_FILE_SIZE", "CMP_MD5_KEY_LENGTH",
        "CMP_COMPARE_MD5_VALUES", "TEXT_SHOW_HIDDEN_CHARACTERS", "CMP_PREFETCHING_LINE_NUMBER",
        "CMP_CAPACITY_TO_PREFETCHING_LINE_NUMBER", "PRINT_LEFT_MARGIN", "PRINT_TOP_MARGIN", "PRINT_RIGHT_MARGIN",
        "PRINT_BOTTOM_MARGIN", "PRINT_HEADER", "PRINT_FOOTER", "PRINT_HEADER_LEFT_TOP", "PRINT_HEADER_RIGHT_TOP",
        "PRINT_HEADER_LEFT_BOTTOM", "PRINT_HEADER_RIGHT_BOTTOM",
        "SHOW_FULL_PATH_IN_DOCUMENT_TITLE", "RETRY_TIMES_WHEN_UPLOAD_DOWNLOAD_FAILURE",
        "DOUBLE_CLICK_TAB_TO_CLOSE_FILE", "ADJUST_INPUT_ENCODING_IN_HEX_MODE", "SFTP_TIME_OUT",
        "KEEP_FOCUS_ON_FIND_REPLACE_DIALOG"};
    // Collects the keys without their texts, which the table of cases above covers for many of
    // them.
    QSet<QString> stored;
    for (auto it = g_mapConfig.cbegin(); it != g_mapConfig.cend(); ++it)
        stored.insert(it.key());
    EXPECT_EQ(stored, expected);
}

// Walks the table that drives the startup reading and checks what a lookup by key depends on: no
// key twice, and each key leading back to its own row.
TEST_F(StartupSettingsTest, TableListsEveryKeyOnceWithDefaultsInsideTheirRanges)
{
    QSet<QString> keys;
    for (int i = 0; i < g_nStartupSettingCount; ++i) {
        const struStartupSetting& row = g_aStartupSettings[i];
        // Has to come before the insert, or each key would be reported as a duplicate of itself.
        EXPECT_FALSE(keys.contains(QLatin1String(row.m_pszKey))) << row.m_pszKey;
        keys.insert(QLatin1String(row.m_pszKey));
        // Compares addresses, so the lookup must return the table's own row and not a copy.
        EXPECT_EQ(FindStartupSetting(QString::fromLatin1(row.m_pszKey)), &row);
        if (row.m_nRule == SettingRule::Number) {
            const int64_t n = ReadWholeNumber(QString::fromLatin1(row.m_pszDefault));
            // Both limits belong to the range, so a default may lie exactly on one. Rows with
            // other rules are left out because their default need not be a number.
            EXPECT_TRUE(n >= row.m_nMin && n <= row.m_nMax) << row.m_pszKey;
        }
    }
    // Pins both ends of the table. A row added before the first or after the last fails here, and
    // so does a count that is one too small.
    EXPECT_EQ(QLatin1String(g_aStartupSettings[0].m_pszKey), QLatin1String("LANGUAGE_NAME"));
    EXPECT_EQ(QLatin1String(g_aStartupSettings[g_nStartupSettingCount - 1].m_pszKey), QLatin1String("View_Rect"));
    EXPECT_EQ(FindStartupSetting(u"COLOR_EDITOR_TEXT"), nullptr) << "colours have their own table";
}

// Blanks and slashes are taken off the end in a mix: "/data/bak/ /" loses a slash, a blank and a
// slash. A path that is "/" alone stays, while a text of blanks alone counts as empty and gives
// the temporary folder.
TEST_F(StartupSettingsTest, BackupFolderLosesTrailingBlanksAndSlashes)
{
    // One slash and 1048 letters make 1049 characters, one more than is accepted. The first 1048
    // of them form the longest path that is taken as it stands.
    const QString longName = QLatin1Char('/') + QString(1048, u'a');
    const struct {
        QString value;
        QString folder;
    } cases[] = {
        {"/data/bak/ /", "/data/bak"},
        {"/data/bak", "/data/bak"},
        {"", "/tmp/Corvantis-test"},
        {longName.left(1048), longName.left(1048)},
        {longName, "/tmp/Corvantis-test"},
        {"/", "/"},
        {"   ", "/tmp/Corvantis-test"},
    };
    const struStartupSetting* row = FindStartupSetting(u"BACKUP_TO_DIRECTORY");
    // Fatal, because the loop below dereferences the row.
    ASSERT_NE(row, nullptr);
    for (const auto& c : cases) {
        // Applies this one row without going through the map. The folder of the previous case is
        // still in the global, so the empty text after "/data/bak" has to bring the default back
        // and not merely leave things alone.
        ApplyStartupSetting(*row, c.value);
        EXPECT_EQ(g_szBackupDir, c.folder) << c.value.toStdString();
    }
}

// Reading skips blanks and tabs in front, takes an optional sign and stops at the first character
// that does not fit. Without digits the result is 0, so a caller cannot tell "ab" from "0" by the
// number alone.
TEST(StartupSettingRules, WholeNumbersAndFractionsReadTheirLeadingNumber)
{
    // In "- 3" the blank parts the sign from the digit, so no number is found and the result is 0.
    // Numbers too large for 64 bits stop at the nearest limit and do not wrap round.
    const struct {
        const char* text;
        int64_t value;
    } numbers[] = {
        {"12ab", 12}, {"ab", 0}, {"", 0}, {"  -7x", -7}, {"+5", 5}, {"\t 9", 9}, {"- 3", 0},
        {"9223372036854775807", kMax64}, {"99999999999999999999", kMax64},
        {"-99999999999999999999", std::numeric_limits<int64_t>::min()},
    };
    for (const auto& c : numbers)
        EXPECT_EQ(ReadWholeNumber(QString::fromLatin1(c.text)), c.value) << c.text;

    // An exponent counts when digits follow it: "1e1" is 10, but "3e" ends before the e and gives
    // 3.
    const struct {
        const char* text;
        double value;
    } fractions[] = {{"0.30", 0.30}, {" 2.5in", 2.5}, {"abc", 0}, {".5", 0.5}, {"1e1", 10}, {"3e", 3}, {"-", 0}};
    // EXPECT_DOUBLE_EQ allows a difference of four units in the last place, so the fractions need
    // not match bit for bit.
    for (const auto& c : fractions)
        EXPECT_DOUBLE_EQ(ReadDecimalFraction(QString::fromLatin1(c.text)), c.value) << c.text;
}

// An empty text and a text without a number part ways here: the first gives the colour's default,
// 16777215 for the background, while "abc" gives 0.
TEST_F(StartupSettingsTest, ColoursTakeTheirNumberOrTheirDefault)
{
    g_mapConfig.insert("COLOR_EDITOR_TEXT", "abc");
    g_mapConfig.insert("COLOR_EDITOR_BACKGROUND", "");
    g_mapConfig.insert("COLOR_EDITOR_COMMENTS", "255");
    g_mapConfig.insert("COLOR_CURSOR_INSERT_MODE", "-1");
    ReadColorSettings();
    EXPECT_EQ(g_crColors[COLOR_EDITOR_TEXT], 0u);
    EXPECT_EQ(g_crColors[COLOR_EDITOR_BACKGROUND], 16777215u);
    EXPECT_EQ(g_crColors[COLOR_EDITOR_COMMENTS], 255u);
    // There is no range check for colours: -1 turns into the unsigned 32-bit value with all bits
    // set.
    EXPECT_EQ(g_crColors[COLOR_CURSOR_INSERT_MODE], 0xFFFFFFFFu);
    EXPECT_EQ(g_crColors[COLOR_HIGHLIGHTED_SELECTED_WORDS_BACKGROUND], 8454016u);
    EXPECT_FALSE(g_mapConfig.contains("COLOR_EDITOR_KEY_WORDS")) << "an absent key is not added";
    // Reading again from an empty map puts the defaults back into the shared g_crColors, so the
    // odd colours do not stay for later tests.
    g_mapConfig.clear();
    ReadColorSettings();
}

// Names match without regard to case, but the spelling has to be exact: the blank in "Office 2007"
// makes it unknown, and it gets THEME_OFFICE2003 just as an empty name does.
TEST_F(StartupSettingsTest, ThemeNameSelectsNumberSkinAndBackgrounds)
{
    const struct {
        const char* value;
        int theme;
        const char* skin;
    } cases[] = {
        {"office2007", THEME_OFFICE2007, "Vista.cjstyles"},
        {"Office 2007", THEME_OFFICE2003, "WinXP.Luna.cjstyles"},
        {"visual_studio", THEME_VISUAL_STUDIO, "Vista.cjstyles"},
        {"WINDOWS_CLASSIC", THEME_WINDOWS_CLASSIC, ""},
        {"", THEME_OFFICE2003, "WinXP.Luna.cjstyles"},
    };
    for (const auto& c : cases) {
        const struThemeChoice choice = ChooseTheme(QString::fromLatin1(c.value));
        EXPECT_EQ(choice.m_nTheme, c.theme) << c.value;
        // EXPECT_STREQ treats null and an empty string as different, so the classic theme has to
        // give "" and not a null pointer.
        EXPECT_STREQ(choice.m_pszSkinFile, c.skin) << c.value;
    }

    // The map holds no colour keys at this point, so the backgrounds checked below cannot come
    // from a stored colour.
    ReadColorSettings();
    g_mapConfig.insert("CORVANTIS_THEME", "Windows_Classic");
    ReadThemeSetting();
    EXPECT_EQ(g_nTheme, THEME_WINDOWS_CLASSIC);
    EXPECT_EQ(g_crLineIndexBackground, 14215660u);
    EXPECT_EQ(g_crHexTextBackground, 14873590u);
    // Replaces the theme in the map without a reset in between, so the second reading has to
    // overwrite both backgrounds left by the first.
    g_mapConfig.insert("CORVANTIS_THEME", "office2007");
    ReadThemeSetting();
    EXPECT_EQ(g_nTheme, THEME_OFFICE2007);
    EXPECT_EQ(g_crLineIndexBackground, 16770505u);
    EXPECT_EQ(g_crHexTextBackground, 16709360u);
}

// With the quick mode on, a size from 96 to 65536 is taken and anything else gives 512; with it
// off, 2000 is passed over for 1024. The other sizes follow from the node: 1024 less 40 leaves 984
// for the children, which makes a fan-out of 123 and a leaf capacity of 246.
TEST_F(StartupSettingsTest, LineIndexNodeSizeAndItsDerivedSizes)
{
    const struct {
        const char* quick;
        const char* size;
        int node;
    } cases[] = {
        {"N", "2000", 1024}, {"Y", "2000", 2000}, {"Y", "96", 96}, {"Y", "95", 512},
        {"Y", "65536", 65536}, {"Y", "65537", 512}, {"Y", "", 512},
    };
    for (const auto& c : cases) {
        g_mapConfig.insert("DYNAMIC_TREE_IN_QUICK_MODE", c.quick);
        g_mapConfig.insert("DYNAMIC_TREE_BOOK_MARK_SIZE", c.size);
        LoadDynamicTreeSettings();
        EXPECT_EQ(GetDynamicTreeNodeSize(), c.node) << c.quick << ' ' << c.size;
        EXPECT_EQ(GetDynamicTreeChildStorage(), c.node - 40);
        EXPECT_EQ(GetDynamicTreeFanOut(), (c.node - 40) / 8);
        EXPECT_EQ(GetDynamicTreeLeafCapacity(), (c.node - 40) / 4);
    }
    // The sizes outlive the test, so they are loaded once more from an empty map.
    g_mapConfig.clear();
    LoadDynamicTreeSettings();
}

// After the options sheet: each value within its range, from a store that
// is not touched.
TEST(OptionValues, ReadBackWithinTheirRanges)
{
    struct Case {
        const char* key;
        const char* value;  // null: missing
        // Two member pointers, because the fields are of two types. A row sets one and leaves the
        // other null, and the loop goes by field64.
        int64_t struOptionValues::*field64;
        int struOptionValues::*field;
        int64_t expected;
    };
    using V = struOptionValues;
    // Limits are tried from both sides: 999 is refused and 1000 taken, and 1000000000000000001 is
    // refused where one less is taken. A flag that is not understood gets its own default, so "n"
    // leaves SHOW_LINE_NUMBERS at 1 and "y" leaves ENABLE_WORD_WRAP_BY_DEFAULT at 0.
    const Case cases[] = {
        {"CMP_PREFETCHING_LINE_NUMBER", "999", &V::nCmpPrefetchingLineNumber, nullptr, 1000000},
        {"CMP_PREFETCHING_LINE_NUMBER", "1000", &V::nCmpPrefetchingLineNumber, nullptr, 1000},
        {"CMP_PREFETCHING_LINE_NUMBER", "1000000000000000000", &V::nCmpPrefetchingLineNumber, nullptr,
         1000000000000000000LL},
        {"CMP_PREFETCHING_LINE_NUMBER", "1000000000000000001", &V::nCmpPrefetchingLineNumber, nullptr, 1000000},
        {"CMP_PREFETCHING_LINE_NUMBER", "-5000", &V::nCmpPrefetchingLineNumber, nullptr, 1000000},
        {"CMP_PREFETCHING_LINE_NUMBER", nullptr, &V::nCmpPrefetchingLineNumber, nullptr, 1000000},
        {"MAX_FILE_SIZE_FOR_CODE_COLLAPSE", "-1", &V::nMaxFileSizeForCodeCollapse, nullptr, 1000000},
        {"MAX_FILE_SIZE_FOR_CODE_COLLAPSE", "10000000000", &V::nMaxFileSizeForCodeCollapse, nullptr, 10000000000LL},
        {"MAX_FILE_SIZE_FOR_CODE_COLLAPSE", "10000000001", &V::nMaxFileSizeForCodeCollapse, nullptr, 1000000},
        {"MAX_FILE_SIZE_FOR_CODE_COLLAPSE", "0", &V::nMaxFileSizeForCodeCollapse, nullptr, 0},
        // The value in force (24) stays unless 1 to 4 characters give 1 to 99.
        {"HEX_BYTES_PER_LINE", "00016", nullptr, &V::nHexBytesPerLine, 24},
        {"HEX_BYTES_PER_LINE", "0016", nullptr, &V::nHexBytesPerLine, 16},
        {"HEX_BYTES_PER_LINE", "16", nullptr, &V::nHexBytesPerLine, 16},
        {"HEX_BYTES_PER_LINE", "0", nullptr, &V::nHexBytesPerLine, 24},
        {"HEX_BYTES_PER_LINE", "100", nullptr, &V::nHexBytesPerLine, 24},
        {"HEX_BYTES_PER_LINE", nullptr, nullptr, &V::nHexBytesPerLine, 24},
        {"SFTP_TIME_OUT", "0", &V::nSftpTimeOut, nullptr, 60},
        {"SFTP_TIME_OUT", "-3", &V::nSftpTimeOut, nullptr, 60},
        {"SFTP_TIME_OUT", "1", &V::nSftpTimeOut, nullptr, 1},
        {"SFTP_TIME_OUT", nullptr, &V::nSftpTimeOut, nullptr, 60},
        {"SHOW_LINE_NUMBERS", "No", nullptr, &V::bShowLineNumbers, 0},
        {"SHOW_LINE_NUMBERS", "", nullptr, &V::bShowLineNumbers, 1},
        {"SHOW_LINE_NUMBERS", "n", nullptr, &V::bShowLineNumbers, 1},
        {"ENABLE_WORD_WRAP_BY_DEFAULT", "Yes", nullptr, &V::bEnableWordWrapByDefault, 1},
        {"ENABLE_WORD_WRAP_BY_DEFAULT", "y", nullptr, &V::bEnableWordWrapByDefault, 0},
        {"REPLACE_ALL_IN_QUICK_MODE", "Y", nullptr, &V::bReplaceAllInQuickMode, 1},
        {"CMP_COMPARE_MD5_VALUES", "Y", nullptr, &V::bCmpCompareMd5Values, 1},
        {"TEXT_SHOW_HIDDEN_CHARACTERS", "N", nullptr, &V::bTextShowHiddenCharacters, 0},
    };
    for (const Case& c : cases) {
        QHash<QString, QString> store;
        if (c.value)
            store.insert(QString::fromLatin1(c.key), QString::fromLatin1(c.value));
        // QHash shares its data until one of the copies is written to, so this one keeps the old
        // content even if the store changes.
        const QHash<QString, QString> before = store;
        // A missing key reaches ReadOptionValues as the default-constructed text that value()
        // returns. The 24 is the hex width in force, which a refused text leaves as it is, whereas
        // the startup reading goes back to 16.
        const V v = ReadOptionValues([&store](const QString& key) { return store.value(key); }, 24);
        const int64_t got = c.field64 ? v.*c.field64 : v.*c.field;
        EXPECT_EQ(got, c.expected) << c.key << " = " << (c.value ? c.value : "(missing)");
        EXPECT_EQ(store, before);
    }
}

}  // namespace
