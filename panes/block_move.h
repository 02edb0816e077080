#pragma once

#include <QList>

#include <functional>
#include <utility>
#include <vector>

// Moves every block of marked rows one place up (or down) past its unmarked
// neighbour; a block that touches the top (or bottom) stays. swap(i, j)
// exchanges rows i and j of the caller's lists; the marks move with their
// rows. True when any row moved.
bool MoveMarkedRows(std::vector<char>& marks, bool bUp, const std::function<void(int, int)>& swap);

// Removes the marked entries of list in one pass, keeping the order of the
// rest.
template <class T>
void RemoveMarkedRows(QList<T>& list, const std::vector<char>& marks)
{
    qsizetype nOut = 0;
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (size_t(i) < marks.size() && marks[size_t(i)])
            continue;
        if (nOut != i)
            list[nOut] = std::move(list[i]);
        ++nOut;
    }
    list.resize(nOut);
}
