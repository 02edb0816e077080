/*
 * Copies a text buffer to a file piece by piece and treats a partial copy as a failure, so a
 * caller gets either the whole text or an error message.
 */
#include "app/document_list.h"

#include "core/global_component.h"
#include "platform/file_io.h"
#include "platform/format.h"
#include "text/dynamic_buffer.h"

#include <QFile>

#include <fcntl.h>
#include <unistd.h>

#include <vector>

namespace {

QString Tr(const char* psz) { return CGlobalComponent::TranslateText(QString::fromUtf8(psz)); }

constexpr int64_t kPieceSize = 100000;

} // namespace

int WriteBufferToTempFile(CDynamicBuffer* pBuffer, const QString& strPath, QString& strError)
{
    const QByteArray path = QFile::encodeName(strPath);
    // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link.
    ScopedFd fd(::open(path.constData(), O_CREAT | O_TRUNC | O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd.valid()) {
        strError = Tr("Failed to open temporary file");
        return 0;
    }
    // A file cut short must not pass for the text: every step is checked.
    bool bOk = pBuffer != nullptr;
    std::vector<char> piece(static_cast<size_t>(kPieceSize));
    for (int64_t nOffset = 0; bOk;) {
        const int64_t nRead = pBuffer->ReadData(nOffset, piece.data(), kPieceSize);
        if (nRead == 0)
            break;
        // The sign is tested before the cast to size_t, which would turn a negative result into a
        // huge length.
        bOk = nRead > 0 && WriteAll(fd.get(), piece.data(), size_t(nRead));
        nOffset += nRead;
    }
    // A delayed write error can first show at the close.
    if (!fd.close())
        bOk = false;
    if (!bOk) {
        ::unlink(path.constData());
        strError = Tr("Failed to write file");
        return 0;
    }
    return 1;
}
