// GridView: what the grid shows of the rows and how (filters, sorting,
// grouping, the find bar, the layout the user makes, kept by the
// ColumnLayout and remembered by the owner), handed to the classes that own
// each, and the keyboard's ways to them.

#include "grid/gridview.h"

#include "data/dataset.h"
#include "grid/columnmenu.h"
#include "grid/filtercontrol.h"
#include "grid/filterheader.h"
#include "grid/findcontroller.h"
#include "grid/gridtreeview.h"
#include "grid/groupexpansion.h"
#include "grid/navigator.h"
#include "grid/presentationmodel.h"

FindBar *GridView::findBar() const
{
    return m_find->bar();
}

void GridView::showFindBar()
{
    m_find->show();
}

void GridView::setFindText(const QString &text)
{
    m_find->setText(text);
}

QString GridView::findText() const
{
    return m_find->text();
}

// --- filters, sorting, grouping ---------------------------------------------------------

QString GridView::filterRowText(const QString &column) const
{
    return m_presentation->filterRowText(columnIndex(column));
}

void GridView::setFilterRowText(const QString &column, const QString &text)
{
    m_filters->setRowText(columnIndex(column), text);
}

void GridView::setFilterConditions(const QList<FilterCondition> &conditions)
{
    m_filters->setConditions(conditions);
}

QList<FilterCondition> GridView::filterConditions() const
{
    return m_presentation->conditions();
}

void GridView::showFilterBuilder()
{
    m_filters->showBuilder();
}

void GridView::sortBy(const QString &column, Qt::SortOrder order)
{
    m_header->setSortIndicator(columnIndex(column), order); // the view sorts the model
}

void GridView::groupBy(const QStringList &columns)
{
    QList<int> g;
    for (const QString &name : columns)
        if (const int c = columnIndex(name); c >= 0)
            g << c;
    applyGrouping(g);
}

QStringList GridView::groupedColumns() const
{
    QStringList out;
    for (int c : m_presentation->settings().groupColumns)
        out << m_dataSet->field(c).name;
    return out;
}

int GridView::groupLevels() const
{
    return int(m_presentation->settings().groupColumns.size());
}

void GridView::applyGrouping(const QList<int> &columns)
{
    m_expansion->forget();
    changePresentation([&] { m_presentation->setGroupColumns(columns); });
    m_view->setRootIsDecorated(!columns.isEmpty());
    m_filters->showGroupedFilters();
    m_layout->apply();
}

void GridView::expandAll()
{
    m_view->expandAll();
    // Opened for the clerk (an export): the highlight goes back to the
    // current row if it was left on a group row.
    if (m_onGroupRow)
        syncViewToDataSet();
}

// --- layout ----------------------------------------------------------------------------

void GridView::keepDesignedLayout()
{
    m_layout->keepDesign();
}

GridLayoutState GridView::layoutState() const
{
    GridLayoutState state = m_layout->state();
    if (!state.isEmpty())
        state.grouped = groupedColumns();
    return state;
}

void GridView::applyLayoutState(const GridLayoutState &state)
{
    if (!m_layout->applyState(state))
        return;
    groupBy(state.grouped);
    m_find->againIfSet();
}

void GridView::restoreDefaultLayout()
{
    m_layout->restoreDesign();
    groupBy({});
    m_find->againIfSet();
}

void GridView::hideColumn(const QString &column)
{
    if (m_layout->hide(column))
        m_find->againIfSet();
}

void GridView::showColumn(const QString &column)
{
    if (m_layout->show(column))
        m_find->againIfSet();
}

void GridView::addRowAction(QAction *action)
{
    m_view->addAction(action);
}

// --- the keyboard's ways to the header, the filter row and the navigator ----------------

int GridView::keyboardColumn() const
{
    const int c = m_view->currentIndex().column();
    if (c >= 0 && !m_header->isSectionHidden(c))
        return c;
    const QList<GridColumn> cols = visibleColumns();
    return cols.isEmpty() ? -1 : cols.first().modelColumn;
}

void GridView::focusFilterCell(int column)
{
    m_filters->focusCell(column);
}

void GridView::showColumnMenu()
{
    m_columnMenu->showForCurrent();
}

void GridView::focusNavigator()
{
    commitEditor();
    m_navigator->focusFirstButton();
}
