/*
 * Reads and writes single integers in the application's INI file, working out its path and opening
 * it afresh on each call.
 */
#include "core/profile.h"

#include "platform/data_dir.h"

#include <QDir>
#include <QFile>
#include <QSettings>

#include <cstdlib>

QString ProfilePath()
{
    QString base;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/')
        base = QFile::decodeName(xdg);
    else
        base = QFile::decodeName(QByteArray::fromStdString(cv_data_dir::HomeDir())) + QStringLiteral("/.config");
    return QDir::cleanPath(base) + QStringLiteral("/Corvantis/Corvantis.conf");
}

int GetProfileInt(const QString& strSection, const QString& strEntry, int nDefault)
{
    QSettings profile(ProfilePath(), QSettings::IniFormat);
    bool bOk = false;
    // A missing entry fails the conversion just as text that is no number does, so both give
    // nDefault.
    const int n = profile.value(strSection + u'/' + strEntry).toInt(&bOk);
    return bOk ? n : nDefault;
}

void WriteProfileInt(const QString& strSection, const QString& strEntry, int nValue)
{
    // Destroying this object on return writes the change out.
    QSettings profile(ProfilePath(), QSettings::IniFormat);
    profile.setValue(strSection + u'/' + strEntry, nValue);
}
