#pragma once

#include <QString>
#include <exception>

// The one error type the user may see: a message text, shown as it stands by
// the top-level error display. The SQLSTATE of a server error is kept apart
// for the program's own decisions and never shown.
class Error : public std::exception
{
public:
    // Why a statement did not complete, when it was not the server's refusal.
    enum class Interrupted { No, ByUser, ByDeadline, Lost };

    explicit Error(QString message, QString sqlState = {})
        : m_message(std::move(message)), m_sqlState(std::move(sqlState)),
          m_utf8(m_message.toUtf8())
    {
    }

    const QString &message() const noexcept { return m_message; }
    const QString &sqlState() const noexcept { return m_sqlState; }

    Interrupted interrupted() const noexcept { return m_interrupted; }
    Error &setInterrupted(Interrupted how) { m_interrupted = how; return *this; }
    // A write whose commit may or may not have reached the disk.
    bool outcomeUnknown() const noexcept { return m_outcomeUnknown; }
    Error &setOutcomeUnknown() { m_outcomeUnknown = true; return *this; }
    // The server's id of that write's transaction (0: not known), by which
    // its fate can be asked for later.
    qint64 transaction() const noexcept { return m_transaction; }
    Error &setTransaction(qint64 id) { m_transaction = id; return *this; }
    // The user stopped it and knows: nothing to show.
    bool isQuiet() const noexcept { return m_quiet; }
    Error &setQuiet(bool quiet) { m_quiet = quiet; return *this; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QString m_sqlState;
    QByteArray m_utf8;
    Interrupted m_interrupted = Interrupted::No;
    bool m_outcomeUnknown = false;
    qint64 m_transaction = 0;
    bool m_quiet = false;
};
