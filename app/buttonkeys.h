#pragma once

#include <QObject>

// Enter presses the button that has the keyboard, in every window (Qt's
// buttons answer only Space outside dialogs; a dialog keeps its own rule,
// Enter for its default button).
class ButtonKeys : public QObject
{
    Q_OBJECT
public:
    // Watches the application's keys from now on.
    static void install();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    using QObject::QObject;
};
