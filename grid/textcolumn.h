#pragma once

#include <QByteArrayView>
#include <QtGlobal>
#include <functional>
#include <vector>

// A text column's cells as UTF-8 bytes in one block, copied once from the
// data set, so that filtering and sorting walk plain memory instead of
// asking the data layer for each cell, and nothing is decoded or looked up
// per distinct value. A changed cell gets its new bytes at the end.
class TextColumn
{
public:
    void reserve(size_t rows, size_t bytes);
    void append(const QByteArrayView *bytes); // null: a null cell
    void insert(size_t row, const QByteArrayView *bytes);
    void erase(size_t first, size_t last);    // inclusive
    void set(size_t row, const QByteArrayView *bytes);

    size_t size() const { return m_start.size(); }
    bool isNull(size_t row) const { return m_length[row] == nullLength; }
    QByteArrayView bytes(size_t row) const
    {
        const quint32 n = m_length[row];
        return n == nullLength ? QByteArrayView() : QByteArrayView(m_bytes.data() + m_start[row], n);
    }
    size_t memoryUsage() const;

    // Each row's place in the order on screen (texts ignoring letter case):
    // equal texts share a rank, null is 0, the others count from 1; top is
    // the highest. poll is called between pieces of work and stops it by
    // throwing.
    std::vector<quint32> ranks(quint32 &top, const std::function<void()> &poll) const;

private:
    static constexpr quint32 nullLength = 0xFFFFFFFFu;
    quint32 store(const QByteArrayView *bytes, size_t &start);

    std::vector<size_t> m_start;
    std::vector<quint32> m_length;
    std::vector<char> m_bytes;
};
