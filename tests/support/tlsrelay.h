#pragma once

// A relay on 127.0.0.1 before a sandbox server (or the pooler) for a client
// that insists on TLS: it answers the TLS request with the server's own
// certificate and key, so the client's verify-full and SCRAM channel
// binding hold, and speaks TLS to the server in turn. In between it sees
// the statements, and can hold back the next one that contains a text (a
// COMMIT) and deliver it later, even when the client has given up and gone.
// Cancel requests pass through unchanged.

#include <QByteArray>
#include <QString>
#include <atomic>
#include <mutex>
#include <thread>

class TlsRelay
{
public:
    // certificate and key: what the server presents; root: what the relay
    // trusts when it connects to the server.
    TlsRelay(const QString &upstreamHost, int upstreamPort, const QString &certificate,
             const QString &key, const QString &root);
    ~TlsRelay();
    TlsRelay(const TlsRelay &) = delete;
    TlsRelay &operator=(const TlsRelay &) = delete;

    int port() const { return m_port; }

    // The next client message containing text is delivered holdMs after it
    // arrived; once only.
    void holdNext(const QByteArray &text, int holdMs);
    bool holding() const { return m_armed; }
    // Held messages not delivered yet.
    int inFlight() const { return m_inFlight; }
    // Messages held so far.
    int held() const { return m_heldCount; }

private:
    void listen();
    void serve(int client);

    int m_listen = -1;
    int m_port = 0;
    QByteArray m_host;
    int m_upstreamPort;
    void *m_serverContext = nullptr; // SSL_CTX presented to the client
    void *m_clientContext = nullptr; // SSL_CTX towards the server
    std::atomic<bool> m_quit{false};
    std::atomic<bool> m_armed{false};
    std::atomic<int> m_holdMs{0};
    std::atomic<int> m_inFlight{0};
    std::atomic<int> m_heldCount{0};
    std::mutex m_mutex;
    QByteArray m_holdText;
    std::thread m_listener;
    std::atomic<int> m_live{0}; // connections being served
};
