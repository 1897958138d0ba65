#pragma once

#include "data/value.h"

#include <QList>

class DataSet;

// Reading a data set's rows: a result for the parameters' values replaces
// the rows held once it is complete; a re-read finds the current row and
// the held rows again by their key (KeyLookup).
class RowLoader
{
public:
    explicit RowLoader(DataSet &dataSet) : m_dataSet(dataSet) {}
    RowLoader(const RowLoader &) = delete;
    RowLoader &operator=(const RowLoader &) = delete;

    // Rows for these parameter values (in the order of the parameters);
    // the rows held so far stay until the new result is complete.
    void load(const QList<Value> &params);
    // After the rows were replaced: the row to be current, or the first
    // shown after it.
    void show(int current);
    // No rows: those of a stale detail (still browsing) or of a closed
    // data set.
    enum class After { Browse, Closed };
    void drop(After after);
    // The rows read again, back on the row with the same key values.
    void reread();

    // From this many rows a re-read lets the old rows go as it starts.
    static constexpr int releaseBeforeReadFrom = 200000;

private:
    DataSet &m_dataSet;
};
