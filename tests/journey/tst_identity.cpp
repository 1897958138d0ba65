/*
 * Drives the register window end to end with simulated mouse clicks and keys, and checks that each
 * grid action lands on the row the user picked. Each check looks at the data set, the view's
 * selection and the database read back through SQL. initTestCase picks warranties by query, seeds
 * their documents and extensions, and opens the register. The test slots then work the warranties
 * grid and its three detail grids, sharing the chosen warranty keys, and cleanup resets the
 * clerk's dismissal mode, the wait delay and open edits between them. Some tests delete the rows
 * they add; others leave their posted changes, and one deletes a warranty for good.
 */
#include "app/u_frmMenuVarnok.h"
#include "app/varnokapplication.h"
#include "data/dataset.h"
#include "data/wait.h"
#include "desktop/progresswindow.h"
#include "grid/gridtreeview.h"
#include "grid/gridarrangement.h"
#include "grid/gridview.h"
#include "grid/rowselection.h"
#include "grid/presentationmodel.h"
#include "grid/rowindicator.h"
#include "register/u_frmVarnok.h"
#include "support/journey.h"
#include "support/sandbox.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

using namespace journey;

namespace {
// Maps 0 to 3 onto the warranties, documents, extensions and extension documents grids, in that
// order; the list is rebuilt on each call, and an index outside 0..3 is out of range for at().
GridView *grid(int i) { return QList<GridView *>{warranties(), documents(), extensions(), extensionDocuments()}.at(i); }

// Where a shown row is on screen, in the viewport of its grid's rows.
QPoint rowPoint(GridView *g, int ordinal, const QString &column = "producator")
{
    PresentationModel *m = g->presentationModel();
    // A column that is not among the data set's fields gives -1 here, and the first visible column
    // is used instead.
    const int c = ds(g)->fields().indexOf(column);
    // Goes from shown ordinal to source row and back to a presentation index, so sorting or
    // filtering in the view does not shift which row is hit.
    const QModelIndex i = m->indexOfSourceRow(m->sourceRowAt(ordinal), c >= 0 ? c : g->visibleColumns().first().modelColumn);
    // Scrolling first keeps visualRect inside the viewport; for a row scrolled out of sight the
    // point would miss the grid.
    g->view()->scrollTo(i);
    return g->view()->visualRect(i).center();
}

// A click on the row indicator beside a shown row.
void clickIndicator(GridView *g, int ordinal, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    const QPoint inView = rowPoint(g, ordinal);
    // The indicator is a separate widget beside the view, so the row's point goes through global
    // coordinates to keep its height, and x is then set to the middle of the indicator.
    QPoint p = g->rowIndicator()->mapFromGlobal(g->view()->viewport()->mapToGlobal(inView));
    p.setX(g->rowIndicator()->width() / 2);
    QTest::mouseClick(g->rowIndicator(), Qt::LeftButton, modifiers, p);
}

// The names of the shown rows of a column, top down.
QStringList shownColumn(GridView *g, const QString &column)
{
    // Reads through the journey helpers, so the list follows the view's order, not the data set's.
    QStringList out;
    for (int o = 0; o < shownRows(g); ++o)
        out << cellText(g, o, column);
    return out;
}

// Presses "Anuleaza" once the progress window is up, as a person would.
struct Canceller
{
    // Polls every 20 ms while the test spins the event loop, for example while a detail read waits
    // on a locked table.
    QTimer watch;
    // Set before the click so that a window still shown on the next tick is not clicked a second
    // time.
    bool pressed = false;
    Canceller()
    {
        QObject::connect(&watch, &QTimer::timeout, [this] {
            // A null result means no progress window is up yet; polling goes on until the
            // Canceller is destroyed, which stops the timer.
            ProgressWindow *w = ProgressWindow::shown();
            if (!w || pressed)
                return;
            pressed = true;
            QTest::mouseClick(w->cancelButton(), Qt::LeftButton);
        });
        watch.start(20);
    }
};
} // namespace

// The grid acts on the row the user chose, whatever the steps before it did
// to the rows: through the shown window, the database read back afterwards.
class IdentityTest : public QObject
{
    Q_OBJECT
    Clerk m_clerk;
    // All four keys are filled by initTestCase and shared by every test.
    QString m_dealer;  // a dealer's warranty
    // Seeded with data_ins 3, 2 and 1 minutes back, for C, B and A, so newest-first order shows A,
    // B, C.
    QString m_docs;    // a warranty with documents A, B and C
    // It and m_second each get exactly one document and one extension, with their earlier ones
    // deleted first.
    QString m_first;   // two warranties with a document and an extension each
    QString m_second;

    // Makes a warranty current by clicking its producator cell, then checks the data set moved
    // there; a failed check returns from this helper only, and the calling test goes on.
    void goToWarranty(const QString &articol)
    {
        const int o = ordinalOf(warranties(), "articol", articol);
        QVERIFY2(o >= 0, qPrintable(articol));
        clickCell(warranties(), o, "producator");
        QCOMPARE(ds(warranties())->value("articol"), Value(articol));
    }

    // Shown rows of the warranties grid that are not dealers' warranties, from ordinal on.
    int ordinaryFrom(int ordinal)
    {
        GridView *g = warranties();
        // Reads este_dealer from the data set by source row, so the result follows the view's
        // order; -1 means no ordinary row from ordinal to the end.
        const int dealer = ds(g)->fields().indexOf("este_dealer");
        for (int o = ordinal; o < shownRows(g); ++o)
            if (!ds(g)->value(g->presentationModel()->sourceRowAt(o), dealer).toBool())
                return o;
        return -1;
    }

    // The grid's promise: what is highlighted is what Delete acts on, the
    // current row among it.
    void expectHighlightIsCurrent(GridView *g)
    {
        // Two records must agree: the grid's own bookmark selection holds exactly the current
        // bookmark, and the Qt selection model holds one row, which maps to the data set's current
        // row.
        QCOMPARE(g->rowSelection()->selectedBookmarks(), QList<quint64>{ds(g)->bookmarks().current()});
        const QModelIndexList rows = g->view()->selectionModel()->selectedRows();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(g->presentationModel()->sourceRow(rows.first()), ds(g)->currentRow());
    }

private slots:
    void initTestCase()
    {
        // Paint warnings gathered from here on are checked and emptied by cleanup after each test.
        watchPaintWarnings();
        signIn("identity", 120);
        // Ordinary warranties only, ordered by key, so the three picked are the same on each run
        // against the same data; articol values matching 'trk' case-insensitively are left out.
        const QString ordinary =
            "select g.articol from e_garantii g join articol using (articol) "
            "join view_unitati_facturate v using (articol) where not v.este_dealer "
            "and g.articol not ilike 'trk%' order by 1";
        // The first three go to m_docs, m_first and m_second; fewer than three fails the whole run
        // here.
        const QList<QStringList> three = rows(ordinary + " limit 3");
        QCOMPARE(three.size(), 3);
        m_docs = three[0][0];
        m_first = three[1][0];
        m_second = three[2][0];
        m_dealer = value("select g.articol from e_garantii g join articol using (articol) "
                         "join view_unitati_facturate v using (articol) where v.este_dealer order by 1 limit 1");
        QVERIFY(!m_dealer.isEmpty());
        // One batch: it clears the existing documents of the three warranties and the extensions
        // of the second and third, then inserts the known rows that later tests compare against.
        exec("delete from e_garantii_doc where articol in (" + sqlText(m_docs) + "," + sqlText(m_first) + ","
             + sqlText(m_second) + ");"
             "delete from e_garantii_ext where articol in (" + sqlText(m_first) + "," + sqlText(m_second) + ");"
             "insert into e_garantii_doc (articol, data_ins, nume_doc) values ("
             + sqlText(m_docs) + ", now() - interval '3 min', 'C'), (" + sqlText(m_docs)
             + ", now() - interval '2 min', 'B'), (" + sqlText(m_docs) + ", now() - interval '1 min', 'A');"
             "insert into e_garantii_doc (articol, nume_doc, extensie_doc, continut_doc) values ("
             + sqlText(m_first) + ", 'doc primul', 'txt', 'primul'), (" + sqlText(m_second)
             + ", 'doc al doilea', 'txt', 'al doilea');"
             "insert into e_garantii_ext (articol, nr_garantie_ext) values (" + sqlText(m_first)
             + ", 'ext primul'), (" + sqlText(m_second) + ", 'ext al doilea');");
        openRegister();
        // Later tests reach rows several ordinals below an ordinary one, such as ordinaryFrom(3) +
        // 7, so a long grid is required.
        QVERIFY(shownRows(warranties()) > 50);
        m_clerk.expectNoErrors();
    }

    void cleanup()
    {
        const QStringList paint = takePaintWarnings();
        QVERIFY2(paint.isEmpty(), qPrintable(paint.join('\n')));
        // Tests that change the dismissal mode or the wait delay get them put back here, before
        // the next test runs.
        m_clerk.dismiss = Clerk::Dismiss::Record;
        Wait::setShowAfterMs(500);
        // Drops any insert or edit a failed test left open, so the next test starts in browse
        // state.
        abandonEdits();
        // Tests compare errors and questions by their whole content or their last entry, so both
        // must start empty.
        m_clerk.errors.clear();
        m_clerk.questions.clear();
    }

    void aRefusedChangeToADealersWarrantyIsSaidOnce_data()
    {
        QTest::addColumn<QString>("column");
        // The check box row types nothing; the click alone toggles the cell.
        QTest::addColumn<QString>("typed"); // empty: a click on the cell
        // The dismissal mode is stored as int in the test table and cast back to Clerk::Dismiss in
        // the test.
        QTest::addColumn<int>("dismiss");
        QTest::newRow("date typed, box closed with the mouse") << "data_garantie" << "1" << int(Clerk::Dismiss::Mouse);
        QTest::newRow("date typed, box closed with Return") << "data_garantie" << "1" << int(Clerk::Dismiss::Return);
        QTest::newRow("memo typed") << "client_telefon" << "x" << int(Clerk::Dismiss::Mouse);
        QTest::newRow("drop-down typed") << "scop_achizitie" << "a" << int(Clerk::Dismiss::Return);
        QTest::newRow("check box clicked") << "este_pers_juridica" << QString() << int(Clerk::Dismiss::Mouse);
    }
    void aRefusedChangeToADealersWarrantyIsSaidOnce()
    {
        QFETCH(QString, column);
        QFETCH(QString, typed);
        QFETCH(int, dismiss);
        const QString refusal = "Garantie adaugata de dealer, nu se poate modifica.";
        // The whole row as text, to show after the refusals that not a single column changed.
        const QString before = rows("select g::text from e_garantii g where articol = " + sqlText(m_dealer)).value(0).value(0);
        GridView *g = warranties();
        goToWarranty(m_dealer);
        m_clerk.dismiss = Clerk::Dismiss(dismiss);
        const int o = currentOrdinal(g);
        clickCell(g, o, column);
        if (!typed.isEmpty())
            typeText(typed);
        QTRY_COMPARE(m_clerk.errors, QStringList{refusal});
        // The pause lets a second refusal box appear if one were raised; takeErrors must still
        // hold just one.
        QTest::qWait(50);
        // One box, no editor left half open, the row as it was.
        QCOMPARE(m_clerk.takeErrors(), QStringList{refusal});
        QCOMPARE(ds(g)->state(), DataSet::State::Browse);
        QVERIFY(!openEditor(g));
        // A click on the check box of the same row is refused the same way.
        clickCell(g, o, "este_pers_juridica");
        QTRY_COMPARE(m_clerk.errors, QStringList{refusal});
        QTest::qWait(50);
        QCOMPARE(m_clerk.takeErrors(), QStringList{refusal});
        QCOMPARE(rows("select g::text from e_garantii g where articol = " + sqlText(m_dealer)).value(0).value(0), before);
        // The program goes on: another warranty takes what is typed.
        m_clerk.dismiss = Clerk::Dismiss::Record;
        // ordinaryFrom(0) skips dealer rows, which would be refused again.
        const int other = ordinaryFrom(0);
        clickCell(g, other, "client_localitate");
        typeText("Vaslui");
        clickNavigator(g, Navigator::Post);
        m_clerk.expectNoErrors();
        // The posted town stays in the database; it shows the dealer refusal left the grid able to
        // edit and post.
        QCOMPARE(value("select client_localitate from e_garantii where articol = "
                       + sqlText(ds(g)->value("articol").toString())),
                 QString("Vaslui"));
    }

    void aClickAfterInsertDeletesTheWarrantyClicked()
    {
        GridView *g = warranties();
        // Ordinal 2 is current before Insert, so the new row sits above the row clicked next.
        clickCell(g, 2, "producator");
        clickNavigator(g, Navigator::Insert);
        QCOMPARE(ds(g)->state(), DataSet::State::Insert);
        // Starting at 6 puts the clicked row below the new row, so dropping that row moves it up
        // one place; o + 1 must exist so the row below can be checked untouched.
        const int o = ordinaryFrom(6);
        QVERIFY(o > 0 && o + 1 < shownRows(g));
        const QString clicked = cellText(g, o, "articol");
        const QString below = cellText(g, o + 1, "articol");
        clickCell(g, o, "producator");
        // The new row is dropped; the click lands on the warranty clicked,
        // in the data set, the highlight, the details and the panel alike.
        QCOMPARE(ds(g)->state(), DataSet::State::Browse);
        QCOMPARE(ds(g)->value("articol"), Value(clicked));
        expectHighlightIsCurrent(g);
        QCOMPARE(ds(documents())->params().value("articol"), Value(clicked));
        // The navigator counts from 1, so ordinal 0 of 80 shown reads "1 of 80".
        QCOMPARE(g->navigator()->positionText(),
                 QString("%1 of %2").arg(currentOrdinal(g) + 1).arg(shownRows(g)));
        // Answers yes to the confirmation question that Delete raises.
        m_clerk.answer = true;
        clickNavigator(g, Navigator::Delete);
        m_clerk.expectNoErrors();
        QCOMPARE(m_clerk.questions.last(), QString("Delete record?"));
        // This warranty is deleted for good; the next check proves the row that slid under the
        // mouse was spared.
        QCOMPARE(value("select count(*) from e_garantii where articol = " + sqlText(clicked)), QString("0"));
        QCOMPARE(value("select count(*) from e_garantii where articol = " + sqlText(below)), QString("1"));
        QCOMPARE(ordinalOf(g, "articol", clicked), -1);
        QVERIFY(ordinalOf(g, "articol", below) >= 0);
    }

    // The new row dropped by the click was above the last row: where the
    // mouse was there is no row any more.
    void aClickOnTheLastRowAfterInsertStaysOnIt_data()
    {
        QTest::addColumn<bool>("indicator");
        QTest::newRow("its cell") << false;
        QTest::newRow("its indicator") << true;
    }
    void aClickOnTheLastRowAfterInsertStaysOnIt()
    {
        QFETCH(bool, indicator);
        goToWarranty(m_first);
        GridView *g = extensions();
        // Seeding left m_first exactly one extension.
        QCOMPARE(shownColumn(g, "nr_garantie_ext"), QStringList{"ext primul"});
        clickNavigator(g, Navigator::Insert);
        QCOMPARE(ds(g)->state(), DataSet::State::Insert);
        // The new row and the seeded one; the click below targets ordinal 1, the seeded row's
        // place before the new row goes.
        QCOMPARE(shownRows(g), 2);
        if (indicator)
            clickIndicator(g, 1);
        else
            QTest::mouseClick(g->view()->viewport(), Qt::LeftButton, Qt::NoModifier,
                              rowPoint(g, 1, "nr_garantie_ext"));
        // Lets queued handling of the click run before the state is read.
        QTest::qWait(20);
        QCOMPARE(ds(g)->state(), DataSet::State::Browse);
        QCOMPARE(shownColumn(g, "nr_garantie_ext"), QStringList{"ext primul"});
        QCOMPARE(ds(g)->value("nr_garantie_ext"), Value(QString("ext primul")));
        // The grid shows the row it acts on: current in the view, highlighted.
        QCOMPARE(currentOrdinal(g), 0);
        QCOMPARE(g->presentationModel()->sourceRow(g->view()->currentIndex()), ds(g)->currentRow());
        expectHighlightIsCurrent(g);
        // Only the seeded row is left, so the navigator counts one of one.
        QCOMPARE(g->navigator()->positionText(), QString("1 of 1"));
        m_clerk.expectNoErrors();
    }

    // A new extension has no data_ins until it is posted: its documents
    // have nothing to hang on before then.
    void aNewExtensionTakesDocumentsOnceSaved()
    {
        goToWarranty(m_second);
        GridView *ext = extensions();
        GridView *docs = extensionDocuments();
        clickNavigator(ext, Navigator::Insert);
        clickCell(ext, 0, "nr_garantie_ext");
        typeText("ext cu documente");
        // While the extension is unsaved its documents grid offers no Insert and shows no rows.
        QVERIFY(!docs->navigator()->button(Navigator::Insert)->isEnabled());
        QCOMPARE(shownRows(docs), 0);
        clickNavigator(ext, Navigator::Post);
        m_clerk.expectNoErrors();
        const int o = ordinalOf(ext, "nr_garantie_ext", "ext cu documente");
        QVERIFY(o >= 0);
        // Click and Escape make the posted extension current without changing it, which enables
        // Insert on its documents.
        clickCell(ext, o, "obs_garantie_ext");
        pressKey(Qt::Key_Escape);
        QVERIFY(docs->navigator()->button(Navigator::Insert)->isEnabled());
        clickNavigator(docs, Navigator::Insert);
        clickCell(docs, 0, "nume_doc");
        typeText("doc nou");
        clickNavigator(docs, Navigator::Post);
        m_clerk.expectNoErrors();
        // The join on articol and data_ins proves the document hangs on the extension posted
        // above.
        QCOMPARE(value("select count(*) from e_garantii_ext_doc d join e_garantii_ext e using (articol, data_ins) "
                       "where d.nume_doc = 'doc nou' and e.nr_garantie_ext = 'ext cu documente' and articol = "
                       + sqlText(m_second)),
                 QString("1"));
        // Rows this test added are removed directly, and Refresh makes the grid drop them too.
        exec("delete from e_garantii_ext_doc where nume_doc = 'doc nou';"
             "delete from e_garantii_ext where nr_garantie_ext = 'ext cu documente'");
        clickNavigator(ext, Navigator::Refresh);
    }

    void severalRowsSelectedWhileANewOneIsTypedAreTheOnesDeleted()
    {
        goToWarranty(m_docs);
        GridView *g = documents();
        QCOMPARE(shownColumn(g, "nume_doc"), QStringList({"A", "B", "C"}));
        // Row A current before Insert, so the new row takes ordinal 0 and A moves to 1.
        clickCell(g, 0, "data_doc");
        clickNavigator(g, Navigator::Insert);
        QCOMPARE(ds(g)->state(), DataSet::State::Insert);
        clickCell(g, 0, "nume_doc");
        typeText("N");
        // N and A highlighted, while N is still being typed.
        QTest::mouseClick(g->view()->viewport(), Qt::LeftButton, Qt::ControlModifier, rowPoint(g, 1, "obs"));
        QCOMPARE(g->rowSelection()->selectedBookmarks().size(), 2);
        m_clerk.answer = true;
        clickNavigator(g, Navigator::Delete);
        m_clerk.expectNoErrors();
        QCOMPARE(m_clerk.questions.last(), QString("Delete all selected records?"));
        // Only A leaves the database; the unposted new row never reached it.
        QCOMPARE(rows("select nume_doc from e_garantii_doc where articol = " + sqlText(m_docs) + " order by data_ins desc"),
                 QList<QStringList>({{"B"}, {"C"}}));
        QCOMPARE(shownColumn(g, "nume_doc"), QStringList({"B", "C"}));
        expectHighlightIsCurrent(g);
    }

    void aDetailWhoseReadWasCancelledShowsNoRowsUntilRead_data()
    {
        QTest::addColumn<QString>("table");
        QTest::newRow("documents") << "e_garantii_doc";
        QTest::newRow("extensions") << "e_garantii_ext";
    }
    void aDetailWhoseReadWasCancelledShowsNoRowsUntilRead()
    {
        QFETCH(QString, table);
        // Locking the documents table blocks just that detail; locking extensions blocks the
        // extensions and their documents.
        const bool docsLocked = table == "e_garantii_doc";
        goToWarranty(m_first);
        QCOMPARE(shownColumn(documents(), "nume_doc"), QStringList{"doc primul"});
        QCOMPARE(shownColumn(extensions(), "nr_garantie_ext"), QStringList{"ext primul"});
        // Brings the progress window up after 50 ms, so the Canceller sees it while the read
        // waits; cleanup sets it back to 500.
        Wait::setShowAfterMs(50);
        {
            // A second connection, so its lock blocks the register's reads until rollback.
            sandbox::Session other(sandbox::company(), companyDb());
            // The open transaction keeps the exclusive lock until rollback, so any read of the
            // table waits.
            other.exec("begin; lock table " + table + " in access exclusive mode");
            Canceller canceller;
            goToWarranty(m_second);
            QVERIFY(canceller.pressed);
            m_clerk.expectNoErrors();
            // On the second warranty: no detail shows the first one's rows.
            QCOMPARE(warranties()->navigator()->positionText(),
                     QString("%1 of %2").arg(currentOrdinal(warranties()) + 1).arg(shownRows(warranties())));
            for (GridView *g : {documents(), extensions(), extensionDocuments()}) {
                // Extensions and extension documents are unread in both rows of the table;
                // documents only when their own table is the locked one.
                const bool unread = g != documents() || docsLocked;
                if (!unread)
                    continue;
                QCOMPARE(shownRows(g), 0);
                QVERIFY(!g->navigator()->button(Navigator::Insert)->isEnabled());
                QVERIFY(!g->navigator()->button(Navigator::Delete)->isEnabled());
            }
            if (!docsLocked)
                QCOMPARE(shownColumn(documents(), "nume_doc"), QStringList{"doc al doilea"});
            // Ends the lock before the session and the Canceller go out of scope.
            other.exec("rollback");
        }
        // The next action reads the second warranty's rows.
        if (docsLocked) {
            // The button reads the second warranty's documents and opens the current one; the
            // opened path ends with its name and extension.
            click(frmVarnok->Button1);
            m_clerk.expectNoErrors();
            QCOMPARE(shownColumn(documents(), "nume_doc"), QStringList{"doc al doilea"});
            QVERIFY(!m_clerk.opened.isEmpty());
            QVERIFY2(m_clerk.opened.last().endsWith("doc al doilea.txt"), qPrintable(m_clerk.opened.last()));
        }
        // A Refresh re-reads the extensions that were skipped while their table was locked.
        clickNavigator(extensions(), Navigator::Refresh);
        m_clerk.expectNoErrors();
        QCOMPARE(shownColumn(extensions(), "nr_garantie_ext"), QStringList{"ext al doilea"});
        clickNavigator(extensions(), Navigator::Insert);
        clickCell(extensions(), 0, "nr_garantie_ext");
        typeText("ext nou");
        clickNavigator(extensions(), Navigator::Post);
        m_clerk.expectNoErrors();
        QCOMPARE(value("select count(*) from e_garantii_ext where nr_garantie_ext = 'ext nou' and articol = "
                       + sqlText(m_second)),
                 QString("1"));
        QVERIFY(shownColumn(extensions(), "nr_garantie_ext").contains("ext nou"));
        // Removes the extension added here; the rollback left the seeded rows as they were.
        exec("delete from e_garantii_ext where nr_garantie_ext = 'ext nou'");
    }

    void theLinkColumnsOfADetailAreNeverEditable_data()
    {
        // Indices into grid(): 1 documents, 2 extensions, 3 extension documents.
        QTest::addColumn<int>("grid");
        QTest::addColumn<QString>("column");
        QTest::newRow("documents, articol") << 1 << "articol";
        QTest::newRow("extensions, articol") << 2 << "articol";
        QTest::newRow("extension documents, articol") << 3 << "articol";
        QTest::newRow("extension documents, data_ins") << 3 << "data_ins";
    }
    void theLinkColumnsOfADetailAreNeverEditable()
    {
        QFETCH(int, grid);
        QFETCH(QString, column);
        GridView *g = ::grid(grid);
        goToWarranty(m_first);
        // With nothing shown there is no cell to type into, so a document is added under the first
        // extension; this row is not removed afterwards.
        if (g == extensionDocuments() && shownRows(g) == 0) {
            // A document of the first warranty's extension to show.
            clickCell(extensions(), 0, "nr_garantie_ext");
            // Escape ends the editor the click opened, leaving the extension current for the
            // Insert below.
            pressKey(Qt::Key_Escape);
            clickNavigator(g, Navigator::Insert);
            clickCell(g, 0, "nume_doc");
            typeText("doc extensie");
            clickNavigator(g, Navigator::Post);
            m_clerk.expectNoErrors();
        }
        QVERIFY(shownRows(g) > 0);
        // Shown again from the header menu (the extension documents show their time).
        QHeaderView *header = g->view()->header();
        // A hidden link column cannot be clicked, so it is shown first through the header's
        // context menu.
        if (header->isSectionHidden(ds(g)->fields().indexOf(column))) {
        const QPoint at(8, header->height() / 2);
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, header->mapToGlobal(at));
        QApplication::sendEvent(header->viewport(), &event);
        // The menu is found by object name, and its "Arata coloana" submenu holds one action per
        // column name.
        auto *menu = g->findChild<QMenu *>("headerMenu");
        QVERIFY(menu);
        QAction *show = nullptr;
        for (QAction *a : menu->actions())
            if (a->menu() && a->text() == "Arata coloana")
                for (QAction *b : a->menu()->actions())
                    if (b->text() == column)
                        show = b;
        QVERIFY(show);
        show->trigger();
        menu->close();
        }
        QVERIFY(!header->isSectionHidden(ds(g)->fields().indexOf(column)));
        const QString articol = ds(g)->value("articol").toString();
        // Snapshot of every link pair of the detail's table, so any change to any row shows up,
        // not only the current one.
        const QList<QStringList> before = rows("select articol, data_ins from " + QString(grid == 1 ? "e_garantii_doc" : grid == 2 ? "e_garantii_ext" : "e_garantii_ext_doc") + " order by 1, 2");
        clickCell(g, 0, column);
        typeText("2");
        pressKey(Qt::Key_Return);
        clickNavigator(g, Navigator::Post);
        QCOMPARE(ds(g)->value("articol"), Value(articol));
        QCOMPARE(rows("select articol, data_ins from " + QString(grid == 1 ? "e_garantii_doc" : grid == 2 ? "e_garantii_ext" : "e_garantii_ext_doc") + " order by 1, 2"), before);
        // Checked on the model's flags too, not only through the failed typing.
        QVERIFY(!(g->presentationModel()->index(0, ds(g)->fields().indexOf(column)).flags() & Qt::ItemIsEditable));
        m_clerk.expectNoErrors();
        // articol is hidden again to keep the layout for the next data row; data_ins stays shown.
        if (column == "articol")
            g->arrangement()->hideColumn(column);
    }

    // A document typed without its name cannot be posted, so its warranty
    // cannot be left: a filter that hides that warranty leaves it in sight.
    void aWarrantyWhoseDocumentCannotBePostedStaysInSightUnderAFilter()
    {
        GridView *g = warranties();
        goToWarranty(m_docs);
        clickNavigator(documents(), Navigator::Insert);
        // The document gets a note but no name, which makes it impossible to post.
        clickCell(documents(), currentOrdinal(documents()), "obs");
        typeText("fara nume");
        QCOMPARE(ds(documents())->state(), DataSet::State::Insert);
        // This filter matches no row, but the warranty with the unpostable document stays shown.
        typeFilter(g, "client_localitate", "nimic");
        QVERIFY(!m_clerk.takeErrors().isEmpty()); // the name is asked for
        QCOMPARE(ds(g)->value("articol"), Value(m_docs));
        QVERIFY(currentOrdinal(g) >= 0);
        QCOMPARE(shownRows(g), 1);
        expectHighlightIsCurrent(g);
        QCOMPARE(ds(documents())->state(), DataSet::State::Insert);
        // Given up, the document lets the warranty go: the filter hides it.
        clickNavigator(documents(), Navigator::Cancel);
        // A different text, so the filter runs again now that the document is given up.
        typeFilter(g, "client_localitate", "nimicc");
        QCOMPARE(shownRows(g), 0);
        // With nothing shown the data set has no current row.
        QCOMPARE(ds(g)->currentRow(), -1);
        typeFilter(g, "client_localitate", QString());
        m_clerk.expectNoErrors();
        // An empty filter brings all rows back, as initTestCase required.
        QVERIFY(shownRows(g) > 50);
    }

    // A re-read replaces the grid's cell delegates while the editor just
    // closed still exists: a key that reaches it changes nothing and ends
    // nothing, whatever kind of editor it is.
    void aKeyReachingAClosedEditorAfterARereadChangesNothing_data()
    {
        QTest::addColumn<QString>("column");
        QTest::newRow("text") << "client_localitate";
        QTest::newRow("date") << "data_garantie";
        QTest::newRow("memo") << "client_telefon";
        QTest::newRow("drop-down") << "scop_achizitie";
    }
    void aKeyReachingAClosedEditorAfterARereadChangesNothing()
    {
        QFETCH(QString, column);
        GridView *g = warranties();
        // Starting at 2 avoids a dealer row, which would refuse the edit.
        const int o = ordinaryFrom(2);
        const QString articol = cellText(g, o, "articol");
        const QString before = rows("select g::text from e_garantii g where articol = " + sqlText(articol)).value(0).value(0);
        clickCell(g, o, column);
        // QPointer turns null when the widget is deleted, so the test can tell "closed" from
        // "gone".
        QPointer<QWidget> editor = openEditor(g);
        QVERIFY(editor);
        clickNavigator(g, Navigator::Refresh);
        QVERIFY(!openEditor(g));
        // Deletion is deferred, so the widget outlives its closing for a while.
        QVERIFY(editor); // closed, not yet deleted
        // The keys the editor had taken in before it went.
        QList<QWidget *> parts = editor->findChildren<QWidget *>();
        parts << editor.data();
        for (QWidget *w : std::as_const(parts))
            if (w->focusPolicy() != Qt::NoFocus)
                QTest::keyClicks(w, "19");
        // Lets the deferred deletion run before checking that the editor is gone.
        QTest::qWait(20);
        QVERIFY(!editor);
        QCOMPARE(ds(g)->state(), DataSet::State::Browse);
        m_clerk.expectNoErrors();
        QCOMPARE(rows("select g::text from e_garantii g where articol = " + sqlText(articol)).value(0).value(0), before);
    }

    void aClickOnTheRowIndicatorChoosesTheRowForCopy()
    {
        GridView *g = warranties();
        const int typedAt = ordinaryFrom(3);
        const QString typedIn = cellText(g, typedAt, "articol");
        clickCell(g, typedAt, "client_localitate");
        typeText("Iasi indicator");
        QVERIFY(openEditor(g));
        // Three ordinals below the edited row, so leaving the cell posts its text before the
        // indicator click moves the current row.
        const int chosen = typedAt + 3;
        clickIndicator(g, chosen);
        // The cell's text went to its row, which was posted on leaving it.
        QVERIFY(!openEditor(g));
        m_clerk.expectNoErrors();
        QCOMPARE(value("select client_localitate from e_garantii where articol = " + sqlText(typedIn)),
                 QString("Iasi indicator"));
        QCOMPARE(currentOrdinal(g), chosen);
        expectHighlightIsCurrent(g);
        // Focus goes back to the view, so the Ctrl+C below reaches the grid.
        QCOMPARE(QApplication::focusWidget(), g->view());
        // Ctrl adds a row; the current one stays.
        clickIndicator(g, chosen + 2, Qt::ControlModifier);
        QCOMPARE(currentOrdinal(g), chosen);
        QCOMPARE(g->rowSelection()->selectedBookmarks().size(), 2);
        QApplication::clipboard()->clear();
        // The copy has a header line, then one line per selected row, tab-separated, beginning
        // with articol.
        pressKey(Qt::Key_C, Qt::ControlModifier);
        const QStringList lines = QApplication::clipboard()->text().split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 3); // the header and the two rows
        QVERIFY(lines[1].startsWith(cellText(g, chosen, "articol") + '\t'));
        QVERIFY(lines[2].startsWith(cellText(g, chosen + 2, "articol") + '\t'));
        // Shift reaches from there to the row clicked.
        clickIndicator(g, chosen + 4, Qt::ShiftModifier);
        QCOMPARE(currentOrdinal(g), chosen);
        QVERIFY(g->rowSelection()->selectedBookmarks().size() >= 3);
        QVERIFY(g->rowSelection()->selectedBookmarks().contains(ds(g)->bookmarks().current()));
        m_clerk.expectNoErrors();
    }

    void cleanupTestCase()
    {
        // Removes application objects while the application object still exists.
        destroyApplicationObjects();
    }
};

int main(int argc, char **argv)
{
    // The application object must exist before the test object or any widget is made.
    VarnokApplication app(argc, argv);
    IdentityTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_identity.moc"
