#include "text/dynamic_buffer.h"

#include "core/memory_pool.h"
#include "platform/app_services.h"
#include "platform/installation_points.h"
#include "platform/memory_pages.h"
#include "platform/message_box.h"
#include "platform/no_destructor.h"
#include "platform/read_buffer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_set>

namespace {

// The unit's pool: pieces, links, version records, inserted bytes and the
// collector's work array. Never destroyed, so buffers that other pools delete
// during exit can still give their memory back. Buffers of different windows
// are edited on different threads, and the pool is not thread-safe: every
// use goes through DepotMalloc and DepotFree, which take its lock.
CMemoryPool& MemoryDepot()
{
    static NoDestructor<CMemoryPool> s_pool(0);
    return *s_pool;
}

std::mutex g_mutexDepot;

void* DepotMalloc(uint64_t nBytes)
{
    std::lock_guard<std::mutex> lock(g_mutexDepot);
    return MemoryDepot().Malloc(nBytes);
}

void DepotFree(void* p)
{
    std::lock_guard<std::mutex> lock(g_mutexDepot);
    MemoryDepot().Free(p);
}

// Collector state shared by all buffers; one collection at a time.
std::mutex g_mutexCollector;
struNodeBlock** g_ppWorkArray = nullptr;
int64_t g_nWorkCapacity = 10000;
std::unordered_set<struNodeBlock*>* g_pVisited = nullptr;
size_t g_nVisitedHashSize = 10;

struct {
    std::atomic<int64_t> m_nBlocks{0};
    std::atomic<int64_t> m_nLinks{0};
    std::atomic<int64_t> m_nVersions{0};
} g_counts;

// What the view piece shows when no window holds its bytes.
char g_szEmptyArea[8] = {0};
// What it shows over file bytes that could not be read: a window of zeros,
// so the text keeps its length and no reader ends early. Never written.
char g_aUnreadableWindow[DYNAMIC_BUFFER_WINDOW_SIZE] = {};

std::atomic<BufferReadFailureHook> g_pfnReadFailureHook{nullptr};

[[maybe_unused]] const bool s_bInstallationPoint = RegisterInstallationPoint(
    "buffer read failure report", [] { return g_pfnReadFailureHook.load() != nullptr; });

bool EnsureWorkArray()
{
    if (g_ppWorkArray)
        return true;
    g_ppWorkArray = static_cast<struNodeBlock**>(
        DepotMalloc(static_cast<uint64_t>(g_nWorkCapacity) * sizeof(struNodeBlock*)));
    if (!g_ppWorkArray) {
        errno = ENOMEM;
        ShowLastError();
        return false;
    }
    return true;
}

}  // namespace

int InitDynamicBuffer()
{
    std::lock_guard<std::mutex> lock(g_mutexCollector);
    EnsureWorkArray();
    return 1;
}

int ExitDynamicBuffer()
{
    std::lock_guard<std::mutex> lock(g_mutexCollector);
    if (g_ppWorkArray) {
        DepotFree(g_ppWorkArray);
        g_ppWorkArray = nullptr;
    }
    delete g_pVisited;
    g_pVisited = nullptr;
    g_nVisitedHashSize = 10;
    return 1;
}

DynamicBufferCounts GetDynamicBufferCounts()
{
    return {g_counts.m_nBlocks.load(), g_counts.m_nLinks.load(), g_counts.m_nVersions.load()};
}

void CDynamicBuffer::CountBlockEditRecords(int64_t n)
{
    g_counts.m_nBlocks += n;
    g_counts.m_nLinks += n;
}

// ---------------------------------------------------------------------------
// Allocation

struNodeLink* CDynamicBuffer::NewLink(int nVersion)
{
    auto* pLink = static_cast<struNodeLink*>(DepotMalloc(sizeof(struNodeLink)));
    if (!pLink) {
        errno = ENOMEM;
        ShowLastError();
        return nullptr;
    }
    pLink->m_nVersion = nVersion;
    pLink->m_nFlags = 0;
    pLink->m_pNext = nullptr;
    pLink->m_pOlder = nullptr;
    pLink->m_pNewer = nullptr;
    ++g_counts.m_nLinks;
    return pLink;
}

void CDynamicBuffer::FreeLink(struNodeLink* pLink)
{
    // A block edit's link goes with its record array (FreeBlockEdits).
    if (!pLink || (pLink->m_nFlags & nIS_BLOCK_EDIT_RECORD))
        return;
    DepotFree(pLink);
    --g_counts.m_nLinks;
}

struUndoVersion* CDynamicBuffer::NewVersionRecord()
{
    auto* pRecord = static_cast<struUndoVersion*>(DepotMalloc(sizeof(struUndoVersion)));
    if (!pRecord) {
        errno = ENOMEM;
        ShowLastError();
        return nullptr;
    }
    std::memset(pRecord, 0, sizeof(*pRecord));
    ++g_counts.m_nVersions;
    return pRecord;
}

struNodeBlock* CDynamicBuffer::NewBlockRecord(int64_t nLength, int nVersion)
{
    auto* pBlock = static_cast<struNodeBlock*>(DepotMalloc(sizeof(struNodeBlock)));
    if (!pBlock) {
        errno = ENOMEM;
        ShowLastError();
        return nullptr;
    }
    struNodeLink* pLink = NewLink(nVersion);
    if (!pLink) {
        DepotFree(pBlock);
        return nullptr;
    }
    pBlock->m_pData = reinterpret_cast<char*>(pBlock);
    pBlock->m_nLength = nLength;
    pBlock->m_nVersion = nVersion;
    pBlock->m_nFlags = 0;
    pBlock->m_pLink = pLink;
    ++g_counts.m_nBlocks;
    return pBlock;
}

struNodeBlock* CDynamicBuffer::MallocBuffer(int64_t nFileOffset, int64_t nLength, int nVersion)
{
    struNodeBlock* pBlock = NewBlockRecord(nLength, nVersion);
    if (pBlock && nLength > 0)
        pBlock->m_nFileOffset = nFileOffset;
    return pBlock;
}

struNodeBlock* CDynamicBuffer::MallocBuffer(char* pData, int64_t nLength, int nVersion)
{
    struNodeBlock* pBlock = NewBlockRecord(nLength, nVersion);
    if (pBlock && nLength > 0)
        pBlock->m_pData = pData;
    return pBlock;
}

struNodeBlock* CDynamicBuffer::MallocBuffer(int64_t nLength, int nVersion)
{
    char* pData = nullptr;
    if (nLength > 0) {
        pData = static_cast<char*>(DepotMalloc(static_cast<uint64_t>(nLength)));
        if (!pData) {
            ShowMessageBox(QStringLiteral("m_memoryDepot.Malloc failed!"), MB_OK);
            return nullptr;
        }
    }
    struNodeBlock* pBlock = NewBlockRecord(nLength, nVersion);
    if (!pBlock) {
        DepotFree(pData);
        return nullptr;
    }
    if (pData)
        pBlock->m_pData = pData;
    pBlock->m_nFlags = nIS_MALLOCED_BLOCK;
    return pBlock;
}

void CDynamicBuffer::FreeNodeBlock(struNodeBlock* pBlock)
{
    if (!pBlock || (pBlock->m_nFlags & nIS_BLOCK_EDIT_RECORD))
        return;
    if ((pBlock->m_nFlags & nIS_MALLOCED_BLOCK) && !(pBlock->m_nFlags & nIS_FILE_MAPPING_BLOCK) &&
        pBlock->m_nLength > 0)
        DepotFree(pBlock->m_pData);
    DepotFree(pBlock);
    --g_counts.m_nBlocks;
}

// ---------------------------------------------------------------------------
// Construction, binding, release

uint64_t CDynamicBuffer::NextChangeStamp()
{
    static std::atomic<uint64_t> s_nStamps{0};
    return ++s_nStamps;
}

CDynamicBuffer::CDynamicBuffer()
{
    m_pFirstBlock = NewBlockRecord(0, 0);
    m_pFirstVersion = NewVersionRecord();
    m_pCurVersion = m_pFirstVersion;
    ResetSeekCaches();
    m_pCurBlock = m_pFirstBlock;
}

CDynamicBuffer::~CDynamicBuffer()
{
    // Owners release first; this only keeps a forgotten release from leaking.
    Release();
}

CDynamicBuffer::HintFinder::HintFinder(const CDynamicBuffer& b)
    : m_nTarget(b.m_cache0.m_nOffset > 0 || !b.m_hint.m_pBlock ? b.m_cache0.m_nOffset
                                                                : b.m_hint.m_nTarget)
{
}

void CDynamicBuffer::HintFinder::Visit(struNodeBlock* p, int64_t nAt)
{
    if (nAt <= m_nTarget) {
        m_before = m_holding;
        m_holding = {p, nAt};
    }
}

void CDynamicBuffer::HintFinder::Store(CDynamicBuffer& b) const
{
    b.m_hint = {m_before.m_pBlock, m_before.m_nOffset, m_nTarget};
}

void CDynamicBuffer::ResetSeekCaches()
{
    m_cache0 = {m_pFirstBlock, 0};
    m_cache1 = m_cache0;
    m_cache2 = m_cache0;
}

void SetBufferReadFailureHook(BufferReadFailureHook pfnHook)
{
    g_pfnReadFailureHook.store(pfnHook);
}

void CDynamicBuffer::NoteReadFailure(int nError)
{
    ++m_readFailure.m_nCount;
    if (m_readFailure.m_bFailed)
        return;
    // The kept windows hold the file as it was: from now on reads show what
    // it holds now (zeros where it holds nothing), as a save would copy it.
    DropKeptWindows();
    m_readFailure.m_bFailed = true;
    m_readFailure.m_nError = nError;
    struct stat st;
    m_readFailure.m_nFileSize = m_hFile >= 0 && fstat(m_hFile, &st) == 0 ? int64_t(st.st_size) : -1;
    if (BufferReadFailureHook pfn = g_pfnReadFailureHook.load())
        pfn(this);
}

int CDynamicBuffer::AttachFile(int hFile, int hMapping, std::shared_ptr<const CFileReader> pReader,
                               int64_t nTextSize)
{
    if (!m_pFirstBlock || (pReader && nTextSize < 0))
        return 0;
    struct stat st;
    if (fstat(hFile, &st) != 0) {
        ShowLastError();
        return 0;
    }
    if (!m_pViewBlock) {
        m_pViewBlock = NewBlockRecord(0, 0);
        if (!m_pViewBlock)
            return 0;
    }
    struNodeBlock* pBlock = InsertPiece(0, 0, 0);
    if (!pBlock)
        return 0;
    try {
        if (m_aFiles.empty())
            m_aFiles.emplace_back();
    } catch (const std::bad_alloc&) {
        errno = ENOMEM;
        ShowLastError();
        return 0;
    }
    m_hFile = hFile;
    m_hMapping = hMapping;
    m_nFileSize = st.st_size;
    m_aFiles[m_nBoundSlot].m_hFile = hFile;
    m_aFiles[m_nBoundSlot].m_nSize = m_nFileSize;
    const int64_t nText = pReader ? nTextSize : m_nFileSize;
    m_aFiles[m_nBoundSlot].m_nTextSize = nText;
    m_aFiles[m_nBoundSlot].m_pReader = std::move(pReader);
    pBlock->m_nFileOffset = 0;
    pBlock->m_nLength = nText;
    m_bChainLengthKnown = false;
    pBlock->m_nFlags = nIS_FILE_MAPPING_BLOCK | nIS_MALLOCED_BLOCK | m_nBoundSlot;
    CountFilePiece(m_nBoundSlot, 1);
    m_pViewBlock->m_pData = g_szEmptyArea;
    m_pViewBlock->m_nLength = 0;
    m_pViewBlock->m_nFlags = nIS_FILE_MAPPING_BLOCK;
    m_nViewPosition = 0;
    DropKeptWindows();
    m_bAttached = 1;
    NoteChange();
    return 1;
}

int CDynamicBuffer::ReattachFile(int hFile, int hMapping)
{
    struct stat st;
    if (fstat(hFile, &st) != 0) {
        ShowLastError();
        return 0;
    }
    m_hFile = hFile;
    m_hMapping = hMapping;
    m_nFileSize = st.st_size;
    if (m_nBoundSlot < m_aFiles.size()) {
        FileSlot& f = m_aFiles[m_nBoundSlot];
        f.m_hFile = hFile;
        f.m_nSize = m_nFileSize;
        // A file read through a reader is reattached to a copy of its
        // bytes, which holds the same text.
        if (!f.m_pReader)
            f.m_nTextSize = m_nFileSize;
    }
    DropKeptWindows();
    m_nViewPosition = 0;
    NoteChange();
    return 1;
}

const CDynamicBuffer::FileSlot& CDynamicBuffer::SlotOf(const struNodeBlock* p) const
{
    static const NoDestructor<FileSlot> kNone;
    const uint32_t nSlot = p->m_nFlags & nFILE_SLOT_MASK;
    return nSlot < m_aFiles.size() ? m_aFiles[nSlot] : *kNone;
}

void CDynamicBuffer::CountFilePiece(uint32_t nSlot, int nDelta)
{
    if (nSlot >= m_aFiles.size())
        return;
    FileSlot& f = m_aFiles[nSlot];
    f.m_nPieces += nDelta;
    if (f.m_nPieces <= 0 && f.m_bOwned && nSlot != m_nBoundSlot) {
        ::close(f.m_hFile);
        f.m_hFile = -1;
        f.m_bOwned = false;
        f.m_pReader.reset();
    }
}

int CDynamicBuffer::FileOfPiece(const struNodeBlock* p) const
{
    return p && (p->m_nFlags & nIS_FILE_MAPPING_BLOCK) ? SlotOf(p).m_hFile : -1;
}

bool CDynamicBuffer::PieceReadsRaw(const struNodeBlock* p) const
{
    return p && (p->m_nFlags & nIS_FILE_MAPPING_BLOCK) && !SlotOf(p).m_pReader;
}

ssize_t CDynamicBuffer::ReadPieceBytes(const struNodeBlock* p, char* pDest, size_t nCount, int64_t nFileOffset) const
{
    if (!p || !(p->m_nFlags & nIS_FILE_MAPPING_BLOCK) || nFileOffset < 0) {
        errno = EINVAL;
        return -1;
    }
    const FileSlot& f = SlotOf(p);
    for (;;) {
        const ssize_t n = ReadFileText(f.m_pReader.get(), f.m_hFile, pDest, nCount, off_t(nFileOffset));
        if (n >= 0 || errno != EINTR)
            return n;
    }
}

int CDynamicBuffer::MoveTextToFile(int hFile, const QString& strName, std::shared_ptr<const CFileReader> pReader,
                                   int64_t nTextSize, const FileStamp& stampEarlier, const FileSample& sampleEarlier)
{
    if (!m_bAttached || m_bReleased || !m_pFirstBlock || m_nBoundSlot >= m_aFiles.size()
        || m_aFiles.size() > nFILE_SLOT_MASK)
        return 0;
    struct stat st;
    int64_t nLength = 0;
    for (const struNodeBlock* p = m_pFirstBlock; p; p = p->m_pLink->m_pNext)
        nLength += p->m_nLength;
    if (fstat(hFile, &st) != 0 || (pReader ? nTextSize : int64_t(st.st_size)) != nLength)
        return 0;
    // Other versions may still need the bytes of the file read so far; its
    // stamp now tells whether another program wrote it before they are
    // shown.
    struct stat old;
    const int hEarlier = fcntl(m_hFile, F_DUPFD_CLOEXEC, 0);
    if (hEarlier < 0 || fstat(hEarlier, &old) != 0) {
        if (hEarlier >= 0)
            ::close(hEarlier);
        return 0;
    }
    try {
        m_aFiles.emplace_back();
    } catch (const std::bad_alloc&) {
        ::close(hEarlier);
        return 0;
    }
    FileSlot& earlier = m_aFiles[m_nBoundSlot];
    earlier.m_hFile = hEarlier;
    earlier.m_nSize = old.st_size;
    if (!earlier.m_pReader)
        earlier.m_nTextSize = old.st_size;
    earlier.m_bOwned = true;
    earlier.m_stamp = stampEarlier.IsKnown() ? stampEarlier : StampOfStat(old);
    earlier.m_sample = sampleEarlier.IsKnown() ? sampleEarlier : SampleFile(hEarlier, old.st_size);
    earlier.m_strName = strName;
    const uint32_t nSlot = uint32_t(m_aFiles.size() - 1);
    m_aFiles[nSlot].m_hFile = hFile;
    m_aFiles[nSlot].m_nSize = st.st_size;
    m_aFiles[nSlot].m_nTextSize = nLength;
    m_aFiles[nSlot].m_pReader = std::move(pReader);
    // A piece holds the same bytes in every version it is part of, so the
    // current text's pieces can read them where the new file holds them.
    int64_t nAt = 0;
    const uint32_t nEarlier = m_nBoundSlot;
    m_nBoundSlot = nSlot;
    for (struNodeBlock* p = m_pFirstBlock; p; p = p->m_pLink->m_pNext) {
        if ((p->m_nFlags & nIS_FILE_MAPPING_BLOCK) && p != m_pViewBlock) {
            CountFilePiece(nSlot, 1);
            CountFilePiece(p->m_nFlags & nFILE_SLOT_MASK, -1);
            p->m_nFileOffset = nAt;
            p->m_nFlags = (p->m_nFlags & ~nFILE_SLOT_MASK) | nSlot;
        }
        nAt += p->m_nLength;
    }
    // Every piece of the file read so far was in the text: it is let go.
    CountFilePiece(nEarlier, 0);
    m_hFile = hFile;
    m_hMapping = -1;
    m_nFileSize = st.st_size;
    DropWindow();
    m_pCurFileBlock = nullptr;
    m_nChainLength = nLength;
    m_bChainLengthKnown = true;
    Recount();
    NoteChange();
    return 1;
}

std::vector<uint32_t> CDynamicBuffer::ChangedEarlierSlots() const
{
    std::vector<uint32_t> aChanged;
    for (uint32_t i = 0; i < m_aFiles.size(); ++i) {
        const FileSlot& f = m_aFiles[i];
        if (i == m_nBoundSlot || !f.m_bOwned)
            continue;
        // Bytes written over, not a file that grew or lost its name.
        const FileChange change = CompareWithBound(f.m_hFile, f.m_stamp, f.m_sample);
        if (change == FileChange::Rewritten)
            aChanged.push_back(i);
        else if (change == FileChange::Grown)
            f.m_stamp = StampOfOpenFile(f.m_hFile);
    }
    return aChanged;
}

bool CDynamicBuffer::ChainReads(const std::vector<uint32_t>& aSlots) const
{
    if (aSlots.empty() || !m_pFirstBlock)
        return false;
    for (const struNodeBlock* p = m_pFirstBlock; p; p = p->m_pLink->m_pNext) {
        if ((p->m_nFlags & nIS_FILE_MAPPING_BLOCK) && p->m_nLength > 0
            && std::find(aSlots.begin(), aSlots.end(), p->m_nFlags & nFILE_SLOT_MASK) != aSlots.end())
            return true;
    }
    return false;
}

QString CDynamicBuffer::ChangedEarlierFile() const
{
    if (m_aFiles.size() <= 1)
        return {};
    for (uint32_t nSlot : ChangedEarlierSlots()) {
        if (ChainReads({nSlot}))
            return m_aFiles[nSlot].m_strName;
    }
    return {};
}

bool CDynamicBuffer::HoldsEarlierFile(uint64_t nDev, uint64_t nIno) const
{
    for (uint32_t i = 0; i < m_aFiles.size(); ++i) {
        struct stat st;
        if (i != m_nBoundSlot && m_aFiles[i].m_bOwned && fstat(m_aFiles[i].m_hFile, &st) == 0
            && uint64_t(st.st_dev) == nDev && uint64_t(st.st_ino) == nIno)
            return true;
    }
    return false;
}

int CDynamicBuffer::ReattachEarlierFile(uint64_t nDev, uint64_t nIno, int hFile)
{
    const std::vector<uint32_t> aChanged = ChangedEarlierSlots();
    for (uint32_t i = 0; i < m_aFiles.size(); ++i) {
        FileSlot& f = m_aFiles[i];
        struct stat st;
        // A file another program changed already stays found out.
        if (i == m_nBoundSlot || !f.m_bOwned || std::find(aChanged.begin(), aChanged.end(), i) != aChanged.end()
            || fstat(f.m_hFile, &st) != 0 || uint64_t(st.st_dev) != nDev || uint64_t(st.st_ino) != nIno)
            continue;
        const int hCopy = fcntl(hFile, F_DUPFD_CLOEXEC, 0);
        if (hCopy < 0 || fstat(hCopy, &st) != 0) {
            if (hCopy >= 0)
                ::close(hCopy);
            return 0;
        }
        ::close(f.m_hFile);
        f.m_hFile = hCopy;
        f.m_nSize = st.st_size;
        if (!f.m_pReader)
            f.m_nTextSize = st.st_size;
        f.m_stamp = StampOfStat(st);
        f.m_sample = SampleFile(hCopy, st.st_size);
        DropKeptWindows();
    }
    return 1;
}

int CDynamicBuffer::StepChecked(bool bRedo, uint32_t& nFormat, QString& strChanged)
{
    strChanged.clear();
    if (!bRedo && m_nCurrentVersion <= m_nLowestVersion)
        return 0;
    if (!(bRedo ? Redo(nFormat) : Undo(nFormat)))
        return 0;
    Recount();
    strChanged = ChangedEarlierFile();
    if (strChanged.isEmpty())
        return 1;
    // That version's bytes are no longer in its file: back to the text as
    // it was, and the history that needs them goes.
    uint32_t nIgnored = 0;
    if (bRedo)
        Undo(nIgnored);
    else
        Redo(nIgnored);
    Recount();
    if (bRedo)
        DiscardRedo();
    else
        m_nLowestVersion = m_nCurrentVersion;
    nFormat = 0;
    return -1;
}

int CDynamicBuffer::UndoChecked(uint32_t& nFormat, QString& strChanged)
{
    return StepChecked(false, nFormat, strChanged);
}

int CDynamicBuffer::RedoChecked(uint32_t& nFormat, QString& strChanged)
{
    return StepChecked(true, nFormat, strChanged);
}

void CDynamicBuffer::Recount()
{
    if (m_bChainLengthKnown) {
        // Every seek position is a piece of the current chain at its offset,
        // so the last one serves as the hint without a walk.
        if (m_cache0.m_nOffset > 0)
            m_hint = {m_cache0.m_pBlock, m_cache0.m_nOffset, m_cache0.m_nOffset};
        m_nTotalLength = m_nChainLength;
    } else {
        HintFinder hint(*this);
        ClearSeekIndex();
        int64_t nTotal = 0;
        for (struNodeBlock* p = m_pFirstBlock, *pPrevious = nullptr; p; pPrevious = p, p = p->m_pLink->m_pNext) {
            hint.Visit(p, nTotal);
            ExtendSeekIndex(pPrevious, p, nTotal);
            nTotal += p->m_nLength;
        }
        m_nTotalLength = m_nChainLength = nTotal;
        m_bChainLengthKnown = true;
        hint.Store(*this);
    }
    m_pCurBlock = m_pFirstBlock;
    m_nCurBlockOffset = 0;
    m_nViewPosition = 0;
    ResetSeekCaches();
}

void CDynamicBuffer::Release()
{
    if (m_bReleased)
        return;
    m_bReleased = true;
    NoteChange();
    DropKeptWindows();
    for (KeptWindow& w : m_aWindows) {
        std::free(w.m_pData);
        w.m_pData = nullptr;
    }
    m_pViewAddress = nullptr;
    for (FileSlot& f : m_aFiles) {
        if (f.m_bOwned && f.m_hFile >= 0)
            ::close(f.m_hFile);
    }
    std::vector<FileSlot>().swap(m_aFiles);
    if (m_pViewBlock) {
        FreeLink(m_pViewBlock->m_pLink);
        m_pViewBlock->m_nFlags = 0;
        FreeNodeBlock(m_pViewBlock);
        m_pViewBlock = nullptr;
    }
    for (struUndoVersion* p = m_pFirstVersion; p;) {
        struUndoVersion* pNext = p->m_pNewer;
        DepotFree(p);
        --g_counts.m_nVersions;
        p = pNext;
    }
    m_pFirstVersion = m_pCurVersion = nullptr;
    if (m_pFirstBlock) {
        // The notes hold every piece made above version 0, so only what
        // version 0 made is left for the walk: closing costs what the
        // history holds, not a look-up of every piece in a set.
        CollectDiscarded(0);
        CollectGarbage(m_pFirstBlock, -1);
    }
    FreeBlockEdits(-1);
    std::vector<BlockEdit>().swap(m_aBlockEdits);
    std::vector<NoteList>().swap(m_aTouched);
    std::vector<struNodeBlock*>().swap(m_aDiscardScratch);
    m_pFirstBlock = nullptr;
    m_pCurBlock = nullptr;
    m_pCurFileBlock = nullptr;
    m_nCurBlockOffset = 0;
    m_nTotalLength = 0;
    m_nChainLength = 0;
    m_cache0 = m_cache1 = m_cache2 = {nullptr, 0};
    m_hint = {};
    ClearSeekIndex();
    std::vector<SeekCache>().swap(m_aSeekIndex);
}

// ---------------------------------------------------------------------------
// Reading

void CDynamicBuffer::DropKeptWindows()
{
    DropWindow();
    for (KeptWindow& w : m_aWindows)
        w.m_nBase = -1;
}

bool CDynamicBuffer::FillWindow(uint32_t nSlot, int64_t nBase, int64_t nSize)
{
    m_bShortFill = false;
    KeptWindow* pWindow = &m_aWindows[0];
    for (KeptWindow& w : m_aWindows) {
        if (w.m_nBase == nBase && w.m_nSlot == nSlot) {
            pWindow = &w;
            break;
        }
        if (w.m_nUsed < pWindow->m_nUsed)
            pWindow = &w;
    }
    pWindow->m_nUsed = ++m_nWindowClock;
    m_pViewAddress = nullptr;
    if (pWindow->m_nBase == nBase && pWindow->m_nSlot == nSlot) {
        m_pViewAddress = pWindow->m_pData;
        return true;
    }
    pWindow->m_nBase = -1;
    if (!pWindow->m_pData) {
        // On a page boundary, as the window's place in the file is: see
        // platform/read_buffer.h.
        pWindow->m_pData = static_cast<char*>(std::aligned_alloc(READ_PAGE_SIZE, DYNAMIC_BUFFER_WINDOW_SIZE));
        if (!pWindow->m_pData) {
            NoteReadFailure(ENOMEM);
            return false;
        }
    }
    ++m_nWindowFills;
    pWindow->m_nSlot = nSlot;
    static const NoDestructor<FileSlot> kNone;
    const FileSlot& f = nSlot < m_aFiles.size() ? m_aFiles[nSlot] : *kNone;
    int64_t nDone = 0;
    while (nDone < nSize) {
        ssize_t n = ReadFileText(f.m_pReader.get(), f.m_hFile, pWindow->m_pData + nDone,
                                 static_cast<size_t>(nSize - nDone), static_cast<off_t>(nBase + nDone));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // Cut short or failing under us: what is missing reads as zeros
            // for this read only. The window is not kept, so every later
            // read of it tries the file again and counts its own failure:
            // a reader that compares the count around its read never takes
            // the zeros for the file's bytes.
            NoteReadFailure(n == 0 ? 0 : errno);
            std::memset(pWindow->m_pData + nDone, 0, static_cast<size_t>(nSize - nDone));
            m_bShortFill = true;
            break;
        }
        nDone += n;
    }
    pWindow->m_nBase = m_bShortFill ? -1 : nBase;
    m_pViewAddress = pWindow->m_pData;
    return true;
}

bool CDynamicBuffer::PlaceView(int bMap, int64_t nLength)
{
    struNodeBlock* pFile = m_pCurFileBlock;
    const uint32_t nSlot = pFile->m_nFlags & nFILE_SLOT_MASK;
    const int64_t nBase = m_nViewPosition / DYNAMIC_BUFFER_WINDOW_SIZE * DYNAMIC_BUFFER_WINDOW_SIZE;
    int64_t nSize = bMap ? DYNAMIC_BUFFER_WINDOW_SIZE
                         : (nLength + m_nViewPosition - nBase) / DYNAMIC_BUFFER_WINDOW_SIZE *
                               DYNAMIC_BUFFER_WINDOW_SIZE;
    nSize = std::min(nSize, SlotOf(pFile).m_nTextSize - nBase);

    // The window is a private copy of file bytes: it stays valid until it
    // is refilled elsewhere, so sizing without reading keeps it.
    bool bFailed = false;
    if (bMap && (nBase != m_nViewBase || nSlot != m_nViewSlot)) {
        DropWindow();
        if (nSize > 0) {
            if (FillWindow(nSlot, nBase, nSize)) {
                m_nViewBase = nBase;
                m_nViewSlot = nSlot;
            } else {
                bFailed = true;
            }
        }
    }
    const bool bFilled = bMap && nSize > 0 && m_nViewBase == nBase && m_nViewSlot == nSlot;

    int64_t nViewLength = nSize - (m_nViewPosition - nBase);
    nViewLength = std::min(nViewLength, pFile->m_nFileOffset + pFile->m_nLength - m_nViewPosition);
    nViewLength = std::max<int64_t>(nViewLength, 0);
    const bool bPieceLeft = m_nViewPosition < pFile->m_nFileOffset + pFile->m_nLength;
    if (bMap && bPieceLeft && (bFailed || !bFilled || nViewLength == 0)) {
        // Nothing readable where the piece says there are bytes: zeros up to
        // the window's end stand in, so a walk goes on to the text's end. A
        // failed fill has been noted; a file shorter than its pieces is here.
        if (!bFailed)
            NoteReadFailure(0);
        DropWindow();
        m_pViewBlock->m_pData = g_aUnreadableWindow;
        m_pViewBlock->m_nLength = std::min(nBase + DYNAMIC_BUFFER_WINDOW_SIZE,
                                           pFile->m_nFileOffset + pFile->m_nLength) - m_nViewPosition;
        return true;
    }
    m_pViewBlock->m_pData = bFilled ? m_pViewAddress + (m_nViewPosition - nBase) : g_szEmptyArea;
    m_pViewBlock->m_nLength = nViewLength;
    // A short window serves this read; the next one reads the file again.
    if (bFilled && m_bShortFill)
        DropWindow();
    return true;
}

struNodeBlock* CDynamicBuffer::GetNextBlock(struNodeBlock* pBlock, int bMap, int64_t nLength)
{
    if (!pBlock)
        return nullptr;
    struNodeBlock* pNext;
    if (pBlock == m_pViewBlock) {
        struNodeBlock* pFile = m_pCurFileBlock;
        if (!pFile) {
            pNext = nullptr;
        } else if (m_nViewPosition + m_pViewBlock->m_nLength <
                   pFile->m_nFileOffset + pFile->m_nLength) {
            m_nViewPosition += m_pViewBlock->m_nLength;
            pNext = m_pViewBlock;
        } else {
            pNext = pFile->m_pLink->m_pNext;
        }
    } else {
        pNext = pBlock->m_pLink->m_pNext;
    }
    if (!pNext) {
        DropWindow();
        return nullptr;
    }
    if (!(pNext->m_nFlags & nIS_FILE_MAPPING_BLOCK))
        return pNext;
    if (pNext != m_pViewBlock) {
        m_pCurFileBlock = pNext;
        m_nViewPosition = pNext->m_nFileOffset;
    }
    if (!PlaceView(bMap, nLength))
        return nullptr;
    return m_pViewBlock;
}

int64_t CDynamicBuffer::SeekToOffset(int64_t nOffset, int bMap)
{
    if (!m_pFirstBlock)
        return 0;
    if (nOffset < 0) {
        // Nothing lies before the text.
        m_pCurBlock = m_pFirstBlock;
        m_nCurBlockOffset = 0;
        return 0;
    }
    m_nViewPosition = 0;
    if (nOffset <= m_cache0.m_nOffset) {
        m_cache0 = m_cache1;
        if (nOffset <= m_cache0.m_nOffset)
            m_cache0 = m_cache2;
    }
    struNodeBlock* p;
    int64_t nRest;
    if (nOffset > m_cache0.m_nOffset) {
        p = m_cache0.m_pBlock;
        nRest = nOffset - m_cache0.m_nOffset;
    } else {
        ResetSeekCaches();
        p = m_pFirstBlock;
        nRest = nOffset;
    }
    // The hint is taken only when the walk would pass it and step on from
    // it, so the caches end as a walk from p would leave them.
    if (m_hint.m_pBlock && m_hint.m_nOffset > nOffset - nRest
        && nOffset - m_hint.m_nOffset >= m_hint.m_pBlock->m_nLength) {
        m_cache0 = {m_hint.m_pBlock, m_hint.m_nOffset};
        p = m_hint.m_pBlock;
        nRest = nOffset - m_hint.m_nOffset;
    }
    // The index starts the walk at its last entry before the piece holding
    // the offset, so the walk steps at least once and the caches end as a
    // walk from the first piece leaves them.
    if (!m_aSeekIndex.empty()) {
        const auto it = std::lower_bound(m_aSeekIndex.begin(), m_aSeekIndex.end(), nOffset,
                                         [](const SeekCache& e, int64_t n) { return e.m_nOffset < n; });
        size_t nBelow = static_cast<size_t>(it - m_aSeekIndex.begin());
        if (nBelow >= 1 && m_aSeekIndex[nBelow - 1].m_nOffset + m_aSeekIndex[nBelow - 1].m_pBlock->m_nLength > nOffset)
            --nBelow;  // that entry holds the offset
        if (nBelow >= 1 && m_aSeekIndex[nBelow - 1].m_nOffset > nOffset - nRest) {
            m_cache0 = m_aSeekIndex[nBelow - 1];
            p = m_cache0.m_pBlock;
            nRest = nOffset - m_cache0.m_nOffset;
        }
    } else if (p == m_pFirstBlock) {
        ExtendSeekIndex(nullptr, p, 0);
    }
    while (nRest >= p->m_nLength) {
        struNodeBlock* pNext = p->m_pLink->m_pNext;
        if (!pNext) {
            m_pCurBlock = p;
            m_nCurBlockOffset = 0;
            return p->m_nLength - nRest;
        }
        nRest -= p->m_nLength;
        if (m_cache0.m_pBlock != p) {
            m_cache0.m_nOffset += m_cache0.m_pBlock->m_nLength;
            m_cache0.m_pBlock = p;
        }
        if (!m_aSeekIndex.empty() && m_seekTail.m_pBlock == p)
            ExtendSeekIndex(p, pNext, nOffset - nRest);
        p = pNext;
    }

    if (m_cache0.m_nOffset < m_cache1.m_nOffset) {
        m_cache1 = m_cache0;
        if (m_cache0.m_nOffset < m_cache2.m_nOffset)
            m_cache2 = m_cache0;
    } else if (m_cache0.m_nOffset > m_cache1.m_nOffset + 1000) {
        m_cache2 = m_cache1;
        m_cache1 = m_cache0;
    }

    if (bMap && (p->m_nFlags & nIS_FILE_MAPPING_BLOCK) && p != m_pViewBlock) {
        m_pCurFileBlock = p;
        m_nViewPosition = p->m_nFileOffset;
        PlaceView(0, nRest);
        nRest -= m_pViewBlock->m_nLength;
        p = GetNextBlock(m_pViewBlock, 1, 0);
        if (!p) {
            m_pCurBlock = m_pViewBlock;
            m_nCurBlockOffset = 0;
            return 0;
        }
    }
    m_pCurBlock = p;
    m_nCurBlockOffset = nRest;
    return std::max<int64_t>(m_nTotalLength - nRest, 1);
}

// Pieces from one seek index entry to the next; a seek walks at most that
// many from the entry it finds.
constexpr int nSEEK_INDEX_STEP = 8;

void CDynamicBuffer::ClearSeekIndex()
{
    m_aSeekIndex.clear();
    m_seekTail = {};
    m_nSeekTailSteps = 0;
}

void CDynamicBuffer::TrimSeekIndex(int64_t nOffset)
{
    const auto it = std::lower_bound(m_aSeekIndex.begin(), m_aSeekIndex.end(), nOffset,
                                     [](const SeekCache& e, int64_t n) { return e.m_nOffset < n; });
    m_aSeekIndex.erase(it, m_aSeekIndex.end());
    // Walks extend it again from its last entry.
    m_seekTail = m_aSeekIndex.empty() ? SeekCache{} : m_aSeekIndex.back();
    m_nSeekTailSteps = 0;
}

void CDynamicBuffer::ExtendSeekIndex(const struNodeBlock* pPrevious, struNodeBlock* pBlock, int64_t nOffset)
{
    if (m_aSeekIndex.empty() ? pPrevious != nullptr : m_seekTail.m_pBlock != pPrevious)
        return;
    m_seekTail = {pBlock, nOffset};
    if (!m_aSeekIndex.empty() && ++m_nSeekTailSteps < nSEEK_INDEX_STEP)
        return;
    m_nSeekTailSteps = 0;
    try {
        m_aSeekIndex.push_back({pBlock, nOffset});
    } catch (const std::bad_alloc&) {
        // Seeks walk from the caches as they did without it.
        ClearSeekIndex();
        std::vector<SeekCache>().swap(m_aSeekIndex);
    }
}

int64_t CDynamicBuffer::ReadData(int64_t nOffset, void* pDest, int64_t nCount)
{
    if (nOffset < 0)
        return 0;
    const int64_t nSeek = SeekToOffset(nOffset, 1);
    if (nSeek <= 0)
        return nSeek;
    if (nCount <= 0 || !pDest)
        return 0;
    char* pOut = static_cast<char*>(pDest);
    struNodeBlock* p = m_pCurBlock;
    int64_t nAt = m_nCurBlockOffset;
    int64_t nDone = 0;
    for (;;) {
        const int64_t n = std::min(p->m_nLength - nAt, nCount - nDone);
        if (n > 0) {
            std::memcpy(pOut + nDone, p->m_pData + nAt, static_cast<size_t>(n));
            nDone += n;
        }
        if (nDone >= nCount)
            break;
        p = GetNextBlock(p, 1, 0);
        if (!p)
            break;
        nAt = 0;
    }
    return nDone;
}

// ---------------------------------------------------------------------------
// Versions

int CDynamicBuffer::PushVersion(uint64_t nHeadOffset, uint64_t nTailDistance)
{
    if (!m_pCurVersion)
        return m_nCurrentVersion;
    if (!m_pCurVersion->m_pNewer) {
        struUndoVersion* pRecord = NewVersionRecord();
        if (!pRecord)
            return m_nCurrentVersion;
        m_pCurVersion->m_pNewer = pRecord;
    }
    m_pCurVersion->m_nHeadOffset = nHeadOffset;
    m_pCurVersion->m_nTailDistance = nTailDistance;
    struUndoVersion* pNewer = m_pCurVersion->m_pNewer;
    pNewer->m_pOlder = m_pCurVersion;
    // A reused record still holds a discarded version's values; the new
    // version starts in the format of the one it came from.
    pNewer->m_nFormat = m_pCurVersion->m_nFormat;
    pNewer->m_nHeadOffset = 0;
    pNewer->m_nTailDistance = 0;
    m_pCurVersion = pNewer;
    if (m_nCurrentVersion < m_nHighestVersion) {
        CollectDiscarded(m_nCurrentVersion);
        m_nHighestVersion = m_nCurrentVersion;
    }
    return ++m_nCurrentVersion;
}

struNodeBlock* CDynamicBuffer::SplitAt(int64_t nOffset)
{
    if (!m_pFirstBlock)
        return nullptr;
    if (SeekToOffset(nOffset, 0) <= 0)
        return m_pCurBlock;
    if (m_nCurBlockOffset == 0)
        return m_cache0.m_pBlock;
    struNodeBlock* p = m_pCurBlock;
    const int64_t b = m_nCurBlockOffset;
    struNodeBlock* r = (p->m_nFlags & nIS_FILE_MAPPING_BLOCK)
                           ? MallocBuffer(p->m_nFileOffset + b, p->m_nLength - b, p->m_nVersion)
                           : MallocBuffer(p->m_pData + b, p->m_nLength - b, p->m_nVersion);
    if (!r)
        return nullptr;
    r->m_nFlags = p->m_nFlags & ~(nIS_MALLOCED_BLOCK | nIS_BLOCK_EDIT_RECORD);
    if (r->m_nFlags & nIS_FILE_MAPPING_BLOCK)
        CountFilePiece(r->m_nFlags & nFILE_SLOT_MASK, 1);
    struNodeLink* pFresh = r->m_pLink;
    r->m_pLink = p->m_pLink;
    p->m_pLink = pFresh;
    pFresh->m_pNext = r;
    p->m_nLength = b;
    TrimSeekIndex(nOffset);
    // r now carries links of every version of p's chain: undo and redo of
    // each of them must find it.
    struNodeLink* pNewest = r->m_pLink;
    while (pNewest->m_pNewer)
        pNewest = pNewest->m_pNewer;
    for (struNodeLink* l = pNewest; l; l = l->m_pOlder)
        NoteTouched(r, l->m_nVersion);
    // The reader's cursor stays on the byte it was on.
    m_pCurBlock = r;
    m_nCurBlockOffset = 0;
    return p;
}

struNodeBlock* CDynamicBuffer::InsertPiece(int nVersion, int64_t nOffset, int64_t nCount, char* pAdopted)
{
    if (!m_pFirstBlock || nCount < 0)
        return nullptr;
    struNodeBlock* q = SplitAt(nOffset);
    if (!q)
        return nullptr;
    struNodeLink* pLink = NewLink(nVersion);
    if (!pLink)
        return nullptr;
    struNodeBlock* s = pAdopted ? MallocBuffer(pAdopted, nCount, nVersion) : MallocBuffer(nCount, nVersion);
    if (!s) {
        FreeLink(pLink);
        return nullptr;
    }
    if (pAdopted)
        s->m_nFlags = nIS_MALLOCED_BLOCK;
    s->m_pLink->m_pNext = q->m_pLink->m_pNext;
    pLink->m_pOlder = q->m_pLink;
    pLink->m_pNext = s;
    q->m_pLink->m_pNewer = pLink;
    q->m_pLink = pLink;
    m_hint = {};
    TrimSeekIndex(nOffset);
    NoteTouched(q, nVersion);
    NoteTouched(s, nVersion);
    NoteEdit(nVersion, nOffset, nCount);
    m_nHighestVersion = nVersion;
    ++m_nEditCount;
    NoteChange();
    return s;
}

int CDynamicBuffer::InsertData(int nVersion, int64_t nOffset, const void* pData, int64_t nCount)
{
    if (!pData || nCount <= 0)
        return 1;
    struNodeBlock* s = InsertPiece(nVersion, nOffset, nCount);
    if (!s)
        return 0;
    std::memcpy(s->m_pData, pData, static_cast<size_t>(nCount));
    m_nTotalLength += nCount;
    return 1;
}

char* CDynamicBuffer::InsertBlock(int nVersion, int64_t nOffset, uint64_t nCount)
{
    if (nCount > static_cast<uint64_t>(INT64_MAX))
        return nullptr;
    struNodeBlock* s = InsertPiece(nVersion, nOffset, static_cast<int64_t>(nCount));
    return s ? s->m_pData : nullptr;
}

char* CDynamicBuffer::AllocateText(uint64_t nCount)
{
    char* p = nCount > 0 ? static_cast<char*>(DepotMalloc(nCount)) : nullptr;
    // Written from start to end next: a fault per 4 KB page would cost more
    // than the writing.
    if (p && nCount >= (uint64_t(4) << 20))
        AdviseLargePages(p, size_t(nCount));
    return p;
}

void CDynamicBuffer::FreeAllocatedText(char* pData) { DepotFree(pData); }

int CDynamicBuffer::InsertAllocated(int nVersion, int64_t nOffset, char* pData, int64_t nCount)
{
    if (nCount <= 0)
        return 1;
    if (!pData || !InsertPiece(nVersion, nOffset, nCount, pData))
        return 0;
    m_nTotalLength += nCount;
    return 1;
}

int CDynamicBuffer::DeleteRange(int nVersion, int64_t nFrom, int64_t nTo)
{
    if (!m_pFirstBlock || nFrom < 0)
        return 0;
    nTo = std::min(nTo, m_nTotalLength);
    if (nFrom >= nTo)
        return 0;
    struNodeBlock* p = SplitAt(nFrom);
    if (!p)
        return 0;
    struNodeBlock* q = SplitAt(nTo);
    if (!q)
        return 0;
    struNodeLink* pLink = NewLink(nVersion);
    if (!pLink)
        return 0;
    pLink->m_pOlder = p->m_pLink;
    pLink->m_pNext = q->m_pLink->m_pNext;
    p->m_pLink->m_pNewer = pLink;
    p->m_pLink = pLink;
    NoteReplaced(p, nVersion, nFrom, nFrom - nTo);
    return 1;
}

void CDynamicBuffer::NoteReplaced(struNodeBlock* pBefore, int nVersion, int64_t nFrom, int64_t nDelta)
{
    m_hint = {};
    TrimSeekIndex(nFrom);
    NoteTouched(pBefore, nVersion);
    NoteEdit(nVersion, nFrom, nDelta);
    m_nHighestVersion = nVersion;
    m_nTotalLength += nDelta;
    ++m_nEditCount;
    NoteChange();
    if (m_cache2.m_nOffset >= nFrom)
        m_cache2 = {m_pFirstBlock, 0};
    if (m_cache1.m_nOffset >= nFrom)
        m_cache1 = m_cache2;
    if (m_cache0.m_nOffset >= nFrom)
        m_cache0 = m_cache1;
    // The cursor may sit on a piece that is no longer in the text.
    m_pCurBlock = pBefore;
    m_nCurBlockOffset = 0;
}

int CDynamicBuffer::SetChangedRegion(uint64_t nHeadOffset, uint64_t nTailDistance)
{
    if (m_pCurVersion && m_pCurVersion->m_pOlder) {
        m_pCurVersion->m_pOlder->m_nHeadOffset = nHeadOffset;
        m_pCurVersion->m_pOlder->m_nTailDistance = nTailDistance;
    }
    return 1;
}

int CDynamicBuffer::GetChangedRegion(uint64_t& nHeadOffset, uint64_t& nTailDistance) const
{
    nHeadOffset = m_pCurVersion ? m_pCurVersion->m_nHeadOffset : 0;
    nTailDistance = m_pCurVersion ? m_pCurVersion->m_nTailDistance : 0;
    return 1;
}

void CDynamicBuffer::SetVersionFormat(uint32_t nFormat)
{
    if (m_pCurVersion)
        m_pCurVersion->m_nFormat = nFormat;
}

void CDynamicBuffer::SetHighestVersion(int nVersion)
{
    m_nHighestVersion = nVersion;
}

void CDynamicBuffer::DiscardRedo()
{
    if (m_nCurrentVersion >= m_nHighestVersion)
        return;
    NoteChange();
    CollectDiscarded(m_nCurrentVersion);
    m_nHighestVersion = m_nCurrentVersion;
}

int CDynamicBuffer::Undo(uint32_t& nFormat)
{
    nFormat = 0;
    // The lowest version is 0 unless older history was dropped.
    if (m_nCurrentVersion <= m_nLowestVersion || !m_pCurVersion || !m_pCurVersion->m_pOlder)
        return 0;
    NoteChange();
    --m_nCurrentVersion;
    m_pCurVersion = m_pCurVersion->m_pOlder;
    nFormat = m_pCurVersion->m_nFormat;
    if (!StepByNotes(m_nCurrentVersion + 1, false))
        StepByWalk(false);
    return 1;
}

int CDynamicBuffer::Redo(uint32_t& nFormat)
{
    nFormat = 0;
    // A raised highest version has no record to move to.
    if (m_nCurrentVersion >= m_nHighestVersion || !m_pCurVersion || !m_pCurVersion->m_pNewer)
        return 0;
    NoteChange();
    ++m_nCurrentVersion;
    m_pCurVersion = m_pCurVersion->m_pNewer;
    nFormat = m_pCurVersion->m_nFormat;
    if (!StepByNotes(m_nCurrentVersion, true))
        StepByWalk(true);
    return 1;
}

// The newest link of p's chain at the current version.
static struNodeLink* LinkAtVersion(struNodeLink* pLink, int nVersion, bool bRedo)
{
    if (bRedo) {
        while (pLink->m_pNewer && pLink->m_pNewer->m_nVersion <= nVersion)
            pLink = pLink->m_pNewer;
    } else {
        while (pLink->m_nVersion > nVersion && pLink->m_pOlder)
            pLink = pLink->m_pOlder;
    }
    return pLink;
}

bool CDynamicBuffer::StepByNotes(int nVersion, bool bRedo)
{
    if (m_bTouchedLost)
        return false;
    static const NoDestructor<NoteList> kNone;
    const NoteList& aNotes =
        static_cast<size_t>(nVersion) < m_aTouched.size() ? m_aTouched[static_cast<size_t>(nVersion)] : *kNone;
    // Only pieces with a link of nVersion see their link change.
    for (size_t i = 0; i < aNotes.Size(); ++i) {
        struNodeBlock* p = aNotes.At(i);
        p->m_pLink = LinkAtVersion(p->m_pLink, m_nCurrentVersion, bRedo);
    }
    m_nChainLength += bRedo ? aNotes.m_nDelta : -aNotes.m_nDelta;
    TrimSeekIndex(aNotes.m_nLowestEdit);
    // The text before the version's lowest edit is the same on both sides,
    // and so are the pieces that start there: the nearest seek position
    // among those becomes the hint.
    const int64_t nTarget = m_cache0.m_nOffset > 0 || !m_hint.m_pBlock ? m_cache0.m_nOffset : m_hint.m_nTarget;
    SeekCache best{};
    for (const SeekCache& c : {m_cache0, m_cache1, m_cache2, SeekCache{m_hint.m_pBlock, m_hint.m_nOffset}}) {
        if (c.m_pBlock && c.m_nOffset < aNotes.m_nLowestEdit && c.m_nOffset >= best.m_nOffset)
            best = c;
    }
    m_hint = {best.m_pBlock, best.m_nOffset, nTarget};
    ResetSeekCaches();
    return true;
}

void CDynamicBuffer::StepByWalk(bool bRedo)
{
    HintFinder hint(*this);
    ResetSeekCaches();
    ClearSeekIndex();
    int64_t nAt = 0;
    for (struNodeBlock* p = m_pFirstBlock, *pPrevious = nullptr; p;) {
        struNodeLink* pLink = LinkAtVersion(p->m_pLink, m_nCurrentVersion, bRedo);
        p->m_pLink = pLink;
        hint.Visit(p, nAt);
        ExtendSeekIndex(pPrevious, p, nAt);
        pPrevious = p;
        nAt += p->m_nLength;
        p = pLink->m_pNext;
    }
    hint.Store(*this);
    m_nChainLength = nAt;
    m_bChainLengthKnown = true;
}

// Frees the links of p's chain above nVersion; the newest one left (null
// when none) becomes p's link and is returned.
struNodeLink* CDynamicBuffer::CutChain(struNodeBlock* p, int nVersion)
{
    struNodeLink* pLink = p->m_pLink;
    while (pLink->m_pNewer)
        pLink = pLink->m_pNewer;
    while (pLink && pLink->m_nVersion > nVersion) {
        struNodeLink* pOlder = pLink->m_pOlder;
        FreeLink(pLink);
        pLink = pOlder;
    }
    if (pLink)
        pLink->m_pNewer = nullptr;
    p->m_pLink = pLink;
    return pLink;
}

void CDynamicBuffer::FreeDiscardedPiece(struNodeBlock* p)
{
    // A block edit's pieces go with their array, after every chain that
    // stays was cut off them (FreeBlockEdits).
    if (p->m_nFlags & nIS_BLOCK_EDIT_RECORD)
        return;
    ForgetPiece(p);
    FreeNodeBlock(p);
}

void CDynamicBuffer::ForgetPiece(struNodeBlock* p)
{
    if (p == m_pCurFileBlock) {
        m_pCurFileBlock = nullptr;
        DropWindow();
    }
    if (p == m_pCurBlock)
        m_pCurBlock = nullptr;
    if (p->m_nFlags & nIS_FILE_MAPPING_BLOCK)
        CountFilePiece(p->m_nFlags & nFILE_SLOT_MASK, -1);
}

void CDynamicBuffer::NoteTouched(struNodeBlock* pBlock, int nVersion)
{
    if (nVersion <= 0 || m_bTouchedLost)
        return;  // version 0 is never discarded
    try {
        if (m_aTouched.size() <= static_cast<size_t>(nVersion))
            m_aTouched.resize(static_cast<size_t>(nVersion) + 1);
        NoteList& aList = m_aTouched[static_cast<size_t>(nVersion)];
        if (aList.Back() != pBlock)
            aList.Add(pBlock);
    } catch (const std::bad_alloc&) {
        // From now on discards walk every piece (CollectDiscarded).
        m_bTouchedLost = true;
    }
}

void CDynamicBuffer::NoteEdit(int nVersion, int64_t nOffset, int64_t nDelta)
{
    // An edit in another version than the current one is not undone by the
    // next undo: the length is worked out again by the next recount.
    if (nVersion != m_nCurrentVersion) {
        m_bChainLengthKnown = false;
        ClearSeekIndex();
    }
    m_nChainLength += nDelta;
    if (nVersion <= 0 || m_bTouchedLost)
        return;
    try {
        if (m_aTouched.size() <= static_cast<size_t>(nVersion))
            m_aTouched.resize(static_cast<size_t>(nVersion) + 1);
    } catch (const std::bad_alloc&) {
        m_bTouchedLost = true;
        return;
    }
    NoteList& aList = m_aTouched[static_cast<size_t>(nVersion)];
    // An insert past the end lands at the end; without a known length no
    // seek position is trusted across this version.
    const int64_t nAt = m_bChainLengthKnown ? std::min(nOffset, m_nChainLength - std::max<int64_t>(nDelta, 0)) : 0;
    aList.m_nLowestEdit = std::min(aList.m_nLowestEdit, nAt);
    aList.m_nDelta += nDelta;
}

void CDynamicBuffer::CollectDiscarded(int nVersion)
{
    if (m_bTouchedLost) {
        std::vector<NoteList>().swap(m_aTouched);
        CollectGarbage(m_pFirstBlock, nVersion);
        return;
    }
    const size_t nKept = static_cast<size_t>(nVersion) + 1;
    // Room for every note first, so nothing can fail once freeing starts.
    std::vector<struNodeBlock*>& aFree = m_aDiscardScratch;
    aFree.clear();
    try {
        size_t nNotes = 0;
        for (size_t k = nKept; k < m_aTouched.size(); ++k)
            nNotes += m_aTouched[k].Size();
        aFree.reserve(nNotes);
    } catch (const std::bad_alloc&) {
        m_bTouchedLost = true;
        std::vector<NoteList>().swap(m_aTouched);
        CollectGarbage(m_pFirstBlock, nVersion);
        return;
    }
    for (size_t k = nKept; k < m_aTouched.size(); ++k) {
        for (size_t i = 0; i < m_aTouched[k].Size(); ++i) {
            struNodeBlock* p = m_aTouched[k].At(i);
            // A piece noted more than once has been cut back already. A
            // piece that stays is listed under each of its remaining links'
            // versions already, which later undos and discards need.
            if (p->m_pLink)
                CutChain(p, nVersion);
            if (p->m_nVersion > nVersion)
                aFree.push_back(p);
        }
    }
    std::sort(aFree.begin(), aFree.end());
    aFree.erase(std::unique(aFree.begin(), aFree.end()), aFree.end());
    for (struNodeBlock* p : aFree)
        FreeDiscardedPiece(p);
    FreeBlockEdits(nVersion);
    if (m_aTouched.size() > nKept)
        m_aTouched.resize(nKept);
    // The room of a large discard is not kept.
    if (aFree.capacity() > 4096)
        std::vector<struNodeBlock*>().swap(aFree);
    aFree.clear();
}

void CDynamicBuffer::CollectGarbage(struNodeBlock* pStart, int nVersion)
{
    std::lock_guard<std::mutex> lock(g_mutexCollector);
    if (!pStart || !EnsureWorkArray())
        return;
    try {
        if (!g_pVisited)
            g_pVisited = new std::unordered_set<struNodeBlock*>();
        if (pStart == m_pFirstBlock) {
            g_pVisited->clear();
            const uint64_t nWanted = (m_nEditCount + 999) / 1000 * 1000;
            if (nWanted > g_nVisitedHashSize) {
                g_pVisited->reserve(nWanted);
                g_nVisitedHashSize = nWanted;
            }
        }

        // Discover every piece through its creating link, breadth first.
        int64_t nCount = 0;
        g_ppWorkArray[nCount++] = pStart;
        g_pVisited->insert(pStart);
        for (int64_t i = 0; i < nCount; ++i) {
            struNodeLink* pLink = g_ppWorkArray[i]->m_pLink;
            while (pLink->m_pNewer)
                pLink = pLink->m_pNewer;
            for (; pLink; pLink = pLink->m_pOlder) {
                struNodeBlock* pNext = pLink->m_pNext;
                if (!pNext || pNext->m_nVersion != pLink->m_nVersion || !g_pVisited->insert(pNext).second)
                    continue;
                if (nCount >= g_nWorkCapacity - 1) {
                    // Freeing only part of the pieces would leave links into
                    // freed memory; keep everything instead.
                    if (g_nWorkCapacity > INT64_MAX / 10 / static_cast<int64_t>(sizeof(void*))) {
                        ShowMessageBox(QStringLiteral("m_memoryDepot.Malloc failed!"), MB_OK);
                        return;
                    }
                    auto** ppGrown = static_cast<struNodeBlock**>(DepotMalloc(
                        static_cast<uint64_t>(g_nWorkCapacity) * 10 * sizeof(struNodeBlock*)));
                    if (!ppGrown) {
                        ShowMessageBox(QStringLiteral("m_memoryDepot.Malloc failed!"), MB_OK);
                        return;
                    }
                    std::memcpy(ppGrown, g_ppWorkArray,
                                static_cast<size_t>(nCount) * sizeof(struNodeBlock*));
                    DepotFree(g_ppWorkArray);
                    g_ppWorkArray = ppGrown;
                    g_nWorkCapacity *= 10;
                }
                g_ppWorkArray[nCount++] = pNext;
            }
        }

        // Free bottom-up.
        for (int64_t i = nCount - 1; i >= 0; --i) {
            struNodeBlock* p = g_ppWorkArray[i];
            CutChain(p, nVersion);
            if (p->m_nVersion > nVersion)
                FreeDiscardedPiece(p);
        }
        FreeBlockEdits(nVersion);
        g_pVisited->clear();
    } catch (const std::bad_alloc&) {
        ShowMessageBox(QStringLiteral("m_memoryDepot.Malloc failed!"), MB_OK);
    }
}
