/*
 * Works out what the program lays over a service's settings when it connects: TLS and channel
 * binding raised to "require" when TLS is demanded, and a time limit of at least two seconds.
 */
#include "data/connectpolicy.h"

#include <QtGlobal>

namespace {
bool weakerThanRequire(const QByteArray &mode)
{
    return mode.isEmpty() || mode == "disable" || mode == "allow" || mode == "prefer";
}
} // namespace

ConnectPolicy connectPolicy(bool requireTls, const ConnectSettings &settings)
{
    ConnectPolicy policy;
    if (requireTls) {
        const QByteArray mode = settings.value("sslmode");
        const QByteArray binding = settings.value("channel_binding");
        policy.sslmode = weakerThanRequire(mode) ? QByteArray("require") : mode;
        policy.channelBinding =
            binding.isEmpty() || binding == "prefer" ? QByteArray("require") : binding;
    }
    int timeoutS = settings.value("connect_timeout").toInt();
    if (timeoutS <= 0)
        timeoutS = defaultConnectTimeoutS;
    // A connect_timeout of "1" gives 2 here; a missing or non-numeric one reads as 0 and takes the
    // default of 15.
    policy.timeoutS = qMax(timeoutS, 2);
    return policy;
}
