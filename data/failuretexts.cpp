/*
 * Turns a failed connection's technical text into a Romanian sentence for the clerk, with the
 * technical text kept on a line below it by withLine. connectionFailureText picks its sentence by
 * case-insensitive substring matches tried in a fixed order, so the first group that matches wins.
 * The other functions build their sentences directly from the server's name, the addresses and the
 * password file, and serverName gives each ServerRole the same wording everywhere.
 */
#include "data/failuretexts.h"

#include <QStringList>
#include <initializer_list>

namespace {
// True when any one of the parts occurs in text, ignoring case; an empty list gives false.
bool mentions(const QString &text, std::initializer_list<const char *> parts)
{
    for (const char *p : parts)
        if (text.contains(QLatin1String(p), Qt::CaseInsensitive))
            return true;
    return false;
}

// An empty technical text adds no blank line and the sentence stands alone; otherwise the
// technical text follows on its own line.
QString withLine(const QString &sentence, const QString &technical)
{
    return technical.isEmpty() ? sentence : sentence + u'\n' + technical;
}

// Whoever keeps the company's database: the clerk calls them.
const QString callAdmin = QStringLiteral("Anuntati administratorul bazei de date al firmei si "
                                         "spuneti-i mesajul de mai jos.");
} // namespace

// Other, and any value the switch does not return for, falls through to the generic name.
QString serverName(ServerRole server)
{
    switch (server) {
    case ServerRole::Company:
        return QStringLiteral("serverul companiei");
    case ServerRole::Directory:
        return QStringLiteral("serverul cu lista companiilor");
    case ServerRole::Other:
        break;
    }
    return QStringLiteral("serverul bazei de date");
}

QString connectionFailureText(ServerRole server, const QString &technical)
{
    // Exactly as the user has always seen it.
    if (technical == QLatin1String("SSL connection is not allowed"))
        return technical;
    // The comparison above is exact and case-sensitive, so a longer text containing that phrase
    // goes through the matches below like any other.
    const QString name = serverName(server);
    QString sentence;
    // The groups are tried in order and the first match decides: a text naming both "sslrootcert"
    // and "SSL" gets the certificate sentence, because "SSL" also matches inside "sslrootcert"
    // without regard to case, and the general TLS sentence comes only after the more specific
    // ones.
    if (mentions(technical, {"channel binding"})) {
        sentence = QStringLiteral("Programul nu s-a conectat la %1, deoarece serverul nu poate "
                                  "dovedi prin autentificarea SCRAM ca este serverul adevarat; "
                                  "parola nu i-a fost trimisa. %2 Serverul trebuie trecut pe "
                                  "autentificarea SCRAM sau, daca firma accepta riscul, "
                                  "configurarea conexiunii trebuie sa spuna "
                                  "channel_binding=disable.")
                       .arg(name, callAdmin);
    } else if (mentions(technical, {"certificate", "does not match host name",
                                    "sslrootcert", "root certificate"})) {
        sentence = QStringLiteral("Programul nu s-a conectat la %1, deoarece certificatul "
                                  "serverului nu a putut fi verificat: se poate ca la adresa "
                                  "lui sa raspunda alt server. Nu s-a trimis nicio parola. %2")
                       .arg(name, callAdmin);
    } else if (mentions(technical, {"authentication method requirement", "server requested a "
                                                                         "cleartext password"})) {
        sentence = QStringLiteral("Programul nu s-a conectat la %1, deoarece serverul a cerut "
                                  "parola intr-un fel in care ar putea fi aflata de altii; "
                                  "parola nu i-a fost trimisa. %2")
                       .arg(name, callAdmin);
    } else if (mentions(technical, {"SSL", "TLS"})) {
        sentence = QStringLiteral("Legatura criptata cu %1 nu a putut fi stabilita. %2")
                       .arg(name, callAdmin);
    } else if (mentions(technical, {"password authentication failed", "no password supplied",
                                    "password is required"})) {
        // The name opens this sentence, so its first letter is raised: "serverul companiei"
        // becomes "Serverul companiei".
        sentence = QStringLiteral("%1 a refuzat parola programului (parola rolului bazei de "
                                  "date, nu parola dumneavoastra). %2")
                       .arg(name.left(1).toUpper() + name.mid(1), callAdmin);
    } else if (mentions(technical, {"Connection refused", "could not connect", "timeout expired",
                                    "could not translate host name", "Name or service not known",
                                    "No route to host", "Network is unreachable",
                                    "Connection timed out", "could not receive data",
                                    "could not send data", "server closed the connection"})) {
        // An unreachable network asks the clerk to check the link first, so this sentence carries
        // its own call to the administrator and takes only the name.
        sentence = QStringLiteral("Programul nu a putut ajunge la %1. Verificati legatura la "
                                  "retea (cablul, Wi-Fi-ul, VPN-ul) si incercati din nou; daca "
                                  "celelalte programe ale firmei merg, anuntati administratorul "
                                  "bazei de date si spuneti-i mesajul de mai jos.")
                       .arg(name);
    } else {
        // Any text matching none of the groups, an empty one included, gets this general refusal.
        sentence = QStringLiteral("%1 a refuzat conectarea. %2")
                       .arg(name.left(1).toUpper() + name.mid(1), callAdmin);
    }
    return withLine(sentence, technical);
}

QString missingPasswordText(ServerRole server, const QString &host, const QString &port,
                            const QString &user, const QString &passwordFile,
                            const QString &technical)
{
    // Each numbered placeholder is filled wherever it appears, so host and port show both in the
    // address and in the line the file must hold.
    const QString sentence =
        QStringLiteral("Programul nu a gasit parola rolului %1 pentru %2 (%3:%4) in fisierul de "
                       "parole %5, asa ca nu a trimis nicio parola. Fisierul trebuie sa aiba o linie "
                       "%3:%4:*:%1:parola, cu numele serverului scris exact ca aici (sau * in "
                       "locul lui, ca parola sa mearga la orice server). %6")
            .arg(user, serverName(server), host, port, passwordFile, callAdmin);
    return withLine(sentence, technical);
}

QString connectionLostText(ServerRole server, const QString &technical)
{
    return withLine(QStringLiteral("Legatura cu %1 s-a intrerupt. Verificati legatura la retea "
                                   "si incercati din nou; daca se repeta, anuntati "
                                   "administratorul bazei de date si spuneti-i mesajul de mai "
                                   "jos.")
                        .arg(serverName(server)),
                    technical);
}

// An empty host names the default address and an empty port is left out: host "" with port "5432"
// gives "adresa implicita, portul 5432", and host "db" with no port gives "adresa db".
QString addressText(const QString &host, const QString &port)
{
    const QString where = host.isEmpty() ? QStringLiteral("adresa implicita")
                                         : QStringLiteral("adresa ") + host;
    return port.isEmpty() ? where : QStringLiteral("%1, portul %2").arg(where, port);
}

QString noAnswerText(ServerRole server, const QStringList &silentAddresses,
                     const QStringList &otherFailures, int seconds)
{
    const QString name = serverName(server);
    const QString capitalName = name.left(1).toUpper() + name.mid(1);
    const QString after = QStringLiteral("conectarea a fost oprita. Verificati legatura la retea "
                                         "si incercati din nou; daca se repeta, anuntati "
                                         "administratorul bazei de date");
    // A single silent address with nothing else to report fits in one sentence; every other case,
    // even no addresses at all, gets the heading line followed by the address lines.
    if (otherFailures.isEmpty() && silentAddresses.size() == 1)
        return QStringLiteral("%1 (%2) nu a raspuns in %3 secunde; %4.")
            .arg(capitalName, silentAddresses.first())
            .arg(seconds)
            .arg(after);
    QStringList lines;
    lines << QStringLiteral("%1 nu a raspuns in %2 secunde la niciuna dintre adresele lui; %3 si "
                            "spuneti-i mesajul de mai jos.")
                 .arg(capitalName)
                 .arg(seconds)
                 .arg(after);
    // One line per silent address, then the other addresses' failures as the caller worded them.
    for (const QString &address : silentAddresses)
        lines << QStringLiteral("%1: nu a raspuns").arg(address);
    lines << otherFailures;
    return lines.join(u'\n');
}
