/*
 * Moves a data set's current row by index, by step or by bookmark. Each move clamps the row to the
 * list and settles pending edits while a Hold keeps the target's bookmark. It then finds the
 * target again by that bookmark, maps it through the shownRow hook and sets it. Setting it emits
 * currentRowChanged and tells the link. Bookmarks are row ids, and 0 means no row.
 */
#include "data/dataset.h"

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
    // Out-of-range rows clamp: with five rows, next() from row 4 asks for 5, gets 4 and returns
    // because that row is already current.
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
    // If settling dropped the target row, the move stays on the current row.
    if (row < 0)
        row = m_current;
    setCurrent(shownRow(qBound(-1, row, rowCount() - 1)), false, passing);
}

void DataSet::first() { moveTo(0); }
void DataSet::prior() { moveTo(m_current - 1); }
void DataSet::next() { moveTo(m_current + 1); }
void DataSet::last() { moveTo(rowCount() - 1); }

quint64 DataSet::rowId(int row) const
{
    // Returns 0 for an out-of-range row, and rowOf treats 0 as no row at all.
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
    // removeOne takes out one entry per bookmark, so two holds of the same row each keep their
    // own.
    if (m_dataSet)
        for (quint64 b : std::as_const(m_bookmarks))
            m_dataSet->m_held.removeOne(b);
}
