// GridView: what the grid offers beyond the rows themselves: the find bar,
// the filters, sorting and grouping, the layout the user makes (kept by the
// ColumnLayout, remembered by the owner) and the context menus that reach
// them.

#include "grid/gridview.h"

#include "data/dataset.h"
#include "data/datasetmodel.h"
#include "data/wait.h"
#include "desktop/desktop.h"
#include "grid/filterbuilderdialog.h"
#include "grid/filterheader.h"
#include "grid/findbar.h"
#include "grid/gridtreeview.h"
#include "grid/groupbybox.h"
#include "grid/navigator.h"
#include "grid/presentationmodel.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>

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

void GridView::setupAdditions()
{
    m_findBar = new FindBar(this);
    if (auto *box = qobject_cast<QVBoxLayout *>(layout()))
        box->insertWidget(0, m_findBar);
    connect(m_findBar, &FindBar::textChanged, this, [this] { applyFind(); });
    connect(m_findBar, &FindBar::closed, this, [this] {
        applyFind(); // the columns are let go
        if (m_view)
            m_view->setFocus();
    });
    // Enter in the bar: the next row found (every row shown holds the
    // text), round to the first; Down: into the rows.
    connect(m_findBar, &FindBar::nextRequested, this, [this] {
        const int count = m_presentation->presentedRowCount();
        if (count > 0)
            moveToOrdinal(currentOrdinal() + 1 < count ? currentOrdinal() + 1 : 0);
    });
    connect(m_findBar, &FindBar::leaveRequested, this, [this] { m_view->setFocus(); });
    // The filter row: Enter applies (again, after a cancelled pass) and goes
    // to the rows, Escape goes to the rows.
    connect(m_header, &FilterHeader::filterConfirmed, this, [this](int column) {
        if (QLineEdit *e = m_header->filterEditor(column);
            e && e->text() != m_presentation->filterRowText(column))
            filterTyped(column, e->text());
        m_view->setFocus();
    });
    connect(m_header, &FilterHeader::filterLeft, this, [this] { m_view->setFocus(); });
    connect(m_navigator, &Navigator::leaveRequested, this, [this] { m_view->setFocus(); });
    m_layout->menuRequested = [this](int logical, const QPoint &at) {
        popupColumnMenu(logical, at, false);
    };

    auto *find = new QAction(QStringLiteral("Cauta in lista"), this);
    find->setShortcut(QKeySequence::Find);
    find->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(find, &QAction::triggered, this, &GridView::showFindBar);
    addAction(find);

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

    // Shown or hidden: the find looks at what shows, once the change is done.
    connect(m_header, &QHeaderView::sectionResized, this, [this] {
        if (!m_findColumnsPending && !m_findBar->text().isEmpty()) {
            m_findColumnsPending = true;
            QMetaObject::invokeMethod(this, [this] { followShownColumns(); }, Qt::QueuedConnection);
        }
    });
}

void GridView::followShownColumns()
{
    m_findColumnsPending = false;
    if (m_findBar->text().isEmpty())
        return;
    QList<int> columns;
    for (const GridColumn &c : visibleColumns())
        columns << c.modelColumn;
    columns += m_presentation->groupColumns();
    if (columns != m_presentation->findColumns())
        applyFind();
}

// --- find ------------------------------------------------------------------------------

void GridView::showFindBar()
{
    m_findBar->open();
    applyFind();
    // The columns are read a column at a time while the user starts typing,
    // so that the keystrokes find them ready.
    auto *warm = new QTimer(this);
    warm->setInterval(0);
    connect(warm, &QTimer::timeout, this, [this, warm] {
        if (m_findBar->isHidden() || !m_presentation->prepareFindColumn())
            warm->deleteLater();
        else
            warm->start();
    });
    warm->setSingleShot(true);
    warm->start();
}

void GridView::setFindText(const QString &text)
{
    if (!text.isEmpty())
        m_findBar->show();
    if (m_findBar->text() != text)
        m_findBar->editor()->setText(text); // announced like typing
}

QString GridView::findText() const
{
    return m_presentation->findText();
}

void GridView::applyFind()
{
    const QString text = m_findBar->text();
    QList<int> columns;
    if (!m_findBar->isHidden() || !text.isEmpty()) {
        for (const GridColumn &c : visibleColumns())
            columns << c.modelColumn;
        columns += m_presentation->groupColumns();
    }
    if (m_presentation->isWorking()) {
        // Typed while the rows are worked out for the text before: that
        // work starts again with this text.
        guarded([&] { m_presentation->setFindText(text, columns); });
        return;
    }
    changePresentation([&] {
        WaitTypingInto typing(m_findBar->editor());
        m_presentation->setFindText(text, columns);
    });
    // A cancelled find leaves the rows as they were: so does the bar.
    if (m_findBar->text() != m_presentation->findText() && !m_findBar->isHidden()) {
        const QSignalBlocker quiet(m_findBar);
        m_findBar->editor()->setText(m_presentation->findText());
    }
    if (m_view)
        m_view->viewport()->update();
}

void GridView::findAgainIfSet()
{
    // The find looks at the shown columns: a change of them finds again.
    if (!m_findBar->text().isEmpty())
        applyFind();
}

// --- filters, sorting, grouping ---------------------------------------------------------

QString GridView::filterRowText(const QString &column) const
{
    return m_presentation->filterRowText(columnIndex(column));
}

void GridView::setFilterRowText(const QString &column, const QString &text)
{
    const int c = columnIndex(column);
    if (c < 0)
        return;
    if (m_header->filterEditor(c))
        m_header->setFilterText(c, text); // announced like a typed change
    else
        m_presentation->setFilterRowText(c, text);
}

void GridView::filterTyped(int column, const QString &text)
{
    if (m_presentation->isWorking()) {
        // Typed while the rows are worked out for the text before (a large
        // list): that work starts again with this text.
        guarded([&] { m_presentation->setFilterRowText(column, text); });
        return;
    }
    changePresentation([&] {
        WaitTypingInto typing(m_header->filterEditor(column));
        m_presentation->setFilterRowText(column, text);
    });
    // A cancelled filter leaves the rows as they were: so does its cell.
    if (QLineEdit *e = m_header->filterEditor(column);
        e && e->text() != m_presentation->filterRowText(column)) {
        const QSignalBlocker quiet(e);
        e->setText(m_presentation->filterRowText(column));
    }
    showGroupedFilters();
}

void GridView::setFilterConditions(const QList<FilterCondition> &conditions)
{
    // Read every operand before anything changes: a bad one throws here.
    if (m_dataSet)
        for (const FilterCondition &c : conditions)
            if (c.column >= 0 && c.column < m_dataSet->fieldCount())
                CellPredicate(c.op, c.operand, m_dataSet->field(c.column).kind);
    changePresentation([&] { m_presentation->setConditions(conditions); });
}

QList<FilterCondition> GridView::filterConditions() const
{
    return m_presentation->conditions();
}

void GridView::showFilterBuilder()
{
    if (!m_dataSet)
        return;
    QList<FilterBuilderDialog::Column> columns;
    for (const GridColumn &c : visibleColumns())
        columns.append({c.modelColumn, c.header, m_dataSet->field(c.modelColumn).kind});
    for (int g : m_presentation->groupColumns())
        columns.append({g, m_dataSet->field(g).name, m_dataSet->field(g).kind});
    FilterBuilderDialog dialog(columns, this);
    dialog.setConditions(m_presentation->conditions());
    if (dialog.exec() != QDialog::Accepted)
        return;
    guarded([&] { setFilterConditions(dialog.conditions()); });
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
    for (int c : m_presentation->groupColumns())
        out << m_dataSet->field(c).name;
    return out;
}

int GridView::groupLevels() const
{
    return int(m_presentation->groupColumns().size());
}

void GridView::applyGrouping(const QList<int> &columns)
{
    m_expanded.clear();
    changePresentation([&] { m_presentation->setGroupColumns(columns); });
    m_view->setRootIsDecorated(!columns.isEmpty());
    showGroupedFilters();
    m_layout->apply();
}

void GridView::showGroupedFilters()
{
    // A grouped column has no cell in the filter row: what its filter holds
    // shows on its item in the group-by box for as long as it applies.
    QList<QPair<int, QString>> items;
    for (int c : m_presentation->groupColumns()) {
        const QString filter = m_presentation->filterRowText(c);
        const QString name = m_dataSet ? m_dataSet->field(c).name : QString();
        items.append({c, filter.isEmpty() ? name
                                          : QStringLiteral("%1 (filtru: %2)").arg(name, filter)});
    }
    if (m_groupBox->columns() != m_presentation->groupColumns() || !items.isEmpty())
        m_groupBox->setColumns(items);
}

void GridView::expandAll()
{
    m_view->expandAll();
    // Opened for the clerk (an export): the highlight goes back to the
    // current row if it was left on a group row.
    if (m_onGroupRow)
        syncViewToDataSet();
}

void GridView::spanGroupRows()
{
    // Group rows show their text across the row. Only the rows in sight are
    // told so (before each paint): one span per group would cost a
    // persistent index each, hundreds of thousands of them at a million rows.
    if (m_presentation->groupColumns().isEmpty())
        return;
    const int bottom = m_view->viewport()->height();
    QModelIndex i = m_view->indexAt(QPoint(1, 1));
    for (i = i.siblingAtColumn(0); i.isValid(); i = m_view->indexBelow(i)) {
        if (m_view->visualRect(i).top() > bottom)
            break;
        if (m_presentation->isGroupRow(i) && !m_view->isFirstColumnSpanned(i.row(), i.parent()))
            m_view->setFirstColumnSpanned(i.row(), i.parent(), true);
    }
}

void GridView::rememberExpanded()
{
    // Shown empty for a moment (rows read again, worked out in pieces):
    // what was open before is still what to open afterwards.
    if (m_presentation->rowCount() == 0 && !m_expanded.isEmpty())
        return;
    m_expanded.clear();
    if (m_presentation->groupColumns().isEmpty())
        return;
    std::function<void(const QModelIndex &, const QString &)> walk =
        [&](const QModelIndex &parent, const QString &path) {
            for (int r = 0; r < m_presentation->rowCount(parent); ++r) {
                const QModelIndex i = m_presentation->index(r, 0, parent);
                if (!m_presentation->isGroupRow(i))
                    return;
                if (!m_view->isExpanded(i))
                    continue;
                const QString p = path + u'\x1f' + i.data(Qt::EditRole).toString();
                m_expanded << p;
                walk(i, p);
            }
        };
    walk({}, QString());
}

void GridView::restoreExpanded()
{
    if (m_presentation->groupColumns().isEmpty() || m_expanded.isEmpty())
        return;
    std::function<void(const QModelIndex &, const QString &)> walk =
        [&](const QModelIndex &parent, const QString &path) {
            for (int r = 0; r < m_presentation->rowCount(parent); ++r) {
                const QModelIndex i = m_presentation->index(r, 0, parent);
                if (!m_presentation->isGroupRow(i))
                    return;
                const QString p = path + u'\x1f' + i.data(Qt::EditRole).toString();
                if (m_expanded.contains(p)) {
                    m_view->expand(i);
                    walk(i, p);
                }
            }
        };
    walk({}, QString());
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
    findAgainIfSet();
}

void GridView::restoreDefaultLayout()
{
    m_layout->restoreDesign();
    groupBy({});
    findAgainIfSet();
}

void GridView::hideColumn(const QString &column)
{
    if (m_layout->hide(column))
        findAgainIfSet();
}

void GridView::showColumn(const QString &column)
{
    if (m_layout->show(column))
        findAgainIfSet();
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
    if (column < 0)
        column = keyboardColumn();
    QLineEdit *e = m_header->isFilterRowVisible() ? m_header->filterEditor(column) : nullptr;
    if (!m_header->isFilterRowVisible()) {
        // A grid without a filter row filters through the builder.
        commitEditor();
        showFilterBuilder();
        return;
    }
    if (!e || m_header->isSectionHidden(column))
        return;
    commitEditor();
    if (m_view->currentIndex().isValid())
        m_view->scrollTo(m_view->currentIndex());
    e->setFocus(Qt::ShortcutFocusReason);
    e->selectAll();
}

void GridView::showColumnMenu()
{
    const int column = keyboardColumn();
    if (column < 0)
        return;
    commitEditor();
    // Under the column's header, as a right click there would open it.
    const int x = qBound(0, m_header->sectionViewportPosition(column) + 8,
                         qMax(0, m_header->viewport()->width() - 8));
    popupColumnMenu(column, m_header->viewport()->mapToGlobal(QPoint(x, m_header->height())), true);
}

void GridView::popupColumnMenu(int logical, const QPoint &globalPos, bool withRowActions)
{
    if (!m_dataSet)
        return;
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("headerMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const QString name = logical >= 0 ? m_dataSet->field(logical).name : QString();
    const auto add = [&](const QString &text, auto &&f) {
        connect(menu->addAction(text), &QAction::triggered, this, f);
    };
    if (logical >= 0) {
        add(QStringLiteral("Sorteaza crescator"), [this, logical] {
            m_header->setSortIndicator(logical, Qt::AscendingOrder);
        });
        add(QStringLiteral("Sorteaza descrescator"), [this, logical] {
            m_header->setSortIndicator(logical, Qt::DescendingOrder);
        });
    }
    if (m_presentation->sortColumn() >= 0)
        add(QStringLiteral("Fara sortare"), [this] { m_header->setSortIndicator(-1, Qt::AscendingOrder); });
    const QList<int> grouped = m_presentation->groupColumns();
    if (isGroupByBoxVisible()) {
        menu->addSeparator();
        if (logical >= 0 && !grouped.contains(logical))
            add(QStringLiteral("Grupeaza dupa \"%1\"").arg(name), [this, logical] {
                QList<int> g = m_presentation->groupColumns();
                if (!g.contains(logical))
                    applyGrouping(g << logical);
            });
        for (int c : grouped)
            add(QStringLiteral("Anuleaza gruparea dupa \"%1\"").arg(m_dataSet->field(c).name), [this, c] {
                QList<int> g = m_presentation->groupColumns();
                g.removeAll(c);
                applyGrouping(g);
            });
    }
    // Filters: the column's own cell, and those of grouped columns, which
    // have no cell in sight.
    menu->addSeparator();
    if (logical >= 0 && isFilterRowVisible())
        add(QStringLiteral("Filtreaza coloana \"%1\"\tCtrl+Shift+F").arg(name),
            [this, logical] { focusFilterCell(logical); });
    QList<int> filtered;
    if (logical >= 0)
        filtered << logical;
    filtered += grouped;
    for (int c : filtered)
        if (!m_presentation->filterRowText(c).isEmpty())
            add(QStringLiteral("Sterge filtrul coloanei \"%1\"").arg(m_dataSet->field(c).name), [this, c] {
                if (m_header->filterEditor(c))
                    m_header->setFilterText(c, QString());
                else
                    changePresentation([&] { m_presentation->setFilterRowText(c, QString()); });
                showGroupedFilters();
            });
    menu->addSeparator();
    m_layout->addMenuEntries(menu, logical);
    if (withRowActions && !m_view->actions().isEmpty()) {
        // What the rows' own menu offers, since this key opens no other.
        menu->addSeparator();
        menu->addActions(m_view->actions());
    }
    menu->popup(globalPos);
    // From the keyboard the first entry is chosen already.
    if (withRowActions && !menu->actions().isEmpty())
        menu->setActiveAction(menu->actions().first());
}

void GridView::focusNavigator()
{
    commitEditor();
    m_navigator->focusFirstButton();
}
