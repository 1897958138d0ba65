// The program as a deployer starts it: the built build/Varnok, or with
// VARNOK_PROGRAM set (CI, after installing the package) /usr/bin/varnok.
// Command-line answers work without a display; a clerk's first minutes
// (a wrong password, signing in, Cauta) are driven inside the started
// program by the journey plugin, against the sandbox's demo company.

#include "support/sandbox.h"

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QString program()
{
    const QString installed = qEnvironmentVariable("VARNOK_PROGRAM");
    return installed.isEmpty() ? QStringLiteral(VARNOK_BUILT_PROGRAM) : installed;
}

// The caller's environment without a display and with a home of its own.
QProcessEnvironment cleanEnvironment(const QTemporaryDir &home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "QT_PLUGIN_PATH",
                             "QT_QPA_GENERIC_PLUGINS", "XDG_RUNTIME_DIR"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    return env;
}

struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

Run run(const QStringList &arguments, const QProcessEnvironment &env, int timeoutMs)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program(), arguments);
    Run r;
    if (!p.waitForStarted(10000)) {
        r.err = p.errorString();
        return r;
    }
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
    }
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    if (p.exitStatus() == QProcess::NormalExit)
        r.exitCode = p.exitCode();
    return r;
}

// "journey: key=value" lines.
QMap<QString, QString> findings(const QString &out)
{
    QMap<QString, QString> m;
    for (const QString &line : out.split(u'\n')) {
        if (!line.startsWith(QLatin1String("journey: ")))
            continue;
        const qsizetype eq = line.indexOf(u'=');
        m.insert(line.mid(9, eq - 9), line.mid(eq + 1));
    }
    return m;
}

} // namespace

class tst_program : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        qInfo("program under test: %s", qPrintable(program()));
        QVERIFY2(QFileInfo(program()).isExecutable(), qPrintable(program()));
    }

    void answersTheCommandLineWithoutADisplay_data()
    {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QStringList>("expected");
        const QStringList version{QStringLiteral("Varnok " VARNOK_VERSION "\n")};
        // What a deployer sets, and the files the program keeps for a user.
        const QStringList help{
            QStringLiteral("PGSERVICEFILE"), QStringLiteral("PGSYSCONFDIR"),
            QStringLiteral("PGPASSFILE"), QStringLiteral("VARNOK_MAX_DOCUMENT_MIB"),
            QStringLiteral("VARNOK_STATEMENT_TIMEOUT"), QStringLiteral("varnok_directory"),
            QStringLiteral("varnok_company"), QStringLiteral("/config/preCmd.json"),
            QStringLiteral("/config/VarnokLayout.json"),
            QStringLiteral("/cache/Varnok/documents")};
        QTest::newRow("--version") << "--version" << version;
        QTest::newRow("-v") << "-v" << version;
        QTest::newRow("--help") << "--help" << help;
        QTest::newRow("-h") << "-h" << help;
    }

    void answersTheCommandLineWithoutADisplay()
    {
        QFETCH(QString, argument);
        QFETCH(QStringList, expected);
        QTemporaryDir home;
        const Run r = run({argument}, cleanEnvironment(home), 30000);
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        for (const QString &text : expected)
            QVERIFY2(r.out.contains(text), qPrintable(text + u'\n' + r.out));
        // Written for people who read Romanian without diacritics.
        for (const QChar c : r.out)
            QVERIFY2(c.unicode() < 0x80, qPrintable(r.out));
    }

    void aClerkSignsInAndSeesTheDemoWarranties()
    {
        const QString count = sandbox::rows(sandbox::company(), QStringLiteral("qel1"),
            QStringLiteral("select count(*) from e_garantii left outer join view_unitati_facturate "
                           "on e_garantii.articol = view_unitati_facturate.articol inner join "
                           "articol on e_garantii.articol = articol.articol"))
                                  .value(0).value(0);
        QVERIFY(count.toInt() > 0);

        QTemporaryDir home;
        QProcessEnvironment env = cleanEnvironment(home);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("QT_PLUGIN_PATH"), QStringLiteral(VARNOK_JOURNEY_PLUGINS));
        env.insert(QStringLiteral("QT_QPA_GENERIC_PLUGINS"), QStringLiteral("varnokjourney"));
        env.insert(QStringLiteral("VARNOK_JOURNEY_ROWS"), count);
        const Run r = run({}, env, 180000);
        const QMap<QString, QString> found = findings(r.out);
        const QString log = r.out + r.err;
        qInfo().noquote() << r.out.trimmed();

        QVERIFY2(found.contains(QStringLiteral("program")),
                 qPrintable("the journey plugin did not start:\n" + log));
        // An error shown on the way fails with what it said.
        const QString unexpected =
            QStringLiteral("the program showed \"%1\" while the journey waited for %2:\n%3")
                .arg(found.value(QStringLiteral("unexpected-message")),
                     found.value(QStringLiteral("unexpected-message-while-waiting-for")), log);
        QVERIFY2(!found.contains(QStringLiteral("unexpected-message")), qPrintable(unexpected));
        // The program that ran is the one started (through bin/varnok's link
        // when installed), not some other build.
        QCOMPARE(found.value(QStringLiteral("program")), QFileInfo(program()).canonicalFilePath());
        QCOMPARE(found.value(QStringLiteral("message-title")), QStringLiteral("Varnok"));
        QCOMPARE(found.value(QStringLiteral("icon")), QStringLiteral("set"));
        QVERIFY2(!found.contains(QStringLiteral("timeout")), qPrintable(log));
        QCOMPARE(found.value(QStringLiteral("rows")), count);
        QVERIFY2(r.exitCode == 0, qPrintable(log));
        // The wrong password was refused with a message.
        QVERIFY2(!found.value(QStringLiteral("message")).isEmpty(), qPrintable(log));
    }
};

QTEST_GUILESS_MAIN(tst_program)
#include "tst_program.moc"
