#include "document/replace_all_file.h"

#include "core/buffered_writer.h"
#include "core/app_settings.h"
#include "core/global_component.h"
#include "document/open_document.h"
#include "editor/edit_base.h"
#include "platform/app_services.h"
#include "platform/file_beside.h"
#include "platform/file_io.h"
#include "platform/format.h"
#include "platform/message_box.h"
#include "platform/native_path.h"
#include "platform/temp_file_list.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>

#include <cerrno>

bool ReplaceAllUsesFile(int64_t nTextLength)
{
    return g_bReplaceAllInQuickMode || nTextLength >= g_nReplaceAllInPlaceLimit;
}

int ReplaceAllThroughFile(const std::function<int64_t(int fd)>& fnReplaceToFile, QString& strResult,
                          int* phResult, const QString& strBeside, int64_t nRoom)
{
    strResult.clear();
    if (phResult)
        *phResult = -1;
    QString path;
    ScopedFd fd;
    // Beside the document's file the result needs no room elsewhere, as a
    // large text on a small /tmp would.
    if (phResult && strBeside.startsWith(u'/')) {
        // Cut as bytes: a name that is not UTF-8 keeps its own.
        const QByteArray native = PathToNative(strBeside);
        const QByteArray folder = native.left(std::max<qsizetype>(native.lastIndexOf('/'), 1));
        struct statvfs fs;
        const int64_t nBlock =
            ::statvfs(folder.constData(), &fs) == 0 ? int64_t(std::max<unsigned long>(fs.f_frsize, 1)) : 0;
        if (nBlock && int64_t(fs.f_bavail) > nRoom / nBlock)
            fd.reset(::open(folder.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    }
    const bool bUnnamed = fd.valid();
    if (!bUnnamed)
        fd.reset(CreateRegisteredTempFile(path, 1));
    if (!fd.valid())
        return 0;
    BeginBufferedWrite();
    const int64_t nReplaced = fnReplaceToFile(fd.get());
    int err = nReplaced < 0 ? errno : 0;
    if (EndBufferedWrite(fd.get()) != 1 && !err)
        err = errno;
    // The unnamed file is handed over open: it has no name to be opened by.
    if (!bUnnamed && !fd.close() && !err)
        err = errno;
    if (!err && nReplaced != 0) {
        if (bUnnamed)
            *phResult = fd.release();
        else
            strResult = path;
        return 1;
    }
    // A result that failed or holds nothing goes at once, name, hold and
    // blocks: a full folder is not kept full until the program ends.
    fd.reset();
    if (!bUnnamed)
        RemoveTempFile(path);
    if (err) {
        errno = err;
        QString reason;
        GetLastErrorText(reason);
        const QString folder = FolderOf(bUnnamed ? strBeside : path);
        ShowMessageBox(CvFormat(CGlobalComponent::TranslateText(
                                    QStringLiteral("The result of Replace All could not be written into \"%s\". %s")),
                                {folder, reason}),
                       MB_OK | MB_ICONERROR);
    }
    return 0;
}
