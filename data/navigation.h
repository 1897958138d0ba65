#pragma once

#include <functional>

class DataSet;

// The current row of a data set and the moves between rows. A view that
// hides rows (a grid's filter) answers which row can be current: the row
// itself when shown, else the first shown row, -1 when none is shown. The
// current row is always one the view shows. Before the current row is left,
// what is being edited is settled; the details follow the row (MasterLink).
class Navigation
{
public:
    explicit Navigation(DataSet &dataSet) : m_dataSet(dataSet) {}
    Navigation(const Navigation &) = delete;
    Navigation &operator=(const Navigation &) = delete;

    // A move the user may only be passing through (a held arrow key): the
    // first after a pause updates the details at once, the ones following
    // within followPauseMs are gathered and the details follow the row
    // where the moves stop (meanwhile they show no rows).
    void stepTo(int row);
    static constexpr int followPauseMs = 150;

    using ShownRow = std::function<int(int row)>;
    void setShownRow(ShownRow shownRow) { m_shownRow = std::move(shownRow); }
    // After the view hid or showed rows: leaves a hidden current row for the
    // first shown one (settling its edit first), or for no row at all.
    void keepCurrentShown();

private:
    friend class DataSet;
    friend class RowLoader;
    friend class RowRemoval;
    void moveTo(int row, bool passing);
    // The row to be current in place of this one.
    int shownRow(int row) const { return m_shownRow ? m_shownRow(row) : row; }
    void setCurrent(int row, bool force = false, bool passing = false);

    DataSet &m_dataSet;
    ShownRow m_shownRow;
};
