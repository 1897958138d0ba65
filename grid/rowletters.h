#pragma once

#include <QStringView>
#include <QtGlobal>
#include <array>
#include <vector>

// Bits 0-25: letters, 26-35: digits, 36: space; 37-49 shared by the other
// ASCII characters, 50-62 by everything beyond ASCII.
constexpr quint64 rowLetterBit(char16_t c)
{
    if (c >= u'a' && c <= u'z')
        return quint64(1) << (c - u'a');
    if (c >= u'0' && c <= u'9')
        return quint64(1) << (26 + (c - u'0'));
    if (c == u' ')
        return quint64(1) << 36;
    if (c < 0x80)
        return quint64(1) << (37 + c % 13);
    return quint64(1) << (50 + c % 13);
}

// Per row, the characters its texts hold, folded as find compares them, as
// a set of 64 bits: each letter, digit and the space have a bit of their
// own; other characters share the rest. A row lacking one of a needle's
// bits cannot hold the needle, and a needle of one character with a bit of
// its own is in exactly the rows that have that bit.
class RowLetters
{
public:
    // The bit of a folded character.
    static constexpr quint64 bitOf(char16_t c) { return rowLetterBit(c); }
    // Set for a byte beyond ASCII: the text must be folded whole.
    static constexpr quint64 beyondAscii = quint64(1) << 63;
    // The bits of bytes as find folds them: upper case as lower, line
    // breaks and tabs as spaces (beyondAscii for a byte beyond ASCII).
    static quint64 ofBytes(const uchar *bytes, const uchar *end)
    {
        quint64 a = 0, b = 0;
        for (; bytes + 2 <= end; bytes += 2) {
            a |= byteBits[bytes[0]];
            b |= byteBits[bytes[1]];
        }
        if (bytes < end)
            a |= byteBits[*bytes];
        return a | b;
    }
    static quint64 ofFolded(QStringView folded);
    // Whether the rows with needle's bits are exactly the rows holding it.
    static bool exact(QStringView needle);

    bool ready(size_t rows) const { return m_done == rows && m_bits.size() == rows; }
    size_t size() const { return m_bits.size(); }
    // Made in pieces: rows before made() are done.
    size_t made() const { return m_done; }
    void start(size_t rows);
    void setMade(size_t rows) { m_done = rows; }
    quint64 &operator[](size_t row) { return m_bits[row]; }
    quint64 at(size_t row) const { return m_bits[row]; }
    void clear();

    // Kept in step with the rows; a change before they are all made
    // starts them again.
    void rowsInserted(size_t first, size_t count);
    void rowsRemoved(size_t first, size_t last);

private:
    static constexpr std::array<quint64, 256> byteBits = [] {
        std::array<quint64, 256> t{};
        for (int b = 0; b < 256; ++b) {
            char16_t c = char16_t(b);
            if (c >= u'A' && c <= u'Z')
                c = char16_t(c + 32);
            if (c == u'\n' || c == u'\r' || c == u'\t')
                c = u' ';
            t[size_t(b)] = b >= 0x80 ? quint64(1) << 63 : rowLetterBit(c);
        }
        return t;
    }();

    std::vector<quint64> m_bits;
    size_t m_done = 0;
};
