#pragma once

#include "platform/cobject.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <vector>

class CMemoryPool;

// The strings of one category: names, flags, values and after-texts, one
// entry of each per string. Registered with the string-table pool, which
// deletes it.
class CStringTableCategory : public CObject {
public:
    CStringTableCategory();
    CStringTableCategory(const CStringTableCategory& other);
    ~CStringTableCategory() override;
    CStringTableCategory& operator=(const CStringTableCategory&) = delete;

    int GetCount() const { return static_cast<int>(m_arrNames.size()); }
    void Append(const QString& strName, uint16_t nFlag, const QString& strValue, const QString& strAfter);
    void RemoveAt(int nIndex);
    void Swap(int nFirst, int nSecond);

    QStringList m_arrNames;
    std::vector<uint16_t> m_arrFlags;
    QStringList m_arrValues;
    QStringList m_arrAfterTexts;

    // Categories alive, for the check that exit frees them all.
    static int GetLiveCount();
};

// The snippet library: category names and, at the same index, that
// category's strings. Names compare exactly; the first equal one wins.
class CStringTable {
public:
    CStringTable() = default;
    CStringTable(const CStringTable&) = delete;
    CStringTable& operator=(const CStringTable&) = delete;

    int GetCategoryCount() const { return static_cast<int>(m_arrCategories.size()); }
    const QString& GetCategoryName(int nCategory) const { return m_arrCategories[nCategory]; }
    // Null when the index is out of range.
    CStringTableCategory* GetCategory(int nCategory) const;
    int GetStringCount(int nCategory) const;
    int FindCategory(const QString& strName) const;

    // A new empty category at the end; its index, or -1 when memory ran out.
    int AddCategory(const QString& strName);
    void RemoveCategory(int nCategory);
    void SwapCategories(int nFirst, int nSecond);
    // Releases every category through the pool.
    void Clear();
    // This table := a deep copy of source.
    void CopyFrom(const CStringTable& source);

    QStringList m_arrCategories;
    std::vector<CStringTableCategory*> m_arrStrings;
};

// The saved table the program reads, and the manager's working copy.
extern CStringTable& g_StringTable;
extern CStringTable& g_StringTableEdit;

// The loader's cache: the category of the last record added and its index.
extern QString& g_strLastRecordCategory;
extern int g_nLastRecordCategory;

// The string-table unit's pool; it owns every category of both tables.
CMemoryPool& GetStringTablePool();

// Limits of what the manager adds; the file may hold more.
constexpr int nMAX_STRING_CATEGORIES = 10000;
constexpr int nMAX_STRINGS_PER_CATEGORY = 10000;

// Start-up: fills g_StringTable from STRING_TABLE.DATA in the data folder,
// copying the program folder's file first when the data folder has none.
// Whatever fails leaves a smaller or empty table, silently.
void LoadStringTable();
// Exit: releases both tables through the pool.
void FreeStringTable();
// Appends the records of a file's bytes (a leading UTF-8 mark skipped) to
// g_StringTable.
void LoadStringTableFromData(const char* pData, size_t nSize);
// One record read from the file; skipped when the category, name or value
// is empty. Records of a known category join it.
void AddStringTableRecord(const QString& strCategory, const QString& strName, const QString& strFlag,
                          const QString& strValue, const QString& strAfter);
// The flag line as a number: blanks, a sign, digits (0 without), low 16 bits.
uint16_t ParseStringTableFlag(QStringView strFlag);

void BeginStringTableEdit();
void CommitStringTableEdit();

// The file's bytes for a table: the UTF-8 mark, then one record a string.
QByteArray FormatStringTable(const CStringTable& table);
// Replaces STRING_TABLE.DATA with g_StringTable. On failure the old file
// stays whole and "Fail to open and write to the output file." is shown; 0.
int SaveStringTable();

// Index of the first element equal to strText, -1 when none.
int FindStringIndex(const QStringList& arr, const QString& strText);

// Whether a string's fields would not read back as written: a value with
// "<<>>" at a line end, or any field with "<<<>>>" at a line end.
bool HasStringTableMarker(const QString& strCategory, const QString& strName, const QString& strValue,
                          const QString& strAfter);
