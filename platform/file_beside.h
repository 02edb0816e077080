#pragma once

// The mechanics of rewriting a user's file, shared by every command that
// does it (the save, replace in files, the file encryption): a new file
// beside the target that belongs to one operation, the copies that keep an
// old content, the room an in-place write needs, and the steps that make a
// rename durable.

#include "platform/file_io.h"
#include "platform/read_buffer.h"
#include "platform/save_faults.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>

struct stat;

// A new file beside a target, made for one operation:
// - created exclusively (never through a link) under a name nothing holds:
//   "<target><suffix>", else "<target>.<n><suffix>" (n from 1); with an
//   empty suffix "<target>.CV" and eight hex digits; where the name would
//   be too long, ".CV" and eight hex digits (and the suffix) in the
//   target's folder. A file already there (a user's own, another save's)
//   is never removed, followed or written;
// - in the folder open at dirFd where one is given (the target's folder as
//   a walk of its path reached it): made, renamed and removed there by
//   name, so a link put in place of a folder of the path later is never
//   followed; else by path;
// - with bListed, held and listed in TEMP.DATA from its creation until it
//   is renamed into place or removed, so the next start removes what a
//   killed program left, and nothing else;
// - removed or renamed only while its name still holds the file it made
//   (the device and inode of its descriptor).
// The destructor removes a file that was not renamed into place or left.
class CFileBeside {
public:
    CFileBeside() = default;
    ~CFileBeside();
    CFileBeside(const CFileBeside&) = delete;
    CFileBeside& operator=(const CFileBeside&) = delete;

    // Mode nNewMode (under the umask): 0600 for a file that is to stand
    // in for another (KeepLikeness then gives it what it may), so that it
    // opens to no one before it is like that file. False with errno set;
    // nothing is left behind.
    bool Create(const QString& target, const QString& suffix, bool bListed, mode_t nNewMode = 0600, int dirFd = -1);

    // The same name rule for a hard link of the file at source (a link
    // never replaces a name), looked up in srcDirFd where one is given:
    // the new name then holds source's file, and Fd() is a descriptor of
    // it (one opened with O_PATH where the process may not read it or
    // another program holds a lease on it). False with errno set (EXDEV:
    // another file system, where the caller copies into a file made by
    // Create).
    bool LinkFrom(const QString& source, const QString& target, const QString& suffix, bool bListed,
                  int srcDirFd = -1, int dirFd = -1);

    int Fd() const { return m_fd.get(); }
    const QString& Path() const { return m_strPath; }
    bool IsMade() const { return !m_strPath.isEmpty(); }
    // Whether TEMP.DATA took its entry (a list that could not be written,
    // or was busy too long, did not): a start may then remove it.
    bool IsOnList() const { return m_bListed && m_bOnList; }
    // Closes the descriptor, reporting a late write error of close().
    bool Close();
    // The same report for a file that stays in use: close() of the
    // descriptor written through is read, and Fd() is then another
    // descriptor of the same file.
    bool CloseAndReopen();
    // Whether the name still holds the file made.
    bool IsOwnName() const;
    // Renames the file over target (in the folder it was made in, when it
    // was made in one), once its name is checked to be still its own, and
    // flushes the folder. True only when target then holds the file made;
    // the file is then no longer temporary, and FlushError() tells whether
    // its new name is on disk. False with errno set: ESTALE when the name
    // no longer held the file made, or target no longer holds it after the
    // rename (another program acted between); else the rename failed and
    // the file stays, still listed.
    bool RenameOver(const QString& target, SaveCall call = SaveCall::Rename);
    // The same for a target that is free: a file that took its name
    // meanwhile is left as it is, and the move fails with EEXIST. On a file
    // system without a rename that never replaces, the file is linked under
    // target and its old name removed; where that removal fails, OldName()
    // tells.
    bool MoveToFreeName(const QString& target, SaveCall call = SaveCall::Rename);
    // After a move that put the file in place: 0, or the errno of the flush
    // of its folder, which failed (the name holds the file, but a crash may
    // still lose the name).
    int FlushError() const { return m_nFlushError; }
    // After a move to a free name: the old name, which still holds the
    // file, where it could not be removed (empty when it was), and why. It
    // stays listed in TEMP.DATA when it was, so that a later start removes
    // it while it still holds this file.
    const QString& OldName() const { return m_strOldName; }
    int OldNameError() const { return m_nOldNameError; }
    // Removes the file while its name is its own and takes it off the
    // list. errno is kept.
    void Discard();
    // The same, telling a removal that failed: false with errno set (ENOENT
    // when the name no longer held the file); the file then stays made.
    bool Remove();
    // Leaves the file under its name, off the list (the user is told to
    // move it by hand); its path. The descriptor stays open.
    QString Leave();

private:
    void Adopt(ScopedFd fd, ScopedFd dir, const QByteArray& name, const struct stat& st, bool bListed);
    bool Move(const QString& target, SaveCall call, bool bReplace);
    int DirFd() const;
    // The name of path in the folder the file was made in (the whole path
    // when it was made by path).
    QByteArray NameHere(const QString& path) const;

    ScopedFd m_fd;
    ScopedFd m_dir;
    QByteArray m_name;
    QString m_strPath;
    uint64_t m_nDev = 0;
    uint64_t m_nIno = 0;
    bool m_bListed = false;
    bool m_bOnList = false;
    int m_nFlushError = 0;
    QString m_strOldName;
    int m_nOldNameError = 0;
};

// Keeps errno across clean-up calls.
struct ErrnoKeeper {
    int saved;
    ErrnoKeeper();
    ~ErrnoKeeper();
};

// The folder a path lies in ("." for a bare name, "/" for the root), cut
// at the last "/".
QString FolderOf(const QString& path);

// Whether the effective user may create and remove names in the folder of
// path (in the folder open at dirFd where one is given).
bool FolderWritable(const QString& path, int dirFd = -1);

// fsync of fd, with the save's Fsync fault.
[[nodiscard]] bool SyncFd(int fd);

// Makes a finished rename, creation or removal in the folder of path
// durable. dirFd: that folder, open (also without read access, O_PATH).
// A folder the process may not open for reading (one its user may only
// write into) is flushed with its whole file system, through fileFd, a
// file there (also one opened with O_PATH, which is then opened through
// /proc for reading, else for writing). A file system that gives its
// folders no flush (the kernel answers EINVAL) counts as flushed: nothing
// more can be done there. False with errno set: the change is made, but a
// crash may still undo it.
[[nodiscard]] bool SyncFolderOf(const QString& path, int dirFd = -1, int fileFd = -1);

// Gives the open file fd the owner and group of old, as far as the process
// may: one allowed to give files away (CAP_CHOWN) always, another the
// group when it belongs to it. Whether fd then has both; a caller that can
// do without them goes on.
bool KeepOwner(int fd, const struct stat& old);

// Whether the calling thread's effective capabilities hold cap (CAP_CHOWN,
// CAP_FOWNER): what it may do to files it does not own, whatever its uid.
bool HasCapability(int cap);

// What a new file made to stand in for another took of it.
struct Likeness {
    bool bOwner = false;
    bool bGroup = false;
    // Its permission and set-id bits, all of them.
    bool bMode = false;
    // Every extended attribute that decides who may read it or what it
    // holds (all but security.* and trusted.*).
    bool bAttributes = false;
    // The attributes not set ("*" when they could not be listed).
    QStringList lost;
    // The errno of a failed mode change, else 0.
    int nModeError = 0;
    // It lost the group and other bits the old file had, since its group
    // or its access list could not go with them: it opens to its owner
    // alone.
    bool bOwnerOnly = false;
    bool Whole() const { return bOwner && bGroup && bMode && bAttributes; }
};

// The names of extended attributes for a message: each in quotes (a name
// may end in "."), joined by ", "; "*" (they could not be listed) as it is.
QString AttributeNames(const QStringList& names);

// Gives outFd, a new file of the process's made with no group or other
// access (CFileBeside::Create), what it may take of the file srcFd (stat
// old): in an order that never opens it to anyone the old file does not
// open to. Its group (as KeepOwner gives it); then the extended
// attributes (user.*, security.*, trusted.* where the process may, and the
// access list only with the group, whose class it speaks for); then the
// mode: the old one with the group, else the owner's bits alone; the owner
// last (a process may set the mode and the list only of its own files
// unless it holds CAP_FOWNER), then the set-id bits the change of owner
// cleared, where it may. A file that had no access list keeps none (a
// folder's default list gives a new file one; one that cannot be removed
// counts as a list lost). Without its group or its access list (one that
// could not be set, or read, or that a file system without lists cannot
// hold) the new file gets the owner's bits alone, so that no one gains
// access through the group or other bits. srcFd may be a descriptor opened with O_PATH (a file the process
// may not open for reading, or one another program holds a lease on): its
// attributes are then read through /proc. Every call's result is read
// into got; false when anything of it was not taken (got.Whole()).
bool KeepLikeness(int srcFd, const struct stat& old, int outFd, Likeness& got);

// What a write into a file clears, which the file's owner may give back:
// its set-id bits (where the process lacks CAP_FSETID) and its
// capabilities ("security.capability", whoever writes).
struct ClearedByWrite {
    mode_t nMode = 0;  // the permission and set-id bits
    bool bCapability = false;
    QByteArray capability;
};
// What the file srcFd (stat st; a descriptor opened with O_PATH too) has
// that a write would clear.
ClearedByWrite WhatAWriteClears(int srcFd, const struct stat& st);
// Gives fd, just written, what the write cleared of was, as far as the
// process may, each call's result read: false with errno set when its mode
// could not be given back; "security.capability" is added to lost (once)
// when that could not.
bool GiveBackWhatAWriteCleared(int fd, const ClearedByWrite& was, QStringList& lost);

// One step of a copy of up to nWant bytes from srcFd at inOffset to outFd
// at outOffset, where outFd's position stands (and stays after the step):
// inside the kernel while bKernel holds, which is cleared for good where
// the kernel cannot copy between these files; else read into chunk (made
// on first use, 1 MiB) and written. The count copied, 0 at the end of
// srcFd, or -1 with errno set.
ssize_t CopyStep(int srcFd, off_t inOffset, int outFd, off_t outOffset, int64_t nWant, bool& bKernel,
                 CReadBuffer& chunk);

// A copy's progress: the bytes copied so far of nTotal. False stops the
// copy (with errno ECANCELED).
using CopyProgress = std::function<bool(int64_t nTotal, int64_t nDone)>;

// Fills outFd from its offset 0 with the whole of srcFd: a clone that
// shares its blocks where the file system can make one and bClone allows
// (outFd must then be empty), else a copy inside the kernel, else reads and
// writes. bSync: the copy will be flushed, so its writeback is started as
// it goes. False with errno set.
bool CopyFileData(int srcFd, int outFd, bool bSync, const CopyProgress& fnProgress = {}, bool bClone = true);

// Keeps the old content of the open file srcFd (whose stat is st) in kept:
// a new file made as CFileBeside makes one beside keepBeside (in dirFd
// where given), which takes what it may of srcFd (KeepLikeness, into
// *pGot when given: a copy the process cannot give the file's group is
// its own alone), filled by a clone or, once the room for it is checked,
// by a copy, flushed and its close() read; a descriptor of it stays open.
// False with errno set (ENOSPC and bNoRoom when the copy does not fit);
// nothing is left then. bListed: a copy that is to go should the program
// die before it is of use (a backup not yet in place, the old content of
// a file not yet written).
bool KeepCopy(int srcFd, const struct stat& st, const QString& keepBeside, const QString& suffix, CFileBeside& kept,
              bool& bNoRoom, const CopyProgress& fnProgress = {}, bool bListed = false, int dirFd = -1,
              Likeness* pGot = nullptr);

// Makes a hard link of the file at path under a free name beside
// (beside + ".CV" and eight hex digits; a link never replaces a name). False
// with errno set.
bool LinkBeside(const QString& path, const QString& beside, QString& linked);

// Before a file of nOldSize bytes is written in place with nNewSize bytes:
// the blocks its growth needs are allocated beyond its end (the size stays,
// fallocate with FALLOC_FL_KEEP_SIZE), or, where the file system cannot
// allocate ahead, its free room is checked against the growth. False with
// errno ENOSPC and the free bytes in *pnFree when it does not fit (nothing
// was written), or errno set by another failure.
bool ReserveRoom(int fd, int64_t nOldSize, int64_t nNewSize, int64_t* pnFree);

// The free bytes for the user in the file system of the open file fd, or
// -1 where it cannot be told (also a file system that counts no blocks at
// all, as ramfs, which reports none free).
int64_t FreeBytesOf(int fd);

// Waits for an exclusive lock of the file at path, which every save of it
// by this program takes around its last check and the replacement, so that
// two saves of one file (two instances, two users) take turns: the second
// then finds the file changed. Open to every program; others are not kept
// out (the lock is advisory). fnGoOn is asked while it waits; false ends
// the wait (an invalid descriptor, errno ECANCELED). A file that cannot be
// opened gives an invalid descriptor with errno set, and the caller goes
// on without the lock.
ScopedFd LockForReplace(const QString& path, const std::function<bool()>& fnGoOn);
// The same for the file name in the folder open at dirFd (path names it).
ScopedFd LockForReplace(int dirFd, const QByteArray& name, const QString& path, const std::function<bool()>& fnGoOn);
