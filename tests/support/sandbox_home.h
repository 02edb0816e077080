#pragma once

// Points HOME and the XDG folders into a test's temporary folder and makes
// the data and program folders there, so no test touches the user's files.

#include "platform/app_services.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <cstdlib>

inline void UseSandboxHome(const QString& root)
{
    const QByteArray r = QFile::encodeName(root);
    setenv("HOME", r.constData(), 1);
    setenv("XDG_DATA_HOME", (r + "/share").constData(), 1);
    setenv("XDG_CONFIG_HOME", (r + "/config").constData(), 1);
    g_szDataDir = root + "/data";
    g_szProgramDir = root + "/program";
    QDir().mkpath(g_szDataDir);
    QDir().mkpath(g_szProgramDir);
}
