// Find in files on its worker, without windows: the filter, the walk of a
// tree with links and special files, the lines against grep's, ZIP
// archives (safe unpacking, nesting, damage) and Stop inside a large file.

#include "tests/support/text_locale.h"
#include "search/find_in_files.h"

#include "core/batch_job.h"
#include "core/output_queue.h"
#include "core/search_flags.h"
#include "platform/message_box.h"
#include "search/regular_parser.h"
#include "search/search_history.h"
#include "platform/native_path.h"

#include "tests/editor/editor_pool_environment.h"
#include "tests/editor/text_window_fixture.h"
#include "tests/support/file_bytes.h"
#include "tests/support/sandbox_home.h"
#include "tests/support/unprivileged.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <zip.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// GoogleTest finds this through argument-dependent lookup, so it has to be in the global namespace
// with QString and outside the unnamed one below. The quotes make empty strings and trailing
// blanks visible in a failed comparison, and RowPaths and the hit lines can contain both.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// A copy of one entry of the job's result list, taken because the job is local to Run and ends
// with it. strDetail holds the reason for a failure and is empty for a file that was searched
// normally.
struct Row {
    int bSuccess;
    QString strPath;
    QString strDetail;
};

// What is left of a run once its job is gone. nTotal counts matches, not lines: "betabeta beta"
// adds 3 to it but one entry to hitLines. nFiles can be smaller than rows.size(), because a file
// that could not be opened has a row but is not counted.
struct RunResult {
    std::vector<Row> rows;
    QStringList lines;     // every queued line
    QStringList hitLines;  // the "path[n]: text" lines
    int64_t nTotal = 0;
    int nFiles = 0;
};

// What the dialog would be told.
class FakeProgress : public CBatchProgress {
public:
    void SetStatusText(const QString& text) override
    {
        std::lock_guard lock(m_mutex);
        statuses << text;
    }
    void SetProgressPercent(int percent) override
    {
        std::lock_guard lock(m_mutex);
        percents.push_back(percent);
        // The hook runs while m_mutex is held, and std::mutex is not recursive, so a hook must not
        // call SetStatusText or SetProgressPercent on the same object.
        if (onPercent)
            onPercent(percent);
    }
    void RefreshResultList() override {}
    void SetFinished() override { finished = 1; }

    std::mutex m_mutex;
    QStringList statuses;
    std::vector<int> percents;
    std::function<void(int)> onPercent;
    std::atomic<int> finished{0};
};

class FindInFiles : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Pins the ANSI code page so that reading bytes without a mark does not depend on the
        // machine's own settings. The variable is set ahead of the reset so that anything worked
        // out afterwards sees it.
        setenv("CORVANTIS_ANSI_CODEPAGE", "1252", 1);
        ResetAnsiCodePageForTests();
        InitFileTypeDefaults();
        textwindow::UseTestWidths();
    }

    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // The sandbox home lies beside m_root and not inside it, so files written there cannot
        // turn up as extra rows when a test searches the whole of m_root.
        UseSandboxHome(m_dir.path() + "/home");
        m_root = m_dir.path() + "/t";
        QDir().mkpath(m_root);
        // Answers every box with IDOK and keeps its text, so a run needs no window and a test can
        // assert that no box was raised. The lock allows for boxes raised from another thread.
        SetMessageBoxHandler([this](const QString& text, const QString&, unsigned) {
            std::lock_guard lock(m_messageMutex);
            m_messages << text;
            return IDOK;
        });
        g_nZipFileOption = 0;
        SetCancelRequested(0);
    }

    void TearDown() override
    {
        // The handler captures this, so it must be replaced before the fixture is destroyed. The
        // lines after it put back process-wide state that would otherwise reach the next test.
        SetMessageBoxHandler({});
        g_bQueueOutputLines.store(0);
        ClearQueuedOutputLines();
        FreeSearchHistories();
        g_regularParser.Reset();
        g_nSearchFlags = 0;
        g_nZipFileOption = 0;
        SetCancelRequested(0);
    }

    QString P(const QString& rel) const { return m_root + "/" + rel; }

    // Makes the parent folders first, so a test can name a nested path straight away. A failed
    // ASSERT here leaves only Write: the test is marked as failed but carries on in its caller.
    void Write(const QString& rel, const QByteArray& data)
    {
        QDir().mkpath(QFileInfo(P(rel)).path());
        QFile f(P(rel));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(data), data.size());
    }

    // Records the find text as the panel does, then runs the worker here.
    RunResult Run(const QString& strItems, const QString& strFind, int nFlags = FR_MATCH_CASE,
                  const QString& strFilter = "*.*", CBatchProgress* pProgress = nullptr,
                  std::function<void(PARAM_FTP&)> fnBefore = {})
    {
        FreeSearchHistories();
        // The find text is not passed to SetUpFindReplaceJob below, so the history entry is what
        // carries it to the worker. Clearing the histories first leaves this entry as the only
        // one, and it must be recorded before the worker starts.
        RecordSearchHistory(nullptr, (nFlags & FR_HEX_MODE) != 0, strFind, QString(), strItems, strFilter);
        g_nSearchFlags = nFlags;
        g_regularParser.Reset();
        if (nFlags & FR_REGULAR_EXPRESSION)
            g_regularParser.ParseRegularExpression(strFind);
        PARAM_FTP job;
        job.BeginJob();
        // Hex mode is masked out of the job's own flags. It is conveyed by g_nSearchFlags and by
        // the history entry, both of which are set above from the full nFlags.
        SetUpFindReplaceJob(job, strItems, strFilter, 1, uint32_t(nFlags & ~FR_HEX_MODE));
        job.m_pStatusDialog = pProgress;
        g_nTotalMatches = 0;
        g_bQueueOutputLines.store(1);
        ClearQueuedOutputLines();
        // The last chance to reach the job before Run blocks in the worker. The reference is valid
        // only until Run returns, because the job is a local variable.
        if (fnBefore)
            fnBefore(job);
        // Called directly and not on a new thread, so the queued lines, the rows and the totals
        // are read below after the worker function has returned.
        FindReplaceInFilesThread(&job);
        RunResult r;
        r.lines = TakeQueuedOutputLines();
        g_bQueueOutputLines.store(0);
        // Hit lines are recognised by the "]: " after the line number. Lines that begin with "- "
        // are left out even if they contain it, and the summary lines do not have it.
        for (const QString& l : r.lines)
            if (!l.startsWith("- ") && l.contains("]: "))
                r.hitLines << l;
        for (int i = 0; i < job.m_lstResults.GetCount(); ++i) {
            const PARAM_FTP_RESULT* p = job.m_lstResults.GetAt(i);
            // These checks hold for every run of every test. They are EXPECT and not ASSERT
            // because a fatal assertion can only be used in a function that returns void.
            EXPECT_EQ(p->m_strRemoteFile, p->m_strComments);
            if (p->m_strResult != "Skipped") {
                EXPECT_EQ(p->m_strResult, p->m_bSuccess ? "Success" : "Failure");
            }
            r.rows.push_back({p->m_bSuccess, p->m_strLocalFile, p->m_strComments});
        }
        r.nTotal = g_nTotalMatches;
        r.nFiles = job.m_nFileCount.load();
        EXPECT_TRUE(job.m_bFinished.load());
        return r;
    }

    // Cuts m_root and its slash: with m_root "/r", "/r/n1/a" becomes "n1/a". A row for a bare name
    // is shorter than the cut and becomes an empty string. Sorting removes the dependence on walk
    // order, while duplicates stay, so a file searched twice is noticed.
    QStringList RowPaths(const RunResult& r) const
    {
        QStringList out;
        for (const Row& row : r.rows)
            out << row.strPath.mid(m_root.size() + 1);
        out.sort();
        return out;
    }

    static QString Shell(const QString& command)
    {
        QString out;
        FILE* p = popen(command.toLocal8Bit().constData(), "r");
        if (!p)
            return out;
        char buf[4096];
        size_t n;
        QByteArray all;
        // All the bytes are gathered before decoding, since a UTF-8 sequence may straddle two
        // 4096-byte reads. The exit status is not looked at: a command that finds nothing and one
        // that fails both give whatever they printed, possibly an empty string.
        while ((n = fread(buf, 1, sizeof buf, p)) > 0)
            all.append(buf, qsizetype(n));
        pclose(p);
        return QString::fromUtf8(all);
    }

    // grep's "path:n:text" lines as "path[n]: text", line ends dropped.
    QSet<QString> GrepLines(const QString& args) const
    {
        QSet<QString> out;
        for (QString l : Shell("LC_ALL=C grep -rn " + args + " '" + m_root + "'").split('\n', Qt::SkipEmptyParts)) {
            if (l.endsWith('\r'))
                l.chop(1);
            // The search starts past the root, so a colon in the temporary path is not taken for a
            // separator. With m_root "/r", "/r/a.txt:4:x: y" gives a = 8 and b = 10, hence
            // "/r/a.txt[4]: x: y"; later colons stay in the text.
            const qsizetype a = l.indexOf(':', m_root.size());
            const qsizetype b = l.indexOf(':', a + 1);
            out << l.left(a) + "[" + l.mid(a + 1, b - a - 1) + "]: " + l.mid(b + 1);
        }
        return out;
    }

    // A set ignores the order in which files are walked, but it also merges equal lines, so the
    // tests check nTotal separately. Trailing blanks are stripped here but not in GrepLines, so
    // test data must not have lines that end in spaces.
    static QSet<QString> AsSet(QStringList lines)
    {
        QSet<QString> out;
        for (QString& l : lines) {
            while (l.endsWith(' ') || l.endsWith('\r'))
                l.chop(1);
            out << l;
        }
        return out;
    }

    QTemporaryDir m_dir;
    QString m_root;
    std::mutex m_messageMutex;
    QStringList m_messages;
};

TEST_F(FindInFiles, FiltersAndPathLists)
{
    struct Case {
        const char* filter;
        int nFlags;
        std::vector<const char*> taken;
    };
    const std::vector<const char*> names = {"a.cpp", "b.H", "c.txt", "a.TXT", "b.tar.txt", "x.TAR.GZ", "x.tgz",
                                            "noext"};
    // The part before the dot does not count, so "x.*" takes every name just as "*.*" does.
    // Compound endings are matched from the end of the name: "*.txt" takes b.tar.txt, and
    // "*.tar.gz" takes x.TAR.GZ but not x.tgz.
    const std::vector<Case> cases = {
        {"*.*", 0, {"a.cpp", "b.H", "c.txt", "a.TXT", "b.tar.txt", "x.TAR.GZ", "x.tgz", "noext"}},
        {"", 0, {"a.cpp", "b.H", "c.txt", "a.TXT", "b.tar.txt", "x.TAR.GZ", "x.tgz", "noext"}},
        {"x.*", 0, {"a.cpp", "b.H", "c.txt", "a.TXT", "b.tar.txt", "x.TAR.GZ", "x.tgz", "noext"}},
        {"*.*", FR_EXCLUDE_FILE_TYPES, {}},
        {"x.*", FR_EXCLUDE_FILE_TYPES, {}},
        {"*.cpp; *.H", 0, {"a.cpp", "b.H"}},
        {"*.txt", 0, {"c.txt", "a.TXT", "b.tar.txt"}},
        {"*.tar.gz", 0, {"x.TAR.GZ"}},
        {"*.txt;*.gz", FR_EXCLUDE_FILE_TYPES, {"a.cpp", "b.H", "x.tgz", "noext"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter);
        QStringList types;
        SplitFileTypeFilter(c.filter, types);
        std::vector<const char*> taken;
        // The comparison inverts the answer when types are excluded. For a.cpp against TXT and GZ
        // the match is false; with the exclude flag, false != true holds and the file is taken,
        // without the flag it is not.
        for (const char* name : names)
            if (MatchesExtensionList(QString("/d/") + name, types) != ((c.nFlags & FR_EXCLUDE_FILE_TYPES) != 0))
                taken.push_back(name);
        EXPECT_EQ(std::vector<std::string>(taken.begin(), taken.end()),
                  std::vector<std::string>(c.taken.begin(), c.taken.end()));
    }
    QStringList types;
    // Blanks and empty items are dropped, a leading "*." is removed, a bare "h" is accepted as an
    // extension, and the result is in upper case.
    SplitFileTypeFilter(" *.cpp ; h;;*.tar.gz", types);
    EXPECT_EQ(types, QStringList({"CPP", "H", "TAR.GZ"}));
    // The name ends in the letters of the extension but has no dot before them, so it must not
    // match. An empty list, in the next check, matches every name.
    EXPECT_FALSE(MatchesExtensionList("/d/notxt", {"TXT"}));
    EXPECT_TRUE(MatchesExtensionList("/d/a.", {}));

    QStringList paths;
    // Trailing slashes go, except that "/" alone stays the root folder. A backslash is an ordinary
    // character in a Unix name and is kept.
    SplitPathList("  /home/a/ ;; /b ;  /  ;x\\", paths);
    EXPECT_EQ(paths, QStringList({"/home/a", "/b", "/", "x\\"}));

    // Excluding every type searches nothing: 0 files.
    Write("a.txt", "beta\n");
    const RunResult r = Run(m_root, "beta", FR_MATCH_CASE | FR_EXCLUDE_FILE_TYPES, "*.*");
    EXPECT_TRUE(r.rows.empty());
    EXPECT_EQ(r.lines.last(), "Find 0 occurrences of \"beta\" in 0 files.");
}

TEST_F(FindInFiles, EveryRegularFileOnceThroughLinksAndSpecialFiles)
{
    Write(".dot", "beta\n");
    Write("n1/n2/deep.txt", "x beta\n");
    Write("empty", "");
    Write("top.txt", "none\n");
    // Both folder links make cycles: n1/up leads back to the root and n1/n2/loop to n1. A walk
    // that followed them without remembering visited folders would not end, or would list deep.txt
    // repeatedly. flink leads to a file and has a row of its own.
    ASSERT_EQ(symlink("..", P("n1/up").toLocal8Bit().constData()), 0);
    ASSERT_EQ(symlink(P("n1").toLocal8Bit().constData(), P("n1/n2/loop").toLocal8Bit().constData()), 0);
    ASSERT_EQ(symlink("n1/n2/deep.txt", P("flink").toLocal8Bit().constData()), 0);
    ASSERT_EQ(symlink("nowhere", P("dangling").toLocal8Bit().constData()), 0);
    // Opening a FIFO for reading blocks until a writer appears, so the walk has to pass it over.
    // It gets no row at all.
    ASSERT_EQ(mkfifo(P("fifo").toLocal8Bit().constData(), 0600), 0);

    // Bare names are looked up in the working folder.
    const QString cwd = QDir::currentPath();
    // The bare names depend on this folder, which is put back right after the run, before any
    // assertion can leave the test. n1 repeats what m_root already covers and adds no rows; nosuch
    // and the missing path add none either.
    ASSERT_TRUE(QDir::setCurrent(m_root));
    const RunResult r = Run(m_root + "; top.txt; n1; nosuch; " + m_root + "/missing/path", "beta");
    QDir::setCurrent(cwd);

    // The bare file name gives a row of its own; the link that leads nowhere
    // a failure row.
    EXPECT_EQ(RowPaths(r), QStringList({"", ".dot", "dangling", "empty", "flink", "n1/n2/deep.txt", "top.txt"}));
    EXPECT_EQ(std::count_if(r.rows.begin(), r.rows.end(), [](const Row& row) { return row.strPath == "top.txt"; }), 1);
    for (const Row& row : r.rows) {
        const bool bDangling = row.strPath.endsWith("/dangling");
        EXPECT_EQ(row.bSuccess, !bDangling) << row.strPath.toStdString();
        if (bDangling) {
            EXPECT_EQ(row.strDetail, "Failed to open file");
        }
    }
    // The three matches are in .dot, in n1/n2/deep.txt and in the same text again through flink.
    // The six files are the seven rows less dangling.
    EXPECT_EQ(r.nTotal, 3);
    EXPECT_EQ(r.nFiles, 6);
    EXPECT_EQ(r.lines.last(), "Find 3 occurrences of \"beta\" in 6 files.");
}

TEST_F(FindInFiles, LinesEqualGrepsAsSets)
{
    Write("a.txt", "alpha beta\nBeta a12; x a3;\nnothing\nbetabeta beta\n");
    // UTF-8 (told apart from ANSI by its three-byte sequences).
    Write("sub/b.txt", "\xE4\xB8\xAD\xE6\x96\x87 beta\n\xE4\xB8\xAD" "BETA\n");
    Write("sub/deeper/c.log", "line beta\r\nno\r\nbeta a0;\r\n");
    Write(".hidden", "beta hidden a77;\n");

    struct Case {
        const char* name;
        const char* find;
        int nFlags;
        const char* grepArgs;
    };
    const std::vector<Case> cases = {
        {"match case", "beta", FR_MATCH_CASE, "-F beta"},
        {"any case", "beta", 0, "-iF beta"},
        {"pattern", "a[0-9]+;", FR_MATCH_CASE | FR_REGULAR_EXPRESSION, "-E 'a[0-9]+;'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult r = Run(m_root, c.find, c.nFlags);
        EXPECT_EQ(AsSet(r.hitLines), GrepLines(c.grepArgs));
        // grep -o prints each match on a line of its own, so wc counts matches and not lines.
        // Matching case, "beta" occurs 8 times on 6 lines, 4 of them in a.txt: one on its first
        // line and three on its last.
        const QString count =
            Shell("LC_ALL=C grep -ro " + QString(c.grepArgs) + " '" + m_root + "' | wc -l").trimmed();
        EXPECT_EQ(r.nTotal, count.toLongLong());
        // A file without a match still gets a row: the pattern finds nothing in sub/b.txt, yet
        // there are four rows.
        EXPECT_EQ(r.rows.size(), 4u);
    }

    // A UTF-16 LE file with a mark: by its text, and by its bytes in hex mode.
    QByteArray u16("\xFF\xFE", 2);
    // Writes each code unit with its low byte first, so "be" is stored as 62 00 65 00. The hex
    // search for those four bytes therefore finds one match, while 62 65 finds none because a zero
    // byte lies between the letters.
    for (char16_t ch : std::u16string(u"gamma beta\r\n"))
        u16 += QByteArray(1, char(ch & 0xFF)) + QByteArray(1, char(ch >> 8));
    Write("w/u16.txt", u16);
    RunResult r = Run(P("w"), "beta");
    EXPECT_EQ(r.hitLines, QStringList({P("w/u16.txt") + "[1]: gamma beta"}));
    r = Run(P("w"), "62 00 65 00", FR_MATCH_CASE | FR_HEX_MODE);
    EXPECT_EQ(r.nTotal, 1);
    r = Run(P("w"), "62 65", FR_MATCH_CASE | FR_HEX_MODE);
    EXPECT_EQ(r.nTotal, 0);
}

TEST_F(FindInFiles, TextWithoutAMarkIsReadAsUtf8InAUtf8Locale)
{
    ScopedTextLocale locale(nullptr);
    Write("m/greek.txt", "\xCE\x9A\xCE\xB1\xCE\xBB\xCE\xB7\xCE\xBC\xCE\xAD\xCF\x81\xCE\xB1 world\n");
    // E9 followed by a space is not valid UTF-8, so this file cannot be read the way greek.txt is.
    // The expected line shows its bytes read as single-byte characters.
    Write("m/latin.txt", "caf\xE9 \xFC\n");
    RunResult r = Run(P("m"), QStringLiteral("Καλημέρα"));
    EXPECT_EQ(r.hitLines, QStringList({P("m/greek.txt") + QStringLiteral("[1]: Καλημέρα world")}));
    r = Run(P("m"), QStringLiteral("café ü"));
    EXPECT_EQ(r.hitLines, QStringList({P("m/latin.txt") + QStringLiteral("[1]: café ü")}));
}

TEST_F(FindInFiles, TooLongFindTextFailsTheFile)
{
    // 4,000 CJK characters are 12,000 bytes in this UTF-8 file.
    Write("a.txt", "\xEF\xBB\xBF" "beta\n");
    const RunResult r = Run(m_root, QString(4000, QChar(0x4E2D)));
    ASSERT_EQ(r.rows.size(), 1u);
    EXPECT_FALSE(r.rows[0].bSuccess);
    EXPECT_EQ(r.rows[0].strDetail, "Searched string is too long!");
    EXPECT_EQ(r.nFiles, 0);
}

// ---- ZIP archives ----

// An archive written by libzip: (name, bytes) entries, and symbolic links.
void WriteZip(const QString& path, const std::vector<std::pair<std::string, std::string>>& files,
              const std::vector<std::pair<std::string, std::string>>& links = {})
{
    int error = 0;
    zip_t* z = zip_open(path.toLocal8Bit().constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(z, nullptr);
    auto add = [&](const std::string& name, const std::string& data) -> zip_int64_t {
        // The last argument of zip_source_buffer hands the copy to libzip, which releases it with
        // free, so it must come from malloc. The extra byte keeps an empty entry from asking for
        // zero bytes, for which malloc may return null.
        void* copy = malloc(data.size() + 1);
        memcpy(copy, data.data(), data.size());
        zip_source_t* s = zip_source_buffer(z, copy, data.size(), 1);
        return zip_file_add(z, name.c_str(), s, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    };
    for (const auto& f : files)
        ASSERT_GE(add(f.first, f.second), 0) << f.first;
    for (const auto& l : links) {
        const zip_int64_t i = add(l.first, l.second);
        ASSERT_GE(i, 0);
        // A link in an archive is an ordinary entry whose data is the target path. Only the Unix
        // mode in the upper 16 bits of the external attributes marks it as a link, hence the
        // shift.
        zip_file_set_external_attributes(z, zip_uint64_t(i), 0, ZIP_OPSYS_UNIX, (S_IFLNK | 0777u) << 16);
    }
    // libzip writes the archive only when it is closed, so the file does not exist in full before
    // this call succeeds.
    ASSERT_EQ(zip_close(z), 0);
}

TEST_F(FindInFiles, ZipArchivesByOption)
{
    Write("src/in.txt", "beta zip\n");
    Write("src/sub/in2.txt", "beta\n");
    QDir().mkpath(P("z"));
    // The -0 option stores the entries uncompressed, so the text can be found in the archive's raw
    // bytes under option 0. Changing into src first makes the entry names relative, such as
    // sub/in2.txt.
    ASSERT_EQ(std::system(("cd '" + P("src") + "' && zip -q -0 -r '" + P("z/a.zip") + "' .").toLocal8Bit().constData()),
              0);
    const QString unpack = P("z/a.zip$CV.UNZIP");

    // 0: the archive's bytes.
    g_nZipFileOption = 0;
    RunResult r = Run(P("z"), "beta zip");
    EXPECT_EQ(RowPaths(r), QStringList({"z/a.zip"}));
    EXPECT_EQ(r.nTotal, 1);

    // 1: a row per entry, the folder removed afterwards.
    g_nZipFileOption = 1;
    r = Run(P("z"), "beta");
    EXPECT_EQ(RowPaths(r), QStringList({"z/a.zip", "z/a.zip$CV.UNZIP/in.txt", "z/a.zip$CV.UNZIP/sub/in2.txt"}));
    EXPECT_EQ(r.nTotal, 2);
    EXPECT_FALSE(QFileInfo::exists(unpack));

    // 2: kept, and a second run reuses it without giving its files two rows.
    g_nZipFileOption = 2;
    // The steps from here on share the folder this run leaves behind, so their order matters.
    r = Run(P("z"), "beta");
    EXPECT_EQ(r.rows.size(), 3u);
    EXPECT_TRUE(QFileInfo::exists(unpack + "/sub/in2.txt"));
    r = Run(P("z"), "beta");
    EXPECT_EQ(RowPaths(r), QStringList({"z/a.zip", "z/a.zip$CV.UNZIP/in.txt", "z/a.zip$CV.UNZIP/sub/in2.txt"}));
    // Option 1 keeps a folder it did not make.
    g_nZipFileOption = 1;
    Run(P("z"), "beta");
    EXPECT_TRUE(QFileInfo::exists(unpack + "/in.txt"));
    // Filtered out, the archive is not unpacked and its old folder is an
    // ordinary folder.
    r = Run(P("z"), "beta", FR_MATCH_CASE, "*.txt");
    EXPECT_EQ(RowPaths(r), QStringList({"z/a.zip$CV.UNZIP/in.txt", "z/a.zip$CV.UNZIP/sub/in2.txt"}));
}

TEST_F(FindInFiles, HostileDamagedEmptyAndNestedArchives)
{
    const QString outside = m_dir.path() + "/outside";
    QDir().mkpath(outside);
    QDir().mkpath(P("h"));
    // Two names climb out of the unpack folder, one is absolute, and both links point into a
    // folder that really exists, so anything written there would be seen. Only ok.txt may be
    // unpacked; the archive's own row still succeeds.
    WriteZip(P("h/evil.zip"), {{"../escaped.txt", "beta"}, {"../../escaped2.txt", "beta"},
                               {(outside + "/abs.txt").toStdString(), "beta"}, {"ok.txt", "beta"}},
             {{"link", outside.toStdString()}, {"flink", (outside + "/target.txt").toStdString()}});
    Write("h/bad.zip", "PK\x03\x04 this is not an archive at all");
    // Four signature bytes and 18 zero bytes form the 22-byte end record, which by itself is a
    // valid archive without entries. Its row therefore succeeds. The zeros are added by count
    // because a plain literal would end at the first one.
    Write("h/empty.zip", QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0'));
    g_nZipFileOption = 2;
    RunResult r = Run(P("h"), "beta");
    EXPECT_EQ(RowPaths(r), QStringList({"h/bad.zip", "h/empty.zip", "h/evil.zip", "h/evil.zip$CV.UNZIP/ok.txt"}));
    for (const Row& row : r.rows) {
        const bool bBad = row.strPath.endsWith("bad.zip");
        EXPECT_EQ(row.bSuccess, bBad ? 0 : 1) << row.strPath.toStdString();
        EXPECT_EQ(row.strDetail, bBad ? "Failed to open file" : "");
    }
    EXPECT_FALSE(QFileInfo::exists(P("h/bad.zip$CV.UNZIP")));
    EXPECT_FALSE(QFileInfo::exists(P("escaped.txt")));
    EXPECT_FALSE(QFileInfo::exists(m_root + "/../escaped2.txt"));
    EXPECT_TRUE(QDir(outside).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System).isEmpty());
    EXPECT_EQ(QDir(P("h/evil.zip$CV.UNZIP")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System),
              QStringList({"ok.txt"}));

    // Archives nested deeper than eight are searched as bytes: the run ends.
    const QString nest = P("n");
    QDir().mkpath(nest);
    WriteZip(nest + "/l0.zip", {{"leaf.txt", "beta"}});
    // Each archive wraps the one before it as inner.zip, so l10.zip contains a chain of ten more.
    // The eighth below it is l2.zip; it is searched as bytes, so l1.zip, l0.zip and leaf.txt get
    // no rows.
    for (int i = 1; i <= 10; ++i) {
        QFile prev(nest + QString("/l%1.zip").arg(i - 1));
        ASSERT_TRUE(prev.open(QIODevice::ReadOnly));
        const QByteArray bytes = prev.readAll();
        WriteZip(nest + QString("/l%1.zip").arg(i), {{"inner.zip", bytes.toStdString()}});
    }
    // Only l10.zip may stay, since each of the others would start a chain of its own and add rows.
    for (int i = 0; i < 10; ++i)
        QFile::remove(nest + QString("/l%1.zip").arg(i));
    g_nZipFileOption = 1;
    r = Run(nest, "beta");
    // The outer archive and the seven below it are unpacked; the eighth
    // below is searched as bytes, and its row ends the chain.
    EXPECT_EQ(r.rows.size(), 9u);
    for (const Row& row : r.rows)
        EXPECT_TRUE(row.bSuccess);
    EXPECT_EQ(r.nTotal, 0);
    EXPECT_EQ(QDir(nest).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList({"l10.zip"}));
}

// ---- Stop and damage inside large files ----

void MakeSparse(const QString& path, int64_t nSize, const QByteArray& tail = {})
{
    const int fd = open(path.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    // Sets the length without writing data. The file reads as zeros and is made at once even at a
    // gigabyte; a tail then overwrites its last bytes, so the length stays nSize.
    ASSERT_EQ(ftruncate(fd, nSize), 0);
    if (!tail.isEmpty()) {
        ASSERT_EQ(pwrite(fd, tail.constData(), size_t(tail.size()), nSize - tail.size()), tail.size());
    }
    close(fd);
}

TEST_F(FindInFiles, StopInsideAGigabyteFileEndsWithinASecond)
{
    QDir().mkpath(P("big"));
    MakeSparse(P("big/1.bin"), int64_t(1) << 30);
    Write("big/2.txt", "beta\n");
    for (int nFlags : {int(FR_MATCH_CASE), FR_MATCH_CASE | FR_HEX_MODE, FR_MATCH_CASE | FR_REGULAR_EXPRESSION}) {
        SCOPED_TRACE(nFlags);
        FakeProgress progress;
        std::chrono::steady_clock::time_point tStop;
        RunResult r;
        std::thread stopper;
        r = Run(P("big/1.bin") + ";" + P("big/2.txt"), nFlags & FR_HEX_MODE ? "62 65" : "beta", nFlags, "*.*",
                &progress, [&](PARAM_FTP& job) {
                    // Run blocks the test thread until the worker is done, so the request has to
                    // come from another thread. The delay gives the scan time to get well into the
                    // first file.
                    stopper = std::thread([&job, &tStop] {
                        std::this_thread::sleep_for(std::chrono::milliseconds(300));
                        // The time is taken before the flags are set, so the measured interval
                        // covers the whole reaction to the request.
                        tStop = std::chrono::steady_clock::now();
                        job.m_bStop.store(1);
                        SetCancelRequested(1);
                    });
                });
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - tStop).count();
        stopper.join();
        // The cancel request is global and would still stand when the next mode starts, unlike
        // m_bStop, which belongs to a job that is already gone.
        SetCancelRequested(0);
        EXPECT_LT(seconds, 1.0);
        // The run ends after the file in hand; the next is only listed.
        EXPECT_EQ(RowPaths(r), QStringList({"big/1.bin", "big/2.txt"}));
        ASSERT_EQ(r.rows.size(), 2u);
        EXPECT_EQ(r.rows[1].strDetail, "Not done: the run was stopped.");
        EXPECT_TRUE(r.lines.contains("The operation was stopped unfinished."));
        EXPECT_EQ(r.lines.mid(r.lines.size() - 3),
                  QStringList({"Find 0 occurrences of \"" + QString(nFlags & FR_HEX_MODE ? "be" : "beta") +
                                   "\" in 1 files.",
                               "The run was stopped: 1 files not done.", P("big/2.txt")}));
        // A file of 64 MB or more shows its progress.
        EXPECT_FALSE(progress.percents.empty());
        // The last report is 100 even though the scan was stopped partway.
        EXPECT_EQ(progress.percents.back(), 100);
    }
}

TEST_F(FindInFiles, AFileCutShortDuringItsSearchFailsOnlyItself)
{
    QDir().mkpath(P("cut"));
    // 80 MB is above the size from which progress is shown, which is what makes the hook below
    // fire. The only match is in the last five bytes, and the cut to 1 MB removes it.
    MakeSparse(P("cut/1.bin"), int64_t(80) << 20, "beta\n");
    Write("cut/2.txt", "beta\n");
    FakeProgress progress;
    // Another process truncates the file once the scan is under way.
    progress.onPercent = [this](int nPercent) {
        if (nPercent > 0 && nPercent < 100)
            truncate(P("cut/1.bin").toLocal8Bit().constData(), 1 << 20);
    };
    const RunResult r = Run(P("cut/1.bin") + ";" + P("cut/2.txt"), "beta", FR_MATCH_CASE, "*.*", &progress);
    EXPECT_EQ(RowPaths(r), QStringList({"cut/1.bin", "cut/2.txt"}));
    EXPECT_TRUE(r.hitLines.contains(P("cut/2.txt") + "[1]: beta"));
    for (const Row& row : r.rows)
        EXPECT_EQ(row.bSuccess, row.strPath.endsWith("1.bin") ? 0 : 1) << row.strPath.toStdString();
    // The file's row reports the failed read, never a box of its own.
    ASSERT_EQ(r.rows.size(), 2u);
    // Rows follow the order of the path list, so the first one belongs to the file that was cut.
    EXPECT_EQ(r.rows[0].strDetail, QString::fromLocal8Bit(strerror(EIO)));
    std::lock_guard lock(m_messageMutex);
    EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join('\n').toStdString();
}

// Names that are not UTF-8, one of them beside the name its bytes would be
// shown as: each file is searched once under its own name, and the lines
// are grep's, names byte for byte.
TEST_F(FindInFiles, NamesThatAreNotUtf8AreEachSearchedOnce)
{
    const QByteArray root = QFile::encodeName(m_root);
    const ByteNamedTreeRemover remove{m_root};
    // A lone E9 byte and the three bytes EF BF BD would both be displayed as the replacement
    // character, so a walk keyed by displayed names would confuse the two caf files. The same goes
    // for the names ending in FF and FE.
    const std::vector<std::pair<QByteArray, QByteArray>> files = {
        {"/caf\xE9.txt", "beta one\n"}, {"/caf\xEF\xBF\xBD.txt", "beta two\nbeta\n"}, {"/n\xFF", "x beta\n"},
        {"/n\xFE", "none\n"},           {"/d\xE9/x\xFF", "beta deep\n"},
    };
    ASSERT_EQ(mkdir((root + "/d\xE9").constData(), 0755), 0);
    for (const auto& [rel, bytes] : files)
        WriteNativeFile(root + rel, bytes);

    const RunResult r = Run(m_root, "beta");
    QSet<QByteArray> searched;
    for (const Row& row : r.rows) {
        EXPECT_TRUE(row.bSuccess) << row.strDetail.toStdString();
        // Paths are turned back into bytes before they are compared, so two files with the same
        // displayed name still count as different, and a true duplicate is caught.
        EXPECT_FALSE(searched.contains(PathToNative(row.strPath)));
        searched << PathToNative(row.strPath);
    }
    QSet<QByteArray> expected;
    for (const auto& file : files)
        expected << root + file.first;
    EXPECT_EQ(searched, expected);
    EXPECT_EQ(r.nFiles, 5);

    QSet<QString> grep;
    // Shell is not used here because it takes and returns decoded text. The root, the line
    // splitting and the file names are handled as bytes, and PathFromNative then gives the names
    // the same form as in the hit lines.
    FILE* p = popen(("LC_ALL=C grep -rn -F beta '" + root + "'").constData(), "r");
    ASSERT_NE(p, nullptr);
    QByteArray all;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;)
        all.append(buf, qsizetype(n));
    pclose(p);
    for (const QByteArray& line : all.split('\n')) {
        if (line.isEmpty())
            continue;
        const qsizetype a = line.indexOf(':', root.size());
        const qsizetype b = line.indexOf(':', a + 1);
        grep << PathFromNative(line.left(a)) + "[" + QString::fromLatin1(line.mid(a + 1, b - a - 1)) +
                    "]: " + QString::fromUtf8(line.mid(b + 1));
    }
    EXPECT_EQ(AsSet(r.hitLines), grep);
    EXPECT_EQ(r.nTotal, 5);
}

// A folder the user cannot list is a failure row naming it; nothing in it
// is searched and the files beside it are.
TEST_F(FindInFiles, AFolderThatCannotBeListedIsAFailureRow)
{
    Write("ok.txt", "beta\n");
    Write("locked/in.txt", "beta\n");
    // QTemporaryDir makes its folder accessible to its owner only, so another user could not pass
    // through it to m_root.
    ASSERT_EQ(chmod(QFile::encodeName(m_dir.path()).constData(), 0755), 0);
    const QByteArray locked = QFile::encodeName(P("locked"));
    if (!UnprivilegedCanReach(QFile::encodeName(m_root)))
        GTEST_SKIP() << "the unprivileged user cannot reach the temporary folder";
    ASSERT_EQ(chmod(locked.constData(), 0), 0);
    QByteArray packed;
    // Root can list a folder whatever its mode, so the search must run as an ordinary user. Its
    // results come back as bytes: one line per row with success, path and detail, then the total
    // without a line end.
    const bool bRan = RunUnprivileged(
        [this] {
            QByteArray out;
            const RunResult r = Run(m_root, "beta");
            for (const Row& row : r.rows)
                out += QByteArray::number(row.bSuccess) + ' ' + row.strPath.toUtf8() + ' ' + row.strDetail.toUtf8() +
                       '\n';
            return out + QByteArray::number(r.nTotal);
        },
        packed);
    // The mode is put back before any skip or comparison can leave the test, so that the temporary
    // folder can be removed.
    ASSERT_EQ(chmod(locked.constData(), 0755), 0);
    if (!bRan)
        GTEST_SKIP() << "no unprivileged user";
    QStringList lines = QString::fromUtf8(packed).split('\n');
    EXPECT_EQ(lines.takeLast(), "1");
    lines.sort();
    EXPECT_EQ(lines, QStringList({"0 " + P("locked") + " Failed to open file", "1 " + P("ok.txt") + " "}));
}

} // namespace
