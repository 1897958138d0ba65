/*
 * Writes one edited row of a data set to the first table its statement reads from, with the key
 * columns and the writable columns looked up once and kept until forgetTable. An insert returns
 * the key the server made. An update or delete finds the row by its key and by the values the
 * changed columns held when read, so a change made meanwhile shows up as zero rows. Each write
 * goes through Connection::writeOneRow together with any deferred values. When a commit goes
 * unanswered, the write is kept as unsettled so that confirmUnsettled can later learn whether it
 * landed, and explainNoRow turns a zero-row answer into words about what changed on the server.
 */
#include "data/rowwriter.h"

#include "data/connection.h"
#include "data/datasetmodel.h"
#include "data/error.h"
#include "data/result.h"
#include "data/sqltext.h"

#include <algorithm>

// Built by target() and kept until forgetTable; every vector except key is indexed like the fields
// list.
struct RowWriter::Target
{
    QString table;
    std::vector<bool> writable; // per field: a column of the table the client may write
    std::vector<bool> inTable;  // per field: a column of the table
    // Kept in the order of the table's key. The insert's RETURNING uses the same order, so
    // returned column i belongs to field key[i].
    std::vector<int> key;       // fields identifying the row
};

// A write whose commit was never confirmed.
struct RowWriter::Unsettled
{
    // Only a confirmUnsettled call for this same row gets an answer.
    quint64 row = 0;
    std::vector<Value> values;          // the row as written
    QList<QPair<QString, Value>> match; // finds the row as written
    // Zero when unknown; confirmUnsettled then looks for the row by match instead.
    qint64 transaction = 0;             // the server's id of the write, when known
};

RowWriter::RowWriter(Connection *connection, const QString &sql)
    : m_connection(connection), m_sql(sql)
{
}

RowWriter::~RowWriter() = default;

void RowWriter::forgetTable()
{
    m_target.reset();
}

void RowWriter::forgetUnsettled()
{
    m_unsettled.reset();
}

const std::vector<int> &RowWriter::key(const QList<FieldDef> &fields)
{
    return target(fields).key;
}

// Throws "Key fields not found" when no table is named, when a key column is not among the fields,
// or when the table has no key. Example: fields (id, name, total) with total read-only and key id
// give writable [true, true, false] and key [0].
const RowWriter::Target &RowWriter::target(const QList<FieldDef> &fields)
{
    if (m_target)
        return *m_target;
    auto t = std::make_unique<Target>();
    t->table = firstFromTable(m_sql);
    if (t->table.isEmpty())
        throw Error(QStringLiteral("Key fields not found"));
    const TableInfo info = m_connection->tableInfo(t->table);
    const int count = int(fields.size());
    t->writable.assign(size_t(count), false);
    t->inTable.assign(size_t(count), false);
    for (int c = 0; c < count; ++c) {
        t->inTable[size_t(c)] = info.columns.contains(fields[c].name);
        t->writable[size_t(c)] = !fields[c].readOnly && t->inTable[size_t(c)];
    }
    for (const QString &k : info.key) {
        int c = -1;
        // No break: a name listed twice takes its last field.
        for (int i = 0; i < count; ++i)
            if (fields[i].name == k)
                c = i;
        if (c < 0)
            throw Error(QStringLiteral("Key fields not found"));
        t->key.push_back(c);
    }
    if (t->key.empty())
        throw Error(QStringLiteral("Key fields not found"));
    // Cached only once complete, so a throw above makes the next call look again.
    m_target = std::move(t);
    return *m_target;
}

namespace {
// What a write compares to find a change made meanwhile: a list holds only
// a document's first byte, so bytes are never compared (a document is
// replaced whole by whoever attaches one).
bool comparable(const FieldDef &field)
{
    return field.kind != FieldKind::Bytes;
}

bool isKey(const std::vector<int> &key, int column)
{
    return std::find(key.begin(), key.end(), column) != key.end();
}

// Recognised by the exact text writeOneRow builds for a count of 0, so both texts must change
// together.
bool isNoRowFound(const Error &e)
{
    return !e.outcomeUnknown() && e.interrupted() == Error::Interrupted::No
        && e.message() == QStringLiteral("Update failed. Found %1 records").arg(0);
}

QString shownValue(const Value &value, FieldKind kind)
{
    if (kind == FieldKind::Boolean)
        return value.toBool() ? QStringLiteral("da") : QStringLiteral("nu");
    return DataSetModel::displayText(value, kind);
}
} // namespace

struct RowWriter::Planned
{
    Statement st;
    QList<QPair<QString, Value>> match; // the row as this write leaves it
    ColumnValues key;                   // the row as read
    ColumnValues expected;              // what the changed columns held when read
};

// A writable, non-deferred column goes in when it holds a value or was assigned explicitly; an
// unassigned null is left out of the statement.
RowWriter::Planned RowWriter::planInsert(const Target &t, const QList<FieldDef> &fields,
                                         const EditedRow &edit)
{
    const std::vector<Value> &buffer = edit.buffer;
    ColumnValues values;
    for (int c = 0; c < fields.size(); ++c)
        if (t.writable[size_t(c)] && !edit.deferredOf(c)
            && (!buffer[size_t(c)].isNull() || edit.assigned[size_t(c)]))
            values << qMakePair(fields[c].name, buffer[size_t(c)]);
    Planned plan;
    plan.st = buildInsert(t.table, values);
    // The key as the server made it (a default time, say): the row can
    // then be found again when the commit's answer is lost.
    QStringList key;
    for (int c : t.key)
        key << quoteIdentifier(fields[c].name);
    // The key in t.key order; takeKey and deferredSender read returned column i as key[i].
    plan.st.sql += QLatin1String(" returning ") + key.join(QLatin1String(", "));
    return plan;
}

// Returns false when there is nothing to send. Bytes columns, key columns and, for a row made
// here, columns read as null stay out of expected, so they never fail the match.
bool RowWriter::planUpdate(Planned &plan, const Target &t, const QList<FieldDef> &fields,
                           const EditedRow &edit, const Stored &stored, bool madeHere)
{
    const std::vector<Value> &buffer = edit.buffer;
    ColumnValues changed;
    for (int c = 0; c < fields.size(); ++c) {
        if (!t.writable[size_t(c)] || edit.deferredOf(c))
            continue;
        const Value was = stored(c);
        if (buffer[size_t(c)] == was)
            continue;
        changed << qMakePair(fields[c].name, buffer[size_t(c)]);
        // A key column is found by its value as read already.
        if (comparable(fields[c]) && !isKey(t.key, c) && !(madeHere && was.isNull()))
            plan.expected << qMakePair(fields[c].name, was);
    }
    // The key as read, not as edited: the WHERE clause must find the row as it was.
    for (int c : t.key)
        plan.key << qMakePair(fields[c].name, stored(c));
    if (changed.isEmpty() && edit.deferred.empty())
        return false; // nothing changed, nothing is sent
    // Only a deferred value changed: the row is still written (to itself),
    // so that a row gone meanwhile is found out.
    plan.st = buildUpdate(t.table, changed.isEmpty() ? plan.key.mid(0, 1) : changed, plan.key,
                          plan.expected);
    // The key as edited plus the changed columns: the row as it stands after this write, for an
    // existence check later.
    for (int c : t.key)
        plan.match << qMakePair(fields[c].name, buffer[size_t(c)]);
    plan.match << changed;
    return true;
}

// The returned function holds references to t, fields and edit, so it may only run during the
// write that made it. After an insert, the key comes from the RETURNING row; otherwise it comes
// from the buffer.
AlongWithRow RowWriter::deferredSender(const Target &t, const QList<FieldDef> &fields,
                                       const EditedRow &edit)
{
    if (edit.deferred.empty())
        return {};
    const bool inserting = edit.isInsert();
    return [&t, &fields, &edit, inserting](const Result &result, const Statements &run) {
        ColumnValues key;
        for (size_t i = 0; i < t.key.size(); ++i) {
            const int c = t.key[i];
            key << qMakePair(fields[c].name, inserting && result.rowCount() == 1
                                                 ? result.value(0, int(i), fields[c].kind)
                                                 : edit.buffer[size_t(c)]);
        }
        for (const auto &[column, d] : edit.deferred)
            d.send(key, run);
    };
}

// Plans the statement, sends it with the along-work, and then copies a returned key into the
// buffer. A row whose update changes nothing returns before any round trip.
void RowWriter::write(quint64 row, const QList<FieldDef> &fields, EditedRow &edit,
                      const Stored &stored, bool madeHere, const AlongInsert &alongInsert)
{
    const bool inserting = edit.isInsert();
    const Target &t = target(fields);
    std::vector<Value> &buffer = edit.buffer;
    Planned plan;
    if (inserting)
        plan = planInsert(t, fields, edit);
    else if (!planUpdate(plan, t, fields, edit, stored, madeHere))
        return;
    AlongWithRow along = deferredSender(t, fields, edit);
    if (inserting && alongInsert) {
        // Checked before a document's bytes go out, not after.
        along = [&, deferred = std::move(along)](const Result &result, const Statements &run) {
            ColumnValues sent;
            for (int c = 0; c < fields.size(); ++c)
                if (t.inTable[size_t(c)])
                    sent << qMakePair(fields[c].name, buffer[size_t(c)]);
            alongInsert(sent, run);
            if (deferred)
                deferred(result, run);
        };
    }
    std::shared_ptr<Result> written;
    // Copies the server's key into the buffer and adds it to match, so a lost commit can still be
    // looked up by that key.
    auto takeKey = [&] {
        if (!inserting || !written || written->rowCount() != 1)
            return;
        for (size_t i = 0; i < t.key.size(); ++i) {
            const int c = t.key[i];
            buffer[size_t(c)] = written->value(0, int(i), fields[c].kind);
            plan.match << qMakePair(fields[c].name, buffer[size_t(c)]);
        }
    };
    try {
        m_connection->writeOneRow(plan.st.sql, plan.st.params, &written, along);
    } catch (const Error &e) {
        // explainNoRow throws a clearer error when the row is gone or was changed; when it
        // returns, the original error is rethrown below.
        if (!inserting && isNoRowFound(e))
            explainNoRow(fields, plan.key, plan.expected, false);
        if (!e.outcomeUnknown())
            throw;
        // writeOneRow fills written before it commits, so takeKey still finds the returned key.
        // The unsettled copy keeps that key, while the buffer goes back to what was typed.
        const std::vector<Value> typed = buffer;
        takeKey();
        auto unsettled = std::make_unique<Unsettled>();
        unsettled->row = row;
        unsettled->values = buffer;
        unsettled->match = plan.match;
        unsettled->transaction = e.transaction();
        m_unsettled = std::move(unsettled);
        // What the user typed stays as typed.
        buffer = typed;
        throw;
    }
    takeKey();
}

// The server is asked about the transaction when its id is known, else
// whether the row as written is there.
std::optional<std::vector<Value>> RowWriter::confirmUnsettled(quint64 row,
                                                              const QList<FieldDef> &fields)
{
    // Gives the row as written when the earlier write proves to have landed, and nullopt
    // otherwise. A throw from the server questions leaves the unsettled write for the next try.
    if (!m_unsettled || m_unsettled->row != row)
        return std::nullopt;
    const Target &t = target(fields);
    std::optional<bool> committed;
    if (m_unsettled->transaction)
        committed = m_connection->committed(m_unsettled->transaction);
    // committed stays empty when no transaction id was kept or the server no longer remembers it;
    // the row is then looked for by its values.
    bool arrived = committed.value_or(false);
    if (!committed) {
        const Statement st = buildExists(t.table, m_unsettled->match);
        arrived = m_connection->query(st.sql, st.params)->rowCount() > 0;
    }
    // Dropped once answered, whichever way: the same write is never confirmed twice.
    const std::unique_ptr<Unsettled> unsettled = std::move(m_unsettled);
    if (!arrived)
        return std::nullopt;
    return std::move(unsettled->values);
}

// Every comparable non-key column of the table is matched as read, so a row changed by someone
// else is not deleted.
void RowWriter::remove(const QList<FieldDef> &fields, const Stored &stored, bool madeHere,
                       const AlongDelete &along)
{
    const Target &t = target(fields);
    ColumnValues key;
    for (int c : t.key)
        key << qMakePair(fields[c].name, stored(c));
    ColumnValues expected;
    for (int c = 0; c < fields.size(); ++c) {
        if (!t.inTable[size_t(c)] || !comparable(fields[c]) || isKey(t.key, c))
            continue;
        const Value was = stored(c);
        if (!(madeHere && was.isNull()))
            expected << qMakePair(fields[c].name, was);
    }
    const Statement st = buildDelete(t.table, key, expected);
    AlongWithRow check;
    if (along)
        check = [&](const Result &, const Statements &run) { along(key, run); };
    try {
        m_connection->writeOneRow(st.sql, st.params, nullptr, check);
    } catch (const Error &e) {
        if (isNoRowFound(e))
            explainNoRow(fields, key, expected, true);
        throw;
    }
}

// Returns without throwing when nothing was matched beyond the key, when several rows match, or
// when every column still holds what was read; the caller then rethrows its own error.
void RowWriter::explainNoRow(const QList<FieldDef> &fields, const ColumnValues &key,
                             const ColumnValues &expected, bool deleting)
{
    if (expected.isEmpty())
        return;
    const Target &t = target(fields);
    QStringList columns;
    for (const auto &[column, value] : expected)
        columns << column;
    // Columns in expected's order, so result column i pairs with expected[i].
    const Statement st = buildSelectRow(t.table, columns, key);
    const std::shared_ptr<Result> now = m_connection->query(st.sql, st.params);
    if (now->rowCount() == 0) {
        // The count's own words first, then what the clerk can do about it.
        const QString gone = QStringLiteral("Update failed. Found 0 records\nRandul nu mai exista pe server: "
                                            "altcineva l-a sters sau i-a schimbat cheia dupa ce l-ati citit. ");
        if (deleting)
            throw Error(gone + QStringLiteral("Apasati \"Refresh data\" ca sa vedeti datele de pe server."));
        throw Error(gone + QStringLiteral("Modificarea dvs. nu a fost salvata si a ramas in rand; apasati "
                                          "Esc, apoi \"Refresh data\", ca sa vedeti datele de pe server."));
    }
    if (now->rowCount() != 1)
        return; // several: the count says so
    QStringList changes;
    for (int i = 0; i < expected.size(); ++i) {
        const auto &[column, was] = expected[i];
        FieldKind kind = FieldKind::Text;
        // Text unless a field has that name; the last field with the name wins.
        for (const FieldDef &f : fields)
            if (f.name == column)
                kind = f.kind;
        const Value value = now->value(0, i, kind);
        if (value == was)
            continue;
        changes << (value.isNull() ? QStringLiteral("%1 este acum gol pe server").arg(column)
                                   : QStringLiteral("%1 are acum pe server \"%2\"")
                                         .arg(column, shownValue(value, kind)));
    }
    if (changes.isEmpty())
        return;
    const QString what = QStringLiteral("Randul a fost schimbat de altcineva dupa ce l-ati citit: ")
        + changes.join(QStringLiteral(", ")) + QStringLiteral(". ");
    if (deleting)
        throw Error(what + QStringLiteral("Randul nu a fost sters; apasati \"Refresh data\" ca "
                                          "sa vedeti datele de pe server."));
    throw Error(what + QStringLiteral("Modificarea dvs. nu a fost salvata si a ramas in rand; "
                                      "apasati Esc, apoi \"Refresh data\", ca sa vedeti datele "
                                      "de pe server."));
}
