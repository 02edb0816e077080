#pragma once

#include "text/syntax_record.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstddef>
#include <cstdint>

class CMemoryPool;

// Field capacities in UTF-16 units, the terminating NUL included. Longer
// input is cut to capacity - 1 units.
constexpr int nFILE_TYPE_LONG_TEXT = 1050;   // name, extension list, keyword characters
constexpr int nFILE_TYPE_MARKER = 50;        // every marker and tag, the reserved line
constexpr int nFILE_TYPE_FILE_TAGS = 500;

// Tab and indent types.
constexpr int nTAB_TYPE_DEFAULT = 0;
constexpr int nTAB_TYPE_TAB = 1;
constexpr int nTAB_TYPE_BLANKS = 2;
constexpr int nINDENT_TYPE_NONE = 3;

// One file type as FILE_TYPE.DATA holds it. Texts are NUL-terminated UTF-16.
struct struFileType {
    char16_t m_szName[nFILE_TYPE_LONG_TEXT];
    char16_t m_szExtensions[nFILE_TYPE_LONG_TEXT];       // "*.c;*.h"
    int32_t m_nKind;                                     // nFILE_KIND_SIMPLE/WEB_PAGE/XML
    char16_t m_szLineComment[nFILE_TYPE_MARKER];
    char16_t m_szBlockCommentStart[nFILE_TYPE_MARKER];
    char16_t m_szBlockCommentEnd[nFILE_TYPE_MARKER];
    char16_t m_szTextDelimiters[6][nFILE_TYPE_MARKER];
    char16_t m_szLineContinuation[nFILE_TYPE_MARKER];    // "NONE", "ANY", "" or a character
    char16_t m_szWebCodeStartTag[nFILE_TYPE_MARKER];
    char16_t m_szWebCodeEndTag[nFILE_TYPE_MARKER];
    // Fixed texts set by the parser, never stored in the file.
    char16_t m_szHtmlCommentStart[nFILE_TYPE_MARKER];    // "<!--"
    char16_t m_szHtmlCommentEnd[nFILE_TYPE_MARKER];      // "-->"
    char16_t m_szMarkupDelimiter1[nFILE_TYPE_MARKER];    // the double quote
    char16_t m_szMarkupEscapes1[2][nFILE_TYPE_MARKER];   // both empty
    char16_t m_szMarkupDelimiter2[nFILE_TYPE_MARKER];    // the apostrophe
    char16_t m_szMarkupEscapes2[2][nFILE_TYPE_MARKER];   // "\\\\" and "\\'"
    char16_t m_szCodeBlockStartTag[nFILE_TYPE_MARKER];
    char16_t m_szCodeBlockEndTag[nFILE_TYPE_MARKER];
    int32_t m_nTabType;
    int32_t m_nTabSize;
    char16_t m_szFileTags[nFILE_TYPE_FILE_TAGS];         // "^if|else|endif$^begin|end$"
    CMapStringToString* m_pFileTagMap;                   // owned by the file types' pool
    int32_t m_nTagType;                                  // 0 both, 1 file tags, 2 own tags
    int32_t m_nIndentType;
    int32_t m_nIndentSize;
    char16_t m_szReserved[nFILE_TYPE_MARKER];
    int32_t m_bCaseSensitive;
    char16_t m_szKeywordChars[nFILE_TYPE_LONG_TEXT];
    CMapStringToString* m_pKeywordMap;                   // every keyword as key and value
    struSyntaxRecord* m_apSyntaxRecords[nSYNTAX_ENCODING_COUNT];   // g_listFileTypes only
};

using CFileTypeList = QList<struFileType*>;

// Every file type while the program runs; filled once at start-up.
extern CFileTypeList& g_listFileTypes;
// Filter list of the open and save dialogs: pairs of NUL-terminated texts
// (name, patterns), "All Files" and "*" first, ended by one more NUL.
extern char16_t* g_pszFileTypeFilter;

// The file types' memory pool: records, syntax records and the filter list
// come from it; the maps are registered with it.
CMemoryPool& GetFileTypePool();

// A zero-filled record from the pool; null when memory is short.
struFileType* NewFileType();
// Frees the record's syntax records, deletes its maps and frees it.
void FreeFileType(struFileType* pType);
// A new empty map registered with the pool, and its deletion.
CMapStringToString* NewFileTypeMap();
void DeleteFileTypeMap(CMapStringToString* pMap);

// Appends the records of the data folder's FILE_TYPE.DATA (copied there from
// the program folder when missing) to the list. 1, also when there is no
// file; 0 (errno set, nothing appended) when a file of that name exists but
// cannot be read, so that nobody saves an empty list over it.
int LoadFileTypes(CFileTypeList& list, int bSyntaxRecords);
// The reading of a FILE_TYPE.DATA image already in memory.
void LoadFileTypesFromData(const char* pData, size_t nSize, CFileTypeList& list, int bSyntaxRecords);
// Parses one record (cut in place); null for an empty or bad record.
struFileType* ParseFileTypeRecord(char16_t* pszRecord, int bSyntaxRecords);
// Rewrites the data folder's FILE_TYPE.DATA atomically. 1, or 0 when it
// could not be written (the old file is then untouched).
int SaveFileTypes(const CFileTypeList& list);
// Appends one record in the file's form. Always 1.
int WriteFileTypeRecord(QByteArray& out, const struFileType* pType);
// Picks the file type of a path (the last match of its extension wins) and
// the line break of the format flag word's encoding and line end. Returns the
// kind, nFILE_KIND_PLAIN with g_DefaultSyntaxRecord when no type matches.
int FindFileTypeForFile(const QString& strPath, uint32_t nFormatFlags, struSyntaxRecord*& pRecord,
                        struLineBreak*& pLineBreak);
// Adds the groups of a file-tags text to the map.
void ParseFileTags(const char16_t* pszFileTags, CMapStringToString* pMap);
// Rebuilds g_pszFileTypeFilter from g_listFileTypes.
void BuildFileTypeFilter();
// Frees every type of g_listFileTypes and the filter list. Always 1.
int FreeFileTypes();
