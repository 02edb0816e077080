/*
 * Keeps a library of text snippets grouped in categories, reads it from a data file and writes it
 * back. Loading cuts the file's bytes into records, splits each record into five fields and adds
 * it to g_StringTable; saving formats that table in the same layout. Editing goes through a second
 * table: BeginStringTableEdit fills it, CommitStringTableEdit copies it back, and SaveStringTable
 * writes only what was committed. Both tables hold plain pointers to categories that live in one
 * shared pool, so a category has to be released there before its pointer is dropped.
 */
#include "panes/string_table.h"

#include "core/memory_pool.h"
#include "panes/data_file.h"
#include "platform/app_services.h"
#include "platform/code_page.h"
#include "platform/file_io.h"
#include "platform/no_destructor.h"

#include <new>
#include <string_view>
#include <utility>

namespace {
NoDestructor<CStringTable> g_StringTableStorage;
NoDestructor<CStringTable> g_StringTableEditStorage;
NoDestructor<QString> g_strLastRecordCategoryStorage;
}  // namespace
CStringTable& g_StringTable = *g_StringTableStorage;
CStringTable& g_StringTableEdit = *g_StringTableEditStorage;
QString& g_strLastRecordCategory = *g_strLastRecordCategoryStorage;
int g_nLastRecordCategory = -1;

namespace {

int g_nLiveCategories = 0;

const NoDestructor<QString> kFileNameStorage(QStringLiteral("STRING_TABLE.DATA"));
const QString& kFileName = *kFileNameStorage;

} // namespace

// Never destroyed, nor are the tables: a worker may still read a category
// while exit() runs the destructors of static objects.
CMemoryPool& GetStringTablePool()
{
    // Both statics are set up on the first call, pool before releaser, so no caller gets the pool
    // without its releaser.
    static NoDestructor<CMemoryPool> s_pool(0);
    static const bool s_bReleaser = [] {
        s_pool->SetObjectReleaser(&g_releaserCObject);
        return true;
    }();
    (void)s_bReleaser;
    return *s_pool;
}

// ---- One category ----

CStringTableCategory::CStringTableCategory() { ++g_nLiveCategories; }

// Written out because an implicit copy constructor would not count the new object, while the
// destructor would still subtract it and the live count would end up too low.
CStringTableCategory::CStringTableCategory(const CStringTableCategory& other)
    : CObject(other), m_arrNames(other.m_arrNames), m_arrFlags(other.m_arrFlags),
      m_arrValues(other.m_arrValues), m_arrAfterTexts(other.m_arrAfterTexts)
{
    ++g_nLiveCategories;
}

CStringTableCategory::~CStringTableCategory() { --g_nLiveCategories; }

int CStringTableCategory::GetLiveCount() { return g_nLiveCategories; }

// The four lists run in parallel: entry i of each belongs to string i. Whatever adds, removes or
// moves an entry has to do it in all four, since GetCount looks at the names alone.
void CStringTableCategory::Append(const QString& strName, uint16_t nFlag, const QString& strValue,
                                  const QString& strAfter)
{
    m_arrNames.append(strName);
    m_arrFlags.push_back(nFlag);
    m_arrValues.append(strValue);
    m_arrAfterTexts.append(strAfter);
}

void CStringTableCategory::RemoveAt(int nIndex)
{
    m_arrNames.removeAt(nIndex);
    m_arrFlags.erase(m_arrFlags.begin() + nIndex);
    m_arrValues.removeAt(nIndex);
    m_arrAfterTexts.removeAt(nIndex);
}

void CStringTableCategory::Swap(int nFirst, int nSecond)
{
    m_arrNames.swapItemsAt(nFirst, nSecond);
    std::swap(m_arrFlags[size_t(nFirst)], m_arrFlags[size_t(nSecond)]);
    m_arrValues.swapItemsAt(nFirst, nSecond);
    m_arrAfterTexts.swapItemsAt(nFirst, nSecond);
}

// ---- The table ----

CStringTableCategory* CStringTable::GetCategory(int nCategory) const
{
    if (nCategory < 0 || nCategory >= GetCategoryCount())
        return nullptr;
    return m_arrStrings[size_t(nCategory)];
}

int CStringTable::GetStringCount(int nCategory) const
{
    const CStringTableCategory* p = GetCategory(nCategory);
    return p ? p->GetCount() : 0;
}

int CStringTable::FindCategory(const QString& strName) const { return FindStringIndex(m_arrCategories, strName); }

int CStringTable::AddCategory(const QString& strName)
{
    auto* p = new (std::nothrow) CStringTableCategory;
    if (!p)
        return -1;
    GetStringTablePool().AddObject(p);
    m_arrCategories.append(strName);
    m_arrStrings.push_back(p);
    return GetCategoryCount() - 1;
}

// An index out of range is ignored. Later categories move down by one, so indexes held by callers
// go stale, as does a pointer to the removed category.
void CStringTable::RemoveCategory(int nCategory)
{
    if (nCategory < 0 || nCategory >= GetCategoryCount())
        return;
    GetStringTablePool().DeleteObject(m_arrStrings[size_t(nCategory)]);
    m_arrStrings.erase(m_arrStrings.begin() + nCategory);
    m_arrCategories.removeAt(nCategory);
}

void CStringTable::SwapCategories(int nFirst, int nSecond)
{
    m_arrCategories.swapItemsAt(nFirst, nSecond);
    std::swap(m_arrStrings[size_t(nFirst)], m_arrStrings[size_t(nSecond)]);
}

void CStringTable::Clear()
{
    m_arrCategories.clear();
    for (CStringTableCategory* p : m_arrStrings)
        GetStringTablePool().DeleteObject(p);
    m_arrStrings.clear();
}

// Clearing first would destroy the source if it were this same table, hence the early return.
// Pointers obtained earlier from GetCategory on this table are dead afterwards, even when the
// contents come out equal.
void CStringTable::CopyFrom(const CStringTable& source)
{
    if (&source == this)
        return;
    Clear();
    // All names are taken at once but the categories one by one, so a failed allocation has to cut
    // the names back: if the third of five fails, two pointers are stored and mid(0, 2) keeps the
    // two matching names.
    m_arrCategories = source.m_arrCategories;
    m_arrStrings.reserve(source.m_arrStrings.size());
    for (const CStringTableCategory* pSource : source.m_arrStrings) {
        auto* p = new (std::nothrow) CStringTableCategory(*pSource);
        if (!p) {
            // Out of memory: the copy keeps the categories it could take.
            m_arrCategories = m_arrCategories.mid(0, qsizetype(m_arrStrings.size()));
            return;
        }
        m_arrStrings.push_back(GetStringTablePool().AddObject(p));
    }
}

// ---- Loading ----

uint16_t ParseStringTableFlag(QStringView strFlag)
{
    qsizetype i = 0;
    while (i < strFlag.size() && (strFlag[i] == u' ' || strFlag[i] == u'\t'))
        ++i;
    bool bNegative = false;
    if (i < strFlag.size() && (strFlag[i] == u'+' || strFlag[i] == u'-')) {
        bNegative = strFlag[i] == u'-';
        ++i;
    }
    // Only the low 16 bits count, so the digits can be taken modulo 2^16.
    uint32_t n = 0;
    for (; i < strFlag.size() && strFlag[i] >= u'0' && strFlag[i] <= u'9'; ++i)
        n = (n * 10 + (strFlag[i].unicode() - u'0')) & 0xFFFF;
    // "-1" becomes 0x10000 - 1 = 65535, and "70000" has already been reduced to 4464. Characters
    // after the digits are ignored.
    return static_cast<uint16_t>(bNegative ? (0x10000 - n) & 0xFFFF : n);
}

void AddStringTableRecord(const QString& strCategory, const QString& strName, const QString& strFlag,
                          const QString& strValue, const QString& strAfter)
{
    if (strCategory.isEmpty() || strName.isEmpty() || strValue.isEmpty())
        return;
    if (strCategory != g_strLastRecordCategory)
        g_nLastRecordCategory = -1;
    if (g_nLastRecordCategory == -1) {
        const int nFound = g_StringTable.FindCategory(strCategory);
        if (nFound >= 0) {
            g_nLastRecordCategory = nFound;
            g_strLastRecordCategory = strCategory;
        }
    }
    const uint16_t nFlag = ParseStringTableFlag(strFlag);
    if (CStringTableCategory* p = g_StringTable.GetCategory(g_nLastRecordCategory)) {
        p->Append(strName, nFlag, strValue, strAfter);
        return;
    }
    const int nNew = g_StringTable.AddCategory(strCategory);
    if (nNew < 0)
        return;
    g_StringTable.GetCategory(nNew)->Append(strName, nFlag, strValue, strAfter);
    g_nLastRecordCategory = nNew;
}

namespace {

// Splits one converted record into its five fields; false when a separator
// is missing.
bool SplitRecord(const QString& strRecord, QStringView (&fields)[5])
{
    // The fields are views into strRecord, so they are valid only as long as it is.
    // "A\r\nB\r\n1\r\ntext<<>>\r\nend" gives A, B, 1, text and end: three line ends close the
    // short fields, and the value may span lines up to its own marker.
    const QStringView record(strRecord);
    qsizetype nStart = 0;
    for (int i = 0; i < 3; ++i) {
        const qsizetype nEnd = record.indexOf(u"\r\n", nStart);
        if (nEnd < 0)
            return false;
        fields[i] = record.mid(nStart, nEnd - nStart);
        nStart = nEnd + 2;
    }
    const qsizetype nValueEnd = record.indexOf(u"<<>>\r\n", nStart);
    if (nValueEnd < 0)
        return false;
    fields[3] = record.mid(nStart, nValueEnd - nStart);
    fields[4] = record.mid(nValueEnd + 6);
    return true;
}

} // namespace

void LoadStringTableFromData(const char* pData, size_t nSize)
{
    // The cached index counts positions in the table as they were during the last load; removals,
    // swaps or a commit may have moved them since.
    g_strLastRecordCategory.clear();
    g_nLastRecordCategory = -1;
    std::string_view data(pData, nSize);
    if (data.starts_with("\xEF\xBB\xBF"))
        data.remove_prefix(3);
    while (!data.empty()) {
        const size_t nMarker = data.find(kDataRecordEnd);
        // Data after the last record end is still tried as a record, and accepted if its
        // separators are there. Data ending exactly in a record end leaves nothing and ends the
        // loop.
        const bool bLast = nMarker == std::string_view::npos;
        const std::string_view piece = bLast ? data : data.substr(0, nMarker);
        // A CR before the record end is the field's own: kept.
        const QString strRecord = Utf8ToWide(piece.data(), qsizetype(piece.size()));
        QStringView fields[5];
        if (SplitRecord(strRecord, fields))
            AddStringTableRecord(fields[0].toString(), fields[1].toString(), fields[2].toString(),
                                 fields[3].toString(), fields[4].toString());
        if (bLast)
            break;
        data.remove_prefix(nMarker + kDataRecordEnd.size());
    }
}

// The records are appended without clearing the table, so a second call would double the strings.
void LoadStringTable()
{
    if (g_szDataDir.isEmpty())
        return;
    const QString strPath = DataFilePath(kFileName);
    CopyDefaultDataFile(kFileName);
    QByteArray data;
    if (!ReadWholeFile(strPath, data))
        return;
    LoadStringTableFromData(data.constData(), size_t(data.size()));
}

void FreeStringTable()
{
    g_StringTable.Clear();
    g_StringTableEdit.Clear();
}

void BeginStringTableEdit() { g_StringTableEdit.CopyFrom(g_StringTable); }

// Replaces every category object of the live table, so pointers into it must not be kept across a
// commit.
void CommitStringTableEdit() { g_StringTable.CopyFrom(g_StringTableEdit); }

// ---- Saving ----

QByteArray FormatStringTable(const CStringTable& table)
{
    QByteArray out(kDataFileMark.data(), qsizetype(kDataFileMark.size()));
    QString strRecord;
    for (int c = 0; c < table.GetCategoryCount(); ++c) {
        const CStringTableCategory* p = table.GetCategory(c);
        // A category without strings produces no record, so it is gone after the next load.
        for (int s = 0; s < p->GetCount(); ++s) {
            strRecord.clear();
            strRecord += table.GetCategoryName(c);
            strRecord += u"\r\n";
            strRecord += p->m_arrNames[s];
            strRecord += u"\r\n";
            strRecord += QString::number(p->m_arrFlags[size_t(s)]);
            strRecord += u"\r\n";
            strRecord += p->m_arrValues[s];
            strRecord += u"<<>>\r\n";
            strRecord += p->m_arrAfterTexts[s];
            strRecord += u"<<<>>>\r\n";
            out += WideToUtf8(strRecord);
        }
    }
    return out;
}

int SaveStringTable() { return WriteDataFile(kFileName, FormatStringTable(g_StringTable)); }

int FindStringIndex(const QStringList& arr, const QString& strText)
{
    return static_cast<int>(arr.indexOf(strText));
}

bool HasStringTableMarker(const QString& strCategory, const QString& strName, const QString& strValue,
                          const QString& strAfter)
{
    // Names are followed by CR LF in the record, so their end is a line end.
    for (const QString* p : {&strCategory, &strName})
        if (p->endsWith(u"<<<>>>") || p->contains(u"<<<>>>\r\n"))
            return true;
    // The after-text may hold the value's marker, because SplitRecord stops at the first one,
    // which is the one written after the value.
    return strValue.contains(u"<<>>\r\n") || strValue.contains(u"<<<>>>\r\n") || strAfter.contains(u"<<<>>>\r\n");
}
