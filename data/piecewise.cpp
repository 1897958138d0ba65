#include "data/piecewise.h"

#include "data/error.h"
#include "data/result.h"
#include "data/wait.h"

#include <QtEndian>
#include <iterator>

namespace {
qint64 g_pieceBytes = 1 << 20;

// " where k1 = $first and k2 is null ...", with the key's values appended to params.
QString whereKey(const ColumnValues &key, Params &params)
{
    QStringList terms;
    for (const auto &[name, value] : key) {
        if (value.isNull()) {
            terms << quoteIdentifier(name) + QStringLiteral(" is null");
            continue;
        }
        params.push_back(value);
        terms << QStringLiteral("%1 = $%2").arg(quoteIdentifier(name)).arg(int(params.size()));
    }
    return QStringLiteral(" where ") + terms.join(QStringLiteral(" and "));
}

void showProgress(qint64 done, qint64 total)
{
    if (Wait *wait = Wait::current(); wait && total > 0)
        wait->setProgress(done, total);
}

// The pieces next() gives, until an empty one, as the binary COPY rows
// (place from 1, bytes) of a table of two columns.
void putPieces(const CopyPut &put, const std::function<QByteArray()> &next, qint64 total)
{
    // The signature, no flags, no header extension.
    static const char header[] = "PGCOPY\n\377\r\n\0\0\0\0\0\0\0\0\0";
    put(QByteArrayView(header, 19));
    qint64 done = 0;
    qint32 place = 0;
    for (QByteArray piece = next(); !piece.isEmpty(); piece = next()) {
        char row[14]; // two fields: four bytes of place, then the piece's length
        qToBigEndian<qint16>(2, row);
        qToBigEndian<qint32>(4, row + 2);
        qToBigEndian<qint32>(++place, row + 6);
        qToBigEndian<qint32>(qint32(piece.size()), row + 10);
        put(QByteArrayView(row, sizeof row));
        put(piece);
        done += piece.size();
        showProgress(done, total);
    }
    const char end[2] = {'\xff', '\xff'};
    put(QByteArrayView(end, sizeof end));
}
} // namespace

qint64 pieceBytes()
{
    return g_pieceBytes;
}

void setPieceBytes(qint64 bytes)
{
    g_pieceBytes = qMax<qint64>(1, bytes);
}

void readInPieces(Connection &connection, const QString &table, const QString &column,
                  const ColumnValues &key, const std::function<void(qint64 size)> &begin,
                  const std::function<void(QByteArrayView piece)> &sink)
{
    const QString quotedTable = quoteIdentifier(table);
    const QString quotedColumn = quoteIdentifier(column);
    // The row's version comes with the length; every piece is read from that
    // version only, so the pieces are of one document even when someone
    // saves another one meanwhile.
    Params params;
    const QString where = whereKey(key, params);
    const auto head = connection.query(QStringLiteral("select octet_length(%1)::int8, xmin::text from %2")
                                           .arg(quotedColumn, quotedTable)
                                           + where,
                                       params);
    if (head->rowCount() != 1)
        throw Error(QString::fromLatin1(goneMessage));
    const qint64 size = head->isNull(0, 0) ? -1 : head->value(0, 0, FieldKind::BigInt).get<qint64>();
    const Value version = head->value(0, 1, FieldKind::Memo);
    begin(size);
    params.push_back(version);
    const QString sql = QStringLiteral("select substr(%1, $%2::int4, $%3::int4) from %4")
                            .arg(quotedColumn)
                            .arg(int(params.size()) + 1)
                            .arg(int(params.size()) + 2)
                            .arg(quotedTable)
        + where + QStringLiteral(" and xmin::text = $%1").arg(int(params.size()));
    for (qint64 done = 0; done < size;) {
        const qint64 length = qMin(pieceBytes(), size - done);
        Params withPlace = params;
        withPlace.push_back(Value(done + 1));
        withPlace.push_back(Value(length));
        const auto piece = connection.query(sql, withPlace);
        const QByteArrayView bytes = piece->rowCount() == 1 ? piece->rawBytes(0, 0) : QByteArrayView();
        if (piece->rowCount() != 1 || bytes.size() != length)
            throw Error(QString::fromLatin1(changedWhileReadMessage));
        sink(bytes);
        done += length;
        showProgress(done, size);
    }
}

void writeInPieces(const Statements &run, const QString &table, const QString &column,
                   const ColumnValues &key, const std::function<QByteArray()> &next, qint64 total)
{
    Params params;
    const QString where = whereKey(key, params);
    auto assign = [&](const QString &valueSql, const Params &valueParams) {
        Params withValue = params;
        withValue.insert(withValue.end(), valueParams.begin(), valueParams.end());
        const auto r = run(QStringLiteral("update %1 set %2 = %3")
                               .arg(quoteIdentifier(table), quoteIdentifier(column), valueSql)
                               + where,
                           withValue);
        if (r->affectedRows() != 1)
            throw Error(QString::fromLatin1(goneMessage));
    };
    QByteArray first = next();
    QByteArray second = first.isEmpty() ? QByteArray() : next();
    if (second.isEmpty()) {
        // One piece goes as it is.
        assign(QStringLiteral("$%1").arg(int(params.size()) + 1),
               {Value(first.isNull() ? QByteArray("") : first)});
        return;
    }
    // Appending piece after piece to the cell would rewrite it whole each
    // time. The pieces go instead, one row each, into a table that lives
    // only inside the row's transaction, in one stream (binary COPY, no
    // answer awaited between pieces), and are put together on the server.
    static int tables = 0;
    const QString pieces = QStringLiteral("varnok_pieces_%1").arg(++tables);
    run(QStringLiteral("create temporary table %1 (n int4, piece bytea) on commit drop").arg(pieces),
        {});
    QByteArray pending[] = {std::move(first), std::move(second)};
    size_t taken = 0;
    auto take = [&] { return taken < std::size(pending) ? std::move(pending[taken++]) : next(); };
    run.copyIn(QStringLiteral("copy %1 from stdin (format binary)").arg(pieces),
               [&](const CopyPut &put) { putPieces(put, take, total); });
    assign(QStringLiteral("(select string_agg(piece, ''::bytea order by n) from %1)").arg(pieces), {});
}
