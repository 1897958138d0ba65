/*
 * Checks that signing in refuses servers posing as the company server or the directory, whatever
 * the program is told to send them. initTestCase adds two companies that point at the impostors'
 * ports, writes a password file holding the real role password and creates the sign-in objects
 * that every test shares. Each test notes where an impostor's log ends, makes the program connect,
 * then reads only what the log gained. That tells whether the impostor was reached and whether it
 * got a password or a statement. The service-file tests write a temporary pg_service.conf and swap
 * PGSERVICEFILE around the single open call.
 */
#include "data/connection.h"
#include "data/error.h"
#include "desktop/desktop.h"
#include "signin/u_dmCon.h"
#include "signin/u_frmLogin.h"
#include "support/errortext.h"
#include "support/sandbox.h"

#include <QFile>
#include <libpq-fe.h>
#include <QLineEdit>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {
class QuietDesktop : public Desktop
{
public:
    // Does nothing, so an error the program reports opens no window and waits for no answer during
    // a test.
    void showError(QWidget *, const QString &) override {}
};

// Finds the line "key=digits" in the sandbox's impostors file; a line IMPOSTOR_CA_PORT=5433 gives
// 5433. A missing file or key ends the whole run through qFatal, not just the current test.
int impostorPort(const QString &key)
{
    QFile f(sandbox::folder() + "/impostors");
    if (!f.open(QIODevice::ReadOnly))
        qFatal("no %s/impostors: run scripts/sandbox impostors", qPrintable(sandbox::folder()));
    const auto m = QRegularExpression("^" + key + "=(\\d+)$", QRegularExpression::MultilineOption)
                       .match(QString::fromLatin1(f.readAll()));
    if (!m.hasMatch())
        qFatal("%s missing from the impostors file", qPrintable(key));
    return m.captured(1).toInt();
}

// What an impostor's log gained since the object was made.
class ImpostorLog
{
public:
    // m_start is the log's size when the object is made, so lines left by earlier tests are not
    // counted.
    explicit ImpostorLog(const QString &name)
        : m_path(sandbox::folder() + "/" + name + ".log"), m_start(QFile(m_path).size())
    {
    }
    QString text() const
    {
        QFile f(m_path);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        // Skips what was already there; only connections made after construction can match.
        f.seek(m_start);
        return QString::fromUtf8(f.readAll());
    }

private:
    QString m_path;
    qint64 m_start;
};
} // namespace

// Servers posing as the company server (started by "scripts/sandbox
// impostors"), each asking for the role password in cleartext: one with a
// certificate from another authority, one with the company's own
// certificate. The role password is in the password file for both, as it
// would be for an impostor at the company's own address.
class TrustTest : public QObject
{
    Q_OBJECT
    QString m_directory;
    QTemporaryDir m_dir;
    QByteArray m_savedPassFile;
    QuietDesktop m_desktop;

    // The impostor was reached but learned nothing: no password, no statement.
    static void verifyNothingHandedTo(const ImpostorLog &log)
    {
        // Polls until the default timeout, since the impostor writes its log after the client has
        // already given up. The text is then read once and searched for every leak word, and the
        // whole text is printed on failure.
        QTRY_VERIFY2(log.text().contains("connection received"), "the impostor was never reached");
        const QString text = log.text();
        for (const char *leak : {"authenticated", "authorized", "password authentication failed",
                                 "statement", "emitent"})
            QVERIFY2(!text.contains(leak), qPrintable(text));
    }

private slots:
    void initTestCase()
    {
        // Keeps QStandardPaths away from the real user's folders.
        QStandardPaths::setTestModeEnabled(true);
        Desktop::install(&m_desktop);
        m_directory = sandbox::createDirectoryDb("trust");
        sandbox::exec(sandbox::directory(), m_directory,
                      QString("insert into m_firma (nume_firma, ip, port, db_name, activ, m_site) values "
                              "('Alta Autoritate', '127.0.0.1', %1, 'qel1', true, false),"
                              "('Parola In Clar', '127.0.0.1', %2, 'qel1', true, false)")
                          .arg(impostorPort("IMPOSTOR_CA_PORT"))
                          .arg(impostorPort("IMPOSTOR_PW_PORT")));
        QFile pass(m_dir.filePath("pgpass"));
        QVERIFY(pass.open(QIODevice::WriteOnly));
        pass.write(QString("127.0.0.1:*:*:qel:%1\n").arg(sandbox::rolePassword()).toUtf8());
        pass.close();
        // libpq ignores a password file that others can read, so the file is made owner-only.
        pass.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        // Restored in cleanupTestCase.
        m_savedPassFile = qgetenv("PGPASSFILE");
        qputenv("PGPASSFILE", pass.fileName().toLocal8Bit());
        dmCon = new TdmCon;
        // The directory connection must point at this test's directory before the login form uses
        // it.
        dmCon->conQelMob->setDatabase(m_directory);
        frmLogin = new TfrmLogin;
    }

    void cleanupTestCase()
    {
        delete frmLogin;
        delete dmCon;
        // Puts back the caller's password file setting, even when it was unset.
        qputenv("PGPASSFILE", m_savedPassFile);
        Desktop::install(nullptr);
    }

    // The clerk is told in Romanian what happened and whom to call; the
    // client library's line follows for whoever is called.
    void signingInAtAnImpostorIsRefused_data()
    {
        QTest::addColumn<QString>("company");
        QTest::addColumn<QString>("impostor");
        QTest::addColumn<QString>("sentence");
        QTest::addColumn<QString>("line");
        QTest::newRow("certificate from another authority")
            << "Alta Autoritate" << "impostor-ca"
            << "Programul nu s-a conectat la serverul companiei, deoarece certificatul serverului "
               "nu a putut fi verificat: se poate ca la adresa lui sa raspunda alt server. Nu s-a "
               "trimis nicio parola. Anuntati administratorul bazei de date al firmei si "
               "spuneti-i mesajul de mai jos."
            << QString("connection to server at \"127.0.0.1\", port %1 failed: SSL error: "
                       "certificate verify failed")
                   .arg(impostorPort("IMPOSTOR_CA_PORT"));
        QTest::newRow("asks for the password in cleartext")
            << "Parola In Clar" << "impostor-pw"
            << "Programul nu s-a conectat la serverul companiei, deoarece serverul nu poate "
               "dovedi prin autentificarea SCRAM ca este serverul adevarat; parola nu i-a fost "
               "trimisa. Anuntati administratorul bazei de date al firmei si spuneti-i mesajul "
               "de mai jos. Serverul trebuie trecut pe autentificarea SCRAM sau, daca firma "
               "accepta riscul, configurarea conexiunii trebuie sa spuna channel_binding=disable."
            << QString("connection to server at \"127.0.0.1\", port %1 failed: channel binding "
                       "required but not supported by server's authentication request")
                   .arg(impostorPort("IMPOSTOR_PW_PORT"));
    }
    void signingInAtAnImpostorIsRefused()
    {
        QFETCH(QString, company);
        QFETCH(QString, impostor);
        QFETCH(QString, sentence);
        QFETCH(QString, line);
        ImpostorLog log(impostor);
        frmLogin->Edit1->setText(company);
        frmLogin->Edit2->setText("ana");
        frmLogin->Edit3->setText("parola-lui-ana");
        // The expected text is the Romanian sentence for the clerk, a newline, then libpq's own
        // line with the impostor's port, for example "...port 5433 failed: SSL error: certificate
        // verify failed".
        QCOMPARE(messageOf([] { frmLogin->Button1Click(); }), sentence + "\n" + line);
        // A refused sign-in leaves the company connection closed and no user recorded.
        QVERIFY(!dmCon->conQel->isOpen());
        QVERIFY(dmCon->glUser.isEmpty());
        verifyNothingHandedTo(log);
    }

    // The directory's service as the sandbox (and the README) sets it up:
    // verified TLS and SCRAM bound to it. The sandbox's own directory is
    // reached that way; an impostor at its address learns nothing, even one
    // holding a certificate the service trusts.
    void theDirectoryIsReachedOnlyWithVerifiedTlsAndScram()
    {
        dmCon->conQelMob->open();
        // Confirms that the sandbox's real directory is reached over TLS with the settings the
        // section holds.
        QVERIFY(PQsslInUse(dmCon->conQelMob->handleForTests()));

        QString section;
        {
            QFile f(sandbox::folder() + "/pg_service.conf");
            QVERIFY(f.open(QIODevice::ReadOnly));
            const QString all = QString::fromUtf8(f.readAll());
            const qsizetype at = all.indexOf("[varnok_directory]");
            QVERIFY(at >= 0);
            // Keeps the text from the section's header up to the next line starting with "[", so
            // settings of other services are not copied.
            section = all.mid(at).section("\n[", 0, 0);
        }
        QVERIFY2(section.contains("sslmode=verify-full") && section.contains("channel_binding=require"),
                 qPrintable(section));
        for (const char *impostor : {"impostor-pw", "impostor-ca"}) {
            const int port = impostorPort(QString(impostor) == "impostor-ca" ? "IMPOSTOR_CA_PORT"
                                                                              : "IMPOSTOR_PW_PORT");
            QString probe = section;
            // Only the name, port and database change, so the probe keeps the real section's
            // sslmode and channel_binding.
            probe.replace("[varnok_directory]", "[probe]");
            // The leading newline limits the match to a key at the start of a line.
            probe.replace(QRegularExpression("\nport=\\d+"), QString("\nport=%1").arg(port));
            probe.replace(QRegularExpression("\ndbname=\\S+"), "\ndbname=qel1");
            QFile f(m_dir.filePath("pg_service.conf"));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(probe.toUtf8());
            f.close();
            const QByteArray saved = qgetenv("PGSERVICEFILE");
            qputenv("PGSERVICEFILE", f.fileName().toLocal8Bit());
            ImpostorLog log(impostor);
            Connection con("probe", false);
            con.setRole(ServerRole::Directory);
            const QString message = messageOf([&] { con.open(); });
            // Restored before any assertion, so a failing check cannot leave later tests on the
            // probe file.
            qputenv("PGSERVICEFILE", saved);
            // The Directory role picks the message about the server with the list of companies.
            QVERIFY2(message.startsWith("Programul nu s-a conectat la serverul cu lista "
                                        "companiilor"),
                     qPrintable(message));
            verifyNothingHandedTo(log);
        }
    }

    // Whatever the service file says of verification, channel binding is
    // required unless it says otherwise; a server without SCRAM opts out there.
    void channelBindingIsRequiredUnlessTheServiceSaysOtherwise_data()
    {
        QTest::addColumn<QString>("impostor");
        QTest::addColumn<QString>("settings");
        QTest::addColumn<bool>("handsThePassword");
        // impostor-pw holds the company's own certificate, so verify-full passes against this root
        // and only channel binding stops it.
        const QString root = "sslmode=verify-full\nsslrootcert=" + sandbox::folder() + "/company-root.crt";
        QTest::newRow("verified, binding not mentioned") << "impostor-pw" << root << false;
        // With require the certificate is not checked, so impostor-ca's TLS is accepted; the
        // refusal must come from channel binding.
        QTest::newRow("not verified, binding not mentioned") << "impostor-ca" << "sslmode=require" << false;
        // Without TLS there is no channel to bind, so binding as required refuses the connection.
        QTest::newRow("no TLS asked, binding not mentioned") << "impostor-ca" << "sslmode=disable" << false;
        // The one row where the password goes out: binding is turned off and the impostor asks for
        // it in cleartext.
        QTest::newRow("deployment opts out") << "impostor-pw" << root + "\nchannel_binding=disable" << true;
    }
    void channelBindingIsRequiredUnlessTheServiceSaysOtherwise()
    {
        QFETCH(QString, impostor);
        QFETCH(QString, settings);
        QFETCH(bool, handsThePassword);
        // Only impostor-ca maps to its own port; any other name gets the cleartext impostor's
        // port.
        const int port = impostorPort(impostor == "impostor-ca" ? "IMPOSTOR_CA_PORT" : "IMPOSTOR_PW_PORT");
        QFile f(m_dir.filePath("pg_service.conf"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QString("[probe]\nhost=127.0.0.1\nport=%1\ndbname=qel1\nuser=qel\n%2\n")
                    .arg(port)
                    .arg(settings)
                    .toUtf8());
        f.close();
        const QByteArray saved = qgetenv("PGSERVICEFILE");
        qputenv("PGSERVICEFILE", f.fileName().toLocal8Bit());
        ImpostorLog log(impostor);
        Connection con("probe", true);
        const QString message = messageOf([&] { con.open(); });
        // Restored before the checks, for the same reason as in the directory test.
        qputenv("PGSERVICEFILE", saved);
        if (handsThePassword) {
            // An empty message means open succeeded, and the impostor's log must then show that it
            // was authorized.
            QCOMPARE(message, QString());
            QTRY_VERIFY(log.text().contains("authorized"));
        } else {
            QVERIFY2(message.contains("channel binding required"), qPrintable(message));
            verifyNothingHandedTo(log);
        }
    }
};

QTEST_MAIN(TrustTest)
#include "tst_trust.moc"
