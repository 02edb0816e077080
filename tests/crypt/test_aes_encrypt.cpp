#include "crypt/aes_encrypt.h"

#include "tests/crypt/aes_path_switch.h"
#include "tests/crypt/openssl_reference.h"
#include "tests/support/access_list.h"
#include "tests/support/sandbox_home.h"

#include "core/batch_progress.h"
#include "core/buffered_writer.h"
#include "core/global_component.h"
#include "platform/app_services.h"
#include "platform/code_page.h"
#include "platform/file_io.h"
#include "platform/message_box.h"
#include "platform/native_path.h"
#include "platform/save_faults.h"
#include "platform/temp_file_list.h"
#include "text/dynamic_buffer.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cryptopp/aes.h>
#include <cryptopp/modes.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using crypt_reference::Bytes;
using crypt_reference::KeyOf;
using crypt_reference::Trailer;

Bytes RandomBytes(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    Bytes b(n, '\0');
    for (auto& c : b)
        c = static_cast<char>(rng());
    return b;
}

// The expected file, built with Crypto++ over the zero-filled source.
Bytes ReferenceEncrypt(const Bytes& plain, const Bytes& key)
{
    Bytes padded = plain;
    padded.resize((plain.size() + 15) / 16 * 16, '\0');
    Bytes out(padded.size(), '\0');
    const unsigned char iv[16] = {};
    CryptoPP::CBC_Mode<CryptoPP::AES>::Encryption enc(
        reinterpret_cast<const unsigned char*>(key.data()), key.size(), iv);
    enc.ProcessData(reinterpret_cast<unsigned char*>(out.data()),
                    reinterpret_cast<const unsigned char*>(padded.data()), padded.size());
    return out + Trailer(plain.size());
}

struct Box
{
    QString text;
    QString caption;
    unsigned type;
};

// Records what the status dialog would show; a hook may act on a report.
class CRecordingProgress : public CBatchProgress {
public:
    void SetStatusText(const QString&) override {}
    void SetProgressPercent(int percent) override
    {
        percents.push_back(percent);
        if (onReport)
            onReport(percent);
    }
    void RefreshResultList() override {}
    void SetFinished() override {}

    std::vector<int> percents;
    std::function<void(int)> onReport;
};

class EncryptedFile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(m_home.isValid());
        // Beside the files converted, whose folder some tests list: the
        // data folder with its TEMP.DATA (never "/TEMP.DATA").
        UseSandboxHome(m_home.path());
        qputenv("CORVANTIS_ANSI_CODEPAGE", "1252");
        ResetAnsiCodePageForTests();
        SetMessageBoxHandler([this](const QString& text, const QString& caption, unsigned type) {
            m_boxes.push_back({text, caption, type});
            return IDOK;
        });
        SetCancelRequested(0);
        g_pTransferStatus = nullptr;
        m_path = m_dir.filePath(QStringLiteral("doc.txt"));
    }

    void TearDown() override
    {
        g_pTransferStatus = nullptr;
        SetCancelRequested(0);
        ClearWriteFaults();
        SetBufferedWriteCapacityForTests(0);
        SetMessageBoxHandler({});
        g_mapLanguage.clear();
        chmod(QFile::encodeName(m_dir.path()).constData(), 0700);
    }

    void Write(const Bytes& data, const QString& path = {})
    {
        QFile f(path.isEmpty() ? m_path : path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(qint64(data.size()), f.write(data.data(), qint64(data.size())));
    }

    Bytes Read(const QString& path = {})
    {
        QFile f(path.isEmpty() ? m_path : path);
        if (!f.open(QIODevice::ReadOnly))
            return "<missing>";
        const QByteArray all = f.readAll();
        return Bytes(all.constData(), size_t(all.size()));
    }

    QStringList Entries() const
    {
        return QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System,
                                            QDir::Name);
    }

    int Encrypt(const QString& password, int show = 0)
    {
        return CAESEncrypt::EncryptFile(m_path, QStringLiteral("Shown"), password, m_error, 1,
                                        show);
    }
    int Decrypt(const QString& password, int show = 0)
    {
        return CAESEncrypt::DecryptFile(m_path, QStringLiteral("Shown"), password, m_error, 0,
                                        show);
    }

    // Runs op and checks it failed with the given error text, leaving the
    // file byte for byte as it was and nothing else in the folder.
    void ExpectFailureKeepsSource(const std::function<int()>& op, const QString& error)
    {
        const Bytes before = Read();
        const QStringList entries = Entries();
        m_error = QStringLiteral("untouched");
        EXPECT_EQ(0, op());
        EXPECT_EQ(error, m_error);
        EXPECT_EQ(before, Read());
        EXPECT_EQ(entries, Entries());
    }

    QTemporaryDir m_dir;
    QTemporaryDir m_home;
    QString m_path;
    QString m_error;
    std::vector<Box> m_boxes;
};

// Piece boundaries (131,072 bytes), block boundaries and the 1 MiB steps in
// which the output reaches the file.
const size_t kSizes[] = {0,       1,       15,      16,      17, 131071, 131072, 131073,
                         1048575, 1048576, 1048577, 3 * 1048576 + 5};

QString Sys(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

TEST_F(EncryptedFile, MatchesReferenceAndRoundTripsAtPieceBoundaries)
{
    const QString password = QStringLiteral("s3cret pass");
    const Bytes key = KeyOf("s3cret pass");
    for (size_t size : kSizes) {
        const Bytes plain = RandomBytes(size, unsigned(size));
        Write(plain);
        ASSERT_EQ(0, chmod(QFile::encodeName(m_path).constData(), 0640));

        m_error = QStringLiteral("untouched");
        ASSERT_EQ(1, Encrypt(password)) << size;
        const Bytes encrypted = Read();
        EXPECT_EQ((size + 15) / 16 * 16 + 64, encrypted.size());
        EXPECT_TRUE(encrypted == ReferenceEncrypt(plain, key)) << size;
        EXPECT_EQ(QStringLiteral("untouched"), m_error);

        struct stat st;
        ASSERT_EQ(0, stat(QFile::encodeName(m_path).constData(), &st));
        EXPECT_EQ(0640u, st.st_mode & 07777) << size;

        ASSERT_EQ(1, Decrypt(password)) << size;
        EXPECT_TRUE(plain == Read()) << size;
        EXPECT_EQ(QStringList{QStringLiteral("doc.txt")}, Entries());

        // The same bytes from a reader into an open file.
        const QString streamed = m_dir.path() + "/streamed";
        const int fd = open(QFile::encodeName(streamed).constData(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        auto reader = [&](unsigned char* dest, int64_t offset, int64_t count) {
            EXPECT_LE(size_t(offset + count), plain.size());
            std::memcpy(dest, plain.data() + offset, size_t(count));
            return true;
        };
        EXPECT_EQ(1, CAESEncrypt::EncryptInto(fd, int64_t(size), reader, password, m_error)) << size;
        close(fd);
        QFile f(streamed);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray all = f.readAll();
        EXPECT_TRUE(Bytes(all.constData(), size_t(all.size())) == encrypted) << size;
        QFile::remove(streamed);
    }
    EXPECT_TRUE(m_boxes.empty());
}

// A reader that fails or is stopped fails the stream with its errno and a
// text, showing nothing; a password the key rule cannot hold writes
// nothing.
TEST_F(EncryptedFile, AStreamWhoseReaderFailsSaysWhy)
{
    struct Case {
        const char* name;
        int error;  // the reader's errno at the second piece; 0: the password
    } cases[] = {{"read failure", EIO}, {"stopped", ECANCELED}, {"unusable password", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString streamed = m_dir.path() + "/streamed";
        const int fd = open(QFile::encodeName(streamed).constData(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        auto reader = [&](unsigned char* dest, int64_t offset, int64_t count) {
            if (offset > 0) {
                errno = c.error;
                return false;
            }
            std::memset(dest, 'a', size_t(count));
            return true;
        };
        m_error.clear();
        errno = 0;
        const QString password = c.error ? QStringLiteral("pw") : QString::fromUtf8("pw \u4e2d");
        EXPECT_EQ(0, CAESEncrypt::EncryptInto(fd, 1 << 20, reader, password, m_error));
        EXPECT_EQ(errno, c.error ? c.error : EINVAL);
        EXPECT_EQ(m_error, c.error ? Sys(c.error) : CAESEncrypt::UnusablePasswordText());
        struct stat st;
        ASSERT_EQ(0, fstat(fd, &st));
        if (!c.error) {
            EXPECT_EQ(st.st_size, 0);
        }
        close(fd);
        QFile::remove(streamed);
    }
    EXPECT_TRUE(m_boxes.empty());
}

// Pieces are converted inside the write buffer when it has room, else in a
// buffer of their own; buffers smaller than a piece, ones that fill up
// between pieces and the full one give the same files.
TEST_F(EncryptedFile, WriteBufferSizesGiveTheSameBytes)
{
    const Bytes key = KeyOf("pw");
    std::mt19937 rng(21);
    for (uint64_t capacity : {uint64_t(65536), uint64_t(300000), uint64_t(0)}) {
        SetBufferedWriteCapacityForTests(capacity);
        for (int i = 0; i < 4; ++i) {
            const size_t size = rng() % 1000000;
            SCOPED_TRACE(testing::Message() << capacity << " " << size);
            const Bytes plain = RandomBytes(size, rng());
            Write(plain);
            ASSERT_EQ(1, Encrypt(QStringLiteral("pw")));
            EXPECT_TRUE(Read() == ReferenceEncrypt(plain, key));
            ASSERT_EQ(1, Decrypt(QStringLiteral("pw")));
            EXPECT_TRUE(Read() == plain);
        }
    }
}

TEST_F(EncryptedFile, MatchesOpensslEnc)
{
    if (!crypt_reference::HaveOpenssl())
        GTEST_SKIP() << "openssl not installed";
    const Bytes key = KeyOf("openssl key");
    for (size_t size : kSizes) {
        const Bytes plain = RandomBytes(size, unsigned(size) + 1);
        const Bytes expected = crypt_reference::OpensslEncryptedFile(plain, key, m_dir.path().toStdString());
        ASSERT_FALSE(expected.empty());
        Write(plain);
        ASSERT_EQ(1, Encrypt(QStringLiteral("openssl key")));
        EXPECT_TRUE(Read() == expected) << size;
    }
}

TEST_F(EncryptedFile, EmptyAndShortFilesAndTheirTrailers)
{
    Write("");
    ASSERT_EQ(1, Encrypt(QStringLiteral("pw")));
    const Bytes empty = Read();
    ASSERT_EQ(64u, empty.size());
    EXPECT_EQ(Trailer(0), empty);
    EXPECT_EQ(Bytes(15, '0') + Bytes(1, '\0'), empty.substr(48));

    // The encrypted empty file is recognised too: it stays 64 bytes, and
    // one decryption gives the empty file back.
    ASSERT_EQ(1, Encrypt(QStringLiteral("pw")));
    EXPECT_TRUE(m_error.contains("has already been encrypted")) << m_error.toStdString();
    EXPECT_EQ(empty, Read());
    ASSERT_EQ(1, Decrypt(QStringLiteral("pw")));
    EXPECT_EQ("", Read());
    // A plain 64-byte file is encrypted.
    Write(Bytes(64, 'p'));
    ASSERT_EQ(1, Encrypt(QStringLiteral("pw")));
    EXPECT_EQ(128u, Read().size());

    Write(Bytes(17, 'x'));
    ASSERT_EQ(1, Encrypt(QStringLiteral("pw")));
    const Bytes e17 = Read();
    ASSERT_EQ(96u, e17.size());
    EXPECT_EQ(Bytes("000000000000017") + Bytes(1, '\0'), e17.substr(80));
}

// Reads [offset, offset + count) through reader the way pread is read: in
// calls until the text ends (a call that gives 0), nothing written past
// count.
Bytes ReadThrough(const CFileReader& reader, int fd, int64_t offset, size_t count)
{
    Bytes out(count + 16, '\x5A');
    size_t done = 0;
    while (done < count) {
        const ssize_t n = reader.ReadAt(fd, out.data() + done, count - done, off_t(offset + int64_t(done)));
        EXPECT_GE(n, 0) << std::strerror(errno);
        if (n <= 0)
            break;
        done += size_t(n);
    }
    EXPECT_EQ(out.substr(count), Bytes(16, '\x5A')) << "written past the count";
    out.resize(done);
    return out;
}

// Any range of an encrypted file's text, at any offset and length: block
// borders, the 1 MiB windows a buffer reads, the last block and past the
// end. Each call is checked on its own too: the full count, fewer only at
// the text's end.
TEST_F(EncryptedFile, ADecryptingReaderReadsAnyRangeOfTheText)
{
    const int64_t M = 1 << 20;
    std::mt19937 rng(5);
    for (size_t size : {size_t(0), size_t(15), size_t(16), size_t(17), size_t(3 * M + 5)}) {
        SCOPED_TRACE(size);
        const Bytes plain = RandomBytes(size, unsigned(size) + 3);
        Write(plain);
        ASSERT_EQ(1, Encrypt(QStringLiteral("pw")));
        ScopedFd fd(open(QFile::encodeName(m_path).constData(), O_RDONLY | O_CLOEXEC));
        ASSERT_TRUE(fd.valid());
        int64_t plainSize = -2;
        const std::shared_ptr<const CFileReader> reader =
            CAESEncrypt::MakeDecryptingReader(fd.get(), QStringLiteral("pw"), &plainSize);
        ASSERT_TRUE(reader);
        EXPECT_EQ(plainSize, int64_t(size));

        const int64_t n = int64_t(size);
        struct Range {
            int64_t offset, count;
        };
        std::vector<Range> ranges = {{0, 1},      {0, 15},     {0, 16},         {0, 17},          {15, 1},
                                     {15, 2},     {16, 16},    {17, 31},        {1, n},           {0, n},
                                     {0, n + 40}, {n - 1, 1},  {n - 17, 17},    {n - 5, 100},     {n, 10},
                                     {n + 3, 4},  {M - 16, 32}, {M - 5, 10},    {M - 3, M + 7},   {M, M},
                                     {2 * M - 1, 2}, {M + 1, 2 * M}};
        for (int i = 0; i < 40 && n > 0; ++i) {
            const int64_t offset = int64_t(rng() % uint64_t(n));
            ranges.push_back({offset, int64_t(rng() % uint64_t(std::min<int64_t>(n - offset, M) + 50))});
        }
        for (const Range& r : ranges) {
            if (r.offset < 0 || r.count < 0)
                continue;
            SCOPED_TRACE(testing::Message() << r.offset << " + " << r.count);
            const Bytes want = r.offset < n ? plain.substr(size_t(r.offset), size_t(r.count)) : Bytes();
            Bytes one(size_t(r.count), '\0');
            const ssize_t got = reader->ReadAt(fd.get(), one.data(), size_t(r.count), off_t(r.offset));
            ASSERT_EQ(got, ssize_t(want.size()));
            one.resize(size_t(got));
            EXPECT_TRUE(one == want);
            EXPECT_TRUE(ReadThrough(*reader, fd.get(), r.offset, size_t(r.count)) == want);
        }
        char c = 0;
        EXPECT_EQ(reader->ReadAt(fd.get(), &c, 1, -1), -1);
        EXPECT_EQ(errno, EINVAL);
    }
    EXPECT_TRUE(m_boxes.empty());
}

// The encrypted file cut under the reader: its text ends with the last
// whole block left, as a plain file cut short ends, and a read past that
// gives 0. A file that is not this format, a damaged trailer and a
// password the key rule cannot hold give no reader.
TEST_F(EncryptedFile, ADecryptingReaderOnACutFileEndsAsPreadWould)
{
    const Bytes plain = RandomBytes(100000, 9);
    Write(plain);
    ASSERT_EQ(1, Encrypt(QStringLiteral("pw")));
    ScopedFd fd(open(QFile::encodeName(m_path).constData(), O_RDWR | O_CLOEXEC));
    ASSERT_TRUE(fd.valid());
    int64_t plainSize = 0;
    const std::shared_ptr<const CFileReader> reader =
        CAESEncrypt::MakeDecryptingReader(fd.get(), QStringLiteral("pw"), &plainSize);
    ASSERT_TRUE(reader);
    struct Case {
        int64_t cutTo, offset, count, want;
    } cases[] = {
        {100000 + 64 - 32, 0, 100000, 100000},  // into the trailer: the text is whole
        {100000 + 64 - 32, 99990, 100, 10},
        {50007, 0, 100000, 50000},              // within a block: up to the last whole one
        {50007, 49990, 20, 10},
        {50007, 50000, 10, 0},
        {50007, 60000, 10, 0},                  // its chaining block is gone too
        {16, 3, 100, 13},
        {0, 0, 10, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cutTo << " " << c.offset);
        ASSERT_EQ(0, ftruncate(fd.get(), c.cutTo));
        Bytes out(size_t(c.count), '\0');
        ASSERT_EQ(reader->ReadAt(fd.get(), out.data(), out.size(), off_t(c.offset)), ssize_t(c.want));
        EXPECT_TRUE(out.substr(0, size_t(c.want)) == plain.substr(size_t(c.offset), size_t(c.want)));
    }

    // No reader for what this program did not write as it writes it.
    int64_t none = 0;
    Write(Bytes(1000, 'p'));
    ScopedFd plainFd(open(QFile::encodeName(m_path).constData(), O_RDONLY | O_CLOEXEC));
    errno = 0;
    EXPECT_FALSE(CAESEncrypt::MakeDecryptingReader(plainFd.get(), QStringLiteral("pw"), &none));
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(none, -1);
    Bytes damaged = Trailer(0);
    std::memcpy(damaged.data() + 48, "000000000000049", 15);
    Write(Bytes(48, 'c') + damaged);
    ScopedFd damagedFd(open(QFile::encodeName(m_path).constData(), O_RDONLY | O_CLOEXEC));
    EXPECT_FALSE(CAESEncrypt::MakeDecryptingReader(damagedFd.get(), QStringLiteral("pw"), &none));
    Write(plain);
    ASSERT_EQ(1, Encrypt(QStringLiteral("pw")));
    ScopedFd goodFd(open(QFile::encodeName(m_path).constData(), O_RDONLY | O_CLOEXEC));
    EXPECT_FALSE(CAESEncrypt::MakeDecryptingReader(goodFd.get(), QString::fromUtf8("pw \u4e2d"), &none));
    EXPECT_EQ(errno, EINVAL);
    EXPECT_TRUE(CAESEncrypt::MakeDecryptingReader(goodFd.get(), QStringLiteral("pw"), nullptr));
}

// An encrypted open's check says what decrypting the same file would say,
// in the same boxes, and writes nothing; only a file in the format gets a
// reader.
TEST_F(EncryptedFile, AnEncryptedOpenSaysWhatDecryptionWouldAndWritesNothing)
{
    const Bytes plain = "line one\nline two\n";
    Write(plain);
    ASSERT_EQ(1, Encrypt(QStringLiteral("pw")));
    const Bytes encrypted = Read();
    Bytes damaged = encrypted;
    std::memcpy(damaged.data() + damaged.size() - 16, "000000000000099", 15);
    struct Case {
        const char* name;
        Bytes bytes;
        QString password;
        int result;
        bool bReader;
        unsigned icon;  // of the box; 0 none
    };
    const Case cases[] = {
        {"encrypted", encrypted, "pw", 1, true, 0},
        {"plain", Bytes(1000, 'p'), "pw", 1, false, MB_ICONINFORMATION},
        {"shorter than a trailer", "tiny", "pw", 1, false, MB_ICONINFORMATION},
        {"damaged", damaged, "pw", 0, false, MB_ICONERROR},
        {"unusable password", encrypted, QString::fromUtf8("pw \u4e2d"), 0, false, MB_ICONERROR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Write(c.bytes);
        const QStringList entries = Entries();
        ScopedFd fd(open(QFile::encodeName(m_path).constData(), O_RDONLY | O_CLOEXEC));
        m_boxes.clear();
        QString said = QStringLiteral("untouched");
        std::shared_ptr<const CFileReader> reader;
        int64_t plainSize = 0;
        EXPECT_EQ(c.result, CAESEncrypt::OpenDecrypting(fd.get(), QStringLiteral("Shown"), c.password, said, 1,
                                                        reader, &plainSize));
        EXPECT_EQ(c.bReader, reader != nullptr);
        EXPECT_EQ(c.bReader ? int64_t(plain.size()) : -1, plainSize);
        ASSERT_EQ(c.icon ? 1u : 0u, m_boxes.size());
        if (c.icon) {
            EXPECT_EQ(said, m_boxes[0].text);
            EXPECT_EQ(MB_OK | c.icon, m_boxes[0].type);
        }
        if (reader) {
            Bytes out(plain.size() + 5, '\0');
            ASSERT_EQ(ssize_t(plain.size()), reader->ReadAt(fd.get(), out.data(), out.size(), 0));
            EXPECT_EQ(plain, out.substr(0, plain.size()));
        }
        EXPECT_EQ(c.bytes, Read());
        EXPECT_EQ(entries, Entries());
        if (!reader) {
            // Decryption's own words for the same file.
            EXPECT_EQ(c.result, Decrypt(c.password));
            EXPECT_EQ(said, m_error);
        }
    }
}

// A document read in place, edited, then saved as encrypted: the buffer
// moves its text onto the encrypted file it wrote, read decrypting, so a
// later shred of the plain file leaves the current text (and what a save
// reads of it) whole; older versions that need the plain file's bytes
// read them while it lasts.
TEST_F(EncryptedFile, ABufferMovedOntoItsEncryptedFileNoLongerNeedsThePlainOne)
{
    const int64_t M = DYNAMIC_BUFFER_WINDOW_SIZE;
    const Bytes plain = RandomBytes(size_t(3 * M + 5), 11);
    const QString plainPath = m_dir.filePath(QStringLiteral("plain.log"));
    Write(plain, plainPath);
    ScopedFd plainFd(open(QFile::encodeName(plainPath).constData(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(plainFd.valid());
    CDynamicBuffer b;
    ASSERT_EQ(b.AttachFile(plainFd.get()), 1);
    b.Recount();
    Bytes model = plain;
    int v = b.PushVersion(0, 0);
    ASSERT_EQ(b.DeleteRange(v, M - 7, 2 * M + 9), 1);
    model.erase(size_t(M - 7), size_t(M + 16));
    b.Recount();
    v = b.PushVersion(0, 0);
    ASSERT_EQ(b.InsertData(v, 5, "abc", 3), 1);
    model.insert(5, "abc");
    ASSERT_EQ(b.InsertData(v, M + 100, "def", 3), 1);
    model.insert(size_t(M + 100), "def");
    b.Recount();
    const int64_t n = b.GetTotalLength();
    ASSERT_EQ(n, int64_t(model.size()));

    // The encrypted save: the text read from the buffer into a new file.
    const QString encryptedPath = m_dir.filePath(QStringLiteral("saved.enc"));
    {
        ScopedFd out(open(QFile::encodeName(encryptedPath).constData(), O_RDWR | O_CREAT | O_EXCL, 0600));
        ASSERT_TRUE(out.valid());
        auto read = [&](unsigned char* dest, int64_t offset, int64_t count) {
            return b.ReadData(offset, dest, count) == count;
        };
        ASSERT_EQ(1, CAESEncrypt::EncryptInto(out.get(), n, read, QStringLiteral("pw"), m_error));
    }
    ScopedFd encryptedFd(open(QFile::encodeName(encryptedPath).constData(), O_RDONLY | O_CLOEXEC));
    int64_t plainSize = 0;
    std::shared_ptr<const CFileReader> reader =
        CAESEncrypt::MakeDecryptingReader(encryptedFd.get(), QStringLiteral("pw"), &plainSize);
    ASSERT_TRUE(reader);
    ASSERT_EQ(plainSize, n);
    EXPECT_EQ(b.MoveTextToFile(encryptedFd.get(), plainPath), 0) << "its size is not the text's";
    ASSERT_EQ(b.MoveTextToFile(encryptedFd.get(), plainPath, reader, plainSize), 1);
    const std::weak_ptr<const CFileReader> held = reader;
    reader.reset();

    auto readEveryWay = [&](const Bytes& want) {
        Bytes all(want.size(), '\0');
        EXPECT_EQ(b.ReadData(0, all.data(), int64_t(all.size())), int64_t(want.size()));
        EXPECT_TRUE(all == want);
        Bytes walked;
        if (b.SeekToOffset(0, 1) >= 1) {
            int64_t at = b.m_nCurBlockOffset;
            for (struNodeBlock* p = b.m_pCurBlock; p; p = b.GetNextBlock(p, 1, 0), at = 0)
                walked.append(p->m_pData + at, size_t(p->m_nLength - at));
        }
        EXPECT_TRUE(walked == want);
        Bytes runs;
        b.ReadRuns(3, b.GetTotalLength(), [&](const char* p, int64_t k) {
            runs.append(p, size_t(k));
            return true;
        }, 100000);
        EXPECT_TRUE(runs == want.substr(3));
        Bytes spans;
        std::vector<char> block(static_cast<size_t>(M));
        bool failed = true;
        b.ReadSpanRuns(b.GetPieceSpans(), 0, b.GetTotalLength(), [&](const char* p, int64_t k) {
            spans.append(p, size_t(k));
            return true;
        }, block.data(), M, &failed);
        EXPECT_FALSE(failed);
        EXPECT_TRUE(spans == want);
        // A save's stream, piece by piece.
        Bytes pieces;
        for (const CDynamicBuffer::struPieceSpan& span : b.GetPieceSpans()) {
            const struNodeBlock* p = span.m_pBlock;
            if (!(p->m_nFlags & nIS_FILE_MAPPING_BLOCK)) {
                pieces.append(p->m_pData, size_t(p->m_nLength));
                continue;
            }
            EXPECT_EQ(b.PieceReadsRaw(p), b.FileOfPiece(p) != encryptedFd.get());
            Bytes bytes(size_t(p->m_nLength), '\0');
            for (int64_t k = 0; k < p->m_nLength;) {
                const ssize_t got = b.ReadPieceBytes(p, bytes.data() + k, size_t(p->m_nLength - k),
                                                     p->m_nFileOffset + k);
                ASSERT_GT(got, 0);
                k += got;
            }
            pieces += bytes;
        }
        EXPECT_TRUE(pieces == want);
    };
    readEveryWay(model);
    uint32_t format = 0;
    QString changed;
    ASSERT_EQ(b.UndoChecked(format, changed), 1);
    ASSERT_EQ(b.UndoChecked(format, changed), 1);
    readEveryWay(plain);
    ASSERT_EQ(b.RedoChecked(format, changed), 1);
    ASSERT_EQ(b.RedoChecked(format, changed), 1);

    // shred -u: overwritten in place, then removed.
    plainFd.reset();
    {
        ScopedFd shred(open(QFile::encodeName(plainPath).constData(), O_WRONLY));
        ASSERT_TRUE(shred.valid());
        const Bytes noise = RandomBytes(plain.size(), 12);
        ASSERT_EQ(pwrite(shred.get(), noise.data(), noise.size(), 0), ssize_t(noise.size()));
    }
    ASSERT_TRUE(QFile::remove(plainPath));
    EXPECT_EQ(b.ChangedEarlierFile(), QString());
    readEveryWay(model);
    ASSERT_EQ(b.UndoChecked(format, changed), 1);
    EXPECT_EQ(b.UndoChecked(format, changed), -1);
    EXPECT_EQ(changed, plainPath);
    ASSERT_EQ(b.RedoChecked(format, changed), 1);
    readEveryWay(model);
    EXPECT_EQ(b.GetReadFailure().m_nCount, 0u);
    EXPECT_FALSE(held.expired());
    b.Release();
    EXPECT_TRUE(held.expired()) << "the key goes with the buffer";
    EXPECT_TRUE(m_boxes.empty());
}

TEST_F(EncryptedFile, AlreadyEncryptedAndNotEncryptedNotices)
{
    const QString already = QStringLiteral(
        "File \"Shown\" has already been encrypted by Corvantis! Encryption cancelled!");
    const QString notEncrypted =
        QStringLiteral("File \"Shown\" is not encrypted by Corvantis! Decryption cancelled!");

    Write(RandomBytes(1, 3));
    ASSERT_EQ(1, Encrypt(QStringLiteral("pw")));  // 80 bytes with the trailer
    const Bytes encrypted = Read();
    for (int show : {0, 1}) {
        m_boxes.clear();
        EXPECT_EQ(1, Encrypt(QStringLiteral("pw"), show));
        EXPECT_EQ(already, m_error);
        EXPECT_EQ(encrypted, Read());
        ASSERT_EQ(size_t(show), m_boxes.size());
        if (show) {
            EXPECT_EQ(already, m_boxes[0].text);
            EXPECT_EQ(QStringLiteral("Corvantis"), m_boxes[0].caption);
            EXPECT_EQ(MB_ICONERROR, m_boxes[0].type & MB_ICONMASK);
        }
    }

    // Too short for a trailer, or no magic in it.
    for (const Bytes& plain : {Bytes(), Bytes(63, 'a'), Bytes(64, 'b'), RandomBytes(500, 4)}) {
        Write(plain);
        m_boxes.clear();
        m_error.clear();
        EXPECT_EQ(1, Decrypt(QStringLiteral("pw"), 1)) << plain.size();
        EXPECT_EQ(notEncrypted, m_error);
        EXPECT_EQ(plain, Read());
        ASSERT_EQ(1u, m_boxes.size());
        EXPECT_EQ(MB_ICONINFORMATION, m_boxes[0].type & MB_ICONMASK);
    }
    EXPECT_EQ(QStringList{QStringLiteral("doc.txt")}, Entries());
}

TEST_F(EncryptedFile, KeyIsTheFirst32AnsiBytesOfThePassword)
{
    const Bytes plain = RandomBytes(100, 5);
    const QString forty = QStringLiteral("0123456789abcdefghijABCDEFGHIJ!?klmnopqr");
    ASSERT_EQ(40, forty.size());

    Write(plain);
    ASSERT_EQ(1, Encrypt(forty));
    const Bytes withForty = Read();
    Write(plain);
    ASSERT_EQ(1, Encrypt(forty.left(32)));
    EXPECT_EQ(withForty, Read());
    EXPECT_EQ(ReferenceEncrypt(plain, KeyOf(forty.left(32).toStdString())), withForty);

    Write(plain);
    ASSERT_EQ(1, Encrypt(QString()));
    EXPECT_EQ(ReferenceEncrypt(plain, Bytes(32, '\0')), Read());

    // é is 0xE9 in code page 1252. A character it lacks would become '?',
    // and any such password would open the file: refused before anything
    // is read or written, with a box when asked for.
    Write(plain);
    const QString kRefused = CAESEncrypt::UnusablePasswordText();
    ExpectFailureKeepsSource([&] { return Encrypt(QStringLiteral("caf\u00e9\u4e2d"), 1); }, kRefused);
    EXPECT_EQ(1u, m_boxes.size());
    ASSERT_EQ(1, Encrypt(QStringLiteral("caf\u00e9")));
    EXPECT_EQ(ReferenceEncrypt(plain, KeyOf("caf\xe9")), Read());
    ExpectFailureKeepsSource([&] { return Decrypt(QStringLiteral("caf\u00e9\u4e00")); }, kRefused);
    ASSERT_EQ(1, Decrypt(QStringLiteral("caf\u00e9")));
    EXPECT_EQ(plain, Read());
    // A file written before with such a password (its key holds '?') opens
    // with the '?' typed.
    Write(ReferenceEncrypt(plain, KeyOf("caf\xe9?")));
    ASSERT_EQ(1, Decrypt(QStringLiteral("caf\u00e9?")));
    EXPECT_EQ(plain, Read());
    // Only the text before a NUL counts, as before.
    EXPECT_EQ(1, CAESEncrypt::IsPasswordUsable(QString::fromUtf16(u"ab\0\u4e2d", 4)));
}

TEST_F(EncryptedFile, WrongPasswordGivesWrongBytesOfTheRightLength)
{
    const Bytes plain = RandomBytes(1000, 6);
    Write(plain);
    ASSERT_EQ(1, Encrypt(QStringLiteral("right")));
    m_error = QStringLiteral("untouched");
    EXPECT_EQ(1, Decrypt(QStringLiteral("wrong")));
    EXPECT_EQ(QStringLiteral("untouched"), m_error);
    const Bytes wrong = Read();
    EXPECT_EQ(plain.size(), wrong.size());
    EXPECT_NE(plain, wrong);
}

// The check of the last block's fill reads the file by its own name, one
// that is not UTF-8 included: 1,000 bytes leave 8 bytes of fill.
TEST_F(EncryptedFile, FillTellsAWrongPasswordUnderANameThatIsNotUtf8)
{
    Write(RandomBytes(1000, 7));
    const QByteArray native = QFile::encodeName(m_dir.path()) + "/doc \xE9.txt";
    ASSERT_EQ(0, ::rename(QFile::encodeName(m_path).constData(), native.constData()));
    const QString path = PathFromNative(native);
    ASSERT_EQ(1, CAESEncrypt::EncryptFile(path, QStringLiteral("Shown"), QStringLiteral("right"), m_error, 1, 0));
    EXPECT_EQ(1, CAESEncrypt::FillMatches(path, QStringLiteral("right")));
    EXPECT_EQ(0, CAESEncrypt::FillMatches(path, QStringLiteral("wrong")));
    EXPECT_EQ(0, ::unlink(native.constData()));
}

TEST_F(EncryptedFile, DamagedTrailerOrCiphertextIsRefusedAndKept)
{
    const Bytes plain = RandomBytes(40, 7);  // M = 48
    Write(plain);
    ASSERT_EQ(1, Encrypt(QStringLiteral("pw")));
    const Bytes good = Read();
    const Bytes cipher = good.substr(0, 48);
    auto withSize = [&](const Bytes& c, const char* field) {
        Bytes t = Trailer(0);
        std::memset(t.data() + 48, 0, 16);
        std::memcpy(t.data() + 48, field, std::strlen(field));
        return c + t;
    };
    const QString damaged =
        QStringLiteral("File \"Shown\" is damaged! Decryption cancelled!");

    struct Case
    {
        const char* what;
        Bytes file;
    };
    const Case cases[] = {
        {"size above the ciphertext", withSize(cipher, "000000000000049")},
        {"size of 0 with ciphertext", withSize(cipher, "000000000000000")},
        {"size below the last block", withSize(cipher, "000000000000032")},
        {"negative size", withSize(cipher, "-00000000000001")},
        {"digits filling the field", withSize(cipher, "9999999999999999")},
        {"size without digits", withSize(cipher, "")},
        {"ciphertext cut short", withSize(cipher.substr(0, 32), "000000000000040")},
        {"ragged ciphertext", withSize(cipher + "x", "000000000000040")},
        {"ragged and short", withSize(cipher.substr(0, 20), "000000000000010")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Write(c.file);
        ExpectFailureKeepsSource([&] { return Decrypt(QStringLiteral("pw")); }, damaged);
    }

    // A size field of 0 is right for the empty file, and a size with white
    // space or a sign still reads as strtoll reads it.
    Write(withSize(cipher, " +40"));
    EXPECT_EQ(1, Decrypt(QStringLiteral("pw")));
    EXPECT_EQ(plain, Read());
}

TEST_F(EncryptedFile, CancelAfterTheFirstPieceKeepsTheSource)
{
    CRecordingProgress progress;
    progress.onReport = [](int percent) {
        if (percent > 0)
            SetCancelRequested(1);
    };
    g_pTransferStatus = &progress;
    Write(RandomBytes(300000, 8));
    ExpectFailureKeepsSource([&] { return Encrypt(QStringLiteral("pw"), 1); },
                             QStringLiteral("Cancelled!"));
    EXPECT_TRUE(m_boxes.empty());
    EXPECT_EQ((std::vector<int>{0, 43}), progress.percents);

    SetCancelRequested(0);
    progress.onReport = nullptr;
    ASSERT_EQ(1, Encrypt(QStringLiteral("pw")));
    progress.onReport = [](int percent) {
        if (percent > 0)
            SetCancelRequested(1);
    };
    ExpectFailureKeepsSource([&] { return Decrypt(QStringLiteral("pw")); },
                             QStringLiteral("Cancelled!"));
}

TEST_F(EncryptedFile, ProgressRunsFromZeroPastTheLastPiece)
{
    CRecordingProgress progress;
    g_pTransferStatus = &progress;
    Write(RandomBytes(131072 * 2 + 1, 9));
    ASSERT_EQ(1, Encrypt(QStringLiteral("pw")));
    EXPECT_EQ((std::vector<int>{0, 49, 99, 149}), progress.percents);
    progress.percents.clear();
    ASSERT_EQ(1, Decrypt(QStringLiteral("pw")));
    EXPECT_EQ(0, progress.percents.front());
    EXPECT_GE(progress.percents.back(), 100);
}

TEST_F(EncryptedFile, TranslatedCancelText)
{
    g_mapLanguage.insert(QStringLiteral("Cancelled!"), QStringLiteral("Abgebrochen!"));
    g_mapLanguage.insert(
        QStringLiteral("File \"%s\" is not encrypted by Corvantis! Decryption cancelled!"),
        QStringLiteral("\"%s\" ist nicht verschl\u00fcsselt!"));
    Write("plain");
    EXPECT_EQ(1, Decrypt(QStringLiteral("pw")));
    EXPECT_EQ(QStringLiteral("\"Shown\" ist nicht verschl\u00fcsselt!"), m_error);

    SetCancelRequested(1);
    ExpectFailureKeepsSource([&] { return Encrypt(QStringLiteral("pw")); },
                             QStringLiteral("Abgebrochen!"));
}

// The program cannot tell a leftover of its own from a user's file of the
// same name: files under the temporary names stay as they are, and the
// conversion takes the next free name.
TEST_F(EncryptedFile, FilesUnderTheTemporaryNamesAreLeftAlone)
{
    const Bytes plain = RandomBytes(5000, 10);
    const QString victim = m_dir.filePath(QStringLiteral("victim"));
    Write("do not touch", victim);
    Write(Bytes(200000, 'L'), m_path + QStringLiteral("$CV$ENC"));
    ASSERT_EQ(0, symlink(QFile::encodeName(victim).constData(),
                         QFile::encodeName(m_path + QStringLiteral("$CV$DEC")).constData()));
    Write(plain);

    ASSERT_EQ(1, Encrypt(QStringLiteral("pw")));
    EXPECT_EQ(ReferenceEncrypt(plain, KeyOf("pw")), Read());
    ASSERT_EQ(1, Decrypt(QStringLiteral("pw")));
    EXPECT_EQ(plain, Read());
    EXPECT_EQ("do not touch", Read(victim));
    EXPECT_EQ(Bytes(200000, 'L'), Read(m_path + QStringLiteral("$CV$ENC")));
    EXPECT_EQ((QStringList{QStringLiteral("doc.txt"), QStringLiteral("doc.txt$CV$DEC"),
                           QStringLiteral("doc.txt$CV$ENC"), QStringLiteral("victim")}),
              Entries());
}

// A conversion killed midway leaves its temporary file (after a decryption
// part of the plain text) listed in TEMP.DATA, so the next start removes
// it; a user's file under the temporary name stays.
TEST_F(EncryptedFile, AConversionKilledMidwayLeavesNothingAfterTheNextStart)
{
    UseSandboxHome(m_dir.path());
    const Bytes plain = RandomBytes(8 << 20, 11);
    Write(plain);
    Write("the user's", m_path + QStringLiteral("$CV$ENC"));
    for (const bool bEncrypt : {true, false}) {
        SCOPED_TRACE(bEncrypt ? "encryption" : "decryption");
        const Bytes before = Read();
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(fds[0]);
            CRecordingProgress progress;
            progress.onReport = [out = fds[1]](int percent) {
                if (percent < 10)
                    return;
                (void)!::write(out, "r", 1);
                for (;;)
                    ::pause();
            };
            g_pTransferStatus = &progress;
            if (bEncrypt)
                Encrypt(QStringLiteral("pw"));
            else
                Decrypt(QStringLiteral("pw"));
            ::_exit(3);
        }
        ::close(fds[1]);
        pollfd p{fds[0], POLLIN, 0};
        char c = 0;
        const bool bMidway = ::poll(&p, 1, 60000) == 1 && ::read(fds[0], &c, 1) == 1;
        ::close(fds[0]);
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(bMidway);
        const QString left = m_path + (bEncrypt ? QStringLiteral(".1$CV$ENC") : QStringLiteral("$CV$DEC"));
        EXPECT_TRUE(QFile::exists(left));
        EXPECT_EQ(before, Read());

        DeleteRegisteredTempFiles();
        EXPECT_EQ((QStringList{QStringLiteral("doc.txt"), QStringLiteral("doc.txt$CV$ENC")}),
                  Entries().filter(QStringLiteral("doc.txt")));
        EXPECT_EQ("the user's", Read(m_path + QStringLiteral("$CV$ENC")));
        EXPECT_EQ(before, Read());
        if (bEncrypt) {
            ASSERT_EQ(1, Encrypt(QStringLiteral("pw")));
        }
    }
}

// Owner, group and mode come through both conversions (root gives the file
// to nobody first; as anyone else only the mode can be checked).
TEST_F(EncryptedFile, OwnerGroupAndModeAreKept)
{
    const QByteArray name = QFile::encodeName(m_path);
    Write("owned by somebody else");
    const uid_t uid = geteuid() == 0 ? 65534 : geteuid();
    const gid_t gid = geteuid() == 0 ? 65534 : getegid();
    ASSERT_EQ(0, chown(name.constData(), uid, gid));
    ASSERT_EQ(0, chmod(name.constData(), 0640));
    for (int encrypt : {1, 0}) {
        ASSERT_EQ(1, encrypt ? Encrypt(QStringLiteral("pw")) : Decrypt(QStringLiteral("pw")));
        struct stat st;
        ASSERT_EQ(0, stat(name.constData(), &st));
        EXPECT_EQ(uid, st.st_uid) << encrypt;
        EXPECT_EQ(gid, st.st_gid) << encrypt;
        EXPECT_EQ(0640u, st.st_mode & 07777) << encrypt;
    }
    EXPECT_EQ("owned by somebody else", Read());
}

// The folder's flush once the result has the file's name: a file system
// that gives its folders none (EINVAL) is no failure; one that fails
// leaves the file converted, result 1, and the warning says a crash may
// still bring the source back.
TEST_F(EncryptedFile, AFolderFlushThatFailsAfterTheRenameLeavesTheFileConvertedAndSaysSo)
{
    Write("plain text");
    for (const int err : {EINVAL, EIO}) {
        for (int encrypt : {1, 0}) {
            SCOPED_TRACE(testing::Message() << err << " " << encrypt);
            m_error.clear();
            SetSaveFaultHookForTests([err](SaveCall call) { return call == SaveCall::FolderSync ? err : 0; });
            const int result = encrypt ? Encrypt(QStringLiteral("pw")) : Decrypt(QStringLiteral("pw"));
            SetSaveFaultHookForTests(nullptr);
            EXPECT_EQ(1, result);
            EXPECT_EQ(err == EINVAL ? QString()
                                    : QString("\"Shown\" was %1, but its folder could not be flushed to disk, so a "
                                              "crash may still bring back the file as it was. Input/output error.")
                                          .arg(encrypt ? "encrypted" : "decrypted"),
                      m_error);
            if (encrypt) {
                EXPECT_NE("plain text", Read());
                // Converted once: a second encryption finds it encrypted.
                m_error.clear();
                EXPECT_EQ(1, Encrypt(QStringLiteral("pw")));
                EXPECT_TRUE(m_error.contains(QStringLiteral("has already been encrypted"))) << m_error.toStdString();
            } else {
                EXPECT_EQ("plain text", Read());
            }
        }
    }
    EXPECT_EQ("plain text", Read());
}

// Both conversions carry the access list and a user attribute over with
// owner, group and mode: no class of user gains or loses access. A result
// that cannot take an attribute (refused at the seam) or the owner (a child
// without the right to give files away) does not replace the source, and
// its temporary file goes. A label of the system's it may not set (a child
// without CAP_SYS_ADMIN) is only named.
TEST_F(EncryptedFile, AccessListAndAttributesAreKeptOrTheSourceStays)
{
    using namespace access_list;
    if (geteuid() != 0)
        GTEST_SKIP() << "files of other users need root";
    if (!KeepsAttributes(m_dir.filePath(QStringLiteral("probe"))))
        GTEST_SKIP() << "the temporary folder's file system keeps no user attributes or access lists";
    ASSERT_TRUE(QFile::remove(m_dir.filePath(QStringLiteral("probe"))));
    const QByteArray list = ReadableBy1234();
    m_path = MakeListedFile(m_dir.path(), QStringLiteral("listed.txt"), "for 1234 only", 1234, 1235, list);
    ASSERT_FALSE(m_path.isEmpty());
    const QByteArray name = QFile::encodeName(m_path);
    auto expectKept = [&] {
        struct stat st;
        ASSERT_EQ(0, stat(name.constData(), &st));
        EXPECT_EQ(1234u, st.st_uid);
        EXPECT_EQ(1235u, st.st_gid);
        EXPECT_EQ(0640u, st.st_mode & 07777);
        EXPECT_EQ(list, Attribute(m_path, "system.posix_acl_access"));
        EXPECT_EQ("lab-7", Attribute(m_path, "user.origin"));
    };
    for (int encrypt : {1, 0}) {
        SCOPED_TRACE(encrypt);
        m_error.clear();
        ASSERT_EQ(1, encrypt ? Encrypt(QStringLiteral("pw")) : Decrypt(QStringLiteral("pw")));
        EXPECT_EQ(QString(), m_error);
        expectKept();
    }
    EXPECT_EQ("for 1234 only", Read());

    SetSaveFaultHookForTests([](SaveCall call) { return call == SaveCall::Attribute ? EPERM : 0; });
    const QStringList entries = Entries();
    EXPECT_EQ(0, Encrypt(QStringLiteral("pw")));
    SetSaveFaultHookForTests(nullptr);
    EXPECT_TRUE(m_error.startsWith(QStringLiteral("The extended attributes "))) << m_error.toStdString();
    EXPECT_TRUE(m_error.contains(QStringLiteral("\"user.origin\""))) << m_error.toStdString();
    EXPECT_TRUE(m_error.endsWith(QStringLiteral(" of \"Shown\" could not be kept! Encryption cancelled!")))
        << m_error.toStdString();
    EXPECT_EQ("for 1234 only", Read());
    EXPECT_EQ(entries, Entries());
    expectKept();

    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (!DropCapability(CAP_CHOWN))
            _exit(2);
        const int result = Encrypt(QStringLiteral("pw"));
        _exit(result == 0 && m_error == "The owner and group of \"Shown\" could not be kept! Encryption cancelled!" ? 0
                                                                                                                  : 1);
    }
    int status = 0;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status));
    EXPECT_EQ("for 1234 only", Read());
    EXPECT_EQ(entries, Entries());
    expectKept();

    // Without the right to act on others' files: the result takes the
    // group, the list and the mode while it is the process's, the owner
    // last, and every call is read.
    const pid_t fownerPid = fork();
    ASSERT_GE(fownerPid, 0);
    if (fownerPid == 0) {
        if (!DropCapability(CAP_FOWNER))
            _exit(2);
        m_error.clear();
        const int encrypted = Encrypt(QStringLiteral("pw"));
        const QString error = m_error;
        _exit(encrypted == 1 && error.isEmpty() && Decrypt(QStringLiteral("pw")) == 1 && m_error.isEmpty() ? 0 : 1);
    }
    ASSERT_EQ(fownerPid, waitpid(fownerPid, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status));
    EXPECT_EQ("for 1234 only", Read());
    EXPECT_EQ(entries, Entries());
    expectKept();

    if (!SetAttribute(m_path, "security.cvtest", "label"))
        GTEST_SKIP() << "the file system keeps no security attributes of its own";
    const pid_t labelPid = fork();
    ASSERT_GE(labelPid, 0);
    if (labelPid == 0) {
        if (!DropCapability(CAP_SYS_ADMIN))
            _exit(2);
        const int result = Encrypt(QStringLiteral("pw"));
        _exit(result == 1 && m_error == "\"Shown\" was encrypted, but its extended attributes \"security.cvtest\" "
                                        "could not be kept."
                  ? 0
                  : 1);
    }
    ASSERT_EQ(labelPid, waitpid(labelPid, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status));
    EXPECT_EQ(entries, Entries());
    expectKept();
    EXPECT_EQ("(none)", Attribute(m_path, "security.cvtest"));
    ASSERT_EQ(1, Decrypt(QStringLiteral("pw")));
    EXPECT_EQ("for 1234 only", Read());
}

// While plain bytes are being written (decryption), the temporary file must
// be readable by its owner only, whatever the source allows.
TEST_F(EncryptedFile, TemporaryFileIsPrivateUntilItReplacesTheSource)
{
    Write(RandomBytes(200000, 14));
    ASSERT_EQ(0, chmod(QFile::encodeName(m_path).constData(), 0664));
    CRecordingProgress progress;
    g_pTransferStatus = &progress;
    for (auto [suffix, encrypt] : {std::pair{"$CV$ENC", true}, {"$CV$DEC", false}}) {
        SCOPED_TRACE(suffix);
        std::vector<unsigned> modes;
        progress.onReport = [&](int) {
            struct stat st;
            ASSERT_EQ(0, lstat(QFile::encodeName(m_path + QLatin1String(suffix)).constData(), &st));
            ASSERT_TRUE(S_ISREG(st.st_mode));
            modes.push_back(st.st_mode & 07777);
        };
        ASSERT_EQ(1, encrypt ? Encrypt(QStringLiteral("pw")) : Decrypt(QStringLiteral("pw")));
        EXPECT_EQ(std::vector<unsigned>(3, 0600u), modes);

        struct stat st;
        ASSERT_EQ(0, stat(QFile::encodeName(m_path).constData(), &st));
        EXPECT_EQ(0664u, st.st_mode & 07777);
    }
}

TEST_F(EncryptedFile, DiskFullFailsCleanly)
{
    // The disk fills up at the one write at the end of a short file, in the
    // middle of a file that a small buffer writes in pieces, and in the
    // middle of a long file whose output goes out in 1 MiB steps.
    struct Case {
        uint64_t capacity;
        int okWrites;
        size_t size;
    };
    for (const Case& c : {Case{0, 0, 300000}, Case{65536, 2, 300000}, Case{0, 1, 2500000}}) {
        SetBufferedWriteCapacityForTests(c.capacity);
        Write(RandomBytes(c.size, 11));
        for (int show : {0, 1}) {
            SCOPED_TRACE(testing::Message() << c.capacity << " " << c.size);
            m_boxes.clear();
            FailWritesAfter(c.okWrites);
            ExpectFailureKeepsSource([&] { return Encrypt(QStringLiteral("pw"), show); },
                                     Sys(ENOSPC));
            ClearWriteFaults();
            ASSERT_EQ(size_t(show), m_boxes.size());
            if (show) {
                EXPECT_EQ(MB_ICONERROR, m_boxes[0].type & MB_ICONMASK);
            }
        }
    }
    SetBufferedWriteCapacityForTests(0);

    ASSERT_EQ(1, Encrypt(QStringLiteral("pw")));
    FailWritesAfter(0);
    ExpectFailureKeepsSource([&] { return Decrypt(QStringLiteral("pw")); }, Sys(ENOSPC));
}

TEST_F(EncryptedFile, ReadOnlyFileOrFolderIsNotConverted)
{
    Write(RandomBytes(100, 12));
    const QByteArray name = QFile::encodeName(m_path);
    ASSERT_EQ(0, chmod(name.constData(), 0444));
    ExpectFailureKeepsSource([&] { return Encrypt(QStringLiteral("pw")); }, Sys(EACCES));

    ASSERT_EQ(0, chmod(name.constData(), 0644));
    ASSERT_EQ(1, Encrypt(QStringLiteral("pw")));
    ASSERT_EQ(0, chmod(name.constData(), 0400));
    ExpectFailureKeepsSource([&] { return Decrypt(QStringLiteral("pw")); }, Sys(EACCES));

    // Another program holding the file locked for writing keeps it as it is.
    ASSERT_EQ(0, chmod(name.constData(), 0644));
    {
        const int fd = open(name.constData(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(0, flock(fd, LOCK_EX));
        ExpectFailureKeepsSource([&] { return Decrypt(QStringLiteral("pw")); }, Sys(EWOULDBLOCK));
        close(fd);
    }

    // A folder where the temporary file cannot be made (not for root).
    if (geteuid() != 0) {
        ASSERT_EQ(0, chmod(QFile::encodeName(m_dir.path()).constData(), 0500));
        ExpectFailureKeepsSource([&] { return Decrypt(QStringLiteral("pw")); }, Sys(EACCES));
    }
}

TEST_F(EncryptedFile, SourceTruncatedDuringTheConversionFails)
{
    CRecordingProgress progress;
    progress.onReport = [this](int percent) {
        if (percent > 0) {
            ASSERT_EQ(0, truncate(QFile::encodeName(m_path).constData(), 1000));
        }
    };
    g_pTransferStatus = &progress;
    Write(RandomBytes(400000, 13));
    EXPECT_EQ(0, Encrypt(QStringLiteral("pw")));
    EXPECT_EQ(Sys(EIO), m_error);
    EXPECT_EQ(QStringList{QStringLiteral("doc.txt")}, Entries());
    EXPECT_EQ(1000u, Read().size());
}

TEST_F(EncryptedFile, MissingFileFolderAndPipeAreRefused)
{
    m_path = m_dir.filePath(QStringLiteral("missing"));
    ExpectFailureKeepsSource([&] { return Encrypt(QStringLiteral("pw")); }, Sys(ENOENT));

    m_path = m_dir.filePath(QStringLiteral("folder"));
    ASSERT_TRUE(QDir().mkdir(m_path));
    ExpectFailureKeepsSource(
        [&] { return Encrypt(QStringLiteral("pw"), 1); },
        QStringLiteral("Corvantis can't open file \"Shown\"! Encryption cancelled!"));
    EXPECT_EQ(1u, m_boxes.size());

    m_path = m_dir.filePath(QStringLiteral("pipe"));
    ASSERT_EQ(0, mkfifo(QFile::encodeName(m_path).constData(), 0600));
    // (Read() would block on the pipe.)
    EXPECT_EQ(0, Decrypt(QStringLiteral("pw")));
    EXPECT_EQ(QStringLiteral("Corvantis can't open file \"Shown\"! Decryption cancelled!"),
              m_error);
    EXPECT_EQ((QStringList{QStringLiteral("folder"), QStringLiteral("pipe")}), Entries());
}

TEST_F(EncryptedFile, KeepBackupMakesNoBackup)
{
    Write("some text");
    ASSERT_EQ(1, Encrypt(QStringLiteral("pw")));
    ASSERT_EQ(1, CAESEncrypt::DecryptFile(m_path, m_path, QStringLiteral("pw"), m_error, 1, 0));
    EXPECT_EQ(QStringList{QStringLiteral("doc.txt")}, Entries());
    EXPECT_TRUE(g_strOpenPassword.isEmpty());
}

} // namespace
