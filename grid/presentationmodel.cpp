#include "grid/presentationmodel.h"

#include "data/columns.h"
#include "data/dataset.h"
#include "data/datasetmodel.h"
#include "data/error.h"
#include "data/wait.h"
#include "grid/columnindex.h"
#include "grid/roworder.h"
#include "grid/stylesheet.h"
#include "grid/stylesheets.h"
#include "grid/textfold.h"

#include <QBrush>
#include <algorithm>
#include <functional>
#include <numeric>

namespace {
// Thrown from a checkpoint when the settings changed meanwhile (a key typed
// into the filter row while it works): the work starts again with them.
struct Restart
{
};

// Data rows under a group: its leaves lie next to each other in presented
// order, so the ordinals of its first and last leaf tell.
int rowsUnder(const GroupTree::Node *group)
{
    const GroupTree::Node *first = group;
    const GroupTree::Node *last = group;
    while (!first->isLeaf())
        first = first->children.front().get();
    while (!last->isLeaf())
        last = last->children.back().get();
    return last->offset + int(last->rows.size()) - first->offset;
}

Error cancelled()
{
    return Error(QStringLiteral("Operatia a fost anulata."))
        .setInterrupted(Error::Interrupted::ByUser)
        .setQuiet(true);
}
} // namespace

PresentationModel::PresentationModel(QObject *parent) : QAbstractItemModel(parent) {}

namespace {
int g_piecesFrom = 200000;
}

int PresentationModel::piecesFrom()
{
    return g_piecesFrom;
}

void PresentationModel::setPiecesFrom(int rows)
{
    g_piecesFrom = rows;
}

PresentationModel::~PresentationModel() = default;

DataSet *PresentationModel::dataSet() const
{
    return m_source ? m_source->dataSet() : nullptr;
}

int PresentationModel::sourceRowCount() const
{
    return m_source ? m_source->rowCount() : 0;
}

void PresentationModel::setSourceModel(DataSetModel *source)
{
    if (m_source)
        disconnect(m_source, nullptr, this, nullptr);
    m_source = source;
    if (source) {
        connect(source, &QAbstractItemModel::modelReset, this, &PresentationModel::sourceReset);
        connect(source, &QAbstractItemModel::rowsInserted, this,
                &PresentationModel::sourceRowsInserted);
        connect(source, &QAbstractItemModel::rowsRemoved, this,
                &PresentationModel::sourceRowsRemoved);
        connect(source, &QAbstractItemModel::dataChanged, this,
                &PresentationModel::sourceDataChanged);
    }
    m_filterRowTexts.clear();
    m_conditions.clear();
    m_groupColumns.clear();
    m_findText.clear();
    m_findNeedle.clear();
    m_findColumns.clear();
    m_sortColumn = -1;
    sourceReset();
}

// --- filtering, sorting, grouping ------------------------------------------

void PresentationModel::rebuildOrRestore(const QString &waitText,
                                         const std::function<void()> &restore)
{
    // What the user asked for runs with the windows painting and can be
    // cancelled; a cancel puts the settings back and leaves the rows as
    // they were shown.
    if (m_wait) {
        // Asked again from the events handled while working (a timer): the
        // new settings are taken up once the work in hand is done.
        m_rebuildAgain = true;
        return;
    }
    Wait wait(waitText);
    m_wait = &wait;
    try {
        for (bool again = true; again;) {
            m_rebuildAgain = false;
            try {
                rebuild();
                again = m_rebuildAgain;
            } catch (const Restart &) {
                again = true;
            }
        }
    } catch (...) {
        m_wait = nullptr;
        m_rebuildAgain = false;
        restore();
        throw;
    }
    m_wait = nullptr;
}

void PresentationModel::checkpoint() const
{
    if (m_wait && !m_wait->poll())
        throw cancelled();
    // What is worked out for the old settings is of no use: start again.
    // Not while a column is being read and indexed, which they do not change.
    if (m_wait && m_rebuildAgain && m_restartable)
        throw Restart();
    // The rows are in; a cancel meanwhile is for the reads still to come.
    if (m_readWait)
        m_readWait->poll();
}

void PresentationModel::setFilterRowText(int column, const QString &text)
{
    if (column < 0 || column >= columnCount())
        return;
    const QStringList before = m_filterRowTexts;
    while (m_filterRowTexts.size() <= column)
        m_filterRowTexts << QString();
    if (m_filterRowTexts[column] == text)
        return;
    m_filterRowTexts[column] = text;
    rebuildOrRestore(QStringLiteral("Se filtreaza randurile\u2026"),
                     [&] { m_filterRowTexts = before; });
}

QString PresentationModel::filterRowText(int column) const
{
    return m_filterRowTexts.value(column);
}

bool PresentationModel::hasFilterRowConditions() const
{
    return std::any_of(m_filterRowTexts.begin(), m_filterRowTexts.end(),
                       [](const QString &t) { return !t.isEmpty(); });
}

void PresentationModel::setConditions(const QList<FilterCondition> &conditions)
{
    // Read every operand before anything changes.
    for (const FilterCondition &c : conditions)
        if (c.column >= 0 && c.column < columnCount())
            CellPredicate(c.op, c.operand, dataSet()->field(c.column).kind);
    const QList<FilterCondition> before = m_conditions;
    m_conditions = conditions;
    rebuildOrRestore(QStringLiteral("Se filtreaza randurile\u2026"),
                     [&] { m_conditions = before; });
}

void PresentationModel::sort(int column, Qt::SortOrder order)
{
    if (column >= columnCount())
        column = -1;
    const int beforeColumn = m_sortColumn;
    const Qt::SortOrder beforeOrder = m_sortOrder;
    const bool beforeValid = m_orderValid;
    m_sortColumn = column;
    m_sortOrder = order;
    m_orderValid = false;
    // The view asks for this from a signal: nothing may be thrown back
    // through it. Only a cancel can stop a sort, and a cancel is quiet.
    try {
        rebuildOrRestore(QStringLiteral("Se sorteaza randurile\u2026"), [&] {
            m_sortColumn = beforeColumn;
            m_sortOrder = beforeOrder;
            m_orderValid = beforeValid;
        });
    } catch (const Error &) {
        emit sortCancelled();
    }
}

void PresentationModel::setGroupColumns(const QList<int> &columns)
{
    QList<int> valid;
    for (int c : columns)
        if (c >= 0 && c < columnCount() && !valid.contains(c))
            valid << c;
    const QList<int> before = m_groupColumns;
    m_groupColumns = valid;
    rebuildOrRestore(QStringLiteral("Se grupeaza randurile\u2026"),
                     [&] { m_groupColumns = before; });
}

void PresentationModel::setFindText(const QString &text, const QList<int> &columns)
{
    QList<int> valid;
    for (int c : columns)
        if (c >= 0 && c < columnCount() && !valid.contains(c))
            valid << c;
    const QString needle = foldForFind(text);
    if (needle == m_findNeedle && valid == m_findColumns && text == m_findText)
        return;
    const bool changed = needle != m_findNeedle || (!needle.isEmpty() && valid != m_findColumns);
    const QString beforeText = m_findText, beforeNeedle = m_findNeedle;
    const QList<int> beforeColumns = m_findColumns;
    m_findText = text;
    m_findNeedle = needle;
    m_findColumns = valid;
    if ((valid.isEmpty() || needle.isEmpty()) && !m_wait) {
        // The bar is closed or empty: what find kept is let go.
        m_found.release();
        m_findScan.clear();
    }
    if (changed)
        rebuildOrRestore(QStringLiteral("Se cauta textul\u2026"), [&] {
            m_findText = beforeText;
            m_findNeedle = beforeNeedle;
            m_findColumns = beforeColumns;
        });
}

void PresentationModel::setStyleSheetData(const GridStyleSheet *sheet)
{
    m_sheet = sheet;
    if (rowCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

ColumnIndex &PresentationModel::index(int column, bool texts) const
{
    ColumnIndex &c = m_indexes.of(*dataSet(), column, [this] { checkpoint(); });
    if (texts)
        c.prepareTexts();
    return c;
}

ColumnIndex &PresentationModel::rankedIndex(int column) const
{
    ColumnIndex &c = index(column);
    c.prepareRanks([this] { checkpoint(); });
    return c;
}

void PresentationModel::releaseUnusedIndexes()
{
    m_indexes.releaseUnused([this](int col) {
        return col == m_sortColumn || m_groupColumns.contains(col)
               || !m_filterRowTexts.value(col).isEmpty()
               || std::any_of(m_conditions.begin(), m_conditions.end(),
                              [&](const FilterCondition &f) { return f.column == col; });
    });
}

std::vector<int> PresentationModel::computeOrder() const
{
    std::vector<int> order;
    if (m_sortColumn < 0 || !dataSet())
        return order;
    const ColumnIndex &c = rankedIndex(m_sortColumn);
    order.resize(size_t(sourceRowCount()));
    std::iota(order.begin(), order.end(), 0);
    sortByRank(order, c.topRank(), [&](int r) { return c.rank(size_t(r)); },
               m_sortOrder == Qt::DescendingOrder);
    return order;
}

void PresentationModel::prepareFilters(bool verdicts) const
{
    m_filters.clear();
    const DataSet *ds = dataSet();
    if (!ds)
        return;
    std::vector<FieldKind> kinds;
    for (int c = 0; c < columnCount(); ++c)
        kinds.push_back(ds->field(c).kind);
    m_filters.prepare(
        m_filterRowTexts, m_conditions, kinds,
        [this](int column, bool texts) -> const ColumnIndex & { return index(column, texts); },
        verdicts);
}

std::vector<char> PresentationModel::scanFind()
{
    // Other columns: what was found in the old ones does not narrow.
    if (m_findScan.prepare(*dataSet(), m_findColumns, m_findNeedle))
        m_found.clear();
    return m_findScan.scan(m_found.candidates(m_findNeedle, size_t(sourceRowCount())),
                           [this](qint64 done, qint64 total) {
                               if (m_wait)
                                   m_wait->setProgress(done, total);
                               checkpoint();
                           });
}

bool PresentationModel::passes(int r) const
{
    if (r == m_pinned)
        return true;
    // The row being edited stays in sight until it is posted or dropped.
    if (const DataSet *ds = dataSet(); ds && ds->isEditing() && ds->currentRow() == r)
        return true;
    if (!m_findNeedle.isEmpty() && !m_found.holds(r))
        return false;
    return m_filters.passes(r);
}

void PresentationModel::rebuild()
{
    // Everything is worked out before the model announces a change, so that
    // a cancel (or a failure) part way leaves the rows shown as they were.
    std::vector<int> rows;
    std::vector<int> order;
    const bool newOrder = !m_orderValid;
    std::vector<char> findRows;
    GroupTree tree;
    bool swapped = false;
    m_restartable = false;
    try {
        if (dataSet()) {
            if (newOrder)
                order = computeOrder();
            const std::vector<int> &sorted = newOrder ? order : m_order;
            prepareFilters(true);
            m_restartable = true;
            if (!m_findNeedle.isEmpty())
                findRows = scanFind();
            // passes() reads the find's rows from the member.
            m_found.rows.swap(findRows);
            swapped = true;
            const int n = sourceRowCount();
            const bool filtering = m_filters.isActive() || !m_findNeedle.isEmpty();
            rows.reserve(filtering ? size_t(n) / 4 : size_t(n));
            {
                if (sorted.empty()) {
                    for (int r = 0; r < n; ++r) {
                        if ((r & 0xFFFF) == 0xFFFF)
                            checkpoint();
                        if (!filtering || passes(r))
                            rows.push_back(r);
                    }
                } else {
                    for (size_t i = 0; i < sorted.size(); ++i) {
                        if ((i & 0xFFFF) == 0xFFFF)
                            checkpoint();
                        const int r = sorted[i];
                        if (!filtering || passes(r))
                            rows.push_back(r);
                    }
                }
            }
            m_filters.clear();
        }
        tree = buildTree(std::move(rows));
    } catch (...) {
        m_restartable = false;
        m_filters.clear();
        if (swapped)
            m_found.rows.swap(findRows);
        throw;
    }
    m_restartable = false;
    beginResetModel();
    if (newOrder) {
        m_order.swap(order);
        m_orderValid = true;
    }
    m_found.needle = m_findNeedle;
    m_tree = std::move(tree);
    m_tree.index(sourceRowCount());
    releaseUnusedIndexes();
    endResetModel();
}

GroupTree PresentationModel::buildTree(std::vector<int> rows) const
{
    std::vector<GroupTree::Level> levels;
    if (dataSet())
        for (int column : std::as_const(m_groupColumns))
            levels.push_back({&rankedIndex(column), dataSet()->field(column).name,
                              dataSet()->field(column).kind});
    return GroupTree::build(std::move(rows), levels, [this] { checkpoint(); });
}

// --- positions ---------------------------------------------------------------

int PresentationModel::presentedRowCount() const
{
    return m_tree.presentedRowCount();
}

int PresentationModel::ordinalOf(int sourceRow) const
{
    return m_tree.ordinalOf(sourceRow);
}

int PresentationModel::sourceRowAt(int ordinal) const
{
    return m_tree.sourceRowAt(ordinal);
}

QModelIndex PresentationModel::indexOfSourceRow(int sourceRow, int column) const
{
    Node *leaf = m_tree.leafOf(sourceRow);
    if (!leaf)
        return {};
    return createIndex(m_tree.slotOf(sourceRow), column, leaf);
}

int PresentationModel::sourceRow(const QModelIndex &index) const
{
    if (!index.isValid() || index.model() != this)
        return -1;
    const Node *n = static_cast<Node *>(index.internalPointer());
    if (!n->isLeaf() || index.row() >= int(n->rows.size()))
        return -1;
    return n->rows[size_t(index.row())];
}

bool PresentationModel::isGroupRow(const QModelIndex &index) const
{
    return index.isValid() && !static_cast<Node *>(index.internalPointer())->isLeaf();
}

Value PresentationModel::groupValue(const QModelIndex &index) const
{
    const Node *n = index.isValid() ? static_cast<Node *>(index.internalPointer()) : nullptr;
    if (!n || n->isLeaf() || index.row() >= int(n->children.size()))
        return {};
    return n->children[size_t(index.row())]->key;
}

// --- item model ------------------------------------------------------------------

PresentationModel::Node *PresentationModel::nodeOf(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return m_tree.root();
    if (parent.column() != 0)
        return nullptr;
    Node *p = static_cast<Node *>(parent.internalPointer());
    if (p->isLeaf() || parent.row() >= int(p->children.size()))
        return nullptr;
    return p->children[size_t(parent.row())].get();
}

QModelIndex PresentationModel::indexOfNode(Node *node) const
{
    if (!node || node == m_tree.root())
        return {};
    return createIndex(node->row, 0, node->parent);
}

QModelIndex PresentationModel::index(int row, int column, const QModelIndex &parent) const
{
    Node *n = nodeOf(parent);
    if (!n || row < 0 || column < 0 || column >= columnCount() || row >= n->count())
        return {};
    return createIndex(row, column, n);
}

QModelIndex PresentationModel::parent(const QModelIndex &child) const
{
    if (!child.isValid())
        return {};
    return indexOfNode(static_cast<Node *>(child.internalPointer()));
}

int PresentationModel::rowCount(const QModelIndex &parent) const
{
    const Node *n = nodeOf(parent);
    return n ? n->count() : 0;
}

int PresentationModel::columnCount(const QModelIndex &) const
{
    return m_source ? m_source->columnCount() : 0;
}

bool PresentationModel::hasChildren(const QModelIndex &parent) const
{
    return rowCount(parent) > 0;
}

QVariant PresentationModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || !m_source)
        return {};
    const Node *n = static_cast<Node *>(index.internalPointer());
    const GridStyle *style = nullptr;
    if (!n->isLeaf()) {
        if (index.row() >= int(n->children.size()))
            return {};
        if (m_sheet)
            style = &m_sheet->group;
        // The count is for the eye; the plain text names the group.
        if (index.column() == 0 && (role == Qt::DisplayRole || role == Qt::EditRole)) {
            const Node *group = n->children[size_t(index.row())].get();
            const QString text = m_tree.text(group);
            if (role == Qt::EditRole)
                return text;
            const QString count = QStringLiteral("(%1)").arg(rowsUnder(group));
            return text.endsWith(u' ') ? text + count : text + u' ' + count; // "town: (2)" for nulls
        }
    } else {
        if (index.row() >= int(n->rows.size()))
            return {};
        const int r = n->rows[size_t(index.row())];
        if (m_sheet) {
            const GridStyle &alt = ((n->offset + index.row()) % 2 == 0) ? m_sheet->contentEven
                                                                        : m_sheet->contentOdd;
            style = &alt;
            // Attributes the alternating style leaves unset come from the content style.
            if (role == Qt::BackgroundRole && !alt.background)
                style = &m_sheet->content;
            if (role == Qt::ForegroundRole && !alt.textColor)
                style = &m_sheet->content;
            if (role == Qt::FontRole && !alt.font)
                style = &m_sheet->content;
        }
        if (role != Qt::BackgroundRole && role != Qt::ForegroundRole && role != Qt::FontRole)
            return r < 0 ? QVariant() : m_source->data(m_source->index(r, index.column()), role);
    }
    if (style) {
        if (role == Qt::BackgroundRole && style->background)
            return QBrush(*style->background);
        if (role == Qt::ForegroundRole && style->textColor)
            return QBrush(*style->textColor);
        if (role == Qt::FontRole && style->font)
            return displayFont(*style->font);
    }
    return {};
}

bool PresentationModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    const int r = sourceRow(index);
    if (r < 0 || !m_source)
        return false;
    return m_source->setData(m_source->index(r, index.column()), value, role);
}

QVariant PresentationModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (m_source && orientation == Qt::Horizontal)
        return m_source->headerData(section, orientation, role);
    return {};
}

Qt::ItemFlags PresentationModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    const int r = sourceRow(index);
    if (r < 0 || !m_source)
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    return m_source->flags(m_source->index(r, index.column()));
}

size_t PresentationModel::memoryUsage() const
{
    size_t bytes = m_tree.memoryUsage() + m_order.capacity() * sizeof(int) + m_found.rows.capacity()
                   + m_findScan.memoryUsage() + m_indexes.memoryUsage();
    return bytes;
}

// --- following the source ---------------------------------------------------------

void PresentationModel::sourceReset()
{
    m_indexes.clear();
    m_found.clear();
    m_findScan.clear();
    m_pinned = -1;
    m_orderValid = false;
    if (m_filterRowTexts.size() > columnCount())
        m_filterRowTexts = m_filterRowTexts.mid(0, columnCount());
    // Rows read again under a wait ("Cauta"): at a million rows working the
    // settings out again takes a while, so the windows are served between
    // pieces, showing no rows meanwhile rather than the old read's.
    Wait *wait = m_wait ? nullptr : Wait::current();
    if (!wait || sourceRowCount() < piecesFrom()) {
        rebuild();
        return;
    }
    beginResetModel();
    m_tree = GroupTree();
    endResetModel();
    m_readWait = wait;
    try {
        rebuild();
    } catch (...) {
        m_readWait = nullptr;
        throw;
    }
    m_readWait = nullptr;
}

void PresentationModel::refindRow(int r)
{
    // A changed or new row is looked at again; the rest keep what was found.
    if (m_findNeedle.isEmpty() || m_found.rows.empty() || size_t(r) >= m_found.rows.size())
        return;
    if (m_findScan.prepare(*dataSet(), m_findColumns, m_findNeedle))
        m_found.clear();
    if (m_found.rows.size() != size_t(sourceRowCount()))
        return;
    m_found.rows[size_t(r)] = m_findScan.holds(r) ? 1 : 0;
}

void PresentationModel::sourceRowsInserted(const QModelIndex &, int first, int last)
{
    const int count = last - first + 1;
    m_indexes.rowsInserted(size_t(first), size_t(last));
    if (m_found.rowsInserted(first, count))
        for (int r = first; r <= last; ++r)
            refindRow(r);
    m_tree.rowsInserted(first, count);
    RowOrder::rowsInserted(m_order, first, last);
    if (m_pinned >= first)
        m_pinned += count;

    // A new row shows next to its neighbour in the data set, whatever the filter.
    if (dataSet()->state() == DataSet::State::Insert)
        m_pinned = first;
    Node *leaf = nullptr;
    int slot = -1;
    if (Node *after = m_tree.leafOf(last + 1)) {
        leaf = after;
        slot = m_tree.slotOf(last + 1);
    } else if (Node *before = m_tree.leafOf(first - 1)) {
        leaf = before;
        slot = m_tree.slotOf(first - 1) + 1;
    } else if (m_tree.root()->isLeaf() && !m_tree.grouped()) {
        leaf = m_tree.root();
        slot = int(leaf->rows.size());
    }
    if (!leaf) {
        rebuild();
        return;
    }
    beginInsertRows(indexOfNode(leaf), slot, slot + count - 1);
    for (int i = 0; i < count; ++i)
        leaf->rows.insert(leaf->rows.begin() + slot + i, first + i);
    m_tree.index(sourceRowCount());
    endInsertRows();
}

void PresentationModel::removePresented(int sourceRow)
{
    Node *leaf = m_tree.leafOf(sourceRow);
    if (!leaf)
        return;
    const int slot = m_tree.slotOf(sourceRow);
    if (leaf != m_tree.root() && leaf->rows.size() == 1) {
        // The group would be left empty.
        leaf->rows[size_t(slot)] = -1;
        rebuild();
        return;
    }
    beginRemoveRows(indexOfNode(leaf), slot, slot);
    leaf->rows.erase(leaf->rows.begin() + slot);
    m_tree.index(sourceRowCount());
    endRemoveRows();
}

void PresentationModel::sourceRowsRemoved(const QModelIndex &, int first, int last)
{
    const int count = last - first + 1;
    // Renumber first, marking the removed rows, so that nothing presented
    // points at a wrong row while the removal is announced.
    std::vector<Node *> gone;
    for (int r = first; r <= last; ++r)
        if (Node *leaf = m_tree.leafOf(r))
            gone.push_back(leaf);
    m_tree.rowsRemoved(first, last);
    RowOrder::rowsRemoved(m_order, first, last);
    m_indexes.rowsRemoved(size_t(first), size_t(last));
    m_found.rowsRemoved(first, last);
    if (m_pinned > last)
        m_pinned -= count;
    else if (m_pinned >= first)
        m_pinned = -1;

    bool needRebuild = false;
    for (Node *leaf : gone) {
        if (leaf != m_tree.root()
            && std::all_of(leaf->rows.begin(), leaf->rows.end(), [](int r) { return r < 0; })) {
            needRebuild = true;
            continue;
        }
        auto it = std::find(leaf->rows.begin(), leaf->rows.end(), -1);
        const int s = int(it - leaf->rows.begin());
        beginRemoveRows(indexOfNode(leaf), s, s);
        leaf->rows.erase(it);
        endRemoveRows();
    }
    if (needRebuild) {
        rebuild();
        return;
    }
    m_tree.index(sourceRowCount());
}

void PresentationModel::sourceDataChanged(const QModelIndex &topLeft,
                                          const QModelIndex &bottomRight)
{
    DataSet *ds = dataSet();
    if (!ds)
        return;
    for (int r = topLeft.row(); r <= bottomRight.row(); ++r) {
        if (m_indexes.rowChanged(size_t(r), m_sortColumn))
            m_orderValid = false;
        refindRow(r);
        const bool editingThis = ds->isEditing() && ds->currentRow() == r;
        if (!editingThis) {
            // Posted or cancelled: the row meets the filter and groups again.
            if (m_pinned == r)
                m_pinned = -1;
            const bool inItsGroup = m_tree.inItsGroup(r, [this](int level, int row) {
                return index(m_groupColumns[level]).value(size_t(row));
            });
            if (!inItsGroup) {
                rebuild();
                return;
            }
            if (m_tree.leafOf(r)) {
                prepareFilters(false);
                const bool ok = passes(r);
                m_filters.clear();
                if (!ok) {
                    removePresented(r);
                    continue;
                }
            }
        }
        const QModelIndex first = indexOfSourceRow(r, 0);
        if (first.isValid())
            emit dataChanged(first, indexOfSourceRow(r, columnCount() - 1));
    }
}
