#pragma once

// Inside the connection's own files only: one statement's traffic.

#include "data/connection.h"
#include "data/wait.h"

#include <QDeadlineTimer>
#include <optional>

// One statement's traffic on the socket: the wait that serves the windows
// meanwhile, the deadline, and what "Anuleaza", the deadline or a lost link
// make of it. Only one runs at a time on a connection.
class Connection::Exchange
{
public:
    explicit Exchange(Connection &c);
    ~Exchange() { m_c.m_running = false; }
    Exchange(const Exchange &) = delete;
    Exchange &operator=(const Exchange &) = delete;

    PGconn *conn() const { return m_c.m_conn.get(); }

    // Until everything queued has gone out.
    void flush();
    // Until a result can be taken without blocking.
    void ready();
    // Until more of a COPY's data has come in.
    void more();
    // While a COPY's rows come, a stop drops the connection instead of
    // reading the rest away.
    void copying(bool on) { m_copying = on; }

    // The statement's results as they come: rows into rows, and the one
    // result that says how it ended (of several, the last one's; an error
    // wins over what came before it).
    PgResultHandle collect(Result::Rows &rows);
    // The statement's columns, as a result without rows: described alone in
    // one round trip (pipeline mode ends it with a single Sync).
    PgResultHandle describe(const QByteArray &text);
    // The results left of a statement, the one saying how it ended kept (an
    // error wins over what came before it).
    PgResultHandle drain(PgResultHandle first);
    // A failure thrown as the server or libpq put it; rows that could not be
    // kept fail the read; else the statement's result.
    std::shared_ptr<Result> settle(PgResultHandle result, Result::Rows &rows, bool byRow,
                                   bool simple);

    Error lost() const;
    // "Anuleaza" or the deadline: the server is sent a cancel request and
    // given a moment to answer; whatever it still says is thrown away.
    Error interrupted(Wait::Outcome outcome);

private:
    Wait::Outcome await(bool write);

    Connection &m_c;
    const qint64 m_timeoutMs;
    std::optional<Wait> m_own;
    Wait *m_wait = nullptr;
    QDeadlineTimer m_deadline;
    int m_fd = -1;
    qint64 m_movedAtStart = 0;
    qint64 m_movedBefore = 0;
    bool m_copying = false;
};

// libpq ends a text parameter at its first NUL, so the server would see
// another value than the one typed (a password "demo" followed by NUL and
// more signs in as "demo"): such a value is refused.
void refuseNul(const Params &params);

// What the waits of reading are called unless the caller named them.
inline const QString readingText = QStringLiteral("Se citesc datele\u2026");
inline constexpr char tooLargeText[] =
    "Rezultatul cererii este prea mare pentru a fi tinut in memorie.";
