/*
 * Edits an ordered list of pattern segments and joins it into the search pattern and the matching
 * replacement; references count rows by position, so RebuildExpression has to run again after rows
 * move or go.
 */
#include "search/regex_segment_list.h"

#include <utility>

QString RegexSegmentReference(int nRow)
{
    const int nNumber = nRow + 1;
    if (nNumber < 100)
        return QStringLiteral("%%1").arg(nNumber, 2, 10, QChar(u'0'));
    return QStringLiteral("%{%1}").arg(nNumber);
}

void CRegexSegmentList::DeleteSelected()
{
    std::erase_if(m_rows, [](const Row& r) { return r.bSelected; });
}

void CRegexSegmentList::MoveUp()
{
    // Ascending order keeps a selected block together: a B C (capitals selected) becomes B a C,
    // then B C a.
    for (size_t i = 1; i < m_rows.size(); ++i) {
        if (m_rows[i].bSelected && !m_rows[i - 1].bSelected)
            std::swap(m_rows[i], m_rows[i - 1]);
    }
}

void CRegexSegmentList::MoveDown()
{
    // Runs from the last row down to 1; testing before the decrement ends an empty list at once.
    for (size_t i = m_rows.size(); i-- > 1;) {
        if (m_rows[i - 1].bSelected && !m_rows[i].bSelected)
            std::swap(m_rows[i - 1], m_rows[i]);
    }
}

int CRegexSegmentList::FirstSelected() const
{
    for (size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].bSelected)
            return int(i);
    return -1;
}

void CRegexSegmentList::RebuildExpression(QString& strPattern, QString& strTarget) const
{
    strPattern.clear();
    strTarget.clear();
    for (size_t i = 0; i < m_rows.size(); ++i) {
        strPattern += m_rows[i].strText;
        strTarget += RegexSegmentReference(int(i));
    }
}
