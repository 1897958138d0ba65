#include "data/dataset.h"

#include "data/error.h"

#include <algorithm>

// Deleting rows of a data set: the rows named by bookmark, each as the
// current row (the before-delete rule runs for it), from the server and
// then from the list; rows that could not be deleted are told once the
// others are.
class RowRemoval
{
public:
    RowRemoval(DataSet &ds, const QList<quint64> &bookmarks)
        : m_ds(ds), m_bookmarks(bookmarks), m_hold(&ds, bookmarks)
    {
    }

    void run()
    {
        // A new row that was never written is deleted by dropping it.
        const quint64 typed = m_ds.m_edit.isInsert() ? m_ds.m_bookmarks.current() : 0;
        if (typed && m_bookmarks.contains(typed))
            m_ds.cancel();
        // What is being edited is written first; that may re-read the rows
        // (the held ones are found again) or hide a row.
        m_ds.settleEdits();
        const std::vector<std::pair<int, quint64>> rows = targets(typed);
        if (!rows.empty())
            deleteEach(rows);
        report();
    }

private:
    // The rows still there and shown, in their order; the others counted.
    std::vector<std::pair<int, quint64>> targets(quint64 typed)
    {
        std::vector<std::pair<int, quint64>> rows;
        for (quint64 id : m_bookmarks) {
            if (id == typed)
                continue;
            const int r = m_ds.m_bookmarks.rowOf(id);
            if (r < 0)
                ++m_missing;
            else if (m_ds.m_navigation.shownRow(r) != r)
                ++m_hidden;
            else
                rows.emplace_back(r, id);
        }
        std::sort(rows.begin(), rows.end());
        return rows;
    }

    void deleteEach(const std::vector<std::pair<int, quint64>> &rows)
    {
        Navigation &nav = m_ds.m_navigation;
        // The details follow once, where the deleting stops.
        m_ds.m_link.holdFollowing(true);
        try {
            for (const auto &[row, id] : rows) {
                const int r = m_ds.m_bookmarks.rowOf(id);
                if (r < 0) {
                    ++m_missing;
                    continue;
                }
                nav.setCurrent(r);
                if (m_ds.beforeDelete)
                    m_ds.beforeDelete();
                deleteCurrent();
            }
        } catch (...) {
            m_ds.m_link.holdFollowing(false);
            try {
                nav.setCurrent(m_ds.m_current, true);
            } catch (...) {
                // the first failure is the one the user hears of
            }
            throw;
        }
        m_ds.m_link.holdFollowing(false);
        nav.setCurrent(m_ds.m_current, true);
    }

    // The current row, from the server and then from the list.
    void deleteCurrent()
    {
        DataSet &ds = m_ds;
        const int row = ds.m_current;
        if (ds.m_connection)
            ds.m_writer.remove(ds.m_fields.list(), [&ds, row](int column) { return ds.storedValue(row, column); },
                               ds.m_rows[size_t(row)].source < 0, ds.alongDelete);
        ds.m_rows.erase(ds.m_rows.begin() + row);
        ds.m_current = -1;
        emit ds.rowRemoved(row);
        Navigation &nav = ds.m_navigation;
        nav.setCurrent(nav.shownRow(ds.m_rows.empty() ? -1 : qMin(row, ds.rowCount() - 1)), true);
    }

    void report() const
    {
        if (m_hidden > 0)
            throw Error(QStringLiteral("Randul a fost salvat, dar nu mai este afisat; nu a fost sters."));
        if (m_missing == 1)
            throw Error(QStringLiteral("Un rand selectat nu mai exista; nu a fost sters."));
        if (m_missing > 1)
            throw Error(QStringLiteral("%1 randuri selectate nu mai exista; nu au fost sterse.")
                            .arg(m_missing));
    }

    DataSet &m_ds;
    const QList<quint64> m_bookmarks;
    Bookmarks::Hold m_hold;
    int m_missing = 0;
    int m_hidden = 0;
};

void DataSet::remove()
{
    require(Active);
    m_link.catchUp();
    require(Modifiable);
    if (m_edit.isInsert()) {
        cancel();
        return;
    }
    if (m_rows.empty() || m_current < 0)
        throw Error(QStringLiteral("Cannot perform this operation on an empty dataset"));
    removeRows({m_bookmarks.current()});
}

void DataSet::removeRows(const QList<quint64> &bookmarks)
{
    require(Active);
    m_link.catchUp();
    require(Modifiable);
    if (m_rows.empty() || bookmarks.isEmpty())
        throw Error(QStringLiteral("Cannot perform this operation on an empty dataset"));
    RowRemoval(*this, bookmarks).run();
}
