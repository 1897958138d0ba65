/*
 * Runs the navigator's button actions on the grid's data set and keeps the buttons and position
 * display in step with it. A click comes in through clicked(), which first hands over text typed
 * in another grid's open editor, then runs one action and always ends with updateNavigator(). The
 * move actions work on ordinals in the presentation model's order, turned back into data set rows
 * before moving. The record actions go through act(), which settles the open editor before the
 * data set is touched. A saved bookmark lives in this object until it is replaced.
 */
#include "grid/recordactions.h"

#include "data/dataset.h"
#include "desktop/desktop.h"
#include "grid/gridview.h"
#include "grid/rowsync.h"
#include "grid/navigator.h"
#include "grid/presentationmodel.h"
#include "grid/rowselection.h"

#include <QApplication>
#include <QToolButton>
#include <QTreeView>

RecordActions::RecordActions(GridView *grid) : QObject(grid), m_grid(grid)
{
    // The button arrives as a Navigator::Button and is passed on as an int, which clicked() casts
    // back.
    connect(grid->navigator(), &Navigator::buttonClicked, this,
            [this](Navigator::Button b) { clicked(b); });
}

void RecordActions::clicked(int button)
{
    // The buttons take no focus, so an editor open in another grid still
    // holds what the user typed: it goes to its row before anything moves.
    for (QWidget *w = QApplication::focusWidget(); w; w = w->parentWidget()) {
        // Only the nearest enclosing grid counts: the walk stops at the first GridView it finds,
        // even when that grid is this one.
        if (auto *grid = qobject_cast<GridView *>(w)) {
            if (grid != m_grid)
                grid->commitEditor();
            break;
        }
    }
    switch (Navigator::Button(button)) {
    case Navigator::First: moveFirst(); break;
    case Navigator::PriorPage: movePriorPage(); break;
    case Navigator::Prior: movePrior(); break;
    case Navigator::Next: moveNext(); break;
    case Navigator::NextPage: moveNextPage(); break;
    case Navigator::Last: moveLast(); break;
    case Navigator::Insert: insertRecord(); break;
    case Navigator::Delete: deleteRecords(); break;
    case Navigator::Edit: editRecord(); break;
    case Navigator::Post: postEdit(); break;
    case Navigator::Cancel: cancelEdit(); break;
    case Navigator::Refresh: refreshData(); break;
    case Navigator::SaveBookmark: saveBookmark(); break;
    case Navigator::GotoBookmark: gotoBookmark(); break;
    case Navigator::Filter: m_grid->showFilterBuilder(); break;
    default: break;
    }
    // Runs after every button, handled or not, so the enabled buttons always reflect what the
    // action left behind.
    updateNavigator();
}

int RecordActions::pageRows() const
{
    const QTreeView *view = m_grid->view();
    const int h = view->sizeHintForRow(0);
    // One row is kept back, so a page step leaves the last row in sight: a 400-pixel viewport with
    // 20-pixel rows gives 19. With no row height to measure it falls back to 10, and qMax keeps a
    // tiny viewport (15 pixels, 20-pixel rows, so -1) at a step of 1.
    return qMax(1, h > 0 ? view->viewport()->height() / h - 1 : 10);
}

int RecordActions::currentOrdinal() const
{
    const DataSet *ds = m_grid->dataSet();
    // -1 when there is no data set, or when the current row is filtered out or otherwise not
    // presented.
    return ds ? m_grid->presentationModel()->ordinalOf(ds->currentRow()) : -1;
}

void RecordActions::moveToOrdinal(int ordinal)
{
    DataSet *ds = m_grid->dataSet();
    if (!ds)
        return;
    const PresentationModel *presentation = m_grid->presentationModel();
    const int count = presentation->presentedRowCount();
    if (count == 0)
        return;
    // The editor's text goes to the row it was typed in before the current row changes.
    m_grid->commitEditor();
    // Out-of-range ordinals are clamped rather than refused: Prior from the first row (-1) lands
    // on row 0, and Next while the current row is not presented (-1 + 1) also lands on row 0.
    const int row = presentation->sourceRowAt(qBound(0, ordinal, count - 1));
    guarded([&] { ds->moveTo(row); });
}

void RecordActions::moveFirst() { moveToOrdinal(0); }
void RecordActions::movePriorPage() { moveToOrdinal(currentOrdinal() - pageRows()); }
void RecordActions::movePrior() { moveToOrdinal(currentOrdinal() - 1); }
void RecordActions::moveNext() { moveToOrdinal(currentOrdinal() + 1); }
void RecordActions::moveNextPage() { moveToOrdinal(currentOrdinal() + pageRows()); }
void RecordActions::moveLast() { moveToOrdinal(m_grid->presentationModel()->presentedRowCount() - 1); }

bool RecordActions::act(Typed typed, const std::function<void(DataSet &)> &action)
{
    DataSet *ds = m_grid->dataSet();
    if (!ds)
        return false;
    // Kept commits the editor's text to its row; Dropped closes the editor without committing, so
    // a cancel discards it.
    if (typed == Typed::Kept)
        m_grid->commitEditor();
    else
        m_grid->closeEditor();
    return guarded([&] { action(*ds); });
}

void RecordActions::insertRecord()
{
    // Focus goes back to the rows only when the insert succeeded.
    if (act(Typed::Kept, [](DataSet &ds) { ds.insert(); }))
        m_grid->view()->setFocus();
}

void RecordActions::deleteRecords()
{
    DataSet *ds = m_grid->dataSet();
    // Nothing happens on a group row, which stands for no single record.
    if (!ds || !ds->isActive() || m_grid->rowSync()->isOnGroupRow())
        return;
    // The text of an open cell goes to its row, as any focus change hands it over.
    m_grid->commitEditor();
    // The data set's link catches up before the selection is read, so the bookmarks taken next
    // refer to the rows as they are after any pending work.
    guarded([&] { ds->link().catchUp(); });
    // The rows the user sees highlighted, by identity: the answer to the
    // question and what the delete settles first may change the rows.
    const QList<quint64> rows = m_grid->rowSelection()->selectedBookmarks();
    if (rows.isEmpty())
        return;
    const QString question =
        rows.size() > 1 ? tr("Delete all selected records?") : tr("Delete record?");
    if (!Desktop::instance().confirm(m_grid, question))
        return;
    guarded([&] { ds->removeRows(rows); });
}

void RecordActions::editRecord()
{
    // Unlike act(), no editor is committed or closed, since starting an edit leaves the typed text
    // in place.
    if (DataSet *ds = m_grid->dataSet(); ds && !m_grid->rowSync()->isOnGroupRow())
        guarded([&] { ds->edit(); });
}

void RecordActions::postEdit()
{
    act(Typed::Kept, [](DataSet &ds) { ds.post(); });
}

void RecordActions::cancelEdit()
{
    act(Typed::Dropped, [](DataSet &ds) { ds.cancel(); });
}

void RecordActions::refreshData()
{
    act(Typed::Kept, [](DataSet &ds) { ds.refreshWithDetails(); });
}

void RecordActions::saveBookmark()
{
    const DataSet *ds = m_grid->dataSet();
    // Without a current row there is nothing to mark, and any earlier bookmark is kept.
    if (!ds || ds->currentRow() < 0)
        return;
    m_bookmark = ds->bookmarks().current();
    m_hasBookmark = true;
}

void RecordActions::gotoBookmark()
{
    // Without a saved bookmark the button does nothing; the bookmark may still name a row that is
    // gone, and a failed move is left to act().
    if (m_hasBookmark)
        act(Typed::Kept, [this](DataSet &ds) { ds.bookmarks().moveTo(m_bookmark); });
}

void RecordActions::updateNavigator()
{
    const DataSet *ds = m_grid->dataSet();
    Navigator *navigator = m_grid->navigator();
    const bool onGroupRow = m_grid->rowSync()->isOnGroupRow();
    const int count = m_grid->presentationModel()->presentedRowCount();
    const int ordinal = currentOrdinal();
    const bool active = ds && ds->isActive();
    // When the current row is not presented (ordinal -1) neither end is reached, so all the move
    // buttons stay enabled and a move lands on the first row.
    const bool atFirst = count == 0 || ordinal == 0;
    const bool atLast = count == 0 || ordinal == count - 1;
    const bool modify = active && !ds->isReadOnly();
    const bool editing = active && ds->isEditing();
    const bool hasRow = active && ds->currentRow() >= 0 && !onGroupRow;
    auto enable = [&](Navigator::Button b, bool on) { navigator->button(b)->setEnabled(on); };
    enable(Navigator::First, active && !atFirst);
    enable(Navigator::PriorPage, active && !atFirst);
    enable(Navigator::Prior, active && !atFirst);
    enable(Navigator::Next, active && !atLast);
    enable(Navigator::NextPage, active && !atLast);
    enable(Navigator::Last, active && !atLast);
    // A new record needs a row on the master side of the link.
    enable(Navigator::Insert, modify && ds->link().hasMasterRow());
    enable(Navigator::Delete, modify && hasRow);
    enable(Navigator::Edit, modify && hasRow && !editing);
    enable(Navigator::Post, editing);
    enable(Navigator::Cancel, editing);
    enable(Navigator::Refresh, active);
    enable(Navigator::SaveBookmark, hasRow);
    enable(Navigator::GotoBookmark, active && m_hasBookmark);
    enable(Navigator::Filter, active);
    // On a group row no warranty is current as far as the grid shows.
    navigator->setPosition(onGroupRow ? 0 : ordinal + 1, count);
}
