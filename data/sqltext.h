#pragma once

#include "data/value.h"

#include <QList>
#include <QPair>
#include <QStringList>
#include <vector>

// SQL with ":name" parameters rewritten to "$n"; order[n-1] names "$n".
// Quoted text, quoted identifiers, comments and "::" casts are left alone.
struct ParsedSql
{
    QString text;
    QStringList order;
};
ParsedSql parseParams(const QString &sql);

// The first table of the outermost FROM list, as written (empty when none).
QString firstFromTable(const QString &sql);

QString quoteIdentifier(const QString &name);

// Generated write-back statements: the row is identified by its key columns'
// values as read, "is null" where such a value was null. An update or delete
// also requires that each column in `expected` still holds the value read
// ("is not distinct from", so a null read must still be null): a change
// someone else committed meanwhile makes it hit no row instead of being
// overwritten.
struct Statement
{
    QString sql;
    std::vector<Value> params;
};
using ColumnValues = QList<QPair<QString, Value>>;
Statement buildInsert(const QString &table, const ColumnValues &values);
Statement buildUpdate(const QString &table, const ColumnValues &changed, const ColumnValues &key,
                      const ColumnValues &expected = {});
Statement buildDelete(const QString &table, const ColumnValues &key,
                      const ColumnValues &expected = {});
// The columns named, of the row named by key.
Statement buildSelectRow(const QString &table, const QStringList &columns, const ColumnValues &key);
// Whether a row with these values is there.
Statement buildExists(const QString &table, const ColumnValues &match);
