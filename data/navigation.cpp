#include "data/navigation.h"

#include "data/dataset.h"

void Navigation::setCurrent(int row, bool force, bool passing)
{
    DataSet &ds = m_dataSet;
    if (row == ds.m_current && !force)
        return;
    ds.m_current = row;
    emit ds.currentRowChanged(row);
    ds.m_link.currentMoved(passing);
}

void Navigation::keepCurrentShown()
{
    DataSet &ds = m_dataSet;
    if (!ds.isActive() || !m_shownRow || shownRow(ds.m_current) == ds.m_current)
        return;
    ds.settleEdits();
    setCurrent(shownRow(ds.m_current));
}

void Navigation::stepTo(int row)
{
    moveTo(row, true);
}

void Navigation::moveTo(int row, bool passing)
{
    DataSet &ds = m_dataSet;
    ds.require(DataSet::Active);
    ds.m_link.catchUp();
    if (ds.m_rows.isEmpty())
        return;
    row = qBound(0, row, ds.m_rows.count() - 1);
    if (row == ds.m_current)
        return;
    // Settling may drop a new row (the rows after it shift) or re-read the
    // rows (a document list does after a post): the row asked for is found
    // again by its bookmark.
    const quint64 id = ds.bookmarks().of(row);
    {
        Bookmarks::Hold hold(&ds, {id});
        ds.settleEdits();
    }
    row = ds.bookmarks().rowOf(id);
    if (row < 0)
        row = ds.m_current;
    setCurrent(shownRow(qBound(-1, row, ds.m_rows.count() - 1)), false, passing);
}
