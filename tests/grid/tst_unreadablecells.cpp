#include "data/connection.h"
#include "data/dataset.h"
#include "data/datasetmodel.h"
#include "grid/gridview.h"
#include "grid/presentationmodel.h"
#include "support/sandbox.h"

#include <QApplication>
#include <QTest>
#include <QTreeView>

#include "gridfixture.h"

// A value the server sends that is not what its column is declared as (a
// text that is no whole number, a number out of range) is never shown as an
// empty cell or a 0: the cell says it could not be read, and why is told
// once through the error display.
class UnreadableCellsTest : public QObject
{
    Q_OBJECT
    QString m_db;
    std::unique_ptr<Connection> m_con;

private slots:
    void initTestCase()
    {
        m_db = sandbox::createCompanyDb("unreadablecells");
        m_con = std::make_unique<Connection>("varnok_company", true);
        m_con->setDatabase(m_db);
    }

    void aValueThatCannotBeReadSaysSo_data()
    {
        QTest::addColumn<QString>("expression");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("shown"); // empty: cannot be read
        QTest::addColumn<QString>("what");  // what it should have been
        QTest::addColumn<QString>("type");  // the server's type, as the message names it
        const int bigint = int(FieldKind::BigInt);
        const int integer = int(FieldKind::Integer);
        const int boolean = int(FieldKind::Boolean);
        const int date = int(FieldKind::Date);
        const int timestamp = int(FieldKind::Timestamp);
        const int real = int(FieldKind::Float);
        const QString isoDate = DataSetModel::displayText(Value(QDate(2024, 3, 5)), FieldKind::Date);
        QTest::newRow("whole number as text") << "' 12 '::text" << bigint << "12" << "" << "";
        QTest::newRow("text that is no number") << "'12abc'::text" << bigint << "" << "numar intreg"
                                                << "text";
        QTest::newRow("empty text") << "''::text" << integer << "" << "numar intreg" << "text";
        QTest::newRow("bigint past an integer") << "3000000000::bigint" << integer << ""
                                                << "numar intreg" << "bigint";
        QTest::newRow("fraction as a count") << "2.5::float8" << bigint << "" << "numar intreg"
                                             << "double precision";
        QTest::newRow("whole float as a count") << "7::float8" << bigint << "7" << "" << "";
        QTest::newRow("text that is no number, as float") << "'x'::text" << real << "" << "numar"
                                                          << "text";
        QTest::newRow("text that is no boolean") << "'poate'::text" << boolean << "" << "da/nu"
                                                 << "text";
        // A check box would claim false (or true) for a number.
        QTest::newRow("integer as a boolean") << "1::integer" << boolean << "" << "da/nu"
                                              << "integer";
        QTest::newRow("zero as a boolean") << "0::smallint" << boolean << "" << "da/nu"
                                           << "smallint";
        QTest::newRow("text as a date") << "'ieri'::text" << date << "" << "data calendaristica"
                                        << "text";
        QTest::newRow("a date written as text") << "'2024-03-05'::text" << date << isoDate << ""
                                                << "";
        QTest::newRow("a date past every date") << "'infinity'::date" << date << "infinity" << ""
                                                << "";
        QTest::newRow("number as a date") << "5::integer" << date << "" << "data calendaristica"
                                          << "integer";
        QTest::newRow("text as a timestamp") << "'curand'::varchar" << timestamp << ""
                                             << "data si ora" << "character varying";
        QTest::newRow("a date as a number") << "'2024-03-05'::date" << real << "" << "numar"
                                            << "date";
    }
    void aValueThatCannotBeReadSaysSo()
    {
        QFETCH(QString, expression);
        QFETCH(int, kind);
        QFETCH(QString, shown);
        QFETCH(QString, what);
        QFETCH(QString, type);
        RecordingDesktop desktop;
        DataSet ds(m_con.get(), QString("select %1 as v, n from generate_series(1, 3) n").arg(expression));
        ds.setFields({{"v", FieldKind(kind)}, {"n", FieldKind::Integer}});
        ds.open();
        auto grid = makeShownGrid(&ds);
        QVERIFY(QTest::qWaitForWindowExposed(grid.get()));
        for (int i = 0; i < 3; ++i) {
            grid->view()->viewport()->repaint();
            QCoreApplication::processEvents();
        }
        const QString text =
            grid->presentationModel()->indexOfSourceRow(1, 0).data(Qt::DisplayRole).toString();
        if (!shown.isEmpty()) {
            QCOMPARE(text, shown);
            QCOMPARE(desktop.errors, QStringList());
            return;
        }
        QCOMPARE(text, QString("(nu se poate citi)"));
        // Told once, however many cells and paints met it; pointed at, the
        // cell says the same.
        const QString sent = expression.section("::", 0, 0).remove('\'');
        const QString message = QString("Valoarea \"%1\" din coloana v (pe server de tip %2) nu poate "
                                        "fi citita ca %3; celula arata \"(nu se poate citi)\".")
                                    .arg(sent, type, what);
        QCOMPARE(desktop.errors, QStringList{message});
        QCOMPARE(grid->presentationModel()->indexOfSourceRow(1, 0).data(Qt::ToolTipRole).toString(),
                 message);
        QCOMPARE(grid->presentationModel()->indexOfSourceRow(1, 1).data(Qt::ToolTipRole), QVariant());
    }
};

QTEST_MAIN(UnreadableCellsTest)
#include "tst_unreadablecells.moc"
