/*
 * Builds small pairs of folder trees, compares them and checks the rows, the counters and that no
 * message box came up. A test fills m_a and m_b, Run lets the job work through them on its own
 * thread into m_rows, and Rows or RowReport turns these into text or sets for the expectation.
 * Later tests take diff -rq as the measure, read through DiffReport or, for names as raw bytes,
 * ByteDiffReport. Hooks for progress and reading let a test stop a job, fail a read or cut a file
 * short at a known point.
 */
#include "compare/dir_compare.h"
#include "platform/native_path.h"
#include "tests/support/file_bytes.h"
#include "tests/support/message_recorder.h"
#include "tests/support/sandbox_home.h"
#include "tests/support/unprivileged.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

namespace {

class DirCompareTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_tmp.isValid());
        UseSandboxHome(m_tmp.path() + "/home");
        m_a = m_tmp.path() + "/a";
        m_b = m_tmp.path() + "/b";
        QDir().mkpath(m_a);
        QDir().mkpath(m_b);
    }

    // Writes a file (making its folders) with the bytes and, when given, a
    // modification time in seconds.
    static void Write(const QString& path, const QByteArray& bytes, time_t nTime = 0)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        // Closed before the time is set, since bytes still to be flushed would change the
        // modification time again.
        file.close();
        if (nTime) {
            const struct timespec times[2] = {{nTime, 0}, {nTime, 0}};
            utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0);
        }
    }

    // Runs a job on its own thread as the window does.
    void Run(const QString& first, const QString& second, int bSubdirs = 1)
    {
        m_rows.clear();
        // Tests set m_fnProgress and m_fnRead before they call Run and count on Reset to leave
        // them in place; the folders and the result list are filled in afterwards.
        m_job.Reset();
        m_job.m_strFirstDir = first;
        m_job.m_strSecondDir = second;
        m_job.m_bIncludeSubdir = bSubdirs;
        m_job.m_pResults = &m_rows;
        std::thread worker(DirCompareThreadProc, &m_job);
        // After the join the worker is gone, so the test can read the rows without a lock.
        worker.join();
        EXPECT_EQ(m_job.m_bFinished.load(), 1);
    }

    // The rows as "bits first second comment", the roots shown as A and B.
    QStringList Rows() const
    {
        // The bits read 3 for equal files, 5 for a pair that differs with equal times or could not
        // be judged, 13 and 21 for a file that is newer or alone in the first or the second
        // folder, and 37 for an error.
        QStringList out;
        for (const PARAM_RESULT& row : m_rows) {
            QString a = row.strFirstPath, b = row.strSecondPath;
            a.replace(m_a, "A");
            b.replace(m_b, "B");
            // An empty path leaves two blanks in a row, as in "21  B/x", and trimmed drops the
            // blank that an empty comment leaves at the end. Paths and comment go in through one
            // call of arg, so a % sign in a name is not taken for a place to fill.
            out << QString("%1 %2 %3 %4").arg(row.nResult).arg(a, b, row.strComment).trimmed();
        }
        return out;
    }

    QTemporaryDir m_tmp;
    QString m_a, m_b;
    PARAM_DIR_COMPARE m_job;
    DirCompareRows m_rows;
    MessageRecorder m_boxes;
};

const QString kOnly1 = "Only in the first directory.";
const QString kOnly2 = "Only in the second directory.";
const QString kReadError = "Read file error. Not sure.";

TEST_F(DirCompareTest, PairingOrderAndOneSidedFilesOverSmallTrees)
{
    struct Case {
        const char* pszName;
        std::vector<std::pair<const char*, const char*>> files;  // path under the root ("a/" or "b/"), bytes
        std::vector<const char*> dirs;                            // empty folders to make
        int bSubdirs;
        QStringList expected;
    };
    const std::vector<Case> cases = {
        {"two empty folders", {}, {}, 1, {}},
        {"names differing in case stay apart",
         {{"a/Readme.txt", "x"}, {"b/README.TXT", "x"}},
         {},
         1,
         {"21  B/README.TXT " + kOnly2, "13 A/Readme.txt  " + kOnly1}},
        {"a file against a folder of the same name",
         {{"a/data", "x"}, {"b/data/in1", "1"}, {"b/data/sub/in2", "2"}},
         {},
         1,
         {"21  B/data/in1 " + kOnly2, "21  B/data/sub/in2 " + kOnly2, "13 A/data  " + kOnly1}},
        {"without subfolders no folder gives rows",
         {{"a/data", "x"}, {"b/data/in1", "1"}, {"a/sub/f", "1"}, {"b/sub/f", "2"}},
         {"b/empty"},
         0,
         {"13 A/data  " + kOnly1}},
        {"the key order: abc.txt before abc before a, B before a",
         {{"a/abc", "1"}, {"b/abc", "1"}, {"a/abc.txt", "1"}, {"b/abc.txt", "1"}, {"a/a", "1"}, {"b/B", "1"}},
         {},
         1,
         {"21  B/B " + kOnly2, "3 A/abc.txt B/abc.txt", "3 A/abc B/abc", "13 A/a  " + kOnly1}},
        {"names holding |1 and |D pair as files",
         {{"a/a|1", "1"}, {"b/a|1", "1"}, {"a/b|D|2", "1"}, {"b/b|D|2", "1"}},
         {},
         1,
         {"3 A/a|1 B/a|1", "3 A/b|D|2 B/b|D|2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        // Files left from the case before would give rows of their own.
        QDir(m_a).removeRecursively();
        QDir(m_b).removeRecursively();
        QDir().mkpath(m_a);
        QDir().mkpath(m_b);
        for (const auto& [path, bytes] : c.files)
            Write(m_tmp.path() + "/" + path, bytes, 1000000);
        for (const char* dir : c.dirs)
            QDir().mkpath(m_tmp.path() + "/" + dir);
        Run(m_a, m_b, c.bSubdirs);
        EXPECT_EQ(Rows(), c.expected);
        int nIdentical = 0;
        for (const PARAM_RESULT& row : m_rows)
            nIdentical += (row.nResult & DIR_CMP_IDENTICAL) ? 1 : 0;
        // These cases hold no error rows, so what is not identical must be counted as different,
        // one-sided files included.
        EXPECT_EQ(m_job.m_nIdentical.load(), nIdentical);
        EXPECT_EQ(m_job.m_nDifferent.load(), int(m_rows.size()) - nIdentical);
    }
    EXPECT_TRUE(m_boxes.texts.isEmpty());
}

TEST_F(DirCompareTest, AFolderAgainstItselfAndAMissingFirstFolder)
{
    Write(m_b + "/x", "1");
    Write(m_b + "/sub/y", "22");
    Write(m_b + "/sub/deeper/z", "");

    Run(m_b, m_b + "/");
    ASSERT_EQ(m_rows.size(), 3u);
    for (const PARAM_RESULT& row : m_rows) {
        EXPECT_EQ(row.nResult, 3u);
        EXPECT_TRUE(row.strComment.isEmpty());
    }
    EXPECT_EQ(m_job.m_nIdentical.load(), 3);

    // A mistyped folder is an error of the compare, as diff -rq says "No
    // such file or directory": no file of the other side is one-sided.
    Run(m_tmp.path() + "/missing", m_b);
    ASSERT_EQ(m_rows.size(), 1u);
    EXPECT_EQ(m_rows[0].nResult, 37u);
    EXPECT_EQ(m_rows[0].strFirstPath, m_tmp.path() + "/missing");
    EXPECT_EQ(m_rows[0].strSecondPath, "");
    EXPECT_EQ(m_rows[0].strComment, "Cannot read the directory: No such file or directory");
    // The error is counted as an unreadable folder and not as a difference.
    EXPECT_EQ(m_job.m_nUnreadableDirs.load(), 1);
    EXPECT_EQ(m_job.m_nDifferent.load(), 0);
    EXPECT_TRUE(m_boxes.texts.isEmpty());
}

TEST_F(DirCompareTest, TheRootIsJoinedWithoutADoubleSlash)
{
    // Only "/" keeps its slash, as nothing would be left of it otherwise.
    EXPECT_EQ(TrimDirectoryRoot("/"), "/");
    EXPECT_EQ(TrimDirectoryRoot("/tmp/"), "/tmp");
    EXPECT_EQ(TrimDirectoryRoot("/tmp"), "/tmp");

    // "/" against an empty folder: the root's files (its links, here) are
    // one-sided rows whose paths start with a single "/".
    m_job.m_pResults = &m_rows;
    // With subfolders included the walk would go through the whole file system.
    m_job.m_bIncludeSubdir = 0;
    CompareDirectories("/", m_a, &m_job);
    ASSERT_FALSE(m_rows.empty());
    for (const PARAM_RESULT& row : m_rows) {
        EXPECT_TRUE(row.strFirstPath.startsWith('/'));
        EXPECT_FALSE(row.strFirstPath.startsWith("//"));
    }
}

TEST_F(DirCompareTest, ContentSizeAndTimesDecideTheBitsAndComment)
{
    QByteArray big(300000, 'x');
    QByteArray bigOther = big;
    // Only the last byte differs, so the job has to read both files to the end to see it.
    bigOther[299999] = 'y';
    struct Case {
        const char* pszName;
        QByteArray first, second;
        time_t nFirstTime, nSecondTime;
        uint32_t nBits;
        QString strComment;
    };
    // The times matter only when the contents differ: a pair of equal bytes gives 3 and no
    // comment, although its times lie apart.
    const std::vector<Case> cases = {
        {"last byte of 300,000 differs, second newer", big, bigOther, 1000, 2000, 21,
         "File in the second directory is more recent!"},
        {"two empty files", "", "", 1000, 2000, 3, ""},
        {"empty against non-empty, first newer", "", "x", 3000, 2000, 13, "File in the first directory is more recent!"},
        {"equal times", "abc", "abd", 5000, 5000, 5, "These two files have the same modification time!"},
        {"equal bytes, different times", "same", "same", 1000, 2000, 3, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        Write(m_a + "/f", c.first, c.nFirstTime);
        Write(m_b + "/f", c.second, c.nSecondTime);
        std::vector<int> progress;
        // The callback refers to the vector of this pass and stays in m_job, so each pass must set
        // a new one before it runs the job.
        m_job.m_fnProgress = [&progress](int n) { progress.push_back(n); };
        Run(m_a, m_b);
        ASSERT_EQ(m_rows.size(), 1u);
        EXPECT_EQ(m_rows[0].nResult, c.nBits);
        EXPECT_EQ(m_rows[0].strComment, c.strComment);
        if (c.first.size() == 300000) {
            // The steps fit pieces of 131,072 bytes that count in full: 13,107,200 / 300,000 is
            // 43, two pieces give 87, and the third gives 131 although only 37,856 bytes are left
            // for it. The closing 100 comes at the end of the pair.
            EXPECT_EQ(progress, std::vector<int>({0, 43, 87, 131, 100}));
        } else if (c.first.size() != c.second.size()) {
            EXPECT_EQ(progress, std::vector<int>({0, 100}));  // never read
        }
    }
    EXPECT_TRUE(m_boxes.texts.isEmpty());
}

TEST_F(DirCompareTest, UnreadablePairsAreReadErrorsAndTheWalkGoesOn)
{
    // A FIFO and a link to a folder are never opened for reading, and not
    // shown as errors; a link to a regular file is compared by content.
    ASSERT_EQ(mkfifo(QFile::encodeName(m_a + "/fifo").constData(), 0600), 0);
    // Opening a FIFO for reading normally waits until someone opens it for writing; nobody does
    // here, so a job that opened it that way would never end.
    ASSERT_EQ(mkfifo(QFile::encodeName(m_b + "/fifo").constData(), 0600), 0);
    Write(m_a + "/target", "t");
    Write(m_b + "/target", "t");
    ASSERT_EQ(symlink("target", QFile::encodeName(m_a + "/link").constData()), 0);
    ASSERT_EQ(symlink("target", QFile::encodeName(m_b + "/link").constData()), 0);
    // A loop: each tree holds a link to itself.
    ASSERT_EQ(symlink(".", QFile::encodeName(m_a + "/loop").constData()), 0);
    // A walk that followed this link would meet the same folder again below itself.
    ASSERT_EQ(symlink(".", QFile::encodeName(m_b + "/loop").constData()), 0);
    Run(m_a, m_b);
    // A link that leads nowhere: an error row naming its side, no box.
    ASSERT_EQ(symlink("nowhere", QFile::encodeName(m_a + "/dangling").constData()), 0);
    Write(m_b + "/dangling", "d");
    Run(m_a, m_b);
    EXPECT_EQ(Rows(), QStringList({"37 A/dangling B/dangling Cannot read the file in the first directory: No such file "
                                   "or directory",
                                   "5 A/fifo B/fifo " + kReadError, "3 A/link B/link", "5 A/loop B/loop " + kReadError,
                                   "3 A/target B/target"}));
    // Only the dangling link is counted as an error; the FIFO and the loop, reported as not sure,
    // count as different.
    EXPECT_EQ(m_job.m_nUnreadableFiles.load(), 1);
    EXPECT_EQ(m_job.m_nDifferent.load(), 2);
    EXPECT_TRUE(m_boxes.texts.isEmpty());

    // A failed read and a file cut short during the compare: an error row
    // naming the side that failed, without a box.
    QDir(m_a).removeRecursively();
    QDir(m_b).removeRecursively();
    const QByteArray big(400000, 'z');
    Write(m_a + "/f", big);
    Write(m_b + "/f", big);
    for (const char* pszMode : {"failure", "truncated"}) {
        SCOPED_TRACE(pszMode);
        // Both passes need the file at its full length, and the second one cuts it.
        Write(m_b + "/f", big);
        m_boxes.Clear();
        int nCalls = 0;
        const bool bTruncate = !strcmp(pszMode, "truncated");
        const QByteArray second = QFile::encodeName(m_b + "/f");
        m_job.m_fnRead = [&](int fd, void* buf, size_t n, off_t off) -> ssize_t {
            // The files are read in turn, so the third call is for the second piece of the first
            // file. Failing it puts the error on the first side. In the other mode it succeeds,
            // but the second file is by then cut to 1000 bytes, so the next read lies behind its
            // end and returns 0 bytes, which the row has to show as an input/output error of the
            // second side.
            if (++nCalls == 3) {
                if (!bTruncate) {
                    errno = EIO;
                    return -1;
                }
                truncate(second.constData(), 1000);
            }
            return pread(fd, buf, n, off);
        };
        Run(m_a, m_b);
        EXPECT_EQ(Rows(), QStringList({bTruncate ? "37 A/f B/f Cannot read the file in the second directory: "
                                                   "Input/output error"
                                                 : "37 A/f B/f Cannot read the file in the first directory: "
                                                   "Input/output error"}));
        EXPECT_EQ(m_job.m_nUnreadableFiles.load(), 1);
        EXPECT_EQ(m_job.m_nDifferent.load(), 0);
        EXPECT_TRUE(m_boxes.texts.isEmpty());
    }
}

TEST_F(DirCompareTest, StopDuringALargeFileDropsThatPairAndKeepsTheRowsBefore)
{
    Write(m_a + "/a", "1");
    Write(m_b + "/a", "1");
    Write(m_a + "/b", "only");
    const QByteArray big(4 * int(nDIR_CMP_PIECE), 'q');
    // Four whole pieces, so that progress hits 50 exactly, after the second one.
    Write(m_a + "/c", big);
    Write(m_b + "/c", big);
    Write(m_a + "/d", "never reached");
    m_job.m_fnProgress = [this](int n) {
        // Called on the worker's thread in the middle of c. That pair is given up without a row
        // and d is not reached, while the rows of a and b stay.
        if (n == 50)
            m_job.m_bStop = 1;
    };
    Run(m_a, m_b);
    EXPECT_EQ(Rows(), QStringList({"3 A/a B/a", "13 A/b  " + kOnly1}));
    EXPECT_EQ(m_job.m_nIdentical.load(), 1);
    EXPECT_EQ(m_job.m_nDifferent.load(), 1);
}

TEST_F(DirCompareTest, TwoJobsAtOnceEachReadAsItsWindowReadsIt)
{
    // Each job has a reader that polls as the window's timer does (rows,
    // status, progress) while its worker walks; the second is stopped by its
    // reader midway.
    const QByteArray big(2 * int(nDIR_CMP_PIECE) + 7, 'w');
    for (int i = 0; i < 40; ++i) {
        Write(m_a + QString("/s%1/f%2").arg(i % 4).arg(i), big);
        Write(m_b + QString("/s%1/f%2").arg(i % 4).arg(i), big);
    }
    // Each side has its own job, rows and list of rows seen; the two share only the files, which
    // neither changes.
    struct Side {
        PARAM_DIR_COMPARE job;
        DirCompareRows rows;
        std::vector<PARAM_RESULT> seen;
        QStringList statuses;
    } sides[2];
    std::vector<std::thread> threads;
    for (int n = 0; n < 2; ++n) {
        Side& side = sides[n];
        side.job.m_strFirstDir = n == 0 ? m_a : m_b;
        side.job.m_strSecondDir = n == 0 ? m_b : m_a;
        side.job.m_pResults = &side.rows;
        if (n == 1) {
            // Held after its fifth row until its reader has asked it to stop.
            PARAM_DIR_COMPARE* pJob = &side.job;
            // This runs on the worker's thread. Without the wait a quick worker could finish all
            // 40 files before its reader saw the fifth row. The deadline of 20 seconds lets the
            // test fail instead of hang when the stop does not come.
            side.job.m_fnProgress = [pJob](int) {
                const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
                while (pJob->m_nIdentical.load() >= 5 && !pJob->m_bStop.load() &&
                       std::chrono::steady_clock::now() < end)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            };
        }
        threads.emplace_back(DirCompareThreadProc, &side.job);
        // n is copied, since the loop goes on while the thread runs; side refers into sides, which
        // outlives the threads.
        threads.emplace_back([&side, n] {
            size_t nNext = 0;
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            for (bool bDone = false; !bDone && std::chrono::steady_clock::now() < end;) {
                // The flag is read before the rows. If it is set, no more rows follow, so this
                // last ReadRows can take all that are left; the other way round, rows added
                // between the two calls would be missed.
                bDone = side.job.m_bFinished.load() != 0;
                nNext = side.job.ReadRows(nNext, DIR_CMP_COMPARED, side.seen);
                side.statuses << side.job.GetStatusText();
                // Progress can pass 100, since a last piece counts in full: three pieces of a file
                // a little over two pieces long make 149.
                EXPECT_LE(side.job.GetProgress(), 200);
                if (n == 1 && side.seen.size() >= 5)
                    side.job.m_bStop = 1;
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    for (int n = 0; n < 2; ++n) {
        SCOPED_TRACE(n);
        const Side& side = sides[n];
        ASSERT_EQ(side.seen.size(), side.rows.size());
        EXPECT_EQ(side.job.m_nIdentical.load(), int(side.rows.size()));
        for (const PARAM_RESULT& row : side.seen) {
            EXPECT_EQ(row.nResult, 3u);
            EXPECT_TRUE(row.strFirstPath.startsWith(side.job.m_strFirstDir + "/"));
        }
        EXPECT_FALSE(side.statuses.filter("Comparing files").isEmpty());
    }
    EXPECT_EQ(sides[0].rows.size(), 40u);
    EXPECT_LT(sides[1].rows.size(), 40u);
}

// Runs diff -rq on the two trees and returns the one-sided files (a
// one-sided folder as its files) and the different pairs, as paths relative
// to either root, each marked with its kind.
QSet<QString> DiffReport(const QString& a, const QString& b)
{
    QProcess diff;
    diff.start("diff", {"-rq", a, b});
    diff.waitForFinished(60000);
    QSet<QString> out;
    // The patterns need diff's English messages. The first group is greedy, so a folder name may
    // hold ": ", but a file name may not.
    const QRegularExpression only("^Only in (.*): (.*)$");
    const QRegularExpression differ("^Files (.*) and (.*) differ$");
    for (const QString& line : QString::fromUtf8(diff.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts)) {
        if (const auto m = differ.match(line); m.hasMatch()) {
            out << "diff " + m.captured(1).mid(a.size());
        } else if (const auto m2 = only.match(line); m2.hasMatch()) {
            const QString dir = m2.captured(1);
            const QString path = dir + "/" + m2.captured(2);
            const bool bFirst = dir.startsWith(a);
            const QString root = bFirst ? a : b;
            QStringList files;
            // diff names a one-sided folder once, while the compare gives a row for each file in
            // it, so the folder is spread out into its files. An empty one adds nothing.
            if (QFileInfo(path).isDir()) {
                QDirIterator it(path, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
                while (it.hasNext())
                    files << it.next();
            } else {
                files << path;
            }
            for (const QString& f : files)
                out << (bFirst ? "only1 " : "only2 ") + f.mid(root.size());
        }
    }
    return out;
}

TEST_F(DirCompareTest, GeneratedTreesAgreeWithDiff)
{
    if (QStandardPaths::findExecutable("diff").isEmpty())
        GTEST_SKIP() << "no diff";
    std::mt19937 rng(86);
    for (int nRound = 0; nRound < 3; ++nRound) {
        SCOPED_TRACE(nRound);
        QDir(m_a).removeRecursively();
        QDir(m_b).removeRecursively();
        for (int i = 0; i < 150; ++i) {
            // i is part of the name, so no step touches the file of another and each name falls
            // into a single kind. The numbers 4 and 5 both mean an unchanged file.
            const QString rel = QString("/d%1/s%2/f%3").arg(rng() % 4).arg(rng() % 3).arg(i);
            const QByteArray bytes = QByteArray::number(uint(rng())).repeated(1 + rng() % 50);
            switch (rng() % 6) {
            case 0: Write(m_a + rel, bytes); break;                          // removed
            case 1: Write(m_b + rel, bytes); break;                          // added
            case 2: Write(m_a + rel, bytes); Write(m_b + rel + "x", bytes); break;  // renamed
            case 3: {                                                        // changed, same size
                QByteArray other = bytes;
                // Flipping one bit keeps the size, so the change shows only when the contents are
                // read. bytes holds at least one digit, so the remainder is never taken by 0.
                other[rng() % other.size()] ^= 1;
                Write(m_a + rel, bytes);
                Write(m_b + rel, other);
                break;
            }
            default: Write(m_a + rel, bytes); Write(m_b + rel, bytes); break;
            }
        }
        Run(m_a, m_b);
        QSet<QString> mine;
        for (const PARAM_RESULT& row : m_rows) {
            if (row.nResult & DIR_CMP_IDENTICAL)
                continue;
            if (row.strFirstPath.isEmpty())
                mine << "only2 " + row.strSecondPath.mid(m_b.size());
            else if (row.strSecondPath.isEmpty())
                mine << "only1 " + row.strFirstPath.mid(m_a.size());
            else
                mine << "diff " + row.strFirstPath.mid(m_a.size());
        }
        EXPECT_EQ(mine, DiffReport(m_a, m_b));
        // A row that came twice would be one entry in the set but count twice here.
        EXPECT_EQ(m_job.m_nDifferent.load(), mine.size());
    }
}

} // namespace

namespace {

// The files below a folder by their bytes, relative to it.
void ListFiles(const QByteArray& root, const QByteArray& rel, QList<QByteArray>& out)
{
    DIR* dir = opendir((root + rel).constData());
    if (!dir)
        return;
    while (const dirent* e = readdir(dir)) {
        const QByteArray name(e->d_name);
        // Following these would lead back into the same folder or out of the tree.
        if (name == "." || name == "..")
            continue;
        struct stat st;
        // lstat does not follow links, so a link to a folder is listed as an entry and not
        // entered.
        if (lstat((root + rel + "/" + name).constData(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode))
            ListFiles(root, rel + "/" + name, out);
        else
            out << rel + "/" + name;
    }
    closedir(dir);
}

// diff -rq on the bytes of its output, run without privileges: the
// different pairs and one-sided files as in DiffReport, and "error <path>"
// for each folder it could not read.
QSet<QString> ByteDiffReport(const QByteArray& a, const QByteArray& b, bool bUnprivileged)
{
    const QStringList args{"diff", "-rq", PathFromNative(a), PathFromNative(b)};
    const QStringList command = bUnprivileged ? UnprivilegedCommand(args) : args;
    QProcess diff;
    diff.start(command.first(), command.mid(1));
    diff.waitForFinished(60000);
    QSet<QString> out;
    for (const QByteArray& line : diff.readAllStandardOutput().split('\n')) {
        if (line.startsWith("Files ") && line.endsWith(" differ")) {
            // 6 is the length of "Files ". The first path ends where " and " is followed by the
            // second root, so a name that merely holds " and " stays whole.
            const QByteArray first = line.mid(6, line.indexOf(" and " + b) - 6);
            out << "diff " + PathFromNative(first.mid(a.size()));
        } else if (line.startsWith("Only in ")) {
            // The folder ends at the first ": ", so it must not hold one itself; the name behind
            // it may.
            const qsizetype nColon = line.indexOf(": ");
            const QByteArray dir = line.mid(8, nColon - 8);
            const QByteArray path = dir + "/" + line.mid(nColon + 2);
            const bool bFirst = dir.startsWith(a);
            const QByteArray root = bFirst ? a : b;
            QList<QByteArray> files;
            struct stat st;
            if (lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode))
                ListFiles(root, path.mid(root.size()), files);
            else
                files << path.mid(root.size());
            for (const QByteArray& f : files)
                out << (bFirst ? "only1 " : "only2 ") + PathFromNative(f);
        }
    }
    // 6 is the length of "diff: " and 19 that of ": Permission denied". The 34 bytes of "diff:
    // /t/a/both: Permission denied" leave the 9 bytes of "/t/a/both".
    for (const QByteArray& line : diff.readAllStandardError().split('\n'))
        if (line.startsWith("diff: ") && line.endsWith(": Permission denied"))
            out << "error " + PathFromNative(line.mid(6, line.size() - 6 - 19));
    return out;
}

// The rows as the same kind of set: paths relative to their root, an
// unreadable folder as "error <full path>".
QSet<QString> RowReport(const DirCompareRows& rows, const QString& a, const QString& b)
{
    QSet<QString> out;
    for (const PARAM_RESULT& row : rows) {
        // Errors are sorted out first: an unreadable folder has only one path, and the tests below
        // would take it for a one-sided file.
        if (row.nResult & DIR_CMP_ERROR)
            out << "error " + (row.strFirstPath.isEmpty() ? row.strSecondPath : row.strFirstPath);
        else if (row.nResult & DIR_CMP_IDENTICAL)
            continue;
        else if (row.strFirstPath.isEmpty())
            out << "only2 " + row.strSecondPath.mid(b.size());
        else if (row.strSecondPath.isEmpty())
            out << "only1 " + row.strFirstPath.mid(a.size());
        else
            out << "diff " + row.strFirstPath.mid(a.size());
    }
    return out;
}

// Rows through a pipe: bits, first path, second path, comment.
QByteArray PackRows(const DirCompareRows& rows, int nUnreadable)
{
    // The count comes first, then four fields for each row, each with a zero byte in front. Paths
    // cannot hold a zero byte, so it separates them whatever other bytes they have.
    QByteArray out = QByteArray::number(nUnreadable);
    for (const PARAM_RESULT& row : rows)
        out += '\0' + QByteArray::number(row.nResult) + '\0' + PathToNative(row.strFirstPath) + '\0' +
               PathToNative(row.strSecondPath) + '\0' + row.strComment.toUtf8();
    return out;
}

void UnpackRows(const QByteArray& bytes, DirCompareRows& rows, int& nUnreadable)
{
    const QList<QByteArray> parts = bytes.split('\0');
    nUnreadable = parts.value(0).toInt();
    rows.clear();
    // Part 0 is the count, so the first row starts at 1 and the next at 5. An incomplete row at
    // the end is dropped, and empty input gives no rows and a count of 0.
    for (qsizetype i = 1; i + 3 < parts.size(); i += 4) {
        PARAM_RESULT row;
        row.nResult = parts[i].toUInt();
        row.strFirstPath = PathFromNative(parts[i + 1]);
        row.strSecondPath = PathFromNative(parts[i + 2]);
        row.strComment = QString::fromUtf8(parts[i + 3]);
        rows.push_back(row);
    }
}

} // namespace

// Folders the user cannot list, on one side and on both: each is an error
// row naming it, nothing under it or under its partner is one-sided, and the
// rest of the tree agrees with diff -rq run by the same user.
TEST_F(DirCompareTest, UnreadableFoldersAreErrorsNotEmptyFolders)
{
    // Root can list a folder whatever its mode, so a test run as root has to hand the work to a
    // user whom the modes bind.
    if (QStandardPaths::findExecutable("diff").isEmpty() ||
        (RunningAsRoot() && QStandardPaths::findExecutable("setpriv").isEmpty()))
        GTEST_SKIP() << "no diff or setpriv";
    // The unprivileged user must reach the trees.
    ASSERT_EQ(chmod(QFile::encodeName(m_tmp.path()).constData(), 0755), 0);
    for (const QString& dir : {m_a, m_b})
        ASSERT_EQ(chmod(QFile::encodeName(dir).constData(), 0755), 0);
    Write(m_a + "/same.txt", "s");
    Write(m_b + "/same.txt", "s");
    Write(m_a + "/changed.txt", "1", 1000);
    Write(m_b + "/changed.txt", "2", 2000);
    Write(m_a + "/lockdir/in.txt", "x");
    Write(m_b + "/lockdir/inside.txt", "y");
    Write(m_a + "/both/f", "1");
    Write(m_b + "/both/f", "2");
    Write(m_b + "/onlyhere/g", "3");
    Write(m_b + "/z.txt", "z");
    // These cover a folder locked on one side with a readable partner, one locked on both sides
    // and one that exists on one side only.
    const QStringList locked = {m_a + "/lockdir", m_a + "/both", m_b + "/both", m_b + "/onlyhere"};
    auto lock = [&](mode_t mode) {
        for (const QString& dir : locked)
            ASSERT_EQ(chmod(QFile::encodeName(dir).constData(), mode), 0);
    };

    // Asked before the folders are locked, since leaving the test here would otherwise leave them
    // closed.
    if (!UnprivilegedCanReach(QFile::encodeName(m_a)))
        GTEST_SKIP() << "the unprivileged user cannot reach the temporary folder";
    lock(0);
    m_job.m_strFirstDir = m_a;
    m_job.m_strSecondDir = m_b;
    m_job.m_pResults = &m_rows;
    QByteArray packed;
    // The rows of the unprivileged run come back as bytes in packed and are unpacked into m_rows
    // below, where Rows finds them.
    const bool bRan = RunUnprivileged(
        [this] {
            m_job.Reset();
            DirCompareThreadProc(&m_job);
            return PackRows(m_rows, m_job.m_nUnreadableDirs.load());
        },
        packed);
    const QSet<QString> theirs = ByteDiffReport(QFile::encodeName(m_a), QFile::encodeName(m_b), true);
    // Opened again before anything is checked or the test leaves, so that m_tmp can remove the
    // trees.
    lock(0755);
    if (!bRan)
        GTEST_SKIP() << "no unprivileged user";
    int nUnreadable = 0;
    UnpackRows(packed, m_rows, nUnreadable);

    const QString kDenied = "Cannot read the directory: Permission denied";
    // The folder named both gives two rows, one for each side. lockdir/inside.txt in the second
    // tree gives none: its partner folder could not be read, so it cannot be known to be
    // one-sided.
    EXPECT_EQ(Rows(), QStringList({"37 A/both  " + kDenied, "37  B/both " + kDenied,
                                   "21 A/changed.txt B/changed.txt File in the second directory is more recent!",
                                   "37 A/lockdir  " + kDenied, "37  B/onlyhere " + kDenied, "3 A/same.txt B/same.txt",
                                   "21  B/z.txt " + kOnly2}));
    EXPECT_EQ(nUnreadable, 4);

    // diff names a one-sided folder without entering it (its files are
    // listed here as root): apart from that folder the reports are the same.
    QSet<QString> mine = RowReport(m_rows, m_a, m_b);
    EXPECT_TRUE(theirs.contains("error " + m_a + "/lockdir"));
    EXPECT_TRUE(theirs.contains("error " + m_a + "/both"));
    EXPECT_TRUE(theirs.contains("error " + m_b + "/both"));
    // This is where the two reports part: here an error for onlyhere, there its file g as
    // one-sided. With both entries taken out the sets must be equal.
    EXPECT_TRUE(mine.remove("error " + m_b + "/onlyhere"));
    QSet<QString> expected = theirs;
    EXPECT_TRUE(expected.remove("only2 /onlyhere/g"));
    EXPECT_EQ(mine, expected);
}

// Names that are not UTF-8, on one side and on both, with equal and with
// different contents: the rows agree with diff -rq byte for byte, no two
// files share a row's path, and every row's path opens the file it names.
TEST_F(DirCompareTest, NamesThatAreNotUtf8KeepTheirBytes)
{
    if (QStandardPaths::findExecutable("diff").isEmpty())
        GTEST_SKIP() << "no diff";
    const QByteArray a = QFile::encodeName(m_a), b = QFile::encodeName(m_b);
    const ByteNamedTreeRemover removeA{m_a}, removeB{m_b};
    struct File {
        QByteArray path;
        QByteArray bytes;
    };
    // The bytes E9, FF and FE are not valid UTF-8 where they stand. EF BF BD is the UTF-8 form of
    // U+FFFD, the character a lossy conversion puts in place of E9, so both caf names would become
    // one path if bytes were lost. The files make six rows: the first pair is equal, two pairs
    // differ and three files are one-sided.
    const std::vector<File> files = {
        {a + "/caf\xE9.txt", "same"},          {b + "/caf\xE9.txt", "same"},
        {a + "/caf\xEF\xBF\xBD.txt", "other"}, {b + "/caf\xEF\xBF\xBD.txt", "other!"},
        {a + "/n\xFF", "only first"},          {b + "/n\xFE", "only second"},
        {a + "/d\xE9/x\xFF", "1"},             {b + "/d\xE9/x\xFF", "2"},
        {b + "/d\xE9/y\xFE", "one-sided"},
    };
    for (const File& f : files) {
        // The folder may exist already, so a failure here means nothing. mkdir makes one level,
        // which is enough for the paths above.
        mkdir(f.path.left(f.path.lastIndexOf('/')).constData(), 0755);
        WriteNativeFile(f.path, f.bytes);
    }
    Run(m_a, m_b);
    ASSERT_EQ(m_rows.size(), 6u);
    EXPECT_EQ(m_job.m_nIdentical.load(), 1);
    EXPECT_EQ(m_job.m_nDifferent.load(), 5);
    EXPECT_EQ(m_job.m_nUnreadableDirs.load(), 0);
    EXPECT_TRUE(m_boxes.texts.isEmpty());
    QSet<QString> paths;
    for (const PARAM_RESULT& row : m_rows) {
        for (const QString& path : {row.strFirstPath, row.strSecondPath}) {
            if (path.isEmpty())
                continue;
            EXPECT_FALSE(paths.contains(path));
            paths << path;
            const QByteArray native = PathToNative(path);
            const auto it = std::find_if(files.begin(), files.end(), [&](const File& f) { return f.path == native; });
            ASSERT_NE(it, files.end()) << native.toHex().toStdString();
            EXPECT_EQ(ReadNativeFile(native), it->bytes);
        }
    }
    EXPECT_EQ(RowReport(m_rows, m_a, m_b), ByteDiffReport(a, b, false));
}
