#include "data/exchange.h"

#include "data/error.h"

// A list read as binary COPY of its statement: the server streams the rows
// as they are made, with the statement's own plan (parallel workers
// included), and libpq hands each row over as bytes instead of building a
// result for it. The fields come in the same binary form as a statement's
// results. COPY tells nothing of the columns, so their names and types come
// first from the statement described alone (Parse, Describe and Sync in one
// round trip, nothing left on the server after it, as a pooler in
// transaction mode needs). COPY takes no parameters: only a statement
// without them is read so.
std::shared_ptr<Result> Connection::runCopied(const QString &sql)
{
    QByteArray text = sql.toUtf8().trimmed();
    while (text.endsWith(';'))
        text = text.chopped(1).trimmed();
    Exchange x(*this);
    PgResultHandle described = x.describe(text);

    const QByteArray copy = "copy (" + text + ") to stdout (format binary)";
    if (!PQsendQuery(m_conn.get(), copy.constData()))
        throw x.lost();
    x.flush();
    x.ready();
    PgResultHandle started{PQgetResult(m_conn.get())};
    if (PQresultStatus(started.get()) != PGRES_COPY_OUT) {
        Result::Rows none;
        return x.settle(x.drain(std::move(started)), none, false, false);
    }
    x.copying(true);
    Result::Rows rows;
    rows.setColumns(PQnfields(described.get()));
    bool wellFormed = true;
    for (;;) {
        char *data = nullptr;
        const int size = PQgetCopyData(m_conn.get(), &data, 1);
        if (size > 0) {
            wellFormed = wellFormed && rows.addCopied(data, size);
            PQfreemem(data);
            continue;
        }
        if (size == 0) {
            x.more();
            continue;
        }
        if (size == -2)
            throw x.lost();
        break; // -1: the copy is complete; its outcome follows
    }
    x.copying(false);
    PgResultHandle outcome = x.drain(PgResultHandle{});
    const ExecStatusType status = PQresultStatus(outcome.get());
    if (status != PGRES_COMMAND_OK) {
        Result::Rows none;
        return x.settle(std::move(outcome), none, false, false);
    }
    if (!wellFormed || !rows.copyEnded())
        throw Error(QStringLiteral("Serverul a trimis randurile intr-o forma neasteptata; "
                                   "lista nu a fost citita."));
    if (rows.overflowed())
        throw Error(QString::fromLatin1(tooLargeText));
    return rows.finish(std::move(described));
}

PgResultHandle Connection::Exchange::describe(const QByteArray &text)
{
    PGconn *conn = this->conn();
    if (!PQenterPipelineMode(conn))
        throw lost();
    if (!PQsendPrepare(conn, "", text.constData(), 0, nullptr)
        || !PQsendDescribePrepared(conn, "") || !PQpipelineSync(conn))
        throw lost();
    flush();
    // Parse's answer, Describe's, then the Sync; the first failure is the one
    // to tell, the rest were skipped for it.
    PgResultHandle failure, columns;
    for (int step = 0; step < 3;) {
        ready();
        PgResultHandle r{PQgetResult(conn)};
        if (!r)
            continue; // the end of one statement's results
        const ExecStatusType status = PQresultStatus(r.get());
        ++step;
        if (status == PGRES_PIPELINE_SYNC)
            break;
        if (status == PGRES_FATAL_ERROR && !failure)
            failure = std::move(r);
        else if (step == 2 && status == PGRES_COMMAND_OK)
            columns = std::move(r);
    }
    if (!PQexitPipelineMode(conn))
        throw lost();
    if (failure) {
        if (PQstatus(conn) == CONNECTION_BAD)
            throw lost();
        m_c.failFrom(failure.get());
    }
    if (!columns)
        throw lost();
    return columns;
}
