#pragma once

#include "data/columns.h"
#include "data/value.h"

#include <QString>
#include <QStringView>
#include <functional>
#include <memory>
#include <vector>

class DataSet;

// What filter, sort and group need of one column, worked out from the data
// layer's copy of it. Columns with few distinct values give each row an id
// into those values (the copy's own), so that a filter tests each distinct
// value once and sort and group compare small integer ranks; equal values
// read from the server share an id, an edited or new row gets an id of its
// own. A text column with many distinct texts is tested and ranked row by
// row from its bytes (de-duplicating them would cost more than it saves).
//
// poll is called between pieces of long work and stops it by throwing.
class ColumnIndex
{
public:
    using Poll = std::function<void()>;
    ColumnIndex(std::shared_ptr<const ColumnCopy> copy, const Poll &poll);

    FieldKind kind() const { return m_copy->kind(); }
    bool textKind() const { return m_copy->textKind(); }
    const ColumnCopy &copy() const { return *m_copy; }
    size_t size() const { return m_copy->size(); }

    // Row by row (a text column with many distinct texts) or by ids.
    bool raw() const { return m_raw; }
    quint32 id(size_t row) const { return m_copy->id(row); }
    size_t valueCount() const { return m_values.size(); }
    const Value &valueOf(quint32 id) const; // id != 0
    Value value(size_t row) const;
    // The display text of a value; for text kinds the value's text. Needs
    // prepareTexts() for other kinds.
    QStringView textOf(quint32 id) const;
    void prepareTexts();

    // Ranks: the order on screen, texts ignoring letter case, equal values
    // equal rank, null 0. Needs prepareRanks().
    void prepareRanks(const Poll &poll);
    quint32 rank(size_t row) const { return m_raw ? m_rowRanks[row] : m_ranks[id(row)]; }
    quint32 topRank() const { return m_topRank; }

    // The data set changed the copy: rows inserted, changed or removed. For
    // a changed row, whether this column's value changed.
    void rowsInserted(size_t first, size_t last);
    bool rowChanged(size_t row);
    void rowsRemoved(size_t first, size_t last);

private:
    void catchUp(); // values for ids the copy gained
    void dropRanks();
    void rankRowTexts(const Poll &poll);
    void rankSharedTexts(const Poll &poll);
    void rankValues();

    std::shared_ptr<const ColumnCopy> m_copy;
    quint64 m_seenChanges = 0;
    bool m_raw = false;
    std::vector<Value> m_values;       // distinct values, by id
    std::vector<QString> m_texts;      // display texts of the values, other kinds
    bool m_hasTexts = false;
    std::vector<quint32> m_ranks;      // per id
    std::vector<quint32> m_rowRanks;   // raw: per row
    quint32 m_topRank = 0;
    bool m_hasRanks = false;
};

// Each row's rank among texts ordered as on screen (ignoring letter case):
// equal texts share a rank, null is 0, the others count from 1; top is the
// highest. text(row, bytes) gives a row's UTF-8 bytes, false for null.
std::vector<quint32> rankTexts(size_t rows,
                               const std::function<bool(size_t, QByteArrayView &)> &text,
                               quint32 &top, const std::function<void()> &poll);

// The indexes of a grid's columns: made on a column's first use from the
// data set's copy (only once complete: a cancel leaves no half column),
// kept in step with the data set, and, once their column is no longer
// filtered, sorted or grouped, kept a while so that typing again in a
// cleared filter cell does not pay for the column again.
class ColumnIndexes
{
public:
    using Poll = ColumnIndex::Poll;
    ColumnIndex &of(const DataSet &dataSet, int column, const Poll &poll);
    // Drops the indexes of columns not in use but the few used last.
    void releaseUnused(const std::function<bool(int column)> &inUse);
    void clear() { m_slots.clear(); }

    void rowsInserted(size_t first, size_t last);
    // Whether watched's value changed; every index follows the change.
    bool rowChanged(size_t row, int watched);
    void rowsRemoved(size_t first, size_t last);

private:
    struct Slot
    {
        std::unique_ptr<ColumnIndex> index;
        quint64 lastUse = 0;
    };
    std::vector<Slot> m_slots;
    quint64 m_useTick = 0;
};
