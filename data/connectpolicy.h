#pragma once

#include <QByteArray>
#include <QHash>

// A connection's settings as libpq works them out from the service file and
// the environment, by keyword.
using ConnectSettings = QHash<QByteArray, QByteArray>;

// What the program sets on top of those settings when it connects.
struct ConnectPolicy
{
    QByteArray sslmode;        // empty: the service's own
    QByteArray channelBinding; // empty: the service's own
    int timeoutS = 0;          // bounds the whole attempt, every address of the host included
};

inline constexpr int defaultConnectTimeoutS = 15;

// A connection that must use TLS keeps the verification the service asks
// for, raises anything below "require" to it, and requires channel binding
// unless the service chose otherwise: libpq's own default, "prefer", hands
// the password to a server that asks for it in cleartext. The time limit is
// the service's connect_timeout, else the default, and never under two
// seconds (as libpq's own rule).
ConnectPolicy connectPolicy(bool requireTls, const ConnectSettings &settings);
