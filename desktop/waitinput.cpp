#include "desktop/waitinput.h"

#include "data/wait.h"
#include "desktop/progresswindow.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QTimer>

// What QtTest uses to let a synthesized key reach the application's
// shortcuts first, as a typed one does; exported by QtGui.
Q_GUI_EXPORT bool qt_sendShortcutOverrideEvent(QObject *o, ulong timestamp, int k,
                                               Qt::KeyboardModifiers mods,
                                               const QString &text = QString(),
                                               bool autorep = false, ushort count = 1);

namespace {
QPointer<WaitInput> g_input;

// A wait that looks at the input (its window is up, or it lets typing
// through); other waits hold the desktop's input back unseen.
bool takesInput()
{
    const Wait *wait = Wait::current();
    return wait && (wait->isShown() || wait->typingTarget());
}

bool insideProgressWindow(QObject *o)
{
    ProgressWindow *progress = ProgressWindow::shown();
    auto *w = qobject_cast<QWidget *>(o);
    return progress && w && w->window() == progress;
}
} // namespace

WaitInput *WaitInput::watch()
{
    if (!g_input && qobject_cast<QApplication *>(QCoreApplication::instance())) {
        g_input = new WaitInput(qApp);
        qApp->installEventFilter(g_input);
    }
    return g_input;
}

bool WaitInput::goesStraightThrough(const QKeyEvent *key, QObject *receiver)
{
    // Only what edits the text of the typing target itself; Tab, Enter and
    // the like wait their turn, since they may start something else.
    const Wait *wait = Wait::current();
    if (!wait || !wait->typingTarget() || receiver != wait->typingTarget())
        return false;
    if (key->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier))
        return false;
    switch (key->key()) {
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Home:
    case Qt::Key_End:
        return true;
    default:
        return !key->text().isEmpty() && key->text().at(0).isPrint();
    }
}

bool WaitInput::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
        return filterKey(watched, static_cast<QKeyEvent *>(event));
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TabletPress:
    case QEvent::Drop:
        // Under the progress window nothing is clicked meanwhile.
        return takesInput() && !insideProgressWindow(watched);
    case QEvent::Close: {
        // The desktop's close button on a window under the progress window;
        // a popup closes as Qt closes it (it loops until it is gone).
        const auto *w = qobject_cast<QWidget *>(watched);
        return takesInput() && event->spontaneous() && w && w->isWindow()
               && w->windowType() != Qt::Popup && !insideProgressWindow(watched);
    }
    default:
        return false;
    }
}

bool WaitInput::filterKey(QObject *watched, QKeyEvent *key)
{
    Wait *wait = Wait::current();
    // A kept key being handed over, and any key while nothing waits or is kept.
    if (m_replaying > 0 && !wait)
        return false;
    if (!wait && m_kept.empty())
        return false;
    // A wait that holds the input back itself: only a key sent by the
    // program (never by the desktop) can arrive here.
    if (wait && !wait->isShown() && !wait->typingTarget())
        return false;
    if (wait && key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
        if (key->type() == QEvent::KeyPress)
            cancelWait();
        key->accept();
        return true;
    }
    // Typed into the window of the wait (where a desktop gave it the
    // keyboard after all): meant for what had the keyboard before.
    QObject *meant = watched;
    if (ProgressWindow *progress = ProgressWindow::shown(); progress && insideProgressWindow(watched))
        meant = progress->focusBefore();
    if (wait && m_kept.empty() && goesStraightThrough(key, meant)) {
        if (meant == watched)
            return false;
        std::unique_ptr<QEvent> copy(key->clone());
        QApplication::sendEvent(meant, copy.get());
        return true;
    }
    if (key->type() == QEvent::ShortcutOverride) {
        // Claimed, so that no shortcut runs now: the key itself is kept.
        key->accept();
        return true;
    }
    keep(key);
    return true;
}

void WaitInput::cancelWait()
{
    ProgressWindow *progress = ProgressWindow::shown();
    if (progress && progress->cancelButton()->isEnabled())
        progress->cancelButton()->click();
    else if (Wait *wait = Wait::current())
        wait->cancel();
}

void WaitInput::keep(const QKeyEvent *key)
{
    QWidget *focus = QApplication::focusWidget();
    if (ProgressWindow *progress = ProgressWindow::shown(); progress && insideProgressWindow(focus))
        focus = progress->focusBefore();
    if (!focus && !m_kept.empty())
        focus = m_kept.back().focus;
    QWidget *window = focus ? focus->window() : nullptr;
    m_kept.push_back({std::unique_ptr<QKeyEvent>(static_cast<QKeyEvent *>(key->clone())), window, focus});
    scheduleReplay();
}

void WaitInput::scheduleReplay(int ms)
{
    if (m_replayQueued)
        return;
    m_replayQueued = true;
    QTimer::singleShot(ms, this, &WaitInput::replayOne);
}

void WaitInput::replayOne()
{
    m_replayQueued = false;
    if (m_kept.empty())
        return;
    if (Wait::busy()) {
        scheduleReplay(20);
        return;
    }
    // A message the wait ended with is read first; the keys were typed
    // for the window under it.
    QWidget *modal = QApplication::activeModalWidget();
    const Kept &next = m_kept.front();
    if (modal && next.window && modal != next.window && !modal->isAncestorOf(next.window)) {
        scheduleReplay(50);
        return;
    }
    Kept kept = std::move(m_kept.front());
    m_kept.pop_front();
    QWidget *to = QApplication::focusWidget();
    if (!to && kept.focus)
        to = kept.focus;
    if (!to)
        to = QApplication::activeWindow();
    if (QPointer<QWidget> target = to) {
        QKeyEvent *key = kept.event.get();
        ++m_replaying;
        const bool shortcut =
            key->type() == QEvent::KeyPress
            && qt_sendShortcutOverrideEvent(to, key->timestamp(), key->key(), key->modifiers(),
                                            key->text(), key->isAutoRepeat(),
                                            ushort(key->count()));
        if (!shortcut && target)
            QApplication::sendEvent(target, key);
        --m_replaying;
    }
    if (!m_kept.empty())
        scheduleReplay();
}
