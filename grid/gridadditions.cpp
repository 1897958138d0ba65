// GridView: what the grid offers beyond the rows themselves: the find bar,
// the filters, sorting and grouping, the layout the user makes (kept by the
// ColumnLayout, remembered by the owner) and the context menus that reach
// them.

#include "grid/gridview.h"

#include "data/dataset.h"
#include "data/datasetmodel.h"
#include "desktop/desktop.h"
#include "grid/filterbuilderdialog.h"
#include "grid/filterheader.h"
#include "grid/findbar.h"
#include "grid/gridtreeview.h"
#include "grid/groupbybox.h"
#include "grid/presentationmodel.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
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
    changePresentation([&] { m_presentation->setFindText(text, columns); });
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
    QList<QPair<int, QString>> items;
    for (int c : m_presentation->groupColumns())
        items.append({c, m_dataSet->field(c).name});
    m_groupBox->setColumns(items);
    m_layout->apply();
}

void GridView::expandAll()
{
    m_view->expandAll();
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
                const QString p = path + u'\x1f' + i.data().toString();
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
                const QString p = path + u'\x1f' + i.data().toString();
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
