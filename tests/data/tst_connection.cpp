/*
 * Runs the database connection and its data sets against the sandbox servers: when a connection
 * opens, when re-pointing closes it, the TLS rules worked out from service settings, how failures
 * read for the clerk, and how binary and COPY results come back cell by cell. Each test takes its
 * own connection from company(), aimed at the database made once in initTestCase, so no test
 * inherits another's closed or re-pointed state. Some tests write a temporary service or password
 * file and point PGSERVICEFILE or PGPASSFILE at it for the length of one open, putting the old
 * value back afterwards.
 */
#include "data/connection.h"
#include "data/connectpolicy.h"
#include "data/dataset.h"
#include "data/error.h"
#include "support/errortext.h"
#include "support/sandbox.h"
#include "support/silentlistener.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

// The connection against the sandbox servers: lazy opening, TLS, errors,
// re-pointing and surviving a dropped backend.
class ConnectionTest : public QObject
{
    Q_OBJECT
    QString m_db;

    // Builds a new connection to the "varnok_company" service with the same true flag used
    // throughout, aimed at this run's database; aServerWithoutTlsIsRefused shows that a connection
    // built this way will not talk to a plain server.
    std::unique_ptr<Connection> company()
    {
        auto con = std::make_unique<Connection>("varnok_company", true);
        // Only the database is set and nothing is opened here; opensWithTheFirstQueryAndStaysOpen
        // depends on the connection still being closed when it is returned.
        con->setDatabase(m_db);
        return con;
    }

private slots:
    // Runs once before every test: it makes the database and a one-row table. Later tests count
    // that row to show that nothing they sent changed the table.
    void initTestCase()
    {
        m_db = sandbox::createCompanyDb("connection");
        sandbox::exec(sandbox::company(), m_db,
                      "create table narrow (a integer primary key); insert into narrow values (1);");
    }

    // Constructing a data set must not open the connection; the first open() does, over TLS.
    // Closing the data set leaves the connection open for the next query.
    void opensWithTheFirstQueryAndStaysOpen()
    {
        auto con = company();
        DataSet ds(con.get(), "select a from narrow");
        QVERIFY(!con->isOpen());
        ds.open();
        QVERIFY(con->isOpen());
        // PQsslInUse is libpq's check that the live connection uses SSL; handleForTests exposes
        // the raw connection handle to the test.
        QVERIFY(PQsslInUse(con->handleForTests()));
        ds.close();
        QVERIFY(con->isOpen());
    }

    void changingTheAddressClosesConnectionAndQueries()
    {
        auto con = company();
        DataSet ds(con.get(), "select 1 as a");
        ds.open();
        // The session number is taken before re-pointing, so the reopen below can be shown to
        // start a new session rather than reuse the old one.
        const quint64 session = con->session();

        // Setting the database and port to the values they already hold must leave both the
        // connection and the open data set alone.
        con->setDatabase(m_db); // equal: nothing happens
        con->setPort(con->port());
        QVERIFY(con->isOpen());
        QVERIFY(ds.isActive());

        // A different database is a different address, so the live session and every data set
        // reading from it are closed together.
        con->setDatabase("qel1");
        QVERIFY(!con->isOpen());
        QVERIFY(!ds.isActive());
        ds.open(); // reopens at the new address
        QVERIFY(con->session() > session);
    }

    // The backend's own pid is read, then another session ends that backend. A refresh that shows
    // a different pid proves the read was retried on a new session rather than failing.
    void aTerminatedBackendIsReconnectedForReads()
    {
        auto con = company();
        DataSet ds(con.get(), "select pg_backend_pid() as pid");
        ds.open();
        const QString pid = ds.value("pid").toString();
        sandbox::exec(sandbox::company(), m_db,
                      QString("select pg_terminate_backend(%1)").arg(pid));
        ds.refresh();
        QVERIFY(ds.value("pid").toString() != pid);
    }

    void aServerWithoutTlsIsRefused()
    {
        // sandbox::plain() is a server without TLS. The connection is aimed at it by server and
        // port, so the refusal comes from the TLS rule and not from a wrong address.
        Connection con("varnok_company", true);
        con.setServer("127.0.0.1");
        con.setPort(sandbox::plain().port);
        con.setDatabase("postgres");
        DataSet ds(&con, "select 1");
        try {
            ds.open();
            QFAIL("opened without TLS");
        } catch (const Error &e) {
            QCOMPARE(e.message(), QString("SSL connection is not allowed"));
        }
        // A refused connection must not be left looking open.
        QVERIFY(!con.isOpen());
    }

    // What the program sets on top of the service's settings, worked out
    // without a server: a weaker sslmode is raised, verification is kept,
    // channel binding is required unless the service chose, and the time
    // limit of the whole attempt is never under libpq's two seconds. A
    // connection that need not use TLS (the directory's) keeps its
    // service's TLS settings.
    void theConnectPolicyFollowsTheServiceNeverBelowTls_data()
    {
        // requireTls stands for the connection's own need for TLS; false is the directory's case.
        QTest::addColumn<bool>("requireTls");
        QTest::addColumn<QString>("service"); // key=value, separated by spaces
        QTest::addColumn<QString>("sslmode");
        QTest::addColumn<QString>("binding");
        QTest::addColumn<int>("timeoutS");
        // With nothing set, the program supplies all three values; 15 seconds is the default limit
        // whenever the service gives none that can be used.
        QTest::newRow("nothing set") << true << "" << "require" << "require" << 15;
        QTest::newRow("disable raised") << true << "sslmode=disable" << "require" << "require" << 15;
        QTest::newRow("allow raised") << true << "sslmode=allow" << "require" << "require" << 15;
        QTest::newRow("prefer raised") << true << "sslmode=prefer" << "require" << "require" << 15;
        QTest::newRow("require kept") << true << "sslmode=require" << "require" << "require" << 15;
        QTest::newRow("verify-ca kept") << true << "sslmode=verify-ca" << "verify-ca" << "require"
                                        << 15;
        QTest::newRow("verify-full kept")
            << true << "sslmode=verify-full channel_binding=require" << "verify-full" << "require"
            << 15;
        QTest::newRow("binding prefer counts as not set")
            << true << "sslmode=verify-full channel_binding=prefer" << "verify-full" << "require"
            << 15;
        QTest::newRow("binding disabled behind a pooler")
            << true << "sslmode=verify-full channel_binding=disable" << "verify-full" << "disable"
            << 15;
        QTest::newRow("the service's timeout") << true << "connect_timeout=30" << "require"
                                               << "require" << 30;
        // Worked values: 1 is raised to 2, 30 is kept, and both 0 and "soon" fall back to 15.
        QTest::newRow("one second is two") << true << "connect_timeout=1" << "require" << "require"
                                           << 2;
        QTest::newRow("zero is the default") << true << "connect_timeout=0" << "require"
                                             << "require" << 15;
        QTest::newRow("not a number is the default") << true << "connect_timeout=soon" << "require"
                                                     << "require" << 15;
        // When TLS is not required, sslmode and binding come back empty, so the service's own
        // values stand; the timeout is still worked out, and 5 is kept.
        QTest::newRow("directory: plain stays plain") << false << "sslmode=disable" << "" << "" << 15;
        QTest::newRow("directory: binding as set")
            << false << "sslmode=verify-full channel_binding=prefer connect_timeout=5" << "" << ""
            << 5;
    }
    void theConnectPolicyFollowsTheServiceNeverBelowTls()
    {
        QFETCH(bool, requireTls);
        QFETCH(QString, service);
        QFETCH(QString, sslmode);
        QFETCH(QString, binding);
        QFETCH(int, timeoutS);
        ConnectSettings settings;
        // Each "key=value" pair is split at its first '='; section(1) keeps the rest, so a value
        // that itself holds '=' is not cut short.
        for (const QString &pair : service.split(u' ', Qt::SkipEmptyParts))
            settings.insert(pair.section(u'=', 0, 0).toLatin1(), pair.section(u'=', 1).toLatin1());
        const ConnectPolicy policy = connectPolicy(requireTls, settings);
        QCOMPARE(QString::fromLatin1(policy.sslmode), sslmode);
        QCOMPARE(QString::fromLatin1(policy.channelBinding), binding);
        QCOMPARE(policy.timeoutS, timeoutS);
    }

    // What the service file asks of TLS is kept when stronger than
    // "require" and raised to "require" otherwise.
    void theServiceFileDecidesVerificationNeverLessThanTls_data()
    {
        QTest::addColumn<QString>("settings");
        QTest::addColumn<QString>("error"); // part of it; empty: connects with TLS
        // The company server's root certificate from the sandbox folder; with it, verify-full can
        // succeed.
        const QString root = sandbox::folder() + "/company-root.crt";
        QTest::newRow("disable raised to require") << "sslmode=disable" << "";
        QTest::newRow("prefer raised to require") << "sslmode=prefer" << "";
        QTest::newRow("verify-full with the root") << "sslmode=verify-full\nsslrootcert=" + root
                                                         + "\nchannel_binding=require"
                                                  << "";
        // A root file that does not exist must fail with libpq's root-certificate error. That
        // shows verify-full was kept and not lowered to require, which would never read the file.
        QTest::newRow("verify-full kept") << "sslmode=verify-full\nsslrootcert=/nonexistent/root.crt"
                                          << "root certificate file";
    }
    void theServiceFileDecidesVerificationNeverLessThanTls()
    {
        QFETCH(QString, settings);
        QFETCH(QString, error);
        QTemporaryDir dir;
        QFile f(dir.filePath("pg_service.conf"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The second arg() fills %2 and %3 in one call, so settings holding '%' cannot be taken
        // for a placeholder.
        f.write(QString("[probe]\nhost=127.0.0.1\nport=%1\ndbname=%2\nuser=qel\n%3\n")
                    .arg(sandbox::company().port)
                    .arg(m_db, settings)
                    .toUtf8());
        f.close();
        const QByteArray saved = qgetenv("PGSERVICEFILE");
        // The temporary service file defines the "probe" service that the connection below is
        // built from.
        qputenv("PGSERVICEFILE", f.fileName().toLocal8Bit());
        Connection con("probe", true);
        QString message;
        try {
            con.open();
        } catch (const Error &e) {
            message = e.message();
        }
        // The environment is put back before any check, so a failing check cannot leave later
        // tests reading the temporary file.
        qputenv("PGSERVICEFILE", saved);
        if (error.isEmpty()) {
            QVERIFY2(message.isEmpty(), qPrintable(message));
            QVERIFY(PQsslInUse(con.handleForTests()));
        } else {
            QVERIFY2(message.contains(error), qPrintable(message));
        }
    }

    // Each address of a server is tried within the time limit, which they
    // share: one that never answers keeps only its share, one that refuses
    // none. When none answers, the message names the server as the clerk
    // knows it and the addresses; what the others said goes below.
    void everyAddressIsTriedWithinTheTimeLimit_data()
    {
        QTest::addColumn<QString>("hosts");
        QTest::addColumn<QStringList>("message"); // its lines; the last ones only in part
        // The silent listener and the real server share this port, so the addresses differ only in
        // host.
        const QString port = QString::number(sandbox::company().port);
        const QString after = "conectarea a fost oprita. Verificati legatura la retea si incercati "
                              "din nou; daca se repeta, anuntati administratorul bazei de date";
        const QString none = "Serverul companiei nu a raspuns in 2 secunde la niciuna dintre "
                             "adresele lui; " + after + " si spuneti-i mesajul de mai jos.";
        const QString silent = "adresa 127.0.0.2, portul " + port;
        // A silent address ahead of the real server must use up only its share of the limit,
        // leaving time to reach 127.0.0.1.
        QTest::newRow("silent, then the server") << "127.0.0.2,127.0.0.1" << QStringList();
        // The host list carries a space after its first comma; this case still expects to connect.
        QTest::newRow("refused, silent, then the server") << "127.0.0.3, 127.0.0.2,127.0.0.1"
                                                          << QStringList();
        // With one address, the single message line names that address and gives no list below.
        QTest::newRow("silent alone")
            << "127.0.0.2"
            << QStringList{"Serverul companiei (" + silent + ") nu a raspuns in 2 secunde; " + after + "."};
        // With no address answering, the lines are: the general sentence, the silent address's
        // line, then a line about 127.0.0.3. The silent line comes second whichever order the
        // hosts are given in, as the next row shows.
        QTest::newRow("silent, then refused")
            << "127.0.0.2,127.0.0.3" << QStringList{none, silent + ": nu a raspuns", "127.0.0.3"};
        QTest::newRow("refused, then silent")
            << "127.0.0.3,127.0.0.2" << QStringList{none, silent + ": nu a raspuns", "127.0.0.3"};
    }
    void everyAddressIsTriedWithinTheTimeLimit()
    {
        QFETCH(QString, hosts);
        QFETCH(QStringList, message);
        SilentListener listener("127.0.0.2", sandbox::company().port);
        QVERIFY(listener.isListening());
        QTemporaryDir dir;
        QFile f(dir.filePath("pg_service.conf"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The service file names no host; setServer below supplies the list. connect_timeout=2 is
        // the limit that the expected messages quote as "2 secunde".
        f.write(QString("[probe]\nport=%1\ndbname=%2\nuser=qel\nsslmode=verify-full\n"
                        "sslrootcert=%3\nchannel_binding=require\nconnect_timeout=2\n")
                    .arg(sandbox::company().port)
                    .arg(m_db, sandbox::folder() + "/company-root.crt")
                    .toUtf8());
        f.close();
        const QByteArray saved = qgetenv("PGSERVICEFILE");
        qputenv("PGSERVICEFILE", f.fileName().toLocal8Bit());
        // The guard puts PGSERVICEFILE back on every way out of the test, including the early
        // return after a failed QVERIFY.
        auto restore = qScopeGuard([&] { qputenv("PGSERVICEFILE", saved); });
        Connection con("probe", true);
        // The company role is set so the failure names the company's server, as the expected lines
        // start.
        con.setRole(ServerRole::Company);
        con.setServer(hosts);
        QElapsedTimer t;
        t.start();
        const QString error = messageOf([&] { con.open(); });
        // The limit is the whole attempt's, however many addresses.
        QVERIFY2(t.elapsed() < 3500, qPrintable(QString::number(t.elapsed())));
        if (message.isEmpty()) {
            QVERIFY2(error.isEmpty(), qPrintable(error));
            QVERIFY(PQsslInUse(con.handleForTests()));
            // PQhost reports the address that actually answered, which must be the real server
            // after the others were passed over.
            QCOMPARE(QString::fromUtf8(PQhost(con.handleForTests())), QString("127.0.0.1"));
            return;
        }
        QVERIFY(!con.isOpen());
        const QStringList lines = error.split(u'\n');
        QCOMPARE(lines.size(), message.size());
        for (int i = 0; i < lines.size(); ++i) {
            // The first two lines are the program's own wording and must match exactly; lines
            // after that carry the driver's text, so they are only searched for the expected part.
            if (i < 2)
                QCOMPARE(lines[i], message[i]);
            else
                QVERIFY2(lines[i].contains(message[i]), qPrintable(lines[i]));
        }
    }

    // Every result comes in binary form in one round trip; each server type
    // must still read as the kind it suggests, or as a declared kind.
    void serverTypesReadFromBinaryResults_data()
    {
        QTest::addColumn<QString>("expression");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("expected");
        // Memo is the text kind; several rows below read other server types through it.
        const int text = int(FieldKind::Memo);
        QTest::newRow("text") << "'Brașov'::text" << text << "Brașov";
        QTest::newRow("varchar") << "'abc'::varchar(10)" << int(FieldKind::Text) << "abc";
        // char(4) comes back padded with spaces to its declared width: 'ab' reads as "ab  ".
        QTest::newRow("char") << "'ab'::char(4)" << int(FieldKind::Text) << "ab  ";
        QTest::newRow("int2") << "7::int2" << int(FieldKind::Integer) << "7";
        QTest::newRow("int4") << "-123456::int4" << int(FieldKind::Integer) << "-123456";
        // 9007199254740993 is 2^53 + 1, which a double cannot hold, so an exact match shows int8
        // is read as an integer and not through floating point.
        QTest::newRow("int8") << "9007199254740993::int8" << int(FieldKind::BigInt)
                              << "9007199254740993";
        // A plain int4 literal declared BigInt is widened, not refused.
        QTest::newRow("int4 declared bigint") << "42" << int(FieldKind::BigInt) << "42";
        QTest::newRow("float8") << "2.5::float8" << int(FieldKind::Float) << "2.5";
        QTest::newRow("numeric") << "-1234.5::numeric" << int(FieldKind::Float) << "-1234.5";
        QTest::newRow("bool") << "true" << int(FieldKind::Boolean) << "true";
        QTest::newRow("date") << "date '2024-02-29'" << int(FieldKind::Date) << "2024-02-29";
        QTest::newRow("timestamp to the microsecond")
            << "timestamp '2024-03-05 12:34:56.123456'" << int(FieldKind::Timestamp)
            << "2024-03-05 12:34:56.123456";
        // A timestamp read as Date drops the time; a date read as Timestamp gains midnight.
        QTest::newRow("timestamp declared date")
            << "timestamp '2024-03-05 12:34:56'" << int(FieldKind::Date) << "2024-03-05";
        QTest::newRow("date declared timestamp")
            << "date '2024-03-05'" << int(FieldKind::Timestamp) << "2024-03-05 00:00:00";
        // time has no kind of its own here; read as text it shows six fractional digits, so .5
        // becomes .500000.
        QTest::newRow("time") << "time '08:09:10.5'" << text << "08:09:10.500000";
        QTest::newRow("uuid") << "'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11'::uuid" << text
                              << "a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11";
        QTest::newRow("jsonb") << "'{\"a\": 1}'::jsonb" << text << "{\"a\": 1}";
        QTest::newRow("int declared text") << "17" << text << "17";
        // The bytes are compared as base64: 00 FF 41 is 000000 001111 111101 000001 in six-bit
        // groups, which is "AP9B".
        QTest::newRow("bytea") << "'\\x00ff41'::bytea" << int(FieldKind::Bytes) << "AP9B";
    }
    void serverTypesReadFromBinaryResults()
    {
        QFETCH(QString, expression);
        QFETCH(int, kind);
        QFETCH(QString, expected);
        auto con = company();
        const auto result = con->query("select " + expression + " as v", {});
        const Value v = result->value(0, 0, FieldKind(kind));
        // Byte values are shown as base64 so binary data can be compared as a string like every
        // other row.
        const QString shown = v.is<QByteArray>() ? QString::fromLatin1(v.get<QByteArray>().toBase64())
                                                 : v.toString();
        QCOMPARE(shown, expected);
    }

    // Rows are kept by column in blocks as they arrive: every cell must read
    // back as the server sent it, across block edges, nulls and empty texts
    // included, and a failure after many rows must fail the whole read.
    void manyRowsReadBackCellByCell()
    {
        auto con = company();
        // The four columns go null on different cycles (every 7th, 3rd and odd row), so nulls fall
        // at varying places across block edges. i % 5 == 0 gives an empty text, not a null.
        const char *sql = "select i, case when i % 7 = 0 then null else repeat('ab', i % 5) end as t, "
                          "case when i % 3 = 0 then null else i * 1000000000::int8 end as big, "
                          "case when i % 2 = 0 then date '2024-01-01' + i end as d "
                          "from generate_series(1, 5000) as i order by i";
        const auto result = con->query(sql, {});
        QCOMPARE(result->rowCount(), 5000);
        QCOMPARE(result->columnCount(), 4);
        QCOMPARE(result->columnName(1), QString("t"));
        // For a select, the affected count is the number of rows returned.
        QCOMPARE(result->affectedRows(), 5000);
        for (int r = 0; r < 5000; ++r) {
            const int i = r + 1;
            QCOMPARE(result->value(r, 0, FieldKind::Integer), Value(qint32(i)));
            QCOMPARE(result->isNull(r, 1), i % 7 == 0);
            if (i % 7 != 0) {
                // For i = 10 the cell is null (10 % 7 != 0) with text "" (10 % 5 == 0), checked
                // byte for byte and as a value.
                const QByteArray text = QByteArray("ab").repeated(i % 5);
                QCOMPARE(result->rawBytes(r, 1).toByteArray(), text);
                QCOMPARE(result->value(r, 1, FieldKind::Memo), Value(QString::fromLatin1(text)));
            }
            QCOMPARE(result->value(r, 2, FieldKind::BigInt),
                     i % 3 == 0 ? Value() : Value(qint64(i) * 1000000000));
            QCOMPARE(result->value(r, 3, FieldKind::Date),
                     i % 2 == 0 ? Value(QDate(2024, 1, 1).addDays(i)) : Value());
        }

        // The division fails at i = 4000, after 3999 rows have already arrived, and the whole
        // query must throw.
        QVERIFY_THROWS_EXCEPTION(
            Error, con->query("select 10 / (4000 - i) from generate_series(1, 5000) as i", {}));
        // The connection is usable after a read that failed midway.
        QCOMPARE(con->query("select 7", {})->value(0, 0, FieldKind::Integer), Value(qint32(7)));
        // An empty result still reports its one column.
        const auto none = con->query("select i from generate_series(1, 0) as i", {});
        QCOMPARE(none->rowCount(), 0);
        QCOMPARE(none->columnCount(), 1);
    }

    // A list streamed as binary COPY gives exactly what the whole read
    // gives: every cell's bytes, nulls, names and types, across the edges of
    // the blocks rows are kept in (1024 rows), with a statement as a data
    // set holds it (a closing semicolon); and leaves no transaction open.
    void listReadsAsCopyGiveTheWholeReadsRows_data()
    {
        QTest::addColumn<int>("rows");
        QTest::newRow("none") << 0;
        QTest::newRow("one") << 1;
        QTest::newRow("one block exactly") << 1024;
        QTest::newRow("a block and a row") << 1025;
        QTest::newRow("many blocks") << 30000;
    }
    void listReadsAsCopyGiveTheWholeReadsRows()
    {
        QFETCH(int, rows);
        auto con = company();
        // The rows run in descending order and the statement ends in " ;", as a data set would
        // send it; the COPY path must cope with both.
        const QString sql = QStringLiteral(
            "select i, case when i % 7 = 0 then null else repeat('ș', i % 5) || '-p' end as t, "
            "case when i % 3 = 0 then null else i * 1000000000::int8 end as big, "
            "date '2024-01-01' + i as d, i % 2 = 0 as b, (i / 3.0)::numeric(12, 4) as n, "
            "('v' || i)::varchar(12) as v, ('c' || i % 10)::char(3) as c, "
            "timestamp '2024-03-05 12:34:56.123456' + i * interval '1 second' as ts, "
            "decode(lpad(to_hex(i), 8, '0'), 'hex') as bytes, ''::text as empty, "
            "(i * 2.5)::float8 as f, i::int2 as small "
            "from generate_series(1, %1) as i order by i desc ;").arg(rows);
        const Params params;
        // The same statement and parameters are read once whole with query() and once with
        // queryRows(), and every cell is compared between the two.
        const auto whole = con->query(sql, params);
        const auto batched = con->queryRows(sql, params);
        // After queryRows, the session must be idle, not inside a transaction left over from the
        // COPY.
        QCOMPARE(PQtransactionStatus(con->handleForTests()), PQTRANS_IDLE);
        QCOMPARE(whole->rowCount(), rows);
        QCOMPARE(batched->affectedRows(), whole->affectedRows());
        QCOMPARE(batched->rowCount(), rows);
        QCOMPARE(batched->columnCount(), whole->columnCount());
        for (int c = 0; c < whole->columnCount(); ++c) {
            QCOMPARE(batched->columnName(c), whole->columnName(c));
            // Types and suggested kinds and sizes must match too, so declared fields work the same
            // over either path.
            QCOMPARE(batched->columnType(c), whole->columnType(c));
            QCOMPARE(batched->suggestedKind(c), whole->suggestedKind(c));
            QCOMPARE(batched->suggestedSize(c), whole->suggestedSize(c));
        }
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < whole->columnCount(); ++c) {
                QCOMPARE(batched->isNull(r, c), whole->isNull(r, c));
                QCOMPARE(batched->rawBytes(r, c).toByteArray(), whole->rawBytes(r, c).toByteArray());
            }
        }
        if (rows > 0) {
            // Because of the descending order, the first row holds i = rows.
            QCOMPARE(batched->value(0, 0, FieldKind::Integer), Value(qint32(rows)));
            // The last row holds i = 1; column 9 is decode of lpad("1", 8, '0') in hex, which is
            // the four bytes 00 00 00 01.
            QCOMPARE(batched->value(rows - 1, 9, FieldKind::Bytes), Value(QByteArray("\0\0\0\1", 4)));
        }
    }

    // A list whose read fails midway, after many rows were taken in, fails
    // whole with the server's words; nothing is left open on the server and
    // the next statement works.
    void aListReadFailingMidwayFailsWhole_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("message");
        // i = 20000 divides by zero after 19999 rows, well past the 1024-row blocks the COPY read
        // keeps.
        QTest::newRow("after many rows")
            << "select i, 10 / (20000 - i) from generate_series(1, 30000) as i"
            << "division by zero";
        QTest::newRow("before any row") << "select * from no_such_table"
                                        << "relation \"no_such_table\" does not exist";
    }
    void aListReadFailingMidwayFailsWhole()
    {
        QFETCH(QString, sql);
        QFETCH(QString, message);
        auto con = company();
        try {
            con->queryRows(sql, {});
            QFAIL("no error");
        } catch (const Error &e) {
            QCOMPARE(e.message(), message);
            // The error must come back as not interrupted, since the server answered with its own
            // error.
            QCOMPARE(e.interrupted(), Error::Interrupted::No);
        }
        QCOMPARE(con->query("select 7", {})->value(0, 0, FieldKind::Integer), Value(qint32(7)));
        QCOMPARE(PQtransactionStatus(con->handleForTests()), PQTRANS_IDLE);
        // QTRY_COMPARE retries for a while, since the server's activity view can lag behind a
        // session that has just ended its transaction.
        QTRY_COMPARE(sandbox::rows(sandbox::company(), m_db,
                                   "select count(*) from pg_stat_activity where datname = "
                                   "current_database() and state like 'idle in transaction%'")[0][0],
                     QString("0"));
        // The table still holds its single row; the failed read changed nothing.
        QCOMPARE(sandbox::rows(sandbox::company(), m_db, "select count(*) from narrow")[0][0],
                 QString("1"));
    }

    // Only a select without parameters goes as COPY; anything else is read
    // as query() reads it.
    void otherStatementsAreReadWhole()
    {
        auto con = company();
        // The update sets a to itself and returns it, so the row stays 1 for the other tests.
        const auto updated = con->queryRows("update narrow set a = a returning a", {});
        QCOMPARE(updated->rowCount(), 1);
        QCOMPARE(updated->value(0, 0, FieldKind::Integer), Value(qint32(1)));
        // The leading spaces and upper-case WITH still give the right row back.
        QCOMPARE(con->queryRows("  WITH x AS (select 2 as a) select a from x", {})
                     ->value(0, 0, FieldKind::Integer),
                 Value(qint32(2)));
        // A $1 parameter gives 2 + 1 = 3 through queryRows, like any query.
        QCOMPARE(con->queryRows("select $1::int + 1 as a", {Value(qint32(2))})
                     ->value(0, 0, FieldKind::Integer),
                 Value(qint32(3)));
    }

    // Field b is declared but the select gives only a. Open must fail with the data set's object
    // name and the missing field, and the data set must not be left active.
    void aMissingDeclaredColumnIsNamed()
    {
        auto con = company();
        DataSet ds(con.get(), "select a from narrow");
        ds.setObjectName("dsNarrow");
        ds.setFields({{"a", FieldKind::Integer}, {"b", FieldKind::Text, 10}});
        try {
            ds.open();
            QFAIL("opened without column b");
        } catch (const Error &e) {
            QCOMPARE(e.message(), QString("dsNarrow: Field 'b' not found"));
        }
        QVERIFY(!ds.isActive());
    }

    // The :p parameter is never given a value; the server's missing-table error is what comes
    // back. 42P01 is PostgreSQL's SQLSTATE for an undefined table.
    void serverErrorsCarryThePrimaryMessageOnly()
    {
        auto con = company();
        DataSet ds(con.get(), "select * from no_such_table where x = :p");
        try {
            ds.open();
            QFAIL("no error");
        } catch (const Error &e) {
            QCOMPARE(e.message(), QString("relation \"no_such_table\" does not exist"));
            QCOMPARE(e.sqlState(), QString("42P01"));
        }
    }

    // A Romanian sentence saying what failed and whom to call, then the
    // server's primary message when it refused us, else the driver's first
    // line: nothing of the password file's path or of libpq's hints.
    void connectionErrorsShowOneLine_data()
    {
        // An empty pgpass keeps the sandbox's password file; port 1 is used for the case where
        // nothing listens.
        QTest::addColumn<QString>("pgpass"); // empty: the sandbox's
        QTest::addColumn<int>("port");       // 0: the company server's
        QTest::addColumn<QString>("sentence");
        QTest::addColumn<QString>("message");
        QTest::newRow("wrong role password")
            << "*:*:*:qel:wrong-password\n" << 0
            << "Serverul bazei de date a refuzat parola programului (parola rolului bazei de "
               "date, nu parola dumneavoastra). Anuntati administratorul bazei de date al firmei "
               "si spuneti-i mesajul de mai jos."
            << "password authentication failed for user \"qel\"";
        // No line for this server: nothing was sent, so nothing was refused.
        QTest::newRow("no line for the server")
            << "other.example.ro:5432:*:qel:secret\n" << 0
            << "Programul nu a gasit parola rolului qel pentru serverul bazei de date "
               "(127.0.0.1:%PORT) in fisierul de parole %PASSFILE, asa ca nu a trimis nicio "
               "parola. Fisierul trebuie sa aiba o linie 127.0.0.1:%PORT:*:qel:parola, cu numele "
               "serverului scris exact ca aici (sau * in locul lui, ca parola sa mearga la orice "
               "server). Anuntati administratorul bazei de date al firmei si spuneti-i mesajul "
               "de mai jos."
            << "connection to server at \"127.0.0.1\", port %PORT failed: fe_sendauth: no password "
               "supplied";
        QTest::newRow("nothing listening")
            << "" << 1
            << "Programul nu a putut ajunge la serverul bazei de date. Verificati legatura la "
               "retea (cablul, Wi-Fi-ul, VPN-ul) si incercati din nou; daca celelalte programe ale "
               "firmei merg, anuntati administratorul bazei de date si spuneti-i mesajul de mai "
               "jos."
            << "connection to server at \"127.0.0.1\", port 1 failed: Connection refused";
    }
    void connectionErrorsShowOneLine()
    {
        QFETCH(QString, pgpass);
        QFETCH(int, port);
        QFETCH(QString, sentence);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QByteArray saved = qgetenv("PGPASSFILE");
        if (!pgpass.isEmpty()) {
            QFile f(dir.filePath("pgpass"));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(pgpass.toUtf8());
            f.close();
            // libpq skips a password file that others can read, so the file is made readable by
            // its owner only.
            f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            qputenv("PGPASSFILE", f.fileName().toLocal8Bit());
        }
        auto con = company();
        if (port)
            con->setPort(port);
        const QString got = messageOf([&] { con->open(); });
        // PGPASSFILE is put back before the compare, so a mismatch cannot leave the temporary file
        // in place for later tests.
        qputenv("PGPASSFILE", saved);
        const QString usedPort = QString::number(port ? port : sandbox::company().port);
        // The port and path are known only at run time and are put into the expected text here.
        sentence.replace("%PORT", usedPort).replace("%PASSFILE", dir.filePath("pgpass"));
        message.replace("%PORT", usedPort);
        QCOMPARE(got, sentence + "\n" + message);
    }

    // libpq would end a text parameter at the NUL and send a shorter value.
    void aValueHoldingNulIsRefusedBeforeAnythingIsSent_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("write");
        // A one-character string holding only U+0000.
        const QString nul(QChar(0));
        QTest::newRow("read, at the end") << "demo" + nul + "more" << false;
        QTest::newRow("read, alone") << nul << false;
        QTest::newRow("write, in the middle") << "Ion" + nul + "Popescu" << true;
        QTest::newRow("write, at the start") << nul + "x" << true;
    }
    void aValueHoldingNulIsRefusedBeforeAnythingIsSent()
    {
        QFETCH(QString, value);
        QFETCH(bool, write);
        auto con = company();
        con->open();
        // The log gathers the statements the server receives from here on; an empty list proves
        // the refusal came before anything was sent.
        sandbox::StatementLog log(m_db);
        const QString message = messageOf([&] {
            if (write)
                con->writeOneRow("update narrow set a = a where a = $1::int and $2::text <> ''",
                                 {Value(1), Value(value)});
            else
                con->query("select $1::text", {Value(value)});
        });
        QCOMPARE(message, QString("Valoarea introdusa contine caracterul NUL (cod 0), care nu poate "
                                  "fi trimis bazei de date. Stergeti-l si incercati din nou."));
        QCOMPARE(log.statements(), QStringList());
        // Bytes may hold anything.
        const QByteArray bytes("a\0b", 3);
        // A byte value holding a NUL travels as binary and arrives whole: length 3.
        QCOMPARE(con->query("select length($1::bytea)", {Value(bytes)})->value(0, 0, FieldKind::Integer),
                 Value(3));
    }

    // A role or server set to another DateStyle must not turn dates into
    // text on the way in, nor be misread on the way out.
    void datesTravelWhateverTheServersDateStyle()
    {
        // A database of its own keeps the DateStyle change away from every other test.
        const QString db = sandbox::createCompanyDb("datestyle");
        // The setting applies to new sessions of role qel in this database only, so the connection
        // opened below starts in SQL, DMY.
        sandbox::exec(sandbox::company(), db,
                      QString("alter role qel in database %1 set DateStyle = 'SQL, DMY';"
                              "create table zile (id integer primary key, d date, t timestamp);"
                              "insert into zile values (1, '2024-01-31', '2024-01-31 13:14:15.123456');")
                          .arg(db));
        QCOMPARE(sandbox::rows(sandbox::company(), db, "show DateStyle")[0][0], QString("SQL, DMY"));
        Connection con("varnok_company", true);
        con.setDatabase(db);
        DataSet ds(&con, "select id, d, t from zile");
        ds.setFields({{"id", FieldKind::Integer}, {"d", FieldKind::Date}, {"t", FieldKind::Timestamp}});
        ds.open();
        QCOMPARE(ds.value("d"), Value(QDate(2024, 1, 31)));
        // Timestamp::parse returns something that must be dereferenced; the microseconds must
        // survive the round trip.
        QCOMPARE(ds.value("t"), Value(*Timestamp::parse(QString("2024-01-31 13:14:15.123456"))));

        // A session the server dropped comes back in the role's DateStyle.
        sandbox::exec(sandbox::company(), db,
                      QString("select pg_terminate_backend(pid) from pg_stat_activity "
                              "where datname = '%1' and pid <> pg_backend_pid()").arg(db));
        ds.refresh();
        QCOMPARE(ds.value("d"), Value(QDate(2024, 1, 31)));

        ds.edit();
        ds.setValue("d", Value(QDate(2024, 2, 3)));
        ds.setValue("t", Value(*Timestamp::parse(QString("2024-02-03 04:05:06.000007"))));
        ds.post();
        // to_char formats on the server regardless of DateStyle, so the stored values can be
        // checked without relying on it.
        QCOMPARE(sandbox::rows(sandbox::company(), db,
                               "select to_char(d, 'YYYY-MM-DD'), "
                               "to_char(t, 'YYYY-MM-DD HH24:MI:SS.US') from zile"),
                 (QList<QStringList>{{"2024-02-03", "2024-02-03 04:05:06.000007"}}));
    }

    void parametersAreNeverSplicedIntoTheText()
    {
        auto con = company();
        DataSet ds(con.get(), "select :p::text as v");
        // The value is shaped to close a quote and add a statement if it were pasted into the SQL
        // text.
        const QString hostile = "x'); drop table narrow; --";
        ds.params().set("p", hostile);
        ds.open();
        // The value comes back exactly as given, and the table still has its one row, so the text
        // was never run as SQL.
        QCOMPARE(ds.value("v").toString(), hostile);
        QCOMPARE(sandbox::rows(sandbox::company(), m_db, "select count(*) from narrow")[0][0],
                 QString("1"));
    }
};

// QTEST_GUILESS_MAIN runs the tests without a GUI application; the .moc include is needed because
// the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(ConnectionTest)
#include "tst_connection.moc"
