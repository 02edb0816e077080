#pragma once

#include <QString>

// The program's version, as the About box shows it and as the saved window
// layouts are named.
inline constexpr const char* CORVANTIS_VERSION = "8.7.0";

// The support mail address and the home page, settings of the build.
QString SupportMailAddress();
QString HomePageAddress();

// The address the home-page link opens: the home page passed through the
// translation lookup when that gives an http or https address, else the
// built-in one, so a language file can move the link but never make it
// start a program.
QString HomePageToOpen();
