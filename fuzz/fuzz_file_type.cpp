// Feeds arbitrary bytes to the reader of FILE_TYPE.DATA: every field must stay
// within its capacity, every encoded marker within its buffer, lookups must
// work on what was read, and what is written must read back the same.
#include "text/file_type.h"

#include "platform/message_box.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

template <size_t N>
void CheckTerminated(const char16_t (&text)[N])
{
    for (size_t i = 0; i < N; ++i)
        if (text[i] == 0)
            return;
    std::abort();
}

void CheckType(const struFileType* p)
{
    CheckTerminated(p->m_szName);
    CheckTerminated(p->m_szExtensions);
    CheckTerminated(p->m_szLineComment);
    CheckTerminated(p->m_szBlockCommentStart);
    CheckTerminated(p->m_szBlockCommentEnd);
    for (const auto& d : p->m_szTextDelimiters)
        CheckTerminated(d);
    CheckTerminated(p->m_szLineContinuation);
    CheckTerminated(p->m_szWebCodeStartTag);
    CheckTerminated(p->m_szWebCodeEndTag);
    CheckTerminated(p->m_szCodeBlockStartTag);
    CheckTerminated(p->m_szCodeBlockEndTag);
    CheckTerminated(p->m_szFileTags);
    CheckTerminated(p->m_szReserved);
    CheckTerminated(p->m_szKeywordChars);
    if (!p->m_pFileTagMap || !p->m_pKeywordMap)
        std::abort();
    for (const struSyntaxRecord* r : p->m_apSyntaxRecords) {
        if (!r)
            std::abort();
        for (const struEncodedMarker& m : r->m_aEncoded)
            if (m.m_nLength < 0 || m.m_nLength > nENCODED_MARKER_BYTES)
                std::abort();
    }
}

QByteArray Write(const CFileTypeList& list)
{
    QByteArray out;
    for (const struFileType* p : list)
        WriteFileTypeRecord(out, p);
    return out;
}

void Free(CFileTypeList& list)
{
    for (struFileType* p : list)
        FreeFileType(p);
    list.clear();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool s_bReady = [] {
        SetMessageBoxHandler([](const QString&, const QString&, unsigned) { return IDOK; });
        InitFileTypeDefaults();
        return true;
    }();
    (void)s_bReady;

    CFileTypeList list;
    LoadFileTypesFromData(reinterpret_cast<const char*>(data), size, list, 1);
    for (const struFileType* p : list)
        CheckType(p);

    // Look paths up in what was read.
    g_listFileTypes.swap(list);
    struSyntaxRecord* pRecord = nullptr;
    struLineBreak* pBreak = nullptr;
    for (const char* path : {"a.c", "x.H", "/d.ir/readme", "noext", "t.", "a.tar.gz"})
        for (uint32_t flags : {0u, 0x10000u | (1u << 25), 0x50000u | (2u << 25), 0xF0000u | (0xFu << 25)})
            FindFileTypeForFile(QString::fromUtf8(path), flags, pRecord, pBreak);
    BuildFileTypeFilter();
    g_listFileTypes.swap(list);
    FreeFileTypes();

    // Writing normalises once; from then on a round trip is exact. While
    // every record fits the reader, none is lost on the way.
    const QByteArray first = Write(list);
    CFileTypeList again;
    LoadFileTypesFromData(first.constData(), static_cast<size_t>(first.size()), again, 0);
    if (first.size() <= 49999 && again.size() != list.size())
        std::abort();
    const QByteArray second = Write(again);
    CFileTypeList third;
    LoadFileTypesFromData(second.constData(), static_cast<size_t>(second.size()), third, 0);
    if (Write(third) != second)
        std::abort();

    Free(list);
    Free(again);
    Free(third);
    return 0;
}
