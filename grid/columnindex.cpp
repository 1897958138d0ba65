/*
 * Builds and maintains, for each grid column, the values, display texts and sort ranks that
 * filtering, sorting and grouping read. A ColumnIndex wraps the data layer's column copy. A coded
 * column maps each row to a distinct-value id and keeps one Value per id, while a raw column is
 * read and ranked row by row. Ranks are built lazily by prepareRanks and dropped by any insert or
 * change, so prepareRanks must run again before rank() is read. rankTexts folds letter case into
 * UTF-8 bytes and sorts them eight bytes at a time. ColumnIndexes builds indexes on first use,
 * passes row changes to all of them and frees the least recently used idle ones.
 */
#include "grid/columnindex.h"

#include "data/dataset.h"
#include "data/datasetmodel.h"

#include <QHash>
#include <QString>
#include <algorithm>
#include <array>
#include <utility>
#include <cstring>
#include <numeric>

// The change counter is taken here so that rowChanged can later tell whether the copy has moved
// on; a copy that is not coded is treated as raw from then on.
ColumnIndex::ColumnIndex(std::shared_ptr<const ColumnCopy> copy, const Poll &)
    : m_copy(std::move(copy)), m_seenChanges(m_copy->changes()), m_raw(!m_copy->coded())
{
    // Fills m_values with every distinct value the copy already holds.
    catchUp();
}

void ColumnIndex::catchUp()
{
    // One value per distinct value of the copy.
    if (m_raw)
        return;
    // Ids run from 1 to distinctCount and are stored at id - 1.
    const size_t n = m_copy->distinctCount();
    m_values.reserve(n);
    // Starting at the current size appends only the ids gained since the last call, so catching up
    // after an insert costs only the new values.
    for (size_t i = m_values.size(); i < n; ++i)
        m_values.push_back(m_copy->distinctValue(quint32(i + 1)));
    // Once texts have been requested, they are kept in step with the values, so textOf never reads
    // past m_texts.
    if (m_hasTexts)
        prepareTexts();
}

const Value &ColumnIndex::valueOf(quint32 id) const
{
    // Id 0 means null and has no slot, so callers must pass a nonzero id.
    return m_values[id - 1];
}

Value ColumnIndex::value(size_t row) const
{
    if (m_raw)
        return m_copy->value(row);
    const quint32 i = id(row);
    // Id 0 is a null row and yields an empty Value.
    return i ? m_values[i - 1] : Value();
}

QStringView ColumnIndex::textOf(quint32 id) const
{
    if (!id)
        return {};
    // Text kinds keep no separate texts: the value's own string is returned, or an empty view if
    // the stored value is not a string.
    if (textKind()) {
        const Value &v = m_values[id - 1];
        return v.is<QString>() ? QStringView(v.get<QString>()) : QStringView();
    }
    // Other kinds read the prepared display texts; before prepareTexts, or for an id past them,
    // the view is empty.
    return m_hasTexts && id - 1 < m_texts.size() ? QStringView(m_texts[id - 1]) : QStringView();
}

void ColumnIndex::prepareTexts()
{
    // Text kinds already answer textOf from m_values, so no copies are made and m_hasTexts stays
    // false.
    if (textKind())
        return;
    for (size_t i = m_texts.size(); i < m_values.size(); ++i)
        m_texts.push_back(DataSetModel::displayText(m_values[i], kind()));
    m_hasTexts = true;
}

void ColumnIndex::prepareRanks(const Poll &poll)
{
    // Ranks stay valid until an insert or change drops them.
    if (m_hasRanks)
        return;
    // The method follows the column: raw rows are ranked by their bytes, shared text ids by their
    // distinct bytes, and any other coded column by comparing its Values.
    if (m_raw)
        rankRowTexts(poll);
    else if (textKind() && m_copy->shared())
        rankSharedTexts(poll);
    else
        rankValues();
    m_hasRanks = true;
}

// Every row its own text: the rows are ranked directly.
void ColumnIndex::rankRowTexts(const Poll &poll)
{
    const ColumnCopy &c = *m_copy;
    m_rowRanks = rankTexts(
        c.size(),
        [&c](size_t r, QByteArrayView &b) {
            // Null rows report no text and keep rank 0.
            if (c.isNull(r))
                return false;
            b = c.bytes(r);
            return true;
        },
        m_topRank, poll);
}

// Shared texts: each distinct text ranked once, as row texts are.
void ColumnIndex::rankSharedTexts(const Poll &poll)
{
    const ColumnCopy &c = *m_copy;
    quint32 top = 0;
    const std::vector<quint32> byText = rankTexts(
        c.distinctCount(),
        [&c](size_t i, QByteArrayView &b) {
            // Distinct index i is id i + 1.
            b = c.distinct(quint32(i + 1));
            return true;
        },
        top, poll);
    // m_ranks is indexed by id, so slot 0 stays 0 for null and the rank of distinct text i lands
    // at id i + 1.
    m_ranks.assign(byText.size() + 1, 0);
    std::copy(byText.begin(), byText.end(), m_ranks.begin() + 1);
    m_topRank = top;
}

// The grid's own comparison, prepared once per value: texts ignore letter
// case, so they are folded once and then compared as plain code units.
void ColumnIndex::rankValues()
{
    std::vector<quint32> order(m_values.size());
    std::iota(order.begin(), order.end(), 0u);
    std::vector<QString> folded;
    auto byValue = [&](quint32 a, quint32 b) { return Value::compare(m_values[a], m_values[b]); };
    std::function<int(quint32, quint32)> compare = byValue;
    if (textKind()) {
        folded.resize(m_values.size());
        bool allText = true;
        for (size_t i = 0; i < m_values.size(); ++i) {
            if (m_values[i].is<QString>())
                folded[i] = m_values[i].get<QString>().toCaseFolded();
            else
                allText = false;
        }
        // Folding is used only when every value is a string; a single non-string value sends the
        // whole column back to Value::compare, so no comparison mixes folded and unfolded values.
        if (allText)
            compare = [&](quint32 a, quint32 b) {
                return QStringView(folded[a]).compare(QStringView(folded[b]), Qt::CaseSensitive);
            };
    }
    std::sort(order.begin(), order.end(),
              [&](quint32 a, quint32 b) { return compare(a, b) < 0; });
    // Dense ranks from 1, where a value shares its neighbour's rank when compare calls them equal.
    // For values b, B, a in a text column the folded order is a, b, B, so ids 3, 1, 2 get ranks 1,
    // 2, 2 and the top rank is 2.
    m_ranks.assign(m_values.size() + 1, 0);
    quint32 rank = 0;
    for (size_t i = 0; i < order.size(); ++i) {
        if (i == 0 || compare(order[i - 1], order[i]) != 0)
            ++rank;
        m_ranks[order[i] + 1] = rank;
    }
    m_topRank = rank;
}

void ColumnIndex::dropRanks()
{
    if (!m_hasRanks)
        return;
    m_hasRanks = false;
    m_ranks.clear();
    // Swapping with an empty vector frees the row ranks' memory, which for a raw column holds one
    // entry per row.
    std::vector<quint32>().swap(m_rowRanks);
}

void ColumnIndex::rowsInserted(size_t, size_t)
{
    // The counter is taken before catching up, so a later rowChanged does not count this insert as
    // a change.
    m_seenChanges = m_copy->changes();
    catchUp();
    // New ids or rows have no rank yet, so every rank is rebuilt on the next prepareRanks.
    dropRanks();
}

bool ColumnIndex::rowChanged(size_t)
{
    // The copy's change counter stands for this column: if it has not moved since it was last
    // seen, the changed row left this column's value alone.
    if (m_copy->changes() == m_seenChanges)
        return false;
    m_seenChanges = m_copy->changes();
    catchUp();
    dropRanks();
    return true;
}

void ColumnIndex::rowsRemoved(size_t first, size_t last)
{
    // The range is inclusive, hence last + 1.
    const auto b = qsizetype(first), e = qsizetype(last) + 1;
    // Only raw ranks are kept per row and must stay aligned with the rows; id ranks are kept per
    // id and are left as they are.
    if (m_raw && m_hasRanks)
        m_rowRanks.erase(m_rowRanks.begin() + b, m_rowRanks.begin() + e);
}

// --- ranking texts ------------------------------------------------------------------

namespace {
// Each row's text folded for comparing, as UTF-8: the byte order of UTF-8
// is the order of its characters.
struct Folded
{
    // Where each row's folded bytes begin; a null row gets the current end and length 0.
    std::vector<size_t> start;
    std::vector<quint32> length;
    std::vector<char> bytes;

    const char *at(size_t row) const { return bytes.data() + start[row]; }
};

void appendUtf8(char32_t c, std::vector<char> &out)
{
    // Standard UTF-8 encoding into one to four bytes; for example, U+00E9 becomes 0xC3 0xA9.
    if (c < 0x80) {
        out.push_back(char(c));
    } else if (c < 0x800) {
        out.push_back(char(0xC0 | (c >> 6)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(char(0xE0 | (c >> 12)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (c >> 18)));
        out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    }
}

// UTF-8 text with each character case-folded, as QString::toCaseFolded
// does (one character for one); what is not UTF-8 is decoded as Qt would.
void appendCaseFolded(QByteArrayView b, std::vector<char> &out)
{
    const auto *p = reinterpret_cast<const uchar *>(b.data());
    const auto *end = p + b.size();
    while (p < end) {
        const uchar c = *p;
        char32_t cp;
        int n;
        if (c < 0x80) {
            // ASCII is folded by hand: only A to Z change, by adding 32.
            out.push_back(c >= 'A' && c <= 'Z' ? char(c + 32) : char(c));
            ++p;
            continue;
        }
        // The lead byte gives the number of continuation bytes n; the leads 0xC0 and 0xC1, and any
        // lead above 0xF4, are refused.
        if ((c & 0xE0) == 0xC0 && c >= 0xC2) {
            cp = c & 0x1F;
            n = 1;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F;
            n = 2;
        } else if ((c & 0xF8) == 0xF0 && c <= 0xF4) {
            cp = c & 0x07;
            n = 3;
        } else {
            n = -1;
            cp = 0;
        }
        // The sequence needs n more bytes after the lead, and each of them must be a continuation
        // byte of the form 10xxxxxx.
        bool ok = n > 0 && end - p > n;
        for (int i = 1; ok && i <= n; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                ok = false;
            else
                cp = cp << 6 | (p[i] & 0x3F);
        }
        // From the first bad byte to the end, the text goes through QString decoding and folding
        // in one piece, and the function then ends.
        if (!ok) {
            // Rare: leave the rest to Qt's own decoding.
            const QByteArray rest =
                QString::fromUtf8(QByteArrayView(p, end - p)).toCaseFolded().toUtf8();
            out.insert(out.end(), rest.begin(), rest.end());
            return;
        }
        // QChar::toCaseFolded maps one code point to one, which matches the per-character folding
        // the comment above names.
        appendUtf8(QChar::toCaseFolded(cp), out);
        p += n + 1;
    }
}

// The sort key for one non-null row: its current eight-byte chunk and the row it came from.
struct Entry
{
    quint64 chunk; // 8 bytes of the folded text from the current depth, big-endian
    quint32 row;
};

quint64 chunkAt(const Folded &f, quint32 row, size_t depth)
{
    const size_t n = f.length[row];
    // Past the end of a text the chunk is 0, and a text that ends inside the chunk is padded with
    // zero bytes. Packing big-endian makes integer order equal byte order; "ab" at depth 0 gives
    // 0x6162000000000000.
    if (depth >= n)
        return 0;
    unsigned char b[8] = {};
    std::memcpy(b, f.at(row) + depth, std::min<size_t>(8, n - depth));
    quint64 v = 0;
    for (unsigned char c : b)
        v = v << 8 | c;
    return v;
}

// Every text folded to lower case into f, and an entry for each row that
// has one, with its first eight bytes.
std::vector<Entry> foldTexts(size_t n, const std::function<bool(size_t, QByteArrayView &)> &text,
                             Folded &f, const std::function<void()> &poll)
{
    f.start.resize(n);
    f.length.resize(n);
    std::vector<Entry> entries;
    entries.reserve(n);
    for (size_t r = 0; r < n; ++r) {
        // poll runs once every 65536 rows, when the low sixteen bits of r are all ones.
        if ((r & 0xFFFF) == 0xFFFF && poll)
            poll();
        // start is set even for null rows, so every row has an offset.
        f.start[r] = f.bytes.size();
        QByteArrayView b;
        if (!text(r, b)) {
            f.length[r] = 0;
            continue;
        }
        // All-ASCII texts take a fast path: their bytes are lowercased directly, without decoding.
        const bool ascii = std::all_of(b.begin(), b.end(), [](char c) { return uchar(c) < 0x80; });
        if (ascii) {
            const size_t at = f.bytes.size();
            f.bytes.resize(at + size_t(b.size()));
            char *out = f.bytes.data() + at;
            for (char c : b)
                *out++ = c >= 'A' && c <= 'Z' ? char(c + 32) : c;
        } else {
            appendCaseFolded(b, f.bytes);
        }
        f.length[r] = quint32(f.bytes.size() - f.start[r]);
        entries.push_back({0, quint32(r)});
    }
    // Each entry starts keyed on its first eight bytes.
    for (Entry &e : entries)
        e.chunk = chunkAt(f, e.row, 0);
    return entries;
}

// Entries by their chunk, a byte at a time from the last (a stable pass
// per byte); bytes every entry shares are passed over.
void radixSort(Entry *entries, size_t n, std::vector<Entry> &spare)
{
    // One histogram per byte position of the chunk, all filled in a single pass over the entries.
    std::array<std::array<size_t, 256>, 8> counts{};
    for (size_t i = 0; i < n; ++i) {
        const quint64 c = entries[i].chunk;
        for (size_t k = 0; k < 8; ++k)
            ++counts[k][(c >> (8 * k)) & 0xFF];
    }
    // spare is reused across calls and only grows.
    spare.resize(std::max(spare.size(), n));
    Entry *from = entries, *to = spare.data();
    for (size_t k = 0; k < 8; ++k) {
        auto &count = counts[k];
        // A byte position where every entry has the same byte cannot change the order, so its pass
        // is skipped. Passes reorder entries but leave the counts unchanged, so from[0] is a fair
        // sample.
        if (count[(from[0].chunk >> (8 * k)) & 0xFF] == n)
            continue;
        size_t at = 0;
        // Turns counts into starting offsets; for example, counts 2, 0, 3 become 0, 2, 2.
        for (size_t &c : count)
            at += std::exchange(c, at);
        for (size_t i = 0; i < n; ++i)
            to[count[(from[i].chunk >> (8 * k)) & 0xFF]++] = from[i];
        std::swap(from, to);
    }
    // After an odd number of passes the result sits in spare and is copied back.
    if (from != entries)
        std::copy(from, from + n, entries);
}

// Sorted by eight bytes at a time: rows that share the first eight are
// sorted by the next eight among themselves, and so on. A boundary marks
// where a text differs from the one before it.
std::vector<char> sortByChunks(std::vector<Entry> &entries, const Folded &f,
                               const std::function<void()> &poll)
{
    // boundary[i] is 1 where entry i starts a new text, and the first entry always does.
    std::vector<char> boundary(entries.size(), 0);
    if (!entries.empty())
        boundary[0] = 1;
    struct Span { size_t begin, end, depth; };
    // Spans still to sort, each with the depth its chunks were read at, kept on a stack so no
    // recursion is needed.
    std::vector<Span> spans{{0, entries.size(), 0}};
    std::vector<Entry> spare;
    size_t sorted = 0;
    while (!spans.empty()) {
        const Span s = spans.back();
        spans.pop_back();
        auto b = entries.begin() + qsizetype(s.begin), e = entries.begin() + qsizetype(s.end);
        // Spans of more than 512 entries use the radix sort; smaller ones use a comparison sort on
        // the chunk.
        if (s.end - s.begin > 512)
            radixSort(&*b, s.end - s.begin, spare);
        else
            std::sort(b, e, [](const Entry &x, const Entry &y) { return x.chunk < y.chunk; });
        sorted += s.end - s.begin;
        // poll runs after roughly 262144 entries have been sorted.
        if (poll && sorted > (1u << 18)) {
            sorted = 0;
            poll();
        }
        for (size_t i = s.begin, j; i < s.end; i = j) {
            j = i + 1;
            while (j < s.end && entries[j].chunk == entries[i].chunk)
                ++j;
            // Each run of equal chunks is one candidate text. A run that starts inside the span
            // starts a new text, while the span's own start was marked when it was split off.
            if (i > s.begin)
                boundary[i] = 1;
            if (j - i < 2)
                continue;
            const size_t next = s.depth + 8;
            bool longer = false;
            for (size_t k = i; k < j && !longer; ++k)
                longer = f.length[entries[k].row] > next;
            // When no text in the run is longer than the bytes compared so far, the run's texts
            // count as equal and will share a rank.
            if (!longer)
                continue;
            // Otherwise the run is rekeyed on its next eight bytes and sorted again as a span of
            // its own.
            for (size_t k = i; k < j; ++k)
                entries[k].chunk = chunkAt(f, entries[k].row, next);
            spans.push_back({i, j, next});
        }
    }
    return boundary;
}
} // namespace

std::vector<quint32> rankTexts(size_t n, const std::function<bool(size_t, QByteArrayView &)> &text,
                               quint32 &top, const std::function<void()> &poll)
{
    Folded f;
    std::vector<Entry> entries = foldTexts(n, text, f, poll);
    const std::vector<char> boundary = sortByChunks(entries, f, poll);
    std::vector<quint32> rank(n, 0);
    quint32 r = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        // Ranks count boundaries in sorted order, so equal texts share one, and rows with no entry
        // stay 0. Texts b, A, a and a null sort as a, a, b with boundaries 1, 0, 1: A and a get
        // rank 1, b gets 2, the null 0, and top is 2.
        r += quint32(boundary[i]);
        rank[entries[i].row] = r;
    }
    top = r;
    return rank;
}

// --- the grid's indexes -------------------------------------------------------------

ColumnIndex &ColumnIndexes::of(const DataSet &dataSet, int column, const Poll &poll)
{
    // Slots grow on demand for any column number, and an index is built only when its slot is
    // empty.
    if (m_slots.size() <= size_t(column))
        m_slots.resize(size_t(column) + 1);
    Slot &slot = m_slots[size_t(column)];
    // If poll throws during copyColumn or the constructor, the assignment never happens and the
    // slot stays empty.
    if (!slot.index)
        slot.index = std::make_unique<ColumnIndex>(dataSet.rows().copyColumn(column, poll), poll);
    // A rising tick records the order of use for releaseUnused.
    slot.lastUse = ++m_useTick;
    return *slot.index;
}

void ColumnIndexes::releaseUnused(const std::function<bool(int column)> &inUse)
{
    const size_t keepUnused = 4;
    std::vector<std::pair<quint64, size_t>> unused;
    for (size_t c = 0; c < m_slots.size(); ++c)
        if (m_slots[c].index && !inUse(int(c)))
            unused.emplace_back(m_slots[c].lastUse, c);
    // Unused indexes are sorted newest first; the four most recently used are kept and the rest
    // freed. Columns still in use are never freed.
    std::sort(unused.begin(), unused.end(), std::greater<>());
    for (size_t i = keepUnused; i < unused.size(); ++i)
        m_slots[unused[i].second].index.reset();
}

void ColumnIndexes::rowsInserted(size_t first, size_t last)
{
    for (Slot &s : m_slots)
        if (s.index)
            s.index->rowsInserted(first, last);
}

bool ColumnIndexes::rowChanged(size_t row, int watched)
{
    bool changed = false;
    for (size_t c = 0; c < m_slots.size(); ++c) {
        ColumnIndex *index = m_slots[c].index.get();
        // rowChanged runs on every index before the column test, so each index follows the change
        // even though only watched decides the result; rows past an index's size are skipped.
        if (index && row < index->size() && index->rowChanged(row) && int(c) == watched)
            changed = true;
    }
    return changed;
}

void ColumnIndexes::rowsRemoved(size_t first, size_t last)
{
    for (Slot &s : m_slots)
        if (s.index)
            s.index->rowsRemoved(first, last);
}

