#pragma once

#include <libpq-fe.h>
#include <memory>

// libpq's connection and result, each released by its own call on every
// path out of the scope that holds it, a thrown error included. A result is
// taken into a holder as it arrives, before anyone looks at its status.
struct PgConnFinish
{
    void operator()(PGconn *conn) const { PQfinish(conn); }
};
using PgConnHandle = std::unique_ptr<PGconn, PgConnFinish>;

struct PgResultClear
{
    void operator()(PGresult *result) const { PQclear(result); }
};
using PgResultHandle = std::unique_ptr<PGresult, PgResultClear>;
