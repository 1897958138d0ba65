#include "desktop/progresswindow.h"

#include "data/wait.h"
#include "desktop/desktop.h"
#include "desktop/waitinput.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QTimer>
#include <QVBoxLayout>
#include <utility>
#include <QWindow>

namespace {
QPointer<ProgressWindow> g_window;

// The data layer's waits, shown through the desktop.
class DesktopWaits : public WaitDisplay
{
public:
    void begin(const QString &text, std::function<void()> cancel) override
    {
        Desktop::instance().beginWait(text, std::move(cancel));
    }
    void progress(qint64 done, qint64 total) override
    {
        Desktop::instance().waitProgress(done, total);
    }
    void bytesMoved(qint64 bytes) override { Desktop::instance().waitBytes(bytes); }
    void end() override { Desktop::instance().endWait(); }
    void started() override { WaitInput::watch(); }
};

DesktopWaits g_waits;
const bool g_installed = [] {
    WaitDisplay::install(&g_waits);
    return true;
}();
} // namespace

ProgressWindow::ProgressWindow(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("progressWindow"));
    setWindowTitle(applicationTitle());
    // Not modal to the window system: keys typed meanwhile must reach the
    // program to be kept (a window under a modal one drops them), and the
    // window never takes the keyboard from the cell being typed into.
    // WaitInput keeps the other windows from taking input instead.
    setWindowModality(Qt::NonModal);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setWindowFlag(Qt::WindowCloseButtonHint, false);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    m_label = new QLabel(this);
    m_bar = new QProgressBar(this);
    m_bar->setRange(0, 0);
    m_bar->setTextVisible(false);
    m_detail = new QLabel(this);
    m_detail->hide();
    m_cancel = new QPushButton(QStringLiteral("Anuleaza"), this);
    m_cancel->setObjectName(QStringLiteral("cancelButton"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_label);
    layout->addWidget(m_bar);
    layout->addWidget(m_detail);
    layout->addWidget(m_cancel, 0, Qt::AlignHCenter);
    setMinimumWidth(320);
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        m_cancel->setEnabled(false);
        m_label->setText(QStringLiteral("Se anuleaza\u2026"));
        if (m_onCancel)
            m_onCancel();
    });
}

void ProgressWindow::start(const QString &text, std::function<void()> cancel)
{
    m_onCancel = std::move(cancel);
    m_label->setText(text);
    m_bar->setRange(0, 0);
    m_bar->setTextVisible(false);
    m_detail->hide();
    m_cancel->setEnabled(true);
    m_cancel->setFocusPolicy(Qt::NoFocus);
    QWidget *focus = QApplication::focusWidget();
    if (!focus)
        focus = QApplication::activeWindow();
    if (focus && focus->window() != this)
        m_focusBefore = focus;
    show();
    raise();
    g_window = this;
}

void ProgressWindow::setProgress(qint64 done, qint64 total)
{
    if (total <= 0)
        return;
    // The bar counts in thousandths: a row count may pass what an int holds.
    m_bar->setRange(0, 1000);
    m_bar->setValue(int(qBound(qint64(0), done * 1000 / total, qint64(1000))));
    m_bar->setTextVisible(true);
    m_bar->setFormat(QStringLiteral("%1 din %2").arg(done).arg(total));
}

void ProgressWindow::setBytesMoved(qint64 bytes)
{
    // Under the bar, which keeps moving to and fro: the size is not known.
    m_detail->setText(QStringLiteral("%1 MiB transferati")
                          .arg(QString::number(double(bytes) / (1 << 20), 'f', 1)
                                   .replace(u'.', u',')));
    m_detail->show();
}

QString ProgressWindow::progressText() const
{
    return m_detail->isVisible() ? m_detail->text() : QString();
}

void ProgressWindow::finish()
{
    m_onCancel = nullptr;
    // A desktop that gave this window the keyboard after all does not
    // always give it back.
    const bool hadKeyboard = windowHandle() && QGuiApplication::focusWindow() == windowHandle();
    hide();
    if (g_window == this)
        g_window = nullptr;
    const QPointer<QWidget> focus = std::exchange(m_focusBefore, nullptr);
    const auto giveBack = [focus] {
        focus->window()->activateWindow();
        focus->setFocus(Qt::ActiveWindowFocusReason);
    };
    if (focus && focus->isVisible() && hadKeyboard)
        giveBack();
    // Unless a window shown as the wait ended (its answer, a message) is
    // taking the keyboard: that is where it belongs.
    QSet<QWidget *> shownBefore;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible())
            shownBefore.insert(w);
    QTimer::singleShot(0, this, [focus, giveBack, shownBefore] {
        if (!focus || !focus->isVisible() || QApplication::activeWindow())
            return;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->isVisible() && !shownBefore.contains(w))
                return;
        giveBack();
    });
}

QString ProgressWindow::text() const
{
    return m_label->text();
}

ProgressWindow *ProgressWindow::shown()
{
    return g_window && g_window->isVisible() ? g_window.data() : nullptr;
}

void ProgressWindow::closeEvent(QCloseEvent *event)
{
    // Only the wait ends the window; closing it asks to cancel.
    event->ignore();
    if (m_cancel->isEnabled())
        m_cancel->click();
}

void ProgressWindow::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        if (m_cancel->isEnabled())
            m_cancel->click();
        return;
    }
    QDialog::keyPressEvent(event);
}
