#include "grid/rowsync.h"

#include "data/dataset.h"
#include "desktop/desktop.h"
#include "grid/cellediting.h"
#include "grid/filterheader.h"
#include "grid/gridtreeview.h"
#include "grid/gridview.h"
#include "grid/presentationmodel.h"
#include "grid/recordactions.h"
#include "grid/rowindicator.h"
#include "grid/rowselection.h"

RowSync::RowSync(GridView *grid, PresentationModel *presentation, CellEditing *editing)
    : QObject(grid), m_grid(grid), m_presentation(presentation), m_editing(editing)
{
    connect(view()->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this] { viewMoved(); });
}

GridTreeView *RowSync::view() const
{
    return static_cast<GridTreeView *>(m_grid->view());
}

int RowSync::shownRow(int row) const
{
    if (row >= 0 && m_presentation->ordinalOf(row) >= 0)
        return row;
    return m_presentation->presentedRowCount() > 0 ? m_presentation->sourceRowAt(0) : -1;
}

int RowSync::keyboardColumn() const
{
    const int c = view()->currentIndex().column();
    if (c >= 0 && !m_grid->header()->isSectionHidden(c))
        return c;
    const QList<GridColumn> cols = m_grid->visibleColumns();
    return cols.isEmpty() ? -1 : cols.first().modelColumn;
}

void RowSync::changePresentation(const std::function<void()> &change)
{
    m_grid->commitEditor();
    DataSet *ds = m_grid->dataSet();
    const bool active = ds && ds->isActive();
    // An edit is posted or dropped first, as when moving; a row whose post
    // fails stays in edit and in sight, and so does a row whose details'
    // typed rows fail theirs: it cannot be left yet.
    if (active && !guarded([&] { ds->settleEdits(); }))
        m_presentation->keepInSight(ds->currentRow());
    else if (active)
        m_presentation->keepInSight(-1);
    guarded(change);
    if (active)
        guarded([&] { ds->navigation().keepCurrentShown(); });
    showDataSetRow();
}

void RowSync::showDataSetRow()
{
    m_grid->recordActions()->updateNavigator();
    updateMark();
    DataSet *ds = m_grid->dataSet();
    GridTreeView *v = view();
    if (!ds || m_syncing || !v)
        return;
    const int row = ds->currentRow();
    int column = v->currentIndex().column();
    if (column < 0 || m_grid->header()->isSectionHidden(column)) {
        const QList<GridColumn> cols = m_grid->visibleColumns();
        column = cols.isEmpty() ? 0 : cols.first().modelColumn;
    }
    const QModelIndex index = m_presentation->indexOfSourceRow(row, column);
    if (index == v->currentIndex() && index.isValid()) {
        if (RowSelection *selection = m_grid->rowSelection())
            selection->keepCurrentSelected();
        return;
    }
    m_syncing = true;
    // A move of the data set selects the row; it opens no editor.
    const auto triggers = v->editTriggers();
    v->setEditTriggers(triggers & ~QAbstractItemView::CurrentChanged);
    if (index.isValid()) {
        for (QModelIndex p = index.parent(); p.isValid(); p = p.parent())
            if (!v->isExpanded(p)) {
                v->expand(p);
            }
        // A move within the highlighted rows keeps them; to any other row,
        // that row alone is highlighted.
        const bool highlighted = RowSelection::isHighlighted(v->selectionModel(), index);
        v->selectionModel()->setCurrentIndex(
            index, highlighted ? QItemSelectionModel::NoUpdate
                               : QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        v->scrollTo(index);
    } else {
        v->selectionModel()->clear();
    }
    v->setEditTriggers(triggers);
    m_syncing = false;
    m_grid->recordActions()->updateNavigator();
    m_grid->rowIndicator()->update();
}

void RowSync::viewMoved()
{
    // Not the index the signal carried: an editor about to open there may
    // have entered the row already, dropping or re-reading rows.
    GridTreeView *v = view();
    const QModelIndex current = v->currentIndex();
    m_grid->rowIndicator()->update();
    // On a group row the data set keeps its row, but nothing acts on a row
    // the user does not see highlighted.
    const bool onGroup = current.isValid() && m_presentation->isGroupRow(current);
    if (onGroup != m_onGroupRow) {
        m_onGroupRow = onGroup;
        m_grid->recordActions()->updateNavigator();
    }
    DataSet *ds = m_grid->dataSet();
    if (m_syncing || !ds)
        return;
    if (m_editing->takeMoveRefused()) {
        // Refused as the editor was about to open; said already.
        QMetaObject::invokeMethod(this, [this] { showDataSetRow(); }, Qt::QueuedConnection);
        return;
    }
    const int row = m_presentation->sourceRow(current);
    if (row < 0 || row == ds->currentRow())
        return;
    // Leaving the row posts it; when that fails the grid stays on it. The
    // view is told again once the click is done: leaving a new row drops it,
    // and the click that is still being handled may lose its place.
    const bool byKey = v->movingByKey();
    guarded([&] { byKey ? ds->navigation().stepTo(row) : ds->moveTo(row); });
    QMetaObject::invokeMethod(this, [this] { showDataSetRow(); }, Qt::QueuedConnection);
}

void RowSync::updateMark()
{
    const DataSet *ds = m_grid->dataSet();
    if (!ds)
        return;
    switch (ds->state()) {
    case DataSet::State::Edit: m_grid->rowIndicator()->setMark(RowIndicator::Mark::Edit); break;
    case DataSet::State::Insert: m_grid->rowIndicator()->setMark(RowIndicator::Mark::Insert); break;
    default: m_grid->rowIndicator()->setMark(RowIndicator::Mark::Browse); break;
    }
}
