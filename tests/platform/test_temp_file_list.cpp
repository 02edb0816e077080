#include "platform/temp_file_list.h"

#include "platform/file_beside.h"
#include "platform/native_path.h"

#include "../support/access_list.h"
#include "../support/sandbox_home.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

namespace {

void PutUnits(QByteArray& out, const QString& text)
{
    for (QChar c : text) {
        out.append(char(c.unicode() & 0xFF));
        out.append(char(c.unicode() >> 8));
    }
}

QByteArray Utf16Entry(const QString& path)
{
    QByteArray out;
    PutUnits(out, path + u'|');
    return out;
}

// The record a listed name is followed by: U+0000, then in ASCII the
// device, inode, birth, generation and the path's bytes in hex.
QStringList IdentityFields(const QByteArray& entry)
{
    if (entry.size() < 4 || entry[0] != 0 || entry[1] != 0 || !entry.endsWith(QByteArray("|\0", 2)))
        return {};
    QString text;
    for (qsizetype i = 2; i + 3 < entry.size(); i += 2)
        text += QChar(char16_t(uint8_t(entry[i]) | uint8_t(entry[i + 1]) << 8));
    return text.split(u':');
}

// Each path is listed as its UTF-16 entry, followed by the record of the
// file it held; an earlier version, which knows only the names, reads the
// records as names of no file (they start with a NUL).
TEST(TempFileList, AppendsUtf16EntriesEachFollowedByABarAndTheFilesRecord)
{
    QTemporaryDir dir;
    UseSandboxHome(dir.path());
    const QString a = dir.path() + QStringLiteral("/CVabc\u00e9\u4e2d");
    const QString b = dir.path() + QStringLiteral("/x|y");
    const QString c = PathFromNative(QFile::encodeName(dir.path()) + "/CV\xff\xfe");
    for (const QString& p : {a, b, c})
        ASSERT_TRUE(ReplaceFileAtomically(p, "x"));
    for (const QString& p : {a, b, c})
        ASSERT_EQ(RegisterTempFile(p), 1);
    QFile f(TempListPath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray list = f.readAll();
    qsizetype at = 0;
    for (const QString& p : {a, b, c}) {
        SCOPED_TRACE(p.toStdString());
        const QByteArray name = PathToNative(p);
        ASSERT_EQ(list.mid(at, Utf16Entry(p).size()), Utf16Entry(p));
        at += Utf16Entry(p).size();
        qsizetype end = at;
        while (end + 1 < list.size() && !(list[end] == '|' && list[end + 1] == 0))
            end += 2;
        const QStringList fields = IdentityFields(list.mid(at, end + 2 - at));
        at = end + 2;
        ASSERT_EQ(fields.size(), 5);
        struct stat st;
        ASSERT_EQ(::lstat(name.constData(), &st), 0);
        EXPECT_EQ(fields[0], QString::number(st.st_dev));
        EXPECT_EQ(fields[1], QString::number(st.st_ino));
        EXPECT_EQ(fields[4], QString::fromLatin1(name.toHex()));
    }
    EXPECT_EQ(at, list.size());
    EXPECT_EQ(TempListNames(), (QStringList{a, b, c}));

    // What an earlier version reads: the names, split at each bar as it
    // always split them, and records that name no file.
    const QString units = QString::fromUtf16(reinterpret_cast<const char16_t*>(list.constData()), list.size() / 2);
    QStringList names;
    for (const QString& piece : units.split(u'|', Qt::SkipEmptyParts)) {
        if (piece[0] == QChar(u'\0'))
            EXPECT_EQ(::strlen(PathToNative(piece).constData()), 0u);
        else
            names << piece;
    }
    EXPECT_EQ(names.join(u'|'), (QStringList{a, b, c}).join(u'|'));

    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(TempListPath()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A name that holds no file lists nothing.
    errno = 0;
    EXPECT_EQ(RegisterTempFile(dir.path() + "/never made"), 0);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(TempListNames(), (QStringList{a, b, c}));
    DeleteRegisteredTempFiles();
    for (const QString& p : {a, b, c})
        EXPECT_NE(::access(PathToNative(p).constData(), F_OK), 0) << p.toStdString();
}

TEST(TempFileList, WaitsForAHolderThenGivesUpBoundedly)
{
    QTemporaryDir dir;
    UseSandboxHome(dir.path());
    const QString a = dir.path() + "/a";
    ASSERT_TRUE(ReplaceFileAtomically(a, "x"));
    const QByteArray name = QFile::encodeName(TempListPath());
    const int holder = ::open(name.constData(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    SetTempListRetriesForTests(3);
    EXPECT_EQ(RegisterTempFile(a), 0);
    SetTempListRetriesForTests(0);
    ::close(holder);
    EXPECT_EQ(RegisterTempFile(a), 1);

    g_szDataDir = dir.path() + QStringLiteral("/missing");
    EXPECT_EQ(RegisterTempFile(a), 0);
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
    EXPECT_EQ(TempListNames(), (QStringList{a, c}));
    EXPECT_TRUE(ExclusivelyLockable(b)) << "no longer held";
    EXPECT_FALSE(ExclusivelyLockable(a));
    EXPECT_EQ(UnregisterTempFile(m_dir.path() + "/never listed"), 1);
    EXPECT_EQ(TempListNames(), (QStringList{a, c}));
    // A name with a bar goes whole, and only it.
    const QString bar = MakeFile("CVa|CVc");
    ASSERT_EQ(RegisterTempFile(bar), 1);
    EXPECT_EQ(TempListNames(), (QStringList{a, c, bar}));
    EXPECT_EQ(UnregisterTempFile(bar), 1);
    EXPECT_EQ(TempListNames(), (QStringList{a, c}));

    // A leftover goes only when listed and held by nobody.
    EXPECT_EQ(RemoveLeftoverTempFile(b), 0) << "not listed";
    EXPECT_TRUE(QFile::exists(b));
    EXPECT_EQ(RemoveLeftoverTempFile(a), 0) << "held";
    EXPECT_TRUE(QFile::exists(a));
    ReleaseTempFile(a);
    EXPECT_EQ(RemoveLeftoverTempFile(a), 1);
    EXPECT_FALSE(QFile::exists(a));
    EXPECT_EQ(TempListNames(), QStringList{c});

    // A leftover whose name now holds a user's file: the file stays, the
    // entry goes.
    ReleaseTempFile(c);
    ASSERT_TRUE(QFile::remove(c));
    MakeFile("CVc");
    EXPECT_EQ(RemoveLeftoverTempFile(c), 0);
    EXPECT_TRUE(QFile::exists(c));
    EXPECT_EQ(ReadList(), QByteArray());
}

QByteArray ReadBytes(const QString& path)
{
    QByteArray b;
    ReadWholeFile(path, b);
    return b;
}

// A new file under the name, as a user's program makes one (which may get
// the inode number of a file deleted just before).
void MakeNew(const QString& path, const QByteArray& bytes)
{
    const int fd = ::open(PathToNative(path).constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(WriteAll(fd, bytes.constData(), size_t(bytes.size())));
    ::close(fd);
}

// What a killed conversion left listed, and what the user did with the
// name since: the next start removes the name only while it still holds
// the file listed.
TEST_F(TempCleanUp, AListedNameIsRemovedOnlyWhileItStillHoldsTheFileListed)
{
    const QByteArray users = "the user's";
    struct Case {
        const char* name;
        QString listedName;  // in the case's folder
        std::function<void(const QString& dir, const QString& listed)> change;
        bool bRemoved;
        bool bStillListed = false;
        bool bOldEntry = false;  // listed by an earlier version: the name only
    };
    int holder = -1;
    const Case cases[] = {
        {"untouched", "big.bin$CV$ENC", [](const QString&, const QString&) {}, true},
        {"missing", "big.bin$CV$ENC", [](const QString&, const QString& l) { QFile::remove(l); }, true},
        {"deleted, then made anew", "big.bin$CV$ENC",
         [&](const QString&, const QString& l) {
             ASSERT_TRUE(QFile::remove(l));
             MakeNew(l, users);
         },
         false},
        {"replaced by a rename", "big.bin$CV$ENC",
         [&](const QString&, const QString& l) { ASSERT_TRUE(ReplaceFileAtomically(l, users)); }, false},
        {"replaced by a hard link of the user's file", "big.bin$CV$ENC",
         [&](const QString& d, const QString& l) {
             MakeNew(d + "/own", users);
             ASSERT_TRUE(QFile::remove(l));
             ASSERT_EQ(::link(PathToNative(d + "/own").constData(), PathToNative(l).constData()), 0);
         },
         false},
        {"another hard link of it (the listed name goes, the link stays)", "big.bin$CV$ENC",
         [&](const QString& d, const QString& l) {
             ASSERT_EQ(::link(PathToNative(l).constData(), PathToNative(d + "/own").constData()), 0);
         },
         true},
        {"its folder replaced by a link to another", "sub/big.bin$CV$ENC",
         [&](const QString& d, const QString&) {
             ASSERT_EQ(::rename(PathToNative(d + "/sub").constData(), PathToNative(d + "/moved").constData()), 0);
             ASSERT_TRUE(QDir().mkpath(d + "/other"));
             MakeNew(d + "/other/big.bin$CV$ENC", users);
             ASSERT_EQ(::symlink("other", PathToNative(d + "/sub").constData()), 0);
         },
         false},
        {"a name with a bar beside a user's file of its first part", "a|b$CV$ENC",
         [&](const QString& d, const QString&) { MakeNew(d + "/a", users); }, true},
        {"a name that is not UTF-8", PathFromNative("big\xff.bin$CV$ENC"), [](const QString&, const QString&) {}, true},
        {"held by another instance", "big.bin$CV$ENC",
         [&](const QString&, const QString& l) {
             holder = ::open(PathToNative(l).constData(), O_RDONLY);
             ASSERT_EQ(::flock(holder, LOCK_SH), 0);
         },
         false, true},
        {"an earlier version's entry, made anew", "big.bin$CV$ENC",
         [&](const QString&, const QString& l) {
             ASSERT_TRUE(QFile::remove(l));
             MakeNew(l, users);
         },
         true, false, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString dir = m_dir.path() + "/case" + QString::number(n++);
        const QString listed = dir + u'/' + c.listedName;
        ASSERT_TRUE(QDir().mkpath(QFileInfo(listed).path()));
        MakeNew(listed, "temp");
        if (c.bOldEntry)
            WriteList(Utf16Entry(listed));
        else
            ASSERT_EQ(RegisterTempFile(listed), 1);
        // Killed: its holds went with it.
        ReleaseTempFile(listed);
        c.change(dir, listed);
        // The user's other names, which stay as they are.
        std::vector<std::pair<QString, QByteArray>> owns;
        for (const QString& own : {dir + "/own", dir + "/a"})
            if (QFileInfo::exists(own))
                owns.emplace_back(own, ReadBytes(own));

        DeleteRegisteredTempFiles();
        struct stat st;
        const bool bExists = ::lstat(PathToNative(listed).constData(), &st) == 0;
        EXPECT_EQ(bExists, !c.bRemoved);
        if (bExists && !c.bStillListed) {
            EXPECT_EQ(ReadBytes(listed), users);
        }
        EXPECT_EQ(TempListNames(), c.bStillListed ? QStringList{listed} : QStringList());
        for (const auto& [own, bytes] : owns) {
            EXPECT_EQ(ReadBytes(own), bytes) << own.toStdString();
        }
        if (holder >= 0) {
            ::close(holder);
            holder = -1;
            DeleteRegisteredTempFiles();
            EXPECT_FALSE(QFileInfo::exists(listed)) << "removed once its holder ended";
        }
    }
}

// A file system may give a deleted file's inode number to the next file:
// its birth time and generation, where recorded, tell the new file apart.
TEST_F(TempCleanUp, ARecordTellsANewFileUnderAReusedInodeNumber)
{
    const QString listed = MakeFile("big.bin$CV$ENC");
    ASSERT_EQ(RegisterTempFile(listed), 1);
    const QByteArray list = ReadList();
    const qsizetype nName = Utf16Entry(listed).size();
    const QStringList fields = IdentityFields(list.mid(nName));
    ASSERT_EQ(fields.size(), 5);
    int nTold = 0;
    for (int field : {2, 3}) {
        if (fields[field] == "-")
            continue;  // not told by this file system
        SCOPED_TRACE(field);
        ++nTold;
        QStringList other = fields;
        other[field] = field == 2 ? fields[2].section(u'.', 0, 0) + "." +
                                        QString::number((fields[2].section(u'.', 1).toUInt() + 1) % 1000000000)
                                  : QString::number(fields[3].toUInt() + 1);
        QByteArray entry = list.left(nName);
        PutUnits(entry, QString(QChar(u'\0')) + other.join(u':') + u'|');
        WriteList(entry);
        DeleteRegisteredTempFiles();
        EXPECT_TRUE(QFile::exists(listed));
        EXPECT_EQ(ReadList(), QByteArray());
    }
    WriteList(list);
    DeleteRegisteredTempFiles();
    EXPECT_FALSE(QFile::exists(listed));
    if (nTold == 0)
        GTEST_SKIP() << "this file system tells neither birth time nor generation";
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

    {
        CFileBeside beside;
        ASSERT_TRUE(beside.Create(target, suffix, true));
        EXPECT_EQ(beside.Path(), target + ".2" + suffix);
        EXPECT_TRUE(IsTempFileHeld(beside.Path()));
        EXPECT_EQ(TempListNames(), QStringList{beside.Path()});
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
        ASSERT_TRUE(beside.Create(target, suffix, true));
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
        ASSERT_TRUE(beside.Create(free, suffix, true));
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
        ASSERT_TRUE(beside.Create(target, suffix, true));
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
    ASSERT_TRUE(beside.Create(longName, suffix, false));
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

// An in-place save's kept copy is listed with the file it belongs to, in
// place of its entry as a temporary file. No clean-up removes it and an
// earlier version's reader takes the entry for a stray record; a start
// takes it only once no running save holds the copy, and an entry whose
// copy is gone goes unsaid.
TEST_F(TempCleanUp, AKeptCopyIsListedWithItsFileAndTakenOnlyOnceNoSaveHoldsIt)
{
    const QString kept = MakeFile("p.txt.CV12345678");
    const QString target = m_dir.path() + "/p|\u00e9.txt";
    const QString other = MakeFile("CVother");
    ASSERT_EQ(RegisterTempFile(kept), 1);
    ASSERT_EQ(RegisterTempFile(other), 1);
    ASSERT_EQ(ListKeptCopy(kept, target), 1);
    // One entry of the copy, after the others, as "kept:" and the record's
    // fields with the file's path in hex.
    const QByteArray list = ReadList();
    const qsizetype at = list.indexOf(QByteArray("\0\0k\0e\0p\0t\0:\0", 12));
    ASSERT_GT(at, 0);
    QByteArray rest = list.mid(at);
    rest.remove(2, 10);
    QStringList fields = IdentityFields(rest);
    ASSERT_EQ(fields.size(), 6) << fields.join(u':').toStdString();
    EXPECT_EQ(fields[4], QString::fromLatin1(PathToNative(kept).toHex()));
    EXPECT_EQ(fields[5], QString::fromLatin1(PathToNative(target).toHex()));
    EXPECT_TRUE(list.startsWith(Utf16Entry(other)));
    EXPECT_EQ(list.indexOf(Utf16Entry(kept)), -1) << "listed once";
    EXPECT_EQ(TempListNames(), (QStringList{other, kept}));

    // Held by the save that listed it: nothing to tell; the clean-ups and
    // an open of the name leave it.
    EXPECT_TRUE(TakeUnfinishedSaves().isEmpty());
    EXPECT_EQ(RemoveLeftoverTempFile(kept), 0);
    ReleaseTempFile(kept);
    DeleteRegisteredTempFiles();
    EXPECT_FALSE(QFile::exists(other));
    EXPECT_TRUE(QFile::exists(kept));
    EXPECT_EQ(TempListNames(), QStringList{kept});

    // Once no save holds it: taken, the copy stays.
    const QList<UnfinishedSave> saves = TakeUnfinishedSaves();
    ASSERT_EQ(saves.size(), 1);
    EXPECT_EQ(saves[0].target, target);
    EXPECT_EQ(saves[0].kept, kept);
    EXPECT_TRUE(QFile::exists(kept));
    EXPECT_EQ(ReadList(), QByteArray());

    // A save that ended but for its entry: nothing to tell.
    ASSERT_EQ(ListKeptCopy(kept, target), 1);
    ReleaseTempFile(kept);
    ASSERT_TRUE(QFile::remove(kept));
    EXPECT_TRUE(TakeUnfinishedSaves().isEmpty());
    EXPECT_EQ(ReadList(), QByteArray());

    // A list that cannot be opened (a folder in its place) lists nothing
    // and leaves the holds as they were: none taken for a copy that had
    // none, the one a listed copy had kept.
    const QString copy = MakeFile("q.txt.CV12345678");
    const QString listed = MakeFile("r.txt.CV12345678");
    ASSERT_EQ(RegisterTempFile(listed), 1);
    QFile::remove(TempListPath());
    ASSERT_TRUE(QDir().mkpath(TempListPath()));
    const int nHeld = HeldTempFileCount();
    ScopedFd fd(::open(PathToNative(copy).constData(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(fd.valid());
    EXPECT_EQ(ListKeptCopy(copy, target, fd.get()), 0);
    EXPECT_EQ(IsTempFileHeld(copy), 0);
    EXPECT_EQ(ListKeptCopy(listed, target), 0);
    EXPECT_EQ(IsTempFileHeld(listed), 1);
    EXPECT_EQ(HeldTempFileCount(), nHeld);
    ASSERT_TRUE(QDir().rmdir(TempListPath()));
    ReleaseTempFile(listed);
}

namespace {

// Another instance's start: its clean-up, in a process of its own.
void CleanUpInAnotherProcess()
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        DeleteRegisteredTempFiles();
        ::_exit(0);
    }
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::waitpid(pid, nullptr, 0), pid);
}

// Another program's lease on path (a file server's), taken by a child that
// keeps it until killed; -1 where the file system gives none.
pid_t LeaseInAnotherProcess(const QString& path)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Told of a break, it keeps the lease all the same.
        ::signal(SIGIO, SIG_IGN);
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
        const char state = fd >= 0 && ::fcntl(fd, F_SETLEASE, F_WRLCK) == 0 ? 'l' : 'n';
        (void)!::write(fds[1], &state, 1);
        for (;;)
            ::pause();
    }
    ::close(fds[1]);
    char state = 0;
    const bool bRead = pid > 0 && ::read(fds[0], &state, 1) == 1;
    ::close(fds[0]);
    if (bRead && state == 'l')
        return pid;
    if (pid > 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    return -1;
}

// A lock needs no read access. A listed file the user may only write (the
// new file of a save that took such a file's mode, a backup link of one)
// is held, and another instance's clean-up leaves it while it is; so does
// one another program holds a lease on, which no instance can open. Once
// nothing holds it, a clean-up removes it.
TEST_F(TempCleanUp, AFileTheUserMayOnlyWriteOrAnotherProgramLeasesIsLeftWhileInUse)
{
    // Root reads every file; here it may not, as a user may not.
    struct AsAUser {
        bool ok = access_list::DropCapability(CAP_DAC_OVERRIDE) && access_list::DropCapability(CAP_DAC_READ_SEARCH);
        ~AsAUser()
        {
            access_list::RaiseCapability(CAP_DAC_OVERRIDE);
            access_list::RaiseCapability(CAP_DAC_READ_SEARCH);
        }
    } asAUser;
    ASSERT_TRUE(asAUser.ok);
    struct Case {
        const char* name;
        mode_t mode;
        bool bLink;    // a backup link of the file; else a new file that takes its mode
        bool bLeased;  // another program holds a lease on the file
    };
    const Case cases[] = {
        {"a new file that took the mode of a file its owner may only write", 0200, false, false},
        {"a backup link of a file its owner may only write", 0200, true, false},
        {"a backup link of a file another program leases", 0644, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = MakeFile(QStringLiteral("file%1.txt").arg(&c - cases));
        ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), c.mode), 0);
        pid_t holder = -1;
        if (c.bLeased && (holder = LeaseInAnotherProcess(file)) < 0)
            GTEST_SKIP() << "the file system gives no leases";
        QString listed;
        {
            CFileBeside beside;
            if (c.bLink) {
                ASSERT_TRUE(beside.LinkFrom(file, file, ".BAK", true));
            } else {
                ASSERT_TRUE(beside.Create(file, "$CV.TMP", true));
                ASSERT_EQ(::fchmod(beside.Fd(), c.mode), 0);
            }
            listed = beside.Path();
            ASSERT_EQ(TempListNames(), QStringList{listed});
            CleanUpInAnotherProcess();
            EXPECT_TRUE(beside.IsOwnName());
            EXPECT_EQ(TempListNames(), QStringList{listed});
            beside.Leave();
        }
        if (holder > 0) {
            ::kill(holder, SIGKILL);
            ::waitpid(holder, nullptr, 0);
        }
        // Left by a killed instance: listed, held by nobody.
        ASSERT_EQ(RegisterTempFile(listed), 1);
        ReleaseTempFile(listed);
        CleanUpInAnotherProcess();
        EXPECT_FALSE(QFile::exists(listed));
        EXPECT_EQ(TempListNames(), QStringList());
        EXPECT_TRUE(QFile::exists(file));
    }
}

}  // namespace
