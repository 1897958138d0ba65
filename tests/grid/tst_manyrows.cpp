// The grid over rows read from the server, with more distinct texts than the
// grid shares (so it keeps each cell's bytes): filter, sort, group and find
// leave exactly what the shown texts say, worked out the slow way, and
// follow an edited row.

#include "gridfixture.h"

#include "data/connection.h"
#include "data/wait.h"
#include "data/datasetmodel.h"
#include "grid/findbar.h"
#include "grid/findcontroller.h"
#include "grid/gridview.h"
#include "grid/grouping.h"
#include "grid/presentationmodel.h"
#include "grid/rowfilter.h"
#include "grid/textfold.h"
#include "support/sandbox.h"

#include <QApplication>
#include <QtTest>
#include <algorithm>
#include <limits>

class TestManyRows : public QObject
{
    Q_OBJECT
    QString m_db;
    std::unique_ptr<Connection> m_con;
    std::unique_ptr<RecordingDesktop> m_desktop;
    std::unique_ptr<DataSet> m_ds;
    std::unique_ptr<GridView> m_grid;

    QString shown(int row, int column) const
    {
        DataSetModel *source = m_grid->dataSetModel();
        return source->index(row, column).data().toString();
    }
    QList<int> presented() const
    {
        QList<int> rows;
        PresentationModel *m = m_grid->presentationModel();
        for (int i = 0; i < m->presentedRowCount(); ++i)
            rows << m->sourceRowAt(i);
        return rows;
    }
    QList<int> foundSlowly(const QString &text) const
    {
        const QString needle = foldForFind(text);
        QList<int> rows;
        for (int r = 0; r < m_ds->rows().count(); ++r) {
            bool hit = false;
            for (const GridColumn &c : m_grid->visibleColumns())
                hit = hit || foldForFind(shown(r, c.modelColumn)).contains(needle);
            if (hit)
                rows << r;
        }
        return rows;
    }
    // Rows in the order on screen: texts ignoring case, nulls first, ties in
    // the data set's order.
    QList<int> sortedSlowly(int column, bool descending) const
    {
        QList<int> rows;
        for (int r = 0; r < m_ds->rows().count(); ++r)
            rows << r;
        auto key = [&](int r) {
            return m_ds->rows().isNull(r, column) ? QString() : m_ds->rows().value(r, column).toString().toCaseFolded();
        };
        std::stable_sort(rows.begin(), rows.end(), [&](int a, int b) {
            const bool na = m_ds->rows().isNull(a, column), nb = m_ds->rows().isNull(b, column);
            if (na != nb)
                return descending ? nb : na;
            const int c = key(a).compare(key(b));
            return descending ? c > 0 : c < 0;
        });
        return rows;
    }

private slots:
    void initTestCase()
    {
        m_db = sandbox::createCompanyDb("manyrows");
        // 3000 names, nearly all different, in mixed case and with
        // diacritics; a few towns; memos with line breaks; nulls here and there.
        sandbox::exec(sandbox::company(), m_db,
                      "create table many (id integer primary key, name text, town varchar(40), "
                      "note text, sold date, made timestamp(6), qty integer);"
                      "insert into many select i, "
                      "  case when i % 97 = 0 then null else "
                      "  (array['Ana','ȘTEFAN','ion','Ioana','Țurcanu','Émile','ana','Zoe'])[1 + i % 8]"
                      "  || ' ' || (i * 7919 % 3001) end, "
                      "  (array['Cluj','Iași','IASI','Brașov',null])[1 + i % 5], "
                      "  case when i % 3 = 0 then 'linia unu' || chr(13) || chr(10) || 'linia doi ' || i "
                      "       when i % 3 = 1 then null else 'fara rand nou ' || i end, "
                      "  date '2023-01-01' + (i % 400), "
                      "  timestamp '2024-03-05 12:00:00' + i * interval '1 second 7 microseconds', "
                      "  case when i % 11 = 0 then null else i % 50 end "
                      "from generate_series(1, 3000) i;");
        m_con = std::make_unique<Connection>("varnok_company", true);
        m_con->setDatabase(m_db);
    }

    void openGrid(const QString &table)
    {
        m_grid.reset();
        m_ds = std::make_unique<DataSet>(m_con.get(), "select * from " + table + " order by id");
        m_ds->setFields({{"id", FieldKind::Integer},
                         {"name", FieldKind::Text, 60},
                         {"town", FieldKind::Text, 40},
                         {"note", FieldKind::Memo},
                         {"sold", FieldKind::Date},
                         {"made", FieldKind::Timestamp},
                         {"qty", FieldKind::Integer}});
        m_ds->open();
        m_grid = makeShownGrid(m_ds.get());
        QVERIFY(QTest::qWaitForWindowExposed(m_grid.get()));
    }
    QList<int> presentedSorted() const
    {
        QList<int> rows = presented();
        std::sort(rows.begin(), rows.end());
        return rows;
    }

    void init()
    {
        m_desktop = std::make_unique<RecordingDesktop>();
        openGrid(QStringLiteral("many"));
    }
    void cleanup()
    {
        m_grid.reset();
        m_ds.reset();
        m_desktop.reset();
    }

    void filterRowLeavesTheRowsWhoseTextMatches_data()
    {
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("text");
        QTest::newRow("many texts, whole text") << "name" << "ștefan 1917";
        QTest::newRow("many texts, pattern") << "name" << "%an 1%";
        QTest::newRow("many texts, typed in capitals") << "name" << "ION 833";
        QTest::newRow("diacritics count") << "name" << "stefan%";
        QTest::newRow("few texts") << "town" << "iasi";
        QTest::newRow("memo pattern") << "note" << "%doi 1_";
    }
    void filterRowLeavesTheRowsWhoseTextMatches()
    {
        QFETCH(QString, column);
        QFETCH(QString, text);
        m_grid->setFilterRowText(column, text);
        const int c = m_ds->fields().indexOf(column);
        const CellPredicate p = CellPredicate::fromFilterRowText(text, m_ds->fields().at(c).kind);
        QList<int> expected;
        for (int r = 0; r < m_ds->rows().count(); ++r)
            if (p.matches(m_ds->rows().value(r, c), shown(r, c)))
                expected << r;
        QVERIFY(!expected.isEmpty() || text == "stefan%");
        QCOMPARE(presented(), expected);
    }

    void sortingOrdersAsTheTextsShowIgnoringCase_data()
    {
        QTest::addColumn<QString>("column");
        QTest::addColumn<bool>("descending");
        QTest::newRow("many texts") << "name" << false;
        QTest::newRow("many texts, descending") << "name" << true;
        QTest::newRow("few texts") << "town" << false;
        QTest::newRow("memo") << "note" << true;
    }
    void sortingOrdersAsTheTextsShowIgnoringCase()
    {
        QFETCH(QString, column);
        QFETCH(bool, descending);
        m_grid->sortBy(column, descending ? Qt::DescendingOrder : Qt::AscendingOrder);
        QCOMPARE(presented(), sortedSlowly(m_ds->fields().indexOf(column), descending));
    }

    void groupingMakesOneGroupPerTextIgnoringCase()
    {
        m_grid->grouping()->groupBy({"name"});
        PresentationModel *m = m_grid->presentationModel();
        const int name = m_ds->fields().indexOf("name");
        QStringList keys;
        for (int r : sortedSlowly(name, false)) {
            const QString k = m_ds->rows().isNull(r, name) ? QStringLiteral("\x01") : m_ds->rows().value(r, name).toString().toCaseFolded();
            if (keys.isEmpty() || keys.last() != k)
                keys << k;
        }
        QCOMPARE(m->rowCount(), int(keys.size()));
        QVERIFY(keys.size() > 1000);
        // Each group holds the rows of its text, in the data set's order.
        QCOMPARE(presented(), sortedSlowly(name, false));
        for (int g = 0; g < m->rowCount(); g += 97) {
            const QModelIndex group = m->index(g, 0);
            const QString first = m->index(0, name, group).data().toString();
            for (int i = 0; i < m->rowCount(group); ++i)
                QCOMPARE(m->index(i, name, group).data().toString().toCaseFolded(), first.toCaseFolded());
        }
    }

    void findLeavesTheRowsWhoseShownTextHoldsIt_data()
    {
        QTest::addColumn<QStringList>("typed"); // key by key, each step checked
        QTest::newRow("letters across names") << QStringList{"s", "st", "ste", "stef"};
        QTest::newRow("diacritics typed") << QStringList{"ț", "țu", "țur"};
        QTest::newRow("a memo's line break reads as a space") << QStringList{"unu l", "unu linia d"};
        QTest::newRow("digits in dates, times and numbers") << QStringList{"1", "12", "12:", "12:0"};
        QTest::newRow("widened again") << QStringList{"ana 1", "ana", "an", "ana 2"};
        QTest::newRow("nowhere") << QStringList{"x", "xq"};
        QTest::newRow("capitals in the cells") << QStringList{"z", "zo", "ioana"};
        QTest::newRow("diacritics only in the cells") << QStringList{"e", "emi", "iasi"};
        QTest::newRow("a space first") << QStringList{" ", " d", " doi"};
    }
    void findLeavesTheRowsWhoseShownTextHoldsIt()
    {
        QFETCH(QStringList, typed);
        m_grid->finder()->show();
        // On the bar's first pass over the rows, and again once it has
        // made what it keeps per row (on its second).
        for (int round = 0; round < 2; ++round) {
            for (const QString &step : typed) {
                m_grid->finder()->setText(step);
                QCOMPARE(presented(), foundSlowly(step));
            }
            m_grid->finder()->setText(QString());
        }
        // Closing the bar shows every row and lets go of what find kept.
        m_grid->finder()->bar()->close();
        QCOMPARE(m_grid->presentationModel()->presentedRowCount(), m_ds->rows().count());
    }

    // Rows read again under a wait ("Cauta") are worked out in pieces from
    // a size on, the grid shown empty meanwhile: the filter, the order and
    // the open groups must come back as when worked out at once.
    void readingAgainKeepsTheSettingsAndTheOpenGroups_data()
    {
        QTest::addColumn<bool>("inPieces");
        QTest::newRow("at once") << false;
        QTest::newRow("in pieces") << true;
    }
    void readingAgainKeepsTheSettingsAndTheOpenGroups()
    {
        QFETCH(bool, inPieces);
        const int piecesFrom = PresentationModel::piecesFrom();
        const auto restore = qScopeGuard([piecesFrom] { PresentationModel::setPiecesFrom(piecesFrom); });
        PresentationModel::setPiecesFrom(inPieces ? 1 : std::numeric_limits<int>::max());
        m_grid->setFilterRowText("name", "%an 1%");
        m_grid->sortBy("made", Qt::DescendingOrder);
        m_grid->grouping()->groupBy({"town"});
        PresentationModel *m = m_grid->presentationModel();
        QVERIFY(m->rowCount() >= 3);
        // One group closed, one open.
        m_grid->view()->collapse(m->index(0, 0));
        m_grid->view()->expand(m->index(1, 0));
        auto expanded = [&] {
            QList<bool> open;
            for (int g = 0; g < m->rowCount(); ++g)
                open << m_grid->view()->isExpanded(m->index(g, 0));
            return open;
        };
        const QList<bool> openBefore = expanded();
        QVERIFY(!openBefore[0] && openBefore[1]);
        const QList<int> before = presented();
        {
            Wait wait(QStringLiteral("Se citesc randurile"));
            m_ds->refresh();
        }
        QCOMPARE(presented(), before);
        QCOMPARE(expanded(), openBefore);
        QCOMPARE(m_grid->filterRowText("name"), QString("%an 1%"));
        QVERIFY(m_desktop->errors.isEmpty());
    }

    // Typing on looks only at the rows the shorter text was found in, and
    // what find keeps per row tells which rows can hold a text: a row
    // changed, added or removed between two keys is found or dropped all
    // the same.
    void findFollowsRowsChangedBetweenKeys_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("name"); // the row's name after the change
        QTest::newRow("a row given the text") << "given" << QStringLiteral("Zoé Nouă");
        QTest::newRow("a found row losing it") << "lost" << QStringLiteral("Ana Fara");
        QTest::newRow("a row added with it") << "added" << QStringLiteral("ZOE ADAUGATA");
        QTest::newRow("a row before the found ones removed") << "removed" << QString();
        QTest::newRow("a found row removed") << "found removed" << QString();
    }
    void findFollowsRowsChangedBetweenKeys()
    {
        QFETCH(QString, change);
        QFETCH(QString, name);
        sandbox::exec(sandbox::company(), m_db,
                      "drop table if exists changing;"
                      "create table changing (like many including all);"
                      "insert into changing select * from many;");
        openGrid(QStringLiteral("changing"));
        const int nameColumn = m_ds->fields().indexOf("name");
        m_grid->finder()->show();
        m_grid->finder()->setText("q");
        m_grid->finder()->setText("zo"); // the second pass: what is kept per row is made
        const QList<int> before = foundSlowly("zo");
        QCOMPARE(presentedSorted(), before);
        if (change == "given" || change == "lost") {
            m_ds->moveTo(change == "given" ? foundSlowly("ion").first() : before.first());
            m_ds->edit();
            m_ds->setValue(nameColumn, Value(name));
            m_ds->post();
        } else if (change == "added") {
            m_ds->append();
            m_ds->setValue(0, Value(qint32(9001)));
            m_ds->setValue(nameColumn, Value(name));
            m_ds->post();
        } else {
            m_ds->moveTo(change == "removed" ? 0 : before.first());
            m_ds->remove();
        }
        QVERIFY(m_desktop->errors.isEmpty());
        QCOMPARE(presentedSorted(), foundSlowly("zo"));
        for (const QString &step : {QStringLiteral("zoe"), QStringLiteral("z"), QStringLiteral("zo")}) {
            m_grid->finder()->setText(step);
            QCOMPARE(presentedSorted(), foundSlowly(step));
        }
    }

    void anEditedRowIsFoundSortedAndFilteredByItsNewText()
    {
        const int name = m_ds->fields().indexOf("name");
        m_grid->sortBy("name", Qt::DescendingOrder);
        const QList<int> before = foundSlowly("zoe");
        // A row that did not hold the text is given one that does.
        const int row = foundSlowly("ion").first();
        QVERIFY(!before.contains(row));
        m_ds->moveTo(row);
        m_ds->edit();
        m_ds->setValue(name, Value(QStringLiteral("ZZZ Zoe Țară")));
        m_ds->post();
        m_grid->sortBy("name", Qt::AscendingOrder);
        m_grid->sortBy("name", Qt::DescendingOrder);
        QCOMPARE(presented(), sortedSlowly(name, true));
        m_grid->finder()->setText("zoe");
        QList<int> found = presented();
        std::sort(found.begin(), found.end());
        QCOMPARE(found, foundSlowly("zoe"));
        QCOMPARE(found.size(), before.size() + 1);
        m_grid->finder()->setText(QString());
        m_grid->setFilterRowText("name", "zzz zoe țară");
        QCOMPARE(presented(), QList<int>{row});
        QVERIFY(m_desktop->errors.isEmpty());
    }
};

QTEST_MAIN(TestManyRows)
#include "tst_manyrows.moc"
