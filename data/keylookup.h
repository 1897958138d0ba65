#pragma once

#include "data/value.h"

#include <QHash>
#include <QList>
#include <QString>

class DataSet;

// Finds rows again by their key values after a re-read of a data set: the
// rows remembered before it get their bookmarks back, so the current row and
// the rows someone holds stay what they were. The key is the written table's
// (RowWriter::key); a query with no table to write to matches rows by all
// their values but documents' bytes.
class KeyLookup
{
public:
    explicit KeyLookup(DataSet &dataSet) : m_dataSet(dataSet) {}

    // Before the re-read: the key values of the rows with these bookmarks.
    void remember(const QList<quint64> &bookmarks);
    // After it: the rows with the same key values take those bookmarks.
    void findAgain();

private:
    QList<Value> keyOf(int row);

    DataSet &m_dataSet;
    QHash<QString, quint64> m_wanted; // key as text -> bookmark
};
