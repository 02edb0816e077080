#include "text/file_format.h"

#include "core/app_settings.h"
#include "core/global_component.h"
#include "platform/code_page.h"

#include <QString>

uint32_t DefaultNewDocumentFormat()
{
    return MakeFileFormat(IsUtf8Locale() ? ENCODING_UTF8 : ENCODING_ANSI, BOM_NONE, LINE_END_UNIX);
}

uint32_t NewDocumentFormat()
{
    const QString strValue = CGlobalComponent::GetConfigValue(QStringLiteral("NEW_FILE_ENCODING"));
    if (strValue.trimmed().isEmpty())
        return DefaultNewDocumentFormat();
    // Options writes the word as a signed number; "0" is a choice (ANSI, CR LF).
    const uint32_t nFormat = uint32_t(ReadWholeNumber(strValue)) & EF_FORMAT_MASK;
    // A line end or encoding no document can have falls back to the default's.
    if (GetFormatEncoding(nFormat) >= ENCODING_COUNT || GetFormatLineEnd(nFormat) >= LINE_END_COUNT)
        return DefaultNewDocumentFormat();
    return nFormat;
}
