/*
 * Turns the settings into the rows a grid shows. workOut computes the sort order when it is
 * invalid, prepares the filters, runs the find scan and builds the group tree. take then installs
 * the new order and records the needle. Column indexes, find data and the sort order persist
 * across passes and follow the source through sourceReset, rowsInserted, rowsRemoved and
 * rowChanged. Poll may throw to abort long work, and workOut swaps back the found rows before
 * rethrowing.
 */
#include "grid/rowpresenter.h"

#include "data/columns.h"
#include "data/dataset.h"
#include "data/datasetmodel.h"
#include "grid/roworder.h"

#include <algorithm>
#include <numeric>

RowPresenter::RowPresenter(Poll poll, Progress progress)
    : m_poll(std::move(poll)), m_progress(std::move(progress))
{
}

void RowPresenter::setSource(const DataSetModel *source)
{
    m_source = source;
    // A new source starts from default settings.
    settings = Settings();
}

DataSet *RowPresenter::dataSet() const
{
    return m_source ? m_source->dataSet() : nullptr;
}

int RowPresenter::sourceRowCount() const
{
    return m_source ? m_source->rowCount() : 0;
}

ColumnIndex &RowPresenter::index(int column, bool texts) const
{
    // Indexes are cached per column in m_indexes; dataSet() is dereferenced, so a source must be
    // set.
    ColumnIndex &c = m_indexes.of(*dataSet(), column, m_poll);
    if (texts)
        c.prepareTexts();
    return c;
}

ColumnIndex &RowPresenter::rankedIndex(int column) const
{
    ColumnIndex &c = index(column);
    c.prepareRanks(m_poll);
    return c;
}

void RowPresenter::releaseUnusedIndexes()
{
    // Keeps only the indexes of columns the settings still use: sort, group, a non-empty
    // filter-row text or a builder condition.
    m_indexes.releaseUnused([this](int col) {
        return col == settings.sortColumn || settings.groupColumns.contains(col)
               || !settings.filterRowTexts.value(col).isEmpty()
               || std::any_of(settings.conditions.begin(), settings.conditions.end(),
                              [&](const FilterCondition &f) { return f.column == col; });
    });
}

std::vector<int> RowPresenter::computeOrder() const
{
    std::vector<int> order;
    if (settings.sortColumn < 0 || !dataSet())
        return order;
    const ColumnIndex &c = rankedIndex(settings.sortColumn);
    // Starts from the identity 0..n-1 and reorders it by the column's ranks, with descending
    // passed as a flag.
    order.resize(size_t(sourceRowCount()));
    std::iota(order.begin(), order.end(), 0);
    sortByRank(order, c.topRank(), [&](int r) { return c.rank(size_t(r)); },
               settings.sortOrder == Qt::DescendingOrder);
    return order;
}

void RowPresenter::prepareFilters(bool verdicts) const
{
    m_filters.clear();
    const DataSet *ds = dataSet();
    if (!ds)
        return;
    // One kind per model column, in column order, handed to the filter pass.
    std::vector<FieldKind> kinds;
    for (int c = 0; c < m_source->columnCount(); ++c)
        kinds.push_back(ds->fields().at(c).kind);
    m_filters.prepare(
        settings.filterRowTexts, settings.conditions, kinds,
        [this](int column, bool texts) -> const ColumnIndex & { return index(column, texts); },
        verdicts);
}

std::vector<char> RowPresenter::scanFind()
{
    // Other columns: what was found in the old ones does not narrow.
    if (m_findScan.prepare(*dataSet(), settings.findColumns, settings.findNeedle))
        m_found.clear();
    // Progress is reported and poll called from inside the scan, so a throw from poll aborts it.
    return m_findScan.scan(m_found.candidates(settings.findNeedle, size_t(sourceRowCount())),
                           [this](qint64 done, qint64 total) {
                               m_progress(done, total);
                               m_poll();
                           });
}

int RowPresenter::editedRow() const
{
    const DataSet *ds = dataSet();
    return ds && ds->isEditing() ? ds->currentRow() : -1;
}

bool RowPresenter::passes(int r) const
{
    return passes(r, editedRow());
}

bool RowPresenter::passes(int r, int edited) const
{
    // The row being edited stays in sight until it is posted or dropped.
    if (r == m_pinned || r == edited)
        return true;
    // With a needle, a row must be among those found before the filters are asked.
    if (!settings.findNeedle.isEmpty() && !m_found.holds(r))
        return false;
    return m_filters.passes(r);
}

std::vector<int> RowPresenter::passingRows(const std::vector<int> &sorted)
{
    std::vector<int> rows;
    const int n = sourceRowCount();
    // Without any filter or needle every row passes and passes() is skipped.
    const bool filtering = m_filters.isActive() || !settings.findNeedle.isEmpty();
    const int edited = editedRow();
    rows.reserve(filtering ? size_t(n) / 4 : size_t(n));
    if (sorted.empty()) {
        for (int r = 0; r < n; ++r) {
            // Every 65536 rows (low 16 bits all ones, e.g. r = 65535) poll gets a chance to abort.
            if ((r & 0xFFFF) == 0xFFFF)
                m_poll();
            if (!filtering || passes(r, edited))
                rows.push_back(r);
        }
    } else {
        for (size_t i = 0; i < sorted.size(); ++i) {
            if ((i & 0xFFFF) == 0xFFFF)
                m_poll();
            const int r = sorted[i];
            if (!filtering || passes(r, edited))
                rows.push_back(r);
        }
    }
    return rows;
}

RowPresenter::Outcome RowPresenter::workOut()
{
    Outcome out;
    // The order is recomputed only when invalid; otherwise the kept m_order is filtered.
    out.newOrder = !m_orderValid;
    std::vector<int> rows;
    std::vector<char> findRows;
    bool swapped = false;
    m_restartable = false;
    try {
        if (dataSet()) {
            if (out.newOrder)
                out.order = computeOrder();
            prepareFilters(true);
            // Restartable only once the order and filters are prepared: during find and filtering,
            // not while a column is read and ranked.
            m_restartable = true;
            if (!settings.findNeedle.isEmpty())
                findRows = scanFind();
            // passes() reads the find's rows from the member.
            m_found.rows.swap(findRows);
            swapped = true;
            rows = passingRows(out.newOrder ? out.order : m_order);
            m_filters.clear();
        }
        // Without a data set rows stays empty and the tree is built from nothing.
        out.tree = buildTree(std::move(rows));
    } catch (...) {
        m_restartable = false;
        m_filters.clear();
        if (swapped)
            m_found.rows.swap(findRows);
        throw;
    }
    m_restartable = false;
    return out;
}

GroupTree RowPresenter::take(Outcome &&outcome)
{
    if (outcome.newOrder) {
        // Only a new order replaces m_order; the needle is recorded alongside the found rows it
        // belongs to.
        m_order.swap(outcome.order);
        m_orderValid = true;
    }
    m_found.needle = settings.findNeedle;
    outcome.tree.index(sourceRowCount());
    // Released after the new settings are in use, dropping indexes only the old ones needed.
    releaseUnusedIndexes();
    return std::move(outcome.tree);
}

GroupTree RowPresenter::buildTree(std::vector<int> rows) const
{
    std::vector<GroupTree::Level> levels;
    if (dataSet())
        for (int column : std::as_const(settings.groupColumns))
            levels.push_back({&rankedIndex(column), dataSet()->fields().at(column).name,
                              dataSet()->fields().at(column).kind});
    return GroupTree::build(std::move(rows), levels, m_poll);
}

// --- following the source ---------------------------------------------------------

void RowPresenter::sourceReset()
{
    // After a reset every cached index, found row and scan is stale; the order is only marked
    // invalid so the next workOut recomputes it.
    m_indexes.clear();
    m_found.clear();
    m_findScan.clear();
    m_pinned = -1;
    m_orderValid = false;
    const int columns = m_source ? m_source->columnCount() : 0;
    // Filter texts beyond the new column count are dropped, e.g. 5 texts and 3 columns keep the
    // first 3.
    if (settings.filterRowTexts.size() > columns)
        settings.filterRowTexts = settings.filterRowTexts.mid(0, columns);
}

bool RowPresenter::makeFindLetters(size_t pieceRows)
{
    // Nothing to make without a needle or data set, which counts as made.
    if (settings.findNeedle.isEmpty() || !dataSet())
        return true;
    return m_findScan.makeLetters(size_t(sourceRowCount()), pieceRows);
}

void RowPresenter::releaseFind(bool columnsToo)
{
    m_found.release();
    if (columnsToo)
        m_findScan.clear();
}

void RowPresenter::refindRow(int r)
{
    // A changed or new row is looked at again; the rest keep what was found.
    if (settings.findNeedle.isEmpty() || m_found.rows.empty() || size_t(r) >= m_found.rows.size())
        return;
    // When the scan prepares anew, the old results are dropped and the size check below stops the
    // update.
    if (m_findScan.prepare(*dataSet(), settings.findColumns, settings.findNeedle))
        m_found.clear();
    if (m_found.rows.size() != size_t(sourceRowCount()))
        return;
    m_found.rows[size_t(r)] = m_findScan.foundIn(r);
}

void RowPresenter::rowsInserted(int first, int last)
{
    const int count = last - first + 1;
    // Indexes and the scan shift first so that refindRow reads the new rows at their new
    // positions.
    m_indexes.rowsInserted(size_t(first), size_t(last));
    m_findScan.rowsInserted(first, count);
    if (m_found.rowsInserted(first, count))
        for (int r = first; r <= last; ++r)
            refindRow(r);
    RowOrder::rowsInserted(m_order, first, last);
    // A pinned row at or after first moves by count, e.g. inserting 3 rows at 2 moves 5 to 8.
    if (m_pinned >= first)
        m_pinned += count;
}

void RowPresenter::rowsRemoved(int first, int last)
{
    RowOrder::rowsRemoved(m_order, first, last);
    m_indexes.rowsRemoved(size_t(first), size_t(last));
    m_found.rowsRemoved(first, last);
    m_findScan.rowsRemoved(first, last);
    // A pinned row after the removed range moves down, e.g. removing 2..4 moves 7 to 4; one inside
    // it is unpinned.
    if (m_pinned > last)
        m_pinned -= last - first + 1;
    else if (m_pinned >= first)
        m_pinned = -1;
}

void RowPresenter::rowChanged(int r)
{
    // When the index reports the change touches the sort column, the order is recomputed on the
    // next workOut.
    if (m_indexes.rowChanged(size_t(r), settings.sortColumn))
        m_orderValid = false;
    m_findScan.rowChanged(r);
    refindRow(r);
}

bool RowPresenter::stillPasses(int r) const
{
    // Filters are prepared for this one row with verdicts false, then cleared.
    prepareFilters(false);
    const bool ok = passes(r);
    m_filters.clear();
    return ok;
}

bool RowPresenter::inItsGroup(const GroupTree &tree, int r) const
{
    return tree.inItsGroup(r, [this](int level, int row) {
        // The row's value for the level's group column is read from that column's index.
        return index(settings.groupColumns[level]).value(size_t(row));
    });
}
