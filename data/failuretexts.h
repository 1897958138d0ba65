#pragma once

#include <QString>
#include <QStringList>

// What the clerk is told when a connection fails: one Romanian sentence
// saying what failed and whom to call or what to check, then on its own
// line the server's or the client library's text, for whoever is called.
// Every connection failure goes through here, so the sentences live in one
// place. A text the program has to show word for word (a refused TLS
// request) is left as it is.

// Which server a connection reaches, as the sentences name it.
enum class ServerRole { Company, Directory, Other };

QString connectionFailureText(ServerRole server, const QString &technical);
// The password file holds no line for the server the program went to, so
// no password was sent: says which server, role and file, so that the
// administrator mends the file rather than the server.
QString missingPasswordText(ServerRole server, const QString &host, const QString &port,
                            const QString &user, const QString &passwordFile,
                            const QString &technical);
// A connection that broke while a statement was on its way.
QString connectionLostText(ServerRole server, const QString &technical);

// No address of the server answered within the time limit: names the
// server as the clerk knows it and the addresses that stayed silent; what
// the other addresses said goes below, one line each.
QString noAnswerText(ServerRole server, const QStringList &silentAddresses,
                     const QStringList &otherFailures, int seconds);
// An address as the messages show it ("adresa 127.0.0.1, portul 5432").
QString addressText(const QString &host, const QString &port);

// The server's name in a sentence ("serverul companiei").
QString serverName(ServerRole server);
