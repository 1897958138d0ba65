/*
 * Stores a text column as parallel arrays: each row has a start offset and a length into one
 * shared byte block, and a reserved length marks null. Append, insert and set always write the new
 * bytes at the block's end, so replaced or erased bytes stay there unused. ranks case-folds every
 * row into a separate block, sorts rows by eight-byte chunks of the folded text, and numbers the
 * distinct texts in order.
 */
#include "grid/textcolumn.h"

#include <QString>
#include <algorithm>
#include <cstring>

void TextColumn::reserve(size_t rows, size_t bytes)
{
    m_start.reserve(rows);
    m_length.reserve(rows);
    m_bytes.reserve(bytes);
}

// Appends the bytes and reports their offset. A null pointer writes nothing and returns the null
// length, while an empty view gives length 0, so null and empty stay distinct.
quint32 TextColumn::store(const QByteArrayView *bytes, size_t &start)
{
    start = m_bytes.size();
    if (!bytes)
        return nullLength;
    const size_t n = size_t(bytes->size());
    m_bytes.insert(m_bytes.end(), bytes->data(), bytes->data() + n);
    return quint32(n);
}

void TextColumn::append(const QByteArrayView *bytes)
{
    size_t start;
    const quint32 n = store(bytes, start);
    m_start.push_back(start);
    m_length.push_back(n);
}

void TextColumn::insert(size_t row, const QByteArrayView *bytes)
{
    size_t start;
    const quint32 n = store(bytes, start);
    m_start.insert(m_start.begin() + qsizetype(row), start);
    m_length.insert(m_length.begin() + qsizetype(row), n);
}

// Removes rows first through last inclusive, hence the +1. Their bytes remain in the block.
void TextColumn::erase(size_t first, size_t last)
{
    m_start.erase(m_start.begin() + qsizetype(first), m_start.begin() + qsizetype(last) + 1);
    m_length.erase(m_length.begin() + qsizetype(first), m_length.begin() + qsizetype(last) + 1);
}

void TextColumn::set(size_t row, const QByteArrayView *bytes)
{
    size_t start;
    m_length[row] = store(bytes, start);
    m_start[row] = start;
}

// Counts capacity rather than size, so reserved but unused room is included.
size_t TextColumn::memoryUsage() const
{
    return m_start.capacity() * sizeof(size_t) + m_length.capacity() * sizeof(quint32)
           + m_bytes.capacity();
}

namespace {
// Each row's text folded for comparing, as UTF-8: the byte order of UTF-8
// is the order of its characters.
struct Folded
{
    std::vector<size_t> start;
    std::vector<quint32> length;
    std::vector<char> bytes;

    const char *at(size_t row) const { return bytes.data() + start[row]; }
};

// Encodes one code point as UTF-8; for example U+00E9 becomes 0xC3 0xA9.
void appendUtf8(char32_t c, std::vector<char> &out)
{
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
            out.push_back(c >= 'A' && c <= 'Z' ? char(c + 32) : char(c));
            ++p;
            continue;
        }
        // A two-byte lead must be 0xC2 or more, since 0xC0 and 0xC1 could only start an overlong
        // form. Four-byte leads stop at 0xF4.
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
        // end - p > n demands the lead plus n continuation bytes before the end; a truncated or
        // broken sequence fails here.
        bool ok = n > 0 && end - p > n;
        for (int i = 1; ok && i <= n; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                ok = false;
            else
                cp = cp << 6 | (p[i] & 0x3F);
        }
        // From the first bad byte on, the rest is decoded, folded and re-encoded by Qt, and the
        // loop ends.
        if (!ok) {
            // Rare: leave the rest to Qt's own decoding.
            const QByteArray rest =
                QString::fromUtf8(QByteArrayView(p, end - p)).toCaseFolded().toUtf8();
            out.insert(out.end(), rest.begin(), rest.end());
            return;
        }
        appendUtf8(QChar::toCaseFolded(cp), out);
        p += n + 1;
    }
}

struct Entry
{
    // Unsigned comparison of chunks matches the texts' byte order. "ab" gives 0x6162000000000000,
    // and the zero padding puts a shorter text before a longer one sharing its prefix.
    quint64 chunk; // 8 bytes of the folded text from the current depth, big-endian
    quint32 row;
};

quint64 chunkAt(const Folded &f, quint32 row, size_t depth)
{
    const size_t n = f.length[row];
    if (depth >= n)
        return 0;
    unsigned char b[8] = {};
    std::memcpy(b, f.at(row) + depth, std::min<size_t>(8, n - depth));
    quint64 v = 0;
    for (unsigned char c : b)
        v = v << 8 | c;
    return v;
}
} // namespace

// Null rows get no entry and keep rank 0. For example, "Pear", null, "apple", "APPLE" fold to
// "pear" and "apple". The sorted entries apple, apple, pear get boundaries 1, 0, 1, so the ranks
// are 2, 0, 1, 1 and top is 2.
std::vector<quint32> TextColumn::ranks(quint32 &top, const std::function<void()> &poll) const
{
    const size_t n = size();
    Folded f;
    f.start.resize(n);
    f.length.resize(n);
    f.bytes.reserve(m_bytes.size());
    std::vector<Entry> entries;
    entries.reserve(n);
    for (size_t r = 0; r < n; ++r) {
        // Polls once every 65536 rows while folding.
        if ((r & 0xFFFF) == 0xFFFF && poll)
            poll();
        f.start[r] = f.bytes.size();
        if (isNull(r)) {
            f.length[r] = 0;
            continue;
        }
        const QByteArrayView b = bytes(r);
        bool ascii = true;
        for (char c : b)
            if (uchar(c) >= 0x80) {
                ascii = false;
                break;
            }
        // All-ASCII rows skip decoding and only lower A to Z.
        if (ascii) {
            for (char c : b)
                f.bytes.push_back(c >= 'A' && c <= 'Z' ? char(c + 32) : c);
        } else {
            appendCaseFolded(b, f.bytes);
        }
        f.length[r] = quint32(f.bytes.size() - f.start[r]);
        entries.push_back({0, quint32(r)});
    }
    for (Entry &e : entries)
        e.chunk = chunkAt(f, e.row, 0);

    // Sorted by eight bytes at a time: rows that share the first eight are
    // sorted by the next eight among themselves, and so on. A boundary marks
    // where a text differs from the one before it.
    std::vector<char> boundary(entries.size(), 0);
    if (!entries.empty())
        boundary[0] = 1;
    struct Span { size_t begin, end, depth; };
    std::vector<Span> spans{{0, entries.size(), 0}};
    size_t sorted = 0;
    // The spans act as a stack of entry ranges still to sort, each with the byte depth its chunks
    // were read from.
    while (!spans.empty()) {
        const Span s = spans.back();
        spans.pop_back();
        auto b = entries.begin() + qsizetype(s.begin), e = entries.begin() + qsizetype(s.end);
        std::sort(b, e, [](const Entry &x, const Entry &y) { return x.chunk < y.chunk; });
        sorted += s.end - s.begin;
        // Polls again once more than 262144 entries have been sorted since the last call.
        if (poll && sorted > (1u << 18)) {
            sorted = 0;
            poll();
        }
        size_t i = s.begin;
        while (i < s.end) {
            size_t j = i + 1;
            while (j < s.end && entries[j].chunk == entries[i].chunk)
                ++j;
            // Only a group starting after its span's begin is marked here. The span's first entry
            // was already marked by the enclosing span, or is entry 0.
            if (i > s.begin)
                boundary[i] = 1;
            if (j - i > 1) {
                const size_t next = s.depth + 8;
                bool longer = false;
                for (size_t k = i; k < j && !longer; ++k)
                    longer = f.length[entries[k].row] > next;
                // A tied group is refined only when some member is longer than the bytes compared
                // so far. Otherwise all its texts end within those bytes and share one rank.
                if (longer) {
                    for (size_t k = i; k < j; ++k)
                        entries[k].chunk = chunkAt(f, entries[k].row, next);
                    spans.push_back({i, j, next});
                }
            }
            i = j;
        }
    }
    // Ranks add up the boundaries in sorted order, so equal texts share a number and each new text
    // adds one.
    std::vector<quint32> rank(n, 0);
    quint32 r = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        r += quint32(boundary[i]);
        rank[entries[i].row] = r;
    }
    top = r;
    return rank;
}
