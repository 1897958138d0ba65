/*
 * Checks the xlsx export from both ends: the pure helpers that turn a path into a sheet name or an
 * .xlsx path and a Qt date format into an Excel number format, and exportToXlsx itself, whose
 * workbooks are read back with openpyxl and, for the locale cases, also with LibreOffice Calc.
 * Models are QStandardItemModel trees built with item, dataRow and fillGrouped, or EmptyRows and
 * ManyTexts for sizes a standard model would make costly. Failure cases inspect the thrown Error
 * and then the folder, which must hold only what was there before. cellKinds_data exports once
 * into m_kinds, which cellKinds then reads for each of its rows.
 */
#include "data/error.h"
#include "grid/stylesheet.h"
#include "support/filesizelimit.h"
#include "support/workbook.h"
#include "xlsx/xlsxexport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QScopeGuard>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <clocale>
#include <cmath>

namespace {

bool readBack(const QString &path, QJsonObject &out)
{
    // workbook::read yields an empty object on any failure, so emptiness is the failure test.
    out = workbook::read(path);
    return !out.isEmpty();
}

using workbook::cell;
using workbook::text;

// Back from Excel's character units to pixels (7 px per digit, Calibri 11).
int widthPixels(const QJsonObject &book, const QString &column)
{
    // A missing column reads as 0. For example, a width of 14.2857 characters times 7 rounds to
    // 100 pixels.
    return int(std::lround(book.value(QStringLiteral("widths")).toObject().value(column).toDouble() * 7));
}

QStandardItem *item(const QVariant &value)
{
    // An invalid value leaves the item without EditRole data, which the export sees as a null
    // cell.
    auto *it = new QStandardItem;
    if (value.isValid())
        it->setData(value, Qt::EditRole);
    return it;
}

QList<QStandardItem *> dataRow(const QString &name, int count, const QDate &date)
{
    // Columns 0, 1 and 2 hold the name, the integer count and the date, in the order
    // groupedColumns refers to them.
    return {item(name), item(count), item(date)};
}

QStandardItem *group(const QString &caption)
{
    // The caption becomes the item's text; the rows appended under it form the group.
    return new QStandardItem(caption);
}

// Client A / 2024 (2 rows), Client A / 2025 (1 row), Client B / 2024 (1 row).
void fillGrouped(QStandardItemModel &model)
{
    // Two levels, client and then year; data rows hang only under years.
    auto *clientA = group(QStringLiteral("Client A"));
    auto *a2024 = group(QStringLiteral("2024"));
    a2024->appendRow(dataRow(QStringLiteral("Pump"), 2, QDate(2024, 1, 10)));
    a2024->appendRow(dataRow(QStringLiteral("Valve"), 5, QDate(2024, 6, 1)));
    auto *a2025 = group(QStringLiteral("2025"));
    a2025->appendRow(dataRow(QStringLiteral("Motor"), 1, QDate(2025, 2, 3)));
    clientA->appendRow(a2024);
    clientA->appendRow(a2025);
    auto *clientB = group(QStringLiteral("Client B"));
    auto *b2024 = group(QStringLiteral("2024"));
    b2024->appendRow(dataRow(QStringLiteral("Fan"), 7, QDate(2024, 9, 9)));
    clientB->appendRow(b2024);
    model.appendRow(clientA);
    model.appendRow(clientB);
}

// Each entry gives the model column, the header text and the width in pixels.
const QList<ExportColumn> groupedColumns = {
    {0, QStringLiteral("Product"), 120},
    {1, QStringLiteral("Count"), 60},
    {2, QStringLiteral("Sold"), 90},
};

// Rows without data, as many as asked, at no memory cost.
class EmptyRows : public QAbstractTableModel
{
public:
    explicit EmptyRows(int rows) : m_rows(rows) {}
    // Only the top level has rows; any valid parent has none, which keeps the model flat.
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : m_rows; }
    int columnCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : 1; }
    // Every cell is null, so the number of rows is all that reaches the export.
    QVariant data(const QModelIndex &, int) const override { return {}; }

private:
    int m_rows;
};

// Rows of distinct texts made when asked: a sheet whose close takes a while.
class ManyTexts : public QAbstractTableModel
{
public:
    explicit ManyTexts(int rows) : m_rows(rows) {}
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : m_rows; }
    int columnCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : 4; }
    QVariant data(const QModelIndex &index, int role) const override
    {
        // Other roles, such as decoration, get nothing.
        if (role != Qt::EditRole && role != Qt::DisplayRole)
            return {};
        // Row and column appear in the text as well, so each cell's text differs from every other
        // one.
        const quint32 mixed = quint32(index.row()) * 2654435761u + quint32(index.column());
        return QStringLiteral("rand %1 / %2 %3").arg(index.row()).arg(index.column()).arg(mixed, 0, 36);
    }

private:
    int m_rows;
};

ExportOptions fixedFormats()
{
    ExportOptions o;
    // Fixed formats, so the expected number formats dd.mm.yyyy and hh:mm:ss hold whatever the
    // machine's locale.
    o.shortDateFormat = QStringLiteral("dd.MM.yyyy");
    o.longTimeFormat = QStringLiteral("HH:mm:ss");
    return o;
}

} // namespace

class TestXlsxExport : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void worksheetName_data();
    void worksheetName();
    void worksheetNameInWorkbook();
    void xlsxPath_data();
    void xlsxPath();
    void numberFormat_data();
    void numberFormat();

    void headersWidthsAndLayout();
    void cellKinds_data();
    void cellKinds();
    void systemFormatsWhenUnset();
    void numbersAreWrittenAlikeInEveryLocale_data();
    void numbersAreWrittenAlikeInEveryLocale();
    void groupedRows();
    void styles();
    void unwritablePath_data();
    void unwritablePath();
    void tooManyRowsForASheet();
    void overwritesExistingFile();
    void closeShowsTheFileGrowing();
    void cancelDuringCloseLeavesNothing();
    void aFullDiskKeepsThePreviousWorkbook_data();
    void aFullDiskKeepsThePreviousWorkbook();

private:
    QTemporaryDir m_dir;
    QJsonObject m_kinds;
};

void TestXlsxExport::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY2(workbook::readerAvailable(), "python3-openpyxl is needed to read workbooks back");
}

void TestXlsxExport::worksheetName_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");

    const QString longName = QStringLiteral("Garantii_si_interventii_service_2024");
    QTest::newRow("plain") << "ExportGarantii.xlsx" << "ExportGarantii";
    QTest::newRow("folders") << QDir::toNativeSeparators(QStringLiteral("/tmp/rapoarte/ExportGarantii.xlsx"))
            << "ExportGarantii";
    QTest::newRow("no extension") << "/tmp/raport" << "raport";
    QTest::newRow("inner dots") << "raport.2024.xlsx" << "raport.2024";
    // Each of * : ? [ ] and the backslash becomes a space, and the .xlsx suffix goes.
    QTest::newRow("forbidden") << "a*b:c?d[e]f\\g.xlsx" << "a b c d e f g";
    // NUL and character 3 are replaced by spaces like the forbidden characters.
    QTest::newRow("nul and 0x03") << QStringLiteral("a") + QChar(0) + u'b' + QChar(3) + QStringLiteral("c.xlsx")
            << "a b c";
    QTest::newRow("over 31") << longName + ".xlsx" << longName.left(31);
    // Apostrophes are stripped only at the ends; the inner one stays.
    QTest::newRow("apostrophes") << "''a'b''.xlsx" << "a'b";
    // 30 x, an apostrophe and yz make 33 characters; cutting to 31 leaves 30 x and the apostrophe,
    // and only then is that trailing apostrophe trimmed, leaving 30 x.
    QTest::newRow("cut before trimming") << QString(30, u'x') + QStringLiteral("'yz.xlsx") << QString(30, u'x');
    // A name left empty after trimming falls back to Sheet1.
    QTest::newRow("only apostrophes") << "'''.xlsx" << "Sheet1";
}

void TestXlsxExport::worksheetName()
{
    QFETCH(QString, path);
    QFETCH(QString, expected);
    QCOMPARE(worksheetNameFor(path), expected);
}

// The name survives libxlsxwriter and is what a reader sees.
void TestXlsxExport::worksheetNameInWorkbook()
{
    QStandardItemModel model;
    // Once [ ] and * become spaces and the outer apostrophes go, the name is " Garanții  ", spaces
    // kept, and libxlsxwriter must accept it as it is.
    const QString path = m_dir.filePath(QStringLiteral("'[Garanții]*'.xlsx"));
    // An empty model still writes a sheet with its header row, which is enough to carry the name.
    exportToXlsx(model, {{0, QStringLiteral("A"), 50}}, path, fixedFormats());
    QJsonObject book;
    QVERIFY(readBack(path, book));
    QCOMPARE(book.value(QStringLiteral("sheets")).toArray(), QJsonArray{QStringLiteral(" Garanții  ")});
}

void TestXlsxExport::xlsxPath_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("expected");

    QTest::newRow("no extension") << "raport" << "raport.xlsx";
    QTest::newRow("other extension") << "a.b.txt" << "a.b.xlsx";
    // Only the last suffix is replaced, and an upper-case XLSX comes out in lower case.
    QTest::newRow("upper case") << "x.XLSX" << "x.xlsx";
    // The dot in the folder name is not taken for an extension.
    QTest::newRow("dot in folder only") << "/tmp/my.dir/raport" << QDir::toNativeSeparators("/tmp/my.dir/raport.xlsx");
    QTest::newRow("folders") << "/tmp/a/raport.csv" << QDir::toNativeSeparators("/tmp/a/raport.xlsx");
}

void TestXlsxExport::xlsxPath()
{
    QFETCH(QString, chosen);
    QFETCH(QString, expected);
    QCOMPARE(xlsxPathFor(chosen), expected);
}

void TestXlsxExport::numberFormat_data()
{
    QTest::addColumn<QString>("qt");
    QTest::addColumn<QString>("excel");

    QTest::newRow("ro short date") << "dd.MM.yyyy" << "dd.mm.yyyy";
    QTest::newRow("us short date") << "M/d/yy" << "m/d/yy";
    QTest::newRow("long date") << "dddd, d MMMM yyyy" << "dddd, d mmmm yyyy";
    QTest::newRow("24h time") << "HH:mm:ss" << "hh:mm:ss";
    // The zone letter t has no Excel form and goes with its space; AP becomes AM/PM.
    QTest::newRow("12h with zone") << "h:mm:ss AP t" << "h:mm:ss AM/PM";
    QTest::newRow("zone first") << "t HH:mm" << "hh:mm";
    QTest::newRow("lower am/pm") << "h:mm ap" << "h:mm am/pm";
    // Qt's zzz milliseconds map to 000, Excel's three digits of fractional seconds.
    QTest::newRow("milliseconds") << "HH:mm:ss.zzz" << "hh:mm:ss.000";
    QTest::newRow("quoted letters") << "yyyy-MM-dd'T'HH:mm" << "yyyy-mm-dd\"T\"hh:mm";
    // Qt's quoted literal becomes an Excel double-quoted one, and the doubled apostrophe inside
    // reads as one.
    QTest::newRow("quoted apostrophe") << "h 'o''clock'" << "h \"o'clock\"";
    // Letters that are neither Qt nor Excel codes are quoted, here the Cyrillic letter before the
    // dot.
    QTest::newRow("bare letters") << "d.M.yyyy г." << "d.m.yyyy \"г\".";
}

void TestXlsxExport::numberFormat()
{
    QFETCH(QString, qt);
    QFETCH(QString, excel);
    QCOMPARE(excelNumberFormat(qt), excel);
}

void TestXlsxExport::headersWidthsAndLayout()
{
    // Three by three cells named r<row>c<column>, so any column mix-up shows in the text.
    QStandardItemModel model(3, 3);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            model.setItem(r, c, item(QStringLiteral("r%1c%2").arg(r).arg(c)));

    // Sheet columns follow the list, not the model.
    const QList<ExportColumn> columns = {
        {2, QStringLiteral("Număr"), 100},
        {0, QStringLiteral("Client"), 250},
        {1, QStringLiteral("Stare"), 64},
    };
    ExportOptions options = fixedFormats();
    // Applies to every row, the header included.
    options.rowHeightPixels = 24;
    const QString path = m_dir.filePath(QStringLiteral("ExportGarantii.xlsx"));
    exportToXlsx(model, columns, path, options);

    QJsonObject book;
    QVERIFY(readBack(path, book));
    QCOMPARE(book.value(QStringLiteral("sheets")).toArray(), QJsonArray{QStringLiteral("ExportGarantii")});
    // Four rows, the header plus three data rows, and three columns, as many as the list gives.
    QCOMPARE(book.value(QStringLiteral("rows")).toInt(), 4);
    QCOMPARE(book.value(QStringLiteral("cols")).toInt(), 3);
    QCOMPARE(text(book, "A1"), QStringLiteral("Număr"));
    QCOMPARE(text(book, "B1"), QStringLiteral("Client"));
    QCOMPARE(text(book, "C1"), QStringLiteral("Stare"));
    QCOMPARE(widthPixels(book, "A"), 100);
    QCOMPARE(widthPixels(book, "B"), 250);
    QCOMPARE(widthPixels(book, "C"), 64);
    for (int r = 0; r < 3; ++r) {
        // Sheet column A holds model column 2, B model column 0 and C model column 1, following
        // the list.
        QCOMPARE(text(book, QStringLiteral("A%1").arg(r + 2)), QStringLiteral("r%1c2").arg(r));
        QCOMPARE(text(book, QStringLiteral("B%1").arg(r + 2)), QStringLiteral("r%1c0").arg(r));
        QCOMPARE(text(book, QStringLiteral("C%1").arg(r + 2)), QStringLiteral("r%1c1").arg(r));
    }
    const QJsonObject heights = book.value(QStringLiteral("heights")).toObject();
    // 24 pixels at 0.75 points per pixel give 18 points for each of rows 1 to 4.
    for (int r = 1; r <= 4; ++r)
        QCOMPARE(heights.value(QString::number(r)).toDouble(), 18.0); // 24 px in points
    // Without groups, the export adds no frozen panes, no auto filter and no merged ranges.
    QVERIFY(book.value(QStringLiteral("freeze")).isNull());
    QVERIFY(book.value(QStringLiteral("filter")).isNull());
    QVERIFY(book.value(QStringLiteral("merged")).toArray().isEmpty());
}

void TestXlsxExport::cellKinds_data()
{
    QTest::addColumn<int>("row"); // of the workbook all cases share
    QTest::addColumn<QString>("kind"); // as readxlsx.py reports it
    QTest::addColumn<QVariant>("expected");
    QTest::addColumn<QString>("format");

    QString memo;
    // Grows by whole lines until it reaches at least 10000 characters, then is cut to exactly
    // 10000.
    for (int i = 0; memo.size() < 10000; ++i)
        memo += QStringLiteral("linia %1: garanție extinsă; ").arg(i);
    memo.truncate(10000);

    // Every case is one row, its value between two texts so that a lost or
    // shifted cell shows; one export and one read-back serve them all.
    QStandardItemModel model(0, 3);
    // Returns the new test row, so the caller appends kind, value and format; the row stored is
    // the workbook row, model row + 2 because the header is row 1.
    auto addCase = [&model](const char *tag, const QVariant &value) -> QTestData & {
        const int row = model.rowCount();
        model.appendRow({item(QStringLiteral("before")), item(value), item(QStringLiteral("after"))});
        return QTest::newRow(tag) << row + 2;
    };

    const QDate day(2024, 3, 5);
    addCase("text", QVariant(QStringLiteral("Garanție ok"))) << "s" << QVariant("Garanție ok") << "General";
    addCase("memo 10000", QVariant(memo)) << "s" << QVariant(memo) << "General";
    // 40000 characters are cut to 32767, the most a workbook cell may hold.
    addCase("text over cell limit", QVariant(QString(40000, u'x'))) << "s"
            << QVariant(QString(32767, u'x')) << "General";
    // A date becomes a d cell that openpyxl reads as midnight of that day, with the short date
    // format.
    addCase("date", QVariant(day)) << "d" << QVariant("2024-03-05T00:00:00") << "dd.mm.yyyy";
    // These two dates lie on either side of 29 February 1900, which the 1900 date system counts
    // though it never existed, so a serial that is off by one shows in one of them.
    addCase("date in Jan 1900", QVariant(QDate(1900, 1, 15))) << "d" << QVariant("1900-01-15T00:00:00")
            << "dd.mm.yyyy";
    addCase("date in Mar 1900", QVariant(QDate(1900, 3, 1))) << "d" << QVariant("1900-03-01T00:00:00")
            << "dd.mm.yyyy";
    // Before 1900 there is no serial number, so the date is written as text in the short date
    // format.
    addCase("date before 1900", QVariant(QDate(1850, 1, 2))) << "s" << QVariant("02.01.1850") << "General";
    addCase("timestamp", QVariant(QDateTime(day, QTime(14, 30, 15)))) << "d"
            << QVariant("2024-03-05T14:30:15") << "dd.mm.yyyy hh:mm:ss";
    // A timestamp at midnight gets only the date format, with no time part.
    addCase("timestamp at midnight", QVariant(QDateTime(day, QTime(0, 0)))) << "d"
            << QVariant("2024-03-05T00:00:00") << "dd.mm.yyyy";
    // Booleans are written as the texts True and False, not as workbook booleans.
    addCase("true", QVariant(true)) << "s" << QVariant("True") << "General";
    addCase("false", QVariant(false)) << "s" << QVariant("False") << "General";
    addCase("int", QVariant(42)) << "n" << QVariant(42.0) << "General";
    addCase("uint", QVariant(4000000000u)) << "n" << QVariant(4000000000.0) << "General";
    addCase("bigint", QVariant(qlonglong(1234567890123))) << "n" << QVariant(1234567890123.0) << "General";
    addCase("double", QVariant(1234.5)) << "n" << QVariant(1234.5) << "General";
    // Bytes and every kind of null (text, date, timestamp) leave the cell empty and in General
    // format.
    addCase("bytes", QVariant(QByteArray("\x89PNG", 4))) << "e" << QVariant() << "General";
    // A type without its own mapping is written as QVariant's text for it.
    addCase("other", QVariant(QTime(8, 5))) << "s" << QVariant(QVariant(QTime(8, 5)).toString()) << "General";
    addCase("null", QVariant()) << "e" << QVariant() << "General";
    addCase("null text", QVariant(QString())) << "e" << QVariant() << "General";
    addCase("null date", QVariant(QDate())) << "e" << QVariant() << "General";
    addCase("null timestamp", QVariant(QDateTime())) << "e" << QVariant() << "General";

    const QString path = m_dir.filePath(QStringLiteral("kinds.xlsx"));
    // Runs once, because the data function runs before cellKinds; every row of the test reads
    // m_kinds.
    exportToXlsx(model, {{0, "A", 60}, {1, "B", 60}, {2, "C", 60}}, path, fixedFormats());
    QVERIFY(readBack(path, m_kinds));
}

void TestXlsxExport::cellKinds()
{
    QFETCH(int, row);
    QFETCH(QString, kind);
    QFETCH(QVariant, expected);
    QFETCH(QString, format);

    const QJsonObject &book = m_kinds;
    QVERIFY(!book.isEmpty());
    // The texts beside the cell in A and C prove it has neither moved nor vanished.
    QCOMPARE(text(book, QStringLiteral("A%1").arg(row)), QStringLiteral("before"));
    QCOMPARE(text(book, QStringLiteral("C%1").arg(row)), QStringLiteral("after"));
    const QJsonObject c = cell(book, QStringLiteral("B%1").arg(row));
    QCOMPARE(c.value("t").toString(), kind);
    if (expected.isValid())
        QCOMPARE(c.value("v").toVariant(), expected);
    else
        QVERIFY(c.value("v").isNull());
    // fmt is the cell's number format: General for texts, numbers and empty cells.
    QCOMPARE(c.value("fmt").toString(), format);
}

void TestXlsxExport::systemFormatsWhenUnset()
{
    QStandardItemModel model(1, 2);
    model.setItem(0, 0, item(QDate(2024, 3, 5)));
    model.setItem(0, 1, item(QDateTime(QDate(2024, 3, 5), QTime(9, 41, 7))));
    const QString path = m_dir.filePath(QStringLiteral("system.xlsx"));
    // Default ExportOptions leave the formats unset, so the system locale's formats apply.
    exportToXlsx(model, {{0, "Date", 80}, {1, "Time", 80}}, path, ExportOptions());

    QJsonObject book;
    QVERIFY(readBack(path, book));
    const QLocale system = QLocale::system();
    const QString date = excelNumberFormat(system.dateFormat(QLocale::ShortFormat));
    QVERIFY(!date.isEmpty());
    QCOMPARE(cell(book, "A2").value("fmt").toString(), date);
    // A timestamp's format is the short date, a space, then the long time, both converted by
    // excelNumberFormat.
    QCOMPARE(cell(book, "B2").value("fmt").toString(),
             date + u' ' + excelNumberFormat(system.timeFormat(QLocale::LongFormat)));
    QCOMPARE(cell(book, "B2").value("v").toString(), QStringLiteral("2024-03-05T09:41:07"));
}

void TestXlsxExport::numbersAreWrittenAlikeInEveryLocale_data()
{
    QTest::addColumn<QByteArray>("locale");
    QTest::addColumn<QString>("decimalPoint"); // of the C library there, so the case can fail
    QTest::newRow("C") << QByteArray("C.UTF-8") << ".";
    QTest::newRow("en_US") << QByteArray("en_US.UTF-8") << ".";
    QTest::newRow("ro_RO") << QByteArray("ro_RO.UTF-8") << ",";
}

void TestXlsxExport::numbersAreWrittenAlikeInEveryLocale()
{
    QFETCH(QByteArray, locale);
    QFETCH(QString, decimalPoint);

    // The process's C library locale, as QApplication sets it from the
    // desktop; put back afterwards for the other cases.
    const QByteArray before = std::setlocale(LC_ALL, nullptr);
    // The string setlocale returns may change with the next call, hence the copy in before; the
    // guard restores it even when a check below returns early.
    const auto restore = qScopeGuard([&] { std::setlocale(LC_ALL, before.constData()); });
    QVERIFY2(std::setlocale(LC_ALL, locale.constData()), "locale missing: run scripts/setup");
    // Proves the C library really switched; otherwise the ro_RO case would pass without ever
    // running under a comma locale.
    QCOMPARE(QString::fromLatin1(std::localeconv()->decimal_point), decimalPoint);

    QStandardItemModel model(0, 4);
    // Fractions, dates and a timestamp with 250 milliseconds are the values a comma locale could
    // write wrongly.
    model.appendRow({item(1234.5), item(QDate(2024, 3, 5)),
                     item(QDateTime(QDate(2024, 3, 5), QTime(14, 30, 15, 250))), item(0.7)});
    model.appendRow({item(-0.125), item(QDate(1999, 12, 31)),
                     item(QDateTime(QDate(2000, 1, 1), QTime(0, 0, 1))), item(42)});
    ExportOptions options = fixedFormats();
    options.rowHeightPixels = 25; // 18.75 points: a fraction in every row's height
    // One file per locale, named after it, for example locale-ro_RO.UTF-8.xlsx.
    const QString path = m_dir.filePath(QStringLiteral("locale-%1.xlsx").arg(QLatin1String(locale)));
    // Widths of a fraction of a character as well.
    exportToXlsx(model, {{0, "Suma", 23}, {1, "Data", 75}, {2, "Ora", 131}, {3, "Alta", 47}}, path, options);

    QJsonObject book;
    QVERIFY2(readBack(path, book), "openpyxl could not read the workbook");
    QCOMPARE(cell(book, "A2").value("v").toDouble(), 1234.5);
    QCOMPARE(cell(book, "D2").value("v").toDouble(), 0.7);
    QCOMPARE(cell(book, "A3").value("v").toDouble(), -0.125);
    QCOMPARE(cell(book, "B2").value("v").toString(), QStringLiteral("2024-03-05T00:00:00"));
    // The 250 milliseconds may follow the seconds as a fraction, so only the start is compared.
    QVERIFY(cell(book, "C2").value("v").toString().startsWith(QStringLiteral("2024-03-05T14:30:15")));
    QCOMPARE(cell(book, "C3").value("v").toString(), QStringLiteral("2000-01-01T00:00:01"));
    // 23 pixels are 23/7, about 3.29 characters; read back and multiplied by 7 they must round to
    // 23 again.
    QCOMPARE(widthPixels(book, "A"), 23);
    QCOMPARE(widthPixels(book, "C"), 131);
    // 25 pixels times 0.75 give 18.75 points, which must come back exactly.
    QCOMPARE(book.value(QStringLiteral("heights")).toObject().value(QStringLiteral("2")).toDouble(), 18.75);

    QVERIFY2(workbook::calcAvailable(), "LibreOffice Calc is needed (libreoffice-calc-nogui)");
    const QList<QStringList> calc = workbook::readWithCalc(path);
    // Calc sees the header plus two rows. Its texts must show a decimal point, because
    // readWithCalc runs it under C.UTF-8.
    QCOMPARE(calc.size(), 3);
    QCOMPARE(calc.at(0), (QStringList{"Suma", "Data", "Ora", "Alta"}));
    QCOMPARE(calc.at(1), (QStringList{"1234.5", "05.03.2024", "05.03.2024 14:30:15", "0.7"}));
    // Only the first three cells of the last row are compared.
    QCOMPARE(calc.at(2).mid(0, 3), (QStringList{"-0.125", "31.12.1999", "01.01.2000 00:00:01"}));
}

void TestXlsxExport::groupedRows()
{
    QStandardItemModel model;
    fillGrouped(model);
    ExportOptions options = fixedFormats();
    // Two group levels add two indent columns before the three data columns, five in all.
    options.groupLevels = 2;
    const QString path = m_dir.filePath(QStringLiteral("grouped.xlsx"));
    exportToXlsx(model, groupedColumns, path, options);

    QJsonObject book;
    QVERIFY(readBack(path, book));
    // Columns A, B indent; C..E data. A blank entry is an empty cell.
    const QList<QStringList> expected = {
        {"", "", "Product", "Count", "Sold"},
        {"-", "Client A", "", "", ""},
        {"", "-", "2024", "", ""},
        {"", "", "Pump", "2", "2024-01-10T00:00:00"},
        {"", "", "Valve", "5", "2024-06-01T00:00:00"},
        {"", "-", "2025", "", ""},
        {"", "", "Motor", "1", "2025-02-03T00:00:00"},
        {"-", "Client B", "", "", ""},
        {"", "-", "2024", "", ""},
        {"", "", "Fan", "7", "2024-09-09T00:00:00"},
    };
    // Ten rows: the header, two clients, three years and four data rows.
    QCOMPARE(book.value("rows").toInt(), expected.size());
    QCOMPARE(book.value("cols").toInt(), 5);
    // A dash marks the indent cell of a group's own level, for example A2 for Client A and B3 for
    // its 2024.
    for (int r = 0; r < expected.size(); ++r) {
        for (int c = 0; c < 5; ++c) {
            const QString ref = QChar(u'A' + c) + QString::number(r + 1);
            const QVariant v = cell(book, ref).value("v").toVariant();
            // openpyxl gives counts as doubles, and QString::number turns 2.0 into "2" to match
            // the expected text.
            const QString got = v.typeId() == QMetaType::Double ? QString::number(v.toDouble()) : v.toString();
            QVERIFY2(got == expected[r][c], qPrintable(ref + ": " + got));
        }
    }
    // Each group caption is merged from its first cell after the indent to E: from B for level 0,
    // from C for level 1.
    const QJsonArray merged = {"B2:E2", "B8:E8", "C3:E3", "C6:E6", "C9:E9"};
    QCOMPARE(book.value("merged").toArray(), merged);
    // Indent columns are 20 pixels wide; data columns keep their listed widths.
    QCOMPARE(widthPixels(book, "A"), 20);
    QCOMPARE(widthPixels(book, "B"), 20);
    QCOMPARE(widthPixels(book, "C"), 120);
    QCOMPARE(widthPixels(book, "E"), 90);
}

void TestXlsxExport::styles()
{
    GridStyleSheet sheet;
    QFont headerFont(QStringLiteral("Tahoma"), 9);
    headerFont.setBold(true);
    // Colours come back as ARGB hex, so 316AC5 reads FF316AC5.
    sheet.header = {QColor(0x31, 0x6A, 0xC5), QColor(Qt::white), headerFont};
    sheet.content = {QColor(Qt::white), QColor(Qt::black), QFont(QStringLiteral("Verdana"), 10)};
    // Unset parts of contentEven and contentOdd fall back to content, so even rows keep black text
    // and odd rows the white fill.
    sheet.contentEven = {QColor(0xEE, 0xF3, 0xFA), std::nullopt, std::nullopt};
    sheet.contentOdd = {std::nullopt, QColor(0x80, 0, 0), std::nullopt};
    sheet.group = {QColor(0xD4, 0xD0, 0xC8), std::nullopt, std::nullopt};

    QStandardItemModel model;
    fillGrouped(model);
    ExportOptions options = fixedFormats();
    options.styles = &sheet;
    options.groupLevels = 2;
    const QString path = m_dir.filePath(QStringLiteral("styled.xlsx"));
    exportToXlsx(model, groupedColumns, path, options);

    QJsonObject book;
    QVERIFY(readBack(path, book));
    for (const char *ref : {"A1", "C1", "E1"}) { // indent cells of the header are styled too
        const QJsonObject h = cell(book, ref);
        QCOMPARE(h.value("fill").toString(), QStringLiteral("FF316AC5"));
        QCOMPARE(h.value("color").toString(), QStringLiteral("FFFFFFFF"));
        QVERIFY(h.value("bold").toBool());
        QCOMPARE(h.value("font").toString(), QStringLiteral("Tahoma"));
        QCOMPARE(h.value("size").toDouble(), 9.0);
    }
    // Group rows take the group fill, on the indent cell A2 as well as on the caption B2.
    QCOMPARE(cell(book, "B2").value("fill").toString(), QStringLiteral("FFD4D0C8"));
    QCOMPARE(cell(book, "A2").value("fill").toString(), QStringLiteral("FFD4D0C8"));

    // Data rows 4, 5, 7: the first is even, the second odd, counted over data rows only.
    const QJsonObject even = cell(book, "C4");
    QCOMPARE(even.value("fill").toString(), QStringLiteral("FFEEF3FA"));
    QCOMPARE(even.value("color").toString(), QStringLiteral("FF000000"));
    QCOMPARE(even.value("font").toString(), QStringLiteral("Verdana"));
    QCOMPARE(even.value("size").toDouble(), 10.0);
    QVERIFY(!even.value("bold").toBool());
    const QJsonObject odd = cell(book, "E5");
    QCOMPARE(odd.value("fill").toString(), QStringLiteral("FFFFFFFF"));
    QCOMPARE(odd.value("color").toString(), QStringLiteral("FF800000"));
    QCOMPARE(odd.value("font").toString(), QStringLiteral("Verdana"));
    QCOMPARE(odd.value("fmt").toString(), QStringLiteral("dd.mm.yyyy")); // style and date format together
    // D7 belongs to Motor, the third data row, so it is even again although group row 6 lies
    // between.
    QCOMPARE(cell(book, "D7").value("fill").toString(), QStringLiteral("FFEEF3FA"));

    for (const char *ref : {"C1", "C4", "D5", "B2"}) {
        // Header, data and group cells all carry a thin border in D4D4D4.
        QCOMPARE(cell(book, ref).value("border").toString(), QStringLiteral("thin"));
        QCOMPARE(cell(book, ref).value("borderColor").toString(), QStringLiteral("FFD4D4D4"));
    }
}

void TestXlsxExport::unwritablePath_data()
{
    QTest::addColumn<QString>("relative");
    QTest::addColumn<QString>("reason");

    QTest::newRow("missing folder") << "missing/raport.xlsx" << "No such file or directory";
    QTest::newRow("a folder") << "folder.xlsx" << "Is a directory";
}

void TestXlsxExport::unwritablePath()
{
    QFETCH(QString, relative);
    QFETCH(QString, reason);

    QTemporaryDir dir;
    // A folder named folder.xlsx makes the target of the second case a directory.
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder.xlsx")));
    const QString path = dir.filePath(relative);
    QStandardItemModel model(1, 1);
    model.setItem(0, 0, item(QStringLiteral("x")));
    try {
        exportToXlsx(model, {{0, "A", 50}}, path, fixedFormats());
        QFAIL("no error");
    } catch (const Error &e) {
        // The reason is the system's error text, appended after the quoted path.
        QCOMPARE(e.message(), QStringLiteral("Cannot create file \"%1\". %2").arg(path, reason));
    }
    // Nothing written anywhere: only the folder made above remains.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("folder.xlsx")});
    // No temporary file was left inside that folder either.
    QVERIFY(QDir(dir.filePath("folder.xlsx")).isEmpty());
}

// With the header, one row more than a sheet holds (the real limit): refused
// before writing.
void TestXlsxExport::tooManyRowsForASheet()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.xlsx"));
    // 1048576 data rows plus the header make 1048577, one above the sheet limit.
    EmptyRows model(1048576);
    try {
        exportToXlsx(model, {{0, "A", 50}}, path, fixedFormats());
        QFAIL("no error");
    } catch (const Error &e) {
        // In Romanian, naming the limit and what to do, and before any file.
        QCOMPARE(e.message(), QString::fromLatin1(tooManyRowsMessage).arg(1048577).arg(1048576));
        QVERIFY(e.message().contains(QStringLiteral("cel mult 1048576 randuri")));
        QVERIFY(e.message().contains(QStringLiteral("Filtrati lista")));
    }
    // The refusal comes before any file, temporary or final, exists.
    QVERIFY(QDir(dir.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

// The close writes the whole sheet into the file: what the user sees
// meanwhile is the file growing, never a bar standing still.
void TestXlsxExport::closeShowsTheFileGrowing()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("mare.xlsx"));
    ManyTexts model(150000);
    ExportOptions options = fixedFormats();
    quint64 rowsOut = 0;
    std::vector<quint64> seen;
    // Keeps the last count of written rows; returning true lets the export go on.
    options.progress = [&](quint64 written, quint64) {
        rowsOut = written;
        return true;
    };
    // Called during the close with the bytes written so far; returning true lets it continue.
    options.closing = [&](quint64 bytes) {
        seen.push_back(bytes);
        return true;
    };
    exportToXlsx(model, {{0, "A", 50}, {1, "B", 50}, {2, "C", 50}, {3, "D", 50}}, path, options);
    QCOMPARE(rowsOut, quint64(150000)); // the rows were all told before the close
    QVERIFY2(seen.size() >= 2, "the close was never reported while it ran");
    // Sizes may repeat but never shrink.
    QVERIFY(std::is_sorted(seen.begin(), seen.end()));
    QVERIFY2(seen.back() > seen.front(), "the bytes did not move during the close");
    // The last report cannot exceed the size of the finished file.
    QVERIFY(seen.back() <= quint64(QFileInfo(path).size()));
}

// "Anuleaza" during the close: no workbook, the previous file untouched, and
// the half-written temporary file goes once the close has finished.
void TestXlsxExport::cancelDuringCloseLeavesNothing()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("mare.xlsx"));
    {
        QFile previous(path);
        QVERIFY(previous.open(QIODevice::WriteOnly));
        previous.write("previous");
    }
    ManyTexts model(150000);
    ExportOptions options = fixedFormats();
    int calls = 0;
    // The first call returns true and the second false, which cancels the export during the close.
    options.closing = [&](quint64) { return ++calls < 2; };
    try {
        exportToXlsx(model, {{0, "A", 50}, {1, "B", 50}}, path, options);
        QFAIL("no error");
    } catch (const Error &e) {
        QCOMPARE(e.interrupted(), Error::Interrupted::ByUser);
    }
    // Exactly two calls, so none came after the cancel.
    QCOMPARE(calls, 2);
    QFile previous(path);
    QVERIFY(previous.open(QIODevice::ReadOnly));
    QCOMPARE(previous.readAll(), QByteArray("previous"));
    // The temporary file may be removed after exportToXlsx returns, so the folder is polled for up
    // to 60 seconds until only the previous file remains.
    QTRY_COMPARE_WITH_TIMEOUT(
        QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList{QStringLiteral("mare.xlsx")}, 60000);
}

void TestXlsxExport::overwritesExistingFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ExportGarantii.xlsx"));
    QStandardItemModel model(1, 1);
    model.setItem(0, 0, item(QStringLiteral("first")));
    exportToXlsx(model, {{0, "A", 50}}, path, fixedFormats());

    QFile old(path);
    QVERIFY(old.open(QIODevice::WriteOnly)); // a non-workbook left behind must not matter
    old.write(QByteArray(100000, 'z'));
    old.close();

    model.setItem(0, 0, item(QStringLiteral("second")));
    // A different header confirms that the new workbook replaced the junk file rather than failing
    // on it.
    exportToXlsx(model, {{0, "Nou", 50}}, path, fixedFormats());
    QJsonObject book;
    QVERIFY(readBack(path, book));
    QCOMPARE(text(book, "A1"), QStringLiteral("Nou"));
    QCOMPARE(text(book, "A2"), QStringLiteral("second"));
    // No temporary or backup file stays beside the result.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("ExportGarantii.xlsx")});
}

// A disk that fills up while the workbook is written: the system's reason,
// and the previous workbook stays, with nothing left beside it.
void TestXlsxExport::aFullDiskKeepsThePreviousWorkbook_data()
{
    QTest::addColumn<int>("room"); // bytes a file may reach
    QTest::newRow("nothing fits") << 0;
    QTest::newRow("part fits") << 2000;
}

void TestXlsxExport::aFullDiskKeepsThePreviousWorkbook()
{
    QFETCH(int, room);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ExportGarantii.xlsx"));
    QStandardItemModel model(200, 1);
    for (int r = 0; r < 200; ++r)
        model.setItem(r, 0, item(QStringLiteral("garantia %1").arg(r)));
    // A first, complete export of 200 rows, whose bytes are kept for the comparison below.
    exportToXlsx(model, {{0, "A", 50}}, path, fixedFormats());
    QFile previous(path);
    QVERIFY(previous.open(QIODevice::ReadOnly));
    const QByteArray before = previous.readAll();
    previous.close();

    model.setItem(0, 0, item(QStringLiteral("alta")));
    QString message;
    {
        // The limit holds only within this block, so the checks below run without it.
        FileSizeLimit full(room);
        try {
            // If no Error is thrown, message stays empty and the comparison below fails.
            exportToXlsx(model, {{0, "A", 50}}, path, fixedFormats());
        } catch (const Error &e) {
            message = e.message();
        }
    }
    // File too large is the system's text for a write past the size limit.
    QCOMPARE(message, QStringLiteral("Cannot create file \"%1\". File too large").arg(path));
    QVERIFY(previous.open(QIODevice::ReadOnly));
    // The previous workbook's bytes are unchanged whether room is 0 or 2000.
    QVERIFY(previous.readAll() == before);
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("ExportGarantii.xlsx")});
}

QTEST_MAIN(TestXlsxExport)
#include "tst_xlsxexport.moc"
