#pragma once

#include "grid/rowfilter.h"

#include <QList>
#include <QObject>

class FilterHeader;
class GridView;
class PresentationModel;

// A grid's filters: the filter row (what is typed applies as it is typed,
// Enter applies again and goes to the rows, Escape goes to the rows), the
// filter builder's conditions, and the filters of grouped columns, which
// have no cell in sight and show on their item in the group-by box.
class FilterControl : public QObject
{
    Q_OBJECT
public:
    FilterControl(GridView *grid, FilterHeader *header, PresentationModel *presentation);

    // The filter row's text for a column, set as if typed where the column has a cell.
    void setRowText(int column, const QString &text);
    void clear(int column);
    void setConditions(const QList<FilterCondition> &conditions); // throws Error
    void showBuilder();
    // The filter cell under column (the current one when -1); the builder
    // where the grid has no filter row.
    void focusCell(int column);
    void showGroupedFilters();

private:
    void typed(int column, const QString &text);

    GridView *m_grid;
    FilterHeader *m_header;
    PresentationModel *m_presentation;
};
