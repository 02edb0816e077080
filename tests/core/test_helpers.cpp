/*
 * Exercises the in-place text and byte helpers, recursive folder deletion, ZIP extraction, the
 * character width cache, path checking and the shared work buffers. The text tests pass raw
 * buffers with a stated capacity, and Buffer shows whether a call wrote past its end. The file
 * tests share a fixture that gives each of them a temporary folder with the sandbox home inside
 * it; they build trees, links and archives there, call the helper and inspect what is on disk
 * afterwards. The work buffer test leaves the global buffers released, so code that needs them has
 * to run before it.
 */
#include "core/check_path.h"
#include "core/global_component.h"
#include "tests/support/sandbox_home.h"
#include "tests/support/message_recorder.h"

#include "platform/app_services.h"
#include "platform/message_box.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A NUL-terminated UTF-16 buffer of a given capacity, with guard units
// after it that must never change.
struct Buffer {
    static constexpr int kGuard = 8;
    // Makes room for the text and its terminator even when the stated capacity is smaller, and
    // puts the guard after that. For "abcd" with capacity 4 the larger of 4 and 5 is taken: 13
    // units in all, cap 5, terminator at index 4 and guard at 5 to 12.
    Buffer(const char16_t* text, int capacity)
        : units(std::max<size_t>(capacity, std::u16string(text).size() + 1) + kGuard, u'#'),
          cap(static_cast<int>(units.size()) - kGuard)
    {
        const std::u16string s(text);
        std::copy(s.begin(), s.end(), units.begin());
        units[s.size()] = 0;
    }
    char16_t* data() { return units.data(); }
    // Stops at the first NUL, so units left over behind a shortened text do not show.
    std::u16string str() const { return std::u16string(units.data()); }
    bool GuardIntact() const
    {
        for (int i = cap; i < cap + kGuard; ++i)
            if (units[i] != u'#')
                return false;
        return true;
    }
    // Has to stay declared before cap: members are initialised in declaration order, and cap is
    // computed from units.size().
    std::vector<char16_t> units;
    int cap;
};


TEST(HelpersTest, TrimAndLineEnds)
{
    const struct {
        const char16_t* in;
        const char16_t* trim;
        const char16_t* left;
        const char16_t* right;
    } cases[] = {
        {u" \t\r\n", u"", u"", u""},
        {u"abc", u"abc", u"abc", u"abc"},
        {u"\n a b \t", u"a b", u"a b \t", u"\n a b"},
        {u"\x0B" u"x\x0C", u"\x0B" u"x\x0C", u"\x0B" u"x\x0C", u"\x0B" u"x\x0C"},  // not blanks
        {u"", u"", u"", u""},
    };
    // The helpers edit the text where it lies, so each one gets its own copy of the input.
    for (const auto& c : cases) {
        std::u16string a(c.in), b(c.in), d(c.in);
        EXPECT_EQ(CGlobalComponent::Trim(a.data()), static_cast<int>(std::u16string(c.trim).size()));
        // A helper shortens the text by moving the NUL, which leaves a.size() as it was. Building
        // a new string from c_str() takes only the part before that NUL.
        EXPECT_EQ(std::u16string(a.c_str()), c.trim);
        CGlobalComponent::TrimLeft(b.data());
        EXPECT_EQ(std::u16string(b.c_str()), c.left);
        CGlobalComponent::TrimRight(d.data());
        EXPECT_EQ(std::u16string(d.c_str()), c.right);
    }

    // A final CR LF or lone CR becomes one LF, and a text without a line end does not gain one.
    // The result is the new length: "ab\r\n" has 4 units and gives 3.
    const struct {
        const char16_t* in;
        const char16_t* out;
        int length;
    } ends[] = {
        {u"ab\r\n", u"ab\n", 3}, {u"ab\r", u"ab\n", 3}, {u"ab\n", u"ab\n", 3},
        {u"ab", u"ab", 2},       {u"", u"", 0},         {u"\r\n", u"\n", 1},
    };
    for (const auto& c : ends) {
        std::u16string s(c.in);
        EXPECT_EQ(CGlobalComponent::NormalizeLineEnd(s.data()), c.length);
        EXPECT_EQ(std::u16string(s.c_str()), c.out);
    }

    // '@', '[', '`' and '{' are the direct neighbours of the two ASCII letter ranges, so a bound
    // that is off by one would change them. The accented letters show that units outside ASCII are
    // left as they are.
    std::u16string mixed = u"aZ@[`{\u00C9\u00E9";
    CGlobalComponent::ToUpperAscii(mixed.data(), static_cast<int>(mixed.size()));
    EXPECT_EQ(mixed, u"AZ@[`{\u00C9\u00E9");
    // The length limits the work: only the first unit is lowered and the 'Z' behind it stays.
    CGlobalComponent::ToLowerAscii(mixed.data(), 1);
    EXPECT_EQ(mixed, u"aZ@[`{\u00C9\u00E9");
    CGlobalComponent::ToLowerAscii(mixed.data(), static_cast<int>(mixed.size()));
    EXPECT_EQ(mixed, u"az@[`{\u00C9\u00E9");
}

TEST(HelpersTest, WordCharacters)
{
    // Above 0x7F no single bound decides: 0x81, 0xC0 and 0xE9 count as word characters, while
    // 0x80, 0xBB, 0xBF and 0xEF in the next list do not. A lone surrogate such as 0xD800 counts as
    // one.
    for (char16_t c : {u'_', u'7', u'Z', u'a', char16_t(0xE9), char16_t(0xC0), char16_t(0x4E2D),
                       char16_t(0xD800), char16_t(0xFFFF), char16_t(0x81)})
        EXPECT_TRUE(CGlobalComponent::IsWordChar(c)) << int(c);
    for (char16_t c : {u'-', u' ', u'@', u'[', u'`', u'{', char16_t(0), char16_t(0x7F),
                       char16_t(0x80), char16_t(0xBB), char16_t(0xBF), char16_t(0xEF),
                       char16_t(0xFEFF)})
        EXPECT_FALSE(CGlobalComponent::IsWordChar(c)) << int(c);
}

TEST(HelpersTest, FindBytes)
{
    const char data[] = "xxabcab";
    // The two numbers are start and end offsets from data, not a start and a length, and the
    // result points into data itself.
    EXPECT_EQ(CGlobalComponent::FindBytes(data, 0, 7, "ab", 2), data + 2);
    EXPECT_EQ(CGlobalComponent::FindBytes(data, 3, 7, "ab", 2), data + 5);  // ends at the end
    EXPECT_EQ(CGlobalComponent::FindBytes(data, 3, 6, "ab", 2), nullptr);   // would pass the end
    EXPECT_EQ(CGlobalComponent::FindBytes(data, 0, 7, "ab", 0), nullptr);
    // The four bytes do match at the start of data, but the range ends after three of them.
    EXPECT_EQ(CGlobalComponent::FindBytes(data, 0, 3, "xxab", 4), nullptr);
    // Zero bytes are compared like others. The LF at index 2 is followed by a zero and matches;
    // the LF at index 4 has nothing after it inside the range.
    const char bin[] = {'\0', '\r', '\n', '\0', '\n'};
    EXPECT_EQ(CGlobalComponent::FindBytes(bin, 0, 5, "\n\0", 2), bin + 2);
}

TEST(HelpersTest, ReplaceInPlaceUsesTheTail)
{
    // Catches the message boxes, so that the test can tell which calls complained.
    MessageRecorder boxes;
    {
        // Three replacements make 6 units, and the terminator fills the seventh. The result is the
        // new length, not the number of replacements.
        Buffer b(u"aaa", 7);
        EXPECT_EQ(CGlobalComponent::Replace(b.data(), u"a", u"bb", 7), 6);
        EXPECT_EQ(b.str(), u"bbbbbb");
        EXPECT_TRUE(b.GuardIntact());
    }
    EXPECT_TRUE(boxes.texts.isEmpty());
    {
        Buffer b(u"aaa", 6);
        EXPECT_EQ(CGlobalComponent::Replace(b.data(), u"a", u"bb", 6), -1);
        EXPECT_TRUE(b.GuardIntact());
        // After a failure the text may be partly replaced, but it must still end inside the
        // capacity.
        EXPECT_LT(b.str().size(), 6u);
    }
    ASSERT_EQ(boxes.texts.size(), 1);
    EXPECT_EQ(boxes.texts[0], "Insufficent buffer size in CGlobalComponent::Replace()");
    // The mask removes the button bits, so only the icon is compared.
    EXPECT_EQ(boxes.types[0] & MB_ICONMASK, MB_ICONERROR);
    {
        // A text that already fills the capacity is refused, not overrun
        // (the terminator sits just past the capacity here).
        Buffer b(u"abcd", 4);
        EXPECT_EQ(CGlobalComponent::Replace(b.data(), u"x", u"y", 4), -1);
        EXPECT_TRUE(b.GuardIntact());
    }
    {
        // The replacement contains the searched text. The search has to go on behind what was
        // inserted, or it would find the same LF again and again.
        Buffer b(u"a\nb\n", 20);
        EXPECT_EQ(CGlobalComponent::Replace(b.data(), u"\n", u"\r\n", 20), 6);
        EXPECT_EQ(b.str(), u"a\r\nb\r\n");
    }
    Buffer e(u"abc", 10);
    // An empty search text gives 0 rather than the length 3, and changes nothing.
    EXPECT_EQ(CGlobalComponent::Replace(e.data(), u"", u"x", 10), 0);
    EXPECT_EQ(e.str(), u"abc");
}

TEST(HelpersTest, ReplaceIsLeftToRightWithoutOverlap)
{
    // The match at index 0 uses up two units and the last 'a' stays, giving "ba"; a search from
    // the right would give "ab". The other variants below must agree.
    Buffer a(u"aaa", 10);
    EXPECT_EQ(CGlobalComponent::Replace(a.data(), u"aa", u"b", 10), 2);
    EXPECT_EQ(a.str(), u"ba");
    Buffer b(u"aaa", 10);
    EXPECT_EQ(CGlobalComponent::ReplaceInBuffer(b.data(), u"aa", u"b", 10), 2);
    EXPECT_EQ(b.str(), u"ba");
    char c[10] = "aaa";
    EXPECT_EQ(CGlobalComponent::ReplaceInBufferA(c, "aa", "b", 10), 2);
    EXPECT_STREQ(c, "ba");
    char d[10] = "aaa";
    EXPECT_EQ(CGlobalComponent::ReplaceBytes(d, 3, 10, "aa", 2, "b", 1), 2);
    // The bytes are taken by the returned length, because this variant works on counted data and
    // no terminator is expected.
    EXPECT_EQ(std::string(d, 2), "ba");
}

TEST(HelpersTest, ReplaceInBufferCapacity)
{
    // "ab" -> "xyz" twice: 6 units need capacity 7.
    Buffer fits(u"abab", 7);
    EXPECT_EQ(CGlobalComponent::ReplaceInBuffer(fits.data(), u"ab", u"xyz", 7), 6);
    EXPECT_EQ(fits.str(), u"xyzxyz");
    EXPECT_TRUE(fits.GuardIntact());

    Buffer tooSmall(u"abab", 6);
    // Unlike Replace, this variant answers 0 when the room is too small and keeps the text whole.
    EXPECT_EQ(CGlobalComponent::ReplaceInBuffer(tooSmall.data(), u"ab", u"xyz", 6), 0);
    EXPECT_EQ(tooSmall.str(), u"abab");
    EXPECT_TRUE(tooSmall.GuardIntact());

    // A shrinking replacement never looks at the capacity.
    Buffer shrink(u"\r\n\r\nx", 1);
    // The text has 5 units against a stated capacity of 1. Each CR LF loses one unit, so 3 remain.
    EXPECT_EQ(CGlobalComponent::ReplaceInBuffer(shrink.data(), u"\r\n", u"\n", 1), 3);
    EXPECT_EQ(shrink.str(), u"\n\nx");

    char narrow[8] = "abab";
    EXPECT_EQ(CGlobalComponent::ReplaceInBufferA(narrow, "ab", "xyz", 7), 6);
    EXPECT_STREQ(narrow, "xyzxyz");
    char narrow2[8] = "abab";
    EXPECT_EQ(CGlobalComponent::ReplaceInBufferA(narrow2, "ab", "xyz", 6), 0);
    EXPECT_STREQ(narrow2, "abab");
    // An empty search text also gives 0, so the result alone does not tell it from a lack of room.
    EXPECT_EQ(CGlobalComponent::ReplaceInBufferA(narrow2, "", "xyz", 6), 0);
}

TEST(HelpersTest, ReplaceBytes)
{
    char filter[] = "Text|*.txt|All|*.*|";
    const int len = static_cast<int>(std::strlen(filter));
    // One byte replaces one byte, so a capacity equal to the length is enough; no room for a
    // terminator is asked for.
    EXPECT_EQ(CGlobalComponent::ReplaceBytes(filter, len, len, "|", 1, "\0", 1), len);
    // The data now holds zero bytes, at which a string comparison would stop.
    EXPECT_EQ(std::memcmp(filter, "Text\0*.txt\0All\0*.*\0", len), 0);

    char buf[8] = "a-b";
    EXPECT_EQ(CGlobalComponent::ReplaceBytes(buf, 3, 8, "-", 1, "", 0), -1);  // cannot delete
    // A zero length, a capacity below the length and a null buffer are each refused with -1.
    EXPECT_EQ(CGlobalComponent::ReplaceBytes(buf, 0, 8, "-", 1, "+", 1), -1);
    EXPECT_EQ(CGlobalComponent::ReplaceBytes(buf, 3, 2, "-", 1, "+", 1), -1);
    EXPECT_EQ(CGlobalComponent::ReplaceBytes(nullptr, 3, 8, "-", 1, "+", 1), -1);
    // The result would need 3 - 1 + 5 = 7 bytes, and there are 5.
    EXPECT_EQ(CGlobalComponent::ReplaceBytes(buf, 3, 5, "-", 1, "+++++", 5), -1);
    EXPECT_STREQ(buf, "a-b");  // a result too large leaves the data as it was
    // Here 3 - 1 + 3 = 5 bytes fill the capacity exactly.
    EXPECT_EQ(CGlobalComponent::ReplaceBytes(buf, 3, 5, "-", 1, "++!", 3), 5);
    EXPECT_EQ(std::string(buf, 5), "a++!b");
}

class FileHelpersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_tmp.isValid());
        UseSandboxHome(m_tmp.path());
    }

    QString P(const QString& rel) const { return m_tmp.path() + "/" + rel; }
    // The bytes live until the end of the full expression, so constData() may be handed to a call
    // in the same statement but must not be kept in a variable.
    static QByteArray N(const QString& s) { return s.toLocal8Bit(); }

    // Replaces what the file held. The QFile closes when the helper returns, so the bytes can be
    // read back at once. A failed ASSERT leaves only this helper, and the calling test goes on.
    static void Write(const QString& path, const QByteArray& bytes)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }

    // Builds a ZIP archive; a link entry holds its target as data.
    struct Entry {
        const char* name;
        QByteArray data;
        bool link = false;
    };
    void MakeZip(const QString& path, const std::vector<Entry>& entries)
    {
        int err = 0;
        zip_t* z = zip_open(N(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
        ASSERT_NE(z, nullptr);
        for (const Entry& e : entries) {
            // With 0 as the last argument libzip neither copies nor frees the bytes. It reads them
            // in zip_close, so the entries must stay alive and unchanged until then.
            zip_source_t* src = zip_source_buffer(z, e.data.constData(), e.data.size(), 0);
            ASSERT_NE(src, nullptr);
            const zip_int64_t idx = zip_file_add(z, e.name, src, ZIP_FL_ENC_UTF_8);
            ASSERT_GE(idx, 0) << e.name;
            // Unix keeps the file mode in the upper 16 bits of the external attributes; the link
            // type there is what makes the entry a symbolic link.
            if (e.link)
                zip_file_set_external_attributes(z, idx, 0, ZIP_OPSYS_UNIX,
                                                 (S_IFLNK | 0777u) << 16);
        }
        ASSERT_EQ(zip_close(z), 0);
    }

    QTemporaryDir m_tmp;
};

TEST_F(FileHelpersTest, DeleteDirectoryRemovesTreeButNotLinkTargets)
{
    QDir(m_tmp.path()).mkpath("tree/a/b");
    QDir(m_tmp.path()).mkpath("outside/keep");
    Write(P("tree/f.txt"), "1");
    Write(P("tree/a/b/g.txt"), "2");
    Write(P("outside/keep/precious.txt"), "3");
    // One link to a folder and one to a file lie inside the tree. Deletion has to remove the links
    // themselves, not go through them.
    ASSERT_EQ(symlink(N(P("outside/keep")).constData(), N(P("tree/a/dirlink")).constData()), 0);
    ASSERT_EQ(symlink(N(P("outside/keep/precious.txt")).constData(),
                      N(P("tree/filelink")).constData()), 0);

    // Non-zero means that the whole tree is gone.
    EXPECT_NE(CGlobalComponent::DeleteDirectory(P("tree")), 0);
    EXPECT_FALSE(QFileInfo::exists(P("tree")));
    EXPECT_TRUE(QFile::exists(P("outside/keep/precious.txt")));

    // A link given as the folder itself is not followed.
    ASSERT_EQ(symlink(N(P("outside")).constData(), N(P("link")).constData()), 0);
    EXPECT_EQ(CGlobalComponent::DeleteDirectory(P("link")), 0);
    // The system follows a link when a slash comes after its name, so this spelling could reach
    // the target even where the plain one is refused.
    EXPECT_EQ(CGlobalComponent::DeleteDirectory(P("link/")), 0);
    EXPECT_TRUE(QFile::exists(P("outside/keep/precious.txt")));

    // A trailing separator names the same folder.
    QDir(m_tmp.path()).mkpath("slash/sub");
    EXPECT_NE(CGlobalComponent::DeleteDirectory(P("slash/")), 0);
    EXPECT_FALSE(QFileInfo::exists(P("slash")));

    // A folder that does not exist counts as not deleted.
    EXPECT_EQ(CGlobalComponent::DeleteDirectory(P("missing")), 0);
}

TEST_F(FileHelpersTest, DeleteDirectoryReportsWhatItCouldNotRemove)
{
    // Root may delete from a folder without write permission, so the failure this test needs would
    // not happen.
    if (geteuid() == 0)
        GTEST_SKIP() << "permissions do not stop root";
    QDir(m_tmp.path()).mkpath("tree/locked");
    Write(P("tree/locked/f.txt"), "1");
    Write(P("tree/g.txt"), "2");
    // Without write permission on the folder its entries cannot be removed, which keeps both f.txt
    // and the folder in place.
    chmod(N(P("tree/locked")).constData(), 0500);
    EXPECT_EQ(CGlobalComponent::DeleteDirectory(P("tree")), 0);
    // A result of 0 does not mean that nothing happened: what could be removed is gone.
    EXPECT_FALSE(QFile::exists(P("tree/g.txt")));
    EXPECT_TRUE(QFile::exists(P("tree/locked/f.txt")));
    // Gives the permission back so that the temporary folder can be cleaned up.
    chmod(N(P("tree/locked")).constData(), 0700);
}

TEST_F(FileHelpersTest, UnzipExtractsEntriesInsideTheFolderOnly)
{
    // The destination lies one level down, so an entry that climbs out of it still lands inside
    // the temporary folder, where the listings below can find it.
    QDir(m_tmp.path()).mkpath("dest/$CV.UNZIP");
    QDir(m_tmp.path()).mkpath("elsewhere");
    const QString dest = P("dest/$CV.UNZIP");
    // Mixes ordinary entries with names that climb up, start at the root, carry a drive prefix or
    // go through a link made by an earlier entry. A backslash counts as a separator, so
    // "win\\style.txt" ends up as style.txt in the folder win.
    MakeZip(P("a.zip"), {
                            {"top.txt", "top"},
                            {"sub/", ""},
                            {"sub/deeper/inner.txt", "inner"},
                            {"win\\style.txt", "win"},
                            {"../x", "escape"},
                            {"sub/../../y", "escape"},
                            {"/tmp/abs_cv_unzip_test", "escape"},
                            {"C:evil.txt", "escape"},
                            {"link", N(P("elsewhere")), true},
                            {"link/through.txt", "escape"},
                        });
    // The result is 1 although entries were left out, so it does not promise that the whole
    // archive was extracted.
    EXPECT_EQ(CGlobalComponent::ShellUnzip(P("a.zip"), dest), 1);

    auto read = [](const QString& p) {
        QFile f(p);
        // A file that cannot be opened reads as "<missing>", which keeps it apart from an empty
        // one.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    };
    EXPECT_EQ(read(dest + "/top.txt"), "top");
    EXPECT_EQ(read(dest + "/sub/deeper/inner.txt"), "inner");
    EXPECT_EQ(read(dest + "/win/style.txt"), "win");
    EXPECT_FALSE(QFileInfo::exists(P("dest/x")));
    EXPECT_FALSE(QFileInfo::exists(P("y")));
    EXPECT_FALSE(QFileInfo::exists("/tmp/abs_cv_unzip_test"));
    EXPECT_FALSE(QFileInfo::exists(dest + "/C:evil.txt"));
    EXPECT_TRUE(QDir(P("elsewhere")).isEmpty());
    struct stat st;
    // lstat looks at the name itself and does not follow it. No entry at all passes, and so does
    // one that is not a symbolic link.
    EXPECT_TRUE(lstat(N(dest + "/link").constData(), &st) != 0 || !S_ISLNK(st.st_mode));

    // Nothing outside the destination was written.
    QStringList all;
    for (const QString& e : QDir(m_tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot))
        all << e;
    all.sort();
    // "data" and "program" belong to the sandbox home; the other three were made by this test.
    EXPECT_EQ(all, (QStringList{"a.zip", "data", "dest", "elsewhere", "program"}));
    // "sub/../../y" goes down one level and up two, so it would appear here as "y" beside the
    // destination.
    EXPECT_EQ(QDir(P("dest")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{"$CV.UNZIP"});
}

TEST_F(FileHelpersTest, UnzipNeverWritesThroughLinksAlreadyInTheFolder)
{
    // A folder left from an earlier extraction may hold links to elsewhere.
    QDir(m_tmp.path()).mkpath("dest");
    QDir(m_tmp.path()).mkpath("outside");
    Write(P("outside/victim.txt"), "keep");
    Write(P("outside/hard.txt"), "keep too");
    Write(P("dest/old.txt"), "old");
    ASSERT_EQ(symlink(N(P("outside/victim.txt")).constData(), N(P("dest/f.txt")).constData()), 0);
    ASSERT_EQ(symlink(N(P("outside")).constData(), N(P("dest/d")).constData()), 0);
    // A hard link does not look like a link to lstat. Opening h.txt and writing into it would
    // change outside/hard.txt as well, so the name must get a new file instead.
    ASSERT_EQ(link(N(P("outside/hard.txt")).constData(), N(P("dest/h.txt")).constData()), 0);
    MakeZip(P("b.zip"), {{"f.txt", "new f"},
                         {"d/g.txt", "new"},
                         {"h.txt", "new h"},
                         {"old.txt", "replaced"},
                         {"ok.txt", "ok"}});
    // The result is not checked, and what becomes of "d/g.txt" inside dest is left open; it only
    // must not arrive in outside.
    CGlobalComponent::ShellUnzip(P("b.zip"), P("dest"));
    auto read = [](const QString& p) {
        QFile f(p);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    };
    EXPECT_EQ(read(P("outside/victim.txt")), "keep");
    EXPECT_EQ(read(P("outside/hard.txt")), "keep too");
    // A g.txt in this list would mean that the entry went through the folder link "d".
    EXPECT_EQ(QDir(P("outside")).entryList(QDir::Files), (QStringList{"hard.txt", "victim.txt"}));
    // The names in the folder now hold the archive's files.
    EXPECT_EQ(read(P("dest/f.txt")), "new f");
    EXPECT_EQ(read(P("dest/h.txt")), "new h");
    EXPECT_EQ(read(P("dest/old.txt")), "replaced");
    EXPECT_EQ(read(P("dest/ok.txt")), "ok");
}

TEST_F(FileHelpersTest, UnzipOfNonArchiveOrEmptyArchiveReportsNothingDone)
{
    QDir(m_tmp.path()).mkpath("dest");
    Write(P("not.zip"), "plain text");
    // The file exists and can be read, but it is no archive: the answer is 0 and dest stays empty.
    EXPECT_EQ(CGlobalComponent::ShellUnzip(P("not.zip"), P("dest")), 0);
    MakeZip(P("empty.zip"), {});
    EXPECT_EQ(CGlobalComponent::ShellUnzip(P("empty.zip"), P("dest")), 0);
    EXPECT_TRUE(QDir(P("dest")).isEmpty());
}

TEST_F(FileHelpersTest, CharWidthCacheFormat)
{
    std::vector<int> widths(CHAR_WIDTH_COUNT);
    // Runs through 0 to 1000, the full range of accepted widths; 1001 is refused further down.
    for (int i = 0; i < CHAR_WIDTH_COUNT; ++i)
        widths[i] = i % 1001;
    ASSERT_NE(CGlobalComponent::SaveCharWidths(widths.data()), 0);
    QFile f(g_szDataDir + "/FONT_WIDTH.DATA");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    EXPECT_TRUE(text.startsWith("0|1|2|3|"));
    EXPECT_TRUE(text.endsWith("|470|"));  // 65535 % 1001
    // A bar follows each item, the last one too, so the bars count the items.
    EXPECT_EQ(text.count('|'), CHAR_WIDTH_COUNT);

    // -7 is not a width the cache accepts, so a slot that loading skipped would show in the
    // comparison.
    std::vector<int> back(CHAR_WIDTH_COUNT, -7);
    ASSERT_NE(CGlobalComponent::LoadCharWidths(back.data()), 0);
    EXPECT_EQ(back, widths);

    // Text after the last item is ignored.
    Write(g_szDataDir + "/FONT_WIDTH.DATA", text + "junk");
    EXPECT_NE(CGlobalComponent::LoadCharWidths(back.data()), 0);

    const QByteArray body = text;
    // The first row drops the last item: the search starts before the final bar, finds the one in
    // front of "470" and keeps the text up to it. The next three swap only the first item, so the
    // count stays right and the value alone is the reason for refusal.
    const struct {
        const char* name;
        QByteArray bytes;
    } bad[] = {
        {"65,535 items", body.left(body.lastIndexOf('|', body.size() - 2) + 1)},
        {"item 1001", "1001|" + body.mid(body.indexOf('|') + 1)},
        {"item -1", "-1|" + body.mid(body.indexOf('|') + 1)},
        {"huge item", "99999999999999999999|" + body.mid(body.indexOf('|') + 1)},
        {"empty", ""},
    };
    for (const auto& b : bad) {
        SCOPED_TRACE(b.name);
        Write(g_szDataDir + "/FONT_WIDTH.DATA", b.bytes);
        EXPECT_EQ(CGlobalComponent::LoadCharWidths(back.data()), 0);
    }
    QFile::remove(g_szDataDir + "/FONT_WIDTH.DATA");
    // A missing file gives the same 0 as a damaged one.
    EXPECT_EQ(CGlobalComponent::LoadCharWidths(back.data()), 0);
}

// The folder picker's check of a typed path, checked and created: 0 valid,
// 1 invalid, 2 cannot be created. "~" stands for the temporary folder.
TEST_F(FileHelpersTest, CheckPathAndFolderNames)
{
    ASSERT_TRUE(QDir().mkpath(P("old")));
    Write(P("old/file"), "x");
    // 300 characters are more than the usual file systems allow in one name, so the name passes
    // the check of its characters and fails only when the folder is made.
    const QString tooLong(300, u'n');
    struct Row {
        QString path;
        int check;
        int create;
        const char* made;  // a folder that exists afterwards
    };
    // "~/old/file/sub" shows the difference between the two modes: checking alone judges the
    // spelling and gives 0, while creating meets a plain file in the way and gives 2. A trailing
    // slash is invalid, except for "/" itself.
    const std::vector<Row> rows = {
        {"/", 0, 0, nullptr},
        {"", 1, 1, nullptr},
        {"a/b", 1, 1, nullptr},
        {"./a", 1, 1, nullptr},
        {"~/a/", 1, 1, nullptr},
        {"~/a//b", 1, 1, nullptr},
        {"~/old/..", 1, 1, nullptr},
        {"~/.a", 1, 1, nullptr},
        {"~/a.", 1, 1, nullptr},
        {"~/ a", 1, 1, nullptr},
        {"~/a ", 1, 1, nullptr},
        {"~/\ta", 1, 1, nullptr},
        {"~/a\"b", 1, 1, nullptr},
        {"~/a*b", 1, 1, nullptr},
        {"~/a:b", 1, 1, nullptr},
        {"~/a<b", 1, 1, nullptr},
        {"~/a>b", 1, 1, nullptr},
        {"~/a?b", 1, 1, nullptr},
        {"~/a\\b", 1, 1, nullptr},
        {"~/a|b", 1, 1, nullptr},
        // A bad component anywhere: nothing is made, not even the levels
        // before it.
        {"~/bad1/bad2/a?b", 1, 1, nullptr},
        {"~/old", 0, 0, "old"},
        {"~/a b.c/x-y_z", 0, 0, "a b.c/x-y_z"},
        {"~/new1/new2/new3", 0, 0, "new1/new2/new3"},
        {"~/old/file/sub", 0, 2, nullptr},
        // The levels made before the failure stay.
        {"~/kept1/kept2/" + tooLong, 0, 2, "kept1/kept2"},
    };
    for (const Row& row : rows) {
        QString path = row.path;
        // The test expands "~" itself, so the checked function gets a full path.
        if (path.startsWith(u'~'))
            path = m_tmp.path() + path.mid(1);
        SCOPED_TRACE(path.toStdString());
        // Taken anew for each row, because folders made by earlier rows stay.
        const QStringList before = QDir(m_tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        EXPECT_EQ(CheckPath(path, false), row.check);
        // Checking without creating must leave the folder as it was, even for a valid path.
        EXPECT_EQ(QDir(m_tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
        EXPECT_EQ(CheckPath(path, true), row.create);
        if (row.made) {
            EXPECT_TRUE(IsExistingFolder(P(row.made)));
        }
        if (row.create == 1) {
            EXPECT_EQ(QDir(m_tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
        }
        // A single component's verdict is IsValidFolderName's.
        const QString name = path.mid(m_tmp.path().size() + 1);
        // Leaves out paths outside the temporary folder, where the cut-off name would mean
        // nothing, and names with several components, for which the row's verdict covers the whole
        // path.
        if (path.startsWith(m_tmp.path() + "/") && !name.contains(u'/') && !name.isEmpty()) {
            EXPECT_EQ(IsValidFolderName(name), row.check == 0) << name.toStdString();
        }
    }
    // The loop skips empty names and names with a slash, so they are tested here directly.
    EXPECT_FALSE(IsValidFolderName(u""));
    EXPECT_FALSE(IsValidFolderName(u"a/b"));
    EXPECT_FALSE(IsValidFolderName(u"a\t"));
}

TEST(WorkBuffersTest, ExistFromStartAndGoBackToThePool)
{
    ASSERT_NE(g_pWorkBufferA, nullptr);
    ASSERT_NE(g_pWorkBufferW, nullptr);
    EXPECT_EQ(g_nWorkBufferSize, 50000);
    // Writes the last unit of each buffer. The size counts units, so the wide buffer takes the
    // same highest index as the narrow one.
    g_pWorkBufferA[49999] = 'x';
    g_pWorkBufferW[49999] = u'x';
    CGlobalComponent::FreeWorkBuffers();
    // Releasing also clears both pointers, so later code can see that the buffers are gone.
    EXPECT_EQ(g_pWorkBufferA, nullptr);
    EXPECT_EQ(g_pWorkBufferW, nullptr);
}

TEST(PlatformProbesTest, ThemeAndVersionAreAlwaysSupported)
{
    EXPECT_EQ(CGlobalComponent::IsSupportedOsVersion(), 1);
    EXPECT_EQ(CGlobalComponent::IsThemeActive(), 1);
}

} // namespace
