/*
 * Translates between the row numbers of a data set and bookmarks, the ids held in its rows, and
 * for as long as a Hold lives keeps its bookmarks in the data set's held list.
 */
#include "data/bookmarks.h"

#include "data/dataset.h"

quint64 Bookmarks::current() const
{
    return of(m_dataSet.currentRow());
}

quint64 Bookmarks::of(int row) const
{
    return row >= 0 && row < m_dataSet.m_rows.count() ? m_dataSet.m_rows.at(row).id : 0;
}

int Bookmarks::rowOf(quint64 bookmark) const
{
    // issue starts at 1, so 0 is never a bookmark; lookup is a linear scan of the rows.
    if (!bookmark)
        return -1;
    for (int r = 0; r < m_dataSet.m_rows.count(); ++r)
        if (m_dataSet.m_rows.at(r).id == bookmark)
            return r;
    return -1;
}

bool Bookmarks::moveTo(quint64 bookmark)
{
    m_dataSet.require(DataSet::Active);
    m_dataSet.link().catchUp();
    const int r = rowOf(bookmark);
    if (r < 0)
        return false;
    m_dataSet.moveTo(r);
    return true;
}

Bookmarks::Hold::Hold(DataSet *dataSet, const QList<quint64> &bookmarks)
    : m_dataSet(dataSet), m_bookmarks(bookmarks)
{
    if (dataSet)
        dataSet->m_bookmarks.m_held += bookmarks;
}

Bookmarks::Hold::~Hold()
{
    // removeOne takes away one copy, so a bookmark held by two Holds stays held until both end.
    if (m_dataSet)
        for (quint64 b : std::as_const(m_bookmarks))
            m_dataSet->m_bookmarks.m_held.removeOne(b);
}
