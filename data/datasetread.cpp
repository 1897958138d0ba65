#include "data/dataset.h"

#include "data/columns.h"
#include "data/connection.h"
#include "data/error.h"
#include "data/keylookup.h"
#include "data/result.h"
#include "data/wait.h"

#include <optional>

void DataSet::loadRows(const QList<Value> &values)
{
    std::vector<Row> rows;
    std::shared_ptr<Result> result;
    if (m_connection) {
        Params params;
        for (const Value &v : values)
            params.push_back(v);
        // A list comes in batches; a detail's few rows in one round trip.
        result = m_link.master() ? m_connection->query(m_params.statement(), params)
                                 : m_connection->queryRows(m_params.statement(), params);
        std::vector<int> columns = m_fields.match(*result, objectName());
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
            Row &row = rows.emplace_back();
            row.source = r;
            row.id = m_bookmarks.issue();
        }
        m_fields.setResultColumns(std::move(columns));
    }
    m_result = std::move(result);
    m_rows = std::move(rows);
    m_writer.forgetUnsettled();
}

void DataSet::showRows(int current)
{
    m_current = -1;
    emit rowsReset();
    m_navigation.setCurrent(m_navigation.shownRow(current), true);
}

void DataSet::dropRows(State state)
{
    std::vector<Row>().swap(m_rows); // its memory too
    m_result.reset();
    m_writer.forgetUnsettled();
    setState(state, Follow::No, [this] {
        m_current = -1;
        emit rowsReset();
    });
    emit currentRowChanged(-1);
}

void DataSet::refresh()
{
    require(Active);
    const bool stale = m_link.isStale();
    m_link.catchUp();
    if (stale)
        return; // catching up has just read the rows
    settleEdits();
    if (!m_connection)
        return;
    // The current row and the held rows keep their bookmarks: they are
    // found again by their key values.
    const quint64 current = m_bookmarks.current();
    QList<quint64> keep = m_bookmarks.held();
    if (current)
        keep << current;
    KeyLookup lookup(*this);
    lookup.remember(keep);
    // A failed read leaves the rows as they were: loadRows replaces them
    // only once the new result is complete. A long list goes as the new
    // read starts instead: the grid shows none of it meanwhile, and two
    // lists at once would double what the program holds. Nothing edited is
    // lost with it (the edits were settled above); a failed read then leaves
    // the list empty until it is read again.
    if (rowCount() >= releaseBeforeReadFrom)
        dropRows(State::Browse);
    loadRows(m_params.inOrder());
    lookup.findAgain();
    int found = current ? m_bookmarks.rowOf(current) : -1;
    if (found < 0)
        found = m_rows.empty() ? -1 : 0;
    showRows(found);
}

void DataSet::refreshWithDetails()
{
    // One progress window for every level: "Anuleaza" stops them all, and
    // a list not read keeps its rows.
    std::optional<Wait> own;
    if (!Wait::current())
        own.emplace(WaitText::current(QStringLiteral("Se citesc datele\u2026")));
    refresh();
    m_link.refreshDetails();
}

Value DataSet::storedValue(int row, int column) const
{
    const Row &r = m_rows[size_t(row)];
    if (r.values)
        return (*r.values)[size_t(column)];
    if (r.source >= 0 && m_result)
        return m_result->value(r.source, m_fields.resultColumn(column), m_fields.at(column).kind);
    return {};
}

Value DataSet::value(int row, int column) const
{
    if (row < 0 || row >= rowCount() || column < 0 || column >= m_fields.count())
        return {};
    if (row == m_current && m_edit.holds(column))
        return m_edit.buffer[size_t(column)];
    return storedValue(row, column);
}

bool DataSet::isNull(int row, int column) const
{
    if (row < 0 || row >= rowCount() || column < 0 || column >= m_fields.count())
        return true;
    if (row == m_current && m_edit.holds(column))
        return m_edit.buffer[size_t(column)].isNull();
    const Row &r = m_rows[size_t(row)];
    if (r.values)
        return (*r.values)[size_t(column)].isNull();
    return r.source < 0 || !m_result || m_result->isNull(r.source, m_fields.resultColumn(column));
}

QByteArrayView DataSet::bytesView(int row, int column) const
{
    if (row < 0 || row >= rowCount() || column < 0 || column >= m_fields.count())
        return {};
    const Value *held = nullptr;
    if (row == m_current && m_edit.holds(column))
        held = &m_edit.buffer[size_t(column)];
    else if (m_rows[size_t(row)].values)
        held = &(*m_rows[size_t(row)].values)[size_t(column)];
    if (held)
        return held->is<QByteArray>() ? QByteArrayView(held->get<QByteArray>()) : QByteArrayView();
    const Row &r = m_rows[size_t(row)];
    if (r.source < 0 || !m_result)
        return {};
    return m_result->rawBytes(r.source, m_fields.resultColumn(column));
}

std::shared_ptr<const ColumnCopy> DataSet::copyColumn(int column,
                                                     const std::function<void()> &poll) const
{
    return m_copies->copy(column, poll);
}

Value DataSet::value(const QString &name) const
{
    const int c = m_fields.indexOf(name);
    if (c < 0)
        throw Error(QStringLiteral("%1: Field '%2' not found").arg(objectName(), name));
    return value(m_current, c);
}

