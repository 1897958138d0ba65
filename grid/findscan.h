#pragma once

#include "data/columns.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <array>
#include <functional>
#include <vector>

class DataSet;

// The find bar's pass: which rows hold a text in one of the columns, as the
// cells show it, letter case and diacritics ignored. Each cell is read
// where the data set holds it (no column is read ahead); the folded text of
// each distinct date, time or number is made once and kept while the
// columns stay.
class FindScan
{
public:
    // The columns to look in and the needle, folded (foldForFind); true
    // when the columns are not the ones looked in before.
    bool prepare(const DataSet &dataSet, const QList<int> &columns, const QString &needle);
    void clear();
    // Per source row, whether it holds the needle; rows that are 0 in
    // narrowing are not looked at (typing on: only rows that held the shorter
    // text may hold the longer). poll(done, total) is called between pieces
    // and stops the pass by throwing.
    std::vector<char> scan(std::vector<char> narrowing,
                           const std::function<void(qint64, qint64)> &poll);
    bool holds(int row);

private:
    struct Column
    {
        ColumnReader reader;
        QHash<quint64, QString> folded;      // by number
        QHash<qint32, QString> foldedDays;   // timestamps: the date part
        QHash<qint32, QString> foldedTimes;  // timestamps: the time part
        bool timeHasMs = false;
        // Every character the column's texts can hold, when that is known
        // (dates, times and whole numbers): a needle with another one is not
        // there.
        QString alphabet;
        bool skip = false; // for this needle
    };
    bool inCell(Column &f, int row);
    bool textHolds(QByteArrayView bytes, FieldKind kind);
    void scanBlock(Column &f, const ColumnReader::TextBlock &block, const std::vector<char> &rows,
                   std::vector<char> &found);

    const DataSet *m_dataSet = nullptr;
    QList<int> m_columnNumbers;
    std::vector<Column> m_columns;
    QString m_needle;
    QByteArray m_ascii; // the needle, when it is plain ASCII
    // Bytes a cell must hold to hold the ASCII needle: its first
    // character in either case, what reads as it, and any non-ASCII byte.
    std::array<bool, 256> m_starts{};
    std::vector<char16_t> m_buffer;
    QByteArray m_scratch;
};

// What the find found, kept in step with the data set's rows while the bar
// stays open: per source row, whether it holds the needle it was found for.
struct FoundRows
{
    std::vector<char> rows;
    QString needle; // what the rows were found for

    bool holds(int row) const { return size_t(row) < rows.size() && rows[size_t(row)]; }
    // The rows worth looking at for this needle among count: typing on,
    // only rows that held the shorter text may hold the longer.
    std::vector<char> candidates(const QString &forNeedle, size_t count) const;
    void clear();
    void release(); // the bar closed: the memory too
    // False when the new rows cannot be placed (nothing is kept then); the
    // new rows hold nothing until looked at.
    bool rowsInserted(int first, int count);
    void rowsRemoved(int first, int last);
};
