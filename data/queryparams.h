#pragma once

#include "data/sqltext.h"
#include "data/value.h"

#include <QHash>
#include <QList>
#include <QStringList>

// A query's parameters: written ":name" in its SQL, sent as $1, $2 ... in
// the order they first appear there, never pasted into the text. Names are
// compared without regard to case.
class QueryParams
{
public:
    explicit QueryParams(const QString &sql)
    {
        ParsedSql parsed = parseParams(sql);
        m_statement = std::move(parsed.text);
        m_names = std::move(parsed.order);
    }

    // The SQL with $n in place of :name.
    const QString &statement() const { return m_statement; }
    // The name of $1, $2, ...
    const QStringList &names() const { return m_names; }
    bool has(const QString &name) const { return m_names.contains(name, Qt::CaseInsensitive); }

    void set(const QString &name, const Value &value) { m_values.insert(name.toLower(), value); }
    Value value(const QString &name) const { return m_values.value(name.toLower()); }
    // The values of $1, $2, ...
    QList<Value> inOrder() const
    {
        QList<Value> values;
        for (const QString &name : m_names)
            values << value(name);
        return values;
    }

private:
    QString m_statement;
    QStringList m_names;
    QHash<QString, Value> m_values;
};
