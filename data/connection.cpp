#include "data/connection.h"

#include "data/error.h"

#include <QByteArrayList>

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

bool weakerThanRequire(const QByteArray &mode)
{
    return mode.isEmpty() || mode == "disable" || mode == "allow" || mode == "prefer";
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

// Dates and timestamps must arrive as ISO text whatever DateStyle the server
// or the role sets: decoding them depends on it. The server reports its
// setting when the session starts, so a session already in ISO (and a pooler
// that forwards it) costs nothing; a startup option would be refused by
// PgBouncer. Returns the error text, empty on success.
QString useIsoDates(PGconn *conn)
{
    const char *style = PQparameterStatus(conn, "DateStyle");
    if (style && qstrncmp(style, "ISO", 3) == 0)
        return {};
    PGresult *result = PQexec(conn, "SET DateStyle = ISO, MDY");
    QString text;
    if (PQresultStatus(result) != PGRES_COMMAND_OK) {
        const char *primary = PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY);
        text = primary ? QString::fromUtf8(primary) : driverText(conn);
    }
    PQclear(result);
    return text;
}

struct ResultGuard
{
    PGresult *r;
    ~ResultGuard() { PQclear(r); }
};
} // namespace

Connection::Connection(const QString &service, bool requireTls, QObject *parent)
    : QObject(parent), m_service(service), m_requireTls(requireTls)
{
}

Connection::~Connection()
{
    if (m_conn)
        PQfinish(m_conn);
}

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
    PQfinish(m_conn);
    m_conn = nullptr;
    m_tables.clear();
}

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
    add("connect_timeout", QStringLiteral("15"));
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

    if (m_requireTls) {
        // Learn what the service file and environment ask for without
        // connecting: verification they set is kept, anything below
        // "require" is raised to it, and channel binding is required unless
        // they say otherwise (libpq's own default, "prefer", hands the
        // password to a server that asks for it in cleartext).
        arrays(k, v);
        PGconn *probe = PQconnectStartParams(k.data(), v.data(), 0);
        QByteArray mode, binding;
        if (probe) {
            if (PQconninfoOption *options = PQconninfo(probe)) {
                for (PQconninfoOption *o = options; o->keyword; ++o) {
                    if (qstrcmp(o->keyword, "sslmode") == 0 && o->val)
                        mode = o->val;
                    else if (qstrcmp(o->keyword, "channel_binding") == 0 && o->val)
                        binding = o->val;
                }
                PQconninfoFree(options);
            }
            PQfinish(probe);
        }
        add("sslmode", weakerThanRequire(mode) ? QStringLiteral("require")
                                                : QString::fromLatin1(mode));
        add("channel_binding", binding.isEmpty() || binding == "prefer"
                                   ? QStringLiteral("require")
                                   : QString::fromLatin1(binding));
    }

    arrays(k, v);
    PGconn *conn = PQconnectdbParams(k.data(), v.data(), 0);
    if (!conn)
        throw Error(QStringLiteral("out of memory"));
    if (PQstatus(conn) != CONNECTION_OK) {
        const QString text = driverText(conn);
        PQfinish(conn);
        throw Error(text);
    }
    if (m_requireTls && !PQsslInUse(conn)) {
        PQfinish(conn);
        throw Error(QStringLiteral("SSL connection is not allowed"));
    }
    if (const QString text = useIsoDates(conn); !text.isEmpty()) {
        PQfinish(conn);
        throw Error(text);
    }
    m_conn = conn;
    ++m_session;
}

bool Connection::connectionLost() const
{
    return m_conn && PQstatus(m_conn) == CONNECTION_BAD;
}

void Connection::failFrom(PGresult *result)
{
    const char *primary = result ? PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    const char *state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    const QString text = primary ? QString::fromUtf8(primary) : driverText(m_conn);
    const QString sqlState = state ? QString::fromLatin1(state) : QString();
    PQclear(result);
    throw Error(text, sqlState);
}

// One round trip per statement, nothing left on the server for a later one:
// behind a pooler in transaction mode the next round trip may reach another
// server connection. Results come in binary form, so documents are not
// doubled as hex text and timestamps keep their microseconds; the column
// types come with the result.
std::shared_ptr<Result> Connection::run(const QString &sql, const Params &params)
{
    const QByteArray text = sql.toUtf8();
    std::vector<QByteArray> storage(params.size());
    std::vector<const char *> values(params.size());
    std::vector<int> lengths(params.size());
    std::vector<int> formats(params.size());
    std::vector<Oid> types(params.size());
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
    PGresult *result = PQexecParams(m_conn, text.constData(), int(params.size()), types.data(),
                                    values.data(), lengths.data(), formats.data(), 1);
    const ExecStatusType status = PQresultStatus(result);
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK)
        failFrom(result);
    return std::make_shared<Result>(result, true);
}

std::shared_ptr<Result> Connection::query(const QString &sql, const Params &params)
{
    refuseNul(params);
    open();
    for (int attempt = 0;; ++attempt) {
        try {
            return run(sql, params);
        } catch (const Error &) {
            if (attempt > 0 || !connectionLost())
                throw;
        }
        // The server dropped us since the last statement; a read is safe to repeat.
        PQreset(m_conn);
        // The address is unchanged, so a failure keeps the data sets' rows
        // and edits; the next statement connects again.
        QString text;
        if (PQstatus(m_conn) != CONNECTION_OK)
            text = driverText(m_conn);
        else
            text = useIsoDates(m_conn);
        if (!text.isEmpty()) {
            PQfinish(m_conn);
            m_conn = nullptr;
            m_tables.clear();
            throw Error(text);
        }
        ++m_session;
        m_tables.clear();
    }
}

void Connection::writeOneRow(const QString &sql, const Params &params)
{
    refuseNul(params);
    // Nothing is written before BEGIN succeeds, so a dropped connection
    // found here is reconnected like a read.
    query(QStringLiteral("begin"), {});
    auto rollback = [this]() {
        if (!connectionLost())
            PQclear(PQexec(m_conn, "rollback"));
    };
    qint64 affected = 0;
    try {
        affected = run(sql, params)->affectedRows();
    } catch (const Error &) {
        if (connectionLost())
            throw Error(QStringLiteral("Legatura cu serverul s-a intrerupt; modificarea nu a fost "
                                       "salvata. Incercati din nou."));
        rollback();
        throw;
    }
    if (affected != 1) {
        rollback();
        throw Error(QStringLiteral("Update failed. Found %1 records").arg(affected));
    }
    try {
        run(QStringLiteral("commit"), {});
    } catch (const Error &) {
        if (connectionLost())
            throw Error(QStringLiteral("Legatura cu serverul s-a intrerupt in timpul salvarii; nu "
                                       "se stie daca modificarea a fost salvata. Recititi datele "
                                       "si verificati."));
        throw;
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
