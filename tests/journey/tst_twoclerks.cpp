#include "app/u_frmMenuVarnok.h"
#include "data/dataset.h"
#include "grid/gridview.h"
#include "grid/presentationmodel.h"
#include <QTreeView>
#include "register/u_frmVarnok.h"
#include "register/warrantydatasets.h"
#include "signin/u_dmCon.h"
#include "support/journey.h"
#include "support/sandbox.h"

#include <QPushButton>
#include <QTest>
#include <utility>

using namespace journey;

// Two clerks of one company at once, each in a program window of their own
// on a connection of their own: what one saves, the other sees with
// "Refresh data", at every level under the grid refreshed.
class TwoClerksTest : public QObject
{
    Q_OBJECT
    Clerk m_clerk;
    TdmCon *m_otherCon = nullptr;  // the second program's connections
    TfrmVarnok *m_other = nullptr; // the second clerk's register

    // Clicks the warranty's row in the window's grid so that it is current.
    void goToWarranty(TfrmVarnok *window, const QString &articol)
    {
        const int o = ordinalOf(window->cxGrid1, "articol", articol);
        QVERIFY2(o >= 0, qPrintable(articol));
        clickCell(window->cxGrid1, o, "client_telefon");
        QCOMPARE(ds(window->cxGrid1)->value("articol"), Value(articol));
    }

private slots:
    void initTestCase()
    {
        watchPaintWarnings();
        signIn("twoclerks", 60);
        openRegister();
        m_clerk.expectNoErrors();
        // The second program signed in to the same company database.
        m_otherCon = new TdmCon;
        m_otherCon->conQel->setServer(dmCon->conQel->server());
        m_otherCon->conQel->setPort(dmCon->conQel->port());
        m_otherCon->conQel->setDatabase(dmCon->conQel->database());
        TdmCon *first = std::exchange(dmCon, m_otherCon);
        m_other = new TfrmVarnok;
        dmCon = first;
        m_other->move(60, 60);
        m_other->show();
        click(m_other->ButtonCauta);
        m_clerk.expectNoErrors();
        QVERIFY(m_other->data->dsEGarantii->connection() != frmVarnok->data->dsEGarantii->connection());
    }

    void cleanup()
    {
        abandonEdits();
        for (GridView *g : {m_other->cxGrid4, m_other->cxGrid3, m_other->cxGrid2, m_other->cxGrid1})
            if (ds(g)->isEditing())
                ds(g)->cancel();
        m_clerk.errors.clear();
    }

    void cleanupTestCase()
    {
        delete m_other;
        delete m_otherCon;
    }

    void refreshShowsWhatTheOtherClerkSavedAtEveryLevel()
    {
        // Not a dealer's, one document, no extension.
        const QString articol = value(
            "select g.articol from e_garantii g join view_unitati_facturate v using (articol) "
            "where not v.este_dealer and (select count(*) from e_garantii_doc d "
            "where d.articol = g.articol) = 1 and not exists (select 1 from e_garantii_ext x "
            "where x.articol = g.articol) order by 1 limit 1");
        QVERIFY(!articol.isEmpty());
        const QString ownDoc = value("select nume_doc from e_garantii_doc where articol = " + sqlText(articol));
        goToWarranty(frmVarnok, articol);
        goToWarranty(m_other, articol);
        GridView *warranties = frmVarnok->cxGrid1;
        GridView *documents = frmVarnok->cxGrid2;
        GridView *extensions = frmVarnok->cxGrid3;
        GridView *extensionDocuments = frmVarnok->cxGrid4;
        QCOMPARE(shownRows(documents), 1);
        QCOMPARE(shownRows(extensions), 0);
        QCOMPARE(currentText(warranties, "nr_e_garantii_doc"), QString("1"));

        // The other clerk adds a document and an extension and changes the phone.
        DataSet *docs = m_other->data->dsEGarantiiDoc;
        docs->append();
        docs->setValue("nume_doc", Value("Adaugat de colega"));
        docs->post();
        DataSet *ext = m_other->data->dsEGarantiiExt;
        ext->append();
        ext->setValue("nr_garantie_ext", Value("EXT-COLEGA"));
        ext->post();
        DataSet *w = m_other->data->dsEGarantii;
        w->edit();
        w->setValue("client_telefon", Value("0700000001"));
        w->post();
        m_clerk.expectNoErrors();
        QCOMPARE(value("select count(*) from e_garantii_doc where articol = " + sqlText(articol)),
                 QString("2"));

        // "Refresh data" on the warranties: the row and every list under it
        // read again, each still on the row it was on, found by its key.
        clickNavigator(warranties, Navigator::Refresh);
        m_clerk.expectNoErrors();
        QCOMPARE(ds(warranties)->value("articol"), Value(articol));
        QCOMPARE(currentText(warranties, "client_telefon"), QString("0700000001"));
        QCOMPARE(currentText(warranties, "nr_e_garantii_doc"), QString("2"));
        QCOMPARE(shownRows(documents), 2);
        QVERIFY(ordinalOf(documents, "nume_doc", "Adaugat de colega") >= 0);
        QCOMPARE(currentText(documents, "nume_doc"), ownDoc);
        QCOMPARE(shownRows(extensions), 1);
        QCOMPARE(currentText(extensions, "nr_garantie_ext"), QString("EXT-COLEGA"));
        QCOMPARE(shownRows(extensionDocuments), 0);

        // A document of that extension: "Refresh data" on the extensions
        // reads their documents too.
        QCOMPARE(ext->value("nr_garantie_ext"), Value("EXT-COLEGA"));
        DataSet *extDocs = m_other->data->dsEGarantiiExtDoc;
        extDocs->append();
        extDocs->setValue("nume_doc", Value("Contract colega"));
        extDocs->post();
        m_clerk.expectNoErrors();
        clickNavigator(extensions, Navigator::Refresh);
        m_clerk.expectNoErrors();
        QCOMPARE(shownRows(extensionDocuments), 1);
        QCOMPARE(currentText(extensionDocuments, "nume_doc"), QString("Contract colega"));
        QCOMPARE(currentText(extensions, "nr_garantie_ext"), QString("EXT-COLEGA"));
    }

    // The other clerk deletes the row this clerk is saving or deleting: the
    // count's refusal says so and offers the refresh, the row stays as typed
    // until Esc, and "Refresh data" then shows the list without it.
    void aRowTheOtherClerkDeletedOffersTheRefresh_data()
    {
        QTest::addColumn<int>("level");      // 0 warranties, 1 their documents, 2 extensions
        QTest::addColumn<QString>("column"); // typed into; empty: Delete pressed instead
        QTest::newRow("warranty saved") << 0 << "client_telefon";
        QTest::newRow("warranty deleted") << 0 << "";
        QTest::newRow("document saved") << 1 << "obs";
        QTest::newRow("extension saved") << 2 << "obs_garantie_ext";
        QTest::newRow("extension deleted") << 2 << "";
    }
    void aRowTheOtherClerkDeletedOffersTheRefresh()
    {
        QFETCH(int, level);
        QFETCH(QString, column);
        // Not a dealer's, with nothing under it but, below the warranties,
        // one row of the level.
        auto find = [](int at) {
            return value("select g.articol from e_garantii g join view_unitati_facturate v using (articol) "
                         "where not v.este_dealer and (select count(*) from e_garantii_doc d where "
                         "d.articol = g.articol) = " + QString(at == 1 ? "1" : "0")
                         + " and (select count(*) from e_garantii_ext x where x.articol = g.articol) = "
                         + QString(at == 2 ? "1" : "0")
                         + " and not exists (select 1 from e_garantii_ext_doc xd where xd.articol = g.articol)"
                           " order by 1 limit 1");
        };
        QString articol = find(level);
        if (articol.isEmpty() && level > 0) {
            // The demo rows lack one: made from a bare warranty.
            const QString bare = find(0);
            QVERIFY(!bare.isEmpty());
            exec(level == 1 ? "insert into e_garantii_doc (articol, nume_doc) values (" + sqlText(bare) + ", 'doc')"
                            : "insert into e_garantii_ext (articol, nr_garantie_ext) values (" + sqlText(bare) + ", 'X')");
            articol = find(level);
        }
        QVERIFY(!articol.isEmpty());
        clickNavigator(frmVarnok->cxGrid1, Navigator::Refresh);
        clickNavigator(m_other->cxGrid1, Navigator::Refresh);
        goToWarranty(frmVarnok, articol);
        goToWarranty(m_other, articol);
        const QList<GridView *> mine{frmVarnok->cxGrid1, frmVarnok->cxGrid2, frmVarnok->cxGrid3};
        const QList<GridView *> theirs{m_other->cxGrid1, m_other->cxGrid2, m_other->cxGrid3};
        GridView *g = mine[level];
        if (level > 0)
            QCOMPARE(shownRows(g), 1);
        const int ordinal = level == 0 ? ordinalOf(g, "articol", articol) : 0;
        clickCell(g, ordinal, column.isEmpty() ? g->dataSet()->fields().at(g->visibleColumns().first().modelColumn).name
                                               : column);
        if (column.isEmpty()) {
            pressKey(Qt::Key_Escape);
        } else {
            QVERIFY(openEditor(g));
            pressKey(Qt::Key_A, Qt::ControlModifier);
            typeText("scris de mine");
        }

        // The other clerk deletes that row meanwhile.
        DataSet *other = ds(theirs[level]);
        QCOMPARE(other->value("articol"), Value(articol));
        other->remove();
        m_clerk.expectNoErrors();

        m_clerk.answer = true;
        if (column.isEmpty())
            clickNavigator(g, Navigator::Delete);
        else
            clickNavigator(g, Navigator::Post);
        QTRY_COMPARE(m_clerk.errors.size(), 1);
        const QString said = m_clerk.takeErrors().first();
        QCOMPARE(said.section('\n', 0, 0), QString("Update failed. Found 0 records"));
        QVERIFY2(said.contains(column.isEmpty() ? "Apasati \"Refresh data\"" : "Esc, apoi \"Refresh data\""),
                 qPrintable(said));
        if (!column.isEmpty()) {
            QCOMPARE(ds(g)->state(), DataSet::State::Edit);
            QCOMPARE(ds(g)->value(column).toString(), QString("scris de mine"));
            pressKey(Qt::Key_Escape);
            QCOMPARE(ds(g)->state(), DataSet::State::Browse);
        }

        // "Refresh data" where the row was: the list without it.
        clickNavigator(g, Navigator::Refresh);
        m_clerk.expectNoErrors();
        if (level == 0)
            QCOMPARE(ordinalOf(g, "articol", articol), -1);
        else
            QCOMPARE(shownRows(g), 0);
        QCOMPARE(value("select count(*) from " + QString(level == 0 ? "e_garantii" : level == 1 ? "e_garantii_doc"
                                                                                                 : "e_garantii_ext")
                       + " where articol = " + sqlText(articol)),
                 QString("0"));
    }

    // The other clerk deletes the warranty (or the extension) under which
    // this clerk is adding a row: the row is not saved and the clerk is told
    // why, it stays as typed until Esc, and nothing is left on the server
    // hanging on a row that is gone (a later warranty of the same unit would
    // show it as its own).
    void aRowAddedUnderOneTheOtherClerkDeletedIsRefused_data()
    {
        QTest::addColumn<int>("level");      // 1 documents, 2 extensions, 3 extension documents
        QTest::addColumn<QString>("column"); // typed into the new row
        QTest::addColumn<QString>("said");
        const QString warrantyGone =
            "Garantia nu mai exista pe server: altcineva a sters-o dupa ce ati citit-o. ";
        QTest::newRow("document") << 1 << "nume_doc"
                                  << warrantyGone + "Documentul nu a fost salvat si a ramas in rand; apasati "
                                                    "Esc, apoi \"Refresh data\" pe garantii.";
        QTest::newRow("extension") << 2 << "nr_garantie_ext"
                                   << warrantyGone + "Extensia nu a fost salvata si a ramas in rand; apasati "
                                                     "Esc, apoi \"Refresh data\" pe garantii.";
        QTest::newRow("extension document")
            << 3 << "nume_doc"
            << "Extensia nu mai exista pe server: altcineva a sters-o dupa ce ati citit-o. Documentul nu a "
               "fost salvat si a ramas in rand; apasati Esc, apoi \"Refresh data\" pe extensii.";
    }
    void aRowAddedUnderOneTheOtherClerkDeletedIsRefused()
    {
        QFETCH(int, level);
        QFETCH(QString, column);
        QFETCH(QString, said);
        // Not a dealer's, nothing under it; for an extension document, one
        // extension without documents.
        const QString articol = value(
            "select g.articol from e_garantii g join view_unitati_facturate v using (articol) "
            "where not v.este_dealer and not exists (select 1 from e_garantii_doc d where d.articol = g.articol) "
            "and not exists (select 1 from e_garantii_ext x where x.articol = g.articol) "
            "and not exists (select 1 from e_garantii_ext_doc xd where xd.articol = g.articol) order by 1 limit 1");
        QVERIFY(!articol.isEmpty());
        if (level == 3)
            exec("insert into e_garantii_ext (articol, nr_garantie_ext) values (" + sqlText(articol) + ", 'X')");
        clickNavigator(frmVarnok->cxGrid1, Navigator::Refresh);
        clickNavigator(m_other->cxGrid1, Navigator::Refresh);
        goToWarranty(frmVarnok, articol);
        goToWarranty(m_other, articol);
        const QList<GridView *> mine{frmVarnok->cxGrid1, frmVarnok->cxGrid2, frmVarnok->cxGrid3, frmVarnok->cxGrid4};
        GridView *master = mine[level == 3 ? 2 : 0];
        if (level == 3) {
            QCOMPARE(shownRows(master), 1);
            clickCell(master, 0, "nr_garantie_ext");
            pressKey(Qt::Key_Escape);
        }

        // The other clerk deletes the warranty, or the extension.
        DataSet *theirs = level == 3 ? m_other->data->dsEGarantiiExt : m_other->data->dsEGarantii;
        QCOMPARE(theirs->value("articol"), Value(articol));
        theirs->remove();
        m_clerk.expectNoErrors();

        GridView *g = mine[level];
        QCOMPARE(shownRows(g), 0);
        clickNavigator(g, Navigator::Insert);
        clickCell(g, 0, column);
        QVERIFY(openEditor(g));
        typeText("scris de mine");
        clickNavigator(g, Navigator::Post);
        QCOMPARE(m_clerk.takeErrors(), QStringList{said});
        QCOMPARE(ds(g)->state(), DataSet::State::Insert);
        QCOMPARE(ds(g)->value(column).toString(), QString("scris de mine"));
        const QString table = QStringList{"", "e_garantii_doc", "e_garantii_ext", "e_garantii_ext_doc"}[level];
        QCOMPARE(value("select count(*) from " + table + " where articol = " + sqlText(articol)), QString("0"));

        // Esc drops it; "Refresh data" above shows the list without the
        // deleted row, and nothing of it below.
        pressKey(Qt::Key_Escape);
        QCOMPARE(ds(g)->state(), DataSet::State::Browse);
        clickNavigator(master, Navigator::Refresh);
        m_clerk.expectNoErrors();
        if (level == 3)
            QCOMPARE(shownRows(master), 0);
        else
            QCOMPARE(ordinalOf(master, "articol", articol), -1);
        for (int i = level == 3 ? 3 : 1; i < 4; ++i)
            for (int r = 0; r < ds(mine[i])->rows().count(); ++r)
                QVERIFY(ds(mine[i])->rows().value(r, ds(mine[i])->fields().indexOf("articol")) != Value(articol));
    }

    // Someone changes a column's type on the server while the register is
    // open: what is read afterwards is never shown as a box, checked or
    // not; the cell says it cannot be read, pointed at it says what the
    // server sent, and the clerk is told once for the whole column.
    void aCheckBoxColumnTurnedIntegerIsShownUnreadable()
    {
        GridView *warranties = frmVarnok->cxGrid1;
        const QString legal = value("select g.articol from e_garantii g join articol a using (articol) "
                                    "where g.este_pers_juridica order by 1 limit 1");
        QVERIFY(!legal.isEmpty());
        exec("alter table e_garantii alter column este_pers_juridica type integer "
             "using este_pers_juridica::integer");
        clickNavigator(warranties, Navigator::Refresh);
        for (int i = 0; i < 3; ++i) {
            warranties->view()->viewport()->repaint();
            QCoreApplication::processEvents();
        }
        const int o = ordinalOf(warranties, "articol", legal);
        QVERIFY(o >= 0);
        QCOMPARE(cellText(warranties, o, "este_pers_juridica"), QString("(nu se poate citi)"));
        const QString message = "Valoarea \"1\" din coloana este_pers_juridica (pe server de tip "
                                "integer) nu poate fi citita ca da/nu; celula arata \"(nu se poate "
                                "citi)\".";
        PresentationModel *m = warranties->presentationModel();
        const QModelIndex cell = m->indexOfSourceRow(
            m->sourceRowAt(o), ds(warranties)->fields().indexOf("este_pers_juridica"));
        QCOMPARE(cell.data(Qt::ToolTipRole).toString(), message);
        QCOMPARE(cell.data(Qt::CheckStateRole), QVariant());
        // Zeros and ones alike: one message for the column.
        QTRY_VERIFY(!m_clerk.errors.isEmpty());
        QCoreApplication::processEvents();
        const QStringList told = m_clerk.takeErrors();
        QCOMPARE(told.size(), 1);
        QVERIFY2(told.first().contains("din coloana este_pers_juridica (pe server de tip integer) "
                                       "nu poate fi citita ca da/nu"),
                 qPrintable(told.first()));
    }
};

QTEST_MAIN(TwoClerksTest)
#include "tst_twoclerks.moc"
