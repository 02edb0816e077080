// The FTP layer against a real server (tests/support/ftp_peer.py).

#include "platform/native_path.h"
#include "platform/app_services.h"
#include "platform/ftp_connection.h"
#include "platform/ftp_file_find.h"
#include "platform/remote_list_limits.h"

#include "tests/support/file_bytes.h"
#include "tests/support/ftp_peer.h"
#include "tests/support/message_recorder.h"
#include "tests/support/sandbox_home.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <barrier>
#include <chrono>
#include <functional>
#include <initializer_list>
#include <limits>
#include <map>
#include <memory>
#include <thread>
#include <utility>

namespace {

// The first term repeats after 256 bytes; the second shifts it by one every 251 bytes, so lost or
// swapped blocks show. Byte 2 is 262 & 0xFF = 6. Leaving out a block of 131072 bytes would change
// the first term by nothing, but the second by 522 or 523, that is 10 or 11 in the low byte.
QByteArray Pattern(qsizetype size)
{
    QByteArray data(size, '\0');
    for (qsizetype i = 0; i < size; ++i)
        data[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
    return data;
}

// Reads a remote file to its end in pieces; false when a read failed.
bool ReadAll(CInternetFile& file, QByteArray& out, size_t piece = 131072)
{
    std::vector<char> buffer(piece);
    for (;;) {
        const int64_t n = file.Read(buffer.data(), piece);
        if (n < 0)
            return false;
        out.append(buffer.data(), n);
        // Relies on Read filling the buffer for as long as there is data, so a short count means
        // the end. A file of exactly 131072 bytes takes two reads with the default piece: a full
        // one and one of 0 bytes.
        if (static_cast<size_t>(n) < piece)
            return true;
    }
}

// Gives each test a peer that is set up but not yet started, so the test can first fill the served
// folder and choose the options. Once started, the peer may be started again with other options in
// the same test.
class FtpTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // Done before the first connection, so files that the program keeps in the user's home,
        // such as the list of accepted certificates, land in the temporary folder.
        UseSandboxHome(m_dir.path() + "/sandbox");
        m_peer = std::make_unique<FtpPeer>(m_dir.path() + "/peer");
    }

    // The handler is global to the program; one left set would answer questions asked in a later
    // test.
    void TearDown() override { SetMessageBoxHandler({}); }

    // Gives the local path of something the server shows below its root: "sub/f" here is "/sub/f"
    // in FTP commands.
    QString Home(const QString& rel = {}) const { return rel.isEmpty() ? m_peer->Home() : m_peer->Home() + "/" + rel; }

    // A test that expects a refusal passes pError and gets the text; without it a null result is
    // recorded as a failure together with that text. The EXPECT does not end the test, so callers
    // still check the pointer before using it. An empty password stands for the peer's own.
    std::unique_ptr<CFtpConnection> Connect(QString* pError = nullptr, const QString& password = {})
    {
        QString error;
        std::unique_ptr<CFtpConnection> c(m_session.GetFtpConnection(
            m_peer->Host(), m_peer->User(), password.isEmpty() ? m_peer->Password() : password, m_peer->Port(), 1,
            error));
        if (pError)
            *pError = error;
        else
            EXPECT_NE(c, nullptr) << error.toStdString();
        return c;
    }

    // Members are destroyed in reverse order, so the peer goes first and the folder it works in
    // last. Connections are locals of the tests and are gone before the session.
    QTemporaryDir m_dir;
    CInternetSession m_session;
    std::unique_ptr<FtpPeer> m_peer;
};

TEST_F(FtpTest, CurrentDirectoryIsCheckedByTheServer)
{
    QDir().mkpath(Home("a b/c"));
    ASSERT_TRUE(m_peer->Start()) << m_peer->Error().toStdString();
    auto c = Connect();
    ASSERT_TRUE(c);
    QString dir;
    ASSERT_TRUE(c->GetCurrentDirectory(dir));
    EXPECT_EQ(dir, "/");

    // Each relative name is resolved by the server from where the last change led: "a b" and then
    // "c" end in "/a b/c".
    EXPECT_TRUE(c->SetCurrentDirectory("a b"));
    EXPECT_TRUE(c->SetCurrentDirectory("c"));
    ASSERT_TRUE(c->GetCurrentDirectory(dir));
    EXPECT_EQ(dir, "/a b/c");

    EXPECT_FALSE(c->SetCurrentDirectory("missing"));
    EXPECT_TRUE(InternetGetLastResponseInfo().startsWith("550")) << InternetGetLastResponseInfo().toStdString();
    ASSERT_TRUE(c->GetCurrentDirectory(dir));
    EXPECT_EQ(dir, "/a b/c") << "a failed CWD keeps the directory";

    EXPECT_TRUE(c->SetCurrentDirectory(".."));
    ASSERT_TRUE(c->GetCurrentDirectory(dir));
    EXPECT_EQ(dir, "/a b");
    EXPECT_TRUE(c->SetCurrentDirectory("/"));
    ASSERT_TRUE(c->GetCurrentDirectory(dir));
    EXPECT_EQ(dir, "/");
}

TEST_F(FtpTest, AServerAnsweringDotToPwdKeepsTheRequestedDirectory)
{
    QDir().mkpath(Home("sub"));
    FtpPeerOptions options;
    // The reply to PWD is then a bare dot, which says nothing about where the client is. The
    // client has to fall back on the path it asked for.
    options.pwdDot = true;
    ASSERT_TRUE(m_peer->Start(options)) << m_peer->Error().toStdString();
    auto c = Connect();
    ASSERT_TRUE(c);
    EXPECT_TRUE(c->SetCurrentDirectory("/sub"));
    QString dir;
    ASSERT_TRUE(c->GetCurrentDirectory(dir));
    EXPECT_EQ(dir, "/sub");
    EXPECT_TRUE(InternetGetLastResponseInfo().startsWith("257 \".\"")) << "the probe asked the server";
}

// CWD decides: a server that will not name the folder it let the client
// into (PWD refused) still has the client there, under the requested path.
TEST_F(FtpTest, ARefusedPwdAfterAnAcceptedCwdStillEntersTheDirectory)
{
    QDir().mkpath(Home("sub"));
    WriteFileBytes(Home("sub/f"), "f");
    FtpPeerOptions options;
    options.refusePwdFolders = {"sub"};
    ASSERT_TRUE(m_peer->Start(options)) << m_peer->Error().toStdString();
    auto c = Connect();
    ASSERT_TRUE(c);
    EXPECT_TRUE(c->SetCurrentDirectory("/sub")) << c->GetErrorText().toStdString();
    EXPECT_TRUE(c->Remove("f")) << c->GetErrorText().toStdString();
    EXPECT_FALSE(QFile::exists(Home("sub/f")));
    // The relative name went out as a full path, built from the requested folder because the
    // server gave none. Had the client still believed itself in the root, this would read "DELE
    // /f".
    EXPECT_TRUE(m_peer->Commands().contains("DELE /sub/f")) << m_peer->Commands().join("\n").toStdString();
}

TEST_F(FtpTest, CreateRenameAndRemoveNamesWithBlanksAndNonAscii)
{
    QDir().mkpath(Home("work"));
    ASSERT_TRUE(m_peer->Start()) << m_peer->Error().toStdString();
    auto c = Connect();
    ASSERT_TRUE(c);
    ASSERT_TRUE(c->SetCurrentDirectory("/work"));
    // Blanks at both ends and in a row are easily lost when a command is built or a reply is
    // split; the last name needs UTF-8.
    for (const QString& name : {QStringLiteral("plain"), QStringLiteral(" two  blanks "), QStringLiteral("Größe ünd €")}) {
        SCOPED_TRACE(name.toStdString());
        ASSERT_TRUE(c->CreateDirectory(name)) << c->GetErrorText().toStdString();
        EXPECT_TRUE(QFileInfo(Home("work/" + name)).isDir());
        EXPECT_TRUE(c->RemoveDirectory("/work/" + name)) << "absolute paths too";
        EXPECT_FALSE(QFileInfo::exists(Home("work/" + name)));

        // The folder of this name was removed just above, so a file can take its place for the
        // rename and delete commands.
        WriteFileBytes(Home("work/" + name), "data");
        ASSERT_TRUE(c->Rename(name, name + " renamed")) << c->GetErrorText().toStdString();
        EXPECT_EQ(ReadFileBytes(Home("work/" + name + " renamed")), "data");
        EXPECT_TRUE(c->Remove(name + " renamed"));
        EXPECT_FALSE(QFileInfo::exists(Home("work/" + name + " renamed")));
    }
    // The server's refusals are failures with its reply.
    EXPECT_FALSE(c->Remove("missing"));
    // The same refusal can be read in two ways: from the connection and, below, from the calling
    // thread's last reply.
    EXPECT_TRUE(c->GetErrorText().startsWith("550"));
    EXPECT_FALSE(c->Rename("missing", "other"));
    EXPECT_TRUE(InternetGetLastResponseInfo().startsWith("550"));
}

TEST_F(FtpTest, EveryChangeIsRefusedInAFolderWithoutWritePermission)
{
    QDir().mkpath(Home("locked/sub"));
    WriteFileBytes(Home("locked/file"), "keep");
    FtpPeerOptions options;
    options.readOnlyFolders = {"locked"};
    ASSERT_TRUE(m_peer->Start(options)) << m_peer->Error().toStdString();
    auto c = Connect();
    ASSERT_TRUE(c);
    ASSERT_TRUE(c->SetCurrentDirectory("/locked"));
    const struct {
        const char* what;
        // The operations return 0 for failure; OpenFile returns a pointer, which its entry turns
        // into the same form.
        std::function<int()> op;
    } cases[] = {
        {"MKD", [&] { return c->CreateDirectory("new"); }},
        {"RMD", [&] { return c->RemoveDirectory("sub"); }},
        {"DELE", [&] { return c->Remove("file"); }},
        {"RNFR", [&] { return c->Rename("file", "moved"); }},
        {"STOR", [&] { return c->OpenFile("upload", GENERIC_WRITE) ? 1 : 0; }},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        EXPECT_EQ(k.op(), 0);
        EXPECT_TRUE(InternetGetLastResponseInfo().startsWith("550")) << InternetGetLastResponseInfo().toStdString();
        EXPECT_EQ(c->GetErrorText(), InternetGetLastResponseInfo());
    }
    // The replies alone do not prove that nothing happened, so the folder is compared with its
    // state before the five attempts.
    EXPECT_EQ(QDir(Home("locked")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList({"file", "sub"}));
    EXPECT_EQ(ReadFileBytes(Home("locked/file")), "keep");
}

TEST_F(FtpTest, SearchMatchesQuestionMarksAndReportsWhatTheHomeHolds)
{
    // Server listings give a time of day for recent files and only a date for old ones. An hour
    // ago and the year 2019 fall clearly on either side.
    const QDateTime recent = QDateTime::currentDateTimeUtc().addSecs(-3600);
    const QDateTime old(QDate(2019, 5, 6), QTime(12, 30), Qt::UTC);
    const auto touch = [](const QString& path, const QDateTime& t) {
        const timeval times[2] = {{static_cast<time_t>(t.toSecsSinceEpoch()), 0},
                                  {static_cast<time_t>(t.toSecsSinceEpoch()), 0}};
        // lutimes stamps a link itself; utimes would follow "x3.bin" and change the folder it
        // points to.
        ASSERT_EQ(::lutimes(QFile::encodeName(path).constData(), times), 0);
    };
    WriteFileBytes(Home("x1.bin"), Pattern(1000));
    QDir().mkpath(Home("x2.bin"));
    QDir().mkpath(Home("folder"));
    ASSERT_EQ(::symlink("folder", QFile::encodeName(Home("x3.bin")).constData()), 0);
    WriteFileBytes(Home("x b"), "12345");
    WriteFileBytes(Home("xé"), "");
    WriteFileBytes(Home("x12.bin"), "not matched");
    WriteFileBytes(Home("y1.bin"), "not matched");
    for (const char* name : {"x1.bin", "x2.bin", "x3.bin", "x b", "xé"})
        touch(Home(name), recent);
    // Must come after the loop, which has just given this file the recent time as well.
    touch(Home("x b"), old);

    ASSERT_TRUE(m_peer->Start()) << m_peer->Error().toStdString();
    auto c = Connect();
    ASSERT_TRUE(c);

    struct Seen {
        bool bDirectory;
        bool bLink;
        int64_t nLength;
        QDateTime time;
    };
    const auto search = [&](const QString& pattern) {
        std::map<QString, Seen> seen;
        CFtpFileFind find(c.get());
        int bMore = find.FindFile(pattern);
        while (bMore) {
            // FindNextFile moves onto an entry and tells whether another one follows. The entry is
            // therefore read after the call, even when bMore has become 0, or the last one would
            // be missed.
            bMore = find.FindNextFile();
            QDateTime t;
            EXPECT_TRUE(find.GetLastWriteTime(t));
            seen[find.GetFileName()] = {find.IsDirectory() != 0, find.IsLink() != 0, find.GetLength(), t};
        }
        EXPECT_FALSE(find.Failed()) << find.GetErrorText().toStdString();
        return seen;
    };

    std::map<QString, Seen> seen = search("x?.bin");
    // The question mark stands for exactly one character, so "x12.bin" with two does not match,
    // nor does "y1.bin" with another first letter.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen["x1.bin"].nLength, 1000);
    EXPECT_FALSE(seen["x1.bin"].bDirectory);
    EXPECT_TRUE(seen["x2.bin"].bDirectory);
    EXPECT_TRUE(seen["x3.bin"].bLink);
    EXPECT_FALSE(seen["x3.bin"].bDirectory) << "a link to a folder is no directory";
    // The listing carries no seconds, so the expected time is cut to the full minute: the integer
    // division turns 12:34:56 into 12:34:00.
    const QDateTime minute = QDateTime::fromSecsSinceEpoch(recent.toSecsSinceEpoch() / 60 * 60, Qt::UTC);
    EXPECT_EQ(seen["x1.bin"].time, minute);
    EXPECT_EQ(seen["x2.bin"].time, minute);

    seen = search("x?b");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen["x b"].nLength, 5);
    EXPECT_EQ(seen["x b"].time, QDateTime(old.date(), QTime(0, 0), Qt::UTC)) << "an old file has only its date";

    seen = search("x?");
    // The accented letter takes two bytes in UTF-8, so matching by bytes would find nothing here.
    // "x b" is one character too long.
    ASSERT_EQ(seen.size(), 1u) << "one character, not one byte";
    EXPECT_EQ(seen.begin()->first, QStringLiteral("xé"));

    CFtpFileFind none(c.get());
    EXPECT_EQ(none.FindFile("nothing*"), 0);
    // Finding nothing and failing to search both give 0 from FindFile; Failed tells them apart.
    EXPECT_FALSE(none.Failed());
}

// One path described by the server (MLST, FEAT asked once), the mode fact
// switched on; a missing path is refused, a server without MLST does not
// say. Appending nothing makes a missing file and leaves an existing one's
// bytes.
TEST_F(FtpTest, MlstDescribesOnePathAndAnEmptyAppendKeepsBytes)
{
    for (const bool bMlst : {true, false}) {
        SCOPED_TRACE(bMlst ? "MLST" : "no MLST");
        FtpPeerOptions options;
        options.noMlst = !bMlst;
        ASSERT_TRUE(m_peer->Start(options)) << m_peer->Error().toStdString();
        QDir().mkpath(Home("d"));
        WriteFileBytes(Home("d/private.txt"), "12345");
        ASSERT_EQ(::chmod(QFile::encodeName(Home("d/private.txt")).constData(), 0600), 0);
        auto c = Connect();
        ASSERT_TRUE(c);
        QString facts;
        FtpListEntry e;
        // The result has three values: 1 with the facts filled in, 0 when the server refuses the
        // path, and -1 when the server has no MLST and so cannot tell.
        EXPECT_EQ(c->GetPathFacts("/d/private.txt", facts), bMlst ? 1 : -1);
        if (bMlst) {
            ASSERT_TRUE(ParseMlstFacts(facts, e)) << facts.toStdString();
            EXPECT_EQ(e.strName, "private.txt");
            EXPECT_EQ(e.nLength, 5);
            EXPECT_EQ(e.nMode, 0600) << facts.toStdString();
            EXPECT_TRUE(e.lastWrite.isValid());
            EXPECT_EQ(c->GetPathFacts("/d/missing.txt", facts), 0);
            EXPECT_EQ(c->GetPathFacts("/d", facts), 1);
            ASSERT_TRUE(ParseMlstFacts(facts, e)) << facts.toStdString();
            EXPECT_TRUE(e.bDirectory);
        } else {
            EXPECT_EQ(c->GetPathFacts("/d/missing.txt", facts), -1);
        }
        // Counted after several questions on one connection: the answer to FEAT has to be
        // remembered, whether it names MLST or not.
        EXPECT_EQ(m_peer->Commands().filter(QRegularExpression("^FEAT")).size(), 1);

        // One path exists and one does not. Nothing is written between opening and closing, so the
        // transfer carries no bytes.
        for (const char* path : {"/d/private.txt", "/d/new.txt"}) {
            std::unique_ptr<CInternetFile> f(c->AppendFile(path));
            ASSERT_TRUE(f) << c->GetErrorText().toStdString();
            EXPECT_EQ(f->Close(), 1) << f->GetErrorText().toStdString();
        }
        EXPECT_EQ(ReadFileBytes(Home("d/private.txt")), "12345");
        EXPECT_TRUE(QFile::exists(Home("d/new.txt")));
        EXPECT_EQ(QFileInfo(Home("d/new.txt")).size(), 0);
        EXPECT_TRUE(m_peer->Commands().contains("APPE /d/new.txt")) << m_peer->Commands().join("|").toStdString();
        // The connection and the server go before the folder is emptied. The second round needs an
        // empty folder, since a "new.txt" left by the first would hide a failure to create it.
        c.reset();
        m_peer->Stop();
        QDir(Home()).removeRecursively();
        QDir().mkpath(Home());
    }
}

TEST_F(FtpTest, TransfersAreByteIdentical)
{
    ASSERT_TRUE(m_peer->Start()) << m_peer->Error().toStdString();
    auto c = Connect();
    ASSERT_TRUE(c);
    // The sizes surround the piece of 131072 bytes used for reading and writing: nothing, one
    // byte, exactly one piece, one byte more, and 24 pieces.
    for (const qsizetype size : {0, 1, 131072, 131073, 3 * 1024 * 1024}) {
        SCOPED_TRACE(size);
        const QByteArray data = Pattern(size);
        const QString name = QString("up %1").arg(size);
        std::unique_ptr<CInternetFile> up(c->OpenFile(name, GENERIC_WRITE));
        ASSERT_TRUE(up) << c->GetErrorText().toStdString();
        // With size 0 the loop does not run, so opening and closing alone must create the empty
        // file. With 131073 the second Write carries a single byte.
        for (qsizetype done = 0; done < size; done += 131072)
            ASSERT_TRUE(up->Write(data.constData() + done, std::min<qsizetype>(131072, size - done)));
        ASSERT_TRUE(up->Close()) << up->GetErrorText().toStdString();
        // 226 is the server's word that the transfer is complete; seeing it here shows that Close
        // waited for the outcome.
        EXPECT_TRUE(InternetGetLastResponseInfo().startsWith("226"));
        EXPECT_EQ(ReadFileBytes(Home(name)), data);

        WriteFileBytes(Home("down"), data);
        std::unique_ptr<CInternetFile> down(c->OpenFile("/down"));
        ASSERT_TRUE(down) << c->GetErrorText().toStdString();
        QByteArray got;
        ASSERT_TRUE(ReadAll(*down, got)) << down->GetErrorText().toStdString();
        EXPECT_EQ(got, data);
        EXPECT_EQ(down->Read(got.data(), 1), 0) << "the end stays the end";
        EXPECT_TRUE(down->Close());
    }
}

TEST_F(FtpTest, ARawListReadInPiecesGivesTheServersBytes)
{
    QByteArray text;
    // The lines are about 60 bytes long, so the text fills several of the 1040-byte pieces below
    // and their borders fall inside lines.
    for (int i = 0; i < 60; ++i)
        text += "-rw-r--r--   1 owner    group    " + QByteArray::number(i * 977) + " Jan  2 03:04 file " +
                QByteArray::number(i) + "\r\n";
    text += "unparsable last line without its end";
    FtpPeerOptions options;
    options.listText = text;
    ASSERT_TRUE(m_peer->Start(options)) << m_peer->Error().toStdString();
    auto c = Connect();
    ASSERT_TRUE(c);
    std::unique_ptr<CInternetFile> list(c->Command("LIST"));
    ASSERT_TRUE(list) << c->GetErrorText().toStdString();
    QByteArray got;
    char piece[1040];
    int64_t n;
    while ((n = list->Read(piece, sizeof piece)) == static_cast<int64_t>(sizeof piece))
        got.append(piece, n);
    // The loop also stops on a negative count, so this must be checked before the rest is appended
    // with n as its length.
    ASSERT_GE(n, 0) << list->GetErrorText().toStdString();
    got.append(piece, n);
    // libcurl lists in ASCII mode, which turns the line ends into LF.
    EXPECT_EQ(got, QByteArray(text).replace("\r\n", "\n"));
    list->Close();
    // Sent in the directory, without a path the server could expand.
    const QStringList commands = m_peer->Commands();
    EXPECT_TRUE(commands.contains("LIST")) << commands.join("\n").toStdString();
    EXPECT_FALSE(commands.contains("LIST /")) << commands.join("\n").toStdString();
}

// A folder is listed from within: its name never goes to LIST, where a
// server that expands wildcards would list another folder ("[ab]" as "a").
TEST_F(FtpTest, AFolderWhoseNameHoldsWildcardsListsItsOwnEntries)
{
    for (const char* folder : {"g/[ab]", "g/a*", "g/a"})
        ASSERT_TRUE(QDir().mkpath(Home(folder)));
    // The plain folder "a" is what both patterns could expand to. Its file has another name, so a
    // listing of the wrong folder is recognised.
    for (const char* file : {"g/[ab]/own", "g/a*/own", "g/a/a-only"})
        WriteFileBytes(Home(file), "x");
    FtpPeerOptions options;
    options.globList = true;
    ASSERT_TRUE(m_peer->Start(options)) << m_peer->Error().toStdString();
    auto c = Connect();
    ASSERT_TRUE(c);
    for (const char* folder : {"/g/[ab]", "/g/a*"}) {
        SCOPED_TRACE(folder);
        ASSERT_TRUE(c->SetCurrentDirectory(folder));
        CFtpFileFind find(c.get());
        QStringList names;
        // FindFile loads the listing and tells whether there is a first entry; the body then moves
        // and reads in the same order as the search above.
        for (int bMore = find.FindFile("*"); bMore;) {
            bMore = find.FindNextFile();
            names << find.GetFileName();
        }
        EXPECT_FALSE(find.Failed()) << find.GetErrorText().toStdString();
        EXPECT_EQ(names, QStringList{"own"});
    }
}

// A listing past one of its bounds stops with the bound's message and the
// entries read so far; the connection serves the next operation.
TEST_F(FtpTest, AListingStopsAtItsBounds)
{
    const QByteArray line = "-rw-r--r-- 1 u g 5 Jan 01 2020 f";
    QByteArray tooMany;
    // The loop includes the limit itself, so the text holds exactly one entry more than allowed.
    for (int i = 0; i <= REMOTE_LIST_MAX_ENTRIES; ++i)
        tooMany += line + QByteArray::number(i) + "\r\n";
    QByteArray tooLong;  // lines that are no entries, more than 16 MiB once CR LF is LF
    // The bound applies after CR LF has become LF, which takes one byte from each line of 1002.
    // The extra eighth is far more than that loss, so the text stays over the bound.
    while (tooLong.size() <= REMOTE_LIST_MAX_BYTES + REMOTE_LIST_MAX_BYTES / 8)
        tooLong += QByteArray(1000, 'x') + "\r\n";
    struct Case {
        const char* what;
        QByteArray text;
        QString message;
        // How many entries must come out before the stop: the full limit in the first case, the
        // single line ahead of the overlong one in the second, and none in the third, whose lines
        // are not entries.
        int entries;
    } cases[] = {
        {"entries", tooMany, RemoteListTooManyEntriesText(), int(REMOTE_LIST_MAX_ENTRIES)},
        {"one line", line + "a\r\n" + QByteArray(REMOTE_LIST_MAX_LINE_BYTES + 1, 'y') + "\r\n" + line + "b\r\n",
         RemoteListLineTooLongText(), 1},
        {"all bytes", tooLong, RemoteListTooLongText(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FtpPeerOptions options;
        options.listText = c.text;
        ASSERT_TRUE(m_peer->Start(options)) << m_peer->Error().toStdString();
        auto connection = Connect();
        ASSERT_TRUE(connection);
        CFtpFileFind find(connection.get());
        int entries = 0;
        // Counts one for each FindNextFile. When nothing was read before the bound, FindFile
        // already returns 0 and the count stays 0.
        for (int bMore = find.FindFile(); bMore; ++entries)
            bMore = find.FindNextFile();
        EXPECT_EQ(entries, c.entries);
        EXPECT_TRUE(find.Failed());
        EXPECT_EQ(find.GetErrorText().toStdString(), c.message.toStdString());
        QString dir;
        // Stopping in the middle of a listing must not leave unread replies behind, or this
        // request would fail or get the wrong answer.
        EXPECT_TRUE(connection->GetCurrentDirectory(dir)) << connection->GetErrorText().toStdString();
    }
    EXPECT_TRUE(RemoteListTooManyEntriesText().contains("100000 entries"));
}

// The cancel flag ends a wait only on a thread that asked for it; the
// connection is then given up, and closes at once.
TEST_F(FtpTest, CancelEndsAWaitOnlyWhereAskedAndGivesTheConnectionUp)
{
    ASSERT_TRUE(m_peer->Start()) << m_peer->Error().toStdString();
    auto c = Connect();
    ASSERT_TRUE(c);
    QString dir;
    // This thread holds no ScopedRemoteCancel, so the flag is ignored and the request is answered
    // as usual.
    SetCancelRequested(1);
    EXPECT_TRUE(c->GetCurrentDirectory(dir)) << "no ScopedRemoteCancel here";
    SetCancelRequested(0);

    // The server stops answering, so the worker's request below waits until it is cancelled.
    m_peer->Pause();
    // Starts at -1, which is neither result of GetCurrentDirectory, so the later check for 0
    // proves that the call returned a failure.
    std::atomic<int> bAnswered{-1};
    std::thread worker([&] {
        ScopedRemoteCancel cancellable;
        QString d;
        bAnswered = c->GetCurrentDirectory(d);
    });
    // Gives the worker time to send its request and begin waiting, so that the cancel meets a wait
    // in progress.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto cancelled = std::chrono::steady_clock::now();
    SetCancelRequested(1);
    worker.join();
    // Cleared only after the join; earlier, the worker might not yet have noticed it and would go
    // on waiting.
    SetCancelRequested(0);
    EXPECT_LT(std::chrono::steady_clock::now() - cancelled, std::chrono::seconds(2));
    EXPECT_EQ(bAnswered, 0);
    EXPECT_EQ(c->GetErrorText(), "Cancelled!");
    EXPECT_TRUE(c->WasCancelled());
    const auto closing = std::chrono::steady_clock::now();
    // The answer to the cancelled request could still arrive and be taken for the answer to a
    // later one, so the connection fails further requests instead of sending them.
    EXPECT_FALSE(c->GetCurrentDirectory(dir));
    c->Close();
    EXPECT_LT(std::chrono::steady_clock::now() - closing, std::chrono::seconds(2)) << "no QUIT waited for";
    // Comes after the time check: until here the server could not answer, so a Close that waited
    // for a reply would have run past the two seconds.
    m_peer->Resume();
}

TEST_F(FtpTest, NamesWithLineBreaksNeverReachTheServer)
{
    WriteFileBytes(Home("victim"), "keep");
    ASSERT_TRUE(m_peer->Start()) << m_peer->Error().toStdString();
    auto c = Connect();
    ASSERT_TRUE(c);
    // The slash makes this one byte longer than the limit.
    const QString longPath = "/" + QString(FTP_MAX_PATH_BYTES, u'n');
    // The text with the zero byte needs its length given, because a plain C string would end after
    // the "a". Its 13 bytes are the "a", the zero and the 11 of "DELE victim".
    for (const QString& bad : {QStringLiteral("a\r\nDELE victim"), QStringLiteral("a\nDELE victim"),
                              QStringLiteral("a\rDELE victim"), QString::fromUtf8("a\0DELE victim", 13), longPath}) {
        SCOPED_TRACE(bad.toStdString());
        EXPECT_FALSE(c->CreateDirectory(bad));
        EXPECT_FALSE(c->RemoveDirectory(bad));
        EXPECT_FALSE(c->Remove(bad));
        EXPECT_FALSE(c->Rename(bad, "x"));
        // The first name is good and the second is not. Both have to be checked before RNFR is
        // sent, or "victim" would show up in the server's log.
        EXPECT_FALSE(c->Rename("victim", bad));
        EXPECT_FALSE(c->SetCurrentDirectory(bad));
        EXPECT_EQ(c->OpenFile(bad), nullptr);
        EXPECT_EQ(c->OpenFile(bad, GENERIC_WRITE), nullptr);
        EXPECT_FALSE(c->GetErrorText().isEmpty());
        // The long path is left out here because the length limit is one for paths; user names and
        // passwords are tested only for line breaks and zero bytes.
        if (bad != longPath) {
            QString error;
            EXPECT_EQ(m_session.GetFtpConnection(m_peer->Host(), bad, "x", m_peer->Port(), 1, error), nullptr);
            EXPECT_EQ(m_session.GetFtpConnection(m_peer->Host(), m_peer->User(), bad, m_peer->Port(), 1, error),
                      nullptr);
        }
    }
    EXPECT_EQ(c->Command("LIST\r\nDELE victim"), nullptr);
    EXPECT_EQ(ReadFileBytes(Home("victim")), "keep");
    for (const QString& line : m_peer->Commands()) {
        EXPECT_FALSE(line.contains("victim")) << line.toStdString();
        EXPECT_FALSE(line.contains("nnn")) << "a path too long is never cut";
    }
    // A path of exactly the limit is sent (the server refuses the name).
    const QString longest = longPath.chopped(1);
    EXPECT_FALSE(c->CreateDirectory(longest));
    EXPECT_TRUE(m_peer->Commands().contains("MKD " + longest));
}

TEST_F(FtpTest, EachThreadReadsItsOwnLastReply)
{
    QDir().mkpath(Home("exists"));
    ASSERT_TRUE(m_peer->Start()) << m_peer->Error().toStdString();
    // Fixes the order: thread 0 gets its refusal, then thread 1 its success, and only then do both
    // read. With one reply shared by all threads, thread 0 would read thread 1's.
    std::barrier sync(2);
    QString replies[2];
    const auto run = [&](int i) {
        QString error;
        std::unique_ptr<CFtpConnection> c(
            m_session.GetFtpConnection(m_peer->Host(), m_peer->User(), m_peer->Password(), m_peer->Port(), 1, error));
        EXPECT_TRUE(c) << error.toStdString();
        if (c && i == 0)
            c->CreateDirectory("exists");  // refused
        // Reached even without a connection, because a thread that stayed away would leave the
        // other waiting here forever.
        sync.arrive_and_wait();
        if (c && i == 1)
            c->SetCurrentDirectory("exists");  // 257 to the PWD after it
        sync.arrive_and_wait();
        replies[i] = InternetGetLastResponseInfo();
    };
    std::thread a(run, 0);
    std::thread b(run, 1);
    a.join();
    b.join();
    EXPECT_TRUE(replies[0].startsWith("550")) << replies[0].toStdString();
    EXPECT_TRUE(replies[1].startsWith("257 \"/exists\"")) << replies[1].toStdString();
}

TEST_F(FtpTest, AWrongPasswordFailsWithTheServersReply)
{
    ASSERT_TRUE(m_peer->Start()) << m_peer->Error().toStdString();
    QString error;
    EXPECT_EQ(Connect(&error, "wrong"), nullptr);
    EXPECT_TRUE(error.startsWith("530")) << error.toStdString();
    // The refused connection is not returned, so its reply has to be available from the error text
    // and from the thread's last reply.
    EXPECT_EQ(InternetGetLastResponseInfo(), error);
}

TEST_F(FtpTest, APortAbove65535IsRefusedBeforeConnecting)
{
    ASSERT_TRUE(m_peer->Start()) << m_peer->Error().toStdString();
    QString error;
    // Cut to 16 bits, this number is the peer's real port again: 2121 + 65536 = 67657 would become
    // 2121. A missing range check would therefore connect and log in.
    EXPECT_EQ(m_session.GetFtpConnection(m_peer->Host(), m_peer->User(), m_peer->Password(), m_peer->Port() + 65536,
                                         1, error),
              nullptr);
    EXPECT_EQ(error, "Invalid port number!");
    EXPECT_TRUE(m_peer->Commands().isEmpty());
}

TEST_F(FtpTest, RefusalsAndFailuresOfTransfersAreNeverSuccesses)
{
    WriteFileBytes(Home("file"), Pattern(1000));
    FtpPeerOptions options;
    // The numbers count refusals: the first STOR and the first RETR are turned down and later ones
    // are served.
    options.refuseStor = 1;
    options.refuseRetr = 1;
    ASSERT_TRUE(m_peer->Start(options)) << m_peer->Error().toStdString();
    auto c = Connect();
    ASSERT_TRUE(c);
    EXPECT_EQ(c->OpenFile("file"), nullptr);
    EXPECT_TRUE(c->GetErrorText().startsWith("550 The test server refused"));
    EXPECT_EQ(c->OpenFile("up", GENERIC_WRITE), nullptr);
    EXPECT_TRUE(c->GetErrorText().startsWith("550 The test server refused"));
    // The one planned RETR refusal is used up by now, so this failure comes from the file not
    // being there.
    EXPECT_EQ(c->OpenFile("missing"), nullptr);
    EXPECT_TRUE(c->GetErrorText().startsWith("550")) << c->GetErrorText().toStdString();
    // The second attempts go through on the same connection.
    std::unique_ptr<CInternetFile> down(c->OpenFile("file"));
    ASSERT_TRUE(down) << c->GetErrorText().toStdString();
    QByteArray got;
    EXPECT_TRUE(ReadAll(*down, got));
    EXPECT_EQ(got, Pattern(1000));
    std::unique_ptr<CInternetFile> up(c->OpenFile("up", GENERIC_WRITE));
    ASSERT_TRUE(up) << c->GetErrorText().toStdString();
    EXPECT_TRUE(up->Write("abc", 3));
    EXPECT_TRUE(up->Close());

    // A server that fails the upload after its data: Close says so.
    options = {};
    options.failStorAfterData = true;
    // Starting the peer again on its old port puts a server with other options in place of the
    // running one; the test then needs a new connection.
    options.port = m_peer->Port();
    ASSERT_TRUE(m_peer->Start(options)) << m_peer->Error().toStdString();
    c = Connect();
    ASSERT_TRUE(c);
    up.reset(c->OpenFile("late", GENERIC_WRITE));
    ASSERT_TRUE(up) << c->GetErrorText().toStdString();
    EXPECT_TRUE(up->Write("abc", 3));
    // The write above succeeded, since the server refuses only once it has all the data. The
    // result of Close is thus the one that tells whether an upload arrived.
    EXPECT_FALSE(up->Close());
    EXPECT_TRUE(up->GetErrorText().startsWith("451")) << up->GetErrorText().toStdString();
    EXPECT_EQ(up->Close(), 0) << "closing again repeats the result";
    // A 451 ends the transfer, not the session, so the control connection must still be in step.
    EXPECT_TRUE(c->CreateDirectory("still connected"));
}

TEST_F(FtpTest, TheServerKilledDuringATransferFailsIt)
{
    // Larger than what the sockets' buffers hold, so the kill cuts it.
    const QByteArray big = Pattern(48 * 1024 * 1024);
    WriteFileBytes(Home("big"), big);
    ASSERT_TRUE(m_peer->Start()) << m_peer->Error().toStdString();
    auto c = Connect();
    ASSERT_TRUE(c);
    std::unique_ptr<CInternetFile> down(c->OpenFile("big"));
    ASSERT_TRUE(down) << c->GetErrorText().toStdString();
    std::vector<char> buffer(131072);
    // A full piece is read first, so that the server is certainly killed in the middle of the
    // transfer.
    ASSERT_EQ(down->Read(buffer.data(), buffer.size()), 131072);
    m_peer->Kill();
    int64_t total = 131072;
    int64_t n;
    while ((n = down->Read(buffer.data(), buffer.size())) == 131072)
        total += n;
    // The data left in buffers may still arrive in full pieces, after which the lost connection
    // has to show as -1. A short count here would look like the normal end of a smaller file.
    EXPECT_EQ(n, -1) << "never a short end with success";
    EXPECT_LT(total, big.size());
    EXPECT_FALSE(down->GetErrorText().isEmpty());
    EXPECT_FALSE(down->Close());

    ASSERT_TRUE(m_peer->Start()) << m_peer->Error().toStdString();
    c = Connect();
    ASSERT_TRUE(c);
    std::unique_ptr<CInternetFile> up(c->OpenFile("up", GENERIC_WRITE));
    ASSERT_TRUE(up) << c->GetErrorText().toStdString();
    ASSERT_TRUE(up->Write(big.constData(), 131072));
    m_peer->Kill();
    bool bWritten = true;
    // Writes can still succeed for a while after the kill, as long as buffers take the bytes, so
    // the loop goes on until one fails or the data is used up.
    for (qsizetype done = 131072; bWritten && done < big.size(); done += 131072)
        bWritten = up->Write(big.constData() + done, 131072);
    // Close is called only if all writes were accepted, and must then report the loss itself.
    EXPECT_FALSE(bWritten && up->Close()) << "Write or Close fails";
}

TEST_F(FtpTest, AfterARestartTheOldConnectionFailsItsProbeAndANewOneWorks)
{
    ASSERT_TRUE(m_peer->Start()) << m_peer->Error().toStdString();
    auto old = Connect();
    ASSERT_TRUE(old);
    FtpPeerOptions options;
    // The new server listens on the same port, so a client that reconnected on its own would
    // succeed, and the checks below would notice it.
    options.port = m_peer->Port();
    ASSERT_TRUE(m_peer->Start(options)) << m_peer->Error().toStdString();
    QString dir;
    EXPECT_FALSE(old->GetCurrentDirectory(dir));
    EXPECT_FALSE(old->CreateDirectory("x")) << "the old connection stays dead";
    EXPECT_FALSE(old->GetErrorText().isEmpty());
    // The log belongs to the restarted server. A new login would start in the root folder while
    // the caller still believes itself elsewhere, so the loss has to be reported.
    EXPECT_FALSE(m_peer->Commands().contains("USER " + m_peer->User())) << "no silent new login";
    auto fresh = Connect();
    ASSERT_TRUE(fresh);
    EXPECT_TRUE(fresh->GetCurrentDirectory(dir));
}

TEST_F(FtpTest, ADownloadClosedEarlyLeavesTheConnectionUsable)
{
    WriteFileBytes(Home("big"), Pattern(8 * 1024 * 1024));
    ASSERT_TRUE(m_peer->Start()) << m_peer->Error().toStdString();
    auto c = Connect();
    ASSERT_TRUE(c);
    std::unique_ptr<CInternetFile> down(c->OpenFile("big"));
    ASSERT_TRUE(down);
    char piece[1000];
    // Only 1000 bytes of 8 MiB are taken, so the server is still sending when the file is closed.
    ASSERT_EQ(down->Read(piece, sizeof piece), 1000);
    EXPECT_EQ(c->OpenFile("big"), nullptr) << "one transfer at a time";
    // Giving up a download on purpose counts as a success, unlike one that breaks off by itself.
    EXPECT_TRUE(down->Close());
    EXPECT_TRUE(c->CreateDirectory("after"));
    EXPECT_TRUE(QFileInfo(Home("after")).isDir());

    // Logged in again once, the connection is watched as before.
    FtpPeerOptions options;
    options.port = m_peer->Port();
    ASSERT_TRUE(m_peer->Start(options)) << m_peer->Error().toStdString();
    QString dir;
    EXPECT_FALSE(c->GetCurrentDirectory(dir));
    // An early close may cost a new login, but that must not become a habit: after a restart the
    // connection fails, and the new server's log stays empty.
    EXPECT_TRUE(m_peer->Commands().isEmpty());
}

// ---- TLS ----

class FtpsTest : public FtpTest {
protected:
    // Reports a failed start with the peer's error text and also returns it, so that the caller's
    // ASSERT can end the test. A port of 0 leaves the choice to the peer.
    bool StartTls(FtpPeerOptions::Tls tls, bool bNewCertificate = false, int port = 0)
    {
        FtpPeerOptions options;
        options.tls = tls;
        options.newCertificate = bNewCertificate;
        options.port = port;
        const bool bStarted = m_peer->Start(options);
        EXPECT_TRUE(bStarted) << m_peer->Error().toStdString();
        return bStarted;
    }

    // The form in which the messages name the server.
    QString HostPort() const { return QString("127.0.0.1:%1").arg(m_peer->Port()); }
};

TEST_F(FtpsTest, AnUntrustedCertificateIsAskedForOnceThenPinned)
{
    ASSERT_TRUE(StartTls(FtpPeerOptions::Tls::Required));
    const QString fingerprint = m_peer->CertificateSha256();
    // SHA-256 has 32 bytes: 64 hex digits and 31 separators make 95 characters.
    ASSERT_EQ(fingerprint.size(), 95);
    {
        // Answers Yes for as long as it lives and keeps what was asked. The block ends it before
        // the second connection gets a recorder of its own.
        MessageRecorder yes(IDYES);
        auto c = Connect();
        ASSERT_TRUE(c);
        ASSERT_EQ(yes.texts.size(), 1);
        // What administrators publish: the certificate's own fingerprint,
        // its names, its validity and why it was not trusted.
        const QRegularExpression question(
            "^The certificate of the FTP server \"" + QRegularExpression::escape(HostPort()) +
            "\" could not be verified: self-signed certificate\\.\r\n\r\n"
            "SHA-256 fingerprint: " + fingerprint + "\r\n"
            "Subject: CN = localhost\r\n"
            "Issuer: CN = localhost\r\n"
            "Valid from \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d UTC to \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d UTC"
            "\r\n\r\nDo you want to trust it and connect\\?$");
        EXPECT_TRUE(question.match(yes.texts[0]).hasMatch()) << yes.texts[0].toStdString();
        EXPECT_EQ(yes.types[0] & MB_TYPEMASK, MB_YESNO);
        struct stat st;
        ASSERT_EQ(::stat(QFile::encodeName(KnownFtpsHostsPath()).constData(), &st), 0);
        // The file decides which certificates are accepted without a question, so only its owner
        // may read or change it.
        EXPECT_EQ(st.st_mode & 0777, 0600u);

        // Transfers run over TLS data connections.
        std::unique_ptr<CInternetFile> up(c->OpenFile("secret", GENERIC_WRITE));
        ASSERT_TRUE(up) << c->GetErrorText().toStdString();
        const QByteArray data = Pattern(3 * 1024 * 1024);
        ASSERT_TRUE(up->Write(data.constData(), data.size()));
        ASSERT_TRUE(up->Close()) << up->GetErrorText().toStdString();
        std::unique_ptr<CInternetFile> down(c->OpenFile("secret"));
        ASSERT_TRUE(down) << c->GetErrorText().toStdString();
        QByteArray got;
        EXPECT_TRUE(ReadAll(*down, got));
        EXPECT_EQ(got, data);
        // A connection carries one transfer at a time, so the download has to end before the
        // search asks for a listing.
        down.reset();
        CFtpFileFind find(c.get());
        EXPECT_TRUE(find.FindFile("secret"));
    }
    const QStringList commands = m_peer->Commands();
    EXPECT_TRUE(commands.contains("AUTH TLS"));
    // AUTH TLS covers the control connection only; PROT P extends the protection to the data
    // connections.
    EXPECT_TRUE(commands.contains("PROT P"));

    // Would answer No, so a question asked again would also make the connection fail.
    MessageRecorder none(IDNO);
    auto again = Connect();
    EXPECT_TRUE(again);
    EXPECT_TRUE(none.texts.isEmpty()) << "the pinned key asks nothing";
}

TEST_F(FtpsTest, NoRefusesTheConnectionAndAPlainServerAsksNothing)
{
    ASSERT_TRUE(StartTls(FtpPeerOptions::Tls::Offered));
    for (const bool bRecorder : {true, false}) {
        SCOPED_TRACE(bRecorder ? "answered No" : "nobody to ask");
        // Without a recorder no handler is set, and a question that nobody can answer has to count
        // as No.
        std::unique_ptr<MessageRecorder> no(bRecorder ? new MessageRecorder(IDNO) : nullptr);
        QString error;
        EXPECT_EQ(Connect(&error), nullptr);
        EXPECT_EQ(error, "The certificate of the FTP server was not accepted.");
        if (no) {
            EXPECT_EQ(no->texts.size(), 1);
        }
        EXPECT_FALSE(QFileInfo::exists(KnownFtpsHostsPath()));
        // The certificate is judged before the login, so a refused server learns neither the user
        // name nor the password.
        EXPECT_FALSE(m_peer->Commands().contains("USER " + m_peer->User()));
    }

    // Started with default options the peer offers no TLS. There is then no certificate to ask
    // about, and the connection is made without encryption.
    ASSERT_TRUE(m_peer->Start()) << m_peer->Error().toStdString();
    MessageRecorder ask(IDYES);
    auto plain = Connect();
    EXPECT_TRUE(plain);
    EXPECT_TRUE(ask.texts.isEmpty());
}

TEST_F(FtpsTest, AChangedCertificateIsRefusedWithoutAQuestion)
{
    ASSERT_TRUE(StartTls(FtpPeerOptions::Tls::Required));
    {
        MessageRecorder yes(IDYES);
        // The connection is dropped at the end of the statement; what matters is the key it leaves
        // in the list of known hosts.
        ASSERT_TRUE(Connect());
    }
    // Entries are looked up by host and port, so the new certificate must appear on the old port.
    // On another one it would be an unknown server and lead to a question.
    ASSERT_TRUE(StartTls(FtpPeerOptions::Tls::Offered, true, m_peer->Port()));
    // Set to Yes on purpose: if the question were asked, the connection would succeed and the test
    // would fail.
    MessageRecorder yes(IDYES);
    QString error;
    EXPECT_EQ(Connect(&error), nullptr);
    EXPECT_TRUE(yes.texts.isEmpty());
    EXPECT_EQ(error, "The certificate of the FTP server \"" + HostPort() +
                         "\" has changed. The connection was refused. If the server's certificate was changed on "
                         "purpose, remove its line from \"" + KnownFtpsHostsPath() + "\".\r\n"
                         "The new certificate's SHA-256 fingerprint is " + m_peer->CertificateSha256() + ".");
    const QStringList commands = m_peer->Commands();
    EXPECT_TRUE(commands.contains("AUTH TLS"));
    // The refusal has to come before the login, so neither the user name nor the password may be
    // in the log.
    for (const QString& line : commands)
        EXPECT_FALSE(line.startsWith("USER") || line.startsWith("PASS")) << line.toStdString();
}

// ---- The LIST parser ----

TEST(FtpListParserTest, UnixAndDosLines)
{
    // Lines with a time of day carry no year, so the parser needs a current date to find it. A
    // fixed one keeps the results the same on any day.
    const QDateTime now(QDate(2024, 3, 10), QTime(12, 0), Qt::UTC);
    const int64_t max = std::numeric_limits<int64_t>::max();
    const struct {
        const char* line;
        // A single blank separates the date from the name, and further blanks belong to the name,
        // also at its end. The group column may be absent. Names such as "../x" come back
        // unchanged: the parser does not judge them, so callers must do so before using one as a
        // local path.
        const char* name;
        bool bDirectory;
        bool bLink;
        // A size beyond the 64-bit range becomes the largest value instead of wrapping to a
        // negative one; 9223372036854775808 is the first number that needs this. A DOS folder has
        // no size and gives 0.
        int64_t nLength;
        // Without a year, the date is the latest one not after now: with now on 10 March 2024,
        // "Mar  9 08:07" is in 2024 but "Dec 24 10:00" in 2023. DOS dates put the month first, and
        // 12:15AM is 0:15 while 12:45PM stays 12:45.
        QDateTime time;
    } cases[] = {
        {"-rw-r--r--   1 owner    group        1234 Mar  9 08:07 file.txt", "file.txt", false, false, 1234,
         QDateTime(QDate(2024, 3, 9), QTime(8, 7), Qt::UTC)},
        {"drwxr-xr-x   2 owner    group        4096 Jan  2  2019 folder", "folder", true, false, 4096,
         QDateTime(QDate(2019, 1, 2), QTime(0, 0), Qt::UTC)},
        {"lrwxrwxrwx   1 owner    group           6 Feb 29 23:59 a -> b", "a", false, true, 6,
         QDateTime(QDate(2024, 2, 29), QTime(23, 59), Qt::UTC)},
        {"-rw-r--r-- 1 owner group 5 Dec 24 10:00 last year", "last year", false, false, 5,
         QDateTime(QDate(2023, 12, 24), QTime(10, 0), Qt::UTC)},
        {"-rw-r--r-- 1 owner 5 Mar  1 10:00  two  blanks ", " two  blanks ", false, false, 5,
         QDateTime(QDate(2024, 3, 1), QTime(10, 0), Qt::UTC)},
        {"-rw-r--r-- 1 o g 1234567890123456789012345 Mar  1  2020 huge", "huge", false, false, max,
         QDateTime(QDate(2020, 3, 1), QTime(0, 0), Qt::UTC)},
        {"-rw-r--r-- 1 o g 9223372036854775808 Mar  1  2020 just above", "just above", false, false, max,
         QDateTime(QDate(2020, 3, 1), QTime(0, 0), Qt::UTC)},
        {"-rw-r--r-- 1 o g 7 Mar  1  2020 ../x", "../x", false, false, 7,
         QDateTime(QDate(2020, 3, 1), QTime(0, 0), Qt::UTC)},
        {"-rw-r--r-- 1 o g 7 Mar  1  2020 a/b", "a/b", false, false, 7,
         QDateTime(QDate(2020, 3, 1), QTime(0, 0), Qt::UTC)},
        {"-rw-r--r-- 1 o g 3 Mar  1  2020 caf\xc3\xa9", "café", false, false, 3,
         QDateTime(QDate(2020, 3, 1), QTime(0, 0), Qt::UTC)},
        {"01-02-23  03:04PM       <DIR>          Some Folder", "Some Folder", true, false, 0,
         QDateTime(QDate(2023, 1, 2), QTime(15, 4), Qt::UTC)},
        {"11-30-2021  12:15AM              2048 report.doc", "report.doc", false, false, 2048,
         QDateTime(QDate(2021, 11, 30), QTime(0, 15), Qt::UTC)},
        {"11-30-21  12:45PM  1234567890123456789012345 huge.bin", "huge.bin", false, false, max,
         QDateTime(QDate(2021, 11, 30), QTime(12, 45), Qt::UTC)},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.line);
        FtpListEntry e;
        ASSERT_TRUE(ParseFtpListLine(k.line, now, e));
        EXPECT_EQ(e.strName, QString::fromUtf8(k.name));
        EXPECT_EQ(e.bDirectory, k.bDirectory);
        EXPECT_EQ(e.bLink, k.bLink);
        EXPECT_EQ(e.nLength, k.nLength);
        EXPECT_EQ(e.lastWrite, k.time);
    }
    // A summary line, an empty line, an entry without a name and free text: none may turn into an
    // entry with guessed fields.
    for (const char* line : {"total 12", "", "drwxr-xr-x 2 o g 4096 Jan  2  2019", "garbage line here and there"}) {
        FtpListEntry e;
        EXPECT_FALSE(ParseFtpListLine(line, now, e)) << line;
    }
    // The permission bits (-1 where the line has none) and a link's target.
    const struct {
        const char* line;
        // "rwsr-x--T" gives 05750: 4000 for the s, 1000 for the T, and 750 for the rest, since a
        // capital T means sticky without execute. One unknown letter makes the whole mode -1, so
        // half a mode is not reported.
        int nMode;
        // The text after the arrow with its blanks kept, empty for anything but a link.
        const char* target;
    } modes[] = {
        {"-rw------- 1 o g 1 Mar  1  2020 f", 0600, ""},
        {"-rwsr-x--T 1 o g 1 Mar  1  2020 f", 05750, ""},
        {"drwxrwxrwt 1 o g 1 Mar  1  2020 tmp", 01777, ""},
        {"lrwxrwxrwx 1 o g 6 Mar  1  2020 a -> ../b c", 0777, "../b c"},
        {"-rw-?--r-- 1 o g 1 Mar  1  2020 f", -1, ""},
        {"01-02-23  03:04PM       12 dos.txt", -1, ""},
    };
    for (const auto& m : modes) {
        SCOPED_TRACE(m.line);
        FtpListEntry e;
        ASSERT_TRUE(ParseFtpListLine(m.line, now, e));
        EXPECT_EQ(e.nMode, m.nMode);
        EXPECT_EQ(e.strLinkTarget, QString::fromUtf8(m.target));
    }
    // A device, pipe or socket: no file to write onto.
    const std::pair<const char*, bool> kinds[] = {
        {"prw-r--r-- 1 o g 0 Mar  1  2020 fifo", true}, {"srwxr-xr-x 1 o g 0 Mar  1  2020 sock", true},
        {"brw-rw---- 1 o g 0 Mar  1  2020 disk", true}, {"-rw-r--r-- 1 o g 0 Mar  1  2020 file", false},
        {"drwxr-xr-x 1 o g 0 Mar  1  2020 dir", false},  {"lrwxrwxrwx 1 o g 0 Mar  1  2020 a -> b", false},
    };
    for (const auto& [line, bSpecial] : kinds) {
        FtpListEntry e;
        ASSERT_TRUE(ParseFtpListLine(line, now, e)) << line;
        EXPECT_EQ(e.bSpecial, bSpecial) << line;
    }
}

// The fact line of an MLST reply: a link's type, a size past the 64-bit
// range, a time with fractions, the mode where the server gave it.
TEST(FtpListParserTest, MlstFactLines)
{
    const int64_t max = std::numeric_limits<int64_t>::max();
    const struct {
        const char* facts;
        // The name is the last part of the path, which begins after the first blank; further
        // blanks belong to it. The root "/" has no last part and gives an empty name, yet the line
        // still counts as valid.
        const char* name;
        bool bDirectory;
        bool bLink;
        int64_t nLength;
        // Fractions of a second are dropped. A time with too few digits gives an invalid
        // QDateTime, but the entry itself is kept, as it is when the fact is absent.
        QDateTime time;
        // Read as octal, with or without a leading 0 or "0o": "0o640" and "0640" mean the same. -1
        // says that the server gave no mode. Fact names match in upper or lower case.
        int nMode;
    } cases[] = {
        {"type=file;size=5;modify=20240309080700;unix.mode=0600; /d/a b.txt", "a b.txt", false, false, 5,
         QDateTime(QDate(2024, 3, 9), QTime(8, 7), Qt::UTC), 0600},
        {"Type=dir;Modify=20190102000000.123;UNIX.mode=2775; /d/sub", "sub", true, false, 0,
         QDateTime(QDate(2019, 1, 2), QTime(0, 0), Qt::UTC), 02775},
        {"type=cdir;perm=el; /", "", true, false, 0, QDateTime(), -1},
        {"type=OS.unix=slink:/x;size=1; /d/link", "link", false, true, 1, QDateTime(), -1},
        {"type=file;size=99999999999999999999999; huge", "huge", false, false, max, QDateTime(), -1},
        {"type=file;unix.mode=0o640; python", "python", false, false, 0, QDateTime(), 0640},
        {"type=file;modify=2024130100000; bad time", "bad time", false, false, 0, QDateTime(), -1},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.facts);
        FtpListEntry e;
        ASSERT_TRUE(ParseMlstFacts(QString::fromUtf8(k.facts), e));
        EXPECT_EQ(e.strName, QString::fromUtf8(k.name));
        EXPECT_EQ(e.bDirectory, k.bDirectory);
        EXPECT_EQ(e.bLink, k.bLink);
        EXPECT_EQ(e.nLength, k.nLength);
        EXPECT_EQ(e.lastWrite, k.time);
        EXPECT_EQ(e.nMode, k.nMode);
    }
    // Unix types other than a link count as special. Folders, including a parent folder, plain
    // files and links do not.
    for (const auto& [facts, bSpecial] : std::initializer_list<std::pair<const char*, bool>>{
             {"type=OS.unix=chr-5/1; /dev/console", true}, {"type=OS.unix=fifo; /p", true},
             {"type=file; /f", false}, {"type=pdir; /", false}, {"type=OS.unix=slink:/x; /l", false}}) {
        FtpListEntry e;
        ASSERT_TRUE(ParseMlstFacts(QString::fromUtf8(facts), e)) << facts;
        EXPECT_EQ(e.bSpecial, bSpecial) << facts;
    }
    // An empty line, one without a type and one without a name are refused: without these the
    // entry could not be classified or named.
    for (const char* facts : {"", "size=5; /x", "type=file;size=5;"}) {
        FtpListEntry e;
        EXPECT_FALSE(ParseMlstFacts(QString::fromUtf8(facts), e)) << facts;
    }
}

TEST(FtpListParserTest, PatternsMatchWholeNames)
{
    // The pattern has to cover the whole name, so "a*c" does not match "abcd", and upper and lower
    // case differ. The emoji takes two UTF-16 units but counts as one character for the question
    // mark.
    const struct {
        const char* pattern;
        const char* name;
        bool bMatch;
    } cases[] = {
        {"*", "anything", true},       {"*", "", true},           {"a?c", "abc", true},
        {"a?c", "ac", false},          {"a?c", "abbc", false},    {"a*c", "abbbc", true},
        {"a*c", "abcd", false},        {"*.txt", "a.b.txt", true}, {"A*", "abc", false},
        {"?", "\xf0\x9f\x98\x80", true}, {"a b", "a b", true},     {"*x*y", "axbxcy", true},
    };
    for (const auto& k : cases) {
        EXPECT_EQ(MatchFtpPattern(QString::fromUtf8(k.pattern), QString::fromUtf8(k.name)), k.bMatch)
            << k.pattern << " " << k.name;
    }
    // Bytes that are not UTF-8 (kept as lone surrogates) are characters of
    // their own: one never matches another.
    const QString ff = PathFromNative("a\xFF"), fe = PathFromNative("a\xFE");
    EXPECT_FALSE(MatchFtpPattern(ff, fe));
    EXPECT_TRUE(MatchFtpPattern(ff, ff));
    // An escaped byte counts as one character, so the wildcard matches it, although the same byte
    // written out matches only itself.
    EXPECT_TRUE(MatchFtpPattern("a?", fe));
}

}  // namespace
