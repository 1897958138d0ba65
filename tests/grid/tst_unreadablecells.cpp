#include "data/connection.h"
#include "data/dataset.h"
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
        const int bigint = int(FieldKind::BigInt);
        const int integer = int(FieldKind::Integer);
        QTest::newRow("whole number as text") << "' 12 '::text" << bigint << "12" << "";
        QTest::newRow("text that is no number") << "'12abc'::text" << bigint << "" << "numar intreg";
        QTest::newRow("empty text") << "''::text" << integer << "" << "numar intreg";
        QTest::newRow("bigint past an integer") << "3000000000::bigint" << integer << "" << "numar intreg";
        QTest::newRow("fraction as a count") << "2.5::float8" << bigint << "" << "numar intreg";
        QTest::newRow("whole float as a count") << "7::float8" << bigint << "7" << "";
        QTest::newRow("text that is no number, as float") << "'x'::text" << int(FieldKind::Float) << ""
                                                          << "numar";
        QTest::newRow("text that is no boolean") << "'poate'::text" << int(FieldKind::Boolean) << ""
                                                 << "da/nu";
    }
    void aValueThatCannotBeReadSaysSo()
    {
        QFETCH(QString, expression);
        QFETCH(int, kind);
        QFETCH(QString, shown);
        QFETCH(QString, what);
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
        // Told once, however many cells and paints met it.
        const QString sent = expression.section("::", 0, 0).remove('\'');
        QCOMPARE(desktop.errors,
                 QStringList{QString("Valoarea \"%1\" din coloana v nu poate fi citita ca %2; celula arata "
                                     "\"(nu se poate citi)\".")
                                 .arg(sent, what)});
    }
};

QTEST_MAIN(UnreadableCellsTest)
#include "tst_unreadablecells.moc"
