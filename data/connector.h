#pragma once

#include "data/failuretexts.h"
#include "data/pghandles.h"

#include <QString>

// The server's primary message when the server refused us, else the
// driver's first line: the lines after it name files and hosts (the password
// file's path among them) and help nobody at the desk.
QString driverText(PGconn *conn);

// Where a connection goes: a libpq service, with the server, port and
// database put in its place when given.
struct ConnectTarget
{
    QString service;
    QString server;
    int port = 0; // 0: the service's
    QString database;
    bool requireTls = false;
    ServerRole role = ServerRole::Other;
};

// Opens one libpq connection: the service's settings with the program's
// policy on top (connectpolicy.h), each address of the host tried in turn
// within its share of the time limit, and a failure explained to the clerk
// (which server, which addresses stayed silent, what the others said).
PgConnHandle connectTo(const ConnectTarget &target);
