#include "crypt/aes_encrypt.h"

#include "core/batch_progress.h"
#include "core/buffered_writer.h"
#include "core/global_component.h"
#include "core/stop_gate.h"
#include "crypt/aes_cipher.h"
#include "platform/app_services.h"
#include "platform/code_page.h"
#include "platform/file_beside.h"
#include "platform/file_io.h"
#include "platform/format.h"
#include "platform/message_box.h"
#include "platform/native_path.h"
#include "platform/no_destructor.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {
NoDestructor<QString> g_strOpenPasswordStorage;
}  // namespace
QString& g_strOpenPassword = *g_strOpenPasswordStorage;

namespace {

constexpr int64_t PIECE_SIZE = 0x20000;
// The output goes to the file in steps of this size (whole pieces), not
// once the 100 MB write buffer is full: the same megabyte of the buffer then
// takes every piece while it is still in the processor's cache, where a
// full buffer would be read back from memory long after it was written.
constexpr int64_t FLUSH_SIZE = 8 * PIECE_SIZE;
constexpr int KEY_BYTES = 32;
constexpr int MAGIC_SIZE = 48;
constexpr int TRAILER_SIZE = 64;
constexpr int SIZE_FIELD_SIZE = TRAILER_SIZE - MAGIC_SIZE;

// 27 characters, the rest of the 48 bytes zero.
constexpr unsigned char MAGIC[MAGIC_SIZE] = "ENCRYPTED BY Corvantis 1.5.";
static_assert(sizeof("ENCRYPTED BY Corvantis 1.5.") == 28);

const char* const MSG_ENCRYPT_CANT_OPEN = "Corvantis can't open file \"%s\"! Encryption cancelled!";
const char* const MSG_ALREADY_ENCRYPTED =
    "File \"%s\" has already been encrypted by Corvantis! Encryption cancelled!";
const char* const MSG_NOT_ENCRYPTED =
    "File \"%s\" is not encrypted by Corvantis! Decryption cancelled!";
const char* const MSG_DECRYPT_CANT_OPEN = "Corvantis can't open file \"%s\"! Decryption cancelled!";
const char* const MSG_DAMAGED = "File \"%s\" is damaged! Decryption cancelled!";
const char* const MSG_WRONG_PASSWORD = "The password for \"%s\" is probably wrong: the file does not decrypt to what "
                                       "Corvantis writes. Decryption cancelled!";
const char* const MSG_CANCELLED = "Cancelled!";
const char* const MSG_ENCRYPT_OWNER = "The owner and group of \"%s\" could not be kept! Encryption cancelled!";
const char* const MSG_DECRYPT_OWNER = "The owner and group of \"%s\" could not be kept! Decryption cancelled!";
const char* const MSG_ENCRYPT_MODE = "The permissions of \"%s\" could not be kept! Encryption cancelled!";
const char* const MSG_DECRYPT_MODE = "The permissions of \"%s\" could not be kept! Decryption cancelled!";
const char* const MSG_ENCRYPT_ATTRIBUTES =
    "The extended attributes %s of \"%s\" could not be kept! Encryption cancelled!";
const char* const MSG_DECRYPT_ATTRIBUTES =
    "The extended attributes %s of \"%s\" could not be kept! Decryption cancelled!";
const char* const MSG_ENCRYPTED_ATTRIBUTES_LOST = "\"%s\" was encrypted, but its extended attributes %s could not be kept.";
const char* const MSG_DECRYPTED_ATTRIBUTES_LOST = "\"%s\" was decrypted, but its extended attributes %s could not be kept.";
const char* const MSG_ENCRYPTED_NOT_FLUSHED = "\"%s\" was encrypted, but its folder could not be flushed to disk, so "
                                            "a crash may still bring back the file as it was.";
const char* const MSG_DECRYPTED_NOT_FLUSHED = "\"%s\" was decrypted, but its folder could not be flushed to disk, so "
                                            "a crash may still bring back the file as it was.";
const char* const MSG_UNUSABLE_PASSWORD =
    "The password holds characters that the system's ANSI code page lacks; the key would hold '?' in their place. "
    "Please use another password.";

enum class Direction { Encrypt, Decrypt };

// The key: the password in the ANSI code page, cut after 32 bytes or filled
// with zero bytes to 32. Like the C string it once was, the text ends at its
// first NUL.
QStringView KeyText(const QString& password)
{
    QStringView text(password);
    const qsizetype nul = password.indexOf(QChar(u'\0'));
    if (nul >= 0)
        text = text.left(nul);
    return text;
}

void MakeKey(const QString& password, unsigned char key[KEY_BYTES])
{
    std::memset(key, 0, KEY_BYTES);
    QByteArray ansi = WideToAnsi(KeyText(password), CP_ACP);
    std::memcpy(key, ansi.constData(), std::min<qsizetype>(KEY_BYTES, ansi.size()));
    explicit_bzero(ansi.data(), size_t(ansi.size()));
}

QString SystemText(int err)
{
    char buf[256];
    return QString::fromLocal8Bit(strerror_r(err, buf, sizeof buf));
}

// Reads exactly size bytes at offset. A file that got shorter meanwhile
// (truncated by another program) fails with EIO.
bool ReadAt(int fd, unsigned char* buf, int64_t size, int64_t offset)
{
    while (size > 0) {
        const ssize_t n = ::pread(fd, buf, size_t(size), off_t(offset));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0) {
            errno = EIO;
            return false;
        }
        buf += n;
        size -= n;
        offset += n;
    }
    return true;
}

// The 15-digit size field read as strtoll reads it, never past its 16 bytes.
int64_t ParseSizeField(const unsigned char* field)
{
    char text[SIZE_FIELD_SIZE + 1];
    std::memcpy(text, field, SIZE_FIELD_SIZE);
    text[SIZE_FIELD_SIZE] = '\0';
    return std::strtoll(text, nullptr, 10);
}

// Whether a ciphertext of total bytes and the plain size keep from its
// trailer are what this program writes: whole blocks and a size within the
// last one. Anything else is damage, and would give an empty or ragged text.
bool SizesMatch(int64_t total, int64_t keep)
{
    return total % AES_BLOCK_SIZE == 0 && keep >= 0 && keep <= total && keep >= total - (AES_BLOCK_SIZE - 1);
}

// What the trailer of the file fd of n bytes says: not in the format (too
// short, or without the mark), damaged (sizes that do not fit), or the
// ciphertext's length (total) and the plain size (keep). ReadError with
// errno set.
enum class Trailer { NotEncrypted, Damaged, Ok, ReadError };
Trailer ReadTrailer(int fd, int64_t n, int64_t& total, int64_t& keep)
{
    if (n < TRAILER_SIZE)
        return Trailer::NotEncrypted;
    unsigned char trailer[TRAILER_SIZE];
    if (!ReadAt(fd, trailer, TRAILER_SIZE, n - TRAILER_SIZE))
        return Trailer::ReadError;
    if (std::memcmp(trailer, MAGIC, MAGIC_SIZE) != 0)
        return Trailer::NotEncrypted;
    total = n - TRAILER_SIZE;
    keep = ParseSizeField(trailer + MAGIC_SIZE);
    return SizesMatch(total, keep) ? Trailer::Ok : Trailer::Damaged;
}

// Reads the file's bytes from offset into parts, in their order: one
// preadv, more only where the system hands over fewer. The bytes read
// (fewer only where the file ends), or -1 with errno set.
int64_t ReadParts(int fd, struct iovec* parts, int count, int64_t offset)
{
    int64_t done = 0;
    while (count > 0) {
        const ssize_t n = ::preadv(fd, parts, count, off_t(offset + done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (n == 0)
            break;
        done += n;
        size_t rest = size_t(n);
        while (count > 0 && rest >= parts->iov_len) {
            rest -= parts->iov_len;
            ++parts;
            --count;
        }
        if (count > 0) {
            parts->iov_base = static_cast<char*>(parts->iov_base) + rest;
            parts->iov_len -= rest;
        }
    }
    return done;
}

// The text of an encrypted file read at any offset. CBC decrypts a block
// from the ciphertext block before it, so a range costs one read of its
// blocks and the block before them, and one pass of the cipher in the
// caller's memory; only a block the range cuts is decrypted beside it. The
// key schedule is made once and wiped with the reader.
class CDecryptingReader final : public CFileReader {
public:
    CDecryptingReader(const QString& password, int64_t plainSize) : m_plainSize(plainSize)
    {
        unsigned char key[KEY_BYTES];
        MakeKey(password, key);
        AesSetDecryptKey(key, 256, &m_key);
        explicit_bzero(key, sizeof key);
    }
    ~CDecryptingReader() override { explicit_bzero(&m_key, sizeof m_key); }
    CDecryptingReader(const CDecryptingReader&) = delete;
    CDecryptingReader& operator=(const CDecryptingReader&) = delete;

    ssize_t ReadAt(int hFile, char* pDest, size_t nCount, off_t nOffset) const override;

private:
    struAesDecryptContext m_key;
    int64_t m_plainSize;
};

ssize_t CDecryptingReader::ReadAt(int hFile, char* pDest, size_t nCount, off_t nOffset) const
{
    constexpr int64_t B = AES_BLOCK_SIZE;
    if (nOffset < 0) {
        errno = EINVAL;
        return -1;
    }
    if (nOffset >= m_plainSize || nCount == 0)
        return 0;
    // Never past the plain size: the fill and the trailer are no text.
    const int64_t from = nOffset;
    const int64_t to = from + int64_t(std::min<uint64_t>(nCount, uint64_t(m_plainSize - from)));
    const int64_t first = from / B * B;
    const int64_t end = (to + B - 1) / B * B;
    // Blocks the range holds whole are read and decrypted where the caller
    // wants them; a first or last block it cuts goes beside.
    const bool head = from != first || to < first + B;
    const int64_t midFrom = head ? first + B : first;
    const bool tail = to != end && end - B >= midFrom;
    const int64_t midTo = tail ? end - B : end;

    unsigned char iv[B] = {};  // zero before the first block
    unsigned char headBlock[B];
    unsigned char tailBlock[B];
    struct iovec parts[4];
    int count = 0;
    if (first > 0)
        parts[count++] = {iv, size_t(B)};
    if (head)
        parts[count++] = {headBlock, size_t(B)};
    if (midTo > midFrom)
        parts[count++] = {pDest + (midFrom - from), size_t(midTo - midFrom)};
    if (tail)
        parts[count++] = {tailBlock, size_t(B)};
    const int64_t readFrom = first > 0 ? first - B : 0;
    const int64_t got = ReadParts(hFile, parts, count, readFrom);
    if (got < 0)
        return -1;
    // A file cut under the reader holds the text of its whole blocks, as a
    // plain file cut short holds its bytes.
    const int64_t have = std::min(end, (readFrom + got) / B * B);
    const int64_t stop = std::min(to, have);
    if (stop <= from)
        return 0;
    unsigned char plain[B];
    if (head) {
        AesCbcDecrypt(headBlock, plain, int(B), iv, &m_key);
        std::memcpy(pDest, plain + (from - first), size_t(std::min(stop, first + B) - from));
    }
    // In steps the cipher's int length holds; iv carries the chain on.
    const int64_t midStop = std::min(midTo, have);
    for (int64_t at = midFrom; at < midStop;) {
        const int64_t n = std::min<int64_t>(midStop - at, int64_t(1) << 30);
        auto* p = reinterpret_cast<unsigned char*>(pDest + (at - from));
        AesCbcDecrypt(p, p, int(n), iv, &m_key);
        at += n;
    }
    if (tail && have >= end) {
        AesCbcDecrypt(tailBlock, plain, int(B), iv, &m_key);
        std::memcpy(pDest + (end - B - from), plain, size_t(to - (end - B)));
    }
    return ssize_t(stop - from);
}

// Whether the last block of the ciphertext (total bytes, plainSize kept)
// decrypts under password to zero bytes past the size. True when there is
// no fill to look at (the size ends on a block boundary) or the blocks
// cannot be read.
bool FillIsZero(int fd, int64_t total, int64_t plainSize, const QString& password)
{
    // Only a last block that the size cuts holds fill.
    if (total % AES_BLOCK_SIZE != 0 || total < AES_BLOCK_SIZE || plainSize <= total - AES_BLOCK_SIZE ||
        plainSize >= total)
        return true;
    // The last block and the one before it, its chaining value.
    unsigned char blocks[2 * AES_BLOCK_SIZE] = {};
    const int64_t from = std::max<int64_t>(0, total - 2 * AES_BLOCK_SIZE);
    unsigned char* const last = blocks + AES_BLOCK_SIZE;
    if (!ReadAt(fd, total > AES_BLOCK_SIZE ? blocks : last, total - from, from))
        return true;
    unsigned char key[KEY_BYTES];
    MakeKey(password, key);
    struAesDecryptContext dk;
    AesSetDecryptKey(key, 256, &dk);
    std::memset(key, 0, sizeof key);
    unsigned char plain[AES_BLOCK_SIZE];
    AesCbcDecrypt(last, plain, AES_BLOCK_SIZE, blocks, &dk);
    std::memset(&dk, 0, sizeof dk);
    for (int64_t i = plainSize - (total - AES_BLOCK_SIZE); i < AES_BLOCK_SIZE; ++i)
        if (plain[i] != 0)
            return false;
    return true;
}

// The temporary file's output through the shared write buffer. The buffer
// is given back however the conversion ends.
class CTempWriter {
public:
    explicit CTempWriter(int fd) : m_fd(fd) { BeginBufferedWrite(); }
    CTempWriter(const CTempWriter&) = delete;
    CTempWriter& operator=(const CTempWriter&) = delete;
    ~CTempWriter()
    {
        if (!m_ended)
            EndBufferedWrite(m_fd);
    }
    bool Write(const void* data, int64_t size)
    {
        if (m_ok && !BufferedWrite(m_fd, data, uint32_t(size)))
            Failed();
        return m_ok;
    }
    // Room for size bytes inside the write buffer, so a piece is read and
    // converted where it is written from, without a copy; *space stays null
    // when the buffer cannot hold it.
    bool Reserve(int64_t size, unsigned char** space)
    {
        *space = nullptr;
        if (m_ok && !BufferedWriteReserve(m_fd, uint32_t(size), space))
            Failed();
        m_reserved = *space;
        return m_ok;
    }
    // Writes size bytes of data, which is either the reserved room or the
    // caller's own buffer.
    bool Put(const unsigned char* data, int64_t size)
    {
        if (data != m_reserved)
            return Write(data, size) && Flushed(size);
        m_reserved = nullptr;
        BufferedWriteCommit(uint32_t(size));
        return Flushed(size);
    }
    // Writes what is still buffered; false (Error() set) when any write
    // failed.
    bool End()
    {
        m_ended = true;
        if (!EndBufferedWrite(m_fd) && m_ok)
            Failed();
        return m_ok;
    }
    int Error() const { return m_err; }
    // The disk works while the next pieces are converted.
    void StartWriteback() { ::StartWriteback(m_fd, &m_started); }

private:
    // Hands the buffered bytes to the file once there are FLUSH_SIZE.
    bool Flushed(int64_t size)
    {
        m_pending += size;
        if (m_pending < FLUSH_SIZE)
            return true;
        m_pending = 0;
        if (!BufferedWriteFlush(m_fd))
            Failed();
        return m_ok;
    }

    void Failed()
    {
        m_ok = false;
        m_err = errno ? errno : EIO;
    }

    int m_fd;
    int64_t m_pending = 0;
    off_t m_started = 0;
    unsigned char* m_reserved = nullptr;
    bool m_ok = true;
    bool m_ended = false;
    int m_err = 0;
};

class CConversion {
public:
    CConversion(Direction dir, const QString& path, const QString& displayName,
                const QString& password, QString& errorText, int showMessages, bool refuseWrongPassword = false)
        : m_dir(dir), m_path(path), m_display(displayName), m_password(password),
          m_errorText(errorText), m_show(showMessages != 0), m_refuseWrongPassword(refuseWrongPassword)
    {
    }

    int Run();
    // Encryption of a stream into outFd (EncryptInto).
    int RunInto(int outFd, int64_t plainSize, const CAESEncrypt::PlainReader& read);
    int LastError() const { return m_lastError; }

private:
    int Report(const QString& text, unsigned icon, int result)
    {
        m_errorText = text;
        if (m_show && icon != 0)
            ShowMessageBox(text, MB_OK | icon);
        return result;
    }
    int Message(const char* english, unsigned icon, int result)
    {
        return Report(CvFormat(CGlobalComponent::TranslateText(QString::fromUtf8(english)),
                               {m_display}),
                      icon, result);
    }
    int SystemError(int err)
    {
        m_lastError = err;
        return Report(SystemText(err), MB_ICONERROR, 0);
    }

    int ConvertPieces(const CAESEncrypt::PlainReader& read, int tmpFd, int64_t plainSize, int64_t total,
                      int64_t keep);
    // The source's owner, mode and attributes for the result (lost: the
    // labels it could not take that are only told).
    int KeepSourceAttributes(int srcFd, const struct stat& st, int tmpFd, QStringList& lost);

    Direction m_dir;
    QString m_path;
    QString m_display;
    QString m_password;
    QString& m_errorText;
    bool m_show;
    bool m_refuseWrongPassword;
    int m_lastError = 0;
};

int CConversion::Run()
{
    const bool encrypt = m_dir == Direction::Encrypt;
    const QByteArray name = PathToNative(m_path);
    if (!CAESEncrypt::IsPasswordUsable(m_password))
        return Report(CAESEncrypt::UnusablePasswordText(), MB_ICONERROR, 0);

    ScopedFd src(::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!src.valid())
        return SystemError(errno);
    struct stat st;
    if (::fstat(src.get(), &st) != 0)
        return SystemError(errno);
    // Only regular files hold what can be converted (no folder, pipe or
    // device).
    if (!S_ISREG(st.st_mode))
        return Message(encrypt ? MSG_ENCRYPT_CANT_OPEN : MSG_DECRYPT_CANT_OPEN, MB_ICONERROR, 0);
    // Keeps out writers that take the same advisory lock while we read.
    if (::flock(src.get(), LOCK_SH | LOCK_NB) != 0)
        return SystemError(errno);

    const int64_t n = st.st_size;
    unsigned char trailer[TRAILER_SIZE];
    int64_t total = n;  // bytes to run through the cipher
    int64_t keep = 0;   // decryption: plain bytes to keep

    if (encrypt) {
        // An encrypted empty file is the trailer alone.
        if (n >= TRAILER_SIZE) {
            if (!ReadAt(src.get(), trailer, TRAILER_SIZE, n - TRAILER_SIZE))
                return SystemError(errno);
            if (std::memcmp(trailer, MAGIC, MAGIC_SIZE) == 0)
                return Message(MSG_ALREADY_ENCRYPTED, MB_ICONERROR, 1);
        }
    } else {
        switch (ReadTrailer(src.get(), n, total, keep)) {
        case Trailer::NotEncrypted:
            return Message(MSG_NOT_ENCRYPTED, MB_ICONINFORMATION, 1);
        case Trailer::ReadError:
            return SystemError(errno);
        case Trailer::Damaged:
            return Message(MSG_DAMAGED, MB_ICONERROR, 0);
        case Trailer::Ok:
            break;
        }
        // Asked on the descriptor read from, before anything is written: the
        // cut would throw away for good the fill that tells a wrong password.
        if (m_refuseWrongPassword && !FillIsZero(src.get(), total, keep, m_password))
            return Message(MSG_WRONG_PASSWORD, MB_ICONERROR, 0);
    }

    // A read-only file is not converted. Root passes access(), so a file
    // without any write permission bit counts as read-only too.
    if (::faccessat(AT_FDCWD, name.constData(), W_OK, AT_EACCESS) != 0)
        return SystemError(errno);
    if ((st.st_mode & 0222) == 0)
        return SystemError(EACCES);

    // A fresh temporary file beside the target, created exclusively (never
    // through a link) under a name nothing holds: a file already there may
    // be the user's and stays. Listed for removal at the next start should
    // the program die, and private until it takes the source's owner and
    // mode at the end.
    const QString suffix = encrypt ? QStringLiteral("$CV$ENC") : QStringLiteral("$CV$DEC");
    CFileBeside tmp;
    if (!tmp.Create(m_path, suffix, true, 0600))
        return SystemError(errno);

    const int result = ConvertPieces(
        [&](unsigned char* dest, int64_t offset, int64_t count) { return ReadAt(src.get(), dest, count, offset); },
        tmp.Fd(), n, total, keep);
    QStringList lost;
    if (result != 1 || KeepSourceAttributes(src.get(), st, tmp.Fd(), lost) != 1)
        return 0;
    if (::fsync(tmp.Fd()) != 0 || !tmp.Close())
        return SystemError(errno);
    // The source is replaced in one step; it is never deleted first.
    if (!tmp.RenameOver(m_path))
        return SystemError(errno);
    // Converted from here on, whatever is told: a folder whose flush failed
    // (a failing disk, a full quota) leaves the new name to a crash, and
    // labels of the system's the user may not set were not kept.
    QStringList told;
    if (tmp.FlushError())
        told << CvFormat(CGlobalComponent::TranslateText(
                             QString::fromUtf8(encrypt ? MSG_ENCRYPTED_NOT_FLUSHED : MSG_DECRYPTED_NOT_FLUSHED)),
                         {m_display})
                    + u' ' + AsSentence(SystemText(tmp.FlushError()));
    if (!lost.isEmpty())
        told << CvFormat(CGlobalComponent::TranslateText(
                             QString::fromUtf8(encrypt ? MSG_ENCRYPTED_ATTRIBUTES_LOST : MSG_DECRYPTED_ATTRIBUTES_LOST)),
                         {m_display, AttributeNames(lost)});
    if (!told.isEmpty())
        return Report(told.join(u' '), MB_ICONWARNING, 1);
    return 1;
}

// The group, who may read the file (its access list) and what is recorded
// with it, the mode and the owner (KeepLikeness), each call's result read.
// A result that cannot take the owner and group, an attribute that decides
// who may read it, or its permission bits would hand the user's file to
// another owner or other readers: the source stays as it is.
int CConversion::KeepSourceAttributes(int srcFd, const struct stat& st, int tmpFd, QStringList& lost)
{
    const bool encrypt = m_dir == Direction::Encrypt;
    Likeness got;
    KeepLikeness(srcFd, st, tmpFd, got);
    if (!got.bOwner || !got.bGroup)
        return Message(encrypt ? MSG_ENCRYPT_OWNER : MSG_DECRYPT_OWNER, MB_ICONERROR, 0);
    if (!got.bAttributes)
        return Report(CvFormat(CGlobalComponent::TranslateText(
                                   QString::fromUtf8(encrypt ? MSG_ENCRYPT_ATTRIBUTES : MSG_DECRYPT_ATTRIBUTES)),
                               {AttributeNames(got.lost), m_display}),
                      MB_ICONERROR, 0);
    if (!got.bMode)
        return Message(encrypt ? MSG_ENCRYPT_MODE : MSG_DECRYPT_MODE, MB_ICONERROR, 0);
    lost = got.lost;
    return 1;
}

int CConversion::RunInto(int outFd, int64_t plainSize, const CAESEncrypt::PlainReader& read)
{
    if (!CAESEncrypt::IsPasswordUsable(m_password)) {
        m_lastError = EINVAL;
        return Report(CAESEncrypt::UnusablePasswordText(), MB_ICONERROR, 0);
    }
    return ConvertPieces(read, outFd, plainSize, plainSize, 0);
}

// Runs the source through the cipher into the temporary file and puts the
// finished file on disk. 1 on success; else 0 with the failure reported.
int CConversion::ConvertPieces(const CAESEncrypt::PlainReader& read, int tmpFd, int64_t plainSize, int64_t total,
                               int64_t keep)
{
    const bool encrypt = m_dir == Direction::Encrypt;
    unsigned char key[KEY_BYTES];
    MakeKey(m_password, key);
    struAesEncryptContext ek;
    struAesDecryptContext dk;
    if (encrypt)
        AesSetEncryptKey(key, 256, &ek);
    else
        AesSetDecryptKey(key, 256, &dk);
    unsigned char iv[AES_BLOCK_SIZE] = {};

    // Only needed when the write buffer cannot take a piece in place.
    std::unique_ptr<unsigned char[]> work;

    CTempWriter out(tmpFd);
    ReportTransferPercent(0);

    for (int64_t p = 0; p < total; p += PIECE_SIZE) {
        const int64_t length = std::min(PIECE_SIZE, total - p);
        // Encryption fills the last piece with zero bytes to whole blocks.
        const int64_t blocks = (length + AES_BLOCK_SIZE - 1) / AES_BLOCK_SIZE * AES_BLOCK_SIZE;
        unsigned char* piece = nullptr;
        if (!out.Reserve(blocks, &piece))
            return SystemError(out.Error());
        if (!piece) {
            if (!work)
                work.reset(new (std::nothrow) unsigned char[PIECE_SIZE]);
            if (!work)
                return SystemError(ENOMEM);
            piece = work.get();
        }
        if (!read(piece, p, length))
            return SystemError(errno ? errno : EIO);
        int64_t wanted = blocks;
        if (encrypt) {
            std::memset(piece + length, 0, size_t(blocks - length));
            AesCbcEncrypt(piece, piece, int(blocks), iv, &ek);
        } else {
            AesCbcDecrypt(piece, piece, int(length), iv, &dk);
            wanted = std::clamp<int64_t>(keep - p, 0, length);
        }
        if (!out.Put(piece, wanted))
            return SystemError(out.Error());
        out.StartWriteback();
        ReportTransferPercent(int((p + PIECE_SIZE) * 100 / total));
        // While the job's stop question is on screen the piece waits here.
        CStopGate* pGate = CStopGate::ForThisThread();
        if (pGate ? pGate->WaitForStopAnswer() : IsCancelRequested()) {
            m_lastError = ECANCELED;
            return Report(CGlobalComponent::TranslateText(QString::fromUtf8(MSG_CANCELLED)), 0, 0);
        }
    }

    if (encrypt) {
        unsigned char trailer[TRAILER_SIZE] = {};
        std::memcpy(trailer, MAGIC, MAGIC_SIZE);
        const QByteArray size =
            WideToAnsi(CvFormat(u"%015I64d", {static_cast<long long>(plainSize)}), CP_ACP);
        std::memcpy(trailer + MAGIC_SIZE, size.constData(),
                    std::min<qsizetype>(SIZE_FIELD_SIZE - 1, size.size()));
        if (!out.Write(trailer, TRAILER_SIZE))
            return SystemError(out.Error());
    }
    if (!out.End())
        return SystemError(out.Error());
    return 1;
}

} // namespace

int CAESEncrypt::EncryptFile(QString path, QString displayName, QString password,
                             QString& errorText, int /*keepBackup*/, int showMessages)
{
    return CConversion(Direction::Encrypt, path, displayName, password, errorText, showMessages)
        .Run();
}

int CAESEncrypt::EncryptInto(int outFd, int64_t plainSize, const PlainReader& fnRead, const QString& password,
                             QString& errorText)
{
    CConversion conversion(Direction::Encrypt, QString(), QString(), password, errorText, 0);
    const int result = conversion.RunInto(outFd, plainSize, fnRead);
    if (result != 1)
        errno = conversion.LastError() ? conversion.LastError() : EIO;
    return result;
}

int CAESEncrypt::FillMatches(const QString& path, const QString& password)
{
    ScopedFd fd(::open(PathToNative(path).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    struct stat st;
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || st.st_size < TRAILER_SIZE + AES_BLOCK_SIZE)
        return 1;
    const int64_t cipherSize = int64_t(st.st_size) - TRAILER_SIZE;
    unsigned char trailer[TRAILER_SIZE];
    if (!ReadAt(fd.get(), trailer, TRAILER_SIZE, cipherSize) || std::memcmp(trailer, MAGIC, MAGIC_SIZE) != 0)
        return 1;
    return FillIsZero(fd.get(), cipherSize, ParseSizeField(trailer + MAGIC_SIZE), password) ? 1 : 0;
}

std::shared_ptr<const CFileReader> CAESEncrypt::MakeDecryptingReader(int hFile, const QString& password,
                                                                    int64_t* pnPlainSize)
{
    if (pnPlainSize)
        *pnPlainSize = -1;
    // The file was written with this key rule; a password it cannot hold
    // never encrypted it.
    if (!IsPasswordUsable(password)) {
        errno = EINVAL;
        return nullptr;
    }
    struct stat st;
    if (::fstat(hFile, &st) != 0)
        return nullptr;
    if (!S_ISREG(st.st_mode)) {
        errno = EINVAL;
        return nullptr;
    }
    int64_t total = 0, plainSize = 0;
    const Trailer trailer = ReadTrailer(hFile, int64_t(st.st_size), total, plainSize);
    if (trailer != Trailer::Ok) {
        if (trailer != Trailer::ReadError)
            errno = EINVAL;
        return nullptr;
    }
    std::shared_ptr<const CFileReader> reader;
    try {
        reader = std::make_shared<const CDecryptingReader>(password, plainSize);
    } catch (const std::bad_alloc&) {
        errno = ENOMEM;
        return nullptr;
    }
    if (pnPlainSize)
        *pnPlainSize = plainSize;
    return reader;
}

int CAESEncrypt::OpenDecrypting(int hFile, const QString& displayName, const QString& password, QString& errorText,
                                int showMessages, std::shared_ptr<const CFileReader>& pReader, int64_t* pnPlainSize)
{
    pReader.reset();
    if (pnPlainSize)
        *pnPlainSize = -1;
    auto report = [&](const QString& text, unsigned icon, int result) {
        errorText = text;
        if (showMessages)
            ShowMessageBox(text, MB_OK | icon);
        return result;
    };
    auto message = [&](const char* english, unsigned icon, int result) {
        return report(CvFormat(CGlobalComponent::TranslateText(QString::fromUtf8(english)), {displayName}), icon,
                      result);
    };
    auto systemError = [&] {
        const int err = errno ? errno : EIO;
        const int result = report(SystemText(err), MB_ICONERROR, 0);
        errno = err;
        return result;
    };
    if (!IsPasswordUsable(password))
        return report(UnusablePasswordText(), MB_ICONERROR, 0);
    struct stat st;
    if (::fstat(hFile, &st) != 0)
        return systemError();
    if (!S_ISREG(st.st_mode))
        return message(MSG_DECRYPT_CANT_OPEN, MB_ICONERROR, 0);
    int64_t total = 0, keep = 0;
    switch (ReadTrailer(hFile, int64_t(st.st_size), total, keep)) {
    case Trailer::NotEncrypted:
        return message(MSG_NOT_ENCRYPTED, MB_ICONINFORMATION, 1);
    case Trailer::ReadError:
        return systemError();
    case Trailer::Damaged:
        return message(MSG_DAMAGED, MB_ICONERROR, 0);
    case Trailer::Ok:
        break;
    }
    errno = 0;
    pReader = MakeDecryptingReader(hFile, password, pnPlainSize);
    return pReader ? 1 : systemError();
}

int CAESEncrypt::IsPasswordUsable(const QString& password)
{
    const QStringView text = KeyText(password);
    if (text.isEmpty())
        return 1;
    bool usedDefault = false;
    const int need = CvWideCharToMultiByte(CP_ACP, reinterpret_cast<const char16_t*>(text.utf16()),
                                           int(text.size()), nullptr, 0, &usedDefault);
    if (need <= 0 || usedDefault)
        return 0;
    QByteArray bytes(need, '\0');
    CvWideCharToMultiByte(CP_ACP, reinterpret_cast<const char16_t*>(text.utf16()), int(text.size()),
                          bytes.data(), need, &usedDefault);
    return usedDefault ? 0 : 1;
}

QString CAESEncrypt::UnusablePasswordText()
{
    return CGlobalComponent::TranslateText(QString::fromUtf8(MSG_UNUSABLE_PASSWORD));
}

int CAESEncrypt::DecryptFile(QString path, QString displayName, QString password,
                             QString& errorText, int /*keepBackup*/, int showMessages,
                             int refuseWrongPassword)
{
    return CConversion(Direction::Decrypt, path, displayName, password, errorText, showMessages,
                       refuseWrongPassword != 0)
        .Run();
}
