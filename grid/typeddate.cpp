/*
 * Reads a typed date by turning date formats into regular expressions: the locale's short format
 * widened to a four-digit year, then day.month.year, then year-month-day. The first format whose
 * expression matches decides the reading. A year outside 1900 to 2100, or a date that does not
 * exist, raises an Error whose message shows example spellings for the locale.
 */
#include "grid/typeddate.h"

#include "data/error.h"

#include <QRegularExpression>
#include <optional>

namespace {
enum class Part { Day, Month, MonthName, Year };

struct Pattern
{
    QRegularExpression expression;
    // Maps capture i+1 to its part; literals and spaces add no captures.
    QList<Part> parts; // in the order of the captures
};

// A pattern for a date format made of numbers (d, dd, M, MM, yyyy) and
// month names (MMM, MMMM); formats naming the weekday are not typed.
std::optional<Pattern> patternFor(const QString &format)
{
    Pattern p;
    QString re = QStringLiteral("^\\s*");
    // Each run of one letter is handled at once. For example, "dd.MM.yyyy" yields
    // ^\s*(\d{1,2})\.\s*(\d{1,2})\.\s*(\d{4})\s*$.
    for (qsizetype i = 0; i < format.size();) {
        const QChar c = format.at(i);
        qsizetype n = 1;
        while (i + n < format.size() && format.at(i + n) == c)
            ++n;
        if (c == u'\'') { // quoted literal text
            const qsizetype end = format.indexOf(u'\'', i + 1);
            const QString literal = format.mid(i + 1, (end < 0 ? format.size() : end) - i - 1);
            re += QRegularExpression::escape(literal);
            i = end < 0 ? format.size() : end + 1;
            continue;
        }
        if (c == u'd') {
            // Three or more d name the weekday, which is not typed, so the format is refused.
            if (n > 2)
                return std::nullopt;
            re += QStringLiteral("(\\d{1,2})");
            p.parts << Part::Day;
        } else if (c == u'M') {
            if (n > 2) {
                // A month name matches any run of letters with an optional dot; monthNumber checks
                // it later.
                re += QStringLiteral("(\\p{L}+)\\.?");
                p.parts << Part::MonthName;
            } else {
                re += QStringLiteral("(\\d{1,2})");
                p.parts << Part::Month;
            }
        } else if (c == u'y') {
            // Any run of y, even yy, demands four digits.
            re += QStringLiteral("(\\d{4})");
            p.parts << Part::Year;
        } else if (c.isSpace()) {
            re += QStringLiteral("\\s+");
        } else {
            re += QRegularExpression::escape(format.mid(i, n)) + QStringLiteral("\\s*");
        }
        i += n;
    }
    re += QStringLiteral("\\s*$");
    // A format lacking a day, a year or a month of either kind is refused.
    if (!p.parts.contains(Part::Day) || !p.parts.contains(Part::Year)
        || !(p.parts.contains(Part::Month) || p.parts.contains(Part::MonthName)))
        return std::nullopt;
    p.expression = QRegularExpression(re, QRegularExpression::CaseInsensitiveOption);
    return p;
}

// Trailing dots are ignored on both sides and case does not matter. The 0 returned when no name
// fits makes the date invalid.
int monthNumber(const QString &name, const QLocale &locale)
{
    QString n = name;
    if (n.endsWith(u'.'))
        n.chop(1);
    for (int m = 1; m <= 12; ++m) {
        for (const QString &candidate :
             {locale.monthName(m, QLocale::ShortFormat), locale.monthName(m, QLocale::LongFormat),
              locale.standaloneMonthName(m, QLocale::ShortFormat),
              locale.standaloneMonthName(m, QLocale::LongFormat)}) {
            QString c = candidate;
            if (c.endsWith(u'.'))
                c.chop(1);
            if (!c.isEmpty() && c.compare(n, Qt::CaseInsensitive) == 0)
                return m;
        }
    }
    return 0;
}

struct Reading
{
    int year = 0, month = 0, day = 0;
};

std::optional<Reading> readWith(const Pattern &p, const QString &text, const QLocale &locale)
{
    const QRegularExpressionMatch m = p.expression.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    Reading r;
    for (int i = 0; i < p.parts.size(); ++i) {
        const QString part = m.captured(i + 1);
        switch (p.parts.at(i)) {
        case Part::Day: r.day = part.toInt(); break;
        case Part::Month: r.month = part.toInt(); break;
        case Part::MonthName: r.month = monthNumber(part, locale); break;
        case Part::Year: r.year = part.toInt(); break;
        }
    }
    return r;
}

QString example(const QLocale &locale)
{
    QStringList shown;
    const QDate day(2021, 3, 5);
    for (const QString &s : {locale.toString(day, fullYearDateFormat(locale)),
                             QStringLiteral("05.03.2021"), QStringLiteral("2021-03-05")})
        if (!shown.contains(s))
            shown << s;
    // Duplicates are dropped first, so a format that renders like a fixed one is listed once. The
    // last spelling is joined by its own conjunction.
    const QString last = shown.takeLast();
    return shown.join(QStringLiteral(", ")) + QStringLiteral(" sau ") + last;
}
} // namespace

QString fullYearDateFormat(const QLocale &locale)
{
    QString f = locale.dateFormat(QLocale::ShortFormat);
    // Only a format without yyyy is widened: "d.M.yy" becomes "d.M.yyyy".
    if (!f.contains(QStringLiteral("yyyy")))
        f.replace(QStringLiteral("yy"), QStringLiteral("yyyy"));
    return f;
}

QDate readTypedDate(const QString &text, const QLocale &locale)
{
    // Blank text is no date but not an error; a null QDate comes back.
    if (text.trimmed().isEmpty())
        return {};
    // The desktop's own format first: it decides between day and month.
    for (const QString &format : {fullYearDateFormat(locale), QStringLiteral("d.M.yyyy"),
                                  QStringLiteral("yyyy-M-d")}) {
        const std::optional<Pattern> p = patternFor(format);
        if (!p)
            continue;
        const std::optional<Reading> r = readWith(*p, text, locale);
        if (!r)
            continue;
        // The range check runs before the date is built, so a well-formed but distant year gets
        // its own message.
        if (r->year < 1900 || r->year > 2100)
            throw Error(QStringLiteral("Data \"%1\" are anul %2; anul trebuie sa fie intre 1900 si "
                                       "2100.")
                            .arg(text.trimmed())
                            .arg(r->year));
        const QDate d(r->year, r->month, r->day);
        if (d.isValid())
            return d;
        // A matching format whose numbers give no real day, such as day 31 in month 4, ends the
        // search; later formats are not tried.
        break;
    }
    throw Error(QStringLiteral("\"%1\" nu este o data. Scrieti ziua, luna si anul intreg, de "
                               "exemplu %2.")
                    .arg(text.trimmed(), example(locale)));
}
