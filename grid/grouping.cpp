/*
 * Keeps the grid's grouped columns as model column numbers in level order. Every change takes one
 * path: forget the remembered open groups, regroup the presentation through the row sync, set the
 * tree decoration, refresh the grouped filters and lay the columns out again. Requests come by
 * field name from the owner, or as column numbers from the header and the group-by box.
 */
#include "grid/grouping.h"

#include "data/dataset.h"
#include "grid/columnlayout.h"
#include "grid/filtercontrol.h"
#include "grid/filterheader.h"
#include "grid/groupbybox.h"
#include "grid/gridview.h"
#include "grid/presentationmodel.h"
#include "grid/rowsync.h"

#include <QTreeView>

Grouping::Grouping(GridView *grid, QTreeView *view, PresentationModel *presentation,
                   ColumnLayout *layout, FilterControl *filters)
    : QObject(grid), m_grid(grid), m_view(view), m_presentation(presentation), m_layout(layout),
      m_filters(filters), m_expansion(view, presentation)
{
    // Shared by a header drop and the box's menu; a column not grouped leaves the list unchanged,
    // but apply still runs.
    const auto ungroup = [this](int column) {
        QList<int> g = m_presentation->settings().groupColumns;
        g.removeAll(column);
        apply(g);
    };
    connect(grid->header(), &FilterHeader::ungroupDropped, this, ungroup);
    connect(grid->groupByBox(), &GroupByBox::ungroupRequested, this, ungroup);
    connect(grid->groupByBox(), &GroupByBox::groupRequested, this, [this](int column, int level) {
        QList<int> g = m_presentation->settings().groupColumns;
        g.removeAll(column);
        // Removing first turns a drop of an already grouped column into a move, and the bound
        // covers the shorter list: from [2, 5], dropping 2 at level 2 gives [5], then [5, 2].
        g.insert(qBound(0, level, int(g.size())), column);
        apply(g);
    });
}

void Grouping::groupBy(const QStringList &columns)
{
    QList<int> g;
    // Without a data set no name matches, and the grid ends up ungrouped.
    if (const DataSet *ds = m_grid->dataSet())
        for (const QString &name : columns)
            if (const int c = ds->fields().indexOf(name); c >= 0)
                g << c;
    apply(g);
}

QStringList Grouping::groupedColumns() const
{
    QStringList out;
    for (int c : m_presentation->settings().groupColumns)
        out << m_grid->dataSet()->fields().at(c).name;
    return out;
}

int Grouping::groupLevels() const
{
    return int(m_presentation->settings().groupColumns.size());
}

void Grouping::apply(const QList<int> &columns)
{
    m_expansion.forget();
    m_grid->rowSync()->changePresentation([&] { m_presentation->setGroupColumns(columns); });
    m_view->setRootIsDecorated(!columns.isEmpty());
    m_filters->showGroupedFilters();
    m_layout->apply();
}

void Grouping::expandAll()
{
    m_view->expandAll();
    // The highlight goes back to the current row if it was left on a group row.
    if (m_grid->rowSync()->isOnGroupRow())
        m_grid->rowSync()->showDataSetRow();
}
