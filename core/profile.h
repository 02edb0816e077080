#pragma once

#include <QString>

// The application's profile (recent files, print-preview pages, saved
// window layouts): the INI file Corvantis/Corvantis.conf in
// $XDG_CONFIG_HOME (absolute), else in ~/.config.
QString ProfilePath();

int GetProfileInt(const QString& strSection, const QString& strEntry, int nDefault);
void WriteProfileInt(const QString& strSection, const QString& strEntry, int nValue);
