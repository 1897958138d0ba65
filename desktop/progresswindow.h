#pragma once

#include <QDialog>
#include <QPointer>
#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;

// The small modal window of a wait that lasts: what is happening, how far
// it got when that is known, and "Anuleaza". While it is up no other window
// takes input.
class ProgressWindow : public QDialog
{
    Q_OBJECT
public:
    explicit ProgressWindow(QWidget *parent = nullptr);

    void start(const QString &text, std::function<void()> cancel);
    void setProgress(qint64 done, qint64 total);
    void setBytesMoved(qint64 bytes);
    void finish();

    QString text() const;
    // The bytes moved as shown ("12,5 MiB transferati"); empty when not shown.
    QString progressText() const;
    QPushButton *cancelButton() const { return m_cancel; }

    // The window of the wait in progress, else null.
    static ProgressWindow *shown();
    // What had the keyboard when the window came up: keys typed meanwhile
    // are meant for it, and it has the keyboard again afterwards.
    QWidget *focusBefore() const { return m_focusBefore.data(); }

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QLabel *m_label;
    QProgressBar *m_bar;
    QLabel *m_detail;
    QPushButton *m_cancel;
    std::function<void()> m_onCancel;
    QPointer<QWidget> m_focusBefore;
};
