#include "document/vorlindel_doc.h"

#include "core/app_settings.h"
#include "core/global_component.h"
#include "core/wait_progress.h"
#include "core/window_messages.h"
#include "crypt/aes_encrypt.h"
#include "document/doc_frame_services.h"
#include "document/doc_view.h"
#include "document/open_document.h"
#include "editor/edit_progress.h"
#include "platform/app_services.h"
#include "platform/file_beside.h"
#include "platform/file_io.h"
#include "platform/format.h"
#include "platform/message_box.h"
#include "platform/native_path.h"
#include "platform/no_destructor.h"
#include "platform/read_buffer.h"
#include "platform/temp_file_list.h"
#include "text/dynamic_buffer.h"

#include <QFileInfo>

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr int64_t SAVE_CHUNK = int64_t(1) << 20;
constexpr int64_t SAVE_FLUSH_STEP = int64_t(32) << 20;
const NoDestructor<QString> kTempSuffixStorage(QStringLiteral("$CV.TMP"));
const QString& kTempSuffix = *kTempSuffixStorage;
// How long a save that runs on the window's thread waits for another save
// of the same file before it goes on without taking turns.
constexpr auto INLINE_LOCK_WAIT = std::chrono::seconds(5);

QString Translated(const char* english)
{
    return CGlobalComponent::TranslateText(QString::fromUtf8(english));
}

// The turn a save holds among saves of the same file (LockForReplace),
// from the last look to the rename or through a write in place. It is
// given up before any message, so another save of the file never waits on
// the user.
class CSaveTurn;
thread_local CSaveTurn* t_pTurn = nullptr;

class CSaveTurn {
public:
    CSaveTurn() : m_pOuter(t_pTurn) { t_pTurn = this; }
    ~CSaveTurn() { t_pTurn = m_pOuter; }
    CSaveTurn(const CSaveTurn&) = delete;
    CSaveTurn& operator=(const CSaveTurn&) = delete;

    void Hold(ScopedFd fd) { m_fd = std::move(fd); }
    static void ReleaseAll()
    {
        for (CSaveTurn* p = t_pTurn; p; p = p->m_pOuter)
            p->m_fd.reset();
    }

private:
    ScopedFd m_fd;
    CSaveTurn* m_pOuter;
};

void ShowError(const QString& text)
{
    CSaveTurn::ReleaseAll();
    ShowMessageBox(text, MB_OK | MB_ICONERROR);
}

void ShowWarning(const QString& text)
{
    CSaveTurn::ReleaseAll();
    ShowMessageBox(text, MB_OK | MB_ICONWARNING);
}

// The system's text for err, as a sentence of a message.
QString ReasonOf(int err)
{
    ErrnoKeeper keep;
    errno = err;
    QString reason;
    GetLastErrorText(reason);
    return AsSentence(reason);
}

QByteArray Name(const QString& path)
{
    return PathToNative(path);
}

}  // namespace

// Where a save of a path writes, its links resolved as the save resolves
// them itself: path, or the file its links lead to.
struct LocalSaveTarget {
    QString path;
    // A link not followed (see MayFollowLink); empty when none.
    QString refused;
    // The links lead round in a loop.
    bool bLoop = false;
    // The folder the file lies in as the walk reached it (each part opened
    // without following a link), and the file's name there: what the save
    // makes, renames and writes is looked up there, so a link put in place
    // of a folder of the path after the walk is never followed. Invalid
    // where the walk could not open it (a folder of the path is missing):
    // the save then goes by path, and fails as named.
    ScopedFd folder;
    QByteArray name;

    // The folder for the *at calls, and the name there.
    int At() const { return folder.valid() ? folder.get() : AT_FDCWD; }
    QByteArray Here() const { return folder.valid() ? name : PathToNative(path); }
    // The folder's descriptor for the file helpers, -1 when there is none.
    int Dir() const { return folder.valid() ? folder.get() : -1; }
    // The file there now (a link not followed).
    bool Stat(struct stat& st) const
    {
        return ::fstatat(At(), Here().constData(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    }
    FileStamp Stamp() const
    {
        struct stat st;
        return Stat(st) ? StampOfStat(st) : FileStamp();
    }
    // Opens the file there (never through a link, never waiting for a
    // lease another program holds on it).
    int Open(int flags) const
    {
        return ::openat(At(), Here().constData(), flags | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    }
};

namespace {

// A folder's descriptor for the walk: no link followed, no read access
// needed.
int OpenFolderAt(int at, const char* name)
{
    return ::openat(at, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// The system's rule for links in a sticky folder everyone may write (as
// /tmp): one is followed only when it is the user's own or the folder
// owner's, so that no other user decides where the user's file goes. The
// save walks links itself, so it applies the rule whatever the machine's
// setting.
bool MayFollowLink(int folder, const struct stat& link)
{
    struct stat dir;
    if (::fstat(folder, &dir) != 0)
        return false;
    if ((dir.st_mode & (S_ISVTX | S_IWOTH)) != (S_ISVTX | S_IWOTH))
        return true;
    return link.st_uid == ::geteuid() || link.st_uid == dir.st_uid;
}

// Whether any part of parts names something (neither empty nor ".").
bool NamesMore(const QList<QByteArray>& parts)
{
    return std::any_of(parts.begin(), parts.end(), [](const QByteArray& p) { return !p.isEmpty() && p != "."; });
}

// A symbolic link is saved to the file it points to; anything else as named.
// A link whose file is gone is saved to the name it holds, which the save
// makes, as the link asks (also through a chain of links). Each link on
// the way, of a folder too, is looked at before it is followed. The walk
// goes through descriptors of the folders it passes, each opened without
// following a link, and ends with the descriptor of the file's folder.
void WalkToTarget(const QString& path, LocalSaveTarget& result)
{
    result = LocalSaveTarget();
    const QByteArray name = Name(path);
    QByteArray done;
    ScopedFd cur;
    if (!name.startsWith('/')) {
        std::unique_ptr<char, decltype(&std::free)> cwd(::getcwd(nullptr, 0), &std::free);
        if (!cwd) {
            result.path = path;
            return;
        }
        done = cwd.get();
        if (done == "/")
            done.clear();
        cur.reset(OpenFolderAt(AT_FDCWD, "."));
    } else {
        cur.reset(OpenFolderAt(AT_FDCWD, "/"));
    }
    struct stat st;
    const bool bLink = ::lstat(name.constData(), &st) == 0 && S_ISLNK(st.st_mode);
    QList<QByteArray> todo = name.split('/');
    // The kernel follows at most 40 links.
    int nHops = 0;
    while (!todo.isEmpty()) {
        const QByteArray part = todo.takeFirst();
        if (part.isEmpty() || part == ".")
            continue;
        if (part == "..") {
            // done holds no link, so its parent is its text's.
            done.truncate(std::max<qsizetype>(done.lastIndexOf('/'), 0));
            if (cur.valid())
                cur.reset(OpenFolderAt(cur.get(), ".."));
            continue;
        }
        const QByteArray next = done + '/' + part;
        const bool bLast = !NamesMore(todo);
        if (!cur.valid() || ::fstatat(cur.get(), part.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            // Nothing there: the rest is made, or fails, as named.
            done = next;
            for (const QByteArray& rest : todo)
                if (!rest.isEmpty())
                    done += '/' + rest;
            if (bLast && cur.valid()) {
                result.folder = std::move(cur);
                result.name = part;
            }
            break;
        }
        if (!S_ISLNK(st.st_mode)) {
            done = next;
            if (bLast) {
                result.folder = std::move(cur);
                result.name = part;
                break;
            }
            cur.reset(OpenFolderAt(cur.get(), part.constData()));
            continue;
        }
        if (++nHops > 40) {
            result.bLoop = true;
            return;
        }
        if (!MayFollowLink(cur.get(), st)) {
            result.refused = PathFromNative(next);
            return;
        }
        QByteArray link(PATH_MAX, '\0');
        const ssize_t n = ::readlinkat(cur.get(), part.constData(), link.data(), size_t(link.size()));
        if (n <= 0 || n >= link.size()) {
            result.path = path;
            result.folder.reset();
            return;
        }
        link.truncate(n);
        if (link.startsWith('/')) {
            done.clear();
            cur.reset(OpenFolderAt(AT_FDCWD, "/"));
        }
        todo = link.split('/') + todo;
    }
    // A path whose last part is no link is saved under its own name.
    result.path = bLink ? PathFromNative(done.isEmpty() ? QByteArray("/") : done) : path;
}

// The file a save of path writes, where its check is not the point (a
// comparison): a path that leads nowhere stands for itself.
QString ResolveTarget(const QString& path)
{
    LocalSaveTarget target;
    WalkToTarget(path, target);
    return target.path.isEmpty() ? path : target.path;
}

// The file a save of path writes (messages name shown); false after the
// message when its links are not followed.
bool SaveTargetOf(const QString& path, const QString& shown, LocalSaveTarget& target)
{
    WalkToTarget(path, target);
    if (!target.refused.isEmpty()) {
        ShowError(CvFormat(Translated("\"%s\" could not be saved: \"%s\" is a link another user made in a folder "
                                      "everyone may write, so it is not followed. Nothing was written."),
                           {shown, target.refused}));
        return false;
    }
    if (target.bLoop) {
        ShowError(CvFormat(Translated("\"%s\" could not be saved: its links lead round in a loop. Nothing was "
                                      "written."),
                           {shown}));
        return false;
    }
    return true;
}

// Whether two paths lead to one file: the same name, or other names of it
// (a hard link, a symbolic link).
bool IsSameFile(const QString& a, const QString& b)
{
    const QString ra = ResolveTarget(a);
    const QString rb = ResolveTarget(b);
    if (ra == rb)
        return true;
    struct stat sa, sb;
    return ::stat(Name(ra).constData(), &sa) == 0 && ::stat(Name(rb).constData(), &sb) == 0 && sa.st_dev == sb.st_dev
           && sa.st_ino == sb.st_ino;
}

// After a save over an existing file: tells the user when its owner or
// group could not be kept (the new file then belongs to the saving user),
// naming only what was lost.
void ReportLostOwner(const QString& shownPath, const QString& target, const struct stat& old,
                     const QStringList& lostAttributes)
{
    if (!lostAttributes.isEmpty())
        ShowMessageBox(CvFormat(Translated("\"%s\" was saved, but its extended attributes %s could not be kept."),
                                {shownPath, AttributeNames(lostAttributes)}),
                       MB_OK | MB_ICONWARNING);
    struct stat now;
    if (::stat(Name(target).constData(), &now) != 0)
        return;
    const bool bOwner = now.st_uid != old.st_uid;
    const bool bGroup = now.st_gid != old.st_gid;
    if (!bOwner && !bGroup)
        return;
    const char* text = bOwner && bGroup ? "\"%s\" was saved, but its owner and group could not be kept."
                       : bOwner         ? "\"%s\" was saved, but its owner could not be kept."
                                        : "\"%s\" was saved, but its group could not be kept.";
    ShowMessageBox(CvFormat(Translated(text), {shownPath}), MB_OK | MB_ICONWARNING);
}

// Whether the effective user belongs to group gid.
bool InGroup(gid_t gid)
{
    if (gid == ::getegid())
        return true;
    const int n = ::getgroups(0, nullptr);
    std::vector<gid_t> groups(size_t(std::max(n, 0)));
    const int nGot = n > 0 ? ::getgroups(n, groups.data()) : 0;
    return std::find(groups.begin(), groups.begin() + std::max(nGot, 0), gid) != groups.begin() + std::max(nGot, 0);
}

// Whether a save writes the existing regular file target (stat st) in
// place rather than renaming a new file over it: where the rename would
// lose what the user has: other names of the file (they would keep the old
// text), a folder that refuses new files, a sticky folder where only the
// file's owner or the folder's may rename it, or an owner, group or mode a
// new file of this process could not take.
bool WritesInPlace(const LocalSaveTarget& target, const struct stat& st)
{
    if (!S_ISREG(st.st_mode))
        return false;
    if (st.st_nlink > 1 || !FolderWritable(target.path, target.Dir()))
        return true;
    // What the process may do, not who it is: root in a service or a
    // container may lack the rights to pass the rules below.
    const uid_t me = ::geteuid();
    struct stat folder;
    const bool bFolder = target.folder.valid() ? ::fstat(target.folder.get(), &folder) == 0
                                               : ::stat(Name(FolderOf(target.path)).constData(), &folder) == 0;
    if (bFolder && (folder.st_mode & S_ISVTX) && st.st_uid != me && folder.st_uid != me
        && !HasCapability(CAP_FOWNER))
        return true;
    if (st.st_uid == me)
        return !InGroup(st.st_gid) && !HasCapability(CAP_CHOWN);
    // Another user's file: a new file is given away only by a process
    // that may, and that may then still set its mode and list.
    return !HasCapability(CAP_CHOWN) || !HasCapability(CAP_FOWNER);
}

// The waiting-progress dialog of this save's own worker; null when the save
// runs inline or as part of another job, whose dialog it leaves alone.
thread_local CWaitingProgress* t_pSaveProgress = nullptr;
// Its task text, shown again after a wait for another save.
CV_THREAD_LOCAL(QString t_strSaveTask);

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

// The progress of a copy the save makes: shown, and (bStoppable) ended by
// the user's Stop. Past the point of no return nothing stops it, not even
// the program-wide flag another job's Stop raises.
CopyProgress SaveCopyProgress(bool bStoppable)
{
    return [bStoppable](int64_t nTotal, int64_t nDone) {
        if (nDone == 0)
            BeginProgress(nTotal);
        else
            ReportProgress(nDone);
        return !bStoppable || GoOn();
    };
}

// A save failure names the file being saved, the step that failed and the
// reason (the system's text when none is given); a save the user stopped
// shows nothing.
void ShowSaveError(const QString& file, const QString& step, const QString& strReason = QString())
{
    if (errno == ECANCELED)
        return;
    ErrnoKeeper keep;
    QString reason = strReason;
    if (reason.isEmpty())
        GetLastErrorText(reason);
    ShowError(CvFormat(Translated("\"%s\" could not be saved: %s. %s"), {file, step, AsSentence(reason)}));
}

// Whether a write would clear anything of what the file had (its set-id
// bits, its capabilities).
bool ClearsOnWrite(const ClearedByWrite& was)
{
    return was.bCapability || (was.nMode & (S_ISUID | S_ISGID)) != 0;
}

// The reason an open of the user's file failed, where the system's text
// would not say it: another program's lease refuses the open at once.
QString LeaseReason()
{
    return errno == EWOULDBLOCK ? Translated("Another program holds a lease on it.") : QString();
}

QString Step(const char* english, const QString& file)
{
    return CvFormat(Translated(english), {file});
}

// Steps of a save, by the folder the new file is made in: the save's own
// temporary file is nothing the user knows of.
QString CreateStep(const QString& folder)
{
    return Step("no new file could be made in \"%s\"", folder);
}

QString WriteStep(const QString& folder)
{
    return Step("the text could not be written into a new file in \"%s\"", folder);
}

QString EncryptStep(const QString& folder)
{
    return Step("the text could not be encrypted into a new file in \"%s\"", folder);
}

QString BackupStep(const QString& file)
{
    return Step("the old version of \"%s\" could not be kept", file);
}

// Streams exactly the buffer's length into fd from where its position
// stands, piece by piece: bytes in memory are written from where they lie,
// bytes of a file are copied inside the kernel (no trip through the
// process) where it can and the file holds them as they are, else read
// into one chunk (through the file's reader: an encrypted one) and
// written. Writeback of
// what is written is started as the save goes on, so the closing fsync
// does not have to flush the whole file at once (bFlush: a file that will
// be flushed). The copy reports its progress and (bStoppable) stops on the
// user's Stop (ECANCELED). False with errno set.
bool StreamBuffer(CDynamicBuffer* pBuffer, int fd, bool bFlush, bool bStoppable)
{
    CReadBuffer chunk;
    const int64_t nTotal = pBuffer->GetTotalLength();
    const std::vector<CDynamicBuffer::struPieceSpan> spans = pBuffer->GetPieceSpans();
    bool bKernel = true;
    const off_t nStart = ::lseek(fd, 0, SEEK_CUR);
    if (nStart < 0)
        return false;
    int64_t nOut = 0;
    int64_t nFlushed = 0;
    auto advance = [&](int64_t n) {
        nOut += n;
        if (bFlush && nOut - nFlushed >= SAVE_FLUSH_STEP) {
            // Only a hint: the fsync at the end reports any failure.
            ::sync_file_range(fd, nStart + nFlushed, nOut - nFlushed, SYNC_FILE_RANGE_WRITE);
            nFlushed = nOut;
        }
        ReportProgress(nOut);
    };
    auto goOn = [bStoppable] { return !bStoppable || GoOn(); };
    BeginProgress(nTotal);
    for (const CDynamicBuffer::struPieceSpan& span : spans) {
        const struNodeBlock* p = span.m_pBlock;
        const int64_t nLength = std::min(p->m_nLength, nTotal - span.m_nOffset);
        if (nLength <= 0)
            break;
        if (!(p->m_nFlags & nIS_FILE_MAPPING_BLOCK)) {
            for (int64_t k = 0; k < nLength;) {
                const int64_t n = std::min(SAVE_CHUNK, nLength - k);
                if (!goOn() || !WriteAll(fd, p->m_pData + k, static_cast<size_t>(n)))
                    return false;
                k += n;
                advance(n);
            }
            continue;
        }
        const bool bRaw = pBuffer->PieceReadsRaw(p);
        for (int64_t k = 0; k < nLength;) {
            if (!goOn())
                return false;
            ssize_t n = 0;
            if (bRaw) {
                n = CopyStep(pBuffer->FileOfPiece(p), p->m_nFileOffset + k, fd, nStart + nOut, nLength - k, bKernel,
                             chunk);
            } else {
                if (!chunk && !chunk.Allocate(size_t(SAVE_CHUNK)))
                    return false;
                n = pBuffer->ReadPieceBytes(p, chunk.Get(), size_t(std::min(int64_t(chunk.Size()), nLength - k)),
                                            p->m_nFileOffset + k);
                if (n > 0 && !WriteAll(fd, chunk.Get(), size_t(n)))
                    return false;
            }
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

// close() of a file the save wrote, which a network file system may fail
// late; with the save's Close fault.
bool CloseWritten(ScopedFd& fd)
{
    if (SaveFault(SaveCall::Close) != 0) {
        ErrnoKeeper keep;
        fd.reset();
        return false;
    }
    return fd.close();
}

// Holds the file a save is about to replace, so that the rename only takes
// its name: freeing its blocks and cached pages (most of a second for a few
// GiB) is left to a thread of its own once the save is done.
class CFreeReplacedLater {
public:
    explicit CFreeReplacedLater(const LocalSaveTarget& target)
    {
        ScopedFd fd(target.Open(O_RDONLY));
        struct stat st;
        if (fd.valid() && ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= (int64_t(64) << 20))
            m_fd = std::move(fd);
    }
    ~CFreeReplacedLater()
    {
        if (!m_fd.valid())
            return;
        // No thread to be had: the close is done here, slow as it may be.
        try {
            std::thread([fd = m_fd.get()] { ::close(fd); }).detach();
            m_fd.release();
        } catch (const std::system_error&) {
        }
    }
    CFreeReplacedLater(const CFreeReplacedLater&) = delete;
    CFreeReplacedLater& operator=(const CFreeReplacedLater&) = delete;

private:
    ScopedFd m_fd;
};

QString WaitingText(const QString& shown)
{
    return CvFormat(Translated("Waiting for another save of \"%s\" to finish"), {shown});
}

// Waits for the turn of this save among saves of the same file (see
// LockForReplace) and holds it in turn. A turn another save holds is
// waited for as long as the user does not stop, with the progress saying
// so: on the save's worker in its own dialog, on the window's thread in a
// dialog of the wait's own. Without any dialog (a save inside another
// job) a few seconds, then the save goes on without it. False with errno
// ECANCELED when stopped.
bool TakeTurn(CSaveTurn& turn, const LocalSaveTarget& file, const QString& shown)
{
    const int at = file.At();
    const QByteArray here = file.Here();
    const QString& target = file.path;
    ScopedFd lock = LockForReplace(at, here, target, [] { return false; });
    if (lock.valid() || errno != ECANCELED) {
        turn.Hold(std::move(lock));
        return true;
    }
    if (t_pSaveProgress) {
        t_pSaveProgress->SetTaskText(WaitingText(shown));
        lock = LockForReplace(at, here, target, [] { return GoOn(); });
        const int nError = errno;
        t_pSaveProgress->SetTaskText(t_strSaveTask);
        if (!lock.valid() && nError == ECANCELED) {
            errno = ECANCELED;
            return false;
        }
    } else if (CEditProgressRunner* pRunner = GetEditProgressRunner();
               pRunner && !g_bWaitingProgressReady.load() && !CEditJobStopOffer::Question().isEmpty()) {
        int nError = 0;
        pRunner->Run(nullptr, WaitingText(shown), 0, [&] {
            CWaitingProgress* pProgress = g_pWaitingProgress.load();
            lock = LockForReplace(at, here, target, [pProgress] {
                return !(pProgress ? pProgress->WaitForStopAnswer() : IsCancelRequested() != 0);
            });
            nError = errno;
        });
        if (!lock.valid() && nError == ECANCELED) {
            errno = ECANCELED;
            return false;
        }
    } else {
        const auto deadline = std::chrono::steady_clock::now() + INLINE_LOCK_WAIT;
        bool bTimedOut = false;
        lock = LockForReplace(at, here, target, [&] {
            if (IsCancelRequested())
                return false;
            bTimedOut = std::chrono::steady_clock::now() >= deadline;
            return !bTimedOut;
        });
        if (!lock.valid() && !bTimedOut && errno == ECANCELED)
            return false;
    }
    turn.Hold(std::move(lock));
    return true;
}

// Takes the save's turn and passes its point of no return. The stop
// question holds a save at that point until it is answered, and the turn
// is not kept across a question: given up, and taken again after it. False
// with errno ECANCELED when stopped.
bool TakeTurnPastPointOfNoReturn(CSaveTurn& turn, bool bTake, const LocalSaveTarget& target, const QString& shown)
{
    for (;;) {
        if (bTake && !TakeTurn(turn, target, shown))
            return false;
        if (!t_pSaveProgress)
            return GoOn();
        // Whether the question is up and the pass are one step: a Stop
        // between them would hold the turn while it is asked.
        switch (t_pSaveProgress->TryPassPointOfNoReturn()) {
        case CStopGate::Pass::Passed:
            return true;
        case CStopGate::Pass::Stopped:
            errno = ECANCELED;
            return false;
        case CStopGate::Pass::Asked:
            break;
        }
        CSaveTurn::ReleaseAll();
        if (!GoOn())
            return false;
    }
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

// The backup a Save keeps of the file at path before it replaces it, in
// two steps: Prepare makes it under a free name beside its place (a hard
// link, a copy where linking fails), Commit renames it over the old backup
// once the save's last look found the file as it was. A backup never
// committed is removed.
class CBackup {
public:
    // False with errno set.
    bool Prepare(const LocalSaveTarget& file);
    // False with errno set where the backup could not take its name (a
    // folder there, another user's file in a sticky folder): once the new
    // text has the file's name it is the only whole old version, so it
    // stays under the name it was made under (Kept()), off TEMP.DATA.
    // FlushError(): it took its name, but its folder's flush failed.
    bool Commit()
    {
        if (!m_file.IsMade() || m_file.RenameOver(m_strWhere, SaveCall::BackupRename))
            return true;
        // A name that no longer holds it (ESTALE) has nothing to keep.
        ErrnoKeeper keep;
        if (m_file.IsOwnName())
            m_strKept = m_file.Leave();
        return false;
    }
    int FlushError() const { return m_file.FlushError(); }
    // Where a backup that could not take its name is, else empty.
    const QString& Kept() const { return m_strKept; }
    // Made as a link, which moved the change time of the file, not its
    // bytes: the file's stamp just after the link, else not known.
    const FileStamp& StampAfterLink() const { return m_stampLinked; }
    // The backup's name, for the message.
    const QString& Where() const { return m_strWhere; }
    // What a copy could not take of the file; null for a link (the file
    // itself) or no backup.
    const Likeness* Copied() const { return m_bCopied ? &m_got : nullptr; }

private:
    CFileBeside m_file;
    QString m_strWhere;
    QString m_strKept;
    FileStamp m_stampLinked;
    Likeness m_got;
    bool m_bCopied = false;
};

bool CBackup::Prepare(const LocalSaveTarget& file)
{
    const QString& path = file.path;
    const int nOption = g_nBackupOption;
    // The backup's folder: the file's own as the walk reached it, else the
    // backup folder by its path.
    int dirFd = -1;
    if (nOption == BACKUP_ADD_BAK) {
        m_strWhere = path + QStringLiteral(".BAK");
        dirFd = file.Dir();
    } else if (nOption == BACKUP_TO_DIR) {
        const QString folder = BackupFolder();
        m_strWhere = folder + u'/' + path.mid(path.lastIndexOf(u'/') + 1);
        ::mkdir(Name(folder).constData(), 0700);
        // The new version simply replaces a file in the backup folder.
        if (LiesIn(path, folder))
            return true;
    } else {
        return true;
    }
    if (SaveFault(SaveCall::Link) == 0 && m_file.LinkFrom(path, m_strWhere, QString(), true, file.Dir(), dirFd)) {
        m_stampLinked = StampOfOpenFile(m_file.Fd());
        return true;
    }
    struct stat st;
    bool bNoRoom = false;
    ScopedFd src(file.Open(O_RDONLY));
    // Past the point of no return: the copy is not stopped. A clone where
    // it can be, else a copy once its room is checked.
    m_bCopied = src.valid() && ::fstat(src.get(), &st) == 0
                && KeepCopy(src.get(), st, m_strWhere, QString(), m_file, bNoRoom, {}, true, dirFd, &m_got);
    return m_bCopied;
}

// After a save that kept a backup by copying the file: names what the copy
// could not take of it (a backup folder on a file system without user
// attributes, an owner or group the process may not give, and the access
// list that goes with the group), so the backup opens to no one new.
void ReportBackupLikeness(const QString& shown, const QString& backup, const Likeness* pGot)
{
    if (!pGot || (pGot->bOwner && pGot->bGroup && pGot->lost.isEmpty()))
        return;
    QStringList what;
    if (!pGot->bOwner || !pGot->bGroup)
        what << Translated(!pGot->bOwner && !pGot->bGroup ? "its owner and group"
                           : !pGot->bOwner                 ? "its owner"
                                                           : "its group");
    if (!pGot->lost.isEmpty())
        what << CvFormat(Translated("its extended attributes %s"), {AttributeNames(pGot->lost)});
    CSaveTurn::ReleaseAll();
    ShowMessageBox(CvFormat(Translated(pGot->bOwnerOnly
                                           ? "\"%s\" was saved, but its backup \"%s\" could not keep %s, so it opens "
                                             "to its owner alone."
                                           : "\"%s\" was saved, but its backup \"%s\" could not keep %s."),
                            {shown, backup, what.join(Translated(" or "))}),
                   MB_OK | MB_ICONWARNING);
}

// Where the old content of a file is kept while it is written in place:
// the backup the settings ask for (never a link: the file itself is about
// to be written), else beside it, else (a folder the user may not write) in
// the backup folder. The copy is made beside m_strBeside under a free name
// (in m_nDir, the file's folder, when it is made beside the file); a
// backup is then renamed to m_strBackup and stays.
struct KeptPlace {
    QString m_strBeside;
    QString m_strBackup;
    int m_nDir = -1;
};

KeptPlace KeptContentPlace(const LocalSaveTarget& target)
{
    const QString& path = target.path;
    const QString name = path.mid(path.lastIndexOf(u'/') + 1);
    const QString backupFolder = BackupFolder();
    const bool bWritable = FolderWritable(path, target.Dir());
    if (g_nBackupOption == BACKUP_ADD_BAK && bWritable)
        return {path + QStringLiteral(".BAK"), path + QStringLiteral(".BAK"), target.Dir()};
    if (g_nBackupOption == BACKUP_TO_DIR && !LiesIn(path, backupFolder)) {
        ::mkdir(Name(backupFolder).constData(), 0700);
        return {backupFolder + u'/' + name, backupFolder + u'/' + name, -1};
    }
    if (bWritable)
        return {path, QString(), target.Dir()};
    ::mkdir(Name(backupFolder).constData(), 0700);
    return {backupFolder + u'/' + name, QString(), -1};
}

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

void ReportUnfinishedSaves()
{
    for (const UnfinishedSave& save : TakeUnfinishedSaves())
        ShowMessageBox(CvFormat(Translated("\"%s\" may be incomplete: a save that wrote it in place was cut short. "
                                           "Its previous content is kept in \"%s\"."),
                                {save.target, save.kept}),
                       MB_OK | MB_ICONWARNING);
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
            Reporting(CWaitingProgress* p, const QString& strTask)
            {
                t_pSaveProgress = p;
                t_strSaveTask = strTask;
            }
            ~Reporting() { t_pSaveProgress = nullptr; }
        } reporting(std::this_thread::get_id() != starter ? g_pWaitingProgress.load() : nullptr, strTask);
        fnWork();
    };
    const CEditJobStopOffer stop(QStringLiteral("Do you want to stop saving?"));
    if (pView->RunLongJob(strTask, nBytes, job))
        pView->RefreshAfterJob();
}

bool CVorlindelDoc::SaveEncrypts() const
{
    return !m_bSaveAsNonEncrypted && (m_bSaveAsEncrypted || m_bEncrypted);
}

CVorlindelDoc::SaveAsScope::~SaveAsScope()
{
    m_doc.m_bSaveAsEncrypted = 0;
    m_doc.m_bSaveAsNonEncrypted = 0;
    m_doc.m_bAcceptRewritten = 0;
}

void CVorlindelDoc::CommitSaveForm()
{
    m_bEncrypted = SaveEncrypts() ? 1 : 0;
    m_bSaveAsEncrypted = 0;
    m_bSaveAsNonEncrypted = 0;
}

bool CVorlindelDoc::WriteText(int fd, bool bFlush, bool bStoppable, const QString& folder, QString& strStep,
                              QString& strReason)
{
    strReason.clear();
    if (!SaveEncrypts()) {
        strStep = WriteStep(folder);
        return StreamBuffer(m_pBuffer, fd, bFlush, bStoppable) && (!bFlush || SyncFd(fd));
    }
    // The text is encrypted as it is read from the document, straight into
    // the new file: no plain copy is written anywhere, and a save needs no
    // room outside the target's own file system.
    strStep = EncryptStep(folder);
    const int64_t nTotal = m_pBuffer->GetTotalLength();
    const std::vector<CDynamicBuffer::struPieceSpan> spans = m_pBuffer->GetPieceSpans();
    CReadBuffer block{size_t(SAVE_CHUNK)};
    if (!block)
        return false;
    auto read = [&](unsigned char* pDest, int64_t nOffset, int64_t nCount) {
        if (bStoppable && !GoOn())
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
            block.Get(), SAVE_CHUNK, &bFailed);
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
    const int nFault = SaveFault(SaveCall::Encrypt);
    QString error;
    if (nFault != 0 || CAESEncrypt::EncryptInto(fd, nTotal, read, m_strPassword, error) != 1) {
        ErrnoKeeper keep;
        if (nFault != 0)
            keep.saved = nFault;
        else if (errno != ECANCELED)
            strReason = error;
        return false;
    }
    strStep = WriteStep(folder);
    return !bFlush || SyncFd(fd);
}

int CVorlindelDoc::WriteBufferToFile(const QString& path, const struct stat* pLike, const QString& strShown)
{
    const QString shown = strShown.isEmpty() ? path : strShown;
    if (!m_pBuffer) {
        errno = EINVAL;
        ShowSaveError(shown, WriteStep(FolderOf(path)));
        return 0;
    }
    // A file of this process's own, made for this write (the upload file
    // of a remote save): it is written afresh, never through a link.
    ScopedFd fd(::open(Name(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                       0600));
    if (fd.valid() && pLike) {
        KeepOwner(fd.get(), *pLike);
        if (::fchmod(fd.get(), pLike->st_mode & 07777) != 0)
            fd.reset();
    }
    if (!fd.valid()) {
        ShowSaveError(shown, CreateStep(FolderOf(path)));
        return 0;
    }
    QString step, reason;
    if (!WriteText(fd.get(), pLike != nullptr, true, FolderOf(path), step, reason) || !fd.close()) {
        ErrnoKeeper keep;
        fd.reset();
        ::unlink(Name(path).constData());
        errno = keep.saved;
        ShowSaveError(shown, step, reason);
        return 0;
    }
    return 1;
}

FileChange CVorlindelDoc::TextFileChange(QString* pName, bool bAsAccepted) const
{
    if (!m_bMapped || m_hFile < 0 || !m_pBuffer)
        return FileChange::None;
    // A file saved away from stays as the text of other versions; the text
    // may read it again after an undo.
    QString name = m_pBuffer->ChangedEarlierFile();
    FileChange change = name.isEmpty() ? FileChange::None : FileChange::Rewritten;
    if (change == FileChange::None && !m_bTempCopy) {
        if (!m_stampBound.IsKnown())
            change = StampOfOpenFile(m_hFile).IsKnown() ? FileChange::None : FileChange::Rewritten;
        else
            change = CompareWithBound(m_hFile, m_stampBound, m_sampleBound);
        name = m_strMappedPath;
    }
    // The user agreed to save such a text under another name.
    if (change == FileChange::Rewritten && bAsAccepted && m_bAcceptRewritten)
        change = FileChange::None;
    if (pName)
        *pName = change == FileChange::None ? QString() : name;
    return change;
}

int CVorlindelDoc::ReadFileChanged() const
{
    return ChangedReadFile().isEmpty() ? 0 : 1;
}

QString CVorlindelDoc::ChangedReadFile() const
{
    QString name;
    return TextFileChange(&name) == FileChange::Rewritten ? name : QString();
}

void CVorlindelDoc::KeepBoundStampAfterSave()
{
    // The save's own rename, link or unlink moved the change time of the
    // file the text reads; its bytes are as they were.
    if (m_bMapped && !m_bTempCopy && m_hFile >= 0 && m_stampBound.IsKnown()
        && CompareWithBound(m_hFile, m_stampBound, m_sampleBound) != FileChange::Rewritten)
        m_stampBound = StampOfOpenFile(m_hFile);
}

void CVorlindelDoc::ReadFromSavedFile(const QString& target, const FileStamp& written)
{
    if (!m_bMapped || m_bTempCopy || m_hFile < 0 || !m_pBuffer || !written.IsKnown() || ReadFileChanged())
        return;
    const int fd = ::open(Name(target).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    // The save wrote the text byte for byte, so the text's pieces find
    // their bytes there; unless another program has written it since.
    // Pieces only other versions use go on reading the old file, which the
    // buffer keeps open and checks before it shows them: against the file
    // as the text was bound to it, so a change made before is not taken
    // for its bytes.
    const FileStamp now = StampOfOpenFile(fd);
    // An encrypted file is read through its decryption (CBC decrypts from
    // any block): the document then needs neither a plain copy nor the
    // plain file it was saved from.
    std::shared_ptr<const CFileReader> pReader;
    int64_t nText = -1;
    if (m_bEncrypted && now == written)
        pReader = CAESEncrypt::MakeDecryptingReader(fd, m_strPassword, &nText);
    if (!(now == written) || (m_bEncrypted && !pReader)
        || !m_pBuffer->MoveTextToFile(fd, m_strMappedPath, pReader, nText, m_stampBound, m_sampleBound)) {
        ::close(fd);
        return;
    }
    ::close(m_hFile);
    m_hFile = fd;
    m_hMapping = -1;
    m_strMappedPath = target;
    m_stampBound = now;
    m_sampleBound = SampleFile(fd, now.nSize);
}

int CVorlindelDoc::RefuseChangedFile(int bOwnFile)
{
    QString changed;
    // What the user agreed to for another name never goes over the file.
    const FileChange change = TextFileChange(&changed, !bOwnFile);
    if (change == FileChange::Rewritten) {
        // Bytes the text reads may now be another program's. They are never
        // written over that program's file as if they were the user's; the
        // user may still keep the edits under another name.
        if (bOwnFile) {
            ShowError(CvFormat(Translated("\"%s\" was changed by another program, and the document still reads its "
                                          "text from it, so its text may now hold that program's bytes. It is not "
                                          "saved over that file; use Save As to keep it under another name. Nothing "
                                          "was written."),
                               {changed}));
            return 1;
        }
        const int nAnswer = ShowMessageBox(
            CvFormat(Translated("\"%s\" was changed by another program, and the document still reads its text from "
                                "it, so its text may now hold that program's bytes. Save it under another name "
                                "anyway?"),
                     {changed}),
            MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2);
        if (nAnswer != IDYES)
            return 1;
        // For this Save As only.
        m_bAcceptRewritten = 1;
        return 0;
    }
    if (!bOwnFile || (change != FileChange::Grown && !FileChangedSinceRecorded()))
        return 0;
    // The user asked to save: the question is whether to write, never
    // whether to throw the edits away. A file that only grew (a log being
    // written) is asked about as any other change of it.
    const int nAnswer = ShowMessageBox(CvFormat(Translated("\"%s\" was changed by another program since it was "
                                                           "opened or last saved. Do you want to save over it?"),
                                                {m_strPath}),
                                       MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
    if (nAnswer != IDYES) {
        // Asked about: the activation does not ask again, the next Save does.
        GetFileLastWriteTime(m_strPath, m_stLastWrite);
        GetFileSize64(m_strPath, m_nFileSize);
        m_stampAsked = StampOfFile(m_strPath);
        return 1;
    }
    // Agreed once: the change is recorded, so neither activation nor the
    // save's own check asks about it again; the text's bytes are still
    // where the file was when it was bound.
    int bChanged = 0, bRemoved = 0;
    CheckChangedOnDisk(bChanged, bRemoved);
    RecordFileVersion(m_strPath);
    if (change == FileChange::Grown)
        m_stampBound = StampOfOpenFile(m_hFile);
    return 0;
}

bool CVorlindelDoc::IsRecordedFile(const struct stat& st) const
{
    const FileStamp now = StampOfStat(st);
    if (!m_stampFile.IsKnown() || now == m_stampFile)
        return true;
    ScopedFd fd(::open(Name(m_strPath).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    return fd.valid() && StampOfOpenFile(fd.get()) == now && IsRecordedVersion(fd.get(), m_stampFile, m_sampleFile);
}

void CVorlindelDoc::RecordSavedFile(const QString& target, const FileStamp& written)
{
    GetFileLastWriteTime(target, m_stLastWrite);
    GetFileSize64(target, m_nFileSize);
    // The file this save put in place, even should another program have
    // replaced it since: that change is then found by the next save.
    RecordFileVersion(target, written);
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

int CVorlindelDoc::WriteThroughNewFile(const LocalSaveTarget& file, const QString& shown, const struct stat* pOld,
                                       int bSave, FileStamp& written, QStringList& lost)
{
    const QString& target = file.path;
    const FileStamp before = pOld ? StampOfStat(*pOld) : FileStamp();
    const QString folder = FolderOf(target);
    // The new file is the save's own from the first byte: made under a
    // name nothing holds in the folder the walk reached, listed for
    // removal should the program die, and renamed over the target only
    // while its name still holds it. One that stands in for a file opens
    // to no one until it is like that file.
    CFileBeside temp;
    if (!temp.Create(target, kTempSuffix, true, pOld ? 0600 : 0666, file.Dir())) {
        ShowSaveError(shown, CreateStep(folder));
        return 0;
    }
    // Its owner, group and mode, who may read it (its access list) and
    // what is recorded with it come along; where the new file cannot take
    // them all, the file is written in place, which keeps them. They are
    // read through a descriptor that opens nothing (a file the user may
    // only write, or one another program holds a lease on): an attribute
    // that still cannot be read counts as one the new file cannot take.
    ClearedByWrite cleared;
    if (pOld) {
        ScopedFd old(::openat(file.At(), file.Here().constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (!old.valid() || !StampOfOpenFile(old.get()).IsSameFile(before)) {
            ShowChangedWhileSaving(shown);
            return 0;
        }
        Likeness got;
        if (!KeepLikeness(old.get(), *pOld, temp.Fd(), got))
            return -1;
        // Labels of the system's the user may not set are only told.
        lost = got.lost;
        cleared = WhatAWriteClears(old.get(), *pOld);
    }
    // Flushed, and its close() read, before it takes the name: a crash
    // then leaves the old content or the new under it, and a write a
    // network file system (or a full quota) fails only at the flush or the
    // close is a failed save, not a name holding part of the text.
    QString step, reason;
    if (!WriteText(temp.Fd(), true, true, folder, step, reason)) {
        ShowSaveError(shown, step, reason);
        return 0;
    }
    // The write cleared the set-id bits and the capabilities the new file
    // took: given back, and flushed again. A new file that cannot have its
    // bits again is not put in place; the file is written in place.
    if (pOld && ClearsOnWrite(cleared)) {
        if (!GiveBackWhatAWriteCleared(temp.Fd(), cleared, lost))
            return -1;
        if (!SyncFd(temp.Fd())) {
            ShowSaveError(shown, WriteStep(folder));
            return 0;
        }
    }
    // A descriptor of its own for the stamp after the rename.
    ScopedFd writtenFd(::fcntl(temp.Fd(), F_DUPFD_CLOEXEC, 0));
    if (!writtenFd.valid() || !temp.Close()) {
        ShowSaveError(shown, WriteStep(folder));
        return 0;
    }
    // Two saves of this file take turns from the last look to the rename:
    // the later one then finds the file changed, rather than both saying
    // they saved while the name holds one text.
    CSaveTurn turn;
    if (!TakeTurnPastPointOfNoReturn(turn, pOld != nullptr, file, shown))
        return 0;
    // The last look before anything is replaced: a file another program
    // wrote meanwhile (also the one the text was streamed from), or whose
    // owner, mode or attributes it changed (which move its change time),
    // is left as it is. It is taken again after the backup, which a whole
    // copy (on another file system) makes long, against the file as the
    // backup's own link left it.
    if (pOld && !(file.Stamp() == before)) {
        ShowChangedWhileSaving(shown);
        return 0;
    }
    CBackup backup;
    if (pOld && bSave && !backup.Prepare(file)) {
        ShowSaveError(shown, Step("its old version could not be kept as \"%s\"", backup.Where()));
        return 0;
    }
    const FileStamp expected = backup.StampAfterLink().IsKnown() ? backup.StampAfterLink() : before;
    if (pOld && !(file.Stamp() == expected)) {
        ShowChangedWhileSaving(shown);
        return 0;
    }
    if (const QString changed = ChangedReadFile(); !changed.isEmpty()) {
        ShowChangedWhileSaving(changed);
        return 0;
    }
    const CFreeReplacedLater replaced(file);
    // A name that was free is taken only while it still is: a file another
    // program (or another save) put there meanwhile is left as it is.
    if (!(pOld ? temp.RenameOver(target) : temp.MoveToFreeName(target))) {
        if (errno == ESTALE || (!pOld && errno == EEXIST)) {
            ShowChangedWhileSaving(shown);
            return 0;
        }
        // Nothing is left for the user to move: the new file goes, the old
        // one keeps the name.
        ErrnoKeeper keep;
        const QString left = (SaveFault(SaveCall::RemoveTemp) != 0 || !temp.Remove()) && errno != ENOENT
                                 ? temp.Leave()
                                 : QString();
        temp.Discard();
        errno = keep.saved;
        ShowSaveError(shown, Step("the new text could not take its name in \"%s\"", folder));
        if (!left.isEmpty())
            ShowError(Translated("Failed to delete file after failed SaveAs: ") + u'\n' + left);
        return 0;
    }
    // Taken after the rename, which moves the change time.
    written = StampOfOpenFile(writtenFd.get());
    // The backup replaces the old one only now: until the rename it named
    // the very file the name held, and a failed rename must leave the old
    // backup. A kill before this leaves the old backup, and the new one is
    // listed for removal.
    const bool bBackupNamed = backup.Commit();
    const int nBackupError = errno;
    // The text is saved: what is left is told, never a failure that would
    // have the user save again. A folder whose flush failed (a failing
    // disk, a full quota) leaves the names of this save to a crash.
    if (temp.FlushError())
        ShowWarning(CvFormat(Translated("\"%s\" was saved, but its folder \"%s\" could not be flushed to disk, so a "
                                        "crash may still undo the save. %s"),
                             {shown, folder, ReasonOf(temp.FlushError())}));
    if (!bBackupNamed && !backup.Kept().isEmpty()) {
        ShowWarning(CvFormat(Translated("\"%s\" was saved, but its old version could not be kept as \"%s\". %s It is "
                                        "kept as \"%s\"."),
                             {shown, backup.Where(), ReasonOf(nBackupError), backup.Kept()}));
    } else if (!bBackupNamed) {
        ShowWarning(CvFormat(Translated("\"%s\" was saved, but its old version could not be kept as \"%s\". %s"),
                             {shown, backup.Where(), ReasonOf(nBackupError)}));
    } else {
        // Said once where the save's own folder was named already.
        if (backup.FlushError() && !(temp.FlushError() && FolderOf(backup.Where()) == folder))
            ShowWarning(CvFormat(Translated("\"%s\" was saved, but the folder of its backup \"%s\" could not be "
                                            "flushed to disk, so a crash may still lose the backup. %s"),
                                 {shown, backup.Where(), ReasonOf(backup.FlushError())}));
        ReportBackupLikeness(shown, backup.Where(), backup.Copied());
    }
    if (!temp.OldName().isEmpty())
        ShowWarning(CvFormat(Translated("\"%s\" was saved, but the name \"%s\" its new text was written under "
                                        "could not be removed, so the file has two names. %s"),
                             {shown, temp.OldName(), ReasonOf(temp.OldNameError())}));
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

    LocalSaveTarget target;
    if (!SaveTargetOf(m_strPath, m_strPath, target))
        return 0;
    struct stat st;
    const bool bExists = target.Stat(st);
    // A link where the walk found none: put there since.
    if (bExists && S_ISLNK(st.st_mode)) {
        ShowChangedWhileSaving(m_strPath);
        return 0;
    }
    if (bExists && ((st.st_mode & 0222) == 0
                    || (::faccessat(target.At(), target.Here().constData(), W_OK, 0) != 0 && errno != ENOENT))) {
        ShowError(CvFormat(Translated("File \"%s\" is read-only."), {m_strPath}));
        return 0;
    }
    // The file the checks below keep is the one the user saves over: not
    // one another program (another save) put there since it was asked
    // about.
    if (bExists && !IsRecordedFile(st)) {
        ShowChangedWhileSaving(m_strPath);
        return 0;
    }
    // A file a new one renamed over it would not keep (its other names,
    // owner or group, a folder that refuses new files) is written in place.
    if (bExists && WritesInPlace(target, st))
        return SaveInPlace(pView, m_strPath, target, st);
    // Writing, the backup and the move read the whole text and copy whole
    // files: a large document does them on a worker. Text read in place
    // streams from the file it reads into the new file beside it; the
    // rename then leaves the old file without a name, and the document
    // goes on reading it through its descriptor. No copy of it is made.
    int nWritten = 0;
    FileStamp written;
    QStringList lost;
    RunSaveJob(pView, m_strPath,
               [&] { nWritten = WriteThroughNewFile(target, m_strPath, bExists ? &st : nullptr, 1, written, lost); });
    if (nWritten < 0)
        return SaveInPlace(pView, m_strPath, target, st);
    if (!nWritten)
        return 0;
    CommitSaveForm();
    KeepBoundStampAfterSave();
    pView->m_nSavedVersion = m_pBuffer->GetCurrentVersion();
    SendToWatchers(WM_REFRESH_TITLE);
    RecordSavedFile(target.path, written);
    if (bExists)
        ReportLostOwner(m_strPath, target.path, st, lost);
    return 1;
}

int CVorlindelDoc::SaveInPlace(CDocumentView* pView, const QString& shown, const LocalSaveTarget& file,
                              const struct stat& st)
{
    const QString& target = file.path;
    const FileStamp before = StampOfStat(st);
    const KeptPlace place = KeptContentPlace(file);
    const bool bBackup = !place.m_strBackup.isEmpty();
    // A .BAK asked for that the folder cannot take is not skipped unsaid.
    if (g_nBackupOption == BACKUP_ADD_BAK && !bBackup
        && ShowMessageBox(CvFormat(Translated("\"%s\" is written in place, and its backup \"%s\" cannot be made "
                                              "in its folder, which does not let new files be made. Save it without "
                                              "a backup?"),
                                   {shown, target + QStringLiteral(".BAK")}),
                          MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2)
               != IDYES)
        return 0;
    int nWritten = 0;
    FileStamp written;
    FileStamp putBack;
    Likeness keptLikeness;
    QStringList lostInPlace;
    bool bModeKept = true;
    RunSaveJob(pView, shown, [&] {
        // The old content is kept first, so that a failure or a kill while
        // the file is written leaves it recoverable. A file that cannot be
        // read for it (one the user may only write, or one another program
        // holds a lease on) is not written.
        ScopedFd src(file.Open(O_RDONLY));
        if (!src.valid() || !(StampOfOpenFile(src.get()) == before)) {
            if (src.valid())
                ShowChangedWhileSaving(shown);
            else
                ShowSaveError(shown, BackupStep(target), LeaseReason());
            return;
        }
        // An encrypted text is made first, as a ciphertext beside the kept
        // copy, so that its failure leaves the file untouched; its length
        // is then known for the room.
        CFileBeside cipher;
        if (SaveEncrypts()) {
            QString step, reason;
            if (!cipher.Create(place.m_strBeside, kTempSuffix, true, 0600, place.m_nDir)) {
                ShowSaveError(shown, CreateStep(FolderOf(place.m_strBeside)));
                return;
            }
            if (!WriteText(cipher.Fd(), false, true, FolderOf(place.m_strBeside), step, reason)) {
                ShowSaveError(shown, step, reason);
                return;
            }
        }
        const int64_t nNewSize = cipher.IsMade() ? StampOfOpenFile(cipher.Fd()).nSize : m_pBuffer->GetTotalLength();
        CFileBeside kept;
        bool bNoRoom = false;
        // Listed while it is made: a copy cut short by a kill goes at the
        // next start, the file not yet touched. It opens to no one the
        // file does not open to.
        if (!KeepCopy(src.get(), st, place.m_strBeside, QString(), kept, bNoRoom, SaveCopyProgress(true), true,
                      place.m_nDir, &keptLikeness)) {
            if (bNoRoom)
                ShowError(CvFormat(Translated("\"%s\" could not be saved: there is not enough room in \"%s\" to keep its "
                                              "old version before it is written in place."),
                                   {shown, FolderOf(place.m_strBeside)}));
            else
                ShowSaveError(shown, BackupStep(target));
            return;
        }
        // Two saves of this file take turns from the last look through the
        // whole write; the copy before needs no turn, since that look finds
        // any write made meanwhile.
        CSaveTurn turn;
        if (!TakeTurnPastPointOfNoReturn(turn, true, file, shown))
            return;
        if (!(file.Stamp() == before) || ReadFileChanged()) {
            ShowChangedWhileSaving(shown);
            return;
        }
        // What the write clears of the file (its set-id bits, its
        // capabilities) is given back after it, where the process may.
        const ClearedByWrite cleared = WhatAWriteClears(src.get(), st);
        QString keptName = kept.Path();
        // A copy listed as a temporary file, which the next start would
        // remove; a backup is not, once it has its name.
        const bool bListedAsTemp = kept.IsOnList() && !bBackup;
        if (bBackup) {
            if (!kept.RenameOver(place.m_strBackup, SaveCall::BackupRename)) {
                ShowSaveError(shown, BackupStep(target));
                return;
            }
            // A backup whose name a crash may lose is no keeping for a file
            // about to be written over: the file is left as it is.
            if (kept.FlushError()) {
                errno = kept.FlushError();
                ShowSaveError(shown, CvFormat(Translated("its old version was kept as \"%s\", but the folder \"%s\" "
                                                         "could not be flushed to disk, so nothing was written"),
                                              {place.m_strBackup, FolderOf(place.m_strBackup)}));
                return;
            }
            keptName = place.m_strBackup;
        }
        // Listed with the file it belongs to before a byte of the file is
        // written, in place of its entry as a temporary file, and off the
        // list when the save ends, whatever its end: a start that finds the
        // entry tells the user the file may be cut short and where its old
        // content is. Where it cannot be listed so while TEMP.DATA lists it
        // as a temporary file, the file is not written: the next start
        // would remove the copy, which may then hold the only whole old
        // text. One the list never took (a list that cannot be written at
        // all) or a backup stays whatever happens, and the save goes on.
        // (The copy, not the backup, goes with its name.)
        struct Unlist {
            QString path;
            ~Unlist()
            {
                if (!path.isEmpty())
                    UnregisterTempFile(path);
            }
        } unlistBackup{bBackup ? keptName : QString()};
        if ((SaveFault(SaveCall::ListKept) != 0 || ListKeptCopy(keptName, target, kept.Fd()) != 1)
            && bListedAsTemp) {
            ErrnoKeeper keep;
            QString reason;
            GetLastErrorText(reason);
            ShowError(CvFormat(Translated("\"%s\" could not be saved: the copy of its old version could not be "
                                          "recorded in \"%s\", which a start reads to tell of a save cut short. %s "
                                          "Nothing was written."),
                               {shown, TempListPath(), AsSentence(reason)}));
            return;
        }
        // Text read in place from this very file reads the kept copy from
        // now on: the same bytes at the same offsets.
        const FileStamp read = m_bMapped && !m_bTempCopy && m_hFile >= 0 ? StampOfOpenFile(m_hFile) : FileStamp();
        const bool bReadsTarget = read.IsSameFile(before);
        // So do older versions that read it from before a Save As, rather
        // than find it rewritten.
        const bool bEarlier = m_pBuffer && m_pBuffer->HoldsEarlierFile(before.nDev, before.nIno);
        if (bReadsTarget || bEarlier) {
            ScopedFd keptFd(SaveFault(SaveCall::Reopen) == 0 ? ::fcntl(kept.Fd(), F_DUPFD_CLOEXEC, 0) : -1);
            if (!keptFd.valid() || (bEarlier && !m_pBuffer->ReattachEarlierFile(before.nDev, before.nIno, keptFd.get()))
                || (bReadsTarget && !m_pBuffer->ReattachFile(keptFd.get()))) {
                ShowSaveError(shown, BackupStep(target));
                return;
            }
            if (bReadsTarget) {
                ::close(m_hFile);
                m_hFile = keptFd.release();
                m_stampBound = StampOfOpenFile(m_hFile);
            }
        }
        // Written into the file itself, so that every name keeps one
        // content. The room for its growth is taken before a byte is
        // written, and the file is written over from its start and cut to
        // its new length at the end (a cut first would give the reserved
        // blocks back).
        ScopedFd out(SaveFault(SaveCall::OpenInPlace) == 0 ? file.Open(O_WRONLY) : -1);
        if (!out.valid()) {
            // The file itself refused (append-only or immutable, or another
            // program's lease), not a folder or a new file.
            ShowSaveError(shown, Step("the file \"%s\" could not be opened for writing", target), LeaseReason());
            return;
        }
        int64_t nFree = -1;
        if (!ReserveRoom(out.get(), int64_t(st.st_size), nNewSize, &nFree)) {
            if (errno == ENOSPC)
                ShowError(CvFormat(Translated("\"%s\" could not be saved: writing it in place needs %I64d more bytes "
                                              "in \"%s\", which has %I64d bytes free. Nothing was written."),
                                   {shown, static_cast<long long>(nNewSize - int64_t(st.st_size)), FolderOf(target),
                                    static_cast<long long>(std::max<int64_t>(nFree, 0))}));
            else
                ShowSaveError(shown, Step("the room for its new text could not be taken in the file \"%s\"", target));
            return;
        }
        bool ok = cipher.IsMade() ? CopyFileData(cipher.Fd(), out.get(), true, SaveCopyProgress(false), false)
                                  : StreamBuffer(m_pBuffer, out.get(), true, false);
        ok = ok && ::ftruncate(out.get(), nNewSize) == 0;
        if (ok && ClearsOnWrite(cleared))
            bModeKept = GiveBackWhatAWriteCleared(out.get(), cleared, lostInPlace);
        ok = ok && SyncFd(out.get());
        if (ok)
            written = StampOfOpenFile(out.get());
        ok = ok && CloseWritten(out);
        if (!ok) {
            ErrnoKeeper keep;
            QString reason;
            GetLastErrorText(reason);
            // The kept content goes back where it can: written over the
            // same blocks, so it needs no room of its own. It is read
            // through the copy's own descriptor.
            ScopedFd back(out.valid() ? -1 : file.Open(O_WRONLY));
            ScopedFd& hOut = out.valid() ? out : back;
            bool bPutBack = hOut.valid() && CopyFileData(kept.Fd(), hOut.get(), true, {}, false)
                            && ::ftruncate(hOut.get(), int64_t(st.st_size)) == 0;
            if (bPutBack && ClearsOnWrite(cleared)) {
                // As far as it goes: the save has failed and says so.
                QStringList ignored;
                GiveBackWhatAWriteCleared(hOut.get(), cleared, ignored);
            }
            bPutBack = bPutBack && SyncFd(hOut.get());
            // The same bytes as before: their new stamp is recorded, so
            // nothing takes them for another program's change.
            const FileStamp stamp = bPutBack ? StampOfOpenFile(hOut.get()) : FileStamp();
            bPutBack = bPutBack && hOut.close();
            if (bPutBack)
                putBack = stamp;
            if (bPutBack) {
                ShowError(CvFormat(Translated("\"%s\" could not be saved: writing it in place failed. %s Its old "
                                              "content was put back."),
                                   {shown, AsSentence(reason)}));
            } else {
                kept.Leave();
                ShowError(CvFormat(Translated("\"%s\" could not be saved: writing it in place failed. %s It now "
                                              "holds part of the new text; its old version is kept in \"%s\"."),
                                   {shown, AsSentence(reason), keptName}));
            }
            return;
        }
        // The kept copy goes once the new text is on disk (the document may
        // still read it through its descriptor); a backup stays, and what
        // it could not take of the file is named.
        kept.Discard();
        // Only the removal of the copy is flushed here: a crash that undid
        // it would leave a spare copy, nothing lost.
        static_cast<void>(SyncFolderOf(keptName, place.m_nDir));
        nWritten = 1;
        if (bBackup)
            ReportBackupLikeness(shown, keptName, &keptLikeness);
    });
    if (!nWritten) {
        if (putBack.IsKnown() && IsSameFile(target, m_strPath))
            RecordSavedFile(target, putBack);
        return 0;
    }
    CommitSaveForm();
    KeepBoundStampAfterSave();
    if (pView)
        pView->m_nSavedVersion = m_pBuffer->GetCurrentVersion();
    SendToWatchers(WM_REFRESH_TITLE);
    RecordSavedFile(target, written);
    m_stampWritten = written;
    ReportLostOwner(shown, target, st, lostInPlace);
    if (!bModeKept)
        ShowMessageBox(CvFormat(Translated("\"%s\" was saved, but writing it cleared its set-user-ID or set-group-ID "
                                           "bit, which could not be set again."),
                                {shown}),
                       MB_OK | MB_ICONWARNING);
    return 1;
}

int CVorlindelDoc::OnSaveDocument(const QString& path)
{
    LocalSaveTarget target;
    if (!SaveTargetOf(path, path, target))
        return 0;
    struct stat st;
    const bool bExists = target.Stat(st);
    // A link where the walk found none: put there since.
    if (bExists && S_ISLNK(st.st_mode)) {
        ShowChangedWhileSaving(path);
        return 0;
    }
    // Over the document's own file (under any of its names), as a Save.
    if (bExists && IsSameFile(target.path, m_strPath) && !IsRecordedFile(st)) {
        ShowChangedWhileSaving(path);
        return 0;
    }
    // As a Save: every name of the file chosen gets the new text.
    if (bExists && WritesInPlace(target, st))
        return SaveInPlace(GetFirstView(), path, target, st);
    int nWritten = 0;
    m_stampWritten = FileStamp();
    QStringList lost;
    RunSaveJob(GetFirstView(), path, [&] {
        nWritten = WriteThroughNewFile(target, path, bExists ? &st : nullptr, 0, m_stampWritten, lost);
    });
    if (nWritten < 0)
        return SaveInPlace(GetFirstView(), path, target, st);
    if (!nWritten)
        return 0;
    CommitSaveForm();
    KeepBoundStampAfterSave();
    if (bExists)
        ReportLostOwner(path, target.path, st, lost);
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
    // Nothing of the document changes unless the new file is in place.
    const CVorlindelDoc::SaveAsScope scope(*this);
    const qsizetype dot = m_strPath.lastIndexOf(u'.');
    const QString oldExtension = dot < 0 ? QString() : m_strPath.mid(dot + 1);
    // Text read in place from a file another program changed is written
    // under the new name only when the user agrees.
    if (RefuseChangedFile(0))
        return 0;
    // The name comes first: a cancelled dialog leaves nothing behind.
    QString path = strTarget;
    if (path.isEmpty() && !PromptSaveName(m_strPath, path))
        return 0;
    // The file may have changed while the dialog was open; a Save As over
    // the document's own file checks it as a Save does.
    const bool bOwnFile = IsSameFile(path, m_strPath);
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
