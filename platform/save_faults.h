#pragma once

#include <functional>

// Calls of the save whose failure tests inject. The hook returns the errno
// the call is to fail with, or 0 to let it run.
// Rename is the move of the new content into place; BackupRename the
// move of a finished backup over the old one.
// RemoveTemp is the removal of the temporary file after a failed Save As;
// Clone the block-sharing copy tried before any byte is copied; Reserve
// the allocation of an in-place write's growth; Close the close() of a
// file a save wrote, where a network file system reports a late failure;
// Attribute the setting of an extended attribute on a new file; ListKept
// the listing of an in-place write's kept copy in TEMP.DATA; Create the
// making of a new file beside the target; RemoveList the removal of the
// access list a folder's default gave a new file; FolderSync the flush of
// a folder after a name in it changed, once the folder is open (EINVAL: a
// file system that gives its folders no flush); NoReplace the rename that
// never replaces a file (EINVAL: a file system without it, which then
// links and unlinks); UnlinkOld the removal of the old name after such a
// link; OpenInPlace the opening of a file to be written in place.
enum class SaveCall {
    Fsync,
    Link,
    BackupRename,
    Rename,
    Encrypt,
    Reopen,
    RemoveTemp,
    Clone,
    Reserve,
    Close,
    Attribute,
    ListKept,
    Create,
    RemoveList,
    FolderSync,
    NoReplace,
    UnlinkOld,
    OpenInPlace
};
using SaveFaultHook = std::function<int(SaveCall)>;
void SetSaveFaultHookForTests(SaveFaultHook hook);
// 0, or the injected errno (errno is set to it).
int SaveFault(SaveCall call);
