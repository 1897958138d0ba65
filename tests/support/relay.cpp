/*
 * Runs a loopback TCP relay on its own thread. Each accepted client gets its own blocking
 * connection to the upstream address, and the two become a Pair of Directions. One poll loop in
 * run() moves bytes between them through per-direction pending buffers. The test thread steers the
 * loop only through atomics: rate, stopped, quit and hold settings. The constructor must finish
 * binding and creating the wake pipe before the thread starts. The destructor sets quit, wakes the
 * loop, joins it and then closes the listener and the pipe.
 */
#include "support/relay.h"

#include <QElapsedTimer>
#include <QString>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {
// Small buffers, so that a slow or stopped relay pushes back on the sender
// at once instead of swallowing megabytes into the kernel.
constexpr int bufferBytes = 32 * 1024;

// Applied to the listener before listen() and again to each accepted and upstream socket, so every
// leg of a relayed connection asks for 32 KiB kernel buffers. Return values are ignored, and the
// kernel may adjust the sizes.
void small(int fd)
{
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bufferBytes, sizeof bufferBytes);
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &bufferBytes, sizeof bufferBytes);
}

// One way of a relayed connection: bytes read from `from` wait in `pending` until written to `to`.
// fromClosed is set on end of file, a read error or a write error, and it stops further reads.
struct Direction
{
    int from = -1;
    int to = -1;
    QByteArray pending;      // read, not yet written
    qint64 releaseAt = -1;   // held until then (clock ms); -1: not held
    bool fromClosed = false;
};

struct Pair
{
    Direction up;   // client -> server
    Direction down; // server -> client
    bool done = false;
};
} // namespace

Relay::Relay(const QString &upstreamHost, int upstreamPort)
    : m_host(upstreamHost), m_upstreamPort(upstreamPort)
{
    // The address is loopback with port 0, so the kernel picks a free port, which getsockname
    // reads back for port().
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    small(m_listen);
    if (::bind(m_listen, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0
        || ::listen(m_listen, 16) != 0)
        throw std::runtime_error("relay: cannot listen");
    socklen_t len = sizeof a;
    getsockname(m_listen, reinterpret_cast<sockaddr *>(&a), &len);
    m_port = ntohs(a.sin_port);
    // The nonblocking pipe lets the destructor wake poll. It must exist before the thread starts,
    // because run() polls its read end.
    if (::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::runtime_error("relay: no pipe");
    m_thread = std::thread([this] { run(); });
}

Relay::~Relay()
{
    // m_quit is set before the wake byte, so the woken loop sees it at its next check. join then
    // waits for run() to close every relayed socket.
    m_quit = true;
    (void)!::write(m_wake[1], "x", 1);
    m_thread.join();
    ::close(m_listen);
    ::close(m_wake[0]);
    ::close(m_wake[1]);
}

void Relay::holdClientText(const QByteArray &text, int holdMs)
{
    // Clearing m_holding first stops the relay thread from matching while the text is replaced,
    // because it reads m_holdText only after seeing m_holding true. An empty text leaves holding
    // off.
    m_holding = false;
    m_holdText = text;
    m_holdMs = holdMs;
    m_holding = !text.isEmpty();
}

void Relay::run()
{
    std::vector<std::unique_ptr<Pair>> pairs;
    QElapsedTimer clock;
    clock.start();
    qint64 budgetAt = 0;
    double budget = 0;
    while (!m_quit) {
        // The listener and the wake pipe are the first two entries, so fds[0] is the listener.
        // Each pair adds four entries: up's from and to, then down's.
        std::vector<pollfd> fds{{m_listen, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        const bool stopped = m_stopped;
        const qint64 rate = m_rate;
        for (auto &p : pairs) {
            for (Direction *d : {&p->up, &p->down}) {
                // Reads are not polled while stopped, while held, after the source closed, or once
                // 32 KiB are pending. The kernel buffers then fill and the sender is pushed back.
                const bool canRead = !stopped && !d->fromClosed && d->pending.size() < bufferBytes
                    && d->releaseAt < 0;
                fds.push_back({d->from, short(canRead ? POLLIN : 0), 0});
                const bool canWrite = !stopped && !d->pending.isEmpty()
                    && (d->releaseAt < 0 || clock.elapsed() >= d->releaseAt);
                fds.push_back({d->to, short(canWrite ? POLLOUT : 0), 0});
            }
        }
        ::poll(fds.data(), nfds_t(fds.size()), 10);
        if (fds[0].revents & POLLIN) {
            const int client = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (client >= 0) {
                small(client);
                // The upstream connect is blocking, so the relay thread waits here, and only
                // afterwards is the socket made nonblocking. On failure both sockets are closed
                // and the client sees its connection end.
                const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                small(server);
                sockaddr_in a{};
                a.sin_family = AF_INET;
                a.sin_port = htons(quint16(m_upstreamPort));
                inet_pton(AF_INET, m_host.toLatin1().constData(), &a.sin_addr);
                if (::connect(server, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0) {
                    fcntl(server, F_SETFL, O_NONBLOCK);
                    auto p = std::make_unique<Pair>();
                    p->up.from = client;
                    p->up.to = server;
                    p->down.from = server;
                    p->down.to = client;
                    pairs.push_back(std::move(p));
                } else {
                    ::close(server);
                    ::close(client);
                }
            }
        }
        char drain[64];
        // Empties the nonblocking pipe, so a wake byte does not keep poll returning at once.
        while (::read(m_wake[0], drain, sizeof drain) > 0) {
        }
        // Rate: a budget of bytes refilled with time, shared by all.
        const qint64 now = clock.elapsed();
        if (rate > 0) {
            // Example: at 1000 bytes per second, 10 ms since the last refill adds 10 bytes. The
            // budget never exceeds 100, a tenth of a second's worth, so a pause does not bank a
            // burst. One budget covers both directions of every pair.
            budget = qMin(double(rate) / 10, budget + double(rate) * double(now - budgetAt) / 1000);
        }
        budgetAt = now;
        for (auto &p : pairs) {
            for (Direction *d : {&p->up, &p->down}) {
                if (stopped)
                    continue;
                if (!d->fromClosed && d->releaseAt < 0 && d->pending.size() < bufferBytes) {
                    qint64 want = bufferBytes - d->pending.size();
                    if (rate > 0)
                        want = qMin<qint64>(want, qint64(budget));
                    if (want > 0) {
                        char buf[bufferBytes];
                        const ssize_t got = ::recv(d->from, buf, size_t(want), MSG_DONTWAIT);
                        if (got > 0) {
                            if (rate > 0)
                                budget -= double(got);
                            const QByteArray chunk(buf, got);
                            // Only client-to-server chunks are held, and only when a single chunk
                            // contains the whole text. Setting releaseAt before appending holds
                            // everything already pending along with it. It also stops further
                            // reads from the client until all of it is sent.
                            if (d == &p->up && m_holding && chunk.contains(m_holdText)) {
                                d->releaseAt = now + m_holdMs;
                                ++m_heldCount;
                            }
                            d->pending += chunk;
                        } else if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
                            d->fromClosed = true;
                        }
                    }
                }
                // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE. A write error drops what
                // is pending and marks the direction closed, which lets the pair finish.
                if (!d->pending.isEmpty() && (d->releaseAt < 0 || now >= d->releaseAt)) {
                    const ssize_t sent =
                        ::send(d->to, d->pending.constData(), size_t(d->pending.size()),
                               MSG_DONTWAIT | MSG_NOSIGNAL);
                    if (sent > 0) {
                        d->pending.remove(0, sent);
                        if (d->pending.isEmpty())
                            d->releaseAt = -1;
                    } else if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
                        d->pending.clear();
                        d->releaseAt = -1;
                        d->fromClosed = true;
                    }
                }
            }
            // A side that closed is closed on the other once what it sent
            // (a held commit among it) has been delivered.
            if ((p->up.fromClosed || p->down.fromClosed) && p->up.pending.isEmpty()
                && p->down.pending.isEmpty())
                p->done = true;
        }
        for (auto it = pairs.begin(); it != pairs.end();) {
            Pair &p = **it;
            // Closing up's two descriptors closes both sockets of the pair, since down uses the
            // same two.
            if (p.done) {
                ::close(p.up.from);
                ::close(p.up.to);
                it = pairs.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Connections still open when the loop quits are closed here, and any pending bytes are
    // dropped.
    for (auto &p : pairs) {
        ::close(p->up.from);
        ::close(p->up.to);
    }
}
