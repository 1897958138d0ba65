#include "data/exchange.h"

#include "data/error.h"

#include <QThread>

namespace {
const QString savingText = QStringLiteral("Se salveaza\u2026");
// How long an unanswered commit's transaction is given to end once its
// session has been told to stop.
constexpr int settleWithinMs = 10000;

// A save stopped before its commit was sent: nothing was written.
Error notSaved(const Error &e)
{
    QString text = QStringLiteral("Modificarea nu a fost salvata");
    if (e.interrupted() == Error::Interrupted::ByUser)
        text += QStringLiteral(": salvarea a fost anulata.");
    else
        text += QStringLiteral(". ") + e.message();
    return Error(text, e.sqlState()).setInterrupted(e.interrupted());
}
} // namespace

std::shared_ptr<Result> Connection::writeOneRow(const QString &sql, const Params &params,
                                                std::shared_ptr<Result> *written,
                                                const AlongWithRow &along)
{
    refuseNul(params);
    std::optional<Wait> own;
    if (!Wait::current())
        own.emplace(savingText);
    const qint64 transaction = beginRow();
    std::shared_ptr<Result> result;
    try {
        result = run(sql, params);
    } catch (const Error &e) {
        throw abandonRow(e);
    }
    const qint64 affected = result->affectedRows();
    if (affected != 1) {
        drop();
        throw Error(QStringLiteral("Update failed. Found %1 records").arg(affected));
    }
    if (along) {
        Statements statements;
        statements.run = [this](const QString &more, const Params &moreParams) {
            refuseNul(moreParams);
            return run(more, moreParams);
        };
        statements.copyIn = [this](const QString &copy,
                                   const std::function<void(const CopyPut &)> &write) {
            runCopyIn(copy, write);
        };
        try {
            along(*result, statements);
        } catch (const Error &e) {
            throw abandonRow(e);
        }
    }
    if (written)
        *written = result;
    commitRow(transaction);
    return result;
}

// The data of a COPY ... FROM STDIN in a row's transaction: each piece goes
// out as it is put, no answer awaited between pieces; the server answers
// once, at the end. A stop or a lost link in the middle drops the
// connection, which rolls the transaction back.
void Connection::runCopyIn(const QString &sql, const std::function<void(const CopyPut &put)> &write)
{
    const QByteArray text = sql.toUtf8();
    Exchange x(*this);
    if (!PQsendQuery(m_conn.get(), text.constData()))
        throw x.lost();
    x.flush();
    x.ready();
    PgResultHandle started{PQgetResult(m_conn.get())};
    Result::Rows none;
    if (PQresultStatus(started.get()) != PGRES_COPY_IN) {
        x.settle(x.drain(std::move(started)), none, false, true);
        return;
    }
    x.copying(true);
    Wait &wait = *Wait::current();
    write([&](QByteArrayView data) {
        int put = PQputCopyData(m_conn.get(), data.data(), int(data.size()));
        if (put == 0) { // no room until what is queued has gone
            x.flush();
            put = PQputCopyData(m_conn.get(), data.data(), int(data.size()));
        }
        if (put != 1)
            throw x.lost();
        // Sent before the next piece is read: libpq never holds more than one.
        x.flush();
        if (!wait.poll())
            throw x.interrupted(Wait::Outcome::Cancelled);
    });
    if (PQputCopyEnd(m_conn.get(), nullptr) != 1)
        throw x.lost();
    x.flush();
    x.copying(false);
    x.settle(x.drain(PgResultHandle{}), none, false, true);
}

// Nothing is written before BEGIN succeeds, so a dropped connection found
// here is reconnected like a read. The transaction's id comes with BEGIN, in
// the same round trip: should the commit go unanswered, it is what the
// server is asked about.
qint64 Connection::beginRow()
{
    try {
        const auto begun = read(QStringLiteral("begin; select txid_current()"), {}, true);
        if (begun->rowCount() == 1)
            return begun->value(0, 0, FieldKind::BigInt).get<qint64>();
        return 0;
    } catch (const Error &e) {
        if (e.interrupted() != Error::Interrupted::No)
            throw notSaved(e);
        throw;
    }
}

// A statement that did not complete leaves the transaction for the server
// to roll back when the connection goes.
Error Connection::abandonRow(const Error &e)
{
    if (e.interrupted() == Error::Interrupted::Lost || connectionLost()) {
        drop();
        return Error(QStringLiteral("Legatura cu serverul s-a intrerupt; modificarea nu a fost "
                                    "salvata. Incercati din nou."))
            .setInterrupted(Error::Interrupted::Lost);
    }
    drop();
    if (e.interrupted() != Error::Interrupted::No)
        return notSaved(e);
    return e;
}

void Connection::commitRow(qint64 transaction)
{
    try {
        // No parameters, no rows: the simple protocol spares the server a
        // parse and a describe.
        run(QStringLiteral("commit"), {}, true);
    } catch (const Error &e) {
        // The server's own refusal rolled the transaction back; without an
        // answer nobody knows.
        if (e.interrupted() == Error::Interrupted::No && !connectionLost())
            throw;
        drop();
        // "Anuleaza" pressed while the commit was on its way is no broken link.
        const QString what = e.interrupted() == Error::Interrupted::ByUser
                                 ? QStringLiteral("Salvarea a fost anulata cand era deja trimisa serverului")
                                 : QStringLiteral("Legatura cu serverul s-a intrerupt in timpul salvarii");
        throw Error(what + QStringLiteral("; nu se stie daca modificarea a fost salvata. La urmatoarea "
                                          "salvare randul este cautat intai pe server."))
            .setInterrupted(e.interrupted() == Error::Interrupted::No ? Error::Interrupted::Lost
                                                                      : e.interrupted())
            .setOutcomeUnknown()
            .setTransaction(transaction);
    }
}

// The commit may still be on its way (held by a slow link, a relay, a
// stalled server): until its transaction has ended, looking for the row
// proves nothing. The session holding it is told to stop, which rolls the
// transaction back unless the commit got there first; either way its fate
// is then final and the server says which.
std::optional<bool> Connection::committed(qint64 transaction)
{
    std::optional<Wait> own;
    if (!Wait::current())
        own.emplace(savingText);
    Wait &wait = *Wait::current();
    const Params id{Value(transaction)};
    const QString status = QStringLiteral("select txid_status($1::bigint)");
    bool told = false;
    QString refusal; // the server's, when it would not end the session
    QDeadlineTimer within(settleWithinMs);
    for (;;) {
        const auto answer = query(status, id);
        if (answer->rowCount() != 1 || answer->isNull(0, 0))
            return std::nullopt; // too old to be remembered: long over
        const QString state = answer->value(0, 0, FieldKind::Text).toString();
        if (state == QLatin1String("committed"))
            return true;
        if (state == QLatin1String("aborted"))
            return false;
        if (within.hasExpired())
            break;
        if (!told) {
            told = true;
            // backend_xid holds the id without its epoch. A server that
            // does not let the role end its own sessions leaves the fate
            // unknown until the transaction ends by itself.
            try {
                query(QStringLiteral("select pg_terminate_backend(pid) from pg_stat_activity "
                                     "where backend_xid::text = ($1::bigint % 4294967296)::text"),
                      id);
            } catch (const Error &e) {
                if (e.interrupted() != Error::Interrupted::No)
                    throw;
                refusal = e.message();
            }
        }
        QDeadlineTimer pause(100);
        while (!pause.hasExpired()) {
            if (!wait.poll())
                throw Error(QStringLiteral("Operatia a fost anulata."))
                    .setInterrupted(Error::Interrupted::ByUser)
                    .setQuiet(true)
                    .setOutcomeUnknown()
                    .setTransaction(transaction);
            QThread::msleep(5);
        }
    }
    QString text = QStringLiteral("Nu se stie inca daca salvarea anterioara a ajuns pe server: "
                                  "serverul nu a incheiat-o. Randul nu a fost trimis din nou, ca "
                                  "sa nu fie salvat de doua ori; incercati din nou peste un "
                                  "minut.");
    if (!refusal.isEmpty())
        text += u'\n' + refusal;
    throw Error(text)
        .setOutcomeUnknown()
        .setTransaction(transaction);
}
