#pragma once

#include "data/columns.h"
#include "grid/rowletters.h"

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
// each distinct date, time or number is made once, and the characters of
// each row's texts (RowLetters) on the first pass, both kept while the
// columns stay and kept in step with the rows.
class FindScan
{
public:
    using Poll = std::function<void(qint64, qint64)>;
    // The columns to look in and the needle, folded (foldForFind); true
    // when the columns are not the ones looked in before.
    bool prepare(const DataSet &dataSet, const QList<int> &columns, const QString &needle);
    void clear();
    // Per source row, 0 when it does not hold the needle, else 1 + the
    // column it was found in (up to 255); rows that are 0 in narrowing are
    // not looked at (typing on: only rows that held the shorter text may
    // hold the longer), and the column they give is looked in first.
    // poll(done, total) is called between pieces and stops the pass by
    // throwing.
    std::vector<char> scan(std::vector<char> narrowing, const Poll &poll);
    // One row, as scan() marks it; hint: the column to look in first.
    char foundIn(int row, int hint = -1);

    // The characters per row for the needle's columns, made a piece of
    // about pieceRows rows at a time (while the user pauses); true once
    // they are all made.
    bool makeLetters(size_t rows, size_t pieceRows);

    // The rows changed: the characters kept for them follow.
    void rowsInserted(int first, int count);
    void rowsRemoved(int first, int last);
    void rowChanged(int row);

private:
    // How a column's characters are kept: read row by row; not kept (its
    // alphabet stands for every row); a time stamp's day read, its time by
    // its alphabet.
    enum class Letters { Read, Alphabet, Days };
    struct Column
    {
        explicit Column(const ColumnReader &r) : reader(r) {}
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
        bool lettered = false; // its characters are in m_letters
        Letters letters = Letters::Read;
        quint64 alike = 0; // the characters a column not read row by row may hold
        std::vector<std::pair<qint64, quint64>> cache; // a number's characters
    };
    static void setAlphabet(Column &f, const QString &date, const QString &time);
    bool inCell(Column &f, int row);
    QString shownFolded(Column &f, int row);
    bool readText(Column &f, int row, QByteArrayView &bytes, bool &held);
    bool otherFolded(Column &f, int row, QStringView &folded);
    bool textHolds(QByteArrayView bytes, FieldKind kind);
    void scanBlock(Column &f, char mark, const ColumnReader::TextBlock &block,
                   const std::vector<char> &rows, std::vector<char> &found);
    std::vector<char> scanColumns(const std::vector<char> &rows, const Poll &poll);
    std::vector<char> scanRows(const std::vector<char> &rows, const Poll &poll);
    bool searched(const Column &f) const;

    quint64 cellLetters(Column &f, int row);
    quint64 bytesLetters(QByteArrayView bytes, FieldKind kind);
    quint64 rowLetters(int row);
    bool makeLetters(size_t rows, const Poll &poll, size_t pieceRows);
    bool addLetters(size_t rows, const Poll &poll, size_t pieceRows);
    bool lettersCover(size_t rows) const;

    const DataSet *m_dataSet = nullptr;
    QList<int> m_columnNumbers;
    std::vector<Column> m_columns;
    QString m_needle;
    QByteArray m_ascii; // the needle, when it is plain ASCII
    // Bytes a cell must hold to hold the ASCII needle: its first
    // character in either case, what reads as it, and any non-ASCII byte.
    std::array<bool, 256> m_starts{};
    // The characters per row of the lettered columns: the text columns and
    // the others as needles first look in them.
    RowLetters m_letters;
    quint64 m_needleLetters = 0;
    std::vector<size_t> m_adding; // the columns whose characters are being added
    int m_wholePasses = 0;        // over every row, since the columns were taken
    std::vector<char16_t> m_buffer;
    QByteArray m_scratch;
    QString m_shown;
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
