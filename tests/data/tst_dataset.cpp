/*
 * Tests the editable data set against a real PostgreSQL server, checking results through the
 * server's rows and statement log rather than through the data set itself. initTestCase creates
 * one sandbox database with its tables and the shared connection. init empties every table and
 * reseeds keyed with three rows before each test. Each test builds its data sets through
 * dataSet(), drives them with edit, setValue, post, remove, refresh and moves, and then compares
 * the statements logged and the rows read back through the sandbox.
 */
#include "data/connection.h"
#include "data/dataset.h"
#include "data/error.h"
#include "support/errortext.h"
#include "support/sandbox.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>

// The editable data set against a real server: what reaches the server is
// read from the server's statement log or from the rows themselves.
class DataSetTest : public QObject
{
    Q_OBJECT
    QString m_db;
    // Shared by every data set that dataSet() builds. It only exists after initTestCase, so no
    // data set can be made before the database and its tables are there.
    std::unique_ptr<Connection> m_con;

    // Builds a data set over the given SQL on the shared connection and hands ownership to the
    // caller. Several tests keep two of these alive at once, such as a master and a detail, and
    // all of them share m_con.
    std::unique_ptr<DataSet> dataSet(const QString &sql)
    {
        auto ds = std::make_unique<DataSet>(m_con.get(), sql);
        ds->setObjectName("ds");
        return ds;
    }
    // Both helpers go through the sandbox with m_db, not through m_con, so what they read or
    // change is the server's state, independent of any data set's held rows.
    QList<QStringList> rows(const QString &sql) { return sandbox::rows(sandbox::company(), m_db, sql); }
    void exec(const QString &sql) { sandbox::exec(sandbox::company(), m_db, sql); }
    // Keeps only the logged statements that contain "update ", "insert " or "delete " in any case,
    // so selects, such as those from open or refresh, drop out. A statement is kept once even if
    // it matches more than one word.
    QStringList writes(const sandbox::StatementLog &log)
    {
        QStringList out;
        for (const QString &s : log.statements())
            if (s.contains("update ", Qt::CaseInsensitive) || s.contains("insert ", Qt::CaseInsensitive)
                || s.contains("delete ", Qt::CaseInsensitive))
                out << s;
        return out;
    }

private slots:
    void initTestCase()
    {
        // The uniq table gets uniq_b on name before uniq_a on code. The key test expects code,
        // from uniq_a, to be picked as the identifying key. loose has no key at all, and memo_only
        // has nothing but a text column.
        m_db = sandbox::createCompanyDb("dataset");
        exec("create table keyed (id integer primary key, name text, note text, "
             "made timestamp(6) default '2020-01-02 03:04:05.123456', flag boolean);"
             "create table uniq (code varchar(10) not null, name text);"
             "create unique index uniq_b on uniq (name); create unique index uniq_a on uniq (code);"
             "create table loose (code varchar(10), name text);"
             "create table memo_only (t text);"
             "create table master (k varchar(20) primary key, n text);"
             "create table detail (k varchar(20), at timestamp(6), v text, primary key (k, at));"
             "create table blob (id integer primary key, data bytea);");
        // The connection is created only after the tables exist, and it is pointed at the same
        // sandbox database that the helpers use.
        m_con = std::make_unique<Connection>("varnok_company", true);
        m_con->setDatabase(m_db);
    }

    void init()
    {
        // After this, every table except keyed is empty, so tests that need rows elsewhere insert
        // their own. In keyed, the row with id 3 has a null note.
        exec("truncate keyed, uniq, loose, memo_only, master, detail, blob;"
             "insert into keyed (id, name, note) values (1, 'unu', 'a'), (2, 'doi', 'b'), (3, 'trei', null);");
    }

    void anUnchangedRowSendsNothingAndOneChangeSendsOneColumn()
    {
        // The table's default timestamp applies to all three seeded rows, since none of them sets
        // made.
        auto ds = dataSet("select * from keyed order by id");
        ds->open();
        // Row index 1 in id order is the row with id 2, which is the row checked below.
        ds->moveTo(1);
        sandbox::StatementLog log(m_db);
        ds->edit();
        ds->post();
        QCOMPARE(writes(log), QStringList());

        ds->edit();
        ds->setValue("note", Value("nou"));
        ds->setValue("name", Value("doi")); // same value: not a change
        ds->post();
        const QStringList sent = writes(log);
        QCOMPARE(sent.size(), 1);
        // $1 carries the new note and $2 the key value 2, so the unchanged name never reaches the
        // server.
        QVERIFY2(sent[0].contains("set \"note\" = $1 where \"id\" = $2"), qPrintable(sent[0]));
        QVERIFY(!sent[0].contains("\"name\" ="));
        QCOMPARE(rows("select note from keyed where id = 2")[0][0], QString("nou"));
        QCOMPARE(ds->state(), DataSet::State::Browse);
    }

    void insertLeavesUntouchedNullsToTheDatabase()
    {
        auto ds = dataSet("select * from keyed order by id");
        ds->open();
        ds->append();
        ds->setValue("id", Value(10));
        // Value() is a null value. Assigning it counts as a change, while made and flag are never
        // touched, which leaves them to the server's default or null.
        ds->setValue("note", Value()); // explicitly assigned null: sent
        ds->post();
        QCOMPARE(rows("select made, note is null from keyed where id = 10"),
                 (QList<QStringList>{{"2020-01-02 03:04:05.123456", "t"}}));
        // Not re-read after insert: the default is not on the client yet.
        QVERIFY(ds->value("made").isNull());
        // Only after refresh does the client hold the server-filled made. The current row is still
        // found by id 10.
        ds->refresh();
        QCOMPARE(ds->value("id"), Value(10));
        QCOMPARE(ds->value("made").toString(), QString("2020-01-02 03:04:05.123456"));
    }

    void theRowIsIdentifiedByTheCatalogsKey_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("where");
        // keyed has a primary key. uniq has only unique indexes, and the one on code is expected
        // to win. loose has no index at all, so its non-memo column code is expected to lead the
        // where clause.
        QTest::newRow("primary key") << "keyed" << "where \"id\" = ";
        QTest::newRow("unique index sorting first") << "uniq" << "where \"code\" = ";
        QTest::newRow("no key: non-memo columns") << "loose" << "where \"code\" = ";
    }
    void theRowIsIdentifiedByTheCatalogsKey()
    {
        QFETCH(QString, table);
        QFETCH(QString, where);
        // The other two tables start empty after init, so both get two rows. keyed already has its
        // three seeded rows.
        if (table != "keyed")
            exec(QString("insert into %1 values ('c1', 'n1'), ('c2', 'n2')").arg(table));
        // The changed column is never the expected leading key column, so a where clause built on
        // it would fail the check below.
        const QString column = table == "keyed" ? "note" : "name";
        auto ds = dataSet(QString("select * from %1 order by 1").arg(table));
        ds->open();
        sandbox::StatementLog log(m_db);
        ds->edit();
        ds->setValue(column, Value("schimbat"));
        ds->post();
        const QStringList sent = writes(log);
        QCOMPARE(sent.size(), 1);
        QVERIFY2(sent[0].contains(where), qPrintable(sent[0]));
        QVERIFY2(!sent[0].contains(QString("where \"%1\"").arg(column)) || column == "code",
                 qPrintable(sent[0]));
        // Exactly one row holds the new value: the first one, in order of column 1.
        QCOMPARE(rows(QString("select count(*) from %1 where %2 = 'schimbat'").arg(table, column))[0][0],
                 QString("1"));
    }

    void aChangedKeyIsUpdatedWhereTheRowWasAsRead_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("key");
        QTest::addColumn<Value>("read");
        QTest::addColumn<Value>("changed");
        // Each row gives the key column, its value in the first row as read, and the new value to
        // write.
        QTest::newRow("primary key") << "keyed" << "id" << Value(1) << Value(11);
        QTest::newRow("unique index") << "uniq" << "code" << Value("c1") << Value("c9");
        QTest::newRow("no key: non-memo columns") << "loose" << "code" << Value("c1") << Value("c9");
    }
    void aChangedKeyIsUpdatedWhereTheRowWasAsRead()
    {
        QFETCH(QString, table);
        QFETCH(QString, key);
        QFETCH(Value, read);
        QFETCH(Value, changed);
        if (table != "keyed")
            exec(QString("insert into %1 values ('c1', 'n1'), ('c2', 'n2')").arg(table));
        auto ds = dataSet(QString("select * from %1 order by 1").arg(table));
        ds->open();
        QCOMPARE(ds->value(key), read);
        sandbox::StatementLog log(m_db);
        ds->edit();
        ds->setValue(key, changed);
        ds->setValue("name", Value("mutat"));
        ds->post();
        const QStringList sent = writes(log);
        QCOMPARE(sent.size(), 1);
        // The new key and name take $1 and $2, so the row as read is identified by the third
        // parameter.
        QVERIFY2(sent[0].contains(QString("where \"%1\" = $3").arg(key)), qPrintable(sent[0]));
        // The log shows bound values. For keyed this reads "$3 = '1'", and for the others "$3 =
        // 'c1'".
        QVERIFY2(sent[0].contains("$3 = '" + read.toString() + "'"), qPrintable(sent[0]));
        // Casting the key to text lets one query serve both the integer id and the varchar code.
        // Only %1 and %2 are filled here, and %3 is filled by each later arg.
        const QString count = QString("select count(*) from %1 where %2::text = '%3'").arg(table, key);
        QCOMPARE(rows(count.arg(read.toString()))[0][0], QString("0"));
        QCOMPARE(rows(count.arg(changed.toString()) + " and name = 'mutat'")[0][0], QString("1"));
        // Written, the row is known by its new key.
        ds->edit();
        ds->setValue("name", Value("din nou"));
        ds->post();
        QCOMPARE(rows(count.arg(changed.toString()) + " and name = 'din nou'")[0][0], QString("1"));
        // The count is unchanged, 3 for keyed and 2 otherwise, so the key change updated the row
        // in place.
        QCOMPARE(rows(QString("select count(*) from %1").arg(table))[0][0], table == "keyed" ? QString("3") : QString("2"));
    }

    void aNullKeyValueIsMatchedWithIsNull()
    {
        // In SQL, "code = null" never matches, so the code must be matched with "is null" for this
        // row to be found.
        exec("insert into loose values (null, 'fara cod')");
        auto ds = dataSet("select * from loose");
        ds->open();
        ds->edit();
        ds->setValue("name", Value("tot fara cod"));
        ds->post();
        QCOMPARE(rows("select name from loose where code is null")[0][0], QString("tot fara cod"));
    }

    void anUpdateMustHitExactlyOneRow()
    {
        // Another user deleted the row: nothing matches.
        auto ds = dataSet("select * from keyed order by id");
        ds->open();
        // The delete runs behind the data set's back, after open, so the held row still shows id
        // 1.
        exec("delete from keyed where id = 1");
        ds->edit();
        ds->setValue("note", Value("pierdut"));
        const QString said = messageOf([&] { ds->post(); });
        QCOMPARE(said.section('\n', 0, 0), QString("Update failed. Found 0 records"));
        QVERIFY2(said.contains("Esc, apoi \"Refresh data\""), qPrintable(said));
        QCOMPARE(ds->state(), DataSet::State::Edit);
        // A failed post keeps both the Edit state and the user's typed value.
        QCOMPARE(ds->value("note"), Value("pierdut"));

        // Two identical rows without a key: both would change; nothing may.
        exec("insert into loose values ('dublu', 'x'), ('dublu', 'x')");
        auto twin = dataSet("select * from loose");
        twin->open();
        twin->edit();
        twin->setValue("name", Value("y"));
        QCOMPARE(messageOf([&] { twin->post(); }), QString("Update failed. Found 2 records"));
        QCOMPARE(rows("select name from loose order by name"), (QList<QStringList>{{"x"}, {"x"}}));
        twin->cancel();
        QCOMPARE(messageOf([&] { twin->remove(); }), QString("Update failed. Found 2 records"));
        QCOMPARE(rows("select count(*) from loose")[0][0], QString("2"));
        // The refused remove leaves both rows held on the client too.
        QCOMPARE(twin->rows().count(), 2);
    }

    void deletingARowRemovesItOnTheServer()
    {
        auto ds = dataSet("select * from keyed order by id");
        ds->open();
        ds->moveTo(1);
        ds->remove();
        QCOMPARE(ds->rows().count(), 2);
        // After the row with id 2 is removed, the current position lands on the row that followed
        // it, id 3.
        QCOMPARE(ds->value("id"), Value(3));
        QCOMPARE(rows("select id from keyed order by id"), (QList<QStringList>{{"1"}, {"3"}}));
    }

    void refusalsAndStateErrors()
    {
        auto memo = dataSet("select * from memo_only");
        // The row is inserted after the data set is built but before it is opened, so open reads
        // it.
        exec("insert into memo_only values ('x')");
        memo->open();
        memo->edit();
        memo->setValue("t", Value("y"));
        // memo_only's only column is text, so there is nothing to identify the row by, and the
        // post is refused in Edit state.
        QCOMPARE(messageOf([&] { memo->post(); }), QString("Key fields not found"));
        QCOMPARE(memo->state(), DataSet::State::Edit);

        auto ds = dataSet("select * from keyed where id = -1");
        // Only id carries the extra arguments 0 and true. Without an id, the client refuses the
        // post below before anything is sent.
        ds->setFields({{"id", FieldKind::Integer, 0, true}, {"name", FieldKind::Memo},
                       {"note", FieldKind::Memo}, {"made", FieldKind::Timestamp},
                       {"flag", FieldKind::Boolean}});
        QCOMPARE(messageOf([&] { ds->refresh(); }),
                 QString("Cannot perform this operation on a closed dataset"));
        ds->open();
        QCOMPARE(messageOf([&] { ds->remove(); }),
                 QString("Cannot perform this operation on an empty dataset"));
        ds->append();
        ds->setValue("name", Value("fara id"));
        QCOMPARE(messageOf([&] { ds->post(); }), QString("Field 'id' must have a value"));
        QCOMPARE(ds->state(), DataSet::State::Insert);
        QCOMPARE(ds->value("name"), Value("fara id"));

        // The server's own words for what it rejects.
        ds->setValue("id", Value(1));
        QCOMPARE(messageOf([&] { ds->post(); }),
                 QString("duplicate key value violates unique constraint \"keyed_pkey\""));
        QCOMPARE(ds->state(), DataSet::State::Insert);

        // A refusing before-event leaves everything as it was.
        auto guarded = dataSet("select * from keyed order by id");
        guarded->open();
        // A throwing before-event aborts the action. The state stays Browse and all three rows
        // remain held.
        guarded->beforeEdit = [] { throw Error("nu"); };
        guarded->beforeDelete = [] { throw Error("nu sterge"); };
        QCOMPARE(messageOf([&] { guarded->edit(); }), QString("nu"));
        QCOMPARE(guarded->state(), DataSet::State::Browse);
        QCOMPARE(messageOf([&] { guarded->remove(); }), QString("nu sterge"));
        QCOMPARE(guarded->rows().count(), 3);
    }

    void editOnAnEmptyDataSetStartsANewRow()
    {
        // No id is below zero, so the data set opens empty.
        auto ds = dataSet("select * from keyed where id < 0");
        ds->open();
        bool insertAsked = false, editAsked = false;
        ds->beforeInsert = [&] { insertAsked = true; };
        ds->beforeEdit = [&] { editAsked = true; };
        // On an empty data set, edit becomes an insert, which fires beforeInsert and never
        // beforeEdit.
        ds->edit();
        QCOMPARE(ds->state(), DataSet::State::Insert);
        QVERIFY(insertAsked);
        QVERIFY(!editAsked);
    }

    void movingToAnotherRowPostsOrDrops()
    {
        auto ds = dataSet("select * from keyed order by id");
        ds->open();
        ds->edit();
        // Moving from an unchanged edit drops it. Row 0 then moves on to row 1, the row with id 2.
        ds->moveTo(ds->currentRow() + 1); // unmodified: dropped, nothing sent
        QCOMPARE(ds->state(), DataSet::State::Browse);
        ds->edit();
        ds->setValue("note", Value("mutat"));
        // Moving away from a changed row posts it first, so id 2 is saved as the position goes to
        // row 2.
        ds->moveTo(ds->currentRow() + 1);
        QCOMPARE(ds->currentRow(), 2);
        QCOMPARE(rows("select note from keyed where id = 2")[0][0], QString("mutat"));
    }

    void refreshReturnsToTheSameRowByKey()
    {
        auto ds = dataSet("select * from keyed order by name");
        ds->open();
        // By name the seeded order is doi, trei, unu, so row 2 is unu, with id 1.
        ds->moveTo(2); // 'unu'
        exec("insert into keyed (id, name) values (0, 'aaa')");
        QSignalSpy reset(&ds->rows(), &HeldRows::rowsReset);
        ds->refresh();
        QCOMPARE(reset.count(), 1);
        QCOMPARE(ds->value("name"), Value("unu"));
        // 'aaa' now sorts first and shifts unu to index 3. refresh found the row again by its key
        // and emitted one reset.
        QCOMPARE(ds->currentRow(), 3);
        exec("delete from keyed where id = 1");
        // Once id 1 is gone, its key matches nothing, and the position falls back to row 0.
        ds->refresh();
        QCOMPARE(ds->currentRow(), 0); // gone: first row
    }

    void bookmarksReturnToTheRow()
    {
        auto ds = dataSet("select * from keyed order by id");
        ds->open();
        ds->moveTo(1);
        // The bookmark is for row 1, the row with id 2. moveTo returns true once the marked row is
        // found again.
        const quint64 mark = ds->bookmarks().current();
        ds->moveTo(ds->rows().count() - 1);
        QVERIFY(ds->bookmarks().moveTo(mark));
        QCOMPARE(ds->value("id"), Value(2));
    }

    void detailsFollowTheirMaster()
    {
        exec("insert into master values ('A', 'a'), ('B', 'b');"
             "insert into detail values ('A', '2024-01-01 10:00:00.000001', 'a1'),"
             "('A', '2024-01-01 10:00:00.000002', 'a2'), ('B', '2024-01-01 10:00:00', 'b1');");
        auto master = dataSet("select * from master order by k");
        // The :k parameter is filled from the master's k column of the current master row.
        auto detail = dataSet("select * from detail where k = :k order by at");
        detail->link().setMaster(master.get());
        master->open();
        // The master is opened first and ordered by k, so the detail opens on 'A' and its two
        // rows.
        detail->open(); // takes the master's values first
        QCOMPARE(detail->rows().count(), 2);

        sandbox::StatementLog log(m_db);
        // The statement log proves that no detail query ran while k stayed 'A'.
        master->refresh(); // same link value: detail untouched
        QVERIFY(!log.statements().join('\n').contains("from detail"));

        master->moveTo(master->currentRow() + 1);
        QCOMPARE(detail->rows().count(), 1);
        QCOMPARE(detail->value("v"), Value("b1"));

        // A detail edit is posted before the master moves.
        detail->edit();
        detail->setValue("v", Value("b1 nou"));
        // The detail's pending edit on 'B' is posted before the master moves and the detail is
        // re-read for 'A'.
        master->moveTo(master->currentRow() - 1);
        QCOMPARE(rows("select v from detail where k = 'B'")[0][0], QString("b1 nou"));

        // A new detail row takes the link from the master.
        detail->append();
        // The new detail row takes k from the master's current row; only at has to be supplied by
        // hand.
        QCOMPARE(detail->value("k"), Value("A"));
        detail->setValue("at", Value(*Timestamp::parse(QString("2024-02-02 02:02:02.020202"))));
        detail->post();
        QCOMPARE(rows("select count(*) from detail where k = 'A'")[0][0], QString("3"));

        // Editing the master's link column moves the detail at once.
        master->edit();
        // Setting the link column during an edit re-queries the detail at once, and cancel
        // restores the 'A' rows.
        master->setValue("k", Value("B"));
        QCOMPARE(detail->rows().count(), 1);
        master->cancel();
        QCOMPARE(detail->rows().count(), 3);

        // A new master row has no details.
        master->append();
        // A new master row has no details, so the detail holds none until the cancel.
        QCOMPARE(detail->rows().count(), 0);
        master->cancel();
        QCOMPARE(detail->rows().count(), 3);
    }

    void microsecondsSurviveTheRoundTrip()
    {
        exec("insert into master values ('M', 'm');"
             "insert into detail values ('M', '2024-05-06 07:08:09.123457', 'x')");
        auto master = dataSet("select k, at from detail where k = 'M'");
        // The master here reads k and at from detail itself, so :at gets a microsecond timestamp,
        // and one matching row shows that all six digits were passed.
        auto detail = dataSet("select * from detail where k = :k and at = :at");
        detail->link().setMaster(master.get());
        master->open();
        detail->open();
        QCOMPARE(detail->rows().count(), 1);
        QCOMPARE(detail->value("at").toString(), QString("2024-05-06 07:08:09.123457"));
        detail->edit();
        detail->setValue("v", Value("y"));
        // The update's where uses the key (k, at), so it only hits the row if at still carries
        // .123457.
        detail->post(); // identified by the microsecond key
        QCOMPARE(rows("select v from detail where k = 'M'")[0][0], QString("y"));
    }

    void largeBinaryContentIsStoredUnchanged()
    {
        // 6 MiB of bytes, drawn from seed 42 so every run writes the same content. That size
        // divides by 4, so fillRange's quint32 words cover every byte.
        QByteArray data(6 * 1024 * 1024, Qt::Uninitialized);
        QRandomGenerator gen(42);
        gen.fillRange(reinterpret_cast<quint32 *>(data.data()), data.size() / 4);
        // The first two bytes are forced to NUL and backslash, which text-based encodings of
        // binary content treat specially.
        data[0] = '\0';
        data[1] = '\\';
        auto ds = dataSet("select * from blob order by id");
        ds->open();
        ds->append();
        ds->setValue("id", Value(1));
        ds->setValue("data", Value(data));
        ds->post();
        ds->refresh();
        QCOMPARE(ds->value("data").get<QByteArray>().size(), data.size());
        QVERIFY(ds->value("data").get<QByteArray>() == data);
        // The server's own md5 is checked against a locally computed one, so the stored copy is
        // verified without relying on the client's read.
        QCOMPARE(rows("select md5(data) from blob")[0][0],
                 QString(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex()));
    }

    void aConnectionLostDuringTheWriteIsNotRepeated()
    {
        // The server ends the session in the middle of the UPDATE.
        exec("create function cut() returns trigger language plpgsql as $$ begin "
             "perform pg_terminate_backend(pg_backend_pid()); return new; end $$;"
             "create trigger cut before update on keyed for each row "
             "when (new.note = 'taie') execute function cut();");
        auto ds = dataSet("select * from keyed order by id");
        ds->open();
        sandbox::StatementLog log(m_db);
        ds->edit();
        ds->setValue("note", Value("taie"));
        const QString message = messageOf([&] { ds->post(); });
        // The trigger is dropped before any check, so a failing check, which returns from the test
        // early, cannot leave it on keyed.
        exec("drop trigger cut on keyed; drop function cut();");
        QVERIFY2(message.contains("nu a fost salvata"), qPrintable(message));
        QCOMPARE(ds->state(), DataSet::State::Edit); // the user's edit stays
        QCOMPARE(ds->value("note"), Value("taie"));
        // The ended session wrote nothing, so the first row keeps its seeded note 'a'.
        QCOMPARE(rows("select note from keyed where id = 1")[0][0], QString("a"));
        QCOMPARE(writes(log).size(), 1); // sent once, never repeated
        ds->setValue("note", Value("dupa"));
        ds->post(); // a later post reconnects
        QCOMPARE(rows("select note from keyed where id = 1")[0][0], QString("dupa"));
    }

    void aWriteAfterADroppedBackendIsReconnectedBeforeAnythingIsSent()
    {
        // pg_backend_pid() exposes the server session behind this data set's reads, so the test
        // can end that exact session.
        auto ds = dataSet("select *, pg_backend_pid() as pid from keyed order by id");
        ds->setFields({{"id", FieldKind::Integer}, {"note", FieldKind::Memo},
                       {"pid", FieldKind::Integer, 0, false, true}});
        ds->open();
        // The session is ended through the sandbox's own connection. The data set's next post must
        // notice this before sending anything.
        exec(QString("select pg_terminate_backend(%1)").arg(ds->value("pid").toString()));
        ds->edit();
        ds->setValue("note", Value("dupa"));
        ds->post();
        QCOMPARE(rows("select note from keyed where id = 1")[0][0], QString("dupa"));
    }
};

// Runs every private slot as a test under a QCoreApplication, without a GUI. The moc include that
// follows is needed because a Q_OBJECT class is defined in this .cpp.
QTEST_GUILESS_MAIN(DataSetTest)
#include "tst_dataset.moc"
