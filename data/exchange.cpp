#include "data/exchange.h"

#include "data/connector.h"
#include "data/error.h"

#include <chrono>
#include <thread>

namespace {
// After "Anuleaza" or the deadline the server is given this long to stop
// the statement before the connection is dropped instead.
constexpr int cancelGraceMs = 800;
// How often a wait looks whether bytes moved on the link.
constexpr qint64 progressCheckMs = 200;
// Transfers past this show how many bytes have moved.
constexpr qint64 showBytesFrom = 4 << 20;
// How long the next statement waits for a cancel request still on its way.
constexpr int cancelDeliveryMs = 3000;

// The cancel request opens a connection of its own to the server; a server
// that does not answer must not hold the window, so it is sent from a
// short-lived thread of its own.
std::shared_ptr<std::atomic<bool>> sendCancel(PGconn *conn)
{
    auto delivered = std::make_shared<std::atomic<bool>>(false);
    PGcancel *cancel = PQgetCancel(conn);
    if (!cancel) {
        *delivered = true;
        return delivered;
    }
    std::thread([cancel, delivered] {
        char error[256];
        PQcancel(cancel, error, int(sizeof error));
        PQfreeCancel(cancel);
        *delivered = true;
    }).detach();
    return delivered;
}

// The parameters as libpq takes them: text, bytes in binary form.
struct ParamArrays
{
    explicit ParamArrays(const Params &params)
        : storage(params.size()), values(params.size()), lengths(params.size()),
          formats(params.size()), types(params.size())
    {
        for (size_t i = 0; i < params.size(); ++i) {
            const Value &p = params[i];
            if (p.isNull()) {
                values[i] = nullptr;
                continue;
            }
            if (p.is<QByteArray>()) {
                storage[i] = p.get<QByteArray>();
                formats[i] = 1;
                types[i] = PgType::Bytea;
            } else {
                storage[i] = p.toString().toUtf8();
            }
            values[i] = storage[i].constData();
            lengths[i] = int(storage[i].size());
        }
    }
    int count() const { return int(values.size()); }

    std::vector<QByteArray> storage;
    std::vector<const char *> values;
    std::vector<int> lengths;
    std::vector<int> formats;
    std::vector<Oid> types;
};
} // namespace

void refuseNul(const Params &params)
{
    for (const Value &p : params)
        if (p.is<QString>() && p.get<QString>().contains(QChar(0)))
            throw Error(QStringLiteral("Valoarea introdusa contine caracterul NUL (cod 0), care "
                                       "nu poate fi trimis bazei de date. Stergeti-l si incercati "
                                       "din nou."));
}

Connection::Exchange::Exchange(Connection &c) : m_c(c), m_timeoutMs(c.statementTimeoutMs())
{
    if (c.m_running)
        throw Error(QStringLiteral("Se asteapta raspunsul serverului la operatia in curs; "
                                   "incercati din nou dupa ce se termina."));
    if (!Wait::current())
        m_own.emplace(WaitText::current(readingText));
    m_wait = Wait::current();
    // A cancel sent for an earlier statement must not land on this one:
    // it is let arrive first (the server ignores it between statements).
    if (c.m_cancelDelivered) {
        const QDeadlineTimer until(cancelDeliveryMs);
        while (!*c.m_cancelDelivered && !until.hasExpired()) {
            m_wait->poll();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        c.m_cancelDelivered.reset();
    }
    c.m_running = true;
    // The deadline counts time in which nothing moves: a slow link that
    // is carrying a large document is not a server that stopped answering.
    m_deadline = QDeadlineTimer(m_timeoutMs);
    m_fd = PQsocket(c.m_conn.get());
    m_movedAtStart = m_movedBefore = socketBytesMoved(m_fd);
}

void Connection::Exchange::flush()
{
    for (;;) {
        const int flushed = PQflush(conn());
        if (flushed == 0)
            return;
        if (flushed < 0)
            throw lost();
        const Wait::Outcome outcome = await(true);
        if (outcome != Wait::Outcome::Ready)
            throw interrupted(outcome);
    }
}

void Connection::Exchange::ready()
{
    while (PQisBusy(conn())) {
        const Wait::Outcome outcome = await(false);
        if (outcome != Wait::Outcome::Ready)
            throw interrupted(outcome);
        if (!PQconsumeInput(conn()))
            throw lost();
    }
}

void Connection::Exchange::more()
{
    const Wait::Outcome outcome = await(false);
    if (outcome != Wait::Outcome::Ready)
        throw interrupted(outcome);
    if (!PQconsumeInput(conn()))
        throw lost();
}

Error Connection::Exchange::lost() const
{
    return Error(connectionLostText(m_c.m_role, driverText(conn())))
        .setInterrupted(Error::Interrupted::Lost);
}

Error Connection::Exchange::interrupted(Wait::Outcome outcome)
{
    const bool byUser = outcome == Wait::Outcome::Cancelled;
    m_c.m_cancelDelivered = sendCancel(conn());
    bool answered = false;
    const QDeadlineTimer grace(cancelGraceMs);
    while (!m_copying && conn() && PQstatus(conn()) == CONNECTION_OK) {
        if (PQflush(conn()) == 0 && !PQisBusy(conn())) {
            while (PgResultHandle(PQgetResult(conn()))) {
            }
            answered = true;
            break;
        }
        if (m_wait->socket(PQsocket(conn()), false, grace.remainingTime(), false)
                != Wait::Outcome::Ready
            || !PQconsumeInput(conn()))
            break;
    }
    if (!answered || !byUser || PQpipelineStatus(conn()) != PQ_PIPELINE_OFF)
        m_c.drop();
    if (byUser)
        return Error(QStringLiteral("Operatia a fost anulata."))
            .setInterrupted(Error::Interrupted::ByUser)
            .setQuiet(true);
    return Error(QStringLiteral("Serverul nu a raspuns in %1 secunde; operatia a fost oprita, "
                                "iar legatura cu serverul se reface la urmatoarea operatie.")
                     .arg((m_timeoutMs + 999) / 1000))
        .setInterrupted(Error::Interrupted::ByDeadline);
}

// Until the socket is ready, the user cancels or the deadline passes;
// every move of bytes on the link starts the deadline again.
Wait::Outcome Connection::Exchange::await(bool write)
{
    for (;;) {
        const Wait::Outcome outcome =
            m_wait->socket(m_fd, write, qMin(m_deadline.remainingTime(), progressCheckMs));
        if (outcome == Wait::Outcome::Cancelled)
            return outcome;
        const qint64 moved = socketBytesMoved(m_fd);
        // Where the system does not count bytes, a socket that is ready
        // is the sign of progress.
        if (moved != m_movedBefore || (moved < 0 && outcome == Wait::Outcome::Ready)) {
            m_movedBefore = moved;
            m_deadline.setRemainingTime(m_timeoutMs);
            if (moved - m_movedAtStart >= showBytesFrom)
                m_wait->setBytesMoved(moved - m_movedAtStart);
        }
        if (outcome == Wait::Outcome::Ready)
            return outcome;
        if (m_deadline.hasExpired())
            return Wait::Outcome::Expired;
    }
}

PgResultHandle Connection::Exchange::collect(Result::Rows &rows)
{
    PgResultHandle result;
    for (;;) {
        ready();
        PgResultHandle next{PQgetResult(conn())};
        if (!next)
            break;
        const ExecStatusType status = PQresultStatus(next.get());
        if (status == PGRES_SINGLE_TUPLE) {
            rows.add(next.get());
            continue;
        }
        const bool rowsAfterCommand = result && status == PGRES_TUPLES_OK
            && PQresultStatus(result.get()) == PGRES_COMMAND_OK;
        if (!result || rowsAfterCommand
            || (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK))
            result = std::move(next);
    }
    return result;
}

PgResultHandle Connection::Exchange::drain(PgResultHandle first)
{
    PgResultHandle result = std::move(first);
    for (;;) {
        ready();
        PgResultHandle next{PQgetResult(conn())};
        if (!next)
            return result;
        const ExecStatusType status = PQresultStatus(next.get());
        if (!result || (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK))
            result = std::move(next);
    }
}

std::shared_ptr<Result> Connection::Exchange::settle(PgResultHandle result, Result::Rows &rows,
                                                     bool byRow, bool simple)
{
    const ExecStatusType status = PQresultStatus(result.get());
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
        // A failure inside a transaction leaves it aborted: every later
        // statement of the session would fail until a reconnect (a stray
        // cancel landing right after BEGIN does that). The session goes; the
        // next statement connects again.
        const PGTransactionStatusType in = PQtransactionStatus(conn());
        if (in == PQTRANS_INERROR || in == PQTRANS_UNKNOWN) {
            try {
                m_c.failFrom(result.get());
            } catch (const Error &) {
                m_c.drop();
                throw;
            }
        }
        m_c.failFrom(result.get());
    }
    if (rows.overflowed())
        throw Error(QString::fromLatin1(tooLargeText));
    if (byRow && status == PGRES_TUPLES_OK)
        return rows.finish(std::move(result));
    return std::make_shared<Result>(std::move(result), !simple);
}

// One round trip per statement, nothing left on the server for a later one:
// behind a pooler in transaction mode the next round trip may reach another
// server connection. Results come in binary form, so documents are not
// doubled as hex text and timestamps keep their microseconds; the column
// types come with the result.
//
// The statement is sent and its answer awaited on the socket, with the
// events handled meanwhile; "Anuleaza" and the deadline send the server a
// cancel request and give it a moment, then drop the connection.
std::shared_ptr<Result> Connection::run(const QString &sql, const Params &params, bool simple)
{
    const QByteArray text = sql.toUtf8();
    const ParamArrays p(params);
    Exchange x(*this);
    const bool sent = simple ? PQsendQuery(m_conn.get(), text.constData())
                             : PQsendQueryParams(m_conn.get(), text.constData(), p.count(),
                                                 p.types.data(), p.values.data(), p.lengths.data(),
                                                 p.formats.data(), 1);
    if (!sent)
        throw x.lost();
    // Rows are taken one by one as they arrive, into a result kept by column:
    // libpq never holds the whole list besides.
    const bool byRow = !simple && PQsetSingleRowMode(m_conn.get());
    x.flush();
    Result::Rows rows;
    PgResultHandle result = x.collect(rows);
    return x.settle(std::move(result), rows, byRow, simple);
}
