// The grid's additions as a clerk uses them in the register: the find bar,
// copying rows, the layout kept between starts, headers that fit and a
// document saved as a file.

#include "app/u_frmMenuVarnok.h"
#include "app/varnokapplication.h"
#include "data/dataset.h"
#include "grid/filterheader.h"
#include "grid/findbar.h"
#include "grid/groupbybox.h"
#include "grid/findcontroller.h"
#include "grid/gridarrangement.h"
#include "grid/gridview.h"
#include "grid/grouping.h"
#include "grid/presentationmodel.h"
#include "grid/textfold.h"
#include "register/u_frmVarnok.h"
#include "support/journey.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>

using namespace journey;

namespace {
// Rows the grid shows, as the count in its position panel ("3 of 120").
int panelCount(GridView *g)
{
    // The count is the last space-separated word of the position text, for example 120 from "3 of
    // 120".
    return g->navigator()->positionText().section(' ', -1).toInt();
}

// Opens the context menu at a point of a widget and picks the entry, also
// from a menu that runs its own event loop.
void pickFromContextMenu(QWidget *w, const QPoint &pos, const QString &entry)
{
    // seen turns true once a popup is found. picked turns true only if an action with the exact
    // entry text was clicked.
    bool picked = false, seen = false;
    QTimer watch;
    // The timer fires inside the menu's own event loop, which sendEvent may enter and not leave
    // until the menu closes. It polls for the active popup.
    QObject::connect(&watch, &QTimer::timeout, &watch, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return;
        watch.stop();
        seen = true;
        for (QAction *a : menu->actions()) {
            if (a->text() == entry) {
                picked = true;
                QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier,
                                  menu->actionGeometry(a).center());
                return;
            }
        }
        // When no action matches, the menu is closed so sendEvent returns. The QVERIFY2 on picked
        // then reports the missing entry.
        menu->close();
    });
    // The timer is started before the event is sent. Once the menu runs its own loop, only the
    // timer can act on it.
    watch.start(10);
    QContextMenuEvent event(QContextMenuEvent::Mouse, pos, w->mapToGlobal(pos));
    QApplication::sendEvent(w, &event);
    QTRY_VERIFY(seen);
    // The test waits until the popup has gone, so the chosen action has finished before the caller
    // goes on.
    QTRY_VERIFY(!QApplication::activePopupWidget());
    QVERIFY2(picked, qPrintable("no menu entry " + entry));
}

QPoint sectionPoint(GridView *g, const QString &column)
{
    const int c = g->dataSet()->fields().indexOf(column);
    // The point is the horizontal middle of the column's header section, 5 px from the top of the
    // header viewport.
    return QPoint(g->header()->sectionViewportPosition(c) + g->header()->sectionSize(c) / 2, 5);
}
} // namespace

class GridAdditionsTest : public QObject
{
    Q_OBJECT
    Clerk m_clerk;
    // Holds the roaming folder and the saved file. Both are removed when the test object is
    // destroyed.
    QTemporaryDir m_home;

    // Closes the program as the user does and starts it again, signed in.
    void restartProgram()
    {
        // The window is closed as a user would close it before the application objects are
        // destroyed and the program is signed into again.
        frmVarnok->close();
        destroyApplicationObjects();
        signIn("gridadditions", 300);
        openRegister();
    }

private slots:
    void initTestCase()
    {
        // Set before the first sign-in, so the layout file the program reads and writes lives
        // under m_home.
        m_clerk.roamingFolder = m_home.filePath("roaming");
        signIn("gridadditions", 300);
        openRegister();
        QVERIFY(shownRows(warranties()) > 100);
        m_clerk.expectNoErrors();
    }

    void cleanup()
    {
        // Clears the find text and the locality filter, which the find test sets, so row counts in
        // later cases are unfiltered.
        warranties()->finder()->setText(QString());
        warranties()->setFilterRowText("client_localitate", QString());
        m_clerk.errors.clear();
    }

    // "iasi" finds "Iași" whatever the case, with the filter row as well.
    void theFindBarIgnoresCaseAndDiacriticsAndAppliesWithTheFilterRow()
    {
        GridView *g = warranties();
        clickCell(g, 0, "client_telefon");
        pressKey(Qt::Key_Escape);
        pressKey(Qt::Key_F, Qt::ControlModifier);
        QVERIFY(g->finder()->bar()->isVisible());
        QVERIFY(g->finder()->bar()->editor()->hasFocus());
        typeText("iAsI");
        const int inIasi = value("select count(*) from e_garantii where client_localitate = 'Iași'").toInt();
        QVERIFY(inIasi > 0);
        const int shown = shownRows(g);
        // Find matches any visible column, so at least every Iași row is shown. The count must
        // also be below the table total, so find hides rows.
        QVERIFY(shown >= inIasi && shown < value("select count(*) from e_garantii").toInt());
        QCOMPARE(panelCount(g), shown);
        // Every row left holds the text in a column it shows.
        for (int o = 0; o < shown; ++o) {
            bool hit = false;
            // Each shown row must contain "iasi" in some visible column once foldForFind has been
            // applied to the cell text.
            for (const GridColumn &c : g->visibleColumns())
                hit = hit || foldForFind(cellText(g, o, g->dataSet()->fields().at(c.modelColumn).name)).contains("iasi");
            QVERIFY2(hit, qPrintable(cellText(g, o, "articol")));
        }
        // The current row is one of them.
        QVERIFY(currentOrdinal(g) >= 0);
        // With the filter row added, the shown count must equal the Iași count exactly. This shows
        // both act together.
        typeFilter(g, "client_localitate", "Ia_i");
        QCOMPARE(shownRows(g), inIasi);
        QCOMPARE(panelCount(g), inIasi);
        // Escape in the bar clears the find; the filter row stays.
        g->finder()->bar()->editor()->setFocus();
        pressKey(Qt::Key_Escape);
        QVERIFY(!g->finder()->bar()->isVisible());
        QCOMPARE(shownRows(g), inIasi);
        m_clerk.expectNoErrors();
    }

    void twoSelectedRowsAreCopiedInBothFormats()
    {
        GridView *g = warranties();
        clickCell(g, 2, "client_telefon");
        pressKey(Qt::Key_Escape);
        const int current = g->dataSet()->currentRow();
        QTreeView *view = g->view();
        auto rowPoint = [&](int ordinal) {
            PresentationModel *m = g->presentationModel();
            // Maps the ordinal to its source row and the client_tara column, and scrolls the row
            // into view so its rectangle is on screen.
            const QModelIndex i = m->indexOfSourceRow(m->sourceRowAt(ordinal),
                                                      g->dataSet()->fields().indexOf("client_tara"));
            view->scrollTo(i);
            return view->visualRect(i).center();
        };
        // Ctrl clicks on two other rows and off the current one.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ControlModifier, rowPoint(4));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ControlModifier, rowPoint(6));
        QCOMPARE(g->dataSet()->currentRow(), current); // the navigator's row did not move
        // Ctrl-clicking the current row takes it out of the selection. The current row then moves
        // to ordinal 4.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ControlModifier, rowPoint(2));
        // Out of the highlight, the current row moved to the nearest highlighted one.
        QCOMPARE(currentOrdinal(g), 4);
        pressKey(Qt::Key_C, Qt::ControlModifier);
        const QMimeData *mime = QApplication::clipboard()->mimeData();
        const QStringList lines = mime->text().split('\n', Qt::SkipEmptyParts);
        // One header line plus the two selected rows give three lines. The former current row at
        // ordinal 2 is not copied.
        QCOMPARE(lines.size(), 3);
        QStringList headers;
        for (const GridColumn &c : g->visibleColumns())
            headers << c.header;
        QCOMPARE(lines[0], headers.join('\t'));
        for (int i : {1, 2}) {
            const int ordinal = i == 1 ? 4 : 6;
            const QStringList cells = lines[i].split('\t');
            QCOMPARE(cells.size(), headers.size());
            QCOMPARE(cells[headers.indexOf("articol")], cellText(g, ordinal, "articol"));
            QCOMPARE(cells[headers.indexOf("data_garantie")], cellText(g, ordinal, "data_garantie"));
            // A check box in words.
            const Value legal = g->dataSet()->value(g->presentationModel()->sourceRowAt(ordinal),
                                                    g->dataSet()->fields().indexOf("este_pers_juridica"));
            // The este_pers_juridica column is written as "Da" or "Nu", or empty when the value is
            // null.
            QCOMPARE(cells[headers.indexOf("este_pers_juridica")],
                     legal.isNull() ? QString() : legal.toBool() ? QString("Da") : QString("Nu"));
            QVERIFY(mime->html().contains("<td>" + cellText(g, ordinal, "articol").toHtmlEscaped() + "</td>"));
        }
        QVERIFY(mime->html().contains("<th>client_localitate</th>"));
        // The HTML copy must not contain the deselected row's articol.
        QVERIFY(!mime->html().contains("<td>" + cellText(g, 2, "articol").toHtmlEscaped() + "</td>"));
        m_clerk.expectNoErrors();
    }

    // At the widths the register was laid out with, no caption is cut short.
    void headersAndGroupChipsFitTheirText()
    {
        for (GridView *g : {frmVarnok->cxGrid1, frmVarnok->cxGrid2, frmVarnok->cxGrid3, frmVarnok->cxGrid4}) {
            const QFontMetrics fm(g->header()->font());
            for (const GridColumn &c : g->visibleColumns())
                QVERIFY2(fm.horizontalAdvance(c.header) <= c.width - 8,
                         qPrintable(QStringLiteral("%1: %2 px of text in %3 px")
                                        .arg(c.header)
                                        .arg(fm.horizontalAdvance(c.header))
                                        .arg(c.width)));
        }
        GridView *g = warranties();
        g->grouping()->groupBy({"client_data_livrare", "client_strada_nr"});
        const QFontMetrics chip(g->groupByBox()->itemFont());
        for (int level : {0, 1}) {
            const QString caption = g->grouping()->groupedColumns()[level];
            // Each group chip must be at least 12 px wider than its column name.
            QVERIFY(g->groupByBox()->itemGeometry(level).width() >= chip.horizontalAdvance(caption) + 12);
        }
        // Grouping is cleared so later cases see the grid ungrouped.
        g->grouping()->groupBy({});
    }

    void aDocumentIsSavedAsAFileByteForByte()
    {
        const QString articol = value("select articol from e_garantii_doc order by articol limit 1");
        const int o = ordinalOf(warranties(), "articol", articol);
        QVERIFY(o >= 0);
        clickCell(warranties(), o, "client_telefon");
        pressKey(Qt::Key_Escape);
        QVERIFY(shownRows(documents()) > 0);
        const QString name = cellText(documents(), 0, "nume_doc");
        // The stored content is read as hex so the saved file can be compared byte for byte via
        // toHex.
        const QString stored = value("select encode(continut_doc, 'hex') from e_garantii_doc where articol = "
                                     + sqlText(articol) + " and nume_doc = " + sqlText(name)
                                     + " order by data_ins desc limit 1");
        QVERIFY(!stored.isEmpty());
        // The clerk hands this path to the save dialog. proposedSave records the name the program
        // offered.
        m_clerk.fileToSave = m_home.filePath("saved.bin");
        QTreeView *view = documents()->view();
        const QModelIndex first = documents()->presentationModel()->index(0, documents()->dataSet()->fields().indexOf("obs"));
        pickFromContextMenu(view->viewport(), view->visualRect(first).center(), QString::fromUtf8("Salveaza ca…"));
        m_clerk.expectNoErrors();
        // The offered file name is the document name, a dot and the stored extension.
        QCOMPARE(QFileInfo(m_clerk.proposedSave).fileName(),
                 name + "." + cellText(documents(), 0, "extensie_doc"));
        QFile saved(m_clerk.fileToSave);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll().toHex(), stored.toLatin1());
        saved.close();

        // Saving over a file asks first; Cancel leaves the file alone.
        QVERIFY(saved.open(QIODevice::WriteOnly | QIODevice::Truncate));
        saved.write("mine");
        saved.close();
        // With a file already at the path, the declined overwrite question must leave "mine" in
        // it. A second save, answered yes, must write the stored bytes.
        m_clerk.answer = false;
        pickFromContextMenu(view->viewport(), view->visualRect(first).center(), QString::fromUtf8("Salveaza ca…"));
        m_clerk.answer = true;
        QCOMPARE(m_clerk.questions.last(),
                 QString("Fisierul \"%1\" exista deja. Il inlocuiti?").arg(QDir::toNativeSeparators(m_clerk.fileToSave)));
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), QByteArray("mine"));
        saved.close();
        pickFromContextMenu(view->viewport(), view->visualRect(first).center(), QString::fromUtf8("Salveaza ca…"));
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll().toHex(), stored.toLatin1());
        m_clerk.expectNoErrors();
    }

    // Changed, the program closed and started again: the layout is back;
    // "Revino la aranjarea initiala" brings the designed one.
    void theLayoutComesBackAfterARestart()
    {
        GridView *g = warranties();
        // The designed arrangement is captured first so the menu's reset can be checked against it
        // after the restart.
        const GridLayoutState designed = g->arrangement()->state();
        g->header()->resizeSection(g->dataSet()->fields().indexOf("client_email"), 321);
        pickFromContextMenu(g->header()->viewport(), sectionPoint(g, "client_tara"),
                            "Ascunde coloana \"client_tara\"");
        QHeaderView *h = g->header();
        h->moveSection(h->visualIndex(g->dataSet()->fields().indexOf("client_localitate")), 0);
        QCoreApplication::processEvents();
        g->grouping()->groupBy({"scop_achizitie"});
        const GridLayoutState made = g->arrangement()->state();
        // The width, hidden column, moved column and grouping must together make the state differ
        // from the designed one.
        QVERIFY(made != designed);
        restartProgram();
        g = warranties();
        // After the restart the whole saved state must come back, including the moved first column
        // and the grouping.
        QCOMPARE(g->arrangement()->state(), made);
        QCOMPARE(g->visibleColumns().first().header, QString("client_localitate"));
        QCOMPARE(g->grouping()->groupedColumns(), QStringList{"scop_achizitie"});
        pickFromContextMenu(g->header()->viewport(), sectionPoint(g, "articol"),
                            "Revino la aranjarea initiala");
        QCOMPARE(g->arrangement()->state(), designed);
        m_clerk.expectNoErrors();
    }

    void aCorruptLayoutFileIsIgnored()
    {
        const GridLayoutState designed = warranties()->arrangement()->state();
        frmVarnok->close();
        QFile file(QDir(m_clerk.roamingFolder).filePath("VarnokLayout.json"));
        QVERIFY(file.exists());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The JSON is cut off inside a column entry, so the file cannot be parsed.
        file.write("{\"users\":{\"demo\":{\"cxGrid1\":{\"columns\":[{\"name\":\"articol\",\"wid");
        file.close();
        restartProgram();
        // The unreadable file must leave the designed arrangement in place, with no error shown to
        // the user.
        QCOMPARE(warranties()->arrangement()->state(), designed);
        m_clerk.expectNoErrors();
    }

    void cleanupTestCase()
    {
        destroyApplicationObjects();
    }
};

int main(int argc, char **argv)
{
    // The application object is constructed before the test object so the test can create widgets.
    VarnokApplication app(argc, argv);
    GridAdditionsTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_gridadditions.moc"
