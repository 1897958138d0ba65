#pragma once

#include "data/value.h"

#include <QByteArrayView>
#include <QObject>
#include <functional>
#include <memory>
#include <vector>

class ColumnCopies;
class ColumnCopy;
class DataSet;
class Result;

// The rows a data set holds and their values: rows of the last result read,
// decoded on demand, and rows posted or created on the client, held as
// values. While a row is edited, its values are the edited ones. A row
// number is good only until the rows change (Bookmarks name rows for longer).
class HeldRows : public QObject
{
    Q_OBJECT
public:
    explicit HeldRows(DataSet &dataSet);
    ~HeldRows() override;

    int count() const { return int(m_list.size()); }
    bool isEmpty() const { return m_list.empty(); }

    // Null outside the rows and fields.
    Value value(int row, int column) const;
    bool isNull(int row, int column) const;
    // A bytes cell where it lies, without copying a large document; valid
    // until the rows change. Empty for null.
    QByteArrayView bytesView(int row, int column) const;
    // A column's cells in one block for passes over every row, kept current
    // while it is held (data/columns.h); poll as ColumnCopy takes it.
    std::shared_ptr<const ColumnCopy> copyColumn(int column,
                                                 const std::function<void()> &poll = {}) const;

signals:
    void rowsReset();         // every row replaced (open, re-read, close)
    void rowChanged(int row); // values of one row changed
    void rowInserted(int row);
    void rowRemoved(int row);

private:
    // The data set's classes change the rows; ColumnReader reads them where they lie.
    friend class DataSet;
    friend class RowLoader;
    friend class RowRemoval;
    friend class Bookmarks;
    friend class KeyLookup;
    friend class ColumnReader;

    struct Row
    {
        int source = -1; // row of the result; -1 for rows that exist only here
        quint64 id = 0;  // its bookmark
        // Set once the row was posted or created here; until then its values
        // are decoded from the result on demand.
        std::shared_ptr<std::vector<Value>> values;
    };

    // The value as stored, not as typed in the row being edited.
    Value stored(int row, int column) const;
    // The typed value of a cell of the row being edited; null otherwise.
    const Value *typed(int row, int column) const;
    bool inRange(int row, int column) const;
    Row &at(int row) { return m_list[size_t(row)]; }
    const Row &at(int row) const { return m_list[size_t(row)]; }
    // The stored values of a row become these.
    void store(int row, std::vector<Value> values);
    void insert(int row, Row added) { m_list.insert(m_list.begin() + row, std::move(added)); }
    void erase(int row) { m_list.erase(m_list.begin() + row); }
    // The rows of a complete result, or none (their memory too).
    void replace(std::shared_ptr<Result> result, std::vector<Row> rows);

    DataSet &m_dataSet; // its fields, current row and row being edited
    std::shared_ptr<Result> m_result;
    std::vector<Row> m_list;
    std::unique_ptr<ColumnCopies> m_copies;
};
