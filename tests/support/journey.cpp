#include "support/journey.h"

#include "app/u_frmMenuVarnok.h"
#include "app/varnokapplication.h"
#include "data/dataset.h"
#include "data/wait.h"
#include "grid/filterheader.h"
#include "grid/gridtreeview.h"
#include "grid/gridview.h"
#include "grid/presentationmodel.h"
#include "register/u_frmArticoleCuGarantieZQ.h"
#include "register/u_frmVarnok.h"
#include "signin/u_dmCon.h"
#include "signin/u_frmLogin.h"
#include "support/sandbox.h"

#include <QApplication>
#include <QTabBar>
#include <QTabWidget>
#include <QDeadlineTimer>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <stdexcept>

namespace journey {

namespace {
QString g_db;
QStringList g_paintWarnings;
QtMessageHandler g_previousHandler = nullptr;

void recordPaintWarnings(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type != QtDebugMsg && (text.contains(QLatin1String("endPaint"))
                               || text.contains(QLatin1String("active painter"))))
        g_paintWarnings << text;
    if (g_previousHandler)
        g_previousHandler(type, context, text);
}

void require(bool condition, const char *what)
{
    if (!condition)
        throw std::runtime_error(what);
}
} // namespace

Clerk::Clerk()
{
    Desktop::install(this);
}

Clerk::~Clerk()
{
    Desktop::install(nullptr);
}

void Clerk::showError(QWidget *parent, const QString &text)
{
    errors << text;
    if (dismiss == Dismiss::Record)
        return;
    QMessageBox box(QMessageBox::Critical, applicationTitle(), text, QMessageBox::Ok, parent);
    const Dismiss how = dismiss;
    QTimer answer;
    // Tried until the box is gone: a key needs the box to be the active window.
    QObject::connect(&answer, &QTimer::timeout, &box, [&box, how] {
        if (!box.isVisible() || QApplication::activeModalWidget() != &box)
            return;
        if (!box.isActiveWindow())
            box.activateWindow();
        if (how == Dismiss::Mouse)
            QTest::mouseClick(box.button(QMessageBox::Ok), Qt::LeftButton);
        else
            QTest::keyClick(&box, Qt::Key_Return);
    });
    answer.start(20);
    box.exec();
}

QString companyDb()
{
    return g_db;
}

bool Clerk::confirm(QWidget *, const QString &text)
{
    questions << text;
    return answer;
}

QString Clerk::openFileName(QWidget *, const QString &)
{
    return fileToOpen;
}

QString Clerk::saveFileName(QWidget *, const QString &proposed, const QString &)
{
    proposedSave = proposed;
    return fileToSave;
}

QString Clerk::roamingDataFolder()
{
    return roamingFolder.isEmpty() ? m_ownRoaming.path() : roamingFolder;
}

void Clerk::openPath(const QString &path)
{
    opened << path;
    if (realOpen)
        Desktop::openPath(path);
}

QStringList Clerk::takeErrors()
{
    QStringList out;
    out.swap(errors);
    return out;
}

void Clerk::expectNoErrors()
{
    const QStringList shown = takeErrors();
    QVERIFY2(shown.isEmpty(), qPrintable(shown.join(u'\n')));
}

QString signIn(const QString &name, int warranties)
{
    QStandardPaths::setTestModeEnabled(true);
    g_db = sandbox::createCompanyDb(name);
    QFile generator(QStringLiteral(VARNOK_SOURCE_DIR "/sql/demo_data.sql"));
    require(generator.open(QIODevice::ReadOnly), "sql/demo_data.sql cannot be read");
    QString sql = QString::fromUtf8(generator.readAll());
    // psql's own commands (\set, \if) are for psql; the size is given here.
    sql.remove(QRegularExpression(QStringLiteral("^\\\\[^\n]*$"), QRegularExpression::MultilineOption));
    sql.replace(QStringLiteral(":warranties"), QString::number(warranties));
    sandbox::exec(sandbox::company(), g_db, sql);
    // The program's title comes from the test's executable name.
    exec(QStringLiteral("insert into aplicatie_mob values ('%1', true, null);"
                        "insert into aplicatie_mob_emitent values ('%1', 'demo', 'admin');")
             .arg(applicationTitle()));
    const QString directory = sandbox::createDirectoryDb(name);
    sandbox::exec(sandbox::directory(), directory,
                  QStringLiteral("insert into m_firma values ('Demo', '127.0.0.1', %1, '%2', true, false)")
                      .arg(sandbox::company().port)
                      .arg(g_db));

    createApplicationObjects();
    dmCon->conQelMob->setDatabase(directory);
    frmMenuVarnok->show();
    // The sign-in dialog is modal: it is answered from the event loop.
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, &answer, [&answer] {
        // A person's input waits while the program waits on the server.
        if (!frmLogin->isVisible() || Wait::busy())
            return;
        answer.stop();
        for (auto [edit, text] : {std::pair{frmLogin->Edit1, "Demo"}, {frmLogin->Edit2, "demo"},
                                  {frmLogin->Edit3, "demo"}}) {
            edit->clear();
            QTest::keyClicks(edit, QString::fromLatin1(text));
        }
        QTest::mouseClick(frmLogin->Button1, Qt::LeftButton);
        if (frmLogin->isVisible())
            frmLogin->reject(); // refused: the error was recorded
    });
    answer.start(10);
    QTest::mouseClick(frmMenuVarnok->ButtonLogin, Qt::LeftButton);
    if (!frmMenuVarnok->PanelMenu->isVisibleTo(frmMenuVarnok)) {
        auto *clerk = dynamic_cast<Clerk *>(&Desktop::instance());
        throw std::runtime_error("sign-in failed: "
                                 + (clerk ? clerk->errors.join(' ') : QString()).toStdString());
    }
    return g_db;
}

void openRegister()
{
    frmMenuVarnok->show();
    QTest::mouseClick(frmMenuVarnok->Button1, Qt::LeftButton);
    frmVarnok->activateWindow();
    require(QTest::qWaitForWindowActive(frmVarnok), "the register window is not active");
    click(frmVarnok->ButtonCauta);
    frmVarnok->cxGrid1->view()->setFocus();
}

QList<QStringList> rows(const QString &sql)
{
    return sandbox::rows(sandbox::company(), g_db, sql);
}

QString value(const QString &sql)
{
    const QList<QStringList> r = rows(sql);
    return r.isEmpty() || r.first().isEmpty() ? QString() : r.first().first();
}

void exec(const QString &sql)
{
    sandbox::exec(sandbox::company(), g_db, sql);
}

// A click on a window makes it the active one, as the desktop does when a
// dialog closes; the offscreen platform needs to be told. A box the program
// shows meanwhile (a message queued by the step before) takes the activation
// and, closed, leaves none: the click is made again, as a person would.
static void activate(QWidget *widget)
{
    QWidget *window = widget->window();
    QDeadlineTimer deadline(5000);
    const QDeadlineTimer patience(60000);
    while (!window->isActiveWindow() && !deadline.hasExpired()) {
        window->activateWindow();
        (void)QTest::qWaitForWindowActive(window, 250);
        // While the program works under its progress window the user waits.
        if (Wait::current() && !patience.hasExpired())
            deadline = QDeadlineTimer(5000);
    }
    if (window->isActiveWindow())
        return;
    // Say what holds the activation instead: that is what the user would see.
    auto describe = [](QWidget *w) {
        return w ? QString("%1 \"%2\"").arg(w->metaObject()->className(), w->windowTitle()) : QString("nothing");
    };
    throw std::runtime_error(QString("the window %1 did not become active; active: %2, popup: %3, modal: %4, "
                                     "visible: %5")
                                 .arg(describe(window), describe(QApplication::activeWindow()),
                                      describe(QApplication::activePopupWidget()),
                                      describe(QApplication::activeModalWidget()),
                                      window->isVisible() ? "yes" : "no")
                                 .toStdString());
}

// A widget on a tab behind another: the clerk clicks its tab first, as on
// a laptop screen, where the register shows its details as tabs.
void bringIntoSight(QWidget *widget)
{
    for (QWidget *w = widget; w && !w->isWindow(); w = w->parentWidget()) {
        auto *tabs = qobject_cast<QTabWidget *>(w->parentWidget() ? w->parentWidget()->parentWidget() : nullptr);
        const int i = tabs ? tabs->indexOf(w) : -1;
        if (i < 0 || tabs->currentIndex() == i)
            continue;
        QTabBar *bar = tabs->tabBar();
        activate(bar);
        QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(i).center());
        require(tabs->currentIndex() == i, "a click on the tab did not bring it forward");
    }
}

void click(QWidget *widget)
{
    bringIntoSight(widget);
    require(widget->isVisible(), "clicked a hidden widget");
    activate(widget);
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, widget->rect().center());
}

void clickNavigator(GridView *grid, Navigator::Button button)
{
    click(grid->navigator()->button(button));
}

static QModelIndex shownIndex(GridView *grid, int ordinal, const QString &column)
{
    PresentationModel *m = grid->presentationModel();
    const int c = grid->dataSet()->fields().indexOf(column);
    require(c >= 0, "no such column");
    return m->indexOfSourceRow(m->sourceRowAt(ordinal), c);
}

void clickCell(GridView *grid, int ordinal, const QString &column)
{
    bringIntoSight(grid);
    activate(grid);
    const QModelIndex index = shownIndex(grid, ordinal, column);
    require(index.isValid(), "no such row");
    QTreeView *view = grid->view();
    view->scrollTo(index);
    const QRect r = view->visualRect(index);
    // Left of the centre: a check box or a cell button sits at the right.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(r.left() + qMin(8, r.width() / 2), r.center().y()));
}

void typeText(const QString &text)
{
    for (const QChar c : text) {
        // Each key goes where the focus is then, as a keyboard's do: the
        // first key typed on a cell opens its editor, the next go into it.
        // A key comes through the event loop, so what a key started (a wait
        // ending, the focus handed back) has had its turn before the next.
        QWidget *w = QApplication::focusWidget();
        for (QDeadlineTimer until(100); !w && !until.hasExpired(); w = QApplication::focusWidget())
            QTest::qWait(5);
        require(w, "nothing has the focus");
        if (c.unicode() < 0x80) {
            QTest::keyClick(w, char(c.unicode()));
        } else { // a letter no key code names, as an input method delivers it
            QTest::sendKeyEvent(QTest::Press, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
            QTest::sendKeyEvent(QTest::Release, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
    }
}

void pressKey(int key, Qt::KeyboardModifiers modifiers)
{
    QWidget *w = QApplication::focusWidget();
    require(w, "nothing has the focus");
    QTest::keyClick(w, Qt::Key(key), modifiers);
}

void typeFilter(GridView *grid, const QString &column, const QString &text)
{
    const int c = grid->dataSet()->fields().indexOf(column);
    QLineEdit *editor = grid->header()->filterEditor(c);
    require(editor && editor->isVisible(), "no filter cell for the column");
    activate(editor);
    QTest::mouseClick(editor, Qt::LeftButton, Qt::NoModifier, editor->rect().center());
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    if (text.isEmpty())
        QTest::keyClick(editor, Qt::Key_Delete);
    else
        QTest::keyClicks(editor, text);
}

int currentOrdinal(GridView *grid)
{
    DataSet *ds = grid->dataSet();
    return ds->currentRow() < 0 ? -1 : grid->presentationModel()->ordinalOf(ds->currentRow());
}

int shownRows(GridView *grid)
{
    return grid->presentationModel()->presentedRowCount();
}

QString cellText(GridView *grid, int ordinal, const QString &column)
{
    return shownIndex(grid, ordinal, column).data().toString();
}

QString currentText(GridView *grid, const QString &column)
{
    const int ordinal = currentOrdinal(grid);
    return ordinal < 0 ? QString() : cellText(grid, ordinal, column);
}

int ordinalOf(GridView *grid, const QString &column, const QString &text)
{
    for (int o = 0; o < shownRows(grid); ++o)
        if (cellText(grid, o, column) == text)
            return o;
    return -1;
}

void watchPaintWarnings()
{
    g_previousHandler = qInstallMessageHandler(recordPaintWarnings);
}

QStringList takePaintWarnings()
{
    QStringList out;
    out.swap(g_paintWarnings);
    return out;
}

QObject *whenPickerShown(std::function<void()> f, bool ok)
{
    auto *poll = new QTimer(qApp);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, f, ok] {
        if (!frmArticoleCuGarantieZQ->isVisible() || Wait::busy())
            return;
        poll->stop();
        poll->deleteLater();
        f();
        if (ok && frmArticoleCuGarantieZQ->ButtonOK->isEnabled())
            QTest::mouseClick(frmArticoleCuGarantieZQ->ButtonOK, Qt::LeftButton);
        else
            frmArticoleCuGarantieZQ->reject();
    });
    poll->start(10);
    return poll;
}

} // namespace journey

// QtGui's own entry for the desktop's keys (as its platform plugins call it),
// exported by the library; the header that declares it is not installed.
class Q_GUI_EXPORT QWindowSystemInterface
{
public:
    struct AsynchronousDelivery
    {
    };
    template<typename Delivery>
    static bool handleKeyEvent(QWindow *window, QEvent::Type t, int k, Qt::KeyboardModifiers mods,
                               const QString &text = QString(), bool autorep = false,
                               ushort count = 1);
};

namespace journey {

void postKey(int key, Qt::KeyboardModifiers modifiers, const QString &text)
{
    QWindow *window = QGuiApplication::focusWindow();
    require(window != nullptr, "no window has the keyboard");
    using Q = QWindowSystemInterface;
    Q::handleKeyEvent<Q::AsynchronousDelivery>(window, QEvent::KeyPress, key, modifiers, text);
    Q::handleKeyEvent<Q::AsynchronousDelivery>(window, QEvent::KeyRelease, key, modifiers, text);
}

void postText(const QString &text)
{
    for (const QChar c : text) {
        const QChar upper = c.toUpper();
        const int key = upper.unicode() < 0x80 ? int(upper.unicode()) : int(Qt::Key_unknown);
        postKey(key, c.isUpper() ? Qt::ShiftModifier : Qt::NoModifier, QString(c));
    }
}

GridView *warranties() { return frmVarnok->cxGrid1; }
GridView *documents() { return frmVarnok->cxGrid2; }
GridView *extensions() { return frmVarnok->cxGrid3; }
GridView *extensionDocuments() { return frmVarnok->cxGrid4; }
DataSet *ds(GridView *grid) { return grid->dataSet(); }

void abandonEdits()
{
    for (GridView *g : {extensionDocuments(), extensions(), documents(), warranties()}) {
        static_cast<GridTreeView *>(g->view())->closeCurrentEditor(false);
        if (ds(g)->isEditing())
            ds(g)->cancel();
    }
}

QWidget *openEditor(GridView *grid)
{
    return grid->view()->indexWidget(grid->view()->currentIndex());
}

QString sqlText(const QString &text)
{
    return "'" + QString(text).replace("'", "''") + "'";
}

} // namespace journey
