#include "compare/dir_compare.h"

#include "core/global_component.h"
#include "platform/app_services.h"
#include "platform/format.h"
#include "platform/native_path.h"

#include <QByteArray>
#include <QHash>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace {

QString Tr(const char* psz) { return CGlobalComponent::TranslateText(QString::fromUtf8(psz)); }

// One entry of a directory. The key is the sort text (name, "|", type, "|",
// side); the name and the type are kept apart, so a name holding "|" is
// never taken for a type or a side.
struct Entry {
    QString strKey;
    QByteArray name;
    bool bDir = false;
    int nSide = 1;
    bool bTaken = false;
};

QByteArray JoinPath(const QByteArray& dir, const QByteArray& name)
{
    return dir.endsWith('/') ? dir + name : dir + '/' + name;
}

// The row's path: the name's bytes kept (the window shows them decoded).
QString RowPath(const QByteArray& path) { return PathFromNative(path); }

// Adds the entries of dir. Returns 0, or the error that ended its listing;
// a directory that is not there is an error too (a mistyped root is not an
// empty one). Only real folders count as directories: a link to a folder is
// an entry like a file, so a link loop ends the walk.
int ListDirectory(const QByteArray& dir, int nSide, std::vector<Entry>& entries)
{
    DIR* pDir = opendir(dir.constData());
    if (!pDir)
        return errno ? errno : EIO;
    const QString strSide = nSide == 1 ? QStringLiteral("1") : QStringLiteral("2");
    for (;;) {
        errno = 0;
        const dirent* pEntry = readdir(pDir);
        if (!pEntry) {
            const int nError = errno;
            closedir(pDir);
            return nError;
        }
        const char* pszName = pEntry->d_name;
        if (!strcmp(pszName, ".") || !strcmp(pszName, ".."))
            continue;
        bool bDir = pEntry->d_type == DT_DIR;
        if (pEntry->d_type == DT_UNKNOWN) {
            struct stat st;
            bDir = fstatat(dirfd(pDir), pszName, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
        }
        Entry entry;
        entry.name = QByteArray(pszName);
        entry.bDir = bDir;
        entry.nSide = nSide;
        entry.strKey = PathFromNative(entry.name) + (bDir ? QStringLiteral("|D|") : QStringLiteral("|F|")) + strSide;
        entries.push_back(std::move(entry));
    }
}

// Reads exactly count bytes at offset; a short read (the file shrank) is a
// read error (EIO).
bool ReadPiece(const std::function<ssize_t(int, void*, size_t, off_t)>& fnRead, int fd, char* pBuf, size_t nCount,
               off_t nOffset)
{
    size_t nDone = 0;
    while (nDone < nCount) {
        const ssize_t n = fnRead ? fnRead(fd, pBuf + nDone, nCount - nDone, nOffset + off_t(nDone))
                                 : pread(fd, pBuf + nDone, nCount - nDone, nOffset + off_t(nDone));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        nDone += size_t(n);
    }
    return true;
}

int CompareTimes(const struct stat& a, const struct stat& b)
{
    if (a.st_mtim.tv_sec != b.st_mtim.tv_sec)
        return a.st_mtim.tv_sec < b.st_mtim.tv_sec ? -1 : 1;
    if (a.st_mtim.tv_nsec != b.st_mtim.tv_nsec)
        return a.st_mtim.tv_nsec < b.st_mtim.tv_nsec ? -1 : 1;
    return 0;
}

} // namespace

// The translated texts, looked up once per job rather than once per row.
struct PARAM_DIR_COMPARE::Texts {
    QString strCompareDirs = Tr("Comparing directories \"%s\" and \"%s\"");
    QString strCompareFiles = Tr("Comparing files \"%s\" and \"%s\"");
    QString strFirstNewer = Tr("File in the first directory is more recent!");
    QString strSecondNewer = Tr("File in the second directory is more recent!");
    QString strSameTime = Tr("These two files have the same modification time!");
    QString strReadError = Tr("Read file error. Not sure.");
    QString strOnlyFirst = Tr("Only in the first directory.");
    QString strOnlySecond = Tr("Only in the second directory.");
    QString strUnreadableDir = Tr("Cannot read the directory: %s");
    QString strUnreadableFirst = Tr("Cannot read the file in the first directory: %s");
    QString strUnreadableSecond = Tr("Cannot read the file in the second directory: %s");
};

PARAM_DIR_COMPARE::PARAM_DIR_COMPARE() = default;
PARAM_DIR_COMPARE::~PARAM_DIR_COMPARE() = default;

void PARAM_DIR_COMPARE::Reset()
{
    m_nIdentical = 0;
    m_nDifferent = 0;
    m_nUnreadableDirs = 0;
    m_nUnreadableFiles = 0;
    m_bStop = 0;
    m_bFinished = 0;
    m_nProgress = -1;
    SetStatusText(QString());
}

size_t PARAM_DIR_COMPARE::ReadRows(size_t nFrom, uint32_t nMask, std::vector<PARAM_RESULT>& out)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_pResults)
        return nFrom;
    for (; nFrom < m_pResults->size(); ++nFrom)
        if ((*m_pResults)[nFrom].nResult & nMask)
            out.push_back((*m_pResults)[nFrom]);
    return nFrom;
}

void PARAM_DIR_COMPARE::SetStatusText(const QString& strText)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_strStatus = strText;
}

QString PARAM_DIR_COMPARE::GetStatusText()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_strStatus;
}

void PARAM_DIR_COMPARE::ReportProgress(int nPercent)
{
    m_nProgress.store(nPercent);
    if (m_fnProgress)
        m_fnProgress(nPercent);
}

void PARAM_DIR_COMPARE::AppendRow(PARAM_RESULT&& row)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_pResults)
        m_pResults->push_back(std::move(row));
}

namespace {

struct Walker {
    PARAM_DIR_COMPARE* pJob;

    void HandlePair(const QByteArray& first, const QByteArray& second, const Entry& entry);
    void HandleOneSided(const QByteArray& dir, const Entry& entry);
    void ReportUnreadable(const QByteArray& dir, int nSide, int nError);
    void Walk(const QByteArray& first, const QByteArray& second);
};

} // namespace

const PARAM_DIR_COMPARE::Texts& PARAM_DIR_COMPARE::GetTexts()
{
    if (!m_pTexts)
        m_pTexts = std::make_unique<Texts>();
    return *m_pTexts;
}

int PARAM_DIR_COMPARE::CompareTwoFiles(uint32_t& nResult, const QString& strFirst, const QString& strSecond,
                                       QString& strComment)
{
    return CompareFilePaths(nResult, PathToNative(strFirst), PathToNative(strSecond), strFirst, strSecond,
                            strComment);
}

int PARAM_DIR_COMPARE::CompareFilePaths(uint32_t& nResult, const QByteArray& path1, const QByteArray& path2,
                                        const QString& strFirst, const QString& strSecond, QString& strComment)
{
    const Texts& texts = GetTexts();
    SetStatusText(CvFormat(texts.strCompareFiles, {strFirst, strSecond}));

    // Non-blocking, so a FIFO or a device cannot hold the walk at its open;
    // such files are never read. A file that cannot be opened or read is an
    // error of its row, named by its side and the system's text; the walk
    // goes on without waiting for anyone.
    auto readError = [&](int nSide, int nError) {
        nResult = DIR_CMP_COMPARED | DIR_CMP_DIFFERENT | DIR_CMP_ERROR;
        strComment = CvFormat(nSide == 1 ? texts.strUnreadableFirst : texts.strUnreadableSecond,
                              {QString::fromLocal8Bit(strerror(nError ? nError : EIO))});
    };
    const int fd1 = open(path1.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    const int nOpenError1 = fd1 < 0 ? errno : 0;
    const int fd2 = open(path2.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    const int nOpenError2 = fd2 < 0 ? errno : 0;
    auto closeBoth = [&] {
        if (fd1 >= 0)
            close(fd1);
        if (fd2 >= 0)
            close(fd2);
    };
    if (fd1 < 0 || fd2 < 0) {
        readError(fd1 < 0 ? 1 : 2, fd1 < 0 ? nOpenError1 : nOpenError2);
        closeBoth();
        return 1;
    }
    struct stat st1 {};
    struct stat st2 {};
    const bool bReadable =
        fstat(fd1, &st1) == 0 && fstat(fd2, &st2) == 0 && S_ISREG(st1.st_mode) && S_ISREG(st2.st_mode);
    if (!bReadable) {
        nResult = DIR_CMP_COMPARED | DIR_CMP_DIFFERENT;
        strComment = texts.strReadError;
        closeBoth();
        return 1;
    }

    nResult = DIR_CMP_COMPARED | DIR_CMP_IDENTICAL;
    if (st1.st_size != st2.st_size)
        nResult = (nResult & ~DIR_CMP_IDENTICAL) | DIR_CMP_DIFFERENT;

    ReportProgress(0);
    if (!m_buffers && !m_buffers.Allocate(2 * nDIR_CMP_PIECE))
        throw std::bad_alloc();
    char* pBuf1 = m_buffers.Get();
    char* pBuf2 = pBuf1 + nDIR_CMP_PIECE;
    const int64_t nSize = st1.st_size;
    for (int64_t nOffset = 0; (nResult & DIR_CMP_IDENTICAL) && nOffset < nSize; nOffset += int64_t(nDIR_CMP_PIECE)) {
        const size_t nCount = size_t(std::min<int64_t>(int64_t(nDIR_CMP_PIECE), nSize - nOffset));
        if (!ReadPiece(m_fnRead, fd1, pBuf1, nCount, off_t(nOffset))) {
            readError(1, errno);
            closeBoth();
            return 1;
        }
        if (!ReadPiece(m_fnRead, fd2, pBuf2, nCount, off_t(nOffset))) {
            readError(2, errno);
            closeBoth();
            return 1;
        }
        if (memcmp(pBuf1, pBuf2, nCount) != 0)
            nResult = (nResult & ~DIR_CMP_IDENTICAL) | DIR_CMP_DIFFERENT;
        ReportProgress(int((nOffset + int64_t(nDIR_CMP_PIECE)) * 100 / nSize));
        if (m_bStop.load()) {
            closeBoth();
            return 0;
        }
    }
    ReportProgress(100);

    if (nResult & DIR_CMP_DIFFERENT) {
        const int nOrder = CompareTimes(st1, st2);
        if (nOrder < 0) {
            strComment = texts.strSecondNewer;
            nResult |= DIR_CMP_SECOND;
        } else if (nOrder == 0) {
            strComment = texts.strSameTime;
        } else {
            strComment = texts.strFirstNewer;
            nResult |= DIR_CMP_FIRST;
        }
    }
    closeBoth();
    return 1;
}

namespace {

void Walker::HandlePair(const QByteArray& first, const QByteArray& second, const Entry& entry)
{
    const QByteArray path1 = JoinPath(first, entry.name);
    const QByteArray path2 = JoinPath(second, entry.name);
    if (entry.bDir) {
        if (pJob->m_bIncludeSubdir)
            Walk(path1, path2);
        return;
    }
    PARAM_RESULT row;
    row.strFirstPath = RowPath(path1);
    row.strSecondPath = RowPath(path2);
    if (pJob->CompareFilePaths(row.nResult, path1, path2, row.strFirstPath, row.strSecondPath, row.strComment) != 1)
        return;
    if (row.nResult & DIR_CMP_ERROR)
        ++pJob->m_nUnreadableFiles;
    else if (row.nResult & DIR_CMP_IDENTICAL)
        ++pJob->m_nIdentical;
    else
        ++pJob->m_nDifferent;
    pJob->AppendRow(std::move(row));
}

void Walker::HandleOneSided(const QByteArray& dir, const Entry& entry)
{
    const QByteArray path = JoinPath(dir, entry.name);
    const bool bFirst = entry.nSide == 1;
    if (entry.bDir) {
        if (pJob->m_bIncludeSubdir)
            bFirst ? Walk(path, QByteArray()) : Walk(QByteArray(), path);
        return;
    }
    PARAM_RESULT row;
    row.nResult = DIR_CMP_COMPARED | DIR_CMP_DIFFERENT | (bFirst ? DIR_CMP_FIRST : DIR_CMP_SECOND);
    (bFirst ? row.strFirstPath : row.strSecondPath) = RowPath(path);
    row.strComment = bFirst ? pJob->GetTexts().strOnlyFirst : pJob->GetTexts().strOnlySecond;
    ++pJob->m_nDifferent;
    pJob->AppendRow(std::move(row));
}

void Walker::ReportUnreadable(const QByteArray& dir, int nSide, int nError)
{
    PARAM_RESULT row;
    row.nResult = DIR_CMP_COMPARED | DIR_CMP_DIFFERENT | DIR_CMP_ERROR;
    (nSide == 1 ? row.strFirstPath : row.strSecondPath) = RowPath(dir);
    row.strComment = CvFormat(pJob->GetTexts().strUnreadableDir, {QString::fromLocal8Bit(strerror(nError))});
    ++pJob->m_nUnreadableDirs;
    pJob->AppendRow(std::move(row));
}

void Walker::Walk(const QByteArray& first, const QByteArray& second)
{
    if (!first.isEmpty() && !second.isEmpty())
        pJob->SetStatusText(CvFormat(pJob->GetTexts().strCompareDirs, {RowPath(first), RowPath(second)}));

    // Only this level's entries are held; they live on the heap, so a deep
    // tree costs little stack per level.
    std::vector<Entry> entries;
    const int nError1 = first.isEmpty() ? 0 : ListDirectory(first, 1, entries);
    const int nError2 = second.isEmpty() ? 0 : ListDirectory(second, 2, entries);
    // A directory that cannot be read is not an empty one: its partner's
    // entries are not one-sided, so this level ends with its error.
    if (nError1 || nError2) {
        if (nError1)
            ReportUnreadable(first, 1, nError1);
        if (nError2)
            ReportUnreadable(second, 2, nError2);
        return;
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (const int n = QString::compare(a.strKey, b.strKey, Qt::CaseSensitive))
            return n < 0;
        return a.name < b.name;
    });

    // A pair is one name of the same type on both sides, matched on the
    // name's bytes; it is handled at the place of its first side's key.
    QHash<QByteArray, size_t> secondSide[2];
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].nSide == 2)
            secondSide[entries[i].bDir].insert(entries[i].name, i);

    for (Entry& entry : entries) {
        if (entry.bTaken)
            continue;
        const auto it = entry.nSide == 1 ? secondSide[entry.bDir].constFind(entry.name)
                                         : secondSide[entry.bDir].constEnd();
        if (it != secondSide[entry.bDir].constEnd()) {
            entries[*it].bTaken = true;
            HandlePair(first, second, entry);
        } else {
            HandleOneSided(entry.nSide == 1 ? first : second, entry);
        }
        if (pJob->m_bStop.load())
            return;
    }
}

} // namespace

void CompareDirectories(const QString& strFirst, const QString& strSecond, PARAM_DIR_COMPARE* pJob)
{
    Walker walker{pJob};
    walker.Walk(PathToNative(strFirst), PathToNative(strSecond));
}

int DirCompareThreadProc(PARAM_DIR_COMPARE* pJob)
{
    const QString strFirst = pJob->m_strFirstDir;
    const QString strSecond = pJob->m_strSecondDir;
    CompareDirectories(strFirst, strSecond, pJob);
    // After the last row: a window that sees finished has every row.
    pJob->m_bFinished.store(1);
    return 0;
}

QString TrimDirectoryRoot(const QString& strDir)
{
    if (strDir.size() > 1 && strDir.endsWith(u'/'))
        return strDir.left(strDir.size() - 1);
    return strDir;
}
