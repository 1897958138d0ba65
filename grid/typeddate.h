#pragma once

#include <QDate>
#include <QLocale>
#include <QString>

// The short date format of the locale with the year written in full: a
// two-digit year would put a warranty into the wrong century.
QString fullYearDateFormat(const QLocale &locale = QLocale());

// Reads a date typed as a whole text: day, month and year in full, in the
// locale's short format, as dd.mm.yyyy or as yyyy-mm-dd. Blank text is no
// date (a null QDate). A text that is not such a date, or whose year is
// outside 1900-2100, throws Error with the message for the user.
QDate readTypedDate(const QString &text, const QLocale &locale = QLocale());
