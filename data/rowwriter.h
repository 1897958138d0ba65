#pragma once

#include "data/connection.h"
#include "data/editedrow.h"
#include "data/sqltext.h"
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
    // Runs in a delete's transaction after the row is gone, given its key;
    // what it throws rolls the delete back.
    using AlongDelete = std::function<void(const ColumnValues &key, const Statements &run)>;
    // Runs in an insert's transaction once the row is in, given its columns
    // as sent; what it throws rolls the insert back.
    using AlongInsert = std::function<void(const ColumnValues &row, const Statements &run)>;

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
    // An update changes a column only while it still holds the stored value:
    // when someone else changed it meanwhile, nothing is written and the
    // Error names the column and the value now on the server.
    // madeHere: the row was created here and never read back, so the values
    // the server filled in (defaults) are not known; only the known ones are
    // required to be unchanged. alongInsert runs before the deferred values
    // are sent, for a new row only.
    void write(quint64 row, const QList<FieldDef> &fields, EditedRow &edit, const Stored &stored,
               bool madeHere = false, const AlongInsert &alongInsert = {});
    // Deletes the row while every column read (but documents' bytes, which a
    // list does not hold) still holds its stored value; the same Error as an
    // update's when it does not.
    void remove(const QList<FieldDef> &fields, const Stored &stored, bool madeHere = false,
                const AlongDelete &along = {});

    // The fields were declared again or the data set closed.
    void forgetTable();
    // The rows were replaced or the edit dropped.
    void forgetUnsettled();

private:
    struct Target;
    struct Unsettled;
    struct Planned;
    const Target &target(const QList<FieldDef> &fields);
    // The statement of a write, and how to find the row afterwards; false
    // for an update when nothing is to be sent.
    static Planned planInsert(const Target &t, const QList<FieldDef> &fields, const EditedRow &edit);
    static bool planUpdate(Planned &plan, const Target &t, const QList<FieldDef> &fields,
                           const EditedRow &edit, const Stored &stored, bool madeHere);
    // Sends the deferred values in the row's transaction, given the row's key as written.
    static AlongWithRow deferredSender(const Target &t, const QList<FieldDef> &fields,
                                       const EditedRow &edit);
    // The columns of expected, compared with the row named by key as the
    // server holds it now. Throws the refusal naming what changed, or saying
    // that the row is gone; returns when nothing differs.
    void explainNoRow(const QList<FieldDef> &fields, const ColumnValues &key,
                      const ColumnValues &expected, bool deleting);

    Connection *m_connection;
    QString m_sql;
    std::unique_ptr<Target> m_target;
    std::unique_ptr<Unsettled> m_unsettled;
};
