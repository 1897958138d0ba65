/*
 * Opens the grid's cell editors on the fixture's rows and drives them with QTest key and mouse
 * events. The checks cover which editor class each field kind gets and what confirming, picking,
 * clearing or refusing leaves in the DataSet. init builds a fresh desktop, data set and shown grid
 * before each test function, and cleanup destroys them in the reverse order, so no test sees
 * another's edits. A test first calls openEditor, which clicks the cell, and then reads the open
 * widget through editor(). Refused input is checked through the errors list the desktop records.
 */
#include "gridfixture.h"

#include "data/datasetmodel.h"
#include "grid/buttonedit.h"
#include "grid/dateedit.h"
#include "grid/gridview.h"
#include "grid/presentationmodel.h"
#include "grid/typeddate.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QDateEdit>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QToolButton>
#include <QTreeView>
#include <QtTest>

// The grid's cell editors on the fixture's rows: which editor each kind
// gets, what typing, picking and clearing store, and the owner's buttons.
class TestCellEditors : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void enterMovesToTheNextCell();
    void editorChosenForEachKind_data();
    void editorChosenForEachKind();
    void readOnlyColumnsDoNotEdit();
    void unchangedTimestampKeepsMicroseconds();
    void typedDatesAreReadWhole_data();
    void typedDatesAreReadWhole();
    void anEmptyDateCellStaysNullUntilTypedOrPicked();
    void aRefusedDateIsSaidOnceAndNothingIsStored();
    void clearingADateEmptiesIt();
    void comboCompletesAndKeepsUnlistedValues();
    void ellipsisAndBytesButtonsRunTheOwnersHandlers();

private:
    // Maps a source row and a column name to the grid's index through the fixture, so the view's
    // current index can be compared against it.
    QModelIndex cell(int sourceRow, const QString &column) const
    {
        return gridCell(*m_grid, sourceRow, column);
    }
    void openEditor(int sourceRow, const QString &column) { clickCell(*m_grid, sourceRow, column); }
    // Null when the clicked cell opened no editor; the read-only test relies on that.
    QWidget *editor() const { return openCellEditor(*m_grid); }

    // Declared first and reset last in cleanup, so the desktop outlives the grid and the data set
    // in every test.
    std::unique_ptr<RecordingDesktop> m_desktop;
    std::unique_ptr<DataSet> m_ds;
    std::unique_ptr<GridView> m_grid;
};

void TestCellEditors::init()
{
    m_desktop = std::make_unique<RecordingDesktop>();
    m_ds = makeDataSet();
    m_grid = makeShownGrid(m_ds.get());
    // Key clicks go to real widgets, so each test waits until the grid is exposed.
    QVERIFY(QTest::qWaitForWindowExposed(m_grid.get()));
}

void TestCellEditors::cleanup()
{
    // The grid goes before the data set it was given, and the desktop goes last: the reverse of
    // init.
    m_grid.reset();
    m_ds.reset();
    m_desktop.reset();
}

void TestCellEditors::enterMovesToTheNextCell()
{
    // With only these three columns, name's next cell is town, and town is the last column, which
    // the second Enter depends on.
    m_grid->setVisibleColumns({"qty", "name", "town"});
    openEditor(0, "name");
    auto *e = qobject_cast<QLineEdit *>(editor());
    QVERIFY(e);
    e->selectAll();
    QTest::keyClicks(e, "Anca");
    QTest::keyClick(e, Qt::Key_Return);
    QCOMPARE(m_grid->view()->currentIndex(), cell(0, "town"));
    // Field 0 of row 0 holds the typed text once Return confirms it, before any post.
    QCOMPARE(m_ds->value(0, 0).toString(), QString("Anca"));
    QVERIFY(qobject_cast<QLineEdit *>(editor())); // the next cell's editor is open
    // After the last column: the next row's first column, posting this one.
    QTest::keyClick(editor(), Qt::Key_Enter);
    QCOMPARE(m_grid->view()->currentIndex(), cell(1, "qty"));
    QCOMPARE(m_ds->currentRow(), 1);
    // Browse state after moving to row 1 shows the edit on row 0 was posted rather than left
    // pending.
    QVERIFY(m_ds->state() == DataSet::State::Browse);
}

void TestCellEditors::editorChosenForEachKind_data()
{
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("editorClass");
    // The kind names how the data set types the column; className() is compared exactly, so a
    // subclass would fail these rows.
    QTest::newRow("text") << "name" << "QLineEdit";
    QTest::newRow("integer") << "qty" << "QLineEdit";
    QTest::newRow("date") << "sold" << "DateEdit";
    QTest::newRow("timestamp") << "stamp" << "QDateTimeEdit";
    QTest::newRow("boolean") << "active" << "QCheckBox";
    QTest::newRow("memo") << "notes" << "ButtonEdit";
    QTest::newRow("bytes") << "doc" << "ButtonEdit";
}

void TestCellEditors::editorChosenForEachKind()
{
    QFETCH(QString, column);
    QFETCH(QString, editorClass);
    // Every kind is opened on row 2, and the boolean check relies on that row's active cell being
    // null.
    openEditor(2, column);
    QVERIFY(editor());
    QCOMPARE(QString(editor()->metaObject()->className()), editorClass);
    if (column == "active") // null shows greyed
        QCOMPARE(static_cast<QCheckBox *>(editor())->checkState(), Qt::PartiallyChecked);
    if (column == "notes") { // several lines: the dialog edits them
        auto *memo = static_cast<ButtonEdit *>(editor());
        QVERIFY(memo->lineEdit()->isReadOnly());
        QVERIFY(memo->button()->isVisible());
    }
    QVERIFY(m_ds->state() == DataSet::State::Browse); // opening an editor is not an edit
    if (column == "name") { // 20 characters as the server counts them
        auto *line = static_cast<QLineEdit *>(editor());
        line->clear();
        // Typing 25 characters leaves 20, so the limit holds as the keys arrive, not only when the
        // editor is confirmed.
        QTest::keyClicks(line, QString(25, u'x'));
        QCOMPARE(line->text(), QString(20, u'x'));
        QVERIFY(m_ds->state() == DataSet::State::Edit); // typing is
    }
}

void TestCellEditors::readOnlyColumnsDoNotEdit()
{
    openEditor(1, "code");
    // A column that is not editable opens no editor, and its model flags agree.
    QVERIFY(!editor());
    QVERIFY(!(cell(1, "code").flags() & Qt::ItemIsEditable));
}

void TestCellEditors::unchangedTimestampKeepsMicroseconds()
{
    const Value before = m_ds->value(3, m_ds->fields().indexOf("stamp"));
    // QDateTime keeps only milliseconds, so confirming without a change must store the original
    // value with its 123459 microseconds, not the value read back from the editor.
    QCOMPARE(before.get<Timestamp>().microsecond(), 123459);
    openEditor(3, "stamp");
    QVERIFY(qobject_cast<QDateTimeEdit *>(editor()));
    QTest::keyClick(editor(), Qt::Key_Return);
    QCOMPARE(m_ds->value(3, m_ds->fields().indexOf("stamp")), before);
    QVERIFY(m_ds->state() == DataSet::State::Browse);
    // Changing it writes the new second.
    openEditor(3, "stamp");
    auto *e = qobject_cast<QDateTimeEdit *>(editor());
    // Adding 60 seconds and then reading minute 35 shows the stored stamp was at minute 34, and
    // that a real change is written.
    e->setDateTime(e->dateTime().addSecs(60));
    QTest::keyClick(e, Qt::Key_Return);
    const Timestamp after = m_ds->value(3, m_ds->fields().indexOf("stamp")).get<Timestamp>();
    QCOMPARE(after.time().minute(), 35);
}

void TestCellEditors::typedDatesAreReadWhole_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QDate>("stored"); // null: refused
    QTest::addColumn<QString>("message");
    const QDate march5(2021, 3, 5);
    // The expected messages: one for text that is not a date and one for a year outside 1900 to
    // 2100. A refused row only checks that the recorded error contains its message.
    const QString notADate = "nu este o data", range = "anul trebuie sa fie intre 1900 si 2100";
    struct Row { const char *locale, *typed; QDate stored; QString message; };
    // Under ro_RO, dd.mm.yyyy with or without leading zeros, yyyy-mm-dd with spaces around it, and
    // the bounds 1900-01-01 and 2100-12-31 are read. Two-digit years, packed digits, a month word
    // and 31.02 are not dates, and years 320, 1899 and 2101 fail the range. Under en_US, 13/5/2021
    // has no month 13, while 05.03.2021 is still read day first.
    const Row rows[] = {
        {"ro_RO", "05.03.2021", march5, {}},
        {"ro_RO", "5.3.2021", march5, {}},
        {"ro_RO", " 2021-03-05 ", march5, {}},
        {"ro_RO", "01.01.1900", QDate(1900, 1, 1), {}},
        {"ro_RO", "31.12.2100", QDate(2100, 12, 31), {}},
        {"ro_RO", "10 nov 2026", {}, notADate},
        {"ro_RO", "05.03.21", {}, notADate},
        {"ro_RO", "050321", {}, notADate},
        {"ro_RO", "31.02.2021", {}, notADate},
        {"ro_RO", "05.03.0320", {}, range},
        {"ro_RO", "31.12.1899", {}, range},
        {"ro_RO", "01.01.2101", {}, range},
        {"en_US", "3/5/2021", march5, {}},
        {"en_US", "05.03.2021", march5, {}},
        {"en_US", "2021-03-05", march5, {}},
        {"en_US", "3/5/21", {}, notADate},
        {"en_US", "13/5/2021", {}, notADate},
        {"C", "5 Mar 2021", march5, {}},
        {"C", "10 nov 2026", QDate(2026, 11, 10), {}},
        {"C", "05.03.2021", march5, {}},
        {"C", "2021-3-5", march5, {}},
        {"C", "2021-02-30", {}, notADate},
        {"C", "5 Mar 1850", {}, range},
    };
    // Each tag joins the locale and the typed text, for example "ro_RO 05.03.2021", so every data
    // row has its own name.
    for (const Row &r : rows)
        QTest::newRow(qPrintable(QString("%1 %2").arg(r.locale, r.typed)))
            << r.locale << r.typed << r.stored << r.message;
}

// The text is read when the editor is confirmed, whole, as the desktop's
// locale writes dates or as dd.mm.yyyy or yyyy-mm-dd; digits typed one by
// one never land in another part of the date.
void TestCellEditors::typedDatesAreReadWhole()
{
    QFETCH(QString, locale);
    QFETCH(QString, typed);
    QFETCH(QDate, stored);
    QFETCH(QString, message);
    // The current default locale is saved. The guard puts it back even when a failing QCOMPARE
    // returns early, so later rows and tests are not run under this row's locale.
    const QLocale previous;
    QLocale::setDefault(QLocale(locale));
    auto restore = qScopeGuard([&] { QLocale::setDefault(previous); });
    const int sold = m_ds->fields().indexOf("sold");
    const Value before = m_ds->value(1, sold);
    openEditor(1, "sold");
    auto *e = qobject_cast<DateEdit *>(editor());
    QVERIFY(e);
    // The editor opens showing the stored date as the locale writes it, with the year in full.
    QCOMPARE(e->text(), QLocale().toString(before.get<QDate>(), fullYearDateFormat()));
    // Selecting all makes the typed text replace the shown date instead of being inserted into it.
    e->selectAll();
    QTest::keyClicks(e, typed);
    QTest::keyClick(e, Qt::Key_Return);
    if (stored.isValid()) {
        QCOMPARE(m_ds->value(1, sold), Value(stored));
        // Events are processed first, so an error reported after Return would still show up in
        // this check.
        QCoreApplication::processEvents();
        QCOMPARE(m_desktop->errors, QStringList());
        return;
    }
    // Refused: said in Romanian, the editor keeps the text to mend it.
    QTRY_COMPARE(m_desktop->errors.size(), 1);
    QVERIFY2(m_desktop->errors.first().contains(message), qPrintable(m_desktop->errors.first()));
    QCOMPARE(m_ds->value(1, sold), before);
    // The same editor pointer, with the typed text still in it and the cell still current, shows
    // the refusal kept the user where they were.
    QCOMPARE(editor(), e);
    QCOMPARE(e->text(), typed);
    QCOMPARE(m_grid->view()->currentIndex(), cell(1, "sold"));
}

void TestCellEditors::anEmptyDateCellStaysNullUntilTypedOrPicked()
{
    const int sold = m_ds->fields().indexOf("sold");
    QVERIFY(m_ds->value(2, sold).isNull());
    openEditor(2, "sold");
    auto *e = qobject_cast<DateEdit *>(editor());
    QVERIFY(e);
    QCOMPARE(e->text(), QString());
    // Return on the empty text must store nothing and must not start an edit.
    QTest::keyClick(e, Qt::Key_Return);
    QVERIFY(m_ds->value(2, sold).isNull());
    QVERIFY(m_ds->state() == DataSet::State::Browse); // nothing started an edit
    // Picked from the calendar, which drops down from F4.
    openEditor(2, "sold");
    e = qobject_cast<DateEdit *>(editor());
    QTest::keyClick(e, Qt::Key_F4);
    QCalendarWidget *calendar = e->calendar();
    QVERIFY(calendar && calendar->isVisible());
    // The calendar highlights today, yet the text stays empty until a day is activated.
    QCOMPARE(calendar->selectedDate(), QDate::currentDate());
    QCOMPARE(e->text(), QString()); // still nothing until a day is chosen
    calendar->setSelectedDate(QDate(2022, 7, 14));
    // setSelectedDate does not emit activated, so the signal is emitted by hand to stand for the
    // user choosing the day.
    emit calendar->activated(calendar->selectedDate());
    QVERIFY(!calendar->isVisible());
    QTest::keyClick(e, Qt::Key_Return);
    QCOMPARE(m_ds->value(2, sold), Value(QDate(2022, 7, 14)));
    QCOMPARE(m_desktop->errors, QStringList());
}

void TestCellEditors::aRefusedDateIsSaidOnceAndNothingIsStored()
{
    const int sold = m_ds->fields().indexOf("sold");
    const Value before = m_ds->value(0, sold);
    openEditor(0, "sold");
    auto *e = qobject_cast<DateEdit *>(editor());
    e->selectAll();
    // April has 30 days, so 31.04.2024 is not a date.
    QTest::keyClicks(e, "31.04.2024");
    QTest::keyClick(e, Qt::Key_Tab);
    QTRY_COMPARE(m_desktop->errors.size(), 1);
    QCOMPARE(editor(), e); // Tab does not leave a refused text either
    // Leaving it for another row says nothing more and writes nothing.
    openEditor(3, "name");
    // Leaving the editor could queue another error, so events are processed before the count is
    // read again.
    QCoreApplication::processEvents();
    QCOMPARE(m_desktop->errors.size(), 1);
    QCOMPARE(m_ds->value(0, sold), before);
    // Current row 3 shows the move to the other row went ahead even though the date was refused.
    QCOMPARE(m_ds->currentRow(), 3);
}

void TestCellEditors::clearingADateEmptiesIt()
{
    const int sold = m_ds->fields().indexOf("sold");
    openEditor(0, "sold");
    QVERIFY(qobject_cast<DateEdit *>(editor()));
    // Ctrl+A and Delete empty the text, and Return confirms the empty text.
    QTest::keyClick(editor(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(editor(), Qt::Key_Delete);
    QTest::keyClick(editor(), Qt::Key_Return);
    // post() writes the pending edit, so the null is read from the stored row.
    m_ds->post();
    QVERIFY(m_ds->value(0, sold).isNull());
}

void TestCellEditors::comboCompletesAndKeepsUnlistedValues()
{
    // The last argument caps the visible items, which is checked below as maxVisibleItems.
    m_grid->setComboEditor("town", {"Iasi", "Brasov", "Bistrita", "Cluj"}, 5);
    // A stored value not in the list shows as it is.
    openEditor(1, "town");
    auto *combo = qobject_cast<QComboBox *>(editor());
    QVERIFY(combo);
    QCOMPARE(combo->currentText(), QString("Cluj-Napoca"));
    QCOMPARE(combo->maxVisibleItems(), 5);
    QCOMPARE(combo->itemText(1), QString("Brasov"));
    combo->lineEdit()->clear();
    QTest::keyClicks(combo->lineEdit(), "b");
    // "b" completes to the first entry starting with it. The completed rest stays selected, so the
    // next key replaces it: "i" then narrows the completion to Bistrita.
    QCOMPARE(combo->currentText(), QString("Brasov")); // the first matching entry
    QCOMPARE(combo->lineEdit()->selectedText(), QString("rasov"));
    QVERIFY(combo->completer()->popup()->isVisible()); // typing opens the list
    QTest::keyClicks(combo->lineEdit(), "i");
    QCOMPARE(combo->currentText(), QString("Bistrita"));
    QTest::keyClick(combo->lineEdit(), Qt::Key_Delete); // any text is accepted
    QTest::keyClicks(combo->lineEdit(), "x");
    // Delete drops the selected completion, so "x" follows "Bi" and gives a value the list does
    // not hold.
    QCOMPARE(combo->currentText(), QString("Bix"));
    QTest::keyClick(combo->lineEdit(), Qt::Key_Return);
    // Field 1 is town here, and the combo's value is stored even though no entry matches it.
    QTRY_COMPARE(m_ds->value(1, 1).toString(), QString("Bix"));
}

void TestCellEditors::ellipsisAndBytesButtonsRunTheOwnersHandlers()
{
    int picked = 0, attached = 0;
    // The counters show each handler ran exactly once, on its own button's click.
    m_grid->setEllipsisEditor("town", [&] { ++picked; });
    m_grid->setBytesButtonHandler("doc", [&] {
        ++attached;
        // The handler itself starts the edit and writes the bytes, so the stored value proves the
        // grid called it.
        m_ds->edit();
        m_ds->setValue("doc", Value(QByteArray("data")));
    });
    openEditor(1, "town");
    auto *ellipsis = qobject_cast<ButtonEdit *>(editor());
    QVERIFY(ellipsis);
    // The line edit is read-only, so the owner's handler is the only way to change this cell.
    QVERIFY(ellipsis->lineEdit()->isReadOnly());
    ellipsis->button()->click();
    QCOMPARE(picked, 1);
    openEditor(2, "doc");
    auto *bytes = qobject_cast<ButtonEdit *>(editor());
    QVERIFY(bytes);
    bytes->button()->click();
    QCOMPARE(attached, 1);
    QCOMPARE(m_ds->value(2, m_ds->fields().indexOf("doc")), Value(QByteArray("data")));
}

QTEST_MAIN(TestCellEditors)
#include "tst_celleditors.moc"
