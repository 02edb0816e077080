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
// rest. An unshared list is compacted in place; a list that shares its data
// (with the committed copy, say) gives its kept entries to a new list
// instead of being copied whole first.
template <class T>
void RemoveMarkedRows(QList<T>& list, const std::vector<char>& marks)
{
    const auto isMarked = [&marks](qsizetype i) { return size_t(i) < marks.size() && marks[size_t(i)]; };
    if (list.isDetached()) {
        qsizetype nOut = 0;
        for (qsizetype i = 0; i < list.size(); ++i) {
            if (isMarked(i))
                continue;
            if (nOut != i)
                std::swap(list[nOut], list[i]);
            ++nOut;
        }
        list.resize(nOut);
        return;
    }
    QList<T> kept;
    kept.reserve(list.size());
    for (qsizetype i = 0; i < list.size(); ++i)
        if (!isMarked(i))
            kept.append(std::as_const(list)[i]);
    list = std::move(kept);
}
