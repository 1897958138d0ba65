/*
 * Checks the SQL text helpers that need no server: parseParams turning named parameters into
 * numbered placeholders, firstFromTable finding the table of the outer FROM, the update, insert
 * and delete builders with their quoting and read-value conditions, and Timestamp parsing down to
 * microseconds. Most tests are data-driven, with a _data slot filling rows that the matching slot
 * fetches and compares.
 */
#include "data/sqltext.h"

#include <QTest>

// Registers ColumnValues so addColumn and QFETCH can store it in test rows; without it the
// data-driven write test would not compile.
Q_DECLARE_METATYPE(ColumnValues)

namespace QTest {
// Lets QCOMPARE print a Value when it fails, with a null shown as "null" so it can't be mistaken
// for empty text; QTest frees the buffer, hence qstrdup.
template<> inline char *toString(const Value &v)
{
    return qstrdup(v.isNull() ? "null" : qPrintable(v.toString()));
}
} // namespace QTest

class SqlTextTest : public QObject
{
    Q_OBJECT
private slots:
    void parametersBecomeNumberedPlaceholders_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("order");
        // order lists each name once, in first appearance, and $n is its position in that list
        // counted from one.
        QTest::newRow("two names") << "select * from t where a = :pA and b = :pB"
                                   << "select * from t where a = $1 and b = $2"
                                   << QStringList{"pA", "pB"};
        // Names match regardless of case: :x and :X both become $1, and order keeps the first
        // spelling, "x".
        QTest::newRow("same name twice") << "where a = :x or b = :X" << "where a = $1 or b = $1"
                                         << QStringList{"x"};
        // A double colon after a parameter is a cast, so :a becomes $1 while ::text stays as
        // written.
        QTest::newRow("cast is not a parameter") << "select :a::text" << "select $1::text"
                                                 << QStringList{"a"};
        QTest::newRow("quoted text untouched") << "select ':no', \":no\", :yes"
                                               << "select ':no', \":no\", $1"
                                               << QStringList{"yes"};
        // The doubled quote must not end the string, or ":no" would be taken for a parameter.
        QTest::newRow("doubled quote inside text") << "select 'it''s :no' || :yes"
                                                   << "select 'it''s :no' || $1"
                                                   << QStringList{"yes"};
        QTest::newRow("comments untouched") << "select 1 -- :no\n, /* :no */ :yes"
                                            << "select 1 -- :no\n, /* :no */ $1"
                                            << QStringList{"yes"};
        QTest::newRow("date literal") << "where d >= '01.01.2021'" << "where d >= '01.01.2021'"
                                      << QStringList{};
    }
    void parametersBecomeNumberedPlaceholders()
    {
        QFETCH(QString, sql);
        QFETCH(QString, text);
        QFETCH(QStringList, order);
        const ParsedSql parsed = parseParams(sql);
        QCOMPARE(parsed.text, text);
        QCOMPARE(parsed.order, order);
    }

    void firstTableOfTheOuterFromList_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("table");
        QTest::newRow("plain") << "select * from e_garantii_doc where articol = :articol"
                               << "e_garantii_doc";
        // The inner "from x" sits in a subselect of the select list and must be skipped; the outer
        // FROM is matched in capitals and across two spaces, giving "e_garantii" rather than "x".
        QTest::newRow("join, subselects before") << "select (select 1 from x), e_garantii.* FROM  "
                                                    "e_garantii left outer join y on 1=1"
                                                 << "e_garantii";
        QTest::newRow("schema qualified") << "select * from public.t" << "public.t";
        // "from" counts only as a whole word, so the column from_x does not start a FROM list.
        QTest::newRow("column named from_x") << "select from_x from t" << "t";
        // Without a FROM the result is an empty string.
        QTest::newRow("none") << "select 1" << "";
    }
    void firstTableOfTheOuterFromList()
    {
        QFETCH(QString, sql);
        QFETCH(QString, table);
        QCOMPARE(firstFromTable(sql), table);
    }

    void generatedStatements()
    {
        // A null key value becomes "is null" with no parameter, so only two parameters remain: the
        // new number as $1 and the article as $2.
        const Statement update = buildUpdate(
            "e_garantii", {{"nr_garantie", Value("G-1")}},
            {{"articol", Value("A\"1")}, {"data_ins", Value()}});
        QCOMPARE(update.sql, QString("update e_garantii set \"nr_garantie\" = $1 where "
                                     "\"articol\" = $2 and \"data_ins\" is null"));
        QCOMPARE(update.params.size(), size_t(2));
        // The double quote inside the article travels as a parameter value, not spliced into the
        // statement.
        QCOMPARE(update.params[1], Value("A\"1"));

        const Statement insert = buildInsert("t", {{"a", Value(1)}, {"b", Value()}});
        QCOMPARE(insert.sql, QString("insert into t (\"a\", \"b\") values ($1, $2)"));
        // An insert with no columns falls back to the server's defaults.
        QCOMPARE(buildInsert("t", {}).sql, QString("insert into t default values"));

        const Statement del = buildDelete("t", {{"k", Value(qint64(7))}});
        QCOMPARE(del.sql, QString("delete from t where \"k\" = $1"));
        // Quotes inside an identifier are doubled, so a"b becomes "a""b".
        QCOMPARE(quoteIdentifier("a\"b"), QString("\"a\"\"b\""));
    }

    // An update or delete also requires the columns named to hold what was
    // read, null included; the key still finds the row as read.
    void writesRequireTheValuesRead_data()
    {
        QTest::addColumn<QString>("kind"); // update or delete
        QTest::addColumn<ColumnValues>("changed");
        QTest::addColumn<ColumnValues>("key");
        QTest::addColumn<ColumnValues>("expected");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QList<Value>>("params");
        QTest::newRow("update, nothing to compare")
            << "update" << ColumnValues{{"a", Value("x")}} << ColumnValues{{"k", Value(1)}}
            << ColumnValues{} << "update t set \"a\" = $1 where \"k\" = $2"
            << QList<Value>{Value("x"), Value(1)};
        // Parameters run set values first, then key values, then the values read; "is not distinct
        // from" keeps the comparison true when both sides are null.
        QTest::newRow("update, one column as read")
            << "update" << ColumnValues{{"nr_garantie", Value("MINE")}}
            << ColumnValues{{"articol", Value("A1")}} << ColumnValues{{"nr_garantie", Value("G-1")}}
            << "update t set \"nr_garantie\" = $1 where \"articol\" = $2 and \"nr_garantie\" is "
               "not distinct from $3"
            << QList<Value>{Value("MINE"), Value("A1"), Value("G-1")};
        // A null key column ("at") becomes "is null" without a parameter, while a column read as
        // null ("a") still gets $4, so params are x, null, 1, null, 2024-01-02.
        QTest::newRow("update, read as null")
            << "update" << ColumnValues{{"a", Value("x")}, {"b", Value()}}
            << ColumnValues{{"k", Value(1)}, {"at", Value()}}
            << ColumnValues{{"a", Value()}, {"b", Value(QDate(2024, 1, 2))}}
            << "update t set \"a\" = $1, \"b\" = $2 where \"k\" = $3 and \"at\" is null and "
               "\"a\" is not distinct from $4 and \"b\" is not distinct from $5"
            << QList<Value>{Value("x"), Value(), Value(1), Value(), Value(QDate(2024, 1, 2))};
        QTest::newRow("delete, every column read")
            << "delete" << ColumnValues{} << ColumnValues{{"k", Value(7)}}
            << ColumnValues{{"n", Value("unu")}, {"f", Value(true)}}
            << "delete from t where \"k\" = $1 and \"n\" is not distinct from $2 and \"f\" is not "
               "distinct from $3"
            << QList<Value>{Value(7), Value("unu"), Value(true)};
        QTest::newRow("delete, key only")
            << "delete" << ColumnValues{} << ColumnValues{{"k", Value(7)}} << ColumnValues{}
            << "delete from t where \"k\" = $1" << QList<Value>{Value(7)};
    }
    void writesRequireTheValuesRead()
    {
        QFETCH(QString, kind);
        QFETCH(ColumnValues, changed);
        QFETCH(ColumnValues, key);
        QFETCH(ColumnValues, expected);
        QFETCH(QString, sql);
        QFETCH(QList<Value>, params);
        const Statement st = kind == "update" ? buildUpdate("t", changed, key, expected)
                                              : buildDelete("t", key, expected);
        QCOMPARE(st.sql, sql);
        // The built parameters are copied into a QList only to compare them with the fetched
        // column.
        QCOMPARE(QList<Value>(st.params.begin(), st.params.end()), params);
    }

    void timestampsKeepMicroseconds_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("canonical");
        QTest::newRow("micro") << "2024-03-05 12:34:56.123456" << "2024-03-05 12:34:56.123456";
        // A short fraction is padded to six digits, .5 giving .500000; a time without a fraction
        // prints none.
        QTest::newRow("short fraction") << "2024-03-05 12:34:56.5" << "2024-03-05 12:34:56.500000";
        QTest::newRow("no fraction") << "1999-12-31 23:59:59" << "1999-12-31 23:59:59";
        // A 'T' between date and time is accepted; the canonical text always uses a space.
        QTest::newRow("T separator") << "2024-03-05T00:00:00.000001" << "2024-03-05 00:00:00.000001";
    }
    void timestampsKeepMicroseconds()
    {
        QFETCH(QString, text);
        QFETCH(QString, canonical);
        const auto t = Timestamp::parse(text);
        QVERIFY(t);
        QCOMPARE(t->toString(), canonical);
        // Parsing the canonical text again must give the same microsecond count, proving the round
        // trip keeps every digit.
        QCOMPARE(Timestamp::parse(canonical)->usecs, t->usecs);
        // An impossible date such as February 30 parses to an empty result rather than a shifted
        // date.
        QVERIFY(!Timestamp::parse(QString("2024-02-30 00:00:00")));
    }
};

// Runs without a GUI, since none of these helpers needs one.
QTEST_GUILESS_MAIN(SqlTextTest)
#include "tst_sqltext.moc"
