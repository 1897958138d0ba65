/*
 * Reads one column of a data set cell by cell, taking bytes straight from a binary server result
 * where a row is unedited, and builds compact copies of columns that follow the rows as they
 * change. ColumnReader decides once, at construction, whether the column's wire form can be used
 * as text or as a big-endian number. ColumnCopy::fromReader uses it to store numbers as ids into a
 * table of distinct numbers, and texts either as ids into distinct texts or as per-row slices of
 * one byte block. ColumnCopies makes copies on request, holds them weakly, and replays HeldRows'
 * row signals into every copy still alive.
 */
#include "data/columns.h"

#include "data/dataset.h"
#include "data/result.h"

#include <QHash>
#include <QtEndian>
#include <cstring>
#include <limits>

namespace {
// PostgreSQL binary dates count days from 2000-01-01, so a raw 0 becomes 2451545, the same number
// QDate(2000, 1, 1).toJulianDay() gives.
constexpr qint64 unixToPgDays = 2451545; // Julian day of 2000-01-01
}

// Gives one 64-bit number per value when the value's type matches kind: Julian day for dates,
// microseconds for timestamps, and for Float the double's bits as they lie, so equal numbers mean
// equal bits (0.0 and -0.0 differ). false lets callers keep the value whole as Other.
bool numberOf(const Value &v, FieldKind kind, qint64 &n)
{
    switch (kind) {
    case FieldKind::Date:
        if (!v.is<QDate>())
            return false;
        n = v.get<QDate>().toJulianDay();
        return true;
    case FieldKind::Timestamp:
        if (!v.is<Timestamp>())
            return false;
        n = v.get<Timestamp>().usecs;
        return true;
    case FieldKind::Integer:
        if (!v.is<qint32>())
            return false;
        n = v.get<qint32>();
        return true;
    case FieldKind::BigInt:
        if (!v.is<qint64>())
            return false;
        n = v.get<qint64>();
        return true;
    case FieldKind::Float:
        if (!v.is<double>())
            return false;
        std::memcpy(&n, &v.get<double>(), sizeof n);
        return true;
    case FieldKind::Boolean:
        if (!v.is<bool>())
            return false;
        n = v.get<bool>();
        return true;
    default:
        return false;
    }
}

// The reverse of numberOf for the same kind; a kind numberOf does not handle gives a null Value.
Value valueOfNumber(qint64 n, FieldKind kind)
{
    switch (kind) {
    case FieldKind::Date: return Value(QDate::fromJulianDay(n));
    case FieldKind::Timestamp: {
        Timestamp t;
        t.usecs = n;
        return Value(t);
    }
    case FieldKind::Integer: return Value(qint32(n));
    case FieldKind::BigInt: return Value(qint64(n));
    case FieldKind::Float: {
        double d;
        std::memcpy(&d, &n, sizeof d);
        return Value(d);
    }
    case FieldKind::Boolean: return Value(n != 0);
    default: return {};
    }
}

// --- reading in place ----------------------------------------------------------

ColumnReader::ColumnReader(const DataSet &dataSet, int column)
    : m_dataSet(&dataSet), m_column(column), m_kind(dataSet.fields().at(column).kind)
{
    const Result *result = dataSet.m_rows.m_result.get();
    const int resultColumn = dataSet.fields().resultColumn(column);
    // Without a held result, with a text-format result or with a column not drawn from the result,
    // the constructor returns before either raw path is enabled here.
    if (!result || !result->isBinary() || resultColumn < 0)
        return;
    m_resultColumn = resultColumn;
    const Oid type = result->columnType(m_resultColumn);
    // For these types the binary form is an encoding of its own; for any other type the bytes
    // equal the text, so they may be read raw when the declared kind is a text kind.
    switch (type) {
    // Types whose binary form is not their text.
    case PgType::Bytea: case PgType::Bool: case PgType::Int2: case PgType::Int4:
    case PgType::Oid_: case PgType::Int8: case PgType::Float4: case PgType::Float8:
    case PgType::Numeric: case PgType::Date: case PgType::Time: case PgType::Timestamp:
    case PgType::TimestampTz: case PgType::Jsonb: case PgType::Uuid:
        break;
    default:
        m_textual = isTextKind(m_kind);
    }
    // Numbers that need no conversion to the declared kind.
    if ((m_kind == FieldKind::Integer && type == PgType::Int4)
        || (m_kind == FieldKind::BigInt && type == PgType::Int8)
        || (m_kind == FieldKind::Float && type == PgType::Float8)
        || (m_kind == FieldKind::Date && type == PgType::Date)
        || (m_kind == FieldKind::Timestamp
            && (type == PgType::Timestamp || type == PgType::TimestampTz))
        || (m_kind == FieldKind::Boolean && type == PgType::Bool)) {
        m_numeric = true;
        m_numberBytes = type == PgType::Int4 || type == PgType::Date ? 4
                        : type == PgType::Bool                      ? 1
                                                                    : 8;
    }
}

bool ColumnReader::isNull(int row) const
{
    return m_dataSet->m_rows.isNull(row, m_column);
}

Value ColumnReader::value(int row) const
{
    return m_dataSet->m_rows.value(row, m_column);
}

bool ColumnReader::text(int row, QByteArrayView &bytes, QByteArray &scratch) const
{
    const HeldRows &rows = m_dataSet->m_rows;
    const HeldRows::Row &r = rows.at(row);
    // Raw bytes are used only for a cell not yet typed, in a row without values of its own, in a
    // textual column. A row with no source result row has no text. Empty bytes are either an empty
    // text or a null, told apart by isNull.
    if (!rows.typed(row, m_column) && !r.values && m_textual) {
        if (r.source < 0)
            return false;
        bytes = rows.m_result->rawBytes(r.source, m_resultColumn);
        return !bytes.isEmpty() || !rows.m_result->isNull(r.source, m_resultColumn);
    }
    const Value v = rows.value(row, m_column);
    if (v.isNull())
        return false;
    // Otherwise the value is converted and encoded into scratch and bytes points into scratch, so
    // bytes is good only until scratch changes.
    scratch = v.is<QString>() ? v.get<QString>().toUtf8() : v.toString().toUtf8();
    bytes = scratch;
    return true;
}

bool ColumnReader::rowsInPlace(int first, int count) const
{
    const DataSet &ds = *m_dataSet;
    const HeldRows &rows = ds.m_rows;
    // True only when each row in the range is result row of the same index and has no values of
    // its own, and the current row is not being edited inside it: then a block of result bytes is
    // exactly those rows' texts.
    if (!rows.m_result || first < 0 || first + count > rows.count())
        return false;
    if (ds.isEditing() && ds.m_current >= first && ds.m_current < first + count)
        return false;
    for (int r = first; r < first + count; ++r) {
        const HeldRows::Row &row = rows.at(r);
        if (row.source != r || row.values)
            return false;
    }
    return true;
}

bool ColumnReader::textBlock(int row, TextBlock &block) const
{
    return m_textual && m_dataSet->m_rows.m_result->columnBlock(row, m_resultColumn, block);
}

ColumnReader::Cell ColumnReader::number(int row, qint64 &n) const
{
    const HeldRows &rows = m_dataSet->m_rows;
    const HeldRows::Row &r = rows.at(row);
    if (!rows.typed(row, m_column) && !r.values && m_numeric) {
        if (r.source < 0)
            return Cell::Null;
        const QByteArrayView b = rows.m_result->rawBytes(r.source, m_resultColumn);
        if (b.isEmpty() && rows.m_result->isNull(r.source, m_resultColumn))
            return Cell::Null;
        if (b.size() != m_numberBytes)
            return Cell::Other;
        const char *p = b.data();
        switch (m_kind) {
        case FieldKind::Date: {
            const qint32 days = qFromBigEndian<qint32>(p);
            // int32 max and min are the server's infinity dates; they go as Other so the converted
            // value is used.
            if (days == std::numeric_limits<qint32>::max()
                || days == std::numeric_limits<qint32>::min())
                return Cell::Other; // infinity
            n = unixToPgDays + days;
            return Cell::Number;
        }
        case FieldKind::Timestamp:
            n = qFromBigEndian<qint64>(p);
            if (n == std::numeric_limits<qint64>::max() || n == std::numeric_limits<qint64>::min())
                return Cell::Other; // infinity
            return Cell::Number;
        case FieldKind::Integer: n = qFromBigEndian<qint32>(p); return Cell::Number;
        case FieldKind::BigInt: n = qFromBigEndian<qint64>(p); return Cell::Number;
        // After the byte swap the bits are the double's, the same bits numberOf copies, so both
        // paths give equal numbers for equal doubles.
        case FieldKind::Float: n = qint64(qFromBigEndian<quint64>(p)); return Cell::Number;
        case FieldKind::Boolean: n = *p != 0; return Cell::Number;
        default: break;
        }
    }
    // Edited, typed or unmatched cells are converted through the held value.
    const Value v = rows.value(row, m_column);
    if (v.isNull())
        return Cell::Null;
    return numberOf(v, m_kind, n) ? Cell::Number : Cell::Other;
}

// --- the copy ----------------------------------------------------------------------

namespace {
// Distinct texts met so far, found by their bytes; gives up once there are
// too many for sharing to pay. The table grows with the texts, so that a
// column of few texts probes a table that stays in the cache.
class TextIds
{
public:
    // The slot count starts at 1024 and only doubles, so it stays a power of two and hash & mask
    // is a slot index. A slot holds 1 + index of a text, 0 for empty. The views stored point at
    // bytes the table does not own; they must outlive it.
    explicit TextIds(size_t limit) : m_limit(limit) { m_slots.assign(1024, 0); }
    // 1 + index of the text among the distinct ones; 0 once given up.
    quint32 idOf(QByteArrayView b)
    {
        const size_t hash = qHash(b);
        size_t mask = m_slots.size() - 1;
        // Linear probing: the stored hash is compared before the bytes, so most mismatches cost no
        // byte comparison. The limit is checked only when a new text would be added, so texts
        // already met still get their id after it is reached.
        for (size_t s = hash & mask;; s = (s + 1) & mask) {
            const quint32 id = m_slots[s];
            if (!id) {
                if (m_texts.size() >= m_limit)
                    return 0;
                m_texts.push_back(b);
                m_hashes.push_back(hash);
                m_slots[s] = quint32(m_texts.size());
                // Kept at most half full: the 513th text in 1024 slots doubles them to 2048.
                if (m_texts.size() * 2 > m_slots.size())
                    grow();
                return quint32(m_texts.size());
            }
            if (m_hashes[id - 1] == hash && m_texts[id - 1] == b)
                return id;
        }
    }
    const std::vector<QByteArrayView> &texts() const { return m_texts; }

private:
    void grow()
    {
        // Rehashes from the stored hashes without touching the bytes; ids stay as they were, since
        // slots hold indices.
        m_slots.assign(m_slots.size() * 2, 0);
        const size_t mask = m_slots.size() - 1;
        for (size_t i = 0; i < m_hashes.size(); ++i) {
            size_t s = m_hashes[i] & mask;
            while (m_slots[s])
                s = (s + 1) & mask;
            m_slots[s] = quint32(i + 1);
        }
    }

    size_t m_limit;
    std::vector<quint32> m_slots;
    std::vector<QByteArrayView> m_texts;
    std::vector<size_t> m_hashes;
};
} // namespace

// Ids are 1-based, so 0 is left for null; each entry's flag says whether its number is the value
// or an index into m_others.
quint32 ColumnCopy::addNumber(Flag flag, qint64 number)
{
    m_numbers.push_back(number);
    m_numberFlags.push_back(flag);
    return quint32(m_numbers.size());
}

// Equal numbers read share an id; neighbouring rows often hold the same one
// (a day's warranties), so the last is tried first.
struct ColumnCopy::NumberIds
{
    explicit NumberIds(ColumnCopy &copy) : c(copy) {}

    // lastId 0 means nothing looked up yet, so the first number always goes through the hash.
    void number(size_t row, qint64 n)
    {
        if (!lastId || n != lastNumber) {
            auto it = ids.constFind(n);
            if (it == ids.constEnd())
                it = ids.insert(n, c.addNumber(Number, n));
            lastNumber = n;
            lastId = *it;
        }
        c.m_ids[row] = lastId;
    }
    void other(size_t row, const Value &value)
    {
        // A value that is not a number of the kind gets an entry of its own, numbered by its index
        // in m_others; such values are never shared.
        c.m_ids[row] = c.addNumber(Other, qint64(c.m_others.size()));
        c.m_others.push_back(value);
    }

    ColumnCopy &c;
    QHash<qint64, quint32> ids;
    qint64 lastNumber = 0;
    quint32 lastId = 0;
};

std::shared_ptr<ColumnCopy> ColumnCopy::fromValues(FieldKind kind, const std::vector<Value> &values)
{
    std::shared_ptr<ColumnCopy> c(new ColumnCopy(kind));
    if (!c->textKind()) {
        // Numbers: null rows are skipped and keep id 0.
        c->m_ids.assign(values.size(), 0);
        NumberIds ids(*c);
        for (size_t r = 0; r < values.size(); ++r) {
            qint64 n = 0;
            if (values[r].isNull())
                continue;
            if (numberOf(values[r], kind, n))
                ids.number(r, n);
            else
                ids.other(r, values[r]);
        }
        return c;
    }
    // Few distinct texts share; a test wants both ways, so more than half
    // distinct is held row by row.
    if (c->textKind()) {
        QHash<QString, int> seen;
        for (const Value &v : values)
            if (!v.isNull())
                seen.insert(v.toString(), 0);
        // Nulls are left out of the distinct count but counted in the rows: 10 values with 5
        // distinct texts give 10 <= 10 and the ids layout, 6 distinct give per-row slices. place
        // then adds each row as an entry of its own; m_shared picks only which layout it fills.
        c->m_shared = size_t(seen.size()) * 2 <= values.size();
    }
    // Inserting at r equals appending, since r is always the current row count.
    for (size_t r = 0; r < values.size(); ++r)
        c->place(r, values[r], true);
    return c;
}

void ColumnCopy::readNumbers(const ColumnReader &reader, size_t n,
                             const std::function<void()> &poll)
{
    m_ids.assign(n, 0);
    NumberIds ids(*this);
    for (size_t r = 0; r < n; ++r) {
        // Polls once every 65536 rows, at rows 65535, 131071 and so on.
        if ((r & 0xFFFF) == 0xFFFF && poll)
            poll();
        qint64 number = 0;
        switch (reader.number(int(r), number)) {
        case ColumnReader::Cell::Null: break;
        case ColumnReader::Cell::Number: ids.number(r, number); break;
        case ColumnReader::Cell::Other: ids.other(r, reader.value(int(r))); break;
        }
    }
    // Kept as long as the column is used: no spare room.
    m_numbers.shrink_to_fit();
    m_numberFlags.shrink_to_fit();
}

// A text column read once: shared while few distinct texts are met; else
// each row's bytes in one block, found where they lie first. Sharing pays
// while a text repeats on average (a client with a few warranties each); a
// column where more than half the texts met are new gives up (invoice
// numbers: few repeat, and the ids would save less than the hashing costs).
struct ColumnCopy::TextGather
{
    // The distinct limit is half the rows but never below 256: 1000 rows allow 500 distinct texts,
    // 100 rows allow 256, so a column that small never reaches it.
    TextGather(ColumnCopy &copy, const ColumnReader &reader)
        : c(copy), reader(reader), n(copy.m_flags.size()), distinct(std::max<size_t>(256, n / 2))
    {
        held.reserve(64);
        ids.reserve(n);
    }

    // A row's text where it lies; an edited row's is kept here.
    bool text(size_t r, QByteArrayView &bytes)
    {
        if (!reader.text(int(r), bytes, scratch))
            return false;
        // A converted or edited text lies in scratch; moving it into held keeps its data buffer
        // where it is, so bytes stays valid after scratch is reused and while held grows.
        if (!scratch.isEmpty()) {
            held.push_back(std::move(scratch));
            scratch = QByteArray();
            bytes = held.back();
        }
        return true;
    }

    // Too many distinct texts: each row's bytes are kept, those read so far
    // first, in a block sized from them.
    void giveUp(size_t upTo)
    {
        // Frees the ids, then sizes the byte block from the rows read so far, scaled to all rows
        // plus 5%: 1000 bytes over 200 rows of 1000 reserve 5250 + 64. Rows before upTo are read
        // again and stored row by row, an empty entry for a null; row upTo itself is stored by
        // read once this returns.
        shared = false;
        std::vector<quint32>().swap(ids);
        c.m_textStart.reserve(n);
        c.m_textLength.reserve(n);
        if (upTo)
            c.m_bytes.reserve(size_t(double(total) * double(n) / double(upTo) * 1.05) + 64);
        for (size_t r = 0; r < upTo; ++r) {
            QByteArrayView bytes;
            if (c.m_flags[r] == Text)
                text(r, bytes);
            c.storeText(bytes);
        }
    }

    // Rows as the server sent them, once the bytes are kept: a block of
    // them at once. How many rows were copied (0: none).
    size_t copyBlock(size_t r)
    {
        ColumnReader::TextBlock b;
        // Only a block starting exactly at r, within the column and in place is copied; otherwise
        // the caller reads row by row.
        if (!reader.textBlock(int(r), b) || size_t(b.first) != r || b.count <= 0
            || r + size_t(b.count) > n || !reader.rowsInPlace(b.first, b.count))
            return 0;
        const size_t base = c.m_bytes.size();
        c.m_bytes.insert(c.m_bytes.end(), b.bytes, b.bytes + b.end(b.count - 1));
        quint32 start = 0;
        for (int i = 0; i < b.count; ++i) {
            const quint32 end = b.end(i);
            c.m_textStart.push_back(base + start);
            c.m_textLength.push_back(end - start);
            // A null row still gets an entry, of its slice's length, so the per-row arrays stay
            // aligned with the rows; only its flag stays Null.
            if (!(b.ends[i] & b.nullEnd)) {
                c.m_flags[r + size_t(i)] = Text;
                total += end - start;
            }
            start = end;
        }
        return size_t(b.count);
    }

    void read(const std::function<void()> &poll)
    {
        size_t nextPoll = 0x10000;
        for (size_t r = 0; r < n; ++r) {
            if (r >= nextPoll) {
                nextPoll += 0x10000;
                if (poll)
                    poll();
            }
            // Block copies are tried only on rows that are multiples of 1024; after a failure rows
            // are read one at a time until the next such row.
            if (!shared && (r & 0x3FF) == 0) {
                if (const size_t copied = copyBlock(r)) {
                    r += copied - 1;
                    continue;
                }
            }
            QByteArrayView bytes;
            // A null row gets id 0 while shared, an empty entry once not.
            if (!text(r, bytes)) {
                if (shared)
                    ids.push_back(0);
                else
                    c.storeText({});
                continue;
            }
            c.m_flags[r] = Text;
            total += size_t(bytes.size());
            // Judged early and again as it goes: a column found to share
            // too little only at the end would be hashed and then read twice.
            if (shared && r >= nextJudgement) {
                nextJudgement += 0x10000;
                if (distinct.texts().size() * 2 > r)
                    giveUp(r);
            }
            if (shared) {
                // idOf returns 0 once the distinct limit is reached, which also gives up.
                if (const quint32 id = distinct.idOf(bytes))
                    ids.push_back(id);
                else
                    giveUp(r);
            }
            if (!shared)
                c.storeText(bytes);
        }
    }

    void store()
    {
        if (!shared)
            return; // stored as read
        // The distinct texts are stored in id order, so entry id - 1 holds the text of id;
        // storeText copies the bytes, so the views into the result or held are not needed
        // afterwards.
        c.m_shared = true;
        c.m_ids = std::move(ids);
        std::vector<char>().swap(c.m_flags); // the ids tell the nulls
        for (QByteArrayView t : distinct.texts())
            c.storeText(t);
    }

    ColumnCopy &c;
    const ColumnReader &reader;
    const size_t n;
    std::vector<QByteArray> held;      // edited rows' texts
    TextIds distinct;
    std::vector<quint32> ids;
    bool shared = true;
    size_t nextJudgement = 0xFFFF;
    size_t total = 0;
    QByteArray scratch;
};

std::shared_ptr<ColumnCopy> ColumnCopy::fromReader(const ColumnReader &reader, int rows,
                                                   const std::function<void()> &poll)
{
    std::shared_ptr<ColumnCopy> c(new ColumnCopy(reader.kind()));
    if (!c->textKind()) {
        // A negative row count is taken as 0.
        c->readNumbers(reader, size_t(std::max(rows, 0)), poll);
        return c;
    }
    // Every row starts as Null; read marks those that hold a text.
    c->m_flags.resize(size_t(std::max(rows, 0)), Null);
    TextGather gather(*c, reader);
    gather.read(poll);
    gather.store();
    return c;
}

size_t ColumnCopy::storeText(QByteArrayView bytes)
{
    // Returns the index of the new entry; bytes always go at the end of the block.
    m_textStart.push_back(m_bytes.size());
    m_textLength.push_back(quint32(bytes.size()));
    m_bytes.insert(m_bytes.end(), bytes.data(), bytes.data() + bytes.size());
    return m_textLength.size() - 1;
}

Value ColumnCopy::value(size_t row) const
{
    if (coded())
        return m_ids[row] ? distinctValue(m_ids[row]) : Value();
    return m_flags[row] == Text ? Value(QString::fromUtf8(textAt(row))) : Value();
}

Value ColumnCopy::distinctValue(quint32 id) const
{
    if (textKind())
        return Value(QString::fromUtf8(distinct(id)));
    // Ids are 1-based, so id 1 is entry 0.
    const size_t i = id - 1;
    return m_numberFlags[i] == Other ? m_others[size_t(m_numbers[i])]
                                     : valueOfNumber(m_numbers[i], m_kind);
}

void ColumnCopy::place(size_t row, const Value &v, bool inserted)
{
    // A changed or new cell gets its own entry (an id of its own when
    // coded); the old bytes or number stay until the copy is made again.
    Flag flag = Null;
    quint32 id = 0; // coded
    // A text gets a new entry every time, even one equal to an existing text.
    if (textKind() && !v.isNull()) {
        flag = Text;
        const QByteArray bytes = v.is<QString>() ? v.get<QString>().toUtf8() : v.toString().toUtf8();
        id = quint32(storeText(bytes) + 1);
        // In the per-row layout the entry storeText appended belongs at the row, and is moved
        // there; the id computed above is then unused.
        if (!m_shared) {
            // storeText appended the row's entry at the end: it goes to the row.
            const size_t start = m_textStart.back();
            const quint32 length = m_textLength.back();
            m_textStart.pop_back();
            m_textLength.pop_back();
            if (inserted) {
                m_textStart.insert(m_textStart.begin() + qsizetype(row), start);
                m_textLength.insert(m_textLength.begin() + qsizetype(row), length);
            } else {
                m_textStart[row] = start;
                m_textLength[row] = length;
            }
        }
    } else if (textKind() && !m_shared) {
        if (inserted) {
            m_textStart.insert(m_textStart.begin() + qsizetype(row), 0);
            m_textLength.insert(m_textLength.begin() + qsizetype(row), 0);
        } else {
            m_textLength[row] = 0;
        }
    } else if (!textKind() && !v.isNull()) {
        qint64 number = 0;
        if (numberOf(v, m_kind, number)) {
            flag = Number;
        } else {
            flag = Other;
            number = qint64(m_others.size());
            m_others.push_back(v);
        }
        id = addNumber(flag, number);
    }
    if (coded()) {
        if (inserted)
            m_ids.insert(m_ids.begin() + qsizetype(row), id);
        else
            m_ids[row] = id;
    } else if (inserted) {
        m_flags.insert(m_flags.begin() + qsizetype(row), flag);
    } else {
        m_flags[row] = flag;
    }
}

void ColumnCopy::insert(size_t row, const Value &v)
{
    place(row, v, true);
    ++m_changes;
}

void ColumnCopy::set(size_t row, const Value &v)
{
    // An unchanged value adds no entry and does not count as a change.
    if (value(row) == v)
        return;
    place(row, v, false);
    ++m_changes;
}

void ColumnCopy::erase(size_t first, size_t last)
{
    // last is inclusive: erase(3, 3) removes one row.
    const auto b = qsizetype(first), e = qsizetype(last) + 1;
    if (coded())
        m_ids.erase(m_ids.begin() + b, m_ids.begin() + e);
    else {
        m_flags.erase(m_flags.begin() + b, m_flags.begin() + e);
        m_textStart.erase(m_textStart.begin() + b, m_textStart.begin() + e);
        m_textLength.erase(m_textLength.begin() + b, m_textLength.begin() + e);
    }
}

// --- kept current -----------------------------------------------------------------

ColumnCopies::ColumnCopies(DataSet *dataSet, HeldRows *rows) : m_dataSet(dataSet)
{
    // Connected before anyone else hears of the rows, so that a copy is
    // current by the time a view asks.
    QObject::connect(rows, &HeldRows::rowsReset, rows, [this] { rowsReset(); });
    QObject::connect(rows, &HeldRows::rowChanged, rows, [this](int r) { rowChanged(r); });
    QObject::connect(rows, &HeldRows::rowInserted, rows, [this](int r) { rowInserted(r); });
    QObject::connect(rows, &HeldRows::rowRemoved, rows, [this](int r) { rowRemoved(r); });
}

std::shared_ptr<const ColumnCopy> ColumnCopies::copy(int column, const std::function<void()> &poll)
{
    // The copy is built from the rows as they are now. The caller owns it; only a weak pointer is
    // kept, so a copy that no user holds any more stops being updated and its entry is pruned at
    // the next copy.
    auto made = ColumnCopy::fromReader(ColumnReader(*m_dataSet, column), m_dataSet->rows().count(), poll);
    // Only once complete: a cancelled copy leaves nothing behind.
    std::erase_if(m_live, [](const auto &l) { return l.second.expired(); });
    m_live.emplace_back(column, made);
    return made;
}

template<typename F> void ColumnCopies::forLive(F f)
{
    for (auto &[column, weak] : m_live)
        if (auto c = weak.lock())
            f(column, *c);
}

void ColumnCopies::rowChanged(int row)
{
    forLive([&](int column, ColumnCopy &c) {
        // A changed or removed row must lie inside the copy; an inserted row may also fall just
        // past its end, which appends it.
        if (size_t(row) < c.size())
            c.set(size_t(row), m_dataSet->rows().value(row, column));
    });
}

void ColumnCopies::rowInserted(int row)
{
    forLive([&](int column, ColumnCopy &c) {
        if (size_t(row) <= c.size())
            c.insert(size_t(row), m_dataSet->rows().value(row, column));
    });
}

void ColumnCopies::rowRemoved(int row)
{
    forLive([&](int, ColumnCopy &c) {
        if (size_t(row) < c.size())
            c.erase(size_t(row), size_t(row));
    });
}
