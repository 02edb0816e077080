/*
 * Turns a file type's comment, string and tag markers into a record whose byte sequences can be
 * compared with raw document text in one encoding. InitFileTypeDefaults fills the global default
 * record and the line break tables, which hold zeros until it runs. BuildSyntaxRecord takes a
 * record from the file types' pool, points it at the type's texts and maps, then passes the
 * markers to EncodeMarker. A marker that cannot be encoded gets length 0 and does not stop the
 * record from being built.
 */
#include "text/syntax_record.h"

#include "core/memory_pool.h"
#include "platform/code_page.h"
#include "text/file_type.h"

#include <cstring>
#include <string_view>

struSyntaxRecord g_DefaultSyntaxRecord;
struLineBreak g_LineBreakTable[nSYNTAX_ENCODING_COUNT][nSYNTAX_LINE_END_COUNT];
struLineBreak g_LineBreakProbe[nSYNTAX_LINE_END_COUNT];

const char16_t g_szWebCodeDefaultTag[] = u"@#!%~^&";

namespace {

// Shared by the default record's text pointers, so they can be read without a null test.
const char16_t s_szEmpty[] = u"";

// The ANSI and UTF-8 forms get at most 50 bytes; the UTF-16 forms at most
// the 26 units that fill the 52-byte buffer.
constexpr int kMaxConvertedBytes = 50;
constexpr int kMaxUtf16Units = nENCODED_MARKER_BYTES / 2;

int Utf16Length(const char16_t* psz)
{
    int n = 0;
    if (psz)
        while (psz[n])
            ++n;
    return n;
}

// Stores the marker whole or not at all: null, empty, too long or an unknown encoding code all
// leave length 0 and zeroed bytes.
void EncodeMarker(const char16_t* pszText, int nEncoding, struEncodedMarker& out)
{
    std::memset(out.m_szBytes, 0, sizeof(out.m_szBytes));
    out.m_nLength = 0;
    const int nUnits = Utf16Length(pszText);
    if (nUnits == 0)
        return;
    switch (nEncoding) {
    case nSYNTAX_ENCODING_ANSI:
    case nSYNTAX_ENCODING_UTF8: {
        const int nCodePage = nEncoding == nSYNTAX_ENCODING_UTF8 ? CP_UTF8 : CP_ACP;
        // A marker that does not fit fails as a whole and never matches.
        int n = CvWideCharToMultiByte(nCodePage, pszText, nUnits, out.m_szBytes, kMaxConvertedBytes);
        out.m_nLength = n > 0 ? n : 0;
        // A failed conversion may have written part of the marker, so the buffer is wiped again.
        if (n <= 0)
            std::memset(out.m_szBytes, 0, sizeof(out.m_szBytes));
        break;
    }
    case nSYNTAX_ENCODING_UTF16LE:
    case nSYNTAX_ENCODING_UTF16BE: {
        // A marker field holds up to 49 units, which would need 98 bytes, so this test keeps the
        // loop inside the 52-byte buffer.
        if (nUnits > kMaxUtf16Units)
            return;
        const bool bBig = nEncoding == nSYNTAX_ENCODING_UTF16BE;
        for (int i = 0; i < nUnits; ++i) {
            // Splitting by shifts makes the result independent of the machine's byte order: '/'
            // (0x002F) becomes 2F 00 in little endian and 00 2F in big endian.
            const char lo = static_cast<char>(pszText[i] & 0xFF);
            const char hi = static_cast<char>(pszText[i] >> 8);
            out.m_szBytes[2 * i] = bBig ? hi : lo;
            out.m_szBytes[2 * i + 1] = bBig ? lo : hi;
        }
        out.m_nLength = 2 * nUnits;
        break;
    }
    default:
        break;
    }
}

bool Equals(const char16_t* psz, const char16_t* pszLiteral)
{
    return std::u16string_view(psz) == std::u16string_view(pszLiteral);
}

void FillLineBreak(struLineBreak& lb, int nEncodingIndex, int nLineEnd)
{
    // The terminator cases below set one byte only and rely on the rest being zero.
    std::memset(&lb, 0, sizeof(lb));
    switch (nLineEnd) {
    case 0:
        lb.m_szLineBreak[0] = u'\r';
        lb.m_szLineBreak[1] = u'\n';
        // Counts the bytes of the UTF-16 text, whatever the document's encoding: two units here,
        // one in the other cases.
        lb.m_nLineBreakBytes = 4;
        break;
    case 1:
        lb.m_szLineBreak[0] = u'\n';
        lb.m_nLineBreakBytes = 2;
        break;
    default:
        lb.m_szLineBreak[0] = u'\r';
        lb.m_nLineBreakBytes = 2;
        break;
    }
    // CR LF and LF both end in LF, so only line end 2 looks for CR.
    const char c = nLineEnd == 2 ? '\r' : '\n';
    switch (nEncodingIndex) {
    case 0:
    case 1:
        lb.m_szTerminator[0] = c;
        lb.m_nTerminatorLength = 1;
        break;
    case 2:
        lb.m_szTerminator[0] = c;
        lb.m_nTerminatorLength = 2;
        break;
    case 3:
        // The character sits in the last byte of its unit: LF gives 00 0A here, against 0A 00 for
        // index 2.
        lb.m_szTerminator[1] = c;
        lb.m_nTerminatorLength = 2;
        break;
    case 4:
        lb.m_szTerminator[0] = c;
        lb.m_nTerminatorLength = 4;
        break;
    default:
        lb.m_szTerminator[3] = c;
        lb.m_nTerminatorLength = 4;
        break;
    }
}

} // namespace

void InitFileTypeDefaults()
{
    struSyntaxRecord& r = g_DefaultSyntaxRecord;
    std::memset(&r, 0, sizeof(r));
    // Covers markers 0 to 8 only; those from 9 on and both maps stay null, and every encoded
    // length stays 0.
    for (int i = MARKER_LINE_COMMENT; i <= MARKER_TEXT_DELIMITER1 + 5; ++i)
        r.m_apszMarkers[i] = s_szEmpty;
    r.m_pszCodeBlockStartTag = s_szEmpty;
    r.m_pszCodeBlockEndTag = s_szEmpty;
    r.m_pszFileTags = s_szEmpty;
    r.m_pszKeywordChars = s_szEmpty;
    r.m_nTabType = 0;
    r.m_nTabSize = 4;
    r.m_nTagType = 0;
    r.m_nIndentType = 0;
    r.m_nIndentSize = 4;
    r.m_bCaseSensitive = 0;
    r.m_nEncoding = nSYNTAX_ENCODING_ANSI;
    r.m_nLineContinuationMode = nLINE_CONTINUATION_NONE;

    for (int e = 0; e < nSYNTAX_ENCODING_COUNT; ++e)
        for (int l = 0; l < nSYNTAX_LINE_END_COUNT; ++l)
            FillLineBreak(g_LineBreakTable[e][l], e, l);
    // The probe rows start out equal to row 2 of the table.
    for (int l = 0; l < nSYNTAX_LINE_END_COUNT; ++l)
        FillLineBreak(g_LineBreakProbe[l], 2, l);
}

// Returns null without a type or when the pool has no memory. Numbers, map pointers and encoded
// bytes are taken once, so a later change to the type's markers shows in m_apszMarkers but not in
// m_aEncoded; such a change needs a new record.
struSyntaxRecord* BuildSyntaxRecord(struFileType* pType, int nEncoding)
{
    if (!pType)
        return nullptr;
    auto* r = static_cast<struSyntaxRecord*>(GetFileTypePool().Malloc(sizeof(struSyntaxRecord)));
    if (!r)
        return nullptr;
    std::memset(r, 0, sizeof(*r));

    r->m_apszMarkers[MARKER_LINE_COMMENT] = pType->m_szLineComment;
    r->m_apszMarkers[MARKER_BLOCK_COMMENT_START] = pType->m_szBlockCommentStart;
    r->m_apszMarkers[MARKER_BLOCK_COMMENT_END] = pType->m_szBlockCommentEnd;
    for (int i = 0; i < 6; ++i)
        r->m_apszMarkers[MARKER_TEXT_DELIMITER1 + i] = pType->m_szTextDelimiters[i];
    r->m_apszMarkers[MARKER_LINE_CONTINUATION] = pType->m_szLineContinuation;
    r->m_apszMarkers[MARKER_WEB_CODE_START] = pType->m_szWebCodeStartTag;
    r->m_apszMarkers[MARKER_WEB_CODE_END] = pType->m_szWebCodeEndTag;
    r->m_apszMarkers[MARKER_HTML_COMMENT_START] = pType->m_szHtmlCommentStart;
    r->m_apszMarkers[MARKER_HTML_COMMENT_END] = pType->m_szHtmlCommentEnd;
    r->m_apszMarkers[MARKER_MARKUP_DELIMITER1] = pType->m_szMarkupDelimiter1;
    r->m_apszMarkers[MARKER_MARKUP_ESCAPE1] = pType->m_szMarkupEscapes1[0];
    r->m_apszMarkers[MARKER_MARKUP_ESCAPE1 + 1] = pType->m_szMarkupEscapes1[1];
    r->m_apszMarkers[MARKER_MARKUP_DELIMITER2] = pType->m_szMarkupDelimiter2;
    r->m_apszMarkers[MARKER_MARKUP_ESCAPE2] = pType->m_szMarkupEscapes2[0];
    r->m_apszMarkers[MARKER_MARKUP_ESCAPE2 + 1] = pType->m_szMarkupEscapes2[1];

    // A web page without both code tags enters server code only at a text
    // that never occurs in practice.
    if (pType->m_nKind == nFILE_KIND_WEB_PAGE
        && (pType->m_szWebCodeStartTag[0] == 0 || pType->m_szWebCodeEndTag[0] == 0)) {
        // Both tags are replaced even if one was given, and this has to happen before the encoding
        // loop, which reads these slots.
        r->m_apszMarkers[MARKER_WEB_CODE_START] = g_szWebCodeDefaultTag;
        r->m_apszMarkers[MARKER_WEB_CODE_END] = g_szWebCodeDefaultTag;
    }

    r->m_pszCodeBlockStartTag = pType->m_szCodeBlockStartTag;
    r->m_pszCodeBlockEndTag = pType->m_szCodeBlockEndTag;
    r->m_pszFileTags = pType->m_szFileTags;
    r->m_pszKeywordChars = pType->m_szKeywordChars;
    r->m_nTabType = pType->m_nTabType;
    r->m_nTabSize = pType->m_nTabSize;
    r->m_nTagType = pType->m_nTagType;
    r->m_nIndentType = pType->m_nIndentType;
    r->m_nIndentSize = pType->m_nIndentSize;
    r->m_bCaseSensitive = pType->m_bCaseSensitive;
    r->m_pFileTagMap = pType->m_pFileTagMap;
    r->m_pKeywordMap = pType->m_pKeywordMap;
    r->m_nEncoding = nEncoding;

    // Position i must match the ENC_ index i, whose numbering differs from the MARKER_ one: slot
    // 15 takes marker 9, the line continuation. The values -1 and -2 select the code block tags,
    // which lie outside m_apszMarkers. The HTML comment markers have no encoded slot.
    static const int s_aSource[ENC_COUNT] = {
        MARKER_LINE_COMMENT, MARKER_BLOCK_COMMENT_START, MARKER_BLOCK_COMMENT_END,
        MARKER_TEXT_DELIMITER1, MARKER_TEXT_DELIMITER1 + 1, MARKER_TEXT_DELIMITER1 + 2,
        MARKER_TEXT_DELIMITER1 + 3, MARKER_TEXT_DELIMITER1 + 4, MARKER_TEXT_DELIMITER1 + 5,
        MARKER_MARKUP_DELIMITER1, MARKER_MARKUP_ESCAPE1, MARKER_MARKUP_ESCAPE1 + 1,
        MARKER_MARKUP_DELIMITER2, MARKER_MARKUP_ESCAPE2, MARKER_MARKUP_ESCAPE2 + 1,
        MARKER_LINE_CONTINUATION, MARKER_WEB_CODE_START, MARKER_WEB_CODE_END,
        -1, -2};
    for (int i = 0; i < ENC_COUNT; ++i) {
        const char16_t* psz = s_aSource[i] >= 0 ? r->m_apszMarkers[s_aSource[i]]
                              : s_aSource[i] == -1 ? r->m_pszCodeBlockStartTag
                                                   : r->m_pszCodeBlockEndTag;
        EncodeMarker(psz, nEncoding, r->m_aEncoded[i]);
    }

    // The words are matched by exact case, so "none" counts as a continuation text. For "NONE" and
    // "ANY" the encoded slot holds the bytes of the word itself, so the mode must be checked
    // before that slot is used.
    const char16_t* pszCont = pType->m_szLineContinuation;
    if (Equals(pszCont, u"NONE"))
        r->m_nLineContinuationMode = nLINE_CONTINUATION_NONE;
    else if (pszCont[0] == 0 || Equals(pszCont, u"ANY"))
        r->m_nLineContinuationMode = nLINE_CONTINUATION_ANY;
    else
        r->m_nLineContinuationMode = nLINE_CONTINUATION_CHAR;
    return r;
}
