/*
 * Shifts a sort order of source row numbers as the data set gains or loses rows; an empty order
 * means the natural order and stays empty.
 */
#include "grid/roworder.h"

#include <algorithm>
#include <numeric>

void RowOrder::rowsInserted(std::vector<int> &order, int first, int last)
{
    if (order.empty())
        return;
    const int count = last - first + 1;
    for (int &r : order)
        if (r >= first)
            r += count;
    // After the shift, the old row that followed the insert holds last + 1, so the new rows go
    // just before it; when there is none, they go at the end.
    auto at = std::find(order.begin(), order.end(), last + 1);
    std::vector<int> added(static_cast<size_t>(count));
    std::iota(added.begin(), added.end(), first);
    order.insert(at, added.begin(), added.end());
}

void RowOrder::rowsRemoved(std::vector<int> &order, int first, int last)
{
    if (order.empty())
        return;
    const int count = last - first + 1;
    for (int &r : order) {
        if (r > last)
            r -= count;
        else if (r >= first)
            r = -1;
    }
    order.erase(std::remove(order.begin(), order.end(), -1), order.end());
}
