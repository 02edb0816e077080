#include "search/find_in_files.h"

#include "core/batch_job.h"
#include "core/global_component.h"
#include "core/output_queue.h"
#include "core/search_flags.h"
#include "editor/edit_bin.h"
#include "editor/edit_text.h"
#include "core/buffered_writer.h"
#include "platform/app_services.h"
#include "platform/file_beside.h"
#include "platform/code_page.h"
#include "platform/file_io.h"
#include "platform/format.h"
#include "platform/native_path.h"
#include "platform/no_destructor.h"
#include "platform/read_buffer.h"
#include "platform/temp_file_list.h"
#include "search/regular_parser.h"
#include "search/search_history.h"
#include "text/dynamic_buffer.h"
#include "text/scan_observer.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString Tr(const char* pszText) { return CGlobalComponent::TranslateText(QString::fromUtf8(pszText)); }

// How deep the worker is inside unpacked archives.
thread_local int t_nZipDepth = 0;

// Set once the user stopped the run: the rest of the walk only lists the
// files it does not do.
thread_local bool t_bStopped = false;
CV_THREAD_LOCAL(QStringList t_notDone);
// The file in hand was left as it was because the user stopped the run.
thread_local bool t_bFileStopped = false;

// The files this run has written (device and inode of the new file): a name
// that leads to one of them again (a link, the folder named twice) is not
// replaced a second time.
CV_THREAD_LOCAL(std::set<std::pair<dev_t, ino_t>> t_written);

// Stops the indexing and the search of the file in hand when the user
// stops the job, and shows the share done of a large file.
class CFileScanObserver : public CScanObserver {
public:
    CFileScanObserver(const PARAM_FTP& job, bool bShowProgress, bool bIndexed)
        : m_job(job), m_bShowProgress(bShowProgress), m_bIndexed(bIndexed)
    {
    }

    bool OnScanStep(int nPhase, int64_t nDone, int64_t nTotal) override
    {
        // While the stop question is on screen the file waits here.
        if (m_job.WaitForStopAnswer(1))
            return false;
        if (m_bShowProgress && nTotal > 0) {
            int nPercent = int(std::clamp<int64_t>(nDone, 0, nTotal) * 100 / nTotal);
            if (m_bIndexed)
                nPercent = nPhase == SCAN_PHASE_INDEX ? nPercent / 2 : 50 + nPercent / 2;
            nPercent = std::min(nPercent, 99);
            if (nPercent != m_nLastPercent) {
                m_nLastPercent = nPercent;
                m_job.SetProgressPercent(nPercent);
            }
        }
        return true;
    }

private:
    const PARAM_FTP& m_job;
    bool m_bShowProgress;
    bool m_bIndexed;
    int m_nLastPercent = -1;
};

// The observer for the time of one file; the thread's earlier one after.
class ScopedScanObserver {
public:
    explicit ScopedScanObserver(CScanObserver* p) : m_pOld(SetThreadScanObserver(p)) {}
    ~ScopedScanObserver() { SetThreadScanObserver(m_pOld); }
    ScopedScanObserver(const ScopedScanObserver&) = delete;
    ScopedScanObserver& operator=(const ScopedScanObserver&) = delete;

private:
    CScanObserver* m_pOld;
};

void WriteLine(const QString& strLine)
{
    CV_THREAD_LOCAL(std::u16string buffer);
    buffer.assign(size_t(OUTPUT_LINE_CAPACITY), u'\0');
    const qsizetype n = std::min<qsizetype>(strLine.size(), OUTPUT_LINE_CAPACITY - 1);
    std::memcpy(buffer.data(), strLine.utf16(), size_t(n) * sizeof(char16_t));
    // The job's lines are queued; the timer moves them to the job's window.
    OutputWindowAddLine(nullptr, buffer.data());
}

QString StoppedText() { return Tr("The operation was stopped unfinished."); }

bool IsWanted(const QString& strPath, const PARAM_FTP& job)
{
    const bool bMatches = MatchesExtensionList(strPath, job.m_arrFileTypes);
    return bMatches != ((job.m_nSearchFlags & FR_EXCLUDE_FILE_TYPES) != 0);
}

bool IsArchiveToUnpack(const QString& strPath, const PARAM_FTP& job)
{
    return job.m_bSearch && (g_nZipFileOption == 1 || g_nZipFileOption == 2) &&
           t_nZipDepth < FIND_IN_FILES_MAX_ZIP_DEPTH && strPath.endsWith(u".zip", Qt::CaseInsensitive);
}

bool IsReplacementFileName(const char* pszName)
{
    static const NoDestructor<QByteArray> s_suffix(QString::fromUtf16(REPLACE_FILE_SUFFIX).toUtf8());
    const QByteArray& suffix = *s_suffix;
    const size_t n = std::strlen(pszName);
    return n >= size_t(suffix.size()) && std::memcmp(pszName + n - size_t(suffix.size()), suffix.constData(),
                                                     size_t(suffix.size())) == 0;
}

uint64_t LittleEndian(const unsigned char* p, int nBytes)
{
    uint64_t n = 0;
    for (int i = nBytes - 1; i >= 0; --i)
        n = (n << 8) | p[i];
    return n;
}

bool SignatureAt(int fd, int64_t nOffset, int64_t nSize, const char* pszSignature)
{
    char sig[4];
    return nOffset >= 0 && nOffset <= nSize - 4 && ReadAt(fd, sig, 4, off_t(nOffset)) == 4 &&
           std::memcmp(sig, pszSignature, 4) == 0;
}

// The central directory an end record states, ending where the record at
// nEnd begins: at its stated offset, or shifted by a prefix the offsets do
// not count (a launcher or stub put in front without adjusting them: the
// record's position minus the directory's size minus its offset).
bool CentralDirectoryFound(int fd, int64_t nSize, int64_t nEnd, uint64_t nDirSize, uint64_t nDirOffset)
{
    if (nDirSize == 0 || nDirSize > uint64_t(nEnd) || nDirOffset > uint64_t(nEnd) - nDirSize)
        return false;
    return SignatureAt(fd, int64_t(nDirOffset), nSize, "PK\1\2") ||
           SignatureAt(fd, nEnd - int64_t(nDirSize), nSize, "PK\1\2");
}

// A ZIP64 end record named by the locator in front of the end record at
// nRecord, with its central directory: at the locator's offset, or right in
// front of the locator behind an uncounted prefix.
bool Zip64DirectoryFound(int fd, int64_t nSize, int64_t nRecord)
{
    constexpr int64_t kLocator = 20, kRecord64 = 56;
    unsigned char locator[kLocator];
    if (nRecord < kLocator + kRecord64 || ReadAt(fd, reinterpret_cast<char*>(locator), size_t(kLocator),
                                     off_t(nRecord - kLocator)) != ssize_t(kLocator) ||
        std::memcmp(locator, "PK\6\7", 4) != 0)
        return false;
    const uint64_t nStated = LittleEndian(locator + 8, 8);
    for (const uint64_t nAt : {nStated, uint64_t(nRecord - kLocator - kRecord64)}) {
        unsigned char record[kRecord64];
        if (nAt > uint64_t(nRecord - kLocator - kRecord64) ||
            ReadAt(fd, reinterpret_cast<char*>(record), size_t(kRecord64), off_t(nAt)) != ssize_t(kRecord64) ||
            std::memcmp(record, "PK\6\6", 4) != 0)
            continue;
        if (CentralDirectoryFound(fd, nSize, int64_t(nAt), LittleEndian(record + 40, 8), LittleEndian(record + 48, 8)))
            return true;
    }
    return false;
}

// The checks of the end record at nAt (p: its 22 bytes): its central
// directory where it says, or shifted by a prefix; ZIP64 through its
// locator. The archive library is not asked: it refuses archives whose
// offsets do not count a prefix, which unzip and Java accept.
bool EndRecordHolds(int fd, int64_t nSize, int64_t nAt, const unsigned char* p)
{
    const uint64_t nDirSize = LittleEndian(p + 12, 4), nDirOffset = LittleEndian(p + 16, 4);
    if (nDirSize == 0xFFFFFFFF || nDirOffset == 0xFFFFFFFF || LittleEndian(p + 10, 2) == 0xFFFF)
        return Zip64DirectoryFound(fd, nSize, nAt);
    return CentralDirectoryFound(fd, nSize, nAt, nDirSize, nDirOffset);
}

enum class ZipScan { None, Found, Stopped };

// Whether an end record that holds starts in [nFrom, nTo): the range read
// forward in chunks of a bounded size, each with the 21 bytes after it so
// that a record on a chunk's edge is whole in one. Stopped with the job.
ZipScan FindEndRecordIn(int fd, int64_t nSize, int64_t nFrom, int64_t nTo, const PARAM_FTP& job)
{
    constexpr int64_t kRecord = 22, kChunk = int64_t(1) << 20;
    nTo = std::min(nTo, nSize - kRecord + 1);
    if (nFrom >= nTo)
        return ZipScan::None;
    // On a page boundary, each read at its offset's place in the page (a
    // page more for that place), so the kernel's copy runs at full speed.
    CReadBuffer chunk(size_t(std::min(nTo - nFrom, kChunk) + kRecord - 1) + READ_PAGE_SIZE);
    if (!chunk)
        throw std::bad_alloc();
    for (int64_t nAt = nFrom; nAt < nTo;) {
        if (job.WaitForStopAnswer(1))
            return ZipScan::Stopped;
        const int64_t nStarts = std::min(nTo - nAt, kChunk);
        const int64_t nRead = nStarts + kRecord - 1;
        char* const pRead = chunk.Get() + ReadPageOffset(nAt);
        // A file that cannot be read here is none: reading it to replace
        // fails and says so.
        if (ReadAt(fd, pRead, size_t(nRead), off_t(nAt)) != ssize_t(nRead))
            return ZipScan::None;
        const auto* const pData = reinterpret_cast<const unsigned char*>(pRead);
        const unsigned char* pEnd = pData + nStarts;
        for (const unsigned char* p = pData; p < pEnd; ++p) {
            p = static_cast<const unsigned char*>(::memmem(p, size_t(pEnd - p) + 3, "PK\5\6", 4));
            if (!p)
                break;
            if (EndRecordHolds(fd, nSize, nAt + (p - pData), p))
                return ZipScan::Found;
        }
        nAt += nStarts;
    }
    return ZipScan::None;
}

// An end-of-archive record anywhere in the file whose central directory
// holds. It usually closes the file, with at most a 64 KiB comment after
// it, so that tail is read first; then the rest from the start, as an
// archive may have other data after it (a launcher's payload behind a jar).
// A file without one costs a read of all its bytes in bounded chunks.
ZipScan FindZipEndRecord(int fd, int64_t nSize, const PARAM_FTP& job)
{
    constexpr int64_t kRecord = 22, kMaxComment = 0xFFFF;
    const int64_t nTailAt = std::max<int64_t>(nSize - kRecord - kMaxComment, 0);
    const ZipScan r = FindEndRecordIn(fd, nSize, nTailAt, nSize, job);
    return r != ZipScan::None ? r : FindEndRecordIn(fd, nSize, 0, nTailAt, job);
}

// A ZIP archive by its name (as Find unpacks it), by its first bytes (a
// local header or the end record of an empty one), or by an end record with
// its central directory wherever the archive starts or ends (a
// self-extracting file, a jar behind a launcher script, data after it). Its
// entries are compressed or checked by CRC, so a replacement of raw bytes
// damages it.
ZipScan IsZipArchive(int fd, const QString& strPath, int64_t nSize, const PARAM_FTP& job)
{
    if (strPath.endsWith(u".zip", Qt::CaseInsensitive))
        return ZipScan::Found;
    char head[4];
    const ssize_t n = ::pread(fd, head, sizeof head, 0);
    if (n == 4 && (std::memcmp(head, "PK\3\4", 4) == 0 || std::memcmp(head, "PK\5\6", 4) == 0))
        return ZipScan::Found;
    return FindZipEndRecord(fd, nSize, job);
}

void ShowFileStatus(const QString& strPath, const PARAM_FTP& job)
{
    job.SetStatusText(CvFormat(Tr(job.m_bSearch ? "Searching %s" : "Replacing %s"), {strPath}));
}

// A file the stopped run does not reach: its row, and its line after the
// summary.
void AddNotDone(const QString& strPath, PARAM_FTP& job)
{
    t_notDone.append(strPath);
    const QString strText = Tr("Not done: the run was stopped.");
    job.AddResult(0, QString::fromLatin1(BATCH_RESULT_SKIPPED), strPath, strText, strText);
}

// Whether the run goes on after a file or folder: the stop question on
// screen is waited for first, and a Yes turns the rest of the walk into a
// list of the files not done.
bool GoesOn(PARAM_FTP& job)
{
    if (!t_bStopped && job.WaitForStopAnswer(1))
        t_bStopped = true;
    return !t_bStopped;
}

// Searches the file and adds its row.
void ProcessFile(const QString& strPath, PARAM_FTP& job)
{
    if (!GoesOn(job)) {
        AddNotDone(strPath, job);
        return;
    }
    ShowFileStatus(strPath, job);
    QString strDetail;
    const int64_t nBefore = g_nTotalMatches;
    t_bFileStopped = false;
    const int bSuccess = SearchReplaceInFile(strPath, 1, &job, strDetail);
    if (t_bFileStopped) {
        t_bStopped = true;
        AddNotDone(strPath, job);
        return;
    }
    // A replacement counts the files it changed: one without a hit, or
    // stopped, keeps its content.
    if (bSuccess && (job.m_bSearch || g_nTotalMatches != nBefore))
        ++job.m_nFileCount;
    job.AddResult(bSuccess, QString::fromLatin1(bSuccess ? BATCH_RESULT_SUCCESS : BATCH_RESULT_FAILURE), strPath,
                  strDetail, strDetail);
}

// A folder "<archive>$CV.UNZIP" whose archive this run unpacks: the walk
// enters it only through the archive, so no file gets two rows.
bool IsUnpackFolderOfThisRun(int dirFd, const QByteArray& name, const QString& strFolderPath, const PARAM_FTP& job)
{
    const QByteArray suffix = QString::fromUtf16(UNZIP_FOLDER_SUFFIX).toUtf8();
    if (!name.endsWith(suffix) || name.size() == suffix.size())
        return false;
    const QByteArray archive = name.left(name.size() - suffix.size());
    struct stat st;
    if (::fstatat(dirFd, archive.constData(), &st, 0) != 0 || !S_ISREG(st.st_mode))
        return false;
    const QString strArchive = strFolderPath + PathFromNative(archive);
    return IsArchiveToUnpack(strArchive, job) && IsWanted(strArchive, job);
}

// A folder that cannot be listed (other than one that is not there) is a
// failure of that folder, never taken for an empty one.
void AddFolderFailure(const QString& strFolder, PARAM_FTP& job)
{
    job.AddResult(0, QString::fromLatin1(BATCH_RESULT_FAILURE), strFolder, Tr("Failed to open file"),
                  Tr("Failed to open file"));
}

// Names keep the bytes the folder gave (platform/native_path.h), so each
// file is searched, and replaced, under its own name.
int WalkFolder(const QString& strFolder, PARAM_FTP& job, bool bTopLevel)
{
    // Below the named folder a link to a folder is never entered (one put
    // in a folder's place meanwhile fails with ELOOP or ENOTDIR, no row).
    const int fd = ::open(PathToNative(strFolder).constData(),
                          O_RDONLY | O_DIRECTORY | O_CLOEXEC | (bTopLevel ? 0 : O_NOFOLLOW));
    if (fd < 0) {
        if (errno != ENOENT && errno != ELOOP && errno != ENOTDIR)
            AddFolderFailure(strFolder, job);
        return 0;
    }
    DIR* pDir = ::fdopendir(fd);
    if (!pDir) {
        AddFolderFailure(strFolder, job);
        ::close(fd);
        return 0;
    }
    const QString strPrefix = strFolder.endsWith(u'/') ? strFolder : strFolder + u'/';
    for (;;) {
        errno = 0;
        const dirent* pEntry = ::readdir(pDir);
        if (!pEntry) {
            if (errno)
                AddFolderFailure(strFolder, job);
            break;
        }
        const char* pszName = pEntry->d_name;
        if (std::strcmp(pszName, ".") == 0 || std::strcmp(pszName, "..") == 0)
            continue;
        // A replacement's own files ("$CV.TMP" left by a run that died
        // before its rename) are never replaced in turn.
        if (!job.m_bSearch && IsReplacementFileName(pszName))
            continue;
        const QString strPath = strPrefix + PathFromNative(pszName);
        struct stat st;
        if (::fstatat(fd, pszName, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            if (IsUnpackFolderOfThisRun(fd, QByteArray(pszName), strPrefix, job))
                continue;
            if (!t_bStopped)
                ShowFileStatus(strPath, job);
            WalkFolder(strPath, job, false);
            continue;
        }
        // A link to a file is searched as that file; a link that leads
        // nowhere gets its failure row; FIFOs, devices and sockets (and links
        // to them) are never opened and get no row.
        if (S_ISLNK(st.st_mode) && ::fstatat(fd, pszName, &st, 0) != 0) {
            if (IsWanted(strPath, job) && !t_bStopped)
                job.AddResult(0, QString::fromLatin1(BATCH_RESULT_FAILURE), strPath, Tr("Failed to open file"),
                              Tr("Failed to open file"));
            continue;
        }
        if (!S_ISREG(st.st_mode) || !IsWanted(strPath, job))
            continue;
        ProcessFile(strPath, job);
    }
    ::closedir(pDir);
    return 1;
}

// Unpacks the archive beside itself and walks what came out.
int SearchArchive(const QString& strPath, PARAM_FTP& job, QString& strDetail)
{
    const QString strFolder = strPath + QString::fromUtf16(UNZIP_FOLDER_SUFFIX);
    const QByteArray native = PathToNative(strFolder);
    const bool bCreated = ::mkdir(native.constData(), 0755) == 0;
    if (!bCreated) {
        // An existing folder is reused; never a link or another kind of file.
        struct stat st;
        if (errno != EEXIST || ::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            strDetail = Tr("Failed to open file");
            return 0;
        }
    }
    int bOpened = 0;
    CGlobalComponent::ShellUnzip(strPath, strFolder, &bOpened);
    if (!bOpened) {
        if (bCreated)
            ::rmdir(native.constData());
        strDetail = Tr("Failed to open file");
        return 0;
    }
    ++t_nZipDepth;
    WalkFolder(strFolder, job, false);
    --t_nZipDepth;
    if (g_nZipFileOption == 1 && bCreated)
        CGlobalComponent::DeleteDirectory(strFolder);
    return 1;
}

// The seams of the replacement's file steps (tests fail them).
int (*s_pfnFsync)(int) = ::fsync;
int (*s_pfnRenameAt)(int, const char*, int, const char*) = ::renameat;

QString WriteFailedText() { return Tr("Failed to write file"); }

// Whether the replacement can work on bytes alone (no line index): plain
// ASCII texts in a file whose characters never hide an ASCII byte.
bool ReplacesBytesAlone(int nEncoding, uint32_t nFlags)
{
    if (nFlags & FR_REGULAR_EXPRESSION)
        return false;
    auto ascii = [](const struFRData* p) {
        if (p && p->m_pszText)
            for (int i = 0; i < p->m_nCharCount; ++i)
                if (p->m_pszText[i] >= 127)
                    return false;
        return true;
    };
    if (!ascii(g_pCurFindData) || !ascii(g_pCurReplaceData))
        return false;
    if (nEncoding == ENCODING_UTF8)
        return true;
    // In the double-byte code pages an ASCII byte can be a trail byte.
    const int nCodePage = GetAnsiCodePage();
    return nEncoding == ENCODING_ANSI && nCodePage != 932 && nCodePage != 936 && nCodePage != 949 &&
           nCodePage != 950;
}

// The file's new content into a private temporary file listed in TEMP.DATA.
// 1 with the file's name in strTemp when something was replaced; 1 with
// strTemp empty when nothing was; 0 (nothing left behind) on a failure.
int ReplaceIntoTempFile(CEditBase& window, const QString& strPath, uint32_t nFlags, QString& strTemp,
                        QString& strDetail)
{
    strTemp.clear();
    const int64_t nBefore = g_nTotalMatches;
    QString strName;
    const int fd = CreatePrivateTempFile(strName);
    if (fd < 0) {
        // The job's row tells, never a box of its own.
        GetLastErrorText(strDetail);
        return 0;
    }
    // Listed before its first byte, so a crash leaves nothing unlisted.
    RegisterTempFile(strName);
    BeginBufferedWrite();
    int nError = window.ReplaceAllToFile(nullptr, strPath, nFlags, fd) ? 0 : (errno ? errno : EIO);
    if (EndBufferedWrite(fd) != 1 && !nError)
        nError = errno ? errno : EIO;
    // A copy without replacements is dropped, so it is never flushed: a
    // flush a file costs far more than the search of a small file.
    const bool bReplaced = !nError && g_nTotalMatches != nBefore;
    if (bReplaced && s_pfnFsync(fd) != 0)
        nError = errno ? errno : EIO;
    if (::close(fd) != 0 && !nError)
        nError = errno ? errno : EIO;
    if (nError || !bReplaced)
        RemoveTempFile(strName);
    if (nError) {
        g_nTotalMatches = nBefore;
        strDetail = WriteFailedText();
        return 0;
    }
    if (!bReplaced)
        return 1;
    strTemp = strName;
    return 1;
}

// Puts the new content in the file's place: under a free name beside the
// file first ("<file>$CV.TMP", else "<file>.<n>$CV.TMP": a file holding the
// name, a user's own or a planted link, is never removed or followed), a
// hard link of the private file or, on another file system, a copy of it
// flushed; then one rename over the file. Only when the name still holds
// the file that was searched (device and inode): a link is never written
// through, whether it was there from the start or put in the file's place
// during the search. The old file survives every failure, and nothing is
// left beside it.
int CommitReplacement(const QString& strPath, const QString& strTemp, const struct stat& searched,
                      QString& strDetail)
{
    auto fail = [&] {
        strDetail = WriteFailedText();
        return 0;
    };
    const QByteArray path = PathToNative(strPath);
    const qsizetype nSlash = path.lastIndexOf('/');
    const QByteArray folder = nSlash < 0 ? QByteArray(".") : nSlash == 0 ? QByteArray("/") : path.left(nSlash);
    const QByteArray name = path.mid(nSlash + 1);
    const int dirFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return fail();
    ScopedFd dir(dirFd);
    struct stat st;
    // Held for its attributes, which the replacement takes.
    ScopedFd file(::openat(dirFd, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file.valid() || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_dev != searched.st_dev ||
        st.st_ino != searched.st_ino)
        return fail();
    // A file the user may not write keeps its content, and nothing is left
    // beside it.
    if (::faccessat(dirFd, name.constData(), W_OK, 0) != 0 || (st.st_mode & 0222) == 0)
        return fail();
    const QString suffix = QString::fromUtf16(REPLACE_FILE_SUFFIX);
    CFileBeside beside;
    if (!beside.LinkFrom(strTemp, strPath, suffix, true, -1, dirFd)) {
        // Another file system, or one without hard links: a copy.
        ScopedFd in(::open(PathToNative(strTemp).constData(), O_RDONLY | O_CLOEXEC));
        if (!in.valid() || !beside.Create(strPath, suffix, true, 0600, dirFd)
            || !CopyFileData(in.get(), beside.Fd(), true, {}, false) || s_pfnFsync(beside.Fd()) != 0)
            return fail();
    }
    // The original's group, who may read it (its access list) and what is
    // recorded with it, its permission bits and its owner, each call's
    // result read. A replacement that cannot take them would hand the
    // user's file to another owner or other readers, or change who may
    // read or run it: the file keeps its content instead.
    Likeness got;
    KeepLikeness(file.get(), st, beside.Fd(), got);
    if (!got.bOwner || !got.bGroup) {
        strDetail = Tr("Not replaced: its owner and group could not be kept.");
        return 0;
    }
    if (!got.bAttributes) {
        strDetail = CvFormat(Tr("Not replaced: its extended attributes %s could not be kept."),
                             {AttributeNames(got.lost)});
        return 0;
    }
    if (!got.bMode) {
        strDetail = Tr("Not replaced: its permissions could not be kept.");
        return 0;
    }
    const QStringList& lost = got.lost;
    file.reset();
    struct stat written {};
    if (::fstat(beside.Fd(), &written) != 0)
        written = {};
    const QByteArray replacement = PathToNative(beside.Path());
    const QByteArray replacementName = replacement.mid(replacement.lastIndexOf('/') + 1);
    if (!beside.IsOwnName() || s_pfnRenameAt(dirFd, replacementName.constData(), dirFd, name.constData()) != 0)
        return fail();
    beside.Leave();
    t_written.insert({written.st_dev, written.st_ino});
    // Replaced from here on, whatever is told: a folder whose flush failed
    // (a failing disk, a full quota) leaves the new name to a crash, and
    // labels of the system's that the user may not set were not kept.
    QStringList told;
    if (!SyncFolderOf(strPath, dirFd)) {
        QString reason;
        GetLastErrorText(reason);
        told << CvFormat(Tr("Replaced, but its folder could not be flushed to disk, so a crash may still bring back "
                            "the file as it was. %s"),
                         {AsSentence(reason)});
    }
    if (!lost.isEmpty())
        told << CvFormat(Tr("Replaced, but its extended attributes %s could not be kept."), {AttributeNames(lost)});
    strDetail = told.join(u' ');
    return 1;
}

int ProcessTextOrBytes(const QString& strPath, PARAM_FTP& job, QString& strDetail)
{
    const QByteArray native = PathToNative(strPath);
    // A replacement reads a link's file (as a search does) but never writes
    // through it; any other name is opened without following a link.
    const bool bReplace = !job.m_bSearch;
    struct stat lst;
    const bool bLink = bReplace && ::lstat(native.constData(), &lst) == 0 && S_ISLNK(lst.st_mode);
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | (bReplace && !bLink ? O_NOFOLLOW : 0));
    if (fd < 0) {
        strDetail = Tr("Failed to open file");
        return 0;
    }
    ScopedFd file(fd);
    struct stat st;
    // Only regular files: a FIFO or a device would block the worker.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        strDetail = Tr("Failed to open file");
        return 0;
    }
    // A file this run has written already, reached again by another name.
    if (bReplace && t_written.count({st.st_dev, st.st_ino})) {
        strDetail = WriteFailedText();
        return 0;
    }
    if (bReplace) {
        const ZipScan zip = IsZipArchive(fd, strPath, int64_t(st.st_size), job);
        if (zip == ZipScan::Stopped) {
            // Stopped while a large file was looked through: it keeps its
            // content and is listed as not done.
            QueueOutputLine(StoppedText());
            t_bFileStopped = true;
            return 0;
        }
        if (zip == ZipScan::Found) {
            strDetail = Tr("ZIP archive skipped: replacing inside an archive would damage it.");
            return 0;
        }
    }
    // The per-file line waits for the commit: a file that keeps its old
    // content reports no replacement.
    QStringList heldLines;
    struct LineHold {
        explicit LineHold(QStringList* p) { HoldQueuedOutputLines(p); }
        ~LineHold() { HoldQueuedOutputLines(nullptr); }
        LineHold(const LineHold&) = delete;
        LineHold& operator=(const LineHold&) = delete;
    };
    std::optional<LineHold> hold;
    if (bReplace)
        hold.emplace(&heldLines);
    CDynamicBuffer buffer;
    if (st.st_size > 0 && !buffer.AttachFile(fd)) {
        strDetail = Tr("Failed to open file");
        return 0;
    }
    buffer.Recount();

    const uint32_t nFlags = uint32_t(job.m_nSearchFlags);
    const bool bFind = job.m_bSearch != 0;
    const bool bPattern = (nFlags & FR_REGULAR_EXPRESSION) != 0;
    const bool bHex = (GetSearchFlags() & FR_HEX_MODE) != 0;
    const bool bLarge = st.st_size >= FIND_IN_FILES_PROGRESS_SIZE;
    int bSuccess = 1;
    QString strTemp;
    const int64_t nTotalBefore = g_nTotalMatches;
    // Runs the find or the replacement once the window is prepared.
    auto work = [&](CEditBase& window) {
        // A text the file's encoding cannot hold would be searched, and
        // written, as '?'. A pattern is matched as text, never converted.
        if (!bHex && (!(bPattern || DocumentHoldsEntry(&window, g_pCurFindData)) ||
                      !(bFind || DocumentHoldsEntry(&window, g_pCurReplaceData)))) {
            strDetail = Tr("The file's encoding cannot hold the find or replace text.");
            bSuccess = 0;
        } else if (!PreparePlainSearch(&window) && !bPattern) {
            strDetail = Tr("Searched string is too long!");
            bSuccess = 0;
        } else if (bFind) {
            window.FindAll(nullptr, strPath, nFlags);
        } else if (bLink) {
            // Nothing is written through a link: a file with a hit fails.
            bool bHit = false;
            if (bPattern) {
                int64_t bl = 0, bc = 0, el = INT64_MAX, ec = INT64_MAX;
                bHit = !bHex && g_regularParser.Find(bl, bc, el, ec);
            } else {
                bHit = window.FindNextPlain(0) >= 0;
            }
            if (bHit) {
                strDetail = WriteFailedText();
                bSuccess = 0;
            }
        } else if (!bPattern && !bLarge && !(nFlags & FR_REPORT_NOT_FOUND) && window.FindNextPlain(0) < 0) {
            // Without a hit nothing is written: one search spares the file a
            // temporary copy, its line in TEMP.DATA and the write buffer.
            // Large files go straight on, as the text before their first hit
            // would be read twice.
        } else {
            bSuccess = ReplaceIntoTempFile(window, strPath, nFlags, strTemp, strDetail);
        }
    };
    {
        if (bHex) {
            CFileScanObserver observer(job, bLarge, false);
            ScopedScanObserver scoped(&observer);
            CEditBin bin;
            bin.m_pBuffer = &buffer;
            bin.UpdateBomLength();
            if (bPattern)
                g_regularParser.SetHexEditor(&bin);
            work(bin);
            if (bPattern)
                g_regularParser.SetHexEditor(nullptr);
            bin.m_pBuffer = nullptr;
        } else {
            CEditText text;
            text.m_pBuffer = &buffer;
            text.m_nEditFlags = ApplyFileFormat(text.m_nEditFlags, text.DetectEncodingOnLoad());
            // The type of a name without extension: no syntax to colour.
            text.ApplyFileType(QStringLiteral("DUMMY"));
            text.SetTreeBuffer(&buffer);
            const bool bIndexed = bFind || !ReplacesBytesAlone(text.GetEncoding(), nFlags);
            CFileScanObserver observer(job, bLarge, bIndexed);
            ScopedScanObserver scoped(&observer);
            text.m_bIndexInForeground = 1;
            if (bIndexed && !text.LoadText()) {
                strDetail = Tr("Failed to open file");
                bSuccess = 0;
            } else if (WasThreadScanStopped()) {
                WriteLine(StoppedText());
            } else {
                if (bPattern)
                    g_regularParser.SetTextEditor(&text);
                work(text);
                if (bPattern)
                    g_regularParser.SetTextEditor(nullptr);
            }
            text.DeleteLineTrees();
            text.m_pBuffer = nullptr;
        }
    }
    // A file cut or failing under the search read as zeros there: what was
    // found in it is not the file's, and nothing is written from it.
    const CDynamicBuffer::struReadFailure failure = buffer.GetReadFailure();
    buffer.Release();
    file.reset();
    if (bLarge)
        job.SetProgressPercent(100);
    if (failure.m_bFailed) {
        // The job's row tells, never a box of its own.
        errno = failure.m_nError ? failure.m_nError : EIO;
        GetLastErrorText(strDetail);
        if (bReplace)
            g_nTotalMatches = nTotalBefore;
        bSuccess = 0;
    }
    // A stop answered while the file was in hand, or a question still on
    // screen now, comes before the commit: the file keeps its content and
    // is listed as not done.
    if (bReplace && bSuccess && job.WaitForStopAnswer(1)) {
        if (!strTemp.isEmpty())
            RemoveTempFile(strTemp);
        g_nTotalMatches = nTotalBefore;
        heldLines = QStringList{StoppedText()};
        t_bFileStopped = true;
    } else if (bSuccess && !strTemp.isEmpty() && !CommitReplacement(strPath, strTemp, st, strDetail)) {
        // A file that keeps its old content counts no replacement.
        g_nTotalMatches = nTotalBefore;
        bSuccess = 0;
    }
    // The private file is done with, whatever became of its content: its
    // hold would otherwise keep a descriptor and a lock on the user's file
    // for the rest of the run.
    if (!strTemp.isEmpty())
        RemoveTempFile(strTemp);
    hold.reset();
    if (bSuccess || t_bFileStopped)
        for (const QString& strLine : std::as_const(heldLines))
            QueueOutputLine(strLine);
    return bSuccess;
}

} // namespace

void SetReplaceFileCallsForTests(int (*pfnFsync)(int), int (*pfnRenameAt)(int, const char*, int, const char*))
{
    s_pfnFsync = pfnFsync ? pfnFsync : ::fsync;
    s_pfnRenameAt = pfnRenameAt ? pfnRenameAt : ::renameat;
}

int SplitPathList(const QString& strText, QStringList& arrPaths)
{
    arrPaths.clear();
    for (const QString& strPiece : strText.split(u';')) {
        QString strPath = strPiece.trimmed();
        if (strPath.size() > 1 && strPath.endsWith(u'/'))
            strPath.chop(1);
        if (!strPath.isEmpty())
            arrPaths.append(strPath);
    }
    return 1;
}

void SplitFileTypeFilter(const QString& strFilter, QStringList& arrTypes)
{
    arrTypes.clear();
    if (strFilter.contains(u".*"))
        return;
    for (const QString& strPiece : strFilter.split(u';')) {
        QString strType = strPiece.trimmed().toUpper();
        const qsizetype nDot = strType.indexOf(u'.');
        if (nDot >= 0)
            strType = strType.mid(nDot + 1);
        if (!strType.isEmpty())
            arrTypes.append(strType);
    }
}

bool MatchesExtensionList(const QString& strPath, const QStringList& arrTypes)
{
    if (arrTypes.isEmpty())
        return true;
    for (const QString& strType : arrTypes)
        if (strPath.size() > strType.size() && strPath.endsWith(strType, Qt::CaseInsensitive) &&
            strPath[strPath.size() - strType.size() - 1] == u'.')
            return true;
    return false;
}

void SetUpFindReplaceJob(PARAM_FTP& job, const QString& strDirList, const QString& strFilter, int bFind,
                         uint32_t nFlags)
{
    SplitPathList(strDirList, job.m_arrNames);
    SplitFileTypeFilter(strFilter, job.m_arrFileTypes);
    job.m_bSearch = bFind ? 1 : 0;
    job.m_nSearchFlags = int(nFlags);
}

int FindReplaceInFilesThread(PARAM_FTP* pJob)
{
    PARAM_FTP& job = *pJob;
    t_nZipDepth = 0;
    t_written.clear();
    t_bStopped = false;
    t_notDone.clear();
    for (const QString& strItem : job.m_arrNames) {
        struct stat st;
        const bool bExists = ::stat(PathToNative(strItem).constData(), &st) == 0;
        if (!bExists || S_ISDIR(st.st_mode)) {
            // A bare name is not walked; "\" is a character of a name here.
            if (!strItem.contains(u'/'))
                continue;
            SearchReplaceInDirectory(strItem, pJob);
        } else {
            if (!S_ISREG(st.st_mode) || !IsWanted(strItem, job))
                continue;
            ProcessFile(strItem, job);
        }
    }

    const QString strFind = ReportEntryText(g_pCurFindData);
    QString strSummary;
    if (job.m_bSearch) {
        strSummary = CvFormat(Tr("Find %I64d occurrences of \"%s\" in %d files."),
                              {static_cast<long long>(g_nTotalMatches), strFind, job.m_nFileCount.load()});
    } else {
        const QString strReplace = ReportEntryText(g_pCurReplaceData);
        strSummary = CvFormat(Tr("%I64d occurrences of \"%s\" have been replaced to \"%s\" in %d files."),
                              {static_cast<long long>(g_nTotalMatches), strFind, strReplace,
                               job.m_nFileCount.load()});
    }
    WriteLine(strSummary);
    if (t_bStopped) {
        WriteLine(CvFormat(Tr("The run was stopped: %d files not done."), {static_cast<int>(t_notDone.size())}));
        for (const QString& strPath : std::as_const(t_notDone))
            WriteLine(strPath);
    }
    t_notDone.clear();
    job.Finish(Tr(job.m_bSearch ? "Finish searching" : "Finish replacing"), 1);
    return 0;
}

int SearchReplaceInDirectory(const QString& strFolder, PARAM_FTP* pJob)
{
    return WalkFolder(strFolder, *pJob, true);
}

int SearchReplaceInFile(const QString& strPath, int, PARAM_FTP* pJob, QString& strDetail)
{
    strDetail.clear();
    if (IsArchiveToUnpack(strPath, *pJob))
        return SearchArchive(strPath, *pJob, strDetail);
    return ProcessTextOrBytes(strPath, *pJob, strDetail);
}
