#pragma once

#include <QObject>
#include <functional>

class CellEditing;
class GridTreeView;
class GridView;
class PresentationModel;

// Keeps the grid's current row and its data set's the same, both ways: a
// move of the data set selects its row in the view (opening no editor), a
// move in the view moves the data set (posting the row left, or staying
// when that fails). Also the row indicator's mark, whether the highlight is
// on a group row, and changes of what the grid shows (filter, sort,
// grouping), which keep the current row one the user can see.
class RowSync : public QObject
{
    Q_OBJECT
public:
    RowSync(GridView *grid, PresentationModel *presentation, CellEditing *editing);

    // Shows the data set's current row as the view's.
    void showDataSetRow();
    // True while the view is being told the data set's row.
    bool isSyncing() const { return m_syncing; }
    // The highlight is on a group row (no row of the data set is chosen there).
    bool isOnGroupRow() const { return m_onGroupRow; }
    // Runs a change of what the grid shows so that the current row stays
    // one the user can see.
    void changePresentation(const std::function<void()> &change);
    // The row the data set shows for row: itself when presented, else the
    // first presented one (-1: none).
    int shownRow(int row) const;
    // The column the keyboard acts on: the current one, else the first shown.
    int keyboardColumn() const;
    // The row indicator's mark for the data set's state.
    void updateMark();

private:
    void viewMoved();
    // Null once the grid is being destroyed.
    GridTreeView *view() const;

    GridView *m_grid;
    PresentationModel *m_presentation;
    CellEditing *m_editing;
    bool m_syncing = false;
    bool m_onGroupRow = false; // the view's focus is on a group row, not a data row
};
