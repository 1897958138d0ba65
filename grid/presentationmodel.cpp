#include "grid/presentationmodel.h"

#include "data/dataset.h"
#include "data/datasetmodel.h"
#include "grid/stylesheet.h"
#include "grid/stylesheets.h"
#include "grid/textfold.h"

#include <QBrush>
#include <QHash>
#include <map>
#include <algorithm>
#include <cstring>
#include <functional>
#include <numeric>

struct PresentationModel::Node
{
    Node *parent = nullptr;
    int row = 0;       // position under the parent
    QString text;      // group row text
    Value key;         // grouped value
    std::vector<std::unique_ptr<Node>> children; // groups
    std::vector<int> rows;                       // data rows (leaves only)
    int offset = 0;    // ordinal of the first data row

    bool isLeaf() const { return children.empty(); }
    int count() const { return isLeaf() ? int(rows.size()) : int(children.size()); }
};

// A column as the presentation needs it: each row's value as an id into
// the column's distinct values, so that a filter tests each distinct value
// once, and sort and group compare small integer ranks. Equal values read
// from the server share an id; an edited or new row gets an id of its own.
struct PresentationModel::ColumnCache
{
    std::vector<quint32> ids;   // per source row: 0 for null, else 1 + index into values
    std::vector<Value> values;  // distinct values
    std::vector<QString> texts; // display texts of the values; only for non-text kinds
    std::vector<quint32> ranks; // per id: order on screen, equal values equal rank, null 0
    std::vector<QString> folded; // display texts folded for the find bar
    std::vector<char> found;     // per id: whether its folded text holds foundNeedle
    std::vector<quint32> foundIds; // the ids found
    QString foundNeedle;
    bool hasTexts = false;
    bool hasFolded = false;
    bool hasRanks = false;
    bool textKind = false;
    quint64 lastUse = 0;

    const Value &value(int row) const
    {
        static const Value null;
        const quint32 id = ids[size_t(row)];
        return id ? values[id - 1] : null;
    }
    QStringView text(quint32 id) const
    {
        if (!id)
            return {};
        if (textKind) {
            const Value &v = values[id - 1];
            return v.is<QString>() ? QStringView(v.get<QString>()) : QStringView();
        }
        return hasTexts ? QStringView(texts[id - 1]) : QStringView();
    }
    quint32 rank(int row) const { return ranks[ids[size_t(row)]]; }
    void prepareFound(const QString &needle)
    {
        if (!hasFolded) {
            folded.resize(values.size());
            for (size_t i = 0; i < values.size(); ++i)
                folded[i] = foldForFind(text(quint32(i + 1)));
            hasFolded = true;
        }
        if (needle.isEmpty())
            return;
        if (needle == foundNeedle && found.size() == values.size() + 1)
            return;
        // Typing on narrows what matched before: only those are looked at again.
        const bool narrowing = !foundNeedle.isEmpty() && found.size() == values.size() + 1
                               && needle.contains(foundNeedle);
        const QStringView n(needle);
        if (narrowing) {
            std::vector<quint32> kept;
            for (quint32 id : foundIds) {
                if (QStringView(folded[id - 1]).contains(n))
                    kept.push_back(id);
                else
                    found[id] = 0;
            }
            foundIds.swap(kept);
        } else {
            found.assign(values.size() + 1, 0);
            foundIds.clear();
            for (size_t i = 0; i < values.size(); ++i) {
                if (QStringView(folded[i]).contains(n)) {
                    found[i + 1] = 1;
                    foundIds.push_back(quint32(i + 1));
                }
            }
        }
        foundNeedle = needle;
    }
    quint32 add(const Value &v)
    {
        if (v.isNull())
            return 0;
        values.push_back(v);
        return quint32(values.size());
    }
};

namespace {
bool isTextKind(FieldKind kind)
{
    return kind == FieldKind::Text || kind == FieldKind::Memo;
}
} // namespace

PresentationModel::PresentationModel(QObject *parent)
    : QAbstractItemModel(parent), m_root(std::make_unique<Node>())
{
    m_leaves.push_back(m_root.get());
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

void PresentationModel::setFilterRowText(int column, const QString &text)
{
    if (column < 0 || column >= columnCount())
        return;
    while (m_filterRowTexts.size() <= column)
        m_filterRowTexts << QString();
    if (m_filterRowTexts[column] == text)
        return;
    m_filterRowTexts[column] = text;
    rebuild();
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
    m_conditions = conditions;
    rebuild();
}

void PresentationModel::sort(int column, Qt::SortOrder order)
{
    if (column >= columnCount())
        column = -1;
    m_sortColumn = column;
    m_sortOrder = order;
    m_orderValid = false;
    rebuild();
}

void PresentationModel::setGroupColumns(const QList<int> &columns)
{
    QList<int> valid;
    for (int c : columns)
        if (c >= 0 && c < columnCount() && !valid.contains(c))
            valid << c;
    m_groupColumns = valid;
    rebuild();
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
    m_findText = text;
    m_findNeedle = needle;
    m_findColumns = valid;
    if (changed)
        rebuild();
}

void PresentationModel::setStyleSheetData(const GridStyleSheet *sheet)
{
    m_sheet = sheet;
    if (rowCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

namespace {
// A value's identity within its column's kind, for sharing ids; false when
// the value is not of the kind's usual type.
bool payloadOf(const Value &v, FieldKind kind, qint64 &key)
{
    switch (kind) {
    case FieldKind::Date:
        if (!v.is<QDate>())
            return false;
        key = v.get<QDate>().toJulianDay();
        return true;
    case FieldKind::Timestamp:
        if (!v.is<Timestamp>())
            return false;
        key = v.get<Timestamp>().usecs;
        return true;
    case FieldKind::Integer:
        if (!v.is<qint32>())
            return false;
        key = v.get<qint32>();
        return true;
    case FieldKind::BigInt:
        if (!v.is<qint64>())
            return false;
        key = v.get<qint64>();
        return true;
    case FieldKind::Float:
        if (!v.is<double>())
            return false;
        std::memcpy(&key, &v.get<double>(), sizeof key);
        return true;
    case FieldKind::Boolean:
        if (!v.is<bool>())
            return false;
        key = v.get<bool>();
        return true;
    default:
        return false;
    }
}
} // namespace

const PresentationModel::ColumnCache &PresentationModel::cache(int column, bool texts) const
{
    if (m_caches.size() < size_t(columnCount()))
        m_caches.resize(size_t(columnCount()));
    auto &slot = m_caches[size_t(column)];
    const DataSet *ds = dataSet();
    const FieldKind kind = ds->field(column).kind;
    const int n = sourceRowCount();
    if (!slot) {
        slot = std::make_unique<ColumnCache>();
        ColumnCache &c = *slot;
        c.textKind = isTextKind(kind);
        c.ids.resize(size_t(n));
        if (c.textKind) {
            // Rows as read are looked up by their bytes in the server's
            // result: one decode per distinct text, not per row.
            QHash<QByteArrayView, quint32> byBytes;
            QHash<QString, quint32> byText;
            int rawChecked = 0; // 1: the raw bytes are the text; -1: they are not
            for (int r = 0; r < n; ++r) {
                QByteArrayView bytes = rawChecked >= 0 ? ds->bytesView(r, column) : QByteArrayView();
                if (!bytes.isEmpty() && rawChecked == 0) {
                    // A column declared as text over another server type
                    // arrives as that type's binary form.
                    rawChecked = QString::fromUtf8(bytes) == ds->value(r, column).toString() ? 1 : -1;
                    if (rawChecked < 0)
                        bytes = {};
                }
                quint32 id;
                if (!bytes.isEmpty()) {
                    auto it = byBytes.constFind(bytes);
                    if (it != byBytes.constEnd()) {
                        id = *it;
                    } else {
                        id = c.add(Value(QString::fromUtf8(bytes)));
                        byBytes.insert(bytes, id);
                    }
                } else {
                    const Value v = ds->value(r, column);
                    if (!v.is<QString>()) {
                        id = c.add(v);
                    } else {
                        auto it = byText.constFind(v.get<QString>());
                        id = it != byText.constEnd() ? *it : c.add(v);
                        if (it == byText.constEnd())
                            byText.insert(v.get<QString>(), id);
                    }
                }
                c.ids[size_t(r)] = id;
            }
        } else if (kind == FieldKind::Bytes) {
            for (int r = 0; r < n; ++r)
                c.ids[size_t(r)] = c.add(ds->value(r, column));
        } else {
            QHash<qint64, quint32> byPayload;
            for (int r = 0; r < n; ++r) {
                const Value v = ds->value(r, column);
                qint64 key;
                quint32 id;
                if (!payloadOf(v, kind, key)) {
                    id = c.add(v);
                } else {
                    auto it = byPayload.constFind(key);
                    if (it != byPayload.constEnd()) {
                        id = *it;
                    } else {
                        id = c.add(v);
                        byPayload.insert(key, id);
                    }
                }
                c.ids[size_t(r)] = id;
            }
        }
    }
    ColumnCache &c = *slot;
    c.lastUse = ++m_useTick;
    if (texts && !c.textKind && !c.hasTexts) {
        c.texts.resize(c.values.size());
        for (size_t i = 0; i < c.values.size(); ++i)
            c.texts[i] = DataSetModel::displayText(c.values[i], kind);
        c.hasTexts = true;
    }
    return c;
}

const PresentationModel::ColumnCache &PresentationModel::rankedCache(int column) const
{
    const ColumnCache &cached = cache(column, false);
    ColumnCache &c = const_cast<ColumnCache &>(cached);
    if (c.hasRanks)
        return c;
    // The grid's own comparison, prepared once per column: texts ignore
    // letter case, so they are folded once and then compared as plain
    // code units.
    std::vector<quint32> order(c.values.size());
    std::iota(order.begin(), order.end(), 0u);
    std::vector<QString> folded;
    auto byValue = [&](quint32 a, quint32 b) { return Value::compare(c.values[a], c.values[b]); };
    std::function<int(quint32, quint32)> compare = byValue;
    if (c.textKind) {
        folded.resize(c.values.size());
        bool allText = true;
        for (size_t i = 0; i < c.values.size(); ++i) {
            if (c.values[i].is<QString>())
                folded[i] = c.values[i].get<QString>().toCaseFolded();
            else
                allText = false;
        }
        if (allText)
            compare = [&](quint32 a, quint32 b) {
                return QStringView(folded[a]).compare(QStringView(folded[b]), Qt::CaseSensitive);
            };
    }
    std::sort(order.begin(), order.end(),
              [&](quint32 a, quint32 b) { return compare(a, b) < 0; });
    c.ranks.assign(c.values.size() + 1, 0);
    quint32 rank = 0;
    for (size_t i = 0; i < order.size(); ++i) {
        if (i == 0 || compare(order[i - 1], order[i]) != 0)
            ++rank;
        c.ranks[order[i] + 1] = rank;
    }
    c.hasRanks = true;
    return c;
}

namespace {
// Stable counting sort of rows by a small integer key.
template<typename Key>
void sortByRank(std::vector<int> &rows, quint32 ranks, Key key, bool descending)
{
    std::vector<int> start(size_t(ranks) + 2, 0);
    for (int r : rows)
        ++start[size_t(descending ? ranks - key(r) : key(r)) + 1];
    for (size_t i = 1; i < start.size(); ++i)
        start[i] += start[i - 1];
    std::vector<int> sorted(rows.size());
    for (int r : rows)
        sorted[size_t(start[size_t(descending ? ranks - key(r) : key(r))]++)] = r;
    rows.swap(sorted);
}
} // namespace

quint32 PresentationModel::addValue(ColumnCache &c, int column, const Value &v) const
{
    // A changed or new row: its own id, placed among the others by rank
    // the next time one is needed.
    const quint32 id = c.add(v);
    if (id && c.hasTexts)
        c.texts.push_back(DataSetModel::displayText(v, dataSet()->field(column).kind));
    if (id && c.hasFolded) {
        c.folded.push_back(foldForFind(c.text(id)));
        if (!c.found.empty()) {
            const bool hit = !c.foundNeedle.isEmpty()
                             && QStringView(c.folded.back()).contains(c.foundNeedle);
            c.found.push_back(hit);
            if (hit)
                c.foundIds.push_back(id);
        }
    }
    if (id && c.hasRanks) {
        c.hasRanks = false;
        c.ranks.clear();
    }
    return id;
}

Value PresentationModel::cellValue(int sourceRow, int column) const
{
    return cache(column, false).value(sourceRow);
}

void PresentationModel::releaseUnusedCaches()
{
    // Columns no longer filtered, sorted or grouped keep their cache for a
    // while, so that typing again in a cleared filter cell does not pay for
    // the column again; only the most recently used few are kept.
    const int keepUnused = 4;
    std::vector<std::pair<quint64, size_t>> unused;
    for (size_t c = 0; c < m_caches.size(); ++c) {
        if (!m_caches[c])
            continue;
        const int col = int(c);
        const bool used = col == m_sortColumn || m_groupColumns.contains(col)
                          || !m_filterRowTexts.value(col).isEmpty()
                          || m_findColumns.contains(col)
                          || std::any_of(m_conditions.begin(), m_conditions.end(),
                                         [&](const FilterCondition &f) { return f.column == col; });
        if (!used)
            unused.emplace_back(m_caches[c]->lastUse, c);
    }
    std::sort(unused.begin(), unused.end(), std::greater<>());
    for (size_t i = keepUnused; i < unused.size(); ++i)
        m_caches[unused[i].second].reset();
}

void PresentationModel::computeOrder()
{
    m_orderValid = true;
    m_order.clear();
    if (m_sortColumn < 0 || !dataSet())
        return;
    const ColumnCache &c = rankedCache(m_sortColumn);
    m_order.resize(size_t(sourceRowCount()));
    std::iota(m_order.begin(), m_order.end(), 0);
    const quint32 top = c.ranks.empty() ? 0 : *std::max_element(c.ranks.begin(), c.ranks.end());
    sortByRank(m_order, top, [&](int r) { return c.rank(r); },
               m_sortOrder == Qt::DescendingOrder);
}

void PresentationModel::prepareFilters(bool verdicts)
{
    m_rowTests.clear();
    m_conditionGroups.clear();
    const DataSet *ds = dataSet();
    if (!ds)
        return;
    // Each distinct value is tested once; a row then looks its verdict up.
    auto test = [&](int col, const CellPredicate &p) {
        const ColumnCache &c = cache(col, p.needsDisplayText());
        ActiveTest t{col, p, &c, {}};
        if (verdicts) {
            t.verdicts.resize(c.values.size() + 1);
            t.verdicts[0] = p.matches(Value(), {});
            for (size_t i = 0; i < c.values.size(); ++i)
                t.verdicts[i + 1] = p.matches(c.values[i], c.text(quint32(i + 1)));
        }
        return t;
    };
    for (int col = 0; col < m_filterRowTexts.size() && col < columnCount(); ++col) {
        CellPredicate p =
            CellPredicate::fromFilterRowText(m_filterRowTexts[col], ds->field(col).kind);
        if (p.isActive())
            m_rowTests.push_back(test(col, p));
    }
    for (const FilterCondition &f : std::as_const(m_conditions)) {
        if (f.column < 0 || f.column >= columnCount())
            continue;
        CellPredicate p(f.op, f.operand, ds->field(f.column).kind);
        if (m_conditionGroups.empty() || f.orWithPrevious)
            m_conditionGroups.emplace_back();
        m_conditionGroups.back().push_back(test(f.column, p));
    }
    prepareFind(verdicts);
}

void PresentationModel::prepareFind(bool rows)
{
    m_findCaches.clear();
    if (m_findNeedle.isEmpty() || !dataSet()) {
        m_findRows.clear();
        return;
    }
    // Each distinct display text of a column is looked at once.
    for (int col : std::as_const(m_findColumns)) {
        if (col >= columnCount())
            continue;
        auto &c = const_cast<ColumnCache &>(cache(col, true));
        c.prepareFound(m_findNeedle);
        m_findCaches.push_back(&c);
    }
    if (!rows)
        return;
    const size_t n = size_t(sourceRowCount());
    // Typing on: only rows that held the shorter text may hold the longer.
    const bool narrowing = m_findRows.size() == n && !m_findRowsNeedle.isEmpty()
                           && m_findRowsColumns == m_findColumns
                           && m_findNeedle.contains(m_findRowsNeedle);
    m_findRowsNeedle = m_findNeedle;
    m_findRowsColumns = m_findColumns;
    if (narrowing) {
        for (size_t r = 0; r < n; ++r) {
            if (!m_findRows[r])
                continue;
            char hit = 0;
            for (const ColumnCache *c : m_findCaches)
                if ((hit = c->found[c->ids[r]]))
                    break;
            m_findRows[r] = hit;
        }
        return;
    }
    m_findRows.assign(n, 0);
    char *hit = m_findRows.data();
    for (const ColumnCache *c : m_findCaches) {
        const quint32 *ids = c->ids.data();
        const char *found = c->found.data();
        for (size_t r = 0; r < n; ++r)
            hit[r] |= found[ids[r]];
    }
}

bool PresentationModel::prepareFindColumn()
{
    for (int col : std::as_const(m_findColumns)) {
        if (col >= columnCount())
            continue;
        const bool ready = m_caches.size() > size_t(col) && m_caches[size_t(col)]
                           && m_caches[size_t(col)]->hasFolded;
        if (ready)
            continue;
        auto &c = const_cast<ColumnCache &>(cache(col, true));
        c.prepareFound(QString());
        return true;
    }
    return false;
}

bool PresentationModel::findMatches(int r) const
{
    if (m_findRows.size() == size_t(sourceRowCount()))
        return m_findRows[size_t(r)];
    for (const ColumnCache *c : m_findCaches)
        if (c->found[c->ids[size_t(r)]])
            return true;
    return false;
}

bool PresentationModel::ActiveTest::matches(int r) const
{
    const quint32 id = cache->ids[size_t(r)];
    if (!verdicts.empty())
        return verdicts[id];
    return predicate.matches(id ? cache->values[id - 1] : Value(), cache->text(id));
}

bool PresentationModel::passes(int r) const
{
    if (r == m_pinned)
        return true;
    // The row being edited stays in sight until it is posted or dropped.
    if (const DataSet *ds = dataSet(); ds && ds->isEditing() && ds->currentRow() == r)
        return true;
    for (const ActiveTest &t : m_rowTests)
        if (!t.matches(r))
            return false;
    if (!m_findNeedle.isEmpty() && !findMatches(r))
        return false;
    if (m_conditionGroups.empty())
        return true;
    for (const auto &group : m_conditionGroups) {
        bool all = true;
        for (const ActiveTest &t : group) {
            if (!t.matches(r)) {
                all = false;
                break;
            }
        }
        if (all)
            return true;
    }
    return false;
}

void PresentationModel::rebuild()
{
    beginResetModel();
    std::vector<int> rows;
    if (dataSet()) {
        if (!m_orderValid)
            computeOrder();
        prepareFilters(true);
        const int n = sourceRowCount();
        const bool filtering =
            !m_rowTests.empty() || !m_conditionGroups.empty() || !m_findNeedle.isEmpty();
        rows.reserve(filtering ? size_t(n) / 4 : size_t(n));
        if (m_order.empty()) {
            for (int r = 0; r < n; ++r)
                if (!filtering || passes(r))
                    rows.push_back(r);
        } else {
            for (int r : m_order)
                if (!filtering || passes(r))
                    rows.push_back(r);
        }
        m_rowTests.clear();
        m_conditionGroups.clear();
        m_findCaches.clear();
    }
    buildTree(std::move(rows));
    releaseUnusedCaches();
    endResetModel();
}

void PresentationModel::buildTree(std::vector<int> rows)
{
    m_root = std::make_unique<Node>();
    m_groupCaches.clear();
    if (m_groupColumns.isEmpty() || !dataSet()) {
        m_root->rows = std::move(rows);
    } else {
        // Ranks, not (case-blind) texts, decide the groups: one stable
        // counting pass per level, the last level first.
        for (int column : std::as_const(m_groupColumns))
            m_groupCaches.push_back(&rankedCache(column));
        for (auto it = m_groupCaches.rbegin(); it != m_groupCaches.rend(); ++it) {
            const ColumnCache *c = *it;
            const quint32 top = *std::max_element(c->ranks.begin(), c->ranks.end());
            sortByRank(rows, top, [c](int r) { return c->rank(r); }, false);
        }
        buildLevel(m_root.get(), rows.cbegin(), rows.cend(), 0);
    }
    m_groupCaches.clear();
    indexTree();
}

void PresentationModel::buildLevel(Node *node, std::vector<int>::const_iterator begin,
                                   std::vector<int>::const_iterator end, int level)
{
    if (level == m_groupColumns.size()) {
        node->rows.assign(begin, end);
        return;
    }
    const int column = m_groupColumns[level];
    const ColumnCache &c = *m_groupCaches[size_t(level)];
    const FieldKind kind = dataSet()->field(column).kind;
    const QString caption = dataSet()->field(column).name;
    auto it = begin;
    while (it != end) {
        const quint32 key = c.rank(*it);
        auto next = std::find_if(it, end, [&](int r) { return c.rank(r) != key; });
        auto group = std::make_unique<Node>();
        group->parent = node;
        group->row = int(node->children.size());
        group->key = c.value(*it);
        QString shown = DataSetModel::displayText(group->key, kind);
        if (kind == FieldKind::Boolean && !group->key.isNull())
            shown = group->key.toBool() ? QStringLiteral("True") : QStringLiteral("False");
        group->text = caption + QStringLiteral(": ") + shown;
        buildLevel(group.get(), it, next, level + 1);
        node->children.push_back(std::move(group));
        it = next;
    }
}

void PresentationModel::indexTree()
{
    const int n = sourceRowCount();
    m_slot.assign(size_t(n), -1);
    m_leaves.clear();
    const bool grouped = !m_root->isLeaf() || !m_groupColumns.isEmpty();
    if (grouped)
        m_leafOf.assign(size_t(n), nullptr);
    else
        m_leafOf.clear();
    int offset = 0;
    std::vector<Node *> stack{m_root.get()};
    while (!stack.empty()) {
        Node *node = stack.back();
        stack.pop_back();
        if (node->isLeaf()) {
            node->offset = offset;
            offset += int(node->rows.size());
            m_leaves.push_back(node);
            for (size_t i = 0; i < node->rows.size(); ++i) {
                const int r = node->rows[i];
                if (r < 0)
                    continue;
                m_slot[size_t(r)] = int(i);
                if (grouped)
                    m_leafOf[size_t(r)] = node;
            }
        } else {
            for (auto it = node->children.rbegin(); it != node->children.rend(); ++it)
                stack.push_back(it->get());
        }
    }
}

// --- positions ---------------------------------------------------------------

int PresentationModel::presentedRowCount() const
{
    if (m_leaves.empty())
        return 0;
    const Node *last = m_leaves.back();
    return last->offset + int(last->rows.size());
}

PresentationModel::Node *PresentationModel::leafOf(int sourceRow) const
{
    if (sourceRow < 0 || size_t(sourceRow) >= m_slot.size() || m_slot[size_t(sourceRow)] < 0)
        return nullptr;
    return m_leafOf.empty() ? m_root.get() : m_leafOf[size_t(sourceRow)];
}

int PresentationModel::ordinalOf(int sourceRow) const
{
    const Node *leaf = leafOf(sourceRow);
    return leaf ? leaf->offset + m_slot[size_t(sourceRow)] : -1;
}

int PresentationModel::sourceRowAt(int ordinal) const
{
    if (ordinal < 0 || ordinal >= presentedRowCount())
        return -1;
    auto it = std::upper_bound(m_leaves.begin(), m_leaves.end(), ordinal,
                               [](int o, const Node *n) { return o < n->offset; });
    // Empty leaves share offsets with the next one; step back to one holding the row.
    --it;
    while ((*it)->rows.empty() || ordinal - (*it)->offset >= int((*it)->rows.size()))
        --it;
    return (*it)->rows[size_t(ordinal - (*it)->offset)];
}

QModelIndex PresentationModel::indexOfSourceRow(int sourceRow, int column) const
{
    Node *leaf = leafOf(sourceRow);
    if (!leaf)
        return {};
    return createIndex(m_slot[size_t(sourceRow)], column, leaf);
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

// --- item model ------------------------------------------------------------------

PresentationModel::Node *PresentationModel::nodeOf(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return m_root.get();
    if (parent.column() != 0)
        return nullptr;
    Node *p = static_cast<Node *>(parent.internalPointer());
    if (p->isLeaf() || parent.row() >= int(p->children.size()))
        return nullptr;
    return p->children[size_t(parent.row())].get();
}

QModelIndex PresentationModel::indexOfNode(Node *node) const
{
    if (!node || node == m_root.get())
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
        if (role == Qt::DisplayRole && index.column() == 0)
            return n->children[size_t(index.row())]->text;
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
    size_t bytes = m_slot.capacity() * sizeof(int) + m_leafOf.capacity() * sizeof(Node *)
                   + m_order.capacity() * sizeof(int);
    std::vector<const Node *> stack{m_root.get()};
    while (!stack.empty()) {
        const Node *n = stack.back();
        stack.pop_back();
        bytes += sizeof(Node) + n->rows.capacity() * sizeof(int) + size_t(n->text.capacity()) * 2;
        for (const auto &c : n->children)
            stack.push_back(c.get());
    }
    for (const auto &c : m_caches) {
        if (!c)
            continue;
        bytes += c->found.capacity() + c->foundIds.capacity() * sizeof(quint32)
                 + c->folded.capacity() * sizeof(QString);
        for (const QString &t : c->folded)
            bytes += size_t(t.capacity()) * 2 + 16;
        bytes += c->ids.capacity() * sizeof(quint32) + c->ranks.capacity() * sizeof(quint32)
                 + c->values.capacity() * sizeof(Value) + c->texts.capacity() * sizeof(QString);
        for (const Value &v : c->values)
            if (v.is<QString>())
                bytes += size_t(v.get<QString>().capacity()) * 2 + 16;
        for (const QString &t : c->texts)
            bytes += size_t(t.capacity()) * 2 + 16;
    }
    return bytes;
}

// --- following the source ---------------------------------------------------------

void PresentationModel::sourceReset()
{
    m_caches.clear();
    m_findRows.clear();
    m_pinned = -1;
    m_orderValid = false;
    if (m_filterRowTexts.size() > columnCount())
        m_filterRowTexts = m_filterRowTexts.mid(0, columnCount());
    rebuild();
}

void PresentationModel::sourceRowsInserted(const QModelIndex &, int first, int last)
{
    m_findRows.clear();
    const int count = last - first + 1;
    auto shift = [&](int &r) {
        if (r >= first)
            r += count;
    };
    for (auto &c : m_caches) {
        if (!c)
            continue;
        const int column = int(&c - &m_caches[0]);
        for (int r = first; r <= last; ++r)
            c->ids.insert(c->ids.begin() + r, addValue(*c, column, dataSet()->value(r, column)));
    }
    for (Node *leaf : m_leaves)
        for (int &r : leaf->rows)
            shift(r);
    if (!m_order.empty()) {
        for (int &r : m_order)
            shift(r);
        // Next to the row that followed it in the data set.
        auto at = std::find(m_order.begin(), m_order.end(), last + 1);
        std::vector<int> added(static_cast<size_t>(count));
        std::iota(added.begin(), added.end(), first);
        m_order.insert(at, added.begin(), added.end());
    }
    if (m_pinned >= first)
        m_pinned += count;
    m_slot.insert(m_slot.begin() + first, size_t(count), -1);
    if (!m_leafOf.empty())
        m_leafOf.insert(m_leafOf.begin() + first, size_t(count), nullptr);

    // A new row shows next to its neighbour in the data set, whatever the filter.
    if (dataSet()->state() == DataSet::State::Insert)
        m_pinned = first;
    Node *leaf = nullptr;
    int slot = -1;
    if (Node *after = leafOf(last + 1)) {
        leaf = after;
        slot = m_slot[size_t(last + 1)];
    } else if (Node *before = leafOf(first - 1)) {
        leaf = before;
        slot = m_slot[size_t(first - 1)] + 1;
    } else if (m_root->isLeaf() && m_groupColumns.isEmpty()) {
        leaf = m_root.get();
        slot = int(m_root->rows.size());
    }
    if (!leaf) {
        rebuild();
        return;
    }
    beginInsertRows(indexOfNode(leaf), slot, slot + count - 1);
    for (int i = 0; i < count; ++i)
        leaf->rows.insert(leaf->rows.begin() + slot + i, first + i);
    indexTree();
    endInsertRows();
}

void PresentationModel::removePresented(int sourceRow)
{
    Node *leaf = leafOf(sourceRow);
    if (!leaf)
        return;
    const int slot = m_slot[size_t(sourceRow)];
    if (leaf != m_root.get() && leaf->rows.size() == 1) {
        // The group would be left empty.
        leaf->rows[size_t(slot)] = -1;
        rebuild();
        return;
    }
    beginRemoveRows(indexOfNode(leaf), slot, slot);
    leaf->rows.erase(leaf->rows.begin() + slot);
    indexTree();
    endRemoveRows();
}

bool PresentationModel::inItsGroup(int sourceRow) const
{
    const Node *node = leafOf(sourceRow);
    if (!node || m_groupColumns.isEmpty())
        return true;
    for (int level = int(m_groupColumns.size()) - 1; node && node != m_root.get(); --level) {
        const Value &v = cache(m_groupColumns[level], false).value(sourceRow);
        if (Value::compare(v, node->key) != 0)
            return false;
        node = node->parent;
    }
    return true;
}

void PresentationModel::sourceRowsRemoved(const QModelIndex &, int first, int last)
{
    m_findRows.clear();
    const int count = last - first + 1;
    // Renumber first, marking the removed rows, so that nothing presented
    // points at a wrong row while the removal is announced.
    std::vector<std::pair<Node *, int>> gone;
    for (int r = first; r <= last; ++r)
        if (Node *leaf = leafOf(r))
            gone.emplace_back(leaf, m_slot[size_t(r)]);
    auto renumber = [&](int &r) {
        if (r > last)
            r -= count;
        else if (r >= first)
            r = -1;
    };
    for (Node *leaf : m_leaves)
        for (int &r : leaf->rows)
            renumber(r);
    if (!m_order.empty()) {
        for (int &r : m_order)
            renumber(r);
        m_order.erase(std::remove(m_order.begin(), m_order.end(), -1), m_order.end());
    }
    for (auto &c : m_caches) {
        if (!c)
            continue;
        c->ids.erase(c->ids.begin() + first, c->ids.begin() + last + 1);
    }
    if (m_pinned > last)
        m_pinned -= count;
    else if (m_pinned >= first)
        m_pinned = -1;
    m_slot.erase(m_slot.begin() + first, m_slot.begin() + last + 1);
    if (!m_leafOf.empty())
        m_leafOf.erase(m_leafOf.begin() + first, m_leafOf.begin() + last + 1);

    bool needRebuild = false;
    for (auto [leaf, slot] : gone) {
        if (leaf != m_root.get()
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
    indexTree();
}

void PresentationModel::sourceDataChanged(const QModelIndex &topLeft,
                                          const QModelIndex &bottomRight)
{
    DataSet *ds = dataSet();
    if (!ds)
        return;
    m_findRows.clear();
    for (int r = topLeft.row(); r <= bottomRight.row(); ++r) {
        for (size_t c = 0; c < m_caches.size(); ++c) {
            auto &cache = m_caches[c];
            if (!cache || size_t(r) >= cache->ids.size())
                continue;
            const Value v = ds->value(r, int(c));
            if (cache->value(r) == v)
                continue;
            if (int(c) == m_sortColumn)
                m_orderValid = false;
            cache->ids[size_t(r)] = addValue(*cache, int(c), v);
        }
        const bool editingThis = ds->isEditing() && ds->currentRow() == r;
        if (!editingThis) {
            // Posted or cancelled: the row meets the filter and groups again.
            if (m_pinned == r)
                m_pinned = -1;
            if (!inItsGroup(r)) {
                rebuild();
                return;
            }
            if (leafOf(r)) {
                prepareFilters(false);
                const bool ok = passes(r);
                m_rowTests.clear();
                m_conditionGroups.clear();
                m_findCaches.clear();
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
