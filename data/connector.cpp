#include "data/connector.h"

#include "data/connectpolicy.h"
#include "data/error.h"
#include "data/wait.h"

#include <QByteArrayList>
#include <QDeadlineTimer>
#include <QList>
#include <QStringList>
#include <optional>
#include <vector>

namespace {
const char *const sslRefusedByServer = "server does not support SSL";
const QString connectingText = QStringLiteral("Conectare la server\u2026");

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

// Keywords and values as libpq takes them: two arrays ending in null.
class ConnectArgs
{
public:
    void add(const char *key, const QString &value)
    {
        m_keys << key;
        m_values << value.toUtf8();
    }
    void set(qsizetype at, const QString &value) { m_values[at] = value.toUtf8(); }
    qsizetype size() const { return m_keys.size(); }

    // Valid until the next change.
    std::vector<const char *> keys() const { return pointers(m_keys); }
    std::vector<const char *> values() const { return pointers(m_values); }

private:
    static std::vector<const char *> pointers(const QByteArrayList &list)
    {
        std::vector<const char *> out;
        for (const QByteArray &item : list)
            out.push_back(item.constData());
        out.push_back(nullptr);
        return out;
    }

    QByteArrayList m_keys;
    QByteArrayList m_values;
};

// The settings libpq would use for these parameters, with the service file
// and the environment applied, learnt without opening any socket: an
// invalid target_session_attrs stops libpq right after it has worked them
// out and before it connects.
ConnectSettings effectiveSettings(ConnectArgs args)
{
    args.add("target_session_attrs", QStringLiteral("-"));
    const std::vector<const char *> keys = args.keys();
    const std::vector<const char *> values = args.values();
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

// One address of the server as libpq takes it: a host (name, address or
// socket folder) and its port, empty for libpq's defaults.
struct Address
{
    QString host;
    QString port;
};

// The addresses a connection tries in turn: the host list of its settings
// with their ports (one port for all, or one each). With hostaddr libpq
// pairs the lists itself, so they are left whole.
QList<Address> addressesOf(const ConnectSettings &settings)
{
    const QString host = QString::fromUtf8(settings.value("host"));
    const QString port = QString::fromUtf8(settings.value("port"));
    const QStringList hosts = host.split(u',');
    const QStringList ports = port.split(u',');
    if (hosts.size() > 1 && !settings.value("hostaddr").isEmpty())
        return {Address{host, port}};
    QList<Address> addresses;
    for (qsizetype i = 0; i < hosts.size(); ++i)
        addresses.append({hosts[i].trimmed(),
                          (ports.size() == hosts.size() ? ports[i] : ports.first()).trimmed()});
    return addresses;
}

// One attempt to connect, address by address, and what each said.
class Attempt
{
public:
    Attempt(const ConnectTarget &target) : m_role(target.role)
    {
        if (!target.service.isEmpty())
            m_args.add("service", target.service);
        if (!target.server.isEmpty())
            m_args.add("host", target.server);
        if (target.port > 0)
            m_args.add("port", QString::number(target.port));
        if (!target.database.isEmpty())
            m_args.add("dbname", target.database);
        m_args.add("client_encoding", QStringLiteral("UTF8"));
        const ConnectSettings settings = effectiveSettings(m_args);
        const ConnectPolicy policy = connectPolicy(target.requireTls, settings);
        if (!policy.sslmode.isEmpty())
            m_args.add("sslmode", QString::fromLatin1(policy.sslmode));
        if (!policy.channelBinding.isEmpty())
            m_args.add("channel_binding", QString::fromLatin1(policy.channelBinding));
        m_timeoutS = policy.timeoutS;
        m_addresses = addressesOf(settings);
        m_hostAt = m_args.size();
        if (m_addresses.size() > 1) {
            m_args.add("host", QString());
            m_args.add("port", QString());
        }
    }

    // With the non-blocking connect libpq leaves the time limit to us, and
    // would spend all of it on a first address that never answers: each
    // address is tried on its own, with its share of what is left (an
    // address refused at once leaves its share to the others).
    PgConnHandle connect(Wait &wait)
    {
        const QDeadlineTimer deadline(qint64(m_timeoutS) * 1000);
        for (qsizetype i = 0; i < m_addresses.size(); ++i) {
            const QDeadlineTimer share(deadline.remainingTime() / (m_addresses.size() - i));
            if (PgConnHandle connected = tryAddress(m_addresses[i], share, wait))
                return connected;
        }
        fail();
    }

private:
    PgConnHandle tryAddress(const Address &address, const QDeadlineTimer &share, Wait &wait)
    {
        if (m_addresses.size() > 1) {
            m_args.set(m_hostAt, address.host);
            m_args.set(m_hostAt + 1, address.port);
        }
        const std::vector<const char *> keys = m_args.keys();
        const std::vector<const char *> values = m_args.values();
        PgConnHandle handle(PQconnectStartParams(keys.data(), values.data(), 0));
        if (!handle)
            throw Error(QStringLiteral("out of memory"));
        PGconn *conn = handle.get();
        PostgresPollingStatusType polling = PGRES_POLLING_WRITING;
        while (PQstatus(conn) != CONNECTION_BAD && polling != PGRES_POLLING_OK
               && polling != PGRES_POLLING_FAILED) {
            const Wait::Outcome outcome = wait.socket(
                PQsocket(conn), polling == PGRES_POLLING_WRITING, share.remainingTime());
            if (outcome == Wait::Outcome::Cancelled)
                throw Error(QStringLiteral("Conectarea la server a fost anulata."))
                    .setInterrupted(Error::Interrupted::ByUser)
                    .setQuiet(true);
            if (outcome == Wait::Outcome::Expired) {
                m_silent << addressText(address.host, address.port);
                return {};
            }
            polling = PQconnectPoll(conn);
        }
        if (PQstatus(conn) == CONNECTION_OK)
            return handle;
        noteRefusal(conn);
        return {};
    }

    void noteRefusal(PGconn *conn)
    {
        // libpq's own words when the password file had no line for the server.
        if (m_missingPassword.isEmpty()
            && QString::fromUtf8(PQerrorMessage(conn)).contains(QLatin1String("no password supplied")))
            m_missingPassword = missingPasswordText(m_role, QString::fromUtf8(PQhost(conn)),
                                                    QString::fromUtf8(PQport(conn)),
                                                    QString::fromUtf8(PQuser(conn)),
                                                    passwordFileOf(conn), driverText(conn));
        m_failures << driverText(conn);
    }

    [[noreturn]] void fail() const
    {
        if (!m_missingPassword.isEmpty())
            throw Error(m_missingPassword);
        if (!m_silent.isEmpty())
            throw Error(noAnswerText(m_role, m_silent, m_failures, m_timeoutS))
                .setInterrupted(Error::Interrupted::ByDeadline);
        throw Error(connectionFailureText(m_role, m_failures.join(u'\n')));
    }

    ServerRole m_role;
    ConnectArgs m_args;
    int m_timeoutS = 0;
    QList<Address> m_addresses;
    qsizetype m_hostAt = 0;
    QStringList m_silent;   // the addresses that never answered
    QStringList m_failures; // what each address that did answer said
    QString m_missingPassword;
};
} // namespace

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

PgConnHandle connectTo(const ConnectTarget &target)
{
    Attempt attempt(target);
    std::optional<Wait> own;
    if (!Wait::current())
        own.emplace(connectingText);
    PgConnHandle connected = attempt.connect(*Wait::current());
    if (target.requireTls && !PQsslInUse(connected.get()))
        throw Error(QStringLiteral("SSL connection is not allowed"));
    return connected;
}
