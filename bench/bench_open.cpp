// Opening the warranty list and posting edits through the data set, against
// bare libpq doing the same work in the same run; and the window's first
// "Cauta" in a fresh program, against psql copying the same statement out.
//
//   open_warranty_list(_memory)  the list's data sets opened, against bare
//                                libpq's whole result (time, heap)
//   open_window                  a fresh program's window from "Cauta" until
//                                its rows are shown, against psql's \copy of
//                                the list's statement into a file
//   gap_cauta                    the longest the event loop went unserved
//                                meanwhile (against 200 ms)
//   cauta_again_memory           the process's peak during a second "Cauta",
//                                against its peak during the first
//   picker_open, post_edits      the article picker; 1,000 edits posted
//
// The window's figures run each in a program of their own (this one, run
// again with --window), so that nothing read before helps them.
#include "bench/benchsupport.h"
#include "data/connection.h"
#include "data/dataset.h"
#include "register/u_frmArticoleCuGarantieZQ.h"
#include "register/warrantydatasets.h"
#include "register/u_frmVarnok.h"
#include "grid/gridview.h"
#include "grid/presentationmodel.h"
#include "signin/u_dmCon.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <cstring>

#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <libpq-fe.h>
#include <malloc.h>
#include <optional>
#include <vector>

namespace {
// The database scripts/bench prepared (--rows picks another size).
const char *const database =
    std::getenv("VARNOK_BENCH_DB") ? std::getenv("VARNOK_BENCH_DB") : "varnok_bench";

// Both sides of a ratio, each warmed up once (unless warm is false), then
// alternated run by run (and which goes first too), so that neither gets the
// quieter moments of a shared machine or the leftovers of the other; each
// run's time in seconds.
std::pair<std::vector<double>, std::vector<double>>
alternated(const std::function<void()> &ours, const std::function<void()> &base, int runs = 5,
           bool warm = true)
{
    auto timed = [](const std::function<void()> &f) {
        QElapsedTimer t;
        t.start();
        f();
        return t.nsecsElapsed() / 1e9;
    };
    if (warm) {
        ours();
        base();
    }
    std::vector<double> a, b;
    for (int i = 0; i < runs; ++i) {
        if (i % 2 == 0) {
            a.push_back(timed(ours));
            b.push_back(timed(base));
        } else {
            b.push_back(timed(base));
            a.push_back(timed(ours));
        }
    }
    return {a, b};
}

// This process's processor time so far, user and system, in seconds.
double processorSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + t.tv_nsec / 1e9;
}

// Bytes the heap holds: exact, unlike RSS, which keeps freed pages.
size_t heapInUse()
{
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

// The window in a fresh program: "Cauta" until the rows are shown, the
// longest the event loop went unserved meanwhile and the process's peak;
// with again, a second "Cauta" and its own peak (the kernel's high-water
// mark reset in between). Prints one line for the parent.
int windowChild(bool again)
{
    dmCon = new TdmCon;
    dmCon->conQel->setPort(0); // the service's port
    dmCon->conQel->setDatabase(QString::fromLatin1(database));
    auto *window = new TfrmVarnok;
    window->show();
    QApplication::processEvents();
    auto cauta = [&] {
        window->ButtonCautaClick();
        DataSet *list = window->data->dsEGarantii;
        const QDeadlineTimer limit(600000);
        while (list->rowCount() > 0 && window->cxGrid1->presentationModel()->rowCount() == 0
               && !limit.hasExpired())
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        window->cxGrid1->repaint();
        QApplication::processEvents();
    };
    QElapsedTimer t;
    t.start();
    const double gap = longestGapDuring(cauta);
    const double shown = t.nsecsElapsed() / 1e9;
    const long firstPeak = statusKb("VmHWM");
    long againPeak = 0;
    if (again) {
        if (FILE *f = std::fopen("/proc/self/clear_refs", "w")) {
            std::fputs("5", f); // the peak starts again from what is held now
            std::fclose(f);
        }
        cauta();
        againPeak = statusKb("VmHWM");
    }
    std::printf("window %.6f %.3f %ld %ld %d\n", shown, gap, firstPeak, againPeak,
                window->data->dsEGarantii->rowCount());
    std::fflush(stdout);
    std::_Exit(0); // the figures are out; tearing a million rows down is not measured
}

struct WindowRun
{
    double shown = 0, gap = 0, firstPeakMb = 0, againPeakMb = 0;
    int rows = 0;
};

WindowRun runWindow(const QString &self, bool again)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList args{QStringLiteral("--window")};
    if (again)
        args << QStringLiteral("--again");
    child.start(self, args);
    child.waitForFinished(-1);
    const QList<QByteArray> f = child.readAllStandardOutput().trimmed().split('\n').last().split(' ');
    if (child.exitCode() != 0 || f.size() != 6 || f[0] != "window") {
        std::fprintf(stderr, "bench_open: the window's run failed\n");
        std::exit(1);
    }
    return {f[1].toDouble(), f[2].toDouble(), f[3].toDouble() / 1024, f[4].toDouble() / 1024,
            f[5].toInt()};
}

// psql copying the statement's rows into a file, as text.
void psqlCopy(const QByteArray &sql)
{
    static const QString psql = [] {
        const QString onPath = QStandardPaths::findExecutable(QStringLiteral("psql"));
        return onPath.isEmpty() ? QStringLiteral("/usr/lib/postgresql/15/bin/psql") : onPath;
    }();
    QByteArray statement = sql.trimmed();
    while (statement.endsWith(';'))
        statement = statement.chopped(1).trimmed();
    const QString file = QDir::temp().filePath(QStringLiteral("varnok-bench-%1.copy").arg(getpid()));
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(psql, {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-v"),
                   QStringLiteral("ON_ERROR_STOP=1"),
                   QStringLiteral("service=varnok_company dbname=%1").arg(QLatin1String(database)),
                   QStringLiteral("-c"),
                   QStringLiteral("\\copy (%1) to '%2'").arg(QString::fromUtf8(statement), file)});
    p.waitForFinished(-1);
    QFile::remove(file);
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::fprintf(stderr, "bench_open: psql \\copy failed\n");
        std::exit(1);
    }
}

PGconn *bareConnection()
{
    const char *keys[] = {"service", "dbname", "client_encoding", nullptr};
    const char *values[] = {"varnok_company", database, "UTF8", nullptr};
    PGconn *conn = PQconnectdbParams(keys, values, 0);
    if (PQstatus(conn) != CONNECTION_OK) {
        std::fprintf(stderr, "%s", PQerrorMessage(conn));
        std::exit(1);
    }
    return conn;
}

// A bare fetch of the whole result that touches every cell.
size_t fetchAndTouch(PGconn *conn, const QByteArray &sql)
{
    PGresult *r = PQexec(conn, sql.constData());
    size_t sum = 0;
    for (int row = 0; row < PQntuples(r); ++row)
        for (int c = 0; c < PQnfields(r); ++c)
            sum += PQgetlength(r, row, c) + *PQgetvalue(r, row, c);
    PQclear(r);
    if (sum == 0)
        std::abort();
    return sum;
}

QString warrantyListSql()
{
    Connection con(QStringLiteral("varnok_company"), true);
    WarrantyDataSets sets(&con);
    return sets.dsEGarantii->sql();
}
} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "--window") == 0)
        return windowChild(argc > 2 && std::strcmp(argv[2], "--again") == 0);
    // Figures named on the command line run alone; none named runs all.
    const QStringList asked = app.arguments().mid(1);
    auto wanted = [&](const char *figure) {
        if (asked.isEmpty())
            return true;
        for (const QString &a : asked)
            if (QString::fromLatin1(figure).startsWith(a))
                return true;
        return false;
    };
    const QByteArray listSql = warrantyListSql().toUtf8();
    PGconn *bare = bareConnection();
    Connection con(QStringLiteral("varnok_company"), true);
    con.setDatabase(QString::fromLatin1(database));
    PGresult *counted = PQexec(bare, "select count(*) from e_garantii");
    const bool large = PQntuples(counted) == 1 && std::atol(PQgetvalue(counted, 0, 0)) > 300000;
    PQclear(counted);
    // At a million rows one read takes seconds: fewer runs, no warm-up.
    const int listRuns = large ? 3 : 5;
    std::printf("# load %.1f\n", loadAverage());

    if (wanted("open_window") || wanted("gap_cauta") || wanted("cauta_again_memory")) {
        const bool again = wanted("cauta_again_memory");
        std::vector<WindowRun> runs;
        const QString self = QCoreApplication::applicationFilePath();
        const std::vector<double> copied = alternated(
            [&] { runs.push_back(runWindow(self, again)); }, [&] { psqlCopy(listSql); },
            listRuns, !large).second;
        std::vector<double> gaps, firstPeaks, againPeaks;
        for (size_t i = large ? 0 : 1; i < runs.size(); ++i) { // the warm-up run left out
            gaps.push_back(runs[i].gap);
            firstPeaks.push_back(runs[i].firstPeakMb);
            againPeaks.push_back(runs[i].againPeakMb);
        }
        std::printf("# %d warranties in the window\n", runs.back().rows);
        // The window's own time: what the program's work (the read at its
        // floor) took, as psql takes it to copy the same rows out.
        std::vector<double> window;
        for (size_t i = large ? 0 : 1; i < runs.size(); ++i)
            window.push_back(runs[i].shown);
        if (wanted("open_window"))
            report({"open_window", "s", window, copied, 1.1});
        if (wanted("gap_cauta"))
            report({"gap_cauta", "ms", gaps, {}, 200, Figure::Target::Absolute});
        if (again)
            report({"cauta_again_memory", "MB", againPeaks, firstPeaks, 1.3});
    }

    if (wanted("open_warranty_list")) {
    size_t bareBytes = 0;
    auto bareRun = [&] {
        const size_t before = heapInUse();
        PGresult *r = PQexec(bare, listSql.constData());
        size_t sum = 0;
        for (int row = 0; row < PQntuples(r); ++row)
            for (int c = 0; c < PQnfields(r); ++c)
                sum += PQgetlength(r, row, c) + *PQgetvalue(r, row, c);
        bareBytes = heapInUse() - before; // measured while the result is still held
        PQclear(r);
        if (sum == 0)
            std::abort();
    };

    // Ours: the register's list, ready to show, details following the first row.
    size_t ourBytes = 0;
    int rows = 0;
    auto ourRun = [&] {
        const size_t before = heapInUse();
        WarrantyDataSets sets(&con);
        sets.dsEGarantii->open();
        sets.dsEGarantiiDoc->open();
        sets.dsEGarantiiExt->open();
        sets.dsEGarantiiExtDoc->open();
        rows = sets.dsEGarantii->rowCount();
        ourBytes = heapInUse() - before;
    };
    const auto [ourTime, bareTime] = alternated(ourRun, bareRun, listRuns, !large);
    std::printf("# %d warranties\n", rows);
    report({"open_warranty_list", "s", ourTime, bareTime, 1.1});
    report({"open_warranty_list_memory", "MB", {ourBytes / 1048576.0}, {bareBytes / 1048576.0}, 0.5});
    }

    if (wanted("picker_open")) {
        // The picker's first showing and a re-read, against two bare fetches.
        dmCon = new TdmCon;
        dmCon->conQel->setPort(0); // the service's port, not the module's default
        dmCon->conQel->setDatabase(QString::fromLatin1(database));
        auto *picker = new TfrmArticoleCuGarantieZQ;
        const QByteArray pickerSql = picker->dsArtCuGarantieZQ->sql().toUtf8();
        const auto [ourPicker, barePicker] = alternated(
            [&] {
                picker->dsArtCuGarantieZQ->close();
                picker->show(); // opens
                picker->hide();
                picker->show(); // re-reads
                picker->hide();
            },
            [&] {
                for (int i = 0; i < 2; ++i)
                    fetchAndTouch(bare, pickerSql);
            },
            3);
        std::printf("# %d units offered\n", picker->dsArtCuGarantieZQ->rowCount());
        report({"picker_open", "s", ourPicker, barePicker, 1.2});
        delete picker;
        delete dmCon;
    }

    if (!wanted("post_edits")) {
        PQfinish(bare);
        return 0;
    }

    // Posting 1,000 single-column edits. The baseline sends what one edit
    // needs, as the program does, in as many round trips: BEGIN with the
    // transaction's id (asked about should the commit go unanswered), the
    // UPDATE that changes the column only while it holds the value read
    // (another clerk's change is not overwritten), results in binary, then
    // COMMIT.
    const int edits = 1000;
    PGresult *keys = PQexec(bare, "select articol, obs_garantie from e_garantii order by articol "
                                  "limit 1000");
    std::vector<QByteArray> articles;
    std::vector<std::optional<QByteArray>> held;
    for (int i = 0; i < PQntuples(keys); ++i) {
        articles.emplace_back(PQgetvalue(keys, i, 0));
        held.push_back(PQgetisnull(keys, i, 1) ? std::nullopt
                                               : std::optional<QByteArray>(PQgetvalue(keys, i, 1)));
    }
    PQclear(keys);
    int round = 0;
    auto bareRun = [&] {
        ++round;
        for (int i = 0; i < edits; ++i) {
            const QByteArray value = "bench " + QByteArray::number(round) + "/" + QByteArray::number(i);
            const char *params[] = {value.constData(), articles[size_t(i)].constData(),
                                    held[size_t(i)] ? held[size_t(i)]->constData() : nullptr};
            PGresult *begun = PQexec(bare, "begin; select txid_current()");
            if (PQntuples(begun) != 1)
                std::abort();
            PQclear(begun);
            PGresult *updated = PQexecParams(bare,
                                             "update e_garantii set obs_garantie = $1 where articol = $2 "
                                             "and obs_garantie is not distinct from $3",
                                             3, nullptr, params, nullptr, nullptr, 1);
            if (std::strcmp(PQcmdTuples(updated), "1") != 0)
                std::abort();
            PQclear(updated);
            PQclear(PQexec(bare, "commit"));
            held[size_t(i)] = value;
        }
    };

    // Its own thousand rows: repeated updates leave dead row versions behind,
    // which would slow whichever side came second on shared rows.
    DataSet ds(&con, QStringLiteral("select * from e_garantii order by articol offset 1000 limit 1000"));
    ds.open();
    auto ourRun = [&] {
        ++round;
        ds.moveTo(0);
        for (int i = 0; i < edits; ++i) {
            ds.moveTo(i);
            ds.edit();
            ds.setValue(QStringLiteral("obs_garantie"),
                        Value(QStringLiteral("bench %1/%2").arg(round).arg(i)));
            ds.post();
        }
    };
    // The program's own processor time beside the clock's: on a loaded
    // machine the round trips' waits for a processor swamp the difference.
    std::vector<double> ourCpu, bareCpu;
    auto onProcessor = [](std::vector<double> &into, const std::function<void()> &f) {
        return [&into, f] {
            const double before = processorSeconds();
            f();
            into.push_back(processorSeconds() - before);
        };
    };
    const auto [ourEdits, bareEdits] =
        alternated(onProcessor(ourCpu, ourRun), onProcessor(bareCpu, bareRun), 5);
    ourCpu.erase(ourCpu.begin()); // the warm-up runs
    bareCpu.erase(bareCpu.begin());
    std::printf("# post_edits on the processor: ours %.3fs, baseline %.3fs (medians)\n",
                median(ourCpu), median(bareCpu));
    report({"post_edits", "s", ourEdits, bareEdits, 1.15});
    PQfinish(bare);
    return 0;
}
