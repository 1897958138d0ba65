#pragma once

#include "grid/groupexpansion.h"

#include <QList>
#include <QObject>
#include <QStringList>

class ColumnLayout;
class FilterControl;
class GridView;
class PresentationModel;
class QTreeView;

// The grid's grouping: the grouped columns in level order, as the owner
// asks, the header menu offers, or the user drags headers onto the
// group-by box and off it; and which groups are open (GroupExpansion).
class Grouping : public QObject
{
    Q_OBJECT
public:
    Grouping(GridView *grid, QTreeView *view, PresentationModel *presentation,
             ColumnLayout *layout, FilterControl *filters);

    // By field name; names the grid does not have are passed over.
    void groupBy(const QStringList &columns);
    QStringList groupedColumns() const;
    int groupLevels() const;
    // Every group open, for the clerk (an export).
    void expandAll();
    GroupExpansion &expansion() { return m_expansion; }

private:
    void apply(const QList<int> &columns);

    GridView *m_grid;
    QTreeView *m_view;
    PresentationModel *m_presentation;
    ColumnLayout *m_layout;
    FilterControl *m_filters;
    GroupExpansion m_expansion;
};
