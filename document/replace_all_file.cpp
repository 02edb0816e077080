#include "document/replace_all_file.h"

#include "core/buffered_writer.h"
#include "core/app_settings.h"
#include "document/open_document.h"
#include "editor/edit_base.h"
#include "platform/app_services.h"
#include "platform/file_io.h"
#include "platform/native_path.h"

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
    if (bUnnamed) {
        if (err || nReplaced == 0) {
            fd.reset();
            errno = err;
            if (err)
                ShowLastError();
            return 0;
        }
        *phResult = fd.release();
        return 1;
    }
    if (!fd.close() && !err)
        err = errno;
    const QByteArray name = PathToNative(path);
    if (err) {
        ::unlink(name.constData());
        errno = err;
        ShowLastError();
        return 0;
    }
    if (nReplaced == 0) {
        ::unlink(name.constData());
        return 0;
    }
    strResult = path;
    return 1;
}
