#include "data/dataset.h"

#include "data/columns.h"
#include "data/connection.h"
#include "data/error.h"
#include "data/result.h"
#include "data/sqltext.h"
#include "data/wait.h"

#include <algorithm>
#include <exception>

struct DataSet::TableTarget
{
    QString table;
    std::vector<bool> writable; // per field: a column of the table the client may write
    std::vector<int> key;       // fields identifying the row
};

namespace {
Error closedError()
{
    return Error(QStringLiteral("Cannot perform this operation on a closed dataset"));
}
} // namespace

DataSet::DataSet(Connection *connection, const QString &sql, QObject *parent)
    : QObject(parent), m_connection(connection), m_sql(sql)
{
    const ParsedSql parsed = parseParams(sql);
    m_execSql = parsed.text;
    m_paramOrder = parsed.order;
    m_copies = std::make_unique<ColumnCopies>(this);
    if (m_connection)
        connect(m_connection, &Connection::closing, this, &DataSet::close);
    m_followTimer = new QTimer(this);
    m_followTimer->setSingleShot(true);
    connect(m_followTimer, &QTimer::timeout, this, [this] {
        // Never inside another wait (a timer fires there too): later.
        if (Wait::busy()) {
            m_followTimer->start(followPauseMs);
            return;
        }
        try {
            followNow();
        } catch (const Error &e) {
            if (!e.isQuiet())
                emit deferredError(e.message());
        }
    });
}

DataSet::~DataSet() = default;

void DataSet::setFields(const QList<FieldDef> &fields)
{
    m_fields = fields;
    m_declared = !fields.isEmpty();
    m_target.reset();
}

int DataSet::fieldIndex(const QString &name) const
{
    for (int i = 0; i < m_fields.size(); ++i)
        if (m_fields[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

bool DataSet::canModify() const
{
    return !m_readOnly;
}

QStringList DataSet::paramNames() const
{
    return m_paramOrder;
}

void DataSet::setParam(const QString &name, const Value &value)
{
    m_params.insert(name.toLower(), value);
}

Value DataSet::param(const QString &name) const
{
    return m_params.value(name.toLower());
}

void DataSet::setMaster(DataSet *master)
{
    if (m_master)
        m_master->m_details.removeAll(this);
    m_master = master;
    if (master)
        master->m_details.append(this);
}

bool DataSet::isLinkField(int column) const
{
    if (!m_master || column < 0 || column >= fieldCount())
        return false;
    const QString &name = m_fields[column].name;
    return m_paramOrder.contains(name, Qt::CaseInsensitive) && m_master->fieldIndex(name) >= 0;
}

bool DataSet::hasMasterRow() const
{
    return !m_stale && (!m_master || (m_master->isActive() && m_master->m_current >= 0));
}

void DataSet::requireActive() const
{
    if (!isActive())
        throw closedError();
}

void DataSet::requireEditing() const
{
    if (!isEditing())
        throw Error(QStringLiteral("%1: Dataset not in edit or insert mode").arg(objectName()));
}

void DataSet::setState(State state)
{
    if (m_state == state)
        return;
    m_state = state;
    emit stateChanged(state);
    followDetails();
}

void DataSet::open()
{
    if (isActive())
        return;
    if (m_master && m_master->isActive())
        for (const QString &p : std::as_const(m_paramOrder))
            if (m_master->fieldIndex(p) >= 0)
                setParam(p, m_master->m_current >= 0 ? m_master->value(p) : Value());
    loadRows();
    m_stale = false;
    m_state = State::Browse;
    m_current = -1;
    emit rowsReset();
    emit stateChanged(m_state);
    setCurrent(shownRow(m_rows.empty() ? -1 : 0), true);
}

void DataSet::loadRows()
{
    QList<Value> values;
    for (const QString &p : std::as_const(m_paramOrder))
        values << param(p);
    loadRows(values);
}

// Rows for these parameter values (in the order of m_paramOrder); the rows
// held so far stay until the new result is complete.
void DataSet::loadRows(const QList<Value> &values)
{
    std::vector<Row> rows;
    std::shared_ptr<Result> result;
    if (m_connection) {
        Params params;
        for (const Value &v : values)
            params.push_back(v);
        result = m_connection->query(m_execSql, params);
        std::vector<int> columns;
        if (m_declared) {
            for (const FieldDef &f : std::as_const(m_fields)) {
                const int c = result->columnIndex(f.name);
                if (c < 0)
                    throw Error(QStringLiteral("%1: Field '%2' not found").arg(objectName(), f.name));
                columns.push_back(c);
            }
        } else {
            m_fields.clear();
            for (int c = 0; c < result->columnCount(); ++c) {
                FieldDef f;
                f.name = result->columnName(c);
                f.kind = result->suggestedKind(c);
                f.size = result->suggestedSize(c);
                m_fields << f;
                columns.push_back(c);
            }
        }
        rows.resize(size_t(result->rowCount()));
        for (int r = 0; r < result->rowCount(); ++r) {
            rows[size_t(r)].source = r;
            rows[size_t(r)].id = m_nextRowId++;
        }
        m_resultColumn = std::move(columns);
    }
    m_result = std::move(result);
    m_rows = std::move(rows);
    m_unsettled.reset();
    ++m_generation;
    m_buffer.clear();
    m_assigned.clear();
    m_modified = false;
}

void DataSet::close()
{
    if (!isActive())
        return;
    m_followTimer->stop();
    m_unsettled.reset();
    m_rows.clear();
    m_result.reset();
    m_buffer.clear();
    m_assigned.clear();
    m_modified = false;
    m_stale = false;
    m_current = -1;
    m_state = State::Inactive;
    m_target.reset();
    emit rowsReset();
    emit stateChanged(m_state);
    emit currentRowChanged(-1);
}

QList<Value> DataSet::keyValues(int row)
{
    QList<Value> key;
    if (row < 0)
        return key;
    std::vector<int> columns;
    try {
        if (m_connection)
            columns = target().key;
    } catch (const Error &e) {
        // A lookup that was stopped or lost its connection is the user's
        // failure like any statement's; a query with no table to write to
        // matches rows by all their values.
        if (e.interrupted() != Error::Interrupted::No)
            throw;
        columns.clear();
    }
    if (columns.empty())
        for (int c = 0; c < fieldCount(); ++c)
            if (m_fields[c].kind != FieldKind::Bytes)
                columns.push_back(c);
    for (int c : columns)
        key << storedValue(row, c);
    return key;
}

namespace {
// A key as one string, for finding many rows again in one pass.
QString keyText(const QList<Value> &key)
{
    QString text;
    for (const Value &v : key) {
        text += v.isNull() ? QStringLiteral("\x01") : QStringLiteral("\x02") + v.toString();
        text += u'\x1f';
    }
    return text;
}
} // namespace

void DataSet::refresh()
{
    requireActive();
    const bool stale = m_stale;
    followMaster();
    if (stale)
        return; // catching up has just read the rows
    settleEdits();
    if (!m_connection)
        return;
    // The current row and the held rows keep their bookmarks: they are
    // found again by their key values.
    const quint64 current = rowId(m_current);
    QList<quint64> keep = m_held;
    if (current)
        keep << current;
    QHash<QString, quint64> wanted;
    for (quint64 id : std::as_const(keep)) {
        const int r = rowOf(id);
        if (r < 0)
            continue;
        const QList<Value> key = keyValues(r);
        if (!key.isEmpty())
            wanted.insert(keyText(key), id);
    }
    // A failed read leaves the rows as they were: loadRows replaces them
    // only once the new result is complete.
    loadRows();
    for (int r = 0; r < rowCount() && !wanted.isEmpty(); ++r) {
        const auto it = wanted.constFind(keyText(keyValues(r)));
        if (it == wanted.cend())
            continue;
        m_rows[size_t(r)].id = it.value();
        wanted.erase(it);
    }
    int found = current ? rowOf(current) : -1;
    if (found < 0)
        found = m_rows.empty() ? -1 : 0;
    m_current = -1;
    emit rowsReset();
    setCurrent(shownRow(found), true);
}

Value DataSet::storedValue(int row, int column) const
{
    const Row &r = m_rows[size_t(row)];
    if (r.values)
        return (*r.values)[size_t(column)];
    if (r.source >= 0 && m_result)
        return m_result->value(r.source, m_resultColumn[size_t(column)], m_fields[column].kind);
    return {};
}

Value DataSet::value(int row, int column) const
{
    if (row < 0 || row >= rowCount() || column < 0 || column >= fieldCount())
        return {};
    if (isEditing() && row == m_current && size_t(column) < m_buffer.size())
        return m_buffer[size_t(column)];
    return storedValue(row, column);
}

bool DataSet::isNull(int row, int column) const
{
    if (row < 0 || row >= rowCount() || column < 0 || column >= fieldCount())
        return true;
    if (isEditing() && row == m_current && size_t(column) < m_buffer.size())
        return m_buffer[size_t(column)].isNull();
    const Row &r = m_rows[size_t(row)];
    if (r.values)
        return (*r.values)[size_t(column)].isNull();
    return r.source < 0 || !m_result || m_result->isNull(r.source, m_resultColumn[size_t(column)]);
}

QByteArrayView DataSet::bytesView(int row, int column) const
{
    if (row < 0 || row >= rowCount() || column < 0 || column >= fieldCount())
        return {};
    const Value *held = nullptr;
    if (isEditing() && row == m_current && size_t(column) < m_buffer.size())
        held = &m_buffer[size_t(column)];
    else if (m_rows[size_t(row)].values)
        held = &(*m_rows[size_t(row)].values)[size_t(column)];
    if (held)
        return held->is<QByteArray>() ? QByteArrayView(held->get<QByteArray>()) : QByteArrayView();
    const Row &r = m_rows[size_t(row)];
    if (r.source < 0 || !m_result)
        return {};
    return m_result->rawBytes(r.source, m_resultColumn[size_t(column)]);
}

std::shared_ptr<const ColumnCopy> DataSet::copyColumn(int column,
                                                     const std::function<void()> &poll) const
{
    return m_copies->copy(column, poll);
}

Value DataSet::value(const QString &name) const
{
    const int c = fieldIndex(name);
    if (c < 0)
        throw Error(QStringLiteral("%1: Field '%2' not found").arg(objectName(), name));
    return value(m_current, c);
}

void DataSet::setValue(const QString &name, const Value &v)
{
    const int c = fieldIndex(name);
    if (c < 0)
        throw Error(QStringLiteral("%1: Field '%2' not found").arg(objectName(), name));
    setValue(c, v);
}

void DataSet::setValue(int column, const Value &v)
{
    requireEditing();
    const FieldDef &f = m_fields[column];
    if (f.readOnly)
        throw Error(QStringLiteral("Field '%1' cannot be modified").arg(f.name));
    Value stored = v;
    if (f.kind == FieldKind::Text && f.size > 0 && v.is<QString>())
        stored = Value(leftCharacters(v.get<QString>(), f.size)); // the column's declared size
    if (isLinkField(column) && m_buffer[size_t(column)] != stored)
        // The link to the master row: a detail row never moves to another one.
        throw Error(QStringLiteral("Field '%1' cannot be modified").arg(f.name));
    m_assigned[size_t(column)] = true;
    // A value set here replaces one that was to be sent from elsewhere.
    std::erase_if(m_deferred, [column](const auto &d) { return d.first == column; });
    if (m_buffer[size_t(column)] == stored)
        return;
    // A detail is about to follow another link: what was typed there goes
    // to its own master row first, and a failure stops the change here.
    for (const auto &d : std::as_const(m_details))
        if (d && d->m_paramOrder.contains(f.name, Qt::CaseInsensitive))
            d->settleEdits();
    m_buffer[size_t(column)] = stored;
    m_modified = true;
    emit rowChanged(m_current);
    followDetails();
}

void DataSet::setDeferred(int column, const Value &shown, Deferred deferred)
{
    setValue(column, shown);
    // Marked changed even when it stands for the same value as before: the
    // file is sent whatever it shows.
    m_modified = true;
    for (auto &[c, d] : m_deferred)
        if (c == column) {
            d = std::move(deferred);
            return;
        }
    m_deferred.emplace_back(column, std::move(deferred));
}

const DataSet::Deferred *DataSet::deferred(int column) const
{
    if (!isEditing())
        return nullptr;
    for (const auto &[c, d] : m_deferred)
        if (c == column)
            return &d;
    return nullptr;
}

int DataSet::shownRow(int row) const
{
    return m_shownRow ? m_shownRow(row) : row;
}

void DataSet::setCurrent(int row, bool force, bool passing)
{
    if (row == m_current && !force)
        return;
    m_current = row;
    emit currentRowChanged(row);
    if (m_holdFollowing)
        return; // a batch on several rows: the details follow where it ends
    const bool gather = passing && m_lastMove.isValid() && m_lastMove.elapsed() < followPauseMs
        && !m_details.isEmpty();
    if (gather) {
        m_followTimer->start(followPauseMs);
        // Until the moves stop, a detail shows no rows rather than those of
        // a row passed before.
        for (const auto &d : std::as_const(m_details))
            if (d && d->isActive() && !d->m_stale && d->linkDiffers())
                d->becomeStale();
    } else {
        m_followTimer->stop();
        // From the end of this move: a slow detail read does not count as a pause.
        struct Restart { QElapsedTimer &t; ~Restart() { t.start(); } } restart{m_lastMove};
        followDetails();
        return;
    }
    m_lastMove.start();
}

void DataSet::followNow()
{
    m_followTimer->stop();
    followDetails();
}

// Every detail gets its master's rows. After one failed, those that would
// have read show no rows rather than another master row's, without a read
// of their own (the user cancelled, or the connection failed).
void DataSet::followDetails()
{
    std::exception_ptr failure;
    for (const auto &d : std::as_const(m_details)) {
        if (!d)
            continue;
        if (failure) {
            if (d->isActive() && (d->m_stale || d->linkDiffers()))
                d->becomeStale();
            continue;
        }
        try {
            d->syncWithMaster(false);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (failure)
        std::rethrow_exception(failure);
}

void DataSet::catchUp()
{
    followMaster();
}

// A detail acted on while its master's moves are being gathered, or after
// its last read failed, reads its master's rows first.
void DataSet::followMaster()
{
    if (!m_master)
        return;
    m_master->followMaster();
    if (m_master->m_followTimer->isActive())
        m_master->followNow();
    if (m_stale)
        syncWithMaster(true);
}

void DataSet::settleDetails()
{
    for (const auto &d : std::as_const(m_details))
        if (d)
            d->settleEdits();
}

void DataSet::settleEdits()
{
    settleDetails();
    checkBrowseMode();
}

void DataSet::keepCurrentShown()
{
    if (!isActive() || !m_shownRow || shownRow(m_current) == m_current)
        return;
    settleEdits();
    setCurrent(shownRow(m_current));
}

void DataSet::moveTo(int row)
{
    moveTo(row, false);
}

void DataSet::stepTo(int row)
{
    moveTo(row, true);
}

void DataSet::moveTo(int row, bool passing)
{
    requireActive();
    followMaster();
    if (m_rows.empty())
        return;
    row = qBound(0, row, rowCount() - 1);
    if (row == m_current)
        return;
    // Settling may drop a new row (the rows after it shift) or re-read the
    // rows (a document list does after a post): the row asked for is found
    // again by its bookmark.
    const quint64 id = rowId(row);
    {
        Hold hold(this, {id});
        settleEdits();
    }
    row = rowOf(id);
    if (row < 0)
        row = m_current;
    setCurrent(shownRow(qBound(-1, row, rowCount() - 1)), false, passing);
}

void DataSet::first() { moveTo(0); }
void DataSet::prior() { moveTo(m_current - 1); }
void DataSet::next() { moveTo(m_current + 1); }
void DataSet::last() { moveTo(rowCount() - 1); }

void DataSet::checkBrowseMode()
{
    if (!isEditing())
        return;
    if (m_modified)
        post();
    else
        cancel();
}

void DataSet::edit()
{
    requireActive();
    followMaster();
    if (isEditing())
        return;
    if (m_readOnly)
        throw Error(QStringLiteral("Cannot modify a read-only dataset"));
    if (m_rows.empty() || m_current < 0) {
        insert();
        return;
    }
    settleDetails();
    if (beforeEdit)
        beforeEdit();
    m_buffer.assign(size_t(fieldCount()), Value());
    for (int c = 0; c < fieldCount(); ++c)
        m_buffer[size_t(c)] = storedValue(m_current, c);
    m_assigned.assign(size_t(fieldCount()), false);
    m_modified = false;
    setState(State::Edit);
}

void DataSet::checkEdit()
{
    requireActive();
    if (isEditing())
        return;
    if (m_readOnly)
        throw Error(QStringLiteral("Cannot modify a read-only dataset"));
    if (m_rows.empty() || m_current < 0) {
        if (beforeInsert)
            beforeInsert();
        return;
    }
    if (beforeEdit)
        beforeEdit();
}

void DataSet::insert()
{
    requireActive();
    followMaster();
    if (m_readOnly)
        throw Error(QStringLiteral("Cannot modify a read-only dataset"));
    settleEdits();
    if (beforeInsert)
        beforeInsert();
    startNewRow(qMax(m_current, 0));
}

void DataSet::append()
{
    requireActive();
    followMaster();
    if (m_readOnly)
        throw Error(QStringLiteral("Cannot modify a read-only dataset"));
    settleEdits();
    if (beforeInsert)
        beforeInsert();
    startNewRow(rowCount());
}

void DataSet::startNewRow(int position)
{
    m_rowBeforeInsert = rowId(m_current);
    Row row;
    row.id = m_nextRowId++;
    m_buffer.assign(size_t(fieldCount()), Value());
    m_assigned.assign(size_t(fieldCount()), false);
    m_deferred.clear();
    m_modified = false;
    // A new detail row belongs to the master's current row.
    if (m_master && m_master->isActive() && m_master->m_current >= 0) {
        for (const QString &p : std::as_const(m_paramOrder)) {
            const int own = fieldIndex(p);
            if (own >= 0 && m_master->fieldIndex(p) >= 0) {
                m_buffer[size_t(own)] = m_master->value(p);
                m_assigned[size_t(own)] = true;
            }
        }
    }
    m_rows.insert(m_rows.begin() + position, std::move(row));
    m_current = position;
    m_state = State::Insert;
    emit rowInserted(position);
    emit stateChanged(m_state);
    setCurrent(position, true);
}

const DataSet::TableTarget &DataSet::target()
{
    if (m_target)
        return *m_target;
    auto t = std::make_unique<TableTarget>();
    t->table = firstFromTable(m_sql);
    if (t->table.isEmpty())
        throw Error(QStringLiteral("Key fields not found"));
    const TableInfo info = m_connection->tableInfo(t->table);
    t->writable.assign(size_t(fieldCount()), false);
    for (int c = 0; c < fieldCount(); ++c)
        t->writable[size_t(c)] = !m_fields[c].readOnly && info.columns.contains(m_fields[c].name);
    for (const QString &k : info.key) {
        int c = -1;
        for (int i = 0; i < fieldCount(); ++i)
            if (m_fields[i].name == k)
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

void DataSet::writeBack()
{
    confirmUnsettledWrite();
    const TableTarget &t = target();
    Statement st;
    const bool inserting = m_state == State::Insert;
    QList<QPair<QString, Value>> match; // the row as this write leaves it
    auto isDeferred = [this](int c) { return deferred(c) != nullptr; };
    if (inserting) {
        ColumnValues values;
        for (int c = 0; c < fieldCount(); ++c)
            if (t.writable[size_t(c)] && !isDeferred(c)
                && (!m_buffer[size_t(c)].isNull() || m_assigned[size_t(c)]))
                values << qMakePair(m_fields[c].name, m_buffer[size_t(c)]);
        st = buildInsert(t.table, values);
        // The key as the server made it (a default time, say): the row can
        // then be found again when the commit's answer is lost.
        QStringList key;
        for (int c : t.key)
            key << quoteIdentifier(m_fields[c].name);
        st.sql += QLatin1String(" returning ") + key.join(QLatin1String(", "));
    } else {
        ColumnValues changed;
        for (int c = 0; c < fieldCount(); ++c)
            if (t.writable[size_t(c)] && !isDeferred(c)
                && m_buffer[size_t(c)] != storedValue(m_current, c))
                changed << qMakePair(m_fields[c].name, m_buffer[size_t(c)]);
        ColumnValues key;
        for (int c : t.key)
            key << qMakePair(m_fields[c].name, storedValue(m_current, c));
        if (changed.isEmpty() && m_deferred.empty())
            return; // nothing changed, nothing is sent
        // Only a deferred value changed: the row is still written (to itself),
        // so that a row gone meanwhile is found out.
        st = buildUpdate(t.table, changed.isEmpty() ? key.mid(0, 1) : changed, key);
        for (int c : t.key)
            match << qMakePair(m_fields[c].name, m_buffer[size_t(c)]);
        match << changed;
    }
    std::shared_ptr<Result> written;
    auto takeKey = [&] {
        if (!inserting || !written || written->rowCount() != 1)
            return;
        for (size_t i = 0; i < t.key.size(); ++i) {
            const int c = t.key[i];
            m_buffer[size_t(c)] = written->value(0, int(i), m_fields[c].kind);
            match << qMakePair(m_fields[c].name, m_buffer[size_t(c)]);
        }
    };
    AlongWithRow along;
    if (!m_deferred.empty())
        along = [&](const Result &result, const Statements &run) {
            ColumnValues key;
            for (size_t i = 0; i < t.key.size(); ++i) {
                const int c = t.key[i];
                key << qMakePair(m_fields[c].name,
                                 inserting && result.rowCount() == 1
                                     ? result.value(0, int(i), m_fields[c].kind)
                                     : m_buffer[size_t(c)]);
            }
            for (const auto &[column, d] : m_deferred)
                d.send(key, run);
        };
    try {
        m_connection->writeOneRow(st.sql, st.params, &written, along);
    } catch (const Error &e) {
        if (!e.outcomeUnknown())
            throw;
        const std::vector<Value> typed = m_buffer;
        takeKey();
        auto unsettled = std::make_unique<Unsettled>();
        unsettled->row = rowId(m_current);
        unsettled->values = m_buffer;
        unsettled->match = match;
        unsettled->transaction = e.transaction();
        m_unsettled = std::move(unsettled);
        // What the user typed stays as typed.
        m_buffer = typed;
        throw;
    }
    takeKey();
}

// Asks the server whether the write whose commit went unanswered arrived:
// if it did, the row counts as written (what was typed since is written
// over it as an edit), so a document is never inserted twice. Its
// transaction is settled first (a commit still on its way could otherwise
// land after the second write); while that cannot be known this throws and
// the row stays unsettled, not sent again.
void DataSet::confirmUnsettledWrite()
{
    if (!m_unsettled || m_unsettled->row != rowId(m_current))
        return;
    const TableTarget &t = target();
    std::optional<bool> committed;
    if (m_unsettled->transaction)
        committed = m_connection->committed(m_unsettled->transaction);
    bool arrived = committed.value_or(false);
    if (!committed) {
        const Statement st = buildExists(t.table, m_unsettled->match);
        arrived = m_connection->query(st.sql, st.params)->rowCount() > 0;
    }
    std::unique_ptr<Unsettled> unsettled = std::move(m_unsettled);
    if (!arrived)
        return;
    m_rows[size_t(m_current)].values =
        std::make_shared<std::vector<Value>>(std::move(unsettled->values));
    if (m_state == State::Insert) {
        m_state = State::Edit;
        emit stateChanged(m_state);
    }
    // The stored values are now the written ones; the key fields the
    // server gave stay with the typed row.
    for (int c : t.key)
        m_buffer[size_t(c)] = storedValue(m_current, c);
}

void DataSet::post()
{
    requireActive();
    if (!isEditing())
        return;
    settleDetails();
    for (int c = 0; c < fieldCount(); ++c)
        if (m_fields[c].required && m_buffer[size_t(c)].isNull())
            throw Error(QStringLiteral("Field '%1' must have a value").arg(m_fields[c].name));
    if (m_connection)
        writeBack();
    m_rows[size_t(m_current)].values = std::make_shared<std::vector<Value>>(std::move(m_buffer));
    m_buffer.clear();
    m_assigned.clear();
    m_deferred.clear();
    m_modified = false;
    const int row = m_current;
    setState(State::Browse);
    emit rowChanged(row);
    if (afterPost)
        afterPost();
    keepCurrentShown(); // the posted values may no longer pass the view's filter
}

void DataSet::cancel()
{
    if (!isEditing())
        return;
    settleDetails(); // their typed rows go to this row before it changes
    const int row = m_current;
    const bool inserting = m_state == State::Insert;
    m_unsettled.reset();
    m_buffer.clear();
    m_assigned.clear();
    m_deferred.clear();
    m_modified = false;
    if (inserting) {
        // Out of insert mode before anyone hears of the removal, so that no
        // one reads the dropped row's values.
        m_state = State::Browse;
        m_current = -1;
        m_rows.erase(m_rows.begin() + row);
        emit rowRemoved(row);
        emit stateChanged(m_state);
        int back = m_rows.empty() ? -1 : qMin(row, rowCount() - 1);
        for (int r = 0; r < rowCount(); ++r)
            if (m_rows[size_t(r)].id == m_rowBeforeInsert)
                back = r;
        setCurrent(shownRow(back), true);
        return;
    }
    setState(State::Browse);
    emit rowChanged(row);
    keepCurrentShown();
}

void DataSet::remove()
{
    requireActive();
    followMaster();
    if (m_readOnly)
        throw Error(QStringLiteral("Cannot modify a read-only dataset"));
    if (m_state == State::Insert) {
        cancel();
        return;
    }
    if (m_rows.empty() || m_current < 0)
        throw Error(QStringLiteral("Cannot perform this operation on an empty dataset"));
    removeRows({bookmark()});
}

void DataSet::removeRows(const QList<quint64> &bookmarks)
{
    requireActive();
    followMaster();
    if (m_readOnly)
        throw Error(QStringLiteral("Cannot modify a read-only dataset"));
    if (m_rows.empty() || bookmarks.isEmpty())
        throw Error(QStringLiteral("Cannot perform this operation on an empty dataset"));
    Hold hold(this, bookmarks);
    // A new row that was never written is deleted by dropping it.
    const quint64 typed = m_state == State::Insert ? rowId(m_current) : 0;
    if (typed && bookmarks.contains(typed))
        cancel();
    // What is being edited is written first; that may re-read the rows (the
    // held ones are found again) or hide a row.
    settleEdits();
    std::vector<std::pair<int, quint64>> rows;
    int missing = 0;
    int hidden = 0;
    for (quint64 id : bookmarks) {
        if (id == typed)
            continue;
        const int r = rowOf(id);
        if (r < 0)
            ++missing;
        else if (shownRow(r) != r)
            ++hidden;
        else
            rows.emplace_back(r, id);
    }
    std::sort(rows.begin(), rows.end());
    if (!rows.empty()) {
        // The details follow once, where the deleting stops.
        m_holdFollowing = true;
        try {
            for (const auto &[row, id] : rows) {
                const int r = rowOf(id);
                if (r < 0) {
                    ++missing;
                    continue;
                }
                setCurrent(r);
                if (beforeDelete)
                    beforeDelete();
                deleteCurrentFromServer();
            }
        } catch (...) {
            m_holdFollowing = false;
            try {
                setCurrent(m_current, true);
            } catch (...) {
                // the first failure is the one the user hears of
            }
            throw;
        }
        m_holdFollowing = false;
        setCurrent(m_current, true);
    }
    if (hidden > 0)
        throw Error(QStringLiteral("Randul a fost salvat, dar nu mai este afisat; nu a fost sters."));
    if (missing == 1)
        throw Error(QStringLiteral("Un rand selectat nu mai exista; nu a fost sters."));
    if (missing > 1)
        throw Error(QStringLiteral("%1 randuri selectate nu mai exista; nu au fost sterse.").arg(missing));
}

void DataSet::deleteCurrentFromServer()
{
    const int row = m_current;
    if (m_connection) {
        const TableTarget &t = target();
        ColumnValues key;
        for (int c : t.key)
            key << qMakePair(m_fields[c].name, storedValue(row, c));
        const Statement st = buildDelete(t.table, key);
        m_connection->writeOneRow(st.sql, st.params);
    }
    m_rows.erase(m_rows.begin() + row);
    m_current = -1;
    emit rowRemoved(row);
    setCurrent(shownRow(m_rows.empty() ? -1 : qMin(row, rowCount() - 1)), true);
}

quint64 DataSet::rowId(int row) const
{
    return row >= 0 && row < rowCount() ? m_rows[size_t(row)].id : 0;
}

quint64 DataSet::bookmark() const
{
    return rowId(m_current);
}

quint64 DataSet::bookmarkOf(int row) const
{
    return rowId(row);
}

int DataSet::rowOf(quint64 bookmark) const
{
    if (!bookmark)
        return -1;
    for (int r = 0; r < rowCount(); ++r)
        if (m_rows[size_t(r)].id == bookmark)
            return r;
    return -1;
}

bool DataSet::gotoBookmark(quint64 bookmark)
{
    requireActive();
    followMaster();
    const int r = rowOf(bookmark);
    if (r < 0)
        return false;
    moveTo(r);
    return true;
}

DataSet::Hold::Hold(DataSet *dataSet, const QList<quint64> &bookmarks)
    : m_dataSet(dataSet), m_bookmarks(bookmarks)
{
    if (dataSet)
        dataSet->m_held += bookmarks;
}

DataSet::Hold::~Hold()
{
    if (m_dataSet)
        for (quint64 b : std::as_const(m_bookmarks))
            m_dataSet->m_held.removeOne(b);
}

bool DataSet::linkDiffers() const
{
    if (!m_master)
        return false;
    const bool masterHasRow = m_master->isActive() && m_master->m_current >= 0;
    for (const QString &p : std::as_const(m_paramOrder))
        if (m_master->fieldIndex(p) >= 0
            && (masterHasRow ? m_master->value(p) : Value()) != param(p))
            return true;
    return false;
}

void DataSet::syncWithMaster(bool force)
{
    if (!m_master || (!force && !m_stale && !linkDiffers()))
        return;
    const bool masterHasRow = m_master->isActive() && m_master->m_current >= 0;
    QList<QPair<QString, Value>> wanted;
    QList<Value> values;
    for (const QString &p : std::as_const(m_paramOrder)) {
        if (m_master->fieldIndex(p) < 0) {
            values << param(p);
            continue;
        }
        const Value v = masterHasRow ? m_master->value(p) : Value();
        wanted << qMakePair(p, v);
        values << v;
    }
    if (!isActive()) {
        for (const auto &[p, v] : wanted)
            setParam(p, v);
        return;
    }
    // The old rows belong to another master row; edits were settled before
    // the master moved.
    m_buffer.clear();
    m_assigned.clear();
    m_modified = false;
    if (isEditing()) {
        m_state = State::Browse;
        emit stateChanged(m_state);
    }
    try {
        loadRows(values);
    } catch (...) {
        // Neither the old master row's rows nor a link that was never read.
        becomeStale();
        throw;
    }
    // The link values are this detail's only once its rows are.
    for (const auto &[p, v] : wanted)
        setParam(p, v);
    m_stale = false;
    m_current = -1;
    emit rowsReset();
    setCurrent(shownRow(m_rows.empty() ? -1 : 0), true);
}

void DataSet::becomeStale()
{
    if (!isActive())
        return;
    m_stale = true;
    m_followTimer->stop();
    m_rows.clear();
    m_result.reset();
    m_unsettled.reset();
    m_buffer.clear();
    m_assigned.clear();
    m_deferred.clear();
    m_modified = false;
    ++m_generation;
    const bool wasEditing = isEditing();
    if (wasEditing)
        m_state = State::Browse;
    m_current = -1;
    emit rowsReset();
    if (wasEditing)
        emit stateChanged(m_state);
    emit currentRowChanged(-1);
    for (const auto &d : std::as_const(m_details))
        if (d)
            d->becomeStale();
}
