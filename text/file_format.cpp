#include "text/file_format.h"

#include "core/app_settings.h"
#include "core/global_component.h"
#include "platform/code_page.h"

#include <QString>

uint32_t DefaultNewDocumentFormat()
{
    return MakeFileFormat(IsUtf8Locale() ? ENCODING_UTF8 : ENCODING_ANSI, BOM_NONE, LINE_END_UNIX);
}

bool NewFileEncodingIsChosen()
{
    const QString strValue = CGlobalComponent::GetConfigValue(QStringLiteral("NEW_FILE_ENCODING"));
    if (strValue.trimmed().isEmpty())
        return false;
    if (CGlobalComponent::GetConfigValue(QStringLiteral("NEW_FILE_ENCODING_CHOSEN")) == QLatin1String("Y"))
        return true;
    // Earlier versions stored their start's default when the key was
    // missing: ANSI or UTF-8 without a mark, with CR LF or LF. Such a value
    // fixed new documents to the locale of one start, so it is no choice;
    // any other value could only come from Options.
    const uint32_t nFormat = uint32_t(ReadWholeNumber(strValue));
    for (const int nEncoding : {ENCODING_ANSI, ENCODING_UTF8})
        for (const int nLineEnd : {LINE_END_DOS, LINE_END_UNIX})
            if (nFormat == MakeFileFormat(nEncoding, BOM_NONE, nLineEnd))
                return false;
    return true;
}

uint32_t NewDocumentFormat()
{
    if (!NewFileEncodingIsChosen())
        return DefaultNewDocumentFormat();
    const QString strValue = CGlobalComponent::GetConfigValue(QStringLiteral("NEW_FILE_ENCODING"));
    // Options writes the word as a signed number.
    const uint32_t nFormat = uint32_t(ReadWholeNumber(strValue)) & EF_FORMAT_MASK;
    // A line end or encoding no document can have falls back to the default's.
    if (GetFormatEncoding(nFormat) >= ENCODING_COUNT || GetFormatLineEnd(nFormat) >= LINE_END_COUNT)
        return DefaultNewDocumentFormat();
    return nFormat;
}
