#include "grid/gridtreeview.h"

#include <QApplication>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>

GridTreeView::GridTreeView(QWidget *parent) : QTreeView(parent)
{
    setUniformRowHeights(true);
    setAllColumnsShowFocus(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::CurrentChanged | QAbstractItemView::SelectedClicked
                    | QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed
                    | QAbstractItemView::DoubleClicked);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setExpandsOnDoubleClick(true);
}

QString GridTreeView::emptyText()
{
    return tr("<No data to display>");
}

QModelIndex GridTreeView::nextDataRow(const QModelIndex &index, bool forward) const
{
    // Visible rows in order, skipping group rows and the insides of collapsed groups.
    QModelIndex i = forward ? indexBelow(index) : indexAbove(index);
    while (i.isValid() && model()->hasChildren(i.siblingAtColumn(0)))
        i = forward ? indexBelow(i) : indexAbove(i);
    return i;
}

QModelIndex GridTreeView::neighbourCell(const QModelIndex &index, bool forward) const
{
    if (!index.isValid())
        return {};
    const QHeaderView *h = header();
    int visual = h->visualIndex(index.column());
    for (visual += forward ? 1 : -1; visual >= 0 && visual < h->count();
         visual += forward ? 1 : -1) {
        const int logical = h->logicalIndex(visual);
        if (!h->isSectionHidden(logical))
            return index.siblingAtColumn(logical);
    }
    const QModelIndex row = nextDataRow(index.siblingAtColumn(0), forward);
    if (!row.isValid())
        return {};
    for (int v = forward ? 0 : h->count() - 1; v >= 0 && v < h->count(); v += forward ? 1 : -1) {
        const int logical = h->logicalIndex(v);
        if (!h->isSectionHidden(logical))
            return row.siblingAtColumn(logical);
    }
    return {};
}

QModelIndex GridTreeView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers)
{
    m_keyMove = cursorAction;
    if (cursorAction == MoveNext || cursorAction == MovePrevious) {
        const QModelIndex next = neighbourCell(currentIndex(), cursorAction == MoveNext);
        return next.isValid() ? next : currentIndex();
    }
    // Left and Right go from cell to cell along a data row (group rows
    // open and close with them), without wrapping and opening no editor.
    const QModelIndex current = currentIndex();
    if ((cursorAction == MoveLeft || cursorAction == MoveRight) && current.isValid()
        && !model()->hasChildren(current.siblingAtColumn(0))) {
        const QModelIndex next = neighbourCell(current, cursorAction == MoveRight);
        return next.isValid() && next.parent() == current.parent() && next.row() == current.row()
                   ? next
                   : current;
    }
    return QTreeView::moveCursor(cursorAction, modifiers);
}

void GridTreeView::keyPressEvent(QKeyEvent *event)
{
    const bool outer = m_movingByKey;
    m_movingByKey = true;
    QTreeView::keyPressEvent(event);
    m_movingByKey = outer;
}

void GridTreeView::mousePressEvent(QMouseEvent *event)
{
    const QModelIndex before = currentIndex();
    const bool outer = m_pressing;
    m_pressing = true;
    m_changesAtPress = m_rowChanges;
    QTreeView::mousePressEvent(event);
    // The editor opens on the first click, also in the current cell.
    const QModelIndex at = indexAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && at.isValid() && at == before && at == currentIndex()
        && state() != EditingState && (at.flags() & Qt::ItemIsEditable)
        && !(event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier)))
        edit(at, AllEditTriggers, nullptr);
    m_pressing = outer;
    if (m_rowChanges != m_changesAtPress)
        emit rowsChangedUnderClick();
}

void GridTreeView::mouseReleaseEvent(QMouseEvent *event)
{
    QTreeView::mouseReleaseEvent(event);
    if (m_rowChanges != m_changesAtPress) {
        m_changesAtPress = m_rowChanges;
        emit rowsChangedUnderClick();
    }
}

void GridTreeView::setModel(QAbstractItemModel *model)
{
    QTreeView::setModel(model);
    if (!model)
        return;
    const auto changed = [this] { ++m_rowChanges; };
    connect(model, &QAbstractItemModel::rowsInserted, this, changed);
    connect(model, &QAbstractItemModel::rowsRemoved, this, changed);
    connect(model, &QAbstractItemModel::modelReset, this, changed);
    connect(model, &QAbstractItemModel::layoutChanged, this, changed);
}

bool GridTreeView::edit(const QModelIndex &index, EditTrigger trigger, QEvent *event)
{
    // Only Tab and Enter go on from cell to cell editing; the arrows, the
    // page keys and Shift with them move (and select) rows, opening nothing,
    // so that what the keys chose is what Ctrl+C copies.
    if (trigger == CurrentChanged && m_movingByKey && m_keyMove != MoveNext
        && m_keyMove != MovePrevious)
        return false;
    // Only a new editor is asked about; an open one goes on.
    if (mayEdit && index.isValid() && !indexWidget(index) && (index.flags() & Qt::ItemIsEditable)
        && (editTriggers() & trigger) && !mayEdit(index, trigger))
        return false;
    QWidget *before = indexWidget(index);
    if (!QTreeView::edit(index, trigger, event))
        return false;
    if (QWidget *editor = indexWidget(index); editor && editor != before)
        emit editorOpened(editor);
    return true;
}

bool GridTreeView::focusNextPrevChild(bool next)
{
    // From the filter row or the find bar, Tab goes on as anywhere else.
    QWidget *focus = QApplication::focusWidget();
    if (!tabKeyNavigation() || (focus != this && !(focus && viewport()->isAncestorOf(focus))))
        return QAbstractScrollArea::focusNextPrevChild(next);
    // Past the last cell of the last row (or before the first) the current
    // cell stays: Tab never leaves the rows for the window's buttons.
    QKeyEvent key(QEvent::KeyPress, next ? Qt::Key_Tab : Qt::Key_Backtab, Qt::NoModifier);
    keyPressEvent(&key);
    return true;
}

void GridTreeView::paintEvent(QPaintEvent *event)
{
    if (beforePaint)
        beforePaint();
    QTreeView::paintEvent(event);
    if (model() && model()->rowCount() == 0) {
        QPainter p(viewport());
        p.setPen(palette().color(QPalette::Text));
        p.drawText(viewport()->rect().adjusted(0, 8, 0, 0), Qt::AlignHCenter | Qt::AlignTop,
                   emptyText());
    }
}

void GridTreeView::focusInEvent(QFocusEvent *event)
{
    QTreeView::focusInEvent(event);
    emit focusChanged(true);
}

void GridTreeView::focusOutEvent(QFocusEvent *event)
{
    QTreeView::focusOutEvent(event);
    emit focusChanged(false);
}

void GridTreeView::closeCurrentEditor(bool commit)
{
    QWidget *editor = indexWidget(currentIndex());
    if (!editor)
        return;
    if (commit)
        commitData(editor);
    closeEditor(editor, QAbstractItemDelegate::NoHint);
}

void GridTreeView::commitCurrentEditor()
{
    if (QWidget *editor = indexWidget(currentIndex()))
        commitData(editor);
}
