/*
 * Shifts marked rows by swaps with a neighbour, scanning from the edge they move towards, so the
 * gap one row leaves is open to the next marked row.
 */
#include "panes/block_move.h"

bool MoveMarkedRows(std::vector<char>& marks, bool bUp, const std::function<void(int, int)>& swap)
{
    const int nCount = static_cast<int>(marks.size());
    bool bMoved = false;
    if (bUp) {
        // Marks 0 1 1 become 1 0 1 at i = 1, then 1 1 0 at i = 2.
        for (int i = 1; i < nCount; ++i) {
            if (marks[size_t(i)] && !marks[size_t(i - 1)]) {
                swap(i, i - 1);
                marks[size_t(i)] = 0;
                marks[size_t(i - 1)] = 1;
                bMoved = true;
            }
        }
    } else {
        for (int i = nCount - 2; i >= 0; --i) {
            if (marks[size_t(i)] && !marks[size_t(i + 1)]) {
                swap(i, i + 1);
                marks[size_t(i)] = 0;
                marks[size_t(i + 1)] = 1;
                bMoved = true;
            }
        }
    }
    return bMoved;
}
