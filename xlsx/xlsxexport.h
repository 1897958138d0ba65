#pragma once

#include <QList>
#include <QString>
#include <functional>

class QAbstractItemModel;
struct GridStyleSheet;

// One sheet column: which model column it shows, its caption and width.
struct ExportColumn
{
    int modelColumn;
    QString header;
    int widthPixels;
};

struct ExportOptions
{
    const GridStyleSheet *styles = nullptr; // null: unstyled
    int groupLevels = 0;                    // number of indent columns written first
    int rowHeightPixels = 0;                // 0: default height
    QString shortDateFormat;                // Qt notation; empty: QLocale::system()
    QString longTimeFormat;                 // Qt notation; empty: QLocale::system()
    // Told the rows written out of the total every few hundred rows; false
    // stops the export (Error, quiet) with the previous file untouched.
    std::function<bool(quint64 written, quint64 total)> progress;
    // While the workbook closes (the whole sheet is compressed into the file,
    // a minute for a million rows): the bytes in the file so far, every few
    // hundredths of a second; false stops the export as above.
    std::function<bool(quint64 bytes)> closing;
};

// Writes what the model presents to one worksheet of a new workbook at
// filePath, replacing an existing file only once the workbook is complete.
// Rows whose column-0 index has children are group rows; the others are data
// rows read with Qt::EditRole. Throws Error when the file cannot be written.
void exportToXlsx(const QAbstractItemModel &model, const QList<ExportColumn> &columns,
                  const QString &filePath, const ExportOptions &options);

// The rows a sheet holds, its header row included; tests make it small.
quint64 sheetRowLimit();
void setSheetRowLimit(quint64 rows); // 0: the real limit
// Sheet rows the model needs: its header, its rows and the rows inside
// group rows.
quint64 sheetRowsFor(const QAbstractItemModel &model);
// Throws the refusal, naming the limit, when rows (the header included) do
// not fit in one sheet; nothing has been touched then.
void refuseRowsOverSheetLimit(quint64 rows);
// %1 the rows the list needs, %2 the limit.
inline constexpr char tooManyRowsMessage[] =
    "Lista are %1 randuri de exportat (cu randul de titluri), dar o foaie Excel are cel mult %2 "
    "randuri; nu a fost scris niciun fisier. Filtrati lista (de exemplu dupa data_garantie sau "
    "client_localitate) ca sa ramana mai putine randuri, apoi exportati din nou.";

// The worksheet name exportToXlsx gives the sheet for that file.
QString worksheetNameFor(const QString &filePath);

// The chosen path with its extension replaced by (or given) ".xlsx".
QString xlsxPathFor(const QString &chosenPath);

// A Qt date/time format ("dd.MM.yyyy HH:mm") as an Excel number format code.
QString excelNumberFormat(const QString &qtDateTimeFormat);
