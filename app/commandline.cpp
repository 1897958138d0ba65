#include "app/commandline.h"

#include "data/connection.h"
#include "desktop/attachedcopy.h"
#include "desktop/console.h"
#include "desktop/desktop.h"
#include "desktop/folders.h"
#include "register/documents.h"

#include <QCoreApplication>
#include <QDir>
#include <QTextStream>

#include <cstring>

namespace {

bool isOption(const char *arg, const char *longName, const char *shortName)
{
    return std::strcmp(arg, longName) == 0 || std::strcmp(arg, shortName) == 0;
}

QString native(const QString &path)
{
    return QDir::toNativeSeparators(path);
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
        << "Variabile de mediu:\n"
        << "  PGSERVICEFILE             fisierul de servicii libpq; altfel "
#ifdef Q_OS_WIN
        << "%APPDATA%\\postgresql\\.pg_service.conf,\n"
#else
        << "~/.pg_service.conf,\n"
#endif
        << "                            apoi pg_service.conf din PGSYSCONFDIR"
#ifdef Q_OS_LINUX
        << " (pe Debian implicit\n                            /etc/postgresql-common)"
#endif
        << "\n"
        << "  PGSYSCONFDIR              dosarul fisierului de servicii comun tuturor utilizatorilor\n"
        << "  PGPASSFILE                fisierul de parole libpq; altfel "
#ifdef Q_OS_WIN
        << "%APPDATA%\\postgresql\\pgpass.conf\n"
#else
        << "~/.pgpass\n"
#endif
        << "  " << documentLimitVariable
        << "   marimea maxima a unui document atasat, in MiB (1-1023, implicit 256)\n"
        << "  " << statementTimeoutVariable
        << "  durata maxima a unei comenzi pe server, in secunde (1-86400, implicit 60)\n"
        << "  celelalte variabile PG* ale libpq (de ex. PGSSLROOTCERT) se aplica si ele\n"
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
}

} // namespace

std::optional<int> answerCommandLine(int argc, char **argv)
{
    bool help = false, version = false;
    for (int i = 1; i < argc; ++i) {
        help = help || isOption(argv[i], "--help", "-h");
        version = version || isOption(argv[i], "--version", "-v");
    }
    if (!help && !version)
        return std::nullopt;

    attachToParentConsole();
    // No windows: the folders are named without a display.
    QCoreApplication app(argc, argv);
    app.setApplicationName(applicationTitle());
    QTextStream out(stdout);
    if (version)
        out << applicationTitle() << ' ' << VARNOK_VERSION << '\n';
    if (help)
        printHelp(out, QString::fromLocal8Bit(argv[0]));
    return 0;
}
