#include "data/wait.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>
#include <cstddef>

#ifdef Q_OS_WIN
#include <winsock2.h>
#include <mstcpip.h>
#else
#include <poll.h>
#include <sys/socket.h>
#include <netinet/in.h>
#ifdef Q_OS_LINUX
#include <linux/tcp.h>
#endif
#endif

namespace {
WaitDisplay *g_display = nullptr;
QString g_text;
bool g_hasText = false;
Wait *g_current = nullptr;
int g_showAfterMs = 500;

// Between pieces of client-side work the events are looked at this often.
constexpr int pollEveryMs = 30;

// When a wait last handled the events, whichever wait it was: a run of
// statements each in a wait of its own still lets the windows paint.
QElapsedTimer &eventsHandled()
{
    static QElapsedTimer timer;
    return timer;
}

// The system's wait for one socket (a function, not a macro renaming poll:
// Wait has a member of that name). 1 ready, 0 expired, -1 failed.
int waitForSocket(int fd, bool write, int timeoutMs)
{
    pollfd p{};
    p.fd = decltype(p.fd)(fd); // a SOCKET on Windows
    p.events = short(write ? POLLOUT : POLLIN);
#ifdef Q_OS_WIN
    return WSAPoll(&p, 1, timeoutMs);
#else
    return ::poll(&p, 1, timeoutMs);
#endif
}
} // namespace

WaitDisplay *WaitDisplay::installed()
{
    return g_display;
}

void WaitDisplay::install(WaitDisplay *display)
{
    g_display = display;
}

WaitText::WaitText(const QString &text) : m_previous(g_text), m_hadPrevious(g_hasText)
{
    g_text = text;
    g_hasText = true;
}

WaitText::~WaitText()
{
    g_text = m_previous;
    g_hasText = m_hadPrevious;
}

QString WaitText::current(const QString &fallback)
{
    return g_hasText ? g_text : fallback;
}

namespace {
QObject *g_typingTarget = nullptr;
}

WaitTypingInto::WaitTypingInto(QObject *target) : m_previous(g_typingTarget)
{
    g_typingTarget = target;
}

WaitTypingInto::~WaitTypingInto()
{
    g_typingTarget = m_previous;
}

Wait::Wait(const QString &text)
    : m_text(text), m_outer(g_current), m_typingTarget(g_typingTarget)
{
    m_started.start();
    m_lastPoll.start();
    g_current = this;
    if (g_display)
        g_display->started();
}

void Wait::cancel()
{
    if (m_cancelled)
        return;
    m_cancelled = true;
}

Wait::~Wait()
{
    g_current = m_outer;
    if (!m_shown || !g_display)
        return;
    // A wait inside another hands the window back to it: the outer one
    // goes on, and its window must not go with the inner one's.
    if (m_outer && m_outer->m_shown)
        m_outer->display();
    else
        g_display->end();
}

int Wait::showAfterMs()
{
    return g_showAfterMs;
}

void Wait::setShowAfterMs(int ms)
{
    g_showAfterMs = ms;
}

Wait *Wait::current()
{
    return g_current;
}

void Wait::showIfDue()
{
    if (m_shown || !g_display || m_started.elapsed() < g_showAfterMs)
        return;
    m_shown = true;
    display();
}

void Wait::display()
{
    g_display->begin(m_text, [this] { cancel(); });
    if (m_done >= 0)
        g_display->progress(m_done, m_total);
    if (m_bytes >= 0)
        g_display->bytesMoved(m_bytes);
}

bool Wait::cancelled() const
{
    // "Anuleaza" on the outer wait's window stops what runs inside it too.
    return m_cancelled || (m_outer && m_outer->cancelled());
}

void Wait::handleEvents(bool block)
{
    if (!QCoreApplication::instance())
        return;
    // Until the progress window is up nothing may start a second action;
    // once it is, the display holds the input back itself (and hands keys
    // typed into the typing target over at once, from the start).
    QEventLoop::ProcessEventsFlags flags = m_shown || m_typingTarget
                                               ? QEventLoop::AllEvents
                                               : QEventLoop::ExcludeUserInputEvents;
    if (block)
        flags |= QEventLoop::WaitForMoreEvents;
    QCoreApplication::processEvents(flags);
    eventsHandled().start();
}

Wait::Outcome Wait::socket(int fd, bool write, qint64 deadlineMs, bool cancellable)
{
    const QDeadlineTimer deadline =
        deadlineMs < 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(deadlineMs);
    if (!QCoreApplication::instance()) {
        // Without an event loop (a command-line tool) only the socket counts.
        const int r = waitForSocket(fd, write, deadlineMs < 0 ? -1 : int(deadlineMs));
        return r == 0 ? Outcome::Expired : Outcome::Ready;
    }
    // Most answers come within a moment: they are waited for on the socket
    // alone, as long as the events were handled lately, which spares a
    // round of the event loop (a notifier, a timer, its wake-ups) per
    // statement. Past that the loop takes over, so the windows still paint
    // every few milliseconds through a run of short statements.
    showIfDue();
    if (!(cancellable && cancelled()) && eventsHandled().isValid()) {
        const qint64 quiet = qMin<qint64>(pollEveryMs - eventsHandled().elapsed(),
                                          deadlineMs < 0 ? pollEveryMs : deadline.remainingTime());
        if (quiet > 0 && waitForSocket(fd, write, int(quiet)) > 0)
            return Outcome::Ready;
    }
    bool ready = false;
    QSocketNotifier notifier(qintptr(fd), write ? QSocketNotifier::Write : QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, [&ready] { ready = true; });
    // Wakes the loop to bring the window up, to notice the deadline.
    QTimer tick;
    tick.start(50);
    m_lastPoll.start();
    while (!ready) {
        if (cancellable && cancelled())
            return Outcome::Cancelled;
        if (deadline.hasExpired())
            return Outcome::Expired;
        showIfDue();
        handleEvents(true);
    }
    return Outcome::Ready;
}

bool Wait::poll()
{
    if (m_lastPoll.elapsed() >= pollEveryMs) {
        m_lastPoll.start();
        showIfDue();
        handleEvents(false);
    }
    return !cancelled();
}

void Wait::setProgress(qint64 done, qint64 total)
{
    m_done = done;
    m_total = total;
    if (m_shown && g_display)
        g_display->progress(done, total);
}

void Wait::setBytesMoved(qint64 bytes)
{
    m_bytes = bytes;
    if (m_shown && g_display)
        g_display->bytesMoved(bytes);
}

qint64 socketBytesMoved(int fd)
{
#if defined(Q_OS_LINUX)
    tcp_info info{};
    socklen_t size = sizeof info;
    if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) != 0
        || size < socklen_t(offsetof(tcp_info, tcpi_bytes_received) + sizeof info.tcpi_bytes_received))
        return -1;
    return qint64(info.tcpi_bytes_acked + info.tcpi_bytes_received);
#elif defined(Q_OS_WIN) && defined(SIO_TCP_INFO)
    DWORD version = 0;
    TCP_INFO_v0 info{};
    DWORD size = 0;
    if (WSAIoctl(SOCKET(fd), SIO_TCP_INFO, &version, sizeof version, &info, sizeof info, &size,
                 nullptr, nullptr) != 0)
        return -1;
    return qint64(info.BytesOut + info.BytesIn);
#else
    (void)fd;
    return -1;
#endif
}
