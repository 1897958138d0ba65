#pragma once

#include <vector>

// The grid's sort order: every source row in the order shown (empty for the
// data set's own order), kept in step as the data set's rows come and go.
namespace RowOrder {
// New rows go next to the row that followed them in the data set.
void rowsInserted(std::vector<int> &order, int first, int last);
void rowsRemoved(std::vector<int> &order, int first, int last);
} // namespace RowOrder
