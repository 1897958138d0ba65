/*
 * Drives TfrmLogin's sign-in against sandbox databases: a directory database whose m_firma rows
 * give each company's address, and two company databases holding users (emitent), the application
 * row (aplicatie_mob) and grants (aplicatie_mob_emitent). attempt fills the three edits, calls
 * Button1Click and returns the thrown Error's message, or an empty string when nothing was thrown.
 * Tests check the message and also what each outcome leaves: global dmCon fields, open datasets,
 * connection address, the password edit and the dialog result. Other tests cover the
 * remembered-login file, connection time limits through a temporary service file, and the menu
 * form switching panels. dmCon, frmLogin and frmMenuVarnok are globals created once and shared, so
 * tests re-establish the application row they need.
 */
#include "app/buttonkeys.h"
#include "app/u_frmMenuVarnok.h"
#include "data/error.h"
#include "desktop/desktop.h"
#include "signin/u_dmCon.h"
#include "signin/u_frmLogin.h"
#include "support/sandbox.h"
#include "support/silentlistener.h"

#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cerrno>

namespace {
// Expected whenever any of the three fields holds a NUL character.
const QString nulRefused = "Valoarea introdusa contine caracterul NUL (cod 0), care nu poate fi "
                           "trimis bazei de date. Stergeti-l si incercati din nou.";

// Records what the error display would show.
class RecordingDesktop : public Desktop
{
public:
    QStringList errors;
    QString roaming; // empty: the test-mode folder
    void showError(QWidget *, const QString &text) override { errors << text; }
    // Returns roaming when a test set it, otherwise the base folder, so the remembered file can be
    // moved into a temporary home.
    QString roamingDataFolder() override
    {
        return roaming.isEmpty() ? Desktop::roamingDataFolder() : roaming;
    }
};
} // namespace

// The sign-in procedure against the sandbox: directory lookup, company
// connection, user, registry and grant, and what each failure leaves behind.
class SignInTest : public QObject
{
    Q_OBJECT
    QString m_company;  // company database
    QString m_company2; // a second company
    QString m_directory;
    QString m_app;
    RecordingDesktop m_desktop;

    // Runs SQL on the first company only; the second is left as seeded.
    void company(const QString &sql) { sandbox::exec(sandbox::company(), m_company, sql); }

    // Calls Button1Click directly, so a refusal arrives as a thrown Error rather than through the
    // error display.
    QString attempt(const QString &firma, const QString &user, const QString &password)
    {
        frmLogin->Edit1->setText(firma);
        frmLogin->Edit2->setText(user);
        frmLogin->Edit3->setText(password);
        try {
            frmLogin->Button1Click();
        } catch (const Error &e) {
            return e.message();
        }
        return {};
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        Desktop::install(&m_desktop);
        // Stored upper-cased in aplicatie_mob by the seed and by every test that restores it.
        m_app = applicationTitle();
        m_company = sandbox::createCompanyDb("signin");
        m_company2 = sandbox::createCompanyDb("signin2");
        m_directory = sandbox::createDirectoryDb("signin");
        const int port = sandbox::company().port;
        // Firma Test is inactive and points at m_company, Alta Firma at m_company2, Fara TLS at
        // the plain server. The first arg fills both %1, the two-string arg then fills %2 and %3,
        // and the last fills %4.
        sandbox::exec(sandbox::directory(), m_directory,
                      QString("insert into m_firma (nume_firma, ip, port, db_name, activ, m_site) values "
                              "('Firma Test', '127.0.0.1', %1, '%2', false, false),"
                              "('Alta Firma', '127.0.0.1', %1, '%3', true, false),"
                              "('Fara TLS', '127.0.0.1', %4, 'postgres', true, false)")
                          .arg(port)
                          .arg(m_company, m_company2)
                          .arg(sandbox::plain().port));
        // Both companies get users ana and ion, but only ana is granted the application, with role
        // admin.
        for (const QString &db : {m_company, m_company2})
            sandbox::exec(sandbox::company(), db,
                          QString("insert into emitent (emitent, operator_parola) values "
                                  "('ana', 'secret'), ('ion', 'parola');"
                                  "insert into aplicatie_mob values ('%1', true, null);"
                                  "insert into aplicatie_mob_emitent values ('%1', 'ana', 'admin');")
                              .arg(m_app.toUpper()));
        dmCon = new TdmCon;
        // Only the directory is named here; company addresses come from m_firma at sign-in.
        dmCon->conQelMob->setDatabase(m_directory);
        frmLogin = new TfrmLogin;
        frmMenuVarnok = new TfrmMenuVarnok;
    }

    void cleanupTestCase()
    {
        delete frmMenuVarnok;
        delete frmLogin;
        delete dmCon;
        Desktop::install(nullptr);
    }

    void nothingIsOpenBeforeSignIn()
    {
        // A newly built TdmCon must open nothing and hold no sign-in values.
        TdmCon fresh;
        QVERIFY(!fresh.conQel->isOpen());
        QVERIFY(!fresh.conQelMob->isOpen());
        for (const QString *v : {&fresh.glNumeFirma, &fresh.glUser, &fresh.glUserPass,
                                 &fresh.glDataBase, &fresh.glUserRol})
            QVERIFY(v->isEmpty());
        QCOMPARE(fresh.GridTableViewStyleSheetDevExpress.caption, QString("DevExpress"));
    }

    // setup is SQL run on m_company before the attempt; an empty string runs nothing.
    void failuresSayWhatIsWrong_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("firma");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("message");
        const QString app = applicationTitle();
        QTest::newRow("unknown company") << "" << "Nimeni" << "ana" << "secret" << "Companie inexistenta";
        // Company names match case-sensitively, so "firma test" is not found.
        QTest::newRow("company in other case") << "" << "firma test" << "ana" << "secret"
                                               << "Companie inexistenta";
        QTest::newRow("wrong password") << "" << "Firma Test" << "ana" << "gresit"
                                        << "User, Password eronate";
        QTest::newRow("application inactive") << "update aplicatie_mob set activ = false"
                                              << "Firma Test" << "ana" << "secret"
                                              << "Aplicatia " + app + " nu este disponibila";
        QTest::newRow("application missing") << "delete from aplicatie_mob" << "Firma Test" << "ana"
                                             << "secret" << "Aplicatia " + app + " nu este disponibila";
        QTest::newRow("not granted") << "" << "Firma Test" << "ion" << "parola"
                                     << "Aplicatia " + app + " nu este disponibila pentru user-ul ion";
        // Fara TLS reaches a server without TLS; the message is the driver's.
        QTest::newRow("server refuses TLS") << "" << "Fara TLS" << "ana" << "secret"
                                            << "SSL connection is not allowed";
        // libpq would end the password at the NUL and sign in with "secret".
        QTest::newRow("password holding NUL") << "" << "Firma Test" << "ana"
                                              << QString("secret") + QChar(0) + "x" << nulRefused;
        // A NUL in the user or the company name is refused with the same message as in the
        // password.
        QTest::newRow("user holding NUL") << "" << "Firma Test" << QString("ana") + QChar(0)
                                          << "secret" << nulRefused;
        QTest::newRow("company holding NUL") << "" << QString("Firma Test") + QChar(0) << "ana"
                                             << "secret" << nulRefused;
    }
    void failuresSayWhatIsWrong()
    {
        QFETCH(QString, setup);
        QFETCH(QString, firma);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QString, message);
        // Restores an active application row first, since earlier rows delete or deactivate it.
        company(QString("update aplicatie_mob set activ = true; "
                        "insert into aplicatie_mob values ('%1', true, null) on conflict do nothing;")
                    .arg(m_app.toUpper()));
        if (!setup.isEmpty())
            company(setup);
        // Cleared so a value from an earlier successful sign-in cannot satisfy the check below.
        dmCon->glUser.clear();
        QCOMPARE(attempt(firma, user, password), message);
        QCOMPARE(dmCon->glNumeFirma, firma); // written at the start of every attempt
        QVERIFY(dmCon->glUser.isEmpty());    // the rest only after every check
        QVERIFY(!dmCon->dsEmitent->isActive());
        QVERIFY(!dmCon->dsAplicatieMob->isActive());
        QVERIFY(!frmLogin->dsQelMobil()->isActive());
        // The typed password stays after a refusal, and the pP parameter is left unbound.
        QCOMPARE(frmLogin->Edit3->text(), password);
        QCOMPARE(frmLogin->result(), int(QDialog::Rejected));
        QVERIFY(dmCon->dsEmitent->params().value("pP").isNull());
    }

    // Filled in from the service file, a missing part would sign the user
    // into a database the directory never named.
    void anIncompleteDirectoryAddressNamesTheCompany_data()
    {
        QTest::addColumn<QString>("ip");     // SQL literals
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("dbName");
        QTest::addColumn<QString>("missing"); // as the message words it
        // Numbers and quoted names are spliced into the SQL as literals.
        const QString port = QString::number(sandbox::company().port);
        const QString db = "'" + m_company2 + "'";
        QTest::newRow("ip null") << "null" << port << db << "lipseste ip";
        QTest::newRow("ip empty") << "''" << port << db << "lipseste ip";
        QTest::newRow("ip blank") << "'  '" << port << db << "lipseste ip";
        QTest::newRow("port null") << "'127.0.0.1'" << "null" << db << "lipseste port";
        QTest::newRow("port zero") << "'127.0.0.1'" << "0" << db << "lipseste port";
        QTest::newRow("db_name null") << "'127.0.0.1'" << port << "null" << "lipseste db_name";
        QTest::newRow("db_name empty") << "'127.0.0.1'" << port << "''" << "lipseste db_name";
        // When several parts are missing the message lists them all, comma-separated.
        QTest::newRow("all missing") << "null" << "null" << "null" << "lipsesc ip, port, db_name";
    }
    void anIncompleteDirectoryAddressNamesTheCompany()
    {
        QFETCH(QString, ip);
        QFETCH(QString, port);
        QFETCH(QString, dbName);
        QFETCH(QString, missing);
        // The row is replaced on each run so data rows never pile up.
        sandbox::exec(sandbox::directory(), m_directory,
                      QString("delete from m_firma where nume_firma = 'Fara Adresa';"
                              "insert into m_firma (nume_firma, ip, port, db_name, activ, m_site) "
                              "values ('Fara Adresa', %1, %2, %3, true, false)")
                          .arg(ip, port, dbName));
        // conQel is first opened on m_company, so the checks below show a refused address neither
        // closes nor re-points it.
        dmCon->conQel->setServer("127.0.0.1");
        dmCon->conQel->setPort(sandbox::company().port);
        dmCon->conQel->setDatabase(m_company);
        dmCon->conQel->open();
        // Records statements reaching m_company2; an empty list shows no query went there.
        sandbox::StatementLog log(m_company2);
        QCOMPARE(attempt("Fara Adresa", "ana", "secret"),
                 QString("Adresa bazei de date a companiei Fara Adresa este incompleta in "
                         "directorul de companii (%1). Anuntati administratorul.")
                     .arg(missing));
        // Never re-pointed, let alone connected elsewhere.
        QVERIFY(dmCon->conQel->isOpen());
        QCOMPARE(dmCon->conQel->database(), m_company);
        QCOMPARE(log.statements(), QStringList());
    }

    // A company whose first address never answers and whose second refuses:
    // both are tried within the time limit, and the clerk reads which server
    // (the company's, not the directory) and which addresses.
    void aCompanyServerThatDoesNotAnswerIsNamedWithItsAddresses()
    {
        const int port = sandbox::company().port;
        // The first address is held by this listener, so connecting to it waits out the time
        // limit.
        SilentListener listener("127.0.0.2", port);
        QVERIFY(listener.isListening());
        sandbox::exec(sandbox::directory(), m_directory,
                      QString("delete from m_firma where nume_firma = 'Tacuta';"
                              "insert into m_firma (nume_firma, ip, port, db_name, activ, m_site) "
                              "values ('Tacuta', '127.0.0.2,127.0.0.3', %1, '%2', true, false)")
                          .arg(port)
                          .arg(m_company));
        // The sandbox's services with a short time limit.
        QTemporaryDir dir;
        // PGSERVICEFILE is the libpq variable naming the service file; a copy with connect_timeout
        // lowered from 15 to 2 keeps the test short and fixes the "2" in the message.
        const QByteArray saved = qgetenv("PGSERVICEFILE");
        QFile original(QString::fromLocal8Bit(saved));
        QVERIFY(original.open(QIODevice::ReadOnly));
        QByteArray services = original.readAll();
        QVERIFY(services.contains("connect_timeout=15"));
        services.replace("connect_timeout=15", "connect_timeout=2");
        QFile shorter(dir.filePath("pg_service.conf"));
        QVERIFY(shorter.open(QIODevice::WriteOnly));
        shorter.write(services);
        shorter.close();
        qputenv("PGSERVICEFILE", shorter.fileName().toLocal8Bit());
        // Restores the variable on every exit, including a failed check that returns early.
        auto restore = qScopeGuard([&] { qputenv("PGSERVICEFILE", saved); });

        const QString message = attempt("Tacuta", "ana", "secret");
        const QStringList lines = message.split(u'\n');
        // One summary line, then one line per address in the order listed.
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines[0], QString("Serverul companiei nu a raspuns in 2 secunde la niciuna dintre "
                                   "adresele lui; conectarea a fost oprita. Verificati legatura la "
                                   "retea si incercati din nou; daca se repeta, anuntati "
                                   "administratorul bazei de date si spuneti-i mesajul de mai jos."));
        QCOMPARE(lines[1], QString("adresa 127.0.0.2, portul %1: nu a raspuns").arg(port));
        // Only the quoted host and the port are checked in the driver's text for the refusing
        // address.
        QVERIFY2(lines[2].contains("\"127.0.0.3\"") && lines[2].contains(QString::number(port)),
                 qPrintable(lines[2]));
        QVERIFY(!dmCon->conQel->isOpen());
    }

    void successRecordsWhoSignedIn()
    {
        // Ensures an active application row whatever the data-driven rows left behind.
        company(QString("insert into aplicatie_mob values ('%1', true, null) on conflict do nothing;"
                        "update aplicatie_mob set activ = true").arg(m_app.toUpper()));
        // An inactive directory row still lets the user in.
        QCOMPARE(attempt("Firma Test", "ana", "secret"), QString());
        QCOMPARE(frmLogin->result(), int(QDialog::Accepted));
        QCOMPARE(dmCon->glNumeFirma, QString("Firma Test"));
        QCOMPARE(dmCon->glUser, QString("ana"));
        QCOMPARE(dmCon->glUserPass, QString("secret"));
        QCOMPARE(dmCon->glDataBase, m_company);
        QCOMPARE(dmCon->glUserRol, QString("admin"));
        QVERIFY(dmCon->dsEmitent->params().value("pP").isNull()); // the password lives on in glUserPass only
        // A successful sign-in clears the password edit, unlike a refusal.
        QVERIFY(frmLogin->Edit3->text().isEmpty());
        QCOMPARE(frmLogin->Edit1->text(), QString("Firma Test"));
        QVERIFY(dmCon->dsAplicatieMobEmitent->isActive());
        QCOMPARE(dmCon->dsAplicatieMobEmitent->rowCount(), 1);
        QVERIFY(!dmCon->dsEmitent->isActive());
        QVERIFY(!dmCon->dsAplicatieMob->isActive());
        QCOMPARE(dmCon->conQel->server(), QString("127.0.0.1"));
        QCOMPARE(dmCon->conQel->port(), sandbox::company().port);
        QCOMPARE(dmCon->conQel->database(), m_company);

        // Another company: the connection left open is closed and re-pointed.
        QVERIFY(dmCon->conQel->isOpen());
        // Wrong password on the other company, yet the connection has already been re-pointed to
        // m_company2.
        QCOMPARE(attempt("Alta Firma", "ion", "gresit"), QString("User, Password eronate"));
        QCOMPARE(dmCon->conQel->database(), m_company2);
        QVERIFY(!dmCon->dsAplicatieMobEmitent->isActive()); // closed with the old connection
        QCOMPARE(dmCon->glDataBase, m_company);               // untouched by the failed attempt
    }

    void aWrongRolePasswordShowsTheDriverText()
    {
        // A password file giving role qel a wrong password; owner-only permissions are set because
        // libpq ignores a password file others can read.
        QTemporaryDir dir;
        QFile f(dir.filePath("pgpass"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("*:*:*:qel:nu-e-parola\n");
        f.close();
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        const QByteArray saved = qgetenv("PGPASSFILE");
        qputenv("PGPASSFILE", f.fileName().toLocal8Bit());
        // Closing the directory connection makes the next attempt reconnect and read the new
        // password file.
        dmCon->conQelMob->close();
        const QString message = attempt("Firma Test", "ana", "secret");
        // Restored before comparing, so a failing compare cannot leave later tests on the wrong
        // file.
        qputenv("PGPASSFILE", saved);
        // The server's message alone, not the password file's path after it.
        QCOMPARE(message, QString("Serverul cu lista companiilor a refuzat parola programului "
                                  "(parola rolului bazei de date, nu parola dumneavoastra). "
                                  "Anuntati administratorul bazei de date al firmei si spuneti-i "
                                  "mesajul de mai jos.\n"
                                  "password authentication failed for user \"qel\""));
    }

    void aBrokenRememberedFileIsReportedAndSigningInStillWorks()
    {
        // A JSON document cut off mid-object is written where the dialog reads its remembered
        // names.
        const QString path = frmLogin->rememberedPath();
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("\xEF\xBB\xBF{\"FDBS\":{\"Version\":16,");
        f.close();
        m_desktop.errors.clear();
        frmLogin->show();
        // Reading happens when the dialog is shown, so the single error is awaited with QTRY.
        QTRY_COMPARE(m_desktop.errors.size(), 1);
        QVERIFY2(m_desktop.errors[0].contains("position"), qPrintable(m_desktop.errors[0]));
        QVERIFY(frmLogin->isVisible());
        company(QString("insert into aplicatie_mob values ('%1', true, null) on conflict do nothing;"
                        "update aplicatie_mob set activ = true").arg(m_app.toUpper()));
        frmLogin->Edit1->clear();
        frmLogin->Edit2->clear();
        QTest::keyClicks(frmLogin->Edit1, "Firma Test");
        QTest::keyClicks(frmLogin->Edit2, "ana");
        // The sign-in must still succeed, and its save replaces the broken document.
        QCOMPARE(attempt("Firma Test", "ana", "secret"), QString());
        frmLogin->hide();
        // The next save wrote a fresh, readable document.
        LoginTable reread;
        reread.load(path);
        QCOMPARE(reread.company(), std::optional<QString>("Firma Test"));
        m_desktop.errors.clear();
    }

    // The file only spares typing two names: a folder that cannot hold it
    // is reported with the reason, the clerk signs in all the same, and the
    // names are written by the next sign-in once the folder is mended.
    void anUnwritableRememberedFileIsReportedAndTheSignInGoesOn_data()
    {
        QTest::addColumn<bool>("folderIsAFile");
        QTest::newRow("the folder is a file") << true;
        QTest::newRow("preCmd.json is a folder") << false;
    }
    void anUnwritableRememberedFileIsReportedAndTheSignInGoesOn()
    {
        QFETCH(bool, folderIsAFile);
        company(QString("insert into aplicatie_mob values ('%1', true, null) on conflict do nothing;"
                        "update aplicatie_mob set activ = true").arg(m_app.toUpper()));
        QTemporaryDir home;
        m_desktop.roaming = home.filePath("roaming");
        // On any exit the dialog is closed and the roaming folder and recorded errors are reset
        // for later tests.
        auto restore = qScopeGuard([this] {
            if (frmLogin->isVisible())
                frmLogin->reject();
            m_desktop.roaming.clear();
            m_desktop.errors.clear();
        });
        const QString path = frmLogin->rememberedPath();
        // A plain file where the roaming folder should be, or a folder at the remembered file's
        // own path: either way the file cannot be created.
        if (folderIsAFile) {
            QFile blocker(m_desktop.roaming);
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        } else {
            QVERIFY(QDir().mkpath(path));
        }

        frmLogin->show();
        QCoreApplication::processEvents(); // a folder in the file's place is not read either
        m_desktop.errors.clear();
        frmLogin->Edit1->clear();
        frmLogin->Edit2->clear();
        QTest::keyClicks(frmLogin->Edit1, "Firma Test");
        QTest::keyClicks(frmLogin->Edit2, "ana");
        frmLogin->Edit3->setText("secret");
        // A real mouse click, so the error goes to the display instead of being thrown.
        QTest::mouseClick(frmLogin->Button1, Qt::LeftButton);
        QCOMPARE(frmLogin->result(), int(QDialog::Accepted));
        QVERIFY(!frmLogin->isVisible());
        QCOMPARE(dmCon->glUser, QString("ana"));
        QCOMPARE(m_desktop.errors.size(), 1);
        // ENOTDIR when a path component is a file, EISDIR when the target is a folder;
        // qt_error_string gives the system's wording.
        const QString reason = QString("Cannot create file \"%1\". %2")
                                   .arg(QDir::toNativeSeparators(path),
                                        qt_error_string(folderIsAFile ? ENOTDIR : EISDIR));
        QCOMPARE(m_desktop.errors[0], rememberedFileNotWritten(reason));
        QVERIFY(m_desktop.errors[0].startsWith("Compania si utilizatorul nu au putut fi memorate"));
        QVERIFY(!QFileInfo(path).isFile());

        // Mended: the next sign-in writes what the clerk typed before.
        QVERIFY(folderIsAFile ? QFile::remove(m_desktop.roaming) : QDir(path).removeRecursively());
        m_desktop.errors.clear();
        frmLogin->show();
        // The company typed during the failed save is still in the edit.
        QCOMPARE(frmLogin->Edit1->text(), QString("Firma Test"));
        frmLogin->Edit3->setText("secret");
        QTest::mouseClick(frmLogin->Button1, Qt::LeftButton);
        QCOMPARE(frmLogin->result(), int(QDialog::Accepted));
        QCOMPARE(m_desktop.errors, QStringList());
        LoginTable reread;
        reread.load(path);
        QCOMPARE(reread.company(), std::optional<QString>("Firma Test"));
        QCOMPARE(reread.username(), std::optional<QString>("ana"));
    }

    void theMenuSwitchesAfterSigningInThroughTheDialog()
    {
        QVERIFY(frmMenuVarnok->PanelLogin->isVisibleTo(frmMenuVarnok));
        QVERIFY(!frmMenuVarnok->PanelMenu->isVisibleTo(frmMenuVarnok));
        frmMenuVarnok->show();
        bool typed = false;
        // mouseClick below returns only when the modal dialog closes, so this zero timer runs
        // inside the dialog's event loop and drives it.
        QTimer::singleShot(0, this, [&] {
            // Whatever fails below, the modal dialog must not stay open.
            auto close = qScopeGuard([] { if (frmLogin->isVisible()) frmLogin->reject(); });
            QTRY_VERIFY(frmLogin->isVisible());
            // The password edit has the keyboard when the dialog opens.
            QCOMPARE(frmLogin->focusWidget(), frmLogin->Edit3);
            frmLogin->Edit1->clear();
            QTest::keyClicks(frmLogin->Edit1, "Firma Test");
            frmLogin->Edit2->clear();
            QTest::keyClicks(frmLogin->Edit2, "ana");
            QTest::keyClicks(frmLogin->Edit3, "secret");
            // Return in the password edit accepts the dialog.
            QTest::keyClick(frmLogin->Edit3, Qt::Key_Return);
            typed = true;
        });
        QTest::mouseClick(frmMenuVarnok->ButtonLogin, Qt::LeftButton);
        // Set only at the lambda's end, so false means a check inside it failed.
        QVERIFY(typed);
        QVERIFY(m_desktop.errors.isEmpty());
        QVERIFY(!frmMenuVarnok->PanelLogin->isVisibleTo(frmMenuVarnok));
        QVERIFY(frmMenuVarnok->PanelMenu->isVisibleTo(frmMenuVarnok));
    }

    // From the keyboard: Enter presses the menu's "Login"; after a refused
    // password (the button clicked) the password has the keyboard, its text
    // selected, so the right one is typed over it and Enter signs in.
    void aRefusedPasswordIsTypedOverFromTheKeyboard()
    {
        // Installed so Enter on a focused button presses it; the menu's Login is pressed that way
        // below.
        ButtonKeys::install();
        TfrmMenuVarnok menu;
        menu.show();
        menu.activateWindow();
        // Key events reach the button only once the window is active.
        QVERIFY(QTest::qWaitForWindowActive(&menu));
        menu.ButtonLogin->setFocus();
        bool done = false;
        QTimer::singleShot(0, this, [&] {
            auto close = qScopeGuard([] { if (frmLogin->isVisible()) frmLogin->reject(); });
            QTRY_VERIFY(frmLogin->isVisible());
            frmLogin->Edit1->setText("Firma Test");
            frmLogin->Edit2->setText("ana");
            frmLogin->Edit3->setText("gresit");
            QTest::mouseClick(frmLogin->Button1, Qt::LeftButton);
            // Pressed by click, a refusal goes to the error display and the dialog stays open.
            QCOMPARE(m_desktop.errors, QStringList("User, Password eronate"));
            m_desktop.errors.clear();
            QCOMPARE(frmLogin->focusWidget(), frmLogin->Edit3);
            // The refused password is selected, so typing replaces it.
            QCOMPARE(frmLogin->Edit3->selectedText(), QString("gresit"));
            QTest::keyClicks(frmLogin->focusWidget(), "secret");
            QCOMPARE(frmLogin->Edit3->text(), QString("secret"));
            QTest::keyClick(frmLogin->focusWidget(), Qt::Key_Return);
            done = true;
        });
        QTest::keyClick(menu.ButtonLogin, Qt::Key_Return);
        QVERIFY(done);
        QVERIFY(m_desktop.errors.isEmpty());
        QVERIFY(menu.PanelMenu->isVisibleTo(&menu));
    }

    void closingTheDialogLeavesTheMenuSignedOut()
    {
        TfrmMenuVarnok menu;
        menu.show();
        // Rejects the dialog as soon as it appears, ending the modal loop ButtonLoginClick
        // started.
        QTimer::singleShot(0, this, [] { QTRY_VERIFY(frmLogin->isVisible()); frmLogin->reject(); });
        menu.ButtonLoginClick();
        // Closing the dialog keeps the login panel and hides the menu.
        QVERIFY(menu.PanelLogin->isVisibleTo(&menu));
        QVERIFY(!menu.PanelMenu->isVisibleTo(&menu));
    }
};

// QTEST_MAIN supplies main with a QApplication, so the forms can be built.
QTEST_MAIN(SignInTest)
#include "tst_signin.moc"
