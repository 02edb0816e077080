/*
 * Runs the settings store against real files in a temporary home. The store loads the user's file
 * on first use, lays the program folder's file over it, adds defaults for keys that neither has,
 * and writes the whole map back at a change. Much of its state is global, so the fixture resets it
 * before each test, and a test resets it again to play a new program run, after which a value can
 * only come from disk. Hooks make reads and writes fail, and a recorder collects the messages the
 * user would get.
 */
#include "core/global_component.h"
#include "tests/support/message_recorder.h"
#include "tests/support/sandbox_home.h"

#include "platform/app_services.h"
#include "platform/file_io.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <functional>
#include <map>
#include <set>
#include <vector>
#include <string>

namespace {

// GoogleTest builds a new fixture object for each test, so m_tmp is a new folder every time and is
// deleted with the object, after TearDown.
class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_tmp.isValid());
        UseSandboxHome(m_tmp.path());
        // Comes last, so that the first read of the test loads from the sandbox and not from what
        // an earlier test left in memory.
        Restart();
    }

    void TearDown() override
    {
        // TearDown also runs after a failed ASSERT, so a fault set in a test body cannot reach the
        // next test.
        ClearWriteFaults();
        SetReadFaultHook(nullptr);
    }

    // Both files have the same name and differ only in their folder. Where both hold a key, the
    // program folder's value wins.
    QString UserFile() const { return g_szDataDir + "/CONFIG.DATA"; }
    QString ProgramFile() const { return g_szProgramDir + "/CONFIG.DATA"; }

    // Replaces the whole file. It is closed on return, so the bytes are there when the store reads
    // them. A failed ASSERT leaves only this helper, not the calling test.
    static void Write(const QString& path, const QByteArray& bytes)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }

    static QByteArray Read(const QString& path)
    {
        QFile f(path);
        // The marker keeps a file that does not exist apart from an empty one.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    // The file's lines; each must end with CR LF.
    static std::set<std::string> Lines(const QByteArray& bytes)
    {
        // A set, because the order in which the store writes its lines is not part of the check.
        std::set<std::string> lines;
        EXPECT_TRUE(bytes.isEmpty() || bytes.endsWith("\r\n"));
        // Splitting at LF leaves the CR on each piece, to be checked and chopped below, and an
        // empty piece after the last LF, which is skipped.
        for (const QByteArray& l : bytes.split('\n')) {
            if (l.isEmpty())
                continue;
            EXPECT_TRUE(l.endsWith('\r')) << l.constData();
            lines.insert(l.chopped(1).toStdString());
        }
        return lines;
    }

    // Drops the in-memory state, as a new run would see it.
    static void Restart()
    {
        g_mapConfig.clear();
        // Must go with the clearing of the map: while this is 1 the store does not load again, and
        // the keys would simply be missing.
        g_bConfigLoaded = 0;
        // This flag and the two after it hold for one run. Left set, they would silence messages
        // or hold back writes in the run that follows.
        g_bConfigUnreadableTold = 0;
        g_bConfigLeftAlone = 0;
        g_bConfigUnwritableTold = 0;
    }

    QTemporaryDir m_tmp;
};

// A first run has no file of its own: that loads as an empty file, once,
// with the program folder's file over it. A value start-up puts in memory
// then lasts (a read does not seed it away again).
TEST_F(SettingsTest, FirstRunWithoutUserFileLoadsOnceWithTheProgramFolderOverIt)
{
    Write(ProgramFile(), "LANGUAGE_NAME<<>>English\r\n");
    EXPECT_EQ(CGlobalComponent::GetConfigValue("TAB_SIZE"), "4");
    EXPECT_EQ(CGlobalComponent::GetConfigValue("INDENT_SIZE"), "4");
    EXPECT_EQ(CGlobalComponent::GetConfigValue("HEX_BYTES_PER_LINE"), "16");
    EXPECT_EQ(CGlobalComponent::GetConfigValue("NO_SUCH_KEY"), "");
    EXPECT_EQ(CGlobalComponent::GetConfigValue("LANGUAGE_NAME"), "English");
    EXPECT_EQ(g_bConfigLoaded, 1);

    // Changes the map without writing; the user's file is still missing further down.
    CGlobalComponent::PutConfigValueInMemory("TAB_SIZE", "8");
    // Changed after the load, so "English" below shows that the file is not read a second time.
    Write(ProgramFile(), "LANGUAGE_NAME<<>>German\r\n");
    EXPECT_EQ(CGlobalComponent::GetConfigValue("TAB_SIZE"), "8");
    EXPECT_EQ(CGlobalComponent::GetConfigValue("LANGUAGE_NAME"), "English");
    EXPECT_EQ(Read(UserFile()), "<missing>") << "a read writes nothing";

    // The next setting set writes the whole map, the value in memory too.
    CGlobalComponent::SetConfigValue("SHOW_RULER", "Y");
    // NO_SUCH_KEY was asked for above but has no line here, so reading an unknown key does not add
    // it to the map.
    EXPECT_EQ(Lines(Read(UserFile())), (std::set<std::string>{"LANGUAGE_NAME<<>>English", "TAB_SIZE<<>>8",
                                                              "INDENT_SIZE<<>>4", "HEX_BYTES_PER_LINE<<>>16",
                                                              "SHOW_RULER<<>>Y"}));
}

TEST_F(SettingsTest, ProgramFolderKeysReachTheUserFileAtTheNextWrite)
{
    Write(UserFile(), "LANGUAGE_NAME<<>>German\r\nTAB_SIZE<<>>2\r\n");
    Write(ProgramFile(), "LANGUAGE_NAME<<>>English\n");
    EXPECT_EQ(CGlobalComponent::GetConfigValue("TAB_SIZE"), "2");  // the file beats the seed
    EXPECT_EQ(CGlobalComponent::SetConfigValue("SHOW_RULER", "Y"), 1);
    const auto lines = Lines(Read(UserFile()));
    // "English" has replaced the user's own "German" on disk too, and the defaults for keys that
    // neither file had are written as well.
    EXPECT_EQ(lines, (std::set<std::string>{"LANGUAGE_NAME<<>>English", "TAB_SIZE<<>>2",
                                            "INDENT_SIZE<<>>4", "HEX_BYTES_PER_LINE<<>>16",
                                            "SHOW_RULER<<>>Y"}));
    // The mark is written only when the first key needs it, as WriterProducesExactBytes shows.
    EXPECT_FALSE(Read(UserFile()).startsWith("\xEF\xBB\xBF"));
}

TEST_F(SettingsTest, KeyValueReaderFormats)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        std::map<QString, QString> expected;
    };
    // The limit counts key, separator and value, but not the line end. "LONG<<>>" is 8 units, and
    // 8 + 49,992 = 50,000 is one too many; "MAX<<>>" is 7, and 49,999 still fits.
    const QByteArray longLine = "LONG<<>>" + QByteArray(49992, 'x');  // 50,000 units
    const QByteArray maxLine = "MAX<<>>" + QByteArray(49992, 'y');    // 49,999 units
    // A bad line is dropped whole and reading goes on at the next LF. In the NUL row B and C stand
    // on one line, so both are lost; the explicit length there keeps the bytes after the NUL,
    // which a plain literal would lose. A line without a separator is skipped, but "<<>>v" is kept
    // under the empty key.
    const Case cases[] = {
        {"bom_crlf_no_final_eol", "\xEF\xBB\xBF" "A<<>>1\r\nB<<>>2\r\nC<<>>3", {{"A", "1"}, {"B", "2"}, {"C", "3"}}},
        {"lf_only", "A<<>>1\nB<<>>2\nC<<>>3\n", {{"A", "1"}, {"B", "2"}, {"C", "3"}}},
        {"later_line_wins", "A<<>>1\nA<<>>2\n", {{"A", "2"}}},
        {"first_separator_splits", "A<<>>x<<>>y\n", {{"A", "x<<>>y"}}},
        {"empty_value_and_no_separator", "A<<>>\nnot a setting\n<<>>v\n", {{"A", ""}, {"", "v"}}},
        {"only_one_cr_dropped", "A<<>>1\r\r\n", {{"A", "1\r"}}},
        {"nul_skips_its_line_alone", QByteArray("A<<>>1\nB<<>>2\0C<<>>3\nD<<>>4\n", 27), {{"A", "1"}, {"D", "4"}}},
        {"bad_bytes_skip_their_line_alone", "A<<>>1\nB<<>>\xFF\xC3\nC<<>>\xED\xA0\x80\r\nD<<>>4", {{"A", "1"}, {"D", "4"}}},
        {"utf8", "K\xC3\xA9<<>>\xE4\xB8\xAD\n", {{QString::fromUtf8("K\xC3\xA9"), QString::fromUtf8("\xE4\xB8\xAD")}}},
        {"too_long_line_skipped", longLine + "\n" + maxLine + "\nA<<>>1", {{"MAX", QString(49992, 'y')}, {"A", "1"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Write(UserFile(), c.bytes);
        QHash<QString, QString> map;
        EXPECT_EQ(CGlobalComponent::ReadKeyValueFile(UserFile(), map), 1);
        // The loop below asks only for expected keys, so the size is what catches an extra one.
        EXPECT_EQ(map.size(), static_cast<qsizetype>(c.expected.size()));
        for (const auto& [k, v] : c.expected)
            EXPECT_EQ(map.value(k, "<absent>"), v) << k.toStdString();
    }
    QHash<QString, QString> map;
    EXPECT_EQ(CGlobalComponent::ReadKeyValueFile(g_szDataDir + "/missing", map), 0);
}

TEST_F(SettingsTest, WriterProducesExactBytes)
{
    Write(UserFile(), "");
    // This read makes the store load now. Otherwise the first set would load after the map was
    // cleared and bring the defaults back into the file.
    ASSERT_EQ(CGlobalComponent::GetConfigValue("X"), "");
    g_mapConfig.clear();  // leave only what this test stores
    CGlobalComponent::SetConfigValue(QString::fromUtf8("K\xC3\xA9y"), "v<<>>w");
    // The separator inside the value needs no escape, since the reader splits at the first one
    // only.
    EXPECT_EQ(Read(UserFile()), QByteArray("K\xC3\xA9y<<>>v<<>>w\r\n"));

    // An entry beyond 49,999 units is written as an empty line but kept in
    // memory.
    g_mapConfig.clear();
    // "BIG<<>>" adds 7 units, and 7 + 49,995 = 50,002 is past what the reader accepts in a line.
    CGlobalComponent::SetConfigValue("BIG", QString(49995, 'z'));
    EXPECT_EQ(Read(UserFile()), QByteArray("\r\n"));
    EXPECT_EQ(CGlobalComponent::GetConfigValue("BIG").size(), 49995);

    // A first key that begins with U+FEFF would read as the file's mark.
    g_mapConfig.clear();
    const QString strMarked = QChar(0xFEFF) + QStringLiteral("K");
    CGlobalComponent::SetConfigValue(strMarked, "v");
    // The reader takes the first mark as the file's own and leaves the second to the key. With a
    // single mark the key would come back as "K".
    EXPECT_EQ(Read(UserFile()), QByteArray("\xEF\xBB\xBF\xEF\xBB\xBFK<<>>v\r\n"));
    Restart();
    EXPECT_EQ(CGlobalComponent::GetConfigValue(strMarked), "v");
}

TEST_F(SettingsTest, WindowPlacement)
{
    Write(UserFile(), "");
    EXPECT_EQ(CGlobalComponent::SaveWindowPlacement("MainFrm", 1, 10, 20, 810, 620), 1);
    const auto lines = Lines(Read(UserFile()));
    EXPECT_TRUE(lines.count("MainFrm_Maximized<<>>Y"));
    EXPECT_TRUE(lines.count("MainFrm_Rect<<>>10|20|810|620|"));

    // Start values that no expected result contains, so an output the load leaves unset shows up.
    int max = -1, l = -1, t = -1, r = -1, b = -1;
    Restart();
    CGlobalComponent::LoadWindowPlacement("MainFrm", max, l, t, r, b);
    EXPECT_EQ(std::vector<int>({max, l, t, r, b}), std::vector<int>({1, 10, 20, 810, 620}));

    struct Case {
        const char* maximized;
        const char* rect;
        std::vector<int> expected;
    };
    // An unusable rectangle is not repaired field by field: the whole placement becomes maximized
    // with 0, 0, 100, 100. Left may be negative, but right and bottom must be above 0 and right
    // not less than left. Blanks and a plus sign before a number are accepted.
    const Case cases[] = {
        {nullptr, nullptr, {1, 0, 0, 100, 100}},
        {"N", " -5|+7|300| 400|", {0, -5, 7, 300, 400}},
        {"n", "5|5|0|10|", {1, 0, 0, 100, 100}},       // right <= 0
        {"Y", "5|5|10|-1|", {1, 0, 0, 100, 100}},      // bottom <= 0
        {"Y", "50|5|10|100|", {1, 0, 0, 100, 100}},    // right < left
        {"Y", "1|2|3|", {1, 0, 0, 100, 100}},          // three fields
        {"Y", "abc|2|30|40|", {1, 0, 2, 30, 40}},      // not a number reads 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rect ? c.rect : "(none)");
        // Both keys go first, so a null in the table means an absent setting and not the value of
        // the row before.
        g_mapConfig.remove("View_Maximized");
        g_mapConfig.remove("View_Rect");
        if (c.maximized)
            g_mapConfig.insert("View_Maximized", c.maximized);
        if (c.rect)
            g_mapConfig.insert("View_Rect", c.rect);
        CGlobalComponent::LoadWindowPlacement("View", max, l, t, r, b);
        EXPECT_EQ(std::vector<int>({max, l, t, r, b}), c.expected);
    }
}

TEST_F(SettingsTest, LineBreakInValueCannotInjectASetting)
{
    Write(UserFile(), "");
    CGlobalComponent::SetConfigValue("FIND\nKEY", "a\r\nINJECTED<<>>1\rb");
    // Memory keeps the breaks; only the written text is changed.
    EXPECT_EQ(CGlobalComponent::GetConfigValue("FIND\nKEY"), "a\r\nINJECTED<<>>1\rb");
    Restart();
    EXPECT_EQ(CGlobalComponent::GetConfigValue("INJECTED"), "");
    // Each CR and each LF is written as one blank, so CR LF gives two. The key is treated alike,
    // and after a restart the value is found under "FIND KEY" only.
    EXPECT_EQ(CGlobalComponent::GetConfigValue("FIND KEY"), "a  INJECTED<<>>1 b");
}

TEST_F(SettingsTest, NulInValueDoesNotCutTheFile)
{
    Write(UserFile(), "");
    const QString value = QStringLiteral("before") + QChar(u'\0') + QStringLiteral("after");
    CGlobalComponent::SetConfigValue("A_FIRST", value);
    EXPECT_EQ(CGlobalComponent::GetConfigValue("A_FIRST"), value);  // memory keeps it
    CGlobalComponent::SetConfigValue("Z_LATER", "kept");
    Restart();
    // The NUL goes to disk as a blank. Written as it is, it would make the reader skip the line,
    // and the setting would be gone at the next start.
    EXPECT_EQ(CGlobalComponent::GetConfigValue("A_FIRST"), "before after");
    EXPECT_EQ(CGlobalComponent::GetConfigValue("Z_LATER"), "kept");
    EXPECT_FALSE(Read(UserFile()).contains('\0'));
}

// One damaged line costs that setting alone: the others load, and the next
// write keeps them.
TEST_F(SettingsTest, ANulInOneValueKeepsEveryOtherSetting)
{
    QByteArray file = "COLOR_EDITOR_TEXT<<>>255\r\nFONT_NAME<<>>Mono";
    // Added as a single char, because a NUL inside a literal would end the text appended.
    file += '\0';
    file += "\r\nHEX_BYTES_PER_LINE<<>>32\r\nLANGUAGE_NAME<<>>German\r\nTAB_SIZE<<>>8\r\n";
    Write(UserFile(), file);
    MessageRecorder messages;
    EXPECT_EQ(CGlobalComponent::GetConfigValue("TAB_SIZE"), "8");
    EXPECT_EQ(CGlobalComponent::GetConfigValue("HEX_BYTES_PER_LINE"), "32");
    EXPECT_EQ(CGlobalComponent::GetConfigValue("LANGUAGE_NAME"), "German");
    EXPECT_EQ(CGlobalComponent::GetConfigValue("COLOR_EDITOR_TEXT"), "255");
    EXPECT_EQ(CGlobalComponent::GetConfigValue("FONT_NAME"), "");
    CGlobalComponent::SetConfigValue("SHOW_RULER", "Y");
    Restart();
    EXPECT_EQ(CGlobalComponent::GetConfigValue("TAB_SIZE"), "8");
    EXPECT_EQ(CGlobalComponent::GetConfigValue("LANGUAGE_NAME"), "German");
    EXPECT_EQ(CGlobalComponent::GetConfigValue("SHOW_RULER"), "Y");
    // One bad line does not make the file unreadable, so there is neither a message nor a copy.
    EXPECT_TRUE(messages.texts.isEmpty());
    EXPECT_FALSE(QFile::exists(UserFile() + ".unreadable"));
}

// A settings file of which not one line can be read is kept beside before
// the first write replaces it, and the user is told once; one that cannot
// be read at all is never replaced during the run.
TEST_F(SettingsTest, AnUnreadableFileIsKeptAsACopyWithOneMessage)
{
    QByteArray noise;
    uint32_t x = 12345;
    for (int i = 0; i < 4096; ++i) {
        // A fixed start value gives the same noise in every run. The unsigned product wraps by
        // definition, and the top byte is used because the low bits of such a generator repeat
        // quickly.
        x = x * 1103515245u + 12345u;
        noise += char(x >> 24);
    }
    // Takes out any separator that came up by chance, so no line can pass as a setting.
    noise.replace("<<>>", "<<=>");
    Write(UserFile(), noise);
    // Occupies the first name for a copy, so the new one must become ".unreadable.2" and leave
    // this one alone.
    Write(UserFile() + ".unreadable", "an older copy");
    {
        MessageRecorder messages;
        EXPECT_EQ(CGlobalComponent::GetConfigValue("TAB_SIZE"), "4");
        ASSERT_EQ(messages.texts.size(), 1);
        EXPECT_EQ(messages.texts[0], "The settings file \"" + UserFile() + "\" cannot be read. It was kept as \"" +
                                         UserFile() + ".unreadable.2\", and the default settings are used.");
        // Nothing has been set yet: loading alone makes the copy, so the noise is saved before any
        // write can replace it.
        EXPECT_EQ(Read(UserFile() + ".unreadable.2"), noise);
        EXPECT_EQ(Read(UserFile() + ".unreadable"), "an older copy");
        CGlobalComponent::SetConfigValue("TAB_SIZE", "2");
        EXPECT_EQ(CGlobalComponent::GetConfigValue("INDENT_SIZE"), "4");
        EXPECT_EQ(messages.texts.size(), 1);
        // Also forgets that the user was told, so the unchanged count below means that the new
        // file loads without complaint.
        Restart();
        EXPECT_EQ(CGlobalComponent::GetConfigValue("TAB_SIZE"), "2") << "the new file reads";
        EXPECT_EQ(messages.texts.size(), 1);
    }

    // A file that cannot be read: told once, however often the store tries.
    Restart();
    Write(UserFile(), "TAB_SIZE<<>>8\r\n");
    // The read hook gives a positive error number, whereas the write hooks further down give a
    // negated one.
    SetReadFaultHook([](const QString&) { return EIO; });
    MessageRecorder messages;
    EXPECT_EQ(CGlobalComponent::GetConfigValue("TAB_SIZE"), "4");
    EXPECT_EQ(CGlobalComponent::GetConfigValue("TAB_SIZE"), "4");
    CGlobalComponent::SetConfigValue("TAB_SIZE", "2");
    SetReadFaultHook(nullptr);
    EXPECT_EQ(messages.texts, QStringList{"The settings file \"" + UserFile() + "\" cannot be read (" +
                                          QString::fromLocal8Bit(strerror(EIO)) +
                                          "). The default settings are used, and the file is left as it is."});
    EXPECT_EQ(Read(UserFile()), "TAB_SIZE<<>>8\r\n");

    // No room for a copy: the file is left as it is for the run.
    Restart();
    messages.Clear();
    Write(UserFile(), noise);
    FailWritesAfter(0);
    EXPECT_EQ(CGlobalComponent::GetConfigValue("TAB_SIZE"), "4");
    // With writing possible again, the noise that is still there below shows that the store itself
    // holds back, not that the disk refused.
    ClearWriteFaults();
    CGlobalComponent::SetConfigValue("TAB_SIZE", "2");
    EXPECT_EQ(Read(UserFile()), noise);
    ASSERT_EQ(messages.texts.size(), 1);
    EXPECT_TRUE(messages.texts[0].contains(QString::fromLocal8Bit(strerror(ENOSPC)))) << messages.texts[0].toStdString();
    // The first two names are taken, so a half-made copy would have been left under this one.
    EXPECT_FALSE(QFile::exists(UserFile() + ".unreadable.3"));

    // An empty file holds nothing to keep.
    Restart();
    messages.Clear();
    Write(UserFile(), "");
    EXPECT_EQ(CGlobalComponent::GetConfigValue("TAB_SIZE"), "4");
    EXPECT_TRUE(messages.texts.isEmpty());
}

TEST_F(SettingsTest, FailedRewriteLeavesOldFileWhole)
{
    const QByteArray old = "TAB_SIZE<<>>8\r\nCOLOR_EDITOR_TEXT<<>>0\r\n";
    Write(UserFile(), old);
    EXPECT_EQ(CGlobalComponent::GetConfigValue("TAB_SIZE"), "8");
    // Adds 60,000 units, so the new contents are far larger than the old. Each entry stays below
    // the line limit and is not written as an empty line.
    for (int n = 0; n < 3; ++n)
        g_mapConfig.insert(QString("PAD_%1").arg(n), QString(20000, 'p'));
    // The first write stops halfway, every later one finds the disk full.
    int calls = 0;
    // The result stands for that of the write: a count of bytes taken, or a negated error number,
    // where 28 is ENOSPC on Linux.
    SetWriteFaultHook([&calls](int, size_t size) -> long {
        return calls++ == 0 ? static_cast<long>(size / 2) : -28;
    });
    // Returns 1 although nothing reached the disk, since the value is set in memory.
    EXPECT_EQ(CGlobalComponent::SetConfigValue("TAB_SIZE", "2"), 1);
    ClearWriteFaults();
    EXPECT_EQ(Read(UserFile()), old);
    EXPECT_EQ(CGlobalComponent::GetConfigValue("TAB_SIZE"), "2");
    // Hidden files are listed too, so a partly written temporary file left behind would show.
    EXPECT_EQ(QDir(g_szDataDir).entryList(QDir::Files | QDir::Hidden), QStringList{"CONFIG.DATA"});
}

// A change that cannot reach the file (read-only, a link to nowhere, a
// folder in its place, a full disk) leaves the file as it was and is told
// once a run, naming the file; the value lives on in memory.
TEST_F(SettingsTest, AFileThatCannotBeWrittenIsToldOnceNamingIt)
{
    const QByteArray native = UserFile().toLocal8Bit();
    const QByteArray old = "TAB_SIZE<<>>8\r\n";
    struct Case {
        const char* name;
        std::function<void()> make;
        int err;
    } cases[] = {
        {"read-only", [&] { Write(UserFile(), old); ASSERT_EQ(chmod(native.constData(), 0444), 0); }, EACCES},
        {"link to nowhere", [&] { ASSERT_EQ(symlink("nowhere", native.constData()), 0); }, ENOENT},
        // Read, then replaced by a folder.
        {"a folder",
         [&] {
             Write(UserFile(), old);
             // Loads while the file is still readable, so only the later write meets the folder.
             CGlobalComponent::GetConfigValue("TAB_SIZE");
             unlink(native.constData());
             ASSERT_TRUE(QDir().mkdir(UserFile()));
         },
         EISDIR},
        {"disk full", [&] { Write(UserFile(), old); SetWriteFaultHook([](int, size_t) -> long { return -ENOSPC; }); },
         ENOSPC},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Restart();
        // Must follow Restart, because the folder case loads the settings and that load has to
        // last.
        c.make();
        MessageRecorder messages;
        EXPECT_EQ(CGlobalComponent::SetConfigValue("TAB_SIZE", "2"), 1);
        // A second failed write in the same run, which must not bring a second message.
        EXPECT_EQ(CGlobalComponent::SetConfigValue("INDENT_SIZE", "3"), 1);
        ClearWriteFaults();
        EXPECT_EQ(g_mapConfig.value("INDENT_SIZE"), "3");
        EXPECT_EQ(messages.texts.join("|").toStdString(), QStringList{"The settings file \"" + UserFile() + "\" cannot be written (" +
                                              QString::fromLocal8Bit(strerror(c.err)) +
                                              "). Changed settings are kept only until the program ends."}.join("|").toStdString());
        // lstat looks at the link itself; stat would follow it to the absent target and fail.
        struct stat st;
        ASSERT_EQ(lstat(native.constData(), &st), 0);
        if (S_ISREG(st.st_mode)) {
            EXPECT_EQ(Read(UserFile()), old);
            chmod(native.constData(), 0644);
        }
        // The rows share one path, so what this one made has to go, or the next symlink or mkdir
        // would find the name taken.
        if (S_ISDIR(st.st_mode))
            QDir().rmdir(UserFile());
        else
            unlink(native.constData());
    }
}

// Without a data folder nothing can be written: the changed values last
// until the program ends, as the message says.
TEST_F(SettingsTest, WithoutDataFolderValuesLastUntilTheProgramEnds)
{
    // The folder is never made, and the last check shows that the store does not create it either.
    g_szDataDir = m_tmp.path() + "/absent";
    MessageRecorder messages;
    CGlobalComponent::SetConfigValue("TAB_SIZE", "8");
    CGlobalComponent::SetConfigValue("INDENT_SIZE", "8");
    EXPECT_EQ(CGlobalComponent::GetConfigValue("TAB_SIZE"), "8");
    EXPECT_EQ(CGlobalComponent::GetConfigValue("HEX_BYTES_PER_LINE"), "16");
    EXPECT_EQ(messages.texts.size(), 1);
    EXPECT_FALSE(QFile::exists(g_szDataDir));
}

TEST_F(SettingsTest, SetBeforeAnyReadKeepsTheFilesEntries)
{
    Write(UserFile(), "FONT_NAME<<>>Mono\r\n");
    // Nothing was read before, so the set itself has to load the file first. Writing a map that
    // held only the new value would drop FONT_NAME.
    CGlobalComponent::SetConfigValue("TAB_SIZE", "8");
    const auto lines = Lines(Read(UserFile()));
    EXPECT_TRUE(lines.count("FONT_NAME<<>>Mono"));
    EXPECT_TRUE(lines.count("TAB_SIZE<<>>8"));
    Restart();
    EXPECT_EQ(CGlobalComponent::GetConfigValue("TAB_SIZE"), "8");
}

} // namespace
