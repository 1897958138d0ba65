#pragma once

#include <QSize>

class QWidget;

// Windows no larger than the room their screen leaves (the task bar
// excluded) and never off it: a laptop at 150% has about 910 x 512 pixels.

// What the desktop adds around the window: the real frame once it is
// shown, before that a usual title bar and border.
QSize windowFrame(const QWidget *window);
// The client size, at most wanted, that fits the window's screen.
QSize fittingSize(const QWidget *window, QSize wanted);
// Sizes the window to wanted as far as its screen allows and centres it there.
void fitWindowToScreen(QWidget *window, QSize wanted);
// Shrinks a window that is larger than its screen's room and moves it back
// on that screen; a window that fits stays where it is.
void keepOnScreen(QWidget *window);
// From now on every dialog (message boxes, file dialogs, the program's own)
// is kept on its screen as it is shown. Idempotent.
void keepDialogsOnScreen();
