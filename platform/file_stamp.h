#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

struct stat;

// One version of a file, as every check for another program's change tells
// versions apart: size, last-write and change time to the nanosecond,
// device and inode. A rewrite that puts the last-write time back (`rsync
// --inplace -t`, `touch -r`) still moves the change time, which no user
// program can set; so do a rename, a link or a change of mode. nSize -1:
// not known.
struct FileStamp {
    int64_t nSize = -1;
    int64_t nSec = 0;   // last write
    int64_t nNsec = 0;
    int64_t nCSec = 0;  // last change of the inode
    int64_t nCNsec = 0;
    uint64_t nDev = 0;
    uint64_t nIno = 0;

    bool IsKnown() const { return nSize >= 0; }
    // The same file (not the same version of it).
    bool IsSameFile(const FileStamp& o) const { return IsKnown() && o.IsKnown() && nDev == o.nDev && nIno == o.nIno; }
    bool operator==(const FileStamp&) const = default;
};

// The stamp of the file at path (symbolic links followed) or of an open
// descriptor; not known when there is no such file.
FileStamp StampOfFile(const QString& path);
FileStamp StampOfOpenFile(int fd);
FileStamp StampOfStat(const struct stat& st);

// A digest of sampled blocks of a file's first nSize bytes (its first and
// last 64 KiB and 32 blocks of 4 KiB spread between; the whole of a small
// file), taken when a text starts reading the file in place: when the file
// changes later, the same blocks tell whether the bytes the text reads are
// still there (a file that only grew) or were written over. About 256 KiB
// of reads, whatever the size. Not known when a read failed.
struct FileSample {
    int64_t nSize = -1;
    QByteArray digest;

    bool IsKnown() const { return nSize >= 0; }
    bool operator==(const FileSample&) const = default;
};
FileSample SampleFile(int fd, int64_t nSize);

// How a file a text reads in place stands against the stamp and sample
// taken when the text was bound to it.
enum class FileChange {
    None,       // the same version, or only its change time moved (a rename,
                // a link, a change of mode) with the sampled bytes as they were
    Grown,      // longer, and the sampled bytes are as they were: an append
    Rewritten,  // another file, not longer but written, sampled bytes differ,
                // or not readable
};
FileChange CompareWithBound(int fd, const FileStamp& bound, const FileSample& sample);

// Whether the open file fd is still the version recorded (FileChange::None
// above; without a sample, only the same stamp is).
bool IsRecordedVersion(int fd, const FileStamp& recorded, const FileSample& sample);
