// The worker of Encrypt/Decrypt Local Files over temporary trees, on a
// thread of its own as the status dialog runs it, while this thread plays
// the user-interface thread (it reads the flags and presses Stop). The
// ThreadSanitizer build of test.sh runs this file.

#include "crypt/encrypt_local_files.h"

#include "core/batch_job.h"
#include "crypt/aes_encrypt.h"
#include "platform/app_services.h"
#include "platform/code_page.h"
#include "platform/native_path.h"

#include "tests/crypt/openssl_reference.h"
#include "tests/support/file_bytes.h"
#include "tests/support/sandbox_home.h"
#include "tests/support/unprivileged.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMap>
#include <QSet>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace {

const char kMagic[] = "ENCRYPTED BY Corvantis 1.5.";

// What the status dialog would show. Qt is not built with ThreadSanitizer,
// so every text is copied deeply and no string data is shared between the
// worker and this thread.
class CRecordingStatus : public CBatchProgress {
public:
    void SetStatusText(const QString& text) override
    {
        QString copy(text.constData(), text.size());
        std::lock_guard lock(m_mutex);
        m_statuses.append(copy);
    }
    void SetProgressPercent(int percent) override
    {
        QString last;
        {
            std::lock_guard lock(m_mutex);
            m_percents.push_back(percent);
            if (!m_statuses.isEmpty())
                last = QString(m_statuses.last().constData(), m_statuses.last().size());
        }
        if (m_onPercent)
            m_onPercent(percent, last);
    }
    void RefreshResultList() override {}
    void SetFinished() override { m_nFinished.fetch_add(1); }

    QStringList Statuses()
    {
        std::lock_guard lock(m_mutex);
        QStringList copy;
        for (const QString& s : m_statuses)
            copy.append(QString(s.constData(), s.size()));
        return copy;
    }
    std::vector<int> Percents()
    {
        std::lock_guard lock(m_mutex);
        return m_percents;
    }

    // Called on the worker thread with the percentage and the status line
    // it belongs to.
    std::function<void(int, const QString&)> m_onPercent;
    std::atomic<int> m_nFinished{0};

private:
    std::mutex m_mutex;
    QStringList m_statuses;
    std::vector<int> m_percents;
};

struct Row {
    int bSuccess;
    QString result;
    QString file;
    QString comments;
};

struct Outcome {
    std::vector<Row> rows;
    QStringList statuses;
    std::vector<int> percents;
    int nFinished = 0;
    bool bTimedOut = false;
};

class EncryptLocalFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_tmp.isValid());
        UseSandboxHome(m_tmp.path() + "/home");
        // The key rule's code page: one that lacks Cyrillic.
        qputenv("CORVANTIS_ANSI_CODEPAGE", "1252");
        ResetAnsiCodePageForTests();
        m_root = m_tmp.path() + "/root";
        ASSERT_TRUE(QDir().mkpath(m_root));
        SetCancelRequested(0);
        g_pTransferStatus = nullptr;
    }
    void TearDown() override
    {
        SetCancelRequested(0);
        g_pTransferStatus = nullptr;
    }

    QString Make(const QString& rel, const QByteArray& bytes)
    {
        const QString path = m_root + "/" + rel;
        QDir().mkpath(QFileInfo(path).path());
        WriteFileBytes(path, bytes);
        return path;
    }
    static QByteArray Random(int size, unsigned seed)
    {
        std::mt19937 rng(seed);
        QByteArray b(size, '\0');
        for (char& c : b)
            c = char(rng());
        return b;
    }
    static bool IsEncrypted(const QByteArray& bytes)
    {
        return bytes.size() >= 64 && std::memcmp(bytes.constData() + bytes.size() - 64, kMagic, sizeof kMagic - 1) == 0;
    }

    // Runs the worker over the items on a thread while this thread waits,
    // calling whileRunning as the dialog's timer would.
    Outcome Run(const QStringList& items, int bEncrypt, const QString& password,
                const std::function<void(PARAM_FTP&)>& whileRunning = {})
    {
        PARAM_FTP job;
        job.BeginJob();
        job.m_arrNames = items;
        job.m_bEncrypt = bEncrypt;
        job.m_strPassword = password;
        CRecordingStatus status;
        status.m_onPercent = m_onPercent;
        job.m_pStatusDialog = &status;
        g_pTransferStatus = &status;

        Outcome out;
        std::thread worker([&job] { EncryptLocalFilesThreadProc(&job); });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!job.m_bFinished.load()) {
            if (whileRunning)
                whileRunning(job);
            if (std::chrono::steady_clock::now() > deadline) {
                out.bTimedOut = true;
                job.m_bStop.store(1);
                SetCancelRequested(1);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        worker.join();
        for (int i = 0; i < job.m_lstResults.GetCount(); ++i) {
            const PARAM_FTP_RESULT* p = job.m_lstResults.GetAt(i);
            out.rows.push_back({p->m_bSuccess, p->m_strResult, p->m_strLocalFile, p->m_strComments});
        }
        job.EndJob();
        g_pTransferStatus = nullptr;
        out.statuses = status.Statuses();
        out.percents = status.Percents();
        out.nFinished = status.m_nFinished.load();
        return out;
    }

    QTemporaryDir m_tmp;
    QString m_root;
    // Handed to each run's status.
    std::function<void(int, const QString&)> m_onPercent;
};

// The walk as the folder lists itself: the status lines a run shows for the
// folder's contents and the files it converts, depth first.
void ListTree(const QString& folder, const QString& verb, QStringList& statuses, QStringList& files)
{
    DIR* dir = opendir(QFile::encodeName(folder).constData());
    ASSERT_NE(dir, nullptr);
    while (const dirent* e = readdir(dir)) {
        const QString name = QFile::decodeName(e->d_name);
        if (name == "." || name == "..")
            continue;
        const QString path = folder + "/" + name;
        struct stat st;
        ASSERT_EQ(lstat(QFile::encodeName(path).constData(), &st), 0);
        if (S_ISDIR(st.st_mode)) {
            statuses << "Encrypting/Decrypting: " + path + "/*.*";
            ListTree(path, verb, statuses, files);
        } else if (S_ISREG(st.st_mode)) {
            statuses << verb + " " + path;
            files << path;
        }
    }
    closedir(dir);
}

// One chosen folder with nested folders, encrypted and decrypted again:
// every file once, depth first in the folder's own order, with its full
// path; an empty folder adds a status line but no row; the tree comes back.
TEST_F(EncryptLocalFiles, TreeIsConvertedDepthFirstAndComesBack)
{
    Make("a.txt", "alpha\n");
    Make("sub/b.bin", Random(300000, 1));
    Make("sub/deep/c.txt", "");
    Make("sub/deep/d.txt", Random(4097, 2));
    Make("e.txt", Random(17, 3));
    ASSERT_TRUE(QDir().mkpath(m_root + "/sub/empty"));
    const QString copy = m_tmp.path() + "/copy";
    ASSERT_EQ(std::system(("cp -a '" + m_root + "' '" + copy + "'").toUtf8().constData()), 0);

    const struct {
        int bEncrypt;
        const char* verb;
        const char* finish;
    } steps[] = {{1, "Encrypting", "Finish encrypting files."}, {0, "Decrypting", "Finish decrypting files."}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.verb);
        QStringList statuses, files;
        ListTree(m_root, step.verb, statuses, files);
        statuses << step.finish;
        ASSERT_EQ(files.size(), 5);

        const Outcome out = Run({m_root}, step.bEncrypt, "secret");
        ASSERT_FALSE(out.bTimedOut);
        EXPECT_EQ(out.statuses, statuses);
        ASSERT_EQ(out.rows.size(), size_t(files.size()));
        for (size_t i = 0; i < out.rows.size(); ++i) {
            EXPECT_EQ(out.rows[i].file, files[int(i)]);
            EXPECT_EQ(out.rows[i].bSuccess, 1) << out.rows[i].comments.toStdString();
            EXPECT_EQ(out.rows[i].result, "Success");
            EXPECT_EQ(out.rows[i].comments, "");
        }
        ASSERT_FALSE(out.percents.empty());
        EXPECT_EQ(out.percents.back(), 100);
        EXPECT_EQ(out.nFinished, 1);
        for (const QString& file : files)
            EXPECT_EQ(IsEncrypted(ReadFileBytes(file)), step.bEncrypt == 1) << file.toStdString();
    }
    EXPECT_EQ(std::system(("diff -r '" + m_root + "' '" + copy + "'").toUtf8().constData()), 0);
}

// Chosen files that need no conversion, are gone, or meet a wrong password:
// the row, its comment and what became of the file; the job goes on.
TEST_F(EncryptLocalFiles, RowsOfFilesThatNeedNoConversionOrAreGone)
{
    const QByteArray plain = Random(1000, 4);
    const QString already = Make("already.txt", plain);
    const QString keyed = Make("keyed.txt", plain);
    ASSERT_EQ(Run({already, keyed}, 1, "right").rows.size(), 2u);
    const QByteArray encrypted = ReadFileBytes(already);
    const QString missing = Make("missing.txt", "x");
    ASSERT_TRUE(QFile::remove(missing));
    const QString fresh = Make("fresh.txt", plain);
    const QString notEncrypted = Make("plain.txt", plain);
    const QString gone = QString::fromLocal8Bit(strerror(ENOENT));

    const struct {
        QStringList items;
        int bEncrypt;
        const char* password;
        std::vector<Row> rows;
    } runs[] = {
        {{already, missing, fresh},
         1,
         "right",
         {{1, "Success", already, "has already been encrypted"},
          {0, "Failure", missing, gone},
          {1, "Success", fresh, ""}}},
        // The last block's fill tells the wrong password: the file stays.
        {{notEncrypted, keyed},
         0,
         "wrong",
         {{1, "Success", notEncrypted, "is not encrypted"}, {0, "Failure", keyed, "is probably wrong"}}},
    };
    for (const auto& run : runs) {
        SCOPED_TRACE(run.items.join(' ').toStdString());
        const Outcome out = Run(run.items, run.bEncrypt, run.password);
        ASSERT_FALSE(out.bTimedOut);
        ASSERT_EQ(out.rows.size(), run.rows.size());
        for (size_t i = 0; i < run.rows.size(); ++i) {
            EXPECT_EQ(out.rows[i].bSuccess, run.rows[i].bSuccess) << i;
            EXPECT_EQ(out.rows[i].result, run.rows[i].result) << i;
            EXPECT_EQ(out.rows[i].file, run.rows[i].file) << i;
            if (run.rows[i].comments.isEmpty())
                EXPECT_EQ(out.rows[i].comments, "") << i;
            else
                EXPECT_TRUE(out.rows[i].comments.contains(run.rows[i].comments)) << out.rows[i].comments.toStdString();
        }
    }
    EXPECT_EQ(ReadFileBytes(already), encrypted);
    EXPECT_FALSE(QFile::exists(missing));
    EXPECT_TRUE(IsEncrypted(ReadFileBytes(fresh)));
    EXPECT_EQ(ReadFileBytes(notEncrypted), plain);
    EXPECT_EQ(ReadFileBytes(keyed), encrypted);
}

// Files of 0, 5, 16, 17 bytes and 2 MiB encrypted with one password and
// decrypted with another: each file with fill in its last block is left
// byte for byte with a row saying the password is probably wrong. Whole
// blocks have no fill to tell by and are converted as before; CBC under one
// key is undone by encrypting again with it, so nothing is lost there. With
// the right password every file is what openssl decrypts. Encrypting twice
// leaves every file, the empty one's 64 bytes included, as it was.
TEST_F(EncryptLocalFiles, AWrongPasswordLeavesEveryFileWithFillAsItWas)
{
    if (!crypt_reference::HaveOpenssl())
        GTEST_SKIP() << "openssl not installed";
    struct File {
        QString path;
        QByteArray plain;
        bool bFill;
    };
    std::vector<File> files;
    for (const int size : {0, 5, 16, 17, 2 << 20})
        files.push_back({Make(QString("f%1.bin").arg(size), Random(size, unsigned(size) + 7)), {}, size % 16 != 0});
    for (File& f : files)
        f.plain = ReadFileBytes(f.path);

    ASSERT_FALSE(Run({m_root}, 1, "k3yPass").bTimedOut);
    QMap<QString, QByteArray> encrypted;
    for (const File& f : files)
        encrypted[f.path] = ReadFileBytes(f.path);
    EXPECT_EQ(encrypted[files[0].path].size(), 64);

    // Encrypting again recognises every file, the empty one's trailer too.
    Outcome out = Run({m_root}, 1, "k3yPass");
    ASSERT_EQ(out.rows.size(), files.size());
    for (const Row& row : out.rows)
        EXPECT_TRUE(row.comments.contains("has already been encrypted")) << row.file.toStdString();
    for (const File& f : files)
        EXPECT_EQ(ReadFileBytes(f.path), encrypted[f.path]) << f.path.toStdString();

    out = Run({m_root}, 0, "wrongpw");
    ASSERT_EQ(out.rows.size(), files.size());
    for (const Row& row : out.rows) {
        const File& f = *std::find_if(files.begin(), files.end(), [&](const File& x) { return x.path == row.file; });
        SCOPED_TRACE(f.path.toStdString());
        if (f.bFill) {
            EXPECT_EQ(row.bSuccess, 0);
            EXPECT_EQ(row.comments, "The password for \"" + f.path +
                                        "\" is probably wrong: the file does not decrypt to what Corvantis writes. "
                                        "Decryption cancelled!");
            EXPECT_EQ(ReadFileBytes(f.path), encrypted[f.path]);
        } else {
            EXPECT_EQ(row.bSuccess, 1);
            EXPECT_EQ(ReadFileBytes(f.path).size(), f.plain.size());
        }
        EXPECT_FALSE(QFile::exists(f.path + "$CV$DEC"));
    }
    // The whole-block files come back by encrypting with the wrong password.
    QStringList wholeBlocks;
    for (const File& f : files)
        if (!f.bFill)
            wholeBlocks << f.path;
    ASSERT_FALSE(Run(wholeBlocks, 1, "wrongpw").bTimedOut);
    for (const File& f : files)
        EXPECT_EQ(ReadFileBytes(f.path), encrypted[f.path]) << f.path.toStdString();

    out = Run({m_root}, 0, "k3yPass");
    for (const Row& row : out.rows)
        EXPECT_EQ(row.bSuccess, 1) << row.file.toStdString() << row.comments.toStdString();
    const std::string key = "6b337950617373" + std::string(50, '0');  // "k3yPass", zero-filled
    for (const File& f : files) {
        SCOPED_TRACE(f.path.toStdString());
        EXPECT_EQ(ReadFileBytes(f.path), f.plain);
        // openssl's own decryption of the ciphertext, cut to the size.
        const QString cipher = m_tmp.path() + "/cipher";
        const QString plain = m_tmp.path() + "/plain";
        const QByteArray& enc = encrypted[f.path];
        WriteFileBytes(cipher, enc.left(enc.size() - 64));
        const std::string cmd = "openssl enc -d -aes-256-cbc -nopad -K " + key +
                                " -iv 00000000000000000000000000000000 -in '" + cipher.toStdString() + "' -out '" +
                                plain.toStdString() + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        EXPECT_EQ(ReadFileBytes(plain).left(f.plain.size()), f.plain);
    }
}

// Inside the chosen folder links to a folder and a file outside, and a
// FIFO: nothing outside changes, the links stay links, nothing blocks, and
// only the regular file gets a row.
TEST_F(EncryptLocalFiles, LinksAndPipesInsideAreLeftAlone)
{
    const QString outside = m_tmp.path() + "/outside";
    ASSERT_TRUE(QDir().mkpath(outside));
    WriteFileBytes(outside + "/o.txt", "outside\n");
    WriteFileBytes(m_tmp.path() + "/lone.txt", "lone\n");
    const QString file = Make("f.txt", "inside\n");
    const QString dirLink = m_root + "/to_dir";
    const QString fileLink = m_root + "/to_file";
    const QString fifo = m_root + "/pipe";
    ASSERT_EQ(symlink(QFile::encodeName(outside).constData(), QFile::encodeName(dirLink).constData()), 0);
    ASSERT_EQ(symlink("../lone.txt", QFile::encodeName(fileLink).constData()), 0);
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

    const Outcome out = Run({m_root}, 1, "secret", [&](PARAM_FTP& job) {
        // A reader blocked on the pipe would wait for a writer for ever.
        if (job.m_bStop.load()) {
            const int fd = open(QFile::encodeName(fifo).constData(), O_RDWR | O_NONBLOCK);
            if (fd >= 0)
                close(fd);
        }
    });
    EXPECT_FALSE(out.bTimedOut);
    ASSERT_EQ(out.rows.size(), 1u);
    EXPECT_EQ(out.rows[0].file, file);
    EXPECT_TRUE(IsEncrypted(ReadFileBytes(file)));
    EXPECT_EQ(ReadFileBytes(outside + "/o.txt"), "outside\n");
    EXPECT_EQ(ReadFileBytes(m_tmp.path() + "/lone.txt"), "lone\n");
    struct stat st;
    ASSERT_EQ(lstat(QFile::encodeName(dirLink).constData(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(lstat(QFile::encodeName(fileLink).constData(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(lstat(QFile::encodeName(fifo).constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(QDir(outside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"o.txt"});
}

// A chosen folder whose path has no "/" before its last character is
// passed over (never tried on the real "/": the tests run as root).
TEST_F(EncryptLocalFiles, ChosenFolderSkipRule)
{
    const struct {
        const char* path;
        bool bSkipped;
    } cases[] = {{"/", true}, {"a", true}, {"a/", true}, {"", true},
                 {"/a", false}, {"a/b", false}, {"/a/", false}, {"a\\b", true}, {"c:", true}};
    for (const auto& c : cases)
        EXPECT_EQ(IsChosenFolderSkipped(c.path), c.bSkipped) << c.path;

    // A bare folder name chosen: no row, nothing converted; the same folder
    // by its relative path is walked.
    const QString file = Make("f.txt", "plain\n");
    const QString cwd = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(m_tmp.path()));
    const Outcome bare = Run({"root"}, 1, "secret");
    const Outcome relative = Run({"./root"}, 1, "secret");
    QDir::setCurrent(cwd);
    EXPECT_TRUE(bare.rows.empty());
    ASSERT_EQ(relative.rows.size(), 1u);
    EXPECT_EQ(relative.rows[0].file, "./root/f.txt");
    EXPECT_TRUE(IsEncrypted(ReadFileBytes(file)));
}

// Stop pressed on this thread while the worker is inside a large file: that
// file stays byte for byte with a "Failure" "Cancelled!" row, and nothing
// after it is converted. The parent folder's next file (an empty one, which
// a conversion would not stop in) gets its "Cancelled!" row and stays empty;
// a later chosen item is not reached. The job still finishes.
// The stop question opens while a large file is in hand and is answered
// only once the worker waits at its gate: No lets the run finish as if
// nothing was asked; Yes leaves the large file and everything after it as
// it was, each listed as not done, and the closing status counts them.
TEST_F(EncryptLocalFiles, StopAnsweredLateWaitsAndListsTheFilesNotDone)
{
    const QByteArray bigBytes = Random(3 * 131072 + 5, 5);
    for (const bool bYes : {false, true}) {
        SCOPED_TRACE(bYes);
        QDir(m_root).removeRecursively();
        const QString big = Make("d/big.bin", bigBytes);
        // Empty files beside "d" until the folder lists one after it.
        QStringList statuses, files;
        for (int i = 0; i < 64 && (files.isEmpty() || files.last() == big); ++i) {
            Make(QString("e%1.txt").arg(i), "");
            statuses.clear();
            files.clear();
            ListTree(m_root, "Encrypting", statuses, files);
        }
        const int nBig = int(files.indexOf(big));
        ASSERT_LT(nBig + 1, files.size());
        const QString tail = m_tmp.path() + "/tail.txt";
        WriteFileBytes(tail, "tail\n");

        std::atomic<int> bInside{0}, bAsked{0}, bWaiting{0}, bAnswered{0};
        m_onPercent = [&](int percent, const QString& status) {
            if (status != "Encrypting " + big || percent <= 0 || percent >= 100 || bInside.exchange(1))
                return;
            // The question goes up while this piece is in hand.
            for (int i = 0; i < 10000 && !bAsked.load(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        };
        CStopGate::SetStopGateHookForTests([&](bool bWait) {
            if (bWait)
                bWaiting.store(1);
        });
        const Outcome out = Run({m_root, tail}, 1, "secret", [&](PARAM_FTP& job) {
            if (bInside.load() && !bAsked.load()) {
                job.m_stopGate.BeginStopQuestion();
                bAsked.store(1);
            }
            // What the dialog does with the answer, late: once the worker
            // has come to wait.
            if (bWaiting.load() && !bAnswered.exchange(1)) {
                if (bYes) {
                    job.m_bStop.store(1);
                    SetCancelRequested(1);
                }
                job.m_stopGate.EndStopQuestion();
            }
        });
        CStopGate::SetStopGateHookForTests({});
        SetCancelRequested(0);
        ASSERT_FALSE(out.bTimedOut);
        ASSERT_TRUE(bAnswered.load());

        files << tail;
        ASSERT_EQ(out.rows.size(), size_t(files.size()));
        for (int i = 0; i < files.size(); ++i) {
            const bool bDone = !bYes || i < nBig;
            EXPECT_EQ(out.rows[size_t(i)].file, files[i]) << i;
            EXPECT_EQ(out.rows[size_t(i)].result, bDone ? "Success" : "Skipped") << i;
            EXPECT_EQ(out.rows[size_t(i)].comments, bDone ? "" : "Not done: the run was stopped.") << i;
        }
        EXPECT_EQ(IsEncrypted(ReadFileBytes(big)), !bYes);
        EXPECT_EQ(IsEncrypted(ReadFileBytes(tail)), !bYes);
        if (bYes) {
            EXPECT_EQ(ReadFileBytes(big), bigBytes);
            for (int i = nBig + 1; i < files.size() - 1; ++i)
                EXPECT_EQ(ReadFileBytes(files[i]), "") << files[i].toStdString();
            EXPECT_EQ(out.statuses.last(),
                      QString("Encrypting stopped: %1 files not done.").arg(files.size() - nBig));
        } else {
            EXPECT_EQ(out.statuses.last(), "Finish encrypting files.");
        }
        EXPECT_FALSE(QFile::exists(big + "$CV$ENC"));
        EXPECT_EQ(out.nFinished, 1);
    }
}

// A password the key rule cannot hold is refused before any file is
// touched; one row and the closing status say why.
TEST_F(EncryptLocalFiles, APasswordOutsideTheCodePageIsRefusedBeforeAnyFile)
{
    const QString file = Make("a.txt", "plain\n");
    const Outcome out = Run({m_root}, 1, QString::fromUtf8("\xD0\xBF\xD0\xB0\xD1\x80\xD0\xBE\xD0\xBB\xD1\x8C"));
    ASSERT_EQ(out.rows.size(), 1u);
    EXPECT_EQ(out.rows[0].result, "Failure");
    EXPECT_EQ(out.rows[0].comments, CAESEncrypt::UnusablePasswordText());
    EXPECT_EQ(out.statuses.last(), CAESEncrypt::UnusablePasswordText());
    EXPECT_EQ(ReadFileBytes(file), "plain\n");
    EXPECT_EQ(QDir(m_root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System), QStringList{"a.txt"});
}

// Names that are not UTF-8, one of them beside the name its bytes would be
// shown as: each file is converted once under its own name, the output is
// what openssl makes of it, and decrypting gives back every byte.
TEST_F(EncryptLocalFiles, NamesThatAreNotUtf8AreEachConvertedOnce)
{
    if (!crypt_reference::HaveOpenssl())
        GTEST_SKIP() << "openssl not installed";
    const QByteArray root = QFile::encodeName(m_root);
    const ByteNamedTreeRemover remove{m_root};
    struct File {
        QByteArray path;
        QByteArray plain;
    };
    std::vector<File> files;
    unsigned nSeed = 10;
    for (const QByteArray& rel : {QByteArray("caf\xE9.txt"), QByteArray("caf\xEF\xBF\xBD.txt"), QByteArray("n\xFF"),
                                  QByteArray("n\xFE"), QByteArray("d\xE9/x\xFF.bin")}) {
        files.push_back({root + "/" + rel, Random(int(nSeed * 37 % 5000), nSeed)});
        ++nSeed;
    }
    ASSERT_EQ(mkdir((root + "/d\xE9").constData(), 0755), 0);
    for (const File& f : files)
        WriteNativeFile(f.path, f.plain);

    const std::string password = "pw \xE9";  // ANSI bytes of the password below
    for (int bEncrypt : {1, 0}) {
        SCOPED_TRACE(bEncrypt);
        const Outcome out = Run({m_root}, bEncrypt, QString::fromLatin1(password.c_str()));
        ASSERT_FALSE(out.bTimedOut);
        QSet<QByteArray> converted;
        for (const Row& row : out.rows) {
            EXPECT_EQ(row.bSuccess, 1) << row.comments.toStdString();
            EXPECT_FALSE(converted.contains(PathToNative(row.file)));
            converted << PathToNative(row.file);
        }
        EXPECT_EQ(out.rows.size(), files.size());
        for (const File& f : files) {
            SCOPED_TRACE(f.path.toHex().toStdString());
            EXPECT_TRUE(converted.contains(f.path));
            const QByteArray now = ReadNativeFile(f.path);
            if (bEncrypt) {
                const crypt_reference::Bytes expected = crypt_reference::OpensslEncryptedFile(
                    f.plain.toStdString(), crypt_reference::KeyOf(password), m_tmp.path().toStdString());
                EXPECT_TRUE(now.toStdString() == expected);
            } else {
                EXPECT_EQ(now, f.plain);
            }
        }
    }
}

// A folder the user cannot list is a failure row naming it, with the
// system's reason; the files beside it are converted, nothing in it is.
TEST_F(EncryptLocalFiles, AFolderThatCannotBeListedIsAFailureRow)
{
    Make("ok.txt", "plain");
    Make("locked/x.txt", "kept");
    ASSERT_EQ(chmod(QFile::encodeName(m_tmp.path()).constData(), 0755), 0);
    if (RunningAsRoot()) {
        for (const QString& path : {m_root, m_root + "/ok.txt", m_root + "/locked", m_root + "/locked/x.txt"})
            ASSERT_EQ(lchown(QFile::encodeName(path).constData(), kUnprivilegedId, kUnprivilegedId), 0);
    }
    if (!UnprivilegedCanReach(QFile::encodeName(m_root)))
        GTEST_SKIP() << "the unprivileged user cannot reach the temporary folder";
    ASSERT_EQ(chmod(QFile::encodeName(m_root + "/locked").constData(), 0), 0);
    QByteArray packed;
    const bool bRan = RunUnprivileged(
        [this] {
            // On the child's only thread: a child of a threaded process
            // must not start threads (ThreadSanitizer forbids it).
            PARAM_FTP job;
            job.BeginJob();
            job.m_arrNames = QStringList{m_root};
            job.m_bEncrypt = 1;
            job.m_strPassword = "secret";
            CRecordingStatus status;
            job.m_pStatusDialog = &status;
            g_pTransferStatus = &status;
            EncryptLocalFilesThreadProc(&job);
            g_pTransferStatus = nullptr;
            QByteArray rows;
            for (int i = 0; i < job.m_lstResults.GetCount(); ++i) {
                const PARAM_FTP_RESULT* p = job.m_lstResults.GetAt(i);
                rows += QByteArray::number(p->m_bSuccess) + ' ' + p->m_strLocalFile.toUtf8() + ' ' +
                        p->m_strComments.toUtf8() + '\n';
            }
            job.EndJob();
            return rows;
        },
        packed);
    ASSERT_EQ(chmod(QFile::encodeName(m_root + "/locked").constData(), 0755), 0);
    if (!bRan)
        GTEST_SKIP() << "no unprivileged user";
    QStringList rows = QString::fromUtf8(packed).split('\n', Qt::SkipEmptyParts);
    rows.sort();
    EXPECT_EQ(rows, QStringList({"0 " + m_root + "/locked Permission denied", "1 " + m_root + "/ok.txt "}));
    EXPECT_TRUE(IsEncrypted(ReadFileBytes(m_root + "/ok.txt")));
    EXPECT_EQ(ReadFileBytes(m_root + "/locked/x.txt"), "kept");
}

} // namespace
