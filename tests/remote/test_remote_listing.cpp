// The remote directory listing, the row order, name decoding and the size
// of large FTP files; the listings against the test servers.

#include "remote_fixture.h"

#include "platform/code_page.h"
#include "remote/list_reply_size_reader.h"
#include "remote/remote_listing.h"
#include "platform/native_path.h"
#include "remote/remote_transfer.h"

#include "tests/support/file_bytes.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <map>

namespace {

// Ceiling for a size that does not fit in 64 bits. The reader's 30-digit case and the hostile
// listing, with 25 nines over FTP and 18446744073709551615 over SFTP, must both end at this value
// instead of wrapping to a negative one.
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
// The start of the failure text for both protocols, SFTP included. Tests also use its length, 32
// characters, to measure the reason that follows it.
const QString kFailed = QStringLiteral("Failed to open FTP connection:\r\n");

// ---- The size in a raw LIST reply ----

// Feeds the reply as the FTP layer's reads do: each fills the room it is
// given unless the reply ends first.
int64_t SizeInReply(const QByteArray& reply, const QByteArray& name, qsizetype* pMaxCapacity = nullptr)
{
    // The name is handed over with a line feed after it, so it has to stand at the end of its
    // line: "a.txt" must not be found in a line that ends in "a.txt.bak".
    CListReplySizeReader reader(name + '\n');
    qsizetype at = 0;
    qsizetype maxCapacity = 0;
    // The reply's end is signalled by a commit of 0 bytes, so the loop runs once more after the
    // last data. Room must therefore offer more than 0 bytes while data remains, or the feed would
    // end early.
    for (;;) {
        qsizetype room = 0;
        char* p = reader.Room(room);
        // Sampled after every Room call, because the peak matters here and the capacity at the end
        // could be smaller.
        maxCapacity = std::max(maxCapacity, reader.GetCapacity());
        const qsizetype n = std::min(room, reply.size() - at);
        std::memcpy(p, reply.constData() + at, static_cast<size_t>(n));
        at += n;
        reader.Commit(n);
        if (n == 0)
            break;
    }
    // Finish has to come before GetSize: a last line without a line end still counts, as the case
    // with its CR LF chopped off expects 5000000005.
    reader.Finish();
    if (pMaxCapacity)
        *pMaxCapacity = maxCapacity;
    return reader.GetSize();
}

// One line in the style of "ls -l". With the default group it takes 43 bytes plus the size and the
// name; the group is the field that the long-line cases stretch, since it stands before the size
// and pushes it far from the line's start.
QByteArray Line(const QByteArray& size, const QByteArray& name, const QByteArray& group = "group")
{
    return "-rw-r--r--   1 owner " + group + " " + size + " Jan 01  2020 " + name + "\r\n";
}

TEST(ListReplySize, FindsTheNumberOnTheLineOfTheName)
{
    const QByteArray filler = Line("1", QByteArray(980, 'f'));  // the next line crosses the first read
    // The filler is 43 + 1 + 980 = 1024 bytes. It must be shorter than one read, otherwise the
    // big.iso line would begin in a later read and the split case would test nothing.
    ASSERT_LT(filler.size(), LIST_REPLY_BUFFER);
    QByteArray crlf = filler + Line("5000000001", "big.iso");
    QByteArray lf = crlf;
    lf.replace("\r\n", "\n");
    // "xa.txt" ends in "a.txt", so a search for the bare tail would also hit the wrong line. Both
    // orders are tried, because a reader that took simply the first or the last hit would pass one
    // of them.
    const QByteArray pair = Line("6000000000", "xa.txt") + Line("5000000000", "a.txt");
    const QByteArray pairSwapped = Line("5000000000", "a.txt") + Line("6000000000", "xa.txt");
    const QByteArray tabs = "-rw-r--r--\t1\towner\tgroup\t5000000002\tJan\t01\t2020 a.txt\n";
    const QByteArray long5000 = Line("5000000003", "a.txt", QByteArray(4950, 'g'));
    // Two lines for the same name with different sizes: 7000000000 on the oversized line,
    // 5000000004 on the normal one. Getting the second shows that the long line was skipped and
    // that reading recovered at the next line.
    const QByteArray long100k =
        Line("7000000000", "a.txt", QByteArray(100 * 1024, 'g')) + Line("5000000004", "a.txt");
    // A size of 0 means that no large size was found. The limit is exclusive: 4000000000 itself
    // gives 0.
    struct Case {
        const char* what;
        QByteArray reply, name;
        int64_t size;
    } cases[] = {
        {"a line split across two reads, CR LF", crlf, "big.iso", 5000000001},
        {"the same with LF", lf, "big.iso", 5000000001},
        {"a.txt beside xa.txt", pair, "a.txt", 5000000000},
        {"xa.txt beside a.txt", pair, "xa.txt", 6000000000},
        {"a.txt before xa.txt", pairSwapped, "a.txt", 5000000000},
        {"no number above 4,000,000,000", Line("4000000000", "a.txt"), "a.txt", 0},
        {"30 digits saturate", Line(QByteArray(30, '9'), "a.txt"), "a.txt", kMax},
        {"not at the end of its line", Line("5000000000", "a.txt.bak"), "a.txt", 0},
        {"two fields only", "5000000000 x a.txt\n", "a.txt", 0},
        {"tabs between fields", tabs, "a.txt", 5000000002},
        {"no final line end", Line("5000000005", "a.txt").chopped(2), "a.txt", 5000000005},
        {"a line of 5,000 bytes", long5000, "a.txt", 5000000003},
        {"a line of 100 KiB is dropped", long100k, "a.txt", 5000000004},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qsizetype maxCapacity = 0;
        EXPECT_EQ(SizeInReply(c.reply, c.name, &maxCapacity), c.size);
        // The memory bound holds in every case, also while the 100 KiB line passes through, so a
        // server cannot make the buffer grow with the length of its lines.
        EXPECT_LE(maxCapacity, LIST_REPLY_MAX_LINE);
    }
}

// A name keeps its bytes through the program: valid UTF-8 reads as text,
// any other byte comes back as itself (never as another code page's
// look-alike, which would name another entry) and shows as a replacement
// mark. The code page setting changes nothing.
TEST(RemoteNames, BytesThatAreNotUtf8ComeBackAsThemselves)
{
    // In code page 1252 the byte E9 is "é". A decoder that fell back to the setting would turn
    // "caf\xE9" into the same name as the UTF-8 "café", which are two different entries on the
    // server. The reset after each change of the variable makes the new value count.
    setenv("CORVANTIS_ANSI_CODEPAGE", "1252", 1);
    ResetAnsiCodePageForTests();
    const struct {
        QByteArray bytes;
        QString shown;
    } cases[] = {
        {"caf\xC3\xA9", QString::fromUtf8("café")},
        {"caf\xE9", QString::fromUtf8("caf\uFFFD")},
        {"bad\xFF\xFE.txt", QString::fromUtf8("bad\uFFFD\uFFFD.txt")},
        {"trail.txt \t", "trail.txt \t"},
        {"a\\b", "a\\b"},
        {"../x", "../x"},
    };
    for (const auto& c : cases) {
        const QString name = DecodeRemoteName(c.bytes);
        // Two views of one decoded name: the bytes sent back to the server must be exactly those
        // received, while the shown text may lose information. FF FE shows as two replacement
        // marks yet still returns as FF FE.
        EXPECT_EQ(RemotePathBytes(name), c.bytes) << c.bytes.toStdString();
        EXPECT_EQ(DisplayPath(name), c.shown) << c.bytes.toStdString();
    }
    // Both names look alike to a careless reader, so they must stay unequal as strings too; tables
    // keyed by name would otherwise merge the two entries.
    EXPECT_NE(DecodeRemoteName("caf\xE9"), DecodeRemoteName("caf\xC3\xA9"));
    EXPECT_EQ(DecodeRemoteName(QByteArray(3000, 'a')), QString()) << "over the limit: nothing, never cut";
    unsetenv("CORVANTIS_ANSI_CODEPAGE");
    ResetAnsiCodePageForTests();
}

// ---- The row order ----

TEST(RemoteRows, DotDotFirstDirectoriesGroupedOnlyByName)
{
    // name, kind, size: sizes 8 and 9 equal the names of a file and a
    // directory, which must not group them.
    const struct {
        const char* name;
        int kind;
        const char* size;
    } rows[] = {{"..", REMOTE_KIND_DIRECTORY, ""}, {"B", REMOTE_KIND_DIRECTORY, ""},
                {"9", REMOTE_KIND_DIRECTORY, ""},  {"a", REMOTE_KIND_FILE, "9"},
                {"c", REMOTE_KIND_FILE, "8"},      {"Bz", REMOTE_KIND_FILE, "1"},
                {"8", REMOTE_KIND_FILE, "100"}};
    // In column 0 case is ignored, so "a" comes before "Bz". Descending order puts the files
    // before the directories, but ".." stays on top. In column 2 the directories have no size, and
    // "B" and "9" keep the order of their insertion in both directions.
    struct Case {
        int column;
        bool ascending;
        QStringList order;
    } cases[] = {
        {0, true, {"..", "9", "B", "8", "a", "Bz", "c"}},
        {0, false, {"..", "c", "Bz", "a", "8", "B", "9"}},
        {2, true, {"..", "B", "9", "Bz", "c", "a", "8"}},
        {2, false, {"..", "8", "a", "c", "Bz", "B", "9"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString("column %1 %2").arg(c.column).arg(c.ascending).toStdString());
        CListSort list;
        g_mapRemoteItems.clear();
        for (const auto& r : rows) {
            const int row = list.InsertItem(list.GetItemCount(), r.name, 0);
            list.SetItemText(row, 2, r.size);
            // The list holds the name and the size, but the kind goes into this global map alone,
            // keyed by the name. It is cleared for each case so that every sort starts from the
            // same rows.
            g_mapRemoteItems.insert(r.name, r.kind);
        }
        list.m_nSortColumn = c.column;
        list.m_bAscending = c.ascending;
        // Sizes need a numeric comparison: as text "100" would sort before "8", and file "8" would
        // land ahead of "c" and "a" instead of last.
        list.m_bNumeric = c.column == 2;
        CRemoteListing::SortRows(list);
        QStringList order;
        for (int i = 0; i < list.GetItemCount(); ++i)
            order << list.GetItemText(i, 0);
        EXPECT_EQ(order, c.order);
    }
    g_mapRemoteItems.clear();
}

// ---- Listings against the servers ----

// The browser's side, recorded.
class FakeBrowser : public CRemoteListing {
public:
    void SetDirectoryText(const QString& text) override { dirText = text; }
    void SetNameBoxText(const QString& text) override { nameBox = text; }
    void EnableCommands(int bEnable) override { enabled.push_back(bEnable); }

    QStringList Names() const
    {
        QStringList names;
        for (int i = 0; i < m_listFiles.GetItemCount(); ++i)
            names << m_listFiles.GetItemText(i, 0);
        return names;
    }
    // name -> "image|date|size"
    std::map<QString, QString> Rows() const
    {
        // Keyed by name, so the display order is lost here; tests that check the order use Names
        // instead.
        std::map<QString, QString> rows;
        for (int i = 0; i < m_listFiles.GetItemCount(); ++i)
            rows[m_listFiles.GetItemText(i, 0)] = QString("%1|%2|%3")
                                                     .arg(m_listFiles.GetItemImage(i))
                                                     .arg(m_listFiles.GetItemText(i, 1))
                                                     .arg(m_listFiles.GetItemText(i, 2));
        return rows;
    }
    // The last state set, or -1 if none ever was. A test that expects 0 therefore also proves that
    // the commands were switched off explicitly.
    int Enabled() const { return enabled.empty() ? -1 : enabled.back(); }

    QString dirText;
    QString nameBox;
    std::vector<int> enabled;
};

enum class Proto { Ftp, Sftp };

// Shared set-up for the listing tests: a fixed time zone for the length of each test, and an empty
// g_mapRemoteItems after it.
class ListingTest : public RemoteTest {
protected:
    void SetUp() override
    {
        RemoteTest::SetUp();
        // A fixed zone of +5:30 shows whether times are turned into local time.
        m_oldTz = qgetenv("TZ");
        // POSIX writes the offset with its sign turned round: "-5:30" means 5 hours 30 minutes
        // east of UTC. The tzset call after it makes the C library take up the change.
        setenv("TZ", "IST-5:30", 1);
        tzset();
    }
    void TearDown() override
    {
        // A null value means that TZ was not set at all, which differs from set but empty; each is
        // restored as it was.
        if (m_oldTz.isNull())
            unsetenv("TZ");
        else
            setenv("TZ", m_oldTz.constData(), 1);
        tzset();
        g_mapRemoteItems.clear();
        RemoteTest::TearDown();
    }

    QByteArray m_oldTz;
};

// Each test here runs once per protocol. Where FTP and SFTP rightly differ, the expected value is
// chosen with IsFtp.
class RemoteListing : public ListingTest, public ::testing::WithParamInterface<Proto> {
protected:
    bool IsFtp() const { return GetParam() == Proto::Ftp; }

    // The served folder of the protocol's peer.
    QString Served(const QString& rel) const { return (IsFtp() ? m_ftp->Home() : m_sftp->Root()) + rel; }

    // Starts the peer and opens its site with the right password saved.
    void StartSite(const FtpPeerOptions& ftp = {}, const SftpPeerOptions& sftp = {})
    {
        // The peer is started before its site is described, since the password is read from the
        // running peer. Both option sets may be passed; the one of the other protocol is ignored.
        SiteSpec site;
        if (IsFtp()) {
            Ftp(ftp);
            site = FtpSite();
            site.password = m_ftp->Password();
        } else {
            Sftp(sftp);
            site = SftpSite();
            site.password = m_sftp->Password();
        }
        // With the password saved, listing needs no prompt. The wrong-password test turns this off
        // again to force one.
        site.savePassword = "Y";
        UseSites({site});
    }

    int List(const QString& path) { return IsFtp() ? m_browser.ListFtpDirectory(path) : m_browser.ListSftpDirectory(path); }

    FakeBrowser m_browser;
};

// "YYYY-MM-DD hh:mm:ss" of a time in the +5:30 zone, worked out without the
// local-time functions.
QString IstText(time_t t)
{
    // Shifts by 19800 seconds and then formats as UTC, which gives +5:30 wall time without relying
    // on the TZ setting that the listing itself is tested with.
    const time_t shifted = t + 5 * 3600 + 30 * 60;
    struct tm tm {};
    gmtime_r(&shifted, &tm);
    char text[32];
    strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
    return QString::fromLatin1(text);
}

void SetTime(const QString& path, time_t t)
{
    struct timeval times[2] = {{t, 0}, {t, 0}};
    // lutimes sets the time of a link itself rather than of the file it points to, so "link" gets
    // its own known date.
    ASSERT_EQ(::lutimes(QFile::encodeName(path).constData(), times), 0) << path.toStdString();
}

TEST_P(RemoteListing, RowsKindsSizesAndDates)
{
    StartSite();
    ASSERT_TRUE(QDir().mkpath(Served("/list/sub")));
    ASSERT_TRUE(QDir().mkpath(Served("/list/empty")));
    WriteFileBytes(Served("/list/file.txt"), "hello");
    ASSERT_EQ(::symlink("file.txt", QFile::encodeName(Served("/list/link")).constData()), 0);
    // Example: at 1000000 this gives (16666 - 120) * 60 + 37 = 992797. FTP is then expected to
    // show 992760, SFTP the full 992797. The odd seconds make a lost or kept seconds part visible,
    // and a recent time keeps the hour and minute in a LIST reply.
    const time_t t = (time(nullptr) / 60 - 120) * 60 + 37;  // two hours ago, 37 seconds past a minute
    SetTime(Served("/list/file.txt"), t);
    SetTime(Served("/list/link"), t);

    ASSERT_EQ(List("/list/empty"), 1);
    EXPECT_EQ(m_browser.Names(), QStringList{".."});
    EXPECT_EQ(m_browser.Enabled(), 1);

    ASSERT_EQ(List("/list"), 1);
    EXPECT_EQ(m_browser.dirText, "/list");
    EXPECT_EQ(m_browser.m_strCurrentDir, "/list");
    EXPECT_EQ(m_browser.Names(), QStringList({"..", "empty", "sub", "file.txt", "link"}));
    const std::map<QString, QString> rows = m_browser.Rows();
    // FTP gives times to the minute (LIST), SFTP to the second.
    const QString date = IstText(IsFtp() ? t - 37 : t);
    // The row for the parent has an image but neither date nor size. It is there even in an empty
    // directory.
    EXPECT_EQ(rows.at(".."), "4||");
    EXPECT_EQ(rows.at("file.txt"), "2|" + date + "|5");
    // The size is 8, the length of the link's text "file.txt", and not 5, the size of the file it
    // points to.
    EXPECT_EQ(rows.at("link"), QString(IsFtp() ? "2|" : "10|") + date + "|8") << "a link is a file";
    EXPECT_TRUE(rows.at("sub").startsWith("4|")) << rows.at("sub").toStdString();
    EXPECT_TRUE(rows.at("sub").endsWith("|"));
    EXPECT_EQ(m_browser.Enabled(), 1);
    // The map also holds ".", which gets no row: six entries against five rows.
    const QHash<QString, int> kinds{{".", REMOTE_KIND_DIRECTORY},     {"..", REMOTE_KIND_DIRECTORY},
                                    {"sub", REMOTE_KIND_DIRECTORY},   {"empty", REMOTE_KIND_DIRECTORY},
                                    {"file.txt", REMOTE_KIND_FILE},   {"link", REMOTE_KIND_FILE}};
    EXPECT_EQ(g_mapRemoteItems, kinds);
    EXPECT_TRUE(m_messages->texts.filter("Failed").isEmpty());
}

// A hidden file a save left (its record names it and the account) goes
// at the next listing, also over a connection made before that save: the
// user never sees it listed.
TEST_P(RemoteListing, AHiddenFileASaveLeftGoesBeforeItIsListed)
{
    StartSite();
    WriteFileBytes(Served("/doc.txt"), "doc");
    // This first listing makes the connection, so the second one has to look at the records again
    // even though no new connection is needed.
    ASSERT_EQ(List("/"), 1);
    EXPECT_EQ(m_browser.Names(), QStringList({"..", "doc.txt"}));
    // Left by a save on another connection of this account, after the one
    // above was made.
    WriteFileBytes(Served("/.CVsave0000cafe"), "part");
    // The record's site must match protocol, user, host and port of this connection; records of
    // another account are left alone.
    const QString site = QString("%1://%2@127.0.0.1:%3")
                             .arg(IsFtp() ? "ftp" : "sftp", IsFtp() ? m_ftp->User() : m_sftp->User())
                             .arg(IsFtp() ? m_ftp->Port() : m_sftp->Port());
    // "partial" marks a hidden upload rather than an old file moved aside. The owner is a process
    // id with its start value; "0:0" matches no running process, so the file counts as abandoned
    // and may be removed.
    const QJsonObject record{{"site", site},     {"old", "/.CVsave0000cafe"}, {"target", "/doc.txt"},
                             {"partial", true}, {"owner", "0:0"}};
    WriteFileBytes(RemoteOldFilesPath(), QJsonDocument(QJsonArray{record}).toJson());
    ASSERT_EQ(List("/"), 1);
    EXPECT_EQ(m_browser.Names(), QStringList({"..", "doc.txt"}));
    EXPECT_FALSE(QFile::exists(Served("/.CVsave0000cafe")));
    // Once its last record is settled, the records file goes too.
    EXPECT_FALSE(QFile::exists(RemoteOldFilesPath()));
}

TEST_P(RemoteListing, DirectoryThatCannotBeOpenedListsAnother)
{
    StartSite();
    ASSERT_TRUE(QDir().mkpath(Served("/list")));
    WriteFileBytes(Served("/top.txt"), "x");
    WriteFileBytes(Served("/list/in.txt"), "x");
    ASSERT_EQ(List("/list"), 1);
    // Cleared here so that the final check covers the failed opening alone: falling back to
    // another directory is silent and still returns 1.
    m_messages->Clear();
    ASSERT_EQ(List("/missing"), 1);
    // FTP stays in the directory it was in; SFTP falls back to the login one.
    EXPECT_EQ(m_browser.m_strCurrentDir, IsFtp() ? "/list" : "/");
    // Each directory holds a file of its own, so the rows prove which one was really listed,
    // beyond the path that is reported.
    EXPECT_TRUE(m_browser.Names().contains(IsFtp() ? "in.txt" : "top.txt"));
    EXPECT_EQ(m_browser.Enabled(), 1);
    EXPECT_TRUE(m_messages->texts.isEmpty());
}

TEST_P(RemoteListing, HostileListingShowsNamesAsSentAndSaturatedSizes)
{
    FtpPeerOptions ftp;
    // FTP gets its hostile names as raw reply text, SFTP as ready entries; both must come out as
    // the same rows. The slashes are part of the names and must not be resolved into paths.
    ftp.listText = Line("1", "../x") + "drwxr-xr-x   1 owner group 0 Jan 01  2020 a/b\r\n" +
                   Line(QByteArray(25, '9'), "huge");
    SftpPeerOptions sftp;
    sftp.listings["/"] = {{"../x", "file", 1, 1000000000},
                          {"a/b", "directory", 0, 1000000000},
                          {"huge", "file", 18446744073709551615ull, 1000000000}};
    StartSite(ftp, sftp);
    ASSERT_EQ(List("/"), 1);
    // The order is the usual one: the directory "a/b" first although "../x" sorts before it by
    // name.
    EXPECT_EQ(m_browser.Names(), QStringList({"..", "a/b", "../x", "huge"}));
    const std::map<QString, QString> rows = m_browser.Rows();
    EXPECT_TRUE(rows.at("../x").startsWith("2|"));
    EXPECT_TRUE(rows.at("../x").endsWith("|1"));
    EXPECT_TRUE(rows.at("a/b").startsWith("4|"));
    EXPECT_TRUE(rows.at("huge").endsWith("|" + QString::number(kMax))) << rows.at("huge").toStdString();
}

TEST_P(RemoteListing, SaveModeRemembersTheDirectoryAndKeepsTheName)
{
    StartSite();
    ASSERT_TRUE(QDir().mkpath(Served("/out")));
    m_browser.m_bSaveMode = 1;
    m_browser.m_strSaveName = "report.txt";
    ASSERT_EQ(List("/out"), 1);
    // A listing in save mode records the site and the directory for the next save, and puts the
    // pending name back into the name box.
    EXPECT_EQ(g_strLastSaveSite, IsFtp() ? "ftp site" : "sftp site");
    EXPECT_EQ(g_strLastSaveDir, "/out");
    EXPECT_EQ(m_browser.nameBox, "report.txt");
    // These two are globals, so they are emptied by hand to keep later tests from starting in
    // "/out".
    g_strLastSaveSite.clear();
    g_strLastSaveDir.clear();
}

TEST_P(RemoteListing, WrongPasswordIsReportedAndForgotten)
{
    StartSite();
    // The site was opened with the right password saved. Switching the flag to "N" afterwards
    // makes the listing ask instead, and the prepared answer is the wrong one.
    struXMLAttribute* save = CXMLParser::FindAttribute(g_pCurrentSite, u"SavePassword");
    CXMLParser::SetAttributeValue(save, u"N", 1);
    answers = {"wrong"};
    EXPECT_EQ(List("/"), 0);
    ASSERT_FALSE(m_messages->texts.isEmpty());
    const QString text = m_messages->texts.last();
    EXPECT_TRUE(text.startsWith(kFailed)) << text.toStdString();
    EXPECT_GT(text.size(), kFailed.size());
    // The server's reason is cut to at most 239 characters after the fixed start.
    EXPECT_LE(text.size(), kFailed.size() + 239);
    EXPECT_EQ(m_browser.Enabled(), 0);
    // The typed password must not be kept after a refusal, or the next attempt would fail again
    // without asking. The single prompt below shows that there is no retry within one listing.
    EXPECT_TRUE(g_mapSitePasswords.isEmpty());
    EXPECT_EQ(prompts.size(), 1);
}

// The refusal of a changed certificate or host key is never cut: the user
// compares the new fingerprint with the one the server's owner gave.
TEST_P(RemoteListing, AChangedCertificateOrHostKeyIsRefusedWithItsWholeFingerprint)
{
    FtpPeerOptions tls;
    tls.tls = FtpPeerOptions::Tls::Required;
    StartSite(tls);
    ASSERT_EQ(List("/"), 1);  // the first key or certificate is accepted
    QString fingerprint;
    if (IsFtp()) {
        // The open connection is closed first, because a reused one would never see the new
        // certificate. The peer comes back on the same port so that it counts as the same server
        // with a changed identity.
        CloseFtpConnection();
        m_ftp->Stop();
        tls.port = m_ftp->Port();
        tls.newCertificate = true;
        ASSERT_TRUE(m_ftp->Start(tls)) << m_ftp->Error().toStdString();
        fingerprint = "The new certificate's SHA-256 fingerprint is " + m_ftp->CertificateSha256() + ".";
    } else {
        g_sftpSession.Disconnect();
        ASSERT_TRUE(m_sftp->Restart(true)) << m_sftp->ErrorText().toStdString();
        fingerprint = "The new host key's fingerprint is " + m_sftp->HostKeyFingerprint() + ".";
    }
    m_messages->Clear();
    EXPECT_EQ(List("/"), 0);
    ASSERT_EQ(m_messages->texts.size(), 1) << m_messages->texts.join("|").toStdString();
    const QString text = m_messages->texts[0];
    EXPECT_TRUE(text.startsWith(kFailed + (IsFtp() ? "The certificate of the FTP server" : "The host key")))
        << text.toStdString();
    EXPECT_TRUE(text.contains("has changed. The connection was refused.")) << text.toStdString();
    // The fingerprint has to be the very end of the text, complete. The length limit on the reason
    // of a wrong password does not apply here.
    EXPECT_TRUE(text.endsWith("\r\n" + fingerprint)) << text.toStdString();
}

TEST_P(RemoteListing, NoSiteOpen)
{
    UseSites({});
    EXPECT_EQ(List("/"), 0);
    EXPECT_EQ(m_messages->texts, QStringList{"No server account available!"});
    EXPECT_EQ(m_messages->captions, QStringList{"Error"});
    EXPECT_EQ(m_messages->types, std::vector<unsigned>{MB_OK | MB_ICONERROR});
    EXPECT_EQ(m_browser.Enabled(), 0);
}

INSTANTIATE_TEST_SUITE_P(Both, RemoteListing, ::testing::Values(Proto::Ftp, Proto::Sftp),
                         [](const auto& info) { return info.param == Proto::Ftp ? "Ftp" : "Sftp"; });

// Cases that depend on FTP replies and have no SFTP counterpart, so they run once.
class FtpListing : public ListingTest {};

TEST_F(FtpListing, ServerReportingDotShowsTheRequestedPath)
{
    FtpPeerOptions options;
    // The server answers "." when asked for its current directory. That is no use as a path, so
    // the requested "/sub" must be shown and remembered.
    options.pwdDot = true;
    Ftp(options);
    SiteSpec site = FtpSite();
    site.savePassword = "Y";
    site.password = m_ftp->Password();
    UseSites({site});
    ASSERT_TRUE(QDir().mkpath(m_ftp->Home() + "/sub"));
    FakeBrowser browser;
    ASSERT_EQ(browser.ListFtpDirectory("/sub"), 1);
    EXPECT_EQ(browser.m_strCurrentDir, "/sub");
    EXPECT_EQ(browser.dirText, "/sub");
}

TEST_F(FtpListing, ServerDyingMidListingKeepsTheRowsRead)
{
    QByteArray text;
    // Each line is 43 + 2 + 7 = 52 bytes, so about 2885 lines are offered.
    for (int i = 0; text.size() < 150000; ++i)
        text += Line("10", QByteArray("f") + QByteArray::number(100000 + i));
    FtpPeerOptions options;
    options.listText = text;
    options.listDieAfter = 100000;  // more than one read of the layer
    Ftp(options);
    SiteSpec site = FtpSite();
    site.savePassword = "Y";
    site.password = m_ftp->Password();
    UseSites({site});
    FakeBrowser browser;
    // The result is 1 although the transfer broke off: the rows read remain on show, a message
    // gives the reason and the commands stay disabled.
    EXPECT_EQ(browser.ListFtpDirectory("/"), 1);
    ASSERT_FALSE(m_messages->texts.isEmpty());
    EXPECT_FALSE(m_messages->texts.last().isEmpty());
    EXPECT_EQ(m_messages->captions.last(), "Corvantis");
    EXPECT_EQ(m_messages->types.back(), MB_OK);
    EXPECT_GT(browser.m_listFiles.GetItemCount(), 1) << "the rows read so far stay: "
                                                      << m_messages->texts.last().toStdString();
    // The cut at 100000 bytes leaves 1923 whole lines of 52 bytes. The bound of 2500 lies above
    // that and below the full 2885, so it fails if the whole listing came through.
    EXPECT_LT(browser.m_listFiles.GetItemCount(), 100000 / 40);
    EXPECT_EQ(browser.Enabled(), 0);
}

TEST_F(FtpListing, LargeFileSizesAreReadFromTheListReply)
{
    FtpPeerOptions options;
    options.listText = Line("5000000001", "big.iso") + Line("6000000000", "xbig.iso") + Line("12", "small");
    Ftp(options);
    SiteSpec site = FtpSite();
    site.savePassword = "Y";
    site.password = m_ftp->Password();
    UseSites({site});
    FakeBrowser browser;
    ASSERT_EQ(browser.ListFtpDirectory("/"), 1);
    const std::map<QString, QString> rows = browser.Rows();
    EXPECT_TRUE(rows.at("big.iso").endsWith("|5000000001"));
    EXPECT_TRUE(rows.at("xbig.iso").endsWith("|6000000000"));
    // Each large file asked the raw reply once more.
    EXPECT_EQ(m_ftp->Commands().filter(QRegularExpression("^LIST")).size(), 3);

    int64_t size = -1;
    EXPECT_EQ(GetFtpFileSizeByList(g_pFtpConnection, "/big.iso", size), 1);
    EXPECT_EQ(size, 5000000001);
    // A size not above the limit gives 0, not 12. The variable still holds 5000000001 from the
    // call before, so the 0 also shows that it is overwritten.
    EXPECT_EQ(GetFtpFileSizeByList(g_pFtpConnection, "small", size), 0);
    EXPECT_EQ(size, 0);
}

TEST_F(FtpListing, FileSizeFindsNamesWithBlanksExactly)
{
    Ftp();
    const QString home = m_ftp->Home();
    ASSERT_TRUE(QDir().mkpath(home + "/dir/d b"));
    WriteFileBytes(home + "/dir/a b.txt", "1234567");
    WriteFileBytes(home + "/dir/axb.txt", "123");
    WriteFileBytes(home + "/dir/plain.txt", "1234");
    QString error;
    std::unique_ptr<CFtpConnection> c(
        m_session.GetFtpConnection(m_ftp->Host(), m_ftp->User(), m_ftp->Password(), m_ftp->Port(), 1, error));
    ASSERT_TRUE(c) << error.toStdString();
    // Three outcomes: a size was found; there is no such file, which holds for a folder too and
    // gives no reason; or the lookup itself failed, which sets a reason. The files "a b.txt" and
    // "axb.txt" have different sizes, 7 and 3, so a blank treated as a wildcard would show up.
    struct Case {
        const char* path;
        int result;
        int64_t size;
        bool error;
    } cases[] = {
        {"/dir/a b.txt", 1, 7, false},
        {"/dir/axb.txt", 1, 3, false},
        {"/dir/d b", 0, -1, false},
        {"/dir/missing", 0, -1, false},
        {"plain.txt", 1, 4, false},  // in the current directory
        {"/missing dir/a b.txt", 0, -1, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.path);
        int64_t size = -1;
        QString why;
        EXPECT_EQ(GetFtpFileSize(c.get(), k.path, size, &why), k.result);
        EXPECT_EQ(size, k.size);
        // An empty reason with result 0 means "not there". A caller can tell that from a folder
        // that could not be entered, where the reason is filled in.
        EXPECT_EQ(!why.isEmpty(), k.error) << why.toStdString();
    }
}

}  // namespace
