/*
 * Drives the warranty register form's "Export Excel" button and reads the written workbook back
 * through workbook::read, a JSON view of sheets, cells and merged ranges, to check it against what
 * the grid shows. ExportDesktop stands in for the save dialog and the shell, so the test chooses
 * the target path and sees what would be opened or reported. initTestCase seeds a sandbox company
 * database, points the global dmCon at it and runs a search on the global frmVarnok, so the grid
 * holds rows before any export. Each test sets grid state (filter, sort, grouping), exports, and
 * undoes that state before asserting. All tests share one form, one desktop and one temporary
 * folder.
 */
#include "app/varnokapplication.h"
#include "data/error.h"
#include "desktop/desktop.h"
#include "grid/gridview.h"
#include "grid/grouping.h"
#include "register/u_frmVarnok.h"
#include "register/warrantydatasets.h"
#include "signin/u_dmCon.h"
#include "support/sandbox.h"
#include "support/workbook.h"

#include <QJsonArray>
#include <QLocale>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {
// Answers the save dialog and records what would be opened.
class ExportDesktop : public Desktop
{
public:
    // Path handed back by saveFileName; an empty value plays a cancelled dialog.
    QString answer;
    // Last name and filter the form proposed to the dialog, kept so tests can check them.
    QString proposed;
    QString filter;
    // Every path the form asked to open, in call order; tests compare last() and size().
    QStringList opened;
    QStringList errors;
    // Records what the form proposed and returns answer untouched, so the file lands wherever the
    // test chose.
    QString saveFileName(QWidget *, const QString &p, const QString &f) override
    {
        proposed = p;
        filter = f;
        return answer;
    }
    void openPath(const QString &path) override { opened << path; }
    void showError(QWidget *, const QString &text) override { errors << text; }
};
} // namespace

// "Export Excel" on the warranty grid, read back with an independent reader:
// what the grid presents, in its order, grouping and filter.
class WarrantyExportTest : public QObject
{
    Q_OBJECT
    ExportDesktop m_desktop;
    // Target folder for every export; QTemporaryDir removes it with the test object.
    QTemporaryDir m_dir;

    GridView *grid() { return frmVarnok->cxGrid1; }
    // Reads the file the form reports in LabelPathSaveFile, not the answered path, so a name the
    // form changed (such as an added extension) is what gets checked.
    QJsonObject exportAs(const QString &name)
    {
        m_desktop.answer = m_dir.filePath(name);
        frmVarnok->Button3Click();
        return workbook::read(frmVarnok->LabelPathSaveFile->text());
    }

private slots:
    void initTestCase()
    {
        // Keeps standard locations in Qt's test folders instead of the user's real ones.
        QStandardPaths::setTestModeEnabled(true);
        Desktop::install(&m_desktop);
        const QString db = sandbox::createCompanyDb("warrantyexport");
        // Warranty dates 2024-01-15 (A3), 2024-02-01 (A1), 2024-03-01 (A2) set the default row
        // order; A1 carries a 10000-character note and two documents, A3 only nulls.
        sandbox::exec(sandbox::company(), db,
                      "insert into partener values ('Client SRL', false), ('Dealer SRL', true);"
                      "insert into articol (articol, producator) values ('A1', 'Stihl'), ('A2', 'Bosch'), ('A3', 'Makita');"
                      "insert into factura_linie (data_doc, tip_doc, nr_doc, partener, articol) values "
                      "('2024-01-01', 'FACT', '1', 'Client SRL', 'A1'), ('2024-01-02', 'FACT', '2', 'Dealer SRL', 'A2');"
                      "insert into e_garantii (articol, data_garantie, client_localitate, este_pers_juridica, "
                      "obs_garantie, data_ins) values "
                      "('A1', '2024-02-01', 'Cluj', true, repeat('x', 10000), '2024-02-01 10:11:12.123456'),"
                      "('A2', '2024-03-01', 'Iasi', false, null, '2024-03-01 00:00:00'),"
                      "('A3', '2024-01-15', 'Cluj', null, null, null);"
                      "insert into e_garantii_doc (articol, nume_doc) values ('A1', 'd1'), ('A1', 'd2');");
        // The global connection must point at the sandbox before the form is built and searches.
        dmCon = new TdmCon;
        dmCon->conQel->setDatabase(db);
        dmCon->conQel->setServer("127.0.0.1");
        dmCon->conQel->setPort(sandbox::company().port);
        frmVarnok = new TfrmVarnok;
        frmVarnok->show();
        frmVarnok->ButtonCautaClick();
    }

    void cleanupTestCase()
    {
        delete frmVarnok;
        delete dmCon;
        Desktop::install(nullptr);
    }

    void theWholeListWithHeadersAndCellKinds()
    {
        const QJsonObject book = exportAs("ExportGarantii.xlsx");
        QCOMPARE(m_desktop.filter, QString("*.xlsx"));
        QVERIFY(m_desktop.proposed.endsWith("/ExportGarantii.xlsx"));
        QCOMPARE(book.value("sheets").toArray().first().toString(), QString("ExportGarantii"));
        // 4 rows are the header plus the three warranties.
        QCOMPARE(book.value("cols").toInt(), 28);
        QCOMPARE(book.value("rows").toInt(), 4);
        QCOMPARE(workbook::text(book, "A1"), QString("articol"));
        QCOMPARE(workbook::text(book, "AB1"), QString("nr_e_garantii_ext_doc"));
        // Rows in the list's order: by data_garantie.
        QCOMPARE(workbook::text(book, "A2"), QString("A3"));
        QCOMPARE(workbook::text(book, "A3"), QString("A1"));
        // Column B, data_garantie, must come out as a date cell ("d"), not as text.
        const QJsonObject date = workbook::cell(book, "B3");
        QCOMPARE(date.value("t").toString(), QString("d"));
        QVERIFY(date.value("v").toString().startsWith("2024-02-01"));
        QCOMPARE(workbook::text(book, "H3"), QString("True"));  // este_pers_juridica
        QCOMPARE(workbook::text(book, "H4"), QString("False"));
        // A3's null este_pers_juridica gives a cell typed "e", not False or an empty string.
        QCOMPARE(workbook::cell(book, "H2").value("t").toString(), QString("e")); // null
        QCOMPARE(workbook::text(book, "U3").size(), 10000);      // obs_garantie in full
        QCOMPARE(workbook::cell(book, "Y3").value("t").toString(), QString("d")); // data_ins
        QVERIFY(workbook::cell(book, "Y3").value("v").toString().startsWith("2024-02-01T10:11:12"));
        QCOMPARE(workbook::cell(book, "Z3").value("t").toString(), QString("n")); // nr_e_garantii_doc
        QCOMPARE(workbook::cell(book, "Z3").value("v").toInt(), 2);
        QCOMPARE(workbook::cell(book, "Z2").value("t").toString(), QString("e"));
        // Only the last six characters of the header fill are compared.
        QCOMPARE(workbook::cell(book, "A1").value("fill").toString().right(6), QString("316AC5"));
        QCOMPARE(m_desktop.opened.last(), frmVarnok->LabelPathSaveFile->text());
        QVERIFY(frmVarnok->LabelPathSaveFile->text().endsWith("ExportGarantii.xlsx"));

        // A second reader, LibreOffice Calc: numbers, dates and widths written
        // under the clerk's locale must be read alike.
        QVERIFY2(workbook::calcAvailable(), "LibreOffice Calc is needed (libreoffice-calc-nogui)");
        // Rows of displayed text; index 0 is the header and index 2 is A1, after A3.
        const QList<QStringList> calc = workbook::readWithCalc(frmVarnok->LabelPathSaveFile->text());
        QCOMPARE(calc.size(), 4);
        QCOMPARE(calc.at(0).size(), 28);
        QCOMPARE(calc.at(0).first(), QString("articol"));
        QCOMPARE(calc.at(2).at(0), QString("A1"));
        // Expected in the system locale's short format, so the second reader must have seen a real
        // date.
        QCOMPARE(calc.at(2).at(1), QLocale::system().toString(QDate(2024, 2, 1), QLocale::ShortFormat));
        QCOMPARE(calc.at(2).at(25), QString("2"));  // nr_e_garantii_doc
        QCOMPARE(calc.at(2).at(20).size(), 10000); // obs_garantie
    }

    void onlyTheFilteredRowsInTheSortOrder()
    {
        // "cluj" matches both 'Cluj' rows (A1, A3); descending data_garantie puts A1 (02-01) above
        // A3 (01-15), hence 3 rows with the header.
        grid()->setFilterRowText("client_localitate", "cluj");
        grid()->sortBy("data_garantie", Qt::DescendingOrder);
        const QJsonObject book = exportAs("oras.xlsx");
        // Undone before the checks, since a failing QCOMPARE returns and would leave the grid
        // filtered for later tests.
        grid()->setFilterRowText("client_localitate", QString());
        grid()->sortBy(QString());
        QCOMPARE(book.value("rows").toInt(), 3);
        QCOMPARE(workbook::text(book, "A2"), QString("A1"));
        QCOMPARE(workbook::text(book, "A3"), QString("A3"));
    }

    void groupsBecomeIndentedRowsWithoutTheirColumn()
    {
        grid()->grouping()->groupBy({"client_localitate"});
        const QJsonObject book = exportAs("grupat.xlsx");
        grid()->grouping()->groupBy({});
        // The grouped column is dropped and an indent column A is added, so the count stays 28.
        QCOMPARE(book.value("cols").toInt(), 28); // one indent, one column fewer
        QCOMPARE(workbook::text(book, "B1"), QString("articol"));
        // Row 2 is the group header: "-" in the indent column, the group text in B, merged
        // rightward from B2.
        QCOMPARE(workbook::text(book, "A2"), QString("-"));
        QVERIFY(workbook::text(book, "B2").contains("Cluj"));
        QVERIFY(book.value("merged").toArray().first().toString().startsWith("B2:"));
        // First data row of the Cluj group is A3, the earlier warranty.
        QCOMPARE(workbook::text(book, "B3"), QString("A3"));
        const QJsonObject cells = book.value("cells").toObject();
        // Matches header cell keys only: letters followed by row 1.
        const QRegularExpression headerRow("^[A-Z]+1$");
        for (auto it = cells.begin(); it != cells.end(); ++it)
            if (headerRow.match(it.key()).hasMatch())
                QVERIFY(it.value().toObject().value("v").toString() != "client_localitate");
    }

    void aNameWithoutExtensionGetsOne()
    {
        exportAs("raport");
        const QString written = frmVarnok->LabelPathSaveFile->text();
        // ".xlsx" is appended and the path reported with native separators.
        QCOMPARE(written, QDir::toNativeSeparators(m_dir.filePath("raport.xlsx")));
        QVERIFY(QFile::exists(written));
        QCOMPARE(m_desktop.opened.last(), written);
    }

    void cancelAndFailureChangeNothing()
    {
        const QString before = frmVarnok->LabelPathSaveFile->text();
        const int opened = m_desktop.opened.size();
        // Empty answer: the export is cancelled and the label keeps its old path.
        m_desktop.answer.clear();
        frmVarnok->Button3Click();
        QCOMPARE(frmVarnok->LabelPathSaveFile->text(), before);

        // Folder that does not exist inside m_dir, so creating the file fails and Button3Click
        // throws Error.
        m_desktop.answer = m_dir.filePath("lipsa/raport.xlsx");
        try {
            frmVarnok->Button3Click();
            QFAIL("exported into a missing folder");
        } catch (const Error &e) {
            QVERIFY2(e.message().startsWith("Cannot create file \"" + QDir::toNativeSeparators(m_desktop.answer) + "\". "),
                     qPrintable(e.message()));
        }
        QCOMPARE(frmVarnok->LabelPathSaveFile->text(), before);
        QCOMPARE(m_desktop.opened.size(), opened);
        // After the failure the grid is usable again and no override cursor is left set.
        QVERIFY(grid()->isEnabled());
        QVERIFY(!QApplication::overrideCursor());
    }
};

int main(int argc, char **argv)
{
    // The application object must exist before the test object builds widgets.
    VarnokApplication app(argc, argv);
    WarrantyExportTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_warrantyexport.moc"
