#pragma once

#include "platform/cobject.h"
#include "platform/file_stamp.h"
#include "text/file_reader.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// Piece flags.
constexpr uint32_t nIS_MALLOCED_BLOCK = 0x80000000u;      // data allocated for this piece
constexpr uint32_t nIS_FILE_MAPPING_BLOCK = 0x40000000u;  // the piece lies in one of the buffer's files
// Pieces and links of a block edit (ReplaceRanges) lie in its own record
// array and are freed with it, never one by one.
constexpr uint32_t nIS_BLOCK_EDIT_RECORD = 0x20000000u;
// File pieces: which of the buffer's files (CDynamicBuffer::FileOfPiece).
constexpr uint32_t nFILE_SLOT_MASK = 0x000000FFu;

// Size and alignment of the window through which file bytes are read.
constexpr int64_t DYNAMIC_BUFFER_WINDOW_SIZE = 0x100000;
// Size of the blocks in which ReadRuns reads file bytes: small enough that
// a block is still in the cache when its reader works through it.
constexpr int64_t DYNAMIC_BUFFER_RUN_SIZE = 0x40000;

struct struNodeLink;

// One contiguous run of the text's bytes.
struct struNodeBlock {
    union {
        char* m_pData;          // memory and shared pieces, and the view piece
        int64_t m_nFileOffset;  // file pieces: offset of the first byte in the file
    };
    int64_t m_nLength;
    int32_t m_nVersion;         // version in which the piece was created
    uint32_t m_nFlags;
    struNodeLink* m_pLink;      // link valid in the current version
};

// Versioned successor of a piece; a piece's links run oldest to newest.
struct struNodeLink {
    int32_t m_nVersion;
    uint32_t m_nFlags;          // nIS_BLOCK_EDIT_RECORD or 0
    struNodeBlock* m_pNext;     // null at the end of the text
    struNodeLink* m_pOlder;
    struNodeLink* m_pNewer;
};

// Record k: region changed from version k to k+1 and the format of version k
// (a file format word, text/file_format.h).
struct struUndoVersion {
    uint64_t m_nHeadOffset;
    uint64_t m_nTailDistance;
    uint32_t m_nFormat;
    struUndoVersion* m_pOlder;
    struUndoVersion* m_pNewer;
};

// The bytes of one document: a versioned piece table over a read-only file
// that is read through 1 MB windows (the last few filled are kept, so reads
// that alternate between a few places do not read the file again), plus the
// bytes inserted in memory. The same structure is the undo store. One thread
// at a time; one reader at a time (there is a single view piece).
class CDynamicBuffer : public CObject {
public:
    CDynamicBuffer();
    ~CDynamicBuffer() override;
    CDynamicBuffer(const CDynamicBuffer&) = delete;
    CDynamicBuffer& operator=(const CDynamicBuffer&) = delete;

    // ---- Binding and reading ----

    // Binds an open file descriptor (owned by the caller, never closed
    // here) as one file piece of the file's size in version 0. The mapping
    // argument is accepted for the callers' shape and not used: the window
    // is filled with pread. The caller calls Recount afterwards. With
    // pReader the file holds the text in another form (an encrypted file
    // opened as such): every read goes through pReader, and the piece is
    // nTextSize bytes long, as MoveTextToFile takes it. Returns 1, or 0
    // (after a message) when the file or the piece cannot be had.
    int AttachFile(int hFile, int hMapping = -1, std::shared_ptr<const CFileReader> pReader = nullptr,
                   int64_t nTextSize = -1);
    // Moves the buffer onto another descriptor of a file with the same bytes;
    // pieces are kept, the window is dropped. Returns 1 (0 when fstat fails).
    int ReattachFile(int hFile, int hMapping = -1);
    // Total length from the current chain; cursor, window position and seek
    // caches back to the start. The chain's length is kept as edits, undos
    // and redos go, so the chain is walked only when that is not known
    // (after binding a file).
    void Recount();
    int64_t GetTotalLength() const { return m_nTotalLength; }
    // The bound file's descriptor (the current text's file pieces lie in
    // it), or -1.
    int GetFileHandle() const { return m_hFile; }
    // The descriptor of the file a file piece lies in: the bound file, or
    // an earlier one that older or newer versions still read.
    int FileOfPiece(const struNodeBlock* p) const;
    // After the current text was written byte for byte into the file hFile
    // (owned by the caller, as with AttachFile): the current text's file
    // pieces read it from now on, at their offsets in the text, and hFile
    // becomes the bound file. The file read so far stays open to the buffer
    // (a duplicate descriptor, closed at Release) for the pieces that only
    // other versions use; strName names it in messages. earlier and sample
    // tell how that file was when the text was bound to it (not known: as
    // it is now); a version that reads it after another program wrote over
    // its bytes is refused (UndoChecked, ChangedEarlierFile), while one
    // that only grew, or was renamed or removed, stays readable. With
    // pReader the file holds the text in another form (encrypted): every
    // read of it goes through pReader, and nTextSize, the bytes of text it
    // holds that way, stands for the file's size. Returns 1, or 0 with
    // nothing changed when hFile does not hold as many bytes as the text or
    // no further file can be held.
    int MoveTextToFile(int hFile, const QString& strName, std::shared_ptr<const CFileReader> pReader = nullptr,
                       int64_t nTextSize = -1, const FileStamp& earlier = FileStamp(),
                       const FileSample& sample = FileSample());
    // Whether the file piece p's descriptor (FileOfPiece) holds its bytes
    // as they are, so that they may be copied straight from it (a copy
    // inside the kernel); false for a file read through a reader and for a
    // piece in memory.
    bool PieceReadsRaw(const struNodeBlock* p) const;
    // Reads up to nCount bytes of the file piece p's file from
    // nFileOffset (an offset as p->m_nFileOffset is one), through its
    // reader where it has one: the count, 0 at the end of the file's text,
    // or -1 with errno set (EINVAL: not a file piece). Touches no cursor,
    // window or cache, as ReadSpanRuns.
    ssize_t ReadPieceBytes(const struNodeBlock* p, char* pDest, size_t nCount, int64_t nFileOffset) const;
    // The name of an earlier file that another program changed since the
    // text moved off it and that the current text still reads; empty when
    // none. Touches no cursor or cache.
    QString ChangedEarlierFile() const;
    // Whether an earlier file is the file (nDev, nIno), and, before a save
    // writes that file in place, moves such a file as it was onto hFile, a
    // copy of its bytes (a duplicate descriptor is kept). 0 when a
    // descriptor cannot be had.
    bool HoldsEarlierFile(uint64_t nDev, uint64_t nIno) const;
    int ReattachEarlierFile(uint64_t nDev, uint64_t nIno, int hFile);
    // Puts the cursor on the byte at nOffset: > 0 inside the text, else the
    // total length minus the offset (0 at the end, negative beyond). With
    // bMap a file piece is resolved to the view piece over the byte (file
    // bytes that cannot be read show as zeros, see GetReadFailure).
    int64_t SeekToOffset(int64_t nOffset, int bMap);
    // The piece after pBlock in the current chain (the view piece for file
    // bytes), or null at the end of the text. Readers pass bMap 1 and
    // nLength 0.
    struNodeBlock* GetNextBlock(struNodeBlock* pBlock, int bMap, int64_t nLength);
    // Copies up to nCount bytes from nOffset: nCount when available, fewer
    // when the text ends first, 0 for a negative offset or one at the end,
    // negative beyond the end.
    int64_t ReadData(int64_t nOffset, void* pDest, int64_t nCount);
    // Bulk reading: hands the bytes of [nOffset, nOffset + nCount) to fnRun
    // in their order, bytes in memory in place and file bytes read straight
    // into a buffer of nBlockSize bytes, not through the window (which stays
    // as it was). Stops early when fnRun returns false. Returns the bytes
    // handed over: fewer when the text ends (file bytes that cannot be read
    // are handed over as zeros; a block that cannot be had stops it after a
    // message).
    int64_t ReadRuns(int64_t nOffset, int64_t nCount, const std::function<bool(const char*, int64_t)>& fnRun,
                     int64_t nBlockSize = DYNAMIC_BUFFER_RUN_SIZE);
    // The pieces of the current text in order, each with the offset of its
    // first byte: a snapshot for ReadSpanRuns, valid while the text does not
    // change.
    struct struPieceSpan {
        const struNodeBlock* m_pBlock;
        int64_t m_nOffset;
    };
    std::vector<struPieceSpan> GetPieceSpans();
    // ReadRuns over such a snapshot into the caller's block of nBlockSize
    // bytes (on a page boundary, platform/read_buffer.h, for the kernel's
    // fast copy). Touches no cursor, window or cache of the buffer, so several
    // threads may read at once. Returns the bytes handed over; fewer when
    // the text ends, fnRun stops, or the file cannot be read (no message:
    // *pbFailed is set and the caller decides).
    int64_t ReadSpanRuns(const std::vector<struPieceSpan>& spans, int64_t nOffset, int64_t nCount,
                         const std::function<bool(const char*, int64_t)>& fnRun, char* pBlock, int64_t nBlockSize,
                         bool* pbFailed = nullptr) const;
    // Frees every piece, link, record and the window. Unusable afterwards.
    void Release();

    // A read of the bound file that failed (another program cut or changed
    // the file, or the device failed). Readers may be painting, so no
    // message is shown: the bytes that could not be read read as zeros, the
    // text keeps its length, and the first failure is kept here and handed
    // to the read-failure hook once.
    struct struReadFailure {
        bool m_bFailed = false;
        int m_nError = 0;         // errno, 0 when the file ended early
        int64_t m_nFileSize = -1; // the file's size when it failed, -1 unknown
        uint64_t m_nCount = 0;    // failed reads so far: a reader that must not
                                  // take zeros for bytes compares it around its read
    };
    const struReadFailure& GetReadFailure() const { return m_readFailure; }

    // ---- Versions ----

    int PushVersion(uint64_t nHeadOffset, uint64_t nTailDistance);
    // Deletes [nFrom, nTo) in nVersion (nTo cut to the length). 1, or 0 when
    // nothing was deleted.
    int DeleteRange(int nVersion, int64_t nFrom, int64_t nTo);
    // Inserts a copy of nCount bytes at nOffset (at or past the end
    // appends). 1; 0 when memory cannot be had (the text is unchanged).
    int InsertData(int nVersion, int64_t nOffset, const void* pData, int64_t nCount);
    // Inserts an uninitialised memory piece and returns its bytes for the
    // caller to fill (null on failure). The total length is not updated.
    char* InsertBlock(int nVersion, int64_t nOffset, uint64_t nCount);
    // Memory for bytes that are to become text later (InsertAllocated), from
    // the pool the pieces' bytes come from, so that a long new text can be
    // written before the version that takes it exists. Null, with nothing
    // said, when there is none. What is not inserted goes back through
    // FreeAllocatedText.
    static char* AllocateText(uint64_t nCount);
    static void FreeAllocatedText(char* pData);
    // Makes the first nCount bytes at pData (from AllocateText) a piece at
    // nOffset in nVersion without copying them; the piece owns the memory
    // from then on. 1; 0 when the piece's records cannot be had (said), the
    // memory then still the caller's and the text unchanged.
    int InsertAllocated(int nVersion, int64_t nOffset, char* pData, int64_t nCount);
    // One replacement of a block edit: the bytes [m_nFrom, m_nTo) of the
    // text give way to m_nBytes bytes at m_pBytes (either may be empty).
    struct struReplacement {
        int64_t m_nFrom;
        int64_t m_nTo;
        const char* m_pBytes;
        int64_t m_nBytes;
    };
    // Makes the replacements in nVersion at once. They are in text order and
    // do not overlap (each starts at or after the end of the one before;
    // offsets in the text before any of them; two at one offset go in their
    // order). The stretch from the first to the last is laid down as new
    // pieces in one record array, short stretches of old text between two
    // replacements copied in with the new bytes: the old pieces stay as they
    // are, so undo and redo move one link, and the version costs its records
    // and bytes, not a split, a piece and links a replacement. 1; 0 with the
    // text unchanged when the list is out of order, memory cannot be had
    // (after the message) or the file cannot be read for the bytes it
    // copies (the read-failure hook reports that).
    int ReplaceRanges(int nVersion, const std::vector<struReplacement>& aReplacements);
    // Makes nOffset a piece boundary and returns the piece ending there.
    struNodeBlock* SplitAt(int64_t nOffset);
    int SetChangedRegion(uint64_t nHeadOffset, uint64_t nTailDistance);
    int GetChangedRegion(uint64_t& nHeadOffset, uint64_t& nTailDistance) const;
    void SetVersionFormat(uint32_t nFormat);
    // 1, or 0 at version 0 / at the highest version (nFormat then 0). The
    // caller calls Recount afterwards.
    int Undo(uint32_t& nFormat);
    int Redo(uint32_t& nFormat);
    // The user's undo and redo: as Undo and Redo (with Recount), but a
    // version whose bytes lie in an earlier file another program changed is
    // not shown. Then the text stays as it was, the history past it is
    // dropped (no undo below this version, or no redo), strChanged names
    // the file, and -1 is returned.
    int UndoChecked(uint32_t& nFormat, QString& strChanged);
    int RedoChecked(uint32_t& nFormat, QString& strChanged);
    // Undo goes no lower than this version (earlier history was dropped).
    int GetLowestVersion() const { return m_nLowestVersion; }
    int GetCurrentVersion() const { return m_nCurrentVersion; }
    // Changes whenever the text may have changed (an edit, undo, redo, a
    // file bound or released); unique among all buffers, so a reader may
    // keep what it converted under it.
    uint64_t GetChangeStamp() const { return m_nChangeStamp; }
    int GetHighestVersion() const { return m_nHighestVersion; }
    void SetHighestVersion(int nVersion);
    // Frees the versions above the current one: nothing is left to redo.
    void DiscardRedo();
    // Frees every link and piece created above nVersion (-1: everything).
    void CollectGarbage(struNodeBlock* pStart, int nVersion);
    void BeforeChange() {}
    void AfterChange() {}

    // ---- Search for the pattern prepared by SetBufferSearchPattern ----

    int64_t FindNext(int64_t nOffset);
    int64_t FindInRange(int64_t nFrom, int64_t nTo);
    int64_t FindPrevious(int64_t nOffset);
    int64_t FindNextWide(int64_t nOffset);
    int64_t FindInRangeWide(int64_t nFrom, int64_t nTo);

    // A search of its own, beside the prepared one: the first offset in
    // [nFrom, nTo) where the n bytes of pText (n >= 1) begin, ASCII letters
    // in either case with bFoldAscii; -1 when there is none, -2 when the
    // thread's observer stopped the search.
    int64_t FindBytes(int64_t nFrom, int64_t nTo, const char* pText, int n, bool bFoldAscii);

    // Reader cursor, read directly by the text adapters.
    struNodeBlock* m_pCurBlock = nullptr;
    int64_t m_nCurBlockOffset = 0;

private:
    friend struct DynamicBufferProbe;  // tests look at the seek caches

    struct SeekCache {
        struNodeBlock* m_pBlock;
        int64_t m_nOffset;
    };
    // Where a seek after an undo, redo or recount may start instead of the
    // first piece: the piece before the one that holds the offset the work
    // was at (m_nTarget). Found in the walk those make anyway; any edit
    // drops it.
    struct SeekHint {
        struNodeBlock* m_pBlock;
        int64_t m_nOffset;
        int64_t m_nTarget;
    };
    class HintFinder {
    public:
        explicit HintFinder(const CDynamicBuffer& b);
        void Visit(struNodeBlock* p, int64_t nAt);
        void Store(CDynamicBuffer& b) const;

    private:
        int64_t m_nTarget;
        SeekCache m_before{};
        SeekCache m_holding{};
    };

    // The three forms of piece making: over file bytes, over existing data,
    // and with newly allocated data.
    struNodeBlock* MallocBuffer(int64_t nFileOffset, int64_t nLength, int nVersion);
    struNodeBlock* MallocBuffer(char* pData, int64_t nLength, int nVersion);
    struNodeBlock* MallocBuffer(int64_t nLength, int nVersion);
    struNodeBlock* NewBlockRecord(int64_t nLength, int nVersion);
    struNodeLink* NewLink(int nVersion);
    struUndoVersion* NewVersionRecord();
    void FreeNodeBlock(struNodeBlock* pBlock);
    void FreeLink(struNodeLink* pLink);
    // A new piece of nCount bytes at nOffset: newly allocated ones, or
    // pAdopted's (which the piece then owns).
    struNodeBlock* InsertPiece(int nVersion, int64_t nOffset, int64_t nCount, char* pAdopted = nullptr);
    void ResetSeekCaches();
    // Sizes the view piece over the current file piece from the view
    // position; false when the window could not be filled.
    bool PlaceView(int bMap, int64_t nLength);
    // Makes the window of file bytes from nBase (nSize of them) of file
    // nSlot the current one, from the kept windows or read from the file.
    bool FillWindow(uint32_t nSlot, int64_t nBase, int64_t nSize);
    // No window is current; the kept ones stay for later reads.
    void DropWindow() { m_nViewBase = -1; }
    // Forgets every kept window (the file under them changed).
    void DropKeptWindows();
    int64_t FindInRangeBytes(int64_t nFrom, int64_t nTo, bool bBounded);
    // Notes that pBlock's chain gained a link of version nVersion, or that
    // pBlock was made in it.
    void NoteTouched(struNodeBlock* pBlock, int nVersion);
    // Frees every link and piece above nVersion through the notes of the
    // discarded versions.
    void CollectDiscarded(int nVersion);
    // Records an edit of nVersion at nOffset that changed the length by
    // nDelta bytes, for undo and redo of that version.
    void NoteEdit(int nVersion, int64_t nOffset, int64_t nDelta);
    // Undo (bRedo false) or redo of version nVersion through its notes:
    // moves only the links of the pieces it touched and keeps the seek
    // positions that lie before its lowest edit. False when the notes cannot
    // serve (a note failed); the caller then walks the whole chain.
    bool StepByNotes(int nVersion, bool bRedo);
    // Walks the whole chain to set each piece's link for the current version.
    void StepByWalk(bool bRedo);
    struNodeLink* CutChain(struNodeBlock* p, int nVersion);
    // Forgets the seek index's pieces at or after nOffset: the text from
    // there on changed (their offsets, or the piece after the last one kept).
    void TrimSeekIndex(int64_t nOffset);
    // Adds the piece at nOffset to the seek index when it follows the last
    // piece there (pPrevious).
    void ExtendSeekIndex(const struNodeBlock* pPrevious, struNodeBlock* pBlock, int64_t nOffset);
    void FreeDiscardedPiece(struNodeBlock* p);
    // Drops what still points at a piece that goes (the window it read,
    // the cursor) and its count in its file.
    void ForgetPiece(struNodeBlock* p);
    // The bookkeeping after an edit that changed the text from nFrom on by
    // nDelta bytes, behind pBefore (the piece before it): seek index,
    // version notes, length, caches and cursor.
    void NoteReplaced(struNodeBlock* pBefore, int nVersion, int64_t nFrom, int64_t nDelta);
    int64_t FindInRangeUnits(int64_t nFrom, int64_t nTo, bool bBounded);
    // Reads file bytes for the bulk paths: at least nNeed, up to nWant (see
    // dynamic_buffer_runs.cpp).
    static int64_t ReadFileAhead(const CFileReader* pReader, int hFile, int64_t nFileOffset, char* pDest,
                                 int64_t nNeed, int64_t nWant, bool* pbEnded = nullptr, int64_t* pnPartial = nullptr);
    // The records of one ReplaceRanges: each a piece with its first link,
    // and the bytes its memory pieces point into.
    struct struBlockEditRecord {
        struNodeBlock m_block;
        struNodeLink m_link;
    };
    struct BlockEdit {
        int m_nVersion;
        struBlockEditRecord* m_pRecords;
        int64_t m_nRecords;
        char* m_pBytes;
    };
    std::vector<BlockEdit> m_aBlockEdits;  // in the order made
    // Adds n to the live piece and link counts (records hold one of each).
    static void CountBlockEditRecords(int64_t n);
    // Frees the block edits made above nVersion, after their pieces left
    // every chain that stays (their later links are cut here).
    void FreeBlockEdits(int nVersion);

    int m_nCurrentVersion = 0;
    int m_nHighestVersion = 0;
    struNodeBlock* m_pFirstBlock = nullptr;
    SeekCache m_cache0{};
    uint64_t m_nEditCount = 1;
    uint64_t m_nChangeStamp = NextChangeStamp();
    static uint64_t NextChangeStamp();
    void NoteChange() { m_nChangeStamp = NextChangeStamp(); }
    // Records a failed read of the file (errno nError, 0: it ended early)
    // and calls the hook the first time.
    void NoteReadFailure(int nError);
    struReadFailure m_readFailure;
    SeekCache m_cache1{};
    SeekCache m_cache2{};
    SeekHint m_hint{};
    // Every eighth piece of the current chain from the first on, each with
    // its offset, as far as seeks have walked since the text last changed
    // there: a seek finds an entry before its offset by binary search and
    // walks at most a few pieces on, so after an edit over many rows (a
    // piece or two a row) no seek walks from the start, and the index costs
    // 2 bytes a piece. Edits, undos and redos cut it back to the text
    // before their lowest change; a walk past the last piece walked
    // (m_seekTail, m_nSeekTailSteps pieces after the last entry) extends it.
    std::vector<SeekCache> m_aSeekIndex;
    SeekCache m_seekTail{};
    int m_nSeekTailSteps = 0;
    void ClearSeekIndex();
    struUndoVersion* m_pFirstVersion = nullptr;
    struUndoVersion* m_pCurVersion = nullptr;
    int64_t m_nTotalLength = 0;
    uint32_t m_bAttached = 0;
    int m_hFile = -1;
    int m_hMapping = -1;
    // The files pieces lie in, by slot (nFILE_SLOT_MASK); the bound one is
    // m_nBoundSlot (m_hFile, m_nFileSize). Earlier ones are read only by
    // versions other than the one the text moved off them in, and are
    // checked against their stamp before such a version is shown.
    struct FileSlot {
        int m_hFile = -1;
        int64_t m_nSize = 0;      // the file's size (its stamp)
        int64_t m_nTextSize = 0;  // the bytes of text it holds: reads stop there
        // Turns the file's bytes into the text's (null: they are the text).
        // Let go with the descriptor, so a key it holds goes with the file.
        std::shared_ptr<const CFileReader> m_pReader;
        bool m_bOwned = false;  // a duplicate this buffer closes
        int64_t m_nPieces = 0;  // live pieces that lie in it
        // An earlier file as it was when the text was bound to it; the
        // stamp moves on when a check finds it only grew (or lost its
        // name), so the blocks are not read again at every step.
        mutable FileStamp m_stamp;
        FileSample m_sample;
        QString m_strName;
    };
    std::vector<FileSlot> m_aFiles;
    // The file bytes a bulk path holds in its block of m_nSize bytes (read
    // ahead: the pieces that follow in the file cost no read of their own).
    struct HeldFileBytes {
        char* m_pBlock = nullptr;  // the block, on a page boundary
        char* m_pData = nullptr;   // where in it the byte at m_nBase lies
        int64_t m_nSize = 0;
        int m_hFile = -1;
        int64_t m_nBase = 0;
        int64_t m_nLength = 0;
    };
    // Makes held hold bytes of file from nFile (read when they are not
    // there, at least the smaller of nRest and the block): how many it
    // holds from nFile on, or -1 when the read failed (errno set; *pbEnded
    // when the file ended; *pnPartial the bytes read), held then unchanged.
    static int64_t HoldFileBytes(HeldFileBytes& held, const FileSlot& file, int64_t nFile, int64_t nRest,
                                 bool* pbEnded = nullptr, int64_t* pnPartial = nullptr);
    // The same for readers that go on over a failure: what could not be
    // read is held as zeros (for this read only) and counted.
    int64_t HoldFileBytesOrZeros(HeldFileBytes& held, const FileSlot& file, int64_t nFile, int64_t nRest);
    uint32_t m_nBoundSlot = 0;
    int m_nLowestVersion = 0;
    // Earlier files another program changed since (their slots' bits).
    std::vector<uint32_t> ChangedEarlierSlots() const;
    // Whether the current chain reads any of the slots given.
    bool ChainReads(const std::vector<uint32_t>& aSlots) const;
    int StepChecked(bool bRedo, uint32_t& nFormat, QString& strChanged);
    const FileSlot& SlotOf(const struNodeBlock* p) const;
    // A file piece of slot nSlot made or freed; an earlier file no piece
    // lies in any more is closed (its blocks freed once it has no name).
    void CountFilePiece(uint32_t nSlot, int nDelta);
    uint32_t m_nViewSlot = 0;           // file of the current window
    struNodeBlock* m_pCurFileBlock = nullptr;
    struNodeBlock* m_pViewBlock = nullptr;
    char* m_pViewAddress = nullptr;     // the current window's bytes
    int64_t m_nFileSize = 0;
    int64_t m_nViewPosition = 0;
    int64_t m_nViewBase = -1;           // file offset of the current window, -1 when none
    bool m_bShortFill = false;          // the last fill could not read all its bytes
    // Private copies of file bytes (1 MB each, filled by pread), the least
    // recently used refilled first. A few: the mark at the start, the rows
    // around the caret and a window boundary under them stay in memory.
    struct KeptWindow {
        char* m_pData = nullptr;
        int64_t m_nBase = -1;
        uint32_t m_nSlot = 0;
        uint64_t m_nUsed = 0;
    };
    static constexpr int nKEPT_WINDOWS = 4;
    KeptWindow m_aWindows[nKEPT_WINDOWS];
    uint64_t m_nWindowClock = 0;
    uint64_t m_nWindowFills = 0;        // reads from the file, for tests
    bool m_bReleased = false;
    // The pieces noted under one version. Most versions note one or two;
    // those are kept in place, so typing and discarding call no allocator
    // for them and touch one line of memory fewer.
    class NoteList {
    public:
        size_t Size() const { return m_nInPlace + m_aMore.size(); }
        struNodeBlock* At(size_t i) const { return i < kInPlace ? m_aInPlace[i] : m_aMore[i - kInPlace]; }
        struNodeBlock* Back() const { return Size() ? At(Size() - 1) : nullptr; }
        int64_t m_nLowestEdit = INT64_MAX;  // lowest offset an edit of the version was at
        int64_t m_nDelta = 0;               // bytes the version added (negative: removed)
        void Add(struNodeBlock* p)  // may throw std::bad_alloc
        {
            if (m_nInPlace < kInPlace)
                m_aInPlace[m_nInPlace++] = p;
            else
                m_aMore.push_back(p);
        }

    private:
        static constexpr size_t kInPlace = 2;
        struNodeBlock* m_aInPlace[kInPlace] = {};
        size_t m_nInPlace = 0;
        std::vector<struNodeBlock*> m_aMore;
    };
    // By version k: the pieces that got a link of version k or were made in
    // it (a split piece under every version of the chain it takes over). A
    // discard of the versions above n, an undo of k and a redo of k look
    // only at their lists, so their cost follows what they change, not the
    // whole history.
    std::vector<NoteList> m_aTouched;
    std::vector<struNodeBlock*> m_aDiscardScratch;  // kept for its capacity
    bool m_bTouchedLost = false;  // a note failed: discards, undos and redos walk everything
    // Length of the current chain, kept through edits, undos and redos;
    // Recount walks the chain only when it is not known.
    int64_t m_nChainLength = 0;
    bool m_bChainLengthKnown = true;
};

// Called, on the thread that read, the first time a buffer fails to read its
// file; the program installs one at start-up that reports the failure to the
// user after the event in hand (a paint, say) is done. May run on a worker
// thread; null: the failure is only recorded.
using BufferReadFailureHook = void (*)(CDynamicBuffer* pBuffer);
void SetBufferReadFailureHook(BufferReadFailureHook pfnHook);

// Module start-up and exit: the collector's work array. Both return 1.
int InitDynamicBuffer();
int ExitDynamicBuffer();

// Live pieces, links and version records of all buffers, for leak checks.
struct DynamicBufferCounts {
    int64_t m_nBlocks;
    int64_t m_nLinks;
    int64_t m_nVersions;
};
DynamicBufferCounts GetDynamicBufferCounts();
