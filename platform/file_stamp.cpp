#include "platform/file_stamp.h"

#include "platform/file_io.h"
#include "platform/native_path.h"

#include <QCryptographicHash>

#include <sys/stat.h>

#include <algorithm>
#include <vector>

FileStamp StampOfStat(const struct stat& st)
{
    FileStamp s;
    s.nSize = st.st_size;
    s.nSec = st.st_mtim.tv_sec;
    s.nNsec = st.st_mtim.tv_nsec;
    s.nCSec = st.st_ctim.tv_sec;
    s.nCNsec = st.st_ctim.tv_nsec;
    s.nDev = st.st_dev;
    s.nIno = st.st_ino;
    return s;
}

FileStamp StampOfFile(const QString& path)
{
    const QByteArray name = PathToNative(path);
    struct stat st;
    return !name.isEmpty() && ::stat(name.constData(), &st) == 0 ? StampOfStat(st) : FileStamp();
}

FileStamp StampOfOpenFile(int fd)
{
    struct stat st;
    return fd >= 0 && ::fstat(fd, &st) == 0 ? StampOfStat(st) : FileStamp();
}

namespace {

constexpr int64_t kEdge = 64 * 1024;
constexpr int64_t kBlock = 4 * 1024;
constexpr int kSpread = 32;

}  // namespace

FileSample SampleFile(int fd, int64_t nSize)
{
    FileSample sample;
    if (fd < 0 || nSize < 0)
        return sample;
    // Ranges in file order; a small file is read whole.
    std::vector<std::pair<int64_t, int64_t>> ranges;
    if (nSize <= 2 * kEdge + kSpread * kBlock) {
        ranges.emplace_back(0, nSize);
    } else {
        ranges.emplace_back(0, kEdge);
        for (int i = 1; i <= kSpread; ++i)
            ranges.emplace_back(nSize / (kSpread + 1) * i, kBlock);
        ranges.emplace_back(nSize - kEdge, kEdge);
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    std::vector<char> buf(size_t(std::max(kEdge, kBlock)));
    for (const auto& [nAt, nLength] : ranges) {
        for (int64_t nDone = 0; nDone < nLength;) {
            const int64_t nWant = std::min<int64_t>(int64_t(buf.size()), nLength - nDone);
            if (ReadAt(fd, buf.data(), size_t(nWant), off_t(nAt + nDone)) != nWant)
                return FileSample();
            hash.addData(QByteArrayView(buf.data(), nWant));
            nDone += nWant;
        }
    }
    sample.nSize = nSize;
    sample.digest = hash.result();
    return sample;
}

FileChange CompareWithBound(int fd, const FileStamp& bound, const FileSample& sample)
{
    const FileStamp now = StampOfOpenFile(fd);
    if (now == bound)
        return FileChange::None;
    if (!now.IsSameFile(bound) || !sample.IsKnown() || now.nSize < sample.nSize
        || !(SampleFile(fd, sample.nSize) == sample))
        return FileChange::Rewritten;
    // A write moves the last-write time (a rewrite that puts it back is what
    // the sample is for); the change time alone moves with a name or mode.
    // Only a longer file is an append: a write that kept the size (a block
    // written over, a page of a database) changed bytes the sample may miss.
    if (now.nSize > bound.nSize)
        return FileChange::Grown;
    const bool bWritten = now.nSize != bound.nSize || now.nSec != bound.nSec || now.nNsec != bound.nNsec;
    return bWritten ? FileChange::Rewritten : FileChange::None;
}

bool IsRecordedVersion(int fd, const FileStamp& recorded, const FileSample& sample)
{
    return CompareWithBound(fd, recorded, sample) == FileChange::None;
}
