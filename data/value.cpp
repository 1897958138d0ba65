/*
 * Converts the Value variant to and from text and Qt types, and keeps Timestamp as a zoneless
 * count of microseconds from 2000-01-01. fromVariant picks a per-kind reader by field kind; a text
 * that does not read as that kind throws an Error quoting the text. compare orders values first by
 * which alternative they hold, then by value. The character helpers count a surrogate pair as one
 * character.
 */
#include "data/value.h"

#include "data/error.h"

#include <QLocale>
#include <cstdlib>

namespace {
// 86,400,000,000 microseconds.
constexpr qint64 usecsPerDay = 86400LL * 1000000LL;
const QDate epoch(2000, 1, 1);

// Any non-digit gives -1, so callers reject bad input with one sign check.
int digits(const char *p, int n)
{
    int v = 0;
    for (int i = 0; i < n; ++i) {
        if (p[i] < '0' || p[i] > '9')
            return -1;
        v = v * 10 + (p[i] - '0');
    }
    return v;
}
} // namespace

std::optional<Timestamp> Timestamp::parse(const char *s, int n)
{
    // "YYYY-MM-DD HH:MM:SS[.ffffff]", also with "T" between date and time.
    if (n < 19 || s[4] != '-' || s[7] != '-' || (s[10] != ' ' && s[10] != 'T') || s[13] != ':'
        || s[16] != ':')
        return std::nullopt;
    const int y = digits(s, 4), mo = digits(s + 5, 2), d = digits(s + 8, 2);
    const int h = digits(s + 11, 2), mi = digits(s + 14, 2), se = digits(s + 17, 2);
    if (y < 0 || mo < 0 || d < 0 || h < 0 || mi < 0 || se < 0)
        return std::nullopt;
    const QDate date(y, mo, d);
    // QDate rejects impossible days such as 2023-02-30; a leap second (60) is refused too.
    if (!date.isValid() || h > 23 || mi > 59 || se > 59)
        return std::nullopt;
    int frac = 0;
    int pos = 19;
    if (pos < n && s[pos] == '.') {
        ++pos;
        // The first fraction digit is worth 100000 microseconds: ".5" gives 500000, and ".123456"
        // gives 123456. From the seventh digit on, scale is 0, so extra digits are consumed but
        // add nothing.
        int scale = 100000;
        while (pos < n && s[pos] >= '0' && s[pos] <= '9') {
            frac += (s[pos] - '0') * scale;
            scale /= 10;
            ++pos;
        }
    }
    // Anything left over, such as a zone suffix "+02", makes the text unreadable as a timestamp.
    if (pos != n)
        return std::nullopt;
    Timestamp t;
    // 2000-01-02 00:00:01.5 gives 86400000000 + 1000000 + 500000 = 86401500000; dates before 2000
    // give negative counts.
    t.usecs = epoch.daysTo(date) * usecsPerDay + ((h * 60LL + mi) * 60LL + se) * 1000000LL + frac;
    return t;
}

std::optional<Timestamp> Timestamp::parse(const QString &text)
{
    // Surrounding spaces are trimmed off before parsing.
    const QByteArray utf8 = text.trimmed().toLatin1();
    return parse(utf8.constData(), int(utf8.size()));
}

Timestamp Timestamp::fromParts(const QDate &date, const QTime &time, int extraMicroseconds)
{
    Timestamp t;
    // QTime gives only milliseconds; finer precision comes only through extraMicroseconds.
    t.usecs = epoch.daysTo(date) * usecsPerDay + qint64(time.msecsSinceStartOfDay()) * 1000
        + extraMicroseconds;
    return t;
}

Timestamp Timestamp::fromDateTime(const QDateTime &dateTime)
{
    return fromParts(dateTime.date(), dateTime.time());
}

QDate Timestamp::date() const
{
    qint64 days = usecs / usecsPerDay;
    // Division truncates toward zero, so negatives need one day less: usecs = -1 gives day -1,
    // that is 1999-12-31.
    if (usecs % usecsPerDay < 0)
        --days;
    return epoch.addDays(days);
}

static qint64 usecsOfDay(qint64 usecs)
{
    qint64 r = usecs % usecsPerDay;
    // Wraps negatives into the day: -1 becomes 86399999999, which is 23:59:59.999999.
    return r < 0 ? r + usecsPerDay : r;
}

QTime Timestamp::time() const
{
    // QTime holds milliseconds only; microsecond() gives the full part.
    return QTime::fromMSecsSinceStartOfDay(int(usecsOfDay(usecs) / 1000));
}

int Timestamp::microsecond() const
{
    return int(usecsOfDay(usecs) % 1000000);
}

QDateTime Timestamp::toDateTime() const
{
    return QDateTime(date(), time());
}

QString Timestamp::toString() const
{
    const qint64 inDay = usecsOfDay(usecs);
    const qint64 secs = inDay / 1000000;
    QString s = date().toString(Qt::ISODate)
        + QString::asprintf(" %02d:%02d:%02d", int(secs / 3600), int(secs / 60 % 60),
                            int(secs % 60));
    // The fraction is printed only when it is non-zero, always as six digits: 500000 gives
    // ".500000".
    if (const int frac = int(inDay % 1000000))
        s += QString::asprintf(".%06d", frac);
    return s;
}

QString Value::toString() const
{
    return std::visit(
        [](const auto &v) -> QString {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>)
                return {};
            else if constexpr (std::is_same_v<T, QString>)
                return v;
            else if constexpr (std::is_same_v<T, QDate>)
                return v.toString(Qt::ISODate);
            else if constexpr (std::is_same_v<T, Timestamp>)
                return v.toString();
            else if constexpr (std::is_same_v<T, bool>)
                return v ? QStringLiteral("true") : QStringLiteral("false");
            else if constexpr (std::is_same_v<T, double>)
                return QString::number(v, 'g', 17);
            else if constexpr (std::is_same_v<T, QByteArray>)
                return QString::fromLatin1(v.toHex());
            else
                return QString::number(v);
        },
        m_v);
}

bool Value::toBool() const
{
    // Anything that is not a bool, null included, counts as false.
    return is<bool>() && get<bool>();
}

QVariant Value::toVariant() const
{
    return std::visit(
        [](const auto &v) -> QVariant {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>)
                return {};
            else if constexpr (std::is_same_v<T, Timestamp>)
                return v.toDateTime();
            else if constexpr (std::is_same_v<T, qint32>)
                return int(v);
            else if constexpr (std::is_same_v<T, qint64>)
                return qlonglong(v);
            else
                return QVariant::fromValue(v);
        },
        m_v);
}

namespace {
// What a typed text that does not read as its column's kind is told.
Error notOfKind(const QVariant &v, FieldKind kind)
{
    QString what;
    switch (kind) {
    case FieldKind::Date: what = QStringLiteral("o data"); break;
    case FieldKind::Timestamp: what = QStringLiteral("o data cu ora"); break;
    case FieldKind::Boolean: what = QStringLiteral("da sau nu"); break;
    case FieldKind::Integer:
    case FieldKind::BigInt: what = QStringLiteral("un numar intreg"); break;
    case FieldKind::Float: what = QStringLiteral("un numar"); break;
    default: what = QStringLiteral("o valoare de tip ") + fieldKindName(kind); break;
    }
    return Error(QStringLiteral("\"%1\" nu este %2.").arg(v.toString(), what));
}

bool isTextVariant(const QVariant &v)
{
    // Only a real QString variant counts as typed text; numbers, dates and byte arrays take the
    // direct conversions.
    return v.metaType().id() == QMetaType::QString;
}

Value dateOf(const QVariant &v)
{
    QDate d = v.toDate();
    if (isTextVariant(v)) {
        // ISO form is tried first, then the locale's short date format.
        d = QDate::fromString(v.toString().trimmed(), Qt::ISODate);
        if (!d.isValid())
            d = QLocale().toDate(v.toString().trimmed(), QLocale::ShortFormat);
    }
    if (!d.isValid())
        throw notOfKind(v, FieldKind::Date);
    return Value(d);
}

Value timestampOf(const QVariant &v)
{
    // A variant already holding a Timestamp passes through without loss.
    if (v.canConvert<Timestamp>() && v.metaType() == QMetaType::fromType<Timestamp>())
        return Value(v.value<Timestamp>());
    if (isTextVariant(v)) {
        if (auto t = Timestamp::parse(v.toString()))
            return Value(*t);
        throw notOfKind(v, FieldKind::Timestamp);
    }
    const QDateTime dt = v.toDateTime();
    if (!dt.isValid())
        throw notOfKind(v, FieldKind::Timestamp);
    return Value(Timestamp::fromDateTime(dt));
}

Value booleanOf(const QVariant &v)
{
    if (!isTextVariant(v))
        return Value(v.toBool());
    const QString t = v.toString().trimmed().toLower();
    // Matching is done after trimming and lowercasing, so " TRUE " reads as true.
    if (t == u"true" || t == u"t" || t == u"1")
        return Value(true);
    if (t == u"false" || t == u"f" || t == u"0")
        return Value(false);
    throw notOfKind(v, FieldKind::Boolean);
}

Value integerOf(const QVariant &v, FieldKind kind)
{
    bool ok = false;
    const bool text = isTextVariant(v);
    if (kind == FieldKind::Integer) {
        // ok is false on overflow too, so "3000000000" fails for Integer but reads for BigInt.
        const int i = text ? v.toString().trimmed().toInt(&ok) : v.toInt(&ok);
        if (!ok)
            throw notOfKind(v, kind);
        return Value(qint32(i));
    }
    const qlonglong i = text ? v.toString().trimmed().toLongLong(&ok) : v.toLongLong(&ok);
    if (!ok)
        throw notOfKind(v, kind);
    return Value(qint64(i));
}

Value floatOf(const QVariant &v)
{
    bool ok = false;
    double d = 0;
    if (isTextVariant(v)) {
        const QString t = v.toString().trimmed();
        // The C-style form is tried first, then the system locale, so "1,5" is accepted where the
        // comma is the decimal mark.
        d = t.toDouble(&ok);
        if (!ok)
            d = QLocale().toDouble(t, &ok);
    } else {
        d = v.toDouble(&ok);
    }
    if (!ok)
        throw notOfKind(v, FieldKind::Float);
    return Value(d);
}
} // namespace

Value Value::fromVariant(const QVariant &v, FieldKind kind)
{
    if (!v.isValid() || v.isNull())
        return {};
    // An empty text means null for every kind except Text and Memo, where it stays an empty
    // string, distinct from null.
    if (isTextVariant(v) && v.toString().isEmpty() && kind != FieldKind::Text
        && kind != FieldKind::Memo)
        return {};
    switch (kind) {
    case FieldKind::Text:
    case FieldKind::Memo:
        return Value(v.toString());
    case FieldKind::Date:
        return dateOf(v);
    case FieldKind::Timestamp:
        return timestampOf(v);
    case FieldKind::Boolean:
        return booleanOf(v);
    case FieldKind::Integer:
    case FieldKind::BigInt:
        return integerOf(v, kind);
    case FieldKind::Float:
        return floatOf(v);
    case FieldKind::Bytes:
        return Value(v.toByteArray());
    }
    return {};
}

int Value::compare(const Value &a, const Value &b)
{
    // Values of different alternatives never compare equal; their order in the variant decides.
    if (a.m_v.index() != b.m_v.index())
        return a.m_v.index() < b.m_v.index() ? -1 : 1;
    return std::visit(
        [&](const auto &x) -> int {
            using T = std::decay_t<decltype(x)>;
            const T &y = std::get<T>(b.m_v);
            if constexpr (std::is_same_v<T, std::monostate>)
                return 0;
            else if constexpr (std::is_same_v<T, QString>)
                return x.compare(y, Qt::CaseInsensitive);
            else if constexpr (std::is_same_v<T, QByteArray>)
                return x.compare(y);
            else
                return x < y ? -1 : (y < x ? 1 : 0);
        },
        a.m_v);
}

QString fieldKindName(FieldKind kind)
{
    switch (kind) {
    case FieldKind::Text: return QStringLiteral("text");
    case FieldKind::Memo: return QStringLiteral("memo");
    case FieldKind::Date: return QStringLiteral("date");
    case FieldKind::Timestamp: return QStringLiteral("timestamp");
    case FieldKind::Boolean: return QStringLiteral("boolean");
    case FieldKind::Integer: return QStringLiteral("integer");
    case FieldKind::BigInt: return QStringLiteral("bigint");
    case FieldKind::Float: return QStringLiteral("float");
    case FieldKind::Bytes: return QStringLiteral("bytes");
    }
    return {};
}

qsizetype characterCount(QStringView text)
{
    qsizetype n = 0;
    // A high surrogate followed by a low one is counted once: "a" plus one such pair has size 3
    // but count 2.
    for (qsizetype i = 0; i < text.size(); ++i, ++n)
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
    return n;
}

QString leftCharacters(const QString &text, qsizetype count)
{
    qsizetype i = 0;
    for (qsizetype n = 0; n < count && i < text.size(); ++n, ++i)
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
    // The whole text comes back when count covers it, and a surrogate pair is never split at the
    // cut.
    return i >= text.size() ? text : text.left(i);
}
