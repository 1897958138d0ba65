#pragma once

#include "data/failuretexts.h"
#include "data/pghandles.h"
#include "data/result.h"
#include "data/value.h"

#include <QByteArrayView>
#include <QHash>
#include <QObject>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class Error;

// One parameter of a statement: sent as text, bytes in binary form.
using Params = std::vector<Value>;
// Hands the data of a COPY ... FROM STDIN to the server, piece by piece.
using CopyPut = std::function<void(QByteArrayView data)>;
// Runs one more statement in a transaction under way (called as a
// function), or a COPY ... FROM STDIN whose data write() puts.
struct Statements
{
    std::function<std::shared_ptr<Result>(const QString &sql, const Params &params)> run;
    std::function<void(const QString &sql, const std::function<void(const CopyPut &put)> &write)>
        copyIn;
    std::shared_ptr<Result> operator()(const QString &sql, const Params &params) const
    {
        return run(sql, params);
    }
};
// What goes with a written row in its transaction (a document sent in
// pieces): given the row statement's result and the way to run statements.
using AlongWithRow = std::function<void(const Result &written, const Statements &run)>;

// A table's identity as the catalog declares it, looked up once per session.
struct TableInfo
{
    QStringList columns;
    QHash<QString, FieldKind> kinds;
    // Primary key, else the first unique index by name, else every column
    // that is neither memo nor bytes.
    QStringList key;
};

// A PostgreSQL client connection named after a libpq service. It opens by
// itself with the first statement and stays open. Changing its server, port
// or database closes it first, and closing tells every data set on it.
class Connection : public QObject
{
    Q_OBJECT
public:
    Connection(const QString &service, bool requireTls, QObject *parent = nullptr);
    ~Connection() override;

    QString service() const { return m_service; }
    // Which server this is, as failure messages name it.
    void setRole(ServerRole role) { m_role = role; }
    ServerRole role() const { return m_role; }
    QString server() const { return m_server; }
    int port() const { return m_port; }
    QString database() const { return m_database; }
    void setServer(const QString &server);
    void setPort(int port);
    void setDatabase(const QString &database);

    bool isOpen() const { return m_conn != nullptr; }
    void open();
    void close();
    // Bumped at each (re)connect: statements and catalog facts are per session.
    quint64 session() const { return m_session; }

    // A read: a dropped connection is reconnected once and the read repeated.
    std::shared_ptr<Result> query(const QString &sql, const Params &params);
    // A read of many rows (a list): the same rows as query(), streamed by
    // the server as binary COPY (a select without parameters), which costs a
    // round trip more than query() and much less work per row.
    std::shared_ptr<Result> queryRows(const QString &sql, const Params &params);
    // One statement in a transaction of its own; it must affect exactly one
    // row. Its result (RETURNING) is given back, and kept in written before
    // the commit is sent. A lost connection is never followed by a blind
    // repeat; when the commit's answer was never heard, the Error says its
    // outcome is unknown. along runs after the row statement, before the
    // commit; whatever it throws rolls the whole transaction back.
    std::shared_ptr<Result> writeOneRow(const QString &sql, const Params &params,
                                        std::shared_ptr<Result> *written = nullptr,
                                        const AlongWithRow &along = {});

    // After a write whose commit went unanswered (Error::transaction()):
    // whether that transaction committed. One still open on the server is
    // ended first, so that a commit arriving late cannot add the row again
    // behind a second write. Empty when the server no longer remembers the
    // transaction; throws an Error with outcomeUnknown() while it cannot be
    // known.
    std::optional<bool> committed(qint64 transaction);

    // A statement is given up when nothing moves on the link for this long
    // (0: VARNOK_STATEMENT_TIMEOUT, else the default): while bytes are sent
    // or received the wait goes on. It is then cancelled and the connection
    // dropped.
    void setStatementTimeout(int ms);
    qint64 statementTimeoutMs() const;

    TableInfo tableInfo(const QString &table);

    // A test hook: the libpq connection itself, for tests that ask libpq
    // what was negotiated (TLS in use). The program never reaches past this class.
    PGconn *handleForTests() const { return m_conn.get(); }

signals:
    void closing();

private:
    // Where each part lives: connector.cpp (opening), exchange.cpp (one
    // statement's round trip), copyread.cpp (a list read by COPY),
    // rowwrite.cpp (a row written in its own transaction, data copied in).
    void connectNow();
    void useIsoDates();
    void drop();
    class Exchange;
    // simple: the text may hold several statements; results come as text.
    std::shared_ptr<Result> run(const QString &sql, const Params &params, bool simple = false);
    std::shared_ptr<Result> runCopied(const QString &sql);
    void runCopyIn(const QString &sql, const std::function<void(const CopyPut &put)> &write);
    std::shared_ptr<Result> read(const QString &sql, const Params &params, bool simple,
                                 bool batched = false);
    // A row write's transaction: begun (its id), given up after a failure
    // (the error to throw), committed.
    qint64 beginRow();
    Error abandonRow(const Error &e);
    void commitRow(qint64 transaction);
    [[noreturn]] void failFrom(const PGresult *result);
    bool connectionLost() const;

    QString m_service;
    bool m_requireTls;
    ServerRole m_role = ServerRole::Other;
    QString m_server;
    int m_port = 0;
    QString m_database;
    PgConnHandle m_conn;
    quint64 m_session = 0;
    QHash<QString, TableInfo> m_tables;
    int m_timeoutMs = 0;
    bool m_running = false;
    // Set once the last cancel request has been delivered: a cancel still
    // on its way would stop the next statement instead.
    std::shared_ptr<std::atomic<bool>> m_cancelDelivered;
};

// A deployment sets the longest wait for one statement, in whole seconds,
// through this variable.
inline constexpr char statementTimeoutVariable[] = "VARNOK_STATEMENT_TIMEOUT";
inline constexpr int defaultStatementTimeoutS = 60;
inline constexpr int maxStatementTimeoutS = 86400;
// Throws Error for an invalid setting.
int statementTimeoutSeconds();
