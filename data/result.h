#pragma once

#include "data/pghandles.h"
#include "data/value.h"

#include <QByteArrayView>
#include <memory>
#include <vector>

// A whole query result. Cells are decoded only when asked for. Rows read one
// by one as they arrive (Rows) are kept by column: each column's bytes for
// a block of rows lie in one buffer, so that a pass over one column (filter,
// sort, group) reads memory in order, and a cell costs its bytes and four
// more instead of libpq's pointer, length and alignment.
class Result
{
public:
    // libpq's result as it is: commands, text results, rows read whole.
    Result(PgResultHandle result, bool binary);

    // Binary rows as they arrive in single-row mode: each row's cells are
    // copied in and the row's own result can go at once.
    class Rows
    {
    public:
        void add(const PGresult *row);
        // Rows of a binary COPY, one piece of its data as it came: the
        // columns must be set first. False when the data is not what
        // binary COPY sends for that many columns.
        void setColumns(int columns);
        bool addCopied(const char *data, int size);
        bool copyEnded() const { return m_copyEnded; }
        // Whether a block of one column outgrew what a block can hold; the
        // rows are then useless and the read must fail.
        bool overflowed() const { return m_overflowed; }
        // The statement's closing result (no rows) describes the columns.
        std::shared_ptr<Result> finish(PgResultHandle closing);

    private:
        friend class Result;
        struct Block
        {
            std::vector<char> bytes;
            // Each cell's end in bytes; nullBit marks a null cell.
            std::vector<quint32> ends;
        };
        Block *beginRow();
        void addCell(Block &block, const char *data, int length);
        void endRow();
        void closeBlock();
        int m_columns = -1;
        int m_rows = 0;
        bool m_overflowed = false;
        bool m_copyHeaderSeen = false;
        bool m_copyEnded = false;
        std::vector<Block> m_blocks; // block by block, column by column within a block
    };

    int rowCount() const { return m_rows; }
    int columnCount() const { return m_columns; }
    QString columnName(int column) const;
    int columnIndex(const QString &name) const; // -1 when absent
    Oid columnType(int column) const { return PQftype(m_result.get(), column); }
    // The kind a column's server type suggests, and its declared length.
    FieldKind suggestedKind(int column) const;
    int suggestedSize(int column) const;

    bool isNull(int row, int column) const
    {
        if (m_blocks.empty())
            return PQgetisnull(m_result.get(), row, column);
        return cellEnd(row, column) & nullBit;
    }
    Value value(int row, int column, FieldKind kind) const;
    // The cell's bytes where they lie, without a copy; valid while the result
    // lives. Only for results fetched in binary form.
    QByteArrayView rawBytes(int row, int column) const;
    bool isBinary() const { return m_binary; }
    qint64 affectedRows() const;

    // Rows kept by column: one column's cells for the block of rows that
    // holds row, their bytes one after another and each cell's end (with
    // nullEnd set for a null cell); first and count give the block's rows.
    // False for a result libpq keeps.
    struct ColumnBlock
    {
        int first = 0;
        int count = 0;
        const char *bytes = nullptr;
        const quint32 *ends = nullptr;
        static constexpr quint32 nullEnd = 0x80000000u;
        quint32 end(int i) const { return ends[i] & ~nullEnd; }
    };
    static constexpr quint32 nullEnd = ColumnBlock::nullEnd;
    bool columnBlock(int row, int column, ColumnBlock &out) const;

private:
    static constexpr int blockShift = 10; // rows per block: 1024
    static constexpr quint32 nullBit = nullEnd;
    const Rows::Block &block(int row, int column) const
    {
        return m_blocks[(size_t(row) >> blockShift) * size_t(m_columns) + size_t(column)];
    }
    quint32 cellEnd(int row, int column) const
    {
        return block(row, column).ends[size_t(row) & ((1u << blockShift) - 1)];
    }

    std::shared_ptr<PGresult> m_result;
    bool m_binary;
    int m_rows;
    int m_columns;
    std::vector<Rows::Block> m_blocks; // rows kept by column (Rows)
};

// The kind a server type suggests; varchar and char without a length are memo.
FieldKind kindForServerType(Oid type, int typmod);

// Server type numbers the data layer knows.
namespace PgType {
constexpr Oid Bool = 16, Bytea = 17, Name = 19, Int8 = 20, Int2 = 21, Int4 = 23, Text = 25,
              Oid_ = 26, Json = 114, Float4 = 700, Float8 = 701, BpChar = 1042, VarChar = 1043,
              Date = 1082, Time = 1083, Timestamp = 1114, TimestampTz = 1184, Numeric = 1700,
              Uuid = 2950, Jsonb = 3802;
}

// A cell whose value cannot be read as its column's kind shows this.
inline constexpr char unreadableCellText[] = "(nu se poate citi)";
// %1 the value as sent, %2 the column, %3 the server's type of it, %4 what
// it should be, %5 the cell's text.
inline constexpr char unreadableValueMessage[] =
    "Valoarea \"%1\" din coloana %2 (pe server de tip %3) nu poate fi citita ca %4; celula "
    "arata \"%5\".";
// The server's name of a type, as an administrator knows it.
QString serverTypeName(Oid type);
