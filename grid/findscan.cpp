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

bool hasLetters(const QString &alphabet)
{
    return std::any_of(alphabet.begin(), alphabet.end(),
                       [](QChar c) { return c.unicode() >= 0x80 || (c >= u'a' && c <= u'z'); });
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
    m_letters.clear();
    m_adding.clear();
    m_wholePasses = 0;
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
            Column f(ColumnReader(dataSet, col));
            f.timeHasMs = timeHasMs;
            setAlphabet(f, date, time);
            scan.push_back(std::move(f));
        }
        // A row is found at its first hit: texts, the cheapest to look at,
        // are looked at first.
        std::stable_partition(scan.begin(), scan.end(),
                              [](const Column &f) { return isTextKind(f.reader.kind()); });
        m_columns = std::move(scan);
        m_columnNumbers = wanted;
        m_letters.clear();
        m_adding.clear();
        m_wholePasses = 0;
    }
    m_needle = needle;
    for (Column &f : m_columns)
        f.skip = !f.alphabet.isEmpty()
                 && std::any_of(needle.begin(), needle.end(),
                                [&](QChar c) { return !f.alphabet.contains(c); });
    m_needleLetters = RowLetters::ofFolded(needle);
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

void FindScan::setAlphabet(Column &f, const QString &date, const QString &time)
{
    const FieldKind kind = f.reader.kind();
    if (kind == FieldKind::Date)
        f.alphabet = date;
    else if (kind == FieldKind::Timestamp && !date.isEmpty() && !time.isEmpty())
        f.alphabet = date + time + u' ';
    else if (kind == FieldKind::Integer || kind == FieldKind::BigInt)
        f.alphabet = QStringLiteral("0123456789-");
    // Numbers, and dates written in numbers alone, are told apart by their
    // alphabet; a date with names of months is read row by row, and of a
    // time stamp then only the day.
    if (!f.alphabet.isEmpty() && !hasLetters(f.alphabet)) {
        f.letters = Letters::Alphabet;
        f.alike = RowLetters::ofFolded(f.alphabet);
    } else if (kind == FieldKind::Timestamp && !f.alphabet.isEmpty() && !hasLetters(time)) {
        f.letters = Letters::Days;
        f.alike = RowLetters::ofFolded(time) | RowLetters::bitOf(u' ');
    }
}

bool FindScan::inCell(Column &f, int r)
{
    const FieldKind kind = f.reader.kind();
    if (isTextKind(kind)) {
        QByteArrayView bytes;
        bool held = false;
        if (!readText(f, r, bytes, held))
            return false;
        return held ? QStringView(m_shown).contains(QStringView(m_needle)) : textHolds(bytes, kind);
    }
    QStringView folded;
    return otherFolded(f, r, folded) && folded.contains(QStringView(m_needle));
}

// A text cell's bytes where they lie; a value held by the data set (an
// edited row) comes as its text as shown, folded, in m_shown (held). False
// for a null.
bool FindScan::readText(Column &f, int r, QByteArrayView &bytes, bool &held)
{
    m_scratch.clear();
    if (!f.reader.text(r, bytes, m_scratch))
        return false;
    held = !m_scratch.isEmpty();
    if (held)
        m_shown = shownFolded(f, r);
    return true;
}

QString FindScan::shownFolded(Column &f, int r)
{
    return foldForFind(DataSetModel::displayText(f.reader.value(r), f.reader.kind()));
}

// Other kinds are shown as text made from the value: each distinct value's
// text is made once. False for a null.
bool FindScan::otherFolded(Column &f, int r, QStringView &folded)
{
    const FieldKind kind = f.reader.kind();
    qint64 number = 0;
    switch (f.reader.number(r, number)) {
    case ColumnReader::Cell::Null: return false;
    case ColumnReader::Cell::Other:
        m_shown = shownFolded(f, r);
        folded = m_shown;
        return true;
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
        folded = QStringView(m_buffer.data(), need);
        return true;
    }
    auto it = f.folded.constFind(quint64(number));
    if (it == f.folded.constEnd())
        it = f.folded.insert(quint64(number),
                             foldForFind(DataSetModel::displayText(valueOfNumber(number, kind), kind)));
    folded = *it;
    return true;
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
void FindScan::scanBlock(Column &f, char mark, const ColumnReader::TextBlock &block,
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
            found[size_t(block.first + cell)] = mark;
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

bool FindScan::searched(const Column &f) const
{
    // Cells shown without text (check boxes, bytes) never hold it.
    const FieldKind kind = f.reader.kind();
    return kind != FieldKind::Boolean && kind != FieldKind::Bytes && !f.skip;
}

char FindScan::foundIn(int r, int hint)
{
    const int count = int(m_columns.size());
    if (hint >= 0 && hint < count && searched(m_columns[size_t(hint)])
        && inCell(m_columns[size_t(hint)], r))
        return char(std::min(hint + 1, 255));
    for (int i = 0; i < count; ++i) {
        Column &f = m_columns[size_t(i)];
        if (i != hint && searched(f) && inCell(f, r))
            return char(std::min(i + 1, 255));
    }
    return 0;
}

std::vector<char> FindScan::scan(std::vector<char> rows, const Poll &poll)
{
    const size_t n = rows.size();
    if (m_buffer.size() < 256)
        m_buffer.resize(256);
    size_t left = size_t(std::count_if(rows.begin(), rows.end(), [](char c) { return c != 0; }));
    // The characters per row are made on a second pass over every row, if
    // a pause has not made them before: the first answers at once.
    if (!m_needle.isEmpty() && !lettersCover(n) && left == n && m_wholePasses++ > 0)
        makeLetters(n, poll, n);
    if (!m_needle.isEmpty() && lettersCover(n)) {
        // Rows whose cells lack one of the needle's characters are left
        // out unread; for a single letter or digit the rest is the answer.
        // What columns told apart by their alphabet may hold, every row may.
        quint64 alike = 0;
        for (const Column &f : m_columns)
            if (searched(f))
                alike |= f.alike;
        const quint64 need = m_needleLetters & ~alike;
        left = 0;
        for (size_t r = 0; r < n; ++r) {
            if (rows[r] && (m_letters.at(r) & need) != need)
                rows[r] = 0;
            left += rows[r] ? 1 : 0;
        }
        if (RowLetters::exact(m_needle) && need == m_needleLetters)
            return rows;
    }
    // Few rows left (typing on): each one's cells, the column that held the
    // shorter text first.
    if (left * 16 < n)
        return scanRows(rows, poll);
    return scanColumns(rows, poll);
}

bool FindScan::lettersCover(size_t n) const
{
    return m_letters.ready(n) && m_adding.empty() && m_letters.size() > 0
           && std::all_of(m_columns.begin(), m_columns.end(),
                          [&](const Column &f) { return f.lettered || !searched(f); });
}

std::vector<char> FindScan::scanRows(const std::vector<char> &rows, const Poll &poll)
{
    const size_t n = rows.size();
    std::vector<char> found(n, 0);
    size_t seen = 0;
    for (size_t r = 0; r < n; ++r) {
        if (!rows[r])
            continue;
        if ((++seen & 0x3FF) == 0 && poll)
            poll(qint64(r), qint64(n));
        found[r] = foundIn(int(r), int(uchar(rows[r])) - 1);
    }
    return found;
}

std::vector<char> FindScan::scanColumns(const std::vector<char> &rows, const Poll &poll)
{
    const size_t n = rows.size();
    std::vector<char> found(n, 0);
    // Column by column, texts first: a row found is not looked at again.
    // Where rows lie as the server sent them, a text column's cells are
    // searched block by block where they lie.
    std::vector<signed char> inPlace; // by a block's first row: 1 when in place, 0 not
    const qint64 total = qint64(n) * qint64(std::max<size_t>(m_columns.size(), 1));
    qint64 done = 0;
    for (size_t i = 0; i < m_columns.size(); ++i) {
        Column &f = m_columns[i];
        const char mark = char(std::min<size_t>(i + 1, 255));
        const bool blocks = isTextKind(f.reader.kind()) && !m_ascii.isEmpty();
        if (!searched(f)) {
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
                    scanBlock(f, mark, block, rows, found);
                    r += size_t(block.count);
                    continue;
                }
            }
            // Cell by cell, up to where the next block may start.
            for (const size_t until = std::min(n, (r | 0x3FF) + 1); r < until; ++r)
                if (rows[r] && !found[r] && inCell(f, int(r)))
                    found[r] = mark;
        }
        done += qint64(n);
    }
    return found;
}

// --- the characters of each row's texts ---------------------------------------------

quint64 FindScan::bytesLetters(QByteArrayView bytes, FieldKind kind)
{
    const auto *b = reinterpret_cast<const uchar *>(bytes.data());
    const quint64 bits = RowLetters::ofBytes(b, b + bytes.size());
    if (!(bits & RowLetters::beyondAscii))
        return bits;
    if (m_buffer.size() < size_t(bytes.size()))
        m_buffer.resize(size_t(bytes.size()));
    const qsizetype n = foldUtf8ForFind(bytes.data(), bytes.size(), m_buffer.data(),
                                        kind == FieldKind::Memo);
    return RowLetters::ofFolded(QStringView(m_buffer.data(), n));
}

// What inCell() reads, as characters; of a time stamp read by its days,
// the day's. A number's are made once per value (a small table in front of
// the folded texts kept).
quint64 FindScan::cellLetters(Column &f, int r)
{
    const FieldKind kind = f.reader.kind();
    QByteArrayView bytes;
    bool held = false;
    if (isTextKind(kind))
        return !readText(f, r, bytes, held) ? 0
               : held                       ? RowLetters::ofFolded(m_shown)
                                            : bytesLetters(bytes, kind);
    if (f.letters == Letters::Alphabet)
        return 0;
    qint64 number = 0;
    switch (f.reader.number(r, number)) {
    case ColumnReader::Cell::Null: return 0;
    case ColumnReader::Cell::Other: return RowLetters::ofFolded(shownFolded(f, r));
    case ColumnReader::Cell::Number: break;
    }
    const bool days = f.letters == Letters::Days;
    if (days) {
        const qint64 dayUsecs = 86400LL * 1000000LL;
        number = number >= 0 ? number / dayUsecs : (number - dayUsecs + 1) / dayUsecs;
    }
    if (f.cache.empty())
        f.cache.assign(4096, {0, RowLetters::beyondAscii});
    auto &slot = f.cache[size_t(quint64(number) * 0x9E3779B97F4A7C15ULL >> 52)];
    if (slot.first == number && !(slot.second & RowLetters::beyondAscii))
        return slot.second;
    quint64 bits;
    if (days) {
        auto d = f.foldedDays.constFind(qint32(number));
        if (d == f.foldedDays.constEnd()) {
            Timestamp t;
            t.usecs = number * 86400LL * 1000000LL;
            d = f.foldedDays.insert(qint32(number),
                                    foldForFind(QLocale().toString(t.date(), QLocale::ShortFormat)));
        }
        bits = RowLetters::ofFolded(*d);
    } else {
        QStringView folded;
        bits = otherFolded(f, r, folded) ? RowLetters::ofFolded(folded) : 0;
    }
    slot = {number, bits};
    return bits;
}

quint64 FindScan::rowLetters(int r)
{
    quint64 bits = 0;
    for (Column &f : m_columns)
        if (f.lettered)
            bits |= cellLetters(f, r);
    return bits;
}

// The text columns, and the others as a needle first looks in them, are
// added block by block of rows, a text column's cells read where they lie;
// what is made stays should a piece be stopped, and the columns being added
// then are added to the end first.
bool FindScan::makeLetters(size_t n, const Poll &poll, size_t pieceRows)
{
    if (m_columns.empty())
        return true;
    if (m_letters.size() != n) {
        m_letters.start(n);
        m_adding.clear();
        for (Column &f : m_columns)
            f.lettered = false;
    }
    for (;;) {
        if (m_adding.empty()) {
            for (size_t i = 0; i < m_columns.size(); ++i) {
                const Column &f = m_columns[i];
                if (!f.lettered && (isTextKind(f.reader.kind()) || searched(f)))
                    m_adding.push_back(i);
            }
            if (m_adding.empty())
                return true;
            m_letters.setMade(0);
        }
        if (!addLetters(n, poll, pieceRows))
            return false;
        for (size_t i : m_adding)
            m_columns[i].lettered = true;
        m_adding.clear();
    }
}

bool FindScan::makeLetters(size_t rows, size_t pieceRows)
{
    return makeLetters(rows, {}, pieceRows);
}

bool FindScan::addLetters(size_t n, const Poll &poll, size_t pieceRows)
{
    if (m_buffer.size() < 256)
        m_buffer.resize(256);
    const size_t stop = std::min(n, m_letters.made() + pieceRows);
    for (size_t r = m_letters.made(); r < stop;) {
        if (poll)
            poll(qint64(r), qint64(n));
        const size_t until = std::min(n, (r | 0x3FF) + 1);
        signed char inPlace = -1;
        for (size_t i : m_adding) {
            Column &f = m_columns[i];
            const FieldKind kind = f.reader.kind();
            if (f.letters == Letters::Alphabet)
                continue;
            ColumnReader::TextBlock block;
            if (isTextKind(kind) && f.reader.textBlock(int(r), block) && size_t(block.first) == r
                && size_t(block.count) == until - r) {
                if (inPlace < 0)
                    inPlace = f.reader.rowsInPlace(block.first, block.count) ? 1 : 0;
                if (inPlace) {
                    const auto *bytes = reinterpret_cast<const uchar *>(block.bytes);
                    quint32 start = 0;
                    for (int cell = 0; cell < block.count; ++cell) {
                        const quint32 end = block.end(cell);
                        quint64 bits = RowLetters::ofBytes(bytes + start, bytes + end);
                        if (bits & RowLetters::beyondAscii)
                            bits = bytesLetters(QByteArrayView(block.bytes + start, end - start), kind);
                        m_letters[r + size_t(cell)] |= bits;
                        start = end;
                    }
                    continue;
                }
            }
            for (size_t q = r; q < until; ++q)
                m_letters[q] |= cellLetters(f, int(q));
        }
        r = until;
        m_letters.setMade(r);
    }
    return m_letters.made() == n;
}

void FindScan::rowsInserted(int first, int count)
{
    m_letters.rowsInserted(size_t(first), size_t(count));
    if (m_letters.size() > 0)
        for (int r = first; r < first + count; ++r)
            m_letters[size_t(r)] = rowLetters(r);
}

void FindScan::rowsRemoved(int first, int last)
{
    m_letters.rowsRemoved(size_t(first), size_t(last));
}

void FindScan::rowChanged(int r)
{
    if (m_letters.size() == 0)
        return;
    if (!m_letters.ready(m_letters.size()) || size_t(r) >= m_letters.size())
        m_letters.clear();
    else
        m_letters[size_t(r)] = rowLetters(r);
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
