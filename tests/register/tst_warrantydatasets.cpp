/*
 * Exercises WarrantyDataSets directly on a Connection with no windows. initTestCase creates the
 * sandbox database and connection once. init runs before every slot: it truncates and reseeds the
 * tables, builds fresh data sets and opens the four warranty sets, so each slot starts from the
 * same rows. U1 is a client sale with a document, an extension and an extension document. U2 was
 * invoiced to a dealer and has a document and an extension, U3 has a warranty but no invoice, and
 * U4 has no warranty. The slots check dealer refusals, reads after posts, detail sets following
 * the master, column-only updates and the timestamp link between extensions and their documents.
 */
#include "data/connection.h"
#include "data/error.h"
#include "register/warrantydatasets.h"
#include "support/errortext.h"
#include "support/sandbox.h"

#include <QTest>

// The register's data sets against the company schema: dealer protection,
// re-reads after posts, joined columns and the extension-document link.
class WarrantyDataSetsTest : public QObject
{
    Q_OBJECT
    QString m_db;
    std::unique_ptr<Connection> m_con;
    std::unique_ptr<WarrantyDataSets> m_ds;

    QList<QStringList> rows(const QString &sql) { return sandbox::rows(sandbox::company(), m_db, sql); }
    void exec(const QString &sql) { sandbox::exec(sandbox::company(), m_db, sql); }
    // Already active sets are refreshed and the others opened, so it also serves after direct SQL
    // changes. dsScopAchizitie is left out and opened by its own slot.
    void openAll()
    {
        for (DataSet *ds : {m_ds->dsEGarantii, m_ds->dsEGarantiiDoc, m_ds->dsEGarantiiExt,
                            m_ds->dsEGarantiiExtDoc})
            ds->isActive() ? ds->refresh() : ds->open();
    }
    // Moving the master also moves the three detail sets to that article, which the slots below
    // rely on.
    void goTo(const QString &articol)
    {
        DataSet *w = m_ds->dsEGarantii;
        for (int r = 0; r < w->rowCount(); ++r)
            if (w->value(r, w->fields().indexOf("articol")).toString() == articol) {
                w->moveTo(r);
                return;
            }
        QFAIL(qPrintable("no warranty " + articol));
    }

private slots:
    void initTestCase()
    {
        m_db = sandbox::createCompanyDb("warranties");
        m_con = std::make_unique<Connection>("varnok_company", true);
        m_con->setDatabase(m_db);
    }

    void init()
    {
        // The CASCADE truncate clears dependent rows too. U1's extension and its extension
        // document share the timestamp ending .654321, and that timestamp is what links them.
        // e_scop_achizitie is not truncated here.
        exec("truncate e_garantii, e_garantii_doc, e_garantii_ext, e_garantii_ext_doc, "
             "factura_linie, articol, partener cascade;"
             "insert into partener values ('Client SRL', false), ('Dealer SRL', true);"
             "insert into articol (articol, producator) values ('U1', 'Husqvarna'), "
             "('U2', 'Stihl'), ('U3', 'Bosch'), ('U4', 'Makita');"
             "insert into factura_linie (data_doc, tip_doc, nr_doc, partener, articol) values "
             "('2024-01-10', 'FACT', '100', 'Client SRL', 'U1'),"
             "('2024-01-11', 'FACT', '101', 'Dealer SRL', 'U2');"
             "insert into e_garantii (articol, data_garantie, nr_garantie, client_localitate) values "
             "('U1', '2024-02-01', 'G-1', 'Cluj'), ('U2', '2024-02-02', 'G-2', 'Iasi'),"
             "('U3', '2024-02-03', 'G-3', 'Arad');"
             "insert into e_garantii_doc (articol, data_ins, nume_doc) values "
             "('U1', '2024-03-01 10:00:00.000001', 'factura'), ('U2', '2024-03-01 10:00:00', 'dealer');"
             "insert into e_garantii_ext (articol, data_ins, nr_garantie_ext) values "
             "('U1', '2024-04-01 09:00:00.654321', 'E-1'), ('U2', '2024-04-02 09:00:00', 'E-2');"
             "insert into e_garantii_ext_doc (articol, data_ins, nume_doc) values "
             "('U1', '2024-04-01 09:00:00.654321', 'ext doc');");
        // Replacing the unique_ptr destroys the previous slot's data sets first.
        m_ds = std::make_unique<WarrantyDataSets>(m_con.get());
        openAll();
    }

    // U1 has 1 document and 1 extension document. U3 has no invoice, so the dealer flag from the
    // join is null.
    void theListCarriesJoinedColumnsAndCounts()
    {
        DataSet *w = m_ds->dsEGarantii;
        QCOMPARE(w->rowCount(), 3);
        goTo("U1");
        QCOMPARE(w->value("partener"), Value("Client SRL"));
        QCOMPARE(w->value("producator"), Value("Husqvarna"));
        QCOMPARE(w->value("nr_e_garantii_doc"), Value(qint64(1)));
        QCOMPARE(w->value("nr_e_garantii_ext_doc"), Value(qint64(1)));
        goTo("U3");
        QVERIFY(w->value("este_dealer").isNull());
        QVERIFY(w->value("nr_e_garantii_doc").isNull()); // null, not 0
    }

    // A post without articol must throw the field message and stay in Insert. After a successful
    // post, the joined producator and the database-filled data_ins are still null in the row,
    // although the database has data_ins. A refresh brings the joins and keeps U4 current.
    void aNewWarrantyNeedsItsArticleAndShowsJoinsOnlyAfterReRead()
    {
        DataSet *w = m_ds->dsEGarantii;
        w->append();
        w->setValue("nr_garantie", Value("G-4"));
        QCOMPARE(messageOf([&] { w->post(); }), QString("Field 'articol' must have a value"));
        QCOMPARE(w->state(), DataSet::State::Insert);
        w->setValue("articol", Value("U4"));
        w->post();
        QVERIFY(w->value("producator").isNull());
        QVERIFY(w->value("data_ins").isNull());
        QCOMPARE(rows("select nr_garantie, data_ins is not null from e_garantii where articol = 'U4'"),
                 (QList<QStringList>{{"G-4", "t"}}));
        w->refresh();
        QCOMPARE(w->value("articol"), Value("U4"));
        QCOMPARE(w->value("producator"), Value("Makita"));
    }

    // Each row names a set (w, doc, ext, extdoc), an action and the expected message, where an
    // empty message means the action is allowed.
    void dealerWarrantiesAndTheirDocumentsAreProtected_data()
    {
        QTest::addColumn<QString>("set");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("message");
        QTest::newRow("edit warranty") << "w" << "edit"
                                       << "Garantie adaugata de dealer, nu se poate modifica.";
        QTest::newRow("delete warranty") << "w" << "delete"
                                         << "Garantie adaugata de dealer, nu se poate sterge.";
        QTest::newRow("edit document") << "doc" << "edit"
                                       << "Garantie adaugata de dealer, nu se poate modifica.";
        QTest::newRow("add document") << "doc" << "insert"
                                      << "Garantie adaugata de dealer, nu puteti adauga documente.";
        QTest::newRow("delete document") << "doc" << "delete"
                                         << "Garantie adaugata de dealer, nu se poate sterge.";
        QTest::newRow("extension is free") << "ext" << "edit" << "";
        QTest::newRow("extension document is free") << "extdoc" << "insert" << "";
    }
    // U2 counts as a dealer's warranty because it was invoiced to Dealer SRL. A refused action
    // must leave Browse and an unchanged row count, while an allowed one is left editing and then
    // cancelled. The stored U2 document must survive every case.
    void dealerWarrantiesAndTheirDocumentsAreProtected()
    {
        QFETCH(QString, set);
        QFETCH(QString, action);
        QFETCH(QString, message);
        goTo("U2");
        DataSet *ds = set == "w" ? m_ds->dsEGarantii
            : set == "doc"       ? m_ds->dsEGarantiiDoc
            : set == "ext"       ? m_ds->dsEGarantiiExt
                                 : m_ds->dsEGarantiiExtDoc;
        const int before = ds->rowCount();
        const QString got = messageOf([&] {
            if (action == "edit")
                ds->edit();
            else if (action == "insert")
                ds->append();
            else
                ds->remove();
        });
        QCOMPARE(got, message);
        if (!message.isEmpty()) {
            QCOMPARE(ds->state(), DataSet::State::Browse);
            QCOMPARE(ds->rowCount(), before);
        } else {
            QVERIFY(ds->isEditing());
            ds->cancel();
        }
        QCOMPARE(rows("select count(*) from e_garantii_doc where articol = 'U2'")[0][0], QString("1"));
    }

    // With U2's only document deleted, edit on the empty list acts as an insert and so gets the
    // insert refusal.
    void editingAnEmptyDocumentListOfADealerIsAnInsert()
    {
        exec("delete from e_garantii_doc where articol = 'U2'");
        openAll();
        goTo("U2");
        QCOMPARE(messageOf([&] { m_ds->dsEGarantiiDoc->edit(); }),
                 QString("Garantie adaugata de dealer, nu puteti adauga documente."));
    }

    // On a non-empty list, edit edits the current row, so the new document is added with an
    // explicit insert, which fills articol from the master. After the post, the row must come back
    // first with data_ins from the database, while the database keeps the full content.
    void aPostedDocumentReturnsAtTheTopWithItsDatabaseTime()
    {
        goTo("U1");
        DataSet *doc = m_ds->dsEGarantiiDoc;
        doc->edit(); // not empty: an edit; so add explicitly
        doc->cancel();
        doc->insert();
        QCOMPARE(doc->value("articol"), Value("U1"));
        doc->setValue("nume_doc", Value("garantie scanata"));
        doc->setValue("continut_doc", Value(QByteArray("%PDF-1.4")));
        doc->post();
        QCOMPARE(doc->rowCount(), 2);
        QCOMPARE(doc->currentRow(), 0);
        QCOMPARE(doc->value("nume_doc"), Value("garantie scanata"));
        QVERIFY(!doc->value("data_ins").isNull());
        // The list keeps only a document's first byte, to show it is there.
        QCOMPARE(doc->value("continut_doc"), Value(QByteArray("%")));
        QCOMPARE(rows("select encode(continut_doc, 'escape') from e_garantii_doc where articol = 'U1' "
                      "and nume_doc = 'garantie scanata'"),
                 QList<QStringList>{{"%PDF-1.4"}});
    }

    // Setting articol to U1 during an edit must switch all three detail sets to U1's rows before
    // any post, and cancel must bring back U3's empty list.
    void changingTheArticleMovesTheDetailListsBeforeThePost()
    {
        goTo("U3");
        QCOMPARE(m_ds->dsEGarantiiDoc->rowCount(), 0);
        DataSet *w = m_ds->dsEGarantii;
        w->edit();
        w->setValue("articol", Value("U1"));
        QCOMPARE(m_ds->dsEGarantiiDoc->rowCount(), 1);
        QCOMPARE(m_ds->dsEGarantiiExt->rowCount(), 1);
        QCOMPARE(m_ds->dsEGarantiiExtDoc->rowCount(), 1);
        w->cancel();
        QCOMPARE(m_ds->dsEGarantiiDoc->rowCount(), 0);
    }

    // The first unchanged edit and post must send no update. The second must send exactly one,
    // setting only client_localitate and keyed by articol.
    void editingOneMemoColumnSendsOnlyThatColumn()
    {
        goTo("U1");
        sandbox::StatementLog log(m_db);
        DataSet *w = m_ds->dsEGarantii;
        w->edit();
        w->post();
        w->edit();
        w->setValue("client_localitate", Value("Cluj-Napoca"));
        w->post();
        QStringList updates;
        for (const QString &s : log.statements())
            if (s.contains("update e_garantii"))
                updates << s;
        QCOMPARE(updates.size(), 1);
        QVERIFY2(updates[0].contains("update e_garantii set \"client_localitate\" = $1 where \"articol\" = $2"),
                 qPrintable(updates[0]));
    }

    // The extension's data_ins must keep all six fractional digits. A new extension document
    // copies it exactly, so the database finds 2 documents at that timestamp. A new extension gets
    // a fresh server time, becomes current as the newest row and shows no documents.
    void extensionDocumentsFollowTheExtensionToTheMicrosecond()
    {
        goTo("U1");
        DataSet *ext = m_ds->dsEGarantiiExt;
        DataSet *extDoc = m_ds->dsEGarantiiExtDoc;
        QCOMPARE(ext->value("data_ins").toString(), QString("2024-04-01 09:00:00.654321"));
        QCOMPARE(extDoc->rowCount(), 1);
        extDoc->append();
        QCOMPARE(extDoc->value("data_ins"), ext->value("data_ins"));
        extDoc->setValue("nume_doc", Value("anexa"));
        extDoc->post();
        QCOMPARE(extDoc->rowCount(), 2);
        QCOMPARE(rows("select count(*) from e_garantii_ext_doc where data_ins = "
                      "'2024-04-01 09:00:00.654321'")[0][0],
                 QString("2"));
        // A new extension gets its time from the server and its documents follow it.
        ext->append();
        ext->setValue("nr_garantie_ext", Value("E-9"));
        ext->post();
        QCOMPARE(ext->value("nr_garantie_ext"), Value("E-9")); // newest first, back on it
        QCOMPARE(extDoc->rowCount(), 0);
    }

    void thePurposeListIsReadOnlyAndOrdered()
    {
        // Revanzare is inserted last but must come first, so the set is ordered by name. The table
        // is emptied at the end because init does not reset it.
        exec("insert into e_scop_achizitie values ('Uz profesional'), ('Revanzare')");
        DataSet *scop = m_ds->dsScopAchizitie;
        scop->open();
        QCOMPARE(scop->rowCount(), 2);
        QCOMPARE(scop->value("scop_achizitie"), Value("Revanzare"));
        QVERIFY(!messageOf([&] { scop->edit(); }).isEmpty());
        scop->close();
        exec("delete from e_scop_achizitie");
    }
};

// No widgets are needed, so the main function runs the slots without a GUI application.
QTEST_GUILESS_MAIN(WarrantyDataSetsTest)
#include "tst_warrantydatasets.moc"
