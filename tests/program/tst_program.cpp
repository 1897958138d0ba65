// The program as a deployer starts it: the built build/Varnok, or with
// VARNOK_PROGRAM set (CI, after installing the package) /usr/bin/varnok.
// Command-line answers work without a display; a clerk's first minutes
// (a wrong password, signing in, Cauta) are driven inside the started
// program by the journey plugin, against the sandbox's demo company.

#include "support/sandbox.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Starts the program under test as a separate process and checks what it prints and how it exits.
// `program()` picks the installed path from VARNOK_PROGRAM, or the built one when that variable is
// empty or unset. `cleanEnvironment()` and `run()` start every test's process. The command-line
// tests read stdout directly, and the help test compares the variable names in --help with the
// README's table. The journey test builds libpq's service and password files from README blocks
// with the sandbox's servers, loads the journey plugin, and checks the `key=value` findings that
// `findings()` parses from stdout.
QString program()
{
    const QString installed = qEnvironmentVariable("VARNOK_PROGRAM");
    return installed.isEmpty() ? QStringLiteral(VARNOK_BUILT_PROGRAM) : installed;
}

// The caller's environment without a display and with a home of its own.
QProcessEnvironment cleanEnvironment(const QTemporaryDir &home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // These are removed so the command-line tests run with no display and no plugin from the
    // caller; the journey test inserts its own platform, plugin path and plugin key after this.
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "QT_PLUGIN_PATH",
                             "QT_QPA_GENERIC_PLUGINS", "XDG_RUNTIME_DIR"})
        env.remove(QString::fromLatin1(name));
    // Every file the program keeps for a user lands in the temporary directory; the --help rows
    // expect paths ending in /config/ and /cache/, matching these names.
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    return env;
}

// exitCode stays -1 when the process did not start, crashed or was killed, so any check for 0
// fails then.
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
    // On a failed start only err is set, to QProcess's reason, and out stays empty.
    if (!p.waitForStarted(10000)) {
        r.err = p.errorString();
        return r;
    }
    // A process still running at the limit is killed; that is not a normal exit, so exitCode stays
    // -1, but whatever it printed is still read below.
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
    // 9 is the length of "journey: ". The key ends at the first '=' and the value may contain
    // more, so "journey: rows=12" gives rows → "12". A repeated key keeps its last value.
    for (const QString &line : out.split(u'\n')) {
        if (!line.startsWith(QLatin1String("journey: ")))
            continue;
        const qsizetype eq = line.indexOf(u'=');
        m.insert(line.mid(9, eq - 9), line.mid(eq + 1));
    }
    return m;
}

// The first fenced block of the README whose first line is firstLine, without
// the fences: what a deployer copies.
QStringList readmeBlock(const QString &firstLine)
{
    // A README that cannot be opened gives an empty block, which the callers' size checks reject.
    QFile f(QStringLiteral(VARNOK_SOURCE_DIR "/README.md"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QStringList lines = QString::fromUtf8(f.readAll()).split(u'\n');
    // `i + 1 < size` keeps `lines[i + 1]` in range. The opening fence may carry a language tag.
    // The returned block includes firstLine itself and runs to the next fence, or to the end of
    // the file if none follows.
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        if (!lines[i].startsWith(QLatin1String("```")) || lines[i + 1].trimmed() != firstLine)
            continue;
        QStringList block;
        for (qsizetype j = i + 1; j < lines.size() && !lines[j].startsWith(QLatin1String("```")); ++j)
            block << lines[j];
        return block;
    }
    return {};
}

bool writeFile(const QString &path, const QStringList &lines, QFileDevice::Permissions permissions)
{
    QFile f(path);
    // The lines are joined with a trailing newline. Permissions are set only after closing, and a
    // failure to open, write or set them returns false.
    if (!f.open(QIODevice::WriteOnly) || f.write((lines.join(u'\n') + u'\n').toUtf8()) < 0)
        return false;
    f.close();
    // libpq ignores a ~/.pgpass that group or others can read, so the password file's owner-only
    // mode matters.
    return f.setPermissions(permissions);
}

// The README's service file, with the sandbox's servers and certificate in
// place of the examples.
QStringList readmeServiceFile()
{
    QStringList lines = readmeBlock(QStringLiteral("# pg_service.conf"));
    QString section;
    // section is the latest [header] seen. Every section other than [varnok_directory], and any
    // line before the first header, gets the company server.
    for (QString &line : lines) {
        if (line.startsWith(u'['))
            section = line;
        const bool directory = section == QLatin1String("[varnok_directory]");
        const sandbox::Server server = directory ? sandbox::directory() : sandbox::company();
        if (line.startsWith(QLatin1String("host=")))
            line = QStringLiteral("host=") + server.host;
        else if (line.startsWith(QLatin1String("port=")))
            line = QStringLiteral("port=%1").arg(server.port);
        else if (line.startsWith(QLatin1String("sslrootcert=")))
            line = QStringLiteral("sslrootcert=") + sandbox::folder() + QStringLiteral("/company-root.crt");
    }
    return lines;
}

// The README's password file: its directory line for the sandbox's directory,
// its company line for the host and port the demo's m_firma row gives.
QStringList readmePasswordFile(const QString &companyHost, int companyPort)
{
    // Comment lines and lines without exactly five colon-separated fields are kept as they are.
    // The database and user fields stay as the README gives them; only host, port and password are
    // replaced.
    QStringList lines = readmeBlock(QStringLiteral("# host:port:database:user:password"));
    for (QString &line : lines) {
        QStringList f = line.split(u':');
        if (line.startsWith(u'#') || f.size() != 5)
            continue;
        const bool directory = f[0] == QLatin1String("directory.example.ro");
        f[0] = directory ? sandbox::directory().host : companyHost;
        f[1] = QString::number(directory ? sandbox::directory().port : companyPort);
        f[4] = sandbox::rolePassword();
        line = f.join(u':');
    }
    return lines;
}

} // namespace

class tst_program : public QObject
{
    Q_OBJECT

private slots:
    // Stops the whole run early, naming the path, when there is no executable to start.
    void initTestCase()
    {
        qInfo("program under test: %s", qPrintable(program()));
        QVERIFY2(QFileInfo(program()).isExecutable(), qPrintable(program()));
    }

    void answersTheCommandLineWithoutADisplay_data()
    {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QStringList>("expected");
        // The version line must appear with its newline, so nothing may follow the version on that
        // line.
        const QStringList version{QStringLiteral("Varnok " VARNOK_VERSION "\n")};
        // What a deployer sets, and the files the program keeps for a user.
        const QStringList help{
            QStringLiteral("PGSERVICEFILE"), QStringLiteral("PGSYSCONFDIR"),
            QStringLiteral("PGPASSFILE"), QStringLiteral("VARNOK_MAX_DOCUMENT_MIB"),
            QStringLiteral("VARNOK_STATEMENT_TIMEOUT"), QStringLiteral("VARNOK_DOCUMENT_TYPES"),
            QStringLiteral("varnok_directory"),
            QStringLiteral("varnok_company"), QStringLiteral("/config/preCmd.json"),
            QStringLiteral("/config/VarnokLayout.json"),
            QStringLiteral("/cache/Varnok/documents")};
        QTest::newRow("--version") << "--version" << version;
        QTest::newRow("-v") << "-v" << version;
        QTest::newRow("--help") << "--help" << help;
        QTest::newRow("-h") << "-h" << help;
    }

    // Each expected text only has to occur somewhere in the output; then every character must be
    // ASCII.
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

    // What --help tells a deployer and what the README tells them are the
    // same variables and files.
    void helpAndTheReadmeNameTheSameVariablesAndFiles()
    {
        QTemporaryDir home;
        const Run r = run({QStringLiteral("--help")}, cleanEnvironment(home), 30000);
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        // Only the text between these two headings counts. A row such as "  PGSERVICEFILE  ..."
        // yields PGSERVICEFILE: two leading spaces, an uppercase name, then a space.
        const QString help = r.out.section(QStringLiteral("Variabile de mediu:"), 1)
                                 .section(QStringLiteral("Fisiere:"), 0, 0);
        QSet<QString> inHelp;
        static const QRegularExpression helpName(QStringLiteral("^  ([A-Z][A-Z0-9_]+) "),
                                                 QRegularExpression::MultilineOption);
        for (auto m = helpName.globalMatch(help); m.hasNext();)
            inHelp << m.next().captured(1);
        QFile f(QStringLiteral(VARNOK_SOURCE_DIR "/README.md"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString readme = QString::fromUtf8(f.readAll());
        QSet<QString> inReadme;
        static const QRegularExpression readmeName(QStringLiteral("^\\| `([A-Z][A-Z0-9_]+)` \\|"),
                                                   QRegularExpression::MultilineOption);
        for (auto m = readmeName.globalMatch(readme); m.hasNext();)
            inReadme << m.next().captured(1);
        // Two empty sets would compare equal, so requiring at least six names keeps a changed
        // heading or indent from passing.
        QVERIFY2(inHelp.size() >= 6, qPrintable(r.out));
        QCOMPARE(inReadme, inHelp);
        // Each file has to be named in the help output and in a README table row of its own.
        for (const char *file : {"preCmd.json", "VarnokLayout.json", "ExportGarantii.xlsx"}) {
            QVERIFY2(r.out.contains(QLatin1String(file)), file);
            QVERIFY2(readme.contains(QStringLiteral("| `%1` |").arg(QLatin1String(file))), file);
        }
    }

    void aClerkSignsInAndSeesTheDemoWarranties()
    {
        // The joins count the rows the register is expected to show; requiring more than zero
        // keeps an empty register from passing.
        const QString count = sandbox::rows(sandbox::company(), QStringLiteral("qel1"),
            QStringLiteral("select count(*) from e_garantii left outer join view_unitati_facturate "
                           "on e_garantii.articol = view_unitati_facturate.articol inner join "
                           "articol on e_garantii.articol = articol.articol"))
                                  .value(0).value(0);
        QVERIFY(count.toInt() > 0);

        // Set up as the README tells a deployer: the service file as the
        // system-wide one, the role's password in the user's ~/.pgpass.
        const QStringList firm = sandbox::rows(sandbox::directory(), QStringLiteral("qel_mob"),
            QStringLiteral("select ip, port from m_firma where nume_firma = 'Demo'")).value(0);
        // Two columns means the Demo row exists in m_firma; its ip and port go into the password
        // file's company line.
        QCOMPARE(firm.size(), 2);
        QTemporaryDir home;
        QTemporaryDir sysconf;
        const QStringList services = readmeServiceFile();
        const QStringList passwords = readmePasswordFile(firm[0], firm[1].toInt());
        // readmeBlock returns an empty list when a block is missing, so these sizes confirm that
        // both README blocks were found.
        QVERIFY2(services.size() > 10 && passwords.size() == 3,
                 "the README's service or password file block was not found");
        QVERIFY(writeFile(sysconf.filePath(QStringLiteral("pg_service.conf")), services,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                              | QFileDevice::ReadOther));
        QVERIFY(writeFile(home.filePath(QStringLiteral(".pgpass")), passwords,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        QProcessEnvironment env = cleanEnvironment(home);
        // With these unset, libpq reads pg_service.conf from PGSYSCONFDIR and .pgpass from the
        // temporary HOME, as a deployer would set them up.
        env.remove(QStringLiteral("PGSERVICEFILE"));
        env.remove(QStringLiteral("PGPASSFILE"));
        env.insert(QStringLiteral("PGSYSCONFDIR"), sysconf.path());
        // The offscreen platform gives the program real windows without a display. The plugin path
        // and the key let Qt load the journey plugin, whose `create()` accepts this key in any
        // case.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("QT_PLUGIN_PATH"), QStringLiteral(VARNOK_JOURNEY_PLUGINS));
        env.insert(QStringLiteral("QT_QPA_GENERIC_PLUGINS"), QStringLiteral("varnokjourney"));
        // The plugin finishes with 0 only when the register shows this many rows.
        env.insert(QStringLiteral("VARNOK_JOURNEY_ROWS"), count);
        // The limit is above the journey's own 120-second deadline, so a stuck step is reported as
        // a timeout finding instead of the process being killed silently.
        const Run r = run({}, env, 180000);
        const QMap<QString, QString> found = findings(r.out);
        const QString log = r.out + r.err;
        qInfo().noquote() << r.out.trimmed();

        // "program" is reported first, once the main window is visible, so its absence means the
        // plugin never ran or that window never came up.
        QVERIFY2(found.contains(QStringLiteral("program")),
                 qPrintable("the journey plugin did not start:\n" + log));
        // An error shown on the way fails with what it said.
        const QString unexpected =
            QStringLiteral("the program showed \"%1\" while the journey waited for %2:\n%3")
                .arg(found.value(QStringLiteral("unexpected-message")),
                     found.value(QStringLiteral("unexpected-message-while-waiting-for")), log);
        // This is checked before the other findings, so an unexpected error fails with the
        // program's own words rather than with a missing-row mismatch.
        QVERIFY2(!found.contains(QStringLiteral("unexpected-message")), qPrintable(unexpected));
        // The program that ran is the one started (through bin/varnok's link
        // when installed), not some other build.
        QCOMPARE(found.value(QStringLiteral("program")), QFileInfo(program()).canonicalFilePath());
        // The title comes from the box shown after the wrong password.
        QCOMPARE(found.value(QStringLiteral("message-title")), QStringLiteral("Varnok"));
        QCOMPARE(found.value(QStringLiteral("icon")), QStringLiteral("set"));
        QVERIFY2(!found.contains(QStringLiteral("timeout")), qPrintable(log));
        QCOMPARE(found.value(QStringLiteral("rows")), count);
        QVERIFY2(r.exitCode == 0, qPrintable(log));
        // The wrong password was refused with a message.
        QVERIFY2(!found.value(QStringLiteral("message")).isEmpty(), qPrintable(log));
    }
};

// The test runner itself needs no GUI; only the started program shows windows.
QTEST_GUILESS_MAIN(tst_program)
#include "tst_program.moc"
