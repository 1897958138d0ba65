#pragma once

#include <QString>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// A server that takes connections and never says a word: the kernel
// completes the handshake for the queue, nobody ever reads or answers.
class SilentListener
{
public:
    SilentListener(const QString &address, int port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int yes = 1;
        ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(quint16(port));
        ::inet_pton(AF_INET, address.toLatin1().constData(), &at.sin_addr);
        m_listening = ::bind(m_fd, reinterpret_cast<sockaddr *>(&at), sizeof at) == 0
            && ::listen(m_fd, 16) == 0;
    }
    ~SilentListener() { ::close(m_fd); }
    SilentListener(const SilentListener &) = delete;
    SilentListener &operator=(const SilentListener &) = delete;

    bool isListening() const { return m_listening; }

private:
    int m_fd = -1;
    bool m_listening = false;
};
