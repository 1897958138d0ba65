/*
 * Drives the warranty register through its windows, as a clerk would, against a sandbox company
 * database. initTestCase seeds a directory row and company rows, creates the application objects
 * and signs in through the login form. QtTest then runs the private slots in declared order, and
 * they share state: the one register window, its data sets, the grid filter and the recorded
 * errors. Later slots build on earlier ones. Cauta opens the data sets that later slots search,
 * and the P-2021 warranty registered end to end is reused by the drop and reopen slots.
 * RecordingDesktop stands in for the error display, so the messages the clerk would see can be
 * compared.
 */
#include "app/u_frmMenuVarnok.h"
#include "app/varnokapplication.h"
#include "data/error.h"
#include "desktop/desktop.h"
#include "grid/combodelegate.h"
#include "grid/gridview.h"
#include "grid/recordactions.h"
#include "grid/presentationmodel.h"
#include "register/u_frmArticoleCuGarantieZQ.h"
#include "register/u_frmVarnok.h"
#include "register/warrantydatasets.h"
#include "signin/u_dmCon.h"
#include "signin/u_frmLogin.h"
#include "support/journey.h"
#include "support/sandbox.h"

#include <QDir>
#include <QDropEvent>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTreeView>
#include <QUrl>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

namespace {
// Installed in initTestCase through Desktop::install, so every message passed to showError lands
// in errors instead of a dialog. Slots that expect a message clear the list afterwards, so later
// isEmpty checks only see their own messages.
class RecordingDesktop : public Desktop
{
public:
    QStringList errors;
    void showError(QWidget *, const QString &text) override { errors << text; }
};

// The file name is name plus ".png" inside the directory named by the variable, and nothing is
// written when the variable is unset or empty.
void saveShot(QWidget *w, const char *name)
{
    // Screenshots for a person to look at, when asked for.
    const QString dir = qEnvironmentVariable("VARNOK_SCREENSHOTS");
    if (!dir.isEmpty())
        w->grab().save(QDir(dir).filePath(QString::fromLatin1(name) + ".png"));
}
} // namespace

// The register as a clerk uses it, against the sandbox: sign in, search,
// register a warranty through the picker, and the picker's choice of units.
class RegisterTest : public QObject
{
    Q_OBJECT
    QString m_db;
    // A member, so it outlives every slot. cleanupTestCase uninstalls it before the test object is
    // destroyed.
    RecordingDesktop m_desktop;

    // rows and exec go straight to the company database through the sandbox, not through the
    // application, so assertions see what was really stored.
    QList<QStringList> rows(const QString &sql) { return sandbox::rows(sandbox::company(), m_db, sql); }
    void exec(const QString &sql) { sandbox::exec(sandbox::company(), m_db, sql); }
    // Reached through frmVarnok, so it is only usable after createApplicationObjects in
    // initTestCase.
    WarrantyDataSets *data() { return frmVarnok->data; }

    // Runs f once the picker is shown modally and has read its rows, then
    // closes it with OK or not.
    template<typename F> void whilePickerShown(F f, bool ok)
    {
        journey::whenPickerShown(f, ok);
    }
    // Reads the picker's articol column in row order, so comparing the result against a list
    // checks the order as well as the contents.
    QStringList pickerArticles()
    {
        QStringList out;
        DataSet *ds = frmArticoleCuGarantieZQ->dsArtCuGarantieZQ;
        for (int r = 0; r < ds->rowCount(); ++r)
            out << ds->value(r, ds->fields().indexOf("articol")).toString();
        return out;
    }
    // Scans dsEGarantii for the first row whose articol matches and makes it current, which is
    // what the picker, the cells and the document grid act on.
    void goTo(const QString &articol)
    {
        DataSet *w = data()->dsEGarantii;
        for (int r = 0; r < w->rowCount(); ++r)
            if (w->value(r, w->fields().indexOf("articol")).toString() == articol)
                return w->moveTo(r);
        QFAIL("warranty not listed");
    }
    // Turns the current data-set row into the grid's presented ordinal, since filtering can put it
    // at another position. It uses the field index as the model column.
    QModelIndex cell(GridView *grid, const QString &column)
    {
        PresentationModel *m = grid->presentationModel();
        const int ordinal = m->ordinalOf(grid->dataSet()->currentRow());
        const int c = grid->dataSet()->fields().indexOf(column);
        return m->index(ordinal, c);
    }

private slots:
    void initTestCase()
    {
        // Qt's test mode sends standard paths to test locations, so settings written during the
        // run stay away from the user's own.
        QStandardPaths::setTestModeEnabled(true);
        Desktop::install(&m_desktop);
        m_db = sandbox::createCompanyDb("register");
        // The directory database gets an m_firma row for "Firma" that points at the sandbox host,
        // its port and m_db, which is how signing in as "Firma" reaches the seeded company.
        const QString directory = sandbox::createDirectoryDb("register");
        sandbox::exec(sandbox::directory(), directory,
                      QString("insert into m_firma values ('Firma', '127.0.0.1', %1, '%2', true, false)")
                          .arg(sandbox::company().port)
                          .arg(m_db));
        // Seeds one case per picker rule. P-2021 and P-2020 are invoiced on either side of the new
        // year 2021. P-DEALER is invoiced to a dealer partner. P-CU-GARANTIE and D-1 already have
        // warranties, and D-1's invoice is to the dealer. The purposes go in out of order to show
        // that the combo sorts them, and the operator ana/x matches the login below.
        exec(QString("insert into emitent (emitent, operator_parola) values ('ana', 'x');"
                     "insert into aplicatie_mob values ('%1', true, null);"
                     "insert into aplicatie_mob_emitent values ('%1', 'ana', 'operator');"
                     "insert into e_scop_achizitie values ('Uz personal'), ('Revanzare');"
                     "insert into partener values ('Client SRL', false), ('Dealer SRL', true);"
                     "insert into articol (articol, producator) values ('P-2021', 'Stihl'), "
                     "('P-2020', 'Stihl'), ('P-DEALER', 'Bosch'), ('P-CU-GARANTIE', 'Bosch'), "
                     "('P-NOU', 'Makita'), ('D-1', 'Husqvarna');"
                     "insert into factura_linie (data_doc, tip_doc, nr_doc, partener, articol) values "
                     "('2021-01-01', 'FACT', '1', 'Client SRL', 'P-2021'),"
                     "('2020-12-31', 'FACT', '2', 'Client SRL', 'P-2020'),"
                     "('2024-05-01', 'FACT', '3', 'Dealer SRL', 'P-DEALER'),"
                     "('2024-05-02', 'FACT', '4', 'Client SRL', 'P-CU-GARANTIE'),"
                     "('2025-02-03', 'FACT', '5', 'Client SRL', 'P-NOU'),"
                     "('2023-01-01', 'FACT', '6', 'Dealer SRL', 'D-1');"
                     "insert into e_garantii (articol, nr_garantie, scop_achizitie, client_localitate) values "
                     "('P-CU-GARANTIE', 'G-1', 'Scop vechi', 'Cluj'), ('D-1', 'G-D', null, 'Iasi');")
                 .arg(applicationTitle()));

        createApplicationObjects();
        // The directory connection must point at the sandbox directory before Button1Click, which
        // looks up "Firma" there.
        dmCon->conQelMob->setDatabase(directory);
        frmLogin->Edit1->setText("Firma");
        frmLogin->Edit2->setText("ana");
        frmLogin->Edit3->setText("x");
        frmLogin->Button1Click();
        frmMenuVarnok->show();
        saveShot(frmMenuVarnok, "menu");
    }

    void cleanupTestCase()
    {
        // Application objects are destroyed while the recording desktop is still installed, and
        // only then is it removed.
        destroyApplicationObjects();
        Desktop::install(nullptr);
    }

    // Clicking twice must still leave exactly one TfrmVarnok among the top-level windows. The
    // purpose combo lists e_scop_achizitie sorted, although neither data set has been opened yet.
    void garantiiShowsOneWindowWithItsPurposeList()
    {
        frmMenuVarnok->Button1Click();
        frmMenuVarnok->Button1Click();
        QTRY_VERIFY(frmVarnok->isVisible());
        int windows = 0;
        for (QWidget *w : QApplication::topLevelWidgets())
            windows += qobject_cast<TfrmVarnok *>(w) != nullptr;
        QCOMPARE(windows, 1);
        auto *combo = qobject_cast<ComboDelegate *>(frmVarnok->cxGrid1->delegateFor("scop_achizitie"));
        QVERIFY(combo);
        QCOMPARE(combo->items(), QStringList({"Revanzare", "Uz personal"}));
        QVERIFY(!data()->dsScopAchizitie->isActive());
        QVERIFY(!data()->dsEGarantii->isActive()); // grids stay empty until Cauta
    }

    // Before Cauta the ellipsis must throw instead of opening the picker. The timer polls every 10
    // ms and rejects the picker if it does appear, so a wrong result fails the test instead of
    // blocking in the modal loop.
    void theEllipsisBeforeCautaAsksForIt()
    {
        bool pickerShown = false;
        QTimer watch; // local, so it cannot fire into a later test
        connect(&watch, &QTimer::timeout, this, [&] {
            if (frmArticoleCuGarantieZQ->isVisible()) {
                pickerShown = true;
                frmArticoleCuGarantieZQ->reject();
            }
        });
        watch.start(10);
        try {
            frmVarnok->cxGrid1DBTableView1articolPropertiesButtonClick();
            QFAIL("no error");
        } catch (const Error &e) {
            QCOMPARE(e.message(), QString("Apasati butonul \"Cauta\""));
        }
        QVERIFY(!pickerShown);
    }

    // Cauta activates the warranty sets, and a row that already has a warranty is made current.
    // Only P-NOU (2025) and P-2021 (2021) qualify: P-2020 is dated before 2021, P-DEALER was sold
    // to a dealer, and P-CU-GARANTIE and D-1 already have warranties. Rejecting the picker must
    // leave the grid in Browse.
    void thePickerListsInvoicedUnitsWithoutWarranty()
    {
        QTest::mouseClick(frmVarnok->ButtonCauta, Qt::LeftButton);
        QVERIFY(data()->dsEGarantii->isActive());
        QVERIFY(data()->dsEGarantiiExtDoc->isActive());
        goTo("P-CU-GARANTIE");
        QStringList listed;
        whilePickerShown([&] {
            listed = pickerArticles();
            saveShot(frmArticoleCuGarantieZQ, "picker");
        }, false);
        frmVarnok->cxGrid1DBTableView1articolPropertiesButtonClick();
        QVERIFY2(m_desktop.errors.isEmpty(), qPrintable(m_desktop.errors.join('\n')));
        // Newest first; 2020, dealers and units with a warranty never appear.
        QCOMPARE(listed, QStringList({"P-NOU", "P-2021"}));
        QCOMPARE(data()->dsEGarantii->state(), DataSet::State::Browse); // closed: no choice
        QVERIFY(frmArticoleCuGarantieZQ->cxGrid1->dataSet()->isReadOnly());
    }

    // A new record plus an accepted pick of P-2021 must fill articol. Cell edits go through the
    // presentation model as typing would, and postEdit stores them, which the direct database read
    // confirms.
    void registeringAWarrantyEndToEnd()
    {
        GridView *grid = frmVarnok->cxGrid1;
        grid->recordActions()->insertRecord();
        QCOMPARE(data()->dsEGarantii->state(), DataSet::State::Insert);
        whilePickerShown([&] {
            DataSet *units = frmArticoleCuGarantieZQ->dsArtCuGarantieZQ;
            units->moveTo(pickerArticles().indexOf("P-2021"));
        }, true);
        frmVarnok->cxGrid1DBTableView1articolPropertiesButtonClick();
        QCOMPARE(data()->dsEGarantii->value("articol"), Value("P-2021"));
        PresentationModel *m = grid->presentationModel();
        QVERIFY(m->setData(cell(grid, "client_proprietar"), "Ion Popescu"));
        QVERIFY(m->setData(cell(grid, "client_localitate"), "Brasov"));
        QVERIFY(m->setData(cell(grid, "scop_achizitie"), "Uz personal"));
        grid->recordActions()->postEdit();
        QVERIFY2(m_desktop.errors.isEmpty(), qPrintable(m_desktop.errors.join('\n')));
        QCOMPARE(rows("select client_proprietar, client_localitate, scop_achizitie from e_garantii "
                      "where articol = 'P-2021'"),
                 (QList<QStringList>{{"Ion Popescu", "Brasov", "Uz personal"}}));

        QStringList listed;
        // P-2021 now has a warranty, so the picker shrinks to P-NOU alone.
        whilePickerShown([&] { listed = pickerArticles(); }, false);
        frmVarnok->cxGrid1DBTableView1articolPropertiesButtonClick();
        QCOMPARE(listed, QStringList({"P-NOU"}));

        // partener and producator come from joins that a just-posted row does not carry, so
        // searching again is needed before they can be compared.
        frmVarnok->ButtonCautaClick();
        goTo("P-2021");
        QCOMPARE(data()->dsEGarantii->value("partener"), Value("Client SRL"));
        QCOMPARE(data()->dsEGarantii->value("producator"), Value("Stihl"));
        saveShot(frmVarnok, "register");
    }

    // D-1 is a dealer's warranty, so accepting the picker must throw, leave articol as D-1 and
    // leave the set in Browse.
    void aDealerWarrantyRefusesThePickedArticle()
    {
        goTo("D-1");
        whilePickerShown([] {}, true);
        try {
            frmVarnok->cxGrid1DBTableView1articolPropertiesButtonClick();
            QFAIL("dealer warranty changed");
        } catch (const Error &e) {
            QCOMPARE(e.message(), QString("Garantie adaugata de dealer, nu se poate modifica."));
        }
        QCOMPARE(data()->dsEGarantii->value("articol"), Value("D-1"));
        QCOMPARE(data()->dsEGarantii->state(), DataSet::State::Browse);

        // Typing into a cell of it is refused the same way, through the error display.
        m_desktop.errors.clear();
        GridView *grid = frmVarnok->cxGrid1;
        // setData refuses at once, but the message reaches the desktop only after the editor's
        // handler returns, hence the retrying compare.
        QVERIFY(!grid->presentationModel()->setData(cell(grid, "client_localitate"), "Vaslui"));
        // Said once the editor's handler is done.
        QTRY_COMPARE(m_desktop.errors, QStringList{"Garantie adaugata de dealer, nu se poate modifica."});
        QCOMPARE(data()->dsEGarantii->state(), DataSet::State::Browse);
        m_desktop.errors.clear();
    }

    // Growing the window by 100 by 60 must stretch cxGrid1 both ways. It must move cxGrid2 down 60
    // and widen it 100 at the same height, and move Button2 down 60. Shrinking back afterwards
    // gives later slots the original geometry.
    void theLowerGridsKeepToTheBottomEdge()
    {
        // Places in the window, whatever holds them.
        const auto at = [](QWidget *w) { return QRect(w->mapTo(frmVarnok, QPoint(0, 0)), w->size()); };
        const QRect top = at(frmVarnok->cxGrid1);
        const QRect docs = at(frmVarnok->cxGrid2);
        const QPoint button = at(frmVarnok->Button2).topLeft();
        frmVarnok->resize(frmVarnok->width() + 100, frmVarnok->height() + 60);
        QCoreApplication::processEvents();
        QCOMPARE(at(frmVarnok->cxGrid1), top.adjusted(0, 0, 100, 60));
        QCOMPARE(at(frmVarnok->cxGrid2), docs.translated(0, 60).adjusted(0, 0, 100, 0));
        QCOMPARE(at(frmVarnok->Button2).topLeft(), button + QPoint(0, 60));
        frmVarnok->resize(frmVarnok->width() - 100, frmVarnok->height() - 60);
    }

    // A file named factura.scan.PDF is dropped on the documents grid's viewport, and the
    // drag-enter must be accepted first, as in a real drag. The expected extension is the text
    // after the last dot, upper case kept. The row is cancelled so nothing is stored, and the same
    // two events are replayed on D-1, where they must be refused.
    void aFileDroppedOnTheDocumentsGridIsAttached()
    {
        goTo("P-2021");
        QTemporaryDir dir;
        QFile f(dir.filePath("factura.scan.PDF"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("%PDF-1.7 dropped");
        f.close();
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(f.fileName())});
        QWidget *target = frmVarnok->cxGrid2->view()->viewport();
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        QVERIFY(enter.isAccepted());
        QApplication::sendEvent(target, &drop);
        DataSet *docs = data()->dsEGarantiiDoc;
        QVERIFY2(m_desktop.errors.isEmpty(), qPrintable(m_desktop.errors.join('\n')));
        QCOMPARE(docs->state(), DataSet::State::Insert);
        QCOMPARE(docs->value("articol"), Value("P-2021"));
        QCOMPARE(docs->value("extensie_doc"), Value("PDF"));
        QCOMPARE(docs->value("continut_doc"), Value(QByteArray("%"))); // shown as there
        // Sent from a private copy of the file as it was dropped.
        QFile copy(docs->deferred(docs->fields().indexOf("continut_doc"))->source);
        QVERIFY(copy.fileName() != f.fileName());
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), QByteArray("%PDF-1.7 dropped"));
        docs->cancel();

        // A dealer's warranty refuses a dropped document too.
        goTo("D-1");
        m_desktop.errors.clear();
        QApplication::sendEvent(target, &enter);
        QApplication::sendEvent(target, &drop);
        QCOMPARE(m_desktop.errors, QStringList{"Garantie adaugata de dealer, nu puteti adauga documente."});
        QCOMPARE(docs->state(), DataSet::State::Browse);
        m_desktop.errors.clear();
    }

    // Only P-CU-GARANTIE is in Cluj, so the lower-case filter "cluj" leaves 1 row. Closing, adding
    // a purpose and reopening through the menu must keep both the row count and the filter text,
    // and must rebuild the combo with Inchiriere. The filter is cleared at the end.
    void reopeningKeepsRowsAndFiltersAndRebuildsPurposes()
    {
        GridView *grid = frmVarnok->cxGrid1;
        grid->setFilterRowText("client_localitate", "cluj");
        const int shown = grid->presentationModel()->presentedRowCount();
        QCOMPARE(shown, 1);
        frmVarnok->close();
        exec("insert into e_scop_achizitie values ('Inchiriere')");
        frmMenuVarnok->Button1Click();
        QTRY_VERIFY(frmVarnok->isVisible());
        QCOMPARE(grid->presentationModel()->presentedRowCount(), shown);
        QCOMPARE(grid->filterRowText("client_localitate"), QString("cluj"));
        auto *combo = qobject_cast<ComboDelegate *>(grid->delegateFor("scop_achizitie"));
        QVERIFY(combo->items().contains("Inchiriere"));
        // A stored purpose no longer in the list still shows in its cell.
        goTo("P-CU-GARANTIE");
        QCOMPARE(cell(grid, "scop_achizitie").data().toString(), QString("Scop vechi"));
        grid->setFilterRowText("client_localitate", QString());
    }
};

int main(int argc, char **argv)
{
    // The application object is built before the test object, since the forms the slots create
    // need it.
    VarnokApplication app(argc, argv);
    RegisterTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_register.moc"
