#include "app/u_frmMenuVarnok.h"
#include "app/varnokapplication.h"
#include "data/dataset.h"
#include "data/wait.h"
#include "desktop/progresswindow.h"
#include "grid/buttonedit.h"
#include "grid/filterheader.h"
#include "grid/gridview.h"
#include "grid/memodelegate.h"
#include "grid/presentationmodel.h"
#include "grid/rowindicator.h"
#include "register/u_frmArticoleCuGarantieZQ.h"
#include "register/u_frmVarnok.h"
#include "support/journey.h"
#include "support/sandbox.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QMessageBox>
#include <QMenu>
#include <QContextMenuEvent>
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
        for (int c = 0; c < ds->fieldCount(); ++c)
            if (ds->field(c).kind == FieldKind::Date || ds->field(c).kind == FieldKind::Timestamp)
                out << g->presentationModel()->indexOfSourceRow(ds->currentRow(), c).data().toString();
    }
    out.removeAll(QString());
    return out;
}

// What the program may say: its own texts and the server's refusals that
// random typing provokes, each only in the state where the user honestly
// caused it (turn: the steps that led to it). Anything else (a library's
// exception text, a half-decoded value, a key that matched no row) is a fault.
QString unexpected(const QString &text, const QStringList &turn, bool cancelPressed)
{
    auto fault = [&](const QString &why) { return why + ": " + text; };
    // "Anuleaza" pressed while a save waited on another user's lock.
    static const QRegularExpression cancelledSave(
        "^(Modificarea nu a fost salvata: salvarea a fost anulata\\.|Salvarea a fost anulata cand era deja trimisa "
        "serverului; nu se stie daca modificarea a fost salvata\\. .*)$");
    if (cancelledSave.match(text).hasMatch())
        return cancelPressed ? QString() : fault("no save was cancelled");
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
    // Two new warranties given the same article by the picker: the second
    // stays in edit with an article the table holds.
    if (text == "duplicate key value violates unique constraint \"e_garantii_pkey\"") {
        DataSet *w = frmVarnok->cxGrid1->dataSet();
        const bool honest = w->isEditing() && !w->value("articol").isNull()
                            && value("select count(*) from e_garantii where articol = '"
                                     + w->value("articol").toString().replace("'", "''") + "'") == "1";
        return honest ? QString() : fault("no warranty is typed with an article the table holds");
    }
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

// The user-interface thread's own processor time over each stretch it
// spends away from an event loop (the program's, a dialog's, or a wait's,
// which paints and brings up the progress window): a stretch longer than the
// limit is a window that stopped answering with nothing on screen to say
// why. Processor time, not the clock: a loaded machine stretches the clock,
// not the work done.
class BusyWatch
{
public:
    static constexpr double limitSeconds = 0.2;

    void watch()
    {
        QAbstractEventDispatcher *d = QAbstractEventDispatcher::instance();
        QObject::connect(d, &QAbstractEventDispatcher::aboutToBlock, d, [this] { mark(); });
        QObject::connect(d, &QAbstractEventDispatcher::awake, d, [this] { mark(); });
    }
    // From now until stop(), stretches are measured.
    void start()
    {
        m_longest = 0;
        m_last = now();
        m_on = true;
    }
    // The longest stretch since start(), in seconds of processor time.
    double stop()
    {
        mark();
        m_on = false;
        return m_longest;
    }

private:
    static double now()
    {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
    }
    void mark()
    {
        if (!m_on)
            return;
        const double t = now();
        m_longest = qMax(m_longest, t - m_last);
        m_last = t;
    }

    bool m_on = false;
    double m_last = 0;
    double m_longest = 0;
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
        const QString column = g->dataSet()->field(g->view()->currentIndex().column()).name;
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
        const QString column = g->dataSet()->field(c.modelColumn).name;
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
            const QString text = pickOf<QString>({"abc", "Cluj", "12", "x y", "2024", "Ș", "31.12.2024"});
            step(QString("type '%1' into %2").arg(text, QApplication::focusWidget()->metaObject()->className()));
            if (pick(2))
                pressKey(Qt::Key_A, Qt::ControlModifier);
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
                frmVarnok->cxGrid1->dataSet()->fieldIndex(column));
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
            frmVarnok->cxGrid1->groupBy(groups);
            frmVarnok->cxGrid1->expandAll();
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
        const int order = pick(6);
        if (order == 0) {
            // A dealer's warranty typed into; the box answered with the mouse or a key.
            GridView *w = frmVarnok->cxGrid1;
            DataSet *ds = w->dataSet();
            const int dealer = ds->fieldIndex("este_dealer");
            QList<int> ordinals;
            for (int o = 0; o < qMin(shownRows(w), 40); ++o)
                if (ds->value(w->presentationModel()->sourceRowAt(o), dealer).toBool())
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
            if (pick(2) && QApplication::focusWidget())
                typeText("nou");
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
            const QString column = show ? pickOf(hidden) : g->dataSet()->field(pickOf(shown).modelColumn).name;
            step(QString("%1 header menu: %2 %3").arg(g->objectName(), show ? "show" : "hide", column));
            headerMenu(g, column, show);
        } else {
            // A click on the row indicator while a cell is being edited.
            if (shownRows(g) == 0)
                return;
            const int o = pick(qMin(shownRows(g), 12));
            step(QString("%1 click indicator of row %2").arg(g->objectName()).arg(o));
            clickRow(g, o, Qt::NoModifier, true);
        }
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
        for (int c = 0; c < g->dataSet()->fieldCount(); ++c)
            if (h->isSectionHidden(c) && !g->groupedColumns().contains(g->dataSet()->field(c).name))
                out << g->dataSet()->field(c).name;
        return out;
    }

    void headerMenu(GridView *g, const QString &column, bool show)
    {
        QHeaderView *h = g->view()->header();
        const int logical = g->dataSet()->fieldIndex(column);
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

    QString checkPromises(double busySeconds)
    {
        if (busySeconds > BusyWatch::limitSeconds)
            return QString("the window did not answer for %1 s of processor time, without the progress window")
                .arg(busySeconds, 0, 'f', 3);
        if (!m_clerk.faults.isEmpty())
            return std::exchange(m_clerk.faults, {}).first();
        m_messages += int(m_clerk.takeErrors().size());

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
                                             .arg(int(ds->state())).arg(m->presentedRowCount()).arg(ds->rowCount());
            const QModelIndex focus = g->view()->currentIndex();
            if (focus.isValid() && m->isGroupRow(focus)) { // keyboard on a group row: nothing to act on
                if (g->navigator()->button(Navigator::Delete)->isEnabled())
                    return g->objectName() + ": Delete offered on a group row";
                continue;
            }
            // The highlight is what Delete acts on, the current row among it.
            QList<quint64> highlighted;
            for (const QModelIndex &i : g->view()->selectionModel()->selectedRows())
                if (const int r = m->sourceRow(i); r >= 0)
                    highlighted << ds->bookmarkOf(r);
            std::sort(highlighted.begin(), highlighted.end());
            QList<quint64> acted = g->selectedBookmarks();
            std::sort(acted.begin(), acted.end());
            if (highlighted != acted || !acted.contains(ds->bookmark()))
                return g->objectName() + QString(": %1 rows highlighted, Delete would act on %2, current among them: %3")
                                             .arg(highlighted.size()).arg(acted.size()).arg(acted.contains(ds->bookmark()));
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
            DataSet *master = d->master();
            if (!d->isActive())
                continue;
            for (int c = 0; c < d->fieldCount(); ++c) {
                if (!d->isLinkField(c))
                    continue;
                const QString name = d->field(c).name;
                const Value wanted = master->currentRow() >= 0 ? master->value(name) : Value();
                for (int r = 0; r < d->rowCount(); ++r)
                    if (d->value(r, c) != wanted)
                        return grid(i)->objectName() + QString(": row %1 has %2 %3, its master row %4")
                                                           .arg(r).arg(name, d->value(r, c).toString(), wanted.toString());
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
            delete frmArticoleCuGarantieZQ;
            delete frmVarnok;
            QString sql = "truncate e_garantii, e_garantii_doc, e_garantii_ext, e_garantii_ext_doc;";
            for (const char *t : tables)
                sql += QString("insert into %1 select * from seed_start_%1;").arg(t);
            exec(sql);
            frmVarnok = new TfrmVarnok;
            frmArticoleCuGarantieZQ = new TfrmArticoleCuGarantieZQ;
        }
        m_clerk.takeErrors();
        m_clerk.faults.clear();
        m_started = value("select clock_timestamp()::text");
        openRegister();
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

private slots:
    void initTestCase()
    {
        watchPaintWarnings();
        m_busy.watch();
        m_clerk.judge = [this](const QString &text) {
            return frmVarnok ? unexpected(text, m_steps.mid(m_turnStart), m_cancelPressed) : QString();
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
        QTest::addColumn<quint32>("seed");
        QTest::addColumn<int>("steps");
        const QString fromEnvironment = qEnvironmentVariable("VARNOK_RANDOM_SEED");
        const int steps = qEnvironmentVariableIsSet("VARNOK_RANDOM_STEPS")
                              ? qEnvironmentVariableIntValue("VARNOK_RANDOM_STEPS") : 400;
        if (!fromEnvironment.isEmpty()) {
            QTest::newRow(qPrintable("seed " + fromEnvironment)) << fromEnvironment.toUInt() << steps;
            return;
        }
        // A range run by hand ("1-300"), all in one program.
        const QStringList range = qEnvironmentVariable("VARNOK_RANDOM_SEEDS").split('-');
        if (range.size() == 2) {
            for (quint32 seed = range[0].toUInt(); seed <= range[1].toUInt(); ++seed)
                QTest::newRow(qPrintable(QString("seed %1").arg(seed))) << seed << steps;
            return;
        }
        // 100, 104 and 113 once found a group row taking the keyboard's focus, 151 a
        // click below a dropped new row losing the grid's place.
        for (quint32 seed : {11u, 2026u, 90001u, 4242u, 100u, 104u, 113u, 151u})
            QTest::newRow(qPrintable(QString("seed %1").arg(seed))) << seed << steps;
    }
    void aRandomUserMeetsOnlyTheProgramsOwnRules()
    {
        QFETCH(quint32, seed);
        QFETCH(int, steps);
        m_random.seed(seed);
        m_steps.clear();
        m_messages = 0;
        freshStart();
        m_clerk.expectNoErrors();
        QVERIFY(shownRows(frmVarnok->cxGrid1) > 0);
        clickCell(frmVarnok->cxGrid1, 0, "client_telefon");
        pressKey(Qt::Key_Escape);
        m_clerk.expectNoErrors();
        m_clerk.faults.clear();
        for (int i = 0; i < steps; ++i) {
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
            QCoreApplication::processEvents();
            const double busy = m_busy.stop();
            m_clerk.dismiss = Clerk::Dismiss::Record;
            if (locked)
                endLock();
            if (broken.isEmpty())
                broken = checkPromises(busy);
            if (!broken.isEmpty()) {
                const QStringList last = m_steps.mid(qMax(0, int(m_steps.size()) - 25));
                QFAIL(qPrintable(QString("seed %1 (VARNOK_RANDOM_SEED=%1), step %2: %3\nlast steps:\n  %4")
                                     .arg(seed).arg(i).arg(broken, last.join("\n  "))));
            }
        }
        endLock();
        qInfo("seed %u: %d steps taken, %d messages of the program's", seed, int(m_steps.size()), m_messages);
        if (qEnvironmentVariableIsSet("VARNOK_RANDOM_VERBOSE"))
            qInfo("%s", qPrintable(m_steps.join('\n')));
        // Whatever the user left typed is saved or dropped when the window goes.
        m_turnStart = m_steps.size();
        m_cancelPressed = false;
        step("close the window");
        frmVarnok->close();
        QTest::qWait(20); // what the closing says, it says once its handler is done
        m_clerk.takeErrors();
        if (!m_clerk.faults.isEmpty())
            QFAIL(qPrintable(QString("seed %1, closing the window: %2").arg(seed).arg(m_clerk.faults.first())));
        expectNothingWrittenUntyped();
    }

    void cleanupTestCase()
    {
        MemoDelegate::editText = nullptr;
        destroyApplicationObjects();
    }
};

int main(int argc, char **argv)
{
    VarnokApplication app(argc, argv);
    RandomUserTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_randomuser.moc"
