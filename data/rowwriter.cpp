#include "data/rowwriter.h"

#include "data/connection.h"
#include "data/error.h"
#include "data/result.h"
#include "data/sqltext.h"

struct RowWriter::Target
{
    QString table;
    std::vector<bool> writable; // per field: a column of the table the client may write
    std::vector<int> key;       // fields identifying the row
};

// A write whose commit was never confirmed.
struct RowWriter::Unsettled
{
    quint64 row = 0;
    std::vector<Value> values;          // the row as written
    QList<QPair<QString, Value>> match; // finds the row as written
    qint64 transaction = 0;             // the server's id of the write, when known
    bool removal = false;               // a delete: match finds the row it removed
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

void RowWriter::forgetUnsettled(bool removalToo)
{
    if (m_unsettled && m_unsettled->removal && !removalToo)
        return;
    m_unsettled.reset();
}

const std::vector<int> &RowWriter::key(const QList<FieldDef> &fields)
{
    return target(fields).key;
}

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
    for (int c = 0; c < count; ++c)
        t->writable[size_t(c)] = !fields[c].readOnly && info.columns.contains(fields[c].name);
    for (const QString &k : info.key) {
        int c = -1;
        for (int i = 0; i < count; ++i)
            if (fields[i].name == k)
                c = i;
        if (c < 0)
            throw Error(QStringLiteral("Key fields not found"));
        t->key.push_back(c);
    }
    if (t->key.empty())
        throw Error(QStringLiteral("Key fields not found"));
    m_target = std::move(t);
    return *m_target;
}

void RowWriter::write(quint64 row, const QList<FieldDef> &fields, EditedRow &edit,
                      const Stored &stored)
{
    const bool inserting = edit.isInsert();
    const Target &t = target(fields);
    std::vector<Value> &buffer = edit.buffer;
    Statement st;
    QList<QPair<QString, Value>> match; // the row as this write leaves it
    auto isDeferred = [&edit](int c) { return edit.deferredOf(c) != nullptr; };
    if (inserting) {
        ColumnValues values;
        for (int c = 0; c < fields.size(); ++c)
            if (t.writable[size_t(c)] && !isDeferred(c)
                && (!buffer[size_t(c)].isNull() || edit.assigned[size_t(c)]))
                values << qMakePair(fields[c].name, buffer[size_t(c)]);
        st = buildInsert(t.table, values);
        // The key as the server made it (a default time, say): the row can
        // then be found again when the commit's answer is lost.
        QStringList key;
        for (int c : t.key)
            key << quoteIdentifier(fields[c].name);
        st.sql += QLatin1String(" returning ") + key.join(QLatin1String(", "));
    } else {
        ColumnValues changed;
        for (int c = 0; c < fields.size(); ++c)
            if (t.writable[size_t(c)] && !isDeferred(c) && buffer[size_t(c)] != stored(c))
                changed << qMakePair(fields[c].name, buffer[size_t(c)]);
        ColumnValues key;
        for (int c : t.key)
            key << qMakePair(fields[c].name, stored(c));
        if (changed.isEmpty() && edit.deferred.empty())
            return; // nothing changed, nothing is sent
        // Only a deferred value changed: the row is still written (to itself),
        // so that a row gone meanwhile is found out.
        st = buildUpdate(t.table, changed.isEmpty() ? key.mid(0, 1) : changed, key);
        for (int c : t.key)
            match << qMakePair(fields[c].name, buffer[size_t(c)]);
        match << changed;
    }
    std::shared_ptr<Result> written;
    auto takeKey = [&] {
        if (!inserting || !written || written->rowCount() != 1)
            return;
        for (size_t i = 0; i < t.key.size(); ++i) {
            const int c = t.key[i];
            buffer[size_t(c)] = written->value(0, int(i), fields[c].kind);
            match << qMakePair(fields[c].name, buffer[size_t(c)]);
        }
    };
    AlongWithRow along;
    if (!edit.deferred.empty())
        along = [&](const Result &result, const Statements &run) {
            ColumnValues key;
            for (size_t i = 0; i < t.key.size(); ++i) {
                const int c = t.key[i];
                key << qMakePair(fields[c].name, inserting && result.rowCount() == 1
                                                     ? result.value(0, int(i), fields[c].kind)
                                                     : buffer[size_t(c)]);
            }
            for (const auto &[column, d] : edit.deferred)
                d.send(key, run);
        };
    try {
        m_connection->writeOneRow(st.sql, st.params, &written, along);
    } catch (const Error &e) {
        if (!e.outcomeUnknown())
            throw;
        const std::vector<Value> typed = buffer;
        takeKey();
        auto unsettled = std::make_unique<Unsettled>();
        unsettled->row = row;
        unsettled->values = buffer;
        unsettled->match = match;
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
    if (!m_unsettled || m_unsettled->row != row || m_unsettled->removal)
        return std::nullopt;
    const Target &t = target(fields);
    std::optional<bool> committed;
    if (m_unsettled->transaction)
        committed = m_connection->committed(m_unsettled->transaction);
    bool arrived = committed.value_or(false);
    if (!committed) {
        const Statement st = buildExists(t.table, m_unsettled->match);
        arrived = m_connection->query(st.sql, st.params)->rowCount() > 0;
    }
    const std::unique_ptr<Unsettled> unsettled = std::move(m_unsettled);
    if (!arrived)
        return std::nullopt;
    return std::move(unsettled->values);
}

void RowWriter::remove(quint64 row, const QList<FieldDef> &fields, const Stored &stored)
{
    const Target &t = target(fields);
    ColumnValues key;
    for (int c : t.key)
        key << qMakePair(fields[c].name, stored(c));
    if (m_unsettled && m_unsettled->row == row && m_unsettled->removal) {
        // The transaction is settled first, so that a commit still on its
        // way cannot land after this answer.
        std::optional<bool> committed;
        if (m_unsettled->transaction)
            committed = m_connection->committed(m_unsettled->transaction);
        bool arrived = committed.value_or(false);
        if (!committed) {
            const Statement st = buildExists(t.table, m_unsettled->match);
            arrived = m_connection->query(st.sql, st.params)->rowCount() == 0;
        }
        m_unsettled.reset();
        if (arrived)
            return;
    }
    const Statement st = buildDelete(t.table, key);
    try {
        m_connection->writeOneRow(st.sql, st.params);
    } catch (const Error &e) {
        if (e.outcomeUnknown()) {
            auto unsettled = std::make_unique<Unsettled>();
            unsettled->row = row;
            unsettled->match = key;
            unsettled->transaction = e.transaction();
            unsettled->removal = true;
            m_unsettled = std::move(unsettled);
        }
        throw;
    }
}
