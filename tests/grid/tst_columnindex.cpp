/*
 * Checks ColumnIndex built over a ColumnCopy of plain values. The tests look at the rank
 * prepareRanks gives each row, at whether the index holds texts row by row or shared (raw), and at
 * how ranks follow a set, insert or erase reported after the copy changes. The helpers turn tables
 * of text into Values, and ranksOf renumbers the raw ranks so only their order is compared. The
 * cases cover texts differing in case and diacritics, long texts with a common start, empty text,
 * dates, integers and floats.
 */
#include "data/columns.h"
#include "grid/columnindex.h"

#include <QtTest>

// A column's ids and ranks over plain values: the order on screen (letter
// case ignored, nulls first, values by kind), equal values equal rank,
// whether the texts are shared or held row by row, and kept after edits.
class TestColumnIndex : public QObject
{
    Q_OBJECT
private slots:
    void ranksFollowTheOrderOnScreen_data();
    void ranksFollowTheOrderOnScreen();
    void editedCellsTakeTheirPlace_data();
    void editedCellsTakeTheirPlace();
};

namespace {
Value cell(const QString &s, FieldKind kind)
{
    // "<null>" in the tables stands for a null Value. Other texts are parsed by kind, dates as
    // ISO, and any remaining kind is kept as text.
    if (s == "<null>")
        return {};
    switch (kind) {
    case FieldKind::Date: return Value(QDate::fromString(s, Qt::ISODate));
    case FieldKind::Integer: return Value(qint32(s.toInt()));
    case FieldKind::Float: return Value(s.toDouble());
    default: return Value(s);
    }
}

std::vector<Value> cells(const QStringList &texts, FieldKind kind)
{
    std::vector<Value> out;
    for (const QString &t : texts)
        out.push_back(cell(t, kind));
    return out;
}

// The ranks renumbered 1, 2, ... in their order (null stays 0): only the
// order counts, and an edited column keeps ranks of values no row holds.
QList<quint32> ranksOf(const ColumnIndex &c)
{
    QList<quint32> raw, out;
    for (size_t r = 0; r < c.size(); ++r)
        raw << c.rank(r);
    // The sorted, deduplicated non-zero ranks. A rank's position here plus one is its new number:
    // raw ranks {7, 3, 0, 7} give {3, 7} and then {2, 1, 0, 2}.
    QList<quint32> distinct = raw;
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    distinct.removeAll(0u);
    for (quint32 r : raw)
        out << (r ? quint32(distinct.indexOf(r) + 1) : 0u);
    return out;
}
} // namespace

void TestColumnIndex::ranksFollowTheOrderOnScreen_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QStringList>("cells");
    QTest::addColumn<QList<quint32>>("ranks");
    QTest::addColumn<bool>("raw"); // the texts held row by row

    const int text = int(FieldKind::Text);
    // Mostly distinct texts are held row by row, repeated ones shared: both
    // must order alike.
    QTest::newRow("distinct texts, case ignored")
        << text << QStringList{"beta", "Alfa", "<null>", "ALFA2", "gamma"}
        << QList<quint32>{3, 1, 0, 2, 4} << true;
    QTest::newRow("repeated texts, case ignored")
        << text << QStringList{"Cluj", "cluj", "Arad", "Cluj", "arad", "Arad", "Cluj", "Arad"}
        << QList<quint32>{2, 2, 1, 2, 1, 1, 2, 1} << false;
    // Ș ranks after both S and T: Sura and sura get 1, Tei gets 2, Șura and șura get 3.
    QTest::newRow("diacritics after plain letters")
        << text << QStringList{"Șura", "Sura", "Tei", "șura", "sura"}
        << QList<quint32>{3, 1, 2, 3, 1} << true;
    QTest::newRow("diacritics, shared")
        << text << QStringList{"Șura", "Tei", "Șura", "sura", "Tei", "sura"}
        << QList<quint32>{3, 2, 3, 1, 2, 1} << false;
    // "Client 1" fills the first eight bytes of every text, so order must come from later bytes.
    // "Client 1 SRL" < "client 1000 SRL" < the two "Client 10000" texts, which are equal with case
    // ignored.
    QTest::newRow("longer than eight bytes, common start")
        << text << QStringList{"Client 10000 SRL", "client 1000 SRL", "Client 10000 srl", "Client 1 SRL"}
        << QList<quint32>{3, 2, 3, 1} << true;
    QTest::newRow("non-ASCII past eight bytes")
        << text << QStringList{"Bucuresti Ștefan", "Bucuresti stefan", "BUCURESTI ȘTEFAN"}
        << QList<quint32>{2, 1, 2} << true;
    // Empty text is not null: it ranks 1, after null's 0 and before any letter.
    QTest::newRow("empty text before letters, after null")
        << text << QStringList{"a", "", "<null>", "b"} << QList<quint32>{2, 1, 0, 3} << true;
    QTest::newRow("dates")
        << int(FieldKind::Date) << QStringList{"2024-03-05", "<null>", "2023-12-31", "2024-03-05"}
        << QList<quint32>{2, 0, 1, 2} << false;
    QTest::newRow("whole numbers, negative first")
        << int(FieldKind::Integer) << QStringList{"10", "-3", "2", "10"}
        << QList<quint32>{3, 1, 2, 3} << false;
    QTest::newRow("fractions")
        << int(FieldKind::Float) << QStringList{"0.5", "-1.25", "<null>", "100"}
        << QList<quint32>{2, 1, 0, 3} << false;
}

void TestColumnIndex::ranksFollowTheOrderOnScreen()
{
    QFETCH(int, kind);
    QFETCH(QStringList, cells);
    QFETCH(QList<quint32>, ranks);
    QFETCH(bool, raw);
    ColumnIndex index(ColumnCopy::fromValues(FieldKind(kind), ::cells(cells, FieldKind(kind))), {});
    QCOMPARE(index.raw(), raw);
    index.prepareRanks({});
    QCOMPARE(ranksOf(index), ranks);
    // This holds only if a fresh index numbers its distinct values without gaps, so the highest
    // raw rank equals the highest renumbered one.
    QCOMPARE(index.topRank(), *std::max_element(ranks.begin(), ranks.end()));
    for (size_t r = 0; r < index.size(); ++r)
        QCOMPARE(index.value(r), cell(cells[int(r)], FieldKind(kind)));
    // Equal numbers are held once, with one id.
    if (!isTextKind(FieldKind(kind))) {
        QStringList distinct = cells;
        distinct.removeAll(QStringLiteral("<null>"));
        distinct.removeDuplicates();
        // For dates, 2024-03-05 twice and 2023-12-31 give a valueCount of 2; the null does not
        // count.
        QCOMPARE(index.valueCount(), size_t(distinct.size()));
    }
}

void TestColumnIndex::editedCellsTakeTheirPlace_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QStringList>("cells");
    QTest::addColumn<QString>("change"); // "set <row> <value>", "insert <row> <value>", "erase <row>"
    QTest::addColumn<QList<quint32>>("ranks");

    const int text = int(FieldKind::Text);
    QTest::newRow("shared text set to another")
        << text << QStringList{"b", "a", "b", "a"} << "set 0 c" << QList<quint32>{3, 1, 2, 1};
    // "A" equals "a" with case ignored, so row 0 joins rank 1, and the row still holding "b" moves
    // to 2.
    QTest::newRow("shared text set equal to another")
        << text << QStringList{"b", "a", "b", "a"} << "set 0 A" << QList<quint32>{1, 1, 2, 1};
    QTest::newRow("row by row text set to null")
        << text << QStringList{"b", "a", "c"} << "set 2 <null>" << QList<quint32>{2, 1, 0};
    QTest::newRow("row by row text inserted")
        << text << QStringList{"b", "a", "c"} << "insert 1 bb" << QList<quint32>{2, 3, 1, 4};
    // The text "0" sorts before both letters, so inserting it at row 4 ranks it 1 and pushes a and
    // b to 2 and 3.
    QTest::newRow("shared text inserted")
        << text << QStringList{"b", "a", "b", "a"} << "insert 4 0" << QList<quint32>{3, 2, 3, 2, 1};
    QTest::newRow("row by row text erased")
        << text << QStringList{"b", "a", "c"} << "erase 1" << QList<quint32>{1, 2};
    QTest::newRow("date set")
        << int(FieldKind::Date) << QStringList{"2024-01-02", "2024-01-01", "2024-01-02"}
        << "set 1 2025-01-01" << QList<quint32>{1, 2, 1};
    // Erasing row 0 leaves 7 and 5, which rank 2 and 1.
    QTest::newRow("number inserted and erased keep the others")
        << int(FieldKind::Integer) << QStringList{"5", "7", "5"} << "erase 0" << QList<quint32>{2, 1};
}

void TestColumnIndex::editedCellsTakeTheirPlace()
{
    QFETCH(int, kind);
    QFETCH(QStringList, cells);
    QFETCH(QString, change);
    QFETCH(QList<quint32>, ranks);
    const FieldKind k = FieldKind(kind);
    auto copy = ColumnCopy::fromValues(k, ::cells(cells, k));
    // The test keeps its own handle on the copy to change the values the index reads.
    ColumnIndex index(copy, {});
    index.prepareRanks({});
    const QStringList words = change.split(u' ');
    // words[1] is the row for every change; words[2] is the value for set and insert.
    const size_t row = size_t(words[1].toInt());
    // As the data set does it: the copy first, then whoever indexes it.
    if (words[0] == "set") {
        copy->set(row, cell(words[2], k));
        QVERIFY(index.rowChanged(row));
        QVERIFY(!index.rowChanged(row)); // seen once
    } else if (words[0] == "insert") {
        copy->insert(row, cell(words[2], k));
        index.rowsInserted(row, row);
    } else {
        copy->erase(row, row);
        index.rowsRemoved(row, row);
    }
    // Ranks are prepared again after the change, as they were before the first reading.
    index.prepareRanks({});
    QCOMPARE(ranksOf(index), ranks);
}

QTEST_GUILESS_MAIN(TestColumnIndex)
#include "tst_columnindex.moc"
