#include "data/dataset.h"

#include "data/columns.h"
#include "data/connection.h"
#include "data/error.h"
#include "data/result.h"
#include "data/sqltext.h"
#include "data/wait.h"

#include <algorithm>
#include <exception>

namespace {
Error closedError()
{
    return Error(QStringLiteral("Cannot perform this operation on a closed dataset"));
}
} // namespace

DataSet::DataSet(Connection *connection, const QString &sql, QObject *parent)
    : QObject(parent), m_connection(connection), m_sql(sql), m_writer(connection, sql),
      m_link(*this)
{
    const ParsedSql parsed = parseParams(sql);
    m_execSql = parsed.text;
    m_paramOrder = parsed.order;
    m_copies = std::make_unique<ColumnCopies>(this);
    if (m_connection)
        connect(m_connection, &Connection::closing, this, &DataSet::close);
}

DataSet::~DataSet() = default;

void DataSet::setFields(const QList<FieldDef> &fields)
{
    m_fields = fields;
    m_declared = !fields.isEmpty();
    m_writer.forgetTable();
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
    m_link.setMaster(master);
}

bool DataSet::isLinkField(int column) const
{
    if (column < 0 || column >= fieldCount())
        return false;
    const QString &name = m_fields[column].name;
    return m_paramOrder.contains(name, Qt::CaseInsensitive) && m_link.links(name);
}

bool DataSet::hasMasterRow() const
{
    if (m_link.isStale())
        return false;
    const DataSet *master = m_link.master();
    if (!master)
        return true;
    if (!m_link.masterHasRow())
        return false;
    // A new master row gets the values its rows hang on only when it is
    // posted (an extension's data_ins): until then a row added here would
    // hang on nothing.
    for (const QString &name : m_paramOrder)
        if (m_link.links(name) && master->value(name).isNull())
            return false;
    return true;
}

void DataSet::requireMasterRow() const
{
    if (!hasMasterRow())
        throw Error(QStringLiteral("Randul de care tine acesta nu este salvat inca; salvati-l intai."));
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

void DataSet::requireModifiable() const
{
    if (m_readOnly)
        throw Error(QStringLiteral("Cannot modify a read-only dataset"));
}

void DataSet::setState(State state, Follow follow, const std::function<void()> &meanwhile)
{
    const bool changed = m_state != state;
    m_state = state;
    if (meanwhile)
        meanwhile();
    if (!changed)
        return;
    emit stateChanged(state);
    if (follow == Follow::Details)
        m_link.followDetails();
}

void DataSet::open()
{
    if (isActive())
        return;
    if (m_link.master() && m_link.master()->isActive())
        for (const auto &[p, v] : m_link.linkValues())
            setParam(p, v);
    loadRows();
    m_link.setStale(false);
    setState(State::Browse, Follow::No, [this] {
        m_current = -1;
        emit rowsReset();
    });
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
        // A million rows' entries are tens of megabytes of fresh pages: made
        // in pieces, the windows are served between them.
        const int count = result->rowCount();
        rows.reserve(size_t(count));
        Wait *wait = Wait::current();
        for (int r = 0; r < count; ++r) {
            if ((r & 0xFFFF) == 0xFFFF && wait && !wait->poll())
                throw Error(QStringLiteral("Operatia a fost anulata."))
                    .setInterrupted(Error::Interrupted::ByUser)
                    .setQuiet(true);
            rows.push_back(Row{r, m_nextRowId++, {}});
        }
        m_resultColumn = std::move(columns);
    }
    m_result = std::move(result);
    m_rows = std::move(rows);
    m_writer.forgetUnsettled();
    m_edit.clear();
}

void DataSet::showRows(int current)
{
    m_current = -1;
    emit rowsReset();
    setCurrent(shownRow(current), true);
}

void DataSet::dropRows(State state)
{
    m_rows.clear();
    m_result.reset();
    m_writer.forgetUnsettled();
    m_edit.clear();
    setState(state, Follow::No, [this] {
        m_current = -1;
        emit rowsReset();
    });
    emit currentRowChanged(-1);
}

void DataSet::close()
{
    if (!isActive())
        return;
    m_link.stop();
    m_writer.forgetTable();
    dropRows(State::Inactive);
}

QList<Value> DataSet::keyValues(int row)
{
    QList<Value> key;
    if (row < 0)
        return key;
    std::vector<int> columns;
    try {
        if (m_connection)
            columns = m_writer.key(m_fields);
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
    const bool stale = m_link.isStale();
    m_link.catchUp();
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
    showRows(found);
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
    if (isEditing() && row == m_current && m_edit.holds(column))
        return m_edit.buffer[size_t(column)];
    return storedValue(row, column);
}

bool DataSet::isNull(int row, int column) const
{
    if (row < 0 || row >= rowCount() || column < 0 || column >= fieldCount())
        return true;
    if (isEditing() && row == m_current && m_edit.holds(column))
        return m_edit.buffer[size_t(column)].isNull();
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
    if (isEditing() && row == m_current && m_edit.holds(column))
        held = &m_edit.buffer[size_t(column)];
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
    if (isLinkField(column) && m_edit.buffer[size_t(column)] != stored)
        // The link to the master row: a detail row never moves to another one.
        throw Error(QStringLiteral("Field '%1' cannot be modified").arg(f.name));
    m_edit.assigned[size_t(column)] = true;
    // A value set here replaces one that was to be sent from elsewhere.
    std::erase_if(m_edit.deferred, [column](const auto &d) { return d.first == column; });
    if (m_edit.buffer[size_t(column)] == stored)
        return;
    // A detail is about to follow another link: what was typed there goes
    // to its own master row first, and a failure stops the change here.
    m_link.settleDetailsFollowing(f.name);
    m_edit.buffer[size_t(column)] = stored;
    m_edit.modified = true;
    emit rowChanged(m_current);
    m_link.followDetails();
}

void DataSet::setDeferred(int column, const Value &shown, Deferred deferred)
{
    setValue(column, shown);
    // Marked changed even when it stands for the same value as before: the
    // file is sent whatever it shows.
    m_edit.modified = true;
    for (auto &[c, d] : m_edit.deferred)
        if (c == column) {
            d = std::move(deferred);
            return;
        }
    m_edit.deferred.emplace_back(column, std::move(deferred));
}

const DataSet::Deferred *DataSet::deferred(int column) const
{
    return isEditing() ? m_edit.deferredOf(column) : nullptr;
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
    m_link.currentMoved(passing);
}

void DataSet::followNow()
{
    m_link.followNow();
}

void DataSet::catchUp()
{
    m_link.catchUp();
}

void DataSet::settleEdits()
{
    m_link.settleDetails();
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
    m_link.catchUp();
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
    if (m_edit.modified)
        post();
    else
        cancel();
}

void DataSet::edit()
{
    requireActive();
    m_link.catchUp();
    if (isEditing())
        return;
    requireModifiable();
    if (m_rows.empty() || m_current < 0) {
        insert();
        return;
    }
    m_link.settleDetails();
    if (beforeEdit)
        beforeEdit();
    m_edit.start(fieldCount());
    for (int c = 0; c < fieldCount(); ++c)
        m_edit.buffer[size_t(c)] = storedValue(m_current, c);
    setState(State::Edit, Follow::Details);
}

void DataSet::checkEdit()
{
    requireActive();
    if (isEditing())
        return;
    requireModifiable();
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
    addRow(false);
}

void DataSet::append()
{
    addRow(true);
}

void DataSet::addRow(bool atEnd)
{
    requireActive();
    m_link.catchUp();
    requireMasterRow();
    requireModifiable();
    settleEdits();
    if (beforeInsert)
        beforeInsert();
    startNewRow(atEnd ? rowCount() : qMax(m_current, 0));
}

void DataSet::startNewRow(int position)
{
    Row row;
    row.id = m_nextRowId++;
    m_edit.start(fieldCount(), rowId(m_current));
    // A new detail row belongs to the master's current row.
    if (m_link.masterHasRow()) {
        for (const auto &[p, v] : m_link.linkValues()) {
            const int own = fieldIndex(p);
            if (own >= 0) {
                m_edit.buffer[size_t(own)] = v;
                m_edit.assigned[size_t(own)] = true;
            }
        }
    }
    m_rows.insert(m_rows.begin() + position, std::move(row));
    setState(State::Insert, Follow::No, [&] {
        m_current = position;
        emit rowInserted(position);
    });
    setCurrent(position, true);
}

// A write whose commit went unanswered is confirmed first: when it arrived
// the row counts as written and what was typed since is written over it as
// an edit, so a document is never inserted twice.
void DataSet::writeBack()
{
    if (auto written = m_writer.confirmUnsettled(rowId(m_current), m_fields)) {
        m_rows[size_t(m_current)].values =
            std::make_shared<std::vector<Value>>(std::move(*written));
        if (m_state == State::Insert)
            setState(State::Edit);
        // The stored values are now the written ones; the key fields the
        // server gave stay with the typed row.
        for (int c : m_writer.key(m_fields))
            m_edit.buffer[size_t(c)] = storedValue(m_current, c);
    }
    const int row = m_current;
    m_writer.write(rowId(row), m_state == State::Insert, m_fields, m_edit,
                   [this, row](int column) { return storedValue(row, column); });
}

void DataSet::post()
{
    requireActive();
    if (!isEditing())
        return;
    m_link.settleDetails();
    for (int c = 0; c < fieldCount(); ++c)
        if (m_fields[c].required && m_edit.buffer[size_t(c)].isNull())
            throw Error(QStringLiteral("Field '%1' must have a value").arg(m_fields[c].name));
    if (m_connection)
        writeBack();
    m_rows[size_t(m_current)].values =
        std::make_shared<std::vector<Value>>(std::move(m_edit.buffer));
    m_edit.clear();
    const int row = m_current;
    setState(State::Browse, Follow::Details);
    emit rowChanged(row);
    if (afterPost)
        afterPost();
    keepCurrentShown(); // the posted values may no longer pass the view's filter
}

void DataSet::cancel()
{
    if (!isEditing())
        return;
    m_link.settleDetails(); // their typed rows go to this row before it changes
    const int row = m_current;
    const bool inserting = m_state == State::Insert;
    const quint64 returnTo = m_edit.returnTo;
    m_writer.forgetUnsettled();
    m_edit.clear();
    if (inserting) {
        // Out of insert mode before anyone hears of the removal, so that no
        // one reads the dropped row's values.
        setState(State::Browse, Follow::No, [&] {
            m_current = -1;
            m_rows.erase(m_rows.begin() + row);
            emit rowRemoved(row);
        });
        int back = m_rows.empty() ? -1 : qMin(row, rowCount() - 1);
        for (int r = 0; r < rowCount(); ++r)
            if (m_rows[size_t(r)].id == returnTo)
                back = r;
        setCurrent(shownRow(back), true);
        return;
    }
    setState(State::Browse, Follow::Details);
    emit rowChanged(row);
    keepCurrentShown();
}

void DataSet::remove()
{
    requireActive();
    m_link.catchUp();
    requireModifiable();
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
    m_link.catchUp();
    requireModifiable();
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
        m_link.holdFollowing(true);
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
            m_link.holdFollowing(false);
            try {
                setCurrent(m_current, true);
            } catch (...) {
                // the first failure is the one the user hears of
            }
            throw;
        }
        m_link.holdFollowing(false);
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
    if (m_connection)
        m_writer.remove(m_fields, [this, row](int column) { return storedValue(row, column); });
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
    m_link.catchUp();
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
