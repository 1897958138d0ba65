#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <functional>

// How a long wait is shown: the desktop layer installs the real window,
// which offers "Anuleaza" and keeps every other window from taking input.
class WaitDisplay
{
public:
    virtual ~WaitDisplay() = default;
    // The wait has lasted long enough to be seen; cancel is what "Anuleaza" does.
    virtual void begin(const QString &text, std::function<void()> cancel) = 0;
    // Work done out of total; total 0 when the total is not known.
    virtual void progress(qint64 done, qint64 total) = 0;
    // Bytes moved so far by a transfer whose size is not known ahead.
    virtual void bytesMoved(qint64 bytes) { (void)bytes; }
    virtual void end() = 0;
    // A wait starts (each one, before any event is handled in it): the
    // display may watch the input from here on.
    virtual void started() {}

    static WaitDisplay *installed();
    // Not owned; null shows nothing.
    static void install(WaitDisplay *display);
};

// What the waits started in this scope are called ("Se citesc garantiile…").
class WaitText
{
public:
    explicit WaitText(const QString &text);
    ~WaitText();
    WaitText(const WaitText &) = delete;
    WaitText &operator=(const WaitText &) = delete;
    // The text of the innermost scope, else fallback.
    static QString current(const QString &fallback);

private:
    QString m_previous;
    bool m_hadPrevious;
};

// Keys typed into this object (a filter cell) while a wait started in this
// scope runs reach it at once instead of waiting: the work restarts with
// them. The rest of the input waits as in any wait.
class WaitTypingInto
{
public:
    explicit WaitTypingInto(QObject *target);
    ~WaitTypingInto();
    WaitTypingInto(const WaitTypingInto &) = delete;
    WaitTypingInto &operator=(const WaitTypingInto &) = delete;

private:
    QObject *m_previous;
};

// One wait of the user-interface thread: the events go on being handled
// (windows paint, timers fire) but user input is held back until the
// progress window is up; it comes up after showAfterMs and stays until the
// wait ends. Only one wait runs at a time: work that would start a second
// one from inside the first (a timer) is refused by busy().
class Wait
{
public:
    explicit Wait(const QString &text);
    ~Wait();
    Wait(const Wait &) = delete;
    Wait &operator=(const Wait &) = delete;

    static bool busy() { return current() != nullptr; }
    // The innermost wait running; statements within it share its window.
    static Wait *current();
    // How long a wait goes unseen (half a second; tests shorten it).
    static int showAfterMs();
    static void setShowAfterMs(int ms);

    // Waits until the socket is readable (or writable when write is set),
    // the user cancels (unless not cancellable: after a cancel, while the
    // server is given its moment to answer), or deadlineMs (from now;
    // negative: none) passes.
    enum class Outcome { Ready, Cancelled, Expired };
    Outcome socket(int fd, bool write, qint64 deadlineMs, bool cancellable = true);
    // Handles pending events between pieces of client-side work, at most
    // every few milliseconds; false once the user cancelled.
    bool poll();
    void setProgress(qint64 done, qint64 total);
    void setBytesMoved(qint64 bytes);
    bool cancelled() const;
    // As "Anuleaza" (Escape on the input the wait holds back).
    void cancel();
    bool isShown() const { return m_shown; }
    // Where typed keys go at once during this wait (see WaitTypingInto); null: nowhere.
    QObject *typingTarget() const { return m_typingTarget.data(); }
    QString text() const { return m_text; }

private:
    void showIfDue();
    void display(); // the window shows this wait: its text, progress, cancel
    void handleEvents(bool block);

    QString m_text;
    QElapsedTimer m_started;
    QElapsedTimer m_lastPoll;
    bool m_shown = false;
    bool m_cancelled = false;
    qint64 m_done = -1;
    qint64 m_total = 0;
    qint64 m_bytes = -1;
    Wait *m_outer;
    QPointer<QObject> m_typingTarget;
};

// Bytes the system has sent (and seen acknowledged) and received on a
// connected TCP socket since it was opened; -1 where the system does not
// tell. A change means the link is moving data.
qint64 socketBytesMoved(int fd);
