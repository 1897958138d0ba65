/*
 * Drives the warranty register end to end as a user would, with clicks, keystrokes, navigator
 * buttons and the unit picker, then checks the dataset state, the grids and rows read back from
 * the database with SQL. The register is opened once in initTestCase, and every case works in that
 * same window. cleanup fails a case on any collected paint warning, abandons pending edits and
 * clears the warranty grid's filter row, so each case starts in browse mode with every warranty in
 * sight. m_clerk gathers the questions and error messages the program raises and holds the answers
 * and file names it is given. Most cases end by demanding that no error was raised. Cases that
 * insert or delete rows choose their warranty by query instead of by a fixed key.
 */
#include "app/u_frmMenuVarnok.h"
#include "app/varnokapplication.h"
#include "data/dataset.h"
#include "grid/buttonedit.h"
#include "grid/gridtreeview.h"
#include "grid/gridview.h"
#include "grid/presentationmodel.h"
#include "register/u_frmArticoleCuGarantieZQ.h"
#include "register/u_frmVarnok.h"
#include "register/warrantydatasets.h"
#include "support/journey.h"
#include "support/sandbox.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

using namespace journey;

namespace {
void repaintAll()
{
    // Repaints the four grids synchronously so painting happens in the current dataset state, such
    // as mid-insert. Any paint warning it raises is then collected for cleanup's check.
    for (GridView *g : {warranties(), documents(), extensions(), frmVarnok->cxGrid4})
        g->view()->viewport()->repaint();
    // Lets the queued events that follow the repaint run before the caller goes on.
    QCoreApplication::processEvents();
}
} // namespace

// The edit cycle as a clerk goes through it: the shown window, the mouse and
// the keyboard, and the database read back afterwards.
class EditCycleTest : public QObject
{
    Q_OBJECT
    Clerk m_clerk;

    // A warranty that is not a dealer's and has documents, by articol.
    QString warrantyWithDocuments()
    {
        // Excludes articol values matching 'trk%' so that the 'trk%' filter in the filter case
        // hides the chosen warranty. The order by and limit make the choice the lowest qualifying
        // articol.
        return value("select g.articol from e_garantii g join view_unitati_facturate v using (articol) "
                     "where not v.este_dealer and exists (select 1 from e_garantii_doc d "
                     "where d.articol = g.articol) and g.articol not ilike 'trk%' order by 1 limit 1");
    }
    // Clicks the warranty's row (its articol cell) so that it becomes current.
    void goToWarranty(const QString &articol)
    {
        // A negative ordinal means the warranty is not among the shown rows, for example because a
        // filter hides it.
        const int o = ordinalOf(warranties(), "articol", articol);
        QVERIFY2(o >= 0, qPrintable(articol));
        // Clicking a cell in the row makes it current. The next check confirms that the dataset,
        // not just the view, moved to it.
        clickCell(warranties(), o, "client_telefon");
        QCOMPARE(ds(warranties())->value("articol"), Value(articol));
    }

private slots:
    void initTestCase()
    {
        // Paint-warning collection starts before sign-in so warnings from the first paints are
        // gathered as well.
        watchPaintWarnings();
        signIn("editcycle", 300);
        openRegister();
        // More than 100 rows are required so the fixed ordinals used later (3, 5, 10) exist.
        QVERIFY(shownRows(warranties()) > 100);
        m_clerk.expectNoErrors();
    }

    void cleanup()
    {
        // Warnings are taken per case, so a failure names the case that painted badly and leaves
        // an empty list for the next one.
        const QStringList paint = takePaintWarnings();
        QVERIFY2(paint.isEmpty(), qPrintable(paint.join('\n')));
        // Leave the window in browse mode for the next case.
        abandonEdits();
        // The outer loop has a single grid, so only the warranty grid's articol and
        // client_localitate filters are cleared.
        for (GridView *g : {warranties()})
            for (const char *c : {"articol", "client_localitate"})
                g->setFilterRowText(c, QString());
        // Errors left unchecked by a failed case are dropped here so they do not fail the next
        // case.
        m_clerk.errors.clear();
    }

    void insertThenCancelLeavesTheGridAsItWas()
    {
        GridView *g = warranties();
        clickCell(g, 3, "client_telefon");
        pressKey(Qt::Key_Escape);
        // The grid text, navigator position and row count are captured before Insert, and each
        // must be identical after Cancel.
        const QString before = currentText(g, "articol");
        const QString position = g->navigator()->positionText();
        const int count = ds(g)->rowCount();
        // Insert must put the dataset into Insert state before any repaint, so the repaint
        // exercises painting of the new row.
        clickNavigator(g, Navigator::Insert);
        QCOMPARE(ds(g)->state(), DataSet::State::Insert);
        repaintAll();
        clickNavigator(g, Navigator::Cancel);
        repaintAll();
        m_clerk.expectNoErrors();
        QCOMPARE(ds(g)->state(), DataSet::State::Browse);
        QCOMPARE(ds(g)->rowCount(), count);
        QCOMPARE(g->navigator()->positionText(), position);
        QCOMPARE(currentText(g, "articol"), before);
        // The window goes on working.
        clickNavigator(g, Navigator::Next);
        clickCell(g, 5, "client_telefon");
        repaintAll();
        m_clerk.expectNoErrors();
        QCOMPARE(currentOrdinal(g), 5);
    }

    void aFilterThatHidesTheCurrentRowMovesToTheFirstShownRow()
    {
        GridView *g = warranties();
        const QString hidden = warrantyWithDocuments();
        goToWarranty(hidden);
        pressKey(Qt::Key_Escape);
        // The hidden warranty was chosen so this filter excludes it. The current row must
        // therefore move off it.
        typeFilter(g, "articol", "trk%");
        // The join with articol counts only warranties that have a matching articol row. This
        // count must equal the grid's shown rows.
        const int trk = value("select count(*) from e_garantii g join articol a using (articol) "
                              "where g.articol ilike 'trk%'").toInt();
        QCOMPARE(shownRows(g), trk);
        QCOMPARE(currentOrdinal(g), 0);
        const QString shown = currentText(g, "articol");
        QVERIFY(shown.startsWith("TRK", Qt::CaseInsensitive));
        // With N rows matching, the navigator must read "1 of N" because the first shown row
        // became current.
        QCOMPARE(g->navigator()->positionText(), QString("1 of %1").arg(trk));
        // The documents are those of the row in sight.
        QCOMPARE(ds(documents())->rowCount(),
                 value("select count(*) from e_garantii_doc where articol = " + sqlText(shown)).toInt());
        // Every document row must carry the shown warranty's articol, not that of the hidden row
        // that was current before.
        for (int r = 0; r < ds(documents())->rowCount(); ++r)
            QCOMPARE(ds(documents())->value(r, ds(documents())->fields().indexOf("articol")), Value(shown));

        // Delete removes the row in sight, never the hidden one (its
        // details gone first: a warranty that has any is not deleted).
        exec("delete from e_garantii_doc where articol = " + sqlText(shown) + ";"
             "delete from e_garantii_ext_doc where articol = " + sqlText(shown) + ";"
             "delete from e_garantii_ext where articol = " + sqlText(shown));
        clickNavigator(g, Navigator::Delete);
        // The last recorded question must be the delete confirmation. The clerk's answer lets the
        // delete go ahead.
        QCOMPARE(m_clerk.questions.takeLast(), QString("Delete record?"));
        m_clerk.expectNoErrors();
        // The hidden warranty must still exist (count 1) and the shown one must be gone (count 0).
        // Delete acts on the row in sight.
        QCOMPARE(value("select count(*) from e_garantii where articol = " + sqlText(hidden)), QString("1"));
        QCOMPARE(value("select count(*) from e_garantii where articol = " + sqlText(shown)), QString("0"));

        // Nothing in sight: no current row, nothing to act on, empty details.
        typeFilter(g, "articol", "nimic%");
        // The pattern matches no articol, so the grid is empty and the dataset reports no current
        // row (-1).
        QCOMPARE(shownRows(g), 0);
        QCOMPARE(ds(g)->currentRow(), -1);
        QCOMPARE(g->navigator()->positionText(), QString("0 of 0"));
        // Edit, Delete and Next must all be disabled when no row is shown.
        for (auto b : {Navigator::Edit, Navigator::Delete, Navigator::Next})
            QVERIFY(!g->navigator()->button(b)->isEnabled());
        QCOMPARE(ds(documents())->rowCount(), 0);
        QCOMPARE(ds(extensions())->rowCount(), 0);
        // The documents grid passes either with Insert disabled or with no rows at all.
        QVERIFY(!documents()->navigator()->button(Navigator::Insert)->isEnabled()
                || ds(documents())->rowCount() == 0);

        // Cleared again, the first row is current.
        typeFilter(g, "articol", QString());
        // Clearing the filter restores all rows and makes the first shown row current again.
        QCOMPARE(currentOrdinal(g), 0);
        m_clerk.expectNoErrors();
    }

    void aFilterKeepsARowWhoseEditCannotBePosted()
    {
        GridView *g = warranties();
        // The new row has no articol, which is required, so every post attempt fails.
        clickNavigator(g, Navigator::Insert); // a new row without its required articol
        clickCell(g, currentOrdinal(g), "client_telefon");
        typeText("0744");
        // Typing into the filter tries to post the pending row once per keystroke. Each try adds
        // one error.
        typeFilter(g, "articol", "trk%");
        // Each keystroke tries the post again (a real message box would
        // take the keyboard after the first).
        const QStringList errors = m_clerk.takeErrors();
        QVERIFY(!errors.isEmpty());
        // However many keystrokes there were, every error must be the same required-field message.
        QCOMPARE(errors, QStringList(errors.size(), "Field 'articol' must have a value"));
        // The failed post keeps the row in Insert state with the typed phone number. The filter
        // must not hide the row while it is being edited.
        QCOMPARE(ds(g)->state(), DataSet::State::Insert);
        QCOMPARE(ds(g)->value("client_telefon"), Value("0744"));
        QVERIFY(currentOrdinal(g) >= 0); // still in sight
        // Cancelling discards the unposted row so cleanup finds the window clean.
        clickNavigator(g, Navigator::Cancel);
        m_clerk.expectNoErrors();
    }

    void textTypedIntoACellReachesTheRowWhenTheFocusLeaves_data()
    {
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("leaveBy");
        // Four text columns times three ways to leave give twelve rows. The date column adds two
        // more, without "otherGrid".
        for (const char *column : {"client_nr_fact", "obs_garantie", "scop_achizitie", "nr_garantie"})
            for (const char *leave : {"cauta", "otherGrid", "close"})
                QTest::newRow(qPrintable(QString("%1 %2").arg(column, leave))) << column << leave;
        QTest::newRow("data_garantie cauta") << "data_garantie" << "cauta";
        QTest::newRow("data_garantie close") << "data_garantie" << "close";
    }
    // Types into a cell, leaves it in the way named by leaveBy, and checks that the typed text was
    // written to e_garantii for that warranty.
    void textTypedIntoACellReachesTheRowWhenTheFocusLeaves()
    {
        QFETCH(QString, column);
        QFETCH(QString, leaveBy);
        GridView *g = warranties();
        const QString articol = warrantyWithDocuments();
        goToWarranty(articol);
        pressKey(Qt::Key_Escape);
        clickCell(g, currentOrdinal(g), column);
        QVERIFY(openEditor(g));
        // A date is typed whole and stored as the day it names.
        const bool date = column == "data_garantie";
        // The day comes from the length of leaveBy, padded to two digits: "cauta" and "close" give
        // "05", "otherGrid" gives "09".
        const QString day = QString("%1").arg(leaveBy.size(), 2, 10, QChar('0'));
        const QString typed = date ? day + ".11.2019" : "T-" + leaveBy;
        // Ctrl+A selects the cell's current text so the typed text replaces it rather than being
        // added to it.
        pressKey(Qt::Key_A, Qt::ControlModifier);
        typeText(typed);
        if (leaveBy == "cauta") {
            click(frmVarnok->ButtonCauta);
        } else if (leaveBy == "otherGrid") {
            // Moving to the documents grid must not post the warranty yet. The value must already
            // be in the dataset, which stays in editing state.
            clickCell(documents(), 0, "obs");
            // The text is in the row, ready for the next post.
            QVERIFY(ds(g)->isEditing());
            QCOMPARE(ds(g)->value(column), Value(typed));
            click(frmVarnok->ButtonCauta);
        } else {
            // Closing the register window must write the pending edit before the window goes.
            frmVarnok->close();
            QVERIFY(!frmVarnok->isVisible());
        }
        m_clerk.expectNoErrors();
        // Casting to text makes the read-back comparable as a string. For the date it yields
        // year-month-day, so a typed "05.11..." must come back ending in "-05".
        const QString after = value(QString("select %1::text from e_garantii where articol = %2")
                                        .arg(column, sqlText(articol)));
        QCOMPARE(after, date ? "2019-11-" + day : typed);
        // The register is reopened after "close" so later rows of the data run have a window to
        // drive.
        if (leaveBy == "close")
            openRegister();
    }

    void anUntouchedNewRowIsDroppedWhenLeft()
    {
        const QString articol = warrantyWithDocuments();
        goToWarranty(articol);
        pressKey(Qt::Key_Escape);
        // Table counts taken before the inserts must be the same afterwards, which shows nothing
        // was written.
        const QString extensions0 = value("select count(*) from e_garantii_ext");
        const QString warranties0 = value("select count(*) from e_garantii");
        clickNavigator(extensions(), Navigator::Insert);
        QCOMPARE(ds(extensions())->state(), DataSet::State::Insert);
        // Leaving for another warranty while the extension row is untouched must drop that row
        // without an error or a write.
        clickCell(warranties(), currentOrdinal(warranties()) + 1, "client_telefon");
        m_clerk.expectNoErrors();
        QCOMPARE(value("select count(*) from e_garantii_ext"), extensions0);

        // A new warranty left untouched goes quietly too, and the row
        // clicked (below it, so its place shifts) is the one that is current.
        clickNavigator(warranties(), Navigator::Insert);
        // The target is two ordinals below the new row. Once that row is dropped, the clicked
        // warranty moves up one place.
        const int target = currentOrdinal(warranties()) + 2;
        // The articol is read before the click, because the ordinal no longer points to the same
        // row after the drop.
        const QString clicked = cellText(warranties(), target, "articol");
        clickCell(warranties(), target, "client_telefon");
        m_clerk.expectNoErrors();
        QCOMPARE(ds(warranties())->state(), DataSet::State::Browse);
        QCOMPARE(ds(warranties())->value("articol"), Value(clicked));
        // The view's current index must map to the same source row the dataset holds as current,
        // so view and dataset agree after the shift.
        QCOMPARE(warranties()->presentationModel()->sourceRow(warranties()->view()->currentIndex()),
                 ds(warranties())->currentRow());
        QCOMPARE(value("select count(*) from e_garantii"), warranties0);
    }

    void aTypedDocumentIsSavedBeforeItsWarrantyChanges_data()
    {
        QTest::addColumn<QString>("masterChange");
        QTest::newRow("another unit through the picker") << "picker";
        QTest::newRow("the warranty's edit cancelled") << "cancel";
        QTest::newRow("the next warranty from its navigator") << "next";
        QTest::newRow("a re-read that lands on another row") << "reread";
    }
    // Types into a document, then changes the warranty in the way named by masterChange. The typed
    // document must be saved under the right warranty first.
    void aTypedDocumentIsSavedBeforeItsWarrantyChanges()
    {
        QFETCH(QString, masterChange);
        const QString articol = warrantyWithDocuments();
        goToWarranty(articol);
        pressKey(Qt::Key_Escape);
        QString picked;
        if (masterChange == "cancel") {
            // Another unit, not yet posted: the documents follow it, and a
            // document is typed for it.
            whenPickerShown([&] { picked = currentText(frmArticoleCuGarantieZQ->cxGrid1, "articol"); }, true);
            clickCell(warranties(), currentOrdinal(warranties()), "articol");
            click(qobject_cast<ButtonEdit *>(openEditor(warranties()))->button());
            QCOMPARE(ds(warranties())->value("articol"), Value(picked));
            clickNavigator(documents(), Navigator::Insert);
            clickCell(documents(), currentOrdinal(documents()), "nume_doc");
            typeText("nota cancel");
            // Cancelling the warranty edit restores the original articol. The document typed for
            // the picked unit must still be saved under that picked articol.
            clickNavigator(warranties(), Navigator::Cancel);
            m_clerk.expectNoErrors();
            QCOMPARE(ds(warranties())->value("articol"), Value(articol));
            QCOMPARE(value("select count(*) from e_garantii_doc where articol = " + sqlText(picked)
                           + " and nume_doc = 'nota cancel'"),
                     QString("1"));
            // The cancel case checks everything it needs above. The common steps below apply to
            // the other three cases only.
            return;
        }
        // The first document's name is read before editing, so the saved row can be found by
        // articol and name.
        const QString firstDoc = cellText(documents(), 0, "nume_doc");
        clickCell(documents(), 0, "obs");
        pressKey(Qt::Key_A, Qt::ControlModifier);
        typeText("nota " + masterChange);
        if (masterChange == "picker") {
            whenPickerShown([] {}, true);
            clickCell(warranties(), currentOrdinal(warranties()), "articol");
            auto *editor = qobject_cast<ButtonEdit *>(openEditor(warranties()));
            QVERIFY(editor);
            click(editor->button());
        } else if (masterChange == "next") {
            clickNavigator(warranties(), Navigator::Next);
        } else {
            // Deleting the warranty in the database removes it from under the grid. The re-read
            // started by ButtonCauta therefore cannot land on it again.
            exec("delete from e_garantii where articol = " + sqlText(articol));
            click(frmVarnok->ButtonCauta);
        }
        m_clerk.expectNoErrors();
        // The newest row by data_ins with that name must hold the typed obs. This shows the
        // document was posted before the warranty changed.
        QCOMPARE(value("select obs from e_garantii_doc where articol = " + sqlText(articol)
                       + " and nume_doc = " + sqlText(firstDoc) + " order by data_ins desc limit 1"),
                 "nota " + masterChange);
        // After the picker case the warranty is still being edited with a new articol, so it is
        // posted here to leave browse mode.
        if (ds(warranties())->isEditing())
            clickNavigator(warranties(), Navigator::Post);
        m_clerk.expectNoErrors();
    }

    void aDocumentThatCannotBeSavedStopsTheWarrantyChange()
    {
        const QString articol = warrantyWithDocuments();
        goToWarranty(articol);
        pressKey(Qt::Key_Escape);
        clickNavigator(documents(), Navigator::Insert);
        clickCell(documents(), currentOrdinal(documents()), "obs");
        typeText("fara nume"); // nume_doc is required
        // Trying to move the warranty while the new document cannot be posted must raise exactly
        // one required-field error.
        clickCell(warranties(), currentOrdinal(warranties()) + 1, "client_telefon");
        QCOMPARE(m_clerk.takeErrors(), QStringList{"Field 'nume_doc' must have a value"});
        QCOMPARE(ds(warranties())->value("articol"), Value(articol)); // the move did not happen
        // The typed obs stays in the unposted document, so nothing the user entered is lost.
        QCOMPARE(ds(documents())->value("obs"), Value("fara nume"));
        clickNavigator(documents(), Navigator::Cancel);
        m_clerk.expectNoErrors();
    }

    void thePickerChoosesOnlyARowInSight()
    {
        GridView *g = warranties();
        goToWarranty(warrantyWithDocuments());
        pressKey(Qt::Key_Escape);
        clickNavigator(g, Navigator::Insert);
        GridView *picker = frmArticoleCuGarantieZQ->cxGrid1;
        QString chosen;
        whenPickerShown([&] {
            // The filter is typed inside the picker, so the chosen articol must come from the rows
            // it leaves in sight.
            typeFilter(picker, "articol", "agm%");
            chosen = currentText(picker, "articol");
        }, true);
        clickCell(g, currentOrdinal(g), "articol");
        click(qobject_cast<ButtonEdit *>(openEditor(g))->button());
        m_clerk.expectNoErrors();
        QVERIFY2(chosen.startsWith("AGM"), qPrintable(chosen));
        QCOMPARE(ds(g)->value("articol"), Value(chosen));

        // With nothing in sight OK cannot be pressed, and nothing is written.
        bool okEnabled = true;
        // With the picker filtered to nothing, the callback records whether OK is enabled and
        // clicks it anyway. With false passed, the row's articol must stay unchanged.
        whenPickerShown([&] {
            typeFilter(picker, "articol", "nimic%");
            okEnabled = frmArticoleCuGarantieZQ->ButtonOK->isEnabled();
            click(frmArticoleCuGarantieZQ->ButtonOK);
        }, false);
        click(qobject_cast<ButtonEdit *>(openEditor(g))->button());
        QVERIFY(!okEnabled);
        QCOMPARE(ds(g)->value("articol"), Value(chosen));
        clickNavigator(g, Navigator::Cancel);
        // The picker keeps its filter between openings. Opening it once more through the form's
        // button handler clears the filter for later cases.
        whenPickerShown([&] { typeFilter(picker, "articol", QString()); }, false);
        frmVarnok->cxGrid1DBTableView1articolPropertiesButtonClick();
        m_clerk.expectNoErrors();
    }

    void aLostServerAtPostKeepsTheRowsAndTheEdit()
    {
        GridView *g = warranties();
        const QString articol = warrantyWithDocuments();
        goToWarranty(articol);
        const int rows = shownRows(g);
        const int docs = shownRows(documents());
        clickCell(g, currentOrdinal(g), "client_email");
        pressKey(Qt::Key_A, Qt::ControlModifier);
        typeText("nou@exemplu.ro");
        // Return ends the cell edit but leaves the row in Edit state, unposted, so the Post below
        // is the one that meets the lost server.
        pressKey(Qt::Key_Return);

        // The database stops taking connections and ours is dropped.
        const QString db = value("select current_database()");
        // Run through a separate connection to the postgres database: new connections are refused,
        // and every other session on the test database, including the program's, is ended.
        sandbox::exec(sandbox::company(), "postgres",
                      QString("alter database \"%1\" allow_connections false;"
                              "select pg_terminate_backend(pid) from pg_stat_activity "
                              "where datname = '%1' and pid <> pg_backend_pid()").arg(db));
        // If a check below fails and the case returns early, the guard re-allows connections so
        // later cases can sign in.
        auto reopen = qScopeGuard([&] {
            sandbox::exec(sandbox::company(), "postgres",
                          QString("alter database \"%1\" allow_connections true").arg(db));
        });
        clickNavigator(g, Navigator::Post);
        // The failed post must raise exactly one error and keep the row in Edit state with the
        // typed e-mail. Both grids must keep their rows.
        QCOMPARE(m_clerk.takeErrors().size(), 1);
        QCOMPARE(ds(g)->state(), DataSet::State::Edit);
        QCOMPARE(ds(g)->value("client_email"), Value("nou@exemplu.ro"));
        QCOMPARE(shownRows(g), rows);
        QCOMPARE(shownRows(documents()), docs);

        // A re-read while the server is away keeps what the grids show.
        clickNavigator(documents(), Navigator::Refresh);
        // A refresh of the documents while the server is away raises one error but must not empty
        // the grid.
        QCOMPARE(m_clerk.takeErrors().size(), 1);
        QCOMPARE(shownRows(documents()), docs);

        // The guard is dismissed and connections are re-allowed explicitly, so the database is
        // reachable before the retried Post.
        reopen.dismiss();
        sandbox::exec(sandbox::company(), "postgres",
                      QString("alter database \"%1\" allow_connections true").arg(db));
        // With the server back, the same pending edit must post and reach the database.
        clickNavigator(g, Navigator::Post);
        m_clerk.expectNoErrors();
        QCOMPARE(value("select client_email from e_garantii where articol = " + sqlText(articol)),
                 QString("nou@exemplu.ro"));
        click(frmVarnok->ButtonCauta);
        m_clerk.expectNoErrors();
        // A full re-read afterwards must show the same number of rows as before the outage.
        QCOMPARE(shownRows(g), rows);
    }

    void aTextColumnHoldsItsSizeInCharacters()
    {
        GridView *g = warranties();
        const QString articol = warrantyWithDocuments();
        goToWarranty(articol);
        pressKey(Qt::Key_Escape);
        QString emoji;
        // 150 characters of two UTF-16 units each make a 300-unit string. The stored length must
        // be 150, counted in characters.
        for (int i = 0; i < 150; ++i)
            emoji += QString::fromUtf8("\xF0\x9F\x98\x80"); // one character, two UTF-16 units
        // The text goes in through the clipboard and Ctrl+V, so it reaches the cell editor as a
        // paste, not as keystrokes.
        QApplication::clipboard()->setText(emoji);
        clickCell(g, currentOrdinal(g), "scop_achizitie");
        pressKey(Qt::Key_A, Qt::ControlModifier);
        pressKey(Qt::Key_V, Qt::ControlModifier);
        clickNavigator(g, Navigator::Post);
        m_clerk.expectNoErrors();
        QCOMPARE(value("select char_length(scop_achizitie) from e_garantii where articol = " + sqlText(articol)),
                 QString("150"));
    }

    // The everyday paths, end to end.
    void aWarrantyIsRegisteredThroughThePicker()
    {
        GridView *g = warranties();
        clickNavigator(g, Navigator::Insert);
        QString chosen;
        // The callback records the articol the picker offers first. The row must then be posted
        // under that articol.
        whenPickerShown([&] { chosen = currentText(frmArticoleCuGarantieZQ->cxGrid1, "articol"); }, true);
        clickCell(g, currentOrdinal(g), "articol");
        click(qobject_cast<ButtonEdit *>(openEditor(g))->button());
        QVERIFY(!chosen.isEmpty());
        clickCell(g, currentOrdinal(g), "client_proprietar");
        typeText("Ion Popescu");
        clickCell(g, currentOrdinal(g), "client_localitate");
        typeText("Brasov");
        clickNavigator(g, Navigator::Post);
        m_clerk.expectNoErrors();
        // rows returns one string list per result row, so exactly one saved warranty with the two
        // typed values is expected.
        QCOMPARE(rows("select client_proprietar, client_localitate from e_garantii where articol = "
                      + sqlText(chosen)),
                 (QList<QStringList>{{"Ion Popescu", "Brasov"}}));
        // The unit leaves the picker once its warranty is saved.
        QStringList listed;
        whenPickerShown([&] {
            GridView *p = frmArticoleCuGarantieZQ->cxGrid1;
            for (int o = 0; o < shownRows(p); ++o)
                listed << cellText(p, o, "articol");
        }, false);
        // The picker is opened through the form's button handler so the callback can list every
        // articol it shows.
        frmVarnok->cxGrid1DBTableView1articolPropertiesButtonClick();
        QVERIFY(!listed.isEmpty());
        QVERIFY(!listed.contains(chosen));
    }

    void anEditIsPostedByMovingToAnotherRow()
    {
        GridView *g = warranties();
        const QString articol = warrantyWithDocuments();
        goToWarranty(articol);
        clickCell(g, currentOrdinal(g), "client_localitate");
        pressKey(Qt::Key_A, Qt::ControlModifier);
        typeText("Sibiu");
        // Key_Down moves to the next row, which must post the edit. The current articol must then
        // differ from the edited one.
        pressKey(Qt::Key_Down);
        m_clerk.expectNoErrors();
        QCOMPARE(value("select client_localitate from e_garantii where articol = " + sqlText(articol)),
                 QString("Sibiu"));
        QVERIFY(ds(g)->value("articol") != Value(articol));
    }

    void aDeleteAsksFirstAndOnlyOkDeletes()
    {
        GridView *g = warranties();
        clickCell(g, 10, "client_telefon");
        pressKey(Qt::Key_Escape);
        const QString articol = currentText(g, "articol");
        // With the answer set to false the confirmation is declined and the warranty must still
        // exist. The answer is then set back to true for the second Delete.
        m_clerk.answer = false;
        clickNavigator(g, Navigator::Delete);
        m_clerk.answer = true;
        QCOMPARE(value("select count(*) from e_garantii where articol = " + sqlText(articol)), QString("1"));
        clickNavigator(g, Navigator::Delete);
        // Both Delete presses must have asked the same question. Only the second, answered true,
        // deletes the row.
        QCOMPARE(m_clerk.questions.mid(m_clerk.questions.size() - 2),
                 (QStringList{"Delete record?", "Delete record?"}));
        m_clerk.expectNoErrors();
        QCOMPARE(value("select count(*) from e_garantii where articol = " + sqlText(articol)), QString("0"));
    }

    void aDocumentIsAttachedThroughItsCellButton()
    {
        const QString articol = warrantyWithDocuments();
        goToWarranty(articol);
        pressKey(Qt::Key_Escape);
        QTemporaryDir dir;
        QFile f(dir.filePath("garantie.pdf"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("%PDF-1.4 scan");
        f.close();
        // The clerk hands this path to the open dialog that the continut_doc cell button raises.
        m_clerk.fileToOpen = f.fileName();
        clickNavigator(documents(), Navigator::Insert);
        clickCell(documents(), currentOrdinal(documents()), "continut_doc");
        auto *editor = qobject_cast<ButtonEdit *>(openEditor(documents()));
        QVERIFY(editor);
        click(editor->button());
        clickCell(documents(), currentOrdinal(documents()), "nume_doc");
        typeText("garantie");
        clickCell(documents(), currentOrdinal(documents()), "obs");
        typeText("scanat");
        clickNavigator(documents(), Navigator::Post);
        m_clerk.expectNoErrors();
        // The extension stored as "pdf" comes from the file name. The escape encoding reads the
        // stored bytes back as the written text.
        QCOMPARE(rows("select nume_doc, extensie_doc, obs, encode(continut_doc, 'escape') from e_garantii_doc "
                      "where articol = " + sqlText(articol) + " and obs = 'scanat'"),
                 (QList<QStringList>{{"garantie", "pdf", "scanat", "%PDF-1.4 scan"}}));
    }

    void cleanupTestCase()
    {
        // Application objects are destroyed before the VarnokApplication in main goes out of
        // scope.
        destroyApplicationObjects();
    }
};

int main(int argc, char **argv)
{
    // The application object is constructed before the test object, so widgets created in
    // initTestCase have an application.
    VarnokApplication app(argc, argv);
    EditCycleTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_editcycle.moc"
