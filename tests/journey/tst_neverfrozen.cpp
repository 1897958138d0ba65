/*
 * Drives the register through its real window against a sandbox database and checks that every
 * wait on the server shows a progress window, keeps the event loop running and can be cancelled.
 * Frozen finds the program's own server process with programBackend and stops it with SIGSTOP, so
 * the program's statements hang instead of failing. Canceller polls every 20 ms for the progress
 * window, checks that a click on another window is swallowed, then presses "Anuleaza", while its
 * tick timer counts how often the event loop ran. Each test declares Frozen before Canceller in an
 * inner block, so the canceller goes first and the server resumes when the block ends. All tests
 * share one register opened in initTestCase, and cleanup undoes what a test changed before the
 * next one runs.
 */
#include "app/u_frmMenuVarnok.h"
#include "app/varnokapplication.h"
#include "data/connection.h"
#include "data/dataset.h"
#include "data/error.h"
#include "data/wait.h"
#include "desktop/progresswindow.h"
#include "grid/gridview.h"
#include "register/u_frmVarnok.h"
#include "register/warrantydatasets.h"
#include "signin/u_dmCon.h"
#include "support/journey.h"
#include "support/sandbox.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QElapsedTimer>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <functional>
#include <memory>

using namespace journey;

namespace {
// Answers the save dialog too.
class SavingClerk : public Clerk
{
public:
    // Returned as the chosen file name; it stays empty until a test sets it.
    QString saveAs;
    QString saveFileName(QWidget *, const QString &, const QString &) override { return saveAs; }
};

// The program's own session on the company database, seen from another one.
int programBackend()
{
    // The query runs on the test's own session, so pg_backend_pid() leaves that session out and
    // only the program's client sessions on this database remain.
    const QList<QStringList> r =
        rows("select pid from pg_stat_activity where datname = current_database() "
             "and pid <> pg_backend_pid() and backend_type = 'client backend'");
    // More or fewer than one session would make the process to freeze ambiguous, so the test stops
    // here.
    if (r.size() != 1)
        throw std::runtime_error("expected one session of the program, found "
                                 + std::to_string(r.size()));
    return r.first().first().toInt();
}

// Presses "Anuleaza" once the progress window is up, as a person would;
// meanwhile counts how often a timer of its own fired.
struct Canceller
{
    // Counts event-loop turns: at 20 ms a tick, 15 ticks mean the loop ran for about 300 ms while
    // the program waited.
    QTimer tick;
    int ticks = 0;
    QTimer watch;
    QString shownText;
    bool inputBlocked = false;
    QElapsedTimer pressed;
    QPushButton probe{QStringLiteral("probe")};
    bool probeClicked = false;

    Canceller()
    {
        QObject::connect(&probe, &QPushButton::clicked, [this] { probeClicked = true; });
        probe.show();
        QObject::connect(&tick, &QTimer::timeout, [this] { ++ticks; });
        tick.start(20);
        QObject::connect(&watch, &QTimer::timeout, [this] {
            ProgressWindow *w = ProgressWindow::shown();
            // Acts only once: after the first press, pressed is valid and later timeouts return at
            // once.
            if (!w || pressed.isValid())
                return;
            shownText = w->text();
            // A click on another window does nothing while the window is up.
            QTest::mouseClick(&probe, Qt::LeftButton);
            inputBlocked = !probeClicked;
            pressed.start();
            QTest::mouseClick(w->cancelButton(), Qt::LeftButton);
        });
        watch.start(20);
    }
};

// SIGSTOP on the server process of a session; resumed however the test ends.
struct Frozen
{
    int pid;
    explicit Frozen(int p) : pid(p) { ::kill(pid, SIGSTOP); }
    ~Frozen() { resume(); }
    void resume()
    {
        // Zeroing pid makes resume idempotent, so the destructor after an explicit resume sends
        // nothing; kill with pid 0 would signal the whole process group.
        if (pid)
            ::kill(pid, SIGCONT);
        pid = 0;
    }
};

// Each statement counts at most once, however often the text occurs in it.
int countMatching(const QStringList &statements, const QString &text)
{
    int n = 0;
    for (const QString &s : statements)
        n += s.contains(text) ? 1 : 0;
    return n;
}
} // namespace

// Every wait on the server (or on a long piece of work) is painted, bounded
// and can be abandoned: driven through the shown window against the sandbox.
class NeverFrozenTest : public QObject
{
    Q_OBJECT
    SavingClerk m_clerk;
    QString m_db;

private slots:
    void initTestCase()
    {
        // The database name is kept for the StatementLog sessions of later tests.
        m_db = signIn("neverfrozen", 1500);
        openRegister();
        QVERIFY(shownRows(warranties()) > 1000);
        m_clerk.expectNoErrors();
    }

    void cleanupTestCase()
    {
        destroyApplicationObjects();
    }

    void cleanup()
    {
        // Tests lower the window delay (100 ms, 0 ms) or set a statement timeout, and may leave a
        // row in edit; all of this is put back so the next test starts from browse.
        Wait::setShowAfterMs(500);
        dmCon->conQel->setStatementTimeout(0);
        for (GridView *g : {documents(), warranties()})
            if (ds(g)->isEditing())
                ds(g)->cancel();
        m_clerk.errors.clear();
    }

    void searchOnAFrozenServerIsCancelled()
    {
        // Clicking a cell and pressing Escape leaves that row current without editing it.
        clickCell(warranties(), 7, "client_telefon");
        pressKey(Qt::Key_Escape);
        const int count = ds(warranties())->rows().count();
        const QString current = currentText(warranties(), "articol");
        const int docs = ds(documents())->rows().count();
        {
            // Frozen is declared before Canceller, so it is destroyed after it: the server resumes
            // only once the checks in the block are done.
            Frozen frozen(programBackend());
            Canceller canceller;
            click(frmVarnok->ButtonCauta);
            QVERIFY(canceller.pressed.isValid());
            QVERIFY2(canceller.pressed.elapsed() < 3000,
                     qPrintable(QString::number(canceller.pressed.elapsed())));
            QCOMPARE(canceller.shownText, QString("Se citesc garantiile\u2026"));
            QVERIFY(canceller.inputBlocked);
            // Fifteen ticks at 20 ms mean the event loop kept turning for at least about 300 ms
            // during the frozen wait.
            QVERIFY2(canceller.ticks >= 15, qPrintable(QString::number(canceller.ticks)));
            QVERIFY(!ProgressWindow::shown());
            // The grids as they were, and nothing to read about it.
            m_clerk.expectNoErrors();
            QCOMPARE(ds(warranties())->rows().count(), count);
            QCOMPARE(currentText(warranties(), "articol"), current);
            QCOMPARE(ds(documents())->rows().count(), docs);
        }
        // Resumed: the next search works.
        exec("insert into e_garantii (articol) select articol from articol a where not exists "
             "(select 1 from e_garantii g where g.articol = a.articol) order by 1 limit 1");
        click(frmVarnok->ButtonCauta);
        m_clerk.expectNoErrors();
        QCOMPARE(ds(warranties())->rows().count(), count + 1);
    }

    void aPostOnAFrozenServerIsCancelledAndKeepsTheTypedRow()
    {
        const int ordinal = 4;
        clickCell(warranties(), ordinal, "client_telefon");
        const QString articol = currentText(warranties(), "articol");
        // Ctrl+A selects the cell's text, so the typed number replaces it.
        pressKey(Qt::Key_A, Qt::ControlModifier);
        typeText("0744 123 456");
        pressKey(Qt::Key_Return);
        // Return ends the cell edit, but the row stays in Edit until it is posted.
        QCOMPARE(ds(warranties())->state(), DataSet::State::Edit);
        {
            Frozen frozen(programBackend());
            Canceller canceller;
            clickNavigator(warranties(), Navigator::Post);
            QVERIFY(canceller.pressed.isValid());
            QVERIFY(canceller.pressed.elapsed() < 3000);
            QCOMPARE(canceller.shownText, QString("Se salveaza\u2026"));
            QVERIFY(canceller.ticks >= 15);
            QCOMPARE(m_clerk.takeErrors(),
                     QStringList("Modificarea nu a fost salvata: salvarea a fost anulata."));
            QCOMPARE(ds(warranties())->state(), DataSet::State::Edit);
            QCOMPARE(ds(warranties())->value("client_telefon"), Value("0744 123 456"));
        }
        // After the block the server runs again; the cancelled post must not have reached the
        // table.
        QVERIFY(value("select client_telefon from e_garantii where articol = " + sqlText(articol))
                != "0744 123 456");
        // Resumed: posting again saves it.
        clickNavigator(warranties(), Navigator::Post);
        m_clerk.expectNoErrors();
        QCOMPARE(ds(warranties())->state(), DataSet::State::Browse);
        QCOMPARE(value("select client_telefon from e_garantii where articol = " + sqlText(articol)),
                 QString("0744 123 456"));
    }

    // Keys typed while the program waits on a stalled server are kept and
    // reach their cells once it answers: an extension added with Insert,
    // then Tab, "C9" and Ctrl+S typed at once, the server frozen meanwhile
    // (whether Insert itself waits or the save does).
    void keysTypedWhileTheServerStallsReachTheirCells()
    {
        GridView *ext = frmVarnok->cxGrid3;
        clickCell(warranties(), 6, "client_telefon");
        pressKey(Qt::Key_Escape);
        const QString articol = currentText(warranties(), "articol");
        const int before = value("select count(*) from e_garantii_ext where articol = " + sqlText(articol)).toInt();
        // Two Ctrl+Tab presses move the focus on to the extension grid.
        pressKey(Qt::Key_Tab, Qt::ControlModifier);
        pressKey(Qt::Key_Tab, Qt::ControlModifier);
        QVERIFY(ext->view()->hasFocus());
        // A 100 ms delay makes the window show well within the 1500 ms the server stays frozen.
        Wait::setShowAfterMs(100);
        int keptWhileWaiting = 0;
        {
            Frozen frozen(programBackend());
            QElapsedTimer since;
            since.start();
            QTimer typing;
            int step = 0;
            // The timer fires inside the wait that Insert starts: step 0 posts Tab, "C9" and
            // Ctrl+S into the queue at once; after 1500 ms step 1 records whether a wait is still
            // busy and resumes the server.
            QObject::connect(&typing, &QTimer::timeout, [&] {
                if (step == 0) {
                    // As a clerk types, not minding the window.
                    postKey(Qt::Key_Tab);
                    postText("C9");
                    postKey(Qt::Key_S, Qt::ControlModifier);
                    step = 1;
                } else if (step == 1 && since.elapsed() > 1500) {
                    keptWhileWaiting = Wait::busy() ? 1 : 0;
                    frozen.resume();
                    step = 2;
                }
            });
            typing.start(20);
            // The timer is started before Insert, so it is already running if Insert itself blocks
            // on the frozen server.
            pressKey(Qt::Key_Insert);
            QTRY_COMPARE_WITH_TIMEOUT(step, 2, 10000);
            // The extension leaves editing only once the queued Ctrl+S has posted the row.
            QTRY_VERIFY_WITH_TIMEOUT(!ds(ext)->isEditing(), 10000);
        }
        QVERIFY(keptWhileWaiting);
        m_clerk.expectNoErrors();
        QCOMPARE(value("select count(*) from e_garantii_ext where articol = " + sqlText(articol)).toInt(), before + 1);
        // string_agg gives "C9" for exactly one matching row; a second copy would give "C9,C9".
        QCOMPARE(value("select string_agg(nr_garantie_ext, ',') from e_garantii_ext where articol = "
                       + sqlText(articol) + " and nr_garantie_ext = 'C9'"),
                 QString("C9"));
        QCOMPARE(currentText(ext, "nr_garantie_ext"), QString("C9"));
    }

    // A commit whose answer never came: the document is looked for before
    // it is posted again, and is on the server once.
    void aDocumentWhoseCommitWentUnansweredIsNotInsertedTwice()
    {
        // The deferred constraint trigger runs at commit and loops for 3 s, ignoring
        // query_canceled, so the commit stays slow even after a cancel reaches it.
        exec("create function slow_commit() returns trigger language plpgsql as $$ "
             "declare t timestamptz := clock_timestamp(); begin "
             "while clock_timestamp() < t + interval '3 s' loop "
             "begin perform pg_sleep(0.1); exception when query_canceled then null; end; "
             "end loop; return null; end $$; "
             "create constraint trigger slow_commit after insert on e_garantii_doc "
             "deferrable initially deferred for each row execute function slow_commit();");
        bool dropped = false;
        auto dropTrigger = [&dropped] {
            // std::exchange makes the drop run once, whether it is called directly or by the scope
            // guard.
            if (std::exchange(dropped, true))
                return;
            // Waits until no other session is running a commit, so the drop does not run while the
            // program's commit is still active.
            QTRY_VERIFY_WITH_TIMEOUT(
                value("select count(*) from pg_stat_activity where datname = current_database() "
                      "and query ilike '%commit%' and state = 'active' and pid <> pg_backend_pid()")
                    == "0",
                20000);
            exec("drop trigger slow_commit on e_garantii_doc; drop function slow_commit();");
        };
        // The guard also drops the trigger when a failed check returns early.
        auto always = qScopeGuard([&dropTrigger] { dropTrigger(); });
        clickCell(warranties(), 10, "client_telefon");
        pressKey(Qt::Key_Escape);
        const QString articol = currentText(warranties(), "articol");
        DataSet *docs = ds(documents());
        clickNavigator(documents(), Navigator::Insert);
        docs->setValue("nume_doc", Value("factura unica"));
        docs->setValue("extensie_doc", Value("pdf"));
        docs->setValue("continut_doc", Value(QByteArray("%PDF-1.4 once")));
        const QString count = "select count(*) from e_garantii_doc where articol = "
            + sqlText(articol) + " and nume_doc = 'factura unica'";
        {
            Canceller canceller;
            clickNavigator(documents(), Navigator::Post);
            QVERIFY(canceller.pressed.isValid());
            QVERIFY(canceller.pressed.elapsed() < 3000);
        }
        // The commit was cancelled after being sent, so exactly one message must say its outcome
        // is unknown.
        const QStringList errors = m_clerk.takeErrors();
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors.first().contains("nu se stie daca modificarea a fost salvata"),
                 qPrintable(errors.first()));
        QCOMPARE(docs->state(), DataSet::State::Insert);
        QCOMPARE(docs->value("nume_doc"), Value("factura unica"));
        // The server settles the commit it was given: usually it finishes
        // it, but a cancel that lands before the trigger runs rolls it back.
        // Either way the next post leaves exactly one row.
        dropTrigger();
        const QString committed = value(count);
        // The commit either finished (1) or was rolled back by the cancel (0); any other count is
        // a failure.
        QVERIFY2(committed == "0" || committed == "1", qPrintable(committed));
        sandbox::StatementLog log(m_db);
        clickNavigator(documents(), Navigator::Post);
        m_clerk.expectNoErrors();
        QCOMPARE(docs->state(), DataSet::State::Browse);
        QCOMPARE(value(count), QString("1"));
        // The log starts after the trigger is dropped: if the row already landed, the next post
        // finds it and inserts nothing; otherwise it inserts exactly once.
        QCOMPARE(countMatching(log.statements(), "insert into e_garantii_doc"), committed == "1" ? 0 : 1);
        QCOMPARE(docs->value("nume_doc"), Value("factura unica"));
    }

    void aStatementPastItsDeadlineIsStopped()
    {
        Connection *con = dmCon->conQel;
        // A 1000 ms deadline against a 30 s sleep: the connection must interrupt it itself.
        con->setStatementTimeout(1000);
        QElapsedTimer t;
        t.start();
        try {
            con->query("select pg_sleep(30)", {});
            QFAIL("the statement was not stopped");
        } catch (const Error &e) {
            QCOMPARE(e.interrupted(), Error::Interrupted::ByDeadline);
            QCOMPARE(e.message(), QString("Serverul nu a raspuns in 1 secunde; operatia a fost "
                                          "oprita, iar legatura cu serverul se reface la "
                                          "urmatoarea operatie."));
        }
        QVERIFY2(t.elapsed() < 10000, qPrintable(QString::number(t.elapsed())));
        // The server stopped it too, and the next statement works.
        QTRY_COMPARE_WITH_TIMEOUT(value("select count(*) from pg_stat_activity where datname = current_database() and query = "
                                        "'select pg_sleep(30)' and state = 'active'"),
                                  QString("0"), 10000);
        con->setStatementTimeout(0);
        QCOMPARE(con->query("select 41 + 1", {})->value(0, 0, FieldKind::Integer), Value(42));

        // A deployment's setting, and a clear word when it is not a number of seconds.
        qputenv(statementTimeoutVariable, "soon");
        auto unset = qScopeGuard([] { qunsetenv(statementTimeoutVariable); });
        try {
            con->query("select 1", {});
            QFAIL("an invalid deadline was taken");
        } catch (const Error &e) {
            QVERIFY2(e.message().startsWith("VARNOK_STATEMENT_TIMEOUT=\"soon\" nu este"),
                     qPrintable(e.message()));
        }
        // With the variable at "1", a 5 s sleep is stopped even though the connection's own
        // timeout was set back to 0.
        qputenv(statementTimeoutVariable, "1");
        QVERIFY_THROWS_EXCEPTION(Error, con->query("select pg_sleep(5)", {}));
    }

    // A server that accepts and never answers: one connection, and the
    // user gets out of it.
    void aConnectionAttemptToASilentServerIsAbandoned()
    {
        // The kernel completes the handshake; nobody ever says a word.
        const int silent = ::socket(AF_INET, SOCK_STREAM, 0);
        QVERIFY(silent >= 0);
        auto closeSilent = qScopeGuard([silent] { ::close(silent); });
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the kernel choose a free port; getsockname then reads which one it chose.
        QCOMPARE(::bind(silent, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
        QCOMPARE(::listen(silent, 8), 0);
        socklen_t length = sizeof address;
        QCOMPARE(::getsockname(silent, reinterpret_cast<sockaddr *>(&address), &length), 0);
        ::fcntl(silent, F_SETFL, O_NONBLOCK);
        Connection con(QStringLiteral("varnok_company"), true);
        con.setServer(QStringLiteral("127.0.0.1"));
        con.setPort(ntohs(address.sin_port));
        Canceller canceller;
        try {
            con.open();
            QFAIL("connected to a server that never answered");
        } catch (const Error &e) {
            QCOMPARE(e.interrupted(), Error::Interrupted::ByUser);
            QVERIFY(e.isQuiet());
        }
        QVERIFY(canceller.pressed.isValid());
        QVERIFY(canceller.pressed.elapsed() < 3000);
        QCOMPARE(canceller.shownText, QString("Conectare la server\u2026"));
        QVERIFY(canceller.ticks >= 15);
        QVERIFY(!con.isOpen());
        int accepted = 0;
        std::vector<int> held;
        // Each queued connection is one attempt by the program; exactly one shows that cancelling
        // did not lead to a retry.
        for (int fd; (fd = ::accept(silent, nullptr, nullptr)) >= 0;) {
            ++accepted;
            held.push_back(fd);
        }
        for (int fd : held)
            ::close(fd);
        QCOMPARE(accepted, 1);
    }

    void anExportCancelledHalfWayLeavesThePreviousFile()
    {
        // The file exists with known contents before the export, so a cancelled export must leave
        // it byte for byte.
        QTemporaryDir dir;
        const QString path = dir.filePath("ExportGarantii.xlsx");
        QFile previous(path);
        QVERIFY(previous.open(QIODevice::WriteOnly));
        previous.write("the previous export");
        previous.close();
        m_clerk.saveAs = path;
        // Cleared so the check below sees only what this export opened.
        m_clerk.opened.clear();
        // With a 0 ms delay the progress window shows at once and Canceller presses it early in
        // the export.
        Wait::setShowAfterMs(0);
        Canceller canceller;
        click(frmVarnok->Button3);
        QVERIFY(canceller.pressed.isValid());
        QCOMPARE(canceller.shownText, QString("Se scrie fisierul Excel\u2026"));
        m_clerk.expectNoErrors();
        QVERIFY(m_clerk.opened.isEmpty());
        // QDir::Hidden also lists dot-files, so a leftover temporary file next to the export would
        // appear here.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList("ExportGarantii.xlsx"));
        QVERIFY(previous.open(QIODevice::ReadOnly));
        QCOMPARE(previous.readAll(), QByteArray("the previous export"));
        QVERIFY(frmVarnok->LabelPathSaveFile->text().isEmpty());
    }

    void holdingDownReadsTheDetailsOfTheRowWhereItStops()
    {
        clickCell(warranties(), 0, "client_telefon");
        pressKey(Qt::Key_Escape);
        // Lets the details of row 0 finish loading before the statement log starts.
        QTest::qWait(300);
        sandbox::StatementLog log(m_db);
        // A held key repeats about thirty times a second.
        for (int i = 0; i < 50; ++i) {
            pressKey(Qt::Key_Down);
            QTest::qWait(30);
        }
        const QString articol = currentText(warranties(), "articol");
        QCOMPARE(currentOrdinal(warranties()), 50);
        const QString expected = value("select count(*) from e_garantii_doc where articol = "
                                       + sqlText(articol));
        // QTRY because the detail read for the row where the keys stop may follow after a short
        // delay.
        QTRY_COMPARE(ds(documents())->params().value("articol"), Value(articol));
        QCOMPARE(QString::number(ds(documents())->rows().count()), expected);
        m_clerk.expectNoErrors();
        const int reads = countMatching(log.statements(), "from e_garantii_doc where articol");
        // Between 2 and 12 reads for 50 rows passed shows that the detail reads were not made once
        // per row while the key was held.
        QVERIFY2(reads >= 2 && reads <= 12, qPrintable(QString::number(reads)));

        // After a pause a single click shows its details at once.
        QTest::qWait(300);
        clickCell(warranties(), 20, "client_telefon");
        // No QTRY here: after the pause a single click must load the details at once.
        QCOMPARE(ds(documents())->params().value("articol"), Value(currentText(warranties(), "articol")));
        m_clerk.expectNoErrors();
    }
};

int main(int argc, char **argv)
{
    // The application object is built before the test object and lives until qExec returns.
    VarnokApplication app(argc, argv);
    NeverFrozenTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_neverfrozen.moc"
