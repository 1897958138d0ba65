// The grid over the warranty list (or, without the benchmark database,
// 100,000 warranty-like rows in memory): a filter-row keystroke on a column
// already read (filter_row) and on a fresh one (filter_row_cold), sorting by
// a date (sort) and, the first time, by a text column (sort_text), grouping
// by town (group) and, the first time, by a text column (group_text), and
// the heap the grid adds over its data set (grid_memory), and typing into the
// find bar (find_panel: the fourth character of a word; find_panel_first: the
// first character, every distinct text looked at) set against the filter
// row's own keystroke (filter_row) on the same rows. Each other timing is set
// against Qt's QSortFilterProxyModel over the same DataSetModel doing the
// same work: the whole text matched without regard to case, sorted by the
// same comparison. Both sides alternate run by run; medians are reported.
// Targets in ms are absolute: 60 ms at about 100,000 rows, 150 ms (keystroke)
// and 300 ms (sort, group) at a million.
//
// find_first_use is the find bar's first character on a fresh grid, the
// bar opened with Ctrl+F and everything it reads included, against the
// filter row's first keystroke (filter_row_cold's work). find_memory is what
// the open find adds to the heap, against the data set's own (target a
// quarter); find_memory_closed what stays once the bar is closed. grid_memory
// is the grid filtered, sorted, grouped and searched, against the stock
// proxy's own memory doing the same filter, sort and whole-row search.
// gap_<action> is the longest the event loop went unserved (a 5 ms timer's
// ticks) during the action on a fresh grid, against the 200 ms the user may
// wait without the progress window.
//
//   bench_grid [figure...]   figures: grid_memory, filter_row, filter_row_cold,
//                            sort, sort_text, group, group_text, find_panel,
//                            find_panel_first, find_first_use, find_memory, gaps
//   VARNOK_BENCH_GRID_ROWS   rows without the database (100000 by default)
//
// Memory is the heap in use (mallinfo2, small and mapped blocks), which does
// not depend on what the allocator keeps cached.

#include "bench/benchsupport.h"
#include "data/dataset.h"
#include "data/connection.h"
#include "data/datasetmodel.h"
#include "register/warrantydatasets.h"
#include "grid/gridview.h"
#include "grid/findbar.h"
#include "grid/presentationmodel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSortFilterProxyModel>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <malloc.h>
#include <vector>

namespace {

const char *const towns[] = {
    "Bucuresti", "Cluj-Napoca", "Cluj", "Timisoara", "Iasi", "Constanta", "Craiova", "Brasov",
    "Galati", "Ploiesti", "Oradea", "Braila", "Arad", "Pitesti", "Sibiu", "Bacau", "Targu Mures",
    "Baia Mare", "Buzau", "Botosani", "Satu Mare", "Ramnicu Valcea", "Drobeta-Turnu Severin",
    "Suceava", "Piatra Neamt", "Targu Jiu", "Targoviste", "Focsani", "Bistrita", "Tulcea",
    "Resita", "Slatina", "Calarasi", "Alba Iulia", "Giurgiu", "Deva", "Hunedoara", "Zalau",
    "Sfantu Gheorghe", "Barlad"};
const char *const words[] = {"garantie", "extinsa", "client", "factura", "serie", "produs",
                             "verificat", "reparat", "inlocuit", "depozit", "livrare", "service"};

// Every block in use, the large ones the allocator maps apart included;
// not what it keeps cached.
size_t heapInUse()
{
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

void fill(DataSet &ds, int rows)
{
    ds.setFields({{"articol", FieldKind::Text, 30},
                  {"serie", FieldKind::Text, 40},
                  {"client", FieldKind::Text, 100},
                  {"localitate", FieldKind::Text, 60},
                  {"data_garantie", FieldKind::Date},
                  {"data_factura", FieldKind::Date},
                  {"nr_garantie", FieldKind::Integer},
                  {"valoare", FieldKind::Float},
                  {"activ", FieldKind::Boolean},
                  {"obs", FieldKind::Memo},
                  {"data_ins", FieldKind::Timestamp},
                  {"utilizator", FieldKind::Text, 30}});
    ds.open();
    QRandomGenerator rng(42);
    const QDate base(2019, 1, 1);
    for (int r = 0; r < rows; ++r) {
        ds.append();
        ds.setValue(0, Value(QStringLiteral("ART%1").arg(rng.bounded(20000), 6, 10, QChar('0'))));
        ds.setValue(1, Value(QStringLiteral("SN-%1-%2").arg(rng.bounded(1000000)).arg(r)));
        ds.setValue(2, Value(QStringLiteral("Client %1 SRL").arg(rng.bounded(5000))));
        ds.setValue(3, Value(QString::fromLatin1(towns[rng.bounded(int(std::size(towns)))])));
        const QDate d = base.addDays(rng.bounded(5 * 365));
        ds.setValue(4, Value(d));
        ds.setValue(5, Value(d.addDays(-rng.bounded(30))));
        ds.setValue(6, Value(qint32(r + 1)));
        ds.setValue(7, Value(rng.bounded(10000.0)));
        ds.setValue(8, Value(rng.bounded(2) == 1));
        QString memo;
        for (int w = 0, n = rng.bounded(12); w < n; ++w)
            memo += QString::fromLatin1(words[rng.bounded(int(std::size(words)))]) + u' ';
        ds.setValue(9, memo.isEmpty() ? Value() : Value(memo.trimmed()));
        ds.setValue(10, Value(Timestamp::fromParts(d, QTime(rng.bounded(24), rng.bounded(60),
                                                            rng.bounded(60)),
                                                   rng.bounded(1000000))));
        ds.setValue(11, Value(QStringLiteral("user%1").arg(rng.bounded(40))));
        ds.post();
    }
    ds.first();
}

void print(const char *name, double ours, double baseline, const char *unit, const QString &target)
{
    std::printf("bench %s: ours=%.1f%s baseline=%.1f%s ratio=%.3f target=%s\n", name, ours, unit,
                baseline, unit, ours / baseline, qPrintable(target));
    std::fflush(stdout);
}

// Both sides of a ratio, alternated run by run so that neither gets the
// quieter moments of a shared machine; the medians are compared.
// prepare* run before each timed run, untimed.
std::pair<double, double> alternated(int runs, const std::function<void(int)> &ours,
                                     const std::function<void(int)> &base,
                                     const std::function<void()> &prepareOurs = {},
                                     const std::function<void()> &prepareBase = {})
{
    std::vector<double> a, b;
    // For profiling one side: VARNOK_BENCH_OURS_ONLY leaves the baseline out.
    static const bool oursOnly = qEnvironmentVariableIsSet("VARNOK_BENCH_OURS_ONLY");
    auto timed = [](const std::function<void(int)> &run, int i) {
        QElapsedTimer t;
        t.start();
        run(i);
        return t.nsecsElapsed() / 1e6;
    };
    for (int i = 0; i < runs; ++i) {
        if (prepareOurs)
            prepareOurs();
        a.push_back(timed(ours, i));
        if (oursOnly) {
            b.push_back(1);
            continue;
        }
        if (prepareBase)
            prepareBase();
        b.push_back(timed(base, i));
    }
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    return {a[a.size() / 2], b[b.size() / 2]};
}

std::unique_ptr<GridView> newGrid(DataSet &ds)
{
    auto grid = std::make_unique<GridView>();
    grid->setDataSet(&ds);
    grid->setFilterRowVisible(true);
    grid->setGroupByBoxVisible(true);
    grid->setPositionPanelVisible(true);
    grid->resize(1200, 600);
    grid->show();
    QApplication::processEvents();
    return grid;
}

// The proxy maps its rows only when first asked; ask, as a view would.
void settle(QSortFilterProxyModel &proxy)
{
    if (proxy.rowCount() < 0)
        std::abort();
}

// The stock proxy doing what the filter row does: the whole display text,
// letter case ignored.
void exactFilter(QSortFilterProxyModel &proxy, const QString &text)
{
    proxy.setFilterRegularExpression(QRegularExpression(
        QRegularExpression::anchoredPattern(QRegularExpression::escape(text)),
        QRegularExpression::CaseInsensitiveOption));
    settle(proxy);
}

std::unique_ptr<QSortFilterProxyModel> newProxy(DataSetModel *source, int filterColumn)
{
    auto proxy = std::make_unique<QSortFilterProxyModel>();
    proxy->setSourceModel(source);
    proxy->setFilterKeyColumn(filterColumn);
    // The grid's comparison on screen: values, texts without regard to case.
    proxy->setSortRole(Qt::EditRole);
    proxy->setSortCaseSensitivity(Qt::CaseInsensitive);
    return proxy;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStringList figures = app.arguments().mid(1);
    if (figures.isEmpty())
        figures = {"grid_memory", "filter_row", "filter_row_cold", "sort", "sort_text", "group",
                   "group_text", "find_panel", "find_panel_first", "find_first_use",
                   "find_memory", "gaps"};
    const int rows = qEnvironmentVariableIntValue("VARNOK_BENCH_GRID_ROWS") > 0
                         ? qEnvironmentVariableIntValue("VARNOK_BENCH_GRID_ROWS")
                         : 100000;
    int runs = 7;

    // With the benchmark database: the real warranty list. Without: an
    // in-memory data set filled with warranty-like rows.
    const QByteArray database = qgetenv("VARNOK_BENCH_DB");
    std::unique_ptr<Connection> connection;
    std::unique_ptr<WarrantyDataSets> sets;
    std::unique_ptr<DataSet> local;
    const size_t heapStart = heapInUse();
    if (!database.isEmpty()) {
        connection = std::make_unique<Connection>(QStringLiteral("varnok_company"), true);
        connection->setDatabase(QString::fromLatin1(database));
        sets = std::make_unique<WarrantyDataSets>(connection.get());
        sets->dsEGarantii->open();
    } else {
        local = std::make_unique<DataSet>(nullptr, QString());
        fill(*local, rows);
    }
    DataSet &ds = sets ? *sets->dsEGarantii : *local;
    const QString townName = sets ? QStringLiteral("client_localitate") : QStringLiteral("localitate");
    const QString textName = sets ? QStringLiteral("client_proprietar") : QStringLiteral("client");
    const size_t dataSetBytes = heapInUse() - heapStart;
    std::printf("# %d rows%s\n", ds.rowCount(), sets ? " of the warranty list" : "");
    // What the grid should take at most, whatever the machine.
    const bool large = ds.rowCount() > 200000;
    const QString keystrokeTarget = large ? "150ms" : "60ms";
    const QString orderTarget = large ? "300ms" : "60ms";
    const QString findTarget = large ? "1000ms" : "60ms";
    if (large)
        runs = 3; // the proxy takes seconds per run at a million rows

    // Qt's one-time costs (styles, fonts) are not the grid's.
    newGrid(ds).reset();

    const int town = ds.fieldIndex(townName);
    const int text = ds.fieldIndex(textName);
    const int date = ds.fieldIndex("data_garantie");
    const QStringList typed = {"Cluj", "Brasov", "Iasi", "Sibiu", "Arad", "Deva", "Zalau", "Buzau"};

    if (figures.contains("grid_memory")) {
        // The grid in use: filtered, sorted by date, grouped by town and
        // searched; every block counted, the large ones the allocator maps
        // apart too. The stock proxy does the same filter, sort and search
        // over every column (it cannot group).
        const size_t before = heapInUse();
        auto grid = newGrid(ds);
        grid->setFilterRowText(townName, "%a%");
        grid->sortBy("data_garantie");
        grid->groupBy({townName});
        grid->expandAll();
        grid->showFindBar();
        grid->setFindText(QStringLiteral("e"));
        app.processEvents();
        const double ours = double(heapInUse() - before) / (1024.0 * 1024.0);
        grid.reset();
        app.processEvents();
        const size_t proxyBefore = heapInUse();
        {
            DataSetModel source(&ds);
            QSortFilterProxyModel byTown;
            byTown.setSourceModel(&source);
            byTown.setFilterKeyColumn(town);
            byTown.setFilterRegularExpression(QRegularExpression(
                QStringLiteral("^.*a.*$"), QRegularExpression::CaseInsensitiveOption));
            QSortFilterProxyModel search;
            search.setSourceModel(&byTown);
            search.setFilterKeyColumn(-1);
            search.setFilterRegularExpression(
                QRegularExpression(QStringLiteral("e"), QRegularExpression::CaseInsensitiveOption));
            search.sort(date);
            settle(search);
            const double base = double(heapInUse() - proxyBefore) / (1024.0 * 1024.0);
            print("grid_memory", ours, base, "MB", "1");
        }
    }
    if (figures.contains("find_memory")) {
        // What the open find holds, against the data set's own memory, and
        // what stays once the bar is closed.
        auto finder = newGrid(ds);
        const size_t before = heapInUse();
        finder->showFindBar();
        finder->setFindText(QStringLiteral("s"));
        finder->setFindText(QStringLiteral("si"));
        app.processEvents();
        const double open = double(heapInUse() - before) / (1024.0 * 1024.0);
        finder->findBar()->close();
        app.processEvents();
        const double closed = (double(heapInUse()) - double(before)) / (1024.0 * 1024.0);
        const double base = double(dataSetBytes) / (1024.0 * 1024.0);
        print("find_memory", open, base, "MB", "0.25");
        print("find_memory_closed", std::max(closed, 0.0), base, "MB", "0.01");
    }
    auto grid = newGrid(ds);
    auto plain = std::make_unique<DataSetModel>(&ds);
    auto proxy = newProxy(plain.get(), town);

    if (figures.contains("filter_row")) {
        // Warm: the column has been filtered before.
        grid->setFilterRowText(townName, typed[0]);
        exactFilter(*proxy, typed[0]);
        const auto [ours, base] = alternated(
            runs, [&](int i) { grid->setFilterRowText(townName, typed[(i + 1) % typed.size()]); },
            [&](int i) { exactFilter(*proxy, typed[(i + 1) % typed.size()]); });
        grid->setFilterRowText(townName, QString());
        exactFilter(*proxy, QString());
        print("filter_row", ours, base, "ms", "0.5");
    }
    if (figures.contains("filter_row_cold")) {
        // The first keystroke on a column nothing has read yet.
        std::unique_ptr<GridView> fresh;
        std::unique_ptr<QSortFilterProxyModel> freshProxy;
        const auto [ours, base] = alternated(
            runs, [&](int i) { fresh->setFilterRowText(townName, typed[i % typed.size()]); },
            [&](int i) { exactFilter(*freshProxy, typed[i % typed.size()]); },
            [&] { fresh.reset(); fresh = newGrid(ds); },
            [&] { freshProxy.reset(); freshProxy = newProxy(plain.get(), town); });
        print("filter_row_cold", ours, base, "ms", keystrokeTarget);
    }
    if (figures.contains("sort")) {
        // Warm, by a date column: the grid has read the column before; the
        // proxy keeps nothing between sorts but its mapping, so each run
        // gives it a fresh one.
        grid->sortBy("data_garantie");
        std::unique_ptr<QSortFilterProxyModel> freshProxy;
        const auto [ours, base] = alternated(
            runs,
            [&](int i) {
                grid->sortBy("data_garantie", i % 2 ? Qt::AscendingOrder : Qt::DescendingOrder);
            },
            [&](int i) {
                freshProxy->sort(date, i % 2 ? Qt::AscendingOrder : Qt::DescendingOrder);
                settle(*freshProxy);
            },
            {}, [&] { freshProxy.reset(); freshProxy = newProxy(plain.get(), town); });
        grid->sortBy(QString());
        proxy->sort(-1);
        settle(*proxy);
        print("sort", ours, base, "ms", "0.5");
    }
    if (figures.contains("sort_text")) {
        // The first sort by a text column, compared as on screen.
        std::unique_ptr<GridView> fresh;
        std::unique_ptr<QSortFilterProxyModel> freshProxy;
        const auto [ours, base] = alternated(
            runs, [&](int) { fresh->sortBy(textName); }, [&](int) {
                freshProxy->sort(text);
                settle(*freshProxy);
            },
            [&] { fresh.reset(); fresh = newGrid(ds); },
            [&] { freshProxy.reset(); freshProxy = newProxy(plain.get(), town); });
        print("sort_text", ours, base, "ms", orderTarget);
    }
    if (figures.contains("group")) {
        // Warm, by town; the baseline sorts by the same column, which is
        // what a grouping costs at least.
        grid->groupBy({townName});
        std::unique_ptr<QSortFilterProxyModel> freshProxy;
        const auto [ours, base] = alternated(
            runs, [&](int) { grid->groupBy({townName}); },
            [&](int) {
                freshProxy->sort(town);
                settle(*freshProxy);
            },
            [&] { grid->groupBy({}); },
            [&] { freshProxy.reset(); freshProxy = newProxy(plain.get(), town); });
        grid->groupBy({});
        print("group", ours, base, "ms", orderTarget);
    }
    if (figures.contains("group_text")) {
        // The first grouping by a text column.
        std::unique_ptr<GridView> fresh;
        std::unique_ptr<QSortFilterProxyModel> freshProxy;
        const auto [ours, base] = alternated(
            runs, [&](int) { fresh->groupBy({textName}); }, [&](int) {
                freshProxy->sort(text);
                settle(*freshProxy);
            },
            [&] { fresh.reset(); fresh = newGrid(ds); },
            [&] { freshProxy.reset(); freshProxy = newProxy(plain.get(), town); });
        print("group_text", ours, base, "ms", orderTarget);
    }
    if (figures.contains("find_panel") || figures.contains("find_panel_first")) {
        // Against the filter row's keystroke on a column read before, over
        // the same rows; the find bar has been used before, so its columns
        // are read too (the first use pays once for every shown column).
        const QStringList words = {"sibi", "cluj", "iasi", "arad", "deva", "buza", "zala", "bras"};
        auto finder = newGrid(ds);
        {
            QElapsedTimer first;
            first.start();
            finder->setFindText(QStringLiteral("x"));
            std::printf("# find bar's first use (every shown column read): %.1f ms\n",
                        first.nsecsElapsed() / 1e6);
        }
        finder->setFindText(QString());
        grid->setFilterRowText(townName, typed[0]);
        auto keystroke = [&](int i) {
            grid->setFilterRowText(townName, typed[(i + 1) % typed.size()]);
        };
        if (figures.contains("find_panel")) {
            int prepared = 0;
            const auto [ours, base] = alternated(
                runs, [&](int i) { finder->setFindText(words[i % words.size()]); }, keystroke,
                [&] { finder->setFindText(words[prepared++ % words.size()].left(3)); });
            print("find_panel", ours, base, "ms", "3 and under 100ms");
        }
        if (figures.contains("find_panel_first")) {
            const auto [ours, base] = alternated(
                runs, [&](int i) { finder->setFindText(words[i % words.size()].left(1)); },
                keystroke, [&] { finder->setFindText(QString()); });
            print("find_panel_first", ours, base, "ms", "3 and under 100ms");
        }
        grid->setFilterRowText(townName, QString());
    }
    if (figures.contains("find_first_use")) {
        // Ctrl+F and the first character on a fresh grid, until the rows
        // show, against the filter row's first keystroke on a fresh grid.
        std::unique_ptr<GridView> fresh;
        std::unique_ptr<GridView> freshFilter;
        const QStringList letters = {"s", "c", "a", "m"};
        const auto [ours, base] = alternated(
            runs,
            [&](int i) {
                fresh->showFindBar(); // what Ctrl+F does
                QTest::keyClicks(fresh->findBar()->editor(), letters[i % letters.size()]);
                app.processEvents();
            },
            [&](int i) {
                freshFilter->setFilterRowText(townName, typed[i % typed.size()]);
                app.processEvents();
            },
            [&] {
                fresh.reset();
                fresh = newGrid(ds);
            },
            [&] { freshFilter.reset(); freshFilter = newGrid(ds); });
        print("find_first_use", ours, base, "ms", findTarget);
    }
    if (figures.contains("gaps")) {
        // The longest the event loop went unserved while the user's action
        // ran on a fresh grid.
        auto gapDuring = [&](const std::function<void(GridView &)> &action) {
            auto g = newGrid(ds);
            return longestGapDuring([&] { action(*g); });
        };
        const std::vector<std::pair<const char *, std::function<void(GridView &)>>> actions = {
            {"gap_find", [](GridView &g) { g.showFindBar(); g.setFindText(QStringLiteral("zq")); }},
            {"gap_filter", [&](GridView &g) { g.setFilterRowText(textName, QStringLiteral("%ion%")); }},
            {"gap_sort", [&](GridView &g) { g.sortBy(textName); }},
            {"gap_group", [&](GridView &g) { g.groupBy({textName}); }},
        };
        for (const auto &[name, action] : actions) {
            std::vector<double> gaps;
            for (int i = 0; i < runs; ++i)
                gaps.push_back(gapDuring(action));
            std::sort(gaps.begin(), gaps.end());
            print(name, gaps[gaps.size() / 2], 200.0, "ms", "1");
        }
    }
    return 0;
}
