// Feeds arbitrary bytes to the reader of the search history files. The first
// byte chooses the record form (bit 0: with the byte count, as FIND.DATA;
// else as DIR_LIST.DATA); the rest is the file. What is read must write back
// as exactly the bytes it came from.
#include "search/search_history.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const int bWithBytes = data[0] & 1;
    const char* pFile = reinterpret_cast<const char*>(data + 1);
    const int64_t nFile = static_cast<int64_t>(size - 1);
    CFRDataList list;
    const int nRecords = ParseHistoryData(pFile, nFile, list, bWithBytes);
    if (nRecords != static_cast<int>(list.size()))
        std::abort();
    const QByteArray again = FormatHistoryData(list, bWithBytes);
    if (again.size() > nFile || std::memcmp(again.constData(), pFile, size_t(again.size())) != 0)
        std::abort();
    for (const struFRData* p : list) {
        if (p->m_nByteCount < 0 || p->m_nCharCount < 0 || p->m_pszText[p->m_nCharCount] != 0 ||
            (bWithBytes ? p->m_pBytes[p->m_nByteCount] != 0 : p->m_pBytes != nullptr))
            std::abort();
    }
    FreeHistoryList(list);
    return 0;
}
