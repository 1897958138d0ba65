/*
 * Turns libpq results into Values of the kind a column is declared with. A cell is first read by
 * its server type, from binary through binaryValue or from text through fromText, then brought to
 * the column's FieldKind by asKind. A text or number that does not hold that kind throws
 * Unreadable, which value() turns into an Error naming the column and its server type. Rows keeps
 * a long read per column, in blocks of 2^blockShift rows, as it arrives row by row or as binary
 * COPY data. finish() hands those blocks to a Result built around the closing result, and rawBytes
 * and value read from the blocks in place of the PGresult.
 */
#include "data/result.h"

#include "data/error.h"

#include <QtEndian>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace {
constexpr qint64 usecsPerDay = 86400LL * 1000000LL;

// Reads a big-endian int2, int4 or int8 by its byte length. Any other length gives 0.
qint64 readInt(const char *p, int length)
{
    switch (length) {
    case 2: return qFromBigEndian<qint16>(p);
    case 4: return qFromBigEndian<qint32>(p);
    case 8: return qFromBigEndian<qint64>(p);
    }
    return 0;
}

// A length of 4 is a float4. Any other length is read as the 8 bytes of a float8.
double readFloat(const char *p, int length)
{
    if (length == 4) {
        const quint32 bits = qFromBigEndian<quint32>(p);
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }
    const quint64 bits = qFromBigEndian<quint64>(p);
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
}

// Binary numeric: ndigits, weight, sign, dscale, then base-10000 digits.
double readNumeric(const char *p)
{
    // Each digit is worth 10000^(weight - i). For digits [12, 3400] with weight 0, the value is 12
    // + 3400/10000 = 12.34. dscale, at offset 6, is not used; the result is only as exact as a
    // double.
    const int ndigits = qFromBigEndian<qint16>(p);
    const int weight = qFromBigEndian<qint16>(p + 2);
    const quint16 sign = qFromBigEndian<quint16>(p + 4);
    // Sign 0xC000 marks NaN and 0x4000 a negative value. Any other sign is taken as positive.
    if (sign == 0xC000)
        return std::nan("");
    double v = 0;
    for (int i = 0; i < ndigits; ++i)
        v += qFromBigEndian<qint16>(p + 8 + 2 * i) * std::pow(10000.0, weight - i);
    return sign == 0x4000 ? -v : v;
}

// PQunescapeBytea returns null only on failure, reported here as out of memory. Its buffer is
// copied into the QByteArray and then freed with PQfreemem.
QByteArray unescapeBytea(const char *text)
{
    size_t length = 0;
    unsigned char *raw = PQunescapeBytea(reinterpret_cast<const unsigned char *>(text), &length);
    if (!raw)
        throw Error(QStringLiteral("out of memory"));
    QByteArray bytes(reinterpret_cast<const char *>(raw), qsizetype(length));
    PQfreemem(raw);
    return bytes;
}
// A cell in binary form as the value its server type suggests.
Value binaryValue(Oid type, const char *p, int length)
{
    // The binary forms used are these: Date as days since 2000-01-01, Timestamp as microseconds
    // copied into Timestamp::usecs, and Time as microseconds since midnight.
    switch (type) {
    case PgType::Bytea: return Value(QByteArray(p, length));
    case PgType::Bool: return Value(*p != 0);
    case PgType::Int2:
    case PgType::Int4: return Value(qint32(readInt(p, length)));
    // An oid is unsigned 32-bit, so it is widened to qint64 and never read as a negative qint32.
    case PgType::Oid_: return Value(qint64(qFromBigEndian<quint32>(p)));
    case PgType::Int8: return Value(qint64(readInt(p, length)));
    case PgType::Float4:
    case PgType::Float8: return Value(readFloat(p, length));
    case PgType::Numeric: return Value(readNumeric(p));
    case PgType::Date: {
        // The int32 extremes are the server's infinite dates. They stay text so that no calendar
        // date is made up for them.
        const qint32 days = qFromBigEndian<qint32>(p);
        if (days == std::numeric_limits<qint32>::max())
            return Value(QStringLiteral("infinity"));
        if (days == std::numeric_limits<qint32>::min())
            return Value(QStringLiteral("-infinity"));
        return Value(QDate(2000, 1, 1).addDays(days));
    }
    case PgType::Timestamp:
    case PgType::TimestampTz: {
        Timestamp t;
        t.usecs = qFromBigEndian<qint64>(p);
        if (t.usecs == std::numeric_limits<qint64>::max())
            return Value(QStringLiteral("infinity"));
        if (t.usecs == std::numeric_limits<qint64>::min())
            return Value(QStringLiteral("-infinity"));
        return Value(t);
    }
    case PgType::Time: {
        // For example, 45296500000 µs gives 12:34:56.500000. The fraction is shown, always with
        // six digits, only when it is not zero.
        const qint64 usecs = qFromBigEndian<qint64>(p);
        QString text = QTime::fromMSecsSinceStartOfDay(int(usecs / 1000)).toString(u"HH:mm:ss");
        if (usecs % 1000000)
            text += QStringLiteral(".%1").arg(usecs % 1000000, 6, 10, QChar(u'0'));
        return Value(text);
    }
    case PgType::Jsonb: // a version byte, then the text
        return Value(QString::fromUtf8(p + 1, qMax(0, length - 1)));
    case PgType::Uuid: {
        // The 16 bytes become 32 hex digits, grouped 8-4-4-4-12.
        const QByteArray hex = QByteArray(p, length).toHex();
        return Value(QString::fromLatin1(hex.left(8) + '-' + hex.mid(8, 4) + '-' + hex.mid(12, 4)
                                         + '-' + hex.mid(16, 4) + '-' + hex.mid(20)));
    }
    default:
        // Text-like types (text, varchar, char, name, json, xml, enums) are
        // sent as their text in binary form too.
        return Value(QString::fromUtf8(p, length));
    }
}

// A value that does not hold what its column is declared as (a text that
// is no whole number, a number out of range): never shown as 0 or empty.
struct Unreadable
{
    QString text;  // the value as the server sent it
    // The words naming the expected kind, used in the message value() builds.
    QString asWhat;
};

QString kindWords(FieldKind kind)
{
    switch (kind) {
    case FieldKind::Integer:
    case FieldKind::BigInt: return QStringLiteral("numar intreg");
    case FieldKind::Float: return QStringLiteral("numar");
    case FieldKind::Boolean: return QStringLiteral("da/nu");
    case FieldKind::Date: return QStringLiteral("data calendaristica");
    case FieldKind::Timestamp: return QStringLiteral("data si ora");
    default: break;
    }
    return fieldKindName(kind);
}

// Gives the value as Int, or throws. Integers must fit Int's range. A double must be finite and
// whole, so 2.0 gives 2. Text is trimmed and must parse whole, so " 42 " gives 42 and "42abc"
// throws.
template<typename Int> Int wholeNumber(const Value &v, FieldKind kind)
{
    const Unreadable bad{v.toString(), kindWords(kind)};
    if (v.is<qint32>() || v.is<qint64>()) {
        const qint64 i = v.is<qint32>() ? v.get<qint32>() : v.get<qint64>();
        if (i < std::numeric_limits<Int>::min() || i > std::numeric_limits<Int>::max())
            throw bad;
        return Int(i);
    }
    if (v.is<double>()) {
        const double d = v.get<double>();
        // Only a whole number in range: 2.5 is no count, 1e30 no int.
        if (!std::isfinite(d) || d != std::trunc(d) || d < double(std::numeric_limits<Int>::min())
            || d > double(std::numeric_limits<Int>::max()))
            throw bad;
        return Int(d);
    }
    if (v.is<QString>()) {
        bool ok = false;
        const qlonglong i = v.get<QString>().trimmed().toLongLong(&ok);
        if (!ok || i < std::numeric_limits<Int>::min() || i > std::numeric_limits<Int>::max())
            throw bad;
        return Int(i);
    }
    throw bad;
}

// The server's dates past every calendar date, shown as it spells them.
bool isInfinity(const Value &v)
{
    if (!v.is<QString>())
        return false;
    const QString t = v.get<QString>().trimmed();
    return t.compare(u"infinity", Qt::CaseInsensitive) == 0
        || t.compare(u"-infinity", Qt::CaseInsensitive) == 0;
}

// The pieces of asKind, one per kind that needs more than a look at the
// value's type.
Value asText(const Value &v)
{
    // Bytes become Latin-1 text, one character per byte, and booleans the server's "t"/"f". Any
    // other value gives its toString().
    if (v.is<QByteArray>())
        return Value(QString::fromLatin1(v.get<QByteArray>()));
    if (v.is<bool>())
        return Value(QString::fromLatin1(v.get<bool>() ? "t" : "f"));
    return v.is<QString>() ? v : Value(v.toString());
}

Value asDate(const Value &v, FieldKind kind)
{
    // A timestamp keeps only its date. Infinite dates stay as text, and other text must be an ISO
    // date.
    if (v.is<Timestamp>())
        return Value(v.get<Timestamp>().date());
    if (isInfinity(v))
        return v;
    if (v.is<QString>()) {
        const QDate d = QDate::fromString(v.get<QString>().trimmed(), Qt::ISODate);
        if (!d.isValid())
            throw Unreadable{v.get<QString>(), kindWords(kind)};
        return Value(d);
    }
    if (!v.is<QDate>())
        throw Unreadable{v.toString(), kindWords(kind)};
    return v;
}

Value asTimestamp(const Value &v, FieldKind kind)
{
    // A date becomes a timestamp at midnight. Text must be one that Timestamp::parse accepts.
    if (v.is<QDate>())
        return Value(Timestamp::fromParts(v.get<QDate>(), QTime(0, 0)));
    if (isInfinity(v))
        return v;
    if (v.is<QString>()) {
        if (auto t = Timestamp::parse(v.get<QString>().trimmed()))
            return Value(*t);
        throw Unreadable{v.get<QString>(), kindWords(kind)};
    }
    if (!v.is<Timestamp>())
        throw Unreadable{v.toString(), kindWords(kind)};
    return v;
}

Value asFloat(const Value &v, FieldKind kind)
{
    // Integers are widened to double. Text must parse whole as a number.
    if (v.is<qint32>())
        return Value(double(v.get<qint32>()));
    if (v.is<qint64>())
        return Value(double(v.get<qint64>()));
    if (v.is<QString>()) {
        bool ok = false;
        const double d = v.get<QString>().trimmed().toDouble(&ok);
        if (!ok)
            throw Unreadable{v.get<QString>(), kindWords(kind)};
        return Value(d);
    }
    if (!v.is<double>())
        throw Unreadable{v.toString(), kindWords(kind)};
    return v;
}

Value asBoolean(const Value &v, FieldKind kind)
{
    // Only "t", "true", "f" and "false" are accepted, in any case and with surrounding spaces.
    if (v.is<QString>()) {
        const QString t = v.get<QString>().trimmed().toLower();
        if (t == u"t" || t == u"true")
            return Value(true);
        if (t == u"f" || t == u"false")
            return Value(false);
        throw Unreadable{v.get<QString>(), kindWords(kind)};
    }
    // A number is no answer to yes or no: 1 shown as a box, checked or
    // not, would be a guess.
    if (!v.is<bool>())
        throw Unreadable{v.toString(), kindWords(kind)};
    return v;
}

// The value in the kind the column is declared with, as the server's text
// for it would have been read; throws Unreadable when it does not hold one.
Value asKind(Value v, FieldKind kind)
{
    // Every branch either returns a value of the kind or throws Unreadable. Bytes accepts
    // anything: text becomes its UTF-8 bytes and other values pass unchanged.
    switch (kind) {
    case FieldKind::Text:
    case FieldKind::Memo:
        return asText(v);
    case FieldKind::Date:
        return asDate(v, kind);
    case FieldKind::Timestamp:
        return asTimestamp(v, kind);
    case FieldKind::Integer:
        if (v.is<qint32>())
            return v;
        return Value(wholeNumber<qint32>(v, kind));
    case FieldKind::BigInt:
        if (v.is<qint64>())
            return v;
        return Value(wholeNumber<qint64>(v, kind));
    case FieldKind::Float:
        return asFloat(v, kind);
    case FieldKind::Boolean:
        return asBoolean(v, kind);
    case FieldKind::Bytes:
        if (v.is<QString>())
            return Value(v.get<QString>().toUtf8());
        return v;
    }
    return v;
}

// The server's text of a value, read as the column's kind.
Value fromText(const char *p, int length, Oid type, FieldKind kind)
{
    // Text and dates are read here and keep the server's spelling when they do not parse. Numbers
    // and booleans go through asKind and throw instead.
    switch (kind) {
    case FieldKind::Text:
    case FieldKind::Memo:
        // A bytea read as text shows its escaped form (such as \x41), not the bytes themselves.
        if (type == PgType::Bytea)
            return Value(QString::fromLatin1(p, length));
        return Value(QString::fromUtf8(p, length));
    case FieldKind::Date: {
        // Only the first 10 characters are read as an ISO date. Text that is no date, such as
        // "infinity", stays a string.
        const QDate d = QDate::fromString(QString::fromLatin1(p, qMin(length, 10)), Qt::ISODate);
        return d.isValid() ? Value(d) : Value(QString::fromUtf8(p, length));
    }
    case FieldKind::Timestamp:
        if (auto t = Timestamp::parse(p, length))
            return Value(*t);
        // "2024-01-31" cannot parse as a timestamp, so it is read as "2024-01-31 00:00:00".
        if (length == 10) // a date column read as a timestamp
            if (auto t = Timestamp::parse((QString::fromLatin1(p, length) + " 00:00:00")))
                return Value(*t);
        return Value(QString::fromUtf8(p, length));
    case FieldKind::Bytes:
        // A bytea's text is its escaped form and is unescaped. Any other column's text is taken
        // byte for byte.
        return type == PgType::Bytea ? Value(unescapeBytea(p)) : Value(QByteArray(p, length));
    default:
        break;
    }
    // Numbers and booleans as text: read whole, never a number taken from
    // the front of a text or a 0 for one that is not.
    return asKind(Value(QString::fromUtf8(p, length)), kind);
}
} // namespace

// The counts are read through the handle in the initializer list, and the handle is moved into
// m_result only in the body. Nothing therefore reads it after it has been moved from, whatever
// order the members are declared in.
Result::Result(PgResultHandle result, bool binary)
    : m_binary(binary), m_rows(PQntuples(result.get())), m_columns(PQnfields(result.get()))
{
    m_result = std::move(result);
}

QString Result::columnName(int column) const
{
    return QString::fromUtf8(PQfname(m_result.get(), column));
}

int Result::columnIndex(const QString &name) const
{
    // An exact, case-sensitive comparison. With two columns of the same name, the first one is
    // returned.
    for (int i = 0; i < m_columns; ++i)
        if (columnName(i) == name)
            return i;
    return -1;
}

QString serverTypeName(Oid type)
{
    switch (type) {
    case PgType::Bool: return QStringLiteral("boolean");
    case PgType::Bytea: return QStringLiteral("bytea");
    case PgType::Name: return QStringLiteral("name");
    case PgType::Int8: return QStringLiteral("bigint");
    case PgType::Int2: return QStringLiteral("smallint");
    case PgType::Int4: return QStringLiteral("integer");
    case PgType::Text: return QStringLiteral("text");
    case PgType::Oid_: return QStringLiteral("oid");
    case PgType::Json: return QStringLiteral("json");
    case PgType::Float4: return QStringLiteral("real");
    case PgType::Float8: return QStringLiteral("double precision");
    case PgType::BpChar: return QStringLiteral("character");
    case PgType::VarChar: return QStringLiteral("character varying");
    case PgType::Date: return QStringLiteral("date");
    case PgType::Time: return QStringLiteral("time");
    case PgType::Timestamp: return QStringLiteral("timestamp");
    case PgType::TimestampTz: return QStringLiteral("timestamp with time zone");
    case PgType::Numeric: return QStringLiteral("numeric");
    case PgType::Uuid: return QStringLiteral("uuid");
    case PgType::Jsonb: return QStringLiteral("jsonb");
    default: break;
    }
    // A type not listed is named by its oid number.
    return QStringLiteral("nr. %1").arg(type);
}

FieldKind kindForServerType(Oid type, int typmod)
{
    switch (type) {
    case PgType::Bool: return FieldKind::Boolean;
    case PgType::Bytea: return FieldKind::Bytes;
    case PgType::Int2:
    case PgType::Int4:
    case PgType::Oid_: return FieldKind::Integer;
    case PgType::Int8: return FieldKind::BigInt;
    case PgType::Float4:
    case PgType::Float8:
    case PgType::Numeric: return FieldKind::Float;
    case PgType::Date: return FieldKind::Date;
    case PgType::Timestamp:
    case PgType::TimestampTz: return FieldKind::Timestamp;
    case PgType::VarChar:
    // A positive typmod means a declared length, as in varchar(30). Without one, the column is
    // unbounded and becomes Memo.
    case PgType::BpChar: return typmod > 0 ? FieldKind::Text : FieldKind::Memo;
    case PgType::Name: return FieldKind::Text;
    default: return FieldKind::Memo;
    }
}

FieldKind Result::suggestedKind(int column) const
{
    return kindForServerType(columnType(column), PQfmod(m_result.get(), column));
}

int Result::suggestedSize(int column) const
{
    const int mod = PQfmod(m_result.get(), column);
    const Oid type = columnType(column);
    // The typmod of a char or varchar is its declared length plus 4, so varchar(30) has typmod 34
    // and gives 30. Unbounded columns give 0.
    if ((type == PgType::VarChar || type == PgType::BpChar) && mod > 4)
        return mod - 4;
    return 0;
}

QByteArrayView Result::rawBytes(int row, int column) const
{
    if (!m_blocks.empty()) {
        const Rows::Block &b = block(row, column);
        // Each block column holds, per row, the end offset of that row's cell within the block's
        // bytes, with nullBit set on null cells. i is the row's place in its block.
        const size_t i = size_t(row) & ((1u << blockShift) - 1);
        const quint32 end = b.ends[i];
        if (end & nullBit)
            return {};
        // A cell starts where the previous one ended, with nullBit masked off. For the cells "ab",
        // null and "xyz", ends is [2, 2|nullBit, 5], and the third cell spans bytes 2 to 5.
        const quint32 start = i ? b.ends[i - 1] & ~nullBit : 0;
        return QByteArrayView(b.bytes.data() + start, end - start);
    }
    PGresult *r = m_result.get();
    // Text results and null cells both give an empty view. Only binary cells are handed out raw.
    if (!m_binary || PQgetisnull(r, row, column))
        return {};
    return QByteArrayView(PQgetvalue(r, row, column), PQgetlength(r, row, column));
}

qint64 Result::affectedRows() const
{
    // Rows kept by column: their closing result may be a description alone.
    if (!m_blocks.empty())
        return m_rows;
    // PQcmdTuples gives an empty string for commands that report no count, which reads as 0.
    return QByteArray(PQcmdTuples(m_result.get())).toLongLong();
}

Value Result::value(int row, int column, FieldKind kind) const
{
    try {
        // Block cells are always binary. An empty cell passes "" so that binaryValue never gets a
        // null pointer.
        if (!m_blocks.empty()) {
            if (isNull(row, column))
                return {};
            const QByteArrayView b = rawBytes(row, column);
            return asKind(binaryValue(columnType(column), b.isEmpty() ? "" : b.data(), int(b.size())),
                          kind);
        }
        PGresult *r = m_result.get();
        if (PQgetisnull(r, row, column))
            return {};
        const char *p = PQgetvalue(r, row, column);
        const int length = PQgetlength(r, row, column);
        const Oid type = PQftype(r, column);
        if (m_binary)
            return asKind(binaryValue(type, p, length), kind);
        return fromText(p, length, type, kind);
    } catch (const Unreadable &u) {
        // The cell text is cut to 60 characters before it goes into the message.
        throw Error(QString::fromLatin1(unreadableValueMessage)
                        .arg(u.text.left(60), columnName(column), serverTypeName(columnType(column)),
                             u.asWhat, QString::fromLatin1(unreadableCellText)));
    }
}

// --- rows kept by column -----------------------------------------------------------

void Result::Rows::add(const PGresult *row)
{
    // Each PGresult holds one row, so its cells are read from row 0. The column count is taken
    // from the first row and kept for every row after it.
    if (m_columns < 0)
        m_columns = PQnfields(row);
    Block *blocks = beginRow();
    for (int c = 0; c < m_columns; ++c)
        addCell(blocks[c], PQgetisnull(row, 0, c) ? nullptr : PQgetvalue(row, 0, c),
                PQgetlength(row, 0, c));
    endRow();
}

void Result::Rows::setColumns(int columns)
{
    // addCopied checks every row's field count against this number, so it must be set before the
    // first copied data arrives.
    m_columns = columns;
}

// Binary COPY: a header (signature, flags, extension) before the first row,
// then each row as its field count and each field as a length (-1: null)
// and the bytes of its binary form, then -1 for the end. The server sends a
// row per message, the header with the first one.
bool Result::Rows::addCopied(const char *p, int size)
{
    static const char signature[] = "PGCOPY\n\377\r\n";
    const char *end = p + size;
    auto has = [&](qint64 n) { return end - p >= n; };
    if (!m_copyHeaderSeen) {
        // Returns false on data that breaks the format. Rows already added before that point stay.
        // The flags word is skipped unchecked, and the extension's length is read at offset 15.
        if (!has(19) || std::memcmp(p, signature, 11) != 0)
            return false;
        const qint32 extension = qFromBigEndian<qint32>(p + 15);
        p += 19;
        if (extension < 0 || !has(extension))
            return false;
        p += extension;
        m_copyHeaderSeen = true;
    }
    while (p < end) {
        if (!has(2))
            return false;
        const qint16 fields = qFromBigEndian<qint16>(p);
        p += 2;
        // A field count of -1 is the trailer. Any bytes after it in the same message make the data
        // invalid.
        if (fields == -1) {
            m_copyEnded = true;
            return p == end;
        }
        // Data is rejected if it comes after the trailer or if a row's field count differs from
        // the columns that were set.
        if (fields != m_columns || m_copyEnded)
            return false;
        Block *blocks = beginRow();
        for (int c = 0; c < m_columns; ++c) {
            if (!has(4))
                return false;
            const qint32 length = qFromBigEndian<qint32>(p);
            p += 4;
            // A length below -1, or one running past the message, is rejected before any of its
            // bytes are read.
            if (length < -1 || !has(qMax(length, 0)))
                return false;
            addCell(blocks[c], length < 0 ? nullptr : p, qMax(length, 0));
            p += qMax(length, 0);
        }
        endRow();
    }
    return true;
}

Result::Rows::Block *Result::Rows::beginRow()
{
    constexpr size_t blockRows = size_t(1) << blockShift;
    const size_t columns = size_t(m_columns);
    // At each multiple of blockRows, one new block per column is appended, laid out as
    // blocks[blockIndex * columns + c]. Each new bytes buffer reserves 1/16 more than the same
    // column's previous block.
    if ((size_t(m_rows) & (blockRows - 1)) == 0) {
        // A new block, sized after the one before: a long read grows no buffer twice.
        const size_t first = m_blocks.size();
        m_blocks.resize(first + columns);
        if (first) {
            for (size_t c = 0; c < columns; ++c) {
                const size_t before = m_blocks[first - columns + c].bytes.size();
                m_blocks[first + c].bytes.reserve(before + before / 16);
                m_blocks[first + c].ends.reserve(blockRows);
            }
        }
    }
    // The pointer is taken after any resize, so it stays valid until the next new block.
    return &m_blocks[m_blocks.size() - columns];
}

// p null: a null cell.
void Result::Rows::addCell(Block &b, const char *p, int length)
{
    // A null cell is recorded as its start offset with nullBit set, so it takes no bytes.
    const quint32 start = b.ends.empty() ? 0 : b.ends.back() & ~nullBit;
    if (!p) {
        b.ends.push_back(start | nullBit);
        return;
    }
    // A block column's offsets must stay below nullBit. A cell that would reach it is recorded as
    // null, and m_overflowed is set.
    if (quint64(start) + quint64(length) >= nullBit) {
        m_overflowed = true;
        b.ends.push_back(start | nullBit);
        return;
    }
    b.bytes.insert(b.bytes.end(), p, p + length);
    b.ends.push_back(start + quint32(length));
}

void Result::Rows::endRow()
{
    constexpr size_t blockRows = size_t(1) << blockShift;
    // When a block fills, its spare capacity is trimmed at once. A partly filled last block is
    // trimmed by finish().
    if ((size_t(++m_rows) & (blockRows - 1)) == 0)
        closeBlock();
}

void Result::Rows::closeBlock()
{
    if (m_columns <= 0)
        return;
    for (size_t c = m_blocks.size() - size_t(m_columns); c < m_blocks.size(); ++c) {
        Block &b = m_blocks[c];
        // A buffer is shrunk only when it wastes over an eighth plus 64 bytes. A size of 1000
        // keeps a capacity of up to 1189.
        if (b.bytes.capacity() > b.bytes.size() + b.bytes.size() / 8 + 64)
            b.bytes.shrink_to_fit();
        if (b.ends.capacity() > b.ends.size() + 16)
            b.ends.shrink_to_fit();
    }
}

std::shared_ptr<Result> Result::Rows::finish(PgResultHandle closing)
{
    // A full last block was already closed by endRow.
    if (m_rows & ((1 << blockShift) - 1))
        closeBlock();
    auto result = std::make_shared<Result>(std::move(closing), true);
    // The blocks are used only when some rows arrived and their column count matches the closing
    // result. Otherwise the Result reads the closing PGresult itself.
    if (m_rows > 0 && m_columns == result->m_columns) {
        result->m_rows = m_rows;
        result->m_blocks = std::move(m_blocks);
        result->m_blocks.shrink_to_fit();
    }
    // The collector is emptied so that it can gather another read.
    m_blocks.clear();
    m_rows = 0;
    return result;
}
