#pragma once

#include "data/connection.h"
#include "data/value.h"

#include <QList>
#include <QString>
#include <functional>
#include <utility>
#include <vector>

// A value not held in the row but sent when the row is written (a
// document read from its file piece by piece as it goes to the server).
// send runs in the row's transaction, after the row statement, given the
// row's key as written.
struct DeferredValue
{
    QString source; // where the value comes from (a file's path)
    std::function<void(const QList<QPair<QString, Value>> &key, const Statements &run)> send;
};

// The row a data set is editing, all of it in one place: whether it is an
// edit of a stored row or a new row, its values as typed, which columns were
// assigned (a new row's link to its master, or a value set even to what it
// was), the values to be sent from elsewhere, whether the user changed
// anything, and, for a new row, the row that cancelling it returns to.
// The operation changes only with the data set's state (DataSet::setState).
class EditedRow
{
public:
    enum class Operation { None, Edit, Insert };
    Operation operation() const { return m_operation; }
    bool isEditing() const { return m_operation != Operation::None; }
    bool isInsert() const { return m_operation == Operation::Insert; }

    // The values to edit, before the operation begins: a stored row's, or a
    // new row's (null but for what it is created with, then assigned).
    void prepare(std::vector<Value> values, quint64 returnTo = 0);
    void assignInitial(int column, const Value &value);
    // Whether the edited row has a typed value for this column.
    bool holds(int column) const
    {
        return isEditing() && column >= 0 && size_t(column) < buffer.size();
    }
    // A value set by the user's side, even to what the column holds: it
    // replaces a value that was to be sent from elsewhere.
    void markAssigned(int column);
    void set(int column, const Value &value);
    void defer(int column, DeferredValue deferred);
    const DeferredValue *deferredOf(int column) const;

    std::vector<Value> buffer;
    std::vector<bool> assigned;
    std::vector<std::pair<int, DeferredValue>> deferred;
    bool modified = false;
    quint64 returnTo = 0;

private:
    friend class DataSet; // its setState is the one place the operation changes
    void begin(Operation operation) { m_operation = operation; }
    void clear();

    Operation m_operation = Operation::None;
};
