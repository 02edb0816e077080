/*
 * Checks the on-disk list of temporary files: entries are compared byte for byte with an encoding
 * built here, and a lock held by a second descriptor makes registration fail until it is released.
 * Each test first moves the home to a fresh directory.
 */
#include "core/temp_file_list.h"

#include "../support/sandbox_home.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Each unit goes low byte first, so U+4E2D becomes 2D 4E. A bar inside the path is not escaped.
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
    // flock belongs to the open file description, so this lock blocks RegisterTempFile even within
    // the same process.
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    SetTempListRetriesForTests(3);
    EXPECT_EQ(RegisterTempFile(QStringLiteral("/tmp/a")), 0);
    SetTempListRetriesForTests(0);
    ::close(holder);
    EXPECT_EQ(RegisterTempFile(QStringLiteral("/tmp/a")), 1);

    // No such directory exists, so registration returns 0.
    g_szDataDir = dir.path() + QStringLiteral("/missing");
    EXPECT_EQ(RegisterTempFile(QStringLiteral("/tmp/a")), 0);
}

}  // namespace
