/*
 * Keeps a data set's field list and matches it to each result: match returns, in field order, the
 * result column of every field, which DataSet then hands to setResultColumns.
 */
#include "data/fields.h"

#include "data/error.h"
#include "data/result.h"

int Fields::indexOf(const QString &name) const
{
    for (int i = 0; i < m_fields.size(); ++i)
        if (m_fields[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

void Fields::declare(const QList<FieldDef> &fields)
{
    m_fields = fields;
    // An empty list counts as no declaration, so the next match takes the result's own columns.
    m_declared = !fields.isEmpty();
}

std::vector<int> Fields::match(const Result &result, const QString &owner)
{
    std::vector<int> columns;
    if (m_declared) {
        for (const FieldDef &f : std::as_const(m_fields)) {
            const int c = result.columnIndex(f.name);
            if (c < 0)
                throw Error(QStringLiteral("%1: Field '%2' not found").arg(owner, f.name));
            columns.push_back(c);
        }
        return columns;
    }
    // Undeclared fields are rebuilt from every result, so a re-read with other columns exposes
    // those.
    m_fields.clear();
    for (int c = 0; c < result.columnCount(); ++c) {
        FieldDef f;
        f.name = result.columnName(c);
        f.kind = result.suggestedKind(c);
        f.size = result.suggestedSize(c);
        m_fields << f;
        columns.push_back(c);
    }
    return columns;
}
