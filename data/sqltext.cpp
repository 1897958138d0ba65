/*
 * Turns query text into what the server takes, and builds the write-back statements. One scanner
 * skips quoted runs and comments, so parameter rewriting and the FROM search look only at bare
 * SQL. Each builder numbers a placeholder by the size of the Statement's params right after
 * pushing its value. The SQL text must therefore be appended in the same order the values are
 * pushed: set list, then key, then expected.
 */
#include "data/sqltext.h"

namespace {
bool isIdentChar(QChar c)
{
    // '$' counts as part of a name, so ":a$b" is one parameter and "x:$1" never starts one.
    return c.isLetterOrNumber() || c == u'_' || c == u'$';
}

// Skips a quoted run, a comment, or nothing; returns the index after it.
qsizetype skipQuotedOrComment(const QString &s, qsizetype i)
{
    const QChar c = s[i];
    if (c == u'\'' || c == u'"') {
        qsizetype j = i + 1;
        while (j < s.size()) {
            if (s[j] == c) {
                // A doubled quote is an escaped quote inside the run, so 'it''s' stays one run.
                if (j + 1 < s.size() && s[j + 1] == c) {
                    j += 2;
                    continue;
                }
                return j + 1;
            }
            ++j;
        }
        // An unclosed quote swallows the rest of the text.
        return s.size();
    }
    if (c == u'-' && i + 1 < s.size() && s[i + 1] == u'-') {
        const qsizetype end = s.indexOf(u'\n', i);
        // A line comment ends before its newline, so the newline is still scanned as ordinary
        // text.
        return end < 0 ? s.size() : end;
    }
    if (c == u'/' && i + 1 < s.size() && s[i + 1] == u'*') {
        const qsizetype end = s.indexOf(QLatin1String("*/"), i + 2);
        return end < 0 ? s.size() : end + 2;
    }
    // Returning i unchanged is how callers learn that nothing was skipped.
    return i;
}
} // namespace

ParsedSql parseParams(const QString &sql)
{
    ParsedSql out;
    qsizetype i = 0;
    while (i < sql.size()) {
        const qsizetype skipped = skipQuotedOrComment(sql, i);
        if (skipped != i) {
            out.text += QStringView(sql).mid(i, skipped - i);
            i = skipped;
            continue;
        }
        const QChar c = sql[i];
        // Without this, "x::int" would read the second colon as the start of a parameter named
        // int, because a colon is not a name character.
        if (c == u':' && i + 1 < sql.size() && sql[i + 1] == u':') {
            out.text += QLatin1String("::");
            i += 2;
            continue;
        }
        // A name character before the colon means it is no parameter, as in "a:b".
        if (c == u':' && i + 1 < sql.size() && isIdentChar(sql[i + 1])
            && (i == 0 || !isIdentChar(sql[i - 1]))) {
            qsizetype j = i + 1;
            while (j < sql.size() && isIdentChar(sql[j]))
                ++j;
            const QString name = sql.mid(i + 1, j - i - 1);
            // Names match case-insensitively and a repeat reuses its number: ":id or :ID" becomes
            // "$1 or $1", with order holding only "id".
            qsizetype n = -1;
            for (qsizetype k = 0; k < out.order.size(); ++k)
                if (out.order[k].compare(name, Qt::CaseInsensitive) == 0)
                    n = k;
            if (n < 0) {
                out.order << name;
                n = out.order.size() - 1;
            }
            out.text += u'$' + QString::number(n + 1);
            i = j;
            continue;
        }
        out.text += c;
        ++i;
    }
    return out;
}

QString firstFromTable(const QString &sql)
{
    // Depth skips a FROM inside parentheses, such as a subquery or "extract(year from d)".
    int depth = 0;
    qsizetype i = 0;
    while (i < sql.size()) {
        const qsizetype skipped = skipQuotedOrComment(sql, i);
        if (skipped != i) {
            i = skipped;
            continue;
        }
        const QChar c = sql[i];
        if (c == u'(') {
            ++depth;
        } else if (c == u')') {
            --depth;
        } else if (depth == 0 && (c == u'f' || c == u'F') && (i == 0 || !isIdentChar(sql[i - 1]))
                   && sql.mid(i, 4).compare(QLatin1String("from"), Qt::CaseInsensitive) == 0
                   && (i + 4 >= sql.size() || !isIdentChar(sql[i + 4]))) {
            qsizetype j = i + 4;
            while (j < sql.size() && sql[j].isSpace())
                ++j;
            const qsizetype start = j;
            while (j < sql.size()) {
                // A quoted part keeps its quotes, so "public"."My Table" comes back exactly as
                // written.
                if (sql[j] == u'"') {
                    j = skipQuotedOrComment(sql, j);
                } else if (isIdentChar(sql[j]) || sql[j] == u'.') {
                    ++j;
                } else {
                    break;
                }
            }
            // The name stops at a space, comma or parenthesis, so "from t x, u" gives "t". A "from
            // (" gives an empty string.
            return sql.mid(start, j - start);
        }
        ++i;
    }
    return {};
}

QString quoteIdentifier(const QString &name)
{
    QString quoted = name;
    // Inner quotes are doubled: a"b becomes "a""b".
    quoted.replace(u'"', QLatin1String("\"\""));
    return u'"' + quoted + u'"';
}

namespace {
QString whereClause(const ColumnValues &key, std::vector<Value> &params)
{
    QStringList parts;
    for (const auto &[column, value] : key) {
        // A null key value adds no parameter, so the numbers stay contiguous. Key (id=5, sub=null)
        // with no earlier params gives "id" = $1 and "sub" is null.
        if (value.isNull()) {
            parts << quoteIdentifier(column) + QLatin1String(" is null");
        } else {
            params.push_back(value);
            parts << quoteIdentifier(column) + QLatin1String(" = $") + QString::number(params.size());
        }
    }
    return parts.join(QLatin1String(" and "));
}

QString expectedClause(const ColumnValues &expected, std::vector<Value> &params)
{
    QString clause;
    for (const auto &[column, value] : expected) {
        params.push_back(value);
        // Each test begins with " and ", so it is meant to follow the key conditions of a where
        // clause.
        clause += QLatin1String(" and ") + quoteIdentifier(column)
            + QLatin1String(" is not distinct from $") + QString::number(params.size());
    }
    return clause;
}
} // namespace

Statement buildInsert(const QString &table, const ColumnValues &values)
{
    Statement st;
    if (values.isEmpty()) {
        // No columns means the server fills every column from its defaults.
        st.sql = QLatin1String("insert into ") + table + QLatin1String(" default values");
        return st;
    }
    QStringList columns, placeholders;
    for (const auto &[column, value] : values) {
        st.params.push_back(value);
        columns << quoteIdentifier(column);
        placeholders << u'$' + QString::number(st.params.size());
    }
    // The table text is used verbatim, unquoted, so it may carry a schema and its own quotes.
    st.sql = QLatin1String("insert into ") + table + QLatin1String(" (") + columns.join(u", ")
        + QLatin1String(") values (") + placeholders.join(u", ") + u')';
    return st;
}

Statement buildUpdate(const QString &table, const ColumnValues &changed, const ColumnValues &key,
                      const ColumnValues &expected)
{
    Statement st;
    QStringList sets;
    for (const auto &[column, value] : changed) {
        st.params.push_back(value);
        sets << quoteIdentifier(column) + QLatin1String(" = $") + QString::number(st.params.size());
    }
    // Numbering continues across the parts. For changed (name), key (id) and expected (qty): set
    // "name" = $1 where "id" = $2 and "qty" is not distinct from $3.
    st.sql = QLatin1String("update ") + table + QLatin1String(" set ") + sets.join(u", ")
        + QLatin1String(" where ") + whereClause(key, st.params);
    st.sql += expectedClause(expected, st.params);
    return st;
}

Statement buildDelete(const QString &table, const ColumnValues &key, const ColumnValues &expected)
{
    Statement st;
    st.sql = QLatin1String("delete from ") + table + QLatin1String(" where ")
        + whereClause(key, st.params);
    st.sql += expectedClause(expected, st.params);
    return st;
}

Statement buildSelectRow(const QString &table, const QStringList &columns, const ColumnValues &key)
{
    Statement st;
    QStringList quoted;
    for (const QString &c : columns)
        quoted << quoteIdentifier(c);
    st.sql = QLatin1String("select ") + quoted.join(QLatin1String(", ")) + QLatin1String(" from ")
        + table + QLatin1String(" where ") + whereClause(key, st.params);
    return st;
}

Statement buildExists(const QString &table, const ColumnValues &match)
{
    Statement st;
    // Selects only a constant, so just the presence of a matching row is reported.
    st.sql = QLatin1String("select 1 from ") + table + QLatin1String(" where ")
        + whereClause(match, st.params);
    return st;
}
