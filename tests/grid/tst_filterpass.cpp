/*
 * Runs FilterPass over three ColumnIndex columns built from fixed eight-row tables and checks
 * which rows pass for filter-row texts, builder conditions, or both. Each case runs twice, once
 * with verdicts worked out per distinct value as in a whole pass and once testing rows one by one,
 * and both runs must give the same rows. prepare gets a callback that hands out a column's index
 * and calls prepareTexts first when the pass asks for texts.
 */
#include "data/columns.h"
#include "grid/columnindex.h"
#include "grid/filterpass.h"

#include <QtTest>

// The filter row and the filter builder over plain columns: which rows pass,
// whether each distinct value is tested once (a whole pass) or each row on
// its own (a few rows), and whether the texts are shared or row by row.
class TestFilterPass : public QObject
{
    Q_OBJECT
private slots:
    void rowsThatPass_data();
    void rowsThatPass();
};

namespace {
// Columns: town (repeated texts: shared), name (distinct: row by row), date.
const QStringList towns = {"Cluj", "Arad", "cluj", "<null>", "Arad", "Cluj", "Arad", "Cluj"};
// All names are distinct, so that index holds its texts row by row, while the repeated towns are
// shared, as the raw() checks below assert.
const QStringList names = {"Ana", "Bogdan", "Cristi", "Dan", "Elena", "Florin", "<null>", "Horia"};
const QStringList dates = {"2024-01-05", "2024-01-06", "2024-01-05", "<null>",
                           "2024-02-01", "2024-01-05", "2024-01-06", "2024-03-01"};

std::vector<Value> texts(const QStringList &l)
{
    std::vector<Value> v;
    for (const QString &t : l)
        v.push_back(t == "<null>" ? Value() : Value(t));
    return v;
}

std::vector<Value> days(const QStringList &l)
{
    std::vector<Value> v;
    for (const QString &t : l)
        v.push_back(t == "<null>" ? Value() : Value(QDate::fromString(t, Qt::ISODate)));
    return v;
}
} // namespace

void TestFilterPass::rowsThatPass_data()
{
    QTest::addColumn<QStringList>("rowTexts"); // per column
    QTest::addColumn<QList<FilterCondition>>("conditions");
    QTest::addColumn<QList<int>>("passing");

    const QList<FilterCondition> none;
    // An empty filter-row text leaves its column unfiltered, so with nothing set all eight rows
    // pass.
    QTest::newRow("nothing set") << QStringList{} << none << QList<int>{0, 1, 2, 3, 4, 5, 6, 7};
    QTest::newRow("shared text, case ignored")
        << QStringList{"CLUJ"} << none << QList<int>{0, 2, 5, 7};
    // "%an%" matches "an" anywhere with case ignored: rows 0, 1 and 3, but not row 4.
    QTest::newRow("row by row text, like")
        << QStringList{"", "%an%"} << none << QList<int>{0, 1, 3};
    QTest::newRow("row by row text, whole text in capitals")
        << QStringList{"", "ELENA"} << none << QList<int>{4};
    // "dan" removes row 3 with case ignored, and "%O%" removes rows 1, 5 and 7. Row 6's null name
    // passes both conditions, which leaves 0, 2, 4, 6.
    QTest::newRow("row by row: not equal and not like, a null passes both")
        << QStringList{}
        << QList<FilterCondition>{{1, FilterOp::NotEqual, "dan", false},
                                  {1, FilterOp::NotLike, "%O%", false}}
        << QList<int>{0, 2, 4, 6};
    // Town equal to arad keeps rows 1, 4 and 6, and a name ending in n keeps rows 1, 3 and 5. Both
    // together leave row 1.
    QTest::newRow("two columns together")
        << QStringList{"arad", "%n"} << none << QList<int>{1};
    // The date is typed as the current locale's short format shows it, and it matches rows 0, 2
    // and 5.
    QTest::newRow("date as shown")
        << QStringList{"", "", QLocale().toString(QDate(2024, 1, 5), QLocale::ShortFormat)} << none
        << QList<int>{0, 2, 5};
    // Read as (town Arad and date after 31 January) or null name. Arad gives rows 1, 4, 6, later
    // dates give 4 and 7, so only row 4 passes both; the null name adds row 6.
    QTest::newRow("conditions: and binds tighter than or")
        << QStringList{}
        << QList<FilterCondition>{{0, FilterOp::Equal, "Arad", false},
                                  {2, FilterOp::Greater, "2024-01-31", false},
                                  {1, FilterOp::IsNull, "", true}}
        << QList<int>{4, 6};
    // Name before "D" (rows 0, 1, 2) or null town (row 3), taken together with the town filter-row
    // text (rows 0, 2, 5, 7), leaves rows 0 and 2.
    QTest::newRow("conditions with the filter row")
        << QStringList{"cluj"}
        << QList<FilterCondition>{{1, FilterOp::Less, "D", false},
                                  {0, FilterOp::IsNull, "", true}}
        << QList<int>{0, 2};
}

void TestFilterPass::rowsThatPass()
{
    QFETCH(QStringList, rowTexts);
    QFETCH(QList<FilterCondition>, conditions);
    QFETCH(QList<int>, passing);
    ColumnIndex town(ColumnCopy::fromValues(FieldKind::Text, texts(towns)), {});
    ColumnIndex name(ColumnCopy::fromValues(FieldKind::Text, texts(names)), {});
    ColumnIndex date(ColumnCopy::fromValues(FieldKind::Date, days(dates)), {});
    QVERIFY(!town.raw());
    QVERIFY(name.raw());
    ColumnIndex *columns[] = {&town, &name, &date};
    const std::vector<FieldKind> kinds = {FieldKind::Text, FieldKind::Text, FieldKind::Date};
    // Hands FilterPass the column's index, preparing its texts only when the pass asks for them.
    auto indexOf = [&](int column, bool withTexts) -> const ColumnIndex & {
        if (withTexts)
            columns[column]->prepareTexts();
        return *columns[column];
    };
    // A whole pass (verdicts per value) and a few rows alike.
    for (bool verdicts : {true, false}) {
        FilterPass pass;
        pass.prepare(rowTexts, conditions, kinds, indexOf, verdicts);
        // The pass is active exactly when some filter-row text is non-empty or some condition is
        // given.
        QCOMPARE(pass.isActive(), !rowTexts.join("").isEmpty() || !conditions.isEmpty());
        QList<int> got;
        // towns.size() is 8, the row count shared by all three columns.
        for (int r = 0; r < int(towns.size()); ++r)
            if (pass.passes(r))
                got << r;
        QCOMPARE(got, passing);
    }
}

QTEST_GUILESS_MAIN(TestFilterPass)
#include "tst_filterpass.moc"
