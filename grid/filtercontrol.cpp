/*
 * Carries out filter requests on the grid: text typed in the header's filter row, clearing a
 * column's filter, conditions from the builder dialog, and moving focus to a filter cell. Changes
 * go through the row sync's changePresentation. While the presentation is still working, the new
 * text instead restarts that work through guarded. After a change, filter cells are set back to
 * what the presentation kept, and the group-by box is updated to show the grouped columns'
 * filters.
 */
#include "grid/filtercontrol.h"

#include "data/dataset.h"
#include "data/wait.h"
#include "desktop/desktop.h"
#include "grid/filterbuilderdialog.h"
#include "grid/filterheader.h"
#include "grid/groupbybox.h"
#include "grid/gridview.h"
#include "grid/rowsync.h"
#include "grid/presentationmodel.h"

#include <QLineEdit>
#include <QSignalBlocker>
#include <QTreeView>

FilterControl::FilterControl(GridView *grid, FilterHeader *header, PresentationModel *presentation)
    : QObject(grid), m_grid(grid), m_header(header), m_presentation(presentation)
{
    // Each typed change is applied as it arrives.
    connect(m_header, &FilterHeader::filterChanged, this, &FilterControl::typed);
    // Enter applies again, after a cancelled pass.
    connect(m_header, &FilterHeader::filterConfirmed, this, [this](int column) {
        // Applies the text again only when it differs from the presentation's, as after a
        // cancelled pass; focus then returns to the rows either way.
        if (QLineEdit *e = m_header->filterEditor(column);
            e && e->text() != m_presentation->filterRowText(column))
            typed(column, e->text());
        m_grid->view()->setFocus();
    });
    // Leaving the filter row returns focus to the rows.
    connect(m_header, &FilterHeader::filterLeft, this, [this] { m_grid->view()->setFocus(); });
}

void FilterControl::setRowText(int column, const QString &text)
{
    if (column < 0)
        return;
    // A cell's text change goes through typed; a column without a cell has its text set on the
    // presentation directly.
    if (m_header->filterEditor(column))
        m_header->setFilterText(column, text); // announced like a typed change
    else
        m_presentation->setFilterRowText(column, text);
}

void FilterControl::typed(int column, const QString &text)
{
    if (m_presentation->isWorking()) {
        // Typed while the rows are worked out for the text before (a large
        // list): that work starts again with this text.
        guarded([&] { m_presentation->setFilterRowText(column, text); });
        return;
    }
    m_grid->rowSync()->changePresentation([&] {
        WaitTypingInto typing(m_header->filterEditor(column));
        m_presentation->setFilterRowText(column, text);
    });
    // A cancelled filter leaves the rows as they were: so does its cell.
    if (QLineEdit *e = m_header->filterEditor(column);
        e && e->text() != m_presentation->filterRowText(column)) {
        // The reset is not announced, so it does not come back to typed as a new change.
        const QSignalBlocker quiet(e);
        e->setText(m_presentation->filterRowText(column));
    }
    // Refreshes the group-by box, since a grouped column's filter may have changed.
    showGroupedFilters();
}

void FilterControl::clear(int column)
{
    // As in setRowText, a cell's text change is applied through typed.
    if (m_header->filterEditor(column))
        m_header->setFilterText(column, QString());
    else
        m_grid->rowSync()->changePresentation([&] { m_presentation->setFilterRowText(column, QString()); });
    showGroupedFilters();
}

void FilterControl::setConditions(const QList<FilterCondition> &conditions)
{
    // Read every operand before anything changes: a bad one throws here.
    if (const DataSet *ds = m_grid->dataSet())
        for (const FilterCondition &c : conditions)
            if (c.column >= 0 && c.column < ds->fields().count())
                CellPredicate(c.op, c.operand, ds->fields().at(c.column).kind);
    m_grid->rowSync()->changePresentation([&] { m_presentation->setConditions(conditions); });
}

void FilterControl::showBuilder()
{
    const DataSet *ds = m_grid->dataSet();
    if (!ds)
        return;
    QList<FilterBuilderDialog::Column> columns;
    // Shown columns come first, in on-screen order with their header text, then grouped columns by
    // field name, since those are hidden yet still filterable.
    for (const GridColumn &c : m_grid->visibleColumns())
        columns.append({c.modelColumn, c.header, ds->fields().at(c.modelColumn).kind});
    for (int g : m_presentation->settings().groupColumns)
        columns.append({g, ds->fields().at(g).name, ds->fields().at(g).kind});
    FilterBuilderDialog dialog(columns, m_grid);
    // The dialog opens with the conditions now in force.
    dialog.setConditions(m_presentation->conditions());
    if (dialog.exec() != QDialog::Accepted)
        return;
    guarded([&] { setConditions(dialog.conditions()); });
}

void FilterControl::focusCell(int column)
{
    // A negative column means the keyboard's current column.
    if (column < 0)
        column = m_grid->rowSync()->keyboardColumn();
    if (!m_header->isFilterRowVisible()) {
        // A grid without a filter row filters through the builder.
        m_grid->commitEditor();
        showBuilder();
        return;
    }
    QLineEdit *e = m_header->filterEditor(column);
    // A column with no editor or with a hidden section has no cell to focus.
    if (!e || m_header->isSectionHidden(column))
        return;
    m_grid->commitEditor();
    QTreeView *view = m_grid->view();
    if (view->currentIndex().isValid())
        view->scrollTo(view->currentIndex());
    e->setFocus(Qt::ShortcutFocusReason);
    // Selecting all lets typing replace the old filter text.
    e->selectAll();
}

void FilterControl::showGroupedFilters()
{
    // Shown for as long as the filter applies.
    const DataSet *ds = m_grid->dataSet();
    QList<QPair<int, QString>> items;
    for (int c : m_presentation->settings().groupColumns) {
        const QString filter = m_presentation->filterRowText(c);
        // Without a data set the names stay empty.
        const QString name = ds ? ds->fields().at(c).name : QString();
        items.append({c, filter.isEmpty() ? name
                                          : QStringLiteral("%1 (filtru: %2)").arg(name, filter)});
    }
    GroupByBox *box = m_grid->groupByBox();
    // Skips the update only when the box already matches an empty grouping. For example, with no
    // grouped columns and an empty box, nothing is set.
    if (box->columns() != m_presentation->settings().groupColumns || !items.isEmpty())
        box->setColumns(items);
}
