#include "app/u_frmMenuVarnok.h"
#include "data/dataset.h"
#include "grid/dateedit.h"
#include "grid/gridtreeview.h"
#include "grid/gridview.h"
#include "register/u_frmVarnok.h"
#include "support/journey.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTemporaryDir>
#include <QPushButton>
#include <QTest>
#include <QTreeView>

using namespace journey;

namespace {
GridView *warranties() { return frmVarnok->cxGrid1; }
DataSet *ds(GridView *g) { return g->dataSet(); }
QString sqlText(const QString &text) { return "'" + QString(text).replace("'", "''") + "'"; }
QWidget *openEditor(GridView *g) { return g->view()->indexWidget(g->view()->currentIndex()); }
} // namespace

// A clerk's day at the register under a Romanian desktop, through the shown
// windows, the database read back afterwards.
class ClerkDayTest : public QObject
{
    Q_OBJECT
    Clerk m_clerk;

    // A warranty the register may change (not a dealer's).
    QString ownWarranty(int skip = 0)
    {
        return value(QString("select g.articol from e_garantii g join view_unitati_facturate v "
                             "using (articol) where not v.este_dealer order by 1 offset %1 limit 1")
                         .arg(skip));
    }
    void goToWarranty(const QString &articol)
    {
        const int o = ordinalOf(warranties(), "articol", articol);
        QVERIFY2(o >= 0, qPrintable(articol));
        clickCell(warranties(), o, "client_telefon");
        pressKey(Qt::Key_Escape);
        QCOMPARE(ds(warranties())->value("articol"), Value(articol));
    }

private slots:
    void initTestCase()
    {
        QLocale::setDefault(QLocale("ro_RO"));
        signIn("clerkday", 120);
        openRegister();
        QVERIFY(shownRows(warranties()) > 50);
        m_clerk.expectNoErrors();
    }

    void cleanup()
    {
        for (GridView *g : {frmVarnok->cxGrid4, frmVarnok->cxGrid3, frmVarnok->cxGrid2, warranties()}) {
            static_cast<GridTreeView *>(g->view())->closeCurrentEditor(false);
            if (ds(g)->isEditing())
                ds(g)->cancel();
        }
        m_clerk.errors.clear();
    }

    void datesAreStoredAsTheClerkTypedThem()
    {
        GridView *g = warranties();
        const QString articol = ownWarranty();
        exec("update e_garantii set client_data_livrare = null, data_garantie = '2020-01-01' "
             "where articol = " + sqlText(articol));
        click(frmVarnok->ButtonCauta);
        goToWarranty(articol);

        clickCell(g, currentOrdinal(g), "data_garantie");
        auto *date = qobject_cast<DateEdit *>(openEditor(g));
        QVERIFY(date);
        QCOMPARE(date->text(), QString("01.01.2020"));
        pressKey(Qt::Key_A, Qt::ControlModifier);
        typeText("05.03.2021");
        pressKey(Qt::Key_Return);
        // An empty date opens empty and, left untouched, stays empty.
        clickCell(g, currentOrdinal(g), "client_data_livrare");
        date = qobject_cast<DateEdit *>(openEditor(g));
        QVERIFY(date);
        QCOMPARE(date->text(), QString());
        pressKey(Qt::Key_Return);
        clickNavigator(g, Navigator::Post);
        m_clerk.expectNoErrors();
        QCOMPARE(value("select data_garantie::text from e_garantii where articol = " + sqlText(articol)),
                 QString("2021-03-05"));
        QVERIFY(value("select client_data_livrare is null from e_garantii where articol = "
                      + sqlText(articol)) == "t");
        QCOMPARE(currentText(g, "data_garantie"), QString("05.03.2021"));

        // A month by name is not this desktop's date: refused, nothing
        // stored; mended, it is.
        clickCell(g, currentOrdinal(g), "data_garantie");
        pressKey(Qt::Key_A, Qt::ControlModifier);
        typeText("10 nov 2026");
        pressKey(Qt::Key_Return);
        QTRY_COMPARE(m_clerk.errors.size(), 1);
        QVERIFY2(m_clerk.errors.first().startsWith("\"10 nov 2026\" nu este o data."),
                 qPrintable(m_clerk.errors.first()));
        m_clerk.errors.clear();
        pressKey(Qt::Key_A, Qt::ControlModifier);
        typeText("10.11.2026");
        pressKey(Qt::Key_Return);
        clickNavigator(g, Navigator::Post);
        m_clerk.expectNoErrors();
        QCOMPARE(value("select data_garantie::text from e_garantii where articol = " + sqlText(articol)),
                 QString("2026-11-10"));
    }

    // No program to open the document with: the clerk is told which file
    // was written and why it did not open.
    void aDocumentTheDesktopCannotOpenIsReported()
    {
        const QString articol = value("select articol from e_garantii_doc where extensie_doc is not null "
                                      "and continut_doc is not null order by 1 limit 1");
        QVERIFY(!articol.isEmpty());
        goToWarranty(articol);
        QTRY_VERIFY(ds(frmVarnok->cxGrid2)->rowCount() > 0);
        clickCell(frmVarnok->cxGrid2, 0, "obs");
        pressKey(Qt::Key_Escape);
        QTemporaryDir emptyBin; // a desktop without a launcher
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(emptyBin.path()));
        m_clerk.realOpen = true;
        click(frmVarnok->Button1);
        m_clerk.realOpen = false;
        qputenv("PATH", path);
        QCOMPARE(m_clerk.opened.size(), 1);
        const QString written = m_clerk.opened.takeFirst();
        const QStringList errors = m_clerk.takeErrors();
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors.first().startsWith(QString("Fisierul \"%1\" a fost scris, dar nu a putut fi "
                                                   "deschis: nu este instalat niciun program")
                                               .arg(QDir::toNativeSeparators(written))),
                 qPrintable(errors.first()));
        const int content = ds(frmVarnok->cxGrid2)->fieldIndex("continut_doc");
        QCOMPARE(QFileInfo(written).size(),
                 qint64(ds(frmVarnok->cxGrid2)->bytesView(ds(frmVarnok->cxGrid2)->currentRow(), content).size()));
    }
};

QTEST_MAIN(ClerkDayTest)
#include "tst_clerkday.moc"
