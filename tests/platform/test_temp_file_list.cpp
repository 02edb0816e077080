#include "platform/temp_file_list.h"

#include "platform/file_beside.h"
#include "platform/native_path.h"

#include "../support/sandbox_home.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace {

QByteArray Utf16Entry(const QString& path)
{
    QByteArray out;
    for (QChar c : path + u'|') {
        out.append(char(c.unicode() & 0xFF));
        out.append(char(c.unicode() >> 8));
    }
    return out;
}

TEST(TempFileList, AppendsUtf16EntriesEachFollowedByABar)
{
    QTemporaryDir dir;
    UseSandboxHome(dir.path());
    const QString a = QStringLiteral("/tmp/Corvantis-1/CVabc\u00e9\u4e2d");
    const QString b = QStringLiteral("/tmp/x|y");
    ASSERT_EQ(RegisterTempFile(a), 1);
    ASSERT_EQ(RegisterTempFile(b), 1);
    QFile f(TempListPath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), Utf16Entry(a) + Utf16Entry(b));
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(TempListPath()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(TempFileList, WaitsForAHolderThenGivesUpBoundedly)
{
    QTemporaryDir dir;
    UseSandboxHome(dir.path());
    const QByteArray name = QFile::encodeName(TempListPath());
    const int holder = ::open(name.constData(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    SetTempListRetriesForTests(3);
    EXPECT_EQ(RegisterTempFile(QStringLiteral("/tmp/a")), 0);
    SetTempListRetriesForTests(0);
    ::close(holder);
    EXPECT_EQ(RegisterTempFile(QStringLiteral("/tmp/a")), 1);

    g_szDataDir = dir.path() + QStringLiteral("/missing");
    EXPECT_EQ(RegisterTempFile(QStringLiteral("/tmp/a")), 0);
}

QByteArray ReadList()
{
    QFile f(TempListPath());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteList(const QByteArray& bytes)
{
    QFile f(TempListPath());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Whether a process other than the holder could lock the file exclusively.
bool ExclusivelyLockable(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd < 0)
        return false;
    const bool ok = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return ok;
}

class TempCleanUp : public ::testing::Test {
protected:
    void SetUp() override { UseSandboxHome(m_dir.path()); }
    void TearDown() override { DeleteRegisteredTempFiles(); }
    QString MakeFile(const QString& name)
    {
        const QString path = m_dir.path() + u'/' + name;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
        return path;
    }
    QTemporaryDir m_dir;
};

TEST_F(TempCleanUp, DeletesInOrderUpToTheFirstFileInUse)
{
    struct Case {
        const char* name;
        std::vector<char> entries;  // 'f' file, 'h' file held elsewhere, 'm' missing file
        std::vector<int> kept;      // entries listed after the clean-up, in order
    };
    const Case cases[] = {
        {"second of three in use", {'f', 'h', 'f'}, {1, 2}},
        {"missing entry dropped", {'f', 'm', 'f'}, {}},
        {"first in use keeps all", {'h', 'm', 'f'}, {0, 1, 2}},
        {"last in use", {'m', 'f', 'h'}, {2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<QString> paths;
        std::vector<int> holders;
        QByteArray list;
        for (size_t i = 0; i < c.entries.size(); ++i) {
            const QString path = m_dir.path() + QStringLiteral("/CV%1\u00e9").arg(i);
            if (c.entries[i] != 'm')
                MakeFile(QFileInfo(path).fileName());
            if (c.entries[i] == 'h') {
                // Another instance's hold: a shared lock of another open file.
                holders.push_back(::open(QFile::encodeName(path).constData(), O_RDONLY));
                ASSERT_EQ(::flock(holders.back(), LOCK_SH), 0);
            }
            paths.push_back(path);
            list += Utf16Entry(path);
        }
        WriteList(list);
        DeleteRegisteredTempFiles();
        QByteArray expected;
        for (int k : c.kept)
            expected += Utf16Entry(paths[size_t(k)]);
        EXPECT_EQ(ReadList(), expected);
        for (size_t i = 0; i < paths.size(); ++i) {
            const bool kept = std::find(c.kept.begin(), c.kept.end(), int(i)) != c.kept.end();
            EXPECT_EQ(QFile::exists(paths[i]), kept && c.entries[i] != 'm') << i;
        }
        for (int fd : holders)
            ::close(fd);
        for (const QString& path : paths)
            QFile::remove(path);
    }
}

TEST_F(TempCleanUp, OwnFilesAreHeldUntilDeletedOrCleanedUp)
{
    const QString a = MakeFile("CVa");
    const QString b = MakeFile("CVb");
    ASSERT_EQ(RegisterTempFile(a), 1);
    ASSERT_EQ(RegisterTempFile(b), 1);
    EXPECT_FALSE(ExclusivelyLockable(a)) << "held while in use";
    EXPECT_EQ(HeldTempFileCount(), 2);

    // A file deleted by its user frees its hold.
    ASSERT_TRUE(QFile::remove(b));
    EXPECT_EQ(HeldTempFileCount(), 1);

    // A copy replaced under its name is held again as the new file.
    const QString c = MakeFile("CVc");
    ASSERT_EQ(::rename(QFile::encodeName(c).constData(), QFile::encodeName(a).constData()), 0);
    EXPECT_TRUE(ExclusivelyLockable(a));
    EXPECT_EQ(HoldTempFile(a), 1);
    EXPECT_FALSE(ExclusivelyLockable(a));

    // The list is busy: nothing is deleted.
    const int listFd = ::open(QFile::encodeName(TempListPath()).constData(), O_RDWR);
    ASSERT_EQ(::flock(listFd, LOCK_EX), 0);
    DeleteRegisteredTempFiles();
    EXPECT_TRUE(QFile::exists(a));
    ::close(listFd);

    // Exit's clean-up: this process uses none any more.
    ASSERT_EQ(HoldTempFile(a), 1);
    DeleteRegisteredTempFiles();
    EXPECT_FALSE(QFile::exists(a));
    EXPECT_EQ(HeldTempFileCount(), 0);
    EXPECT_EQ(ReadList(), QByteArray());
}

TEST_F(TempCleanUp, UnregisterTakesOnlyThatPathOffAndDropsTheHold)
{
    const QString a = MakeFile("CVa"), b = MakeFile("CVb"), c = MakeFile("CVc");
    for (const QString& p : {a, b, c})
        ASSERT_EQ(RegisterTempFile(p), 1);
    ASSERT_EQ(RegisterTempFile(b), 1);  // listed twice
    EXPECT_EQ(UnregisterTempFile(b), 1);
    EXPECT_EQ(ReadList(), Utf16Entry(a) + Utf16Entry(c));
    EXPECT_TRUE(ExclusivelyLockable(b)) << "no longer held";
    EXPECT_FALSE(ExclusivelyLockable(a));
    EXPECT_EQ(UnregisterTempFile(m_dir.path() + "/never listed"), 1);
    EXPECT_EQ(ReadList(), Utf16Entry(a) + Utf16Entry(c));

    // A leftover goes only when listed and held by nobody.
    EXPECT_EQ(RemoveLeftoverTempFile(b), 0) << "not listed";
    EXPECT_TRUE(QFile::exists(b));
    EXPECT_EQ(RemoveLeftoverTempFile(a), 0) << "held";
    EXPECT_TRUE(QFile::exists(a));
    ReleaseTempFile(a);
    EXPECT_EQ(RemoveLeftoverTempFile(a), 1);
    EXPECT_FALSE(QFile::exists(a));
    EXPECT_EQ(ReadList(), Utf16Entry(c));
}

QByteArray ReadBytes(const QString& path)
{
    QByteArray b;
    ReadWholeFile(path, b);
    return b;
}

// A file beside a target belongs to the operation that made it: made under
// a name nothing held (a user's own file of that name, or a planted link,
// stays as it was), listed while it exists, and removed or renamed only
// while its name still holds it.
TEST_F(TempCleanUp, AFileBesideATargetIsMadeUnderAFreeNameAndRemovedOnlyWhileItsOwn)
{
    // A name that is not UTF-8 keeps its bytes.
    const QString target = PathFromNative(QFile::encodeName(m_dir.path()) + "/doc\xff.txt");
    const QString suffix = QStringLiteral("$CV.TMP");
    ASSERT_TRUE(ReplaceFileAtomically(target, "old"));
    const QByteArray users = PathToNative(target + suffix);
    ASSERT_TRUE(ReplaceFileAtomically(target + suffix, "the user's"));
    ASSERT_EQ(::symlink("/etc/passwd", PathToNative(target + ".1" + suffix).constData()), 0);

    struct stat like {};
    ASSERT_EQ(::stat(PathToNative(target).constData(), &like), 0);
    {
        CFileBeside beside;
        ASSERT_TRUE(beside.Create(target, suffix, &like, true));
        EXPECT_EQ(beside.Path(), target + ".2" + suffix);
        EXPECT_TRUE(IsTempFileHeld(beside.Path()));
        EXPECT_EQ(ReadList(), Utf16Entry(beside.Path()));
        ASSERT_TRUE(WriteAll(beside.Fd(), "new", 3));
        ASSERT_TRUE(beside.RenameOver(target));
        EXPECT_FALSE(beside.IsMade());
    }
    EXPECT_EQ(ReadBytes(target), "new");
    EXPECT_EQ(ReadBytes(target + suffix), "the user's");
    struct stat link {};
    EXPECT_EQ(::lstat(PathToNative(target + ".1" + suffix).constData(), &link), 0);
    EXPECT_TRUE(S_ISLNK(link.st_mode));
    EXPECT_EQ(ReadList(), QByteArray());

    // Another program puts its own file under the name: neither the
    // rename nor the removal takes it.
    {
        CFileBeside beside;
        ASSERT_TRUE(beside.Create(target, suffix, nullptr, true));
        ASSERT_TRUE(ReplaceFileAtomically(beside.Path(), "theirs"));
        EXPECT_FALSE(beside.IsOwnName());
        EXPECT_FALSE(beside.RenameOver(target));
        EXPECT_EQ(errno, ESTALE);
        beside.Discard();
        EXPECT_EQ(ReadBytes(target + ".2" + suffix), "theirs");
        EXPECT_EQ(ReadBytes(target), "new");
    }
    EXPECT_EQ(ReadList(), QByteArray());
    ASSERT_EQ(::unlink(PathToNative(target + ".2" + suffix).constData()), 0);

    // A move to a free name takes it only while it is free.
    {
        const QString free = target + ".free";
        CFileBeside beside;
        ASSERT_TRUE(beside.Create(free, suffix, nullptr, true));
        ASSERT_TRUE(ReplaceFileAtomically(free, "appeared"));
        EXPECT_FALSE(beside.MoveToFreeName(free));
        EXPECT_EQ(errno, EEXIST);
        EXPECT_TRUE(beside.IsOwnName());
        EXPECT_EQ(ReadBytes(free), "appeared");
        ASSERT_EQ(::unlink(PathToNative(free).constData()), 0);
        ASSERT_TRUE(WriteAll(beside.Fd(), "mine", 4));
        ASSERT_TRUE(beside.MoveToFreeName(free));
        EXPECT_FALSE(beside.IsMade());
        EXPECT_EQ(ReadBytes(free), "mine");
        ASSERT_EQ(::unlink(PathToNative(free).constData()), 0);
    }
    EXPECT_EQ(ReadList(), QByteArray());

    // Not renamed: gone with its owner, name and entry.
    QString left;
    {
        CFileBeside beside;
        ASSERT_TRUE(beside.Create(target, suffix, nullptr, true));
        left = beside.Path();
        EXPECT_EQ(::access(PathToNative(left).constData(), F_OK), 0);
    }
    EXPECT_NE(::access(PathToNative(left).constData(), F_OK), 0);
    EXPECT_EQ(ReadList(), QByteArray());

    // A name at its folder's limit: a short one of its own in the folder;
    // a hard link under the same rule.
    const QString longName = m_dir.path() + u'/' + QString(250, u'n');
    {
        QFile f(longName);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("long");
    }
    CFileBeside beside;
    ASSERT_TRUE(beside.Create(longName, suffix, nullptr, false));
    EXPECT_TRUE(beside.Path().startsWith(m_dir.path() + "/.CV")) << beside.Path().toStdString();
    EXPECT_TRUE(beside.Path().endsWith(suffix));
    CFileBeside linked;
    ASSERT_TRUE(linked.LinkFrom(longName, target, suffix, false));
    EXPECT_EQ(linked.Path(), target + ".2" + suffix);
    EXPECT_EQ(ReadBytes(linked.Path()), "long");
    linked.Discard();
    // Names Qt cannot remove by itself.
    for (const QString& name : {target, target + suffix, target + ".1" + suffix})
        ::unlink(PathToNative(name).constData());
}

}  // namespace
