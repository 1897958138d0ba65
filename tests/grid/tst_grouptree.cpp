#include "data/columns.h"
#include "grid/columnindex.h"
#include "grid/grouptree.h"

#include <QtTest>

// Groups over plain columns: which rows fall in which group and in what
// order, the group rows' texts, and where each row is shown both ways.
class TestGroupTree : public QObject
{
    Q_OBJECT
private slots:
    void rowsFallInTheirGroups_data();
    void rowsFallInTheirGroups();
    void positionsAnswerBothWays();
    void rowsMovedByTheSourceKeepTheirPlaces_data();
    void rowsMovedByTheSourceKeepTheirPlaces();
};

namespace {
// Town and year of each row; row numbers are the positions here.
const QStringList towns = {"Cluj", "arad", "CLUJ", "<null>", "Arad", "Cluj", "Iasi"};
const QList<int> years = {2024, 2023, 2023, 2024, 2024, 2024, 2023};

std::shared_ptr<ColumnCopy> townCopy()
{
    std::vector<Value> v;
    for (const QString &t : towns)
        v.push_back(t == "<null>" ? Value() : Value(t));
    return ColumnCopy::fromValues(FieldKind::Text, v);
}

std::shared_ptr<ColumnCopy> yearCopy()
{
    std::vector<Value> v;
    for (int y : years)
        v.push_back(Value(qint32(y)));
    return ColumnCopy::fromValues(FieldKind::Integer, v);
}

// "text[rows]" per leaf group, nested groups in braces.
QString outline(const GroupTree &tree, const GroupTree::Node *node)
{
    QStringList parts;
    for (int i = 0; i < node->childCount; ++i) {
        const GroupTree::Node *child = node->child(i);
        QString part = tree.text(child);
        if (child->isLeaf()) {
            QStringList rows;
            for (int r : child->rows)
                rows << QString::number(r);
            part += u'[' + rows.join(u',') + u']';
        } else {
            part += u'{' + outline(tree, child) + u'}';
        }
        parts << part;
    }
    return parts.join(u' ');
}
} // namespace

void TestGroupTree::rowsFallInTheirGroups_data()
{
    QTest::addColumn<QStringList>("levels"); // "town", "year"
    QTest::addColumn<QList<int>>("rows");    // presented rows, in order
    QTest::addColumn<QString>("outline");

    const QList<int> all = {0, 1, 2, 3, 4, 5, 6};
    QTest::newRow("by town: case ignored, null first, rows keep their order")
        << QStringList{"town"} << all
        << "Oras: [3] Oras: arad[1,4] Oras: Cluj[0,2,5] Oras: Iasi[6]";
    QTest::newRow("sorted rows stay sorted in their groups")
        << QStringList{"town"} << QList<int>{5, 4, 2, 1, 0}
        << "Oras: Arad[4,1] Oras: Cluj[5,2,0]";
    QTest::newRow("two levels")
        << QStringList{"year", "town"} << all
        << "An: 2023{Oras: arad[1] Oras: CLUJ[2] Oras: Iasi[6]} "
           "An: 2024{Oras: [3] Oras: Arad[4] Oras: Cluj[0,5]}";
    QTest::newRow("filtered to none") << QStringList{"town"} << QList<int>{} << "";
}

void TestGroupTree::rowsFallInTheirGroups()
{
    QFETCH(QStringList, levels);
    QFETCH(QList<int>, rows);
    QFETCH(QString, outline);
    ColumnIndex town(townCopy(), {}), year(yearCopy(), {});
    town.prepareRanks({});
    year.prepareRanks({});
    std::vector<GroupTree::Level> lv;
    for (const QString &l : levels)
        lv.push_back(l == "town" ? GroupTree::Level{&town, "Oras", FieldKind::Text}
                                 : GroupTree::Level{&year, "An", FieldKind::Integer});
    GroupTree tree = GroupTree::build(std::vector<int>(rows.begin(), rows.end()), lv, {});
    tree.index(int(towns.size()));
    QCOMPARE(::outline(tree, tree.root()), outline);
    QCOMPARE(tree.presentedRowCount(), int(rows.size()));
}

void TestGroupTree::positionsAnswerBothWays()
{
    ColumnIndex town(townCopy(), {});
    town.prepareRanks({});
    GroupTree tree = GroupTree::build({6, 5, 4, 2, 0}, {{&town, "Oras", FieldKind::Text}}, {});
    tree.index(int(towns.size()));
    // Arad[4] Cluj[5,2,0] Iasi[6]
    const QList<int> shown = {4, 5, 2, 0, 6};
    for (int ordinal = 0; ordinal < shown.size(); ++ordinal) {
        QCOMPARE(tree.sourceRowAt(ordinal), shown[ordinal]);
        QCOMPARE(tree.ordinalOf(shown[ordinal]), ordinal);
    }
    QCOMPARE(tree.ordinalOf(1), -1); // filtered out
    QVERIFY(!tree.leafOf(3));
    QCOMPARE(tree.sourceRowAt(5), -1);
    QCOMPARE(tree.text(tree.leafOf(2)), QStringLiteral("Oras: Cluj"));
    QCOMPARE(tree.slotOf(0), 2);

    // A row whose value moved to another group no longer belongs where it is.
    auto value = [&](const QString &town2) {
        return [town2](int, int row) { return row == 2 ? Value(town2) : Value(towns[row]); };
    };
    QVERIFY(tree.inItsGroup(2, value("Cluj")));
    QVERIFY(!tree.inItsGroup(2, value("Turda")));
}

void TestGroupTree::rowsMovedByTheSourceKeepTheirPlaces_data()
{
    QTest::addColumn<bool>("grouped");      // by town
    QTest::addColumn<QString>("inserted");  // each leaf's rows, after two rows came before row 2
    QTest::addColumn<int>("ordinalOfLast"); // of source row 8 then
    QTest::addColumn<QString>("removed");   // after rows 3 to 4 went

    QTest::newRow("one leaf") << false << "0,2,3,4,6,8" << 5 << "0,2,-1,-1,4,6";
    // Arad[4] Cluj[0,2] Iasi[6]: the rows land in Cluj, the other groups
    // keep theirs.
    QTest::newRow("groups") << true << "6|0,2,3,4|8" << 5 << "4|0,2,-1,-1|6";
}

void TestGroupTree::rowsMovedByTheSourceKeepTheirPlaces()
{
    QFETCH(bool, grouped);
    QFETCH(QString, inserted);
    QFETCH(int, ordinalOfLast);
    QFETCH(QString, removed);
    ColumnIndex town(townCopy(), {});
    town.prepareRanks({});
    std::vector<GroupTree::Level> levels;
    if (grouped)
        levels.push_back({&town, "Oras", FieldKind::Text});
    GroupTree tree = GroupTree::build({0, 2, 4, 6}, levels, {});
    tree.index(7);
    auto leafRows = [&] {
        QStringList leaves;
        for (const GroupTree::Node *leaf : tree.leaves()) {
            QStringList rows;
            for (int r : leaf->rows)
                rows << QString::number(r);
            leaves << rows.join(u',');
        }
        return leaves.join(u'|');
    };
    // Two rows inserted before row 2: rows from 2 on move by two; the new
    // ones go in after row 0.
    tree.rowsInserted(2, 2);
    GroupTree::Node *leaf = tree.leafOf(0);
    leaf->rows.insert(leaf->rows.begin() + 1, {2, 3});
    tree.index(9);
    QCOMPARE(leafRows(), inserted);
    QCOMPARE(tree.ordinalOf(8), ordinalOfLast);
    QCOMPARE(tree.sourceRowAt(ordinalOfLast), 8);
    // Rows 3 to 4 removed: the removed ones are marked for the caller to drop.
    tree.rowsRemoved(3, 4);
    QCOMPARE(leafRows(), removed);
    // Until the caller drops them, the rows left are found where they lie
    // (row 8 is row 6 now).
    QCOMPARE(tree.leafOf(6)->rows[size_t(tree.slotOf(6))], 6);
    QCOMPARE(tree.ordinalOf(6), ordinalOfLast);
    QVERIFY(!tree.leafOf(3));
}

QTEST_GUILESS_MAIN(TestGroupTree)
#include "tst_grouptree.moc"
