#pragma once

#include "data/connection.h"
#include "data/editedrow.h"
#include "data/value.h"

#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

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
    // Inserts the edited row when it is new, or updates the columns that
    // differ from the stored ones (nothing is sent when none does and nothing
    // is deferred), then sends the deferred values in the same transaction.
    // A new row's key as the server made it is written into the edit.
    void write(quint64 row, const QList<FieldDef> &fields, EditedRow &edit, const Stored &stored);
    // Deletes the row found by its key as read. When this row's last
    // delete went unanswered the server is asked first, as for a write: a
    // delete that arrived is not sent again (the row is gone either way).
    void remove(quint64 row, const QList<FieldDef> &fields, const Stored &stored);

    // The fields were declared again or the data set closed.
    void forgetTable();
    // The rows were replaced, or (removalToo false) the edit dropped: a
    // delete that went unanswered is still asked about.
    void forgetUnsettled(bool removalToo = true);

private:
    struct Target;
    struct Unsettled;
    const Target &target(const QList<FieldDef> &fields);

    Connection *m_connection;
    QString m_sql;
    std::unique_ptr<Target> m_target;
    std::unique_ptr<Unsettled> m_unsettled;
};
