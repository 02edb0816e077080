/*
 * Keeps the search histories as lists of pool-allocated entries, newest first, and moves them
 * between memory, the search and files. RecordSearchHistory turns typed strings into entries and
 * points the g_pCur... globals at them; PreparePlainSearch then re-encodes the current entries for
 * the document at hand and hands the find bytes to the buffer search. Those globals point into the
 * lists and own nothing, so whoever frees an entry must also replace or clear the pointer to it.
 * Loading empties the lists first and then appends from the files; saving writes each list as one
 * block of records.
 */
#include "search/search_history.h"

#include "core/memory_pool.h"
#include "editor/edit_base.h"
#include "platform/app_services.h"
#include "platform/code_page.h"
#include "platform/file_io.h"
#include "platform/no_destructor.h"
#include "search/regular_parser.h"
#include "text/buffer_search.h"

#include <QFile>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {
NoDestructor<CFRDataList> g_listFindDataStorage;
NoDestructor<CFRDataList> g_listReplaceDataStorage;
NoDestructor<CFRDataList> g_listDirListStorage;
NoDestructor<CFRDataList> g_listFileFilterStorage;
NoDestructor<CFRDataList> g_listRegularExpressionStorage;
NoDestructor<CFRDataList> g_listTargetStringStorage;
}  // namespace
// Each reference dereferences storage defined above it. Objects in one source file are initialised
// in order of definition, so the storage must stay first.
CFRDataList& g_listFindData = *g_listFindDataStorage;
CFRDataList& g_listReplaceData = *g_listReplaceDataStorage;
CFRDataList& g_listDirList = *g_listDirListStorage;
CFRDataList& g_listFileFilter = *g_listFileFilterStorage;
CFRDataList& g_listRegularExpression = *g_listRegularExpressionStorage;
CFRDataList& g_listTargetString = *g_listTargetStringStorage;

// Never destroyed, as the pools below: a job's worker may still read an
// entry (the find text of a Replace All) while exit() runs the destructors
// of static objects (docs/memory.md).
CMemoryPool& GetSearchHistoryPool()
{
    // Built on the first call, so code that runs during static initialisation can already allocate
    // from it.
    static NoDestructor<CMemoryPool> s_pool(0);
    return *s_pool;
}

namespace {

// Tries and pause for a history file another process holds at exit.
constexpr int kLockTries = 10;
constexpr useconds_t kLockPauseMicroseconds = 100000;

// Pool buffers with room for a NUL after n units.
char* AllocBytes(int64_t n)
{
    // A length of 0 still asks for one byte, so an empty string gets a buffer of its own holding
    // just the NUL.
    char* p = static_cast<char*>(GetSearchHistoryPool().Malloc(uint64_t(n) + 1));
    if (p)
        p[n] = 0;
    return p;
}

char16_t* AllocText(int64_t n)
{
    // The sum and product are taken in 64 bits. Three units ask for (3 + 1) * 2 = 8 bytes.
    auto* p = static_cast<char16_t*>(GetSearchHistoryPool().Malloc((uint64_t(n) + 1) * sizeof(char16_t)));
    if (p)
        p[n] = 0;
    return p;
}

char16_t* CopyText(const QString& strText)
{
    char16_t* p = AllocText(strText.size());
    if (p)
        std::memcpy(p, strText.utf16(), size_t(strText.size()) * sizeof(char16_t));
    return p;
}

// The counts are compared first, so memcmp never reads past the shorter text. Embedded NULs take
// part in the comparison.
bool SameText(const struFRData* pData, const QString& strText)
{
    return pData->m_nCharCount == strText.size() &&
           std::memcmp(pData->m_pszText, strText.utf16(), size_t(strText.size()) * sizeof(char16_t)) == 0;
}

// The test for 0 keeps memcmp away from null: entries made by RecordPlainEntry have no byte
// buffer.
bool SameBytes(const struFRData* pData, const char* pBytes, int nCount)
{
    return pData->m_nByteCount == nCount && (nCount == 0 || std::memcmp(pData->m_pBytes, pBytes, size_t(nCount)) == 0);
}

// Frees each matching entry along with its list node, so a pointer the caller held to one is dead
// afterwards and must be replaced by the new entry.
template <class Equal>
void RemoveEqual(CFRDataList& list, Equal equal)
{
    for (auto it = list.begin(); it != list.end();) {
        if (equal(*it)) {
            FreeFRData(*it);
            it = list.erase(it);
        } else {
            ++it;
        }
    }
}

// Drops the oldest entries so that one more fits, and puts it first.
struFRData* PutFirst(CFRDataList& list, struFRData* pData)
{
    // A failed NewFRData arrives here as null and is passed on before any old entry is dropped.
    if (!pData)
        return nullptr;
    // Stopping below the limit leaves room for the new entry: with a limit of 20, a list of 20
    // shrinks to 19 and ends at 20 again. The limit must be at least 1, since back() needs a
    // non-empty list.
    while (int(list.size()) >= g_nMaxHistoryCount) {
        FreeFRData(list.back());
        list.pop_back();
    }
    list.push_front(pData);
    return pData;
}

// Little-endian, one byte at a time, so p needs no alignment: 2C 01 00 00 gives 300. The unsigned
// view keeps bytes from 80 up from being sign-extended.
int32_t ReadInt32(const char* p)
{
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return int32_t(uint32_t(u[0]) | uint32_t(u[1]) << 8 | uint32_t(u[2]) << 16 | uint32_t(u[3]) << 24);
}

void AppendInt32(QByteArray& out, int32_t v)
{
    const auto u = uint32_t(v);
    const char b[4] = {char(u & 0xFF), char((u >> 8) & 0xFF), char((u >> 16) & 0xFF), char((u >> 24) & 0xFF)};
    out.append(b, 4);
}

// The entry's text as the editor's bytes, line ends in the document's style.
std::string ConvertForDocument(CEditBase* pEditor, const struFRData* pData)
{
    // The first call has no output buffer and only asks for the size; the second one writes.
    const int nNeed = pEditor->WideToBytes(0, 0, pData->m_pszText, pData->m_nCharCount, nullptr, 0, nullptr,
                                           nullptr, 1);
    if (nNeed <= 0)
        return {};
    std::string bytes(size_t(nNeed), '\0');
    const int n = pEditor->WideToBytes(0, 0, pData->m_pszText, pData->m_nCharCount, bytes.data(), nNeed,
                                       nullptr, nullptr, 1);
    // Trims to what was really written; a failed second call gives an empty string.
    bytes.resize(size_t(n > 0 ? n : 0));
    return bytes;
}

// The entry's bytes become these (its text stays).
void StoreBytes(struFRData* pData, const std::string& bytes)
{
    // The new buffer is obtained before the old one is freed, so when memory runs out the entry
    // keeps its previous bytes.
    char* p = AllocBytes(int64_t(bytes.size()));
    if (!p)
        return;
    std::memcpy(p, bytes.data(), bytes.size());
    GetSearchHistoryPool().Free(pData->m_pBytes);
    pData->m_pBytes = p;
    pData->m_nByteCount = int32_t(bytes.size());
}

// Callers check that the data directory is set; an empty one would give a path in the file
// system's root.
QString HistoryPath(const char* pszName) { return g_szDataDir + u'/' + QLatin1String(pszName); }

} // namespace

// Takes over both buffers, even on failure, when it frees them. Callers must not free them after
// this call, whatever it returns.
struFRData* NewFRData(int nByteCount, char* pBytes, int nCharCount, char16_t* pszText)
{
    auto* p = static_cast<struFRData*>(GetSearchHistoryPool().Malloc(sizeof(struFRData)));
    if (!p) {
        GetSearchHistoryPool().Free(pBytes);
        GetSearchHistoryPool().Free(pszText);
        return nullptr;
    }
    p->m_nByteCount = nByteCount;
    p->m_pBytes = pBytes;
    p->m_nCharCount = nCharCount;
    p->m_pszText = pszText;
    return p;
}

void FreeFRData(struFRData* pData)
{
    if (!pData)
        return;
    // The struct goes last because the two buffer pointers are read from it.
    GetSearchHistoryPool().Free(pData->m_pBytes);
    GetSearchHistoryPool().Free(pData->m_pszText);
    GetSearchHistoryPool().Free(pData);
}

void FreeHistoryList(CFRDataList& list)
{
    while (!list.empty()) {
        FreeFRData(list.back());
        list.pop_back();
    }
}

// Needs room for 3 * nCount + 1 units. The bytes 4A 0F become "4A 0F " with the trailing space,
// and the result is 6, which leaves out the NUL.
int FormatHexBytes(const char* pBytes, int nCount, char16_t* pszOut)
{
    static const char16_t s_digits[] = u"0123456789ABCDEF";
    for (int i = 0; i < nCount; ++i) {
        // Without the cast a byte from 80 up could be negative and index before the digits.
        const auto b = static_cast<unsigned char>(pBytes[i]);
        pszOut[3 * i] = s_digits[b >> 4];
        pszOut[3 * i + 1] = s_digits[b & 15];
        pszOut[3 * i + 2] = u' ';
    }
    pszOut[3 * nCount] = 0;
    return 3 * nCount;
}

// An entry holds both forms of a string. In text mode the typed text is kept and the bytes are
// derived from it; in hex mode the bytes are parsed first and the text is derived from them. The
// list owns the returned entry; null means that memory ran out.
struFRData* RecordTextEntry(CFRDataList& list, CEditBase* pEditor, int bHexMode, const QString& strText)
{
    const int n = int(strText.size());
    if (!bHexMode) {
        const int nCapacity = 8 * n + 10;
        char* pBytes = AllocBytes(nCapacity);
        char16_t* pszText = CopyText(strText);
        if (!pBytes || !pszText) {
            GetSearchHistoryPool().Free(pBytes);
            GetSearchHistoryPool().Free(pszText);
            return nullptr;
        }
        const char16_t* pSource = reinterpret_cast<const char16_t*>(strText.utf16());
        // With no editor the system code page stands in. PreparePlainSearch converts the text
        // again for its document, so in a text search these bytes are provisional.
        int nBytes = pEditor ? pEditor->WideToBytes(0, 0, pSource, n, pBytes, nCapacity, nullptr, nullptr, 0)
                             : CvWideCharToMultiByte(CP_ACP, pSource, n, pBytes, nCapacity);
        if (nBytes < 0)
            nBytes = 0;
        // AllocBytes added one byte beyond nCapacity, so the NUL fits even when the conversion
        // fills the buffer.
        pBytes[nBytes] = 0;
        // Done only after both buffers exist, so a failed allocation above leaves the list as it
        // was.
        RemoveEqual(list, [&](const struFRData* p) { return SameText(p, strText); });
        return PutFirst(list, NewFRData(nBytes, pBytes, n, pszText));
    }
    char* pBytes = AllocBytes(n);
    if (!pBytes)
        return nullptr;
    const int nBytes = ParseHexText(reinterpret_cast<const char16_t*>(strText.utf16()), pBytes);
    char16_t* pszText = AllocText(nBytes);
    if (!pszText) {
        GetSearchHistoryPool().Free(pBytes);
        return nullptr;
    }
    int nChars = 0;
    if (nBytes > 0)
        nChars = pEditor ? pEditor->BytesToWide(0, 0, pBytes, nBytes, pszText, nBytes + 1)
                         : CvMultiByteToWideChar(CP_ACP, pBytes, nBytes, pszText, nBytes + 1);
    // Bytes that do not convert still make an entry, with empty text; a hex search uses only the
    // bytes.
    if (nChars < 0)
        nChars = 0;
    pszText[nChars] = 0;
    // Compared by bytes, since the hex string as typed is not kept in the entry.
    RemoveEqual(list, [&](const struFRData* p) { return SameBytes(p, pBytes, nBytes); });
    return PutFirst(list, NewFRData(nBytes, pBytes, nChars, pszText));
}

// For lists without a byte form: the pointer is null and the count 0, and their files are written
// without a byte field.
struFRData* RecordPlainEntry(CFRDataList& list, const QString& strText)
{
    char16_t* pszText = CopyText(strText);
    if (!pszText)
        return nullptr;
    RemoveEqual(list, [&](const struFRData* p) { return SameText(p, strText); });
    return PutFirst(list, NewFRData(0, nullptr, int(strText.size()), pszText));
}

void RecordSearchHistory(CEditBase* pEditor, int bHexMode, const QString& strFind, const QString& strReplace,
                         const QString& strDirList, const QString& strFileFilter)
{
    // An empty find, directory or filter string records nothing and leaves the current entry in
    // place.
    if (!strFind.isEmpty())
        g_pCurFindData = RecordTextEntry(g_listFindData, pEditor, bHexMode, strFind);
    // Recorded even when empty, because replacing with nothing is a valid request that must not
    // fall back to the previous replacement.
    g_pCurReplaceData = RecordTextEntry(g_listReplaceData, pEditor, bHexMode, strReplace);
    if (!strDirList.isEmpty())
        g_pCurDirList = RecordPlainEntry(g_listDirList, strDirList);
    if (!strFileFilter.isEmpty())
        g_pCurFileFilter = RecordPlainEntry(g_listFileFilter, strFileFilter);
}

// Returns 0 only when the pattern is too long, after setting an empty pattern in place of the
// earlier one. Having nothing to search for still gives 1.
int PreparePlainSearch(CEditBase* pEditor)
{
    // The encoding bits are dropped here and set again below from the document, so none linger
    // from a document searched before.
    const int nFlags = GetSearchFlags() & ~(FR_UTF16 | FR_UTF16_LE | FR_UTF16_BE);
    const int nLowest = pEditor ? pEditor->m_nBomLength : 0;
    struFRData* pFind = g_pCurFindData;
    if (nFlags & FR_HEX_MODE) {
        if (!pFind)
            return 1;
        // In hex mode the bytes are used exactly as recorded, without conversion.
        if (pFind->m_nByteCount > BUFFER_SEARCH_MAX_BYTES) {
            SetBufferSearchPattern(nullptr, 0, nFlags, nLowest);
            return 0;
        }
        SetBufferSearchPattern(pFind->m_pBytes, pFind->m_nByteCount, nFlags, nLowest);
        return 1;
    }
    if (!pEditor)
        return 1;
    if (pFind) {
        const std::string bytes = ConvertForDocument(pEditor, pFind);
        int nWord = nFlags;
        const int nEncoding = GetFormatEncoding(pEditor->m_nEditFlags);
        if (nEncoding == ENCODING_UTF16LE)
            nWord |= FR_UTF16 | FR_UTF16_LE;
        else if (nEncoding == ENCODING_UTF16BE)
            nWord |= FR_UTF16 | FR_UTF16_BE;
        // The buffer search would cut a longer pattern and find its prefix.
        const size_t nLimit = size_t((nWord & FR_UTF16) ? BUFFER_SEARCH_MAX_WIDE_BYTES : BUFFER_SEARCH_MAX_BYTES);
        if (bytes.size() > nLimit) {
            SetBufferSearchPattern(nullptr, 0, nFlags, nLowest);
            return 0;
        }
        // StoreBytes frees the entry's old buffer, so the pointer for the pattern must be read
        // after it.
        StoreBytes(pFind, bytes);
        SetBufferSearchPattern(pFind->m_pBytes, pFind->m_nByteCount, nWord, nLowest);
    }
    // The replacement must be in the same encoding as the document it goes into. Hex mode returned
    // earlier and keeps its bytes.
    if (g_pCurReplaceData)
        StoreBytes(g_pCurReplaceData, ConvertForDocument(pEditor, g_pCurReplaceData));
    return 1;
}

// Tells whether the text converts to the document's encoding without a substitute character.
// Nothing to check counts as 1; a conversion that yields nothing counts as 0.
int DocumentHoldsEntry(CEditBase* pEditor, const struFRData* pData)
{
    if (!pEditor || !pData || !pData->m_pszText || pData->m_nCharCount <= 0)
        return 1;
    int bUsedDefault = 0;
    const int nNeed = pEditor->WideToBytes(0, 0, pData->m_pszText, pData->m_nCharCount, nullptr, 0, nullptr,
                                           &bUsedDefault, 1);
    if (nNeed <= 0)
        return 0;
    if (bUsedDefault)
        return 0;
    // Some conversions tell only when they write.
    std::string bytes(size_t(nNeed), '\0');
    pEditor->WideToBytes(0, 0, pData->m_pszText, pData->m_nCharCount, bytes.data(), nNeed, nullptr, &bUsedDefault, 1);
    return bUsedDefault ? 0 : 1;
}

// A record is a zero, the byte count (only with bWithBytes) and the unit count, each 4 bytes
// little-endian, then the bytes and the UTF-16LE units. Text "ab" with bytes "ab" takes 12 + 2 + 4
// = 18 bytes. Reading stops at the first record that does not fit; those before it stay in the
// list and are counted.
int ParseHistoryData(const char* pData, int64_t nSize, CFRDataList& list, int bWithBytes)
{
    const int64_t nHeader = bWithBytes ? 12 : 8;
    int64_t nPos = 0;
    int nRecords = 0;
    while (nPos + 4 < nSize) {
        // The loop condition covers just the first field, so the whole header is checked here
        // before the counts are read.
        if (ReadInt32(pData + nPos) != 0 || nPos + nHeader > nSize)
            break;
        const int32_t nBytes = bWithBytes ? ReadInt32(pData + nPos + 4) : 0;
        // The unit count is the last header field, at offset 8 with bytes and 4 without.
        const int32_t nChars = ReadInt32(pData + nPos + nHeader - 4);
        nPos += nHeader;
        // In 64 bits, so large counts cannot wrap past the check.
        if (nBytes < 0 || nChars < 0 || int64_t(nBytes) + 2 * int64_t(nChars) > nSize - nPos)
            break;
        char* pBytes = nullptr;
        if (bWithBytes) {
            pBytes = AllocBytes(nBytes);
            if (!pBytes)
                break;
            std::memcpy(pBytes, pData + nPos, size_t(nBytes));
        }
        char16_t* pszText = AllocText(nChars);
        if (!pszText) {
            GetSearchHistoryPool().Free(pBytes);
            break;
        }
        const auto* pUnits = reinterpret_cast<const unsigned char*>(pData + nPos + nBytes);
        // Put together from single bytes because an odd byte count leaves the units at an odd
        // address.
        for (int32_t i = 0; i < nChars; ++i)
            pszText[i] = char16_t(pUnits[2 * i] | pUnits[2 * i + 1] << 8);
        struFRData* pEntry = NewFRData(nBytes, pBytes, nChars, pszText);
        // NewFRData has already freed both buffers.
        if (!pEntry)
            break;
        list.push_back(pEntry);
        nPos += int64_t(nBytes) + 2 * int64_t(nChars);
        ++nRecords;
    }
    return nRecords;
}

// Writes the layout ParseHistoryData reads, front to back. As loading appends, the newest entry
// comes first again.
QByteArray FormatHistoryData(const CFRDataList& list, int bWithBytes)
{
    QByteArray out;
    for (const struFRData* p : list) {
        AppendInt32(out, 0);
        if (bWithBytes)
            AppendInt32(out, p->m_nByteCount);
        AppendInt32(out, p->m_nCharCount);
        if (bWithBytes && p->m_nByteCount > 0)
            out.append(p->m_pBytes, p->m_nByteCount);
        for (int32_t i = 0; i < p->m_nCharCount; ++i) {
            const char16_t u = p->m_pszText[i];
            const char b[2] = {char(u & 0xFF), char(u >> 8)};
            out.append(b, 2);
        }
    }
    return out;
}

int LoadHistoryFile(const QString& strPath, CFRDataList& list, int bWithBytes)
{
    ScopedFd fd(open(QFile::encodeName(strPath).constData(), O_RDONLY | O_CLOEXEC));
    struct stat st;
    // The shared lock is not waited for: if another process holds the file exclusively, nothing is
    // loaded and the list stays as it is. The tests run in order, so the descriptor is known to be
    // valid before it is used.
    if (!fd.valid() || flock(fd.get(), LOCK_SH | LOCK_NB) != 0 || fstat(fd.get(), &st) != 0 ||
        !S_ISREG(st.st_mode))
        return 0;
    std::vector<char> data;
    try {
        data.resize(size_t(st.st_size));
    } catch (const std::bad_alloc&) {
        return 0;
    }
    size_t nDone = 0;
    while (nDone < data.size()) {
        const ssize_t n = pread(fd.get(), data.data() + nDone, data.size() - nDone, off_t(nDone));
        if (n < 0 && errno == EINTR)
            continue;
        // End of file before the expected size means that the file shrank meanwhile; only the
        // nDone bytes read are parsed.
        if (n <= 0)
            break;
        nDone += size_t(n);
    }
    // A separate list lets the trimming below count this file's records alone and not those
    // already in the caller's list.
    CFRDataList read;
    const int nRecords = ParseHistoryData(data.data(), int64_t(nDone), read, bWithBytes);
    // Only the program writes these files, never more than a full history.
    while (int(read.size()) > g_nMaxHistoryCount) {
        FreeFRData(read.back());
        read.pop_back();
    }
    // Moves the nodes over, so the entries get a new owner without being copied, and read ends up
    // empty.
    list.splice(list.end(), read);
    return std::min(nRecords, g_nMaxHistoryCount);
}

int SaveHistoryFile(const QString& strPath, const CFRDataList& list, int bWithBytes)
{
    // Another process that holds the old file keeps it.
    ScopedFd old(open(QFile::encodeName(strPath).constData(), O_RDONLY | O_CLOEXEC));
    // Ten failed tries mean nine pauses, about 0.9 seconds, before giving up with 0; interrupted
    // calls are not counted. With no old file to open, the loop is skipped and the file is written
    // straight away.
    for (int nTry = 1; old.valid() && flock(old.get(), LOCK_EX | LOCK_NB) != 0;) {
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK)
            break;  // no locks on this file system
        if (nTry++ >= kLockTries)
            return 0;
        usleep(kLockPauseMicroseconds);
    }
    return ReplaceFileAtomically(strPath, FormatHistoryData(list, bWithBytes), 0600) ? 1 : 0;
}

void LoadSearchHistories()
{
    // LoadHistoryFile appends, so a second load without this would double the lists.
    FreeSearchHistories();
    if (!g_szDataDir.isEmpty()) {
        LoadHistoryFile(HistoryPath("FIND.DATA"), g_listFindData, 1);
        LoadHistoryFile(HistoryPath("REPLACE.DATA"), g_listReplaceData, 1);
        LoadHistoryFile(HistoryPath("DIR_LIST.DATA"), g_listDirList, 0);
        LoadHistoryFile(HistoryPath("FILE_FILTER.DATA"), g_listFileFilter, 0);
    }
    // Loaded entries are history only; RecordSearchHistory makes one current.
    g_pCurFindData = g_pCurReplaceData = g_pCurDirList = g_pCurFileFilter = nullptr;
}

void SaveSearchHistories()
{
    if (g_szDataDir.isEmpty())
        return;
    // The files do not say whether they hold byte fields, so the last argument must match the one
    // used for loading. Results are ignored, so one failed file does not keep the others from
    // being saved.
    SaveHistoryFile(HistoryPath("FIND.DATA"), g_listFindData, 1);
    SaveHistoryFile(HistoryPath("REPLACE.DATA"), g_listReplaceData, 1);
    SaveHistoryFile(HistoryPath("DIR_LIST.DATA"), g_listDirList, 0);
    SaveHistoryFile(HistoryPath("FILE_FILTER.DATA"), g_listFileFilter, 0);
}

void FreeSearchHistories()
{
    FreeHistoryList(g_listFindData);
    FreeHistoryList(g_listReplaceData);
    FreeHistoryList(g_listDirList);
    FreeHistoryList(g_listFileFilter);
    // The entries these pointed to are gone, so they are cleared together with the lists.
    g_pCurFindData = g_pCurReplaceData = g_pCurDirList = g_pCurFileFilter = nullptr;
}


// Both lists carry bytes as well as text, so load and save pass 1 for each.
void LoadLineToolHistories()
{
    FreeLineToolHistories();
    if (g_szDataDir.isEmpty())
        return;
    LoadHistoryFile(HistoryPath("REGULAR_EXPRESSION.DATA"), g_listRegularExpression, 1);
    LoadHistoryFile(HistoryPath("TARGET_STRING.DATA"), g_listTargetString, 1);
}

void SaveLineToolHistories()
{
    if (g_szDataDir.isEmpty())
        return;
    SaveHistoryFile(HistoryPath("REGULAR_EXPRESSION.DATA"), g_listRegularExpression, 1);
    SaveHistoryFile(HistoryPath("TARGET_STRING.DATA"), g_listTargetString, 1);
}

// The lists are emptied but remain usable, which lets LoadLineToolHistories start with this call.
void FreeLineToolHistories()
{
    FreeHistoryList(g_listRegularExpression);
    FreeHistoryList(g_listTargetString);
}
