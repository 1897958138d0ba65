// What the grid offers beyond the rows themselves: the find bar, copying
// rows, the layout the user makes (remembered by the owner) and the context
// menus that reach them.

#include "grid/gridview.h"

#include "data/dataset.h"
#include "data/datasetmodel.h"
#include "desktop/desktop.h"
#include "grid/filterheader.h"
#include "grid/findbar.h"
#include "grid/gridtreeview.h"
#include "grid/presentationmodel.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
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

QString htmlEscaped(const QString &text)
{
    return text.toHtmlEscaped().replace(u'\n', QStringLiteral("<br>"));
}

// One line per row and one cell per tab: breaks and tabs inside a text
// read as spaces.
QString tsvCell(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    for (QChar &c : text)
        if (c == u'\t' || c == u'\n' || c == u'\r')
            c = u' ';
    return text;
}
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

    m_header->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_header, &QWidget::customContextMenuRequested, this, &GridView::showHeaderMenu);

    // Once the design is kept, what the user drags and resizes is the layout.
    connect(m_header, &QHeaderView::sectionResized, this, [this](int logical, int, int size) {
        // Shown or hidden: the find looks at what shows, once the change is done.
        if (!m_findColumnsPending && !m_findBar->text().isEmpty()) {
            m_findColumnsPending = true;
            QMetaObject::invokeMethod(this, [this] { followShownColumns(); }, Qt::QueuedConnection);
        }
        if (!m_hasDesign || !m_dataSet || size <= 0 || m_header->isSectionHidden(logical)
            || logical >= m_dataSet->fieldCount())
            return;
        m_widths.insert(m_dataSet->field(logical).name.toLower(), size);
    });
    // Not while the grid itself moves sections along its order.
    connect(m_header, &QHeaderView::sectionMoved, this, &GridView::takeOrderFromHeader,
            Qt::QueuedConnection);
}

void GridView::takeOrderFromHeader()
{
    if (!m_hasDesign || !m_dataSet || m_header->count() != m_dataSet->fieldCount())
        return;
    QStringList order;
    for (int v = 0; v < m_header->count(); ++v)
        order << m_dataSet->field(m_header->logicalIndex(v)).name;
    m_order = order;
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

// --- copy ------------------------------------------------------------------------------

QList<int> GridView::selectedSourceRows() const
{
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

QString GridView::displayedText(int sourceRow, int column) const
{
    const QModelIndex i = m_presentation->indexOfSourceRow(sourceRow, column);
    if (m_dataSet && m_dataSet->field(column).kind == FieldKind::Boolean) {
        // A check box on screen; its state in words on paper.
        const Value v = m_dataSet->value(sourceRow, column);
        return v.isNull() ? QString() : PresentationModel::checkStateText(v.toBool());
    }
    return i.data(Qt::DisplayRole).toString();
}

QMimeData *GridView::rowsMimeData(const QList<int> &sourceRows) const
{
    const QList<GridColumn> columns = visibleColumns();
    QString text;
    QString html = QStringLiteral("<html><head><meta charset=\"utf-8\"></head><body><table>\n<tr>");
    QStringList cells;
    for (const GridColumn &c : columns) {
        cells << tsvCell(c.header);
        html += QStringLiteral("<th>") + htmlEscaped(c.header) + QStringLiteral("</th>");
    }
    text += cells.join(u'\t') + u'\n';
    html += QStringLiteral("</tr>\n");
    for (int r : sourceRows) {
        cells.clear();
        html += QStringLiteral("<tr>");
        for (const GridColumn &c : columns) {
            const QString shown = displayedText(r, c.modelColumn);
            cells << tsvCell(shown);
            html += QStringLiteral("<td>") + htmlEscaped(shown) + QStringLiteral("</td>");
        }
        text += cells.join(u'\t') + u'\n';
        html += QStringLiteral("</tr>\n");
    }
    html += QStringLiteral("</table></body></html>");
    auto *mime = new QMimeData;
    mime->setText(text);
    mime->setHtml(html);
    return mime;
}

void GridView::copySelection() const
{
    if (!m_dataSet || !m_dataSet->isActive())
        return;
    QList<int> rows = selectedSourceRows();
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
        m_selectionAnchor = m_dataSet ? m_dataSet->bookmarkOf(row) : 0;
        if (!m_dataSet || row != m_dataSet->currentRow()
            || !sel->isRowSelected(index.row(), index.parent())) {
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
        guarded([&] { m_dataSet->moveTo(nearest); });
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
    sel->select(range, (modifiers & Qt::ControlModifier ? QItemSelectionModel::Select
                                                        : QItemSelectionModel::ClearAndSelect)
                           | rows);
}

// --- layout ----------------------------------------------------------------------------

void GridView::keepDesignedLayout()
{
    if (m_hasDesign)
        return;
    m_designedWidths = m_widths;
    m_designedOrder = m_order;
    m_designedVisible = m_visible;
    m_hasDesign = true;
}

GridLayoutState GridView::layoutState() const
{
    GridLayoutState state;
    if (!m_dataSet || m_header->count() != m_dataSet->fieldCount())
        return state;
    QStringList shown;
    for (const QString &v : m_visible)
        shown << v.toLower();
    for (int v = 0; v < m_header->count(); ++v) {
        const int logical = m_header->logicalIndex(v);
        const QString name = m_dataSet->field(logical).name;
        const int width = m_header->isSectionHidden(logical)
                              ? m_widths.value(name.toLower(), m_header->defaultSectionSize())
                              : m_header->sectionSize(logical);
        state.columns.append({name, width, shown.isEmpty() || shown.contains(name.toLower())});
    }
    state.grouped = groupedColumns();
    return state;
}

void GridView::applyLayoutState(const GridLayoutState &state)
{
    keepDesignedLayout();
    if (!m_dataSet)
        return;
    QStringList designedShown;
    for (const QString &v : std::as_const(m_designedVisible))
        designedShown << v.toLower();
    QStringList order, visible;
    QHash<QString, int> widths = m_widths;
    for (const GridLayoutState::Column &c : state.columns) {
        const int index = columnIndex(c.name);
        if (index < 0)
            continue; // a column this version does not have
        const QString name = m_dataSet->field(index).name;
        if (order.contains(name))
            continue;
        order << name;
        if (c.width >= 8)
            widths.insert(name.toLower(), c.width);
        if (c.visible)
            visible << name;
    }
    // Columns the layout does not know keep their designed place, after the others.
    for (int i = 0; i < m_dataSet->fieldCount(); ++i) {
        const QString name = m_dataSet->field(i).name;
        if (order.contains(name))
            continue;
        order << name;
        if (designedShown.isEmpty() || designedShown.contains(name.toLower()))
            visible << name;
    }
    if (visible.isEmpty())
        return; // nothing would show
    m_widths = widths;
    m_order = order;
    m_visible = visible;
    applyColumnLayout();
    groupBy(state.grouped);
    if (!m_findBar->text().isEmpty())
        applyFind();
}

void GridView::restoreDefaultLayout()
{
    keepDesignedLayout();
    m_widths = m_designedWidths;
    if (m_dataSet)
        for (int i = 0; i < m_dataSet->fieldCount(); ++i) // never sized: the header's default
            if (const QString name = m_dataSet->field(i).name.toLower(); !m_widths.contains(name))
                m_widths.insert(name, m_header->defaultSectionSize());
    m_order = m_designedOrder;
    m_visible = m_designedVisible;
    if (m_dataSet && m_designedOrder.size() < m_dataSet->fieldCount()) {
        // Columns outside the design go after it, in their own order.
        QStringList order = m_designedOrder;
        for (int i = 0; i < m_dataSet->fieldCount(); ++i)
            if (!order.contains(m_dataSet->field(i).name, Qt::CaseInsensitive))
                order << m_dataSet->field(i).name;
        m_order = order;
    }
    applyColumnLayout();
    groupBy({});
    if (!m_findBar->text().isEmpty())
        applyFind();
}

void GridView::hideColumn(const QString &column)
{
    if (!m_dataSet || columnIndex(column) < 0)
        return;
    keepDesignedLayout();
    QStringList visible = m_visible;
    if (visible.isEmpty())
        for (int i = 0; i < m_dataSet->fieldCount(); ++i)
            visible << m_dataSet->field(i).name;
    visible.removeIf([&](const QString &v) { return v.compare(column, Qt::CaseInsensitive) == 0; });
    if (visible.isEmpty())
        return;
    takeOrderFromHeader();
    m_visible = visible;
    applyColumnLayout();
    if (!m_findBar->text().isEmpty())
        applyFind();
}

void GridView::showColumn(const QString &column)
{
    const int index = columnIndex(column);
    if (!m_dataSet || index < 0 || m_visible.isEmpty()
        || m_visible.contains(m_dataSet->field(index).name, Qt::CaseInsensitive))
        return;
    keepDesignedLayout();
    takeOrderFromHeader();
    m_visible << m_dataSet->field(index).name;
    applyColumnLayout();
    if (!m_findBar->text().isEmpty())
        applyFind();
}

void GridView::showHeaderMenu(const QPoint &pos)
{
    if (!m_dataSet)
        return;
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("headerMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const int logical = m_header->logicalIndexAt(pos);
    if (logical >= 0 && visibleColumns().size() > 1) {
        const QString name = m_dataSet->field(logical).name;
        connect(menu->addAction(QStringLiteral("Ascunde coloana \"%1\"").arg(name)), &QAction::triggered, this,
                [this, name] { hideColumn(name); });
    }
    QMenu *show = menu->addMenu(QStringLiteral("Arata coloana"));
    const QList<int> grouped = m_presentation->groupColumns();
    for (int c = 0; c < m_dataSet->fieldCount(); ++c) {
        if (!m_header->isSectionHidden(c) || grouped.contains(c))
            continue;
        const QString name = m_dataSet->field(c).name;
        connect(show->addAction(name), &QAction::triggered, this, [this, name] { showColumn(name); });
    }
    show->setEnabled(!show->isEmpty());
    menu->addSeparator();
    connect(menu->addAction(QStringLiteral("Revino la aranjarea initiala")), &QAction::triggered, this,
            &GridView::restoreDefaultLayout);
    menu->popup(m_header->viewport()->mapToGlobal(pos));
}

void GridView::addRowAction(QAction *action)
{
    m_view->addAction(action);
}
