#pragma once

#include <QString>

// The user's data folder ($XDG_DATA_HOME/Corvantis, default
// ~/.local/share/Corvantis) and the folder of the running program, both
// without a trailing separator. Set by InitAppFolders().
extern QString g_szDataDir;
extern QString g_szProgramDir;

// Computes both folders and creates the data folder (mode 0700) when it is
// missing. False when the data folder cannot be made.
bool InitAppFolders();

// Shows text untranslated with the caption "Corvantis"; returns the button.
int ShowMessageBox(const QString& text, unsigned type);

// Shows the system's text for errno in an error box (caption "Corvantis").
void ShowLastError();

// The translator for the few texts this layer shows; identity until core
// installs its own. Null restores the identity.
void SetTextTranslator(QString (*fn)(const QString&));
QString TranslateText(const QString& text);

// The process-wide cancel request flag, shared between threads.
void SetCancelRequested(int value);
int IsCancelRequested();
