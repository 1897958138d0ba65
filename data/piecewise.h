#pragma once

#include "data/connection.h"
#include "data/sqltext.h"

#include <QByteArray>
#include <QByteArrayView>
#include <functional>

// A bytes cell (a document) moved in pieces, so that the program never
// holds it whole: read piece by piece with substr(), written as a stream of
// pieces into a table that lives only inside the row's transaction.

// The bytes one piece carries (1 MiB); tests make it small.
qint64 pieceBytes();
void setPieceBytes(qint64 bytes);

// Reads column of the row of table named by key: begin() gets its length
// (-1 when null) before any piece, sink() each piece in order. Progress goes
// to the current wait. The row must stay as it was while it is read: a row
// changed or deleted meanwhile throws Error(changedWhileReadMessage), one
// gone before the first piece Error(goneMessage).
void readInPieces(Connection &connection, const QString &table, const QString &column,
                  const ColumnValues &key, const std::function<void(qint64 size)> &begin,
                  const std::function<void(QByteArrayView piece)> &sink);

// Sets column of the row of table named by key, in the transaction that run
// belongs to, to the bytes next() gives piece by piece until it gives an
// empty one. total (the expected length, for the progress shown) may be 0.
void writeInPieces(const Statements &run, const QString &table, const QString &column,
                   const ColumnValues &key, const std::function<QByteArray()> &next, qint64 total);

inline constexpr char goneMessage[] =
    "Randul nu mai exista pe server (a fost sters intre timp); recititi lista.";
inline constexpr char changedWhileReadMessage[] =
    "Documentul a fost schimbat sau sters pe server in timp ce era citit; nu a fost scris "
    "nimic. Recititi lista si incercati din nou.";
