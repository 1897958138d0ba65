/*
 * Sizes and places windows inside their screen's available area, allowing for the frame around
 * them. windowFrame gives the size of the frame, and fittingSize clamps a client size to the room
 * that is left. fitWindowToScreen centres a window, while keepOnScreen moves one that sticks out
 * back inside. keepDialogsOnScreen installs a single application-wide filter that runs
 * keepOnScreen on each dialog as it is shown.
 */
#include "desktop/screenfit.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QRect>
#include <QScreen>
#include <QWidget>

QSize windowFrame(const QWidget *window)
{
    if (window->isVisible())
        return window->frameGeometry().size() - window->geometry().size();
    // Windows' title bar and borders at any scale, near enough.
    return QSize(16, 39);
}

QSize fittingSize(const QWidget *window, QSize wanted)
{
    const QScreen *screen = window->screen();
    if (!screen)
        return wanted;
    const QSize room = screen->availableGeometry().size() - windowFrame(window);
    // The minimum size is applied last, so it wins: a window whose minimum is larger than the room
    // is left larger than the screen.
    return wanted.boundedTo(room).expandedTo(window->minimumSize());
}

void fitWindowToScreen(QWidget *window, QSize wanted)
{
    const QScreen *screen = window->screen();
    if (!screen)
        return;
    const QRect room = screen->availableGeometry();
    const QSize frame = windowFrame(window);
    const QSize client = fittingSize(window, wanted);
    window->resize(client);
    // The frame is centred: a room 1920 wide, a client 800 wide and a frame 16 wide give x = (1920
    // - 800 - 16) / 2 = 552.
    window->move(room.topLeft() + QPoint((room.width() - client.width() - frame.width()) / 2,
                                         (room.height() - client.height() - frame.height()) / 2));
}

void keepOnScreen(QWidget *window)
{
    const QScreen *screen = window->screen();
    if (!screen)
        return;
    const QRect room = screen->availableGeometry();
    const QSize frame = windowFrame(window);
    const QSize client = fittingSize(window, window->size());
    if (client != window->size())
        window->resize(client);
    // The frame's top left corner, inside the room; the title bar first
    // where the window is still larger than the room.
    const QSize outer = client + frame;
    const QPoint at = window->pos();
    // qMax comes last, so when the window is too wide the left edge stays in view. With a room
    // spanning 0..1919 and an outer width of 2000, qMin gives -80 and qMax gives 0.
    const int x = qMax(room.left(), qMin(at.x(), room.right() + 1 - outer.width()));
    const int y = qMax(room.top(), qMin(at.y(), room.bottom() + 1 - outer.height()));
    if (QPoint(x, y) != at)
        window->move(x, y);
}

namespace {
class DialogsOnScreen : public QObject
{
public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // After the dialog's own show handling, which may size it (a
        // message box fits its text then).
        if (event->type() == QEvent::ShowToParent && watched->isWidgetType()) {
            auto *w = static_cast<QWidget *>(watched);
            if (w->isWindow() && qobject_cast<QDialog *>(w))
                keepOnScreen(w);
        }
        // Returns false, so the event still reaches the dialog.
        return false;
    }
};
} // namespace

void keepDialogsOnScreen()
{
    static const QString name = QStringLiteral("dialogsOnScreen");
    // The filter is found by its object name among qApp's direct children, so calling this again
    // adds no second filter.
    if (!qApp || qApp->findChild<QObject *>(name, Qt::FindDirectChildrenOnly))
        return;
    auto *filter = new DialogsOnScreen(qApp);
    filter->setObjectName(name);
    qApp->installEventFilter(filter);
}
