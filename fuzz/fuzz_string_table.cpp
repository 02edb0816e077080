// Feeds arbitrary bytes to the reader of STRING_TABLE.DATA: the lists of a
// category stay parallel, no category name repeats, nothing read trips the
// manager's marker refusal, and what is written reads back exactly.
#include "panes/string_table.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

// Aborts instead of using assert, so a broken rule still stops a build that defines NDEBUG.
void Check(bool b)
{
    if (!b)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The table is global and the target runs many times in one process, so each input starts from
    // an emptied table.
    FreeStringTable();
    LoadStringTableFromData(reinterpret_cast<const char*>(data), size);
    const CStringTable& t = g_StringTable;
    Check(t.m_arrStrings.size() == size_t(t.GetCategoryCount()));
    for (int c = 0; c < t.GetCategoryCount(); ++c) {
        const CStringTableCategory* p = t.GetCategory(c);
        Check(p && p->GetCount() > 0);
        Check(p->m_arrFlags.size() == size_t(p->GetCount()) && p->m_arrValues.size() == p->GetCount() &&
              p->m_arrAfterTexts.size() == p->GetCount());
        // A name must lead back to its own index; of two categories sharing a name, at least one
        // would fail here.
        Check(t.FindCategory(t.GetCategoryName(c)) == c);
        for (int s = 0; s < p->GetCount(); ++s)
            Check(!HasStringTableMarker(t.GetCategoryName(c), p->m_arrNames[s], p->m_arrValues[s],
                                        p->m_arrAfterTexts[s]));
    }

    // t refers to the global table, which is emptied and read again below, so the first reading is
    // kept in a separate copy to compare with.
    CStringTable first;
    first.CopyFrom(t);
    const QByteArray written = FormatStringTable(first);
    FreeStringTable();
    LoadStringTableFromData(written.constData(), size_t(written.size()));
    Check(t.m_arrCategories == first.m_arrCategories);
    // Comparing by index relies on the check just above: both tables hold the same categories in
    // the same order.
    for (int c = 0; c < t.GetCategoryCount(); ++c) {
        const CStringTableCategory* a = first.GetCategory(c);
        const CStringTableCategory* b = t.GetCategory(c);
        Check(a->m_arrNames == b->m_arrNames && a->m_arrFlags == b->m_arrFlags && a->m_arrValues == b->m_arrValues &&
              a->m_arrAfterTexts == b->m_arrAfterTexts);
    }
    first.Clear();
    FreeStringTable();
    return 0;
}
