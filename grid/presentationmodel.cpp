#include "grid/presentationmodel.h"

#include "data/dataset.h"
#include "data/datasetmodel.h"
#include "data/error.h"
#include "data/wait.h"
#include "grid/stylesheet.h"
#include "grid/stylesheets.h"
#include "grid/textcolumn.h"
#include "grid/textfold.h"

#include <QBrush>
#include <QHash>
#include <QLocale>
#include <QStringDecoder>
#include <QtEndian>
#include <algorithm>
#include <deque>
#include <cstring>
#include <functional>
#include <limits>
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

// A column as the presentation needs it. Columns with few distinct values
// hold each row's value as an id into those values, so that a filter tests
// each distinct value once and sort and group compare small integer ranks;
// equal values read from the server share an id, an edited or new row gets
// an id of its own. A text column with many distinct texts holds its bytes
// instead (de-duplicating them would cost more than it saves), tested and
// ranked row by row.
struct PresentationModel::ColumnCache
{
    bool raw = false;
    TextColumn text;               // raw: each row's bytes
    std::vector<quint32> rowRanks; // raw: per row, when ranked

    std::vector<quint32> ids;   // per source row: 0 for null, else 1 + index into values
    std::vector<Value> values;  // distinct values
    std::vector<QString> texts; // display texts of the values; only for non-text kinds
    std::vector<quint32> ranks; // per id: order on screen, equal values equal rank, null 0
    quint32 topRank = 0;
    bool hasTexts = false;
    bool hasRanks = false;
    bool textKind = false;
    quint64 lastUse = 0;

    Value value(int row) const
    {
        if (raw) {
            if (text.isNull(size_t(row)))
                return {};
            return Value(QString::fromUtf8(text.bytes(size_t(row))));
        }
        const quint32 id = ids[size_t(row)];
        return id ? values[id - 1] : Value();
    }
    QStringView textOf(quint32 id) const
    {
        if (!id)
            return {};
        if (textKind) {
            const Value &v = values[id - 1];
            return v.is<QString>() ? QStringView(v.get<QString>()) : QStringView();
        }
        return hasTexts ? QStringView(texts[id - 1]) : QStringView();
    }
    quint32 rank(int row) const { return raw ? rowRanks[size_t(row)] : ranks[ids[size_t(row)]]; }
    quint32 add(const Value &v)
    {
        if (v.isNull())
            return 0;
        values.push_back(v);
        return quint32(values.size());
    }
};

// What find knows of one column: whether the data set's bytes are its text,
// and for other kinds the folded text of each value met (keyed by the
// value's bytes as read), kept while the bar stays open.
struct PresentationModel::FindColumn
{
    int column = -1;
    FieldKind kind = FieldKind::Text;
    int rawText = 0; // text kinds: 1 the bytes read are the text, -1 they are not
    QHash<quint64, QString> folded;      // by value bytes
    QHash<qint32, QString> foldedDays;   // timestamps: the date part
    QHash<qint32, QString> foldedTimes;  // timestamps: the time part
    bool timeHasMs = false;
    // Every character the column's texts can hold, when that is known (dates,
    // times and whole numbers): a needle with another one is not there.
    QString alphabet;
    bool skip = false; // for this needle
};

namespace {
bool isTextKind(FieldKind kind)
{
    return kind == FieldKind::Text || kind == FieldKind::Memo;
}

Error cancelled()
{
    return Error(QStringLiteral("Operatia a fost anulata."))
        .setInterrupted(Error::Interrupted::ByUser)
        .setQuiet(true);
}

// Text decoded into a buffer that is reused from cell to cell.
QStringView decodeInto(QByteArrayView bytes, std::vector<QChar> &buffer)
{
    if (buffer.size() < size_t(bytes.size()) + 1)
        buffer.resize(size_t(bytes.size()) + 1);
    bool ascii = true;
    for (char c : bytes)
        if (uchar(c) >= 0x80) {
            ascii = false;
            break;
        }
    if (ascii) {
        for (qsizetype i = 0; i < bytes.size(); ++i)
            buffer[size_t(i)] = QChar(uchar(bytes[i]));
        return QStringView(buffer.data(), bytes.size());
    }
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QChar *end = decoder.appendToBuffer(buffer.data(), bytes);
    return QStringView(buffer.data(), end - buffer.data());
}
} // namespace

PresentationModel::PresentationModel(QObject *parent)
    : QAbstractItemModel(parent), m_root(std::make_unique<Node>())
{
    m_leaves.push_back(m_root.get());
}

QString PresentationModel::checkStateText(bool checked)
{
    return checked ? QStringLiteral("Da") : QStringLiteral("Nu");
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
        rebuild();
        while (m_rebuildAgain) {
            m_rebuildAgain = false;
            rebuild();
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
        std::vector<char>().swap(m_findRows);
        std::vector<FindColumn>().swap(m_findScan);
        m_findRowsNeedle.clear();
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

// Distinct texts met so far, found by their bytes; gives up once there are
// too many for sharing to pay.
class TextIds
{
public:
    explicit TextIds(size_t limit) : m_limit(limit)
    {
        size_t capacity = 64;
        while (capacity < limit * 2)
            capacity *= 2;
        m_slots.assign(capacity, 0);
    }
    // 1 + index of the text among the distinct ones; 0 once given up.
    quint32 idOf(QByteArrayView b)
    {
        const size_t mask = m_slots.size() - 1;
        for (size_t s = qHash(b) & mask;; s = (s + 1) & mask) {
            const quint32 id = m_slots[s];
            if (!id) {
                if (m_texts.size() >= m_limit)
                    return 0;
                m_texts.push_back(b);
                m_slots[s] = quint32(m_texts.size());
                return m_slots[s];
            }
            if (m_texts[id - 1] == b)
                return id;
        }
    }
    const std::vector<QByteArrayView> &texts() const { return m_texts; }

private:
    size_t m_limit;
    std::vector<quint32> m_slots;
    std::vector<QByteArrayView> m_texts;
};
} // namespace

void PresentationModel::buildTextCache(ColumnCache &c, int column) const
{
    const DataSet *ds = dataSet();
    const size_t n = size_t(sourceRowCount());
    // The bytes of each cell where the data set holds them as read; a
    // column declared as text over another server type arrives as that
    // type's binary form and is read as values. Edited rows' texts are
    // kept here while the column is built.
    int rawChecked = 0; // 1: the raw bytes are the text; -1: they are not
    std::vector<QByteArrayView> cells(n);
    std::vector<char> nulls(n, 0);
    std::deque<QByteArray> held;
    TextIds distinct(std::max<size_t>(256, n / 32));
    std::vector<quint32> ids;
    bool shared = true;
    ids.reserve(n);
    size_t total = 0;
    for (size_t r = 0; r < n; ++r) {
        if ((r & 0xFFFF) == 0xFFFF)
            checkpoint();
        QByteArrayView bytes = rawChecked >= 0 ? ds->bytesView(int(r), column) : QByteArrayView();
        if (!bytes.isEmpty() && rawChecked == 0) {
            rawChecked = QString::fromUtf8(bytes) == ds->value(int(r), column).toString() ? 1 : -1;
            if (rawChecked < 0)
                bytes = {};
        }
        if (bytes.isEmpty()) {
            if (ds->isNull(int(r), column)) {
                nulls[r] = 1;
                if (shared)
                    ids.push_back(0);
                continue;
            }
            held.push_back(ds->value(int(r), column).toString().toUtf8());
            bytes = held.back();
        }
        cells[r] = bytes;
        total += size_t(bytes.size());
        if (shared) {
            if (const quint32 id = distinct.idOf(bytes)) {
                ids.push_back(id);
            } else {
                // Too many distinct texts: the bytes themselves are kept.
                shared = false;
                std::vector<quint32>().swap(ids);
            }
        }
    }
    if (shared) {
        c.values.reserve(distinct.texts().size());
        for (QByteArrayView t : distinct.texts())
            c.values.push_back(Value(QString::fromUtf8(t)));
        c.ids = std::move(ids);
        return;
    }
    c.raw = true;
    c.text.reserve(n, total);
    for (size_t r = 0; r < n; ++r) {
        if ((r & 0xFFFF) == 0xFFFF)
            checkpoint();
        c.text.append(nulls[r] ? nullptr : &cells[r]);
    }
}

const PresentationModel::ColumnCache &PresentationModel::cache(int column, bool texts) const
{
    if (m_caches.size() < size_t(columnCount()))
        m_caches.resize(size_t(columnCount()));
    auto &slot = m_caches[size_t(column)];
    const DataSet *ds = dataSet();
    const FieldKind kind = ds->field(column).kind;
    const int n = sourceRowCount();
    if (!slot) {
        auto made = std::make_unique<ColumnCache>();
        ColumnCache &c = *made;
        c.textKind = isTextKind(kind);
        if (c.textKind) {
            buildTextCache(c, column);
        } else if (kind == FieldKind::Bytes) {
            c.ids.resize(size_t(n));
            for (int r = 0; r < n; ++r)
                c.ids[size_t(r)] = c.add(ds->value(r, column));
        } else {
            c.ids.resize(size_t(n));
            QHash<qint64, quint32> byPayload;
            for (int r = 0; r < n; ++r) {
                if ((r & 0xFFFF) == 0xFFFF)
                    checkpoint();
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
        slot = std::move(made); // only once complete: a cancel leaves no half column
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
    if (c.raw) {
        quint32 top = 0;
        c.rowRanks = c.text.ranks(top, [this] { checkpoint(); });
        c.topRank = top;
        c.hasRanks = true;
        return c;
    }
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
    c.topRank = rank;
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

void PresentationModel::setCell(ColumnCache &c, int column, int row, const Value &v,
                                bool inserted) const
{
    // A changed or new row: its own id (or its own bytes), placed among
    // the others by rank the next time one is needed.
    if (c.raw) {
        const QByteArray bytes = v.isNull() ? QByteArray() : v.toString().toUtf8();
        const QByteArrayView view(bytes);
        const QByteArrayView *cell = v.isNull() ? nullptr : &view;
        if (inserted)
            c.text.insert(size_t(row), cell);
        else
            c.text.set(size_t(row), cell);
    } else {
        const quint32 id = c.add(v);
        if (id && c.hasTexts)
            c.texts.push_back(DataSetModel::displayText(v, dataSet()->field(column).kind));
        if (inserted)
            c.ids.insert(c.ids.begin() + row, id);
        else
            c.ids[size_t(row)] = id;
    }
    if (c.hasRanks) {
        c.hasRanks = false;
        c.ranks.clear();
        std::vector<quint32>().swap(c.rowRanks);
    }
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
                          || std::any_of(m_conditions.begin(), m_conditions.end(),
                                         [&](const FilterCondition &f) { return f.column == col; });
        if (!used)
            unused.emplace_back(m_caches[c]->lastUse, c);
    }
    std::sort(unused.begin(), unused.end(), std::greater<>());
    for (size_t i = keepUnused; i < unused.size(); ++i)
        m_caches[unused[i].second].reset();
}

std::vector<int> PresentationModel::computeOrder() const
{
    std::vector<int> order;
    if (m_sortColumn < 0 || !dataSet())
        return order;
    const ColumnCache &c = rankedCache(m_sortColumn);
    order.resize(size_t(sourceRowCount()));
    std::iota(order.begin(), order.end(), 0);
    sortByRank(order, c.topRank, [&](int r) { return c.rank(r); },
               m_sortOrder == Qt::DescendingOrder);
    return order;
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
        ActiveTest t{col, p, &c, {}, {}};
        if (verdicts && !c.raw) {
            t.verdicts.resize(c.values.size() + 1);
            t.verdicts[0] = p.matches(Value(), {});
            for (size_t i = 0; i < c.values.size(); ++i)
                t.verdicts[i + 1] = p.matches(c.values[i], c.textOf(quint32(i + 1)));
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
}

bool PresentationModel::ActiveTest::matches(int r) const
{
    if (cache->raw) {
        if (cache->text.isNull(size_t(r)))
            return predicate.matches(Value(), {});
        // Any text value: only its text is looked at.
        static const Value someText{QString()};
        return predicate.matches(someText, decodeInto(cache->text.bytes(size_t(r)), buffer));
    }
    const quint32 id = cache->ids[size_t(r)];
    if (!verdicts.empty())
        return verdicts[id];
    return predicate.matches(id ? cache->values[id - 1] : Value(), cache->textOf(id));
}

// --- find ----------------------------------------------------------------------------


namespace {
// Letter case and line breaks as find reads them, for plain ASCII bytes.
struct AsciiFold
{
    uchar map[256];
    AsciiFold()
    {
        for (int c = 0; c < 256; ++c)
            map[c] = uchar(c);
        for (int c = 'A'; c <= 'Z'; ++c)
            map[c] = uchar(c + 32);
        map[uchar('\n')] = map[uchar('\r')] = map[uchar('\t')] = ' ';
    }
};
const AsciiFold asciiFold;

// Whether bytes that are all ASCII (and hold no carriage return, which a
// memo shows differently) contain the ASCII needle.
bool plainAscii(QByteArrayView b)
{
    for (char c : b)
        if (uchar(c) >= 0x80 || c == '\r')
            return false;
    return true;
}

// The characters a date or time format writes, when it writes only
// numbers and the characters between them; empty when it writes names.
QString numericAlphabet(const QString &format)
{
    QString out = QStringLiteral("0123456789");
    for (QChar c : format) {
        if (c == u'\'' || c.isLetter()) {
            if (QStringLiteral("aApP").contains(c))
                out += foldForFind(QLocale().amText() + QLocale().pmText());
            else if (!QStringLiteral("dMyHhmsz").contains(c))
                return {};
            continue;
        }
        out += foldForFind(QStringView(&c, 1));
    }
    // Names of months and days bring their letters.
    const QLocale locale;
    if (format.contains(QStringLiteral("MMM")))
        for (int m = 1; m <= 12; ++m)
            out += foldForFind(locale.monthName(m, QLocale::LongFormat)
                               + locale.monthName(m, QLocale::ShortFormat));
    if (format.contains(QStringLiteral("ddd")))
        for (int d = 1; d <= 7; ++d)
            out += foldForFind(locale.dayName(d, QLocale::LongFormat)
                               + locale.dayName(d, QLocale::ShortFormat));
    return out;
}

bool asciiContains(QByteArrayView hay, const QByteArray &needle)
{
    const qsizetype m = needle.size();
    const qsizetype last = hay.size() - m;
    const auto *h = reinterpret_cast<const uchar *>(hay.data());
    const auto *n = reinterpret_cast<const uchar *>(needle.data());
    const uchar first = n[0];
    for (qsizetype i = 0; i <= last; ++i) {
        if (asciiFold.map[h[i]] != first)
            continue;
        qsizetype j = 1;
        while (j < m && asciiFold.map[h[i + j]] == n[j])
            ++j;
        if (j == m)
            return true;
    }
    return false;
}
} // namespace

bool PresentationModel::findInCell(FindColumn &f, int r, std::vector<char16_t> &buffer) const
{
    const DataSet *ds = dataSet();
    const int column = f.column;
    auto foldedContains = [&](QStringView folded) {
        return folded.contains(QStringView(m_findNeedle));
    };
    if (isTextKind(f.kind)) {
        QByteArrayView bytes = f.rawText >= 0 ? ds->bytesView(r, column) : QByteArrayView();
        if (!bytes.isEmpty() && f.rawText == 0) {
            f.rawText = QString::fromUtf8(bytes) == ds->value(r, column).toString() ? 1 : -1;
            if (f.rawText < 0)
                bytes = {};
        }
        if (!bytes.isEmpty()) {
            if (!m_findAscii.isEmpty() && plainAscii(bytes))
                return asciiContains(bytes, m_findAscii);
            if (buffer.size() < size_t(bytes.size()))
                buffer.resize(size_t(bytes.size()));
            const qsizetype n = foldUtf8ForFind(bytes.data(), bytes.size(), buffer.data(),
                                                f.kind == FieldKind::Memo);
            return foldedContains(QStringView(buffer.data(), n));
        }
        if (ds->isNull(r, column))
            return false;
        return foldedContains(foldForFind(DataSetModel::displayText(ds->value(r, column), f.kind)));
    }
    // Other kinds are shown as text made from the value: each distinct
    // value's text is made once.
    const QByteArrayView bytes = ds->bytesView(r, column);
    if (bytes.isEmpty()) {
        if (ds->isNull(r, column))
            return false;
        return foldedContains(foldForFind(DataSetModel::displayText(ds->value(r, column), f.kind)));
    }
    if (f.kind == FieldKind::Timestamp && bytes.size() == 8) {
        // Nearly every timestamp differs: its date and its time are made
        // apart, each once.
        const qint64 usecs = qFromBigEndian<qint64>(bytes.data());
        if (usecs != std::numeric_limits<qint64>::max()
            && usecs != std::numeric_limits<qint64>::min()) {
            Timestamp t;
            t.usecs = usecs;
            const qint64 dayUsecs = 86400LL * 1000000LL;
            const qint32 day = qint32(usecs >= 0 ? usecs / dayUsecs : (usecs - dayUsecs + 1) / dayUsecs);
            auto d = f.foldedDays.constFind(day);
            if (d == f.foldedDays.constEnd())
                d = f.foldedDays.insert(day, foldForFind(QLocale().toString(t.date(), QLocale::ShortFormat)));
            const QTime time = t.time();
            const qint32 timeKey = f.timeHasMs ? time.msecsSinceStartOfDay()
                                               : time.msecsSinceStartOfDay() / 1000;
            auto tm = f.foldedTimes.constFind(timeKey);
            if (tm == f.foldedTimes.constEnd()) {
                // Of the shown text, what follows the date and its space.
                const QString shown = DataSetModel::displayText(Value(t), f.kind);
                const QString dayText = QLocale().toString(t.date(), QLocale::ShortFormat);
                tm = f.foldedTimes.insert(timeKey, foldForFind(QStringView(shown).mid(dayText.size() + 1)));
            }
            const qsizetype need = d->size() + 1 + tm->size();
            if (buffer.size() < size_t(need))
                buffer.resize(size_t(need));
            std::copy(d->utf16(), d->utf16() + d->size(), buffer.data());
            buffer[size_t(d->size())] = u' ';
            std::copy(tm->utf16(), tm->utf16() + tm->size(), buffer.data() + d->size() + 1);
            return foldedContains(QStringView(buffer.data(), need));
        }
    }
    if (bytes.size() <= 8) {
        quint64 key = 0;
        std::memcpy(&key, bytes.data(), size_t(bytes.size()));
        auto it = f.folded.constFind(key);
        if (it == f.folded.constEnd())
            it = f.folded.insert(
                key, foldForFind(DataSetModel::displayText(ds->value(r, column), f.kind)));
        return foldedContains(*it);
    }
    return foldedContains(foldForFind(DataSetModel::displayText(ds->value(r, column), f.kind)));
}

void PresentationModel::prepareFindScan()
{
    const DataSet *ds = dataSet();
    // The columns as find knows them; kept while the columns stay.
    QList<int> known, wanted;
    for (const FindColumn &f : m_findScan)
        known << f.column;
    for (int col : std::as_const(m_findColumns))
        if (col < columnCount())
            wanted << col;
    std::sort(known.begin(), known.end());
    std::sort(wanted.begin(), wanted.end());
    if (known != wanted) {
        std::vector<FindColumn> scan;
        const bool timeHasMs = QLocale().timeFormat(QLocale::LongFormat).contains(u'z');
        for (int col : std::as_const(m_findColumns)) {
            if (col >= columnCount())
                continue;
            FindColumn f;
            f.column = col;
            f.kind = ds->field(col).kind;
            f.timeHasMs = timeHasMs;
            const QString date = numericAlphabet(QLocale().dateFormat(QLocale::ShortFormat));
            const QString time = numericAlphabet(QLocale().timeFormat(QLocale::LongFormat)
                                                     .remove(u't').trimmed());
            if (f.kind == FieldKind::Date)
                f.alphabet = date;
            else if (f.kind == FieldKind::Timestamp && !date.isEmpty() && !time.isEmpty())
                f.alphabet = date + time + u' ';
            else if (f.kind == FieldKind::Integer || f.kind == FieldKind::BigInt)
                f.alphabet = QStringLiteral("0123456789-");
            scan.push_back(std::move(f));
        }
        // A row is found at its first hit: texts, the cheapest to look at,
        // are looked at first.
        std::stable_partition(scan.begin(), scan.end(),
                              [](const FindColumn &f) { return isTextKind(f.kind); });
        m_findScan = std::move(scan);
        m_findRows.clear();
        m_findRowsNeedle.clear();
    }
    for (FindColumn &f : m_findScan)
        f.skip = !f.alphabet.isEmpty()
                 && std::any_of(m_findNeedle.begin(), m_findNeedle.end(),
                                [&](QChar c) { return !f.alphabet.contains(c); });
    m_findAscii.clear();
    if (std::all_of(m_findNeedle.begin(), m_findNeedle.end(),
                    [](QChar c) { return c.unicode() < 0x80; }))
        m_findAscii = m_findNeedle.toLatin1();
}

char PresentationModel::findInRow(int r, std::vector<char16_t> &buffer) const
{
    for (FindColumn &f : m_findScan) {
        // Cells shown without text (check boxes, bytes) never hold it.
        if (f.kind == FieldKind::Boolean || f.kind == FieldKind::Bytes || f.skip)
            continue;
        if (findInCell(f, r, buffer))
            return 1;
    }
    return 0;
}

std::vector<char> PresentationModel::scanFind()
{
    prepareFindScan();
    const size_t n = size_t(sourceRowCount());
    // Typing on: only rows that held the shorter text may hold the longer.
    const bool narrowing = m_findRows.size() == n && !m_findRowsNeedle.isEmpty()
                           && m_findNeedle.contains(m_findRowsNeedle);
    std::vector<char> rows = narrowing ? m_findRows : std::vector<char>(n, 1);
    std::vector<char16_t> buffer(256);
    for (size_t r = 0; r < n; ++r) {
        if ((r & 0xFFF) == 0xFFF) {
            if (m_wait)
                m_wait->setProgress(qint64(r), qint64(n));
            checkpoint();
        }
        if (rows[r])
            rows[r] = findInRow(int(r), buffer);
    }
    return rows;
}

bool PresentationModel::prepareFindColumn()
{
    // Find reads each cell where it lies: nothing to read ahead.
    return false;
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
    if (!m_findNeedle.isEmpty() && !(size_t(r) < m_findRows.size() && m_findRows[size_t(r)]))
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
    // Everything is worked out before the model announces a change, so that
    // a cancel (or a failure) part way leaves the rows shown as they were.
    std::vector<int> rows;
    std::vector<int> order;
    const bool newOrder = !m_orderValid;
    std::vector<char> findRows;
    std::unique_ptr<Node> root;
    bool swapped = false;
    try {
        if (dataSet()) {
            if (newOrder)
                order = computeOrder();
            const std::vector<int> &sorted = newOrder ? order : m_order;
            prepareFilters(true);
            if (!m_findNeedle.isEmpty())
                findRows = scanFind();
            // passes() reads the find's rows from the member.
            m_findRows.swap(findRows);
            swapped = true;
            const int n = sourceRowCount();
            const bool filtering =
                !m_rowTests.empty() || !m_conditionGroups.empty() || !m_findNeedle.isEmpty();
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
            m_rowTests.clear();
            m_conditionGroups.clear();
        }
        root = buildTree(std::move(rows));
    } catch (...) {
        m_rowTests.clear();
        m_conditionGroups.clear();
        if (swapped)
            m_findRows.swap(findRows);
        throw;
    }
    beginResetModel();
    if (newOrder) {
        m_order.swap(order);
        m_orderValid = true;
    }
    m_findRowsNeedle = m_findNeedle;
    m_root = std::move(root);
    indexTree();
    releaseUnusedCaches();
    endResetModel();
}

std::unique_ptr<PresentationModel::Node> PresentationModel::buildTree(std::vector<int> rows) const
{
    auto root = std::make_unique<Node>();
    if (m_groupColumns.isEmpty() || !dataSet()) {
        root->rows = std::move(rows);
        return root;
    }
    // Ranks, not (case-blind) texts, decide the groups: one stable
    // counting pass per level, the last level first.
    std::vector<const ColumnCache *> caches;
    for (int column : std::as_const(m_groupColumns))
        caches.push_back(&rankedCache(column));
    for (auto it = caches.rbegin(); it != caches.rend(); ++it) {
        const ColumnCache *c = *it;
        sortByRank(rows, c->topRank, [c](int r) { return c->rank(r); }, false);
        checkpoint();
    }
    buildLevel(root.get(), rows.cbegin(), rows.cend(), 0, caches);
    return root;
}

void PresentationModel::buildLevel(Node *node, std::vector<int>::const_iterator begin,
                                   std::vector<int>::const_iterator end, int level,
                                   const std::vector<const ColumnCache *> &caches) const
{
    if (level == m_groupColumns.size()) {
        node->rows.assign(begin, end);
        return;
    }
    const int column = m_groupColumns[level];
    const ColumnCache &c = *caches[size_t(level)];
    const FieldKind kind = dataSet()->field(column).kind;
    const QString caption = dataSet()->field(column).name + QStringLiteral(": ");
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
            shown = checkStateText(group->key.toBool());
        group->text = caption + shown;
        buildLevel(group.get(), it, next, level + 1, caches);
        node->children.push_back(std::move(group));
        if ((node->children.size() & 0x3FFF) == 0)
            checkpoint();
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
                   + m_order.capacity() * sizeof(int) + m_findRows.capacity();
    std::vector<const Node *> stack{m_root.get()};
    while (!stack.empty()) {
        const Node *n = stack.back();
        stack.pop_back();
        bytes += sizeof(Node) + n->rows.capacity() * sizeof(int) + size_t(n->text.capacity()) * 2;
        for (const auto &c : n->children)
            stack.push_back(c.get());
    }
    for (const FindColumn &f : m_findScan) {
        for (const auto *h : {&f.foldedDays, &f.foldedTimes})
            for (const QString &t : *h)
                bytes += size_t(t.capacity()) * 2 + 48;
        for (const QString &t : f.folded)
            bytes += size_t(t.capacity()) * 2 + 48;
    }
    for (const auto &c : m_caches) {
        if (!c)
            continue;
        bytes += c->text.memoryUsage() + c->rowRanks.capacity() * sizeof(quint32);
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
    m_findRowsNeedle.clear();
    std::vector<FindColumn>().swap(m_findScan);
    m_pinned = -1;
    m_orderValid = false;
    if (m_filterRowTexts.size() > columnCount())
        m_filterRowTexts = m_filterRowTexts.mid(0, columnCount());
    rebuild();
}

void PresentationModel::refindRow(int r)
{
    // A changed or new row is looked at again; the rest keep what was found.
    if (m_findNeedle.isEmpty() || m_findRows.empty() || size_t(r) >= m_findRows.size())
        return;
    prepareFindScan();
    if (m_findRows.size() != size_t(sourceRowCount()))
        return;
    std::vector<char16_t> buffer(256);
    m_findRows[size_t(r)] = findInRow(r, buffer);
}

void PresentationModel::sourceRowsInserted(const QModelIndex &, int first, int last)
{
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
            setCell(*c, column, r, dataSet()->value(r, column), true);
    }
    if (!m_findRows.empty() && size_t(first) <= m_findRows.size()) {
        m_findRows.insert(m_findRows.begin() + first, size_t(count), 0);
        for (int r = first; r <= last; ++r)
            refindRow(r);
    } else {
        m_findRows.clear();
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
        if (c->raw)
            c->text.erase(size_t(first), size_t(last));
        else
            c->ids.erase(c->ids.begin() + first, c->ids.begin() + last + 1);
        if (c->raw && c->hasRanks)
            c->rowRanks.erase(c->rowRanks.begin() + first, c->rowRanks.begin() + last + 1);
    }
    if (size_t(last) < m_findRows.size())
        m_findRows.erase(m_findRows.begin() + first, m_findRows.begin() + last + 1);
    else
        m_findRows.clear();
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
    for (int r = topLeft.row(); r <= bottomRight.row(); ++r) {
        for (size_t c = 0; c < m_caches.size(); ++c) {
            auto &cache = m_caches[c];
            const size_t rows = cache ? (cache->raw ? cache->text.size() : cache->ids.size()) : 0;
            if (!cache || size_t(r) >= rows)
                continue;
            const Value v = ds->value(r, int(c));
            if (cache->value(r) == v)
                continue;
            if (int(c) == m_sortColumn)
                m_orderValid = false;
            setCell(*cache, int(c), r, v, false);
        }
        refindRow(r);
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
