/*
 * Runs the file helpers against a real file system and checks both what they report and what is on
 * disk afterwards. Tests on the fixture work in a temporary folder of their own under a fixed
 * umask, and look at results by other means, such as QFile, lstat or readdir. Write errors come
 * from a hook that answers in place of the system's write; it stays set until ClearWriteFaults, so
 * a test that sets it also clears it. The descriptor owner and the mapping between file name bytes
 * and QString are tested without the fixture, the mapping without touching the disk.
 */
#include "platform/file_io.h"
#include "platform/native_path.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QSet>
#include <QFile>
#include <QTemporaryDir>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

// Holds the temporary folder and the helpers that look at it from outside the tested functions.
// googletest builds a new object for each test, so nothing written by one test is seen by the
// next.
class FileIo : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // The mode checks compare exact bits, such as 0644 for a new file, so they must not depend
        // on the umask of the shell that started the tests.
        m_oldUmask = ::umask(022);
    }
    void TearDown() override
    {
        // A failed ASSERT leaves the test body at once, possibly with the hook still set; without
        // this the next test's writes would fail too.
        ClearWriteFaults();
        ::umask(m_oldUmask);
    }
    QString Path(const QString& name) const { return m_dir.path() + u'/' + name; }
    // The marker text keeps a file that cannot be opened apart from an empty one, which gives an
    // empty array.
    static QByteArray Content(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // The mode given to open is cut by the umask and ignored for a file that exists, so fchmod
    // sets the exact bits afterwards. The ASSERTs leave this helper only, not the calling test.
    static void Write(const QString& path, const QByteArray& data, mode_t mode)
    {
        ScopedFd fd(::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, mode));
        ASSERT_TRUE(fd.valid());
        ASSERT_TRUE(WriteAll(fd.get(), data.constData(), static_cast<size_t>(data.size())));
        ::fchmod(fd.get(), mode);
    }
    static mode_t Mode(const QString& path)
    {
        // Zeroed first, so a path that lstat cannot find gives mode 0 instead of stray bits. lstat
        // describes a link itself, which the symlink test relies on.
        struct stat st {};
        ::lstat(QFile::encodeName(path).constData(), &st);
        return st.st_mode;
    }
    // Hidden names are included because a temporary file left behind could begin with a dot.
    QStringList Entries() const
    {
        return QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    QTemporaryDir m_dir;
    mode_t m_oldUmask = 0;
};

TEST_F(FileIo, WriteAllGoesOnAfterShortWritesAndInterrupts)
{
    const QString path = Path("short");
    ScopedFd fd(::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT, 0600));
    ASSERT_TRUE(fd.valid());
    std::vector<size_t> asked;
    bool interrupted = false;
    // A positive result is the number of bytes written, a negative one an errno value. The second
    // call is interrupted once; the others take three bytes.
    SetWriteFaultHook([&](int, size_t size) -> long {
        asked.push_back(size);
        if (!interrupted && asked.size() == 2) {
            interrupted = true;
            return -EINTR;
        }
        return 3;  // at most three bytes per write
    });
    const QByteArray data("0123456789");
    EXPECT_TRUE(WriteAll(fd.get(), data.constData(), static_cast<size_t>(data.size())));
    // Ten bytes are asked for and 3 written, leaving 7; the interrupted call writes nothing, so 7
    // are asked for again; then 4 and 1 remain. The last call asks for 1, so the hook's 3 is more
    // than is left.
    EXPECT_EQ(asked, (std::vector<size_t>{10, 7, 7, 4, 1}));
    ClearWriteFaults();
    EXPECT_EQ(Content(path), data);
}

TEST_F(FileIo, WriteAllReportsDiskFull)
{
    // The seam, after one good write.
    const QString path = Path("full");
    ScopedFd fd(::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT, 0600));
    ASSERT_TRUE(fd.valid());
    FailWritesAfter(1);
    EXPECT_TRUE(WriteAll(fd.get(), "abc", 3));
    // Cleared first, so that ENOSPC can only have been set by the call that follows.
    errno = 0;
    EXPECT_FALSE(WriteAll(fd.get(), "def", 3));
    EXPECT_EQ(errno, ENOSPC);
    ClearWriteFaults();
    EXPECT_EQ(Content(path), "abc");

    // The real thing.
    ScopedFd full(::open("/dev/full", O_WRONLY));
    // Where the system has no /dev/full, this part is skipped rather than failed.
    if (full.valid()) {
        errno = 0;
        EXPECT_FALSE(WriteAll(full.get(), "x", 1));
        EXPECT_EQ(errno, ENOSPC);
    }
}

TEST_F(FileIo, ReplaceCreatesAndReplacesKeepingMode)
{
    const QString path = Path("new.data");
    ASSERT_TRUE(ReplaceFileAtomically(path, "first"));
    EXPECT_EQ(Content(path), "first");
    EXPECT_EQ(Mode(path) & 07777, 0644u);

    ASSERT_TRUE(ReplaceFileAtomically(Path("secret"), "s", 0600));
    EXPECT_EQ(Mode(Path("secret")) & 07777, 0600u);

    ::chmod(QFile::encodeName(path).constData(), 0640);
    // The 0600 passed here applies to a new file only: the existing file's 0640 is carried over to
    // its replacement.
    ASSERT_TRUE(ReplaceFileAtomically(path, "second, longer", 0600));
    EXPECT_EQ(Content(path), "second, longer");
    EXPECT_EQ(Mode(path) & 07777, 0640u);
    ASSERT_TRUE(ReplaceFileAtomically(path, ""));
    EXPECT_EQ(Content(path), "");
    EXPECT_EQ(Entries(), (QStringList{"new.data", "secret"}));  // no temporary left
}

TEST_F(FileIo, ReplaceFailureKeepsOldFileAndRemovesTemporary)
{
    const QString path = Path("CONFIG.DATA");
    Write(path, "old contents", 0600);
    // With 0 the very first write fails; with 1 two bytes reach the temporary file before the disk
    // is full. The old file must survive both.
    for (int goodWrites : {0, 1}) {
        SetWriteFaultHook([goodWrites, n = 0](int, size_t) mutable -> long {
            // One short write of two bytes, then disk full.
            return n++ < goodWrites ? 2 : -ENOSPC;
        });
        errno = 0;
        EXPECT_FALSE(ReplaceFileAtomically(path, QByteArray(100000, 'n')));
        EXPECT_EQ(errno, ENOSPC);
        ClearWriteFaults();
        EXPECT_EQ(Content(path), "old contents");
        EXPECT_EQ(Entries(), QStringList{"CONFIG.DATA"});
    }
    // A folder in the way: refused, nothing created.
    ASSERT_TRUE(QDir(m_dir.path()).mkdir("sub"));
    EXPECT_FALSE(ReplaceFileAtomically(Path("sub"), "x"));
    EXPECT_EQ(errno, EISDIR);
    EXPECT_FALSE(ReplaceFileAtomically(Path("missing/file"), "x"));
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(FileIo, ReplaceThroughSymlinkKeepsTheLink)
{
    const QString target = Path("real");
    const QString link = Path("link");
    Write(target, "old", 0600);
    // The link's text is relative, so it is resolved from the folder that holds the link, not from
    // the working directory of the test.
    ASSERT_EQ(::symlink("real", QFile::encodeName(link).constData()), 0);
    ASSERT_TRUE(ReplaceFileAtomically(link, "new"));
    EXPECT_TRUE(S_ISLNK(Mode(link)));
    EXPECT_EQ(Content(target), "new");
    // The target's own 0600 is kept, as it is when a file is replaced by its direct path.
    EXPECT_EQ(Mode(target) & 07777, 0600u);
}

TEST_F(FileIo, ReadWholeFile)
{
    QByteArray big(300000, '\0');
    for (int i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 7);
    Write(Path("big"), big, 0600);
    // Filled beforehand to show that the result replaces the old contents rather than being
    // appended to them.
    QByteArray out("stale");
    EXPECT_TRUE(ReadWholeFile(Path("big"), out));
    EXPECT_EQ(out, big);
    Write(Path("empty"), {}, 0600);
    EXPECT_TRUE(ReadWholeFile(Path("empty"), out));
    EXPECT_TRUE(out.isEmpty());

    out = "stale";
    EXPECT_FALSE(ReadWholeFile(Path("none"), out));
    EXPECT_EQ(errno, ENOENT);
    // A failed read clears the output too, so a caller cannot take old bytes for the file's.
    EXPECT_TRUE(out.isEmpty());
    EXPECT_FALSE(ReadWholeFile(m_dir.path(), out));
    EXPECT_EQ(errno, EISDIR);
    // A FIFO with no writer must not hang the reader.
    ASSERT_EQ(::mkfifo(QFile::encodeName(Path("fifo")).constData(), 0600), 0);
    EXPECT_FALSE(ReadWholeFile(Path("fifo"), out));
}

// A name read from a folder that is not UTF-8 names its own file: written,
// read and copied by its bytes, never by a look-alike that is.
TEST_F(FileIo, NamesThatAreNotUtf8)
{
    const QByteArray dir = QFile::encodeName(m_dir.path());
    // 0xE9 opens a three-byte UTF-8 sequence, but a dot follows, so the name is invalid UTF-8.
    const QString name = PathFromNative(dir + "/caf\xE9.txt");
    const QString copy = PathFromNative(dir + "/copy \xFF.txt");
    // Qt cannot list or remove such names: readdir and unlink can.
    const auto listed = [&] {
        QByteArrayList names;
        if (DIR* d = ::opendir(dir.constData())) {
            while (const dirent* e = ::readdir(d))
                if (e->d_name[0] != '.')
                    names << QByteArray(e->d_name);
            ::closedir(d);
        }
        // readdir gives names in no fixed order, so they are sorted before they are compared.
        std::sort(names.begin(), names.end());
        return names;
    };

    ASSERT_TRUE(ReplaceFileAtomically(name, "first")) << errno;
    ASSERT_TRUE(ReplaceFileAtomically(name, "second")) << errno;
    QByteArray out;
    ASSERT_TRUE(ReadWholeFile(name, out)) << errno;
    EXPECT_EQ(out, "second");
    ASSERT_TRUE(CopyFileIfMissing(name, copy)) << errno;
    ASSERT_TRUE(ReadWholeFile(copy, out)) << errno;
    EXPECT_EQ(out, "second");
    EXPECT_EQ(listed(), (QByteArrayList{"caf\xE9.txt", "copy \xFF.txt"}));

    // Opened by its raw bytes, past the tested helpers: had they mapped the name to another one
    // both ways, their own round trip would not show it.
    const int fd = ::open((dir + "/caf\xE9.txt").constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    char buf[16];
    EXPECT_EQ(::read(fd, buf, sizeof buf), 6);
    ::close(fd);
    EXPECT_EQ(QByteArray(buf, 6), "second");
    // The names are unlinked here by their bytes because the temporary folder's own clean-up goes
    // through Qt, which cannot remove them.
    for (const QByteArray& entry : listed())
        ::unlink((dir + '/' + entry).constData());
}

TEST_F(FileIo, PrivateTempFiles)
{
    const char* old = std::getenv("TMPDIR");
    // The text is copied because setenv may invalidate the pointer that getenv returned; later the
    // pointer serves only to tell whether the variable was set.
    const QByteArray saved = old ? QByteArray(old) : QByteArray();
    // The slash at the end is deliberate: the path must still begin with the folder's name
    // followed by a single slash.
    setenv("TMPDIR", QFile::encodeName(m_dir.path() + "/").constData(), 1);
    const QString folder = Path(QStringLiteral("Corvantis-%1").arg(::getuid()));

    QString path;
    ScopedFd fd(CreatePrivateTempFile(path));
    ASSERT_TRUE(fd.valid());
    EXPECT_TRUE(path.startsWith(folder + "/CV")) << path.toStdString();
    EXPECT_EQ(Mode(path) & 07777, 0600u);
    EXPECT_EQ(Mode(folder) & 07777, 0700u);
    EXPECT_TRUE(WriteAll(fd.get(), "t", 1));

    // A folder that others can enter is tightened; a link in its place is refused.
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    QString second;
    ScopedFd fd2(CreatePrivateTempFile(second));
    EXPECT_TRUE(fd2.valid());
    EXPECT_NE(second, path);
    EXPECT_EQ(Mode(folder) & 07777, 0700u);

    const QString uid = QString::number(::getuid());
    // The link's target is a real folder with the expected name and the same owner, so the link
    // itself is the only reason to refuse it.
    const QString elsewhere = Path("elsewhere/Corvantis-" + uid);
    ASSERT_TRUE(QDir(m_dir.path()).mkpath(elsewhere));
    ASSERT_TRUE(QDir(m_dir.path()).mkdir("linked"));
    ASSERT_EQ(::symlink(QFile::encodeName(elsewhere).constData(),
                        QFile::encodeName(Path("linked/Corvantis-" + uid)).constData()),
              0);
    setenv("TMPDIR", QFile::encodeName(Path("linked")).constData(), 1);
    QString third;
    EXPECT_EQ(CreatePrivateTempFile(third), -1);
    EXPECT_TRUE(third.isEmpty());

    if (old)
        setenv("TMPDIR", saved.constData(), 1);
    else
        unsetenv("TMPDIR");
}

TEST(ScopedFdTest, ClosesOwnedDescriptor)
{
    int raw = -1;
    {
        ScopedFd fd(::open("/dev/null", O_RDONLY));
        raw = fd.get();
        ASSERT_GE(raw, 0);
        ScopedFd moved(std::move(fd));
        // Using the object after the move is intended here: the source must have given up its
        // descriptor, or it would be closed twice.
        EXPECT_FALSE(fd.valid());
        EXPECT_EQ(moved.get(), raw);
    }
    // F_GETFD fails on a number that is not open, which shows that the destructor closed it.
    EXPECT_EQ(::fcntl(raw, F_GETFD), -1);

    ScopedFd kept(::open("/dev/null", O_RDONLY));
    const int released = kept.release();
    EXPECT_FALSE(kept.valid());
    EXPECT_NE(::fcntl(released, F_GETFD), -1);
    ScopedFd again(released);
    EXPECT_TRUE(again.close());
    EXPECT_EQ(::fcntl(released, F_GETFD), -1);
}

// File names as folders give them: every byte string comes back from its
// QString unchanged, two names never share a QString, valid UTF-8 maps as
// Qt maps it, and what is shown has U+FFFD for each byte that is not UTF-8.
TEST(NativePath, BytesSurviveTheRoundTrip)
{
    struct Case {
        QByteArray bytes;
        QString shown;
    };
    const std::vector<Case> cases = {
        {"plain.txt", "plain.txt"},
        {"caf\xC3\xA9 \xE6\x96\x87 \xF0\x9F\x98\x80", QString::fromUtf8("caf\xC3\xA9 \xE6\x96\x87 \xF0\x9F\x98\x80")},
        {"caf\xE9.txt", "caf\uFFFD.txt"},
        {"caf\xEF\xBF\xBD.txt", "caf\uFFFD.txt"},
        {"n\xFF", "n\uFFFD"},
        {"n\xFE", "n\uFFFD"},
        {"\xC0\xAF", "\uFFFD\uFFFD"},                  // overlong "/"
        {"\xED\xA0\x80\xED\xB0\x80", QString(6, QChar(0xFFFD))},  // encoded surrogates
        {"\xF4\x90\x80\x80", QString(4, QChar(0xFFFD))},          // above U+10FFFF
        {"\xE6\x96", "\uFFFD\uFFFD"},                  // cut short
        {"\xEF\xBB\xBFmark", QChar(0xFEFF) + QString("mark")},  // a leading mark is a character
        {"\xF0\x9F\x98\x80\xFF", QString::fromUtf8("\xF0\x9F\x98\x80") + QChar(0xFFFD)},
    };
    // Catches two names with the same QString. The names with byte 0xE9 and with a real U+FFFD
    // look alike when shown, yet their paths must differ.
    QSet<QString> seen;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes.toHex().toStdString());
        const QString path = PathFromNative(c.bytes);
        EXPECT_EQ(PathToNative(path), c.bytes);
        EXPECT_EQ(DisplayPath(path), c.shown);
        EXPECT_EQ(HoldsEscapedBytes(path), DisplayPath(path) != path);
        EXPECT_FALSE(seen.contains(path));
        seen << path;
        // A leading U+FEFF is left out because Qt's UTF-8 decoding drops it, while the mapping
        // here keeps it as part of the name.
        if (!HoldsEscapedBytes(path) && !path.startsWith(QChar(0xFEFF))) {
            EXPECT_EQ(path, QFile::decodeName(c.bytes));
            EXPECT_EQ(PathToNative(path), QFile::encodeName(path));
        }
    }
    // Every byte after a valid prefix, alone and in pairs.
    for (int x = 0; x < 256; ++x)
        for (int y = 1; y < 256; y += 7) {
            // A zero byte cannot occur in a file name, so 0 is replaced by 1. The second byte runs
            // 1, 8, 15 up to 253, which keeps the loop short.
            const QByteArray bytes = QByteArray("a") + char(x ? x : 1) + char(y);
            ASSERT_EQ(PathToNative(PathFromNative(bytes)), bytes) << bytes.toHex().toStdString();
        }
}

}  // namespace
