#include "data/keylookup.h"

#include "data/dataset.h"
#include "data/error.h"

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

void KeyLookup::remember(const QList<quint64> &bookmarks)
{
    for (quint64 id : bookmarks) {
        const int r = m_dataSet.bookmarks().rowOf(id);
        if (r < 0)
            continue;
        const QList<Value> key = keyOf(r);
        if (!key.isEmpty())
            m_wanted.insert(keyText(key), id);
    }
}

void KeyLookup::findAgain()
{
    for (int r = 0; r < m_dataSet.rowCount() && !m_wanted.isEmpty(); ++r) {
        const auto it = m_wanted.constFind(keyText(keyOf(r)));
        if (it == m_wanted.cend())
            continue;
        m_dataSet.m_rows[size_t(r)].id = it.value();
        m_wanted.erase(it);
    }
}

QList<Value> KeyLookup::keyOf(int row)
{
    QList<Value> key;
    if (row < 0)
        return key;
    DataSet &ds = m_dataSet;
    std::vector<int> columns;
    try {
        if (ds.connection())
            columns = ds.m_writer.key(ds.m_fields.list());
    } catch (const Error &e) {
        // A lookup that was stopped or lost its connection is the user's
        // failure like any statement's; a query with no table to write to
        // matches rows by all their values.
        if (e.interrupted() != Error::Interrupted::No)
            throw;
        columns.clear();
    }
    if (columns.empty())
        for (int c = 0; c < ds.fields().count(); ++c)
            if (ds.fields().at(c).kind != FieldKind::Bytes)
                columns.push_back(c);
    for (int c : columns)
        key << ds.storedValue(row, c);
    return key;
}
