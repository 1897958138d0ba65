// GridView: what the navigator's buttons, the keys and the clicks on rows
// do to the rows: moving, inserting, deleting the highlighted rows, editing,
// bookmarks, and which rows are highlighted and copied.

#include "grid/gridview.h"

#include "data/dataset.h"
#include "desktop/desktop.h"
#include "grid/gridtreeview.h"
#include "grid/navigator.h"
#include "grid/presentationmodel.h"
#include "grid/rowcopier.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QToolButton>
#include <algorithm>

// --- navigator actions ------------------------------------------------------------------

void GridView::navigatorClicked(int button)
{
    // The buttons take no focus, so an editor open in another grid still
    // holds what the user typed: it goes to its row before anything moves.
    for (QWidget *w = QApplication::focusWidget(); w; w = w->parentWidget()) {
        // The walk stops at the nearest GridView around the focused widget. Only a different
        // grid's editor is committed here, because this grid's own actions below commit or close
        // theirs as each needs.
        if (auto *grid = qobject_cast<GridView *>(w)) {
            if (grid != this)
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
    case Navigator::Filter: showFilterBuilder(); break;
    default: break;
    }
    // Runs after every button, unknown ones included, so the buttons' enabled state follows
    // whatever the action left behind.
    updateNavigator();
}

void GridView::commitEditor()
{
    if (!m_view)
        return;
    m_view->closeCurrentEditor(true);
}

// cancelEdit uses this instead of commitEditor, so the text in the open cell is not handed to a
// row whose edit is being given up.
void GridView::closeEditor()
{
    if (!m_view)
        return;
    m_view->closeCurrentEditor(false);
}

int GridView::pageRows() const
{
    const int h = m_view->sizeHintForRow(0);
    // One row is kept back from what fits, with a minimum of one, and 10 is used when no row
    // height is known: a 300-pixel viewport with 24-pixel rows gives 300 / 24 - 1 = 11.
    return qMax(1, h > 0 ? m_view->viewport()->height() / h - 1 : 10);
}

void GridView::moveToOrdinal(int ordinal)
{
    if (!m_dataSet)
        return;
    const int count = m_presentation->presentedRowCount();
    // An empty presentation has no ordinal to clamp to, and the editor is then left open.
    if (count == 0)
        return;
    commitEditor();
    // Ordinals are positions in the rows as presented. Clamping makes page steps stop at the ends:
    // with 5 rows, ordinal 3 plus a page of 11 lands on ordinal 4.
    const int row = m_presentation->sourceRowAt(qBound(0, ordinal, count - 1));
    guarded([&] { m_dataSet->moveTo(row); });
}

void GridView::moveFirst() { moveToOrdinal(0); }
void GridView::movePriorPage() { moveToOrdinal(currentOrdinal() - pageRows()); }
void GridView::movePrior() { moveToOrdinal(currentOrdinal() - 1); }
void GridView::moveNext() { moveToOrdinal(currentOrdinal() + 1); }
void GridView::moveNextPage() { moveToOrdinal(currentOrdinal() + pageRows()); }
void GridView::moveLast() { moveToOrdinal(m_presentation->presentedRowCount() - 1); }

void GridView::insertRecord()
{
    if (!m_dataSet)
        return;
    commitEditor();
    if (guarded([&] { m_dataSet->insert(); }))
        m_view->setFocus();
}

void GridView::deleteRecords()
{
    if (!m_dataSet || !m_dataSet->isActive() || m_onGroupRow)
        return;
    // The text of an open cell goes to its row, as any focus change hands it over.
    commitEditor();
    // The data set is brought up to date before the highlight is read, so the rows taken below are
    // the ones it now holds.
    guarded([&] { m_dataSet->catchUp(); });
    // The rows the user sees highlighted, by identity: the answer to the
    // question and what the delete settles first may change the rows.
    const QList<quint64> rows = selectedBookmarks();
    if (rows.isEmpty())
        return;
    const QString question =
        rows.size() > 1 ? tr("Delete all selected records?") : tr("Delete record?");
    if (!Desktop::instance().confirm(this, question))
        return;
    guarded([&] { m_dataSet->removeRows(rows); });
}

QList<quint64> GridView::selectedBookmarks() const
{
    // An inactive data set, or one with no current row, gives an empty list, and deleteRecords
    // then asks nothing.
    if (!m_dataSet || !m_dataSet->isActive() || m_dataSet->currentRow() < 0)
        return {};
    QList<quint64> out;
    for (int r : selectedSourceRows())
        out << m_dataSet->bookmarkOf(r);
    const quint64 current = m_dataSet->bookmark();
    // Example: highlighted bookmarks 7 and 9 while the current row has 12 give just {12}. The
    // whole highlight is returned only when it includes the current row.
    if (!out.contains(current))
        return {current}; // the highlight lost its row: only what the panel shows
    return out;
}

void GridView::selectCurrentOnly()
{
    if (!m_dataSet || !m_view || m_syncing)
        return;
    const QModelIndex current = m_view->currentIndex();
    if (!current.isValid() || m_presentation->sourceRow(current) != m_dataSet->currentRow())
        return; // the grid catches up with the data set, selecting it then
    const QModelIndexList selected = m_view->selectionModel()->selectedRows();
    // A lone selection already on the current row needs nothing; the parent is compared too,
    // because row numbers repeat under different groups.
    if (selected.size() == 1 && selected.first().row() == current.row()
        && selected.first().parent() == current.parent())
        return;
    m_view->selectionModel()->select(current,
                                     QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void GridView::keepCurrentSelected()
{
    if (!m_dataSet || !m_view || m_syncing)
        return;
    const QModelIndex current = m_view->currentIndex();
    // Unlike selectCurrentOnly, this adds the current row to what is highlighted, leaves the rest,
    // and passes over group rows.
    if (!current.isValid() || m_presentation->isGroupRow(current)
        || m_presentation->sourceRow(current) != m_dataSet->currentRow())
        return;
    if (!m_view->selectionModel()->isRowSelected(current.row(), current.parent()))
        m_view->selectionModel()->select(current,
                                         QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

void GridView::indicatorPressed(const QPoint &viewportPos, Qt::KeyboardModifiers modifiers)
{
    if (!m_dataSet || !m_view)
        return;
    const QModelIndex index = m_view->indexAt(viewportPos);
    // The cell being edited ends, its text handed over as any focus change does.
    commitEditor();
    m_view->setFocus(Qt::MouseFocusReason);
    if (!index.isValid())
        return;
    // Shift or Ctrl go to selectByClick, which changes the highlight and moves the data set only
    // when the current row is unhighlighted.
    if (modifiers & (Qt::ShiftModifier | Qt::ControlModifier)) {
        selectByClick(index, modifiers);
        return;
    }
    const int row = m_presentation->sourceRow(index);
    // A group row has no source row: it becomes the view's current and only selected row, and the
    // data set does not move.
    if (row < 0) { // a group row
        m_view->selectionModel()->setCurrentIndex(
            index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        return;
    }
    guarded([&] { m_dataSet->moveTo(row); });
    // The view is brought to the data set's new row before selectCurrentOnly, which does nothing
    // while the two disagree.
    syncViewToDataSet();
    selectCurrentOnly();
}

void GridView::editRecord()
{
    if (m_dataSet && !m_onGroupRow)
        guarded([&] { m_dataSet->edit(); });
}

void GridView::postEdit()
{
    if (!m_dataSet)
        return;
    commitEditor();
    guarded([&] { m_dataSet->post(); });
}

void GridView::cancelEdit()
{
    if (!m_dataSet)
        return;
    closeEditor();
    guarded([&] { m_dataSet->cancel(); });
}

void GridView::refreshData()
{
    if (!m_dataSet)
        return;
    commitEditor();
    guarded([&] { m_dataSet->refreshWithDetails(); });
}

void GridView::saveBookmark()
{
    if (!m_dataSet || m_dataSet->currentRow() < 0)
        return;
    // A later save replaces the earlier one. m_hasBookmark stays set, so gotoBookmark works from
    // the first save on.
    m_bookmark = m_dataSet->bookmark();
    m_hasBookmark = true;
}

void GridView::gotoBookmark()
{
    if (!m_dataSet || !m_hasBookmark)
        return;
    commitEditor();
    guarded([&] { m_dataSet->gotoBookmark(m_bookmark); });
}

// --- selection and copy ------------------------------------------------------------------------------

QList<int> GridView::selectedSourceRows() const
{
    // Pairs sort by ordinal first, so the rows come in the order shown rather than the order they
    // were selected: ordinals 5 and 2 for source rows 40 and 13 give [13, 40].
    std::vector<std::pair<int, int>> rows; // (ordinal, source row)
    for (const QModelIndex &i : m_view->selectionModel()->selectedRows()) {
        const int r = m_presentation->sourceRow(i);
        if (r >= 0)
            rows.emplace_back(m_presentation->ordinalOf(r), r);
    }
    std::sort(rows.begin(), rows.end());
    QList<int> out;
    for (const auto &[ordinal, r] : rows)
        out << r;
    return out;
}

QMimeData *GridView::rowsMimeData(const QList<int> &sourceRows) const
{
    // Only the columns that visibleColumns gives are copied.
    return RowCopier(m_dataSet).mimeData(visibleColumns(), sourceRows);
}

void GridView::copySelection() const
{
    if (!m_dataSet || !m_dataSet->isActive())
        return;
    QList<int> rows = selectedSourceRows();
    // With nothing highlighted, the current row is copied, but only if it is among the presented
    // rows; ordinalOf is negative for a row not presented.
    if (rows.isEmpty() && m_dataSet->currentRow() >= 0
        && m_presentation->ordinalOf(m_dataSet->currentRow()) >= 0)
        rows << m_dataSet->currentRow();
    if (rows.isEmpty())
        return;
    QApplication::clipboard()->setMimeData(rowsMimeData(rows));
}

void GridView::selectByClick(const QModelIndex &index, Qt::KeyboardModifiers modifiers)
{
    m_view->setFocus(Qt::MouseFocusReason);
    if (!index.isValid() || m_presentation->sourceRow(index) < 0)
        return;
    QItemSelectionModel *sel = m_view->selectionModel();
    const auto rows = QItemSelectionModel::Rows;
    if (!(modifiers & Qt::ShiftModifier)) {
        const int row = m_presentation->sourceRow(index);
        // The row clicked with Ctrl becomes the anchor for a later Shift click. It is kept by
        // bookmark and looked up again by rowOf.
        m_selectionAnchor = m_dataSet ? m_dataSet->bookmarkOf(row) : 0;
        // Toggling is enough unless the click lands on the current row while that row is
        // highlighted.
        if (!m_dataSet || row != m_dataSet->currentRow()
            || !sel->isRowSelected(index.row(), index.parent())) {
            sel->select(index, QItemSelectionModel::Toggle | rows);
            return;
        }
        // The current row leaves the highlight: the nearest highlighted row
        // becomes current, so that what Delete acts on is what is highlighted.
        const int ordinal = m_presentation->ordinalOf(row);
        int nearest = -1;
        // Ties go to the row shown first, because rows come in presented order and only a strictly
        // nearer one replaces the choice: from ordinal 5 with highlights at 3 and 7, ordinal 3
        // wins.
        for (int r : selectedSourceRows())
            if (r != row && (nearest < 0 || qAbs(m_presentation->ordinalOf(r) - ordinal)
                                                < qAbs(m_presentation->ordinalOf(nearest) - ordinal)))
                nearest = r;
        if (nearest < 0)
            return; // the only highlighted row stays highlighted
        // A persistent index follows the clicked row if the move changes the model's rows.
        const QPersistentModelIndex clicked(index);
        guarded([&] { m_dataSet->moveTo(nearest); });
        // If the move failed, the clicked row is still current and stays highlighted.
        if (clicked.isValid() && m_presentation->sourceRow(clicked) != m_dataSet->currentRow())
            sel->select(clicked, QItemSelectionModel::Deselect | rows);
        return;
    }
    // From the anchor (the last Ctrl-clicked row, else the current one) to
    // the clicked row; Ctrl keeps what was selected before.
    const int anchorRow = m_dataSet ? m_dataSet->rowOf(m_selectionAnchor) : -1;
    QModelIndex anchor = anchorRow >= 0 ? m_presentation->indexOfSourceRow(anchorRow, 0)
                                        : m_view->currentIndex();
    if (!anchor.isValid() || m_presentation->sourceRow(anchor) < 0)
        anchor = index;
    const int from = m_presentation->ordinalOf(m_presentation->sourceRow(anchor));
    const int to = m_presentation->ordinalOf(m_presentation->sourceRow(index));
    QItemSelection range;
    const int last = m_presentation->columnCount() - 1;
    // Under one parent the rows are contiguous and one block covers them. Across groups, each
    // source row between the two ordinals is added on its own, so group rows between them are not
    // selected.
    if (anchor.parent() == index.parent()) {
        range.select(m_presentation->index(qMin(anchor.row(), index.row()), 0, index.parent()),
                     m_presentation->index(qMax(anchor.row(), index.row()), last, index.parent()));
    } else {
        for (int o = qMin(from, to); o <= qMax(from, to); ++o) {
            const int r = m_presentation->sourceRowAt(o);
            range.select(m_presentation->indexOfSourceRow(r, 0),
                         m_presentation->indexOfSourceRow(r, last));
        }
    }
    // Ctrl+Shift adds the range to the highlight; Shift alone replaces it.
    sel->select(range, (modifiers & Qt::ControlModifier ? QItemSelectionModel::Select
                                                        : QItemSelectionModel::ClearAndSelect)
                           | rows);
}
