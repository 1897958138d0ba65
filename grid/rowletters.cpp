/*
 * Keeps one 64-bit character set per row, built in pieces after start(), and keeps it aligned as
 * rows are inserted or removed. Only a fully made vector is shifted; a change while made() lags
 * size() discards everything through clear().
 */
#include "grid/rowletters.h"

quint64 RowLetters::ofFolded(QStringView folded)
{
    quint64 bits = 0;
    for (QChar c : folded)
        bits |= bitOf(c.unicode());
    return bits;
}

bool RowLetters::exact(QStringView needle)
{
    if (needle.size() != 1)
        return false;
    // A lowercase letter, digit or space owns its bit alone, so that bit answers exactly; every
    // other character shares a bit.
    const char16_t c = needle.front().unicode();
    return (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u' ';
}

void RowLetters::start(size_t rows)
{
    m_bits.assign(rows, 0);
    m_done = 0;
}

void RowLetters::clear()
{
    std::vector<quint64>().swap(m_bits);
    m_done = 0;
}

void RowLetters::rowsInserted(size_t first, size_t count)
{
    if (m_bits.empty())
        return;
    if (m_done != m_bits.size() || first > m_bits.size()) {
        clear();
        return;
    }
    m_bits.insert(m_bits.begin() + qsizetype(first), count, 0);
    m_done = m_bits.size();
}

void RowLetters::rowsRemoved(size_t first, size_t last)
{
    if (m_bits.empty())
        return;
    if (m_done != m_bits.size() || last >= m_bits.size()) {
        clear();
        return;
    }
    m_bits.erase(m_bits.begin() + qsizetype(first), m_bits.begin() + qsizetype(last) + 1);
    m_done = m_bits.size();
}
