#include "app/u_frmMenuVarnok.h"
#include "app/varnokapplication.h"
#include "data/dataset.h"
#include "grid/buttonedit.h"
#include "grid/gridtreeview.h"
#include "grid/gridview.h"
#include "register/u_frmVarnok.h"
#include "support/filesizelimit.h"
#include "support/journey.h"
#include "support/sandbox.h"
#include "xlsx/xlsxexport.h"

#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

#include <cstring>

using namespace journey;

namespace {
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// The files under the per-user folder that holds the copies of attached files.
QStringList attachedCopies()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation)
        + "/attached";
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString f = it.next();
        if (!f.endsWith(".lock"))
            files << f;
    }
    return files;
}
} // namespace

// What reaches the database is what the clerk chose: the file as it was
// attached, typed values only over the values seen, and no delete that
// leaves rows behind. Each journey runs through the shown window and is
// checked through a connection of its own (as another clerk's).
class WhatIsStoredTest : public QObject
{
    Q_OBJECT
    Clerk m_clerk;
    QStringList m_free; // non-dealer warranties, each used by one case

    QString takeWarranty()
    {
        if (m_free.isEmpty())
            return {};
        const QString articol = m_free.takeFirst();
        exec("delete from e_garantii_doc where articol = " + sqlText(articol) + ";"
             "delete from e_garantii_ext_doc where articol = " + sqlText(articol) + ";"
             "delete from e_garantii_ext where articol = " + sqlText(articol));
        return articol;
    }
    void goToWarranty(const QString &articol)
    {
        const int o = ordinalOf(warranties(), "articol", articol);
        QVERIFY2(o >= 0, qPrintable(articol));
        clickCell(warranties(), o, "producator");
        QCOMPARE(ds(warranties())->value("articol"), Value(articol));
    }
    // Types into a cell of the current row, over what it shows.
    void typeInto(GridView *g, const QString &column, const QString &text)
    {
        clickCell(g, currentOrdinal(g), column);
        QVERIFY(openEditor(g));
        pressKey(Qt::Key_A, Qt::ControlModifier);
        typeText(text);
    }
    // Attaches the file through the cell button of a new document of the
    // current warranty.
    void attachNewDocument(const QString &path)
    {
        m_clerk.fileToOpen = path;
        clickNavigator(documents(), Navigator::Insert);
        QCOMPARE(ds(documents())->state(), DataSet::State::Insert);
        clickCell(documents(), currentOrdinal(documents()), "continut_doc");
        auto *editor = qobject_cast<ButtonEdit *>(openEditor(documents()));
        QVERIFY(editor);
        click(editor->button());
    }

private slots:
    void initTestCase()
    {
        watchPaintWarnings();
        signIn("whatisstored", 300);
        const QList<QStringList> free =
            rows("select g.articol from e_garantii g join articol using (articol) "
                 "join view_unitati_facturate v using (articol) where not v.este_dealer "
                 "order by 1 limit 20");
        for (const QStringList &r : free)
            m_free << r[0];
        QCOMPARE(m_free.size(), 20);
        openRegister();
        QVERIFY(shownRows(warranties()) > 100);
        m_clerk.expectNoErrors();
    }

    void cleanup()
    {
        const QStringList paint = takePaintWarnings();
        QVERIFY2(paint.isEmpty(), qPrintable(paint.join('\n')));
        abandonEdits();
        m_clerk.errors.clear();
        m_clerk.questions.clear();
    }

    // Another clerk commits a change after this window read the warranty;
    // the clerk here then edits nr_garantie and saves.
    void aSaveNeverOverwritesAnotherClerksChange_data()
    {
        QTest::addColumn<QString>("theirColumn");
        QTest::addColumn<bool>("refused");
        QTest::newRow("same column") << "nr_garantie" << true;
        QTest::newRow("another column") << "client_telefon" << false;
    }
    void aSaveNeverOverwritesAnotherClerksChange()
    {
        QFETCH(QString, theirColumn);
        QFETCH(bool, refused);
        const QString articol = takeWarranty();
        click(frmVarnok->ButtonCauta);
        goToWarranty(articol);
        pressKey(Qt::Key_Escape);
        const QString before = currentText(warranties(), "nr_garantie");
        QVERIFY(before != "EXT1");
        sandbox::Session other(sandbox::company(), companyDb());
        other.exec(QString("update e_garantii set %1 = 'EXT1' where articol = %2")
                       .arg(theirColumn, sqlText(articol)));
        typeInto(warranties(), "nr_garantie", "MINE");
        clickNavigator(warranties(), Navigator::Post);
        const QStringList stored = rows("select nr_garantie, client_telefon from e_garantii "
                                        "where articol = " + sqlText(articol)).value(0);
        if (!refused) {
            m_clerk.expectNoErrors();
            QCOMPARE(stored, (QStringList{"MINE", "EXT1"}));
            return;
        }
        // Said, with the column and what the server holds now; nothing written.
        QCOMPARE(m_clerk.takeErrors(),
                 QStringList{"Randul a fost schimbat de altcineva dupa ce l-ati citit: nr_garantie are "
                             "acum pe server \"EXT1\". Modificarea dvs. nu a fost salvata si a ramas in "
                             "rand; apasati Esc, apoi \"Refresh data\", ca sa vedeti datele de pe server."});
        QCOMPARE(stored.value(0), QString("EXT1"));
        // The row stays in edit with what was typed.
        QCOMPARE(ds(warranties())->state(), DataSet::State::Edit);
        QCOMPARE(ds(warranties())->value("nr_garantie"), Value("MINE"));
        QCOMPARE(currentText(warranties(), "nr_garantie"), QString("MINE"));
        // Saving again changes nothing either.
        clickNavigator(warranties(), Navigator::Post);
        QCOMPARE(m_clerk.takeErrors().size(), 1);
        QCOMPARE(value("select nr_garantie from e_garantii where articol = " + sqlText(articol)),
                 QString("EXT1"));
        // Cancel, then "Refresh data": the server's value.
        clickNavigator(warranties(), Navigator::Cancel);
        clickNavigator(warranties(), Navigator::Refresh);
        m_clerk.expectNoErrors();
        QCOMPARE(ds(warranties())->value("articol"), Value(articol));
        QCOMPARE(currentText(warranties(), "nr_garantie"), QString("EXT1"));
        // Typed again over what is now seen, it is saved.
        typeInto(warranties(), "nr_garantie", "MINE");
        clickNavigator(warranties(), Navigator::Post);
        m_clerk.expectNoErrors();
        QCOMPARE(value("select nr_garantie from e_garantii where articol = " + sqlText(articol)),
                 QString("MINE"));
    }

    // A delete of a warranty that another clerk changed meanwhile is
    // refused the same way; seen again, it is deleted.
    void aDeleteOfARowChangedMeanwhileIsRefused()
    {
        const QString articol = takeWarranty();
        click(frmVarnok->ButtonCauta);
        goToWarranty(articol);
        pressKey(Qt::Key_Escape);
        exec("update e_garantii set client_email = 'nou@exemplu.ro' where articol = " + sqlText(articol));
        clickNavigator(warranties(), Navigator::Delete);
        QCOMPARE(m_clerk.questions.last(), QString("Delete record?"));
        QCOMPARE(m_clerk.takeErrors(),
                 QStringList{"Randul a fost schimbat de altcineva dupa ce l-ati citit: client_email are "
                             "acum pe server \"nou@exemplu.ro\". Randul nu a fost sters; apasati "
                             "\"Refresh data\" ca sa vedeti datele de pe server."});
        QCOMPARE(value("select count(*) from e_garantii where articol = " + sqlText(articol)), QString("1"));
        QCOMPARE(ds(warranties())->value("articol"), Value(articol));
        clickNavigator(warranties(), Navigator::Refresh);
        QCOMPARE(currentText(warranties(), "client_email"), QString("nou@exemplu.ro"));
        // Without details and as seen: deleted.
        clickNavigator(warranties(), Navigator::Delete);
        m_clerk.expectNoErrors();
        QCOMPARE(value("select count(*) from e_garantii where articol = " + sqlText(articol)), QString("0"));
        QCOMPARE(ordinalOf(warranties(), "articol", articol), -1);
    }

    // Documents and extensions belong to the unit: a warranty that still has
    // any is not deleted, nor an extension with documents. They are counted
    // on the server, so rows another clerk added after the lists were read
    // count too.
    void aWarrantyWithDetailsIsNotDeleted()
    {
        const QString articol = takeWarranty();
        click(frmVarnok->ButtonCauta);
        goToWarranty(articol);
        pressKey(Qt::Key_Escape);
        QCOMPARE(shownRows(documents()), 0);
        QCOMPARE(shownRows(extensions()), 0);
        const QString a = sqlText(articol);
        exec("insert into e_garantii_doc (articol, nume_doc, extensie_doc, continut_doc) values ("
             + a + ", 'factura', 'pdf', 'F'), (" + a + ", 'poza', 'jpg', 'P');"
             "insert into e_garantii_ext (articol, data_ins, nr_garantie_ext) values ("
             + a + ", '2024-05-06 07:08:09.123456', 'E-1');"
             "insert into e_garantii_ext_doc (articol, data_ins, nume_doc) values ("
             + a + ", '2024-05-06 07:08:09.123456', 'act');");
        auto counts = [&] {
            return rows("select (select count(*) from e_garantii where articol = " + a + "), "
                        "(select count(*) from e_garantii_doc where articol = " + a + "), "
                        "(select count(*) from e_garantii_ext where articol = " + a + "), "
                        "(select count(*) from e_garantii_ext_doc where articol = " + a + ")").value(0);
        };
        clickNavigator(warranties(), Navigator::Delete);
        QCOMPARE(m_clerk.takeErrors(),
                 QStringList{"Garantia nu a fost stearsa: are inca 2 documente, 1 extensie si 1 document "
                             "al extensiilor. Stergeti-le intai, apoi stergeti garantia."});
        QCOMPARE(counts(), (QStringList{"1", "2", "1", "1"}));
        QCOMPARE(ds(warranties())->value("articol"), Value(articol));

        // The clerk sees the details and deletes them, the extension last.
        click(frmVarnok->ButtonCauta);
        goToWarranty(articol);
        pressKey(Qt::Key_Escape);
        QCOMPARE(shownRows(extensions()), 1);
        clickCell(extensions(), 0, "obs_garantie_ext");
        pressKey(Qt::Key_Escape);
        clickNavigator(extensions(), Navigator::Delete);
        QCOMPARE(m_clerk.takeErrors(),
                 QStringList{"Extensia nu a fost stearsa: are inca 1 document. Stergeti-le intai, apoi "
                             "stergeti extensia."});
        QCOMPARE(counts(), (QStringList{"1", "2", "1", "1"}));
        QCOMPARE(shownRows(extensionDocuments()), 1);
        clickCell(extensionDocuments(), 0, "obs");
        pressKey(Qt::Key_Escape);
        clickNavigator(extensionDocuments(), Navigator::Delete);
        clickCell(extensions(), 0, "obs_garantie_ext");
        pressKey(Qt::Key_Escape);
        clickNavigator(extensions(), Navigator::Delete);
        m_clerk.expectNoErrors();
        QCOMPARE(counts(), (QStringList{"1", "2", "0", "0"}));
        for (int i = 0; i < 2; ++i) {
            clickCell(documents(), 0, "obs");
            pressKey(Qt::Key_Escape);
            clickNavigator(documents(), Navigator::Delete);
        }
        m_clerk.expectNoErrors();
        clickCell(warranties(), currentOrdinal(warranties()), "producator");
        clickNavigator(warranties(), Navigator::Delete);
        m_clerk.expectNoErrors();
        QCOMPARE(counts(), (QStringList{"0", "0", "0", "0"}));
    }

    // The scanner writes the next scan over the file, or the file is moved
    // away, between attaching and saving: what is stored is the file as it
    // was attached, and the private copy is gone once the row is saved.
    void theFileIsStoredAsItWasAttached_data()
    {
        QTest::addColumn<QString>("meanwhile");
        QTest::newRow("replaced") << "replaced";
        QTest::newRow("deleted") << "deleted";
        QTest::newRow("moved") << "moved";
    }
    void theFileIsStoredAsItWasAttached()
    {
        QFETCH(QString, meanwhile);
        const QString articol = takeWarranty();
        click(frmVarnok->ButtonCauta);
        goToWarranty(articol);
        pressKey(Qt::Key_Escape);
        QTemporaryDir dir;
        const QString scan = dir.filePath("scan.pdf");
        writeFile(scan, "FIRST");
        attachNewDocument(scan);
        m_clerk.expectNoErrors();
        const int copiesWhileEdited = int(attachedCopies().size());
        if (meanwhile == "replaced")
            writeFile(scan, "SECOND scan");
        else if (meanwhile == "deleted")
            QVERIFY(QFile::remove(scan));
        else
            QVERIFY(QFile::rename(scan, dir.filePath("mutat.pdf")));
        typeInto(documents(), "nume_doc", "scan");
        clickNavigator(documents(), Navigator::Post);
        m_clerk.expectNoErrors();
        QCOMPARE(rows("select nume_doc, extensie_doc, encode(continut_doc, 'escape') from e_garantii_doc "
                      "where articol = " + sqlText(articol)),
                 (QList<QStringList>{{"scan", "pdf", "FIRST"}}));
        QCOMPARE(copiesWhileEdited, 1);
        QCOMPARE(attachedCopies(), QStringList());
    }

    // A cancelled row takes its copy with it.
    void aCancelledDocumentLeavesNoCopy()
    {
        const QString articol = takeWarranty();
        click(frmVarnok->ButtonCauta);
        goToWarranty(articol);
        pressKey(Qt::Key_Escape);
        QTemporaryDir dir;
        writeFile(dir.filePath("act.pdf"), "ACT");
        attachNewDocument(dir.filePath("act.pdf"));
        m_clerk.expectNoErrors();
        QCOMPARE(attachedCopies().size(), 1);
        clickNavigator(documents(), Navigator::Cancel);
        QCOMPARE(ds(documents())->state(), DataSet::State::Browse);
        QCOMPARE(attachedCopies(), QStringList());
        QCOMPARE(value("select count(*) from e_garantii_doc where articol = " + sqlText(articol)),
                 QString("0"));
    }

    // No room on the disk for the copy: said in Romanian with the system's
    // reason, and the row is as it was before the attach (nothing left of
    // the copy).
    void aCopyThatDoesNotFitOnTheDiskLeavesTheRowAsItWas()
    {
        const QString articol = takeWarranty();
        click(frmVarnok->ButtonCauta);
        goToWarranty(articol);
        pressKey(Qt::Key_Escape);
        QTemporaryDir dir;
        const QString scan = dir.filePath("mare.pdf");
        writeFile(scan, QByteArray(256 * 1024, 'x'));
        {
            FileSizeLimit limit(64 * 1024);
            attachNewDocument(scan);
        }
        QCOMPARE(m_clerk.takeErrors(),
                 QStringList{QString("Fisierul \"%1\" nu a fost atasat: copia lui nu a putut fi scrisa pe "
                                     "disc (%2). Eliberati spatiu pe disc si atasati-l din nou; randul a "
                                     "ramas cum era.")
                                 .arg(QDir::toNativeSeparators(scan), QString::fromLocal8Bit(std::strerror(EFBIG)))});
        DataSet *docs = ds(documents());
        QCOMPARE(docs->state(), DataSet::State::Insert);
        QCOMPARE(docs->value("extensie_doc"), Value());
        QCOMPARE(docs->value("continut_doc"), Value());
        QCOMPARE(attachedCopies(), QStringList());
        clickNavigator(documents(), Navigator::Cancel);
        QCOMPARE(value("select count(*) from e_garantii_doc where articol = " + sqlText(articol)),
                 QString("0"));
    }

    // More rows than a sheet holds: refused at once, before the save dialog
    // and before any file; a filtered list then goes out.
    void anExportOverTheSheetLimitIsRefusedBeforeTheDialog()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("lista.xlsx");
        m_clerk.fileToSave = path;
        m_clerk.proposedSave.clear();
        const QString label = frmVarnok->LabelPathSaveFile->text();
        const int shown = shownRows(warranties());
        setSheetRowLimit(quint64(shown)); // the list and its header row need one more
        auto restore = qScopeGuard([] { setSheetRowLimit(0); });
        click(frmVarnok->Button3);
        QCOMPARE(m_clerk.takeErrors(),
                 QStringList{QString("Lista are %1 randuri de exportat (cu randul de titluri), dar o foaie "
                                     "Excel are cel mult %2 randuri; nu a fost scris niciun fisier. Filtrati "
                                     "lista (de exemplu dupa data_garantie sau client_localitate) ca sa ramana "
                                     "mai putine randuri, apoi exportati din nou.")
                                 .arg(shown + 1)
                                 .arg(shown)});
        QCOMPARE(m_clerk.proposedSave, QString()); // no dialog
        QVERIFY(!QFile::exists(path));
        QCOMPARE(frmVarnok->LabelPathSaveFile->text(), label);
        QCOMPARE(m_clerk.opened, QStringList());
        // At the limit it goes out.
        setSheetRowLimit(quint64(shown + 1));
        click(frmVarnok->Button3);
        m_clerk.expectNoErrors();
        QVERIFY(QFile::exists(path));
        QCOMPARE(frmVarnok->LabelPathSaveFile->text(), path);
    }

    void cleanupTestCase()
    {
        destroyApplicationObjects();
    }
};

int main(int argc, char **argv)
{
    VarnokApplication app(argc, argv);
    WhatIsStoredTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_whatisstored.moc"
