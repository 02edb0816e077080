#include "document/read_failure_report.h"

#include "core/global_component.h"
#include "document/vorlindel_doc.h"
#include "platform/app_services.h"
#include "platform/format.h"
#include "platform/message_box.h"
#include "text/dynamic_buffer.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <cerrno>

namespace {

const char* const kCutShort =
    "\"%s\" has been changed by another application and is now %I64d bytes long. The text that lay beyond that "
    "in the file cannot be read and shows as zero bytes. Saving takes the unedited text from this file, so it "
    "fails while the file is short; reload the file to see it as it is now.";
const char* const kUnreadable =
    "\"%s\" cannot be read any more (%s). The text that cannot be read shows as zero bytes, and saving, which "
    "takes the unedited text from this file, may fail; reload the file to see it as it is now.";

void ShowReport(CDynamicBuffer* pBuffer)
{
    // The buffer may be gone by now, or its memory be another buffer's: only
    // a document's own buffer that has failed is reported.
    CVorlindelDoc* pDoc = CVorlindelDoc::FindByBuffer(pBuffer);
    if (!pDoc)
        return;
    const QString text = ReadFailureMessage(*pDoc);
    if (!text.isEmpty())
        ShowMessage(text, CGlobalComponent::TranslateText(QStringLiteral("Warning")), MB_OK | MB_ICONWARNING);
}

void OnReadFailure(CDynamicBuffer* pBuffer)
{
    // The reader may be painting or be a worker: the message waits until the
    // UI thread is back in its event loop.
    if (QCoreApplication* pApp = QCoreApplication::instance())
        QMetaObject::invokeMethod(pApp, [pBuffer] { ShowReport(pBuffer); }, Qt::QueuedConnection);
}

}  // namespace

void InstallBufferReadFailureReport()
{
    SetBufferReadFailureHook(&OnReadFailure);
}

QString ReadFailureMessage(const CVorlindelDoc& doc)
{
    const CDynamicBuffer* pBuffer = doc.GetBuffer();
    if (!pBuffer || !pBuffer->GetReadFailure().m_bFailed)
        return QString();
    const CDynamicBuffer::struReadFailure& failure = pBuffer->GetReadFailure();
    if (failure.m_nError == 0 && failure.m_nFileSize >= 0)
        return CvFormat(CGlobalComponent::TranslateText(QString::fromLatin1(kCutShort)),
                        {doc.GetFilePath(), failure.m_nFileSize});
    errno = failure.m_nError ? failure.m_nError : EIO;
    QString reason;
    GetLastErrorText(reason);
    return CvFormat(CGlobalComponent::TranslateText(QString::fromLatin1(kUnreadable)), {doc.GetFilePath(), reason});
}
