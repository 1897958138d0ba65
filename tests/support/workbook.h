#pragma once

#include <QJsonObject>
#include <QList>
#include <QStringList>
#include <QString>

namespace workbook {

// The workbook as openpyxl, an independent reader, sees it: sheets, cells
// (t: kind, v: value, fmt, fill, bold ...), widths, merged ranges. Empty on
// failure, with the reason in warnings.
QJsonObject read(const QString &path);
bool readerAvailable();

// The workbook as LibreOffice Calc reads it, converted headless to CSV: one
// list of cell texts per row, as Calc shows them under the C locale. Empty on
// failure, with the reason in warnings.
QList<QStringList> readWithCalc(const QString &path);
bool calcAvailable();

QJsonObject cell(const QJsonObject &book, const QString &ref);
QString text(const QJsonObject &book, const QString &ref);

} // namespace workbook
