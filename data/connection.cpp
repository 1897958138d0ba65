#include "data/connection.h"

#include "data/connector.h"
#include "data/error.h"
#include "data/exchange.h"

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

void Connection::connectNow()
{
    PgConnHandle connected =
        connectTo({m_service, m_server, m_port, m_database, m_requireTls, m_role});
    // Sending never blocks: a large document goes out while the window paints.
    PQsetnonblocking(connected.get(), 1);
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
