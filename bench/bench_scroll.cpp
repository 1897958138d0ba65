// Holding Down in the warranty list: 200 steps over warranties that each
// hold three documents of 5 MB, against the same steps over warranties
// without documents, until the details show the row where the steps end.
#include "bench/benchsupport.h"
#include "data/connection.h"
#include "data/dataset.h"
#include "grid/gridview.h"
#include "grid/recordactions.h"
#include "register/warrantydatasets.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTreeView>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <libpq-fe.h>
#include <vector>

namespace {
// Both the raw libpq connections and the Connection used by the grid take this name, so the rows
// made in prepare are the ones the grid reads and removePrepared deletes.
const char *const database =
    std::getenv("VARNOK_BENCH_DB") ? std::getenv("VARNOK_BENCH_DB") : "varnok_bench";
constexpr int steps = 200;

// Any status other than command OK or tuples OK prints the server's message and ends the whole
// process with exit code 1, so a run never goes on against a half-prepared database.
void bareExec(PGconn *conn, const char *sql)
{
    PGresult *r = PQexec(conn, sql);
    if (PQresultStatus(r) != PGRES_COMMAND_OK && PQresultStatus(r) != PGRES_TUPLES_OK) {
        std::fprintf(stderr, "bench_scroll: %s", PQerrorMessage(conn));
        std::exit(1);
    }
    PQclear(r);
}

PGconn *benchConnection()
{
    // The service entry supplies the rest of the connection settings; dbname and client_encoding
    // given here override it, and expand_dbname 0 keeps dbname from being read as a connection
    // string.
    const char *keys[] = {"service", "dbname", "client_encoding", nullptr};
    const char *values[] = {"varnok_company", database, "UTF8", nullptr};
    PGconn *conn = PQconnectdbParams(keys, values, 0);
    if (PQstatus(conn) != CONNECTION_OK) {
        std::fprintf(stderr, "bench_scroll: %s", PQerrorMessage(conn));
        std::exit(1);
    }
    return conn;
}

// The warranties stepped over, made for the run (the documents compress
// well on disk, not on the wire) and removed after it, so that the other
// figures see the benchmark database as it was made.
void prepare()
{
    PGconn *conn = benchConnection();
    // The do block inserts only when BSCROLL-N-0001 is absent, so a run that died before
    // removePrepared does not insert duplicates. generate_series 1..201 times {D, N} makes 402
    // articles, BSCROLL-D-0001..0201 and BSCROLL-N-0001..0201, so 200 Down steps from the first
    // row land on 0201. Each D article gets three documents of a 32-character md5 repeated 163840
    // times, 5,242,880 bytes each.
    bareExec(conn,
             "do $$ begin if not exists (select 1 from articol where articol = 'BSCROLL-N-0001') "
             "then "
             "insert into articol (articol, producator) select 'BSCROLL-' || k || '-' || "
             "lpad(i::text, 4, '0'), 'BENCH' from generate_series(1, 201) i, "
             "unnest(array['D', 'N']) k; "
             "insert into e_garantii (articol, data_garantie) select articol, date '2099-01-01' "
             "from articol where articol like 'BSCROLL-%'; "
             "insert into e_garantii_doc (articol, nume_doc, extensie_doc, continut_doc) "
             "select a.articol, 'doc' || n, 'bin', convert_to(repeat(md5(a.articol || n), "
             "163840), 'UTF8') from articol a, generate_series(1, 3) n "
             "where a.articol like 'BSCROLL-D-%'; "
             "end if; end $$");
    PQfinish(conn);
}

void removePrepared()
{
    PGconn *conn = benchConnection();
    // Deletes documents, then warranties, then articles: the reverse of the order prepare inserted
    // them.
    bareExec(conn, "delete from e_garantii_doc where articol like 'BSCROLL-%'; "
                   "delete from e_garantii where articol like 'BSCROLL-%'; "
                   "delete from articol where articol like 'BSCROLL-%';");
    PQfinish(conn);
}

} // namespace

int main(int argc, char **argv)
{
    // With no display and no platform chosen, the offscreen platform lets the benchmark run
    // headless.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Arguments after the program name filter the figures: none runs this one, as does any
    // argument that is a prefix of scroll_details (e.g. "scroll"); anything else returns 0 before
    // the database is touched.
    const QStringList asked = app.arguments().mid(1);
    if (!asked.isEmpty() && !std::any_of(asked.begin(), asked.end(), [](const QString &a) {
            return QStringLiteral("scroll_details").startsWith(a);
        }))
        return 0;
    prepare();
    Connection con(QStringLiteral("varnok_company"), true);
    con.setDatabase(QString::fromLatin1(database));
    WarrantyDataSets sets(&con);
    GridView grid;
    grid.setDataSet(sets.dsEGarantii);
    grid.resize(1000, 400);
    grid.show();
    for (DataSet *ds : {sets.dsEGarantii, sets.dsEGarantiiDoc, sets.dsEGarantiiExt,
                        sets.dsEGarantiiExtDoc})
        ds->open();

    // From the first of the kind, steps as fast as the key repeats arrive,
    // until the documents are those of the row where they stop.
    auto run = [&](const char *kind) {
        grid.setFilterRowText(QStringLiteral("articol"), QStringLiteral("BSCROLL-%1-%").arg(kind));
        grid.recordActions()->moveFirst();
        // The timer is invalid on the first pass, so the loop always runs at least once and starts
        // it then; events are served for twice the follow pause so that the details of the first
        // row settle before the timing starts.
        for (QElapsedTimer pause; !pause.isValid() || pause.elapsed() < Navigation::followPauseMs * 2;) {
            if (!pause.isValid())
                pause.start();
            QCoreApplication::processEvents();
        }
        grid.view()->setFocus();
        QElapsedTimer t;
        t.start();
        // Each step sends a press and a release straight to the view and serves events once, as
        // fast as auto-repeat would deliver them.
        for (int i = 0; i < steps; ++i) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_Down, Qt::NoModifier);
            QApplication::sendEvent(grid.view(), &press);
            QApplication::sendEvent(grid.view(), &release);
            QCoreApplication::processEvents();
        }
        // The timing includes the wait until the documents data set's articol parameter equals the
        // master's current row, i.e. until the details have followed to where the steps stopped.
        const Value stopped = sets.dsEGarantii->value(QStringLiteral("articol"));
        while (sets.dsEGarantiiDoc->params().value(QStringLiteral("articol")) != stopped)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const double seconds = t.nsecsElapsed() / 1e9;
        // D rows must show three documents and N rows none; otherwise the run aborts rather than
        // report a time for details that never loaded.
        if (sets.dsEGarantiiDoc->rowCount() != (kind[0] == 'D' ? 3 : 0))
            std::abort();
        return seconds;
    };
    // One run of each kind, discarded, warms caches and connections.
    run("D");
    run("N");
    std::vector<double> ours, base;
    // Five measured pairs alternate which kind goes first (D then N on even i, N then D on odd),
    // so that an order effect falls on both sides.
    for (int i = 0; i < 5; ++i) {
        if (i % 2 == 0) {
            ours.push_back(run("D"));
            base.push_back(run("N"));
        } else {
            base.push_back(run("N"));
            ours.push_back(run("D"));
        }
    }
    // The D runs are ours and the N runs the baseline, judged as a ratio of medians against 1.5.
    report({"scroll_details", "s", ours, base, 1.5});
    for (DataSet *ds : {sets.dsEGarantiiExtDoc, sets.dsEGarantiiExt, sets.dsEGarantiiDoc,
                        sets.dsEGarantii})
        ds->close();
    con.close();
    removePrepared();
    return 0;
}
