#include "grid/celltext.h"

#include "data/datasetmodel.h"
#include "grid/grouptree.h"

#include <QVariant>

namespace {
QString timeWithoutZone(const QLocale &locale)
{
    return locale.timeFormat(QLocale::LongFormat).remove(u't').trimmed();
}
} // namespace

CellText::CellText(Target target) : CellText(target, QLocale(), QString(), QString()) {}

CellText::CellText(Target target, const QLocale &locale, const QString &shortDate,
                   const QString &longTime)
    : m_target(target), m_locale(locale),
      m_shortDate(shortDate.isEmpty() ? locale.dateFormat(QLocale::ShortFormat) : shortDate),
      m_longTime(longTime.isEmpty() ? timeWithoutZone(locale) : longTime)
{
    // Excel has no zone either, and the value never had one.
    m_longTime.remove(u't');
    m_longTime = m_longTime.trimmed();
}

QString CellText::date(const QDate &date) const
{
    return date.isValid() ? m_locale.toString(date, m_shortDate) : QString();
}

QString CellText::dateTime(const QDate &date, const QTime &time) const
{
    if (!date.isValid())
        return {};
    // A workbook cell at midnight holds the date alone, formatted so; the
    // grid, and so the clipboard, shows every timestamp with its time.
    if (m_target == Target::Workbook && time.msecsSinceStartOfDay() == 0)
        return this->date(date);
    return this->date(date) + u' ' + m_locale.toString(time, m_longTime);
}

QString CellText::boolean(bool checked) const
{
    // The clipboard pastes the words the grid gives a check box (in its
    // groups and the find bar); the workbook keeps the True and False that
    // the register's exports always held, which the sheets built on them read.
    if (m_target == Target::Workbook)
        return checked ? QStringLiteral("True") : QStringLiteral("False");
    return GroupTree::checkText(checked);
}

QString CellText::text(const Value &value, FieldKind kind) const
{
    if (value.isNull())
        return {};
    switch (kind) {
    case FieldKind::Boolean:
        return boolean(value.toBool());
    case FieldKind::Date:
        if (value.is<QDate>())
            return date(value.get<QDate>());
        break;
    case FieldKind::Timestamp:
        if (value.is<Timestamp>())
            return dateTime(value.get<Timestamp>().date(), value.get<Timestamp>().time());
        break;
    default:
        break;
    }
    // Texts (a memo on one line) and numbers as the grid shows them.
    return DataSetModel::displayText(value, kind);
}

QString CellText::text(const QVariant &value) const
{
    switch (value.typeId()) {
    case QMetaType::UnknownType:
    case QMetaType::QByteArray: // a document has no text
        return {};
    case QMetaType::Bool:
        return boolean(value.toBool());
    case QMetaType::QDate:
        return date(value.toDate());
    case QMetaType::QDateTime: {
        // The wall clock in the value's own zone, as the grid shows it.
        const QDateTime dt = value.toDateTime();
        return dt.isValid() ? dateTime(dt.date(), dt.time()) : QString();
    }
    default:
        return value.toString();
    }
}
