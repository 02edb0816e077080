#pragma once

// The sockets this process holds open: a connection a session forgot to
// close shows here.

#include <QByteArray>
#include <QDir>
#include <QString>

#include <cstring>
#include <unistd.h>

inline int OpenSockets()
{
    int n = 0;
    for (const QString& name : QDir("/proc/self/fd").entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        char target[64] = {};
        const QByteArray path = "/proc/self/fd/" + name.toLatin1();
        if (::readlink(path.constData(), target, sizeof target - 1) > 0 && std::strncmp(target, "socket:", 7) == 0)
            ++n;
    }
    return n;
}
