#include "app/u_frmMenuVarnok.h"
#include "app/varnokapplication.h"
#include "data/dataset.h"
#include "data/wait.h"
#include "desktop/progresswindow.h"
#include "grid/buttonedit.h"
#include "grid/filterheader.h"
#include "grid/findcontroller.h"
#include "grid/gridview.h"
#include "grid/grouping.h"
#include "grid/rowselection.h"
#include "grid/memodelegate.h"
#include "grid/presentationmodel.h"
#include "grid/rowindicator.h"
#include "register/u_frmArticoleCuGarantieZQ.h"
#include "register/u_frmVarnok.h"
#include "register/unitcheck.h"
#include "register/countline.h"
#include "signin/u_dmCon.h"
#include "data/connection.h"
#include "support/journey.h"
#include "support/sandbox.h"
#include "support/tlsrelay.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QMessageBox>
#include <QMenu>
#include <QContextMenuEvent>
#include <functional>
#include <memory>
#include <QHeaderView>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <chrono>
#include <csignal>
#include <thread>
#include <ctime>

using namespace journey;

namespace {
bool isDealersWarranty()
{
    DataSet *w = frmVarnok->cxGrid1->dataSet();
    return w->isActive() && w->currentRow() >= 0 && w->value("este_dealer").toBool();
}

// A row of this data set is being typed and still lacks the value.
bool editedWithout(GridView *g, const QString &column)
{
    DataSet *ds = g->dataSet();
    return ds->isActive() && ds->isEditing() && ds->value(column).isNull();
}

// The texts the grids show for the dates of their current rows: the
// program's own rendering of a date is never refused as "no date".
QStringList shownDates()
{
    QStringList out;
    for (GridView *g : {frmVarnok->cxGrid1, frmVarnok->cxGrid2, frmVarnok->cxGrid3, frmVarnok->cxGrid4}) {
        DataSet *ds = g->dataSet();
        if (!ds->isActive() || ds->currentRow() < 0)
            continue;
        for (int c = 0; c < ds->fields().count(); ++c)
            if (ds->fields().at(c).kind == FieldKind::Date || ds->fields().at(c).kind == FieldKind::Timestamp)
                out << g->presentationModel()->indexOfSourceRow(ds->currentRow(), c).data().toString();
    }
    out.removeAll(QString());
    return out;
}

// What the program may say: its own texts and the server's refusals that
// random typing provokes, each only in the state where the user honestly
// caused it (turn: the steps that led to it). Anything else (a library's
// exception text, a half-decoded value, a key that matched no row) is a fault.
QString unexpected(const QString &text, const QStringList &turn, bool cancelPressed, bool serverFaulted)
{
    auto fault = [&](const QString &why) { return why + ": " + text; };
    // "Anuleaza" pressed while a save waited on another user's lock.
    static const QRegularExpression cancelledSave(
        "^(Modificarea nu a fost salvata: salvarea a fost anulata\\.|Salvarea a fost anulata cand era deja trimisa "
        "serverului; nu se stie daca modificarea a fost salvata\\. .*)$");
    if (cancelledSave.match(text).hasMatch())
        return cancelPressed ? QString() : fault("no save was cancelled");
    // What the program says when the server was stopped, restarted, frozen
    // or a commit went unanswered: only after such a fault was injected.
    static const QRegularExpression serverFault(
        "^(Legatura cu (serverul|serverul companiei) s-a intrerupt|Serverul (companiei )?(\\(.*\\) )?nu a raspuns in \\d+ secunde|"
        "Modificarea nu a fost salvata\\. |Legatura cu serverul s-a intrerupt in timpul salvarii|"
        "Nu se stie inca daca salvarea anterioara a ajuns pe server|Programul nu a putut ajunge la serverul "
        "companiei|Serverul companiei a refuzat conectarea)");
    if (serverFault.match(text).hasMatch())
        return serverFaulted ? QString() : fault("a server failure without a fault");
    // A post of a row left without a value the client requires: the row
    // stays in edit without it.
    static const QRegularExpression required("^Field '(articol|nume_doc)' must have a value$");
    if (const auto m = required.match(text); m.hasMatch()) {
        GridView *g = m.captured(1) == "articol" ? frmVarnok->cxGrid1 : frmVarnok->cxGrid2;
        return editedWithout(g, m.captured(1)) ? QString() : fault("no row is typed without the value");
    }
    // What the rules refuse, said only about a dealer's warranty.
    static const QRegularExpression dealer(
        "^Garantie adaugata de dealer, nu (se poate modifica|se poate sterge|puteti adauga documente)\\.$");
    if (dealer.match(text).hasMatch())
        return isDealersWarranty() ? QString() : fault("a dealer's refusal on another warranty");
    // A posted row that the filter then hid is not deleted: said to a Delete.
    if (text == "Randul a fost salvat, dar nu mai este afisat; nu a fost sters.")
        return turn.join('\n').contains("Delete record") ? QString() : fault("said without a Delete");
    // A warranty or an extension that still has rows hanging on it is not
    // deleted: said to a Delete.
    static const QRegularExpression heldByDetails(
        "^(Garantia|Extensia) nu a fost stearsa: are inca [^.]*\\. Stergeti-le intai, apoi stergeti "
        "(garantia|extensia)\\.$");
    if (heldByDetails.match(text).hasMatch())
        return turn.join('\n').contains("Delete record") ? QString() : fault("said without a Delete");
    // "Vizualizeaza document" pressed (a key on the focused button) under a
    // list without a current document.
    if (text == "Nu exista niciun document de vizualizat") {
        QWidget *focus = QApplication::focusWidget();
        GridView *g = focus == frmVarnok->Button1 ? frmVarnok->cxGrid2
                      : focus == frmVarnok->Button2 ? frmVarnok->cxGrid4 : nullptr;
        return g && g->dataSet()->currentRow() < 0 ? QString() : fault("said with a document in sight");
    }
    // A text typed into a date cell that is no date: never what the grid
    // itself shows for a date.
    static const QRegularExpression notADate("^\"(.*)\" nu este o data\\. Scrieti ziua, luna si anul intreg");
    static const QRegularExpression year("^Data \"(.*)\" are anul \\d+; anul trebuie sa fie intre 1900 si 2100\\.$");
    for (const QRegularExpression *typed : {&notADate, &year})
        if (const auto m = typed->match(text); m.hasMatch())
            return shownDates().contains(m.captured(1)) ? fault("a shown date refused") : QString();
    return fault("unexpected message");
}

// Judges each message as it is shown, in the state it is shown in (the
// steps after it may move on from that state honestly).
class JudgingClerk : public Clerk
{
public:
    std::function<QString(const QString &)> judge;
    QStringList faults;

    void showError(QWidget *parent, const QString &text) override
    {
        if (judge)
            if (const QString fault = judge(text); !fault.isEmpty())
                faults << fault;
        Clerk::showError(parent, text);
    }
};

// The stretches the user-interface thread spends away from an event loop
// (the program's, a dialog's, or a wait's, which paints and brings up the
// progress window): a stretch longer than the limit is a window that stopped
// answering with nothing on screen to say why. Measured as the thread's
// processor time (what the work costs, whatever the load) and on the clock
// (what the user waits, a wait inside a system call included). On a loaded
// machine the clock also runs while the thread waits for a processor: that
// share is calibrated in the same run (how much longer than its processor
// time a piece of pure work takes on the clock), and only the clock time it
// does not explain counts against the limit.
class BusyWatch
{
public:
    static constexpr double limitSeconds = 0.2;
    struct Longest
    {
        double processor = 0;
        double clock = 0;
        double unexplained = 0; // clock time neither work nor the load explains
    };

    void watch()
    {
        QAbstractEventDispatcher *d = QAbstractEventDispatcher::instance();
        QObject::connect(d, &QAbstractEventDispatcher::aboutToBlock, d, [this] { mark(true); });
        QObject::connect(d, &QAbstractEventDispatcher::awake, d, [this] { mark(false); });
    }
    // From now until stop(), stretches are measured.
    void start()
    {
        m_longest = {};
        m_lastCpu = cpuNow();
        m_lastClock = clockNow();
        m_blocked = false;
        m_on = true;
    }
    Longest stop()
    {
        mark(false);
        m_on = false;
        return m_longest;
    }
    // How many times its processor time pure work takes on the clock now
    // (at least 1): a few slices of 20 ms between returns to the loop.
    double calibrate()
    {
        double ratio = 1;
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
            const double cpu = cpuNow();
            const double clock = clockNow();
            volatile quint64 spin = 0;
            while (cpuNow() - cpu < 0.02)
                for (int k = 0; k < 10000; ++k)
                    spin = spin + quint64(k);
            ratio = qMax(ratio, (clockNow() - clock) / (cpuNow() - cpu));
        }
        m_load = ratio;
        return ratio;
    }
    double load() const { return m_load; }
    void setLoad(double load) { m_load = load; }

private:
    static double cpuNow()
    {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
    }
    static double clockNow()
    {
        timespec t{};
        clock_gettime(CLOCK_MONOTONIC, &t);
        return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
    }
    // blocking: the loop is about to sleep for events; the time it sleeps
    // is the window answering, not a stretch.
    void mark(bool blocking)
    {
        if (!m_on)
            return;
        const double cpu = cpuNow();
        const double clock = clockNow();
        m_longest.processor = qMax(m_longest.processor, cpu - m_lastCpu);
        if (!m_blocked) {
            m_longest.clock = qMax(m_longest.clock, clock - m_lastClock);
            m_longest.unexplained =
                qMax(m_longest.unexplained, clock - m_lastClock - (cpu - m_lastCpu) * m_load);
        }
        m_lastCpu = cpu;
        m_lastClock = clock;
        m_blocked = blocking;
    }

    bool m_on = false;
    bool m_blocked = false;
    double m_lastCpu = 0;
    double m_lastClock = 0;
    double m_load = 1;
    Longest m_longest;
};

// A wait that lasts past the moment its progress window is due without the
// window: the user looks at a window that does not answer and says nothing.
// Looked at by a timer, which the waits serve.
class WaitWatch : public WaitDisplay
{
public:
    WaitWatch()
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { look(); });
    }
    // Between the program and its display, to count the waits started:
    // two waits one after the other may lie at the same address.
    void start()
    {
        m_display = WaitDisplay::installed();
        WaitDisplay::install(this);
        m_timer.start(20);
    }
    void stop()
    {
        m_timer.stop();
        if (WaitDisplay::installed() == this)
            WaitDisplay::install(m_display);
    }
    void begin(const QString &text, std::function<void()> cancel) override
    {
        m_display->begin(text, std::move(cancel));
    }
    void progress(qint64 done, qint64 total) override { m_display->progress(done, total); }
    void bytesMoved(qint64 bytes) override { m_display->bytesMoved(bytes); }
    void end() override { m_display->end(); }
    void started() override
    {
        ++m_started;
        m_display->started();
    }
    // Allowed beyond the moment the window is due (the timer's own lateness).
    double slackSeconds = 0.3;
    QString fault;
    double longestUnshown = 0; // seconds a wait went on without its window

private:
    void look()
    {
        Wait *w = Wait::current();
        if (!w) {
            m_wait = nullptr;
            return;
        }
        if (w != m_wait || m_started != m_startedSeen) {
            m_wait = w;
            m_startedSeen = m_started;
            m_clock.start();
            return;
        }
        if (ProgressWindow::shown())
            return;
        const double unshown = double(m_clock.elapsed()) / 1000;
        longestUnshown = qMax(longestUnshown, unshown);
        if (fault.isEmpty() && unshown > double(Wait::showAfterMs()) / 1000 + slackSeconds)
            fault = QString("a wait (\"%1\") went on for %2 s without the progress window")
                        .arg(w->text())
                        .arg(unshown, 0, 'f', 2);
    }

    QTimer m_timer;
    Wait *m_wait = nullptr;
    quint64 m_started = 0;
    quint64 m_startedSeen = 0;
    QElapsedTimer m_clock;
    WaitDisplay *m_display = nullptr;
};

GridView *grid(int i)
{
    switch (i) {
    case 0: return frmVarnok->cxGrid1;
    case 1: return frmVarnok->cxGrid2;
    case 2: return frmVarnok->cxGrid3;
    default: return frmVarnok->cxGrid4;
    }
}
} // namespace

// A user who clicks, types and filters at random on the real register, with
// the program's promises checked after every step: only the program's own
// messages, the grid's current row is one in sight and is the data set's,
// nothing thrown through a paint. Failures print the seed and the steps.
class RandomUserTest : public QObject
{
    Q_OBJECT
    JudgingClerk m_clerk;
    QRandomGenerator m_random;
    QStringList m_steps;
    QTemporaryDir m_files;
    QString m_started;
    int m_messages = 0;
    BusyWatch m_busy;
    WaitWatch m_waits;
    double m_longestUnexplained = 0;
    double m_longestClock = 0; // over the run, for the report
    double m_longestCpu = 0;
    int m_tokens = 0;          // typed texts made unique, with server faults
    std::unique_ptr<QTemporaryDir> m_roaming;

    // Another user's lock on a detail table, held for one step, and the
    // hand that presses "Anuleaza" when the read waits on it.
    std::unique_ptr<sandbox::Session> m_locker;
    QTimer m_canceller;
    bool m_cancelPressed = false; // in the step being checked
    qsizetype m_turnStart = 0;    // its first entry in m_steps

    int pick(int n) { return int(m_random.bounded(n)); }
    template<typename T> T pickOf(const QList<T> &items) { return items.at(pick(int(items.size()))); }
    void step(const QString &what) { m_steps << what; }

    QWidget *openEditor(GridView *g) { return g->view()->indexWidget(g->view()->currentIndex()); }

    void clickEllipsisOrButton(GridView *g)
    {
        auto *editor = qobject_cast<ButtonEdit *>(openEditor(g));
        if (!editor || !editor->button()->isVisible())
            return;
        const QString column = g->dataSet()->fields().at(g->view()->currentIndex().column()).name;
        QPointer<QObject> picker;
        if (column == "articol") {
            const bool ok = pick(3) > 0;
            const QString filter = pickOf<QString>({QString(), "trk%", "nimic%", "agm%"});
            picker = whenPickerShown([filter] {
                journey::typeFilter(frmArticoleCuGarantieZQ->cxGrid1, "articol", filter);
            }, ok);
            step(QString("ellipsis, picker filter '%1' %2").arg(filter, ok ? "OK" : "closed"));
        } else if (column == "continut_doc") {
            m_clerk.fileToOpen = pick(2) ? m_files.filePath("scan.pdf") : QString();
            step("cell button, file " + (m_clerk.fileToOpen.isEmpty() ? "cancelled" : m_clerk.fileToOpen));
        } else {
            step(g->objectName() + " " + column + " button");
        }
        click(editor->button());
        delete picker; // not shown after all (the row refused the change)
    }

    // In a grid's rows or one of its cell editors (not its filter row).
    bool focusInAGrid() const
    {
        QWidget *focus = QApplication::focusWidget();
        for (int i = 0; i < 4 && focus; ++i) {
            QTreeView *view = grid(i)->view();
            if (focus == view || view->viewport()->isAncestorOf(focus))
                return true;
        }
        return false;
    }

    void clickRandomCell(GridView *g)
    {
        const int rows = shownRows(g);
        if (rows == 0) {
            step(g->objectName() + " shows no rows");
            return;
        }
        const QList<GridColumn> columns = g->visibleColumns();
        const GridColumn c = columns.at(pick(int(columns.size())));
        const QString column = g->dataSet()->fields().at(c.modelColumn).name;
        const int ordinal = pick(qMin(rows, 12));
        step(QString("%1 click row %2 %3").arg(g->objectName()).arg(ordinal).arg(column));
        clickCell(g, ordinal, column);
    }

    void randomStep()
    {
        GridView *g = grid(pick(10) < 5 ? 0 : pick(4));
        const int action = pick(24);
        if (action < 4) {
            const QList<Navigator::Button> buttons = {
                Navigator::First, Navigator::Prior, Navigator::Next, Navigator::Last, Navigator::Insert,
                Navigator::Delete, Navigator::Edit, Navigator::Post, Navigator::Cancel, Navigator::Refresh,
                Navigator::NextPage, Navigator::SaveBookmark, Navigator::GotoBookmark};
            const Navigator::Button b = pickOf(buttons);
            if (!g->navigator()->button(b)->isEnabled())
                return;
            m_clerk.answer = pick(4) > 0;
            step(QString("%1 navigator %2%3").arg(g->objectName(), Navigator::hint(b),
                                                   b == Navigator::Delete ? (m_clerk.answer ? " OK" : " Cancel") : ""));
            clickNavigator(g, b);
        } else if (action < 10) {
            clickRandomCell(g);
        } else if (action < 14) {
            if (!focusInAGrid())
                clickRandomCell(shownRows(g) > 0 ? g : frmVarnok->cxGrid1);
            if (!QApplication::focusWidget())
                return;
            const QString text = typed(pickOf<QString>({"abc", "Cluj", "12", "x y", "2024", "Ș", "31.12.2024"}));
            const bool over = pick(2);
            step(QString("type '%1' into %2%3").arg(text, QApplication::focusWidget()->metaObject()->className(),
                                                    over ? " over Ctrl+A" : ""));
            if (over)
                pressKey(Qt::Key_A, Qt::ControlModifier);
            noteTypedOver(QApplication::focusWidget());
            typeText(text);
        } else if (action == 14) {
            if (!QApplication::focusWidget())
                return;
            const QList<int> keys = {Qt::Key_Tab, Qt::Key_Escape, Qt::Key_Down, Qt::Key_Up,
                                     Qt::Key_Return, Qt::Key_Delete, Qt::Key_Backspace, Qt::Key_Space};
            const int key = pickOf(keys);
            step(QString("key %1").arg(QKeySequence(key).toString()));
            pressKey(key);
        } else if (action == 15) {
            const QString column = pickOf<QString>({"articol", "client_localitate", "scop_achizitie", "nr_garantie"});
            // A user who sees nothing clears the filter more often than not.
            const bool clear = pick(shownRows(frmVarnok->cxGrid1) == 0 ? 4 : 2) > 0;
            const QString text = clear ? QString() : pickOf<QString>({"trk%", "%a%", "cluj%", "nimic", "%"});
            const QWidget *cell = frmVarnok->cxGrid1->header()->filterEditor(
                frmVarnok->cxGrid1->dataSet()->fields().indexOf(column));
            if (!cell || !cell->isVisible())
                return; // grouped by it: the column is not shown
            step(QString("filter %1 '%2'").arg(column, text));
            journey::typeFilter(frmVarnok->cxGrid1, column, text);
        } else if (action == 16) {
            step("Cauta");
            click(frmVarnok->ButtonCauta);
        } else if (action == 17) {
            clickEllipsisOrButton(g);
        } else if (action >= 20) {
            newOrder(g);
        } else if (action == 18) {
            const QStringList groups = pick(2) ? QStringList{pickOf<QString>({"client_judet", "scop_achizitie", "este_dealer"})}
                                               : QStringList();
            step("group by " + groups.join(','));
            frmVarnok->cxGrid1->grouping()->groupBy(groups);
            frmVarnok->cxGrid1->grouping()->expandAll();
        } else if (pick(3) == 0) {
            step("close and reopen the window");
            frmVarnok->close();
            if (!frmVarnok->isVisible())
                openRegister();
        }
    }

    // The orders people use that the plain steps above rarely meet.
    void newOrder(GridView *g)
    {
        const int order = pick(9);
        if (order == 0) {
            // A dealer's warranty typed into; the box answered with the mouse or a key.
            GridView *w = frmVarnok->cxGrid1;
            DataSet *ds = w->dataSet();
            const int dealer = ds->fields().indexOf("este_dealer");
            QList<int> ordinals;
            for (int o = 0; o < qMin(shownRows(w), 40); ++o)
                if (ds->rows().value(w->presentationModel()->sourceRowAt(o), dealer).toBool())
                    ordinals << o;
            if (ordinals.isEmpty())
                return;
            const int o = pickOf(ordinals);
            const QString column = pickOf<QString>({"data_garantie", "client_telefon", "este_pers_juridica",
                                                    "scop_achizitie", "obs_garantie", "articol"});
            m_clerk.dismiss = pickOf<Clerk::Dismiss>({Clerk::Dismiss::Mouse, Clerk::Dismiss::Return});
            step(QString("dealer's warranty: row %1 %2, type '1', box closed with %3")
                     .arg(o).arg(column, m_clerk.dismiss == Clerk::Dismiss::Mouse ? "the mouse" : "Return"));
            clickCell(w, o, column);
            if (focusInAGrid())
                typeText("1");
            QTest::qWait(5);
        } else if (order == 1) {
            // Rows added to the highlight with Ctrl or Shift, on the rows or the indicator, then Delete.
            if (shownRows(g) == 0)
                return;
            const int n = 1 + pick(3);
            for (int i = 0; i < n; ++i) {
                const int o = pick(qMin(shownRows(g), 12));
                const Qt::KeyboardModifiers m = pick(2) ? Qt::ControlModifier : Qt::ShiftModifier;
                const bool indicator = pick(2);
                step(QString("%1 %2-click %3 row %4").arg(g->objectName(), m == Qt::ControlModifier ? "Ctrl" : "Shift",
                                                            indicator ? "indicator of" : "cell of").arg(o));
                clickRow(g, o, m, indicator);
            }
            if (pick(3) > 0 && g->navigator()->button(Navigator::Delete)->isEnabled()) {
                m_clerk.answer = pick(4) > 0;
                step(QString("%1 navigator Delete record %2").arg(g->objectName(), m_clerk.answer ? "OK" : "Cancel"));
                clickNavigator(g, Navigator::Delete);
            }
        } else if (order == 2) {
            // Insert, then a click on another row (its cell or its indicator).
            if (!g->navigator()->button(Navigator::Insert)->isEnabled())
                return;
            step(g->objectName() + " navigator Insert record, then a click");
            clickNavigator(g, Navigator::Insert);
            if (pick(2) && QApplication::focusWidget()) {
                const QString text = typed("nou");
                step("type '" + text + "'");
                noteTypedOver(QApplication::focusWidget());
                typeText(text);
            }
            if (shownRows(g) > 1) {
                const int o = pick(qMin(shownRows(g), 12));
                const bool indicator = pick(3) == 0;
                step(QString("%1 click %2 row %3").arg(g->objectName(), indicator ? "indicator of" : "cell of").arg(o));
                clickRow(g, o, Qt::NoModifier, indicator);
            }
        } else if (order == 3) {
            // Another user locks a detail table for the next step; a read that waits on it is cancelled.
            if (m_locker)
                return;
            const QString table = pickOf<QString>({"e_garantii_doc", "e_garantii_ext", "e_garantii_ext_doc"});
            step("another user locks " + table + " for one step");
            m_locker = std::make_unique<sandbox::Session>(sandbox::company(), companyDb());
            m_locker->exec("set application_name = 'another user'"); // not the program's to freeze
            m_locker->exec("begin; lock table " + table + " in access exclusive mode");
            Wait::setShowAfterMs(30);
            m_canceller.start(20);
        } else if (order == 4) {
            // A column hidden or shown again from the header menu.
            const QStringList hidden = hiddenColumns(g);
            const bool show = !hidden.isEmpty() && pick(2);
            const QList<GridColumn> shown = g->visibleColumns();
            if (!show && shown.size() < 2)
                return;
            const QString column = show ? pickOf(hidden) : g->dataSet()->fields().at(pickOf(shown).modelColumn).name;
            step(QString("%1 header menu: %2 %3").arg(g->objectName(), show ? "show" : "hide", column));
            headerMenu(g, column, show);
        } else if (order == 5) {
            // A click on the row indicator while a cell is being edited.
            if (shownRows(g) == 0)
                return;
            const int o = pick(qMin(shownRows(g), 12));
            step(QString("%1 click indicator of row %2").arg(g->objectName()).arg(o));
            clickRow(g, o, Qt::NoModifier, true);
        } else if (order == 6) {
            clearFilters();
        } else if (order == 7) {
            // "Refresh data", often with a change still typed in the grid.
            if (!g->navigator()->button(Navigator::Refresh)->isEnabled())
                return;
            if (pick(2) && shownRows(g) > 0) {
                clickRandomCell(g);
                if (focusInAGrid()) {
                    const QString text = typed("rf");
                    step("type '" + text + "'");
                    noteTypedOver(QApplication::focusWidget());
                    typeText(text);
                }
            }
            step(g->objectName() + " navigator Refresh data");
            clickNavigator(g, Navigator::Refresh);
        } else {
            checkUnit();
        }
    }

    // The count line's "Sterge filtrele", after a filter of the row, the
    // find bar or both where none applies.
    void clearFilters()
    {
        GridView *w = frmVarnok->cxGrid1;
        QToolButton *clear = frmVarnok->countLine->clearButton();
        if (!clear->isVisible()) {
            const QString text = pickOf<QString>({"%a%", "trk%", "nimic"});
            step(QString("filter articol '%1'").arg(text));
            journey::typeFilter(w, "articol", text);
            if (pick(2)) {
                step("find 'a'");
                w->finder()->setText("a");
            }
            QCoreApplication::processEvents();
            if (!clear->isVisible())
                return;
        }
        step("Sterge filtrele");
        click(clear);
    }

    // A unit typed into "Verifica articol" (one of the list's, or one the
    // register does not know), then its warranty shown, the answer closed
    // or left with Esc.
    void checkUnit()
    {
        GridView *w = frmVarnok->cxGrid1;
        QString articol = pickOf<QString>({"NIMIC-123", "trk"});
        if (shownRows(w) > 0 && pick(3) > 0)
            articol = cellText(w, pick(qMin(shownRows(w), 12)), "articol");
        if (articol.isEmpty())
            return;
        const int answer = pick(3);
        step(QString("Verifica articol '%1', %2")
                 .arg(articol, answer == 0 ? "Arata garantia" : answer == 1 ? "Inchide" : "Esc"));
        if (!frmVarnok->isActiveWindow()) {
            frmVarnok->activateWindow();
            (void)QTest::qWaitForWindowActive(frmVarnok);
        }
        pressKey(Qt::Key_K, Qt::ControlModifier);
        if (!frmVarnok->EditVerificaArticol->hasFocus())
            return;
        typeText(articol);
        pressKey(Qt::Key_Return);
        UnitCheckDialog *check = frmVarnok->unitCheck;
        if (!check->isVisible())
            return;
        // Shown, the answer takes the keyboard before the clerk answers it.
        for (QDeadlineTimer until(3000); !check->isActiveWindow() && !until.hasExpired();)
            QTest::qWait(20);
        if (answer == 0 && check->showWarrantyButton()->isVisible())
            click(check->showWarrantyButton());
        else if (answer == 2 && QApplication::activeWindow() == check)
            pressKey(Qt::Key_Escape);
        else
            click(check->closeButton());
        if (check->isVisible())
            check->reject();
        frmVarnok->activateWindow();
        (void)QTest::qWaitForWindowActive(frmVarnok);
        // Back to the list: the next Enter is not another check of that unit.
        if (shownRows(w) > 0)
            clickRandomCell(w);
    }

    void clickRow(GridView *g, int ordinal, Qt::KeyboardModifiers modifiers, bool indicator)
    {
        PresentationModel *m = g->presentationModel();
        const QList<GridColumn> columns = g->visibleColumns();
        const QModelIndex i = m->indexOfSourceRow(m->sourceRowAt(ordinal), columns.first().modelColumn);
        if (!i.isValid())
            return;
        g->view()->scrollTo(i);
        QPoint p = g->view()->visualRect(i).center();
        p.setX(g->view()->visualRect(i).left() + 4);
        if (!g->window()->isActiveWindow()) {
            g->window()->activateWindow();
            (void)QTest::qWaitForWindowActive(g->window());
        }
        if (indicator) {
            QPoint at = g->rowIndicator()->mapFromGlobal(g->view()->viewport()->mapToGlobal(p));
            at.setX(g->rowIndicator()->width() / 2);
            QTest::mouseClick(g->rowIndicator(), Qt::LeftButton, modifiers, at);
        } else {
            QTest::mouseClick(g->view()->viewport(), Qt::LeftButton, modifiers, p);
        }
    }

    QStringList hiddenColumns(GridView *g)
    {
        QStringList out;
        QHeaderView *h = g->view()->header();
        for (int c = 0; c < g->dataSet()->fields().count(); ++c)
            if (h->isSectionHidden(c) && !g->grouping()->groupedColumns().contains(g->dataSet()->fields().at(c).name))
                out << g->dataSet()->fields().at(c).name;
        return out;
    }

    void headerMenu(GridView *g, const QString &column, bool show)
    {
        QHeaderView *h = g->view()->header();
        const int logical = g->dataSet()->fields().indexOf(column);
        const QPoint at = show || h->isSectionHidden(logical)
                              ? QPoint(4, h->height() / 2)
                              : QPoint(h->sectionViewportPosition(logical) + 4, h->height() / 2);
        if (!show && (at.x() < 0 || at.x() >= h->viewport()->width()))
            return;
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, h->viewport()->mapToGlobal(at));
        QApplication::sendEvent(h->viewport(), &event);
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return;
        const QString entry = show ? column : QString("Ascunde coloana \"%1\"").arg(column);
        for (QAction *a : menu->actions()) {
            if (show && a->menu()) {
                for (QAction *b : a->menu()->actions())
                    if (b->text() == entry)
                        b->trigger();
            } else if (!show && a->text() == entry) {
                a->trigger();
            }
        }
        menu->close();
    }

    void endLock()
    {
        if (!m_locker)
            return;
        m_locker->exec("rollback");
        m_locker.reset();
        m_canceller.stop();
        Wait::setShowAfterMs(500);
    }

    // With server faults each typed text is made unique, so that the ledger
    // can follow it to the server and count it there.
    QString typed(const QString &text)
    {
        return m_faults ? QString("%1 q%2z").arg(text).arg(++m_tokens) : text;
    }

    // Until the step has settled: the program idle (no wait, no detail
    // waiting to follow its master, nothing posted left to handle) and no
    // new message for a few rounds of the event loop.
    void settle()
    {
        QElapsedTimer clock;
        clock.start();
        int calm = 0;
        while (calm < 4 && clock.elapsed() < 60000) {
            const qsizetype before = m_clerk.errors.size();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            bool following = false;
            for (int i = 0; i < 4 && frmVarnok; ++i)
                for (QTimer *t : grid(i)->dataSet()->findChildren<QTimer *>(Qt::FindDirectChildrenOnly))
                    following = following || (t->isSingleShot() && t->isActive());
            if (following || Wait::busy() || m_clerk.errors.size() != before)
                calm = 0;
            else
                ++calm;
            QThread::msleep(5);
        }
    }

    // Stretches on the clock beyond the limit that the load does not
    // explain: the load is measured again before one is believed.
    QString checkStretches(const BusyWatch::Longest &longest)
    {
        m_longestCpu = qMax(m_longestCpu, longest.processor);
        if (longest.processor > BusyWatch::limitSeconds)
            return QString("the window did not answer for %1 s of processor time, without the progress window")
                .arg(longest.processor, 0, 'f', 3);
        if (longest.unexplained > BusyWatch::limitSeconds) {
            const double before = m_busy.load();
            const double now = m_busy.calibrate();
            const double extra = longest.processor * (qMax(before, now) - before);
            m_busy.setLoad(qMax(before, now));
            if (longest.unexplained - extra > BusyWatch::limitSeconds)
                return QString("the window did not answer for %1 s on the clock (%2 s of processor time, "
                               "the load stretching work %3 times), without the progress window")
                    .arg(longest.clock, 0, 'f', 3)
                    .arg(longest.processor, 0, 'f', 3)
                    .arg(qMax(before, now), 0, 'f', 1);
        }
        m_longestClock = qMax(m_longestClock, longest.clock);
        m_longestUnexplained = qMax(m_longestUnexplained, longest.unexplained);
        if (!m_waits.fault.isEmpty())
            return std::exchange(m_waits.fault, {});
        return {};
    }

    QString checkPromises(const BusyWatch::Longest &longest)
    {
        if (const QString stretch = checkStretches(longest); !stretch.isEmpty())
            return stretch;
        if (!m_clerk.faults.isEmpty())
            return std::exchange(m_clerk.faults, {}).first();
        const QStringList said = m_clerk.takeErrors();
        m_turnMessages = int(said.size());
        if (qEnvironmentVariableIsSet("VARNOK_RANDOM_LEDGER"))
            for (const QString &m : said)
                qInfo("  said: %s", qPrintable(m.left(150)));
        m_messages += m_turnMessages;

        if (const QStringList paint = takePaintWarnings(); !paint.isEmpty())
            return "paint: " + paint.join(" | ");
        if (QWidget *modal = QApplication::activeModalWidget())
            return QString("a dialog was left open: ") + modal->metaObject()->className();
        for (int i = 0; i < 4; ++i) {
            GridView *g = grid(i);
            g->view()->viewport()->repaint();
            DataSet *ds = g->dataSet();
            if (!ds->isActive())
                continue;
            const int row = ds->currentRow();
            PresentationModel *m = g->presentationModel();
            if (row < 0) {
                if (m->presentedRowCount() > 0)
                    return g->objectName() + ": rows in sight but no current row";
                continue;
            }
            if (m->ordinalOf(row) < 0)
                return g->objectName() + QString(": the current row is hidden (state %1, %2 of %3 rows shown)")
                                             .arg(int(ds->state())).arg(m->presentedRowCount()).arg(ds->rows().count());
            const QModelIndex focus = g->view()->currentIndex();
            if (focus.isValid() && m->isGroupRow(focus)) { // keyboard on a group row: nothing to act on
                if (g->navigator()->button(Navigator::Delete)->isEnabled())
                    return g->objectName() + ": Delete offered on a group row";
                if (selectedRowCount(*g) != 0)
                    return g->objectName() + QString(": on a group row the count line says %1 selected")
                                                 .arg(selectedRowCount(*g));
                continue;
            }
            // The highlight is what Delete acts on, the current row among it.
            // What is painted: every data row's first cell, walked through the groups.
            QList<quint64> highlighted;
            const std::function<void(const QModelIndex &)> walk = [&](const QModelIndex &parent) {
                for (int r = 0; r < m->rowCount(parent); ++r) {
                    const QModelIndex i = m->index(r, 0, parent);
                    if (m->isGroupRow(i))
                        walk(i);
                    else if (g->view()->selectionModel()->isSelected(i))
                        highlighted << ds->bookmarks().of(m->sourceRow(i));
                }
            };
            walk(QModelIndex());
            std::sort(highlighted.begin(), highlighted.end());
            QList<quint64> acted = g->rowSelection()->selectedBookmarks();
            std::sort(acted.begin(), acted.end());
            if (highlighted != acted || !acted.contains(ds->bookmarks().current()))
                return g->objectName() + QString(": %1 rows highlighted, Delete would act on %2, current among them: %3")
                                             .arg(highlighted.size()).arg(acted.size()).arg(acted.contains(ds->bookmarks().current()));
            if (selectedRowCount(*g) != acted.size())
                return g->objectName() + QString(": the count line says %1 selected, Delete would act on %2")
                                             .arg(selectedRowCount(*g)).arg(acted.size());
            if (m->sourceRow(focus) != row)
                return g->objectName()
                       + QString(": the grid's current row (%1) is not the data set's (%2, state %3)")
                             .arg(m->sourceRow(g->view()->currentIndex()))
                             .arg(row)
                             .arg(int(ds->state()))
                       + QString(", shown %1 of %2, focus valid %3")
                             .arg(m->ordinalOf(row)).arg(m->presentedRowCount()).arg(focus.isValid());
        }
        // Every detail shows its master row's rows, or none.
        for (int i = 1; i < 4; ++i) {
            DataSet *d = grid(i)->dataSet();
            DataSet *master = d->link().master();
            if (!d->isActive())
                continue;
            for (int c = 0; c < d->fields().count(); ++c) {
                if (!d->link().isLinkField(c))
                    continue;
                const QString name = d->fields().at(c).name;
                const Value wanted = master->currentRow() >= 0 ? master->value(name) : Value();
                for (int r = 0; r < d->rows().count(); ++r)
                    if (d->rows().value(r, c) != wanted)
                        return grid(i)->objectName() + QString(": row %1 has %2 %3, its master row %4")
                                                           .arg(r).arg(name, d->rows().value(r, c).toString(), wanted.toString());
            }
        }
        if (const QStringList paint = takePaintWarnings(); !paint.isEmpty())
            return "paint: " + paint.join(" | ");
        return {};
    }

    // Each seed starts as after a fresh start of the register on the demo
    // rows, whatever the seed before it did: the rows it deleted or typed
    // are back as they were, no layout, filter or bookmark of it is left.
    static constexpr const char *tables[] = {"e_garantii", "e_garantii_doc", "e_garantii_ext",
                                             "e_garantii_ext_doc"};
    void freshStart()
    {
        endLock();
        endFaults();
        m_roaming = std::make_unique<QTemporaryDir>();
        m_clerk.roamingFolder = m_roaming->path();
        m_clerk.dismiss = Clerk::Dismiss::Record;
        m_clerk.answer = true;
        if (!frmVarnok) {
            signIn("randomuser", 120);
            for (const char *t : tables)
                exec(QString("create table seed_start_%1 as select * from %1").arg(t));
        } else {
            frmVarnok->close();
            settle(); // what a seed that failed left to say, said now
            delete frmArticoleCuGarantieZQ;
            delete frmVarnok;
            QString sql = "truncate e_garantii, e_garantii_doc, e_garantii_ext, e_garantii_ext_doc;";
            for (const char *t : tables)
                sql += QString("insert into %1 select * from seed_start_%1;").arg(t);
            exec(sql);
            frmVarnok = new TfrmVarnok;
            frmArticoleCuGarantieZQ = new TfrmArticoleCuGarantieZQ;
        }
        if (!m_companyPort)
            m_companyPort = dmCon->conQel->port();
        // With server faults the program's statements pass the relay that
        // can hold a commit.
        if (m_faults && !m_relay) {
            m_relay = std::make_unique<TlsRelay>("127.0.0.1", sandbox::company().port,
                                                 sandbox::folder() + "/company/server.crt",
                                                 sandbox::folder() + "/company/server.key",
                                                 sandbox::folder() + "/company-root.crt");
            // The role's password for the relay's port too.
            QFile given(qEnvironmentVariable("PGPASSFILE"));
            QFile passwords(m_files.filePath("pgpass"));
            QVERIFY(given.open(QIODevice::ReadOnly) && passwords.open(QIODevice::WriteOnly));
            passwords.write(QString("127.0.0.1:%1:*:qel:%2\n").arg(m_relay->port()).arg(sandbox::rolePassword()).toUtf8());
            passwords.write(given.readAll());
            passwords.close();
            passwords.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
            qputenv("PGPASSFILE", passwords.fileName().toLocal8Bit());
        }
        dmCon->conQel->setPort(m_faults ? m_relay->port() : m_companyPort);
        m_clerk.takeErrors();
        m_clerk.faults.clear();
        m_started = value("select clock_timestamp()::text");
        m_live.clear();
        m_typedOver.clear();
        m_excused = false;
        m_faulted = false;
        m_unknownOutcome = false;
        openRegister();
    }

    // --- server faults -------------------------------------------------------------

    bool m_faults = false;         // this run injects them
    bool m_faulted = false;        // one was injected in this seed
    bool m_unknownOutcome = false; // the program said a save's outcome is unknown
    QRandomGenerator m_faultRandom;
    std::unique_ptr<TlsRelay> m_relay;
    int m_companyPort = 0;
    QList<qint64> m_frozen;
    QDeadlineTimer m_frozenUntil;
    int m_resumeAfterMs = 0;
    QMap<QString, int> m_injected; // over the run, by kind
    int m_turnMessages = 0;
    bool m_excused = false; // a turn since the ledger's last look excused a loss
    QSet<QString> m_live; // typed texts seen on screen or on the server, followed until they go
    QSet<QString> m_typedOver; // typed texts a key typed on their cell replaced

    // The company server itself, also when the program goes through the pooler.
    sandbox::Server companyServer()
    {
        QFile ports(sandbox::folder() + "/ports");
        if (ports.open(QIODevice::ReadOnly)) {
            const auto m = QRegularExpression("^COMPANY_PORT=(\\d+)$", QRegularExpression::MultilineOption)
                               .match(QString::fromUtf8(ports.readAll()));
            if (m.hasMatch())
                return sandbox::Server{"127.0.0.1", m.captured(1).toInt()};
        }
        return sandbox::company();
    }
    // The server processes serving the program (behind the pooler: the
    // pooler's connections for its database).
    QList<qint64> programBackends()
    {
        QList<qint64> pids;
        for (const QStringList &row :
             sandbox::rows(companyServer(), "postgres",
                           QString("select pid from pg_stat_activity where datname = '%1' "
                                   "and backend_type = 'client backend' and pid <> pg_backend_pid() "
                                   "and application_name <> 'another user'")
                               .arg(companyDb())))
            pids << row[0].toLongLong();
        return pids;
    }
    void resumeFrozen()
    {
        for (qint64 pid : std::as_const(m_frozen))
            ::kill(pid_t(pid), SIGCONT);
        m_frozen.clear();
    }
    void sandboxScript(const QStringList &arguments)
    {
        QProcess script;
        script.start("bash", QStringList{QStringLiteral(VARNOK_SOURCE_DIR "/scripts/sandbox")} + arguments);
        if (!script.waitForFinished(120000) || script.exitCode() != 0)
            QFAIL(qPrintable("scripts/sandbox " + arguments.join(' ') + " failed: "
                             + QString::fromUtf8(script.readAllStandardError())));
    }
    // Everything put right before the next seed: frozen servers go on, a
    // held commit is let land.
    void endFaults()
    {
        resumeFrozen();
        if (m_relay) {
            m_relay->holdNext({}, 0);
            QTRY_VERIFY_WITH_TIMEOUT(m_relay->inFlight() == 0, 20000);
            m_relay->holdNext("\x01never\x01", 0); // disarmed
        }
    }
    // Between steps, now and then, one fault of the server or the link.
    void maybeInjectFault()
    {
        if (!m_faults || m_faultRandom.bounded(6) != 0)
            return;
        QStringList kinds{"backend terminated", "company server restarted", "backend frozen",
                          "commit held past the deadline"};
        if (sandbox::company().port != companyServer().port)
            kinds << "pooler restarted";
        const QString kind = kinds.at(int(m_faultRandom.bounded(int(kinds.size()))));
        // A frozen server takes no signal to stop; a held commit is one at a time.
        if (m_frozenUntil.hasExpired())
            m_frozen.clear();
        if (!m_frozen.isEmpty() && kind != "commit held past the deadline")
            return;
        if (kind == "commit held past the deadline" && (m_relay->holding() || m_relay->inFlight() > 0))
            return;
        if (kind == "backend terminated") {
            sandbox::exec(companyServer(), "postgres",
                          QString("select pg_terminate_backend(pid) from pg_stat_activity where datname = '%1' "
                                  "and backend_type = 'client backend' and pid <> pg_backend_pid() "
                                  "and application_name <> 'another user'")
                              .arg(companyDb()));
        } else if (kind == "company server restarted") {
            sandboxScript({"restart", "company"});
        } else if (kind == "pooler restarted") {
            sandboxScript({"restart", "pooler"});
        } else if (kind == "backend frozen") {
            m_frozen = programBackends();
            if (m_frozen.isEmpty())
                return; // not connected now: nothing to freeze
            for (qint64 pid : std::as_const(m_frozen))
                if (::kill(pid_t(pid), SIGSTOP) != 0)
                    QFAIL(qPrintable(QString("cannot stop the server process %1: %2").arg(pid).arg(strerror(errno))));
            // Resumed from a thread of its own: the test's own statements
            // must not wait on the event loop for it.
            const int ms = 2000 + int(m_faultRandom.bounded(6001));
            m_frozenUntil = QDeadlineTimer(ms + 200);
            std::thread([pids = m_frozen, ms] {
                std::this_thread::sleep_for(std::chrono::milliseconds(ms));
                for (qint64 pid : pids)
                    ::kill(pid_t(pid), SIGCONT);
            }).detach();
        } else {
            m_relay->holdNext("commit", int(dmCon->conQel->statementTimeoutMs()) + 500
                                            + int(m_faultRandom.bounded(2500)));
        }
        m_faulted = true;
        ++m_injected[kind];
        step("fault: " + kind);
    }

    // A key typed on a grid's cell (not into its editor) starts the editor
    // with that key in place of the cell's text, as grid suites do; a key
    // typed into an editor replaces the text selected in it (an editor opened
    // by a click starts with its text selected). What was replaced goes by
    // the user's hand.
    void noteTypedOver(QWidget *focus)
    {
        QString text;
        if (auto *view = qobject_cast<QAbstractItemView *>(focus); view && view->currentIndex().isValid())
            text = view->currentIndex().data().toString();
        else if (auto *edit = qobject_cast<QLineEdit *>(focus))
            text = edit->selectedText();
        static const QRegularExpression token(" q\\d+z");
        for (auto it = token.globalMatch(text); it.hasNext();)
            m_typedOver.insert(it.next().captured());
    }

    // What the four tables hold against what the user typed and saw: each
    // typed text the program took is on the server at most once; one it
    // shows as saved is there; one that is gone from screen and server went
    // by the user's hand (Escape, Cancel, Delete, typing over it) or with a
    // message.
    QString checkLedger()
    {
        // The turns since the last look (another user's lock holds the
        // tables for a step).
        const QString turn = m_steps.mid(m_turnStart).join('\n');
        static const QRegularExpression byHand(
            "key (Esc|Backspace|Del)$|navigator Cancel edit|Delete record OK|over Ctrl\\+A",
            QRegularExpression::MultilineOption);
        m_excused = m_excused || m_turnMessages > 0 || byHand.match(turn).hasMatch();
        if (m_locker)
            return {};
        const bool excused = std::exchange(m_excused, false);
        QString server = value(
            "select coalesce(string_agg(x, E'\\n'), '') from ("
            "select (to_jsonb(t) - 'continut_doc')::text x from e_garantii t union all "
            "select (to_jsonb(t) - 'continut_doc')::text from e_garantii_doc t union all "
            "select (to_jsonb(t))::text from e_garantii_ext t union all "
            "select (to_jsonb(t) - 'continut_doc')::text from e_garantii_ext_doc t) s");
        QString shown;
        QString saved;
        for (int i = 0; i < 4; ++i) {
            DataSet *ds = grid(i)->dataSet();
            if (!ds->isActive())
                continue;
            for (int r = 0; r < ds->rows().count(); ++r) {
                const bool edited = ds->isEditing() && r == ds->currentRow();
                for (int c = 0; c < ds->fields().count(); ++c) {
                    const FieldKind kind = ds->fields().at(c).kind;
                    if (kind != FieldKind::Text && kind != FieldKind::Memo)
                        continue;
                    const QString text = ds->rows().value(r, c).toString();
                    if (!text.contains('q'))
                        continue;
                    shown += text + '\n';
                    if (!edited)
                        saved += text + '\n';
                }
            }
            for (QLineEdit *e : grid(i)->view()->viewport()->findChildren<QLineEdit *>())
                if (e->isVisible()) // not one closed, waiting to be deleted
                    shown += e->text() + '\n';
        }
        for (int t = 1; t <= m_tokens; ++t) {
            const QString token = QString(" q%1z").arg(t);
            const qsizetype there = server.count(token);
            if (there > 1)
                return QString("'%1' is on the server %2 times").arg(token.trimmed()).arg(there);
            const bool onScreen = shown.contains(token);
            if (there == 0 && !onScreen) {
                if (m_live.remove(token) && !excused && !m_typedOver.contains(token))
                    return QString("'%1' was typed and is gone from the screen and the server, "
                                   "without a message").arg(token.trimmed());
                continue;
            }
            m_live.insert(token);
            if (qEnvironmentVariableIsSet("VARNOK_RANDOM_LEDGER"))
                qInfo("  ledger: %s on the server %d times, %s", qPrintable(token.trimmed()), int(there),
                      saved.contains(token) ? "shown saved" : onScreen ? "shown being typed" : "not shown");
            if (there == 0 && saved.contains(token) && !m_unknownOutcome)
                return QString("'%1' is shown as saved but is not on the server").arg(token.trimmed());
        }
        return {};
    }


    // Nothing reached the database that no step typed into.
    void expectNothingWrittenUntyped()
    {
        QCOMPARE(value("select count(*) from e_garantii where coalesce(articol, '') = ''"), QString("0"));
        QCOMPARE(value("select count(*) from e_garantii_ext where data_ins > '" + m_started
                       + "' and data_garantie_ext is null and nr_garantie_ext is null and obs_garantie_ext is null"),
                 QString("0"));
        QCOMPARE(value("select count(*) from e_garantii_ext_doc where data_ins_gar_ext > '" + m_started
                       + "' and nume_doc is null and data_doc is null and extensie_doc is null "
                         "and continut_doc is null and obs is null"),
                 QString("0"));
    }

    // Seeds and steps: one seed from VARNOK_RANDOM_SEED, a range from
    // VARNOK_RANDOM_SEEDS ("1-300"), else the given ones.
    static void seedRows(const QList<quint32> &seeds, int defaultSteps)
    {
        QTest::addColumn<quint32>("seed");
        QTest::addColumn<int>("steps");
        const QString fromEnvironment = qEnvironmentVariable("VARNOK_RANDOM_SEED");
        const int steps = qEnvironmentVariableIsSet("VARNOK_RANDOM_STEPS")
                              ? qEnvironmentVariableIntValue("VARNOK_RANDOM_STEPS") : defaultSteps;
        if (!fromEnvironment.isEmpty()) {
            QTest::newRow(qPrintable("seed " + fromEnvironment)) << fromEnvironment.toUInt() << steps;
            return;
        }
        const QStringList range = qEnvironmentVariable("VARNOK_RANDOM_SEEDS").split('-');
        if (range.size() == 2) {
            for (quint32 seed = range[0].toUInt(); seed <= range[1].toUInt(); ++seed)
                QTest::newRow(qPrintable(QString("seed %1").arg(seed))) << seed << steps;
            return;
        }
        for (quint32 seed : seeds)
            QTest::newRow(qPrintable(QString("seed %1").arg(seed))) << seed << steps;
    }

    void runSeed(quint32 seed, int steps)
    {
        m_random.seed(seed);
        m_faultRandom.seed(seed ^ 0x5eed);
        m_steps.clear();
        m_messages = 0;
        freshStart();
        m_clerk.expectNoErrors();
        QVERIFY(shownRows(frmVarnok->cxGrid1) > 0);
        clickCell(frmVarnok->cxGrid1, 0, "client_telefon");
        pressKey(Qt::Key_Escape);
        m_clerk.expectNoErrors();
        m_clerk.faults.clear();
        // The timer that looks at the waits runs late by as much as the load.
        m_waits.slackSeconds = 0.3 * m_busy.calibrate();
        m_waits.fault.clear();
        for (int i = 0; i < steps; ++i) {
            maybeInjectFault();
            if (QTest::currentTestFailed()) {
                endFaults();
                return;
            }
            const bool locked = m_locker != nullptr;
            m_turnStart = m_steps.size();
            m_cancelPressed = false;
            m_clerk.dismiss = Clerk::Dismiss::Record;
            m_busy.start();
            QString broken;
            try {
                randomStep();
            } catch (const std::exception &e) { // the step could not be done as a person would
                broken = QString::fromUtf8(e.what());
            }
            settle();
            const BusyWatch::Longest longest = m_busy.stop();
            m_clerk.dismiss = Clerk::Dismiss::Record;
            if (locked)
                endLock();
            if (broken.isEmpty())
                broken = checkPromises(longest);
            if (broken.isEmpty() && m_faults)
                broken = checkLedger();
            if (qEnvironmentVariableIsSet("VARNOK_RANDOM_LEDGER"))
                qInfo("step %d: %s (relay: %d held, %d in flight; states %d %d %d %d)", i,
                      qPrintable(m_steps.mid(m_turnStart).join(" / ")), m_relay ? m_relay->held() : 0,
                      m_relay ? m_relay->inFlight() : 0, int(grid(0)->dataSet()->state()),
                      int(grid(1)->dataSet()->state()), int(grid(2)->dataSet()->state()),
                      int(grid(3)->dataSet()->state()));
            if (!broken.isEmpty()) {
                endFaults();
                const QStringList last = m_steps.mid(qMax(0, int(m_steps.size()) - 25));
                QFAIL(qPrintable(QString("seed %1 (VARNOK_RANDOM_SEED=%1), step %2: %3\nlast steps:\n  %4")
                                     .arg(seed).arg(i).arg(broken, last.join("\n  "))));
            }
        }
        endLock();
        qInfo("seed %u: %d steps taken, %d messages of the program's; so far in this run the longest "
              "stretch away from the event loop was %.3f s on the clock (%.3f s not explained by the load, "
              "which stretched work up to %.1f times), %.3f s of processor time; the longest wait before its "
              "progress window %.3f s",
              seed, int(m_steps.size()), m_messages, m_longestClock, m_longestUnexplained, m_busy.load(),
              m_longestCpu, m_waits.longestUnshown);
        if (qEnvironmentVariableIsSet("VARNOK_RANDOM_VERBOSE"))
            qInfo("%s", qPrintable(m_steps.join('\n')));
        // Whatever the user left typed is saved or dropped when the window goes.
        m_turnStart = m_steps.size();
        m_cancelPressed = false;
        step("close the window");
        frmVarnok->close();
        settle(); // what the closing says, it says once its handler is done
        m_clerk.takeErrors();
        if (!m_clerk.faults.isEmpty())
            QFAIL(qPrintable(QString("seed %1, closing the window: %2").arg(seed).arg(m_clerk.faults.first())));
        endFaults();
        expectNothingWrittenUntyped();
    }

private slots:
    void initTestCase()
    {
        watchPaintWarnings();
        m_busy.watch();
        m_waits.start();
        m_clerk.judge = [this](const QString &text) {
            if (text.contains("nu se stie daca modificarea a fost salvata") || text.startsWith("Nu se stie inca"))
                m_unknownOutcome = true;
            return frmVarnok ? unexpected(text, m_steps.mid(m_turnStart), m_cancelPressed, m_faulted) : QString();
        };
        QFile scan(m_files.filePath("scan.pdf"));
        QVERIFY(scan.open(QIODevice::WriteOnly));
        scan.write("%PDF-1.4 random");
        scan.close();
        MemoDelegate::editText = [this](QWidget *, const QString &, QString &text) {
            text += " memo";
            step("memo dialog");
            return pick(2) == 0;
        };
        QObject::connect(&m_canceller, &QTimer::timeout, this, [this] {
            if (ProgressWindow *w = ProgressWindow::shown()) {
                m_cancelPressed = true;
                QTest::mouseClick(w->cancelButton(), Qt::LeftButton);
            }
        });
    }

    void aRandomUserMeetsOnlyTheProgramsOwnRules_data()
    {
        // 100, 104 and 113 once found a group row taking the keyboard's focus, 151 a
        // click below a dropped new row losing the grid's place.
        seedRows({11u, 2026u, 90001u, 4242u, 100u, 104u, 113u, 151u}, 400);
    }
    void aRandomUserMeetsOnlyTheProgramsOwnRules()
    {
        if (qEnvironmentVariableIsSet("VARNOK_RANDOM_FAULTS"))
            QSKIP("run with server faults only");
        QFETCH(quint32, seed);
        QFETCH(int, steps);
        m_faults = false;
        runSeed(seed, steps);
    }

    // The same user while the server fails under it: between steps its
    // session is ended, the server restarted, its server process frozen
    // for 2-8 s, the pooler restarted (when run through it) or a commit
    // held past the deadline. Nothing typed may be lost or saved twice.
    // Run on its own (VARNOK_RANDOM_FAULTS=1): it restarts the shared servers.
    void aRandomUserWithServerFaultsLosesNothing_data()
    {
        // 20 and 30 once found a slow unit check's answer losing the keyboard;
        // 32 and 38 the ledger blaming the program for text the clerk typed
        // over a selection.
        seedRows({2u, 5u, 6u, 20u, 30u, 32u, 38u}, 120);
    }
    void aRandomUserWithServerFaultsLosesNothing()
    {
        if (!qEnvironmentVariableIsSet("VARNOK_RANDOM_FAULTS"))
            QSKIP("restarts the shared servers: run alone, with VARNOK_RANDOM_FAULTS=1");
        QFETCH(quint32, seed);
        QFETCH(int, steps);
        // A deadline the frozen server and the held commit outlast.
        qputenv(statementTimeoutVariable, "3");
        m_faults = true;
        runSeed(seed, steps);
        qInfo("faults injected so far: %s", qPrintable([this] {
                  QStringList out;
                  for (auto it = m_injected.cbegin(); it != m_injected.cend(); ++it)
                      out << QString("%1 %2").arg(it.key()).arg(it.value());
                  return out.join(", ");
              }()));
    }

    void cleanupTestCase()
    {
        m_waits.stop();
        endFaults();
        MemoDelegate::editText = nullptr;
        destroyApplicationObjects();
        m_relay.reset();
    }
};

int main(int argc, char **argv)
{
    VarnokApplication app(argc, argv);
    RandomUserTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_randomuser.moc"
