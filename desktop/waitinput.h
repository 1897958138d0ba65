#pragma once

#include <QKeyEvent>
#include <QObject>
#include <QPointer>
#include <deque>
#include <memory>

class QWidget;

// The input that arrives while the program waits. Nothing typed is lost
// and nothing else happens meanwhile: the windows under the progress window
// take no clicks, Escape is "Anuleaza", and every other key is kept and
// handed, in order, to whatever holds the keyboard once the wait is over
// (after any message the wait ended with), as if the program had been quick.
// Keys typed into a wait's typing target (a filter cell) reach it at once.
// The progress window itself never takes the keyboard.
class WaitInput : public QObject
{
    Q_OBJECT
public:
    // Watches the application's input from now on (once a QApplication
    // runs); null before.
    static WaitInput *watch();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit WaitInput(QObject *parent) : QObject(parent) {}
    // A key, a key release or a shortcut's first look at a key: true when
    // it is kept (or sent on) rather than delivered now.
    bool filterKey(QObject *watched, QKeyEvent *key);
    void keep(const QKeyEvent *key);
    void scheduleReplay(int ms = 0);
    void cancelWait();
    void replayOne();
    static bool goesStraightThrough(const QKeyEvent *key, QObject *receiver);

    struct Kept
    {
        std::unique_ptr<QKeyEvent> event;
        QPointer<QWidget> window; // where it was typed
        QPointer<QWidget> focus;  // what had the keyboard there
    };
    std::deque<Kept> m_kept;
    bool m_replayQueued = false;
    int m_replaying = 0;
};
