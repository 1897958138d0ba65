/*
 * Sits between a client and an upstream PostgreSQL server on loopback and can terminate TLS on
 * both legs. A listener thread accepts connections and hands each to a detached thread running
 * serve(); m_live counts these threads so the destructor can wait for them. serve() reads the
 * first eight bytes of the startup, declines a GSS request, and forwards the request to the
 * upstream. On an SSL request it does the TLS handshakes itself, then relays both ways. One client
 * chunk containing the armed text can be delayed before it is forwarded.
 */
#include "support/tlsrelay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <csignal>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// Compared against the second big-endian 32-bit word of the eight-byte request the client sends
// first.
constexpr quint32 sslRequestCode = 80877103;
constexpr quint32 gssRequestCode = 80877104;

// Each wait for data may take up to 5 seconds. Returns false on a timeout, end of file or error,
// leaving the buffer partly filled.
bool readExact(int fd, char *buffer, int size)
{
    int got = 0;
    while (got < size) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 5000) <= 0)
            return false;
        const ssize_t n = ::recv(fd, buffer + got, size_t(size - got), 0);
        if (n <= 0)
            return false;
        got += int(n);
    }
    return true;
}

// MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE. A zero or failed send ends the loop with
// false.
bool writeAll(int fd, const char *data, int size)
{
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size_t(size), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        data += n;
        size -= int(n);
    }
    return true;
}

quint32 word(const char *at)
{
    quint32 v;
    // memcpy avoids an unaligned 32-bit read from the byte buffer.
    memcpy(&v, at, 4);
    return ntohl(v);
}

// One side of a relayed connection: TLS or plain.
struct Side
{
    int fd = -1;
    // Owned by the Side, which frees the SSL object before closing the descriptor.
    SSL *ssl = nullptr;
    ~Side()
    {
        if (ssl)
            SSL_free(ssl);
        if (fd >= 0)
            ::close(fd);
    }
    // TLS can hold decrypted bytes that were already taken from the socket and that poll cannot
    // see, so serve() checks this before waiting.
    bool pending() const { return ssl && SSL_pending(ssl) > 0; }
    int read(char *buffer, int size)
    {
        return ssl ? SSL_read(ssl, buffer, size) : int(::recv(fd, buffer, size_t(size), 0));
    }
    bool write(const QByteArray &bytes)
    {
        if (!ssl)
            return writeAll(fd, bytes.constData(), int(bytes.size()));
        // Success only when SSL_write reports the whole chunk written.
        return SSL_write(ssl, bytes.constData(), int(bytes.size())) == int(bytes.size());
    }
};
} // namespace

TlsRelay::TlsRelay(const QString &upstreamHost, int upstreamPort, const QString &certificate,
                   const QString &key, const QString &root)
    : m_host(upstreamHost.toLatin1()), m_upstreamPort(upstreamPort)
{
    // OpenSSL writes to a socket the other side may have closed.
    ::signal(SIGPIPE, SIG_IGN);
    SSL_CTX *server = SSL_CTX_new(TLS_server_method());
    if (SSL_CTX_use_certificate_chain_file(server, certificate.toLocal8Bit().constData()) != 1
        || SSL_CTX_use_PrivateKey_file(server, key.toLocal8Bit().constData(), SSL_FILETYPE_PEM) != 1)
        throw std::runtime_error("tls relay: cannot load the certificate or its key");
    SSL_CTX *client = SSL_CTX_new(TLS_client_method());
    SSL_CTX_load_verify_locations(client, root.toLocal8Bit().constData(), nullptr);
    // With SSL_VERIFY_PEER, SSL_connect fails unless the upstream certificate verifies against
    // root.
    SSL_CTX_set_verify(client, SSL_VERIFY_PEER, nullptr);
    m_serverContext = server;
    m_clientContext = client;

    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(m_listen, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0
        || ::listen(m_listen, 16) != 0)
        throw std::runtime_error("tls relay: cannot listen");
    socklen_t len = sizeof a;
    getsockname(m_listen, reinterpret_cast<sockaddr *>(&a), &len);
    m_port = ntohs(a.sin_port);
    m_listener = std::thread([this] { listen(); });
}

TlsRelay::~TlsRelay()
{
    m_quit = true;
    // The listener is joined first so no new serving thread starts. The destructor then waits
    // until each live thread leaves serve(); they check m_quit at least every 100 ms.
    m_listener.join();
    while (m_live > 0)
        ::usleep(10000);
    ::close(m_listen);
    SSL_CTX_free(static_cast<SSL_CTX *>(m_serverContext));
    SSL_CTX_free(static_cast<SSL_CTX *>(m_clientContext));
}

void TlsRelay::holdNext(const QByteArray &text, int holdMs)
{
    {
        std::lock_guard lock(m_mutex);
        m_holdText = text;
    }
    m_holdMs = holdMs;
    // m_armed is set after the text and delay, so a thread that sees it armed finds them in place.
    m_armed = true;
}

void TlsRelay::listen()
{
    while (!m_quit) {
        pollfd p{m_listen, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0)
            continue;
        const int client = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        ++m_live;
        std::thread([this, client] {
            serve(client);
            --m_live;
        }).detach();
    }
}

void TlsRelay::serve(int clientFd)
{
    Side client;
    client.fd = clientFd;
    Side server;
    char start[8];
    if (!readExact(client.fd, start, 8))
        return;
    // A GSS request is refused with 'N', and the client's next eight bytes replace it.
    if (word(start + 4) == gssRequestCode) {
        if (!writeAll(client.fd, "N", 1) || !readExact(client.fd, start, 8))
            return;
    }
    server.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(quint16(m_upstreamPort));
    inet_pton(AF_INET, m_host.constData(), &a.sin_addr);
    if (::connect(server.fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0)
        return;
    const int one = 1;
    setsockopt(server.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    setsockopt(client.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (!writeAll(server.fd, start, 8))
        return;
    // The upstream must accept TLS with 'S' before the client is told 'S'. The relay then
    // completes the client handshake with its own certificate before opening TLS to the upstream.
    if (word(start + 4) == sslRequestCode) {
        char answer = 0;
        if (!readExact(server.fd, &answer, 1) || answer != 'S' || !writeAll(client.fd, "S", 1))
            return;
        client.ssl = SSL_new(static_cast<SSL_CTX *>(m_serverContext));
        SSL_set_fd(client.ssl, client.fd);
        if (SSL_accept(client.ssl) != 1)
            return;
        server.ssl = SSL_new(static_cast<SSL_CTX *>(m_clientContext));
        SSL_set_fd(server.ssl, server.fd);
        if (SSL_connect(server.ssl) != 1)
            return;
    }
    // A cancel request or a plain startup passes as it came.
    char buffer[32 * 1024];
    while (!m_quit) {
        pollfd fds[2] = {{client.fd, POLLIN, 0}, {server.fd, POLLIN, 0}};
        if (!client.pending() && !server.pending() && ::poll(fds, 2, 100) <= 0)
            continue;
        if (client.pending() || fds[0].revents) {
            const int n = client.read(buffer, int(sizeof buffer));
            // Returning destroys both Sides, which closes both connections.
            if (n <= 0)
                return; // the client went; whatever it sent has been delivered
            const QByteArray chunk(buffer, n);
            bool hold = false;
            if (m_armed) {
                std::lock_guard lock(m_mutex);
                hold = chunk.contains(m_holdText);
            }
            // exchange lets only one chunk, across all connections, take the armed hold. The wait
            // runs on this connection's thread, so nothing passes either way on it meanwhile. It
            // sleeps in 20 ms steps so m_quit can cut it short.
            if (hold && m_armed.exchange(false)) {
                ++m_heldCount;
                ++m_inFlight;
                for (int waited = 0; waited < m_holdMs && !m_quit; waited += 20)
                    ::usleep(20000);
            }
            const bool sent = server.write(chunk);
            if (hold)
                --m_inFlight;
            if (!sent)
                return;
        }
        if (server.pending() || fds[1].revents) {
            const int n = server.read(buffer, int(sizeof buffer));
            if (n <= 0 || !client.write(QByteArray(buffer, n)))
                return;
        }
    }
}
