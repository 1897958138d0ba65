// What the register answers at the desk without a search: the counts under
// the warranties, the lock on dealers' rows, and "Verifica articol" for a
// unit typed or scanned (Enter ends it), with the jump to its warranty.

#include "app/u_frmMenuVarnok.h"
#include "app/varnokapplication.h"
#include "data/dataset.h"
#include "grid/findcontroller.h"
#include "grid/gridarrangement.h"
#include "grid/gridview.h"
#include "grid/grouping.h"
#include "grid/presentationmodel.h"
#include "grid/rowindicator.h"
#include "grid/rowselection.h"
#include "grid/gridlayout.h"
#include "register/countline.h"
#include "register/u_frmVarnok.h"
#include "register/unitcheck.h"
#include "support/journey.h"
#include "support/sandbox.h"
#include "data/wait.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTextLayout>
#include <QAbstractTextDocumentLayout>
#include <QTextDocument>
#include <QTextBlock>
#include <QScrollBar>
#include <QScopeGuard>
#include <QTextBrowser>
#include <QToolButton>
#include <QToolTip>
#include <QTreeView>

using namespace journey;

namespace {
// Reads the count line from the register form, so it can be used only after openRegister in
// initTestCase has opened frmVarnok.
CountLine *counts() { return frmVarnok->countLine; }

// Counts the rows the warranties dataset holds, not the rows the view shows, so filters, the
// finder and grouping leave it unchanged; the tests use it as the "din" total in the count line
// and in the PDF.
int listTotal() { return warranties()->dataSet()->rows().count(); }

// The y of a shown row in the row indicator, by its position.
int indicatorY(int ordinal)
{
    // The ordinal is a position among shown data rows; it is turned into a source row and back
    // into the view's index, so group rows shown in between do not shift it.
    GridView *g = warranties();
    const QModelIndex i = g->presentationModel()->indexOfSourceRow(g->presentationModel()->sourceRowAt(ordinal));
    // Scrolled into view first, because a row outside the viewport has a visual rectangle the
    // indicator never paints beside.
    g->view()->scrollTo(i);
    const QRect r = g->view()->visualRect(i);
    RowIndicator *ind = g->rowIndicator();
    // The indicator and the viewport are separate widgets, so the row's centre goes through global
    // coordinates to land in the indicator's own y.
    return ind->mapFromGlobal(g->view()->viewport()->mapToGlobal(r.center())).y();
}

// A PDF's text as an independent reader (poppler's pdftotext) gets it,
// laid out as on the page; pages are separated by form feeds.
QString pdfText(const QString &path)
{
    // The -layout option keeps columns side by side on one line, and "-" sends the text to
    // standard output instead of a file.
    QProcess p;
    p.start("pdftotext", {"-layout", path, "-"});
    // A run longer than 60 s or a non-zero exit gives an error message instead of the text, so the
    // callers' contains checks fail and print that message.
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return QString("pdftotext failed: ") + p.readAllStandardError();
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The texts appear in this order.
bool inOrder(const QString &text, const QStringList &parts)
{
    // Each part is searched from the end of the previous match, so parts must follow one another
    // without overlapping; an empty list gives true.
    qsizetype at = 0;
    for (const QString &part : parts) {
        at = text.indexOf(part, at);
        if (at < 0)
            return false;
        // Example: in "UC-GAR2 UC-GAR", {"UC-GAR2", "UC-GAR"} finds 0, moves to 7, then finds 8:
        // true. {"UC-GAR", "UC-GAR"} also gives true, since the first part matches as a prefix of
        // "UC-GAR2" at 0; the second search starts at 6 and finds the later "UC-GAR" at 8.
        at += part.size();
    }
    return true;
}

void trigger(const char *action)
{
    // Looks the action up by object name among the register form's children; a missing name fails
    // the check and returns from this helper without triggering anything.
    auto *a = frmVarnok->findChild<QAction *>(action);
    QVERIFY(a);
    a->trigger();
}

// The unit typed into the field the way a scanner does: Ctrl+K, the
// characters, Enter.
void scan(const QString &articol)
{
    // Ctrl+K must move the focus into the check field; the check stops typing from going into the
    // grid, where it would start editing the current cell.
    pressKey(Qt::Key_K, Qt::ControlModifier);
    QVERIFY(frmVarnok->EditVerificaArticol->hasFocus());
    typeText(articol);
    // Return ends the entry and starts the check, as a scanner's trailing Enter does.
    pressKey(Qt::Key_Return);
}
} // namespace

// Every test function shares the one register session opened in initTestCase and runs in
// declaration order. cleanup runs after each function and after each data row, undoing filters,
// grouping, an open check dialog and recorded errors. Sort order and visible columns are not reset
// there, so the tests that change them restore them themselves.
class DeskAnswersTest : public QObject
{
    Q_OBJECT
    Clerk m_clerk;
    // Holds the roaming folder and every PDF written here; the directory and its contents are
    // removed when the test object is destroyed.
    QTemporaryDir m_home;

private slots:
    void initTestCase()
    {
        // Set before signing in, so the roaming folder lies in the temporary home rather than the
        // user's.
        m_clerk.roamingFolder = m_home.filePath("roaming");
        signIn("deskanswers", 60);
        // Units of every kind the desk meets, beside the demo's.
        exec("insert into partener values ('Client Test SRL', false), ('Dealer Test SRL', true);"
             "insert into articol (articol, producator, grupa_articol) values "
             "('UC-FACT', 'Stihl', 'Drujbe'), ('UC-DEALER', 'Bosch', 'Flex'), "
             "('UC-GAR', 'Makita', 'Bormasini'), ('UC-GAR2', 'Makita', 'Bormasini'), "
             "('UC-VECHI', 'Stihl', 'Drujbe'), ('UC-NIMIC', 'Stihl', 'Drujbe'), ('UC-TARZIU', 'Husqvarna', 'Motocoase');"
             "insert into factura_linie (data_doc, tip_doc, nr_doc, partener, articol) values "
             "('2024-05-02', 'FACT', 'F100', 'Client Test SRL', 'UC-FACT'),"
             "('2024-05-03', 'FACT', 'F101', 'Dealer Test SRL', 'UC-DEALER'),"
             "('2024-05-04', 'FACT', 'F102', 'Client Test SRL', 'UC-GAR'),"
             "('2024-05-05', 'FACT', 'F103', 'Client Test SRL', 'UC-GAR2'),"
             "('2020-12-31', 'FACT', 'F001', 'Client Test SRL', 'UC-VECHI'),"
             "('2024-05-06', 'FACT', 'F104', 'Client Test SRL', 'UC-TARZIU');"
             "insert into e_garantii (articol, data_garantie, nr_garantie, client_proprietar, client_localitate) values "
             "('UC-DEALER', '2024-05-10', 'D-5', 'Ionescu Dan', 'Cluj'),"
             "('UC-GAR', '2024-06-01', 'G-77', 'Popescu Razvan', 'Cluj'),"
             "('UC-GAR2', '2024-06-02', 'G-78', 'Popescu Razvan', 'Iasi');"
             "insert into e_garantii_doc (articol, nume_doc) values ('UC-GAR', 'certificat'), ('UC-GAR', 'factura');"
             "insert into e_garantii_ext (articol, data_ins, data_garantie_ext, nr_garantie_ext) values "
             "('UC-GAR', '2025-01-01 10:00:00.123456', '2025-01-01', 'X-1'),"
             "('UC-GAR', '2025-06-01 10:00:00.654321', '2025-06-01', 'X-2');"
             "insert into e_garantii_ext_doc (articol, data_ins, nume_doc) values "
             "('UC-GAR', '2025-06-01 10:00:00.654321', 'prelungire'),"
             "('UC-GAR', '2025-06-01 10:00:00.654321', 'anexa'),"
             "('UC-GAR', '2025-01-01 10:00:00.123456', 'prelungire 1');");
        // Opened after the inserts, so the list read holds the three UC- warranties (UC-DEALER,
        // UC-GAR, UC-GAR2) that the "UC-%" filters below expect. UC-FACT, UC-VECHI, UC-NIMIC and
        // UC-TARZIU have no warranty and serve only the unit check. The extension documents are
        // tied to their extension by data_ins: X-2 gets two, X-1 one.
        openRegister();
        m_clerk.expectNoErrors();
    }

    void cleanup()
    {
        // A test that failed midway can leave the check dialog open; it would hold the keyboard in
        // the next test.
        if (frmVarnok->unitCheck->isVisible())
            frmVarnok->unitCheck->reject();
        // The register window must be active again, or the next test's key presses reach no widget
        // of it.
        frmVarnok->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(frmVarnok));
        clearGridFilters(*warranties());
        warranties()->grouping()->groupBy({});
        // Errors are cleared so that a refusal one test provokes, such as the dealer row's, does
        // not fail the next test's expectNoErrors.
        m_clerk.errors.clear();
    }

    void theCountLineFollowsFilterSelectionAndGrouping()
    {
        GridView *g = warranties();
        const int total = listTotal();
        // More rows than the three UC- ones, so the filtered count below differs from the total.
        QVERIFY(total > 40);
        // A freshly opened list counts its current row as selected, and the clear button stays
        // hidden while no filter is set.
        QTRY_COMPARE(counts()->text(), QString("Randuri: %1 din %1, selectate: 1").arg(total));
        QVERIFY(counts()->clearButton()->isHidden());

        typeFilter(g, "articol", "UC-%");
        QTRY_COMPARE(counts()->text(), QString("Randuri: 3 din %1, selectate: 1, filtru activ").arg(total));
        QVERIFY(counts()->clearButton()->isVisibleTo(frmVarnok));

        // From the first of the three filtered rows, two Shift+Down extend the selection over all
        // three, so "selectate" goes from 1 to 3.
        clickCell(g, 0, "nr_garantie");
        pressKey(Qt::Key_Escape);
        pressKey(Qt::Key_Down, Qt::ShiftModifier);
        pressKey(Qt::Key_Down, Qt::ShiftModifier);
        QTRY_COMPARE(counts()->text(), QString("Randuri: 3 din %1, selectate: 3, filtru activ").arg(total));

        // Grouped: the group rows are not counted as rows, and carry their own count.
        g->grouping()->groupBy({"client_proprietar"});
        g->grouping()->expandAll();
        PresentationModel *m = g->presentationModel();
        QStringList groups;
        for (int r = 0; r < m->rowCount(); ++r)
            groups << m->index(r, 0).data().toString();
        // Groups follow the owner's name, and each group row ends with its own count: one warranty
        // for Ionescu, two for Popescu.
        QCOMPARE(groups, (QStringList{"client_proprietar: Ionescu Dan (1)",
                                      "client_proprietar: Popescu Razvan (2)"}));
        // Only the part up to the first comma is checked, since the group rows must not raise the
        // row count from 3.
        QTRY_VERIFY(counts()->text().startsWith(QString("Randuri: 3 din %1,").arg(total)));

        // The button clears every kind of filter at once.
        g->finder()->setText("Popescu");
        // The finder narrows the three rows to Popescu's two; section(',', 0, 0) keeps the text
        // before the first comma.
        QTRY_COMPARE(counts()->countLabel()->text().section(',', 0, 0), QString("Randuri: 2 din %1").arg(total));
        click(counts()->clearButton());
        // After one click the column filter and the finder text are both gone, and the count is
        // back to the whole list.
        QTRY_COMPARE(counts()->countLabel()->text().section(',', 0, 0),
                     QString("Randuri: %1 din %1").arg(total));
        QVERIFY(!counts()->text().contains("filtru activ"));
        QVERIFY(counts()->clearButton()->isHidden());
        QCOMPARE(g->filterRowText("articol"), QString());
        QCOMPARE(g->finder()->text(), QString());
        m_clerk.expectNoErrors();
    }

    // "selectate" is what Delete would act on: every highlighted row once,
    // the current row among them, group rows never.
    void theSelectedCountIsWhatDeleteActsOn_data()
    {
        // An empty filter leaves the whole list shown.
        QTest::addColumn<QString>("filter"); // on articol; empty: none
        QTest::addColumn<bool>("grouped");   // by owner, every group open
        QTest::addColumn<QString>("keys");   // after a click on the first row
        QTest::addColumn<int>("selected");   // -1: the whole list
        // Example rows grouped by owner: Ionescu's group row, UC-DEALER, Popescu's group row, then
        // his two rows. Two Shift+Down from UC-DEALER cross Popescu's group row onto his first
        // row, so two data rows count. Up from UC-DEALER lands on Ionescu's group row, and a group
        // row never counts, giving 0.
        QTest::newRow("a click") << "" << false << "" << 1;
        QTest::newRow("two rows added with Shift") << "UC-%" << false << "shift" << 3;
        QTest::newRow("Ctrl+A on the list") << "" << false << "all" << -1;
        QTest::newRow("Ctrl+A on open groups") << "UC-%" << true << "all" << 3;
        QTest::newRow("Ctrl+A on the whole list grouped") << "" << true << "all" << -1;
        QTest::newRow("Shift across a group row") << "UC-%" << true << "shift" << 2;
        QTest::newRow("Up onto a group row") << "UC-%" << true << "up" << 0;
        QTest::newRow("a click on a group row") << "UC-%" << true << "group" << 0;
    }
    void theSelectedCountIsWhatDeleteActsOn()
    {
        QFETCH(QString, filter);
        QFETCH(bool, grouped);
        QFETCH(QString, keys);
        QFETCH(int, selected);
        GridView *g = warranties();
        if (!filter.isEmpty())
            typeFilter(g, "articol", filter);
        if (grouped) {
            g->grouping()->groupBy({"client_proprietar"});
            g->grouping()->expandAll();
        }
        clickCell(g, 0, "nr_garantie");
        pressKey(Qt::Key_Escape);
        if (keys == "shift") {
            pressKey(Qt::Key_Down, Qt::ShiftModifier);
            pressKey(Qt::Key_Down, Qt::ShiftModifier);
        } else if (keys == "all") {
            pressKey(Qt::Key_A, Qt::ControlModifier);
        } else if (keys == "up") {
            pressKey(Qt::Key_Up);
        } else if (keys == "group") {
            PresentationModel *m = g->presentationModel();
            // The parent of the first shown data row's index is its group row; the click goes 8 px
            // into that row's rectangle, at its vertical centre.
            const QModelIndex group = m->indexOfSourceRow(m->sourceRowAt(0), 0).parent();
            QVERIFY(m->isGroupRow(group));
            const QRect r = g->view()->visualRect(group);
            QTest::mouseClick(g->view()->viewport(), Qt::LeftButton, Qt::NoModifier,
                              QPoint(r.left() + 8, r.center().y()));
        }
        // The whole list's size is known only at run time, so the data row marks it with -1.
        if (selected < 0)
            selected = listTotal();
        // Keeps what follows the first ", ", so "Randuri: 3 din N, selectate: 3" gives "selectate:
        // 3".
        QTRY_COMPARE(counts()->countLabel()->text().section(", ", 1), QString("selectate: %1").arg(selected));
        // The label must agree with the bookmarks the selection holds, which are the rows Delete
        // would act on.
        QCOMPARE(g->rowSelection()->selectedBookmarks().size(), selected);
        m_clerk.expectNoErrors();
    }

    // The lock is painted beside a dealer's warranty only, and its tooltip
    // says why the row cannot be changed.
    void dealerRowsCarryALockWithTheReason()
    {
        GridView *g = warranties();
        typeFilter(g, "articol", "UC-%");
        const int dealer = ordinalOf(g, "articol", "UC-DEALER");
        const int own = ordinalOf(g, "articol", "UC-GAR");
        // ordinalOf gives a negative number for a row not shown, so both rows must survive the
        // "UC-%" filter.
        QVERIFY(dealer >= 0 && own >= 0);
        clickCell(g, own, "nr_garantie"); // the current row elsewhere
        pressKey(Qt::Key_Escape);
        RowIndicator *ind = g->rowIndicator();
        // Sends a tooltip help event to the indicator at its horizontal middle and the row's
        // height; an empty string means no tooltip was shown.
        auto tipAt = [&](int ordinal) {
            const QPoint at(ind->width() / 2, indicatorY(ordinal));
            QHelpEvent help(QEvent::ToolTip, at, ind->mapToGlobal(at));
            QApplication::sendEvent(ind, &help);
            return QToolTip::isVisible() ? QToolTip::text() : QString();
        };
        // A tooltip still visible from before would make an empty answer for the own row
        // impossible to tell apart.
        QVERIFY(!QToolTip::isVisible());
        QCOMPARE(tipAt(own), QString());
        QCOMPARE(tipAt(dealer), ind->lockReason());
        QVERIFY(ind->lockReason().startsWith("Garantie adaugata de dealer"));

        // The lock's gold body in the dealer row's band, none in the other's.
        auto hasLock = [&](int ordinal) {
            // The grab is in device pixels, so the logical y is scaled by the device pixel ratio.
            // At a ratio of 2 and y = 30 the band scanned is pixel rows 48 to 72, across the whole
            // width.
            const QImage image = ind->grab().toImage();
            const qreal ratio = image.devicePixelRatio();
            const int y = int(indicatorY(ordinal) * ratio);
            const int band = int(6 * ratio);
            for (int dy = -band; dy <= band; ++dy)
                for (int x = 0; x < image.width(); ++x) {
                    const QColor c = image.pixelColor(x, qBound(0, y + dy, image.height() - 1));
                    // A pixel within 10 on each channel of the gold colour counts as the lock;
                    // qBound keeps rows near the indicator's top or bottom inside the image.
                    if (qAbs(c.red() - 0xE8) < 10 && qAbs(c.green() - 0xB0) < 10 && qAbs(c.blue() - 0x30) < 10)
                        return true;
                }
            return false;
        };
        QVERIFY(hasLock(dealer));
        QVERIFY(!hasLock(own));
        // The refusal is as before.
        clickCell(g, dealer, "nr_garantie");
        // Typing into a dealer row is refused with an error rather than an edit; takeErrors
        // removes the error so it is not left recorded, and Escape leaves the cell.
        typeText("9");
        QTRY_VERIFY(!m_clerk.errors.isEmpty());
        QCOMPARE(m_clerk.takeErrors().first(), QString("Garantie adaugata de dealer, nu se poate modifica."));
        pressKey(Qt::Key_Escape);
    }

    void aScannedUnitIsAnswered_data()
    {
        QTest::addColumn<QString>("articol");
        // Each string must appear somewhere in the verdict label, not the whole text.
        QTest::addColumn<QStringList>("said");      // in the verdict
        QTest::addColumn<QStringList>("detailed");  // in the details
        // The button to show the warranty is expected only where the unit already has one:
        // UC-DEALER and UC-GAR.
        QTest::addColumn<bool>("canShow");
        QTest::newRow("invoiced, no warranty")
            << "UC-FACT"
            << QStringList{"Articolul \"UC-FACT\" a fost facturat catre Client Test SRL si nu are inca "
                           "garantie: se poate inregistra."}
            << QStringList{"F100", "Stihl", "Drujbe"} << false;
        QTest::newRow("invoiced to a dealer")
            << "UC-DEALER"
            << QStringList{"a fost facturat dealerului Dealer Test SRL", "este deja in garantie, nr. D-5"}
            << QStringList{"Dealer Test SRL", "Flex"} << true;
        QTest::newRow("under warranty, extensions and documents")
            << "UC-GAR"
            << QStringList{"Articolul \"UC-GAR\" este deja in garantie, nr. G-77 din ",
                           ", client Popescu Razvan; are 2 extensii."}
            << QStringList{"F102", "Makita", "X-1", "X-2"} << true;
        QTest::newRow("never invoiced")
            << "UC-NIMIC"
            << QStringList{"Articolul \"UC-NIMIC\" nu a fost facturat niciodata si nu are garantie"}
            << QStringList{} << false;
        // UC-VECHI's only invoice is dated 2020-12-31, the day before the first day the verdict
        // names.
        QTest::newRow("invoiced before the picker's first day")
            << "UC-VECHI" << QStringList{"Factura este dinainte de 01.01.2021"} << QStringList{"F001"} << false;
        // The quotes are taken as part of an article name like any other character, and no such
        // article exists.
        QTest::newRow("a quote is only a character") << "x' or '1'='1"
            << QStringList{"nu a fost facturat niciodata"} << QStringList{} << false;
        // The leading and trailing spaces are dropped before the lookup, so the verdict names
        // UC-FACT as for a plain scan.
        QTest::newRow("spaces around a scan") << "  UC-FACT "
            << QStringList{"Articolul \"UC-FACT\" a fost facturat"} << QStringList{} << false;
    }

    void aScannedUnitIsAnswered()
    {
        QFETCH(QString, articol);
        QFETCH(QStringList, said);
        QFETCH(QStringList, detailed);
        QFETCH(bool, canShow);
        // Focus starts on the grid, so Ctrl+K is shown to reach the check field from the list.
        warranties()->view()->setFocus();
        scan(articol);
        UnitCheckDialog *d = frmVarnok->unitCheck;
        QTRY_VERIFY(d->isVisible());
        m_clerk.expectNoErrors();
        for (const QString &s : said)
            QVERIFY2(d->verdictLabel()->text().contains(s), qPrintable(d->verdictLabel()->text()));
        const QString details = d->details()->toPlainText();
        for (const QString &s : detailed)
            QVERIFY2(details.contains(s), qPrintable(details));
        QCOMPARE(d->showWarrantyButton()->isVisibleTo(d), canShow);
        // Escape goes back to the field, ready for the next scan.
        QTRY_VERIFY(d->isActiveWindow());
        pressKey(Qt::Key_Escape);
        QTRY_VERIFY(!d->isVisible());
        QTRY_VERIFY(frmVarnok->EditVerificaArticol->hasFocus());
        // After closing, the field keeps the last unit with all of it selected, so the next scan's
        // first character replaces it.
        QCOMPARE(frmVarnok->EditVerificaArticol->selectedText(), frmVarnok->EditVerificaArticol->text());
    }

    // The answer's tables break lines between words only, also for a unit
    // whose invoices name long words, on the laptop as on the desktop.
    void theAnswerBreaksNoWordInTwo()
    {
        // Long names without spaces, and a storno beside the invoice, give the details' tables
        // words wider than an ordinary cell.
        exec("insert into partener values ('Agrotehnicaservice Timisoreana SRL', true);"
             "insert into articol (articol, producator, grupa_articol) values "
             "('UC-LUNG', 'Husqvarnaprofessional', 'Motocoaseprofesionale');"
             "insert into factura_linie (data_doc, tip_doc, nr_doc, partener, articol) values "
             "('2024-05-07', 'FACT', 'F20000000123', 'Agrotehnicaservice Timisoreana SRL', 'UC-LUNG'),"
             "('2024-05-08', 'STORNO', 'S20000000124', 'Agrotehnicaservice Timisoreana SRL', 'UC-LUNG');"
             "insert into e_garantii (articol, data_garantie, nr_garantie, client_proprietar) values "
             "('UC-LUNG', '2024-06-03', 'G20000000125', 'Constantinescu Alexandrina');"
             "insert into e_garantii_ext (articol, data_garantie_ext, nr_garantie_ext) values "
             "('UC-LUNG', '2025-06-03', 'X20000000126');");
        // Removes UC-LUNG's rows even when a check returns early, so the later tests still find
        // only the three UC- warranties they count.
        auto cleanUp = qScopeGuard([] {
            exec("delete from e_garantii_ext where articol = 'UC-LUNG'; delete from e_garantii where articol = 'UC-LUNG';"
                 "delete from factura_linie where articol = 'UC-LUNG'; delete from articol where articol = 'UC-LUNG';"
                 "delete from partener where partener = 'Agrotehnicaservice Timisoreana SRL'");
        });
        scan("UC-LUNG");
        UnitCheckDialog *d = frmVarnok->unitCheck;
        QTRY_VERIFY(d->isVisible());
        QTextDocument *doc = d->details()->document();
        QStringList broken;
        for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
            // Computing the block's rectangle forces its layout at the widget's width; without it
            // lineCount could read a block not yet laid out.
            doc->documentLayout()->blockBoundingRect(b); // laid out as shown
            const QString text = b.text();
            const QTextLayout *layout = b.layout();
            for (int i = 0; i + 1 < layout->lineCount(); ++i) {
                const QTextLine line = layout->lineAt(i);
                const int end = line.textStart() + line.textLength();
                // A line end flags a break when the characters on both sides are non-spaces.
                // Example: "Husqvarnaprofessional" split after its ninth letter gives
                // "...Husqvarna|professional" in the list.
                if (end > 0 && end < text.size() && !text.at(end - 1).isSpace() && !text.at(end).isSpace())
                    broken << text.left(end) + "|" + text.mid(end);
            }
        }
        QVERIFY2(broken.isEmpty(), qPrintable(broken.join(", ")));
        // Nothing of it hidden past the dialog's right edge either.
        QCOMPARE(d->details()->horizontalScrollBar()->maximum(), 0);
        d->reject();
    }

    // A server slow to answer (the progress window up meanwhile): the answer
    // still takes the keyboard, so the scanner's Enter shows the warranty
    // rather than checking the unit again.
    void aSlowAnswerTakesTheKeyboard()
    {
        // A show delay of 0 puts the progress window up at once; the guard restores the earlier
        // delay however the test ends.
        const int showAfter = Wait::showAfterMs();
        auto restore = qScopeGuard([showAfter] { Wait::setShowAfterMs(showAfter); });
        Wait::setShowAfterMs(0);
        sandbox::Session other(sandbox::company(), companyDb());
        // The other session's exclusive lock on e_garantii makes the check's query wait until the
        // rollback 600 ms later.
        other.exec("begin; lock table e_garantii in access exclusive mode");
        QTimer::singleShot(600, [&other] { other.exec("rollback"); });
        warranties()->view()->setFocus();
        scan("UC-GAR");
        UnitCheckDialog *d = frmVarnok->unitCheck;
        QTRY_VERIFY(d->isVisible());
        m_clerk.expectNoErrors();
        QTRY_VERIFY(d->isActiveWindow());
        // Still active 100 ms after first becoming active, so the progress window going away did
        // not take the activation back.
        QTest::qWait(100);
        QVERIFY(d->isActiveWindow());
        // Return on the dialog shows the warranty; the register's current row then being UC-GAR
        // shows the key did not start a new check.
        pressKey(Qt::Key_Return);
        QTRY_VERIFY(!d->isVisible());
        QCOMPARE(currentText(warranties(), "articol"), QString("UC-GAR"));
    }

    // The documents of the warranty and of each extension are counted.
    void theDetailsCountDocuments()
    {
        scan("UC-GAR");
        UnitCheckDialog *d = frmVarnok->unitCheck;
        QTRY_VERIFY(d->isVisible());
        // The dialog is left open here; cleanup closes it.
        const UnitFacts &f = d->facts();
        QVERIFY(f.warranty);
        // UC-GAR's warranty has two documents, "certificat" and "factura".
        QCOMPARE(f.warranty->documents, 2);
        QCOMPARE(f.extensions.size(), 2);
        // Extensions are ordered by data_ins, newest first: X-2 from 2025-06-01 with "prelungire"
        // and "anexa", then X-1 with "prelungire 1".
        QCOMPARE(f.extensions[0].number, QString("X-2")); // newest first
        QCOMPARE(f.extensions[0].documents, 2);
        QCOMPARE(f.extensions[1].documents, 1);
        QCOMPARE(f.invoices.size(), 1);
        // Only invoice F102, dated 2024-05-04, was issued for UC-GAR.
        QCOMPARE(f.invoices[0].date, QDate(2024, 5, 4));
    }

    // Enter on the answer makes the warranty current, clearing the filter
    // that hid it and opening its group.
    void enterJumpsToTheWarrantyAFilterHid()
    {
        GridView *g = warranties();
        // Only UC-GAR2 is in Iasi, so the filter hides UC-GAR, which is in Cluj.
        typeFilter(g, "client_localitate", "Iasi");
        g->grouping()->groupBy({"client_proprietar"});
        QVERIFY(ordinalOf(g, "articol", "UC-GAR") < 0);
        scan("UC-GAR");
        QTRY_VERIFY(frmVarnok->unitCheck->isActiveWindow());
        pressKey(Qt::Key_Return);
        QTRY_VERIFY(!frmVarnok->unitCheck->isVisible());
        m_clerk.expectNoErrors();
        QCOMPARE(currentText(g, "articol"), QString("UC-GAR"));
        // The dataset's own cursor must stand on UC-GAR as well, not just the view's current row.
        QCOMPARE(g->dataSet()->value("articol").toString(), QString("UC-GAR"));
        QCOMPARE(g->filterRowText("client_localitate"), QString());
        // A non-negative ordinal means the row is shown, so the group holding it has been opened.
        QVERIFY(currentOrdinal(g) >= 0);
        // The keyboard goes back to the list once the dialog closes.
        QTRY_VERIFY(g->view()->hasFocus());
        // The details follow: its extensions are listed.
        QCOMPARE(frmVarnok->cxGrid3->dataSet()->rows().count(), 2);
    }

    // "Lista ca PDF": the rows, their order, the group rows and the filter
    // line, read back from the file.
    void aFilteredGroupedListPrintsAsShown()
    {
        GridView *g = warranties();
        typeFilter(g, "articol", "UC-%");
        // Descending nr_garantie puts G-78 (UC-GAR2) before G-77 (UC-GAR) inside Popescu's group.
        g->sortBy("nr_garantie", Qt::DescendingOrder);
        g->grouping()->groupBy({"client_proprietar"});
        m_clerk.fileToSave = m_home.filePath("lista"); // no extension: .pdf is added
        trigger("listaPdf");
        m_clerk.expectNoErrors();
        const QString path = m_home.filePath("lista.pdf");
        // The file opened afterwards is the saved one, given with the platform's separators.
        QCOMPARE(m_clerk.opened.last(), QDir::toNativeSeparators(path));
        // No ".part" file may remain beside the finished PDF.
        QVERIFY(!QFile::exists(path + ".part"));
        const QString text = pdfText(path);
        QVERIFY2(text.contains("Filtru: articol = \"UC-%\". Grupat dupa: client_proprietar"), qPrintable(text));
        QVERIFY2(text.contains(QString("Randuri: 3 din %1.").arg(listTotal())), qPrintable(text));
        QVERIFY2(inOrder(text, {"articol", "client_proprietar: Ionescu Dan (1)", "UC-DEALER",
                                "client_proprietar: Popescu Razvan (2)", "UC-GAR2", "UC-GAR", "Pagina 1 din 1"}),
                 qPrintable(text));
        // The "UC-%" in the filter line adds one occurrence to the three rows.
        QCOMPARE(text.count("UC-"), 3 + 1); // the three rows and the filter line
        // Sorting is not reset by cleanup, so the test resets it here.
        g->sortBy(QString());
    }

    // Every page repeats the header row and says which page of how many.
    void aLongListRepeatsItsHeaderOnEveryPage()
    {
        GridView *g = warranties();
        // The column state is saved and reapplied right after the export, so the following tests
        // see the usual columns.
        const GridLayoutState before = g->arrangement()->state();
        g->setVisibleColumns({"articol", "nr_garantie"}); // large print: few rows a page
        m_clerk.fileToSave = m_home.filePath("toate.pdf");
        trigger("listaPdf");
        g->arrangement()->applyState(before);
        m_clerk.expectNoErrors();
        // pdftotext separates pages with form feeds; SkipEmptyParts drops the empty piece after
        // the last one.
        const QStringList pages = pdfText(m_clerk.fileToSave).split('\f', Qt::SkipEmptyParts);
        QVERIFY2(pages.size() >= 2, qPrintable(pages.join("\n----\n")));
        const int n = int(pages.size());
        for (int i = 0; i < n; ++i) {
            QVERIFY2(inOrder(pages[i], {"articol", "nr_garantie"}), qPrintable(pages[i]));
            QVERIFY2(pages[i].contains(QString("Pagina %1 din %2").arg(i + 1).arg(n)), qPrintable(pages[i]));
        }
        // The filter line appears on the first page only.
        QVERIFY(pages[0].contains("Filtru: niciunul"));
        QVERIFY(!pages[1].contains("Filtru:"));
        // Every row once.
        int printed = 0, listed = 0;
        for (const QString &page : pages)
            printed += int(page.count("UC-"));
        const DataSet *ds = g->dataSet();
        for (int r = 0; r < ds->rows().count(); ++r)
            listed += ds->rows().value(r, ds->fields().indexOf("articol")).toString().startsWith("UC-");
        QCOMPARE(printed, listed);
    }

    void theWarrantySheetFromTheShippedAndAReplacedTemplate()
    {
        // Makes UC-GAR the current warranty, whose sheet the action then prints.
        frmVarnok->showWarranty("UC-GAR");
        m_clerk.fileToSave = m_home.filePath("fisa.pdf");
        trigger("fisaPdf");
        m_clerk.expectNoErrors();
        // The name proposed for saving is built from the unit's article.
        QVERIFY(m_clerk.proposedSave.endsWith("FisaGarantie_UC-GAR.pdf"));
        const QString shipped = pdfText(m_clerk.fileToSave);
        for (const char *s : {"Fisa garantiei", "UC-GAR", "G-77", "Popescu Razvan", "Makita", "Client Test SRL",
                              "certificat", "factura", "X-1", "X-2", "prelungire 1", "anexa"})
            QVERIFY2(shipped.contains(s), qPrintable(QString(s) + " not in:\n" + shipped));
        // Each extension is followed by its own documents, newest extension first.
        QVERIFY2(inOrder(shipped, {"X-2", "anexa", "prelungire", "X-1", "prelungire 1"}), qPrintable(shipped));

        // A company's own certificate: its header, the same placeholders.
        const QString own = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
                                .filePath("Varnok/fisa_garantiei.html");
        QDir().mkpath(QFileInfo(own).path());
        QFile file(own);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Placeholders are filled with or without spaces inside the braces; {{extensii}} brings in
        // the extension list.
        file.write("<html><body><h1>SERVICE AUTORIZAT SRL</h1>"
                   "<p>Atestat {{nr_garantie}} pentru {{ client_proprietar }}</p>{{extensii}}"
                   "<p>{{necunoscut}}</p></body></html>");
        file.close();
        m_clerk.fileToSave = m_home.filePath("fisa2.pdf");
        trigger("fisaPdf");
        // Removed right after the export, so later sheets use the shipped template again.
        QFile::remove(own);
        m_clerk.expectNoErrors();
        const QString replaced = pdfText(m_clerk.fileToSave);
        QVERIFY2(replaced.contains("SERVICE AUTORIZAT SRL"), qPrintable(replaced));
        QVERIFY2(replaced.contains("Atestat G-77 pentru Popescu Razvan"), qPrintable(replaced));
        QVERIFY(replaced.contains("X-2"));
        QVERIFY(replaced.contains("{{necunoscut}}")); // left as written, for the deployer to see
        // The shipped title must be gone, so no part of the shipped template was used.
        QVERIFY(!replaced.contains("Fisa garantiei"));
    }

    // A warranty registered after the list was read is read in first.
    void aWarrantyRegisteredMeanwhileIsFound()
    {
        // Inserted after the list was read, so UC-TARZIU's warranty is absent from the rows loaded
        // at opening.
        exec("insert into e_garantii (articol, data_garantie, nr_garantie) values ('UC-TARZIU', '2024-07-01', 'T-1')");
        scan("UC-TARZIU");
        QTRY_VERIFY(frmVarnok->unitCheck->isActiveWindow());
        // The button shows the warranty just as Enter does.
        click(frmVarnok->unitCheck->showWarrantyButton());
        QTRY_COMPARE(currentText(warranties(), "articol"), QString("UC-TARZIU"));
        m_clerk.expectNoErrors();
    }

    void cleanupTestCase()
    {
        // Runs while the application object in main still exists, before it is destroyed.
        destroyApplicationObjects();
    }
};

int main(int argc, char **argv)
{
    // The application must exist before the test object and any widget it creates.
    VarnokApplication app(argc, argv);
    DeskAnswersTest test;
    // qExec runs the private slots in declaration order, which the tests above depend on.
    return QTest::qExec(&test, argc, argv);
}
#include "tst_deskanswers.moc"
