#pragma once

// Line keys stored with their line numbers in a byte-string trie, and the
// walks that write the lines in key order: into a UTF-16 text, into a file
// or, as groups of duplicates, into an output window. No two lines are ever
// compared: one pass stores the keys, one walk writes the lines.

#include "core/ztree.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

class CDlgOutputWindow;
class CDocLineSource;
class CEditBase;
struct struLineKeyOptions;

// Items the last walk wrote or passed; the operation sets it to 0 before a
// walk. Every 10,000th goes to g_pWaitingProgress when one is set.
extern int64_t g_nLineToolItemCount;
constexpr int64_t LINE_TOOL_PROGRESS_STEP = 10000;
// Adds one item and reports every 10,000th; 1 when the user asked to cancel
// by then (the flag is read at those steps only).
int CountLineToolItem();

// Results of the writers.
constexpr int LINE_WRITE_DONE = 1;
// A text writer's room ran out: the lines before were written whole, the
// rest not at all.
constexpr int LINE_WRITE_NO_ROOM = 0;
// A file writer could not convert or write (errno from the write).
constexpr int LINE_WRITE_FAILED = -1;
// The user asked to cancel: the walk stopped at its next 10,000th item.
// Writers and listers alike; what was written is no result.
constexpr int LINE_WRITE_CANCELLED = 2;

// The text window's WideToBytes: bytes written, or needed with a null
// output; -1 when the output is too small or the text can't be converted.
using LineEncoder = std::function<int(const char16_t* pText, int nCount, char* pOut, int nOutSize)>;
LineEncoder MakeLineEncoder(CEditBase* pEditor);

// Where a file writer puts its lines: a descriptor in a BufferedWrite
// sequence (BeginBufferedWrite before, EndBufferedWrite after: the
// operation's), the document's line end (LINE_END_DOS, _UNIX or _MAC) and
// encoder. Every line but the last of the output (m_nWritten =
// m_nTotal - 1) is followed by the line end, the last too with
// m_bFinalLineEnd; no byte-order mark is written.
struct struLineFileOutput {
    int m_nFd = -1;
    int m_nLineEnd = 0;
    int m_bFinalLineEnd = 0;
    LineEncoder m_encoder;
    int64_t m_nTotal = 0;    // lines the output will hold
    int64_t m_nWritten = 0;  // lines written so far
};

// The rebuild of a key from the trie during a walk: bit nPos of the buffer
// is bit nPos % 8 of byte nPos / 8, most significant first. Both return 1,
// or 0 after a message box (caption "Error") with nothing changed.
// Sets or clears the bit at *pnPos and moves on by one; 0 when fewer than
// 80 bits would remain after it.
int GetDocLineValueFromZTreeBranchIndex(uint8_t* pBuffer, uint64_t nCapacityBits, uint64_t* pnPos, int nBit);
// Copies the run's bits to *pnPos and moves on by their number; 0 when they
// and 80 more don't fit, or when the run's first bit level is not
// *pnPos % 8.
int GetDocLineValueFromZTreeSharedKeys(uint8_t* pBuffer, uint64_t nCapacityBits, uint64_t* pnPos,
                                       const ZTREE_KEY_NODE* pNode);

// Puts the key of a line into g_pWorkBufferW: its units, or -1.
using LineKeyReader = std::function<int64_t(int64_t nLine)>;
// The reader BuildLineKey makes with these options; a pattern key is
// searched again from the line, the options' match lines kept as they were.
LineKeyReader MakeLineKeyReader(struLineKeyOptions& opt, CDocLineSource* pSource);

// The line-key trie of one operation (the dialog's m_zLineKeys): Init,
// AddLineKey for every line, one writer or lister, Clear.
//
// Keys are stored as UTF-16 with the high byte of every unit first, so a
// walk gives them in the order of their code units, a key that begins a
// longer one first and the empty key first of all; lines with equal keys
// stay in document order both ways. Integer keys (BuildLineKey) sort by
// the number's value.
class CLineKeyTree {
public:
    CLineKeyTree();
    ~CLineKeyTree();
    CLineKeyTree(const CLineKeyTree&) = delete;
    CLineKeyTree& operator=(const CLineKeyTree&) = delete;

    // An empty tree for a text of nLines lines. Duplicate removal
    // (bRemoval) also gets the duplicate bitset, all clear, and with
    // bDigest every key of CMP_MD5_KEY_LENGTH bytes or more is stored as
    // that many bytes of its SHA-256. 0 when memory runs out.
    int Init(int64_t nLines, int bRemoval = 0, int bDigest = 0);
    // Drops keys and bitset.
    void Clear();

    // Stores the key (nUnits units, zero units included) with the line.
    // Removal: 1 and the line's bit cleared for a new key, 0 and the bit
    // set for one present already (nothing stored). Otherwise 1. -1 when
    // memory runs out or the key is too long for the trie (the operation
    // must stop).
    // Two keys with one digest are the same key only when their texts are:
    // with pConfirmNow the keys of the lines stored under the digest are
    // read and compared at once; without, the line is taken as a duplicate
    // for now (0, bit set) and ConfirmDigestDuplicates decides.
    int AddLineKey(const char16_t* pKey, int64_t nUnits, int64_t nLine, const LineKeyReader* pConfirmNow = nullptr);
    // Removal with digests, after the last AddLineKey: every line taken as
    // a duplicate by its digest alone is compared by its key's text with
    // the line it was taken for (the pairs read in blocks, each in
    // document order); one that differs is kept unless it equals another
    // key under that digest. LINE_WRITE_DONE, _CANCELLED or _FAILED;
    // *pnKeptUnits (when given) grows by the units of each line so kept,
    // 2 more each for its line end.
    int ConfirmDigestDuplicates(struLineKeyOptions& opt, CDocLineSource* pSource, int64_t* pnKeptUnits = nullptr);
    // Whether any line's bit is set.
    bool HasMarkedLines() const;

    // Whether the key writers and ListDuplicateKeyGroups may write the
    // stored keys in place of the lines: whole-line keys, case-sensitive,
    // as text and none digested.
    int KeysAreLines(const struLineKeyOptions& opt) const;

    int64_t GetLineCount() const { return m_nLines; }
    // Removal: bit n set marks line n as going (SetBit, TestBit).
    uint64_t* GetBitset() { return m_pBitset; }
    CZTree& GetTree() { return m_tree; }
    // Units of the longest key stored (digests count as their bytes).
    int64_t GetLongestKeyUnits() const { return (m_nLongestKeyBytes + 1) / 2; }

    // ---- Writers. Text: at *pnUsed of a buffer of nCapacity units, each
    // line followed by CR LF; a line that does not fit stops the writer
    // (LINE_WRITE_NO_ROOM). File: see struLineFileOutput. Key writers
    // write the stored keys (KeysAreLines), line writers the document lines
    // by number (read in blocks, each in document order).
    int WriteKeysAscendingToText(char16_t* pText, int64_t nCapacity, int64_t* pnUsed);
    int WriteKeysDescendingToText(char16_t* pText, int64_t nCapacity, int64_t* pnUsed);
    int WriteLinesAscendingToText(CDocLineSource* pSource, char16_t* pText, int64_t nCapacity, int64_t* pnUsed);
    int WriteLinesDescendingToText(CDocLineSource* pSource, char16_t* pText, int64_t nCapacity, int64_t* pnUsed);
    int WriteKeysAscendingToFile(struLineFileOutput& out);
    int WriteKeysDescendingToFile(struLineFileOutput& out);
    int WriteLinesAscendingToFile(CDocLineSource* pSource, struLineFileOutput& out);
    int WriteLinesDescendingToFile(CDocLineSource* pSource, struLineFileOutput& out);
    // Removal: every line whose bit is clear, in document order; the file
    // form ends at the last of them (it sets out.m_nTotal so). *pbMetSetBit
    // (when given): whether a set bit was passed.
    int WriteUniqueLinesToText(CDocLineSource* pSource, char16_t* pText, int64_t nCapacity, int64_t* pnUsed,
                               int* pbMetSetBit = nullptr);
    int WriteUniqueLinesToFile(CDocLineSource* pSource, struLineFileOutput& out, int* pbMetSetBit = nullptr);

    // ---- Listers: every key held by two or more lines, ascending, into
    // the output window (OutputWindowAddLine: queued while a worker's
    // output is): each line as "%s[%I64d]: %s" (path, line + 1, text) or,
    // with g_bExportDataOnly, the text alone, texts cut at 1,000 units;
    // after each group the summary line with the key of its first line
    // (BuildLineKey; the pattern kind resets the match lines and searches
    // from that line again). The key lister writes the stored keys
    // (KeysAreLines), the line lister the lines.
    void ListDuplicateKeyGroups(struLineKeyOptions& opt, CDocLineSource* pSource, CDlgOutputWindow* pOutput,
                                const QString& strPath);
    void ListDuplicateLineGroups(struLineKeyOptions& opt, CDocLineSource* pSource, CDlgOutputWindow* pOutput,
                                 const QString& strPath);

    // Where a writer puts each line (a text or a file).
    class CLineSink;

private:
    // The keys (pSource null) or the lines in key order.
    int WriteInOrder(int bDescending, CDocLineSource* pSource, CLineSink& sink);
    int WriteUnique(CDocLineSource* pSource, CLineSink& sink, int* pbMetSetBit);
    void ListGroups(struLineKeyOptions& opt, CDocLineSource* pSource, CDlgOutputWindow* pOutput,
                    const QString& strPath, int bKeys);

    CZTree m_tree;
    int64_t m_nLines = 0;
    int64_t m_nStoredLines = 0;
    uint64_t* m_pBitset = nullptr;
    // The stored form of a key of nUnits units in m_key: its digest when
    // it is digested (*pbDigest); its bytes.
    int32_t StoreKey(const char16_t* pKey, int64_t nUnits, bool* pbDigest);
    // 1 when a line of the list has the key, 0 when none, -1 on failure.
    static int ListHoldsKey(const ZTREE_VALUE_CHUNK* pChunk, const std::u16string& key, const LineKeyReader& read);
    // A line under a digest whose key differs from those stored: kept.
    int KeepBesideDigest(int32_t nBytes, int64_t nLine);

    int m_bDigest = 0;
    // Lines taken as duplicates by their digest: (line, the line taken for).
    std::vector<std::pair<int64_t, int64_t>> m_pending;
    int64_t m_nLongestKeyBytes = 0;
    std::vector<uint8_t> m_key;  // the stored form of the key being added
};
