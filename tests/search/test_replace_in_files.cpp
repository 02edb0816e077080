// Replace in files on its worker: every file replaced whole or left as it
// was, compared byte for byte with sed and perl on copies; injected write,
// flush and rename failures; links, a file swapped for a link, files met
// twice; surrogate pairs against Python's re.sub; Stop inside a large file;
// a job killed midway.

#include "search/find_in_files.h"

#include "core/batch_job.h"
#include "core/buffered_writer.h"
#include "core/output_queue.h"
#include "core/search_flags.h"
#include "platform/temp_file_list.h"
#include "document/file_functions.h"
#include "document/open_document.h"
#include "document/vorlindel_doc.h"
#include "platform/file_io.h"
#include "platform/message_box.h"
#include "search/regular_parser.h"
#include "search/search_history.h"
#include "platform/native_path.h"
#include "platform/save_faults.h"

#include "tests/editor/editor_pool_environment.h"
#include "tests/editor/text_window_fixture.h"
#include "tests/support/access_list.h"
#include "tests/support/file_bytes.h"
#include "tests/support/sandbox_home.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

struct Row {
    int bSuccess;
    QString strPath;
    QString strDetail;
};

struct RunResult {
    std::vector<Row> rows;
    QStringList lines;
    int64_t nTotal = 0;
};

class StopOnProgress : public CBatchProgress {
public:
    void SetStatusText(const QString&) override {}
    void SetProgressPercent(int nPercent) override
    {
        if (nPercent < 100 && pJob) {
            pJob->m_bStop.store(1);
            SetCancelRequested(1);
        }
    }
    void RefreshResultList() override {}
    void SetFinished() override {}
    PARAM_FTP* pJob = nullptr;
};

int ErrnoFsync(int) { errno = EIO; return -1; }
int FailingRename(int fromDir, const char* from, int toDir, const char* to)
{
    // Only the step that puts the new file in the old one's place fails.
    if (QByteArray(from).endsWith("$CV.TMP")) {
        errno = EACCES;
        return -1;
    }
    return ::renameat(fromDir, from, toDir, to);
}

// The fault hook's way to swap a file for a link to another between its
// search and its write: the flush of the temporary file runs in between.
QByteArray g_swapPath, g_swapTarget;
int SwappingFsync(int fd)
{
    if (!g_swapPath.isEmpty()) {
        ::unlink(g_swapPath.constData());
        if (::symlink(g_swapTarget.constData(), g_swapPath.constData()) != 0)
            return -1;
        g_swapPath.clear();
    }
    return ::fsync(fd);
}

class ReplaceInFiles : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        setenv("CORVANTIS_ANSI_CODEPAGE", "1252", 1);
        ResetAnsiCodePageForTests();
        InitFileTypeDefaults();
        textwindow::UseTestWidths();
    }

    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        UseSandboxHome(m_dir.path() + "/home");
        if (const char* p = std::getenv("TMPDIR"))
            m_oldTmp = p;
        setenv("TMPDIR", QFile::encodeName(m_dir.path() + "/tmp").constData(), 1);
        QDir().mkpath(m_dir.path() + "/tmp");
        m_root = m_dir.path() + "/t";
        m_copy = m_dir.path() + "/copy";
        QDir().mkpath(m_root);
        SetMessageBoxHandler([this](const QString& text, const QString&, unsigned) {
            m_messages << text;
            return IDOK;
        });
        SetCancelRequested(0);
    }

    void TearDown() override
    {
        if (m_oldTmp.isEmpty())
            unsetenv("TMPDIR");
        else
            setenv("TMPDIR", m_oldTmp.constData(), 1);
        SetMessageBoxHandler({});
        ClearWriteFaults();
        SetReplaceFileCallsForTests(nullptr, nullptr);
        SetBufferedWriteCapacityForTests(0);
        g_bQueueOutputLines.store(0);
        ClearQueuedOutputLines();
        FreeSearchHistories();
        g_regularParser.Reset();
        g_nSearchFlags = 0;
        SetCancelRequested(0);
    }

    QString P(const QString& rel) const { return m_root + "/" + rel; }

    void Write(const QString& rel, const QByteArray& data, mode_t mode = 0644)
    {
        QDir().mkpath(QFileInfo(P(rel)).path());
        QFile f(P(rel));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(data), data.size());
        f.close();
        chmod(QFile::encodeName(P(rel)).constData(), mode);
    }

    static QByteArray Read(const QString& path)
    {
        QByteArray data;
        ReadWholeFile(path, data);
        return data;
    }

    RunResult Run(const QString& strItems, const QString& strFind, const QString& strReplace,
                  int nFlags = FR_MATCH_CASE, std::function<void(PARAM_FTP&)> fnBefore = {})
    {
        FreeSearchHistories();
        RecordSearchHistory(nullptr, (nFlags & FR_HEX_MODE) != 0, strFind, strReplace, strItems, "*.*");
        g_nSearchFlags = nFlags;
        g_regularParser.Reset();
        if (nFlags & FR_REGULAR_EXPRESSION) {
            g_regularParser.ParseRegularExpression(strFind);
            g_regularParser.ParseReplaceString(strReplace);
        }
        PARAM_FTP job;
        job.BeginJob();
        SetUpFindReplaceJob(job, strItems, "*.*", 0, uint32_t((nFlags & ~FR_HEX_MODE) | FR_REPLACE_ALL));
        g_nTotalMatches = 0;
        g_bQueueOutputLines.store(1);
        ClearQueuedOutputLines();
        if (fnBefore)
            fnBefore(job);
        FindReplaceInFilesThread(&job);
        RunResult r;
        r.lines = TakeQueuedOutputLines();
        g_bQueueOutputLines.store(0);
        for (int i = 0; i < job.m_lstResults.GetCount(); ++i) {
            const PARAM_FTP_RESULT* p = job.m_lstResults.GetAt(i);
            r.rows.push_back({p->m_bSuccess, p->m_strLocalFile, p->m_strComments});
        }
        r.nTotal = g_nTotalMatches;
        return r;
    }

    // What the reference tool makes of a copy of the file.
    QByteArray Reference(const QString& rel, const QString& command)
    {
        QDir().mkpath(m_copy);
        const QString copy = m_copy + "/" + QFileInfo(rel).fileName();
        QFile::remove(copy);
        EXPECT_TRUE(QFile::copy(P(rel), copy));
        EXPECT_EQ(std::system((command + " '" + copy + "'").toLocal8Bit().constData()), 0);
        return Read(copy);
    }

    QStringList TempFolderFiles() const
    {
        return QDir(PrivateTempDir()).entryList(QDir::Files | QDir::NoDotAndDotDot | QDir::System);
    }

    QStringList Leftovers() const
    {
        QStringList out;
        for (const QString& name : QDir(m_root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System))
            if (name.endsWith("$CV.TMP"))
                out << name;
        return out;
    }

    QTemporaryDir m_dir;
    QString m_root;
    QString m_copy;
    QStringList m_messages;
    QByteArray m_oldTmp;
};

QByteArray Utf16Le(const std::u16string& s, bool bBom)
{
    QByteArray out;
    if (bBom)
        out += QByteArray("\xFF\xFE", 2);
    for (char16_t c : s)
        out += QByteArray(1, char(c & 0xFF)) + QByteArray(1, char(c >> 8));
    return out;
}

TEST_F(ReplaceInFiles, FilesEqualTheReferenceToolsOutput)
{
    Write("none.txt", "nothing here\n");
    Write("crlf.sh", "\xEF\xBB\xBF#!/bin/sh\r\necho cat cats\r\n\xE9t\xE9 cat\r\n", 0755);
    Write("utf8.txt", "\xE4\xB8\xAD cat\ncatalog\n");
    Write("u16.txt", Utf16Le(u"a cat\r\n\u4E2D cat\r\n", true));
    struct stat before;
    ASSERT_EQ(stat(QFile::encodeName(P("none.txt")).constData(), &before), 0);
    const QByteArray shExpected = Reference("crlf.sh", "sed -i 's/cat/dog/g'");

    const int nHeld = HeldTempFileCount();
    RunResult r = Run(m_root, "cat", "dog");
    // No temporary name is held after its file was moved or deleted.
    EXPECT_EQ(HeldTempFileCount(), nHeld);
    EXPECT_EQ(r.rows.size(), 4u);
    for (const Row& row : r.rows)
        EXPECT_TRUE(row.bSuccess) << row.strPath.toStdString() << " " << row.strDetail.toStdString();
    EXPECT_EQ(Read(P("crlf.sh")), shExpected);
    struct stat st;
    ASSERT_EQ(stat(QFile::encodeName(P("crlf.sh")).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    EXPECT_EQ(Read(P("u16.txt")), Utf16Le(u"a dog\r\n\u4E2D dog\r\n", true));
    EXPECT_EQ(Read(P("utf8.txt")), "\xE4\xB8\xAD dog\ndogalog\n");
    ASSERT_EQ(stat(QFile::encodeName(P("none.txt")).constData(), &st), 0);
    EXPECT_EQ(st.st_ino, before.st_ino);
    EXPECT_EQ(st.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(st.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(r.nTotal, 7);
    // The files changed: none.txt had no hit.
    EXPECT_EQ(r.lines.last(), "7 occurrences of \"cat\" have been replaced to \"dog\" in 3 files.");
    EXPECT_TRUE(r.lines.contains(P("utf8.txt") + ": 2 occurrences of \"cat\" have been replaced to \"dog\"."));
    EXPECT_TRUE(Leftovers().isEmpty());
    EXPECT_TRUE(TempFolderFiles().isEmpty());

    // A non-ASCII replacement in UTF-8; hex bytes in every file; a pattern.
    Write("utf8.txt", "\xE4\xB8\xAD dog\ndogs and cats\n");
    QByteArray expected = Reference("utf8.txt", "sed -i 's/dog/caf\xC3\xA9/g'");
    Run(P("utf8.txt"), "dog", QString::fromUtf8("caf\xC3\xA9"));
    EXPECT_EQ(Read(P("utf8.txt")), expected);

    Write("bin.dat", QByteArray("\x00\x41\x42\x41\x42\xFF", 6));
    Write("u16.txt", Utf16Le(u"ABAB", false));
    const QByteArray binExpected = Reference("bin.dat", "perl -pi -e 's/AB/C/g'");
    const QByteArray u16Expected = Reference("u16.txt", "perl -pi -e 's/B\\x00A/Z/g'");
    r = Run(P("bin.dat") + ";" + P("u16.txt"), "41 42", "43", FR_MATCH_CASE | FR_HEX_MODE);
    EXPECT_EQ(Read(P("bin.dat")), binExpected);
    r = Run(P("u16.txt"), "42 00 41", "5A", FR_MATCH_CASE | FR_HEX_MODE);
    EXPECT_EQ(Read(P("u16.txt")), u16Expected);

    Write("pets.txt", "cats dogs\ncat dogs cats\n");
    expected = Reference("pets.txt", "sed -E -i 's/(cat|dog)s/\\1-s/g'");
    r = Run(P("pets.txt"), "(cat|dog)s", "%01-%02", FR_MATCH_CASE | FR_REGULAR_EXPRESSION);
    EXPECT_EQ(Read(P("pets.txt")), expected);
    EXPECT_EQ(r.nTotal, 4);
}

TEST_F(ReplaceInFiles, LinksAreNeverWrittenThroughAndEachFileIsReplacedOnce)
{
    const QString outside = m_dir.path() + "/outside.txt";
    const auto writeOutside = [&] {
        QFile o(outside);
        ASSERT_TRUE(o.open(QIODevice::WriteOnly | QIODevice::Truncate));
        o.write("one beta outside\n");
    };
    struct Case {
        const char* name;
        std::function<void()> setUp;
        QString items;  // empty: the tree
        // Rows (relative path, detail; empty detail: success) and contents.
        std::vector<std::pair<QString, QString>> rows;
        std::vector<std::pair<QString, QByteArray>> contents;
    };
    const QString kWrite = "Failed to write file", kOpen = "Failed to open file";
    const Case cases[] = {
        {"a link to a file outside the tree",
         [&] { ASSERT_EQ(symlink(QFile::encodeName(outside).constData(), QFile::encodeName(P("out.txt")).constData()), 0); },
         {}, {{"out.txt", kWrite}}, {}},
        {"a file, a link to it and a hard link",
         [&] {
             Write("f.txt", "one beta\n");
             ASSERT_EQ(symlink("f.txt", QFile::encodeName(P("l.txt")).constData()), 0);
             ASSERT_EQ(link(QFile::encodeName(P("f.txt")).constData(), QFile::encodeName(P("h.txt")).constData()), 0);
         },
         {}, {{"f.txt", ""}, {"h.txt", ""}, {"l.txt", kWrite}}, {{"f.txt", "one beta!\n"}, {"h.txt", "one beta!\n"}}},
        {"a file named twice", [&] { Write("f.txt", "one beta\n"); }, m_root + ";" + m_root + "/",
         {{"f.txt", ""}, {"f.txt", kWrite}}, {{"f.txt", "one beta!\n"}}},
        {"a file swapped for a link between its search and its write",
         [&] {
             Write("s.txt", "one beta\n");
             g_swapPath = QFile::encodeName(P("s.txt"));
             g_swapTarget = QFile::encodeName(outside);
             SetReplaceFileCallsForTests(SwappingFsync, nullptr);
         },
         {}, {{"s.txt", kWrite}}, {}},
        {"a link that leads nowhere, a pipe and a link to it",
         [&] {
             ASSERT_EQ(symlink("nowhere", QFile::encodeName(P("dangling.txt")).constData()), 0);
             ASSERT_EQ(mkfifo(QFile::encodeName(P("fifo")).constData(), 0600), 0);
             ASSERT_EQ(symlink("fifo", QFile::encodeName(P("tofifo")).constData()), 0);
         },
         {}, {{"dangling.txt", kOpen}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(m_root).removeRecursively();
        QDir().mkpath(m_root);
        writeOutside();
        c.setUp();
        const RunResult r = Run(c.items.isEmpty() ? m_root : c.items, "beta", "beta!");
        SetReplaceFileCallsForTests(nullptr, nullptr);
        g_swapPath.clear();
        std::vector<std::pair<QString, QString>> rows;
        for (const Row& row : r.rows)
            rows.push_back({row.strPath.mid(m_root.size() + 1), row.bSuccess ? QString() : row.strDetail});
        std::sort(rows.begin(), rows.end());
        EXPECT_EQ(rows, c.rows);
        for (const auto& [rel, content] : c.contents)
            EXPECT_EQ(Read(P(rel)), content) << rel.toStdString();
        // Nothing outside the tree changes, no link becomes a file.
        EXPECT_EQ(Read(outside), "one beta outside\n");
        for (const char* link : {"out.txt", "l.txt", "dangling.txt"}) {
            if (QFileInfo::exists(P(link))) {
                EXPECT_TRUE(QFileInfo(P(link)).isSymLink()) << link;
            }
        }
        if (QFileInfo(P("s.txt")).isSymLink()) {
            EXPECT_EQ(QFileInfo(P("s.txt")).symLinkTarget(), outside) << "the swapped link stays";
        }
        EXPECT_TRUE(Leftovers().isEmpty());
        EXPECT_TRUE(TempFolderFiles().isEmpty());
    }
}

// A pair of surrogates is one character: a class naming one half matches
// nothing inside it, a match never begins or ends inside it, and the file
// written is valid text equal to Python's re.sub on the decoded text.
TEST_F(ReplaceInFiles, SurrogatePairsStayWholeAsInPythonsReSub)
{
    const char* const script = R"PY(
import re, sys
data = open(sys.argv[1], 'rb').read()
enc = sys.argv[2]
bom = data[:2] if enc == 'utf-16-le' else b''
text = data[len(bom):].decode(enc)
out = re.sub(sys.argv[3], sys.argv[4], text)
open(sys.argv[5], 'wb').write(bom + out.encode(enc))
)PY";
    {
        QFile f(m_dir.path() + "/sub.py");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(script);
    }
    const std::u16string text = u"a\U0001F600b\n\u4E2D\U0001F600\U0001F600x\n";
    struct Case {
        const char* pattern;
        const char* python;
        const char* replacement;
    };
    const Case cases[] = {
        {"[\\uDE00]b", "[\\udE00]b", "y"},
        {"[\\uD83D]", "[\\ud83d]", "y"},
        {"?b", "[^\\r\\n]b", "y"},
        {"[|!a|!x]+x", "[^ax]+?x", "<%01%02>"},
    };
    for (const bool bWide : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.pattern) + (bWide ? " UTF-16" : " UTF-8"));
            const QByteArray original = bWide ? Utf16Le(text, true) : QString::fromStdU16String(text).toUtf8();
            Write("s.txt", original);
            const QString repl = QString::fromUtf8(c.replacement);
            const QString pyRepl = repl == "<%01%02>" ? u"<\\g<0>>"_qs : repl;
            const QString expected = m_dir.path() + "/expected";
            const QString cmd = "/usr/bin/python3 '" + m_dir.path() + "/sub.py' '" + P("s.txt") + "' " +
                                (bWide ? "utf-16-le" : "utf-8") + " '" + QString::fromUtf8(c.python) + "' '" +
                                pyRepl + "' '" + expected + "'";
            ASSERT_EQ(std::system(cmd.toUtf8().constData()), 0);
            Run(P("s.txt"), QString::fromUtf8(c.pattern), repl, FR_MATCH_CASE | FR_REGULAR_EXPRESSION);
            const QByteArray written = Read(P("s.txt"));
            EXPECT_EQ(written, Read(expected));
            // Valid text: it decodes and encodes back to the same bytes.
            if (bWide) {
                const QString decoded = QString::fromUtf16(reinterpret_cast<const char16_t*>(written.constData() + 2),
                                                           (written.size() - 2) / 2);
                EXPECT_TRUE(decoded.isValidUtf16());
            } else {
                EXPECT_EQ(QString::fromUtf8(written).toUtf8(), written);
            }
        }
    }
}

// Files without a hit are only searched: no temporary copy is made or
// listed in TEMP.DATA for them, in each form of plain search.
TEST_F(ReplaceInFiles, FilesWithoutAHitGetNoTemporaryFile)
{
    Write("a.txt", "nothing here\n");
    Write("b.txt", "Cot and cats\n");  // only a case-folded or pattern hit
    Write("c.txt", Utf16Le(u"a dog\r\n", true));
    const auto listed = [] { return QFileInfo(TempListPath()).size(); };
    struct Case {
        const char* name;
        QString find;
        int flags;
    };
    const Case cases[] = {
        {"literal", "cot", FR_MATCH_CASE},
        {"whole word", "cat", FR_MATCH_CASE | FR_WHOLE_WORD},
        {"hex bytes", "43 41 54", FR_MATCH_CASE | FR_HEX_MODE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const qint64 nBefore = listed();
        const RunResult r = Run(m_root, c.find, "x", c.flags);
        EXPECT_EQ(listed(), nBefore);
        ASSERT_EQ(r.rows.size(), 3u);
        for (const Row& row : r.rows)
            EXPECT_TRUE(row.bSuccess) << row.strPath.toStdString();
        EXPECT_EQ(r.nTotal, 0);
    }
    EXPECT_EQ(Read(P("b.txt")), "Cot and cats\n");
    // A hit still goes through a listed temporary file, taken off the list
    // once done.
    const qint64 nBefore = listed();
    static qint64 s_nListedAtFlush = -1;
    s_nListedAtFlush = -1;
    SetReplaceFileCallsForTests(
        [](int fd) {
            if (s_nListedAtFlush < 0)
                s_nListedAtFlush = QFileInfo(TempListPath()).size();
            return ::fsync(fd);
        },
        nullptr);
    const RunResult r = Run(m_root, "Cot", "Cat");
    SetReplaceFileCallsForTests(nullptr, nullptr);
    EXPECT_GT(s_nListedAtFlush, nBefore);
    EXPECT_EQ(listed(), nBefore);
    EXPECT_EQ(r.nTotal, 1);
    EXPECT_EQ(Read(P("b.txt")), "Cat and cats\n");
    EXPECT_TRUE(TempFolderFiles().isEmpty());
}

TEST_F(ReplaceInFiles, AnOpenDocumentKeepsItsOldBytesAndSeesTheChange)
{
    // Read whole, copied to the private folder, and read in place.
    for (const int64_t nSize : {int64_t(2000), int64_t(200000), int64_t(10) << 20}) {
        SCOPED_TRACE(nSize);
        QByteArray original = "cat head\n" + QByteArray(nSize - 17, 'x');
        original += "\ncat end";
        Write("open.txt", original);
        // An older time, so the new file's differs whatever the clock's grain.
        const timespec times[2] = {{0, UTIME_OMIT}, {std::time(nullptr) - 60, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, QFile::encodeName(P("open.txt")).constData(), times, 0), 0);
        g_PendingOpen.Clear();
        ASSERT_EQ(OpenDocumentData(P("open.txt")), 1);
        CVorlindelDoc doc;

        const RunResult r = Run(P("open.txt"), "cat", "kitten");
        ASSERT_EQ(r.rows.size(), 1u);
        EXPECT_TRUE(r.rows[0].bSuccess);
        EXPECT_EQ(Read(P("open.txt")), QByteArray(original).replace("cat", "kitten"));

        // The document still reads the bytes it was opened with.
        QByteArray text(qsizetype(nSize), '\0');
        ASSERT_EQ(doc.m_pBuffer->ReadData(0, text.data(), nSize), nSize);
        EXPECT_TRUE(text == original);
        // What the activation check compares: both the time and the size
        // differ from those the document recorded, so it offers to reload.
        SYSTEMTIME now;
        ASSERT_EQ(GetFileLastWriteTime(P("open.txt"), now), 1);
        EXPECT_FALSE(now == doc.m_stLastWrite);
        EXPECT_NE(QFileInfo(P("open.txt")).size(), doc.m_nFileSize);
        EXPECT_EQ(doc.m_nFileSize, nSize);
        // The check itself reports the change once.
        int bChanged = 0, bRemoved = 0;
        EXPECT_EQ(doc.CheckChangedOnDisk(bChanged, bRemoved), 1);
        EXPECT_EQ(bChanged, 1);
        EXPECT_EQ(bRemoved, 0);
        EXPECT_EQ(doc.CheckChangedOnDisk(bChanged, bRemoved), 0);
    }
}

TEST_F(ReplaceInFiles, EveryFailureLeavesTheFileAsItWas)
{
    struct Case {
        const char* name;
        std::function<void()> inject;
    };
    const QByteArray original = QByteArray("head cat\n") + QByteArray(5000, 'x') + "\ncat tail\n";
    const std::vector<Case> cases = {
        {"write error mid-file", [] { SetWriteFaultHook([](int, size_t n) -> long { return n > 8 ? long(n / 2) : -EIO; }); }},
        {"disk full at the flush", [] { FailWritesAfter(0); }},
        {"failing fsync", [] { SetReplaceFileCallsForTests(ErrnoFsync, nullptr); }},
        {"failing rename", [] { SetReplaceFileCallsForTests(nullptr, FailingRename); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Write("f.txt", original);
        for (const QString& l : Leftovers())
            QFile::remove(P(l));
        c.inject();
        const int nHeld = HeldTempFileCount();
        const RunResult r = Run(P("f.txt"), "cat", "dog");
        EXPECT_EQ(HeldTempFileCount(), nHeld);
        ClearWriteFaults();
        SetReplaceFileCallsForTests(nullptr, nullptr);
        ASSERT_EQ(r.rows.size(), 1u);
        EXPECT_FALSE(r.rows[0].bSuccess);
        EXPECT_EQ(r.rows[0].strDetail, "Failed to write file");
        EXPECT_EQ(Read(P("f.txt")), original);
        EXPECT_TRUE(TempFolderFiles().isEmpty()) << TempFolderFiles().join(",").toStdString();
        // Nothing is left beside the file, and no line claims a replacement.
        EXPECT_TRUE(Leftovers().isEmpty());
        EXPECT_EQ(r.lines, QStringList{"0 occurrences of \"cat\" have been replaced to \"dog\" in 0 files."});
    }

    // The copy of a file without hits is dropped unflushed, so a flush that
    // would fail never fails it.
    Write("none.txt", "no hits\n");
    SetReplaceFileCallsForTests(ErrnoFsync, nullptr);
    const RunResult r = Run(P("none.txt"), "cat", "dog");
    SetReplaceFileCallsForTests(nullptr, nullptr);
    ASSERT_EQ(r.rows.size(), 1u);
    EXPECT_TRUE(r.rows[0].bSuccess);
    EXPECT_TRUE(TempFolderFiles().isEmpty());
}

// The folder's flush after the replacement: a file system that gives its
// folders none (EINVAL) is no failure; one that fails leaves the file
// replaced, counted as such, and its row says a crash may still bring the
// old one back.
TEST_F(ReplaceInFiles, AFolderFlushThatFailsAfterTheRenameStillCountsTheFileReplaced)
{
    struct Case {
        const char* name;
        int err;
        const char* detail;
    };
    const Case cases[] = {
        {"a file system without folder flushes", EINVAL, ""},
        {"a failing flush", EIO,
         "Replaced, but its folder could not be flushed to disk, so a crash may still bring back the file as it was. "
         "Input/output error."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Write("f.txt", "a cat and a cat\n");
        SetSaveFaultHookForTests([err = c.err](SaveCall call) { return call == SaveCall::FolderSync ? err : 0; });
        const RunResult r = Run(P("f.txt"), "cat", "dog");
        SetSaveFaultHookForTests(nullptr);
        ASSERT_EQ(r.rows.size(), 1u);
        EXPECT_TRUE(r.rows[0].bSuccess);
        EXPECT_EQ(r.rows[0].strDetail, c.detail);
        EXPECT_EQ(r.nTotal, 2);
        EXPECT_EQ(r.lines, QStringList({P("f.txt") + ": 2 occurrences of \"cat\" have been replaced to \"dog\".",
                                        "2 occurrences of \"cat\" have been replaced to \"dog\" in 1 files."}));
        EXPECT_EQ(Read(P("f.txt")), "a dog and a dog\n");
        EXPECT_TRUE(Leftovers().isEmpty());
        EXPECT_TRUE(TempFolderFiles().isEmpty());
    }
}

TEST_F(ReplaceInFiles, AFileTheUserMayNotWriteKeepsItsContent)
{
    // Tests run as root, who may write anything: the run happens in a child
    // that has dropped to an unprivileged user.
    Write("ro/f.txt", "a cat\n", 0644);
    chmod(QFile::encodeName(m_dir.path()).constData(), 0755);
    chmod(QFile::encodeName(m_root).constData(), 0777);
    chmod(QFile::encodeName(P("ro")).constData(), 0777);
    chmod(QFile::encodeName(m_dir.path() + "/home").constData(), 0777);
    chmod(QFile::encodeName(m_dir.path() + "/tmp").constData(), 0777);
    if (getuid() == 0) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            if (setgid(65534) != 0 || setuid(65534) != 0)
                _exit(2);
            const RunResult r = Run(P("ro/f.txt"), "cat", "dog");
            const bool ok = r.rows.size() == 1 && !r.rows[0].bSuccess && r.rows[0].strDetail == "Failed to write file";
            _exit(ok ? 0 : 1);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    } else {
        chmod(QFile::encodeName(P("ro/f.txt")).constData(), 0444);
        const RunResult r = Run(P("ro/f.txt"), "cat", "dog");
        ASSERT_EQ(r.rows.size(), 1u);
        EXPECT_EQ(r.rows[0].strDetail, "Failed to write file");
    }
    EXPECT_EQ(Read(P("ro/f.txt")), "a cat\n");
    EXPECT_FALSE(QFile::exists(P("ro/f.txt$CV.TMP")));
}

// The replacement takes the file's owner, group, mode, access list and
// user attribute: no class of user gains or loses access. Where it cannot
// take an attribute (refused at the seam), the owner (a child without the
// right to give files away) or the mode (a set-user-id bit a child
// without the right to act on others' files cannot set again once the
// file is theirs), the file keeps its content and its row says why;
// nothing is left beside it. Without that right a plain file is replaced
// with its mode and owner. A label of the system's it may not set (a
// child without CAP_SYS_ADMIN) is only named.
// The names a detail lists ("... attributes a, b could not ...") sorted: the
// file system decides their order.
QString SortedNames(const QString& detail)
{
    static const QRegularExpression names("attributes (.*) could");
    const QRegularExpressionMatch m = names.match(detail);
    if (!m.hasMatch())
        return detail;
    QStringList list = m.captured(1).split(", ");
    list.sort();
    return detail.left(m.capturedStart(1)) + list.join(", ") + detail.mid(m.capturedEnd(1));
}

TEST_F(ReplaceInFiles, AReplacementKeepsTheAccessListAttributesAndOwnerOrLeavesTheFile)
{
    using namespace access_list;
    if (::geteuid() != 0)
        GTEST_SKIP() << "files of other users need root";
    if (!KeepsAttributes(m_dir.path() + "/probe"))
        GTEST_SKIP() << "the temporary folder's file system keeps no user attributes or access lists";
    enum class Fault { None, Attribute, Owner, NoFowner, Label };
    struct Case {
        const char* name;
        uid_t owner;
        QByteArray list;
        Fault fault;
        QString detail;
        mode_t mode;  // 0: as made, 0640
    };
    const Case cases[] = {
        {"another user's file", 1234, ReadableBy1234(), Fault::None, "", 0},
        {"a list that grants another user", 0, GrantsNobody(), Fault::None, "", 0},
        {"attributes refused", 1234, ReadableBy1234(), Fault::Attribute,
         "Not replaced: its extended attributes \"system.posix_acl_access\", \"user.origin\" could not be kept.", 0},
        {"no right to give files away", 1234, ReadableBy1234(), Fault::Owner,
         "Not replaced: its owner and group could not be kept.", 0},
        {"no right to act on others' files", 1234, ReadableBy1234(), Fault::NoFowner, "", 0},
        {"no right to act on others' files, set-user-id", 1234, ReadableBy1234(), Fault::NoFowner,
         "Not replaced: its permissions could not be kept.", 04640},
        {"a label it may not set", 1234, ReadableBy1234(), Fault::Label,
         "Replaced, but its extended attributes \"security.cvtest\" could not be kept.", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = P(QString("acl%1").arg(&c - cases));
        const QString path = MakeListedFile(folder, "f.txt", "a cat\n", c.owner, c.owner + 1, c.list);
        ASSERT_FALSE(path.isEmpty());
        const QByteArray name = QFile::encodeName(path);
        if (c.mode) {
            ASSERT_EQ(::chmod(name.constData(), c.mode), 0);
        }
        struct stat before;
        ASSERT_EQ(::stat(name.constData(), &before), 0);
        if (c.fault == Fault::Label && !SetAttribute(path, "security.cvtest", "label"))
            GTEST_SKIP() << "the file system keeps no security attributes of its own";
        const bool bReplaced = c.detail.isEmpty() || c.detail.startsWith("Replaced");
        const int nHeld = HeldTempFileCount();
        if (c.fault == Fault::Owner || c.fault == Fault::NoFowner || c.fault == Fault::Label) {
            const pid_t pid = fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                const int cap = c.fault == Fault::Owner      ? CAP_CHOWN
                                : c.fault == Fault::NoFowner ? CAP_FOWNER
                                                             : CAP_SYS_ADMIN;
                if (!DropCapability(cap))
                    _exit(2);
                const RunResult r = Run(path, "cat", "dog");
                _exit(r.rows.size() == 1 && r.rows[0].bSuccess == bReplaced && r.rows[0].strDetail == c.detail ? 0 : 1);
            }
            int status = 0;
            ASSERT_EQ(waitpid(pid, &status, 0), pid);
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), 0);
        } else {
            if (c.fault == Fault::Attribute)
                SetSaveFaultHookForTests([](SaveCall call) { return call == SaveCall::Attribute ? EPERM : 0; });
            const RunResult r = Run(path, "cat", "dog");
            SetSaveFaultHookForTests(nullptr);
            ASSERT_EQ(r.rows.size(), 1u);
            EXPECT_EQ(r.rows[0].bSuccess, bReplaced);
            EXPECT_EQ(SortedNames(r.rows[0].strDetail), c.detail);
        }
        EXPECT_EQ(Read(path), bReplaced ? "a dog\n" : "a cat\n");
        struct stat st;
        ASSERT_EQ(::stat(name.constData(), &st), 0);
        EXPECT_EQ(st.st_ino == before.st_ino, !bReplaced);
        EXPECT_EQ(st.st_mode & 07777, before.st_mode & 07777);
        EXPECT_EQ(st.st_uid, c.owner);
        EXPECT_EQ(st.st_gid, c.owner + 1);
        EXPECT_EQ(Attribute(path, "system.posix_acl_access"), c.list);
        EXPECT_EQ(Attribute(path, "user.origin"), "lab-7");
        EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System), QStringList{"f.txt"});
        EXPECT_EQ(HeldTempFileCount(), nHeld);
        EXPECT_TRUE(TempFolderFiles().isEmpty()) << TempFolderFiles().join(",").toStdString();
    }
}

// A tree with a file without write permission (refused for root too), a ZIP
// archive, a leftover "$CV.TMP" and plain files: the plain files equal sed's
// output, the archive still tests whole, the counts are the committed
// changes, and nothing is left behind.
TEST_F(ReplaceInFiles, ATreeWithAReadOnlyFileAnArchiveAndALeftover)
{
    Write("a.txt", "cat one\ncat two\n");
    Write("sub/b.txt", "a cat\n");
    Write("sub/none.txt", "no hit\n");
    Write("readonly.txt", "cat here\n", 0444);
    // A user's file under the name a replacement would take first beside
    // b.txt: it stays, and is never replaced in turn.
    Write("sub/b.txt$CV.TMP", "a cat left over\n");
    Write("arch.src/in.txt", "cat cat\n");
    ASSERT_EQ(std::system(("cd '" + P("arch.src") + "' && zip -q -0 ../arch.zip in.txt && cp ../arch.zip ../renamed.bin")
                              .toLocal8Bit()
                              .constData()),
              0);
    QDir(P("arch.src")).removeRecursively();
    // A launcher script in front of the stored archive, its offsets set
    // right: neither its name nor its first bytes tell.
    Write("launcher.jar", "#!/bin/sh\necho cat\nexit 0\n");
    ASSERT_EQ(std::system(("cd '" + m_root + "' && cat arch.zip >> launcher.jar && zip -qA launcher.jar")
                              .toLocal8Bit()
                              .constData()),
              0);
    const QByteArray launcher = Read(P("launcher.jar"));
    ASSERT_EQ(std::system(("unzip -tq '" + P("launcher.jar") + "' >/dev/null").toLocal8Bit().constData()), 0);
    const QByteArray archive = Read(P("arch.zip"));
    QMap<QString, QByteArray> expected;
    for (const QString rel : {"a.txt", "sub/b.txt", "sub/none.txt"})
        expected[rel] = Reference(rel, "sed -i 's/cat/dog/g'");

    const RunResult r = Run(m_root, "cat", "dog");

    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        EXPECT_EQ(Read(P(it.key())), it.value()) << it.key().toStdString();
    EXPECT_EQ(Read(P("readonly.txt")), "cat here\n");
    EXPECT_EQ(Read(P("launcher.jar")), launcher);
    EXPECT_EQ(std::system(("unzip -tq '" + P("launcher.jar") + "' >/dev/null").toLocal8Bit().constData()), 0);
    for (const QString name : {"arch.zip", "renamed.bin"}) {
        EXPECT_EQ(Read(P(name)), archive) << name.toStdString();
        EXPECT_EQ(std::system(("unzip -tq '" + P(name) + "' >/dev/null").toLocal8Bit().constData()), 0);
    }
    std::map<QString, std::pair<int, QString>> rows;
    for (const Row& row : r.rows)
        rows[row.strPath.mid(m_root.size() + 1)] = {row.bSuccess, row.strDetail};
    const QString kArchive = "ZIP archive skipped: replacing inside an archive would damage it.";
    const std::map<QString, std::pair<int, QString>> expectedRows = {
        {"a.txt", {1, ""}},
        {"sub/b.txt", {1, ""}},
        {"sub/none.txt", {1, ""}},
        {"readonly.txt", {0, "Failed to write file"}},
        {"arch.zip", {0, kArchive}},
        {"renamed.bin", {0, kArchive}},
        {"launcher.jar", {0, kArchive}},
    };
    EXPECT_EQ(rows, expectedRows);
    // One line per committed file, and the summary adds them up.
    QStringList perFile = r.lines.filter(": ");
    perFile.sort();
    EXPECT_EQ(perFile, QStringList({P("a.txt") + ": 2 occurrences of \"cat\" have been replaced to \"dog\".",
                                    P("sub/b.txt") + ": 1 occurrences of \"cat\" have been replaced to \"dog\"."}));
    EXPECT_EQ(r.lines.last(), "3 occurrences of \"cat\" have been replaced to \"dog\" in 2 files.");
    EXPECT_EQ(r.nTotal, 3);
    QStringList leftovers;
    for (const QString& dir : {m_root, P("sub")})
        leftovers += QDir(dir).entryList({"*$CV.TMP*"}, QDir::AllEntries | QDir::System);
    EXPECT_EQ(leftovers, QStringList{"b.txt$CV.TMP"});
    EXPECT_EQ(Read(P("sub/b.txt$CV.TMP")), "a cat left over\n");
    EXPECT_TRUE(TempFolderFiles().isEmpty());
}

// unzip's test of every entry; an unadjusted prefix is only a warning.
bool ArchiveTestsWhole(const QString& path)
{
    return std::system(("unzip -t '" + path + "' 2>&1 | grep -q '^No errors detected'").toLocal8Bit().constData()) == 0;
}

// Archives behind a prefix, their offsets adjusted or not (unzip and Java
// accept both; the archive library refuses the unadjusted ones), some with
// more than 64 KiB of other data after them: each is skipped and still
// tests whole. A text that merely holds an end record's signature, near its
// end or far from it, is no archive and is replaced as sed does.
TEST_F(ReplaceInFiles, ArchivesBehindAPrefixAreSkippedWhetherOrNotTheirOffsetsCountIt)
{
    Write("src/in.txt", "cat cat\n");
    ASSERT_EQ(std::system(("cd '" + P("src") + "' && zip -q -0 ../../app.zip in.txt && zip -q -0 -fz ../../app64.zip in.txt")
                              .toLocal8Bit()
                              .constData()),
              0);
    QDir(P("src")).removeRecursively();
    const QByteArray app = Read(m_dir.path() + "/app.zip"), app64 = Read(m_dir.path() + "/app64.zip");
    const QByteArray launcher = "#!/bin/sh\nexec java -jar \"$0\" \"$@\" # cat\nexit 1\n";
    const QByteArray stub = QByteArray("\x7F" "ELF\2\1\1\0\0cat\0\0\0", 16) + QByteArray(300, '\0') + "cat";
    QByteArray tail;
    while (tail.size() < 70000)
        tail += "other data, a cat\n";
    tail.truncate(70000);
    // A prefix that puts the end record's signature across the first
    // mebibyte's edge, well before the file's last 64 KiB.
    ASSERT_EQ(app.mid(app.size() - 22, 4), QByteArray("PK\5\6", 4)) << "no comment: the record ends the archive";
    const qsizetype nEdge = (qsizetype(1) << 20) - 2 - (app.size() - 22);
    const QByteArray longLauncher = launcher + QByteArray(nEdge - launcher.size() - 1, 'p') + "\n";
    struct Case {
        const char* pszName;
        QByteArray data;
        bool bAdjust;
        // unzip's own search for the end record gives up on some archives
        // with data after them (by their size): their bytes show them kept.
        bool bUnzipFinds = true;
    };
    const std::vector<Case> cases = {
        {"adjusted.jar", launcher + app, true},
        {"unadjusted", "cat prefix\n" + app, false},
        {"launcher.run", launcher + app, false},
        {"sfx.bin", stub + app, true},
        {"sfx-unadjusted.bin", stub + app, false},
        {"zip64.run", launcher + app64, false},
        {"tail.run", launcher + app + tail, false},
        {"zip64-tail.run", launcher + app64 + tail, false},
        {"edge-tail.run", longLauncher + app + tail, false, false},
    };
    QMap<QString, QByteArray> before;
    for (const Case& c : cases) {
        Write(c.pszName, c.data);
        if (c.bAdjust) {
            ASSERT_EQ(std::system(("zip -qA '" + P(c.pszName) + "'").toLocal8Bit().constData()), 0) << c.pszName;
        }
        ASSERT_EQ(ArchiveTestsWhole(P(c.pszName)), c.bUnzipFinds) << c.pszName;
        before[c.pszName] = Read(P(c.pszName));
    }
    // An end record's signature in a text, with no central directory where
    // it would point.
    Write("notes.txt", QByteArray("a cat\nPK\5\6", 10) + QByteArray(18, 'x') + "\n");
    const QByteArray notesExpected = Reference("notes.txt", "sed -i 's/cat/dog/g'");
    Write("long-notes.txt", QByteArray("a cat\nPK\5\6", 10) + QByteArray(18, 'x') + "\n" + tail);
    const QByteArray longNotesExpected = Reference("long-notes.txt", "sed -i 's/cat/dog/g'");

    const RunResult r = Run(m_root, "cat", "dog");

    const QString kArchive = "ZIP archive skipped: replacing inside an archive would damage it.";
    std::map<QString, std::pair<int, QString>> rows;
    for (const Row& row : r.rows)
        rows[row.strPath.mid(m_root.size() + 1)] = {row.bSuccess, row.strDetail};
    std::map<QString, std::pair<int, QString>> expectedRows = {{"notes.txt", {1, ""}}, {"long-notes.txt", {1, ""}}};
    for (const Case& c : cases)
        expectedRows[c.pszName] = {0, kArchive};
    EXPECT_EQ(rows, expectedRows);
    for (const Case& c : cases) {
        EXPECT_EQ(Read(P(c.pszName)), before[c.pszName]) << c.pszName;
        EXPECT_EQ(ArchiveTestsWhole(P(c.pszName)), c.bUnzipFinds) << c.pszName;
    }
    EXPECT_EQ(Read(P("notes.txt")), notesExpected);
    EXPECT_EQ(Read(P("long-notes.txt")), longNotesExpected);
    EXPECT_TRUE(Leftovers().isEmpty());
}

// A find or replace text the file's encoding lacks would be written as '?':
// each such file is a failure row and keeps its bytes; the summary counts
// only the file that took the text (compared with sed).
TEST_F(ReplaceInFiles, TextsTheFileCannotHoldAreAFailureRowAndNothingIsWritten)
{
    const QString kCannot = "The file's encoding cannot hold the find or replace text.";
    Write("ansi.txt", "caf\xE9 foo\n");
    // UTF-8 but for one stray byte: taken as ANSI.
    Write("stray.txt", "\xC3\xA9 foo \xFF\n");
    Write("utf8.txt", "caf\xC3\xA9 foo\n");
    const QByteArray utf8Expected = Reference("utf8.txt", "sed -i 's/foo/\xD0\xB6\xD1\x83\xD0\xBA/'");
    RunResult r = Run(m_root, "foo", QString::fromUtf8("\xD0\xB6\xD1\x83\xD0\xBA"));
    std::map<QString, std::pair<int, QString>> rows;
    for (const Row& row : r.rows)
        rows[QFileInfo(row.strPath).fileName()] = {row.bSuccess, row.strDetail};
    const std::map<QString, std::pair<int, QString>> expected = {
        {"ansi.txt", {0, kCannot}}, {"stray.txt", {0, kCannot}}, {"utf8.txt", {1, ""}}};
    EXPECT_EQ(rows, expected);
    EXPECT_EQ(Read(P("ansi.txt")), "caf\xE9 foo\n");
    EXPECT_EQ(Read(P("stray.txt")), "\xC3\xA9 foo \xFF\n");
    EXPECT_EQ(Read(P("utf8.txt")), utf8Expected);
    EXPECT_EQ(r.lines.last(), QString::fromUtf8("1 occurrences of \"foo\" have been replaced to "
                                                "\"\xD0\xB6\xD1\x83\xD0\xBA\" in 1 files."));

    // The find text alone: the ANSI file cannot hold it either.
    r = Run(P("ansi.txt"), QString::fromUtf8("\xD0\xB6"), "x");
    ASSERT_EQ(r.rows.size(), 1u);
    EXPECT_EQ(r.rows[0].strDetail, kCannot);
    EXPECT_EQ(Read(P("ansi.txt")), "caf\xE9 foo\n");
}

// A hex replacement by a NUL: the file's line and the summary show the
// bytes in hex, whole.
TEST_F(ReplaceInFiles, AHexTextWithANulShowsInHexInTheSummary)
{
    Write("bin.dat", QByteArray("\x01\x41\x02\x41", 4));
    const QByteArray expected = Reference("bin.dat", "perl -pi -e 's/A/\\x00/g'");
    const RunResult r = Run(P("bin.dat"), "41", "00", FR_MATCH_CASE | FR_HEX_MODE);
    EXPECT_EQ(Read(P("bin.dat")), expected);
    EXPECT_EQ(r.lines, QStringList({P("bin.dat") + ": 2 occurrences of \"A\" have been replaced to \"00\".",
                                    "2 occurrences of \"A\" have been replaced to \"00\" in 1 files."}));
}

// The child tells the parent through this pipe when a file has been put in
// place (the rename over the file, not the one into "$CV.TMP").
int g_nRenamedPipe = -1;
int RenameAndTell(int fromDir, const char* from, int toDir, const char* to)
{
    const int r = renameat(fromDir, from, toDir, to);
    if (r == 0 && !QByteArray(to).endsWith("$CV.TMP")) {
        const char c = 'r';
        if (write(g_nRenamedPipe, &c, 1) != 1)
            _exit(3);
    }
    return r;
}

TEST_F(ReplaceInFiles, AJobKilledMidwayLeavesEachFileOldOrNew)
{
    // A hit on every line, so a file is written in many short writes and a
    // kill can land inside one.
    QByteArray old, replaced;
    for (int i = 0; i < 800; ++i) {
        old += "a cat is\n";
        replaced += "a dog is\n";
    }
    constexpr int nFiles = 100;
    const auto name = [](int i) { return QStringLiteral("f%1.txt").arg(i, 4, 10, QLatin1Char('0')); };
    // The kill comes right after the first file is put in place, or a
    // little later: inside a write, a sync or a rename further on.
    for (const int nDelayMs : {0, 3, 30}) {
        SCOPED_TRACE(nDelayMs);
        for (int i = 0; i < nFiles; ++i)
            Write(name(i), old);
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(fds[0]);
            g_nRenamedPipe = fds[1];
            SetReplaceFileCallsForTests(nullptr, RenameAndTell);
            // Writes of at most 512 bytes, each a little slow, so the job
            // outlasts the delays even where syncs cost nothing.
            SetWriteFaultHook([](int, size_t size) -> long {
                std::this_thread::sleep_for(std::chrono::microseconds(150));
                return size > 512 ? 512 : 0;
            });
            Run(m_root, "cat", "dog");
            _exit(0);
        }
        close(fds[1]);
        char c = 0;
        const bool bRenamed = read(fds[0], &c, 1) == 1;
        close(fds[0]);
        std::this_thread::sleep_for(std::chrono::milliseconds(nDelayMs));
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(bRenamed);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the job ended before the kill";
        int nNew = 0, nOld = 0;
        for (int i = 0; i < nFiles; ++i) {
            const QByteArray data = Read(P(name(i)));
            if (data == replaced)
                ++nNew;
            else if (data == old)
                ++nOld;
            else
                ADD_FAILURE() << name(i).toStdString() << " is neither old nor new (" << data.size() << " bytes)";
        }
        EXPECT_GE(nNew, 1);
        EXPECT_GE(nOld, 1);
        for (const QString& left : QDir(m_root).entryList({"*$CV.TMP"}, QDir::Files))
            QFile::remove(P(left));
    }
}

TEST_F(ReplaceInFiles, PlantedLinksAreNotFollowedAndTheTempFileIsListedFirst)
{
    Write("x.txt", "a cat\n");
    const QString outside = m_dir.path() + "/outside.txt";
    QFile o(outside);
    ASSERT_TRUE(o.open(QIODevice::WriteOnly));
    o.write("precious\n");
    o.close();
    ASSERT_EQ(symlink(QFile::encodeName(outside).constData(), QFile::encodeName(P("x.txt$CV.TMP")).constData()), 0);
    // At the first write the temporary file is in TEMP.DATA already.
    bool bListed = false;
    SetWriteFaultHook([&](int, size_t) -> long {
        const QByteArray list = Read(TempListPath());
        bListed = bListed || list.contains(Utf16Le(u"/CV", false));
        return 0;
    });
    const RunResult r = Run(P("x.txt"), "cat", "dog");
    ClearWriteFaults();
    EXPECT_TRUE(bListed);
    ASSERT_EQ(r.rows.size(), 1u);
    EXPECT_TRUE(r.rows[0].bSuccess);
    EXPECT_EQ(Read(P("x.txt")), "a dog\n");
    EXPECT_EQ(Read(outside), "precious\n");
}

TEST_F(ReplaceInFiles, StopInsideAGigabyteFileLeavesItUnchanged)
{
    Write("a.txt", "cat\n");
    {
        const int fd = open(QFile::encodeName(P("big.txt")).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(pwrite(fd, "cat ", 4, 0), 4);
        ASSERT_EQ(ftruncate(fd, int64_t(1) << 30), 0);
        close(fd);
    }
    struct stat before;
    ASSERT_EQ(stat(QFile::encodeName(P("big.txt")).constData(), &before), 0);
    // Stop is pressed once the large file's progress shows.
    StopOnProgress progress;
    const RunResult r = Run(P("a.txt") + ";" + P("big.txt"), "cat", "dog", FR_MATCH_CASE, [&](PARAM_FTP& job) {
        progress.pJob = &job;
        job.m_pStatusDialog = &progress;
    });
    struct stat after;
    ASSERT_EQ(stat(QFile::encodeName(P("big.txt")).constData(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_TRUE(r.lines.contains("The operation was stopped unfinished.")) << r.lines.join("\n").toStdString();
    EXPECT_EQ(r.nTotal, 1);
    // The summary counts the one file done, then says the run was stopped
    // and lists the file it left.
    ASSERT_GE(r.lines.size(), 3);
    EXPECT_EQ(r.lines.mid(r.lines.size() - 3),
              QStringList({"1 occurrences of \"cat\" have been replaced to \"dog\" in 1 files.",
                           "The run was stopped: 1 files not done.", P("big.txt")}));
    ASSERT_EQ(r.rows.size(), 2u);
    EXPECT_EQ(r.rows[1].strDetail, "Not done: the run was stopped.");
    EXPECT_TRUE(Leftovers().isEmpty());
    EXPECT_TRUE(TempFolderFiles().isEmpty());
}

// Names that are not UTF-8, one of them beside the name its bytes would be
// shown as: each file is replaced once, in place under its own name, as
// sed -i does it; no other name appears.
TEST_F(ReplaceInFiles, NamesThatAreNotUtf8AreEachReplacedOnceInPlace)
{
    const QByteArray root = QFile::encodeName(m_root);
    const QByteArray copy = QFile::encodeName(m_copy);
    const ByteNamedTreeRemover removeRoot{m_root}, removeCopy{m_copy};
    const std::vector<std::pair<QByteArray, QByteArray>> files = {
        {"/caf\xE9.txt", "cat one\n"}, {"/caf\xEF\xBF\xBD.txt", "cat two\ncats\n"}, {"/n\xFF", "x cat\n"},
        {"/n\xFE", "none\n"},          {"/d\xE9/x\xFF", "cat deep\n"},
    };
    ASSERT_EQ(mkdir((root + "/d\xE9").constData(), 0755), 0);
    for (const auto& [rel, bytes] : files)
        WriteNativeFile(root + rel, bytes);
    ASSERT_EQ(std::system(("cp -a '" + root + "' '" + copy + "' && find '" + copy +
                           "' -type f -exec sed -i 's/cat/dog/g' {} +")
                              .constData()),
              0);

    const RunResult r = Run(m_root, "cat", "dog");
    QSet<QByteArray> replaced;
    for (const Row& row : r.rows) {
        EXPECT_TRUE(row.bSuccess) << row.strDetail.toStdString();
        EXPECT_FALSE(replaced.contains(PathToNative(row.strPath)));
        replaced << PathToNative(row.strPath);
    }
    EXPECT_EQ(replaced.size(), 5);
    EXPECT_EQ(r.nTotal, 5);
    for (const auto& [rel, bytes] : files) {
        SCOPED_TRACE(rel.toHex().toStdString());
        EXPECT_TRUE(replaced.contains(root + rel));
        EXPECT_EQ(ReadNativeFile(root + rel), ReadNativeFile(copy + rel));
    }
    // The tree holds the same names as before, and nothing else.
    EXPECT_EQ(std::system(("diff -r '" + root + "' '" + copy + "' >/dev/null").constData()), 0);
    EXPECT_TRUE(TempFolderFiles().isEmpty());
}

} // namespace
