/*
 * An application-wide event filter turns a plain Return or Enter press into a click on whichever
 * enabled button has focus, except push buttons inside dialogs.
 */
#include "app/buttonkeys.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>

void ButtonKeys::install()
{
    static QPointer<ButtonKeys> installed;
    if (installed || !qApp)
        return;
    installed = new ButtonKeys(qApp);
    qApp->installEventFilter(installed);
}

bool ButtonKeys::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    const auto *key = static_cast<QKeyEvent *>(event);
    // Keypad Enter carries the keypad flag, which is masked out; any other modifier, or a key held
    // down, does nothing.
    if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
        || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier || key->isAutoRepeat())
        return false;
    auto *button = qobject_cast<QAbstractButton *>(watched);
    if (!button || button != QApplication::focusWidget() || !button->isEnabled())
        return false;
    if (qobject_cast<QPushButton *>(button) && qobject_cast<QDialog *>(button->window()))
        return false;
    button->click();
    return true;
}
