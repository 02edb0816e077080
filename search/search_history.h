#pragma once

#include "core/search_flags.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <list>

class CEditBase;
class CMemoryPool;

// A history: entries most recent first, each owned by exactly one list.
using CFRDataList = std::list<struFRData*>;

// Entries a history keeps.
constexpr int g_nMaxHistoryCount = 20;

// Find texts (FIND.DATA), replace texts (REPLACE.DATA), directory lists
// (DIR_LIST.DATA), file filters (FILE_FILTER.DATA), and the line tools'
// patterns (REGULAR_EXPRESSION.DATA) and target strings (TARGET_STRING.DATA).
// Directory and filter entries have no bytes.
extern CFRDataList& g_listFindData;
extern CFRDataList& g_listReplaceData;
extern CFRDataList& g_listDirList;
extern CFRDataList& g_listFileFilter;
extern CFRDataList& g_listRegularExpression;
extern CFRDataList& g_listTargetString;

// The history unit's pool: entries and their buffers.
CMemoryPool& GetSearchHistoryPool();

// A new entry that owns both buffers (from GetSearchHistoryPool; bytes may
// be null with count 0); null when memory runs out.
struFRData* NewFRData(int nByteCount, char* pBytes, int nCharCount, char16_t* pszText);
// Frees the entry with its buffers; null is ignored.
void FreeFRData(struFRData* pData);
// Frees every entry, from the last to the first.
void FreeHistoryList(CFRDataList& list);

// "%02X " per byte into pszOut (3 units a byte, then a NUL); the length.
int FormatHexBytes(const char* pBytes, int nCount, char16_t* pszOut);

// Recording, as the panels and the line tools do it. A text entry gets its
// bytes from the editor's conversion (the ANSI code page without an editor)
// or, in hex mode, from the hexadecimal text, whose bytes the editor
// converts back to its UTF-16 text. An equal entry (same UTF-16 text; in hex
// mode same bytes) is dropped, then the oldest while 20 or more remain, and
// the new entry goes first. Returns it (null when memory runs out).
struFRData* RecordTextEntry(CFRDataList& list, CEditBase* pEditor, int bHexMode, const QString& strText);
// The same for an entry without bytes (directory list, file filter).
struFRData* RecordPlainEntry(CFRDataList& list, const QString& strText);
// What a panel records when it starts a search: the find text when not
// empty, the replace text always, the directory list and the file filter
// when not empty; each recorded entry becomes the current one.
void RecordSearchHistory(CEditBase* pEditor, int bHexMode, const QString& strFind, const QString& strReplace,
                         const QString& strDirList, const QString& strFileFilter);

// Prepares the buffer's byte search for the current find entry: in hex mode
// its bytes as they are; otherwise its text converted by the editor (line
// ends into the document's), in 16-bit units for a UTF-16 document. The
// current replace entry's bytes become its text converted the same way.
// The entries' texts stay as recorded and g_nSearchFlags is not changed.
// 0 (an empty pattern prepared) when the pattern would be longer than the
// buffer search keeps; else 1.
int PreparePlainSearch(CEditBase* pEditor);
// Whether the editor's encoding holds the entry's text, so that no
// character of it would become '?'. 1 for a missing or empty entry.
int DocumentHoldsEntry(CEditBase* pEditor, const struFRData* pData);

// History files. Two-count records: a zero marker, the byte count B, the
// character count U (32-bit little-endian), B bytes, U UTF-16LE units.
// One-count records (bWithBytes 0): marker, U, the units. No header.

// Appends the records of the data to the list in file order; reading stops
// at a non-zero marker, a negative count or a record longer than what is
// left. Returns the records read.
int ParseHistoryData(const char* pData, int64_t nSize, CFRDataList& list, int bWithBytes);
QByteArray FormatHistoryData(const CFRDataList& list, int bWithBytes);
// A missing or locked file reads as no records.
int LoadHistoryFile(const QString& strPath, CFRDataList& list, int bWithBytes);
// Replaces the file through a temporary file; a file another process holds
// locked is tried 10 times 100 ms apart and then left alone. 1 when
// written.
int SaveHistoryFile(const QString& strPath, const CFRDataList& list, int bWithBytes);

// Start-up and exit: the four panel histories in the data folder.
void LoadSearchHistories();
void SaveSearchHistories();
void FreeSearchHistories();

// Start-up and exit: the line tools' two histories in the data folder.
void LoadLineToolHistories();
void SaveLineToolHistories();
void FreeLineToolHistories();
