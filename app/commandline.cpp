/*
 * Answers --help and --version without opening any window. Every argument is scanned; if either
 * option appears, a console is attached and a bare QCoreApplication is made so that folder lookups
 * work. The version line and then the help text are printed to standard output, and 0 is returned.
 * The help text lists the libpq and program environment variables from a table, and the per-user
 * files with their real paths on this machine.
 */
#include "app/commandline.h"

#include "data/connection.h"
#include "desktop/attachedcopy.h"
#include "desktop/console.h"
#include "desktop/desktop.h"
#include "desktop/folders.h"
#include "register/documents.h"
#include "register/warrantysheet.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <QTextStream>

#include <cstring>

namespace {

// Exact match against either spelling; forms such as --help=x or -hv match neither.
bool isOption(const char *arg, const char *longName, const char *shortName)
{
    return std::strcmp(arg, longName) == 0 || std::strcmp(arg, shortName) == 0;
}

QString native(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

#ifdef Q_OS_WIN
// Shown to the user as written; the placeholders and ~ are never expanded here.
constexpr char userServiceFile[] = "%APPDATA%\\postgresql\\.pg_service.conf";
constexpr char userPasswordFile[] = "%APPDATA%\\postgresql\\pgpass.conf";
#else
constexpr char userServiceFile[] = "~/.pg_service.conf";
constexpr char userPasswordFile[] = "~/.pgpass";
#endif
#ifdef Q_OS_LINUX
// Appended right after PGSYSCONFDIR in the help text; elsewhere the empty string appends nothing.
constexpr char systemServiceFolder[] = " (pe Debian implicit\n/etc/postgresql-common)";
#else
constexpr char systemServiceFolder[] = "";
#endif

// Every variable a deployment may set; the README lists the same.
QList<std::pair<QString, QString>> environmentVariables()
{
    // A newline inside a meaning starts a continuation line, which printHelp indents under the
    // meaning column.
    return {
        {QStringLiteral("PGSERVICEFILE"),
         QStringLiteral("fisierul de servicii libpq; altfel %1,\napoi pg_service.conf din "
                        "PGSYSCONFDIR%2")
             .arg(QLatin1String(userServiceFile), QLatin1String(systemServiceFolder))},
        {QStringLiteral("PGSYSCONFDIR"),
         QStringLiteral("dosarul fisierului de servicii comun tuturor utilizatorilor")},
        {QStringLiteral("PGPASSFILE"),
         QStringLiteral("fisierul de parole libpq; altfel %1").arg(QLatin1String(userPasswordFile))},
        {QLatin1String(documentLimitVariable),
         QStringLiteral("marimea maxima a unui document atasat, in MiB (1-1023, implicit 256)")},
        {QLatin1String(documentTypesVariable),
         QStringLiteral("alte tipuri de documente care se pot deschide, ca lista de\n"
                        "extensii despartite prin virgula (de ex. doc,xls,msg)")},
        {QLatin1String(statementTimeoutVariable),
         QStringLiteral("durata maxima a unei comenzi pe server, in secunde (1-86400, implicit 60)")},
    };
}

void printHelp(QTextStream &out, const QString &program)
{
    Desktop &desktop = Desktop::instance();
    const QString roaming = QDir(desktop.roamingDataFolder()).absolutePath();
    out << "Utilizare: " << program << " [--help] [--version] [optiuni Qt, de ex. -platform]\n"
        << "\n"
        << "Registrul de garantii. Programul se conecteaza prin doua servicii libpq:\n"
        << "varnok_directory (serverul director al firmelor) si varnok_company\n"
        << "(serverul firmei; gazda, portul si baza vin din director la conectare).\n"
        << "\n"
        << "Variabile de mediu:\n";
    // Names are padded to 24 characters plus two spaces, so continuation lines get 28 spaces to
    // line up; a longer name is not cut and pushes its meaning to the right.
    for (const auto &[name, meaning] : environmentVariables())
        out << "  " << name.leftJustified(24) << "  "
            << QString(meaning).replace(u'\n', QStringLiteral("\n") + QString(28, u' ')) << '\n';
    out << "  celelalte variabile PG* ale libpq (de ex. PGSSLROOTCERT) se aplica si ele\n"
        << "\n"
        << "Fisiere:\n"
        << "  " << native(roaming + "/preCmd.json") << "\n"
        << "      ultima firma si ultimul utilizator conectat\n"
        << "  " << native(roaming + "/VarnokLayout.json") << "\n"
        << "      asezarea coloanelor din grile (ordine, latimi, grupare)\n"
        << "  " << native(openedDocumentsPath()) << "\n"
        << "      copiile documentelor deschise din registru (doar pentru acest utilizator)\n"
        << "  " << native(attachedCopiesPath()) << "\n"
        << "      copiile fisierelor atasate, pana la salvarea randului (doar pentru acest utilizator)\n"
        << "  " << native(desktop.documentsFolder()) << "\n"
        << "      dosarul propus pentru exportul in Excel (ExportGarantii.xlsx)\n";
    // Where a company's own warranty sheet is looked for, the first found.
    for (const QString &folder : QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation))
        out << "  " << native(folder + u'/' + sheetTemplateName()) << "\n";
    // One caption follows all the candidate paths; with no standard locations, only the caption
    // prints.
    out << "      sablonul fisei de garantie al firmei, daca exista (primul gasit)\n";
}

} // namespace

std::optional<int> answerCommandLine(int argc, char **argv)
{
    bool help = false, version = false;
    // The loop does not stop at the first match, so --help --version prints both, version first.
    for (int i = 1; i < argc; ++i) {
        help = help || isOption(argv[i], "--help", "-h");
        version = version || isOption(argv[i], "--version", "-v");
    }
    // With neither option, the caller goes on to build the windowed application.
    if (!help && !version)
        return std::nullopt;

    attachToParentConsole();
    // No windows: the folders are named without a display.
    QCoreApplication app(argc, argv);
    // Named before printHelp asks for folders, so the paths shown are the ones a normal run uses.
    app.setApplicationName(applicationTitle());
    QTextStream out(stdout);
    if (version)
        out << applicationTitle() << ' ' << VARNOK_VERSION << '\n';
    if (help)
        printHelp(out, QString::fromLocal8Bit(argv[0]));
    // Zero even when other arguments were given alongside.
    return 0;
}
