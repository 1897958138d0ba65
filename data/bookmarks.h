#pragma once

#include <QList>
#include <QPointer>

class DataSet;

// Rows of a data set by identity. A bookmark names one row for as long as
// it exists: rows inserted or removed around it do not change it, and a
// re-read finds the current row and the held rows again by their key
// (KeyLookup). A row number is good only until the next call that may
// re-read, drop or move rows.
class Bookmarks
{
public:
    explicit Bookmarks(DataSet &dataSet) : m_dataSet(dataSet) {}
    Bookmarks(const Bookmarks &) = delete;
    Bookmarks &operator=(const Bookmarks &) = delete;

    quint64 current() const; // of the current row; 0 for none
    quint64 of(int row) const; // 0 for none
    int rowOf(quint64 bookmark) const; // -1 when the row is gone
    // Makes the row current; false when it is gone.
    bool moveTo(quint64 bookmark);

    // Keeps the bookmarks of these rows across re-reads while it lives.
    class Hold
    {
    public:
        Hold(DataSet *dataSet, const QList<quint64> &bookmarks);
        ~Hold();
        Hold(const Hold &) = delete;
        Hold &operator=(const Hold &) = delete;

    private:
        QPointer<DataSet> m_dataSet;
        QList<quint64> m_bookmarks;
    };
    const QList<quint64> &held() const { return m_held; }

    // A bookmark for a row that has none yet.
    quint64 issue() { return m_next++; }

private:
    DataSet &m_dataSet;
    QList<quint64> m_held;
    quint64 m_next = 1;
};
