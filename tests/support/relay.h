#pragma once

// A TCP relay on 127.0.0.1 between the program and a sandbox server, run on
// a thread of its own, that can misbehave as a link or a middlebox does:
// pass bytes slowly, stop passing them, or hold back what the client sends
// once it contains a given text (a COMMIT) and deliver it later.

#include <QByteArray>
#include <QString>
#include <atomic>
#include <memory>
#include <thread>

class Relay
{
public:
    Relay(const QString &upstreamHost, int upstreamPort);
    ~Relay();
    Relay(const Relay &) = delete;
    Relay &operator=(const Relay &) = delete;

    int port() const { return m_port; }

    // Bytes per second in each direction; 0: as fast as they come.
    void setRate(qint64 bytesPerSecond) { m_rate = bytesPerSecond; }
    // Nothing passes either way while stopped; connections stay open.
    void setStopped(bool stopped) { m_stopped = stopped; }
    // A client chunk containing text (and everything after it) is delivered
    // holdMs after it arrived, even when the client has gone by then.
    void holdClientText(const QByteArray &text, int holdMs);
    // How many client chunks were held so far.
    int held() const { return m_heldCount; }

private:
    void run();

    int m_listen = -1;
    int m_port = 0;
    QString m_host;
    int m_upstreamPort;
    std::atomic<qint64> m_rate{0};
    std::atomic<bool> m_stopped{false};
    std::atomic<bool> m_quit{false};
    std::atomic<int> m_holdMs{0};
    std::atomic<int> m_heldCount{0};
    QByteArray m_holdText; // set before use, read by the thread
    std::atomic<bool> m_holding{false};
    int m_wake[2] = {-1, -1};
    std::thread m_thread;
};
