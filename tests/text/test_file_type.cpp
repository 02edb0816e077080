/*
 * Checks that file type records load, save and convert as expected, and that file name lookup, tag
 * group parsing and the filter list built on them give the right results. Tests build record text
 * with RecordLines, the fixture writes it as FILE_TYPE.DATA in a sandbox folder, and the loader
 * turns it into records whose fields or re-saved bytes are then compared. Parsing and saving are
 * mainly tested on the fixture's own list, while lookup and filter tests load g_listFileTypes,
 * because those functions take no list argument. Message boxes are caught by a handler, so a test
 * can also assert that a load stayed silent.
 */
#include "text/file_type.h"
#include "tests/support/sandbox_home.h"

#include "platform/app_services.h"
#include "platform/file_io.h"
#include "platform/message_box.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The 22 lines of one record, in file order, as UTF-8.
struct RecordLines {
    // Tests overwrite entries by index, so the order must not change: 0 name, 1 extensions, 2
    // kind, 3 line comment, 4 block comment start, 6 and 7 text delimiters, 14 tab size, 15 file
    // tags, 18 indent size, 19 reserved text, 20 case flag, 21 keyword characters.
    std::vector<std::string> lines = {
        "C/C++", "*.c;*.cpp;*.h", "0", "//", "/*", "*/", "\" \\ \\\"", "' \\ \\'", "\\", "", "",
        "//{{", "//}}", "0", "4", "^#if|#else|#endif$", "0", "0", "4", "RESERVED", "Y",
        "_abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"};
    // Written one per line after the 22 fixed lines. They stand in code-unit order because saving
    // sorts them that way, and byte comparisons with the saved file rely on it.
    std::vector<std::string> keywords = {"else", "for", "if", "while"};

    // With bEndLine false only the closing "<<<>>>" line is left out; the last keyword still ends
    // in CR LF, which a test must strip itself if it wants the text to stop inside a line.
    std::string Text(bool bEndLine = true) const
    {
        std::string s;
        for (const auto& l : lines)
            s += l + "\r\n";
        for (const auto& k : keywords)
            s += k + "\r\n";
        if (bEndLine)
            s += "<<<>>>\r\n";
        return s;
    }
};

// Reads up to the first zero unit, so the field must be terminated. The result is a copy and stays
// valid after the record is freed.
QString W(const char16_t* psz)
{
    return QString::fromUtf16(psz);
}

// Owns the sandbox folder and the records in m_list, and undoes the global state the tests touch,
// so that one test's file types, handler or write faults do not reach the next.
class FileTypeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_tmp.isValid());
        UseSandboxHome(m_tmp.path());
        // The handler captures this, so TearDown has to remove it before the fixture is destroyed.
        // Returning IDOK at once keeps a load that reports an error from waiting for a user.
        SetMessageBoxHandler([this](const QString& text, const QString& caption, unsigned type) {
            m_messages << text;
            m_captions << caption;
            m_types.push_back(type);
            return IDOK;
        });
        InitFileTypeDefaults();
    }

    // Runs even when an ASSERT ended the test early, so cleanup that must happen belongs here and
    // not at the end of a test body. Both lists are freed because a test may have filled either
    // one.
    void TearDown() override
    {
        FreeList(m_list);
        FreeFileTypes();
        SetMessageBoxHandler(nullptr);
        ClearWriteFaults();
    }

    // Clearing the list after the loop leaves no freed pointers behind, so a test may call this
    // and TearDown can call it again on the same list.
    static void FreeList(CFileTypeList& list)
    {
        for (struFileType* p : list)
            FreeFileType(p);
        list.clear();
    }

    // An empty dir means the data folder; the defaults tests pass the program folder instead. The
    // file is opened without text mode, so CR LF, NUL and byte-order marks reach the disk as
    // given. It is closed when f goes out of scope, before a loader reads it.
    void WriteData(const std::string& bytes, const QString& dir = QString())
    {
        QFile f((dir.isEmpty() ? g_szDataDir : dir) + "/FILE_TYPE.DATA");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes.data(), static_cast<qint64>(bytes.size()));
    }

    QByteArray ReadData()
    {
        QByteArray out;
        ReadWholeFile(g_szDataDir + "/FILE_TYPE.DATA", out);
        return out;
    }

    // Frees the records of the previous load first, so a pointer taken from m_list earlier must
    // not be used after this call. The result is expected to be 1 for damaged files too: bad
    // records show up in the list size and the messages, not in the return value.
    void Load(const std::string& bytes, int bSyntax = 0)
    {
        FreeList(m_list);
        WriteData(bytes);
        EXPECT_EQ(LoadFileTypes(m_list, bSyntax), 1);
    }

    // Sorted so that the comparison does not depend on the order in which the map hands out its
    // keys.
    QStringList Keywords(const struFileType* p)
    {
        QStringList k = p->m_pKeywordMap->keys();
        k.sort();
        return k;
    }

    QTemporaryDir m_tmp;
    // Filled by Load or by a direct LoadFileTypes call and freed by the fixture. It is separate
    // from g_listFileTypes, which FreeFileTypes empties.
    CFileTypeList m_list;
    // The handler appends to this list, m_captions and m_types together, so equal indexes describe
    // the same box until a test clears one of them alone, as DamagedFiles does with the messages.
    QStringList m_messages;
    QStringList m_captions;
    std::vector<unsigned> m_types;
};

// Three records cover the range: an ordinary one, one with non-ASCII text and a keyword ending in
// a blank, and one with empty fields and no keywords. All are already in the form that saving
// writes, so any changed byte is an error.
TEST_F(FileTypeTest, RoundTripIsByteExact)
{
    RecordLines web;
    web.lines = {"Ünïcode Wéb 名前", "*.asp;*.aspx", "1", "'", "", "", "\" \\ \\\"", "' \\ \\'", "NONE",
                 "<%", "%>", "", "", "2", "8", "", "1", "2", "2", "RESERVED", "N", "abc"};
    // The order compares UTF-16 units, not code points: "𝄞" is stored as the pair D834 DD1E and so
    // comes before "Ａ", which is FF21, although its code point is higher.
    web.keywords = {"B", "a", "b", "for ", "é", "𝄞", "Ａ"};   // already in code-unit order
    RecordLines bare;
    // The two-blank entries are three empty delimiters joined by single blanks, which is how
    // saving writes a delimiter line with nothing in it.
    bare.lines = {"Bare", "*.txt", "0", "", "", "", "  ", "  ", "", "", "", "", "", "0", "0", "", "0",
                  "0", "0", "RESERVED", "N", ""};
    bare.keywords = {};
    const std::string file = RecordLines().Text() + web.Text() + bare.Text();
    Load(file);
    ASSERT_EQ(m_list.size(), 3);
    EXPECT_TRUE(m_messages.isEmpty());
    EXPECT_EQ(W(m_list[1]->m_szName), QString::fromUtf8("Ünïcode Wéb 名前"));
    EXPECT_EQ(m_list[1]->m_pKeywordMap->size(), 7);
    EXPECT_EQ(m_list[2]->m_pKeywordMap->size(), 0);

    ASSERT_EQ(SaveFileTypes(m_list), 1);
    EXPECT_EQ(ReadData().toStdString(), file);

    // A byte-order mark is read past and not written back.
    Load("\xEF\xBB\xBF" + file);
    ASSERT_EQ(m_list.size(), 3);
    ASSERT_EQ(SaveFileTypes(m_list), 1);
    EXPECT_EQ(ReadData().toStdString(), file);
}

TEST_F(FileTypeTest, SavingNormalisesAHandWrittenFile)
{
    RecordLines r;
    r.lines[6] = "  '\t\"  ";      // trimmed; a tab is no separator
    r.lines[7] = "a  b";           // two blanks: an empty delimiter between
    r.lines[19] = "whatever";
    r.lines[20] = "y";
    // Deliberately out of order, and with "Else" beside "else", to show that saving sorts them and
    // that keywords differing only in case stay separate.
    r.keywords = {"𝄞", "Ａ", "while", "Else", "else", "for "};
    Load(r.Text());
    ASSERT_EQ(m_list.size(), 1);
    const struFileType* p = m_list[0];
    EXPECT_EQ(W(p->m_szTextDelimiters[0]), "'\t\"");
    EXPECT_EQ(W(p->m_szTextDelimiters[1]), "");
    EXPECT_EQ(W(p->m_szTextDelimiters[3]), "a");
    EXPECT_EQ(W(p->m_szTextDelimiters[4]), "");
    EXPECT_EQ(W(p->m_szTextDelimiters[5]), "b");
    // The text is kept as read, yet saving writes the fixed word "RESERVED" whatever this field
    // holds.
    EXPECT_EQ(W(p->m_szReserved), "whatever");
    EXPECT_EQ(p->m_bCaseSensitive, 1);
    EXPECT_TRUE(p->m_pKeywordMap->contains("for "));

    ASSERT_EQ(SaveFileTypes(m_list), 1);
    RecordLines expected = r;
    // Saving joins all three slots with blanks, so one delimiter followed by two empty ones ends
    // in two blanks. The leading blanks are gone because loading trimmed them.
    expected.lines[6] = "'\t\"  ";
    expected.lines[7] = "a  b";
    expected.lines[19] = "RESERVED";
    expected.lines[20] = "Y";
    expected.keywords = {"Else", "else", "for ", "while", "𝄞", "Ａ"};
    EXPECT_EQ(ReadData().toStdString(), expected.Text());
}

TEST_F(FileTypeTest, FieldsAsRead)
{
    RecordLines r;
    // Changes one line of a good record and loads it. Every call frees the record the previous
    // call returned, and null comes back when nothing loaded, so callers check the pointer before
    // using it.
    auto loadWith = [&](int line, const std::string& text) {
        RecordLines c = r;
        c.lines[line] = text;
        Load(c.Text());
        EXPECT_EQ(m_list.size(), 1) << line << " " << text;
        return m_list.isEmpty() ? nullptr : m_list[0];
    };
    // Numbers skip leading blanks and stop at the first character that does not fit, so "  -12x"
    // gives -12; no digits give 0, and values out of range stick at the int limits. The case flag
    // is 1 only for exactly "Y" or "y", so " Y" and "Yes" give 0.
    const struct {
        int line;
        const char* text;
        int expected;
    } numbers[] = {{2, "abc", 0}, {2, "  -12x", -12}, {2, "+2", 2}, {14, "99999999999", 2147483647},
                   {14, "-99999999999", -2147483647 - 1}, {18, "", 0}, {20, "y", 1}, {20, "Y", 1},
                   {20, "Yes", 0}, {20, "N", 0}, {20, " Y", 0}};
    for (const auto& c : numbers) {
        const struFileType* p = loadWith(c.line, c.text);
        ASSERT_TRUE(p);
        // Picks the field that belongs to the line index. Anything other than 2, 14 or 18 falls
        // through to the case flag, so a table row for another line needs its own branch here.
        const int value = c.line == 2 ? p->m_nKind
                          : c.line == 14 ? p->m_nTabSize
                          : c.line == 18 ? p->m_nIndentSize
                                         : p->m_bCaseSensitive;
        EXPECT_EQ(value, c.expected) << c.line << " '" << c.text << "'";
    }

    // ' then " then nothing; fixed strings set by the parser.
    const struFileType* p = loadWith(6, "' \"");
    EXPECT_EQ(W(p->m_szTextDelimiters[0]), "'");
    EXPECT_EQ(W(p->m_szTextDelimiters[1]), "\"");
    EXPECT_EQ(W(p->m_szTextDelimiters[2]), "");
    EXPECT_EQ(W(p->m_szHtmlCommentStart), "<!--");
    EXPECT_EQ(W(p->m_szHtmlCommentEnd), "-->");
    EXPECT_EQ(W(p->m_szMarkupDelimiter1), "\"");
    EXPECT_EQ(W(p->m_szMarkupEscapes1[0]), "");
    EXPECT_EQ(W(p->m_szMarkupEscapes1[1]), "");
    EXPECT_EQ(W(p->m_szMarkupDelimiter2), "'");
    EXPECT_EQ(W(p->m_szMarkupEscapes2[0]), "\\\\");
    EXPECT_EQ(W(p->m_szMarkupEscapes2[1]), "\\'");
    // The tag line is "^#if|#else|#endif$". The last word of a group is stored with "$" and the
    // group's first word, hence "${*#if*}" for "#endif".
    EXPECT_EQ(p->m_pFileTagMap->value("#endif"), "${*#if*}");
    EXPECT_TRUE(m_messages.isEmpty());
}

TEST_F(FileTypeTest, OverlongLinesAreCut)
{
    RecordLines r;
    r.lines[0] = std::string(2000, 'n');
    r.lines[3] = std::string(100, 'c');
    // This is 602 units long. The cut keeps 499, the "^" and 498 letters, so the group is never
    // closed and yields no tags.
    r.lines[15] = "^" + std::string(600, 'w') + "$";
    r.lines[21] = std::string(1200, 'k');
    // A cut never splits a surrogate pair: 48 units and then a pair.
    r.lines[4] = std::string(48, 'x') + "𝄞";
    Load(r.Text());
    ASSERT_EQ(m_list.size(), 1);
    const struFileType* p = m_list[0];
    EXPECT_EQ(W(p->m_szName), QString(1049, 'n'));
    EXPECT_EQ(W(p->m_szLineComment), QString(49, 'c'));
    EXPECT_EQ(W(p->m_szFileTags).size(), 499);
    EXPECT_EQ(p->m_pFileTagMap->size(), 0);   // the "$" was cut off
    EXPECT_EQ(W(p->m_szKeywordChars), QString(1049, 'k'));
    EXPECT_EQ(W(p->m_szBlockCommentStart), QString(48, 'x'));

    // A cut that would leave the record end at a field's end cuts one more
    // unit, so saving never splits the record.
    RecordLines marker;
    // 1043 letters and the six-character mark make exactly 1049 units, the most a name keeps. Cut
    // there, the saved line would end in "<<<>>>" and read as a record end, so 1048 units are
    // kept. The "yy" is what makes the line too long and forces the cut.
    marker.lines[0] = std::string(1043, 'x') + "<<<>>>yy";
    Load(marker.Text());
    ASSERT_EQ(m_list.size(), 1);
    EXPECT_EQ(W(m_list[0]->m_szName), QString(1043, 'x') + "<<<>>");
    ASSERT_EQ(SaveFileTypes(m_list), 1);
    FreeList(m_list);
    LoadFileTypes(m_list, 0);
    EXPECT_EQ(m_list.size(), 1);

    // A record too long to convert is dropped without a message.
    RecordLines huge;
    // 5000 keywords of 12 letters plus CR LF come to 70000 bytes. The normal record after it still
    // has to load, which shows that only the oversized one is dropped.
    huge.keywords.assign(5000, std::string(12, 'z'));
    Load(huge.Text() + RecordLines().Text());
    EXPECT_EQ(m_list.size(), 1);
    EXPECT_TRUE(m_messages.isEmpty());
}

TEST_F(FileTypeTest, DamagedFiles)
{
    // Only a byte-order mark: nothing, silently.
    Load("\xEF\xBB\xBF");
    EXPECT_TRUE(m_list.isEmpty());
    EXPECT_TRUE(m_messages.isEmpty());

    // LF line ends only: one record without any CR LF, shown whole.
    std::string lf;
    for (const auto& l : RecordLines().lines)
        lf += l + "\n";
    lf += "<<<>>>\n";
    Load(lf);
    EXPECT_TRUE(m_list.isEmpty());
    ASSERT_EQ(m_messages.size(), 1);
    EXPECT_EQ(m_messages[0], "Invalid File Type: " + QString::fromStdString(lf));
    EXPECT_EQ(m_captions[0], "Corvantis");
    // Only the icon bits are compared, so the choice of buttons does not matter to the test.
    EXPECT_EQ(m_types[0] & MB_ICONMASK, MB_ICONERROR);

    // A short record between good ones: one message with its first line.
    m_messages.clear();
    RecordLines good1, good2;
    good2.lines[0] = "Second";
    // The blank lines and the indent before "Broken" must not appear in the message. The record
    // has two lines where 22 are needed, and its end line lets the loader pick up again at
    // "Second".
    Load(good1.Text() + "\r\n\r\n  Broken\r\nonly two lines\r\n<<<>>>\r\n" + good2.Text());
    ASSERT_EQ(m_list.size(), 2);
    EXPECT_EQ(W(m_list[1]->m_szName), "Second");
    EXPECT_EQ(m_messages, QStringList{"Invalid File Type: Broken"});

    // The last record without its end line still loads with its keywords.
    m_messages.clear();
    Load(good1.Text() + good2.Text(false));
    ASSERT_EQ(m_list.size(), 2);
    EXPECT_EQ(Keywords(m_list[1]), QStringList({"else", "for", "if", "while"}));
    std::string noFinalCrLf = good2.Text(false);
    // Removes the last CR LF too, so "while" ends with the file itself and must still be read as a
    // keyword.
    noFinalCrLf.resize(noFinalCrLf.size() - 2);
    Load(noFinalCrLf);
    ASSERT_EQ(m_list.size(), 1);
    EXPECT_EQ(Keywords(m_list[0]), QStringList({"else", "for", "if", "while"}));

    // Exactly 22 lines: an empty keyword map.
    RecordLines none;
    none.keywords.clear();
    Load(none.Text());
    ASSERT_EQ(m_list.size(), 1);
    // A record without keywords still gets a map, so code such as Keywords() can use the pointer
    // without a null check.
    ASSERT_NE(m_list[0]->m_pKeywordMap, nullptr);
    EXPECT_TRUE(m_list[0]->m_pKeywordMap->isEmpty());

    // Blank lines and a trailing blank keyword line are skipped; text after a
    // NUL byte is not read.
    Load("\r\n\r\n" + good1.Text() + "\r\n" + std::string("\0", 1) + good2.Text());
    ASSERT_EQ(m_list.size(), 1);
    EXPECT_TRUE(m_messages.isEmpty());
}

TEST_F(FileTypeTest, DefaultFileComesFromTheProgramFolder)
{
    const std::string defaults = RecordLines().Text();
    WriteData(defaults, g_szProgramDir);
    ASSERT_FALSE(QFile::exists(g_szDataDir + "/FILE_TYPE.DATA"));
    LoadFileTypes(m_list, 1);
    ASSERT_EQ(m_list.size(), 1);
    EXPECT_EQ(ReadData().toStdString(), defaults);
    // Besides the content, the folder listing is checked so that the copy leaves no temporary file
    // behind.
    EXPECT_EQ(QDir(g_szDataDir).entryList(QDir::Files), QStringList{"FILE_TYPE.DATA"});

    // An existing file, even an empty one, is never replaced.
    FreeList(m_list);
    WriteData("");
    LoadFileTypes(m_list, 1);
    EXPECT_TRUE(m_list.isEmpty());
    EXPECT_EQ(ReadData().size(), 0);

    // No file anywhere: no types, result 1.
    QFile::remove(g_szDataDir + "/FILE_TYPE.DATA");
    QFile::remove(g_szProgramDir + "/FILE_TYPE.DATA");
    EXPECT_EQ(LoadFileTypes(m_list, 1), 1);
    EXPECT_TRUE(m_list.isEmpty());
}

TEST_F(FileTypeTest, ShippedDefaultsLoadAndSaveUnchanged)
{
    // The program folder's file as the build installs it.
    const QString source = QFileInfo(QString::fromUtf8(__FILE__)).absolutePath() + "/../../data/FILE_TYPE.DATA";
    QByteArray shipped;
    ASSERT_TRUE(ReadWholeFile(source, shipped));
    WriteData(shipped.toStdString(), g_szProgramDir);
    LoadFileTypes(g_listFileTypes, 1);
    EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join("\n").toStdString();
    ASSERT_GE(g_listFileTypes.size(), 10);
    ASSERT_EQ(SaveFileTypes(g_listFileTypes), 1);
    // Holds only while the shipped file is in the form saving writes, for example with keywords in
    // code-unit order and "RESERVED" on its line. Edits to that file have to keep to this.
    EXPECT_TRUE(ReadData() == shipped);

    struSyntaxRecord* pRecord = nullptr;
    struLineBreak* pBreak = nullptr;
    const struct {
        const char* path;
        const char* type;
        int kind;
    } cases[] = {{"main.cpp", "C/C++", 0}, {"x.H", "C/C++", 0}, {"a.java", "Java", 0},
                 {"p.cs", "C#", 0}, {"s.py", "Python", 0}, {"app.js", "JavaScript", 0},
                 {"i.html", "HTML", 1}, {"q.sql", "SQL", 0}, {"run.sh", "Shell Script", 0},
                 {"d.xml", "XML", 2}, {"w.php", "PHP", 1}};
    for (const auto& c : cases) {
        EXPECT_EQ(FindFileTypeForFile(c.path, 0, pRecord, pBreak), c.kind) << c.path;
        const struFileType* pFound = nullptr;
        // The lookup returns a syntax record and not a type, so the type is found by comparing
        // pointers. Slot 0 is the right one because the lookup was made with flag word 0.
        for (const struFileType* p : g_listFileTypes)
            if (p->m_apSyntaxRecords[0] == pRecord)
                pFound = p;
        ASSERT_TRUE(pFound) << c.path;
        EXPECT_EQ(W(pFound->m_szName), QString::fromUtf8(c.type));
    }
    // Every type's own block marks sit in a comment of its language.
    for (const struFileType* p : g_listFileTypes) {
        const QString start = W(p->m_szCodeBlockStartTag);
        // The first unit is tested because startsWith is true for an empty prefix; without the
        // test, a type lacking a comment mark would pass with any start tag.
        const bool inLineComment = p->m_szLineComment[0] && start.startsWith(W(p->m_szLineComment));
        const bool inBlockComment = p->m_szBlockCommentStart[0] && start.startsWith(W(p->m_szBlockCommentStart));
        const bool inHtmlComment = start.startsWith("<!--");
        EXPECT_TRUE(inLineComment || inBlockComment || inHtmlComment) << W(p->m_szName).toStdString();
        EXPECT_LE(start.size(), 12);

        // Types other than XML colour keywords; a type that ignores case
        // upper-cases the text it looks up, so lower-case entries would never
        // be found.
        const QString name = W(p->m_szName);
        if (p->m_nKind != 2) {
            EXPECT_FALSE(p->m_pKeywordMap->isEmpty()) << name.toStdString();
        }
        if (!p->m_bCaseSensitive) {
            for (const QString& keyword : p->m_pKeywordMap->keys())
                EXPECT_EQ(keyword, keyword.toUpper()) << name.toStdString();
            EXPECT_EQ(W(p->m_szFileTags), W(p->m_szFileTags).toUpper()) << name.toStdString();
        }
    }
    // Tag and attribute names of web pages are keywords.
    for (const struFileType* p : g_listFileTypes) {
        // A missing HTML type would pass this loop unnoticed, but the "i.html" row above already
        // requires it.
        if (W(p->m_szName) == "HTML") {
            EXPECT_TRUE(p->m_pKeywordMap->contains("A") && p->m_pKeywordMap->contains("HREF"));
        }
    }
}

TEST_F(FileTypeTest, SaveFailureKeepsTheOldFile)
{
    const std::string old = RecordLines().Text();
    Load(old);
    RecordLines other;
    other.lines[0] = "Other";
    FreeList(m_list);
    // The file is used to get "Other" into m_list and then put back to the old text, so that the
    // list and the file differ. Only then can the test tell whether the failed save touched the
    // file.
    WriteData(other.Text());
    LoadFileTypes(m_list, 0);
    WriteData(old);
    FailWritesAfter(0);
    EXPECT_EQ(SaveFileTypes(m_list), 0);
    ClearWriteFaults();
    EXPECT_EQ(ReadData().toStdString(), old);
    // Saving the same list again must work once writes succeed, so the failure may not have
    // damaged the records in memory.
    EXPECT_EQ(SaveFileTypes(m_list), 1);
    EXPECT_EQ(ReadData().toStdString(), other.Text());
}

TEST_F(FileTypeTest, LookupByExtension)
{
    auto type = [](const char* name, const char* ext, int kind) {
        RecordLines r;
        r.lines[0] = name;
        r.lines[1] = ext;
        r.lines[2] = std::to_string(kind);
        return r.Text();
    };
    WriteData(type("C", "*.c;*.h", 0) + type("Web", "*.htm;*.h", 1) + type("Gz", "*.gz", 2)
              + type("All", "*.*", 0));
    LoadFileTypes(g_listFileTypes, 1);
    ASSERT_EQ(g_listFileTypes.size(), 4);

    struSyntaxRecord* pRecord = nullptr;
    struLineBreak* pBreak = nullptr;
    // A result of 100 means that no type was found, and pRecord is then the default record. The
    // extension is matched in upper case with its dot and a closing ";", so ".H;" is found in
    // "*.C;*.H;" but ".HH;" is not. Only the part after the last dot of the file name counts, not
    // a dot in a folder name. The "*.*" type does not act as a catch-all, as the "x.cpp" row
    // shows.
    const struct {
        const char* path;
        int kind;
        int type;   // index in the list, -1 for none
    } cases[] = {
        {"/src/x.h", 1, 1},          // the later of two types wins
        {"/src/x.c", 0, 0},
        {"/src/MAIN.C", 0, 0},       // case does not matter
        {"/src/a.tar.gz", 2, 2},
        {"readme", 100, -1},
        {"/my.dir/readme", 100, -1},
        {"/src/x.cpp", 100, -1},     // ".CPP;" is not in "*.C;*.H;"
        {"/src/x.", 100, -1},
        {"/src/x.hh", 100, -1},
    };
    for (const auto& c : cases) {
        const int kind = FindFileTypeForFile(QString::fromUtf8(c.path), 0, pRecord, pBreak);
        EXPECT_EQ(kind, c.kind) << c.path;
        EXPECT_EQ(pRecord, c.type < 0 ? &g_DefaultSyntaxRecord
                                      : g_listFileTypes[c.type]->m_apSyntaxRecords[0])
            << c.path;
        EXPECT_EQ(pBreak, &g_LineBreakTable[0][0]);
    }

    // The encoding and line end of the flag word pick record and line break.
    for (int enc = 0; enc < 6; ++enc) {
        for (int le = 0; le < 3; ++le) {
            // The encoding starts at bit 16 and the line end at bit 25, so encoding 2 with line
            // end 1 gives 0x2020000.
            const uint32_t flags = (static_cast<uint32_t>(enc) << 16) | (static_cast<uint32_t>(le) << 25);
            EXPECT_EQ(FindFileTypeForFile("x.c", flags, pRecord, pBreak), 0);
            EXPECT_EQ(pRecord, g_listFileTypes[0]->m_apSyntaxRecords[enc]);
            EXPECT_EQ(pBreak, &g_LineBreakTable[enc][le]);
            // Without a matching type the line break must still follow the flag word.
            FindFileTypeForFile("none", flags, pRecord, pBreak);
            EXPECT_EQ(pBreak, &g_LineBreakTable[enc][le]);
        }
    }
    // A damaged flag word never indexes past the table.
    FindFileTypeForFile("x.c", 0xFu << 16 | 0xFu << 25, pRecord, pBreak);
    EXPECT_EQ(pBreak, &g_LineBreakTable[0][0]);

    // Extension texts over 99 units give no type, even when they would match.
    const std::string ext98(97, 'q');   // "." + 97 + ";" = 99 units
    FreeFileTypes();
    // Both extensions are in the list, so the second lookup can fail only because its text, one
    // letter longer, comes to 100 units.
    WriteData(type("Long", ("*." + ext98 + ";*." + ext98 + "q").c_str(), 2));
    LoadFileTypes(g_listFileTypes, 1);
    EXPECT_EQ(FindFileTypeForFile(QString::fromStdString("f." + ext98), 0, pRecord, pBreak), 2);
    EXPECT_EQ(FindFileTypeForFile(QString::fromStdString("f." + ext98 + "q"), 0, pRecord, pBreak), 100);
    EXPECT_EQ(pRecord, &g_DefaultSyntaxRecord);
}

// A group runs from "^" to "$" with words split by "|". Its first word opens the group, the last
// closes it and those between are plain members, each naming the first word. Text outside a group
// and a group without "$" add nothing. A word closing two groups collects both entries, as "b"
// does for "a" and "c". The ten keys are if, elseif, else, endif, begin, end, x, a, b and c.
TEST_F(FileTypeTest, FileTagGroups)
{
    CMapStringToString map;
    ParseFileTags(u"^if|elseif|else|endif$ junk ^begin|end$^x$^a|b$^c|b$^no end", &map);
    EXPECT_EQ(map.value("if"), "^{*if*}");
    EXPECT_EQ(map.value("elseif"), "{*if*}");
    EXPECT_EQ(map.value("else"), "{*if*}");
    EXPECT_EQ(map.value("endif"), "${*if*}");
    EXPECT_EQ(map.value("begin"), "^{*begin*}");
    EXPECT_EQ(map.value("end"), "${*begin*}");
    EXPECT_EQ(map.value("x"), "^{*x*}");
    EXPECT_EQ(map.value("b"), "${*a*}${*c*}");
    EXPECT_FALSE(map.contains("no end"));
    EXPECT_FALSE(map.contains("junk"));
    EXPECT_EQ(map.size(), 10);

    // An opening word replaces what the word held.
    ParseFileTags(u"^end|z$", &map);
    EXPECT_EQ(map.value("end"), "^{*end*}");
    // No "^": the map stays as it was.
    using Hash = QHash<QString, QString>;
    const Hash before = map;
    ParseFileTags(u"if|endif$", &map);
    EXPECT_TRUE(static_cast<const Hash&>(map) == before);
}

TEST_F(FileTypeTest, FilterList)
{
    RecordLines a, b;
    a.lines[0] = "C";
    a.lines[1] = "*.c;*.h";
    b.lines[0] = "Tëxt";
    b.lines[1] = "*.txt";
    WriteData(a.Text() + b.Text());
    LoadFileTypes(g_listFileTypes, 1);
    BuildFileTypeFilter();
    ASSERT_NE(g_pszFileTypeFilter, nullptr);
    // The length must be given, since the text would otherwise stop at the first NUL. Names and
    // patterns alternate, each with its own NUL, and one more NUL ends the list: 10 + 2 + 2 + 8 +
    // 5 + 6 + 1 = 34 units.
    const std::u16string expected(u"All Files\0*\0C\0*.c;*.h\0Tëxt\0*.txt\0\0", 34);
    EXPECT_EQ(std::u16string(g_pszFileTypeFilter, expected.size()), expected);
    BuildFileTypeFilter();   // rebuilding frees the old list
    EXPECT_EQ(std::u16string(g_pszFileTypeFilter, expected.size()), expected);
    // Frees the filter along with the types. TearDown calls it again afterwards, so it has to
    // accept an empty list and a null filter.
    EXPECT_EQ(FreeFileTypes(), 1);
    EXPECT_EQ(g_pszFileTypeFilter, nullptr);
    EXPECT_TRUE(g_listFileTypes.isEmpty());
}

} // namespace
