/*
 * Puts every Case into one DataSet as a row that fills only its own column, shows it in a
 * GridView, and in initTestCase copies all rows as clipboard text and exports the grid to a
 * workbook that openpyxl reads back once. Each data row of cellsReadAlike then compares one case
 * across three views: the copied cell, the text the grid model shows and the workbook cell at the
 * same place.
 */
#include "data/dataset.h"
#include "grid/gridview.h"
#include "grid/rowselection.h"
#include "support/workbook.h"
#include "xlsx/gridexport.h"

#include <QJsonObject>
#include <QMimeData>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <limits>
#include <memory>

// The same rows copied from a grid and exported from it: each cell reads
// alike on the clipboard, in the workbook and on screen, but where the two
// differ on purpose (a check box, a memo's breaks) or the workbook holds a
// typed number or date.
namespace {

struct Case
{
    const char *tag;
    const char *column;
    Value value;
    const char *xlsxKind;  // as openpyxl reads it: s text, n number, d date; e empty
    QVariant xlsxValue;    // invalid: the clipboard's text
    const char *clipboard; // null: the text the grid shows
};

const QList<Case> &cases()
{
    // One row per entry, in this order; the index is also the test row, so reordering moves
    // clipboard lines and workbook rows together.
    static const QList<Case> all = {
        {"text", "text", Value("Garantie ok"), "s", {}, nullptr},
        {"memo with breaks", "memo", Value("line one\nline two"), "s",
         QStringLiteral("line one\nline two"), nullptr},
        {"date", "day", Value(QDate(2024, 3, 5)), "d", QStringLiteral("2024-03-05T00:00:00"), nullptr},
        {"date before 1900", "day", Value(QDate(1850, 1, 2)), "s", {}, nullptr},
        {"timestamp", "stamp", Value(Timestamp::fromParts(QDate(2024, 3, 5), QTime(14, 30, 15))), "d",
         QStringLiteral("2024-03-05T14:30:15"), nullptr},
        {"timestamp before 1900", "stamp",
         Value(Timestamp::fromParts(QDate(1850, 1, 2), QTime(10, 30, 15))), "s", {}, nullptr},
        {"true", "flag", Value(true), "s", QStringLiteral("True"), "Da"},
        {"false", "flag", Value(false), "s", QStringLiteral("False"), "Nu"},
        {"integer", "count", Value(qint32(42)), "n", 42.0, nullptr},
        {"bigint", "big", Value(qint64(1234567890123)), "n", 1234567890123.0, nullptr},
        {"float", "price", Value(1234.5), "n", 1234.5, nullptr},
        {"float not finite", "price", Value(std::numeric_limits<double>::infinity()), "s", {}, nullptr},
        {"document", "doc", Value(QByteArray("%PDF")), "e", {}, ""},
        {"null boolean", "flag", Value(), "e", {}, ""},
        {"null date", "day", Value(), "e", {}, ""},
    };
    return all;
}

} // namespace

class TestCopyAndExport : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cellsReadAlike_data();
    void cellsReadAlike();

private:
    std::unique_ptr<DataSet> m_ds;
    std::unique_ptr<GridView> m_grid;
    QStringList m_copied;
    QJsonObject m_book;
    QTemporaryDir m_dir;
};

void TestCopyAndExport::initTestCase()
{
    if (!workbook::readerAvailable())
        QFAIL("openpyxl is needed to read the workbook back");
    m_ds = std::make_unique<DataSet>(nullptr, QString());
    m_ds->setFields({{"text", FieldKind::Text, 50},
                     {"memo", FieldKind::Memo},
                     {"day", FieldKind::Date},
                     {"stamp", FieldKind::Timestamp},
                     {"flag", FieldKind::Boolean},
                     {"count", FieldKind::Integer},
                     {"big", FieldKind::BigInt},
                     {"price", FieldKind::Float},
                     {"doc", FieldKind::Bytes}});
    m_ds->open();
    // Each row sets only its case's column; every other field of that row stays null.
    for (const Case &c : cases()) {
        m_ds->append();
        m_ds->setValue(c.column, c.value);
        m_ds->post();
    }
    m_grid = std::make_unique<GridView>();
    m_grid->setDataSet(m_ds.get());
    QList<int> rows;
    for (int r = 0; r < m_ds->rowCount(); ++r)
        rows << r;
    // The unique_ptr owns and deletes the returned QMimeData.
    std::unique_ptr<QMimeData> mime(m_grid->rowSelection()->rowsMimeData(rows));
    m_copied = mime->text().split(u'\n');
    // Splitting on line breaks gives the header, one line per row, and an empty string after the
    // final break: 15 cases give 17 parts.
    QCOMPARE(m_copied.size(), cases().size() + 2); // the header line, and the last line's end
    // Exported once into the test's temporary folder; an empty object here means openpyxl could
    // not read the file.
    m_book = workbook::read(exportGrid(*m_grid, m_dir.filePath("cells.xlsx")));
    QVERIFY(!m_book.isEmpty());
}

void TestCopyAndExport::cellsReadAlike_data()
{
    QTest::addColumn<int>("row");
    for (int r = 0; r < cases().size(); ++r)
        QTest::newRow(cases()[r].tag) << r;
}

void TestCopyAndExport::cellsReadAlike()
{
    QFETCH(int, row);
    const Case &c = cases()[row];
    const int column = m_ds->fields().indexOf(c.column);
    // Line row + 1 skips the header; value() gives an empty string when the line has fewer fields.
    const QString copied = m_copied[row + 1].split(u'\t').value(column);
    const QModelIndex shown = m_grid->view()->model()->index(row, column);
    QCOMPARE(copied, c.clipboard ? QString::fromUtf8(c.clipboard) : shown.data().toString());

    // Workbook row row + 2, because row 1 is the header and rows count from 1. The letter is 'A'
    // plus the field index, which covers the nine fields here.
    const QJsonObject cell = workbook::cell(m_book, QString(QChar(u'A' + column)) + QString::number(row + 2));
    if (QByteArray(c.xlsxKind) == "e") { // unstyled: no cell written at all
        // An absent cell reads as an empty object, so v is undefined; a written empty cell would
        // give null.
        QVERIFY(cell.value("v").isNull() || cell.value("v").isUndefined());
        return;
    }
    QCOMPARE(cell.value("t").toString(), QString::fromLatin1(c.xlsxKind));
    // Without an expected value, the workbook must hold the clipboard text; the date before 1900,
    // for example, is kept as that text.
    QCOMPARE(cell.value("v").toVariant(), c.xlsxValue.isValid() ? c.xlsxValue : QVariant(copied));
}

QTEST_MAIN(TestCopyAndExport)
#include "tst_copyandexport.moc"
