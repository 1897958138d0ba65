// The grid's find bar, row copying and layouts, on the in-memory fixture.

#include "gridfixture.h"

#include "data/datasetmodel.h"
#include "grid/filterheader.h"
#include "grid/findbar.h"
#include "grid/gridlayout.h"
#include "grid/findcontroller.h"
#include "grid/gridarrangement.h"
#include "grid/gridview.h"
#include "grid/grouping.h"
#include "grid/rowselection.h"
#include "grid/navigator.h"
#include "grid/presentationmodel.h"
#include "grid/textfold.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QMimeData>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeView>
#include <QtTest>

class TestGridExtras : public QObject
{
    Q_OBJECT
    std::unique_ptr<RecordingDesktop> m_desktop;
    std::unique_ptr<DataSet> m_ds;
    std::unique_ptr<GridView> m_grid;

    // Lists the name, field 0, of each presented row in presentation order, mapping each ordinal
    // back to its source row.
    QStringList presentedNames() const
    {
        QStringList names;
        PresentationModel *m = m_grid->presentationModel();
        for (int i = 0; i < m->presentedRowCount(); ++i)
            names << m_ds->value(m->sourceRowAt(i), 0).toString();
        return names;
    }
    // What the find should leave, worked out the slow way from the texts shown.
    QStringList expectedFor(const QString &text) const
    {
        // Folds the needle and each visible column's shown text the same way and keeps a row if
        // any column holds the needle; an empty needle keeps every row. It reads the model's
        // display data, not stored values, so it follows what the grid shows.
        const QString needle = foldForFind(text);
        QStringList names;
        DataSetModel *source = m_grid->dataSetModel();
        for (int r = 0; r < m_ds->rowCount(); ++r) {
            bool hit = needle.isEmpty();
            for (const GridColumn &c : m_grid->visibleColumns())
                hit = hit || foldForFind(source->index(r, c.modelColumn).data().toString()).contains(needle);
            if (hit)
                names << m_ds->value(r, 0).toString();
        }
        return names;
    }
    QRect rowRect(int ordinal) const
    {
        PresentationModel *m = m_grid->presentationModel();
        // The rect of the row's first column gives a point inside that row for the mouse clicks.
        return m_grid->view()->visualRect(m->indexOfSourceRow(m->sourceRowAt(ordinal), 0));
    }
    static void typeInto(QWidget *w, const QString &text)
    {
        for (const QChar c : text) {
            // ASCII characters go through keyClick as keys. Other characters are sent as
            // Key_unknown carrying the text, so the line edit inserts the text itself.
            if (c.unicode() < 0x80) {
                QTest::keyClick(w, char(c.unicode()));
            } else { // as an input method delivers it
                QTest::sendKeyEvent(QTest::Press, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
                QTest::sendKeyEvent(QTest::Release, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
            }
        }
    }
    void typeFind(const QString &text)
    {
        QLineEdit *e = m_grid->finder()->bar()->editor();
        e->selectAll();
        // Backspace on the selected text erases all of it and leaves an empty find.
        if (text.isEmpty())
            QTest::keyClick(e, Qt::Key_Backspace);
        else
            typeInto(e, text);
    }

private slots:
    void init()
    {
        m_desktop = std::make_unique<RecordingDesktop>();
        m_ds = makeDataSet();
        m_grid = makeShownGrid(m_ds.get());
        QVERIFY(QTest::qWaitForWindowExposed(m_grid.get()));
        // The keyboard tests send shortcuts to the view, so the grid is made the active window and
        // the view takes focus.
        QApplication::setActiveWindow(m_grid.get());
        m_grid->view()->setFocus();
    }
    void cleanup()
    {
        m_grid.reset();
        m_ds.reset();
        m_desktop.reset();
    }

    void foldingIgnoresCaseAndDiacritics_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("found"); // start:length, ...
        QTest::newRow("letter case") << "SIBIU" << "sIbiu" << "0:5";
        QTest::newRow("comma below") << "Iași" << "iasi" << "0:4";
        QTest::newRow("cedilla typed for comma") << "Iași" << "IAŞI" << "0:4";
        // Folding makes "s" match both ș letters, at 3 and at 7.
        QTest::newRow("every occurrence") << "Brașov și Țară" << "s" << "3:1,7:1";
        QTest::newRow("breve and circumflex") << "Mănăstirea Râșnov" << "manastirea rasnov" << "0:17";
        // The s is at 2 and its mark at 3, so the match spans 3 characters, mark included, and the
        // letter is never split from its mark.
        QTest::newRow("decomposed mark stays with its letter") << "Ias\u0326i" << "si" << "2:3";
        // "one\nline" starts at 5 and spans 8 characters, the line break matching the typed space.
        QTest::newRow("line break reads as space") << "line one\nline two" << "one line" << "5:8";
        QTest::newRow("not there") << "Cluj" << "x" << "";
    }
    void foldingIgnoresCaseAndDiacritics()
    {
        QFETCH(QString, text);
        QFETCH(QString, typed);
        QFETCH(QString, found);
        QStringList hits;
        // Starts and lengths are positions in the original text, as the decomposed-mark row shows.
        for (const auto &[start, length] : findOccurrences(text, foldForFind(typed)))
            hits << QStringLiteral("%1:%2").arg(start).arg(length);
        QCOMPARE(hits.join(u','), found);
    }

    // Typed key by key, widened again and retyped: each step leaves the
    // rows whose shown text holds the text, and the position panel counts them.
    void findLeavesRowsWhoseShownTextHoldsIt()
    {
        // Row 0's town becomes Iași, so the "iaș" and "IASI" steps test diacritics through the
        // whole grid.
        m_ds->moveTo(0);
        m_ds->edit();
        m_ds->setValue("town", Value(QStringLiteral("Iași")));
        m_ds->post();
        QTest::keyClick(m_grid->view(), Qt::Key_F, Qt::ControlModifier);
        QVERIFY(m_grid->finder()->bar()->isVisible());
        QVERIFY(m_grid->finder()->bar()->editor()->hasFocus());
        const QStringList steps = {"c", "cl", "clu", "cluj", "cluj-", "clu", "", "i", "ia", "iaș",
                                   "IASI", "one line", "2024", "zz"};
        QLineEdit *e = m_grid->finder()->bar()->editor();
        for (const QString &step : steps) {
            // Typing on where the text grows, else typed anew.
            if (step.startsWith(e->text()) && !e->text().isEmpty())
                typeInto(e, step.mid(e->text().size()));
            else
                typeFind(step);
            QCOMPARE(e->text(), step);
            QCOMPARE(presentedNames(), expectedFor(step));
            // The position panel's last word is read as the count of presented rows.
            QCOMPARE(m_grid->navigator()->positionText().section(' ', -1).toInt(),
                     presentedNames().size());
        }
        // These pin the data the steps rely on: two rows for each town and six rows whose shown
        // text holds "one line".
        QCOMPARE(expectedFor("iasi"), (QStringList{"Ana", "Carmen"}));
        QCOMPARE(expectedFor("cluj"), (QStringList{"Bogdan", "Dan"}));
        QCOMPARE(expectedFor("one line").size(), 6);
    }

    void findLooksOnlyAtShownColumnsAndAppliesWithTheFilterRow()
    {
        m_grid->setVisibleColumns({"name", "qty"});
        m_grid->finder()->setText("cluj");
        // With town hidden, "cluj" is in no shown column and no row stays. Showing town again
        // applies the same find without retyping it.
        QCOMPARE(presentedNames(), QStringList());
        m_grid->setVisibleColumns({"name", "town", "qty"});
        QCoreApplication::processEvents();
        QCOMPARE(presentedNames(), (QStringList{"Ana", "Bogdan", "Dan"}));
        m_grid->setFilterRowText("town", "cluj"); // equality, either case
        QCOMPARE(presentedNames(), (QStringList{"Ana", "Dan"}));
        m_grid->finder()->setText("da");
        QCOMPARE(presentedNames(), QStringList{"Dan"});
        // The name is read from the current row, so the data set moved to the only presented row.
        QCOMPARE(m_ds->value("name"), Value("Dan")); // the current row stays in sight
        // Escape clears the find; the filter row stays.
        m_grid->finder()->bar()->editor()->setFocus();
        QTest::keyClick(m_grid->finder()->bar()->editor(), Qt::Key_Escape);
        QVERIFY(!m_grid->finder()->bar()->isVisible());
        QCOMPARE(m_grid->finder()->text(), QString());
        QCOMPARE(presentedNames(), (QStringList{"Ana", "Dan"}));
        // So does the close button.
        m_grid->setFilterRowText("town", QString());
        m_grid->finder()->setText("flo");
        QCOMPARE(presentedNames(), QStringList{"Florin"});
        QTest::mouseClick(m_grid->finder()->bar()->closeButton(), Qt::LeftButton);
        // The close button clears the find, and with the filter row already empty all six rows
        // come back.
        QCOMPARE(presentedNames().size(), 6);
    }

    // A value written after the columns were read is looked at too.
    void anEditedValueIsFoundWhenLookedForAgain()
    {
        m_grid->finder()->setText("cluj");
        QCOMPARE(presentedNames(), (QStringList{"Ana", "Bogdan", "Dan"}));
        m_ds->moveTo(0);
        m_ds->edit();
        m_ds->setValue("town", Value(QStringLiteral("Arad")));
        m_ds->post();
        // The posted edit takes row 0 out of the cluj result at once, and the next two finds see
        // the new text.
        QCOMPARE(presentedNames(), (QStringList{"Bogdan", "Dan"}));
        m_grid->finder()->setText("ara");
        QCOMPARE(presentedNames(), QStringList{"Ana"});
        m_grid->finder()->setText("arad");
        QCOMPARE(presentedNames(), QStringList{"Ana"});
    }

    void copyGivesShownColumnsInOrderForSelectedRows()
    {
        m_grid->setVisibleColumns({"town", "name", "active", "notes", "qty"});
        m_ds->moveTo(1); // Bogdan
        // Ctrl clicks on Carmen and Elena select them; the current row stays.
        for (int ordinal : {2, 4})
            QTest::mouseClick(m_grid->view()->viewport(), Qt::LeftButton, Qt::ControlModifier,
                              rowRect(ordinal).center());
        QCOMPARE(m_ds->currentRow(), 1);
        QTest::mouseClick(m_grid->view()->viewport(), Qt::LeftButton, Qt::ControlModifier,
                          rowRect(1).center()); // the current row out of the selection
        QCOMPARE(m_grid->rowSelection()->selectedSourceRows(), (QList<int>{2, 4}));
        QCOMPARE(m_ds->currentRow(), 2); // the nearest highlighted row
        QTest::keyClick(m_grid->view(), Qt::Key_C, Qt::ControlModifier);
        const QMimeData *mime = QApplication::clipboard()->mimeData();
        QVERIFY(mime);
        // The header holds the shown column names in shown order, then one tab-separated line per
        // selected row in source order. The notes' line break becomes a space, a null cell is
        // empty, and the boolean gives its displayed text.
        QCOMPARE(mime->text(), QString("town\tname\tactive\tnotes\tqty\n"
                                       "Iasi\tCarmen\t\tline one line two\t7\n"
                                       "\tElena\tNu\tline one line two\t1\n"));
        QVERIFY(mime->hasHtml());
        QVERIFY2(mime->html().contains("<tr><th>town</th><th>name</th><th>active</th><th>notes</th>"
                                       "<th>qty</th></tr>"),
                 qPrintable(mime->html()));
        QVERIFY(mime->html().contains("<tr><td></td><td>Elena</td><td>Nu</td>"
                                      "<td>line one line two</td><td>1</td></tr>"));
        // A shift click selects the range from the last Ctrl click; a
        // cleared highlight keeps the current row, which is what is copied.
        QTest::mouseClick(m_grid->view()->viewport(), Qt::LeftButton, Qt::ShiftModifier,
                          rowRect(3).center());
        // The shift click runs from the last Ctrl click, at ordinal 1, to ordinal 3.
        QCOMPARE(m_grid->rowSelection()->selectedSourceRows(), (QList<int>{1, 2, 3}));
        QCOMPARE(m_ds->currentRow(), 2);
        m_grid->view()->selectionModel()->clearSelection();
        // A cleared highlight leaves the current row as the whole selection.
        QCOMPARE(m_grid->rowSelection()->selectedSourceRows(), (QList<int>{2}));
        QTest::keyClick(m_grid->view(), Qt::Key_C, Qt::ControlModifier);
        // Section 1 is the first line after the header, so only the current row was copied.
        QCOMPARE(QApplication::clipboard()->text().section('\n', 1, 1),
                 QString("Iasi\tCarmen\t\tline one line two\t7"));
    }

    void aLayoutComesBackColumnByColumn()
    {
        m_grid->setVisibleColumns({"name", "town", "sold", "qty"});
        m_grid->setColumnWidth("name", 120);
        // The designed state is kept before any change by hand, for restoreDesign to return to.
        m_grid->arrangement()->keepDesign();
        const GridLayoutState designed = m_grid->arrangement()->state();
        // The user's hand: a column moved, one resized, one hidden, a grouping.
        QHeaderView *h = m_grid->header();
        const int qty = m_ds->fields().indexOf("qty");
        // Header logical indices are field indices here; moving qty's section to visual 0 puts it
        // first.
        h->moveSection(h->visualIndex(qty), 0);
        h->resizeSection(m_ds->fields().indexOf("town"), 211);
        m_grid->arrangement()->hideColumn("sold");
        m_grid->grouping()->groupBy({"active"});
        QCoreApplication::processEvents();
        GridLayoutState made = m_grid->arrangement()->state();
        QCOMPARE(made.grouped, QStringList{"active"});
        QCOMPARE(made.columns.first().name, QString("qty"));

        QTemporaryDir dir;
        const QString path = dir.filePath("roaming/VarnokLayout.json");
        // Two users share one file, and writing the second keeps the first's entry, as both reads
        // show.
        writeGridLayouts(path, "ana", {{"g", made}});
        writeGridLayouts(path, "dan", {{"g", designed}});
        QCOMPARE(readGridLayouts(path, "ana").value("g"), made); // the other user's kept
        QCOMPARE(readGridLayouts(path, "dan").value("g"), designed);

        // Another grid of the same design takes it; a column this version
        // does not have is passed over, the others still apply.
        GridLayoutState older = made;
        // A column name this grid lacks, inserted at position 1; applying it must skip that column
        // and still give the made state.
        older.columns.insert(1, {"removed_column", 80, true});
        GridView other;
        other.setDataSet(m_ds.get());
        other.setVisibleColumns({"name", "town", "sold", "qty"});
        other.setColumnWidth("name", 120);
        other.arrangement()->applyState(older);
        QCOMPARE(other.arrangement()->state(), made);
        other.arrangement()->restoreDesign();
        QCOMPARE(other.arrangement()->state(), designed);
        // restoreDesign also drops the grouping.
        QCOMPARE(other.grouping()->groupedColumns(), QStringList());
    }

    void aCorruptOrForeignLayoutFileGivesNoLayout_data()
    {
        QTest::addColumn<QByteArray>("content");
        // Each content fails in its own way: JSON cut short, bytes that are not JSON, an array at
        // the top, users of the wrong type, and fields of the wrong types.
        QTest::newRow("cut short") << QByteArray("{\"users\":{\"ana\":{\"g\":{\"columns\":[{\"na");
        QTest::newRow("not json") << QByteArray("\xff\xfe garbage");
        QTest::newRow("an array") << QByteArray("[1,2,3]");
        QTest::newRow("users not an object") << QByteArray("{\"users\":\"ana\"}");
        QTest::newRow("wrong types") << QByteArray(
            "{\"users\":{\"ana\":{\"g\":{\"columns\":[{\"name\":3,\"width\":\"x\",\"visible\":1}],\"groupedBy\":7}}}}");
    }
    void aCorruptOrForeignLayoutFileGivesNoLayout()
    {
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        const QString path = dir.filePath("VarnokLayout.json");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
        f.close();
        const auto layouts = readGridLayouts(path, "ana");
        // Either the user has no entry or the "g" state read back is empty.
        QVERIFY(layouts.isEmpty() || layouts.value("g").isEmpty());
        // Applying what was read changes nothing.
        const GridLayoutState before = m_grid->arrangement()->state();
        m_grid->arrangement()->applyState(layouts.value("g"));
        // Applying the empty state leaves the arrangement as it was.
        QCOMPARE(m_grid->arrangement()->state(), before);
        // Saving replaces the unreadable file.
        writeGridLayouts(path, "ana", {{"g", before}});
        QCOMPARE(readGridLayouts(path, "ana").value("g"), before);
    }
};

QTEST_MAIN(TestGridExtras)
#include "tst_gridextras.moc"
