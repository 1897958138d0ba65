#pragma once

#include "data/connection.h"
#include "data/value.h"

#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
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

// The row a data set is editing: its values as typed, which columns were
// assigned (a new row's link to its master, or a value set even to what it
// was), the values to be sent from elsewhere, whether the user changed
// anything, and, for a new row, the row that cancelling it returns to.
// Whether it is an edit or a new row is the data set's state.
struct EditedRow
{
    std::vector<Value> buffer;
    std::vector<bool> assigned;
    std::vector<std::pair<int, DeferredValue>> deferred;
    bool modified = false;
    quint64 returnTo = 0;

    void start(int columns, quint64 returnTo = 0);
    void clear();
    bool holds(int column) const { return column >= 0 && size_t(column) < buffer.size(); }
    const DeferredValue *deferredOf(int column) const;
};

// Writes a data set's rows back to the first table of its query's FROM list,
// one statement in a transaction of its own per row, the row found by its
// key as read. A write whose commit went unanswered is remembered: before
// that row is written again the server is asked whether it arrived, so a
// row is never written twice.
class RowWriter
{
public:
    RowWriter(Connection *connection, const QString &sql);
    ~RowWriter();
    RowWriter(const RowWriter &) = delete;
    RowWriter &operator=(const RowWriter &) = delete;

    // A row's values as read (or as last written).
    using Stored = std::function<Value(int column)>;

    // The fields that identify a row (the table's key); throws when the
    // query does not read them.
    const std::vector<int> &key(const QList<FieldDef> &fields);
    // When the last write of this row went unanswered: the values it wrote
    // if it arrived (the row then counts as written), else nothing. Its
    // transaction is settled first, so a commit still on its way cannot land
    // after the next write; while that cannot be known this throws and the
    // row stays unconfirmed.
    std::optional<std::vector<Value>> confirmUnsettled(quint64 row, const QList<FieldDef> &fields);
    // Inserts the edited row, or updates the columns that differ from the
    // stored ones (nothing is sent when none does and nothing is deferred),
    // then sends the deferred values in the same transaction. A new row's
    // key as the server made it is written into the edit.
    void write(quint64 row, bool inserting, const QList<FieldDef> &fields, EditedRow &edit,
               const Stored &stored);
    void remove(const QList<FieldDef> &fields, const Stored &stored);

    // The fields were declared again or the data set closed.
    void forgetTable();
    // The rows were replaced or the edit dropped.
    void forgetUnsettled();

private:
    struct Target;
    struct Unsettled;
    const Target &target(const QList<FieldDef> &fields);

    Connection *m_connection;
    QString m_sql;
    std::unique_ptr<Target> m_target;
    std::unique_ptr<Unsettled> m_unsettled;
};
