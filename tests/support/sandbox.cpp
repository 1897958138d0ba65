/*
 * Gives tests access to the sandbox's database servers. Ports are taken from files in the folder
 * named by VARNOK_SANDBOX, and the password of role qel from its pgpass. Each free function opens
 * a fresh libpq connection, runs SQL and closes it, turning every failure into std::runtime_error.
 * Session instead keeps one connection for its lifetime. createDb drops and recreates a test
 * database from a template through the postgres database. StatementLog remembers the size of the
 * company server's log file when made, and later parses only what was appended.
 */
#include "sandbox.h"

#include <QFile>
#include <QRegularExpression>
#include <QThread>

#include <libpq-fe.h>

#include <map>
#include <memory>
#include <stdexcept>

namespace sandbox {

namespace {

// Marked noreturn so it can end paths that need a value, such as the password lambda below.
[[noreturn]] void fail(const QString &message)
{
    throw std::runtime_error(("sandbox: " + message).toStdString());
}

using Conn = std::unique_ptr<PGconn, decltype(&PQfinish)>;
using Result = std::unique_ptr<PGresult, decltype(&PQclear)>;

QString readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        fail(QString("cannot read %1 (%2); is the sandbox started? run scripts/sandbox start")
                 .arg(path, f.errorString()));
    return QString::fromUtf8(f.readAll());
}

int portFromFile(const QString &key)
{
    // Static, so the ports file is read once per process at the first call, and later edits are
    // not seen.
    static const QString ports = readFile(folder() + "/ports");
    // Example: with a line "DIRECTORY_PORT=5434" in the file, key DIRECTORY_PORT yields 5434. The
    // key goes into the pattern unescaped.
    const QRegularExpression re("^" + key + "=(\\d+)$", QRegularExpression::MultilineOption);
    const auto m = re.match(ports);
    if (!m.hasMatch())
        fail(QString("%1 is missing from %2/ports").arg(key, folder()));
    return m.captured(1).toInt();
}

// Checked once per process: a clear message beats a connection error later.
Server answering(const char *what, const QString &key)
{
    // The ports file lookup happens on every call; only the ping is remembered per key.
    const Server server{"127.0.0.1", portFromFile(key)};
    static std::map<QString, bool> checked;
    if (!checked[key]) {
        const QByteArray port = QByteArray::number(server.port);
        const char *keys[] = {"host", "port", "dbname", "connect_timeout", nullptr};
        const char *values[] = {"127.0.0.1", port.constData(), "postgres", "5", nullptr};
        // Pings the postgres database with a 5 second timeout. The answer concerns only whether
        // the server accepts connections, so no credentials are needed here.
        if (PQpingParams(keys, values, 0) != PQPING_OK)
            fail(QString("the %1 server at 127.0.0.1:%2 does not answer; run scripts/sandbox start")
                     .arg(what)
                     .arg(server.port));
        checked[key] = true;
    }
    return server;
}

// Every call opens a new connection as qel without TLS, and the returned Conn finishes it when
// destroyed. PQconnectdbParams gives null only when memory runs out; other failures show in
// PQstatus.
Conn connect(const Server &server, const QString &db)
{
    const QByteArray host = server.host.toUtf8();
    const QByteArray port = QByteArray::number(server.port);
    const QByteArray dbname = db.toUtf8();
    const QByteArray password = rolePassword().toUtf8();
    const char *keys[] = {"host", "port", "dbname", "user", "password", "sslmode",
                          "connect_timeout", "application_name", nullptr};
    const char *values[] = {host.constData(), port.constData(), dbname.constData(), "qel",
                            password.constData(), "disable", "10", "varnok-tests", nullptr};
    Conn conn(PQconnectdbParams(keys, values, 0), &PQfinish);
    if (!conn)
        fail("out of memory");
    // A notice processor that does nothing keeps server notices out of the test output.
    PQsetNoticeProcessor(conn.get(), [](void *, const char *) {}, nullptr); // "does not exist, skipping"
    if (PQstatus(conn.get()) != CONNECTION_OK)
        fail(QString("cannot connect to %1 on %2:%3: %4")
                 .arg(db, server.host)
                 .arg(server.port)
                 .arg(QString::fromUtf8(PQerrorMessage(conn.get())).trimmed()));
    return conn;
}

// The connection closes when this returns, while the result survives, since a PGresult does not
// depend on its connection. With several statements in sql, the result is that of the last. The
// primary message is preferred for the exception, as it is shorter than the full error text.
Result run(const Server &server, const QString &db, const QString &sql)
{
    Conn conn = connect(server, db);
    Result res(PQexec(conn.get(), sql.toUtf8().constData()), &PQclear);
    if (!res)
        fail(QString::fromUtf8(PQerrorMessage(conn.get())).trimmed());
    const auto status = PQresultStatus(res.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        const char *primary = PQresultErrorField(res.get(), PG_DIAG_MESSAGE_PRIMARY);
        throw std::runtime_error(primary ? primary : PQresultErrorMessage(res.get()));
    }
    return res;
}

// Run through the pooler, a suite keeps its databases apart from its plain
// run, which may be going on at the same time.
bool throughPooler()
{
    // Any non-empty value of the variable turns the pooler on.
    return !qEnvironmentVariableIsEmpty("VARNOK_SANDBOX_POOLER");
}

QString createDb(const Server &server, const char *templ, const QString &name)
{
    // The name rule keeps the name safe to put inside the quoted identifier below.
    static const QRegularExpression valid("^[a-z0-9_]{1,60}$");
    if (!valid.match(name).hasMatch())
        fail(QString("bad test database name \"%1\": use a-z, 0-9 and _").arg(name));
    // A suite run twice at once (the journeys at two screen sizes) keeps
    // its runs' databases apart by the run's tag.
    const QString tag = qEnvironmentVariable("VARNOK_TEST_TAG");
    // Example: name "orders", tag "wide", pooler set gives "t_pooler_wide_orders". Without a tag
    // or pooler it is "t_orders".
    const QString db = (throughPooler() ? "t_pooler_" : "t_") + (tag.isEmpty() ? "" : tag + "_") + name;
    // An autovacuum worker on the old database cannot be ended by our role:
    // it finishes soon, so the drop is tried again for a while.
    for (int attempt = 0;; ++attempt) {
        try {
            // Drop and create run in the postgres database, since a database cannot be dropped
            // from a session connected to it. FORCE ends other sessions first.
            exec(server, "postgres", QString("DROP DATABASE IF EXISTS \"%1\" WITH (FORCE)").arg(db));
            break;
        } catch (const std::runtime_error &) {
            // Up to 41 tries, 250 ms apart, about ten seconds in all; after that the last error is
            // rethrown.
            if (attempt >= 40)
                throw;
            QThread::msleep(250);
        }
    }
    exec(server, "postgres", QString("CREATE DATABASE \"%1\" TEMPLATE %2").arg(db, templ));
    return db;
}

// Splits one pgpass line at unescaped colons.
QStringList pgpassFields(const QString &line)
{
    // Starting with one empty field means a line without colons still yields one field. A
    // backslash takes the next character literally. Example: "h:5432:db:qel:a\:b" gives five
    // fields, the last "a:b". A trailing lone backslash is kept as it is.
    QStringList fields{QString()};
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (c == '\\' && i + 1 < line.size())
            fields.last() += line[++i];
        else if (c == ':')
            fields << QString();
        else
            fields.last() += c;
    }
    return fields;
}

} // namespace

QString folder()
{
    // Read on every call. Every path to the sandbox files goes through here, so an unset variable
    // fails with this message first.
    const QString dir = qEnvironmentVariable("VARNOK_SANDBOX");
    if (dir.isEmpty())
        fail("VARNOK_SANDBOX is not set; run the tests through ctest, or first: "
             "eval \"$(scripts/sandbox env)\"");
    return dir;
}

Server directory()
{
    return answering("directory", "DIRECTORY_PORT");
}

Server company()
{
    // The pooler has its own port key, so it gets its own ping check.
    if (throughPooler())
        return answering("company pooler", "POOLER_PORT");
    return answering("company", "COMPANY_PORT");
}

Server plain()
{
    // The impostors file is read on every call, and this server is not pinged.
    const QString text = readFile(folder() + "/impostors");
    const auto m = QRegularExpression("^PLAIN_PORT=(\\d+)$", QRegularExpression::MultilineOption)
                       .match(text);
    if (!m.hasMatch())
        fail(QString("PLAIN_PORT is missing from %1/impostors; run scripts/sandbox impostors")
                 .arg(folder()));
    return Server{"127.0.0.1", m.captured(1).toInt()};
}

QString rolePassword()
{
    // Computed once. If the lambda throws, the static stays uninitialised and the next call tries
    // again. The first line with exactly five fields and user qel wins; its host, port and
    // database fields are ignored.
    static const QString password = [] {
        const QString text = readFile(folder() + "/pgpass");
        for (const QString &line : text.split('\n', Qt::SkipEmptyParts)) {
            const QStringList f = pgpassFields(line);
            if (f.size() == 5 && f[3] == "qel")
                return f[4];
        }
        fail("no line for role qel in " + folder() + "/pgpass");
    }();
    return password;
}

QString createCompanyDb(const QString &name)
{
    return createDb(company(), "varnok_company_template", name);
}

QString createDirectoryDb(const QString &name)
{
    return createDb(directory(), "varnok_directory_template", name);
}

void exec(const Server &server, const QString &db, const QString &sql)
{
    run(server, db, sql);
}

QList<QStringList> rows(const Server &server, const QString &db, const QString &sql)
{
    const Result res = run(server, db, sql);
    QList<QStringList> out;
    const int n = PQntuples(res.get());
    const int m = PQnfields(res.get());
    out.reserve(n);
    for (int r = 0; r < n; ++r) {
        QStringList row;
        row.reserve(m);
        for (int c = 0; c < m; ++c) {
            // A SQL null becomes a null QString and an empty value a non-null empty one, so
            // callers can tell them apart with isNull().
            if (PQgetisnull(res.get(), r, c))
                row << QString();
            else if (PQgetlength(res.get(), r, c) == 0)
                row << QStringLiteral(""); // empty, but not null
            else
                row << QString::fromUtf8(PQgetvalue(res.get(), r, c), PQgetlength(res.get(), r, c));
        }
        out << row;
    }
    return out;
}

// The connection is released from its Conn and owned by the Session until destruction. All exec
// calls share it, so transactions and settings carry over between statements.
Session::Session(const Server &server, const QString &db)
    : m_conn(connect(server, db).release())
{
}

Session::~Session()
{
    PQfinish(static_cast<PGconn *>(m_conn));
}

void Session::exec(const QString &sql)
{
    auto *conn = static_cast<PGconn *>(m_conn);
    Result res(PQexec(conn, sql.toUtf8().constData()), &PQclear);
    if (!res)
        fail(QString::fromUtf8(PQerrorMessage(conn)).trimmed());
    const auto status = PQresultStatus(res.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        const char *primary = PQresultErrorField(res.get(), PG_DIAG_MESSAGE_PRIMARY);
        throw std::runtime_error(primary ? primary : PQresultErrorMessage(res.get()));
    }
}

// Only entries appended after this size are reported, so the log must exist before the test acts.
StatementLog::StatementLog(QString db)
    : m_db(std::move(db)), m_path(folder() + "/company.log")
{
    QFile f(m_path);
    if (!f.exists())
        fail(m_path + " does not exist; is the sandbox started?");
    m_start = f.size();
}

QStringList StatementLog::statements() const
{
    // The server writes each entry before answering, but give a late writer
    // a moment: wait until the file stops growing (at most about 200 ms).
    qint64 size = QFile(m_path).size();
    // At most 20 checks, 10 ms apart; the loop stops at the first check where the size did not
    // change.
    for (int i = 0; i < 20; ++i) {
        QThread::msleep(10);
        const qint64 now = QFile(m_path).size();
        if (now == size)
            break;
        size = now;
    }

    QFile f(m_path);
    if (!f.open(QIODevice::ReadOnly))
        fail("cannot read " + m_path);
    // A file smaller than the remembered start means the offset no longer points into this test's
    // entries.
    if (f.size() < m_start)
        fail(m_path + " shrank; was the sandbox restarted during the test?");
    f.seek(m_start);
    QByteArray bytes = f.readAll();
    // Drops a partial last line. If no newline was written at all, lastIndexOf gives -1 and
    // nothing is kept.
    bytes.truncate(bytes.lastIndexOf('\n') + 1); // a line still being written waits

    // "<time> <zone> [<pid>] db=<db> <LEVEL>:  <message>"; lines without that
    // prefix continue the previous entry (statements spanning lines).
    static const QRegularExpression prefix(
        R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \S+ \[(\d+)\] db=(\S*) ([A-Z]+):  (.*)$)");
    static const QRegularExpression statement(R"(^(?:statement|execute [^:]*): (.*)$)",
                                              QRegularExpression::DotMatchesEverythingOption);
    struct Entry {
        QString pid, db, level, text;
    };
    QList<Entry> entries;
    // Lines that match the prefix start an entry; other non-empty lines extend the last entry's
    // text.
    for (const QString &line : QString::fromUtf8(bytes).split('\n')) {
        const auto m = prefix.match(line);
        if (m.hasMatch())
            entries.append({m.captured(1), m.captured(2), m.captured(3), m.captured(4)});
        else if (!entries.isEmpty() && !line.isEmpty()) // the server indents these by a tab
            entries.last().text += '\n' + (line.startsWith('\t') ? line.mid(1) : line);
    }

    QStringList out;
    std::map<QString, qsizetype> lastStatementOf; // pid -> index in out, or -1
    for (const Entry &e : entries) {
        // Entries for other databases are skipped entirely, so they do not break a
        // statement-parameters pair.
        if (e.db != m_db)
            continue;
        if (e.level == "LOG") {
            const auto m = statement.match(e.text);
            if (m.hasMatch()) {
                out << m.captured(1);
                lastStatementOf[e.pid] = out.size() - 1;
                continue;
            }
        } else if (e.level == "DETAIL" && e.text.startsWith("parameters: ", Qt::CaseInsensitive)) {
            const auto it = lastStatementOf.find(e.pid);
            if (it != lastStatementOf.end() && it->second >= 0)
                out[it->second] += '\n' + e.text;
        }
        // Reached by every entry that is not a statement, including an attached DETAIL, so a
        // second parameters line is not attached.
        lastStatementOf[e.pid] = -1;
    }
    return out;
}

} // namespace sandbox
