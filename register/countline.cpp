/*
 * Shows a grid's row counts and filter state in one line and offers to clear every filter. Three
 * free functions read the grid. clearGridFilters empties the filter row, the filter builder's
 * conditions and the find text. selectedRowCount counts what Delete would act on, working from the
 * selection's ranges, and gridFilterActive says whether any filter applies. CountLine listens to
 * the presentation model and to the view's selection model and gathers each burst of their signals
 * into one queued refresh, which rewrites the counts and shows the filter label and clear button
 * only while a filter applies.
 */
#include "register/countline.h"

#include "data/dataset.h"
#include "data/datasetmodel.h"
#include "desktop/desktop.h"
#include "grid/findcontroller.h"
#include "grid/gridview.h"
#include "grid/presentationmodel.h"
#include "grid/rowselection.h"
#include "grid/rowsync.h"

#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QToolButton>
#include <QTreeView>
#include <algorithm>
#include <vector>

void clearGridFilters(GridView &grid)
{
    DataSet *ds = grid.dataSet();
    PresentationModel *m = grid.presentationModel();
    // Each kind of filter is cleared only where it is set, so a grid without that kind is left
    // untouched; with no data set there are no fields, and the filter row is skipped.
    if (ds)
        for (int c = 0; c < ds->fields().count(); ++c)
            if (!m->filterRowText(c).isEmpty())
                grid.setFilterRowText(ds->fields().at(c).name, QString());
    if (!grid.filterConditions().isEmpty())
        grid.setFilterConditions({});
    if (!grid.finder()->text().isEmpty())
        grid.finder()->setText(QString());
}

int selectedRowCount(const GridView &grid)
{
    const DataSet *ds = grid.dataSet();
    // On a group row Delete acts on nothing, whatever else is highlighted.
    if (!ds || !ds->isActive() || ds->currentRow() < 0 || grid.rowSync()->isOnGroupRow())
        return 0;
    const PresentationModel *m = grid.presentationModel();
    const QItemSelectionModel *selection = grid.view()->selectionModel();
    // Counted from the ranges, never row by row: after Ctrl+A on a long list
    // one range holds every row. Ranges may overlap; each parent's are merged.
    QHash<QModelIndex, std::vector<std::pair<int, int>>> spans;
    // Ranges are grouped by parent, since rows under different parents are numbered from 0 each.
    for (const QItemSelectionRange &range : selection->selection())
        spans[range.parent()].emplace_back(range.top(), range.bottom());
    qint64 count = 0;
    for (auto it = spans.begin(); it != spans.end(); ++it) {
        std::vector<std::pair<int, int>> &rows = it.value();
        // Once sorted by top, spans that overlap or touch are merged: (0,4), (3,7), (9,9) become
        // 0-7 and 9-9, which counts 8 + 1 = 9 rows.
        std::sort(rows.begin(), rows.end());
        // front() is always there, since every key got at least one range.
        int top = rows.front().first;
        int bottom = rows.front().second;
        // The rows under one parent are all groups or all data rows.
        auto add = [&] {
            if (!m->isGroupRow(m->index(top, 0, it.key())))
                count += bottom - top + 1;
        };
        for (const auto &[from, to] : rows) {
            if (from > bottom + 1) {
                add();
                top = from;
            }
            bottom = qMax(bottom, to);
        }
        add();
    }
    // The highlight lost the current row: Delete acts on that row alone.
    const QModelIndex current = m->indexOfSourceRow(ds->currentRow());
    // A current row without a valid index in the presentation also gives 1.
    if (!current.isValid() || !RowSelection::isHighlighted(selection, current))
        return 1;
    return int(count);
}

bool gridFilterActive(const GridView &grid)
{
    const PresentationModel *m = grid.presentationModel();
    return m->hasFilterRowConditions() || !m->conditions().isEmpty() || !m->findText().isEmpty();
}

CountLine::CountLine(GridView *grid, QWidget *parent) : QWidget(parent), m_grid(grid)
{
    setObjectName(QStringLiteral("countLine"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 0, 0, 0);
    row->setSpacing(6);
    m_counts = new QLabel(this);
    m_counts->setObjectName(QStringLiteral("countLabel"));
    m_filter = new QLabel(QStringLiteral("filtru activ"), this);
    m_filter->setObjectName(QStringLiteral("filterLabel"));
    QFont bold = m_filter->font();
    bold.setBold(true);
    m_filter->setFont(bold);
    m_filter->setStyleSheet(QStringLiteral("color: maroon;"));
    m_clear = new QToolButton(this);
    m_clear->setObjectName(QStringLiteral("clearFilters"));
    m_clear->setText(QStringLiteral("Sterge filtrele"));
    m_clear->setToolTip(QStringLiteral("Arata din nou toate randurile: goleste randul de filtrare, "
                                       "conditiile de filtrare si cautarea"));
    m_clear->setAutoRaise(true);
    QFont link = m_clear->font();
    link.setUnderline(true);
    m_clear->setFont(link);
    m_clear->setCursor(Qt::PointingHandCursor);
    m_clear->setFocusPolicy(Qt::TabFocus);
    row->addWidget(m_counts);
    row->addWidget(m_filter);
    row->addWidget(m_clear);
    // The line is refreshed at once after clearing rather than through the queued refresh, so it
    // is current when the click returns.
    connect(m_clear, &QToolButton::clicked, this, [this] {
        guarded([this] { clearGridFilters(*m_grid); });
        refresh();
    });

    PresentationModel *m = grid->presentationModel();
    // These cover the shown and total counts (resets, layout changes, rows in and out); the
    // selection model's signals cover the selected count and the current row.
    connect(m, &QAbstractItemModel::modelReset, this, &CountLine::refreshLater);
    connect(m, &QAbstractItemModel::layoutChanged, this, &CountLine::refreshLater);
    connect(m, &QAbstractItemModel::rowsInserted, this, &CountLine::refreshLater);
    connect(m, &QAbstractItemModel::rowsRemoved, this, &CountLine::refreshLater);
    connect(grid->view()->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &CountLine::refreshLater);
    connect(grid->view()->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &CountLine::refreshLater);
    // The first count is taken at once, not queued, so the line is filled before it is first
    // shown.
    refresh();
}

void CountLine::refreshLater()
{
    // Selections and rebuilds come in bursts: counted once they settle.
    if (m_pending)
        return;
    m_pending = true;
    // The queued call runs once control is back in the event loop, after the signals of the
    // current burst; until then m_pending turns further calls away.
    QMetaObject::invokeMethod(this, &CountLine::refresh, Qt::QueuedConnection);
}

void CountLine::refresh()
{
    // Cleared first, so a signal that arrives during or after this count queues another one.
    m_pending = false;
    const DataSet *ds = m_grid->dataSet();
    const int total = ds && ds->isActive() ? ds->rows().count() : 0;
    const int shown = m_grid->presentationModel()->presentedRowCount();
    const int selected = selectedRowCount(*m_grid);
    m_counts->setText(
        QStringLiteral("Randuri: %1 din %2, selectate: %3").arg(shown).arg(total).arg(selected));
    const bool filtered = gridFilterActive(*m_grid);
    m_filter->setVisible(filtered);
    m_clear->setVisible(filtered);
}

QString CountLine::text() const
{
    QString line = m_counts->text();
    // isHidden follows refresh's setVisible even while the line itself is not on screen, when
    // isVisible would be false.
    if (!m_filter->isHidden())
        line += QStringLiteral(", ") + m_filter->text();
    return line;
}
