#pragma once

#include "data/result.h"
#include "data/value.h"

#include <QByteArray>
#include <QByteArrayView>
#include <functional>
#include <memory>
#include <vector>

class DataSet;
class HeldRows;

// Column access for passes over every row (filter, sort, group, find), in
// the data layer's own terms: a text cell is its UTF-8 bytes, a date, time
// stamp, number or yes/no cell is one number of its kind, anything else a
// Value. Nothing here makes a Value per cell, and nobody above data/ needs
// to know how the server sent the rows.

// A cell of a non-text kind as one number: the Julian day of a date, the
// microseconds of a timestamp, the integer, the bits of a double, 0 or 1.
// False when the value is null or not of the kind's usual type.
bool numberOf(const Value &value, FieldKind kind, qint64 &number);
Value valueOfNumber(qint64 number, FieldKind kind);

inline bool isTextKind(FieldKind kind)
{
    return kind == FieldKind::Text || kind == FieldKind::Memo;
}

// Reads one column's cells where the data set holds them, without copying.
// Valid until the data set's rows change.
class ColumnReader
{
public:
    ColumnReader(const DataSet &dataSet, int column);

    FieldKind kind() const { return m_kind; }
    int column() const { return m_column; }
    bool isNull(int row) const;
    // Text kinds: the cell's text as UTF-8; false for null. A cell held as
    // a value (an edited row) is written into scratch.
    bool text(int row, QByteArrayView &bytes, QByteArray &scratch) const;
    enum class Cell { Null, Number, Other };
    // Other kinds: the cell's number (numberOf); Other when only value()
    // tells.
    Cell number(int row, qint64 &number) const;
    Value value(int row) const;

    // For passes over many rows: rows [first, first + count) as the server
    // sent them (none edited, added or removed before them, none being
    // edited), so that each one's cell is the result's.
    bool rowsInPlace(int first, int count) const;
    // A text column's cells for the block of the result's rows that holds
    // row: their bytes one after another, each cell's end (nullEnd set for
    // a null). False when the cells are not the column's text as it is.
    using TextBlock = Result::ColumnBlock;
    bool textBlock(int row, TextBlock &block) const;

private:
    const DataSet *m_dataSet;
    int m_column;
    FieldKind m_kind;
    int m_resultColumn = -1;
    bool m_textual = false; // the result's bytes are the cell's text
    bool m_numeric = false; // the result's bytes are the kind's number, big-endian
    int m_numberBytes = 0;
};

// One column's cells copied into one block, made once on first use (in
// pieces: poll is called between them and stops the copy by throwing), so
// that passes over every row walk plain memory. The data set keeps every
// copy that someone holds current as rows are edited, inserted and removed;
// a re-read of the rows leaves old copies behind (whoever holds one makes a
// new one after the reset).
//
// Text columns with few distinct texts hold each row's text as an id into
// those texts, so that a test or a comparison is made once per text; the
// others hold each row's bytes. Other kinds hold each row's number as an id
// into the distinct numbers: a column of dates repeats most of them, and
// whoever indexes the column needs the ids anyway.
class ColumnCopy
{
public:
    // From plain values, for whoever has no data set (tests).
    static std::shared_ptr<ColumnCopy> fromValues(FieldKind kind, const std::vector<Value> &values);
    static std::shared_ptr<ColumnCopy> fromReader(const ColumnReader &reader, int rows,
                                                  const std::function<void()> &poll);

    FieldKind kind() const { return m_kind; }
    bool textKind() const { return isTextKind(m_kind); }
    size_t size() const { return coded() ? m_ids.size() : m_flags.size(); }
    bool isNull(size_t row) const { return coded() ? m_ids[row] == 0 : m_flags[row] == Null; }

    // Text kinds: whether the texts are shared.
    bool shared() const { return m_shared; }
    // Each row an id into distinct values: shared texts and other kinds.
    bool coded() const { return m_shared || !textKind(); }
    // Coded: 0 for null, else 1 + the index of the row's distinct value.
    quint32 id(size_t row) const { return m_ids[row]; }
    size_t distinctCount() const { return textKind() ? m_textLength.size() : m_numbers.size(); }
    QByteArrayView distinct(quint32 id) const { return textAt(id - 1); } // shared texts
    Value distinctValue(quint32 id) const;
    QByteArrayView bytes(size_t row) const
    {
        if (isNull(row))
            return {};
        return m_shared ? distinct(m_ids[row]) : textAt(row);
    }

    // Other kinds: false when null or not a number of the kind (value()).
    bool number(size_t row, qint64 &n) const
    {
        const quint32 id = m_ids[row];
        if (!id || m_numberFlags[id - 1] != Number)
            return false;
        n = m_numbers[id - 1];
        return true;
    }

    Value value(size_t row) const;

    // Counts the cells changed or inserted since the copy was made: what
    // was worked out from the copy before is stale once it moved.
    quint64 changes() const { return m_changes; }

    // Kept current by the data set (and by tests).
    void insert(size_t row, const Value &value);
    void set(size_t row, const Value &value);
    void erase(size_t first, size_t last); // inclusive

private:
    enum Flag : char { Null, Number, Text, Other };
    explicit ColumnCopy(FieldKind kind) : m_kind(kind) {}
    QByteArrayView textAt(size_t i) const
    {
        return QByteArrayView(m_bytes.data() + m_textStart[i], m_textLength[i]);
    }
    size_t storeText(QByteArrayView bytes);
    void place(size_t row, const Value &value, bool inserted);
    quint32 addNumber(Flag flag, qint64 number);
    void readNumbers(const ColumnReader &reader, size_t rows, const std::function<void()> &poll);
    struct TextGather;
    struct NumberIds;

    FieldKind m_kind;
    bool m_shared = false;
    std::vector<char> m_flags;       // per row, unless coded (the id tells)
    std::vector<quint32> m_ids;      // per row, when coded
    // Other kinds, per distinct value: a number, or an index into m_others.
    std::vector<qint64> m_numbers;
    std::vector<char> m_numberFlags;
    std::vector<Value> m_others;
    // Texts: per row, or the distinct ones when shared.
    std::vector<size_t> m_textStart;
    std::vector<quint32> m_textLength;
    std::vector<char> m_bytes;
    quint64 m_changes = 0;
};

// The copies a data set keeps current; one per data set.
class ColumnCopies
{
public:
    // Hears of the rows' changes before anyone else.
    ColumnCopies(DataSet *dataSet, HeldRows *rows);
    std::shared_ptr<const ColumnCopy> copy(int column, const std::function<void()> &poll);

private:
    void rowsReset() { m_live.clear(); }
    void rowChanged(int row);
    void rowInserted(int row);
    void rowRemoved(int row);
    template<typename F> void forLive(F f);

    DataSet *m_dataSet;
    std::vector<std::pair<int, std::weak_ptr<ColumnCopy>>> m_live;
};
