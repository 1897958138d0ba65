#pragma once

#include "data/value.h"

#include <QLocale>
#include <QString>

class QVariant;

// How a grid's cell reads as text once it leaves the program: pasted from
// the clipboard, or written into a workbook cell that holds text (a date
// Excel cannot hold, a check box, a number that is no number). One
// serializer for both, so that they agree with each other and with the
// screen on nulls, dates, times and numbers; where the two must differ,
// the member says why.
class CellText
{
public:
    enum class Target { Clipboard, Workbook };

    // The grid's own formats: the default locale's short date, and its long
    // time without the zone (a timestamp column has none).
    explicit CellText(Target target);
    // Other formats, in Qt notation (the workbook's own, which its number
    // formats follow); an empty one is the locale's, zone left out.
    CellText(Target target, const QLocale &locale, const QString &shortDate,
             const QString &longTime);

    // A value of a column of that kind, as the grid shows it on one line.
    QString text(const Value &value, FieldKind kind) const;
    // A value as item models carry it (Qt::EditRole); empty for null.
    QString text(const QVariant &value) const;

    QString date(const QDate &date) const;
    QString dateTime(const QDate &date, const QTime &time) const;
    QString boolean(bool checked) const;

private:
    Target m_target;
    QLocale m_locale;
    QString m_shortDate;
    QString m_longTime;
};
