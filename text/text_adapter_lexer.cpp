/*
 * Splits rows of text into tokens for plain source, web pages and XML, with one shared routine
 * doing the work for all three forms. The caller keeps a position and a state word and passes both
 * back on each call until 0 is returned. The state word carries open comments, strings, tags and
 * server code from one token to the next, so rows must be read in order. Markers, keyword
 * characters and the keyword map come from the window's syntax record; without a record the lexer
 * still runs, with only the fixed markup texts to match.
 */
#include "text/text_adapter.h"

#include "text/syntax_record.h"

#include <QString>

#include <algorithm>
#include <cstring>

namespace {

// Base applies the record's markers to the whole row, WebPage switches between markup and server
// code, and Xml applies the tag rules throughout.
enum class LexForm { Base, WebPage, Xml };

// A view of a marker text, which it does not own: the characters belong to the record or to a
// literal and must outlive it. The length counts UTF-16 units, and a length of 0 stands for a
// marker that matches nowhere.
struct Marker {
    const char16_t* m_p = nullptr;
    int m_n = 0;
};

Marker MakeMarker(const char16_t* p)
{
    return {p, p ? int(std::char_traits<char16_t>::length(p)) : 0};
}

Marker RecordMarker(const struSyntaxRecord* r, int nIndex) { return MakeMarker(r ? r->m_apszMarkers[nIndex] : nullptr); }

// The markup texts are the same in every record; fixed ones stand in where
// a record leaves them out.
Marker MarkupMarker(const struSyntaxRecord* r, int nIndex, const char16_t* pFixed)
{
    // Only a null pointer brings in the fixed text. An empty string in the record is kept and so
    // switches the marker off.
    Marker m = RecordMarker(r, nIndex);
    return m.m_p ? m : MakeMarker(pFixed);
}

// An empty marker or one that would run past the row does not match, so callers need no bounds
// test of their own beyond i >= 0.
inline bool MatchAt(const char16_t* pRow, int64_t nLength, int64_t i, const Marker& m)
{
    return m.m_n > 0 && i + m.m_n <= nLength && std::memcmp(pRow + i, m.m_p, size_t(m.m_n) * 2) == 0;
}

// nText must not exceed nWindow; the longest text passed is 9 units against a window of 10.
inline bool EndsWith(const char16_t* pWindow, int nWindow, const char16_t* pText, int nText)
{
    return std::memcmp(pWindow + nWindow - nText, pText, size_t(nText) * 2) == 0;
}

inline char16_t UpperAscii(char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c; }

// The line-comment marker at nPos; letters a-z folded unless the type is
// case-sensitive.
bool LineCommentAt(const Marker& m, bool bCaseSensitive, const char16_t* pRow, int64_t nLength, int64_t nPos)
{
    if (m.m_n == 0 || nPos < 0 || nPos + m.m_n > nLength)
        return false;
    if (bCaseSensitive)
        return std::memcmp(pRow + nPos, m.m_p, size_t(m.m_n) * 2) == 0;
    for (int k = 0; k < m.m_n; ++k)
        if (UpperAscii(pRow[nPos + k]) != UpperAscii(m.m_p[k]))
            return false;
    return true;
}

// Membership in the keyword characters, cached for the last text seen on
// this thread; painting lexes row after row of the same file type.
struct KeywordCharSet {
    char16_t m_szText[1100];
    // -1 equals no real length, so the first call on a thread builds the table even for an empty
    // text.
    int m_nLength = -1;
    // One bit for each UTF-16 unit: 'A' is 65, which is bit 1 of word 1.
    uint64_t m_abits[65536 / 64];
};

// The cache is compared by content, not by address, so an edited text is noticed. The reference
// points at the thread's single set, which a later call with another text overwrites. Characters
// after the first 1099 are ignored.
const KeywordCharSet& KeywordChars(const struSyntaxRecord* r)
{
    thread_local KeywordCharSet s_set;
    const char16_t* p = r ? r->m_pszKeywordChars : nullptr;
    const int n = p ? int(std::min<size_t>(std::char_traits<char16_t>::length(p), 1099)) : 0;
    if (n == s_set.m_nLength && std::memcmp(p ? p : u"", s_set.m_szText, size_t(n) * 2) == 0)
        return s_set;
    std::memset(s_set.m_abits, 0, sizeof(s_set.m_abits));
    for (int i = 0; i < n; ++i) {
        s_set.m_szText[i] = p[i];
        if (p[i] != 0)
            s_set.m_abits[p[i] >> 6] |= uint64_t(1) << (p[i] & 63);
    }
    s_set.m_nLength = n;
    return s_set;
}

inline bool IsKeywordCharIn(const KeywordCharSet& set, char16_t c)
{
    return c != 0 && (set.m_abits[c >> 6] >> (c & 63)) & 1;
}

// pToken may be null; otherwise it must hold nTOKEN_BUFFER_UNITS units. A longer token is cut in
// the buffer only: the caller's position still moves past the whole token.
void CopyToken(const char16_t* pRow, int64_t nFrom, int64_t nTo, char16_t* pToken)
{
    if (!pToken)
        return;
    int64_t n = std::max<int64_t>(0, nTo - nFrom);
    n = std::min<int64_t>(n, nTOKEN_BUFFER_UNITS - 1);
    if (n > 0)
        std::memcpy(pToken, pRow + nFrom, size_t(n) * 2);
    pToken[n] = 0;
}

// These bits describe the token being returned, unlike LEX_BLOCK_COMMENT, LEX_STRING1 and
// LEX_STRING2, which say that something is still open after it.
constexpr uint32_t kOpenTokenBits = LEX_TOKEN_COMMENT | LEX_TOKEN_STRING1 | LEX_TOKEN_STRING2;
constexpr uint32_t kCommentStringBits = LEX_BLOCK_COMMENT | LEX_TOKEN_COMMENT | LEX_STRING1 | LEX_TOKEN_STRING1 |
                                        LEX_STRING2 | LEX_TOKEN_STRING2;

// Returns 1 with a token and the position moved to its end, or 0 when the position is outside the
// row. The loop tracks two things: nTokenEnd, the end of ordinary text gathered so far, and a
// pending word that may prove to be a keyword. Text before a keyword is returned first, and the
// keyword by the next call.
int Lex(LexForm form, CTextAdapterWindow* pWnd, const char16_t* pRow, int64_t nLength, int64_t* pnPos,
        char16_t* pToken, uint32_t* pnState)
{
    const struSyntaxRecord* r = pWnd ? pWnd->GetAdapterSyntaxRecord() : nullptr;
    uint32_t s = *pnState;
    const int64_t pos = *pnPos;

    Marker codeStart, codeEnd;
    if (form == LexForm::WebPage) {
        codeStart = RecordMarker(r, MARKER_WEB_CODE_START);
        codeEnd = RecordMarker(r, MARKER_WEB_CODE_END);
        // Entry: a code tag was returned before in this row. The flag serves
        // the one call after the tag, so that a comment or string of the code
        // may go on across a tab later in the row.
        if (s & LEX_AFTER_CODE_TAG) {
            s &= ~(kCommentStringBits | LEX_AFTER_CODE_TAG);
            if (s & LEX_AFTER_CODE_END) {
                // A line comment in server code ends with the code. Left set, it would turn the
                // markup after the tag into comment.
                s &= ~LEX_LINE_COMMENT;
                // A comment or string that was open in the markup when the code began goes on
                // after the code.
                if (s & LEX_SAVED_BLOCK_COMMENT)
                    s |= LEX_BLOCK_COMMENT;
                if (s & LEX_SAVED_STRING1)
                    s |= LEX_STRING1;
                if (s & LEX_SAVED_STRING2)
                    s |= LEX_STRING2;
                s &= ~(LEX_SAVED_BLOCK_COMMENT | LEX_SAVED_STRING1 | LEX_SAVED_STRING2 | LEX_AFTER_CODE_END);
            }
        }
    }
    // The state is stored even when no token is left, because the step above may just have
    // restored a markup comment that the next row needs.
    if (pos >= nLength || pos < 0) {
        *pnState = s;
        return 0;
    }

    if (form == LexForm::WebPage) {
        // The code tags are tested before any comment or string state, so an end tag closes the
        // code even from inside one of its comments or strings.
        if (MatchAt(pRow, nLength, pos, codeEnd)) {
            CopyToken(pRow, pos, pos + codeEnd.m_n, pToken);
            *pnPos = pos + codeEnd.m_n;
            s &= ~(kCommentStringBits | LEX_SERVER_CODE | LEX_TOKEN_KEYWORD);
            s |= LEX_TOKEN_SERVER | LEX_AFTER_CODE_TAG | LEX_AFTER_CODE_END;
            *pnState = s;
            return 1;
        }
        if (MatchAt(pRow, nLength, pos, codeStart)) {
            CopyToken(pRow, pos, pos + codeStart.m_n, pToken);
            *pnPos = pos + codeStart.m_n;
            // What the markup had open is put aside here, since the code starts with no block
            // comment or string of its own.
            if (s & LEX_BLOCK_COMMENT)
                s |= LEX_SAVED_BLOCK_COMMENT;
            if (s & LEX_STRING1)
                s |= LEX_SAVED_STRING1;
            if (s & LEX_STRING2)
                s |= LEX_SAVED_STRING2;
            s &= ~(kCommentStringBits | LEX_TOKEN_KEYWORD);
            s |= LEX_SERVER_CODE | LEX_TOKEN_SERVER | LEX_AFTER_CODE_TAG;
            *pnState = s;
            return 1;
        }
    }

    // Entry of the base form.
    s &= ~kOpenTokenBits;
    // The token bits are rebuilt from what is still open. A closing marker's token therefore keeps
    // its class, while the token after it loses it. LEX_LINE_COMMENT is cleared here only after a
    // web code end; elsewhere the caller has to clear it at a new line.
    if (s & (LEX_LINE_COMMENT | LEX_BLOCK_COMMENT))
        s |= LEX_TOKEN_COMMENT;
    if (s & LEX_STRING1)
        s |= LEX_TOKEN_STRING1;
    if (s & LEX_STRING2)
        s |= LEX_TOKEN_STRING2;

    const KeywordCharSet& keywordChars = KeywordChars(r);
    const Marker lineComment = RecordMarker(r, MARKER_LINE_COMMENT);
    const bool bCaseSensitive = r && r->m_bCaseSensitive;
    const Marker blockStart = RecordMarker(r, MARKER_BLOCK_COMMENT_START);
    const Marker blockEnd = RecordMarker(r, MARKER_BLOCK_COMMENT_END);
    // Two groups of three: entry 0 delimits string 1 and entries 1 and 2 are its escapes; entry 3
    // delimits string 2 and entries 4 and 5 are its escapes.
    const Marker delim[6] = {RecordMarker(r, MARKER_TEXT_DELIMITER1),     RecordMarker(r, MARKER_TEXT_DELIMITER1 + 1),
                             RecordMarker(r, MARKER_TEXT_DELIMITER1 + 2), RecordMarker(r, MARKER_TEXT_DELIMITER1 + 3),
                             RecordMarker(r, MARKER_TEXT_DELIMITER1 + 4), RecordMarker(r, MARKER_TEXT_DELIMITER1 + 5)};
    const Marker markupQuote1 = MarkupMarker(r, MARKER_MARKUP_DELIMITER1, u"\"");
    // These two have no fixed text to fall back on, so a record without them gives string 1 in
    // markup no escapes.
    const Marker markupEsc1a = RecordMarker(r, MARKER_MARKUP_ESCAPE1);
    const Marker markupEsc1b = RecordMarker(r, MARKER_MARKUP_ESCAPE1 + 1);
    const Marker markupQuote2 = MarkupMarker(r, MARKER_MARKUP_DELIMITER2, u"'");
    const Marker markupEsc2a = MarkupMarker(r, MARKER_MARKUP_ESCAPE2, u"\\\\");
    const Marker markupEsc2b = MarkupMarker(r, MARKER_MARKUP_ESCAPE2 + 1, u"\\'");
    static const Marker htmlOpen = MakeMarker(u"<!--");
    static const Marker htmlClose = MakeMarker(u"-->");

    // Tag window of the web page and XML forms: raw and upper-cased.
    constexpr int kWindow = 10;
    // Both buffers are filled from the right: the newest character sits at index 9, and XML shifts
    // only the last 4 places. They start blank on each call, so only characters of the current
    // token can match.
    const int nWindow = form == LexForm::Xml ? 4 : kWindow;
    char16_t raw[kWindow], up[kWindow];
    std::fill(raw, raw + kWindow, u' ');
    std::fill(up, up + kWindow, u' ');
    // While any of these bits is set, a '<' opens no tag.
    const uint32_t nMask = form == LexForm::Xml ? (LEX_BLOCK_COMMENT | LEX_TOKEN_COMMENT)
                                                : (LEX_IN_SCRIPT | LEX_TOKEN_SERVER | LEX_SERVER_CODE |
                                                   LEX_BLOCK_COMMENT | LEX_LINE_COMMENT | LEX_TOKEN_COMMENT);
    uint32_t nPrevMasked = 0;

    // -1 means that no ordinary text has been gathered yet.
    int64_t nTokenEnd = -1;
    // The pending word as a half-open range, with -1 for none.
    int64_t nWordBegin = -1, nWordEnd = -1;

    auto serverCode = [&]() { return form == LexForm::WebPage && (s & LEX_SERVER_CODE) != 0; };
    auto markup = [&]() { return form == LexForm::Xml || (form == LexForm::WebPage && !(s & LEX_SERVER_CODE)); };
    // Whether the pending word is a keyword token. The map's answer for the
    // last word asked is kept: a word is often tested twice.
    int64_t nAskedBegin = -1, nAskedEnd = -1;
    bool bAskedKeyword = false;
    auto wordIsKeyword = [&]() -> bool {
        // In source and server code the keyword map decides. In markup any word inside a tag
        // counts as a keyword, whatever its text.
        if (nWordBegin < 0)
            return false;
        if (form == LexForm::Base || serverCode()) {
            if (nWordBegin != nAskedBegin || nWordEnd != nAskedEnd) {
                nAskedBegin = nWordBegin;
                nAskedEnd = nWordEnd;
                bAskedKeyword = CTextAdapter::IsKeyword(pWnd, pRow, nWordBegin, nWordEnd) != 0;
            }
            return bAskedKeyword;
        }
        if (form == LexForm::Xml)
            return (s & LEX_IN_TAG) != 0;
        return (s & LEX_IN_TAG) && !(s & LEX_BLOCK_COMMENT);
    };
    auto dropWord = [&]() { nWordBegin = nWordEnd = -1; };
    // The token ends before position i. A pending word that reaches i is
    // cut there and classed after the loop, so a keyword keeps its class.
    auto endBefore = [&](int64_t i) {
        // When a marker starts with a keyword character, that character has already extended the
        // word to i + 1. Cutting back to i leaves it for the next token.
        if (nWordBegin >= 0 && nWordEnd >= i) {
            nWordEnd = i;
            if (nWordEnd <= nWordBegin)
                dropWord();
        } else {
            nTokenEnd = i;
        }
    };

    int64_t i = pos;
    for (; i < nLength; ++i) {
        const char16_t c = pRow[i];

        if (form == LexForm::WebPage) {
            // A tag at pos was returned above, so i is past pos here and the token is not empty.
            if (serverCode() ? MatchAt(pRow, nLength, i, codeEnd) : MatchAt(pRow, nLength, i, codeStart)) {
                endBefore(i);
                break;
            }
        }

        if (c == u'\t') {
            // Inside an XML tag the tab is left for the next call, unless it is the first
            // character. Text before a pending word goes out first, and the word follows on the
            // next call.
            if (form == LexForm::Xml && (s & LEX_IN_TAG) && i > pos) {
                if (nWordBegin >= 0 && nTokenEnd >= 0)
                    dropWord();
                else if (nWordBegin < 0)
                    nTokenEnd = i;
                break;
            }
            const bool bKeyword = form == LexForm::WebPage && !serverCode()
                                      ? nWordBegin >= 0 && (s & LEX_IN_TAG) && !(s & LEX_BLOCK_COMMENT) && i > pos
                                      : form != LexForm::Xml && wordIsKeyword();
            // A keyword is returned without the tab. Other text takes the tab along as its last
            // character: "ab" and a tab make one token of 3 when ab is no keyword.
            if (bKeyword) {
                if (nTokenEnd >= 0)
                    dropWord();
            } else {
                dropWord();
                nTokenEnd = i + 1;
            }
            break;
        }

        if (s & LEX_TOKEN_COMMENT) {
            if (s & LEX_BLOCK_COMMENT) {
                const Marker& end = form == LexForm::WebPage && !serverCode() ? htmlClose : blockEnd;
                // With no end marker in the record, a block comment closes at once in source and
                // XML but stays open in the server code of a web page.
                const bool bClosed = end.m_n == 0 ? form != LexForm::WebPage : MatchAt(pRow, nLength, i, end);
                if (bClosed) {
                    nTokenEnd = i + end.m_n;
                    s &= ~LEX_BLOCK_COMMENT;
                    break;
                }
            }
            nTokenEnd = i + 1;
        } else if (s & (LEX_STRING1 | LEX_STRING2)) {
            const bool bFirst = (s & LEX_STRING1) != 0;
            const bool bMarkup = markup();
            const Marker& escA = bMarkup ? (bFirst ? markupEsc1a : markupEsc2a) : delim[bFirst ? 1 : 4];
            const Marker& escB = bMarkup ? (bFirst ? markupEsc1b : markupEsc2b) : delim[bFirst ? 2 : 5];
            const Marker& quote = bMarkup ? (bFirst ? markupQuote1 : markupQuote2) : delim[bFirst ? 0 : 3];
            // Escapes are tried before the quote, so an escape that contains the quote does not
            // close the string. With backslash-quote as the escape, both units are stepped over
            // and the search goes on behind them.
            if (MatchAt(pRow, nLength, i, escA)) {
                i += escA.m_n - 1;
            } else if (MatchAt(pRow, nLength, i, escB)) {
                i += escB.m_n - 1;
            } else if (MatchAt(pRow, nLength, i, quote)) {
                nTokenEnd = i + quote.m_n;
                // Only the open bit is cleared; the token bit stays, so the closing quote still
                // belongs to the string token.
                s &= ~(bFirst ? LEX_STRING1 : LEX_STRING2);
                break;
            }
            nTokenEnd = i + 1;
        } else {
            if (IsKeywordCharIn(keywordChars, c)) {
                if (nWordBegin < 0)
                    nWordBegin = i;
                nWordEnd = i + 1;
            } else {
                // A keyword ends the scan here, any other word melts into the text. In "x = if("
                // with only "if" in the map, text ends at 4 when '(' is met, so "x = " is returned
                // and the next call returns "if" as a keyword.
                if (nWordBegin >= 0 && wordIsKeyword()) {
                    if (nTokenEnd >= 0)
                        dropWord();
                    break;
                }
                dropWord();
                nTokenEnd = i + 1;
            }

            // Openings; one after pos ends the token before it.
            uint32_t nOpen = 0;
            int nSkip = 0;
            const bool bServer = serverCode();
            const bool bCode = form == LexForm::Base || bServer;
            // The line comment is tried first and wins where both comment markers match at i.
            if ((bCode || form == LexForm::Xml) && LineCommentAt(lineComment, bCaseSensitive, pRow, nLength, i)) {
                nOpen = LEX_TOKEN_COMMENT | LEX_LINE_COMMENT;
            } else if (form == LexForm::WebPage && !bServer) {
                if (MatchAt(pRow, nLength, i, htmlOpen))
                    nOpen = LEX_BLOCK_COMMENT | LEX_TOKEN_COMMENT;
            } else if (MatchAt(pRow, nLength, i, blockStart)) {
                nOpen = LEX_BLOCK_COMMENT | LEX_TOKEN_COMMENT;
                // Steps over the rest of the start marker so that its characters cannot begin the
                // end marker. With "(*" and "*)", the text "(*)" would otherwise close at once.
                if (bCode)
                    nSkip = blockStart.m_n - 1;
            }
            if (!nOpen) {
                if (bCode) {
                    // Only server code refuses to open a string where one of its escapes begins;
                    // in the base form the delimiter opens it regardless.
                    const bool bEscape1 = bServer && (MatchAt(pRow, nLength, i, delim[1]) ||
                                                      MatchAt(pRow, nLength, i, delim[2]));
                    const bool bEscape2 = bServer && (MatchAt(pRow, nLength, i, delim[4]) ||
                                                      MatchAt(pRow, nLength, i, delim[5]));
                    if (!bEscape1 && MatchAt(pRow, nLength, i, delim[0]))
                        nOpen = LEX_STRING1 | LEX_TOKEN_STRING1;
                    else if (!bEscape2 && MatchAt(pRow, nLength, i, delim[3]))
                        nOpen = LEX_STRING2 | LEX_TOKEN_STRING2;
                } else if (s & LEX_IN_TAG) {
                    // Markup strings open only inside a tag, so an apostrophe in running text
                    // stays text.
                    if (MatchAt(pRow, nLength, i, markupQuote1))
                        nOpen = LEX_STRING1 | LEX_TOKEN_STRING1;
                    else if (MatchAt(pRow, nLength, i, markupQuote2) && !MatchAt(pRow, nLength, i, markupEsc2a) &&
                             !MatchAt(pRow, nLength, i, markupEsc2b))
                        nOpen = LEX_STRING2 | LEX_TOKEN_STRING2;
                }
            }
            if (nOpen) {
                // The state is left alone here: the next call starts at the opening, finds it at
                // pos and sets the bits then.
                if (i != pos) {
                    endBefore(i);
                    break;
                }
                // The first character of the marker may have started a word above, and it must not
                // be classed as a keyword.
                dropWord();
                s |= nOpen;
                i += nSkip;
                nTokenEnd = i + 1;
            }
        }

        if (form != LexForm::Base) {
            // Tags and script elements, on the last few characters.
            std::memmove(raw + kWindow - nWindow, raw + kWindow - nWindow + 1, size_t(nWindow - 1) * 2);
            std::memmove(up + kWindow - nWindow, up + kWindow - nWindow + 1, size_t(nWindow - 1) * 2);
            raw[kWindow - 1] = c;
            up[kWindow - 1] = UpperAscii(c);
            const uint32_t nMasked = s & nMask;
            const bool bNoString = !(s & (LEX_STRING1 | LEX_STRING2));
            const bool bTagRules = form == LexForm::Xml || bNoString;
            // The tag starts at the character after '<'. In "<b " the first call returns "<" and
            // the next returns "b" as a keyword, because LEX_IN_TAG is already in the state.
            // Blanking the '<' keeps the next test from counting it again.
            if (bTagRules && nMasked == 0 && raw[kWindow - 2] == u'<' && c != u'!') {
                s |= LEX_IN_TAG;
                raw[kWindow - 2] = u' ';
            }
            // Catches an opening with '!' that did not turn out to be a comment: three characters
            // after the '<' it becomes a tag, as at the O of "<!DO".
            if (bTagRules && nMasked == 0 && nWindow >= 4 && raw[kWindow - 4] == u'<') {
                s |= LEX_IN_TAG;
                raw[kWindow - 4] = u' ';
            }
            // A '>' inside a string does not end the tag. Only raw is blanked: up must keep its
            // characters, since the script end tested below finishes with this same '>'.
            if (bNoString && nPrevMasked == 0 && c == u'>') {
                std::fill(raw, raw + kWindow, u' ');
                s &= ~LEX_IN_TAG;
            }
            if (form == LexForm::WebPage && bNoString) {
                // Script text is not part of the tag, so its words are no keywords, and
                // LEX_IN_SCRIPT masks tag openings until the end tag is met.
                if (nMasked == 0 && EndsWith(up, kWindow, u"<SCRIPT", 7)) {
                    s |= LEX_IN_SCRIPT;
                    s &= ~LEX_IN_TAG;
                }
                if ((s & LEX_IN_SCRIPT) && EndsWith(up, kWindow, u"</SCRIPT>", 9))
                    s &= ~LEX_IN_SCRIPT;
            }
            nPrevMasked = s & nMask;
        }
    }

    auto finish = [&](int64_t nEnd) {
        CopyToken(pRow, pos, nEnd, pToken);
        *pnPos = nEnd;
        // The server bit follows the state at the token's end, so it also drops the bit that a
        // code end tag left behind.
        if (form == LexForm::WebPage) {
            if (s & LEX_SERVER_CODE)
                s |= LEX_TOKEN_SERVER;
            else
                s &= ~LEX_TOKEN_SERVER;
        }
        *pnState = s;
        return 1;
    };

    if (nWordBegin >= 0) {
        const bool bKeyword = wordIsKeyword();
        // A keyword alone is the token. With text before it, the token stops at nTokenEnd and the
        // word waits for the next call, so "x if" at the row's end yields "x " and then "if".
        if (bKeyword && nTokenEnd < 0) {
            s |= LEX_TOKEN_KEYWORD;
            return finish(nWordEnd);
        }
        // A word that is no keyword joins the text before it.
        if (!bKeyword && (nTokenEnd < 0 || nWordEnd > nTokenEnd))
            nTokenEnd = nWordEnd;
    }
    s &= ~LEX_TOKEN_KEYWORD;
    // An opening at the row's end: the token is the opening itself.
    return finish(nTokenEnd >= 0 ? nTokenEnd : std::min(i, nLength));
}

} // namespace

// Applies the same test as the lexer but knows no state, so a marker inside a string counts too.
// Without a window or record the answer is 0.
int CTextAdapter::IsLineCommentAt(CTextAdapterWindow* pWnd, const char16_t* pRow, int64_t nLength, int64_t nPos)
{
    const struSyntaxRecord* r = pWnd ? pWnd->GetAdapterSyntaxRecord() : nullptr;
    return LineCommentAt(RecordMarker(r, MARKER_LINE_COMMENT), r && r->m_bCaseSensitive, pRow, nLength, nPos) ? 1 : 0;
}

// Unless the type is case-sensitive, a to z are folded to capitals before the lookup, so the map
// must hold such words in capitals: "While" is looked up as "WHILE".
int CTextAdapter::IsKeyword(CTextAdapterWindow* pWnd, const char16_t* pRow, int64_t nBegin, int64_t nEnd)
{
    const struSyntaxRecord* r = pWnd ? pWnd->GetAdapterSyntaxRecord() : nullptr;
    const int64_t n = nEnd - nBegin;
    // The limit matches the buffer below: a word of 100 units or more is not looked up and counts
    // as no keyword.
    if (n <= 0 || n >= 100 || !r || !r->m_pKeywordMap || r->m_pKeywordMap->isEmpty())
        return 0;
    char16_t word[100];
    for (int64_t k = 0; k < n; ++k)
        word[k] = r->m_bCaseSensitive ? pRow[nBegin + k] : UpperAscii(pRow[nBegin + k]);
    // A view of the word buffer: the lookup copies nothing.
    const QString strWord = QString::fromRawData(reinterpret_cast<const QChar*>(word), qsizetype(n));
    return r->m_pKeywordMap->contains(strWord) ? 1 : 0;
}

int CTextAdapter::GetNextToken(CTextAdapterWindow* pWnd, const char16_t* pRow, int64_t nLength, int64_t* pnPos,
                               char16_t* pToken, uint32_t* pnState)
{
    return Lex(LexForm::Base, pWnd, pRow, nLength, pnPos, pToken, pnState);
}

// Comments, strings and keywords follow the record's rules between the code tags and the markup
// rules outside them.
int CTextAdapterWebPage::GetNextToken(CTextAdapterWindow* pWnd, const char16_t* pRow, int64_t nLength,
                                      int64_t* pnPos, char16_t* pToken, uint32_t* pnState)
{
    return Lex(LexForm::WebPage, pWnd, pRow, nLength, pnPos, pToken, pnState);
}

// Words inside tags come back as keywords without a lookup in the keyword map, and the record's
// comment markers apply both inside and outside tags.
int CTextAdapterXML::GetNextToken(CTextAdapterWindow* pWnd, const char16_t* pRow, int64_t nLength, int64_t* pnPos,
                                  char16_t* pToken, uint32_t* pnState)
{
    return Lex(LexForm::Xml, pWnd, pRow, nLength, pnPos, pToken, pnState);
}
