/*
 * Lets widgets take a single local file dropped onto them and passes its path to a callback.
 * acceptFileDrops gives each target its own event filter, parented to the target so it is
 * destroyed with it. The filter accepts a drag only when it carries exactly one local file, and on
 * the drop it passes that file's path to the callback inside guarded.
 */
#include "register/filedrop.h"

#include "desktop/desktop.h"

#include <QDropEvent>
#include <QMimeData>
#include <QWidget>

namespace {
class FileDrop : public QObject
{
public:
    FileDrop(QWidget *target, std::function<void(const QString &)> dropped)
        : QObject(target), m_dropped(std::move(dropped))
    {
        target->setAcceptDrops(true);
        target->installEventFilter(this);
    }

    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
            auto *drag = static_cast<QDropEvent *>(event);
            const auto urls = drag->mimeData()->urls();
            // Any other drag is passed on to the widget, unaccepted.
            if (urls.size() == 1 && urls.first().isLocalFile()) {
                drag->acceptProposedAction();
                return true;
            }
        } else if (event->type() == QEvent::Drop) {
            auto *drop = static_cast<QDropEvent *>(event);
            // value(0) gives an empty URL, and so an empty path, when the drop carries no URL.
            const QString path = drop->mimeData()->urls().value(0).toLocalFile();
            drop->acceptProposedAction();
            guarded([&] { m_dropped(path); });
            return true;
        }
        return false;
    }

private:
    std::function<void(const QString &)> m_dropped;
};
} // namespace

void acceptFileDrops(const QList<QWidget *> &targets, std::function<void(const QString &path)> dropped)
{
    for (QWidget *w : targets)
        new FileDrop(w, dropped);
}
