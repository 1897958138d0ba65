// Loaded into a Varnok program started by tst_program (QT_QPA_GENERIC_PLUGINS=
// varnokjourney): drives its windows from inside its own event loop, knowing
// them only by their object names, as the program was built or installed.
// One line per finding goes to stdout ("journey: key=value"); the process
// ends with 0 once the register shows the expected rows, with 3 when a step
// waited too long, with 4 when a message box nobody expected came up (its
// title and text are reported first).

#include <QAbstractItemModel>
#include <QApplication>
#include <QDeadlineTimer>
#include <QGenericPlugin>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <cstdio>
#include <functional>
#include <vector>

namespace {

void report(const QString &key, const QString &value)
{
    std::printf("journey: %s=%s\n", qPrintable(key), value.toUtf8().constData());
    std::fflush(stdout);
}

QWidget *topLevel(const char *name)
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String(name))
            return w;
    return nullptr;
}

template<typename T> T *child(QWidget *parent, const char *name)
{
    return parent ? parent->findChild<T *>(QLatin1String(name)) : nullptr;
}

QPushButton *buttonWithText(QWidget *parent, const QString &text)
{
    if (parent)
        for (QPushButton *b : parent->findChildren<QPushButton *>())
            if (b->text() == text && b->isVisible())
                return b;
    return nullptr;
}

void click(QWidget *w)
{
    w->window()->activateWindow();
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center());
}

void type(QLineEdit *edit, const QString &text)
{
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
}

// All a message box says, on one line.
QString messageText(const QMessageBox *box)
{
    QStringList parts{box->text()};
    if (!box->informativeText().isEmpty())
        parts << box->informativeText();
    if (!box->detailedText().isEmpty())
        parts << box->detailedText();
    return parts.join(QLatin1String(" | ")).replace(u'\n', u' ');
}

// The shown warranties: the rows of the register's first grid.
int shownWarranties()
{
    auto *grid = child<QWidget>(topLevel("frmVarnok"), "cxGrid1");
    QTreeView *view = grid ? grid->findChild<QTreeView *>() : nullptr;
    return view && view->isVisible() && view->model() ? view->model()->rowCount() : -1;
}

class Journey : public QObject
{
public:
    Journey()
    {
        const QByteArray rows = qgetenv("VARNOK_JOURNEY_ROWS");
        m_expectedRows = rows.toInt();
        m_deadline = QDeadlineTimer(120 * 1000);
        build();
        connect(&m_tick, &QTimer::timeout, this, &Journey::step);
        m_tick.start(50);
    }

private:
    struct Step {
        const char *waitingFor;
        std::function<bool()> ready;
        std::function<void()> act;
        bool expectsMessage = false; // a message box is what this step waits for
    };

    void build()
    {
        // Typing reaches the data set when an edit loses the focus, which
        // only happens in the active window.
        auto modal = [](const char *name) {
            QWidget *w = QApplication::activeModalWidget();
            if (!w || w->objectName() != QLatin1String(name) || !w->isVisible())
                return false;
            if (!w->isActiveWindow()) {
                w->activateWindow();
                return false;
            }
            return true;
        };
        auto signIn = [](const QString &password) {
            QWidget *login = QApplication::activeModalWidget();
            type(child<QLineEdit>(login, "Edit1"), QStringLiteral("Demo"));
            type(child<QLineEdit>(login, "Edit2"), QStringLiteral("demo"));
            type(child<QLineEdit>(login, "Edit3"), password);
            click(child<QPushButton>(login, "Button1"));
        };
        m_steps = {
            {"the main window", [] {
                 QWidget *menu = topLevel("frmMenuVarnok");
                 return menu && menu->isVisible();
             },
             [] {
                 report(QStringLiteral("program"), QCoreApplication::applicationFilePath());
                 report(QStringLiteral("icon"),
                        QApplication::windowIcon().isNull() ? QStringLiteral("none")
                                                            : QStringLiteral("set"));
                 click(child<QPushButton>(topLevel("frmMenuVarnok"), "ButtonLogin"));
             }},
            {"the sign-in dialog", [modal] { return modal("frmLogin"); },
             [signIn] { signIn(QStringLiteral("gresita")); }},
            {"the message of a wrong password",
             [] { return qobject_cast<QMessageBox *>(QApplication::activeModalWidget()); },
             [] {
                 auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
                 report(QStringLiteral("message-title"), box->windowTitle());
                 report(QStringLiteral("message"), box->text());
                 click(box->button(QMessageBox::Ok));
             },
             true},
            {"the sign-in dialog again", [modal] { return modal("frmLogin"); },
             [signIn] { signIn(QStringLiteral("demo")); }},
            {"the menu after signing in", [] {
                 QWidget *menu = topLevel("frmMenuVarnok");
                 return !QApplication::activeModalWidget()
                     && buttonWithText(menu, QStringLiteral("Garantii"));
             },
             [] { click(buttonWithText(topLevel("frmMenuVarnok"), QStringLiteral("Garantii"))); }},
            {"the register window", [] {
                 QWidget *w = topLevel("frmVarnok");
                 return w && w->isVisible();
             },
             [] { click(buttonWithText(topLevel("frmVarnok"), QStringLiteral("Cauta"))); }},
            {"the warranties in the register", [this] {
                 return !QApplication::activeModalWidget() && shownWarranties() == m_expectedRows;
             },
             [] {
                 report(QStringLiteral("rows"), QString::number(shownWarranties()));
                 QCoreApplication::exit(0);
             }},
        };
    }

    void step()
    {
        if (m_busy || m_next >= m_steps.size())
            return;
        const Step &s = m_steps[m_next];
        // An error the program shows where none was expected: what it says
        // is the finding (waiting on would only end in a timeout).
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            box && box->isVisible() && !s.expectsMessage) {
            report(QStringLiteral("unexpected-message-while-waiting-for"),
                   QString::fromLatin1(s.waitingFor));
            report(QStringLiteral("unexpected-message-title"), box->windowTitle());
            report(QStringLiteral("unexpected-message"), messageText(box));
            QCoreApplication::exit(4);
            return;
        }
        if (!s.ready()) {
            if (m_deadline.hasExpired()) {
                report(QStringLiteral("timeout"), QString::fromLatin1(s.waitingFor));
                if (m_next == m_steps.size() - 1)
                    report(QStringLiteral("rows"), QString::number(shownWarranties()));
                QCoreApplication::exit(3);
            }
            return;
        }
        ++m_next;
        // A click may open a modal dialog, whose loop must not run inside
        // this timer's call: the timer would not fire again there.
        m_busy = true;
        QTimer::singleShot(0, this, [this, act = s.act] {
            m_busy = false;
            act();
        });
    }

    std::vector<Step> m_steps;
    size_t m_next = 0;
    bool m_busy = false;
    int m_expectedRows = 0;
    QDeadlineTimer m_deadline;
    QTimer m_tick;
};

} // namespace

class JourneyPlugin : public QGenericPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "journeyplugin.json")
public:
    QObject *create(const QString &key, const QString &) override
    {
        if (key.compare(QLatin1String("varnokjourney"), Qt::CaseInsensitive) != 0)
            return nullptr;
        return new Journey;
    }
};

#include "journeyplugin.moc"
