#include "data/connection.h"
#include "data/dataset.h"
#include "data/error.h"
#include "data/wait.h"
#include "desktop/progresswindow.h"
#include "register/warrantydatasets.h"
#include "support/relay.h"
#include "support/sandbox.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QPushButton>
#include <QTest>
#include <QScopeGuard>
#include <QTimer>

namespace {
QByteArray randomBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(7);
    generator.fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / 4);
    return bytes;
}

// Records what the progress window says about bytes moved while it is up.
struct ProgressWatch
{
    QTimer timer;
    QString seen;
    ProgressWatch()
    {
        QObject::connect(&timer, &QTimer::timeout, [this] {
            if (ProgressWindow *w = ProgressWindow::shown())
                if (!w->progressText().isEmpty())
                    seen = w->progressText();
        });
        timer.start(20);
    }
};

// A connection to the test database through a relay of its own.
// timeoutMs bounds each statement (0: the default).
struct Relayed
{
    Relay relay;
    Connection con;

    Relayed(const QString &db, int timeoutMs = 0)
        : relay(sandbox::company().host, sandbox::company().port), con(QString(), false)
    {
        con.setServer("127.0.0.1");
        con.setPort(relay.port());
        con.setDatabase(db);
        if (timeoutMs > 0)
            con.setStatementTimeout(timeoutMs);
    }
};

// The table ext as an open data set, read through a relay of its own.
struct Through : Relayed
{
    DataSet ds;

    Through(const QString &db, int timeoutMs = 0)
        : Relayed(db, timeoutMs), ds(&con, "select * from ext order by id")
    {
        ds.open();
    }
};

// The document names a list shows, sorted.
QStringList names(DataSet *ds)
{
    QStringList names;
    for (int r = 0; r < ds->rowCount(); ++r)
        names << ds->value(r, ds->fields().indexOf("nume_doc")).toString();
    names.sort();
    return names;
}

// Whether every row of a detail hangs on its master's current row (a
// detail without rows does).
bool showsItsMastersRows(DataSet *detail)
{
    const DataSet *master = detail->link().master();
    QStringList links{"articol"};
    if (master->fields().indexOf("nr_garantie_ext") >= 0)
        links << "data_ins";
    for (int r = 0; r < detail->rowCount(); ++r)
        for (const QString &link : links)
            if (master->currentRow() < 0
                || detail->value(r, detail->fields().indexOf(link)) != master->value(link))
                return false;
    return true;
}
} // namespace

// The data layer over a link that misbehaves: a relay between the program
// and the company server (without TLS, so that the relay sees the
// statements) slows, stops or holds back what passes.
class LinkFaultsTest : public QObject
{
    Q_OBJECT
    QString m_db;

    void exec(const QString &sql) { sandbox::exec(sandbox::company(), m_db, sql); }
    QString value(const QString &sql) { return sandbox::rows(sandbox::company(), m_db, sql)[0][0]; }

private slots:
    void initTestCase()
    {
        m_db = sandbox::createCompanyDb("linkfaults");
        exec("create table ext (id serial primary key, name text, content bytea)");
        // The relay's port is in no password file.
        qputenv("PGUSER", "qel");
        qputenv("PGPASSWORD", sandbox::rolePassword().toUtf8());
        qputenv("PGSSLMODE", "disable");
        Wait::setShowAfterMs(100);
    }

    void init() { exec("truncate ext"); }

    // The commit of a write is held on its way and delivered after the
    // program gave up on it; posting again must leave the row once, as
    // typed, whether the commit lands before the second post or would land
    // after it. An update of the key (the picker giving a saved warranty
    // another article) is found again under its new key.
    void aCommitThatArrivesLateLeavesOneRow_data()
    {
        QTest::addColumn<QString>("write");
        QTest::addColumn<bool>("landsFirst");
        for (const char *write : {"insert", "update", "key change"}) {
            QTest::addRow("%s, again while the commit is held", write) << write << false;
            QTest::addRow("%s, again after it landed", write) << write << true;
        }
    }
    void aCommitThatArrivesLateLeavesOneRow()
    {
        QFETCH(QString, write);
        QFETCH(bool, landsFirst);
        if (write != "insert")
            exec("insert into ext (id, name) values (1, 'EXT-OLD')");
        Through link(m_db, 1000);
        Relay &relay = link.relay;
        DataSet &ds = link.ds;
        if (write == "insert") {
            ds.append();
            ds.setValue("name", Value("EXT-16C"));
        } else {
            ds.edit();
            if (write == "key change")
                ds.setValue("id", Value(qint32(77)));
            else
                ds.setValue("name", Value("EXT-16C"));
        }
        relay.holdClientText("commit", 3000);
        try {
            ds.post();
            QFAIL("the commit was answered");
        } catch (const Error &e) {
            QVERIFY2(e.outcomeUnknown(), qPrintable(e.message()));
        }
        relay.holdClientText({}, 0);
        QCOMPARE(relay.held(), 1);
        QCOMPARE(ds.state(), write == "insert" ? DataSet::State::Insert : DataSet::State::Edit);
        if (landsFirst)
            QTRY_COMPARE_WITH_TIMEOUT(value("select count(*) from ext where name = 'EXT-16C' or id = 77"),
                                      QString("1"), 10000);
        // Typed after the unknown outcome: written over what arrived.
        ds.setValue("content", Value(QByteArray("typed after")));
        ds.post();
        QCOMPARE(ds.state(), DataSet::State::Browse);
        // Past the moment the held commit is delivered.
        QTest::qWait(3500);
        QCOMPARE(value("select count(*) from ext"), QString("1"));
        QCOMPARE(value("select name || ' ' || convert_from(content, 'UTF8') from ext"),
                 write == "key change" ? QString("EXT-OLD typed after") : QString("EXT-16C typed after"));
        if (write != "insert")
            QCOMPARE(value("select id from ext"), write == "key change" ? QString("77") : QString("1"));
        QCOMPARE(value("select count(*) from pg_prepared_xacts"), QString("0"));
    }

    // A cancel meant for an earlier statement that lands on the one after
    // BEGIN leaves the session in an aborted transaction: it is dropped, the
    // write starts again on a new one, and the statements after it work.
    void aCancelLandingAfterBeginDropsTheAbortedSession()
    {
        // The statement after BEGIN takes long enough for the cancel to land on it.
        exec("create or replace function public.txid_current() returns bigint language plpgsql as "
             "$$ begin perform pg_sleep(1); return pg_catalog.txid_current(); end $$");
        qputenv("PGOPTIONS", "-c search_path=public,pg_catalog");
        auto restore = qScopeGuard([this] {
            qunsetenv("PGOPTIONS");
            exec("drop function public.txid_current()");
        });
        Through link(m_db);
        DataSet &ds = link.ds;
        ds.append();
        ds.setValue("name", Value("after cancel"));
        QTimer::singleShot(400, [this] {
            exec("select pg_cancel_backend(pid) from pg_stat_activity where datname = current_database() "
                 "and query like 'begin; select txid_current()%' and pid <> pg_backend_pid()");
        });
        ds.post();
        QCOMPARE(ds.state(), DataSet::State::Browse);
        QCOMPARE(value("select count(*) from ext where name = 'after cancel'"), QString("1"));
        QCOMPARE(link.con.query("select count(*) from ext", {})->value(0, 0, FieldKind::BigInt),
                 Value(qint64(1)));
    }

    // A detail of a row not saved yet shows no rows without asking the
    // server: under a server that stopped answering, Insert and the picker's
    // article on the new row wait for nothing. Saved, the row's details are
    // read.
    void aNewRowsDetailsAreEmptyWithoutAStatement_data()
    {
        QTest::addColumn<QString>("row");
        QTest::newRow("new warranty") << "warranty";
        QTest::newRow("new warranty given an article by the picker") << "warranty with article";
        QTest::newRow("new extension") << "extension";
    }
    void aNewRowsDetailsAreEmptyWithoutAStatement()
    {
        QFETCH(QString, row);
        exec("truncate e_garantii, e_garantii_doc, e_garantii_ext, e_garantii_ext_doc, "
             "factura_linie, articol, partener cascade;"
             "insert into articol (articol, producator) values ('U1', 'Stihl'), ('U4', 'Bosch');"
             "insert into e_garantii (articol, nr_garantie) values ('U1', 'G-1');"
             "insert into e_garantii_doc (articol, nume_doc) values ('U1', 'factura'), ('U4', 'ramas');"
             "insert into e_garantii_ext (articol, data_ins, nr_garantie_ext) values "
             "('U1', '2024-04-01 09:00:00.654321', 'E-1');"
             "insert into e_garantii_ext_doc (articol, data_ins, nume_doc) values "
             "('U1', '2024-04-01 09:00:00.654321', 'ext doc');");
        Relayed link(m_db, 1000);
        Relay &relay = link.relay;
        WarrantyDataSets data(&link.con);
        DataSet *w = data.dsEGarantii;
        DataSet *details[] = {data.dsEGarantiiDoc, data.dsEGarantiiExt, data.dsEGarantiiExtDoc};
        for (DataSet *ds : {w, details[0], details[1], details[2]})
            ds->open();
        QCOMPARE(details[2]->rowCount(), 1);

        relay.setStopped(true);
        DataSet *master = row == "extension" ? data.dsEGarantiiExt : w;
        master->append();
        if (row == "warranty with article")
            w->setValue("articol", Value("U4"));
        // The new row's details, and theirs.
        for (DataSet *d : details)
            if (d->link().master() == master || (d->link().master() && d->link().master()->link().master() == master)) {
                QCOMPARE(d->rowCount(), 0);
                QVERIFY(!d->link().hasMasterRow());
            }
        relay.setStopped(false);

        if (row == "extension") {
            master->setValue("nr_garantie_ext", Value("E-2"));
            master->post();
            QVERIFY(!details[2]->link().isStale());
            QCOMPARE(details[2]->rowCount(), 0);
            QVERIFY(details[2]->link().hasMasterRow());
        } else {
            w->setValue("articol", Value("U4"));
            w->post();
            QVERIFY(!details[0]->link().isStale());
            // The unit's rows as the server holds them, read once it is saved.
            QCOMPARE(details[0]->rowCount(), 1);
            QCOMPARE(details[0]->value("nume_doc"), Value("ramas"));
            QCOMPARE(details[1]->rowCount(), 0);
        }
    }

    // "Anuleaza" during a Refresh that re-reads a warranty and every level
    // of its details stops them all: the refresh ends as the user's cancel,
    // the levels after the one stopped are not read, and no detail shows
    // another master row's rows (each holds its master's, or none until it
    // has read them). Afterwards one Refresh reads every level again.
    void anuleazaStopsEveryLevelOfARefresh_data()
    {
        QTest::addColumn<QByteArray>("held"); // the read the press lands on
        QTest::addColumn<bool>("rowGone");    // the current warranty deleted meanwhile
        QTest::newRow("the list") << QByteArray("view_unitati_facturate.partener") << false;
        QTest::newRow("its documents") << QByteArray("from e_garantii_doc where") << false;
        QTest::newRow("its extensions' documents")
            << QByteArray("from e_garantii_ext_doc where") << false;
        QTest::newRow("the documents of the next warranty, the current one deleted")
            << QByteArray("from e_garantii_doc where") << true;
    }
    void anuleazaStopsEveryLevelOfARefresh()
    {
        QFETCH(QByteArray, held);
        QFETCH(bool, rowGone);
        exec("truncate e_garantii, e_garantii_doc, e_garantii_ext, e_garantii_ext_doc, "
             "factura_linie, articol, partener cascade;"
             "insert into articol (articol, producator) values ('U1', 'Stihl'), ('U2', 'Bosch');"
             "insert into e_garantii (articol, nr_garantie) values ('U1', 'G-1'), ('U2', 'G-2');"
             "insert into e_garantii_doc (articol, nume_doc) values ('U1', 'doc U1'), ('U2', 'doc U2');"
             "insert into e_garantii_ext (articol, data_ins, nr_garantie_ext) values "
             "('U1', '2024-04-01 09:00:00', 'E-1'), ('U2', '2024-05-01 09:00:00', 'E-2');"
             "insert into e_garantii_ext_doc (articol, data_ins, nume_doc) values "
             "('U1', '2024-04-01 09:00:00', 'ext doc U1'), ('U2', '2024-05-01 09:00:00', 'ext doc U2');");
        Relayed link(m_db);
        Relay &relay = link.relay;
        WarrantyDataSets data(&link.con);
        DataSet *w = data.dsEGarantii;
        DataSet *doc = data.dsEGarantiiDoc;
        DataSet *ext = data.dsEGarantiiExt;
        DataSet *extDoc = data.dsEGarantiiExtDoc;
        for (DataSet *ds : {w, doc, ext, extDoc})
            ds->open();
        w->moveTo(1);
        QCOMPARE(w->value("articol"), Value("U2"));
        QCOMPARE(extDoc->rowCount(), 1);
        // Another clerk, meanwhile.
        if (rowGone)
            exec("delete from e_garantii_ext_doc where articol = 'U2';"
                 "delete from e_garantii_ext where articol = 'U2';"
                 "delete from e_garantii_doc where articol = 'U2';"
                 "delete from e_garantii where articol = 'U2';");
        else
            exec("insert into e_garantii_doc (articol, nume_doc) values ('U2', 'doc nou');"
                 "insert into e_garantii_ext_doc (articol, data_ins, nume_doc) values "
                 "('U2', '2024-05-01 09:00:00', 'ext doc nou');");

        relay.holdClientText(held, 4000);
        bool pressed = false;
        QTimer press;
        QObject::connect(&press, &QTimer::timeout, [&] {
            if (ProgressWindow *window = ProgressWindow::shown();
                window && relay.held() > 0 && !pressed) {
                pressed = true;
                QTest::mouseClick(window->cancelButton(), Qt::LeftButton);
            }
        });
        press.start(20);
        Error::Interrupted how = Error::Interrupted::No;
        try {
            w->refreshWithDetails();
        } catch (const Error &e) {
            how = e.interrupted();
        }
        press.stop();
        relay.holdClientText({}, 0);
        QVERIFY(pressed);
        QCOMPARE(how, Error::Interrupted::ByUser);
        const bool docsRead = held.contains("ext_doc");
        QCOMPARE(names(doc).contains("doc nou"), docsRead);
        QVERIFY(!names(extDoc).contains("ext doc nou"));
        for (DataSet *d : {doc, ext, extDoc})
            QVERIFY2(showsItsMastersRows(d), qPrintable(d->objectName()));
        if (rowGone)
            QCOMPARE(w->value("articol"), Value("U1"));

        w->refreshWithDetails();
        for (DataSet *d : {doc, ext, extDoc}) {
            QVERIFY2(showsItsMastersRows(d), qPrintable(d->objectName()));
            QVERIFY(!d->link().isStale());
        }
        const QString unit = w->value("articol").toString();
        const QStringList docs = rowGone ? QStringList{"doc U1"} : QStringList{"doc U2", "doc nou"};
        const QStringList extDocs =
            rowGone ? QStringList{"ext doc U1"} : QStringList{"ext doc U2", "ext doc nou"};
        QCOMPARE(names(doc), docs);
        QCOMPARE(names(extDoc), extDocs);
        QCOMPARE(unit, rowGone ? QString("U1") : QString("U2"));
    }

    // The first statement of a data set's first refresh is the lookup of
    // its table's key; a server that stops answering then is reported like
    // any other statement, not passed over to wait again on the read.
    void theKeyLookupReportsItsDeadline()
    {
        exec("insert into ext (name) values ('a'), ('b')");
        Through link(m_db, 1000);
        Relay &relay = link.relay;
        DataSet &ds = link.ds;
        relay.setStopped(true);
        Error::Interrupted how = Error::Interrupted::No;
        QString message;
        try {
            ds.refresh();
        } catch (const Error &e) {
            how = e.interrupted();
            message = e.message();
        }
        relay.setStopped(false);
        QCOMPARE(how, Error::Interrupted::ByDeadline);
        QVERIFY2(message.startsWith("Serverul nu a raspuns in 1 secunde; operatia a fost oprita"),
                 qPrintable(message));
        QCOMPARE(ds.rowCount(), 2);
    }

    // A link slower than size / deadline still carries a document both
    // ways: the deadline counts only time in which nothing moves. The
    // progress window says how much has moved.
    void aDocumentOverASlowLinkIsSavedAndReadBack()
    {
        Through link(m_db, 2000);
        DataSet &ds = link.ds;
        link.relay.setRate(2 << 20); // 6 MiB take three seconds each way
        const QByteArray content = randomBytes(6 << 20);
        ds.append();
        ds.setValue("name", Value("scan"));
        ds.setValue("content", Value(content));
        {
            ProgressWatch watch;
            ds.post();
            QVERIFY2(watch.seen.endsWith("MiB transferati"), qPrintable(watch.seen));
        }
        QCOMPARE(value("select md5(content) from ext"),
                 QString(QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex()));
        DataSet again(&link.con, "select * from ext order by id");
        {
            ProgressWatch watch;
            again.open();
            QVERIFY2(watch.seen.endsWith("MiB transferati"), qPrintable(watch.seen));
        }
        QCOMPARE(again.value("content").get<QByteArray>(), content);
    }

    // "Anuleaza" stops a slow transfer at once; nothing is saved.
    void aSlowTransferIsCancelledAtOnce()
    {
        Through link(m_db);
        DataSet &ds = link.ds;
        link.relay.setRate(1 << 20);
        ds.append();
        ds.setValue("name", Value("scan"));
        ds.setValue("content", Value(randomBytes(16 << 20)));
        bool pressed = false;
        QTimer press;
        QObject::connect(&press, &QTimer::timeout, [&pressed] {
            if (ProgressWindow *w = ProgressWindow::shown(); w && !pressed) {
                pressed = true;
                QTest::mouseClick(w->cancelButton(), Qt::LeftButton);
            }
        });
        press.start(20);
        Error::Interrupted how = Error::Interrupted::No;
        try {
            ds.post();
        } catch (const Error &e) {
            how = e.interrupted();
        }
        QVERIFY(pressed);
        QCOMPARE(how, Error::Interrupted::ByUser);
        QCOMPARE(ds.state(), DataSet::State::Insert);
        QCOMPARE(value("select count(*) from ext"), QString("0"));
    }

    // A list streamed over a slow link: "Anuleaza" stops it at once,
    // the rows held stay, nothing is left open on the server; a link that
    // stops midway trips the deadline the same way; the next read is whole.
    void aListReadStopsCleanly_data()
    {
        QTest::addColumn<bool>("byUser");
        QTest::newRow("Anuleaza") << true;
        QTest::newRow("deadline") << false;
    }
    void aListReadStopsCleanly()
    {
        QFETCH(bool, byUser);
        exec("insert into ext (name) select repeat('r', 40) || i from generate_series(1, 60000) as i");
        Through link(m_db, byUser ? 0 : 1000);
        DataSet &ds = link.ds;
        QCOMPARE(ds.rowCount(), 60000);
        ds.moveTo(12345);
        const Value held = ds.value("id");
        link.relay.setRate(256 << 10);
        bool pressed = false;
        QTimer press;
        QObject::connect(&press, &QTimer::timeout, [&] {
            if (ProgressWindow *w = ProgressWindow::shown(); w && !pressed) {
                pressed = true;
                if (byUser)
                    QTest::mouseClick(w->cancelButton(), Qt::LeftButton);
                else
                    link.relay.setStopped(true);
            }
        });
        press.start(20);
        Error::Interrupted how = Error::Interrupted::No;
        try {
            ds.refresh();
        } catch (const Error &e) {
            how = e.interrupted();
        }
        press.stop();
        QVERIFY(pressed);
        QCOMPARE(how, byUser ? Error::Interrupted::ByUser : Error::Interrupted::ByDeadline);
        QCOMPARE(ds.rowCount(), 60000);
        QCOMPARE(ds.value("id"), held);
        QTRY_COMPARE(value("select count(*) from pg_stat_activity where datname = current_database() "
                           "and pid <> pg_backend_pid() and state like 'idle in transaction%'"),
                     QString("0"));
        link.relay.setStopped(false);
        link.relay.setRate(0);
        exec(QStringLiteral("delete from ext where id % 2 <> %1").arg(held.get<qint32>() % 2));
        ds.refresh();
        QCOMPARE(ds.rowCount(), 30000);
        QCOMPARE(ds.value("id"), held);
    }

    // A link that stops carrying bytes halfway is given up after the deadline.
    void aLinkThatStopsTripsTheDeadline()
    {
        Through link(m_db, 1000);
        Relay &relay = link.relay;
        DataSet &ds = link.ds;
        relay.setRate(2 << 20);
        ds.append();
        ds.setValue("name", Value("scan"));
        ds.setValue("content", Value(randomBytes(8 << 20)));
        QTimer::singleShot(700, [&relay] { relay.setStopped(true); });
        Error::Interrupted how = Error::Interrupted::No;
        try {
            ds.post();
        } catch (const Error &e) {
            how = e.interrupted();
        }
        relay.setStopped(false);
        QCOMPARE(how, Error::Interrupted::ByDeadline);
        QCOMPARE(ds.state(), DataSet::State::Insert);
        QTRY_COMPARE(value("select count(*) from pg_stat_activity where datname = current_database() "
                           "and pid <> pg_backend_pid() and state like 'idle in transaction%'"),
                     QString("0"));
        QCOMPARE(value("select count(*) from ext"), QString("0"));
    }

    // Only the output style is the program's: a role that reads dates as
    // day, month, year keeps doing so in the program's sessions.
    void theRolesDateOrderIsKept()
    {
        exec(QString("alter role qel in database %1 set DateStyle = 'SQL, DMY'").arg(m_db));
        Connection con("varnok_company", true);
        con.setDatabase(m_db);
        const auto r = con.query("select '13.01.2021'::date, current_setting('DateStyle'), "
                                 "$1::date",
                                 {Value(QDate(2021, 1, 13))});
        exec(QString("alter role qel in database %1 reset DateStyle").arg(m_db));
        QCOMPARE(r->value(0, 0, FieldKind::Date), Value(QDate(2021, 1, 13)));
        QCOMPARE(r->value(0, 1, FieldKind::Text), Value("ISO, DMY"));
        QCOMPARE(r->value(0, 2, FieldKind::Date), Value(QDate(2021, 1, 13)));
    }
};

QTEST_MAIN(LinkFaultsTest)
#include "tst_linkfaults.moc"
