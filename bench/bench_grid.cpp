// The grid over the warranty list (or, without the benchmark database,
// 100,000 warranty-like rows in memory), each figure at its typical case and
// at its worst realistic one (_unique: a column of invoice numbers, nearly
// every text different; _rare: a letter few texts hold):
// a filter-row keystroke on a column already read (filter_row) and on a fresh
// one (filter_row_cold, filter_row_cold_unique), sorting by a date (sort) and,
// the first time, by a text column (sort_text, sort_text_unique), grouping by
// town (group) and, the first time, by a text column (group_text,
// group_text_unique), and the heap the grid adds over its data set
// (grid_memory). Each timing's target is absolute: 60 ms at about 100,000
// rows, 150 ms (keystroke) and 300 ms (sort, group) at a million; Qt's
// QSortFilterProxyModel over the same DataSetModel doing the same work (the
// whole text matched without regard to case, sorted by the same comparison)
// is printed beside it. Both sides alternate run by run; medians are
// reported, with the spread of ours.
//
// Typing into the find bar (find_panel: the fourth character of a word;
// find_panel_first: the first character; find_panel_first_rare: "x") is set
// against the filter row's own keystroke on the same rows (at most 3x, and
// under 100 ms, 500 ms at a million). find_first_use (_rare) is the find
// bar's first character on a fresh grid, the bar opened with Ctrl+F and
// everything it reads included, against the filter row's first keystroke
// (target 60 ms, 500 ms at a million). find_memory is what the open find
// adds to the heap once typing has paused, against the data set's own
// (target a quarter);
// find_memory_closed what stays once the bar is closed. grid_memory is the
// grid filtered, sorted, grouped and searched, against the stock proxy's own
// memory doing the same filter, sort and whole-row search; grid_memory_shown
// against that proxy shown in a stock tree view of the grid's size. gap_<action> is
// the longest the event loop went unserved (a 5 ms timer's ticks) during the
// action on a fresh grid, against the 200 ms the user may wait without the
// progress window.
//
//   bench_grid [figure...]   figures: grid_memory, filter_row, filter_row_cold,
//                            sort, sort_text, group, group_text, find_panel,
//                            find_panel_first, find_first_use, find_memory, gaps
//                            (each with its _unique or _rare case), or a
//                            worst case alone
//   VARNOK_BENCH_GRID_ROWS   rows without the database (100000 by default)
//   VARNOK_BENCH_OURS_ONLY   leaves the proxy out (no ratio printed)
//
// Memory is the heap in use (mallinfo2, small and mapped blocks), which does
// not depend on what the allocator keeps cached.

#include "bench/benchsupport.h"
#include "data/dataset.h"
#include "data/connection.h"
#include "data/datasetmodel.h"
#include "register/warrantydatasets.h"
#include "grid/findcontroller.h"
#include "grid/gridview.h"
#include "grid/grouping.h"
#include "grid/findbar.h"
#include "grid/presentationmodel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSortFilterProxyModel>
#include <QTest>
#include <QTreeView>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <malloc.h>
#include <time.h>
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
    ds.moveTo(0);
}

// Both sides, alternated run by run so that neither gets the quieter
// moments of a shared machine; each run's time in ms, and ours in
// processor time too (what the machine's load does not add to). prepare*
// run before each timed run, untimed. For profiling one side,
// VARNOK_BENCH_OURS_ONLY leaves the baseline out: no ratio is printed then;
// VARNOK_BENCH_GAP_TRACE prints each run of ours on the monotonic clock, to
// pick its samples out of `perf record -k CLOCK_MONOTONIC`.
struct Times
{
    std::vector<double> first, second; // ours, the baseline
    std::vector<double> processor;      // ours
};

double processorMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

double monotonicS()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

Times alternated(int runs, const std::function<void(int)> &ours, const std::function<void(int)> &base,
                 const std::function<void()> &prepareOurs = {},
                 const std::function<void()> &prepareBase = {})
{
    Times out;
    static const bool oursOnly = qEnvironmentVariableIsSet("VARNOK_BENCH_OURS_ONLY");
    static const bool trace = qEnvironmentVariableIsSet("VARNOK_BENCH_GAP_TRACE");
    auto timed = [](const std::function<void(int)> &run, int i) {
        QElapsedTimer t;
        t.start();
        run(i);
        return t.nsecsElapsed() / 1e6;
    };
    for (int i = 0; i < runs; ++i) {
        if (prepareOurs)
            prepareOurs();
        const double cpu = processorMs(), from = monotonicS();
        out.first.push_back(timed(ours, i));
        out.processor.push_back(processorMs() - cpu);
        if (trace)
            std::printf("# run %d: %.6f-%.6f\n", i, from, monotonicS());
        if (oursOnly)
            continue;
        if (prepareBase)
            prepareBase();
        out.second.push_back(timed(base, i));
    }
    return out;
}

// A grid timing: its target is absolute (ms), the stock proxy's time is
// printed beside it, and ours in processor time below.
void reportMs(const char *name, const Times &t, double targetMs)
{
    report({name, "ms", t.first, t.second, targetMs, Figure::Target::Absolute});
    const auto [low, high] = std::minmax_element(t.processor.begin(), t.processor.end());
    std::printf("# %s processor: %.1fms spread=%.1f-%.1fms (each run: ", name,
                median(t.processor), *low, *high);
    for (size_t i = 0; i < t.first.size(); ++i)
        std::printf("%s%.0f/%.0f", i ? " " : "", t.first[i], t.processor[i]);
    std::printf(" ms on the clock/processor)\n");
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
    std::printf("# %d rows%s\n", ds.rows().count(), sets ? " of the warranty list" : "");
    // What the grid should take at most, whatever the machine.
    const bool large = ds.rows().count() > 200000;
    const double keystrokeTarget = large ? 150 : 60;
    const double orderTarget = large ? 300 : 60;
    const double findTarget = large ? 500 : 60;
    if (large)
        runs = 3; // the proxy takes seconds per run at a million rows
    std::printf("# load %.1f\n", loadAverage());

    // Qt's one-time costs (styles, fonts) are not the grid's.
    newGrid(ds).reset();

    // The worst realistic cases beside the typical ones: a column whose
    // texts are nearly all different (invoice numbers: nothing is shared
    // between rows), and a letter that few texts hold.
    const QString uniqueName = sets ? QStringLiteral("client_nr_fact") : QStringLiteral("serie");
    const int town = ds.fields().indexOf(townName);
    const int text = ds.fields().indexOf(textName);
    const int unique = ds.fields().indexOf(uniqueName);
    const int date = ds.fields().indexOf("data_garantie");
    const QStringList typed = {"Cluj", "Brasov", "Iasi", "Sibiu", "Arad", "Deva", "Zalau", "Buzau"};
    // First keystrokes on the invoice numbers: what a clerk types first.
    const QStringList typedUnique = sets ? QStringList{"F", "V", "1", "2", "FA", "VR", "3", "0"}
                                         : QStringList{"S", "N", "1", "2", "SN", "SN-", "3", "0"};

    if (figures.contains("grid_memory")) {
        // The grid in use: filtered, sorted by date, grouped by town and
        // searched; every block counted, the large ones the allocator maps
        // apart too. The stock proxy does the same filter, sort and search
        // over every column (it cannot group).
        const size_t before = heapInUse();
        auto grid = newGrid(ds);
        grid->setFilterRowText(townName, "%a%");
        grid->sortBy("data_garantie");
        grid->grouping()->groupBy({townName});
        grid->grouping()->expandAll();
        grid->finder()->show();
        grid->finder()->setText(QStringLiteral("e"));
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
            report({"grid_memory", "MB", {ours}, {base}, 1});
            // The same proxy shown as a user would see it: a stock tree view
            // of the grid's size in a window of its own, which pays for its
            // row list and its pixels as the grid does.
            QTreeView view;
            view.setUniformRowHeights(true);
            view.setModel(&search);
            view.resize(1200, 600);
            view.show();
            app.processEvents();
            const double shown = double(heapInUse() - proxyBefore) / (1024.0 * 1024.0);
            report({"grid_memory_shown", "MB", {ours}, {shown}, 1});
        }
    }
    if (figures.contains("find_memory")) {
        // What the open find holds, against the data set's own memory, and
        // what stays once the bar is closed.
        auto finder = newGrid(ds);
        const size_t before = heapInUse();
        finder->finder()->show();
        finder->finder()->setText(QStringLiteral("s"));
        finder->finder()->setText(QStringLiteral("si"));
        // A pause: the find makes what it keeps per row meanwhile.
        QTest::qWait(2000);
        const double open = double(heapInUse() - before) / (1024.0 * 1024.0);
        finder->finder()->bar()->close();
        app.processEvents();
        const double closed = (double(heapInUse()) - double(before)) / (1024.0 * 1024.0);
        const double base = double(dataSetBytes) / (1024.0 * 1024.0);
        report({"find_memory", "MB", {open}, {base}, 0.25});
        report({"find_memory_closed", "MB", {std::max(closed, 0.0)}, {base}, 0.01});
    }
    auto grid = newGrid(ds);
    auto plain = std::make_unique<DataSetModel>(&ds);
    auto proxy = newProxy(plain.get(), town);

    if (figures.contains("filter_row")) {
        // Warm: the column has been filtered before.
        grid->setFilterRowText(townName, typed[0]);
        exactFilter(*proxy, typed[0]);
        const Times t = alternated(
            runs, [&](int i) { grid->setFilterRowText(townName, typed[(i + 1) % typed.size()]); },
            [&](int i) { exactFilter(*proxy, typed[(i + 1) % typed.size()]); });
        grid->setFilterRowText(townName, QString());
        exactFilter(*proxy, QString());
        reportMs("filter_row", t, keystrokeTarget);
    }
    // The first keystroke on a column nothing has read yet.
    auto coldFilter = [&](const char *name, const QString &column, int index,
                          const QStringList &texts) {
        std::unique_ptr<GridView> fresh;
        std::unique_ptr<QSortFilterProxyModel> freshProxy;
        const Times t = alternated(
            runs, [&](int i) { fresh->setFilterRowText(column, texts[i % texts.size()]); },
            [&](int i) { exactFilter(*freshProxy, texts[i % texts.size()]); },
            [&] { fresh.reset(); fresh = newGrid(ds); },
            [&] { freshProxy.reset(); freshProxy = newProxy(plain.get(), index); });
        reportMs(name, t, keystrokeTarget);
    };
    if (figures.contains("filter_row_cold"))
        coldFilter("filter_row_cold", townName, town, typed);
    if (figures.contains("filter_row_cold") || figures.contains("filter_row_cold_unique"))
        coldFilter("filter_row_cold_unique", uniqueName, unique, typedUnique);
    if (figures.contains("sort")) {
        // Warm, by a date column: the grid has read the column before; the
        // proxy keeps nothing between sorts but its mapping, so each run
        // gives it a fresh one.
        grid->sortBy("data_garantie");
        std::unique_ptr<QSortFilterProxyModel> freshProxy;
        const Times t = alternated(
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
        reportMs("sort", t, orderTarget);
    }
    // The first sort or grouping by a text column, compared as on screen;
    // the baseline sorts by the same column, what a grouping costs at least.
    auto coldOrder = [&](const char *name, const QString &column, int index, bool group) {
        std::unique_ptr<GridView> fresh;
        std::unique_ptr<QSortFilterProxyModel> freshProxy;
        const Times t = alternated(
            runs,
            [&](int) {
                if (group)
                    fresh->grouping()->groupBy({column});
                else
                    fresh->sortBy(column);
            },
            [&](int) {
                freshProxy->sort(index);
                settle(*freshProxy);
            },
            [&] { fresh.reset(); fresh = newGrid(ds); },
            [&] { freshProxy.reset(); freshProxy = newProxy(plain.get(), town); });
        reportMs(name, t, orderTarget);
    };
    if (figures.contains("sort_text"))
        coldOrder("sort_text", textName, text, false);
    if (figures.contains("sort_text") || figures.contains("sort_text_unique"))
        coldOrder("sort_text_unique", uniqueName, unique, false);
    if (figures.contains("group")) {
        // Warm, by town.
        grid->grouping()->groupBy({townName});
        std::unique_ptr<QSortFilterProxyModel> freshProxy;
        const Times t = alternated(
            runs, [&](int) { grid->grouping()->groupBy({townName}); },
            [&](int) {
                freshProxy->sort(town);
                settle(*freshProxy);
            },
            [&] { grid->grouping()->groupBy({}); },
            [&] { freshProxy.reset(); freshProxy = newProxy(plain.get(), town); });
        grid->grouping()->groupBy({});
        reportMs("group", t, orderTarget);
    }
    if (figures.contains("group_text"))
        coldOrder("group_text", textName, text, true);
    if (figures.contains("group_text") || figures.contains("group_text_unique"))
        coldOrder("group_text_unique", uniqueName, unique, true);
    if (figures.contains("find_panel") || figures.contains("find_panel_first")) {
        // Against the filter row's keystroke on a column read before, over
        // the same rows; the find bar has been used before, so its columns
        // are read too (the first use pays once for every shown column).
        const QStringList words = {"sibi", "cluj", "iasi", "arad", "deva", "buza", "zala", "bras"};
        auto finder = newGrid(ds);
        {
            QElapsedTimer first;
            first.start();
            finder->finder()->setText(QStringLiteral("x"));
            std::printf("# find bar's first use (every shown column read): %.1f ms\n",
                        first.nsecsElapsed() / 1e6);
        }
        finder->finder()->setText(QString());
        grid->setFilterRowText(townName, typed[0]);
        auto keystroke = [&](int i) {
            grid->setFilterRowText(townName, typed[(i + 1) % typed.size()]);
        };
        const double findAbsolute = large ? 500 : 100;
        if (figures.contains("find_panel")) {
            int prepared = 0;
            const Times t = alternated(
                runs, [&](int i) { finder->finder()->setText(words[i % words.size()]); }, keystroke,
                [&] { finder->finder()->setText(words[prepared++ % words.size()].left(3)); });
            report({"find_panel", "ms", t.first, t.second, 3, Figure::Target::Ratio, findAbsolute});
        }
        if (figures.contains("find_panel_first")) {
            const Times t = alternated(
                runs, [&](int i) { finder->finder()->setText(words[i % words.size()].left(1)); },
                keystroke, [&] { finder->finder()->setText(QString()); });
            report({"find_panel_first", "ms", t.first, t.second, 3, Figure::Target::Ratio,
                    findAbsolute});
            // A letter few texts hold: every row is looked at and little
            // is left out early.
            const Times rare = alternated(
                runs, [&](int) { finder->finder()->setText(QStringLiteral("x")); }, keystroke,
                [&] { finder->finder()->setText(QString()); });
            report({"find_panel_first_rare", "ms", rare.first, rare.second, 3,
                    Figure::Target::Ratio, findAbsolute});
        }
        grid->setFilterRowText(townName, QString());
    }
    if (figures.contains("find_first_use") || figures.contains("find_first_use_rare")) {
        // Ctrl+F and the first character on a fresh grid, until the rows
        // show, against the filter row's first keystroke on a fresh grid.
        auto firstUse = [&](const char *name, const QStringList &letters, const QString &column,
                            const QStringList &texts) {
            std::unique_ptr<GridView> fresh;
            std::unique_ptr<GridView> freshFilter;
            const Times t = alternated(
                runs,
                [&](int i) {
                    fresh->finder()->show(); // what Ctrl+F does
                    QTest::keyClicks(fresh->finder()->bar()->editor(), letters[i % letters.size()]);
                    app.processEvents();
                },
                [&](int i) {
                    freshFilter->setFilterRowText(column, texts[i % texts.size()]);
                    app.processEvents();
                },
                [&] {
                    fresh.reset();
                    fresh = newGrid(ds);
                },
                [&] { freshFilter.reset(); freshFilter = newGrid(ds); });
            reportMs(name, t, findTarget);
        };
        if (figures.contains("find_first_use"))
            firstUse("find_first_use", {"s", "c", "a", "m"}, townName, typed);
        firstUse("find_first_use_rare", {"x"}, uniqueName, typedUnique);
    }
    if (figures.contains("gaps")) {
        // The longest the event loop went unserved while the user's action
        // ran on a fresh grid.
        auto gapDuring = [&](const std::function<void(GridView &)> &action) {
            auto g = newGrid(ds);
            return longestGapDuring([&] { action(*g); });
        };
        const std::vector<std::pair<const char *, std::function<void(GridView &)>>> actions = {
            {"gap_find", [](GridView &g) { g.finder()->show(); g.finder()->setText(QStringLiteral("zq")); }},
            {"gap_filter", [&](GridView &g) { g.setFilterRowText(textName, QStringLiteral("%ion%")); }},
            {"gap_sort", [&](GridView &g) { g.sortBy(uniqueName); }},
            {"gap_group", [&](GridView &g) { g.grouping()->groupBy({uniqueName}); }},
        };
        for (const auto &[name, action] : actions) {
            std::vector<double> gaps;
            for (int i = 0; i < runs; ++i)
                gaps.push_back(gapDuring(action));
            report({name, "ms", gaps, {}, 200, Figure::Target::Absolute});
        }
    }
    return 0;
}
