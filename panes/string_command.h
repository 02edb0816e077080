#pragma once

#include <QString>
#include <QStringList>

// Running a snippet as shell commands in a terminal window, with the
// variables cp (folder), cf (name without extension) and cff (file name) of
// each document set first.

struct struCommandVariables {
    QString strFolder;     // cp
    QString strName;       // cf
    QString strFileName;   // cff
};

// The variables of a document path. A local path splits at its last "/"
// only (a Linux name may hold "\"); a remote "FTP:\\" name at "/" or "\".
// The last character never counts as a separator or dot.
struCommandVariables CommandVariables(const QString& strPath);

// The text in POSIX single quotes: the shell takes it literally.
QString ShellQuote(const QString& strText);

// The script bash reads as its start-up file: it removes itself, reads the
// user's ~/.bashrc, then one block per document: the three variables and
// the value with its line ends made LF. A last line without a line break is
// not run but put into the shell's history.
QString StringCommandScript(const QString& strScriptPath, const QStringList& documentPaths, const QString& strValue);

// The terminal to start: the first of $TERMINAL, x-terminal-emulator and
// xterm that can be run; empty when none.
QString FindTerminal();

// Writes the script to a private temporary file and starts the terminal
// with "-e bash --rcfile <script> -i" (an argument list, no shell). Shows
// "Can't start a terminal window!" when none can be started. 1 when
// started.
int RunStringCommand(const QStringList& documentPaths, const QString& strValue);
