#include "grid/findscan.h"

#include "data/dataset.h"
#include "data/datasetmodel.h"
#include "grid/textfold.h"

#include <QLocale>
#include <algorithm>
#include <cstring>

namespace {
// Letter case and line breaks as find reads them, for plain ASCII bytes.
struct AsciiFold
{
    uchar map[256];
    AsciiFold()
    {
        for (int c = 0; c < 256; ++c)
            map[c] = uchar(c);
        for (int c = 'A'; c <= 'Z'; ++c)
            map[c] = uchar(c + 32);
        map[uchar('\n')] = map[uchar('\r')] = map[uchar('\t')] = ' ';
    }
};
const AsciiFold asciiFold;

// Whether bytes that are all ASCII (and hold no carriage return, which a
// memo shows differently) contain the ASCII needle.
bool plainAscii(QByteArrayView b)
{
    for (char c : b)
        if (uchar(c) >= 0x80 || c == '\r')
            return false;
    return true;
}

// The characters a date or time format writes, when it writes only
// numbers and the characters between them; empty when it writes names.
QString numericAlphabet(const QString &format)
{
    QString out = QStringLiteral("0123456789");
    for (QChar c : format) {
        if (c == u'\'' || c.isLetter()) {
            if (QStringLiteral("aApP").contains(c))
                out += foldForFind(QLocale().amText() + QLocale().pmText());
            else if (!QStringLiteral("dMyHhmsz").contains(c))
                return {};
            continue;
        }
        out += foldForFind(QStringView(&c, 1));
    }
    // Names of months and days bring their letters.
    const QLocale locale;
    if (format.contains(QStringLiteral("MMM")))
        for (int m = 1; m <= 12; ++m)
            out += foldForFind(locale.monthName(m, QLocale::LongFormat)
                               + locale.monthName(m, QLocale::ShortFormat));
    if (format.contains(QStringLiteral("ddd")))
        for (int d = 1; d <= 7; ++d)
            out += foldForFind(locale.dayName(d, QLocale::LongFormat)
                               + locale.dayName(d, QLocale::ShortFormat));
    return out;
}

bool asciiContains(QByteArrayView hay, const QByteArray &needle)
{
    const qsizetype m = needle.size();
    const qsizetype last = hay.size() - m;
    const auto *h = reinterpret_cast<const uchar *>(hay.data());
    const auto *n = reinterpret_cast<const uchar *>(needle.data());
    const uchar first = n[0];
    for (qsizetype i = 0; i <= last; ++i) {
        if (asciiFold.map[h[i]] != first)
            continue;
        qsizetype j = 1;
        while (j < m && asciiFold.map[h[i + j]] == n[j])
            ++j;
        if (j == m)
            return true;
    }
    return false;
}
} // namespace

void FindScan::clear()
{
    m_dataSet = nullptr;
    m_columnNumbers.clear();
    std::vector<Column>().swap(m_columns);
}

bool FindScan::prepare(const DataSet &dataSet, const QList<int> &columns, const QString &needle)
{
    // The columns as find knows them; kept while the columns stay.
    QList<int> known = m_columnNumbers, wanted;
    for (int col : columns)
        if (col < dataSet.fields().count())
            wanted << col;
    QList<int> knownSorted = known, wantedSorted = wanted;
    std::sort(knownSorted.begin(), knownSorted.end());
    std::sort(wantedSorted.begin(), wantedSorted.end());
    const bool changed = m_dataSet != &dataSet || knownSorted != wantedSorted;
    if (changed) {
        m_dataSet = &dataSet;
        std::vector<Column> scan;
        const bool timeHasMs = QLocale().timeFormat(QLocale::LongFormat).contains(u'z');
        const QString date = numericAlphabet(QLocale().dateFormat(QLocale::ShortFormat));
        const QString time = numericAlphabet(QLocale().timeFormat(QLocale::LongFormat)
                                                 .remove(u't').trimmed());
        for (int col : std::as_const(wanted)) {
            Column f{ColumnReader(dataSet, col), {}, {}, {}, timeHasMs, {}, false};
            const FieldKind kind = f.reader.kind();
            if (kind == FieldKind::Date)
                f.alphabet = date;
            else if (kind == FieldKind::Timestamp && !date.isEmpty() && !time.isEmpty())
                f.alphabet = date + time + u' ';
            else if (kind == FieldKind::Integer || kind == FieldKind::BigInt)
                f.alphabet = QStringLiteral("0123456789-");
            scan.push_back(std::move(f));
        }
        // A row is found at its first hit: texts, the cheapest to look at,
        // are looked at first.
        std::stable_partition(scan.begin(), scan.end(),
                              [](const Column &f) { return isTextKind(f.reader.kind()); });
        m_columns = std::move(scan);
        m_columnNumbers = wanted;
    }
    m_needle = needle;
    for (Column &f : m_columns)
        f.skip = !f.alphabet.isEmpty()
                 && std::any_of(needle.begin(), needle.end(),
                                [&](QChar c) { return !f.alphabet.contains(c); });
    m_ascii.clear();
    m_starts.fill(false);
    if (!needle.isEmpty()
        && std::all_of(needle.begin(), needle.end(), [](QChar c) { return c.unicode() < 0x80; })) {
        m_ascii = needle.toLatin1();
        for (int b = 0; b < 256; ++b)
            m_starts[size_t(b)] = b >= 0x80 || asciiFold.map[b] == uchar(m_ascii[0]);
    }
    return changed;
}

bool FindScan::inCell(Column &f, int r)
{
    const FieldKind kind = f.reader.kind();
    auto foldedContains = [&](QStringView folded) { return folded.contains(QStringView(m_needle)); };
    auto shown = [&] { return foldForFind(DataSetModel::displayText(f.reader.value(r), kind)); };
    if (isTextKind(kind)) {
        QByteArrayView bytes;
        m_scratch.clear();
        if (!f.reader.text(r, bytes, m_scratch))
            return false;
        if (!m_scratch.isEmpty()) // a value held by the data set: its text as shown
            return foldedContains(shown());
        return textHolds(bytes, kind);
    }
    // Other kinds are shown as text made from the value: each distinct
    // value's text is made once.
    qint64 number = 0;
    switch (f.reader.number(r, number)) {
    case ColumnReader::Cell::Null: return false;
    case ColumnReader::Cell::Other: return foldedContains(shown());
    case ColumnReader::Cell::Number: break;
    }
    if (kind == FieldKind::Timestamp) {
        // Nearly every timestamp differs: its date and its time are made
        // apart, each once.
        Timestamp t;
        t.usecs = number;
        const qint64 dayUsecs = 86400LL * 1000000LL;
        const qint32 day = qint32(number >= 0 ? number / dayUsecs : (number - dayUsecs + 1) / dayUsecs);
        auto d = f.foldedDays.constFind(day);
        if (d == f.foldedDays.constEnd())
            d = f.foldedDays.insert(day, foldForFind(QLocale().toString(t.date(), QLocale::ShortFormat)));
        const QTime time = t.time();
        const qint32 timeKey = f.timeHasMs ? time.msecsSinceStartOfDay()
                                           : time.msecsSinceStartOfDay() / 1000;
        auto tm = f.foldedTimes.constFind(timeKey);
        if (tm == f.foldedTimes.constEnd()) {
            // Of the shown text, what follows the date and its space.
            const QString text = DataSetModel::displayText(Value(t), kind);
            const QString dayText = QLocale().toString(t.date(), QLocale::ShortFormat);
            tm = f.foldedTimes.insert(timeKey, foldForFind(QStringView(text).mid(dayText.size() + 1)));
        }
        const qsizetype need = d->size() + 1 + tm->size();
        if (m_buffer.size() < size_t(need))
            m_buffer.resize(size_t(need));
        std::copy(d->utf16(), d->utf16() + d->size(), m_buffer.data());
        m_buffer[size_t(d->size())] = u' ';
        std::copy(tm->utf16(), tm->utf16() + tm->size(), m_buffer.data() + d->size() + 1);
        return foldedContains(QStringView(m_buffer.data(), need));
    }
    auto it = f.folded.constFind(quint64(number));
    if (it == f.folded.constEnd())
        it = f.folded.insert(quint64(number),
                             foldForFind(DataSetModel::displayText(valueOfNumber(number, kind), kind)));
    return foldedContains(*it);
}

bool FindScan::textHolds(QByteArrayView bytes, FieldKind kind)
{
    if (!m_ascii.isEmpty() && plainAscii(bytes))
        return asciiContains(bytes, m_ascii);
    if (m_buffer.size() < size_t(bytes.size()))
        m_buffer.resize(size_t(bytes.size()));
    const qsizetype n = foldUtf8ForFind(bytes.data(), bytes.size(), m_buffer.data(),
                                        kind == FieldKind::Memo);
    return QStringView(m_buffer.data(), n).contains(QStringView(m_needle));
}

namespace {
// Where in bytes[p, size) the next byte lies that can start the needle
// (starts: its first character in either case, what reads as it, and any
// byte beyond ASCII); size when none does. Eight bytes at a time past words
// that hold no such byte.
quint32 nextCandidate(const uchar *bytes, quint32 p, quint32 size, uchar first,
                      const std::array<bool, 256> &starts)
{
    const bool letter = first >= 'a' && first <= 'z';
    const bool plainFirst = first != ' '; // a space also stands for line breaks
    constexpr quint64 ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
    const quint64 pattern = ones * first, caseBit = letter ? ones * 0x20 : 0;
    while (p < size) {
        if (plainFirst) {
            for (; p + 8 <= size; p += 8) {
                quint64 w;
                std::memcpy(&w, bytes + p, 8);
                const quint64 x = (w | caseBit) ^ pattern;
                if (((x - ones) & ~x & highs) | (w & highs))
                    break;
            }
        }
        for (const quint32 stop = plainFirst ? std::min(size, p + 8) : size; p < stop; ++p)
            if (starts[bytes[p]])
                return p;
    }
    return size;
}
} // namespace

// A block of cells where the server's rows lie: only the cells that hold a
// byte the needle can start with are looked at, so that a letter few texts
// hold costs little more than reading the bytes once.
void FindScan::scanBlock(Column &f, const ColumnReader::TextBlock &block,
                         const std::vector<char> &rows, std::vector<char> &found)
{
    const auto *bytes = reinterpret_cast<const uchar *>(block.bytes);
    const quint32 size = block.count ? block.end(block.count - 1) : 0;
    const FieldKind kind = f.reader.kind();
    auto wanted = [&](int cell) {
        const size_t r = size_t(block.first + cell);
        return rows[r] && !found[r];
    };
    auto test = [&](int cell) {
        const quint32 start = cell ? block.end(cell - 1) : 0, end = block.end(cell);
        if (textHolds(QByteArrayView(block.bytes + start, qsizetype(end - start)), kind))
            found[size_t(block.first + cell)] = 1;
    };
    // Few rows left to look at (typing on, or found in an earlier column):
    // those cells alone.
    int left = 0;
    for (int cell = 0; cell < block.count; ++cell)
        left += wanted(cell) ? 1 : 0;
    if (left * 8 < block.count) {
        for (int cell = 0; left > 0 && cell < block.count; ++cell)
            if (wanted(cell)) {
                --left;
                if (!(block.ends[cell] & block.nullEnd))
                    test(cell);
            }
        return;
    }
    const uchar first = uchar(m_ascii[0]);
    int cell = 0;
    for (quint32 p = nextCandidate(bytes, 0, size, first, m_starts); p < size;
         p = nextCandidate(bytes, p + 1, size, first, m_starts)) {
        while (block.end(cell) <= p) // null and empty cells end where they start
            ++cell;
        if (wanted(cell))
            test(cell);
        p = block.end(cell) - 1; // on to the next cell
        ++cell;
        if (cell >= block.count)
            break;
    }
}

bool FindScan::holds(int r)
{
    for (Column &f : m_columns) {
        // Cells shown without text (check boxes, bytes) never hold it.
        const FieldKind kind = f.reader.kind();
        if (kind == FieldKind::Boolean || kind == FieldKind::Bytes || f.skip)
            continue;
        if (inCell(f, r))
            return true;
    }
    return false;
}

std::vector<char> FindScan::scan(std::vector<char> rows,
                                 const std::function<void(qint64, qint64)> &poll)
{
    const size_t n = rows.size();
    if (m_buffer.size() < 256)
        m_buffer.resize(256);
    std::vector<char> found(n, 0);
    // Column by column, texts first: a row found is not looked at again.
    // Where rows lie as the server sent them, a text column's cells are
    // searched block by block where they lie.
    std::vector<signed char> inPlace; // by a block's first row: 1 when in place, 0 not
    const qint64 total = qint64(n) * qint64(std::max<size_t>(m_columns.size(), 1));
    qint64 done = 0;
    for (Column &f : m_columns) {
        const FieldKind kind = f.reader.kind();
        const bool blocks = isTextKind(kind) && !m_ascii.isEmpty();
        if (kind == FieldKind::Boolean || kind == FieldKind::Bytes || f.skip) {
            done += qint64(n);
            continue;
        }
        for (size_t r = 0; r < n;) {
            if (poll)
                poll(done + qint64(r), total);
            ColumnReader::TextBlock block;
            if (blocks && f.reader.textBlock(int(r), block) && size_t(block.first) == r
                && block.count > 0 && r + size_t(block.count) <= n) {
                if (inPlace.empty())
                    inPlace.assign(n, -1);
                if (inPlace[r] < 0)
                    inPlace[r] = f.reader.rowsInPlace(block.first, block.count) ? 1 : 0;
                if (inPlace[r]) {
                    scanBlock(f, block, rows, found);
                    r += size_t(block.count);
                    continue;
                }
            }
            // Cell by cell, up to where the next block may start.
            for (const size_t until = std::min(n, (r | 0x3FF) + 1); r < until; ++r)
                if (rows[r] && !found[r] && inCell(f, int(r)))
                    found[r] = 1;
        }
        done += qint64(n);
    }
    return found;
}

std::vector<char> FoundRows::candidates(const QString &forNeedle, size_t count) const
{
    if (rows.size() == count && !needle.isEmpty() && forNeedle.contains(needle))
        return rows;
    return std::vector<char>(count, 1);
}

void FoundRows::clear()
{
    rows.clear();
    needle.clear();
}

void FoundRows::release()
{
    std::vector<char>().swap(rows);
    needle.clear();
}

bool FoundRows::rowsInserted(int first, int count)
{
    if (rows.empty() || size_t(first) > rows.size()) {
        rows.clear();
        return false;
    }
    rows.insert(rows.begin() + first, size_t(count), 0);
    return true;
}

void FoundRows::rowsRemoved(int first, int last)
{
    if (size_t(last) < rows.size())
        rows.erase(rows.begin() + first, rows.begin() + last + 1);
    else
        rows.clear();
}
