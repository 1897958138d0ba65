#include "data/connection.h"

#include "data/connectpolicy.h"
#include "data/error.h"
#include "data/wait.h"

#include <QByteArrayList>
#include <QDeadlineTimer>
#include <chrono>
#include <QThread>
#include <optional>
#include <thread>

namespace {
const char *const sslRefusedByServer = "server does not support SSL";

// The server's primary message when the server refused us, else the
// driver's first line: the lines after it name files and hosts (the password
// file's path among them) and help nobody at the desk.
QString driverText(PGconn *conn)
{
    const QString text = QString::fromUtf8(PQerrorMessage(conn)).trimmed();
    if (text.contains(QLatin1String(sslRefusedByServer)))
        return QStringLiteral("SSL connection is not allowed");
    QString first = text.section(u'\n', 0, 0).trimmed();
    for (const char *severity : {"FATAL:  ", "ERROR:  "}) {
        const qsizetype at = first.indexOf(QLatin1String(severity));
        if (at >= 0)
            return first.mid(at + qstrlen(severity)).trimmed();
    }
    return first;
}

// The password file libpq looked in: the connection's passfile setting, else
// its default, which libpq fills in when the connection starts.
QString passwordFileOf(PGconn *conn)
{
    QString path;
    if (PQconninfoOption *options = PQconninfo(conn)) {
        for (PQconninfoOption *o = options; o->keyword; ++o)
            if (qstrcmp(o->keyword, "passfile") == 0 && o->val)
                path = QString::fromLocal8Bit(o->val);
        PQconninfoFree(options);
    }
    return path.isEmpty() ? QStringLiteral("~/.pgpass") : path;
}

// libpq ends a text parameter at its first NUL, so the server would see
// another value than the one typed (a password "demo" followed by NUL and
// more signs in as "demo").
void refuseNul(const Params &params)
{
    for (const Value &p : params)
        if (p.is<QString>() && p.get<QString>().contains(QChar(0)))
            throw Error(QStringLiteral("Valoarea introdusa contine caracterul NUL (cod 0), care "
                                       "nu poate fi trimis bazei de date. Stergeti-l si incercati "
                                       "din nou."));
}

// After "Anuleaza" or the deadline the server is given this long to stop
// the statement before the connection is dropped instead.
constexpr int cancelGraceMs = 800;
// How often a wait looks whether bytes moved on the link.
constexpr qint64 progressCheckMs = 200;
// Transfers past this show how many bytes have moved.
constexpr qint64 showBytesFrom = 4 << 20;
// How long an unanswered commit's transaction is given to end once its
// session has been told to stop.
constexpr int settleWithinMs = 10000;

const QString readingText = QStringLiteral("Se citesc datele\u2026");
const QString savingText = QStringLiteral("Se salveaza\u2026");
const QString connectingText = QStringLiteral("Conectare la server\u2026");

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

// How long the next statement waits for a cancel request still on its way.
constexpr int cancelDeliveryMs = 3000;

// The settings libpq would use for these parameters, with the service file
// and the environment applied, learnt without opening any socket: an
// invalid target_session_attrs stops libpq right after it has worked them
// out and before it connects.
ConnectSettings effectiveSettings(std::vector<const char *> keys, std::vector<const char *> values)
{
    keys.insert(keys.end() - 1, "target_session_attrs");
    values.insert(values.end() - 1, "-");
    ConnectSettings settings;
    const PgConnHandle probe(PQconnectStartParams(keys.data(), values.data(), 0));
    if (!probe)
        return settings;
    if (PQconninfoOption *options = PQconninfo(probe.get())) {
        for (PQconninfoOption *o = options; o->keyword; ++o)
            if (o->val)
                settings.insert(o->keyword, o->val);
        PQconninfoFree(options);
    }
    return settings;
}
} // namespace

int statementTimeoutSeconds()
{
    const QByteArray configured = qgetenv(statementTimeoutVariable).trimmed();
    if (configured.isEmpty())
        return defaultStatementTimeoutS;
    bool ok = false;
    const int seconds = configured.toInt(&ok);
    if (!ok || seconds < 1 || seconds > maxStatementTimeoutS)
        throw Error(QStringLiteral("%1=\"%2\" nu este o durata valida: dati un numar intreg de "
                                   "secunde intre 1 si %3.")
                        .arg(QLatin1String(statementTimeoutVariable),
                             QString::fromLocal8Bit(configured))
                        .arg(maxStatementTimeoutS));
    return seconds;
}

Connection::Connection(const QString &service, bool requireTls, QObject *parent)
    : QObject(parent), m_service(service), m_requireTls(requireTls)
{
}

Connection::~Connection() = default;

void Connection::setServer(const QString &server)
{
    if (server == m_server)
        return;
    close();
    m_server = server;
}

void Connection::setPort(int port)
{
    if (port == m_port)
        return;
    close();
    m_port = port;
}

void Connection::setDatabase(const QString &database)
{
    if (database == m_database)
        return;
    close();
    m_database = database;
}

void Connection::open()
{
    if (!m_conn)
        connectNow();
}

void Connection::close()
{
    if (!m_conn)
        return;
    emit closing();
    m_conn.reset();
    m_tables.clear();
}

namespace {
// One address of the server as libpq takes it: a host (name, address or
// socket folder) and its port, empty for libpq's defaults.
struct Address
{
    QString host;
    QString port;
};

// The addresses a connection tries in turn: the host list of its settings
// with their ports (one port for all, or one each).
QList<Address> addressesOf(const ConnectSettings &settings)
{
    const QStringList hosts = QString::fromUtf8(settings.value("host")).split(u',');
    const QStringList ports = QString::fromUtf8(settings.value("port")).split(u',');
    QList<Address> addresses;
    for (qsizetype i = 0; i < hosts.size(); ++i)
        addresses.append({hosts[i].trimmed(),
                          (ports.size() == hosts.size() ? ports[i] : ports.first()).trimmed()});
    return addresses;
}
} // namespace

void Connection::connectNow()
{
    QByteArrayList keys;
    QByteArrayList values;
    auto add = [&](const char *key, const QString &value) {
        keys << key;
        values << value.toUtf8();
    };
    if (!m_service.isEmpty())
        add("service", m_service);
    if (!m_server.isEmpty())
        add("host", m_server);
    if (m_port > 0)
        add("port", QString::number(m_port));
    if (!m_database.isEmpty())
        add("dbname", m_database);
    add("client_encoding", QStringLiteral("UTF8"));

    auto arrays = [&](std::vector<const char *> &k, std::vector<const char *> &v) {
        k.clear();
        v.clear();
        for (qsizetype i = 0; i < keys.size(); ++i) {
            k.push_back(keys[i].constData());
            v.push_back(values[i].constData());
        }
        k.push_back(nullptr);
        v.push_back(nullptr);
    };
    std::vector<const char *> k, v;
    arrays(k, v);
    const ConnectSettings settings = effectiveSettings(k, v);
    const ConnectPolicy policy = connectPolicy(m_requireTls, settings);
    if (!policy.sslmode.isEmpty())
        add("sslmode", QString::fromLatin1(policy.sslmode));
    if (!policy.channelBinding.isEmpty())
        add("channel_binding", QString::fromLatin1(policy.channelBinding));
    // With the non-blocking connect libpq leaves the time limit to us, and
    // would spend all of it on a first address that never answers: each
    // address is tried on its own, with its share of what is left (an
    // address refused at once leaves its share to the others). With
    // hostaddr libpq pairs the lists itself.
    const int timeoutS = policy.timeoutS;
    QList<Address> addresses = addressesOf(settings);
    if (addresses.size() > 1 && !settings.value("hostaddr").isEmpty())
        addresses = {Address{QString::fromUtf8(settings.value("host")),
                             QString::fromUtf8(settings.value("port"))}};
    const qsizetype hostAt = keys.size();
    if (addresses.size() > 1) {
        add("host", QString());
        add("port", QString());
    }

    std::optional<Wait> own;
    if (!Wait::current())
        own.emplace(connectingText);
    Wait &wait = *Wait::current();
    const QDeadlineTimer deadline(qint64(timeoutS) * 1000);
    QStringList silent;   // the addresses that never answered
    QStringList failures; // what each address that did answer said
    QString missingPassword;
    PgConnHandle connected;
    for (qsizetype i = 0; i < addresses.size() && !connected; ++i) {
        const Address &address = addresses[i];
        if (addresses.size() > 1) {
            values[hostAt] = address.host.toUtf8();
            values[hostAt + 1] = address.port.toUtf8();
        }
        arrays(k, v);
        PgConnHandle handle(PQconnectStartParams(k.data(), v.data(), 0));
        if (!handle)
            throw Error(QStringLiteral("out of memory"));
        PGconn *conn = handle.get();
        const QDeadlineTimer share(deadline.remainingTime() / (addresses.size() - i));
        PostgresPollingStatusType polling = PGRES_POLLING_WRITING;
        bool expired = false;
        while (PQstatus(conn) != CONNECTION_BAD && polling != PGRES_POLLING_OK
               && polling != PGRES_POLLING_FAILED) {
            const Wait::Outcome outcome = wait.socket(
                PQsocket(conn), polling == PGRES_POLLING_WRITING, share.remainingTime());
            if (outcome == Wait::Outcome::Cancelled)
                throw Error(QStringLiteral("Conectarea la server a fost anulata."))
                    .setInterrupted(Error::Interrupted::ByUser)
                    .setQuiet(true);
            if (outcome == Wait::Outcome::Expired) {
                expired = true;
                break;
            }
            polling = PQconnectPoll(conn);
        }
        if (expired) {
            silent << addressText(address.host, address.port);
            continue;
        }
        if (PQstatus(conn) == CONNECTION_OK) {
            connected = std::move(handle);
            break;
        }
        // libpq's own words when the password file had no line for the server.
        if (missingPassword.isEmpty()
            && QString::fromUtf8(PQerrorMessage(conn)).contains(QLatin1String("no password supplied")))
            missingPassword = missingPasswordText(m_role, QString::fromUtf8(PQhost(conn)),
                                                  QString::fromUtf8(PQport(conn)),
                                                  QString::fromUtf8(PQuser(conn)),
                                                  passwordFileOf(conn), driverText(conn));
        failures << driverText(conn);
    }
    if (!connected) {
        if (!missingPassword.isEmpty())
            throw Error(missingPassword);
        if (!silent.isEmpty())
            throw Error(noAnswerText(m_role, silent, failures, timeoutS))
                .setInterrupted(Error::Interrupted::ByDeadline);
        throw Error(connectionFailureText(m_role, failures.join(u'\n')));
    }
    PGconn *conn = connected.get();
    if (m_requireTls && !PQsslInUse(conn))
        throw Error(QStringLiteral("SSL connection is not allowed"));
    // Sending never blocks: a large document goes out while the window paints.
    PQsetnonblocking(conn, 1);
    m_conn = std::move(connected);
    m_tables.clear();
    ++m_session;
    try {
        useIsoDates();
    } catch (const Error &) {
        drop();
        throw;
    }
}

// Dates and timestamps must arrive as ISO text whatever DateStyle the server
// or the role sets: decoding them depends on it. Only the output style is
// set: the order in which the company's own code reads a date typed as text
// ("13.01.2021" under DMY) stays the company's. The server reports its
// setting when the session starts, so a session already in ISO (and a
// pooler that forwards it) costs nothing; a startup option would be refused
// by PgBouncer.
void Connection::useIsoDates()
{
    const char *style = PQparameterStatus(m_conn.get(), "DateStyle");
    if (style && qstrncmp(style, "ISO", 3) == 0)
        return;
    run(QStringLiteral("SET DateStyle = ISO"), {});
}

void Connection::drop()
{
    // The server rolls back whatever was open when it notices; the data
    // sets keep their rows and edits, the next statement connects again.
    m_conn.reset();
    m_tables.clear();
}

void Connection::setStatementTimeout(int ms)
{
    m_timeoutMs = ms;
}

qint64 Connection::statementTimeoutMs() const
{
    return m_timeoutMs > 0 ? m_timeoutMs : qint64(statementTimeoutSeconds()) * 1000;
}

bool Connection::connectionLost() const
{
    return m_conn && PQstatus(m_conn.get()) == CONNECTION_BAD;
}

void Connection::failFrom(const PGresult *result)
{
    const char *primary = result ? PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    const char *state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    const QString text = primary ? QString::fromUtf8(primary) : driverText(m_conn.get());
    const QString sqlState = state ? QString::fromLatin1(state) : QString();
    throw Error(text, sqlState);
}

// The parameters as libpq takes them: text, bytes in binary form.
struct Connection::ParamArrays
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

// One statement's traffic on the socket: the wait that serves the windows
// meanwhile, the deadline, and what "Anuleaza", the deadline or a lost link
// make of it. Only one runs at a time on a connection.
class Connection::Exchange
{
public:
    explicit Exchange(Connection &c) : m_c(c), m_timeoutMs(c.statementTimeoutMs())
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
    ~Exchange() { m_c.m_running = false; }
    Exchange(const Exchange &) = delete;
    Exchange &operator=(const Exchange &) = delete;

    PGconn *conn() const { return m_c.m_conn.get(); }

    // Until everything queued has gone out.
    void flush()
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

    // Until a result can be taken without blocking.
    void ready()
    {
        while (PQisBusy(conn())) {
            const Wait::Outcome outcome = await(false);
            if (outcome != Wait::Outcome::Ready)
                throw interrupted(outcome);
            if (!PQconsumeInput(conn()))
                throw lost();
        }
    }

    // Until more of a COPY's data has come in.
    void more()
    {
        const Wait::Outcome outcome = await(false);
        if (outcome != Wait::Outcome::Ready)
            throw interrupted(outcome);
        if (!PQconsumeInput(conn()))
            throw lost();
    }

    // While a COPY's rows come, a stop drops the connection instead of
    // reading the rest away.
    void copying(bool on) { m_copying = on; }

    Error lost() const
    {
        return Error(connectionLostText(m_c.m_role, driverText(conn())))
            .setInterrupted(Error::Interrupted::Lost);
    }

    // "Anuleaza" or the deadline: the server is sent a cancel request and
    // given a moment to answer; whatever it still says is thrown away.
    Error interrupted(Wait::Outcome outcome)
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

private:
    // Until the socket is ready, the user cancels or the deadline passes;
    // every move of bytes on the link starts the deadline again.
    Wait::Outcome await(bool write)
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

// One round trip per statement, nothing left on the server for a later one:
// behind a pooler in transaction mode the next round trip may reach another
// server connection. Results come in binary form, so documents are not
// doubled as hex text and timestamps keep their microseconds; the column
// types come with the result.
//
// Rows are taken one by one as they come (single-row mode) into a result
// kept by column. The statement is sent and its answer awaited on the
// socket, with the events handled meanwhile; "Anuleaza" and the deadline send
// the server a cancel request and give it a moment, then drop the connection.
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
    PgResultHandle result = collect(x, rows);
    return settle(std::move(result), rows, byRow, simple);
}

// The statement's results as they come: rows into rows, and the one result
// that says how it ended (of several, the last one's; an error wins over what
// came before it).
PgResultHandle Connection::collect(Exchange &x, Result::Rows &rows)
{
    PgResultHandle result;
    for (;;) {
        x.ready();
        PgResultHandle next{PQgetResult(m_conn.get())};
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

// A failure thrown as the server or libpq put it; rows that could not be
// kept fail the read; else the statement's result.
std::shared_ptr<Result> Connection::settle(PgResultHandle result, Result::Rows &rows, bool byRow,
                                           bool simple)
{
    const ExecStatusType status = PQresultStatus(result.get());
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
        // A failure inside a transaction leaves it aborted: every later
        // statement of the session would fail until a reconnect (a stray
        // cancel landing right after BEGIN does that). The session goes; the
        // next statement connects again.
        const PGTransactionStatusType in = PQtransactionStatus(m_conn.get());
        if (in == PQTRANS_INERROR || in == PQTRANS_UNKNOWN) {
            try {
                failFrom(result.get());
            } catch (const Error &) {
                drop();
                throw;
            }
        }
        failFrom(result.get());
    }
    if (rows.overflowed())
        throw Error(QStringLiteral("Rezultatul cererii este prea mare pentru a fi tinut in memorie."));
    if (byRow && status == PGRES_TUPLES_OK)
        return rows.finish(std::move(result));
    return std::make_shared<Result>(std::move(result), !simple);
}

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
    PgResultHandle described = describe(x, text);

    const QByteArray copy = "copy (" + text + ") to stdout (format binary)";
    if (!PQsendQuery(m_conn.get(), copy.constData()))
        throw x.lost();
    x.flush();
    x.ready();
    PgResultHandle started{PQgetResult(m_conn.get())};
    if (PQresultStatus(started.get()) != PGRES_COPY_OUT) {
        Result::Rows none;
        return settle(drain(x, std::move(started)), none, false, false);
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
    PgResultHandle outcome = drain(x, PgResultHandle{});
    const ExecStatusType status = PQresultStatus(outcome.get());
    if (status != PGRES_COMMAND_OK) {
        Result::Rows none;
        return settle(std::move(outcome), none, false, false);
    }
    if (!wellFormed || !rows.copyEnded())
        throw Error(QStringLiteral("Serverul a trimis randurile intr-o forma neasteptata; "
                                   "lista nu a fost citita."));
    if (rows.overflowed())
        throw Error(QStringLiteral("Rezultatul cererii este prea mare pentru a fi tinut in memorie."));
    return rows.finish(std::move(described));
}

// The statement's columns, as a result without rows: described alone in
// one round trip (pipeline mode ends it with a single Sync).
PgResultHandle Connection::describe(Exchange &x, const QByteArray &text)
{
    PGconn *conn = m_conn.get();
    if (!PQenterPipelineMode(conn))
        throw x.lost();
    if (!PQsendPrepare(conn, "", text.constData(), 0, nullptr)
        || !PQsendDescribePrepared(conn, "") || !PQpipelineSync(conn))
        throw x.lost();
    x.flush();
    // Parse's answer, Describe's, then the Sync; the first failure is the one
    // to tell, the rest were skipped for it.
    PgResultHandle failure, columns;
    for (int step = 0; step < 3;) {
        x.ready();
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
        throw x.lost();
    if (failure) {
        if (PQstatus(conn) == CONNECTION_BAD)
            throw x.lost();
        failFrom(failure.get());
    }
    if (!columns)
        throw x.lost();
    return columns;
}

// The results left of a statement, the one saying how it ended kept (an
// error wins over what came before it).
PgResultHandle Connection::drain(Exchange &x, PgResultHandle first)
{
    PgResultHandle result = std::move(first);
    for (;;) {
        x.ready();
        PgResultHandle next{PQgetResult(m_conn.get())};
        if (!next)
            return result;
        const ExecStatusType status = PQresultStatus(next.get());
        if (!result || (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK))
            result = std::move(next);
    }
}

std::shared_ptr<Result> Connection::query(const QString &sql, const Params &params)
{
    return read(sql, params, false);
}

std::shared_ptr<Result> Connection::queryRows(const QString &sql, const Params &params)
{
    return read(sql, params, false, true);
}

std::shared_ptr<Result> Connection::read(const QString &sql, const Params &params, bool simple,
                                         bool batched)
{
    refuseNul(params);
    std::optional<Wait> own;
    if (!Wait::current())
        own.emplace(WaitText::current(readingText));
    for (int attempt = 0;; ++attempt) {
        open(); // a failure may have dropped the session
        try {
            // Only a select without parameters: COPY holds nothing else.
            if (batched && params.empty()
                && sql.trimmed().startsWith(QLatin1String("select"), Qt::CaseInsensitive))
                return runCopied(sql);
            return run(sql, params, simple);
        } catch (const Error &e) {
            // A cancel meant for an earlier statement stopped this read: again.
            if (attempt == 0 && e.interrupted() == Error::Interrupted::No
                && e.sqlState() == QLatin1String("57014") && !connectionLost())
                continue;
            if (attempt > 0 || e.interrupted() == Error::Interrupted::ByUser
                || e.interrupted() == Error::Interrupted::ByDeadline || !connectionLost())
                throw;
        }
        // The server dropped us since the last statement; a read is safe to
        // repeat. A failure keeps the data sets' rows and edits; the next
        // statement connects again.
        drop();
        connectNow();
    }
}

std::shared_ptr<Result> Connection::writeOneRow(const QString &sql, const Params &params,
                                                std::shared_ptr<Result> *written,
                                                const AlongWithRow &along)
{
    refuseNul(params);
    std::optional<Wait> own;
    if (!Wait::current())
        own.emplace(savingText);
    // Nothing is written before BEGIN succeeds, so a dropped connection
    // found here is reconnected like a read.
    auto notSaved = [](const Error &e) {
        QString text = QStringLiteral("Modificarea nu a fost salvata");
        if (e.interrupted() == Error::Interrupted::ByUser)
            text += QStringLiteral(": salvarea a fost anulata.");
        else
            text += QStringLiteral(". ") + e.message();
        return Error(text, e.sqlState()).setInterrupted(e.interrupted());
    };
    // The transaction's id comes with BEGIN, in the same round trip: should
    // the commit go unanswered, it is what the server is asked about.
    qint64 transaction = 0;
    try {
        const auto begun = read(QStringLiteral("begin; select txid_current()"), {}, true);
        if (begun->rowCount() == 1)
            transaction = begun->value(0, 0, FieldKind::BigInt).get<qint64>();
    } catch (const Error &e) {
        if (e.interrupted() != Error::Interrupted::No)
            throw notSaved(e);
        throw;
    }
    // A statement that did not complete leaves the transaction for the
    // server to roll back when the connection goes.
    auto failed = [&](const Error &e) -> Error {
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
    };
    std::shared_ptr<Result> result;
    try {
        result = run(sql, params);
    } catch (const Error &e) {
        throw failed(e);
    }
    const qint64 affected = result->affectedRows();
    if (affected != 1) {
        drop();
        throw Error(QStringLiteral("Update failed. Found %1 records").arg(affected));
    }
    if (along) {
        try {
            along(*result, [this](const QString &more, const Params &moreParams) {
                refuseNul(moreParams);
                return run(more, moreParams);
            });
        } catch (const Error &e) {
            throw failed(e);
        }
    }
    if (written)
        *written = result;
    try {
        run(QStringLiteral("commit"), {});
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
    return result;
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

TableInfo Connection::tableInfo(const QString &table)
{
    open();
    auto found = m_tables.constFind(table);
    if (found != m_tables.constEnd())
        return *found;

    TableInfo info;
    auto columns = query(QStringLiteral(
        "select a.attname, a.atttypid, a.atttypmod from pg_attribute a "
        "where a.attrelid = $1::regclass and a.attnum > 0 and not a.attisdropped "
        "order by a.attnum"), {Value(table)});
    for (int r = 0; r < columns->rowCount(); ++r) {
        const QString name = columns->value(r, 0, FieldKind::Text).toString();
        const Oid type = Oid(columns->value(r, 1, FieldKind::BigInt).get<qint64>());
        const FieldKind kind =
            kindForServerType(type, columns->value(r, 2, FieldKind::Integer).get<qint32>());
        info.columns << name;
        info.kinds.insert(name, kind);
    }

    // Primary key first, then unique indexes by name; partial and expression
    // indexes cannot identify a row.
    auto indexes = query(QStringLiteral(
        "select array_to_string(array(select a.attname from unnest(i.indkey::int2[]) "
        "with ordinality k(n, o) join pg_attribute a on a.attrelid = i.indrelid and a.attnum = k.n "
        "order by k.o), chr(31)) from pg_index i join pg_class c on c.oid = i.indexrelid "
        "where i.indrelid = $1::regclass and (i.indisprimary or i.indisunique) "
        "and i.indpred is null and i.indexprs is null "
        "order by i.indisprimary desc, c.relname limit 1"), {Value(table)});
    if (indexes->rowCount() > 0)
        info.key = indexes->value(0, 0, FieldKind::Memo).toString().split(QChar(31));
    else
        for (const QString &c : std::as_const(info.columns))
            if (info.kinds.value(c) != FieldKind::Memo && info.kinds.value(c) != FieldKind::Bytes)
                info.key << c;
    m_tables.insert(table, info);
    return info;
}
