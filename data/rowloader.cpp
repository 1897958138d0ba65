#include "data/rowloader.h"

#include "data/connection.h"
#include "data/dataset.h"
#include "data/error.h"
#include "data/keylookup.h"
#include "data/result.h"
#include "data/wait.h"

void RowLoader::load(const QList<Value> &values)
{
    DataSet &ds = m_dataSet;
    std::vector<HeldRows::Row> rows;
    std::shared_ptr<Result> result;
    if (ds.m_connection) {
        Params params;
        for (const Value &v : values)
            params.push_back(v);
        // A list comes in batches; a detail's few rows in one round trip.
        const QString &statement = ds.m_params.statement();
        result = ds.m_link.master() ? ds.m_connection->query(statement, params)
                                    : ds.m_connection->queryRows(statement, params);
        std::vector<int> columns = ds.m_fields.match(*result, ds.objectName());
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
            HeldRows::Row &row = rows.emplace_back();
            row.source = r;
            row.id = ds.m_bookmarks.issue();
        }
        ds.m_fields.setResultColumns(std::move(columns));
    }
    ds.m_rows.replace(std::move(result), std::move(rows));
    ds.m_writer.forgetUnsettled();
}

void RowLoader::show(int current)
{
    DataSet &ds = m_dataSet;
    ds.m_current = -1;
    emit ds.m_rows.rowsReset();
    ds.m_navigation.setCurrent(ds.m_navigation.shownRow(current), true);
}

void RowLoader::drop(After after)
{
    DataSet &ds = m_dataSet;
    ds.m_rows.replace({}, {});
    ds.m_writer.forgetUnsettled();
    ds.setState(after == After::Closed ? DataSet::State::Inactive : DataSet::State::Browse,
                DataSet::Follow::No, [&ds] {
                    ds.m_current = -1;
                    emit ds.m_rows.rowsReset();
                });
    emit ds.currentRowChanged(-1);
}

void RowLoader::reread()
{
    DataSet &ds = m_dataSet;
    // The current row and the held rows keep their bookmarks: they are
    // found again by their key values.
    const quint64 current = ds.m_bookmarks.current();
    QList<quint64> keep = ds.m_bookmarks.held();
    if (current)
        keep << current;
    KeyLookup lookup(ds);
    lookup.remember(keep);
    // A failed read leaves the rows as they were: load replaces them only
    // once the new result is complete. A long list goes as the new read
    // starts instead: the grid shows none of it meanwhile, and two lists
    // at once would double what the program holds. Nothing edited is lost
    // with it (the caller settled the edits); a failed read then leaves
    // the list empty until it is read again.
    if (ds.m_rows.count() >= releaseBeforeReadFrom)
        drop(After::Browse);
    load(ds.m_params.inOrder());
    lookup.findAgain();
    int found = current ? ds.m_bookmarks.rowOf(current) : -1;
    if (found < 0)
        found = ds.m_rows.isEmpty() ? -1 : 0;
    show(found);
}
