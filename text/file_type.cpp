/*
 * Loads the editor's file types from a text file of records, finds the type that fits a path, and
 * writes the types back. Loading splits the data at the record ends and parses the pieces into
 * pool-allocated structs with a tag map, a keyword map and, on request, syntax records. The lookup
 * and the file filter both read the global list, so it must be filled first, and the filter has to
 * be built again once the list changes. Parser and writer share one order of 22 lines, so a change
 * to one needs the same change in the other.
 */
#include "text/file_type.h"

#include "core/global_component.h"
#include "core/memory_pool.h"
#include "platform/app_services.h"
#include "platform/code_page.h"
#include "platform/file_io.h"
#include "platform/message_box.h"
#include "platform/no_destructor.h"

#include <QFile>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
NoDestructor<CFileTypeList> g_listFileTypesStorage;
}  // namespace
CFileTypeList& g_listFileTypes = *g_listFileTypesStorage;
// Memory of the file type pool, null until BuildFileTypeFilter succeeds and again after
// FreeFileTypes.
char16_t* g_pszFileTypeFilter = nullptr;

namespace {

const char kRecordEnd[] = "<<<>>>\r\n";
// Six marker characters plus CR LF; the array's closing zero is not counted.
constexpr size_t kRecordEndLength = 8;
// Longest record text after conversion, as the shared work buffer allows.
constexpr qsizetype kMaxRecordUnits = 49999;
// Longest extension text (with its ";") the lookup takes.
constexpr qsizetype kMaxExtensionUnits = 99;

const NoDestructor<QString> kFileNameStorage(QStringLiteral("FILE_TYPE.DATA"));
const QString& kFileName = *kFileNameStorage;

// Counts UTF-16 units up to the closing zero, so a surrogate pair counts as two. The pointer must
// not be null.
int Utf16Length(const char16_t* psz)
{
    int n = 0;
    while (psz[n])
        ++n;
    return n;
}

QString ToQString(const char16_t* psz)
{
    return QString::fromUtf16(psz, Utf16Length(psz));
}

// Copies src into a field of nCapacity units, cut to fit; a cut never
// leaves half a surrogate pair behind.
void CopyField(char16_t* pDst, int nCapacity, const char16_t* pSrc, int nSrcLength = -1)
{
    // A negative length means the source is measured up to its zero. The capacity includes the
    // closing zero, so a text of 10 units going into a field of 8 keeps at most 7.
    int n = nSrcLength >= 0 ? nSrcLength : Utf16Length(pSrc);
    if (n > nCapacity - 1) {
        n = nCapacity - 1;
        if (n > 0 && pSrc[n - 1] >= 0xD800 && pSrc[n - 1] <= 0xDBFF)
            --n;
        // Written back, a text ending in the record end would end its record.
        if (std::u16string_view(pSrc, n).ends_with(u"<<<>>>"))
            --n;
    }
    std::memcpy(pDst, pSrc, sizeof(char16_t) * n);
    pDst[n] = 0;
}

// Takes the capacity from the array type, so a field whose size changes needs no change at its
// calls.
template <size_t N>
void CopyField(char16_t (&dst)[N], const char16_t* pSrc, int nSrcLength = -1)
{
    CopyField(dst, static_cast<int>(N), pSrc, nSrcLength);
}

// Leading blanks, an optional sign, then digits; 0 when there are none.
// Values beyond 32 bits saturate.
int32_t ParseDecimal(const char16_t* psz)
{
    while (*psz == u' ' || *psz == u'\t' || *psz == u'\r' || *psz == u'\n' || *psz == u'\v'
           || *psz == u'\f')
        ++psz;
    bool bNegative = false;
    if (*psz == u'+' || *psz == u'-') {
        bNegative = *psz == u'-';
        ++psz;
    }
    int64_t n = 0;
    while (*psz >= u'0' && *psz <= u'9') {
        n = n * 10 + (*psz - u'0');
        // Capping at 2147483648 keeps the next multiplication far from 64-bit overflow. It is one
        // above INT_MAX so that "-2147483648" still comes out exactly; without a minus sign the
        // clamp below brings it down to 2147483647.
        if (n > static_cast<int64_t>(INT_MAX) + 1)
            n = static_cast<int64_t>(INT_MAX) + 1;
        ++psz;
    }
    if (bNegative)
        n = -n;
    return static_cast<int32_t>(std::clamp<int64_t>(n, INT_MIN, INT_MAX));
}

// Cuts the next line at its CR LF; null when there is no CR LF.
char16_t* TakeLine(char16_t*& p)
{
    // Only the pair ends a line; a lone CR or LF stays in the text. The cut is made in the
    // caller's buffer and p moves past the pair, while on failure p stays where it was.
    for (char16_t* q = p; *q; ++q) {
        if (q[0] == u'\r' && q[1] == u'\n') {
            char16_t* pLine = p;
            q[0] = 0;
            p = q + 2;
            return pLine;
        }
    }
    return nullptr;
}

// Lines 7 and 8: up to three delimiters separated by single blanks.
void SplitDelimiters(char16_t* pszLine, char16_t (*pDelims)[nFILE_TYPE_MARKER])
{
    // Trimming first keeps an outer blank from being taken for a separator. "a b" gives "a", "b"
    // and an empty third. Two blanks in a row mean an empty middle entry: "a  c" gives "a", "" and
    // "c".
    CGlobalComponent::Trim(pszLine);
    char16_t* pRest = nullptr;
    for (char16_t* q = pszLine; *q; ++q) {
        if (*q == u' ') {
            *q = 0;
            pRest = q + 1;
            break;
        }
    }
    CopyField(pDelims[0], nFILE_TYPE_MARKER, pszLine);
    pDelims[1][0] = 0;
    pDelims[2][0] = 0;
    if (!pRest)
        return;
    char16_t* pThird = nullptr;
    for (char16_t* q = pRest; *q; ++q) {
        if (*q == u' ') {
            *q = 0;
            // Whatever follows the second blank goes to the third entry whole, further blanks
            // included.
            pThird = q + 1;
            break;
        }
    }
    CopyField(pDelims[1], nFILE_TYPE_MARKER, pRest);
    if (pThird)
        CopyField(pDelims[2], nFILE_TYPE_MARKER, pThird);
}

// These strings are the same for every type and have no line in the record: the parser sets them
// here and WriteFileTypeRecord leaves them out.
void SetFixedStrings(struFileType* p)
{
    CopyField(p->m_szHtmlCommentStart, u"<!--");
    CopyField(p->m_szHtmlCommentEnd, u"-->");
    CopyField(p->m_szMarkupDelimiter1, u"\"");
    p->m_szMarkupEscapes1[0][0] = 0;
    p->m_szMarkupEscapes1[1][0] = 0;
    CopyField(p->m_szMarkupDelimiter2, u"'");
    CopyField(p->m_szMarkupEscapes2[0], u"\\\\");
    CopyField(p->m_szMarkupEscapes2[1], u"\\'");
}

QString FileTypePath(const QString& strDir)
{
    return strDir + QLatin1Char('/') + kFileName;
}

// The program folder's file, when the data folder has none.
void CopyDefaultFileTypes(const QString& strTarget)
{
    if (!g_szProgramDir.isEmpty())
        CopyFileIfMissing(FileTypePath(g_szProgramDir), strTarget);
}

// Compares plain UTF-16 unit values, with no locale rules, so that the order of saved keywords
// does not depend on the user's language.
bool LessByCodeUnits(const QString& a, const QString& b)
{
    return std::u16string_view(reinterpret_cast<const char16_t*>(a.utf16()), a.size())
        < std::u16string_view(reinterpret_cast<const char16_t*>(b.utf16()), b.size());
}

void AppendLine(QByteArray& out, const char16_t* psz)
{
    out += WideToUtf8(QStringView(psz, Utf16Length(psz)));
    out += "\r\n";
}

void AppendNumber(QByteArray& out, int32_t n)
{
    out += QByteArray::number(n);
    out += "\r\n";
}

void AppendDelimiters(QByteArray& out, const char16_t (*pDelims)[nFILE_TYPE_MARKER])
{
    // Both blanks are written even around empty entries, which keeps the positions: "a", "" and
    // "c" become "a  c", and SplitDelimiters reads the same three back. Trailing blanks after a
    // single delimiter are trimmed there.
    for (int i = 0; i < 3; ++i) {
        if (i)
            out += ' ';
        out += WideToUtf8(QStringView(pDelims[i], Utf16Length(pDelims[i])));
    }
    out += "\r\n";
}

} // namespace

// Never destroyed, nor is the list: a worker's window may still read its
// file type while exit() runs the destructors of static objects.
CMemoryPool& GetFileTypePool()
{
    static NoDestructor<CMemoryPool> s_pool(0);
    // The initializer of a local static runs once, even with several threads calling, so the
    // releaser is set before a caller gets the pool.
    static const bool s_bReleaser = [] {
        s_pool->SetObjectReleaser(&g_releaserCObject);
        return true;
    }();
    (void)s_bReleaser;
    return *s_pool;
}

struFileType* NewFileType()
{
    auto* p = static_cast<struFileType*>(GetFileTypePool().Malloc(sizeof(struFileType)));
    // Zeroing makes the strings empty and the map and record pointers null, so FreeFileType can
    // take a type whose parsing stopped halfway.
    if (p)
        std::memset(p, 0, sizeof(struFileType));
    return p;
}

CMapStringToString* NewFileTypeMap()
{
    return GetFileTypePool().AddObject(new CMapStringToString);
}

void DeleteFileTypeMap(CMapStringToString* pMap)
{
    if (!pMap)
        return;
    pMap->clear();
    GetFileTypePool().DeleteObject(pMap);
}

// The struct goes last because it holds the pointers to everything else. The type is not taken out
// of a list here; a caller that has it in one must do that, as FreeFileTypes does.
void FreeFileType(struFileType* pType)
{
    if (!pType)
        return;
    CMemoryPool& pool = GetFileTypePool();
    for (struSyntaxRecord*& pRecord : pType->m_apSyntaxRecords) {
        pool.Free(pRecord);
        pRecord = nullptr;
    }
    DeleteFileTypeMap(pType->m_pFileTagMap);
    DeleteFileTypeMap(pType->m_pKeywordMap);
    pool.Free(pType);
}

// Reads groups of the form ^first|middle|last$ and maps their words to entries that carry the
// group's first word. "^if|else|end$" gives if = "^{*if*}", else = "{*if*}" and end = "${*if*}".
// Text outside the groups is skipped, and a group without its "$" ends the parse.
void ParseFileTags(const char16_t* pszFileTags, CMapStringToString* pMap)
{
    if (!pszFileTags || !pMap)
        return;
    const std::u16string_view text(pszFileTags);
    size_t nCaret = text.find(u'^');
    while (nCaret != std::u16string_view::npos) {
        const size_t nDollar = text.find(u'$', nCaret + 1);
        if (nDollar == std::u16string_view::npos)
            break;
        size_t nWord = nCaret + 1;
        QString strFirst;
        bool bFirst = true;
        for (;;) {
            size_t nBar = text.find(u'|', nWord);
            // A bar beyond the "$" belongs to a later group, so the current word is the last and
            // ends at the "$".
            const bool bLast = nBar == std::u16string_view::npos || nBar > nDollar;
            const size_t nEnd = bLast ? nDollar : nBar;
            const QString strWord = QString::fromUtf16(text.data() + nWord, static_cast<qsizetype>(nEnd - nWord));
            // Tested before bLast, so a group of one word such as "^br$" gets only its opening
            // entry.
            if (bFirst) {
                strFirst = strWord;
                pMap->insert(strWord, QStringLiteral("^{*") + strFirst + QStringLiteral("*}"));
                bFirst = false;
            } else if (bLast) {
                // A closing word may serve several groups, so its entry is added to what the map
                // already holds. "^if|end$^while|end$" leaves end = "${*if*}${*while*}".
                const QString strEntry = QStringLiteral("${*") + strFirst + QStringLiteral("*}");
                pMap->insert(strWord, pMap->value(strWord) + strEntry);
            } else {
                pMap->insert(strWord, QStringLiteral("{*") + strFirst + QStringLiteral("*}"));
            }
            if (bLast)
                break;
            nWord = nEnd + 1;
        }
        nCaret = text.find(u'^', nDollar + 1);
    }
}

// Cuts the lines inside pszRecord, which must therefore be writable and end in a zero. The result
// belongs to the file type pool and is released with FreeFileType. A null return means a null or
// blank record, a failed allocation, fewer than 22 complete lines, or a syntax record that could
// not be built; only the missing lines bring up a message.
struFileType* ParseFileTypeRecord(char16_t* pszRecord, int bSyntaxRecords)
{
    if (!pszRecord)
        return nullptr;
    struFileType* pType = NewFileType();
    if (!pType)
        return nullptr;

    char16_t* p = pszRecord;
    while (*p == u' ' || *p == u'\t' || *p == u'\r' || *p == u'\n')
        ++p;
    // The piece after the last record end is normally empty, so a blank record is dropped without
    // a message.
    if (!*p) {
        FreeFileType(pType);
        return nullptr;
    }
    char16_t* const pRecordStart = p;

    char16_t* apLines[22];
    for (int i = 0; i < 22; ++i) {
        apLines[i] = TakeLine(p);
        if (!apLines[i]) {
            // The first line ends at its CR LF, cut above; without any the
            // whole text shows.
            ShowMessageBox(QStringLiteral("Invalid File Type: ") + ToQString(pRecordStart),
                           MB_OK | MB_ICONERROR);
            FreeFileType(pType);
            return nullptr;
        }
    }

    CopyField(pType->m_szName, apLines[0]);
    CopyField(pType->m_szExtensions, apLines[1]);
    pType->m_nKind = ParseDecimal(apLines[2]);
    CopyField(pType->m_szLineComment, apLines[3]);
    CopyField(pType->m_szBlockCommentStart, apLines[4]);
    CopyField(pType->m_szBlockCommentEnd, apLines[5]);
    // The two lines fill one array of delimiters: the first takes entries 0 to 2, the second
    // entries 3 to 5.
    SplitDelimiters(apLines[6], &pType->m_szTextDelimiters[0]);
    SplitDelimiters(apLines[7], &pType->m_szTextDelimiters[3]);
    CopyField(pType->m_szLineContinuation, apLines[8]);
    CopyField(pType->m_szWebCodeStartTag, apLines[9]);
    CopyField(pType->m_szWebCodeEndTag, apLines[10]);
    SetFixedStrings(pType);
    CopyField(pType->m_szCodeBlockStartTag, apLines[11]);
    CopyField(pType->m_szCodeBlockEndTag, apLines[12]);
    pType->m_nTabType = ParseDecimal(apLines[13]);
    pType->m_nTabSize = ParseDecimal(apLines[14]);
    CopyField(pType->m_szFileTags, apLines[15]);
    pType->m_pFileTagMap = NewFileTypeMap();
    ParseFileTags(pType->m_szFileTags, pType->m_pFileTagMap);
    pType->m_nTagType = ParseDecimal(apLines[16]);
    pType->m_nIndentType = ParseDecimal(apLines[17]);
    pType->m_nIndentSize = ParseDecimal(apLines[18]);
    CopyField(pType->m_szReserved, apLines[19]);
    {
        char16_t* pszCase = apLines[20];
        const int n = Utf16Length(pszCase);
        // Upper-casing first lets "y" count as "Y". Anything but that single letter, "YES"
        // included, means not case sensitive.
        CGlobalComponent::ToUpperAscii(pszCase, n);
        pType->m_bCaseSensitive = (n == 1 && pszCase[0] == u'Y') ? 1 : 0;
    }
    CopyField(pType->m_szKeywordChars, apLines[21]);
    pType->m_pKeywordMap = NewFileTypeMap();

    // Keywords: one a line; the last may end at an end marker or the text's end.
    while (*p) {
        std::u16string_view rest(p);
        size_t nEnd = rest.find(u"\r\n");
        size_t nNext;
        if (nEnd == std::u16string_view::npos) {
            // The loader splits only at a marker followed by CR LF, so a file that ends in a bare
            // "<<<>>>" still has it here. With "for<<<>>>" as the last line, the keyword is "for".
            nEnd = rest.find(u"<<<>>>");
            if (nEnd == std::u16string_view::npos)
                nEnd = rest.size();
            nNext = rest.size();
        } else {
            nNext = nEnd + 2;
        }
        // Blank lines add no keyword. Key and value are the same text.
        if (nEnd > 0 && pType->m_pKeywordMap) {
            const QString strKeyword = QString::fromUtf16(p, static_cast<qsizetype>(nEnd));
            pType->m_pKeywordMap->insert(strKeyword, strKeyword);
        }
        p += nNext;
    }

    // Comes after the fields and maps are filled, since BuildSyntaxRecord is given the type
    // itself. Without these records FindFileTypeForFile passes over the type.
    if (bSyntaxRecords) {
        // Indexed by the encoding field of the format word. Entries 4 and 5, the UTF-32 encodings,
        // use the codes of UTF-16 with the same byte order.
        static const int s_aCodes[nSYNTAX_ENCODING_COUNT] = {
            nSYNTAX_ENCODING_ANSI,    nSYNTAX_ENCODING_UTF8,    nSYNTAX_ENCODING_UTF16LE,
            nSYNTAX_ENCODING_UTF16BE, nSYNTAX_ENCODING_UTF16LE, nSYNTAX_ENCODING_UTF16BE};
        for (int i = 0; i < nSYNTAX_ENCODING_COUNT; ++i) {
            pType->m_apSyntaxRecords[i] = BuildSyntaxRecord(pType, s_aCodes[i]);
            if (!pType->m_apSyntaxRecords[i]) {
                // One failed record gives up the whole type; the records already built are freed
                // with it.
                FreeFileType(pType);
                return nullptr;
            }
        }
    }
    return pType;
}

// Appends to the list and leaves what it already holds. A piece that does not parse is left out,
// and loading goes on with the next one.
void LoadFileTypesFromData(const char* pData, size_t nSize, CFileTypeList& list, int bSyntaxRecords)
{
    if (!pData)
        return;
    // The text ends at its first NUL byte, as a C string would.
    std::string_view data(pData, nSize);
    const size_t nNul = data.find('\0');
    if (nNul != std::string_view::npos)
        data = data.substr(0, nNul);
    if (data.size() >= 3 && data.substr(0, 3) == "\xEF\xBB\xBF")
        data.remove_prefix(3);

    std::vector<char16_t> buffer;
    for (;;) {
        // The marker counts wherever its eight bytes stand, even at the end of a field's line.
        // That is why CopyField drops a unit when a cut text would end in "<<<>>>".
        const size_t nMarker = data.find(std::string_view(kRecordEnd, kRecordEndLength));
        const bool bLast = nMarker == std::string_view::npos;
        std::string_view piece = bLast ? data : data.substr(0, nMarker);
        if (!bLast && !piece.empty() && piece.back() == '\r')
            piece.remove_suffix(1);

        QString strText;
        // Spares the conversion of a piece that cannot fit: UTF-8 needs at most 4 bytes for a
        // unit, so anything over 199996 bytes exceeds 49999 units.
        if (piece.size() <= static_cast<size_t>(kMaxRecordUnits) * 4) {
            strText = Utf8ToWide(piece.data(), static_cast<qsizetype>(piece.size()));
            if (strText.size() > kMaxRecordUnits)
                strText.clear();   // too long: dropped without a message
        }
        // The parser writes zeros into its input, so it gets a copy of its own with a closing
        // zero. A text cleared above arrives empty and yields no type.
        buffer.assign(strText.utf16(), strText.utf16() + strText.size());
        buffer.push_back(0);
        if (struFileType* pType = ParseFileTypeRecord(buffer.data(), bSyntaxRecords))
            list.append(pType);

        if (bLast)
            break;
        data.remove_prefix(nMarker + kRecordEndLength);
    }
}

// Returns 1 when the types were read or there is no file, and 0 with errno set when an existing
// file could not be read.
int LoadFileTypes(CFileTypeList& list, int bSyntaxRecords)
{
    if (g_szDataDir.isEmpty())
        return 1;
    const QString strPath = FileTypePath(g_szDataDir);
    const QByteArray native = QFile::encodeName(strPath);
    struct stat st;
    // lstat looks at the name itself, so a symbolic link with a missing target counts as present
    // and is not replaced by the default file.
    if (lstat(native.constData(), &st) != 0 && errno == ENOENT)
        CopyDefaultFileTypes(strPath);

    QByteArray data;
    if (!ReadWholeFile(strPath, data)) {
        // Kept because the lstat below may overwrite errno, and the caller should see the error of
        // the read.
        const int nError = errno;
        // No file at all: start empty. A file that is there but cannot be
        // read holds the user's types; the caller must not save over it.
        if (lstat(native.constData(), &st) != 0 && errno == ENOENT)
            return 1;
        errno = nError;
        return 0;
    }
    LoadFileTypesFromData(data.constData(), static_cast<size_t>(data.size()), list, bSyntaxRecords);
    return 1;
}

// Appends one record in the line order ParseFileTypeRecord expects. A null type adds nothing and
// still returns 1. The tag map is not written, as parsing rebuilds it from the tag line.
int WriteFileTypeRecord(QByteArray& out, const struFileType* pType)
{
    if (!pType)
        return 1;
    AppendLine(out, pType->m_szName);
    AppendLine(out, pType->m_szExtensions);
    AppendNumber(out, pType->m_nKind);
    AppendLine(out, pType->m_szLineComment);
    AppendLine(out, pType->m_szBlockCommentStart);
    AppendLine(out, pType->m_szBlockCommentEnd);
    AppendDelimiters(out, &pType->m_szTextDelimiters[0]);
    AppendDelimiters(out, &pType->m_szTextDelimiters[3]);
    AppendLine(out, pType->m_szLineContinuation);
    AppendLine(out, pType->m_szWebCodeStartTag);
    AppendLine(out, pType->m_szWebCodeEndTag);
    AppendLine(out, pType->m_szCodeBlockStartTag);
    AppendLine(out, pType->m_szCodeBlockEndTag);
    AppendNumber(out, pType->m_nTabType);
    AppendNumber(out, pType->m_nTabSize);
    AppendLine(out, pType->m_szFileTags);
    AppendNumber(out, pType->m_nTagType);
    AppendNumber(out, pType->m_nIndentType);
    AppendNumber(out, pType->m_nIndentSize);
    AppendLine(out, u"RESERVED");
    AppendLine(out, pType->m_bCaseSensitive ? u"Y" : u"N");
    AppendLine(out, pType->m_szKeywordChars);
    if (pType->m_pKeywordMap) {
        QStringList keywords = pType->m_pKeywordMap->keys();
        // Sorting makes the same set of keywords give the same bytes, whatever order the map
        // returns them in.
        std::sort(keywords.begin(), keywords.end(), LessByCodeUnits);
        for (const QString& strKeyword : keywords) {
            out += WideToUtf8(strKeyword);
            out += "\r\n";
        }
    }
    out.append(kRecordEnd, kRecordEndLength);
    return 1;
}

int SaveFileTypes(const CFileTypeList& list)
{
    if (g_szDataDir.isEmpty())
        return 0;
    QByteArray data;
    // The list's order is kept in the file, and it matters: the lookup lets a later type win over
    // an earlier one.
    for (const struFileType* pType : list)
        WriteFileTypeRecord(data, pType);
    return ReplaceFileAtomically(FileTypePath(g_szDataDir), data) ? 1 : 0;
}

// Both outputs are set on every path: the default syntax record stays unless a type matches, and
// the line break entry depends only on the flags. A record taken from a type is valid only until
// that type is freed.
int FindFileTypeForFile(const QString& strPath, uint32_t nFormatFlags, struSyntaxRecord*& pRecord,
                        struLineBreak*& pLineBreak)
{
    int nKind = nFILE_KIND_PLAIN;
    pRecord = &g_DefaultSyntaxRecord;
    int nEncoding = GetFormatEncoding(nFormatFlags);
    int nLineEnd = GetFormatLineEnd(nFormatFlags);
    // A damaged flag word must not index past the table.
    if (nEncoding >= nSYNTAX_ENCODING_COUNT)
        nEncoding = 0;
    if (nLineEnd >= nSYNTAX_LINE_END_COUNT)
        nLineEnd = 0;
    pLineBreak = &g_LineBreakTable[nEncoding][nLineEnd];

    const qsizetype nDot = strPath.lastIndexOf(QLatin1Char('.'));
    if (nDot < 0)
        return nKind;
    // The dot and the ";" bound the search on both sides. "main.c" looks for ".C;", which is found
    // in "*.C;*.H;" but not in "*.CPP;". The list gets a ";" of its own so that its last extension
    // matches too.
    const QString strExtension = strPath.mid(nDot).toUpper() + QLatin1Char(';');
    if (strExtension.size() > kMaxExtensionUnits)
        return nKind;
    for (const struFileType* pType : g_listFileTypes) {
        if (!pType->m_apSyntaxRecords[nEncoding])
            continue;
        const QString strList = (ToQString(pType->m_szExtensions) + QLatin1Char(';')).toUpper();
        if (strList.contains(strExtension)) {
            // The search goes on after a match, so the last matching type in the list decides.
            nKind = pType->m_nKind;
            pRecord = pType->m_apSyntaxRecords[nEncoding];
        }
    }
    return nKind;
}

// Builds name and pattern pairs, each string ending in a zero, with one more zero after the last
// pair. A type "C" with "*.c" gives "All Files", "*", "C", "*.c" and an empty string.
void BuildFileTypeFilter()
{
    CMemoryPool& pool = GetFileTypePool();
    // The old filter is freed first, so a pointer copied from the global earlier is no longer
    // valid. If the allocation below fails, the global stays null.
    pool.Free(g_pszFileTypeFilter);
    g_pszFileTypeFilter = nullptr;

    // "*" and not "*.*": on this system a name needs no dot, and "*.*"
    // would hide Makefile, README and most logs.
    std::u16string text = u"All Files";
    text.push_back(0);
    text += u"*";
    text.push_back(0);
    for (const struFileType* pType : g_listFileTypes) {
        text.append(pType->m_szName, Utf16Length(pType->m_szName));
        text.push_back(0);
        text.append(pType->m_szExtensions, Utf16Length(pType->m_szExtensions));
        text.push_back(0);
    }
    text.push_back(0);
    const size_t nUnits = text.size() + 50;
    auto* psz = static_cast<char16_t*>(pool.Malloc(nUnits * sizeof(char16_t)));
    if (!psz)
        return;
    std::memset(psz, 0, nUnits * sizeof(char16_t));
    std::memcpy(psz, text.data(), text.size() * sizeof(char16_t));
    g_pszFileTypeFilter = psz;
}

// Each type leaves the list before it is freed, so the list holds no pointer to freed memory. List
// and pool stay usable for another load.
int FreeFileTypes()
{
    while (!g_listFileTypes.isEmpty())
        FreeFileType(g_listFileTypes.takeFirst());
    GetFileTypePool().Free(g_pszFileTypeFilter);
    g_pszFileTypeFilter = nullptr;
    return 1;
}
