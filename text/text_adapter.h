#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <cstdint>

class CCodeBlockTree;
class CCollapseLineIndex;
class CDynamicBuffer;
class CDynamicTree;
class CMemoryPool;
struct struLineBreak;
struct struSyntaxRecord;

// ---- What the adapters need of their text window ----
// The text window (CEditText) implements this; the adapters live below the
// editor and reach the window only through it. Tests implement it with a
// fixed width table.
class CTextAdapterWindow {
public:
    virtual ~CTextAdapterWindow() = default;

    // Document, line index and file type.
    virtual CDynamicBuffer* GetAdapterBuffer() = 0;
    virtual CDynamicTree* GetAdapterLineTree() = 0;
    // Never null: the default record when the document has no file type.
    virtual const struSyntaxRecord* GetAdapterSyntaxRecord() = 0;
    // The line-break entry of the document's encoding and line end.
    virtual const struLineBreak* GetAdapterLineBreak() = 0;

    // Encoding code 0-5 (bits 16-19 of the flag word) and whether the user
    // chose it; a scan that proves an undecided ANSI text to be UTF-8 sets
    // code 1.
    virtual int GetAdapterEncoding() = 0;
    virtual int IsAdapterEncodingChosen() = 0;
    virtual void SetAdapterEncoding(int nEncoding) = 0;
    virtual int IsAdapterCompareMode() = 0;

    // Geometry in pixels and the tab width in characters.
    virtual int GetAdapterClientWidth() = 0;
    virtual int GetAdapterGutterWidth() = 0;
    virtual void SetAdapterGutterWidth(int nWidth) = 0;
    virtual int GetAdapterTabWidth() = 0;
    virtual int GetAdapterMaxRowWidth() = 0;
    virtual void SetAdapterMaxRowWidth(int nWidth) = 0;

    // The editor font: 65,536 widths (one per UTF-16 unit), the widest
    // character, the widest digit. The table is read only: windows scanned
    // on other threads share it, so a scan keeps the tab's width (the
    // blank's times the tab width) to itself and hands it to the window,
    // whose row drawing uses it.
    virtual const int* GetAdapterCharWidths() = 0;
    virtual int GetAdapterMaxCharWidth() = 0;
    virtual int GetAdapterDigitWidth() = 0;
    virtual void SetAdapterTabPixelWidth(int nWidth) = 0;
    // Width of the fold-marker column, added to the gutter of a document
    // with code blocks.
    virtual int GetAdapterFoldColumnWidth() { return 12; }

    // Shown rows: the text as UTF-16 (at most 50,000 units, NUL units as
    // blanks, terminated with 0) and its length; the row's line entry word.
    virtual int64_t GetAdapterRowText(int64_t nRow, char16_t* pOut) = 0;
    virtual uint32_t GetAdapterRowEntry(int64_t nRow) = 0;

    // Caret (shown row, UTF-16 column in the row) and the compare alignment.
    virtual int64_t GetAdapterCaretRow() = 0;
    virtual int64_t GetAdapterCaretColumn() = 0;
    virtual int64_t AdapterLineToAlignedRow(int64_t nLine) = 0;
    virtual int64_t AdapterAlignedRowToLine(int64_t nRow) = 0;

    // What Format Selection reads: a line's text with its line end and its
    // NUL units kept (a compare row in compare mode, else a view line); the
    // indent unit (blanks of the indent width, or one tab); the document's
    // line end.
    virtual void GetAdapterLineWithEnd(int64_t, std::u16string& strText) { strText.clear(); }
    virtual int UseAdapterSpacesForIndent() { return 0; }
    virtual int GetAdapterIndentWidth() { return 4; }
    virtual const char16_t* GetAdapterLineBreakText() { return u"\r\n"; }

    // What the print scan reads instead of the screen's values: the print
    // index it fills (null: the window cannot print), the printer font's
    // 65,536 widths and widest character, the width of the printable page
    // and the line-number column (with its gap) left off it. The scan hands
    // the printer's tab width (the blank's times the tab width) to the
    // window, whose printed rows use it.
    virtual CDynamicTree* GetAdapterPrintTree() { return nullptr; }
    virtual const int* GetAdapterPrintCharWidths() { return nullptr; }
    virtual int GetAdapterPrintMaxCharWidth() { return 0; }
    virtual int GetAdapterPrintWidth() { return 0; }
    virtual int GetAdapterPrintGutterWidth() { return 0; }
    virtual void SetAdapterPrintTabWidth(int) {}

    // A rebuild of the whole index split over threads has put the rows of
    // the text up to nJoinedTo into the line index; the rest is still being
    // scanned. Called on the scanning thread between two joins, so the index
    // does not change while the call runs, and no cursor, window or cache of
    // the buffer is in use by the scan.
    virtual void OnAdapterRowsJoined(int64_t /*nJoinedTo*/) {}
};

// ---- Scan state of a row (bits 24-29 of its line entry) ----
inline constexpr uint32_t nIS_IN_BLOCK_COMMENT = 0x20000000;
inline constexpr uint32_t nIS_IN_SERVER_CODE = 0x10000000;
inline constexpr uint32_t nIS_IN_STRING1 = 0x8000000;
inline constexpr uint32_t nIS_IN_STRING2 = 0x4000000;
inline constexpr uint32_t nIS_IN_TAG = 0x2000000;
inline constexpr uint32_t nIS_IN_SCRIPT = 0x1000000;

// ---- Lexer state word ----
inline constexpr uint32_t LEX_TOKEN_COMMENT = 0x1;
inline constexpr uint32_t LEX_LINE_COMMENT = 0x2;
inline constexpr uint32_t LEX_BLOCK_COMMENT = 0x4;
inline constexpr uint32_t LEX_TOKEN_KEYWORD = 0x10;
inline constexpr uint32_t LEX_TOKEN_STRING1 = 0x40;
inline constexpr uint32_t LEX_STRING1 = 0x80;
inline constexpr uint32_t LEX_SERVER_CODE = 0x100;
inline constexpr uint32_t LEX_TOKEN_SERVER = 0x400;
inline constexpr uint32_t LEX_SAVED_BLOCK_COMMENT = 0x800;
inline constexpr uint32_t LEX_SAVED_STRING1 = 0x1000;
inline constexpr uint32_t LEX_AFTER_CODE_TAG = 0x2000;
inline constexpr uint32_t LEX_AFTER_CODE_END = 0x4000;
inline constexpr uint32_t LEX_TOKEN_STRING2 = 0x8000;
inline constexpr uint32_t LEX_STRING2 = 0x10000;
inline constexpr uint32_t LEX_SAVED_STRING2 = 0x20000;
inline constexpr uint32_t LEX_IN_TAG = 0x40000;
inline constexpr uint32_t LEX_IN_SCRIPT = 0x80000;

// The lexer state that seeds a row, from its line entry word.
uint32_t LexStateFromEntry(uint32_t nEntry);

// Colour classes of a token, in the order the painter tests them.
enum class TokenClass { Comment, String, Keyword, Server, Text };
TokenClass GetTokenClass(uint32_t nState);

// Size of the caller's token buffer; longer tokens are cut to fit.
inline constexpr int nTOKEN_BUFFER_UNITS = 50000;

// Rows are cut here when they would not otherwise end (10,000 bytes), and
// never exceed the 16-bit length field of a line entry.
inline constexpr int nMAX_ROW_BYTES = 10000;
inline constexpr int nROW_LENGTH_LIMIT = 65535;
// Progress is reported every this many bytes scanned.
inline constexpr int64_t nSCAN_PROGRESS_STEP = 1000000;

// How the plain scan takes runs of printable ASCII without a line end: 0 one
// byte at a time (the reference the others must equal), 1 a word at a time
// in portable code, 2 SSE2, 3 AVX2. By default the best the processor has;
// a level above that falls back to it, and a negative one restores the
// default. Tests and benchmarks set it before a scan starts.
void SetPlainScanVectorLevel(int nLevel);
// The level scans use now.
int GetPlainScanVectorLevel();

// A rebuild of a whole line index by the plain scan (no per-language state)
// splits the text at line ends into chunks of at least nMinChunkBytes,
// scans them on up to nThreads threads (0: one per core; 1: the single
// scan) and joins their rows in order: the same rows as the single scan.
// Negative values restore the defaults. Tests and benchmarks set them
// before a scan starts.
void SetParallelScanOptions(int nThreads, int64_t nMinChunkBytes);
inline constexpr int64_t nDEFAULT_PARALLEL_SCAN_CHUNK = 4 << 20;
// Chunks of the last parallel rebuild of any window (0: it was single).
int64_t GetLastParallelScanChunks();

// The line-number column the plain scan gives a text of nLines document
// lines.
int GutterWidthForLines(int64_t nLines, int nDigitWidth);

// A tag found around the caret: view line, first column, column after it.
struct struTagPosition {
    int64_t m_nLine = -1;
    int32_t m_nColumn = -1;
    int32_t m_nColumnAfter = -1;

    bool operator==(const struTagPosition&) const = default;
};

// ---- Block-tag scan state ----
inline constexpr int nFILE_TAG_PAIRS_MAX = 1000;
inline constexpr int nFILE_TAG_TEXT = 100;

// The file-tag pairs of one file type: entry i of both tables is the start
// and the end word of pair i.
struct struFileTagPairs {
    char16_t m_aStarts[nFILE_TAG_PAIRS_MAX][nFILE_TAG_TEXT];
    char16_t m_aEnds[nFILE_TAG_PAIRS_MAX][nFILE_TAG_TEXT];
    int m_nPairs;
};

// Partial-match state of the block-tag scan, per file-tag pair and overall.
struct struBlockScanState {
    int m_nStartMatch[nFILE_TAG_PAIRS_MAX];
    int m_bStartFound[nFILE_TAG_PAIRS_MAX];
    int m_nEndMatch[nFILE_TAG_PAIRS_MAX];
    int m_bEndFound[nFILE_TAG_PAIRS_MAX];
    // Scalars: partial matches, found flags and counters of the fixed tags.
    int m_anMatch[16];
    int m_abFound[16];
    int64_t m_anCount[4];
};

// What one block-tag scan works with. Each adapter that rescans a window
// has its own, so windows scanned on different threads share nothing.
struct struBlockTagScan {
    struFileTagPairs m_pairs;
    struBlockScanState m_state;
};

// The user-interface thread's instance, under the names the tables have
// always had: what the static helpers below fill and what an adapter that
// never rescanned reads. Other threads must not touch it.
extern struBlockTagScan g_BlockTagScanUi;
extern char16_t (&g_aFileTagStarts)[nFILE_TAG_PAIRS_MAX][nFILE_TAG_TEXT];
extern char16_t (&g_aFileTagEnds)[nFILE_TAG_PAIRS_MAX][nFILE_TAG_TEXT];
extern int& g_nFileTagPairs;
extern struBlockScanState& g_BlockScanState;

// Documents longer than this many bytes get no block tags at all (setting
// MAX_FILE_SIZE_FOR_CODE_COLLAPSE). Set by the start-up and the options.
inline constexpr int64_t nDEFAULT_MAX_FILE_SIZE_FOR_CODE_COLLAPSE = 1000000;
inline std::atomic<int64_t> g_nMaxFileSizeForCodeCollapse{nDEFAULT_MAX_FILE_SIZE_FOR_CODE_COLLAPSE};

// Units of row text the block-tag scan reads per row (the terminator aside).
inline constexpr int nBLOCK_SCAN_ROW_UNITS = 50000;

// Fills the process-wide map of HTML block-tag names (upper-cased "<NAME>")
// to kinds. Called once at start-up; the first lookup fills it otherwise.
void InitHtmlBlockTags();
// The kind of an HTML tag text already upper-cased without "/": its number,
// a new number while the map holds fewer than 999 names, else 0.
int GetHtmlBlockTagKind(const char16_t* pText, int nLength);

// "<!--" and "-->" as bytes for encoding codes 0-3; codes 4 and 5 have none.
struct struHtmlCommentTag {
    char m_szBytes[50];
    int m_nLength;
};
extern struHtmlCommentTag g_aHtmlCommentStart[4];
extern struHtmlCommentTag g_aHtmlCommentEnd[4];

// What the per-language scans add to the plain-text scan: comment, string
// and tag states followed byte by byte, and the state bits of every row.
// Not called for UTF-16 documents, whose rows keep the start state.
class CScanStateHook {
public:
    virtual ~CScanStateHook() = default;
    // The scan rebuilds from offset 0: the start state is cleared.
    virtual void OnRebuild() = 0;
    // State bits (24-29) of the first row.
    virtual uint32_t StartBits() = 0;
    // A line end completed at byte b: returns the bits of the next row.
    virtual uint32_t OnLineEnd(unsigned char b) = 0;
    // A wrap or forced break before the byte in hand: the bits of the new
    // row (bAtBreakPoint: the row breaks at the last break point).
    virtual uint32_t OnBreak(bool bAtBreakPoint) = 0;
    virtual void OnBreakPoint() = 0;
    // Every byte that completes no line end, before the wrap test.
    virtual void OnContinuation(unsigned char b) = 0;
    // Every byte that completes no line end, after its width accounting.
    virtual void OnByte(unsigned char b) = 0;
};

// ---- The adapters ----

// Plain text (no file type). The base of the per-language adapters: turns
// the document's bytes into rows of the line index, cuts a row into
// coloured tokens, and keeps the block around the caret.
class CTextAdapter {
public:
    CTextAdapter();
    virtual ~CTextAdapter();
    CTextAdapter(const CTextAdapter&) = delete;
    CTextAdapter& operator=(const CTextAdapter&) = delete;

    // Scans [nStart, nEnd) into the window's line index. The six state
    // arguments are the scan-state bits 29 to 24 of the row where the scan
    // starts. Returns 1.
    virtual int ScanLines(CTextAdapterWindow* pWnd, int64_t nStart, int64_t nEnd, int bWrap,
                          int nState29, int nState28, int nState27, int nState26, int nState25,
                          int nState24, int bFirstRow, int bNeverRebuild, int nWrapWidth);
    // Next token of a row from *pnPos: 0 at or past the end, else 1 with the
    // token copied (NUL-terminated) into pToken, *pnPos moved past it and
    // the class bits of *pnState describing it.
    virtual int GetNextToken(CTextAdapterWindow* pWnd, const char16_t* pRow, int64_t nLength,
                             int64_t* pnPos, char16_t* pToken, uint32_t* pnState);
    // The window scan of [nStart, nEnd) run into the window's print index
    // with the printer's measurements: rows wrap where their width passes
    // W = print width - print gutter - 2 x the printer's widest character
    // (a signed test, so a W of 0 or below breaks before every character),
    // every row starts with the scan state at its first byte, and nothing of
    // the window (block tags, folds, gutter, widest row) changes. The form
    // here serves the plain and programming-language adapters. Returns 1.
    virtual int BuildPrintLineIndex(CTextAdapterWindow* pWnd, int64_t nStart, int64_t nEnd, int bWrap,
                                    int nState29, int nState28, int nState27, int nState26, int nState25,
                                    int nState24);

    void SetIndexes(CCodeBlockTree* pBlockTree, CCollapseLineIndex* pCollapseIndex);
    CCodeBlockTree* GetBlockTree() const { return m_pBlockTree; }
    CCollapseLineIndex* GetCollapseIndex() const { return m_pCollapseIndex; }

    // The block around the caret and the two tags last highlighted.
    int FindBlockAtCaret(CTextAdapterWindow* pWnd);
    int GetBlockStartTag(int64_t* pnLine, int* pnColumn, int* pnColumnAfter) const;
    int GetBlockEndTag(int64_t* pnLine, int* pnColumn, int* pnColumnAfter) const;
    int TakeBlockTagLines(int64_t* pnLastStartLine, int64_t* pnLastEndLine);
    void ClearBlockTags();

    // Finds the block tags of the rows holding bytes [nStart, nEnd) again
    // and rebuilds the tree's blocks; the caller then rebuilds the collapse
    // index (CCodeBlockTree::BuildCollapseLineIndex).
    void RescanBlockTags(CTextAdapterWindow* pWnd, int64_t nStart, int64_t nEnd);
    // Reports the tags of one row (NUL-terminated UTF-16 without its line
    // end, seeded with the lexer state of its start) to the block tree.
    // A file type that ignores case has the row upper-cased in place.
    // Returns 1.
    virtual int ScanBlockTags(CTextAdapterWindow* pWnd, int64_t nViewLine, char16_t* pRow, uint32_t nState);

    // The lines nFirst to nLast (inclusive, in either order; a first below
    // 0 counts as 0) re-indented to their block nesting: each loses its
    // leading blanks and tabs and gets one indent unit per enclosing block;
    // a line that starts inside a string is kept as it is, a line of white
    // space only becomes empty. Lines are joined by the document's line end,
    // none after the last. NUL-terminated from the pool, which the caller
    // frees; *pnLength gets the units (NUL units inside are kept). Null when
    // the memory is not available.
    char16_t* FormatSelection(CTextAdapterWindow* pWnd, CMemoryPool* pPool, int64_t nFirst, int64_t nLast,
                              int64_t* pnLength);

    // Loads a shown row into pBuffer and returns its seeded lexer state.
    uint32_t GetRowTextAndState(CTextAdapterWindow* pWnd, int64_t nRow, char16_t* pBuffer);

    // Support of the scans and the lexer.
    static bool IsIdentifierChar(char16_t c);
    static int NextMatchLength(const char* pTag, int nTagLength, int nMatched, unsigned char cNext);
    static int NextMatchLengthWide(const char16_t* pTag, int nTagLength, int nMatched, char16_t cNext);
    static int MatchTagStep(const char16_t* pTag, char16_t cCurrent, char16_t cFollowing, int* pnMatched,
                            int* pbFound);
    static bool IsLatin1InAnsi(const unsigned char* pBytes, int nLength);
    static int IsAnsiPair(unsigned char b1, unsigned char b2);
    static int IsLineCommentAt(CTextAdapterWindow* pWnd, const char16_t* pRow, int64_t nLength, int64_t nPos);
    static int IsKeyword(CTextAdapterWindow* pWnd, const char16_t* pRow, int64_t nBegin, int64_t nEnd);

    // On the user-interface thread's instance (g_BlockScanState,
    // g_aFileTagStarts, ...), or on the one given.
    static void ResetBlockScanState();
    static void ResetBlockScanState(struBlockScanState& state);
    static void ResetBlockScanStateExceptStartTags();
    static void ResetBlockScanStateExceptStartTags(struBlockScanState& state);
    static void BuildFileTagPairs(const struSyntaxRecord* pRecord);
    static void BuildFileTagPairs(const struSyntaxRecord* pRecord, struFileTagPairs& pairs);

    // The tables and partial matches this adapter's block-tag scans use.
    const struBlockTagScan& GetBlockTagScan() const { return *m_pTagScan; }

protected:
    // The plain-text scan; the per-language scans not built yet use it too.
    // With a hook the scan also records its states and leaves the gutter to
    // the caller; *pnScanned gets the range actually scanned.
    int ScanPlainLines(CTextAdapterWindow* pWnd, int64_t nStart, int64_t nEnd, int bWrap, int bFirstRow,
                       int bNeverRebuild, int nWrapWidth, CScanStateHook* pHook = nullptr,
                       int64_t* pnScanned = nullptr);
    // The same scan into the print index with the printer's measurements
    // (BuildPrintLineIndex).
    int ScanPrintLines(CTextAdapterWindow* pWnd, int64_t nStart, int64_t nEnd, int bWrap,
                       CScanStateHook* pHook);
    // The end of the per-language scans: block tags of [nStart, nEnd), the
    // collapse index and the gutter.
    void FinishStateScan(CTextAdapterWindow* pWnd, int64_t nStart, int64_t nEnd, int bNeverRebuild);
    // The adapter's own block-tag tables, made on first use; null when
    // memory runs out.
    struBlockTagScan* OwnBlockTagScan();

    struTagPosition m_posStartTag;
    struTagPosition m_posEndTag;
    struTagPosition m_posLastStartTag;
    struTagPosition m_posLastEndTag;
    CCodeBlockTree* m_pBlockTree = nullptr;
    CCollapseLineIndex* m_pCollapseIndex = nullptr;
    // The user-interface thread's instance until the first rescan, then the
    // adapter's own (made then: most adapters never rescan).
    struBlockTagScan* m_pTagScan = &g_BlockTagScanUi;
    std::unique_ptr<struBlockTagScan> m_pOwnTagScan;
};

// Programming languages (file-type kind 0).
class CTextAdapterSimple : public CTextAdapter {
public:
    CTextAdapterSimple();
    ~CTextAdapterSimple() override;
    int ScanLines(CTextAdapterWindow* pWnd, int64_t nStart, int64_t nEnd, int bWrap, int nState29,
                  int nState28, int nState27, int nState26, int nState25, int nState24, int bFirstRow,
                  int bNeverRebuild, int nWrapWidth) override;
};

// Web pages with server code (kind 1).
class CTextAdapterWebPage : public CTextAdapterSimple {
public:
    CTextAdapterWebPage();
    ~CTextAdapterWebPage() override;
    int ScanLines(CTextAdapterWindow* pWnd, int64_t nStart, int64_t nEnd, int bWrap, int nState29,
                  int nState28, int nState27, int nState26, int nState25, int nState24, int bFirstRow,
                  int bNeverRebuild, int nWrapWidth) override;
    int GetNextToken(CTextAdapterWindow* pWnd, const char16_t* pRow, int64_t nLength, int64_t* pnPos,
                     char16_t* pToken, uint32_t* pnState) override;
    int ScanBlockTags(CTextAdapterWindow* pWnd, int64_t nViewLine, char16_t* pRow, uint32_t nState) override;
    // With the web page's states; XML documents print with it too.
    int BuildPrintLineIndex(CTextAdapterWindow* pWnd, int64_t nStart, int64_t nEnd, int bWrap, int nState29,
                            int nState28, int nState27, int nState26, int nState25, int nState24) override;
};

// XML (kind 2); scans as a web page.
class CTextAdapterXML : public CTextAdapterWebPage {
public:
    CTextAdapterXML();
    ~CTextAdapterXML() override;
    int GetNextToken(CTextAdapterWindow* pWnd, const char16_t* pRow, int64_t nLength, int64_t* pnPos,
                     char16_t* pToken, uint32_t* pnState) override;
    int ScanBlockTags(CTextAdapterWindow* pWnd, int64_t nViewLine, char16_t* pRow, uint32_t nState) override;
};

// The four adapters a text window embeds, and the choice among them by the
// kind of the document's file type.
struct CTextAdapterSet {
    CTextAdapter m_adapter;
    CTextAdapterSimple m_adapterSimple;
    CTextAdapterWebPage m_adapterWebPage;
    CTextAdapterXML m_adapterXML;

    // The adapter of a kind (100 plain, 0 simple, 1 web page, 2 XML); any
    // other kind keeps pCurrent (the plain adapter when that is null).
    CTextAdapter* ForKind(int nKind, CTextAdapter* pCurrent);
    void SetIndexes(CCodeBlockTree* pBlockTree, CCollapseLineIndex* pCollapseIndex);
};
