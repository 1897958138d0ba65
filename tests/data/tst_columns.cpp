#include "data/columns.h"
#include "data/connection.h"
#include "data/dataset.h"
#include "support/errortext.h"
#include "support/sandbox.h"

#include <QTest>

// Column access against a real server's rows: every cell read in place or
// copied is the value the data set gives for it, whatever the server type
// under the declared kind; and a copy stays what the data set holds while
// rows are edited, inserted, cancelled, deleted and re-read.
class ColumnsTest : public QObject
{
    Q_OBJECT
    QString m_db;
    std::unique_ptr<Connection> m_con;

    void exec(const QString &sql) { sandbox::exec(sandbox::company(), m_db, sql); }

    // Every cell of every copy against the data set's own value.
    static void compareCopies(const DataSet &ds,
                              const std::vector<std::shared_ptr<const ColumnCopy>> &copies)
    {
        for (int c = 0; c < ds.fields().count(); ++c) {
            const ColumnCopy &copy = *copies[size_t(c)];
            QCOMPARE(int(copy.size()), ds.rowCount());
            for (int r = 0; r < ds.rowCount(); ++r) {
                QCOMPARE(copy.value(size_t(r)), ds.value(r, c));
                QCOMPARE(copy.isNull(size_t(r)), ds.isNull(r, c));
            }
        }
    }

private slots:
    void initTestCase()
    {
        m_db = sandbox::createCompanyDb("columns");
        exec("create table cells (id integer primary key, t text, v varchar(20), c char(4), "
             "n integer, b bigint, s smallint, f double precision, num numeric(10,2), "
             "d date, ts timestamp(6), tz timestamptz, ok boolean, j jsonb, u uuid, raw bytea);"
             "insert into cells values "
             "(1, 'Iași', 'Cluj', 'ab', 7, 9000000000, -3, 1.5, 12.25, '2024-02-29', "
             " '2024-02-29 23:59:59.999999', '2024-01-01 10:00:00+00', true, '{\"a\": 1}', "
             " 'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11', '\\x00ff'),"
             "(2, null, null, null, null, null, null, null, null, null, null, null, null, null, "
             " null, null),"
             "(3, '', 'Cluj', 'x', -2147483648, -1, 0, -0.0, -1, 'infinity', '-infinity', "
             " '1999-12-31 23:59:59+00', false, '[]', '00000000-0000-0000-0000-000000000000', "
             " '\\x')");
        m_con = std::make_unique<Connection>("varnok_company", true);
        m_con->setDatabase(m_db);
    }

    void cellsReadAsTheDataSetGivesThem_data()
    {
        QTest::addColumn<QString>("column");
        QTest::addColumn<int>("kind");
        const QStringList columns = {"t", "v", "c", "n", "b", "s", "f", "num", "d", "ts", "tz",
                                     "ok", "j", "u", "raw"};
        // Each column under the kind its type suggests, as text, and under
        // a kind of another shape (read through values).
        const FieldKind kinds[] = {FieldKind::Memo, FieldKind::Text, FieldKind::Integer,
                                   FieldKind::BigInt, FieldKind::Float, FieldKind::Date,
                                   FieldKind::Timestamp, FieldKind::Boolean};
        for (const QString &c : columns)
            for (FieldKind k : kinds)
                QTest::addRow("%s as %s", qPrintable(c), qPrintable(fieldKindName(k)))
                    << c << int(k);
    }

    void cellsReadAsTheDataSetGivesThem()
    {
        QFETCH(QString, column);
        QFETCH(int, kind);
        DataSet ds(m_con.get(), QStringLiteral("select id, %1 from cells order by id").arg(column));
        ds.setFields({{"id", FieldKind::Integer}, {column, FieldKind(kind)}});
        ds.open();
        const ColumnReader reader(ds, 1);
        int unreadable = 0;
        for (int r = 0; r < ds.rowCount(); ++r) {
            Value v;
            const QString cannot = messageOf([&] { v = ds.value(r, 1); });
            QByteArray scratch;
            QByteArrayView bytes;
            qint64 n = 0;
            if (!cannot.isEmpty()) {
                // A text that is no number is never read as 0: every way of
                // reading the cell says it cannot be read.
                QVERIFY2(cannot.contains("nu poate fi citita"), qPrintable(cannot));
                QCOMPARE(messageOf([&] { reader.number(r, n); }), cannot);
                ++unreadable;
                continue;
            }
            if (isTextKind(FieldKind(kind))) {
                QCOMPARE(reader.text(r, bytes, scratch), !v.isNull());
                if (!v.isNull())
                    QCOMPARE(QString::fromUtf8(bytes), v.toString());
            } else {
                switch (reader.number(r, n)) {
                case ColumnReader::Cell::Null: QVERIFY(v.isNull()); break;
                case ColumnReader::Cell::Number: QCOMPARE(valueOfNumber(n, FieldKind(kind)), v); break;
                case ColumnReader::Cell::Other: QVERIFY(!numberOf(v, FieldKind(kind), n)); break;
                }
            }
        }
        if (unreadable > 0) {
            QVERIFY(!messageOf([&] { ds.copyColumn(1); }).isEmpty());
            return;
        }
        compareCopies(ds, {ds.copyColumn(0), ds.copyColumn(1)});
    }

    void copiesFollowTheRows()
    {
        exec("create table if not exists towns (id integer primary key, town text, at date);"
             "truncate towns;"
             "insert into towns select g, case when g % 5 = 0 then null else 'Oras ' || (g % 3) end, "
             "date '2024-01-01' + g from generate_series(1, 40) g");
        DataSet ds(m_con.get(), "select id, town, at from towns order by id");
        ds.open();
        auto copies = std::vector<std::shared_ptr<const ColumnCopy>>{
            ds.copyColumn(0), ds.copyColumn(1), ds.copyColumn(2)};
        QVERIFY(copies[1]->shared()); // three towns: one id each
        const quint64 before = copies[1]->changes();

        ds.moveTo(3);
        ds.edit();
        ds.setValue(1, Value(QStringLiteral("Brașov"))); // the edited value, before posting
        compareCopies(ds, copies);
        QVERIFY(copies[1]->changes() > before);
        ds.post();
        compareCopies(ds, copies);

        ds.moveTo(10);
        ds.insert();
        ds.setValue(0, Value(qint32(100)));
        ds.setValue(2, Value(QDate(2030, 1, 1)));
        compareCopies(ds, copies);
        ds.cancel(); // the new row goes
        compareCopies(ds, copies);

        ds.moveTo(0);
        ds.edit();
        ds.setValue(1, Value());
        ds.cancel(); // the old value comes back
        compareCopies(ds, copies);

        ds.append();
        ds.setValue(0, Value(qint32(101)));
        ds.setValue(1, Value(QStringLiteral("Oras 1")));
        ds.post();
        compareCopies(ds, copies);

        ds.moveTo(5);
        ds.remove();
        compareCopies(ds, copies);

        // A re-read: the rows are new, the old copies are left behind and a
        // new copy reads the new rows.
        exec("update towns set town = 'Alt' where id = 1");
        ds.refresh();
        const auto fresh = ds.copyColumn(1);
        QCOMPARE(int(fresh->size()), ds.rowCount());
        for (int r = 0; r < ds.rowCount(); ++r)
            QCOMPARE(fresh->value(size_t(r)), ds.value(r, 1));
    }
};

QTEST_GUILESS_MAIN(ColumnsTest)
#include "tst_columns.moc"
