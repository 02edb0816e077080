#pragma once

#include "platform/cobject.h"
#include "text/file_format.h"

#include <QHash>
#include <QString>

#include <cstdint>

struct struFileType;

// A string-to-string hash map that a memory pool can own (AddObject): the
// file types' file-tag and keyword maps.
class CMapStringToString : public CObject, public QHash<QString, QString> {
public:
    CMapStringToString() = default;
    ~CMapStringToString() override = default;
};

// Kinds of file type; the text window picks its adapter by them.
constexpr int nFILE_KIND_SIMPLE = 0;      // CTextAdapterSimple
constexpr int nFILE_KIND_WEB_PAGE = 1;    // CTextAdapterWebPage
constexpr int nFILE_KIND_XML = 2;         // CTextAdapterXML
constexpr int nFILE_KIND_PLAIN = 100;     // no file type: the base CTextAdapter

// Encoding codes of the syntax records: the encoding field of the file
// format word, in place.
constexpr int nSYNTAX_ENCODING_ANSI = ENCODING_ANSI << EF_ENCODING_SHIFT;
constexpr int nSYNTAX_ENCODING_UTF8 = ENCODING_UTF8 << EF_ENCODING_SHIFT;
constexpr int nSYNTAX_ENCODING_UTF16LE = ENCODING_UTF16LE << EF_ENCODING_SHIFT;
constexpr int nSYNTAX_ENCODING_UTF16BE = ENCODING_UTF16BE << EF_ENCODING_SHIFT;

// A syntax record per encoding (GetFormatEncoding) and a line break per
// encoding and line end (GetFormatLineEnd).
constexpr int nSYNTAX_ENCODING_COUNT = ENCODING_COUNT;
constexpr int nSYNTAX_LINE_END_COUNT = LINE_END_COUNT;

// Indexes of struSyntaxRecord::m_apszMarkers (UTF-16 texts).
enum {
    MARKER_LINE_COMMENT = 0,
    MARKER_BLOCK_COMMENT_START = 1,
    MARKER_BLOCK_COMMENT_END = 2,
    MARKER_TEXT_DELIMITER1 = 3,        // delimiters 1 to 6 are 3 to 8
    MARKER_LINE_CONTINUATION = 9,
    MARKER_WEB_CODE_START = 10,
    MARKER_WEB_CODE_END = 11,
    MARKER_HTML_COMMENT_START = 12,
    MARKER_HTML_COMMENT_END = 13,
    MARKER_MARKUP_DELIMITER1 = 14,
    MARKER_MARKUP_ESCAPE1 = 15,        // and 16
    MARKER_MARKUP_DELIMITER2 = 17,
    MARKER_MARKUP_ESCAPE2 = 18,        // and 19
    MARKER_COUNT = 20
};

// Indexes of struSyntaxRecord::m_aEncoded (markers in the record's encoding).
enum {
    ENC_LINE_COMMENT = 0,
    ENC_BLOCK_COMMENT_START = 1,
    ENC_BLOCK_COMMENT_END = 2,
    ENC_TEXT_DELIMITER1 = 3,           // delimiters 1 to 6 are 3 to 8
    ENC_MARKUP_DELIMITER1 = 9,
    ENC_MARKUP_ESCAPE1 = 10,           // and 11
    ENC_MARKUP_DELIMITER2 = 12,
    ENC_MARKUP_ESCAPE2 = 13,           // and 14
    ENC_LINE_CONTINUATION = 15,
    ENC_WEB_CODE_START = 16,
    ENC_WEB_CODE_END = 17,
    ENC_CODE_BLOCK_START = 18,
    ENC_CODE_BLOCK_END = 19,
    ENC_COUNT = 20
};

// Line-continuation modes: a string ends with its line; runs on; runs on
// only after the continuation character.
constexpr int nLINE_CONTINUATION_NONE = 0;
constexpr int nLINE_CONTINUATION_ANY = 1;
constexpr int nLINE_CONTINUATION_CHAR = 2;

constexpr int nENCODED_MARKER_BYTES = 52;

struct struEncodedMarker {
    char m_szBytes[nENCODED_MARKER_BYTES];   // no terminator
    int32_t m_nLength;                       // bytes; 0 = never matches
};

// One file type prepared for one encoding. Texts and maps point into the
// file type (which outlives it); markers are encoded once so that scanners
// compare raw document bytes.
struct struSyntaxRecord {
    const char16_t* m_apszMarkers[MARKER_COUNT];
    const char16_t* m_pszCodeBlockStartTag;
    const char16_t* m_pszCodeBlockEndTag;
    int32_t m_nTabType;
    int32_t m_nTabSize;
    const char16_t* m_pszFileTags;
    CMapStringToString* m_pFileTagMap;
    int32_t m_nTagType;
    int32_t m_nIndentType;
    int32_t m_nIndentSize;
    int32_t m_bCaseSensitive;
    const char16_t* m_pszKeywordChars;
    CMapStringToString* m_pKeywordMap;
    int32_t m_nEncoding;                       // nSYNTAX_ENCODING_*
    struEncodedMarker m_aEncoded[ENC_COUNT];
    int32_t m_nLineContinuationMode;           // nLINE_CONTINUATION_*
};

// One line break: the UTF-16 text and the byte sequence that ends a line
// (the break's last character) in the document's encoding.
struct struLineBreak {
    char16_t m_szLineBreak[6];
    int32_t m_nLineBreakBytes;                 // 4 for CR LF, else 2
    char m_szTerminator[nENCODED_MARKER_BYTES];
    int32_t m_nTerminatorLength;
};

// The record of documents with no file type. Compare a record's address with
// it before reading the pointers it leaves null.
extern struSyntaxRecord g_DefaultSyntaxRecord;
// [encoding index 0-5][line end 0-2].
extern struLineBreak g_LineBreakTable[nSYNTAX_ENCODING_COUNT][nSYNTAX_LINE_END_COUNT];
// Working row of the encoding detection (DOS, UNIX, MAC), overwritten by it.
extern struLineBreak g_LineBreakProbe[nSYNTAX_LINE_END_COUNT];

// The server-code marker of web pages whose code tags are not both given.
extern const char16_t g_szWebCodeDefaultTag[];

// Fills g_DefaultSyntaxRecord, g_LineBreakTable and g_LineBreakProbe.
void InitFileTypeDefaults();

// A new record from the file types' pool for the type and encoding code.
struSyntaxRecord* BuildSyntaxRecord(struFileType* pType, int nEncoding);
