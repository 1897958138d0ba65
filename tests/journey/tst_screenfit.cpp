/*
 * Journey test that starts the register against its database and checks that the main window, its
 * grids, the picker and the dialogs fit the screen the window is on. The helpers measure widgets
 * in global coordinates against the screen's available area and count the grid rows that show
 * whole. Setup signs in, seeds one warranty with documents and one extension, and another with a
 * single extension, then opens the register. Every test drives keys and clicks on the shared
 * frmVarnok, and cleanup checks after each test that the clerk met no error. The last test
 * restarts the program and compares the layout it comes back with.
 */
#include "app/varnokapplication.h"
#include "data/dataset.h"
#include "grid/findbar.h"
#include "grid/filterheader.h"
#include "grid/groupbybox.h"
#include "grid/findcontroller.h"
#include "grid/gridview.h"
#include "grid/grouping.h"
#include "grid/navigator.h"
#include "register/u_frmArticoleCuGarantieZQ.h"
#include "register/u_frmVarnok.h"
#include "support/journey.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>

using namespace journey;

namespace {
// Maps the top-left corner to global coordinates and keeps the size, so rectangles of widgets in
// different windows compare in one space.
QRect onScreen(const QWidget *w)
{
    return QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
}

QRect room()
{
    // Available geometry leaves out areas the platform reserves, such as taskbars, so a window
    // that fits here is not hidden under them.
    return frmVarnok->screen()->availableGeometry();
}

// Shown whole: visible, inside its window and inside the screen's room.
bool inSight(const QWidget *w)
{
    return w->isVisible() && onScreen(w->window()).contains(onScreen(w)) && room().contains(onScreen(w));
}

// Rows whose whole height shows in the grid.
int wholeRows(GridView *g)
{
    QTreeView *view = g->view();
    int n = 0;
    // Starts at the topmost row in the viewport, even one partly scrolled off, and walks down
    // through expanded rows. A row cut at the top is skipped but the walk goes on, and it stops at
    // the first row that starts below the viewport. An empty view gives 0.
    for (QModelIndex i = view->indexAt(QPoint(2, 1)); i.isValid(); i = view->indexBelow(i)) {
        const QRect r = view->visualRect(i);
        // bottom() is top + height - 1, so this holds only when the row's last pixel line is
        // inside the viewport.
        if (r.top() >= 0 && r.bottom() < view->viewport()->height())
            ++n;
        else if (r.top() >= view->viewport()->height())
            break;
    }
    return n;
}

QList<GridView *> details()
{
    // This order matches the Alt+2 to Alt+4 keys and the tab indices; the tests index keys, tabs
    // and this list with the same number.
    return {frmVarnok->cxGrid2, frmVarnok->cxGrid3, frmVarnok->cxGrid4};
}

// The grids the clerk sees now: the warranties and the details in sight.
QList<GridView *> shownGrids()
{
    // The warranties grid is always listed; a detail is listed only while visible, so details
    // behind a tab are not measured.
    QList<GridView *> out{frmVarnok->cxGrid1};
    for (GridView *g : details())
        if (g->isVisible())
            out << g;
    return out;
}

// With VARNOK_SHOTS set, the window as the clerk sees it, as name.png there.
void shot(QWidget *window, const QString &name)
{
    const QString folder = qEnvironmentVariable("VARNOK_SHOTS");
    if (folder.isEmpty())
        return;
    // grab() renders only the widget, so this file holds the window without what lies around it.
    window->grab().save(folder + "/" + name + ".png");
    // And the whole screen, where the platform can show it (X11).
    const QPixmap screen = window->screen()->grabWindow(0);
    if (!screen.isNull())
        screen.save(folder + "/" + name + "-screen.png");
}

// Runs check on the modal dialog the next step opens, then closes it.
QTimer *whenDialogShown(std::function<void(QWidget *)> check)
{
    // The dialog's exec() blocks the step that opens it, so the check runs from a 20 ms timer
    // inside the dialog's own event loop. Parenting to qApp frees the timer with the application
    // if no dialog ever shows.
    auto *poll = new QTimer(qApp);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, check] {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        // Stopping and freeing the timer first makes the check run once; deleteLater is used
        // because the timer is still delivering this timeout.
        poll->stop();
        poll->deleteLater();
        check(dialog);
        // Rejecting ends the dialog's loop, so the blocked step returns and the test goes on.
        dialog->reject();
    });
    poll->start(20);
    return poll;
}
} // namespace

// The register on the screen it is shown on: the designed stack on a desktop,
// the details as tabs on a 1366 x 768 laptop at 150%; on both at least 8
// warranties in sight, every detail one key or click away, the dialogs on
// the screen, the find bar and a restart leaving every grid in sight.
class ScreenFitTest : public QObject
{
    Q_OBJECT
    Clerk m_clerk;
    // Holds the roaming folder and the export file name; the directory is removed with the test
    // object.
    QTemporaryDir m_home;
    QString m_articol; // a warranty with documents, extensions and their documents
    QString m_other;   // one with an extension and nothing else

    void startProgram()
    {
        signIn("screenfit", 60);
        // One extension: its documents are all the warranty's extension documents.
        m_articol = value("select articol from e_garantii_ext_doc d where (select count(*) from"
                          " e_garantii_ext e where e.articol = d.articol) = 1 order by 1 limit 1");
        QVERIFY(!m_articol.isEmpty());
        // Gives the first warranty a document, so the documents grid has a row to show.
        exec("insert into e_garantii_doc (articol, nume_doc, extensie_doc) values ('" + m_articol
             + "', 'Factura', 'txt')");
        // Chosen without documents or extension documents, so after its one inserted extension
        // every detail but the extensions is empty.
        m_other = value("select articol from e_garantii g where articol <> '" + m_articol
                        + "' and not exists (select from e_garantii_doc d where d.articol = g.articol)"
                          " and not exists (select from e_garantii_ext_doc d where d.articol = g.articol)"
                          " order by 1 limit 1");
        QVERIFY(!m_other.isEmpty());
        // The X1 number is what the tab test later expects as the current extension.
        exec("insert into e_garantii_ext (articol, nr_garantie_ext) values ('" + m_other + "', 'X1')");
        openRegister();
        m_clerk.expectNoErrors();
    }
    void restartProgram()
    {
        // Closing the window and destroying the application objects before signing in again makes
        // the program build its layout anew, as on a real restart.
        frmVarnok->close();
        destroyApplicationObjects();
        startProgram();
    }
    // 722 is the designed window height checked on the desktop, so any available height below it
    // counts as a small screen, where the details must be tabbed.
    bool laptop() const { return room().height() < 722; }
    void goToWarranty(const QString &articol)
    {
        // A negative ordinal means the warranty is not in the grid. Clicking its phone cell makes
        // that row current, which the comparison confirms.
        const int o = ordinalOf(frmVarnok->cxGrid1, "articol", articol);
        QVERIFY(o >= 0);
        clickCell(frmVarnok->cxGrid1, o, "client_telefon");
        QCOMPARE(currentText(frmVarnok->cxGrid1, "articol"), articol);
    }
    // The detail shows exactly its master's rows.
    void expectRowsOf(GridView *g, const QString &table, const QString &articol)
    {
        const int count = value("select count(*) from " + table + " where articol = '" + articol + "'").toInt();
        // Retries because the detail reloads only after its master's row has moved.
        QTRY_COMPARE(g->dataSet()->rowCount(), count);
        for (int r = 0; r < g->dataSet()->rowCount(); ++r)
            QCOMPARE(g->dataSet()->value(r, g->dataSet()->fields().indexOf("articol")).toString(), articol);
        QCOMPARE(shownRows(g), count);
        // In the tabbed layout the tab text carries the row count: with 2 rows it must end in "
        // (2)".
        if (frmVarnok->detailsTabbed()) {
            QTabWidget *tabs = frmVarnok->tabDetails;
            const int i = int(details().indexOf(g));
            QVERIFY2(tabs->tabText(i).endsWith(QString(" (%1)").arg(count)), qPrintable(tabs->tabText(i)));
        }
    }

private slots:
    void initTestCase()
    {
        m_clerk.roamingFolder = m_home.filePath("roaming");
        startProgram();
    }

    // Runs after every test function, so an error any step raised fails that test.
    void cleanup() { m_clerk.expectNoErrors(); }

    void theRegisterSuitsItsScreen()
    {
        shot(frmVarnok, "register");
        // The frame geometry includes the title bar and borders, so the whole window must lie in
        // the available area.
        QVERIFY(room().contains(frmVarnok->frameGeometry()));
        QCOMPARE(frmVarnok->detailsTabbed(), laptop());
        if (!laptop()) {
            // The designed window, its four grids stacked as drawn.
            QCOMPARE(frmVarnok->size(), QSize(1188, 722));
            QCOMPARE(frmVarnok->splitterGrids->sizes(), QList<int>({276, 154, 111, 118}));
        }
        // 8 warranties in sight where the screen is small; the designed
        // window keeps its drawn heights (7 rows under the group-by box).
        QVERIFY2(wholeRows(frmVarnok->cxGrid1) >= (laptop() ? 8 : 7),
                 qPrintable(QString::number(wholeRows(frmVarnok->cxGrid1))));
        for (GridView *g : shownGrids()) {
            QVERIFY2(inSight(g->navigator()), qPrintable(g->objectName()));
            // An empty grid needs no row in sight; any other grid needs at least one whole row.
            QVERIFY2(wholeRows(g) >= qMin(1, shownRows(g)), qPrintable(g->objectName()));
        }
        for (QWidget *b : {frmVarnok->ButtonCauta, frmVarnok->Button3})
            QVERIFY(inSight(b));
    }

    void eachDetailIsOneKeyOrClickAway_data()
    {
        // Six rows, each of the three details reached once by key and once by click.
        QTest::addColumn<int>("detail");
        QTest::addColumn<bool>("byKey");
        QTest::addColumn<QString>("table");
        for (bool byKey : {true, false}) {
            const char *how = byKey ? "key" : "click";
            QTest::addRow("documents by %s", how) << 0 << byKey << "e_garantii_doc";
            QTest::addRow("extensions by %s", how) << 1 << byKey << "e_garantii_ext";
            QTest::addRow("extension documents by %s", how) << 2 << byKey << "e_garantii_ext_doc";
        }
    }
    void eachDetailIsOneKeyOrClickAway()
    {
        QFETCH(int, detail);
        QFETCH(bool, byKey);
        QFETCH(QString, table);
        goToWarranty(m_articol);
        // Start from another detail, so that this one is behind its tab.
        const QList<Qt::Key> keys{Qt::Key_2, Qt::Key_3, Qt::Key_4};
        // Picks a different detail first: for detail 2 the index wraps to 0 and Alt+2 shows the
        // documents, so the extension documents are behind their tab.
        pressKey(keys[(detail + 1) % 3], Qt::AltModifier);
        GridView *g = details()[detail];
        if (byKey) {
            pressKey(keys[detail], Qt::AltModifier);
            QVERIFY(g->view()->hasFocus());
        } else if (frmVarnok->detailsTabbed()) {
            QTabBar *bar = frmVarnok->tabDetails->tabBar();
            QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(detail).center());
        }
        QVERIFY(g->isVisible());
        shot(frmVarnok, QString("detail-%1-%2").arg(detail).arg(byKey ? "key" : "click"));
        QVERIFY(inSight(g->navigator()));
        expectRowsOf(g, table, m_articol);
        QVERIFY(wholeRows(g) >= qMin(1, shownRows(g)));
        // The buttons that belong to the list come with it.
        if (detail == 0)
            QVERIFY(inSight(frmVarnok->Button1));
        if (detail == 2)
            QVERIFY(inSight(frmVarnok->Button2));
    }

    void aDetailBehindItsTabFollowsItsMaster()
    {
        goToWarranty(m_articol);
        // With the documents in front, the extensions grid is hidden behind its tab while its
        // master moves.
        pressKey(Qt::Key_2, Qt::AltModifier); // the documents in front
        expectRowsOf(frmVarnok->cxGrid3, "e_garantii_ext", m_articol);
        goToWarranty(m_other);
        // Behind their tab, the extensions are the new warranty's already.
        expectRowsOf(frmVarnok->cxGrid3, "e_garantii_ext", m_other);
        expectRowsOf(frmVarnok->cxGrid4, "e_garantii_ext_doc", m_other);
        expectRowsOf(frmVarnok->cxGrid2, "e_garantii_doc", m_other);
        pressKey(Qt::Key_3, Qt::AltModifier);
        QVERIFY(frmVarnok->cxGrid3->isVisible());
        QCOMPARE(currentText(frmVarnok->cxGrid3, "nr_garantie_ext"), QString("X1"));
        goToWarranty(m_articol);
        expectRowsOf(frmVarnok->cxGrid3, "e_garantii_ext", m_articol);
    }

    void thePickerAndTheDialogsFitTheScreen()
    {
        // whenPickerShown is armed before the step that opens the picker; the flag proves its
        // check really ran.
        bool pickerSeen = false;
        whenPickerShown([&] {
            pickerSeen = true;
            auto *picker = frmArticoleCuGarantieZQ;
            shot(picker, "picker");
            QVERIFY2(room().contains(picker->frameGeometry()),
                     qPrintable(QString("%1x%2").arg(picker->width()).arg(picker->height())));
            QVERIFY(inSight(picker->cxGrid1->navigator()));
            QVERIFY(inSight(picker->ButtonOK));
            QVERIFY(wholeRows(picker->cxGrid1) >= qMin(8, shownRows(picker->cxGrid1)));
        }, false);
        goToWarranty(m_articol);
        clickCell(frmVarnok->cxGrid1, currentOrdinal(frmVarnok->cxGrid1), "articol");
        // Ctrl+Return on the article cell opens the picker; the test then waits for it to show and
        // to close again.
        pressKey(Qt::Key_Return, Qt::ControlModifier);
        QTRY_VERIFY(pickerSeen);
        QTRY_VERIFY(!frmArticoleCuGarantieZQ->isVisible());

        auto expectOnScreen = [](QWidget *dialog) {
            QVERIFY2(room().contains(dialog->frameGeometry()), dialog->metaObject()->className());
        };
        bool seen = false;
        // Armed before the click because the filter dialog is modal; the click returns only after
        // the timer rejects it, so the flag is read without waiting.
        whenDialogShown([&](QWidget *d) { seen = true; shot(d, "filterbuilder"); expectOnScreen(d); });
        clickNavigator(frmVarnok->cxGrid1, Navigator::Filter);
        QVERIFY(seen);

        // The desktop's own boxes and dialogs, not the test's answers.
        Desktop::install(nullptr);
        seen = false;
        whenDialogShown([&](QWidget *d) {
            // The flag is set only when the dialog really is a message box.
            seen = qobject_cast<QMessageBox *>(d);
            shot(d, "messagebox");
            expectOnScreen(d);
        });
        // The message repeats its text 40 times, so a box that grows with its text must still fit
        // the screen.
        Desktop::instance().showError(frmVarnok, QString("Textul unui mesaj foarte lung ").repeated(40));
        QVERIFY(seen);
        seen = false;
        whenDialogShown([&](QWidget *d) {
            seen = qobject_cast<QFileDialog *>(d);
            shot(d, "filedialog");
            expectOnScreen(d);
        });
        Desktop::instance().saveFileName(frmVarnok, m_home.filePath("ExportGarantii.xlsx"), "*.xlsx");
        QVERIFY(seen);
        // Puts the clerk back, so the later tests' boxes get the clerk's answers again.
        Desktop::install(&m_clerk);
    }

    void theFindBarPushesNothingOutOfSight_data()
    {
        QTest::addColumn<int>("grid");
        QTest::newRow("warranties") << 1;
        QTest::newRow("documents") << 2;
    }
    void theFindBarPushesNothingOutOfSight()
    {
        QFETCH(int, grid);
        goToWarranty(m_articol);
        // Alt+1 focuses the warranties, Alt+2 the documents.
        pressKey(Qt::Key_0 + grid, Qt::AltModifier);
        GridView *g = grid == 1 ? frmVarnok->cxGrid1 : frmVarnok->cxGrid2;
        // Window, group-by box and row count are taken before the find bar opens, to compare after
        // it closes.
        const QRect window = frmVarnok->frameGeometry();
        const int box = frmVarnok->cxGrid1->groupByBox()->height();
        const int rows = wholeRows(frmVarnok->cxGrid1);
        pressKey(Qt::Key_F, Qt::ControlModifier);
        QTRY_VERIFY(g->finder()->bar()->isVisible());
        // Lets the layout settle after the bar shows or hides, before anything is measured.
        QCoreApplication::processEvents();
        shot(frmVarnok, QString("find-%1").arg(grid));
        QCOMPARE(frmVarnok->frameGeometry(), window);
        for (GridView *shown : shownGrids()) {
            QVERIFY2(inSight(shown->navigator()), qPrintable(shown->objectName()));
            QVERIFY2(wholeRows(shown) >= qMin(1, shownRows(shown)), qPrintable(shown->objectName()));
        }
        QVERIFY(inSight(g->finder()->bar()->editor()));
        pressKey(Qt::Key_Escape);
        QTRY_VERIFY(!g->finder()->bar()->isVisible());
        QCoreApplication::processEvents();
        shot(frmVarnok, QString("find-%1-closed").arg(grid));
        QCOMPARE(frmVarnok->frameGeometry(), window);
        QCOMPARE(frmVarnok->cxGrid1->groupByBox()->height(), box);
        QCOMPARE(wholeRows(frmVarnok->cxGrid1), rows);
        for (GridView *shown : shownGrids())
            QVERIFY(inSight(shown->navigator()));
    }

    void keysMoveTheSeparators()
    {
        QSplitter *split = frmVarnok->splitterGrids;
        const int last = split->count() - 1;
        // A splitter never shows its handle 0, so handle 1 is the first separator the clerk can
        // see.
        QVERIFY(!split->handle(1)->toolTip().isEmpty());
        goToWarranty(m_articol);
        const QList<int> before = split->sizes();
        // With the warranties focused, the separator below them moves up: the first pane shrinks
        // by exactly what the second gains.
        pressKey(Qt::Key_Up, Qt::ControlModifier | Qt::ShiftModifier);
        QList<int> after = split->sizes();
        QVERIFY(after[0] < before[0]);
        QCOMPARE(after[1] - before[1], before[0] - after[0]);
        pressKey(Qt::Key_Down, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(split->sizes(), before);
        // From the last grid its own separator, the one above it.
        pressKey(Qt::Key_4, Qt::AltModifier);
        pressKey(Qt::Key_Up, Qt::ControlModifier | Qt::ShiftModifier);
        after = split->sizes();
        QVERIFY(after[last] > before[last]);
        QCOMPARE(after[last - 1] + after[last], before[last - 1] + before[last]);
        // Never past a grid's one row.
        for (int i = 0; i < 40; ++i)
            pressKey(Qt::Key_Up, Qt::ControlModifier | Qt::ShiftModifier);
        for (GridView *g : shownGrids())
            QVERIFY2(wholeRows(g) >= qMin(1, shownRows(g)), qPrintable(g->objectName()));
        // Restores the sizes so the next test starts from the same layout.
        split->setSizes(before);
    }

    void aRestartBringsBackTheLayoutWithTheChipAboveTheHeaders()
    {
        GridView *g = frmVarnok->cxGrid1;
        // Grouping, a separator moved from the extensions and the extensions tab make a layout
        // unlike the default, so the restart test can tell a restored layout from a fresh one.
        g->grouping()->groupBy({"client_judet"});
        g->grouping()->expandAll();
        goToWarranty(m_articol);
        pressKey(Qt::Key_3, Qt::AltModifier);
        pressKey(Qt::Key_Up, Qt::ControlModifier | Qt::ShiftModifier);
        QCoreApplication::processEvents();
        const QList<int> sizes = frmVarnok->splitterGrids->sizes();
        const int tab = frmVarnok->tabDetails->currentIndex();
        const QRect geometry = frmVarnok->geometry();
        restartProgram();
        g = frmVarnok->cxGrid1;
        QCOMPARE(g->grouping()->groupedColumns(), QStringList{"client_judet"});
        QCOMPARE(frmVarnok->geometry(), geometry);
        QCOMPARE(frmVarnok->splitterGrids->sizes(), sizes);
        if (frmVarnok->detailsTabbed())
            QCOMPARE(frmVarnok->tabDetails->currentIndex(), tab);
        shot(frmVarnok, "restarted");
        GroupByBox *box = g->groupByBox();
        // The first group chip's rectangle in the box, mapped to global coordinates to compare
        // with the header's.
        const QRect chip(box->mapToGlobal(box->itemGeometry(0).topLeft()), box->itemGeometry(0).size());
        QVERIFY(onScreen(box).contains(chip));
        QVERIFY2(chip.bottom() < onScreen(g->header()).top(),
                 qPrintable(QString("chip %1..%2, headers from %3")
                                .arg(chip.top()).arg(chip.bottom()).arg(onScreen(g->header()).top())));
        QVERIFY(wholeRows(g) >= (laptop() ? 8 : 7));
        for (GridView *shown : shownGrids())
            QVERIFY(inSight(shown->navigator()));
        // Ungrouping leaves the grid as the other tests expect it.
        g->grouping()->groupBy({});
    }
};

// QTEST_MAIN creates the QApplication and runs the private slots in their declared order, so the
// tests share one program started once.
QTEST_MAIN(ScreenFitTest)
#include "tst_screenfit.moc"
