/*
 * Finds the tags that open and close code blocks and puts them in the adapter's block tree.
 * RescanBlockTags turns a changed offset range into view lines, drops the old tags there, shifts
 * those behind it, and reads the range again row by row. A row goes through ScanBlockTags, which
 * picks one of three forms, to a CRowTagScan that lives for that row and reports what it finds
 * with AddTag. Partial matches sit in the shared struBlockTagScan and are zeroed when a row
 * starts, so none crosses rows; what is already open comes in as state bits. HTML names get their
 * numbers from one process-wide table behind a shared mutex.
 */
#include "text/text_adapter.h"

#include "core/wait_progress.h"
#include "platform/no_destructor.h"
#include "text/code_block_tree.h"
#include "text/collapse_line_index.h"
#include "text/dynamic_buffer.h"
#include "text/dynamic_tree.h"
#include "text/syntax_record.h"

#include <QHash>
#include <QString>

#include <algorithm>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <shared_mutex>
#include <string>
#include <vector>

namespace {

// ---------------------------------------------------------------------------
// HTML block-tag names

// Shared by the scans of every window on every thread; a name once added
// keeps its number until the program ends, and the map is never destroyed:
// a scan may still run while exit() runs the destructors of static objects.
NoDestructor<QHash<QString, int>> g_mapHtmlBlockTagsStorage;
// Bound to the storage object during static initialization, so it has to stay below that object's
// definition.
QHash<QString, int>& g_mapHtmlBlockTags = *g_mapHtmlBlockTagsStorage;
std::shared_mutex g_mutexHtmlBlockTags;
// Caps the table, "DUMMY" included, so that made-up tag names in documents cannot grow it without
// end. The highest number given out is 998; a new name after that gets 0.
constexpr int nHTML_BLOCK_TAG_NAMES_MAX = 999;

// With the lock held for writing.
void FillHtmlBlockTags()
{
    // A name's place here is its kind: "<HTML>" is 1, "<OL>" is 13. "DUMMY" takes 0, which is also
    // the answer for empty text or a full table. The names must have the shape HtmlKind builds,
    // upper case with '>' and no '/', or a lookup would miss them. A duplicate would leave the map
    // smaller than nKind, and the next learned name would then share a number with an existing
    // one.
    static const char16_t* const s_apszNames[] = {u"DUMMY",  u"<HTML>", u"<BODY>", u"<HEAD>", u"<TITLE>",
                                                  u"<FORM>", u"<TABLE>", u"<TR>",  u"<TD>",   u"<FONT>",
                                                  u"<SPAN>", u"<DIV>",  u"<SCRIPT>", u"<OL>"};
    int nKind = 0;
    for (const char16_t* pszName : s_apszNames)
        g_mapHtmlBlockTags.insert(QString::fromUtf16(pszName), nKind++);
}

// ---------------------------------------------------------------------------
// One row's scan

// Slots of the scalar partial matches of the block scan state.
enum {
    // These index m_anMatch and m_abFound in struBlockScanState. CodeAt and CodeStringAt compute a
    // delimiter's slot as SLOT_DELIMITER1 plus its index, so the six delimiter slots must stay
    // consecutive.
    SLOT_BLOCK_COMMENT_START = 0,
    SLOT_BLOCK_COMMENT_END = 1,
    SLOT_LINE_COMMENT = 2,
    SLOT_DELIMITER1 = 3,   // delimiters 1 to 6 are 3 to 8
    SLOT_WEB_CODE_END = 9,
    SLOT_HTML_COMMENT_END = 10,
    SLOT_QUOTE = 11,
    SLOT_APOSTROPHE = 12,
    SLOT_ESCAPE_BACKSLASH = 13,
    SLOT_ESCAPE_APOSTROPHE = 14
};

// A view of text owned elsewhere, with its length counted once. Length 0 means the file type has
// no such marker, and both Step and At then answer false.
struct Marker {
    const char16_t* m_p = u"";
    int m_n = 0;
};

Marker MakeMarker(const char16_t* p)
{
    // A record may leave a marker null; the default Marker turns that into an empty one, so later
    // code needs no null checks.
    if (!p)
        return {};
    return {p, int(std::char_traits<char16_t>::length(p))};
}

const Marker kHtmlCommentEnd = MakeMarker(u"-->");
const Marker kQuote = MakeMarker(u"\"");
const Marker kApostrophe = MakeMarker(u"'");
// In the row itself these are two units each: two backslashes, and a backslash before an
// apostrophe.
const Marker kEscapeBackslash = MakeMarker(u"\\\\");
const Marker kEscapeApostrophe = MakeMarker(u"\\'");

// Entries past the pairs in use are never read, so only those in use need
// zeroing.
void ZeroScanState(struBlockTagScan& scan)
{
    // Called at a row's start and after nearly every reported tag, so that units already used for
    // one tag cannot become the beginning of another.
    struBlockScanState& s = scan.m_state;
    std::memset(s.m_anMatch, 0, sizeof(s.m_anMatch));
    std::memset(s.m_abFound, 0, sizeof(s.m_abFound));
    std::memset(s.m_anCount, 0, sizeof(s.m_anCount));
    // The clamp keeps the byte count within the pair arrays whatever m_nPairs holds. With 3 pairs
    // and 4-byte ints, 12 bytes of each array are cleared.
    const size_t n = size_t(std::clamp(scan.m_pairs.m_nPairs, 0, nFILE_TAG_PAIRS_MAX)) * sizeof(int);
    std::memset(s.m_nStartMatch, 0, n);
    std::memset(s.m_bStartFound, 0, n);
    std::memset(s.m_nEndMatch, 0, n);
    std::memset(s.m_bEndFound, 0, n);
}

inline bool IsAsciiWordChar(char16_t c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_';
}

inline bool IsBlankOrTab(char16_t c) { return c == u' ' || c == u'\t'; }

// Base is plain program code, WebPage is HTML that switches to program code between the server
// code marks, and Xml is markup without server code or brackets.
enum class BlockForm { Base, WebPage, Xml };

// Walks one row from left to right. Each step looks at position p, may report a tag, and returns
// the position to go on from, which is always greater than p. m_nState says what is open at p and
// so decides which markers are looked for.
class CRowTagScan {
public:
    // pRow must be null-terminated and writable, since Run may change it. The markers point into
    // the record, which has to outlive this object. Without a record all of them stay empty, but
    // brackets and file-tag words are still found.
    CRowTagScan(struBlockTagScan& scan, CCodeBlockTree* pTree, const struSyntaxRecord* pRecord, int64_t nLine,
                char16_t* pRow, uint32_t nState)
        : m_scan(scan), m_pTree(pTree), m_nLine(nLine), m_pRow(pRow), m_nState(nState)
    {
        m_nLength = int64_t(std::char_traits<char16_t>::length(pRow));
        if (pRecord) {
            m_lineComment = MakeMarker(pRecord->m_apszMarkers[MARKER_LINE_COMMENT]);
            m_blockStart = MakeMarker(pRecord->m_apszMarkers[MARKER_BLOCK_COMMENT_START]);
            m_blockEnd = MakeMarker(pRecord->m_apszMarkers[MARKER_BLOCK_COMMENT_END]);
            // Two groups of three: 0 is the first string quote with its escapes at 1 and 2, and 3
            // is the second quote with its escapes at 4 and 5.
            for (int i = 0; i < 6; ++i)
                m_aDelimiters[i] = MakeMarker(pRecord->m_apszMarkers[MARKER_TEXT_DELIMITER1 + i]);
            m_webCodeStart = MakeMarker(pRecord->m_apszMarkers[MARKER_WEB_CODE_START]);
            m_webCodeEnd = MakeMarker(pRecord->m_apszMarkers[MARKER_WEB_CODE_END]);
            m_ownStart = MakeMarker(pRecord->m_pszCodeBlockStartTag);
            m_ownEnd = MakeMarker(pRecord->m_pszCodeBlockEndTag);
            m_bCaseSensitive = pRecord->m_bCaseSensitive != 0;
        }
    }

    // Scans the whole row in the given form. The state reached at the row's end is not handed
    // back; the next row brings its own.
    void Run(BlockForm form)
    {
        ZeroScanState(m_scan);
        // Folds a to z in place, which changes the caller's buffer but no column, because each
        // unit stays one unit. The markup forms keep the row as it is; HtmlKind folds only the tag
        // names it copies.
        if (form == BlockForm::Base && !m_bCaseSensitive) {
            for (int64_t i = 0; i < m_nLength; ++i)
                if (m_pRow[i] >= u'a' && m_pRow[i] <= u'z')
                    m_pRow[i] = char16_t(m_pRow[i] - 32);
        }
        int64_t p = 0;
        while (p < m_nLength) {
            switch (form) {
            case BlockForm::Base:
                p = CodeAt(p, false);
                break;
            case BlockForm::WebPage:
                // The bit is asked again at each position because a row can enter and leave server
                // code several times.
                p = (m_nState & LEX_SERVER_CODE) ? ServerCodeAt(p) : MarkupAt(p, false);
                break;
            case BlockForm::Xml:
                p = MarkupAt(p, true);
                break;
            }
        }
    }

private:
    void Tag(int nKind, bool bStart, int64_t nColumn, int64_t nLength)
    {
        // Without a tree the scan still runs but reports nothing. Lengths are cut to 65535.
        if (m_pTree)
            m_pTree->AddTag(nKind, bStart ? 1 : 0, m_nLine, nColumn, int(std::min<int64_t>(nLength, 0xFFFF)));
    }
    // A tag whose last unit is at p.
    void TagEndingAt(int nKind, bool bStart, int64_t p, int nLength) { Tag(nKind, bStart, p + 1 - nLength, nLength); }

    // One incremental step of a marker; true (and the flag taken back) when
    // it completes at p. The unit after the row's last is its terminator.
    bool Step(int nSlot, const Marker& m, int64_t p)
    {
        // An empty marker must not reach the matcher: it would have nothing to compare and its
        // slot stays untouched.
        if (m.m_n == 0)
            return false;
        struBlockScanState& s = m_scan.m_state;
        // Reading p + 1 is within the row because p is below m_nLength, so at worst it is the
        // terminator. The match count lives in the slot between calls, which is why a marker has
        // to be stepped at successive positions to be found.
        CTextAdapter::MatchTagStep(m.m_p, m_pRow[p], m_pRow[p + 1], &s.m_anMatch[nSlot], &s.m_abFound[nSlot]);
        if (!s.m_abFound[nSlot])
            return false;
        s.m_abFound[nSlot] = 0;
        return true;
    }
    bool StepWord(const char16_t* pWord, int64_t p, int* pnMatched, int* pbFound)
    {
        // The same step for file-tag words, whose counters are in the per-pair arrays rather than
        // in the slots.
        CTextAdapter::MatchTagStep(pWord, m_pRow[p], m_pRow[p + 1], pnMatched, pbFound);
        if (!*pbFound)
            return false;
        *pbFound = 0;
        return true;
    }
    bool At(int64_t p, const Marker& m) const
    {
        // Compares the whole marker ahead of p at once, without a partial match. The length test
        // comes first so that a marker cut off by the row's end is not read past it.
        return m.m_n > 0 && p + m.m_n <= m_nLength &&
               std::memcmp(m_pRow + p, m.m_p, size_t(m.m_n) * sizeof(char16_t)) == 0;
    }

    // The first column of a file-tag word whose match ended at p, found by
    // walking the match back against the word (a blank of the word took a
    // whole run of blanks and tabs), and whether it stands as a whole word.
    bool IsWholeWord(const char16_t* pWord, int64_t p, int64_t* pnColumn) const
    {
        const int nWord = int(std::char_traits<char16_t>::length(pWord));
        int64_t q = p;
        for (int k = nWord - 1; k >= 0 && q >= 0; --k) {
            // A blank that begins the word counts as one unit only (k is 0 there), so indentation
            // in front of it is not pulled into the tag.
            if (pWord[k] == u' ' && k > 0) {
                while (q >= 0 && IsBlankOrTab(m_pRow[q]))
                    --q;
            } else {
                --q;
            }
        }
        const int64_t nColumn = std::max<int64_t>(q + 1, 0);
        *pnColumn = nColumn;
        // The column is stored before this test, so the caller gets it for a refused word too.
        // Letters outside ASCII count as word borders on both sides.
        if (nColumn > 0 && IsAsciiWordChar(m_pRow[nColumn - 1]))
            return false;
        return !IsAsciiWordChar(m_pRow[p + 1]);
    }

    // File-tag pairs at p; true when a tag was reported. A word that
    // completes but does not stand alone ("#if" of "#ifdef") lets the other
    // words go on, so that the longer word is still found.
    bool FileTagsAt(int64_t p)
    {
        struBlockScanState& s = m_scan.m_state;
        const struFileTagPairs& pairs = m_scan.m_pairs;
        const int nPairs = std::clamp(pairs.m_nPairs, 0, nFILE_TAG_PAIRS_MAX);
        // The pair's index becomes the tag's kind, so start and end words of one pair share it.
        // Within a pair the end word is tried first, and the first whole word in pair order wins
        // the position.
        for (int i = 0; i < nPairs; ++i) {
            int64_t nColumn = 0;
            if (StepWord(pairs.m_aEnds[i], p, &s.m_nEndMatch[i], &s.m_bEndFound[i])) {
                if (IsWholeWord(pairs.m_aEnds[i], p, &nColumn)) {
                    Tag(i, false, nColumn, p + 1 - nColumn);
                    ZeroScanState(m_scan);
                    return true;
                }
                // The refused word starts over from nothing, while the partial matches of the
                // other words are kept.
                s.m_nEndMatch[i] = 0;
            }
            if (StepWord(pairs.m_aStarts[i], p, &s.m_nStartMatch[i], &s.m_bStartFound[i])) {
                if (IsWholeWord(pairs.m_aStarts[i], p, &nColumn)) {
                    Tag(i, true, nColumn, p + 1 - nColumn);
                    ZeroScanState(m_scan);
                    return true;
                }
                s.m_nStartMatch[i] = 0;
            }
        }
        return false;
    }

    // The own code-block marks at p; the position to go on from, or -1.
    int64_t OwnMarksAt(int64_t p, bool bLineCommentEndsRow)
    {
        // Tries the start mark first, so if both marks are the same text it counts as a start.
        for (int bStart = 1; bStart >= 0; --bStart) {
            const Marker& m = bStart ? m_ownStart : m_ownEnd;
            if (!At(p, m))
                continue;
            Tag(nTAG_KIND_OWN_MARK, bStart != 0, p, m.m_n);
            ZeroScanState(m_scan);
            // Covers a mark that is itself a line comment. With comment marker "#" and start mark
            // "#{", the row "x #{ (a" gives one tag at column 2 with length 2; then 7, the row's
            // length, is returned and the parenthesis is not reported.
            if (bLineCommentEndsRow && At(p, m_lineComment))
                return m_nLength;
            return p + m.m_n;
        }
        return -1;
    }

    bool BracketAt(int64_t p)
    {
        // Opening and closing forms share a kind and differ only in bStart. The partial matches
        // are cleared after a bracket, so no word or marker match runs across one.
        int nKind = 0;
        bool bStart = false;
        switch (m_pRow[p]) {
        case u'(': nKind = nTAG_KIND_PARENTHESIS; bStart = true; break;
        case u')': nKind = nTAG_KIND_PARENTHESIS; break;
        case u'[': nKind = nTAG_KIND_BRACKET; bStart = true; break;
        case u']': nKind = nTAG_KIND_BRACKET; break;
        case u'{': nKind = nTAG_KIND_BRACE; bStart = true; break;
        case u'}': nKind = nTAG_KIND_BRACE; break;
        default: return false;
        }
        Tag(nKind, bStart, p, 1);
        ZeroScanState(m_scan);
        return true;
    }

    // A string of the file type: its two escapes, then its closing quote.
    int64_t CodeStringAt(int64_t p, int nDelimiter, uint32_t nBit)
    {
        // Escapes go before the quote. With quote " and the escapes backslash-backslash and
        // backslash-quote, the quote of an escaped pair completes the second escape, everything is
        // zeroed, and the string stays open. Tested the other way round, that quote would close
        // it.
        const bool bEscape1 = Step(SLOT_DELIMITER1 + nDelimiter + 1, m_aDelimiters[nDelimiter + 1], p);
        const bool bEscape2 = !bEscape1 && Step(SLOT_DELIMITER1 + nDelimiter + 2, m_aDelimiters[nDelimiter + 2], p);
        if (bEscape1 || bEscape2) {
            ZeroScanState(m_scan);
            return p + 1;
        }
        const Marker& quote = m_aDelimiters[nDelimiter];
        if (Step(SLOT_DELIMITER1 + nDelimiter, quote, p)) {
            TagEndingAt(nTAG_KIND_STRING, false, p, quote.m_n);
            ZeroScanState(m_scan);
            m_nState &= ~nBit;
        }
        return p + 1;
    }

    // One position of program code (the base form, and server code of web
    // pages, which has no own marks and whose line comments end at the code
    // end tag instead of the row's end).
    int64_t CodeAt(int64_t p, bool bServerCode)
    {
        // Inside a comment or string only its end is looked for, so brackets and words in there
        // give no tags. These branches must come before all others.
        if (m_nState & LEX_BLOCK_COMMENT) {
            if (Step(SLOT_BLOCK_COMMENT_END, m_blockEnd, p)) {
                TagEndingAt(nTAG_KIND_BLOCK_COMMENT, false, p, m_blockEnd.m_n);
                ZeroScanState(m_scan);
                m_nState &= ~LEX_BLOCK_COMMENT;
            }
            return p + 1;
        }
        if (m_nState & LEX_STRING1)
            return CodeStringAt(p, 0, LEX_STRING1);
        if (m_nState & LEX_STRING2)
            return CodeStringAt(p, 3, LEX_STRING2);

        if (!bServerCode) {
            const int64_t nAfter = OwnMarksAt(p, true);
            if (nAfter >= 0)
                return nAfter;
        }
        if (BracketAt(p))
            return p + 1;
        // A reported word does not end the step: the comment and string markers below still see
        // this position, starting from zeroed matches.
        FileTagsAt(p);
        if (Step(SLOT_BLOCK_COMMENT_START, m_blockStart, p)) {
            TagEndingAt(nTAG_KIND_BLOCK_COMMENT, true, p, m_blockStart.m_n);
            ZeroScanState(m_scan);
            m_nState |= LEX_BLOCK_COMMENT;
            return p + 1;
        }
        if (Step(SLOT_LINE_COMMENT, m_lineComment, p)) {
            // In the base form nothing after a line comment can be a tag, so the rest of the row
            // is skipped. Server code has to go on, because its end tag also counts inside a line
            // comment.
            if (!bServerCode)
                return m_nLength;
            m_nState |= LEX_LINE_COMMENT;
            return p + 1;
        }
        // Only the two quotes can open a string; the escapes at the indexes behind them matter
        // once it is open.
        for (int nDelimiter : {0, 3}) {
            const Marker& quote = m_aDelimiters[nDelimiter];
            if (Step(SLOT_DELIMITER1 + nDelimiter, quote, p)) {
                TagEndingAt(nTAG_KIND_STRING, true, p, quote.m_n);
                ZeroScanState(m_scan);
                m_nState |= nDelimiter == 0 ? LEX_STRING1 : LEX_STRING2;
                return p + 1;
            }
        }
        return p + 1;
    }

    int64_t ServerCodeAt(int64_t p)
    {
        // The end tag is tested before strings and comments, so it ends server code even inside
        // them.
        if (Step(SLOT_WEB_CODE_END, m_webCodeEnd, p)) {
            TagEndingAt(nTAG_KIND_SERVER_CODE, false, p, m_webCodeEnd.m_n);
            ZeroScanState(m_scan);
            // The block comment and string bits stay set. In an attribute value like "<%=x%>" the
            // string opened in the markup is therefore still open afterwards, and its closing
            // quote is seen as an end.
            m_nState &= ~(LEX_SERVER_CODE | LEX_LINE_COMMENT);
            return p + 1;
        }
        if (m_nState & LEX_LINE_COMMENT)
            return p + 1;
        return CodeAt(p, true);
    }

    // The next '>' at or after nFrom, or -1. Positions only grow within a
    // row, so one search serves every later question up to the '>' found.
    int64_t NextCloseAngle(int64_t nFrom)
    {
        // When no '>' is left, the field stays at m_nLength and later calls return -1 without
        // searching. Otherwise a row with many unfinished closing tags would be read to its end
        // for each one.
        if (m_nCloseAngle < nFrom) {
            m_nCloseAngle = nFrom;
            while (m_nCloseAngle < m_nLength && m_pRow[m_nCloseAngle] != u'>')
                ++m_nCloseAngle;
        }
        return m_nCloseAngle < m_nLength ? m_nCloseAngle : -1;
    }

    // The kind of the HTML tag text [nFrom, nTo), with '>' appended when
    // asked: upper-cased (a to z) and without any '/'.
    static int HtmlKind(const char16_t* pRow, int64_t nFrom, int64_t nTo, bool bAppendClose)
    {
        // Brings both ends of an element to one name: "</table>" becomes "<TABLE>", and "<table"
        // cut at a blank gets its '>' appended, so both have kind 6.
        std::u16string strText;
        strText.reserve(size_t(nTo - nFrom) + 1);
        for (int64_t i = nFrom; i < nTo; ++i) {
            char16_t c = pRow[i];
            if (c == u'/')
                continue;
            if (c >= u'a' && c <= u'z')
                c = char16_t(c - 32);
            strText.push_back(c);
        }
        if (bAppendClose)
            strText.push_back(u'>');
        return GetHtmlBlockTagKind(strText.data(), int(strText.size()));
    }

    // One position of a web page outside server code, or of XML.
    int64_t MarkupAt(int64_t p, bool bXml)
    {
        // Comes before the comment and string branches because server code may begin inside
        // either. Their bits are left alone and are found again after the end tag.
        if (!bXml && At(p, m_webCodeStart)) {
            Tag(nTAG_KIND_SERVER_CODE, true, p, m_webCodeStart.m_n);
            ZeroScanState(m_scan);
            m_nState |= LEX_SERVER_CODE;
            return p + m_webCodeStart.m_n;
        }
        if (m_nState & LEX_BLOCK_COMMENT) {
            if (Step(SLOT_HTML_COMMENT_END, kHtmlCommentEnd, p)) {
                TagEndingAt(nTAG_KIND_HTML_COMMENT, false, p, kHtmlCommentEnd.m_n);
                ZeroScanState(m_scan);
                m_nState &= ~LEX_BLOCK_COMMENT;
            }
            return p + 1;
        }
        // Strings in double quotes have no escapes in markup; those in apostrophes, below, know a
        // backslash before a backslash or an apostrophe.
        if (m_nState & LEX_STRING1) {
            if (Step(SLOT_QUOTE, kQuote, p)) {
                TagEndingAt(nTAG_KIND_STRING, false, p, 1);
                ZeroScanState(m_scan);
                m_nState &= ~LEX_STRING1;
            }
            return p + 1;
        }
        if (m_nState & LEX_STRING2) {
            const bool bEscape1 = Step(SLOT_ESCAPE_BACKSLASH, kEscapeBackslash, p);
            const bool bEscape2 = !bEscape1 && Step(SLOT_ESCAPE_APOSTROPHE, kEscapeApostrophe, p);
            if (bEscape1 || bEscape2) {
                ZeroScanState(m_scan);
                return p + 1;
            }
            if (Step(SLOT_APOSTROPHE, kApostrophe, p)) {
                TagEndingAt(nTAG_KIND_STRING, false, p, 1);
                ZeroScanState(m_scan);
                m_nState &= ~LEX_STRING2;
            }
            return p + 1;
        }

        const int64_t nAfter = OwnMarksAt(p, false);
        if (nAfter >= 0)
            return nAfter;
        if (!bXml && BracketAt(p))
            return p + 1;

        const char16_t c = m_pRow[p];
        const char16_t cNext = m_pRow[p + 1];   // the terminator at the row's end
        // Ends an element without a closing tag, or an XML declaration by its question mark. The
        // element's name is not kept, so the end is reported as kind 0. A slash not followed by
        // '>' is passed over.
        if (c == u'/' || (bXml && c == u'?')) {
            if (cNext != u'>')
                return p + 1;
            Tag(0, false, p, 2);
            ZeroScanState(m_scan);
            m_nState &= ~LEX_IN_TAG;
            return p + 2;
        }
        if (c == u'<') {
            if (cNext == u'/') {
                // A closing tag whose '>' is not in this row gives no tag here; the in-tag bit is
                // set and the scan moves on by one unit.
                const int64_t nClose = NextCloseAngle(p + 2);
                if (nClose < 0) {
                    m_nState |= LEX_IN_TAG;
                    return p + 1;
                }
                Tag(bXml ? 0 : HtmlKind(m_pRow, p, nClose + 1, false), false, p, nClose + 1 - p);
                ZeroScanState(m_scan);
                m_nState &= ~LEX_IN_TAG;
                return nClose + 1;
            }
            if (cNext == u'!') {
                // The reads stay in bounds through the short circuit: p + 2 is at most the
                // terminator, and p + 3 is read only if p + 2 held a dash. Other declarations with
                // an exclamation mark are skipped without setting the in-tag bit.
                if (m_pRow[p + 2] == u'-' && m_pRow[p + 3] == u'-') {
                    Tag(nTAG_KIND_HTML_COMMENT, true, p, 4);
                    ZeroScanState(m_scan);
                    m_nState |= LEX_BLOCK_COMMENT;
                    return p + 4;
                }
                return p + 1;
            }
            // Finds the end of the element's name. Stopping at another '<' lets an unfinished tag
            // end where the next one begins.
            int64_t e = p + 1;
            while (e < m_nLength && m_pRow[e] != u'>' && m_pRow[e] != u'<' && !IsBlankOrTab(m_pRow[e]))
                ++e;
            const bool bClosed = e < m_nLength && m_pRow[e] == u'>';
            if (bClosed && m_pRow[e - 1] == u'/') {
                m_nState &= ~LEX_IN_TAG;
                return e + 1;   // an empty element
            }
            // All XML elements have kind 0, whatever their name. The reported length is that of
            // the name part: "<td width=5>" gives 3 with kind 8.
            Tag(bXml ? 0 : HtmlKind(m_pRow, p, e, true), true, p, e - p);
            ZeroScanState(m_scan);
            if (bClosed) {
                m_nState &= ~LEX_IN_TAG;
                return e + 1;
            }
            m_nState |= LEX_IN_TAG;
            // Goes on at e, not behind it, because e may be a '<' that starts a tag of its own. As
            // e is at least p + 1, the scan still advances.
            return e;
        }
        if (c == u'>') {
            m_nState &= ~LEX_IN_TAG;
            return p + 1;
        }
        // In HTML, quotes count only inside a tag; otherwise the apostrophe in running text such
        // as "don't" would open a string. XML does not ask for the in-tag bit.
        if (bXml || (m_nState & LEX_IN_TAG)) {
            if (Step(SLOT_QUOTE, kQuote, p)) {
                TagEndingAt(nTAG_KIND_STRING, true, p, 1);
                ZeroScanState(m_scan);
                m_nState |= LEX_STRING1;
            } else if (Step(SLOT_APOSTROPHE, kApostrophe, p)) {
                TagEndingAt(nTAG_KIND_STRING, true, p, 1);
                ZeroScanState(m_scan);
                m_nState |= LEX_STRING2;
            }
        }
        return p + 1;
    }

    struBlockTagScan& m_scan;
    CCodeBlockTree* m_pTree;
    int64_t m_nLine;
    char16_t* m_pRow;
    int64_t m_nLength = 0;
    uint32_t m_nState;
    // Cache of NextCloseAngle; -1 is below any position asked for and forces the first search.
    int64_t m_nCloseAngle = -1;
    bool m_bCaseSensitive = true;
    Marker m_lineComment, m_blockStart, m_blockEnd, m_aDelimiters[6];
    Marker m_webCodeStart, m_webCodeEnd, m_ownStart, m_ownEnd;
};

int ScanRow(struBlockTagScan& tables, CCodeBlockTree* pTree, CTextAdapterWindow* pWnd, int64_t nLine,
            char16_t* pRow, uint32_t nState, BlockForm form)
{
    // A null row is accepted and gives no tags; the result is 1 in either case.
    if (!pRow)
        return 1;
    CRowTagScan scan(tables, pTree, pWnd ? pWnd->GetAdapterSyntaxRecord() : nullptr, nLine, pRow, nState);
    scan.Run(form);
    return 1;
}

} // namespace

// ---------------------------------------------------------------------------

void InitHtmlBlockTags()
{
    // Filling ahead of time is optional, since GetHtmlBlockTagKind fills an empty table itself;
    // the emptiness test makes repeated calls harmless.
    std::unique_lock lock(g_mutexHtmlBlockTags);
    if (g_mapHtmlBlockTags.isEmpty())
        FillHtmlBlockTags();
}

// Returns the number of a tag name and gives an unknown name the next free one. Known names need
// only the shared lock, so scans on several threads do not hold each other up.
int GetHtmlBlockTagKind(const char16_t* pText, int nLength)
{
    if (!pText || nLength <= 0)
        return 0;
    const QString strText = QString::fromUtf16(pText, nLength);
    {
        std::shared_lock lock(g_mutexHtmlBlockTags);
        const auto it = g_mapHtmlBlockTags.constFind(strText);
        if (it != g_mapHtmlBlockTags.cend())
            return it.value();
    }
    std::unique_lock lock(g_mutexHtmlBlockTags);
    if (g_mapHtmlBlockTags.isEmpty())
        FillHtmlBlockTags();
    // Looked up again because another thread may have added the name between the two locks;
    // inserting blindly would give it a second number.
    const auto it = g_mapHtmlBlockTags.constFind(strText);
    if (it != g_mapHtmlBlockTags.cend())
        return it.value();
    // The size is the next free number because the entries are numbered from 0 without gaps and
    // none is removed. The first name learned after the fixed 14 gets 14.
    const int nCount = int(g_mapHtmlBlockTags.size());
    if (nCount >= nHTML_BLOCK_TAG_NAMES_MAX)
        return 0;
    g_mapHtmlBlockTags.insert(strText, nCount);
    return nCount;
}

int CTextAdapter::ScanBlockTags(CTextAdapterWindow* pWnd, int64_t nViewLine, char16_t* pRow, uint32_t nState)
{
    // Dereferences m_pTagScan, so the tables must be in place before; RescanBlockTags sees to that
    // through OwnBlockTagScan.
    return ScanRow(*m_pTagScan, m_pBlockTree, pWnd, nViewLine, pRow, nState, BlockForm::Base);
}

int CTextAdapterWebPage::ScanBlockTags(CTextAdapterWindow* pWnd, int64_t nViewLine, char16_t* pRow,
                                       uint32_t nState)
{
    return ScanRow(*m_pTagScan, m_pBlockTree, pWnd, nViewLine, pRow, nState, BlockForm::WebPage);
}

int CTextAdapterXML::ScanBlockTags(CTextAdapterWindow* pWnd, int64_t nViewLine, char16_t* pRow, uint32_t nState)
{
    return ScanRow(*m_pTagScan, m_pBlockTree, pWnd, nViewLine, pRow, nState, BlockForm::Xml);
}

struBlockTagScan* CTextAdapter::OwnBlockTagScan()
{
    if (!m_pOwnTagScan) {
        // Not zeroed: the rescan builds the pairs and resets the state.
        m_pOwnTagScan.reset(new (std::nothrow) struBlockTagScan);
        if (!m_pOwnTagScan)
            return nullptr;
        // The count must be valid from the start, since the early exits of a rescan may leave the
        // pairs unbuilt. If memory runs out, the result is null and m_pTagScan is not changed.
        m_pOwnTagScan->m_pairs.m_nPairs = 0;
        m_pTagScan = m_pOwnTagScan.get();
    }
    return m_pOwnTagScan.get();
}

// Brings the tags up to date after the offsets nStart to nEnd were indexed again. The line tree
// must already describe the new text, while the collapse index still holds the old line count.
void CTextAdapter::RescanBlockTags(CTextAdapterWindow* pWnd, int64_t nStart, int64_t nEnd)
{
    CCodeBlockTree* pTree = m_pBlockTree;
    if (!pWnd || !pTree)
        return;
    const struSyntaxRecord* pRecord = pWnd->GetAdapterSyntaxRecord();
    CDynamicBuffer* pBuffer = pWnd->GetAdapterBuffer();
    CDynamicTree* pLines = pWnd->GetAdapterLineTree();
    struBlockTagScan* pScan = OwnBlockTagScan();
    // Without a real file type there is nothing to look for, so tags of an earlier type are
    // removed rather than left at wrong places.
    if (!pRecord || pRecord == &g_DefaultSyntaxRecord || !pBuffer || !pLines || !pScan) {
        if (pScan)
            pScan->m_pairs.m_nPairs = 0;
        pTree->RemoveAll();
        return;
    }
    const int64_t nTotal = pBuffer->GetTotalLength();
    if (nTotal > g_nMaxFileSizeForCodeCollapse.load()) {
        pTree->RemoveAll();
        ClearBlockTags();
        return;
    }

    // The pairs are rebuilt for every rescan: cheap, and the numbering
    // depends only on the file type, so the kinds of the tags kept stay
    // right whatever another window built in between.
    BuildFileTagPairs(pRecord, pScan->m_pairs);
    ResetBlockScanState(pScan->m_state);

    const int64_t nCount = std::max<int64_t>(pLines->GetViewLineCount(), 0);
    // The view-line count the tags were placed for: the collapse index is
    // closed at it after every rescan. Without it the old tags cannot be
    // placed, and everything is found again.
    const int64_t nOldCount =
        m_pCollapseIndex && m_pCollapseIndex->IsInUse() ? m_pCollapseIndex->GetViewLineNumber() : 0;
    const bool bWhole = pTree->IsEmpty() || nOldCount <= 0;

    // Starts from the full range and narrows it only where an offset can be found in the line
    // tree. A failed lookup thus costs a longer scan but misses no row.
    int64_t nFirstLine = 0;
    int64_t nEndLine = nCount;
    if (!bWhole) {
        int64_t nDocLine = 0, nViewLine = 0, nRowStart = 0;
        int nAttribute = 0;
        if (nStart > 0 && pLines->GetAttrByOffset(nStart, nDocLine, nAttribute, nViewLine, nRowStart))
            nFirstLine = std::clamp<int64_t>(nViewLine, 0, nCount);
        if (nEnd < nTotal && pLines->GetAttrByOffset(std::max<int64_t>(nEnd, 0), nDocLine, nAttribute, nViewLine,
                                                     nRowStart))
            nEndLine = std::clamp<int64_t>(nViewLine, nFirstLine, nCount);
    }
    // Rows behind the changed range. Their text is the same as before, so counting from the end
    // finds them in the old numbering too.
    const int64_t nTail = nCount - nEndLine;

    pTree->ResetNewTagMark();
    if (bWhole) {
        pTree->RemoveLines(0, std::numeric_limits<int64_t>::max());
    } else if (nTail == 0) {
        pTree->RemoveLines(nFirstLine, std::numeric_limits<int64_t>::max());
    } else {
        const int64_t nOldEndLine = std::max(nFirstLine, nOldCount - nTail);
        pTree->RemoveLines(nFirstLine, nOldEndLine);
        pTree->ShiftLines(nOldEndLine, nCount - nOldCount);
    }
    // Its line count was needed above, so it can only be reset now; FinishStateScan builds it
    // again from the new tree.
    if (m_pCollapseIndex)
        m_pCollapseIndex->Reset();

    // The pointer is read only once the ready flag is set. Progress is counted in rows, not bytes.
    CWaitingProgress* pProgress = g_bWaitingProgressReady.load() ? g_pWaitingProgress.load() : nullptr;
    if (pProgress) {
        pProgress->SetUnitBytes(0);
        pProgress->SetTotal(nEndLine - nFirstLine);
    }

    // One buffer serves all rows, with space for a full row and its terminator.
    std::vector<char16_t> row(size_t(nBLOCK_SCAN_ROW_UNITS) + 2, 0);
    for (int64_t nLine = nFirstLine; nLine < nEndLine; ++nLine) {
        // Emptied first so that a row which yields no text is not scanned with the previous row's.
        // The start state is fetched for each row, which is what lets a rescan begin at any line.
        row[0] = 0;
        const uint32_t nState = GetRowTextAndState(pWnd, nLine, row.data());
        // Forces an end on a row that fills the buffer, as the scan relies on the terminator for
        // its length.
        row[nBLOCK_SCAN_ROW_UNITS] = 0;
        ScanBlockTags(pWnd, nLine, row.data(), nState);
        const int64_t nDone = nLine + 1 - nFirstLine;
        if (pProgress && nDone % 100 == 0)
            pProgress->SetProgress(nDone);
    }

    // The collapsed state is restored before the list of removed tags is freed, and the tree is
    // built last, over kept and new tags together.
    pTree->RestoreCollapsedState();
    pTree->FreeRemovedList();
    pTree->BuildTree();
}
