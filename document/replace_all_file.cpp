#include "document/replace_all_file.h"

#include "core/buffered_writer.h"
#include "core/app_settings.h"
#include "document/open_document.h"
#include "editor/edit_base.h"
#include "platform/app_services.h"
#include "platform/file_io.h"
#include "platform/native_path.h"

#include <unistd.h>

#include <cerrno>

bool ReplaceAllUsesFile(int64_t nTextLength)
{
    return g_bReplaceAllInQuickMode || nTextLength >= g_nReplaceAllInPlaceLimit;
}

int ReplaceAllThroughFile(const std::function<int64_t(int fd)>& fnReplaceToFile, QString& strResult)
{
    strResult.clear();
    QString path;
    ScopedFd fd(CreateRegisteredTempFile(path, 1));
    if (!fd.valid())
        return 0;
    BeginBufferedWrite();
    const int64_t nReplaced = fnReplaceToFile(fd.get());
    int err = nReplaced < 0 ? errno : 0;
    if (EndBufferedWrite(fd.get()) != 1 && !err)
        err = errno;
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
