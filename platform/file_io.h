#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

#include <cstddef>
#include <functional>

// Writes all of size bytes, going on after short writes and EINTR. Returns
// false on any error (disk full included) with errno set by the failing call.
bool WriteAll(int fd, const void* data, size_t size);

// Reads size bytes at offset, going on after short reads and EINTR: fewer
// only at the end of the file. -1 on a read error (errno set).
ssize_t ReadAt(int fd, char* buf, size_t size, off_t offset);

// Copies up to size bytes from inFd at inOffset to outFd at outOffset inside
// the kernel (copy_file_range; the descriptors' positions stay), going on
// after EINTR. The write fault hook is asked as for a write of size bytes.
// The count copied (0 at the end of the input), or -1 with errno set: EXDEV,
// ENOSYS, EINVAL or EOPNOTSUPP mean the kernel cannot copy between these
// two files, and the caller reads and writes instead.
ssize_t CopyRange(int inFd, off_t inOffset, int outFd, off_t outOffset, size_t size);

// Makes the empty file dstFd a clone of srcFd sharing its blocks
// (ioctl FICLONE): instant, where the file system can do it (the same
// btrfs or XFS, say). False (errno set) where it cannot; nothing is written.
bool CloneFile(int srcFd, int dstFd);

// Starts writeback of what reached the file (its offset) since *pStarted,
// once that is 32 MiB or more, and moves *pStarted on: the disk works while
// a long output goes on and the closing fsync waits only for the rest. Only
// a hint: that fsync reports any failure.
void StartWriteback(int fd, off_t* pStarted);

// Replaces the file at path with data: a temporary file created exclusively
// in the same folder is written, flushed to disk and renamed over the old
// one. On any failure the old file is untouched, the temporary file removed,
// and false returned with errno set. The new file keeps an existing file's
// permission bits, else gets mode.
bool ReplaceFileAtomically(const QString& path, const QByteArray& data, mode_t mode = 0644);

// Reads a whole regular file. False (errno set) when it cannot be opened or
// read; out is then empty.
bool ReadWholeFile(const QString& path, QByteArray& out);

// Copies the regular file source to target when nothing named target
// exists: the copy is written beside the target and linked into place, so a
// file that appears meanwhile is never replaced. False when nothing was
// copied (errno set).
bool CopyFileIfMissing(const QString& source, const QString& target);

// Creates a new temporary file "CVxxxxxx" (mode 0600) in the per-user folder
// returned by PrivateTempDir(); returns its descriptor and path, or -1.
int CreatePrivateTempFile(QString& pathOut);

// The per-user folder for temporary files: $TMPDIR (default /tmp) +
// "/Corvantis-<uid>", created with mode 0700 and checked to be ours and not
// a link. Empty when it cannot be made safe.
QString PrivateTempDir();

// Owns a file descriptor and closes it.
class ScopedFd {
public:
    ScopedFd() = default;
    explicit ScopedFd(int fd) : m_fd(fd) {}
    ScopedFd(const ScopedFd&) = delete;
    ScopedFd& operator=(const ScopedFd&) = delete;
    ScopedFd(ScopedFd&& o) noexcept : m_fd(o.release()) {}
    ScopedFd& operator=(ScopedFd&& o) noexcept;
    ~ScopedFd();

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    int release();
    void reset(int fd = -1);
    // Closes now and reports the result of close() (a delayed write error
    // may show only there); the object is empty afterwards.
    bool close();

private:
    int m_fd = -1;
};

// Test seam for write failures. The hook runs before each write WriteAll
// makes, with the descriptor and the number of bytes it is about to write;
// it returns 0 to let the write happen, a positive count to shorten it to
// that many bytes, or -errno to make the write fail with that error (so
// -EINTR is retried like a real interrupted write). Null removes it.
using WriteFaultHook = std::function<long(int fd, size_t size)>;
void SetWriteFaultHook(WriteFaultHook hook);

// Convenience: the next `after` writes succeed, the following ones fail with
// err (ENOSPC by default) until ClearWriteFaults().
void FailWritesAfter(int after, int err = 28 /* ENOSPC */);
void ClearWriteFaults();

// Test seam for read failures: ReadWholeFile asks the hook before each read
// of an opened file; a non-zero result is the errno the read fails with.
// Null removes it.
using ReadFaultHook = std::function<int(const QString& path)>;
void SetReadFaultHook(ReadFaultHook hook);
