/*
 * Qt Test cases that drive a shown GridView over the fixture's six-row DataSet through its filter
 * row, builder conditions, header sorting, grouping, group-by box drops, navigator, cell editors
 * and style sheets. Before each test, init builds a RecordingDesktop, the data set and the grid
 * over it. The desktop records each question and error and supplies the answer to questions. Most
 * checks read the PresentationModel, which maps presented or grouped rows back to data set rows,
 * so results are compared as names in presented order.
 */
#include "gridfixture.h"

#include "data/datasetmodel.h"
#include "data/error.h"
#include "grid/buttonedit.h"
#include "grid/dateedit.h"
#include "grid/filterbuilderdialog.h"
#include "grid/filterheader.h"
#include "grid/groupbybox.h"
#include "grid/gridview.h"
#include "grid/grouping.h"
#include "grid/navigator.h"
#include "grid/presentationmodel.h"
#include "grid/stylesheets.h"
#include "grid/typeddate.h"

#include <QAbstractItemModelTester>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QAbstractItemView>
#include <QDateEdit>
#include <QDateTimeEdit>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>
#include <QTreeView>
#include <QtTest>

// QTEST_MAIN runs the private slots in declaration order, calling init before and cleanup after
// each one, so every test starts from unedited fixture rows and a fresh grid.
class TestGridView : public QObject
{
    Q_OBJECT
private slots:
    // Waits for exposure because later tests click at positions computed from header sections and
    // visual rects, which only have real geometry once the window is shown.
    void init();
    // The grid was handed a raw pointer to the data set, so it is destroyed first, before the data
    // set it refers to.
    void cleanup();

    void modelsKeepTheirContractThroughEveryChange();
    void filterRowKeepsMatchingRows_data();
    void filterRowKeepsMatchingRows();
    void filterRowCaptionShowsOnlyWithoutConditions();
    void dateFilterComparesTheShownText();
    void builderConditionsCombineWithTheFilterRow();
    void sortingByHeaderClicks();
    void groupingByOneAndTwoColumnsAndBack();
    void openGroupsStayOpenByTheirValues_data();
    void openGroupsStayOpenByTheirValues();
    void ungroupFromTheGroupByBoxMenu();
    void headersDropOnTheBoxAndBack();
    void filterBuilderDialogReadsItsLines();
    void navigatorStatesAndPosition();
    void navigatorOnReadOnlyAndEmptyDataSets();
    void deleteAsksFirst_data();
    void deleteAsksFirst();
    void currentRowFollowsBothWays();
    void movingToAnotherRowPostsTheEdit();
    void failedPostKeepsTheRow();
    void newRowStaysVisibleUntilPosted();
    void bookmarksReturnToTheRow();
    void aGroupRowOffersNothingToDeleteOrEdit();
    void styleSheetColoursReachTheRows();

private:
    // Walks only data rows (presentedRowCount leaves group captions out) in presented order,
    // mapping each to its source row and reading column 0, the name; grouped by town this yields
    // Elena, Florin, Ana, Dan, Bogdan, Carmen.
    QStringList presentedNames() const;
    // Maps a data set row and column name to the presentation model's index for that cell.
    QModelIndex cell(int sourceRow, const QString &column) const;
    // Clicks the cell through the fixture; tests rely on this making the row current and opening
    // the cell's editor.
    void openEditor(int sourceRow, const QString &column);
    // Returns the grid's open cell editor; callers qobject_cast it and verify the result before
    // typing into it.
    QWidget *editor() const;

    std::unique_ptr<RecordingDesktop> m_desktop;
    std::unique_ptr<DataSet> m_ds;
    std::unique_ptr<GridView> m_grid;
};

void TestGridView::init()
{
    m_desktop = std::make_unique<RecordingDesktop>();
    m_ds = makeDataSet();
    m_grid = makeShownGrid(m_ds.get());
    QVERIFY(QTest::qWaitForWindowExposed(m_grid.get()));
}

void TestGridView::cleanup()
{
    m_grid.reset();
    m_ds.reset();
    m_desktop.reset();
}

QStringList TestGridView::presentedNames() const
{
    QStringList names;
    PresentationModel *m = m_grid->presentationModel();
    for (int i = 0; i < m->presentedRowCount(); ++i)
        names << m_ds->value(m->sourceRowAt(i), 0).toString();
    return names;
}

QModelIndex TestGridView::cell(int sourceRow, const QString &column) const
{
    return gridCell(*m_grid, sourceRow, column);
}

void TestGridView::openEditor(int sourceRow, const QString &column)
{
    clickCell(*m_grid, sourceRow, column);
}

QWidget *TestGridView::editor() const
{
    return openCellEditor(*m_grid);
}

// QAbstractItemModelTester in QtTest mode fails the test on any inconsistent signal, index or row
// count from either model. The steps mix filtering, sorting, insert and post, two-level grouping
// with open groups, an edit that moves a row to another group, a cancelled append, a removal,
// clearing everything, refresh and reopen. The testers are locals and watch only during this
// function.
void TestGridView::modelsKeepTheirContractThroughEveryChange()
{
    QAbstractItemModelTester sourceTester(m_grid->dataSetModel(),
                                          QAbstractItemModelTester::FailureReportingMode::QtTest);
    QAbstractItemModelTester tester(m_grid->presentationModel(),
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    m_grid->setFilterRowText("town", "cl%");
    m_grid->sortBy("name", Qt::DescendingOrder);
    m_ds->insert();
    m_ds->setValue("name", Value("Zoe"));
    m_ds->post();
    m_grid->grouping()->groupBy({"active", "town"});
    m_grid->grouping()->expandAll();
    m_ds->edit();
    m_ds->setValue("town", Value("Brasov")); // leaves its group when posted
    m_ds->post();
    m_ds->append();
    m_ds->cancel();
    // remove acts on the current row, so one is chosen explicitly after the cancelled append.
    m_ds->moveTo(0);
    m_ds->remove();
    m_grid->setFilterRowText("town", QString());
    m_grid->grouping()->groupBy({});
    m_ds->refresh();
    // Closing and reopening empties and refills both models, covering a full reset under the
    // testers.
    m_ds->close();
    m_ds->open();
}

// With Cluj, Cluj-Napoca, Brasov, Iasi and a null town in the data, CLUJ keeps only the two Cluj
// rows, % keeps every row but Elena's null town, and qty=3 keeps Ana and Florin; the last row
// shows an emptied cell removes only its own column's condition.
void TestGridView::filterRowKeepsMatchingRows_data()
{
    QTest::addColumn<QStringList>("typed"); // "column=text", applied in order
    QTest::addColumn<QStringList>("kept");

    QTest::newRow("equal, case ignored") << QStringList{"town=CLUJ"} << QStringList{"Ana", "Dan"};
    QTest::newRow("prefix is not a match") << QStringList{"town=Clu"} << QStringList{};
    QTest::newRow("percent") << QStringList{"town=clu%"}
                             << QStringList{"Ana", "Bogdan", "Dan"};
    QTest::newRow("underscore") << QStringList{"town=_asi"} << QStringList{"Carmen"};
    QTest::newRow("pattern never keeps nulls") << QStringList{"town=%"}
                                               << QStringList{"Ana", "Bogdan", "Carmen", "Dan",
                                                              "Florin"};
    QTest::newRow("number by its text") << QStringList{"qty=3"} << QStringList{"Ana", "Florin"};
    QTest::newRow("two columns must both hold")
        << QStringList{"town=cluj", "qty=3"} << QStringList{"Ana"};
    QTest::newRow("emptied cell drops its condition")
        << QStringList{"town=cluj", "qty=3", "town="} << QStringList{"Ana", "Florin"};
}

// section splits at the first '=', so the text may itself be empty. The editor is cleared before
// typing so a second entry for the same column replaces the first, and an empty text leaves the
// cell empty. The grid's filterRowText must read back exactly what was typed.
void TestGridView::filterRowKeepsMatchingRows()
{
    QFETCH(QStringList, typed);
    QFETCH(QStringList, kept);
    for (const QString &t : typed) {
        const QString column = t.section('=', 0, 0), text = t.section('=', 1);
        // Typed into the filter row's editor, one key at a time.
        QLineEdit *e = m_grid->header()->filterEditor(m_ds->fields().indexOf(column));
        QVERIFY(e);
        e->clear();
        QTest::keyClicks(e, text);
        QCOMPARE(m_grid->filterRowText(column), text);
    }
    QCOMPARE(presentedNames(), kept);
}

// The caption shows only while no filter-row cell holds text; clearing the name cell brings back
// all six rows.
void TestGridView::filterRowCaptionShowsOnlyWithoutConditions()
{
    QVERIFY(m_grid->header()->isFilterCaptionShown());
    m_grid->setFilterRowText("name", "Ana");
    QVERIFY(!m_grid->header()->isFilterCaptionShown());
    m_grid->setFilterRowText("name", QString());
    QVERIFY(m_grid->header()->isFilterCaptionShown());
    QCOMPARE(presentedNames().size(), 6);
}

// The filter text is built by the model's own displayText, so the test holds whatever the date
// display format is; the match is on that shown text, keeping the two rows sold on that day.
void TestGridView::dateFilterComparesTheShownText()
{
    const QString shown = DataSetModel::displayText(Value(QDate(2024, 1, 5)), FieldKind::Date);
    m_grid->setFilterRowText("sold", shown);
    QCOMPARE(presentedNames(), (QStringList{"Ana", "Dan"}));
}

// The fourth member of a condition joins it to the one before with or when true and with and when
// false. For the second set: Ana (Cluj, qty 3) passes the and-pair, Dan (Cluj, null qty) fails qty
// < 5, Bogdan (Cluj-Napoca) has qty above 5, and Florin is kept only by name = florin.
void TestGridView::builderConditionsCombineWithTheFilterRow()
{
    const int town = m_ds->fields().indexOf("town"), qty = m_ds->fields().indexOf("qty"),
              active = m_ds->fields().indexOf("active");
    // qty > 5 or active is null  ->  Bogdan, Carmen
    m_grid->setFilterConditions({{qty, FilterOp::Greater, "5", false},
                                 {active, FilterOp::IsNull, QString(), true}});
    QCOMPARE(presentedNames(), (QStringList{"Bogdan", "Carmen"}));
    // and the filter row on top
    m_grid->setFilterRowText("town", "iasi");
    QCOMPARE(presentedNames(), (QStringList{"Carmen"}));
    // and binds tighter than or: town like c% and qty < 5, or name = florin
    m_grid->setFilterRowText("town", QString());
    m_grid->setFilterConditions({{town, FilterOp::Like, "c%", false},
                                 {qty, FilterOp::Less, "5", false},
                                 {0, FilterOp::Equal, "florin", true}});
    QCOMPARE(presentedNames(), (QStringList{"Ana", "Florin"}));
    // An operand that is not a number for the integer qty column throws Error, and the conditions
    // set before stay applied, as the unchanged names show.
    const QList<FilterCondition> bad{{qty, FilterOp::Less, "x", false}};
    QVERIFY_THROWS_EXCEPTION(Error, m_grid->setFilterConditions(bad));
    QCOMPARE(presentedNames(), (QStringList{"Ana", "Florin"}));
}

// The click lands at the middle of the qty section, six pixels down inside the header; each click
// toggles the sort direction.
void TestGridView::sortingByHeaderClicks()
{
    QHeaderView *h = m_grid->header();
    const int qty = m_ds->fields().indexOf("qty");
    auto click = [&] {
        const QPoint at(h->sectionViewportPosition(qty) + h->sectionSize(qty) / 2, 6);
        QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, at);
    };
    click();
    // Nulls first, equal values keep the data set's order.
    QCOMPARE(presentedNames(), (QStringList{"Dan", "Elena", "Ana", "Florin", "Carmen", "Bogdan"}));
    // The second click sorts descending; Ana still precedes Florin at equal qty 3.
    click();
    QCOMPARE(presentedNames(), (QStringList{"Bogdan", "Carmen", "Ana", "Florin", "Elena", "Dan"}));
}

// Grouping hides the grouped column's header section and restores it on ungroup. Captions read
// "column: value (count)", with a null value shown empty; top-level row 2 is Cluj holding Ana and
// Dan. With two levels, active's groups come null, false, true, and a caption counts the data rows
// under every level below.
void TestGridView::groupingByOneAndTwoColumnsAndBack()
{
    PresentationModel *m = m_grid->presentationModel();
    const int town = m_ds->fields().indexOf("town");
    m_grid->grouping()->groupBy({"town"});
    QCOMPARE(m_grid->grouping()->groupLevels(), 1);
    QCOMPARE(m_grid->grouping()->groupedColumns(), QStringList{"town"});
    QVERIFY(m_grid->header()->isSectionHidden(town));
    QStringList groups;
    for (int r = 0; r < m->rowCount(); ++r)
        groups << m->index(r, 0).data().toString();
    // Case-blind like the filter; nulls first; each with its row count.
    QCOMPARE(groups, (QStringList{"town: (1)", "town: Brasov (1)", "town: Cluj (2)",
                                  "town: Cluj-Napoca (1)", "town: Iasi (1)"}));
    QCOMPARE(m->rowCount(m->index(2, 0)), 2);
    QCOMPARE(presentedNames(), (QStringList{"Elena", "Florin", "Ana", "Dan", "Bogdan", "Carmen"}));

    m_grid->grouping()->groupBy({"active", "town"});
    QCOMPARE(m_grid->grouping()->groupLevels(), 2);
    const QModelIndex yes = m->index(2, 0); // null, false, true
    QCOMPARE(yes.data().toString(), QString("active: Da (3)")); // rows of every level below
    QCOMPARE(m->rowCount(yes), 2); // Brasov, Cluj
    const QModelIndex cluj = m->index(1, 0, yes);
    QCOMPARE(cluj.data().toString(), QString("town: Cluj (2)"));
    // The leaf rows of the innermost group are data rows, with no children and their own values in
    // column 0.
    QVERIFY(!m->hasChildren(m->index(0, 0, cluj)));
    QCOMPARE(m->index(1, 0, cluj).data(Qt::EditRole).toString(), QString("Dan"));
    m_grid->grouping()->expandAll();
    QVERIFY(m_grid->view()->isExpanded(cluj));

    // The counts follow the filter, and an open group stays open although
    // its caption's count changed.
    m_grid->view()->collapse(m->index(0, 0));
    m_grid->setFilterRowText("name", "%a%"); // all but Florin
    QStringList top;
    for (int r = 0; r < m->rowCount(); ++r)
        top << m->index(r, 0).data().toString();
    QCOMPARE(top, (QStringList{"active: (1)", "active: Nu (2)", "active: Da (2)"}));
    const QModelIndex yesNow = m->index(2, 0);
    // With Florin filtered out, Brasov has no rows and disappears, so Cluj is now the first
    // subgroup of the true group, and it stays expanded although its index changed.
    QCOMPARE(m->index(0, 0, yesNow).data().toString(), QString("town: Cluj (2)"));
    QVERIFY(m_grid->view()->isExpanded(yesNow));
    QVERIFY(m_grid->view()->isExpanded(m->index(0, 0, yesNow)));
    QVERIFY(!m_grid->view()->isExpanded(m->index(0, 0)));
    m_grid->setFilterRowText("name", QString());

    // An empty list ungroups: zero levels, the town section shown again, six flat rows.
    m_grid->grouping()->groupBy({});
    QCOMPARE(m_grid->grouping()->groupLevels(), 0);
    QVERIFY(!m_grid->header()->isSectionHidden(town));
    QCOMPARE(m->rowCount(), 6);
    QVERIFY(!m->hasChildren(m->index(0, 0)));
}

// column is the grouped column, emptied is the data set row whose town is set to empty text before
// grouping, and open is the index of the one top-level group left expanded.
void TestGridView::openGroupsStayOpenByTheirValues_data()
{
    QTest::addColumn<QString>("column");
    QTest::addColumn<int>("emptied"); // the row whose town becomes empty text; -1 none
    QTest::addColumn<int>("open");
    // Captions alike, values not: a null and an empty town, and times
    // shown to the second that differ in microseconds.
    QTest::newRow("null and empty text") << "town" << 5 << 1;
    QTest::newRow("times shown alike") << "stamp" << -1 << 2;
    QTest::newRow("case-blind group") << "town" << -1 << 2;
}

// Open state must survive a rebuild by group value, not by caption text or row position. The
// current row is moved into the chosen group first because the grid opens the current row's group
// on its own, which would otherwise leave a second group open. The name sort rebuilds the groups;
// captions are case-folded because a case-blind group takes its caption from its first row, which
// may change with the new order.
void TestGridView::openGroupsStayOpenByTheirValues()
{
    QFETCH(QString, column);
    QFETCH(int, emptied);
    QFETCH(int, open);
    if (emptied >= 0) {
        m_ds->moveTo(emptied);
        m_ds->edit();
        m_ds->setValue("town", Value(QStringLiteral("")));
        m_ds->post();
    }
    m_grid->grouping()->groupBy({column});
    PresentationModel *m = m_grid->presentationModel();
    // More than open + 1 groups are needed so the open group is never the last one.
    QVERIFY(m->rowCount() > open + 1);
    // A case-blind group is captioned by its first row's text.
    auto captions = [&] {
        QStringList out;
        for (int g = 0; g < m->rowCount(); ++g)
            out << m->index(g, 0).data(Qt::EditRole).toString().toCaseFolded();
        return out;
    };
    const QStringList before = captions();
    // The current row in the open group: the grid opens the current row's group anyway.
    m_ds->moveTo(m->sourceRow(m->index(0, 0, m->index(open, 0))));
    for (int g = 0; g < m->rowCount(); ++g)
        m_grid->view()->setExpanded(m->index(g, 0), g == open);
    // Rebuilt for a new order; the groups come back in their places.
    m_grid->sortBy("name", Qt::DescendingOrder);
    QCOMPARE(captions(), before);
    for (int g = 0; g < m->rowCount(); ++g)
        QCOMPARE(m_grid->view()->isExpanded(m->index(g, 0)), g == open);
}

// The menu is created with no parent, so the unique_ptr owns it. Triggering its first action for
// the town column removes only that level, leaving active as the single grouped column in both the
// grouping and the box.
void TestGridView::ungroupFromTheGroupByBoxMenu()
{
    m_grid->grouping()->groupBy({"town", "active"});
    std::unique_ptr<QMenu> menu(
        m_grid->groupByBox()->createContextMenu(m_ds->fields().indexOf("town"), nullptr));
    QCOMPARE(menu->actions().first()->text(), QString("Degrupeaza"));
    menu->actions().first()->trigger();
    QCOMPARE(m_grid->grouping()->groupedColumns(), QStringList{"active"});
    QCOMPARE(m_grid->groupByBox()->columns(), QList<int>{m_ds->fields().indexOf("active")});
}

namespace {
// Drop handlers, reached without a real drag (QDrag runs its own event loop).
struct BoxDrop : GroupByBox
{
    using GroupByBox::dropEvent;
};
// A using-declaration makes each protected dropEvent public; &HeaderDrop::dropEvent still has the
// type of a FilterHeader member pointer, so it can be called on the grid's own header and box
// objects without a cast.
struct HeaderDrop : FilterHeader
{
    using FilterHeader::dropEvent;
};
} // namespace

// A payload reads owner:kind:column, with the owner being the grid's address as a number, h for a
// header section and g for a box item. Only drops from this grid's header land on the box, and a
// box item dropped on the header ungroups that column. x = 500 drops after the last level; x = 1
// drops before the first.
void TestGridView::headersDropOnTheBoxAndBack()
{
    // The event is ignored first so isAccepted afterwards reflects only whether the handler
    // accepted the drop.
    auto dropOn = [](auto *target, auto handler, const QByteArray &payload, const QPoint &at) {
        QMimeData mime;
        mime.setData(FilterHeader::columnMimeType, payload);
        QDropEvent event(at, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        event.ignore();
        (target->*handler)(&event);
        return event.isAccepted();
    };
    // A GroupByBox target goes to the box handler; any other target is taken as the grid's
    // FilterHeader.
    auto drop = [&](QWidget *target, const QByteArray &payload, const QPoint &at) {
        if (auto *box = qobject_cast<GroupByBox *>(target))
            return dropOn(box, &BoxDrop::dropEvent, payload, at);
        return dropOn(static_cast<FilterHeader *>(target), &HeaderDrop::dropEvent, payload, at);
    };
    const QByteArray owner = QByteArray::number(quintptr(m_grid.get()));
    const int town = m_ds->fields().indexOf("town"), active = m_ds->fields().indexOf("active");
    GroupByBox *box = m_grid->groupByBox();
    QVERIFY(drop(box, owner + ":h:" + QByteArray::number(town), QPoint(500, 10)));
    // Dropped left of the first level: becomes the first level.
    QVERIFY(drop(box, owner + ":h:" + QByteArray::number(active), QPoint(1, 10)));
    QCOMPARE(m_grid->grouping()->groupedColumns(), (QStringList{"active", "town"}));
    // Another grid's header, or a box item dropped on the box, changes nothing.
    QVERIFY(!drop(box, "1:h:" + QByteArray::number(0), QPoint(500, 10)));
    QVERIFY(!drop(box, owner + ":g:" + QByteArray::number(0), QPoint(500, 10)));
    QCOMPARE(m_grid->grouping()->groupLevels(), 2);
    QVERIFY(drop(m_grid->header(), owner + ":g:" + QByteArray::number(town),
                 QPoint(5, 5)));
    QCOMPARE(m_grid->grouping()->groupedColumns(), QStringList{"active"});
}

// Each Column is a field index, caption and kind; 6 is qty's field index. Conditions must
// round-trip through setConditions and conditions unchanged. The added fourth line joins by or
// (index 1), selects the second listed column, qty, and finds NotEqual by its item data; in the
// result only Carmen is left out.
void TestGridView::filterBuilderDialogReadsItsLines()
{
    const QList<FilterBuilderDialog::Column> columns{{0, "name", FieldKind::Text},
                                                     {6, "qty", FieldKind::Integer}};
    FilterBuilderDialog dialog(columns);
    const QList<FilterCondition> conditions{{6, FilterOp::GreaterOrEqual, "3", false},
                                            {0, FilterOp::Like, "a%", false},
                                            {0, FilterOp::IsNull, QString(), true}};
    dialog.setConditions(conditions);
    QCOMPARE(dialog.lineCount(), 3);
    QVERIFY(!dialog.operandEdit(2)->isEnabled()); // "is blank" takes no value
    QCOMPARE(dialog.conditions(), conditions);
    dialog.addLine();
    dialog.joinBox(3)->setCurrentIndex(1);
    dialog.columnBox(3)->setCurrentIndex(1);
    dialog.opBox(3)->setCurrentIndex(dialog.opBox(3)->findData(int(FilterOp::NotEqual)));
    QTest::keyClicks(dialog.operandEdit(3), "7");
    QCOMPARE(dialog.conditions().last(), (FilterCondition{6, FilterOp::NotEqual, "7", true}));
    // The grid applies what the dialog returns.
    m_grid->setFilterConditions(dialog.conditions());
    // (qty >= 3 and name like a%) or name is blank or qty <> 7; a null qty is not 7.
    QCOMPARE(presentedNames(), (QStringList{"Ana", "Bogdan", "Dan", "Elena", "Florin"}));
}

// Starting on the first of six rows, moves backwards are disabled, and Post and Cancel are enabled
// only while in Edit or Insert. Inserting from the last row gives position 6 of 7. After the
// filter and the descending name sort, only Dan then Ana are presented; moving to the hidden new
// row makes the first presented row current, so positions count presented rows.
void TestGridView::navigatorStatesAndPosition()
{
    Navigator *nav = m_grid->navigator();
    auto enabled = [&](Navigator::Button b) { return nav->button(b)->isEnabled(); };
    QCOMPARE(nav->button(Navigator::Filter)->toolTip(), QString("Filter data"));
    QCOMPARE(nav->positionText(), QString("1 of 6"));
    QVERIFY(!enabled(Navigator::First) && !enabled(Navigator::Prior)
            && !enabled(Navigator::PriorPage));
    QVERIFY(enabled(Navigator::Next) && enabled(Navigator::Last) && enabled(Navigator::NextPage));
    QVERIFY(!enabled(Navigator::Post) && !enabled(Navigator::Cancel) && enabled(Navigator::Edit));

    nav->button(Navigator::Next)->click();
    QCOMPARE(m_ds->currentRow(), 1);
    QCOMPARE(nav->positionText(), QString("2 of 6"));
    QVERIFY(enabled(Navigator::First) && enabled(Navigator::Next));

    nav->button(Navigator::Last)->click();
    QCOMPARE(nav->positionText(), QString("6 of 6"));
    QVERIFY(!enabled(Navigator::Next) && !enabled(Navigator::Last) && enabled(Navigator::Prior));

    nav->button(Navigator::Edit)->click();
    QVERIFY(m_ds->state() == DataSet::State::Edit);
    QVERIFY(enabled(Navigator::Post) && enabled(Navigator::Cancel) && !enabled(Navigator::Edit));
    nav->button(Navigator::Cancel)->click();
    QVERIFY(m_ds->state() == DataSet::State::Browse);
    QVERIFY(!enabled(Navigator::Post) && !enabled(Navigator::Cancel));

    nav->button(Navigator::Insert)->click();
    QVERIFY(m_ds->state() == DataSet::State::Insert);
    QVERIFY(enabled(Navigator::Post) && enabled(Navigator::Cancel));
    QCOMPARE(nav->positionText(), QString("6 of 7"));
    m_ds->setValue("name", Value("Zoe"));
    nav->button(Navigator::Post)->click();
    QVERIFY(m_ds->state() == DataSet::State::Browse);

    // Positions count the presented rows in their presented order.
    m_grid->setFilterRowText("town", "cluj");
    m_grid->sortBy("name", Qt::DescendingOrder);
    m_ds->moveTo(m_ds->rowCount() - 1);
    // A row the filter hides cannot be current: the first one in sight is.
    QCOMPARE(nav->positionText(), QString("1 of 2"));
    nav->button(Navigator::First)->click();
    QCOMPARE(m_ds->value("name").toString(), QString("Dan"));
    QCOMPARE(nav->positionText(), QString("1 of 2"));
    nav->button(Navigator::Next)->click();
    QCOMPARE(m_ds->value("name").toString(), QString("Ana"));
    QVERIFY(!enabled(Navigator::Next));
}

// Once read-only and reopened, Insert, Delete and Edit are disabled and cells lose the editable
// flag; hint(b) names the failing button in the message. On an open data set with no rows, moves,
// Delete and Post are disabled while Insert stays enabled.
void TestGridView::navigatorOnReadOnlyAndEmptyDataSets()
{
    Navigator *nav = m_grid->navigator();
    m_ds->setReadOnly(true);
    m_ds->close();
    m_ds->open();
    for (auto b : {Navigator::Insert, Navigator::Delete, Navigator::Edit})
        QVERIFY2(!nav->button(b)->isEnabled(), qPrintable(Navigator::hint(b)));
    QVERIFY(!(m_grid->presentationModel()->flags(cell(0, "name")) & Qt::ItemIsEditable));

    DataSet empty(nullptr, QString());
    empty.setFields({{"name", FieldKind::Text, 10}});
    empty.open();
    m_grid->setDataSet(&empty);
    QCOMPARE(nav->positionText(), QString("0 of 0"));
    for (auto b : {Navigator::First, Navigator::Prior, Navigator::Next, Navigator::Last,
                   Navigator::Delete, Navigator::Post})
        QVERIFY2(!nav->button(b)->isEnabled(), qPrintable(Navigator::hint(b)));
    QVERIFY(nav->button(Navigator::Insert)->isEnabled());
    // The grid is detached before the local data set goes out of scope, so it is not left pointing
    // at a destroyed object.
    m_grid->setDataSet(nullptr);
}

// answer is what the desktop replies; selected is the last row of a shift-click range starting at
// row 1, so 3 deletes Bogdan, Carmen and Dan; question is the single text expected to be asked.
void TestGridView::deleteAsksFirst_data()
{
    QTest::addColumn<bool>("answer");
    QTest::addColumn<int>("selected");
    QTest::addColumn<QString>("question");
    QTest::addColumn<QStringList>("left");
    const QStringList all{"Ana", "Bogdan", "Carmen", "Dan", "Elena", "Florin"};
    QTest::newRow("one, OK") << true << 1 << "Delete record?"
                             << QStringList{"Ana", "Carmen", "Dan", "Elena", "Florin"};
    QTest::newRow("one, Cancel") << false << 1 << "Delete record?" << all;
    QTest::newRow("several, OK") << true << 3 << "Delete all selected records?"
                                 << QStringList{"Ana", "Elena", "Florin"};
    QTest::newRow("several, Cancel") << false << 3 << "Delete all selected records?" << all;
}

// Exactly one question is asked whatever the answer, a Cancel leaves all six rows, and no error is
// reported either way.
void TestGridView::deleteAsksFirst()
{
    QFETCH(bool, answer);
    QFETCH(int, selected);
    QFETCH(QString, question);
    QFETCH(QStringList, left);
    m_desktop->answer = answer;
    QTreeView *view = m_grid->view();
    openEditor(1, "name");
    if (selected > 1) {
        const QModelIndex last = cell(selected, "name");
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ShiftModifier,
                          view->visualRect(last).center());
    }
    m_grid->navigator()->button(Navigator::Delete)->click();
    QCOMPARE(m_desktop->questions, QStringList{question});
    QCOMPARE(presentedNames(), left);
    QVERIFY(m_desktop->errors.isEmpty());
}

// After sorting, presented and source rows differ, so the view's current index is mapped back to
// check it names source row 2 and that its presented row is selected. A click moves the data set
// the other way. Once grouped, moving to row 1 must expand its group so the current index is valid
// and visible.
void TestGridView::currentRowFollowsBothWays()
{
    m_grid->sortBy("name", Qt::DescendingOrder);
    m_ds->moveTo(2);
    QCOMPARE(m_grid->presentationModel()->sourceRow(m_grid->view()->currentIndex()), 2);
    QVERIFY(m_grid->view()->selectionModel()->isRowSelected(m_grid->view()->currentIndex().row(),
                                                             {}));
    openEditor(4, "town");
    QCOMPARE(m_ds->currentRow(), 4);
    // Grouped: the data set's move opens the row's group.
    m_grid->grouping()->groupBy({"town"});
    m_ds->moveTo(1);
    QVERIFY(m_grid->view()->currentIndex().isValid());
    QVERIFY(m_grid->view()->isExpanded(m_grid->view()->currentIndex().parent()));
    QCOMPARE(m_grid->presentationModel()->sourceRow(m_grid->view()->currentIndex()), 1);
}

// Opening an editor leaves the data set browsing; typing edits the row, and clicking a cell in
// another row posts it, so row 0's town (column 1) holds the text and no error was shown.
void TestGridView::movingToAnotherRowPostsTheEdit()
{
    openEditor(0, "town");
    auto *e = qobject_cast<QLineEdit *>(editor());
    QVERIFY(e);
    QVERIFY(m_ds->state() == DataSet::State::Browse); // opening an editor edits nothing
    e->selectAll();
    QTest::keyClicks(e, "Turda");
    openEditor(2, "town");
    QCOMPARE(m_ds->currentRow(), 2);
    QVERIFY(m_ds->state() == DataSet::State::Browse);
    QCOMPARE(m_ds->value(0, 1).toString(), QString("Turda"));
    QVERIFY(m_desktop->errors.isEmpty());
}

// The grid is detached before m_ds is replaced so it never refers to the destroyed data set;
// makeDataSet(true) builds the variant where name is required. A space typed and deleted leaves
// the name empty through key input. The move to row 3 fails to post: the error is shown, and the
// data set stays on row 0 in Edit. QTRY_COMPARE processes events until the view's current index
// returns to row 0.
void TestGridView::failedPostKeepsTheRow()
{
    m_grid->setDataSet(nullptr);
    m_ds = makeDataSet(true);
    m_grid->setDataSet(m_ds.get());
    openEditor(0, "name");
    auto *e = qobject_cast<QLineEdit *>(editor());
    QVERIFY(e);
    e->clear(); // name is required
    QTest::keyClick(e, Qt::Key_Space);
    QTest::keyClick(e, Qt::Key_Backspace);
    openEditor(3, "name");
    QCOMPARE(m_desktop->errors, QStringList{"Field 'name' must have a value"});
    QCOMPARE(m_ds->currentRow(), 0);
    QVERIFY(m_ds->state() == DataSet::State::Edit);
    QTRY_COMPARE(m_grid->presentationModel()->sourceRow(m_grid->view()->currentIndex()), 0);
}

// The Cluj filter presents Ana and Dan; an inserted row is presented although it matches nothing,
// giving three rows with a valid ordinal. Once posted with town Arad it drops out. A row posted
// with CLUJ matches the case-blind filter and stays.
void TestGridView::newRowStaysVisibleUntilPosted()
{
    m_grid->setFilterRowText("town", "cluj");
    m_ds->moveTo(3);
    m_grid->navigator()->button(Navigator::Insert)->click();
    QCOMPARE(m_grid->presentationModel()->presentedRowCount(), 3);
    QVERIFY(m_grid->presentationModel()->ordinalOf(m_ds->currentRow()) >= 0);
    m_ds->setValue("name", Value("Zoe"));
    m_ds->setValue("town", Value("Arad"));
    m_grid->navigator()->button(Navigator::Post)->click();
    QCOMPARE(presentedNames(), (QStringList{"Ana", "Dan"}));
    // A new row meeting the filter stays.
    m_grid->navigator()->button(Navigator::Insert)->click();
    m_ds->setValue("name", Value("Ion"));
    m_ds->setValue("town", Value("CLUJ"));
    m_grid->navigator()->button(Navigator::Post)->click();
    QCOMPARE(presentedNames().size(), 3);
}

// GotoBookmark stays disabled until a bookmark has been saved.
void TestGridView::bookmarksReturnToTheRow()
{
    Navigator *nav = m_grid->navigator();
    QVERIFY(!nav->button(Navigator::GotoBookmark)->isEnabled());
    m_ds->moveTo(2);
    nav->button(Navigator::SaveBookmark)->click();
    m_ds->moveTo(5);
    nav->button(Navigator::GotoBookmark)->click();
    QCOMPARE(m_ds->currentRow(), 2);
}

// The grid keeps the sheet's address, so it is reset to nullptr before the local sheet is
// destroyed. Data rows 0 and 1 are expected to get different backgrounds, and row 1 a black
// foreground. Once grouped, the first top-level row is a group row with its own background, and
// the sheet also sets the view palette's Base colour.
void TestGridView::styleSheetColoursReachTheRows()
{
    const GridStyleSheet sheet = devExpressStyleSheet();
    QCOMPARE(sheet.caption, QString("DevExpress"));
    QCOMPARE(sheet.header.font->family(), QString("MS Sans Serif"));
    m_grid->setStyleSheetData(&sheet);
    PresentationModel *m = m_grid->presentationModel();
    auto bg = [](const QModelIndex &i) { return i.data(Qt::BackgroundRole).value<QBrush>().color(); };
    QCOMPARE(bg(m->index(0, 0)), QColor("#D9EAF7"));
    QCOMPARE(bg(m->index(1, 3)), QColor("#EAF3FB"));
    QCOMPARE(m->index(1, 3).data(Qt::ForegroundRole).value<QBrush>().color(), QColor(Qt::black));
    m_grid->grouping()->groupBy({"town"});
    QCOMPARE(bg(m->index(0, 0)), QColor("#F1EFE2"));
    QCOMPARE(m_grid->view()->palette().color(QPalette::Base), QColor("#FFFBF0"));
    m_grid->setStyleSheetData(nullptr);
}

// QTEST_MAIN supplies main; the moc include is needed because the Q_OBJECT class is declared in
// this source file, and the slot defined after it still runs since moc reads the declaration.
QTEST_MAIN(TestGridView)
#include "tst_gridview.moc"

void TestGridView::aGroupRowOffersNothingToDeleteOrEdit()
{
    // Florin, row 5, is alone in Brasov, so after expandAll the Brasov group row sits just above
    // it and Up lands on it. On a group row the data set keeps its current row, and Delete and
    // Edit are disabled. Typed letters do not search for a row (Carmen starts with c), and Down
    // returns to Florin with Delete enabled again.
    m_grid->grouping()->groupBy({"town"});
    m_grid->grouping()->expandAll();
    m_ds->moveTo(5); // Florin, alone in Brasov
    QTreeView *view = m_grid->view();
    view->setFocus();
    QTest::keyClick(view, Qt::Key_Up); // onto the Brasov group row
    QVERIFY(m_grid->presentationModel()->isGroupRow(view->currentIndex()));
    QCOMPARE(m_ds->currentRow(), 5); // the data set keeps its row
    Navigator *nav = m_grid->navigator();
    QVERIFY(!nav->button(Navigator::Delete)->isEnabled());
    QVERIFY(!nav->button(Navigator::Edit)->isEnabled());
    // Letters typed there do not jump to a row that starts with them.
    QTest::keyClicks(view, "c");
    QCOMPARE(m_ds->currentRow(), 5);
    QTest::keyClick(view, Qt::Key_Down);
    QCOMPARE(m_grid->presentationModel()->sourceRow(view->currentIndex()), 5);
    QVERIFY(nav->button(Navigator::Delete)->isEnabled());
}
