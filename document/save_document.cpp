#include "document/vorlindel_doc.h"

#include "core/app_settings.h"
#include "core/global_component.h"
#include "core/temp_file_list.h"
#include "core/wait_progress.h"
#include "core/window_messages.h"
#include "crypt/aes_encrypt.h"
#include "document/doc_frame_services.h"
#include "document/doc_view.h"
#include "document/open_document.h"
#include "document/save_faults.h"
#include "editor/edit_progress.h"
#include "platform/app_services.h"
#include "platform/file_io.h"
#include "platform/format.h"
#include "platform/message_box.h"
#include "platform/native_path.h"
#include "text/dynamic_buffer.h"

#include <QFileInfo>
#include <QRandomGenerator>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <new>
#include <utility>
#include <vector>

namespace {

std::mutex g_faultMutex;
SaveFaultHook g_faultHook;

constexpr int64_t SAVE_CHUNK = int64_t(1) << 20;
constexpr int64_t SAVE_FLUSH_STEP = int64_t(32) << 20;
// One copy inside the kernel.
constexpr int64_t KERNEL_CHUNK = int64_t(8) << 20;
const QString kTempSuffix = QStringLiteral("$CV.TMP");

QString Translated(const char* english)
{
    return CGlobalComponent::TranslateText(QString::fromUtf8(english));
}

void ShowError(const QString& text)
{
    ShowMessageBox(text, MB_OK | MB_ICONERROR);
}

QByteArray Name(const QString& path)
{
    return PathToNative(path);
}

// Keeps errno across clean-up calls.
struct ErrnoKeeper {
    int saved = errno;
    ~ErrnoKeeper() { errno = saved; }
};

void RemoveQuietly(const QString& path)
{
    ErrnoKeeper keep;
    ::unlink(Name(path).constData());
}

bool SyncFd(int fd)
{
    return SaveFault(SaveCall::Fsync) == 0 && ::fsync(fd) == 0;
}

// Makes a finished rename durable; the data is already in place, so a
// failure here is not reported.
void SyncFolderOf(const QString& path)
{
    const QByteArray name = Name(path);
    const qsizetype slash = name.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : name.left(slash);
    ScopedFd dir(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.valid())
        ::fsync(dir.get());
}

bool RenameFile(const QString& from, const QString& to, SaveCall call = SaveCall::Rename)
{
    if (SaveFault(call) != 0 || ::rename(Name(from).constData(), Name(to).constData()) != 0)
        return false;
    SyncFolderOf(to);
    return true;
}

// A symbolic link is saved to the file it points to; anything else as named.
QString ResolveTarget(const QString& path)
{
    struct stat st;
    const QByteArray name = Name(path);
    if (::lstat(name.constData(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (char* real = ::realpath(name.constData(), nullptr)) {
            const QString resolved = PathFromNative(real);
            std::free(real);
            return resolved;
        }
    }
    return path;
}

// Gives a new file the owner and group of the file it replaces, as far as
// the process may: root always, another user the group when it belongs to
// it. Whatever cannot be kept is found by comparing afterwards
// (ReportLostOwner), so a failure here is not an error.
void KeepOwner(int fd, const struct stat& old)
{
    struct stat now;
    if (::fstat(fd, &now) != 0 || (now.st_uid == old.st_uid && now.st_gid == old.st_gid))
        return;
    if (::fchown(fd, old.st_uid, old.st_gid) == 0)
        return;
    if (now.st_gid != old.st_gid)
        ::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
}

// Creates a new file for writing; a leftover of that name (a file or a
// planted link) is removed first and never followed. pLike: the file the
// new one replaces, whose mode, owner and group it takes (null: defaults).
// bListed: the file is held and listed in TEMP.DATA from its creation on,
// so that what a crash leaves is cleaned up.
int CreateNewFile(const QString& path, const struct stat* pLike, bool bListed = false)
{
    const QByteArray name = Name(path);
    ::unlink(name.constData());
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0 && bListed) {
        ErrnoKeeper keep;
        RegisterTempFile(path);
    }
    if (fd < 0 || !pLike)
        return fd;
    // The owner first: a change of owner clears the set-user and set-group
    // bits, which the mode then puts back.
    KeepOwner(fd, *pLike);
    if (::fchmod(fd, pLike->st_mode & 07777) != 0) {
        ErrnoKeeper keep;
        ::close(fd);
        ::unlink(name.constData());
        return -1;
    }
    return fd;
}

// After a save over an existing file: tells the user when its owner or
// group could not be kept (the new file then belongs to the saving user).
void ReportLostOwner(const QString& shownPath, const QString& target, const struct stat& old)
{
    struct stat now;
    if (::stat(Name(target).constData(), &now) != 0 || (now.st_uid == old.st_uid && now.st_gid == old.st_gid))
        return;
    ShowMessageBox(CvFormat(Translated("\"%s\" was saved, but its owner and group could not be kept."), {shownPath}),
                   MB_OK | MB_ICONWARNING);
}

// The waiting-progress dialog of this save's own worker; null when the save
// runs inline or as part of another job, whose dialog it leaves alone.
thread_local CWaitingProgress* t_pSaveProgress = nullptr;

void BeginProgress(int64_t nTotal)
{
    if (t_pSaveProgress) {
        t_pSaveProgress->SetTotal(nTotal);
        t_pSaveProgress->SetProgress(0);
    }
}

void ReportProgress(int64_t nDone)
{
    if (t_pSaveProgress)
        t_pSaveProgress->SetProgress(nDone);
}

// The user stopped the save: false with errno ECANCELED, which the callers
// report to nobody. On the save's own worker this waits while the stop
// question is on screen, so a late Yes still stops it.
bool GoOn()
{
    if (!(t_pSaveProgress ? t_pSaveProgress->WaitForStopAnswer() : IsCancelRequested() != 0))
        return true;
    errno = ECANCELED;
    return false;
}

// The last point where the save can stop: what comes after (the backup, the
// move into place) cannot be taken back, so the question waits for it and
// is not asked afterwards. False with errno ECANCELED when stopped.
bool GoPastPointOfNoReturn()
{
    if (!t_pSaveProgress)
        return GoOn();
    if (t_pSaveProgress->PassPointOfNoReturn())
        return true;
    errno = ECANCELED;
    return false;
}

// A save failure names the file being saved, the step that failed and the
// system's reason; a save the user stopped shows nothing.
void ShowSaveError(const QString& file, const QString& step)
{
    if (errno == ECANCELED)
        return;
    ErrnoKeeper keep;
    QString reason;
    GetLastErrorText(reason);
    ShowError(CvFormat(Translated("\"%s\" could not be saved: %s. %s"), {file, step, reason}));
}

QString Step(const char* english, const QString& file)
{
    return CvFormat(Translated(english), {file});
}

QString CreateStep(const QString& file)
{
    return Step("the new file \"%s\" could not be created", file);
}

QString WriteStep(const QString& file)
{
    return Step("the text could not be written into \"%s\"", file);
}

QString BackupStep(const QString& file)
{
    return Step("the old version of \"%s\" could not be kept", file);
}

QString MoveStep(const QString& file)
{
    return Step("\"%s\" could not be moved into its place", file);
}

// Whether the kernel cannot copy between these two files (the caller then
// reads and writes).
bool KernelCannotCopy(int err)
{
    return err == EXDEV || err == ENOSYS || err == EINVAL || err == EOPNOTSUPP;
}

// One step of a copy of up to nWant bytes from srcFd at inOffset to outFd at
// outOffset, where outFd's position stands (and stays after the step):
// inside the kernel while bKernel holds, which is cleared for good where the
// kernel cannot copy between these files; else read into chunk (made on
// first use) and written. The count copied, 0 at the end of srcFd, or -1
// with errno set.
ssize_t CopyStep(int srcFd, off_t inOffset, int outFd, off_t outOffset, int64_t nWant, bool& bKernel,
                 std::unique_ptr<char[]>& chunk)
{
    if (bKernel) {
        const ssize_t n = CopyRange(srcFd, inOffset, outFd, outOffset, static_cast<size_t>(std::min(KERNEL_CHUNK, nWant)));
        if (n >= 0 || !KernelCannotCopy(errno)) {
            if (n > 0 && ::lseek(outFd, outOffset + n, SEEK_SET) < 0)
                return -1;
            return n;
        }
        bKernel = false;
    }
    if (!chunk) {
        chunk.reset(new (std::nothrow) char[SAVE_CHUNK]);
        if (!chunk) {
            errno = ENOMEM;
            return -1;
        }
    }
    const ssize_t n = ReadAt(srcFd, chunk.get(), static_cast<size_t>(std::min(SAVE_CHUNK, nWant)), inOffset);
    if (n > 0 && !WriteAll(outFd, chunk.get(), static_cast<size_t>(n)))
        return -1;
    return n;
}

// Streams exactly the buffer's length into fd, piece by piece: bytes in
// memory are written from where they lie, bytes of the bound file are
// copied inside the kernel (no trip through the process) where it can,
// else read into one chunk and written. Writeback of what is written is
// started as the save goes on, so the closing fsync does not have to flush
// the whole file at once (bFlush: a file that will be flushed). The copy
// reports its progress and stops on the cancel flag (ECANCELED). False with
// errno set.
bool StreamBuffer(CDynamicBuffer* pBuffer, int fd, bool bFlush)
{
    std::unique_ptr<char[]> chunk;
    const int64_t nTotal = pBuffer->GetTotalLength();
    const std::vector<CDynamicBuffer::struPieceSpan> spans = pBuffer->GetPieceSpans();
    bool bKernel = pBuffer->GetFileHandle() >= 0;
    int64_t nOut = 0;
    int64_t nFlushed = 0;
    auto advance = [&](int64_t n) {
        nOut += n;
        if (bFlush && nOut - nFlushed >= SAVE_FLUSH_STEP) {
            // Only a hint: the fsync at the end reports any failure.
            ::sync_file_range(fd, nFlushed, nOut - nFlushed, SYNC_FILE_RANGE_WRITE);
            nFlushed = nOut;
        }
        ReportProgress(nOut);
    };
    BeginProgress(nTotal);
    for (const CDynamicBuffer::struPieceSpan& span : spans) {
        const struNodeBlock* p = span.m_pBlock;
        const int64_t nLength = std::min(p->m_nLength, nTotal - span.m_nOffset);
        if (nLength <= 0)
            break;
        if (!(p->m_nFlags & nIS_FILE_MAPPING_BLOCK)) {
            for (int64_t k = 0; k < nLength;) {
                const int64_t n = std::min(SAVE_CHUNK, nLength - k);
                if (!GoOn() || !WriteAll(fd, p->m_pData + k, static_cast<size_t>(n)))
                    return false;
                k += n;
                advance(n);
            }
            continue;
        }
        for (int64_t k = 0; k < nLength;) {
            if (!GoOn())
                return false;
            const ssize_t n =
                CopyStep(pBuffer->FileOfPiece(p), p->m_nFileOffset + k, fd, nOut, nLength - k, bKernel, chunk);
            if (n < 0)
                return false;
            if (n == 0) {
                // The text ended early (its file was cut): never save a
                // shortened document as if it were whole.
                errno = EIO;
                return false;
            }
            k += n;
            advance(n);
        }
    }
    if (nOut != nTotal) {
        errno = EIO;
        return false;
    }
    return true;
}

// Fills the new, empty file outFd with the whole of srcFd: a clone that
// shares its blocks where the file system can make one, else a copy inside
// the kernel, else reads and writes. The copy reports its progress and
// stops on the cancel flag (ECANCELED). bSync: the copy will be flushed,
// so its writeback is started as it goes (a private working copy is never
// flushed, and writing it out would only compete with the save's own
// flush). False with errno set.
bool CopyFileData(int srcFd, int outFd, bool bSync, bool bStoppable)
{
    if (SaveFault(SaveCall::Clone) == 0 && CloneFile(srcFd, outFd))
        return true;
    struct stat st;
    BeginProgress(::fstat(srcFd, &st) == 0 ? int64_t(st.st_size) : 0);
    std::unique_ptr<char[]> buf;
    bool bKernel = true;
    off_t nStarted = 0;
    for (off_t offset = 0;;) {
        if (bStoppable && !GoOn())
            return false;
        const ssize_t n = CopyStep(srcFd, offset, outFd, offset, KERNEL_CHUNK, bKernel, buf);
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        offset += n;
        if (bSync && offset - nStarted >= SAVE_FLUSH_STEP) {
            // Only a hint: the caller's fsync reports any failure.
            ::sync_file_range(outFd, nStarted, offset - nStarted, SYNC_FILE_RANGE_WRITE);
            nStarted = offset;
        }
        ReportProgress(offset);
    }
}

// Holds the file a save is about to replace, so that the rename only takes
// its name: freeing its blocks and cached pages (most of a second for a few
// GiB) is left to a thread of its own once the save is done.
class CFreeReplacedLater {
public:
    explicit CFreeReplacedLater(const QString& path)
    {
        ScopedFd fd(::open(Name(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
        struct stat st;
        if (fd.valid() && ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= (int64_t(64) << 20))
            m_fd = std::move(fd);
    }
    ~CFreeReplacedLater()
    {
        if (m_fd.valid())
            std::thread([fd = m_fd.release()] { ::close(fd); }).detach();
    }
    CFreeReplacedLater(const CFreeReplacedLater&) = delete;
    CFreeReplacedLater& operator=(const CFreeReplacedLater&) = delete;

private:
    ScopedFd m_fd;
};

// A save to a name that was free is not flushed; should a file have
// appeared under that name meanwhile, the new one is flushed before it
// replaces that file after all. False with errno set.
bool FlushIfNowReplacing(const QString& temp, const QString& target)
{
    struct stat st;
    if (::lstat(Name(target).constData(), &st) != 0)
        return true;
    ScopedFd fd(::open(Name(temp).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    return fd.valid() && SyncFd(fd.get());
}

// A save that failed before its move: its temporary file goes, and the
// file, the step and the reason are shown.
void RemoveTempAndShowError(const QString& temp, const QString& file, const QString& step)
{
    ErrnoKeeper keep;
    RemoveQuietly(temp);
    errno = keep.saved;
    ShowSaveError(file, step);
}

// Another program wrote the file while the save read it or wrote beside
// it: what was read may mix its old and new bytes, and a rename would throw
// its change away, so nothing is put in place.
void ShowChangedWhileSaving(const QString& path)
{
    ShowError(CvFormat(Translated("\"%s\" was changed by another application while it was being saved. It was left "
                                  "as that application left it, and the document was not saved."),
                       {path}));
}

// A name in the folder of path that no file has: path + ".CV" + random.
QString FreeNameBeside(const QString& path)
{
    for (;;) {
        const QString name = path + QStringLiteral(".CV%1").arg(QRandomGenerator::global()->generate(), 8, 16, QChar(u'0'));
        struct stat st;
        if (::lstat(Name(name).constData(), &st) != 0)
            return name;
    }
}

// Copies the open file src into the new file dst, flushed: a clone where
// the file system can make one, else a copy once the room for it is
// checked. False with errno set; bNoRoom: the copy did not fit.
// bStoppable: the user's Stop ends it.
bool KeepCopy(int srcFd, const QString& dst, const struct stat& st, bool& bNoRoom, bool bStoppable = true)
{
    bNoRoom = false;
    ScopedFd out(CreateNewFile(dst, &st));
    if (!out.valid())
        return false;
    bool ok = SaveFault(SaveCall::Clone) == 0 && CloneFile(srcFd, out.get());
    if (!ok) {
        struct statvfs fs;
        if (::fstatvfs(out.get(), &fs) == 0 && int64_t(fs.f_bavail) * int64_t(fs.f_frsize) < int64_t(st.st_size)) {
            bNoRoom = true;
            errno = ENOSPC;
        } else {
            ok = CopyFileData(srcFd, out.get(), true, bStoppable);
        }
    }
    ok = ok && SyncFd(out.get()) && out.close();
    if (!ok) {
        out.reset();
        RemoveQuietly(dst);
    }
    return ok;
}

// The folder a path lies in.
QString FolderOf(const QString& path)
{
    const qsizetype cut = path.lastIndexOf(u'/');
    return cut < 0 ? QStringLiteral(".") : cut == 0 ? QStringLiteral("/") : path.left(cut);
}

// The folder backups go to with BACKUP_TO_DIR: the one set, else (never the
// root folder) the temporary one.
QString BackupFolder()
{
    if (!g_szBackupDir.isEmpty())
        return g_szBackupDir;
    return g_szTempDir.isEmpty() ? PrivateTempDir() : g_szTempDir;
}

// Whether path lies in folder, links resolved: a file in the backup folder
// is its own backup.
bool LiesIn(const QString& path, const QString& folder)
{
    const QString real = QFileInfo(folder).canonicalFilePath();
    return !real.isEmpty() && real == QFileInfo(FolderOf(path)).canonicalFilePath();
}

// Keeps the previous version of the file at path as backup: a hard link (a
// copy where linking fails) under a free name, renamed over the old backup.
// The file itself is left in place for the new one to replace it. False
// with errno set; where: the backup's name, for the message.
bool BackupLocalFile(const QString& path, QString& where)
{
    QString backup;
    const int nOption = g_nBackupOption;
    if (nOption == BACKUP_ADD_BAK) {
        backup = path + QStringLiteral(".BAK");
    } else if (nOption == BACKUP_TO_DIR) {
        const QString folder = BackupFolder();
        backup = folder + u'/' + path.mid(path.lastIndexOf(u'/') + 1);
        ::mkdir(Name(folder).constData(), 0700);
        // The new version simply replaces a file in the backup folder.
        if (LiesIn(path, folder))
            return true;
    } else {
        return true;
    }
    where = backup;
    const QString temp = FreeNameBeside(backup);
    if (SaveFault(SaveCall::Link) != 0 || ::link(Name(path).constData(), Name(temp).constData()) != 0) {
        struct stat st;
        bool bNoRoom = false;
        ScopedFd src(::open(Name(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
        // Past the point of no return: the copy is not stopped. A clone
        // where it can be, else a copy once its room is checked.
        if (!src.valid() || ::fstat(src.get(), &st) != 0 || !KeepCopy(src.get(), temp, st, bNoRoom, false))
            return false;
    }
    if (!RenameFile(temp, backup, SaveCall::BackupRename)) {
        RemoveQuietly(temp);
        return false;
    }
    return true;
}

bool FolderWritable(const QString& path)
{
    // As the effective user: the one that creates the files.
    return ::faccessat(AT_FDCWD, Name(FolderOf(path)).constData(), W_OK | X_OK, AT_EACCESS) == 0;
}

// Where the old content of path is kept while it is written in place: the
// backup the settings ask for (never a link: the file itself is about to
// be written), else a free name beside it, else (a folder the user may not
// write) a free name in the backup folder. bBackup: it is the backup and
// stays.
QString KeptContentName(const QString& path, bool& bBackup)
{
    const QString name = path.mid(path.lastIndexOf(u'/') + 1);
    const QString backupFolder = BackupFolder();
    bBackup = true;
    if (g_nBackupOption == BACKUP_ADD_BAK && FolderWritable(path))
        return path + QStringLiteral(".BAK");
    if (g_nBackupOption == BACKUP_TO_DIR && !LiesIn(path, backupFolder)) {
        ::mkdir(Name(backupFolder).constData(), 0700);
        return backupFolder + u'/' + name;
    }
    bBackup = false;
    if (FolderWritable(path))
        return FreeNameBeside(path);
    ::mkdir(Name(backupFolder).constData(), 0700);
    return FreeNameBeside(backupFolder + u'/' + name);
}

// Takes the save's temporary file off TEMP.DATA when the save ends, however
// it ends: renamed into place, removed, or left for the user to move.
class CTempListing {
public:
    explicit CTempListing(QString path) : m_strPath(std::move(path)) {}
    ~CTempListing()
    {
        ErrnoKeeper keep;
        UnregisterTempFile(m_strPath);
    }
    CTempListing(const CTempListing&) = delete;
    CTempListing& operator=(const CTempListing&) = delete;

private:
    QString m_strPath;
};

// A document opened with a password that is probably wrong holds text that
// is not the file's; written over the file, the file's end is lost for
// good. True when the user wants it written all the same (asked once).
bool ConfirmWriteOverWrongPassword(CVorlindelDoc& doc)
{
    if (!doc.m_bWrongPassword)
        return true;
    const int nAnswer = ShowMessageBox(
        CvFormat(Translated("\"%s\" was opened with a password that is probably wrong. Saving writes the wrongly "
                            "decrypted text over the file, and what the file holds now is lost for good. Save "
                            "anyway?"),
                 {doc.GetFilePath()}),
        MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2);
    if (nAnswer != IDYES)
        return false;
    doc.m_bWrongPassword = 0;
    return true;
}

// The save dialog for a document at current: false when cancelled.
// bReplace: a remote document proposes its file name alone.
bool PromptSaveName(const QString& current, QString& path, int bReplace = 1)
{
    CDocFrameServices* pFrame = GetDocFrameServices();
    if (!pFrame)
        return false;
    path = bReplace && IsRemotePath(current) ? current.mid(current.lastIndexOf(u'/') + 1) : current;
    return pFrame->PromptFileName(path, AFX_IDS_SAVEFILE) && !path.isEmpty();
}

}  // namespace

void SetSaveFaultHookForTests(SaveFaultHook hook)
{
    std::lock_guard<std::mutex> lock(g_faultMutex);
    g_faultHook = std::move(hook);
}

int SaveFault(SaveCall call)
{
    SaveFaultHook hook;
    {
        std::lock_guard<std::mutex> lock(g_faultMutex);
        hook = g_faultHook;
    }
    const int err = hook ? hook(call) : 0;
    if (err)
        errno = err;
    return err;
}

void CVorlindelDoc::RunSaveJob(CDocumentView* pView, const QString& path, const std::function<void()>& fnWork)
{
    const int64_t nBytes = m_pBuffer ? m_pBuffer->GetTotalLength() : 0;
    const qsizetype cut = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    const QString strTask = CvFormat(Translated("Saving %s"), {path.mid(cut + 1)});
    if (!pView) {
        fnWork();
        return;
    }
    // On a worker of its own the save reports to that worker's dialog and
    // may be stopped there; run here, it reports nothing.
    const std::thread::id starter = std::this_thread::get_id();
    auto job = [&] {
        struct Reporting {
            explicit Reporting(CWaitingProgress* p) { t_pSaveProgress = p; }
            ~Reporting() { t_pSaveProgress = nullptr; }
        } reporting(std::this_thread::get_id() != starter ? g_pWaitingProgress.load() : nullptr);
        fnWork();
    };
    const CEditJobStopOffer stop(QStringLiteral("Do you want to stop saving?"));
    if (pView->RunLongJob(strTask, nBytes, job))
        pView->RefreshAfterJob();
}

int CVorlindelDoc::WriteBufferToFile(const QString& path, const struct stat* pLike, const QString& strShown)
{
    const QString shown = strShown.isEmpty() ? path : strShown;
    if (!m_pBuffer) {
        errno = EINVAL;
        ShowSaveError(shown, WriteStep(path));
        return 0;
    }
    const bool bEncrypt = !m_bSaveAsNonEncrypted && (m_bSaveAsEncrypted || m_bEncrypted);
    // Flushed before it replaces a file, so that a crash leaves the old
    // content or the new under the name; a name that was free has no old
    // content to keep, and its file reaches the disk as `cp`'s does.
    const bool bFlush = pLike != nullptr;
    if (!bEncrypt) {
        ScopedFd fd(CreateNewFile(path, pLike, true));
        if (!fd.valid()) {
            ShowSaveError(shown, CreateStep(path));
            return 0;
        }
        if (!StreamBuffer(m_pBuffer, fd.get(), bFlush) || (bFlush && !SyncFd(fd.get())) || !fd.close()) {
            ErrnoKeeper keep;
            fd.reset();
            RemoveQuietly(path);
            errno = keep.saved;
            ShowSaveError(shown, WriteStep(path));
            return 0;
        }
        m_bEncrypted = 0;
        m_bSaveAsEncrypted = 0;
        m_bSaveAsNonEncrypted = 0;
        return 1;
    }

    // The text is encrypted as it is read from the document, straight into
    // the new file: no plain copy is written anywhere, and a save needs no
    // room outside the target's own file system.
    m_bSaveAsEncrypted = 0;
    m_bSaveAsNonEncrypted = 0;
    ScopedFd fd(CreateNewFile(path, pLike, true));
    if (!fd.valid()) {
        ShowSaveError(shown, CreateStep(path));
        return 0;
    }
    const int64_t nTotal = m_pBuffer->GetTotalLength();
    const std::vector<CDynamicBuffer::struPieceSpan> spans = m_pBuffer->GetPieceSpans();
    std::unique_ptr<char[]> block(new (std::nothrow) char[SAVE_CHUNK]);
    auto read = [&](unsigned char* pDest, int64_t nOffset, int64_t nCount) {
        if (!GoOn())
            return false;
        int64_t nGot = 0;
        bool bFailed = false;
        m_pBuffer->ReadSpanRuns(
            spans, nOffset, nCount,
            [&](const char* pRun, int64_t n) {
                std::memcpy(pDest + nGot, pRun, size_t(n));
                nGot += n;
                return true;
            },
            block.get(), SAVE_CHUNK, &bFailed);
        // Bytes that could not be read, or a text cut short, are never
        // encrypted as if they were the document.
        if (bFailed || nGot != nCount) {
            if (!bFailed || !errno)
                errno = EIO;
            return false;
        }
        ReportProgress(nOffset + nCount);
        return true;
    };
    BeginProgress(nTotal);
    QString error;
    bool ok = block != nullptr;
    if (!ok)
        errno = ENOMEM;
    if (ok) {
        const int nFault = SaveFault(SaveCall::Encrypt);
        ok = nFault == 0 && CAESEncrypt::EncryptInto(fd.get(), nTotal, read, m_strPassword, error) == 1;
        if (nFault)
            errno = nFault;
    }
    const bool bWritten = ok;
    ok = ok && (!bFlush || SyncFd(fd.get())) && fd.close();
    if (!ok) {
        ErrnoKeeper keep;
        fd.reset();
        RemoveQuietly(path);
        const QString step = bWritten ? WriteStep(path) : Step("the text could not be encrypted into \"%s\"", path);
        errno = keep.saved;
        if (bWritten || error.isEmpty() || errno == ECANCELED)
            ShowSaveError(shown, step);
        else
            ShowError(CvFormat(Translated("\"%s\" could not be saved: %s. %s"), {shown, step, error}));
        return 0;
    }
    m_bEncrypted = 1;
    return 1;
}

int CVorlindelDoc::ReadFileChanged() const
{
    return ChangedReadFile().isEmpty() ? 0 : 1;
}

QString CVorlindelDoc::ChangedReadFile() const
{
    if (!m_bMapped || m_hFile < 0 || !m_pBuffer)
        return {};
    // A file saved away from stays as the text of other versions; the text
    // may read it again after an undo.
    QString earlier = m_pBuffer->ChangedEarlierFile();
    if (!earlier.isEmpty())
        return earlier;
    if (m_bTempCopy)
        return {};
    const FileStamp bound = StampOfOpenFile(m_hFile);
    return !bound.IsKnown() || (m_stampBound.IsKnown() && !(bound == m_stampBound)) ? m_strMappedPath : QString();
}

void CVorlindelDoc::ReadFromSavedFile(const QString& target, const FileStamp& written)
{
    if (!m_bMapped || m_bTempCopy || m_hFile < 0 || !m_pBuffer || m_bEncrypted || !written.IsKnown()
        || ReadFileChanged())
        return;
    const int fd = ::open(Name(target).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    // The save wrote the text byte for byte, so the text's pieces find
    // their bytes there; unless another program has written it since.
    // Pieces only other versions use go on reading the old file, which the
    // buffer keeps open and checks before it shows them.
    const FileStamp now = StampOfOpenFile(fd);
    if (!(now == written) || !m_pBuffer->MoveTextToFile(fd, m_strMappedPath)) {
        ::close(fd);
        return;
    }
    ::close(m_hFile);
    m_hFile = fd;
    m_hMapping = -1;
    m_strMappedPath = target;
    m_stampBound = now;
}

int CVorlindelDoc::RefuseChangedFile(int bOwnFile)
{
    // Text still read from a file another program wrote is no longer the
    // document's: saved, it would pass that program's bytes off as the
    // user's. Nothing is written; the reload question at activation offers
    // the file as it is now.
    const QString changed = ChangedReadFile();
    if (!changed.isEmpty()) {
        ShowError(CvFormat(Translated("\"%s\" was changed by another program, and the document still reads its text "
                                      "from it, so the document cannot be saved as it was. Nothing was written."),
                           {changed}));
        return 1;
    }
    if (!bOwnFile || !FileChangedSinceRecorded())
        return 0;
    // The user asked to save: the question is whether to write, never
    // whether to throw the edits away.
    const int nAnswer = ShowMessageBox(CvFormat(Translated("\"%s\" was changed by another program since it was "
                                                           "opened or last saved. Do you want to save over it?"),
                                                {m_strPath}),
                                       MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
    if (nAnswer != IDYES) {
        // Asked about: the activation does not ask again, the next Save does.
        GetFileLastWriteTime(m_strPath, m_stLastWrite);
        GetFileSize64(m_strPath, m_nFileSize);
        return 1;
    }
    // Agreed once: the change is recorded, so neither activation nor the
    // save's own check asks about it again.
    int bChanged = 0, bRemoved = 0;
    CheckChangedOnDisk(bChanged, bRemoved);
    m_stampFile = StampOfFile(m_strPath);
    return 0;
}

void CVorlindelDoc::RecordSavedFile(const QString& target, const FileStamp& written)
{
    GetFileLastWriteTime(target, m_stLastWrite);
    GetFileSize64(target, m_nFileSize);
    // The file this save put in place, even should another program have
    // replaced it since: that change is then found by the next save.
    m_stampFile = written.IsKnown() ? written : StampOfFile(target);
}

int CVorlindelDoc::CreateDirectories(const QString& path)
{
    if (!path.startsWith(u'/'))
        return 1;
    for (qsizetype slash = path.indexOf(u'/', 1); slash > 0; slash = path.indexOf(u'/', slash + 1)) {
        const QString folder = path.left(slash);
        if (IsDirectory(folder))
            continue;
        if (::mkdir(Name(folder).constData(), 0777) != 0 && !(errno == EEXIST && IsDirectory(folder))) {
            ShowError(CvFormat(Translated("Fail to create directory \"%s\"!"), {folder}));
            return 0;
        }
    }
    return 1;
}

int CVorlindelDoc::SaveLocalDocument()
{
    SetCancelRequested(0);
    CDocumentView* pView = GetFirstView();
    if (!pView || !m_pBuffer) {
        ShowError(Translated("Serialize(CArchive& ar) View not found."));
        return 0;
    }
    if (m_pBuffer->GetCurrentVersion() == pView->m_nSavedVersion)
        return 1;
    if (!IsUntitledPath(m_strPath) && !ConfirmWriteOverWrongPassword(*this))
        return 0;
    if (m_bRemote)
        return SaveRemoteDocument(m_strSite, m_strRemotePath);
    if (IsUntitledPath(m_strPath))
        return SaveAs(QString());

    // Nothing is written over a file another program changed before the
    // user was asked.
    if (RefuseChangedFile(1))
        return 0;

    const QString target = ResolveTarget(m_strPath);
    struct stat st;
    const bool bExists = ::stat(Name(target).constData(), &st) == 0;
    if (bExists && ((st.st_mode & 0222) == 0 || (::access(Name(target).constData(), W_OK) != 0 && errno != ENOENT))) {
        ShowError(CvFormat(Translated("File \"%s\" is read-only."), {m_strPath}));
        return 0;
    }
    // A file with other names, or in a folder the user may not write, is
    // written in place: a new file renamed over it would leave the other
    // names the old text, or could not be made at all.
    if (bExists && S_ISREG(st.st_mode) && (st.st_nlink > 1 || !FolderWritable(target)))
        return SaveInPlace(pView, m_strPath, target, st);
    const FileStamp before = bExists ? StampOfStat(st) : FileStamp();
    const QString temp = target + kTempSuffix;
    CTempListing listing(temp);
    // Writing, the backup and the move read the whole text and copy whole
    // files: a large document does them on a worker.
    int nWritten = 0;
    FileStamp written;
    RunSaveJob(pView, m_strPath, [&] {
        // Text read in place streams from the file it reads into the new
        // file beside it; the rename then leaves the old file without a
        // name, and the document goes on reading it through its
        // descriptor. No copy of it is made anywhere.
        if (!WriteBufferToFile(temp, bExists ? &st : nullptr, m_strPath))
            return;
        if (!GoPastPointOfNoReturn()) {
            RemoveQuietly(temp);
            return;
        }
        // The last look before anything is replaced: a file another
        // program wrote meanwhile (also the one the text was streamed
        // from) is left as it is.
        if ((bExists && !(StampOfFile(target) == before)) || ReadFileChanged()) {
            RemoveQuietly(temp);
            ShowChangedWhileSaving(m_strPath);
            return;
        }
        QString backup;
        if (bExists && !BackupLocalFile(target, backup)) {
            RemoveTempAndShowError(temp, m_strPath, Step("its old version could not be kept as \"%s\"", backup));
            return;
        }
        if (!bExists && !FlushIfNowReplacing(temp, target)) {
            RemoveTempAndShowError(temp, m_strPath, WriteStep(temp));
            return;
        }
        written = StampOfFile(temp);
        const CFreeReplacedLater replaced(target);
        if (!RenameFile(temp, target)) {
            ShowSaveError(m_strPath, MoveStep(temp));
            ShowError(
                CvFormat(Translated("Fail to move \"%s\" to \"%s\". Please move this file manually to finish saving."),
                         {temp, m_strPath}));
            return;
        }
        nWritten = 1;
    });
    if (!nWritten)
        return 0;
    pView->m_nSavedVersion = m_pBuffer->GetCurrentVersion();
    SendToWatchers(WM_REFRESH_TITLE);
    RecordSavedFile(target, written);
    if (bExists)
        ReportLostOwner(m_strPath, target, st);
    return 1;
}

int CVorlindelDoc::SaveInPlace(CDocumentView* pView, const QString& shown, const QString& target, const struct stat& st)
{
    const FileStamp before = StampOfStat(st);
    bool bBackup = false;
    const QString kept = KeptContentName(target, bBackup);
    const QString keptTemp = bBackup ? FreeNameBeside(kept) : kept;
    int nWritten = 0;
    RunSaveJob(pView, shown, [&] {
        // The old content is kept first, so that a failure or a kill while
        // the file is written leaves it recoverable.
        ScopedFd src(::open(Name(target).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
        bool bNoRoom = false;
        if (!src.valid() || !(StampOfOpenFile(src.get()) == before)) {
            if (src.valid())
                ShowChangedWhileSaving(shown);
            else
                ShowSaveError(shown, BackupStep(target));
            return;
        }
        if (!KeepCopy(src.get(), keptTemp, st, bNoRoom)) {
            if (bNoRoom)
                ShowError(CvFormat(Translated("\"%s\" could not be saved: there is not enough room in \"%s\" to keep its "
                                              "old version before it is written in place."),
                                   {shown, FolderOf(keptTemp)}));
            else
                ShowSaveError(shown, BackupStep(target));
            return;
        }
        auto dropKept = [&] {
            ErrnoKeeper keep;
            RemoveQuietly(keptTemp);
        };
        if (bBackup && !RenameFile(keptTemp, kept, SaveCall::BackupRename)) {
            dropKept();
            ShowSaveError(shown, BackupStep(target));
            return;
        }
        // Text read in place from this very file reads the kept copy from
        // now on: the same bytes at the same offsets.
        const FileStamp read = m_bMapped && !m_bTempCopy && m_hFile >= 0 ? StampOfOpenFile(m_hFile) : FileStamp();
        const bool bReadsTarget = read.IsKnown() && read.nIno == before.nIno && read.nDev == before.nDev;
        if (!(StampOfFile(target) == before) || ReadFileChanged()) {
            if (!bBackup)
                dropKept();
            ShowChangedWhileSaving(shown);
            return;
        }
        // So do older versions that read it from before a Save As, rather
        // than find it rewritten.
        const bool bEarlier = m_pBuffer && m_pBuffer->HoldsEarlierFile(before.nDev, before.nIno);
        if (bReadsTarget || bEarlier) {
            const int fd =
                SaveFault(SaveCall::Reopen) == 0 ? ::open(Name(kept).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW) : -1;
            const bool ok = fd >= 0 && (!bEarlier || m_pBuffer->ReattachEarlierFile(before.nDev, before.nIno, fd))
                            && (!bReadsTarget || m_pBuffer->ReattachFile(fd));
            if (!ok || !bReadsTarget) {
                ErrnoKeeper keep;
                if (fd >= 0)
                    ::close(fd);
                errno = keep.saved;
            }
            if (!ok) {
                if (!bBackup)
                    dropKept();
                ShowSaveError(shown, BackupStep(target));
                return;
            }
            if (bReadsTarget) {
                ::close(m_hFile);
                m_hFile = fd;
                m_stampBound = StampOfOpenFile(fd);
            }
        }
        if (!GoPastPointOfNoReturn()) {
            // A copy the document reads stays open to it without a name.
            if (!bBackup)
                dropKept();
            return;
        }
        // An encrypted text is made first, as a ciphertext beside the kept
        // copy, so that its failure leaves the file untouched.
        const bool bEncrypt = !m_bSaveAsNonEncrypted && (m_bSaveAsEncrypted || m_bEncrypted);
        const QString cipher = bEncrypt ? FreeNameBeside(keptTemp) : QString();
        if (bEncrypt && !WriteBufferToFile(cipher, &st, shown)) {
            if (!bBackup)
                dropKept();
            return;
        }
        ScopedFd in(bEncrypt ? ::open(Name(cipher).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW) : -1);
        if (bEncrypt)
            RemoveQuietly(cipher);
        // Written into the file itself, so that every name keeps one
        // content; the kept copy is removed only once the new text is on
        // disk (the document may still read it through its descriptor).
        ScopedFd out(::open(Name(target).constData(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW));
        bool ok = out.valid() && (!bEncrypt || in.valid()) && ::ftruncate(out.get(), 0) == 0;
        if (ok)
            ok = bEncrypt ? CopyFileData(in.get(), out.get(), true, false) : StreamBuffer(m_pBuffer, out.get(), true);
        ok = ok && SyncFd(out.get()) && out.close();
        if (!ok) {
            ErrnoKeeper keep;
            out.reset();
            QString reason;
            GetLastErrorText(reason);
            ShowError(CvFormat(Translated("\"%s\" could not be saved: writing it in place failed. %s Its old version is "
                                          "kept in \"%s\"."),
                               {shown, reason, kept}));
            return;
        }
        if (!bEncrypt) {
            m_bEncrypted = 0;
            m_bSaveAsEncrypted = 0;
            m_bSaveAsNonEncrypted = 0;
        }
        if (!bBackup)
            dropKept();
        SyncFolderOf(kept);
        nWritten = 1;
    });
    if (!nWritten)
        return 0;
    if (pView)
        pView->m_nSavedVersion = m_pBuffer->GetCurrentVersion();
    SendToWatchers(WM_REFRESH_TITLE);
    RecordSavedFile(target);
    return 1;
}

int CVorlindelDoc::OnSaveDocument(const QString& path)
{
    const QString target = ResolveTarget(path);
    struct stat st;
    const bool bExists = ::stat(Name(target).constData(), &st) == 0;
    // As a Save: every name of the file chosen gets the new text.
    if (bExists && S_ISREG(st.st_mode) && (st.st_nlink > 1 || !FolderWritable(target)))
        return SaveInPlace(GetFirstView(), path, target, st);
    const FileStamp before = bExists ? StampOfStat(st) : FileStamp();
    const QString temp = target + kTempSuffix;
    CTempListing listing(temp);
    int nWritten = 0;
    m_stampWritten = FileStamp();
    RunSaveJob(GetFirstView(), path, [&] {
        if (!WriteBufferToFile(temp, bExists ? &st : nullptr, path))
            return;
        if (!GoPastPointOfNoReturn()) {
            RemoveQuietly(temp);
            return;
        }
        // The file the user chose to replace is replaced as it was chosen,
        // not after another program wrote it; text streamed from a file
        // another program wrote meanwhile is not the document's.
        if (bExists && !(StampOfFile(target) == before)) {
            RemoveQuietly(temp);
            ShowChangedWhileSaving(path);
            return;
        }
        if (const QString changed = ChangedReadFile(); !changed.isEmpty()) {
            RemoveQuietly(temp);
            ShowChangedWhileSaving(changed);
            return;
        }
        if (!bExists && !FlushIfNowReplacing(temp, target)) {
            RemoveTempAndShowError(temp, path, WriteStep(temp));
            return;
        }
        m_stampWritten = StampOfFile(temp);
        const CFreeReplacedLater replaced(target);
        if (!RenameFile(temp, target)) {
            ShowSaveError(path, MoveStep(temp));
            if ((SaveFault(SaveCall::RemoveTemp) != 0 || ::unlink(Name(temp).constData()) != 0) && errno != ENOENT)
                ShowError(Translated("Failed to delete file after failed SaveAs: ") + u'\n' + temp);
            return;
        }
        nWritten = 1;
    });
    if (!nWritten)
        return 0;
    if (bExists)
        ReportLostOwner(path, target, st);
    return 1;
}

int CVorlindelDoc::DoSave(const QString& strTarget, int bReplace)
{
    QString path = strTarget;
    if (path.isEmpty() && !PromptSaveName(m_strPath, path, bReplace))
        return 0;
    if (path != m_strPath && !MayCloseOtherDocument(this, path))
        return 0;
    if (!CreateDirectories(path))
        return 0;
    if (!OnSaveDocument(path))
        return 0;
    CDocFrameServices* pFrame = GetDocFrameServices();
    if (path != m_strPath) {
        if (pFrame) {
            pFrame->CloseDocumentByPath(path, 0);
            pFrame->RenameDocumentInTree(m_strPath, path);
        }
        SetFilePath(path);
        SetTitle(path);
        if (pFrame)
            pFrame->UpdateFileTreeIcon(path);
    }
    if (pFrame) {
        pFrame->ActivateDocumentByPath(path, 0x11);
        PostMessage(pFrame->GetMainFrameTarget(), WM_FOCUS_ACTIVE_VIEW);
    }
    return 1;
}

int CVorlindelDoc::SaveAs(const QString& strTarget)
{
    SetCancelRequested(0);
    const qsizetype dot = m_strPath.lastIndexOf(u'.');
    const QString oldExtension = dot < 0 ? QString() : m_strPath.mid(dot + 1);
    // Text read in place from a file another program changed is not
    // written under the new name as if it were the document.
    if (RefuseChangedFile(0))
        return 0;
    // The name comes first: a cancelled dialog leaves nothing behind.
    QString path = strTarget;
    if (path.isEmpty() && !PromptSaveName(m_strPath, path))
        return 0;
    // The file may have changed while the dialog was open; a Save As over
    // the document's own file checks it as a Save does.
    const bool bOwnFile = ResolveTarget(path) == ResolveTarget(m_strPath);
    if (RefuseChangedFile(bOwnFile ? 1 : 0))
        return 0;
    if (bOwnFile && !ConfirmWriteOverWrongPassword(*this))
        return 0;
    // Text read in place streams from the old file into the new one, as a
    // Save does, and no copy of the old file is made. Afterwards the text
    // reads the new file (ReadFromSavedFile); only versions that need bytes
    // the old file alone holds read it, checked before they are shown.
    m_stampWritten = FileStamp();
    if (!DoSave(path, 1))
        return 0;
    CDocumentView* pView = GetFirstView();
    if (pView && m_pBuffer && pView->m_nSavedVersion != m_pBuffer->GetCurrentVersion())
        pView->m_nSavedVersion = m_pBuffer->GetCurrentVersion();
    SendToWatchers(WM_REFRESH_TITLE);
    RecordSavedFile(ResolveTarget(m_strPath), m_stampWritten);
    ReadFromSavedFile(ResolveTarget(m_strPath), m_stampWritten);
    m_bRemote = 0;
    // The document's file is now one it wrote itself.
    m_bWrongPassword = 0;
    const qsizetype newDot = m_strPath.lastIndexOf(u'.');
    const QString newExtension = newDot < 0 ? QString() : m_strPath.mid(newDot + 1);
    if (newExtension != oldExtension && pView) {
        UpdateViewFileType();
        pView->ReloadText();
    }
    if (CDocFrameServices* pFrame = GetDocFrameServices())
        pFrame->AddToRecentFileList(m_strPath);
    // The compare windows that show the document compare again.
    SendToWatchers(WM_TEXT_RELOADED);
    return 1;
}
