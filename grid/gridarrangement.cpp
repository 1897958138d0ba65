/*
 * Joins a grid's column arrangement, held by ColumnLayout, and its grouping, held by Grouping,
 * into one layout state that can be saved, applied or reset to the design. The ColumnLayout's
 * hide, show and restore choices arrive through the signals connected in the constructor. Each
 * change to the shown columns is followed by the FindController's againIfSet.
 */
#include "grid/gridarrangement.h"

#include "grid/columnlayout.h"
#include "grid/findcontroller.h"
#include "grid/grouping.h"

GridArrangement::GridArrangement(ColumnLayout *columns, Grouping *grouping, FindController *find,
                                 QObject *parent)
    : QObject(parent), m_columns(columns), m_grouping(grouping), m_find(find)
{
    connect(columns, &ColumnLayout::hideChosen, this, &GridArrangement::hideColumn);
    connect(columns, &ColumnLayout::showChosen, this, &GridArrangement::showColumn);
    connect(columns, &ColumnLayout::restoreChosen, this, &GridArrangement::restoreDesign);
}

void GridArrangement::keepDesign()
{
    m_columns->keepDesign();
}

GridLayoutState GridArrangement::state() const
{
    GridLayoutState state = m_columns->state();
    // Grouping is recorded only alongside a non-empty column state.
    if (!state.isEmpty())
        state.grouped = m_grouping->groupedColumns();
    return state;
}

void GridArrangement::applyState(const GridLayoutState &state)
{
    // A state that ColumnLayout refuses leaves the grouping and the find untouched.
    if (!m_columns->applyState(state))
        return;
    m_grouping->groupBy(state.grouped);
    m_find->againIfSet();
}

void GridArrangement::restoreDesign()
{
    m_columns->restoreDesign();
    m_grouping->groupBy({});
    m_find->againIfSet();
}

void GridArrangement::hideColumn(const QString &column)
{
    if (m_columns->hide(column))
        m_find->againIfSet();
}

void GridArrangement::showColumn(const QString &column)
{
    if (m_columns->show(column))
        m_find->againIfSet();
}
