#pragma once

#include <QString>

#include <vector>

// The builder's list takes at most this many segments.
constexpr int REGEX_MAX_SEGMENT_ROWS = 100;

// The replacement reference of a row (0-based): "%01" to "%99" with at least
// two digits, and the braced "%{100}" beyond, since the engine reads two
// digits after a bare "%" ("%100" would be "%10" and a "0").
QString RegexSegmentReference(int nRow);

// The pattern builder's segments in order, each with its selection; the
// pattern is their texts one after the other, the target string their
// references.
class CRegexSegmentList {
public:
    struct Row {
        QString strText;
        bool bSelected = false;
    };

    int GetCount() const { return int(m_rows.size()); }
    bool IsFull() const { return GetCount() >= REGEX_MAX_SEGMENT_ROWS; }
    void Append(const QString& strText) { m_rows.push_back({strText, false}); }
    // Removes the selected rows.
    void DeleteSelected();
    // Each selected row whose neighbour above (below) is not selected swaps
    // texts with it and takes the selection along; the first (last) row
    // stays. Positions, and so references, never move.
    void MoveUp();
    void MoveDown();
    // The first selected row, or -1.
    int FirstSelected() const;
    void RebuildExpression(QString& strPattern, QString& strTarget) const;

    std::vector<Row> m_rows;
};
