#include "grid/rowselection.h"

#include "data/dataset.h"
#include "desktop/desktop.h"
#include "grid/gridtreeview.h"
#include "grid/gridview.h"
#include "grid/rowsync.h"
#include "grid/presentationmodel.h"
#include "grid/rowcopier.h"
#include "grid/rowindicator.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <algorithm>
#include <functional>
#include <memory>

namespace {
// Watches events of another object through a function.
class EventHook : public QObject
{
public:
    EventHook(QObject *watched, std::function<bool(QEvent *)> f)
        : QObject(watched), m_f(std::move(f))
    {
        watched->installEventFilter(this);
    }
    bool eventFilter(QObject *, QEvent *event) override { return m_f(event); }

private:
    std::function<bool(QEvent *)> m_f;
};
} // namespace

RowSelection::RowSelection(GridView *grid, GridTreeView *view, PresentationModel *presentation)
    : QObject(grid), m_grid(grid), m_view(view), m_presentation(presentation)
{
    connect(m_view->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &RowSelection::keepCurrentSelected);
    // A click selects the row it made current, also when leaving the row
    // before dropped or re-read rows under the mouse.
    connect(m_view, &GridTreeView::rowsChangedUnderClick, this, &RowSelection::selectCurrentOnly);
    connect(grid->rowIndicator(), &RowIndicator::pressed, this, &RowSelection::indicatorPressed);
    watchClicks();
}

void RowSelection::watchClicks()
{
    // Ctrl+C on the rows; an open editor keeps its own.
    new EventHook(m_view, [this](QEvent *event) {
        if (event->type() == QEvent::KeyPress
            && static_cast<QKeyEvent *>(event)->matches(QKeySequence::Copy)) {
            copySelection();
            return true;
        }
        return false;
    });
    // Shift and Ctrl clicks select rows; the current row stays where it is.
    auto selecting = std::make_shared<bool>(false);
    new EventHook(m_view->viewport(), [this, selecting](QEvent *event) {
        const auto type = event->type();
        if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick
            && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease)
            return false;
        auto *me = static_cast<QMouseEvent *>(event);
        if (type == QEvent::MouseButtonPress) {
            *selecting = me->button() == Qt::LeftButton
                         && (me->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier));
            if (*selecting)
                selectByClick(m_view->indexAt(me->position().toPoint()), me->modifiers());
            return *selecting;
        }
        if (!*selecting)
            return false;
        if (type == QEvent::MouseButtonRelease)
            *selecting = false;
        return true;
    });

    m_view->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto *copy = new QAction(QStringLiteral("Copiaza"), m_view);
    connect(copy, &QAction::triggered, this, [this] { copySelection(); });
    m_view->addAction(copy);
}

QList<int> RowSelection::selectedSourceRows() const
{
    // Read from the selection's ranges, as the view paints them: asking row
    // by row whether a whole row is selected can say no, after a Ctrl-click
    // in a grouped list, for a row painted highlighted.
    std::vector<std::pair<int, int>> rows; // (ordinal, source row)
    for (const QItemSelectionRange &range : m_view->selectionModel()->selection())
        for (int i = range.top(); i <= range.bottom(); ++i) {
            const int r = m_presentation->sourceRow(m_presentation->index(i, 0, range.parent()));
            if (r >= 0)
                rows.emplace_back(m_presentation->ordinalOf(r), r);
        }
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    QList<int> out;
    out.reserve(qsizetype(rows.size()));
    for (const auto &[ordinal, r] : rows)
        out << r;
    return out;
}

bool RowSelection::isHighlighted(const QItemSelectionModel *selection, const QModelIndex &row)
{
    return selection->isSelected(row.siblingAtColumn(0));
}

QList<quint64> RowSelection::selectedBookmarks() const
{
    const DataSet *ds = m_grid->dataSet();
    // On a group row no warranty is current: Delete acts on nothing.
    if (!ds || !ds->isActive() || ds->currentRow() < 0 || m_grid->rowSync()->isOnGroupRow())
        return {};
    QList<quint64> out;
    for (int r : selectedSourceRows())
        out << ds->bookmarks().of(r);
    const quint64 current = ds->bookmarks().current();
    if (!out.contains(current))
        return {current}; // the highlight lost its row: only what the panel shows
    return out;
}

QMimeData *RowSelection::rowsMimeData(const QList<int> &sourceRows) const
{
    return RowCopier(m_grid->dataSet()).mimeData(m_grid->visibleColumns(), sourceRows);
}

void RowSelection::copySelection() const
{
    const DataSet *ds = m_grid->dataSet();
    if (!ds || !ds->isActive())
        return;
    QList<int> rows = selectedSourceRows();
    if (rows.isEmpty() && ds->currentRow() >= 0 && m_presentation->ordinalOf(ds->currentRow()) >= 0)
        rows << ds->currentRow();
    if (rows.isEmpty())
        return;
    QApplication::clipboard()->setMimeData(rowsMimeData(rows));
}

void RowSelection::selectCurrentOnly()
{
    const DataSet *ds = m_grid->dataSet();
    if (!ds || !m_grid->view() || m_grid->rowSync()->isSyncing()) // no view: the grid is going
        return;
    const QModelIndex current = m_view->currentIndex();
    if (!current.isValid() || m_presentation->sourceRow(current) != ds->currentRow())
        return; // the grid catches up with the data set, selecting it then
    const QModelIndexList selected = m_view->selectionModel()->selectedRows();
    if (selected.size() == 1 && selected.first().row() == current.row()
        && selected.first().parent() == current.parent())
        return;
    m_view->selectionModel()->select(current,
                                     QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void RowSelection::keepCurrentSelected()
{
    const DataSet *ds = m_grid->dataSet();
    if (!ds || !m_grid->view() || m_grid->rowSync()->isSyncing()) // no view: the grid is going
        return;
    const QModelIndex current = m_view->currentIndex();
    if (!current.isValid() || m_presentation->isGroupRow(current)
        || m_presentation->sourceRow(current) != ds->currentRow())
        return;
    if (!isHighlighted(m_view->selectionModel(), current))
        m_view->selectionModel()->select(current,
                                         QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

void RowSelection::indicatorPressed(const QPoint &viewportPos, Qt::KeyboardModifiers modifiers)
{
    DataSet *ds = m_grid->dataSet();
    if (!ds || !m_grid->view())
        return;
    const QModelIndex index = m_view->indexAt(viewportPos);
    // The cell being edited ends, its text handed over as any focus change does.
    m_grid->commitEditor();
    m_view->setFocus(Qt::MouseFocusReason);
    if (!index.isValid())
        return;
    if (modifiers & (Qt::ShiftModifier | Qt::ControlModifier)) {
        selectByClick(index, modifiers);
        return;
    }
    const int row = m_presentation->sourceRow(index);
    if (row < 0) { // a group row
        m_view->selectionModel()->setCurrentIndex(
            index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        return;
    }
    guarded([&] { ds->moveTo(row); });
    m_grid->rowSync()->showDataSetRow();
    selectCurrentOnly();
}

void RowSelection::selectByClick(const QModelIndex &index, Qt::KeyboardModifiers modifiers)
{
    m_view->setFocus(Qt::MouseFocusReason);
    if (!index.isValid() || m_presentation->sourceRow(index) < 0)
        return;
    if (modifiers & Qt::ShiftModifier)
        selectRangeTo(index, modifiers);
    else
        toggleByCtrlClick(index);
}

void RowSelection::toggleByCtrlClick(const QModelIndex &index)
{
    DataSet *ds = m_grid->dataSet();
    QItemSelectionModel *sel = m_view->selectionModel();
    const auto rows = QItemSelectionModel::Rows;
    const int row = m_presentation->sourceRow(index);
    m_anchor = ds ? ds->bookmarks().of(row) : 0;
    if (!ds || row != ds->currentRow() || !isHighlighted(sel, index)) {
        sel->select(index, QItemSelectionModel::Toggle | rows);
        return;
    }
    // The current row leaves the highlight: the nearest highlighted row
    // becomes current, so that what Delete acts on is what is highlighted.
    const int ordinal = m_presentation->ordinalOf(row);
    int nearest = -1;
    for (int r : selectedSourceRows())
        if (r != row && (nearest < 0 || qAbs(m_presentation->ordinalOf(r) - ordinal)
                                            < qAbs(m_presentation->ordinalOf(nearest) - ordinal)))
            nearest = r;
    if (nearest < 0)
        return; // the only highlighted row stays highlighted
    const QPersistentModelIndex clicked(index);
    guarded([&] { ds->moveTo(nearest); });
    if (clicked.isValid() && m_presentation->sourceRow(clicked) != ds->currentRow())
        sel->select(clicked, QItemSelectionModel::Deselect | rows);
}

void RowSelection::selectRangeTo(const QModelIndex &index, Qt::KeyboardModifiers modifiers)
{
    // From the anchor (the last Ctrl-clicked row, else the current one) to
    // the clicked row; Ctrl keeps what was selected before.
    const DataSet *ds = m_grid->dataSet();
    const int anchorRow = ds ? ds->bookmarks().rowOf(m_anchor) : -1;
    QModelIndex anchor = anchorRow >= 0 ? m_presentation->indexOfSourceRow(anchorRow, 0)
                                        : m_view->currentIndex();
    if (!anchor.isValid() || m_presentation->sourceRow(anchor) < 0)
        anchor = index;
    const int from = m_presentation->ordinalOf(m_presentation->sourceRow(anchor));
    const int to = m_presentation->ordinalOf(m_presentation->sourceRow(index));
    QItemSelection range;
    const int last = m_presentation->columnCount() - 1;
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
    m_view->selectionModel()->select(
        range, (modifiers & Qt::ControlModifier ? QItemSelectionModel::Select
                                                : QItemSelectionModel::ClearAndSelect)
                   | QItemSelectionModel::Rows);
}
