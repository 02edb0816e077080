// The files and the channel of the single-instance hand-over, without
// windows: hand-off file format, the start-up lock and the probe against
// sockets that are stale, silent or answer something else.

#include "app/hand_off.h"
#include "app/single_instance.h"
#include "platform/app_services.h"
#include "platform/hand_off_file.h"
#include "app/instance_channel.h"
#include "platform/native_path.h"
#include "tests/support/file_bytes.h"
#include "tests/support/sandbox_home.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

// A hand-off file's bytes: the tag, then each entry ended by a NUL.
QByteArray Entries(const QList<QByteArray>& entries)
{
    QByteArray out(cv_hand_off::kTag, sizeof cv_hand_off::kTag);
    for (const QByteArray& entry : entries)
        out += entry + '\0';
    return out;
}

class InstanceFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_tmp.isValid());
        UseSandboxHome(m_tmp.path());
        const QByteArray run = QFile::encodeName(m_tmp.path() + "/run");
        ASSERT_EQ(::mkdir(run.constData(), 0700), 0);
        setenv("XDG_RUNTIME_DIR", run.constData(), 1);
        SetInstanceBoundsForTests(3, 300, 300, 300);
    }
    void TearDown() override
    {
        SetInstanceBoundsForTests(0, 0, 0, 0);
        ReleaseOpenLock();
    }
    QTemporaryDir m_tmp;
};

TEST_F(InstanceFiles, HandOffFileNameAndEntries)
{
    const QString path = QStringLiteral("/home/u/n\u00e9w \U0001F600.txt");
    ASSERT_EQ(PassFileToRunningInstance(path), 1);
    ASSERT_EQ(PassFileToRunningInstance(QString()), 1);
    const QStringList files = ListHandOffFiles();
    ASSERT_EQ(files.size(), 2);
    QByteArray all;
    for (const QString& file : files) {
        const QString name = QFileInfo(file).fileName();
        EXPECT_TRUE(cv_hand_off::IsHandOffName(QFile::encodeName(name).constData())) << name.toStdString();
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        EXPECT_TRUE(bytes == Entries({path.toUtf8()}) || bytes == Entries({""})) << bytes.toStdString();
        EXPECT_EQ(QFileInfo(file).permissions() & 0x0077, 0) << "private to the user";
    }
    // Only the two hand-off files: no private file is left.
    EXPECT_EQ(QDir(g_szDataDir).entryList(QDir::Files | QDir::Hidden).size(), 2);

    struct Case {
        const char* name;
        bool valid;
    };
    for (const Case& c : {Case{"O_P_0", true}, Case{"O_P_86399999", true}, Case{"O_P_86400000", false},
                          Case{"O_P_", false}, Case{"O_P_012", false}, Case{"O_P_12.txt", false},
                          Case{"o_p_12", false}})
        EXPECT_EQ(cv_hand_off::IsHandOffName(c.name), c.valid) << c.name;
}

// Every path comes back exactly, whatever bytes it holds ("?" once split a
// path in two).
TEST_F(InstanceFiles, SeveralPathsGoInOrderIntoOneHandOffFile)
{
    const QStringList paths{"/b/second.txt", "", "/a/Makefile", "/d/f what?.txt", "/d/notes?/path/to/other",
                            "/d/new\nline", "/d/-dash", PathFromNative("/d/caf\xE9.txt")};
    QString strFile;
    ASSERT_EQ(PassFilesToRunningInstance(paths, &strFile), 1);
    EXPECT_EQ(ListHandOffFiles(), QStringList{strFile});
    QFile f(strFile);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), Entries({"/b/second.txt", "", "/a/Makefile", "/d/f what?.txt", "/d/notes?/path/to/other",
                                    "/d/new\nline", "/d/-dash", "/d/caf\xE9.txt"}));
    f.close();
    bool bOk = false;
    EXPECT_EQ(TakeHandOffFile(strFile, &bOk), paths);
    EXPECT_TRUE(bOk);
    EXPECT_FALSE(QFile::exists(strFile));

    // No file name holds a NUL: such a path is not written.
    errno = 0;
    EXPECT_EQ(PassFilesToRunningInstance({"/a", QString("/b") + QChar(u'\0')}), 0);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_TRUE(ListHandOffFiles().isEmpty());
}

TEST_F(InstanceFiles, HandOffEntriesAsRead)
{
    struct Case {
        QByteArray bytes;
        QStringList paths;
    };
    const QByteArray tag(cv_hand_off::kTag, sizeof cv_hand_off::kTag);
    const Case cases[] = {
        {Entries({"/a", "/b c"}) + "rest without end", {"/a", "/b c"}},
        {Entries({""}), {""}},
        {Entries({"/a", ""}), {"/a", ""}},
        {Entries({}), {}},
        {tag + "no end at all", {}},
        {QByteArray(), {}},
        {Entries({"/x?y", "/\xFF\xFE"}), {"/x?y", PathFromNative("/\xFF\xFE")}},
        // An earlier form (UTF-16, "?" after each path) and a tag cut short.
        {QByteArray("/\0a\0?\0", 6), {}},
        {tag.left(tag.size() - 1) + "/a" + '\0', {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseHandOffEntries(c.bytes), c.paths) << c.bytes.toHex().toStdString();

    // Taken once: the file is read and deleted; a second reader finds it
    // gone, and one held by another reader is left for later.
    const QString file = g_szDataDir + "/O_P_5";
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(Entries({"/x"}));
    f.close();
    const int holder = ::open(QFile::encodeName(file).constData(), O_RDONLY);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    std::string bytes;
    EXPECT_EQ(cv_hand_off::Take(QFile::encodeName(file).toStdString(), bytes, 2), cv_hand_off::TakeResult::Busy);
    EXPECT_TRUE(QFile::exists(file));
    ::close(holder);
    bool ok = false;
    EXPECT_EQ(TakeHandOffFile(file, &ok), QStringList{"/x"});
    EXPECT_TRUE(ok);
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_EQ(TakeHandOffFile(file, &ok), QStringList{});
    EXPECT_TRUE(ok) << "gone: nothing left to do";
}

// A hand-off name may be a link of a file elsewhere: taking it reads the
// paths and removes the name, and that file keeps every byte.
TEST_F(InstanceFiles, TakingAHandOffFileNeverWritesToIt)
{
    const QString outside = m_tmp.path() + "/outside.txt";
    const QByteArray bytes = Entries({"/x", "/y"});
    {
        QFile f(outside);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    const auto outsideBytes = [&] {
        QFile f(outside);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<gone>");
    };
    const QByteArray name = QFile::encodeName(g_szDataDir + "/O_P_7");
    ASSERT_EQ(::link(QFile::encodeName(outside).constData(), name.constData()), 0);
    bool ok = false;
    EXPECT_EQ(TakeHandOffFile(QFile::decodeName(name), &ok), QStringList({"/x", "/y"}));
    EXPECT_TRUE(ok);
    EXPECT_FALSE(QFile::exists(QFile::decodeName(name)));
    EXPECT_EQ(outsideBytes(), bytes);
}

// The one rule by which the editor and the context-menu library make a
// name absolute. ".." is the file system's: through a folder that links
// elsewhere it is that folder's parent.
TEST_F(InstanceFiles, HandedOverNamesGoAbsoluteFromTheStartersFolder)
{
    char* real = ::realpath(QFile::encodeName(m_tmp.path()).constData(), nullptr);
    ASSERT_NE(real, nullptr);
    const std::string tmp = real;
    std::free(real);
    ASSERT_EQ(::mkdir((tmp + "/far").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((tmp + "/far/in").c_str(), 0700), 0);
    ASSERT_EQ(::symlink((tmp + "/far/in").c_str(), (tmp + "/link").c_str()), 0);
    const struct {
        std::string name, folder, path;
    } cases[] = {
        {"rel.txt", "/k/sub", "/k/sub/rel.txt"},
        {"../rel.txt", "/no/such/sub", "/no/such/rel.txt"},
        {"-x.txt", "/k", "/k/-x.txt"},
        {"--help.txt", "/k", "/k/--help.txt"},
        {"./a//b/./c", "/k/", "/k/a/b/c"},
        {"/abs//x/../y", "/elsewhere", "/abs/y"},
        {"a/", "/k", "/k/a/"},
        {"a/.", "/k", "/k/a/"},
        {".", "/k", "/k/"},
        {"../../..", "/k", "/"},
        {"/", "", "/"},
        {"x", "", ""},
        {"x", "relative", ""},
        {"", "/k", ""},
        {"link/../x.txt", tmp, tmp + "/far/x.txt"},
        {"../x.txt", tmp + "/link", tmp + "/far/x.txt"},
        {"new\nline/caf\xE9?", "/k", "/k/new\nline/caf\xE9?"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cv_hand_off::AbsolutePath(c.name, c.folder), c.path) << c.name << " from " << c.folder;
}

TEST_F(InstanceFiles, OpenLockIsExclusiveAndItsWaitBounded)
{
    ASSERT_EQ(AcquireOpenLock(), 1);
    EXPECT_TRUE(QFile::exists(g_szDataDir + "/OPEN_LOCK.DATA"));
    // Another process's attempt.
    const int other = ::open(QFile::encodeName(g_szDataDir + "/OPEN_LOCK.DATA").constData(), O_RDWR);
    EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0);
    ReleaseOpenLock();
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(WaitForOpenLock(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    ::close(other);
    EXPECT_EQ(WaitForOpenLock(), 1);
}

// The lock needs no bytes: a file linked to OPEN_LOCK.DATA keeps its own,
// however often the lock is taken, and another process's lock holds it off.
TEST_F(InstanceFiles, AFileLinkedToTheOpenLockKeepsItsBytes)
{
    const QString outside = m_tmp.path() + "/outside.txt";
    WriteFileBytes(outside, "the user's own text\n");
    const QByteArray name = QFile::encodeName(g_szDataDir + "/OPEN_LOCK.DATA");
    ASSERT_EQ(::link(QFile::encodeName(outside).constData(), name.constData()), 0);
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(WaitForOpenLock(), 1);
        const int other = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
        EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0);
        ::close(other);
        ReleaseOpenLock();
    }
    EXPECT_EQ(ReadFileBytes(outside), "the user's own text\n");
    struct stat st;
    ASSERT_EQ(::stat(name.constData(), &st), 0);
    EXPECT_EQ(st.st_nlink, 2u) << "still the same file";
}

// A process that listens on a socket of the instance folder and, for the
// first client, reads its line and answers as told ("" means silence).
class FakeInstance {
public:
    FakeInstance(const QString& path, std::string answer) : m_answer(std::move(answer))
    {
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        std::memcpy(addr.sun_path, name.constData(), size_t(name.size()));
        EXPECT_EQ(::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        EXPECT_EQ(::listen(m_fd, 4), 0);
        m_thread = std::thread([this] {
            const int c = ::accept(m_fd, nullptr, nullptr);
            if (c < 0)
                return;
            char buf[256];
            std::string line;
            while (line.find('\n') == std::string::npos) {
                const ssize_t n = ::read(c, buf, sizeof buf);
                if (n <= 0)
                    break;
                line.append(buf, size_t(n));
            }
            m_heard = line;
            if (!m_answer.empty())
                EXPECT_GT(::write(c, m_answer.data(), m_answer.size()), 0);
            else
                while (!m_stop)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
            ::close(c);
        });
    }
    ~FakeInstance()
    {
        m_stop = true;
        ::shutdown(m_fd, SHUT_RDWR);
        m_thread.join();
        ::close(m_fd);
    }
    std::string m_heard;

private:
    int m_fd = -1;
    std::string m_answer;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

TEST_F(InstanceFiles, ProbeCountsOnlyInstancesThatAnswerTheirVerb)
{
    const QString dir = InstanceSocketDir();
    ASSERT_EQ(dir, m_tmp.path() + "/run/Corvantis");
    EXPECT_EQ(QFileInfo(dir).permissions() & 0x0077, 0);
    const QString key = InstanceSocketKey(g_szDataDir);
    EXPECT_EQ(ProbeRunningInstance(), 0) << "no socket at all";

    // A socket whose process has ended is removed; one whose listener is
    // gone counts as no instance.
    {
        FakeInstance gone(dir + "/" + key + ".999999999", "x\n");
    }
    {
        FakeInstance closed(dir + "/" + key + "." + QString::number(::getpid()), "x\n");
    }
    ASSERT_EQ(QDir(dir).entryList(QDir::System).size(), 2);
    EXPECT_EQ(ProbeRunningInstance(), 0);
    EXPECT_EQ(QDir(dir).entryList(QDir::System), QStringList{key + "." + QString::number(::getpid())});
    QFile::remove(dir + "/" + key + "." + QString::number(::getpid()));

    struct Case {
        const char* name;
        std::string answer;
        int taken;
    };
    const Case cases[] = {
        {"other answer", "Corvantis Validation\n", 0},
        {"silent", "", 0},
        {"answers without a line end", "Corvantis Open File", 0},
        {"the verb itself", "Corvantis Open File\n", 1},
    };
    for (const Case& c : cases) {
        const QString path = dir + "/" + key + "." + QString::number(::getpid());
        const auto start = std::chrono::steady_clock::now();
        {
            FakeInstance fake(path, c.answer);
            EXPECT_EQ(ProbeRunningInstance(), c.taken) << c.name;
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3)) << c.name;
            QFile::remove(path);
        }
    }

    // Another data folder's instance is never asked.
    {
        FakeInstance other(dir + "/" + InstanceSocketKey("/elsewhere") + "." + QString::number(::getpid()),
                           "Corvantis Open File\n");
        EXPECT_EQ(ProbeRunningInstance(), 0);
        EXPECT_EQ(other.m_heard, "");
    }
}

}  // namespace
